#pragma once

// QUV_pattern: the graph that PC learns and from which a network is built, an n x n matrix of edge
// codes over the variables of a data set (vertex i is variable i).
//
// Cell (i, j) is the mark at j of the edge between i and j: 0 no mark, 1 undirected, 2 an arrowhead at
// j. So (1, 1) is i - j, (2, 0) is i -> j and (2, 2) a bidirected pair (two orientations that contradict
// each other). SetEdge writes a single cell, so other combinations can exist; each operation says which
// cells it reads. Two vertices are adjacent when either of their cells is non-zero.
//
// The matrix is a plain value held row-major in one block. The edge operations do not check their
// indices; callers keep them within 0 .. n - 1.

#include <string>
#include <vector>

class QUV_dataset;
class QUV_network;

class QUV_pattern {
public:
    enum EdgeCode { NONE = 0, UNDIRECTED = 1, DIRECTED = 2 };

    int GetSize() const { return size_; }
    // n x n; cells inside the old size keep their codes, new cells are 0. A negative n changes nothing.
    void SetSize(int n);
    int GetEdge(int from, int to) const { return cells_[Index(from, to)]; }
    void SetEdge(int from, int to, int code) { cells_[Index(from, to)] = code; }

    // A directed path from `from` to `to`, following only i -> j with cell (i, j) = 2 and cell (j, i) != 2
    // (bidirected and undirected pairs are never followed). A vertex reaches itself.
    bool IsPath(int from, int to) const;
    // Whether some directed cycle exists (by the edges IsPath follows).
    bool HasCycle() const;
    // False when some pair holds a 1 in either cell or 2 in both; otherwise no directed cycle.
    bool IsDAG() const;
    // Extends the pattern in place to a directed acyclic graph with the same adjacencies where that is
    // possible (ExtendToDAG): true; false with the pattern unchanged when its directed edges form a cycle.
    bool ToDAG();
    // The extension on a result matrix: 0 with `result` holding the DAG, -11 when the cleaned pattern has
    // a directed cycle. The pattern itself is not changed.
    int ExtendToDAG(QUV_pattern& result) const;

    // Adds one node per variable and one arc per directed edge to the network: equation nodes when every
    // variable of the data set is continuous, probability tables otherwise; ids repaired with the prefix
    // 'x', names the variables' own ids, outcomes the state names made valid and distinct ids
    // (QUV_makeOutcomeIds, when a variable has two or more; a variable without names has the decimal
    // texts of its distinct values, as PC counts them). The pattern is first extended to a DAG when
    // it is not one. False, with the pattern and the network untouched, when that extension fails, when
    // the data set has fewer variables than the pattern, or when two variables' repaired ids are equal (a
    // node would be missing).
    bool MakeNetwork(const QUV_dataset& data, QUV_network& net);
    // The pattern becomes the network's arcs: n = node count, cell (parent, child) = 2. Handles serve as
    // indices, so they must run without gaps from 0; an arc at a handle beyond n is left out.
    void SetFromNetwork(QUV_network& net);
    // Writes the legend ("None: 0", "Undirected: 1", "Directed: 2") and one line of codes per row to
    // standard output.
    void Print() const;
    // The same text as Print.
    std::string ToText() const;

    // Each list is cleared, then filled in ascending order: i != x with either cell non-zero; with cell
    // (i, x) = 2; with cell (x, i) = 2.
    void GetAdjacent(int x, std::vector<int>& out) const;
    void GetParents(int x, std::vector<int>& out) const;
    void GetChildren(int x, std::vector<int>& out) const;
    bool HasParent(int x) const;
    bool HasChild(int x) const;
    // cell (from, to) = 2, cell (to, from) = 0.
    void Orient(int from, int to) {
        SetEdge(from, to, DIRECTED);
        SetEdge(to, from, NONE);
    }
    bool IsAdjacent(int a, int b) const { return GetEdge(a, b) != NONE || GetEdge(b, a) != NONE; }

    // The vertices in layers: each vertex lies in a layer after every layer that holds one of its parents
    // (by 2-cells). The directed edges must form no cycle.
    std::vector<std::vector<int>> GetLayers() const;

    bool operator==(const QUV_pattern& other) const = default;

private:
    size_t Index(int from, int to) const {
        return static_cast<size_t>(from) * static_cast<size_t>(size_) + static_cast<size_t>(to);
    }
    // The Dor-Tarsi orientation of the undirected edges of a cleaned matrix: reads a frozen copy of
    // `result`, writes orientations into it; false when some vertices remain (the orientations made stay).
    static bool DorTarsiExtension(QUV_pattern& result);

    int size_ = 0;
    std::vector<int> cells_;
};

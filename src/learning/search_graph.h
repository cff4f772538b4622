#pragma once

// QUV_searchGraph: which single-arc changes a greedy structure search may make in the current graph.
//
// Graphs are n x n matrices (row x, column y: the arc x -> y) of int16 cells, 1 for an arc. A move is
// named by a pair (other j, child i), j != i, and an operator that follows from the graph:
//   0 add      neither j -> i nor i -> j present      adds j -> i
//   1 reverse  i -> j present                          replaces it by j -> i
//   2 delete   j -> i present                          removes it
//   3 none     both present                            never allowed
// A move is legal when the graph is acyclic, the move keeps it acyclic (add: no path from i to j;
// reverse: no path of two or more arcs from i to j), i stays within maxParents (add, reverse), and the
// background knowledge allows it. Knowledge is an n x n matrix of 0 free, 1 forced, 2 forbidden; by the
// constraints of (j -> i, i -> j):
//   free/free: add, reverse, delete    free/forced: none    free/forbidden: add, delete
//   forced/any: add                    forbidden/any: delete

#include <cstddef>
#include <cstdint>
#include <vector>

class QUV_searchGraph {
public:
    enum Operator { kAdd = 0, kReverse = 1, kDelete = 2, kNone = 3 };

    void Init(int variableCount, int maxParents);
    // An empty matrix removes every constraint.
    void SetConstraints(const std::vector<uint8_t>& constraints);
    // Rebuilds the parent counts, the acyclicity flag and the longest paths; O(n^3).
    void Update(const std::vector<int16_t>& graph);
    bool IsLegal(int j, int i, int op) const;
    bool IsAcyclic() const { return acyclic_; }
    int GetParentCount(int i) const { return parentCount_[static_cast<size_t>(i)]; }

private:
    int At(int row, int column) const { return longestPath_[static_cast<std::size_t>(row) * n_ + static_cast<std::size_t>(column)]; }

    std::size_t n_ = 0;
    int maxParents_ = 0;
    bool acyclic_ = false;
    std::vector<int16_t> adjacency_;
    // Row k, column l: arcs on the longest directed path from l to k; 0 on the diagonal, -1 for none.
    std::vector<int32_t> longestPath_;
    std::vector<uint8_t> constraints_;
    // Operator bit sets by 3 * (constraint of j -> i) + (constraint of i -> j).
    uint8_t allowedMoves_[9] = {};
    std::vector<int> remainingParents_;
    std::vector<int> parentCount_;
};

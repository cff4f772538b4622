#pragma once

// Automatic node layouts. Both write only the nodes' display attributes (centre, size and, in the
// ring layout, colour); they open no change scope, log nothing and leave definitions, values and
// arcs alone. The network methods themselves (QUV_network::ArrangeAroundNode, ArrangeLayered) are
// declared on the network; this header holds their options and the layering they share with the
// learners.

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

// Options of the layered layout.
struct QUV_arrangeOptions {
    // True: layers are rows from the top, a layer's nodes run left to right. False: layers are
    // columns from the left, a layer's nodes run top to bottom.
    bool horizontal = false;
    // Gap between neighbouring cells, in percent of the cell size.
    int spacing = 30;
    // True: the cell is width x height and every node is given that size.
    bool useFixedSize = false;
    int width = 0;
    int height = 0;
};

// The layering of a directed graph over dense node indices 0..n-1: a node's layer is the length of
// the longest directed path that reaches it from a node without parents, and the nodes of one layer
// are numbered in ascending index order. Memory is linear in nodes and arcs.
class QUV_layeredLayout {
public:
    explicit QUV_layeredLayout(int n);

    // False when the unordered pair {parent, child} already holds an arc (in either direction);
    // else records the arc, true. Indices must lie in 0..n-1.
    bool AddArc(int parent, int child);
    // Fills the positions (layer, index in layer). False when some node could not be placed
    // because the arcs contain a cycle; the placed nodes keep their positions then.
    bool AssignLayers();

    int GetNodeCount() const { return n_; }
    const std::vector<std::pair<int, int>>& GetPositions() const { return positions_; }

private:
    int n_;
    std::unordered_set<std::uint64_t> pairs_;
    std::vector<std::pair<int, int>> arcs_;
    std::vector<std::pair<int, int>> positions_;
    std::vector<int> openParents_;
};

// Layers n nodes joined by the arcs (parent index, child index), in list order. False, with out
// untouched, when a pair is repeated in either direction or the arcs contain a cycle; else out
// becomes the (layer, index in layer) of every node and the result is true.
bool QUV_computeLayers(int n, const std::vector<std::pair<int, int>>& arcs, std::vector<std::pair<int, int>>& out);

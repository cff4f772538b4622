#pragma once

// Maximum (or minimum) weight spanning forests of an undirected graph given as a list of weighted
// edges, by Kruskal's algorithm.
//
// Edges are taken from a priority queue keyed by (weight, first vertex, second vertex), greatest first,
// the weight negated when minimizing: among equal weights the edge with the greater first vertex, then
// the greater second vertex, comes first in either mode, so the forest chosen does not depend on the
// order of the input. An edge whose ends are already joined is dropped (duplicates and reversed copies
// included). Vertices are arbitrary ints and exist only through the edges that name them. On a
// connected graph of n vertices the result holds n - 1 edges; an empty list gives an empty result.

#include <vector>

struct QUV_mstEdge {
    double weight = 0.0;
    int first = 0;
    int second = 0;
};

class QUV_mst {
public:
    virtual ~QUV_mst() = default;
    // The accepted edges in the order of acceptance, each as given. Never fails.
    virtual std::vector<QUV_mstEdge> Compute(const std::vector<QUV_mstEdge>& edges, bool minimize) const = 0;
};

class QUV_mst_kruskal : public QUV_mst {
public:
    std::vector<QUV_mstEdge> Compute(const std::vector<QUV_mstEdge>& edges, bool minimize) const override;
};

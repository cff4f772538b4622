#pragma once

// QUV_tan: a tree-augmented naive Bayes classifier learned from a complete discrete data set.
//
// Learn rebuilds the network with one probability-table node per data variable (node handle = variable
// index), weighs every ordered pair (X, Y) of non-class variables by
//     w(X, Y) = sum over x, c, y with N(x, y, c) > 0 of N(x, y, c) log2(N(c) N(x, y, c) / (N(x, c) N(y, c)))
// (the number of records times the mutual information of X and Y given the class C, in bits; counts
// from a count cache), takes the maximum spanning tree of these edges (QUV_mst_kruskal, so among equal
// weights the edge with the greater first variable is preferred), orients it away from a root drawn
// with the seed (UniformInt(variable count), redrawn while it is the class), adds the arc C -> V to
// every other variable, learns the tables by counting with prior 0 and lays the nodes out around the
// class node. A non-root variable therefore has the parents (tree parent, C), the root only C.
//
// The caller's data set is never changed: rebuilding renames and recodes a private copy.
//
// Status (message in the network's logger):
//   -30 "TAN: class variable not found - <id>"
//   -1  "TAN: too few data points (at least 3 needed)\n"; "TAN: too few variables (at least 2
//       needed)\n"; "TAN: missing values not allowed; variable: <id>" (likewise "continous variables
//       not allowed", "constant values not allowed")
//   -99 the progress hook answered false or more than maxSearchTime seconds passed (checked between
//       stages only); the match's code and message; the parameter estimation's code.
// A failure after the rebuild leaves the network rebuilt but incomplete.

#include <cstdint>
#include <string>
#include <vector>

#include "learning/mst.h"

class QUV_countCache;
class QUV_dataset;
class QUV_network;
class QUV_progress;

class QUV_tan {
public:
    int Learn(const QUV_dataset& data, QUV_network& net, QUV_progress* progress, double* score) const;

    // Every ordered pair of distinct non-class variables, X ascending outside and Y inside.
    static std::vector<QUV_mstEdge> ComputeEdgeWeights(QUV_countCache& counts, int classVariable);

    std::string classVariableId;
    // Seconds; 0 means no limit.
    int maxSearchTime = 0;
    // Seeds the choice of the root; 0 seeds from the clock.
    int seed = 0;
    // Leaf budget of the count cache; 0 keeps the cache's own default.
    uint64_t countLimit = 2048;
};

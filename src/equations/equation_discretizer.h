#pragma once

// Belief updating of a Bayesian network with equation nodes.
//
// Prepare decides the road. Nodes are visited in topological order; a node is fixed when its value is
// known exactly: observed (an equation node or continuous evidence: that value; a discrete node without
// intervals: its state's numeric value), or an equation node whose equation is deterministic over fixed
// parents (or has none). Forward simulation applies unless a node holds virtual evidence or an observed
// node has a parent that is not fixed; otherwise the network's selected algorithm runs over the
// discretized tables of the equation nodes.
//
// Run draws the network's sample count of samples, each node in topological order from its equation
// or its table: equation nodes collect their values, discrete nodes count their states. With outlier
// rejection on, a non-finite value or one outside the node's bounds is dropped with every descendant
// for that sample. Status: 0; -5 when some node got no valid sample (one message per node); -6 when an
// equation cannot be solved; -51 for a discrete node with fewer than two outcomes; -43 (logged as the
// other algorithms log it) when an observed discrete node's outcome has probability 0 given its fixed
// parents; -2 when forward simulation does not apply.

#include <vector>

#include "core/array.h"

class QUV_network;

class QUV_equationDiscretizer {
public:
    explicit QUV_equationDiscretizer(QUV_network* network) : network_(network) {}

    bool Prepare();
    int Run();

private:
    int CheckObservedOutcomes();

    QUV_network* network_;
    bool prepared_ = false;
    bool applies_ = false;
    QUV_intArray fixedIndex_;      // per handle: index into fixedValues_, -1 when not fixed
    QUV_doubleArray fixedValues_;
};

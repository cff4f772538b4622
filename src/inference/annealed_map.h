#pragma once

// Annealed MAP search: the most probable joint assignment of a set of MAP nodes given evidence, by
// simulated annealing with reheating over a private copy of a network. Every move re-evaluates one MAP
// node by ordinary belief updating of the copy with that node the only target: its beliefs are its
// distribution given the evidence and the current states of the other MAP nodes, so the ratio of two of
// its entries is the ratio of the probabilities of the two assignments. With MAP nodes being every
// node without evidence this is the most probable explanation of a network whose join trees are too
// large for the exact one; with fewer it is marginal MAP.
//
// Set-up: the copy's evidence becomes the given pairs (a pair that repeats a controlled value of the
// copy stays controlled), P(e) is computed by QUV_network::CalcProbEvidence, the MAP nodes are ordered
// by the entropy of their beliefs, and a greedy start fixes each at its most probable state in that
// order (P(m|e) by the chain rule). Each step then proposes, for every MAP node, another state in
// proportion to its beliefs and accepts it with probability min(1, r^(1/T - 1)), r the probability
// ratio; T cools by speed per step and reheats after i_reheat_steps steps without a new best; the
// search stops after more than i_stop_steps such steps.

#include "core/array.h"
#include "inference/random_generator.h"

class QUV_network;
class QUV_progress;

class QUV_annealedMapSearch {
public:
    QUV_annealedMapSearch() : rng_(0) {}

    // Runs the search on net (a copy the caller owns; its evidence and targets change). mapStates
    // receives one state per MAP node. 0; -99 when the progress hook asked to stop; the status of a
    // belief update, of entering an evidence outcome or of the probability of evidence that failed
    // (-43 when the evidence has probability zero). Outputs are written only on 0.
    int Run(QUV_network& net, const QUV_intArray& mapNodes, QUV_intArray& mapStates, const QUV_intArray& evidenceNodes,
            const QUV_intArray& evidenceStates, double& pMgivenE, double& pE, int seed, QUV_progress* progress);

private:
    // The node becomes the only target and beliefs are updated; b receives its beliefs. 0 or the
    // update's status.
    int Evaluate(QUV_network& net, int node, QUV_doubleArray& b);

    QUV_randomGenerator rng_;
};

#pragma once

// The exact most probable explanation: argmax over x of P(x, e), x the joint state of every node whose
// value holds no evidence (neither entered nor propagated), by max-product propagation over the join
// trees of the network's component models.
//
// The components are built with every live node counting as a target (the caller's targets are put
// back afterwards) and without noisy-MAX decomposition, so every unobserved node keeps a record of its
// own and nothing is summed out. A node's state comes from its component's trace-back, or is the
// outcome that evidence propagation through deterministic table entries forced on its record.
// Virtual evidence weighs the configurations by its likelihoods; a controlled node is an intervention,
// its incoming arcs cut as in belief updating.
//
// P(m | e) is the product over the components of max_x P(x, e_c) / P(e_c), both masses from the same
// join tree, so that factors common to all configurations (observed nodes settled on their own,
// controlled nodes) cancel.
//
// Status: 0 with out (node, state) in ascending handle order and pMgivenE; -43 when the evidence is
// impossible (logged per node as a belief update logs it); -42 when a mass is not a number;
// QUV_MPE_DOES_NOT_FIT when a join tree exceeds the size limit threshold (as QUV_joinTree::Build
// reads it) or memory runs out. Outputs are written only on 0.

#include <utility>
#include <vector>

class QUV_network;

inline constexpr int QUV_MPE_DOES_NOT_FIT = 1;

int QUV_mostProbableExplanationByJoinTree(QUV_network& net, std::vector<std::pair<int, int>>& out, double& pMgivenE,
                                          int threshold);

#pragma once

// Entry points of the Bayesian-network belief-updating algorithms, called by
// QUV_network::CallBNAlgorithm by algorithm code. Each fills the values of the nodes it covers and sets
// their valid bit; a negative result is the algorithm's failure status, returned unchanged by the
// update.
//
// Routines that are not linked in yet answer QUV_ALGORITHM_UNAVAILABLE (or false) and touch nothing.

#include "core/array.h"

class QUV_network;

inline constexpr int QUV_ALGORITHM_UNAVAILABLE = -1;

// Join-tree updating of every connected component (code 0). mask: per-node flags of the nodes to
// cover, or null for all. zeroPotentials: increased for every potential whose entries are all zero.
// False when a component fails.
bool QUV_updateBeliefsLauritzen(QUV_network& net, const QUV_intArray* mask, int initialThreshold,
                                int* zeroPotentials);

int QUV_updateBeliefsHenrion(QUV_network& net);                    // code 1
int QUV_updateBeliefsPearl(QUV_network& net);                      // code 2
int QUV_updateBeliefsLSampling(QUV_network& net);                  // codes 3 and 5
int QUV_updateBeliefsSelfImportance(QUV_network& net);             // code 4
int QUV_updateBeliefsBackSampling(QUV_network& net);               // code 6
int QUV_updateBeliefsAisSampling(QUV_network& net);                // code 7
int QUV_updateBeliefsEpisSampling(QUV_network& net);               // code 8
int QUV_updateBeliefsLbp(QUV_network& net);                        // code 9
int QUV_updateBeliefsCliquePotentials(QUV_network& net);           // code 10
int QUV_updateBeliefsRelevanceDecomposition(QUV_network& net);     // code 11
int QUV_updateBeliefsRelevanceDecomposition2(QUV_network& net);    // code 12

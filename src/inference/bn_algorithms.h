#pragma once

// Entry points of the Bayesian-network belief-updating algorithms, called by
// QUV_network::CallBNAlgorithm by algorithm code. Each fills the values of the nodes it covers and sets
// their valid bit; a negative result is the algorithm's failure status, returned unchanged by the
// update.
//
// LAURITZEN (code 0) and relevance decomposition (codes 11, 12) are declared in their own headers.

#include "core/array.h"
#include "inference/lauritzen.h"
#include "inference/relevance.h"

class QUV_network;

inline constexpr int QUV_ALGORITHM_UNAVAILABLE = -1;

int QUV_updateBeliefsHenrion(QUV_network& net);                    // code 1
int QUV_updateBeliefsPearl(QUV_network& net);                      // code 2
int QUV_updateBeliefsLSampling(QUV_network& net);                  // codes 3 and 5
int QUV_updateBeliefsSelfImportance(QUV_network& net);             // code 4
int QUV_updateBeliefsBackSampling(QUV_network& net);               // code 6
int QUV_updateBeliefsAisSampling(QUV_network& net);                // code 7
int QUV_updateBeliefsEpisSampling(QUV_network& net);               // code 8
int QUV_updateBeliefsLbp(QUV_network& net);                        // code 9
int QUV_updateBeliefsCliquePotentials(QUV_network& net);           // code 10

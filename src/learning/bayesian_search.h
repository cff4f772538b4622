#pragma once

// QUV_bayesianSearch: learning a network's structure and tables from a discrete data set by score.
//
// Learn makes one node per data-set column (in column order), searches arcs by hill climbing under the
// family score (family_score.h), keeps the best graph found, adds its arcs and estimates the tables by
// counting (prior 0). Two modes:
// - Bayesian Search: `iterationCount` climbs (or, with `maxSearchTime` > 0, climbs until that many
//   seconds of calendar time have passed, at least one). Without background knowledge the first climb
//   starts from the empty graph and the others from random graphs (each arc forward in a random order
//   with probability `linkProbability`); with knowledge every climb starts from the forced arcs plus
//   random arcs that respect them.
// - Greedy Thick Thinning (`greedyThickThinning`): one run from the same first graph, adding arcs while
//   that raises the score, then removing arcs while that raises it. Without knowledge it draws nothing and
//   repeats exactly.
// The generator is seeded once per run with `seed` (0 seeds from the clock), so a fixed non-zero seed
// repeats exactly.
//
// Background knowledge is indexed by data-set column (knowledge with named variables is mapped with
// QUV_bkKnowledge::MatchData first). It becomes an n x n matrix for the arc row -> column: 0 free,
// 1 forced, 2 forbidden; forbidden arcs, then tiers (no arc from a later tier into an earlier one), are
// written after the forced arcs and override them.
//
// Status: 0; -1 with a message logged in the network's logger ("Bayesian Search: ..." or "Greedy Thick
// Thinning: ...", after the mode that ran) for data the learner does not accept (too few records or
// variables, a variable that is continuous, has missing cells or is constant), a prior sample size not
// above 0, a prior link probability outside (0, 1), a negative maximum number of parents, a link
// probability outside [0, 1], knowledge naming a column the data set lacks, or forced arcs that some
// starting graph would close into a directed cycle (two forced arcs in opposite directions alone do
// not: the backward one in the random order is dropped); the match status and message when a cell names no state of its variable; -99 when the
// progress hook answers false; the parameter estimation's status. A refusal before the search leaves
// the network untouched.

#include <cstdint>
#include <functional>

#include "learning/bk_knowledge.h"

class QUV_dataset;
class QUV_network;
class QUV_progress;

class QUV_bayesianSearch {
public:
    // bestScore receives the score of the structure learned (the lowest finite double when no climb
    // ran), bestIteration the climb that found it (-1 when none).
    int Learn(const QUV_dataset& data, QUV_network& net, QUV_progress* progress, double* bestScore,
              int* bestIteration, double* logLikelihood) const;

    int maxParents = 5;
    int maxSearchTime = 0;
    // Where the limit reads the time: seconds from any fixed start. Empty: the calendar clock. A test
    // sets its own, so that where the limit strikes depends on no machine's speed.
    std::function<double()> clock;
    int iterationCount = 20;
    double linkProbability = 0.1;
    double priorLinkProbability = 0.001;
    int priorSampleSize = 50;
    int seed = 0;
    bool greedyThickThinning = false;
    // Count-cache budget; 0 keeps the cache's own default.
    uint64_t cacheLimit = 2048;
    bool arrangeNodes = true;
    QUV_bkKnowledge bkKnowledge;
};

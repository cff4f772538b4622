#pragma once

// QUV_pc: structure learning by tests of conditional independence.
//
// Learn starts from the complete undirected graph over the data set's variables and, at conditioning
// depths d = 0, 1, ..., removes the edge x - y as soon as some set of d neighbours makes x and y
// independent (G² on wholly discrete data, Fisher z on wholly continuous data; independence_tests.h).
// Depth d + 1 runs only while d < n - 2, d < maxAdjacency, d is below the depth limit of the data
// (log2(0.2 N) - 2 for discrete data) and the time limit has not struck. Between depths, for discrete
// data, the variables are re-ordered by ascending sum of their depth-0 associations (ties by index), so
// the weakest dependences are tested first. The background knowledge is then applied (forced arcs,
// forbidden arcs, tiers), colliders x -> z <- y are oriented where z is not in the separating set of
// x and y, arrowheads into earlier tiers are removed, directed cycles are broken, and orientations are
// propagated.
//
// LearnLagged (pc_lagged.cpp) is the variant for continuous series given at several lags.
//
// A discrete variable without state names (a column of integers) has its distinct values as states,
// as the learners that build nodes read it (QUV_dataset::NameDistinctValues), in a copy of the data.
//
// Status: 0 learned (also when the time limit cut the skeleton phase short); -1 settings, data or
// knowledge refused, -4 a discrete cell that names no state of its variable (QUV_dataset::CheckStateCodes),
// each with the reason in *message when given; -99 cancelled by the progress object. A refusal leaves
// the pattern untouched; a cancellation leaves what the run had reached.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "learning/bk_knowledge.h"
#include "learning/pattern.h"

class QUV_countCache;
class QUV_correlationCache;
class QUV_dataset;
class QUV_progress;

// One bit per ordered pair of variables: (a, b) set means the end a of the pair a - b found no test it
// could make at some depth and is not searched again. A table without rows stands for no marks: nothing
// is skipped and nothing is marked.
class QUV_pcSkipMarks {
public:
    QUV_pcSkipMarks() = default;
    explicit QUV_pcSkipMarks(int n) : n_(n), bits_(static_cast<size_t>(n) * static_cast<size_t>(n), 0) {}
    bool Get(int a, int b) const { return n_ > 0 && bits_[Index(a, b)] != 0; }
    void Set(int a, int b) {
        if (n_ > 0) bits_[Index(a, b)] = 1;
    }

private:
    size_t Index(int a, int b) const { return static_cast<size_t>(a) * static_cast<size_t>(n_) + static_cast<size_t>(b); }
    int n_ = 0;
    std::vector<uint8_t> bits_;
};

// What one run of Learn did, for benchmarks: pair decisions (TestPair calls) and statistical tests made
// (p-values computed, the skipped ones with too few records included).
struct QUV_pcTally {
    int64_t pairDecisions = 0;
    int64_t tests = 0;
};

// One mark per pair of variables, set in both orders: a pair the background knowledge orients (or keeps
// apart), which the orientation rules leave as it is. A table without rows locks nothing.
using QUV_pcLocks = QUV_pcSkipMarks;

// Separating sets of every ordered pair of variables, ascending lists.
using QUV_pcSeparatingSets = std::vector<std::vector<int>>;

class QUV_pc {
public:
    // Handed, when not 0, to the count cache as its budget or to the correlation cache as its memo
    // budget (both default 2048).
    int64_t cacheLimit = 2048;
    // Largest size of a conditioning set; Learn refuses a negative one.
    int maxAdjacency = 8;
    // Seconds for the skeleton phase; 0 or less: no limit.
    int maxSearchTime = 0;
    // Where the limit reads the time: seconds from any fixed start. Empty: the steady clock. A test
    // sets its own, so that where the limit strikes depends on no machine's speed.
    std::function<double()> clock;
    // A test declares independence when its p-value is above it; Learn refuses a level outside (0, 1).
    double significance = 0.05;
    // Forced and forbidden arcs and tiers by variable index.
    QUV_bkKnowledge bkKnowledge;
    // Variable indices that never enter a conditioning set.
    std::vector<int> conditioningExclusions;

    int Learn(const QUV_dataset& data, QUV_pattern& pattern, QUV_progress* progress, std::string* message,
              QUV_pcTally* tally = nullptr) const;

    // Continuous data holding, for m variables and lag slots k = 0 .. lagCount, a companion column
    // (2k m + j) and a slot column ((2k + 1) m + j) per variable j. Grows the graph one slot per stage,
    // prunes it with the tests, fixes each variable's lag limit by testing a slot against its companion,
    // directs edges away from lower slots, orients colliders, and returns the pattern over the kept
    // slots, the slot map (entry j: the pattern's indices of slots 0 .. K_j of variable j) and, when
    // `lagged` is given, a data set of the kept slot columns named by their ids less the last three
    // characters. 0 done (m = 0 gives an empty map and a 0 x 0 pattern); -1 refused before any output is
    // written (a negative lag count, a discrete variable, a lagged data set that already holds variables,
    // two kept slots whose shortened ids are equal and not empty); -99 cancelled.
    int LearnLagged(const QUV_dataset& data, int lagCount, std::vector<std::vector<int>>& slotMap, QUV_pattern& pattern,
                    QUV_dataset* lagged, QUV_progress* progress) const;

    // Column m (2k + c - 1) + j: copy c of variable j in slot k (c = 1 the companion, c = 2 the slot).
    static int LaggedColumn(int m, int j, int k, int c) { return m * (2 * k + c - 1) + j; }

    // The decision for the adjacent pair x - y at depth d: each end whose skip mark is clear is searched
    // for a separating set among its neighbours (the y end only from depth 1 on). Independent when either
    // search found a p-value above α; `separatingSet` from the x end when its p-value is strictly larger,
    // else from the y end; `association` the larger statistic of the two searches (0 for continuous data).
    bool TestPair(QUV_pattern& pattern, QUV_correlationCache* correlations, int depth, int x, int y,
                  std::vector<int>& separatingSet, QUV_countCache* counts, bool discrete, double& association,
                  QUV_pcSkipMarks& marks, QUV_pcTally* tally = nullptr) const;
    // The search from a towards b: every set of `depth` candidates (neighbours of a with an undirected
    // cell, not b, not excluded, and from depth 2 on lying on a path from a to b) in lexicographic order;
    // the best p-value above α and its set are kept (earlier sets win ties). Sets the skip mark (a, b)
    // when no subset could be tested.
    void SearchSeparatingSet(QUV_pattern& pattern, QUV_correlationCache* correlations, int depth, int a, int b,
                             QUV_countCache* counts, bool discrete, double& bestP, std::vector<int>& separatingSet,
                             double& statistic, QUV_pcSkipMarks& marks, QUV_pcTally* tally = nullptr) const;
    // Depths 0 .. min(max(N, 2) - 2, maxAdjacency) over the whole working pattern, testing every adjacent
    // pair at every depth and storing the separating set of each removed edge. Always 0.
    int PruneSkeleton(QUV_correlationCache& correlations, QUV_pattern& pattern, QUV_pcSeparatingSets& separatingSets) const;
};

// The orientation steps shared by Learn and LearnLagged. Each progress check returns false to cancel.

// For every z, x ascending (x adjacent to z) and y > x adjacent to z but not to x, with z outside the
// separating set of (x, y): arrowheads at z from x and y; a 1 at z's side becomes 0, a 2 stays (which
// leaves a bidirected edge). `progress` (may be null) is asked before each (z, x) step.
// Pairs that `locks` marks (may be null) are left as they are.
bool QUV_pcOrientColliders(QUV_pattern& pattern, const QUV_pcSeparatingSets& separatingSets, QUV_progress* progress,
                           const QUV_pcLocks* locks = nullptr);
// Pairs that reach each other by directed paths become undirected (both cells 1), unless `locks` (may be
// null) marks them; so no cycle remains but along locked pairs.
void QUV_pcBreakCycles(QUV_pattern& pattern, const QUV_pcLocks* locks = nullptr);
// Repeats while anything changes: z -> y where x -> z - y and x, y are not adjacent (unless a path leads
// from y to z), and i -> j for an undirected i - j with a directed path from i to j but none back.
// `progress` (may be null) is asked at the start of every pass.
bool QUV_pcPropagate(QUV_pattern& pattern, QUV_progress* progress);

/*
 * Checks the family score, the arc legality rules and the hill climb over network structures
 * against slow reference code that keeps its own counts. Data is sampled from a small random
 * network, OracleFamily scores one node from that data, and OracleGraph sums the scores over a
 * whole graph. Acyclic and Parents judge the graphs a climb ends in and their neighbours. Graphs
 * are flat n by n matrices in which cell j * n + i is 1 for the arc j -> i.
 */
#include "learning/structure_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "learning/family_score.h"
#include "learning/search_graph.h"
#include "learning_fixture.h"

using namespace tolva_test;

namespace {

// ln a + ln(a + 1) + ... + ln(a + N - 1), term by term.
double RisingLog(double a, int n) {
    // Equals lgamma(a + n) - lgamma(a) without calling it: RisingLog(0.5, 3) is ln(0.5 * 1.5 *
    // 2.5) = ln 1.875. A count of 0 gives 0, so a state that no record shows adds nothing.
    double s = 0.0;
    for (int m = 0; m < n; ++m) s += std::log(a + m);
    return s;
}

// The family score from a brute-force count table, without the engine's counting or lgamma.
double OracleFamily(const QUV_dataset& data, const std::vector<int>& arity, int node, const std::vector<int>& parents,
                    int ess, double p) {
    const int n = static_cast<int>(arity.size());
    // Keyed by the parents' values in the order of `parents`. Parent combinations that no record
    // shows get no row, which loses nothing because their terms would be sums of no logarithms.
    std::map<std::vector<int>, std::vector<int>> table;
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) {
        std::vector<int> key;
        for (int pa : parents) key.push_back(data.GetInt(pa, r));
        auto& row = table[key];
        row.resize(static_cast<size_t>(arity[static_cast<size_t>(node)]), 0);
        ++row[static_cast<size_t>(data.GetInt(node, r))];
    }
    double q = 1.0;
    for (int pa : parents) q *= arity[static_cast<size_t>(pa)];
    const double rr = arity[static_cast<size_t>(node)];
    // ess is spread evenly over the q * rr cells of the table: ess 10 for a node of 2 outcomes
    // under parents of 2 and 3 gives 10 / 12 per cell. q and rr are doubles, so the fraction is
    // kept.
    const double alpha = ess / (q * rr);
    const double k = static_cast<double>(parents.size());
    // Of the n - 1 possible parents, the k present ones add ln p apiece and the absent ones ln(1 -
    // p), so p must lie strictly between 0 and 1.
    double score = k * std::log(p) + (n - 1 - k) * std::log(1.0 - p);
    for (const auto& entry : table) {
        int total = 0;
        for (int c : entry.second) {
            score += RisingLog(alpha, c);
            total += c;
        }
        score -= RisingLog(alpha * rr, total);
    }
    return score;
}

double OracleGraph(const QUV_dataset& data, const std::vector<int>& arity, const std::vector<int16_t>& g, int ess,
                   double p) {
    const size_t n = arity.size();
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
        std::vector<int> parents;
        for (size_t j = 0; j < n; ++j) {
            if (g[j * n + i] == 1) parents.push_back(static_cast<int>(j));
        }
        s += OracleFamily(data, arity, static_cast<int>(i), parents, ess, p);
    }
    return s;
}

// Takes away nodes that have no parent left, one at a time. Nodes on a cycle, or below one, keep
// an indegree above 0, so `seen` falls short of n: 0 -> 1 -> 2 -> 0 starts with nothing ready and
// ends with 0 of 3.
bool Acyclic(const std::vector<int16_t>& g, size_t n) {
    std::vector<int> indegree(n, 0);
    for (size_t j = 0; j < n; ++j) {
        for (size_t i = 0; i < n; ++i) indegree[i] += g[j * n + i] == 1;
    }
    std::vector<size_t> ready;
    for (size_t i = 0; i < n; ++i) {
        if (indegree[i] == 0) ready.push_back(i);
    }
    size_t seen = 0;
    while (!ready.empty()) {
        const size_t j = ready.back();
        ready.pop_back();
        ++seen;
        for (size_t i = 0; i < n; ++i) {
            if (g[j * n + i] == 1 && --indegree[i] == 0) ready.push_back(i);
        }
    }
    return seen == n;
}

int Parents(const std::vector<int16_t>& g, size_t n, size_t i) {
    int k = 0;
    for (size_t j = 0; j < n; ++j) k += g[j * n + i] == 1;
    return k;
}

// Fill it once: MakeSetup appends to `arity`, which is indexed by node handle and, in the
// reference score, by data column as well.
struct LearnerInput {
    QUV_network source;
    QUV_network net;
    QUV_dataset data;
    std::vector<QUV_dataMatch> matches;
    std::vector<int> arity;
};

// Data sampled from a random network, and the learner's network made from it.
void MakeSetup(LearnerInput& s, unsigned seed, int n, int records) {
    std::mt19937 rng(seed);
    MakeRandomNetwork(s.source, rng, n, 3, 0.0);
    SampleData(s.source, rng, records, s.data);
    // The learner's network is built from the data, so sampling must come first, and matching
    // needs the nodes this call makes.
    s.data.PrepareNetwork(s.net);
    std::string error;
    ASSERT_EQ(0, s.data.MatchNetwork(s.net, s.matches, error)) << error;
    for (int i = 0; i < n; ++i) s.arity.push_back(DefOf(s.net, i).GetNumberOfOutcomes());
}

TEST(FamilyScore, EqualsTheRisingLogFormula) {
    LearnerInput s;
    MakeSetup(s, 3, 5, 700);
    QUV_countCache counts(s.data);
    struct Case {
        int node;
        std::vector<int> parents;
        int ess;
        double p;
    };
    const Case cases[] = {{0, {}, 50, 0.001}, {2, {0, 1}, 1, 0.5}, {4, {0, 1, 2, 3}, 10, 0.2}, {1, {4}, 1000, 0.9}};
    for (const Case& c : cases) {
        QUV_familyScore family(5, c.node, c.parents, &s.arity, &counts, c.p, c.ess);
        const double expected = OracleFamily(s.data, s.arity, c.node, c.parents, c.ess, c.p);
        EXPECT_NEAR(expected, family.GetScore(), 1e-10 * std::fabs(expected)) << "node " << c.node;
    }
}

// A prior arc probability of 0.001 costs ln(0.001) - ln(0.999), about 6.9, per parent.
TEST(FamilyScore, StructurePriorCostsAboutSevenPerParent) {
    LearnerInput s;
    MakeSetup(s, 4, 3, 50);
    QUV_countCache counts(s.data);
    QUV_familyScore none(3, 2, {}, &s.arity, &counts, 0.001, 50);
    QUV_familyScore noneFlat(3, 2, {}, &s.arity, &counts, 0.5, 50);
    // Both scores use the same counts and ess, so the data part cancels and the prior is left. Two
    // absent arcs give about 1.384; the single arc below gives about -5.522, which is 6.907 less.
    EXPECT_NEAR(2 * std::log(0.999) - 2 * std::log(0.5), none.GetScore() - noneFlat.GetScore(), 1e-9);
    QUV_familyScore one(3, 2, {0}, &s.arity, &counts, 0.001, 50);
    QUV_familyScore oneFlat(3, 2, {0}, &s.arity, &counts, 0.5, 50);
    EXPECT_NEAR(std::log(0.001) + std::log(0.999) - 2 * std::log(0.5), one.GetScore() - oneFlat.GetScore(), 1e-9);
}

TEST(SearchGraph, LegalityFollowsPathsParentsAndKnowledge) {
    // 0 -> 1 -> 2
    std::vector<int16_t> g = {0, 1, 0, 0, 0, 1, 0, 0, 0};
    QUV_searchGraph graph;
    graph.Init(3, 1);
    graph.Update(g);
    ASSERT_TRUE(graph.IsAcyclic());
    struct Case {
        int j, i, op;
        bool legal;
    };
    // For kReverse the pair j, i names the arc as it will stand, so {1, 0} turns the existing 0 ->
    // 1 round.
    const Case cases[] = {
        {2, 0, QUV_searchGraph::kAdd, false},      // closes 0 -> 1 -> 2 -> 0
        {0, 2, QUV_searchGraph::kAdd, false},      // 2 already has its one parent
        {1, 0, QUV_searchGraph::kReverse, true},   // 0 -> 1 becomes 1 -> 0: no other path from 0 to 1
        {0, 1, QUV_searchGraph::kDelete, true},
        {0, 1, QUV_searchGraph::kNone, false},
        {0, 3, QUV_searchGraph::kDelete, false},   // outside the graph
        {-1, 0, QUV_searchGraph::kDelete, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.legal, graph.IsLegal(c.j, c.i, c.op)) << c.j << "," << c.i << "," << c.op;

    QUV_searchGraph wide;
    wide.Init(3, 5);
    // Reversing 1 -> 2 into 2 -> 1 is fine; with the extra arc 0 -> 2 reversing 0 -> 2 is not (path 0 -> 1 -> 2).
    std::vector<int16_t> g2 = {0, 1, 1, 0, 0, 1, 0, 0, 0};
    wide.Update(g2);
    EXPECT_TRUE(wide.IsLegal(2, 1, QUV_searchGraph::kReverse));
    EXPECT_FALSE(wide.IsLegal(2, 0, QUV_searchGraph::kReverse));

    // Knowledge: forced 0 -> 1 cannot be deleted or reversed; forbidden 1 -> 2 can only be deleted.
    std::vector<uint8_t> k = {2, 1, 0, 0, 2, 2, 0, 0, 2};
    // In this matrix, laid out like the graph, 1 forces an arc, 2 forbids it and 0 leaves it open;
    // the diagonal is 2 throughout.
    wide.SetConstraints(k);
    wide.Update(g);
    EXPECT_FALSE(wide.IsLegal(0, 1, QUV_searchGraph::kDelete));
    EXPECT_FALSE(wide.IsLegal(1, 0, QUV_searchGraph::kReverse));
    EXPECT_TRUE(wide.IsLegal(1, 2, QUV_searchGraph::kDelete));
    EXPECT_FALSE(wide.IsLegal(2, 1, QUV_searchGraph::kReverse));
    // `graph` refused this arc for its limit of one parent; here the limit is 5, the knowledge
    // cell is 0 and no path leads from 2 back to 0.
    EXPECT_TRUE(wide.IsLegal(0, 2, QUV_searchGraph::kAdd));

    // A cyclic graph allows nothing.
    std::vector<int16_t> cycle = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    wide.Update(cycle);
    EXPECT_FALSE(wide.IsAcyclic());
    EXPECT_FALSE(wide.IsLegal(0, 1, QUV_searchGraph::kDelete));
}

// Differential: on data from random networks the climb ends in an acyclic graph within the parent limit,
// its score is the brute-force score of that graph, and no single legal change of one arc raises the
// brute-force score.
TEST(StructureSearch, ClimbEndsInALocalOptimumOfTheScore) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        for (int maxParents : {1, 2, 5}) {
            LearnerInput s;
            const int n = 5;
            MakeSetup(s, seed, n, 400);
            const int ess = seed % 2 ? 10 : 1;
            const double p = seed % 2 ? 0.001 : 0.3;
            QUV_structureSearch search;
            search.Init(s.net, s.data, s.matches, 1, nullptr, 0.1, p, maxParents, ess, 1, 0, 0);
            search.SetGraph(std::vector<int16_t>(n * n, 0));
            // The list names operators to leave out, so an empty one lets the climb add, delete
            // and reverse.
            search.Climb({});
            const std::vector<int16_t> g = search.GetCurrent();
            ASSERT_TRUE(Acyclic(g, n));
            const double score = OracleGraph(s.data, s.arity, g, ess, p);
            EXPECT_NEAR(score, search.GetCurrentScore(), 1e-9 * std::fabs(score));
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    if (i == j) continue;
                    std::vector<int16_t> h = g;
                    // An ordered pair stands for one change: an arc j -> i is deleted, an arc i ->
                    // j is turned round, and an unlinked pair gains j -> i. Going over both orders
                    // therefore covers deletion and reversal of an arc, and addition in both
                    // directions.
                    const size_t ji = static_cast<size_t>(j * n + i), ij = static_cast<size_t>(i * n + j);
                    if (h[ji]) {
                        h[ji] = 0;  // delete
                    } else if (h[ij]) {
                        h[ij] = 0;  // reverse
                        h[ji] = 1;
                    } else {
                        h[ji] = 1;  // add
                    }
                    // Node i is the one node that can gain a parent here, so its count is enough.
                    // A change that breaks a rule is skipped because it may well score higher than
                    // the climb's result.
                    if (!Acyclic(h, n) || Parents(h, n, static_cast<size_t>(i)) > maxParents) continue;
                    EXPECT_LE(OracleGraph(s.data, s.arity, h, ess, p), score + 1e-9 * std::fabs(score))
                        << "seed " << seed << " maxParents " << maxParents << " move " << j << "->" << i;
                }
            }
        }
    }
}

// Excluding operators: thickening (only adds) keeps every starting arc, thinning (only deletes) adds
// none; a cyclic start allows no move and keeps its own score.
TEST(StructureSearch, ExcludedOperatorsAndCyclicStarts) {
    LearnerInput s;
    const int n = 6;
    MakeSetup(s, 9, n, 500);
    std::vector<int16_t> start(n * n, 0);
    start[0 * n + 5] = start[5 * n + 3] = start[2 * n + 4] = 1;
    QUV_structureSearch search;
    search.Init(s.net, s.data, s.matches, 1, nullptr, 0.1, 0.001, 5, 50, 1, 0, 0);

    search.SetGraph(start);
    search.Climb({QUV_searchGraph::kDelete, QUV_searchGraph::kReverse});
    // Counted because a climb that did nothing would pass the checks inside the loop.
    int added = 0;
    for (size_t c = 0; c < start.size(); ++c) {
        EXPECT_TRUE(!start[c] || search.GetCurrent()[c] == 1) << "arc cell " << c;
        added += !start[c] && search.GetCurrent()[c] == 1;
    }
    EXPECT_GT(added, 0);
    // The first climb has replaced the current graph, so the start is set again.
    search.SetGraph(start);
    search.Climb({QUV_searchGraph::kAdd, QUV_searchGraph::kReverse});
    int removed = 0;
    for (size_t c = 0; c < start.size(); ++c) {
        EXPECT_TRUE(start[c] || search.GetCurrent()[c] == 0) << "cell " << c;
        removed += start[c] && search.GetCurrent()[c] == 0;
    }
    EXPECT_GT(removed, 0);

    std::vector<int16_t> cycle(n * n, 0);
    cycle[0 * n + 1] = cycle[1 * n + 2] = cycle[2 * n + 0] = 1;
    search.SetGraph(cycle);
    search.Climb({});
    EXPECT_EQ(cycle, search.GetCurrent());
    // The score is a sum over parent sets, so it is defined for a cyclic graph too.
    const double score = OracleGraph(s.data, s.arity, cycle, 50, 0.001);
    EXPECT_NEAR(score, search.GetCurrentScore(), 1e-9 * std::fabs(score));
}

}  // namespace

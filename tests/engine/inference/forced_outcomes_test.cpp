// An outcome is certain only when every other outcome is impossible. A row (1e-17, 1.0) sums to 1.0 in
// doubles, so the entry 1.0 sits beside a possible outcome; evidence further down can make that
// outcome as likely as the other one. Every exact algorithm and the most probable explanation must
// weigh both, the samplers must weigh both or refuse, and products of the smallest subnormal entries
// must not vanish on the way.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bn_fixture.h"
#include "definitions/belief_vector.h"

using namespace tolva_test;

namespace {

struct Node {
    const char* id;
    std::vector<int> parents;  // indices of earlier nodes
    std::vector<double> table;
};

struct Case {
    std::string name;
    std::vector<Node> nodes;  // binary nodes, in topological order
    std::vector<std::pair<int, int>> observed;
    std::vector<std::pair<int, int>> controlled;
    std::vector<std::pair<int, std::vector<double>>> likelihoods;
    int node;                       // whose beliefs are checked
    std::vector<double> posterior;  // exact
    double bestGivenEvidence;       // P(most probable configuration | evidence), exact
};

// R -> A -> C: R = 0 leaves A the row (eps, 1); A = 1 leaves C = 0 the likelihood eps. Observing C = 0
// weighs both outcomes of A by eps: A = (1/2, 1/2) but for terms of order eps.
Case Leak(const std::string& name, double eps, std::vector<double> rowOfA, bool controlled) {
    Case c{name, {{"R", {}, {0.5, 0.5}}, {"A", {0}, {}}, {"C", {1}, {1.0, 0.0, eps, 1.0}}}, {{2, 0}}, {}, {}, 1,
           {0.5, 0.5}, 0.5};
    rowOfA.insert(rowOfA.end(), {0.5, 0.5});
    c.nodes[1].table = rowOfA;
    (controlled ? c.controlled : c.observed).emplace_back(0, 0);
    return c;
}

// A -> B -> C with t on every unlikely cell and C = 1 observed: the configurations (0, 0), (1, 0) and
// (1, 1) each weigh t, (0, 1) weighs t^3, so A = (1/3, 2/3).
Case Subnormal(const std::string& name, double t) {
    return Case{name,
                {{"A", {}, {t, 1.0}}, {"B", {0}, {1.0, t, t, 1.0}}, {"C", {1}, {t, 1.0, 1.0, t}}},
                {{2, 1}},
                {},
                {},
                0,
                {1.0 / 3.0, 2.0 / 3.0},
                1.0 / 3.0};
}

// The cases; with drawable false, only those whose unlikely outcomes lie below 2^-53, which no draw
// of 53 random bits reaches.
std::vector<Case> Cases(bool drawable = true) {
    std::vector<Case> cases;
    for (const auto& [eps, name] : {std::pair{1e-12, "1e-12"}, {1e-16, "1e-16"}, {1e-17, "1e-17"}, {1e-20, "1e-20"},
                                    {1e-300, "1e-300"}}) {
        if (!drawable && eps >= 0x1p-53) continue;
        cases.push_back(Leak(std::string("row (") + name + ", 1)", eps, {eps, 1.0}, false));
    }
    cases.push_back(Leak("row (2e-17, 2)", 1e-17, {2e-17, 2.0}, false));
    cases.push_back(Leak("R controlled", 1e-17, {1e-17, 1.0}, true));
    cases.push_back(Subnormal("t = 5e-324", 5e-324));
    cases.push_back(Subnormal("t = 1e-323", 1e-323));
    // A observed at 0 leaves B the row (2.5e-300, 1e-323), divided by its sum, whose second entry a
    // likelihood of 1.5e-323 on B = 0 turns into the likely one: B = 0 has 1.5e-323 · 2.5e-300 /
    // 1e-323 = 3.75e-300 against 1.
    cases.push_back(Case{"likelihood",
                         {{"A", {}, {0.395, 2.5e-310}}, {"B", {0}, {2.5e-300, 1e-323, 0.0, 0.0803}}},
                         {{0, 0}},
                         {},
                         {{1, {1.5e-323, 1.0}}},
                         1,
                         {3.75e-300, 1.0},
                         1.0});
    return cases;
}

void Build(QUV_network& net, const Case& c) {
    std::vector<int> handles;
    for (const Node& n : c.nodes) {
        std::vector<int> parents;
        for (int p : n.parents) parents.push_back(handles[p]);
        handles.push_back(AddCpt(net, n.id, 2, parents, n.table));
    }
    for (const auto& [i, s] : c.controlled) {
        ASSERT_EQ(static_cast<QUV_beliefVector&>(ValOf(net, handles[i])).SetControlledValue(s), 0);
    }
    for (const auto& [i, s] : c.observed) ASSERT_EQ(ValOf(net, handles[i]).SetEvidence(s), 0);
    for (const auto& [i, v] : c.likelihoods) ASSERT_EQ(ValOf(net, handles[i]).SetVirtualEvidence(v), 0);
}

// To 1e-9 relative, and to a few spacings of subnormal doubles.
void ExpectClose(double got, double want) { EXPECT_LE(std::fabs(got - want), 1e-9 * want + 2e-323) << got << " vs " << want; }

}  // namespace

TEST(ForcedOutcomes, ExactAlgorithmsWeighAnOutcomeBesideAnEntryOfOne) {
    // LAURITZEN, PEARL, loopy propagation (exact on these chains once its messages have crossed
    // them), clique potentials and both relevance decompositions.
    for (int code : {0, 2, 9, 10, 11, 12}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(c.name + ", algorithm " + std::to_string(code));
            QUV_network net;
            Build(net, c);
            net.SetDefaultBNAlgorithm(code);
            QUV_episParams params;
            params.proplen = 10;
            ASSERT_EQ(net.SetEPISParams(params), 0);
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            const std::vector<double> got = BeliefsOf(net, net.GetFirstNode() + c.node);
            ASSERT_EQ(got.size(), 2u);
            ExpectClose(got[0], c.posterior[0]);
            ExpectClose(got[1], c.posterior[1]);
        }
    }
}

TEST(ForcedOutcomes, MostProbableExplanationWeighsBothOutcomes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        Build(net, c);
        std::vector<std::pair<int, int>> out;
        double pm = -1.0, pe = -1.0;
        ASSERT_EQ(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), 0);
        ExpectClose(pm, c.bestGivenEvidence);
    }
}

// A sampler draws with 53 random bits: the unlikely outcome of a row (1e-17, 1.0) is never drawn, so
// it must refuse with -5 when the evidence makes that outcome matter, or give the posterior within
// its sampling error, never the beliefs of a forced outcome. (An outcome of 1e-12 is drawable but
// too rare for 20000 samples; that the samplers cannot tell is another matter.)
TEST(ForcedOutcomes, SamplersWeighBothOutcomesOrRefuse) {
    for (int code : {1, 3, 4, 5, 6, 7, 8}) {
        for (const Case& c : Cases(false)) {
            SCOPED_TRACE(c.name + ", algorithm " + std::to_string(code));
            QUV_network net;
            Build(net, c);
            net.SetDefaultBNAlgorithm(code);
            net.SetRandomSeed(7);
            ASSERT_EQ(net.SetSampleCount(20000), 0);
            const int status = net.UpdateBeliefs();
            if (status == -5) continue;
            ASSERT_EQ(status, 0);
            const std::vector<double> got = BeliefsOf(net, net.GetFirstNode() + c.node);
            EXPECT_NEAR(got[0], c.posterior[0], 0.03);
            EXPECT_NEAR(got[1], c.posterior[1], 0.03);
        }
    }
}

// R, controlled at 0, leaves A the row (9.58e-311, 1.0) and B the row (1e-310, 1.0). O1 = 0 comes from
// A = 0, or from A = 1 through 1.042e-310; O2 = 0 from B = 0, or from B = 1 through 1e-310. Each
// observation is reachable only through entries near 1e-310: A = (0.479, 0.521), B = (1/2, 1/2), and
// P(e) is about 2e-620, which no sample of logic sampling can meet.
TEST(ForcedOutcomes, ControlledNodeWithTwoObservationsThroughSubnormalEntries) {
    auto build = [](QUV_network& net) {
        const int r = AddCpt(net, "R", 2, {}, {0.5, 0.5});
        const int a = AddCpt(net, "A", 2, {r}, {9.58e-311, 1.0, 0.5, 0.5});
        const int o1 = AddCpt(net, "O1", 2, {a}, {1.0, 0.0, 1.042e-310, 1.0});
        const int b = AddCpt(net, "B", 2, {r}, {1e-310, 1.0, 0.5, 0.5});
        const int o2 = AddCpt(net, "O2", 2, {b}, {1.0, 0.0, 1e-310, 1.0});
        EXPECT_EQ(static_cast<QUV_beliefVector&>(ValOf(net, r)).SetControlledValue(0), 0);
        EXPECT_EQ(ValOf(net, o1).SetEvidence(0), 0);
        EXPECT_EQ(ValOf(net, o2).SetEvidence(0), 0);
        return std::pair{a, b};
    };
    // The doubles nearest 9.58e-311 and 1.042e-310 hold about 43 bits: the ratio is 0.479 to 1e-12.
    for (int code : {0, 2, 9, 10, 11, 12, 1, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("algorithm " + std::to_string(code));
        QUV_network net;
        const auto [a, b] = build(net);
        net.SetDefaultBNAlgorithm(code);
        net.SetRandomSeed(7);
        ASSERT_EQ(net.SetSampleCount(20000), 0);
        QUV_episParams params;
        params.proplen = 10;
        ASSERT_EQ(net.SetEPISParams(params), 0);
        const bool exact = code == 0 || code == 2 || code == 9 || code >= 10;
        const int status = net.UpdateBeliefs();
        if (!exact && status == -5) continue;
        // Logic sampling keeps only samples that meet the evidence, and none can.
        ASSERT_NE(code, 1);
        ASSERT_EQ(status, 0);
        const double tolerance = exact ? 1e-9 : 0.03;
        EXPECT_NEAR(BeliefsOf(net, a)[0], 0.479, tolerance);
        EXPECT_NEAR(BeliefsOf(net, a)[1], 0.521, tolerance);
        EXPECT_NEAR(BeliefsOf(net, b)[0], 0.5, tolerance);
    }
}

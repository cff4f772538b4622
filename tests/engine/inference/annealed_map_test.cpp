// Most probable explanation and annealed MAP against brute force.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"

using namespace tolva_test;

namespace {

// P(e) and, for every configuration of the MAP nodes, P(m, e), by summing the joint.
struct MapOracle {
    double probEvidence = 0.0;
    std::map<std::vector<int>, double> joint;
    double best = 0.0;
};

MapOracle Oracle(QUV_network& net, const std::vector<int>& mapNodes) {
    const int n = net.GetLastNode() + 1;
    std::vector<int> outcomes(n), state(n, 0), fixed(n, -1);
    for (int h = 0; h < n; ++h) {
        outcomes[h] = DefOf(net, h).GetNumberOfOutcomes();
        if (ValOf(net, h).HasEvidence()) state[h] = fixed[h] = ValOf(net, h).GetEvidence();
    }
    MapOracle out;
    while (true) {
        double p = 1.0;
        for (int h = 0; h < n; ++h) {
            int index = 0;
            for (int parent : net.GetNode(h)->GetParents()) index = index * outcomes[parent] + state[parent];
            p *= DefOf(net, h).GetTable()->ValueAt(index * outcomes[h] + state[h]);
        }
        out.probEvidence += p;
        std::vector<int> key;
        for (int m : mapNodes) key.push_back(state[m]);
        out.joint[key] += p;
        int h = 0;
        for (; h < n; ++h) {
            if (fixed[h] >= 0) continue;
            if (++state[h] < outcomes[h]) break;
            state[h] = 0;
        }
        if (h == n) break;
    }
    for (const auto& [key, p] : out.joint) out.best = std::max(out.best, p / out.probEvidence);
    return out;
}

}  // namespace

TEST(MostProbableExplanation, Sprinkler) {
    QUV_network net;
    MakeSprinkler(net);
    ASSERT_EQ(ValOf(net, 3).SetEvidence(0), 0);
    ASSERT_EQ(net.SetTarget(2, true), 0);
    std::vector<std::pair<int, int>> out;
    double pm = 0.0, pe = 0.0;
    ASSERT_EQ(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), 0);
    EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}}));
    EXPECT_NEAR(pm, 0.5006954, 1e-7);
    EXPECT_NEAR(pe, 0.6471, 1e-12);
    EXPECT_NEAR(pm * pe, 0.324, 1e-12);
    // The caller's evidence and targets are as they were.
    EXPECT_EQ(ValOf(net, 3).GetEvidence(), 0);
    EXPECT_EQ(net.GetTargetCount(), 1);
    EXPECT_EQ(net.IsTarget(2), 1);
    EXPECT_FALSE(ValOf(net, 0).HasEvidence());
}

TEST(MostProbableExplanation, RandomNetworksAgreeWithBruteForce) {
    std::mt19937 rng(515);
    int optimal = 0;
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 3 + static_cast<int>(rng() % 5);
        MakeRandomNetwork(net, rng, n, 2, round % 2 ? 0.2 : 0.0);
        const std::vector<int> sample = ForwardSample(net, rng);
        ASSERT_EQ(ValOf(net, n - 1).SetEvidence(sample[n - 1]), 0);
        // Evidence propagated through deterministic rows takes a node out of the explanation.
        std::vector<int> mapNodes;
        for (int h = 0; h < n; ++h) {
            if (!ValOf(net, h).HasEvidence()) mapNodes.push_back(h);
        }
        const MapOracle oracle = Oracle(net, mapNodes);
        std::vector<std::pair<int, int>> out;
        double pm = 0.0, pe = 0.0;
        ASSERT_EQ(net.CalcMostProbableExplanation(out, pm, pe, 0, nullptr), 0);
        ASSERT_EQ(out.size(), mapNodes.size());
        std::vector<int> key;
        for (const auto& [node, state] : out) key.push_back(state);
        EXPECT_NEAR(pe, oracle.probEvidence, 1e-12);
        // The reported probability is that of the returned states.
        EXPECT_NEAR(pm, oracle.joint.at(key) / oracle.probEvidence, 1e-9);
        if (pm >= oracle.best - 1e-9) ++optimal;
    }
    EXPECT_GE(optimal, rounds * 9 / 10);
}

TEST(AnnealedMap, MarginalMapOverASubsetIsReproducible) {
    std::mt19937 rng(616);
    int optimal = 0;
    const int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        const int n = 4 + static_cast<int>(rng() % 4);
        MakeRandomNetwork(net, rng, n, 2, 0.0);
        const std::vector<int> sample = ForwardSample(net, rng);
        ASSERT_EQ(ValOf(net, n - 1).SetEvidence(sample[n - 1]), 0);
        const std::vector<int> mapNodes = {0, 2};
        const MapOracle oracle = Oracle(net, mapNodes);
        QUV_annealedMapTuning tuning = net.GetAnnealedMapTuning();
        ASSERT_EQ(net.SetAnnealedMapTuning(tuning), 0);
        const std::vector<std::pair<int, int>> evidence = {{n - 1, sample[n - 1]}};
        QUV_intArray nodes, first, second;
        for (int m : mapNodes) nodes.Add(m);
        double pm = 0.0, pe = 0.0, pm2 = 0.0, pe2 = 0.0;
        ASSERT_EQ(net.CalcAnnealedMap(evidence, nodes, first, pm, pe, 31, nullptr), 0);
        ASSERT_EQ(net.CalcAnnealedMap(evidence, nodes, second, pm2, pe2, 31, nullptr), 0);
        EXPECT_EQ(std::vector<int>(first.begin(), first.end()), std::vector<int>(second.begin(), second.end()));
        EXPECT_EQ(pm, pm2);
        const std::vector<int> key(first.begin(), first.end());
        EXPECT_NEAR(pm, oracle.joint.at(key) / oracle.probEvidence, 1e-9);
        if (pm >= oracle.best - 1e-9) ++optimal;
    }
    EXPECT_GE(optimal, rounds * 9 / 10);
}

TEST(AnnealedMap, TuningChecks) {
    struct Case {
        double speed;
        double t_min;
        double t_init;
        int reheat;
        int stop;
        int expected;
    };
    const std::vector<Case> cases = {
        {0.8, 0.001, 0.99, 10, 20, 0}, {0.5, 0.001, 0.99, 10, 20, 0}, {0.99, 0.001, 0.99, 10, 20, 0},
        {0.4, 0.001, 0.99, 10, 20, -2}, {0.995, 0.001, 0.99, 10, 20, -2}, {0.8, 0.0, 0.99, 10, 20, -2},
        {0.8, 0.5, 0.4, 10, 20, -2},    {0.8, 0.001, 0.99, 10, 9, -2},    {0.8, 0.001, 0.99, 0, 20, -2},
    };
    for (const Case& k : cases) {
        QUV_network net;
        QUV_annealedMapTuning t;
        t.speed = k.speed;
        t.t_min = k.t_min;
        t.t_init = k.t_init;
        t.i_reheat_steps = k.reheat;
        t.i_stop_steps = k.stop;
        EXPECT_EQ(net.SetAnnealedMapTuning(t), k.expected) << k.speed;
        EXPECT_EQ(net.GetAnnealedMapTuning().speed, k.expected == 0 ? k.speed : 0.8);
    }
}

TEST(AnnealedMap, HotStartNeverMovesToAnImpossibleState) {
    // A has three outcomes, one of which B's evidence rules out; with t_init above 1 every possible
    // move is accepted, yet the impossible state is never taken.
    QUV_network net;
    const int a = AddCpt(net, "A", 3, {}, {0.4, 0.35, 0.25});
    const int b = AddCpt(net, "B", 2, {a}, {0.6, 0.4, 0.5, 0.5, 0.0, 1.0});
    QUV_annealedMapTuning t = net.GetAnnealedMapTuning();
    t.t_init = 1.5;
    ASSERT_EQ(net.SetAnnealedMapTuning(t), 0);
    QUV_intArray nodes, out;
    nodes.Add(a);
    double pm = 0.0, pe = 0.0;
    for (int seed = 1; seed <= 10; ++seed) {
        ASSERT_EQ(net.CalcAnnealedMap({{b, 0}}, nodes, out, pm, pe, seed, nullptr), 0);
        EXPECT_NE(out[0], 2);
        EXPECT_LT(pm, 1.0);
        EXPECT_NEAR(pe, 0.4 * 0.6 + 0.35 * 0.5, 1e-12);
    }
}

// The search runs on a copy whose log nobody reads: why the copy refused the evidence, an outcome
// impossible by itself or only jointly with the rest, must reach the caller's log, after what it held.
TEST(AnnealedMap, ImpossibleEvidenceIsRefusedAndExplainedInTheCallersLog) {
    struct Case {
        const char* name;
        std::vector<double> b;  // B's table under A = a0, a1; A is surely a0
        bool evidenceOnA;       // A = 1, MAP over B; else B = 1, MAP over A
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"an outcome impossible by itself", {0.3, 0.7, 0.5, 0.5}, true, -43,
         "All potential entries are zeros for node A"},
        {"an outcome impossible only jointly", {1.0, 0.0, 0.5, 0.5}, false, -43,
         "All potential entries are zeros for node A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {1.0, 0.0});
        const int b = AddCpt(net, "B", 2, {a}, c.b);
        QUV_intArray nodes, out;
        nodes.Add(c.evidenceOnA ? b : a);
        double pm = 0.0, pe = 0.0;
        net.GetLogger().Log(-1, "earlier entry");
        EXPECT_EQ(net.CalcAnnealedMap({{c.evidenceOnA ? a : b, 1}}, nodes, out, pm, pe, 1, nullptr), c.code);
        const QUV_logger& log = net.GetLogger();
        ASSERT_EQ(log.GetNumberOfEntries(), 2);
        EXPECT_STREQ(log.GetMessage(0), "earlier entry");
        EXPECT_EQ(log.GetCode(1), c.code);
        EXPECT_STREQ(log.GetMessage(1), c.message);
    }
}

// P(e), the explanation and annealed MAP say what they refused: a MAP node that is none, a node that
// is no chance node.
TEST(AnnealedMap, RefusalsNameWhatWasRefused) {
    // Each says which query refused, and the kind of network.
    auto decision = [](const std::string& query) {
        return "ERROR: node [D] is a decision or utility: " + query +
               " needs a Bayesian network of chance nodes, and an influence diagram is refused";
    };
    struct Case {
        const char* name;
        bool withDecision;
        std::function<int(QUV_network&)> call;
        int code;
        std::string message;
    };
    double p = 0.0, pm = 0.0, pe = 0.0;
    std::vector<std::pair<int, int>> pairs;
    QUV_intArray out;
    const std::vector<Case> cases = {
        {"MAP node that is none", false,
         [&](QUV_network& net) {
             QUV_intArray nodes;
             nodes.Add(0);
             nodes.Add(7);
             return net.CalcAnnealedMap({}, nodes, out, pm, pe, 1, nullptr);
         },
         -2, "ERROR: MAP node handle 7 names no node"},
        {"P(e) with a decision", true, [&](QUV_network& net) { return net.CalcProbEvidence(p, 0); }, -51,
         decision("the probability of evidence")},
        {"explanation with a decision", true,
         [&](QUV_network& net) { return net.CalcMostProbableExplanation(pairs, pm, pe, 0, nullptr); }, -51,
         decision("the most probable explanation")},
        {"annealed MAP with a decision", true,
         [&](QUV_network& net) {
             QUV_intArray nodes;
             nodes.Add(0);
             return net.CalcAnnealedMap({}, nodes, out, pm, pe, 1, nullptr);
         },
         -51, decision("the annealed MAP search")},
    };
    for (const Case& c : cases) {
        QUV_network net;
        AddCpt(net, "A", 2, {}, {0.3, 0.7});
        if (c.withDecision) net.AddNode(QUV_TYPE_LIST, "D");
        EXPECT_EQ(c.call(net), c.code) << c.name;
        const QUV_logger& log = net.GetLogger();
        ASSERT_EQ(log.GetNumberOfEntries(), 1) << c.name;
        EXPECT_EQ(log.GetCode(0), c.code) << c.name;
        EXPECT_EQ(log.GetMessage(0), c.message) << c.name;
    }
}

// At the default tuning the search returns the optimum over MAP sets of one or two nodes, whatever
// the seed. Larger sets are not held to it: the default start at t_init 0.99 accepts nearly every
// proposal, so the search leaves its greedy start at once, and with the temperature falling by 0.8 per
// step and the stop after 20 steps without a new best, it misses the optimum of 4 or 5 MAP nodes in
// several runs out of a hundred.
TEST(AnnealedMap, DefaultTuningFindsTheOptimumOfSmallMapSets) {
    struct Case {
        int nodes;
        int maxParents;
        double zeroChance;
        int mapCount;
    };
    const std::vector<Case> cases = {
        {4, 2, 0.0, 1}, {6, 2, 0.0, 1}, {8, 3, 0.2, 1}, {5, 2, 0.0, 2},
        {7, 2, 0.0, 2}, {8, 3, 0.0, 2}, {6, 3, 0.2, 2}, {8, 2, 0.3, 2},
    };
    std::mt19937 rng(4711);
    for (size_t c = 0; c < cases.size(); ++c) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("case " + std::to_string(c) + ", round " + std::to_string(round));
            const Case& k = cases[c];
            QUV_network net;
            MakeRandomNetwork(net, rng, k.nodes, k.maxParents, k.zeroChance);
            const std::vector<int> sample = ForwardSample(net, rng);
            const int observed = k.nodes - 1;
            ASSERT_EQ(ValOf(net, observed).SetEvidence(sample[observed]), 0);
            std::vector<int> candidates;
            for (int h = 0; h < observed; ++h) {
                if (!ValOf(net, h).HasEvidence()) candidates.push_back(h);
            }
            std::shuffle(candidates.begin(), candidates.end(), rng);
            const std::vector<int> mapNodes(candidates.begin(), candidates.begin() + k.mapCount);
            const MapOracle oracle = Oracle(net, mapNodes);
            QUV_intArray nodes;
            for (int m : mapNodes) nodes.Add(m);
            for (int seed = 1; seed <= 8; ++seed) {
                QUV_intArray states;
                double pm = 0.0, pe = 0.0;
                ASSERT_EQ(net.CalcAnnealedMap({{observed, sample[observed]}}, nodes, states, pm, pe, seed, nullptr), 0);
                const std::vector<int> key(states.begin(), states.end());
                EXPECT_GE(oracle.joint.at(key) / oracle.probEvidence, oracle.best * (1.0 - 1e-9)) << "seed " << seed;
                EXPECT_NEAR(pm, oracle.joint.at(key) / oracle.probEvidence, 1e-9);
                EXPECT_NEAR(pe, oracle.probEvidence, 1e-12);
            }
        }
    }
}

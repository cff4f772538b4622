// Exact belief updating and the probability of evidence against brute-force enumeration, on random
// networks with random evidence, likelihoods and targets, for every triangulation heuristic, for relevance
// decomposition (codes 11 and 12, with groups forced to split) and for the fallback path.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"

using namespace tolva_test;

namespace {

struct Setting {
    const char* name;
    int algorithm;
    std::vector<std::pair<const char*, const char*>> properties;
};

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = {
        {"heuristic 0", 0, {}},
        {"heuristic 1", 0, {{"QUV_TRIANG_HEUR", "1"}}},
        {"heuristic 2", 0, {{"QUV_TRIANG_HEUR", "2"}}},
        {"heuristic 3", 0, {{"QUV_TRIANG_HEUR", "3"}}},
        {"heuristic -1", 0, {{"QUV_TRIANG_HEUR", "-1"}}},
        {"heuristic -2", 0, {{"QUV_TRIANG_HEUR", "-2"}}},
        {"heuristic -3", 0, {{"QUV_TRIANG_HEUR", "-3"}}},
        // Every first attempt fails, so the update goes through the fallback.
        {"fallback", 0, {{"QUV_CLUSTERING_INITIAL_THRESHOLD", "-5"}}},
        {"code 11", 11, {}},
        // Groups of 4 whose join trees may not exceed 6 entries: groups split down to single nodes.
        {"code 11 split", 11, {{"QUV_REL_DECOMP_THRESHOLD", "4"}, {"QUV_REL_DECOMP_THRESHOLD3", "6"}}},
        {"code 12", 12, {}},
        {"code 12 split", 12, {{"QUV_REL_DECOMP_THRESHOLD2", "6"}, {"QUV_TRIANG_HEUR", "2"}}},
    };
    return settings;
}

// A configuration drawn from the network itself, so the evidence taken from it is always possible.
std::vector<int> ForwardSample(QUV_network& net, std::mt19937& rng) {
    const int n = net.GetLastNode() + 1;
    std::vector<int> state(n, 0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int h = 0; h < n; ++h) {
        const int k = DefOf(net, h).GetNumberOfOutcomes();
        int index = 0;
        for (int parent : net.GetNode(h)->GetParents()) index = index * DefOf(net, parent).GetNumberOfOutcomes() + state[parent];
        const double* row = DefOf(net, h).GetTable()->GetData() + index * k;
        double u = unit(rng);
        int s = 0;
        while (s < k - 1 && u >= row[s]) u -= row[s++];
        while (row[s] == 0.0 && s > 0) --s;  // never a zero cell, whatever rounding left
        state[h] = s;
    }
    return state;
}

double FreeSpace(QUV_network& net) {
    double space = 1.0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        if (!ValOf(net, h).IsFlagSet(QUV_VALUE_EVIDENCE)) space *= DefOf(net, h).GetNumberOfOutcomes();
    }
    return space;
}

}  // namespace

TEST(LauritzenDifferential, RandomNetworksAgreeWithEnumeration) {
    std::mt19937 rng(20261214);
    int checkedBeliefs = 0;
    for (int round = 0; round < 36; ++round) {
        QUV_network net;
        const int n = 1 + static_cast<int>(rng() % 30);
        MakeRandomNetwork(net, rng, n, 4, round % 3 == 0 ? 0.3 : 0.0);
        const std::vector<int> sample = ForwardSample(net, rng);
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        const int wanted = static_cast<int>(rng() % (n / 2 + 1));
        size_t next = 0;
        // Random evidence, then more until enumeration stays affordable.
        while (next < order.size() && (static_cast<int>(next) < wanted || FreeSpace(net) > (1 << 20))) {
            const int h = order[next++];
            ASSERT_EQ(ValOf(net, h).SetEvidence(sample[h]), 0) << "round " << round;
        }
        // Likelihoods on some of the nodes left free, so that they weigh both beliefs and P(e).
        std::uniform_real_distribution<double> likelihood(0.05, 1.0);
        for (size_t i = next; i < order.size(); ++i) {
            const int h = order[i];
            if (rng() % 4 != 0 || ValOf(net, h).HasEvidence()) continue;
            std::vector<double> l(DefOf(net, h).GetNumberOfOutcomes());
            for (double& x : l) x = likelihood(rng);
            ASSERT_EQ(ValOf(net, h).SetVirtualEvidence(l), 0) << "round " << round;
        }
        std::vector<int> targets;
        if (round % 2 == 1) {
            for (int h = 0; h < n; ++h) {
                if (rng() % 3 == 0) {
                    net.SetTarget(h, true);
                    targets.push_back(h);
                }
            }
        }
        const BruteForce truth = Enumerate(net);
        ASSERT_GT(truth.probEvidence, 0.0);

        for (const Setting& setting : Settings()) {
            SCOPED_TRACE(std::string(setting.name) + ", round " + std::to_string(round));
            for (const char* name : {"QUV_TRIANG_HEUR", "QUV_CLUSTERING_INITIAL_THRESHOLD", "QUV_REL_DECOMP_THRESHOLD",
                                     "QUV_REL_DECOMP_THRESHOLD2", "QUV_REL_DECOMP_THRESHOLD3"}) {
                const int at = net.GetUserProperties().FindProperty(name);
                if (at >= 0) net.GetUserProperties().DeleteProperty(at);
            }
            for (const auto& [name, value] : setting.properties) net.GetUserProperties().AddProperty(name, value);
            net.SetDefaultBNAlgorithm(setting.algorithm);
            net.InvalidateAllValues();
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            for (int h = 0; h < n; ++h) {
                const bool isTarget = targets.empty() || net.IsTarget(h) == 1;
                if (!isTarget) continue;
                ASSERT_TRUE(ValOf(net, h).IsValid()) << "node " << h;
                const std::vector<double> beliefs = BeliefsOf(net, h);
                ASSERT_EQ(beliefs.size(), truth.posterior[h].size());
                for (size_t k = 0; k < beliefs.size(); ++k) {
                    EXPECT_NEAR(beliefs[k], truth.posterior[h][k], 1e-10) << "node " << h << " outcome " << k;
                }
                ++checkedBeliefs;
            }
            // The network's own targets are back after the decomposition changed them.
            EXPECT_EQ(net.GetTargetCount(), static_cast<int>(targets.size()));
            for (int h : targets) EXPECT_EQ(net.IsTarget(h), 1);
        }
        double p = -1.0;
        ASSERT_EQ(net.CalcProbEvidence(p), 0) << "round " << round;
        EXPECT_NEAR(p, truth.probEvidence, 1e-10 * truth.probEvidence) << "round " << round;
        EXPECT_EQ(net.GetTargetCount(), static_cast<int>(targets.size()));
    }
    EXPECT_GT(checkedBeliefs, 0);
}

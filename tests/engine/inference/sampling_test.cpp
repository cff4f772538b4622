// The stochastic samplers (codes 1, 3 to 8) against exact posteriors, their reproducibility, and how a
// component that no sample explains is reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "inference/bn_algorithms.h"
#include "inference/component_model_list.h"
#include "inference/importance_net.h"
#include "inference/random_generator.h"

using namespace tolva_test;

namespace {

const std::vector<int> kSamplers = {1, 3, 4, 5, 6, 7, 8};

int UpdateWith(QUV_network& net, int code) {
    net.SetDefaultBNAlgorithm(code);
    net.InvalidateAllValues();
    return net.UpdateBeliefs();
}

}  // namespace

TEST(Sampling, SprinklerPosteriorsWithinTolerance) {
    QUV_network net;
    MakeSprinkler(net);
    ASSERT_EQ(ValOf(net, 3).SetEvidence(0), 0);
    const BruteForce truth = Enumerate(net);
    ASSERT_NEAR(truth.posterior[2][0], 0.707928, 1e-6);
    net.SetSampleCount(100000);
    net.SetRandomSeed(11);
    for (int code : kSamplers) {
        SCOPED_TRACE("code " + std::to_string(code));
        ASSERT_EQ(UpdateWith(net, code), 0);
        ExpectBeliefsNear(net, truth, 0.02);
        EXPECT_NEAR(BeliefsOf(net, 3)[0], 1.0, 1e-12);
        EXPECT_EQ(BeliefsOf(net, 3)[1], 0.0);
    }
}

TEST(Sampling, RandomNetworksWithHardAndVirtualEvidence) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QUV_network net;
        MakeRandomNetwork(net, rng, 9, 3, 0.0);
        const std::vector<int> sample = ForwardSample(net, rng);
        ASSERT_EQ(ValOf(net, 8).SetEvidence(sample[8]), 0);
        std::vector<double> likelihoods(DefOf(net, 2).GetNumberOfOutcomes(), 0.3);
        likelihoods[0] = 1.0;
        ASSERT_EQ(ValOf(net, 2).SetVirtualEvidence(likelihoods), 0);
        const BruteForce truth = Enumerate(net);
        net.SetSampleCount(100000);
        net.SetRandomSeed(round + 1);
        for (int code : kSamplers) {
            SCOPED_TRACE("code " + std::to_string(code));
            ASSERT_EQ(UpdateWith(net, code), 0);
            ExpectBeliefsNear(net, truth, 0.02);
        }
    }
}

TEST(Sampling, SameSeedSameBeliefsAndSharedRoutines) {
    QUV_network net;
    MakeSprinkler(net);
    ASSERT_EQ(ValOf(net, 3).SetEvidence(0), 0);
    net.SetSampleCount(5000);
    net.SetRandomSeed(99);
    auto beliefs = [&](int code) {
        EXPECT_EQ(UpdateWith(net, code), 0);
        std::vector<double> all;
        for (int h = 0; h < 4; ++h) {
            const std::vector<double> b = BeliefsOf(net, h);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    };
    for (int code : kSamplers) EXPECT_EQ(beliefs(code), beliefs(code)) << "code " << code;
    EXPECT_EQ(beliefs(3), beliefs(5));
    net.SetSampleCount(100);
    EXPECT_EQ(beliefs(4), beliefs(3));
    net.SetSampleCount(5000);
    EXPECT_NE(beliefs(4), beliefs(3));
    // Seed 0 continues the stream: two runs differ.
    net.SetRandomSeed(0);
    EXPECT_NE(beliefs(3), beliefs(3));
}

TEST(Sampling, ComponentWithoutUsefulSamples) {
    // Two components: A -> B with evidence B = b1 of probability 0, and C -> D with D observed.
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
    const int b = AddCpt(net, "B", 2, {a}, {1.0, 0.0, 1.0, 0.0});
    const int c = AddCpt(net, "C", 2, {}, {0.3, 0.7});
    const int d = AddCpt(net, "D", 2, {c}, {0.9, 0.1, 0.2, 0.8});
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, b).SetEvidence(1), 0);
    ASSERT_EQ(ValOf(net, d).SetEvidence(0), 0);
    net.SetSampleCount(2000);
    net.SetRandomSeed(3);
    const double pc = 0.3 * 0.9 / (0.3 * 0.9 + 0.7 * 0.2);
    for (int code : kSamplers) {
        SCOPED_TRACE("code " + std::to_string(code));
        net.GetLogger().Clear();
        // The entries themselves: the network's update then withdraws every value of a failed update.
        using Entry = int (*)(QUV_network&);
        const Entry entry = code == 1   ? &QUV_updateBeliefsHenrion
                            : code == 4 ? &QUV_updateBeliefsSelfImportance
                            : code == 6 ? &QUV_updateBeliefsBackSampling
                            : code == 7 ? &QUV_updateBeliefsAisSampling
                            : code == 8 ? &QUV_updateBeliefsEpisSampling
                                        : &QUV_updateBeliefsLSampling;
        net.InvalidateAllValues();
        EXPECT_EQ(entry(net), -5);
        ASSERT_GE(net.GetLogger().GetNumberOfEntries(), 1);
        const int last = net.GetLogger().GetNumberOfEntries() - 1;
        EXPECT_EQ(net.GetLogger().GetCode(last), -5);
        EXPECT_STREQ(net.GetLogger().GetMessage(last), "No useful samples have been generated for some of nodes.");
        EXPECT_FALSE(ValOf(net, a).IsValid());
        if (code == 1 || code == 3 || code == 4 || code == 5 || code == 6) {
            // The forward family still writes the other component.
            ASSERT_TRUE(ValOf(net, c).IsValid());
            EXPECT_NEAR(BeliefsOf(net, c)[0], pc, 0.05);
        }
    }
}

TEST(Sampling, ImpossibleObservedRootFailsTheUpdate) {
    // With relevance off the impossible outcome gets in; the root is settled apart from every sample.
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {1.0, 0.0});
    const int b = AddCpt(net, "B", 2, {}, {0.5, 0.5});
    AddCpt(net, "C", 2, {b}, {0.9, 0.1, 0.2, 0.8});
    net.SetRelevance(false);
    ASSERT_EQ(ValOf(net, a).SetEvidence(1), 0);
    net.SetSampleCount(1000);
    for (int code : kSamplers) EXPECT_EQ(UpdateWith(net, code), -5) << "code " << code;
}

TEST(Sampling, NetworkWithoutNodesWritesNothing) {
    QUV_network net;
    for (int code : kSamplers) EXPECT_EQ(UpdateWith(net, code), 0) << "code " << code;
    EXPECT_EQ(UpdateWith(net, 9), 0);
}

// The heuristic importance rows of AIS and the epsilon cut-off of EPIS, on an ancestor A of evidence.
TEST(Sampling, ImportanceTableHeuristics) {
    struct Case {
        std::vector<double> row;
        bool epis;
        bool uniform;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {{0.05, 0.95}, false, false, {0.1, 0.9}},
        {{0.0, 0.02, 0.08, 0.9}, false, false, {0.0, 0.1, 0.1, 0.8}},
        {{0.0, 0.02, 0.08, 0.9}, false, true, {0.0, 1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {{0.001, 0.009, 0.99}, true, false, {0.006, 0.0065, 0.9875}},
        // An entry at epsilon pays no share of the lift: the lifted row is divided by its sum instead.
        {{0.001, 0.006, 0.993}, true, false, {0.006 / 1.005, 0.006 / 1.005, 0.993 / 1.005}},
    };
    for (const Case& k : cases) {
        QUV_network net;
        const int n = static_cast<int>(k.row.size());
        const int a = AddCpt(net, "A", n, {}, k.row);
        std::vector<double> child;
        for (int i = 0; i < n; ++i) child.insert(child.end(), {0.5, 0.5});
        const int b = AddCpt(net, "B", 2, {a}, child);
        ASSERT_EQ(ValOf(net, b).SetEvidence(0), 0);
        auto list = QUV_samplingModelList::Create(net, 3);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->GetSize(), 1);
        QUV_importanceNet inet(*list->Get(0), net, net.GetRandomGenerator());
        inet.Prepare();
        ASSERT_TRUE(inet.GetNode(0).ancestor);
        if (k.epis) {
            inet.ApplyEpsilonCutoff(0, k.uniform);
        } else {
            inet.InitImportanceTable(0, k.uniform);
        }
        const std::vector<double>& got = inet.GetNode(0).importance;
        ASSERT_EQ(got.size(), k.expected.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], k.expected[i], 1e-12) << i;
    }
}

namespace {

// X0 -> X1 -> ... -> X(n-1), X0 uniform, every other row (0.9, 0.1 | 0.2, 0.8).
void MakeChain(QUV_network& net, int n) {
    for (int i = 0; i < n; ++i) {
        const std::string id = "X" + std::to_string(i);
        if (i == 0) {
            AddCpt(net, id.c_str(), 2, {}, {0.5, 0.5});
        } else {
            AddCpt(net, id.c_str(), 2, {i - 1}, {0.9, 0.1, 0.2, 0.8});
        }
    }
}

// Beliefs of every node after an exact update.
std::vector<std::vector<double>> ExactBeliefs(QUV_network& net) {
    EXPECT_EQ(UpdateWith(net, 0), 0);
    std::vector<std::vector<double>> beliefs;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) beliefs.push_back(BeliefsOf(net, h));
    return beliefs;
}

double LargestError(QUV_network& net, const std::vector<std::vector<double>>& exact) {
    double largest = 0.0;
    int i = 0;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h), ++i) {
        const std::vector<double> b = BeliefsOf(net, h);
        for (size_t k = 0; k < b.size(); ++k) largest = std::max(largest, std::abs(b[k] - exact[i][k]));
    }
    return largest;
}

}  // namespace

// A chain observed at its end: weights that multiply along the chain (backward draws explaining drawn
// parents, learnt importance tables over thousands of nodes) must not let a few samples carry the
// estimate. The evidence leaves X0 at 1/2 + O(0.7^n), so a degenerate sampler answers near 0 or 1.
TEST(Sampling, LongChainObservedAtItsEnd) {
    struct Case {
        int length;
        int code;
        int samples;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {100, 1, 10000, 0.05},  {1000, 1, 10000, 0.05}, {16000, 1, 2000, 0.1},
        {100, 3, 10000, 0.05},  {1000, 3, 10000, 0.05}, {16000, 3, 2000, 0.1},
        {100, 4, 10000, 0.05},  {1000, 4, 10000, 0.05}, {4000, 4, 4000, 0.1},
        {100, 6, 10000, 0.05},  {1000, 6, 10000, 0.05}, {16000, 6, 2000, 0.1},
        {100, 7, 10000, 0.05},  {1000, 7, 10000, 0.05}, {4000, 7, 2000, 0.1},
        {100, 8, 10000, 0.05},  {1000, 8, 10000, 0.05}, {16000, 8, 2000, 0.1},
    };
    std::map<int, std::unique_ptr<QUV_network>> chains;
    std::map<int, std::vector<std::vector<double>>> exact;
    for (const Case& k : cases) {
        SCOPED_TRACE("length " + std::to_string(k.length) + ", code " + std::to_string(k.code));
        if (!chains.count(k.length)) {
            chains[k.length] = std::make_unique<QUV_network>();
            MakeChain(*chains[k.length], k.length);
            ASSERT_EQ(ValOf(*chains[k.length], k.length - 1).SetEvidence(0), 0);
            exact[k.length] = ExactBeliefs(*chains[k.length]);
        }
        QUV_network& net = *chains[k.length];
        net.SetSampleCount(k.samples);
        net.SetRandomSeed(5);
        ASSERT_EQ(UpdateWith(net, k.code), 0);
        EXPECT_LT(LargestError(net, exact[k.length]), k.tolerance);
    }
}

// 1,100 observed leaves of A put every sample's weight near 2^-1100 or 2^-2200, below the smallest
// double. The weighted samplers must keep the samples' relative weights: with leaves that say nothing
// (rows (0.5, 0.5)) the posterior of A is P(A | B = 0); with leaves that favour A = 0 by 2 to 1, the
// rare samples with A = 0 outweigh the first ones by 2^1100 and carry the whole estimate. Logic
// sampling never meets that evidence and rightly finds no sample.
TEST(Sampling, WeightsBelowTheRangeOfADouble) {
    struct Case {
        double priorA0;
        double leafGivenA0, leafGivenA1;  // P(leaf = 0 | A)
    };
    const int leaves = 1100;
    for (const Case& k : std::vector<Case>{{0.3, 0.5, 0.5}, {0.001, 0.5, 0.25}}) {
        SCOPED_TRACE("prior " + std::to_string(k.priorA0) + ", leaf " + std::to_string(k.leafGivenA1));
        QUV_network net;
        const int a = AddCpt(net, "A", 2, {}, {k.priorA0, 1.0 - k.priorA0});
        const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
        ASSERT_EQ(ValOf(net, b).SetEvidence(0), 0);
        for (int i = 0; i < leaves; ++i) {
            const std::string id = "Y" + std::to_string(i);
            const int y = AddCpt(net, id.c_str(), 2, {a},
                                 {k.leafGivenA0, 1.0 - k.leafGivenA0, k.leafGivenA1, 1.0 - k.leafGivenA1});
            ASSERT_EQ(ValOf(net, y).SetEvidence(0), 0);
        }
        // log P(A = 1, e) - log P(A = 0, e)
        const double logRatio = std::log((1.0 - k.priorA0) * 0.2 / (k.priorA0 * 0.9)) +
                                leaves * std::log(k.leafGivenA1 / k.leafGivenA0);
        const double posterior = 1.0 / (1.0 + std::exp(logRatio));
        net.SetSampleCount(10000);
        net.SetRandomSeed(8);
        for (int code : {3, 4, 6, 7, 8}) {
            SCOPED_TRACE("code " + std::to_string(code));
            const int status = UpdateWith(net, code);
            EXPECT_EQ(status, 0);
            if (status != 0) continue;
            EXPECT_NEAR(BeliefsOf(net, a)[0], posterior, 0.02);
        }
        net.GetLogger().Clear();
        EXPECT_EQ(UpdateWith(net, 1), -5);
        ASSERT_GE(net.GetLogger().GetNumberOfEntries(), 1);
        EXPECT_STREQ(net.GetLogger().GetMessage(net.GetLogger().GetNumberOfEntries() - 1),
                     "No useful samples have been generated for some of nodes.");
    }
}

// The stochastic samplers (codes 1, 3 to 8) against exact posteriors, their reproducibility, and how a
// component that no sample explains is reported.

#include <gtest/gtest.h>

#include <algorithm>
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

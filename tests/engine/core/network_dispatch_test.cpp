// Targets, settings, automatic updating, captured potentials and the belief-updating dispatch.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "evidence_oracle.h"
#include "network_test_support.h"
#include "inference/bn_algorithms.h"

namespace {

// Counts updates and checks that each runs with the updating flag set.
struct Recorder : QUV_postUpdateCallback {
    int calls = 0;
    int lastStatus = 1;
    bool sawUpdating = true;
    void OnUpdate(QUV_network& net, int status) override {
        ++calls;
        lastStatus = status;
        sawUpdating = sawUpdating && net.IsUpdating();
    }
};

TEST(Targets, SetTwiceAndClear) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_CPT, "B");
    EXPECT_EQ(net.SetTarget(a, true), 0);
    EXPECT_EQ(net.SetTarget(a, true), -4);
    EXPECT_EQ(net.SetTarget(b, false), -4);
    EXPECT_EQ(net.SetTarget(99, true), -2);
    EXPECT_EQ(net.SetTarget(-1, true), -2);
    EXPECT_EQ(net.GetTargetCount(), 1);
    EXPECT_EQ(net.IsTarget(a), 1);
    EXPECT_EQ(net.IsTarget(b), 0);
    EXPECT_EQ(net.IsTarget(7), -2);
    EXPECT_EQ(net.SetTarget(b, true), 0);
    EXPECT_EQ(net.ClearAllTargets(), 0);
    EXPECT_EQ(net.GetTargetCount(), 0);
    EXPECT_EQ(net.IsTarget(a), 0);
}

TEST(Settings, CheckedSetters) {
    QUV_network net;
    const int bn = net.GetDefaultBNAlgorithm();
    for (int bad : {13, -1, 1000}) {
        net.SetDefaultBNAlgorithm(bad);
        EXPECT_EQ(net.GetDefaultBNAlgorithm(), bn) << bad;
    }
    net.SetDefaultBNAlgorithm(12);
    EXPECT_EQ(net.GetDefaultBNAlgorithm(), 12);
    net.SetDefaultIDAlgorithm(1);
    net.SetDefaultIDAlgorithm(2);
    net.SetDefaultIDAlgorithm(-1);
    EXPECT_EQ(net.GetDefaultIDAlgorithm(), 1);
    EXPECT_EQ(net.SetSampleCount(0), -2);
    EXPECT_EQ(net.SetSampleCount(-5), -2);
    EXPECT_EQ(net.SetSampleCount(77), 0);
    EXPECT_EQ(net.GetSampleCount(), 77);
    EXPECT_EQ(net.SetDiscretizationSampleCount(0), -2);
    EXPECT_EQ(net.SetDiscretizationSampleCount(net.GetDiscretizationSampleCount()), 0);
    EXPECT_EQ(net.SetDiscretizationSampleCount(123), 0);
    EXPECT_EQ(net.GetDiscretizationSampleCount(), 123);
    net.SetZeroAvoidance(false);
    EXPECT_FALSE(net.GetZeroAvoidance());
}

TEST(AutoUpdate, OneUpdatePerOutermostScope) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_CPT, "B");
    net.AddArc(a, b);
    Recorder rec;
    net.SetPostUpdateCallback(&rec);
    const int status = net.SetAutoUpdate(true);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.lastStatus, status);
    EXPECT_EQ(net.SetAutoUpdate(true), 0);
    EXPECT_EQ(rec.calls, 1);
    {
        QUV_network::ChangeScope outer(net, true);
        ASSERT_EQ(net.GetNode(a)->GetValue()->SetEvidence(1), 0);
        {
            QUV_network::ChangeScope inner(net, true);
            ASSERT_EQ(net.GetNode(b)->GetValue()->SetVirtualEvidence({0.5, 0.25}), 0);
            net.SetTarget(b, true);
        }
        EXPECT_EQ(rec.calls, 1);
    }
    EXPECT_EQ(rec.calls, 2);
    ASSERT_EQ(net.ClearAllEvidence(), 0);
    EXPECT_EQ(rec.calls, 3);
    EXPECT_TRUE(rec.sawUpdating);
    EXPECT_FALSE(net.IsUpdating());
    EXPECT_EQ(net.SetAutoUpdate(false), 0);
    net.GetNode(a)->GetValue()->SetEvidence(0);
    EXPECT_EQ(rec.calls, 3);
}

TEST(Dispatch, UnknownCodesAndCallbackStatus) {
    QUV_network net;
    net.AddNode(QUV_TYPE_CPT, "A");
    Recorder rec;
    net.SetPostUpdateCallback(&rec);
    const int status = net.UpdateBeliefs();
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.lastStatus, status);
    EXPECT_TRUE(rec.sawUpdating);
    EXPECT_FALSE(net.IsUpdating());
}

TEST(CapturedPotentials, StoreAndFind) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int b = net.AddNode(QUV_TYPE_CPT, "B");
    net.GetNode(b)->GetDefinition()->SetNumberOfOutcomes(3);
    std::vector<std::pair<std::vector<int>, QUV_doubleMatrix*>> found;
    EXPECT_EQ(net.AddCapturedPotential({a}), nullptr);
    EXPECT_EQ(net.FindCapturedPotentials(a, found), -3);
    net.EnablePotentialCapture(true);
    QUV_doubleMatrix* ab = net.AddCapturedPotential({a, b});
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(ab->GetNumberOfDimensions(), 2);
    EXPECT_EQ(ab->GetDimensionSize(1), 3);
    QUV_doubleMatrix* bOnly = net.AddCapturedPotential({b});
    EXPECT_EQ(net.FindCapturedPotentials(a, found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second, ab);
    EXPECT_EQ(net.FindCapturedPotentials(b, found), 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].second, bOnly);
    EXPECT_EQ(net.FindCapturedPotentials(42, found), -2);
    net.ClearCapturedPotentials();
    EXPECT_EQ(net.FindCapturedPotentials(b, found), 0);
    EXPECT_TRUE(found.empty());
    net.EnablePotentialCapture(false);
    EXPECT_EQ(net.FindCapturedPotentials(b, found), -3);
}

// An influence diagram with an equation node is refused with its message, and like every refused
// update leaves no value valid; the same network without the decision goes elsewhere. The values of an
// influence diagram are reset before it is solved.
TEST(Dispatch, InfluenceDiagramRouting) {
    QUV_network net;
    const int d = net.AddNode(QUV_TYPE_CPT, "D");
    const int e = net.AddNode(QUV_TYPE_CPT, "E");
    const int x = net.AddNode(QUV_TYPE_CPT, "X");
    tolva_test::InstallStub(net, d, QUV_TYPE_LIST, 3);
    tolva_test::InstallStub(net, e, QUV_TYPE_EQUATION, -51);
    tolva_test::InstallStub(net, x, QUV_TYPE_CPT, 2);
    auto& xv = static_cast<tolva_test::StubVal&>(*net.GetNode(x)->GetValue());
    xv.AddIndexingParent(d);
    xv.table.Clear();
    xv.table.AddDimension(3);
    xv.table.AddDimension(2);
    xv.SetValid(true);
    EXPECT_EQ(net.UpdateBeliefs(), -2);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "Equation nodes cannot be used in influence diagrams.");
    EXPECT_FALSE(xv.IsValid());

    net.DeleteNode(e);
    // The values are reset before the solver runs: the old indexing is gone whatever it finds.
    net.UpdateBeliefs();
    EXPECT_EQ(xv.GetIndexingParents().GetSize(), 0);
    EXPECT_EQ(xv.table.GetNumberOfDimensions(), 1);
    EXPECT_EQ(xv.table.GetDimensionSize(0), 2);
}

// A utility value reached by the invalidation walk makes every valid decision value invalid.
TEST(Dispatch, UtilityReachedInvalidatesDecisions) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "A");
    const int u = net.AddNode(QUV_TYPE_CPT, "U");
    const int d = net.AddNode(QUV_TYPE_CPT, "D");
    tolva_test::InstallStub(net, d, QUV_TYPE_LIST, 2);
    net.AddArc(a, u);
    tolva_test::InstallStub(net, u, QUV_TYPE_TABLE, 1);
    net.GetNode(d)->GetValue()->SetValid(true);
    net.GetNode(u)->GetValue()->SetValid(true);
    ASSERT_EQ(net.GetNode(a)->GetValue()->SetEvidence(0), 0);
    EXPECT_FALSE(net.GetNode(u)->GetValue()->IsValid());
    EXPECT_FALSE(net.GetNode(d)->GetValue()->IsValid());
}

// Beliefs written by the default algorithm agree with enumeration, under entered and virtual
// evidence, and every value the update covers is valid afterwards.
TEST(Dispatch, BeliefsAgreeWithEnumeration) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 20; ++round) {
        QUV_network net;
        auto h = tolva_test::BuildRandomNetwork(net, rng, 8, 3);
        std::map<int, int> evidence;
        std::map<int, std::vector<double>> virtualEvidence;
        for (int x : h) {
            const int k = net.GetNode(x)->GetDefinition()->GetNumberOfOutcomes();
            if (rng() % 5 == 0) {
                const int o = static_cast<int>(rng() % k);
                ASSERT_EQ(net.GetNode(x)->GetValue()->SetEvidence(o), 0);
                evidence[x] = o;
            } else if (rng() % 6 == 0) {
                std::vector<double> lk(k);
                for (double& v : lk) v = 0.1 + (rng() % 90) / 100.0;
                ASSERT_EQ(net.GetNode(x)->GetValue()->SetVirtualEvidence(lk), 0);
                net.GetNode(x)->GetValue()->GetVirtualEvidence(virtualEvidence[x]);
            }
        }
        const int status = net.UpdateBeliefs();
        if (status == QUV_ALGORITHM_UNAVAILABLE) GTEST_SKIP() << "no exact algorithm is linked into the engine";
        ASSERT_EQ(status, 0);
        const auto expected = tolva_test::Enumerate(net, evidence, virtualEvidence);
        for (int x : h) {
            const QUV_nodeVal* val = net.GetNode(x)->GetValue();
            ASSERT_TRUE(val->IsValid());
            const QUV_doubleMatrix* beliefs = val->GetMatrix();
            ASSERT_EQ(beliefs->GetSize(), static_cast<int>(expected.marginals.at(x).size()));
            for (int o = 0; o < beliefs->GetSize(); ++o) {
                EXPECT_NEAR(beliefs->GetData()[o], expected.marginals.at(x)[o], 1e-10) << "round " << round;
            }
        }
    }
}

}  // namespace

namespace {

// With automatic updating on, evidence entered inside nested change scopes is followed by exactly one
// update, after the outermost scope, whose beliefs are those of the whole evidence.
TEST(AutoUpdate, BeliefsAfterNestedScopesAgreeWithEnumeration) {
    std::mt19937 rng(99);
    QUV_network net;
    auto h = tolva_test::BuildRandomNetwork(net, rng, 7, 2);
    Recorder rec;
    net.SetPostUpdateCallback(&rec);
    if (net.UpdateBeliefs() == QUV_ALGORITHM_UNAVAILABLE) GTEST_SKIP() << "no exact algorithm is linked into the engine";
    net.SetAutoUpdate(true);
    const int before = rec.calls;
    std::map<int, int> evidence = {{h[1], 1}, {h[5], 0}};
    {
        QUV_network::ChangeScope outer(net, true);
        ASSERT_EQ(net.GetNode(h[1])->GetValue()->SetEvidence(1), 0);
        {
            QUV_network::ChangeScope inner(net, true);
            ASSERT_EQ(net.GetNode(h[5])->GetValue()->SetEvidence(0), 0);
        }
        EXPECT_EQ(rec.calls, before);
    }
    ASSERT_EQ(rec.calls, before + 1);
    ASSERT_EQ(rec.lastStatus, 0);
    const auto expected = tolva_test::Enumerate(net, evidence);
    for (int x : h) {
        const QUV_nodeVal* val = net.GetNode(x)->GetValue();
        ASSERT_TRUE(val->IsValid());
        for (int o = 0; o < val->GetMatrix()->GetSize(); ++o) {
            EXPECT_NEAR(val->GetMatrix()->GetData()[o], expected.marginals.at(x)[o], 1e-10);
        }
    }
}

}  // namespace

// ---- A full table too large to build ----

namespace {

constexpr const char* kWideTableMessage =
    "ERROR: the table of node 'X' has 2147483648 entries, over the limit of 2147483647 entries";

// P0 ... P(n-1), binary, all parents of the noisy-MAX node X; P1 observed, X and P2 targets. The
// parameters of X are small; its full table has 2^n * 2 entries.
void BuildWideNoisyMax(QUV_network& net, int n) {
    for (int i = 0; i < n; ++i) net.AddNode(QUV_TYPE_CPT, ("P" + std::to_string(i)).c_str());
    const int x = net.AddNode(QUV_TYPE_NOISY_MAX, "X");
    for (int i = 0; i < n; ++i) ASSERT_EQ(net.AddArc(i, x), 0);
    QUV_doubleArray parameters;
    for (int i = 0; i < n; ++i) {
        for (double v : {0.3, 0.7, 0.0, 1.0}) parameters.Add(v);
    }
    parameters.Add(0.1);
    parameters.Add(0.9);
    ASSERT_EQ(net.GetNode(x)->GetDefinition()->SetDefinitionArray(parameters), 0);
    ASSERT_EQ(net.GetNode(1)->GetValue()->SetEvidence(0), 0);
    ASSERT_EQ(net.SetTarget(x, true), 0);
    ASSERT_EQ(net.SetTarget(2, true), 0);
}

std::vector<double> Beliefs(const QUV_network& net, int h) {
    const QUV_doubleMatrix* m = net.GetNode(h)->GetValue()->GetMatrix();
    return std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

}  // namespace

// Every algorithm meets the table when it reads the network, through the join tree's catch or none
// at all: each must answer -42 with the node and the size in the log, leave no value valid and keep
// the evidence and targets, so that the network solves correctly once the node is narrower.
TEST(Dispatch, AFullTableTooLargeToBuildFailsEveryAlgorithmWithItsNodeAndSize) {
    QUV_network narrow;
    BuildWideNoisyMax(narrow, 3);
    narrow.SetDefaultBNAlgorithm(0);
    ASSERT_EQ(narrow.UpdateBeliefs(), 0);
    const std::vector<double> expected = Beliefs(narrow, 3);

    for (int algorithm = 0; algorithm <= 12; ++algorithm) {
        SCOPED_TRACE(algorithm);
        QUV_network net;
        BuildWideNoisyMax(net, 30);
        const int x = 30;
        net.SetDefaultBNAlgorithm(algorithm);
        net.GetLogger().Clear();
        EXPECT_EQ(net.UpdateBeliefs(), -42);
        ASSERT_GE(net.GetLogger().GetNumberOfEntries(), 1);
        EXPECT_EQ(net.GetLogger().GetLastCode(), -42);
        EXPECT_STREQ(net.GetLogger().GetLastMessage(), kWideTableMessage);
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            if (h != 1) {
                EXPECT_FALSE(net.GetNode(h)->GetValue()->IsValid()) << h;
            }
        }
        EXPECT_EQ(net.GetNode(1)->GetValue()->GetEvidence(), 0);
        EXPECT_EQ(net.IsTarget(x), 1);
        EXPECT_EQ(net.IsTarget(2), 1);
        EXPECT_EQ(net.GetTargetCount(), 2);

        // With relevance on, each deletion would rebuild the table for evidence propagation, and with 29
        // parents that is a legal table of 2^30 entries: too slow for a test.
        net.SetRelevance(false);
        for (int p = 29; p >= 3; --p) ASSERT_EQ(net.DeleteArc(p, x), 0);
        net.SetRelevance(true);
        net.SetDefaultBNAlgorithm(0);
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        const std::vector<double> got = Beliefs(net, x);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-12);
    }
}

// Entering evidence reads the tables of the node and of its children to propagate what they force; a
// table that cannot be built forces nothing, so the evidence goes in (before, the overflow escaped
// with the evidence already set, and an arc from an observed parent escaped after the arc was made).
TEST(Dispatch, EvidenceNextToATableTooLargeToBuildIsEnteredAndKept) {
    QUV_network net;
    BuildWideNoisyMax(net, 30);
    const int x = 30;
    ASSERT_TRUE(net.IsRelevanceOn());
    EXPECT_EQ(net.GetNode(2)->GetValue()->SetEvidence(1), 0);
    EXPECT_EQ(net.GetNode(2)->GetValue()->GetEvidence(), 1);
    EXPECT_EQ(net.GetNode(x)->GetValue()->SetEvidence(0), 0);
    EXPECT_EQ(net.GetNode(x)->GetValue()->GetEvidence(), 0);
    const int late = net.AddNode(QUV_TYPE_CPT, "Late");
    ASSERT_EQ(net.GetNode(late)->GetValue()->SetEvidence(1), 0);
    EXPECT_EQ(net.AddArc(late, x), 0);
    EXPECT_EQ(net.GetNode(x)->GetParents().GetSize(), 31);
    EXPECT_EQ(net.GetNode(late)->GetValue()->GetEvidence(), 1);
    EXPECT_EQ(net.UpdateBeliefs(), -42);
}

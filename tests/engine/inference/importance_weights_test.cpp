// AIS and EPIS (codes 7, 8) on networks where lifting small importance probabilities or flattening the
// rows of the evidence's parents leaves every weight to a few samples: long chains that rarely change
// state, and a hidden chain observed at every node. Each answer is checked against the exact one; a
// run whose weights still collapse must fail instead of answering.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bn_fixture.h"
#include "inference/component_model_list.h"
#include "inference/importance_net.h"

using namespace tolva_test;

namespace {

int UpdateWith(QUV_network& net, int code) {
    net.SetDefaultBNAlgorithm(code);
    net.InvalidateAllValues();
    return net.UpdateBeliefs();
}

// X0 -> ... -> X(n-1) with k states: X0 uniform, every other node keeps its parent's state with
// probability stay and takes each other state with (1 - stay) / (k - 1); X(n-1) observed in state 0.
void MakeStickyChain(QUV_network& net, int n, int k, double stay) {
    std::vector<double> rows;
    for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b) rows.push_back(a == b ? stay : (1.0 - stay) / (k - 1));
    }
    for (int i = 0; i < n; ++i) {
        const std::string id = "X" + std::to_string(i);
        if (i == 0) {
            AddCpt(net, id.c_str(), k, {}, std::vector<double>(k, 1.0 / k));
        } else {
            AddCpt(net, id.c_str(), k, {i - 1}, rows);
        }
    }
    ASSERT_EQ(ValOf(net, n - 1).SetEvidence(0), 0);
}

// Largest error of any belief of the chain. The exact posterior follows from the chain's second
// eigenvalue λ = (k stay - 1) / (k - 1): P(X(i) = 0 | X(n-1) = 0) = 1/k + (k-1)/k λ^(n-1-i), the other
// states sharing the rest equally.
double LargestChainError(QUV_network& net, int n, int k, double stay) {
    const double lambda = (k * stay - 1.0) / (k - 1);
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double p0 = 1.0 / k + (k - 1.0) / k * std::pow(lambda, n - 1 - i);
        const std::vector<double> b = BeliefsOf(net, i);
        for (int s = 0; s < k; ++s) largest = std::max(largest, std::abs(b[s] - (s == 0 ? p0 : (1.0 - p0) / (k - 1))));
    }
    return largest;
}

// The full heuristic lift of AIS on every unobserved ancestor of the evidence, the accumulators holding
// the tables (the rows before the lift).
void LiftEveryAncestor(QUV_importanceNet& inet) {
    for (int i = 0; i < inet.GetSize(); ++i) {
        QUV_importanceNode& x = inet.GetNode(i);
        if (x.evidence >= 0) continue;
        inet.InitImportanceTable(i, false);
        std::copy(x.table, x.table + x.tableSize, x.accumulator.begin());
    }
}

}  // namespace

// Before, the lifts of small probabilities (AIS to 0.1, EPIS's cut-off) made the largest error 0.98 to
// 1.0 on these chains, where likelihood sampling stays within 0.01.
TEST(ImportanceWeights, StickyChainsObservedAtTheirEnd) {
    struct Case {
        int length, states;
        double stay;
        int code;
    };
    const std::vector<Case> cases = {
        {1000, 2, 0.9995, 7},
        {1000, 2, 0.9995, 8},
        {2000, 3, 0.9997, 7},
        {2000, 3, 0.9997, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("length " + std::to_string(k.length) + ", code " + std::to_string(k.code));
        QUV_network net;
        MakeStickyChain(net, k.length, k.states, k.stay);
        net.SetSampleCount(20000);
        net.SetRandomSeed(5);
        ASSERT_EQ(UpdateWith(net, k.code), 0);
        EXPECT_LT(LargestChainError(net, k.length, k.states, k.stay), 0.05);
    }
}

// A hidden chain H0 -> ... -> H99 (keeps its state with 0.99) with an observed child of every node
// (right with 0.8). AIS flattens the rows of every parent of evidence, here every hidden node, and all
// of a run's weight fell on one sample (error 0.99). Its learning now notices and starts again from
// the network's tables.
TEST(ImportanceWeights, HiddenChainObservedAtEveryNode) {
    const int n = 100;
    QUV_network net;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int hidden = 0;
    for (int i = 0; i < n; ++i) {
        const std::string h = "H" + std::to_string(i), o = "O" + std::to_string(i);
        if (i == 0) {
            AddCpt(net, h.c_str(), 2, {}, {0.5, 0.5});
        } else {
            AddCpt(net, h.c_str(), 2, {2 * (i - 1)}, {0.99, 0.01, 0.01, 0.99});
            if (u(rng) < 0.01) hidden = 1 - hidden;
        }
        const int obs = AddCpt(net, o.c_str(), 2, {2 * i}, {0.8, 0.2, 0.2, 0.8});
        ASSERT_EQ(ValOf(net, obs).SetEvidence(u(rng) < 0.8 ? hidden : 1 - hidden), 0);
    }
    ASSERT_EQ(UpdateWith(net, 0), 0);
    std::vector<double> exact;
    for (int i = 0; i < n; ++i) exact.push_back(BeliefsOf(net, 2 * i)[0]);
    net.SetRandomSeed(3);
    for (const auto& [samples, tolerance] : std::vector<std::pair<int, double>>{{10000, 0.06}, {100000, 0.02}}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        net.SetSampleCount(samples);
        ASSERT_EQ(UpdateWith(net, 7), 0);
        double largest = 0.0;
        for (int i = 0; i < n; ++i) largest = std::max(largest, std::abs(BeliefsOf(net, 2 * i)[0] - exact[i]));
        EXPECT_LT(largest, tolerance);
    }
}

// The lift stays whole where it is cheap, and on a long chain is cut back to the α at which it costs
// exactly the budget, ln 2 of the effective sample size: with uniform marginals every row is reached
// with 1/2, so the cost is (lifted nodes) · ln ρ, ρ = Σ p² / q over a row.
TEST(ImportanceWeights, LiftKeptWithinItsCost) {
    const double p[2] = {0.9995, 0.0005};
    for (int n : {4, 1000}) {
        SCOPED_TRACE("length " + std::to_string(n));
        QUV_network net;
        MakeStickyChain(net, n, 2, 0.9995);
        auto list = QUV_samplingModelList::Create(net, 3);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->GetSize(), 1);
        QUV_importanceNet inet(*list->Get(0), net, net.GetRandomGenerator());
        inet.Prepare();
        LiftEveryAncestor(inet);
        inet.BlendWithinBudget();
        int lifted = 0;
        for (int i = 0; i < inet.GetSize(); ++i) lifted += inet.GetNode(i).ancestor && inet.GetNode(i).parents.size() == 1;
        ASSERT_EQ(lifted, n - 2);
        // X1 is the first lifted node; every lifted row carries the same α.
        const std::vector<double>& q = inet.GetNode(1).importance;
        for (int i = 2; i < n - 1; ++i) {
            for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(inet.GetNode(i).importance[c], q[c]) << i;
        }
        EXPECT_DOUBLE_EQ(q[1], q[2]);
        if (n == 4) {
            EXPECT_DOUBLE_EQ(q[1], 0.1);  // the heuristic row (0.9, 0.1) as it is
            EXPECT_DOUBLE_EQ(q[0], 0.9);
        } else {
            const double rho = p[0] * p[0] / q[0] + p[1] * p[1] / q[1];
            EXPECT_NEAR(lifted * std::log(rho), std::log(2.0), 1e-6);
            EXPECT_GT(q[1], p[1]);
            EXPECT_LT(q[1], 0.01);
        }
    }
}

// The full lift on the 1,000-node chain, sampled as it is, leaves one effective sample: the run fails
// with -5 and says so, instead of writing beliefs. With 500 samples the same proposal is not refused:
// a small sample count never tells a collapse from chance.
TEST(ImportanceWeights, CollapsedWeightsFailTheRun) {
    QUV_network net;
    MakeStickyChain(net, 1000, 2, 0.9995);
    net.SetRandomSeed(9);
    for (int samples : {10000, 500}) {
        SCOPED_TRACE("samples " + std::to_string(samples));
        auto list = QUV_samplingModelList::Create(net, 3);
        ASSERT_TRUE(list);
        QUV_importanceNet inet(*list->Get(0), net, net.GetRandomGenerator());
        inet.Prepare();
        LiftEveryAncestor(inet);
        for (int i = 0; i < inet.GetSize(); ++i) {
            QUV_importanceNode& x = inet.GetNode(i);
            if (x.evidence >= 0) x.beliefs[x.evidence] = 1.0;
        }
        net.SetSampleCount(samples);
        net.InvalidateAllValues();
        net.GetLogger().Clear();
        const int status = inet.Sample();
        if (samples == 500) {
            EXPECT_EQ(status, 0);
            continue;
        }
        EXPECT_EQ(status, -5);
        ASSERT_EQ(net.GetLogger().GetNumberOfEntries(), 1);
        EXPECT_EQ(net.GetLogger().GetCode(0), -5);
        const std::string message = net.GetLogger().GetMessage(0);
        EXPECT_EQ(message.rfind("The sample weights collapsed onto a few samples: effective sample size ", 0), 0u)
            << message;
        EXPECT_NE(message.find(" of 10000 samples."), std::string::npos) << message;
        EXPECT_FALSE(ValOf(net, 0).IsValid());
    }
}

// EPIS's cut-off lifts importance probabilities below epsilon and takes the excess from the entries
// above it. An epsilon the entries above cannot pay for (a two-state row under 0.9, every row under
// 5) left rows that were no distributions, and the answers drifted to one outcome (P(A = 0 | B = 0)
// 0.945 for 0.659 at epsilon 0.9, 1.0 at 5). Any epsilon the parameters accept must leave the answer
// unbiased.
TEST(ImportanceWeights, EpisIsUnbiasedWhateverItsEpsilon) {
    std::mt19937 rng(23);
    QUV_network base;
    MakeRandomPolytree(base, rng, 8, 2);
    ASSERT_EQ(ValOf(base, 7).SetEvidence(0), 0);
    ASSERT_EQ(ValOf(base, 4).SetEvidence(1), 0);
    ASSERT_EQ(UpdateWith(base, 0), 0);
    for (const double epsilon : {0.006, 0.2, 0.45, 0.9, 5.0}) {
        SCOPED_TRACE("epsilon " + std::to_string(epsilon));
        QUV_network net(base);
        QUV_episParams params = net.GetEpisParams();
        params.eps1 = params.eps2 = params.eps3 = params.eps4 = epsilon;
        ASSERT_EQ(net.SetEPISParams(params), 0);
        net.SetSampleCount(50000);
        net.SetRandomSeed(11);
        ASSERT_EQ(UpdateWith(net, 8), 0);
        for (int h = 0; h < 8; ++h) {
            const std::vector<double> exact = BeliefsOf(base, h), sampled = BeliefsOf(net, h);
            for (size_t s = 0; s < exact.size(); ++s) EXPECT_NEAR(sampled[s], exact[s], 0.02) << "node " << h;
        }
    }
}

// Exact belief updating of networks whose nodes are noisy-MAX, noisy-adder, CAST and DeMorgan nodes,
// with and without noisy-MAX decomposition, against brute-force enumeration over the full tables the
// definitions compute.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bn_fixture.h"
#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"

using namespace tolva_test;

namespace {

// Random networks are built from a fixed seed, observed at random nodes, enumerated once, and then
// updated twice, with noisy-MAX decomposition off and on, so both answers face the same truth. A
// second test works on small hand-computed networks and checks that changing a parameter drops the
// valid flag until the next update. MakeNetwork wires each node and sets its options before it
// calls FillFreeColumns, which randomises just the columns the definition reports as free. The
// generator is passed by reference through the helpers, so adding or removing a draw changes the
// networks that follow.
void FillFreeColumns(QUV_ciDef& def, std::mt19937& rng) {
    std::vector<int> free;
    def.GetFreeColumns(free);
    const int m = def.GetNumberOfOutcomes();
    std::uniform_real_distribution<double> unit(0.05, 1.0);
    QUV_doubleMatrix* p = def.GetParametersForEdit();
    for (int c : free) {
        double sum = 0.0;
        // Column c occupies m consecutive entries from c * m. Draws start at 0.05, so the sum is
        // positive and no free entry ends up zero after the division below.
        for (int k = 0; k < m; ++k) sum += p->GetData()[c * m + k] = unit(rng);
        for (int k = 0; k < m; ++k) p->GetData()[c * m + k] /= sum;
    }
}

// Roots of probability tables, then causal-independence nodes over earlier nodes, and a separate
// group of logic nodes.
void MakeNetwork(QUV_network& net, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> pool;
    for (int i = 0; i < 3; ++i) {
        const int k = 2 + static_cast<int>(rng() % 2);
        std::vector<double> row(static_cast<size_t>(k));
        double sum = 0.0;
        for (double& x : row) sum += x = 0.1 + unit(rng);
        for (double& x : row) x /= sum;
        pool.push_back(AddCpt(net, ("r" + std::to_string(i)).c_str(), k, {}, row));
    }
    for (int i = 0; i < 4; ++i) {
        // Even i gives noisy-MAX nodes, odd i noisy adders. Each joins the pool once finished, so
        // later nodes can have earlier ones as parents and the graph stays acyclic.
        const bool max = i % 2 == 0;
        const int h = net.AddNode(max ? QUV_TYPE_NOISY_MAX : QUV_TYPE_NOISY_ADDER, ("c" + std::to_string(i)).c_str());
        ASSERT_EQ(DefOf(net, h).SetNumberOfOutcomes(2 + static_cast<int>(rng() % 2)), 0);
        std::vector<int> candidates = pool;
        std::shuffle(candidates.begin(), candidates.end(), rng);
        // c0 takes all 3 roots and c2 takes 4 of the 5 nodes then in the pool; the adders c1 and
        // c3 take 2 each.
        const int parents = std::min<int>(static_cast<int>(candidates.size()), max ? 4 : 2);
        for (int j = 0; j < parents; ++j) ASSERT_EQ(net.AddArc(candidates[static_cast<size_t>(j)], h), 0);
        auto& def = dynamic_cast<QUV_ciDef&>(DefOf(net, h));
        if (max) {
            auto& nm = static_cast<QUV_noisyMAX&>(def);
            for (int j = 0; j < parents; ++j) {
                // Shuffling a copy of the current order keeps it a permutation of the parent's
                // outcomes.
                QUV_intArray order = nm.GetParentOutcomeStrengths()[static_cast<size_t>(j)];
                std::shuffle(order.begin(), order.end(), rng);
                ASSERT_EQ(nm.SetParentOutcomeStrengths(j, order), 0);
            }
        } else {
            auto& na = static_cast<QUV_noisyAdder&>(def);
            // c1 gets function 0 and c3 function 1, so both are exercised in every network.
            ASSERT_EQ(na.SetFunction(i % 4 == 1 ? 0 : 1), 0);
            ASSERT_EQ(na.SetParentWeight(0, 0.5 + 3 * unit(rng)), 0);
        }
        FillFreeColumns(def, rng);
        pool.push_back(h);
    }
    const int a = net.AddNode(QUV_TYPE_CAST, "a"), b = net.AddNode(QUV_TYPE_CAST, "b");
    ASSERT_EQ(net.AddArc(a, b), 0);
    ASSERT_EQ(static_cast<QUV_cast&>(DefOf(net, a)).SetBaseline(0.2 + 0.6 * unit(rng)), 0);
    // One entry per array, because b has the single parent a.
    QUV_doubleArray pos, neg;
    pos.Add(0.7 * unit(rng));
    neg.Add(-0.8 * unit(rng));
    ASSERT_EQ(static_cast<QUV_cast&>(DefOf(net, b)).SetPositiveWeights(pos), 0);
    ASSERT_EQ(static_cast<QUV_cast&>(DefOf(net, b)).SetNegativeWeights(neg), 0);
    const int d = net.AddNode(QUV_TYPE_DEMORGAN, "d"), e = net.AddNode(QUV_TYPE_DEMORGAN, "e"),
              f = net.AddNode(QUV_TYPE_DEMORGAN, "f");
    ASSERT_EQ(net.AddArc(d, f), 0);
    ASSERT_EQ(net.AddArc(e, f), 0);
    auto& dm = static_cast<QUV_demorgan&>(DefOf(net, f));
    // Parent indices follow the order of the AddArc calls: 0 is d, 1 is e.
    ASSERT_EQ(dm.SetParentType(0, QUV_DEMORGAN_BARRIER), 0);
    ASSERT_EQ(dm.SetParentType(1, QUV_DEMORGAN_REQUIREMENT), 0);
    ASSERT_EQ(dm.SetParentWeight(0, unit(rng)), 0);
    ASSERT_EQ(dm.SetParentWeight(1, unit(rng)), 0);
    ASSERT_EQ(dm.SetPriorBelief(unit(rng)), 0);
}

}  // namespace

TEST(LazyKindsUpdate, BeliefsAgreeWithEnumeration) {
    std::mt19937 rng(31);
    for (int round = 0; round < 12; ++round) {
        QUV_network net;
        MakeNetwork(net, rng);
        const int n = net.GetLastNode() + 1;
        for (int h = 0; h < n; ++h) {
            if (rng() % 4 == 0) {
                ASSERT_EQ(ValOf(net, h).SetEvidence(0), 0) << round << " node " << h;
            }
        }
        const BruteForce truth = Enumerate(net);
        // Posteriors are undefined when the evidence has probability zero. The negated comparison
        // would skip a NaN as well.
        if (!(truth.probEvidence > 0.0)) continue;
        for (int decompose = 0; decompose < 2; ++decompose) {
            SCOPED_TRACE("round " + std::to_string(round) + (decompose ? ", decomposed" : ""));
            net.SetNoisyMaxDecomposition(decompose == 1);
            // The limit lies below the 3 and 4 parents of the noisy-MAX nodes.
            net.SetNoisyMaxDecompositionLimit(2);
            // Beliefs from the first pass must not count as valid in the second, or the decomposed
            // form could go untested.
            net.InvalidateAllValues();
            ASSERT_EQ(net.UpdateBeliefs(), 0);
            for (int h = 0; h < n; ++h) {
                ASSERT_TRUE(ValOf(net, h).IsValid()) << "node " << h;
                const std::vector<double> beliefs = BeliefsOf(net, h);
                ASSERT_EQ(beliefs.size(), truth.posterior[static_cast<size_t>(h)].size());
                for (size_t k = 0; k < beliefs.size(); ++k) {
                    EXPECT_NEAR(beliefs[k], truth.posterior[static_cast<size_t>(h)][k], 1e-10) << "node " << h;
                }
            }
        }
    }
}

// A parameter change after an update leaves no stale belief marked valid.
TEST(LazyKindsUpdate, ParameterChangeInvalidatesBeliefs) {
    QUV_network net;
    const int p = AddCpt(net, "p", 2, {}, {0.3, 0.7});
    const int y = net.AddNode(QUV_TYPE_NOISY_MAX, "y");
    ASSERT_EQ(net.AddArc(p, y), 0);
    // Rows in order: p's stronger outcome 0, its distinguished outcome 1, the leak. With p at 0, y
    // misses outcome 0 only if cause and leak both do: 1 - 0.2 * 0.9 = 0.82. With p at 1 only the
    // leak acts, giving 0.1.
    ASSERT_EQ(DefOf(net, y).SetDefinitionVector({0.8, 0.2, 0, 1, 0.1, 0.9}), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_NEAR(BeliefsOf(net, y)[0], 0.3 * 0.82 + 0.7 * 0.1, 1e-12);
    // Reversing the strengths leaves the parameters alone but swaps the outcomes they apply to, so
    // the belief moves from 0.316 to 0.604.
    ASSERT_EQ(static_cast<QUV_noisyMAX&>(DefOf(net, y)).SetParentOutcomeStrengths(0, [] {
        QUV_intArray o;
        o.Add(1);
        o.Add(0);
        return o;
    }()), 0);
    EXPECT_FALSE(ValOf(net, y).IsValid());
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    EXPECT_NEAR(BeliefsOf(net, y)[0], 0.7 * 0.82 + 0.3 * 0.1, 1e-12);

    const int a = net.AddNode(QUV_TYPE_DEMORGAN, "a");
    // This update makes the new node's value valid first, so the later check shows the effect of
    // SetPriorBelief itself.
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    ASSERT_EQ(static_cast<QUV_demorgan&>(DefOf(net, a)).SetPriorBelief(0.25), 0);
    EXPECT_FALSE(ValOf(net, a).IsValid());
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    // Exact comparison works because 0.25 has an exact binary representation and the parentless
    // node's belief is its prior.
    EXPECT_EQ(BeliefsOf(net, a)[0], 0.25);
}

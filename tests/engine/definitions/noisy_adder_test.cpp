/*
 * Pins down how a noisy adder derives its full probability table from parameters, weights and
 * distinguished states. The parameters hold one distribution per parent state, parent after
 * parent, with the leak's last; the weights follow the same order, one per parent and then the
 * leak's. Changes to parents or outcomes must keep these in step, since the table is computed from
 * them. Oracle recomputes that table by a separate route, and Family builds the network that most
 * tests start from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "definitions/noisy_adder.h"
#include "lazy_kinds_support.h"

using namespace tolva_test;

namespace {

// The table as a mixture: the sources in play (the leak, and every parent out of its distinguished
// state) are mixed with probabilities proportional to their weights; under single fault only a
// lone active parent replaces the leak.
std::vector<double> Oracle(const QUV_noisyAdder& def, const std::vector<int>& parentStates) {
    const QUV_doubleMatrix& p = *def.GetParameters();
    const int m = p.GetDimensionSize(1);
    // The leak's distribution comes after those of the parent states: parents with 2 and 3 states
    // give 6 rows, and the leak is row 5.
    const int leak = p.GetDimensionSize(0) - 1;
    const int n = static_cast<int>(parentStates.size());
    std::vector<double> table;
    ForEachConfiguration(parentStates, [&](const std::vector<int>& x) {
        std::vector<std::pair<double, int>> sources{{def.GetWeights()[n], leak}};
        int start = 0;
        for (int i = 0; i < n; ++i) {
            if (x[static_cast<size_t>(i)] != def.GetParentDistinguishedStates()[i]) {
                sources.push_back({def.GetWeights()[i], start + x[static_cast<size_t>(i)]});
            }
            // Moves on for each parent, active or not. Otherwise the rows of later parents would
            // be read from the wrong block.
            start += parentStates[static_cast<size_t>(i)];
        }
        if (def.GetFunction() == QUV_noisyAdder::kSingleFault) {
            // Two sources mean the leak plus exactly one active parent, which sits at index 1
            // because the leak was put in first. With none or several active, the leak alone
            // remains.
            sources = sources.size() == 2 ? std::vector<std::pair<double, int>>{{1.0, sources[1].second}}
                                          : std::vector<std::pair<double, int>>{{1.0, leak}};
        }
        // Only the weights in play are summed, so the same weight counts for more when fewer
        // parents are active. The leak keeps the total above zero.
        double total = 0.0;
        for (auto& s : sources) total += s.first;
        for (int k = 0; k < m; ++k) {
            double v = 0.0;
            for (auto& s : sources) v += s.first / total * p.GetData()[s.second * m + k];
            table.push_back(v);
        }
    });
    return table;
}

// The parents and states lists describe the family as built; later edits to the network do not
// update them.
struct Family {
    QUV_network net;
    std::vector<int> parents;
    std::vector<int> states;
    int node;
    Family(std::vector<int> parentStates, int m) : states(parentStates) {
        node = AddNode(net, QUV_TYPE_NOISY_ADDER, "y", m);
        for (int s : parentStates) {
            parents.push_back(AddNode(net, QUV_TYPE_CPT, nullptr, s));
            // Arcs are added in list order, so parents[i] is the node's parent at position i.
            EXPECT_EQ(net.AddArc(parents.back(), node), 0);
        }
    }
    QUV_noisyAdder& def() { return DefAs<QUV_noisyAdder>(net, node); }
};

TEST(NoisyAdder, NewNodeDefaults) {
    QUV_network net;
    int y = net.AddNode(QUV_TYPE_NOISY_ADDER, "y");
    auto& def = DefAs<QUV_noisyAdder>(net, y);
    EXPECT_EQ(def.GetType(), 274);
    EXPECT_STREQ(def.GetTypeName(), "NOISY_ADDER");
    EXPECT_EQ(def.GetDistinguishedState(), 1);
    EXPECT_EQ(def.GetFunction(), 0);
    // Without parents, the one weight belongs to the leak.
    ASSERT_EQ(def.GetWeights().GetSize(), 1);
    EXPECT_EQ(def.GetWeights()[0], 1.0);
    EXPECT_EQ(ParametersOf(net, y), (std::vector<double>{0.5, 0.5}));
    ASSERT_EQ(def.SetParametersArray(DoubleArray({0.3, 0.7})), 0);
    EXPECT_EQ(TableOf(net, y), (std::vector<double>{0.3, 0.7}));
    // With no parent to act, the weighted average and single fault both come down to the leak's
    // distribution.
    ASSERT_EQ(def.SetFunction(1), 0);
    EXPECT_EQ(TableOf(net, y), (std::vector<double>{0.3, 0.7}));
}

TEST(NoisyAdder, WorkedExampleOfTheWeightedAverage) {
    Family f({2}, 2);
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.2, 0.8, 0, 1, 0.6, 0.4})), 0);
    ASSERT_EQ(f.def().SetParentWeight(0, 3), 0);
    // In parent state 0 the weights are 3 and 1: (3 * 0.2 + 1 * 0.6) / 4 = 0.3. State 1 is the
    // distinguished one, so the leak's 0.6, 0.4 stands alone.
    ExpectNear(TableOf(f.net, f.node), {0.3, 0.7, 0.6, 0.4}, 1e-15);
}

TEST(NoisyAdder, SingleFaultUsesTheLeakUnlessExactlyOneParentActs) {
    Family f({2, 2}, 2);
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.9, 0.1, 0, 1, 0.7, 0.3, 0, 1, 0.2, 0.8})), 0);
    ASSERT_EQ(f.def().SetFunction(QUV_noisyAdder::kSingleFault), 0);
    // State 1 is distinguished for both parents. (0, 0) has two active parents and (1, 1) none, so
    // both give the leak's 0.2, 0.8; (0, 1) takes the first parent's 0.9, 0.1 and (1, 0) the
    // second's 0.7, 0.3.
    EXPECT_EQ(TableOf(f.net, f.node), (std::vector<double>{0.2, 0.8, 0.9, 0.1, 0.7, 0.3, 0.2, 0.8}));
}

TEST(NoisyAdder, SettersRefuseWhatWouldLeaveTheTableUndefined) {
    Family f({2}, 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int index;
        double weight;
        int code;
    };
    // Index 0 is the parent, 1 the leak and 2 past the end. A weight has to be finite and above
    // zero, or the division by the sum would be undefined.
    const Case cases[] = {{1, 5.0, 0}, {0, 2.5, 0}, {2, 1.0, -2}, {-1, 1.0, -2}, {0, 0.0, -2},
                          {0, -1.0, -2}, {0, nan, -2}, {1, inf, -2}};
    for (const Case& c : cases) EXPECT_EQ(f.def().SetParentWeight(c.index, c.weight), c.code) << c.index << " " << c.weight;
    EXPECT_EQ(f.def().GetWeights()[0], 2.5);
    EXPECT_EQ(f.def().GetWeights()[1], 5.0);

    EXPECT_EQ(f.def().SetFunction(2), -2);
    EXPECT_EQ(f.def().SetFunction(-1), -2);
    EXPECT_EQ(f.def().GetFunction(), 0);

    EXPECT_EQ(f.def().SetDistinguishedState(2), -2);
    EXPECT_EQ(f.def().SetParentDistinguishedState(0, 2), -2);
    // Position 1 has a weight, the leak's, but no distinguished state, so it is refused here.
    EXPECT_EQ(f.def().SetParentDistinguishedState(1, 0), -2);
    EXPECT_EQ(f.def().GetDistinguishedState(), 1);
    EXPECT_EQ(f.def().GetParentDistinguishedStates()[0], 1);
}

TEST(NoisyAdder, SettingTheCurrentDistinguishedStateChangesNothing) {
    Family f({2}, 3);
    // Builds the table, so that the checks below can tell a kept table from a discarded one.
    f.def().GetTable();
    EXPECT_EQ(f.def().SetDistinguishedState(2), 0);
    EXPECT_TRUE(f.def().IsTableValid());
    ASSERT_EQ(f.def().SetDistinguishedState(0), 0);
    EXPECT_FALSE(f.def().IsTableValid());
    // The parent's distinguished column follows the node's distinguished state.
    EXPECT_EQ(ParametersOf(f.net, f.node)[3], 1.0);
    // Entries 3 to 5 are the row of the parent's distinguished state 1, which now reads 1, 0, 0.
    EXPECT_EQ(ParametersOf(f.net, f.node)[5], 0.0);
}

TEST(NoisyAdder, NewParentKeepsTheLeakWeight) {
    Family f({2}, 2);
    ASSERT_EQ(f.def().SetParentWeight(1, 5), 0);
    int q = AddNode(f.net, QUV_TYPE_CPT, "q", 3);
    ASSERT_EQ(f.net.AddArc(q, f.node), 0);
    ASSERT_EQ(f.def().GetWeights().GetSize(), 3);
    EXPECT_EQ(f.def().GetWeights()[1], 1.0);
    // The new parent's weight of 1 goes in before the leak's 5, which moves from index 1 to 2.
    EXPECT_EQ(f.def().GetWeights()[2], 5.0);
    EXPECT_EQ(f.def().GetParentDistinguishedStates()[1], 2);
    ASSERT_EQ(f.net.DeleteArc(f.parents[0], f.node), 0);
    ASSERT_EQ(f.def().GetWeights().GetSize(), 2);
    EXPECT_EQ(f.def().GetWeights()[0], 1.0);
    EXPECT_EQ(f.def().GetWeights()[1], 5.0);
    EXPECT_EQ(f.def().GetParentDistinguishedStates().GetSize(), 1);
    // Three rows for the states of q and one for the leak.
    EXPECT_EQ(Sizes(*f.def().GetParameters()), (std::vector<int>{4, 2}));
}

TEST(NoisyAdder, DeletingADistinguishedParentOutcomeMakesOutcomeZeroDistinguished) {
    Family f({3}, 2);
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.9, 0.1, 0.7, 0.3, 0, 1, 0.2, 0.8})), 0);
    // Removes the row 0, 1 of the distinguished state. State 0 takes over the role, so its own
    // 0.9, 0.1 is overwritten with 0, 1, while 0.7, 0.3 and the leak's row stay.
    ASSERT_EQ(Def(f.net, f.parents[0]).DeleteOutcome(2), 0);
    EXPECT_EQ(f.def().GetParentDistinguishedStates()[0], 0);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0, 1, 0.7, 0.3, 0.2, 0.8}));
    // A new parent outcome starts without effect.
    ASSERT_EQ(Def(f.net, f.parents[0]).InsertOutcome(0, nullptr), 0);
    // The insertion in front pushes the distinguished state from 0 to 1.
    EXPECT_EQ(f.def().GetParentDistinguishedStates()[0], 1);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0, 1, 0, 1, 0.7, 0.3, 0.2, 0.8}));
}

TEST(NoisyAdder, OwnOutcomesReorderedKeepDistinguishedColumnsOnTheDistinguishedState) {
    Family f({2}, 3);
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.5, 0.3, 0.2, 0, 0, 1, 0.1, 0.1, 0.8})), 0);
    // order[i] names the old outcome that moves to place i. Old outcome 2 comes first, so the
    // distinguished state goes from 2 to 0, and 0.5, 0.3, 0.2 becomes 0.2, 0.5, 0.3.
    ASSERT_EQ(f.def().ReorderOutcomes(IntArray({2, 0, 1})), 0);
    EXPECT_EQ(f.def().GetDistinguishedState(), 0);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.2, 0.5, 0.3, 1, 0, 0, 0.8, 0.1, 0.1}));
    // Deletes the distinguished outcome itself. Here the last remaining outcome takes over, not
    // outcome 0 as with a parent's, and the distinguished row is rewritten to 0, 1. The other rows
    // lose their first entry without being normalised again.
    ASSERT_EQ(f.def().DeleteOutcome(0), 0);
    EXPECT_EQ(f.def().GetDistinguishedState(), 1);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.5, 0.3, 0, 1, 0.1, 0.1}));
}

TEST(NoisyAdder, ReorderingAParentsOutcomesMovesItsColumnsAndDistinguishedState) {
    // The second parent's block starts past the first one's, so a wrong block start shows.
    Family f({2, 3}, 2);
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.9, 0.1, 0, 1, 0.7, 0.3, 0.6, 0.4, 0, 1, 0.2, 0.8})), 0);
    ASSERT_EQ(f.def().SetParentWeight(1, 3.0), 0);
    const std::vector<double> before = TableOf(f.net, f.node);
    const QUV_intArray order = IntArray({2, 0, 1});
    ASSERT_EQ(Def(f.net, f.parents[1]).ReorderOutcomes(order), 0);
    EXPECT_EQ(f.def().GetParentDistinguishedStates()[0], 1);
    EXPECT_EQ(f.def().GetParentDistinguishedStates()[1], 0);
    // Rows 2 to 4 are the second parent's block and change places; the first parent's rows and the
    // leak's stay.
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.9, 0.1, 0, 1, 0, 1, 0.7, 0.3, 0.6, 0.4, 0.2, 0.8}));
    const std::vector<double> after = TableOf(f.net, f.node);
    ExpectNear(after, Oracle(f.def(), f.states), 1e-15);
    // Each configuration keeps its distribution under the parent state's new position.
    for (int x0 = 0; x0 < 2; ++x0) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(after[static_cast<size_t>((x0 * 3 + j) * 2 + k)],
                          before[static_cast<size_t>((x0 * 3 + order[j]) * 2 + k)]);
            }
        }
    }
}

TEST(NoisyAdder, FullTableMatchesTheMixtureOnRandomParameters) {
    std::mt19937 rng(99);
    // Zero parents is among the cases, where the table is the leak's distribution alone.
    std::uniform_int_distribution<int> parentCount(0, 3), states(2, 4);
    std::uniform_real_distribution<double> weight(0.1, 10.0);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<int> parentStates(static_cast<size_t>(parentCount(rng)));
        for (int& s : parentStates) s = states(rng);
        const int m = states(rng);
        Family f(parentStates, m);
        auto& def = f.def();
        ASSERT_EQ(def.SetFunction(trial % 2), 0);
        ASSERT_EQ(def.SetDistinguishedState(static_cast<int>(rng() % m)), 0);
        for (size_t i = 0; i < parentStates.size(); ++i) {
            ASSERT_EQ(def.SetParentDistinguishedState(static_cast<int>(i), static_cast<int>(rng() % parentStates[i])), 0);
        }
        for (int i = 0; i <= static_cast<int>(parentStates.size()); ++i) ASSERT_EQ(def.SetParentWeight(i, weight(rng)), 0);
        // The row of a distinguished state is fixed by the node's distinguished state, so random
        // distributions go only into the columns reported as free.
        std::vector<int> free;
        def.GetFreeColumns(free);
        QUV_doubleMatrix* p = def.GetParametersForEdit();
        for (int c : free) {
            auto d = RandomDistribution(rng, m);
            // Column c takes up m consecutive entries starting at c * m.
            std::copy(d.begin(), d.end(), p->GetData() + c * m);
        }
        ExpectNear(TableOf(f.net, f.node), Oracle(def, parentStates), 1e-14);
        if (parentStates.size() >= 2) {
            QUV_intArray order = IntArray({1, 0});
            for (int i = 2; i < static_cast<int>(parentStates.size()); ++i) order.Add(i);
            ASSERT_EQ(f.net.ReorderParents(f.node, order), 0);
            // Weights, distinguished states and parameter blocks are read from the definition,
            // which has to have moved them itself; only the list of state counts is swapped by
            // hand.
            std::swap(parentStates[0], parentStates[1]);
            ExpectNear(TableOf(f.net, f.node), Oracle(def, parentStates), 1e-14);
        }
    }
}

TEST(NoisyAdder, HugeWeightsStillAverage) {
    Family f({2, 2}, 2);
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.9, 0.1, 0, 1, 0.7, 0.3, 0, 1, 0.2, 0.8})), 0);
    // Two such weights already add up to 2e308, above the largest double of about 1.8e308, so a
    // plain sum would be infinite.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(f.def().SetParentWeight(i, 1e308), 0);
    // Equal weights give plain averages: (0.9 + 0.7 + 0.2) / 3 = 0.6 with both parents active,
    // (0.9 + 0.2) / 2 = 0.55 with only the first.
    ExpectNear(TableOf(f.net, f.node), {0.6, 0.4, 0.55, 0.45, 0.45, 0.55, 0.2, 0.8}, 1e-15);
}

}  // namespace

#include "learning/noisy_max_decomposition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/user_properties.h"
#include "definitions/noisy_max.h"
#include "learning/em.h"
#include "learning_fixture.h"

using namespace tolva_test;

namespace {

QUV_intArray Order(std::initializer_list<int> items) {
    QUV_intArray a;
    for (int x : items) a.Add(x);
    return a;
}

std::vector<int> V(const QUV_intArray& a) { return std::vector<int>(a.GetItems(), a.GetItems() + a.GetSize()); }

std::vector<std::vector<int>> V(const std::vector<QUV_intArray>& list) {
    std::vector<std::vector<int>> out;
    for (const QUV_intArray& a : list) out.push_back(V(a));
    return out;
}

QUV_noisyMAX& NoisyOf(QUV_network& net, int h) { return dynamic_cast<QUV_noisyMAX&>(DefOf(net, h)); }

// Parameter rows by block position (the distinguished rows are the indicators of the last outcome).
const std::vector<double> kRowsA = {0.5, 0.3, 0.2, 0.1, 0.6, 0.3, 0.0, 0.0, 1.0};
const std::vector<double> kRowsB = {0.3, 0.3, 0.4, 0.0, 0.0, 1.0};
const std::vector<double> kLeak = {0.05, 0.1, 0.85};

// A (3 outcomes) and B (2) parents of the noisy-MAX node Y (3 outcomes) with the given strength
// orders; `ladder` sets QUV_MAXDECOMP. The parameters sit under the orders as given, so another
// order is another distribution.
struct NoisyNet {
    QUV_network net;
    int a = -1, b = -1, y = -1;

    NoisyNet(const QUV_intArray& orderA, const QUV_intArray& orderB, bool ladder) {
        a = AddCpt(net, "A", 3, {}, {0.2, 0.5, 0.3});
        b = AddCpt(net, "B", 2, {}, {0.6, 0.4});
        y = net.AddNode(QUV_TYPE_NOISY_MAX, "Y");
        EXPECT_EQ(DefOf(net, y).SetNumberOfOutcomes(3), 0);
        EXPECT_EQ(net.AddArc(a, y), 0);
        EXPECT_EQ(net.AddArc(b, y), 0);
        EXPECT_EQ(NoisyOf(net, y).SetParentOutcomeStrengths(0, orderA), 0);
        EXPECT_EQ(NoisyOf(net, y).SetParentOutcomeStrengths(1, orderB), 0);
        std::vector<double> p = kRowsA;
        p.insert(p.end(), kRowsB.begin(), kRowsB.end());
        p.insert(p.end(), kLeak.begin(), kLeak.end());
        QUV_doubleMatrix parameters = *NoisyOf(net, y).GetParameters();
        EXPECT_EQ(parameters.SetValues(p), 0);
        EXPECT_EQ(NoisyOf(net, y).SetParameters(parameters), 0);
        if (ladder) net.GetNode(y)->GetHeader().GetUserProperties().AddProperty("QUV_MAXDECOMP", "LADDER");
    }
};

std::vector<std::string> Ids(QUV_network& net, const QUV_intArray& handles) {
    std::vector<std::string> out;
    for (int h : handles) out.push_back(net.GetNode(h)->GetId());
    return out;
}

std::vector<std::string> AllIds(QUV_network& net) {
    QUV_intArray all;
    net.GetAllNodes(all);
    return Ids(net, all);
}

std::string Prop(QUV_network& net, const char* node, const char* name) {
    const QUV_userProperties& props = net.GetNode(net.FindNode(node))->GetHeader().GetUserProperties();
    const int p = props.FindProperty(name);
    return p >= 0 ? props.GetValue(p) : "<none>";
}

std::vector<double> Values(const QUV_doubleMatrix& m) { return std::vector<double>(m.GetData(), m.GetData() + m.GetSize()); }

double MaxDiff(const std::vector<double>& x, const std::vector<double>& y) {
    EXPECT_EQ(x.size(), y.size());
    double d = 0.0;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) d = std::max(d, std::fabs(x[i] - y[i]));
    return d;
}

std::vector<QUV_intArray> AllOrders(int k) {
    QUV_intArray o;
    o.Assign(k);
    std::vector<int> v(o.GetItems(), o.GetItems() + k);
    std::vector<QUV_intArray> out;
    do {
        QUV_intArray a;
        for (int x : v) a.Add(x);
        out.push_back(a);
    } while (std::next_permutation(v.begin(), v.end()));
    return out;
}

}  // namespace

TEST(NoisyMaxLearningGroup, BothFormsBuildTheirGroups) {
    struct Case {
        bool ladder;
        std::vector<std::string> nodes;
        std::vector<std::string> parentsOfY;
    };
    const std::vector<Case> cases = {
        {false,
         {"A", "B", "Y", "INHIBITOR_Y_A", "INHIBITOR_Y_B", "LEAK_PARENT_Y", "LEAK_CHILD_Y"},
         {"INHIBITOR_Y_A", "INHIBITOR_Y_B", "LEAK_CHILD_Y"}},
        {true,
         {"A", "B", "Y", "LEAK_PARENT_Y", "LEAK_CHILD_Y", "INHIBITOR_Y_A", "LADDER_Y_A", "INHIBITOR_Y_B"},
         {"LADDER_Y_A", "INHIBITOR_Y_B"}},
    };
    for (const Case& c : cases) {
        NoisyNet n(Order({0, 1, 2}), Order({1, 0}), c.ladder);
        ASSERT_TRUE(QUV_decomposeNoisyMax(n.net, n.y)) << c.ladder;
        EXPECT_EQ(AllIds(n.net), c.nodes);
        EXPECT_EQ(Ids(n.net, n.net.GetNode(n.y)->GetParents()), c.parentsOfY);
        EXPECT_EQ(DefOf(n.net, n.y).GetType(), QUV_TYPE_CPT);
        EXPECT_EQ(Prop(n.net, "Y", "QUV_NOLEARN"), "ALL");
        // The kept column of an inhibitor is its parent's distinguished state.
        EXPECT_EQ(Prop(n.net, "INHIBITOR_Y_A", "QUV_NOLEARN"), "2");
        EXPECT_EQ(Prop(n.net, "INHIBITOR_Y_B", "QUV_NOLEARN"), "0");
        EXPECT_EQ(Prop(n.net, "LEAK_CHILD_Y", "QUV_NOLEARN"), "1");
        EXPECT_EQ(Prop(n.net, "LEAK_PARENT_Y", "QUV_NOLEARN"), "ALL");
        EXPECT_EQ(Prop(n.net, "LEAK_PARENT_Y", "QUV_FAKE_LEAK"), "TRUE");
        EXPECT_EQ(Prop(n.net, "Y", "QUV_DECOMPTYPE"), c.ladder ? "ORIGMAX" : "<none>");
        EXPECT_EQ(Prop(n.net, "Y", "QUV_ORIGINAL_NOISYMAX"), c.ladder ? "<none>" : "TRUE");
        EXPECT_EQ(Values(*DefOf(n.net, n.net.FindNode("LEAK_CHILD_Y")).GetTable()),
                  (std::vector<double>{0.05, 0.1, 0.85, 0.0, 0.0, 1.0}));
        // B's order [1, 0]: block row 0 belongs to outcome 1, the distinguished row to outcome 0.
        EXPECT_EQ(Values(*DefOf(n.net, n.net.FindNode("INHIBITOR_Y_B")).GetTable()),
                  (std::vector<double>{0.0, 0.0, 1.0, 0.3, 0.3, 0.4}));
    }
}

// The group stands for the same conditional distribution: P(Y | A, B) read by inference from the
// decomposed network equals the noisy-MAX table, for every strength order and both forms.
TEST(NoisyMaxLearningGroup, GroupKeepsTheConditionalDistribution) {
    for (bool ladder : {false, true}) {
        for (const QUV_intArray& orderA : AllOrders(3)) {
            NoisyNet n(orderA, Order({1, 0}), ladder);
            const std::vector<double> expanded = Values(*DefOf(n.net, n.y).GetTable());
            ASSERT_TRUE(QUV_decomposeNoisyMax(n.net, n.y));
            for (int x = 0; x < 3; ++x) {
                for (int z = 0; z < 2; ++z) {
                    ASSERT_EQ(ValOf(n.net, n.a).SetEvidence(x), 0);
                    ASSERT_EQ(ValOf(n.net, n.b).SetEvidence(z), 0);
                    ASSERT_EQ(n.net.UpdateBeliefs(), 0);
                    const QUV_doubleMatrix& belief = *ValOf(n.net, n.y).GetMatrix();
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_NEAR(belief.ValueAt(k), expanded[static_cast<size_t>((x * 2 + z) * 3 + k)], 1e-12)
                            << "ladder " << ladder << " a " << x << " b " << z;
                    }
                }
            }
        }
    }
}

// Recomposing without learning gives back the node: parents in order, parameters, and with the
// strength orders of before, those orders, for every permutation. Without them a parent whose
// distinguished state is not last has it exchanged into last place.
TEST(NoisyMaxLearningGroup, RecomposingRestoresTheNode) {
    for (bool ladder : {false, true}) {
        for (const QUV_intArray& orderA : AllOrders(3)) {
            NoisyNet n(orderA, Order({1, 0}), ladder);
            const std::vector<QUV_intArray> strengths = NoisyOf(n.net, n.y).GetParentOutcomeStrengths();
            const std::vector<double> parameters = Values(*NoisyOf(n.net, n.y).GetParameters());
            const std::vector<double> expanded = Values(*DefOf(n.net, n.y).GetTable());
            ASSERT_TRUE(QUV_decomposeNoisyMax(n.net, n.y));
            ASSERT_TRUE(QUV_recomposeNoisyMax(n.net, n.y, &strengths));
            EXPECT_EQ(AllIds(n.net), (std::vector<std::string>{"A", "B", "Y"}));
            EXPECT_EQ(Ids(n.net, n.net.GetNode(n.y)->GetParents()), (std::vector<std::string>{"A", "B"}));
            EXPECT_EQ(V(NoisyOf(n.net, n.y).GetParentOutcomeStrengths()), V(strengths));
            EXPECT_LT(MaxDiff(Values(*NoisyOf(n.net, n.y).GetParameters()), parameters), 1e-15);
            EXPECT_EQ(Prop(n.net, "Y", "QUV_NOLEARN"), "<none>");
            EXPECT_EQ(Prop(n.net, "Y", "QUV_MAXDECOMP"), ladder ? "LADDER" : "<none>");

            ASSERT_TRUE(QUV_decomposeNoisyMax(n.net, n.y));
            ASSERT_TRUE(QUV_recomposeNoisyMax(n.net, n.y));
            const int last = orderA[2];
            QUV_intArray swapped;
            swapped.Assign(3);
            swapped[last] = 2;
            swapped[2] = last;
            EXPECT_EQ(V(NoisyOf(n.net, n.y).GetParentOutcomeStrengths()[0]), V(swapped));
            EXPECT_EQ(V(NoisyOf(n.net, n.y).GetParentOutcomeStrengths()[1]), (std::vector<int>{1, 0}));
            // Another layout of the same distribution.
            EXPECT_LT(MaxDiff(Values(*DefOf(n.net, n.y).GetTable()), expanded), 1e-12);
        }
    }
}

// A noisy-MAX node without parents is its leak alone: the leak child is Y's only parent, and EM
// learns the leak as the outcome frequencies.
TEST(NoisyMaxLearningGroup, NodeWithoutParentsIsItsLeak) {
    for (bool ladder : {false, true}) {
        QUV_network net;
        const int y = net.AddNode(QUV_TYPE_NOISY_MAX, "Y");
        ASSERT_EQ(DefOf(net, y).SetNumberOfOutcomes(3), 0);
        if (ladder) net.GetNode(y)->GetHeader().GetUserProperties().AddProperty("QUV_MAXDECOMP", "LADDER");
        QUV_network copy(net, 0);
        ASSERT_TRUE(QUV_decomposeNoisyMax(copy, y));
        EXPECT_EQ(Ids(copy, copy.GetNode(y)->GetParents()), (std::vector<std::string>{"LEAK_CHILD_Y"}));
        ASSERT_TRUE(QUV_recomposeNoisyMax(copy, y));
        EXPECT_EQ(AllIds(copy), (std::vector<std::string>{"Y"}));

        QUV_dataset data;
        data.AddIntVariable("Y");
        for (int r = 0; r < 10; ++r) {
            data.AddEmptyRecord();
            data.SetInt(0, r, r < 2 ? 0 : (r < 5 ? 1 : 2));
        }
        QUV_em em;
        em.SetSeed(1);
        ASSERT_EQ(em.Learn(data, net, IdentityMatches(1), nullptr, nullptr), 0);
        EXPECT_LT(MaxDiff(Values(*NoisyOf(net, y).GetParameters()), {0.2, 0.3, 0.5}), 1e-9) << ladder;
    }
}

TEST(NoisyMaxLearningGroup, OtherNodesAreLeftAlone) {
    NoisyNet n(Order({0, 1, 2}), Order({0, 1}), false);
    EXPECT_FALSE(QUV_decomposeNoisyMax(n.net, n.a));
    EXPECT_FALSE(QUV_decomposeNoisyMax(n.net, 17));
    // A node no form rewrote keeps its parents: they are not taken for helpers.
    const int c = AddCpt(n.net, "C", 2, {n.a, n.b}, {});
    EXPECT_FALSE(QUV_recomposeNoisyMax(n.net, c));
    n.net.GetNode(c)->GetHeader().GetUserProperties().AddProperty("QUV_MAXDECOMP", "LADDER");
    EXPECT_FALSE(QUV_recomposeNoisyMax(n.net, c));
    EXPECT_EQ(AllIds(n.net), (std::vector<std::string>{"A", "B", "Y", "C"}));
    EXPECT_EQ(n.net.GetNode(c)->GetParents().GetSize(), 2);
}

// Helper ids that other nodes already have give way to free ones; the group is whole, recomposes,
// and the nodes that held the names stay.
TEST(NoisyMaxLearningGroup, TakenIdsGetFreeNames) {
    for (bool ladder : {false, true}) {
        NoisyNet n(Order({2, 0, 1}), Order({0, 1}), ladder);
        for (const char* id : {"INHIBITOR_Y_A", "LEAK_PARENT_Y", "LEAK_CHILD_Y", "LEAK_CHILD_Y_1", "LADDER_Y_A"}) {
            AddCpt(n.net, id, 2, {}, {});
        }
        const std::vector<QUV_intArray> strengths = NoisyOf(n.net, n.y).GetParentOutcomeStrengths();
        const std::vector<double> parameters = Values(*NoisyOf(n.net, n.y).GetParameters());
        ASSERT_TRUE(QUV_decomposeNoisyMax(n.net, n.y));
        const std::vector<std::string> parents = Ids(n.net, n.net.GetNode(n.y)->GetParents());
        if (ladder) {
            EXPECT_EQ(parents, (std::vector<std::string>{"LADDER_Y_A_1", "INHIBITOR_Y_B"}));
            EXPECT_EQ(Ids(n.net, n.net.GetNode(n.net.FindNode("LADDER_Y_A_1"))->GetParents()),
                      (std::vector<std::string>{"LEAK_CHILD_Y_2", "INHIBITOR_Y_A_1"}));
        } else {
            EXPECT_EQ(parents, (std::vector<std::string>{"INHIBITOR_Y_A_1", "INHIBITOR_Y_B", "LEAK_CHILD_Y_2"}));
        }
        EXPECT_EQ(Ids(n.net, n.net.GetNode(n.net.FindNode("LEAK_CHILD_Y_2"))->GetParents()),
                  (std::vector<std::string>{"LEAK_PARENT_Y_1"}));
        ASSERT_TRUE(QUV_recomposeNoisyMax(n.net, n.y, &strengths));
        EXPECT_EQ(AllIds(n.net), (std::vector<std::string>{"A", "B", "Y", "INHIBITOR_Y_A", "LEAK_PARENT_Y",
                                                           "LEAK_CHILD_Y", "LEAK_CHILD_Y_1", "LADDER_Y_A"}));
        EXPECT_LT(MaxDiff(Values(*NoisyOf(n.net, n.y).GetParameters()), parameters), 1e-15);
    }
}

namespace {

// Records drawn from the network (handles in topological order), Y's column last.
void Sample(QUV_network& net, int records, unsigned seed, QUV_dataset& data) {
    std::mt19937 rng(seed);
    SampleData(net, rng, records, data);
}

}  // namespace

// EM learns the noisy-MAX node from data in both forms and writes the parameters under the caller's
// strength order: the expanded table it ends with is the generating one. (Every order's layout is
// checked exactly by the test without records.)
TEST(NoisyMaxEm, LearnsTheGeneratingTable) {
    for (bool ladder : {false, true}) {
        for (const QUV_intArray& orderA : {Order({2, 0, 1})}) {
            NoisyNet truth(orderA, Order({1, 0}), ladder);
            const std::vector<double> expanded = Values(*DefOf(truth.net, truth.y).GetTable());
            QUV_dataset data;
            Sample(truth.net, 20000, 11, data);

            NoisyNet learned(orderA, Order({1, 0}), ladder);
            QUV_em em;
            em.SetSeed(3);
            double score = 0.0;
            ASSERT_EQ(em.Learn(data, learned.net, IdentityMatches(3), &score, nullptr), 0);
            EXPECT_TRUE(std::isfinite(score));
            EXPECT_LT(MaxDiff(Values(*DefOf(learned.net, learned.y).GetTable()), expanded), 0.03)
                << "ladder " << ladder << " order " << orderA[0] << orderA[1] << orderA[2];
            EXPECT_EQ(V(NoisyOf(learned.net, learned.y).GetParentOutcomeStrengths()[0]), V(orderA));
            EXPECT_EQ(AllIds(learned.net), (std::vector<std::string>{"A", "B", "Y"}));
        }
    }
}

// Without records every column keeps its starting values: starting from the network's own
// parameters, EM gives them back exactly, whatever the strength orders.
TEST(NoisyMaxEm, WithoutRecordsTheParametersComeBackUnderTheCallersOrders) {
    for (bool ladder : {false, true}) {
        for (const QUV_intArray& orderA : AllOrders(3)) {
            for (const QUV_intArray& orderB : AllOrders(2)) {
                NoisyNet n(orderA, orderB, ladder);
                const std::vector<double> parameters = Values(*NoisyOf(n.net, n.y).GetParameters());
                QUV_dataset data;
                for (const char* id : {"A", "B", "Y"}) data.AddIntVariable(id);
                QUV_em em;
                em.SetRandomizeParameters(false);
                ASSERT_EQ(em.Learn(data, n.net, IdentityMatches(3), nullptr, nullptr), 0);
                EXPECT_LT(MaxDiff(Values(*NoisyOf(n.net, n.y).GetParameters()), parameters), 1e-15);
                EXPECT_EQ(V(NoisyOf(n.net, n.y).GetParentOutcomeStrengths()[0]), V(orderA));
                EXPECT_EQ(V(NoisyOf(n.net, n.y).GetParentOutcomeStrengths()[1]), V(orderB));
            }
        }
    }
}

// A fixed noisy-MAX node stays what it is during learning: its child learns exactly as it would with
// a fixed probability table holding the node's expanded table in its place.
TEST(NoisyMaxEm, FixedNodeActsAsItsTable) {
    NoisyNet n(Order({2, 0, 1}), Order({0, 1}), false);
    const int c = AddCpt(n.net, "C", 2, {n.y}, {0.9, 0.1, 0.5, 0.5, 0.2, 0.8});
    QUV_dataset data;
    Sample(n.net, 800, 5, data);
    for (int r = 0; r < data.GetNumberOfRecords(); r += 2) data.SetMissing(2, r);

    QUV_network plain;
    const int pa = AddCpt(plain, "A", 3, {}, {0.2, 0.5, 0.3});
    const int pb = AddCpt(plain, "B", 2, {}, {0.6, 0.4});
    const int py = AddCpt(plain, "Y", 3, {pa, pb}, Values(*DefOf(n.net, n.y).GetTable()));
    const int pc = AddCpt(plain, "C", 2, {py}, {0.9, 0.1, 0.5, 0.5, 0.2, 0.8});

    const std::vector<double> parameters = Values(*NoisyOf(n.net, n.y).GetParameters());
    QUV_em em;
    em.SetRandomizeParameters(false);
    ASSERT_EQ(em.Learn(data, n.net, IdentityMatches(4), {n.y}, nullptr, nullptr), 0);
    ASSERT_EQ(em.Learn(data, plain, IdentityMatches(4), {py}, nullptr, nullptr), 0);
    EXPECT_EQ(Values(*NoisyOf(n.net, n.y).GetParameters()), parameters);
    EXPECT_LT(MaxDiff(Values(*DefOf(n.net, c).GetTable()), Values(*DefOf(plain, pc).GetTable())), 1e-12);
    EXPECT_LT(MaxDiff(Values(*DefOf(n.net, n.a).GetTable()), Values(*DefOf(plain, pa).GetTable())), 1e-12);
}

// The temporal structure: temporal definitions and their parent layout, the queries, temporal types
// and the hooks through which the static network's changes reach the temporal definitions, temporal
// evidence and the slice count.

#include "equations/temporal_network.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"
#include "inference/bn_fixture.h"
#include "inference/random_generator.h"

using tolva_test::AddCpt;
using tolva_test::DefOf;
using tolva_test::ValOf;

namespace {

std::vector<int> Orders(QUV_network& net, int h) {
    QUV_intArray orders;
    EXPECT_EQ(net.GetTemporalOrders(h, orders), 0);
    return std::vector<int>(orders.begin(), orders.end());
}

std::vector<int> Parents(QUV_network& net, int h, int order) {
    QUV_intArray parents;
    EXPECT_EQ(net.GetTemporalParents(h, order, parents), 0);
    return std::vector<int>(parents.begin(), parents.end());
}

// The real nodes behind the parents of a temporal definition, with their slice offsets.
std::vector<std::pair<int, int>> Unrolled(QUV_network& net, int h, int order) {
    std::vector<std::pair<int, int>> out;
    EXPECT_EQ(net.GetUnrolledParents(h, order, out), 0);
    return out;
}

std::vector<double> Table(QUV_network& net, int h, int order) {
    const QUV_doubleMatrix* t = DefOf(net, h).GetTemporalDefinition(order);
    return t ? std::vector<double>(t->GetData(), t->GetData() + t->GetSize()) : std::vector<double>();
}

// Plate nodes A, B (child of A) and the contemporal C, parent of B.
struct Plate {
    QUV_network net;
    int a, b, c;
    Plate() {
        c = AddCpt(net, "C", 2, {}, {0.5, 0.5});
        a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
        b = AddCpt(net, "B", 2, {}, {});
        EXPECT_EQ(net.SetTemporalType(a, QUV_PLATE), 0);
        EXPECT_EQ(net.SetTemporalType(b, QUV_PLATE), 0);
        EXPECT_EQ(net.AddArc(c, b), 0);
        EXPECT_EQ(net.AddArc(a, b), 0);
        EXPECT_EQ(DefOf(net, b).SetDefinitionVector({0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6}), 0);
    }
};

}  // namespace

TEST(TemporalStructure, DefinitionsGrowByOrderAndKeepTheirLayout) {
    Plate p;
    QUV_network& net = p.net;
    // A self arc: the order-1 definition is the node's own parents, then the node itself.
    ASSERT_EQ(net.AddTemporalArc(p.b, p.b, 1), 0);
    EXPECT_EQ(Parents(net, p.b, 1), std::vector<int>{p.b});
    EXPECT_EQ(Unrolled(net, p.b, 1), (std::vector<std::pair<int, int>>{{p.c, 0}, {p.a, 0}, {p.b, 1}}));
    // It starts as the node's own table, repeated along the new parent.
    const std::vector<double> own = {0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6};
    std::vector<double> repeated;
    for (size_t i = 0; i < own.size(); i += 2) {
        for (int k = 0; k < 2; ++k) repeated.insert(repeated.end(), {own[i], own[i + 1]});
    }
    EXPECT_EQ(Table(net, p.b, 1), repeated);
    // Order 2 from A starts as the order-1 table and gains A as its last parent.
    std::vector<double> order1(16);
    for (size_t i = 0; i < 16; i += 2) order1[i] = 0.05 * static_cast<double>(i + 1), order1[i + 1] = 1 - order1[i];
    ASSERT_EQ(DefOf(net, p.b).SetTemporalDefinition(1, order1), 0);
    ASSERT_EQ(net.AddTemporalArc(p.a, p.b, 2), 0);
    EXPECT_EQ(Orders(net, p.b), (std::vector<int>{1, 2}));
    EXPECT_EQ(Unrolled(net, p.b, 2),
              (std::vector<std::pair<int, int>>{{p.c, 0}, {p.a, 0}, {p.b, 1}, {p.a, 2}}));
    const std::vector<double> order2 = Table(net, p.b, 2);
    ASSERT_EQ(order2.size(), 32u);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(order2[i], order1[(i / 4) * 2 + i % 2]);
    std::vector<std::pair<int, int>> children;
    ASSERT_EQ(net.GetTemporalChildren(p.a, children), 0);
    EXPECT_EQ(children, (std::vector<std::pair<int, int>>{{p.b, 2}}));
    // An order-1 parent added now goes before the order-2 parent in the order-2 definition.
    ASSERT_EQ(net.AddTemporalArc(p.a, p.b, 1), 0);
    EXPECT_EQ(Unrolled(net, p.b, 2),
              (std::vector<std::pair<int, int>>{{p.c, 0}, {p.a, 0}, {p.b, 1}, {p.a, 1}, {p.a, 2}}));
    EXPECT_EQ(net.GetTemporalParentIndex(p.a, p.b, 2), 4);
    EXPECT_EQ(net.GetTemporalParentIndex(p.a, p.b, 1), 3);
    EXPECT_EQ(net.GetMaxTemporalOrder(), 2);
    EXPECT_EQ(net.GetMaxNodeTemporalOrder(p.b), 2);
    EXPECT_EQ(net.GetMaxNodeTemporalOrder(p.a), 0);
    // Deleting the only order-2 arc keeps the order-2 definition (it still has order-1 parents).
    ASSERT_EQ(net.DeleteTemporalArc(p.a, p.b, 2), 0);
    EXPECT_EQ(Orders(net, p.b), (std::vector<int>{1, 2}));
    EXPECT_TRUE(Parents(net, p.b, 2).empty());
    // Deleting every arc of the lowest order removes that definition and the ones left without
    // temporal parents.
    ASSERT_EQ(net.DeleteTemporalArc(p.a, p.b, 1), 0);
    ASSERT_EQ(net.DeleteTemporalArc(p.b, p.b, 1), 0);
    EXPECT_TRUE(Orders(net, p.b).empty());
    EXPECT_EQ(net.GetMaxTemporalOrder(), -1);
    int definitionNode = 0;
    std::vector<std::pair<int, int>> none;
    EXPECT_EQ(net.GetTemporalNetwork()->GetUnrolledParents(p.b, 1, none, definitionNode), 0);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(definitionNode, -1);
}

TEST(TemporalStructure, ArcRefusals) {
    Plate p;
    QUV_network& net = p.net;
    const int decision = net.AddNode(QUV_TYPE_LIST, "D");
    const int utility = net.AddNode(QUV_TYPE_TABLE, "U");
    ASSERT_EQ(net.SetTemporalType(decision, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(utility, QUV_PLATE), 0);
    const struct {
        int parent, child, order, status;
        const char* message;  // the reason logged
    } refused[] = {
        {p.a, p.a, 0, -2, "Temporal arc from 'A' to 'A' of order 0: the order must be 1 or more"},
        {p.c, p.a, 1, -2, "Temporal arc from 'C' to 'A' of order 1: node 'C' is not in the temporal plate"},
        {p.a, p.c, 1, -2, "Temporal arc from 'A' to 'C' of order 1: node 'C' is not in the temporal plate"},
        {p.a, 99, 1, -2, "Temporal arc from 'A' to handle 99 of order 1: handle 99 names no node"},
        {-1, p.a, 1, -2, "Temporal arc from handle -1 to 'A' of order 1: handle -1 names no node"},
        // Acts from a slice index no int reaches; the order also stands for all orders.
        {p.a, p.a, QUV_ALL_TEMPORAL_ORDERS, -2,
         "Temporal arc from 'A' to 'A' of order 2147483647: the order must be below 2147483647"},
        {p.a, p.b, QUV_ALL_TEMPORAL_ORDERS, -2,
         "Temporal arc from 'A' to 'B' of order 2147483647: the order must be below 2147483647"},
        {utility, p.a, 1, -51,
         "Temporal arc from 'U' to 'A' of order 1: no arc may lead from a node of kind UTILITY to one of kind CPT"},
        {p.a, decision, 1, -51, "Temporal arc from 'A' to 'D' of order 1: a node of kind DECISION takes no temporal parents"},
        {p.a, utility, 2, -51, "Temporal arc from 'A' to 'U' of order 2: a node of kind UTILITY takes no temporal parents"},
    };
    for (const auto& r : refused) {
        net.GetLogger().Clear();
        EXPECT_EQ(net.AddTemporalArc(r.parent, r.child, r.order), r.status) << r.message;
        EXPECT_FALSE(net.TemporalArcExists(r.parent, r.child, r.order)) << r.message;
        ASSERT_EQ(net.GetLogger().GetNumberOfEntries(), 1) << r.message;
        EXPECT_EQ(net.GetLogger().GetCode(0), r.status) << r.message;
        EXPECT_STREQ(net.GetLogger().GetMessage(0), r.message);
    }
    EXPECT_EQ(net.GetMaxTemporalOrder(), -1);
    // The largest order a slice index can reach is accepted.
    ASSERT_EQ(net.AddTemporalArc(p.a, p.b, QUV_ALL_TEMPORAL_ORDERS - 1), 0);
    EXPECT_EQ(net.GetMaxTemporalOrder(), QUV_ALL_TEMPORAL_ORDERS - 1);
    ASSERT_EQ(net.DeleteTemporalArc(p.a, p.b, QUV_ALL_TEMPORAL_ORDERS - 1), 0);
    ASSERT_EQ(net.AddTemporalArc(p.a, p.a, 1), 0);
    EXPECT_EQ(net.AddTemporalArc(p.a, p.a, 1), -2);
    EXPECT_STREQ(net.GetLogger().GetLastMessage(), "Temporal arc from 'A' to 'A' of order 1: the arc exists already");
    EXPECT_EQ(net.DeleteTemporalArc(p.a, p.a, 2), -2);
    QUV_intArray out;
    EXPECT_EQ(net.GetTemporalParents(p.a, 0, out), -2);
    EXPECT_EQ(net.GetTemporalParents(p.c, 1, out), -2);
    EXPECT_EQ(net.GetMaxNodeTemporalOrder(p.c), -2);
}

TEST(TemporalStructure, AnchorParentsLeaveTheTemporalDefinitions) {
    QUV_network net;
    const int anchor = AddCpt(net, "Z", 2, {}, {0.5, 0.5});
    const int x = AddCpt(net, "X", 2, {}, {});
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddArc(anchor, x), 0);
    ASSERT_EQ(DefOf(net, x).SetDefinitionVector({0.2, 0.8, 0.6, 0.4}), 0);
    ASSERT_EQ(net.SetTemporalType(anchor, QUV_ANCHOR), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    // The anchor's first state stays: the table over (X at t-1, X).
    EXPECT_EQ(Table(net, x, 1), (std::vector<double>{0.2, 0.8, 0.2, 0.8}));
    EXPECT_EQ(Unrolled(net, x, 1), (std::vector<std::pair<int, int>>{{x, 1}}));
    // As a contemporal node it joins the definitions at its place; as an anchor it leaves again.
    ASSERT_EQ(net.SetTemporalType(anchor, QUV_CONTEMPORAL), 0);
    EXPECT_EQ(Unrolled(net, x, 1), (std::vector<std::pair<int, int>>{{anchor, 0}, {x, 1}}));
    EXPECT_EQ(Table(net, x, 1).size(), 8u);
    ASSERT_EQ(net.SetTemporalType(anchor, QUV_ANCHOR), 0);
    EXPECT_EQ(Unrolled(net, x, 1), (std::vector<std::pair<int, int>>{{x, 1}}));
    // A static plate or contemporal parent added later goes after the other static parents.
    const int c = AddCpt(net, "C", 3, {}, {});
    ASSERT_EQ(net.AddArc(c, x), 0);
    EXPECT_EQ(Unrolled(net, x, 1), (std::vector<std::pair<int, int>>{{c, 0}, {x, 1}}));
    EXPECT_EQ(Table(net, x, 1).size(), 12u);
}

TEST(TemporalStructure, DeletingAStaticParentKeepsOtherTemporalArcs) {
    Plate p;
    QUV_network& net = p.net;
    ASSERT_EQ(net.AddTemporalArc(p.b, p.b, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(p.a, p.a, 1), 0);
    // C is a static parent of B only; B keeps its temporal arc and table layout without it.
    ASSERT_EQ(net.DeleteNode(p.c), 0);
    EXPECT_TRUE(net.TemporalArcExists(p.b, p.b, 1));
    EXPECT_EQ(Unrolled(net, p.b, 1), (std::vector<std::pair<int, int>>{{p.a, 0}, {p.b, 1}}));
    EXPECT_EQ(Table(net, p.b, 1).size(), 8u);
    // Deleting a temporal parent removes it from its children's definitions, and definitions left
    // without temporal parents go.
    ASSERT_EQ(net.AddTemporalArc(p.a, p.b, 2), 0);
    ASSERT_EQ(net.DeleteNode(p.a), 0);
    EXPECT_EQ(Orders(net, p.b), (std::vector<int>{1, 2}));
    EXPECT_EQ(Unrolled(net, p.b, 2), (std::vector<std::pair<int, int>>{{p.b, 1}}));
    EXPECT_TRUE(net.TemporalArcExists(p.b, p.b, 1));
}

TEST(TemporalStructure, TypeChangesKeepTheArcRules) {
    Plate p;
    QUV_network& net = p.net;
    EXPECT_EQ(net.SetTemporalType(p.a, 4), -4);
    EXPECT_EQ(net.SetTemporalType(p.a, -1), -4);
    // B has the plate parent A: outside the plate (but as a terminal node) the arc A -> B would break
    // the rules, although B itself has no temporal relation.
    EXPECT_EQ(net.SetTemporalType(p.b, QUV_CONTEMPORAL), -2);
    EXPECT_EQ(net.SetTemporalType(p.b, QUV_ANCHOR), -2);
    EXPECT_EQ(net.GetTemporalType(p.b), QUV_PLATE);
    // A terminal node feeds terminal nodes only; a contemporal one may feed the plate.
    EXPECT_EQ(net.SetTemporalType(p.a, QUV_TERMINAL), -2);
    ASSERT_EQ(net.SetTemporalType(p.a, QUV_CONTEMPORAL), 0);
    // A plate node with temporal relations keeps its type until they are gone.
    ASSERT_EQ(net.AddTemporalArc(p.b, p.b, 1), 0);
    ASSERT_EQ(ValOf(net, p.b).SetTemporalEvidence(3, 1), 0);
    EXPECT_EQ(net.SetTemporalType(p.b, QUV_TERMINAL), -2);
    ASSERT_EQ(net.DeleteTemporalArc(p.b, p.b, 1), 0);
    ASSERT_EQ(net.SetTemporalType(p.b, QUV_TERMINAL), 0);
    EXPECT_FALSE(net.GetTemporalNetwork()->HasTemporalEvidence(p.b));
}

TEST(TemporalStructure, HooksFollowOutcomesAndKinds) {
    Plate p;
    QUV_network& net = p.net;
    ASSERT_EQ(net.AddTemporalArc(p.a, p.b, 1), 0);
    ASSERT_EQ(DefOf(net, p.a).AddOutcome("late"), 0);
    EXPECT_EQ(Table(net, p.b, 1).size(), 2u * 3u * 3u * 2u);
    ASSERT_EQ(DefOf(net, p.b).InsertOutcome(0, "early"), 0);
    EXPECT_EQ(DefOf(net, p.b).GetTemporalDefinition(1)->GetDimensionSize(3), 3);
    ASSERT_EQ(DefOf(net, p.a).DeleteOutcome(0), 0);
    EXPECT_EQ(Table(net, p.b, 1).size(), 2u * 2u * 2u * 3u);
    ASSERT_EQ(net.GetNode(p.b)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    EXPECT_EQ(net.GetTemporalNetwork()->FindTemporalDefinition(p.b, 1)->GetType(), QUV_TYPE_NOISY_MAX);
}

// The proxy of an equation node in a temporal definition takes its intervals, by several at once too, and
// the intervals a temporal definition has a dimension for are not removed.
TEST(TemporalStructure, TemporalDefinitionsFollowAnEquationParentsIntervals) {
    QUV_network net;
    const int p = net.AddNode(QUV_TYPE_EQUATION, "P");
    auto& eq = *static_cast<QUV_equation*>(net.GetNode(p)->GetDefinition());
    ASSERT_EQ(eq.SetEquation("P = Normal(0, 1)"), 0);
    ASSERT_EQ(eq.SetDiscIntervals({{"a", -0.6}, {"b", -0.2}, {"c", 0.2}, {"d", 0.6}, {"e", 1}}, -1, 1), 0);
    const int c = net.AddNode(QUV_TYPE_NOISY_ADDER, "C");
    ASSERT_EQ(net.SetTemporalType(p, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(c, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(p, c, 1), 0);
    EXPECT_EQ(Table(net, c, 1).size(), (1u + 5u) * 2u);

    ASSERT_EQ(eq.SetDiscIntervals({{"b", -0.2}, {"e", 1}}, -1, 1), 0);
    EXPECT_EQ(Table(net, c, 1).size(), (1u + 2u) * 2u);
    EXPECT_EQ(eq.SetDiscIntervals({}, -1, 1), -51);
    ASSERT_GE(net.GetLogger().GetNumberOfEntries(), 1);
    EXPECT_STREQ(net.GetLogger().GetMessage(net.GetLogger().GetNumberOfEntries() - 1),
                 "Node 'P' keeps its discretization intervals: its temporal child 'C' reads them as outcomes");
    EXPECT_EQ(eq.GetDiscIntervals().size(), 2u);
    const std::vector<double> kept = Table(net, c, 1);
    EXPECT_EQ(kept.size(), (1u + 2u) * 2u);
    // The unrolled copies of C after slice 0 read the copy of P one slice back with the kept table.
    ASSERT_EQ(net.SetSliceCount(3), 0);
    QUV_network u;
    std::vector<int> mapping;
    ASSERT_EQ(net.Unroll(u, mapping), 0);
    for (const char* copy : {"C_1", "C_2"}) {
        SCOPED_TRACE(copy);
        const int h = u.FindNode(copy);
        ASSERT_GE(h, 0);
        const QUV_intArray& parents = u.GetNode(h)->GetParents();
        ASSERT_EQ(parents.GetSize(), 1);
        EXPECT_STREQ(u.GetNode(parents[0])->GetId(), copy[2] == '1' ? "P" : "P_1");
        const QUV_doubleMatrix& table = *u.GetNode(h)->GetDefinition()->GetParameters();
        EXPECT_EQ(std::vector<double>(table.GetData(), table.GetData() + table.GetSize()), kept);
    }
}

TEST(TemporalEvidence, SlicesAreCheckedAndFollowTheOutcomes) {
    Plate p;
    QUV_network& net = p.net;
    QUV_nodeVal& value = ValOf(net, p.a);
    // Later slices are refused what slice 0 refuses, and nothing is stored.
    EXPECT_EQ(value.SetTemporalEvidence(2, 2), -2);
    EXPECT_EQ(value.SetTemporalEvidence(2, -1), -2);
    EXPECT_EQ(value.SetTemporalVirtualEvidence(2, {0.5}), -2);
    EXPECT_EQ(value.SetTemporalVirtualEvidence(2, {0.5, 1.5}), -4);
    EXPECT_EQ(value.SetTemporalContEvidence(2, 0.5), -51);
    EXPECT_FALSE(value.HasTemporalEvidence());
    EXPECT_EQ(ValOf(net, p.c).SetTemporalEvidence(1, 0), -51);
    // Slice 0 is the value's own evidence, which is no result of a plate node.
    ASSERT_EQ(value.SetTemporalEvidence(0, 1), 0);
    EXPECT_EQ(value.GetEvidence(), 1);
    EXPECT_FALSE(value.IsValid());
    ASSERT_EQ(value.ClearTemporalEvidence(0), 0);
    EXPECT_EQ(value.ClearTemporalEvidence(1), -4);
    // One entry per slice: a later setter overwrites the kind.
    ASSERT_EQ(value.SetTemporalEvidence(1, 1), 0);
    // Likelihoods are kept divided by their sum, as slice 0 keeps them.
    ASSERT_EQ(value.SetTemporalVirtualEvidence(1, {0.2, 0.6}), 0);
    EXPECT_FALSE(value.IsTemporalEvidence(1));
    EXPECT_TRUE(value.IsTemporalVirtualEvidence(1));
    EXPECT_EQ(value.GetTemporalEvidence(1), -2);
    ASSERT_EQ(value.SetTemporalEvidence(2, 1), 0);
    ASSERT_EQ(value.SetTemporalEvidence(5, 0), 0);
    // Outcome edits carry the stored slices along, as they carry slice 0.
    ASSERT_EQ(DefOf(net, p.a).InsertOutcome(0, "first"), 0);
    EXPECT_EQ(value.GetTemporalEvidence(2), 2);
    EXPECT_EQ(value.GetTemporalEvidence(5), 1);
    std::vector<double> l;
    ASSERT_EQ(value.GetTemporalVirtualEvidence(1, l), 0);
    EXPECT_EQ(l, (std::vector<double>{0.0, 0.25, 0.75}));
    QUV_intArray order;
    for (int i : {2, 0, 1}) order.Add(i);
    ASSERT_EQ(DefOf(net, p.a).ReorderOutcomes(order), 0);
    EXPECT_EQ(value.GetTemporalEvidence(2), 0);
    EXPECT_EQ(value.GetTemporalEvidence(5), 2);
    ASSERT_EQ(value.GetTemporalVirtualEvidence(1, l), 0);
    EXPECT_EQ(l, (std::vector<double>{0.75, 0.0, 0.25}));
    ASSERT_EQ(DefOf(net, p.a).DeleteOutcome(0), 0);
    EXPECT_FALSE(value.IsTemporalEvidence(2));
    EXPECT_EQ(value.GetTemporalEvidence(5), 1);
    // The likelihoods left are divided by their sum again.
    ASSERT_EQ(value.GetTemporalVirtualEvidence(1, l), 0);
    EXPECT_EQ(l, (std::vector<double>{0.0, 1.0}));
    // Slices at or beyond a new count go; a count below 1 is refused.
    EXPECT_EQ(net.SetSliceCount(0), -4);
    ASSERT_EQ(net.SetSliceCount(3), 0);
    EXPECT_FALSE(value.IsTemporalEvidence(5));
    EXPECT_TRUE(value.IsTemporalVirtualEvidence(1));
}

TEST(TemporalEvidence, CasesCarryEverySlice) {
    Plate p;
    QUV_network& net = p.net;
    ASSERT_EQ(net.SetSliceCount(4), 0);
    QUV_nodeVal& value = ValOf(net, p.a);
    ASSERT_EQ(value.SetTemporalEvidence(0, 1), 0);
    ASSERT_EQ(value.SetTemporalVirtualEvidence(2, {0.3, 0.9}), 0);
    ASSERT_EQ(value.SetTemporalEvidence(3, 0), 0);
    QUV_case* c = net.AddCase("seen");
    ASSERT_NE(c, nullptr);
    c->ReadFromNetwork();
    net.ClearAllEvidence();
    EXPECT_FALSE(value.HasTemporalEvidence());
    c->ApplyToNetwork();
    EXPECT_EQ(value.GetTemporalEvidence(0), 1);
    EXPECT_EQ(value.GetTemporalEvidence(3), 0);
    EXPECT_TRUE(value.IsTemporalVirtualEvidence(2));
    EXPECT_FALSE(value.IsTemporalEvidence(1));
}

TEST(TemporalStructure, RandomAndUniformParametersReachTheTemporalTables) {
    Plate p;
    QUV_network& net = p.net;
    ASSERT_EQ(net.AddTemporalArc(p.a, p.a, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(p.a, p.a, 2), 0);
    QUV_randomGenerator generator(7);
    net.RandomizeParameters(&generator, nullptr);
    const std::vector<double> first = Table(net, p.a, 1);
    const std::vector<double> second = Table(net, p.a, 2);
    EXPECT_NE(first, std::vector<double>(first.size(), 0.5));
    EXPECT_NE(second, std::vector<double>(second.size(), 0.5));
    net.UniformizeParameters(nullptr);
    EXPECT_EQ(Table(net, p.a, 1), std::vector<double>(first.size(), 0.5));
    EXPECT_EQ(Table(net, p.a, 2), std::vector<double>(second.size(), 0.5));
}

TEST(TemporalStructure, CopiesAreIndependentAndDefaultsHold) {
    QUV_network empty;
    int rect[4];
    int left = 0, right = 0;
    empty.GetPlatePosition(rect, left, right);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{320, 170, 600, 300}));
    EXPECT_EQ(empty.GetTemporalNetwork(), nullptr);
    EXPECT_EQ(empty.GetMaxTemporalOrder(), 0);
    EXPECT_EQ(empty.GetSliceCount(), 0);
    std::vector<int> mapping;
    QUV_network out;
    EXPECT_EQ(empty.Unroll(out, mapping), -2);

    Plate p;
    ASSERT_EQ(p.net.AddTemporalArc(p.a, p.b, 1), 0);
    ASSERT_EQ(ValOf(p.net, p.a).SetTemporalEvidence(2, 1), 0);
    QUV_network copy(p.net);
    ASSERT_EQ(DefOf(copy, p.b).SetTemporalDefinition(1, std::vector<double>(16, 0.5)), 0);
    EXPECT_NE(Table(p.net, p.b, 1), Table(copy, p.b, 1));
    EXPECT_EQ(ValOf(copy, p.a).GetTemporalEvidence(2), 1);
    ASSERT_EQ(ValOf(copy, p.a).ClearTemporalEvidence(2), 0);
    EXPECT_EQ(ValOf(p.net, p.a).GetTemporalEvidence(2), 1);
}

// Edits look only at the definitions and proxies they touched; after any sequence of edits nothing
// is left that a look at the whole structure would prune.
TEST(TemporalStructure, EditsLeaveNothingToPrune) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        QUV_network net;
        const int n = 8;
        for (int i = 0; i < n; ++i) AddCpt(net, ("N" + std::to_string(i)).c_str(), 2 + pick(2), {}, {});
        for (int i = 0; i < n; ++i) {
            if (pick(4) < 3) {
                ASSERT_EQ(net.SetTemporalType(i, QUV_PLATE), 0);
            }
        }
        for (int k = 0; k < 14; ++k) net.AddArc(pick(n), pick(n));
        for (int i = 0; i < n; ++i) {
            if (net.GetTemporalType(i) == QUV_CONTEMPORAL && pick(2) == 0) net.SetTemporalType(i, QUV_ANCHOR);
        }
        for (int k = 0; k < 16; ++k) net.AddTemporalArc(pick(n), pick(n), 1 + pick(3));
        ASSERT_NE(net.GetTemporalNetwork(), nullptr);
        ASSERT_EQ(net.GetTemporalNetwork()->CountPrunableParts(), 0) << seed;
        for (int step = 0; step < 12 && net.GetNumberOfNodes() > 0; ++step) {
            QUV_intArray live;
            net.GetAllNodes(live);
            const int x = live[pick(live.GetSize())];
            const int y = live[pick(live.GetSize())];
            switch (pick(6)) {
                case 0:
                    net.DeleteNode(x);
                    break;
                case 1: {
                    const QUV_intArray& parents = net.GetNode(x)->GetParents();
                    if (parents.GetSize() > 0) net.DeleteArc(parents[pick(parents.GetSize())], x);
                    break;
                }
                case 2:
                    for (int order = 1; order <= 3; ++order) net.DeleteTemporalArc(y, x, order);
                    break;
                case 3:
                    net.SetTemporalType(x, pick(2) == 0 ? QUV_ANCHOR : QUV_CONTEMPORAL);
                    break;
                case 4:
                    net.AddArc(y, x);
                    break;
                default:
                    net.AddTemporalArc(y, x, 1 + pick(3));
                    break;
            }
            ASSERT_EQ(net.GetTemporalNetwork()->CountPrunableParts(), 0) << seed << " step " << step;
        }
    }
}

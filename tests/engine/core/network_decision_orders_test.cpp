/*
 * Checks the orders a network derives from its arcs, and one node flag read from user properties.
 * Each test builds a small network of its own, so handles count up from 0 in order of creation,
 * and nodes are mostly created against the expected order so that handle order cannot pass for it.
 * Ordinary arcs drive the partial order, cost arcs the cost order and the cost descendants.
 * Results come back through an array argument, with a status as return value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_def.h"

namespace {

std::vector<int> List(const QUV_intArray& a) { return std::vector<int>(a.begin(), a.end()); }

QUV_intArray Array(std::initializer_list<int> items) {
    QUV_intArray a;
    for (int i : items) a.Add(i);
    return a;
}

TEST(DecisionOrders, WithoutDecisionsThePartialOrderIsTopological) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    int b = net.AddNode(QUV_TYPE_CPT, "b");
    ASSERT_EQ(net.AddArc(b, a), 0);
    QUV_intArray order;
    ASSERT_EQ(net.GetPartialOrder(order), 0);
    EXPECT_EQ(List(order), List(net.GetTopologicalOrder()));
    EXPECT_EQ(List(order), (std::vector<int>{b, a}));
}

TEST(DecisionOrders, EachDecisionFollowsWhatIsObservedBeforeIt) {
    QUV_network net;
    int rest = net.AddNode(QUV_TYPE_CPT, "rest");
    int x = net.AddNode(QUV_TYPE_CPT, "x");
    int d2 = net.AddNode(QUV_TYPE_LIST, "d2");
    int w = net.AddNode(QUV_TYPE_CPT, "w");
    int d1 = net.AddNode(QUV_TYPE_LIST, "d1");
    ASSERT_EQ(net.AddArc(w, d1), 0);
    ASSERT_EQ(net.AddArc(d1, d2), 0);
    ASSERT_EQ(net.AddArc(x, d2), 0);
    ASSERT_EQ(net.AddArc(d1, x), 0);
    ASSERT_EQ(net.AddArc(d2, rest), 0);
    QUV_intArray order;
    ASSERT_EQ(net.GetPartialOrder(order), 0);
    // w is observed before d1, x between the decisions, and rest only after d2; handle order would
    // put rest first.
    EXPECT_EQ(List(order), (std::vector<int>{w, d1, x, d2, rest}));

    // The duplicate w and the handles 99 and -1, which name no node, are dropped, and the call
    // still returns 0.
    QUV_intArray list = Array({rest, w, w, 99, -1, d2});
    ASSERT_EQ(net.SortByPartialOrder(list), 0);
    EXPECT_EQ(List(list), (std::vector<int>{w, d2, rest}));
}

TEST(DecisionOrders, CostOrderAndCostDescendants) {
    QUV_network net;
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    int b = net.AddNode(QUV_TYPE_CPT, "b");
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    int lone = net.AddNode(QUV_TYPE_CPT, "lone");
    ASSERT_EQ(net.AddCostArc(a, b), 0);
    ASSERT_EQ(net.AddCostArc(b, c), 0);
    QUV_intArray order;
    net.GetCostOrder(order);
    EXPECT_EQ(List(order), (std::vector<int>{a, b, c, lone}));
    QUV_intArray list = Array({c, a, c});
    ASSERT_EQ(net.SortByCostOrder(list), 0);
    EXPECT_EQ(List(list), (std::vector<int>{a, c}));

    QUV_intArray out;
    ASSERT_EQ(net.GetCostDescendants(a, out), 0);
    // Ascending handles, c = 0 then b = 1, not the order of the walk; the start is left out.
    EXPECT_EQ(List(out), (std::vector<int>{c, b}));
    ASSERT_EQ(net.GetCostDescendants(c, out), 0);
    EXPECT_TRUE(List(out).empty());
    // A leftover entry shows that the refused call empties its output.
    out.Add(7);
    EXPECT_EQ(net.GetCostDescendants(42, out), -2);
    EXPECT_TRUE(List(out).empty());

    // A cost cycle: the walk ends, every node listed once, the start reaches itself.
    ASSERT_EQ(net.AddCostArc(c, a), 0);
    net.GetCostOrder(order);
    // No order suits a cycle, so only the count is checked.
    EXPECT_EQ(order.GetSize(), 4);
    ASSERT_EQ(net.GetCostDescendants(a, out), 0);
    EXPECT_EQ(List(out), (std::vector<int>{c, b, a}));
}

TEST(DecisionOrders, TestGroupCostFlag) {
    QUV_network net;
    int n = net.AddNode(QUV_TYPE_CPT, "n");
    EXPECT_EQ(net.HasTestGroupCost(n), 0);
    QUV_userProperties& props = net.GetNode(n)->GetHeader().GetUserProperties();
    struct Case {
        const char* value;
        // Case is ignored, but a trailing space is not trimmed.
        int expected;
    } cases[] = {{"True", 1}, {"tRUE", 1}, {"true ", 0}, {"yes", 0}, {"", 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(props.AddProperty("DIAG_TESTGROUPCOST", c.value), 0);
        EXPECT_EQ(net.HasTestGroupCost(n), c.expected) << c.value;
    }
}

}  // namespace

// The XML network format for equation nodes: every attribute survives a save and a load exactly, and
// the reader's refusals name their cause.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"

namespace {

// The cast is unchecked, so h must be the handle of an equation node in net; with another kind the
// behaviour is undefined.
QUV_equation& Eq(QUV_network& net, int h) { return *static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition()); }

}  // namespace

TEST(XmlEquation, EveryAttributeReadsBackExactly) {
    QUV_network net;
    const int x = net.AddNode(QUV_TYPE_EQUATION, "x");
    const int y = net.AddNode(QUV_TYPE_EQUATION, "y");
    ASSERT_EQ(Eq(net, x).SetEquation("x = Normal(0.1, 0.7)"), 0);
    // The expression holds < and >. A bare < would open a tag in XML, so the text must be escaped
    // on saving and restored on loading.
    ASSERT_EQ(Eq(net, y).SetEquation("y = If(And(x < 0.3, x > -1), -x, x*x)"), 0);
    ASSERT_EQ(Eq(net, y).SetBounds(-1.0 / 3, 1e10), 0);
    // 0.1 + 0.2 is about 0.3 and 2.0 / 7 about 0.286, so these edges fall instead of rising and
    // the call returns -4. The next call puts them in order.
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"", 0.1 + 0.2}, {"b", 2.0 / 7}, {"", 5}}, -1.0 / 3, 1e10), -4);
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"", 2.0 / 7}, {"b", 0.1 + 0.2}, {"", 5}}, -1.0 / 3, 1e10), 0);
    ASSERT_EQ(Eq(net, y).SetDefaultValue(0.1 * 3), 0);
    ASSERT_EQ(Eq(net, y).SetNominalBounds(-std::numeric_limits<double>::infinity(), 4.0 / 3), 0);
    std::string first;
    ASSERT_EQ(net.WriteString(first), 0);
    // Both searches land on the same "lower" when none lies between the tags of x and y, so x,
    // whose bounds were never set, wrote none. This relies on x being saved before y.
    EXPECT_EQ(first.find("lower", first.find("<equation id=\"x\"")), first.find("lower", first.find("<equation id=\"y\"")))
        << "default bounds write no attribute";
    QUV_network back;
    ASSERT_EQ(back.ReadString(first.c_str()), 0) << first;
    std::string second;
    ASSERT_EQ(back.WriteString(second), 0);
    EXPECT_EQ(first, second);
    QUV_equation& copy = Eq(back, back.FindNode("y"));
    EXPECT_EQ(copy.GetEquation().ToString(), Eq(net, y).GetEquation().ToString());
    EXPECT_EQ(copy.GetLowerBound(), -1.0 / 3);
    EXPECT_EQ(copy.GetDiscIntervals(), Eq(net, y).GetDiscIntervals());
    EXPECT_EQ(copy.IsDefaultValueSet(), std::make_pair(true, 0.1 * 3));
    double lo = 0, hi = 0;
    copy.GetNominalBounds(lo, hi);
    EXPECT_EQ(lo, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(hi, 4.0 / 3);

    // A network copy is deep: changing the copy leaves the original.
    QUV_network clone(net);
    // The handle y came from net, so this also needs the copy to keep node handles.
    ASSERT_EQ(Eq(clone, y).SetEquation("y = 2*x"), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), copy.GetEquation().ToString());
}

TEST(XmlEquation, RefusedContentFails) {
    const std::string head = "<?xml version=\"1.0\"?><tolva version=\"1.0\" id=\"n\"><nodes>";
    const std::string tail = "</nodes></tolva>";
    const char* bodies[] = {
        "<equation id=\"y\"><definition>y = y + 1</definition></equation>",
        "<equation id=\"y\"><definition>y = 2 +</definition></equation>",
        "<equation id=\"y\"><definition>y = 1</definition><discretization><interval upper=\"0\"/>"
        "<interval upper=\"0\"/><interval upper=\"1\"/></discretization></equation>",
    };
    // messages[i] belongs to bodies[i], and the loop bound of 3 has to grow with both arrays.
    const char* messages[] = {"SetEquation failed", "Expression parse error", "SetDiscIntervals failed: ''"};
    for (int i = 0; i < 3; ++i) {
        QUV_network net;
        EXPECT_EQ(net.ReadString((head + bodies[i] + tail).c_str()), -103) << bodies[i];
        std::string log;
        // The entries are joined because the expected text may stand in any of them, not just the
        // first.
        for (int k = 0; k < net.GetLogger().GetNumberOfEntries(); ++k) log += net.GetLogger().GetMessage(k);
        EXPECT_NE(log.find(messages[i]), std::string::npos) << log;
    }
}

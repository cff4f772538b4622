#include "equations/equation_def.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "definitions/cpt.h"
#include "definitions/disc_def.h"
#include "definitions/noisy_adder.h"
#include "definitions/noisy_max.h"
#include "definitions/outcome_diag.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

int AddEquation(QUV_network& net, const char* id, const char* text = nullptr) {
    const int h = net.AddNode(QUV_TYPE_EQUATION, id);
    if (text != nullptr) {
        EXPECT_EQ(static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition())->SetEquation(text), 0) << text;
    }
    return h;
}

QUV_equation& Eq(QUV_network& net, int h) { return *static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition()); }

std::vector<std::string> ParentIds(const QUV_network& net, int h) {
    std::vector<std::string> ids;
    for (int p : net.GetNode(h)->GetParents()) ids.emplace_back(net.GetNode(p)->GetId());
    return ids;
}

std::string LastMessage(const QUV_network& net) {
    const auto& log = net.GetLogger();
    const int n = log.GetNumberOfEntries();
    return n > 0 ? log.GetMessage(n - 1) : "";
}

}  // namespace

TEST(EquationDef, NewNodeHasTheInitialDefinition) {
    QUV_network net;
    const int y = AddEquation(net, "y");
    QUV_equation& def = Eq(net, y);
    EXPECT_EQ(def.GetType(), 4);
    EXPECT_STREQ(def.GetTypeName(), "EQUATION");
    EXPECT_EQ(def.GetEquation().ToString(), "y=0");
    EXPECT_EQ(def.GetLowerBound(), -1.0);
    EXPECT_EQ(def.GetUpperBound(), 1.0);
    EXPECT_FALSE(def.HasIntervals());
    double value = 0.0;
    EXPECT_EQ(def.GetDefaultValue(value), -4);
    double lo = 0.0, hi = 0.0;
    def.GetNominalBounds(lo, hi);
    EXPECT_EQ(lo, -kInf);
    EXPECT_EQ(hi, kInf);
    EXPECT_EQ(def.GetNumberOfOutcomes(), -51);
    EXPECT_EQ(def.GetOutcomeIds(), nullptr);
}

// Arcs follow the variables the equation names; the parents that stay keep their place.
TEST(EquationDef, ArcsFollowTheEquation) {
    QUV_network net;
    AddEquation(net, "x");
    const int w = AddEquation(net, "w");
    AddEquation(net, "q");
    const int y = AddEquation(net, "y", "y = x + w");
    EXPECT_EQ(ParentIds(net, y), (std::vector<std::string>{"x", "w"}));
    ASSERT_EQ(Eq(net, y).SetEquation("y = x + q"), 0);
    EXPECT_EQ(ParentIds(net, y), (std::vector<std::string>{"x", "q"}));
    EXPECT_EQ(net.GetNode(w)->GetChildren().GetSize(), 0);
}

// Every refusal gives -2 with its message (logged) and position, and changes neither the equation nor
// the arcs.
TEST(EquationDef, RefusedEquationsLeaveNodeUnchanged) {
    struct Case {
        const char* text;
        std::string message;
        int position;
    };
    const Case cases[] = {
        {"", "Equation cannot be empty.", 0},
        {"y = y + 1", "Can't solve equation for 'y'", 0},
        {"2*y = x", "Can't solve equation for 'y'", 0},
        {"y = x + nosuch", "Unknown node identifier: 'nosuch'", 8},
        {"y = x + d", "Node 'd' cannot be used in equation for current node, because it would result in a cycle.", 8},
        {"y = If(s = \"medium\", 1, 0)", "Invalid text literal: 'medium'", 11},
    };
    QUV_network net;
    AddEquation(net, "x");
    const int s = net.AddNode(QUV_TYPE_CPT, "s");
    ASSERT_EQ(net.GetNode(s)->GetDefinition()->RenameOutcomes(std::vector<const char*>{"low", "high"}), 0);
    const int y = AddEquation(net, "y", "y = 2*x");
    AddEquation(net, "d", "d = y");
    for (const Case& c : cases) {
        int position = -1;
        std::string message;
        net.GetLogger().Clear();
        EXPECT_EQ(Eq(net, y).SetEquation(c.text, &position, &message), -2) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
        EXPECT_EQ(position, c.position) << c.text;
        EXPECT_EQ(LastMessage(net), c.message);
        EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "y=2*x");
        EXPECT_EQ(ParentIds(net, y), std::vector<std::string>{"x"});
    }
    int position = -1;
    std::string message;
    EXPECT_EQ(Eq(net, y).SetEquation("y = x +", &position, &message), -2);
    EXPECT_FALSE(message.empty());
}

TEST(EquationDef, ParentChangesRewriteTheEquation) {
    QUV_network net;
    const int x = AddEquation(net, "x");
    const int w = AddEquation(net, "w");
    const int z = AddEquation(net, "z");
    const int y = AddEquation(net, "y", "y = 2*x + 1");
    ASSERT_EQ(net.DeleteArc(x, y), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "y=0");
    ASSERT_EQ(net.AddArc(w, y), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "y=w");
    ASSERT_EQ(Eq(net, y).SetEquation("y = x*w*z"), 0);
    ASSERT_EQ(net.DeleteNode(w), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "y=x+z");
    ASSERT_EQ(net.GetNode(x)->GetHeader().SetId("renamed"), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "y=renamed+z");
    EXPECT_EQ(net.GetNode(z)->GetChildren().GetSize(), 1);
}

TEST(EquationDef, AutomaticDiscretizationSplitsByTheBounds) {
    struct Case {
        double lo, hi, split;
    };
    constexpr double kMax = std::numeric_limits<double>::max();
    const Case cases[] = {{0, kInf, 1}, {-kInf, 5, -5}, {2, 6, 4}, {-kInf, kInf, 0}, {-3, kInf, 3},
                          {4, kInf, 8}, {-kInf, -2, -4}, {-kInf, 0, -1},
                          // Bounds whose sum, or whose double, overflows still get the split between them.
                          {std::ldexp(1, 1022), std::ldexp(1.5, 1023), std::ldexp(1, 1023)},
                          {-std::ldexp(1.5, 1023), -std::ldexp(1, 1022), -std::ldexp(1, 1023)}, {-kMax, kMax, 0},
                          {1e308, kInf, kMax}, {-kInf, -1e308, -kMax}};
    for (const Case& c : cases) {
        QUV_network net;
        const int y = AddEquation(net, "y", "y = Normal(0, 1)");
        QUV_equation& def = Eq(net, y);
        ASSERT_EQ(def.SetBounds(c.lo, c.hi), 0);
        EXPECT_EQ(def.GetNumberOfStates(), 2);
        ASSERT_EQ(def.GetDiscIntervals().size(), 2u);
        EXPECT_EQ(def.GetDiscIntervals()[0].boundary, c.split) << c.lo << " " << c.hi;
        EXPECT_EQ(def.GetDiscIntervals()[0].id, "State0");
        EXPECT_EQ(def.GetDiscIntervals()[1].boundary, c.hi);
        EXPECT_EQ(net.GetLogger().GetCode(net.GetLogger().GetNumberOfEntries() - 1), -19);
        EXPECT_EQ(LastMessage(net), "Equation node y was discretized.");
    }
    // A constant equation is first given unbounded bounds.
    QUV_network net;
    const int k = AddEquation(net, "k", "k = 2.5*4");
    EXPECT_EQ(Eq(net, k).GetNumberOfStates(), 2);
    EXPECT_EQ(Eq(net, k).GetLowerBound(), -kInf);
    EXPECT_EQ(Eq(net, k).GetDiscIntervals()[0].boundary, 0.0);
}

TEST(EquationDef, IntervalRules) {
    using I = std::vector<QUV_equationInterval>;
    struct Case {
        I intervals;
        int status;
    };
    const Case cases[] = {
        {I{{"a", 0}, {"b", 0}, {"c", 1}}, -4},   // first two boundaries equal
        {I{{"a", -2}, {"b", 1}}, -4},            // first not above the lower bound
        {I{{"a", 0}, {"b", 2}, {"c", 1}}, -4},   // last-but-one not below the upper bound
        {I{{"a", 0}, {"a", 1}}, -32},
        {I{{"a", 0}}, -2},
        {I{{"", 0}, {"", 1}}, 0},                // empty ids never collide
        {I{{"a", 0}, {"b", -100}}, 0},           // the last boundary is never tested
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int y = AddEquation(net, "y");
        QUV_equation& def = Eq(net, y);
        EXPECT_EQ(def.SetDiscIntervals(c.intervals, -1, 1), c.status);
        if (c.status == 0) {
            EXPECT_EQ(def.GetDiscIntervals().back().boundary, 1.0);
            EXPECT_EQ(def.GetDiscIntervals().size(), c.intervals.size());
        } else {
            EXPECT_FALSE(def.HasIntervals());
        }
    }
    QUV_network net;
    const int y = AddEquation(net, "y");
    EXPECT_EQ(Eq(net, y).SetDiscIntervals({}, -1, 1), -2);
    EXPECT_EQ(Eq(net, y).SetUniformDiscretization(1), -19);
    ASSERT_EQ(Eq(net, y).SetUniformDiscretization(4), 0);
    std::vector<double> edges;
    Eq(net, y).GetIntervalEdges(edges);
    EXPECT_EQ(edges, (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
    const int u = AddEquation(net, "u");
    ASSERT_EQ(Eq(net, u).SetBounds(0, kInf), 0);
    EXPECT_EQ(Eq(net, u).SetUniformDiscretization(3), -2);
    // Finite bounds whose width overflows are split all the same.
    const double max = std::numeric_limits<double>::max();
    const int w = AddEquation(net, "w");
    ASSERT_EQ(Eq(net, w).SetBounds(-max, max), 0);
    ASSERT_EQ(Eq(net, w).SetUniformDiscretization(4), 0);
    Eq(net, w).GetIntervalEdges(edges);
    const std::vector<double> even = {-max, -max / 2, 0, max / 2, max};
    ASSERT_EQ(edges.size(), even.size());
    for (size_t i = 0; i < even.size(); ++i) EXPECT_NEAR(edges[i] / max, even[i] / max, 1e-15) << i;
}

TEST(EquationDef, ValueToIntervalTakesTheNextIntervalAtABoundary) {
    QUV_network net;
    const int y = AddEquation(net, "y");
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"a", 0}, {"b", 0.5}, {"c", 1}}, -1, 1), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, int> cases[] = {{-5, 0}, {-1, 0}, {0, 1}, {0.25, 1}, {0.5, 2}, {1, 2}, {7, 2}, {nan, 2}};
    for (const auto& [x, k] : cases) EXPECT_EQ(Eq(net, y).ValueToInterval(x), k) << x;
}

// Bounds: refusals keep bounds and intervals; only the last boundary follows the upper bound.
TEST(EquationDef, SetBoundsKeepsTheIntervalsInOrder) {
    QUV_network net;
    const int y = AddEquation(net, "y", "y = Normal(0, 1)");
    QUV_equation& def = Eq(net, y);
    // A bound that is not a number orders nothing, with or without intervals to keep inside.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [lo, hi] : {std::pair{nan, 1.0}, std::pair{-1.0, nan}, std::pair{nan, nan}}) {
        EXPECT_EQ(def.SetBounds(lo, hi), -2) << lo << " " << hi;
        EXPECT_EQ(def.GetLowerBound(), -1.0);
        EXPECT_EQ(def.GetUpperBound(), 1.0);
    }
    ASSERT_EQ(def.SetDiscIntervals({{"a", -0.5}, {"b", 0.5}, {"c", 1}}, -1, 1), 0);
    EXPECT_EQ(def.SetBounds(2, 1), -2);
    EXPECT_EQ(def.SetBounds(nan, 1), -2);
    EXPECT_EQ(def.SetBounds(-0.5, 3), -4);  // the first boundary would not be above the lower bound
    EXPECT_EQ(def.SetBounds(-3, 0.5), -4);  // the upper bound would not be above the second boundary
    EXPECT_EQ(def.GetLowerBound(), -1.0);
    EXPECT_EQ(def.GetUpperBound(), 1.0);
    EXPECT_EQ(def.GetDiscIntervals().back().boundary, 1.0);
    ASSERT_EQ(def.SetBounds(-2, 4), 0);
    EXPECT_EQ(def.GetDiscIntervals()[0].boundary, -0.5);
    EXPECT_EQ(def.GetDiscIntervals()[1].boundary, 0.5);
    EXPECT_EQ(def.GetDiscIntervals()[2].boundary, 4.0);

    ASSERT_NE(def.GetDiscretizedTable(), nullptr);
    EXPECT_EQ(def.SetBounds(-2, 4), 0);  // unchanged bounds keep the cache
    EXPECT_NE(def.GetDiscSignature(), nullptr);
    EXPECT_EQ(def.SetBounds(-2, 5), 0);
    EXPECT_EQ(def.GetDiscSignature(), nullptr);
}

TEST(EquationDef, ConstantsAndSolving) {
    QUV_network net;
    const int k = AddEquation(net, "k", "k = 2.5*4");
    double value = 0.0;
    ASSERT_EQ(Eq(net, k).GetConstant(value), 0);
    EXPECT_EQ(value, 10.0);
    const int y = AddEquation(net, "y", "y = k + 1");
    EXPECT_EQ(Eq(net, y).GetConstant(value), -51);
    ASSERT_EQ(Eq(net, y).SubstituteConstantParents(false), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "y=10+1");
    const int v = AddEquation(net, "v", "v = Normal(0, 1)");
    EXPECT_EQ(Eq(net, v).SubstituteConstantParents(false), -3);
    ASSERT_EQ(Eq(net, y).EvaluateWithParentValues({{"k", 3}}, value), 0);
    EXPECT_EQ(value, 11.0);
    const int z = AddEquation(net, "z", "z = k * 2");
    EXPECT_EQ(Eq(net, z).EvaluateWithParentValues({}, value), -2);
}

// Interval count changes reach discrete children as inserted or deleted parent states.
TEST(EquationDef, DiscreteChildFollowsTheIntervalCount) {
    QUV_network net;
    const int y = AddEquation(net, "y", "y = Normal(0, 1)");
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"a", 0}, {"b", 1}}, -1, 1), 0);
    const int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(y, c), 0);
    const QUV_doubleMatrix* table = net.GetNode(c)->GetDefinition()->GetTable();
    ASSERT_EQ(table->GetDimensionSize(0), 2);
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"a", -0.5}, {"b", 0}, {"c", 0.5}, {"d", 1}}, -1, 1), 0);
    EXPECT_EQ(net.GetNode(c)->GetDefinition()->GetTable()->GetDimensionSize(0), 4);
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"a", 0.5}, {"b", 1}}, -1, 1), 0);
    EXPECT_EQ(net.GetNode(c)->GetDefinition()->GetTable()->GetDimensionSize(0), 2);
    EXPECT_EQ(Eq(net, y).SetDiscIntervals({}, -1, 1), -51);
}

// Intervals set anew by several at once reach every discrete child as single insertions and deletions,
// while the parent already holds its final count. Five intervals over [-1, 1] become the two that end at
// -0.2 and 1: the first, third and fourth go, and the children keep what they had for the other two,
// but for a noisy-MAX: the last column of its parent's block stands for the distinguished outcome, so e's
// column there becomes the indicator (0, 1) whatever it held.
TEST(EquationDef, ChildrenOfEveryKindFollowSeveralIntervalsAtOnce) {
    const std::vector<QUV_equationInterval> five = {
        {"a", -0.6}, {"b", -0.2}, {"c", 0.2}, {"d", 0.6}, {"e", 1}};
    const std::vector<QUV_equationInterval> two = {{"b", -0.2}, {"e", 1}};
    for (int kind : {QUV_TYPE_CPT, QUV_TYPE_TRUTHTABLE, QUV_TYPE_NOISY_MAX, QUV_TYPE_NOISY_ADDER}) {
        SCOPED_TRACE(kind);
        QUV_network net;
        const int y = AddEquation(net, "y", "y = Normal(0, 1)");
        ASSERT_EQ(Eq(net, y).SetDiscIntervals(five, -1, 1), 0);
        const int c = net.AddNode(kind, "c");
        ASSERT_EQ(net.AddArc(y, c), 0);
        QUV_nodeDef& child = *net.GetNode(c)->GetDefinition();
        // Column or row i is (i / 10, 1 - i / 10): each one can be told apart.
        std::vector<double> values;
        for (int i = 0; i < child.GetParameters()->GetSize() / 2; ++i) {
            values.insert(values.end(), {i / 10.0, 1 - i / 10.0});
        }
        if (kind == QUV_TYPE_TRUTHTABLE) {
            // A truth table holds only 0 and 1: b and e, the survivors, are the only columns (0, 1), so
            // keeping any other column shows.
            values = {1, 0, 0, 1, 1, 0, 1, 0, 0, 1};
        }
        ASSERT_EQ(child.SetDefinitionVector(values), 0);
        const std::vector<double> before(child.GetParameters()->GetData(),
                                         child.GetParameters()->GetData() + child.GetParameters()->GetSize());

        ASSERT_EQ(Eq(net, y).SetDiscIntervals(two, -1, 1), 0);
        const QUV_doubleMatrix& after = *child.GetParameters();
        const bool ci = kind == QUV_TYPE_NOISY_MAX || kind == QUV_TYPE_NOISY_ADDER;
        EXPECT_EQ(after.GetSize(), ci ? (1 + 2) * 2 : 2 * 2);
        EXPECT_EQ(child.GetTable()->GetSize(), 2 * 2);
        auto column = [](const QUV_doubleMatrix& t, int i) {
            return std::vector<double>{t.GetData()[2 * i], t.GetData()[2 * i + 1]};
        };
        auto old = [&](int i) { return std::vector<double>{before[2 * i], before[2 * i + 1]}; };
        EXPECT_EQ(column(after, 0), old(1));
        if (kind == QUV_TYPE_NOISY_MAX) {
            EXPECT_EQ(static_cast<QUV_noisyMAX&>(child).GetParentOutcomeStrengths()[0].GetSize(), 2);
            EXPECT_EQ(column(after, 1), (std::vector<double>{0, 1}));
            EXPECT_NE(old(4), (std::vector<double>{0, 1}));
        } else {
            EXPECT_EQ(column(after, 1), old(4));
        }
        if (kind == QUV_TYPE_NOISY_ADDER) {
            // e, the last interval, stays distinguished.
            EXPECT_EQ(static_cast<QUV_noisyAdder&>(child).GetParentDistinguishedStates()[0], 1);
        }
        if (ci) {
            EXPECT_EQ(column(after, 2), old(5));
        }

        ASSERT_EQ(Eq(net, y).SetDiscIntervals(five, -1, 1), 0);
        EXPECT_EQ(child.GetParameters()->GetSize(), ci ? (1 + 5) * 2 : 5 * 2);
        EXPECT_EQ(child.GetTable()->GetSize(), 5 * 2);
    }
}

// A fault node's conversion marks the intervals outside its nominal range.
TEST(EquationDef, ConversionOfAFaultNodeMarksIntervalsOutsideTheNominalRange) {
    QUV_network net;
    const int y = AddEquation(net, "y", "y = Normal(5, 3)");
    QUV_equation& def = Eq(net, y);
    ASSERT_EQ(def.SetDiscIntervals({{"low", 0}, {"ok", 10}, {"high", 20}}, -5, 20), 0);
    ASSERT_EQ(def.SetNominalBounds(0, 10), 0);
    ASSERT_EQ(def.SetDefaultValue(4), 0);
    net.GetNode(y)->SetDiagType(QUV_DIAG_FAULT);
    QUV_conversionData data(&net, y);
    def.GetConversionData(data);
    ASSERT_NE(data.diagBlock.Get(), nullptr);
    EXPECT_EQ(data.diagBlock.Get()->defaultOutcome, 1);
    ASSERT_EQ(data.diagBlock.Get()->records.size(), 3u);
    EXPECT_TRUE(data.diagBlock.Get()->records[0].fault);
    EXPECT_FALSE(data.diagBlock.Get()->records[1].fault);
    EXPECT_TRUE(data.diagBlock.Get()->records[2].fault);
    ASSERT_NE(data.outcomeIds.Get(), nullptr);
    EXPECT_STREQ(data.outcomeIds.Get()->At(2), "high");
    ASSERT_NE(data.numericValues.Get(), nullptr);
    EXPECT_EQ(data.numericValues.Get()->GetSize(), 4);
    ASSERT_NE(data.table.Get(), nullptr);
    EXPECT_EQ(data.table.Get()->GetSize(), 3);
}

// An equation parent whose bounds leave no room for intervals has no states: as an arc from it to a
// table kind is refused, so is a change of its child to a table kind, before any arc goes.
TEST(EquationDef, ChildOfAParentWithoutStatesKeepsItsKind) {
    const int kinds[] = {QUV_TYPE_CPT, QUV_TYPE_TRUTHTABLE, QUV_TYPE_NOISY_MAX};
    for (int kind : kinds) {
        SCOPED_TRACE(kind);
        QUV_network net;
        const int x = AddEquation(net, "x", "x = Normal(0, 1)");
        ASSERT_EQ(Eq(net, x).SetBounds(5e-324, 5e-324), 0);
        const int w = AddEquation(net, "w", "w = Normal(0, 1)");
        const int y = AddEquation(net, "y", "y = If(x > 0, w, 1)");
        EXPECT_EQ(net.GetNode(y)->ChangeType(kind), -2);
        EXPECT_EQ(LastMessage(net), "Node 'y' cannot take a table over its parent 'x', which has no states");
        EXPECT_EQ(net.GetNode(y)->GetDefinition()->GetType(), QUV_TYPE_EQUATION);
        EXPECT_EQ(ParentIds(net, y), (std::vector<std::string>{"x", "w"}));
        EXPECT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_MAU), 0);
        const int c = net.AddNode(QUV_TYPE_CPT, "c");
        EXPECT_NE(net.AddArc(x, c), 0);
        (void)w;
    }
}

// Both ways: a table kind becomes an equation with its interval bounds, and back.
TEST(EquationDef, ChangeTypeBothWays) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "a");
    const int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(a, c), 0);
    auto* cd = static_cast<QUV_discDef*>(net.GetNode(c)->GetDefinition());
    ASSERT_EQ(cd->SetIntervals({0, 2, 5}, false), 0);
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_EQUATION), 0);
    QUV_equation& def = Eq(net, c);
    EXPECT_EQ(def.GetEquation().ToString(), "c=a");
    EXPECT_EQ(def.GetLowerBound(), 0.0);
    EXPECT_EQ(def.GetUpperBound(), 5.0);
    ASSERT_EQ(def.GetDiscIntervals().size(), 2u);
    EXPECT_EQ(def.GetDiscIntervals()[0].boundary, 2.0);
    EXPECT_EQ(def.GetDiscIntervals()[0].id, "State0");
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_CPT), 0);
    const QUV_doubleMatrix* table = net.GetNode(c)->GetDefinition()->GetTable();
    ASSERT_EQ(table->GetSize(), 4);
    // c = a over the states 0 and 1 of a: both fall into (0, 2].
    EXPECT_EQ(std::vector<double>(table->GetData(), table->GetData() + 4), (std::vector<double>{1, 0, 1, 0}));
}

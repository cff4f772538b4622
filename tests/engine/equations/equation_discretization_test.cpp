#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/user_properties.h"
#include "definitions/disc_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"

namespace {

int AddEquation(QUV_network& net, const char* id, const char* text) {
    const int h = net.AddNode(QUV_TYPE_EQUATION, id);
    EXPECT_EQ(static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition())->SetEquation(text), 0) << text;
    return h;
}

QUV_equation& Eq(QUV_network& net, int h) { return *static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition()); }

std::vector<double> Cells(const QUV_doubleMatrix* m) {
    return m == nullptr ? std::vector<double>() : std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

std::string LastMessage(const QUV_network& net) {
    const int n = net.GetLogger().GetNumberOfEntries();
    return n > 0 ? net.GetLogger().GetMessage(n - 1) : "";
}

}  // namespace

TEST(EquationDiscretization, RandomRootIsSampledIntoItsIntervalsAndRepeatsWithASeed) {
    QUV_network net;
    net.SetRandomSeed(11);
    net.SetDiscretizationSampleCount(1000);
    const int x = AddEquation(net, "x", "x = Normal(0, 1)");
    ASSERT_EQ(Eq(net, x).SetDiscIntervals({{"a", 0}, {"b", 1}}, -1, 1), 0);
    const std::vector<double> first = Cells(Eq(net, x).GetDiscretizedTable());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NEAR(first[0], 0.5, 0.06);
    EXPECT_DOUBLE_EQ(first[0] + first[1], 1.0);
    const std::string report = LastMessage(net);
    EXPECT_EQ(report.rfind("Discretization problem in node x:  Underflow samples: ", 0), 0u) << report;
    EXPECT_NE(report.find(" loBound=-1  Overflow samples: "), std::string::npos) << report;
    EXPECT_NE(report.find(" hiBound=1  Total valid samples: "), std::string::npos) << report;
    EXPECT_NE(report.find(" of 1000"), std::string::npos) << report;
    Eq(net, x).ClearDiscretizationCache();
    EXPECT_EQ(Cells(Eq(net, x).GetDiscretizedTable()), first);
}

// Discrete parents without intervals are looked up at their state index; the deterministic table is
// exact, and a state that no configuration reaches keeps 0 even with zero avoidance on.
TEST(EquationDiscretization, DeterministicTableOverDiscreteParentsIsExact) {
    QUV_network net;
    const int a = net.AddNode(QUV_TYPE_CPT, "a");
    const int b = net.AddNode(QUV_TYPE_CPT, "b");
    net.SetDiscretizationSampleCount(3);
    const int y = AddEquation(net, "y", "y = a + 2*b");
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"", 0.5}, {"", 1.5}, {"", 2.5}, {"", 3.5}, {"", 9}}, -0.5, 9), 0);
    ASSERT_EQ(net.GetZeroAvoidance(), true);
    const std::vector<double> expected = {1, 0, 0, 0, 0,   // a=0 b=0
                                          0, 0, 1, 0, 0,   // a=0 b=1
                                          0, 1, 0, 0, 0,   // a=1 b=0
                                          0, 0, 0, 1, 0};  // a=1 b=1
    EXPECT_EQ(Cells(Eq(net, y).GetDiscretizedTable()), expected);

    // Evidence on a parent removes its dimension; other evidence makes another table.
    ASSERT_EQ(net.GetNode(b)->GetValue()->SetEvidence(1), 0);
    EXPECT_EQ(Cells(Eq(net, y).GetDiscretizedTable()), (std::vector<double>{0, 0, 1, 0, 0, 0, 0, 0, 1, 0}));
    ASSERT_EQ(net.GetNode(b)->GetValue()->SetEvidence(0), 0);
    EXPECT_EQ(Cells(Eq(net, y).GetDiscretizedTable()), (std::vector<double>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_NE(Eq(net, y).GetDiscSignature(), nullptr);
    ASSERT_EQ(Eq(net, y).GetDiscSignature()->size(), 1u);
    EXPECT_EQ(Eq(net, y).GetDiscSignature()->front().handle, b);
    // The conversion table has every parent.
    ASSERT_EQ(Eq(net, y).Discretize(false), 0);
    EXPECT_EQ(Cells(Eq(net, y).GetDiscretizedTable()).size(), 10u);
    EXPECT_EQ(Eq(net, y).Discretize(false), 0);
    (void)a;
}

TEST(EquationDiscretization, ZeroAvoidanceAndEmptyColumns) {
    const int samples = 500;
    QUV_network net;
    net.SetRandomSeed(3);
    net.SetDiscretizationSampleCount(samples);
    const int x = AddEquation(net, "x", "x = Uniform(4, 5)");
    ASSERT_EQ(Eq(net, x).SetDiscIntervals({{"", 1}, {"", 2}, {"", 10}}, 0, 10), 0);
    const double s = samples;
    EXPECT_EQ(Cells(Eq(net, x).GetDiscretizedTable()), (std::vector<double>{1 / (s + 2), 1 / (s + 2), s / (s + 2)}));
    net.SetZeroAvoidance(false);
    EXPECT_EQ(Cells(Eq(net, x).GetDiscretizedTable()), (std::vector<double>{0, 0, 1}));

    // Every result above the upper bound: the column is uniform and reported.
    ASSERT_EQ(Eq(net, x).SetEquation("x = Uniform(20, 30)"), 0);
    const double third = 1.0 / 3;
    EXPECT_EQ(Cells(Eq(net, x).GetDiscretizedTable()), (std::vector<double>{third, third, third}));
    EXPECT_NE(LastMessage(net).find("  CPT configs with no valid samples: 1 of 1"), std::string::npos) << LastMessage(net);
}

// A constant equation parent is fixed to its value and gives no dimension; an unsolvable equation
// has no table.
TEST(EquationDiscretization, ConstantParentsAreFixed) {
    QUV_network net;
    const int c = AddEquation(net, "c", "c = 3");
    const int y = AddEquation(net, "y", "y = c + 1");
    ASSERT_EQ(Eq(net, y).SetDiscIntervals({{"", 3.5}, {"", 10}}, 0, 10), 0);
    EXPECT_EQ(Cells(Eq(net, y).GetDiscretizedTable()), (std::vector<double>{0, 1}));
    ASSERT_EQ(Eq(net, y).GetDiscSignature()->size(), 1u);
    EXPECT_EQ(Eq(net, y).GetDiscSignature()->front().low, 3.0);
    (void)c;
}

// A parent fixed to a value that is not a number is fixed the same way the next time: the cached
// table stands, and the table a caller borrowed stays alive, however often it is asked for.
TEST(EquationDiscretization, ParentFixedToNaNKeepsTheCachedTable) {
    for (const char* constant : {"c = Gammaln(-1.7976931348623157e308)", "c = 0/0", "c = Sqrt(-1)"}) {
        SCOPED_TRACE(constant);
        QUV_network net;
        AddEquation(net, "c", constant);
        // Every result lies above the upper bound 1, so each computation of the table logs its report.
        const int y = AddEquation(net, "y", "y = If(c > 0, c, 2)");
        const QUV_doubleMatrix* first = Eq(net, y).GetDiscretizedTable();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(Eq(net, y).GetDiscSignature()->size(), 1u);
        EXPECT_TRUE(std::isnan(Eq(net, y).GetDiscSignature()->front().low));
        const std::vector<double> cells = Cells(first);
        const int entries = net.GetLogger().GetNumberOfEntries();
        EXPECT_EQ(Eq(net, y).GetDiscretizedTable(), first);
        EXPECT_EQ(Eq(net, y).Discretize(true), 0);
        EXPECT_EQ(Eq(net, y).GetDiscretizedTable(), first);
        EXPECT_EQ(Cells(first), cells);
        EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), entries);  // nothing computed again
    }
}

// Unrolled copies of one plate node without fixed parents share one table.
TEST(EquationDiscretization, PlateCopiesShareATable) {
    QUV_network net;
    const int p = net.AddNode(QUV_TYPE_CPT, "p");
    const int a = AddEquation(net, "a", "a = p + Normal(0, 1)");
    const int b = AddEquation(net, "b", "b = p + Normal(0, 1)");
    for (int h : {a, b}) {
        ASSERT_EQ(net.GetNode(h)->GetHeader().GetUserProperties().AddProperty("QUV_PLATE_NODE", "7 1"), 0);
        ASSERT_EQ(Eq(net, h).SetDiscIntervals({{"", 0}, {"", 1}}, -5, 5), 0);
    }
    const QUV_doubleMatrix* shared = Eq(net, a).GetDiscretizedTable();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Eq(net, b).GetDiscretizedTable(), shared);
    ASSERT_EQ(net.GetNode(p)->GetValue()->SetEvidence(0), 0);
    const QUV_doubleMatrix* own = Eq(net, b).GetDiscretizedTable();
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->GetSize(), 2);
}

// Bounds with no double strictly between them leave no room for the two intervals of the automatic
// discretization: the table of the node, and of an equation child that would take it as a dimension,
// is refused with the reason, and so is an update that needs them, rather than dividing by a count of
// no intervals.
TEST(EquationDiscretization, BoundsWithoutRoomForTwoIntervalsRefuseTheTable) {
    const double max = std::numeric_limits<double>::max();
    struct Case {
        double lo, hi;
        const char* bounds;  // as the message writes them
    };
    const Case cases[] = {
        {1, 1, "1 and 1"},
        {0, 0, "0 and 0"},
        {-1e308, std::nextafter(-1e308, 0.0), "-1e+308 and -1e+308"},
        {5e-324, 1e-323, "4.94066e-324 and 9.88131e-324"},
        {max, std::numeric_limits<double>::infinity(), "1.79769e+308 and inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds);
        QUV_network net;
        net.SetRandomSeed(3);
        const int x = AddEquation(net, "x", "x = Normal(0, 1)");
        const int y = AddEquation(net, "y", "y = x + Normal(0, 1)");
        ASSERT_EQ(Eq(net, x).SetBounds(c.lo, c.hi), 0);
        const std::string reason =
            std::string("node x has no intervals, its bounds ") + c.bounds + " leave no room for two";
        EXPECT_EQ(Eq(net, x).Discretize(true), -4);
        EXPECT_EQ(LastMessage(net), "Discretization problem in node x: " + reason);
        EXPECT_EQ(Eq(net, x).GetDiscretizedTable(), nullptr);
        EXPECT_FALSE(Eq(net, x).HasIntervals());
        EXPECT_EQ(Eq(net, y).Discretize(true), -4);
        EXPECT_EQ(LastMessage(net), "Discretization problem in node y: " + reason);
        EXPECT_EQ(Eq(net, y).GetDiscretizedTable(), nullptr);
        // Evidence on y leaves forward simulation out: the update needs both tables.
        ASSERT_EQ(net.GetNode(y)->GetValue()->SetContEvidence(0.5), 0);
        EXPECT_EQ(net.UpdateBeliefs(), -4);
        EXPECT_EQ(LastMessage(net).find("Discretization problem in node "), 0u) << LastMessage(net);
        EXPECT_NE(LastMessage(net).find(reason), std::string::npos) << LastMessage(net);
    }
}

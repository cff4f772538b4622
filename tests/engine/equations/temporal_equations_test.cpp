// Temporal equations of plate equation nodes: storing a list, the references it makes, how arcs,
// node deletion, renaming and temporal type changes rewrite it, and the slice equations of unrolling.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/equation_evaluation.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"

namespace {

struct EquationNet {
    QUV_network net;

    int Add(const char* id, int temporalType = QUV_PLATE) {
        const int h = net.AddNode(QUV_TYPE_EQUATION, id);
        EXPECT_GE(h, 0);
        if (temporalType != QUV_CONTEMPORAL) {
            EXPECT_EQ(net.SetTemporalType(h, temporalType), 0);
        }
        return h;
    }
    QUV_equation& Def(int h) { return static_cast<QUV_equation&>(*net.GetNode(h)->GetDefinition()); }
    int Set(int h, const std::vector<std::string>& texts, std::string* message = nullptr) {
        int index = 0, position = 0;
        std::string text;
        const int status = Def(h).SetTemporalEquations(texts, index, position, text);
        if (message) *message = std::to_string(index) + "@" + std::to_string(position) + ": " + text;
        return status;
    }
    std::vector<std::string> List(int h) {
        std::vector<std::string> out;
        EXPECT_EQ(Def(h).GetTemporalEquations(out), 0);
        return out;
    }
    std::string Own(int h) { return Def(h).GetEquation().ToString(); }
};

std::vector<std::string> Ids(QUV_network& net, const QUV_intArray& handles) {
    std::vector<std::string> out;
    for (int h : handles) out.push_back(net.GetNode(h)->GetId());
    return out;
}

}  // namespace

TEST(TemporalEquations, StoringAListSetsTheStaticParentsAndTheDelays) {
    EquationNet e;
    const int x = e.Add("x");
    const int y = e.Add("y");
    const int c = e.Add("c", QUV_CONTEMPORAL);
    ASSERT_EQ(e.Set(x, {"x{0} = c", "x{t} = 0.5 * x{t-1} + y{t} + y{t-2}"}), 0);
    EXPECT_EQ(e.List(x), (std::vector<std::string>{"x{0}=c", "x{t}=0.5*x{t-1}+y{t}+y{t-2}"}));
    // Only the undelayed references are static parents; the delays are temporal arcs.
    EXPECT_EQ(Ids(e.net, e.net.GetNode(x)->GetParents()), (std::vector<std::string>{"y", "c"}));
    QUV_intArray orders;
    ASSERT_EQ(e.net.GetTemporalOrders(x, orders), 0);
    EXPECT_EQ(std::vector<int>(orders.begin(), orders.end()), std::vector<int>{2});
    EXPECT_TRUE(e.net.TemporalArcExists(x, x, 1));
    EXPECT_TRUE(e.net.TemporalArcExists(y, x, 2));
    EXPECT_FALSE(e.net.TemporalArcExists(y, x, 1));
    EXPECT_EQ(e.net.GetMaxTemporalOrder(), 2);
    EXPECT_EQ(e.net.GetMaxNodeTemporalOrder(x), 0);
    // A refused list changes nothing; a node outside the plate is refused with -51.
    std::string message;
    EXPECT_EQ(e.Set(x, {"x{0} = 1", "x{t} = nobody{t}"}, &message), -2);
    EXPECT_EQ(message, "1@7: nobody{t}: Unknown node identifier");
    EXPECT_EQ(e.List(x).size(), 2u);
    EXPECT_EQ(e.Set(c, {"c = 1"}, &message), -51);
    EXPECT_EQ(message, "-1@-1: c is not a temporal plate node");
    // One equation: the node's own, without temporal equations.
    ASSERT_EQ(e.Set(x, {"x = c + 1"}), 0);
    EXPECT_EQ(e.List(x), std::vector<std::string>{"x=c+1"});
    EXPECT_FALSE(e.net.TemporalArcExists(x, x, 1));
    EXPECT_EQ(e.net.GetMaxTemporalOrder(), -1);
}

TEST(TemporalEquations, ArcsNodesNamesAndTypesRewriteThem) {
    EquationNet e;
    const int y = e.Add("y");
    const int w = e.Add("w");
    const int z = e.Add("z", QUV_CONTEMPORAL);
    const int x = e.Add("x");
    ASSERT_EQ(e.net.AddArc(z, x), 0);
    ASSERT_EQ(e.Set(x, {"x{0} = z", "x{t} = x{t-1} + w{t-1} + z"}), 0);
    // Renaming reaches the stored equations.
    ASSERT_EQ(e.net.GetNode(w)->GetHeader().SetId("v"), 0);
    EXPECT_EQ(e.List(x)[1], "x{t}=x{t-1}+v{t-1}+z");
    // A contemporal parent moving into the plate takes the left side's subscript.
    ASSERT_EQ(e.net.SetTemporalType(z, QUV_PLATE), 0);
    EXPECT_EQ(e.List(x), (std::vector<std::string>{"x{0}=z{0}", "x{t}=x{t-1}+v{t-1}+z{t}"}));
    // Deleting the temporal arc from v removes its reference; the self reference keeps the list.
    ASSERT_EQ(e.net.DeleteTemporalArc(w, x, 1), 0);
    EXPECT_EQ(e.List(x)[1], "x{t}=x{t-1}+z{t}");
    // A temporal arc from y adds y{t} under x{t+1}... here into the order-1 equation.
    ASSERT_EQ(e.net.AddTemporalArc(y, x, 1), 0);
    EXPECT_EQ(e.List(x)[1], "x{t}=x{t-1}+z{t}+y{t-1}");
    // Deleting a node referenced at a delay removes it from every equation; an equation left naming
    // nothing at its order goes, since it would read back as one of a lower order.
    ASSERT_EQ(e.Set(x, {"x{0} = 1", "x{t} = x{t-1}", "x{t} = y{t-2}"}), 0);
    ASSERT_EQ(e.net.DeleteNode(y), 0);
    EXPECT_EQ(e.List(x), (std::vector<std::string>{"x{0}=1", "x{t}=x{t-1}"}));
    // Deleting the last temporal arc drops the object and every subscript of the own equation.
    ASSERT_EQ(e.Set(x, {"x{0} = z{0}", "x{t} = x{t-1}"}), 0);
    ASSERT_EQ(e.net.DeleteTemporalArc(x, x, 1), 0);
    EXPECT_EQ(e.List(x), std::vector<std::string>{"x=z"});
    EXPECT_FALSE(e.net.GetTemporalNetwork()->HasTemporalEquations(e.Def(x)));
}

TEST(TemporalEquations, AStaticArcDeletedFromAnAbsoluteListLeavesNoEmptyObject) {
    EquationNet e;
    const int y = e.Add("y");
    const int x = e.Add("x");
    // The later equations use absolute slices only: the object has no delayed reference.
    ASSERT_EQ(e.Set(x, {"x{0} = y{0}", "x{1} = y{1} + 2"}), 0);
    ASSERT_EQ(e.net.DeleteArc(y, x), 0);
    EXPECT_FALSE(e.net.GetTemporalNetwork()->HasTemporalEquations(e.Def(x)));
    EXPECT_EQ(e.List(x), std::vector<std::string>{"x=0"});
    EXPECT_EQ(e.net.GetMaxTemporalOrder(), -1);
}

TEST(TemporalEquations, UnrollingWritesOneEquationPerSlice) {
    EquationNet e;
    const int c = e.Add("c", QUV_CONTEMPORAL);
    ASSERT_EQ(e.Def(c).SetEquation("c = 2"), 0);
    const int x = e.Add("x");
    ASSERT_EQ(e.Set(x, {"x{0} = 10", "x{t} = 0.5 * x{t-1} + c + t"}), 0);
    ASSERT_EQ(e.net.SetSliceCount(4), 0);
    QUV_network u;
    std::vector<int> mapping;
    ASSERT_EQ(e.net.Unroll(u, mapping), 0);
    ASSERT_EQ(mapping.size(), 4u);
    auto equationOf = [&](int s) {
        return static_cast<const QUV_equation*>(u.GetNode(mapping[s])->GetDefinition())->GetEquation().ToString();
    };
    EXPECT_EQ(equationOf(0), "x=10");
    EXPECT_EQ(equationOf(3), "x_3=0.5*x_2+c+3");
    ASSERT_EQ(e.net.UpdateBeliefs(), 0);
    std::vector<double> means, deviations;
    ASSERT_EQ(e.net.GetNode(x)->GetValue()->GetTemporalMeanStdDevVectors(means, deviations), 0);
    double expected = 10.0;
    for (int s = 0; s < 4; ++s) {
        if (s > 0) expected = 0.5 * expected + 2.0 + s;
        EXPECT_DOUBLE_EQ(means[s], expected) << s;
        EXPECT_EQ(deviations[s], 0.0);
    }
}

// What an equation node's value, its discretized table and the text literals of equations follow: the
// evidence entered on the node, every input of the table, the outcomes a literal names, and the
// evidence a change of kind carries over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/disc_def.h"
#include "definitions/equation_evaluation.h"
#include "equations/equation_def.h"

namespace {

QUV_equation& Eq(QUV_network& net, int h) { return *static_cast<QUV_equation*>(net.GetNode(h)->GetDefinition()); }

int AddEquation(QUV_network& net, const char* id, const std::string& text, double lo, double hi, int intervals) {
    const int h = net.AddNode(QUV_TYPE_EQUATION, id);
    EXPECT_EQ(Eq(net, h).SetEquation(text), 0) << text;
    EXPECT_EQ(Eq(net, h).SetBounds(lo, hi), 0);
    if (intervals > 0) {
        EXPECT_EQ(Eq(net, h).SetUniformDiscretization(intervals), 0);
    }
    return h;
}

std::vector<double> Values(const QUV_network& net, int h) {
    const QUV_doubleMatrix* m = net.GetNode(h)->GetValue()->GetMatrix();
    return std::vector<double>(m->GetData(), m->GetData() + m->GetSize());
}

std::vector<double> Table(QUV_network& net, int h) {
    const QUV_doubleMatrix* m = Eq(net, h).GetDiscretizedTable();
    return m ? std::vector<double>(m->GetData(), m->GetData() + m->GetSize()) : std::vector<double>();
}

std::string LastMessage(const QUV_network& net) {
    const int n = net.GetLogger().GetNumberOfEntries();
    return n > 0 ? net.GetLogger().GetMessage(n - 1) : "";
}

}  // namespace

// Evidence entered after an update is the value at once, marked valid: an exact update run again
// keeps observed values as they stand and must find the observed interval there, not the posterior.
TEST(EquationInputs, EvidenceIsTheValueAsSoonAsItIsEntered) {
    QUV_network net;
    net.SetRandomSeed(11);
    AddEquation(net, "X", "X = Normal(0, 3)", -12, 12, 4);
    const int y = AddEquation(net, "Y", "Y = X + Normal(0, 1)", -12, 12, 4);
    const int w = AddEquation(net, "W", "W = 2*X", -12, 12, 4);
    ASSERT_EQ(net.GetNode(y)->GetValue()->SetContEvidence(1.0), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0);
    QUV_nodeVal* value = net.GetNode(w)->GetValue();
    ASSERT_TRUE(value->IsValid());
    for (const auto& [observed, hot] : std::vector<std::pair<double, int>>{{-7.0, 0}, {9.5, 3}, {-7.0, 0}}) {
        ASSERT_EQ(value->SetContEvidence(observed), 0);
        std::vector<double> expected(4, 0.0);
        expected[static_cast<size_t>(hot)] = 1.0;
        EXPECT_TRUE(value->IsValid());
        EXPECT_EQ(Values(net, w), expected) << observed;
        ASSERT_EQ(net.UpdateBeliefs(), 0);
        EXPECT_EQ(Values(net, w), expected) << observed;
        double mean = 0.0;
        ASSERT_EQ(value->GetMean(mean), 0);
        EXPECT_EQ(mean, hot == 0 ? -9.0 : 9.0);  // the middle of (-12, -6] or (6, 12]
    }
    // Without intervals the number itself stands until the next update.
    QUV_network plain;
    const int a = plain.AddNode(QUV_TYPE_EQUATION, "A");
    ASSERT_EQ(plain.UpdateBeliefs(), 0);
    auto* samples = static_cast<QUV_equationEvaluation*>(plain.GetNode(a)->GetValue());
    ASSERT_EQ(samples->SetContEvidence(0.25), 0);
    EXPECT_TRUE(samples->IsValid());
    double mean = 0.0;
    ASSERT_EQ(samples->GetMean(mean), 0);
    EXPECT_EQ(mean, 0.25);
}

// Each input of the table, changed, draws it again: the table then equals one drawn for a network
// that had the new input from the start.
TEST(EquationInputs, EveryInputOfTheTableDrawsItAgain) {
    auto make = [](QUV_network& net, const std::vector<std::string>& functions, int seed) {
        int index = 0, position = 0;
        std::string message;
        ASSERT_EQ(net.SetExtFunctions(functions, index, position, message), 0) << message;
        net.SetRandomSeed(seed);
        AddEquation(net, "X", "X = Normal(0, 1)", -4, 4, 4);
        net.AddNode(QUV_TYPE_CPT, "D");
        AddEquation(net, "Y", "Y = F(X) + D + Normal(0, 1)", -8, 8, 8);
    };
    struct Case {
        const char* name;
        std::vector<std::string> functions;
        int seed;
        bool parentKind;
    };
    for (const Case& c : {Case{"functions", {"F(x) = x + 5"}, 3, false}, Case{"seed", {"F(x) = x"}, 77, false},
                          Case{"parent kind", {"F(x) = x"}, 3, true}}) {
        QUV_network net;
        make(net, {"F(x) = x"}, 3);
        const int y = net.FindNode("Y");
        const std::vector<double> before = Table(net, y);
        ASSERT_FALSE(before.empty());
        int index = 0, position = 0;
        std::string message;
        ASSERT_EQ(net.SetExtFunctions(c.functions, index, position, message), 0);
        net.SetRandomSeed(c.seed);
        if (c.parentKind) {
            ASSERT_EQ(net.GetNode(net.FindNode("D"))->ChangeType(QUV_TYPE_EQUATION), 0);
        }
        QUV_network fresh;
        make(fresh, c.functions, c.seed);
        if (c.parentKind) {
            ASSERT_EQ(fresh.GetNode(fresh.FindNode("D"))->ChangeType(QUV_TYPE_EQUATION), 0);
        }
        const std::vector<double> after = Table(net, y);
        EXPECT_EQ(after, Table(fresh, fresh.FindNode("Y"))) << c.name;
        EXPECT_NE(after, before) << c.name;
    }
}

// A renamed outcome takes the text literals naming it along; one a literal names cannot be deleted,
// nor can its node become an equation node, whose intervals no literal names.
TEST(EquationInputs, TextLiteralsFollowTheOutcomesTheyName) {
    QUV_network net;
    const int d = net.AddNode(QUV_TYPE_CPT, "D");
    auto* disc = static_cast<QUV_discDef*>(net.GetNode(d)->GetDefinition());
    ASSERT_EQ(disc->RenameOutcome(0, "low"), 0);
    ASSERT_EQ(disc->RenameOutcome(1, "high"), 0);
    ASSERT_EQ(disc->AddOutcome("spare"), 0);
    const int y = AddEquation(net, "Y", "Y = If(D = \"high\", 20, 0) + Switch(D, \"low\", 1, \"high\", 2, 0)", -1, 30, 0);
    ASSERT_EQ(disc->RenameOutcome(1, "top"), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "Y=If(D=\"top\",20,0)+Switch(D,\"low\",1,\"top\",2,0)");
    // A rename by position, two outcomes swapping their ids, goes through at once.
    ASSERT_EQ(disc->RenameOutcomesStrings({"top", "low", "spare"}), 0);
    EXPECT_EQ(Eq(net, y).GetEquation().ToString(), "Y=If(D=\"low\",20,0)+Switch(D,\"top\",1,\"low\",2,0)");

    EXPECT_EQ(disc->DeleteOutcome(1), -2);
    EXPECT_EQ(LastMessage(net), "Outcome 'low' of node 'D' cannot be deleted: the equation of node 'Y' names it");
    EXPECT_EQ(disc->GetNumberOfOutcomes(), 3);
    EXPECT_EQ(disc->SetNumberOfOutcomes(2), 0);  // the spare one, which no literal names
    EXPECT_EQ(net.GetNode(d)->ChangeType(QUV_TYPE_EQUATION), -2);
    EXPECT_EQ(LastMessage(net),
              "Node 'D' cannot become an EQUATION node: the equation of node 'Y' names its outcome 'low'");
    EXPECT_EQ(net.GetNode(d)->GetDefinition()->GetType(), QUV_TYPE_CPT);
    ASSERT_EQ(net.GetNode(d)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    std::string text;
    ASSERT_EQ(net.WriteString(text), 0);
    QUV_network back;
    ASSERT_EQ(back.ReadString(text.c_str()), 0) << LastMessage(back);
}

// A number observed on an equation node is carried into a discrete kind whose intervals hold it.
TEST(EquationInputs, ChangeOfKindCarriesTheObservedNumber) {
    for (const auto& [x, outcome] : std::vector<std::pair<double, int>>{{-7.0, 0}, {2.5, 2}, {50.0, -1}}) {
        QUV_network net;
        const int w = AddEquation(net, "W", "W = Normal(0, 3)", -12, 12, 4);
        ASSERT_EQ(net.GetNode(w)->GetValue()->SetContEvidence(x), 0);
        ASSERT_EQ(net.GetNode(w)->ChangeType(QUV_TYPE_CPT), 0);
        const QUV_nodeVal* value = net.GetNode(w)->GetValue();
        EXPECT_EQ(value->GetEvidence(), outcome < 0 ? -2 : outcome) << x;
        double back = 0.0;
        EXPECT_EQ(value->GetContEvidence(back), outcome < 0 ? -51 : 0) << x;
        if (outcome >= 0) {
            EXPECT_EQ(back, x);
        }
    }
}

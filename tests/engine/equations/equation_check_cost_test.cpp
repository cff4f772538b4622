// An equation is checked against the nodes it names, walking from them and from its node at once, not
// over every node of the network: equations set one by one through the API, or read from a file, cost
// a few steps each however many nodes the network holds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"
#include "formats/foreign_files.h"
#include "work_growth.h"

using tolva_test::ExpectLinearGrowth;

namespace {

QUV_equation& Eq(QUV_network& net, int h) { return static_cast<QUV_equation&>(*net.GetNode(h)->GetDefinition()); }

std::string Id(int i) { return "X" + std::to_string(i); }

// X0 = 1, X(i) = X(i-1) + 1: each new node's equation names the one before.
void BuildChain(QUV_network& net, int n) {
    for (int i = 0; i < n; ++i) {
        const int h = net.AddNode(QUV_TYPE_EQUATION, Id(i).c_str());
        ASSERT_EQ(Eq(net, h).SetEquation(Id(i) + " = " + (i ? Id(i - 1) + " + 1" : "1")), 0) << i;
    }
}

}  // namespace

TEST(EquationCheck, ChainsOfEquationsCostAFewStepsPerEquation) {
    ExpectLinearGrowth(
        "equations set through the API", 1500, {QUV_WORK_GRAPH_STEP, QUV_WORK_NAME_COMPARE},
        [](int n) {
            QUV_network net;
            BuildChain(net, n);
            EXPECT_EQ(foreign::Parents(net, Id(n - 1).c_str()), Id(n - 2));
        },
        [](int n) { return n - 1; }, 16);
    ExpectLinearGrowth(
        "equations read from a Netica file, the chain's top first", 1500,
        {QUV_WORK_GRAPH_STEP, QUV_WORK_NAME_COMPARE},
        [](int n) {
            std::string text = "bnet c {\n";
            for (int i = 0; i < n; ++i) {
                const std::string parent = i ? Id(i - 1) : "";
                text += "node " + Id(i) + " { discrete = FALSE; parents = (" + parent + "); equation = \"" + Id(i) +
                        " (" + parent + ") = " + (i ? parent + " + 1" : "1") + "\"; };\n";
            }
            QUV_network net;
            ASSERT_EQ(foreign::ReadText(net, text + "};\n", "dne"), 0) << foreign::Log(net);
            EXPECT_EQ(foreign::Parents(net, Id(n - 1).c_str()), Id(n - 2));
        },
        [](int n) { return n - 1; }, 16);
    // The XML text of a chain, read back.
    std::string texts[2];
    for (int k = 0; k < 2; ++k) {
        QUV_network net;
        BuildChain(net, 1500 << (2 * k));
        ASSERT_EQ(net.WriteString(texts[k]), 0);
    }
    ExpectLinearGrowth(
        "equations read from XML", 1500, {QUV_WORK_GRAPH_STEP, QUV_WORK_NAME_COMPARE},
        [&](int n) {
            QUV_network net;
            ASSERT_EQ(net.ReadString(texts[n == 1500 ? 0 : 1].c_str()), 0) << foreign::Log(net);
            EXPECT_EQ(net.GetNumberOfNodes(), n);
        },
        [](int n) { return n - 1; }, 16);
}

// The checks the walks replace: a node below the equation's node, or the node itself on the right, is
// refused; so is one that is not there. A changed equation still makes the values below it stale.
TEST(EquationCheck, CyclesAndStaleValuesAreFoundAsBefore) {
    QUV_network net;
    BuildChain(net, 40);
    int position = -1;
    std::string message;
    EXPECT_EQ(Eq(net, 0).SetEquation("X0 = X39 * 2", &position, &message), -2);
    EXPECT_EQ(message, "Node 'X39' cannot be used in equation for current node, because it would result in a cycle.");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(Eq(net, 20).SetEquation("X20 = X19 + X21", &position, &message), -2);
    EXPECT_EQ(message, "Node 'X21' cannot be used in equation for current node, because it would result in a cycle.");
    EXPECT_EQ(Eq(net, 20).SetEquation("X20 = X20 + 1", &position, &message), -2);
    EXPECT_EQ(message, "Can't solve equation for 'X20'");
    EXPECT_EQ(Eq(net, 20).SetEquation("X20 = Y + 1", &position, &message), -2);
    EXPECT_EQ(message, "Unknown node identifier: 'Y'");
    // An arc that exists already is no cycle; one to a node far above is none either.
    EXPECT_EQ(Eq(net, 20).SetEquation("X20 = X19 + X0"), 0);
    EXPECT_EQ(foreign::Parents(net, "X20"), "X19 X0");

    ASSERT_EQ(net.UpdateBeliefs(), 0);
    ASSERT_TRUE(net.GetNode(39)->GetValue()->IsValid());
    ASSERT_EQ(Eq(net, 10).SetEquation("X10 = X9 + 2"), 0);
    EXPECT_FALSE(net.GetNode(39)->GetValue()->IsValid());
    // Equation nodes are discretized over the whole model: a node above the edit goes as well.
    EXPECT_FALSE(net.GetNode(5)->GetValue()->IsValid());
}

// An equation naming n parents costs a few lookups per name: set on a new node, set again naming the
// same parents (no arc changes) and naming n others (every arc replaced).
TEST(EquationCheck, AnEquationNamingManyParentsCostsAFewStepsPerName) {
    auto sum = [](int first, int n) {
        std::string text = "Y = ";
        for (int i = first; i < first + n; ++i) text += (i > first ? " + " : "") + Id(i);
        return text;
    };
    for (int pass = 0; pass < 3; ++pass) {
        const char* what[] = {"n parents named", "the same n named again", "n others named"};
        std::vector<std::unique_ptr<QUV_network>> nets;
        ExpectLinearGrowth(
            what[pass], 2000, {QUV_WORK_GRAPH_STEP, QUV_WORK_NAME_COMPARE, QUV_WORK_EQUATION_STEP},
            [&](int n) {
                // The network is built, and the passes before this one run, before the count starts.
                QUV_resetWorkCounts();
                auto net = std::make_unique<QUV_network>();
                for (int i = 0; i < 2 * n; ++i) net->AddNode(QUV_TYPE_EQUATION, Id(i).c_str());
                const int y = net->AddNode(QUV_TYPE_EQUATION, "Y");
                if (pass >= 1) {
                    ASSERT_EQ(Eq(*net, y).SetEquation(sum(0, n)), 0);
                }
                QUV_resetWorkCounts();
                ASSERT_EQ(Eq(*net, y).SetEquation(sum(pass == 2 ? n : 0, n)), 0);
                ASSERT_EQ(net->GetNode(y)->GetParents().GetSize(), n);
                EXPECT_EQ(net->GetNode(net->FindNode(Id(pass == 2 ? n : 0).c_str()))->GetChildren().GetSize(), 1);
                nets.push_back(std::move(net));  // freed after the count
            },
            [](int n) { return n; }, 24);
    }
}

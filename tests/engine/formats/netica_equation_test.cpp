#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "equations/equation_def.h"
#include "formats/foreign_files.h"

using foreign::Log;
using foreign::Node;
using foreign::Parents;

namespace {

// X is an equation node over the equation nodes Y and W; fields are the rest of X's block.
int ReadEquation(QUV_network& net, const std::string& equation, const std::string& fields = "") {
    return foreign::ReadText(net,
                             "bnet E {\n"
                             "  node Y { discrete = FALSE; equation = \"Y () = 1\"; };\n"
                             "  node W { discrete = FALSE; equation = \"W () = 2\"; };\n"
                             "  node X { discrete = FALSE; parents = (Y, W); equation = \"" + equation + "\"; " + fields +
                                 " };\n};\n",
                             "dne");
}

const QUV_equation& Equation(QUV_network& net, const char* id) {
    return static_cast<const QUV_equation&>(*Node(net, id).GetDefinition());
}

struct Translated {
    const char* netica;
    const char* equation;  // the node's equation, or null when the text is refused
    const char* message;   // the logged message of a refusal
};

TEST(NeticaEquation, FunctionsAreTranslated) {
    const Translated cases[] = {
        {"X (Y) = NormalDist (X, Y, 2)", "X=Normal(Y,2)", nullptr},
        {"X (Y, W) = plus(Y, W, 3)", "X=Sum(Y,W,3)", nullptr},
        {"X (Y, W) = clip(Y, W, 5)", "X=Trim(5,Y,W)", nullptr},
        {"X () = binomial(5, 2)", "X=Combin(5,2)", nullptr},
        {"X (Y, W) = BetaDist(X, 2, 3) + TriangularEnd3Dist(X, 0, 1, 2) * UniformDist(X, Y, W)",
         "X=Beta(2,3)+Triangular(0,1,2)*Uniform(Y,W)", nullptr},
        {"X (Y) = BernoulliDist(X, 0.5) + ExponentialDist(X, Y) + LognormalDist(X, 0, 1) + WeibullDist(X, 1, 2) + "
         "BinomialDist(X, 10, 0.5)",
         "X=Bernoulli(0.5)+Exponential(Y)+Lognormal(0,1)+Weibull(1,2)+Binomial(10,0.5)", nullptr},
        // Library names are taken in any letter case and left as the library spells them.
        {"X (Y) = NORMAL(Y, 1)", "X=Normal(Y,1)", nullptr},
        // Netica names only with their own letter case. A refusal names the node, the line and the
        // equation after the parser's own text.
        {"X (Y) = normaldist(X, Y, 2)", nullptr,
         "-2 Unknown function: normaldist. The equation of node 'X' on line 4 cannot be read at position 19: "
         "\"X (Y) = normaldist(X, Y, 2)\""},
        {"X (Y) = plus(Y)", nullptr,
         "-2 Function plus requires at least 2 parameters. The equation of node 'X' on line 4 cannot be read at "
         "position 15: \"X (Y) = plus(Y)\""},
        {"X (Y) = NormalDist(X, Y)", nullptr,
         "-2 Function NormalDist requires 3 parameters. The equation of node 'X' on line 4 cannot be read at "
         "position 24: \"X (Y) = NormalDist(X, Y)\""},
        {"X (Y) Y + 1", nullptr,
         "-2 Can't find the '=' sign in equation. The equation of node 'X' on line 4 cannot be read: "
         "\"X (Y) Y + 1\""},
        {"X (Y) = Y + $1", nullptr,
         "-2 Invalid token. The equation of node 'X' on line 4 cannot be read at position 13: \"X (Y) = Y + $1\""},
    };
    for (const Translated& c : cases) {
        QUV_network net;
        if (c.equation) {
            ASSERT_EQ(ReadEquation(net, c.netica), 0) << c.netica;
            EXPECT_EQ(Equation(net, "X").GetEquation().ToString(), c.equation) << c.netica;
            EXPECT_EQ(Log(net), "") << c.netica;
        } else {
            // A text that cannot be translated fails the read with the reason: read on, the node would
            // keep an equation the file does not give.
            EXPECT_EQ(ReadEquation(net, c.netica), -2) << c.netica;
            EXPECT_EQ(Log(net), std::string(c.message) + "\n") << c.netica;
            EXPECT_EQ(net.GetNumberOfNodes(), 0) << c.netica;
        }
    }
}

TEST(NeticaEquation, ArcsFollowTheEquation) {
    QUV_network net;
    ASSERT_EQ(ReadEquation(net, "X (Y) = NormalDist (X, Y, 2)"), 0) << Log(net);
    EXPECT_EQ(Parents(net, "X"), "Y");
    QUV_network other;
    ASSERT_EQ(ReadEquation(other, "X (Y) = Y + W"), 0) << Log(other);
    EXPECT_EQ(Parents(other, "X"), "Y W");
}

TEST(NeticaEquation, UnknownVariablesAreRefused) {
    QUV_network net;
    EXPECT_EQ(ReadEquation(net, "X (Y) = Q + 1"), -2);
    // The equation's own refusal, then where it stands.
    EXPECT_EQ(Log(net),
              "-2 Unknown node identifier: 'Q'\n"
              "-2 Unknown node identifier: 'Q'. The equation of node 'X' on line 4 cannot be set: \"X (Y) = Q + 1\"\n");
    EXPECT_EQ(net.GetNumberOfNodes(), 0);
}

// An equation over several lines of the file is placed at the line of its keyword, and a long one is
// shown cut, never inside a character.
TEST(NeticaEquation, ARefusalNamesTheLineOfTheKeywordAndCutsALongEquation) {
    QUV_network net;
    const std::string tail(200, '1');
    const std::string text = "bnet E {\n  node X { discrete = FALSE;\n equation =\n \"X () = \u00e9\u00e9 + " + tail + "$\";\n };\n};\n";
    EXPECT_EQ(foreign::ReadText(net, text, "dne"), -2);
    const std::string log = Log(net);
    EXPECT_NE(log.find("Invalid token. The equation of node 'X' on line 3 cannot be read at position "), std::string::npos)
        << log;
    EXPECT_NE(log.find(": \"X () = \u00e9\u00e9 + 111"), std::string::npos) << log;
    EXPECT_NE(log.find("111...\"\n"), std::string::npos) << log;
}

struct Levels {
    const char* fields;
    std::vector<QUV_equationInterval> intervals;
    double lower, upper;
};

TEST(NeticaEquation, LevelsGiveTheDiscretization) {
    const Levels cases[] = {
        {"states = (low, high); levels = (0, 10, 20);", {{"low", 10}, {"high", 20}}, 0, 20},
        {"states = (only); levels = (0, 10, 20);", {{"", 10}, {"", 20}}, 0, 20},
        {"levels = (-3, 0.5, 7);", {{"", 0.5}, {"", 7}}, -3, 7},
        {"levels = (5);", {}, -1, 1},
        {"", {}, -1, 1},
    };
    for (const Levels& c : cases) {
        QUV_network net;
        ASSERT_EQ(ReadEquation(net, "X (Y) = NormalDist (X, Y, 2)", c.fields), 0) << c.fields;
        EXPECT_EQ(Log(net), "") << c.fields;
        EXPECT_EQ(Equation(net, "X").GetDiscIntervals(), c.intervals) << c.fields;
        EXPECT_EQ(Equation(net, "X").GetLowerBound(), c.lower) << c.fields;
        EXPECT_EQ(Equation(net, "X").GetUpperBound(), c.upper) << c.fields;
    }
}

TEST(NeticaEquation, RefusedLevelsAreReported) {
    // Bounds out of order, and a single interval, which equation nodes do not take.
    for (const char* fields : {"levels = (0, 20, 10);", "levels = (-3, 7);"}) {
        QUV_network net;
        EXPECT_LT(ReadEquation(net, "X (Y) = NormalDist (X, Y, 2)", fields), 0) << fields;
        EXPECT_NE(Log(net).find("Can't set discretization intervals for node [X]"), std::string::npos) << Log(net);
        EXPECT_EQ(net.GetNumberOfNodes(), 0) << fields;
    }
}

}  // namespace

// Best-policy search at the engine level: its answer against policy evaluation where MAU nodes combine
// the utilities, the last alternative among equal ones, and which failed updates count as impossible
// evidence.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../inference/bn_fixture.h"
#include "core/network.h"
#include "core/numeric.h"
#include "core/work_count.h"
#include "decisions/shachter_solver.h"
#include "definitions/mau.h"

using tolva_test::AddCpt;
using tolva_test::BeliefsOf;
using tolva_test::DefOf;
using tolva_test::ValOf;

namespace {

// The indicator of the last alternative whose value is within 1e-9 of the largest; an undefined value
// (an alternative the evidence rules out) is none.
std::vector<double> LastBest(const std::vector<double>& values) {
    double best = -1e300;
    for (double v : values) {
        if (v != QUV_UNDEFINED_VALUE) best = std::max(best, v);
    }
    std::vector<double> out(values.size(), 0.0);
    for (size_t a = values.size(); a-- > 0;) {
        if (values[a] != QUV_UNDEFINED_VALUE && values[a] >= best - 1e-9) {
            out[a] = 1.0;
            break;
        }
    }
    return out;
}

// Both algorithms on the network: policy evaluation's values of decision d (kept in `evaluated` when
// given), then the best-policy search's answer, which must be the last of the alternatives policy
// evaluation finds best.
void ExpectSearchAgreesWithPolicyEvaluation(QUV_network& net, int d, const std::string& label,
                                            std::vector<double>* evaluated = nullptr) {
    net.SetDefaultIDAlgorithm(0);
    ASSERT_EQ(net.UpdateBeliefs(), 0) << label << ": " << net.GetLogger().GetLastMessage();
    const std::vector<double> values = BeliefsOf(net, d);
    if (evaluated != nullptr) *evaluated = values;
    net.SetDefaultIDAlgorithm(1);
    ASSERT_EQ(net.UpdateBeliefs(), 0) << label << ": " << net.GetLogger().GetLastMessage();
    EXPECT_EQ(BeliefsOf(net, d), LastBest(values)) << label;
}

// D (two alternatives), U1 | D, U2 | X with X a chance root, and M over U1, D, U2.
struct MauDiagram {
    QUV_network net;
    int d, x, u1, u2, m;
    explicit MauDiagram(const std::vector<double>& u1Table) {
        d = net.AddNode(QUV_TYPE_LIST, "D");
        x = AddCpt(net, "X", 2, {}, {0.25, 0.75});
        u1 = net.AddNode(QUV_TYPE_TABLE, "U1");
        EXPECT_EQ(net.AddArc(d, u1), 0);
        EXPECT_EQ(DefOf(net, u1).SetDefinitionVector(u1Table), 0);
        u2 = net.AddNode(QUV_TYPE_TABLE, "U2");
        EXPECT_EQ(net.AddArc(x, u2), 0);
        EXPECT_EQ(DefOf(net, u2).SetDefinitionVector({4.0, 6.0}), 0);
        m = net.AddNode(QUV_TYPE_MAU, "M");
        for (int p : {u1, d, u2}) EXPECT_EQ(net.AddArc(p, m), 0);
    }
    QUV_mau& Mau() { return static_cast<QUV_mau&>(DefOf(net, m)); }
};

}  // namespace

// The weights rows are (U1, U2) per alternative of D; the expressions one per alternative. E[U2] = 5.5.
TEST(ShachterSolver, MauCombinationsAgreeWithPolicyEvaluation) {
    struct Case {
        const char* label;
        std::vector<double> u1;
        std::vector<double> weights;         // empty: the default weights
        std::vector<std::string> expressions;  // empty: none
    };
    const std::vector<Case> cases = {
        {"weights by alternative, the later wins", {10.0, 0.0}, {1.0, 0.0, 0.0, 4.0}, {}},
        {"weights by alternative, the first wins", {10.0, 0.0}, {1.0, 0.0, 0.0, 1.0}, {}},
        {"negative weight on the later", {0.0, 30.0}, {1.0, 1.0, -1.0, 1.0}, {}},
        {"same weights in every row", {10.0, 0.0}, {0.5, 2.0, 0.5, 2.0}, {}},
        {"one expression", {10.0, 0.0}, {}, {"2*U1 - 3*U2", "2*U1 - 3*U2"}},
        {"expression by alternative", {10.0, 0.0}, {}, {"U1", "U2 + 7"}},
        {"constant by alternative", {10.0, 0.0}, {}, {"U1 + U2 - 9", "U1 + U2 + 1"}},
        {"scaled and shifted", {0.0, 12.0}, {}, {"(U1 - U2) / 4 + 1", "U2 * 2 - U1 / 3"}},
    };
    for (const Case& c : cases) {
        MauDiagram g(c.u1);
        if (!c.weights.empty()) {
            ASSERT_EQ(DefOf(g.net, g.m).SetDefinitionVector(c.weights), 0) << c.label;
        }
        if (!c.expressions.empty()) {
            std::string error;
            ASSERT_EQ(g.Mau().SetExpressionsFromText(c.expressions, &error), 0) << c.label << ": " << error;
        }
        ExpectSearchAgreesWithPolicyEvaluation(g.net, g.d, c.label);
    }
}

// The search maximises an expected utility; a product of expected utilities is none, so it refuses.
TEST(ShachterSolver, RefusesAMauExpressionThatIsNotLinear) {
    for (const char* text : {"U1 * U2", "U1 ^ 2", "Max(U1, U2)"}) {
        // The same expression for both alternatives of D.
        MauDiagram g({10.0, 0.0});
        std::string error;
        ASSERT_EQ(g.Mau().SetExpressionsFromText({text, text}, &error), 0) << text << ": " << error;
        g.net.SetDefaultIDAlgorithm(1);
        g.net.GetLogger().Clear();
        EXPECT_EQ(g.net.UpdateBeliefs(), -2) << text;
        EXPECT_NE(std::string(g.net.GetLogger().GetLastMessage()).find("are not linear in its utility parents"),
                  std::string::npos)
            << g.net.GetLogger().GetLastMessage();
        EXPECT_FALSE(ValOf(g.net, g.d).IsValid());
    }
}

// Every alternative is worth the same; the beliefs the search compares differ only by rounding.
TEST(ShachterSolver, EqualAlternativesGiveTheLast) {
    struct Case {
        const char* label;
        std::vector<double> c1;  // C1 | D0, three rows
        std::vector<double> u;   // U0 | D2
    };
    const std::vector<Case> cases = {
        {"observed through a row that is 0 or 1", {0.0, 1.0, 0.75, 0.25, 0.78125, 0.21875}, {11.0, 11.0, 11.0}},
        {"observed through mixed rows", {0.1, 0.9, 0.3, 0.7, 0.7, 0.3}, {-3.0, -3.0, -3.0}},
        {"utility worth 0", {0.2, 0.8, 0.6, 0.4, 0.9, 0.1}, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int d0 = net.AddNode(QUV_TYPE_LIST, "D0");
        ASSERT_EQ(DefOf(net, d0).SetNumberOfOutcomes(3), 0);
        const int c0 = AddCpt(net, "C0", 2, {}, {0.4375, 0.5625});
        const int c1 = AddCpt(net, "C1", 2, {d0}, c.c1);
        const int d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        ASSERT_EQ(net.AddArc(c0, d1), 0);
        ASSERT_EQ(net.AddArc(d0, d1), 0);
        const int d2 = net.AddNode(QUV_TYPE_LIST, "D2");
        ASSERT_EQ(DefOf(net, d2).SetNumberOfOutcomes(3), 0);
        ASSERT_EQ(net.AddArc(c0, d2), 0);
        ASSERT_EQ(net.AddArc(c1, d2), 0);
        const int u0 = net.AddNode(QUV_TYPE_TABLE, "U0");
        ASSERT_EQ(net.AddArc(d2, u0), 0);
        ASSERT_EQ(DefOf(net, u0).SetDefinitionVector(c.u), 0);
        net.SetDefaultIDAlgorithm(1);
        ASSERT_EQ(net.UpdateBeliefs(), 0) << c.label << ": " << net.GetLogger().GetLastMessage();
        EXPECT_EQ(BeliefsOf(net, d0), (std::vector<double>{0.0, 0.0, 1.0})) << c.label;
    }
}

// Which failed updates the search passes over as impossible: -43 always, a sampler's -5 only when the
// evidence has probability exactly 0. O1 = o1 and O2 = o1 have probability 1e-200 each, so together
// 1e-400: possible, though the product is 0 in doubles.
TEST(ShachterSolver, ASamplerFailureCountsAsImpossibleOnlyAtProbabilityZero) {
    struct Case {
        const char* label;
        std::vector<double> o2;  // O2's row
        int status;
        bool impossible;
    };
    const std::vector<Case> cases = {
        {"-43 from an exact algorithm", {1.0, 1e-200}, -43, true},
        {"-5 below the smallest double", {1.0, 1e-200}, -5, false},
        {"-5 on rare evidence a double holds", {1.0, 1.0}, -5, false},
        {"-5 at probability 0", {1.0, 0.0}, -5, true},
        {"another failure", {1.0, 0.0}, -42, false},
        {"success", {1.0, 0.0}, 0, false},
    };
    for (const Case& c : cases) {
        QUV_network net;
        const int o1 = AddCpt(net, "O1", 2, {}, {1.0, 1e-200});
        const int o2 = AddCpt(net, "O2", 2, {}, c.o2);
        ASSERT_EQ(ValOf(net, o1).SetEvidence(1), 0) << c.label;
        net.SetRelevance(false);
        ASSERT_EQ(ValOf(net, o2).SetEvidence(1), 0) << c.label;
        EXPECT_EQ(QUV_shachterSolver::IsImpossibleEvidence(net, c.status), c.impossible) << c.label;
    }
}

// The search answers what policy evaluation values best, the expected utility of an alternative given
// the evidence, where the evidence depends on the alternative: a belief given the observed utility
// carries how likely the alternative makes the evidence, and an alternative that rules the evidence
// out has no value at all.
TEST(ShachterSolver, ScoresAnAlternativeByItsExpectedUtilityGivenTheEvidence) {
    const struct {
        const char* label;
        std::vector<double> xTable, utilities;
        bool withY;
        std::vector<double> best;
    } cases[] = {
        // X = 0 is 4 times likelier after d0, which is worth 3 against 4.
        {"weighed", {1.0, 0.0, 0.25, 0.75}, {3.0, 3.0, 8.0, 0.0}, true, {0.0, 1.0}},
        // X copies D: after X = 0 only d0 can have been chosen.
        {"ruled out", {1.0, 0.0, 0.0, 1.0}, {-5.0, 3.0}, false, {1.0, 0.0}},
    };
    for (const auto& c : cases) {
        QUV_network net;
        const int d = net.AddNode(QUV_TYPE_LIST, "D");
        const int x = AddCpt(net, "X", 2, {d}, c.xTable);
        const int u = net.AddNode(QUV_TYPE_TABLE, "U");
        ASSERT_EQ(net.AddArc(d, u), 0);
        if (c.withY) {
            const int y = AddCpt(net, "Y", 2, {}, {0.5, 0.5});
            ASSERT_EQ(net.AddArc(y, u), 0);
        }
        ASSERT_EQ(DefOf(net, u).SetDefinitionVector(c.utilities), 0);
        ASSERT_EQ(ValOf(net, x).SetEvidence(0), 0);
        ExpectSearchAgreesWithPolicyEvaluation(net, d, c.label);
        EXPECT_EQ(BeliefsOf(net, d), c.best) << c.label;
    }
}

// Evidence X below the later decision D2, which sees O: fixing D2 to its best alternative weighs O by
// how likely that alternative makes X, where policy evaluation weighs O with D2's alternatives alike.
// The search answers as policy evaluation does: D1 = d1, worth 20.70 against 15.57.
TEST(ShachterSolver, EvidenceBelowALaterDecisionIsWeighedAsPolicyEvaluationWeighsIt) {
    QUV_network net;
    const int h = AddCpt(net, "H", 2, {}, {0.7, 0.3});
    const int d1 = net.AddNode(QUV_TYPE_LIST, "D1");
    const int o = AddCpt(net, "O", 2, {h}, {0.2, 0.8, 0.9, 0.1});
    const int d2 = net.AddNode(QUV_TYPE_LIST, "D2");
    ASSERT_EQ(net.AddArc(o, d2), 0);
    ASSERT_EQ(net.AddArc(d1, d2), 0);
    const int x = AddCpt(net, "X", 2, {d1, h, d2},
                         {0.35, 0.65, 0.45, 0.55, 0.15, 0.85, 0.45, 0.55, 0.8, 0.2, 0.25, 0.75, 0.55, 0.45, 0.7, 0.3});
    const int u = net.AddNode(QUV_TYPE_TABLE, "U");
    ASSERT_EQ(net.AddArc(d2, u), 0);
    ASSERT_EQ(net.AddArc(o, u), 0);
    ASSERT_EQ(DefOf(net, u).SetDefinitionVector({-49.0, 55.0, -36.0, 46.0}), 0);
    ASSERT_EQ(ValOf(net, x).SetEvidence(1), 0);
    std::vector<double> evaluated;
    ExpectSearchAgreesWithPolicyEvaluation(net, d1, "evidence below D2", &evaluated);
    ASSERT_EQ(evaluated.size(), 2u);
    EXPECT_NEAR(evaluated[0], 15.566667, 1e-6);
    EXPECT_NEAR(evaluated[1], 20.696067, 1e-6);
    EXPECT_EQ(BeliefsOf(net, d1), (std::vector<double>{0.0, 1.0}));
}

// D2 sees 20 noisy reports of H and D1: 2^21 configurations, each of which would cost an update. The
// search refuses before it runs them, after the few updates that come before D2 is fixed.
TEST(ShachterSolver, ALaterDecisionThatObservesTooMuchIsRefusedBeforeItsUpdates) {
    QUV_network net;
    const int h = AddCpt(net, "H", 2, {}, {0.4, 0.6});
    const int d1 = net.AddNode(QUV_TYPE_LIST, "D1");
    const int d2 = net.AddNode(QUV_TYPE_LIST, "D2");
    ASSERT_EQ(net.AddArc(d1, d2), 0);
    for (int i = 0; i < 20; ++i) {
        const int x = AddCpt(net, ("X" + std::to_string(i)).c_str(), 2, {h}, {0.8, 0.2, 0.3, 0.7});
        ASSERT_EQ(net.AddArc(x, d2), 0);
    }
    const int u1 = net.AddNode(QUV_TYPE_TABLE, "U1");
    ASSERT_EQ(net.AddArc(d1, u1), 0);
    ASSERT_EQ(DefOf(net, u1).SetDefinitionVector({0.0, 1.0}), 0);
    const int u2 = net.AddNode(QUV_TYPE_TABLE, "U2");
    ASSERT_EQ(net.AddArc(h, u2), 0);
    ASSERT_EQ(net.AddArc(d2, u2), 0);
    ASSERT_EQ(DefOf(net, u2).SetDefinitionVector({10.0, 0.0, 0.0, 10.0}), 0);
    net.SetDefaultIDAlgorithm(1);
    QUV_workCount::beliefUpdates = 0;
    EXPECT_EQ(net.UpdateBeliefs(), -2);
    EXPECT_LE(QUV_workCount::beliefUpdates, 100u);
    EXPECT_FALSE(ValOf(net, d1).IsFlagSet(QUV_VALUE_VALID));
}

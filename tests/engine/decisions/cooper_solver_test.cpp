// Policy evaluation at the engine level: the hook sequence a derived solver sees, the handling of
// cells that no scenario reached, and the refused outcome of an observation.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../inference/bn_fixture.h"
#include "decision_diagrams.h"
#include "core/numeric.h"
#include "decisions/cooper_solver.h"
#include "decisions/value_of_info.h"

using tolva_test::AddCpt;
using tolva_test::BeliefsOf;
using tolva_test::DefOf;
using tolva_test::JointlyImpossibleDiagram;
using tolva_test::ValOf;

namespace {

class RecordingSolver : public QUV_CooperSolver {
public:
    std::string calls;
    static void Maximize(QUV_doubleMatrix& m, int d) { MaximizeOverDimension(m, d); }

protected:
    void BeginScenarios() override { calls += "B"; }
    void BeforeUpdate(int partial) override { calls += partial ? "p" : "c"; }
    void AfterUpdate(int partial, int status) override { calls += partial ? "P" : "C"; }
};

// N3 with an observation: D1 -> O -> D2 (O observed before D2), U(D2, O).
struct ObservedDiagram {
    QUV_network net;
    int d1, o, d2, u;
    ObservedDiagram(const std::vector<double>& oTable, const std::vector<double>& utilities) {
        d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        o = AddCpt(net, "O", 2, {d1}, oTable);
        d2 = net.AddNode(QUV_TYPE_LIST, "D2");
        EXPECT_EQ(net.AddArc(o, d2), 0);
        u = net.AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net.AddArc(d2, u), 0);
        EXPECT_EQ(net.AddArc(o, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector(utilities), 0);
    }
};

}  // namespace

TEST(CooperSolver, HooksFrameEveryUpdate) {
    ObservedDiagram g({0.6, 0.4, 0.1, 0.9}, {-3.0, 5.0, 2.0, -1.0});
    RecordingSolver solver;
    g.net.ResetValuesForDecisions();
    ASSERT_EQ(solver.Solve(g.net), 0);
    // Scenario nodes D1, O, D2: per D1 two complete scenarios per O outcome, then O's partial update.
    EXPECT_EQ(solver.calls, "BcCcCcCcCpPcCcCcCcCpP");
}

TEST(CooperSolver, UndefinedCellsNeverWinAMaximum) {
    const double u = QUV_UNDEFINED_VALUE;
    QUV_intArray sizes;
    sizes.Add(2);
    sizes.Add(3);
    QUV_doubleMatrix m(sizes);
    const std::vector<double> cells = {-4.0, u, -7.0, u, u, u};
    m.SetValues(cells);
    RecordingSolver::Maximize(m, 1);
    const std::vector<double> expected = {-4.0, -4.0, -4.0, u, u, u};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.ValueAt(i), expected[i]) << i;
}

// D1 = d0 makes O = o1 impossible, so its scenarios are refused; the zero-weight average over O for
// D1 = d0 must still give a value, and the refused cells stay undefined.
TEST(CooperSolver, RefusedObservationOutcomeLeavesOnlyItsCellsUndefined) {
    ObservedDiagram g({1.0, 0.0, 0.5, 0.5}, {-3.0, -6.0, -2.0, -8.0});
    ASSERT_EQ(g.net.UpdateBeliefs(), 0);
    const double u = QUV_UNDEFINED_VALUE;
    // U(D2, O): rows D2, columns O. D2's policy is indexed by D1, O.
    const std::vector<double> d2 = BeliefsOf(g.net, g.d2);
    const std::vector<double> expectD2 = {-3.0, -2.0, u, u, -3.0, -2.0, -6.0, -8.0};
    ASSERT_EQ(d2.size(), expectD2.size());
    for (size_t i = 0; i < d2.size(); ++i) EXPECT_EQ(d2[i], expectD2[i]) << i;
    // D1 = d0: O = o0 surely, best -2; D1 = d1: half -2, half -6.
    const std::vector<double> d1 = BeliefsOf(g.net, g.d1);
    ASSERT_EQ(d1.size(), 2u);
    EXPECT_DOUBLE_EQ(d1[0], -2.0);
    EXPECT_DOUBLE_EQ(d1[1], -4.0);
}

// Evidence entered while relevance was off is never checked; the first update then meets impossible
// evidence. Each solver reports that update's status instead of reading results from stale beliefs.
TEST(InfluenceDiagramSolvers, FailedUpdateIsReportedByEverySolver) {
    for (int algorithm : {0, 1}) {
        ObservedDiagram g({0.6, 0.4, 0.1, 0.9}, {-3.0, 5.0, 2.0, -1.0});
        const int x = AddCpt(g.net, "X", 2, {}, {1.0, 0.0});
        ASSERT_EQ(g.net.AddArc(x, g.u), 0);
        g.net.SetRelevance(false);
        ASSERT_EQ(ValOf(g.net, x).SetEvidence(1), 0);
        ASSERT_EQ(ValOf(g.net, g.d1).SetEvidence(0), 0);
        ASSERT_EQ(ValOf(g.net, g.o).SetEvidence(0), 0);
        g.net.SetDefaultIDAlgorithm(algorithm);
        g.net.GetLogger().Clear();
        EXPECT_EQ(g.net.UpdateBeliefs(), -43) << algorithm;
        EXPECT_STREQ(g.net.GetLogger().GetLastMessage(),
                     algorithm ? "Error when running Shachter's algorithm" : "Error when running Cooper's algorithm");
        EXPECT_FALSE(ValOf(g.net, g.d2).IsValid());

        QUV_valueOfInfo voi(&g.net);
        ASSERT_EQ(voi.AddNode(x), 0);
        ASSERT_EQ(voi.SetDecision(g.d2), 0);
        EXPECT_EQ(g.net.UpdateValueOfInfo(voi), -43);
        EXPECT_EQ(voi.GetValues().GetSize(), 0);
    }
}

// Looking first (D0 = 0) reveals H through O, and D1 then matches H: 100. Not looking pays 10 and
// leaves D1 a guess worth 70. A later decision held to one alternative whatever it observes makes
// looking worth only 70. After D0 = 1, O = 1 never happens: that row of D1 is never evaluated, and says
// nothing in the log.
TEST(InfluenceDiagramSolvers, BestPolicyLetsALaterDecisionFollowWhatItObserves) {
    for (int algorithm : {0, 1}) {
        QUV_network net;
        const int h = AddCpt(net, "H", 2, {}, {0.3, 0.7});
        const int d0 = net.AddNode(QUV_TYPE_LIST, "D0");
        const int o = AddCpt(net, "O", 2, {h, d0}, {1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0});
        const int d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        ASSERT_EQ(net.AddArc(o, d1), 0);
        const int u0 = net.AddNode(QUV_TYPE_TABLE, "U0");
        ASSERT_EQ(net.AddArc(d0, u0), 0);
        ASSERT_EQ(DefOf(net, u0).SetDefinitionVector({0.0, 10.0}), 0);
        const int u1 = net.AddNode(QUV_TYPE_TABLE, "U1");
        ASSERT_EQ(net.AddArc(h, u1), 0);
        ASSERT_EQ(net.AddArc(d1, u1), 0);
        ASSERT_EQ(DefOf(net, u1).SetDefinitionVector({100.0, 0.0, 0.0, 100.0}), 0);
        net.SetDefaultIDAlgorithm(algorithm);
        net.GetLogger().Clear();
        ASSERT_EQ(net.UpdateBeliefs(), 0) << algorithm;
        const QUV_doubleMatrix& d0Value = *ValOf(net, d0).GetMatrix();
        ASSERT_EQ(d0Value.GetSize(), 2);
        if (algorithm == 0) {
            EXPECT_NEAR(d0Value.ValueAt(0), 100.0, 1e-12);
            EXPECT_NEAR(d0Value.ValueAt(1), 80.0, 1e-12);
        } else {
            EXPECT_EQ(d0Value.ValueAt(0), 1.0);
            EXPECT_EQ(d0Value.ValueAt(1), 0.0);
        }
        EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 0) << net.GetLogger().GetLastMessage();
    }
}

namespace {

// Logs into the working copy after every update, as an algorithm's warning would be logged.
class WarningSolver : public QUV_CooperSolver {
protected:
    void AfterUpdate(int partial, int status) override {
        workingCopy.GetLogger().Log(-1, partial ? "partial" : "complete");
    }
};

}  // namespace

// The working copy's entries reach the caller's log in their order, but those of the updates that
// found their scenario impossible (D1 = d1, O = o0) do not.
TEST(CooperSolver, WarningsOfPossibleScenariosReachTheLog) {
    JointlyImpossibleDiagram g;
    WarningSolver solver;
    g.net.ResetValuesForDecisions();
    g.net.GetLogger().Clear();
    ASSERT_EQ(solver.Solve(g.net), 0);
    std::string entries;
    for (int e = 0; e < g.net.GetLogger().GetNumberOfEntries(); ++e) {
        entries += g.net.GetLogger().GetMessage(e);
        entries += ';';
    }
    // Per D1 outcome: D2's two scenarios for each possible O outcome, then O's partial update.
    EXPECT_EQ(entries, "complete;complete;complete;complete;partial;complete;complete;partial;");
}

// H is surely h0, so after D1 = d1 the observation O = o0 cannot happen, though neither outcome is
// impossible alone and the evidence check, which sees no evidence on H, lets O = o0 be set. Those
// scenarios are passed over: their cells stay undefined, D1 is worth 7 either way, nothing reaches the
// log, and the value of information of H skips the configurations that cannot happen.
TEST(CooperSolver, JointlyImpossibleScenarioIsPassedOver) {
    JointlyImpossibleDiagram g;
    QUV_network& net = g.net;
    const int h = g.h, d1 = g.d1, d2 = g.d2;
    net.GetLogger().Clear();
    ASSERT_EQ(net.UpdateBeliefs(), 0) << net.GetLogger().GetLastMessage();
    EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 0) << net.GetLogger().GetLastMessage();
    const QUV_doubleMatrix& d1Value = *ValOf(net, d1).GetMatrix();
    ASSERT_EQ(d1Value.GetSize(), 2);
    EXPECT_DOUBLE_EQ(d1Value.ValueAt(0), 7.0);
    EXPECT_DOUBLE_EQ(d1Value.ValueAt(1), 7.0);
    // D2 indexed by D1 and O.
    const double x = QUV_UNDEFINED_VALUE;
    const std::vector<double> expectD2 = {7.0, -12.0, 7.0, -12.0, x, x, 7.0, -12.0};
    const QUV_doubleMatrix& d2Value = *ValOf(net, d2).GetMatrix();
    ASSERT_EQ(d2Value.GetSize(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(d2Value.ValueAt(i), expectD2[static_cast<size_t>(i)]) << i;

    // Knowing H before D2 is worth nothing; where D2 can never be taken the value is undefined.
    QUV_valueOfInfo voi(&net);
    ASSERT_EQ(voi.AddNode(h), 0);
    ASSERT_EQ(voi.SetDecision(d2), 0);
    ASSERT_EQ(net.UpdateValueOfInfo(voi), 0);
    const QUV_doubleMatrix& values = voi.GetValues();
    ASSERT_EQ(values.GetSize(), 4);
    const std::vector<double> expectVoi = {0.0, 0.0, x, 0.0};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(values.ValueAt(i), expectVoi[static_cast<size_t>(i)]) << i;
}

namespace {

// C = [1, 0] is seen before D1; X | C is seen before D2; V | X, D2. Further utilities of D2 alone
// (W1 = [10, 20], W2 = [-4, 3]) make the solver combine the terminal utilities in a MAU node.
struct ImpossibleRootDiagram {
    QUV_network net;
    int c, d1, x, d2;
    explicit ImpossibleRootDiagram(int extraUtilities) {
        c = AddCpt(net, "C", 2, {}, {1.0, 0.0});
        d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        EXPECT_EQ(net.AddArc(c, d1), 0);
        x = AddCpt(net, "X", 2, {c}, {0.3, 0.7, 0.6, 0.4});
        d2 = net.AddNode(QUV_TYPE_LIST, "D2");
        EXPECT_EQ(net.AddArc(d1, d2), 0);
        EXPECT_EQ(net.AddArc(x, d2), 0);
        const int v = net.AddNode(QUV_TYPE_TABLE, "V");
        EXPECT_EQ(net.AddArc(x, v), 0);
        EXPECT_EQ(net.AddArc(d2, v), 0);
        EXPECT_EQ(DefOf(net, v).SetDefinitionVector({1.0, 2.0, 3.0, 4.0}), 0);
        const std::vector<std::vector<double>> tables = {{10.0, 20.0}, {-4.0, 3.0}};
        for (int k = 0; k < extraUtilities; ++k) {
            const int w = net.AddNode(QUV_TYPE_TABLE, k == 0 ? "W1" : "W2");
            EXPECT_EQ(net.AddArc(d2, w), 0);
            EXPECT_EQ(DefOf(net, w).SetDefinitionVector(tables[static_cast<size_t>(k)]), 0);
        }
    }
};

}  // namespace

// C = 1 cannot happen, so every cell of a scenario with C = 1 is undefined, however many utilities
// there are; the possible cells hold the expected totals.
TEST(CooperSolver, ImpossibleScenariosStayUndefinedWithAnyNumberOfUtilities) {
    const double x = QUV_UNDEFINED_VALUE;
    for (int extra : {0, 1, 2}) {
        ImpossibleRootDiagram g(extra);
        ASSERT_EQ(g.net.UpdateBeliefs(), 0) << g.net.GetLogger().GetLastMessage();
        // D2 is worth V, plus 20 (W1 at its best alternative 1), plus 3 (W2).
        const double w = extra == 0 ? 0.0 : extra == 1 ? 10.0 : 6.0;
        const double w2 = extra == 0 ? 0.0 : extra == 1 ? 20.0 : 23.0;
        ASSERT_EQ(ValOf(g.net, g.d2).GetIndexingParents().GetSize(), 2) << extra;
        const std::vector<double> d2 = {1.0 + w, 2.0 + w2, 3.0 + w, 4.0 + w2, x, x, x, x};
        const QUV_doubleMatrix& d2Value = *ValOf(g.net, g.d2).GetMatrix();
        ASSERT_EQ(d2Value.GetSize(), 8) << extra;
        for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(d2Value.ValueAt(i), d2[static_cast<size_t>(i)]) << extra << " " << i;
        const double d1 = 0.3 * (2.0 + w2) + 0.7 * (4.0 + w2);
        const std::vector<double> d1Expected = {d1, d1, x, x};
        const QUV_doubleMatrix& d1Value = *ValOf(g.net, g.d1).GetMatrix();
        ASSERT_EQ(d1Value.GetSize(), 4) << extra;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(d1Value.ValueAt(i), d1Expected[static_cast<size_t>(i)], 1e-12) << extra << " " << i;
        }
        // The observation X, indexed by C, has no beliefs after C = c1.
        ASSERT_EQ(ValOf(g.net, g.x).GetIndexingParents().GetSize(), 1) << extra;
        const QUV_doubleMatrix& xValue = *ValOf(g.net, g.x).GetMatrix();
        ASSERT_EQ(xValue.GetSize(), 4) << extra;
        const std::vector<double> xExpected = {0.3, 0.7, x, x};
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(xValue.ValueAt(i), xExpected[static_cast<size_t>(i)]) << extra << " " << i;
    }
}

namespace {

// A = [0.5, 0.5] observed at a1; B, a truth table of (A, D), is b1 whenever A = a1, so the evidence
// forces B; U | D, B and, with a second utility, V | B.
struct ForcedChildDiagram {
    QUV_network net;
    int a, d, b;
    explicit ForcedChildDiagram(bool secondUtility) {
        a = AddCpt(net, "A", 2, {}, {0.5, 0.5});
        d = net.AddNode(QUV_TYPE_LIST, "D");
        b = net.AddNode(QUV_TYPE_TRUTHTABLE, "B");
        EXPECT_EQ(net.AddArc(a, b), 0);
        EXPECT_EQ(net.AddArc(d, b), 0);
        EXPECT_EQ(DefOf(net, b).SetDefinitionVector({1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0}), 0);
        const int u = net.AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net.AddArc(d, u), 0);
        EXPECT_EQ(net.AddArc(b, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector({10.0, 0.0, 3.0, 7.0}), 0);
        if (secondUtility) {
            const int v = net.AddNode(QUV_TYPE_TABLE, "V");
            EXPECT_EQ(net.AddArc(b, v), 0);
            EXPECT_EQ(DefOf(net, v).SetDefinitionVector({1.0, 2.0}), 0);
        }
        EXPECT_EQ(ValOf(net, a).SetEvidence(1), 0);
    }
};

// Cells of a value table: one per configuration of its indexing parents and outcome of its own.
int LayoutSize(QUV_network& net, int h) {
    const int own = DefOf(net, h).GetNumberOfOutcomes();
    int size = own > 0 ? own : 1;
    for (int p : ValOf(net, h).GetIndexingParents()) size *= DefOf(net, p).GetNumberOfStates();
    return size;
}

}  // namespace

// The forced outcome stays propagated evidence through both solvers, whatever the number of utilities,
// and every value's table has the cells its indexing parents give it.
TEST(InfluenceDiagramSolvers, KeepPropagatedEvidenceAndTheLayoutOfEveryValue) {
    for (int algorithm : {0, 1}) {
        for (bool second : {false, true}) {
            ForcedChildDiagram g(second);
            ASSERT_TRUE(ValOf(g.net, g.b).IsFlagSet(QUV_VALUE_PROPAGATED));
            g.net.SetDefaultIDAlgorithm(algorithm);
            ASSERT_EQ(g.net.UpdateBeliefs(), 0) << g.net.GetLogger().GetLastMessage();
            const std::string label = std::to_string(algorithm) + (second ? " two utilities" : " one utility");
            EXPECT_TRUE(ValOf(g.net, g.b).IsFlagSet(QUV_VALUE_PROPAGATED)) << label;
            EXPECT_EQ(ValOf(g.net, g.b).GetEvidence(), 1) << label;
            for (int h = g.net.GetFirstNode(); h >= 0; h = g.net.GetNextNode(h)) {
                EXPECT_EQ(ValOf(g.net, h).GetMatrix()->GetSize(), LayoutSize(g.net, h))
                    << label << " " << g.net.GetNode(h)->GetId();
            }
            if (algorithm == 0) {
                EXPECT_TRUE(ValOf(g.net, g.b).IsValid()) << label;
                EXPECT_EQ(ValOf(g.net, g.b).GetIndexingParents().GetSize(), 0) << label;
                const QUV_doubleMatrix& beliefs = *ValOf(g.net, g.b).GetMatrix();
                EXPECT_EQ(beliefs.ValueAt(0), 0.0) << label;
                EXPECT_EQ(beliefs.ValueAt(1), 1.0) << label;
            }
        }
    }
}

// Evidence entered or propagated after a solution leaves a table over the outcomes alone, and with it
// no indexing parents.
TEST(CooperSolver, EvidenceAfterASolutionDropsTheIndexingParents) {
    JointlyImpossibleDiagram g;
    ASSERT_EQ(g.net.UpdateBeliefs(), 0);
    ASSERT_GT(ValOf(g.net, g.o).GetIndexingParents().GetSize(), 0);
    ASSERT_EQ(ValOf(g.net, g.o).SetEvidence(1), 0);
    EXPECT_EQ(ValOf(g.net, g.o).GetIndexingParents().GetSize(), 0);
    EXPECT_EQ(ValOf(g.net, g.o).GetMatrix()->GetSize(), 2);
}

namespace {

std::vector<int> Indexing(QUV_network& net, int h) {
    const QUV_intArray& p = ValOf(net, h).GetIndexingParents();
    return std::vector<int>(p.begin(), p.end());
}

void ExpectCells(QUV_network& net, int h, const std::vector<double>& expected, const std::string& label) {
    const std::vector<double> got = BeliefsOf(net, h);
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (size_t i = 0; i < got.size(); ++i) {
        if (expected[i] == QUV_UNDEFINED_VALUE) {
            EXPECT_EQ(got[i], QUV_UNDEFINED_VALUE) << label << " cell " << i;
        } else {
            EXPECT_NEAR(got[i], expected[i], 1e-12) << label << " cell " << i;
        }
    }
}

// Decisions D1 -> D2 and X, a chance child of both; U | D1, D2 (or D2 alone).
struct CommonChildDiagram {
    QUV_network net;
    int d1, d2, x, u;
    CommonChildDiagram(const std::vector<double>& xTable, const std::vector<double>& utilities) {
        d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        d2 = net.AddNode(QUV_TYPE_LIST, "D2");
        EXPECT_EQ(net.AddArc(d1, d2), 0);
        x = AddCpt(net, "X", 2, {d1, d2}, xTable);
        u = net.AddNode(QUV_TYPE_TABLE, "U");
        if (utilities.size() == 4) {
            EXPECT_EQ(net.AddArc(d1, u), 0);
        }
        EXPECT_EQ(net.AddArc(d2, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector(utilities), 0);
    }
};

class StatusSolver : public QUV_CooperSolver {
public:
    std::string statuses;

protected:
    void AfterUpdate(int partial, int status) override {
        statuses += (partial ? "p" : "c") + std::to_string(status) + " ";
    }
};

// D1 -> X, D1 -> D2, X -> D2, U | X, D2; X | D1 = [first row, (0.5, 0.5)]; Z a root and W a child of
// X that nothing reads.
struct ObservedBeforeD2 {
    QUV_network net;
    int d1, x, d2, u, z, w;
    explicit ObservedBeforeD2(const std::vector<double>& firstRow) {
        d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        x = AddCpt(net, "X", 2, {d1}, {firstRow[0], firstRow[1], 0.5, 0.5});
        d2 = net.AddNode(QUV_TYPE_LIST, "D2");
        EXPECT_EQ(net.AddArc(d1, d2), 0);
        EXPECT_EQ(net.AddArc(x, d2), 0);
        u = net.AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net.AddArc(x, u), 0);
        EXPECT_EQ(net.AddArc(d2, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector({4.0, 0.0, 0.0, 8.0}), 0);
        z = AddCpt(net, "Z", 2, {}, {0.5, 0.5});
        w = AddCpt(net, "W", 2, {x}, {0.1, 0.9, 0.8, 0.2});
    }
};

}  // namespace

// Evidence on X, a chance child of D1 and D2, rules out some pairs of alternatives; D2's table is
// indexed by D1 and each D1 outcome meets only the D2 alternatives left to it.
TEST(CooperSolver, EvidenceOnACommonChildTiesTheDecisions) {
    const double none = QUV_UNDEFINED_VALUE;
    struct Case {
        const char* label;
        std::vector<double> xTable;
        std::vector<double> utilities;  // U | D1, D2, or U | D2 alone
        int evidence;
        std::vector<double> d1, d2;
    };
    const Case cases[] = {
        // X = 1 exactly when D1 and D2 differ: D1 = d1 is possible with D2 = d0, which must not meet
        // D2's last alternative left over from D1 = d0's scenarios.
        {"differ", {1.0, 0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0}, {0.0, 1.0, 100.0, 101.0}, 1,
         {1.0, 100.0}, {none, 1.0, 100.0, none}},
        // X = 0 cannot happen with D1 = d1 and D2 = d1 together: the observation ties D1 to the
        // alternatives left to D2, though the utility depends on D2 alone.
        {"utility of D2 alone", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 1.0}, {0.0, 10.0}, 0,
         {10.0, 0.0}, {0.0, 10.0, 0.0, none}},
    };
    for (const Case& c : cases) {
        CommonChildDiagram g(c.xTable, c.utilities);
        ASSERT_EQ(ValOf(g.net, g.x).SetEvidence(c.evidence), 0) << c.label;
        ASSERT_EQ(g.net.UpdateBeliefs(), 0) << c.label << ": " << g.net.GetLogger().GetLastMessage();
        ExpectCells(g.net, g.d1, c.d1, std::string(c.label) + " D1");
        EXPECT_EQ(Indexing(g.net, g.d2), std::vector<int>({g.d1})) << c.label;
        ExpectCells(g.net, g.d2, c.d2, std::string(c.label) + " D2");
    }
}

// The hooks are told each update's status: after D1 = d1 the observation O = o0 cannot happen, and the
// two complete scenarios under it fail; nothing of them reaches a derived solver as a result.
TEST(CooperSolver, AfterUpdateIsGivenEachUpdatesStatus) {
    JointlyImpossibleDiagram g;
    StatusSolver solver;
    g.net.ResetValuesForDecisions();
    ASSERT_EQ(solver.Solve(g.net), 0);
    EXPECT_EQ(solver.statuses, "c0 c0 c0 c0 p0 c-43 c-43 c0 c0 p0 ");
}

// Targets say which chance nodes' beliefs are wanted: a target on the utility, or on a node nothing
// reads, changes no value that is computed, and where a zero can make a scenario impossible the cells
// of that scenario stay undefined under any target.
TEST(CooperSolver, TargetsChangeNoValueThatIsComputed) {
    const double x = QUV_UNDEFINED_VALUE;
    for (bool zero : {false, true}) {
        const std::vector<double> firstRow = zero ? std::vector<double>{1.0, 0.0}
                                                  : std::vector<double>{0.75, 0.25};
        const std::vector<double> d1 = zero ? std::vector<double>{4.0, 6.0} : std::vector<double>{5.0, 6.0};
        const std::vector<double> d2 = zero ? std::vector<double>{4.0, 0.0, x, x, 4.0, 0.0, 0.0, 8.0}
                                            : std::vector<double>{4.0, 0.0, 0.0, 8.0, 4.0, 0.0, 0.0, 8.0};
        for (int target : {-1, 0, 1}) {
            ObservedBeforeD2 g(firstRow);
            const std::string label = std::string(zero ? "zero " : "") + std::to_string(target);
            if (target >= 0) {
                ASSERT_EQ(g.net.SetTarget(target == 0 ? g.u : g.z, true), 0);
            }
            ASSERT_EQ(g.net.UpdateBeliefs(), 0) << label << g.net.GetLogger().GetLastMessage();
            ExpectCells(g.net, g.d1, d1, label + " D1");
            ExpectCells(g.net, g.d2, d2, label + " D2");
            EXPECT_TRUE(ValOf(g.net, g.u).IsValid()) << label;
            if (target == 1) {
                EXPECT_TRUE(ValOf(g.net, g.z).IsValid()) << label;
            }
            // X is read by the solution whatever the targets; W, which no target needs, is left out
            // where nothing can be impossible.
            ExpectCells(g.net, g.x, {firstRow[0], firstRow[1], 0.5, 0.5}, label + " X");
            EXPECT_EQ(ValOf(g.net, g.w).IsValid(), target < 0 || zero) << label;
        }
    }
}

// The caller's likelihoods on an observation seen before D2 weigh its outcomes in the update that
// leaves it open, and stay the caller's.
TEST(CooperSolver, LikelihoodsOfAScenarioNodeStayWithIt) {
    ObservedBeforeD2 g({0.3, 0.7});
    ASSERT_EQ(DefOf(g.net, g.u).SetDefinitionVector({10.0, 0.0, -5.0, 4.0}), 0);
    ASSERT_EQ(g.net.DeleteArc(g.d1, g.x), 0);
    ASSERT_EQ(DefOf(g.net, g.x).SetDefinitionVector({0.3, 0.7}), 0);
    ASSERT_EQ(ValOf(g.net, g.x).SetVirtualEvidence({0.2, 0.8}), 0);
    ASSERT_EQ(g.net.UpdateBeliefs(), 0) << g.net.GetLogger().GetLastMessage();
    const double p0 = 0.06 / 0.62;
    ExpectCells(g.net, g.x, {p0, 1.0 - p0}, "X");
    ExpectCells(g.net, g.d1, {p0 * 10.0 + (1.0 - p0) * 4.0, p0 * 10.0 + (1.0 - p0) * 4.0}, "D1");
    EXPECT_TRUE(ValOf(g.net, g.x).IsFlagSet(QUV_VALUE_VIRTUAL));
    std::vector<double> likelihoods;
    ASSERT_EQ(ValOf(g.net, g.x).GetVirtualEvidence(likelihoods), 0);
    EXPECT_EQ(likelihoods, (std::vector<double>{0.2, 0.8}));
}

// D -> X, D -> Y, U | D; X = 0 cannot happen after D = d1. The beliefs of Y after D = d0 were stored
// while they were current and stay valid, whatever the last scenario tried left in the working copy.
TEST(CooperSolver, ResultsOfScenariosThatCanHappenStayValid) {
    QUV_network net;
    const int d = net.AddNode(QUV_TYPE_LIST, "D");
    const int x = AddCpt(net, "X", 2, {d}, {0.5, 0.5, 0.0, 1.0});
    const int y = AddCpt(net, "Y", 2, {d}, {0.3, 0.7, 0.6, 0.4});
    const int u = net.AddNode(QUV_TYPE_TABLE, "U");
    ASSERT_EQ(net.AddArc(d, u), 0);
    ASSERT_EQ(DefOf(net, u).SetDefinitionVector({10.0, 20.0}), 0);
    ASSERT_EQ(ValOf(net, x).SetEvidence(0), 0);
    ASSERT_EQ(net.UpdateBeliefs(), 0) << net.GetLogger().GetLastMessage();
    const double none = QUV_UNDEFINED_VALUE;
    ASSERT_TRUE(ValOf(net, y).IsValid());
    EXPECT_EQ(Indexing(net, y), std::vector<int>({d}));
    ExpectCells(net, y, {0.3, 0.7, none, none}, "Y");
    ExpectCells(net, d, {10.0, none}, "D");
}

// The exact algorithms, relevance decomposition among them, and the targets only change how the
// values are computed. H -> O <- D, U | D, O = o0 observed: with H surely h0, D = d1 rules O = o0 out,
// which no check on entering D sees (H holds no evidence). Given D, O cannot change U, so an update
// restricted to U would leave O out and find D = d1 possible; every algorithm, with a target on U or
// without, leaves that cell undefined, and with H only likely h0 every one gives both values.
TEST(CooperSolver, ExactAlgorithmsAndTargetsGiveTheSameValues) {
    const double none = QUV_UNDEFINED_VALUE;
    for (bool certain : {false, true}) {
        for (int algorithm : {0, 10, 11, 12}) {
            for (bool target : {false, true}) {
                QUV_network net;
                const int h = AddCpt(net, "H", 2, {}, certain ? std::vector<double>{1.0, 0.0}
                                                               : std::vector<double>{0.9, 0.1});
                const int d = net.AddNode(QUV_TYPE_LIST, "D");
                const int o = AddCpt(net, "O", 2, {h, d}, {0.8, 0.2, 0.0, 1.0, 0.5, 0.5, 0.5, 0.5});
                const int u = net.AddNode(QUV_TYPE_TABLE, "U");
                ASSERT_EQ(net.AddArc(d, u), 0);
                ASSERT_EQ(DefOf(net, u).SetDefinitionVector({3.0, 5.0}), 0);
                ASSERT_EQ(ValOf(net, o).SetEvidence(0), 0);
                net.SetDefaultBNAlgorithm(algorithm);
                if (target) {
                    ASSERT_EQ(net.SetTarget(u, true), 0);
                }
                const std::string label = std::to_string(certain) + " " + std::to_string(algorithm) + " " +
                                          std::to_string(target);
                ASSERT_EQ(net.UpdateBeliefs(), 0) << label << net.GetLogger().GetLastMessage();
                ExpectCells(net, d, {3.0, certain ? none : 5.0}, label + " D");
                ExpectCells(net, u, {3.0, certain ? none : 5.0}, label + " U");
            }
        }
    }
}

namespace {

// D0 before D1, which observes O; X, a child of D0 and O, is observed below D0; U | D0, D1. How likely
// X's outcome is depends on O, on which no utility depends.
struct SymptomBelowDiagram {
    QUV_network net;
    int d0, o, d1, x, u;
    explicit SymptomBelowDiagram(const std::vector<double>& xTable) {
        d0 = net.AddNode(QUV_TYPE_LIST, "D0");
        o = AddCpt(net, "O", 2, {}, {0.3, 0.7});
        d1 = net.AddNode(QUV_TYPE_LIST, "D1");
        EXPECT_EQ(net.AddArc(d0, d1), 0);
        EXPECT_EQ(net.AddArc(o, d1), 0);
        x = AddCpt(net, "X", 2, {d0, o}, xTable);
        u = net.AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net.AddArc(d0, u), 0);
        EXPECT_EQ(net.AddArc(d1, u), 0);
        EXPECT_EQ(DefOf(net, u).SetDefinitionVector({4.0, 1.0, 2.0, 6.0}), 0);
    }
};

// The updates one solution runs: complete scenarios, then partial ones.
std::pair<int, int> UpdatesRun(QUV_network& net) {
    RecordingSolver solver;
    net.ResetValuesForDecisions();
    EXPECT_EQ(solver.Solve(net), 0) << net.GetLogger().GetLastMessage();
    int complete = 0, partial = 0;
    for (char c : solver.calls) {
        complete += c == 'c';
        partial += c == 'p';
    }
    return {complete, partial};
}

}  // namespace

// Evidence below a decision costs updates only where it can rule out scenarios: with no zero in the
// tables the solution runs the updates it runs without the evidence (D0 and D1, four scenarios); a
// zero that makes X's outcome impossible for one outcome of O brings O into the scenario, since O's
// outcomes can then rule out D1's alternatives.
TEST(CooperSolver, EvidenceBelowADecisionCostsUpdatesOnlyWhereItCanRuleOutScenarios) {
    const std::vector<double> positive = {0.9, 0.1, 0.4, 0.6, 0.2, 0.8, 0.7, 0.3};
    SymptomBelowDiagram plain(positive);
    const std::pair<int, int> without = UpdatesRun(plain.net);
    EXPECT_EQ(without, std::make_pair(4, 0));
    for (bool likelihoods : {false, true}) {
        SymptomBelowDiagram observed(positive);
        if (likelihoods) {
            ASSERT_EQ(ValOf(observed.net, observed.x).SetVirtualEvidence({0.8, 0.2}), 0);
        } else {
            ASSERT_EQ(ValOf(observed.net, observed.x).SetEvidence(0), 0);
        }
        EXPECT_EQ(UpdatesRun(observed.net), without) << likelihoods;
        EXPECT_EQ(Indexing(observed.net, observed.d1), std::vector<int>({observed.d0})) << likelihoods;
    }
    SymptomBelowDiagram ruling({0.9, 0.1, 0.4, 0.6, 0.0, 1.0, 0.7, 0.3});
    ASSERT_EQ(ValOf(ruling.net, ruling.x).SetEvidence(0), 0);
    // D0, O and D1: six complete scenarios (O = o0 is refused under D0 = d1), and O's partial update
    // for each alternative of D0.
    EXPECT_EQ(UpdatesRun(ruling.net), std::make_pair(6, 2));
    EXPECT_EQ(Indexing(ruling.net, ruling.d1), std::vector<int>({ruling.d0, ruling.o}));
}

// Sensitivity results at the engine level: the coefficients of N1's edge A -> B, the reads of a
// handle the results do not know, and an influence diagram's utility table read as two tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../inference/bn_fixture.h"
#include "../work_growth.h"
#include "core/work_count.h"
#include "decision_diagrams.h"
#include "decisions/sensitivity_results.h"
#include "definitions/belief_vector.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"

using tolva_test::AddCpt;
using tolva_test::DefOf;
using tolva_test::ValOf;

TEST(Sensitivity, EdgeAToBAndUnknownHandles) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.3, 0.7});
    const int b = AddCpt(net, "B", 2, {a}, {0.9, 0.1, 0.2, 0.8});
    ASSERT_EQ(net.SetTarget(b, true), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    ASSERT_EQ(results.GetScenarioCount(), 1);
    std::vector<const QUV_doubleMatrix*> tables;
    results.GetNodeSensitivity(a, QUV_sensitivityKey(b, 0), tables);
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_NEAR(tables[0]->ValueAt(0), 0.7, 1e-12);
    EXPECT_NEAR(tables[1]->ValueAt(0), 0.2, 1e-12);
    const QUV_doubleMatrix* db = results.FindCoefficients(b, QUV_sensitivityKey(b, 0));
    ASSERT_NE(db, nullptr);
    EXPECT_NEAR(db->ValueAt(0), 0.3, 1e-12);
    EXPECT_NEAR(results.GetMaxSensitivity(), 0.7, 1e-12);
    std::vector<int64_t> keys;
    results.GetTargetOutcomes(keys);
    EXPECT_EQ(keys, (std::vector<int64_t>{QUV_sensitivityKey(b, 0), QUV_sensitivityKey(b, 1)}));

    // A node added after the calculation has no result, and reading it reads nothing out of range.
    const int c = AddCpt(net, "C", 2, {b}, {0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(results.FindCoefficients(c, QUV_sensitivityKey(b, 0)), nullptr);
    results.GetNodeSensitivity(c, QUV_sensitivityKey(b, 0), tables);
    EXPECT_TRUE(tables.empty());
    results.GetNodeSensitivity(a, QUV_sensitivityKey(b, 5), tables);
    EXPECT_TRUE(tables.empty());
    EXPECT_EQ(results.SelectScenario(1), -2);
}

// A = (1e-310, 1), B | A = (0.3, 0.7 | 0.6, 0.4), target B: the derivative of P(B = b) by the cell of
// B's table at (A = 0, B = b) is P(A = 0), a subnormal that keeps about 13 digits; by A's first cell
// it is the difference of B's rows.
TEST(Sensitivity, SubnormalCoefficientsAreKept) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {1e-310, 1.0});
    const int b = AddCpt(net, "B", 2, {a}, {0.3, 0.7, 0.6, 0.4});
    ASSERT_EQ(net.SetTarget(b, true), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    const QUV_doubleMatrix* db = results.FindCoefficients(b, QUV_sensitivityKey(b, 0));
    ASSERT_NE(db, nullptr);
    const double expected[] = {1e-310, -1e-310, 1.0, -1.0};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(db->ValueAt(i), expected[i], std::fabs(expected[i]) * 1e-12) << i;
    std::vector<const QUV_doubleMatrix*> tables;
    results.GetNodeSensitivity(b, QUV_sensitivityKey(b, 0), tables);
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_NEAR(tables[0]->ValueAt(0), 1e-310, 1e-322);  // a = P(A = 0)
    const QUV_doubleMatrix* da = results.FindCoefficients(a, QUV_sensitivityKey(b, 0));
    ASSERT_NE(da, nullptr);
    EXPECT_NEAR(da->ValueAt(0), -0.3, 1e-12);
}

TEST(Sensitivity, FailedBayesianAnalysisIsReported) {
    QUV_network net;
    AddCpt(net, "A", 2, {}, {0.3, 0.7});
    QUV_sensitivityResults results;
    EXPECT_EQ(results.Calculate(net, true), -3);
    EXPECT_EQ(results.GetScenarioCount(), 0);
}

TEST(Sensitivity, UtilityTableIsLinear) {
    QUV_network net;
    const int x = AddCpt(net, "X", 2, {}, {0.7, 0.3});
    const int d = net.AddNode(QUV_TYPE_LIST, "D");
    const int u = net.AddNode(QUV_TYPE_TABLE, "U");
    ASSERT_EQ(net.AddArc(d, u), 0);
    ASSERT_EQ(net.AddArc(x, u), 0);
    ASSERT_EQ(DefOf(net, u).SetDefinitionVector({100.0, -50.0, 20.0, 20.0}), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    EXPECT_EQ(results.GetScenarioNodes(), std::vector<int>{d});
    ASSERT_EQ(results.GetScenarioCount(), 2);
    ASSERT_EQ(results.SelectScenario(1), 0);  // D = d1
    std::vector<const QUV_doubleMatrix*> tables;
    results.GetNodeSensitivity(u, QUV_sensitivityKey(u, 0), tables);
    ASSERT_EQ(tables.size(), 2u);
    const std::vector<double> a = {0.0, 0.0, 0.7, 0.3}, b = {20.0, 20.0, 20.0 - 14.0, 20.0 - 6.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(tables[0]->ValueAt(i), a[i], 1e-12) << i;
        EXPECT_NEAR(tables[1]->ValueAt(i), b[i], 1e-12) << i;
    }
}

namespace {

// Every coefficient and derivative table of every node for every outcome of `target`, as bytes (NaN
// compares equal).
std::vector<std::string> AllTables(QUV_network& net, int target, int outcomes, int scenario = 0) {
    QUV_sensitivityResults results;
    EXPECT_EQ(results.Calculate(net, true), 0);
    EXPECT_EQ(results.SelectScenario(scenario), 0);
    std::vector<std::string> out;
    std::vector<const QUV_doubleMatrix*> tables;
    for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
        for (int o = 0; o < outcomes; ++o) {
            results.GetNodeSensitivity(h, QUV_sensitivityKey(target, o), tables);
            if (const QUV_doubleMatrix* d = results.FindCoefficients(h, QUV_sensitivityKey(target, o))) {
                tables.push_back(d);
            }
            for (const QUV_doubleMatrix* t : tables) {
                out.emplace_back(reinterpret_cast<const char*>(t->GetData()), t->GetSize() * sizeof(double));
            }
            out.emplace_back("|");
        }
    }
    return out;
}

}  // namespace

// The coefficients are those of the tables as an update reads them, rows divided by their sums: rows
// scaled by powers of two, which divide back exactly, give the coefficients of the rows themselves,
// in a network and in an influence diagram; a row with nothing to divide is refused as the update
// refuses it.
TEST(Sensitivity, RowsAreReadDividedByTheirSums) {
    auto network = [](double s) {
        auto net = std::make_unique<QUV_network>();
        const int a = AddCpt(*net, "A", 2, {}, {0.3 * s, 0.7 * s});
        const int b = AddCpt(*net, "B", 3, {a}, {0.2, 0.5, 0.3, 0.1 / s, 0.1 / s, 0.8 / s});
        const int c = AddCpt(*net, "C", 2, {b}, {0.9 * s, 0.1 * s, 0.4, 0.6, 0.25 / s, 0.75 / s});
        EXPECT_EQ(net->GetNode(a)->GetValue()->SetEvidence(1), 0);
        EXPECT_EQ(net->SetTarget(c, true), 0);
        return std::make_pair(std::move(net), c);
    };
    auto diagram = [](double s) {
        auto net = std::make_unique<QUV_network>();
        const int d = net->AddNode(QUV_TYPE_LIST, "D");
        const int x = AddCpt(*net, "X", 2, {d}, {0.7 * s, 0.3 * s, 0.2 / s, 0.8 / s});
        // An observation of X: the expected utility is a ratio in X's cells.
        const int o = AddCpt(*net, "O", 2, {x}, {0.9 / s, 0.1 / s, 0.4 * s, 0.6 * s});
        EXPECT_EQ(net->GetNode(o)->GetValue()->SetEvidence(0), 0);
        const int u = net->AddNode(QUV_TYPE_TABLE, "U");
        EXPECT_EQ(net->AddArc(x, u), 0);
        EXPECT_EQ(DefOf(*net, u).SetDefinitionVector({100.0, -50.0}), 0);
        return std::make_pair(std::move(net), u);
    };
    for (const double s : {0x1p600, 0x1p-600, 4.0}) {
        auto [twin, c] = network(1.0);
        auto [scaled, c2] = network(s);
        EXPECT_EQ(AllTables(*scaled, c2, 2), AllTables(*twin, c, 2)) << s;
        for (int scenario = 0; scenario < 2; ++scenario) {
            auto [twinDiagram, u] = diagram(1.0);
            auto [scaledDiagram, u2] = diagram(s);
            EXPECT_EQ(AllTables(*scaledDiagram, u2, 1, scenario), AllTables(*twinDiagram, u, 1, scenario)) << s;
        }
    }
    auto [refused, c] = network(1.0);
    ASSERT_EQ(DefOf(*refused, refused->FindNode("B")).SetDefinitionVector({0, 0, 0, 0.1, 0.1, 0.8}), 0);
    QUV_sensitivityResults results;
    EXPECT_EQ(results.Calculate(*refused, true), -4);
}

namespace {

// X = If(Y > 0, B, 1) with X at a lower handle than its parents B and Y; C, a child of X, observed; D,
// another child of X, the target.
struct EquationChain {
    QUV_network net;
    int x = net.AddNode(QUV_TYPE_EQUATION, "X");
    int b = net.AddNode(QUV_TYPE_EQUATION, "B");
    int y = net.AddNode(QUV_TYPE_EQUATION, "Y");
    int c = -1;
    int d = -1;

    EquationChain(const char* yEquation, bool observeY) {
        net.SetRandomSeed(7);
        net.SetDiscretizationSampleCount(2000);
        EXPECT_EQ(Equation(y).SetEquation(yEquation), 0);
        EXPECT_EQ(Equation(b).SetEquation("B = Normal(2, 1)"), 0);
        for (int h : {x, b, y}) EXPECT_EQ(Equation(h).SetBounds(-5, 5), 0);
        EXPECT_EQ(Equation(x).SetEquation("X = If(Y > 0, B, 1)"), 0);
        c = AddCpt(net, "C", 2, {x}, {0.9, 0.1, 0.3, 0.7});
        d = AddCpt(net, "D", 2, {x}, {0.6, 0.4, 0.2, 0.8});
        EXPECT_EQ(net.GetNode(c)->GetValue()->SetEvidence(1), 0);
        if (observeY) {
            EXPECT_EQ(net.GetNode(y)->GetValue()->SetContEvidence(0.5), 0);
        }
        EXPECT_EQ(net.SetTarget(d, true), 0);
    }
    QUV_equation& Equation(int h) { return *dynamic_cast<QUV_equation*>(net.GetNode(h)->GetDefinition()); }

    // Every table of every node for both outcomes of D, as bytes (NaN compares equal to itself).
    std::vector<std::string> Tables() {
        QUV_sensitivityResults results;
        EXPECT_EQ(results.Calculate(net, true), 0);
        std::vector<std::string> out;
        std::vector<const QUV_doubleMatrix*> tables;
        for (int h = net.GetFirstNode(); h >= 0; h = net.GetNextNode(h)) {
            for (int o = 0; o < 2; ++o) {
                results.GetNodeSensitivity(h, QUV_sensitivityKey(d, o), tables);
                if (const QUV_doubleMatrix* s = results.FindCoefficients(h, QUV_sensitivityKey(d, o))) tables.push_back(s);
                for (const QUV_doubleMatrix* t : tables) {
                    out.emplace_back(reinterpret_cast<const char*>(t->GetData()), t->GetSize() * sizeof(double));
                }
                out.emplace_back("|");
            }
        }
        return out;
    }
};

}  // namespace

// The tables of X's parents are built while the component model is filled, after X's record took X's
// table: none may be dropped under it, and the result is the one an update would have prepared.
TEST(Sensitivity, EquationNodeBeforeItsParentsGivesWhatAnUpdateGives) {
    struct Case {
        const char* y;
        bool observed;
    } cases[] = {{"Y = 2", false}, {"Y = Normal(0, 1)", true}, {"Y = Normal(0, 1)", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.y) + (k.observed ? ", observed" : ""));
        EquationChain fresh(k.y, k.observed);
        const std::vector<std::string> direct = fresh.Tables();
        EquationChain updated(k.y, k.observed);
        ASSERT_EQ(updated.net.UpdateBeliefs(), 0);
        EXPECT_EQ(direct, updated.Tables());
        // Not empty: D depends on C's table and on X's.
        size_t filled = 0;
        for (const std::string& t : direct) filled += t.size() > 1;
        EXPECT_GT(filled, 4u);
    }
}

// H is surely h0, so after D1 = d1 the observation O = o0 cannot happen: those scenarios' updates fail
// and get no slot, with targets or without; every other scenario has one.
TEST(Sensitivity, AScenarioThatCannotHappenGetsNoSlotWhateverTheTargets) {
    for (bool extraTarget : {false, true}) {
        tolva_test::JointlyImpossibleDiagram g;
        ASSERT_EQ(g.net.SetTarget(g.u, true), 0);
        if (extraTarget) {
            ASSERT_EQ(g.net.SetTarget(g.o, true), 0);
        }
        QUV_sensitivityResults results;
        ASSERT_EQ(results.Calculate(g.net, true), 0);
        ASSERT_EQ(results.GetScenarioNodes(), (std::vector<int>{g.d1, g.o, g.d2}));
        ASSERT_EQ(results.GetScenarioCount(), 8);
        for (int slot = 0; slot < 8; ++slot) {
            EXPECT_EQ(results.HasScenario(slot), slot / 2 != 2) << extraTarget << " slot " << slot;
        }
    }
}

// A controlled value counts for nothing of its node's table: the node gets no coefficients, while the
// node it acts through keeps its own.
TEST(Sensitivity, AControlledNodeHasNoCoefficients) {
    QUV_network net;
    const int a = AddCpt(net, "A", 2, {}, {0.4, 0.6});
    const int c = AddCpt(net, "C", 2, {a}, {0.9, 0.1, 0.3, 0.7});
    const int x = AddCpt(net, "X", 2, {c}, {0.8, 0.2, 0.1, 0.9});
    const int d = net.AddNode(QUV_TYPE_LIST, "D");
    const int u = net.AddNode(QUV_TYPE_TABLE, "U");
    ASSERT_EQ(net.AddArc(x, u), 0);
    ASSERT_EQ(net.AddArc(d, u), 0);
    ASSERT_EQ(DefOf(net, u).SetDefinitionVector({10.0, 0.0, 2.0, 6.0}), 0);
    ASSERT_EQ(static_cast<QUV_beliefVector*>(net.GetNode(c)->GetValue())->SetControlledValue(1), 0);
    ASSERT_EQ(net.SetTarget(u, true), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    std::vector<const QUV_doubleMatrix*> tables;
    results.GetNodeSensitivity(c, QUV_sensitivityKey(u, 0), tables);
    ASSERT_EQ(tables.size(), 4u);
    for (const QUV_doubleMatrix* t : tables) EXPECT_EQ(t->GetSize(), 0);
    results.GetNodeSensitivity(x, QUV_sensitivityKey(u, 0), tables);
    ASSERT_EQ(tables.size(), 4u);
    ASSERT_EQ(tables[0]->GetSize(), 4);
    // D = d0: EU = 10 θ + 2 (1 - θ) with θ = P(X = x0) in the row C = c1, the only row that counts.
    const QUV_doubleMatrix* derivative = results.FindCoefficients(x, QUV_sensitivityKey(u, 0));
    ASSERT_NE(derivative, nullptr);
    EXPECT_NEAR(derivative->ValueAt(2), 8.0, 1e-9);
    EXPECT_NEAR(derivative->ValueAt(0), 0.0, 1e-9);
}

namespace {

// A hidden Markov model of the given slices: X with 3 states and X -> X of order 1, E with 4 symbols
// observed in every slice, target X.
void HiddenMarkovModel(QUV_network& net, int slices) {
    const int x = AddCpt(net, "X", 3, {}, {0.5, 0.3, 0.2});
    const int e = AddCpt(net, "E", 4, {x}, {0.4, 0.3, 0.2, 0.1, 0.1, 0.2, 0.3, 0.4, 0.25, 0.25, 0.25, 0.25});
    ASSERT_EQ(net.SetTemporalType(e, QUV_PLATE), 0);
    ASSERT_EQ(net.SetTemporalType(x, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(x, x, 1), 0);
    ASSERT_EQ(DefOf(net, x).SetTemporalDefinition(1, std::vector<double>{0.8, 0.1, 0.1, 0.2, 0.7, 0.1, 0.1, 0.2, 0.7}),
              0);
    ASSERT_EQ(net.SetSliceCount(slices), 0);
    for (int s = 0; s < slices; ++s) {
        const int symbol = (s * 7 + s / 3) % 4;
        ASSERT_EQ(s == 0 ? ValOf(net, e).SetEvidence(symbol) : ValOf(net, e).SetTemporalEvidence(s, symbol), 0);
    }
    ASSERT_EQ(net.SetTarget(x, true), 0);
}

}  // namespace

namespace {

// Two chains of the plate, A -> A and B -> B, each observed through a child of its own (DA, DB) in
// every slice, and C below both: targets A and C. With C a target, both chains lie in one component,
// yet A's posteriors reach only A's evidence and C's reach both: the coefficients of A's tables for
// the targets A must not carry the probability of B's evidence.
void TwoChainsBelowOneTarget(QUV_network& net, int slices, bool targetA, bool targetC) {
    const int a = AddCpt(net, "A", 2, {}, {0.6, 0.4});
    const int b = AddCpt(net, "B", 2, {}, {0.3, 0.7});
    const int c = AddCpt(net, "C", 2, {a, b}, {0.9, 0.1, 0.6, 0.4, 0.3, 0.7, 0.2, 0.8});
    const int da = AddCpt(net, "DA", 2, {a}, {0.8, 0.2, 0.3, 0.7});
    const int db = AddCpt(net, "DB", 2, {b}, {0.7, 0.3, 0.1, 0.9});
    for (int h : {c, da, db, a, b}) ASSERT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(a, a, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(b, b, 1), 0);
    ASSERT_EQ(DefOf(net, a).SetTemporalDefinition(1, std::vector<double>{0.9, 0.1, 0.25, 0.75}), 0);
    ASSERT_EQ(DefOf(net, b).SetTemporalDefinition(1, std::vector<double>{0.8, 0.2, 0.35, 0.65}), 0);
    ASSERT_EQ(net.SetSliceCount(slices), 0);
    for (int s = 0; s < slices; ++s) {
        for (const auto& [h, outcome] : {std::pair{da, s % 2}, std::pair{db, (s / 3) % 2}}) {
            ASSERT_EQ(
                s == 0 ? ValOf(net, h).SetEvidence(outcome) : ValOf(net, h).SetTemporalEvidence(s, outcome),
                0);
        }
    }
    for (const auto& [h, wanted] : {std::pair{a, targetA}, std::pair{c, targetC}}) {
        if (wanted) {
            ASSERT_EQ(net.SetTarget(h, true), 0) << h;
        }
    }
}

}  // namespace

TEST(Sensitivity, TargetsReachingDifferentEvidenceGetTheirOwnCoefficients) {
    constexpr int kSlices = 30;
    QUV_network both, onlyA, onlyC;
    TwoChainsBelowOneTarget(both, kSlices, true, true);
    TwoChainsBelowOneTarget(onlyA, kSlices, true, false);
    TwoChainsBelowOneTarget(onlyC, kSlices, false, true);
    QUV_sensitivityResults together, a, c;
    ASSERT_EQ(together.Calculate(both, true), 0);
    ASSERT_EQ(a.Calculate(onlyA, true), 0);
    ASSERT_EQ(c.Calculate(onlyC, true), 0);
    const int nodeA = 0, nodeB = 1, nodeC = 2;
    // (source, target, results of the target alone, whether the source reaches the target)
    const struct {
        int source, target;
        const QUV_sensitivityResults& alone;
        bool reached;
    } cases[] = {{nodeA, nodeA, a, true},
                 {nodeB, nodeA, a, false},
                 {nodeA, nodeC, c, true},
                 {nodeB, nodeC, c, true},
                 {nodeC, nodeC, c, true}};
    for (const auto& k : cases) {
        for (int o = 0; o < 2; ++o) {
            std::vector<const QUV_doubleMatrix*> got, want;
            together.GetNodeSensitivity(k.source, QUV_sensitivityKey(k.target, o), got);
            k.alone.GetNodeSensitivity(k.source, QUV_sensitivityKey(k.target, o), want);
            ASSERT_EQ(got.size(), want.size()) << k.source << " " << k.target;
            for (size_t t = 0; t < got.size(); ++t) {
                ASSERT_EQ(got[t]->GetSize(), want[t]->GetSize());
                for (int i = 0; i < got[t]->GetSize(); ++i) {
                    EXPECT_NEAR(got[t]->ValueAt(i), want[t]->ValueAt(i),
                                1e-12 + 1e-9 * std::fabs(want[t]->ValueAt(i)))
                        << "table " << t << " cell " << i << " of source " << k.source << ", target "
                        << k.target;
                }
            }
            // B's tables move no posterior of A: each of A's slices reads the constant posterior.
            if (!k.reached) {
                ASSERT_EQ(got.size(), 4u);
                for (int i = 0; i < got[0]->GetSize(); ++i) EXPECT_EQ(got[0]->ValueAt(i), 0.0);
            }
        }
    }
}

// Both targets together cost what each costs: one pass per group of targets that reach the same
// evidence, not one per slice's target.
TEST(Sensitivity, TargetsReachingDifferentEvidenceWorkGrowsWithTheSlices) {
    tolva_test::ExpectLinearGrowth(
        "sensitivity of two chains below one target", 40, {QUV_WORK_SENSITIVITY},
        [](int slices) {
            QUV_network net;
            TwoChainsBelowOneTarget(net, slices, true, true);
            QUV_sensitivityResults results;
            ASSERT_EQ(results.Calculate(net, true), 0);
            const QUV_doubleMatrix* d = results.FindCoefficients(0, QUV_sensitivityKey(2, 0));
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->GetSize(), 2 * slices);
        },
        // A's table in slice 0 has two configurations, one propagation each
        // for each of the two groups, and each visits at least the 2 x 2
        // entries of A in a slice and the next.
        [](int slices) { return 2LL * 2 * 4 * (slices - 1); }, 400);
}

// Targets are taken together in one join tree per group of them that reaches the same evidence: A's
// copies reach A's evidence only, C's copies both chains'. One tree for all of them would give A's
// coefficients the probability of B's evidence; one per target would cost a tree per slice.
TEST(Sensitivity, EachGroupOfTargetsReachingTheSameEvidenceHasOneTree) {
    const struct {
        bool targetA, targetC;
        uint64_t trees;
    } cases[] = {{true, true, 2}, {true, false, 1}, {false, true, 1}};
    for (const auto& k : cases) {
        QUV_network net;
        TwoChainsBelowOneTarget(net, 12, k.targetA, k.targetC);
        QUV_workCount::sensitivityGroupTrees = 0;
        QUV_sensitivityResults results;
        ASSERT_EQ(results.Calculate(net, true), 0);
        EXPECT_EQ(QUV_workCount::sensitivityGroupTrees, k.trees) << k.targetA << " " << k.targetC;
    }
}

namespace {

// C outside the plate, P1 to P4 in it: C -> P1, P2, P4, P1 -> P2, P3, and temporal arcs P3 -> P2 of
// order 1, P4 -> P2 of order 3, P1 -> P4 of order 1, P2 -> P4 of order 3; target P4. Each slice's copy
// of P4 needs a thin chain of the slices before it, but from about 32 slices on all of them together
// need a join tree beyond the limit.
void FiveNodeNetwork(QUV_network& net, int slices) {
    const int c = AddCpt(net, "C", 2, {}, {0.3, 0.7});
    const int p1 = AddCpt(net, "P1", 2, {c}, {0.6, 0.4, 0.2, 0.8});
    const int p2 = AddCpt(net, "P2", 2, {c, p1}, {0.7, 0.3, 0.4, 0.6, 0.25, 0.75, 0.9, 0.1});
    const int p3 = AddCpt(net, "P3", 2, {p1}, {0.55, 0.45, 0.15, 0.85});
    const int p4 = AddCpt(net, "P4", 2, {c}, {0.35, 0.65, 0.8, 0.2});
    for (int h : {p2, p3, p4, p1}) ASSERT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(p3, p2, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(p4, p2, 3), 0);
    ASSERT_EQ(net.AddTemporalArc(p1, p4, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(p2, p4, 3), 0);
    ASSERT_EQ(net.SetSliceCount(slices), 0);
    ASSERT_EQ(net.SetTarget(p4, true), 0);
}

}  // namespace

// Over 34 slices the tree of every target together is beyond the limit; over 24 it can be built, but
// its propagations cost far more than each target's own, which the analysis then takes instead.
TEST(Sensitivity, TargetsWhoseTreeTogetherIsTooLargeAreTakenOneByOne) {
    for (int slices : {24, 34}) {
        QUV_network net;
        FiveNodeNetwork(net, slices);
        QUV_workCount::sensitivityGroupTrees = 0;
        QUV_sensitivityResults results;
        ASSERT_EQ(results.Calculate(net, true), 0) << slices;
        EXPECT_EQ(QUV_workCount::sensitivityGroupTrees, 0u) << slices;
        // C's table has a block per slice; in slice 0 its derivative is that of P(P4 = 0) = 0.35 C0 + 0.8 C1.
        const QUV_doubleMatrix* d = results.FindCoefficients(0, QUV_sensitivityKey(4, 0));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->GetSize(), 2 * slices);
        EXPECT_NEAR(d->ValueAt(0), 0.35 - 0.8, 1e-12);
        EXPECT_NEAR(d->ValueAt(1), 0.8 - 0.35, 1e-12);
    }
}

// C -> B with B observed in slice 0, Y below A and B, Y -> A and B -> B of order 1, two slices: C moves
// no posterior of Y in slice 0, whose block is that slice's posterior, P(Y = 0) = 0.66, for every cell.
TEST(Sensitivity, ASliceTheSourceCannotMoveReadsItsPosterior) {
    QUV_network net;
    const int c = AddCpt(net, "C", 2, {}, {0.3, 0.7});
    const int a = AddCpt(net, "A", 2, {}, {0.6, 0.4});
    const int b = AddCpt(net, "B", 2, {c}, {0.5, 0.5, 0.1, 0.9});
    const int y = AddCpt(net, "Y", 2, {a, b}, {0.8, 0.2, 0.3, 0.7, 0.45, 0.55, 0.1, 0.9});
    for (int h : {y, a, b}) ASSERT_EQ(net.SetTemporalType(h, QUV_PLATE), 0);
    ASSERT_EQ(net.AddTemporalArc(y, a, 1), 0);
    ASSERT_EQ(net.AddTemporalArc(b, b, 1), 0);
    ASSERT_EQ(DefOf(net, a).SetTemporalDefinition(1, std::vector<double>{0.9, 0.1, 0.2, 0.8}), 0);
    ASSERT_EQ(DefOf(net, b).SetTemporalDefinition(1, std::vector<double>{0.7, 0.3, 0.4, 0.6, 0.2, 0.8, 0.35, 0.65}),
              0);
    ASSERT_EQ(net.SetSliceCount(2), 0);
    ASSERT_EQ(ValOf(net, b).SetEvidence(0), 0);
    ASSERT_EQ(net.SetTarget(y, true), 0);
    QUV_sensitivityResults results;
    ASSERT_EQ(results.Calculate(net, true), 0);
    for (int o = 0; o < 2; ++o) {
        std::vector<const QUV_doubleMatrix*> tables;
        results.GetNodeSensitivity(c, QUV_sensitivityKey(y, o), tables);
        ASSERT_EQ(tables.size(), 4u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(tables[0]->ValueAt(i), 0.0);
            EXPECT_NEAR(tables[1]->ValueAt(i), o == 0 ? 0.66 : 0.34, 1e-12) << o << " " << i;
            EXPECT_EQ(tables[2]->ValueAt(i), 0.0);
            EXPECT_EQ(tables[3]->ValueAt(i), 1.0);
        }
    }
}

// What the analysis of a dynamic network returns is one block per slice of the tables of slice 0 and
// of the nodes outside the plate: its propagations and the cells it fills grow with the slices, not
// with their square (one join tree per slice's target, each over every slice, would).
TEST(Sensitivity, DynamicNetworkWorkGrowsWithTheSlices) {
    tolva_test::ExpectLinearGrowth("sensitivity of a hidden Markov model", 40, {QUV_WORK_SENSITIVITY},
                                   [](int slices) {
                                       QUV_network net;
                                       HiddenMarkovModel(net, slices);
                                       QUV_sensitivityResults results;
                                       ASSERT_EQ(results.Calculate(net, true), 0);
                                       // Every slice's block of X's table is there.
                                       const QUV_doubleMatrix* d =
                                           results.FindCoefficients(0, QUV_sensitivityKey(0, 0));
                                       ASSERT_NE(d, nullptr);
                                       EXPECT_EQ(d->GetSize(), 3 * slices);
                                   },
                                   // Slice 0's X has three configurations, one propagation each, and
                                   // each propagation visits at least the 3 x 3 entries of X in a slice
                                   // and the next. Each slice's target reads X's three cells in the
                                   // three passes and once more for c, d and its three outcomes'
                                   // derivatives (24), and gets a block of them in the derivatives, a
                                   // and b of each outcome and in c and d (33).
                                   [](int slices) { return 3LL * 9 * (slices - 1) + (24LL + 33) * slices; }, 200);
}

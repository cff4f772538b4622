/*
 * Checks two node kinds, CAST and DeMorgan, whose True/False tables are derived from a few
 * parameters per parent. LogicFamily builds a child with its parents in a network of its own, a
 * test sets parameters through the typed definition, and the resulting table is then read back
 * whole or one cell at a time. Fixed examples pin values worked out by hand, and the random tests
 * rebuild each row with CastOracle or DeMorganOracle and compare. Outcome 0 stands for True in the
 * oracles and the table reads alike. Other tests cover refused calls and parents being added,
 * moved or removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "definitions/cast.h"
#include "definitions/demorgan.h"
#include "lazy_kinds_support.h"

using namespace tolva_test;

namespace {

// Ordered comparisons with NaN are false, so a range check written as x < 0 || x > 1 would let it
// through; the refusal tests pass it in for that reason.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// P(True) of CAST in closed form: the positive influences acting combine like a noisy OR into P, the
// negative ones into N; the stronger side moves the baseline by (P - N) / (1 - min(P, N)).
double CastOracle(double baseline, const std::vector<double>& acting) {
    // Both start at 1, the empty product, so with no acting influence P and N are 0 and the
    // baseline comes back unchanged. An influence of 0 falls on the positive side but multiplies
    // by 1, so it has no effect.
    double notP = 1.0, notN = 1.0;
    for (double v : acting) (v >= 0 ? notP : notN) *= 1.0 - std::fabs(v);
    const double p = 1.0 - notP, n = 1.0 - notN;
    // With certain influences on both sides the quotient below would be 0 / 0, so this case has to
    // be settled first.
    if (p == 1.0 && n == 1.0) return baseline;
    const double c = (p - n) / (1.0 - std::min(p, n));
    // A positive c closes that fraction of the gap up to 1, and a negative c removes that fraction
    // of the baseline, so the result stays in 0 to 1. With baseline 0.3, c = 0.6 gives 0.3 + 0.6 *
    // 0.7 = 0.72 and c = -0.5 gives 0.3 * 0.5 = 0.15.
    return c >= 0 ? baseline + c * (1.0 - baseline) : baseline * (1.0 + c);
}

// P(True) of DeMorgan in closed form: the causes and barriers acting leave "False" with probability
// (1 - prior) · Π (1 - w); the inhibitors and requirements acting then keep Π (1 - w) of "True".
double DeMorganOracle(double prior, const std::vector<int>& types, const std::vector<double>& weights,
                      const std::vector<int>& x) {
    double stillFalse = 1.0 - prior, kept = 1.0;
    for (size_t i = 0; i < types.size(); ++i) {
        // Types 0 and 2 act when their parent is True, types 1 and 3 when it is False. A parent
        // that isn't acting leaves both products alone.
        const bool isTrue = x[i] == 0;
        if ((types[i] == 2 && isTrue) || (types[i] == 3 && !isTrue)) stillFalse *= 1.0 - weights[i];
        if ((types[i] == 0 && isTrue) || (types[i] == 1 && !isTrue)) kept *= 1.0 - weights[i];
    }
    // The two products meet only here, so the order in which parents are listed can't matter. Once
    // kept is 0, the result is 0 whatever the causes do.
    return (1.0 - stillFalse) * kept;
}

// The parents are of the same kind as the child, which gives each of them exactly two outcomes,
// and they are attached in index order. Parameter i and coordinate i therefore both belong to
// parents[i], until a test reorders or deletes arcs.
template <class Kind>
struct LogicFamily {
    QUV_network net;
    std::vector<int> parents;
    int node;
    LogicFamily(int type, int parentCount) {
        node = AddNode(net, type, "y");
        for (int i = 0; i < parentCount; ++i) {
            parents.push_back(AddNode(net, type, nullptr));
            EXPECT_EQ(net.AddArc(parents.back(), node), 0);
        }
    }
    Kind& def() { return DefAs<Kind>(net, node); }
    // Takes one outcome index per parent, in parent order, and appends 0 for the child's own True,
    // because the child's outcome is the last table dimension.
    double TrueAt(const std::vector<int>& x) {
        const QUV_doubleMatrix& t = *def().GetTable();
        QUV_intArray c;
        for (int v : x) c.Add(v);
        c.Add(0);
        return t.ValueAtCoordinates(c);
    }
};

TEST(LogicKinds, NewNodesAreTrueFalseNodesWithTheirDefaultProbability) {
    for (int type : {QUV_TYPE_CAST, QUV_TYPE_DEMORGAN}) {
        QUV_network net;
        int y = net.AddNode(type, "y");
        QUV_nodeDef& def = Def(net, y);
        EXPECT_EQ(def.GetType(), type);
        EXPECT_STREQ(def.GetTypeName(), type == QUV_TYPE_CAST ? "CAST" : "DEMORGAN");
        EXPECT_STREQ(def.GetOutcomeIds()->At(0), "True");
        EXPECT_STREQ(def.GetOutcomeIds()->At(1), "False");
        EXPECT_EQ(TableOf(net, y), (std::vector<double>{0.5, 0.5}));
        // Without parents the node's own two outcomes are the only dimension.
        EXPECT_EQ(Sizes(*def.GetTable()), (std::vector<int>{2}));
    }
}

TEST(LogicKinds, NoEditableTableAndFixedOutcomes) {
    for (int type : {QUV_TYPE_CAST, QUV_TYPE_DEMORGAN}) {
        QUV_network net;
        int y = net.AddNode(type, "y");
        QUV_nodeDef& def = Def(net, y);
        const QUV_doubleMatrix* table = nullptr;
        // The table follows from the parameters and the outcomes are fixed at two, so reading or
        // writing a definition table and changing the outcomes one by one all answer -51.
        EXPECT_EQ(def.GetDefinition(table), -51);
        EXPECT_EQ(def.SetDefinitionVector({0.1, 0.9}), -51);
        EXPECT_EQ(def.SetNumberOfOutcomes(3), -51);
        EXPECT_EQ(def.AddOutcome("x"), -51);
        EXPECT_EQ(def.DeleteOutcome(0), -51);
        EXPECT_EQ(def.RenameOutcome(0, "Yes"), -51);
        EXPECT_EQ(def.ReorderOutcomes(IntArray({1, 0})), -51);
        EXPECT_EQ(def.MakeUniform(), -51);
        // Replacing both names in one call is accepted, although RenameOutcome on a single one is
        // refused above.
        EXPECT_EQ(def.RenameOutcomesStrings({"Yes", "No"}), 0);
        EXPECT_STREQ(def.GetOutcomeIds()->At(0), "Yes");
        // The shared list behind new nodes is untouched.
        EXPECT_STREQ(Def(net, net.AddNode(type, "z")).GetOutcomeIds()->At(0), "True");
    }
}

TEST(Cast, WorkedExamples) {
    LogicFamily<QUV_cast> f(QUV_TYPE_CAST, 1);
    ASSERT_EQ(f.def().SetBaseline(0.3), 0);
    ASSERT_EQ(f.def().SetPositiveWeights(DoubleArray({0.6})), 0);
    ASSERT_EQ(f.def().SetNegativeWeights(DoubleArray({-0.5})), 0);
    EXPECT_NEAR(f.TrueAt({0}), 0.72, 1e-15);
    EXPECT_NEAR(f.TrueAt({1}), 0.15, 1e-15);
    // Cell 3 is row 1 (parent False), column 1 (child False): 1 - 0.15 = 0.85.
    EXPECT_NEAR(TableOf(f.net, f.node)[3], 0.85, 1e-15);

    // +1 and -1 acting together cancel out.
    LogicFamily<QUV_cast> g(QUV_TYPE_CAST, 2);
    ASSERT_EQ(g.def().SetBaseline(0.4), 0);
    // "Positive" weights are those used while the parent is True; each may itself have either
    // sign. Here P = N = 1, so the baseline must come back exactly.
    ASSERT_EQ(g.def().SetPositiveWeights(DoubleArray({1.0, -1.0})), 0);
    EXPECT_EQ(g.TrueAt({0, 0}), 0.4);

    LogicFamily<QUV_cast> h(QUV_TYPE_CAST, 0);
    // 0.125 and 0.875 are exact in binary, which allows an exact comparison.
    ASSERT_EQ(h.def().SetBaseline(0.125), 0);
    EXPECT_EQ(TableOf(h.net, h.node), (std::vector<double>{0.125, 0.875}));
}

TEST(Cast, ParametersOutsideTheirRangesAreRefused) {
    LogicFamily<QUV_cast> f(QUV_TYPE_CAST, 2);
    for (double x : {-0.01, 1.01, kNaN}) EXPECT_EQ(f.def().SetBaseline(x), -4) << x;
    EXPECT_EQ(f.def().GetBaseline(), 0.5);
    for (double x : {1.5, -1.01, kNaN, std::numeric_limits<double>::infinity()}) {
        // The other value in each vector is valid, so a single bad entry is enough to refuse the
        // whole vector.
        EXPECT_EQ(f.def().SetPositiveWeights(DoubleArray({0.2, x})), -4) << x;
        EXPECT_EQ(f.def().SetNegativeWeights(DoubleArray({x, 0.2})), -4) << x;
    }
    // A vector whose length differs from the parent count gives -2, as opposed to -4 for a value
    // out of range.
    EXPECT_EQ(f.def().SetPositiveWeights(DoubleArray({0.2})), -2);
    EXPECT_EQ(f.def().SetNegativeWeights(DoubleArray({0.2, 0.1, 0.0})), -2);
    EXPECT_EQ(f.def().GetPositiveWeights()[1], 0.0);
    EXPECT_EQ(f.def().GetNegativeWeights()[0], 0.0);
    // Both ends of the range, -1 and 1, are accepted.
    EXPECT_EQ(f.def().SetPositiveWeights(DoubleArray({1.0, -1.0})), 0);
}

TEST(Cast, TableMatchesTheClosedFormOnRandomParameters) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> influence(-1.0, 1.0), unit(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        // Runs through 0 to 4 parents; with 0 the table is a single row holding the baseline.
        const int n = trial % 5;
        LogicFamily<QUV_cast> f(QUV_TYPE_CAST, n);
        std::vector<double> pos(static_cast<size_t>(n)), neg(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Exact 0 and the ends of the range appear too.
            pos[static_cast<size_t>(i)] = trial % 3 == 0 ? std::round(influence(rng)) : influence(rng);
            neg[static_cast<size_t>(i)] = influence(rng);
        }
        const double baseline = unit(rng);
        ASSERT_EQ(f.def().SetBaseline(baseline), 0);
        ASSERT_EQ(f.def().SetPositiveWeights(DoubleArray(pos)), 0);
        ASSERT_EQ(f.def().SetNegativeWeights(DoubleArray(neg)), 0);
        std::vector<double> expected;
        // Rows are visited with the last parent changing fastest, and each adds True then False,
        // so expected lines up cell by cell with the flat table.
        ForEachConfiguration(std::vector<int>(static_cast<size_t>(n), 2), [&](const std::vector<int>& x) {
            std::vector<double> acting;
            for (int i = 0; i < n; ++i) acting.push_back(x[static_cast<size_t>(i)] == 0 ? pos[static_cast<size_t>(i)] : neg[static_cast<size_t>(i)]);
            const double p = CastOracle(baseline, acting);
            expected.push_back(p);
            expected.push_back(1.0 - p);
        });
        ExpectNear(TableOf(f.net, f.node), expected, 1e-12);
    }
}

TEST(DeMorgan, WorkedExamples) {
    LogicFamily<QUV_demorgan> f(QUV_TYPE_DEMORGAN, 2);
    ASSERT_EQ(f.def().SetPriorBelief(0.1), 0);
    ASSERT_EQ(f.def().SetParentTypes(IntArray({QUV_DEMORGAN_CAUSE, QUV_DEMORGAN_INHIBITOR})), 0);
    ASSERT_EQ(f.def().SetParentWeights(DoubleArray({0.8, 0.5})), 0);
    // The cause leaves False with 0.9 * 0.2 = 0.18, so True has 0.82 before the inhibitor halves
    // it to 0.41.
    EXPECT_NEAR(f.TrueAt({0, 0}), 0.41, 1e-15);
    // Listed the other way round, causes still act first.
    ASSERT_EQ(f.net.ReorderParents(f.node, IntArray({1, 0})), 0);
    // Type and weight travel with their parent when the parents are reordered.
    EXPECT_EQ(f.def().GetParentType(0), QUV_DEMORGAN_INHIBITOR);
    EXPECT_EQ(f.def().GetParentWeight(0), 0.5);
    EXPECT_NEAR(f.TrueAt({0, 0}), 0.41, 1e-15);

    LogicFamily<QUV_demorgan> g(QUV_TYPE_DEMORGAN, 2);
    ASSERT_EQ(g.def().SetPriorBelief(0.9), 0);
    ASSERT_EQ(g.def().SetParentTypes(IntArray({QUV_DEMORGAN_REQUIREMENT, QUV_DEMORGAN_CAUSE})), 0);
    ASSERT_EQ(g.def().SetParentWeights(DoubleArray({1.0, 0.7})), 0);
    // The requirement is False and has weight 1, so nothing of True is kept, however strong the
    // prior 0.9 or the cause.
    EXPECT_EQ(g.TrueAt({1, 0}), 0.0);
    EXPECT_EQ(g.TrueAt({1, 1}), 0.0);
}

TEST(DeMorgan, NewParentIsACauseOfWeightZero) {
    LogicFamily<QUV_demorgan> f(QUV_TYPE_DEMORGAN, 1);
    ASSERT_EQ(f.def().SetPriorBelief(0.2), 0);
    ASSERT_EQ(f.def().SetParentWeight(0, 0.6), 0);
    const std::vector<double> before = TableOf(f.net, f.node);
    int q = AddNode(f.net, QUV_TYPE_DEMORGAN, "q");
    ASSERT_EQ(f.net.AddArc(q, f.node), 0);
    EXPECT_EQ(f.def().GetParentType(1), QUV_DEMORGAN_CAUSE);
    EXPECT_EQ(f.def().GetParentWeight(1), 0.0);
    const std::vector<double> after = TableOf(f.net, f.node);
    ASSERT_EQ(Sizes(*f.def().GetTable()), (std::vector<int>{2, 2, 2}));
    for (int x = 0; x < 2; ++x) {
        for (int z = 0; z < 2; ++z) {
            // The new parent is the last one, so z moves by 2 cells and x by 4. A cause of weight
            // 0 changes nothing, so both values of z must repeat the old row exactly.
            EXPECT_EQ(after[static_cast<size_t>(x * 4 + z * 2)], before[static_cast<size_t>(x * 2)]);
        }
    }
    ASSERT_EQ(f.net.DeleteArc(f.parents[0], f.node), 0);
    EXPECT_EQ(f.def().GetParentWeights().GetSize(), 1);
    // The weight 0.6 leaves with its parent, and the 0 of the later parent moves down to index 0.
    EXPECT_EQ(f.def().GetParentWeight(0), 0.0);
    EXPECT_EQ(Sizes(*f.def().GetTable()), (std::vector<int>{2, 2}));
}

TEST(DeMorgan, ParametersOutsideTheirRangesAreRefused) {
    LogicFamily<QUV_demorgan> f(QUV_TYPE_DEMORGAN, 2);
    EXPECT_EQ(f.def().SetParentWeight(0, 1.5), -4);
    EXPECT_EQ(f.def().SetParentWeight(0, kNaN), -4);
    EXPECT_EQ(f.def().SetParentWeight(0, -0.1), -4);
    EXPECT_EQ(f.def().SetParentWeight(2, 0.5), -2);
    EXPECT_EQ(f.def().SetParentWeight(-1, 0.5), -2);
    EXPECT_EQ(f.def().SetPriorBelief(kNaN), -4);
    EXPECT_EQ(f.def().SetPriorBelief(1.5), -4);
    EXPECT_EQ(f.def().GetPriorBelief(), 0.5);
    EXPECT_EQ(f.def().SetParentWeights(DoubleArray({0.5, 2.0})), -4);
    EXPECT_EQ(f.def().SetParentWeights(DoubleArray({0.5})), -2);
    EXPECT_EQ(f.def().GetParentWeight(1), 0.0);
    EXPECT_EQ(f.def().SetParentType(0, 4), -4);
    EXPECT_EQ(f.def().SetParentType(0, -1), -4);
    // The valid leading 0 isn't stored either: parent 0 is still a cause below.
    EXPECT_EQ(f.def().SetParentTypes(IntArray({0, 9})), -4);
    EXPECT_EQ(f.def().SetParentType(2, 0), -2);
    EXPECT_EQ(f.def().GetParentType(0), QUV_DEMORGAN_CAUSE);
    // Getters report an index past the last parent with -1 instead of a status code.
    EXPECT_EQ(f.def().GetParentType(2), -1);
    EXPECT_EQ(f.def().GetParentWeight(2), -1.0);
}

TEST(DeMorgan, TableMatchesTheClosedFormOnRandomParameters) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 30; ++trial) {
        const int n = trial % 5;
        LogicFamily<QUV_demorgan> f(QUV_TYPE_DEMORGAN, n);
        std::vector<int> types(static_cast<size_t>(n));
        std::vector<double> weights(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Draws each of the four type codes, 0 to 3, so the two that act on a False parent are
            // exercised as well.
            types[static_cast<size_t>(i)] = static_cast<int>(rng() % 4);
            weights[static_cast<size_t>(i)] = unit(rng);
            ASSERT_EQ(f.def().SetParentType(i, types[static_cast<size_t>(i)]), 0);
        }
        const double prior = unit(rng);
        ASSERT_EQ(f.def().SetPriorBelief(prior), 0);
        ASSERT_EQ(f.def().SetParentWeights(DoubleArray(weights)), 0);
        std::vector<double> expected;
        ForEachConfiguration(std::vector<int>(static_cast<size_t>(n), 2), [&](const std::vector<int>& x) {
            const double p = DeMorganOracle(prior, types, weights, x);
            expected.push_back(p);
            expected.push_back(1.0 - p);
        });
        ExpectNear(TableOf(f.net, f.node), expected, 1e-12);
    }
}

}  // namespace

/*
 * Checks the alternative parameter forms of a noisy-MAX definition and its conversion to and from
 * a plain probability table. Small networks are built, parameters are set in one form, and the
 * result is read back in another or compared with the expanded table. The net form holds a column
 * per parent state plus a final leak column; the compound form folds the leak into the parent
 * columns; the reduced form also drops the distinguished columns, which are fixed at certainty of
 * the last state. Arcs have to exist before parameters are set, because they determine how many
 * columns there are.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "definitions/cpt.h"
#include "definitions/noisy_max.h"
#include "lazy_kinds_support.h"

using namespace tolva_test;

namespace {

// Members initialise in declaration order, so the network exists before the nodes are added to it.
// The six numbers are three columns of two: (0.8, 0.2) for the parent's state 0, (0, 1) for its
// distinguished state 1, and the leak (0.1, 0.9).
struct OneParent {
    QUV_network net;
    int parent = AddNode(net, QUV_TYPE_CPT, "p");
    int node = AddNode(net, QUV_TYPE_NOISY_MAX, "y");
    OneParent() {
        // The arc has to come first: without the parent's block the definition holds just the leak
        // column, and six values would not fit.
        EXPECT_EQ(net.AddArc(parent, node), 0);
        EXPECT_EQ(def().SetParametersArray(DoubleArray({0.8, 0.2, 0, 1, 0.1, 0.9})), 0);
    }
    QUV_noisyMAX& def() { return DefAs<QUV_noisyMAX>(net, node); }
};

// A three-state NOISY-MAX node y over parents a (sizeA states) and b (sizeB states), each free column of
// its parameters a random distribution drawn from rng.
void AddRandomNoisyMax(QUV_network& net, std::mt19937& rng, int sizeA, int sizeB, int& y) {
    // The function returns void because ASSERT macros need that, so the new handle comes back
    // through y. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a fatal failure here ends
    // this function but not the test.
    int a = AddNode(net, QUV_TYPE_CPT, "a", sizeA), b = AddNode(net, QUV_TYPE_CPT, "b", sizeB);
    y = AddNode(net, QUV_TYPE_NOISY_MAX, "y", 3);
    ASSERT_EQ(net.AddArc(a, y), 0);
    ASSERT_EQ(net.AddArc(b, y), 0);
    auto& def = DefAs<QUV_noisyMAX>(net, y);
    std::vector<int> free;
    def.GetFreeColumns(free);
    QUV_doubleMatrix* p = def.GetParametersForEdit();
    // Column c starts at c * 3 because the states of one column lie side by side. Distinguished
    // columns are not in the free list and keep their indicator values.
    for (int c : free) {
        auto d = RandomDistribution(rng, 3);
        std::copy(d.begin(), d.end(), p->GetData() + c * 3);
    }
}

// Returns the compound columns without the distinguished ones, followed by the leak; for OneParent
// that is four values instead of six.
std::vector<double> Reduced(const QUV_noisyMAX& def) {
    QUV_doubleArray out;
    EXPECT_EQ(def.GetReducedParameters(out), 0);
    return std::vector<double>(out.begin(), out.end());
}

TEST(NoisyMaxForms, CompoundAndReducedFormsOfTheWorkedExample) {
    OneParent f;
    QUV_doubleMatrix compound;
    ASSERT_EQ(f.def().GetCompoundParameters(compound), 0);
    // With the parent in state 0, y stays in state 1 only if both causes leave it there: 0.2 * 0.9
    // = 0.18, hence 0.82 for state 0. The distinguished and leak columns come through unchanged.
    ExpectNear(Values(compound), {0.82, 0.18, 0, 1, 0.1, 0.9}, 1e-15);
    ExpectNear(Reduced(f.def()), {0.82, 0.18, 0.1, 0.9}, 1e-15);

    // Different parameters are put in first, so the next check can pass only if the reduced setter
    // really writes. It divides the leak out again: 1 - 0.18 / 0.9 = 0.8.
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.5, 0.5, 0, 1, 0.5, 0.5})), 0);
    ASSERT_EQ(f.def().SetReducedParameters(DoubleArray({0.82, 0.18, 0.1, 0.9})), 0);
    ExpectNear(ParametersOf(f.net, f.node), {0.8, 0.2, 0, 1, 0.1, 0.9}, 1e-15);

    // Three values where four are needed give -2, and the parameters set before stay in place.
    EXPECT_EQ(f.def().SetReducedParameters(DoubleArray({0.82, 0.18, 0.1})), -2);
    ExpectNear(ParametersOf(f.net, f.node), {0.8, 0.2, 0, 1, 0.1, 0.9}, 1e-15);
}

// With no parents the leak is the single column and there is nothing to combine it with, so the
// net, compound and reduced forms coincide.
TEST(NoisyMaxForms, WithoutParentsTheReducedFormIsTheLeak) {
    QUV_network net;
    int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y", 3);
    ASSERT_EQ(Def(net, y).SetDefinitionVector({0.2, 0.3, 0.5}), 0);
    ExpectNear(Reduced(DefAs<QUV_noisyMAX>(net, y)), {0.2, 0.3, 0.5}, 1e-15);
    QUV_doubleMatrix compound;
    DefAs<QUV_noisyMAX>(net, y).GetCompoundParameters(compound);
    ExpectNear(Values(compound), {0.2, 0.3, 0.5}, 1e-15);
}

TEST(NoisyMaxForms, CompoundFormIsTheTableWithOneParentActive) {
    std::mt19937 rng(3);
    QUV_network net;
    int y = -1;
    ASSERT_NO_FATAL_FAILURE(AddRandomNoisyMax(net, rng, 3, 2, y));
    auto& def = DefAs<QUV_noisyMAX>(net, y);
    // Both are recorded before the compound form is written back, so the round trip is compared
    // with the original state.
    const std::vector<double> net0 = ParametersOf(net, y);
    const std::vector<double> table = TableOf(net, y);
    QUV_doubleMatrix compound;
    ASSERT_EQ(def.GetCompoundParameters(compound), 0);
    // Column j of a's block: a in state j, b distinguished (state 1); column 0 of b's block: a
    // distinguished (state 2), b in state 0.
    auto run = [&](int xa, int xb) { return std::vector<double>(table.begin() + (xa * 2 + xb) * 3, table.begin() + (xa * 2 + xb) * 3 + 3); };
    // Columns 0 to 2 belong to a, 3 and 4 to b, and 5 is the leak. In the table b varies faster
    // than a, so run(2, 0) starts at (2 * 2 + 0) * 3 = 12.
    auto col = [&](int c) { return std::vector<double>(compound.GetData() + c * 3, compound.GetData() + c * 3 + 3); };
    ExpectNear(col(0), run(0, 1), 1e-15);
    ExpectNear(col(1), run(1, 1), 1e-15);
    ExpectNear(col(3), run(2, 0), 1e-15);
    // With both parents in their distinguished state nothing but the leak acts, so this row equals
    // the leak column.
    ExpectNear(col(5), run(2, 1), 1e-15);
    // And back: the net form again.
    ASSERT_EQ(def.SetCompoundParameters(compound), 0);
    // The tolerance is wider than above because removing the leak again adds rounding of its own.
    ExpectNear(ParametersOf(net, y), net0, 1e-14);
}

// One parent of two states, its free column and the leak as given: the compound column is
// 1 − (1 − net)·(1 − leak) per cumulative sum, and setting it gives the net column back. Entries far
// below 1 keep their digits both ways (differences of sums near 1 would lose them all).
TEST(NoisyMaxForms, CompoundFormsKeepSmallParameters) {
    struct Case {
        std::vector<double> net, leak, compound;
    };
    // The last case by hand: the net sums are about 0.25 and the leak sums about 0.5 up to the
    // middle state, so the compound sum is 1 - 0.75 * 0.5 = 0.625, and 0.375 remains for the last
    // state.
    const Case cases[] = {
        {{1e-20, 1.0}, {3e-20, 1.0}, {4e-20, 1.0}},
        {{1e-300, 1.0}, {0.0, 1.0}, {1e-300, 1.0}},
        {{0.0, 1.0}, {2e-17, 1.0}, {2e-17, 1.0}},
        // Three outcomes: P(Y >= 1) = (1 − 1e-18)(1 − 1e-19), P(Y >= 2) = (1 − 3e-18)(1 − 2e-19).
        {{1e-18, 2e-18, 1.0}, {1e-19, 1e-19, 1.0}, {1.1e-18, 2.1e-18, 1.0}},
        {{1e-25, 0.25, 0.75}, {1e-30, 0.5, 0.5}, {1.00001e-25, 0.625, 0.375}},
    };
    for (const Case& c : cases) {
        const int m = static_cast<int>(c.net.size());
        QUV_network net;
        const int parent = AddNode(net, QUV_TYPE_CPT, "p");
        const int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y", m);
        ASSERT_EQ(net.AddArc(parent, y), 0);
        std::vector<double> parameters = c.net;
        // Appends the distinguished column of the parent's second state: zeros with 1 for the last
        // state. The leak then has to follow as the final column.
        for (int k = 0; k < m; ++k) parameters.push_back(k == m - 1 ? 1.0 : 0.0);
        parameters.insert(parameters.end(), c.leak.begin(), c.leak.end());
        auto& def = DefAs<QUV_noisyMAX>(net, y);
        ASSERT_EQ(def.SetParametersArray(DoubleArray(parameters)), 0);
        QUV_doubleMatrix compound;
        ASSERT_EQ(def.GetCompoundParameters(compound), 0);
        for (int k = 0; k < m; ++k) {
            // The tolerance is relative to the expected value; a fixed one such as 1e-15 would
            // accept 0 in place of 1e-20.
            EXPECT_NEAR(compound.GetData()[k], c.compound[k], c.compound[k] * 1e-12) << c.net[0] << " @" << k;
        }
        // The reduced form of the same compound column, set on uniform parameters, gives the net
        // column back.
        std::vector<double> reduced = c.compound;
        reduced.insert(reduced.end(), c.leak.begin(), c.leak.end());
        // Uniform parameters wipe out the original column, so the values read back must come from
        // the reduced setter.
        ASSERT_EQ(def.MakeUniform(), 0);
        ASSERT_EQ(def.SetReducedParameters(DoubleArray(reduced)), 0);
        const std::vector<double> back = ParametersOf(net, y);
        // Where the expected net entry is 0 the tolerance is 0 too, so the third case demands an
        // exact zero.
        for (int k = 0; k < m; ++k) EXPECT_NEAR(back[k], c.net[k], c.net[k] * 1e-12) << c.net[0] << " @" << k;
    }
}

// The compound setter needs intact indicators on both sides: in the matrix it is given and in the
// definition it writes to. Either one damaged gives -2.
TEST(NoisyMaxForms, DamagedDistinguishedColumnIsRefused) {
    OneParent f;
    QUV_doubleMatrix compound;
    ASSERT_EQ(f.def().GetCompoundParameters(compound), 0);
    QUV_doubleMatrix damaged(compound);
    // Elements 2 and 3 form the second column, which belongs to the parent's distinguished state
    // and has to be (0, 1).
    damaged.GetData()[2] = 0.5;
    damaged.GetData()[3] = 0.5;
    EXPECT_EQ(f.def().SetCompoundParameters(damaged), -2);
    // SetParametersArray accepts a distinguished column of (0.5, 0.5), so the definition itself
    // can hold a damaged one. The intact compound matrix is then refused, and the parameters
    // remain exactly as set.
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.8, 0.2, 0.5, 0.5, 0.1, 0.9})), 0);
    EXPECT_EQ(f.def().SetCompoundParameters(compound), -2);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.8, 0.2, 0.5, 0.5, 0.1, 0.9}));
    // One parent of two states needs three columns of two, so a matrix of two columns has the
    // wrong shape.
    QUV_doubleMatrix wrong(IntArray({2, 2}));
    EXPECT_EQ(f.def().SetCompoundParameters(wrong), -2);
}

TEST(NoisyMaxForms, ExpandLeavesTheMatrixAsItWas) {
    OneParent f;
    QUV_doubleMatrix p(*f.def().GetParameters());
    p.GetData()[0] = 0.3;
    p.GetData()[1] = 0.7;
    const std::vector<double> before = Values(p);
    QUV_doubleMatrix table;
    // Expansion works on the matrix passed in, not on the definition's own parameters: 1 - 0.7 *
    // 0.9 = 0.37 for the parent's first state, and the leak alone for its second.
    ASSERT_EQ(f.def().ExpandParameters(p, table), 0);
    EXPECT_EQ(Values(p), before);
    ExpectNear(Values(table), {0.37, 0.63, 0.1, 0.9}, 1e-15);
}

// ChangeType has to find noisy-MAX parameters for an arbitrary table. Tables the model can express
// exactly are reproduced to rounding; others are approximated.
TEST(NoisyMaxForms, ConvertingAProbabilityTableFitsTheParameters) {
    struct Case {
        std::vector<int> parentStates;
        std::vector<double> cpt;
        bool exact;
    };
    // In the second case the row for the parent's distinguished state is the leak, and (0, 0, 1)
    // adds nothing, so the other two rows can serve directly as net columns.
    const Case cases[] = {
        {{}, {0.15, 0.25, 0.6}, true},
        // The run for the parent's last state is (0, 0, 1): the starting point is the answer.
        {{3}, {0.2, 0.3, 0.5, 0.6, 0.1, 0.3, 0, 0, 1}, true},
        // Not a noisy-MAX table: the fit gets close, the fixed columns stay indicators.
        {{2, 2}, {0.7, 0.3, 0.4, 0.6, 0.5, 0.5, 0.1, 0.9}, false},
    };
    for (const Case& c : cases) {
        QUV_network net;
        // The state count is the table size divided by the number of parent configurations: 9 / 3
        // = 3 in the second case, 8 / 4 = 2 in the third. With no parents the product stays 1.
        const int m = static_cast<int>(c.cpt.size() / std::max<size_t>(1, [&] {
            size_t configs = 1;
            for (int s : c.parentStates) configs *= static_cast<size_t>(s);
            return configs;
        }()));
        int y = AddNode(net, QUV_TYPE_CPT, "y", m);
        for (int s : c.parentStates) ASSERT_EQ(net.AddArc(AddNode(net, QUV_TYPE_CPT, nullptr, s), y), 0);
        ASSERT_EQ(Def(net, y).SetDefinitionVector(c.cpt), 0);
        ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
        auto& def = DefAs<QUV_noisyMAX>(net, y);
        // This has to be checked before TableOf, which computes the table and makes it valid.
        EXPECT_FALSE(def.IsTableValid());
        const std::vector<double> table = TableOf(net, y);
        if (c.exact) {
            ExpectNear(table, c.cpt, 1e-15);
        } else {
            double error = 0.0;
            // Squared differences are summed over all cells, so the limit applies to the whole
            // table and not to a single entry.
            for (size_t i = 0; i < table.size(); ++i) error += (table[i] - c.cpt[i]) * (table[i] - c.cpt[i]);
            EXPECT_LT(error, 0.05);
        }
        std::vector<int> free;
        def.GetFreeColumns(free);
        const std::vector<double> p = ParametersOf(net, y);
        int c0 = 0;
        for (const QUV_intArray& order : def.GetParentOutcomeStrengths()) {
            // After adding a block's size, c0 - 1 is that block's last column: columns 1 and 3 for
            // two parents of two states.
            c0 += order.GetSize();
            for (int k = 0; k < m; ++k) EXPECT_EQ(p[static_cast<size_t>((c0 - 1) * m + k)], k == m - 1 ? 1.0 : 0.0);
        }
    }
    // Without parents the leak column is the table itself, to the bit.
    QUV_network net;
    int y = AddNode(net, QUV_TYPE_CPT, "y", 3);
    ASSERT_EQ(Def(net, y).SetDefinitionVector({0.15, 0.25, 0.6}), 0);
    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    EXPECT_EQ(ParametersOf(net, y), (std::vector<double>{0.15, 0.25, 0.6}));
}

// The target table comes from a noisy-MAX model, so an exact solution exists. Going to a
// probability table and back discards the parameters and forces a fit; the first step must keep
// the table bit for bit, the second is held to 2e-3 because a fit need not land exactly.
TEST(NoisyMaxForms, FitRecoversATableThatANoisyMaxModelMade) {
    std::mt19937 rng(17);
    QUV_network net;
    int y = -1;
    ASSERT_NO_FATAL_FAILURE(AddRandomNoisyMax(net, rng, 2, 3, y));
    const std::vector<double> target = TableOf(net, y);
    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_CPT), 0);
    EXPECT_EQ(TableOf(net, y), target);
    ASSERT_EQ(net.GetNode(y)->ChangeType(QUV_TYPE_NOISY_MAX), 0);
    ExpectNear(TableOf(net, y), target, 2e-3);
}

}  // namespace

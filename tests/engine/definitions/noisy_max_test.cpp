/*
 * Tests the noisy-MAX definition itself: its computed table, parent strength orders, and what
 * structural changes do to its parameters. Parameters form one matrix with a block of columns per
 * parent, ordered from strongest outcome to weakest, and the leak as last column; the weakest
 * outcome's column is the distinguished one. Oracle rebuilds the table from that matrix by brute
 * force, and Randomize supplies varied input for it. Several tests pin exact columns after an
 * edit, while others compare the recomputed table with Oracle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "definitions/noisy_max.h"
#include "inference/random_generator.h"
#include "lazy_kinds_support.h"

using namespace tolva_test;

namespace {

// The full table by enumeration: for a parent configuration, every combination of one draw from the
// leak column and one from the column of each parent's current outcome; the node takes the smallest
// outcome index drawn.
std::vector<double> Oracle(const QUV_noisyMAX& def) {
    // Dimension 0 counts the columns and dimension 1 the node's states, so column c starts at c *
    // m.
    const QUV_doubleMatrix& p = *def.GetParameters();
    const int m = p.GetDimensionSize(1);
    const int columns = p.GetDimensionSize(0);
    const auto& orders = def.GetParentOutcomeStrengths();
    std::vector<int> sizes, starts;
    int start = 0;
    for (const QUV_intArray& order : orders) {
        sizes.push_back(order.GetSize());
        // Records where each parent's block begins; for parents of 2 and 3 outcomes the starts are
        // 0 and 2, and the leak is column 5.
        starts.push_back(start);
        start += order.GetSize();
    }
    std::vector<double> table;
    auto column = [&](int c) { return p.GetData() + c * m; };
    // Rows are appended in the order configurations are visited, which has to match the table's
    // own layout. A node without parents needs one visit with an empty x, giving the leak row.
    ForEachConfiguration(sizes, [&](const std::vector<int>& x) {
        std::vector<const double*> sources{column(columns - 1)};
        for (size_t i = 0; i < x.size(); ++i) {
            // Turns an outcome number into its position in the strength order, since columns are
            // stored by position. The search has no bound and relies on the order being a
            // permutation.
            int j = 0;
            while (orders[i][j] != x[i]) ++j;
            sources.push_back(column(starts[i] + j));
        }
        std::vector<double> dist(static_cast<size_t>(m), 0.0);
        std::vector<int> draws(sources.size(), 0);
        // For the columns (0.8, 0.2) and (0.1, 0.9), the smallest index drawn is 1 only when both
        // draw 1: 0.2 * 0.9 = 0.18. The other three draws add up to 0.82 for state 0.
        ForEachConfiguration(std::vector<int>(sources.size(), m), [&](const std::vector<int>& d) {
            double prob = 1.0;
            for (size_t s = 0; s < d.size(); ++s) prob *= sources[s][d[s]];
            dist[static_cast<size_t>(*std::min_element(d.begin(), d.end()))] += prob;
        });
        table.insert(table.end(), dist.begin(), dist.end());
    });
    return table;
}

// Free columns random distributions, strength orders shuffled.
void Randomize(QUV_noisyMAX& def, std::mt19937& rng) {
    for (int i = 0; i < static_cast<int>(def.GetParentOutcomeStrengths().size()); ++i) {
        std::vector<int> order(static_cast<size_t>(def.GetParentOutcomeStrengths()[static_cast<size_t>(i)].GetSize()));
        // Starts from the identity order, so the shuffled result is still a permutation; a
        // repeated outcome would be refused.
        for (size_t j = 0; j < order.size(); ++j) order[j] = static_cast<int>(j);
        std::shuffle(order.begin(), order.end(), rng);
        QUV_intArray array;
        for (int x : order) array.Add(x);
        ASSERT_EQ(def.SetParentOutcomeStrengths(i, array), 0);
    }
    std::vector<int> free;
    def.GetFreeColumns(free);
    const int m = def.GetNumberOfOutcomes();
    // Asking for the editable matrix also marks the computed table as outdated, so the next table
    // request picks up the values written below.
    QUV_doubleMatrix* p = def.GetParametersForEdit();
    for (int c : free) {
        std::vector<double> d = RandomDistribution(rng, m);
        std::copy(d.begin(), d.end(), p->GetData() + c * m);
    }
}

// This one leaves the parameters at their defaults: (0.5, 0.5) for the parent's first state, (0,
// 1) for its distinguished one and a uniform leak.
struct OneParent {
    QUV_network net;
    int parent = AddNode(net, QUV_TYPE_CPT, "p");
    int node = AddNode(net, QUV_TYPE_NOISY_MAX, "y");
    OneParent() { EXPECT_EQ(net.AddArc(parent, node), 0); }
    QUV_noisyMAX& def() { return DefAs<QUV_noisyMAX>(net, node); }
};

TEST(NoisyMax, NewNodeIsTheLeakAloneAndItsTableIsTheLeak) {
    QUV_network net;
    int y = net.AddNode(QUV_TYPE_NOISY_MAX, "y");
    ASSERT_GE(y, 0);
    EXPECT_EQ(Def(net, y).GetType(), 146);
    EXPECT_STREQ(Def(net, y).GetTypeName(), "NOISY_MAX");
    EXPECT_STREQ(Def(net, y).GetOutcomeIds()->At(0), "State0");
    // One column of two states: without parents there is nothing but the leak.
    EXPECT_EQ(Sizes(*Def(net, y).GetParameters()), (std::vector<int>{1, 2}));
    EXPECT_EQ(ParametersOf(net, y), (std::vector<double>{0.5, 0.5}));
    // The definition vector of this kind is the parameter matrix, so two values set the leak, and
    // the table has to repeat them.
    ASSERT_EQ(Def(net, y).SetDefinitionVector({0.3, 0.7}), 0);
    ExpectNear(TableOf(net, y), {0.3, 0.7}, 1e-15);
}

TEST(NoisyMax, WorkedExampleAndStrengthOrder) {
    OneParent f;
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.8, 0.2, 0, 1, 0.1, 0.9})), 0);
    ExpectNear(TableOf(f.net, f.node), {0.82, 0.18, 0.1, 0.9}, 1e-15);
    // Changing the order leaves the columns where they are and changes which outcome uses them.
    // Outcome 1 now takes (0.8, 0.2) and outcome 0 becomes distinguished, so the two table rows
    // swap.
    ASSERT_EQ(f.def().SetParentOutcomeStrengths(0, IntArray({1, 0})), 0);
    ExpectNear(TableOf(f.net, f.node), {0.1, 0.9, 0.82, 0.18}, 1e-15);

    // A repeated outcome gives -4, while a wrong length or a parent index out of range gives -2.
    // The last check shows that the order accepted earlier survives these refusals.
    EXPECT_EQ(f.def().SetParentOutcomeStrengths(0, IntArray({0, 0})), -4);
    EXPECT_EQ(f.def().SetParentOutcomeStrengths(0, IntArray({0})), -2);
    EXPECT_EQ(f.def().SetParentOutcomeStrengths(1, IntArray({0, 1})), -2);
    EXPECT_EQ(f.def().SetParentOutcomeStrengths(-1, IntArray({0, 1})), -2);
    EXPECT_EQ(f.def().GetParentOutcomeStrengths()[0][0], 1);
}

TEST(NoisyMax, TableIsComputedOnceAndRecomputedAfterAChange) {
    OneParent f;
    const QUV_doubleMatrix* first = f.def().GetTable();
    EXPECT_TRUE(f.def().IsTableValid());
    EXPECT_EQ(f.def().GetTable(), first);
    // The call alone is enough to invalidate the table, even though nothing is written through the
    // pointer here.
    f.def().GetParametersForEdit();
    EXPECT_FALSE(f.def().IsTableValid());
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.25, 0.75, 0, 1, 0.5, 0.5})), 0);
    // The parent's first row should now be 1 - 0.75 * 0.5 = 0.625 for state 0, which a stale table
    // would not show.
    ExpectNear(TableOf(f.net, f.node), Oracle(f.def()), 1e-15);
}

TEST(NoisyMax, AParentAddedAndDeletedBringsAndTakesItsBlock) {
    QUV_network net;
    int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y");
    ASSERT_EQ(Def(net, y).SetDefinitionVector({0.3, 0.7}), 0);
    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    ASSERT_EQ(net.AddArc(p, y), 0);
    // The new parent's three columns go in front of the leak: uniform for its first two outcomes
    // and the indicator for the last. The leak keeps 0.3 and 0.7.
    EXPECT_EQ(ParametersOf(net, y), (std::vector<double>{0.5, 0.5, 0.5, 0.5, 0, 1, 0.3, 0.7}));
    EXPECT_EQ(Sizes(*Def(net, y).GetTable()), (std::vector<int>{3, 2}));
    // A new parent starts with its outcomes in numerical order, so outcome 2 is the weakest.
    EXPECT_EQ(DefAs<QUV_noisyMAX>(net, y).GetParentOutcomeStrengths()[0][2], 2);
    ASSERT_EQ(net.DeleteArc(p, y), 0);
    EXPECT_EQ(ParametersOf(net, y), (std::vector<double>{0.3, 0.7}));
    EXPECT_TRUE(DefAs<QUV_noisyMAX>(net, y).GetParentOutcomeStrengths().empty());
}

TEST(NoisyMax, OwnOutcomeInsertedShiftsFreeColumnsAndResetsDistinguishedOnes) {
    OneParent f;
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.8, 0.2, 0, 1, 0.1, 0.9})), 0);
    ASSERT_EQ(f.def().InsertOutcome(0, "new"), 0);
    // Free columns get a 0 at the new position, so (0.8, 0.2) becomes (0, 0.8, 0.2). The
    // distinguished column is written anew, with its 1 on the last state.
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0, 0.8, 0.2, 0, 0, 1, 0, 0.1, 0.9}));
    ASSERT_EQ(f.def().DeleteOutcome(2), 0);
    // The old last outcome is gone: the distinguished column names the new last one.
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0, 0.8, 0, 1, 0, 0.1}));
}

TEST(NoisyMax, MakeUniformAndRandomTouchOnlyFreeColumns) {
    OneParent f;
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.8, 0.2, 0, 1, 0.1, 0.9})), 0);
    ASSERT_EQ(f.def().MakeUniform(), 0);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.5, 0.5, 0, 1, 0.5, 0.5}));
    // The fixed seed makes the random columns repeatable. The distinguished column must stay
    // exactly (0, 1), and the others must each sum to 1.
    QUV_randomGenerator generator(7);
    ASSERT_EQ(f.def().MakeRandom(generator), 0);
    std::vector<double> p = ParametersOf(f.net, f.node);
    EXPECT_EQ(p[2], 0.0);
    EXPECT_EQ(p[3], 1.0);
    EXPECT_NEAR(p[0] + p[1], 1.0, 1e-15);
    EXPECT_NEAR(p[4] + p[5], 1.0, 1e-15);
    // Rules out that the uniform values from the previous step were simply left in place.
    EXPECT_NE(p[0], 0.5);
}

TEST(NoisyMax, WholeArrayOfTheWrongSizeIsRefused) {
    OneParent f;
    // Computes the table first, so that the validity check below shows an effect of the refused
    // call.
    f.def().GetTable();
    const std::vector<double> before = ParametersOf(f.net, f.node);
    EXPECT_EQ(f.def().SetParametersArray(DoubleArray({0.8, 0.2, 0, 1, 0.1, 0.9, 0.5})), -4);
    EXPECT_EQ(ParametersOf(f.net, f.node), before);
    // A refused array leaves the parameters alone but still marks the table as outdated; it is
    // recomputed on the next request.
    EXPECT_FALSE(f.def().IsTableValid());
    QUV_doubleMatrix wrong(IntArray({2, 2}));
    EXPECT_EQ(f.def().SetParameters(wrong), -4);
    EXPECT_EQ(ParametersOf(f.net, f.node), before);
}

TEST(NoisyMax, ParentOutcomeAppendedBecomesDistinguished) {
    OneParent f;
    ASSERT_EQ(f.def().SetParametersArray(DoubleArray({0.8, 0.2, 0, 1, 0.1, 0.9})), 0);
    ASSERT_EQ(Def(f.net, f.parent).AddOutcome("third"), 0);
    // The appended outcome takes the last position with a new indicator column. The formerly
    // distinguished outcome keeps its (0, 1), which now counts as a free column.
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.8, 0.2, 0, 1, 0, 1, 0.1, 0.9}));
    EXPECT_EQ(f.def().GetParentOutcomeStrengths()[0].GetSize(), 3);
    EXPECT_EQ(f.def().GetParentOutcomeStrengths()[0][2], 2);
    ExpectNear(TableOf(f.net, f.node), Oracle(f.def()), 1e-15);

    // An outcome inserted before the weakest one starts uniform at its place in the order.
    ASSERT_EQ(Def(f.net, f.parent).InsertOutcome(0, "first"), 0);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.5, 0.5, 0.8, 0.2, 0, 1, 0, 1, 0.1, 0.9}));
    // The older outcomes move up by one in number and in position, so the strength order is still
    // 0, 1, 2, 3.
    EXPECT_EQ(f.def().GetParentOutcomeStrengths()[0][0], 0);
    EXPECT_EQ(f.def().GetParentOutcomeStrengths()[0][3], 3);

    // Deleting the distinguished outcome makes the next weakest one distinguished.
    ASSERT_EQ(Def(f.net, f.parent).DeleteOutcome(3), 0);
    EXPECT_EQ(ParametersOf(f.net, f.node), (std::vector<double>{0.5, 0.5, 0.8, 0.2, 0, 1, 0.1, 0.9}));
    ExpectNear(TableOf(f.net, f.node), Oracle(f.def()), 1e-15);
}

TEST(NoisyMax, ReorderingAParentsOutcomesKeepsEachOutcomesParameters) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y", 3);
    ASSERT_EQ(net.AddArc(p, y), 0);
    std::mt19937 rng(5);
    Randomize(DefAs<QUV_noisyMAX>(net, y), rng);
    const std::vector<double> before = TableOf(net, y);
    const std::vector<double> params = ParametersOf(net, y);
    const QUV_intArray order = IntArray({2, 0, 1});
    ASSERT_EQ(Def(net, p).ReorderOutcomes(order), 0);
    // The columns stay put because the strength order is renumbered instead, so each position
    // still refers to the same outcome as before.
    EXPECT_EQ(ParametersOf(net, y), params);
    const std::vector<double> after = TableOf(net, y);
    for (int j = 0; j < 3; ++j) {
        // Row j now describes the outcome formerly numbered order[j]; new row 0 equals old row 2.
        // Exact equality is expected because the same columns are combined.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(after[static_cast<size_t>(j * 3 + k)], before[static_cast<size_t>(order[j] * 3 + k)]);
    }
}

TEST(NoisyMax, ReorderingParentsKeepsEachParentsParameters) {
    QUV_network net;
    // The parents have 2, 3 and 4 outcomes, so a block or dimension put in the wrong place shows
    // up in the sizes.
    const int a = AddNode(net, QUV_TYPE_CPT, "a", 2), b = AddNode(net, QUV_TYPE_CPT, "b", 3),
              c = AddNode(net, QUV_TYPE_CPT, "c", 4);
    const int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y", 3);
    for (int parent : {a, b, c}) ASSERT_EQ(net.AddArc(parent, y), 0);
    std::mt19937 rng(11);
    Randomize(DefAs<QUV_noisyMAX>(net, y), rng);
    const std::vector<double> before = TableOf(net, y);
    // Entry i names the old parent that goes to place i, so the parents become b, c, a and the
    // table sizes 3, 4, 2, 3.
    const QUV_intArray order = IntArray({1, 2, 0});
    ASSERT_EQ(net.ReorderParents(y, order), 0);
    EXPECT_EQ(Sizes(*Def(net, y).GetTable()), (std::vector<int>{3, 4, 2, 3}));
    const std::vector<double> after = TableOf(net, y);
    ExpectNear(after, Oracle(DefAs<QUV_noisyMAX>(net, y)), 1e-14);
    // Cell (b, c, a, k) now must equal cell (a, b, c, k) before.
    ForEachConfiguration({2, 3, 4, 3}, [&](const std::vector<int>& x) {
        // For x = (1, 0, 0, 0) the old index is 1 * 3 * 4 * 3 = 36 and the new one is 1 * 3 = 3,
        // since a now varies fastest among the parents.
        const int oldIndex = ((x[0] * 3 + x[1]) * 4 + x[2]) * 3 + x[3];
        const int newIndex = ((x[1] * 4 + x[2]) * 2 + x[0]) * 3 + x[3];
        EXPECT_NEAR(after[static_cast<size_t>(newIndex)], before[static_cast<size_t>(oldIndex)], 1e-15);
    });
    EXPECT_EQ(net.ReorderParents(y, IntArray({0, 0, 1})), -2);
}

// A parent has no influence when every column of its block is certain of the last outcome, every other
// outcome exactly 0: a column (1e-17, 1.0) has a last entry of 1.0, as 1.0 + 1e-17 is 1.0 in doubles,
// and still lets the parent raise the node.
TEST(NoisyMax, ParentWithCertainNoEffectIsNotInfluential) {
    struct Case {
        std::vector<double> parameters;  // the parent's two columns, then the leak
        bool influential;
    };
    // The last two cases put the smallest trace of an effect in either column: 1e-17 in the
    // distinguished one, and 5e-324, the smallest positive double, in the free one. Both must
    // count as influence.
    const std::vector<Case> cases = {
        {{0, 1, 0, 1, 0.1, 0.9}, false},
        {{1e-9, 1 - 1e-9, 0, 1, 0.1, 0.9}, true},
        {{0, 1, 1e-17, 1.0, 0.1, 0.9}, true},
        {{5e-324, 1.0, 0, 1, 0.1, 0.9}, true},
    };
    OneParent f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.parameters));
        // Starts with the opposite answer, so a call that reports success without writing the flag
        // fails the test.
        bool influential = !c.influential;
        ASSERT_EQ(f.def().SetParametersArray(DoubleArray(c.parameters)), 0);
        // The threshold of 0.5 does not hide an effect of 1e-9; for this kind of node an entry
        // other than 0 is enough.
        ASSERT_EQ(f.def().IsParentInfluential(0, influential, 0.5), 0);
        EXPECT_EQ(influential, c.influential);
    }
    bool influential = false;
    EXPECT_EQ(f.def().IsParentInfluential(1, influential, 0.0), -2);
    EXPECT_EQ(f.def().IsParentInfluential(-1, influential, 0.0), -2);
}

TEST(NoisyMax, ReorderParentOutcomesMovesColumnsWithTheirOutcomes) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y");
    ASSERT_EQ(net.AddArc(p, y), 0);
    auto& def = DefAs<QUV_noisyMAX>(net, y);
    ASSERT_EQ(def.SetParametersArray(DoubleArray({0.9, 0.1, 0.6, 0.4, 0, 1, 0.2, 0.8})), 0);
    // Outcome 0 becomes distinguished and loses its parameters; outcome 2 takes the indicator as free.
    ASSERT_EQ(def.ReorderParentOutcomes(0, IntArray({2, 1, 0})), 0);
    EXPECT_EQ(ParametersOf(net, y), (std::vector<double>{0, 1, 0.6, 0.4, 0, 1, 0.2, 0.8}));
    EXPECT_EQ(def.GetParentOutcomeStrengths()[0][0], 2);
    EXPECT_EQ(def.GetParentOutcomeStrengths()[0][2], 0);
    // A wrong length and a parent index out of range both give -2.
    EXPECT_EQ(def.ReorderParentOutcomes(0, IntArray({0, 1})), -2);
    EXPECT_EQ(def.ReorderParentOutcomes(1, IntArray({0, 1, 2})), -2);
}

// Covers nodes with 0 to 3 parents and 2 to 4 states. The sizes keep enumeration affordable: after
// the last insertion there are at most 5 states and 4 sources, so 5 * 5 * 5 * 5 = 625 draws per
// configuration.
TEST(NoisyMax, FullTableMatchesEnumerationOnRandomParameters) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> parentCount(0, 3), states(2, 4);
    for (int trial = 0; trial < 40; ++trial) {
        QUV_network net;
        const int y = AddNode(net, QUV_TYPE_NOISY_MAX, "y", states(rng));
        const int n = parentCount(rng);
        std::vector<int> parents;
        for (int i = 0; i < n; ++i) {
            parents.push_back(AddNode(net, QUV_TYPE_CPT, nullptr, states(rng)));
            ASSERT_EQ(net.AddArc(parents.back(), y), 0);
        }
        auto& def = DefAs<QUV_noisyMAX>(net, y);
        Randomize(def, rng);
        ExpectNear(TableOf(net, y), Oracle(def), 1e-14);
        // Structural changes keep the definition coherent with its parents.
        if (n > 0) {
            // Randomize shuffled the strength order, so the outcome deleted next may sit at
            // different positions in different trials. Oracle reads the changed orders and
            // parameters, so a mismatch means the table no longer follows them.
            ASSERT_EQ(Def(net, parents[0]).AddOutcome(nullptr), 0);
            ExpectNear(TableOf(net, y), Oracle(def), 1e-14);
            ASSERT_EQ(Def(net, parents[0]).DeleteOutcome(0), 0);
            ExpectNear(TableOf(net, y), Oracle(def), 1e-14);
        }
        // A new state of the node changes the length of every column, which also shifts where each
        // column starts.
        ASSERT_EQ(def.InsertOutcome(1, nullptr), 0);
        ExpectNear(TableOf(net, y), Oracle(def), 1e-14);
    }
}

}  // namespace

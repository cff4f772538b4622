/*
 * Tests decision and utility definitions, the expected-utility value, and the arcs allowed between
 * the kinds of node. Tables are set through the definition, a parent or type is changed, and the
 * cells are read back in row order with the last parent varying fastest. A utility table has one
 * cell per parent configuration and a trailing dimension of size 1. Cells holding the undefined
 * marker are left out of range calculations, and what replaces them, if anything, depends on the
 * operation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "core/numeric.h"
#include "definitions/decision.h"
#include "definitions/expected_utility.h"
#include "definitions/policy_values.h"
#include "definitions/utility.h"

namespace {

QUV_nodeDef& Def(QUV_network& net, int handle) { return *net.GetNode(handle)->GetDefinition(); }
// The cast to a reference throws if the node has another kind of definition, so a wrong type ends
// the test instead of yielding a null pointer.
QUV_utility& Util(QUV_network& net, int handle) { return dynamic_cast<QUV_utility&>(Def(net, handle)); }

// Copies the cells out, so results taken earlier do not change with the table.
std::vector<double> Values(const QUV_doubleMatrix& table) {
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

std::vector<int> Sizes(const QUV_doubleMatrix& table) {
    std::vector<int> sizes;
    for (int i = 0; i < table.GetNumberOfDimensions(); ++i) sizes.push_back(table.GetDimensionSize(i));
    return sizes;
}

// Uses EXPECT and not ASSERT because the function returns a value, which ASSERT does not allow.
int AddChance(QUV_network& net, const char* id, int outcomes) {
    int h = net.AddNode(QUV_TYPE_CPT, id);
    EXPECT_GE(h, 0);
    EXPECT_EQ(Def(net, h).SetNumberOfOutcomes(outcomes), 0);
    return h;
}

const double U = QUV_UNDEFINED_VALUE;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The setters refuse NaN; the table itself may still meet one (written in place), and a NaN cell is
// then skipped like an undefined one.
void WriteUtilities(QUV_network& net, int handle, const std::vector<double>& values) {
    QUV_doubleMatrix* table = nullptr;
    ASSERT_EQ(Def(net, handle).GetDefinitionForEdit(table), 0);
    ASSERT_EQ(table->SetValues(values), 0);
}

TEST(Decision, NewDecisionHasChoicesAndNoTable) {
    QUV_network net;
    int d = net.AddNode(QUV_TYPE_LIST, "d");
    ASSERT_GE(d, 0);
    QUV_nodeDef& def = Def(net, d);
    EXPECT_EQ(def.GetType(), 17);
    EXPECT_STREQ(def.GetTypeName(), "LIST");
    EXPECT_STREQ(def.GetOutcomeIds()->At(0), "Choice0");
    EXPECT_STREQ(def.GetOutcomeIds()->At(1), "Choice1");
    // Growing the list continues the numbering of the default names, so the third alternative is
    // Choice2.
    ASSERT_EQ(def.SetNumberOfOutcomes(3), 0);
    EXPECT_STREQ(def.GetOutcomeIds()->At(2), "Choice2");
    const QUV_doubleMatrix* table = nullptr;
    // A decision has alternatives but no numbers attached to them, so requests that need a table
    // answer -51.
    EXPECT_EQ(def.GetDefinition(table), -51);
    EXPECT_EQ(def.MakeUniform(), -51);
    EXPECT_EQ(net.GetNode(d)->GetValue()->GetType(), QUV_VALUE_POLICY_VALUES);
}

TEST(Utility, TableFollowsParents) {
    QUV_network net;
    int u = net.AddNode(QUV_TYPE_TABLE, "u");
    ASSERT_GE(u, 0);
    // A utility node has no outcomes of its own; asking for their number gives an error code, not
    // 0.
    EXPECT_EQ(Def(net, u).GetNumberOfOutcomes(), -51);
    EXPECT_EQ(Def(net, u).GetNumberOfStates(), -51);
    EXPECT_EQ(Values(*Def(net, u).GetTable()), std::vector<double>{1.0});
    int p = AddChance(net, "p", 3);
    ASSERT_EQ(net.AddArc(p, u), 0);
    // The trailing 1 stands in for the node's own states, so cells line up one to one with parent
    // outcomes.
    EXPECT_EQ(Sizes(*Def(net, u).GetTable()), (std::vector<int>{3, 1}));
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{1, 1, 1}));
    ASSERT_EQ(Def(net, u).SetDefinitionVector({4, 5, 6}), 0);
    ASSERT_EQ(Def(net, p).InsertOutcome(1, "mid"), 0);
    // The inserted outcome gets a utility of 0, and its neighbours keep theirs.
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{4, 0, 5, 6}));
    ASSERT_EQ(Def(net, p).DeleteOutcome(0), 0);
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{0, 5, 6}));
    // A position past the end is refused without growing the table.
    EXPECT_EQ(Def(net, u).OnParentOutcomeInserted(p, 4), -2);
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{0, 5, 6}));

    int q = AddChance(net, "q", 2);
    ASSERT_EQ(net.AddArc(q, u), 0);
    // The new parent becomes the last, fastest varying dimension, and each old utility is repeated
    // for both of its outcomes.
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{0, 0, 5, 5, 6, 6}));
    ASSERT_EQ(Def(net, u).SetDefinitionVector({1, 2, 3, 4, 5, 6}), 0);
    QUV_intArray swap;
    swap.Add(1);
    swap.Add(0);
    // Before the swap the rows by p are (1, 2), (3, 4), (5, 6). With q in front the same cells
    // read (1, 3, 5) and (2, 4, 6).
    ASSERT_EQ(net.ReorderParents(u, swap), 0);
    EXPECT_EQ(Sizes(*Def(net, u).GetTable()), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    // Removing a parent keeps the cells for its first outcome, here the row (1, 3, 5); nothing is
    // averaged.
    ASSERT_EQ(net.DeleteArc(q, u), 0);
    EXPECT_EQ(Values(*Def(net, u).GetTable()), (std::vector<double>{1, 3, 5}));
}

TEST(Utility, NormalizeRescalesDefinedCellsOnly) {
    struct Case {
        std::vector<double> in, out;
    };
    // Each defined cell becomes (value - lowest) / (highest - lowest), so 4 between 2 and 6 gives
    // 0.5. When the defined cells are equal, or there is just one, the range is 0 and the result
    // is 1.
    const Case cases[] = {
        {{0, 0.5, 1}, {0, 0.5, 1}},
        {{2, 4, 6}, {0, 0.5, 1}},
        {{3, 3}, {1, 1}},
        // Undefined cells neither move nor stretch the range of the others.
        {{2, U, 6}, {0, U, 1}},
        {{U, 5}, {U, 1}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        int u = net.AddNode(QUV_TYPE_TABLE, "u");
        // The parent gets as many outcomes as there are values, so the vector fills the table
        // exactly.
        int p = AddChance(net, "p", static_cast<int>(c.in.size()));
        ASSERT_EQ(net.AddArc(p, u), 0);
        ASSERT_EQ(Def(net, u).SetDefinitionVector(c.in), 0);
        ASSERT_EQ(Util(net, u).NormalizeUtilities(), 0);
        EXPECT_EQ(Values(*Def(net, u).GetTable()), c.out);
    }
}

TEST(Utility, MinimumAndMaximumSkipCellsWithoutUtility) {
    QUV_network net;
    int u = net.AddNode(QUV_TYPE_TABLE, "u");
    int p = AddChance(net, "p", 4);
    ASSERT_EQ(net.AddArc(p, u), 0);
    // The setter refuses the vector because of the NaN, so the same values are then written in
    // place.
    EXPECT_EQ(Def(net, u).SetDefinitionVector({3, NaN, -2, U}), -4);
    WriteUtilities(net, u, {3, NaN, -2, U});
    EXPECT_EQ(Util(net, u).GetMinimumUtility(), -2);
    EXPECT_EQ(Util(net, u).GetMaximumUtility(), 3);
}

TEST(Utility, ParentInfluenceIsMeasuredAgainstTheRange) {
    struct Case {
        std::vector<double> utilities;
        double epsilon;
        bool influential;
    };
    // In the first case the difference of 0.05 is below 0.1 but makes up the whole range, so
    // relative to the range it is 1. With 0 and 1 that ratio equals the threshold of 1.0, which is
    // not enough. A NaN in a cell or as the threshold counts as influential.
    const Case cases[] = {
        {{1, 1.05}, 0.1, true},
        {{2, 2}, 0.1, false},
        {{2, 2}, 0.0, false},
        {{0, 1}, 1.0, false},
        {{0, NaN}, 0.5, true},
        {{0, 1}, NaN, true},
    };
    for (const Case& c : cases) {
        QUV_network net;
        int u = net.AddNode(QUV_TYPE_TABLE, "u");
        int p = AddChance(net, "p", 2);
        ASSERT_EQ(net.AddArc(p, u), 0);
        WriteUtilities(net, u, c.utilities);
        // Starting from the opposite answer exposes a call that returns 0 but leaves the flag
        // untouched.
        bool influential = !c.influential;
        ASSERT_EQ(Def(net, u).IsParentInfluential(0, influential, c.epsilon), 0);
        EXPECT_EQ(influential, c.influential) << c.utilities[0] << " " << c.utilities[1] << " eps " << c.epsilon;
    }
    QUV_network net;
    int u = net.AddNode(QUV_TYPE_TABLE, "u");
    bool flag = false;
    // The node has no parents here, so index 1 is out of range.
    EXPECT_EQ(Def(net, u).IsParentInfluential(1, flag, 0.1), -2);
}

TEST(Utility, ConvertsToAProbabilityTableWhoseFirstStateGrowsWithUtility) {
    struct Case {
        std::vector<double> utilities, probabilities;
    };
    // The first state gets the utility's place in the range, so 5 between 0 and 10 gives (0.5,
    // 0.5) and 10 gives (1, 0). Equal utilities and undefined cells also give (0.5, 0.5), unlike
    // NormalizeUtilities, which turns equal ones into 1 and leaves undefined ones alone.
    const Case cases[] = {
        {{0, 5, 10}, {0, 1, 0.5, 0.5, 1, 0}},
        {{7, 7, 7}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
        {{0, U, 10}, {0, 1, 0.5, 0.5, 1, 0}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        int p = AddChance(net, "p", 3);
        int u = net.AddNode(QUV_TYPE_TABLE, "u");
        ASSERT_EQ(net.AddArc(p, u), 0);
        ASSERT_EQ(Def(net, u).SetDefinitionVector(c.utilities), 0);
        ASSERT_EQ(net.GetNode(u)->ChangeType(QUV_TYPE_CPT), 0);
        EXPECT_EQ(Sizes(*Def(net, u).GetTable()), (std::vector<int>{3, 2}));
        EXPECT_EQ(Values(*Def(net, u).GetTable()), c.probabilities);
        // A utility node has no outcome names to carry over, so the two new states get default
        // ones.
        EXPECT_STREQ(Def(net, u).GetOutcomeIds()->At(0), "State0");
        EXPECT_STREQ(Def(net, u).GetOutcomeIds()->At(1), "State1");
    }
}

TEST(Utility, ConversionFromAProbabilityTableKeepsOneUtilityPerParentConfiguration) {
    QUV_network net;
    int x = net.AddNode(QUV_TYPE_CPT, "x");
    ASSERT_EQ(Def(net, x).SetDefinitionVector({0.3, 0.7}), 0);
    ASSERT_EQ(net.GetNode(x)->ChangeType(QUV_TYPE_TABLE), 0);
    // The probability of the first state becomes the utility, and the node's own dimension shrinks
    // to one cell.
    EXPECT_EQ(Values(*Def(net, x).GetTable()), std::vector<double>{0.3});

    // Each parent configuration gets the first entry of its own row, not the table's leading values.
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = AddChance(net, "c", 3);
    ASSERT_EQ(net.AddArc(p, c), 0);
    ASSERT_EQ(Def(net, c).SetDefinitionVector({0.2, 0.3, 0.5, 0.6, 0.4, 0.0}), 0);
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_TABLE), 0);
    EXPECT_EQ(Sizes(*Def(net, c).GetTable()), (std::vector<int>{2, 1}));
    // The rows are (0.2, 0.3, 0.5) and (0.6, 0.4, 0.0), so the result is 0.2 and 0.6; taking the
    // first two cells of the table would give 0.2 and 0.3.
    EXPECT_EQ(Values(*Def(net, c).GetTable()), (std::vector<double>{0.2, 0.6}));
    // The node's value object has to change kind along with the definition.
    EXPECT_EQ(net.GetNode(c)->GetValue()->GetType(), QUV_VALUE_EXPECTED_UTILITY);
}

TEST(Decision, ConversionDropsInformationalArcsAndKeepsAlternatives) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    int d = net.AddNode(QUV_TYPE_LIST, "d");
    ASSERT_EQ(Def(net, d).SetNumberOfOutcomes(3), 0);
    ASSERT_EQ(net.AddArc(a, d), 0);
    ASSERT_EQ(net.GetNode(d)->ChangeType(QUV_TYPE_CPT), 0);
    // An arc into a decision says what is known when choosing. It is dropped on conversion, so the
    // new table is a single uniform row of three cells.
    EXPECT_EQ(net.GetNode(d)->GetParents().GetSize(), 0);
    EXPECT_EQ(Def(net, d).GetNumberOfOutcomes(), 3);
    EXPECT_STREQ(Def(net, d).GetOutcomeIds()->At(2), "Choice2");
    for (double v : Values(*Def(net, d).GetTable())) EXPECT_DOUBLE_EQ(v, 1.0 / 3);
}

TEST(Kinds, ArcRulesBetweenInfluenceKinds) {
    QUV_network net;
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    int d = net.AddNode(QUV_TYPE_LIST, "d");
    int u = net.AddNode(QUV_TYPE_TABLE, "u");
    int m = net.AddNode(QUV_TYPE_MAU, "m");
    EXPECT_EQ(net.AddArc(c, d), 0);
    EXPECT_EQ(net.AddArc(d, u), 0);
    // This node has no arcs yet, so the refusals below cannot come from a cycle.
    int free = net.AddNode(QUV_TYPE_CPT, "free");
    EXPECT_EQ(net.AddArc(u, free), -51);
    EXPECT_EQ(net.AddArc(c, m), -51);
    // The MAU node accepts a utility node as parent, while the chance node was refused just above.
    EXPECT_EQ(net.AddArc(u, m), 0);
    EXPECT_EQ(net.AddArc(m, free), -51);
}

TEST(ExpectedUtility, StartsWithOneCellAndGrowsWithIndexingParents) {
    QUV_network net;
    int a = AddChance(net, "a", 2);
    int b = AddChance(net, "b", 3);
    int u = net.AddNode(QUV_TYPE_TABLE, "u");
    QUV_nodeVal& value = *net.GetNode(u)->GetValue();
    EXPECT_EQ(value.GetMatrix()->GetSize(), 1);
    ASSERT_EQ(value.AddIndexingParent(a), 0);
    ASSERT_EQ(value.AddIndexingParent(b), 0);
    // Dimensions follow the order in which the indexing parents were added, with the single cell
    // last.
    EXPECT_EQ(Sizes(*value.GetMatrix()), (std::vector<int>{2, 3, 1}));
    // Marked valid first, so that the check after Reset shows the flag being cleared and not
    // merely its initial state.
    value.SetValid(true);
    value.Reset();
    EXPECT_EQ(value.GetMatrix()->GetSize(), 1);
    EXPECT_EQ(value.GetIndexingParents().GetSize(), 0);
    EXPECT_FALSE(value.IsValid());
    std::unique_ptr<QUV_nodeVal> copy = value.Clone(net);
    EXPECT_EQ(copy->GetType(), QUV_VALUE_EXPECTED_UTILITY);
}

TEST(ExpectedUtility, Rescale) {
    struct Case {
        std::vector<double> in;
        // The first pair bounds the source range and the second the target range; they are passed
        // to Rescale in this order.
        double sl, sh, tl, th;
        std::vector<double> out;
    };
    // With source 0 to 1 and target -10 to 10, 0.2 becomes -10 + 0.2 * 20 = -6. Equal source
    // bounds mean the range is taken from the defined cells, so 0.2 and 0.4 land on -10 and 10. If
    // that range is a single point too, the result is the upper target bound, 4 for the lone 0.3.
    const Case cases[] = {
        {{0, 0.5, 1}, 0, 1, -10, 10, {-10, 0, 10}},
        {{0.2, 0.4}, 0, 1, -10, 10, {-6, -2}},
        {{0.2, 0.4}, 0, 0, -10, 10, {-10, 10}},
        {{0.2, 0.4}, 0, 1, 5, 5, {5, 5}},
        {{0, 1}, 0, 1, 0, 1, {0, 1}},
        {{0, U, 1}, 0, 1, -10, 10, {-10, U, 10}},
        // The undefined marker is tiny but positive: it must not become the range's low end.
        {{0.2, U, 0.4}, 0, 0, -10, 10, {-10, U, 10}},
        {{0.3, U}, 0, 0, 2, 4, {4, U}},
        {{U, U}, 0, 1, 2, 4, {U, U}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        int p = AddChance(net, "p", static_cast<int>(c.in.size()));
        int u = net.AddNode(QUV_TYPE_TABLE, "u");
        auto& value = dynamic_cast<QUV_expectedUtility&>(*net.GetNode(u)->GetValue());
        // Gives the value matrix one cell per outcome of p; this works without an arc in the
        // network.
        ASSERT_EQ(value.AddIndexingParent(p), 0);
        ASSERT_EQ(value.GetMatrixForEdit()->SetValues(c.in), 0);
        ASSERT_EQ(value.Rescale(c.sl, c.sh, c.tl, c.th), 0);
        std::vector<double> got = Values(*value.GetMatrix());
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Undefined cells have to come back exactly, since a comparison with a tolerance could
            // accept some other tiny number in place of the marker.
            if (c.out[i] == U) {
                EXPECT_EQ(got[i], U);
            } else {
                EXPECT_NEAR(got[i], c.out[i], 1e-12) << i;
            }
        }
    }
}

}  // namespace

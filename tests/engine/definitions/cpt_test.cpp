/*
 * Tests how the probability table of a chance node or truth table follows edits to the network:
 * arcs added and removed, outcomes inserted and deleted, and whole-table fills. The tests build a
 * small network, fill a table through its definition, make an edit and compare the flat table with
 * literal numbers. In that flat order the node's own outcomes vary fastest and the last added
 * parent next, so the expected vectors read as one row per parent configuration. Statuses are
 * checked along the way, because a refused edit would leave a later comparison meaningless.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/double_matrix.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/cpt.h"
#include "definitions/truth_table.h"
#include "inference/random_generator.h"

namespace {

// Neither pointer is checked, so the handle must name a live node.
QUV_nodeDef& Def(QUV_network& net, int handle) { return *net.GetNode(handle)->GetDefinition(); }

// Copies the cells, so a result kept before an edit still holds the old numbers after it.
std::vector<double> Values(const QUV_doubleMatrix& table) {
    return std::vector<double>(table.GetData(), table.GetData() + table.GetSize());
}

std::vector<double> Values(QUV_network& net, int handle) { return Values(*Def(net, handle).GetTable()); }

std::vector<int> Sizes(const QUV_doubleMatrix& table) {
    std::vector<int> sizes;
    for (int i = 0; i < table.GetNumberOfDimensions(); ++i) sizes.push_back(table.GetDimensionSize(i));
    return sizes;
}

// A node of the given kind whose outcomes are named by ids.
int AddNode(QUV_network& net, int type, const char* id, int outcomes) {
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns int.
    int h = net.AddNode(type, id);
    EXPECT_GE(h, 0);
    EXPECT_EQ(Def(net, h).SetNumberOfOutcomes(outcomes), 0);
    return h;
}

// A three-state truth table t under a three-state parent; its rows make states 2, 0 and 1 certain.
void AddPermutedTruthTable(QUV_network& net, int& t) {
    // The handle comes back through t so that this function can return void and use ASSERT. Such a
    // failure leaves only this function, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    t = AddNode(net, QUV_TYPE_TRUTHTABLE, "t", 3);
    ASSERT_EQ(net.AddArc(p, t), 0);
    QUV_intArray states;
    for (int s : {2, 0, 1}) states.Add(s);
    // The cast is valid because t was created with the truth table type; SetResultingStates takes
    // one state per parent configuration, here three.
    ASSERT_EQ(static_cast<QUV_truthTable&>(Def(net, t)).SetResultingStates(states), 0);
}

TEST(Cpt, NewTableIsUniformAndGrowsByRepeatingRowsForANewParent) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    const QUV_nodeDef& def = Def(net, a);
    EXPECT_STREQ(def.GetOutcomeIds()->At(0), "State0");
    EXPECT_STREQ(def.GetOutcomeIds()->At(1), "State1");
    EXPECT_EQ(Values(net, a), (std::vector<double>{0.5, 0.5}));

    int p = AddNode(net, QUV_TYPE_CPT, "p", 3);
    // Set before the arc exists, so the single row 0.2, 0.8 is what the three states of p repeat.
    ASSERT_EQ(Def(net, a).SetDefinitionVector({0.2, 0.8}), 0);
    ASSERT_EQ(net.AddArc(p, a), 0);
    // The parent's dimension comes first and the node's own outcomes last.
    EXPECT_EQ(Sizes(*Def(net, a).GetTable()), (std::vector<int>{3, 2}));
    EXPECT_EQ(Values(net, a), (std::vector<double>{0.2, 0.8, 0.2, 0.8, 0.2, 0.8}));
}

TEST(Cpt, DeletingAParentKeepsTheRowsOfItsFirstState) {
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int q = AddNode(net, QUV_TYPE_CPT, "q", 3);
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(p, c), 0);
    ASSERT_EQ(net.AddArc(q, c), 0);
    // Six rows in the order (p0,q0), (p0,q1), (p0,q2), (p1,q0) and so on. Deleting q keeps rows 0
    // and 3, its first state under each state of p: 0.1, 0.9 and 0.4, 0.6.
    ASSERT_EQ(Def(net, c).SetDefinitionVector({0.1, 0.9, 0.2, 0.8, 0.3, 0.7, 0.4, 0.6, 0.5, 0.5, 0.6, 0.4}), 0);
    ASSERT_EQ(net.DeleteArc(q, c), 0);
    EXPECT_EQ(Values(net, c), (std::vector<double>{0.1, 0.9, 0.4, 0.6}));
    ASSERT_EQ(net.DeleteArc(p, c), 0);
    EXPECT_EQ(Values(net, c), (std::vector<double>{0.1, 0.9}));
}

TEST(Cpt, ParentOutcomeInsertedGetsUniformRows) {
    for (int type : {QUV_TYPE_CPT, QUV_TYPE_TRUTHTABLE}) {
        QUV_network net;
        int p = net.AddNode(QUV_TYPE_CPT, "p");
        int c = net.AddNode(type, "c");
        ASSERT_EQ(net.AddArc(p, c), 0);
        ASSERT_EQ(Def(net, c).SetDefinitionVector({0.0, 1.0, 1.0, 0.0}), 0);
        // Inserting at 1 moves the parent's old second state to index 2, and its row moves along.
        // The new row is 0.5, 0.5 even in a truth table, where it makes no state certain.
        ASSERT_EQ(Def(net, p).InsertOutcome(1, "mid"), 0);
        EXPECT_EQ(Values(net, c), (std::vector<double>{0.0, 1.0, 0.5, 0.5, 1.0, 0.0})) << type;
    }
    QUV_network net;
    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = net.AddNode(QUV_TYPE_CPT, "c");
    ASSERT_EQ(net.AddArc(p, c), 0);
    ASSERT_EQ(Def(net, c).SetDefinitionVector({0.2, 0.8, 0.6, 0.4}), 0);
    ASSERT_EQ(Def(net, p).InsertOutcome(1, "mid"), 0);
    EXPECT_EQ(Values(net, c), (std::vector<double>{0.2, 0.8, 0.5, 0.5, 0.6, 0.4}));
    ASSERT_EQ(Def(net, p).AddOutcome("last"), 0);
    EXPECT_EQ(Values(net, c), (std::vector<double>{0.2, 0.8, 0.5, 0.5, 0.6, 0.4, 0.5, 0.5}));
}

TEST(Cpt, OwnOutcomeInsertionAndDeletion) {
    QUV_network net;
    int a = net.AddNode(QUV_TYPE_CPT, "a");
    QUV_nodeDef& def = Def(net, a);
    ASSERT_EQ(def.SetDefinitionVector({0.2, 0.8}), 0);
    // A new own outcome gets probability 0, unlike a new parent outcome, so the row still sums to
    // 1.
    ASSERT_EQ(def.InsertOutcome(1, "m"), 0);
    EXPECT_EQ(Values(net, a), (std::vector<double>{0.2, 0.0, 0.8}));
    ASSERT_EQ(def.AddOutcome("z"), 0);
    EXPECT_EQ(Values(net, a), (std::vector<double>{0.2, 0.0, 0.8, 0.0}));
    ASSERT_EQ(def.DeleteOutcome(3), 0);
    ASSERT_EQ(def.SetDefinitionVector({0.2, 0.3, 0.5}), 0);
    // The remaining probabilities are not normalized again.
    ASSERT_EQ(def.DeleteOutcome(0), 0);
    EXPECT_EQ(Values(net, a), (std::vector<double>{0.3, 0.5}));
}

TEST(Cpt, MakeRandomDrawsFullDistributionsPerRow) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p", 4);
    int c = AddNode(net, QUV_TYPE_CPT, "c", 3);
    ASSERT_EQ(net.AddArc(p, c), 0);
    // A fixed seed keeps the draws the same from run to run.
    QUV_randomGenerator generator(7);
    ASSERT_EQ(Def(net, c).MakeRandom(generator), 0);
    std::vector<double> v = Values(net, c);
    ASSERT_EQ(v.size(), 12u);
    for (int row = 0; row < 4; ++row) {
        double sum = 0;
        for (int x = 0; x < 3; ++x) {
            EXPECT_GT(v[row * 3 + x], 0.0);
            sum += v[row * 3 + x];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
        if (row > 0) {
            // Compares the first cell with the previous row's, to catch one row being drawn and
            // then copied to the rest.
            EXPECT_NE(v[row * 3], v[row * 3 - 3]);
        }
    }
    ASSERT_EQ(Def(net, c).MakeUniform(), 0);
    for (double x : Values(net, c)) EXPECT_EQ(x, 1.0 / 3);
}

TEST(TruthTable, StartsCertainAndConvertsToTheMostProbableOutcome) {
    QUV_network net;
    int t = net.AddNode(QUV_TYPE_TRUTHTABLE, "t");
    EXPECT_EQ(Values(net, t), (std::vector<double>{1.0, 0.0}));
    // The refusal leaves a truth table without the even rows that MakeUniform gives a chance node.
    EXPECT_EQ(Def(net, t).MakeUniform(), -51);

    int p = net.AddNode(QUV_TYPE_CPT, "p");
    int c = AddNode(net, QUV_TYPE_CPT, "c", 3);
    ASSERT_EQ(net.AddArc(p, c), 0);
    // The largest entries are 0.4 at index 2 and 0.5 at index 0, so the converted rows are 0, 0, 1
    // and 1, 0, 0.
    ASSERT_EQ(Def(net, c).SetDefinitionVector({0.3, 0.3, 0.4, 0.5, 0.25, 0.25}), 0);
    ASSERT_EQ(net.GetNode(c)->ChangeType(QUV_TYPE_TRUTHTABLE), 0);
    EXPECT_EQ(Def(net, c).GetType(), QUV_TYPE_TRUTHTABLE);
    EXPECT_EQ(Values(net, c), (std::vector<double>{0, 0, 1, 1, 0, 0}));
    // Equal maxima: the first one wins.
    int e = net.AddNode(QUV_TYPE_CPT, "e");
    ASSERT_EQ(net.GetNode(e)->ChangeType(QUV_TYPE_TRUTHTABLE), 0);
    EXPECT_EQ(Values(net, e), (std::vector<double>{1, 0}));
}

TEST(TruthTable, ResultingStatesRoundTripAndRefusalsChangeNothing) {
    QUV_network net;
    int t = -1;
    ASSERT_NO_FATAL_FAILURE(AddPermutedTruthTable(net, t));
    auto& def = static_cast<QUV_truthTable&>(Def(net, t));
    EXPECT_EQ(Values(net, t), (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
    QUV_intArray back;
    back.Add(99);  // appended to, not emptied
    ASSERT_EQ(def.GetResultingStates(back), 0);
    ASSERT_EQ(back.GetSize(), 4);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 1);
    QUV_stringArray ids;
    ASSERT_EQ(def.GetResultingStateIds(ids), 0);
    EXPECT_STREQ(ids.At(0), "State2");

    const std::vector<double> before = Values(net, t);
    QUV_intArray tooBig;
    // State 3 is one past the last. It follows a valid 0 that differs from the current first state
    // 2, so a setter that wrote as it checked would show up in the comparison with the saved
    // table.
    for (int s : {0, 3, 1}) tooBig.Add(s);
    EXPECT_EQ(def.SetResultingStates(tooBig), -2);
    QUV_intArray negative;
    for (int s : {0, 1, -1}) negative.Add(s);
    EXPECT_EQ(def.SetResultingStates(negative), -2);
    QUV_intArray shortList;
    shortList.Add(0);
    // A list of the wrong length gets its own status, -4, where a bad state gets -2.
    EXPECT_EQ(def.SetResultingStates(shortList), -4);
    QUV_stringArray unknown{"State0", "nope", "State1"};
    EXPECT_EQ(def.SetResultingStateIds(unknown), -2);
    EXPECT_EQ(Values(net, t), before);

    // Two parent states may lead to the same outcome; the list need not be a permutation.
    QUV_stringArray named{"State1", "State1", "State0"};
    ASSERT_EQ(def.SetResultingStateIds(named), 0);
    EXPECT_EQ(Values(net, t), (std::vector<double>{0, 1, 0, 0, 1, 0, 1, 0, 0}));
}

TEST(TruthTable, OwnOutcomeChangesKeepRowsCertainWhereTheyWere) {
    QUV_network net;
    int t = -1;
    ASSERT_NO_FATAL_FAILURE(AddPermutedTruthTable(net, t));
    auto& def = static_cast<QUV_truthTable&>(Def(net, t));
    // States at or above the insertion point move up by one: the certain states 2, 0, 1 become 3,
    // 0, 2.
    ASSERT_EQ(def.InsertOutcome(1, "new"), 0);
    EXPECT_EQ(Values(net, t), (std::vector<double>{0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0}));
    // The row that made the deleted outcome certain is left all zero.
    ASSERT_EQ(def.DeleteOutcome(3), 0);
    EXPECT_EQ(Values(net, t), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(TruthTable, MakeRandomPutsOneCertainOutcomePerRow) {
    QUV_network net;
    int p = AddNode(net, QUV_TYPE_CPT, "p", 5);
    int t = AddNode(net, QUV_TYPE_TRUTHTABLE, "t", 4);
    ASSERT_EQ(net.AddArc(p, t), 0);
    QUV_randomGenerator generator(11);
    ASSERT_EQ(Def(net, t).MakeRandom(generator), 0);
    std::vector<double> v = Values(net, t);
    for (int row = 0; row < 5; ++row) {
        int ones = 0;
        for (int x = 0; x < 4; ++x) {
            double value = v[row * 4 + x];
            EXPECT_TRUE(value == 0.0 || value == 1.0);
            // The comparison adds 1 or 0, so ones counts the certain outcomes of the row.
            ones += value == 1.0;
        }
        EXPECT_EQ(ones, 1);
    }
}

}  // namespace

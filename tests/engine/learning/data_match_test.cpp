/*
 * Checks how a data set is lined up with a network in both directions: matching existing columns
 * to existing nodes, and rebuilding a network from the columns. The tests build small networks and
 * int columns, run one call, then read the cells and state names back, because a successful match
 * may rewrite both. Refusals are compared by return code and by exact message text. The check that
 * data is fit for learning is tested here too, through the entries it leaves in the network's
 * logger.
 */
#include <gtest/gtest.h>

#include <string>

#include "../inference/bn_fixture.h"
#include "core/logger.h"
#include "core/network.h"
#include "core/string_array.h"
#include "learning/dataset.h"

using namespace tolva_test;

namespace {

// Node A with the outcomes yes, no, maybe.
int AddYesNoMaybe(QUV_network& net) {
    const int h = net.AddNode(QUV_TYPE_CPT, "A");
    QUV_idArray ids;
    // The order fixes the codes expected below: yes is 0, no is 1, maybe is 2.
    ids.Add("yes");
    ids.Add("no");
    ids.Add("maybe");
    EXPECT_EQ(DefOf(net, h).SetNumberOfOutcomes(ids), 0);
    return h;
}

// Appends an int variable and fills it from record 0 on. The record count is only ever raised
// here, so a column shorter than the stored length keeps the missing marker in its remaining
// cells.
void AddColumn(QUV_dataset& data, const char* id, const std::vector<int>& cells) {
    // Taken before the add, because the new variable's index is the old count.
    const int v = data.GetNumberOfVariables();
    data.AddIntVariable(id);
    // This has to follow the add: a data set without variables takes no records.
    if (data.GetStoredLength() < static_cast<int>(cells.size())) data.SetNumberOfRecords(static_cast<int>(cells.size()));
    for (size_t r = 0; r < cells.size(); ++r) data.SetInt(v, static_cast<int>(r), cells[r]);
}

// Copies a column out as plain ints, missing markers included, so that a whole column can be
// compared in one expectation.
std::vector<int> Column(const QUV_dataset& data, int v) {
    std::vector<int> out;
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) out.push_back(data.GetInt(v, r));
    return out;
}

}  // namespace

TEST(MatchNetwork, RecodesStatesToTheNodeOutcomeOrder) {
    QUV_network net;
    AddYesNoMaybe(net);
    QUV_dataset data;
    AddColumn(data, "A", {0, 1, -1, 1});
    // Code 0 means no and 1 means yes here, while the node has yes at 0 and no at 1. The match
    // therefore swaps them, 0, 1, -1, 1 becoming 1, 0, -1, 0, and the missing cell stays as it is.
    data.SetStateNames(0, {"no", "yes"});
    std::vector<QUV_dataMatch> matches;
    std::string error;
    ASSERT_EQ(data.MatchNetwork(net, matches, error), 0);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].node, 0);
    EXPECT_EQ(matches[0].slice, 0);
    EXPECT_EQ(matches[0].column, 0);
    EXPECT_EQ(Column(data, 0), (std::vector<int>{1, 0, -1, 0}));
    // The column takes over the node's whole outcome list, including maybe, which none of its
    // cells uses.
    EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{"yes", "no", "maybe"}));
}

// Every failure names its column and leaves that column's cells and names as they were.
TEST(MatchNetwork, RefusalsNameTheColumnAndChangeNothing) {
    struct Case {
        const char* name;
        bool continuous;
        // Left empty, the column has no state names and its cells are read directly as outcome
        // indices.
        std::vector<std::string> states;
        std::vector<int> cells;
        int code;
        std::string message;
    };
    // The node's outcome indices run from 0 to 2, so the raw cells 0, 2, 3 fail at 3, and -5 fails
    // although -1 would pass as missing. Once a column has names, they set the limit: with two
    // names the cell 2 is refused even though the node has an outcome at index 2.
    const std::vector<Case> cases = {
        {"unknown state", false, {"no", "perhaps"}, {0, 1}, -4,
         "Dataset column 'A' contains value 'perhaps' which doesn't map to any node outcome"},
        {"raw cell beyond the outcomes", false, {}, {0, 2, 3}, -4,
         "Dataset column 'A' contains value '3' which doesn't map to any node outcome"},
        {"raw negative cell that is not the missing code", false, {}, {0, -5}, -4,
         "Dataset column 'A' contains value '-5' which doesn't map to any node outcome"},
        {"named cell beyond the states", false, {"no", "yes"}, {0, 2}, -4,
         "Dataset column 'A' contains value '2' which doesn't map to any node outcome"},
        {"continuous column", true, {}, {}, -51, "Dataset column 'A' is continous, but matching node is discrete"},
    };
    for (const Case& c : cases) {
        QUV_network net;
        AddYesNoMaybe(net);
        QUV_dataset data;
        if (c.continuous) {
            data.AddFloatVariable("A");
        } else {
            AddColumn(data, "A", c.cells);
            if (!c.states.empty()) data.SetStateNames(0, c.states);
        }
        // The copy is taken before the match, so it holds the cells and names that a refusal has
        // to leave alone.
        const QUV_dataset before(data);
        std::vector<QUV_dataMatch> matches;
        std::string error;
        EXPECT_EQ(data.MatchNetwork(net, matches, error), c.code) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        // Column reads int cells, which the continuous case doesn't have.
        if (!c.continuous) {
            EXPECT_EQ(Column(data, 0), Column(before, 0)) << c.name;
            EXPECT_EQ(data.GetStateNames(0), before.GetStateNames(0)) << c.name;
        }
    }
}

TEST(MatchNetwork, RawColumnWithinTheOutcomesIsAcceptedUnchanged) {
    QUV_network net;
    AddYesNoMaybe(net);
    QUV_dataset data;
    // Without names the codes stand for outcome indices. 2, 0 and 1 are all below three and -1 is
    // missing, so nothing needs recoding.
    AddColumn(data, "A", {2, 0, -1, 1});
    std::vector<QUV_dataMatch> matches;
    std::string error;
    ASSERT_EQ(data.MatchNetwork(net, matches, error), 0);
    EXPECT_EQ(Column(data, 0), (std::vector<int>{2, 0, -1, 1}));
    EXPECT_TRUE(data.GetStateNames(0).empty());
}

TEST(MatchNetwork, DiscreteColumnOnAContinuousNode) {
    QUV_network net;
    // Where equation nodes are unavailable the add returns -51, and the test is skipped instead of
    // failing.
    if (net.AddNode(QUV_TYPE_EQUATION, "A") == -51) GTEST_SKIP() << "equation nodes are not in this build";
    QUV_dataset data;
    AddColumn(data, "A", {0});
    data.SetStateNames(0, {"s0"});
    std::vector<QUV_dataMatch> matches;
    std::string error;
    EXPECT_EQ(data.MatchNetwork(net, matches, error), -51);
    EXPECT_EQ(error, "Dataset column 'A' is discrete, but matching node is continuous");
}

TEST(MatchNetwork, NoSharedIdIsNoMatch) {
    QUV_network net;
    AddYesNoMaybe(net);
    QUV_dataset data;
    AddColumn(data, "B", {0});
    // Starts with a stale entry to show that a failed match empties the list.
    std::vector<QUV_dataMatch> matches{{1, 2, 3}};
    std::string error;
    EXPECT_EQ(data.MatchNetwork(net, matches, error), -2);
    EXPECT_EQ(error, "No matches found");
    EXPECT_TRUE(matches.empty());
}

TEST(MatchNetwork, PlateNodeColumnsMatchTheirSlices) {
    QUV_network net;
    const int x = net.AddNode(QUV_TYPE_CPT, "X");
    ASSERT_EQ(net.SetTemporalType(x, 3), 0);
    ASSERT_EQ(net.GetSliceCount(), 10);
    QUV_dataset data;
    // The bare id stands for slice 0, and X_1 and X_9 for slices 1 and 9. X_10 is past the last of
    // ten slices, and X_0, X_ and X_1a don't count as slice names. These four columns are passed
    // over without failing the call.
    for (const char* id : {"X", "X_1", "X_9", "X_10", "X_0", "X_", "X_1a"}) AddColumn(data, id, {0});
    std::vector<QUV_dataMatch> matches;
    std::string error;
    ASSERT_EQ(data.MatchNetwork(net, matches, error), 0);
    ASSERT_EQ(matches.size(), 3u);
    const int slices[] = {0, 1, 9};
    // The matching columns were added first, so match i belongs to column i.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(matches[i].node, x);
        EXPECT_EQ(matches[i].slice, slices[i]);
        EXPECT_EQ(matches[i].column, i);
    }
}

TEST(ValidateForLearning, FirstFailingCheckIsLogged) {
    struct Case {
        const char* name;
        int records;
        bool constant;
        bool missing;
        int status;
        std::string message;
    };
    // The minimum passed to the check is 3 records, so the first row fails with 2. The other rows
    // have 4 records and differ in a single defect, or none.
    const std::vector<Case> cases = {
        {"too few records", 2, false, false, -1, "Bayesian Search: too few data points, need at least 3"},
        {"constant column", 4, true, false, -1, "Bayesian Search: constant values not allowed; variable: B"},
        {"missing cell", 4, false, true, -1, "Bayesian Search: missing values not allowed; variable: A"},
        {"fit", 4, false, false, 0, ""},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        AddColumn(data, "A", std::vector<int>(static_cast<size_t>(c.records), 0));
        AddColumn(data, "B", std::vector<int>(static_cast<size_t>(c.records), 1));
        // A alternates 0, 1 and so is never constant. B starts as all 1 and varies only once its
        // first cell becomes 0. With record 1 of A missing, the present cells 0, 0, 1 still vary,
        // which leaves the gap as the only defect.
        for (int r = 0; r < c.records; ++r) data.SetInt(0, r, r % 2);
        if (!c.constant) data.SetInt(1, 0, 0);
        if (c.missing) data.SetMissing(0, 1);
        QUV_network net;
        EXPECT_EQ(data.ValidateForLearning(net.GetLogger(), 3, 2, "Bayesian Search"), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(net.GetLogger().GetNumberOfEntries(), 0) << c.name;
        } else {
            // Asserted, because the lines below read entry 0.
            ASSERT_EQ(net.GetLogger().GetNumberOfEntries(), 1) << c.name;
            EXPECT_EQ(net.GetLogger().GetCode(0), -1);
            EXPECT_EQ(std::string(net.GetLogger().GetMessage(0)), c.message) << c.name;
        }
    }
}

TEST(PrepareNetwork, OneNodePerVariableWithValidIdsAndStateOutcomes) {
    QUV_network net;
    // This node has to disappear: the count expected below is 2, one for each column.
    net.AddNode(QUV_TYPE_CPT, "Old");
    QUV_dataset data;
    AddColumn(data, "my var", {1, 0, -1});
    data.SetStateNames(0, {"low", "high value"});
    AddColumn(data, "n", {5, 2, 5});
    // The marker is written and then overwritten by 5 again, so the column still holds just the
    // values 2 and 5.
    data.SetInt(1, 2, -1);
    data.SetInt(1, 2, 5);
    data.PrepareNetwork(net);

    ASSERT_EQ(net.GetNumberOfNodes(), 2);
    EXPECT_STREQ(net.GetNode(0)->GetId(), "my_var");
    // The header keeps the original text. Only the id has its space replaced, and the new id is
    // written back to the data set.
    EXPECT_STREQ(net.GetNode(0)->GetHeader().GetName(), "my var");
    EXPECT_EQ(data.GetVariableId(0), "my_var");
    const QUV_idArray* a = DefOf(net, 0).GetOutcomeIds();
    ASSERT_EQ(a->GetSize(), 2);
    EXPECT_STREQ(a->At(0), "low");
    EXPECT_STREQ(a->At(1), "high_value");
    EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{"low", "high_value"}));
    EXPECT_EQ(Column(data, 0), (std::vector<int>{1, 0, -1}));

    // A raw column gets one outcome per distinct value, in ascending order and prefixed with x.
    // The cells 5, 2, 5 give x2 and x5, and are recoded to 1, 0, 1.
    const QUV_idArray* n = DefOf(net, 1).GetOutcomeIds();
    ASSERT_EQ(n->GetSize(), 2);
    EXPECT_STREQ(n->At(0), "x2");
    EXPECT_STREQ(n->At(1), "x5");
    EXPECT_EQ(Column(data, 1), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(data.GetStateNames(1), (std::vector<std::string>{"x2", "x5"}));
}

// Every distinct value keeps an outcome of its own, with a valid id, and its cells keep pointing at it:
// each name is made an identifier on its own, and names whose ids then meet (a sign, a first byte, a
// byte no id can hold) are told apart by a suffix.
TEST(PrepareNetwork, DistinctValuesGetDistinctOutcomeIds) {
    struct Case {
        const char* name;
        std::vector<int> cells;
        std::vector<std::string> states;  // empty: the cells are the values themselves
        std::vector<std::string> ids;
        std::vector<int> recoded;
    };
    // In the first row the sorted values are -2, 0, 2. Both -2 and 2 turn into x2; the earlier one
    // keeps it and 2 becomes x2_2, so the cells 2, -2, 0 are recoded to 2, 0, 1. In the row with
    // the taken suffix, x2_2 already belongs to the third state, so the second moves on to x2_3.
    const std::vector<Case> cases = {
        {"signed integers", {2, -2, 0, 2, -2, 0}, {}, {"x2", "x0", "x2_2"}, {2, 0, 1, 2, 0, 1}},
        {"integers", {5, 2, 5}, {}, {"x2", "x5"}, {1, 0, 1}},
        {"first bytes", {0, 1, 2}, {"1a", "2a", "a"}, {"xa", "xa_2", "a"}, {0, 1, 2}},
        {"first bytes that stay apart", {0, 1, 2}, {"1st", "2nd", "_k"}, {"xst", "xnd", "xk"}, {0, 1, 2}},
        {"bytes no id holds", {0, 1, 2, 1}, {"a+b", "a-b", "a_b"}, {"a_b", "a_b_2", "a_b_3"}, {0, 1, 2, 1}},
        {"a suffix that is taken", {0, 1, 2}, {"-2", "2", "x2_2"}, {"x2", "x2_3", "x2_2"}, {0, 1, 2}},
        {"an empty name", {0, 1}, {"", "x"}, {"x", "x_2"}, {0, 1}},
    };
    for (const Case& c : cases) {
        QUV_network net;
        QUV_dataset data;
        AddColumn(data, "v", c.cells);
        if (!c.states.empty()) data.SetStateNames(0, c.states);
        data.PrepareNetwork(net);
        const QUV_idArray* ids = DefOf(net, 0).GetOutcomeIds();
        // The loop below dereferences the list, so a null one ends the test here.
        ASSERT_NE(ids, nullptr) << c.name;
        std::vector<std::string> got;
        for (int k = 0; k < ids->GetSize(); ++k) {
            got.emplace_back(ids->At(k));
            EXPECT_TRUE(QUV_isValidId(ids->At(k))) << c.name << ": " << ids->At(k);
        }
        EXPECT_EQ(got, c.ids) << c.name;
        EXPECT_EQ(data.GetStateNames(0), c.ids) << c.name;
        EXPECT_EQ(Column(data, 0), c.recoded) << c.name;
        // Matching maps every state to its own outcome, so the counts stay with their values.
        std::vector<QUV_dataMatch> matches;
        std::string error;
        ASSERT_EQ(data.MatchNetwork(net, matches, error), 0) << c.name << ": " << error;
        EXPECT_EQ(Column(data, 0), c.recoded) << c.name;
    }
}

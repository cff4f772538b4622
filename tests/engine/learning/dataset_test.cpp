/*
 * Checks the data set container on its own, without a network: int and float columns over the same
 * records, each with its own missing marker, and an optional subset laid over the stored records.
 * Several tests start from one two-column fixture, make a call, and read cells back to see what it
 * did or left alone. While a subset is set, cell access by record goes through it; adding,
 * removing or resizing records drops it. The last two tests cover the check that int codes name a
 * state, and that its answer keeps up with later changes.
 */
#include "learning/dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// NaN equals nothing, itself included, so cells holding it are tested with isnan or IsMissing and
// not by comparison.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Discrete "d" (marker -1) and continuous "c" (marker NaN) with the given number of records.
QUV_dataset TwoColumns(int records) {
    QUV_dataset data;
    data.AddIntVariable("d", -1);
    data.AddFloatVariable("c", kNaN);
    for (int r = 0; r < records; ++r) {
        data.AddEmptyRecord();
        // Record r holds r * 10 and r + 0.5, so a value read later tells which stored record it
        // came from.
        data.SetInt(0, r, r * 10);
        data.SetFloat(1, r, static_cast<float>(r) + 0.5f);
    }
    return data;
}

TEST(Dataset, WithoutVariablesHasNoRecords) {
    QUV_dataset data;
    // With no variable to hold cells, neither call adds a record.
    data.AddEmptyRecord();
    data.SetNumberOfRecords(4);
    EXPECT_EQ(data.GetNumberOfRecords(), 0);
    EXPECT_EQ(data.GetNumberOfVariables(), 0);
}

TEST(Dataset, NewVariableGetsMissingCellsForExistingRecords) {
    QUV_dataset data = TwoColumns(5);
    ASSERT_EQ(data.AddIntVariable("x", -7), 0);
    ASSERT_EQ(data.AddFloatVariable("y", 2.0f), 0);
    for (int r = 0; r < 5; ++r) {
        // The five existing records are filled with the marker passed to the add, so they count as
        // missing and not as zeros.
        EXPECT_EQ(data.GetInt(2, r), -7);
        EXPECT_TRUE(data.IsMissing(2, r));
        EXPECT_EQ(data.GetFloat(3, r), 2.0f);
        EXPECT_TRUE(data.IsMissing(3, r));
    }
    // The other marker takes the default of the other kind.
    EXPECT_TRUE(std::isnan(data.GetVariable(2).missingFloat));
    EXPECT_EQ(data.GetVariable(3).missingInt, -1);
}

TEST(Dataset, DuplicateIdIsRefusedButEmptyIdsAreNeverCompared) {
    QUV_dataset data = TwoColumns(2);
    // Ids are compared across kinds: a float variable can't take the id of the int variable d.
    EXPECT_EQ(data.AddFloatVariable("d"), -32);
    EXPECT_EQ(data.GetNumberOfVariables(), 2);
    EXPECT_EQ(data.AddIntVariable(""), 0);
    EXPECT_EQ(data.AddIntVariable(""), 0);
    EXPECT_EQ(data.GetNumberOfVariables(), 4);
    // The lookup finds nothing for an empty id although two variables have one, and it is
    // case-sensitive, so C isn't c.
    EXPECT_EQ(data.FindVariable(""), -1);
    EXPECT_EQ(data.FindVariable("c"), 1);
    EXPECT_EQ(data.FindVariable("C"), -1);

    EXPECT_EQ(data.SetVariableId(1, "d"), -32);
    // Giving a variable the id it already has is no clash.
    EXPECT_EQ(data.SetVariableId(1, "c"), 0);
    EXPECT_EQ(data.SetVariableId(2, ""), 0);
    // There are four variables, so 3 is the last valid index.
    EXPECT_EQ(data.SetVariableId(4, "z"), -2);
    EXPECT_EQ(data.SetVariableId(-1, "z"), -2);
    EXPECT_EQ(data.SetVariableId(3, "z"), 0);
    EXPECT_EQ(data.GetVariableId(3), "z");
}

TEST(Dataset, MissingCellsFollowTheMarkerRule) {
    struct Case {
        float marker;
        float cell;
        bool missing;
    };
    // A finite marker works by plain equality: -0 matches 0, while NaN and infinity are present
    // values. Under a NaN or infinite marker the rows expect the other non-finite values to be
    // missing as well, and only finite cells to be present.
    const std::vector<Case> cases = {
        {0.0f, 0.0f, true},   {0.0f, -0.0f, true}, {0.0f, kNaN, false}, {0.0f, kInf, false},
        {kNaN, kNaN, true},   {kNaN, kInf, true},  {kNaN, -kInf, true}, {kNaN, 1.0f, false},
        {kInf, kNaN, true},   {kInf, -kInf, true}, {kInf, 0.0f, false}, {-5.5f, -5.5f, true},
        {-5.5f, 5.5f, false},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        data.AddFloatVariable("f", c.marker);
        data.AddEmptyRecord();
        data.SetFloat(0, 0, c.cell);
        EXPECT_EQ(data.IsMissing(0, 0), c.missing) << c.marker << " " << c.cell;
        // Here the marker is passed in, and the answer has to agree with the one based on the
        // variable's own marker.
        EXPECT_EQ(data.IsMissingFloat(0, 0, c.marker), c.missing);
    }
    QUV_dataset data;
    data.AddIntVariable("i", -1);
    data.SetNumberOfRecords(2);
    // Record 0 keeps the marker it was created with. Record 1 gets a real 0, which must not be
    // taken for missing.
    data.SetInt(0, 1, 0);
    EXPECT_TRUE(data.IsMissing(0, 0));
    EXPECT_FALSE(data.IsMissing(0, 1));
    data.SetMissing(0, 1);
    EXPECT_EQ(data.GetInt(0, 1), -1);
}

TEST(Dataset, RecordSubsetMapsRecordsAndShapeChangesDropIt) {
    QUV_dataset data = TwoColumns(5);
    // A subset may reorder and repeat records: positions 0, 1, 2 read the stored records 4, 1, 1,
    // which gives 40, 10, 10.
    ASSERT_EQ(data.SetRecordSubset({4, 1, 1}), 0);
    EXPECT_EQ(data.GetNumberOfRecords(), 3);
    EXPECT_EQ(data.GetInt(0, 0), 40);
    EXPECT_EQ(data.GetInt(0, 2), 10);
    data.SetInt(0, 1, 99);
    EXPECT_EQ(data.GetInt(0, 2), 99);  // both name stored record 1

    data.AddEmptyRecord();
    EXPECT_EQ(data.GetRecordSubset(), nullptr);
    // Five stored records plus the new one; the three positions of the subset no longer count.
    EXPECT_EQ(data.GetNumberOfRecords(), 6);

    data.SetRecordSubset({0});
    data.SetNumberOfRecords(3);
    EXPECT_EQ(data.GetNumberOfRecords(), 3);

    data.SetRecordSubset({0});
    EXPECT_EQ(data.RemoveRecord(7), -2);  // fails, and still drops the subset
    EXPECT_EQ(data.GetNumberOfRecords(), 3);
    // Stored record 2 moves down to index 1 in both columns, bringing 20 and 2.5 with it.
    EXPECT_EQ(data.RemoveRecord(1), 0);
    EXPECT_EQ(data.GetNumberOfRecords(), 2);
    EXPECT_EQ(data.GetInt(0, 1), 20);
    EXPECT_EQ(data.GetFloat(1, 1), 2.5f);
}

TEST(Dataset, SubsetEntriesMustNameStoredRecords) {
    QUV_dataset data = TwoColumns(3);
    data.SetRecordSubset({2});
    // A list is refused as a whole. Record 0 exists but 3 is past the last of three, and the
    // earlier subset {2} stays in force.
    EXPECT_EQ(data.SetRecordSubset({0, 3}), -2);
    EXPECT_EQ(data.SetRecordSubset({-1}), -2);
    ASSERT_NE(data.GetRecordSubset(), nullptr);
    EXPECT_EQ(*data.GetRecordSubset(), std::vector<int32_t>{2});
}

TEST(Dataset, CopyCellWritesTheTargetMarkerForMissingCells) {
    QUV_dataset source = TwoColumns(2);
    source.SetMissing(0, 1);
    QUV_dataset target;
    // These markers differ from the source's -1 and NaN, so a marker copied over as a plain value
    // would show up.
    target.AddIntVariable("t", -9);
    target.AddFloatVariable("u", 7.0f);
    target.SetNumberOfRecords(2);
    target.SetInt(0, 0, 5);
    // The source variable and record come first, then the target's. The missing cell replaces the
    // 5 with the target's own marker, -9.
    ASSERT_EQ(target.CopyCell(source, 0, 1, 0, 0), 0);
    EXPECT_EQ(target.GetInt(0, 0), -9);
    ASSERT_EQ(target.CopyCell(source, 0, 0, 0, 1), 0);
    EXPECT_EQ(target.GetInt(0, 1), 0);
    ASSERT_EQ(target.CopyCell(source, 1, 1, 1, 0), 0);
    EXPECT_EQ(target.GetFloat(1, 0), 1.5f);

    // An int cell doesn't go into a float column. The calls after it have one index out of range
    // each: source variable, source record, target record, target variable.
    EXPECT_EQ(target.CopyCell(source, 0, 0, 1, 0), -4);
    EXPECT_EQ(target.CopyCell(source, 2, 0, 0, 0), -2);
    EXPECT_EQ(target.CopyCell(source, 0, 2, 0, 0), -2);
    EXPECT_EQ(target.CopyCell(source, 0, 0, 0, -1), -2);
    EXPECT_EQ(target.CopyCell(source, 0, 0, 2, 0), -2);
}

TEST(Dataset, ColumnQueries) {
    QUV_dataset data;
    EXPECT_EQ(data.AddIntVariable("i", -1), 0);
    EXPECT_EQ(data.AddFloatVariable("f", 0.0f), 0);
    EXPECT_TRUE(data.IsConstant(0));  // no records
    EXPECT_FALSE(data.HasMissingValues(0));
    data.SetNumberOfRecords(4);
    EXPECT_TRUE(data.IsConstant(0));  // every cell missing
    // Missing cells are left out of the comparison, so -1, 3, -1, 3 is constant and has missing
    // values at the same time.
    data.SetInt(0, 1, 3);
    data.SetInt(0, 3, 3);
    EXPECT_TRUE(data.IsConstant(0));
    EXPECT_TRUE(data.HasMissingValues(0));
    data.SetInt(0, 2, 4);
    EXPECT_FALSE(data.IsConstant(0));

    // The marker of f is 0, so a NaN is a present value in this column.
    data.SetFloat(1, 0, kNaN);
    EXPECT_TRUE(data.IsConstant(1));  // one present value
    data.SetFloat(1, 1, kNaN);
    EXPECT_FALSE(data.IsConstant(1));  // a NaN equals nothing

    int32_t low = 0, high = 0;
    EXPECT_EQ(data.GetMinMax(0, low, high), 0);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 4);
    float flow = 0, fhigh = 0;
    EXPECT_EQ(data.GetMinMax(0, flow, fhigh), -52);
    // The present cells are both NaN and the other two are missing, so there is no range to
    // report, and the outputs keep their values.
    EXPECT_EQ(data.GetMinMax(1, flow, fhigh), -3);
    EXPECT_EQ(flow, 0.0f);
    // With real numbers present the NaN cells are skipped, and the range is -2 to 8.
    data.SetFloat(1, 2, -2.0f);
    data.SetFloat(1, 3, 8.0f);
    EXPECT_EQ(data.GetMinMax(1, flow, fhigh), 0);
    EXPECT_EQ(flow, -2.0f);
    EXPECT_EQ(fhigh, 8.0f);
}

TEST(Dataset, KindTestedReads) {
    QUV_dataset data = TwoColumns(1);
    int32_t i = 0;
    float f = 0;
    // The reads with an output argument check the variable's kind and return -52 for the wrong one
    // instead of converting.
    EXPECT_EQ(data.GetInt(1, 0, i), -52);
    EXPECT_EQ(data.GetFloat(0, 0, f), -52);
    EXPECT_EQ(data.GetInt(0, 0, i), 0);
    EXPECT_EQ(data.GetFloat(1, 0, f), 0);
    EXPECT_EQ(f, 0.5f);
    // State names are refused for a float variable with a different code than for an index past
    // the end.
    EXPECT_EQ(data.SetStateNames(1, {"a"}), -4);
    EXPECT_EQ(data.SetStateNames(2, {"a"}), -2);
    EXPECT_EQ(data.SetStateNames(0, {"a", "b"}), 0);
    EXPECT_EQ(data.GetStateNames(0).size(), 2u);
}

TEST(Dataset, CopiesAreDeepAndSelectionsPickColumns) {
    QUV_dataset data = TwoColumns(3);
    data.SetStateNames(0, {"s"});
    // Positions 0 and 1 now read the stored records 2 and 0, that is 20 and 0. The copies below
    // carry this subset with them.
    data.SetRecordSubset({2, 0});
    QUV_dataset copy(data);
    copy.SetInt(0, 0, -5);
    copy.SetStateNames(0, {});
    EXPECT_EQ(data.GetInt(0, 0), 20);
    EXPECT_EQ(data.GetStateNames(0).size(), 1u);
    EXPECT_EQ(copy.GetNumberOfRecords(), 2);

    QUV_dataset assigned;
    assigned.AddIntVariable("other");
    assigned = data;
    // Assigning a data set to itself has to leave its contents intact.
    assigned = assigned;
    EXPECT_EQ(assigned.GetNumberOfVariables(), 2);
    EXPECT_EQ(assigned.GetInt(0, 1), 0);

    // Columns are taken in the listed order and may repeat, so c fills positions 0 and 1 and d
    // lands at 2. The source's subset still applies, which is why d starts with 20.
    QUV_dataset selection(data, {1, 1, 0});
    ASSERT_EQ(selection.GetNumberOfVariables(), 3);
    EXPECT_EQ(selection.GetVariableId(0), "c");
    EXPECT_FALSE(selection.IsDiscrete(1));
    EXPECT_EQ(selection.GetInt(2, 0), 20);
    EXPECT_EQ(selection.GetNumberOfRecords(), 2);

    QUV_dataset structure;
    // One bad index refuses the whole list, whereas an empty list is valid and leaves no
    // variables.
    EXPECT_EQ(structure.CopyStructure(data, {0, 5}), -2);
    EXPECT_EQ(structure.CopyStructure(data, {1}), 0);
    EXPECT_EQ(structure.GetNumberOfVariables(), 1);
    EXPECT_EQ(structure.GetNumberOfRecords(), 0);
    EXPECT_EQ(structure.CopyStructure(data, {}), 0);
    EXPECT_EQ(structure.GetNumberOfVariables(), 0);
    // Copying the structure of itself keeps the listed records intact.
    EXPECT_EQ(data.CopyStructure(data, {1, 0}), 0);
    EXPECT_EQ(data.GetVariableId(0), "c");
    // d now sits at index 1 and has kept its state names.
    EXPECT_EQ(data.GetStateNames(1).size(), 1u);
}

TEST(Dataset, RemoveVariableShiftsLaterOnes) {
    QUV_dataset data = TwoColumns(2);
    data.AddIntVariable("e");
    EXPECT_EQ(data.RemoveVariable(3), -2);
    EXPECT_EQ(data.RemoveVariable(-1), -2);
    EXPECT_EQ(data.RemoveVariable(0), 0);
    EXPECT_EQ(data.GetVariableId(0), "c");
    EXPECT_EQ(data.GetVariableId(1), "e");
    // The cells move along with their variable: c is now at index 0 and still holds 1.5 in record
    // 1.
    EXPECT_EQ(data.GetFloat(0, 1), 1.5f);
}

TEST(Dataset, ColumnsAreContiguousByStoredRecord) {
    QUV_dataset data = TwoColumns(4);
    // Element r of a column pointer is stored record r, so a column can be walked as a plain
    // array.
    const int32_t* ints = data.IntColumn(0);
    const float* floats = data.FloatColumn(1);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(ints[r], r * 10);
        EXPECT_EQ(floats[r], static_cast<float>(r) + 0.5f);
    }
}

// Builds the exact refusal text, so the tests below compare whole messages and not just codes.
std::string NoStateMessage(const std::string& column, int64_t value) {
    return "Dataset column '" + column + "' contains value '" + std::to_string(value) +
           "' which doesn't map to any node outcome";
}

TEST(Dataset, StateCodeCheckNamesTheFirstCellThatNamesNoState) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // "named" has the states x, y; "raw" has no names, so its codes are the states 0 .. largest code;
    // "marker" counts 9 as missing; "c" is continuous and never judged.
    struct Case {
        int variable;
        int32_t value;
        bool refused;
    };
    // A raw column passes up to kMax - 1. The code kMax would need kMax + 1 states, one more than
    // an int32_t can count. In the variable with marker 9, -1 is an ordinary code and is refused.
    const Case cases[] = {
        {0, 0, false}, {0, 1, false}, {0, -1, false},  // -1 is the missing marker
        {0, 2, true}, {0, 7, true}, {0, 65536, true}, {0, -2, true}, {0, kMax, true}, {0, kMin, true},
        {1, 0, false}, {1, 2, false}, {1, 65536, false}, {1, kMax - 1, false}, {1, -1, false},
        {1, -2, true}, {1, kMin, true}, {1, kMax, true},
        {2, 9, false}, {2, -1, true}, {2, 2, true},
    };
    for (const Case& c : cases) {
        QUV_dataset data;
        data.AddIntVariable("named");
        data.AddIntVariable("raw");
        data.AddIntVariable("marker", 9);
        data.AddFloatVariable("c");
        data.SetStateNames(0, {"x", "y"});
        data.SetStateNames(2, {"x", "y"});
        data.SetNumberOfRecords(4);
        for (int r = 0; r < 4; ++r) {
            // The background cells 0 and 1 are valid in each int variable, so the cell set at
            // record 2 is the only one that can be refused.
            for (int v = 0; v < 3; ++v) data.SetInt(v, r, r % 2);
            data.SetFloat(3, r, r == 0 ? kNaN : -1e30f);
        }
        data.SetInt(c.variable, 2, c.value);
        const std::string label = data.GetVariableId(c.variable) + " " + std::to_string(c.value);
        // A passing check must not touch the message, so this text has to survive it.
        std::string message = "unset";
        EXPECT_EQ(data.CheckStateCodes(c.variable, &message), c.refused ? -4 : 0) << label;
        EXPECT_EQ(data.CheckStateCodes(&message), c.refused ? -4 : 0) << label;
        EXPECT_EQ(message, c.refused ? NoStateMessage(data.GetVariableId(c.variable), c.value) : "unset") << label;
        // The changed cell affects only its own variable. The others still pass, here with a null
        // message pointer.
        for (int v = 0; v < 4; ++v) {
            if (v != c.variable) {
                EXPECT_EQ(data.CheckStateCodes(v, nullptr), 0) << label << " variable " << v;
            }
        }
    }
    // Every variable in index order, the first refused one named.
    QUV_dataset two;
    two.AddIntVariable("p");
    two.AddIntVariable("q");
    two.SetStateNames(0, {"x"});
    two.SetStateNames(1, {"x"});
    two.SetNumberOfRecords(3);
    // q is bad in record 0, and p in records 1 and 2. The message names p with 5: variables are
    // taken in index order before records, and within p record 1 comes before record 2, whatever
    // the order of writing.
    two.SetInt(1, 0, 4);
    two.SetInt(0, 2, 3);
    two.SetInt(0, 1, 5);
    std::string message;
    EXPECT_EQ(two.CheckStateCodes(&message), -4);
    EXPECT_EQ(message, NoStateMessage("p", 5));
}

TEST(Dataset, StateCodeCheckSeesEveryChangeOfTheDataSet) {
    // Two variables with the states x, y, and a stored cell of "a" that names none (when `bad`).
    auto make = [](bool bad) {
        QUV_dataset data;
        data.AddIntVariable("a");
        data.AddIntVariable("b");
        data.SetStateNames(0, {"x", "y"});
        data.SetStateNames(1, {"x", "y"});
        data.SetNumberOfRecords(3);
        for (int r = 0; r < 3; ++r) {
            data.SetInt(0, r, r % 2);
            data.SetInt(1, r, 1 - r % 2);
        }
        // Record 1 is the one that the RemoveRecord and SetMissing rows act on, and that cutting
        // down to one record drops.
        if (bad) data.SetInt(0, 1, 5);
        return data;
    };
    QUV_dataset source;
    source.AddIntVariable("s");
    source.SetNumberOfRecords(1);
    source.SetInt(0, 0, 9);
    // The process id keeps test processes running at the same time from sharing the file.
    const std::string file = ::testing::TempDir() + "tolva_codes_" + std::to_string(getpid()) + ".txt";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the ReadFile row opens the file.
    std::ofstream(file) << "a\tb\n-5\t1\n0\t1\n";
    struct Case {
        const char* name;
        bool badBefore;
        // Some of these capture source, file and make by reference, so those are declared ahead of
        // the table and outlive it.
        std::function<void(QUV_dataset&)> change;
        int status;
        std::string message;
    };
    const std::string cellA = NoStateMessage("a", 5);
    // A row either spoils a good data set or mends a bad one. With the single name x, the 1 in
    // record 1 of a no longer names a state. With six names, the 5 does.
    const std::vector<Case> cases = {
        {"SetInt", false, [](QUV_dataset& d) { d.SetInt(1, 2, 2); }, -4, NoStateMessage("b", 2)},
        {"writable column", false, [](QUV_dataset& d) { d.IntColumn(1)[0] = -3; }, -4, NoStateMessage("b", -3)},
        {"fewer names", false, [](QUV_dataset& d) { d.SetStateNames(0, {"x"}); }, -4, NoStateMessage("a", 1)},
        {"CopyCell", false, [&](QUV_dataset& d) { d.CopyCell(source, 0, 0, 1, 0); }, -4, NoStateMessage("b", 9)},
        {"ReadFile", false, [&](QUV_dataset& d) { d.ReadFile(file); }, -4, NoStateMessage("a", -5)},
        {"SetVariableId", true, [](QUV_dataset& d) { d.SetVariableId(0, "renamed"); }, -4, NoStateMessage("renamed", 5)},
        {"SetMissing", true, [](QUV_dataset& d) { d.SetMissing(0, 1); }, 0, ""},
        {"more names", true, [](QUV_dataset& d) { d.SetStateNames(0, {"0", "1", "2", "3", "4", "5"}); }, 0, ""},
        {"RemoveVariable", true, [](QUV_dataset& d) { d.RemoveVariable(0); }, 0, ""},
        {"RemoveRecord", true, [](QUV_dataset& d) { d.RemoveRecord(1); }, 0, ""},
        {"SetNumberOfRecords", true, [](QUV_dataset& d) { d.SetNumberOfRecords(1); }, 0, ""},
        {"CopyStructure", true, [](QUV_dataset& d) { d.CopyStructure(QUV_dataset(d), {0, 1}); }, 0, ""},
        {"Clear", true, [](QUV_dataset& d) { d.Clear(); }, 0, ""},
        {"assigned", true, [&](QUV_dataset& d) { d = make(false); }, 0, ""},
    };
    for (const Case& c : cases) {
        QUV_dataset data = make(c.badBefore);
        std::string message;
        // Checking before the change matters: if an answer were kept from this call, the second
        // check would have to notice that it no longer holds.
        ASSERT_EQ(data.CheckStateCodes(&message), c.badBefore ? -4 : 0) << c.name;
        c.change(data);
        // The first check may have filled the message, and a passing check leaves it alone, so it
        // is emptied in between.
        message.clear();
        EXPECT_EQ(data.CheckStateCodes(&message), c.status) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
    std::remove(file.c_str());

    // A copy judges as its source did; a data set moved from holds nothing to refuse.
    QUV_dataset bad = make(true);
    ASSERT_EQ(bad.CheckStateCodes(nullptr), -4);
    // Copied while bad still has its contents, since the move below takes them away.
    const QUV_dataset copy(bad);
    EXPECT_EQ(copy.CheckStateCodes(nullptr), -4);
    QUV_dataset moved(std::move(bad));
    EXPECT_EQ(moved.CheckStateCodes(nullptr), -4);
    EXPECT_EQ(bad.CheckStateCodes(nullptr), 0);  // NOLINT(bugprone-use-after-move)
}

}  // namespace

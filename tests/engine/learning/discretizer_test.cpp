/*
 * Checks the discretizer at two levels: directly on arrays of numbers through Run, and through a
 * dataset column that Discretize turns from stored values into interval numbers. The Run tests
 * compare cut points, interval numbers and status codes with values worked out by hand, and the
 * hierarchical method also with a slow reference merge written here. The dataset tests add what
 * happens around the cuts: missing cells stay missing, state names are built from the cuts, and a
 * record subset decides which values shape them. At both levels a failed call must leave the
 * caller's cut vector as it was.
 */
#include "learning/discretizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "learning/dataset.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The merging of groups as plainly as it can be said: rescan every neighbouring pair after each merge.
std::vector<double> HierarchicalOracle(std::vector<double> values, int k) {
    // Sorting puts equal values side by side and keeps the group means in ascending order, so only
    // neighbours need comparing.
    std::sort(values.begin(), values.end());
    struct Group {
        double first, last, sum;
        double size;
    };
    std::vector<Group> groups;
    for (double x : values) {
        // Equal values share one group from the start, so no cut can fall between two copies of
        // the same number.
        if (!groups.empty() && groups.back().last == x) {
            groups.back().sum += x;
            groups.back().size += 1;
        } else {
            groups.push_back({x, x, x, 1});
        }
    }
    // Fewer distinct values than k cannot make k groups. With k of at least 2 a success has at
    // least one cut, so an empty result can stand for this failure.
    if (static_cast<int>(groups.size()) < k) return {};
    while (static_cast<int>(groups.size()) > k) {
        size_t best = 0;
        double bestDifference = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i + 1 < groups.size(); ++i) {
            // The distance between neighbours is the difference of their means, not the gap
            // between their nearest values, so each merge can change the distances on both sides.
            const double difference = groups[i + 1].sum / groups[i + 1].size - groups[i].sum / groups[i].size;
            // The strict comparison keeps the leftmost pair on a tie. The merge order, and with it
            // the cuts, depends on this rule.
            if (difference < bestDifference) {
                bestDifference = difference;
                best = i;
            }
        }
        groups[best].sum += groups[best + 1].sum;
        groups[best].size += groups[best + 1].size;
        groups[best].last = groups[best + 1].last;
        groups.erase(groups.begin() + static_cast<long>(best) + 1);
    }
    std::vector<double> cuts;
    // A cut lies midway between the last value of one group and the first of the next. For 1, 2,
    // 10, 11, 30 and k = 3 the merges give {1, 2}, {10, 11}, {30}, hence the cuts 6 and 20.5.
    for (size_t i = 0; i + 1 < groups.size(); ++i)
        cuts.push_back((groups[i].last + groups[i + 1].first) * 0.5);
    return cuts;
}

std::vector<double> Cuts(const std::vector<float>& values, int algorithm, int k, int* status = nullptr) {
    std::vector<double> cuts;
    // The intervals are not wanted here, so null is passed for them. The status is handed on only
    // when the caller gives a place for it.
    const int s = QUV_discretizer(values.data(), values.size()).Run(algorithm, k, &cuts, nullptr);
    if (status != nullptr) *status = s;
    return cuts;
}

TEST(Discretizer, KnownCutPoints) {
    struct Case {
        std::vector<float> values;
        int algorithm;
        int k;
        std::vector<double> cuts;
    };
    // Equal width divides the range: 0 to 10 in four parts steps by 2.5. The equal-count cuts are
    // the sorted values at position i * n / k rounded down: six values and k = 3 give positions 2
    // and 4, so 3 and 5. With k = 8 over four values positions repeat, and so do the cuts.
    const std::vector<Case> cases = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, QUV_discretizer::UNIFORM_WIDTH, 4, {2.5, 5, 7.5}},
        {{6, 2, 4, 1, 5, 3}, QUV_discretizer::UNIFORM_COUNT, 3, {3, 5}},
        {{1, 1, 1, 1, 2}, QUV_discretizer::UNIFORM_COUNT, 2, {1}},
        {{30, 1, 11, 2, 10}, QUV_discretizer::HIERARCHICAL, 3, {6, 20.5}},
        {{0.5f, 0.25f}, QUV_discretizer::HIERARCHICAL, 2, {0.375}},
        {{1, 2, 3, 4}, QUV_discretizer::UNIFORM_COUNT, 8, {1, 2, 2, 3, 3, 4, 4}},
    };
    for (const Case& c : cases) {
        // Starting from 1 makes the check on 0 fail if no status is stored.
        int status = 1;
        EXPECT_EQ(Cuts(c.values, c.algorithm, c.k, &status), c.cuts) << c.algorithm << " " << c.k;
        EXPECT_EQ(status, 0);
    }
}

TEST(Discretizer, IntervalsPutCutValuesAbove) {
    const std::vector<int32_t> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<double> cuts;
    std::vector<int32_t> intervals;
    ASSERT_EQ(QUV_discretizer(values.data(), values.size())
                  .Run(QUV_discretizer::UNIFORM_WIDTH, 4, &cuts, &intervals),
              0);
    // A value equal to a cut belongs to the interval above it: with cuts 2.5, 5 and 7.5 the value
    // 5 gets interval 2, not 1.
    EXPECT_EQ(intervals, (std::vector<int32_t>{0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3}));
    const std::vector<float> ones = {1, 1, 1, 1, 2};
    // The cuts may be null when only the intervals are wanted. The vector still holds eleven
    // entries from the run above and must come back with five.
    ASSERT_EQ(
        QUV_discretizer(ones.data(), ones.size()).Run(QUV_discretizer::UNIFORM_COUNT, 2, nullptr, &intervals),
        0);
    EXPECT_EQ(intervals, (std::vector<int32_t>{1, 1, 1, 1, 1}));  // interval 0 stays empty
}

TEST(Discretizer, FailuresInCheckOrder) {
    struct Case {
        std::vector<float> values;
        int algorithm;
        int k;
        int status;
    };
    // Several rows break more than one rule at once, which pins the order of the checks: too few
    // values (-3) comes before a bad k (-19), and that before an unknown algorithm (-30). Too few
    // distinct values give -2, while exactly k of them are enough, as the last row shows.
    const std::vector<Case> cases = {
        {{5}, 7, 1, -3},
        {{}, 0, 3, -3},
        {{1, 2}, 7, 1, -19},
        {{1, 2}, 3, 2, -30},
        {{1, 2}, -1, 2, -30},
        {{4, 4, 4}, QUV_discretizer::UNIFORM_WIDTH, 2, -2},
        {{4, 4, 4}, QUV_discretizer::UNIFORM_COUNT, 2, -2},
        {{1, 2, 2, 1}, QUV_discretizer::HIERARCHICAL, 3, -2},
        {{1, 2, 3}, QUV_discretizer::HIERARCHICAL, 3, 0},
    };
    for (const Case& c : cases) {
        // The 42 is a marker: if a failing run cleared or filled the vector, the comparison below
        // would show it.
        std::vector<double> cuts = {42};
        const int status =
            QUV_discretizer(c.values.data(), c.values.size()).Run(c.algorithm, c.k, &cuts, nullptr);
        EXPECT_EQ(status, c.status) << c.algorithm << " " << c.k;
        if (status != 0) {
            EXPECT_EQ(cuts, std::vector<double>{42});
        }
    }
}

TEST(Discretizer, WidthOfTheWholeIntRangeDoesNotOverflow) {
    // The difference of these two values is 4294967295, which does not fit in 32 bits. Half of it
    // added to INT_MIN gives -0.5.
    const std::vector<int32_t> values = {INT_MIN, INT_MAX};
    std::vector<double> cuts;
    ASSERT_EQ(
        QUV_discretizer(values.data(), values.size()).Run(QUV_discretizer::UNIFORM_WIDTH, 2, &cuts, nullptr),
        0);
    EXPECT_EQ(cuts, std::vector<double>{-0.5});
}

TEST(Discretizer, NaNValuesDoNotBreakSorting) {
    std::vector<float> values;
    // Every comparison with NaN is false, so a plain less-than over these values is no valid
    // ordering for std::sort. Every third value is NaN, the others lie between 0 and 16.
    for (int i = 0; i < 200; ++i) values.push_back(i % 3 == 0 ? kNaN : static_cast<float>(i % 17));
    for (int algorithm : {0, 1, 2}) {
        int status = 1;
        const std::vector<double> cuts = Cuts(values, algorithm, 4, &status);
        EXPECT_EQ(status, 0);
        // Four intervals need three cuts. Their values are left open, since the point is that the
        // run succeeds.
        ASSERT_EQ(cuts.size(), 3u);
    }
}

// The merge queue agrees with a plain rescan, ties included (small integers give many equal differences).
TEST(Discretizer, HierarchicalMatchesPlainMerging) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 2 + static_cast<int>(random() % 60);
        // A spread of 1 makes all values of an even trial equal, so the case with too few distinct
        // values is reached as well.
        const int spread = 1 + static_cast<int>(random() % 40);
        std::vector<float> values;
        std::vector<double> widened;
        for (int i = 0; i < n; ++i) {
            float x = trial % 2 == 0 ? static_cast<float>(random() % static_cast<unsigned>(spread))
                                     : static_cast<float>(random() % 100000) / 997.0f;
            values.push_back(x);
            // The reference gets the float already rounded, not the double it came from, so both
            // sides merge the same numbers.
            widened.push_back(x);
        }
        const int k = 2 + static_cast<int>(random() % 6);
        const std::vector<double> expected = HierarchicalOracle(widened, k);
        int status = 1;
        const std::vector<double> cuts = Cuts(values, QUV_discretizer::HIERARCHICAL, k, &status);
        if (expected.empty()) {
            EXPECT_EQ(status, -2);
        } else {
            ASSERT_EQ(status, 0);
            // Exact equality is fair here: a cut is the midpoint of two data values, so rounding
            // in the group sums matters only if it changes which groups merge.
            EXPECT_EQ(cuts, expected) << "trial " << trial;
        }
    }
}

TEST(DatasetDiscretize, ContinuousColumnBecomesIntervalsWithNamedStates) {
    QUV_dataset data;
    data.AddFloatVariable("x");
    const std::vector<float> cells = {1, kNaN, 2, 3, 4, 1.5f, kNaN};
    data.SetNumberOfRecords(static_cast<int>(cells.size()));
    for (size_t r = 0; r < cells.size(); ++r) data.SetFloat(0, static_cast<int>(r), cells[r]);
    std::vector<double> cuts;
    ASSERT_EQ(data.Discretize(0, QUV_discretizer::HIERARCHICAL, 3, "v", &cuts), 0);
    // The present values 1, 1.5, 2, 3, 4 merge first 1 with 1.5, then that pair (mean 1.25) with
    // 2, which leaves {1, 1.5, 2}, {3}, {4}.
    EXPECT_EQ(cuts, (std::vector<double>{2.5, 3.5}));
    EXPECT_TRUE(data.IsDiscrete(0));
    EXPECT_EQ(data.GetVariable(0).missingInt, -1);
    std::vector<int32_t> ints;
    for (int r = 0; r < data.GetNumberOfRecords(); ++r) ints.push_back(data.GetInt(0, r));
    EXPECT_EQ(ints, (std::vector<int32_t>{0, -1, 0, 1, 2, 0, -1}));
    EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{"v1_below_2_5", "v2_2_5_3_5", "v3_3_5_up"}));
}

TEST(DatasetDiscretize, StateNamesReplaceNonAlphanumerics) {
    QUV_dataset data;
    data.AddIntVariable("i");
    // The -1 cells are missing and must not stretch the range: 2 to 6 in four parts gives the cuts
    // 3, 4 and 5.
    const std::vector<int32_t> cells = {-1, 2, 3, 4, 5, 6, -1};
    data.SetNumberOfRecords(static_cast<int>(cells.size()));
    for (size_t r = 0; r < cells.size(); ++r) data.SetInt(0, static_cast<int>(r), cells[r]);
    data.SetStateNames(0, {"old"});
    std::vector<double> cuts;
    ASSERT_EQ(data.Discretize(0, QUV_discretizer::UNIFORM_WIDTH, 4, "s", &cuts), 0);
    EXPECT_EQ(cuts, (std::vector<double>{3, 4, 5}));
    EXPECT_EQ(data.GetStateNames(0), (std::vector<std::string>{"s1_below_3", "s2_3_4", "s3_4_5", "s4_5_up"}));
    EXPECT_EQ(data.GetInt(0, 0), -1);
    EXPECT_EQ(data.GetInt(0, 1), 0);
    EXPECT_EQ(data.GetInt(0, 2), 1);
    // The largest value, 6, stays in the last interval, which has no upper bound.
    EXPECT_EQ(data.GetInt(0, 5), 3);

    QUV_dataset negative;
    negative.AddFloatVariable("f");
    negative.SetNumberOfRecords(3);
    negative.SetFloat(0, 0, -0.5f);
    negative.SetFloat(0, 1, 0.0f);
    negative.SetFloat(0, 2, 1e-20f);
    // The values 0 and 1e-20 merge, so the cut is -0.25. In its name the minus sign and the point
    // both become underscores, hence the double one, while the space in the prefix is kept.
    ASSERT_EQ(negative.Discretize(0, QUV_discretizer::HIERARCHICAL, 2, "p q", &cuts), 0);
    EXPECT_EQ(cuts, std::vector<double>{-0.25});
    EXPECT_EQ(negative.GetStateNames(0), (std::vector<std::string>{"p q1_below__0_25", "p q2__0_25_up"}));

    // An empty prefix leaves no state names.
    ASSERT_EQ(negative.Discretize(0, QUV_discretizer::UNIFORM_COUNT, 2, ""), 0);
    // The column already held the interval numbers 0, 1 and 1, so this second call also covers a
    // discrete column whose old names must go.
    EXPECT_TRUE(negative.GetStateNames(0).empty());
}

TEST(DatasetDiscretize, FailuresChangeNothing) {
    QUV_dataset data;
    data.AddFloatVariable("x");
    data.AddFloatVariable("y");
    data.SetNumberOfRecords(3);
    data.SetFloat(0, 0, 2.0f);
    data.SetFloat(1, 0, 2.0f);
    data.SetFloat(1, 1, 2.0f);
    std::vector<double> cuts = {9};
    // Column x has a single stored value, which is too few. Column y has two equal ones, which is
    // enough values but too few distinct ones.
    EXPECT_EQ(data.Discretize(0, 0, 2, "v", &cuts), -3);
    EXPECT_EQ(data.Discretize(1, 1, 2, "v", &cuts), -2);
    EXPECT_EQ(data.Discretize(1, 1, 1, "v", &cuts), -19);
    EXPECT_EQ(data.Discretize(1, 5, 2, "v", &cuts), -30);
    // A column index outside the data set gives -2 too, so this code alone does not tell a bad
    // column from too few distinct values.
    EXPECT_EQ(data.Discretize(2, 1, 2, "v", &cuts), -2);
    EXPECT_EQ(data.Discretize(-1, 1, 2, "v", &cuts), -2);
    EXPECT_EQ(cuts, std::vector<double>{9});
    EXPECT_FALSE(data.IsDiscrete(0));
    EXPECT_FALSE(data.IsDiscrete(1));
    EXPECT_EQ(data.GetFloat(1, 1), 2.0f);
}

TEST(DatasetDiscretize, SubsetChoosesTheCutsAndEveryStoredCellIsBinned) {
    QUV_dataset data;
    data.AddFloatVariable("x");
    data.SetNumberOfRecords(4);
    const std::vector<float> cells = {0, 10, 100, 5};
    for (int r = 0; r < 4; ++r) data.SetFloat(0, r, cells[static_cast<size_t>(r)]);
    // Only the values 0 and 10 shape the cut, which gives 5. All four records would give 50.
    data.SetRecordSubset({0, 1});
    std::vector<double> cuts;
    ASSERT_EQ(data.Discretize(0, QUV_discretizer::UNIFORM_WIDTH, 2, "", &cuts), 0);
    EXPECT_EQ(cuts, std::vector<double>{5});
    data.ClearRecordSubset();
    std::vector<int32_t> ints;
    for (int r = 0; r < 4; ++r) ints.push_back(data.GetInt(0, r));
    // The value 100 lies beyond the subset's range and falls into the top interval, and 5 lies on
    // the cut and goes up.
    EXPECT_EQ(ints, (std::vector<int32_t>{0, 1, 1, 1}));
}

}  // namespace

/*
 * Checks the reshaping, reduction and comparison operations of a dense row-major table in two
 * ways. Fixed examples compare small tables with results worked out by hand, including refused
 * calls, aliased operands and size overflow. Randomized rounds apply an operation to a copy of a
 * source table, then compare the result cell by cell with a function that maps each result
 * coordinate back to the unchanged source. The coordinate helpers below express that mapping, and
 * they serve for lists of sizes as well as for lists of coordinates. Status 0 means done and -2
 * means refused, while SliceEquals also uses 1 for a match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/double_matrix.h"
#include "core/table_oracle.h"

namespace {

// NaN compares unequal even to itself, which makes it a probe for how a comparison treats it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Works on its own copy, so the caller's list stays intact. Without({2, 3, 4}, 1) gives {2, 4}.
// The index d must name an existing entry, since erasing at the end is undefined.
std::vector<int> Without(std::vector<int> c, int d) {
    c.erase(c.begin() + d);
    return c;
}
// Undoes Without: putting x back at d restores the longer list. Here d may equal the length, which
// appends, as needed when a new dimension goes last.
std::vector<int> With(std::vector<int> c, int d, int x) {
    c.insert(c.begin() + d, x);
    return c;
}
// Keeps the length and changes one entry, for operations that alter positions within a dimension
// but not the number of dimensions.
std::vector<int> Replaced(std::vector<int> c, int d, int x) {
    c[d] = x;
    return c;
}

// A one-dimensional factor of ones turns a sum of products into a plain sum, so the row 1, 2, 3
// gives 6.
QUV_doubleMatrix Ones(int size) {
    return QUV_doubleMatrix(Ints({size}), 1.0);
}

// Checks a reshaped table cell by cell: shape as given and every cell equal to expected(coordinates).
void ExpectCells(const QUV_doubleMatrix& t, const std::vector<int>& sizes,
                 const std::function<double(const std::vector<int>&)>& expected) {
    // A wrong shape ends the check here, before the oracle walks coordinates the table may not
    // have. The assertion leaves this helper but not the calling test, which carries on with its
    // next step.
    ASSERT_EQ(Sizes(t), sizes);
    TableOracle oracle{sizes};
    ASSERT_EQ(t.GetSize(), oracle.Count());
    // A newly built table of the same sizes supplies the reference strides, so strides left over
    // from the old shape are noticed even when the sizes are right.
    ASSERT_EQ(Vec(t.GetStrides()), Vec(QUV_doubleMatrix(Ints(sizes)).GetStrides()));
    // Equality is exact, with no tolerance. An expected function that sums must therefore round
    // just as the table does.
    oracle.ForEach([&](const std::vector<int>& c) { ASSERT_EQ(Cell(t, oracle, c), expected(c)); });
}

// ---- Worked examples on the table (2, 3) holding 1 … 6 -----------------------------------------

struct Example {
    // Labels the failures of this example through the scoped trace.
    const char* name;
    // Changes the table it is given and returns the status to compare.
    std::function<int(QUV_doubleMatrix&)> apply;
    int status;
    // Expected shape afterwards. For a refused call this is the starting shape {2, 3}.
    std::vector<int> sizes;
    // Expected cells in row-major order, the last dimension running fastest.
    std::vector<double> values;
};

TEST(DoubleMatrixReshape, WorkedExamples) {
    // Cell (i, j) of the starting table lies at 3i + j. Removing dimension 1 at position 2 keeps
    // cells (0, 2) and (1, 2), hence 3 and 6. An order lists old positions by new place, so {2, 0,
    // 1} turns the row 1, 2, 3 into 3, 1, 2. In a sum of products, the map gives for each factor
    // dimension the table dimension it follows: with map {1} and three ones, the rows sum to 6 and
    // 15. A map that leaves out the summed dimension is refused.
    const std::vector<Example> examples = {
        // clang-format off
        {"insert middle", [](auto& t) { return t.InsertDimension(1, 2); },
         0, {2, 2, 3}, {1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}},
        {"insert last", [](auto& t) { return t.InsertDimension(2, 2); },
         0, {2, 3, 2}, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
        {"insert first", [](auto& t) { return t.InsertDimension(0, 2); },
         0, {2, 2, 3}, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}},
        {"remove last dimension", [](auto& t) { return t.RemoveDimension(1, 2); },
         0, {2}, {3, 6}},
        {"remove first dimension", [](auto& t) { return t.RemoveDimension(0, 1); },
         0, {3}, {4, 5, 6}},
        {"append position", [](auto& t) { return t.AppendPosition(1); },
         0, {2, 4}, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"append row", [](auto& t) { return t.AppendPosition(0); },
         0, {3, 3}, {1, 2, 3, 4, 5, 6, 0, 0, 0}},
        {"insert outcome first", [](auto& t) { return t.AppendPosition(1) | t.ShiftPositionsUp(1, 0, 9); },
         0, {2, 4}, {9, 1, 2, 3, 9, 4, 5, 6}},
        {"insert outcome last", [](auto& t) { return t.AppendPosition(1) | t.ShiftPositionsUp(1, 3, 7); },
         0, {2, 4}, {1, 2, 3, 7, 4, 5, 6, 7}},
        {"shift up loses last", [](auto& t) { return t.ShiftPositionsUp(1, 1, 9); },
         0, {2, 3}, {1, 9, 2, 4, 9, 5}},
        {"shift down", [](auto& t) { return t.ShiftPositionsDown(1, 1); },
         0, {2, 3}, {1, 3, 0, 4, 6, 0}},
        {"delete outcome", [](auto& t) { return t.ShiftPositionsDown(1, 1) | t.RemoveLastPosition(1); },
         0, {2, 2}, {1, 3, 4, 6}},
        {"reorder positions", [](auto& t) { return t.ReorderPositions(1, Ints({2, 0, 1})); },
         0, {2, 3}, {3, 1, 2, 6, 4, 5}},
        {"transpose", [](auto& t) { return t.ReorderDimensions(Ints({1, 0})); },
         0, {3, 2}, {1, 4, 2, 5, 3, 6}},
        {"sum rows", [](auto& t) { return t.WeightedSumOverDimension(0, Doubles({1, 1})); },
         0, {3}, {5, 7, 9}},
        {"pick first column", [](auto& t) { return t.WeightedSumOverDimension(1, Doubles({1, 0, 0})); },
         0, {2}, {1, 4}},
        // Refusals: the table stays (2, 3) holding 1 … 6.
        {"sum product", [](auto& t) { return t.SumProductOverDimension(1, Ones(3), Ints({1})); },
         0, {2}, {6, 15}},
        {"insert past the end", [](auto& t) { return t.InsertDimension(3, 2); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"insert size 0", [](auto& t) { return t.InsertDimension(0, 0); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"remove bad position", [](auto& t) { return t.RemoveDimension(1, 3); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"remove bad dimension", [](auto& t) { return t.RemoveDimension(2); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"repeated order", [](auto& t) { return t.ReorderPositions(1, Ints({0, 0, 1})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"order too short", [](auto& t) { return t.ReorderPositions(1, Ints({1, 0})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"order on a bad dimension", [](auto& t) { return t.ReorderPositions(2, Ints({0, 1, 2})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"not a permutation", [](auto& t) { return t.ReorderDimensions(Ints({1, 1})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"permutation too long", [](auto& t) { return t.ReorderDimensions(Ints({0, 1, 2})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"factor size mismatch", [](auto& t) { return t.SumProductOverDimension(1, Ones(3), Ints({0})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"map names no summed dimension", [](auto& t) { return t.SumProductOverDimension(1, Ones(2), Ints({0})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"map outside the table", [](auto& t) { return t.SumProductOverDimension(1, Ones(3), Ints({5})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"map count differs", [](auto& t) { return t.SumProductOverDimension(1, Ones(3), Ints({1, 0})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"too few weights", [](auto& t) { return t.WeightedSumOverDimension(1, Doubles({1, 1})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"weights on a bad dimension", [](auto& t) { return t.WeightedSumOverDimension(-1, Doubles({1, 1, 1})); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"shift past the end", [](auto& t) { return t.ShiftPositionsUp(1, 3, 0); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"shift down bad dimension", [](auto& t) { return t.ShiftPositionsDown(2, 0); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        {"append bad dimension", [](auto& t) { return t.AppendPosition(-1); },
         -2, {2, 3}, {1, 2, 3, 4, 5, 6}},
        // clang-format on
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        // A new table for each example keeps one example's changes out of the next.
        QUV_doubleMatrix t = TwoByThree();
        EXPECT_EQ(e.apply(t), e.status);
        EXPECT_EQ(Sizes(t), e.sizes);
        // Together with the sizes, this requires a refused call to leave the contents as they
        // were, not just to return -2.
        EXPECT_EQ(Values(t), e.values);
        EXPECT_EQ(Vec(t.GetStrides()), Vec(QUV_doubleMatrix(Ints(e.sizes)).GetStrides()));
    }
}

// A cycle of three dimensions tells a permutation from its inverse, which a plain transpose cannot
// do. A dimension of size 1 is also the smallest that can be kept, so its last position may not be
// removed.
TEST(DoubleMatrixReshape, ThreeDimensionalReorderAndSizeOneLimits) {
    std::vector<double> ramp(12);
    std::iota(ramp.begin(), ramp.end(), 0.0);
    QUV_doubleMatrix t = Table({2, 3, 2}, ramp);
    // Cell (i, j, k) holds 6i + 2j + k, and new dimension m is old dimension order[m]. New cell
    // (1, 0, 2) is therefore old cell (0, 2, 1), which holds 5 and lands at index 1·6 + 0·3 + 2 =
    // 8.
    EXPECT_EQ(t.ReorderDimensions(Ints({2, 0, 1})), 0);
    EXPECT_EQ(Sizes(t), (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(Values(t), (std::vector<double>{0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11}));

    QUV_doubleMatrix thin = Table({2, 1}, {1, 2});
    EXPECT_EQ(thin.RemoveLastPosition(1), -2);
    EXPECT_EQ(thin, Table({2, 1}, {1, 2}));
}

// Reducing a one-dimensional table does not leave a single cell with the result: the sum 6 of 1,
// 2, 3 is not kept. The call still returns 0, so a caller who needs the number must not reduce the
// last dimension.
TEST(DoubleMatrixReshape, RemovingTheOnlyDimensionEmptiesTheTable) {
    const std::vector<std::function<int(QUV_doubleMatrix&)>> reductions = {
        [](auto& t) { return t.RemoveDimension(0, 2); },
        [](auto& t) { return t.WeightedSumOverDimension(0, Doubles({1, 1, 1})); },
        [](auto& t) { return t.SumProductOverDimension(0, Ones(3), Ints({0})); },
    };
    for (const auto& reduce : reductions) {
        QUV_doubleMatrix line = Table({3}, {1, 2, 3});
        EXPECT_EQ(reduce(line), 0);
        EXPECT_EQ(line.GetNumberOfDimensions(), 0);
        EXPECT_EQ(line.GetSize(), 0);
        EXPECT_EQ(line.GetStrides().GetSize(), 0);
    }
    // The other direction works too: a table without dimensions accepts a first one and then has
    // that many cells.
    QUV_doubleMatrix empty;
    EXPECT_EQ(empty.InsertDimension(0, 3), 0);
    EXPECT_EQ(Sizes(empty), (std::vector<int>{3}));
    EXPECT_EQ(empty.GetSize(), 3);
}

// Covers sizes whose product does not fit in an int. A single insertion must leave the table
// unchanged when it throws, whereas adding a list works one dimension at a time and keeps what
// came before the failure.
TEST(DoubleMatrixReshape, InsertDimensionOverflowThrowsAndKeepsTheTable) {
    QUV_doubleMatrix t(Ints({2, 1024}), 3.0);
    const QUV_doubleMatrix before = t;
    // 2 · 1024 · 2^20 is 2^31, one more than a 32-bit int can hold.
    EXPECT_THROW(t.InsertDimension(1, 1 << 20), std::overflow_error);
    EXPECT_EQ(t, before);
    EXPECT_EQ(Vec(t.GetStrides()), (std::vector<int>{1024, 1}));
    // The first size gives 4096 cells, which fits. The second would give 2^12 · 2^21 = 2^33.
    EXPECT_THROW(t.AddDimensions(Ints({2, 1 << 21})), std::overflow_error);
    EXPECT_EQ(Sizes(t), (std::vector<int>{2, 1024, 2}));  // the dimension added before the failure stays

    QUV_doubleMatrix again = TwoByThree();
    // The same partial result comes from a refusal: 2 is added, 0 is refused, and 4 is not added.
    EXPECT_EQ(again.AddDimensions(Ints({2, 0, 4})), -2);
    EXPECT_EQ(Sizes(again), (std::vector<int>{2, 3, 2}));
    // The argument comes from the table being extended, so a list that grew while it was read
    // could supply more than the three original sizes.
    EXPECT_EQ(again.AddDimensions(again.GetDimensions()), 0);  // reads the sizes as they were
    EXPECT_EQ(Sizes(again), (std::vector<int>{2, 3, 2, 2, 3, 2}));
}

// The status and the output have to be read together, because an empty output can accompany both
// success and refusal. The starting value 42 shows whether a call wrote to the output at all.
TEST(DoubleMatrixReshape, ExtractionsLeaveTheSourceAlone) {
    const QUV_doubleMatrix t = TwoByThree();
    QUV_doubleMatrix out = Table({1}, {42});
    // An entry of -1 keeps its dimension and any other entry fixes a position, so this picks the
    // column holding 3 and 6.
    EXPECT_EQ(t.ExtractSubMatrix(Ints({-1, 2}), out), 0);
    EXPECT_EQ(out, Table({2}, {3, 6}));
    // With both dimensions fixed nothing remains, and the output is empty instead of holding the
    // selected value 6.
    EXPECT_EQ(t.ExtractSubMatrix(Ints({1, 2}), out), 0);
    EXPECT_EQ(out.GetNumberOfDimensions(), 0);
    out = Table({1}, {42});
    EXPECT_EQ(t.ExtractSubMatrix(Ints({1}), out), -2);
    EXPECT_EQ(out, Table({1}, {42}));  // untouched
    EXPECT_EQ(t.ExtractSubMatrix(Ints({-1, 3}), out), -2);
    EXPECT_EQ(out, TwoByThree());  // reduced as far as it got: nothing removed

    EXPECT_EQ(t.ExtractSlice(0, 1, out), 0);
    EXPECT_EQ(out, Table({3}, {4, 5, 6}));
    // Unlike a refused ExtractSubMatrix, a refused slice leaves the output empty.
    EXPECT_EQ(t.ExtractSlice(0, 2, out), -2);
    EXPECT_EQ(out.GetSize(), 0);
    // Slicing a one-dimensional table also gives an empty output, this time with status 0.
    EXPECT_EQ(Table({3}, {1, 2, 3}).ExtractSlice(0, 1, out), 0);
    EXPECT_EQ(out.GetSize(), 0);

    // The weighted rows are 0·1 + 1·2 + 2·3 = 8 and 0·4 + 1·5 + 2·6 = 17.
    EXPECT_EQ(t.WeightedSumOverDimension(1, Doubles({0, 1, 2}), out), 0);
    EXPECT_EQ(out, Table({2}, {8, 17}));
    EXPECT_EQ(t.WeightedSumOverDimension(2, Doubles({0, 1, 2}), out), -2);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(t, TwoByThree());
}

// Passes a table, or its own values, as output, factor or weights of its own operation. The
// results must be those of the contents before the call, so an implementation may not read an
// operand it has already overwritten.
TEST(DoubleMatrixReshape, OperandsThatAreTheTableItself) {
    QUV_doubleMatrix t = TwoByThree();
    EXPECT_EQ(t.ExtractSlice(1, 1, t), 0);
    EXPECT_EQ(t, Table({2}, {2, 5}));

    QUV_doubleMatrix s = TwoByThree();
    EXPECT_EQ(s.WeightedSumOverDimension(0, Doubles({1, 1}), s), 0);
    EXPECT_EQ(s, Table({3}, {5, 7, 9}));

    // this(i, j) · this(i, j) summed over j: the factor must be read before the table changes.
    QUV_doubleMatrix p = TwoByThree();
    // Map {0, 1} lines the factor up with the table, so cells are squared: 1 + 4 + 9 = 14 and 16 +
    // 25 + 36 = 77.
    EXPECT_EQ(p.SumProductOverDimension(1, p, Ints({0, 1})), 0);
    EXPECT_EQ(p, Table({2}, {14, 77}));

    // Weights that are the table's own values: the original values weigh every row.
    QUV_doubleMatrix w = Table({2, 2}, {1, 2, 3, 4});
    // Weight j applies to column j, so the first two values, 1 and 2, weigh both rows. Reading the
    // weights after the first row had changed to 1, 4 would give 3, 16 for the second row.
    EXPECT_EQ(w.MultiplyRowsBy(w.GetValues()), 0);
    EXPECT_EQ(w, Table({2, 2}, {1, 4, 3, 8}));
    QUV_doubleMatrix v = Table({2, 2}, {1, 2, 3, 4});
    // The weights along dimension 0 are 1 and 2, giving 1·1 + 2·3 = 7 and 1·2 + 2·4 = 10. The list
    // has four values, so surplus weights are accepted although too few are refused.
    EXPECT_EQ(v.WeightedSumOverDimension(0, v.GetValues()), 0);
    EXPECT_EQ(v, Table({2}, {7, 10}));
}

// The answer has three values: 1 when the selected cells all equal the value, 0 when one differs,
// and -2 when the selection is invalid. Testing the result as a plain boolean would take a refusal
// for a match.
TEST(DoubleMatrixReshape, SliceEquals) {
    const QUV_doubleMatrix t = TwoByThree();
    EXPECT_EQ(t.SliceEquals(Ints({-1, 0}), 1.0), 0);  // cells 1 and 4
    EXPECT_EQ(t.SliceEquals(Ints({0, -1}), 2.0), 0);
    EXPECT_EQ(t.SliceEquals(Ints({1, 1}), 5.0), 1);
    // One entry is needed per dimension, and a shorter list is refused.
    EXPECT_EQ(t.SliceEquals(Ints({0}), 1.0), -2);
    EXPECT_EQ(t.SliceEquals(Ints({2, -1}), 1.0), -2);
    EXPECT_EQ(Table({2, 2}, {0, 0, 0, 0}).SliceEquals(Ints({-1, -1}), 0.0), 1);
    // This form takes two pairs of dimension and position. Here they select cell (0, 1), which
    // holds 7.
    EXPECT_EQ(Table({2, 2}, {7, 7, 0, 0}).SliceEquals(0, 0, 1, 1, 7.0), 1);
    // Both pairs name dimension 0, so the later position 1 selects the row of zeros.
    EXPECT_EQ(Table({2, 2}, {7, 7, 0, 0}).SliceEquals(0, 0, 0, 1, 7.0), 0);  // the second wins
    EXPECT_EQ(Table({2, 2}, {7, 7, 0, 0}).SliceEquals(0, 0, 2, 1, 7.0), -2);
    // The comparison follows floating-point equality, so a slice full of NaN does not match NaN.
    EXPECT_EQ(Table({2}, {kNaN, kNaN}).SliceEquals(Ints({-1}), kNaN), 0);
}

// ---- Differential tests against the coordinate oracle --------------------------------------------

class ReshapeOracle : public ::testing::Test {
  protected:
    // The fixed seed repeats the same draws from run to run with a given standard library. The
    // fixture is built anew for each test, so tests do not shift one another's sequence, but
    // adding or moving a draw inside a test changes the tables that follow.
    std::mt19937 rng{2024};
    // Both ends are included, so a random position needs size - 1 as its upper bound.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// Each operation starts from its own copy of the source, so the expected values always refer to
// the unchanged table.
TEST_F(ReshapeOracle, DimensionsInsertedRemovedAndReordered) {
    for (int round = 0; round < 80; ++round) {
        const TableOracle before{RandomShape(rng, 4, 4)};
        const QUV_doubleMatrix source = RandomTable(rng, before.sizes);
        const int n = int(before.sizes.size());
        auto old = [&](const std::vector<int>& c) { return Cell(source, before, c); };

        // The upper bound is n, not n - 1, because a new dimension may also go after the last one.
        const int position = Pick(0, n);
        const int size = Pick(1, 3);
        QUV_doubleMatrix inserted = source;
        ASSERT_EQ(inserted.InsertDimension(position, size), 0);
        // Each new position repeats the source, so dropping the inserted coordinate finds the
        // original cell.
        ExpectCells(inserted, With(before.sizes, position, size),
                    [&](const std::vector<int>& c) { return old(Without(c, position)); });

        const int d = Pick(0, n - 1);
        const int p = Pick(0, before.sizes[d] - 1);
        // Removing the only dimension would leave no cells to compare.
        if (n > 1) {
            QUV_doubleMatrix removed = source;
            ASSERT_EQ(removed.RemoveDimension(d, p), 0);
            // The result has lost coordinate d. Putting p back there gives the source cell, both
            // for removal in place and for the slice.
            auto kept = [&](const std::vector<int>& c) { return old(With(c, d, p)); };
            ExpectCells(removed, Without(before.sizes, d), kept);
            QUV_doubleMatrix slice;
            ASSERT_EQ(source.ExtractSlice(d, p, slice), 0);
            ExpectCells(slice, Without(before.sizes, d), kept);
        }

        std::vector<int> fixed(n);
        std::vector<int> remaining;
        for (int i = 0; i < n; ++i) {
            // About half of the dimensions stay free, marked -1, and the rest get a valid
            // position.
            fixed[i] = Pick(0, 1) == 0 ? -1 : Pick(0, before.sizes[i] - 1);
            if (fixed[i] < 0) remaining.push_back(before.sizes[i]);
        }
        QUV_doubleMatrix sub;
        ASSERT_EQ(source.ExtractSubMatrix(Ints(fixed), sub), 0);
        // Fixing every dimension succeeds but gives an empty table, so there is nothing to walk.
        if (remaining.empty()) {
            EXPECT_EQ(sub.GetSize(), 0);
        } else {
            ExpectCells(sub, remaining, [&](const std::vector<int>& c) {
                std::vector<int> full(n);
                // The counter r moves on only at free dimensions. With fixed {-1, 2, -1} and c =
                // {1, 0}, the source coordinate is {1, 2, 0}.
                for (int i = 0, r = 0; i < n; ++i) full[i] = fixed[i] >= 0 ? fixed[i] : c[r++];
                return old(full);
            });
        }

        std::vector<int> permutation(n);
        std::iota(permutation.begin(), permutation.end(), 0);
        std::shuffle(permutation.begin(), permutation.end(), rng);
        std::vector<int> permutedSizes(n);
        for (int i = 0; i < n; ++i) permutedSizes[i] = before.sizes[permutation[i]];
        QUV_doubleMatrix reordered = source;
        ASSERT_EQ(reordered.ReorderDimensions(Ints(permutation)), 0);
        ExpectCells(reordered, permutedSizes, [&](const std::vector<int>& c) {
            std::vector<int> was(n);
            // New dimension i came from old dimension permutation[i], so the coordinate goes back
            // there. With {2, 0, 1}, c = {1, 0, 2} becomes {0, 2, 1}.
            for (int i = 0; i < n; ++i) was[permutation[i]] = c[i];
            return old(was);
        });
    }
}

TEST_F(ReshapeOracle, PositionsAppendedRemovedShiftedAndReordered) {
    for (int round = 0; round < 80; ++round) {
        const TableOracle before{RandomShape(rng, 4, 4)};
        const QUV_doubleMatrix source = RandomTable(rng, before.sizes);
        const int n = int(before.sizes.size());
        auto old = [&](const std::vector<int>& c) { return Cell(source, before, c); };
        const int d = Pick(0, n - 1);
        const int size = before.sizes[d];
        const int p = Pick(0, size - 1);
        // A value other than zero keeps a filled position distinct from one that was merely
        // cleared.
        const double fill = -0.5;

        QUV_doubleMatrix appended = source;
        ASSERT_EQ(appended.AppendPosition(d), 0);
        // The added position has index size and must read 0; lower positions keep their cells.
        ExpectCells(appended, Replaced(before.sizes, d, size + 1),
                    [&](const std::vector<int>& c) { return c[d] == size ? 0.0 : old(c); });

        // A dimension of size 1 cannot be shortened, as that call is refused.
        if (size > 1) {
            QUV_doubleMatrix shortened = source;
            ASSERT_EQ(shortened.RemoveLastPosition(d), 0);
            // Surviving coordinates keep their meaning, so the source lookup needs no translation.
            ExpectCells(shortened, Replaced(before.sizes, d, size - 1), old);
        }

        QUV_doubleMatrix up = source;
        ASSERT_EQ(up.ShiftPositionsUp(d, p, fill), 0);
        // Positions below p stay, p takes the fill value, and later ones take their lower
        // neighbour. What stood at the last position is lost, because the size does not change.
        ExpectCells(up, before.sizes, [&](const std::vector<int>& c) {
            if (c[d] < p) return old(c);
            return c[d] == p ? fill : old(Replaced(c, d, c[d] - 1));
        });

        QUV_doubleMatrix down = source;
        ASSERT_EQ(down.ShiftPositionsDown(d, p), 0);
        // Position p is overwritten by its upper neighbour and the last position becomes 0. With
        // size 1, p is itself the last position, so the whole table becomes 0.
        ExpectCells(down, before.sizes, [&](const std::vector<int>& c) {
            if (c[d] < p) return old(c);
            return c[d] == size - 1 ? 0.0 : old(Replaced(c, d, c[d] + 1));
        });

        std::vector<int> order(size);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        QUV_doubleMatrix reordered = source;
        ASSERT_EQ(reordered.ReorderPositions(d, Ints(order)), 0);
        // The order is indexed by new position and yields the old one, and the other coordinates
        // are untouched.
        ExpectCells(reordered, before.sizes,
                    [&](const std::vector<int>& c) { return old(Replaced(c, d, order[c[d]])); });
    }
}

TEST_F(ReshapeOracle, SumsOverADimension) {
    for (int round = 0; round < 80; ++round) {
        TableOracle before{RandomShape(rng, 4, 4)};
        // A second dimension is added where needed, since summing over the only one leaves an
        // empty table.
        if (before.sizes.size() < 2) before.sizes.push_back(Pick(1, 3));
        const QUV_doubleMatrix source = RandomTable(rng, before.sizes);
        const int n = int(before.sizes.size());
        auto old = [&](const std::vector<int>& c) { return Cell(source, before, c); };
        const int d = Pick(0, n - 1);
        const int size = before.sizes[d];

        QUV_doubleArray weights;
        for (int k = 0; k < size; ++k) weights.Add(std::uniform_real_distribution<double>(-2, 2)(rng));
        // The terms are added from position 0 upwards, starting at 0.0. The order matters because
        // the comparison allows no rounding difference.
        auto weighted = [&](const std::vector<int>& c) {
            double sum = 0.0;
            for (int k = 0; k < size; ++k) sum += old(With(c, d, k)) * weights[k];
            return sum;
        };
        QUV_doubleMatrix inPlace = source;
        ASSERT_EQ(inPlace.WeightedSumOverDimension(d, weights), 0);
        ExpectCells(inPlace, Without(before.sizes, d), weighted);
        // The form with a separate output has to agree with the in-place form.
        QUV_doubleMatrix out;
        ASSERT_EQ(source.WeightedSumOverDimension(d, weights, out), 0);
        ExpectCells(out, Without(before.sizes, d), weighted);

        // A factor over a random subset of the dimensions (d among them) in a random order.
        std::vector<int> map;
        for (int i = 0; i < n; ++i) {
            // The summed dimension is always put in the map, because a map without it is refused.
            if (i == d || Pick(0, 1) == 1) map.push_back(i);
        }
        std::shuffle(map.begin(), map.end(), rng);
        std::vector<int> factorSizes;
        // Factor dimension i must have the size of table dimension map[i], or the call is refused.
        for (int t : map) factorSizes.push_back(before.sizes[t]);
        const TableOracle factorOracle{factorSizes};
        const QUV_doubleMatrix factor = RandomTable(rng, factorSizes);
        QUV_doubleMatrix product = source;
        ASSERT_EQ(product.SumProductOverDimension(d, factor, Ints(map)), 0);
        ExpectCells(product, Without(before.sizes, d), [&](const std::vector<int>& c) {
            double sum = 0.0;
            for (int k = 0; k < size; ++k) {
                const std::vector<int> full = With(c, d, k);
                std::vector<int> f;
                // Picks the factor's coordinate out of the full one in map order: map {2, 0} and
                // full {1, 0, 2} give {2, 1}.
                for (int t : map) f.push_back(full[t]);
                sum += old(full) * Cell(factor, factorOracle, f);
            }
            return sum;
        });
    }
}

// Selections range from the whole table, when every entry is -1, to a single cell. A fully fixed
// selection is still compared by its cell, although extracting it gives an empty table.
TEST_F(ReshapeOracle, SliceEqualsMatchesAScanOfTheSlice) {
    for (int round = 0; round < 200; ++round) {
        const TableOracle oracle{RandomShape(rng, 3, 3)};
        QUV_doubleMatrix t(Ints(oracle.sizes));
        // Mostly ones with the odd zero, so that both answers occur.
        for (int k = 0; k < t.GetSize(); ++k) t.At(k) = Pick(0, 5) == 0 ? 0.0 : 1.0;
        const int n = int(oracle.sizes.size());
        std::vector<int> fixed(n);
        for (int i = 0; i < n; ++i) fixed[i] = Pick(0, 1) == 0 ? -1 : Pick(0, oracle.sizes[i] - 1);
        int expected = 1;
        oracle.ForEach([&](const std::vector<int>& c) {
            for (int i = 0; i < n; ++i) {
                // Leaves the callback for this cell alone, so cells outside the slice cannot
                // affect the answer.
                if (fixed[i] >= 0 && c[i] != fixed[i]) return;
            }
            if (Cell(t, oracle, c) != 1.0) expected = 0;
        });
        ASSERT_EQ(t.SliceEquals(Ints(fixed), 1.0), expected);
    }
}

}  // namespace

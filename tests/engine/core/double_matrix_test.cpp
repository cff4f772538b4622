/*
 * Checks QUV_doubleMatrix, a table of doubles of any number of dimensions kept in one flat array,
 * and QUV_matrixIterator, which walks its cells. Tests build small tables, call a member, then
 * compare its status, the shape and the stored values. Refusals come back as negative statuses,
 * while a shape whose cell count overflows throws. Randomized rounds take their expected indices
 * and coordinates from TableOracle, which works them out apart from the table. The table also
 * carries a remembered "rows sum to 1" mark, and the known-sums tests pin down which calls drop
 * it.
 */
#include "core/double_matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/table_oracle.h"

namespace {

// NaN compares unequal even to itself, so tests that use it expect inequality or ask std::isnan
// instead of comparing values.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- Storage order and addressing ----------------------------------------------------------------

TEST(DoubleMatrixAddressing, StorageOrderMatchesIndependentOracle) {
    // The fixed seed repeats the same shapes on every run with a given standard library, so a
    // failing round can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        TableOracle oracle{RandomShape(rng, 5, 4)};
        QUV_doubleMatrix t(Ints(oracle.sizes));
        ASSERT_EQ(t.GetSize(), oracle.Count());
        // The last dimension varies fastest: neighbours along it are adjacent in storage, which is
        // what makes a row a contiguous run of cells.
        ASSERT_EQ(t.GetStride(t.GetNumberOfDimensions() - 1), 1);
        QUV_intArray back;
        for (int k = 0; k < oracle.Count(); ++k) {
            const std::vector<int> c = oracle.Coordinates(k);
            const QUV_intArray coordinates = Ints(c);
            ASSERT_EQ(t.CoordinatesToIndex(coordinates), k);
            ASSERT_EQ(t.CoordinatesToIndex(c.data()), k);
            // The indirect overload takes one pointer per coordinate to a non-const int, so the
            // coordinates are copied into a vector that stays unresized while the pointers are in
            // use.
            std::vector<int> held(c);
            std::vector<int*> pointers;
            for (int& x : held) pointers.push_back(&x);
            ASSERT_EQ(t.IndirectCoordinatesToIndex(pointers.data()), k);
            // The output array starts empty, so IndexToCoordinates has to give it the right length
            // as well as the right entries.
            ASSERT_EQ(t.IndexToCoordinates(k, back), 0);
            ASSERT_EQ(Vec(back), c);
            // Comparing addresses, not values, proves that At refers to the cell inside the
            // table's own storage at offset k.
            ASSERT_EQ(&t.At(coordinates), t.GetData() + k);
        }
    }
}

TEST(DoubleMatrixAddressing, WorkedExampleAndRangeChecks) {
    QUV_doubleMatrix t(Ints({2, 3, 4}));
    // Each stride is the product of the sizes after it: 3*4 = 12, then 4, then 1. Cell {1, 2, 3}
    // is therefore at 1*12 + 2*4 + 3 = 23, the last of 24.
    EXPECT_EQ(Vec(t.GetStrides()), (std::vector<int>{12, 4, 1}));
    EXPECT_EQ(t.GetSize(), 24);
    EXPECT_EQ(t.CoordinatesToIndex(Ints({1, 2, 3})), 23);
    QUV_intArray c = Ints({9, 9});
    // Valid indices run from 0 to size - 1, so 24 is the first one refused at the upper end.
    EXPECT_EQ(t.IndexToCoordinates(24, c), -2);
    EXPECT_EQ(t.IndexToCoordinates(-1, c), -2);
    EXPECT_EQ(Vec(c), (std::vector<int>{9, 9}));  // untouched on failure

    EXPECT_TRUE(t.AreValidCoordinates(Ints({1, 2, 3})));
    EXPECT_TRUE(t.AreValidCoordinates(Ints({1, 2, 3, 77})));  // extra entries ignored
    EXPECT_FALSE(t.AreValidCoordinates(Ints({1, 2})));
    // Each coordinate is held to its own dimension's size: 3 is too large for the middle
    // dimension, whose positions are 0 to 2, although it would fit the last one.
    EXPECT_FALSE(t.AreValidCoordinates(Ints({1, 3, 0})));
    EXPECT_FALSE(t.AreValidCoordinates(Ints({-1, 0, 0})));
}

// ---- Construction and shape ----------------------------------------------------------------------

TEST(DoubleMatrixShape, ConstructorsRefuseSizesBelowOne) {
    // A constructor has no status to return, so a refused shape shows only as a table with no
    // dimensions and no cells. An empty size list ends the same way.
    for (const std::vector<int>& sizes : {std::vector<int>{3, 0}, std::vector<int>{-1}, std::vector<int>{}}) {
        QUV_doubleMatrix t(Ints(sizes), 2.0);
        EXPECT_EQ(t.GetNumberOfDimensions(), 0);
        EXPECT_EQ(t.GetSize(), 0);
    }
    QUV_doubleMatrix filled(Ints({2, 3}), 1.5);
    EXPECT_EQ(Values(filled), std::vector<double>(6, 1.5));
    QUV_doubleMatrix sameShape(filled.GetDimensions(), -1.0);
    EXPECT_TRUE(sameShape.HasSameDimensions(filled));
    EXPECT_EQ(Values(sameShape), std::vector<double>(6, -1.0));
}

TEST(DoubleMatrixShape, SetDimensionsChecksArgumentsAndKeepsTheTableOnFailure) {
    QUV_doubleMatrix t = TwoByThree();
    const int zeroSize[] = {3, 0};
    const int negative[] = {-1};
    EXPECT_EQ(t.SetDimensions(zeroSize, 2), -2);
    EXPECT_EQ(t.SetDimensions(negative, 1), -2);
    // The dimension count is checked too, so a negative count is refused like a bad size.
    EXPECT_EQ(t.SetDimensions(negative, -1), -2);
    EXPECT_EQ(t, TwoByThree());
    // Zero dimensions is a valid request that empties the table, and the size pointer may then be
    // null.
    EXPECT_EQ(t.SetDimensions(nullptr, 0), 0);
    EXPECT_EQ(t.GetNumberOfDimensions(), 0);
    EXPECT_EQ(t.GetSize(), 0);
}

TEST(DoubleMatrixShape, OverflowingShapesThrowAndLeaveTheTableAsItWas) {
    QUV_doubleMatrix t = TwoByThree();
    // 65536 * 65536 is 2^32, which does not fit a 32-bit int. The product has to be checked before
    // anything is replaced, or the comparisons after the throw would see a half-changed table.
    const int huge[] = {65536, 65536};
    try {
        t.SetDimensions(huge, 2);
        FAIL() << "no overflow error";
    } catch (const std::overflow_error& e) {
        // The exact text is part of the expectation, so rewording the exception message breaks
        // this test.
        EXPECT_EQ(std::string(e.what()), "QUV_smulThrowOnOverflow");
    }
    EXPECT_EQ(t, TwoByThree());
    EXPECT_EQ(Vec(t.GetStrides()), (std::vector<int>{3, 1}));

    // The table starts with 131072 cells, and widening dimension 1 from 2 to 65536 would again
    // need 2^32. Reading the last cell, 131071, shows that the old storage survived the throw.
    QUV_doubleMatrix wide(Ints({65536, 2}), 1.0);
    EXPECT_THROW(wide.SetDimensionSize(1, 65536), std::overflow_error);
    EXPECT_EQ(Sizes(wide), (std::vector<int>{65536, 2}));
    EXPECT_EQ(wide.GetSize(), 131072);
    EXPECT_EQ(wide.ValueAt(131071), 1.0);

    // 46341 is the smallest side whose square overflows: 46341 * 46341 = 2147488281, just above
    // 2147483647, while 46340 squared still fits.
    EXPECT_THROW(QUV_doubleMatrix(Ints({46341, 46341})), std::overflow_error);
}

TEST(DoubleMatrixShape, ShrinkingKeepsLeadingValuesAndGrowingAddsZeros) {
    QUV_doubleMatrix t = TwoByThree();
    // Resizing works on the flat array and does not move cells by coordinate. Going from 2x3 to
    // 2x1 keeps the first two stored values, 1 and 2, so cell {1, 0} changes from 4 to 2.
    EXPECT_EQ(t.SetDimensionSize(1, 1), 0);
    EXPECT_EQ(Sizes(t), (std::vector<int>{2, 1}));
    EXPECT_EQ(Values(t), (std::vector<double>{1, 2}));  // leading values, not 1 and 4

    QUV_doubleMatrix line = Table({3}, {1, 2, 3});
    EXPECT_EQ(line.SetSize(5), 0);
    EXPECT_EQ(Values(line), (std::vector<double>{1, 2, 3, 0, 0}));

    // The cases are a dimension below the range, one just past it, and a size below 1. Each gets a
    // fresh table so that one failure cannot affect the next.
    for (auto [dimension, size] : {std::pair{-1, 2}, std::pair{2, 2}, std::pair{0, 0}}) {
        QUV_doubleMatrix u = TwoByThree();
        EXPECT_EQ(u.SetDimensionSize(dimension, size), -2);
        EXPECT_EQ(u, TwoByThree());
    }
}

TEST(DoubleMatrixShape, SetSizeMakesOneDimension) {
    QUV_doubleMatrix line = Table({3}, {1, 2, 3});
    // On a table that already has one dimension a refused size changes nothing, unlike the
    // multi-dimensional case below, which loses its contents.
    EXPECT_EQ(line.SetSize(0), -2);
    EXPECT_EQ(line, Table({3}, {1, 2, 3}));

    QUV_doubleMatrix flat = TwoByThree();
    EXPECT_EQ(flat.SetSize(0), -2);
    EXPECT_EQ(flat.GetNumberOfDimensions(), 0);  // cleared before the size was refused
    EXPECT_EQ(flat.GetSize(), 0);

    QUV_doubleMatrix reshaped = TwoByThree();
    EXPECT_EQ(reshaped.SetSize(4), 0);
    EXPECT_EQ(Sizes(reshaped), (std::vector<int>{4}));

    QUV_doubleMatrix empty;
    EXPECT_EQ(empty.SetSize(2), 0);
    EXPECT_EQ(Sizes(empty), (std::vector<int>{2}));
}

TEST(DoubleMatrixShape, EqualityComparesShapeAndEveryValue) {
    EXPECT_TRUE(QUV_doubleMatrix().HasSameDimensions(QUV_doubleMatrix()));
    EXPECT_EQ(QUV_doubleMatrix(), QUV_doubleMatrix());
    QUV_doubleMatrix a = Table({2}, {kNaN, 1});
    // Same shape and same bits, yet unequal, because cells are compared as doubles and NaN differs
    // from NaN. Equality therefore cannot confirm a copy of a table that holds NaN.
    QUV_doubleMatrix b = Table({2}, {kNaN, 1});
    EXPECT_TRUE(a.HasSameDimensions(b));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    // Equal values in equal order are not enough: 2x3 and 3x2 tables differ.
    EXPECT_NE(Table({2, 3}, {1, 2, 3, 4, 5, 6}), Table({3, 2}, {1, 2, 3, 4, 5, 6}));
    EXPECT_NE(TwoByThree(), Table({2, 3}, {1, 2, 3, 4, 5, 7}));
    QUV_doubleMatrix copy = TwoByThree();
    copy = copy;
    EXPECT_EQ(copy, TwoByThree());
}

// ---- Arithmetic and copies -----------------------------------------------------------------------

TEST(DoubleMatrixArithmetic, RowWeightsAndCellwiseOperations) {
    QUV_doubleMatrix t = TwoByThree();
    // One weight is needed for each position in a row, so two weights are too few for rows of
    // three. Surplus weights, such as the 99 below, are ignored.
    EXPECT_EQ(t.MultiplyRowsBy(Doubles({2, 0})), -2);
    EXPECT_EQ(t, TwoByThree());
    EXPECT_EQ(t.MultiplyRowsBy(Doubles({2, 0, -1, 99})), 0);
    // The same weights apply to each row: {1, 2, 3} becomes {2, 0, -3} and {4, 5, 6} becomes {8,
    // 0, -6}.
    EXPECT_EQ(Values(t), (std::vector<double>{2, 0, -3, 8, 0, -6}));
    QUV_doubleMatrix empty;
    EXPECT_EQ(empty.MultiplyRowsBy(Doubles({1})), -2);

    QUV_doubleMatrix sum = TwoByThree();
    EXPECT_EQ(sum.Add(TwoByThree()), 0);
    EXPECT_EQ(Values(sum), (std::vector<double>{2, 4, 6, 8, 10, 12}));
    // The destination is also the first operand here, so each cell must be read before it is
    // overwritten.
    EXPECT_EQ(sum.SetToDifference(sum, TwoByThree()), 0);
    EXPECT_EQ(sum, TwoByThree());
    EXPECT_EQ(sum.SetToSum(TwoByThree(), TwoByThree()), 0);
    EXPECT_EQ(Values(sum), (std::vector<double>{2, 4, 6, 8, 10, 12}));

    QUV_doubleMatrix other = Table({3, 2}, {1, 1, 1, 1, 1, 1});
    QUV_doubleMatrix u = TwoByThree();
    EXPECT_EQ(u.Add(other), -2);
    EXPECT_EQ(u.SetToSum(TwoByThree(), other), -2);
    // Both operands agree with each other but not with the destination. The result is not reshaped
    // to fit; the call is refused.
    EXPECT_EQ(u.SetToDifference(other, other), -2);
    EXPECT_EQ(u, TwoByThree());

    u.MultiplyBy(2.0);
    u.AddConstant(-1.0);
    EXPECT_EQ(Values(u), (std::vector<double>{1, 3, 5, 7, 9, 11}));
}

TEST(DoubleMatrixArithmetic, AddAtCoordinatesRunsAcrossRowsButNotPastTheEnd) {
    QUV_doubleMatrix t = TwoByThree();
    // The start {0, 2} is index 2, and the two values go to indices 2 and 3: 3 + 10 = 13, then 4 +
    // 20 = 24 in the next row.
    EXPECT_EQ(t.AddAtCoordinates(Ints({0, 2}), Doubles({10, 20})), 0);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 2, 13, 24, 5, 6}));

    QUV_doubleMatrix square = Table({2, 2}, {1, 2, 3, 4});
    // Starting at index 2, three values would need indices 2 to 4, but the last index is 3. The
    // whole call is refused, so the first two values are not added either.
    EXPECT_EQ(square.AddAtCoordinates(Ints({1, 0}), Doubles({1, 1, 1})), -2);
    // The start works out as 0*2 - 3 = -3 and is returned as it is, so a negative result here can
    // be an index and not a fixed status code.
    EXPECT_EQ(square.AddAtCoordinates(Ints({0, -3}), Doubles({1})), -3);  // the negative start itself
    EXPECT_EQ(square.AddAtCoordinates(Ints({1}), Doubles({1})), -2);
    // The start would be 2^30 * 2 + 2^30, which is beyond int. It must be refused, not wrapped
    // round into a plausible index.
    EXPECT_EQ(square.AddAtCoordinates(Ints({1 << 30, 1 << 30}), Doubles({1})), -2);
    EXPECT_EQ(Values(square), (std::vector<double>{1, 2, 3, 4}));
}

TEST(DoubleMatrixCopies, ValueCopiesCheckShapeAndCount) {
    QUV_doubleMatrix t = TwoByThree();
    // Copying values needs the same shape, not just the same number of cells: 3x2 into 2x3 fails
    // although both hold six.
    EXPECT_EQ(t.CopyValues(Table({3, 2}, {0, 0, 0, 0, 0, 0})), -4);
    EXPECT_EQ(t.SetValues(Doubles({1, 2})), -4);
    EXPECT_EQ(t.SetValues(std::vector<double>(7, 0.0)), -4);
    EXPECT_EQ(t, TwoByThree());
    EXPECT_EQ(t.CopyValues(t), 0);
    // Source and destination hold the same values here, so a call that cleared the table before
    // reading its argument would fail.
    EXPECT_EQ(t.SetValues(t.GetValues()), 0);
    EXPECT_EQ(t, TwoByThree());
    const double raw[] = {6, 5, 4, 3, 2, 1};
    // The pointer overload receives no count, so the caller must supply one value per cell, six
    // here.
    t.SetValues(raw);
    EXPECT_EQ(Values(t), (std::vector<double>{6, 5, 4, 3, 2, 1}));
}

TEST(DoubleMatrixCopies, CopyValueRangeChecksInOrderAndHandlesOverlap) {
    QUV_doubleMatrix t = TwoByThree();
    struct Case {
        int sourceStart, destStart, count, status;
    };
    // The first case breaks each argument at once and gets -3, which shows that a negative count
    // is tested before the start positions. In the later cases a start is negative or the run
    // passes cell 5, as with 4 + 3 = 7.
    for (const Case& c : {Case{-1, -1, -1, -3}, Case{-1, 0, 1, -2}, Case{0, -1, 1, -2}, Case{4, 0, 3, -2},
                          Case{0, 4, 3, -2}, Case{0, 0, 0x7fffffff, -2}}) {
        EXPECT_EQ(t.CopyValueRange(TwoByThree(), c.sourceStart, c.destStart, c.count), c.status);
    }
    EXPECT_EQ(t, TwoByThree());
    // Cells 0 to 3 go to cells 2 to 5, sharing cells 2 and 3. A plain front-to-back copy would
    // reread overwritten cells and give 1, 2, 1, 2, 1, 2.
    EXPECT_EQ(t.CopyValueRange(t, 0, 2, 4), 0);  // overlapping run within one table
    EXPECT_EQ(Values(t), (std::vector<double>{1, 2, 1, 2, 3, 4}));
}

TEST(DoubleMatrixCopies, CopyRowsChecksInOrder) {
    QUV_doubleMatrix t = TwoByThree();
    QUV_doubleMatrix four = Table({2, 4}, std::vector<double>(8, 0.0));
    // Rows of four cannot go into rows of three, and this mismatch has its own status, reported
    // even though the other arguments are bad too.
    EXPECT_EQ(t.CopyRows(four, -1, -1, -1), -19);  // before any range check
    EXPECT_EQ(t.CopyRows(TwoByThree(), -1, -1, -1), -3);
    EXPECT_EQ(t.CopyRows(TwoByThree(), -1, 0, 1), -2);
    EXPECT_EQ(t.CopyRows(TwoByThree(), 1, 0, 2), -2);
    EXPECT_EQ(t.CopyRows(TwoByThree(), 0, 1, 2), -2);
    // Row 0x40000000 times a row length of 3 exceeds int, so the row number has to be refused
    // without trusting that product.
    EXPECT_EQ(t.CopyRows(TwoByThree(), 0x40000000, 0, 1), -2);
    EXPECT_EQ(t.CopyRows(QUV_doubleMatrix(), 0, 0, 1), -2);
    EXPECT_EQ(t, TwoByThree());
    QUV_doubleMatrix three = Table({3, 3}, {7, 8, 9, 0, 0, 0, 0, 0, 0});
    // Only the row lengths must match; a source with three rows can feed a table with two. Source
    // row 0 lands in destination row 1.
    EXPECT_EQ(t.CopyRows(three, 0, 1, 1), 0);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 2, 3, 7, 8, 9}));
}

TEST(DoubleMatrixCopies, SetRowToIndicator) {
    QUV_doubleMatrix t = TwoByThree();
    EXPECT_EQ(t.SetRowToIndicator(0, 2), 0);
    // A position outside the row is not an error: the row is cleared, no cell is set to 1, and the
    // call still succeeds. A row outside the table is refused.
    EXPECT_EQ(t.SetRowToIndicator(1, 5), 0);
    EXPECT_EQ(Values(t), (std::vector<double>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(t.SetRowToIndicator(2, 0), -2);
    EXPECT_EQ(t.SetRowToIndicator(-1, 0), -2);
    EXPECT_EQ(QUV_doubleMatrix().SetRowToIndicator(0, 0), -2);
}

// ---- Rows ----------------------------------------------------------------------------------------

TEST(DoubleMatrixRows, NormalizeAppliesTheRowRule) {
    // One row for each rule: an ordinary sum of 0.5, an all-zero row that becomes uniform, a sum
    // of 4, a sum already 1, and a NaN that spreads to its whole row.
    QUV_doubleMatrix t = Table({5, 2}, {0.2, 0.3, 0, 0, 1, 3, 0.5, 0.5, kNaN, 1});
    const QUV_doubleMatrix before = t;
    EXPECT_EQ(t.Normalize(), 0);
    const std::vector<double> v = Values(t);
    EXPECT_DOUBLE_EQ(v[0], 0.4);
    EXPECT_DOUBLE_EQ(v[1], 0.6);
    EXPECT_EQ(v[2], 0.5);
    EXPECT_EQ(v[3], 0.5);
    EXPECT_EQ(v[4], 0.25);
    EXPECT_EQ(v[5], 0.75);
    EXPECT_EQ(v[6], 0.5);
    EXPECT_EQ(v[7], 0.5);
    EXPECT_TRUE(std::isnan(v[8]));
    EXPECT_TRUE(std::isnan(v[9]));
    // A row whose sum is exactly 1 is left bit for bit, even where rescaling would round it.
    QUV_doubleMatrix exact = Table({1, 3}, {0.1, 0.2, 0.7});
    // Guards the premise of the check: if these literals did not sum to exactly 1 in this order,
    // the row would be rescaled and the comparison would prove nothing.
    ASSERT_EQ(0.1 + 0.2 + 0.7, 1.0);
    exact.Normalize();
    EXPECT_EQ(exact, Table({1, 3}, {0.1, 0.2, 0.7}));
    // Each row is multiplied by the reciprocal of its sum, formed once (dividing rounds differently).
    QUV_doubleMatrix scaled = Table({1, 3}, {0.1, 0.1, 0.7});
    const double sum = 0.1 + 0.1 + 0.7;
    // Confirms that dividing and multiplying by the reciprocal really differ for this row, so the
    // expectation below can tell the two methods apart.
    ASSERT_NE(0.1 / sum, 0.1 * (1.0 / sum));
    scaled.Normalize();
    EXPECT_EQ(Values(scaled), (std::vector<double>{0.1 * (1.0 / sum), 0.1 * (1.0 / sum), 0.7 * (1.0 / sum)}));
    EXPECT_EQ(QUV_doubleMatrix().Normalize(), 0);
}

// Rows whose sum, or the reciprocal of their sum, leaves the range of doubles: each comes out a
// distribution, exactly where the quotients are exact.
TEST(DoubleMatrixRows, NormalizeDividesRowsWhoseSumLeavesTheRangeOfDoubles) {
    struct Case {
        std::vector<double> row;
        std::vector<double> expected;
    };
    // Sums such as 1e308 + 1e308 become infinite, and the reciprocal of a sum near 1e-320 does
    // too, so plain scaling fails at both ends. In the row with 0x1p-1070 and 0x1.8p-1069 the
    // second is three times the first, giving 1/4 and 3/4.
    const Case cases[] = {
        {{1e308, 1e308, 0, 0}, {0.5, 0.5, 0, 0}},
        {{0x1p1023, 0x1p1023, 0x1p1022, 0x1p1022}, {1.0 / 3, 1.0 / 3, 0.5 / 3, 0.5 / 3}},
        {{DBL_MAX, 0, 0, DBL_MAX}, {0.5, 0, 0, 0.5}},
        {{1e308, 1e308, 1e308, 1e308}, {0.25, 0.25, 0.25, 0.25}},
        {{0, 1e-320, 0, 0}, {0, 1, 0, 0}},
        {{1e-320, 1e-320, 1e-320, 1e-320}, {0.25, 0.25, 0.25, 0.25}},
        {{0x1p-1070, 0, 0x1.8p-1069, 0}, {0.25, 0, 0.75, 0}},
        {{0x1p-1074, 0x1p-1074, 0, 0x1p-1073}, {0.25, 0.25, 0, 0.5}},
    };
    for (const Case& c : cases) {
        QUV_doubleMatrix t = Table({1, 4}, c.row);
        EXPECT_EQ(t.Normalize(), 0);
        EXPECT_EQ(Values(t), c.expected) << c.row[0] << " " << c.row[3];
        QUV_doubleMatrix one = Table({2, 4}, {0.25, 0.25, 0.25, 0.25, c.row[0], c.row[1], c.row[2], c.row[3]});
        // Any cell index selects the row that contains it: 5 / 4 = 1, so the second row is
        // normalized and the first must stay as it was.
        EXPECT_EQ(one.NormalizeRow(5), 0);
        EXPECT_EQ(Values(one), (std::vector<double>{0.25, 0.25, 0.25, 0.25, c.expected[0], c.expected[1],
                                                    c.expected[2], c.expected[3]}));
    }
}

TEST(DoubleMatrixRows, RowAddressingByCoordinatesAndIndex) {
    QUV_doubleMatrix t = Table({2, 3}, {1, 1, 2, 0.2, 0.3, 0});
    QUV_intArray at = Ints({1, 2});
    // The last coordinate does not affect which row is chosen, but on success it is reset to 0, so
    // the caller's array then names the row's first cell.
    EXPECT_EQ(t.NormalizeRow(at), 0);
    EXPECT_EQ(Vec(at), (std::vector<int>{1, 0}));
    EXPECT_EQ(Values(t), (std::vector<double>{1, 1, 2, 0.4, 0.6, 0}));
    EXPECT_EQ(t.NormalizeRow(2), 0);
    EXPECT_EQ(Values(t), (std::vector<double>{0.25, 0.25, 0.5, 0.4, 0.6, 0}));

    EXPECT_EQ(t.IsRowNormalized(0), 1);
    // 2^-52 is the gap between 1 and the next larger double, so this row misses a sum of 1 by the
    // smallest possible step upwards.
    const double justAbove = 0.5 + 0x1p-52;  // the row (0.5, justAbove) sums to 1 + 2^-52
    QUV_doubleMatrix partial = Table({2, 2}, {0.2, 0.3, 0.5, justAbove});
    EXPECT_EQ(partial.IsRowNormalized(1), 0);
    EXPECT_EQ(partial.IsRowNormalized(2), 0);  // exact sum required
    QUV_intArray cell = Ints({0, 1});
    EXPECT_EQ(partial.CompleteRow(cell), 0);
    EXPECT_EQ(Vec(cell), (std::vector<int>{0, 0}));
    EXPECT_EQ(partial.ValueAt(0), 0.2);
    // CompleteRow puts the whole remainder into the last cell and leaves the others alone: 0.3
    // grows by 1 - 0.5 to about 0.8.
    EXPECT_EQ(partial.ValueAt(1), 0.3 + (1.0 - (0.2 + 0.3)));
    EXPECT_EQ(partial.CompleteRow(3), 0);
    EXPECT_EQ(partial.ValueAt(2), 0.5);
    // The remainder may be negative: the row summed to 1 + 2^-52, so 2^-52 is taken off the last
    // cell, leaving exactly 0.5.
    EXPECT_EQ(partial.ValueAt(3), 0.5);

    // Too few coordinates, a row past the end and a negative position. A refused call must also
    // leave the caller's coordinates alone, without the reset seen on success.
    for (std::vector<int> bad : {std::vector<int>{1}, std::vector<int>{2, 0}, std::vector<int>{0, -1}}) {
        QUV_intArray c = Ints(bad);
        EXPECT_EQ(t.NormalizeRow(c), -2);
        EXPECT_EQ(t.IsRowNormalized(c), -2);
        EXPECT_EQ(t.CompleteRow(c), -2);
        EXPECT_EQ(Vec(c), bad);
    }
    for (int index : {-1, 6}) {
        EXPECT_EQ(t.NormalizeRow(index), -2);
        EXPECT_EQ(t.IsRowNormalized(index), -2);
        EXPECT_EQ(t.CompleteRow(index), -2);
    }
    QUV_intArray none;
    EXPECT_EQ(QUV_doubleMatrix().NormalizeRow(none), -2);
}

// ---- Iterator ------------------------------------------------------------------------------------

std::vector<int> Walk(QUV_matrixIterator& it, const QUV_doubleMatrix& t) {
    // The starting cell is recorded before the first step, so the result has at least one entry.
    // The iterator's index must already agree with its coordinates, and it is left on the last
    // cell reached.
    std::vector<int> seen{it.GetIndex()};
    while (it.Next(t) == 0) seen.push_back(it.GetIndex());
    return seen;
}

// ---- Known sums -----------------------------------------------------------------------------------

// Inference skips the row check of a table that remembers its rows summing to 1: a member that may
// write and does not forget would let an edited table be read as a distribution it no longer is.
TEST(DoubleMatrixKnownSums, EveryMemberThatMayWriteForgetsThem) {
    using Edit = std::function<void(QUV_doubleMatrix&)>;
    // Has the same 2x3 shape as the edited tables, so calls that compare shapes are accepted and
    // get as far as writing.
    const QUV_doubleMatrix source(Ints({2, 3}), 0.25);
    // A new member that can write needs an entry here. Handing out a writable pointer or reference
    // counts as writing, and Normalize drops the mark too, so a caller who wants it must set it
    // again afterwards.
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"GetData", [&](QUV_doubleMatrix& t) { t.GetData()[0] = 0.5; }},
        {"At(index)", [&](QUV_doubleMatrix& t) { t.At(1) = 0.5; }},
        {"At(coordinates)", [&](QUV_doubleMatrix& t) { t.At(Ints({1, 2})) = 0.5; }},
        {"Clear", [&](QUV_doubleMatrix& t) { t.Clear(); }},
        {"SetDimensions", [&](QUV_doubleMatrix& t) { const int s[] = {3, 2}; t.SetDimensions(s, 2); }},
        {"SetDimensionSize", [&](QUV_doubleMatrix& t) { t.SetDimensionSize(1, 4); }},
        {"SetSize", [&](QUV_doubleMatrix& t) { t.SetSize(6); }},
        {"ComputeStrides", [&](QUV_doubleMatrix& t) { t.ComputeStrides(); }},
        {"FillWith", [&](QUV_doubleMatrix& t) { t.FillWith(0.5); }},
        {"MultiplyBy", [&](QUV_doubleMatrix& t) { t.MultiplyBy(2.0); }},
        {"AddConstant", [&](QUV_doubleMatrix& t) { t.AddConstant(1.0); }},
        {"MultiplyRowsBy", [&](QUV_doubleMatrix& t) { t.MultiplyRowsBy(Doubles({1, 2, 3})); }},
        {"Add", [&](QUV_doubleMatrix& t) { t.Add(source); }},
        {"SetToSum", [&](QUV_doubleMatrix& t) { t.SetToSum(source, source); }},
        {"SetToDifference", [&](QUV_doubleMatrix& t) { t.SetToDifference(source, source); }},
        {"AddAtCoordinates", [&](QUV_doubleMatrix& t) { t.AddAtCoordinates(Ints({0, 0}), Doubles({1})); }},
        {"CopyValues", [&](QUV_doubleMatrix& t) { t.CopyValues(source); }},
        {"SetValues(array)", [&](QUV_doubleMatrix& t) { t.SetValues(Doubles({1, 0, 0, 1, 0, 0})); }},
        {"SetValues(vector)", [&](QUV_doubleMatrix& t) { t.SetValues(std::vector<double>(6, 0.5)); }},
        {"SetValues(pointer)", [&](QUV_doubleMatrix& t) { t.SetValues(source.GetData()); }},
        {"CopyValueRange", [&](QUV_doubleMatrix& t) { t.CopyValueRange(source, 0, 0, 2); }},
        {"CopyRows", [&](QUV_doubleMatrix& t) { t.CopyRows(source, 0, 1, 1); }},
        {"SetRowToIndicator", [&](QUV_doubleMatrix& t) { t.SetRowToIndicator(0, 2); }},
        {"Normalize", [&](QUV_doubleMatrix& t) { t.Normalize(); }},
        {"NormalizeRow(index)", [&](QUV_doubleMatrix& t) { t.NormalizeRow(0); }},
        {"NormalizeRow(coordinates)", [&](QUV_doubleMatrix& t) { QUV_intArray c = Ints({0, 0}); t.NormalizeRow(c); }},
        {"CompleteRow(index)", [&](QUV_doubleMatrix& t) { t.CompleteRow(0); }},
        {"CompleteRow(coordinates)", [&](QUV_doubleMatrix& t) { QUV_intArray c = Ints({0, 0}); t.CompleteRow(c); }},
        {"InsertDimension", [&](QUV_doubleMatrix& t) { t.InsertDimension(1, 2); }},
        {"AddDimension", [&](QUV_doubleMatrix& t) { t.AddDimension(2); }},
        {"AddDimensions", [&](QUV_doubleMatrix& t) { t.AddDimensions(Ints({2})); }},
        {"RemoveDimension", [&](QUV_doubleMatrix& t) { t.RemoveDimension(0, 1); }},
        {"WeightedSumOverDimension", [&](QUV_doubleMatrix& t) { t.WeightedSumOverDimension(0, Doubles({1, 1})); }},
        {"WeightedSumOverDimension(into itself)",
         [&](QUV_doubleMatrix& t) { t.WeightedSumOverDimension(0, Doubles({1, 1}), t); }},
        {"SumProductOverDimension",
         [&](QUV_doubleMatrix& t) { t.SumProductOverDimension(1, source, Ints({0, 1})); }},
        {"AppendPosition", [&](QUV_doubleMatrix& t) { t.AppendPosition(1); }},
        {"RemoveLastPosition", [&](QUV_doubleMatrix& t) { t.RemoveLastPosition(1); }},
        {"ShiftPositionsUp", [&](QUV_doubleMatrix& t) { t.ShiftPositionsUp(1, 0, 1.0); }},
        {"ShiftPositionsDown", [&](QUV_doubleMatrix& t) { t.ShiftPositionsDown(1, 0); }},
        {"ReorderDimensions", [&](QUV_doubleMatrix& t) { t.ReorderDimensions(Ints({1, 0})); }},
        {"ReorderPositions", [&](QUV_doubleMatrix& t) { t.ReorderPositions(1, Ints({2, 0, 1})); }},
        {"assignment", [&](QUV_doubleMatrix& t) { t = QUV_doubleMatrix(Ints({2, 3}), 0.5); }},
    };
    for (const auto& [name, edit] : edits) {
        // Each edit gets a fresh marked table; otherwise the first edit would drop the mark and
        // the later ones would prove nothing.
        QUV_doubleMatrix t(Ints({2, 3}), 1.0 / 3.0);
        t.MarkRowsSumToOne();
        ASSERT_TRUE(t.AreRowsKnownToSumToOne());
        edit(t);
        EXPECT_FALSE(t.AreRowsKnownToSumToOne()) << name;
    }
}

TEST(DoubleMatrixKnownSums, CopiesKnowWhatTheirOriginalKnewAndReadsForgetNothing) {
    QUV_doubleMatrix t(Ints({2, 3}), 1.0 / 3.0);
    t.MarkRowsSumToOne();
    // Reading through a const reference picks the const GetData, which keeps the mark. Calling it
    // on the non-const table would drop the mark even if nothing were written.
    const QUV_doubleMatrix& view = t;
    QUV_doubleMatrix slice;
    EXPECT_EQ(view.GetData()[0], 1.0 / 3.0);
    EXPECT_EQ(view.ExtractSlice(0, 1, slice), 0);
    EXPECT_TRUE(t.AreRowsKnownToSumToOne());
    // The slice is one row of a marked table, yet it starts unmarked: the mark is passed on by
    // copying the table, not by extracting from it.
    EXPECT_FALSE(slice.AreRowsKnownToSumToOne());
    const QUV_doubleMatrix copy(t);
    EXPECT_TRUE(copy.AreRowsKnownToSumToOne());
    // Extracting into a table that knew its sums replaces its values: it must forget.
    QUV_doubleMatrix into(Ints({3}), 1.0 / 3.0);
    into.MarkRowsSumToOne();
    EXPECT_EQ(view.ExtractSlice(1, 0, into), 0);
    EXPECT_FALSE(into.AreRowsKnownToSumToOne());
    // Marked again because the extraction just dropped the mark; without this the check after the
    // weighted sum would pass whatever that call did.
    into.MarkRowsSumToOne();
    EXPECT_EQ(view.WeightedSumOverDimension(1, Doubles({1, 1, 1}), into), 0);
    EXPECT_FALSE(into.AreRowsKnownToSumToOne());
}

TEST(MatrixIterator, WorkedWalks) {
    QUV_doubleMatrix t(Ints({2, 3}));
    QUV_matrixIterator free(t);
    EXPECT_EQ(Walk(free, t), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Running off the end is a refusal that moves nothing, so the iterator still names the last
    // valid cell.
    EXPECT_EQ(free.Next(t), -2);
    EXPECT_EQ(free.GetIndex(), 5);  // stays at the last cell
    EXPECT_EQ(Vec(free.GetCoordinates()), (std::vector<int>{1, 2}));

    QUV_matrixIterator held(t);
    // Writing a coordinate does not move the index. UpdateIndex has to follow, which turns {1, 0}
    // into index 3; the lock then keeps the walk in the second row.
    held.GetCoordinates()[0] = 1;
    held.Lock(0);
    EXPECT_EQ(held.UpdateIndex(t), 0);
    EXPECT_EQ(Walk(held, t), (std::vector<int>{3, 4, 5}));

    QUV_matrixIterator locked(t);
    locked.Lock(0);
    locked.Lock(1);
    // With both dimensions locked, only the current cell matches, so there is no step in either
    // direction.
    EXPECT_EQ(locked.Next(t), -2);
    EXPECT_EQ(locked.Previous(t), -2);

    QUV_matrixIterator first(t);
    first.GetCoordinates()[0] = 1;
    first.GetCoordinates()[1] = 2;
    first.Lock(0);
    first.GoFirst();
    // GoFirst sets the index to 0 and resets only the free coordinates. With dimension 0 locked at
    // 1 the coordinates mean cell 3, so UpdateIndex is needed before the index can be used.
    EXPECT_EQ(first.GetIndex(), 0);
    EXPECT_EQ(Vec(first.GetCoordinates()), (std::vector<int>{1, 0}));
    EXPECT_EQ(first.UpdateIndex(t), 0);
    EXPECT_EQ(first.GetIndex(), 3);

    QUV_matrixIterator empty(QUV_doubleMatrix{});
    EXPECT_EQ(empty.Next(QUV_doubleMatrix{}), -2);
}

TEST(MatrixIterator, LockedWalksVisitExactlyTheMatchingCellsBothWays) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        TableOracle oracle{RandomShape(rng, 4, 3)};
        QUV_doubleMatrix t(Ints(oracle.sizes));
        const int n = int(oracle.sizes.size());
        // -1 marks a dimension left free; a value of 0 or more is the position it is locked at.
        std::vector<int> fixed(n, -1);
        QUV_matrixIterator it(t);
        for (int d = 0; d < n; ++d) {
            if (rng() % 2 == 0) continue;
            fixed[d] = std::uniform_int_distribution<int>(0, oracle.sizes[d] - 1)(rng);
            it.GetCoordinates()[d] = fixed[d];
            it.Lock(d);
        }
        std::vector<int> expected;
        oracle.ForEach([&](const std::vector<int>& c) {
            for (int d = 0; d < n; ++d) {
                // Skips cells that differ from a locked position. For a 2x3 table locked at row 1
                // this leaves the indices 3, 4 and 5.
                if (fixed[d] >= 0 && c[d] != fixed[d]) return;
            }
            expected.push_back(oracle.Index(c));
        });
        // The locked coordinates were written directly, so the index is brought into line before
        // the first cell is recorded.
        ASSERT_EQ(it.UpdateIndex(t), 0);
        std::vector<int> forward{it.GetIndex()};
        ASSERT_EQ(Vec(it.GetCoordinates()), oracle.Coordinates(it.GetIndex()));
        while (it.Next(t) == 0) {
            forward.push_back(it.GetIndex());
            ASSERT_EQ(Vec(it.GetCoordinates()), oracle.Coordinates(it.GetIndex()));
        }
        ASSERT_EQ(forward, expected);

        it.GoLast(t);
        ASSERT_EQ(it.UpdateIndex(t), 0);
        std::vector<int> backward{it.GetIndex()};
        while (it.Previous(t) == 0) backward.push_back(it.GetIndex());
        // The backward walk, reversed, must equal the same list, so Previous has to visit the same
        // cells as Next with none skipped or repeated.
        ASSERT_EQ(std::vector<int>(backward.rbegin(), backward.rend()), expected);
    }
}

TEST(MatrixIterator, GoToAndUpdateIndexRefuseCellsOutsideTheTable) {
    QUV_doubleMatrix t(Ints({2, 3}));
    QUV_matrixIterator it(t);
    EXPECT_EQ(it.GoTo(t, 4), 0);
    EXPECT_EQ(Vec(it.GetCoordinates()), (std::vector<int>{1, 1}));
    EXPECT_EQ(it.GoTo(t, 6), -2);
    // The refused index is stored all the same while the coordinates stay at {1, 1}, so after a
    // failed GoTo the two no longer describe the same cell.
    EXPECT_EQ(it.GetIndex(), 6);
    EXPECT_EQ(Vec(it.GetCoordinates()), (std::vector<int>{1, 1}));

    // A coordinate outside its dimension would alias another cell (or leave the table); it is refused
    // and the free coordinates restart.
    it.GetCoordinates()[0] = 1;
    // {1, 3} would give 1*3 + 3 = 6, one past the last cell; with row 0 the same 3 would pass for
    // cell {1, 0}.
    it.GetCoordinates()[1] = 3;
    it.Lock(0);
    EXPECT_EQ(it.UpdateIndex(t), -2);
    EXPECT_EQ(it.GetIndex(), 0);
    EXPECT_EQ(Vec(it.GetCoordinates()), (std::vector<int>{1, 0}));

    QUV_matrixIterator stray(t);
    stray.GetCoordinates()[0] = 5;
    // Stepping checks the coordinates as well: 5 is outside the first dimension, so both
    // directions refuse and, unlike UpdateIndex, leave the coordinates untouched.
    EXPECT_EQ(stray.Next(t), -2);
    EXPECT_EQ(stray.Previous(t), -2);
    EXPECT_EQ(Vec(stray.GetCoordinates()), (std::vector<int>{5, 0}));

    // Also has six cells but a third dimension, so an iterator made for two dimensions must refuse
    // it.
    QUV_doubleMatrix other(Ints({2, 3, 1}));
    QUV_matrixIterator mismatched(t);
    EXPECT_EQ(mismatched.Next(other), -2);
    EXPECT_EQ(mismatched.UpdateIndex(other), -2);
    EXPECT_EQ(mismatched.GoTo(other, 1), -2);
    mismatched.Lock(7);  // outside the iterator: ignored
    // Seeing all six cells shows that the refused calls did not move the iterator and that the
    // out-of-range lock held nothing fixed.
    EXPECT_EQ(Walk(mismatched, t).size(), 6u);
}

}  // namespace

/*
 * Exercises QUV_rowMatrix through its public calls: storage layout, in-place inversion, products,
 * transposes, copying and clearing. Make and Values convert between a matrix and a flat row-major
 * vector, so the tests can state inputs and expected results as plain lists. Inversion is checked
 * both against known inverses and by multiplying back to the identity, and its error codes are
 * checked together with the matrix contents left behind.
 */
#include "learning/row_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The vector must hold at least rows * columns values, since the indexing is unchecked; in a 2x3
// matrix, element (1, 2) comes from index 1 * 3 + 2 = 5.
QUV_rowMatrix Make(int rows, int columns, const std::vector<double>& values) {
    QUV_rowMatrix m(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) m.At(r, c) = values[static_cast<size_t>(r * columns + c)];
    return m;
}

std::vector<double> Values(const QUV_rowMatrix& m) {
    std::vector<double> v;
    for (int r = 0; r < m.GetRows(); ++r)
        for (int c = 0; c < m.GetColumns(); ++c) v.push_back(m.At(r, c));
    return v;
}

TEST(RowMatrix, RowsPointIntoOneBlockInRowOrder) {
    QUV_rowMatrix m(3, 4);
    EXPECT_EQ(m.GetStorageKind(), 1);
    // Pointer equality demands no padding between rows: with 4 columns, row 2 starts exactly 8
    // elements after row 0.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(m.Row(r), m.Row(0) + 4 * r);
}

TEST(RowMatrix, InvertsKnownMatrices) {
    struct Case {
        int n;
        std::vector<double> a, inverse;
    };
    // The last case has determinant 4 * 6 - 7 * 2 = 10, giving 6/10, -7/10, -2/10 and 4/10.
    const std::vector<Case> cases = {
        {2, {2, 0, 0, 4}, {0.5, 0, 0, 0.25}},
        {2, {0, 1, 1, 0}, {0, 1, 1, 0}},  // zero pivot repaired by adding the next row
        {1, {5}, {0.2}},
        {3, {0, 0, 2, 0, 3, 0, 1, 0, 0}, {0, 0, 1, 0, 1.0 / 3, 0, 0.5, 0, 0}},
        {2, {4, 7, 2, 6}, {0.6, -0.7, -0.2, 0.4}},
    };
    for (const Case& c : cases) {
        QUV_rowMatrix m = Make(c.n, c.n, c.a);
        ASSERT_EQ(m.Invert(), 0);
        std::vector<double> got = Values(m);
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.inverse[i], 1e-12) << "n=" << c.n;
    }
}

TEST(RowMatrix, InverseTimesMatrixIsIdentityOnRandomMatrices) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int n = 1; n <= 8; ++n) {
        QUV_rowMatrix a(n, n);
        // Adding 4 puts diagonal entries between 1 and 7, while the others stay between -3 and 3.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) a.At(r, c) = u(rng) + (r == c ? 4.0 : 0.0);
        // Invert overwrites its object, so it runs on a copy and the original remains for the
        // product.
        QUV_rowMatrix inv(a);
        ASSERT_EQ(inv.Invert(), 0);
        QUV_rowMatrix p = a.Multiply(inv);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) EXPECT_NEAR(p.At(r, c), r == c ? 1.0 : 0.0, 1e-12);
    }
}

TEST(RowMatrix, SingularMatrixIsAnErrorAndStaysUnchanged) {
    const std::vector<std::vector<double>> singular = {
        {1, 2, 2, 4}, {0, 0, 0, 0}, {0, 1, 0, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
    for (const auto& a : singular) {
        // Only 4-value and 9-value lists fit this choice; another size needs a new branch.
        const int n = a.size() == 4 ? 2 : 3;
        QUV_rowMatrix m = Make(n, n, a);
        EXPECT_EQ(m.Invert(), -4);
        // Exact comparison, without a tolerance: a failed inversion must leave no rounding traces.
        EXPECT_EQ(Values(m), a);
    }
}

TEST(RowMatrix, InvertRefusesNonSquare) {
    QUV_rowMatrix m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(m.Invert(), -2);
    EXPECT_EQ(Values(m), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(RowMatrix, TransposeAndMultiply) {
    QUV_rowMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    QUV_rowMatrix t = a.Transpose();
    ASSERT_EQ(t.GetRows(), 3);
    ASSERT_EQ(t.GetColumns(), 2);
    EXPECT_EQ(Values(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    QUV_rowMatrix p = a.Multiply(t);
    ASSERT_EQ(p.GetRows(), 2);
    ASSERT_EQ(p.GetColumns(), 2);
    // For example, 32 is row 0 times row 1: 1*4 + 2*5 + 3*6.
    EXPECT_EQ(Values(p), (std::vector<double>{14, 32, 32, 77}));
}

TEST(RowMatrix, ProductWithEmptyInnerSizeIsZeros) {
    // Each of the 2x3 results is a sum over no terms, hence zero.
    QUV_rowMatrix a(2, 0), b(0, 3);
    QUV_rowMatrix p = a.Multiply(b);
    ASSERT_EQ(p.GetRows(), 2);
    ASSERT_EQ(p.GetColumns(), 3);
    EXPECT_EQ(Values(p), std::vector<double>(6, 0.0));
}

TEST(RowMatrix, MismatchedProductIsEmpty) {
    QUV_rowMatrix a = Make(2, 3, {1, 2, 3, 4, 5, 6});
    QUV_rowMatrix p = a.Multiply(a);
    EXPECT_EQ(p.GetRows(), 0);
    EXPECT_EQ(p.GetStorageKind(), 0);
}

TEST(RowMatrix, CopyIsDeepAndClearResets) {
    QUV_rowMatrix a = Make(2, 2, {1, 2, 3, 4});
    QUV_rowMatrix b(a);
    b.At(0, 0) = 9;
    EXPECT_EQ(a.At(0, 0), 1);
    b.Clear();
    EXPECT_EQ(b.GetRows(), 0);
    EXPECT_EQ(b.GetColumns(), 0);
    EXPECT_EQ(b.GetStorageKind(), 0);
    // Clearing an already empty matrix must be harmless, as must clearing one that was
    // default-constructed.
    b.Clear();
    EXPECT_EQ(b.GetStorageKind(), 0);
    QUV_rowMatrix never;
    never.Clear();
    EXPECT_EQ(never.GetRows(), 0);
}

}  // namespace

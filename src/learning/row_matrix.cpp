/*
 * Implements a dense matrix of doubles that is allocated, copied, transposed, multiplied and
 * inverted row by row. Allocate is the one place that builds storage, and the row table points
 * into the block, so the two are created, moved and released together. Transpose and Multiply
 * build a fresh result and leave their operands alone, while Invert works on scratch copies and
 * writes back only on success. A refused size or a shape mismatch shows as an empty matrix, a
 * failed inversion as a negative code.
 */
#include "learning/row_matrix.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

void QUV_rowMatrix::Allocate(int r, int c) {
    // Clearing first means a refused size leaves a proper empty matrix instead of new failure over
    // old contents.
    Clear();
    if (r < 0 || c < 0) return;
    // The product is taken in 64 bits because it can exceed an int: 50000 x 50000 is 2500000000,
    // above INT32_MAX, and is refused.
    const std::int64_t count = static_cast<std::int64_t>(r) * c;
    // Callers index the block with int offsets; keep it addressable that way.
    if (count > INT32_MAX) return;
    rows = r;
    columns = c;
    // With no rows the column count is kept but nothing is allocated, so the storage kind stays 0.
    if (r == 0) return;
    // A shape with no columns still has its rows, so that a product with an inner size of 0 is a
    // proper matrix of zeros.
    if (count > 0) block = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(count));
    rowTable = std::make_unique_for_overwrite<double*[]>(static_cast<std::size_t>(r));
    for (int i = 0; i < r; ++i)
        rowTable[i] = count > 0 ? block.get() + static_cast<std::ptrdiff_t>(i) * c : nullptr;
    storageKind = 1;
}

QUV_rowMatrix::QUV_rowMatrix(int r, int c) { Allocate(r, c); }

QUV_rowMatrix::QUV_rowMatrix(const QUV_rowMatrix& other) {
    Allocate(other.rows, other.columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) rowTable[i][j] = other.rowTable[i][j];
}

// Handing over the block does not relocate it, so the row pointers stay valid in the new owner.
QUV_rowMatrix::QUV_rowMatrix(QUV_rowMatrix&& other) noexcept
    : rows(std::exchange(other.rows, 0)),
      columns(std::exchange(other.columns, 0)),
      rowTable(std::move(other.rowTable)),
      storageKind(std::exchange(other.storageKind, 0)),
      block(std::move(other.block)) {}

QUV_rowMatrix& QUV_rowMatrix::operator=(const QUV_rowMatrix& other) {
    // The copy is built in a temporary and then moved in, so if an allocation throws, this matrix
    // keeps its old contents.
    if (this != &other) *this = QUV_rowMatrix(other);
    return *this;
}

QUV_rowMatrix& QUV_rowMatrix::operator=(QUV_rowMatrix&& other) noexcept {
    if (this != &other) {
        rows = std::exchange(other.rows, 0);
        columns = std::exchange(other.columns, 0);
        rowTable = std::move(other.rowTable);
        storageKind = std::exchange(other.storageKind, 0);
        block = std::move(other.block);
    }
    return *this;
}

void QUV_rowMatrix::Clear() {
    rowTable.reset();
    block.reset();
    rows = 0;
    columns = 0;
    storageKind = 0;
}

QUV_rowMatrix QUV_rowMatrix::Transpose() const {
    QUV_rowMatrix t(columns, rows);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) t.rowTable[j][i] = rowTable[i][j];
    return t;
}

QUV_rowMatrix QUV_rowMatrix::Multiply(const QUV_rowMatrix& other) const {
    if (columns != other.rows) return QUV_rowMatrix();
    QUV_rowMatrix p(rows, other.columns);
    for (int i = 0; i < p.rows; ++i) {
        double* out = p.rowTable[i];
        for (int j = 0; j < p.columns; ++j) out[j] = 0.0;
        // i-k-j order walks both operands along their rows.
        for (int k = 0; k < columns; ++k) {
            const double a = rowTable[i][k];
            const double* b = other.rowTable[k];
            for (int j = 0; j < p.columns; ++j) out[j] += a * b[j];
        }
    }
    return p;
}

int QUV_rowMatrix::Invert() {
    if (rows != columns) return -2;
    const int n = rows;
    if (n == 0) return 0;
    // Work on copies so that a singular matrix is left as the caller gave it.
    std::vector<double> w(block.get(), block.get() + static_cast<std::size_t>(n) * n);
    // Starts as the identity and receives the same row operations as w; once w is reduced to the
    // identity, this holds the inverse.
    std::vector<double> inv(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) inv[static_cast<std::size_t>(i) * n + i] = 1.0;
    auto W = [&](int r) { return w.data() + static_cast<std::size_t>(r) * n; };
    auto A = [&](int r) { return inv.data() + static_cast<std::size_t>(r) * n; };

    for (int i = 0; i < n; ++i) {
        double* wi = W(i);
        double* ai = A(i);
        // Row j comes from below, where the columns left of i are already eliminated, so adding it
        // leaves finished columns alone. For the rows (0, 1) and (1, 0), the first becomes (1, 1),
        // and so does its row of inv.
        if (wi[i] == 0.0) {
            for (int j = i + 1; j < n; ++j) {
                if (W(j)[i] != 0.0) {
                    const double* wj = W(j);
                    const double* aj = A(j);
                    for (int k = 0; k < n; ++k) {
                        wi[k] += wj[k];
                        ai[k] += aj[k];
                    }
                    break;
                }
            }
        }
        if (wi[i] == 0.0 || !std::isfinite(wi[i])) return -4;
        const double scale = 1.0 / wi[i];
        for (int k = 0; k < n; ++k) {
            wi[k] *= scale;
            ai[k] *= scale;
        }
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            double* wj = W(j);
            double* aj = A(j);
            // Read before the loop, because the step k == i overwrites wj[i] while the factor is
            // still needed for the rest of the row.
            const double u = wj[i];
            for (int k = 0; k < n; ++k) {
                wj[k] -= u * wi[k];
                aj[k] -= u * ai[k];
            }
        }
    }
    // A tiny pivot passes the zero test yet can overflow the inverse, so the result is checked
    // before rowTable is written.
    for (double v : inv)
        if (!std::isfinite(v)) return -4;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) rowTable[i][k] = A(i)[k];
    return 0;
}

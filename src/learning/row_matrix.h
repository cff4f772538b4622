#pragma once

#include <memory>

// QUV_rowMatrix: a small dense matrix of doubles addressed by rows, with just what least-squares
// fitting needs (transpose, product, Gauss-Jordan inversion).
//
// Storage: one block of rows x columns doubles; row r starts at offset r * columns, and the row
// table holds one pointer per row into that block, so Row(r)[c] is entry (r, c).
// Storage kind 0 means no storage (0 x 0, no row table); kind 1 means the matrix owns the row
// table and the block.
class QUV_rowMatrix {
public:
    QUV_rowMatrix() = default;
    // Allocates rows x columns entries, left uninitialised: callers fill every entry. A negative size,
    // or more entries than an int can count, gives an empty matrix of kind 0.
    QUV_rowMatrix(int rows, int columns);
    QUV_rowMatrix(const QUV_rowMatrix& other);
    QUV_rowMatrix(QUV_rowMatrix&& other) noexcept;
    QUV_rowMatrix& operator=(const QUV_rowMatrix& other);
    QUV_rowMatrix& operator=(QUV_rowMatrix&& other) noexcept;
    ~QUV_rowMatrix() = default;

    int GetRows() const { return rows; }
    int GetColumns() const { return columns; }
    int GetStorageKind() const { return storageKind; }
    double* Row(int r) { return rowTable[r]; }
    const double* Row(int r) const { return rowTable[r]; }
    double& At(int r, int c) { return rowTable[r][c]; }
    double At(int r, int c) const { return rowTable[r][c]; }

    // A new columns x rows matrix with entry (c, r) = entry (r, c).
    QUV_rowMatrix Transpose() const;

    // A new this.rows x other.columns matrix with entry (i, j) = sum over k of this(i, k) * other(k, j);
    // every entry is 0 when the inner size is 0. When this.columns differs from other.rows the
    // product is undefined and an empty matrix (kind 0) is returned.
    QUV_rowMatrix Multiply(const QUV_rowMatrix& other) const;

    // Replaces a square matrix by its inverse by Gauss-Jordan elimination without row exchanges:
    // a zero pivot is repaired by adding the first later row with a non-zero entry in that column.
    // Returns 0; -2 when the matrix is not square; -4 when it is singular (a pivot stays 0 after
    // the repair) or the inverse would hold non-finite values. On failure the matrix is unchanged.
    // An empty matrix inverts to itself.
    int Invert();

    // Releases the storage and resets to 0 x 0, kind 0. Clearing twice is harmless.
    void Clear();

private:
    void Allocate(int rows, int columns);

    int rows = 0;
    int columns = 0;
    std::unique_ptr<double*[]> rowTable;
    int storageKind = 0;
    std::unique_ptr<double[]> block;
};

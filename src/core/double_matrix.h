#pragma once

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "core/array.h"

// Dense multi-dimensional table of doubles: the storage of every definition, value, cost table and
// captured potential.
//
// Storage order. The values are contiguous and row-major: the LAST dimension varies fastest. For
// dimension sizes s(0) … s(n-1) the strides are
//     stride(n-1) = 1,   stride(i) = stride(i+1) · s(i+1)
// and the cell with coordinates (c0, …, c(n-1)) lives at the linear index
//     index = Σ c(i) · stride(i).
// The value count is s(0) · stride(0). A table is either empty (no dimensions, no values; there is no
// zero-dimensional scalar table) or set up (every size ≥ 1).
//
// Rows. A row is the run of L = s(n-1) consecutive values that share every coordinate but the last;
// row r holds the linear indices r·L … r·L + L − 1. In a definition one row is one distribution.
//
// Two tiers. The checked operations validate their arguments and return a status: 0 success, -2 an
// argument out of range or tables of different dimensions, -3 a negative count, -4 values of another
// shape, -19 rows of different lengths; a failing operation leaves the table unchanged unless its
// comment says otherwise. The accessors and the addressing operations marked "unchecked" are the kernel
// tier for hot loops: they trust the caller to stay inside the table. Every product of sizes is formed
// with QUV_smulThrowOnOverflow, so a shape whose value count would leave the int range throws
// std::overflow_error before anything changes. Nothing here logs; callers log.
//
// References from At() and raw data pointers are invalidated by any operation that changes the shape
// or assigns the table.
//
// Known sums. Inference checks that every row of a table sums to 1 before it reads the table, on every
// update; a table whose rows were found to sum to 1 remembers it (MarkRowsSumToOne), so that the next
// update need not read it again. Every non-const member forgets it, GetData and At included, since
// each may write. A pointer or reference taken from GetData or At must therefore not be written
// through after a check may have run (an update, say) unless it is taken again.
class QUV_doubleMatrix {
  public:
    // The empty table.
    QUV_doubleMatrix() = default;
    // A table of the given sizes, values 0.0. Any size below 1 (or no sizes) gives the empty table.
    explicit QUV_doubleMatrix(const QUV_intArray& sizes);
    // As above with every value set to fill.
    QUV_doubleMatrix(const QUV_intArray& sizes, double fill);

    // Equal dimension counts and sizes and every value equal as a double (a NaN makes tables unequal).
    bool operator==(const QUV_doubleMatrix& other) const;
    bool operator!=(const QUV_doubleMatrix& other) const { return !(*this == other); }
    // Equal dimension counts and sizes (two empty tables: true).
    bool HasSameDimensions(const QUV_doubleMatrix& other) const;

    // ---- Unchecked accessors -------------------------------------------------------------------
    int GetNumberOfDimensions() const { return sizes_.GetSize(); }
    int GetDimensionSize(int dimension) const { return sizes_[dimension]; }
    int GetStride(int dimension) const { return strides_[dimension]; }
    const QUV_intArray& GetDimensions() const { return sizes_; }
    const QUV_intArray& GetStrides() const { return strides_; }
    // The value count: the product of the sizes, 0 for the empty table.
    int GetSize() const { return values_.GetSize(); }
    const QUV_doubleArray& GetValues() const { return values_; }
    // Raw span of GetSize() contiguous values in storage order.
    double* GetData() {
        rowsSumToOne_ = false;
        return values_.GetItems();
    }
    const double* GetData() const { return values_.GetItems(); }

    // ---- Shape ---------------------------------------------------------------------------------
    // Dimension, stride and value counts become 0; the storage is kept for reuse.
    void Clear();
    // Sets the table up with count sizes (count 0: the empty table). Values whose linear index is below
    // both the old and the new value count keep their positions; values beyond the old count are 0.0.
    // -2 when count < 0 or a size < 1.
    int SetDimensions(const int* sizes, int count);
    // Replaces one dimension size as SetDimensions would. -2 for a bad dimension or size < 1.
    int SetDimensionSize(int dimension, int size);
    // Makes the table one-dimensional with count values: a one-dimensional table is resized in place,
    // an empty one gets one dimension, a table of two or more dimensions is cleared first. -2 when
    // count < 1; a table of two or more dimensions has then already been cleared.
    int SetSize(int count);
    // Rebuilds the strides from the sizes.
    void ComputeStrides();
    // Room for count values: a shape change that keeps the value count at or below it moves no value
    // to new storage (SetDimensions and the like otherwise allocate exactly what they need). Storage
    // that must grow at least doubles, so that a table grown a little at a time moves each value a
    // bounded number of times. The values and the shape are unchanged.
    void ReserveValues(int count) {
        const int capacity = values_.GetCapacity();
        if (count <= capacity) return;
        const int held = values_.GetSize();
        values_.SetSize(static_cast<int>(std::max<long long>(count, std::min<long long>(2LL * capacity, INT_MAX))));
        values_.SetSize(held);
    }

    // ---- Addressing ----------------------------------------------------------------------------
    // Unchecked: Σ c(i) · stride(i) over the table's dimensions; extra entries are ignored.
    int CoordinatesToIndex(const QUV_intArray& coordinates) const {
        return DotStrides(coordinates.GetItems());
    }
    int CoordinatesToIndex(const int* coordinates) const { return DotStrides(coordinates); }
    // Unchecked: coordinate i read through coordinates[i].
    int IndirectCoordinatesToIndex(int* const* coordinates) const;
    // The coordinates of a linear index (the array gets one entry per dimension).
    // -2 when index is outside 0 … GetSize() − 1 (array untouched).
    int IndexToCoordinates(int index, QUV_intArray& coordinates) const;
    // True when coordinates has an entry per dimension and each lies inside its dimension.
    bool AreValidCoordinates(const QUV_intArray& coordinates) const;
    // Unchecked cell access.
    double& At(int index) {
        rowsSumToOne_ = false;
        return values_[index];
    }
    double& At(const QUV_intArray& coordinates) {
        rowsSumToOne_ = false;
        return values_[CoordinatesToIndex(coordinates)];
    }
    double ValueAt(int index) const { return values_[index]; }
    double ValueAtCoordinates(const QUV_intArray& coordinates) const {
        return values_[CoordinatesToIndex(coordinates)];
    }

    // ---- Known sums (see the class comment) -----------------------------------------------------
    // Whether every row was found to sum to 1 (to the rounding of its sum) with no non-const member
    // called since. A copy knows what its original knew.
    bool AreRowsKnownToSumToOne() const { return rowsSumToOne_; }
    // For the check that read every row and found each summing to 1.
    void MarkRowsSumToOne() const { rowsSumToOne_ = true; }

    // ---- Whole-table arithmetic ----------------------------------------------------------------
    void FillWith(double x);
    int MultiplyBy(double x);
    int AddConstant(double x);
    // value(k) *= weights(k mod L): every row multiplied element-wise by the same vector.
    // -2 when weights has fewer than L entries or the table is empty.
    int MultiplyRowsBy(const QUV_doubleArray& weights);
    // this += other. -2 unless the dimensions are the same.
    int Add(const QUV_doubleMatrix& other);
    // this = a + b and this = a − b. -2 unless this, a and b have the same dimensions.
    int SetToSum(const QUV_doubleMatrix& a, const QUV_doubleMatrix& b);
    int SetToDifference(const QUV_doubleMatrix& a, const QUV_doubleMatrix& b);
    // Adds addends(k) to the value at start + k, start = CoordinatesToIndex(coordinates); the run may
    // cross rows. A negative start is returned as the status itself; -2 when coordinates has fewer
    // entries than dimensions or the run passes the end.
    int AddAtCoordinates(const QUV_intArray& coordinates, const QUV_doubleArray& addends);

    // ---- Copying values in ---------------------------------------------------------------------
    // -4 unless other has the same dimensions.
    int CopyValues(const QUV_doubleMatrix& other);
    // -4 when the count differs from GetSize().
    int SetValues(const QUV_doubleArray& values);
    int SetValues(const std::vector<double>& values);
    // Unchecked: copies GetSize() doubles.
    void SetValues(const double* values);
    // this(destStart + k) = source(sourceStart + k), k < count (linear indices; overlapping runs of one
    // table are handled). -3 when count < 0, then -2 when a start is negative or a run passes its end.
    int CopyValueRange(const QUV_doubleMatrix& source, int sourceStart, int destStart, int count);
    // Copies rowCount rows of source from sourceRow into this table from destRow. In this order: -19
    // when the row lengths differ, -3 for a negative row count, -2 for a negative row or a run that
    // passes the end of its table (and for empty tables).
    int CopyRows(const QUV_doubleMatrix& source, int sourceRow, int destRow, int rowCount);
    // Row becomes 1.0 at position and 0.0 elsewhere; a position outside the row leaves it all 0.0.
    // -2 for a row outside the table.
    int SetRowToIndicator(int row, int position);

    // ---- Rows (distributions along the last dimension) -----------------------------------------
    // Row rule: sum s; s == 1.0 exactly leaves the row alone; s == 0.0 makes it uniform (1/L); a
    // positive s divides the row (QUV_divideRowBySum: a sum that overflowed divides by the largest
    // entry first); any other s (negative or NaN) multiplies every value by 1.0 / s. Always 0.
    int Normalize();
    // The row holding the addressed cell, by the row rule. The coordinates form sets the caller's last
    // coordinate to 0. -2 for coordinates outside the table or an index outside 0 … GetSize() − 1.
    int NormalizeRow(QUV_intArray& coordinates);
    int NormalizeRow(int index);
    // 1 when the row holding the cell sums to exactly 1.0, else 0; -2 as for NormalizeRow.
    int IsRowNormalized(int index) const;
    int IsRowNormalized(QUV_intArray& coordinates) const;
    // The addressed cell absorbs 1.0 − (row sum), so that the row sums to 1. -2 as for NormalizeRow.
    int CompleteRow(QUV_intArray& coordinates);
    int CompleteRow(int index);

    // ---- Reshaping, values carried along (double_matrix_reshape.cpp) ---------------------------
    // For a dimension d of size S, a cell is (o, k, j): o the combined coordinates before d (0 … O−1),
    // k the position in d, j the combined coordinates after d (0 … I−1); its index is (o·S + k)·I + j.

    // Inserts a dimension of that size before the one at position (position = dimension count appends);
    // each old value is repeated along it: new(o, k, j) = old(o, j). An empty table gets the single
    // dimension with values 0.0. -2 for a bad position or size < 1; overflow error when too large.
    int InsertDimension(int position, int size);
    int AddDimension(int size) { return InsertDimension(GetNumberOfDimensions(), size); }
    // AddDimension for each size in turn; the first failure is returned, earlier additions stay.
    int AddDimensions(const QUV_intArray& sizes);
    // Keeps the slice at position and drops the dimension; the only dimension leaves the empty table.
    // -2 for a bad dimension or position.
    int RemoveDimension(int dimension, int position);
    int RemoveDimension(int dimension) { return RemoveDimension(dimension, 0); }
    // out = the slice at position with the dimension removed (empty from a one-dimensional table).
    // out is cleared first and stays empty on failure (-2 as for RemoveDimension).
    int ExtractSlice(int dimension, int position, QUV_doubleMatrix& out) const;
    // out = this, then every dimension i with positions(i) ≥ 0 is removed keeping that position, from
    // the last dimension to the first. -2 when positions has fewer entries than dimensions (out
    // untouched); a failing removal returns its status with out reduced as far as it got.
    int ExtractSubMatrix(const QUV_intArray& positions, QUV_doubleMatrix& out) const;
    // Replaces the dimension by Σ_k value(o, k, j) · weights(k), positions in increasing order. A
    // one-dimensional table becomes empty. -2 for a bad dimension or fewer weights than positions.
    int WeightedSumOverDimension(int dimension, const QUV_doubleArray& weights);
    // The same into out (cleared first, left empty on failure); this table is unchanged.
    int WeightedSumOverDimension(int dimension, const QUV_doubleArray& weights, QUV_doubleMatrix& out) const;
    // factor's dimension i stands for this table's dimension map(i). Replaces the dimension d by
    //     Σ_k this(c, d = k) · factor(c mapped into factor's dimensions, with d = k).
    // A one-dimensional table becomes empty. -2, in this order: bad dimension; factor's dimension count
    // differs from map's count; a map entry outside this table or a factor size unequal to the size it
    // stands for; no entry of map names the dimension.
    int SumProductOverDimension(int dimension, const QUV_doubleMatrix& factor, const QUV_intArray& map);
    // Grows the dimension by one position at its end; the new slice is 0.0. -2 for a bad dimension or
    // when the value count would leave the int range.
    int AppendPosition(int dimension);
    // Drops the last slice of the dimension. -2 for a bad dimension or one of size 1.
    int RemoveLastPosition(int dimension);
    // In every block the slices position … S−2 move to position+1 … S−1 (the last slice is lost) and
    // the slice at position becomes fill. -2 for a bad dimension or position.
    int ShiftPositionsUp(int dimension, int position, double fill);
    // In every block the slices position+1 … S−1 move to position … S−2 (the slice at position is lost)
    // and the last slice becomes 0.0. -2 as ShiftPositionsUp.
    int ShiftPositionsDown(int dimension, int position);
    // Dimension i of the result is dimension permutation(i) of the table before; values move with
    // their coordinates. -2 unless permutation is a permutation of 0 … n−1.
    int ReorderDimensions(const QUV_intArray& permutation);
    // Position j of the dimension in the result holds what was at position order(j). -2 for a bad
    // dimension or an order that is not a permutation of 0 … S−1.
    int ReorderPositions(int dimension, const QUV_intArray& order);
    // 1 when every cell whose coordinate in dimension i equals positions(i), for each i with
    // positions(i) ≥ 0, equals x (a NaN equals nothing); else 0. -2 when positions has fewer entries
    // than dimensions or a fixed position lies outside its dimension.
    int SliceEquals(const QUV_intArray& positions, double x) const;
    // Two fixed positions (the second wins when the dimensions coincide). -2 for a bad dimension or
    // position.
    int SliceEquals(int dimension1, int position1, int dimension2, int position2, double x) const;

  private:
    // Sizes and strides of a shape under construction: inline room for 64 dimensions.
    class ShapeBuffer;

    // Wraps rather than overflowing: exact for coordinates inside the table, and never undefined.
    int DotStrides(const int* coordinates) const {
        unsigned index = 0;
        const int n = sizes_.GetSize();
        for (int i = 0; i < n; ++i) index += unsigned(coordinates[i]) * unsigned(strides_[i]);
        return int(index);
    }
    // Fills strides from sizes and returns the value count; throws before anything is written when a
    // product overflows.
    static int ComputeShape(const int* sizes, int count, int* strides);
    // Shared worker of the constructors and the shape operations (arguments trusted).
    void Setup(const int* sizes, int count, double growFill);
    // Installs a new shape whose value count equals values_'s count.
    void CommitShape(const int* sizes, const int* strides, int count);
    // Start of the row holding a checked cell and the cell's position in it; the coordinates form sets
    // the caller's last coordinate to 0. -1 when the cell is outside the table.
    int RowStartFromCoordinates(QUV_intArray& coordinates, int& position) const;
    int RowStartFromIndex(int index, int& position) const;
    void NormalizeRowAt(int start);
    double RowSum(int start) const;
    // O, S and I of a dimension (see the reshaping comment above).
    void SplitAt(int dimension, int& outer, int& inner) const;
    void SwapContents(QUV_doubleMatrix& other);

    QUV_intArray sizes_;
    QUV_intArray strides_;
    QUV_doubleArray values_;
    mutable bool rowsSumToOne_ = false;
};

class QUV_doubleMatrix::ShapeBuffer {
  public:
    explicit ShapeBuffer(int count) {
        if (count > kInlineDimensions) {
            heap_ = std::make_unique_for_overwrite<int[]>(2 * static_cast<size_t>(count));
            sizes_ = heap_.get();
        }
        strides_ = sizes_ + (count > kInlineDimensions ? count : kInlineDimensions);
    }
    int* Sizes() { return sizes_; }
    int* Strides() { return strides_; }

  private:
    static constexpr int kInlineDimensions = 64;
    int inline_[2 * kInlineDimensions];
    std::unique_ptr<int[]> heap_;
    int* sizes_ = inline_;
    int* strides_ = nullptr;
};

// Cursor over the cells of a table with some coordinates held fixed. It keeps no reference to the
// table: each operation that needs it takes the table (the one it was made for, or one of the same
// shape); after the table's shape changes, make a new iterator.
//
// Walk: set the coordinates of the dimensions to hold, Lock them, UpdateIndex, then read GetIndex()
// and call Next until it returns -2. Cells are visited in storage order. Operations given a table of
// another dimension count than the iterator's return -2 and change nothing.
class QUV_matrixIterator {
  public:
    // Coordinates and locks one entry per dimension, all 0; index 0.
    explicit QUV_matrixIterator(const QUV_doubleMatrix& table);

    // Callers read and write the coordinates directly; UpdateIndex makes the index follow them.
    QUV_intArray& GetCoordinates() { return coordinates_; }
    const QUV_intArray& GetCoordinates() const { return coordinates_; }
    int GetIndex() const { return index_; }

    // Dimensions outside the iterator are ignored.
    void Lock(int dimension);
    void Unlock(int dimension);
    void UnlockAll();

    // Index 0 and every unlocked coordinate 0; locked coordinates stay and the index is NOT recomputed
    // from them (call UpdateIndex).
    void GoFirst();
    // Index GetSize() − 1 and every unlocked coordinate its size − 1; the index is not recomputed.
    void GoLast(const QUV_doubleMatrix& table);
    // Stores index and sets every coordinate (locked ones too) from it. -2 when the index is outside
    // the table: the coordinates stay, the stored index is the one given.
    int GoTo(const QUV_doubleMatrix& table, int index);
    // index = CoordinatesToIndex(coordinates). -2 when a coordinate lies outside its dimension: then the
    // index is 0 and every unlocked coordinate 0.
    int UpdateIndex(const QUV_doubleMatrix& table);
    // One step of an odometer over the unlocked dimensions, last fastest: the last unlocked coordinate
    // below its maximum increases, the unlocked ones after it become 0, and the index follows the
    // coordinates. -2 at the end, or when a coordinate lies outside its dimension (no change).
    int Next(const QUV_doubleMatrix& table) {
        const int n = coordinates_.GetSize();
        if (n == 0 || table.GetNumberOfDimensions() != n) return -2;
        int* c = coordinates_.GetItems();
        const int* locked = locks_.GetItems();
        const int* size = table.GetDimensions().GetItems();
        int d = n - 1;
        while (d >= 0 && (locked[d] != 0 || c[d] >= size[d] - 1)) --d;
        if (d < 0 || !Addresses(size, n)) return -2;
        ++c[d];
        for (int e = d + 1; e < n; ++e) {
            if (locked[e] == 0) c[e] = 0;
        }
        index_ = table.CoordinatesToIndex(c);
        return 0;
    }
    // The mirror of Next: the last unlocked coordinate above 0 decreases, the unlocked ones after it
    // take their maximum. -2 at the start (no change).
    int Previous(const QUV_doubleMatrix& table);

  private:
    // Coordinates that callers wrote outside the table stop a walk instead of yielding a stray index.
    bool Addresses(const int* size, int n) const {
        const int* c = coordinates_.GetItems();
        for (int i = 0; i < n; ++i) {
            if (unsigned(c[i]) >= unsigned(size[i])) return false;
        }
        return true;
    }

    QUV_intArray coordinates_;
    int index_ = 0;
    QUV_intArray locks_;
};

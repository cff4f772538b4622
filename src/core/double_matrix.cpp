/*
 * Implements a multi-dimensional table of doubles, held as one row-major array beside its sizes
 * and strides, and an iterator that walks the cells by coordinates. Changes of shape go through
 * Setup, which works out the new shape in a buffer, resizes the values and then commits sizes and
 * strides. A row is the run of cells along the last dimension; row methods first turn coordinates
 * or an index into the row's start. Methods that may change the table clear rowsSumToOne_ on
 * entry, even when they then refuse. The iterator is handed the table when it needs one.
 */
#include "core/double_matrix.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/scaled_arithmetic.h"

namespace {

// Status codes of the table's methods: -3 answers a negative count, -4 a source whose shape or
// length differs when values are copied in, -19 rows of different length.
constexpr int kOutOfRange = -2;
constexpr int kNoItem = -3;
constexpr int kInvalidValue = -4;
constexpr int kWrongNumStates = -19;

// True for a count of 0 without reading sizes, so a null pointer is allowed then.
bool AllAtLeastOne(const int* sizes, int count) {
    for (int i = 0; i < count; ++i) {
        if (sizes[i] < 1) return false;
    }
    return true;
}

}  // namespace

// ---- Construction and comparison ------------------------------------------------------------------

QUV_doubleMatrix::QUV_doubleMatrix(const QUV_intArray& sizes) : QUV_doubleMatrix(sizes, 0.0) {}

// A size below 1 raises no error: the table just stays empty. A product of sizes too large for an
// int throws out of Setup.
QUV_doubleMatrix::QUV_doubleMatrix(const QUV_intArray& sizes, double fill) {
    if (AllAtLeastOne(sizes.GetItems(), sizes.GetSize())) Setup(sizes.GetItems(), sizes.GetSize(), fill);
}

// The flag rowsSumToOne_ takes no part in the comparison.
bool QUV_doubleMatrix::operator==(const QUV_doubleMatrix& other) const {
    if (!HasSameDimensions(other) || values_.GetSize() != other.values_.GetSize()) return false;
    const double* a = values_.GetItems();
    const double* b = other.values_.GetItems();
    for (int k = 0, n = values_.GetSize(); k < n; ++k) {
        // Written as a negated equality so that NaN counts as different: a table holding one is
        // not even equal to itself.
        if (!(a[k] == b[k])) return false;
    }
    return true;
}

bool QUV_doubleMatrix::HasSameDimensions(const QUV_doubleMatrix& other) const {
    const int n = sizes_.GetSize();
    if (n != other.sizes_.GetSize()) return false;
    // Strides follow from the sizes, so comparing sizes is enough. The test for 0 keeps memcmp
    // away from the pointers of empty arrays.
    return n == 0 || std::memcmp(sizes_.GetItems(), other.sizes_.GetItems(), sizeof(int) * size_t(n)) == 0;
}

// ---- Shape ----------------------------------------------------------------------------------------

void QUV_doubleMatrix::Clear() {
    rowsSumToOne_ = false;
    sizes_.Flush();
    strides_.Flush();
    values_.Flush();
}

// Fills strides from the last dimension backwards and returns the number of cells. Sizes {2, 3, 4}
// give strides {12, 4, 1} and 24 cells. The count must be at least 1, because strides[count - 1]
// is written unconditionally.
int QUV_doubleMatrix::ComputeShape(const int* sizes, int count, int* strides) {
    strides[count - 1] = 1;
    for (int i = count - 2; i >= 0; --i) strides[i] = QUV_smulThrowOnOverflow(strides[i + 1], sizes[i + 1]);
    return QUV_smulThrowOnOverflow(sizes[0], strides[0]);
}

// The pointers must not lead into sizes_ or strides_, which are resized before they are copied
// into; Setup passes its own buffer.
void QUV_doubleMatrix::CommitShape(const int* sizes, const int* strides, int count) {
    rowsSumToOne_ = false;
    try {
        sizes_.SetSize(count);
        strides_.SetSize(count);
    } catch (...) {
        // Only growing past the inline room allocates; an empty table is the one consistent state left.
        Clear();
        throw;
    }
    std::copy(sizes, sizes + count, sizes_.GetItems());
    std::copy(strides, strides + count, strides_.GetItems());
}

// The one path by which the shape changes. Cells keep their linear position, not their
// coordinates: a 2 by 3 table holding 1 to 6, cut to 2 by 2, keeps 1, 2, 3, 4, so its second row
// becomes {3, 4}. A count below 1 empties the table.
void QUV_doubleMatrix::Setup(const int* sizes, int count, double growFill) {
    rowsSumToOne_ = false;
    if (count < 1) {
        Clear();
        return;
    }
    // The sizes may be this table's own; copy them before anything moves. Every product is formed
    // here, so an overflow leaves the table as it was.
    ShapeBuffer shape(count);
    std::copy(sizes, sizes + count, shape.Sizes());
    const int valueCount = ComputeShape(shape.Sizes(), count, shape.Strides());

    // Values keep their linear positions, so shrinking keeps the leading values (definitions that cut
    // their last dimension to 1 rely on it); cells beyond the old count start at growFill.
    const int oldCount = values_.GetSize();
    // Done before the shape is committed, so if this allocation throws, sizes_ and strides_ still
    // describe the old shape.
    values_.SetSize(valueCount);
    if (valueCount > oldCount)
        std::fill(values_.GetItems() + oldCount, values_.GetItems() + valueCount, growFill);
    CommitShape(shape.Sizes(), shape.Strides(), count);
}

int QUV_doubleMatrix::SetDimensions(const int* sizes, int count) {
    rowsSumToOne_ = false;
    // A count of 0 is accepted, with or without a pointer, and empties the table through Setup.
    if (count < 0 || (count > 0 && sizes == nullptr) || !AllAtLeastOne(sizes, count)) return kOutOfRange;
    Setup(sizes, count, 0.0);
    return 0;
}

// Values are not rearranged to follow their coordinates: growing the last dimension of a 2 by 2
// table {1, 2, 3, 4} to 3 gives the rows {1, 2, 3} and {4, 0, 0}.
int QUV_doubleMatrix::SetDimensionSize(int dimension, int size) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n || size < 1) return kOutOfRange;
    if (sizes_[dimension] == size) return 0;
    ShapeBuffer shape(n);
    std::copy(sizes_.begin(), sizes_.end(), shape.Sizes());
    shape.Sizes()[dimension] = size;
    Setup(shape.Sizes(), n, 0.0);
    return 0;
}

// Makes the table one-dimensional. A table with one dimension keeps its leading values; one with
// two or more is emptied first, and stays empty if the count is then refused.
int QUV_doubleMatrix::SetSize(int count) {
    rowsSumToOne_ = false;
    if (sizes_.GetSize() >= 2) Clear();
    if (count < 1) return kOutOfRange;
    if (sizes_.GetSize() == 1) return SetDimensionSize(0, count);
    Setup(&count, 1, 0.0);
    return 0;
}

void QUV_doubleMatrix::ComputeStrides() {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (n == 0) {
        strides_.Flush();
        return;
    }
    // The strides are formed in a buffer, so that an overflow throws before strides_ is touched.
    // The cell count that ComputeShape returns is not needed, as the values keep their size.
    ShapeBuffer shape(n);
    ComputeShape(sizes_.GetItems(), n, shape.Strides());
    strides_.SetSize(n);
    std::copy(shape.Strides(), shape.Strides() + n, strides_.GetItems());
}

// ---- Addressing -----------------------------------------------------------------------------------

int QUV_doubleMatrix::IndirectCoordinatesToIndex(int* const* coordinates) const {
    // Unsigned arithmetic wraps where signed overflow would be undefined. Nothing is
    // range-checked, so the caller must pass one valid pointer per dimension and coordinates
    // inside the table.
    unsigned index = 0;
    for (int i = 0, n = sizes_.GetSize(); i < n; ++i)
        index += unsigned(*coordinates[i]) * unsigned(strides_[i]);
    return int(index);
}

// Peels off one coordinate per stride. With sizes {2, 3, 4}, index 17 gives 17 / 12 = 1 rest 5,
// then 5 / 4 = 1 rest 1, so {1, 1, 1}. A refused index leaves the array as it was.
int QUV_doubleMatrix::IndexToCoordinates(int index, QUV_intArray& coordinates) const {
    if (index < 0 || index >= values_.GetSize()) return kOutOfRange;
    const int n = sizes_.GetSize();
    coordinates.SetSize(n);
    int rest = index;
    for (int i = 0; i < n - 1; ++i) {
        coordinates[i] = rest / strides_[i];
        rest %= strides_[i];
    }
    coordinates[n - 1] = rest;
    return 0;
}

// Coordinates beyond the table's dimensions are ignored. A table without dimensions accepts any
// array, so callers that need a row must test for that case themselves.
bool QUV_doubleMatrix::AreValidCoordinates(const QUV_intArray& coordinates) const {
    const int n = sizes_.GetSize();
    if (coordinates.GetSize() < n) return false;
    for (int i = 0; i < n; ++i) {
        if (coordinates[i] < 0 || coordinates[i] >= sizes_[i]) return false;
    }
    return true;
}

// ---- Whole-table arithmetic -----------------------------------------------------------------------

void QUV_doubleMatrix::FillWith(double x) {
    rowsSumToOne_ = false;
    std::fill(values_.begin(), values_.end(), x);
}

int QUV_doubleMatrix::MultiplyBy(double x) {
    rowsSumToOne_ = false;
    for (double& v : values_) v *= x;
    return 0;
}

int QUV_doubleMatrix::AddConstant(double x) {
    rowsSumToOne_ = false;
    for (double& v : values_) v += x;
    return 0;
}

// Multiplies cell j of each row by weights[j]; weights beyond the row length are ignored.
int QUV_doubleMatrix::MultiplyRowsBy(const QUV_doubleArray& weights) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (n == 0) return kOutOfRange;
    const int rowLength = sizes_[n - 1];
    if (weights.GetSize() < rowLength) return kOutOfRange;
    // The weights may be this table's own values. Without the copy, the first row would change the
    // weights before later rows use them: {2, 3} would already be {4, 9} when the second row is
    // reached.
    if (&weights == &values_) {
        QUV_doubleArray copy(weights);
        return MultiplyRowsBy(copy);
    }
    const double* w = weights.GetItems();
    double* v = values_.GetItems();
    for (int start = 0, count = values_.GetSize(); start < count; start += rowLength) {
        for (int j = 0; j < rowLength; ++j) v[start + j] *= w[j];
    }
    return 0;
}

int QUV_doubleMatrix::Add(const QUV_doubleMatrix& other) {
    rowsSumToOne_ = false;
    if (!HasSameDimensions(other)) return kOutOfRange;
    double* v = values_.GetItems();
    const double* o = other.values_.GetItems();
    for (int k = 0, count = values_.GetSize(); k < count; ++k) v[k] += o[k];
    return 0;
}

// Either operand may be this table itself, since each cell is read before it is written. The table
// must already have the operands' shape; it is not resized.
int QUV_doubleMatrix::SetToSum(const QUV_doubleMatrix& a, const QUV_doubleMatrix& b) {
    rowsSumToOne_ = false;
    if (!HasSameDimensions(a) || !HasSameDimensions(b)) return kOutOfRange;
    double* v = values_.GetItems();
    const double* x = a.values_.GetItems();
    const double* y = b.values_.GetItems();
    for (int k = 0, count = values_.GetSize(); k < count; ++k) v[k] = x[k] + y[k];
    return 0;
}

int QUV_doubleMatrix::SetToDifference(const QUV_doubleMatrix& a, const QUV_doubleMatrix& b) {
    rowsSumToOne_ = false;
    if (!HasSameDimensions(a) || !HasSameDimensions(b)) return kOutOfRange;
    double* v = values_.GetItems();
    const double* x = a.values_.GetItems();
    const double* y = b.values_.GetItems();
    for (int k = 0, count = values_.GetSize(); k < count; ++k) v[k] = x[k] - y[k];
    return 0;
}

// Adds the addends to consecutive cells from the one addressed, running on into the next row where
// they reach past the end of one. Only the resulting range is checked, not each coordinate: in a 2
// by 4 table, {0, 5} starts at cell 5, just as {1, 1} does.
int QUV_doubleMatrix::AddAtCoordinates(const QUV_intArray& coordinates, const QUV_doubleArray& addends) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (coordinates.GetSize() < n) return kOutOfRange;
    // The start is formed exactly, so that coordinates far outside the table are refused rather than
    // wrapped onto some cell inside it.
    std::int64_t start = 0;
    for (int i = 0; i < n; ++i) {
        const std::int64_t term = std::int64_t(coordinates[i]) * strides_[i];
        if (__builtin_add_overflow(start, term, &start)) return kOutOfRange;
    }
    if (start < 0) return start >= INT_MIN ? int(start) : kOutOfRange;
    if (start + addends.GetSize() > values_.GetSize()) return kOutOfRange;
    // Adding the table's own values to itself goes through a copy, so that no addend is read after
    // it has been changed.
    if (&addends == &values_) {
        QUV_doubleArray copy(addends);
        return AddAtCoordinates(coordinates, copy);
    }
    double* v = values_.GetItems() + start;
    const double* a = addends.GetItems();
    for (int k = 0, count = addends.GetSize(); k < count; ++k) v[k] += a[k];
    return 0;
}

// ---- Copying values in ----------------------------------------------------------------------------

int QUV_doubleMatrix::CopyValues(const QUV_doubleMatrix& other) {
    rowsSumToOne_ = false;
    if (&other == this) return 0;
    // Only values are copied, never the shape: tables of equal cell count but different sizes are
    // refused.
    if (!HasSameDimensions(other)) return kInvalidValue;
    std::copy(other.values_.begin(), other.values_.end(), values_.GetItems());
    return 0;
}

int QUV_doubleMatrix::SetValues(const QUV_doubleArray& values) {
    rowsSumToOne_ = false;
    if (&values == &values_) return 0;
    if (values.GetSize() != values_.GetSize()) return kInvalidValue;
    std::copy(values.begin(), values.end(), values_.GetItems());
    return 0;
}

int QUV_doubleMatrix::SetValues(const std::vector<double>& values) {
    rowsSumToOne_ = false;
    if (values.size() != size_t(values_.GetSize())) return kInvalidValue;
    std::copy(values.begin(), values.end(), values_.GetItems());
    return 0;
}

// The caller must supply as many values as the table has cells, since no length is passed. The
// source may overlap the table's own storage, hence memmove.
void QUV_doubleMatrix::SetValues(const double* values) {
    rowsSumToOne_ = false;
    if (values_.GetSize() > 0)
        std::memmove(values_.GetItems(), values, sizeof(double) * size_t(values_.GetSize()));
}

int QUV_doubleMatrix::CopyValueRange(const QUV_doubleMatrix& source, int sourceStart, int destStart,
                                     int count) {
    rowsSumToOne_ = false;
    if (count < 0) return kNoItem;
    if (sourceStart < 0 || destStart < 0) return kOutOfRange;
    // The sums are formed in 64 bits because two large ints could overflow and slip past the
    // check. A count of 0 is accepted even with a start just past the last cell.
    if (std::int64_t(sourceStart) + count > source.values_.GetSize()) return kOutOfRange;
    if (std::int64_t(destStart) + count > values_.GetSize()) return kOutOfRange;
    if (count > 0) {
        // The source may be this very table with overlapping ranges, which memmove handles and a
        // plain forward copy might not.
        std::memmove(values_.GetItems() + destStart, source.values_.GetItems() + sourceStart,
                     sizeof(double) * size_t(count));
    }
    return 0;
}

// Only the row lengths must match; the other dimensions may differ, as rows are counted through
// the whole table. With rows of 3 cells, copying one row from row 2 takes cells 6 to 8.
int QUV_doubleMatrix::CopyRows(const QUV_doubleMatrix& source, int sourceRow, int destRow, int rowCount) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    const int sourceDims = source.sizes_.GetSize();
    if (n == 0 || sourceDims == 0) return kOutOfRange;
    const int rowLength = sizes_[n - 1];
    if (source.sizes_[sourceDims - 1] != rowLength) return kWrongNumStates;
    if (rowCount < 0) return kNoItem;
    if (sourceRow < 0 || destRow < 0) return kOutOfRange;
    const std::int64_t length = std::int64_t(rowCount) * rowLength;
    const std::int64_t from = std::int64_t(sourceRow) * rowLength;
    const std::int64_t to = std::int64_t(destRow) * rowLength;
    if (from + length > source.values_.GetSize() || to + length > values_.GetSize()) return kOutOfRange;
    if (length > 0) {
        std::memmove(values_.GetItems() + to, source.values_.GetItems() + from,
                     sizeof(double) * size_t(length));
    }
    return 0;
}

int QUV_doubleMatrix::SetRowToIndicator(int row, int position) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (n == 0) return kOutOfRange;
    const int rowLength = sizes_[n - 1];
    if (row < 0 || row >= values_.GetSize() / rowLength) return kOutOfRange;
    double* r = values_.GetItems() + row * rowLength;
    std::fill_n(r, rowLength, 0.0);
    // A position outside the row is no error: the row is then left all zeros.
    if (position >= 0 && position < rowLength) r[position] = 1.0;
    return 0;
}

// ---- Rows -----------------------------------------------------------------------------------------

double QUV_doubleMatrix::RowSum(int start) const {
    const double* r = values_.GetItems() + start;
    double sum = 0.0;
    for (int j = 0, length = sizes_[sizes_.GetSize() - 1]; j < length; ++j) sum += r[j];
    return sum;
}

// Scales a row to sum to 1, so {1, 3} becomes {0.25, 0.75}. The start must be a row's first cell,
// as the RowStart methods deliver it.
void QUV_doubleMatrix::NormalizeRowAt(int start) {
    rowsSumToOne_ = false;
    const int length = sizes_[sizes_.GetSize() - 1];
    double* r = values_.GetItems() + start;
    const double sum = RowSum(start);
    // An exact sum of 1 leaves the cells untouched, so normalising again adds no rounding.
    if (sum == 1.0) return;
    // There is nothing to scale by, so the row becomes uniform, 0.25 per cell for four cells.
    // Values that cancel out, such as {1, -1}, are replaced too.
    if (sum == 0.0) {
        std::fill_n(r, length, 1.0 / length);
        return;
    }
    // A positive sum divides without leaving the range of doubles, also where it or its reciprocal
    // does not. NaN and negative sums go through the one reciprocal below, on purpose.
    if (QUV_divideRowBySum(r, length, sum)) return;
    const double scale = 1.0 / sum;
    for (int j = 0; j < length; ++j) r[j] *= scale;
}

// Returns the index of the row's first cell, or -1. On success it sets the last coordinate in the
// caller's array to 0 and hands the old one back in position; on refusal the array is unchanged.
// The public methods that take coordinates pass this effect on to their callers.
int QUV_doubleMatrix::RowStartFromCoordinates(QUV_intArray& coordinates, int& position) const {
    const int n = sizes_.GetSize();
    if (n == 0 || !AreValidCoordinates(coordinates)) return -1;
    position = coordinates[n - 1];
    coordinates[n - 1] = 0;
    return CoordinatesToIndex(coordinates);
}

int QUV_doubleMatrix::RowStartFromIndex(int index, int& position) const {
    if (index < 0 || index >= values_.GetSize()) return -1;
    // With rows of 3 cells, index 7 gives position 1 and start 6.
    position = index % sizes_[sizes_.GetSize() - 1];
    return index - position;
}

int QUV_doubleMatrix::Normalize() {
    rowsSumToOne_ = false;
    if (values_.GetSize() == 0) return 0;
    const int length = sizes_[sizes_.GetSize() - 1];
    for (int start = 0, count = values_.GetSize(); start < count; start += length) NormalizeRowAt(start);
    return 0;
}

int QUV_doubleMatrix::NormalizeRow(QUV_intArray& coordinates) {
    rowsSumToOne_ = false;
    int position = 0;
    const int start = RowStartFromCoordinates(coordinates, position);
    if (start < 0) return kOutOfRange;
    NormalizeRowAt(start);
    return 0;
}

int QUV_doubleMatrix::NormalizeRow(int index) {
    rowsSumToOne_ = false;
    int position = 0;
    const int start = RowStartFromIndex(index, position);
    if (start < 0) return kOutOfRange;
    NormalizeRowAt(start);
    return 0;
}

// Returns 1, 0 or -2, so a refusal also counts as true in a plain condition.
int QUV_doubleMatrix::IsRowNormalized(int index) const {
    int position = 0;
    const int start = RowStartFromIndex(index, position);
    if (start < 0) return kOutOfRange;
    // The comparison is exact, without tolerance: ten cells of 0.1 add up to slightly less than 1
    // and give 0.
    return RowSum(start) == 1.0 ? 1 : 0;
}

int QUV_doubleMatrix::IsRowNormalized(QUV_intArray& coordinates) const {
    int position = 0;
    const int start = RowStartFromCoordinates(coordinates, position);
    if (start < 0) return kOutOfRange;
    return RowSum(start) == 1.0 ? 1 : 0;
}

// Changes only the addressed cell so that the row sums to 1, up to rounding. For {0.2, 0.5, 0.1}
// and position 2 the sum is 0.8, so the cell rises to 0.3. If the other cells exceed 1 together,
// it becomes negative.
int QUV_doubleMatrix::CompleteRow(QUV_intArray& coordinates) {
    rowsSumToOne_ = false;
    int position = 0;
    const int start = RowStartFromCoordinates(coordinates, position);
    if (start < 0) return kOutOfRange;
    values_[start + position] += 1.0 - RowSum(start);
    return 0;
}

int QUV_doubleMatrix::CompleteRow(int index) {
    rowsSumToOne_ = false;
    int position = 0;
    const int start = RowStartFromIndex(index, position);
    if (start < 0) return kOutOfRange;
    values_[start + position] += 1.0 - RowSum(start);
    return 0;
}

// ---- Coordinate iterator --------------------------------------------------------------------------

QUV_matrixIterator::QUV_matrixIterator(const QUV_doubleMatrix& table) {
    // Starts at the first cell with no dimension locked. The number of dimensions is fixed here,
    // and later calls refuse or ignore a table with another.
    const int n = table.GetNumberOfDimensions();
    coordinates_.SetSize(n);
    locks_.SetSize(n);
    std::fill(coordinates_.begin(), coordinates_.end(), 0);
    std::fill(locks_.begin(), locks_.end(), 0);
}

// A locked dimension keeps its coordinate while GoFirst, GoLast and Previous move the others. A
// dimension out of range is ignored.
void QUV_matrixIterator::Lock(int dimension) {
    if (dimension >= 0 && dimension < locks_.GetSize()) locks_[dimension] = 1;
}

void QUV_matrixIterator::Unlock(int dimension) {
    if (dimension >= 0 && dimension < locks_.GetSize()) locks_[dimension] = 0;
}

void QUV_matrixIterator::UnlockAll() {
    std::fill(locks_.begin(), locks_.end(), 0);
}

void QUV_matrixIterator::GoFirst() {
    index_ = 0;
    for (int d = 0, n = coordinates_.GetSize(); d < n; ++d) {
        if (locks_[d] == 0) coordinates_[d] = 0;
    }
}

void QUV_matrixIterator::GoLast(const QUV_doubleMatrix& table) {
    const int n = coordinates_.GetSize();
    if (table.GetNumberOfDimensions() != n) return;
    index_ = table.GetSize() - 1;
    for (int d = 0; d < n; ++d) {
        if (locks_[d] == 0) coordinates_[d] = table.GetDimensionSize(d) - 1;
    }
}

// Sets every coordinate from the index, locked ones included.
int QUV_matrixIterator::GoTo(const QUV_doubleMatrix& table, int index) {
    if (table.GetNumberOfDimensions() != coordinates_.GetSize()) return -2;
    index_ = index;
    return table.IndexToCoordinates(index, coordinates_);
}

// Derives the index from the coordinates, for use after these were changed directly. If they lie
// outside the table, the unlocked ones and the index return to 0 and the result is -2.
int QUV_matrixIterator::UpdateIndex(const QUV_doubleMatrix& table) {
    const int n = coordinates_.GetSize();
    if (table.GetNumberOfDimensions() != n) return -2;
    if (table.AreValidCoordinates(coordinates_)) {
        index_ = table.CoordinatesToIndex(coordinates_);
        return 0;
    }
    index_ = 0;
    for (int d = 0; d < n; ++d) {
        if (locks_[d] == 0) coordinates_[d] = 0;
    }
    return -2;
}

// Steps back like an odometer, the last unlocked dimension moving fastest. In a 2 by 3 table {1,
// 0} goes to {0, 2}, index 2; with dimension 1 locked it goes to {0, 0}.
int QUV_matrixIterator::Previous(const QUV_doubleMatrix& table) {
    const int n = coordinates_.GetSize();
    if (n == 0 || table.GetNumberOfDimensions() != n) return -2;
    if (!Addresses(table.GetDimensions().GetItems(), n)) return -2;
    for (int d = n - 1; d >= 0; --d) {
        if (locks_[d] != 0) continue;
        if (coordinates_[d] > 0) {
            --coordinates_[d];
            // Unlocked dimensions after the lowered one were all at 0, so they wrap to their last
            // position.
            for (int e = d + 1; e < n; ++e) {
                if (locks_[e] == 0) coordinates_[e] = table.GetDimensionSize(e) - 1;
            }
            index_ = table.CoordinatesToIndex(coordinates_);
            return 0;
        }
    }
    // Every unlocked coordinate is already 0. Nothing was changed on the way here, so the iterator
    // stays where it was.
    return -2;
}

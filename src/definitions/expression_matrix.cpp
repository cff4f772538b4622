/*
 * Stores one owned expression tree per cell and reshapes the table by letting a QUV_doubleMatrix
 * do the index arithmetic. Most shape operations pass RemapCells a lambda that applies the
 * operation of the same name to a table of cell indices; where an index ends up decides where its
 * tree goes. Cells are kept non-null, since copying calls Clone on each without a test.
 */
#include "definitions/expression_matrix.h"

#include "core/double_matrix.h"
#include "equations/expression.h"

// Defined here because deleting needs the complete QUV_expression type, which the header only
// declares.
void QUV_expressionMatrix::Deleter::operator()(QUV_expression* e) const { delete e; }

// SetShape leaves the cells null, so they are filled before anything can read them.
QUV_expressionMatrix::QUV_expressionMatrix(const QUV_intArray& sizes) {
    SetShape(sizes);
    for (auto& cell : cells_) cell.reset(new QUV_constant(0.0));
}

QUV_expressionMatrix::QUV_expressionMatrix(const QUV_expressionMatrix& other) { *this = other; }

QUV_expressionMatrix& QUV_expressionMatrix::operator=(const QUV_expressionMatrix& other) {
    if (this == &other) return *this;
    // All clones are made before any member changes, so an exception from Clone leaves the table
    // as it was.
    std::vector<Cell> copies;
    copies.reserve(other.cells_.size());
    for (const auto& cell : other.cells_) copies.emplace_back(cell->Clone());
    cells_ = std::move(copies);
    sizes_ = other.sizes_;
    strides_ = other.strides_;
    return *this;
}

QUV_expressionMatrix::~QUV_expressionMatrix() = default;

// Sizes (2, 3) give strides (3, 1) and 6 cells; no sizes at all give one cell.
void QUV_expressionMatrix::SetShape(const QUV_intArray& sizes) {
    sizes_ = sizes;
    strides_.SetSize(sizes_.GetSize());
    int count = 1;
    for (int i = sizes_.GetSize() - 1; i >= 0; --i) {
        strides_[i] = count;
        // A size below 1 counts as 1 in the product but stays as given in sizes_.
        count = QUV_smulThrowOnOverflow(count, sizes_[i] < 1 ? 1 : sizes_[i]);
    }
    cells_.resize(count);
}

// A table without sizes differs from one of size (1), although both have one cell.
bool QUV_expressionMatrix::HasSameDimensions(const QUV_expressionMatrix& other) const {
    if (sizes_.GetSize() != other.sizes_.GetSize()) return false;
    for (int i = 0; i < sizes_.GetSize(); ++i) {
        if (sizes_[i] != other.sizes_[i]) return false;
    }
    return true;
}

void QUV_expressionMatrix::Set(int index, QUV_expression* expression) {
    cells_[index].reset(expression ? expression : new QUV_constant(0.0));
}

// Trees are moved where possible and cloned where one old cell supplies several new ones. Nothing
// in this object changes until op has returned 0.
template <class Op>
int QUV_expressionMatrix::RemapCells(Op op) {
    const int oldCount = GetSize();
    QUV_doubleMatrix index;
    // A table without sizes is one cell; the index table needs one dimension to hold it.
    QUV_intArray sizes(sizes_);
    const bool scalar = sizes.GetSize() == 0;
    if (scalar) sizes.Add(1);
    index.SetDimensions(sizes.GetItems(), sizes.GetSize());
    for (int i = 0; i < index.GetSize(); ++i) index.At(i) = i;
    const int result = op(index);
    if (result != 0) return result;

    // Counts how many new cells want each old tree. For indices {0, 0, 1} the counts are {2, 1}:
    // the first cell gets a clone of tree 0, the second takes tree 0 itself and the third takes
    // tree 1.
    std::vector<int> refs(oldCount, 0);
    std::vector<int> from(index.GetSize());
    for (int j = 0; j < index.GetSize(); ++j) {
        const int k = static_cast<int>(index.ValueAt(j));
        from[j] = (k >= 0 && k < oldCount) ? k : -1;
        if (from[j] >= 0) ++refs[from[j]];
    }
    std::vector<Cell> old = std::move(cells_);
    cells_.clear();
    cells_.resize(index.GetSize());
    for (int j = 0; j < index.GetSize(); ++j) {
        const int k = from[j];
        if (k < 0 || !old[k]) {
            cells_[j].reset(new QUV_constant(0.0));
        } else if (--refs[k] > 0) {
            cells_[j].reset(old[k]->Clone());
        } else {
            cells_[j] = std::move(old[k]);
        }
    }
    sizes_ = index.GetDimensions();
    strides_ = index.GetStrides();
    return 0;
}

int QUV_expressionMatrix::InsertDimension(int position, int size) {
    if (sizes_.GetSize() == 0) {
        // The single cell of a table without sizes is repeated along the new dimension.
        if (position != 0 || size < 1) return -2;
        return RemapCells([size](QUV_doubleMatrix& t) {
            t.Clear();
            const int one = 1;
            t.SetDimensions(&one, 1);
            t.At(0) = 0;
            return t.InsertDimension(0, size) != 0 ? -2 : t.RemoveDimension(1, 0);
        });
    }
    return RemapCells([=](QUV_doubleMatrix& t) { return t.InsertDimension(position, size); });
}

int QUV_expressionMatrix::AppendPosition(int dimension) {
    return RemapCells([=](QUV_doubleMatrix& t) { return t.AppendPosition(dimension); });
}

// The fill value 0.0 is read back as index 0, so the opened cells receive copies of cell 0's
// expression.
int QUV_expressionMatrix::ShiftPositionsUp(int dimension, int position) {
    return RemapCells([=](QUV_doubleMatrix& t) { return t.ShiftPositionsUp(dimension, position, 0.0); });
}

int QUV_expressionMatrix::ShiftPositionsDown(int dimension, int position) {
    return RemapCells([=](QUV_doubleMatrix& t) { return t.ShiftPositionsDown(dimension, position); });
}

int QUV_expressionMatrix::RemoveLastPosition(int dimension) {
    return RemapCells([=](QUV_doubleMatrix& t) { return t.RemoveLastPosition(dimension); });
}

int QUV_expressionMatrix::RemoveDimension(int dimension, int position) {
    if (sizes_.GetSize() == 1) {
        // The last dimension goes: one cell remains, the one at position.
        if (dimension != 0 || position < 0 || position >= sizes_[0]) return -2;
        // Taken out before the clear, which deletes every tree still in the vector.
        Cell kept = std::move(cells_[position]);
        cells_.clear();
        cells_.push_back(std::move(kept));
        sizes_.Flush();
        strides_.Flush();
        return 0;
    }
    return RemapCells([=](QUV_doubleMatrix& t) { return t.RemoveDimension(dimension, position); });
}

int QUV_expressionMatrix::ReorderPositions(int dimension, const QUV_intArray& order) {
    return RemapCells([&](QUV_doubleMatrix& t) { return t.ReorderPositions(dimension, order); });
}

int QUV_expressionMatrix::ReorderDimensions(const QUV_intArray& permutation) {
    return RemapCells([&](QUV_doubleMatrix& t) { return t.ReorderDimensions(permutation); });
}

// Shape changes of QUV_doubleMatrix that carry the values along. In the comments, a dimension d of size
// S splits every linear index into (o · S + k) · I + j: o over the O combinations of the dimensions
// before d, k the position in d, j over the I combinations after d. Within one o the S runs of I
// values form a block.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/double_matrix.h"

namespace {

constexpr int kOutOfRange = -2;

void MoveRun(double* to, const double* from, int count) {
    if (count > 0) std::memmove(to, from, sizeof(double) * size_t(count));
}

// The sizes of every dimension but dimension, in order, into `into` (room for one less than sizes).
template <class Sizes>
void CopySizesWithout(const Sizes& sizes, int dimension, int* into) {
    std::copy(sizes.begin(), sizes.begin() + dimension, into);
    std::copy(sizes.begin() + dimension + 1, sizes.end(), into + dimension);
}

// For each block o of dimension d split as O × (S · I), calls shift(at, moved): at is the first value
// of the run at position in that block, moved the number of values in the runs after it.
template <class Shift>
void ForEachRunFrom(double* v, int outer, int size, int inner, int position, Shift shift) {
    const std::int64_t block = std::int64_t(size) * inner;
    const int moved = (size - 1 - position) * inner;
    for (int o = 0; o < outer; ++o) shift(v + o * block + std::int64_t(position) * inner, moved);
}

// Σ_k source(o, k, j) · weights(k) into target(o, j), positions in increasing order. target may be
// source itself: the result of block o lands at o · I, never past the start of block o + 1, and only
// after block o has been read.
void WeightedSumRuns(const double* source, int outer, int size, int inner, const double* weights,
                     double* target) {
    QUV_doubleArray accumulator;
    accumulator.SetSize(inner);
    double* acc = accumulator.GetItems();
    for (int o = 0; o < outer; ++o) {
        std::fill_n(acc, inner, 0.0);
        const double* block = source + std::int64_t(o) * size * inner;
        for (int k = 0; k < size; ++k) {
            const double w = weights[k];
            const double* run = block + std::int64_t(k) * inner;
            for (int j = 0; j < inner; ++j) acc[j] += run[j] * w;
        }
        std::copy(acc, acc + inner, target + std::int64_t(o) * inner);
    }
}

}  // namespace

void QUV_doubleMatrix::SplitAt(int dimension, int& outer, int& inner) const {
    inner = strides_[dimension];
    outer = values_.GetSize() / (sizes_[dimension] * inner);
}

void QUV_doubleMatrix::SwapContents(QUV_doubleMatrix& other) {
    std::swap(rowsSumToOne_, other.rowsSumToOne_);
    sizes_.Swap(other.sizes_);
    strides_.Swap(other.strides_);
    values_.Swap(other.values_);
}

// ---- Dimensions -----------------------------------------------------------------------------------

int QUV_doubleMatrix::InsertDimension(int position, int size) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (position < 0 || position > n || size < 1) return kOutOfRange;
    if (n == 0) {
        Setup(&size, 1, 0.0);
        return 0;
    }
    ShapeBuffer shape(n + 1);
    int* sizes = shape.Sizes();
    std::copy(sizes_.begin(), sizes_.begin() + position, sizes);
    sizes[position] = size;
    std::copy(sizes_.begin() + position, sizes_.end(), sizes + position + 1);
    const int count = ComputeShape(sizes, n + 1, shape.Strides());

    // Each run of I old values (I = the product of the sizes from position on) is written size times.
    const int inner = position == n ? 1 : strides_[position] * sizes_[position];
    const int outer = values_.GetSize() / inner;
    QUV_doubleArray fresh;
    fresh.SetSize(count);
    const double* from = values_.GetItems();
    double* to = fresh.GetItems();
    for (int o = 0; o < outer; ++o, from += inner) {
        if (inner == 1) {
            to = std::fill_n(to, size, *from);
        } else {
            for (int k = 0; k < size; ++k, to += inner) std::copy(from, from + inner, to);
        }
    }
    values_.Swap(fresh);
    CommitShape(sizes, shape.Strides(), n + 1);
    return 0;
}

int QUV_doubleMatrix::AddDimensions(const QUV_intArray& sizes) {
    rowsSumToOne_ = false;
    if (&sizes == &sizes_) {
        QUV_intArray copy(sizes);
        return AddDimensions(copy);
    }
    for (int i = 0, n = sizes.GetSize(); i < n; ++i) {
        const int status = AddDimension(sizes[i]);
        if (status != 0) return status;
    }
    return 0;
}

int QUV_doubleMatrix::RemoveDimension(int dimension, int position) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n || position < 0 || position >= sizes_[dimension]) return kOutOfRange;
    if (n == 1) {
        Clear();
        return 0;
    }
    ShapeBuffer shape(n - 1);
    CopySizesWithout(sizes_, dimension, shape.Sizes());
    ComputeShape(shape.Sizes(), n - 1, shape.Strides());

    // In place: the kept run of block o moves down to o · I, which never reaches a run not yet moved.
    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    const int size = sizes_[dimension];
    double* v = values_.GetItems();
    for (int o = 0; o < outer; ++o) {
        MoveRun(v + std::int64_t(o) * inner, v + (std::int64_t(o) * size + position) * inner, inner);
    }
    values_.SetSize(outer * inner);
    CommitShape(shape.Sizes(), shape.Strides(), n - 1);
    return 0;
}

int QUV_doubleMatrix::ExtractSlice(int dimension, int position, QUV_doubleMatrix& out) const {
    if (&out == this) {
        QUV_doubleMatrix slice;
        const int status = ExtractSlice(dimension, position, slice);
        out.SwapContents(slice);
        return status;
    }
    out.Clear();
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n || position < 0 || position >= sizes_[dimension]) return kOutOfRange;
    if (n == 1) return 0;
    ShapeBuffer shape(n - 1);
    CopySizesWithout(sizes_, dimension, shape.Sizes());
    ComputeShape(shape.Sizes(), n - 1, shape.Strides());

    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    const int size = sizes_[dimension];
    out.values_.SetSize(outer * inner);
    const double* v = values_.GetItems();
    double* to = out.values_.GetItems();
    for (int o = 0; o < outer; ++o, to += inner) {
        const double* from = v + (std::int64_t(o) * size + position) * inner;
        std::copy(from, from + inner, to);
    }
    out.CommitShape(shape.Sizes(), shape.Strides(), n - 1);
    return 0;
}

int QUV_doubleMatrix::ExtractSubMatrix(const QUV_intArray& positions, QUV_doubleMatrix& out) const {
    const int n = sizes_.GetSize();
    if (positions.GetSize() < n) return kOutOfRange;
    if (&positions == &out.sizes_ || &positions == &out.strides_) {
        QUV_intArray copy(positions);
        return ExtractSubMatrix(copy, out);
    }
    out = *this;
    // From the last dimension down, so that the indices of the dimensions still to visit stay valid.
    for (int i = n - 1; i >= 0; --i) {
        if (positions[i] < 0) continue;
        const int status = out.RemoveDimension(i, positions[i]);
        if (status != 0) return status;
    }
    return 0;
}

int QUV_doubleMatrix::WeightedSumOverDimension(int dimension, const QUV_doubleArray& weights) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n) return kOutOfRange;
    if (n == 1) {
        Clear();
        return 0;
    }
    if (weights.GetSize() < sizes_[dimension]) return kOutOfRange;
    if (&weights == &values_) {
        QUV_doubleArray copy(weights);
        return WeightedSumOverDimension(dimension, copy);
    }
    ShapeBuffer shape(n - 1);
    CopySizesWithout(sizes_, dimension, shape.Sizes());
    ComputeShape(shape.Sizes(), n - 1, shape.Strides());

    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    WeightedSumRuns(values_.GetItems(), outer, sizes_[dimension], inner, weights.GetItems(),
                    values_.GetItems());
    values_.SetSize(outer * inner);
    CommitShape(shape.Sizes(), shape.Strides(), n - 1);
    return 0;
}

int QUV_doubleMatrix::WeightedSumOverDimension(int dimension, const QUV_doubleArray& weights,
                                               QUV_doubleMatrix& out) const {
    if (&out == this) return out.WeightedSumOverDimension(dimension, weights);
    out.Clear();
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n) return kOutOfRange;
    if (n == 1) return 0;
    if (weights.GetSize() < sizes_[dimension]) return kOutOfRange;
    ShapeBuffer shape(n - 1);
    CopySizesWithout(sizes_, dimension, shape.Sizes());
    ComputeShape(shape.Sizes(), n - 1, shape.Strides());

    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    QUV_doubleArray copy;
    const double* w = weights.GetItems();
    if (&weights == &out.values_) {
        copy = weights;
        w = copy.GetItems();
    }
    out.values_.SetSize(outer * inner);
    WeightedSumRuns(values_.GetItems(), outer, sizes_[dimension], inner, w, out.values_.GetItems());
    out.CommitShape(shape.Sizes(), shape.Strides(), n - 1);
    return 0;
}

int QUV_doubleMatrix::SumProductOverDimension(int dimension, const QUV_doubleMatrix& factor,
                                              const QUV_intArray& map) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n) return kOutOfRange;
    const int m = factor.sizes_.GetSize();
    if (m != map.GetSize()) return kOutOfRange;
    int summed = -1;
    for (int i = 0; i < m; ++i) {
        if (map[i] < 0 || map[i] >= n || factor.sizes_[i] != sizes_[map[i]]) return kOutOfRange;
        if (summed < 0 && map[i] == dimension) summed = i;
    }
    if (summed < 0) return kOutOfRange;
    if (n == 1) {
        Clear();
        return 0;
    }
    if (&factor == this || &map == &sizes_ || &map == &strides_) {
        const QUV_doubleMatrix factorCopy(factor);
        const QUV_intArray mapCopy(map);
        return SumProductOverDimension(dimension, factorCopy, mapCopy);
    }

    // The factor offset of a cell is Σ over the remaining dimensions t of c(t) · step(t), step(t) being
    // the sum of the factor strides mapped onto t. A factor dimension other than the summed one that
    // is also mapped onto d reads coordinate 0 of d, as every cell of the result has it.
    ShapeBuffer shape(n - 1);
    QUV_smallArray<std::int64_t, 8> steps;
    steps.SetSize(n - 1);
    std::fill(steps.begin(), steps.end(), 0);
    CopySizesWithout(sizes_, dimension, shape.Sizes());
    for (int i = 0; i < m; ++i) {
        if (map[i] == dimension) continue;
        steps[map[i] < dimension ? map[i] : map[i] - 1] += factor.strides_[i];
    }
    ComputeShape(shape.Sizes(), n - 1, shape.Strides());

    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    const int size = sizes_[dimension];
    const std::int64_t factorStep = factor.strides_[summed];
    const double* f = factor.values_.GetItems();
    double* v = values_.GetItems();
    const int* reducedSizes = shape.Sizes();

    // Walk the result cells in storage order with an odometer over the remaining dimensions, keeping
    // the factor offset up to date. Writing cell (o, j) in place at o · I + j is safe: it only
    // overwrites values of cells already summed.
    QUV_intArray coordinates;
    coordinates.SetSize(n - 1);
    std::fill(coordinates.begin(), coordinates.end(), 0);
    std::int64_t offset = 0;
    for (int o = 0; o < outer; ++o) {
        for (int j = 0; j < inner; ++j) {
            const double* cell = v + std::int64_t(o) * size * inner + j;
            double sum = 0.0;
            for (int k = 0; k < size; ++k) sum += cell[std::int64_t(k) * inner] * f[offset + k * factorStep];
            v[std::int64_t(o) * inner + j] = sum;
            for (int t = n - 2; t >= 0; --t) {
                if (coordinates[t] < reducedSizes[t] - 1) {
                    ++coordinates[t];
                    offset += steps[t];
                    break;
                }
                offset -= coordinates[t] * steps[t];
                coordinates[t] = 0;
            }
        }
    }
    values_.SetSize(outer * inner);
    CommitShape(shape.Sizes(), shape.Strides(), n - 1);
    return 0;
}

int QUV_doubleMatrix::ReorderDimensions(const QUV_intArray& permutation) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (permutation.GetSize() != n || !permutation.IsPermutation()) return kOutOfRange;
    if (permutation.IsIdentity()) return 0;
    ShapeBuffer shape(n);
    // gather(i): the old stride of the dimension that becomes dimension i.
    ShapeBuffer gather(n);
    for (int i = 0; i < n; ++i) {
        shape.Sizes()[i] = sizes_[permutation[i]];
        gather.Strides()[i] = strides_[permutation[i]];
    }
    const int count = ComputeShape(shape.Sizes(), n, shape.Strides());

    // Walk the new table in storage order and read each value where it was.
    QUV_doubleArray fresh;
    fresh.SetSize(count);
    const double* from = values_.GetItems();
    double* to = fresh.GetItems();
    const int* newSizes = shape.Sizes();
    const int* oldStride = gather.Strides();
    const int rowLength = newSizes[n - 1];
    const int rowStep = oldStride[n - 1];
    QUV_intArray coordinates;
    coordinates.SetSize(n);
    std::fill(coordinates.begin(), coordinates.end(), 0);
    std::int64_t base = 0;
    for (int written = 0; written < count; written += rowLength) {
        std::int64_t at = base;
        for (int j = 0; j < rowLength; ++j, at += rowStep) *to++ = from[at];
        for (int t = n - 2; t >= 0; --t) {
            if (coordinates[t] < newSizes[t] - 1) {
                ++coordinates[t];
                base += oldStride[t];
                break;
            }
            base -= std::int64_t(coordinates[t]) * oldStride[t];
            coordinates[t] = 0;
        }
    }
    values_.Swap(fresh);
    CommitShape(shape.Sizes(), shape.Strides(), n);
    return 0;
}

// ---- Positions of one dimension -------------------------------------------------------------------

int QUV_doubleMatrix::AppendPosition(int dimension) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n) return kOutOfRange;
    const int size = sizes_[dimension];
    const std::int64_t grown = std::int64_t(values_.GetSize() / size) * (size + 1);
    if (grown > INT_MAX) return kOutOfRange;
    ShapeBuffer shape(n);
    std::copy(sizes_.begin(), sizes_.end(), shape.Sizes());
    shape.Sizes()[dimension] = size + 1;
    ComputeShape(shape.Sizes(), n, shape.Strides());

    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    // Grow in place and spread the blocks from the last one down, so none is overwritten unread.
    values_.SetSize(int(grown));
    double* v = values_.GetItems();
    const std::int64_t oldBlock = std::int64_t(size) * inner;
    const std::int64_t newBlock = oldBlock + inner;
    for (int o = outer - 1; o >= 0; --o) {
        MoveRun(v + o * newBlock, v + o * oldBlock, int(oldBlock));
        std::fill_n(v + o * newBlock + oldBlock, inner, 0.0);
    }
    CommitShape(shape.Sizes(), shape.Strides(), n);
    return 0;
}

int QUV_doubleMatrix::RemoveLastPosition(int dimension) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n || sizes_[dimension] == 1) return kOutOfRange;
    const int size = sizes_[dimension];
    ShapeBuffer shape(n);
    std::copy(sizes_.begin(), sizes_.end(), shape.Sizes());
    shape.Sizes()[dimension] = size - 1;
    ComputeShape(shape.Sizes(), n, shape.Strides());

    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    double* v = values_.GetItems();
    const std::int64_t oldBlock = std::int64_t(size) * inner;
    const std::int64_t newBlock = oldBlock - inner;
    for (int o = 0; o < outer; ++o) MoveRun(v + o * newBlock, v + o * oldBlock, int(newBlock));
    values_.SetSize(int(outer * newBlock));
    CommitShape(shape.Sizes(), shape.Strides(), n);
    return 0;
}

int QUV_doubleMatrix::ShiftPositionsUp(int dimension, int position, double fill) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n || position < 0 || position >= sizes_[dimension]) return kOutOfRange;
    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    ForEachRunFrom(values_.GetItems(), outer, sizes_[dimension], inner, position, [&](double* at, int moved) {
        MoveRun(at + inner, at, moved);
        std::fill_n(at, inner, fill);
    });
    return 0;
}

int QUV_doubleMatrix::ShiftPositionsDown(int dimension, int position) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n || position < 0 || position >= sizes_[dimension]) return kOutOfRange;
    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    // The last run of the block starts right after the moved ones.
    ForEachRunFrom(values_.GetItems(), outer, sizes_[dimension], inner, position, [&](double* at, int moved) {
        MoveRun(at, at + inner, moved);
        std::fill_n(at + moved, inner, 0.0);
    });
    return 0;
}

int QUV_doubleMatrix::ReorderPositions(int dimension, const QUV_intArray& order) {
    rowsSumToOne_ = false;
    const int n = sizes_.GetSize();
    if (dimension < 0 || dimension >= n) return kOutOfRange;
    const int size = sizes_[dimension];
    if (order.GetSize() != size || !order.IsPermutation()) return kOutOfRange;
    if (order.IsIdentity()) return 0;
    int outer = 0;
    int inner = 0;
    SplitAt(dimension, outer, inner);
    QUV_doubleArray fresh;
    fresh.SetSize(values_.GetSize());
    const double* from = values_.GetItems();
    double* to = fresh.GetItems();
    for (int o = 0; o < outer; ++o) {
        const double* block = from + std::int64_t(o) * size * inner;
        for (int j = 0; j < size; ++j, to += inner) {
            const double* run = block + std::int64_t(order[j]) * inner;
            std::copy(run, run + inner, to);
        }
    }
    values_.Swap(fresh);
    return 0;
}

// ---- Slice tests ----------------------------------------------------------------------------------

int QUV_doubleMatrix::SliceEquals(const QUV_intArray& positions, double x) const {
    const int n = sizes_.GetSize();
    if (positions.GetSize() < n) return kOutOfRange;
    for (int i = 0; i < n; ++i) {
        if (positions[i] >= sizes_[i]) return kOutOfRange;
    }
    if (n == 0) return 1;
    QUV_matrixIterator it(*this);
    for (int i = 0; i < n; ++i) {
        if (positions[i] < 0) continue;
        it.GetCoordinates()[i] = positions[i];
        it.Lock(i);
    }
    it.UpdateIndex(*this);
    do {
        if (!(values_[it.GetIndex()] == x)) return 0;
    } while (it.Next(*this) == 0);
    return 1;
}

int QUV_doubleMatrix::SliceEquals(int dimension1, int position1, int dimension2, int position2,
                                  double x) const {
    const int n = sizes_.GetSize();
    if (dimension1 < 0 || dimension1 >= n || dimension2 < 0 || dimension2 >= n) return kOutOfRange;
    QUV_intArray positions;
    positions.SetSize(n);
    std::fill(positions.begin(), positions.end(), -1);
    positions[dimension1] = position1;
    positions[dimension2] = position2;
    return SliceEquals(positions, x);
}

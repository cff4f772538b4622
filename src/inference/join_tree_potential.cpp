// Potentials and index maps of the join tree.

#include "inference/join_tree_potential.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

// Sizes, allocates, exchanges and totals the dense tables of the join tree. An entry count is the
// checked product of the dimension sizes, so no dimensions give 1, a scalar. Reshape settles
// storage first and records the shape last, and the sums and Fill then run over count_ entries of
// whichever kind is held.
int64_t QUV_jtEntryCount(const int* sizes, int count) {
    int64_t total = 1;
    for (int i = 0; i < count; ++i) {
        if (__builtin_mul_overflow(total, static_cast<int64_t>(sizes[i]), &total)) {
            throw std::overflow_error("QUV_ptrDiffMulThrowOnOverflow");
        }
    }
    return total;
}

void QUV_jtPotential::SetShape(const int* sizes, int count) {
    std::copy(sizes, sizes + count, dims_);
    dimCount_ = count;
    count_ = QUV_jtEntryCount(sizes, count);
}

void QUV_jtPotential::Reshape(const int* sizes, int count, bool wide) {
    // Counted before anything is released, so an overflow throws with the old table intact.
    const int64_t total = QUV_jtEntryCount(sizes, count);
    // Owned storage of the other kind, or too small, or none: new storage, of the kind asked for.
    if (total > allocated_ || (wide ? !ownedWide_ : !owned_)) {
        // Dropping both kinds first keeps at most one pointer set; if the allocation throws, the
        // potential is left empty.
        Free();
        if (wide) {
            ownedWide_ = std::make_unique_for_overwrite<long double[]>(static_cast<size_t>(total));
            wide_ = ownedWide_.get();
        } else {
            owned_ = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(total));
            data_ = owned_.get();
        }
        // Capacity, not shape: after 24 entries, a reshape to 2 x 3 keeps the block and sets
        // count_ to 6.
        allocated_ = total;
    }
    SetShape(sizes, count);
}

void QUV_jtPotential::Swap(QUV_jtPotential& other) {
    std::swap(owned_, other.owned_);
    std::swap(ownedWide_, other.ownedWide_);
    // The raw pointers travel with their owners, so attached storage changes hands too, without
    // copying entries.
    std::swap(data_, other.data_);
    std::swap(wide_, other.wide_);
    std::swap(count_, other.count_);
    std::swap(allocated_, other.allocated_);
    std::swap(dimCount_, other.dimCount_);
    std::swap(dims_, other.dims_);
}

void QUV_jtPotential::Free() {
    owned_.reset();
    ownedWide_.reset();
    data_ = nullptr;
    wide_ = nullptr;
    // With a count of 0, the sums return 0 and Fill writes nothing.
    count_ = 0;
    allocated_ = 0;
}

double QUV_jtPotential::Sum() const {
    double s = 0.0;
    for (int64_t i = 0; i < count_; ++i) s += data_[i];
    return s;
}

long double QUV_jtPotential::WideSum() const {
    long double s = 0.0L;
    if (wide_) {
        for (int64_t i = 0; i < count_; ++i) s += wide_[i];
    } else {
        // Doubles are widened before each addition, so the running total keeps long double range.
        for (int64_t i = 0; i < count_; ++i) s += data_[i];
    }
    return s;
}

void QUV_jtPotential::Fill(double x) {
    if (wide_) {
        std::fill(wide_, wide_ + count_, static_cast<long double>(x));
    } else {
        std::fill(data_, data_ + count_, x);
    }
}

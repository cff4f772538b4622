#include "definitions/noisy_max_expander.h"

#include <algorithm>

#include "definitions/noisy_max.h"

namespace {

constexpr int kOutOfRange = -2;

}  // namespace

int QUV_noisyMaxExpander::Prepare(const std::vector<QUV_intArray>& orders, const QUV_intArray& starts, int columns,
                                  int m) {
    const int n = static_cast<int>(orders.size());
    if (starts.GetSize() != n || columns < 1 || m < 1) return kOutOfRange;
    const int leak = columns - 1;
    for (int i = 0; i < n; ++i) {
        const int length = orders[static_cast<size_t>(i)].GetSize();
        if (length < 1 || starts[i] < 0 || starts[i] > leak - length) return kOutOfRange;
    }
    n_ = n;
    m_ = m;
    leak_ = leak;
    sizes_.Flush();
    offset_.assign(static_cast<size_t>(n), 0);
    column_.clear();
    for (int i = 0; i < n; ++i) {
        const QUV_intArray& order = orders[static_cast<size_t>(i)];
        sizes_.Add(order.GetSize());
        offset_[static_cast<size_t>(i)] = static_cast<int>(column_.size());
        column_.resize(column_.size() + static_cast<size_t>(order.GetSize()));
        int* map = column_.data() + offset_[static_cast<size_t>(i)];
        // Reading the block through the inverse of the strength order puts the slice of parent
        // outcome x where it belongs directly. An order that is not a permutation reads as the
        // identity.
        const bool permutation = order.IsPermutation();
        for (int j = 0; j < order.GetSize(); ++j) map[permutation ? order[j] : j] = starts[i] + j;
    }
    sizes_.Add(m);
    level_.assign(static_cast<size_t>(n + 1) * static_cast<size_t>(m), 0.0);
    x_.assign(static_cast<size_t>(n), 0);
    return 0;
}

int QUV_noisyMaxExpander::ShapeTable(QUV_doubleMatrix& out) const {
    bool reshape = out.GetNumberOfDimensions() != sizes_.GetSize();
    for (int i = 0; !reshape && i < sizes_.GetSize(); ++i) reshape = out.GetDimensionSize(i) != sizes_[i];
    return reshape ? out.SetDimensions(sizes_.GetItems(), sizes_.GetSize()) : 0;
}

void QUV_noisyMaxExpander::Run(const double* cumulative, double* out) {
    const int n = n_;
    const int m = m_;
    // level_[i] holds leak · C_0 · ... · C_(i-1) for the current configuration (products taken in
    // parent order), so an odometer step recomputes only the levels below the parent that moved.
    std::copy(cumulative + static_cast<ptrdiff_t>(leak_) * m, cumulative + static_cast<ptrdiff_t>(leak_ + 1) * m,
              level_.begin());
    std::fill(x_.begin(), x_.end(), 0);
    int from = 0;
    double* run = out;
    for (;;) {
        for (int i = from; i < n; ++i) {
            const int c = column_[static_cast<size_t>(offset_[static_cast<size_t>(i)] + x_[static_cast<size_t>(i)])];
            const double* factor = cumulative + static_cast<ptrdiff_t>(c) * m;
            const double* above = level_.data() + static_cast<ptrdiff_t>(i) * m;
            double* below = level_.data() + static_cast<ptrdiff_t>(i + 1) * m;
            for (int k = 0; k < m; ++k) below[k] = above[k] * factor[k];
        }
        const double* product = level_.data() + static_cast<ptrdiff_t>(n) * m;
        for (int k = 0; k < m - 1; ++k) run[k] = std::max(0.0, product[k] - product[k + 1]);
        run[m - 1] = product[m - 1];
        run += m;

        int i = n - 1;
        while (i >= 0) {
            if (++x_[static_cast<size_t>(i)] < sizes_[i]) break;
            x_[static_cast<size_t>(i)] = 0;
            --i;
        }
        if (i < 0) break;
        from = i;
    }
}

// ---- Free functions ----

void QUV_noisyMaxCumulate(QUV_doubleMatrix& parameters) {
    if (parameters.GetNumberOfDimensions() != 2) return;
    const int columns = parameters.GetDimensionSize(0);
    const int m = parameters.GetDimensionSize(1);
    if (columns <= 0 || m < 2) return;
    double* v = parameters.GetData();
    for (int c = 0; c < columns; ++c, v += m) {
        for (int k = m - 2; k >= 0; --k) v[k] = std::max(0.0, v[k] + v[k + 1]);
    }
}

void QUV_noisyMaxDifference(QUV_doubleMatrix& parameters) {
    if (parameters.GetNumberOfDimensions() != 2) return;
    const int columns = parameters.GetDimensionSize(0);
    const int m = parameters.GetDimensionSize(1);
    if (columns <= 0 || m < 2) return;
    double* v = parameters.GetData();
    for (int c = 0; c < columns; ++c, v += m) {
        for (int k = 0; k < m - 1; ++k) v[k] = std::max(0.0, v[k] - v[k + 1]);
    }
}

int QUV_noisyMaxExpand(const QUV_doubleMatrix& cumulative, const std::vector<QUV_intArray>& orders,
                       const QUV_intArray& starts, QUV_doubleMatrix& out) {
    if (cumulative.GetNumberOfDimensions() != 2) return kOutOfRange;
    QUV_noisyMaxExpander expander;
    int result = expander.Prepare(orders, starts, cumulative.GetDimensionSize(0), cumulative.GetDimensionSize(1));
    if (result != 0) return result;
    result = expander.ShapeTable(out);
    if (result != 0) return result;
    expander.Run(cumulative.GetData(), out.GetData());
    return 0;
}

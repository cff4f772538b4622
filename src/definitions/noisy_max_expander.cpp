/*
 * Computes the full noisy-MAX table by walking through all parent configurations and multiplying
 * the cumulative sums of the leak and of each parent's active column, carrying the differences of
 * neighbouring cumulatives along. Prepare must come first, as it checks the layout and sizes the
 * buffers; ShapeTable then fits the output and Run fills it. FirstLostEntry repeats the walk on
 * the column sums and steps that Run left behind, so it is valid only after Run and for the table
 * Run wrote. QUV_noisyMaxExpandParameters performs this sequence.
 */
#include "definitions/noisy_max_expander.h"

#include <algorithm>

#include "core/range_watch.h"
#include "definitions/noisy_max.h"

namespace {

constexpr int kOutOfRange = -2;

}  // namespace

int QUV_noisyMaxExpander::Prepare(const std::vector<QUV_intArray>& orders, const QUV_intArray& starts, int columns,
                                  int m) {
    // All checks come before the first member is changed, so a -2 leaves an earlier preparation
    // intact.
    const int n = static_cast<int>(orders.size());
    if (starts.GetSize() != n || columns < 1 || m < 1) return kOutOfRange;
    const int leak = columns - 1;
    for (int i = 0; i < n; ++i) {
        const int length = orders[static_cast<size_t>(i)].GetSize();
        // A block must end before the leak: with 6 columns the leak is column 5, and a block of 3
        // may start at column 2 at the latest.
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
        // For the order (2, 0, 1) and a block starting at column 4, outcomes 0, 1 and 2 read
        // columns 5, 6 and 4.
        for (int j = 0; j < order.GetSize(); ++j) map[permutation ? order[j] : j] = starts[i] + j;
    }
    // The node's own outcomes are the last and fastest dimension, so each configuration fills m
    // neighbouring entries.
    sizes_.Add(m);
    const size_t cells = static_cast<size_t>(columns) * static_cast<size_t>(m);
    cumulative_.assign(cells, 0.0);
    step_.assign(cells, 0.0);
    // There is one level for the leak alone and one more after each parent.
    product_.assign(static_cast<size_t>(n + 1) * static_cast<size_t>(m), 0.0);
    difference_.assign(static_cast<size_t>(n + 1) * static_cast<size_t>(m), 0.0);
    x_.assign(static_cast<size_t>(n), 0);
    return 0;
}

// A table that already has the right shape is not resized; its old values do not matter, because
// Run writes every entry.
int QUV_noisyMaxExpander::ShapeTable(QUV_doubleMatrix& out) const {
    bool reshape = out.GetNumberOfDimensions() != sizes_.GetSize();
    for (int i = 0; !reshape && i < sizes_.GetSize(); ++i) reshape = out.GetDimensionSize(i) != sizes_[i];
    return reshape ? out.SetDimensions(sizes_.GetItems(), sizes_.GetSize()) : 0;
}

void QUV_noisyMaxExpander::Run(const double* parameters, double* out) {
    const int n = n_;
    const int m = m_;
    const int columns = leak_ + 1;
    for (int c = 0; c < columns; ++c) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(c) * m;
        QUV_noisyMaxColumnSteps(parameters + at, m, cumulative_.data() + at, step_.data() + at);
    }
    // Level i holds P and D of the leak and parents 0 ... i - 1 for the current configuration (taken
    // in parent order), so an odometer step recomputes only the levels below the parent that moved.
    const double* leakCum = cumulative_.data() + static_cast<ptrdiff_t>(leak_) * m;
    const double* leakStep = step_.data() + static_cast<ptrdiff_t>(leak_) * m;
    // Level 0 is the leak alone. Without parents it is also the final level, and the table is the
    // leak's distribution.
    std::copy(leakCum, leakCum + m, product_.begin());
    std::copy(leakStep, leakStep + m, difference_.begin());
    std::fill(x_.begin(), x_.end(), 0);
    int from = 0;
    double* run = out;
    for (;;) {
        for (int i = from; i < n; ++i) {
            const int c = column_[static_cast<size_t>(offset_[static_cast<size_t>(i)] + x_[static_cast<size_t>(i)])];
            const double* cum = cumulative_.data() + static_cast<ptrdiff_t>(c) * m;
            const double* step = step_.data() + static_cast<ptrdiff_t>(c) * m;
            const double* p = product_.data() + static_cast<ptrdiff_t>(i) * m;
            const double* d = difference_.data() + static_cast<ptrdiff_t>(i) * m;
            double* nextP = product_.data() + static_cast<ptrdiff_t>(i + 1) * m;
            double* nextD = difference_.data() + static_cast<ptrdiff_t>(i + 1) * m;
            for (int k = 0; k < m - 1; ++k) {
                nextP[k] = p[k] * cum[k];
                // This is p[k] · cum[k] - p[k + 1] · cum[k + 1] rewritten without a subtraction,
                // so tiny terms are not cancelled away. For a leak (0.1, 0.9) and a parent column
                // (0.3, 0.7), entry 0 is 1 · 0.3 + 0.1 · 0.7 = 0.37 and entry 1 is 0.9 · 0.7 =
                // 0.63.
                nextD[k] = p[k] * step[k] + d[k] * cum[k + 1];
            }
            nextP[m - 1] = p[m - 1] * cum[m - 1];
            // The last outcome has no cumulative to its right, so its probability is the product
            // itself.
            nextD[m - 1] = nextP[m - 1];
        }
        const double* d = difference_.data() + static_cast<ptrdiff_t>(n) * m;
        // Non-negative parameters give non-negative sums here; the clamp matters only when a
        // parameter is negative.
        for (int k = 0; k < m - 1; ++k) run[k] = std::max(0.0, d[k]);
        run[m - 1] = d[m - 1];
        run += m;

        int i = n - 1;
        // The last parent moves fastest, which matches the table's layout. With 2 and 3 outcomes,
        // (0, 1) is followed by (0, 2) and only parent 1 is recomputed; then parent 1 wraps to 0,
        // parent 0 moves to 1 and both are.
        while (i >= 0) {
            if (++x_[static_cast<size_t>(i)] < sizes_[i]) break;
            x_[static_cast<size_t>(i)] = 0;
            --i;
        }
        if (i < 0) break;
        from = i;
    }
}

// Follows the same recurrence as Run with flags in place of numbers, since a flag cannot
// underflow: two factors of 1e-200 multiply to 0 in doubles, yet the flag stays set. Returns the
// flat index of the first entry that is flagged but stored as 0.
int QUV_noisyMaxExpander::FirstLostEntry(const double* out) {
    const int n = n_;
    const int m = m_;
    const size_t levels = static_cast<size_t>(n + 1) * static_cast<size_t>(m);
    productPositive_.assign(levels, 0);
    differencePositive_.assign(levels, 0);
    // The sums and steps of a column are sums of non-negative doubles (or parameters themselves): each
    // is positive exactly when it is positive as a double.
    const double* leakCum = cumulative_.data() + static_cast<ptrdiff_t>(leak_) * m;
    const double* leakStep = step_.data() + static_cast<ptrdiff_t>(leak_) * m;
    for (int k = 0; k < m; ++k) {
        productPositive_[static_cast<size_t>(k)] = leakCum[k] > 0.0;
        differencePositive_[static_cast<size_t>(k)] = leakStep[k] > 0.0;
    }
    // Run leaves the odometer at zero, but an earlier call that returned early does not, hence the
    // reset.
    std::fill(x_.begin(), x_.end(), 0);
    int from = 0;
    int entry = 0;
    for (;;) {
        for (int i = from; i < n; ++i) {
            const int c = column_[static_cast<size_t>(offset_[static_cast<size_t>(i)] + x_[static_cast<size_t>(i)])];
            const double* cum = cumulative_.data() + static_cast<ptrdiff_t>(c) * m;
            const double* step = step_.data() + static_cast<ptrdiff_t>(c) * m;
            const char* p = productPositive_.data() + static_cast<ptrdiff_t>(i) * m;
            const char* d = differencePositive_.data() + static_cast<ptrdiff_t>(i) * m;
            char* nextP = productPositive_.data() + static_cast<ptrdiff_t>(i + 1) * m;
            char* nextD = differencePositive_.data() + static_cast<ptrdiff_t>(i + 1) * m;
            for (int k = 0; k < m - 1; ++k) {
                nextP[k] = p[k] && cum[k] > 0.0;
                // Mirrors the two terms of Run's difference; the sum is positive when either
                // product is.
                nextD[k] = (p[k] && step[k] > 0.0) || (d[k] && cum[k + 1] > 0.0);
            }
            nextP[m - 1] = p[m - 1] && cum[m - 1] > 0.0;
            nextD[m - 1] = nextP[m - 1];
        }
        const char* d = differencePositive_.data() + static_cast<ptrdiff_t>(n) * m;
        // entry runs on across configurations, so it stays aligned with the rows Run wrote.
        for (int k = 0; k < m; ++k, ++entry) {
            if (d[k] && out[entry] == 0.0) return entry;
        }
        int i = n - 1;
        while (i >= 0) {
            if (++x_[static_cast<size_t>(i)] < sizes_[i]) break;
            x_[static_cast<size_t>(i)] = 0;
            --i;
        }
        if (i < 0) break;
        from = i;
    }
    return -1;
}

// ---- Free functions ----

void QUV_noisyMaxColumnSteps(const double* parameters, int m, double* cumulative, double* step) {
    if (m < 1) return;
    // For (0.2, 0.3, 0.5) the cumulative sums are (1.0, 0.8, 0.5) and the steps are the parameters
    // themselves.
    cumulative[m - 1] = parameters[m - 1];
    step[m - 1] = parameters[m - 1];
    for (int k = m - 2; k >= 0; --k) {
        const double v = parameters[k];
        cumulative[k] = std::max(0.0, v + cumulative[k + 1]);
        // Taking v directly keeps a value such as 1e-20, which 1.0 - 1.0 would turn into 0. With a
        // negative value the clamp above may have acted, so the step is the real difference: -0.3
        // before a sum of 0.2 gives a cumulative of 0 and a step of -0.2.
        step[k] = v >= 0.0 && cumulative[k + 1] >= 0.0 ? v : cumulative[k] - cumulative[k + 1];
    }
}

void QUV_noisyMaxCumulate(QUV_doubleMatrix& parameters) {
    if (parameters.GetNumberOfDimensions() != 2) return;
    const int columns = parameters.GetDimensionSize(0);
    const int m = parameters.GetDimensionSize(1);
    if (columns <= 0 || m < 2) return;
    double* v = parameters.GetData();
    for (int c = 0; c < columns; ++c, v += m) {
        // Going from right to left, v[k + 1] is already a sum when it is added.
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
        // The direction matters: (1.0, 0.8, 0.5) gives back (0.2, 0.3, 0.5), whereas from the
        // right 1.0 would be reduced by 0.3 instead of 0.8.
        for (int k = 0; k < m - 1; ++k) v[k] = std::max(0.0, v[k] - v[k + 1]);
    }
}

int QUV_noisyMaxExpandParameters(const QUV_doubleMatrix& parameters, const std::vector<QUV_intArray>& orders,
                                 const QUV_intArray& starts, QUV_doubleMatrix& out, int* lostEntry) {
    // Set before any check, so a failing call also reports no lost entry.
    if (lostEntry) *lostEntry = -1;
    if (parameters.GetNumberOfDimensions() != 2) return kOutOfRange;
    QUV_noisyMaxExpander expander;
    // Preparing before shaping is what leaves out unchanged when the blocks do not fit.
    int result = expander.Prepare(orders, starts, parameters.GetDimensionSize(0), parameters.GetDimensionSize(1));
    if (result != 0) return result;
    result = expander.ShapeTable(out);
    if (result != 0) return result;
    // Only a product that fell below the smallest normal double can have lost an entry: the exact
    // check runs only where the underflow flag says one did.
    QUV_rangeWatch watch;
    expander.Run(parameters.GetData(), out.GetData());
    if (lostEntry && watch.Lost()) *lostEntry = expander.FirstLostEntry(out.GetData());
    return 0;
}

int QUV_noisyMaxExpand(const QUV_doubleMatrix& cumulative, const std::vector<QUV_intArray>& orders,
                       const QUV_intArray& starts, QUV_doubleMatrix& out) {
    // The differences are taken in place, so they need a copy of the caller's matrix. A matrix
    // that is not two-dimensional passes through unchanged and is refused with -2 by the call
    // below.
    QUV_doubleMatrix parameters(cumulative);
    QUV_noisyMaxDifference(parameters);
    return QUV_noisyMaxExpandParameters(parameters, orders, starts, out);
}

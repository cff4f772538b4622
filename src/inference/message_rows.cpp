// Message rows held in doubles, or in long double where doubles would lose a ratio's bits.

#include "inference/message_rows.h"

#include <cmath>

#include "core/scaled_arithmetic.h"

// Picks the precision of each message row. Store and Normalize measure how far the smallest
// positive entry lies below the largest or the sum, and go through Widen when doubles would lose
// bits; wideRows_ must match the flags in isWide_, so swap exchanges them together with the
// storage.
void QUV_messageRows::swap(QUV_messageRows& other) {
    std::swap(width_, other.width_);
    std::swap(wideRows_, other.wideRows_);
    narrow_.swap(other.narrow_);
    wide_.swap(other.wide_);
    isWide_.swap(other.isWide_);
}

long double* QUV_messageRows::Widen(size_t r, int n) {
    if (wide_.empty()) {
        wide_.assign(narrow_.size(), 1.0L);
        isWide_.assign(width_ > 0 ? narrow_.size() / static_cast<size_t>(width_) : 0, 0);
    }
    long double* row = Wide(r);
    // An already wide row is skipped, since its doubles are stale.
    if (!isWide_[r]) {
        std::copy(Narrow(r), Narrow(r) + n, row);
        isWide_[r] = 1;
        ++wideRows_;
    }
    return row;
}

void QUV_messageRows::Store(size_t r, const long double* v, int n) {
    long double largest = 0.0L, smallest = 0.0L;
    for (int k = 0; k < n; ++k) {
        largest = v[k] > largest ? v[k] : largest;
        // Zeros don't count: doubles hold them exactly.
        if (v[k] > 0.0L && (smallest == 0.0L || v[k] < smallest)) smallest = v[k];
    }
    // With a largest entry of 1, a smallest of 2^-1000 goes wide and 2^-900 stays in doubles;
    // all-zero or infinite rows stay too.
    if (largest > 0.0L && std::isfinite(largest) && smallest < std::ldexp(largest, -960)) {
        // Copies no doubles, as v overwrites the row.
        long double* row = Widen(r, 0);
        std::copy(v, v + n, row);
        return;
    }
    SetNarrow(r);
    QUV_storeScaled(v, n, Narrow(r));
}

bool QUV_messageRows::Normalize(size_t r, int n) {
    if (!IsWide(r)) {
        double* row = Narrow(r);
        double sum = 0.0, least = INFINITY;
        for (int k = 0; k < n; ++k) {
            sum += row[k];
            least = std::min(least, row[k] > 0.0 ? row[k] : INFINITY);
        }
        if (!(sum > 0.0)) return false;
        const double reciprocal = QUV_reciprocalOrZero(sum);
        // A sum that overflowed in doubles can still be finite when retaken in long double.
        if (reciprocal != 0.0 && least * reciprocal >= QUV_NEAR_SUBNORMAL) {
            for (int k = 0; k < n; ++k) row[k] *= reciprocal;
            return true;
        }
        Widen(r, n);
    }
    long double* row = Wide(r);
    long double sum = 0.0L;
    for (int k = 0; k < n; ++k) sum += row[k];
    if (!(sum > 0.0L) || !std::isfinite(sum)) return false;
    for (int k = 0; k < n; ++k) row[k] /= sum;
    return true;
}

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Scaled arithmetic for inference and for the readers of tables: dividing by sums that may lie
// outside the range where their reciprocals are normal numbers, or that overflow, and products kept
// apart from their power of two.

// ---- Dividing by a sum ----
//
// Inference divides vectors and rows by their sums; multiplying by the reciprocal is one division
// per vector instead of one per entry. The reciprocal of a sum below the smallest normal double is
// infinite (or loses its precision), and that of a sum above its inverse is subnormal: there every
// entry is divided by the sum itself, which gives the correctly rounded quotient.

// The factor to multiply by, or 0 when the entries must be divided one by one.
inline double QUV_reciprocalOrZero(double sum) {
    const double r = 1.0 / sum;
    return std::isnormal(r) ? r : 0.0;
}

// v[k] = v[k] / sum for the n entries; sum must be positive and finite.
template <class T>
inline void QUV_divideBySum(T* v, std::int64_t n, double sum) {
    const double r = QUV_reciprocalOrZero(sum);
    if (r != 0.0) {
        for (std::int64_t k = 0; k < n; ++k) v[k] *= r;
    } else {
        for (std::int64_t k = 0; k < n; ++k) v[k] /= sum;
    }
}

// out[k] = in[k] / sum for the n entries; sum must be positive and finite.
inline void QUV_divideBySum(const double* in, double* out, std::int64_t n, double sum) {
    const double r = QUV_reciprocalOrZero(sum);
    if (r != 0.0) {
        for (std::int64_t k = 0; k < n; ++k) out[k] = in[k] * r;
    } else {
        for (std::int64_t k = 0; k < n; ++k) out[k] = in[k] / sum;
    }
}

// The same in long double, for values that may lie outside the range of doubles: entry by entry, and
// into doubles each quotient rounded once.
inline void QUV_divideBySum(long double* v, std::int64_t n, long double sum) {
    for (std::int64_t k = 0; k < n; ++k) v[k] /= sum;
}
inline void QUV_divideBySum(const long double* in, double* out, std::int64_t n, long double sum) {
    for (std::int64_t k = 0; k < n; ++k) out[k] = static_cast<double>(in[k] / sum);
}

// ---- Dividing a row by its own sum ----
//
// A row of non-negative entries made to sum to 1, given the plain sum of its entries. A positive finite
// sum divides as above. A sum that overflowed (entries near the largest double) would send every
// entry to 0: the row is divided by its largest entry first, which leaves a sum between 1 and n, and
// then by that sum, so that a row of equal entries comes out exactly uniform.
// True when the row was divided. False, the row unchanged, when the sum is 0, negative or NaN, or an
// entry is infinite: there is no distribution to give.
inline bool QUV_divideRowBySum(double* v, std::int64_t n, double sum) {
    if (sum > 0.0 && std::isfinite(sum)) {
        QUV_divideBySum(v, n, sum);
        return true;
    }
    if (!(sum > 0.0)) return false;
    double largest = 0.0;
    for (std::int64_t k = 0; k < n; ++k) largest = std::fmax(largest, v[k]);
    if (!(largest > 0.0 && std::isfinite(largest))) return false;
    double scaled = 0.0;
    for (std::int64_t k = 0; k < n; ++k) scaled += v[k] / largest;
    for (std::int64_t k = 0; k < n; ++k) v[k] = v[k] / largest / scaled;
    return true;
}

// The same with the sum taken here: true when the row was divided, false (the row unchanged) when it
// has no mass to divide.
inline bool QUV_divideByOwnSum(double* v, std::int64_t n) {
    double sum = 0.0;
    for (std::int64_t k = 0; k < n; ++k) sum += v[k];
    return QUV_divideRowBySum(v, n, sum);
}

// ---- Dividing a row of a table ----
//
// A row of a table (read from a file, set, or read by inference as a distribution) is divided once and
// kept: every entry is divided by the sum itself, so that each quotient is correctly rounded and a row
// that divides exactly stays exact. Through a reciprocal it would not: 1 / 1e-300 is itself rounded,
// and [1e-300, 0] would become [0.9999999999999999, 0]. Vectors divided at every step of an update
// keep the reciprocal above, whose rounding their ratios do not notice. A sum that overflowed, or one
// with no mass to divide, is handled as there. True when the row was divided.
inline bool QUV_divideTableRow(double* v, std::int64_t n, double sum) {
    if (!(sum > 0.0 && std::isfinite(sum))) return QUV_divideRowBySum(v, n, sum);
    for (std::int64_t k = 0; k < n; ++k) v[k] /= sum;
    return true;
}

// A row of a table made the distribution inference reads from it: divided by its sum, or uniform when
// it has no mass to divide.
inline void QUV_rowAsDistribution(double* v, int n) {
    if (n <= 0) return;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += v[k];
    if (QUV_divideTableRow(v, n, sum)) return;
    for (int k = 0; k < n; ++k) v[k] = 1.0 / n;
}

// Every whole row of n entries among the size entries of v made a distribution so.
inline void QUV_rowsAsDistributions(double* v, std::int64_t size, int n) {
    for (std::int64_t start = 0; n > 0 && start + n <= size; start += n) QUV_rowAsDistribution(v + start, n);
}

// 2^-969: a number at or above it is a normal double with all 53 bits to spare. A message row whose
// normalized entries would fall below it is held in long double (QUV_messageRows), since the
// products that read it would be taken there anyway.
inline constexpr double QUV_NEAR_SUBNORMAL = 0x1p-969;

// out[k] = v[k] times the power of two that brings the largest entry into [1, 2): a product taken in
// long double, whose exponent range holds any product of doubles, stored in doubles without losing the
// ratios of its entries. All zero stays all zero. With the largest entry at 1 or above, an entry
// 2^-1074 times as large is still the smallest subnormal double; one binade lower it would round to 0.
inline void QUV_storeScaled(const long double* v, int n, double* out) {
    long double largest = 0.0L;
    for (int k = 0; k < n; ++k) largest = v[k] > largest ? v[k] : largest;
    int exponent = 0;
    if (largest > 0.0L && std::isfinite(largest)) std::frexp(largest, &exponent);
    // A power of two within long double's range: the product is exact.
    const long double scale = std::ldexp(1.0L, 1 - exponent);
    for (int k = 0; k < n; ++k) out[k] = static_cast<double>(v[k] * scale);
}

// The same for vectors whose zeros mean "impossible" (messages, importance rows), which matter only by
// the ratios of their entries: they are scaled only when their largest entry lies outside [2^-1, 2^1000],
// since scaling down would cost the subnormal entries bits, and an entry that is positive in v stays
// positive in out, as the smallest subnormal double where its ratio to the largest entry lies below
// it. Rounding then never turns a possible outcome into an impossible one; only the size of such an
// entry is lost, which is below any share a draw or a sum of doubles can see.
inline void QUV_storeScaledKeepingSupport(const long double* v, int n, double* out) {
    long double largest = 0.0L;
    for (int k = 0; k < n; ++k) largest = v[k] > largest ? v[k] : largest;
    int exponent = 0;
    if (largest > 0.0L && std::isfinite(largest)) std::frexp(largest, &exponent);
    if (exponent > 0 && exponent <= 1000) exponent = 0;
    const long double scale = std::ldexp(1.0L, -exponent);
    for (int k = 0; k < n; ++k) {
        out[k] = static_cast<double>(v[k] * scale);
        if (out[k] == 0.0 && v[k] > 0.0L) out[k] = 0x1p-1074;
    }
}

// v[k] = v[k] / sum as QUV_divideBySum does, an entry that was positive staying positive.
inline void QUV_divideBySumKeepingSupport(double* v, int n, double sum) {
    const double r = QUV_reciprocalOrZero(sum);
    for (int k = 0; k < n; ++k) {
        const double x = v[k];
        v[k] = r != 0.0 ? x * r : x / sum;
        if (v[k] == 0.0 && x > 0.0) v[k] = 0x1p-1074;
    }
}

// A product of non-negative factors kept as a mantissa in [0.5, 1) (or 0) and a power of two, so that
// no partial product underflows or overflows: value = mantissa * 2^exponent.
struct QUV_scaledProduct {
    double mantissa = 0.5;
    std::int64_t exponent = 1;

    void Multiply(double x) {
        int e = 0;
        const double m = std::frexp(x, &e);
        mantissa *= m;
        exponent += e;
        if (mantissa == 0.0 || !std::isfinite(mantissa)) return;
        mantissa = std::frexp(mantissa, &e);
        exponent += e;
    }
    // The same for a factor in long double, which may lie outside the range of doubles.
    void MultiplyWide(long double x) {
        int e = 0;
        const long double m = std::frexp(x, &e);
        mantissa *= static_cast<double>(m);
        exponent += e;
        if (mantissa == 0.0 || !std::isfinite(mantissa)) return;
        mantissa = std::frexp(mantissa, &e);
        exponent += e;
    }
    // x must be positive and finite.
    void Divide(double x) {
        int e = 0;
        const double m = std::frexp(x, &e);
        mantissa /= m;
        exponent -= e;
        if (mantissa == 0.0 || !std::isfinite(mantissa)) return;
        mantissa = std::frexp(mantissa, &e);
        exponent += e;
    }
    void MultiplyByPowerOfTwo(std::int64_t e) { exponent += e; }
    bool IsZero() const { return mantissa == 0.0; }
    // The nearest double: subnormal or 0 far below 1, infinite far above.
    double Value() const {
        if (mantissa == 0.0 || !std::isfinite(mantissa)) return mantissa;
        const std::int64_t e = exponent < -2000 ? -2000 : (exponent > 2000 ? 2000 : exponent);
        return std::ldexp(mantissa, static_cast<int>(e));
    }
    // this / other as the nearest double; other must not be zero.
    double Ratio(const QUV_scaledProduct& other) const {
        const std::int64_t d = exponent - other.exponent;
        const std::int64_t e = d < -2000 ? -2000 : (d > 2000 ? 2000 : d);
        return std::ldexp(mantissa / other.mantissa, static_cast<int>(e));
    }
};


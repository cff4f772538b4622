#pragma once

#include <cmath>
#include <cstdint>

// Scaled arithmetic for inference: dividing by sums that may lie outside the range where their
// reciprocals are normal numbers, and products kept apart from their power of two.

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
inline void QUV_divideBySum(T* v, int n, double sum) {
    const double r = QUV_reciprocalOrZero(sum);
    if (r != 0.0) {
        for (int k = 0; k < n; ++k) v[k] *= r;
    } else {
        for (int k = 0; k < n; ++k) v[k] /= sum;
    }
}

// out[k] = in[k] / sum for the n entries; sum must be positive and finite.
inline void QUV_divideBySum(const double* in, double* out, int n, double sum) {
    const double r = QUV_reciprocalOrZero(sum);
    if (r != 0.0) {
        for (int k = 0; k < n; ++k) out[k] = in[k] * r;
    } else {
        for (int k = 0; k < n; ++k) out[k] = in[k] / sum;
    }
}

// A row of n non-negative entries divided by its sum, as inference reads a row of probabilities. A row
// of huge entries, whose sum would overflow, is divided by its largest entry first; a row without mass
// becomes uniform.
inline void QUV_divideRowBySum(double* row, int n) {
    if (n <= 0) return;
    double largest = row[0];
    for (int k = 1; k < n; ++k) largest = row[k] > largest ? row[k] : largest;
    if (!(largest > 0.0)) {
        for (int k = 0; k < n; ++k) row[k] = 1.0 / n;
        return;
    }
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += row[k];
    if (!(sum <= 1.7976931348623157e308)) {
        for (int k = 0; k < n; ++k) row[k] /= largest;
        sum = 0.0;
        for (int k = 0; k < n; ++k) sum += row[k];
    }
    QUV_divideBySum(row, n, sum);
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


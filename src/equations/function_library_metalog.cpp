/*
 * Solves for Metalog coefficients from quantile points and evaluates the quantile function they
 * define. The fit moves each x to the unbounded scale, builds one basis row per point and solves
 * the linear system. The evaluation repeats the basis terms in the same order, so the two must
 * change together, and its result stays on the unbounded scale.
 */
#include "equations/function_library_metalog.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "learning/row_matrix.h"

namespace {

bool IsFiniteBound(double b) { return std::fabs(b) <= DBL_MAX; }

// Basis value of column j (term j + 1) at L and c.
double Basis(int j, double L, double c) {
    switch (j) {
        case 0:
            return 1.0;
        case 1:
            return L;
        case 2:
            return c * L;
        case 3:
            return c;
        default: {
            // Integer division pairs the columns: j = 4 gives c^2 and j = 5 gives c^2 * L, then j
            // = 6 starts c^3.
            const double p = std::pow(c, j / 2);
            return (j & 1) ? p * L : p;
        }
    }
}

void FillNaN(int n, double* a) {
    for (int i = 0; i < n; ++i) a[i] = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

int QUV_metalogFit(int k, const double* x, const double* y, int n, double* a, double lower, double upper) {
    // With n < 1 the fill loop writes nothing, so a may then have no elements.
    if (n < 1 || n > k) {
        FillNaN(n, a);
        return -2;
    }
    const bool lowFinite = IsFiniteBound(lower);
    const bool highFinite = IsFiniteBound(upper);
    QUV_rowMatrix z(k, 1);
    QUV_rowMatrix basis(k, n);
    for (int i = 0; i < k; ++i) {
        double zi;
        if (lowFinite && highFinite)
            zi = std::log((x[i] - lower) / (upper - x[i]));
        else if (lowFinite)
            zi = std::log(x[i] - lower);
        else if (highFinite)
            zi = -std::log(upper - x[i]);
        else
            zi = x[i];
        z.At(i, 0) = zi;
        // y must lie strictly between 0 and 1: at either end L is infinite, and outside it is NaN.
        const double L = std::log(y[i] / (1.0 - y[i]));
        const double c = y[i] - 0.5;
        for (int j = 0; j < n; ++j) basis.At(i, j) = Basis(j, L, c);
    }
    QUV_rowMatrix solution;
    if (k == n) {
        if (basis.Invert() != 0) {
            FillNaN(n, a);
            return -4;
        }
        solution = basis.Multiply(z);
    } else {
        // More points than terms: the normal matrix is only n x n, and Invert replaces it with its
        // inverse before the multiplication.
        QUV_rowMatrix t = basis.Transpose();
        QUV_rowMatrix normal = t.Multiply(basis);
        if (normal.Invert() != 0) {
            FillNaN(n, a);
            return -4;
        }
        solution = normal.Multiply(t.Multiply(z));
    }
    for (int j = 0; j < n; ++j) a[j] = solution.At(j, 0);
    return 0;
}

double QUV_metalogQuantile(int n, const double* a, double y) {
    const double L = std::log(y / (1.0 - y));
    const double c = y - 0.5;
    // a[1] is read without a check, hence the minimum of two terms. At y = 0.5 both L and c are 0,
    // so the result is a[0].
    double q = a[0] + a[1] * L;
    if (n >= 3) q += a[2] * c * L;
    if (n >= 4) q += a[3] * c;
    for (int t = 5; t <= n; ++t) {
        if (t & 1)
            q += a[t - 1] * std::pow(c, (t - 1) / 2);
        else
            q += a[t - 1] * std::pow(c, t / 2 - 1) * L;
    }
    return q;
}

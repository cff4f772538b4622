#include "learning/independence_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "learning/correlation_cache.h"
#include "learning/count_cache.h"

namespace {

constexpr int kMaxIterations = 100;
constexpr double kTolerance = 3e-7;
constexpr double kTiny = 1e-30;

// The continued fraction for Q(a, x) by the modified Lentz method; after kMaxIterations without meeting
// the tolerance the value reached is used.
double GammaQContinuedFraction(double a, double x, double lnGammaA) {
    double b = x + 1.0 - a;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= kMaxIterations; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kTolerance) break;
    }
    return h * std::exp(a * std::log(x) - x - lnGammaA);
}

}  // namespace

double QUV_lnGamma(double a) {
    static constexpr double kCoefficients[6] = {76.18009172947146,     -86.50532032941678,
                                                24.01409824083091,     -1.231739572450155,
                                                0.001208650973866179, -5.395239384953e-06};
    double sum = 1.000000000190015;
    double y = a;
    for (double coefficient : kCoefficients) sum += coefficient / ++y;
    return std::log(2.5066282746310007 * sum / a) + (a + 0.5) * std::log(a + 5.5) - (a + 5.5);
}

double QUV_gammaQ(double a, double x) {
    if (x < 0.0) return -1.0;
    if (x == 0.0) return 1.0;
    const double lnGammaA = QUV_lnGamma(a);
    double p;
    if (x < a + 1.0) {
        double term = 1.0 / a;
        double sum = term;
        bool converged = false;
        for (int k = 1; k <= kMaxIterations && !converged; ++k) {
            term *= x / (a + k);
            sum += term;
            converged = std::fabs(term) < std::fabs(sum) * kTolerance;
        }
        // Large a with x just below a + 1 needs more terms than the series gets; the continued fraction
        // converges there in fewer steps.
        p = converged ? 1.0 - sum * std::exp(a * std::log(x) - x - lnGammaA) : GammaQContinuedFraction(a, x, lnGammaA);
    } else {
        p = GammaQContinuedFraction(a, x, lnGammaA);
    }
    // Rounding of the approximations can step just outside the unit interval; callers compare with α.
    return std::clamp(p, 0.0, 1.0);
}

double QUV_g2Test(QUV_countCache& cache, int x, int y, const std::vector<int>& s, double* statistic) {
    const int records = cache.GetNumberOfRecords();
    const int64_t rx = cache.arities[static_cast<size_t>(x)];
    const int64_t ry = cache.arities[static_cast<size_t>(y)];
    // The product of the state counts, stopped as soon as it reaches the point where no test is made, so
    // that it cannot overflow.
    const int64_t limit = (static_cast<int64_t>(records) + 4) / 5;  // 5 x cells >= N  <=>  cells >= limit
    int64_t q = 1;
    int64_t cells = rx * ry;
    for (int v : s) {
        if (cells >= limit) return -1.0;
        q *= cache.arities[static_cast<size_t>(v)];
        cells *= cache.arities[static_cast<size_t>(v)];
    }
    if (cells >= limit) return -1.0;

    std::vector<int> vars(s);
    vars.push_back(x);
    vars.push_back(y);
    std::vector<int> table;
    cache.GetJointCounts(vars, table);

    std::vector<int> nx(static_cast<size_t>(rx)), ny(static_cast<size_t>(ry));
    double g = 0.0;
    int64_t zeroMarginStates = 0;
    double extraDf = 0.0;
    for (int64_t state = 0; state < q; ++state) {
        const int* block = table.data() + state * rx * ry;
        std::fill(nx.begin(), nx.end(), 0);
        std::fill(ny.begin(), ny.end(), 0);
        int64_t ns = 0;
        for (int64_t i = 0; i < rx; ++i) {
            for (int64_t j = 0; j < ry; ++j) {
                const int n = block[i * ry + j];
                nx[static_cast<size_t>(i)] += n;
                ny[static_cast<size_t>(j)] += n;
                ns += n;
            }
        }
        for (int64_t i = 0; i < rx; ++i) {
            for (int64_t j = 0; j < ry; ++j) {
                const int n = block[i * ry + j];
                if (n == 0) continue;
                // One logarithm of the ratio: a cell at its independence value contributes exactly 0.
                const double ratio = (static_cast<double>(n) * static_cast<double>(ns)) /
                                     (static_cast<double>(nx[static_cast<size_t>(i)]) * static_cast<double>(ny[static_cast<size_t>(j)]));
                g += n * std::log(ratio);
            }
        }
        const int64_t zx = std::count(nx.begin(), nx.end(), 0);
        const int64_t zy = std::count(ny.begin(), ny.end(), 0);
        if (zx > 0 || zy > 0) {
            ++zeroMarginStates;
            if (zx < rx) extraDf += static_cast<double>((rx - 1 - zx) * (ry - 1 - zy));
        }
    }
    double df = static_cast<double>(q - zeroMarginStates) * static_cast<double>((rx - 1) * (ry - 1)) + extraDf;
    if (df < 1.0) df = 1.0;
    // G is a divergence and cannot be negative; a negative sum is rounding around 0.
    if (g < 0.0) g = 0.0;
    if (statistic) *statistic = 2.0 * g / (records * 1.3862943611198906);
    return QUV_gammaQ(df / 2.0, g);
}

double QUV_fisherZTest(QUV_correlationCache& cache, int x, int y, const std::vector<int>& s) {
    const std::vector<int32_t> given(s.begin(), s.end());
    const double r = cache.PartialCorrelation(x, y, given);
    const double z = 0.5 * std::log((1.0 + r) / (1.0 - r)) *
                     std::sqrt(static_cast<double>(cache.GetNumberOfRecords()) - static_cast<double>(s.size()) - 3.0);
    if (std::isnan(z) || std::fabs(z) > 6.0) return 0.0;
    const double t = 1.0 / (1.0 + 0.2316419 * std::fabs(z));
    return 0.7978846 * std::exp(-z * z / 2.0) * t *
           (0.31938153 + t * (-0.356563782 + t * (1.781477937 + t * (-1.821255978 + t * 1.330274429))));
}

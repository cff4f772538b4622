// The random rows of the function table. Each evaluates its arguments from left to right and then
// draws, in the order the samplers of the random generator define, so that a seeded evaluation is
// reproducible draw for draw.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "equations/function_library.h"
#include "equations/function_library_metalog.h"
#include "equations/function_library_rows.h"
#include "inference/random_generator.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Below this count Binomial keeps the generator's direct method (one uniform per trial); above it the
// direct method becomes slow and a rejection method takes over.
constexpr double kBinomialDirectLimit = 1.0e6;

// Poisson means up to this bound have counts far inside the int range (INT_MAX lies more than 30 000
// standard deviations above the mean).
constexpr double kPoissonIntLimit = 1.0e9;

constexpr double kHalfLog2Pi = 0.9189385332046728;

// The Stirling remainder fc(k) = ln k! - [(k + 1/2) ln(k + 1) - (k + 1) + ln(2 pi)/2]. Writing ln k!
// this way keeps the acceptance tests below free of the cancellation between terms of size k ln k,
// which would otherwise swamp them for counts in the billions.
double StirlingTail(double k) {
    static const auto small = [] {
        std::array<double, 10> t{};
        for (int i = 0; i < 10; ++i) {
            int sign = 0;
            const double stirling = (i + 0.5) * std::log(i + 1.0) - (i + 1.0) + kHalfLog2Pi;
            t[static_cast<size_t>(i)] = lgamma_r(i + 1.0, &sign) - stirling;
        }
        return t;
    }();
    if (k < 10) return small[static_cast<size_t>(k)];
    const double k1 = k + 1;
    const double k1sq = k1 * k1;
    return (1.0 / 12 - (1.0 / 360 - 1.0 / 1260 / k1sq) / k1sq) / k1;
}

// Poisson by Hörmann's transformed rejection with squeeze (PTRS), for lambda >= 10.
double PoissonPtrs(QUV_randomGenerator& g, double lambda) {
    const double slam = std::sqrt(lambda);
    const double loglam = std::log(lambda);
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double invAlpha = 1.1239 + 1.1328 / (b - 3.4);
    const double vr = 0.9277 - 3.6224 / (b - 2);
    for (;;) {
        const double u = g.Uniform() - 0.5;
        const double v = g.Uniform();
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + lambda + 0.43);
        if (us >= 0.07 && v <= vr) return k;
        if (k < 0 || (us < 0.013 && v > us)) continue;
        // ln of the probability of k: -lambda + k ln(lambda) - ln k!, with d = k + 1 - lambda.
        const double d = k + 1 - lambda;
        const double logP =
            d - (k + 0.5) * std::log1p(d / lambda) - 0.5 * loglam - kHalfLog2Pi - StirlingTail(k);
        if (std::log(v) + std::log(invAlpha) - std::log(a / (us * us) + b) <= logP) return k;
    }
}

// Binomial for p <= 0.5 by Hörmann's transformed rejection (BTRS), for n * p >= 10.
double BinomialBtrs(QUV_randomGenerator& g, double n, double p) {
    const double q = 1.0 - p;
    const double spq = std::sqrt(n * p * q);
    const double b = 1.15 + 2.53 * spq;
    const double a = -0.0873 + 0.0248 * b + 0.01 * p;
    const double c = n * p + 0.5;
    const double vr = 0.92 - 4.2 / b;
    const double alpha = (2.83 + 5.1 / b) * spq;
    const double r = p / q;
    const double m = std::floor((n + 1) * p);
    const double h =
        (m + 0.5) * std::log((m + 1) / (r * (n - m + 1))) + StirlingTail(m) + StirlingTail(n - m);
    for (;;) {
        const double u = g.Uniform() - 0.5;
        double v = g.Uniform();
        const double us = 0.5 - std::fabs(u);
        const double k = std::floor((2 * a / us + b) * u + c);
        if (k < 0 || k > n) continue;
        if (us >= 0.07 && v <= vr) return k;
        v = std::log(v * alpha / (a / (us * us) + b));
        const double bound = h + (n + 1) * std::log1p((k - m) / (n - k + 1)) +
                             (k + 0.5) * std::log((n - k + 1) / (k + 1) * r) - StirlingTail(k) -
                             StirlingTail(n - k);
        if (v <= bound) return k;
    }
}

// Binomial for p <= 0.5 and small n * p by inversion of the distribution function; the expected number
// of steps is about n * p + 1.
double BinomialInversion(QUV_randomGenerator& g, double n, double p) {
    const double q = 1.0 - p;
    const double s = p / q;
    const double a = (n + 1) * s;
    double r = std::exp(n * std::log1p(-p));
    double u = g.Uniform();
    double x = 0;
    while (u > r && x < n) {
        u -= r;
        ++x;
        r *= a / x - s;
        // Rounding can leave u above the remaining mass; start over rather than walk off the end.
        if (r <= 0) {
            r = std::exp(n * std::log1p(-p));
            u = g.Uniform();
            x = 0;
        }
    }
    return x;
}

}  // namespace

double QUV_poissonDraw(QUV_randomGenerator& g, double lambda) {
    // The generator's sampler returns an int; it serves every mean whose counts fit one with
    // overwhelming probability. Larger means are drawn here by the same transformed rejection method,
    // with the count kept as a double.
    if (!(lambda > kPoissonIntLimit)) return g.Poisson(lambda);
    if (std::isinf(lambda)) return lambda;
    return PoissonPtrs(g, lambda);
}

double QUV_binomialDraw(QUV_randomGenerator& g, double n, double p) {
    if (n <= kBinomialDirectLimit) return g.Binomial(n <= 0 ? 0 : static_cast<int>(n), p);
    // The direct method counts the uniforms below p; keep its outcomes at the ends of the range.
    if (!(p > 0)) return 0.0;
    if (p >= 1) return n;
    const bool flip = p > 0.5;
    const double pp = flip ? 1.0 - p : p;
    const double k = (n * pp >= 10) ? BinomialBtrs(g, n, pp) : BinomialInversion(g, n, pp);
    return flip ? n - k : k;
}

double QUV_evalBernoulli(const QUV_stdFunctionCall& c) { return c.generator->Bernoulli(c.Arg(0)); }

double QUV_evalBeta(const QUV_stdFunctionCall& c) {
    const double a = c.Arg(0);
    const double b = c.Arg(1);
    return c.generator->Beta(a, b);
}

double QUV_evalBinomial(const QUV_stdFunctionCall& c) {
    const double n = std::trunc(c.Arg(0));
    const double p = c.Arg(1);
    if (!std::isfinite(n)) return kNaN;
    return QUV_binomialDraw(*c.generator, n, p);
}

double QUV_evalCustomPdf(const QUV_stdFunctionCall& c) {
    const size_t m = c.args.size() / 2;
    QUV_valueBuffer<64> v(2 * m);
    for (size_t i = 0; i < 2 * m; ++i) v[i] = c.Arg(i);
    return c.generator->CustomPDF(static_cast<int>(m), v.get(), v.get() + m);
}

double QUV_evalDiscrete(const QUV_stdFunctionCall& c) {
    const size_t m = c.args.size() / 2;
    QUV_valueBuffer<64> w(m);
    double total = 0.0;
    for (size_t i = 0; i < m; ++i) {
        w[i] = c.Arg(m + i);
        total += w[i];
    }
    const double u = c.generator->Uniform();
    const int chosen = QUV_pickWeightedIndex(w.get(), static_cast<int>(m), u * total);
    return c.Arg(static_cast<size_t>(chosen));
}

double QUV_evalExponential(const QUV_stdFunctionCall& c) { return c.generator->Exponential(c.Arg(0)); }

double QUV_evalGamma(const QUV_stdFunctionCall& c) {
    const double shape = c.Arg(0);
    const double scale = c.Arg(1);
    return c.generator->Gamma(shape, scale);
}

double QUV_evalLognormal(const QUV_stdFunctionCall& c) {
    const double mu = c.Arg(0);
    const double sigma = c.Arg(1);
    const double z = c.generator->Normal(0.0, 1.0);
    return std::exp(mu + sigma * z);
}

double QUV_evalMetalog(const QUV_stdFunctionCall& c) {
    const size_t count = c.args.size();
    QUV_valueBuffer<64> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = c.Arg(i);
    const double lower = v[0];
    const double upper = v[1];
    const double terms = std::trunc(v[2]);
    const int k = static_cast<int>((count - 3) / 2);
    // Fewer points than terms leave the coefficients undetermined; such a call has no value.
    if (!(terms >= 2 && terms <= k)) return kNaN;
    const int n = static_cast<int>(terms);
    const double* x = v.get() + 3;
    const double* y = x + k;

    if (c.context != nullptr) {
        const uint64_t key = reinterpret_cast<uintptr_t>(c.node);
        auto* item = dynamic_cast<MetalogCacheItem*>(c.context->GetCacheItem(key));
        bool same = item != nullptr && item->argValues.size() == count;
        for (size_t i = 0; same && i < count; ++i) same = item->argValues[i] == v[i];
        if (!same) {
            if (item == nullptr) {
                item = new MetalogCacheItem();
                c.context->SetCacheItem(key, item);
            }
            item->argValues.assign(v.get(), v.get() + count);
            item->coefficients.resize(static_cast<size_t>(n));
            QUV_metalogFit(k, x, y, n, item->coefficients.data(), lower, upper);
        }
        return c.generator->Metalog(n, item->coefficients.data(), lower, upper);
    }
    QUV_valueBuffer<20> a(static_cast<size_t>(n));
    QUV_metalogFit(k, x, y, n, a.get(), lower, upper);
    return c.generator->Metalog(n, a.get(), lower, upper);
}

double QUV_evalMetalogA(const QUV_stdFunctionCall& c) {
    const size_t n = c.args.size() - 2;
    QUV_valueBuffer<32> a(n);
    for (size_t i = 0; i < n; ++i) a[i] = c.Arg(i + 2);
    const double lower = c.Arg(0);
    const double upper = c.Arg(1);
    return c.generator->Metalog(static_cast<int>(n), a.get(), lower, upper);
}

double QUV_evalNormal(const QUV_stdFunctionCall& c) {
    const double mean = c.Arg(0);
    const double sd = c.Arg(1);
    return c.generator->Normal(mean, sd);
}

double QUV_evalPoisson(const QUV_stdFunctionCall& c) { return QUV_poissonDraw(*c.generator, c.Arg(0)); }

double QUV_evalSteps(const QUV_stdFunctionCall& c) {
    const size_t m = (c.args.size() - 1) / 2;
    QUV_valueBuffer<64> v(2 * m + 1);
    for (size_t i = 0; i < 2 * m + 1; ++i) v[i] = c.Arg(i);
    return c.generator->Steps(static_cast<int>(m + 1), v.get(), v.get() + m + 1);
}

double QUV_evalTriangular(const QUV_stdFunctionCall& c) {
    const double lo = c.Arg(0);
    const double mode = c.Arg(1);
    const double hi = c.Arg(2);
    return c.generator->Triangular(lo, mode, hi);
}

double QUV_evalTruncNormal(const QUV_stdFunctionCall& c) {
    const double mean = c.Arg(0);
    const double sd = c.Arg(1);
    const double lower = c.Arg(2);
    if (c.args.size() == 3) return c.generator->LowerTruncNormal(mean, sd, lower);
    const double upper = c.Arg(3);
    return c.generator->TruncNormal(mean, sd, lower, upper);
}

double QUV_evalUniform(const QUV_stdFunctionCall& c) {
    const double a = c.Arg(0);
    const double b = c.Arg(1);
    return c.generator->UniformRange(a, b);
}

double QUV_evalUniformInt(const QUV_stdFunctionCall& c) {
    const double a = std::trunc(c.Arg(0));
    const double b = std::trunc(c.Arg(1));
    // An empty or unbounded range has no integer to give; nothing is drawn.
    if (!std::isfinite(a) || !std::isfinite(b) || b < a) return kNaN;
    const double size = b - a + 1;
    if (size <= static_cast<double>(INT32_MAX))
        return a + c.generator->UniformInt(static_cast<uint32_t>(size));
    // Wider ranges than an int can count: one output modulo the size would favour the low end heavily
    // near 2^32, so the position comes from a 53-bit uniform instead.
    const double r = std::floor(c.generator->Uniform() * size);
    return r >= size ? b : a + r;
}

double QUV_evalWeibull(const QUV_stdFunctionCall& c) {
    const double scale = c.Arg(0);
    const double shape = c.Arg(1);
    return c.generator->Weibull(scale, shape);
}

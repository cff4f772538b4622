#include "inference/random_generator.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <numbers>
#include <utility>

#include "core/numeric.h"
#include "equations/function_library_metalog.h"

namespace {

constexpr uint32_t kDefaultX = 123456789u;
constexpr uint32_t kDefaultY = 987654321u;
constexpr uint32_t kDefaultZ = 43219876u;
constexpr uint32_t kDefaultC = 6543217u;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kInvSqrt2Pi = 0.3989422804014327;

// Up to this mean the product-of-uniforms Poisson method is exact: exp(-lambda) is still a normal
// double. Beyond it the product underflows before reaching exp(-lambda) and the count stalls near 745.
constexpr double kProductPoissonLimit = 700.0;
// A Poisson mean this large (INT_MAX plus about 30 000 standard deviations) has no count that fits an int.
constexpr double kPoissonSaturation = 4294967296.0;

uint32_t JenkinsHash(uint32_t a) {
    a = (a + 0x7ED55D16u) + (a << 12);
    a = (a ^ 0xC761C23Cu) ^ (a >> 19);
    a = (a + 0x165667B1u) + (a << 5);
    a = (a + 0xD3A2646Cu) ^ (a << 9);
    a = (a + 0xFD7046C5u) + (a << 3);
    a = (a ^ 0xB55A4F09u) ^ (a >> 16);
    return a;
}

double StdNormalDensity(double t) {
    return std::exp(-t * t / 2.0) * kInvSqrt2Pi;
}

// A seed for seeding with 0. Clock, calendar time and address alone repeat when one object is seeded
// twice within one clock tick; the counter keeps successive seedings apart. The first seeding of the
// process adds nothing to the clock-and-address mix.
uint32_t ClockSeed(const void* object) {
    static std::atomic<uint32_t> seedings{0};
    uint32_t count = seedings.fetch_add(1, std::memory_order_relaxed);
    uint64_t address = reinterpret_cast<uintptr_t>(object);
    uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(QUV_time())) ^
                    static_cast<uint32_t>(static_cast<uint64_t>(QUV_clock())) ^
                    static_cast<uint32_t>(address) ^ static_cast<uint32_t>(address >> 32);
    return seed ^ (count * 0x9E3779B9u);
}

}  // namespace

// The generator's words copied into locals for the length of one public call, so that rejection loops
// keep them in registers across calls of exp and log; StoreTo writes them back once.
struct QUV_randomGenerator::Stream {
    uint32_t x, y, z, c;
    double spare;
    bool hasSpare;

    explicit Stream(const QUV_randomGenerator& g)
        : x(g.x), y(g.y), z(g.z), c(g.c), spare(g.spare), hasSpare(g.hasSpare) {}

    void StoreTo(QUV_randomGenerator& g) const {
        g.x = x;
        g.y = y;
        g.z = z;
        g.c = c;
        g.spare = spare;
        g.hasSpare = hasSpare;
    }

    uint32_t Next() { return Step(x, y, z, c); }

    double Uniform() {
        uint32_t a = Next();
        uint32_t b = Next();
        return Combine(a, b);
    }

    // A uniform in (0, 1): U redrawn while ln U is not finite.
    double PositiveUniform() {
        double u;
        do u = Uniform();
        while (u == 0.0);
        return u;
    }

    double StdNormal() {
        if (hasSpare) {
            hasSpare = false;
            return spare;
        }
        double p, q, s;
        do {
            p = 2.0 * Uniform() - 1.0;
            q = 2.0 * Uniform() - 1.0;
            s = p * p + q * q;
        } while (s == 0.0 || s >= 1.0);
        double m = std::sqrt(-2.0 * std::log(s) / s);
        spare = q * m;
        hasSpare = true;
        return p * m;
    }

    // Gamma(k, 1) for a finite k > 0.
    double StdGamma(double k) {
        if (k < 1.0) {
            // Ahrens and Dieter's GS: a power density on [0, 1] mixed with a shifted exponential on
            // [1, inf), each thinned by the factor the gamma density lacks.
            const double b = std::numbers::e / (k + std::numbers::e);
            for (;;) {
                double u1 = Uniform();
                double u2 = Uniform();
                double value, g;
                if (u1 < b) {
                    value = std::pow(u2, 1.0 / k);
                    g = b * std::exp(-value);
                } else {
                    value = 1.0 - std::log(u2);
                    g = std::pow(value, k - 1.0) * (1.0 - b) + b;
                }
                if (u1 < g) return value;
            }
        }
        if (k <= 6.0 && k == std::floor(k)) {
            const int n = static_cast<int>(k);
            double product;
            do {
                product = 1.0;
                for (int i = 0; i < n; ++i) product *= Uniform();
            } while (product == 0.0);
            return -std::log(product);
        }
        // Rejection from a Cauchy proposal centred at the mode k - 1.
        const double a = k - 1.0;
        const double s2 = 2.0 * k - 1.0;
        // 2k - 1 overflows only for shapes near the largest double; the product form keeps s finite.
        const double s = std::isfinite(s2) ? std::sqrt(s2) : std::sqrt(2.0) * std::sqrt(k - 0.5);
        for (;;) {
            double yc, value;
            do {
                yc = std::tan(std::numbers::pi * Uniform());
                value = s * yc + a;
            } while (value <= 0.0);
            double e = std::exp(a * std::log(value / a) - s * yc);
            if (!(Uniform() > (1.0 + yc * yc) * e)) return value;
        }
    }

    // Both parameters finite and positive.
    double BetaDraw(double a, double b) {
        if (a >= 1.0 || b >= 1.0) {
            for (;;) {
                double gx = StdGamma(a);
                double gy = StdGamma(b);
                double sum = gx + gy;
                // Halving is exact, so this only rescues sums that overflow.
                double r = std::isfinite(sum) ? gx / sum : (gx / 2.0) / (gx / 2.0 + gy / 2.0);
                if (std::isfinite(r)) return r;
            }
        }
        // Johnk's method.
        for (;;) {
            double u1 = Uniform();
            double u2 = Uniform();
            double px = std::pow(u1, 1.0 / a);
            double py = std::pow(u2, 1.0 / b);
            double sum = px + py;
            if (sum > 1.0) continue;
            if (sum > 0.0) return px / sum;
            // Both powers underflowed (tiny a and b make this the usual case): the pair is accepted, and
            // its ratio is taken from ln y - ln x = ln u2 / b - ln u1 / a instead of redrawing almost
            // without end. The difference is formed relative to the smaller parameter, so that
            // subnormal parameters do not turn both logarithms into -inf.
            const double m = std::min(a, b);
            const double scaledDiff = std::log(u2) * (m / b) - std::log(u1) * (m / a);
            double r = 1.0 / (1.0 + std::exp(scaledDiff / m));
            if (std::isfinite(r)) return r;
        }
    }

    // Standard normal restricted to [a, b] by proposing uniformly on [a, b].
    double UniformProposal(double a, double b) {
        const double m = (a < 0.0 && 0.0 < b) ? StdNormalDensity(0.0) : StdNormalDensity(a);
        if (m >= std::numeric_limits<double>::min()) {
            for (;;) {
                double v = a + Uniform() * (b - a);
                if (!(StdNormalDensity(v) < Uniform() * m)) return v;
            }
        }
        // Far in the tail the densities underflow; compare their ratio instead.
        for (;;) {
            double v = a + Uniform() * (b - a);
            if (!(std::exp(-(v - a) * (v + a) / 2.0) < Uniform())) return v;
        }
    }

    // Standard normal restricted to [a, b], a > 0, by an exponential proposal of rate a (b may be +inf).
    double ExponentialProposal(double a, double b) {
        for (;;) {
            double z = -std::log(PositiveUniform()) / a;
            if (Uniform() > std::exp(-z * z / 2.0) || a + z > b) continue;
            return a + z;
        }
    }

    // Standard normal restricted to [a, b] with 0 < a < b.
    double PositiveInterval(double a, double b) {
        double da = StdNormalDensity(a);
        double db = StdNormalDensity(b);
        // Past about 38 standard deviations both densities underflow to 0; their ratio does not.
        double ratio = (db > 0.0) ? da / db : std::exp((b - a) * (b + a) / 2.0);
        if (ratio <= 2.18) return UniformProposal(a, b);
        if (a < 0.725) {
            double v;
            do v = std::fabs(StdNormal());
            while (!(a <= v && v <= b));
            return v;
        }
        return ExponentialProposal(a, b);
    }

    // Standard normal restricted to [a, +inf).
    double LowerTruncated(double a) {
        if (a < 0.45) {
            double v;
            do v = StdNormal();
            while (!(v >= a));
            return v;
        }
        return ExponentialProposal(a, kInfinity);
    }

    // Standard normal restricted to [a, b] for finite a < b; NaN when the bounds fit no case (NaN).
    double TwoSided(double a, double b) {
        if (a <= 0.0 && 0.0 <= b) {
            if (StdNormalDensity(a) > 0.15 && StdNormalDensity(b) > 0.15) return UniformProposal(a, b);
            double v;
            do v = StdNormal();
            while (!(a <= v && v <= b));
            return v;
        }
        if (a > 0.0) return PositiveInterval(a, b);
        if (b < 0.0) return -PositiveInterval(-b, -a);
        return kNaN;
    }
};

QUV_randomGenerator::QUV_randomGenerator(int seed) {
    Seed(seed);
}

void QUV_randomGenerator::Seed(int seed) {
    hasSpare = false;
    spare = 0.0;
    x = kDefaultX;
    y = kDefaultY;
    z = kDefaultZ;
    c = kDefaultC;
    uint32_t s = static_cast<uint32_t>(seed);
    if (s == 0) s = ClockSeed(this);
    uint32_t h1 = JenkinsHash(s);
    x ^= h1;
    uint32_t h2 = JenkinsHash(h1 ^ 0xA5A5A5A5u);
    y ^= h2;
    uint32_t h3 = JenkinsHash(h2 ^ 0xFF1122EEu);
    z ^= h3;
    Stream st(*this);
    for (int i = 0; i < 7; ++i) st.Next();
    st.StoreTo(*this);
}

int QUV_randomGenerator::UniformInt(uint32_t n) {
    if (n == 0) return 0;
    return static_cast<int>(Next() % n);
}

double QUV_randomGenerator::UniformRange(double a, double b) {
    return a + Uniform() * (b - a);
}

double QUV_randomGenerator::Normal(double mean, double sd) {
    if (sd < 0.0) return kNaN;
    Stream st(*this);
    double r = st.StdNormal();
    st.StoreTo(*this);
    return r * sd + mean;
}

double QUV_randomGenerator::Gamma(double shape, double scale) {
    if (!(shape > 0.0) || !(scale > 0.0) || !std::isfinite(shape) || !std::isfinite(scale)) return kNaN;
    Stream st(*this);
    double r = st.StdGamma(shape);
    st.StoreTo(*this);
    return r * scale;
}

double QUV_randomGenerator::Weibull(double scale, double shape) {
    Stream st(*this);
    double u = st.PositiveUniform();
    st.StoreTo(*this);
    return scale * std::pow(-std::log(u), 1.0 / shape);
}

double QUV_randomGenerator::Beta(double a, double b) {
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return kNaN;
    Stream st(*this);
    double r = st.BetaDraw(a, b);
    st.StoreTo(*this);
    return r;
}

double QUV_randomGenerator::Triangular(double min, double mode, double max) {
    double u = Uniform();
    if ((mode - min) / (max - min) >= u) return min + std::sqrt((max - min) * (mode - min) * u);
    return max - std::sqrt((max - mode) * (max - min) * (1.0 - u));
}

double QUV_randomGenerator::Bernoulli(double p) {
    if (!std::isfinite(p)) return kNaN;
    return Uniform() < p ? 1.0 : 0.0;
}

double QUV_randomGenerator::Exponential(double rate) {
    Stream st(*this);
    double u = st.PositiveUniform();
    st.StoreTo(*this);
    return -std::log(u) / rate;
}

int QUV_randomGenerator::Binomial(int n, double p) {
    if (n <= 0) return 0;
    Stream st(*this);
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (st.Uniform() < p) ++count;
    st.StoreTo(*this);
    return count;
}

int QUV_randomGenerator::Poisson(double lambda) {
    if (!(lambda > 0.0)) return -1;
    if (lambda >= kPoissonSaturation) return INT_MAX;
    Stream st(*this);
    int k;
    if (lambda <= kProductPoissonLimit) {
        const double limit = std::exp(-lambda);
        k = -1;
        double product = 1.0;
        do {
            product *= st.Uniform();
            ++k;
        } while (product > limit);
    } else {
        // Hormann's PTRS: transformed rejection with squeeze, constant expected cost in lambda.
        const double root = std::sqrt(lambda);
        const double logLambda = std::log(lambda);
        const double b = 0.931 + 2.53 * root;
        const double a = -0.059 + 0.02483 * b;
        const double invAlpha = 1.1239 + 1.1328 / (b - 3.4);
        const double vr = 0.9277 - 3.6224 / (b - 2.0);
        double count;
        for (;;) {
            double u = st.Uniform() - 0.5;
            double v = st.Uniform();
            double us = 0.5 - std::fabs(u);
            count = std::floor((2.0 * a / us + b) * u + lambda + 0.43);
            if (us >= 0.07 && v <= vr) break;
            if (!(count >= 0.0) || (us < 0.013 && v > us)) continue;
            if (std::log(v) + std::log(invAlpha) - std::log(a / (us * us) + b) <=
                -lambda + count * logLambda - std::lgamma(count + 1.0))
                break;
        }
        k = count >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(count);
    }
    st.StoreTo(*this);
    return k;
}

double QUV_randomGenerator::Steps(int count, const double* edges, const double* weights) {
    if (count < 2 || edges == nullptr || weights == nullptr) return kNaN;
    const int bins = count - 1;
    double total = 0.0;
    for (int i = 0; i < bins; ++i) total += (edges[i + 1] - edges[i]) * weights[i];
    Stream st(*this);
    const double target = total * st.Uniform();
    int bin = 0;
    if (bins > 1) {
        bin = bins - 1;
        double sum = 0.0;
        for (int i = 0; i < bins; ++i) {
            sum += (edges[i + 1] - edges[i]) * weights[i];
            if (target <= sum) {
                bin = i;
                break;
            }
        }
    }
    double r = edges[bin] + st.Uniform() * (edges[bin + 1] - edges[bin]);
    st.StoreTo(*this);
    return r;
}

double QUV_randomGenerator::CustomPDF(int count, const double* points, const double* densities) {
    if (count < 2 || points == nullptr || densities == nullptr) return kNaN;
    // The doubled trapezoid areas are recomputed in the search rather than buffered: the same
    // expression gives the same bits, and nothing is allocated whatever the count.
    auto doubledArea = [&](int i) { return (densities[i] + densities[i + 1]) * (points[i + 1] - points[i]); };
    double total = 0.0;
    for (int i = 0; i + 1 < count; ++i) total += doubledArea(i);
    Stream st(*this);
    const double target = total * st.Uniform();
    int n = count - 2;
    double sum = 0.0;
    for (int i = 0; i <= count - 3; ++i) {
        sum += doubledArea(i);
        if (sum > target) {
            n = i;
            break;
        }
    }
    const double f = st.Uniform();
    const double width = points[n + 1] - points[n];
    const double low = std::min(densities[n], densities[n + 1]);
    const double half = std::fabs(densities[n + 1] - densities[n]) / 2.0;
    double r;
    if (low / (half + low) > st.Uniform())
        r = points[n] + width * f;
    else if (densities[n + 1] > densities[n])
        r = points[n] + width * std::sqrt(f);
    else
        r = points[n + 1] - width * std::sqrt(1.0 - f);
    st.StoreTo(*this);
    return r;
}

void QUV_randomGenerator::RandomDistribution(int count, double* out) {
    if (count <= 0 || out == nullptr) return;
    Stream st(*this);
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        out[i] = st.PositiveUniform();
        sum += out[i];
    }
    st.StoreTo(*this);
    const double factor = 1.0 / sum;
    for (int i = 0; i < count; ++i) out[i] *= factor;
}

double QUV_randomGenerator::TruncNormal(double mean, double sd, double lower, double upper) {
    const bool lowerInf = std::isinf(lower);
    const bool upperInf = std::isinf(upper);
    if (lowerInf && upperInf) return upper > lower ? Normal(mean, sd) : kNaN;
    Stream st(*this);
    double r = kNaN;
    if (lowerInf && std::isfinite(upper)) {
        if (lower > 0.0) return kNaN;
        r = mean - sd * st.LowerTruncated((mean - upper) / sd);
    } else if (std::isfinite(lower) && upperInf) {
        if (upper < 0.0) return kNaN;
        r = mean + sd * st.LowerTruncated((lower - mean) / sd);
    } else if (std::isfinite(lower) && std::isfinite(upper)) {
        const double a = (lower - mean) / sd;
        const double b = (upper - mean) / sd;
        if (a >= b) return kNaN;
        r = mean + sd * st.TwoSided(a, b);
    } else {
        return kNaN;  // a NaN bound
    }
    st.StoreTo(*this);
    return r;
}

double QUV_randomGenerator::LowerTruncNormal(double mean, double sd, double lower) {
    Stream st(*this);
    double r = mean + sd * st.LowerTruncated((lower - mean) / sd);
    st.StoreTo(*this);
    return r;
}

double QUV_randomGenerator::Metalog(int termCount, const double* coefficients, double lower, double upper) {
    if (lower >= upper || termCount < 2 || coefficients == nullptr) return kNaN;
    const double q = QUV_metalogQuantile(termCount, coefficients, Uniform());
    const bool lowerFinite = std::fabs(lower) <= std::numeric_limits<double>::max();
    const bool upperFinite = std::fabs(upper) <= std::numeric_limits<double>::max();
    if (lowerFinite && upperFinite) {
        const double e = std::exp(q);
        return (upper * e + lower) / (e + 1);
    }
    if (upperFinite) return upper - std::exp(-q);
    if (lowerFinite) return lower + std::exp(q);
    return q;
}

double QUV_randomGenerator::SampleInInterval(int i, int intervalCount, const double* bounds,
                                             const double* probabilities) {
    if (bounds == nullptr || i < 0 || i >= intervalCount) return kNaN;
    if (std::isfinite(bounds[i]) && std::isfinite(bounds[i + 1]))
        return bounds[i] + Uniform() * (bounds[i + 1] - bounds[i]);
    double scale, boundary, direction;
    if (QUV_intervalTail(i, intervalCount, bounds, probabilities, scale, boundary, direction) != 0)
        return kNaN;
    return boundary + direction * std::fabs(Normal(0.0, scale));
}

void QUV_randomGenerator::Shuffle(int* values, int count) {
    if (values == nullptr || count < 2) return;
    Stream st(*this);
    for (int k = count; k >= 2; --k) {
        uint32_t j = st.Next() % static_cast<uint32_t>(k);
        std::swap(values[k - 1], values[j]);
    }
    st.StoreTo(*this);
}

int QUV_pickWeightedIndex(const double* weights, int count, double x) {
    if (weights == nullptr || count <= 0) return -1;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += weights[i];
        if (x < sum) return i;
    }
    return count - 1;
}

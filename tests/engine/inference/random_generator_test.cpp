/*
 * Checks the seeded random generator on four levels: the exact output stream, how many outputs a
 * sampler consumes, the exact or statistical distribution of its draws, and its results for bad or
 * extreme parameters. Expected values come from an independent stream, or from a second generator
 * with the same seed or copied at the same point, which is then read in step with the one under
 * test. The statistical tests build tables of cases and hand them to one checker that compares
 * sample mean, variance and range. Seeds are fixed except where seed 0 itself is tested, so those
 * tolerances face the same draws on each run.
 */
#include "inference/random_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An independent JKISS, started from a given state, to check the generator's stream against.
struct ReferenceJkiss {
    // The tests initialise these four words by position, so their order matters. They are unsigned
    // because the steps below rely on wrapping modulo 2^32.
    uint32_t x, y, z, c;
    uint32_t Next() {
        x = 314527869u * x + 1234567u;
        y ^= y << 5;
        y ^= y >> 7;
        y ^= y << 22;
        // The ull suffix makes this a 64-bit product. It cannot overflow: even with z and c at
        // 2^32 - 1 the sum is 4294584394 * (2^32 - 1), below 2^64. The low half becomes the new z
        // and the high half the carry for the next call.
        uint64_t t = 4294584393ull * z + c;
        z = static_cast<uint32_t>(t);
        c = static_cast<uint32_t>(t >> 32);
        return x + y + z;
    }
};

// How many outputs of Next `after` is ahead of `before`, searched up to limit; -1 when no offset fits.
int OutputsConsumed(const QUV_randomGenerator& before, const QUV_randomGenerator& after, int limit = 64) {
    // Works on copies, so neither argument advances. Offsets are tried upwards, so the smallest
    // match is returned, and four equal 32-bit outputs in a row count as a match. Only Next is
    // compared: a cached normal deviate does not show up here and needs its own check.
    for (int n = 0; n <= limit; ++n) {
        QUV_randomGenerator probe = before;
        for (int i = 0; i < n; ++i) probe.Next();
        QUV_randomGenerator target = after;
        bool same = true;
        for (int i = 0; i < 4 && same; ++i) same = probe.Next() == target.Next();
        if (same) return n;
    }
    return -1;
}

TEST(RandomGenerator, SeedOneGivesTheKnownStateAndOutputs) {
    QUV_randomGenerator g(1);
    // Copied before anything is drawn, so the copy still holds the seeded state that the reference
    // below starts from.
    QUV_randomGenerator copy = g;
    EXPECT_EQ(g.Next(), 3914366201u);
    EXPECT_EQ(g.Next(), 1206769896u);
    EXPECT_EQ(g.Next(), 1395438764u);

    // Four words determine every later output, so a long agreement pins the seeded state down.
    ReferenceJkiss ref{4159009268u, 3448768804u, 240541729u, 670965990u};
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(copy.Next(), ref.Next()) << "output " << i;
}

TEST(RandomGenerator, UniformTakesTheHighBitsOfTwoOutputs) {
    QUV_randomGenerator g(1);
    ReferenceJkiss ref{4159009268u, 3448768804u, 240541729u, 670965990u};
    for (int i = 0; i < 1000; ++i) {
        // The shifts keep 26 and 27 bits, and 134217728 is 2^27, so the first output fills the
        // high part of a 53-bit integer and the second the low part. A double holds such an
        // integer exactly, which allows exact comparison. For example a = 2^25 and b = 0 give 2^52
        // * 2^-53 = 0.5. The largest result is 1 - 2^-53, so 1 is never reached.
        uint64_t a = ref.Next() >> 6;
        uint64_t b = ref.Next() >> 5;
        double expected = std::ldexp(static_cast<double>(a * 134217728ull + b), -53);
        ASSERT_EQ(g.Uniform(), expected);
    }
}

// Every sampler in one mixed stream, so that a change in any draw order shows up as a different trace.
std::vector<double> MixedTrace(QUV_randomGenerator& g) {
    // Each round appends 30 values, 1500 in all. The generator is taken by reference and left
    // advanced, so a caller that wants the same trace again must seed it again. The calls share
    // one stream, so inserting or reordering one changes the values after it.
    std::vector<double> t;
    const double edges[] = {0, 1, 3}, weights[] = {2, 1};
    const double points[] = {0, 1, 2}, densities[] = {0, 2, 0};
    const double bounds[] = {-kInf, 0, 1, kInf};
    // Not reset between rounds: each shuffle starts from the order the previous one left, so a
    // differing permutation carries on into later rounds.
    int values[] = {0, 1, 2, 3, 4};
    double dist[3];
    for (int round = 0; round < 50; ++round) {
        t.push_back(g.Uniform());
        t.push_back(g.UniformInt(17));
        t.push_back(g.UniformRange(-1, 2));
        t.push_back(g.Normal(1, 2));
        t.push_back(g.Gamma(0.5, 1));
        t.push_back(g.Gamma(2.5, 1));
        t.push_back(g.Gamma(3, 1));
        t.push_back(g.Weibull(1, 2));
        t.push_back(g.Beta(2, 3));
        t.push_back(g.Beta(0.5, 0.5));
        t.push_back(g.Triangular(0, 1, 3));
        t.push_back(g.Bernoulli(0.4));
        t.push_back(g.Exponential(3));
        t.push_back(g.Binomial(7, 0.3));
        t.push_back(g.Poisson(3));
        t.push_back(g.Poisson(5000));
        t.push_back(g.Steps(3, edges, weights));
        t.push_back(g.CustomPDF(3, points, densities));
        g.RandomDistribution(3, dist);
        t.insert(t.end(), dist, dist + 3);
        t.push_back(g.TruncNormal(0, 1, -1, 2));
        t.push_back(g.TruncNormal(0, 1, 2, 5));
        t.push_back(g.LowerTruncNormal(0, 1, 1));
        // The index cycles through 0, 1 and 2, which covers the tail below 0, the finite interval
        // from 0 to 1 and the tail above 1.
        t.push_back(g.SampleInInterval(round % 3, 3, bounds, nullptr));
        g.Shuffle(values, 5);
        t.insert(t.end(), values, values + 5);
    }
    return t;
}

TEST(RandomGenerator, SameNonZeroSeedRepeatsEveryDraw) {
    QUV_randomGenerator a(12345), b(12345), other(12346);
    std::vector<double> ta = MixedTrace(a);
    std::vector<double> tb = MixedTrace(b);
    ASSERT_EQ(ta.size(), tb.size());
    // The comparison is exact, and since NaN never equals itself it also fails if a sampler
    // returns NaN for these valid parameters.
    for (size_t i = 0; i < ta.size(); ++i) ASSERT_EQ(ta[i], tb[i]) << "draw " << i;
    EXPECT_NE(MixedTrace(other), ta);

    // Seeding again restarts the stream, whatever was drawn and cached before.
    a.Normal(0, 1);
    // By now the generator has moved through a whole trace and one more normal draw, so an equal
    // trace shows that seeding restores the stream position and discards the cached deviate.
    a.Seed(12345);
    EXPECT_EQ(MixedTrace(a), ta);
}

TEST(RandomGenerator, SeedZeroDiffersFromSeedingToSeeding) {
    // Many seedings of one object follow each other within a single clock tick.
    QUV_randomGenerator g(0);
    // A set drops duplicates, so its size reaches 200 only if all the first outputs differ. The
    // output is read from a copy, which leaves the generator under test undrawn between seedings.
    std::set<uint32_t> firsts;
    for (int i = 0; i < 200; ++i) {
        g.Seed(0);
        QUV_randomGenerator probe = g;
        firsts.insert(probe.Next());
    }
    EXPECT_EQ(firsts.size(), 200u);
    QUV_randomGenerator a(0), b(0);
    EXPECT_NE(a.Next(), b.Next());
}

TEST(RandomGenerator, CopyContinuesTheSameStreamIncludingTheCachedNormal) {
    QUV_randomGenerator g(99);
    g.Normal(0, 1);  // leaves the second deviate of the pair cached
    QUV_randomGenerator copy = g;
    // Five draws use the cached deviate and then two full pairs, so both caches are empty again
    // when the raw streams are compared. Comparing Next alone would miss a copy that lost the
    // cached value.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.Normal(0, 1), copy.Normal(0, 1));
    EXPECT_EQ(g.Next(), copy.Next());
}

TEST(RandomGenerator, NormalDrawsPairsAndReturnsTheSecondFromTheCache) {
    for (int seed = 1; seed <= 20; ++seed) {
        QUV_randomGenerator g(seed);
        QUV_randomGenerator start = g;
        double first = g.Normal(0, 1);
        int used = OutputsConsumed(start, g);
        EXPECT_GT(used, 0);
        // One attempt takes two uniforms of two outputs each, and a rejected attempt is repeated,
        // so the total is a multiple of four. The search limit of 64 outputs leaves room for 16
        // attempts.
        EXPECT_EQ(used % 4, 0) << "four outputs per attempted pair";
        QUV_randomGenerator afterFirst = g;
        double second = g.Normal(0, 1);
        EXPECT_EQ(OutputsConsumed(afterFirst, g), 0);

        // The cached deviate is standard: it takes the mean and deviation of the call that returns it.
        QUV_randomGenerator h(seed);
        // The first and second deviates were drawn with mean 0 and deviation 1, so they are the
        // standard values themselves. The second generator gets other parameters on both calls,
        // which would expose a cache holding an already scaled value.
        EXPECT_EQ(h.Normal(5, 2), first * 2 + 5);
        EXPECT_EQ(h.Normal(-3, 0.5), second * 0.5 - 3);
    }
    // The two deviates of a pair are independent: consecutive draws are uncorrelated.
    QUV_randomGenerator pairs(12);
    const int n = 100000;
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) {
        double a = pairs.Normal(0, 1), b = pairs.Normal(0, 1);
        sxy += a * b;
        sxx += a * a;
        syy += b * b;
    }
    // The true means are 0, so the sums need no centring. The correlation of n independent pairs
    // has a standard error of about 1 / sqrt(n), here 0.0032, so the limit of six errors is about
    // 0.019.
    EXPECT_NEAR(sxy / std::sqrt(sxx * syy), 0, 6 / std::sqrt(double(n)));

    QUV_randomGenerator g(3);
    g.Normal(0, 1);
    g.Seed(3);  // drops the cached deviate
    QUV_randomGenerator fresh(3);
    EXPECT_EQ(g.Normal(0, 1), fresh.Normal(0, 1));
    // Both generators have drawn one pair from the same seed, so their streams must stand at the
    // same place. Had the cached deviate survived the seeding, this one would not have drawn at
    // all.
    EXPECT_EQ(OutputsConsumed(fresh, g), 0);

    QUV_randomGenerator z(8);
    // Zero is a valid deviation, unlike a negative one, and gives exactly the mean. The second
    // call covers the path through the cache.
    EXPECT_EQ(z.Normal(4.25, 0), 4.25);
    EXPECT_EQ(z.Normal(4.25, 0), 4.25);
}

// The number of outputs a call takes is part of its behaviour, because it shifts everything drawn
// later from the same generator. Counts are in calls of Next, so one uniform costs 2: Gamma with
// shape 3 takes three uniforms, hence 6. Rejected parameters must take nothing. Samplers whose
// count varies with rejection appear only with parameters that make them return early.
TEST(RandomGenerator, DrawCountsOfEachSampler) {
    const double two[] = {2, 5}, w1[] = {3};
    const double pts[] = {0, 1, 2}, dens[] = {1, 2, 1};
    int one[] = {7};
    int five[] = {1, 2, 3, 4, 5};
    double dist[3];
    struct Case {
        std::string name;
        std::function<void(QUV_randomGenerator&)> call;
        int outputs;
    };
    const std::vector<Case> cases = {
        {"Uniform", [](auto& g) { g.Uniform(); }, 2},
        {"UniformRange", [](auto& g) { g.UniformRange(3, 4); }, 2},
        {"UniformInt", [](auto& g) { g.UniformInt(7); }, 1},
        {"UniformInt of 0", [](auto& g) { g.UniformInt(0); }, 0},
        {"Bernoulli", [](auto& g) { g.Bernoulli(0.3); }, 2},
        {"Bernoulli NaN", [](auto& g) { g.Bernoulli(kNaN); }, 0},
        {"Bernoulli infinite", [](auto& g) { g.Bernoulli(kInf); }, 0},
        {"Exponential", [](auto& g) { g.Exponential(2); }, 2},
        {"Weibull", [](auto& g) { g.Weibull(1, 2); }, 2},
        {"Triangular", [](auto& g) { g.Triangular(0, 1, 2); }, 2},
        {"Gamma shape 1", [](auto& g) { g.Gamma(1, 2); }, 2},
        {"Gamma shape 3", [](auto& g) { g.Gamma(3, 2); }, 6},
        {"Gamma shape 6", [](auto& g) { g.Gamma(6, 1); }, 12},
        {"Gamma shape 0", [](auto& g) { g.Gamma(0, 1); }, 0},
        {"Gamma scale NaN", [](auto& g) { g.Gamma(2, kNaN); }, 0},
        {"Beta bad", [](auto& g) { g.Beta(-1, 2); }, 0},
        {"Binomial", [](auto& g) { g.Binomial(5, 0.5); }, 10},
        {"Binomial n 0", [](auto& g) { g.Binomial(0, 0.5); }, 0},
        {"Binomial n negative", [](auto& g) { g.Binomial(-4, 0.5); }, 0},
        {"Poisson 0", [](auto& g) { g.Poisson(0); }, 0},
        {"Steps with two edges", [&](auto& g) { g.Steps(2, two, w1); }, 4},
        {"Steps with one edge", [&](auto& g) { g.Steps(1, two, w1); }, 0},
        {"CustomPDF", [&](auto& g) { g.CustomPDF(3, pts, dens); }, 6},
        {"CustomPDF with one point", [&](auto& g) { g.CustomPDF(1, pts, dens); }, 0},
        {"RandomDistribution", [&](auto& g) { g.RandomDistribution(3, dist); }, 6},
        {"RandomDistribution empty", [&](auto& g) { g.RandomDistribution(0, dist); }, 0},
        {"Normal negative sd", [](auto& g) { g.Normal(0, -1); }, 0},
        {"TruncNormal empty", [](auto& g) { g.TruncNormal(0, 1, 2, 2); }, 0},
        {"Shuffle of one", [&](auto& g) { g.Shuffle(one, 1); }, 0},
        {"Shuffle of five", [&](auto& g) { g.Shuffle(five, 5); }, 4},
    };
    for (const Case& c : cases) {
        // A new generator for each case keeps the counts independent of table order. If no offset
        // up to the search limit fits, the reported count is -1.
        QUV_randomGenerator g(2024);
        QUV_randomGenerator before = g;
        c.call(g);
        EXPECT_EQ(OutputsConsumed(before, g), c.outputs) << c.name;
    }
}

// Samplers that are a closed formula of their uniforms give exactly that formula's value.
TEST(RandomGenerator, ClosedFormSamplersApplyTheirFormulaToTheNextUniforms) {
    struct Case {
        std::string name;
        std::function<double(QUV_randomGenerator&)> draw;
        // Both uniforms are passed to every formula so that one signature fits all; most formulas
        // leave one unnamed. Steps ignores the first because that uniform picks the bin, and with
        // two edges there is only one. The second places the value in it: 0.5 gives 2 + 0.5 * 3 =
        // 3.5.
        std::function<double(double, double)> formula;  // of the first two uniforms
    };
    const double two[] = {2, 5}, w1[] = {3};
    const std::vector<Case> cases = {
        {"UniformRange", [](auto& g) { return g.UniformRange(-2, 6); },
         [](double u, double) { return -2 + u * 8; }},
        {"Exponential", [](auto& g) { return g.Exponential(4); },
         [](double u, double) { return -std::log(u) / 4; }},
        {"Gamma shape 1", [](auto& g) { return g.Gamma(1, 2.5); },
         [](double u, double) { return -std::log(u) * 2.5; }},
        {"Gamma shape 2", [](auto& g) { return g.Gamma(2, 0.5); },
         [](double u, double v) { return -std::log(u * v) * 0.5; }},
        {"Weibull", [](auto& g) { return g.Weibull(3, 1.5); },
         [](double u, double) { return 3 * std::pow(-std::log(u), 1 / 1.5); }},
        {"Triangular", [](auto& g) { return g.Triangular(1, 2, 4); },
         [](double u, double) {
             // The mode 2 splits the range 1 to 4 at (2 - 1) / (4 - 1) = 1/3 of the probability.
             // Both branches meet there: u = 1/3 gives 1 + sqrt(1) = 2 and 4 - sqrt(6 * 2/3) = 2.
             return 1.0 / 3 >= u ? 1 + std::sqrt(3 * 1 * u) : 4 - std::sqrt(2 * 3 * (1 - u));
         }},
        {"Bernoulli", [](auto& g) { return g.Bernoulli(0.5); },
         [](double u, double) { return u < 0.5 ? 1.0 : 0.0; }},
        {"Steps with two edges", [&](auto& g) { return g.Steps(2, two, w1); },
         [](double, double v) { return 2 + v * 3; }},
    };
    for (const Case& c : cases) {
        for (int seed = 1; seed <= 40; ++seed) {
            QUV_randomGenerator g(seed), u(seed);
            // Declarators are evaluated left to right, so u1 is certain to be the earlier draw.
            double u1 = u.Uniform(), u2 = u.Uniform();
            // Equality is exact, so the formulas must keep the sampler's order of arithmetic.
            // Gamma with shape 2 takes the logarithm of the product; a sum of two logarithms could
            // differ in the last bit.
            ASSERT_EQ(c.draw(g), c.formula(u1, u2)) << c.name << " seed " << seed;
        }
    }
}

double NormalCdf(double t) {
    // Using erfc keeps small lower-tail probabilities accurate, where 1 + erf would cancel.
    // Infinite arguments work too: erfc gives 0 and 2, so the result is 0 or 1.
    return 0.5 * std::erfc(-t / std::numbers::sqrt2);
}
double NormalPdf(double t) {
    return std::isinf(t) ? 0.0 : std::exp(-t * t / 2) / std::sqrt(2 * std::numbers::pi);
}

struct Moments {
    // The second field is the variance, not the deviation: Normal(3, 2) is entered as {3, 4}.
    double mean, variance;
};

// Mean and variance of Normal(m, s) restricted to [lo, hi].
Moments TruncatedNormalMoments(double m, double s, double lo, double hi) {
    double a = (lo - m) / s, b = (hi - m) / s;
    double z = NormalCdf(b) - NormalCdf(a);
    double pa = NormalPdf(a), pb = NormalPdf(b);
    // At an infinite bound the product would be infinity times 0, which is NaN, so its limit 0 is
    // used instead.
    double ta = std::isinf(a) ? 0.0 : a * pa, tb = std::isinf(b) ? 0.0 : b * pb;
    // The mass z must not vanish. From about 40 deviations out both cumulative values round to the
    // same number and this would divide by zero, so intervals there use FarTailMoments.
    double shift = (pa - pb) / z;
    // For a standard normal on [-1, 1] the end densities are equal, so the shift is 0 and the mean
    // stays 0. With z = 0.6827 and densities of 0.2420 the variance is 1 - 0.4839 / 0.6827 =
    // 0.291.
    return {m + s * shift, s * s * (1 + (ta - tb) / z - shift * shift)};
}

Moments WeibullMoments(double scale, double shape) {
    // The k-th raw moment is scale^k * Gamma(1 + k / shape); the variance is the second raw moment
    // minus the squared mean.
    double g1 = std::tgamma(1 + 1 / shape), g2 = std::tgamma(1 + 2 / shape);
    return {scale * g1, scale * scale * (g2 - g1 * g1)};
}

Moments BetaMoments(double a, double b) {
    // For a = 2 and b = 3 this gives the mean 2/5 = 0.4 and the variance 6 / (25 * 6) = 0.04.
    return {a / (a + b), a * b / ((a + b) * (a + b) * (a + b + 1))};
}

// One row of a table for CheckMoments, filled by position. The bounds are inclusive, and infinite
// ones leave that side open.
struct MomentCase {
    std::string name;
    std::function<double(QUV_randomGenerator&)> draw;
    Moments expected;
    double lo, hi;  // support every draw must lie in
};

// Large seeded draws against the distribution's mean and variance. The tolerance is six standard
// errors, estimated from the sample itself for the variance; swapped parameters, a wrong method branch
// or a lost factor move the moments by far more.
void CheckMoments(const std::vector<MomentCase>& cases, int n = 200000) {
    for (const MomentCase& c : cases) {
        // Each case starts from the same seed, so adding or moving rows does not change the draws
        // of the others.
        QUV_randomGenerator g(7);
        // The draws are kept because the central moments need the sample mean, which is known only
        // after the first pass.
        std::vector<double> v(static_cast<size_t>(n));
        double sum = 0;
        for (double& d : v) {
            d = c.draw(g);
            sum += d;
        }
        double mean = sum / n, m2 = 0, m4 = 0;
        bool inside = true;
        for (double d : v) {
            double e = d - mean;
            m2 += e * e;
            m4 += e * e * e * e;
            // Comparisons with NaN are false, so a NaN draw fails this check as well.
            inside = inside && d >= c.lo && d <= c.hi;
        }
        m2 /= n;
        m4 /= n;
        EXPECT_TRUE(inside) << c.name << ": a draw outside its support";
        // The standard error of the mean uses the expected variance. For a uniform it is sqrt(1/12
        // / 200000) = 0.00065, so the mean may be off by about 0.0039.
        EXPECT_NEAR(mean, c.expected.mean, 6 * std::sqrt(c.expected.variance / n)) << c.name << " mean";
        // The sample variance has a standard error of sqrt((m4 - m2^2) / n). Rounding can push
        // that difference slightly below 0, hence the max, and the added 1e-12 keeps the tolerance
        // above 0 when it vanishes, as for two equally likely values.
        EXPECT_NEAR(m2, c.expected.variance, 6 * std::sqrt(std::max(m4 - m2 * m2, 0.0) / n) + 1e-12)
            << c.name << " variance";
    }
}

TEST(RandomGenerator, ContinuousSamplersHaveTheirDistributionsMoments) {
    // Step weights are heights, not masses. Height 2 over width 1 and height 1 over width 2 are
    // equal areas, so each bin gets probability 1/2 and the mean is (0.5 + 2) / 2 = 1.25. Read as
    // masses, the weights would give a mean of 1.
    const double stepEdges[] = {0, 1, 3}, stepWeights[] = {2, 1};
    // The density tables need not integrate to 1: this triangle has area 2, as do the rising and
    // falling ones below. The expected moments belong to the normalised densities.
    const double triPoints[] = {0, 1, 2}, triDens[] = {0, 2, 0};
    const double upPoints[] = {0, 1}, upDens[] = {1, 3};
    // The mirror image of the rising density: its mean is 1 - 7/12 = 5/12 and its variance is the
    // same, which is why both rows carry one variance expression.
    const double downPoints[] = {0, 1}, downDens[] = {3, 1};
    std::vector<double> rampPoints, rampDens;  // density 2x on [0, 1] through 100 points
    for (int i = 0; i < 100; ++i) {
        rampPoints.push_back(i / 99.0);
        rampDens.push_back(2 * i / 99.0);
    }
    const double tailBounds[] = {-kInf, 0, 1, kInf}, tailProbs[] = {0.2, 0.5, 0.3};
    // This is the mean of a standard half-normal and also its density at 0.
    const double c = std::sqrt(2 / std::numbers::pi);
    // An open tail is a half-normal whose density at the boundary equals that of the finite
    // interval beside it. That interval has probability 0.5 and width 1, so 0.3 * c / scale = 0.5
    // gives 0.3 * c / 0.5, about 0.479, for the upper tail. With equal probabilities they cancel
    // and the scale is c.
    const double upScale = 0.3 * c / 0.5, downScale = 0.2 * c / 0.5, evenScale = c;
    // The direction is 1 for a tail running upwards and -1 for one running downwards. It moves the
    // mean to that side of the boundary and leaves the variance alone.
    auto halfNormal = [&](double boundary, double direction, double scale) {
        return Moments{boundary + direction * scale * c, scale * scale * (1 - 2 / std::numbers::pi)};
    };

    // The expected values also fix the meaning of the parameters. Gamma takes shape and scale, so
    // (1.2, 2) has mean 2.4 and variance 1.2 * 4 = 4.8. Exponential takes a rate, so 2 gives mean
    // 0.5. Triangular takes minimum, mode and maximum. The gamma shapes lie below, at and above 1,
    // both whole and fractional.
    const std::vector<MomentCase> cases = {
        {"Uniform", [](auto& g) { return g.Uniform(); }, {0.5, 1.0 / 12}, 0, 1},
        {"UniformRange", [](auto& g) { return g.UniformRange(-2, 3); }, {0.5, 25.0 / 12}, -2, 3},
        {"Normal", [](auto& g) { return g.Normal(3, 2); }, {3, 4}, -kInf, kInf},
        {"Gamma GS", [](auto& g) { return g.Gamma(0.5, 2); }, {1, 2}, 0, kInf},
        {"Gamma GS small shape", [](auto& g) { return g.Gamma(0.05, 1); }, {0.05, 0.05}, 0, kInf},
        {"Gamma exponential", [](auto& g) { return g.Gamma(1, 3); }, {3, 9}, 0, kInf},
        {"Gamma product", [](auto& g) { return g.Gamma(3, 0.5); }, {1.5, 0.75}, 0, kInf},
        {"Gamma product 6", [](auto& g) { return g.Gamma(6, 1); }, {6, 6}, 0, kInf},
        {"Gamma Cauchy integer", [](auto& g) { return g.Gamma(7, 1); }, {7, 7}, 0, kInf},
        {"Gamma Cauchy", [](auto& g) { return g.Gamma(2.5, 1); }, {2.5, 2.5}, 0, kInf},
        {"Gamma Cauchy near 1", [](auto& g) { return g.Gamma(1.2, 2); }, {2.4, 4.8}, 0, kInf},
        {"Gamma large", [](auto& g) { return g.Gamma(1000, 0.01); }, {10, 0.1}, 0, kInf},
        {"Weibull", [](auto& g) { return g.Weibull(2, 1.5); }, WeibullMoments(2, 1.5), 0, kInf},
        {"Beta via gamma", [](auto& g) { return g.Beta(2, 3); }, BetaMoments(2, 3), 0, 1},
        {"Beta via gamma, b < 1", [](auto& g) { return g.Beta(5, 0.8); }, BetaMoments(5, 0.8), 0, 1},
        {"Beta Johnk", [](auto& g) { return g.Beta(0.5, 0.5); }, BetaMoments(0.5, 0.5), 0, 1},
        {"Beta Johnk asymmetric", [](auto& g) { return g.Beta(0.3, 0.7); }, BetaMoments(0.3, 0.7), 0, 1},
        {"Beta tiny parameters", [](auto& g) { return g.Beta(1e-3, 3e-3); }, BetaMoments(1e-3, 3e-3), 0, 1},
        {"Triangular", [](auto& g) { return g.Triangular(1, 2, 4); }, {7.0 / 3, 7.0 / 18}, 1, 4},
        {"Triangular mode at min", [](auto& g) { return g.Triangular(0, 0, 1); }, {1.0 / 3, 1.0 / 18}, 0, 1},
        {"Exponential", [](auto& g) { return g.Exponential(2); }, {0.5, 0.25}, 0, kInf},
        {"Steps",
         [&](auto& g) { return g.Steps(3, stepEdges, stepWeights); },
         {1.25, 7.0 / 3 - 1.5625},
         0,
         3},
        {"CustomPDF triangle",
         [&](auto& g) { return g.CustomPDF(3, triPoints, triDens); },
         {1, 1.0 / 6},
         0,
         2},
        {"CustomPDF rising",
         [&](auto& g) { return g.CustomPDF(2, upPoints, upDens); },
         {7.0 / 12, 5.0 / 12 - 49.0 / 144},
         0,
         1},
        {"CustomPDF falling",
         [&](auto& g) { return g.CustomPDF(2, downPoints, downDens); },
         {5.0 / 12, 5.0 / 12 - 49.0 / 144},
         0,
         1},
        {"CustomPDF many points",
         [&](auto& g) { return g.CustomPDF(100, rampPoints.data(), rampDens.data()); },
         {2.0 / 3, 1.0 / 18},
         0,
         1},
        {"Interval finite",
         [&](auto& g) { return g.SampleInInterval(1, 3, tailBounds, tailProbs); },
         {0.5, 1.0 / 12},
         0,
         1},
        {"Interval upper tail", [&](auto& g) { return g.SampleInInterval(2, 3, tailBounds, tailProbs); },
         halfNormal(1, 1, upScale), 1, kInf},
        {"Interval lower tail", [&](auto& g) { return g.SampleInInterval(0, 3, tailBounds, tailProbs); },
         halfNormal(0, -1, downScale), -kInf, 0},
        {"Interval tail, equal probabilities",
         [&](auto& g) { return g.SampleInInterval(2, 3, tailBounds, nullptr); }, halfNormal(1, 1, evenScale),
         1, kInf},
    };
    CheckMoments(cases);
}

TEST(RandomGenerator, TruncatedNormalHasTheTruncatedMomentsOnEveryMethod) {
    struct Bounds {
        std::string method;
        double mean, sd, lo, hi;
    };
    // The rows vary where the interval lies relative to the mean and how many deviations wide it
    // is. The mirrored rows repeat such intervals below the mean, and the rows with other means
    // and deviations check the scaling: 13 to 25 with mean 10 and deviation 3 is 1 to 5 in
    // standard units.
    const std::vector<Bounds> table = {
        {"uniform proposal around 0", 0, 1, -1, 1},
        {"plain rejection", 0, 1, -3, 0.5},
        {"uniform proposal above 0", 0, 1, 0.5, 1},
        {"half-normal rejection", 0, 1, 0.3, 3},
        {"exponential proposal", 0, 1, 1, 4},
        {"mirrored exponential proposal", 0, 1, -4, -1},
        {"mirrored uniform proposal", 0, 1, -1, -0.5},
        {"mirrored half-normal", 0, 1, -3, -0.3},
        {"scaled and shifted", 10, 3, 13, 25},
        {"upper bound only", 2, 3, -kInf, 1},
        {"upper bound only, far", 2, 3, -kInf, -1},
        {"lower bound only, normal rejection", 2, 3, 1, kInf},
        {"lower bound only, exponential", 2, 3, 4, kInf},
    };
    std::vector<MomentCase> cases;
    for (const Bounds& b : table)
        cases.push_back({b.method, [b](auto& g) { return g.TruncNormal(b.mean, b.sd, b.lo, b.hi); },
                         TruncatedNormalMoments(b.mean, b.sd, b.lo, b.hi), b.lo, b.hi});
    // The arguments are mean, deviation and lower bound, so the expected moments are those of an
    // interval with an infinite upper end.
    cases.push_back({"LowerTruncNormal", [](auto& g) { return g.LowerTruncNormal(-1, 2, 0.5); },
                     TruncatedNormalMoments(-1, 2, 0.5, kInf), 0.5, kInf});
    cases.push_back({"LowerTruncNormal below the mean", [](auto& g) { return g.LowerTruncNormal(1, 0.5, 0); },
                     TruncatedNormalMoments(1, 0.5, 0, kInf), 0, kInf});
    CheckMoments(cases);
}

TEST(RandomGenerator, DiscreteSamplersHaveTheirDistributionsMoments) {
    // UniformInt(10) yields 0 to 9, so the mean is 4.5 and the variance (100 - 1) / 12 = 8.25. A
    // Poisson variance equals its mean.
    const std::vector<MomentCase> cases = {
        {"UniformInt", [](auto& g) { return double(g.UniformInt(10)); }, {4.5, 8.25}, 0, 9},
        {"Bernoulli", [](auto& g) { return g.Bernoulli(0.3); }, {0.3, 0.21}, 0, 1},
        {"Poisson small", [](auto& g) { return double(g.Poisson(0.5)); }, {0.5, 0.5}, 0, kInf},
        {"Poisson just above the product method",
         [](auto& g) { return double(g.Poisson(701)); },
         {701, 701},
         0,
         kInf},
        {"Poisson large", [](auto& g) { return double(g.Poisson(1e6)); }, {1e6, 1e6}, 0, kInf},
    };
    CheckMoments(cases);
}

// Counts against the exact probability mass, for both Poisson methods and the binomial: a chi-square
// statistic over the cells with enough expected counts, compared with its mean plus six deviations.
TEST(RandomGenerator, CountSamplersFollowTheirExactMassFunctions) {
    struct Case {
        std::string name;
        std::function<int(QUV_randomGenerator&)> draw;
        std::function<double(int)> logMass;
    };
    // The masses are computed as logarithms because the powers and factorials overflow a double
    // for means such as 750; lgamma(k + 1) is the logarithm of k factorial.
    auto poissonMass = [](double lambda) {
        return [lambda](int k) { return -lambda + k * std::log(lambda) - std::lgamma(k + 1.0); };
    };
    // For k above n the argument n - k + 1 is 0 or a negative integer, where lgamma is infinite.
    // The log mass is then minus infinity and the expected count 0, so the loop below skips such
    // k.
    auto binomialMass = [](int n, double p) {
        return [n, p](int k) {
            return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) + k * std::log(p) +
                   (n - k) * std::log1p(-p);
        };
    };
    const std::vector<Case> cases = {
        {"Poisson 6", [](auto& g) { return g.Poisson(6); }, poissonMass(6)},
        {"Poisson 750", [](auto& g) { return g.Poisson(750); }, poissonMass(750)},
        {"Poisson 20000", [](auto& g) { return g.Poisson(20000); }, poissonMass(20000)},
        {"Binomial 30, 0.2", [](auto& g) { return g.Binomial(30, 0.2); }, binomialMass(30, 0.2)},
    };
    const int n = 400000;
    for (const Case& c : cases) {
        QUV_randomGenerator g(19);
        std::map<int, int> counts;
        for (int i = 0; i < n; ++i) ++counts[c.draw(g)];
        double chi2 = 0;
        int cells = 0;
        // The observed remainder starts at all n draws and loses those of each counted cell, so it
        // ends as the number of draws outside them.
        double pooledExpected = 0, pooledObserved = n;
        // The upper limit has to lie well beyond the largest mean in the table: 20000 has a
        // deviation of about 141, so 40000 leaves ample room.
        for (int k = 0; k <= 40000; ++k) {
            double expected = n * std::exp(c.logMass(k));
            // Cells with a small expected count would spoil the chi-square approximation, so they
            // are left to the pooled cell.
            if (expected < 20) continue;
            double observed = counts.count(k) ? counts[k] : 0;
            chi2 += (observed - expected) * (observed - expected) / expected;
            pooledExpected += expected;
            pooledObserved -= observed;
            ++cells;
        }
        // Everything outside the counted cells forms one more cell.
        double rest = n - pooledExpected;
        if (rest > 20) {
            chi2 += (pooledObserved - rest) * (pooledObserved - rest) / rest;
            ++cells;
        }
        ASSERT_GT(cells, 5) << c.name;
        // The cell counts must add up to n, which takes away one degree of freedom. A chi-square
        // variable with df degrees has mean df and variance 2 * df.
        double df = cells - 1;
        EXPECT_LT(chi2, df + 6 * std::sqrt(2 * df)) << c.name << " over " << cells << " cells";
    }
}

TEST(RandomGenerator, BadParametersGiveTheirDocumentedResults) {
    QUV_randomGenerator g(5);
    EXPECT_TRUE(std::isnan(g.Normal(0, -1)));
    for (double shape : {0.0, -1.0, kNaN, kInf}) EXPECT_TRUE(std::isnan(g.Gamma(shape, 1))) << shape;
    for (double scale : {0.0, -1.0, kNaN, kInf}) EXPECT_TRUE(std::isnan(g.Gamma(2, scale))) << scale;
    for (double a : {0.0, -1.0, kNaN, kInf}) {
        EXPECT_TRUE(std::isnan(g.Beta(a, 1))) << a;
        EXPECT_TRUE(std::isnan(g.Beta(1, a))) << a;
    }
    EXPECT_TRUE(std::isnan(g.Bernoulli(kNaN)));
    EXPECT_TRUE(std::isnan(g.Bernoulli(-kInf)));
    // The integer samplers cannot return NaN: Poisson reports a mean that is not positive as -1,
    // and Binomial gives 0 for a bad count or a NaN probability.
    EXPECT_EQ(g.Poisson(0), -1);
    EXPECT_EQ(g.Poisson(-2), -1);
    EXPECT_EQ(g.Poisson(kNaN), -1);
    EXPECT_EQ(g.Binomial(0, 0.5), 0);
    EXPECT_EQ(g.Binomial(INT_MIN, 0.5), 0);
    EXPECT_EQ(g.Binomial(10, kNaN), 0);
    // A probability above 1 is not rejected; it makes all ten trials succeed.
    EXPECT_EQ(g.Binomial(10, 1.5), 10);
    // The negated logarithm of a uniform is positive, so dividing it by a rate of 0 gives
    // infinity, not NaN.
    EXPECT_EQ(g.Exponential(0), kInf);

    struct Trunc {
        double mean, sd, lo, hi;
    };
    // The rows cover empty and reversed intervals, bounds at infinity on the wrong side, NaN in
    // each of the four arguments, and deviation 0, which Normal accepts but TruncNormal does not.
    for (Trunc t : std::vector<Trunc>{{0, 1, 2, 2},
                                      {0, 1, 3, 2},
                                      {0, 1, kInf, kInf},
                                      {0, 1, kInf, 5},
                                      {0, 1, 1, -kInf},
                                      {0, 1, -kInf, -kInf},
                                      {0, 1, kNaN, 1},
                                      {0, 1, 0, kNaN},
                                      {kNaN, 1, 0, 1},
                                      {0, kNaN, 0, 1},
                                      {0, 0, 0, 1}})
        EXPECT_TRUE(std::isnan(g.TruncNormal(t.mean, t.sd, t.lo, t.hi)))
            << t.mean << " " << t.sd << " [" << t.lo << ", " << t.hi << "]";
}

TEST(RandomGenerator, TruncNormalWithoutBoundsIsNormal) {
    QUV_randomGenerator a(31), b(31);
    // Exact equality over 100 draws means the unbounded case must take the same uniforms and use
    // the cached deviate in the same way as Normal.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.TruncNormal(1, 2, -kInf, kInf), b.Normal(1, 2));
}

// Moments of the standard normal restricted to [lo, hi] far from 0, by Simpson's rule on the density
// relative to its value at the bound nearest 0 (the absolute density underflows there).
Moments FarTailMoments(double lo, double hi) {
    const double nearest = std::fabs(lo) < std::fabs(hi) ? lo : hi;
    // Simpson's rule needs an even number of steps. Its common factor h / 3 is left out below
    // because it cancels in the ratios to w0.
    const int steps = 20000;
    const double h = (hi - lo) / steps;
    double w0 = 0, w1 = 0, w2 = 0;
    for (int i = 0; i <= steps; ++i) {
        double v = lo + i * h;
        double weight = (i == 0 || i == steps) ? 1 : (i % 2 ? 4 : 2);
        // The product form equals (v^2 - nearest^2) / 2 without subtracting two large squares. It
        // is 0 at the nearest bound, so the relative density there is 1, whereas exp(-800) at 40
        // would underflow to 0.
        double d = weight * std::exp(-(v - nearest) * (v + nearest) / 2);
        w0 += d;
        w1 += d * v;
        w2 += d * v * v;
    }
    double mean = w1 / w0;
    return {mean, w2 / w0 - mean * mean};
}

// Parameters at which the plain methods would loop (almost) without end or return a wrong value.
TEST(RandomGenerator, ExtremeParametersStayFiniteAndCorrect) {
    QUV_randomGenerator g(11);
    const int n = 20000;

    // Far in the tail both end densities underflow; the draws must still follow the density, whether
    // the interval is wide (exponential proposal) or narrow enough for the uniform proposal.
    struct Far {
        double lo, hi;
    };
    // On [40, 41] the density falls by a factor of exp(-40.5), so uniform proposals would almost
    // all be rejected. On [40, 40.015] it falls only to exp(-0.6), about 0.55. The last row
    // mirrors that interval below 0.
    for (Far f : std::vector<Far>{{40, 41}, {50, 51}, {40, 40.015}, {-40.015, -40}}) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            double v = g.TruncNormal(0, 1, f.lo, f.hi);
            ASSERT_TRUE(v >= f.lo && v <= f.hi) << v;
            sum += v;
        }
        Moments m = FarTailMoments(f.lo, f.hi);
        EXPECT_NEAR(sum / n, m.mean, 6 * std::sqrt(m.variance / n)) << f.lo << " " << f.hi;
    }
    // A very narrow interval far out: nearly flat, so the uniform proposal must be chosen.
    for (int i = 0; i < n; ++i) {
        double v = g.TruncNormal(0, 1, 40, 40 + 1e-10);
        ASSERT_TRUE(v >= 40 && v <= 40 + 1e-10) << v;
        v = g.TruncNormal(0, 1, -40 - 1e-10, -40);
        ASSERT_TRUE(v >= -40 - 1e-10 && v <= -40) << v;
    }

    // Tiny Beta parameters: nearly every power underflows, yet each draw ends and the mass splits
    // between the ends as a : b.
    const double smallest = std::numeric_limits<double>::denorm_min();
    // With such parameters a draw lies practically at 0 or 1, and it lands near 1 with probability
    // a / (a + 3a) = 1/4. The standard error of that share is about 0.003, so 0.02 is more than
    // six of them.
    for (double a : {1e-300, smallest}) {
        double nearOne = 0;
        for (int i = 0; i < n; ++i) {
            double v = g.Beta(a, 3 * a);
            ASSERT_TRUE(v >= 0 && v <= 1) << v;
            nearOne += v > 0.5;
        }
        EXPECT_NEAR(nearOne / n, 0.25, 0.02) << a;
    }

    // Shapes near the largest double.
    for (int i = 0; i < 100; ++i) {
        double x = g.Gamma(1e308, 1);
        ASSERT_TRUE(std::isfinite(x) && x > 0) << x;
        // Here the sum of both parameters exceeds the largest double, so a method that forms it
        // directly would work with infinity. The true spread is tiny, hence the tight tolerance
        // around 0.5.
        double b = g.Beta(1e308, 1e308);
        ASSERT_NEAR(b, 0.5, 1e-6);
        double b2 = g.Beta(1e308, 1);
        ASSERT_TRUE(b2 >= 0 && b2 <= 1) << b2;
    }

    // Poisson counts saturate instead of overflowing.
    EXPECT_EQ(g.Poisson(1e12), INT_MAX);
    EXPECT_EQ(g.Poisson(kInf), INT_MAX);
    // This mean lies about 3300 deviations below INT_MAX, so the count must come out unsaturated
    // and near the mean.
    int big = g.Poisson(2e9);
    EXPECT_NEAR(big, 2e9, 6 * std::sqrt(2e9));
}

TEST(RandomGenerator, MissingOrShortArraysDrawNothingAndGiveNaN) {
    QUV_randomGenerator g(17);
    const double edges[] = {0, 1}, weights[] = {1};
    const double bounds[] = {0, 1, 2};
    EXPECT_TRUE(std::isnan(g.Steps(1, edges, weights)));
    EXPECT_TRUE(std::isnan(g.Steps(0, edges, weights)));
    EXPECT_TRUE(std::isnan(g.Steps(2, nullptr, weights)));
    EXPECT_TRUE(std::isnan(g.Steps(2, edges, nullptr)));
    EXPECT_TRUE(std::isnan(g.CustomPDF(1, edges, weights)));
    EXPECT_TRUE(std::isnan(g.CustomPDF(-5, edges, weights)));
    EXPECT_TRUE(std::isnan(g.CustomPDF(2, edges, nullptr)));
    EXPECT_TRUE(std::isnan(g.SampleInInterval(-1, 2, bounds, nullptr)));
    // The second argument is the number of intervals, so the valid indices are 0 and 1 and the
    // array holds three bounds. The index equal to the count is already out of range.
    EXPECT_TRUE(std::isnan(g.SampleInInterval(2, 2, bounds, nullptr)));
    EXPECT_TRUE(std::isnan(g.SampleInInterval(0, 2, nullptr, nullptr)));
    g.RandomDistribution(3, nullptr);
    g.Shuffle(nullptr, 3);
    QUV_randomGenerator fresh(17);
    // All the calls above share one generator, so this one comparison shows that none of them
    // drew.
    EXPECT_EQ(OutputsConsumed(fresh, g), 0);
}

TEST(RandomGenerator, StepsPicksBinsByArea) {
    // Bin areas 1, 0 and 3: the empty bin is never chosen; the others in proportion 1 : 3.
    const double edges[] = {0, 1, 2, 3}, weights[] = {1, 0, 3};
    QUV_randomGenerator g(23);
    int counts[3] = {0, 0, 0};
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        double v = g.Steps(4, edges, weights);
        // The strict upper limit also protects the index below, since a value of 3 would write
        // past the counters. The bins have width 1, so truncating the value gives its bin.
        ASSERT_TRUE(v >= 0 && v < 3) << v;
        ++counts[static_cast<int>(v)];
    }
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(counts[0] / double(n), 0.25, 0.01);
}

TEST(RandomGenerator, RandomDistributionIsNormalisedUniforms) {
    QUV_randomGenerator g(41), u(41);
    double out[4];
    g.RandomDistribution(4, out);
    double raw[4], sum = 0;
    for (double& r : raw) sum += (r = u.Uniform());
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        // The reciprocal is multiplied in, not divided by, because raw[i] / sum could differ in
        // the last bit and the comparison is exact. For the same reason the sum is built up in
        // draw order.
        EXPECT_EQ(out[i], raw[i] * (1 / sum));
        EXPECT_GT(out[i], 0);
        total += out[i];
    }
    EXPECT_NEAR(total, 1, 1e-15);

    double first = 0;
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        g.RandomDistribution(4, out);
        first += out[0];
    }
    // The four shares are interchangeable and add up to 1, so each has mean 1/4.
    EXPECT_NEAR(first / n, 0.25, 0.003);
}

TEST(RandomGenerator, ShuffleGivesEveryPermutationEqually) {
    QUV_randomGenerator g(77);
    std::map<std::vector<int>, int> seen;
    const int n = 60000;
    for (int i = 0; i < n; ++i) {
        std::vector<int> v = {0, 1, 2};
        g.Shuffle(v.data(), 3);
        ++seen[v];
    }
    ASSERT_EQ(seen.size(), 6u);  // every permutation, and nothing but permutations
    // The count of one permutation is binomial with mean 10000 and deviation sqrt(60000 * 5 / 36),
    // about 91, so it may stray by about 548.
    for (const auto& [perm, count] : seen)
        EXPECT_NEAR(count, n / 6.0, 6 * std::sqrt(n * (1.0 / 6) * (5.0 / 6)));

    std::vector<int> big(1000);
    for (int i = 0; i < 1000; ++i) big[i] = i;
    g.Shuffle(big.data(), 1000);
    // Sorting must bring back 0 to 999, which shows that nothing was lost or doubled; the last
    // check rules out a shuffle that leaves the array as it was.
    std::vector<int> sorted = big;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(sorted[i], i);
    EXPECT_NE(big, sorted);
}

TEST(RandomGenerator, PickWeightedIndexFindsTheFirstRunningSumAboveX) {
    const double w[] = {0.2, 0.3, 0.5};
    const double zeroSecond[] = {0.2, 0.0, 0.8};
    struct Case {
        const double* weights;
        int count;
        double x;
        int expected;
    };
    // The running sums of w are 0.2, 0.5 and 1. For x = 0.2 the first is not above x and the
    // second is, so the index is 1. With the zero weight the sums are 0.2, 0.2 and 1, so x = 0.2
    // passes over the empty entry to index 2. A null array or a count that is not positive gives
    // -1.
    for (Case c : std::vector<Case>{{w, 3, 0.0, 0},
                                    {w, 3, 0.19, 0},
                                    {w, 3, 0.2, 1},  // strict comparison
                                    {w, 3, 0.5, 2},
                                    {w, 3, 0.99, 2},
                                    {w, 3, 1.0, 2},  // at the total: the last index
                                    {w, 3, 7.0, 2},
                                    {w, 3, -1.0, 0},
                                    {zeroSecond, 3, 0.2, 2},
                                    {w, 1, 0.5, 0},
                                    {w, 0, 0.1, -1},
                                    {w, -3, 0.1, -1},
                                    {w, INT_MIN, 0.1, -1},
                                    {nullptr, 3, 0.1, -1}})
        EXPECT_EQ(QUV_pickWeightedIndex(c.weights, c.count, c.x), c.expected) << c.count << " " << c.x;
}

TEST(RandomGenerator, UniformIntStaysBelowItsBound) {
    QUV_randomGenerator g(3), u(3);
    // The largest bound, 2^31, gives results up to 2147483647, which still fits an int.
    for (uint32_t n : {1u, 2u, 3u, 1000u, 0x80000000u}) {
        for (int i = 0; i < 1000; ++i) {
            int v = g.UniformInt(n);
            // The result is one output reduced modulo the bound. Both generators stay in step
            // across all bounds, so a call that drew more than one output would break the later
            // comparisons.
            ASSERT_EQ(static_cast<uint32_t>(v), u.Next() % n);
        }
    }
    // A bound of 0 has no valid result and a remainder by 0 is undefined, so it has its own
    // result, 0.
    EXPECT_EQ(g.UniformInt(0), 0);
}

}  // namespace

#pragma once

#include <cstdint>

// QUV_randomGenerator: the engine's seeded pseudo-random source and its distribution samplers.
//
// The core is JKISS: a 32-bit linear congruential generator, a 32-bit xorshift generator and a
// multiply-with-carry generator, whose outputs are added modulo 2^32. One step (Next):
//   x <- 314527869 x + 1234567                      (mod 2^32)
//   y <- y ^ (y << 5); y <- y ^ (y >> 7); y <- y ^ (y << 22)
//   t <- 4294584393 z + c (64-bit); z <- low32(t); c <- high32(t)
//   output x + y + z                                 (mod 2^32)
// Seed(s) starts from the default state (x, y, z, c) = (123456789, 987654321, 43219876, 6543217),
// spreads s over x, y and z with Jenkins' 32-bit integer hash, and discards seven outputs. A non-zero
// seed always gives the same sequence of every draw; seed 0 takes its seed from the clock, the object's
// address and a process-wide seeding counter, so it differs from seeding to seeding.
//
// U below means one Uniform() draw, which consumes two outputs of Next. Samplers draw in the order their
// comments give; callers that rely on reproducible streams rely on that order. The samplers report no
// errors: bad parameters give a quiet NaN, -1 (Poisson) or 0 (Binomial) where documented, and the
// others return whatever IEEE arithmetic gives. No input makes a sampler loop without end.
//
// The object owns no memory; copying it copies the stream position, including a cached normal deviate.
class QUV_randomGenerator {
  public:
    explicit QUV_randomGenerator(int seed);

    // Resets the state to the default, drops any cached normal deviate, and seeds (see above).
    void Seed(int seed);

    // One JKISS step.
    uint32_t Next() { return Step(x, y, z, c); }

    // ((a >> 6) * 2^27 + (b >> 5)) * 2^-53 for two successive outputs a, b: a double in [0, 1) with
    // 53 random bits; never 1, and 0 only when both shifted words are 0.
    double Uniform() {
        uint32_t a = Next();
        uint32_t b = Next();
        return Combine(a, b);
    }

    // Next() modulo n (unsigned), in [0, n). n = 0 has no valid result: it gives 0 and draws nothing.
    int UniformInt(uint32_t n);

    // a + U * (b - a); no check of a and b.
    double UniformRange(double a, double b);

    // Marsaglia's polar method: each accepted pair yields two standard deviates; the second is cached
    // and returned (times sd, plus mean) by the next call. NaN, drawing nothing, when sd < 0.
    double Normal(double mean, double sd);

    // Gamma deviate with density x^(shape-1) e^(-x/scale) / (Gamma(shape) scale^shape).
    // NaN when shape <= 0, scale <= 0 or either is not finite. Methods: shape < 1 Ahrens-Dieter GS;
    // integer shape 1..6 as -ln of a product of shape uniforms; otherwise rejection with a Cauchy
    // proposal.
    double Gamma(double shape, double scale);

    // scale * (-ln U)^(1/shape), U redrawn while it is 0; no argument check.
    double Weibull(double scale, double shape);

    // Beta deviate with density x^(a-1) (1-x)^(b-1) / B(a, b). NaN when a <= 0, b <= 0 or either is not
    // finite. With a >= 1 or b >= 1: X / (X + Y) for X = Gamma(a, 1) then Y = Gamma(b, 1). With both
    // below 1, Johnk's method.
    double Beta(double a, double b);

    // Triangular deviate on [min, max] with peak at mode, by inversion of one U; no argument check.
    double Triangular(double min, double mode, double max);

    // 1.0 when U < p, else 0.0; NaN, drawing nothing, when p is not finite.
    double Bernoulli(double p);

    // -ln U / rate, U redrawn while it is 0; no argument check (rate 0 gives +infinity).
    double Exponential(double rate);

    // The number of n successive draws U below p; 0 when n <= 0.
    int Binomial(int n, double p);

    // Poisson count with mean lambda; -1 when lambda <= 0 or NaN. Up to lambda 700 the count of
    // uniforms whose running product stays above exp(-lambda); above that, Hormann's transformed
    // rejection (the product method loses exp(-lambda) to underflow there). Counts that do not fit an
    // int saturate at INT_MAX.
    int Poisson(double lambda);

    // Piecewise-uniform density: edges e[0..count-1] bound count-1 bins, bin i = [e[i], e[i+1]) with
    // density height weights[i]. Draws T = U * total area, takes the first bin whose running area
    // reaches T (the last bin when none does), then returns e[i] + U * (e[i+1] - e[i]). NaN, drawing
    // nothing, when count < 2 or an array is missing.
    double Steps(int count, const double* edges, const double* weights);

    // Piecewise-linear density through (points[i], densities[i]), i < count: picks a trapezoid with
    // probability proportional to its area (one U), then samples inside it as a rectangle plus a
    // triangle (two more U). NaN, drawing nothing, when count < 2 or an array is missing.
    double CustomPDF(int count, const double* points, const double* densities);

    // out[0..count-1] <- count draws U (each redrawn while exactly 0), then scaled to sum to 1. These
    // are normalised uniforms, not a uniform point of the simplex. Nothing when count <= 0.
    void RandomDistribution(int count, double* out);

    // Normal(mean, sd) restricted to [lower, upper]; either bound may be infinite (lower only -inf,
    // upper only +inf). NaN when the interval is empty in standard units or a bound is infinite on the
    // wrong side. The method (plain or half-normal rejection, uniform or exponential proposal) is
    // chosen from the standardised bounds.
    double TruncNormal(double mean, double sd, double lower, double upper);

    // Normal(mean, sd) restricted to [lower, +infinity).
    double LowerTruncNormal(double mean, double sd, double lower);

    // Metalog deviate: q = the termCount-term metalog quantile of one U (QUV_metalogQuantile), returned
    // as q with both bounds infinite, upper - exp(-q) with only upper finite, lower + exp(q) with only
    // lower finite, and (upper exp(q) + lower) / (exp(q) + 1) with both finite (a bound is finite when
    // its magnitude is at most the largest double). NaN, drawing nothing, when lower >= upper,
    // termCount < 2 or the coefficients are missing.
    double Metalog(int termCount, const double* coefficients, double lower, double upper);

    // A value inside interval i of a discretization with intervalCount intervals: bounds holds
    // intervalCount + 1 entries (only the first may be -inf, only the last +inf), probabilities holds
    // intervalCount entries or is null (equal probabilities). A finite interval gives
    // bounds[i] + U * (bounds[i+1] - bounds[i]); a tail gives boundary + direction * |Normal(0, scale)|
    // with the tail parameters of QUV_intervalTail. NaN, drawing nothing, when i is not an interval
    // index or bounds is missing.
    double SampleInInterval(int i, int intervalCount, const double* bounds, const double* probabilities);

    // Fisher-Yates: for k from count down to 2, swaps values[k-1] with values[Next() mod k]. Fewer than
    // two values (or none given) are left alone and draw nothing.
    void Shuffle(int* values, int count);

  private:
    struct Stream;

    static uint32_t Step(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& c) {
        x = 314527869u * x + 1234567u;
        y ^= y << 5;
        y ^= y >> 7;
        y ^= y << 22;
        uint64_t t = 4294584393ull * z + c;
        z = static_cast<uint32_t>(t);
        c = static_cast<uint32_t>(t >> 32);
        return x + y + z;
    }

    static double Combine(uint32_t a, uint32_t b) {
        return static_cast<double>((static_cast<uint64_t>(a >> 6) << 27) + (b >> 5)) * 0x1.0p-53;
    }

    uint32_t x;
    uint32_t y;
    uint32_t z;
    uint32_t c;
    double spare;
    bool hasSpare;
};

// The first index i with x < weights[0] + ... + weights[i]; count - 1 when there is none. Draws nothing:
// callers pass a uniform draw scaled by the total weight. -1 when count <= 0 or weights is missing.
int QUV_pickWeightedIndex(const double* weights, int count, double x);

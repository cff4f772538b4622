/*
 * Evaluates the built-in equation functions through one sorted table that pairs a name with an
 * argument count, an evaluator, an optional argument check and a random flag. QUV_findStdFunction
 * turns a name into a row, Create wraps that row in a node, and Evaluate hands the node's
 * arguments and a random generator to the row's evaluator. SolveFor uses the same table to find
 * inverse functions when it moves a call from one side of an equation to the other. Evaluators
 * tend to report a missing result as NaN, infinity or 0 in the returned double.
 */
#include "equations/function_library.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "equations/expression_visitor.h"
#include "equations/function_library_rows.h"
#include "inference/random_generator.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Factorial of an already truncated value, in doubles: 0 below 0, 1 for 0 and 1, +inf from 171 on
// (where the product overflows anyway, so huge arguments cost nothing).
double Factorial(double m) {
    if (std::isnan(m)) return kNaN;
    if (m < 0) return 0.0;
    if (m <= 1) return 1.0;
    if (m >= 171) return kInf;
    double f = 1.0;
    // The checks above leave m greater than 1 and below 171, so the conversion to int cannot
    // overflow.
    const int top = static_cast<int>(m);
    for (int i = 2; i <= top; ++i) f *= i;
    return f;
}

// n choose k for 0 <= k <= n by the multiplicative formula, for n where Factorial(n) overflows. Each
// partial product is itself a binomial coefficient, so it stays exact while it fits 53 bits and the
// loop ends as soon as the value overflows (at most about a thousand steps). With n infinite the
// first factor is inf - inf, NaN: the loop ends there too, and the NaN is the answer.
double BinomialByProduct(double n, double k) {
    // Choosing k items or leaving k out gives the same count, so the shorter loop is taken. For n
    // = 200 and k = 198, j is 2 and r goes 199 / 1 = 199, then 199 * 200 / 2 = 19900.
    const double j = std::min(k, n - k);
    double r = 1.0;
    for (double i = 1; i <= j && std::isfinite(r); ++i) r = r * (n - j + i) / i;
    return r;
}

double EvalAbs(const QUV_stdFunctionCall& c) { return std::fabs(c.Arg(0)); }
double EvalAcos(const QUV_stdFunctionCall& c) { return std::acos(c.Arg(0)); }
double EvalAsin(const QUV_stdFunctionCall& c) { return std::asin(c.Arg(0)); }
double EvalAtan(const QUV_stdFunctionCall& c) { return std::atan(c.Arg(0)); }
double EvalAtan2(const QUV_stdFunctionCall& c) {
    // The first argument is y and the second x, the order std::atan2 takes.
    const double y = c.Arg(0);
    const double x = c.Arg(1);
    return std::atan2(y, x);
}
double EvalCos(const QUV_stdFunctionCall& c) { return std::cos(c.Arg(0)); }
double EvalCosh(const QUV_stdFunctionCall& c) { return std::cosh(c.Arg(0)); }
double EvalErf(const QUV_stdFunctionCall& c) { return std::erf(c.Arg(0)); }
double EvalExp(const QUV_stdFunctionCall& c) { return std::exp(c.Arg(0)); }
double EvalLn(const QUV_stdFunctionCall& c) { return std::log(c.Arg(0)); }
double EvalLog10(const QUV_stdFunctionCall& c) { return std::log10(c.Arg(0)); }
double EvalPow10(const QUV_stdFunctionCall& c) { return std::pow(10.0, c.Arg(0)); }
double EvalSin(const QUV_stdFunctionCall& c) { return std::sin(c.Arg(0)); }
double EvalSinh(const QUV_stdFunctionCall& c) { return std::sinh(c.Arg(0)); }
double EvalSqr(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    return x * x;
}
double EvalSqrt(const QUV_stdFunctionCall& c) { return std::sqrt(c.Arg(0)); }
// The root covers the product, so this is sqrt(x * pi) and not sqrt(x) * pi.
double EvalSqrtPi(const QUV_stdFunctionCall& c) { return std::sqrt(c.Arg(0) * kPi); }
double EvalTan(const QUV_stdFunctionCall& c) { return std::tan(c.Arg(0)); }
double EvalTanh(const QUV_stdFunctionCall& c) { return std::tanh(c.Arg(0)); }
double EvalInf(const QUV_stdFunctionCall&) { return kInf; }
double EvalPi(const QUV_stdFunctionCall&) { return kPi; }

double EvalLog(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    const double base = c.Arg(1);
    // Change of base: the second argument is the base, so Log(8, 2) is ln 8 / ln 2 = 3. A base of
    // 1 divides by zero and gives an infinity or NaN.
    return std::log(x) / std::log(base);
}

double EvalMod(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    const double y = c.Arg(1);
    // The result takes the sign of x: Mod(-7, 3) is -1, not 2. A zero y gives NaN.
    return std::fmod(x, y);
}

// Halves go up towards positive infinity: 2.5 becomes 3, but -2.5 becomes floor(-2.0) = -2.
// std::round would give -3 there.
double EvalRound(const QUV_stdFunctionCall& c) { return std::floor(c.Arg(0) + 0.5); }

double EvalSign(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    // NaN fails both comparisons and so yields 0.
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

double EvalTruncate(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    return x > 0 ? std::floor(x) : std::ceil(x);
}

// NaN counts as non-zero in every logical row: only an exact 0 is false.
double EvalAnd(const QUV_stdFunctionCall& c) {
    // Stops at the first zero, so later arguments are not requested through Arg.
    for (int i = 0; i < c.Count(); ++i)
        if (c.Arg(i) == 0.0) return 0.0;
    return 1.0;
}

double EvalOr(const QUV_stdFunctionCall& c) {
    for (int i = 0; i < c.Count(); ++i)
        if (c.Arg(i) != 0.0) return 1.0;
    return 0.0;
}

double EvalXor(const QUV_stdFunctionCall& c) {
    int nonZero = 0;
    for (int i = 0; i < c.Count(); ++i)
        if (c.Arg(i) != 0.0) ++nonZero;
    // The low bit gives the parity, so with more than two arguments this means an odd number of
    // non-zero ones: Xor(1, 1, 1) is 1.
    return (nonZero & 1) ? 1.0 : 0.0;
}

// Only the chosen branch is requested. A NaN condition differs from 0 and therefore selects the
// second argument.
double EvalIf(const QUV_stdFunctionCall& c) { return c.Arg(0) != 0.0 ? c.Arg(1) : c.Arg(2); }

double EvalChoose(const QUV_stdFunctionCall& c) {
    // The index counts from zero over the arguments after it: Choose(1.9, a, b, c) truncates to 1
    // and returns Arg(2), which is b. An index of -0.5 truncates to negative zero, passes the >= 0
    // test and selects a; an index out of range gives 0.
    const double i = std::trunc(c.Arg(0));
    // The comparison in doubles keeps NaN and huge indices out without converting them.
    if (i >= 0 && i < c.Count() - 1) return c.Arg(static_cast<size_t>(i) + 1);
    return 0.0;
}

double EvalSwitch(const QUV_stdFunctionCall& c) {
    const int n = c.Count();
    const double x = c.Arg(0);
    // Arguments after x form match and result pairs, and an even total leaves one over as the
    // default. Six arguments give (6 - 1) / 2 = 2 pairs with the default at index 5; five give 2
    // pairs and no default, so no match returns 0. The first match wins, and a NaN x matches
    // nothing.
    const int pairs = (n - 1) / 2;
    for (int p = 0; p < pairs; ++p)
        if (c.Arg(1 + 2 * p) == x) return c.Arg(2 + 2 * p);
    return (n % 2 == 0) ? c.Arg(n - 1) : 0.0;
}

// The argument kept when each later one replaces the current pick only where beats(later, pick): a NaN
// neither beats nor is beaten once picked, exactly as the plain comparison loop behaves.
template <class Beats>
double Extreme(const QUV_stdFunctionCall& c, Beats beats) {
    double v = c.Arg(0);
    for (int i = 1; i < c.Count(); ++i) {
        const double w = c.Arg(i);
        if (beats(w, v)) v = w;
    }
    return v;
}

double EvalMax(const QUV_stdFunctionCall& c) {
    // The position of a NaN matters: Max(NaN, 5) stays NaN because 5 > NaN is false, while Max(5,
    // NaN) stays 5.
    return Extreme(c, [](double w, double v) { return w > v; });
}

double EvalMin(const QUV_stdFunctionCall& c) {
    return Extreme(c, [](double w, double v) { return w < v; });
}

double EvalSum(const QUV_stdFunctionCall& c) {
    double s = 0.0;
    for (int i = 0; i < c.Count(); ++i) s += c.Arg(i);
    return s;
}

double EvalSumSq(const QUV_stdFunctionCall& c) {
    double s = 0.0;
    for (int i = 0; i < c.Count(); ++i) {
        const double x = c.Arg(i);
        s += x * x;
    }
    return s;
}

double EvalTrim(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    const double lo = c.Arg(1);
    const double hi = c.Arg(2);
    // The lower bound is tested first, so it wins when the bounds are crossed: Trim(5, 8, 3)
    // returns 8. A NaN x fails both tests and is returned as it is.
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

double EvalNormalCdf(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    const double mu = c.Arg(1);
    const double sigma = c.Arg(2);
    // Expresses the normal distribution through erf, with the deviation scaled by sigma times the
    // square root of 2. At x = mu, erf(0) is 0 and the result is 0.5.
    return 0.5 + 0.5 * std::erf((x - mu) / (sigma * 1.4142135623730951));
}

double EvalNormalPdf(const QUV_stdFunctionCall& c) {
    const double x = c.Arg(0);
    const double mu = c.Arg(1);
    const double sigma = c.Arg(2);
    const double inv = 1.0 / sigma;
    const double z = (x - mu) * inv;
    // The last constant is 1 / sqrt(2 * pi), and the extra factor inv keeps the area under the
    // curve at 1 for a positive sigma.
    return std::exp(-z * z / 2) * 0.3989422804014327 * inv;
}

double EvalGammaln(const QUV_stdFunctionCall& c) {
    static const double coef[6] = {76.18009172947146,     -86.50532032941678,    24.01409824083091,
                                   -1.231739572450155,    0.001208650973866179, -5.395239384953e-6};
    const double x = c.Arg(0);
    double s = 1.000000000190015;
    for (int j = 0; j < 6; ++j) s += coef[j] / (x + (j + 1));
    // Works with logarithms throughout and never forms the gamma value itself, so an argument
    // whose gamma value would overflow a double can still have a finite result. An x of 0 makes
    // the first term infinite.
    return std::log(2.5066282746310005 * s / x) + (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
}

double EvalFact(const QUV_stdFunctionCall& c) { return Factorial(std::trunc(c.Arg(0))); }

double EvalFactDouble(const QUV_stdFunctionCall& c) {
    const double m = std::trunc(c.Arg(0));
    if (std::isnan(m)) return kNaN;
    if (m < 0) return 0.0;
    if (m <= 1) return 1.0;
    // Steps down by two, so the parity of m is kept: 7 gives 7 * 5 * 3 = 105 and 8 gives 8 * 6 * 4
    // * 2 = 384.
    double f = 1.0;
    // Stops once the product overflows, so a huge argument ends after a few steps.
    for (double i = m; i >= 2 && !std::isinf(f); i -= 2) f *= i;
    return f;
}

double EvalCombin(const QUV_stdFunctionCall& c) {
    const double n = std::trunc(std::fabs(c.Arg(0)));
    const double k = std::trunc(std::fabs(c.Arg(1)));
    if (std::isnan(n) || std::isnan(k)) return kNaN;
    if (k > n) return kInf;
    // Factorials are used while n! is finite, that is up to n = 170; both factorials below are
    // then finite too. Combin(5, 2) is 120 / (6 * 2) = 10. Signs were dropped above, so Combin(-5,
    // 2) is also 10.
    const double fn = Factorial(n);
    if (std::isinf(fn)) return BinomialByProduct(n, k);
    return fn / (Factorial(n - k) * Factorial(k));
}

double EvalMultinomial(const QUV_stdFunctionCall& c) {
    const int count = c.Count();
    QUV_valueBuffer<64> v(static_cast<size_t>(count));
    double sum = 0.0;
    double denominator = 1.0;
    bool allNonNegative = true;
    for (int i = 0; i < count; ++i) {
        v[i] = std::trunc(c.Arg(i));
        if (std::isnan(v[i])) return kNaN;
        // A negative value makes its factorial, and with it the denominator, 0. The flag keeps
        // such input away from the product form below, which relies on 0 <= k <= n.
        if (v[i] < 0) allNonNegative = false;
        sum += v[i];
        denominator *= Factorial(v[i]);
    }
    const double fs = Factorial(sum);
    // Multinomial(2, 3) takes this path: 5! / (2! * 3!) = 120 / 12 = 10.
    if (!std::isinf(fs) || !allNonNegative) return fs / denominator;
    // The total overflows the factorial: build the coefficient as a product of binomial coefficients.
    double r = 1.0;
    double running = 0.0;
    for (int i = 0; i < count && !std::isinf(r); ++i) {
        // Adding v[i] before the call keeps k <= n. For Multinomial(100, 100) the factors are
        // C(100, 100) = 1 and C(200, 100), whose product is the coefficient.
        running += v[i];
        r *= BinomialByProduct(running, v[i]);
    }
    return r;
}

// Euclid's algorithm on truncated magnitudes. fmod is exact on doubles, so this equals the integer
// algorithm wherever that one is defined and extends it to every finite value.
double Gcd(double a, double b) {
    // Gcd(12, 18) runs through (18, 12), (12, 6) and (6, 0) and returns 6; a smaller first value
    // merely costs one extra pass. With b = 0 the answer is a, so Gcd(0, 0) is 0.
    while (b != 0) {
        const double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    return a;
}

// Truncated magnitudes of the first two arguments; false when either is not finite.
bool IntegerMagnitudes(const QUV_stdFunctionCall& c, double& a, double& b) {
    a = std::trunc(std::fabs(c.Arg(0)));
    b = std::trunc(std::fabs(c.Arg(1)));
    return std::isfinite(a) && std::isfinite(b);
}

double EvalGcd(const QUV_stdFunctionCall& c) {
    double a, b;
    // This test must come before Gcd: fmod of an infinity is NaN, NaN != 0 holds, and the loop
    // there would never end.
    if (!IntegerMagnitudes(c, a, b)) return kNaN;
    return Gcd(a, b);
}

double EvalLcm(const QUV_stdFunctionCall& c) {
    double a, b;
    if (!IntegerMagnitudes(c, a, b)) return kNaN;
    // Two zeros would otherwise compute 0 / 0. For 4 and 6 the last line gives 4 / 2 * 6 = 12.
    if (a == 0 || b == 0) return 0.0;
    // Dividing first keeps the product of two large magnitudes from overflowing needlessly.
    return (a / Gcd(a, b)) * b;
}

// The count checks supply only the tail of the message, leading space included, since
// QUV_stdFunction::CheckArguments puts the function name in front. This one tests parity alone;
// the minimum of 4 is carried by the negative count in the rows that use it.
bool CheckEvenCount(const QUV_stdFunction& node, std::string& message) {
    if (node.arguments.size() % 2 == 0) return true;
    message = " function requires even number of parameters equal or greater than 4";
    return false;
}

bool CheckMetalogCount(const QUV_stdFunction& node, std::string& message) {
    if (node.arguments.size() % 2 == 1) return true;
    message = " function requires odd number of parameters equal or greater than 7";
    return false;
}

bool CheckStepsCount(const QUV_stdFunction& node, std::string& message) {
    if (node.arguments.size() % 2 == 1) return true;
    message = " function requires odd number of parameters equal or greater than 3";
    return false;
}

// The row's count of -3 sets only a minimum, so the upper limit of 4 comes from here.
bool CheckTruncNormalCount(const QUV_stdFunction& node, std::string& message) {
    const size_t n = node.arguments.size();
    if (n == 3 || n == 4) return true;
    message = " function requires 3 or 4 parameters";
    return false;
}

// Short names for the last column of the table, which IsRandom returns. In the second column a
// number >= 0 is an exact argument count and a negative one a minimum: -3 means three or more.
constexpr bool R = true;
constexpr bool D = false;

// Sorted by name without regard to case: lookup is a binary search.
const QUV_stdFunctionEntry kTable[] = {
    {"Abs", 1, EvalAbs, nullptr, D},
    {"Acos", 1, EvalAcos, nullptr, D},
    {"And", -2, EvalAnd, nullptr, D},
    {"Asin", 1, EvalAsin, nullptr, D},
    {"Atan", 1, EvalAtan, nullptr, D},
    {"Atan2", 2, EvalAtan2, nullptr, D},
    {"Bernoulli", 1, QUV_evalBernoulli, nullptr, R},
    {"Beta", 2, QUV_evalBeta, nullptr, R},
    {"Binomial", 2, QUV_evalBinomial, nullptr, R},
    {"Choose", -3, EvalChoose, nullptr, D},
    {"Combin", 2, EvalCombin, nullptr, D},
    {"Cos", 1, EvalCos, nullptr, D},
    {"Cosh", 1, EvalCosh, nullptr, D},
    {"CustomPDF", -4, QUV_evalCustomPdf, CheckEvenCount, R},
    {"Discrete", -4, QUV_evalDiscrete, CheckEvenCount, R},
    {"Erf", 1, EvalErf, nullptr, D},
    {"Exp", 1, EvalExp, nullptr, D},
    {"Exponential", 1, QUV_evalExponential, nullptr, R},
    {"Fact", 1, EvalFact, nullptr, D},
    {"FactDouble", 1, EvalFactDouble, nullptr, D},
    {"Gamma", 2, QUV_evalGamma, nullptr, R},
    {"Gammaln", 1, EvalGammaln, nullptr, D},
    {"GCD", 2, EvalGcd, nullptr, D},
    {"If", 3, EvalIf, nullptr, D},
    {"Inf", 0, EvalInf, nullptr, D},
    {"LCM", 2, EvalLcm, nullptr, D},
    {"Ln", 1, EvalLn, nullptr, D},
    {"Log", 2, EvalLog, nullptr, D},
    {"Log10", 1, EvalLog10, nullptr, D},
    {"Lognormal", 2, QUV_evalLognormal, nullptr, R},
    {"Max", -2, EvalMax, nullptr, D},
    {"Metalog", -7, QUV_evalMetalog, CheckMetalogCount, R},
    {"MetalogA", -4, QUV_evalMetalogA, nullptr, R},
    {"Min", -2, EvalMin, nullptr, D},
    {"Mod", 2, EvalMod, nullptr, D},
    {"Multinomial", -2, EvalMultinomial, nullptr, D},
    {"Normal", 2, QUV_evalNormal, nullptr, R},
    {"NormalCDF", 3, EvalNormalCdf, nullptr, D},
    {"NormalPDF", 3, EvalNormalPdf, nullptr, D},
    {"Or", -2, EvalOr, nullptr, D},
    {"Pi", 0, EvalPi, nullptr, D},
    {"Poisson", 1, QUV_evalPoisson, nullptr, R},
    {"Pow10", 1, EvalPow10, nullptr, D},
    {"Round", 1, EvalRound, nullptr, D},
    {"Sign", 1, EvalSign, nullptr, D},
    {"Sin", 1, EvalSin, nullptr, D},
    {"Sinh", 1, EvalSinh, nullptr, D},
    {"Sqr", 1, EvalSqr, nullptr, D},
    {"Sqrt", 1, EvalSqrt, nullptr, D},
    {"SqrtPi", 1, EvalSqrtPi, nullptr, D},
    {"Steps", -3, QUV_evalSteps, CheckStepsCount, R},
    {"Sum", -2, EvalSum, nullptr, D},
    {"SumSq", -2, EvalSumSq, nullptr, D},
    {"Switch", -2, EvalSwitch, nullptr, D},
    {"Tan", 1, EvalTan, nullptr, D},
    {"Tanh", 1, EvalTanh, nullptr, D},
    {"Triangular", 3, QUV_evalTriangular, nullptr, R},
    {"Trim", 3, EvalTrim, nullptr, D},
    {"Truncate", 1, EvalTruncate, nullptr, D},
    {"TruncNormal", -3, QUV_evalTruncNormal, CheckTruncNormalCount, R},
    {"Uniform", 2, QUV_evalUniform, nullptr, R},
    {"UniformInt", 2, QUV_evalUniformInt, nullptr, R},
    {"Weibull", 2, QUV_evalWeibull, nullptr, R},
    {"Xor", -2, EvalXor, nullptr, D},
};
constexpr int kTableSize = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));
// Adding or removing a row means changing this number as well. It guards the count only; a row put
// out of order still compiles and can make the binary search miss names.
static_assert(kTableSize == 64);

const QUV_stdFunctionEntry* Row(const char* name) {
    for (const QUV_stdFunctionEntry& e : kTable)
        if (strcasecmp(e.name, name) == 0) return &e;
    return nullptr;
}

// The row whose function undoes the given one-argument row, or null.
const QUV_stdFunctionEntry* InverseOf(const QUV_stdFunctionEntry* entry) {
    // Each pair is read in both directions, so Exp finds Ln and Ln finds Exp. The names must match
    // rows of the table, because Row returns null for others and the caller then sees no inverse.
    static const char* const pairs[][2] = {{"Sin", "Asin"}, {"Cos", "Acos"},  {"Tan", "Atan"},
                                           {"Exp", "Ln"},   {"Sqr", "Sqrt"},  {"Pow10", "Log10"}};
    for (const auto& p : pairs) {
        if (strcasecmp(entry->name, p[0]) == 0) return Row(p[1]);
        if (strcasecmp(entry->name, p[1]) == 0) return Row(p[0]);
    }
    return nullptr;
}

// With a paramCount of -4, three arguments fail and six pass; with 2, exactly two pass.
bool CountFits(int32_t paramCount, size_t n) {
    return paramCount >= 0 ? n == static_cast<size_t>(paramCount) : n >= static_cast<size_t>(-paramCount);
}

}  // namespace

const QUV_stdFunctionEntry* QUV_findStdFunction(const char* name) {
    if (name == nullptr) return nullptr;
    int lo = 0;
    int hi = kTableSize - 1;
    // The comparison must order names as the table does, hence strcasecmp in both roles. Looking
    // up "exp" first meets Metalog at index 31 and goes on in the lower half.
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int cmp = strcasecmp(name, kTable[mid].name);
        if (cmp == 0) return &kTable[mid];
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

const QUV_stdFunctionEntry* QUV_getStdFunctionTable() { return kTable; }
int QUV_getStdFunctionCount() { return kTableSize; }

QUV_randomGenerator& QUV_processRandomGenerator() {
    // Built on the first call and then shared by every caller that has no generator of its own, so
    // their draws come from one common sequence.
    static QUV_randomGenerator generator(0);
    return generator;
}

QUV_randomGenerator& QUV_contextGenerator(QUV_evalContext* context) {
    if (context != nullptr && context->generator != nullptr) return *context->generator;
    return QUV_processRandomGenerator();
}

QUV_stdFunction* QUV_stdFunction::Create(const char* name, int* count, bool* atLeast) {
    const QUV_stdFunctionEntry* entry = QUV_findStdFunction(name);
    if (entry == nullptr) return nullptr;
    // atLeast is written only when count is given too. For a row with -3 the caller receives 3 and
    // true.
    if (count != nullptr) {
        *count = entry->paramCount < 0 ? -entry->paramCount : entry->paramCount;
        if (atLeast != nullptr) *atLeast = entry->paramCount < 0;
    }
    return new QUV_stdFunction(entry);
}

const char* QUV_stdFunction::GetName() const { return entry->name; }

bool QUV_stdFunction::IsRandom() const { return entry->isRandom; }

int QUV_stdFunction::GetParameterCount() const { return entry->paramCount; }

bool QUV_stdFunction::CheckArguments(std::string& message) const {
    if (entry->checkArguments == nullptr) return true;
    // The check writes to a local string, so message stays untouched unless the check fails.
    std::string text;
    if (entry->checkArguments(*this, text)) return true;
    message = std::string(entry->name) + text;
    return false;
}

double QUV_stdFunction::Evaluate(QUV_evalContext* context) const {
    // A call built outside the parser may hold a wrong number of arguments; the rows index their
    // argument lists freely, so such a call has no value.
    if (!CountFits(entry->paramCount, arguments.size())) return kNaN;
    QUV_stdFunctionCall call{this, context, &QUV_contextGenerator(context), arguments};
    return entry->evaluate(call);
}

bool QUV_stdFunction::SolveFor(const std::string& variable, QUV_expression** thisSide,
                               QUV_expression** otherSide) {
    // Peels this call off thisSide by applying its inverse to otherSide: Exp(x) = r becomes x =
    // Ln(r), and Sqr(x) = 9 becomes x = Sqrt(9), which is 3. On success this node is gone and both
    // slots hold new roots; on false neither slot has changed.
    const QUV_stdFunctionEntry* inverse = InverseOf(entry);
    if (inverse != nullptr && arguments.size() == 1 && arguments[0] != nullptr) {
        QUV_stdFunction* undo = new QUV_stdFunction(inverse);
        undo->AddArgument(*otherSide);
        *otherSide = undo;
        // The argument moves out of this node rather than being copied; the node then goes.
        *thisSide = arguments[0];
        // The slot is cleared so that the argument, now owned by thisSide, is no longer reachable
        // from the node being deleted. No member may be used after the delete.
        arguments[0] = nullptr;
        delete this;
        return true;
    }
    if (strcasecmp(entry->name, "Log") == 0 && arguments.size() == 2 && arguments[0] != nullptr &&
        arguments[1] != nullptr) {
        QUV_expression* x = arguments[0];
        QUV_expression* base = arguments[1];
        arguments[0] = nullptr;
        arguments[1] = nullptr;
        // The side holding the variable is the one isolated: Log(x, 2) = 5 becomes x = 2 ^ 5 = 32,
        // while Log(8, b) = 3 becomes b = 8 ^ (1 / 3) = 2. Both arguments find a new place, so
        // neither is copied or lost.
        if (QUV_countVariable(*x, variable) > 0) {
            // log_b(x) = r  =>  x = b ^ r
            *otherSide = new QUV_operatorExp(base, *otherSide);
            *thisSide = x;
        } else {
            // log_b(x) = r  =>  b = x ^ (1 / r)
            *otherSide = new QUV_operatorExp(x, new QUV_operatorDivide(new QUV_constant(1.0), *otherSide));
            *thisSide = base;
        }
        delete this;
        return true;
    }
    return false;
}

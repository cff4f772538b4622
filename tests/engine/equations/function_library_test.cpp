/*
 * Checks the built-in functions of the expression language: table lookup, argument checks, values,
 * random draws, metalog fitting and the inversion of calls when solving equations. Most tests
 * write an expression as text, parse it and evaluate it, with no context for plain values and with
 * a context pointing at a seeded generator for random ones. Random functions are compared draw for
 * draw with direct calls to an equally seeded generator, and by mean and variance over large
 * samples. Copies of a generator's state serve to measure how many draws an evaluation used, which
 * shows both skipped branches and runaway samplers.
 */
#include "equations/function_library.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "equations/equation.h"
#include "equations/eval_context.h"
#include "equations/expression_parser.h"
#include "equations/expression_visitor.h"
#include "equations/function_library_metalog.h"
#include "inference/random_generator.h"
#include "cost_guard.h"

namespace {

// NaN compares unequal to itself, so a table row expecting it has to go through SameValue or
// std::isnan, not EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A parse failure is recorded without stopping the test and yields null, so a caller must test the
// result before using the tree.
std::unique_ptr<QUV_expression> Parse(const std::string& text) {
    std::string message;
    int32_t position = -1;
    std::unique_ptr<QUV_expression> tree(QUV_parseExpression(text, &position, &message));
    EXPECT_NE(tree, nullptr) << text << ": " << message;
    return tree;
}

// Value of text evaluated without a context.
double Eval(const std::string& text) {
    auto tree = Parse(text);
    return tree ? tree->GetValue(nullptr) : kNaN;
}

// Value of text evaluated in a context whose generator is g.
double EvalWith(const std::string& text, QUV_randomGenerator& g) {
    // The context is new on each call, so a fit cached in it does not outlive the call. The
    // generator is held by address, so its state does advance for the caller.
    auto tree = Parse(text);
    QUV_evalContext context;
    context.generator = &g;
    return tree ? tree->GetValue(&context) : kNaN;
}

// The outputs `now` has drawn since it was `before`: a copy of `before` is stepped until its next two
// outputs are the two `now` gives next. More than `cap` draws count as cap + 1. The draws are the work
// of a sampler, whatever the machine's speed.
long long DrawsSince(QUV_randomGenerator before, QUV_randomGenerator now, long long cap) {
    // Both generators are passed by value, so peeking here leaves the caller's stream where it
    // was. Two outputs are compared because a single 32-bit value could recur by chance before the
    // true position and give too small a count.
    const uint32_t a = now.Next(), b = now.Next();
    for (long long k = 0; k <= cap; ++k) {
        QUV_randomGenerator probe = before;
        if (probe.Next() == a && probe.Next() == b) return k;
        before.Next();
    }
    return cap + 1;
}

// NaN matches NaN alone, and infinities must agree in sign; they are split off because inf - inf
// is NaN and would fail the last test. The tolerance is absolute up to magnitude 1 and relative
// above it: 1e-12 for an expected 0.5, but 0.01 for an expected 1e10.
bool SameValue(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b));
}

TEST(FunctionTable, SortedWithoutRegardToCaseAndComplete) {
    const QUV_stdFunctionEntry* table = QUV_getStdFunctionTable();
    ASSERT_EQ(QUV_getStdFunctionCount(), 64);
    // The binary search relies on this order. Requiring strictly less also rules out two names
    // that differ only in case. A new row changes the count of 64 here and, if it is random, the
    // expected set below.
    for (int i = 1; i < 64; ++i) EXPECT_LT(strcasecmp(table[i - 1].name, table[i].name), 0) << table[i].name;
    std::set<std::string> random;
    for (int i = 0; i < 64; ++i) {
        if (table[i].isRandom) random.insert(table[i].name);
        // Every row is reachable through the binary search.
        EXPECT_EQ(QUV_findStdFunction(table[i].name), &table[i]);
    }
    const std::set<std::string> expected = {
        "Bernoulli", "Beta",    "Binomial", "CustomPDF", "Discrete",   "Exponential", "Gamma",       "Lognormal",
        "Metalog",   "MetalogA", "Normal",  "Poisson",   "Steps",      "Triangular",  "TruncNormal", "Uniform",
        "UniformInt", "Weibull"};
    EXPECT_EQ(random, expected);
}

TEST(FunctionTable, CreateIgnoresCaseAndReportsCounts) {
    for (const char* name : {"normal", "NORMAL", "Normal"}) {
        // The outputs start at values that differ from the right answers, so a Create that left
        // them unwritten would fail the checks.
        int count = -1;
        bool atLeast = true;
        std::unique_ptr<QUV_stdFunction> call(QUV_stdFunction::Create(name, &count, &atLeast));
        ASSERT_NE(call, nullptr);
        EXPECT_STREQ(call->GetName(), "Normal");
        EXPECT_EQ(count, 2);
        EXPECT_FALSE(atLeast);
        EXPECT_TRUE(call->IsRandom());
    }
    int count = -1;
    bool atLeast = false;
    std::unique_ptr<QUV_stdFunction> sum(QUV_stdFunction::Create("sum", &count, &atLeast));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(atLeast);
    // A row with a minimum instead of a fixed count stores it negated: -2 means two or more, which
    // Create reports as count 2 with atLeast true.
    EXPECT_EQ(sum->GetParameterCount(), -2);
    count = 77;
    // An unknown name gives null and leaves the outputs as they were, hence the 77 still in place.
    EXPECT_EQ(QUV_stdFunction::Create("Nosuch", &count, &atLeast), nullptr);
    EXPECT_EQ(count, 77);
    // Printing uses the table's spelling whatever the source used.
    EXPECT_EQ(Parse("truncnormal(0,1,2)")->ToString(), "TruncNormal(0,1,2)");
}

TEST(FunctionValues, DeterministicRows) {
    const double pi = 3.141592653589793;
    struct Case {
        const char* text;
        double expected;
    };
    // Conventions these rows pin down: NaN counts as true in If, And, Or and Xor. Max and Min keep
    // a NaN that comes first but pass over a later one. Round sends halves upwards, so 2.5 gives 3
    // and -2.5 gives -2, while Mod takes the sign of the dividend. Choose counts from 0 and
    // truncates its index, so 1.9 selects the second value. Switch uses an unpaired last argument
    // as its default, and gives 0 when there is neither a match nor a default.
    const std::vector<Case> cases = {
        {"Abs(-3)", 3},
        {"Acos(1)", 0},
        {"Acos(2)", kNaN},
        {"Asin(1)", pi / 2},
        {"Atan(1)", pi / 4},
        {"Atan2(1,0)", pi / 2},
        {"Atan2(0,-1)", pi},
        {"Cos(0)", 1},
        {"Cosh(0)", 1},
        {"Erf(0)", 0},
        {"Exp(1)", std::exp(1.0)},
        {"Ln(0)", -kInf},
        {"Ln(-1)", kNaN},
        {"Log(8,2)", 3},
        {"Log10(1000)", 3},
        {"Pow10(2)", 100},
        {"Sin(0)", 0},
        {"Sinh(0)", 0},
        {"Sqr(-3)", 9},
        {"Sqrt(16)", 4},
        {"Sqrt(-1)", kNaN},
        {"SqrtPi(1)", std::sqrt(pi)},
        {"Tan(0)", 0},
        {"Tanh(0)", 0},
        {"Inf()", kInf},
        {"Pi()", pi},
        {"Mod(-7,3)", -1},
        {"Mod(7,0)", kNaN},
        {"Round(2.5)", 3},
        {"Round(-2.5)", -2},
        {"Truncate(-2.7)", -2},
        {"Truncate(2.7)", 2},
        {"Sign(-0)", 0},
        {"Sign(-4)", -1},
        {"Sign(0/0)", 0},
        {"Choose(1,10,20,30)", 20},
        {"Choose(3,10,20,30)", 0},
        {"Choose(-1,10,20)", 0},
        {"Choose(1.9,10,20)", 20},
        {"Switch(2,1,10,2,20)", 20},
        {"Switch(5,1,10,2,20)", 0},
        {"Switch(5,1,10,99)", 99},
        {"Switch(99,1,10,99)", 99},
        {"Switch(0/0,0/0,1,2)", 2},
        {"If(0/0,1,2)", 1},
        {"If(0,1,2)", 2},
        {"And(1,0,0/0)", 0},
        {"And(1,0/0)", 1},
        {"Or(0,0/0)", 1},
        {"Or(0,0)", 0},
        {"Xor(1,1,1)", 1},
        {"Xor(1,1)", 0},
        {"Xor(0,0/0)", 1},
        {"Max(0/0,1)", kNaN},
        {"Max(1,0/0,3)", 3},
        {"Min(3,0/0,1)", 1},
        {"Min(0/0,1)", kNaN},
        {"Sum(1,2,3)", 6},
        {"SumSq(1,2,3)", 14},
        {"Trim(5,0,3)", 3},
        {"Trim(1,3,0)", 3},
        {"Trim(0/0,0,3)", kNaN},
        {"Fact(5)", 120},
        {"Fact(5.9)", 120},
        {"Fact(-1)", 0},
        {"Fact(0)", 1},
        {"Fact(170)", std::tgamma(171.0)},
        {"Fact(171)", kInf},
        {"FactDouble(7)", 105},
        {"FactDouble(8)", 384},
        {"FactDouble(-3)", 0},
        {"FactDouble(1)", 1},
        {"Combin(5,2)", 10},
        {"Combin(-5,2)", 10},
        {"Combin(2,3)", kInf},
        {"Combin(5,0)", 1},
        {"GCD(-12,18)", 6},
        {"GCD(0,0)", 0},
        {"GCD(0,7)", 7},
        {"LCM(4,6)", 12},
        {"LCM(4,0)", 0},
        {"LCM(0,0)", 0},
        {"Multinomial(2,1)", 3},
        {"Multinomial(1,1,1)", 6},
        {"NormalCDF(0,0,1)", 0.5},
        {"NormalCDF(1,1,2)", 0.5},
        {"NormalPDF(0,0,1)", 0.3989422804014327},
        {"NormalPDF(3,1,2)", 0.3989422804014327 * std::exp(-0.5) / 2},
        {"Gammaln(5)", std::log(24.0)},
        {"Gammaln(0.5)", std::log(std::sqrt(pi))},
    };
    for (const Case& c : cases) {
        const double got = Eval(c.text);
        // rfind with position 0 can match only at the start, so this is a prefix test. The Gammaln
        // rows are held to 1e-9, the others to SameValue's tighter 1e-12.
        if (std::string(c.text).rfind("Gammaln", 0) == 0)
            EXPECT_NEAR(got, c.expected, 1e-9) << c.text;
        else
            EXPECT_TRUE(SameValue(got, c.expected)) << c.text << " gave " << got << " not " << c.expected;
    }
}

TEST(FunctionValues, UniformIntStaysInItsRangeAndUniformOfEqualBoundsIsTheBound) {
    QUV_randomGenerator g(11);
    std::set<double> seen;
    // With 2000 draws over six values the chance of missing one is about 6 * (5/6)^2000,
    // practically zero. Comparing the whole set therefore checks that both ends are reached, that
    // nothing lies outside and that no fraction appears.
    for (int i = 0; i < 2000; ++i) seen.insert(EvalWith("UniformInt(1,6)", g));
    EXPECT_EQ(seen, (std::set<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(EvalWith("Uniform(2,2)", g), 2);
}

// Integer arguments that no 32-bit int can hold, and the other inputs that would overflow or spin.
TEST(FunctionValues, HugeAndNonFiniteIntegerArguments) {
    struct Case {
        const char* text;
        double expected;
    };
    // Several rows have a small result behind a large intermediate. Multinomial(200,1) is
    // 201!/200! = 201 although 201! exceeds a double. LCM(65536,65537) is 65536 * 65537 =
    // 4295032832, just past 32 bits, and the first GCD row is 2^40 against 3 * 2^35, giving 2^35.
    const std::vector<Case> cases = {
        {"Fact(1e10)", kInf},
        {"Fact(-1e10)", 0},
        {"Fact(0/0)", kNaN},
        {"Fact(Inf())", kInf},
        {"FactDouble(1e9)", kInf},
        {"FactDouble(Inf())", kInf},
        {"FactDouble(0/0)", kNaN},
        {"Combin(200,2)", 19900},
        {"Combin(1e10,1)", 1e10},
        {"Combin(1e10,1e10)", 1},
        {"Combin(3000,1500)", kInf},
        {"Combin(0/0,1)", kNaN},
        {"Combin(2,200)", kInf},
        {"Combin(Inf(),Inf())", kNaN},
        {"Combin(Inf(),2)", kInf},
        {"Combin(-Inf(),Inf())", kNaN},
        {"Multinomial(200,1)", 201},
        {"Multinomial(100,100,1)", std::round(std::exp(std::lgamma(202.0) - 2 * std::lgamma(101.0)))},
        {"Multinomial(1e10,1e10)", kInf},
        {"Multinomial(0/0,1)", kNaN},
        {"Multinomial(Inf(),Inf())", kNaN},
        {"GCD(1099511627776,103079215104)", 34359738368},
        {"GCD(Inf(),3)", kNaN},
        {"GCD(0/0,3)", kNaN},
        {"LCM(65536,65537)", 4295032832.0},
        {"LCM(1e10,3)", 3e10},
        {"LCM(Inf(),2)", kNaN},
        {"Choose(1e10,1,2)", 0},
        {"Choose(0/0,1,2)", 0},
        {"Choose(-1e10,1,2)", 0},
    };
    for (const Case& c : cases) {
        const double got = Eval(c.text);
        // lgamma(n + 1) is ln n!, so the expected value of this row is 201!/(100!)^2, about
        // 1.8e61. At that size the ratio to the expected value is what can be compared, not the
        // difference.
        if (std::string(c.text).rfind("Multinomial(100", 0) == 0) {
            EXPECT_NEAR(got / c.expected, 1.0, 1e-12) << c.text;
        } else {
            EXPECT_TRUE(SameValue(got, c.expected)) << c.text << " gave " << got << " not " << c.expected;
        }
    }
}

// Argument lists longer than the inline buffer of a row move to the heap; the values must survive the move,
// including the second pass Multinomial makes over them once the total overflows the factorial.
TEST(FunctionValues, LongArgumentListsKeepEveryValue) {
    // The total is 110 + 64 = 174, and 170! is the largest factorial a double holds, so this call
    // takes the overflow path. It has 65 arguments, and the 64 ones divide by 1!, leaving
    // 174!/110!.
    std::string multinomial = "Multinomial(110";
    for (int i = 0; i < 64; ++i) multinomial += ",1";
    multinomial += ")";
    // 174! / 110!
    const double expected = std::exp(std::lgamma(175.0) - std::lgamma(111.0));
    EXPECT_NEAR(Eval(multinomial) / expected, 1.0, 1e-9) << multinomial;

    // 70 outcomes, all the weight on the last one.
    std::string discrete = "Discrete(";
    // All 70 outcomes come first and the 70 weights follow, 140 arguments in all. A value lost or
    // shifted in the move would pair the weight 1 with another outcome, or with none.
    for (int i = 1; i <= 70; ++i) discrete += std::to_string(i) + ",";
    for (int i = 1; i <= 70; ++i) discrete += i == 70 ? "1)" : "0,";
    QUV_randomGenerator g(5);
    for (int draw = 0; draw < 20; ++draw) {
        EXPECT_EQ(EvalWith(discrete, g), 70) << "draw " << draw;
    }
}

// The next output of g, compared with a fresh generator advanced by `uniforms` Uniform draws, tells how
// many draws an evaluation made.
bool ConsumedExactly(QUV_randomGenerator& g, int seed, int uniforms) {
    // The count is in Uniform calls, not raw outputs, so it holds however many outputs one Uniform
    // takes. The comparison itself takes one output from g, so g is no longer at the position that
    // was tested.
    QUV_randomGenerator reference(seed);
    for (int i = 0; i < uniforms; ++i) reference.Uniform();
    return g.Next() == reference.Next();
}

TEST(FunctionLaziness, UnusedBranchesDoNotDraw) {
    struct Case {
        const char* text;
        double expected;
        int uniforms;  // draws the evaluation must make
    };
    // An expected NaN marks a row whose value is not fixed, where the draw count alone is checked.
    // Discrete shows one draw, its own pick, because the Uniform in the outcome with weight 0 is
    // not evaluated. Xor has to look at both arguments, so it does draw.
    const std::vector<Case> cases = {
        {"If(1,5,Uniform(0,1))", 5, 0},
        {"If(0,Uniform(0,1),5)", 5, 0},
        {"And(0,Uniform(0,1))", 0, 0},
        {"Or(1,Uniform(0,1))", 1, 0},
        {"Choose(0,7,Uniform(0,1))", 7, 0},
        {"Choose(5,7,Uniform(0,1))", 0, 0},
        {"Switch(1,1,7,Uniform(0,1),Uniform(0,1),Uniform(0,1))", 7, 0},
        {"Switch(3,1,Uniform(0,1),3,8)", 8, 0},
        {"Discrete(10,Uniform(0,1),1,0)", 10, 1},
        {"Xor(1,Uniform(2,3))", 0, 1},
        {"Sum(1,Uniform(0,1))", kNaN, 1},
    };
    for (const Case& c : cases) {
        // The seed must be the one given to ConsumedExactly below, or the two streams would differ
        // from the start.
        QUV_randomGenerator g(5);
        const double v = EvalWith(c.text, g);
        if (!std::isnan(c.expected)) {
            EXPECT_EQ(v, c.expected) << c.text;
        }
        EXPECT_TRUE(ConsumedExactly(g, 5, c.uniforms)) << c.text;
    }
}

// Each random row against the samplers of the generator called directly in the order the rows define:
// arguments first (left to right), then the row's own draw.
TEST(FunctionDraws, MatchTheGeneratorDrawForDraw) {
    using G = QUV_randomGenerator;
    struct Case {
        const char* text;
        std::function<double(G&)> direct;
    };
    const std::vector<Case> cases = {
        {"Bernoulli(0.4)", [](G& g) { return g.Bernoulli(0.4); }},
        {"Beta(2,3)", [](G& g) { return g.Beta(2, 3); }},
        {"Binomial(20.7,0.3)", [](G& g) { return double(g.Binomial(20, 0.3)); }},
        {"CustomPDF(0,1,3,1,2,0)",
         [](G& g) {
             // The argument list holds the three points first and then the three densities, and
             // the sampler takes them as separate arrays.
             const double p[] = {0, 1, 3}, d[] = {1, 2, 0};
             return g.CustomPDF(3, p, d);
         }},
        {"Discrete(Uniform(0,1),20,1,3)",
         [](G& g) {
             // Discrete turns the usual order round: its own draw comes first, and only the picked
             // outcome is evaluated afterwards. u * 4 is a position along the total weight 1 + 3,
             // so the second Uniform is spent only when the first outcome is picked.
             const double u = g.Uniform();
             const double w[] = {1, 3};
             const int i = QUV_pickWeightedIndex(w, 2, u * 4);
             return i == 0 ? g.UniformRange(0, 1) : 20.0;
         }},
        {"Exponential(2)", [](G& g) { return g.Exponential(2); }},
        {"Gamma(2.5,2)", [](G& g) { return g.Gamma(2.5, 2); }},
        {"Lognormal(Uniform(0,1),0.5)",
         [](G& g) {
             // The argument's draw has to come before the normal one; swapping the two statements
             // would hand each the other's part of the stream.
             const double mu = g.UniformRange(0, 1);
             return std::exp(mu + 0.5 * g.Normal(0, 1));
         }},
        {"MetalogA(Uniform(0,1)-5,Uniform(0,1)+5,1,Uniform(0,1))",
         [](G& g) {
             // The coefficients are evaluated before the bounds, although the bounds stand first
             // in the argument list. The three Uniform arguments tell these orders apart, since
             // each takes the next part of the stream.
             double a[2];
             a[0] = 1;
             a[1] = g.UniformRange(0, 1);
             const double lower = g.UniformRange(0, 1) - 5;
             const double upper = g.UniformRange(0, 1) + 5;
             return g.Metalog(2, a, lower, upper);
         }},
        {"Normal(Uniform(0,1),2)",
         [](G& g) {
             const double m = g.UniformRange(0, 1);
             return g.Normal(m, 2);
         }},
        {"Poisson(3.5)", [](G& g) { return double(g.Poisson(3.5)); }},
        {"Poisson(2000)", [](G& g) { return double(g.Poisson(2000)); }},
        {"Steps(0,1,3,1,0.5)",
         [](G& g) {
             // Three edges enclose two steps, so the five arguments split into 3 edges and 2
             // heights.
             const double e[] = {0, 1, 3}, w[] = {1, 0.5};
             return g.Steps(3, e, w);
         }},
        {"Triangular(0,1,4)", [](G& g) { return g.Triangular(0, 1, 4); }},
        {"TruncNormal(0,1,0.5)", [](G& g) { return g.LowerTruncNormal(0, 1, 0.5); }},
        {"TruncNormal(0,1,-1,2)", [](G& g) { return g.TruncNormal(0, 1, -1, 2); }},
        {"Uniform(2,5)", [](G& g) { return g.UniformRange(2, 5); }},
        {"UniformInt(-3.9,6.9)", [](G& g) { return -3.0 + g.UniformInt(10); }},
        {"Weibull(2,1.5)", [](G& g) { return g.Weibull(2, 1.5); }},
        {"Sum(Uniform(0,1),2*Uniform(0,1))",
         [](G& g) {
             const double a = g.UniformRange(0, 1);
             return a + 2 * g.UniformRange(0, 1);
         }},
    };
    for (const Case& c : cases) {
        auto tree = Parse(c.text);
        ASSERT_NE(tree, nullptr);
        // Equal seeds make the two streams identical, so a difference in value means a different
        // formula or a different order of draws.
        QUV_randomGenerator viaExpression(42), direct(42);
        QUV_evalContext context;
        context.generator = &viaExpression;
        for (int i = 0; i < 25; ++i) {
            const double a = tree->GetValue(&context);
            const double b = c.direct(direct);
            ASSERT_TRUE(SameValue(a, b)) << c.text << " draw " << i << ": " << a << " vs " << b;
        }
        // Equal values could still hide a surplus draw after the last one. Equal next outputs show
        // that both streams stand at the same place.
        EXPECT_EQ(viaExpression.Next(), direct.Next()) << c.text;
    }
}

TEST(FunctionDraws, MetalogFitsThenDrawsFromTheFit) {
    // Four exact points of a known 3-term metalog on (0, 10).
    const double a[3] = {0.2, 0.7, 0.3};
    const double ys[4] = {0.1, 0.3, 0.6, 0.9};
    std::string text = "Metalog(0,10,3";
    double xs[4];
    for (int i = 0; i < 4; ++i) {
        const double q = QUV_metalogQuantile(3, a, ys[i]);
        // Maps the unbounded quantile q into (0, 10) by the inverse of ln(x / (10 - x)); q = 0
        // lands on 5. The points then lie exactly on the known curve, so fitting 3 terms to 4
        // points should give back its coefficients.
        xs[i] = (10 * std::exp(q) + 0) / (std::exp(q) + 1);
    }
    char buf[64];
    for (double x : xs) {
        // Seventeen significant digits carry a double through text unchanged, so the parsed points
        // are the computed ones.
        snprintf(buf, sizeof buf, ",%.17g", x);
        text += buf;
    }
    for (double y : ys) {
        snprintf(buf, sizeof buf, ",%.17g", y);
        text += buf;
    }
    text += ")";
    QUV_randomGenerator viaExpression(9), direct(9);
    for (int i = 0; i < 10; ++i) {
        // Here the coefficients come from a fit and there they are given exactly, so the draws
        // agree to a tolerance and not bit for bit. Each round also fits afresh, since EvalWith
        // makes a new context.
        const double v = EvalWith(text, viaExpression);
        const double w = direct.Metalog(3, a, 0, 10);
        EXPECT_NEAR(v, w, 1e-9);
    }
}

// The fit is kept per call node and context and redone only when an argument changes. Overwriting the
// cached coefficients with a constant quantile (a0 = 7, a1 = 0) shows whether a draw used the cache.
TEST(FunctionDraws, MetalogFitIsCachedUntilAnArgumentChanges) {
    auto tree = Parse("Metalog(-Inf(),Inf(),2,q,8,0.25,0.75)");
    QUV_randomGenerator g(1);
    QUV_evalContext context;
    context.generator = &g;
    context.AddVariable("q");
    QUV_bindExpression(*tree, context);
    // q is the only variable, so the vector holds just its slot. Later assignments change the
    // argument without a new bind.
    context.values = {2};
    // Cache entries are keyed by the address of the call node, here the root of the tree, so the
    // tree must stay alive and in place while the entry is in use.
    const uint64_t key = reinterpret_cast<uintptr_t>(tree.get());
    auto tamper = [&] {
        auto* item = dynamic_cast<MetalogCacheItem*>(context.GetCacheItem(key));
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->coefficients.size(), 2u);
        item->coefficients = {7, 0};
    };
    EXPECT_NE(tree->GetValue(&context), 7);
    tamper();
    EXPECT_EQ(tree->GetValue(&context), 7);  // same arguments: no refit
    context.values = {3};
    EXPECT_NE(tree->GetValue(&context), 7);  // changed argument: refit
    context.values = {std::numeric_limits<double>::quiet_NaN()};
    tree->GetValue(&context);
    tamper();
    EXPECT_NE(tree->GetValue(&context), 7);  // NaN never equals itself: refit every time
    // The refits reused the one entry of this call instead of adding another per argument value.
    EXPECT_EQ(context.cacheItems.size(), 1u);
}

// Coefficients of known metalogs come back from their own quantile points, exactly determined (k = n)
// and by least squares (k > n), unbounded, semi-bounded and bounded; a system the points cannot
// determine gives NaN coefficients instead of arbitrary ones.
TEST(MetalogFit, RecoversKnownCoefficients) {
    const double inf = std::numeric_limits<double>::infinity();
    const double a[6] = {1.5, 0.8, -0.3, 0.4, 0.2, -0.1};
    const double ys[9] = {0.05, 0.1, 0.2, 0.35, 0.5, 0.6, 0.75, 0.9, 0.97};
    struct Bounds {
        double lower, upper;
    };
    for (const Bounds b : {Bounds{-inf, inf}, Bounds{-2, inf}, Bounds{-inf, 30}, Bounds{-2, 30}}) {
        for (int n = 2; n <= 6; ++n) {
            // With k = n the first n probabilities determine the system exactly; with k = 9 there
            // are more points than terms and the fit is by least squares. For n = 6 that means 6
            // and then 9 equations in 6 unknowns.
            for (int k : {n, 9}) {
                double x[9];
                for (int i = 0; i < k; ++i) {
                    const double q = QUV_metalogQuantile(n, a, ys[i]);
                    // Each branch undoes the transform for its kind of bound. With bounds -2 and
                    // 30, q = 0 gives 14; with only the lower bound it gives -2 + 1 = -1. The
                    // upper-only case uses exp(-q), so that x still grows with q and approaches 30
                    // from below.
                    if (std::isfinite(b.lower) && std::isfinite(b.upper))
                        x[i] = (b.upper * std::exp(q) + b.lower) / (std::exp(q) + 1);
                    else if (std::isfinite(b.lower))
                        x[i] = b.lower + std::exp(q);
                    else if (std::isfinite(b.upper))
                        x[i] = b.upper - std::exp(-q);
                    else
                        x[i] = q;
                }
                double fitted[6];
                ASSERT_EQ(QUV_metalogFit(k, x, ys, n, fitted, b.lower, b.upper), 0);
                for (int j = 0; j < n; ++j) EXPECT_NEAR(fitted[j], a[j], 1e-7) << n << " " << k << " " << j;
            }
        }
    }
    const double x[3] = {1, 2, 3};
    // Three points at one probability give three identical rows, so three terms cannot be told
    // apart and the fit returns -4. Fewer points than terms, as in the second call, returns -2.
    // Both must overwrite the output with NaN.
    const double same[3] = {0.5, 0.5, 0.5};
    double out[3];
    EXPECT_EQ(QUV_metalogFit(3, x, same, 3, out, -inf, inf), -4);
    for (double v : out) EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(QUV_metalogFit(2, x, same, 3, out, -inf, inf), -2);
    for (double v : out) EXPECT_TRUE(std::isnan(v));
    QUV_randomGenerator g(2);
    EXPECT_TRUE(std::isnan(EvalWith("Metalog(-Inf(),Inf(),3,1,2,3,0.5,0.5,0.5)", g)));
    EXPECT_TRUE(std::isnan(EvalWith("Metalog(-Inf(),Inf(),5,1,2,0.25,0.75)", g)));
    // A term count of 1e12 does not fit an int, so it has to be refused before any conversion or
    // allocation relies on it.
    EXPECT_TRUE(std::isnan(EvalWith("Metalog(-Inf(),Inf(),1e12,1,2,0.25,0.75)", g)));
}

TEST(MetalogFit, QuantileFollowsTheTermPattern) {
    // Terms t = 1..8 at y: 1, L, cL, c, c^2, c^2 L, c^3, c^3 L.
    const double y = 0.3, L = std::log(y / (1 - y)), c = y - 0.5;
    const double basis[8] = {1, L, c * L, c, c * c, c * c * L, c * c * c, c * c * c * L};
    const double a[8] = {0.5, 1.25, -0.75, 2, 0.125, -1.5, 3, 0.25};
    double expected = 0;
    for (int n = 1; n <= 8; ++n) {
        // The sum grows by one term per round and is compared at each length from 2 up, so a wrong
        // term is reported at the first n that includes it.
        expected += a[n - 1] * basis[n - 1];
        if (n >= 2) {
            EXPECT_NEAR(QUV_metalogQuantile(n, a, y), expected, 1e-14) << n;
        }
    }
}

// Mean and variance of each random row over a large seeded sample. The tolerances are several standard
// errors wide; a wrong parameter order, a wrong branch of a sampler or a lost draw moves the moments by
// far more.
TEST(FunctionDraws, MomentsMatchTheirDistributions) {
    const double pi = 3.141592653589793;
    struct Case {
        const char* text;
        double mean, variance;
    };
    // Weibull(2,1.5) has scale 2 and shape 1.5: the mean is 2 * Gamma(1 + 1/1.5), and the variance
    // is 4 * Gamma(1 + 2/1.5) less the squared mean.
    const double w15m = 2 * std::tgamma(1 + 1 / 1.5);
    const double w15v = 4 * std::tgamma(1 + 2 / 1.5) - w15m * w15m;
    // For Lognormal(0,s) the mean is exp(s^2 / 2) and the variance (exp(s^2) - 1) * exp(s^2); s =
    // 0.5 gives s^2 = 0.25.
    const double ln05m = std::exp(0.125);
    const double ln05v = (std::exp(0.25) - 1) * std::exp(0.25);
    const double phi1 = 0.3989422804014327 * std::exp(-0.5);
    // Variance of a standard normal cut to (-1, 1): 1 - 2 * phi(1) / P, where phi1 is the density
    // at 1 and P = erf(1 / sqrt(2)) is the probability of the interval.
    const double tn11v = 1 - 2 * phi1 / std::erf(1 / std::sqrt(2.0));
    // Logistic metalog through (0.25, 3 - 2 ln 3) and (0.75, 3 + 2 ln 3): location 3, scale 2.
    char metalog[160];
    snprintf(metalog, sizeof metalog, "Metalog(-Inf(),Inf(),2,%.17g,%.17g,0.25,0.75)", 3 - 2 * std::log(3.0),
             3 + 2 * std::log(3.0));
    // E[exp(t L)] = t pi / sin(t pi) for the standard logistic L; t = 0.1 keeps the fourth moment finite.
    const double e1 = 0.1 * pi / std::sin(0.1 * pi);
    const double e2 = 0.2 * pi / std::sin(0.2 * pi);
    // The moments fix what the parameters mean. Exponential takes a rate, so 2 gives mean 0.5,
    // while Gamma takes shape and scale, so (2.5,2) gives 5. Steps takes heights, not masses: over
    // (0,1) and (1,3) the areas are 1 * 1 and 2 * 0.5, so the mean is (0.5 + 2) / 2 = 1.25. The
    // counts in the millions and the small ones are both present to reach different sampling
    // methods.
    const std::vector<Case> cases = {
        {"Bernoulli(0.3)", 0.3, 0.21},
        {"Beta(2,3)", 0.4, 0.04},
        {"Beta(0.5,0.5)", 0.5, 0.125},
        {"Binomial(20,0.3)", 6, 4.2},
        {"Binomial(10000000,0.4)", 4e6, 2.4e6},
        {"Binomial(3000000,0.9)", 2.7e6, 2.7e5},
        {"Binomial(1000000000,2e-9)", 2, 2 * (1 - 2e-9)},
        {"CustomPDF(0,1,2,0,1,0)", 1, 1.0 / 6},
        {"Discrete(1,2,3,0.2,0.3,0.5)", 2.3, 0.61},
        {"Exponential(2)", 0.5, 0.25},
        {"Gamma(2.5,2)", 5, 10},
        {"Gamma(0.5,1)", 0.5, 0.5},
        {"Gamma(3,1)", 3, 3},
        {"Lognormal(0,0.5)", ln05m, ln05v},
        {metalog, 3, pi * pi * 4 / 3},
        {"MetalogA(-Inf(),Inf(),3,2)", 3, pi * pi * 4 / 3},
        {"MetalogA(0,Inf(),0,0.1)", e1, e2 - e1 * e1},
        {"Normal(1,2)", 1, 4},
        {"Poisson(4)", 4, 4},
        {"Poisson(1000)", 1000, 1000},
        {"Poisson(1e12)", 1e12, 1e12},
        {"Steps(0,1,3,1,0.5)", 1.25, 7.0 / 3 - 1.5625},
        {"Triangular(0,1,4)", 5.0 / 3, 13.0 / 18},
        {"TruncNormal(0,1,0)", std::sqrt(2 / pi), 1 - 2 / pi},
        {"TruncNormal(0,1,-1,1)", 0, tn11v},
        {"Uniform(2,5)", 3.5, 0.75},
        {"UniformInt(1,6)", 3.5, 35.0 / 12},
        {"UniformInt(-2000000000,2000000000)", 0, (4e9 + 1) * (4e9 + 1) / 12},
        {"Weibull(2,1.5)", w15m, w15v},
    };
    const int n = 200000;
    for (const Case& c : cases) {
        auto tree = Parse(c.text);
        ASSERT_NE(tree, nullptr);
        QUV_randomGenerator g(20261214);
        QUV_evalContext context;
        context.generator = &g;
        double sum = 0, sumSq = 0;
        for (int i = 0; i < n; ++i) {
            const double v = tree->GetValue(&context) - c.mean;  // centred for precision
            sum += v;
            sumSq += v * v;
        }
        const double meanOffset = sum / n;
        const double variance = sumSq / n - meanOffset * meanOffset;
        // sqrt(variance / n) is the standard error of the mean. For Normal(1,2) it is sqrt(4 /
        // 200000), about 0.0045, so the mean may be off by about 0.027. The variance is judged by
        // ratio, within 5 percent.
        EXPECT_NEAR(meanOffset, 0.0, 6 * std::sqrt(c.variance / n)) << c.text;
        EXPECT_NEAR(variance / c.variance, 1.0, 0.05) << c.text;
    }
}

TEST(FunctionDraws, LargeCountsAreFastAndInRange) {
    QUV_randomGenerator g(3);
    long long most = 0;
    auto draw = [&](const char* text) {
        // EvalWith moves g, so its state is copied first; the distance between the copy and g
        // afterwards is the work of this one evaluation. The largest distance so far is kept in
        // most.
        const QUV_randomGenerator before = g;
        const double value = EvalWith(text, g);
        most = std::max(most, DrawsSince(before, g, 100000));
        return value;
    };
    for (int i = 0; i < 1000; ++i) {
        const double b = draw("Binomial(2e9,0.5)");
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 2e9);
        ASSERT_EQ(b, std::floor(b));
        const double big = draw("Binomial(1e15,0.25)");
        // The standard deviation is sqrt(1e15 * 0.25 * 0.75), about 1.4e7, so the allowance of 1e9
        // is some 70 deviations and cannot fail by chance.
        ASSERT_NEAR(big, 2.5e14, 1e9);
        const double p = draw("Poisson(1e300)");
        ASSERT_NEAR(p / 1e300, 1.0, 1e-9);
        // The direct methods draw once per trial or per event: some 1e9 outputs at these sizes, where
        // one draw of the methods for large counts takes a few.
        ASSERT_LE(most, 1000) << "round " << i;
    }
    // An infinite mean carries through Poisson as infinity, but an infinite or NaN trial count
    // leaves Binomial with no value. Probabilities 1 and 0 must give exactly n and 0 on the path
    // for large counts too.
    EXPECT_EQ(EvalWith("Poisson(Inf())", g), kInf);
    EXPECT_TRUE(std::isnan(EvalWith("Binomial(Inf(),0.5)", g)));
    EXPECT_TRUE(std::isnan(EvalWith("Binomial(0/0,0.5)", g)));
    EXPECT_EQ(EvalWith("Binomial(1e7,1)", g), 1e7);
    EXPECT_EQ(EvalWith("Binomial(1e7,0)", g), 0);
    EXPECT_EQ(EvalWith("Poisson(0)", g), -1);
    EXPECT_EQ(EvalWith("Binomial(-3,0.5)", g), 0);
}

TEST(FunctionDraws, EmptyOrUnboundedIntegerRangeGivesNaNWithoutDrawing) {
    for (const char* text :
         {"UniformInt(5,4)", "UniformInt(0/0,3)", "UniformInt(0,Inf())", "UniformInt(3,-1e12)"}) {
        // The seed 8 matches the one passed to ConsumedExactly, whose count of 0 requires that the
        // range is rejected before the generator is touched.
        QUV_randomGenerator g(8);
        EXPECT_TRUE(std::isnan(EvalWith(text, g))) << text;
        EXPECT_TRUE(ConsumedExactly(g, 8, 0)) << text;
    }
    // Ranges wider than an int still give integers inside them.
    QUV_randomGenerator g(8);
    for (const char* text : {"UniformInt(0,3e9)", "UniformInt(-1e12,1e12)", "UniformInt(5e9,5e9+3)"}) {
        auto tree = Parse(text);
        QUV_evalContext context;
        context.generator = &g;
        // The texts above each parse to a single call at the root, which is what makes this cast
        // valid. The bounds hold no variables or random calls, so they can be evaluated without a
        // context.
        auto* call = static_cast<const QUV_function*>(tree.get());
        const double lo = call->arguments[0]->GetValue(nullptr), hi = call->arguments[1]->GetValue(nullptr);
        for (int i = 0; i < 200; ++i) {
            const double v = tree->GetValue(&context);
            ASSERT_GE(v, lo) << text;
            ASSERT_LE(v, hi) << text;
            ASSERT_EQ(v, std::floor(v)) << text;
        }
    }
}

TEST(FunctionDraws, WithoutAGeneratorTheProcessGeneratorServes) {
    auto tree = Parse("Normal(0,1)+Uniform(0,1)");
    QUV_evalContext context;  // carries no generator
    QUV_randomGenerator& shared = QUV_processRandomGenerator();
    // A copy marks where the process-wide stream stood. Earlier tests may have moved that stream,
    // so the drawn value is checked only for being finite, not against a fixed number.
    QUV_randomGenerator before = shared;
    const double v = tree->GetValue(&context);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_NE(before.Next(), shared.Next());  // the shared stream moved
    EXPECT_TRUE(std::isfinite(tree->GetValue(nullptr)));
    EXPECT_EQ(&QUV_contextGenerator(nullptr), &shared);
    EXPECT_EQ(&QUV_contextGenerator(&context), &shared);
}

TEST(FunctionChecks, ArgumentListsRefusedByTheirRowCheck) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The first five lists meet the table's minimum and are refused by the function's own check,
    // for their parity or upper limit. The last three fail the general count first, with its
    // different wording: Metalog with 5 arguments reports the minimum of 7 and not the parity
    // message.
    const std::vector<Case> cases = {
        {"TruncNormal(0,1,2,3,4)", "TruncNormal function requires 3 or 4 parameters"},
        {"Steps(0,1,2,3)", "Steps function requires odd number of parameters equal or greater than 3"},
        {"CustomPDF(0,1,2,3,4)",
         "CustomPDF function requires even number of parameters equal or greater than 4"},
        {"Discrete(0,1,2,3,4)",
         "Discrete function requires even number of parameters equal or greater than 4"},
        {"Metalog(0,1,2,3,4,5,6,7)",
         "Metalog function requires odd number of parameters equal or greater than 7"},
        {"Normal(1)", "Function Normal requires 2 parameters"},
        {"Sum(1)", "Function Sum requires at least 2 parameters"},
        {"Metalog(0,1,2,3,4)", "Function Metalog requires at least 7 parameters"},
    };
    for (const Case& c : cases) {
        std::string message;
        int32_t position = -1;
        std::unique_ptr<QUV_expression> tree(QUV_parseExpression(c.text, &position, &message));
        EXPECT_EQ(tree, nullptr) << c.text;
        EXPECT_EQ(message, c.message);
    }
    for (const char* ok : {"TruncNormal(0,1,2)", "TruncNormal(0,1,2,3)", "Steps(0,1,2)", "Discrete(1,2,3,4)",
                           "Metalog(0,1,2,3,4,5,6)", "MetalogA(0,1,2,3)"}) {
        EXPECT_NE(Parse(ok), nullptr) << ok;
    }
}

// The parser is what refuses a wrong count, and AddArgument does not, so evaluation has to cope by
// giving NaN: here one argument for Steps, which needs three, and one for Pi, which takes none.
TEST(FunctionChecks, CallsBuiltWithoutTheParserHaveNoValueWhenTheCountIsWrong) {
    std::unique_ptr<QUV_stdFunction> steps(QUV_stdFunction::Create("Steps", nullptr, nullptr));
    steps->AddArgument(new QUV_constant(1));
    EXPECT_TRUE(std::isnan(steps->GetValue(nullptr)));
    std::unique_ptr<QUV_stdFunction> pi(QUV_stdFunction::Create("Pi", nullptr, nullptr));
    pi->AddArgument(new QUV_constant(1));
    EXPECT_TRUE(std::isnan(pi->GetValue(nullptr)));
}

TEST(FunctionChecks, RandomRowsMakeExpressionsNondeterministic) {
    EXPECT_FALSE(Parse("Normal(0,1)+x")->IsDeterministic());
    EXPECT_TRUE(Parse("Sin(x)+1")->IsDeterministic());
    // Randomness anywhere below makes the whole tree nondeterministic, even under a deterministic
    // function. The unbound x is harmless here, since nothing is evaluated.
    EXPECT_FALSE(Parse("Sin(Uniform(0,1))")->IsDeterministic());
    EXPECT_TRUE(Parse("Max(1,2,x)")->IsDeterministic());
}

TEST(FunctionSolving, CallsInvertThemselves) {
    struct Case {
        const char* equation;
        double y;  // the solution
    };
    // Solving yields one solution, on the principal branch: Sqr(y)=9 gives 3 and not -3. Log is
    // inverted for either argument, so Log(y,2)=3 gives 2^3 = 8 and Log(8,y)=3 gives the cube root
    // of 8. The last row peels off nested operations: 3 squared is 9, less 1 is 8, halved is 4.
    const std::vector<Case> cases = {
        {"Sqrt(y)=3", 9},   {"Sqr(y)=9", 3},          {"Exp(y)=2", std::log(2.0)}, {"Ln(y)=2", std::exp(2.0)},
        {"Sin(y)=0.5", std::asin(0.5)}, {"Asin(y)=0.5", std::sin(0.5)}, {"Cos(y)=0.5", std::acos(0.5)},
        {"Acos(y)=0.5", std::cos(0.5)}, {"Tan(y)=1", std::atan(1.0)},   {"Atan(y)=1", std::tan(1.0)},
        {"Pow10(y)=100", 2},  {"Log10(y)=2", 100},     {"Log(y,2)=3", 8},           {"Log(8,y)=3", 2},
        {"Sqrt(2*y+1)=3", 4},
    };
    for (const Case& c : cases) {
        QUV_equationExpr e;
        std::string message;
        int32_t position = -1;
        ASSERT_EQ(e.Parse(c.equation, &position, &message), 0) << c.equation << ": " << message;
        ASSERT_EQ(e.SolveFor("y"), 0) << c.equation;
        // Once y stands alone on the left, the right side holds constants only and can be
        // evaluated without a context.
        ASSERT_EQ(e.lhs->GetKind(), QUV_EXPR_VARIABLE) << c.equation;
        EXPECT_NEAR(e.rhs->GetValue(nullptr), c.y, 1e-12) << c.equation << " -> " << e.ToString();
    }
    QUV_equationExpr sqrt;
    std::string message;
    int32_t position = -1;
    ASSERT_EQ(sqrt.Parse("Sqrt(y)=3", &position, &message), 0);
    ASSERT_EQ(sqrt.SolveFor("y"), 0);
    // The inverse is kept as a call and not folded to 9.
    EXPECT_EQ(sqrt.ToString(), "y=Sqr(3)");
    // These calls parse but offer no inverse for y, which SolveFor reports as -2.
    for (const char* unsolvable : {"Abs(y)=3", "Max(y,1)=3", "Normal(y,1)=3"}) {
        QUV_equationExpr e;
        ASSERT_EQ(e.Parse(unsolvable, &position, &message), 0);
        EXPECT_EQ(e.SolveFor("y"), -2) << unsolvable;
    }
}

// Every function of the table with every argument at a degenerate value (zeros of both signs, the
// smallest subnormal, the largest double, infinities, NaN): each call must come back, whatever it
// gives. A formula that produces NaN must not leave a loop waiting for a finite or infinite value.
TEST(FunctionValues, EveryFunctionReturnsForDegenerateArguments) {
    const std::vector<std::string> values = {"0", "-0", "1", "-1", "0.5", "2", "4.9406564584124654e-324",
                                             "-4.9406564584124654e-324", "1.7976931348623157e308",
                                             "-1.7976931348623157e308", "Inf()", "-Inf()", "(0/0)"};
    const size_t v = values.size();
    const QUV_stdFunctionEntry* table = QUV_getStdFunctionTable();
    std::mt19937 pick(7);
    int evaluated = 0;
    for (int f = 0; f < QUV_getStdFunctionCount(); ++f) {
        const QUV_stdFunctionEntry& row = table[f];
        // A negative paramCount is a minimum, so such a row is tried with that many arguments and
        // with one more: -2 gives arities 2 and 3.
        std::vector<int> arities = {std::abs(row.paramCount)};
        if (row.paramCount < 0) arities.push_back(-row.paramCount + 1);
        for (int arity : arities) {
            // All tuples where there are few; otherwise the tuples of one repeated value and a fixed
            // random sample of the rest.
            size_t all = 1;
            // The product stops growing once it passes 5000, so a high arity cannot overflow it.
            // With 13 values, up to three arguments are tried in full (13^3 = 2197), while four
            // would need 28561 tuples and are sampled.
            for (int i = 0; i < arity && all <= 5000; ++i) all *= v;
            std::vector<std::vector<size_t>> tuples;
            if (all <= 5000) {
                for (size_t t = 0; t < all; ++t) {
                    std::vector<size_t> tuple;
                    // Reads t as a number in base 13, lowest digit first, one digit per argument:
                    // for arity 2, t = 15 gives the indexes 2 and 1. With no arguments all is 1
                    // and the single tuple is empty.
                    for (size_t rest = t, i = 0; i < static_cast<size_t>(arity); ++i, rest /= v) tuple.push_back(rest % v);
                    tuples.push_back(tuple);
                }
            } else {
                for (size_t k = 0; k < v; ++k) tuples.emplace_back(static_cast<size_t>(arity), k);
                for (int t = 0; t < 3000; ++t) {
                    std::vector<size_t> tuple;
                    for (int i = 0; i < arity; ++i) tuple.push_back(pick() % v);
                    tuples.push_back(tuple);
                }
            }
            for (const std::vector<size_t>& tuple : tuples) {
                std::string text = std::string(row.name) + "(";
                for (size_t i = 0; i < tuple.size(); ++i) text += (i ? "," : "") + values[tuple[i]];
                text += ")";
                std::string message;
                int32_t position = -1;
                std::unique_ptr<QUV_expression> tree(QUV_parseExpression(text, &position, &message));
                if (!tree) continue;  // an argument list the function's own check refuses
                QUV_randomGenerator g(11);
                QUV_evalContext context;
                context.generator = &g;
                const QUV_randomGenerator before = g;
                // The result is dropped on purpose, since any value will do; what counts is that
                // the call returns and how much it drew.
                tree->GetValue(&context);
                // A sampler that waits for a value its arguments never give draws without end.
                EXPECT_LE(DrawsSince(before, g, 100000), 10000) << text;
                ++evaluated;
            }
        }
    }
    // Guards against an empty success: if the parser refused nearly all the texts, the loop would
    // skip them without a failure.
    EXPECT_GT(evaluated, 10000);
}

}  // namespace

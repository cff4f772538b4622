/*
 * Checks the engine's numeric helpers: marker doubles, index sequences, overflow-checked products,
 * conversion between numbers and text, and moments and sampling over a partitioned real line.
 * Expected values come from literals, from the standard library, or from slower calculations such
 * as sorting and numerical integration. Most failures are negative results or std::overflow_error,
 * and several tests also pin what the output argument holds afterwards. The integration oracle
 * takes its tail scales from QUV_intervalTail, whose values have a test of their own. The process
 * locale is shared by all tests, so the one that changes it puts it back.
 */
#include "core/numeric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Equals 2 / sqrt(2 * pi), the height at the boundary of a half-normal density with scale 1. A
// tail of weight w and scale s therefore starts at height w * kC / s, from which the expected
// scales below follow.
constexpr double kC = 0.7978845608028654;

// Comparing bits tells a marker from its nearest neighbour, lets a NaN match itself and separates
// 0.0 from -0.0.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The three markers are normal finite doubles, not NaNs: the first is 2^-1021, about 4.45e-308,
// and the others are 1.5 and 2 times that. Arithmetic treats them as tiny numbers, so only an
// exact comparison recognises them.
TEST(SpecialDoubles, HaveTheirBitPatterns) {
    EXPECT_EQ(Bits(QUV_UNDEFINED_VALUE), 0x0020000000000000u);
    EXPECT_EQ(Bits(QUV_ILLEGAL_VALUE), 0x0028000000000000u);
    EXPECT_EQ(Bits(QUV_NOT_AVAILABLE_VALUE), 0x0030000000000000u);
    EXPECT_EQ(Bits(QUV_nan()), 0x7ff8000000000000u);
    EXPECT_EQ(Bits(QUV_infinity()), 0x7ff0000000000000u);
}

// Every permutation of a multiset, stepped one at a time, matches std::next_permutation.
TEST(IndexSequences, NextPermutationMatchesStandardLibrary) {
    // The inputs cover distinct values, repeated values, and all values equal, where the first
    // call already finds no successor.
    for (std::vector<int> start : {std::vector<int>{0, 1, 2, 3, 4}, std::vector<int>{1, 1, 2, 2, 3},
                                   std::vector<int>{5, 5, 5}}) {
        std::vector<int> mine = start, theirs = start;
        for (;;) {
            std::vector<int> before = mine;
            // 7 is not an index into any of these inputs, so a call that left pivot unwritten
            // would fail the checks below.
            int pivot = 7;
            bool stepped = QUV_nextPermutation(mine.data(), static_cast<int>(mine.size()), pivot);
            bool expected = std::next_permutation(theirs.begin(), theirs.end());
            ASSERT_EQ(stepped, expected);
            if (!stepped) {
                EXPECT_EQ(pivot, -1);
                EXPECT_EQ(mine, before);  // no wrap-around
                break;
            }
            ASSERT_EQ(mine, theirs);
            // The pivot is the leftmost position whose value changed: {0, 1, 2, 3, 4} steps to {0,
            // 1, 2, 4, 3} and reports 3. Everything before it is untouched.
            auto changed = std::mismatch(before.begin(), before.end(), mine.begin()).first;
            auto firstChange = changed - before.begin();
            EXPECT_EQ(pivot, firstChange);
        }
    }
    // The suffix {3, 2} is already descending, so position 0 must change: it takes the next larger
    // value, 2, and the rest follows in ascending order.
    int a[] = {1, 3, 2};
    int pivot = 0;
    EXPECT_TRUE(QUV_nextPermutation(a, 3, pivot));
    EXPECT_EQ(pivot, 0);
    EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{2, 1, 3}));
    int one[] = {4};
    EXPECT_FALSE(QUV_nextPermutation(one, 1, pivot));
    EXPECT_EQ(pivot, -1);
}

TEST(IndexSequences, PermutationCheckAgainstBruteForce) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        int n = static_cast<int>(rng() % 300);
        std::vector<int> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
        std::shuffle(v.begin(), v.end(), rng);
        // About half of the non-empty rounds overwrite one element with a value from -1 to n. That
        // yields values just below and just above the range as well as duplicates, and sometimes
        // the value already there, which leaves a valid permutation. The sorted copy decides which
        // case it is.
        if (n > 0 && rng() % 2) v[rng() % n] = static_cast<int>(rng() % (n + 2)) - 1;
        std::vector<int> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        bool expected = true;
        for (int i = 0; i < n; ++i) expected = expected && sorted[static_cast<size_t>(i)] == i;
        ASSERT_EQ(QUV_isPermutation(v.data(), n), expected) << "round " << round;
    }
    EXPECT_TRUE(QUV_isPermutation(nullptr, 0));
}

TEST(IndexSequences, FindAndFill) {
    int buffer[5];
    QUV_fillIdentity(buffer, 5);
    EXPECT_EQ(std::vector<int>(buffer, buffer + 5), (std::vector<int>{0, 1, 2, 3, 4}));
    // The buffer is now {0, 1, 2, 3, 2}, so finding 2 at index 2 shows that the first match wins.
    // An absent value and an empty range both give -3.
    buffer[4] = 2;
    EXPECT_EQ(QUV_findIndex(buffer, 5, 2), 2);
    EXPECT_EQ(QUV_findIndex(buffer, 5, 9), -3);
    EXPECT_EQ(QUV_findIndex(buffer, 0, 0), -3);
    EXPECT_EQ(QUV_findInVector({4, 6, 6}, 6), 1);
    EXPECT_EQ(QUV_findInVector({}, 6), -3);
}

TEST(Overflow, CheckedMultiplication) {
    // The first product is 2^31 - 65536 and fits. The second is exactly -2^31, which also fits
    // although its positive counterpart does not.
    EXPECT_EQ(QUV_smulThrowOnOverflow(65536, 32767), 2147418112);
    EXPECT_EQ(QUV_smulThrowOnOverflow(-65536, 32768), std::numeric_limits<int>::min());
    // The first two products are both 2^31, one more than the largest int. Negating the minimum is
    // the case that a check on magnitudes alone can miss.
    for (auto [a, b] : {std::pair{65536, 32768}, std::pair{-1, std::numeric_limits<int>::min()},
                        std::pair{std::numeric_limits<int>::max(), 2}}) {
        // A plain try block is used because the message is checked too: it must be the name of the
        // function that threw.
        try {
            QUV_smulThrowOnOverflow(a, b);
            ADD_FAILURE() << a << " * " << b << " did not throw";
        } catch (const std::overflow_error& e) {
            EXPECT_STREQ(e.what(), "QUV_smulThrowOnOverflow");
        }
    }

    // The running value goes from 2^40 to 2^60 in place. Multiplying by 8 would need 2^63, one
    // past the largest 64-bit value, so the call throws and must leave the operand at 2^60.
    std::int64_t value = std::int64_t{1} << 40;
    QUV_ptrDiffMulThrowOnOverflow(value, 1 << 20);
    EXPECT_EQ(value, std::int64_t{1} << 60);
    try {
        QUV_ptrDiffMulThrowOnOverflow(value, 8);
        ADD_FAILURE() << "no throw";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "QUV_ptrDiffMulThrowOnOverflow");
    }
    EXPECT_EQ(value, std::int64_t{1} << 60);
    EXPECT_FALSE(QUV_ptrDiffMulNoThrow(value, 16));
    EXPECT_EQ(value, std::int64_t{1} << 60);
    // -8 * 2^60 is exactly -2^63, the smallest 64-bit value, so this product succeeds where +8
    // failed.
    EXPECT_TRUE(QUV_ptrDiffMulNoThrow(value, -8));
    EXPECT_EQ(value, std::numeric_limits<std::int64_t>::min());
}

TEST(NumberText, TextToDouble) {
    struct Case {
        const char* text;
        std::uint64_t bits;
        int result;
    };
    // Each marker has a word and a numeric spelling, and both are matched against the whole text.
    // Other text is read as a number from its start: leading blanks are skipped and trailing
    // characters ignored, so "1.5abc" gives 1.5. Writing out the marker's own decimal value also
    // produces its bits.
    const Case cases[] = {
        {"NA", 0x0030000000000000u, 0},      {"0.0E-4", 0x0030000000000000u, 0},
        {"UNDEF.", 0x0020000000000000u, 0},  {"0.0E-2", 0x0020000000000000u, 0},
        {"ILLEGAL", 0x0028000000000000u, 0}, {"0.0E-3", 0x0028000000000000u, 0},
        {"1.5abc", Bits(1.5), 0},            {"  -2.25", Bits(-2.25), 0},
        {"0.1", Bits(0.1), 0},               {"4.450147717014403e-308", Bits(QUV_UNDEFINED_VALUE), 0},
        {"0.0E-2 ", 0, 0},  // not the whole text: an ordinary zero
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(QUV_textToDouble(c.text, value), c.result) << c.text;
        EXPECT_EQ(Bits(value), c.bits) << c.text;
    }
    // Text with no leading number is an error, and so is empty text, unlike in QUV_textToInt.
    double value = 0;
    EXPECT_EQ(QUV_textToDouble("abc", value), -2);
    EXPECT_EQ(QUV_textToDouble("na", value), -2);  // case-sensitive
    EXPECT_EQ(QUV_textToDouble("", value), -2);
    EXPECT_EQ(QUV_textToDouble(nullptr, value), -2);
}

// Switches LC_NUMERIC to a locale with a decimal comma, compiling one into a scratch directory when
// the machine has none installed; restores the previous locale on destruction.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        // The string returned by setlocale may be overwritten by the next setlocale call, so it is
        // copied before any locale is tried.
        saved_ = previous ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                return;
            }
        }
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array.
        char directory[] = "/tmp/quv_locale_XXXXXX";
        if (mkdtemp(directory) == nullptr) return;
        std::string command = std::string("localedef -i de_DE -f UTF-8 ") + directory +
                              "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        scratch_ = directory;
        // LOCPATH tells the C library to look for compiled locales in this directory. It has to be
        // set before the setlocale call that needs it.
        setenv("LOCPATH", directory, 1);
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }
    // An accepted name is not enough: the decimal point actually in force must be a comma, or the
    // test would prove nothing.
    bool Active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    std::string saved_;
    std::string scratch_;
    bool active_ = false;
};

TEST(NumberText, ConversionsIgnoreTheProcessLocale) {
    double value = 0;
    int result;
    std::string text, general;
    {
        // Only the conversions run inside this scope; the checks come after the old locale is
        // back. A conversion that followed the locale would stop reading "2.5" at the point and
        // give 2, and would write "0,25000000". The destructor also runs when the test is skipped
        // here.
        DecimalCommaLocale comma;
        if (!comma.Active()) GTEST_SKIP() << "no decimal-comma locale available";
        result = QUV_textToDouble("2.5", value);
        QUV_doubleToText(text, 0.25);
        QUV_appendDouble(general, 0.5);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(text, "0.25000000");
    EXPECT_EQ(general, "0.5");
}

TEST(NumberText, DoubleToText) {
    struct Case {
        double x;
        const char* text;
    };
    // Finite values get exactly eight decimals, while the markers get their numeric spellings,
    // which QUV_textToDouble maps back. The double next to a marker is printed as a plain zero, so
    // the match is exact, not approximate.
    const Case cases[] = {
        {0.1, "0.10000000"},
        {QUV_ILLEGAL_VALUE, "0.0E-3"},
        {QUV_UNDEFINED_VALUE, "0.0E-2"},
        {QUV_NOT_AVAILABLE_VALUE, "0.0E-4"},
        {-2.5, "-2.50000000"},
        {1e22, "10000000000000000000000.00000000"},
        {0.123456785, "0.12345678"},  // the double lies just below the halfway point
        {std::nextafter(QUV_UNDEFINED_VALUE, 1.0), "0.00000000"},
        {QUV_infinity(), "inf"},
    };
    for (const Case& c : cases) {
        // The old content must disappear, which shows that the text is assigned and not appended.
        std::string out = "junk";
        EXPECT_EQ(QUV_doubleToText(out, c.x), 0);
        EXPECT_EQ(out, c.text);
    }
    std::string largest;
    QUV_doubleToText(largest, -std::numeric_limits<double>::max());
    // A sign, 309 integer digits, the point and eight decimals make 319 characters, so a small
    // fixed buffer would not hold every double.
    EXPECT_EQ(largest.size(), 319u);
    EXPECT_EQ(largest.substr(0, 5), "-1797");
}

// Text written by the engine reads back to the identical double.
TEST(NumberText, RoundTripsExactly) {
    std::vector<double> values = {0.0,  -0.5,  0.1,      0.25,     123456.78901234, 1e15, -7.00000001,
                                  1e22, 0.875, 99.99999999, QUV_UNDEFINED_VALUE, QUV_ILLEGAL_VALUE,
                                  QUV_NOT_AVAILABLE_VALUE};
    std::mt19937 rng(3);
    // Decimals with at most eight places are exactly what "%.8f" keeps.
    for (int i = 0; i < 500; ++i) {
        // Units of 1e-8 from -1000000000 to 999999999 cover -10.00000000 to 9.99999999.
        long long units = static_cast<long long>(rng() % 2000000000) - 1000000000;
        std::string text = std::to_string(units / 100000000) + "." ;
        char frac[16];
        std::snprintf(frac, sizeof(frac), "%08lld", std::llabs(units % 100000000));
        text += frac;
        // Integer division drops the sign when the whole part is 0: -5 units gives quotient 0 and
        // fraction "00000005", so the minus has to be added to get "-0.00000005".
        if (units < 0 && units / 100000000 == 0) text = "-" + text;
        double v = 0;
        ASSERT_EQ(QUV_textToDouble(text.c_str(), v), 0);
        values.push_back(v);
    }
    for (double x : values) {
        std::string text;
        QUV_doubleToText(text, x);
        double back = -1;
        ASSERT_EQ(QUV_textToDouble(text.c_str(), back), 0) << text;
        EXPECT_EQ(Bits(back), Bits(x)) << text;
    }
}

TEST(NumberText, TextToInt) {
    struct Case {
        const char* text;
        int value;
        int result;
    };
    // The output is written even on failure: "12x" leaves 12 and "x" leaves 0, both with result
    // -2. Leading blanks are allowed but trailing ones are not, out-of-range numbers stop at the
    // nearest int limit, and empty text succeeds as 0.
    const Case cases[] = {
        {" 42", 42, 0},          {"42 ", 42, -2},          {"", 0, 0},
        {"-17", -17, 0},         {"+5", 5, 0},             {"12x", 12, -2},
        {"x", 0, -2},            {"2147483647", 2147483647, 0},
        {"-2147483648", -2147483647 - 1, 0},
        {"2147483648", 2147483647, -2},                    {"-99999999999999999999", -2147483647 - 1, -2},
    };
    for (const Case& c : cases) {
        int value = -12345;
        EXPECT_EQ(QUV_textToInt(c.text, value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int value = 5;
    EXPECT_EQ(QUV_textToInt(nullptr, value), -2);
    EXPECT_EQ(value, 0);
}

// QUV_intToText and QUV_formatInt replace the string, the latter returning the length, while the
// two append functions keep what is already there.
TEST(NumberText, IntegerAndGeneralForms) {
    std::string out = "old";
    EXPECT_EQ(QUV_intToText(-2147483647 - 1, out), 0);
    EXPECT_EQ(out, "-2147483648");
    EXPECT_EQ(QUV_formatInt(12345, out), 5);
    EXPECT_EQ(out, "12345");
    std::string text = "Node";
    QUV_appendInt(text, 7);
    EXPECT_EQ(text, "Node7");
    struct Case {
        double x;
        const char* g;
    };
    // The general form keeps six significant digits, drops trailing zeros and switches to an
    // exponent when that is needed: 1234567 becomes 1.23457e+06.
    for (Case c : {Case{0.5, "0.5"}, Case{1234567.0, "1.23457e+06"}, Case{1e-5, "1e-05"}, Case{100.0, "100"},
                   Case{-0.000123456789, "-0.000123457"}}) {
        std::string s = "v=";
        QUV_appendDouble(s, c.x);
        char expected[64];
        // This comparison needs a point as decimal separator, so it depends on DecimalCommaLocale
        // having restored the locale.
        std::snprintf(expected, sizeof(expected), "v=%g", c.x);  // the C library in the C locale
        EXPECT_EQ(s, std::string("v=") + c.g);
        EXPECT_EQ(s, expected);
    }
}

TEST(CLibrary, StrdupCopiesAndKeepsNull) {
    EXPECT_EQ(QUV_strdup(nullptr), nullptr);
    const char source[] = "abc";
    char* copy = QUV_strdup(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy, "abc");
    // The copy is an array that the caller owns and releases with delete[], not with free.
    delete[] copy;
    EXPECT_EQ(QUV_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(QUV_fopen("/nonexistent-dir/x", "r"), nullptr);
    EXPECT_GT(QUV_time(), 0);
}

TEST(Intervals, FindInterval) {
    const double b[] = {0.0, 1.0, 2.0};
    struct Case {
        double x;
        int index;
    };
    // The count passed is that of boundaries, not intervals. A value on an inner boundary belongs
    // to the interval above it, while the last boundary closes the last interval. Values outside
    // and NaN give -2, and fewer than two boundaries give -3.
    for (Case c : {Case{0.0, 0}, Case{0.5, 0}, Case{1.0, 1}, Case{2.0, 1}, Case{2.5, -2}, Case{-0.1, -2},
                   Case{std::nan(""), -2}}) {
        EXPECT_EQ(QUV_findInterval(b, 3, c.x), c.index) << c.x;
    }
    EXPECT_EQ(QUV_findInterval(b, 1, 0.0), -3);
    // Of the intervals [0, 1], [1, 1] and [1, 2], the value 1.0 goes to the one that starts at the
    // first matching boundary, which is the zero-width one.
    const double zeroWidth[] = {0.0, 1.0, 1.0, 2.0};
    EXPECT_EQ(QUV_findInterval(zeroWidth, 4, 1.0), 1);
    EXPECT_EQ(QUV_findInterval(zeroWidth, 4, 1.5), 2);
    const double open[] = {-QUV_infinity(), 0.0, QUV_infinity()};
    EXPECT_EQ(QUV_findInterval(open, 3, -1e300), 0);
    EXPECT_EQ(QUV_findInterval(open, 3, 1e300), 1);
}

TEST(Intervals, TailScales) {
    const double inf = QUV_infinity();
    const double b[] = {-inf, 0.0, 1.0, inf};
    const double p[] = {0.2, 0.5, 0.3};
    double scale = 0, boundary = 0, direction = 0;
    ASSERT_EQ(QUV_intervalTail(0, 3, b, p, scale, boundary, direction), 0);
    // The scale makes the density continuous at the boundary: the neighbour has height 0.5 / 1,
    // and the tail starts at 0.2 * kC / scale, which is equal to it. Direction -1 means that the
    // tail runs downwards.
    EXPECT_DOUBLE_EQ(scale, 0.2 * kC / 0.5);
    EXPECT_EQ(boundary, 0.0);
    EXPECT_EQ(direction, -1.0);
    ASSERT_EQ(QUV_intervalTail(2, 3, b, p, scale, boundary, direction), 0);
    EXPECT_DOUBLE_EQ(scale, 0.3 * kC / 0.5);
    EXPECT_EQ(boundary, 1.0);
    EXPECT_EQ(direction, 1.0);
    // Without probabilities every interval weighs 1/n.
    ASSERT_EQ(QUV_intervalTail(2, 3, b, nullptr, scale, boundary, direction), 0);
    EXPECT_DOUBLE_EQ(scale, kC);
    // Two intervals, both ends open.
    const double two[] = {-inf, 3.0, inf};
    const double q[] = {0.25, 0.75};
    ASSERT_EQ(QUV_intervalTail(0, 2, two, q, scale, boundary, direction), 0);
    // With no finite neighbour, each scale is twice the tail's weight, so both halves start at the
    // same height: 0.25 * kC / 0.5 equals 0.75 * kC / 1.5.
    EXPECT_EQ(scale, 0.5);
    EXPECT_EQ(boundary, 3.0);
    ASSERT_EQ(QUV_intervalTail(1, 2, two, q, scale, boundary, direction), 0);
    EXPECT_EQ(scale, 1.5);
    // A finite interval or an index out of range has no tail.
    EXPECT_EQ(QUV_intervalTail(1, 3, b, p, scale, boundary, direction), -2);
    EXPECT_EQ(QUV_intervalTail(3, 3, b, p, scale, boundary, direction), -2);
    EXPECT_EQ(QUV_intervalTail(-1, 3, b, p, scale, boundary, direction), -2);
    // A single tail interval has no neighbour and still gets a usable scale.
    const double single[] = {2.0, inf};
    ASSERT_EQ(QUV_intervalTail(0, 1, single, nullptr, scale, boundary, direction), 0);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(boundary, 2.0);
    EXPECT_EQ(direction, 1.0);
}

// Moments from direct numerical integration of each interval's density, an oracle independent of
// the closed forms.
void IntegratedMoments(int n, const double* b, const double* p, double& mean, double& second) {
    mean = second = 0;
    for (int i = 0; i < n; ++i) {
        double w = p ? p[i] : 1.0 / n;
        double m1 = 0, m2 = 0;
        const int steps = 200000;
        if (std::isfinite(b[i]) && std::isfinite(b[i + 1])) {
            double h = (b[i + 1] - b[i]) / steps;
            for (int s = 0; s < steps; ++s) {
                // Midpoint rule over a uniform density of 1 / width.
                double x = b[i] + (s + 0.5) * h;
                m1 += x * h / (b[i + 1] - b[i]);
                m2 += x * x * h / (b[i + 1] - b[i]);
            }
        } else {
            double scale, g, dir;
            ASSERT_EQ(QUV_intervalTail(i, n, b, p, scale, g, dir), 0);
            // Twelve scales are enough: the mass beyond them is far below the 1e-6 tolerance.
            double h = 12.0 * scale / steps;
            for (int s = 0; s < steps; ++s) {
                double t = (s + 0.5) * h;  // distance from the boundary
                // A normal density doubled, because all of its mass lies on one side of the
                // boundary.
                double density = 2.0 / (scale * std::sqrt(2 * M_PI)) * std::exp(-t * t / (2 * scale * scale));
                double x = g + dir * t;
                m1 += x * density * h;
                m2 += x * x * density * h;
            }
        }
        // Raw moments of the parts add up by weight, which deviations would not, so the caller
        // takes the square root of second - mean * mean at the end.
        mean += w * m1;
        second += w * m2;
    }
}

TEST(Intervals, MeanAndDeviationMatchIntegration) {
    const double inf = QUV_infinity();
    struct Case {
        std::vector<double> bounds;
        std::vector<double> probs;  // empty: none given
    };
    // The second case can be followed by hand: the interval midpoints 0.5, 2 and 3.5 give the mean
    // 0.05 + 1.2 + 1.05 = 2.3.
    const Case cases[] = {
        {{-inf, 0.0, 1.0, inf}, {0.2, 0.5, 0.3}},
        {{0.0, 1.0, 3.0, 4.0}, {0.1, 0.6, 0.3}},
        {{-2.0, -1.0, 5.0, inf}, {}},
        {{-inf, 3.0, inf}, {0.4, 0.6}},
        {{-inf, -1.0, 2.0}, {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.bounds.size()) - 1;
        const double* p = c.probs.empty() ? nullptr : c.probs.data();
        double mean, second;
        IntegratedMoments(n, c.bounds.data(), p, mean, second);
        EXPECT_NEAR(QUV_intervalMean(n, c.bounds.data(), p), mean, 1e-6);
        EXPECT_NEAR(QUV_intervalStdDev(n, c.bounds.data(), p), std::sqrt(second - mean * mean), 1e-6);
    }
    const double b[] = {0.0, 1.0};
    EXPECT_EQ(QUV_intervalMean(0, b, nullptr), 0.0);
    EXPECT_EQ(QUV_intervalStdDev(0, b, nullptr), 0.0);
    // A point interval has no spread, never NaN from rounding.
    const double point[] = {0.1, 0.1};
    EXPECT_EQ(QUV_intervalStdDev(1, point, nullptr), 0.0);
}

// Stands in for a random generator when passed to Sample: it returns predictable draws and records
// the arguments it was given, so both the result and the requested distribution can be checked.
struct ScriptedGenerator {
    double normal = 0;
    double lastMean = -1, lastDeviation = -1, lastLow = 0, lastHigh = 0;
    double UniformRange(double a, double b) {
        lastLow = a;
        lastHigh = b;
        return (a + b) / 2;
    }
    double Normal(double mean, double deviation) {
        lastMean = mean;
        lastDeviation = deviation;
        return normal;
    }
};

TEST(Intervals, SamplerDrawsInsideItsInterval) {
    const double inf = QUV_infinity();
    std::vector<double> bounds = {-inf, 0.0, 1.0, inf};
    const double p[] = {0.2, 0.5, 0.3};
    ScriptedGenerator generator;
    generator.normal = -0.75;  // the sign of the deviate must not leave the interval

    QUV_intervalSampler finite;
    ASSERT_EQ(finite.Init(1, bounds, p), 0);
    EXPECT_FALSE(finite.tail);
    // The scripted uniform draw is the midpoint of the requested range [0, 1].
    EXPECT_EQ(finite.Sample(generator), 0.5);
    EXPECT_EQ(generator.lastLow, 0.0);
    EXPECT_EQ(generator.lastHigh, 1.0);

    QUV_intervalSampler upper;
    ASSERT_EQ(upper.Init(2, bounds, p), 0);
    EXPECT_TRUE(upper.tail);
    // The deviate is drawn around 0 and its absolute value is added to the boundary: 1 + 0.75 =
    // 1.75.
    EXPECT_EQ(upper.Sample(generator), 1.75);
    EXPECT_DOUBLE_EQ(generator.lastDeviation, 0.3 * kC / 0.5);
    EXPECT_EQ(generator.lastMean, 0.0);

    QUV_intervalSampler lower;
    ASSERT_EQ(lower.Init(0, bounds, p), 0);
    generator.normal = 0.5;
    // The lower tail subtracts the absolute value from its boundary: 0 - 0.5 = -0.5.
    EXPECT_EQ(lower.Sample(generator), -0.5);
    EXPECT_DOUBLE_EQ(generator.lastDeviation, 0.2 * kC / 0.5);

    QUV_intervalSampler bad;
    EXPECT_EQ(bad.Init(3, bounds, p), -2);
    // One boundary encloses no interval, so even index 0 is out of range.
    EXPECT_EQ(bad.Init(0, {1.0}, nullptr), -2);
}

}  // namespace

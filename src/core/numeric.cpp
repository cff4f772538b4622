/*
 * Steps through index sequences, multiplies with overflow checks, converts numbers to and from
 * text, and computes moments of distributions given as interval probabilities. The interval
 * functions share one path: IsTail picks out an interval with an infinite end, TailOf turns it
 * into half-normal parameters, and IntervalMoments combines these with the uniform formulas for
 * finite intervals. QUV_intervalSampler::Init stores the same parameters for later draws. Apart
 * from a C locale made on first use, the code keeps no state of its own between calls.
 */
#include "core/numeric.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <numbers>
#include <stdexcept>
#include <system_error>

namespace {

constexpr double kHalfNormalMean = 0.7978845608028654;  // sqrt(2/pi), the mean of |N(0,1)|

// The special doubles in the order they are recognised on output.
struct SpecialText {
    double value;
    const char* written;
    // Accepted on input only; output uses the written form.
    const char* alsoRead;
};
constexpr SpecialText kSpecials[] = {
    {QUV_UNDEFINED_VALUE, "0.0E-2", "UNDEF."},
    {QUV_ILLEGAL_VALUE, "0.0E-3", "ILLEGAL"},
    {QUV_NOT_AVAILABLE_VALUE, "0.0E-4", "NA"},
};

// strtod reads the decimal point of the process locale; files always use '.', so numbers are read
// under a C locale of our own.
double StrtodC(const char* text, char** end) {
    // Made once, on the first call, and kept for the life of the process. If newlocale fails, the
    // fallback below follows the process locale's decimal point.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale != static_cast<locale_t>(0)) return strtod_l(text, end, cLocale);
    return std::strtod(text, end);
}

double ProbabilityOf(int k, int n, const double* probabilities) {
    return probabilities != nullptr ? probabilities[k] : 1.0 / n;
}

bool IsFinite(double x) { return std::isfinite(x); }

// The tail parameters of interval i; the caller has checked that i is a tail of 0 ... n-1.
void TailOf(int i, int n, const double* b, const double* p, double& scale, double& boundary,
            double& direction) {
    if (IsFinite(b[i])) {
        boundary = b[i];
        direction = 1.0;
        if (n == 1) {
            scale = ProbabilityOf(0, n, p);
        } else if (n == 2 && !IsFinite(b[0])) {
            // The neighbour is the other tail, so its width is infinite and the general formula is
            // unusable. With p = (0.5, 0.5) around a bound at 0, both scales are 1 and the two
            // halves form a standard normal.
            scale = 2.0 * ProbabilityOf(1, n, p);
        } else {
            // For bounds 0, 1, +infinity and p = (0.5, 0.5) the scale is 0.5 * 0.798 * 1 / 0.5 =
            // 0.798; the density at 1 is then 0.5 on both sides.
            scale = ProbabilityOf(n - 1, n, p) * kHalfNormalMean * (b[n - 1] - b[n - 2]) /
                    ProbabilityOf(n - 2, n, p);
        }
        return;
    }
    if (n == 1 && !IsFinite(b[1])) {
        // No finite bound at all: start at 0 and go up.
        boundary = 0.0;
        direction = 1.0;
        scale = ProbabilityOf(0, n, p);
        return;
    }
    // A lower tail can only be interval 0, so b[i + 1] is b[1] and the neighbour is interval 1.
    boundary = b[i + 1];
    direction = -1.0;
    if (n == 1) {
        scale = ProbabilityOf(0, n, p);
    } else if (n == 2 && !IsFinite(b[2])) {
        scale = 2.0 * ProbabilityOf(0, n, p);
    } else {
        scale = ProbabilityOf(0, n, p) * kHalfNormalMean * (b[2] - b[1]) / ProbabilityOf(1, n, p);
    }
}

bool IsTail(int i, const double* b) { return !IsFinite(b[i]) || !IsFinite(b[i + 1]); }

// Mean and second moment of the interval distribution in one pass.
void IntervalMoments(int n, const double* b, const double* p, double& mean, double& second) {
    mean = 0.0;
    second = 0.0;
    for (int i = 0; i < n; ++i) {
        double weight = ProbabilityOf(i, n, p);
        if (IsTail(i, b)) {
            double scale, boundary, direction;
            TailOf(i, n, b, p, scale, boundary, direction);
            mean += weight * (boundary + direction * kHalfNormalMean * scale);
            // E[(boundary + direction*scale*|Z|)^2] expanded, with E|Z| = kHalfNormalMean and
            // E[Z^2] = 1; direction squared is 1 and drops out.
            second += weight * (boundary * boundary + 2.0 * kHalfNormalMean * direction * boundary * scale +
                                scale * scale);
        } else {
            double lo = b[i];
            double hi = b[i + 1];
            mean += weight * 0.5 * (lo + hi);
            // E[x^2] of a uniform variable: for [1, 4] it is (1 + 4 + 16) / 3 = 7, which less the
            // squared mean 6.25 leaves the variance 0.75.
            second += weight * (lo * lo + lo * hi + hi * hi) / 3.0;
        }
    }
}

}  // namespace

double QUV_nan() { return std::numeric_limits<double>::quiet_NaN(); }
double QUV_infinity() { return std::numeric_limits<double>::infinity(); }

void QUV_fillIdentity(int* items, int n) {
    for (int i = 0; i < n; ++i) items[i] = i;
}

bool QUV_isPermutation(const int* items, int n) {
    if (n <= 0) return true;
    // A small stack bitmap covers the usual short lists without allocating.
    constexpr int kStackRoom = 256;
    bool stackSeen[kStackRoom] = {};
    std::vector<bool> heapSeen;
    bool* seen = stackSeen;
    if (n > kStackRoom) heapSeen.assign(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        int v = items[i];
        // With n items, all in range and none repeated, every value must occur, so no final count
        // is needed. This test must also precede the lookups, which use v as an index.
        if (v < 0 || v >= n) return false;
        if (n > kStackRoom) {
            if (heapSeen[static_cast<size_t>(v)]) return false;
            heapSeen[static_cast<size_t>(v)] = true;
        } else {
            if (seen[v]) return false;
            seen[v] = true;
        }
    }
    return true;
}

int QUV_findIndex(const int* items, int n, int x) {
    for (int i = 0; i < n; ++i) {
        if (items[i] == x) return i;
    }
    return -3;
}

int QUV_findInVector(const std::vector<int>& items, int x) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == x) return static_cast<int>(i);
    }
    return -3;
}

bool QUV_nextPermutation(int* items, int n, int& pivot) {
    pivot = -1;
    if (n < 2) return false;
    // Finds the rightmost ascent; everything after it is already non-increasing, hence the last
    // arrangement of that suffix. For {0, 2, 1} the pivot is position 0, the swap gives {1, 2, 0}
    // and reversing the suffix gives {1, 0, 2}. Strict comparisons let repeated values work as
    // well.
    int i = n - 2;
    while (i >= 0 && !(items[i] < items[i + 1])) --i;
    if (i < 0) return false;
    // Ends at i + 1 at the latest, since that item is greater than items[i].
    int j = n - 1;
    while (!(items[j] > items[i])) --j;
    std::swap(items[i], items[j]);
    for (int lo = i + 1, hi = n - 1; lo < hi; ++lo, --hi) std::swap(items[lo], items[hi]);
    pivot = i;
    return true;
}

bool QUV_nextCombination(int* items, int n, int k) {
    // Increments wrap instead of overflowing, so garbage values cannot cause undefined behaviour.
    auto increment = [](int v) { return static_cast<int>(static_cast<unsigned>(v) + 1u); };
    // With n = 5 and k = 3, {0, 3, 4} has its last two positions at their maxima 4 and 3; both are
    // raised in passing, then 0 becomes 1 and the refill gives {1, 2, 3}.
    for (int q = k - 1; q >= 0; --q) {
        int old = items[q];
        items[q] = increment(old);
        // Computed in 64 bits so that extreme n and k cannot overflow.
        std::int64_t maximum = static_cast<std::int64_t>(n) - k + q;
        if (old < maximum) {
            for (int r = q + 1; r < k; ++r) items[r] = increment(items[r - 1]);
            return true;
        }
    }
    return false;
}

int QUV_smulThrowOnOverflow(int a, int b) {
    int product;
    if (__builtin_mul_overflow(a, b, &product)) throw std::overflow_error("QUV_smulThrowOnOverflow");
    return product;
}

void QUV_ptrDiffMulThrowOnOverflow(std::int64_t& value, int factor) {
    if (!QUV_ptrDiffMulNoThrow(value, factor)) throw std::overflow_error("QUV_ptrDiffMulThrowOnOverflow");
}

bool QUV_ptrDiffMulNoThrow(std::int64_t& value, int factor) {
    // The product goes to a local first, so that value stays untouched on overflow.
    std::int64_t product;
    if (__builtin_mul_overflow(value, static_cast<std::int64_t>(factor), &product)) return false;
    value = product;
    return true;
}

int QUV_textToDouble(const char* text, double& value) {
    if (text == nullptr) {
        value = 0.0;
        return -2;
    }
    // Must come before strtod, which would read "0.0E-2" as a plain 0.
    for (const SpecialText& special : kSpecials) {
        if (std::strcmp(text, special.written) == 0 || std::strcmp(text, special.alsoRead) == 0) {
            value = special.value;
            return 0;
        }
    }
    char* end = nullptr;
    value = StrtodC(text, &end);
    return end == text ? -2 : 0;
}

int QUV_doubleToText(std::string& out, double x) {
    // Fixed notation with 8 decimals would turn these tiny values into "0.00000000". NaN equals
    // none of them and falls through.
    for (const SpecialText& special : kSpecials) {
        if (x == special.value) {
            out = special.written;
            return 0;
        }
    }
    // "%.8f" of the largest double takes 319 characters.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::fixed, 8);
    out.assign(buffer, result.ptr);
    return 0;
}

int QUV_textToInt(const char* text, int& value) {
    if (text == nullptr) {
        value = 0;
        return -2;
    }
    char* end = nullptr;
    // strtol sets errno on a range error but does not clear it on success, so an older ERANGE
    // would be mistaken for one from this call.
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE and only the comparison catches it;
    // where long is as wide as int, only ERANGE does.
    bool outOfRange = errno == ERANGE || parsed > INT_MAX || parsed < INT_MIN;
    if (parsed > INT_MAX) parsed = INT_MAX;
    if (parsed < INT_MIN) parsed = INT_MIN;
    value = static_cast<int>(parsed);
    if (outOfRange) return -2;
    return *end == '\0' ? 0 : -2;
}

int QUV_intToText(int x, std::string& out) {
    QUV_formatInt(x, out);
    return 0;
}

int QUV_formatInt(int x, std::string& out) {
    // The longest int, -2147483648, takes 11 characters; to_chars adds no terminator, so
    // result.ptr marks the end.
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), x);
    out.assign(buffer, result.ptr);
    return static_cast<int>(out.size());
}

void QUV_appendInt(std::string& text, int x) {
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), x);
    text.append(buffer, result.ptr);
}

void QUV_appendDouble(std::string& text, double x) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::general, 6);
    text.append(buffer, result.ptr);
}

char* QUV_strdup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

std::time_t QUV_time() { return std::time(nullptr); }
std::clock_t QUV_clock() { return std::clock(); }
std::FILE* QUV_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(path, mode);
}

int QUV_intervalTail(int i, int n, const double* bounds, const double* probabilities, double& scale,
                     double& boundary, double& direction) {
    // IsTail comes last because it reads bounds[i] and bounds[i + 1], which needs i already
    // checked.
    if (bounds == nullptr || n < 1 || i < 0 || i >= n || !IsTail(i, bounds)) return -2;
    TailOf(i, n, bounds, probabilities, scale, boundary, direction);
    return 0;
}

int QUV_findInterval(const double* bounds, int m, double x) {
    if (bounds == nullptr || m < 2) return -3;
    // Written as a negation so that NaN, which fails both comparisons, is rejected too.
    if (!(x >= bounds[0] && x <= bounds[m - 1])) return -2;
    // For bounds 0, 1, 1, 2 and x = 1, interval 0 is passed over because 1 < 1 is false, and the
    // zero-width interval 1 is returned.
    for (int i = 0; i + 1 < m; ++i) {
        if (x < bounds[i + 1]) return i;
        // A zero-width interval holds its own bound.
        if (bounds[i] == bounds[i + 1] && x == bounds[i]) return i;
    }
    // Only x equal to the last bound gets here; it belongs to the last interval.
    return m - 2;
}

double QUV_intervalMean(int n, const double* bounds, const double* probabilities) {
    if (n < 1 || bounds == nullptr) return 0.0;
    double mean, second;
    IntervalMoments(n, bounds, probabilities, mean, second);
    return mean;
}

double QUV_intervalStdDev(int n, const double* bounds, const double* probabilities) {
    if (n < 1 || bounds == nullptr) return 0.0;
    double mean, second;
    IntervalMoments(n, bounds, probabilities, mean, second);
    // Rounding can leave a zero variance slightly negative.
    double variance = second - mean * mean;
    return variance > 0.0 ? std::sqrt(variance) : 0.0;
}

int QUV_intervalSampler::Init(int i, const std::vector<double>& bounds, const double* probabilities) {
    int n = static_cast<int>(bounds.size()) - 1;
    if (bounds.size() < 2 || i < 0 || i >= n) return -2;
    lower = bounds[i];
    upper = bounds[i + 1];
    tail = IsTail(i, bounds.data());
    // For a finite interval the tail fields keep whatever they held before; Sample does not read
    // them while tail is false.
    if (tail) TailOf(i, n, bounds.data(), probabilities, scale, boundary, direction);
    return 0;
}

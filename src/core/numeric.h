#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// Numeric helpers at the bottom of the engine: stepping over index sequences, overflow-checked size
// multiplication, the special doubles of the text formats, number/text conversions, thin C-library
// wrappers and the distributions given as probabilities of intervals.
//
// Nothing here logs. Failures are return codes (-2 out of range or invalid, -3 not found) or, for
// the overflow checks, std::overflow_error.

// Special doubles: tiny normal numbers just above the smallest normal double that stand for values
// that are not numbers in the text formats. They are compared by exact equality.
inline constexpr double QUV_UNDEFINED_VALUE = 0x1p-1021;          // written "0.0E-2"
inline constexpr double QUV_ILLEGAL_VALUE = 0x1.8p-1021;          // 3 * 2^-1022, written "0.0E-3"
inline constexpr double QUV_NOT_AVAILABLE_VALUE = 0x1p-1020;      // written "0.0E-4"

// The engine's missing or undefined double: a quiet NaN (bits 0x7ff8000000000000).
double QUV_nan();
// Unbounded limits: +infinity.
double QUV_infinity();

// ---- Index sequences -------------------------------------------------------------------------

// Writes 0, 1, ..., n-1; nothing when n <= 0.
void QUV_fillIdentity(int* items, int n);

// Every value 0 ... n-1 occurs in the n items (hence exactly once); true for n <= 0.
bool QUV_isPermutation(const int* items, int n);

// Position of the first x among the n items; -3 when absent or n <= 0.
int QUV_findIndex(const int* items, int n, int x);
int QUV_findInVector(const std::vector<int>& items, int x);

// Steps the n items to the next permutation in lexicographic order: true with the pivot position
// (the leftmost position that changed). At the last permutation, or for n < 2: false, pivot -1 and
// the items unchanged (there is no wrap-around).
bool QUV_nextPermutation(int* items, int n, int& pivot);

// Steps k increasing values in 0 ... n-1 to the next k-subset in lexicographic order. Every position
// visited from the right while looking for one below its maximum (n-k+position) is increased, the one
// found included; the positions after it then follow it by one. False when none was below its
// maximum: every value has then been increased by one.
bool QUV_nextCombination(int* items, int n, int k);

// ---- Overflow-checked multiplication ----------------------------------------------------------

// a * b; throws std::overflow_error("QUV_smulThrowOnOverflow") when the product leaves int32.
int QUV_smulThrowOnOverflow(int a, int b);

// value *= factor; throws std::overflow_error("QUV_ptrDiffMulThrowOnOverflow") when the product
// leaves int64, value then unchanged.
void QUV_ptrDiffMulThrowOnOverflow(std::int64_t& value, int factor);

// value *= factor and true when the product fits in int64; else false and value unchanged.
bool QUV_ptrDiffMulNoThrow(std::int64_t& value, int factor);

// ---- Numbers and text ------------------------------------------------------------------------

// "0.0E-2"/"UNDEF.", "0.0E-3"/"ILLEGAL" and "0.0E-4"/"NA" (whole text, case-sensitive) give the
// special doubles. Any other text is read as strtod reads it in the C locale, whatever the process
// locale: the value is what strtod gives; the result is -2 when no character was consumed (or the text
// is null, value 0), else 0. Trailing characters are not checked.
int QUV_textToDouble(const char* text, double& value);

// The special doubles give "0.0E-2", "0.0E-3" and "0.0E-4"; anything else (NaN included) the "%.8f"
// form in the C locale. Returns 0.
int QUV_doubleToText(std::string& out, double x);

// Reads base 10 with optional leading white space and sign. The value is always written; 0 only when
// the whole text was consumed (an empty text gives 0 with result 0); -2 otherwise. A number outside
// the int range gives -2 with the value clamped to INT_MIN or INT_MAX; a null text gives -2, value 0.
int QUV_textToInt(const char* text, int& value);

// out becomes the "%d" form of x; returns 0.
int QUV_intToText(int x, std::string& out);
// out becomes the "%d" form of x; returns the number of characters written.
int QUV_formatInt(int x, std::string& out);
// Appends the "%d" form of x.
void QUV_appendInt(std::string& text, int x);
// Appends the "%g" form of x (C locale).
void QUV_appendDouble(std::string& text, double x);

// ---- C library ---------------------------------------------------------------------------------

// A heap copy of text made with new[] (free it with delete[]), or null for null.
char* QUV_strdup(const char* text);
// Calendar time in seconds.
std::time_t QUV_time();
// Processor clock ticks.
std::clock_t QUV_clock();
// fopen.
std::FILE* QUV_fopen(const char* path, const char* mode);

// ---- Interval distributions ----------------------------------------------------------------------
//
// Bounds b(0) < b(1) < ... < b(n) split the real line into n intervals [b(i), b(i+1)] with optional
// probabilities p(0) ... p(n-1) (1/n each when none are given). Only b(0) may be -infinity and only
// b(n) +infinity. An interval with an infinite end is a tail, modelled as a half-normal that starts
// at its finite bound. With c = sqrt(2/pi), the upper tail's scale is p(n-1)*c*(b(n-1)-b(n-2))/p(n-2)
// and the lower tail's p(0)*c*(b(2)-b(1))/p(1), which make the half-normal's density at its boundary
// equal to the density of its finite neighbour; with two intervals and both ends infinite the scale is
// 2*p of the tail. A single interval has no neighbour: its tail takes the scale p(0) (1 when no
// probabilities are given), and when both its ends are infinite it starts at 0 and goes up.

// The half-normal parameters of tail interval i of n. 0, or -2 (outputs unchanged) when n < 1, i is
// outside 0 ... n-1 or interval i has no infinite end.
int QUV_intervalTail(int i, int n, const double* bounds, const double* probabilities, double& scale,
                     double& boundary, double& direction);

// Index of the interval holding x among m bounds (0 ... m-2): the first i with x < b(i+1), and m-2 for
// x = b(m-1). -3 when m < 2, -2 when x lies outside [b(0), b(m-1)] or is NaN.
int QUV_findInterval(const double* bounds, int m, double x);

// Sum of p(i) * (mean of interval i) over the n intervals; the probabilities are not normalised.
// 0 when n < 1.
double QUV_intervalMean(int n, const double* bounds, const double* probabilities);

// sqrt(E[x^2] - mean^2) with the same weights; 0 when n < 1.
double QUV_intervalStdDev(int n, const double* bounds, const double* probabilities);

// Prepares draws inside one interval of a discretized continuous variable.
struct QUV_intervalSampler {
    double lower = 0.0;
    double upper = 0.0;
    bool tail = false;       // one of the bounds is not finite
    double scale = 0.0;      // the tail's half-normal scale
    double direction = 1.0;  // +1 upper tail, -1 lower tail
    double boundary = 0.0;   // the finite bound a tail starts at

    // Prepares interval i of bounds.size()-1 intervals. 0, or -2 (unchanged) when there are fewer
    // than two bounds or i is out of range.
    int Init(int i, const std::vector<double>& bounds, const double* probabilities);

    // One draw: uniform over a finite interval, boundary + direction*|Normal(0, scale)| in a tail.
    template <class Generator>
    double Sample(Generator& generator) const {
        if (!tail) return generator.UniformRange(lower, upper);
        return boundary + direction * std::fabs(generator.Normal(0.0, scale));
    }
};

#pragma once

// The Metalog distribution of the expression language: the least-squares fit of its coefficients
// to quantile points, and its quantile function.
//
// With L(y) = ln(y / (1 - y)) and c(y) = y - 0.5, the n-term quantile function is
//   M(y) = a0 + a1 L + a2 c L + a3 c + sum over t = 5..n of a(t-1) * c^((t-1)/2)    for odd t,
//                                                          a(t-1) * c^(t/2-1) * L    for even t.
// The bounded forms (log-transformed quantile values) are applied by the sampler of the random
// generator; the fit works on the transformed values z:
//   both bounds finite: z = ln((x - lower) / (upper - x)); only lower: z = ln(x - lower);
//   only upper: z = -ln(upper - x); neither: z = x.
// A bound is finite when its magnitude is at most the largest double (a NaN bound is infinite).

// Fits n coefficients into a from k points (x[i], y[i]): with the k x n basis matrix Y of M above,
// a = Y^-1 z when k = n and the least-squares solution (Y'Y)^-1 Y'z otherwise.
// Returns 0; -2 when n < 1 or n > k (the system cannot determine the coefficients); -4 when the
// system is singular or the data give non-finite entries. On failure every a[i] is NaN, so a draw
// from these coefficients is NaN rather than an arbitrary number.
int QUV_metalogFit(int k, const double* x, const double* y, int n, double* a, double lower, double upper);

// The n-term Metalog quantile M(y) of the coefficients a[0..n-1], n >= 2.
double QUV_metalogQuantile(int n, const double* a, double y);

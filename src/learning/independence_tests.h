#pragma once

// The two tests of conditional independence that PC makes, and the tail function behind G².
//
// G² (discrete data, counts from the count cache). For x, y and a conditioning set S with joint
// states s:
//     G = sum over cells with n(x,y,s) > 0 of n(x,y,s) (ln n(x,y,s) + ln n(s) - ln n(x,s) - ln n(y,s)),
// half the usual G² statistic. Degrees of freedom discount zero margins: with z_x(s), z_y(s) the numbers
// of states of x, y that never occur with s and m the number of joint states s with some zero margin,
//     df = (prod r(S) - m)(r(x) - 1)(r(y) - 1) + sum over those s with z_x(s) < r(x) of
//          (r(x) - 1 - z_x(s))(r(y) - 1 - z_y(s)),
// at least 1. The p-value is Q(df/2, G), the chi-square tail of 2G; the statistic 2G / (N 2 ln 2) is the
// conditional mutual information in bits. No test is made (p = -1, no statistic) when 5 x cells is not
// below N: too few records per cell for the tail to mean anything.
//
// Fisher z (continuous data, partial correlations from the correlation cache):
//     z = atanh(r(x,y|S)) sqrt(N - |S| - 3),
// and p is the two-sided normal tail by the polynomial 26.2.17 of Abramowitz and Stegun for |z| <= 6, 0
// beyond and when z is not a number (|r| = 1, or N - |S| - 3 < 0).

#include <vector>

class QUV_countCache;
class QUV_correlationCache;

// The upper regularised incomplete gamma function Q(a, x) for a > 0: -1 for x < 0, 1 for x = 0; the
// lower series below x = a + 1 (at most 100 terms, relative tolerance 3e-7) and the continued fraction
// (modified Lentz, at most 100 iterations) otherwise. A series that has not converged gives way to the
// continued fraction; the result is kept within [0, 1].
double QUV_gammaQ(double a, double x);

// ln Γ(a) by the six-term Lanczos series.
double QUV_lnGamma(double a);

// The G² test of x and y given S (ascending, without x and y). Returns the p-value, -1 when no test is
// made; *statistic receives the mutual information in bits when a test is made.
double QUV_g2Test(QUV_countCache& cache, int x, int y, const std::vector<int>& s, double* statistic);

// The Fisher z test of x and y given S.
double QUV_fisherZTest(QUV_correlationCache& cache, int x, int y, const std::vector<int>& s);

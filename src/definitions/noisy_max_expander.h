#pragma once

// The noisy-MAX combination rule as a reusable kernel: the column maps and product buffers are built
// once per layout (Prepare) and reused for every expansion (Run), which the table fit repeats many
// times on one layout.
//
// With C_j[k] = P(source j gives an outcome of index k or more) for the leak and the active column of
// every parent, P(Y >= k) = Π_j C_j[k], and P(Y = k) is the difference of two such products. Taken
// as written, that difference computes 1 − (1 − ε) for a small probability ε and keeps few of its
// digits, or none. The kernel takes it where it does not cancel: with p_j[k] = C_j[k] − C_j[k + 1]
// (the parameter itself), adding one source to the product of the earlier ones gives
//     D'[k] = P[k] · p_j[k] + D[k] · C_j[k + 1],   P'[k] = P[k] · C_j[k],
// where P and D are the earlier product and difference: a sum of non-negative terms, exact to a few
// roundings per source however small the parameters are.

#include <vector>

#include "core/array.h"
#include "core/double_matrix.h"

class QUV_noisyMaxExpander {
public:
    // Layout: one strength order per parent (its length is the parent's dimension in the full table)
    // and the first column of each parent's block in a parameter table of `columns` columns over m
    // outcomes, the leak column last. -2 when a block does not fit before the leak column.
    int Prepare(const std::vector<QUV_intArray>& orders, const QUV_intArray& starts, int columns, int m);
    // Gives out the full-table dimensions unless it has them already.
    int ShapeTable(QUV_doubleMatrix& out) const;
    // out (already shaped) = the full table implied by the parameters (columns x m values as stored,
    // not cumulated).
    void Run(const double* parameters, double* out);
    // After Run: the first entry of out that is positive in exact arithmetic over the parameters but
    // came out 0, below the smallest subnormal double; -1 when there is none. Positivity is exact: every
    // entry is a sum of products of non-negative factors, positive exactly when one product has no
    // factor 0.
    int FirstLostEntry(const double* out);

private:
    int n_ = 0;
    int m_ = 0;
    int leak_ = 0;
    QUV_intArray sizes_;  // dimensions of the full table: the orders' lengths, then m
    // column_[offset_[i] + x]: the parameter column serving parent i in outcome x.
    std::vector<int> column_;
    std::vector<int> offset_;
    // Per parameter column: its cumulative sums from the right and the step between neighbouring
    // ones (the parameter itself where it is not negative).
    std::vector<double> cumulative_;
    std::vector<double> step_;
    // Per level i (the leak and parents 0 ... i - 1): the products P and differences D.
    std::vector<double> product_;
    std::vector<double> difference_;
    std::vector<int> x_;
    // Per level, whether the product and the difference are positive in exact arithmetic.
    std::vector<char> productPositive_;
    std::vector<char> differencePositive_;
};

// The cumulative sums of one column of m parameters from the right, clamped at 0 as
// QUV_noisyMaxCumulate takes them, and the step from each sum to the next: the parameter itself
// wherever the sum did not clamp (so that a small parameter is never recovered as the difference of two
// sums near 1), the difference of the sums elsewhere. step[m - 1] is cumulative[m - 1].
void QUV_noisyMaxColumnSteps(const double* parameters, int m, double* cumulative, double* step);

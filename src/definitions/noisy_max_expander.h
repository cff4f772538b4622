#pragma once

// The noisy-MAX combination rule as a reusable kernel: the column maps and product buffers are built
// once per layout (Prepare) and reused for every expansion (Run), which the table fit repeats many
// times on one layout.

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
    // out (already shaped) = the full table implied by the cumulative parameters (columns x m values).
    void Run(const double* cumulative, double* out);

private:
    int n_ = 0;
    int m_ = 0;
    int leak_ = 0;
    QUV_intArray sizes_;  // dimensions of the full table: the orders' lengths, then m
    // column_[offset_[i] + x]: the parameter column serving parent i in outcome x.
    std::vector<int> column_;
    std::vector<int> offset_;
    std::vector<double> level_;
    std::vector<int> x_;
};

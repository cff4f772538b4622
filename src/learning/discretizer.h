#pragma once

// QUV_discretizer: cut points that split a list of numbers into k intervals.
//
// k intervals are separated by k - 1 ascending cut points (equal neighbours are possible with
// UNIFORM_COUNT). The interval of a value is the index of the first cut point greater than it, or k - 1
// when none is greater: a value equal to a cut point belongs to the interval above it.
//
// Algorithms (codes of QUV_discretizer::Algorithm), for n values:
// - HIERARCHICAL (0): the sorted values form groups of equal values; while there are more than k groups,
//   the neighbouring pair whose means differ least (right mean - left mean; the leftmost pair on ties) is
//   merged. Cut point j is (largest value of group j + smallest value of group j + 1) * 0.5.
//   -2 when there are fewer distinct values than k.
// - UNIFORM_WIDTH (1): cut point j = (j * range) * (1.0 / k) + min for j = 1 .. k - 1, with
//   range = max - min. -2 when min equals max.
// - UNIFORM_COUNT (2): cut point j = the sorted value at position floor(j * n / k). -2 when the smallest
//   value equals the largest.
// Status checks come first, in this order: -3 when n < 2, -19 when k < 2, -30 for another code.
//
// Float values are ordered with every NaN after all numbers, so a NaN never breaks the sort.

#include <cstddef>
#include <cstdint>
#include <vector>

class QUV_discretizer {
  public:
    enum Algorithm { HIERARCHICAL = 0, UNIFORM_WIDTH = 1, UNIFORM_COUNT = 2 };

    // The values are read, not copied; they must outlive the discretizer.
    QUV_discretizer(const int32_t* values, size_t count) : ints_(values), count_(count) {}
    QUV_discretizer(const float* values, size_t count) : floats_(values), count_(count) {}

    // Computes the cut points and, when asked, the interval index of every value in list order.
    // 0 or the status above; the outputs are untouched on failure.
    int Run(int algorithm, int intervals, std::vector<double>* cutPoints,
            std::vector<int32_t>* intervalOfValue) const;

    // Interval of one value for the given cut points.
    static int32_t IntervalOf(const std::vector<double>& cutPoints, double value);

  private:
    int Hierarchical(int intervals, std::vector<double>& cuts) const;
    int UniformWidth(int intervals, std::vector<double>& cuts) const;
    int UniformCount(int intervals, std::vector<double>& cuts) const;
    // The values widened to double and sorted ascending (NaNs last).
    std::vector<double> SortedValues() const;
    double ValueAt(size_t i) const {
        return ints_ != nullptr ? static_cast<double>(ints_[i]) : static_cast<double>(floats_[i]);
    }

    const int32_t* ints_ = nullptr;
    const float* floats_ = nullptr;
    size_t count_ = 0;
};

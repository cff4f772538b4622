#pragma once

// The message rows that Pearl's algorithm and loopy propagation send towards one node: one row per
// parent or per child, of a fixed width. A message weighs its outcomes by their ratios only. A row is
// held in doubles, unless the ratio of its smallest positive entry to its largest lies below what
// doubles keep with all their bits (a row (1e-320, 1.0) under a message entry of 0.3): then it is
// held in long double, whose exponent range holds any product of doubles, since a ratio that lost its
// bits gives another answer, and one that became 0 blocks every later message back. Long double rows
// are allocated when a row first needs them, so networks of ordinary numbers never touch them.

#include <algorithm>
#include <cstddef>
#include <vector>

class QUV_messageRows {
public:
    // rows rows of width entries, all 1 and in doubles.
    void Assign(size_t rows, int width) {
        width_ = width;
        wideRows_ = 0;
        narrow_.assign(rows * static_cast<size_t>(width), 1.0);
        wide_.clear();
        isWide_.clear();
    }
    // Every entry 1, in doubles.
    void Reset() {
        std::fill(narrow_.begin(), narrow_.end(), 1.0);
        if (wideRows_ > 0) std::fill(isWide_.begin(), isWide_.end(), 0);
        wideRows_ = 0;
    }
    void swap(QUV_messageRows& other);

    // Whether row r, or some row, is held in long double.
    bool IsWide(size_t r) const { return wideRows_ > 0 && isWide_[r]; }
    bool AnyWide() const { return wideRows_ > 0; }
    // Row r in doubles; valid while the row is not wide.
    double* Narrow(size_t r) { return narrow_.data() + r * static_cast<size_t>(width_); }
    const double* Narrow(size_t r) const { return narrow_.data() + r * static_cast<size_t>(width_); }
    // Row r in long double; valid while the row is wide.
    long double* Wide(size_t r) { return wide_.data() + r * static_cast<size_t>(width_); }
    // Entry k of row r, wherever it is held.
    long double At(size_t r, int k) const {
        const size_t i = r * static_cast<size_t>(width_) + static_cast<size_t>(k);
        return IsWide(r) ? wide_[i] : narrow_[i];
    }
    // Row r made wide, its first n entries copied into long double; the row.
    long double* Widen(size_t r, int n);
    // Row r back in doubles, holding what it held there when it was last in doubles.
    void SetNarrow(size_t r) {
        if (IsWide(r)) {
            isWide_[r] = 0;
            --wideRows_;
        }
    }
    // Stores the n entries of v into row r: in doubles, scaled by the power of two that brings the
    // largest into [1, 2), while the smallest positive entry lies within 2^-960 of the largest; as they
    // are in long double otherwise.
    void Store(size_t r, const long double* v, int n);
    // Divides row r (n entries) by its sum; a row in doubles whose smallest positive entry would come
    // out below 2^-969 is made wide first. false, and the row left as it is, when its sum is not a
    // positive number.
    bool Normalize(size_t r, int n);

private:
    int width_ = 0;
    int wideRows_ = 0;  // rows held in long double
    std::vector<double> narrow_;
    std::vector<long double> wide_;  // empty until some row is made wide
    std::vector<char> isWide_;
};

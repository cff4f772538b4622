#pragma once

// Pearson correlations of the continuous columns of a data set, and partial correlations of two
// variables given a list of others, for conditional-independence tests on continuous data.
//
// The correlation matrix is computed once, in one pass per pair with running means. A partial
// correlation conditions out the last variable of the list Z = Z' + [z]:
//
//     r(x,y|Z) = (r(x,y|Z') - r(y,z|Z') r(x,z|Z')) / (sqrt(1 - r(y,z|Z')^2) sqrt(1 - r(x,z|Z')^2))
//
// Every result is remembered under (x, y, Z) (Z in the caller's order), so that queries sharing a
// prefix reuse each other's work; (y, x, Z) is answered from the same entry. The memo is dropped whole
// when its counted size passes a fixed budget or memory runs out. Results are not range-checked:
// constant columns or |r| = 1 give NaN or infinities. A data set with a discrete variable gets no
// matrix; its queries answer NaN.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class QUV_dataset;

class QUV_correlationCache {
public:
    explicit QUV_correlationCache(const QUV_dataset& data);

    int GetNumberOfVariables() const { return variableCount_; }
    int GetNumberOfRecords() const { return recordCount_; }
    double PartialCorrelation(int x, int y, const std::vector<int32_t>& z);
    void ClearMemo();
    // (tally * 4) / 2^20, compared with the budget.
    uint64_t GetMemoryUse() const { return (tally_ * 4) >> 20; }
    double GetCorrelation(int x, int y) const;
    // The memo's budget in units of 256 KiB of counted size (default 2048).
    void SetMemoryBudget(uint64_t budget) { budget_ = budget; }

private:
    double Compute(int x, int y, const std::vector<int32_t>& z, size_t length);

    int32_t variableCount_ = 0;
    int32_t recordCount_ = 0;
    std::vector<double> correlations_;  // variableCount_ x variableCount_, row-major
    std::vector<std::map<std::vector<int32_t>, double>> memo_;
    uint64_t budget_ = 2048;
    uint64_t tally_ = 0;
};

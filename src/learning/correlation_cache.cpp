/*
 * Builds a Pearson correlation matrix for an all-continuous data set and derives partial
 * correlations from it by recursion. The constructor fills the matrix first and sizes the memo
 * last, so an early return leaves both empty, and queries test the matrix before they index the
 * memo. A query shortens its conditioning list by one entry per level until the matrix can answer.
 */
#include "learning/correlation_cache.h"

#include <cmath>
#include <limits>
#include <new>

#include "learning/dataset.h"

QUV_correlationCache::QUV_correlationCache(const QUV_dataset& data)
    : variableCount_(data.GetNumberOfVariables()), recordCount_(data.GetNumberOfRecords()) {
    for (int v = 0; v < variableCount_; ++v) {
        if (data.IsDiscrete(v)) return;
    }
    const int m = variableCount_;
    const int n = recordCount_;
    correlations_.assign(static_cast<size_t>(m) * m, 0.0);
    for (int j = 0; j < m; ++j) {
        correlations_[static_cast<size_t>(j) * m + j] = 1.0;
        for (int k = j + 1; k < m; ++k) {
            double r = std::numeric_limits<double>::quiet_NaN();
            // With fewer than two records the off-diagonal entries stay NaN, while the diagonal is
            // 1 regardless.
            if (n >= 2) {
                double meanJ = data.GetFloat(j, 0);
                double meanK = data.GetFloat(k, 0);
                double sjj = 0.0, skk = 0.0, sjk = 0.0;
                for (int l = 1; l < n; ++l) {
                    // Both deviations refer to the means of the first l values, so the means may
                    // move only after the three sums are updated. For the values 1 and 3, dj = 2
                    // and f = 1/2 add 2 to sjj, the sum of squares around the final mean 2.
                    const double dj = static_cast<double>(data.GetFloat(j, l)) - meanJ;
                    const double dk = static_cast<double>(data.GetFloat(k, l)) - meanK;
                    const double inverse = 1.0 / (l + 1);
                    const double f = l * inverse;
                    sjj += dj * dj * f;
                    skk += dk * dk * f;
                    sjk += dk * (f * dj);
                    meanJ += dj * inverse;
                    meanK += dk * inverse;
                }
                const double inverseN = 1.0 / n;
                r = sjk / (std::sqrt(sjj * inverseN) * n * std::sqrt(skk * inverseN));
            }
            correlations_[static_cast<size_t>(j) * m + k] = r;
            correlations_[static_cast<size_t>(k) * m + j] = r;
        }
    }
    ClearMemo();
}

double QUV_correlationCache::GetCorrelation(int x, int y) const {
    if (correlations_.empty() || x < 0 || y < 0 || x >= variableCount_ || y >= variableCount_) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return correlations_[static_cast<size_t>(x) * variableCount_ + y];
}

void QUV_correlationCache::ClearMemo() {
    memo_.clear();
    memo_.resize(static_cast<size_t>(variableCount_) * variableCount_);
    tally_ = 0;
}

double QUV_correlationCache::PartialCorrelation(int x, int y, const std::vector<int32_t>& z) {
    return Compute(x, y, z, z.size());
}

// The partial correlation given the first `length` entries of z.
double QUV_correlationCache::Compute(int x, int y, const std::vector<int32_t>& z, size_t length) {
    if (length == 0) return GetCorrelation(x, y);
    const int m = variableCount_;
    for (size_t i = 0; i < length; ++i) {
        if (z[i] < 0 || z[i] >= m) return std::numeric_limits<double>::quiet_NaN();
    }
    if (correlations_.empty() || x < 0 || y < 0 || x >= m || y >= m) return std::numeric_limits<double>::quiet_NaN();
    const std::vector<int32_t> key(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(length));
    for (const size_t slot : {static_cast<size_t>(x) * m + y, static_cast<size_t>(y) * m + x}) {
        auto found = memo_[slot].find(key);
        if (found != memo_[slot].end()) return found->second;
    }
    const int last = z[length - 1];
    // With z = {5, 7} these calls ask for (x,y), (x,7) and (y,7), each given {5}.
    const double rxy = Compute(x, y, z, length - 1);
    const double rxz = Compute(x, last, z, length - 1);
    const double ryz = Compute(y, last, z, length - 1);
    const double result = (rxy - ryz * rxz) / (std::sqrt(1.0 - ryz * ryz) * std::sqrt(1.0 - rxz * rxz));
    try {
        memo_[static_cast<size_t>(x) * m + y].emplace(key, result);
        tally_ += key.capacity() * sizeof(int32_t) + 16;
        // The shift rounds down, so the default budget is passed once the tally reaches 2049 * 256
        // KiB. Outer calls hold their partial results by value and are not disturbed by the
        // clearing.
        if (GetMemoryUse() > budget_) ClearMemo();
    } catch (const std::bad_alloc&) {
        ClearMemo();
    }
    return result;
}

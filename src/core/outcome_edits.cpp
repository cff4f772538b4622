/*
 * Keeps a likelihood vector in step with edits to the outcomes it describes, and rescales it to
 * sum to 1. The edits check position or order against the vector's size first and leave a vector
 * that does not fit untouched. Rescaling works on a copy that replaces the original only if no
 * positive entry became too small.
 */
#include "core/outcome_edits.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/range_watch.h"
#include "core/scaled_arithmetic.h"

void QUV_likelihoodsAfterInsertion(std::vector<double>& likelihoods, int position) {
    if (position < 0 || static_cast<size_t>(position) > likelihoods.size()) return;
    likelihoods.insert(likelihoods.begin() + position, 0.0);
}

bool QUV_likelihoodsAfterDeletion(std::vector<double>& likelihoods, int position) {
    if (position < 0 || static_cast<size_t>(position) >= likelihoods.size()) return false;
    likelihoods.erase(likelihoods.begin() + position);
    return true;
}

bool QUV_likelihoodsAllZero(const std::vector<double>& likelihoods) {
    for (double x : likelihoods) {
        if (x > 0.0) return false;
    }
    return true;
}

void QUV_likelihoodsAfterReordering(std::vector<double>& likelihoods, const QUV_intArray& newOrder) {
    if (static_cast<int>(likelihoods.size()) != newOrder.GetSize() || !newOrder.IsPermutation()) return;
    std::vector<double> moved(likelihoods.size());
    // newOrder {2, 0, 1} turns (a, b, c) into (c, a, b).
    for (int i = 0; i < newOrder.GetSize(); ++i) moved[static_cast<size_t>(i)] = likelihoods[static_cast<size_t>(newOrder[i])];
    likelihoods.swap(moved);
}

void QUV_keepLikelihoodsDivided(std::vector<double>& likelihoods, double sum) {
    // No positive entry (all deleted, say): nothing to divide, and the holder drops them.
    if (!(sum > 0.0) || std::fabs(sum - 1.0) <= 5e-6) return;
    std::vector<double> divided(likelihoods.size());
    QUV_divideBySum(likelihoods.data(), divided.data(), static_cast<std::int64_t>(likelihoods.size()), sum);
    for (size_t k = 0; k < likelihoods.size(); ++k) {
        // Also keeps finite entries whose sum overflowed: dividing by infinity makes them 0.
        if (likelihoods[k] > 0.0 && divided[k] < DBL_MIN) return;
    }
    likelihoods.swap(divided);
}

void QUV_keepLikelihoodsDivided(std::vector<double>& likelihoods) {
    // Must precede the summation and outlive the call below, whose comparisons also need subnormal
    // entries read as nonzero.
    const QUV_subnormalModes modes;
    double sum = 0.0;
    for (double x : likelihoods) sum += x;
    QUV_keepLikelihoodsDivided(likelihoods, sum);
}

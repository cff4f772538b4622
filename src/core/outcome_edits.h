#pragma once

// How a stored outcome index or likelihood vector follows an insertion, deletion or reordering of
// its node's outcomes. Node values, case entries and slice evidence all keep such copies and must
// move them the same way.

#include <vector>

#include "core/array.h"

// The index the outcome has after an outcome was inserted at position.
inline int QUV_outcomeAfterInsertion(int outcome, int position) { return outcome >= position ? outcome + 1 : outcome; }

// The index after the outcome at position was deleted; -1 when it was the deleted one.
inline int QUV_outcomeAfterDeletion(int outcome, int position) {
    if (outcome == position) return -1;
    return outcome > position ? outcome - 1 : outcome;
}

// The index after newOrder (new position -> old index) was applied; -1 when newOrder lacks it.
inline int QUV_outcomeAfterReordering(int outcome, const QUV_intArray& newOrder) { return newOrder.FindPosition(outcome); }

// A vector that no longer matches its node (edited while it was not followed) is left as it is
// when the edit does not fit it; the deletion tells whether it removed an entry.
void QUV_likelihoodsAfterInsertion(std::vector<double>& likelihoods, int position);
bool QUV_likelihoodsAfterDeletion(std::vector<double>& likelihoods, int position);
// Whether no entry is positive: likelihoods whose positive entries were all deleted are no evidence.
bool QUV_likelihoodsAllZero(const std::vector<double>& likelihoods);
void QUV_likelihoodsAfterReordering(std::vector<double>& likelihoods, const QUV_intArray& newOrder);

// Likelihoods as every holder keeps them (a node's value, a later slice, a case), when they are
// entered and when an outcome of theirs goes: divided by their sum where it differs from 1 by more
// than 5e-6. Only their ratios are evidence, but the probability of the evidence reads them as they
// stand, so each holder must keep the same numbers. Where the division would take a positive entry
// below the smallest normal double, a quotient would keep only the digits a subnormal holds, or none:
// (5e-324, 1, 1) would become (0, 0.5, 0.5), its outcome impossible, and (0.3, 1e-323) (1, 3.5e-323),
// its ratio 4% off; they are kept as given then, which keeps every ratio exactly. sum is their sum,
// taken with subnormal entries as what they are.
void QUV_keepLikelihoodsDivided(std::vector<double>& likelihoods, double sum);
// The same, the sum taken here.
void QUV_keepLikelihoodsDivided(std::vector<double>& likelihoods);

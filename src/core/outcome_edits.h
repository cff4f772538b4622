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

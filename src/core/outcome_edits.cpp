#include "core/outcome_edits.h"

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
    for (int i = 0; i < newOrder.GetSize(); ++i) moved[static_cast<size_t>(i)] = likelihoods[static_cast<size_t>(newOrder[i])];
    likelihoods.swap(moved);
}

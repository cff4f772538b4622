/*
 * Scores one node's family lazily: the constructor only stores its arguments, and the first
 * GetScore adds the structure prior to gamma terms over counts from the count cache, then keeps
 * the sum. Calling SetScore first skips the counting. Arities and cache are held by pointer, so
 * both must outlive that first computation.
 */
#include "learning/family_score.h"

#include <algorithm>
#include <cmath>

#include "learning/count_cache.h"

QUV_familyScore::QUV_familyScore(int variableCount, int node, std::vector<int> parents,
                                 const std::vector<int>* arities, QUV_countCache* counts,
                                 double priorLinkProbability, int priorSampleSize)
    : variableCount_(variableCount),
      node_(node),
      parents_(std::move(parents)),
      arities_(arities),
      priorSampleSize_(priorSampleSize),
      priorLinkProbability_(priorLinkProbability),
      counts_(counts) {}

double QUV_familyScore::GetScore() {
    if (!dirty_) return score_;
    const std::vector<int>& arity = *arities_;
    const double k = static_cast<double>(parents_.size());
    const double p = priorLinkProbability_;
    // p must lie strictly between 0 and 1: at p = 0 without parents, 0 times minus infinity gives
    // NaN.
    double score = k * std::log(p) + (variableCount_ - 1 - k) * std::log1p(-p);

    const double r = arity[static_cast<size_t>(node_)];
    double q = 1.0;
    for (int parent : parents_) q *= arity[static_cast<size_t>(parent)];
    // With sample size 12, r = 2 and parents of 3 and 2 states, q = 6, alpha = 1 and alphaR = 2.
    const double alpha = priorSampleSize_ / (r * q);
    const double alphaR = priorSampleSize_ / q;

    std::vector<int> vars(parents_);
    // Keeps the list ascending: parents {1, 4} and node 3 give {1, 3, 4}.
    vars.insert(std::upper_bound(vars.begin(), vars.end(), node_), node_);
    std::vector<int> cells, configs;
    counts_->GetFamilyCounts(vars, node_, cells, configs);
    // Summed in ascending order, so that the score does not depend on how the counts were gathered.
    std::sort(cells.begin(), cells.end());
    std::sort(configs.begin(), configs.end());
    // lnGamma(a + N) - lnGamma(a) = ln a + ln(a + 1) + ... + ln(a + N - 1)
    const double lgAlpha = std::lgamma(alpha);
    for (int n : cells) score += std::lgamma(alpha + n) - lgAlpha;
    const double lgAlphaR = std::lgamma(alphaR);
    for (int n : configs) score -= std::lgamma(alphaR + n) - lgAlphaR;

    score_ = score;
    dirty_ = false;
    return score_;
}

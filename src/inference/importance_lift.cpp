// How far AIS and EPIS may move their importance rows away from a base proposal.
//
// Drawing a node from a row q instead of a base row p multiplies every sample's weight by p/q for that
// node, and the second moment of the weights by ρ = Σ_k p_k² / q_k ≥ 1 (equality only for q = p); the
// effective sample size shrinks by the same factor. Along one sample the factors of all nodes
// multiply, so moving the rows costs about e^D of the effective sample size, with
//
//     D = Σ over the moved nodes Σ over their rows c of P(c) · ln ρ(c),
//
// P(c) being the chance that a sample drawn from the base rows reaches row c (the forward marginals of
// the base, taken with independent parents).
//
// The heuristics lift small probabilities to guard against a base that misses the tails of the
// posterior; on a network of a few dozen ancestors of evidence that costs a small share of the
// samples. On a chain of thousands of ancestors whose rows hold small probabilities the costs multiply
// instead: 1,000 two-state nodes that keep their state with 0.9995, lifted to 0.1, give D ≈ 104, and
// all of a run's weight falls on a handful of samples. So the rows are moved only part of the way,
// q_α = p + α (q − p), with the largest α in [0, 1] for which D stays within kBudget. D grows with α
// (ρ is convex in α with its minimum 1 at α = 0), so bisection finds it; where the whole move is within
// the budget the rows are left exactly as they were.

#include <algorithm>
#include <cmath>

#include "inference/importance_net.h"

namespace {

// The move may cost at most this much of the effective sample size, as a log factor: ln 2, half.
constexpr double kBudget = 0.6931471805599453;
constexpr int kBisectionSteps = 30;

}  // namespace

double QUV_importanceNet::BlendCost(double alpha) const {
    double cost = 0.0;
    for (const QUV_importanceNode& x : nodes_) {
        if (!x.ancestor || x.evidence >= 0) continue;
        const int n = x.outcomes;
        const double* base = x.accumulator.data();
        const double* target = x.importance.data();
        for (int c = 0, offset = 0; offset < x.tableSize; ++c, offset += n) {
            const double reach = x.configProduct[c];
            if (reach == 0.0) continue;
            double rho = 0.0;
            for (int k = offset; k < offset + n; ++k) {
                const double p = base[k];
                if (p == 0.0) continue;
                const double q = p + alpha * (target[k] - p);
                if (!(q > 0.0)) return INFINITY;
                rho += p * p / q;
            }
            if (rho > 0.0) cost += reach * std::log(rho);
        }
    }
    return cost;
}

void QUV_importanceNet::BlendWithinBudget() {
    // Forward marginals of the base rows in belief, the chance of reaching each row in configProduct.
    // The parents of an ancestor are ancestors or observed, so the marginals it needs are ready.
    for (QUV_importanceNode& x : nodes_) {
        const int n = x.outcomes;
        if (x.evidence >= 0) {
            for (int k = 0; k < n; ++k) x.belief[k] = k == x.evidence ? 1.0 : 0.0;
            continue;
        }
        if (!x.ancestor) continue;
        std::fill(x.configProduct.begin(), x.configProduct.end(), 1.0);
        x.MultiplyParentVectors([&](size_t i) { return nodes_[x.parents[i]].belief.data(); });
        x.MixRows(x.accumulator.data(), x.belief.data());
    }
    if (BlendCost(1.0) <= kBudget) return;
    double low = 0.0, high = 1.0;
    for (int step = 0; step < kBisectionSteps; ++step) {
        const double mid = 0.5 * (low + high);
        (BlendCost(mid) <= kBudget ? low : high) = mid;
    }
    for (QUV_importanceNode& x : nodes_) {
        if (!x.ancestor || x.evidence >= 0) continue;
        for (int k = 0; k < x.tableSize; ++k) {
            const double p = x.accumulator[k];
            x.importance[k] = p + low * (x.importance[k] - p);
        }
    }
}

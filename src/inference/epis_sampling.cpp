// EPIS sampling (EPIS_SAMPLING): importance sampling whose importance function comes from a short run
// of loopy belief propagation. Each node's importance table is its table times the diagnostic support
// the evidence gives to its outcomes, normalized; small importance probabilities are then lifted to an
// epsilon that depends on the node's outcome count, as far as that lift's cost to the effective sample
// size stays within a budget (BlendWithinBudget): on a chain of thousands of ancestors the full lift
// leaves every weight to a handful of samples.

#include <algorithm>

#include "core/range_watch.h"
#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "inference/importance_net.h"

void QUV_importanceNet::ApplyEpsilonCutoff(int position, bool uniform) {
    QUV_importanceNode& x = nodes_[position];
    if (!x.ancestor) return;
    const QUV_episParams& params = net_.GetEpisParams();
    const int n = x.outcomes;
    double eps = params.eps4;
    if (n <= params.numstates1) {
        eps = params.eps1;
    } else if (n <= params.numstates2) {
        eps = params.eps2;
    } else if (n <= params.numstates3) {
        eps = params.eps3;
    }
    for (int offset = 0; offset < x.tableSize; offset += n) {
        double* row = x.importance.data() + offset;
        int nonZero = 0;
        for (int k = 0; k < n; ++k) nonZero += row[k] != 0.0 ? 1 : 0;
        if (uniform) {
            for (int k = 0; k < n; ++k) row[k] = row[k] != 0.0 ? 1.0 / nonZero : 0.0;
            continue;
        }
        double excess = 0.0;
        int raised = 0, above = 0;
        double smallestAbove = 0.0;
        for (int k = 0; k < n; ++k) {
            if (row[k] != 0.0 && row[k] < eps) {
                excess += eps - row[k];
                ++raised;
            } else if (row[k] > eps) {
                smallestAbove = above++ == 0 ? row[k] : std::min(smallestAbove, row[k]);
            }
        }
        if (raised == 0) continue;
        const double share = excess / (nonZero - raised);
        // The excess spread over the entries above epsilon keeps the row a distribution only when those
        // entries pay all of it and stay above zero. An epsilon that large (every entry raised, an entry
        // equal to it that pays nothing, or a share beyond the smallest entry above it) would leave a row
        // that is no distribution, and sampling from it gives a wrong answer: such a row is the lifted
        // row divided by its sum, which draws every outcome its table allows.
        if (raised < nonZero && above == nonZero - raised && smallestAbove - share > 0.0) {
            for (int k = 0; k < n; ++k) {
                if (row[k] != 0.0 && row[k] < eps) {
                    row[k] = eps;
                } else if (row[k] > eps) {
                    row[k] -= share;
                }
            }
            continue;
        }
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            if (row[k] != 0.0 && row[k] < eps) row[k] = eps;
            sum += row[k];
        }
        for (int k = 0; k < n; ++k) row[k] /= sum;
    }
}

int QUV_importanceNet::RunEpis() {
    ResetBeliefAccumulators();
    for (QUV_importanceNode& x : nodes_) {
        std::fill(x.accumulator.begin(), x.accumulator.end(), 0.0);
        x.ResetMessages();
    }
    // The longest directed path counted in nodes (arcs + 1), bounded by the propagation length.
    const int iterations = std::min(net_.GetLongestPathLength() + 1, net_.GetEpisParams().proplen);
    for (int it = 0; it < iterations; ++it) Iterate(true);
    QUV_rangeWatch watch;
    for (QUV_importanceNode& x : nodes_) {
        const int n = x.outcomes;
        x.NormalizeMessages(true);
        x.ComputeLambda(&wide_);
        for (int offset = 0; offset < x.tableSize; offset += n) {
            double* row = x.importance.data() + offset;
            double sum = 0.0;
            // A product that rounds to 0 would make an outcome that the evidence leaves possible one
            // that is never drawn, and the estimate would miss its share: where one lost digits, the
            // row is taken again in long double.
            watch.Restart();
            bool wide = false;
            do {
                sum = 0.0;
                if (wide) {
                    wide_.assign(static_cast<size_t>(n), 0.0L);
                    for (int k = 0; k < n; ++k) {
                        wide_[k] = static_cast<long double>(x.table[offset + k]) * x.lambda[k];
                    }
                    QUV_storeScaledKeepingSupport(wide_.data(), n, row);
                    for (int k = 0; k < n; ++k) sum += row[k];
                } else {
                    for (int k = 0; k < n; ++k) sum += row[k] = x.table[offset + k] * x.lambda[k];
                }
            } while (QUV_widenIfLost(watch, wide));
            if (sum > 0.0) {
                QUV_divideBySumKeepingSupport(row, n, sum);
            } else {
                for (int k = 0; k < n; ++k) row[k] = 1.0 / n;
            }
        }
    }
    for (int i = 0; i < GetSize(); ++i) {
        QUV_importanceNode& x = nodes_[i];
        if (x.evidence >= 0) continue;
        if (x.ancestor) x.accumulator = x.importance;  // the rows before the cut-off
        ApplyEpsilonCutoff(i, false);
    }
    BlendWithinBudget();
    return Sample();
}

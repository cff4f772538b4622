// Loopy belief propagation (LBP): Pearl's message passing applied to a component as if it were a
// polytree, for the network's propagation length of synchronous iterations. Messages computed in an
// iteration become current only when it ends. Dividing a full product by the receiver's own message
// stands for the product over the other neighbours; a zero message therefore blocks the message back.

#include <algorithm>
#include <cmath>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "core/range_watch.h"
#include "inference/component_model_list.h"
#include "inference/importance_net.h"

namespace {

// Normalizes a belief given scaled: -26 when it is all zero, unless uniformOnZero, which makes it
// uniform.
int NormalizeBelief(double* belief, int n, bool uniformOnZero) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += belief[k];
    if (sum == 0.0) {
        if (!uniformOnZero) return -26;
        for (int k = 0; k < n; ++k) belief[k] = 1.0 / n;
    } else {
        QUV_divideBySum(belief, n, sum);
    }
    return 0;
}

}  // namespace

int QUV_importanceNet::Iterate(bool uniformOnZero) {
    // One watch for the whole iteration, started afresh before each node's pass (which costs nothing
    // while no flag is raised).
    QUV_rangeWatch watch;
    for (QUV_importanceNode& x : nodes_) {
        x.NormalizeMessages(true);
        watch.Restart();
        // A pass in doubles reads no message held in long double.
        bool wide = x.parentMessages.AnyWide() || x.childMessages.AnyWide();
        int status = 0;
        do {
            status = wide ? PassWide(x, uniformOnZero) : PassNarrow(x, uniformOnZero);
        } while (QUV_widenIfLost(watch, wide));
        if (status != 0) return status;
    }
    for (QUV_importanceNode& x : nodes_) {
        x.childMessages.swap(x.childMessagesNew);
        x.childMessagesNew.Reset();
        x.parentMessages.swap(x.parentMessagesNew);
        x.parentMessagesNew.Reset();
        std::fill(x.configProduct.begin(), x.configProduct.end(), 1.0);
        x.beliefSaved.swap(x.belief);
        std::fill(x.belief.begin(), x.belief.end(), 0.0);
    }
    return 0;
}

// The pass in doubles, over messages held in doubles; Iterate takes it again in long double where a
// product here lost digits.
int QUV_importanceNet::PassNarrow(QUV_importanceNode& x, bool uniformOnZero) {
    QUV_importanceNode* nodes = nodes_.data();
    const int n = x.outcomes;
    x.ComputeLambda(nullptr);
    const int configs = x.parentStrides[0];
    const int pc = static_cast<int>(x.parents.size());
    x.MultiplyParentVectors([&](size_t i) { return x.parentMessages.Narrow(i); });
    if (pc == 0) {
        for (int k = 0; k < n; ++k) x.pi[k] = x.table[k];
    } else {
        x.MixRows(x.table, x.pi.data());
    }
    for (int k = 0; k < n; ++k) x.belief[k] = x.pi[k] * x.lambda[k];
    if (NormalizeBelief(x.belief.data(), n, uniformOnZero) != 0) return -26;
    // Lambda messages to the unobserved parents.
    for (int j = 0; j < pc; ++j) {
        QUV_importanceNode& parent = nodes[x.parents[j]];
        if (parent.evidence >= 0) continue;
        const int step = x.parentStrides[j + 1];
        const int period = x.parentStrides[j];
        const double* own = x.parentMessages.Narrow(j);
        double* out = parent.childMessagesNew.Narrow(x.slotInParent[j]);
        for (int k = 0; k < x.parentOutcomes[j]; ++k) {
            if (own[k] == 0.0) {
                out[k] = 0.0;
                continue;
            }
            double message = 0.0;
            for (int base = 0; base < configs; base += period) {
                for (int c = base + k * step, end = c + step; c < end; ++c) {
                    const double* row = x.table + static_cast<size_t>(c) * n;
                    double inner = 0.0;
                    for (int s = 0; s < n; ++s) inner += x.lambda[s] * row[s];
                    message += inner * x.configProduct[c];
                }
            }
            out[k] = message / own[k];
        }
    }
    // Pi messages to the children.
    for (size_t j = 0; j < x.children.size(); ++j) {
        QUV_importanceNode& child = nodes[x.children[j]];
        const double* own = x.childMessages.Narrow(j);
        double* out = child.parentMessagesNew.Narrow(x.slotInChild[j]);
        for (int k = 0; k < n; ++k) out[k] = own[k] != 0.0 ? x.lambda[k] * x.pi[k] / own[k] : 0.0;
    }
    return 0;
}

// The same pass in long double, for a node whose table or messages hold entries so small that their
// products in doubles lost bits or rounded to 0, or that reads messages held in long double. A message,
// lambda or pi that is 0 only through underflow makes an outcome impossible that the evidence leaves
// possible, in the beliefs and in the importance tables that EPIS takes from them; one that lost its
// bits gives another answer.
int QUV_importanceNet::PassWide(QUV_importanceNode& x, bool uniformOnZero) {
    QUV_importanceNode* nodes = nodes_.data();
    const int n = x.outcomes;
    const int configs = x.parentStrides[0];
    const int pc = static_cast<int>(x.parents.size());
    std::vector<long double>& lambda = wideLambda_;
    std::vector<long double>& pi = widePi_;
    std::vector<long double>& config = wideConfig_;
    lambda.assign(x.evidenceVector.begin(), x.evidenceVector.end());
    if (x.evidence < 0) {
        for (size_t j = 0; j < x.children.size(); ++j) {
            for (int k = 0; k < n; ++k) lambda[k] *= x.childMessages.At(j, k);
        }
    }
    config.assign(static_cast<size_t>(configs), 1.0L);
    for (int i = 0; i < pc; ++i) {
        const int step = x.parentStrides[i + 1];
        const int period = x.parentStrides[i];
        for (int base = 0; base < configs; base += period) {
            for (int k = 0; k < x.parentOutcomes[i]; ++k) {
                const long double m = x.parentMessages.At(i, k);
                long double* block = config.data() + base + k * step;
                for (int c = 0; c < step; ++c) block[c] *= m;
            }
        }
    }
    pi.assign(static_cast<size_t>(n), 0.0L);
    for (int c = 0; c < configs; ++c) {
        const long double f = config[c];
        const double* row = x.table + static_cast<size_t>(c) * n;
        for (int k = 0; k < n; ++k) pi[k] += f * row[k];
    }
    wide_.assign(static_cast<size_t>(n), 0.0L);
    for (int k = 0; k < n; ++k) wide_[k] = pi[k] * lambda[k];
    QUV_storeScaled(wide_.data(), n, x.belief.data());
    if (NormalizeBelief(x.belief.data(), n, uniformOnZero) != 0) return -26;
    for (int j = 0; j < pc; ++j) {
        QUV_importanceNode& parent = nodes[x.parents[j]];
        if (parent.evidence >= 0) continue;
        const int step = x.parentStrides[j + 1];
        const int period = x.parentStrides[j];
        const int width = x.parentOutcomes[j];
        wide_.assign(static_cast<size_t>(width), 0.0L);
        for (int k = 0; k < width; ++k) {
            const long double own = x.parentMessages.At(j, k);
            if (own == 0.0L) continue;
            long double message = 0.0L;
            for (int base = 0; base < configs; base += period) {
                for (int c = base + k * step, end = c + step; c < end; ++c) {
                    const double* row = x.table + static_cast<size_t>(c) * n;
                    long double inner = 0.0L;
                    for (int s = 0; s < n; ++s) inner += lambda[s] * row[s];
                    message += inner * config[c];
                }
            }
            wide_[k] = message / own;
        }
        parent.childMessagesNew.Store(x.slotInParent[j], wide_.data(), width);
    }
    for (size_t j = 0; j < x.children.size(); ++j) {
        QUV_importanceNode& child = nodes[x.children[j]];
        wide_.assign(static_cast<size_t>(n), 0.0L);
        for (int k = 0; k < n; ++k) {
            const long double own = x.childMessages.At(j, k);
            wide_[k] = own != 0.0L ? lambda[k] * pi[k] / own : 0.0L;
        }
        child.parentMessagesNew.Store(x.slotInChild[j], wide_.data(), n);
    }
    return 0;
}

int QUV_importanceNet::RunLbp() {
    ResetBeliefAccumulators();
    for (QUV_importanceNode& x : nodes_) {
        std::fill(x.accumulator.begin(), x.accumulator.end(), 0.0);
        x.ResetMessages();
    }
    const int iterations = net_.GetEpisParams().proplen;
    for (int it = 0; it < iterations; ++it) {
        if (Iterate(false) != 0) return -26;
    }
    // A zero travels one link per pass: after one or two, evidence that cannot happen may still leave
    // every belief positive, and which component holds it depends on the targets. Such evidence is
    // refused whatever the number of passes, as the build refuses it in the parts it drops.
    if (QUV_componentMayRuleOutEvidence(model_) && QUV_componentEvidenceImpossible(model_)) return -26;
    for (int i = 0; i < GetSize(); ++i) {
        QUV_importanceNode& x = nodes_[i];
        double sum = 0.0;
        for (int k = 0; k < x.outcomes; ++k) sum += x.beliefs[k] = x.beliefSaved[k];
        // With no iteration at all nothing was estimated; the node stays not valid.
        if (!(sum > 0.0)) return -26;
        QUV_divideBySum(x.beliefs.data(), x.outcomes, sum);
        WriteBeliefs(i, x.beliefs.data());
    }
    return 0;
}

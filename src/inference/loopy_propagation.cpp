// Loopy belief propagation (LBP): Pearl's message passing applied to a component as if it were a
// polytree, for the network's propagation length of synchronous iterations. Messages computed in an
// iteration become current only when it ends. Dividing a full product by the receiver's own message
// stands for the product over the other neighbours; a zero message therefore blocks the message back.

#include <algorithm>
#include <cmath>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "inference/importance_net.h"

int QUV_importanceNet::Iterate(bool uniformOnZero) {
    QUV_importanceNode* nodes = nodes_.data();
    for (QUV_importanceNode& x : nodes_) {
        const int n = x.outcomes;
        x.NormalizeMessages(true);
        x.ComputeLambda();
        const int configs = x.parentStrides[0];
        const int pc = static_cast<int>(x.parents.size());
        x.MultiplyParentVectors([&](size_t i) { return x.parentMessages.data() + i * x.parentWidth; });
        if (pc == 0) {
            for (int k = 0; k < n; ++k) x.pi[k] = x.table[k];
        } else {
            x.MixRows(x.table, x.pi.data());
        }
        // The belief from the messages themselves, not from lambda as stored: small entries of the
        // factors that do not meet where the others are large keep their bits in long double, and the
        // product is stored scaled so that its largest entry is 1.
        wide_.assign(static_cast<size_t>(n), 0.0L);
        for (int k = 0; k < n; ++k) {
            long double b = static_cast<long double>(x.pi[k]) * x.evidenceVector[k];
            if (x.evidence < 0) {
                for (size_t j = 0; j < x.children.size(); ++j) b *= x.childMessages[j * n + k];
            }
            wide_[k] = b;
        }
        QUV_storeScaled(wide_.data(), n, x.belief.data());
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += x.belief[k];
        if (sum == 0.0) {
            if (!uniformOnZero) return -26;
            for (int k = 0; k < n; ++k) x.belief[k] = 1.0 / n;
        } else {
            QUV_divideBySum(x.belief.data(), n, sum);
        }
        // Lambda messages to the unobserved parents.
        for (int j = 0; j < pc; ++j) {
            QUV_importanceNode& parent = nodes[x.parents[j]];
            if (parent.evidence >= 0) continue;
            const int step = x.parentStrides[j + 1];
            const int period = x.parentStrides[j];
            const double* own = x.parentMessages.data() + static_cast<size_t>(j) * x.parentWidth;
            double* out = parent.childMessagesNew.data() + static_cast<size_t>(x.slotInParent[j]) * parent.outcomes;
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
            const double* own = x.childMessages.data() + j * n;
            double* out = child.parentMessagesNew.data() + static_cast<size_t>(x.slotInChild[j]) * child.parentWidth;
            for (int k = 0; k < n; ++k) out[k] = own[k] != 0.0 ? x.lambda[k] * x.pi[k] / own[k] : 0.0;
        }
    }
    for (QUV_importanceNode& x : nodes_) {
        x.childMessages.swap(x.childMessagesNew);
        std::fill(x.childMessagesNew.begin(), x.childMessagesNew.end(), 1.0);
        x.parentMessages.swap(x.parentMessagesNew);
        std::fill(x.parentMessagesNew.begin(), x.parentMessagesNew.end(), 1.0);
        std::fill(x.configProduct.begin(), x.configProduct.end(), 1.0);
        x.beliefSaved.swap(x.belief);
        std::fill(x.belief.begin(), x.belief.end(), 0.0);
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

// Loopy belief propagation (LBP): Pearl's message passing applied to a component as if it were a
// polytree, for the network's propagation length of synchronous iterations. Messages computed in an
// iteration become current only when it ends. Dividing a full product by the receiver's own message
// stands for the product over the other neighbours; a zero message therefore blocks the message back.

#include <algorithm>
#include <cmath>

#include "core/scaled_arithmetic.h"
#include "core/network.h"
#include "inference/importance_net.h"

namespace {

// 2^-969: products at or above it are normal with all 53 bits to spare.
constexpr double kNearSubnormal = 0x1p-969;

// The vector v of n entries into a vector of doubles: as it is when it is one; scaled so that its
// largest entry lies in [1, 2) when it is in long double, whose entries may lie outside the range of
// doubles (the vectors kept in doubles weigh outcomes by their ratios only).
void Store(const double* v, int n, double* out) { std::copy(v, v + n, out); }
void Store(const long double* v, int n, double* out) { QUV_storeScaled(v, n, out); }

}  // namespace

int QUV_importanceNet::Iterate(bool uniformOnZero) {
    for (QUV_importanceNode& x : nodes_) {
        // Every product of a node's step is at least the product of the smallest positive entries of
        // its messages and, twice, of its table. While that stays normal, doubles hold every product
        // with all its bits; below it a product may lose bits, or vanish although its ratio to the
        // others is a double (a row (5e-324, 1.0) under a message entry of 0.5): the step is then
        // taken in long double, whose exponent range holds any product of doubles, and every vector
        // it keeps in doubles is stored scaled.
        long double floor = 1.0L;
        x.NormalizeMessages(true, &floor);
        const long double bound = floor * x.smallestEntry * x.smallestEntry;
        const int status = bound >= kNearSubnormal ? Step(x, uniformOnZero, narrow_) : Step(x, uniformOnZero, wide_);
        if (status != 0) return status;
    }
    // Every message of the next iteration is written over the one it replaces, but for the lambda
    // messages to observed nodes, which are neither sent nor read.
    for (QUV_importanceNode& x : nodes_) {
        x.childMessages.swap(x.childMessagesNew);
        x.parentMessages.swap(x.parentMessagesNew);
        x.beliefSaved.swap(x.belief);
    }
    return 0;
}

template <class T>
int QUV_importanceNet::Step(QUV_importanceNode& x, bool uniformOnZero, StepScratch<T>& w) {
    QUV_importanceNode* nodes = nodes_.data();
    const int n = x.outcomes;
    const int configs = x.parentStrides[0];
    const int pc = static_cast<int>(x.parents.size());
    // lambda = evidence times the children's messages (an observed node's is its evidence alone).
    w.lambda.assign(x.evidenceVector.begin(), x.evidenceVector.end());
    if (x.evidence < 0) {
        for (size_t j = 0; j < x.children.size(); ++j) {
            const long double* m = x.childMessages.data() + j * n;
            for (int k = 0; k < n; ++k) w.lambda[k] *= static_cast<T>(m[k]);
        }
    }
    Store(w.lambda.data(), n, x.lambda.data());
    // The weight of every parent configuration: the product of the parents' messages.
    w.config.assign(static_cast<size_t>(configs), T(1));
    for (int i = 0; i < pc; ++i) {
        const long double* m = x.parentMessages.data() + static_cast<size_t>(i) * x.parentWidth;
        const int step = x.parentStrides[i + 1];
        const int period = x.parentStrides[i];
        for (int base = 0; base < configs; base += period) {
            for (int k = 0; k < x.parentOutcomes[i]; ++k) {
                T* block = w.config.data() + base + k * step;
                const T f = static_cast<T>(m[k]);
                for (int c = 0; c < step; ++c) block[c] *= f;
            }
        }
    }
    w.pi.assign(static_cast<size_t>(n), T(0));
    for (int c = 0; c < configs; ++c) {
        const T f = w.config[c];
        if (f == T(0)) continue;
        const double* row = x.table + static_cast<size_t>(c) * n;
        for (int k = 0; k < n; ++k) w.pi[k] += f * row[k];
    }
    Store(w.pi.data(), n, x.pi.data());
    w.out.assign(static_cast<size_t>(n), T(0));
    for (int k = 0; k < n; ++k) w.out[k] = w.pi[k] * w.lambda[k];
    Store(w.out.data(), n, x.belief.data());
    double sum = 0.0;
    for (int k = 0; k < n; ++k) sum += x.belief[k];
    if (sum == 0.0) {
        if (!uniformOnZero) return -26;
        for (int k = 0; k < n; ++k) x.belief[k] = 1.0 / n;
    } else {
        QUV_divideBySum(x.belief.data(), n, sum);
    }
    // Lambda messages to the unobserved parents: over the configurations in which the parent takes k,
    // the lambda-weighted row times the configuration's weight divided by the parent's own message
    // (which stands for the product of the other parents' messages).
    bool innerDone = false;
    for (int j = 0; j < pc; ++j) {
        QUV_importanceNode& parent = nodes[x.parents[j]];
        if (parent.evidence >= 0) continue;
        if (!innerDone) {
            w.inner.assign(static_cast<size_t>(configs), T(0));
            for (int c = 0; c < configs; ++c) {
                const double* row = x.table + static_cast<size_t>(c) * n;
                T inner = 0;
                for (int s = 0; s < n; ++s) inner += w.lambda[s] * row[s];
                w.inner[c] = inner;
            }
            innerDone = true;
        }
        const int step = x.parentStrides[j + 1];
        const int period = x.parentStrides[j];
        const long double* own = x.parentMessages.data() + static_cast<size_t>(j) * x.parentWidth;
        long double* out = parent.childMessagesNew.data() + static_cast<size_t>(x.slotInParent[j]) * parent.outcomes;
        const int m = x.parentOutcomes[j];
        w.out.assign(static_cast<size_t>(m), T(0));
        for (int k = 0; k < m; ++k) {
            if (own[k] == 0.0L) continue;
            T message = 0;
            for (int base = 0; base < configs; base += period) {
                for (int c = base + k * step, end = c + step; c < end; ++c) message += w.inner[c] * w.config[c];
            }
            w.out[k] = message / static_cast<T>(own[k]);
        }
        std::copy(w.out.begin(), w.out.begin() + m, out);
    }
    // Pi messages to the children.
    for (size_t j = 0; j < x.children.size(); ++j) {
        QUV_importanceNode& child = nodes[x.children[j]];
        const long double* own = x.childMessages.data() + j * n;
        long double* out = child.parentMessagesNew.data() + static_cast<size_t>(x.slotInChild[j]) * child.parentWidth;
        w.out.assign(static_cast<size_t>(n), T(0));
        for (int k = 0; k < n; ++k) {
            w.out[k] = own[k] != 0.0L ? w.lambda[k] * w.pi[k] / static_cast<T>(own[k]) : T(0);
        }
        std::copy(w.out.begin(), w.out.begin() + n, out);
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

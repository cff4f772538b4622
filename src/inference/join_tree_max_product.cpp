// Component masses and the most probable configuration of a component by max-product over its join
// tree. The trace-back needs no distribution pass: after the collect, a clique's potential is its own
// factors times the best its subtree can do for each of its configurations, so fixing the members its
// ancestors chose and taking the best of the rest is optimal for the whole subtree.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/range_watch.h"
#include "core/scaled_arithmetic.h"
#include "inference/join_tree.h"

namespace {

// The sum, or the largest entry, of n values (0 for none).
template <class T>
T Reduce(const T* v, int64_t n, bool maximise) {
    T r = 0;
    if (maximise) {
        for (int64_t k = 0; k < n; ++k) r = v[k] > r ? v[k] : r;
    } else {
        for (int64_t k = 0; k < n; ++k) r += v[k];
    }
    return r;
}

// -inf for a mass of 0, NaN for one that is not a finite positive number.
template <class T>
double NotPositive(T m) {
    return m == T(0) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

double QUV_joinTree::CollectLogMass(bool maximise) {
    return wide_ ? CollectLogMassAs<long double>(maximise) : CollectLogMassAs<double>(maximise);
}

double QUV_joinTree::CollectMass(bool maximise) {
    QUV_rangeWatch watch;
    double logMass = 0.0;
    // A tree made wide stays so for the next call.
    do {
        InitPotentials(false, QUV_JT_HEADROOM);
        logMass = CollectLogMass(maximise);
    } while (WidenIfLost(watch));
    return logMass;
}

template <class T>
double QUV_joinTree::CollectLogMassAs(bool maximise) {
    double logMass = 0.0;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        QUV_jtClique& c = **it;
        if (!c.parent || !c.hasMaps) {
            // The root, or a subtree cut off by a separator of observed members only: its mass is a
            // factor of its own.
            const T m = Reduce(c.potential.Values<T>(), c.potential.GetCount(), maximise);
            if (!(m > T(0)) || !std::isfinite(m)) return NotPositive(m);
            logMass += static_cast<double>(std::log(m));
            continue;
        }
        // The parent takes the message in at once, so one message's room serves every separator.
        const int64_t n = c.messageCount;
        T* message = Message<T>();
        std::fill(message, message + n, T(0));
        if (maximise) {
            QUV_jtMaxOutMapped(c.potential.Values<T>(), c.potential.GetCount(), c.toSeparator, message);
        } else {
            QUV_jtSumOutMapped(c.potential.Values<T>(), c.potential.GetCount(), c.toSeparator, message);
        }
        T scale = Reduce(message, n, maximise);
        if (!(scale > T(0)) || !std::isfinite(scale)) return NotPositive(scale);
        const bool wide = QUV_jtWideDivisor(message, n, scale);
        QUV_divideBySum(message, n, scale);
        logMass += static_cast<double>(std::log(scale));
        if (wide) {
            logMass -= MultiplyWideIntoParent(c, message) * std::numbers::ln2;
        } else {
            QUV_jtMultiplyMapped(c.parent->potential.Values<T>(), c.parent->potential.GetCount(), c.parentToSeparator,
                                 message);
        }
    }
    return logMass;
}

void QUV_joinTree::TraceBack(std::vector<int>& states) const {
    if (wide_) {
        TraceBackAs<long double>(states);
    } else {
        TraceBackAs<double>(states);
    }
}

template <class T>
void QUV_joinTree::TraceBackAs(std::vector<int>& states) const {
    states.assign(static_cast<size_t>(view_.GetNodeCount()), -1);
    QUV_jtIndexMap map;
    int freeDims[QUV_JT_MAX_MEMBERS];
    for (const QUV_jtClique* c : order_) {
        // Members chosen by an ancestor (by the running intersection property, separator members)
        // fix an offset; the others are walked through the potential's own strides.
        int64_t base = 0;
        int64_t stride = 1;
        int64_t freeEntries = 1;
        int freeCount = 0;
        map.Clear();
        for (int d = 0; d < c->potMemberCount; ++d) {
            const int m = c->potMembers[d];
            const int size = view_.GetNumberOfOutcomes(m);
            if (states[m] >= 0) {
                base += states[m] * stride;
            } else {
                map.AddDimension(size, stride);
                freeDims[freeCount++] = d;
                freeEntries *= size;
            }
            stride *= size;
        }
        if (freeCount == 0) continue;
        map.Finish();
        const T* p = c->potential.Values<T>() + base;
        int64_t best = 0;
        T bestValue = -1;
        QUV_jtWalk(map, freeEntries, [&](int64_t i, int64_t s) {
            if (p[s] > bestValue) {
                bestValue = p[s];
                best = i;
            }
        });
        // The walk runs over the free members with the first one fastest.
        for (int k = 0; k < freeCount; ++k) {
            const int m = c->potMembers[freeDims[k]];
            const int size = view_.GetNumberOfOutcomes(m);
            states[m] = static_cast<int>(best % size);
            best /= size;
        }
    }
}

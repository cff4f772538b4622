/*
 * Combines the influences of the parents' current states with a baseline into one probability of
 * "True". The two weight lists run parallel to the parent list, so a parent added, deleted or
 * moved is carried into both at the same position. The setters check their whole input before
 * storing it, so a refused call leaves the old weights, then mark the table stale and send the
 * change notice.
 */
#include "definitions/cast.h"

#include <algorithm>
#include <cmath>

#include "definitions/parent_arrays.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;

// An influence lies in [-1, 1]; a NaN is none.
bool IsInfluence(double x) { return x >= -1.0 && x <= 1.0; }

}  // namespace

QUV_cast::QUV_cast(QUV_network* network, int handle) : QUV_qualDef(network, handle) {}

QUV_cast::QUV_cast(const QUV_conversionData& data) : QUV_qualDef(data) {
    for (int i = 0; i < GetParents().GetSize(); ++i) {
        positive_.Add(0.0);
        negative_.Add(0.0);
    }
}

std::unique_ptr<QUV_nodeDef> QUV_cast::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_cast(*this, target));
}

void QUV_cast::CopyParametersTo(QUV_nodeDef& target) const {
    auto* other = dynamic_cast<QUV_cast*>(&target);
    if (!other || other == this) return;
    QUV_lazyDef::CopyParametersTo(target);
    other->baseline_ = baseline_;
    other->positive_ = positive_;
    other->negative_ = negative_;
    other->NotifyChanged(QUV_CHANGE_PROBABILITIES);
}

double QUV_cast::GetTrueProbability(const QUV_intArray& coordinates) const {
    const int n = std::min(positive_.GetSize(), negative_.GetSize());
    // A: the negative influences combined like a noisy OR (1 - A of them act); B: the positive ones.
    double a = 1.0, b = 1.0;
    for (int i = 0; i < n && i < coordinates.GetSize(); ++i) {
        const double v = coordinates[i] == 0 ? positive_[i] : negative_[i];
        if (v < 0) {
            a *= 1.0 + v;
        } else {
            b *= 1.0 - v;
        }
    }
    // Full influences of 1 and -1 together make both products 0; they cancel out, and the division
    // below would be 0 / 0.
    if (a + b == 0.0) return baseline_;
    // The smaller product is divided by the larger, so c stays in [-1, 1] and the divisor is above
    // 0. Influences 0.5 and -0.2 give b = 0.5 and a = 0.8, hence c = 1 - 0.625 = 0.375; a baseline
    // of 0.5 then rises to 0.5 + 0.375 * 0.5 = 0.6875.
    const double c = b < a ? 1.0 - b / a : a / b - 1.0;
    if (c >= 0) return baseline_ + c * (1.0 - baseline_);
    return baseline_ + c * baseline_;
}

int QUV_cast::AddParent(int parent) {
    const int position = LocateParent(parent);
    if (position < 0) return position;
    // An influence of 0 multiplies by 1, so the new parent changes no probability until its
    // weights are set.
    return QUV_insertParentEntries(position, positive_, 0.0, negative_, 0.0);
}

int QUV_cast::DeleteParent(int parent) {
    const int position = LocateParent(parent);
    if (position < 0) return position;
    QUV_eraseParentEntries(position, positive_, negative_);
    return 0;
}

int QUV_cast::OnParentsReordered(const QUV_intArray& order) {
    if (!QUV_permuteParentEntries(order, positive_, negative_)) return kOutOfRange;
    InvalidateTable();
    return 0;
}

int QUV_cast::SetBaseline(double baseline) {
    // Written as a negated range test so that NaN is refused too.
    if (!(baseline >= 0.0 && baseline <= 1.0)) return kInvalidValue;
    baseline_ = baseline;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_cast::SetPositiveWeights(const QUV_doubleArray& weights) {
    if (weights.GetSize() != positive_.GetSize()) return kOutOfRange;
    for (double w : weights) {
        if (!IsInfluence(w)) return kInvalidValue;
    }
    positive_ = weights;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_cast::SetNegativeWeights(const QUV_doubleArray& weights) {
    // The length of positive_ serves for both lists, which grow and shrink together.
    if (weights.GetSize() != positive_.GetSize()) return kOutOfRange;
    for (double w : weights) {
        if (!IsInfluence(w)) return kInvalidValue;
    }
    negative_ = weights;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

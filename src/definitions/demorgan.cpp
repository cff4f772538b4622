/*
 * Works out the probability of the first outcome from a prior belief and one type and weight per
 * parent. Both arrays run parallel to the node's parent list, so the parent callbacks must edit
 * them together and at the same position. The setters validate first, then store, invalidate the
 * derived table and notify, so a refused call leaves the parameters as they were.
 */
#include "definitions/demorgan.h"

#include <algorithm>

#include "definitions/parent_arrays.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kInvalidValue = -4;

// Probabilities and weights lie in [0, 1]; a NaN is neither.
bool IsProbability(double x) { return x >= 0.0 && x <= 1.0; }

// Works as a range test because the four enumerators are consecutive, 0 to 3.
bool IsParentType(int code) { return code >= QUV_DEMORGAN_INHIBITOR && code <= QUV_DEMORGAN_BARRIER; }

}  // namespace

QUV_demorgan::QUV_demorgan(QUV_network* network, int handle) : QUV_qualDef(network, handle) {}

QUV_demorgan::QUV_demorgan(const QUV_conversionData& data) : QUV_qualDef(data) {
    // One entry per parent, even though a node that just became a logic node has none left.
    for (int i = 0; i < GetParents().GetSize(); ++i) {
        // A cause of weight 0 is neutral: it adds (1 - x) * 0 to the belief.
        types_.Add(QUV_DEMORGAN_CAUSE);
        weights_.Add(0.0);
    }
}

std::unique_ptr<QUV_nodeDef> QUV_demorgan::Clone(QUV_network& target) const {
    return std::unique_ptr<QUV_nodeDef>(new QUV_demorgan(*this, target));
}

// Does nothing when the target is another kind of definition or this same object. The change is
// announced once, after all three parameters are in place.
void QUV_demorgan::CopyParametersTo(QUV_nodeDef& target) const {
    auto* other = dynamic_cast<QUV_demorgan*>(&target);
    if (!other || other == this) return;
    QUV_lazyDef::CopyParametersTo(target);
    other->prior_ = prior_;
    other->types_ = types_;
    other->weights_ = weights_;
    other->NotifyChanged(QUV_CHANGE_PROBABILITIES);
}

double QUV_demorgan::GetTrueProbability(const QUV_intArray& coordinates) const {
    // The shortest of the three lengths bounds the loops, so no index runs past an array.
    const int n = std::min(std::min(types_.GetSize(), weights_.GetSize()), coordinates.GetSize());
    double x = prior_;
    // Causes and barriers raise the belief first; inhibitors and requirements then lower it.
    for (int i = 0; i < n; ++i) {
        const int t = types_[i];
        const bool isTrue = coordinates[i] == 0;
        if ((t == QUV_DEMORGAN_CAUSE && isTrue) || (t == QUV_DEMORGAN_BARRIER && !isTrue)) x += (1.0 - x) * weights_[i];
    }
    for (int i = 0; i < n; ++i) {
        const int t = types_[i];
        const bool isTrue = coordinates[i] == 0;
        if ((t == QUV_DEMORGAN_INHIBITOR && isTrue) || (t == QUV_DEMORGAN_REQUIREMENT && !isTrue)) x *= 1.0 - weights_[i];
    }
    return x;
}

int QUV_demorgan::AddParent(int parent) {
    // A negative position doubles as the error code handed back to the caller.
    const int position = LocateParent(parent);
    if (position < 0) return position;
    // Weight 0 leaves the probabilities as they were until the new parent is given a weight.
    return QUV_insertParentEntries(position, types_, QUV_DEMORGAN_CAUSE, weights_, 0.0);
}

int QUV_demorgan::DeleteParent(int parent) {
    const int position = LocateParent(parent);
    if (position < 0) return position;
    QUV_eraseParentEntries(position, types_, weights_);
    return 0;
}

int QUV_demorgan::OnParentsReordered(const QUV_intArray& order) {
    if (!QUV_permuteParentEntries(order, types_, weights_)) return kOutOfRange;
    // The entries moved with their parents, but a table computed for the old parent order no
    // longer matches.
    InvalidateTable();
    return 0;
}

int QUV_demorgan::GetParentType(int index) const {
    if (index < 0 || index >= types_.GetSize()) return -1;
    return types_[index];
}

// The result -1 can't be mistaken for a weight, since stored weights lie in [0, 1].
double QUV_demorgan::GetParentWeight(int index) const {
    if (index < 0 || index >= weights_.GetSize()) return -1.0;
    return weights_[index];
}

int QUV_demorgan::SetPriorBelief(double prior) {
    if (!IsProbability(prior)) {
        return Refuse(kInvalidValue, "Prior belief %g of node '%s' is not between 0 and 1", prior, OwnId());
    }
    prior_ = prior;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_demorgan::SetParentWeight(int index, double weight) {
    if (index < 0 || index >= weights_.GetSize()) return RefuseParentIndex(index);
    if (!IsProbability(weight)) {
        return Refuse(kInvalidValue, "Weight %g of parent '%s' of node '%s' is not between 0 and 1", weight,
                      ParentId(index), OwnId());
    }
    weights_[index] = weight;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_demorgan::SetParentWeights(const QUV_doubleArray& weights) {
    if (weights.GetSize() != weights_.GetSize()) return kOutOfRange;
    // The whole array is checked before the assignment, so one bad weight leaves all the old ones
    // in place.
    for (double w : weights) {
        if (!IsProbability(w)) return kInvalidValue;
    }
    weights_ = weights;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_demorgan::SetParentType(int index, int type) {
    if (index < 0 || index >= types_.GetSize()) return RefuseParentIndex(index);
    // Only the four kinds exist, in the files as here.
    if (!IsParentType(type)) {
        return Refuse(
            kInvalidValue,
            "Parent type %d of parent '%s' of node '%s' is none of INHIBITOR (0), REQUIREMENT (1), CAUSE (2) "
            "and BARRIER (3)",
            type, ParentId(index), OwnId());
    }
    // The weight stays and takes on the new meaning: 0.3 on a true cause closes 30% of the gap to
    // 1, while on a true inhibitor it multiplies the belief by 0.7.
    types_[index] = type;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

int QUV_demorgan::SetParentTypes(const QUV_intArray& types) {
    // One type per parent is required, which keeps this array as long as the weights.
    if (types.GetSize() != types_.GetSize()) return kOutOfRange;
    for (int t : types) {
        if (!IsParentType(t)) return kInvalidValue;
    }
    types_ = types;
    InvalidateTable();
    NotifyChanged(QUV_CHANGE_PROBABILITIES);
    return 0;
}

// Evidence of a plate node per time slice: slice 0 is the value's own evidence, later slices are kept
// by the network's temporal structure.

#include <cmath>

#include "core/network.h"
#include "core/node.h"
#include "core/outcome_edits.h"
#include "definitions/disc_def.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"

namespace {

// Routes evidence on a plate node by time slice: slice 0 goes to the value's own getters and
// setters, any other slice to the network's temporal structure under this node's handle. A setter
// first checks that the node is in the plate, hands slice 0 over, and for later slices runs the
// shared check before it opens a change scope, stores the entry and invalidates the network's
// values. The bulk reader sorts the slices into three lists by kind, and the bulk writer takes
// such lists, clears what is there and feeds them back through the single setters.
constexpr int kOutOfRange = -2;
constexpr int kEmpty = -3;
constexpr int kInvalidValue = -4;
constexpr int kNotSupported = -51;

bool IsEquation(const QUV_nodeDef* def) { return def && def->GetType() == QUV_TYPE_EQUATION; }

// The checks the value's own setters make for slice 0, so that a later slice never stores what slice 0
// would refuse.
int CheckLikelihoods(std::span<const double> likelihoods, int outcomes) {
    // The size is compared before the count is tested, so an empty list for a node with no
    // outcomes passes here and is reported as empty rather than out of range.
    if (static_cast<int>(likelihoods.size()) != outcomes) return kOutOfRange;
    if (outcomes <= 0) return kEmpty;
    double sum = 0.0;
    for (double v : likelihoods) {
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!(v >= 0.0 && v <= 1.0)) return kInvalidValue;
        sum += v;
    }
    // No term is negative, so the sum is zero only when every likelihood is zero. The sum need not
    // be 1: {0.2, 0.9} passes, {0, 0} is refused as empty.
    return sum == 0.0 ? kEmpty : 0;
}

}  // namespace

int QUV_nodeVal::RefuseOutsidePlate() const {
    return Refuse(kNotSupported, "Node '%s' is not in the temporal plate", OwnId());
}

int QUV_nodeVal::RefuseNonFinite(double value) const {
    if (std::isfinite(value)) return 0;
    return Refuse(kInvalidValue, "Value %g of node '%s' is no finite number: continuous evidence must be finite",
                  value, OwnId());
}

// Without a temporal structure the answer is false even when the value's own flags are set. With
// one, any of the three flags on the value settles it before the later slices are asked.
bool QUV_nodeVal::HasTemporalEvidence() const {
    const QUV_temporalNetwork* temporal = network_ ? network_->GetTemporalNetwork() : nullptr;
    if (!temporal) return false;
    if (IsFlagSet(QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_VIRTUAL)) return true;
    return temporal->HasTemporalEvidence(handle_);
}

bool QUV_nodeVal::IsTemporalEvidence(int slice) const {
    // An outcome index is never negative, so a negative result stands for no evidence; the error
    // codes in this file are negative too and read the same way.
    if (slice == 0) return GetEvidence() >= 0;
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal && temporal->GetTemporalEvidence(handle_, slice) >= 0;
}

bool QUV_nodeVal::IsTemporalContEvidence(int slice) const {
    if (slice == 0) {
        double x = 0.0;
        // Only the status counts here; the number read is dropped.
        return GetContEvidence(x) == 0;
    }
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal && temporal->IsTemporalContEvidence(handle_, slice);
}

bool QUV_nodeVal::IsTemporalVirtualEvidence(int slice) const {
    if (slice == 0 && IsFlagSet(QUV_VALUE_VIRTUAL)) return true;
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal && temporal->IsTemporalVirtualEvidence(handle_, slice);
}

int QUV_nodeVal::GetTemporalEvidence(int slice) const {
    if (slice == 0) return GetEvidence();
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    // With no temporal structure the result is a negative code, which a caller testing for an
    // outcome of 0 or more takes as no evidence.
    return temporal ? temporal->GetTemporalEvidence(handle_, slice) : kOutOfRange;
}

int QUV_nodeVal::GetTemporalContEvidence(int slice, double& value) const {
    if (slice == 0) return GetContEvidence(value);
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal ? temporal->GetTemporalContEvidence(handle_, slice, value) : kOutOfRange;
}

int QUV_nodeVal::GetTemporalVirtualEvidence(int slice, std::vector<double>& likelihoods) const {
    if (slice == 0) return GetVirtualEvidence(likelihoods);
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    return temporal ? temporal->GetTemporalVirtualEvidence(handle_, slice, likelihoods) : kOutOfRange;
}

// What a later slice can hold is what slice 0 can: an outcome for a value with outcomes (beliefs or a
// decision's), a number for an equation or a node whose outcomes have intervals, likelihoods for
// beliefs; each checked as the value's own setter checks it. A kind whose value takes no evidence of
// that kind refuses as its own setter does, without a word.
int QUV_nodeVal::CheckSliceEvidence(int kind, std::span<const double> values, bool say) const {
    const QUV_nodeDef* def = GetDefinition();
    // An empty list may pass only for likelihoods, whose count is checked further down. The other
    // kinds read the first element, so it must exist.
    if (!def || (values.empty() && kind != QUV_temporalEvidence::kVirtual)) return kOutOfRange;
    const bool outcomes = GetType() == QUV_VALUE_BELIEF_VECTOR || GetType() == QUV_VALUE_POLICY_VALUES;
    if (kind == QUV_temporalEvidence::kContinuous) {
        // Stays null for an equation, which marks below that there are no intervals to search.
        const auto* disc = IsEquation(def) ? nullptr : dynamic_cast<const QUV_discDef*>(def);
        if (!IsEquation(def)) {
            if (!disc || !outcomes) return kNotSupported;
            if (!disc->HasIntervals()) {
                return say ? Refuse(kNotSupported,
                                    "Node '%s' takes a continuous value only when its outcomes have intervals", OwnId())
                           : kNotSupported;
            }
        }
        // Tested before the interval search, so that NaN or an infinity is reported as such and
        // never reaches the search.
        if (!std::isfinite(values[0])) return say ? RefuseNonFinite(values[0]) : kInvalidValue;
        // An equation takes any finite number, hence the fixed 0. Otherwise a negative search
        // result doubles as the error code handed back.
        const int k = disc ? disc->FindInterval(values[0]) : 0;
        if (k < 0) return say ? Refuse(k, "Value %g lies in no interval of node '%s'", values[0], OwnId()) : k;
        return 0;
    }
    // Continuous evidence has returned by now, so whatever kind is left does not fit an equation.
    if (IsEquation(def)) {
        return say ? Refuse(kNotSupported, "Node '%s' is an EQUATION node: its slices take continuous values only",
                            OwnId())
                   : kNotSupported;
    }
    if (kind == QUV_temporalEvidence::kVirtual) {
        // Stricter than the outcome test above: a value holding a decision's policy accepts an
        // outcome but no likelihoods.
        if (GetType() != QUV_VALUE_BELIEF_VECTOR) return kNotSupported;
        return CheckLikelihoods(values, def->GetNumberOfOutcomes());
    }
    if (kind != QUV_temporalEvidence::kState || !outcomes) return kNotSupported;
    const int outcome = static_cast<int>(values[0]);
    // With 3 outcomes the indices 0 to 2 pass; 3 is refused and the message names the range 0..2.
    if (outcome < 0 || outcome >= def->GetNumberOfOutcomes()) {
        return say ? Refuse(kOutOfRange, "Outcome index %d of node '%s' is out of range 0..%d", outcome, OwnId(),
                            def->GetNumberOfOutcomes() - 1)
                   : kOutOfRange;
    }
    return 0;
}

// Runs the same check as the setters but silently, so that probing whether a slice could hold
// something leaves no error message behind.
bool QUV_nodeVal::CanHoldSliceEvidence(int kind, const std::vector<double>& values) const {
    return CheckSliceEvidence(kind, values, false) == 0;
}

int QUV_nodeVal::SetTemporalEvidence(int slice, int outcome) {
    if (!IsPlateNode()) return RefuseOutsidePlate();
    // A plate node's result has a row per slice: the indicator of slice 0 alone is not it.
    if (slice == 0) return ClearValidOn(SetEvidence(outcome));
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    if (!temporal || slice < 0) return kOutOfRange;
    // The shared check takes a span of doubles, so the index travels as a one-element span; the
    // check casts it back to an int.
    const double entered = outcome;
    if (const int refused = CheckSliceEvidence(QUV_temporalEvidence::kState, {&entered, 1}, true); refused != 0) {
        return refused;
    }
    // Opened only once every check has passed, so a refused entry returns without starting a
    // change.
    QUV_network::ChangeScope scope(*network_, true);
    // A failure here returns before the invalidation, so computed values are dropped only after
    // the entry has been stored.
    if (const int status = temporal->SetTemporalEvidence(handle_, slice, outcome); status != 0) return status;
    // Every slice of every plate node, and what a terminal node shows, can change.
    network_->InvalidateEveryValue();
    return 0;
}

int QUV_nodeVal::SetTemporalContEvidence(int slice, double value) {
    if (!IsPlateNode()) return RefuseOutsidePlate();
    if (slice == 0) return ClearValidOn(SetContEvidence(value));
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    if (!temporal || slice < 0) return kOutOfRange;
    if (const int refused = CheckSliceEvidence(QUV_temporalEvidence::kContinuous, {&value, 1}, true); refused != 0) {
        return refused;
    }
    QUV_network::ChangeScope scope(*network_, true);
    if (const int status = temporal->SetTemporalContEvidence(handle_, slice, value); status != 0) return status;
    // Every slice of every plate node, and what a terminal node shows, can change.
    network_->InvalidateEveryValue();
    return 0;
}

int QUV_nodeVal::SetTemporalVirtualEvidence(int slice, const std::vector<double>& likelihoods) {
    if (!IsPlateNode()) return RefuseOutsidePlate();
    if (slice == 0) return ClearValidOn(SetVirtualEvidence(likelihoods));
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    if (!temporal || slice < 0) return kOutOfRange;
    if (const int refused = CheckSliceEvidence(QUV_temporalEvidence::kVirtual, likelihoods, true); refused != 0) {
        return refused;
    }
    // Kept as slice 0 keeps them, so that every slice reads back and weighs alike.
    std::vector<double> kept = likelihoods;
    // Done after the check, which must see the likelihoods as entered, and on a copy, so the
    // caller's list stays as it was.
    QUV_keepLikelihoodsDivided(kept);
    QUV_network::ChangeScope scope(*network_, true);
    if (const int status = temporal->SetTemporalVirtualEvidence(handle_, slice, kept); status != 0) return status;
    // Every slice of every plate node, and what a terminal node shows, can change.
    network_->InvalidateEveryValue();
    return 0;
}

int QUV_nodeVal::ClearTemporalEvidence(int slice) {
    if (!IsPlateNode()) return RefuseOutsidePlate();
    if (slice == 0) return ClearEvidence();
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    // Clearing a later slice that holds nothing is an error, not a silent success, and invalidates
    // nothing.
    if (!temporal || !temporal->IsTemporalEvidence(handle_, slice)) return kInvalidValue;
    QUV_network::ChangeScope scope(*network_, true);
    temporal->ClearTemporalEvidence(handle_, slice);
    // Every slice of every plate node, and what a terminal node shows, can change.
    network_->InvalidateEveryValue();
    return 0;
}

// Appends to the three lists without emptying them first. Slices are visited in ascending order,
// each lands in at most one list, and a slice without evidence appears in none.
int QUV_nodeVal::GetAllTemporalEvidence(QUV_temporalDiscreteList& discrete, QUV_temporalContinuousList& continuous,
                                        QUV_temporalVirtualList& virtualEvidence) const {
    if (!IsPlateNode()) return kNotSupported;
    const int slices = network_->GetSliceCount();
    const QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    for (int t = 0; t < slices; ++t) {
        double x = 0.0;
        // The number is asked for first, and the jump to the next slice keeps one that also reads
        // back as likelihoods or an outcome from being listed twice.
        if (t == 0 ? GetContEvidence(x) == 0 : temporal->GetTemporalContEvidence(handle_, t, x) == 0) {
            continuous.emplace_back(t, x);
            continue;
        }
        std::vector<double> likelihoods;
        // For slice 0 the likelihoods are read only when the flag says they were entered as
        // virtual evidence.
        if (t == 0 ? (IsFlagSet(QUV_VALUE_VIRTUAL) && GetVirtualEvidence(likelihoods) == 0)
                   : temporal->GetTemporalVirtualEvidence(handle_, t, likelihoods) == 0) {
            virtualEvidence.emplace_back(t, std::move(likelihoods));
            continue;
        }
        const int outcome = t == 0 ? GetEvidence() : temporal->GetTemporalEvidence(handle_, t);
        if (outcome >= 0) discrete.emplace_back(t, outcome);
    }
    return 0;
}

int QUV_nodeVal::ReplaceTemporalEvidence(const QUV_temporalDiscreteList& discrete,
                                         const QUV_temporalContinuousList& continuous,
                                         const QUV_temporalVirtualList& virtualEvidence) {
    if (!IsPlateNode()) return kNotSupported;
    // All three lists are checked before anything is cleared, so a refused replacement leaves the
    // old evidence in place.
    if (const int status = CheckTemporalEvidence(discrete, continuous, virtualEvidence); status != 0) return status;
    QUV_temporalNetwork* temporal = network_->GetTemporalNetwork();
    // Spans the clearing and all the entries below; the scopes the single setters open nest inside
    // this one.
    QUV_network::ChangeScope scope(*network_, true);
    // Evidence in any slice, own or later, leads to clearing both stores; a node without any skips
    // the step.
    if (HasEvidence() || IsFlagSet(QUV_VALUE_VIRTUAL) || (temporal && temporal->HasTemporalEvidence(handle_))) {
        ClearEvidence();
        if (temporal) temporal->ClearNodeTemporalEvidence(handle_);
    }
    // Each entry takes the path of a single call: {(0, 1), (3, 2)} sets outcome 1 on the value
    // itself and stores outcome 2 for slice 3 in the temporal structure.
    for (const auto& [slice, outcome] : discrete) SetTemporalEvidence(slice, outcome);
    for (const auto& [slice, value] : continuous) SetTemporalContEvidence(slice, value);
    for (const auto& [slice, likelihoods] : virtualEvidence) SetTemporalVirtualEvidence(slice, likelihoods);
    return 0;
}

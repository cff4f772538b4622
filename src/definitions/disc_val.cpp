#include "definitions/disc_val.h"

#include <cstring>

#include "core/network.h"
#include "core/outcome_edits.h"
#include "definitions/disc_def.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kNoNumericValues = -3;
constexpr int kNotValid = -4;
constexpr int kContradiction = -26;
constexpr int kNoSuchOutcome = -30;
constexpr int kNotSupported = -51;

}  // namespace

QUV_discVal::QUV_discVal(const QUV_evidenceRecord& record) : QUV_nodeVal(record) {
    if (record.kind != QUV_evidenceRecord::kOutcome && record.kind != QUV_evidenceRecord::kOutcomeWithValue) return;
    const QUV_nodeDef* def = GetDefinition();
    const int n = def ? def->GetNumberOfOutcomes() : -1;
    const auto* disc = dynamic_cast<const QUV_discDef*>(def);
    int outcome = record.outcome;
    // A number observed on an equation node comes without an outcome: it is the interval holding it.
    if (outcome < 0 && record.kind == QUV_evidenceRecord::kOutcomeWithValue && disc && disc->HasIntervals()) {
        outcome = disc->FindInterval(record.contValue);
    }
    if (n < 2 || outcome < 0 || outcome >= n) return;
    evidenceOutcome_ = outcome;
    if (record.kind == QUV_evidenceRecord::kOutcomeWithValue && disc && disc->HasIntervals()) {
        evidenceFromValue_ = true;
        contEvidence_ = record.contValue;
    }
    // The table holds the indicator of the outcome, as entering the outcome makes it (which of the
    // kinds take it for their result says when the value is valid).
    ReshapeToOutcomes();
    values_.GetData()[outcome] = 1.0;
    SetFlag(QUV_VALUE_EVIDENCE);
}

QUV_discVal::QUV_discVal(const QUV_discVal& other, QUV_network& network)
    : QUV_nodeVal(other, network),
      evidenceOutcome_(other.evidenceOutcome_),
      contEvidence_(other.contEvidence_),
      evidenceFromValue_(other.evidenceFromValue_),
      values_(other.values_) {}

int QUV_discVal::OutcomeCount() const {
    const QUV_nodeDef* def = GetDefinition();
    return def ? def->GetNumberOfOutcomes() : 0;
}

void QUV_discVal::ReshapeToOutcomes() {
    NoteContentsChange();
    // A table over the outcomes alone is indexed by nothing: indexing parents left from a solution
    // would describe dimensions it no longer has.
    ClearIndexingParents();
    const int n = OutcomeCount();
    if (n < 1) {
        values_.Clear();
        return;
    }
    if (values_.GetNumberOfDimensions() != 1 || values_.GetSize() != n) {
        values_.Clear();
        values_.AddDimension(n);
    }
    values_.FillWith(0.0);
}

// ---- Following changes of the outcomes ----

void QUV_discVal::DropEvidence() {
    NoteContentsChange();
    ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED | QUV_VALUE_CONTROLLED | QUV_VALUE_VALID);
    evidenceOutcome_ = -1;
    evidenceFromValue_ = false;
}

void QUV_discVal::RefreshAfterOutcomeChange() {
    if (!HasEvidence()) {
        ClearFlag(QUV_VALUE_VALID);
        return;
    }
    // Intervals were split or merged: a value entered as a number selects its interval again.
    if (evidenceFromValue_) {
        const auto* disc = dynamic_cast<const QUV_discDef*>(GetDefinition());
        const int k = disc ? disc->FindInterval(contEvidence_) : -1;
        if (k >= 0) evidenceOutcome_ = k;
    }
    ReshapeToOutcomes();
    if (evidenceOutcome_ >= 0 && evidenceOutcome_ < values_.GetSize()) values_.At(evidenceOutcome_) = 1.0;
}

bool QUV_discVal::FollowOutcomeInserted(int position) {
    const bool held = HasEvidence() || IsFlagSet(QUV_VALUE_VIRTUAL);
    if (HasEvidence()) evidenceOutcome_ = QUV_outcomeAfterInsertion(evidenceOutcome_, position);
    RefreshAfterOutcomeChange();
    return held;
}

bool QUV_discVal::FollowOutcomeDeleted(int position) {
    const bool held = HasEvidence() || IsFlagSet(QUV_VALUE_VIRTUAL);
    if (HasEvidence()) {
        const int moved = QUV_outcomeAfterDeletion(evidenceOutcome_, position);
        if (moved < 0) {
            DropEvidence();
        } else {
            evidenceOutcome_ = moved;
        }
    }
    RefreshAfterOutcomeChange();
    return held;
}

bool QUV_discVal::FollowOutcomesReordered(const QUV_intArray& newOrder) {
    const bool held = HasEvidence() || IsFlagSet(QUV_VALUE_VIRTUAL);
    if (HasEvidence()) {
        const int moved = QUV_outcomeAfterReordering(evidenceOutcome_, newOrder);
        if (moved < 0) {
            DropEvidence();
        } else {
            evidenceOutcome_ = moved;
        }
    }
    RefreshAfterOutcomeChange();
    return held;
}

bool QUV_discVal::FollowNumericValues() {
    if (!IsFlagSet(QUV_VALUE_EVIDENCE) || !evidenceFromValue_) return false;
    const auto* disc = dynamic_cast<const QUV_discDef*>(GetDefinition());
    if (!disc || !disc->HasIntervals()) {
        evidenceFromValue_ = false;
        return false;
    }
    const int k = disc->FindInterval(contEvidence_);
    if (k == evidenceOutcome_) return false;
    if (k < 0) {
        DropEvidence();
    } else {
        evidenceOutcome_ = k;
    }
    RefreshAfterOutcomeChange();
    return true;
}

bool QUV_discVal::ConformToOutcomes() {
    if (!HasEvidence() || evidenceOutcome_ < OutcomeCount()) return false;
    DropEvidence();
    return true;
}

void QUV_discVal::Reset() {
    const bool hadVirtual = IsFlagSet(QUV_VALUE_VIRTUAL);
    QUV_nodeVal::Reset();
    ReshapeToOutcomes();
    if (hadVirtual) SetFlag(QUV_VALUE_VIRTUAL);
}

// ---- Reading evidence ----

int QUV_discVal::GetEvidence() const { return HasEvidence() ? evidenceOutcome_ : kOutOfRange; }

int QUV_discVal::GetContEvidence(double& value) const {
    if (!HasEvidence() || !evidenceFromValue_) return kNotSupported;
    value = contEvidence_;
    return 0;
}

const char* QUV_discVal::GetEvidenceId() const {
    const int k = GetEvidence();
    if (k < 0) return nullptr;
    const QUV_nodeDef* def = GetDefinition();
    const QUV_idArray* ids = def ? def->GetOutcomeIds() : nullptr;
    return ids ? ids->At(k) : nullptr;
}

// Only entered evidence is recorded: an outcome that other evidence forced is derived again from that
// evidence under the new kind, or not at all, never entered.
void QUV_discVal::GetEvidenceRecord(QUV_evidenceRecord& out) const {
    if (!IsFlagSet(QUV_VALUE_EVIDENCE)) return;
    out.outcome = evidenceOutcome_;
    out.controlled = IsFlagSet(QUV_VALUE_CONTROLLED);
    if (evidenceFromValue_) {
        out.kind = QUV_evidenceRecord::kOutcomeWithValue;
        out.contValue = contEvidence_;
    } else {
        out.kind = QUV_evidenceRecord::kOutcome;
    }
}

// ---- Entering evidence ----

std::unique_ptr<QUV_valueContents> QUV_discVal::KeepContents() const {
    auto kept = std::make_unique<KeptContents>();
    kept->outcome = evidenceOutcome_;
    kept->contValue = contEvidence_;
    kept->fromValue = evidenceFromValue_;
    kept->values = values_;
    kept->indexingParents = indexingParents_;
    return kept;
}

void QUV_discVal::PutBackContents(const QUV_valueContents& kept) {
    const auto& contents = static_cast<const KeptContents&>(kept);
    evidenceOutcome_ = contents.outcome;
    contEvidence_ = contents.contValue;
    evidenceFromValue_ = contents.fromValue;
    values_ = contents.values;
    indexingParents_ = contents.indexingParents;
}

int QUV_discVal::ApplyEvidence(int outcome, bool fromValue, double contValue, bool control) {
    QUV_network::ChangeScope scope(*network_, true);
    const int n = OutcomeCount();
    // Checked before anything changes, so that a refused outcome keeps the evidence held before.
    if (outcome < 0 || outcome >= n) {
        return Refuse(kOutOfRange, "Outcome index %d of node '%s' is out of range 0..%d", outcome, OwnId(),
                      n - 1);
    }
    if (const int status = TakeEvidence(outcome, fromValue, contValue, control); status != 0) return status;
    // Written once the network took the evidence, so that a refusal has no table of its own to put back.
    ReshapeToOutcomes();
    values_.GetData()[outcome] = 1.0;
    return 0;
}

// The refusals come once the change has begun: the evidence held before was cleared, and what it
// forced with it, the node cut from its parents for a control, other values may have been made not
// valid or been forced. They are put back as they were, not entered again, which the network could
// refuse (the evidence held before may be one its tables now rule out). The outcome held before is
// put back here: this value's own change of it is recorded only for a scope that encloses the call,
// which may be undone later.
int QUV_discVal::TakeEvidence(int outcome, bool fromValue, double contValue, bool control) {
    NoteContentsChange();
    QUV_network::EvidenceUndo undo(*network_);
    const int heldOutcome = evidenceOutcome_;
    const double heldValue = contEvidence_;
    const bool heldFromValue = evidenceFromValue_;
    const auto refuse = [&](int status) {
        undo.Undo(status);
        evidenceOutcome_ = heldOutcome;
        contEvidence_ = heldValue;
        evidenceFromValue_ = heldFromValue;
        return status;
    };

    if (control) CutFromParents();
    if (IsFlagSet(QUV_VALUE_EVIDENCE)) ClearEvidence();
    // The remaining evidence may have been propagated back onto this value.
    if (HasEvidence() && evidenceOutcome_ != outcome) return refuse(kContradiction);
    if (IsFlagSet(QUV_VALUE_VIRTUAL)) ClearVirtualEvidence();

    evidenceOutcome_ = outcome;
    evidenceFromValue_ = fromValue;
    if (fromValue) contEvidence_ = contValue;
    ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    SetFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID);

    const int status = network_->OnEvidenceSet(handle_);
    return status != 0 ? refuse(status) : 0;
}

int QUV_discVal::SetEvidence(int outcome) { return ApplyEvidence(outcome, false, 0.0, false); }

// An intervention cuts the node from its causes before its outcome is entered: the controlled flag
// without entered evidence makes the network re-derive the propagated evidence with the node cut, so
// what its parents' evidence forced on it goes, and neither that nor its own table can refuse the
// outcome.
void QUV_discVal::CutFromParents() {
    if (IsFlagSet(QUV_VALUE_EVIDENCE)) ClearEvidence();
    SetFlag(QUV_VALUE_CONTROLLED);
    network_->RepropagateEvidence(handle_);
    // With relevance off nothing was derived again: an outcome the parents forced before is still
    // held, and the cut ends it.
    ClearPropagatedEvidence();
}

int QUV_discVal::SetContEvidence(double value) {
    const auto* def = dynamic_cast<const QUV_discDef*>(GetDefinition());
    if (!def) return kNotSupported;
    const int k = def->FindInterval(value);
    if (k < 0 && !def->HasIntervals()) {
        return Refuse(k, "Node '%s' takes a continuous value only when its outcomes have intervals", OwnId());
    }
    if (const int refused = RefuseNonFinite(value); refused != 0) return refused;
    if (k < 0) return Refuse(k, "Value %g lies in no interval of node '%s'", value, OwnId());
    return ApplyEvidence(k, true, value, false);
}

int QUV_discVal::SetEvidenceById(const char* outcomeId) {
    const QUV_nodeDef* def = GetDefinition();
    const QUV_idArray* ids = def ? def->GetOutcomeIds() : nullptr;
    const int k = (ids && outcomeId) ? ids->Find(outcomeId) : -1;
    if (k < 0) return kNoSuchOutcome;
    return SetEvidence(k);
}

int QUV_discVal::ClearEvidence() {
    if (IsFlagSet(QUV_VALUE_EVIDENCE)) {
        QUV_network::ChangeScope scope(*network_, true);
        ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_CONTROLLED);
        network_->OnEvidenceCleared(handle_);
        return 0;
    }
    if (IsFlagSet(QUV_VALUE_VIRTUAL)) {
        QUV_network::ChangeScope scope(*network_, true);
        ClearVirtualEvidence();
        network_->OnVirtualEvidenceCleared(handle_);
        return 0;
    }
    return kOutOfRange;
}

// ---- Propagated evidence ----

int QUV_discVal::SetPropagatedEvidence(int outcome) {
    if (HasEvidence()) return kOutOfRange;
    if (outcome < 0 || outcome >= OutcomeCount()) return kOutOfRange;
    // The likelihoods stay: they are the user's evidence, weighed in at the forced outcome, and
    // they must still be there when the evidence that forced the outcome is removed.
    ReshapeToOutcomes();
    evidenceOutcome_ = outcome;
    evidenceFromValue_ = false;
    values_.GetData()[outcome] = 1.0;
    SetFlag(QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    // A plate node's values are indexed by slice: the single-slice indicator is not its result.
    if (IsPlateNode()) ClearFlag(QUV_VALUE_VALID);
    network_->OnPropagatedEvidenceSet(handle_);
    return 0;
}

int QUV_discVal::ClearPropagatedEvidence() {
    if (!IsFlagSet(QUV_VALUE_PROPAGATED)) return kOutOfRange;
    ClearFlag(QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
    network_->OnPropagatedEvidenceCleared(handle_);
    return 0;
}

// ---- Statistics ----

int QUV_discVal::GetMean(double& mean) const {
    if (!IsValid()) return kNotValid;
    const auto* def = dynamic_cast<const QUV_discDef*>(GetDefinition());
    if (!def) return kNotSupported;
    return def->ExpectedValue(values_, mean);
}

int QUV_discVal::GetStdDev(double& stdDev) const {
    if (!IsValid()) return kNotValid;
    const auto* def = dynamic_cast<const QUV_discDef*>(GetDefinition());
    if (!def) return kNotSupported;
    return def->StdDeviation(values_, stdDev);
}

int QUV_discVal::GetTemporalMeanStdDevVectors(std::vector<double>& means, std::vector<double>& stdDevs) const {
    const int status = TemporalValueStatus();
    if (status != 0) return status;
    const auto* def = dynamic_cast<const QUV_discDef*>(GetDefinition());
    if (!def) return kNotSupported;
    if (!def->HasIntervals() && !def->HasPointValues()) return kNoNumericValues;
    if (values_.GetNumberOfDimensions() != 2) return kOutOfRange;
    const int slices = values_.GetDimensionSize(0);
    const int m = values_.GetDimensionSize(1);
    means.assign(slices, 0.0);
    stdDevs.assign(slices, 0.0);
    QUV_doubleMatrix row;
    row.AddDimension(m);
    for (int i = 0; i < slices; ++i) {
        std::memcpy(row.GetData(), values_.GetData() + static_cast<size_t>(i) * m, sizeof(double) * m);
        int r = def->ExpectedValue(row, means[i]);
        if (r == 0) r = def->StdDeviation(row, stdDevs[i]);
        if (r != 0) return r;
    }
    return 0;
}

int QUV_discVal::GetTemporalMeanStdDev(QUV_doubleArray& means, QUV_doubleArray& stdDevs) const {
    std::vector<double> m;
    std::vector<double> s;
    const int status = GetTemporalMeanStdDevVectors(m, s);
    if (status != 0 && m.empty()) return status;
    means.SetSize(static_cast<int>(m.size()));
    stdDevs.SetSize(static_cast<int>(s.size()));
    for (size_t i = 0; i < m.size(); ++i) {
        means[static_cast<int>(i)] = m[i];
        stdDevs[static_cast<int>(i)] = s[i];
    }
    return status;
}

int QUV_discVal::CheckTemporalEvidence(const QUV_temporalDiscreteList& discrete,
                                       const QUV_temporalContinuousList& continuous,
                                       const QUV_temporalVirtualList& virtualEvidence) const {
    if (!IsPlateNode()) return kNotSupported;
    const auto* def = dynamic_cast<const QUV_discDef*>(GetDefinition());
    if (!discrete.empty() || !continuous.empty()) {
        if (!continuous.empty() && !(def && def->HasIntervals())) return kNotSupported;
    } else if (virtualEvidence.empty()) {
        return kNoNumericValues;
    }
    const int n = OutcomeCount();
    for (const auto& [slice, outcome] : discrete) {
        if (slice < 0 || outcome < 0 || outcome >= n) return kOutOfRange;
    }
    for (const auto& entry : continuous) {
        if (entry.first < 0) return kOutOfRange;
    }
    for (const auto& [slice, likelihoods] : virtualEvidence) {
        if (slice < 0 || static_cast<int>(likelihoods.size()) != n) return kOutOfRange;
    }
    return 0;
}

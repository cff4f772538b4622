#include "definitions/belief_vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/network.h"
#include "core/node.h"
#include "core/outcome_edits.h"
#include "core/range_watch.h"
#include "definitions/node_def.h"

namespace {

constexpr int kOutOfRange = -2;
constexpr int kEmpty = -3;
constexpr int kInvalidValue = -4;

// What the likelihoods are refused for: the status, and for -4 the first entry outside [0, 1].
struct LikelihoodCheck {
    int status = 0;
    int at = -1;
    double sum = 0.0;
};

LikelihoodCheck CheckLikelihoods(const double* values, int count, int outcomes) {
    LikelihoodCheck check;
    if (count != outcomes) {
        check.status = kOutOfRange;
        return check;
    }
    if (count <= 0) {
        check.status = kEmpty;
        return check;
    }
    for (int i = 0; i < count; ++i) {
        // Written so that NaN fails the test.
        if (!(values[i] >= 0.0 && values[i] <= 1.0)) {
            check.status = kInvalidValue;
            check.at = i;
            return check;
        }
        check.sum += values[i];
    }
    if (check.sum == 0.0) check.status = kEmpty;
    return check;
}

}  // namespace

QUV_beliefVector::QUV_beliefVector(const QUV_evidenceRecord& record) : QUV_discVal(record) {
    // An observed node's beliefs are the indicator of its outcome; a plate node's are a row per slice,
    // which the next update writes. A control stays a control through every chance kind (a decision
    // takes the outcome as its choice).
    if (IsFlagSet(QUV_VALUE_EVIDENCE)) {
        if (!IsPlateNode()) SetFlag(QUV_VALUE_VALID);
        if (record.controlled) SetFlag(QUV_VALUE_CONTROLLED);
    }
    if (record.kind != QUV_evidenceRecord::kVirtual) return;
    if (static_cast<int>(record.likelihoods.size()) != OutcomeCount()) return;
    likelihoods_ = std::make_unique<std::vector<double>>(record.likelihoods);
    SetFlag(QUV_VALUE_VIRTUAL);
}

QUV_beliefVector::QUV_beliefVector(const QUV_beliefVector& other, QUV_network& network)
    : QUV_discVal(other, network) {
    if (other.likelihoods_) likelihoods_ = std::make_unique<std::vector<double>>(*other.likelihoods_);
}

std::unique_ptr<QUV_nodeVal> QUV_beliefVector::Clone(QUV_network& network) const {
    return std::unique_ptr<QUV_nodeVal>(new QUV_beliefVector(*this, network));
}

// ---- Virtual evidence ----

int QUV_beliefVector::GetVirtualEvidence(std::vector<double>& likelihoods) const {
    if (!IsFlagSet(QUV_VALUE_VIRTUAL) || !likelihoods_) return kOutOfRange;
    likelihoods = *likelihoods_;
    return 0;
}

int QUV_beliefVector::GetVirtualEvidenceArray(QUV_doubleArray& likelihoods) const {
    if (!IsFlagSet(QUV_VALUE_VIRTUAL) || !likelihoods_) return kOutOfRange;
    likelihoods.SetSize(static_cast<int>(likelihoods_->size()));
    for (size_t i = 0; i < likelihoods_->size(); ++i) likelihoods[static_cast<int>(i)] = (*likelihoods_)[i];
    return 0;
}

int QUV_beliefVector::SetVirtualEvidence(const std::vector<double>& likelihoods) {
    return ApplyVirtualEvidence(likelihoods.data(), static_cast<int>(likelihoods.size()));
}

int QUV_beliefVector::SetVirtualEvidenceArray(const QUV_doubleArray& likelihoods) {
    return ApplyVirtualEvidence(likelihoods.GetItems(), likelihoods.GetSize());
}

int QUV_beliefVector::ApplyVirtualEvidence(const double* values, int count) {
    // A subnormal likelihood is checked and divided as what it is, not as 0.
    const QUV_subnormalModes modes;
    const LikelihoodCheck check = CheckLikelihoods(values, count, OutcomeCount());
    if (check.status != 0) return check.status;
    const double sum = check.sum;

    QUV_network::ChangeScope scope(*network_, true);
    if (IsFlagSet(QUV_VALUE_EVIDENCE | QUV_VALUE_PROPAGATED)) ClearEvidence();
    NoteContentsChange();
    SetFlag(QUV_VALUE_VIRTUAL);
    likelihoods_ = std::make_unique<std::vector<double>>(values, values + count);
    QUV_keepLikelihoodsDivided(*likelihoods_, sum);
    const int status = network_->OnVirtualEvidenceSet(handle_);
    SettleForcedOutcome();
    return status;
}

int QUV_beliefVector::SetPropagatedEvidence(int outcome) {
    const int status = QUV_discVal::SetPropagatedEvidence(outcome);
    if (status == 0) SettleForcedOutcome();
    return status;
}

void QUV_beliefVector::SettleForcedOutcome() {
    if (!IsFlagSet(QUV_VALUE_PROPAGATED) || IsFlagSet(QUV_VALUE_EVIDENCE)) return;
    const int forced = GetEvidence();
    if (likelihoods_ && forced >= 0 && static_cast<size_t>(forced) < likelihoods_->size() &&
        (*likelihoods_)[static_cast<size_t>(forced)] == 0.0) {
        ClearFlag(QUV_VALUE_VALID);
        return;
    }
    // A refused update may have left the likelihoods' outcome here in place of the forced one.
    ReshapeToOutcomes();
    if (forced >= 0 && forced < OutcomeCount()) values_.GetData()[forced] = 1.0;
    SetValid(!IsPlateNode());
}

std::string QUV_beliefVector::DescribeLikelihoodRefusal(const std::vector<double>& likelihoods) const {
    const int outcomes = OutcomeCount();
    const LikelihoodCheck check = CheckLikelihoods(likelihoods.data(), static_cast<int>(likelihoods.size()), outcomes);
    const QUV_node* node = network_ ? network_->GetNode(handle_) : nullptr;
    const std::string id = node && node->GetId() ? node->GetId() : "";
    char number[32];
    switch (check.status) {
        case kOutOfRange: {
            const size_t given = likelihoods.size();
            return "Node [" + id + "] has " + std::to_string(outcomes) + (outcomes == 1 ? " outcome" : " outcomes") +
                   ", but " + std::to_string(given) + (given == 1 ? " likelihood was" : " likelihoods were") +
                   " given";
        }
        case kEmpty:
            if (outcomes <= 0) return "Node [" + id + "] has no outcomes";
            return "Likelihoods of node [" + id + "] are all 0";
        case kInvalidValue: {
            std::snprintf(number, sizeof number, "%g", likelihoods[static_cast<size_t>(check.at)]);
            const QUV_nodeDef* def = GetDefinition();
            const QUV_idArray* ids = def ? def->GetOutcomeIds() : nullptr;
            const char* outcome = ids && check.at < ids->GetSize() ? ids->At(check.at) : nullptr;
            return std::string("Likelihood ") + number + " of outcome [" +
                   (outcome ? outcome : std::to_string(check.at)) + "] of node [" + id + "] is not between 0 and 1";
        }
        default:
            return {};
    }
}

int QUV_beliefVector::ClearVirtualEvidence() {
    if (!IsFlagSet(QUV_VALUE_VIRTUAL)) return kEmpty;
    QUV_network::ChangeScope scope(*network_, true);
    DropLikelihoods();
    return 0;
}

std::unique_ptr<QUV_valueContents> QUV_beliefVector::KeepContents() const {
    std::unique_ptr<QUV_valueContents> kept = QUV_discVal::KeepContents();
    if (likelihoods_) {
        static_cast<KeptContents&>(*kept).likelihoods = std::make_unique<std::vector<double>>(*likelihoods_);
    }
    return kept;
}

void QUV_beliefVector::PutBackContents(const QUV_valueContents& kept) {
    QUV_discVal::PutBackContents(kept);
    const auto& contents = static_cast<const KeptContents&>(kept);
    likelihoods_ = contents.likelihoods ? std::make_unique<std::vector<double>>(*contents.likelihoods) : nullptr;
}

void QUV_beliefVector::GetEvidenceRecord(QUV_evidenceRecord& out) const {
    QUV_discVal::GetEvidenceRecord(out);
    if (IsFlagSet(QUV_VALUE_VIRTUAL) && likelihoods_) {
        out.kind = QUV_evidenceRecord::kVirtual;
        out.likelihoods = *likelihoods_;
    }
}

// A value that holds an outcome forced by other evidence reads its indicator again, which is its
// result now that no likelihood weighs against it.
void QUV_beliefVector::DropLikelihoods() {
    NoteContentsChange();
    likelihoods_.reset();
    ClearFlag(QUV_VALUE_VIRTUAL);
    if (!HasEvidence()) ClearFlag(QUV_VALUE_VALID);
    SettleForcedOutcome();
}

// ---- Following changes of the outcomes ----

void QUV_beliefVector::DropVirtualIfEmpty() {
    if (likelihoods_ && QUV_likelihoodsAllZero(*likelihoods_)) DropLikelihoods();
}

bool QUV_beliefVector::FollowOutcomeInserted(int position) {
    const bool held = QUV_discVal::FollowOutcomeInserted(position);
    if (likelihoods_) QUV_likelihoodsAfterInsertion(*likelihoods_, position);
    return held;
}

// The kept likelihoods are divided by their sum again, as entering them afresh divides them.
bool QUV_beliefVector::FollowOutcomeDeleted(int position) {
    const bool held = QUV_discVal::FollowOutcomeDeleted(position);
    if (likelihoods_ && QUV_likelihoodsAfterDeletion(*likelihoods_, position)) {
        DropVirtualIfEmpty();
        if (likelihoods_) {
            QUV_keepLikelihoodsDivided(*likelihoods_);
            SettleForcedOutcome();
        }
    }
    return held;
}

bool QUV_beliefVector::FollowOutcomesReordered(const QUV_intArray& newOrder) {
    const bool held = QUV_discVal::FollowOutcomesReordered(newOrder);
    if (likelihoods_) QUV_likelihoodsAfterReordering(*likelihoods_, newOrder);
    return held;
}

bool QUV_beliefVector::ConformToOutcomes() {
    bool dropped = QUV_discVal::ConformToOutcomes();
    if (likelihoods_ && static_cast<int>(likelihoods_->size()) != OutcomeCount()) {
        DropLikelihoods();
        dropped = true;
    }
    return dropped;
}

// ---- Controlled value ----

int QUV_beliefVector::SetControlledValue(int outcome) {
    // Only entered evidence below the node refuses it. Propagated evidence there is derived: it may
    // flow through the node from its parents, which the intervention cuts, so counting it would make
    // the answer depend on the parents' evidence and on the order of entry. In a dynamic network the
    // evidence of later slices that the node reaches counts too.
    std::string holder;
    if (const int below = network_->HoldsEvidenceBelow(handle_, &holder); below != 0) {
        if (below < 0) return kOutOfRange;
        return Refuse(kOutOfRange, "Node '%s' cannot be controlled while its descendant %s holds evidence", OwnId(),
                      holder.c_str());
    }
    // Checked before anything changes, so that a refused outcome keeps the control held before.
    if (outcome < 0 || outcome >= OutcomeCount()) {
        return Refuse(kOutOfRange, "Outcome index %d of node '%s' is out of range 0..%d", outcome, OwnId(),
                      OutcomeCount() - 1);
    }

    QUV_network::ChangeScope scope(*network_, true);
    // A refusal comes once the cut is made and the evidence held before cleared: the call puts back
    // everything it changed.
    if (const int status = ApplyEvidence(outcome, false, 0.0, true); status != 0) return status;
    // With relevance on, the propagated evidence was derived again with the node cut; with it off,
    // none is derived, so what other evidence implied through this node is dropped.
    network_->InvalidateForControl();
    return network_->OnControlledValueSet(handle_);
}

int QUV_beliefVector::ClearControlledValue() {
    if (!IsFlagSet(QUV_VALUE_CONTROLLED)) return 0;
    QUV_network::ChangeScope scope(*network_, true);
    ClearFlag(QUV_VALUE_CONTROLLED);
    ClearEvidence();
    return network_->OnControlledValueCleared(handle_);
}

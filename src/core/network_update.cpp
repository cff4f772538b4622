// Targets, value invalidation, the change hooks that definitions and node operations call, temporal
// types and the frame of belief updating.

#include <algorithm>
#include <exception>
#include <vector>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"
#include "equations/equation_def.h"
#include "equations/temporal_network.h"

// ---- Targets ----

int QUV_network::SetTarget(int handle, bool target) {
    QUV_node* node = GetNode(handle);
    if (!node) return -2;
    if (node->target_ == target) return -4;
    ChangeScope scope(*this, true);
    node->target_ = target;
    targetCount_ += target ? 1 : -1;
    return 0;
}

int QUV_network::IsTarget(int handle) const {
    const QUV_node* node = GetNode(handle);
    if (!node) return -2;
    return node->IsTarget() ? 1 : 0;
}

int QUV_network::ClearAllTargets() {
    ChangeScope scope(*this, true);
    for (auto& node : nodes_) {
        if (node) node->target_ = false;
    }
    targetCount_ = 0;
    return 0;
}

// ---- Values ----

bool QUV_network::ValueHoldsEvidence(int handle) const {
    const QUV_nodeVal* val = nodes_[handle]->GetValue();
    return val && val->HasEvidence();
}

namespace {

// The value becomes the indicator of outcome k of n, valid.
void WriteIndicator(QUV_nodeVal& value, int k, int n) {
    QUV_doubleMatrix* m = value.GetMatrixForEdit();
    if (m->GetNumberOfDimensions() != 1 || m->GetDimensionSize(0) != n) {
        m->Clear();
        m->AddDimension(n);
    }
    double* out = m->GetData();
    for (int i = 0; i < n; ++i) out[i] = i == k ? 1.0 : 0.0;
    value.SetValid(true);
}

}  // namespace

template <class Visit>
bool QUV_network::VisitForcedOutcomes(Visit&& visit) {
    if (propagatedValues_ == 0) return true;
    QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(evidenceHolders_.size()));
    for (int h : evidenceHolders_) {
        QUV_nodeVal* value = IsValidHandle(h) ? nodes_[h]->GetValue() : nullptr;
        if (!value || !value->IsFlagSet(QUV_VALUE_PROPAGATED) || value->IsFlagSet(QUV_VALUE_EVIDENCE)) continue;
        if (!visit(h, *value)) return false;
    }
    return true;
}

// ---- Change hooks ----

void QUV_network::OnNodeTypeChanged(int handle, int oldTypeCode) {
    if (!IsValidHandle(handle)) return;
    const int newTypeCode = nodes_[handle]->GetDefinition()->GetType();
    // Decisions and utilities pass the walks otherwise than chance nodes; between chance kinds only the
    // table changed, which the re-derivation after the change walks from the node.
    auto walkedAlike = [](int type) { return !IsDecisionDiagramType(type) && type != QUV_TYPE_EQUATION; };
    if (!walkedAlike(oldTypeCode) || !walkedAlike(newTypeCode)) ForgetWalks();
    // Which nodes lie above evidence does not follow kinds, but a new value may hold other evidence.
    ForgetEvidenceAncestors();
    kindCounts_[0] += (newTypeCode == QUV_TYPE_LIST) - (oldTypeCode == QUV_TYPE_LIST);
    kindCounts_[2] += (newTypeCode == QUV_TYPE_EQUATION) - (oldTypeCode == QUV_TYPE_EQUATION);
    cases_->Synchronise([&](QUV_case& c) { c.OnNodeTypeChanged(handle, oldTypeCode); });
    if (temporal_) temporal_->OnNodeTypeChanged(handle);
    // An equation child's table drew this parent by its kind: inside its intervals as an equation
    // node, at its states otherwise.
    for (int child : nodes_[handle]->GetChildren()) {
        QUV_nodeDef* def = nodes_[child]->GetDefinition();
        if (def->GetType() == QUV_TYPE_EQUATION) static_cast<QUV_equation*>(def)->ClearDiscretizationCache();
    }
}

void QUV_network::OnOutcomeInserted(int handle, int position) {
    QUV_node* node = GetNode(handle);
    if (!node) return;
    // The node's value and its children's tables change shape.
    InvalidateForEdit(handle);
    node->OnOutcomeInserted(position);
    if (node->GetValue() && node->GetValue()->FollowOutcomeInserted(position)) InvalidateAllValues();
    cases_->Synchronise([&](QUV_case& c) { c.OnOutcomeInserted(handle, position); });
    if (temporal_) temporal_->OnOutcomeInserted(handle, position);
}

void QUV_network::OnOutcomeDeleted(int handle, int position) {
    QUV_node* node = GetNode(handle);
    if (!node) return;
    // The node's value and its children's tables change shape.
    InvalidateForEdit(handle);
    node->OnOutcomeDeleted(position);
    if (node->GetValue() && node->GetValue()->FollowOutcomeDeleted(position)) InvalidateAllValues();
    cases_->Synchronise([&](QUV_case& c) { c.OnOutcomeDeleted(handle, position); });
    if (temporal_) temporal_->OnOutcomeDeleted(handle, position);
}

void QUV_network::OnOutcomesReordered(int handle, const QUV_intArray& newOrder) {
    QUV_node* node = GetNode(handle);
    if (!node) return;
    // The node's value and its children's tables change shape.
    InvalidateForEdit(handle);
    node->OnOutcomesReordered(newOrder);
    if (node->GetValue() && node->GetValue()->FollowOutcomesReordered(newOrder)) InvalidateAllValues();
    cases_->Synchronise([&](QUV_case& c) { c.OnOutcomesReordered(handle, newOrder); });
    if (temporal_) temporal_->OnOutcomesReordered(handle, newOrder);
}

void QUV_network::OnNumericValuesChanged(int handle) {
    QUV_node* node = GetNode(handle);
    // Even while reading: the cases read so far may hold values the new intervals no longer take.
    if (cases_) cases_->NoteNetworkChanged();
    if (!node || (loadingFlags_ & QUV_LOADING_READING)) return;
    bool evidenceMoved = node->GetValue() && node->GetValue()->FollowNumericValues();
    cases_->Synchronise([&](QUV_case& c) { c.OnNumericValuesChanged(handle); });
    // A value observed in a later slice selects its interval again too.
    if (temporal_ && temporal_->OnNumericValuesChanged(handle)) evidenceMoved = true;
    // Equation nodes read the intervals and point values of their discrete parents.
    ClearEquationCaches();
    if (evidenceMoved) {
        InvalidateEveryValue();
        if (IsRelevanceOn()) RepropagateEvidence(handle);
    } else {
        InvalidateForEdit(handle);
    }
}

bool QUV_network::IsDecisionDiagramType(int type) {
    return type == QUV_TYPE_TABLE || type == QUV_TYPE_LIST || type == QUV_TYPE_MAU;
}

bool QUV_network::IsInfluenceDiagram() const {
    for (const auto& node : nodes_) {
        if (node && IsDecisionDiagramType(node->GetDefinition()->GetType())) return true;
    }
    return false;
}

bool QUV_network::HasTemporalNodes() const {
    for (const auto& node : nodes_) {
        if (node && node->GetTemporalType() != QUV_CONTEMPORAL) return true;
    }
    return false;
}

// ---- Temporal types ----

QUV_temporalNetwork& QUV_network::EnsureTemporalNetwork() {
    if (!temporal_) temporal_ = std::make_unique<QUV_temporalNetwork>(this);
    return *temporal_;
}

int QUV_network::SetTemporalType(int handle, int temporalType) {
    QUV_node* node = GetNode(handle);
    if (!node) return -2;
    if (node->GetTemporalType() == temporalType) return 0;
    int res = EnsureTemporalNetwork().SetTemporalType(handle, temporalType);
    if (res != 0) return res;
    ChangeScope scope(*this, true);
    // A node entering or leaving the plate changes every value of the network, its own included
    // (evidence or not: a plate node's result has a row per slice).
    InvalidateEveryValue();
    if (node->GetValue()) node->GetValue()->ClearFlag(QUV_VALUE_VALID);
    int oldType = node->temporalType_;
    CountKinds(*node, -1);
    node->temporalType_ = temporalType;
    CountKinds(*node, 1);
    cases_->Synchronise([&](QUV_case& c) { c.OnTemporalTypeChanged(handle, oldType); });
    return 0;
}

int QUV_network::GetSliceCount() const { return temporal_ ? temporal_->GetSliceCount() : 0; }

void QUV_network::SetPlatePosition(const int rect[4], int leftWidth, int rightWidth) {
    EnsureTemporalNetwork().SetPlatePosition(rect, leftWidth, rightWidth);
}

void QUV_network::GetPlatePosition(int rect[4], int& leftWidth, int& rightWidth) const {
    if (temporal_) {
        temporal_->GetPlatePosition(rect, leftWidth, rightWidth);
    } else {
        QUV_temporalNetwork::GetDefaultPlatePosition(rect, leftWidth, rightWidth);
    }
}

// ---- Belief updating ----

// The frame every update runs in: the updating flag is set for its whole duration (the post-update
// callback included) and cleared also when an exception passes.
int QUV_network::UpdateBeliefs() {
    struct UpdatingFlag {
        bool& flag;
        explicit UpdatingFlag(bool& f) : flag(f) { flag = true; }
        ~UpdatingFlag() { flag = false; }
    } guard(updating_);
    ForcedOutcomeNotes notes(*this);
    // The outcomes evidence forced are the update's evidence, their indicators their values; where one
    // is ruled out by its likelihoods, the update computes without them, and they are what it writes.
    if (ForcedOutcomesHold()) {
        RestoreForcedIndicators();
    } else {
        InvalidateForcedOutcomes();
    }
    int status = DispatchUpdate();
    // A failed update leaves no value valid but those that hold evidence, whatever path it took. Two
    // failures are about some nodes only, and leave valid the values the update computed without them:
    // evidence that cannot happen (-43), for the parts of the network that do not depend on it, and an
    // equation node without a valid sample (-5), for the nodes sampled before it.
    if (status != 0 && status != -43 && status != -5) {
        InvalidateEveryValue();
        InvalidateForcedOutcomes();
    }
    if (status != 0) SettleOneHotLikelihoods();
    notes.Settle(status);
    if (postUpdate_) postUpdate_->OnUpdate(*this, status);
    return status;
}

void QUV_network::NoteForcedOutcome(int handle) {
    if (noting_) forcedInUpdate_.push_back(handle);
}

bool QUV_network::NoteImpossibleEvidence(int handle) {
    if (!noting_ || handle < 0) return true;
    const size_t h = static_cast<size_t>(handle);
    if (isImpossibleInUpdate_.size() <= h) isImpossibleInUpdate_.resize(std::max(nodes_.size(), h + 1), 0);
    if (isImpossibleInUpdate_[h]) return false;
    isImpossibleInUpdate_[h] = 1;
    impossibleInUpdate_.push_back(handle);
    return true;
}

QUV_network::ForcedOutcomeNotes::ForcedOutcomeNotes(QUV_network& net) : net_(&net), outer_(!net.noting_) {
    if (!outer_) return;
    net.noting_ = true;
    net.forcedInUpdate_.clear();
    for (int h : net.impossibleInUpdate_) net.isImpossibleInUpdate_[static_cast<size_t>(h)] = 0;
    net.impossibleInUpdate_.clear();
}

QUV_network::ForcedOutcomeNotes::~ForcedOutcomeNotes() {
    if (outer_) net_->noting_ = false;
}

// The samplers and loopy propagation refuse evidence they cannot draw with -5, which says nothing of
// where it failed: every forced outcome goes.
int QUV_network::ForcedOutcomeNotes::Settle(int status) {
    if (status == -43 || status == -5) net_->InvalidateForcedOutcomesOfImpossibleEvidence(status == -5);
    return status;
}

// An outcome evidence forces is the indicator of a consequence of that evidence; where the evidence
// cannot happen, it is whatever the order of the propagation met first (the same model read afresh can
// force the other outcome), and nothing a caller may read as the node's value. That holds for the
// outcomes the query's build forced and for those entering the evidence forced, which the build took
// as evidence, alike: with relevance off the build forces the latter itself, and both go, with the
// values computed from them. Outcomes forced in a part of the network the impossibility does not reach
// stay valid, as the beliefs computed there do. Likelihoods that leave one outcome possible are the
// caller's, as an entered outcome is: their indicator stays.
void QUV_network::InvalidateForcedOutcomesOfImpossibleEvidence(bool everywhere) {
    if (forcedInUpdate_.empty() && propagatedValues_ == 0) return;
    // Where one of the outcomes entering the evidence forced is ruled out by its own likelihoods, the
    // build did not take them (see QUV_samplingModel::Fill), and those it did not force again it either
    // computed or left not valid.
    if (ForcedOutcomesHold()) {
        VisitForcedOutcomes([&](int h, QUV_nodeVal&) {
            forcedInUpdate_.push_back(h);
            return true;
        });
    }
    const size_t slots = nodes_.size();
    std::vector<unsigned char> reached(slots, 0);
    std::vector<int> work;
    for (int h : impossibleInUpdate_) {
        if (h >= 0 && static_cast<size_t>(h) < slots && nodes_[h] && !reached[h]) {
            reached[h] = 1;
            work.push_back(h);
        }
    }
    // With no node named, every forced outcome may rest on the impossibility.
    everywhere = everywhere || work.empty();
    // The reach follows the arcs the computation keeps where no outcome is forced: an outcome entered
    // (an observation, a control, likelihoods of one outcome) cuts the arcs to its children, and a
    // control those from its parents. A forced outcome is a consequence, not evidence: the reach
    // passes it, so that every outcome forced along with one the impossibility reaches goes too.
    std::vector<signed char> entered(slots, -1);
    const auto isEntered = [&](int h) {
        if (entered[h] < 0) {
            const QUV_nodeVal* value = nodes_[h]->GetValue();
            const bool held = value && value->IsFlagSet(QUV_VALUE_EVIDENCE);
            entered[h] = held || (value && OneHotLikelihoodOutcome(*value) >= 0);
        }
        return entered[h] == 1;
    };
    const auto controlled = [&](int h) {
        const QUV_nodeVal* value = nodes_[h]->GetValue();
        return value && value->IsControlled();
    };
    const auto reach = [&](int other) {
        if (!IsValidHandle(other) || reached[other]) return;
        reached[other] = 1;
        work.push_back(other);
    };
    while (!everywhere && !work.empty()) {
        const int h = work.back();
        work.pop_back();
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        const QUV_node* node = nodes_[h].get();
        if (!controlled(h)) {
            for (int p : node->GetParents()) {
                if (IsValidHandle(p) && !isEntered(p)) reach(p);
            }
        }
        if (!isEntered(h)) {
            for (int c : node->GetChildren()) {
                if (IsValidHandle(c) && !controlled(c)) reach(c);
            }
        }
    }
    // What the build took as evidence: entered or forced outcomes, before it or by it.
    std::vector<unsigned char> evidence(slots, 0);
    for (int h : forcedInUpdate_) {
        if (h >= 0 && static_cast<size_t>(h) < slots) evidence[h] = 1;
    }
    std::vector<int> taken;
    for (int h : forcedInUpdate_) {
        if (!IsValidHandle(h) || !(everywhere || reached[h])) continue;
        QUV_nodeVal* value = nodes_[h]->GetValue();
        // An outcome entered or controlled is the caller's.
        if (!value || value->IsFlagSet(QUV_VALUE_EVIDENCE) || OneHotLikelihoodOutcome(*value) >= 0) continue;
        value->ClearFlag(QUV_VALUE_VALID);
        taken.push_back(h);
    }
    InvalidateValuesComputedFrom(taken, evidence);
    // A forced outcome reads its indicator or nothing: a node the query computed, or whose outcome it
    // forced otherwise, is not valid. (A plate node's result, a row per slice, is its solver's own.)
    VisitForcedOutcomes([&](int h, QUV_nodeVal& value) {
        if (value.IsValid() && nodes_[h]->GetTemporalType() != QUV_PLATE && OneHotLikelihoodOutcome(value) < 0 &&
            !ReadsIndicator(value)) {
            value.ClearFlag(QUV_VALUE_VALID);
        }
        return true;
    });
}

// An update that failed as a whole computed nothing from the evidence, the outcomes it forces
// included: those are not valid either (with relevance off, where nothing is forced on entry, the same
// nodes are not), until the next update.
void QUV_network::InvalidateForcedOutcomes() {
    VisitForcedOutcomes([](int, QUV_nodeVal& value) {
        value.ClearFlag(QUV_VALUE_VALID);
        return true;
    });
}

// The forced outcomes a refusal took back read as their indicators again at the next update: they are
// what it computes from, and no algorithm writes them.
void QUV_network::RestoreForcedIndicators() {
    VisitForcedOutcomes([&](int h, QUV_nodeVal& value) {
        const QUV_node* node = nodes_[h].get();
        if (value.IsValid() || node->GetTemporalType() == QUV_PLATE || ForcedOutcomeRuledOut(value)) return true;
        const int k = value.GetEvidence();
        const int n = node->GetDefinition()->GetNumberOfOutcomes();
        if (k >= 0 && k < n) WriteIndicator(value, k, n);
        return true;
    });
}

// The beliefs an update computed from the outcomes taken back are not valid either: those of the
// forced node's parents (its own table weighs them at that outcome), of its children (they took the
// outcome as their parent's evidence), and onwards through nodes without evidence. A node the build
// took as evidence (forced holds the outcomes it forced or took as forced), reached from a parent,
// joins its other parents to the same computation, not its children, whose evidence it is; reached
// from a child, it is where the computation ends.
void QUV_network::InvalidateValuesComputedFrom(const std::vector<int>& taken, const std::vector<unsigned char>& forced) {
    if (taken.empty()) return;
    const size_t slots = nodes_.size();
    const auto observed = [&](int h) {
        if (forced[h]) return true;
        const QUV_nodeVal* value = nodes_[h]->GetValue();
        return value && (value->IsFlagSet(QUV_VALUE_EVIDENCE) || OneHotLikelihoodOutcome(*value) >= 0);
    };
    std::vector<unsigned char> seen(slots, 0);  // bit 0 entered through nodes without evidence, bit 1 from a child
    std::vector<int> work;
    const auto visit = [&](int h, unsigned char how) {
        if (h < 0 || static_cast<size_t>(h) >= slots || !nodes_[h] || (seen[h] & how)) return;
        seen[h] |= how;
        work.push_back(h);
    };
    for (int h : taken) {
        for (int p : nodes_[h]->GetParents()) visit(p, 2);
        for (int c : nodes_[h]->GetChildren()) visit(c, 1);
    }
    while (!work.empty()) {
        const int h = work.back();
        work.pop_back();
        const QUV_node* node = nodes_[h].get();
        if (observed(h)) {
            if (seen[h] & 1) {
                for (int p : node->GetParents()) visit(p, 2);
            }
            continue;
        }
        if (QUV_nodeVal* value = node->GetValue()) value->ClearFlag(QUV_VALUE_VALID);
        for (int p : node->GetParents()) visit(p, 2);
        for (int c : node->GetChildren()) visit(c, 1);
    }
}

// A failed update leaves an observed node its outcome, valid; likelihoods that leave one outcome
// possible answer as that outcome entered does, whatever the algorithm had written or taken back when
// it stopped. An outcome other evidence forces on the node is derived, not entered: where it differs
// from the likelihoods' (the update then refuses the evidence), the node reads the likelihoods'
// outcome all the same, as it does with relevance off, where nothing is forced. A diagram's values
// and a plate node's rows per slice are their solvers' own.
void QUV_network::SettleOneHotLikelihoods() {
    if (evidenceHolders_.empty() || IsInfluenceDiagram()) return;
    for (int h : evidenceHolders_) {
        if (!IsValidHandle(h)) continue;
        QUV_node* node = nodes_[h].get();
        QUV_nodeVal* value = node->GetValue();
        if (!value || value->IsFlagSet(QUV_VALUE_EVIDENCE) || node->GetTemporalType() == QUV_PLATE) continue;
        const int k = OneHotLikelihoodOutcome(*value);
        const int n = node->GetDefinition()->GetNumberOfOutcomes();
        if (k < 0 || k >= n) {
            // Likelihoods of several outcomes against the forced one: the node depends on the evidence
            // that cannot happen, whatever the build wrote there.
            if (ForcedOutcomeRuledOut(*value)) value->ClearFlag(QUV_VALUE_VALID);
            continue;
        }
        WriteIndicator(*value, k, n);
    }
}

bool QUV_network::ForcedOutcomeRuledOut(const QUV_nodeVal& value) {
    if (!value.IsFlagSet(QUV_VALUE_PROPAGATED) || value.IsFlagSet(QUV_VALUE_EVIDENCE) ||
        !value.IsFlagSet(QUV_VALUE_VIRTUAL)) {
        return false;
    }
    QUV_doubleArray likelihoods;
    if (value.GetVirtualEvidenceArray(likelihoods) != 0) return false;
    const int forced = value.GetEvidence();
    return forced >= 0 && forced < likelihoods.GetSize() && likelihoods[forced] == 0.0;
}

bool QUV_network::ReadsIndicator(const QUV_nodeVal& value) {
    const QUV_doubleMatrix* m = value.GetMatrix();
    const int k = value.GetEvidence();
    if (!m || m->GetNumberOfDimensions() != 1 || k < 0 || k >= m->GetSize()) return false;
    const double* v = m->GetData();
    for (int i = 0; i < m->GetSize(); ++i) {
        if (v[i] != (i == k ? 1.0 : 0.0)) return false;
    }
    return true;
}

bool QUV_network::ForcedOutcomesHold() {
    return VisitForcedOutcomes([](int, const QUV_nodeVal& value) { return !ForcedOutcomeRuledOut(value); });
}

int QUV_network::OneHotLikelihoodOutcome(const QUV_nodeVal& value) {
    if (!value.IsFlagSet(QUV_VALUE_VIRTUAL)) return -1;
    QUV_doubleArray likelihoods;
    if (value.GetVirtualEvidenceArray(likelihoods) != 0) return -1;
    int only = -1;
    for (int k = 0; k < likelihoods.GetSize(); ++k) {
        if (likelihoods[k] == 0.0) continue;
        if (only >= 0) return -1;
        only = k;
    }
    return only;
}

int QUV_network::SetAutoUpdate(bool on) {
    if (!on) {
        options_ &= ~QUV_OPTION_AUTO_UPDATE;
        return 0;
    }
    if (IsAutoUpdate()) return 0;
    options_ |= QUV_OPTION_AUTO_UPDATE;
    return UpdateBeliefs();
}

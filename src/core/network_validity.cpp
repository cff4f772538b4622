// Which values stay valid across a change: the list of values that may be valid, the conservative
// invalidation of edits (a connected component, or everything where the evidence walk cannot tell),
// and the relevance switch with the forced outcomes that go and come with it.

#include <algorithm>
#include <utility>
#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "core/range_watch.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "definitions/node_val.h"

namespace {

// What ModelKinds reports: the parts of a model the evidence walk cannot follow.
constexpr int kHoldsDecision = 1;
constexpr int kHoldsPlate = 2;
constexpr int kHoldsEquation = 4;

}  // namespace

// ---- Values that may be valid ----

void QUV_network::CountInvalidatableValue(int delta, int handle) {
    invalidatableValues_ += delta;
    if (delta <= 0 || handle < 0) return;
    // A value valid again: what the walks and the component marks say was made not valid no longer is.
    ForgetWalks();
    ++componentEpoch_;
    if (static_cast<size_t>(handle) >= isInvalidatableNoted_.size()) isInvalidatableNoted_.resize(handle + 1, 0);
    if (isInvalidatableNoted_[handle]) return;
    isInvalidatableNoted_[handle] = 1;
    invalidatableNoted_.push_back(handle);
}

int QUV_network::InvalidateAllValues() {
    if (captured_) captured_->entries.clear();
    // A plate node's result has a row per slice, which its evidence on slice 0 does not give: it goes
    // stale with everything else, evidence or not. Such a value is not counted among the invalidatable
    // ones; it is among the values noted as holding evidence.
    if ((ModelKinds() & kHoldsPlate) && plateValuesInvalid_ != walkEpoch_) {
        QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(evidenceHolders_.size()));
        for (int h : evidenceHolders_) {
            if (!IsValidHandle(h) || nodes_[h]->GetTemporalType() != QUV_PLATE) continue;
            QUV_nodeVal* val = nodes_[h]->GetValue();
            if (val && val->IsValid() && val->HasEvidence()) val->ClearFlag(QUV_VALUE_VALID);
        }
        plateValuesInvalid_ = walkEpoch_;
    }
    InvalidateNotedValues();
    return 0;
}

// Every value that can be invalidated is noted; the noted ones left invalidatable (a decision's value
// that holds evidence) stay noted.
void QUV_network::InvalidateNotedValues() {
    if (!HasInvalidatableValues()) return;
    size_t kept = 0;
    QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(invalidatableNoted_.size()));
    for (size_t i = 0; i < invalidatableNoted_.size(); ++i) {
        const int h = invalidatableNoted_[i];
        if (IsValidHandle(h)) {
            InvalidateValue(h);
            const QUV_nodeVal* val = nodes_[h]->GetValue();
            if (val && val->IsInvalidatable()) {
                invalidatableNoted_[kept++] = h;
                continue;
            }
        }
        isInvalidatableNoted_[h] = 0;
    }
    invalidatableNoted_.resize(kept);
}

void QUV_network::CountHeldEvidence(int before, int after) {
    const auto observes = [](int flags) {
        return (flags & QUV_VALUE_EVIDENCE) && !(flags & QUV_VALUE_CONTROLLED) ? 1 : 0;
    };
    const auto forced = [](int flags) { return flags & QUV_VALUE_PROPAGATED ? 1 : 0; };
    observedValues_ += observes(after) - observes(before);
    propagatedValues_ += forced(after) - forced(before);
}

void QUV_network::InvalidateForControl() {
    QUV_countWork(QUV_WORK_GRAPH_STEP);
    InvalidateNotedValues();
    if (IsRelevanceOn() || propagatedValues_ == 0) return;
    // Every value that ever held a forced outcome is noted among the evidence holders.
    QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(evidenceHolders_.size()));
    for (int h : evidenceHolders_) {
        QUV_nodeVal* val = IsValidHandle(h) ? nodes_[h]->GetValue() : nullptr;
        if (val && val->IsFlagSet(QUV_VALUE_PROPAGATED) && !val->IsFlagSet(QUV_VALUE_EVIDENCE)) {
            val->ClearFlag(QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
        }
    }
}

void QUV_network::InvalidateEveryValue() {
    InvalidateAllValues();
    InvalidateDecisionValues();
}

// ---- What the walk can follow ----

void QUV_network::CountKinds(const QUV_node& node, int delta) {
    const int type = node.GetDefinition() ? node.GetDefinition()->GetType() : 0;
    if (type == QUV_TYPE_LIST) kindCounts_[0] += delta;
    if (node.GetTemporalType() == QUV_PLATE) kindCounts_[1] += delta;
    if (type == QUV_TYPE_EQUATION) kindCounts_[2] += delta;
}

int QUV_network::ModelKinds() {
    return (kindCounts_[0] > 0 ? kHoldsDecision : 0) | (kindCounts_[1] > 0 ? kHoldsPlate : 0) |
           (kindCounts_[2] > 0 ? kHoldsEquation : 0);
}

bool QUV_network::WalkTellsAffectedValues() {
    return IsRelevanceOn() && (ModelKinds() & (kHoldsDecision | kHoldsPlate | kHoldsEquation)) == 0;
}

// ---- Edits ----

void QUV_network::InvalidateForEdit(int handle) {
    if (unchangedValues_ > 0) return;
    if (captured_) captured_->entries.clear();
    // A dynamic network's plate values are looked for by InvalidateAllValues even when none is counted.
    if (!HasInvalidatableValues() && !(ModelKinds() & kHoldsPlate)) return;
    // In an influence diagram every value is indexed by decisions and depends on the whole model (the
    // decision sequence, what the scenarios make impossible, the total utility); in a dynamic network
    // the temporal arcs join what the arcs do not; equation nodes are discretized over the whole model.
    if (!IsValidHandle(handle) || (ModelKinds() & (kHoldsDecision | kHoldsPlate | kHoldsEquation))) {
        InvalidateEveryValue();
        return;
    }
    InvalidateComponent(handle);
}

// Breadth first over parents and children, with a fresh stamp of the graph walks (which never run at
// once): a stamp of an earlier walk, from either of its two sides, must not pass for this one's.
//
// Every node it reaches is marked as lying in a component made not valid, until a value becomes valid
// again; a later call goes on from such a node only where it starts (an arc added there may join it to
// a valid component), so edits at each node of a component cost the component once. An arc added
// beside a marked node reaches this call from its child, which goes on to the other end; so the marked
// nodes stay closed under arcs, and all that lies beyond them is not valid.
void QUV_network::InvalidateComponent(int handle) {
    const unsigned seen = NextStamps();
    if (componentDone_.size() < nodes_.size()) componentDone_.resize(nodes_.size(), 0);
    std::vector<int>& queue = scratchStack_;
    queue.clear();
    queue.push_back(handle);
    visitStamp_[handle] = seen;
    for (size_t next = 0; next < queue.size() && HasInvalidatableValues(); ++next) {
        const int h = queue[next];
        if (next > 0 && componentDone_[h] == componentEpoch_) continue;
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        const QUV_node* node = nodes_[h].get();
        InvalidateValue(h);
        componentDone_[h] = componentEpoch_;
        for (const QUV_intArray* list : {&node->GetParents(), &node->GetChildren()}) {
            for (int m : *list) {
                if (visitStamp_[m] == seen) continue;
                visitStamp_[m] = seen;
                queue.push_back(m);
            }
        }
    }
}

// ---- Forced outcomes and the relevance switch ----

std::vector<std::pair<int, int>> QUV_network::PropagatedOutcomes() {
    std::vector<std::pair<int, int>> out;
    for (int h : SortedEvidenceHolders()) {
        const QUV_nodeVal* val = nodes_[h]->GetValue();
        if (val->IsFlagSet(QUV_VALUE_PROPAGATED)) out.emplace_back(h, val->GetEvidence());
    }
    return out;
}

void QUV_network::DropForcedOutcomes() {
    for (int h : std::vector<int>(SortedEvidenceHolders())) {
        QUV_nodeVal* val = nodes_[h]->GetValue();
        if (val->IsFlagSet(QUV_VALUE_PROPAGATED)) val->ClearPropagatedEvidence();
    }
}

void QUV_network::DeriveForcedOutcomes() {
    // Which outcomes are forced rests on entries being 0 or not, subnormal ones included.
    const QUV_subnormalModes modes;
    const int propagation = options_ & QUV_OPTION_DETERMINISTIC_PROPAGATION;
    options_ |= QUV_OPTION_DETERMINISTIC_PROPAGATION;
    RederivePropagated(SortedEvidenceHolders());
    options_ = (options_ & ~QUV_OPTION_DETERMINISTIC_PROPAGATION) | propagation;
}

void QUV_network::SetRelevanceEnabled(bool on) {
    if (on == IsRelevanceOn()) return;
    if (on) {
        SetRelevance(true);
        DeriveForcedOutcomes();
    } else {
        DropForcedOutcomes();
        SetRelevance(false);
    }
    InvalidateEveryValue();
}

QUV_network::ForcedOutcomesForSolving::ForcedOutcomesForSolving(QUV_network& net) : net_(&net) {
    if (net.IsRelevanceOn()) return;
    net.DeriveForcedOutcomes();
    for (const auto& [h, outcome] : net.PropagatedOutcomes()) {
        derived_.push_back(h);
        // Their indicators outlive the guard, unless the solution finds the evidence impossible.
        net.NoteForcedOutcome(h);
    }
}

QUV_network::ForcedOutcomesForSolving::~ForcedOutcomesForSolving() {
    for (int h : derived_) {
        QUV_node* node = net_->GetNode(h);
        QUV_nodeVal* val = node ? node->GetValue() : nullptr;
        if (!val || !val->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
        const bool valid = val->IsValid();
        val->ClearPropagatedEvidence();
        if (valid) val->SetValid(true);
    }
}

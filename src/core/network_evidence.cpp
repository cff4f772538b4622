// Evidence consistency: the hooks the node values call when their evidence changes, deterministic
// propagation of forced outcomes, and the walk that invalidates exactly the values a change of
// evidence can affect (it passes and blocks the way d-separation does).
//
// The walks keep their own scratch bits on the node records and remember which nodes carry them, so
// that starting and ending a walk costs time in the part of the network the walk reached, not in the
// size of the network. Every public operation leaves no walk bit set when it returns.

#include <algorithm>
#include <climits>

#include "core/case_library.h"
#include "core/network.h"
#include "core/node.h"
#include "core/work_count.h"
#include "definitions/node_def.h"
#include "definitions/noisy_max.h"
#include "definitions/node_val.h"

namespace {

constexpr int kVisited = 1 << 20;
constexpr int kEvidenceAncestor = 1 << 21;
constexpr int kEnteredFromChild = 1 << 22;
constexpr int kEnteredFromParent = 1 << 23;
constexpr int kJustCleared = 1 << 24;
constexpr int kAncestorKnown = 1 << 25;  // kEvidenceAncestor has been computed for the node
constexpr int kWalkMarks =
    kVisited | kEvidenceAncestor | kEnteredFromChild | kEnteredFromParent | kJustCleared | kAncestorKnown;

constexpr int kConflict = -26;
constexpr int kBadHandle = -2;

bool IsUtilityKind(int type) { return (type & QUV_TYPE_BIT_UTILITY) != 0; }

bool HoldsLikelihoods(const QUV_node* node) {
    return node->GetValue() && node->GetValue()->IsFlagSet(QUV_VALUE_VIRTUAL);
}

// Kinds whose table does not describe a distribution over outcomes that evidence could force.
bool IsOutsideForwardPropagation(int type) {
    return type == QUV_TYPE_EQUATION || QUV_network::IsDecisionDiagramType(type);
}

}  // namespace

// ---- Bookkeeping ----

void QUV_network::NoteEvidenceHolder(int handle) {
    if (handle < 0) return;
    if (static_cast<size_t>(handle) >= isEvidenceHolder_.size()) isEvidenceHolder_.resize(handle + 1, 0);
    if (isEvidenceHolder_[handle]) return;
    isEvidenceHolder_[handle] = 1;
    evidenceHolders_.push_back(handle);
}

// The noted handles that still hold evidence or likelihoods, ascending; the others are forgotten.
const std::vector<int>& QUV_network::SortedEvidenceHolders() {
    size_t kept = 0;
    QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(evidenceHolders_.size()));
    for (int h : evidenceHolders_) {
        if (IsValidHandle(h) && (ValueHoldsEvidence(h) || HoldsLikelihoods(nodes_[h].get()))) {
            evidenceHolders_[kept++] = h;
        } else {
            isEvidenceHolder_[h] = 0;
        }
    }
    evidenceHolders_.resize(kept);
    std::sort(evidenceHolders_.begin(), evidenceHolders_.end());
    return evidenceHolders_;
}

void QUV_network::SetEvidenceMark(int handle, int mask) {
    QUV_node* node = nodes_[handle].get();
    if (!node->HasMark(kWalkMarks)) evidenceMarked_.push_back(handle);
    node->SetMark(mask);
}

void QUV_network::ClearEvidenceMarks(int mask) {
    size_t kept = 0;
    QUV_countWork(QUV_WORK_GRAPH_STEP, static_cast<long long>(evidenceMarked_.size()));
    for (int h : evidenceMarked_) {
        QUV_node* node = IsValidHandle(h) ? nodes_[h].get() : nullptr;
        if (!node) continue;
        node->ClearMark(mask);
        if (node->HasMark(kWalkMarks)) evidenceMarked_[kept++] = h;
    }
    evidenceMarked_.resize(kept);
}

// Whether a node is an ancestor of a node with entered evidence, or itself or an ancestor of a node
// holding likelihoods: a likelihood observes its node through a child that is not drawn, so it opens
// the paths through the node and its ancestors as evidence below them does, and blocks none. Computed
// on demand and kept in the node's walk bits, and across walks until the walks are forgotten (the
// evidence or the graph changed), so that a walk pays only for the nodes it asks about and their
// descendants up to the first evidence, not for every node with evidence in the network, and edits at
// each node of a chain do not go down it again each time.
bool QUV_network::IsEvidenceAncestor(int handle) {
    // Every value that ever held evidence or likelihoods is noted, so an empty list means none anywhere.
    if (evidenceHolders_.empty()) return false;
    if (ancestorMemo_.size() < nodes_.size()) ancestorMemo_.resize(nodes_.size(), 0);
    // Decided in this walk, or remembered from an earlier one: 1 or 0; -1 when not known.
    auto known = [&](int h) {
        const QUV_node* node = nodes_[h].get();
        if (node->HasMark(kAncestorKnown)) return node->HasMark(kEvidenceAncestor) ? 1 : 0;
        if (ancestorMemo_[h] >> 1 == ancestorEpoch_) return static_cast<int>(ancestorMemo_[h] & 1);
        return -1;
    };
    auto decide = [&](int h, bool found) {
        SetEvidenceMark(h, kAncestorKnown | (found ? kEvidenceAncestor : 0));
        ancestorMemo_[h] = (ancestorEpoch_ << 1) | (found ? 1 : 0);
    };
    QUV_node* start = nodes_[handle].get();
    if (const int answer = known(handle); answer >= 0) return answer == 1;
    // A node without children is decided at once; this is every node a file is adding arcs to.
    if (start->GetChildren().GetSize() == 0) {
        decide(handle, HoldsLikelihoods(start));
        return HoldsLikelihoods(start);
    }
    // Post-order over the descendants: a node is decided once all its children are, or once one of them
    // holds evidence or is decided an ancestor of some.
    struct Frame {
        int node;
        int next;
        bool found;
    };
    std::vector<Frame> stack{{handle, 0, HoldsLikelihoods(start)}};
    SetEvidenceMark(handle, kAncestorKnown);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const QUV_intArray& children = nodes_[f.node]->GetChildren();
        if (f.next < children.GetSize() && !f.found) {
            const int c = children[f.next++];
            QUV_node* child = nodes_[c].get();
            const QUV_nodeVal* cv = child->GetValue();
            if (cv && cv->IsFlagSet(QUV_VALUE_EVIDENCE)) f.found = true;
            // A node still on the stack counts as not decided yet; the graph is acyclic, so that only
            // happens through a cycle read from a file, where stopping is what matters.
            if (const int answer = known(c); answer >= 0) {
                if (answer == 1) f.found = true;
            } else if (!f.found) {
                QUV_countWork(QUV_WORK_GRAPH_STEP);
                SetEvidenceMark(c, kAncestorKnown);
                stack.push_back({c, 0, HoldsLikelihoods(child)});
            }
            continue;
        }
        const bool found = f.found;
        const int node = f.node;
        stack.pop_back();
        decide(node, found);
        if (found && !stack.empty()) stack.back().found = true;
    }
    return start->HasMark(kEvidenceAncestor);
}

void QUV_network::InvalidateValue(int handle) {
    QUV_nodeVal* val = nodes_[handle]->GetValue();
    if (val && !val->HasEvidence()) val->ClearFlag(QUV_VALUE_EVIDENCE | QUV_VALUE_VALID | QUV_VALUE_PROPAGATED);
}

// Evidence on an equation node is not traced by the invalidation walk: every other value goes stale
// (the node's own holds the evidence).
void QUV_network::InvalidateOtherValues(int handle) { InvalidateAllValues(); }

// Every valid decision value is noted among the invalidatable ones, evidence or not.
void QUV_network::InvalidateDecisionValues() {
    if (!HasInvalidatableValues()) return;
    for (int h : invalidatableNoted_) {
        if (!IsValidHandle(h) || !IsDecisionNode(h)) continue;
        QUV_nodeVal* val = nodes_[h]->GetValue();
        if (val && val->IsValid()) val->ClearFlag(QUV_VALUE_VALID);
    }
}

bool QUV_network::IsDecisionNode(int handle) const {
    return nodes_[handle]->GetDefinition()->GetType() == QUV_TYPE_LIST;
}

// -2 (logged) when every cell of the node's table that agrees with the parents' evidence and the
// node's own outcome is exactly 0.
int QUV_network::CheckImpossibleOutcome(int handle) {
    const QUV_node* node = nodes_[handle].get();
    // A controlled value is an intervention: neither its parents nor its own table can refuse it.
    if (node->GetValue()->IsFlagSet(QUV_VALUE_CONTROLLED)) return 0;
    std::unique_ptr<QUV_nodeDef> divided;
    const QUV_doubleMatrix* table = GetEvidenceTable(handle, divided);
    if (!table) return 0;
    QUV_intArray coordinates;
    for (int p : node->GetParents()) {
        const QUV_nodeVal* pv = nodes_[p]->GetValue();
        coordinates.Add(pv && pv->HasEvidence() ? pv->GetEvidence() : -1);
    }
    coordinates.Add(node->GetValue()->GetEvidence());
    if (table->SliceEquals(coordinates, 0.0) != 1) return 0;
    // A noisy-MAX entry that is 0 only because no double holds it does not make the outcome
    // impossible: the evidence is taken, and the queries that depend on the entry refuse it (-42).
    if (node->GetDefinition()->GetType() == QUV_TYPE_NOISY_MAX) {
        const auto* noisy = static_cast<const QUV_noisyMAX*>(divided ? divided.get() : GetInferenceDefinition(handle));
        if (noisy->MayLoseTableEntries() && noisy->GetLostTableEntry() >= 0) return 0;
    }
    const char* outcomeId = node->GetValue()->GetEvidenceId();
    logger_->LogFormat(kBadHandle, "Outcome [%s] of node [%s] is impossible", outcomeId ? outcomeId : "",
                       node->GetId() ? node->GetId() : "");
    return kBadHandle;
}

// ---- Hooks ----

// With relevance off nothing is checked, propagated or walked, but no value that the evidence can
// change stays valid: every one goes.
int QUV_network::OnEvidenceSet(int handle) {
    if (!IsValidHandle(handle)) return kBadHandle;
    // Whether an outcome is possible rests on entries being 0 or not, subnormal ones included.
    const QUV_subnormalModes modes;
    NoteEvidenceHolder(handle);
    if (!IsRelevanceOn()) {
        InvalidateEveryValue();
        return 0;
    }
    if (nodes_[handle]->GetDefinition()->GetType() == QUV_TYPE_EQUATION) {
        InvalidateOtherValues(handle);
        return 0;
    }
    int status = CheckImpossibleOutcome(handle);
    if (status != 0) return status;

    ClearEvidenceMarks(kWalkMarks);
    int utilityReached = 0;
    SetEvidenceMark(handle, kVisited);
    for (int c : nodes_[handle]->GetChildren()) InvalidateAffectedValues(c, QUV_WALK_FROM_PARENT, utilityReached);
    for (int p : nodes_[handle]->GetParents()) InvalidateAffectedValues(p, QUV_WALK_FROM_CHILD, utilityReached);

    if (options_ & QUV_OPTION_DETERMINISTIC_PROPAGATION) {
        ClearEvidenceMarks(kVisited);
        status = PropagateDeterministicEvidence(handle);
    }
    if (utilityReached) InvalidateDecisionValues();
    ClearEvidenceMarks(kWalkMarks);
    if (!WalkTellsAffectedValues()) InvalidateEveryValue();
    return status;
}

int QUV_network::OnEvidenceCleared(int handle) {
    if (!IsRelevanceOn()) {
        InvalidateEveryValue();
        return 0;
    }
    const QUV_subnormalModes modes;
    if (!IsValidHandle(handle)) return kBadHandle;
    if (nodes_[handle]->GetDefinition()->GetType() == QUV_TYPE_EQUATION) {
        InvalidateOtherValues(handle);
        return 0;
    }
    ClearEvidenceMarks(kWalkMarks);
    SetEvidenceMark(handle, kJustCleared);
    // The walk takes the node as observed where it comes back to it: what it remembers still holds for
    // a walk that would go on through the node, since this one went on from it every way.
    const int status = RederiveEvidence(handle);
    ClearEvidenceMarks(kWalkMarks);
    return status;
}

// Likelihoods are not traced by the walk, relevance on or off.
int QUV_network::OnVirtualEvidenceSet(int handle) {
    QUV_countWork(QUV_WORK_GRAPH_STEP);
    InvalidateEveryValue();
    return 0;
}

int QUV_network::OnVirtualEvidenceCleared(int handle) {
    QUV_countWork(QUV_WORK_GRAPH_STEP);
    InvalidateEveryValue();
    return 0;
}

int QUV_network::OnPropagatedEvidenceSet(int handle) {
    NoteEvidenceHolder(handle);
    return 0;
}

int QUV_network::OnPropagatedEvidenceCleared(int handle) { return 0; }
int QUV_network::OnControlledValueSet(int handle) { return 0; }
int QUV_network::OnControlledValueCleared(int handle) { return 0; }

// A changed definition can make outcomes possible or impossible: the propagated evidence is derived
// again.
int QUV_network::OnDefinitionChanged(int handle, int changeKind) {
    if (cases_) cases_->NoteNetworkChanged();
    if (!IsValidHandle(handle)) return kBadHandle;
    if (changeKind != 64 && changeKind != 128 && changeKind != 256) return 0;
    // While a network is being read (or built as a whole, as unrolling does) no value is valid and no
    // evidence is entered yet: there is nothing to re-derive or invalidate.
    if (loadingFlags_ & QUV_LOADING_READING) return 0;
    // Outcomes replaced wholesale reach no outcome hook: evidence beyond them goes here.
    if (changeKind == 64) {
        QUV_nodeVal* val = nodes_[handle]->GetValue();
        if (val && val->ConformToOutcomes()) InvalidateAllValues();
    }
    // With relevance off nothing is re-derived, but a changed definition must still never leave a
    // stale result marked valid.
    if (!IsRelevanceOn()) {
        InvalidateForEdit(handle);
        return 0;
    }
    // Outcomes change the shape of the node's value and of its children's tables.
    if (changeKind == 64 || !WalkTellsAffectedValues()) {
        InvalidateForEdit(handle);
        return RepropagateEvidence(handle);
    }
    // New parameters can force or free outcomes anywhere in the component. The walk from the node
    // assumes that only the node changed: when any forced outcome changed too, the component goes.
    if (!HasInvalidatableValues()) return RepropagateEvidence(handle);
    bool changed = false;
    const int status = RederiveEvidence(handle, -1, &changed);
    if (changed) InvalidateForEdit(handle);
    return status;
}

// ---- Re-derivation ----

int QUV_network::RepropagateEvidence(int handle, int other) { return RederiveEvidence(handle, other); }

// Only the nodes next to a change can gain or lose a forced outcome at once, and the loss goes on only
// through nodes that held one: the forced outcomes reached that way (the region) go, and are derived
// again from the evidence next to them and to the change (the starts). A step that forces an outcome
// reads the forced node's table and its parents' evidence (forward), or a child's table, evidence and
// other parents' evidence (backward): so the nodes next to a node are its parents, its children and
// its children's other parents.
void QUV_network::LocalRederiveScope(const std::vector<int>& seeds, std::vector<int>& region,
                                      std::vector<int>& starts) {
    region.clear();
    starts.clear();
    const unsigned inRegion = NextStamps();
    const unsigned looked = inRegion + 1;
    std::vector<int> queue;
    auto consider = [&](int y, bool seed) {
        if (visitStamp_[y] == inRegion || visitStamp_[y] == looked) return;
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        const QUV_nodeVal* v = nodes_[y]->GetValue();
        if (v && v->IsFlagSet(QUV_VALUE_PROPAGATED)) {
            visitStamp_[y] = inRegion;
            region.push_back(y);
            queue.push_back(y);
            return;
        }
        visitStamp_[y] = seed ? inRegion : looked;
        if (seed) queue.push_back(y);
        if (v && v->HasEvidence()) starts.push_back(y);
    };
    for (int s : seeds) consider(s, true);
    for (size_t i = 0; i < queue.size(); ++i) {
        const QUV_node* node = nodes_[queue[i]].get();
        for (int p : node->GetParents()) consider(p, false);
        for (int c : node->GetChildren()) {
            consider(c, false);
            for (int other : nodes_[c]->GetParents()) consider(other, false);
        }
    }
    std::sort(region.begin(), region.end());
    std::sort(starts.begin(), starts.end());
}

// Propagated evidence only ever moves along arcs from evidence, so after evidence was removed from a
// node, or the node's table or arcs changed, only the forced outcomes that can be traced to it change:
// the cost follows them and the evidence next to them, not all the evidence of the network.
int QUV_network::RederiveEvidence(int handle, int other, bool* changed) {
    if (!IsRelevanceOn()) return 0;
    if (!IsValidHandle(handle)) return kBadHandle;
    // Where nothing was ever held and no value may be valid, neither the seeds nor the walk are read:
    // an edit of a network without evidence costs no list made.
    if (evidenceHolders_.empty() && !HasInvalidatableValues()) {
        RederiveAround({}, {}, changed);
        return 0;
    }
    std::vector<int> seeds{handle};
    if (other != handle && IsValidHandle(other)) seeds.push_back(other);
    RederiveAround(seeds, {handle}, changed);
    return 0;
}

void QUV_network::RederiveAround(const std::vector<int>& seeds, const std::vector<int>& walkFrom, bool* changed) {
    constexpr int kWalk = kWalkMarks & ~kJustCleared;

    // Every value that ever held evidence or a forced outcome is noted: where none was, there is
    // nothing to derive again or to watch, and an edit of a network without evidence goes straight to
    // the walk.
    if (changed) *changed = false;
    if (evidenceHolders_.empty()) {
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        ClearEvidenceMarks(kWalk);
    } else {
        std::vector<int> region;
        std::vector<int> starts;
        LocalRederiveScope(seeds, region, starts);
        // The walk below treats every node as holding after the change what it held before, but for the
        // node itself: it is sound when propagated outcomes only went (what the removed evidence alone
        // forced). An outcome forced anew, or another outcome held where evidence was inconsistent, changes
        // what the walk would block on: then the component goes as a whole.
        const bool watch = HasInvalidatableValues() || changed;
        std::vector<std::pair<int, int>> held;
        if (watch) {
            held.reserve(region.size());
            for (int h : region) held.emplace_back(h, nodes_[h]->GetValue()->GetEvidence());
        }
        for (int h : region) nodes_[h]->GetValue()->ClearPropagatedEvidence();
        ClearEvidenceMarks(kVisited);
        // The nodes propagation entered: those it forced anew among them.
        std::vector<int> entered;
        if (options_ & QUV_OPTION_DETERMINISTIC_PROPAGATION) {
            for (int h : starts) {
                // A conflict found here is only logged.
                if (ValueHoldsEvidence(h)) PropagateDeterministicEvidence(h);
            }
            if (watch) {
                for (int h : evidenceMarked_) {
                    if (IsValidHandle(h) && nodes_[h]->HasMark(kVisited)) entered.push_back(h);
                }
            }
        }
        ClearEvidenceMarks(kWalk);
        if (watch) {
            bool anew = false;
            for (int h : entered) {
                const QUV_nodeVal* val = nodes_[h]->GetValue();
                if (!val->IsFlagSet(QUV_VALUE_PROPAGATED)) continue;
                const auto at = std::lower_bound(held.begin(), held.end(), std::make_pair(h, INT_MIN));
                const bool before = at != held.end() && at->first == h;
                // A start held its evidence before; any other node entered outside the region was
                // forced now.
                const bool started = std::binary_search(starts.begin(), starts.end(), h);
                if (before ? at->second != val->GetEvidence() : !started) {
                    anew = true;
                    break;
                }
            }
            bool gone = false;
            for (const auto& [h, outcome] : held) {
                const QUV_nodeVal* val = nodes_[h]->GetValue();
                if (!val->IsFlagSet(QUV_VALUE_PROPAGATED) || val->GetEvidence() != outcome) gone = true;
            }
            if (changed) *changed = anew || gone;
            if (anew) {
                for (int h : walkFrom) {
                    if (HasInvalidatableValues()) InvalidateForEdit(h);
                }
            }
        }
    }

    // The walk below only clears valid flags: when no value is left that it could clear it has nothing
    // to do, and on a long chain it would cost a pass over the network for every edit.
    for (const int handle : walkFrom) {
        if (!HasInvalidatableValues()) break;
        int utilityReached = 0;
        SetEvidenceMark(handle, kVisited);
        QUV_node* node = nodes_[handle].get();
        QUV_nodeVal* val = node->GetValue();
        if (!val->HasEvidence()) {
            InvalidateValue(handle);
            if (IsUtilityKind(node->GetDefinition()->GetType())) utilityReached = 1;
            for (int c : node->GetChildren()) InvalidateAffectedValues(c, QUV_WALK_FROM_PARENT, utilityReached);
        }
        if (!IsDecisionNode(handle) &&
            (val->HasEvidence() || IsEvidenceAncestor(handle) || node->HasMark(kJustCleared))) {
            for (int p : node->GetParents()) InvalidateAffectedValues(p, QUV_WALK_FROM_CHILD, utilityReached);
        }
        if (utilityReached) InvalidateDecisionValues();
        // The just-cleared mark belongs to the caller, which removes it.
        ClearEvidenceMarks(kWalk);
    }
    ClearEvidenceMarks(kWalk);
    if (!WalkTellsAffectedValues()) InvalidateEveryValue();
}

void QUV_network::RederivePropagated(std::vector<int> scope) {
    constexpr int kWalk = kWalkMarks & ~kJustCleared;
    for (int h : scope) {
        QUV_nodeVal* val = nodes_[h]->GetValue();
        if (val->IsFlagSet(QUV_VALUE_PROPAGATED)) val->ClearPropagatedEvidence();
    }
    ClearEvidenceMarks(kVisited);
    if (options_ & QUV_OPTION_DETERMINISTIC_PROPAGATION) {
        for (int h : scope) {
            // A conflict found here is only logged.
            if (ValueHoldsEvidence(h)) PropagateDeterministicEvidence(h);
        }
    }
    ClearEvidenceMarks(kWalk);
}

// ---- Invalidation walk ----

bool QUV_network::Walked(int handle, int direction) const {
    const std::vector<uint64_t>& stamps = direction == QUV_WALK_FROM_PARENT ? walkedDown_ : walkedUp_;
    return static_cast<size_t>(handle) < stamps.size() && stamps[handle] == walkEpoch_;
}

void QUV_network::NoteWalked(int handle, int direction) {
    std::vector<uint64_t>& stamps = direction == QUV_WALK_FROM_PARENT ? walkedDown_ : walkedUp_;
    if (stamps.size() < nodes_.size()) stamps.resize(nodes_.size(), 0);
    stamps[handle] = walkEpoch_;
}

// Written with an explicit stack: a chain of thousands of nodes must not exhaust the call stack. The
// order of visits, and so the marks each visit sees, is that of the plain recursive walk.
void QUV_network::InvalidateAffectedValues(int handle, int direction, int& utilityReached) {
    if (!IsValidHandle(handle) || !HasInvalidatableValues()) return;
    struct Frame {
        int node;
        bool children;  // still to walk the children
        bool parents;   // then the parents
        int next;
    };
    std::vector<Frame> stack;

    // One visit: decides what the node passes on, and pushes a frame when it passes anything.
    auto visit = [&](int x, int d) {
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        QUV_node* node = nodes_[x].get();
        QUV_nodeVal* v = node->GetValue();
        const int marks = node->GetMarks();
        const bool decision = IsDecisionNode(x);
        const bool holds = v && v->HasEvidence();
        if (d == QUV_WALK_FROM_CHILD && decision && !holds) {
            InvalidateValue(x);
            return;
        }
        if (v && v->IsFlagSet(QUV_VALUE_PROPAGATED) && !IsEvidenceAncestor(x)) return;
        if (holds || (marks & kJustCleared)) {
            if (d == QUV_WALK_FROM_PARENT && !(marks & kVisited) && !Walked(x, d)) {
                SetEvidenceMark(x, kVisited);
                NoteWalked(x, d);
                stack.push_back({x, false, true, 0});
            }
            return;
        }
        if (marks & kVisited) {
            if (d == QUV_WALK_FROM_CHILD && (marks & kEnteredFromParent)) {
                node->ClearMark(kEnteredFromParent | kJustCleared);
                if (Walked(x, d)) return;
                NoteWalked(x, d);
                stack.push_back({x, false, true, 0});
            }
            return;
        }
        // Everything a walk from here would reach an earlier walk made not valid already.
        if (Walked(x, d)) return;
        SetEvidenceMark(x, kVisited | (d == QUV_WALK_FROM_CHILD ? kEnteredFromChild : kEnteredFromParent));
        InvalidateValue(x);
        if (IsUtilityKind(node->GetDefinition()->GetType())) utilityReached = 1;
        const bool upward = d == QUV_WALK_FROM_CHILD || IsEvidenceAncestor(x);
        // From a child the walk goes on both ways, so it covers the arrival from a parent too.
        NoteWalked(x, d);
        if (d == QUV_WALK_FROM_CHILD) NoteWalked(x, QUV_WALK_FROM_PARENT);
        stack.push_back({x, true, upward, 0});
    };

    visit(handle, direction);
    // Once the last value it could clear is cleared, the rest of the walk could change nothing.
    while (!stack.empty() && HasInvalidatableValues()) {
        Frame& f = stack.back();
        const QUV_node* node = nodes_[f.node].get();
        if (f.children) {
            const QUV_intArray& children = node->GetChildren();
            if (f.next < children.GetSize()) {
                const int c = children[f.next++];
                visit(c, QUV_WALK_FROM_PARENT);
                continue;
            }
            f.children = false;
            f.next = 0;
        }
        if (f.parents) {
            const QUV_intArray& parents = node->GetParents();
            if (f.next < parents.GetSize()) {
                const int p = parents[f.next++];
                visit(p, QUV_WALK_FROM_CHILD);
                continue;
            }
        }
        stack.pop_back();
    }
}

// ---- Deterministic propagation ----

// Written with an explicit stack of frames, each holding where its node's loops stand: a chain of
// thousands of truth tables must not exhaust the call stack. The order of steps, and so which conflict
// is found first, is that of the plain recursive form: a node reached with newly forced evidence is
// finished before its caller goes on.
int QUV_network::PropagateDeterministicEvidence(int handle) {
    if (!IsValidHandle(handle)) return kBadHandle;
    if (!nodes_[handle]->GetValue() || !nodes_[handle]->GetValue()->HasEvidence()) return kBadHandle;

    auto parentCoordinates = [&](const QUV_node* n, QUV_intArray& out) {
        out.Flush();
        for (int p : n->GetParents()) {
            const QUV_nodeVal* pv = nodes_[p]->GetValue();
            out.Add(pv && pv->HasEvidence() ? pv->GetEvidence() : -1);
        }
    };
    auto conflict = [&](int from, int other) {
        const QUV_node* node = nodes_[from].get();
        logger_->LogFormat(kConflict, "ERROR: conficting evidence between nodes [%s] and [%s]",
                           node->GetId() ? node->GetId() : "", nodes_[other]->GetId() ? nodes_[other]->GetId() : "");
        return kConflict;
    };

    struct Frame {
        int node;
        bool backward = false;  // the forward pass over the children is done
        int child = 0;          // forward: the child, and whether its forced outcome was sought
        bool childTested = false;
        bool childRechecked = false;  // forward: the child's own backward step was run again
        int parent = 0;         // backward: the next parent position
        QUV_intArray coordinates;
        // backward: the node's table as inference reads it, taken once, and the divided copy it may
        // come from
        bool tableTaken = false;
        const QUV_doubleMatrix* table = nullptr;
        std::unique_ptr<QUV_nodeDef> divided;
    };
    auto ownTable = [&](Frame& f) {
        if (!f.tableTaken) {
            f.tableTaken = true;
            f.table = GetEvidenceTable(f.node, f.divided);
        }
        return f.table;
    };
    std::vector<Frame> stack;
    auto enter = [&](int h) {
        QUV_countWork(QUV_WORK_GRAPH_STEP);
        SetEvidenceMark(h, kVisited);
        stack.emplace_back();
        stack.back().node = h;
    };
    // A child that holds evidence tells more about its other parents once one more parent is known:
    // its backward step runs again, so that the outcomes forced do not depend on the order in which
    // the evidence came.
    auto recheck = [&](int h) {
        stack.emplace_back();
        Frame& g = stack.back();
        g.node = h;
        g.backward = true;
        parentCoordinates(nodes_[h].get(), g.coordinates);
        g.coordinates.Add(nodes_[h]->GetValue()->GetEvidence());
    };
    QUV_intArray coordinates;
    // The one outcome of the child whose matching cells are not all 0, or -1 when none or several are.
    auto forcedOutcome = [&](const QUV_node* child, const QUV_doubleMatrix* table, int k) {
        parentCoordinates(child, coordinates);
        const int own = coordinates.GetSize();
        coordinates.Add(0);
        int forced = -1;
        for (int o = 0; o < k; ++o) {
            coordinates[own] = o;
            if (table->SliceEquals(coordinates, 0.0) == 1) continue;
            if (forced >= 0) return -1;
            forced = o;
        }
        return forced;
    };
    enter(handle);
    while (!stack.empty()) {
        Frame& f = stack.back();
        QUV_node* node = nodes_[f.node].get();
        int next = -1;
        int again = -1;

        // Forward: the outcome of a child that the evidence forces. It is forced when every other outcome's
        // matching cells are exactly 0, not when its own are 1.0: a row [1.0, 1e-320] sums to 1.0 in
        // doubles yet leaves the second outcome possible, and a row read divided by its sum, [1.0, 1.0],
        // forces nothing.
        if (!f.backward) {
            const QUV_intArray& children = node->GetChildren();
            for (; f.child < children.GetSize() && next < 0;
                 ++f.child, f.childTested = false, f.childRechecked = false) {
                const int c = children[f.child];
                QUV_node* child = nodes_[c].get();
                const QUV_nodeDef* def = child->GetDefinition();
                // A controlled child is cut from its parents: nothing they hold forces it.
                if (IsOutsideForwardPropagation(def->GetType())) continue;
                if (child->GetValue()->IsFlagSet(QUV_VALUE_CONTROLLED)) continue;
                std::unique_ptr<QUV_nodeDef> divided;
                const QUV_doubleMatrix* table = GetEvidenceTable(c, divided);
                if (!table) continue;
                // At most one outcome is forced, so the child is settled by one pass over its outcomes.
                if (!f.childTested) {
                    f.childTested = true;
                    const int o = forcedOutcome(child, table, def->GetNumberOfOutcomes());
                    QUV_nodeVal* cv = child->GetValue();
                    if (o >= 0 && cv->HasEvidence()) {
                        if (cv->GetEvidence() != o) return conflict(f.node, c);
                    } else if (o >= 0) {
                        cv->SetPropagatedEvidence(o);
                        if (!child->HasMark(kVisited)) next = c;
                    }
                }
                if (next >= 0) break;  // the child's recheck comes after the visit
                if (!f.childRechecked && child->GetValue()->HasEvidence()) {
                    f.childRechecked = true;
                    again = c;
                    break;
                }
            }
            if (next >= 0) {
                enter(next);
                continue;
            }
            if (again >= 0) {
                recheck(again);
                continue;
            }
            f.backward = true;
            const int type = node->GetDefinition()->GetType();
            // Nor does a controlled node say anything about its parents.
            const bool controlled = node->GetValue()->IsFlagSet(QUV_VALUE_CONTROLLED);
            if (type == QUV_TYPE_LIST || type == QUV_TYPE_EQUATION || controlled || !ownTable(f)) {
                stack.pop_back();
                continue;
            }
            parentCoordinates(node, f.coordinates);
            f.coordinates.Add(node->GetValue()->GetEvidence());
        }

        // Backward: a parent left with exactly one outcome that the table allows.
        const QUV_doubleMatrix* table = ownTable(f);
        const QUV_intArray& parents = node->GetParents();
        while (f.parent < parents.GetSize()) {
            const int i = f.parent++;
            const int p = parents[i];
            QUV_node* parent = nodes_[p].get();
            if (IsDecisionNode(p)) continue;
            const int k = parent->GetDefinition()->GetNumberOfOutcomes();
            // The parent is tested free and every other parent with the outcome it holds, and it keeps
            // its own outcome for the parents tested after it: which outcomes are forced must not
            // depend on the order of the parents.
            QUV_nodeVal* pv = parent->GetValue();
            const int held = pv->HasEvidence() ? pv->GetEvidence() : -1;
            int possible = 0;
            int last = -1;
            for (int o = 0; o < k && possible < 2; ++o) {
                f.coordinates[i] = o;
                if (table->SliceEquals(f.coordinates, 0.0) != 1) {
                    ++possible;
                    last = o;
                }
            }
            f.coordinates[i] = held;
            if (possible != 1) continue;
            if (pv->HasEvidence()) {
                if (held != last) return conflict(f.node, p);
                continue;
            }
            pv->SetPropagatedEvidence(last);
            f.coordinates[i] = last;
            if (!parent->HasMark(kVisited)) {
                next = p;
                break;
            }
        }
        if (next >= 0) {
            enter(next);
        } else {
            stack.pop_back();
        }
    }
    return 0;
}

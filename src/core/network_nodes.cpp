// The node table: adding, finding, renaming, deleting and iterating nodes.

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "core/case_library.h"
#include "core/network.h"
#include "core/number_runs.h"
#include "core/work_count.h"
#include "core/node.h"
#include "core/string_array.h"
#include "core/submodel.h"
#include "definitions/node_def.h"
#include "equations/temporal_network.h"

// ---- Id index ----

// The numbers of the ids of the form MakeUniqueNodeId generates are kept as runs as well, so that
// generating an id skips every taken one at once.
constexpr const char* kGeneratedIdPrefix = "Node";

void QUV_network::IndexId(const char* id, int handle) {
    QUV_intArray& handles = idIndex_[std::string(id ? id : "")];
    // Most ids differ from the generated ones at their first character.
    if (handles.GetSize() == 0 && id && id[0] == kGeneratedIdPrefix[0]) {
        const long long k = QUV_numberAfterPrefix(id, kGeneratedIdPrefix);
        if (k >= 0) generatedIds_.Add(k);
    }
    int pos = 0;
    while (pos < handles.GetSize() && handles[pos] < handle) ++pos;
    handles.Insert(pos, handle);
}

void QUV_network::UnindexId(const char* id, int handle) {
    auto it = idIndex_.find(std::string_view(id ? id : ""));
    if (it == idIndex_.end()) return;
    it->second.DeleteByContent(handle);
    if (it->second.GetSize() == 0) {
        idIndex_.erase(it);
        const long long k = QUV_numberAfterPrefix(id, kGeneratedIdPrefix);
        if (k >= 0) generatedIds_.Remove(k);
    }
}

const QUV_intArray* QUV_network::LookupId(std::string_view id) const {
    auto it = idIndex_.find(id);
    return it == idIndex_.end() ? nullptr : &it->second;
}

void QUV_network::RenameIndexedNode(int handle, const char* oldId, const char* newId) {
    UnindexId(oldId, handle);
    IndexId(newId, handle);
}

// ---- Lookup ----

std::uint64_t QUV_network::GetNodeSerial(int handle) const {
    const QUV_node* node = GetNode(handle);
    return node != nullptr ? node->serial_ : 0;
}

int QUV_network::FindNode(const char* id) const {
    if (!id) return -2;
    return FindNode(std::string_view(id));
}

int QUV_network::FindNode(std::string_view id) const {
    const QUV_intArray* handles = LookupId(id);
    return handles ? (*handles)[0] : -2;
}

int QUV_network::IdInUse(const char* id, int ignoreHandle) const {
    if (!id) return 0;
    if (const QUV_intArray* handles = LookupId(id)) {
        for (int h : *handles) {
            if (h != ignoreHandle) return 1;
        }
    }
    return submodels_->IsIdUsed(id) ? 1 : 0;
}

void QUV_network::MakeUniqueNodeId(std::string& out, int start) const {
    long long n = start < 0 ? nodeCount_ : start;
    // More candidates exist than nodes and submodels together, so the loop ends; the number is kept
    // wide so that a start near the int limit cannot overflow. The runs of numbers that nodes hold
    // are passed over at once, so that ids taken before (a file naming its nodes Node<k>) cost
    // nothing here; only a submodel that holds such an id costs a probe.
    for (;; ++n) {
        n = generatedIds_.FirstAbsentFrom(n);
        QUV_countWork(QUV_WORK_ID_PROBE);
        out = kGeneratedIdPrefix + std::to_string(n);
        if (!LookupId(out) && !submodels_->IsIdUsed(out.c_str())) return;
    }
}

int QUV_network::GetFirstNode() const {
    if (nodeCount_ == 0) return -2;
    for (int h = 0; h < GetSlotCount(); ++h) {
        if (nodes_[h]) return h;
    }
    return -2;
}

int QUV_network::GetNextNode(int handle) const {
    // A handle at or past the last slot has no successor (and handle + 1 must not overflow).
    if (handle < 0 || handle >= GetSlotCount()) return -2;
    for (int h = handle + 1; h < GetSlotCount(); ++h) {
        if (nodes_[h]) return h;
    }
    return -2;
}

int QUV_network::GetLastNode() const {
    for (int h = GetSlotCount() - 1; h >= 0; --h) {
        if (nodes_[h]) return h;
    }
    return -2;
}

int QUV_network::GetAllNodes(QUV_intArray& out) const {
    for (int h = 0; h < GetSlotCount(); ++h) {
        if (nodes_[h]) out.Add(h);
    }
    return 0;
}

int QUV_network::GetAllNodeIds(QUV_idArray& out) const {
    for (int h = 0; h < GetSlotCount(); ++h) {
        if (nodes_[h]) out.Add(nodes_[h]->GetId());
    }
    return 0;
}

int QUV_network::GetTemporalType(int handle) const {
    const QUV_node* node = GetNode(handle);
    return node ? node->GetTemporalType() : -2;
}

// ---- Free slots ----

// freeSlots_ is a min-heap that holds every empty slot of the table, so that the lowest one is found
// without a pass over the table. It may also hold stale entries (slots the handle provider took, or
// slots cut off when a refused AddNode shrank the table again); they are dropped when they surface.

void QUV_network::NoteFreeSlot(int handle) {
    freeSlots_.push_back(handle);
    std::push_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<int>());
    // Stale entries pile up only while the provider chooses the handles: keep the heap within twice
    // the number of empty slots, which costs its own size now and then.
    const size_t empty = static_cast<size_t>(GetSlotCount() - nodeCount_);
    if (freeSlots_.size() > 2 * empty + 64) {
        size_t kept = 0;
        for (int h : freeSlots_) {
            if (h < GetSlotCount() && !nodes_[h]) freeSlots_[kept++] = h;
        }
        freeSlots_.resize(kept);
        std::sort(freeSlots_.begin(), freeSlots_.end());
        freeSlots_.erase(std::unique(freeSlots_.begin(), freeSlots_.end()), freeSlots_.end());
    }
}

void QUV_network::RebuildFreeSlots() {
    freeSlots_.clear();
    // Ascending order is already a min-heap.
    for (int h = 0; h < GetSlotCount(); ++h) {
        if (!nodes_[h]) freeSlots_.push_back(h);
    }
}

int QUV_network::LowestFreeSlot() {
    while (!freeSlots_.empty()) {
        const int h = freeSlots_.front();
        if (h < GetSlotCount() && !nodes_[h]) return h;
        std::pop_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<int>());
        freeSlots_.pop_back();
    }
    return -2;
}

// ---- Adding ----

// The handle of a new node: the provider's answer when there is a provider, else the lowest empty
// slot (a new slot at the end when the table is full). The provider's answer is checked: it must be a
// free slot, and the table grows to 2 * answer + 2 slots (at most the int range) to hold it.
int QUV_network::ChooseNewHandle(int typeCode, const char* id) {
    if (handleProvider_) {
        int answer = handleProvider_->ChooseHandle(*this, typeCode, id);
        if (answer < 0) return answer;
        if (answer == INT_MAX) return -2;
        if (answer >= GetSlotCount()) {
            const int before = GetSlotCount();
            long long wanted = 2LL * answer + 2;
            nodes_.resize(static_cast<size_t>(wanted > INT_MAX ? INT_MAX : wanted));
            for (int h = before; h < GetSlotCount(); ++h) NoteFreeSlot(h);
        }
        if (nodes_[answer]) return -2;
        return answer;
    }
    if (nodeCount_ == GetSlotCount()) {
        if (nodeCount_ == INT_MAX) return -2;
        nodes_.emplace_back();
        return GetSlotCount() - 1;
    }
    return LowestFreeSlot();
}

int QUV_network::AddNode(int typeCode, const char* id) {
    if (!QUV_isValidNodeType(typeCode)) {
        return logger_->LogFormat(-51, "Node type %d is no node kind", typeCode);
    }
    std::string chosen;
    if (id && id[0] == '@') {
        chosen = id;
    } else if (id && QUV_isValidId(id)) {
        if (!(loadingFlags_ & QUV_LOADING_IDS_VALID)) {
            if ((nodeCount_ != 0 && LookupId(id)) || submodels_->IsIdUsed(id)) return RefuseTakenNodeId(-2, id, -1);
        }
        chosen = id;
    } else {
        MakeUniqueNodeId(chosen, -1);
    }
    orderValid_ = false;
    size_t slotsBefore = nodes_.size();
    int handle = ChooseNewHandle(typeCode, chosen.c_str());
    if (handle < 0) {
        nodes_.resize(slotsBefore);
        return handle;
    }
    // A slot taken again: what the walks noted of the node deleted from it is not this node's.
    ForgetWalks();
    if (static_cast<size_t>(handle) < componentDone_.size()) componentDone_[handle] = 0;
    auto node = std::make_unique<QUV_node>(*this, typeCode, handle, chosen.c_str());
    // A kind whose definition is not available is refused like an unknown one, and the table
    // keeps its size.
    if (!node->GetDefinition()) {
        nodes_.resize(slotsBefore);
        return -51;
    }
    node->serial_ = ++lastNodeSerial_;
    nodes_[handle] = std::move(node);
    // A slot the provider chose stays in the heap as a stale entry.
    if (!freeSlots_.empty() && freeSlots_.front() == handle) {
        std::pop_heap(freeSlots_.begin(), freeSlots_.end(), std::greater<int>());
        freeSlots_.pop_back();
    }
    IndexId(chosen.c_str(), handle);
    ++nodeCount_;
    CountKinds(*nodes_[handle], 1);
    // A node of a kind only influence diagrams have turns the network into one (or one more decision
    // into a diagram), and an equation node is discretized over the whole model: no value computed
    // before is known to be what an update now gives.
    if (IsDecisionDiagramType(typeCode) || typeCode == QUV_TYPE_EQUATION) InvalidateEveryValue();
    return handle;
}

// ---- Renaming ----

int QUV_network::RefuseTakenNodeId(int code, const char* id, int self) {
    const int holder = FindNode(id);
    if (holder >= 0 && holder != self) {
        return logger_->LogFormat(code, "Node id '%s' is already the id of the node with handle %d", id, holder);
    }
    return logger_->LogFormat(code, "Node id '%s' is already the id of a submodel", id);
}

int QUV_network::ChangeNodeId(int handle, const char* oldId, const char* newId) {
    if (!newId || !QUV_isValidId(newId)) {
        return logger_->LogFormat(-30, "Node id '%s' is no identifier: %s", newId ? newId : "", QUV_ID_RULE);
    }
    QUV_node* node = GetNode(handle);
    if (!node) return -2;
    if (oldId && std::strcmp(oldId, newId) == 0) return 0;
    if (!(loadingFlags_ & QUV_LOADING_IDS_VALID) && IdInUse(newId, handle)) return RefuseTakenNodeId(-32, newId, handle);
    for (int child : node->GetChildren()) {
        if (QUV_node* c = GetNode(child)) c->GetDefinition()->OnParentIdChanged(handle, oldId, newId);
    }
    node->GetDefinition()->OnIdChanged(oldId, newId);
    if (temporal_) temporal_->RenameNodeInTemporalEquations(oldId, newId);
    return 0;
}

// ---- Deleting ----

int QUV_network::DeleteNode(int handle) {
    QUV_node* node = GetNode(handle);
    if (!node) return logger_->LogFormat(-2, "Handle %d names no node", handle);
    orderValid_ = false;
    // What the node's arcs join goes at once, while the arcs still join it; the arcs then go without
    // each looking again.
    InvalidateForEdit(handle);
    const UnchangedValues invalidated(*this);
    if (temporal_) temporal_->RemoveNode(handle);
    {
        // The forced outcomes around the node are derived again once, when all its arcs are gone: arc
        // by arc, each would go through the evidence around all the others again.
        BatchedRederivation batch(*this);
        // From the last arc back: each goes without moving the others (a node of n children would
        // otherwise cost the square of n).
        while (node->GetChildren().GetSize() > 0) {
            int res = DeleteArc(handle, node->GetChildren()[node->GetChildren().GetSize() - 1], QUV_ORDINARY_ARC);
            if (res != 0) return res;
        }
        while (node->GetParents().GetSize() > 0) {
            int res = DeleteArc(node->GetParents()[node->GetParents().GetSize() - 1], handle, QUV_ORDINARY_ARC);
            if (res != 0) return res;
        }
    }
    QUV_intArray costChildren = node->GetCostChildren();
    for (int child : costChildren) DeleteCostArc(handle, child);
    QUV_intArray costParents = node->GetCostParents();
    for (int parent : costParents) DeleteCostArc(parent, handle);
    if (node->IsTarget()) --targetCount_;
    UnindexId(node->GetId(), handle);
    CountKinds(*node, -1);
    nodes_[handle].reset();
    --nodeCount_;
    NoteFreeSlot(handle);
    cases_->Synchronise([&](QUV_case& c) { c.OnNodeDeleted(handle); });
    return 0;
}

int QUV_network::DeleteAllNodes() {
    for (int h = GetSlotCount() - 1; h >= 0; --h) {
        if (nodes_[h]) DeleteNode(h);
    }
    return 0;
}

// The submodel tree of a network.

#include "core/submodel.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/network.h"
#include "core/node.h"
#include "core/string_array.h"
#include "core/work_count.h"

namespace {

void SetLayoutDefaults(QUV_screenInfo& info, int borderThickness) {
    // Starting from a fresh object puts the centre at 0 and leaves the alignment and bar-chart
    // sizes unset, whatever info held before.
    info = QUV_screenInfo();
    info.width = 76;
    info.height = 36;
    info.color = 0xf7f6e5;
    info.selectionColor = 0xbbbbbb;
    info.font = 1;
    info.fontColor = 0;
    info.borderThickness = borderThickness;
    info.borderColor = 0xbb0000;
}

}  // namespace

int QUV_submodelTable::Refuse(int code, const std::string& text) const {
    // A table without a network has no logger, so the code is returned and the text is dropped.
    // With one, the caller gets what Log returns.
    return net_ ? net_->GetLogger().Log(code, text.c_str()) : code;
}

std::string QUV_submodelTable::Describe(int handle) const {
    if (SlotOf(handle) == 0) return "the network";
    const QUV_submodel* sub = GetSubmodel(handle);
    // A bad handle or a missing id gives empty quotes, so this can be used in a message without
    // checking the handle first.
    return "submodel '" + std::string(sub && sub->header.GetId() ? sub->header.GetId() : "") + "'";
}

QUV_submodelTable::QUV_submodelTable(QUV_network* net) : net_(net) {
    // Slot 0 is the main submodel, the root of the tree. It must exist before ResetDefaultLayout,
    // which writes into it.
    slots_.resize(1);
    slots_[0].submodel = std::make_unique<QUV_submodel>("Sub0");
    slots_[0].parent = QUV_SUBMODEL_NO_PARENT;
    ResetDefaultLayout();
}

QUV_submodelTable::QUV_submodelTable(QUV_network* net, const QUV_submodelTable& other)
    : net_(net),
      slots_(other.slots_.size()),
      growthStep_(other.growthStep_),
      nodeDefaults_(other.nodeDefaults_),
      submodelDefaults_(other.submodelDefaults_) {
    // Slots keep their numbers, free ones included, so a handle into the other table means the
    // same submodel here. The submodels themselves are copied, not shared. The id index and the
    // free-slot hint are not taken over.
    for (size_t i = 0; i < other.slots_.size(); ++i) {
        slots_[i].parent = other.slots_[i].parent;
        slots_[i].children = other.slots_[i].children;
        if (other.slots_[i].submodel) slots_[i].submodel = std::make_unique<QUV_submodel>(*other.slots_[i].submodel);
    }
}

void QUV_submodelTable::ResetDefaultLayout() {
    SetLayoutDefaults(submodelDefaults_, 3);
    SetLayoutDefaults(nodeDefaults_, 1);
    QUV_submodel& main = *slots_[0].submodel;
    // Of the existing submodels only the main one takes the new box; the others keep the box they
    // were given in AddSubmodel.
    main.box = submodelDefaults_;
    main.backgroundColor = 0xffffff;
}

bool QUV_submodelTable::IsLiveSlot(int slot) const {
    return slot >= 0 && slot < GetSlotCount() && slots_[slot].submodel != nullptr;
}

int QUV_submodelTable::SlotOf(int handle) const {
    if (handle < 0) return -2;
    // Bit 15 marks a submodel handle and is dropped here, so 0x8003 and a bare 3 both lead to slot
    // 3. Negative values are refused first, because clearing a bit in them would not give a slot
    // number.
    int slot = handle & ~0x8000;
    return IsLiveSlot(slot) ? slot : -2;
}

bool QUV_submodelTable::IsValidHandle(int handle) const { return SlotOf(handle) >= 0; }

int QUV_submodelTable::TakeFreeSlot() {
    // No slot below firstFreeCandidate_ is free: taking a slot moves the hint just past it, and
    // DeleteSubmodel lowers it again. The caller must fill the slot it gets, since later searches
    // start behind it.
    for (int s = firstFreeCandidate_; s < GetSlotCount(); ++s) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        if (!slots_[s].submodel) {
            firstFreeCandidate_ = s + 1;
            return s;
        }
    }
    // Slot numbers share the handle with bit 15, so they must stay below it.
    int first = GetSlotCount();
    if (first >= 0x8000) return -2;
    int grown = first + growthStep_;
    // The growth is cut off at 0x8000 slots: from 0x7ffe with a step of 5, only slots 0x7ffe and
    // 0x7fff are added. Slots beyond the first new one stay free for later calls.
    slots_.resize(static_cast<size_t>(grown > 0x8000 ? 0x8000 : grown));
    firstFreeCandidate_ = first + 1;
    return first;
}

int QUV_submodelTable::AddSubmodel(int parent, const char* id) {
    int parentSlot = SlotOf(parent);
    if (parentSlot < 0) return -2;
    // Tested before a slot is taken, so that a refused id leaves the table unchanged.
    if (id && FindSubmodel(id) >= 0) return -2;
    int slot = TakeFreeSlot();
    if (slot < 0) return -2;
    std::string chosen;
    if (id) {
        chosen = id;
    } else {
        // Numbering starts at the slot, and goes on while the name is in use: slot 3 gets "Sub3",
        // or "Sub4" if another submodel already has the id "Sub3".
        for (long long n = slot;; ++n) {
            chosen = "Sub" + std::to_string(n);
            if (FindSubmodel(chosen.c_str()) < 0) break;
        }
    }
    auto sub = std::make_unique<QUV_submodel>(chosen.c_str());
    sub->box = submodelDefaults_;
    slots_[slot].submodel = std::move(sub);
    slots_[slot].parent = parentSlot;
    ++slots_[parentSlot].children;
    // The id is held by no other submodel (it was looked up above), so the index stays whole.
    if (indexed_) slotById_.emplace(chosen, slot);
    return Handle(slot);
}

int QUV_submodelTable::DeleteSubmodel(int handle) {
    int slot = SlotOf(handle);
    if (slot == 0) return Refuse(-2, "The main submodel, which is the network itself, cannot be deleted");
    if (slot < 0) return -2;
    int parentSlot = slots_[slot].parent;
    // The submodels directly inside the deleted one move up to its parent; deeper ones keep their
    // place below these.
    for (Slot& s : slots_) {
        if (s.submodel && s.parent == slot) s.parent = parentSlot;
    }
    // The parent gains the deleted slot's children and loses the slot itself: with 3 children, one
    // of which had 2 of its own, it ends with 4.
    slots_[parentSlot].children += slots_[slot].children - 1;
    slots_[slot].children = 0;
    // Nodes move up to the parent as well. Left alone they would refer to a free slot, and would
    // turn up inside whichever submodel AddSubmodel puts there next.
    if (net_) {
        for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
            QUV_node* node = net_->GetNode(h);
            if ((node->GetSubmodel() & ~0x8000) == slot) node->SetSubmodel(Handle(parentSlot));
        }
    }
    slots_[slot].submodel.reset();
    slots_[slot].parent = QUV_SUBMODEL_FREE_SLOT;
    firstFreeCandidate_ = std::min(firstFreeCandidate_, slot);
    // The index still maps the deleted id to this slot, so the next lookup must rebuild it.
    indexed_ = false;
    return 0;
}

int QUV_submodelTable::GetParentSlot(int slot) const {
    if (!IsLiveSlot(slot)) return -2;
    return slots_[slot].parent;
}

int QUV_submodelTable::GetParent(int handle) const {
    int slot = SlotOf(handle);
    if (slot < 0) return -2;
    int parent = slots_[slot].parent;
    // The root's marker is no slot number, so it is handed on as it is instead of being turned
    // into a handle.
    return parent == QUV_SUBMODEL_NO_PARENT ? QUV_SUBMODEL_NO_PARENT : Handle(parent);
}

bool QUV_submodelTable::IsAncestorSlot(int slot, int ancestor) const {
    if (!IsLiveSlot(slot) || !IsLiveSlot(ancestor)) return false;
    // A submodel without children is no one's ancestor: a reader moves each new submodel under its
    // parent before anything lies inside it, and a walk up from the parent would make a deep tree cost
    // the square of its depth.
    if (slots_[ancestor].children == 0) return false;
    // The tree has no cycles, so the walk ends at the root within slot-count steps; the bound keeps
    // it finite all the same.
    int steps = GetSlotCount();
    // Starts at the parent, so a slot does not count as its own ancestor; SetParent tests for that
    // case separately. A negative parent ends the walk.
    for (int s = slots_[slot].parent; s >= 0 && steps-- > 0; s = slots_[s].parent) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        if (s == ancestor) return true;
    }
    return false;
}

int QUV_submodelTable::SetParent(int handle, int newParent) {
    int slot = SlotOf(handle);
    int parentSlot = SlotOf(newParent);
    if (slot == 0) {
        return Refuse(-2, "The main submodel, which is the network itself, has no parent submodel");
    }
    if (slot < 0 || parentSlot < 0) return -2;
    // Refusing these two cases is what keeps the tree free of cycles. CollectDescendantSlots
    // relies on that, as it does not check whether it has already visited a slot.
    if (parentSlot == slot || IsAncestorSlot(parentSlot, slot)) {
        std::string text = Describe(newParent) + (parentSlot == slot ? " is " : " lies inside ") +
                           Describe(handle) + ", which cannot lie inside it";
        // Describe begins in lower case for use within a sentence, but here its text opens the
        // message.
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return Refuse(-2, text);
    }
    // The child counts must follow each move, because IsAncestorSlot skips its walk when the count
    // is 0. If the parent stays the same, the two changes cancel out.
    --slots_[slots_[slot].parent].children;
    slots_[slot].parent = parentSlot;
    ++slots_[parentSlot].children;
    return 0;
}

// The table keeps ownership. The pointer holds until that submodel is deleted; growth of the slot
// list does not move the object, as the slots hold it by pointer.
QUV_submodel* QUV_submodelTable::GetSubmodel(int handle) {
    int slot = SlotOf(handle);
    return slot < 0 ? nullptr : slots_[slot].submodel.get();
}

const QUV_submodel* QUV_submodelTable::GetSubmodel(int handle) const {
    int slot = SlotOf(handle);
    return slot < 0 ? nullptr : slots_[slot].submodel.get();
}

int QUV_submodelTable::GetFirst() const {
    for (int s = 0; s < GetSlotCount(); ++s) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        if (slots_[s].submodel) return Handle(s);
    }
    return -2;
}

int QUV_submodelTable::GetNext(int handle) const {
    int slot = SlotOf(handle);
    // The handle must still be live, so a loop that deletes submodels has to fetch the next handle
    // before deleting the current one.
    if (slot < 0) return -2;
    for (int s = slot + 1; s < GetSlotCount(); ++s) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        if (slots_[s].submodel) return Handle(s);
    }
    return -2;
}

void QUV_submodelTable::IndexIds() const {
    const uint64_t generation = QUV_headerIdGeneration();
    // The index is reused only while no deletion has cleared indexed_ and the id generation is the
    // one it was built under; otherwise it is built afresh from the slots.
    if (indexed_ && indexedGeneration_ == generation) return;
    slotById_.clear();
    for (int s = 0; s < GetSlotCount(); ++s) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        const QUV_submodel* sub = slots_[s].submodel.get();
        // emplace keeps the entry already there, so if two submodels carry the same id, the one in
        // the lower slot is found.
        if (sub && sub->header.GetId()) slotById_.emplace(sub->header.GetId(), s);
    }
    indexedGeneration_ = generation;
    indexed_ = true;
}

int QUV_submodelTable::FindSubmodel(const char* id) const {
    if (!id) return -2;
    IndexIds();
    QUV_countWork(QUV_WORK_SUBMODEL_STEP);
    const auto found = slotById_.find(id);
    return found == slotById_.end() ? -2 : Handle(found->second);
}

int QUV_submodelTable::IsIdUsed(const char* id) const { return FindSubmodel(id) >= 0 ? 1 : 0; }

int QUV_submodelTable::SetSubmodelId(int handle, const char* id) {
    QUV_submodel* sub = GetSubmodel(handle);
    if (!sub) return -2;
    const std::string what = SlotOf(handle) == 0 ? "Network id '" : "Submodel id '";
    if (!QUV_isValidId(id)) {
        return Refuse(-30, what + (id ? id : "") + "' is no identifier: " + QUV_ID_RULE);
    }
    // Two submodels with one id cannot be told apart in a file, whose submodel references are ids.
    const int holder = FindSubmodel(id);
    // Finding the submodel itself is no conflict, so setting an id it already has is allowed.
    // Slots are compared because the caller's handle may come without bit 15.
    if (holder >= 0 && SlotOf(holder) != SlotOf(handle)) {
        return Refuse(-32, what + id + "' is already the id of " + Describe(holder));
    }
    // The network's id is read before its nodes, and a node is refused the id of the network that
    // holds it, so such a network would not read back. Another submodel may share a node's id, as
    // AddSubmodel allows; the one format that cannot hold that refuses it when writing.
    if (SlotOf(handle) == 0 && net_ && net_->GetNumberOfNodes() > 0 && net_->FindNode(id) >= 0) {
        return Refuse(-32, what + id + "' is already the id of the node with handle " +
                               std::to_string(net_->FindNode(id)));
    }
    // The index is not touched here; IndexIds notices a new id through the generation number.
    return sub->header.SetId(id);
}

int QUV_submodelTable::GetCount() const {
    int count = 0;
    // The main submodel is counted too, so a network without further submodels gives 1.
    for (const Slot& s : slots_) count += s.submodel ? 1 : 0;
    return count;
}

int QUV_submodelTable::GetChildSubmodels(int handle, QUV_intArray& out) const {
    int slot = SlotOf(handle);
    if (slot < 0) return -2;
    int added = 0;
    for (int s = 0; s < GetSlotCount(); ++s) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        // Only direct children match. They are appended in slot order to whatever out already
        // holds, and the return value counts just the new ones.
        if (slots_[s].submodel && slots_[s].parent == slot) {
            out.Add(Handle(s));
            ++added;
        }
    }
    return added;
}

int QUV_submodelTable::GetSubmodelSlotOfNode(int node) const {
    const QUV_node* n = net_ ? net_->GetNode(node) : nullptr;
    // Gives a bare slot, not a handle, so that callers can compare it with slot numbers directly.
    return n ? (n->GetSubmodel() & ~0x8000) : -2;
}

int QUV_submodelTable::GetNodesInSubmodel(int handle, QUV_intArray& out) const {
    int slot = SlotOf(handle);
    if (slot < 0) return -2;
    int added = 0;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        // Nodes in nested submodels are left out; GetAllNodesInSubmodel includes them.
        if (GetSubmodelSlotOfNode(h) == slot) {
            out.Add(h);
            ++added;
        }
    }
    return added;
}

// The live child slots of every slot, in slot order: those of slot s are order[start[s]] up to
// order[start[s + 1]]. One pass over the slots, where a search for each parent's children would look at
// every slot once per submodel.
void QUV_submodelTable::ListChildSlots(std::vector<int>& start, std::vector<int>& order) const {
    const int count = GetSlotCount();
    start.assign(static_cast<size_t>(count) + 1, 0);
    for (int s = 0; s < count; ++s) {
        QUV_countWork(QUV_WORK_SUBMODEL_STEP);
        // Each count goes one place past its parent, so that the running sum below turns counts
        // into start positions. With slots 1 and 3 under 0 and slot 2 under 1, start becomes 0, 2,
        // 3, 3, 3 and order 1, 3, 2.
        if (slots_[s].submodel && slots_[s].parent >= 0) ++start[slots_[s].parent + 1];
    }
    for (int s = 0; s < count; ++s) start[s + 1] += start[s];
    order.assign(static_cast<size_t>(start[count]), 0);
    // A separate write position for each parent, so that start itself stays intact for the caller.
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int s = 0; s < count; ++s) {
        if (slots_[s].submodel && slots_[s].parent >= 0) order[next[slots_[s].parent]++] = s;
    }
}

// Marks the slot and every slot below it.
void QUV_submodelTable::CollectDescendantSlots(int slot, std::vector<char>& inside) const {
    inside.assign(slots_.size(), 0);
    std::vector<int> start, order;
    ListChildSlots(start, order);
    // Works as a stack, as the order of marking does not matter. Each slot has one parent and is
    // therefore pushed at most once.
    std::vector<int> pending{slot};
    inside[slot] = 1;
    while (!pending.empty()) {
        const int s = pending.back();
        pending.pop_back();
        for (int i = start[s]; i < start[s + 1]; ++i) {
            inside[order[i]] = 1;
            pending.push_back(order[i]);
        }
    }
}

int QUV_submodelTable::GetAllNodesInSubmodel(int handle, QUV_intArray& out) const {
    int slot = SlotOf(handle);
    if (slot < 0) return -2;
    std::vector<char> inside;
    CollectDescendantSlots(slot, inside);
    int added = 0;
    for (int h = net_->GetFirstNode(); h >= 0; h = net_->GetNextNode(h)) {
        int s = GetSubmodelSlotOfNode(h);
        // The slot comes from the node, not from this table, so its range is checked before it is
        // used as an index.
        if (s >= 0 && s < GetSlotCount() && inside[s]) {
            out.Add(h);
            ++added;
        }
    }
    return added;
}

int QUV_submodelTable::GetSubmodelsOfNodes(const QUV_intArray& nodes, QUV_intArray& out) const {
    int added = 0;
    for (int node : nodes) {
        int s = GetSubmodelSlotOfNode(node);
        if (s < 0) continue;
        // Also skips submodels that out held before the call, and these are not counted in the
        // result. Nodes that cannot be found were passed over above.
        if (out.FindPosition(Handle(s)) >= 0) continue;
        out.Add(Handle(s));
        ++added;
    }
    return added;
}

void QUV_submodelTable::ListBreadthFirst(QUV_intArray& out) const {
    // Unlike the lists above, which append, this one starts afresh, because the loop below reads
    // out from position 0 as its queue.
    out.Flush();
    std::vector<int> start, order;
    ListChildSlots(start, order);
    // Level by level, each level's children under each slot of the level before in list order: the
    // output itself is the queue.
    out.Add(0);
    for (int i = 0; i < out.GetSize(); ++i) {
        const int s = out[i];
        for (int k = start[s]; k < start[s + 1]; ++k) out.Add(order[k]);
    }
    // The entries had to stay bare slots while they served as indexes into start; only now do they
    // become handles. For slots 1 and 3 under 0 and 2 under 1, the result is 0x8000, 0x8001,
    // 0x8003, 0x8002.
    for (int i = 0; i < out.GetSize(); ++i) out[i] |= 0x8000;
}

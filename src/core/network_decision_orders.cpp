// Orders of nodes for the influence-diagram solvers and diagnosis, derived from the graph alone.

#include <strings.h>

#include <vector>

#include "core/network.h"
#include "core/node.h"
#include "decisions/value_of_info.h"
#include "definitions/node_def.h"

namespace {

// Replaces list by the nodes of order that occur in it, in that order, each once.
void FilterByOrder(const QUV_intArray& order, QUV_intArray& list, int slots) {
    // The flags are indexed by handle, so handles outside 0..slots-1 are skipped here and below
    // rather than read or written out of bounds.
    std::vector<char> wanted(slots > 0 ? slots : 0, 0);
    for (int h : list) {
        if (h >= 0 && h < slots) wanted[h] = 1;
    }
    // The list may be emptied only now that its members are flagged. Repeated handles share one
    // flag, so with order {4, 1, 3} a list {3, 4, 3} becomes {4, 3}.
    list.Flush();
    for (int h : order) {
        if (h >= 0 && h < slots && wanted[h]) list.Add(h);
    }
}

}  // namespace

// Takes the decisions in topological order and puts the unlisted direct parents of each just
// before it; whatever is left follows at the end. More distant ancestors are not pulled forward:
// for X -> A -> D with decision D the result is A, D, X, so this is not a topological order.
int QUV_network::GetPartialOrder(QUV_intArray& out) {
    out.Flush();
    const QUV_intArray topo = GetTopologicalOrder();
    std::vector<char> listed(GetSlotCount(), 0);
    for (int d : topo) {
        if ((GetNode(d)->GetDefinition()->GetType() & QUV_TYPE_BIT_DECISION) == 0) continue;
        const QUV_intArray& parents = GetNode(d)->GetParents();
        // Walking topo instead of the parent list keeps the parents of one decision in topological
        // order among themselves.
        for (int h : topo) {
            if (!listed[h] && parents.FindPosition(h) >= 0) {
                listed[h] = 1;
                out.Add(h);
            }
        }
        if (!listed[d]) {
            listed[d] = 1;
            out.Add(d);
        }
    }
    for (int h : topo) {
        if (!listed[h]) out.Add(h);
    }
    return 0;
}

int QUV_network::SortByPartialOrder(QUV_intArray& list) {
    QUV_intArray order;
    GetPartialOrder(order);
    FilterByOrder(order, list, GetSlotCount());
    return 0;
}

// Depth-first walk along cost parents that emits a node once its parents are done, so without a
// cycle cost parents precede their children.
void QUV_network::GetCostOrder(QUV_intArray& out) {
    out.Flush();
    ClearMarks(QUV_MARK_PLACED);
    if (GetNumberOfNodes() == 0) return;
    // Explicit stack: a long chain of cost arcs must not exhaust the call stack. A node is marked on
    // entry, so a cost cycle is entered once and the walk ends.
    std::vector<std::pair<int, int>> stack;
    for (int start = GetFirstNode(); start >= 0; start = GetNextNode(start)) {
        if (GetNode(start)->HasMark(QUV_MARK_PLACED)) continue;
        GetNode(start)->SetMark(QUV_MARK_PLACED);
        stack.push_back({start, 0});
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const QUV_intArray& costParents = GetNode(node)->GetCostParents();
            if (next < costParents.GetSize()) {
                // The index must advance before the push below: push_back can reallocate the stack
                // and leave node and next dangling, so the loop fetches them afresh.
                const int p = costParents[next++];
                QUV_node* parent = GetNode(p);
                if (parent && !parent->HasMark(QUV_MARK_PLACED)) {
                    parent->SetMark(QUV_MARK_PLACED);
                    stack.push_back({p, 0});
                }
                continue;
            }
            out.Add(node);
            stack.pop_back();
        }
    }
}

int QUV_network::SortByCostOrder(QUV_intArray& list) {
    QUV_intArray order;
    GetCostOrder(order);
    FilterByOrder(order, list, GetSlotCount());
    return 0;
}

// The start node is not marked up front, so it appears in the result only when a cost cycle leads
// back to it.
int QUV_network::GetCostDescendants(int handle, QUV_intArray& out) {
    out.Flush();
    if (!IsValidHandle(handle)) return -2;
    ClearMarks(QUV_MARK_DESCENDANT);
    std::vector<int> stack{handle};
    while (!stack.empty()) {
        const int h = stack.back();
        stack.pop_back();
        for (int c : GetNode(h)->GetCostChildren()) {
            QUV_node* child = GetNode(c);
            if (!child || child->HasMark(QUV_MARK_DESCENDANT)) continue;
            child->SetMark(QUV_MARK_DESCENDANT);
            stack.push_back(c);
        }
    }
    // Collecting by marks gives the network's node order, not the order of the walk.
    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        if (GetNode(h)->HasMark(QUV_MARK_DESCENDANT)) out.Add(h);
    }
    return 0;
}

// An unknown handle, a missing property and any value but "true" in any letter case all give 0;
// "1" or "yes" does not count.
int QUV_network::HasTestGroupCost(int handle) const {
    const QUV_node* node = GetNode(handle);
    if (!node) return 0;
    const QUV_userProperties& props = node->GetHeader().GetUserProperties();
    const int i = props.FindProperty("DIAG_TESTGROUPCOST");
    if (i < 0) return 0;
    const char* value = props.GetValue(i);
    return value && strcasecmp(value, "True") == 0 ? 1 : 0;
}

// The workspace lasts for this one call, and the status of the update is passed on unchanged.
int QUV_network::UpdateValueOfInfo(QUV_valueOfInfo& analysis) {
    QUV_voiWorkspace workspace;
    return QUV_valueOfInfo::Update(workspace, analysis);
}

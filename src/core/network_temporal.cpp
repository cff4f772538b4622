// The network's temporal operations, forwarded to its temporal structure (made on first use).

#include <algorithm>
#include <new>
#include <string>

#include "core/case_library.h"
#include "core/memory_capacity.h"
#include "core/network.h"
#include "core/node.h"
#include "definitions/node_val.h"
#include "equations/temporal_network.h"

int QUV_network::AddTemporalArc(int parent, int child, int order) {
    return EnsureTemporalNetwork().AddTemporalArc(parent, child, order);
}

int QUV_network::DeleteTemporalArc(int parent, int child, int order) {
    return EnsureTemporalNetwork().DeleteTemporalArc(parent, child, order);
}

bool QUV_network::TemporalArcExists(int parent, int child, int order) {
    return EnsureTemporalNetwork().TemporalArcExists(parent, child, order);
}

int QUV_network::GetTemporalParents(int handle, int order, QUV_intArray& out) {
    return EnsureTemporalNetwork().GetTemporalParents(handle, order, out);
}

int QUV_network::GetTemporalParentIndex(int parent, int child, int order) {
    return EnsureTemporalNetwork().GetTemporalParentIndex(parent, child, order);
}

int QUV_network::GetTemporalChildren(int handle, std::vector<std::pair<int, int>>& out) {
    return EnsureTemporalNetwork().GetTemporalChildren(handle, out);
}

int QUV_network::GetTemporalOrders(int handle, QUV_intArray& out) {
    return EnsureTemporalNetwork().GetTemporalOrders(handle, out);
}

int QUV_network::GetUnrolledParents(int handle, int order, std::vector<std::pair<int, int>>& out) {
    int definitionNode = -1;
    return EnsureTemporalNetwork().GetUnrolledParents(handle, order, out, definitionNode);
}

int QUV_network::GetAllUnrolledParents(int handle, std::vector<std::pair<int, int>>& out) {
    return GetUnrolledParents(handle, QUV_ALL_TEMPORAL_ORDERS, out);
}

int QUV_network::GetMaxNodeTemporalOrder(int handle) { return EnsureTemporalNetwork().GetMaxNodeTemporalOrder(handle); }

int QUV_network::GetMaxTemporalOrder() { return temporal_ ? temporal_->GetMaxTemporalOrder() : 0; }

int QUV_network::SetSliceCount(int count) {
    const int status = EnsureTemporalNetwork().SetSliceCount(count);
    if (status != 0) return status;
    InvalidateAllValues();
    // The cases lose the slices the network lost, as its own evidence does.
    cases_->Synchronise([](QUV_case& c) { c.OnSliceCountChanged(); });
    return 0;
}

int QUV_network::Unroll(QUV_network& out, std::vector<int>& mapping) {
    if (!temporal_) return -2;
    return temporal_->Unroll(out, mapping);
}

bool QUV_network::IsSolvedUnrolled() const {
    if (!temporal_) return false;
    for (int h = GetFirstNode(); h >= 0; h = GetNextNode(h)) {
        if (nodes_[h]->GetTemporalType() == QUV_PLATE) return true;
    }
    return false;
}

int QUV_network::QueryUnrolled(const std::function<int(QUV_network&, const std::vector<int>&)>& query) {
    try {
        QUV_network unrolled;
        std::vector<int> mapping;
        if (const int status = Unroll(unrolled, mapping); status != 0) return status;
        const int logged = unrolled.GetLogger().GetNumberOfEntries();
        const int status = query(unrolled, mapping);
        // The unrolled network is private: why it failed belongs in this network's log.
        if (status != 0) QUV_forwardLogEntries(unrolled.GetLogger(), logged, *logger_);
        return status;
    } catch (const std::bad_alloc&) {
        // The unrolled network went with the stack: the figures are the process's without it.
        return logger_->Log(-42, ("ERROR: memory ran out while the unrolled network was solved: " +
                                  QUV_describeMemoryUse()).c_str());
    }
}

void QUV_network::OnEquationBoundsChanged(int handle) {
    // New bounds or intervals change the node's discretization, which the values of the whole network
    // depend on (an equation node makes the walk give up on the network).
    if (!(loadingFlags_ & QUV_LOADING_READING)) InvalidateForEdit(handle);
    if (temporal_) temporal_->OnEquationBoundsChanged(handle);
}

namespace {

// The first descendant of the node in the network's own graph that holds entered evidence, controls
// aside: its handle, -1 for none, -2 for a bad handle.
int EvidenceAmongDescendants(QUV_network& net, int handle) {
    QUV_intArray descendants;
    if (net.GetDescendants(handle, descendants) != 0) return -2;
    for (int d : descendants) {
        const QUV_nodeVal* dv = net.GetNode(d)->GetValue();
        if (dv && dv->IsFlagSet(QUV_VALUE_EVIDENCE) && !dv->IsFlagSet(QUV_VALUE_CONTROLLED)) return d;
    }
    return -1;
}

}  // namespace

int QUV_network::HoldsEvidenceBelow(int handle, std::string* holder) {
    if (!IsValidHandle(handle)) return -2;
    const auto found = [&](QUV_network& net, int h, const std::string& where) {
        if (h < 0) return h == -2 ? -2 : 0;
        if (holder) *holder = "'" + std::string(net.GetNode(h)->GetId()) + "'" + where;
        return 1;
    };
    // Where no node but this one holds an observation, none lies below it in its own graph: setting a
    // control at each node of a network then costs no walk of what lies below each.
    const QUV_nodeVal* own = nodes_[handle]->GetValue();
    const bool observesItself =
        own && own->IsFlagSet(QUV_VALUE_EVIDENCE) && !own->IsFlagSet(QUV_VALUE_CONTROLLED);
    const bool observedElsewhere = observedValues_ > (observesItself ? 1 : 0);
    const int inSlice = observedElsewhere ? EvidenceAmongDescendants(*this, handle) : -1;
    if (inSlice == -2 || !temporal_ || !HasTemporalNodes()) return found(*this, inSlice, "");
    bool laterSlices = false;
    for (const auto& [key, entry] : temporal_->GetAllEvidence()) {
        laterSlices = laterSlices || (key.second >= 1 && entry.kind != QUV_temporalEvidence::kVirtual);
    }
    // The plate's graph holds no later slice and no temporal arc, and it joins a terminal node to
    // every slice: only the unrolled network tells what lies below. Nothing observed anywhere needs no
    // unrolling.
    if (!laterSlices && !observedElsewhere) return 0;
    try {
        QUV_network unrolled;
        std::vector<int> mapping;
        // A network that cannot be unrolled cannot be updated either; its own graph answers then.
        if (temporal_->Unroll(unrolled, mapping) != 0) return found(*this, inSlice, "");
        const int below = EvidenceAmongDescendants(unrolled, handle);
        // A slice copy is named by its plate node and slice, as the caller entered its evidence.
        const size_t plates = mapping.size() / static_cast<size_t>(std::max(temporal_->GetSliceCount(), 1));
        for (size_t k = plates; below >= 0 && plates > 0 && k < mapping.size(); ++k) {
            if (mapping[k] == below) {
                return found(*this, mapping[k % plates], " in slice " + std::to_string(k / plates));
            }
        }
        return found(unrolled, below, "");
    } catch (const std::bad_alloc&) {
        return found(*this, inSlice, "");
    }
}

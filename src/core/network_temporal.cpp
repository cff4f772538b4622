// The network's temporal operations, forwarded to its temporal structure (made on first use).

#include <new>

#include "core/network.h"
#include "core/node.h"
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
    if (status == 0) InvalidateAllValues();
    return status;
}

int QUV_network::Unroll(QUV_network& out, std::vector<int>& mapping) {
    if (!temporal_) return -2;
    return temporal_->Unroll(out, mapping);
}

void QUV_network::OnEquationBoundsChanged(int handle) {
    if (temporal_) temporal_->OnEquationBoundsChanged(handle);
}

#include "equations/temporal_network.h"

#include "core/network.h"

int QUV_temporalNetwork::SetSliceCount(int count) {
    if (count <= 0) return -4;
    sliceCount_ = count;
    return 0;
}

int QUV_temporalNetwork::SetTemporalType(int node, int temporalType) {
    if (temporalType < 0 || temporalType > 3) return -4;
    if (!net_->IsValidHandle(node)) return -2;
    return 0;
}

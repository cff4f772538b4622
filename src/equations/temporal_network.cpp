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

void QUV_temporalNetwork::SetPlatePosition(const int rect[4], int leftWidth, int rightWidth) {
    for (int i = 0; i < 4; ++i) plate_[i] = rect[i];
    leftWidth_ = leftWidth;
    rightWidth_ = rightWidth;
}

void QUV_temporalNetwork::GetPlatePosition(int rect[4], int& leftWidth, int& rightWidth) const {
    for (int i = 0; i < 4; ++i) rect[i] = plate_[i];
    leftWidth = leftWidth_;
    rightWidth = rightWidth_;
}

void QUV_temporalNetwork::GetDefaultPlatePosition(int rect[4], int& leftWidth, int& rightWidth) {
    const int defaults[4] = {320, 170, 600, 300};
    for (int i = 0; i < 4; ++i) rect[i] = defaults[i];
    leftWidth = 120;
    rightWidth = 120;
}

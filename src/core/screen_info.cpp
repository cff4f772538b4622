#include "core/screen_info.h"

#include <climits>

namespace {

void TakeIfUnset(int& mine, int theirs) {
    if (mine == QUV_screenInfo::Unset) mine = theirs;
}

}  // namespace

void QUV_screenInfo::FillUnsetSize(const QUV_screenInfo& other) {
    if (width == 0) width = other.width;
    if (height == 0) height = other.height;
}

namespace {

// The centre, moved the least so that centre - size/2 and centre + size - size/2 are ints.
int CentreWithinInt(int centre, int size) {
    const long long low = static_cast<long long>(centre) - size / 2;
    const long long high = static_cast<long long>(centre) + size - size / 2;
    long long moved = centre;
    if (low < INT_MIN) moved += INT_MIN - low;
    if (high > INT_MAX) moved -= high - INT_MAX;
    return static_cast<int>(moved);
}

}  // namespace

void QUV_screenInfo::KeepBoxWithinInt() {
    centerX = CentreWithinInt(centerX, width);
    centerY = CentreWithinInt(centerY, height);
}

void QUV_screenInfo::FillUnset(const QUV_screenInfo& other) {
    FillUnsetSize(other);
    TakeIfUnset(color, other.color);
    TakeIfUnset(selectionColor, other.selectionColor);
    TakeIfUnset(font, other.font);
    TakeIfUnset(fontColor, other.fontColor);
    TakeIfUnset(borderThickness, other.borderThickness);
    TakeIfUnset(borderColor, other.borderColor);
    TakeIfUnset(align, other.align);
    TakeIfUnset(barChartWidth, other.barChartWidth);
    TakeIfUnset(barChartHeight, other.barChartHeight);
    barChart = other.barChart;
}

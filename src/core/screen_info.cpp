#include "core/screen_info.h"

namespace {

void TakeIfUnset(int& mine, int theirs) {
    if (mine == QUV_screenInfo::Unset) mine = theirs;
}

}  // namespace

void QUV_screenInfo::FillUnsetSize(const QUV_screenInfo& other) {
    if (width == 0) width = other.width;
    if (height == 0) height = other.height;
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

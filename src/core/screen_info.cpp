/*
 * Fills the gaps in one set of display attributes from another, and converts a box between its
 * stored int centre and a 64-bit one. The conversions go through the corner, so that halving an
 * odd size rounds alike in both directions; the exception is an int centre of a sized box, which
 * is stored as given. On the way to storage the corner is clamped to the int range first, and only
 * the sum with half the size may wrap.
 */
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

// The int that value wraps to, as 32-bit arithmetic leaves it.
int Wrapped(long long value) { return static_cast<int>(static_cast<unsigned int>(value)); }

}  // namespace

int QUV_boxCorner(int centre, int size) { return Wrapped(static_cast<long long>(centre) - size / 2); }

long long QUV_boxCentre(int centre, int size) { return static_cast<long long>(QUV_boxCorner(centre, size)) + size / 2; }

int QUV_centreOfCorner(long long corner, int size) {
    // With corner INT_MAX + 5 and size 10, the corner is kept at INT_MAX and the centre wraps to
    // INT_MIN + 4, from which QUV_boxCorner gets INT_MAX again.
    const long long kept = corner < INT_MIN ? INT_MIN : corner > INT_MAX ? INT_MAX : corner;
    return Wrapped(kept + size / 2);
}

int QUV_storedCentre(long long centre, int size) { return QUV_centreOfCorner(centre - size / 2, size); }

int QUV_storedCentreOfSizedBox(long long centre, int size) {
    if (centre >= INT_MIN && centre <= INT_MAX) return static_cast<int>(centre);
    return QUV_storedCentre(centre, size);
}

// Halves the width and height held now, so a size still to be filled in must be set before this
// call.
void QUV_screenInfo::PlaceBoxCentre(long long x, long long y) {
    centerX = QUV_storedCentre(x, width);
    centerY = QUV_storedCentre(y, height);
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

#pragma once

// Display attributes of a node, a submodel or a text box. Colours are 0x00BBGGRR (red in the low
// byte). The box spans from (centerX - width/2, centerY - height/2) to
// (centerX + width - width/2, centerY + height - height/2) in integer arithmetic.
//
// Callers place a box by its corner (left or top edge) and size, both ints, and the centre is stored
// as the int the corner plus half the size wraps to: a box at the far edge of the int range reaches
// past it, and its stored centre lies on the other side. Whatever turns a box into a centre for a file
// or back goes through the corner, in 64 bits, so that such a box is written where it is and read back
// there, never at the other edge.

#include <climits>

// The corner of a box along one axis as callers see it: centre - size/2, wrapped into the int range.
int QUV_boxCorner(int centre, int size);
// The centre of that box in 64 bits: corner + size/2, beyond the int range for a box past its top.
long long QUV_boxCentre(int centre, int size);
// The stored centre of a box of the size whose centre is given in 64 bits: the corner is the nearest
// int to centre - size/2.
int QUV_storedCentre(long long centre, int size);
// The stored centre of a box given by its corner in 64 bits, kept at the nearest int.
int QUV_centreOfCorner(long long corner, int size);
// The centres a box of int corner and size can have: files may give any of them.
inline constexpr long long QUV_LOWEST_BOX_CENTRE = static_cast<long long>(INT_MIN) + INT_MIN / 2;
inline constexpr long long QUV_HIGHEST_BOX_CENTRE = static_cast<long long>(INT_MAX) + INT_MAX / 2;
inline bool QUV_isBoxCentre(long long centre) {
    return centre >= QUV_LOWEST_BOX_CENTRE && centre <= QUV_HIGHEST_BOX_CENTRE;
}
// A centre given in a file with the box's size: an int centre is stored as it is (files written before
// centres were widened hold a box past the top of the range by its wrapped centre); one beyond the int
// range is a box past the edge, stored by its corner (QUV_storedCentre).
int QUV_storedCentreOfSizedBox(long long centre, int size);

class QUV_screenInfo {
public:
    // Marks an attribute that takes the network's default.
    static constexpr int Unset = static_cast<int>(0x80000001u);

    // Centre and size 0, the other attributes unset, no bar chart.
    QUV_screenInfo() = default;

    // Completes this from other: width and height when 0, every other attribute when unset, and the
    // bar-chart flag always. The centre never changes.
    void FillUnset(const QUV_screenInfo& other);
    // Takes only width and height from other, when they are 0.
    void FillUnsetSize(const QUV_screenInfo& other);
    // The box's centre in 64 bits (QUV_boxCentre): what a file that keeps centres holds.
    long long BoxCentreX() const { return QUV_boxCentre(centerX, width); }
    long long BoxCentreY() const { return QUV_boxCentre(centerY, height); }
    // Places the box of the current size on a centre read from a file that keeps the centre alone and
    // gives its nodes the default size: the corner is the nearest int to centre - size/2. A centre
    // written for a smaller box at the edge of the range would otherwise put the corner past it, which
    // wraps round to the far side.
    void PlaceBoxCentre(long long x, long long y);

    int centerX = 0;
    int centerY = 0;
    int width = 0;
    int height = 0;
    int color = Unset;
    int selectionColor = Unset;
    int font = Unset;  // numbered from 1 in the network's font table
    int fontColor = Unset;
    int borderThickness = Unset;
    int borderColor = Unset;
    int align = Unset;  // 2 centre, 3 right
    bool barChart = false;
    int barChartWidth = Unset;
    int barChartHeight = Unset;
};

#pragma once

// Display attributes of a node, a submodel or a text box. Colours are 0x00BBGGRR (red in the low
// byte). The box spans from (centerX - width/2, centerY - height/2) to
// (centerX + width - width/2, centerY + height - height/2) in integer arithmetic.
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
    // Moves the centre the least that makes every corner of the box an int. A file that keeps the
    // centre alone gives its nodes the default size: a centre written for a smaller box at the edge of
    // the int range would otherwise put a corner past it, which wraps round to the far side.
    void KeepBoxWithinInt();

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

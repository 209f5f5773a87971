// Cubic segments halved by de Casteljau's construction and flatness measured against the line from
// an anchor to the single quadratic's control point.

#include "courseplayer/vector/CubicSplit.h"

namespace tapestry::vector {

double squaredLineDistance(double x1, double y1, double x2, double y2, double px, double py)
{
    // The cross product is twice the area of the triangle formed by the three points. Its square
    // divided by the squared length of the base is the squared height, so no square root is
    // needed.
    double cross = (y2 - y1) * (px - x1) - (x2 - x1) * (py - y1);
    return cross * cross / ((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
}

QuadPoint quadControlPoint(const CubicSegment& c)
{
    // Each end proposes a control point, (3 * control - anchor) / 2, and the two are averaged.
    // With anchors 0 and 6 and controls 2 and 4, both ends give 3, so the cubic is matched
    // exactly.
    return { ((3 * c.controlAX - c.anchorAX) / 2 + (3 * c.controlBX - c.anchorBX) / 2) / 2,
        ((3 * c.controlAY - c.anchorAY) / 2 + (3 * c.controlBY - c.anchorBY) / 2) / 2 };
}

bool needsSplit(const CubicSegment& c, double limit)
{
    QuadPoint q = quadControlPoint(c);
    // Strict comparisons: a distance that is not a number never asks for a split.
    if (limit < squaredLineDistance(c.anchorAX, c.anchorAY, q.x, q.y, c.controlAX, c.controlAY))
        return true;
    return limit < squaredLineDistance(c.anchorBX, c.anchorBY, q.x, q.y, c.controlBX, c.controlBY);
}

void halve(const CubicSegment& c, CubicSegment& first, CubicSegment& second)
{
    // On one axis, with anchors 0 and 8 and controls 0 and 8, the midpoints are 0, 4 and 8, then 2
    // and 6, then 4, which is the point on the curve at t = 0.5.
    double p01x = (c.anchorAX + c.controlAX) / 2, p01y = (c.anchorAY + c.controlAY) / 2;
    double p12x = (c.controlAX + c.controlBX) / 2, p12y = (c.controlAY + c.controlBY) / 2;
    double p23x = (c.controlBX + c.anchorBX) / 2, p23y = (c.controlBY + c.anchorBY) / 2;
    double p012x = (p01x + p12x) / 2, p012y = (p01y + p12y) / 2;
    double p123x = (p12x + p23x) / 2, p123y = (p12y + p23y) / 2;
    double mx = (p012x + p123x) / 2, my = (p012y + p123y) / 2;
    // `c` must not be the same object as `first`: `second` still reads anchor B from `c` after
    // `first` is written. Both halves share (mx, my), so they join without a gap.
    first = { c.anchorAX, c.anchorAY, mx, my, p01x, p01y, p012x, p012y };
    second = { mx, my, c.anchorBX, c.anchorBY, p123x, p123y, p23x, p23y };
}

std::vector<CubicSegment> splitCurve(const CubicSegment& c, bool adaptive, int level, double limit)
{
    bool split = adaptive ? (level < kAdaptiveSplitLevels && needsSplit(c, limit)) : level > 0;
    if (!split)
        return { c };
    CubicSegment first, second;
    halve(c, first, second);
    // Adaptive mode counts up to kAdaptiveSplitLevels, the other counts down to 0; either way the
    // recursion ends.
    int next = adaptive ? level + 1 : level - 1;
    std::vector<CubicSegment> out = splitCurve(first, adaptive, next);
    std::vector<CubicSegment> rest = splitCurve(second, adaptive, next);
    // The first half's pieces go before the second's, which keeps them in order from anchor A to
    // anchor B.
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

int splitCount(const CubicSegment& c, double limit)
{
    CubicSegment current = c;
    int count = 0;
    while (count < kSplitCountDepth && needsSplit(current, count == 0 ? limit : kCubicFlatness)) {
        CubicSegment first, second;
        halve(current, first, second);
        // Only the half at anchor A is followed; the other one is dropped, so a bend near anchor B
        // does not add to the count once it lies outside that half.
        current = first;
        ++count;
    }
    return count;
}

} // namespace tapestry::vector

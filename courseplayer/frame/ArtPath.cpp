// The geometry of the frame's vector chrome: corners are one quadratic curve whose control point is
// the rectangle's corner, arcs are curves of at most one arc step each.

#include "courseplayer/frame/ArtPath.h"

#include <cmath>

namespace tapestry::frame::art {

namespace {

void move(Path& p, double x, double y) { p.push_back({ Step::Move, x, y }); }
void line(Path& p, double x, double y) { p.push_back({ Step::Line, x, y }); }
// Takes the control point first and the end point second, while Step keeps the end point first;
// the swap happens here and nowhere else.
void curve(Path& p, double cx, double cy, double x, double y) { p.push_back({ Step::Curve, x, y, cx, cy }); }

// The outline clockwise from the top edge, ending where the top-left corner meets the top edge.
void outerClockwise(Path& p, double x, double y, double x2, double y2, Corners c, double r)
{
    // Adds no move of its own: the caller must already have put the pen on the top edge. The
    // radius is not limited here, so one larger than half a side makes the corners overlap. For a
    // 100 x 50 box at 0,0 with r = 10 the first steps are a line to (90, 0) and a curve to (100,
    // 10).
    if (c.topRight) {
        line(p, x2 - r, y);
        curve(p, x2, y, x2, y + r);
    } else {
        line(p, x2, y);
    }
    if (c.bottomRight) {
        line(p, x2, y2 - r);
        curve(p, x2, y2, x2 - r, y2);
    } else {
        line(p, x2, y2);
    }
    if (c.bottomLeft) {
        line(p, x + r, y2);
        curve(p, x, y2, x, y2 - r);
    } else {
        line(p, x, y2);
    }
    if (c.topLeft) {
        line(p, x, y + r);
        curve(p, x, y, x + r, y);
    } else {
        line(p, x, y);
    }
}

// The outline counter-clockwise from the top edge: top-left, bottom-left, bottom-right, top-right.
void innerCounterClockwise(Path& p, double x, double y, double x2, double y2, Corners c, double s)
{
    if (c.topLeft) {
        line(p, x + s, y);
        curve(p, x, y, x, y + s);
    } else {
        line(p, x, y);
    }
    if (c.bottomLeft) {
        line(p, x, y2 - s);
        curve(p, x, y2, x + s, y2);
    } else {
        line(p, x, y2);
    }
    if (c.bottomRight) {
        line(p, x2 - s, y2);
        curve(p, x2, y2, x2, y2 - s);
    } else {
        line(p, x2, y2);
    }
    if (c.topRight) {
        line(p, x2, y + s);
        curve(p, x2, y, x2 - s, y);
    } else {
        line(p, x2, y);
    }
}

// Halves go up, also below zero: 12.5 gives 13 and -2.5 gives -2, where std::round would give -3.
double roundHalfUp(double value) { return std::floor(value + 0.5); }

double arcX(double cx, double r, double t) { return cx + r * std::cos(t); }
double arcY(double cy, double r, double t) { return cy + r * std::sin(t); }

} // namespace

Path roundRect(double x, double y, double w, double h, double r)
{
    Path p;
    move(p, x + r, y);
    outerClockwise(p, x, y, x + w, y + h, Corners {}, r);
    return p;
}

Path roundCornerRect(double x, double y, double w, double h, Corners c, double r)
{
    // With no radius the choice of corners makes no difference: the curves shrink to points on the
    // corners and the outline is a plain rectangle.
    if (r == 0)
        return roundRect(x, y, w, h, 0);
    Path p;
    // The start has to be the point where outerClockwise ends, x + r for a round top-left corner
    // and x for a square one, or the outline would not close.
    move(p, c.topLeft ? x + r : x, y);
    outerClockwise(p, x, y, x + w, y + h, c, r);
    return p;
}

double innerRadius(double w, double h, double r, double b)
{
    // A border thicker than the radius gives a negative value here, which ends as 0, a square
    // inner corner. The limits use the outer size: w = 30, h = 11, r = 10, b = 2 gives 8, which is
    // over 5.5 and becomes 5.
    double s = r - b;
    if (s > h * 0.5)
        s = std::floor(h * 0.5);
    if (w * 0.5 < s)
        s = std::floor(w * 0.5);
    return s < 0 ? 0 : s;
}

Path roundBorder(double x, double y, double w, double h, Corners c, double r, double b)
{
    double hw = roundHalfUp(w * 0.5);
    double s = innerRadius(w, h, r, b);
    double ix = x + b;
    double iy = y + b;
    double ix2 = x + w - b;
    double iy2 = y + h - b;
    Path p;
    // The pen starts just right of the seam, goes round the outside to its left edge, drops to the
    // inner outline, goes round that the other way and climbs back up the right edge. Both
    // outlines thus form one closed path.
    move(p, x + hw + kSeam, y);
    outerClockwise(p, x, y, x + w, y + h, c, r);
    line(p, x + hw, y);
    line(p, x + hw, iy);
    innerCounterClockwise(p, ix, iy, ix2, iy2, c, s);
    line(p, x + hw + kSeam, iy);
    line(p, x + hw + kSeam, y);
    return p;
}

Path roundDonut(double x, double y, double w, double h, double r, double hx, double hy, double hw, double hh, double q)
{
    // The seam stands over the middle of the hole, not of the outer shape, so that it meets the
    // hole's top edge even when the hole is off centre. With hx = 10 and hw = 25 it is at 23.
    double m = roundHalfUp(hw * 0.5) + hx;
    Path p;
    move(p, m + kSeam, y);
    outerClockwise(p, x, y, x + w, y + h, Corners {}, r);
    line(p, m, y);
    line(p, m, hy);
    innerCounterClockwise(p, hx, hy, hx + hw, hy + hh, Corners {}, q);
    line(p, m + kSeam, hy);
    line(p, m + kSeam, y);
    return p;
}

Step offsetCurve(double cx, double cy, double a0, double a1, double r)
{
    // A quadratic curve passes its halfway point at (start + 2 * control + end) / 4. Setting that
    // to the arc point of the middle angle gives control = 2 * middle - (start + end) / 2. For r =
    // 10 around 0, from 0 to 0.3925, controlX is about 9.996.
    double am = (a0 + a1) * 0.5;
    double controlX = 2 * arcX(cx, r, am) - (arcX(cx, r, a0) + arcX(cx, r, a1)) * 0.5;
    double controlY = 2 * arcY(cy, r, am) - (arcY(cy, r, a0) + arcY(cy, r, a1)) * 0.5;
    return { Step::Curve, arcX(cx, r, a1), arcY(cy, r, a1), controlX, controlY };
}

Path ringSegment(double cx, double cy, double a0, double a1, double r, double t)
{
    // Beyond this size an arc step no longer moves the angle (or the wrap would take ages).
    constexpr double kLargestAngle = 1e6;
    if (!std::isfinite(a0) || !std::isfinite(a1) || std::fabs(a0) > kLargestAngle || std::fabs(a1) > kLargestAngle)
        return {};
    // Equal angles also enter the loop, so they draw a nearly full ring instead of nothing.
    while (!(a1 > a0))
        a1 += kTurn;
    Path p;
    move(p, arcX(cx, r, a0), arcY(cy, r, a0));
    double a = a0;
    // From 0 to 1 this makes whole steps to 0.3925 and 0.785; the shorter rest up to 1 is added
    // below.
    while (a + kCirclePie < a1) {
        p.push_back(offsetCurve(cx, cy, a, a + kCirclePie, r));
        a += kCirclePie;
    }
    if (a1 >= a) {
        // The last outer curve ends exactly on a1, and a is set to it so that the inner arc starts
        // where the joining line lands.
        p.push_back(offsetCurve(cx, cy, a, a1, r));
        a = a1;
    }
    double inner = r - t;
    line(p, arcX(cx, inner, a1), arcY(cy, inner, a1));
    // The inner arc steps back from a1, so its joints differ from the outer ones: 1, 0.6075, 0.215
    // and then 0 in the same example.
    while (a0 < a - kCirclePie) {
        p.push_back(offsetCurve(cx, cy, a, a - kCirclePie, inner));
        a -= kCirclePie;
    }
    if (a0 <= a)
        p.push_back(offsetCurve(cx, cy, a, a0, inner));
    line(p, arcX(cx, r, a0), arcY(cy, r, a0));
    return p;
}

} // namespace tapestry::frame::art

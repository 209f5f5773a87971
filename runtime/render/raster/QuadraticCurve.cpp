/*
 * Does the geometry of quadratic curve segments on 32-bit integer points: bounds, subdivision,
 * tests against a point and offset copies. A straight line is kept in the same form, with its
 * control at the midpoint and a flag that lets the measurements take short cuts. Hit testing
 * rebuilds edges as curves and asks them for crossings, which halves a curve until its pieces are
 * small or the point is clear of them.
 */
#include "runtime/render/raster/QuadraticCurve.h"

#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tapestry {

namespace {

constexpr int kMaxCrossingDepth = 11;

// The extremum of one axis of a curve inside the segment, or p1 when there is none. Points far
// apart (their differences past 32 bits) take the same formula in double, held to the 32-bit range.
int32_t axisExtremum(int32_t p1, int32_t c, int32_t p2)
{
    // The axis is stationary at t = (p1 - c) / (p1 - 2c + p2). For 0, 100, 0 that is -100 / -200 =
    // 0.5, and the value there is 0.25 * -200 + 2 * 0.5 * 100 = 50.
    int64_t wideDiff = static_cast<int64_t>(p1) - c;
    int64_t wideS = static_cast<int64_t>(p1) - 2 * static_cast<int64_t>(c) + p2;
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    if (wideDiff < kLow || wideDiff > kHigh || wideS < kLow || wideS > kHigh) {
        bool same = wideDiff == 0 || (wideDiff > 0 && wideS > 0) || (wideDiff < 0 && wideS < 0);
        // t lies in 0 to 1 only when both terms have the same sign and the divisor is at least as
        // large as the dividend.
        if (!same || std::llabs(wideS) < std::llabs(wideDiff))
            return p1;
        double t = static_cast<double>(wideDiff) / static_cast<double>(wideS);
        double at = p1 + t * t * static_cast<double>(wideS) - 2 * t * static_cast<double>(wideDiff);
        return static_cast<int32_t>(std::clamp(at, static_cast<double>(kLow), static_cast<double>(kHigh)));
    }
    int32_t diff = static_cast<int32_t>(wideDiff);
    int32_t s = static_cast<int32_t>(wideS);
    bool sameSign = diff == 0 || (diff > 0 && s > 0) || (diff < 0 && s < 0);
    if (!sameSign || std::llabs(wideS) < std::llabs(wideDiff))
        return p1;
    // A diff of 0 may come with an s of 0, so it gets t = 0 without dividing.
    int32_t t = p1 == c ? 0 : FixDiv(diff, s);
    // The extremum lies between the points, but the partial sum p1 + t^2 s may not: sum in 64 bits.
    int64_t at = static_cast<int64_t>(p1) + FixMul(FixMul(t, t), s) - 2 * static_cast<int64_t>(FixMul(t, diff));
    return static_cast<int32_t>(std::clamp(at, kLow, kHigh));
}

// In double: differences of 32-bit points reach 2^32, whose squares overflow 64 bits; the length
// saturates at the largest int32.
int32_t floatLength(int64_t dx, int64_t dy)
{
    double x = static_cast<double>(dx);
    double y = static_cast<double>(dy);
    double length = std::sqrt(x * x + y * y);
    return length >= 2147483647.0 ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(length);
}

// Midpoints and interpolations are taken in 64 bits: the points may lie anywhere in the 32-bit range,
// and the result always lies between them.
int32_t mid(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1); }

SPOINT mid(SPOINT p, SPOINT q) { return { mid(p.x, q.x), mid(p.y, q.y) }; }

// p + FixMul(t, q - p) for t in [0, 1] (16.16).
int32_t lerp(int32_t p, int32_t q, int32_t t)
{
    return static_cast<int32_t>(p + ((static_cast<int64_t>(t) * (static_cast<int64_t>(q) - p) + 0x8000) >> 16));
}

SPOINT lerp(SPOINT p, SPOINT q, int32_t t) { return { lerp(p.x, q.x, t), lerp(p.y, q.y, t) }; }

int32_t octagonalLength64(int64_t dx, int64_t dy)
{
    int64_t ax = dx < 0 ? -dx : dx;
    int64_t ay = dy < 0 ? -dy : dy;
    // The longer side plus half the shorter, which before saturation is never less than the true
    // length: 30 and 40 give 70 - 15 = 55 against 50.
    return static_cast<int32_t>(std::min<int64_t>(ax + ay - (std::min(ax, ay) >> 1), INT32_MAX));
}

} // namespace

int32_t octagonalLength(int32_t dx, int32_t dy) { return octagonalLength64(dx, dy); }

int32_t octagonalDistance(SPOINT p, SPOINT q)
{
    return octagonalLength64(static_cast<int64_t>(q.x) - p.x, static_cast<int64_t>(q.y) - p.y);
}

void QuadraticCurve::set(SPOINT a1, SPOINT c, SPOINT a2)
{
    anchor1 = a1;
    control = c;
    anchor2 = a2;
    isLine = 0;
}

void QuadraticCurve::setFromFloats(float a1x, float a1y, float cx, float cy, float a2x, float a2y)
{
    anchor1 = { roundToInt32(a1x), roundToInt32(a1y) };
    control = { roundToInt32(cx), roundToInt32(cy) };
    anchor2 = { roundToInt32(a2x), roundToInt32(a2y) };
    isLine = 0;
}

void QuadraticCurve::initLine(SPOINT p1, SPOINT p2)
{
    anchor1 = p1;
    anchor2 = p2;
    control = mid(p1, p2);
    isLine = 1;
}

void QuadraticCurve::initLineFromFloats(float x1, float y1, float x2, float y2)
{
    anchor1 = { roundToInt32(x1), roundToInt32(y1) };
    anchor2 = { roundToInt32(x2), roundToInt32(y2) };
    control = { roundToInt32((x1 + x2) * 0.5f), roundToInt32((y1 + y2) * 0.5f) };
    isLine = 1;
}

SRECT QuadraticCurve::bounds() const
{
    SRECT r = { std::min(anchor1.x, anchor2.x), std::max(anchor1.x, anchor2.x), std::min(anchor1.y, anchor2.y),
        std::max(anchor1.y, anchor2.y) };
    if (!isLine)
        r.includePoint(control);
    return r;
}

void QuadraticCurve::tightBounds(SRECT& out) const
{
    out = { std::min(anchor1.x, anchor2.x), std::max(anchor1.x, anchor2.x), std::min(anchor1.y, anchor2.y),
        std::max(anchor1.y, anchor2.y) };
    if (isLine)
        return;
    // The two extrema need not belong to one point of the curve, as each only widens its own axis.
    // An axis without one passes anchor1, which is already inside.
    out.includePoint({ axisExtremum(anchor1.x, control.x, anchor2.x), axisExtremum(anchor1.y, control.y, anchor2.y) });
}

// Measures how far the control lies from the middle of the chord; the curve itself bulges by half
// that, so a result of 100 means a bulge of about 50.
int32_t QuadraticCurve::flatness() const
{
    if (isLine)
        return 0;
    SPOINT m = mid(anchor1, anchor2);
    return octagonalLength64(static_cast<int64_t>(m.x) - control.x, static_cast<int64_t>(m.y) - control.y);
}

void QuadraticCurve::splitHalf(QuadraticCurve& out1, QuadraticCurve& out2) const
{
    SPOINT q1 = mid(anchor1, control);
    SPOINT q2 = mid(control, anchor2);
    SPOINT m = mid(q1, q2);
    // Copied because either output may be this curve. On one axis, 0, 100, 100 splits at 75 into
    // 0, 50, 75 and 75, 100, 100.
    SPOINT a1 = anchor1;
    SPOINT a2 = anchor2;
    uint8_t line = isLine;
    out1 = { a1, q1, m, line };
    out2 = { m, q2, a2, line };
}

// t is 16.16, from 0 to 0x10000. A line split anywhere yields two lines whose controls are again
// at their midpoints, up to rounding.
void QuadraticCurve::splitAt(int32_t t, QuadraticCurve& out1, QuadraticCurve& out2) const
{
    SPOINT q1 = lerp(anchor1, control, t);
    SPOINT q2 = lerp(control, anchor2, t);
    SPOINT m = lerp(q1, q2, t);
    SPOINT a1 = anchor1;
    SPOINT a2 = anchor2;
    uint8_t line = isLine;
    out1 = { a1, q1, m, line };
    out2 = { m, q2, a2, line };
}

void QuadraticCurve::reversed(QuadraticCurve& out) const
{
    QuadraticCurve copy = *this;
    out = { copy.anchor2, copy.control, copy.anchor1, copy.isLine };
}

void QuadraticCurve::reverse() { std::swap(anchor1, anchor2); }

// Counts crossings with a ray from the point towards larger x. When the point is left of the box,
// the ray passes the whole piece, so comparing its y with the two ends settles whether the count
// is odd and no split is needed.
uint16_t QuadraticCurve::crossings(SPOINT point, int depth) const
{
    SRECT b = bounds();
    if (point.x > b.xmax || point.y < b.ymin || point.y >= b.ymax)
        return 0;
    if (point.x >= b.xmin && depth <= kMaxCrossingDepth
        && floatLength(int64_t { b.xmax } - b.xmin, int64_t { b.ymax } - b.ymin) > 4) {
        QuadraticCurve first;
        QuadraticCurve second;
        splitHalf(first, second);
        return static_cast<uint16_t>(first.crossings(point, depth + 1) + second.crossings(point, depth + 1));
    }
    if (anchor1.y == anchor2.y)
        return 0;
    // The lower end counts and the upper does not, so for pieces 0-10 and 10-20 a point at y 10
    // crosses only the second.
    int32_t low = std::min(anchor1.y, anchor2.y);
    int32_t high = std::max(anchor1.y, anchor2.y);
    return low <= point.y && point.y < high ? 1 : 0;
}

bool QuadraticCurve::needsStrokeSplit() const
{
    if (isLine)
        return false;
    // a is the control's distance from the chord's middle. A chord of 100 needs a split with a =
    // 60 but not with 50.
    int32_t a = octagonalDistance(control, mid(anchor1, anchor2));
    return a > 6 && octagonalDistance(anchor1, anchor2) < 2 * a;
}

void QuadraticCurve::offsetControl(QuadraticCurve& dst, const QuadraticCurve& src, SPOINT newStart, SPOINT newEnd)
{
    int32_t length = floatLength(int64_t { src.anchor2.x } - src.anchor1.x, int64_t { src.anchor2.y } - src.anchor1.y);
    int32_t newLength = floatLength(int64_t { newEnd.x } - newStart.x, int64_t { newEnd.y } - newStart.y);
    int32_t k = 0x10000;
    // k is the ratio of the chord lengths in 16.16, left at 1 for a source chord of length 0. From
    // 100 to 150, an arm of (80, 10) becomes (120, 15).
    if (length > 0)
        k = newLength ? FixDiv(newLength, length) : 0;
    SPOINT t1 = { src.control.x - src.anchor1.x, src.control.y - src.anchor1.y };
    SPOINT t2 = { src.control.x - src.anchor2.x, src.control.y - src.anchor2.y };
    SPOINT c;
    // The control is placed from the anchor it lies farther from; a tie uses the end.
    if (octagonalLength(t2.x, t2.y) < octagonalLength(t1.x, t1.y))
        c = { newStart.x + FixMul(k, t1.x), newStart.y + FixMul(k, t1.y) };
    else
        c = { newEnd.x + FixMul(k, t2.x), newEnd.y + FixMul(k, t2.y) };
    dst = { newStart, c, newEnd, 0 };
}

// Uses visible on the colours as a scratch counter: it must be 0 on entry, and the listed colours
// have it at 0 again on return. A fill that is not on the list cannot produce a hit.
bool hitTestEdges(const REdge* edges, RColor* colours, SPOINT point)
{
    if (!edges)
        return false;
    bool crossed = false;
    for (const REdge* edge = edges; edge; edge = edge->next) {
        // Edges are expected to run towards larger y; horizontal ones are skipped here.
        if (point.y < edge->anchor1y || point.y >= edge->anchor2y)
            continue;
        QuadraticCurve curve;
        curve.set(
            { edge->anchor1x, edge->anchor1y }, { edge->controlx, edge->controly }, { edge->anchor2x, edge->anchor2y });
        curve.isLine = edge->isLine;
        if (!curve.crossings(point))
            continue;
        crossed = true;
        switch (edge->rule) {
        case REdge::kNonZero:
            // The winding wraps in 8 bits: a dir of -1 gives 255, and a later +1 returns it to 0.
            if (edge->fill1)
                edge->fill1->visible = static_cast<uint8_t>(edge->fill1->visible + edge->dir);
            break;
        case REdge::kEvenOdd:
            if (edge->fill1)
                edge->fill1->visible ^= 1;
            break;
        default:
            // An edge with the same fill on both sides toggles it twice and so changes nothing.
            if (edge->fill1)
                edge->fill1->visible ^= 1;
            if (edge->fill2)
                edge->fill2->visible ^= 1;
            break;
        }
    }
    if (!crossed)
        return false;
    bool hit = false;
    for (RColor* colour = colours; colour; colour = colour->next) {
        // There is no early exit on a hit, because the remaining colours still need clearing.
        hit = hit || colour->visible;
        colour->visible = 0;
    }
    return hit;
}

} // namespace tapestry

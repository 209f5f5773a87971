/*
 * Turns a stroked path, fed in one segment at a time, into the edges of the area it covers, handed
 * on through REdgeBuilder::addCurve. After init and begin, addCurve passes a segment through as a
 * centre line, gives it a thin band of shifted copies, or snaps it and offsets both sides by half
 * the width. The right side is emitted along the direction of travel and the left side against it,
 * so that bodies, joins and caps link into loops of one winding. The sides of the first and the
 * latest segment are kept between calls: the latest ones let the next segment be joined, the first
 * ones let finish close the path or cap its ends.
 */
#include "runtime/render/raster/StrokeOutliner.h"

#include "runtime/render/raster/FloatRounding.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace tapestry {

namespace {

// Widths above this are drawn at this width (a million raster units covers any stage).
constexpr int32_t kMaxWidth = 1 << 20;
constexpr int32_t kLimit = StrokeOutliner::kCoordinateLimit;
// Thin curves flatten quickly under halving; the bound only guards against degenerate input.
constexpr int32_t kMaxThinDepth = 32;
// One degree in 16.16 fixed point, the unit of sweep and step in roundArc.
constexpr int64_t kDegree = 65536;

int32_t clampCoordinate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kLimit, kLimit)); }

SPOINT clampPoint(SPOINT p) { return { clampCoordinate(p.x), clampCoordinate(p.y) }; }

SPOINT roundPoint(double x, double y) { return clampPoint({ roundToInt32(x), roundToInt32(y) }); }

int32_t sign(int64_t v) { return (v > 0) - (v < 0); }

// Exact equality decides whether two segments share a corner and whether a path is closed, so a
// difference of a single unit counts as apart.
bool same(SPOINT a, SPOINT b) { return a.x == b.x && a.y == b.y; }

SPOINT plus(SPOINT a, SPOINT b) { return { a.x + b.x, a.y + b.y }; }
SPOINT minus(SPOINT a, SPOINT b) { return { a.x - b.x, a.y - b.y }; }
// The shift rounds towards negative infinity, so -3 and 0 give -2, not -1.
SPOINT midpoint(SPOINT a, SPOINT b) { return { (a.x + b.x) >> 1, (a.y + b.y) >> 1 }; }

// The normal (dx, dy) turned to the left of travel and scaled to length h, components rounded.
SPOINT scaledNormal(int64_t nx, int64_t ny, int32_t h)
{
    // A normal of (30, 40) with h = 10 has length 50 and comes out as (6, 8). A zero normal gives
    // a zero offset instead of a division by zero.
    double length = std::hypot(static_cast<double>(nx), static_cast<double>(ny));
    if (length == 0)
        return { 0, 0 };
    return { roundToInt32(static_cast<double>(nx) * h / length), roundToInt32(static_cast<double>(ny) * h / length) };
}

QuadraticCurve lineCurve(SPOINT from, SPOINT to)
{
    QuadraticCurve c;
    c.initLine(from, to);
    return c;
}

void shift(QuadraticCurve& c, int32_t dx, int32_t dy)
{
    for (SPOINT* p : { &c.anchor1, &c.control, &c.anchor2 }) {
        p->x += dx;
        p->y += dy;
    }
}

// Whether a thin curve bends within one octant, so that shifting it by a unit keeps a band.
bool monotone(const QuadraticCurve& c)
{
    // The two legs, start to control and control to end, must share a dominant axis and must not
    // reverse in x or y. Legs (10, 2) and (10, -1) fail because y turns back; a leg with a zero
    // component passes that component's test.
    int64_t ax = int64_t { c.control.x } - c.anchor1.x;
    int64_t ay = int64_t { c.control.y } - c.anchor1.y;
    int64_t bx = int64_t { c.anchor2.x } - c.control.x;
    int64_t by = int64_t { c.anchor2.y } - c.control.y;
    bool startAlongX = std::llabs(ax) >= std::llabs(ay);
    bool endAlongX = std::llabs(bx) >= std::llabs(by);
    if (startAlongX != endAlongX)
        return false;
    if (ay != 0 && sign(ay) * sign(by) < 0)
        return false;
    if (ax != 0 && sign(ax) * sign(bx) < 0)
        return false;
    return true;
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

} // namespace

void StrokeOutliner::init(int32_t contentVersion, REdgeAllocator* edgeAllocator, REdge** edgeHead, int32_t supersample,
    uint16_t lineStyle, uint16_t miter)
{
    REdgeBuilder::init(contentVersion, edgeAllocator, edgeHead);
    tag = kStrokeTag;
    // Bodies, joins and caps overlap where the path turns; with the non-zero rule the overlaps
    // stay filled, where even-odd would punch holes in them.
    rule = REdge::kNonZero;
    // Serves both as the least stroke width and as f, the grid that begin and snap round to.
    m_minWidth = std::clamp(supersample, 1, 16);
    setStyle(lineStyle, miter);
    m_thick = false;
    m_width = 0;
    m_rawWidth = 0;
    m_hasFirst = false;
}

// Belongs before begin, which uses the style to choose the route and round the width. A later
// change reaches the joins and caps still to come, but m_width is not worked out again.
void StrokeOutliner::setStyle(uint16_t lineStyle, uint16_t miter)
{
    m_style = lineStyle;
    m_miterLimit = miter;
}

bool StrokeOutliner::passThrough() const
{
    return centreLines || (m_style == 0 && solidCentreLines && fill1 && fill1->type == RColor::kSolid);
}

// With hinting and a supersample above 1, even widths of 3 or less are offset as full outlines, so
// that they get snapped as well.
bool StrokeOutliner::outlineMode() const { return m_thick || ((m_style & kPixelHinting) && m_minWidth > 1); }

void StrokeOutliner::begin(int32_t strokeWidth, RColor* fill)
{
    // Set ahead of the passThrough test below, which looks at the type of fill1.
    fill1 = fill;
    fill2 = nullptr;
    int32_t w = std::clamp(strokeWidth, m_minWidth, kMaxWidth);
    m_hasFirst = false;
    if (passThrough()) {
        m_rawWidth = w;
        m_width = w;
        // The centre lines carry the width for whoever reads the drawing back.
        edgeWidth = static_cast<int16_t>(std::min(w, 32767));
        return;
    }
    edgeWidth = 0;
    m_thick = w > 3;
    int32_t f = m_minWidth;
    if ((m_style & kPixelHinting) && (f == 2 || f == 4 || f == 8 || f == 16)) {
        // Rounds down to a multiple of f, which the mask can do because f is a power of two: with
        // f = 4 a width of 11 becomes 8. As w is at least f here, the result is not zero.
        int32_t whole = w & ~(f - 1);
        if (whole)
            w = whole;
    }
    m_width = w;
}

void StrokeOutliner::addCurve(const EdgeSegment& segment)
{
    addCurve(QuadraticCurve {
        { segment.x0, segment.y0 }, { segment.cx, segment.cy }, { segment.x1, segment.y1 }, segment.isLine });
}

void StrokeOutliner::addCurve(const QuadraticCurve& segment)
{
    if (passThrough()) {
        REdgeBuilder::addCurve(EdgeSegment::fromCurve(segment));
        return;
    }
    QuadraticCurve c { clampPoint(segment.anchor1), clampPoint(segment.control), clampPoint(segment.anchor2),
        segment.isLine };
    // A segment shrunk to a point has no direction to offset. Dropping it leaves the recorded
    // sides alone, so the next segment joins the one before it, and a path of nothing but points
    // draws nothing.
    if (same(c.anchor1, c.anchor2) && same(c.control, c.anchor1))
        return;
    if (!outlineMode()) {
        thin(c, 0);
        return;
    }
    snap(c);
    thick(c);
}

void StrokeOutliner::emitLine(SPOINT from, SPOINT to)
{
    // Joins and caps rely on this to drop out where their end points coincide.
    if (same(from, to))
        return;
    // The qualified call goes to the base builder; this class's own addCurve would stroke the
    // outline again.
    REdgeBuilder::addCurve(EdgeSegment::fromCurve(lineCurve(from, to)));
}

void StrokeOutliner::emitCurve(const QuadraticCurve& curve) { REdgeBuilder::addCurve(EdgeSegment::fromCurve(curve)); }

void StrokeOutliner::snap(QuadraticCurve& c) const
{
    int32_t f = m_minWidth;
    // With f = 4, centre takes 13 to 14, the middle of its cell 12..15, while edge takes 13 to 12
    // and 14 to 16, the nearest cell boundary.
    auto centre = [f](int32_t v) { return (v & ~(f - 1)) | (f / 2); };
    auto edge = [f](int32_t v) { return (v + f / 2) & ~(f - 1); };
    if ((m_style & kPixelHinting) && (f == 2 || f == 4 || f == 8 || f == 16)) {
        // The choice puts both sides on cell boundaries. With f = 4, width 12 is three cells and h
        // is 6, so a centre at 14 gives sides at 8 and 20; width 8 is two cells and h is 4, so a
        // centre at 12 gives 8 and 16.
        bool odd = (m_width / f) & 1;
        for (SPOINT* p : { &c.anchor1, &c.control, &c.anchor2 }) {
            p->x = odd ? centre(p->x) : edge(p->x);
            p->y = odd ? centre(p->y) : edge(p->y);
        }
        return;
    }
    // Without hinting, just straight lines one, two or three cells wide are moved, and below only
    // if they are exactly vertical or horizontal and longer than 3 * f.
    if (!c.isLine || (f != 2 && f != 4) || (m_width != f && m_width != 2 * f && m_width != 3 * f))
        return;
    bool onEdge = m_width == 2 * f;
    auto snapOne = [&](int32_t v) { return onEdge ? edge(v) : centre(v); };
    // Only the coordinate across the line moves. A neighbour that isn't snapped the same way may
    // then no longer share the corner point, which join tests for.
    if (c.anchor1.x == c.anchor2.x && std::abs(c.anchor2.y - c.anchor1.y) > 3 * f) {
        c.anchor1.x = c.anchor2.x = c.control.x = snapOne(c.anchor1.x);
    } else if (c.anchor1.y == c.anchor2.y && std::abs(c.anchor2.x - c.anchor1.x) >= 3 * f + 1) {
        c.anchor1.y = c.anchor2.y = c.control.y = snapOne(c.anchor1.y);
    }
}

void StrokeOutliner::thick(const QuadraticCurve& c)
{
    // Each half runs through all of thick, so the halves are joined to each other like ordinary
    // segments and must go in path order. depth is a member, hence the step back down after both.
    if (!c.isLine && c.needsStrokeSplit() && depth < kMaxSplitDepth) {
        QuadraticCurve first;
        QuadraticCurve second;
        c.splitHalf(first, second);
        ++depth;
        thick(first);
        thick(second);
        --depth;
        return;
    }
    // An odd unit is lost: width 5 gives h = 2 and a body four units across.
    int32_t h = m_width / 2;
    SPOINT p0 = c.anchor1;
    SPOINT ctl = c.control;
    SPOINT p1 = c.anchor2;
    // Despite the names, this pair is the chord turned by a quarter, (dy, -dx). A line from (0, 0)
    // to (100, 0) with h = 10 gets the normal (0, -10), so its left side lies at y = -10 and its
    // right side at y = 10.
    int64_t chordX = int64_t { p1.y } - p0.y;
    int64_t chordY = int64_t { p0.x } - p1.x;
    SPOINT n0;
    SPOINT n1;
    if (c.isLine) {
        n0 = n1 = scaledNormal(chordX, chordY, h);
    } else {
        // The tangent at each end runs to the control point. Where the control sits on that end
        // there is no tangent, and the chord's normal stands in.
        n0 = same(ctl, p0) ? scaledNormal(chordX, chordY, h)
                           : scaledNormal(int64_t { ctl.y } - p0.y, int64_t { p0.x } - ctl.x, h);
        n1 = same(ctl, p1) ? scaledNormal(chordX, chordY, h)
                           : scaledNormal(int64_t { p1.y } - ctl.y, int64_t { ctl.x } - p1.x, h);
    }
    SPOINT l0 = plus(p0, n0);
    SPOINT l1 = plus(p1, n1);
    SPOINT r0 = minus(p0, n0);
    SPOINT r1 = minus(p1, n1);
    if (c.isLine) {
        // Both sides are stored in the direction of travel, even though the left one is emitted
        // backwards, because miterJoin reads them that way.
        m_currentLeft = lineCurve(l0, l1);
        m_currentRight = lineCurve(r0, r1);
        emitLine(l1, l0);
        emitLine(r0, r1);
    } else {
        QuadraticCurve::offsetControl(m_currentLeft, c, l0, l1);
        QuadraticCurve::offsetControl(m_currentRight, c, r0, r1);
        QuadraticCurve reversed;
        m_currentLeft.reversed(reversed);
        emitCurve(reversed);
        emitCurve(m_currentRight);
    }
    // The join needs the current sides already set and the previous segment's sides still in
    // place, so it sits between the two assignments.
    if (m_hasFirst) {
        join(l0, r0, p0);
    } else {
        m_firstLeft = l0;
        m_firstCentre = p0;
        m_firstRight = r0;
        m_firstLeftCurve = m_currentLeft;
        m_firstRightCurve = m_currentRight;
        m_hasFirst = true;
    }
    m_previousLeft = m_currentLeft;
    m_previousRight = m_currentRight;
    m_lastLeft = l1;
    m_lastCentre = p1;
    m_lastRight = r1;
}

void StrokeOutliner::join(SPOINT left, SPOINT right, SPOINT centre)
{
    uint16_t kind = m_style & kJoinMask;
    // If the centres differ, for example after snapping, miter and bevel give way to roundArc,
    // which bridges the gap.
    bool atCorner = same(centre, m_lastCentre);
    if (kind == kJoinMiter && atCorner) {
        miterJoin(m_previousLeft, m_currentLeft, m_lastCentre, true);
        miterJoin(m_previousRight, m_currentRight, m_lastCentre, false);
    } else if (kind == kJoinBevel && atCorner) {
        emitLine(left, m_lastLeft);
        emitLine(m_lastRight, right);
    } else {
        // Both sides are bridged at each corner. roundArc itself finds the outer one by its sweep
        // and draws a straight line on the inner one.
        roundArc(left, m_lastLeft, m_lastCentre);
        roundArc(m_lastRight, right, m_lastCentre);
    }
}

void StrokeOutliner::roundArc(SPOINT from, SPOINT to, SPOINT centre)
{
    if (octagonalDistance(from, to) <= 4) {
        emitLine(from, to);
        return;
    }
    double ax = static_cast<double>(from.x) - centre.x;
    double ay = static_cast<double>(from.y) - centre.y;
    double bx = static_cast<double>(to.x) - centre.x;
    double by = static_cast<double>(to.y) - centre.y;
    // The sweep from the start angle down to the end angle, in [0, 360) degrees as 16.16. Taken from
    // the angle between the two vectors, so that opposite points are exactly 180 degrees apart.
    double between = std::atan2(cross(ax, ay, bx, by), ax * bx + ay * by) * 180.0 / std::numbers::pi;
    int64_t sweep = std::llround(-between * kDegree);
    sweep = ((sweep % (360 * kDegree)) + 360 * kDegree) % (360 * kDegree);
    // A sweep above 180 degrees marks the inner side of a turn. Going right and then down, the
    // left side sweeps 90 degrees and gets an arc, while the right side comes out as 270 and gets
    // a line. A half turn, as in a round cap, still counts as an arc.
    if (sweep <= kDegree || sweep > 180 * kDegree) {
        emitLine(from, to);
        return;
    }
    // Pieces span about 45 degrees: a sweep of 45 gives one, 90 gives two and 180 gives four, the
    // most that can occur, so controls has room to spare.
    int64_t pieces = std::max<int64_t>(1, (sweep + 44 * kDegree) / (45 * kDegree));
    int64_t step = -sweep / pieces;
    int32_t h = m_width / 2;
    double halfStep = static_cast<double>(step) / 2 / kDegree * std::numbers::pi / 180.0;
    // Controls lie outside the circle where the tangents of neighbouring pieces meet. For a 45
    // degree step and h = 100 that is 100 / cos(22.5) = 108, and the midpoint of two such controls
    // falls back on the circle.
    double distance = h > -1 && h < 1 ? 0.0 : std::round(h / std::cos(halfStep));
    double start = std::atan2(ay, ax) * 180.0 / std::numbers::pi * kDegree;
    SPOINT controls[8];
    for (int64_t i = 0; i < pieces; ++i) {
        double angle = (start + static_cast<double>(step) / 2 + static_cast<double>(i * step)) / kDegree
            * std::numbers::pi / 180.0;
        controls[i] = roundPoint(centre.x + distance * std::cos(angle), centre.y + distance * std::sin(angle));
    }
    SPOINT at = from;
    for (int64_t i = 0; i < pieces; ++i) {
        // The last piece ends on the given point rather than a computed one, so rounding cannot
        // leave a gap in the outline.
        SPOINT end = i + 1 == pieces ? to : midpoint(controls[i], controls[i + 1]);
        QuadraticCurve piece;
        piece.set(at, controls[i], end);
        emitCurve(piece);
        at = end;
    }
}

void StrokeOutliner::miterJoin(
    const QuadraticCurve& previous, const QuadraticCurve& current, SPOINT centre, bool leftSide)
{
    // The tangent pieces at the corner: the end of the previous offset curve, the start of this one.
    QuadraticCurve q = previous;
    QuadraticCurve k = current;
    QuadraticCurve unused;
    if (!previous.isLine)
        previous.splitAt(61440, unused, q);
    if (!current.isLine)
        current.splitAt(4096, k, unused);
    SPOINT qEnd = previous.anchor2;
    SPOINT kStart = current.anchor1;
    // Listed in the direction of travel. These two points alone make a bevel, which remains the
    // result for parallel sides, for the inner side of the corner and for a cut that cannot be
    // found.
    SPOINT chain[4] = { qEnd, kStart, {}, {} };
    int count = 2;

    double a0x = q.anchor1.x, a0y = q.anchor1.y;
    double d1x = static_cast<double>(q.anchor2.x) - a0x, d1y = static_cast<double>(q.anchor2.y) - a0y;
    double b0x = k.anchor1.x, b0y = k.anchor1.y;
    double d2x = static_cast<double>(k.anchor2.x) - b0x, d2y = static_cast<double>(k.anchor2.y) - b0y;
    double denominator = cross(d1x, d1y, d2x, d2y);
    if (denominator != 0) {
        double s = cross(b0x - a0x, b0y - a0y, d2x, d2y) / denominator;
        double u = cross(b0x - a0x, b0y - a0y, d1x, d1y) / denominator;
        // The sides must meet past the end of the previous one and before the start of the current
        // one. For (0, 0) to (10, 0) and (14, 4) to (14, 14), s is 1.4 and u is -0.4, and the tip
        // is (14, 0).
        if (s > 1 && u < 0) {
            SPOINT x = roundPoint(a0x + s * d1x, a0y + s * d1y);
            double ox = static_cast<double>(x.x) - centre.x;
            double oy = static_cast<double>(x.y) - centre.y;
            double reach = std::hypot(ox, oy);
            // The miter limit is in 256ths of the width: 768 with a width of 20 gives 60, so a tip
            // up to 30 from the centre is kept whole.
            double limit = static_cast<double>(m_miterLimit) * m_width / 256.0;
            // A reach of 0 passes here since the limit cannot be negative, which keeps the
            // division by reach below away from zero.
            if (2 * reach <= limit) {
                chain[1] = x;
                chain[2] = kStart;
                count = 3;
            } else {
                // Cut across the corner at half the limit from the centre, square to the miter.
                double ux = ox / reach;
                double uy = oy / reach;
                double mx = centre.x + ux * limit / 2;
                double my = centre.y + uy * limit / 2;
                double along1 = d1x * ux + d1y * uy;
                double along2 = d2x * ux + d2y * uy;
                // A side running parallel to the cut would not cross it, so the bevel stays.
                if (along1 != 0 && along2 != 0) {
                    double t1 = ((mx - a0x) * ux + (my - a0y) * uy) / along1;
                    double t2 = ((mx - b0x) * ux + (my - b0y) * uy) / along2;
                    chain[1] = roundPoint(a0x + t1 * d1x, a0y + t1 * d1y);
                    chain[2] = roundPoint(b0x + t2 * d2x, b0y + t2 * d2y);
                    chain[3] = kStart;
                    count = 4;
                }
            }
        }
    }
    // The left outline runs against the direction of travel.
    if (leftSide)
        std::reverse(chain, chain + count);
    for (int i = 0; i + 1 < count; ++i)
        emitLine(chain[i], chain[i + 1]);
}

void StrokeOutliner::squareCap(SPOINT from, SPOINT to)
{
    // Half the vector between the two rims, turned by a quarter, points out of the stroke. From
    // (100, 10) to (100, -10), e is -10 and g is 0, so the cap reaches out to x = 110. Swapping
    // the ends would turn it inwards.
    int32_t e = (to.y - from.y) / 2;
    int32_t g = (to.x - from.x) / 2;
    SPOINT from2 { from.x - e, from.y + g };
    SPOINT to2 { to.x - e, to.y + g };
    emitLine(from, from2);
    emitLine(from2, to2);
    emitLine(to2, to);
}

void StrokeOutliner::cap(SPOINT from, SPOINT to, SPOINT centre, uint16_t kind)
{
    // Kinds other than 1 and 2, including 0, are round.
    if (kind == 1)
        emitLine(from, to);
    else if (kind == 2)
        squareCap(from, to);
    else
        roundArc(from, to, centre);
}

void StrokeOutliner::finish()
{
    if (passThrough() || !m_hasFirst)
        return;
    // Finished once: a second finish without a begin adds nothing.
    m_hasFirst = false;
    bool closed = !(m_style & kNoClose) && same(m_lastCentre, m_firstCentre);
    bool outline = outlineMode();
    if (closed) {
        uint16_t kind = m_style & kJoinMask;
        // Mitering needs the stored side curves, which thick records and the thin route does not,
        // so thin paths close with straight lines whatever the join style.
        if (outline && kind == kJoinMiter) {
            miterJoin(m_previousLeft, m_firstLeftCurve, m_firstCentre, true);
            miterJoin(m_previousRight, m_firstRightCurve, m_firstCentre, false);
        } else if (!outline || kind == kJoinBevel) {
            emitLine(m_firstLeft, m_lastLeft);
            emitLine(m_lastRight, m_firstRight);
        } else {
            roundArc(m_firstLeft, m_lastLeft, m_firstCentre);
            roundArc(m_lastRight, m_firstRight, m_firstCentre);
        }
        return;
    }
    if (outline) {
        // The end cap runs right to left and the start cap left to right, completing the loop that
        // the two sides began.
        cap(m_lastRight, m_lastLeft, m_lastCentre, static_cast<uint16_t>((m_style & kEndCapMask) >> 8));
        cap(m_firstLeft, m_firstRight, m_firstCentre, static_cast<uint16_t>((m_style & kStartCapMask) >> 6));
    } else {
        emitLine(m_firstLeft, m_firstRight);
        emitLine(m_lastRight, m_lastLeft);
    }
}

void StrokeOutliner::thin(const QuadraticCurve& c, int32_t splitDepth)
{
    // Nearly flat curves skip the split even if they turn back, since a control within 2 units of
    // the chord's midpoint hardly bends them.
    if (!c.isLine && splitDepth < kMaxThinDepth && octagonalDistance(c.control, midpoint(c.anchor1, c.anchor2)) > 2
        && !monotone(c)) {
        QuadraticCurve first;
        QuadraticCurve second;
        c.splitHalf(first, second);
        thin(first, splitDepth + 1);
        thin(second, splitDepth + 1);
        return;
    }
    thinBand(c);
}

void StrokeOutliner::thinBand(const QuadraticCurve& c)
{
    int32_t x0 = c.anchor1.x;
    int32_t y0 = c.anchor1.y;
    int32_t x1 = c.anchor2.x;
    int32_t y1 = c.anchor2.y;
    QuadraticCurve upper = c;
    QuadraticCurve lower = c;
    int32_t sx = sign(int64_t { x0 } - x1);
    int32_t sy = sign(int64_t { y1 } - y0);
    bool horizontal = std::llabs(int64_t { x0 } - x1) >= std::llabs(int64_t { y1 } - y0);
    // The shifts move the two copies across the line: along y for mostly horizontal lines, else x.
    auto across = [horizontal](QuadraticCurve& q, int32_t d) { horizontal ? shift(q, 0, d) : shift(q, d, 0); };
    // The sign makes upper the left side of travel in either direction, matching the sides that
    // thick produces.
    int32_t s = horizontal ? sx : sy;
    // For a line running right at y = 10, s is -1: width 3 puts the sides at y = 9 and 12, width 2
    // at 9 and 11.
    if (m_width >= 3) {
        across(upper, s);
        across(lower, -2 * s);
    } else if (m_width == 2) {
        across(upper, s);
        across(lower, -s);
    } else if (horizontal) {
        // Width 1 moves one copy towards larger coordinates whichever way the line runs, so a line
        // at y = 10 covers 10 to 11 in both directions.
        if (x0 < x1)
            across(lower, 1);
        else if (x0 > x1)
            across(upper, 1);
    } else {
        if (y1 < y0)
            across(lower, 1);
        else if (y1 > y0)
            across(upper, 1);
    }
    QuadraticCurve reversed;
    upper.reversed(reversed);
    if (c.isLine) {
        emitLine(upper.anchor2, upper.anchor1);
        emitLine(lower.anchor1, lower.anchor2);
    } else {
        emitCurve(reversed);
        emitCurve(lower);
    }
    record(upper.anchor1, c.anchor1, lower.anchor1, upper.anchor2, c.anchor2, lower.anchor2);
}

void StrokeOutliner::record(SPOINT left0, SPOINT centre0, SPOINT right0, SPOINT left1, SPOINT centre1, SPOINT right1)
{
    // Thin segments are linked by straight lines on both sides; where the sides already meet,
    // emitLine adds nothing.
    if (m_hasFirst) {
        emitLine(left0, m_lastLeft);
        emitLine(m_lastRight, right0);
    } else {
        m_firstLeft = left0;
        m_firstCentre = centre0;
        m_firstRight = right0;
        m_hasFirst = true;
    }
    m_lastLeft = left1;
    m_lastCentre = centre1;
    m_lastRight = right1;
}

} // namespace tapestry

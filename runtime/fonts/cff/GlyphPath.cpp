/*
 * Turns character-space moves, lines and curves into device-space elements for a sink, holding
 * back one element so that its end can still move to meet the next. moveTo notes a start point;
 * the first line or curve after it emits the move, and each further one flushes its predecessor
 * through queue and pushPrevElem. closeOpenPath flushes the last element, so it has to run after
 * the final contour, while moveTo runs it for earlier ones. Offsets and joins are worked out in
 * character space, and points pass through a hint map on emission.
 */
#include "runtime/fonts/cff/GlyphPath.h"

#include "runtime/fonts/raster/FontFixedPoint.h"

namespace tapestry::fonts {

namespace {

constexpr int32_t kC7 = 45875; // 0.7
constexpr int32_t kM7 = -45874; // -0.7
constexpr int32_t kC3 = 19661; // 0.3
constexpr int32_t kC17 = 111411; // 1.7
constexpr int32_t kSnapThreshold = 6554; // 0.1

FontPoint plus(FontPoint p, FontPoint o) { return FontPoint { saturatingAdd(p.x, o.x), saturatingAdd(p.y, o.y) }; }
// Divides a difference by 32 with rounding so that products of two deltas fit 16.16: 1000 x 1000
// units would overflow, 31.25 x 31.25 is about 977.
int32_t scaledDown(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) - b + 16) >> 5); }

// Adds the segment's moment x1 y2 - y1 x2 to the box, saturating instead of wrapping on hostile sizes.
void addMoment(BBox& box, FontPoint a, FontPoint b)
{
    // The two products can differ by about 2^63, more than int64_t holds. Around a closed contour
    // the moments sum to twice the signed area, positive for counterclockwise with y up: a unit
    // square gives 0 + 1 + 1 + 0 = 2.
    const __int128 moment = static_cast<__int128>(a.x) * b.y - static_cast<__int128>(a.y) * b.x;
    const __int128 sum = box.windingMoment + moment;
    const __int128 limit = INT64_MAX;
    box.windingMoment = sum > limit ? INT64_MAX : sum < -limit ? -INT64_MAX : static_cast<int64_t>(sum);
}

} // namespace

GlyphPath::GlyphPath(OutlineSink& sink, const GlyphPathSetup& setup)
    : m_sink(sink)
    , m_setup(setup)
{
    const int32_t x = saturatingAbs(setup.xOffset);
    const int32_t y = saturatingAbs(setup.yOffset);
    // Twice the larger offset: offsets of 10 and 4 units let a join lie up to 20 units away on
    // each axis.
    m_miterLimit = saturate32(2 * static_cast<int64_t>(x > y ? x : y));
    m_context.zones = setup.zones;
    m_context.hinted = setup.hinted;
    m_context.darkenY = setup.darken ? setup.yOffset : 0;
    m_initial.init(&m_context, nullptr, setup.transform.sy);
    m_current.init(&m_context, &m_initial, setup.transform.sy);
    m_first.init(&m_context, &m_initial, setup.transform.sy);
}

void GlyphPath::attach(int32_t& errorWord, TypedDynArray<StemRecord>& hStems, TypedDynArray<StemRecord>& vStems)
{
    m_errorWord = &errorWord;
    m_context.hStems = &hStems;
    m_context.vStems = &vStems;
}

void GlyphPath::buildMap()
{
    if (m_context.hStems)
        m_current.build(*m_errorWord, m_mask, 0, false);
}

FontPoint GlyphPath::devicePoint(HintMap& map, FontPoint p) const
{
    const PreparedTransform& t = m_setup.transform;
    // The shear takes the unhinted y, so hinting moves points vertically without changing their
    // slant.
    const int32_t X = saturatingAdd(fixedMul(t.sx, p.x), fixedMul(t.shear, p.y));
    const int32_t Y = map.map(p.y);
    return FontPoint { saturate32(
                           static_cast<int64_t>(fixedMul(t.r00, X)) + fixedMul(t.r10, Y) + m_setup.translation.x),
        saturate32(static_cast<int64_t>(fixedMul(t.r01, X)) + fixedMul(t.r11, Y) + m_setup.translation.y) };
}

// Picks the shift from the segment's direction, for counterclockwise outer contours. Rightward
// segments (bottom edges) stay put and leftward ones (top edges) rise by twice yOffset, so the
// shape grows upward from its base. It also adds to the winding moment, so call it once per
// segment.
FontPoint GlyphPath::computeOffset(FontPoint a, FontPoint b)
{
    if (!m_setup.darken)
        return FontPoint {};
    addMoment(m_sink.box, a, b);
    int64_t dx = static_cast<int64_t>(b.x) - a.x;
    int64_t dy = static_cast<int64_t>(b.y) - a.y;
    if (m_setup.reverseWinding) {
        dx = -dx;
        dy = -dy;
    }
    const int32_t xo = m_setup.xOffset;
    const int32_t yo = m_setup.yOffset;
    const int32_t negX = saturate32(-static_cast<int64_t>(xo));
    const int32_t twoY = saturate32(2 * static_cast<int64_t>(yo));
    // A direction counts as horizontal or vertical when one delta is more than twice the other:
    // (5, 2) gives no shift, (2, 5) the full one, (3, 2) the diagonal 0.7 and 0.3 shares.
    if (dx >= 0 && dy >= 0) {
        if (dx > 2 * dy)
            return FontPoint {};
        if (dy > 2 * dx)
            return FontPoint { xo, yo };
        return FontPoint { fixedMul(kC7, xo), fixedMul(kC3, yo) };
    }
    if (dx >= 0) {
        if (dx > -2 * dy)
            return FontPoint {};
        if (-dy > 2 * dx)
            return FontPoint { negX, yo };
        return FontPoint { fixedMul(kM7, xo), fixedMul(kC3, yo) };
    }
    if (dy >= 0) {
        if (-dx > 2 * dy)
            return FontPoint { 0, twoY };
        if (dy > -2 * dx)
            return FontPoint { xo, yo };
        return FontPoint { fixedMul(kC7, xo), fixedMul(kC17, yo) };
    }
    if (-dx > -2 * dy)
        return FontPoint { 0, twoY };
    if (-dy > -2 * dx)
        return FontPoint { negX, yo };
    return FontPoint { fixedMul(kM7, xo), fixedMul(kC17, yo) };
}

bool GlyphPath::computeIntersection(FontPoint a1, FontPoint a2, FontPoint b1, FontPoint b2, FontPoint& out) const
{
    const int32_t dax = scaledDown(a2.x, a1.x);
    const int32_t day = scaledDown(a2.y, a1.y);
    const int32_t dbx = scaledDown(b2.x, b1.x);
    const int32_t dby = scaledDown(b2.y, b1.y);
    const int32_t wx = scaledDown(b1.x, a1.x);
    const int32_t wy = scaledDown(b1.y, a1.y);
    const int32_t den = saturatingSub(fixedMul(dax, dby), fixedMul(day, dbx));
    // Parallel segments have no single crossing; the caller then bridges the gap with a line.
    if (den == 0)
        return false;
    // Numerator and denominator are both 1/1024 of their true size, so s is the unscaled position
    // along a1 to a2.
    const int32_t s = fixedDiv(saturatingSub(fixedMul(wx, dby), fixedMul(wy, dbx)), den);
    FontPoint point { saturatingAdd(a1.x, fixedMul(s, saturatingSub(a2.x, a1.x))),
        saturatingAdd(a1.y, fixedMul(s, saturatingSub(a2.y, a1.y))) };
    // Rounding in s could tilt an exactly vertical or horizontal segment slightly, so a near hit
    // takes that segment's own coordinate.
    auto snap = [&point](FontPoint p1, FontPoint p2) {
        if (p1.x == p2.x && saturatingAbs(saturatingSub(point.x, p1.x)) < kSnapThreshold)
            point.x = p1.x;
        if (p1.y == p2.y && saturatingAbs(saturatingSub(point.y, p1.y)) < kSnapThreshold)
            point.y = p1.y;
    };
    snap(a1, a2);
    snap(b1, b2);
    // The limit is measured from the middle of the gap between the two segments, which stops
    // near-parallel ones from producing long spikes.
    const int64_t midX = (static_cast<int64_t>(a2.x) + b1.x) / 2;
    const int64_t midY = (static_cast<int64_t>(a2.y) + b1.y) / 2;
    if (abs64(point.x - midX) > m_miterLimit || abs64(point.y - midY) > m_miterLimit)
        return false;
    out = point;
    return true;
}

void GlyphPath::pushMove(FontPoint p)
{
    if (!m_current.isValid()) {
        buildMap();
        m_first = m_current;
    }
    PathElement move;
    move.op = PathElement::kMove;
    move.pt0 = m_deviceCurrent;
    move.pt1 = devicePoint(m_current, p);
    m_sink.emit(move);
    m_deviceCurrent = move.pt1;
    m_firstOffset0 = p;
}

void GlyphPath::pushPrevElem(HintMap& map, FontPoint& nextP0, FontPoint nextP1, bool close)
{
    const bool isLine = m_queuedOp == PathElement::kLine;
    // The end tangent of a curve runs from its second control point to its end point.
    const FontPoint prevP0 = isLine ? m_queued[0] : m_queued[2];
    FontPoint& prevP1 = isLine ? m_queued[1] : m_queued[3];
    FontPoint join;
    bool joined = false;
    if (!(prevP1 == nextP0) && computeIntersection(prevP0, prevP1, nextP0, nextP1, join)) {
        prevP1 = join;
        joined = true;
    }
    PathElement element;
    element.op = m_queuedOp;
    element.pt0 = m_deviceCurrent;
    element.pt1 = devicePoint(map, m_queued[1]);
    if (!isLine) {
        element.pt2 = devicePoint(map, m_queued[2]);
        element.pt3 = devicePoint(map, m_queued[3]);
    }
    m_sink.emit(element);
    m_deviceCurrent = isLine ? element.pt1 : element.pt3;
    // A closing join moves the last element's end, but the contour's move was already emitted at
    // the unjoined start, so a line still has to lead back there. This is why nextP0 takes the
    // join only afterwards.
    if (!joined || close) {
        const FontPoint target = devicePoint(map, nextP0);
        if (!(target == m_deviceCurrent)) {
            PathElement line;
            line.op = PathElement::kLine;
            line.pt0 = m_deviceCurrent;
            line.pt1 = target;
            m_sink.emit(line);
            m_deviceCurrent = target;
        }
    }
    if (joined)
        nextP0 = join;
}

void GlyphPath::queue(int32_t op, FontPoint p0, FontPoint p1, FontPoint p2, FontPoint p3, FontPoint end)
{
    if (m_moveIsPending) {
        pushMove(p0);
        m_moveIsPending = false;
        m_pathIsOpen = true;
        m_firstOffset1 = p1;
    }
    // May change p0 to the join, so it has to run before p0 is stored below.
    if (m_elemIsQueued)
        pushPrevElem(m_current, p0, p1, false);
    m_queuedOp = op;
    m_queued[0] = p0;
    m_queued[1] = p1;
    m_queued[2] = p2;
    m_queued[3] = p3;
    m_elemIsQueued = true;
    // Rebuilding after the flush keeps the previous element on the old map; the new mask applies
    // from this element on.
    if (m_mask.isNew)
        buildMap();
    m_point = end;
}

void GlyphPath::moveTo(int32_t x, int32_t y)
{
    closeOpenPath();
    m_start = m_point = FontPoint { x, y };
    // The move waits for the first segment because its point depends on that segment's offset; a
    // moveTo with nothing drawn after it emits nothing.
    m_moveIsPending = true;
    if (!m_current.isValid() || m_mask.isNew)
        buildMap();
    m_first = m_current;
}

void GlyphPath::lineTo(int32_t x, int32_t y)
{
    const FontPoint end { x, y };
    // A zero-length segment has no direction and would get the diagonal offset.
    if (end == m_point)
        return;
    const FontPoint offset = computeOffset(m_point, end);
    queue(PathElement::kLine, plus(m_point, offset), plus(end, offset), FontPoint {}, FontPoint {}, end);
}

void GlyphPath::curveTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    const FontPoint p1 { x1, y1 };
    const FontPoint p2 { x2, y2 };
    const FontPoint p3 { x3, y3 };
    const FontPoint offset1 = computeOffset(m_point, p1);
    const FontPoint offset3 = computeOffset(p2, p3);
    // computeOffset has covered the first and last legs of the control polygon; this adds the
    // middle one.
    if (m_setup.darken)
        addMoment(m_sink.box, p1, p2);
    queue(PathElement::kCubic, plus(m_point, offset1), plus(p1, offset1), plus(p2, offset3), plus(p3, offset3), p3);
}

void GlyphPath::closeOpenPath()
{
    if (!m_pathIsOpen)
        return;
    lineTo(m_start.x, m_start.y);
    FontPoint first = m_firstOffset0;
    // Uses the map saved at moveTo, so the end lands on the same device point as the emitted
    // start.
    pushPrevElem(m_first, first, m_firstOffset1, true);
    m_moveIsPending = true;
    m_pathIsOpen = false;
    m_elemIsQueued = false;
}

} // namespace tapestry::fonts

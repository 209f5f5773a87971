/*
 * Splits, samples, flattens and intersects the straight and quadratic edges of a shape path. An
 * edge enters through line or curve and is cut by splitIntoMonotonePieces into oriented, monotone
 * pieces; yAtX, tangentAtX and intersectEdges expect such pieces, because they take x0 as the left
 * end and assume that x grows along the edge. Curves are approached in three ways: recursive
 * halving in floats for flattening, halving towards a given x for lookups, and eight chords for
 * crossings. Results go to the edge itself or to arrays the caller provides.
 */
#include "runtime/render/gpu/PathEdge.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tapestry {

namespace {

using Wide = __int128;

// The halving searches end long before this on any 32-bit edge; the bound only guards against a
// search whose truncated midpoints stop moving.
constexpr int kMaxHalvings = 80;

// Integer division rounds towards zero where a right shift rounds down: -3 halves to -1, not -2.
// Midpoints therefore mirror about zero.
int64_t truncDiv(int64_t a, int64_t b) { return a / b; }

struct FloatCurve {
    float sx, sy, cx, cy, ex, ey;
};

// Measures from the curve's point at t = 1/2 to the middle of its chord and leaves the distance
// squared, as the tolerance is. From (0, 0) over control (8, 8) to (16, 0) the points are (8, 4)
// and (8, 0), which gives 16.
bool tooCoarse(const FloatCurve& c, float tolerance)
{
    float mx = ((c.sx + c.cx) * 0.5f + (c.cx + c.ex) * 0.5f) * 0.5f;
    float my = ((c.sy + c.cy) * 0.5f + (c.cy + c.ey) * 0.5f) * 0.5f;
    float dx = (c.sx + c.ex) * 0.5f - mx;
    float dy = (c.sy + c.ey) * 0.5f - my;
    return dx * dx + dy * dy > tolerance;
}

void halves(const FloatCurve& c, FloatCurve& first, FloatCurve& second)
{
    float q0x = (c.sx + c.cx) * 0.5f, q0y = (c.sy + c.cy) * 0.5f;
    float q1x = (c.cx + c.ex) * 0.5f, q1y = (c.cy + c.ey) * 0.5f;
    float mx = (q0x + q1x) * 0.5f, my = (q0y + q1y) * 0.5f;
    first = { c.sx, c.sy, q0x, q0y, mx, my };
    second = { mx, my, q1x, q1y, c.ex, c.ey };
}

struct FlattenWriter {
    float* points;
    float* normals;
    int written = 0;

    void put(float x, float y, float nx, float ny)
    {
        points[written] = x;
        points[written + 1] = y;
        if (normals) {
            normals[written] = nx;
            normals[written + 1] = ny;
        }
        written += 2;
    }
    void midpoint(const FloatCurve& c)
    {
        float q0x = (c.sx + c.cx) * 0.5f, q0y = (c.sy + c.cy) * 0.5f;
        float q1x = (c.cx + c.ex) * 0.5f, q1y = (c.cy + c.ey) * 0.5f;
        put((q0x + q1x) * 0.5f, (q0y + q1y) * 0.5f, -(q1y - q0y), q1x - q0x);
    }
    void subcurve(const FloatCurve& c, float tolerance, int budget)
    {
        if (budget == 0 || !tooCoarse(c, tolerance)) {
            midpoint(c);
            return;
        }
        FloatCurve first, second;
        halves(c, first, second);
        subcurve(first, tolerance, budget - 1);
        midpoint(c);
        subcurve(second, tolerance, budget - 1);
    }
};

int flattenInto(const PathEdge& e, FlattenWriter& w, float tolerance, int depth)
{
    if (e.isStraight()) {
        float nx = float(e.y0) - float(e.y1), ny = float(e.x1) - float(e.x0);
        w.put(float(e.x0), float(e.y0), nx, ny);
        w.put(float(e.x1), float(e.y1), nx, ny);
        return w.written;
    }
    FloatCurve c { float(e.x0), float(e.y0), float(e.cx), float(e.cy), float(e.x1), float(e.y1) };
    w.put(c.sx, c.sy, c.sy - c.cy, c.cx - c.sx);
    // A subcurve with budget b writes at most 2^(b+1) - 1 points. At the default depth of 7 the
    // halves therefore add up to 127 each, which with both ends makes 256, the value of
    // kMaxFlattenedPoints; a higher depth would outgrow arrays sized by it.
    if (depth > 0 && tooCoarse(c, tolerance)) {
        FloatCurve first, second;
        halves(c, first, second);
        w.subcurve(first, tolerance, depth - 1);
        w.subcurve(second, tolerance, depth - 1);
    }
    w.put(c.ex, c.ey, c.cy - c.ey, c.ex - c.cx);
    return w.written;
}

// The halving walk along an x-monotone curve shared by yAtX and tangentAtX: the sums are kept in
// 64 bits so that no coordinate range can overflow them.
struct HalvingWalk {
    // The s and e values are the ends of the part still searched. a and b are the undivided sums
    // start + control and control + end, so a / 2 and b / 2 are the controls of its two halves and
    // (a + b) / 4 is its middle point.
    int64_t sx, sy, ex, ey, a, b, ay, by;
    int64_t m, my;

    explicit HalvingWalk(const PathEdge& e)
        : sx(e.x0)
        , sy(e.y0)
        , ex(e.x1)
        , ey(e.y1)
        , a(int64_t(e.x0) + e.cx)
        , b(int64_t(e.cx) + e.x1)
        , ay(int64_t(e.y0) + e.cy)
        , by(int64_t(e.cy) + e.y1)
    {
        m = truncDiv(a + b, 4);
        my = truncDiv(ay + by, 4);
    }
    // Keeps the half whose x range holds x until the middle lands on it. For x values 0, 4, 16 and
    // y values 0, 8, 8 with x = 10, the middle is (6, 6), the right half is taken, and the next
    // middle is (10, 7), from 42 / 4 and 30 / 4 truncated. If x did not grow along the edge, the
    // wrong half could be kept.
    void run(int64_t x)
    {
        for (int i = 0; m != x && i < kMaxHalvings; ++i) {
            if (m > x) {
                int64_t qx = truncDiv(a, 2), qy = truncDiv(ay, 2);
                ex = m;
                ey = my;
                a = sx + qx;
                b = m + qx;
                ay = sy + qy;
                by = my + qy;
            } else {
                int64_t qx = truncDiv(b, 2), qy = truncDiv(by, 2);
                sx = m;
                sy = my;
                a = m + qx;
                b = ex + qx;
                ay = my + qy;
                by = ey + qy;
            }
            m = truncDiv(a + b, 4);
            my = truncDiv(ay + by, 4);
        }
    }
};

// A walk along a curve's eight chords by forward differences in 24.8 fixed point.
struct CurveStepper {
    int64_t prevX, prevY, curX, curY;
    int64_t endX, endY;
    int64_t d1x, d1y, d2x, d2y;
    int chord = 0;

    explicit CurveStepper(const PathEdge& e)
    {
        int64_t p0x = int64_t(e.x0) * 256, p0y = int64_t(e.y0) * 256;
        int64_t cx = int64_t(e.cx) * 256, cy = int64_t(e.cy) * 256;
        endX = int64_t(e.x1) * 256;
        endY = int64_t(e.y1) * 256;
        // With p(t) = p0 + d1 t + d2 t² and a step of 1/8, a chord adds d1 / 8 + d2 / 64, after
        // which d1 grows by d2 / 4. For x values 0, 4, 16 both start at 2048, so the first chord
        // ends at 256 + 32 = 288, which is 1.125 units.
        d1x = 2 * (cx - p0x);
        d1y = 2 * (cy - p0y);
        d2x = p0x - 2 * cx + endX;
        d2y = p0y - 2 * cy + endY;
        curX = p0x;
        curY = p0y;
        step();
    }
    bool finished() const { return chord >= 8; }
    void step()
    {
        prevX = curX;
        prevY = curY;
        if (chord == 7) {
            curX = endX;
            curY = endY;
            return;
        }
        curX += (d1x >> 3) + (d2x >> 6);
        curY += (d1y >> 3) + (d2y >> 6);
        d1x += d2x >> 2;
        d1y += d2y >> 2;
    }
    void advance()
    {
        if (++chord < 8)
            step();
    }
};

// Zero counts with the positive side, so a chain of chords that passes through a point on the line
// changes sign once there, not twice.
int crossSign(Wide v) { return v < 0 ? -1 : 0; }

Wide cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py)
{
    return Wide(bx - ax) * Wide(py - ay) - Wide(by - ay) * Wide(px - ax);
}

// Chords A (a0 to a1) and B (b0 to b1) in one fixed-point space: true with the 16.16 parameters of
// the crossing along each chord.
bool intersectSegments(int64_t a0x, int64_t a0y, int64_t a1x, int64_t a1y, int64_t b0x, int64_t b0y, int64_t b1x,
    int64_t b1y, int32_t& ta, int32_t& tb)
{
    if (crossSign(cross(a0x, a0y, a1x, a1y, b0x, b0y)) == crossSign(cross(a0x, a0y, a1x, a1y, b1x, b1y)))
        return false;
    if (crossSign(cross(b0x, b0y, b1x, b1y, a0x, a0y)) == crossSign(cross(b0x, b0y, b1x, b1y, a1x, a1y)))
        return false;
    Wide denominator = Wide(a1x - a0x) * Wide(b1y - b0y) - Wide(a1y - a0y) * Wide(b1x - b0x);
    if (denominator == 0)
        return false;
    Wide sNum = Wide(b0x - a0x) * Wide(b1y - b0y) - Wide(b0y - a0y) * Wide(b1x - b0x);
    Wide tNum = Wide(b0x - a0x) * Wide(a1y - a0y) - Wide(b0y - a0y) * Wide(a1x - a0x);
    double s = double(sNum) / double(denominator);
    double t = double(tNum) / double(denominator);
    ta = int32_t(s * 65536 + 0.5);
    tb = int32_t(t * 65536 + 0.5);
    return true;
}

int intersectLines(const PathEdge& a, const PathEdge& b, double* out)
{
    if ((a.x0 == b.x0 && a.y0 == b.y0) || (a.x1 == b.x1 && a.y1 == b.y1))
        return 0;
    int32_t ta, tb;
    if (!intersectSegments(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0, b.x1, b.y1, ta, tb))
        return 0;
    // The point itself from the exact parameter, not the rounded one.
    Wide denominator
        = Wide(a.x1 - int64_t(a.x0)) * (b.y1 - int64_t(b.y0)) - Wide(a.y1 - int64_t(a.y0)) * (b.x1 - int64_t(b.x0));
    Wide sNum
        = Wide(b.x0 - int64_t(a.x0)) * (b.y1 - int64_t(b.y0)) - Wide(b.y0 - int64_t(a.y0)) * (b.x1 - int64_t(b.x0));
    double s = double(sNum) / double(denominator);
    out[0] = a.x0 + s * (double(a.x1) - a.x0);
    out[1] = a.y0 + s * (double(a.y1) - a.y0);
    return 1;
}

void curvePoint(const PathEdge& curve, int chord, int32_t chordT, double* out)
{
    // 524288 is 8 * 65536, the whole curve in chord fractions: chord 3 at 32768 gives t = 0.4375,
    // or 3.5 eighths. The point is then taken from the curve itself, not from the chord.
    double t = (double(chord) * 65536.0 + chordT) / 524288.0;
    curve.pointAt(t, out[0], out[1]);
}

int intersectLineCurve(const PathEdge& line, const PathEdge& curve, int64_t xLo, int64_t xHi, double* out)
{
    int64_t l0x = int64_t(line.x0) * 256, l0y = int64_t(line.y0) * 256;
    int64_t l1x = int64_t(line.x1) * 256, l1y = int64_t(line.y1) * 256;
    CurveStepper walk(curve);
    while (!walk.finished() && walk.curX < xLo)
        walk.advance();
    int count = 0;
    while (!walk.finished() && count < 4) {
        int32_t tl, tc;
        if (intersectSegments(l0x, l0y, l1x, l1y, walk.prevX, walk.prevY, walk.curX, walk.curY, tl, tc))
            curvePoint(curve, walk.chord, tc, out + 2 * count++);
        if (walk.curX > xHi)
            break;
        walk.advance();
    }
    return count;
}

int intersectCurves(const PathEdge& a, const PathEdge& b, int64_t xLo, int64_t xHi, double* out)
{
    if (a.x0 == b.x0 && a.y0 == b.y0 && a.cx == b.cx && a.cy == b.cy && a.x1 == b.x1 && a.y1 == b.y1)
        return 0;
    CurveStepper wa(a), wb(b);
    while (!wa.finished() && wa.curX < xLo)
        wa.advance();
    while (!wb.finished() && wb.curX < xLo)
        wb.advance();
    int count = 0;
    while (!wa.finished() && !wb.finished() && count < 4) {
        int32_t ta, tb;
        if (intersectSegments(wa.prevX, wa.prevY, wa.curX, wa.curY, wb.prevX, wb.prevY, wb.curX, wb.curY, ta, tb))
            curvePoint(a, wa.chord, ta, out + 2 * count++);
        if (wa.curX > xHi && wb.curX > xHi)
            break;
        // Advances the walk whose chord ends first, as in a merge, so that chords overlapping in x
        // get paired. The reported point is computed from a, so swapping a and b could change it
        // slightly.
        if (wa.curX < wb.curX)
            wa.advance();
        else
            wb.advance();
    }
    return count;
}

} // namespace

PathEdge PathEdge::line(int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    PathEdge e;
    e.x0 = ax;
    e.y0 = ay;
    e.x1 = bx;
    e.y1 = by;
    e.cx = ax;
    e.cy = ay;
    e.flags = kStraight;
    return e;
}

PathEdge PathEdge::curve(int32_t ax, int32_t ay, int32_t controlX, int32_t controlY, int32_t bx, int32_t by)
{
    PathEdge e;
    e.x0 = ax;
    e.y0 = ay;
    e.x1 = bx;
    e.y1 = by;
    e.cx = controlX;
    e.cy = controlY;
    if (e.isDegenerateCurve())
        e.flags = kStraight;
    return e;
}

// The control point stays as it is, since a quadratic curve run backwards has the same control.
// Toggling the pair keeps the drawing direction recoverable: (10, 0) to (4, 3) is stored as (4, 3)
// to (10, 0) with both bits flipped.
void PathEdge::orient()
{
    if (x1 < x0 || (x1 == x0 && y1 < y0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        flags ^= kReversalPair;
    }
}

int PathEdge::side(int32_t px, int32_t py) const
{
    Wide e = Wide(int64_t(x1) - x0) * (int64_t(py) - y0);
    Wide f = Wide(int64_t(y1) - y0) * (int64_t(px) - x0);
    if (e == f)
        return 0;
    return f < e ? -1 : 1;
}

bool PathEdge::isDegenerateCurve() const
{
    // The truncated middle needs its own test because it may lie off the chord: for (0, 0) to (3,
    // 1) it is (1, 0), which side() does not report as 0.
    if (cx == truncDiv(int64_t(x0) + x1, 2) && cy == truncDiv(int64_t(y0) + y1, 2))
        return true;
    if ((cx == x0 && cy == y0) || (cx == x1 && cy == y1))
        return true;
    return side(cx, cy) == 0 && cx >= std::min(x0, x1) && cx <= std::max(x0, x1) && cy >= std::min(y0, y1)
        && cy <= std::max(y0, y1);
}

void PathEdge::splitAt(PathEdge& second, int32_t t, bool wide)
{
    // Differences are formed in 64 bits whatever the wide flag says: the results are the same for
    // shapes within ±32767 units and stay exact beyond.
    (void)wide;
    auto lerp = [t](int64_t a, int64_t b) { return (a << 16) + (b - a) * t; };
    int64_t q0x = lerp(x0, cx), q0y = lerp(y0, cy);
    int64_t q1x = lerp(cx, x1), q1y = lerp(cy, y1);
    int64_t sx = q0x + int64_t((Wide(q1x - q0x) * t) >> 16);
    int64_t sy = q0y + int64_t((Wide(q1y - q0y) * t) >> 16);
    auto whole = [](int64_t v) { return int32_t(v >> 16); };

    uint16_t firstFlags = flags, secondFlags = flags;
    // Each cap stays with the piece that holds that end of the drawn line. In a reversed edge
    // drawing begins at (x1, y1), so the second piece keeps the start cap.
    if (flags & kReversed) {
        secondFlags &= ~kEndCap;
        firstFlags &= ~kStartCap;
    } else {
        secondFlags &= ~kStartCap;
        firstFlags &= ~kEndCap;
    }
    second = *this;
    second.x0 = whole(sx);
    second.y0 = whole(sy);
    second.cx = whole(q1x);
    second.cy = whole(q1y);
    second.x1 = x1;
    second.y1 = y1;
    cx = whole(q0x);
    cy = whole(q0y);
    x1 = second.x0;
    y1 = second.y0;
    flags = firstFlags & ~kStraight;
    second.flags = secondFlags & ~kStraight;
    if (isDegenerateCurve())
        flags |= kStraight;
    if (second.isDegenerateCurve())
        second.flags |= kStraight;
}

// The extremum is at t = (cx - x0) / (2 cx - x0 - x1); for x values 0, 10, 5 that is 10 / 15, or
// 43690 in 16.16. Call this for a control outside the ends' x range, as splitIntoMonotonePieces
// does: when t falls outside 1 to 0xffff the edge is marked straight and loses its bend.
int PathEdge::splitAtXExtremum(PathEdge& second, bool wide)
{
    int64_t d = 2 * int64_t(cx) - x1;
    int64_t t = 0;
    if (d != x0)
        t = ((int64_t(cx) - x0) * 65536) / (d - x0);
    if (t < 1 || t > 0xffff) {
        flags |= kStraight;
        cx = t == 0 ? x0 : x1;
        return 0;
    }
    splitAt(second, int32_t(t), wide);
    // At the extremum the tangent is vertical, so both controls share its x. Rounding may have
    // moved them by a unit, which could leave a piece that is not monotone.
    second.cx = second.x0;
    cx = x1;
    if (cy == y1)
        flags |= kStraight;
    if (second.cy == second.y0)
        second.flags |= kStraight;
    return 1;
}

int PathEdge::splitAtYExtremum(PathEdge& second, bool wide)
{
    int64_t d = 2 * int64_t(cy) - y1;
    int64_t t = 0;
    if (d != y0)
        t = ((int64_t(cy) - y0) * 65536) / (d - y0);
    if (t < 1 || t > 0xffff) {
        cy = t == 0 ? y0 : y1;
        return 0;
    }
    splitAt(second, int32_t(t), wide);
    return 1;
}

int32_t PathEdge::yAtX(int32_t x) const
{
    // These two tests also cover vertical edges, where x0 equals x1, so the division below never
    // sees a zero width.
    if (x <= x0)
        return y0;
    if (x >= x1)
        return y1;
    if (isStraight()) {
        Wide product = Wide(int64_t(y1) - y0) * (int64_t(x) - x0);
        return int32_t(y0 + int64_t(product / (int64_t(x1) - x0)));
    }
    HalvingWalk walk(*this);
    walk.run(x);
    return int32_t(walk.my);
}

float PathEdge::yAtXFloat(int32_t x) const
{
    if (x <= x0)
        return float(y0);
    if (x >= x1)
        return float(y1);
    if (isStraight())
        return float(y0 + (double(y1) - y0) * (double(x) - x0) / (double(x1) - x0));
    // Takes the same integer path in x as HalvingWalk but carries y in double, so fractions
    // survive: the example at HalvingWalk::run gives 7.5 here instead of 7.
    int64_t sx = x0, ex = x1, a = int64_t(x0) + cx, b = int64_t(cx) + x1;
    double sy = y0, ey = y1, ay = double(y0) + cy, by = double(cy) + y1;
    int64_t m = truncDiv(a + b, 4);
    double my = (ay + by) * 0.25;
    for (int i = 0; m != x && i < kMaxHalvings; ++i) {
        if (m > x) {
            int64_t qx = truncDiv(a, 2);
            double qy = ay * 0.5;
            ex = m;
            ey = my;
            a = sx + qx;
            b = m + qx;
            ay = sy + qy;
            by = my + qy;
        } else {
            int64_t qx = truncDiv(b, 2);
            double qy = by * 0.5;
            sx = m;
            sy = my;
            a = m + qx;
            b = ex + qx;
            ay = my + qy;
            by = ey + qy;
        }
        m = truncDiv(a + b, 4);
        my = (ay + by) * 0.25;
    }
    return float(my);
}

int32_t PathEdge::tangentAtX(int32_t x, int64_t& dx, int64_t& dy) const
{
    if (isStraight()) {
        dx = int64_t(x1) - x0;
        dy = int64_t(y1) - y0;
        return yAtX(x);
    }
    if (x <= x0) {
        dx = int64_t(cx) - x0;
        dy = int64_t(cy) - y0;
        return y0;
    }
    if (x >= x1) {
        dx = int64_t(x1) - cx;
        dy = int64_t(y1) - cy;
        return y1;
    }
    HalvingWalk walk(*this);
    walk.run(x);
    // The chord of a quadratic piece is parallel to the tangent at the piece's middle, which is
    // the point the walk ended on. In the example at HalvingWalk::run the last piece spans (6, 6)
    // to (16, 8), giving (10, 2).
    dx = walk.ex - walk.sx;
    dy = walk.ey - walk.sy;
    return int32_t(walk.my);
}

void PathEdge::startDirection(int64_t& dx, int64_t& dy) const
{
    // p(t) - p0 is 2t(c - p0) + t²(p0 - 2c + p1), which at t = 1/16 is the sum here over 256. The
    // shift rounds down, so a short edge can yield zero: x values 0, 4, 16 give 136 >> 8 = 0.
    dx = ((int64_t(x0) + x1 - 2 * int64_t(cx)) + 32 * (int64_t(cx) - x0)) >> 8;
    dy = ((int64_t(y0) + y1 - 2 * int64_t(cy)) + 32 * (int64_t(cy) - y0)) >> 8;
}

void PathEdge::pointAt(double t, double& x, double& y) const
{
    double u = 1 - t;
    x = u * u * x0 + 2 * t * u * cx + t * t * x1;
    y = u * u * y0 + 2 * t * u * cy + t * t * y1;
}

int PathEdge::flatten(float* out, float tolerance, int depth) const
{
    FlattenWriter writer { out, nullptr };
    return flattenInto(*this, writer, tolerance, depth);
}

int PathEdge::flattenWithNormals(float* points, float* normals, float tolerance, int depth) const
{
    FlattenWriter writer { points, normals };
    return flattenInto(*this, writer, tolerance, depth);
}

int splitIntoMonotonePieces(const PathEdge& edge, PathEdge out[4], bool wide)
{
    auto outside = [](int32_t c, int32_t a, int32_t b) { return c < std::min(a, b) || c > std::max(a, b); };
    int count = 1;
    out[0] = edge;
    if (!out[0].isStraight() && outside(out[0].cx, out[0].x0, out[0].x1) && out[0].splitAtXExtremum(out[1], wide))
        count = 2;
    // n is fixed before the loop, so pieces added by a y split are not split again and the count
    // stops at 4. The pieces are not in curve order: out[2] may be the second half of out[0].
    for (int i = 0, n = count; i < n; ++i) {
        PathEdge& piece = out[i];
        if (!piece.isStraight() && outside(piece.cy, piece.y0, piece.y1) && piece.splitAtYExtremum(out[count], wide))
            ++count;
    }
    for (int i = 0; i < count; ++i)
        out[i].orient();
    return count;
}

int intersectEdges(const PathEdge& a, const PathEdge& b, double out[8])
{
    const PathEdge* first = &a;
    const PathEdge* second = &b;
    // Crossings of two lines or two curves are computed from the first edge's parameters, so a
    // fixed order by address makes both argument orders give identical points.
    if (std::less<const PathEdge*>()(second, first))
        std::swap(first, second);
    auto yLo = [](const PathEdge& e) { return std::min(e.y0, e.y1); };
    auto yHi = [](const PathEdge& e) { return std::max(e.y0, e.y1); };
    if (yHi(*first) < yLo(*second) || yHi(*second) < yLo(*first))
        return 0;
    int64_t xLo = int64_t(std::max(first->x0, second->x0)) * 256;
    int64_t xHi = int64_t(std::min(first->x1, second->x1)) * 256;
    if (first->isStraight() && second->isStraight())
        return intersectLines(*first, *second, out);
    if (first->isStraight())
        return intersectLineCurve(*first, *second, xLo, xHi, out);
    if (second->isStraight())
        return intersectLineCurve(*second, *first, xLo, xHi, out);
    return intersectCurves(*first, *second, xLo, xHi, out);
}

} // namespace tapestry

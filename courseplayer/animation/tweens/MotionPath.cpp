// Value expressions, the plane types, the line and curve segments and the motion path's chain.

#include "courseplayer/animation/tweens/MotionPath.h"

#include "courseplayer/animation/tweens/Easing.h"
#include "runtime/vm/base/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tapestry::animation {

namespace {

// Places an object along a chain of line and Bezier segments at a given moment. Point data is read
// against the target when a segment is built, and Bezier segments then tabulate their distances.
// MotionPath::placeAt turns elapsed time into an eased fraction, the fraction into a distance
// along the chain, and asks the segment covering that distance for its point. Points or distances
// that cannot be resolved raise an AnimationFault, while an empty optional means there is no place
// to give.
double chord(Point p, Point q) { return std::sqrt((q.y - p.y) * (q.y - p.y) + (q.x - p.x) * (q.x - p.x)); }

// Math.round: halves go up.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

} // namespace

// ---- plane types ----

void PlaneMatrix::translate(double dx, double dy)
{
    tx += dx;
    ty += dy;
}

void PlaneMatrix::rotate(double radians)
{
    double cs = std::cos(radians), sn = std::sin(radians);
    PlaneMatrix m;
    m.a = cs;
    m.b = sn;
    m.c = -sn;
    m.d = cs;
    concat(m);
}

// Scales the result of what the matrix already does, so the translation is scaled too: translate
// then scale differs from scale then translate.
void PlaneMatrix::scale(double sx, double sy)
{
    a *= sx;
    b *= sy;
    c *= sx;
    d *= sy;
    tx *= sx;
    ty *= sy;
}

// Applies this matrix first and m after it. The product is built in r because each new entry needs
// the old ones.
void PlaneMatrix::concat(const PlaneMatrix& m)
{
    PlaneMatrix r;
    r.a = a * m.a + b * m.c;
    r.b = a * m.b + b * m.d;
    r.c = c * m.a + d * m.c;
    r.d = c * m.b + d * m.d;
    r.tx = tx * m.a + ty * m.c + m.tx;
    r.ty = tx * m.b + ty * m.d + m.ty;
    *this = r;
}

// Points are row vectors, so b carries x into y: after rotate by a quarter turn, (1, 0) lands on
// (0, 1).
Point PlaneMatrix::transformPoint(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }

// ---- value expressions ----

double textToNumber(std::u16string_view text)
{
    return mvmplus::stringToNumber<char16_t>(text.data(), static_cast<int32_t>(text.size()));
}

int32_t numberToInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Reduced modulo 2^32 before the casts, which are undefined for doubles out of range:
    // 4294967297 becomes 1 and -1 comes back as -1.
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

PointData PointData::plain(int32_t x, int32_t y)
{
    PointData p;
    p.kind = Kind::Plain;
    p.x = x;
    p.y = y;
    return p;
}

PointData PointData::variable(Expression x, Expression y, Expression dx, Expression dy, Expression mdx, Expression mdy)
{
    PointData p;
    p.kind = Kind::Variable;
    p.vx = std::move(x);
    p.vy = std::move(y);
    p.dx = std::move(dx);
    p.dy = std::move(dy);
    p.mdx = std::move(mdx);
    p.mdy = std::move(mdy);
    return p;
}

double readValue(AnimatedObject* target, const Expression& expression, double fallback)
{
    // Without a target the text is parsed as it stands and an absent expression is 0; the fallback
    // is not used on this path.
    if (!target)
        return expression ? textToNumber(*expression) : 0;
    if (!expression || expression->empty())
        return fallback;
    const std::u16string& text = *expression;
    // The mark may stand first or second. In second place it negates the value, whatever the first
    // character is: "$x" reads property x and "-$x" its negative.
    char16_t c0 = text[0], c1 = text.size() > 1 ? text[1] : u'\0';
    for (char16_t mark : { u'$', u'#' }) {
        if (c0 != mark && c1 != mark)
            continue;
        bool negate = c1 == mark;
        std::u16string_view name = std::u16string_view(text).substr(negate ? 2 : 1);
        double v;
        if (mark == u'$') {
            v = target->propertyNumber(name);
        } else {
            std::optional<double> value = target->variableValue(name);
            // An unknown variable raises a fault and does not use the fallback.
            if (!value)
                throw AnimationFault { 1009 };
            v = *value;
        }
        return negate ? -v : v;
    }
    return textToNumber(text);
}

std::optional<Point> readPoint(AnimatedObject* target, const PointData& data)
{
    switch (data.kind) {
    case PointData::Kind::Variable:
        // Each coordinate is a base plus a delta times a multiplier. With a target, an absent
        // multiplier counts as 1: x "10" and dx "4" give 14, and an mdx of "0.5" makes it 12.
        return Point { readValue(target, data.vx) + readValue(target, data.dx) * readValue(target, data.mdx, 1),
            readValue(target, data.vy) + readValue(target, data.dy) * readValue(target, data.mdy, 1) };
    case PointData::Kind::Plain:
        return Point { static_cast<double>(data.x), static_cast<double>(data.y) };
    case PointData::Kind::None:
        break;
    }
    return std::nullopt;
}

namespace {

// For points a segment cannot do without: data of kind None becomes a fault. The segment
// constructors read through it once, so later changes to the target's properties do not move the
// anchors.
Point requiredPoint(AnimatedObject* target, const PointData& data)
{
    std::optional<Point> p = readPoint(target, data);
    if (!p)
        throw AnimationFault { 1009 };
    return *p;
}

} // namespace

// ---- segments ----

Segment::Segment(AnimatedObject* target, const SegmentData& data)
    : m_target(target)
    , m_anchorA(requiredPoint(target, data.anchora))
    , m_anchorB(requiredPoint(target, data.anchorb))
{
}

// The default for segments that cannot be dragged along; LineSegment overrides it.
std::optional<Point> Segment::dragPoint(std::optional<Point>, double) { return std::nullopt; }

LineSegment::LineSegment(AnimatedObject* target, const SegmentData& data)
    : Segment(target, data)
{
    Point a = m_anchorA, b = m_anchorB;
    m_bounds.y = std::min(a.y, b.y);
    m_bounds.height = std::max(a.y, b.y) - m_bounds.y;
    m_bounds.x = std::min(a.x, b.x);
    m_bounds.width = std::max(a.x, b.x) - m_bounds.x;
    m_slope = { b.x - a.x, b.y - a.y };
    m_length = std::sqrt(m_slope.y * m_slope.y + m_slope.x * m_slope.x);
    // Equal anchors would divide 0 by 0, so their angle is set to 0. atan covers only the right
    // half plane, hence the half turn added for a line going left: from (0, 0) to (-1, 1) it gives
    // -45 + 180 = 135 degrees.
    m_angle = a == b ? 0 : std::atan(m_slope.y / m_slope.x);
    if (a.x > b.x)
        m_angle += PI;
}

// The distance is not clamped: a value beyond the length gives a point past the far anchor.
std::optional<Point> LineSegment::pointAtPosition(double distance)
{
    return Point { m_anchorA.x + std::cos(m_angle) * distance, m_anchorA.y + std::sin(m_angle) * distance };
}

double LineSegment::distanceForPoint(Point point) { return chord(m_anchorA, point); }

// The same at every position of a straight line, in whole degrees.
double LineSegment::angleAtPosition(double) { return roundHalfUp(m_angle / DEGREE_MULTIPLIER); }

std::optional<Point> LineSegment::dragPoint(std::optional<Point> point, double snap)
{
    if (!point || !m_target)
        throw AnimationFault { 1009 };
    // The angle is taken with the parent's rotation added, because the tangents below are applied
    // to the point before it is turned back by -a into the parent's own axes.
    double a = m_target->parentGlobalRotation() * DEGREE_MULTIPLIER;
    double c = m_angle + a;
    // Brought into [0, 2 pi]; a remainder instead of repeated steps, so a huge rotation cannot hang.
    c = std::isfinite(c) ? std::fmod(c, TWO_PI) : 0;
    if (c < 0)
        c += TWO_PI;
    if (m_length == 0)
        return m_anchorA;
    PlaneMatrix back;
    back.rotate(-a);
    double left = m_bounds.x, right = m_bounds.right(), top = m_bounds.y, bottom = m_bounds.bottom();
    auto clamp = [&](Point p) {
        return Point { std::max(left, std::min(right, p.x)), std::max(top, std::min(bottom, p.y)) };
    };
    // Two candidates: one keeps the pointer's y and derives x from the line's slope, the other
    // keeps x and derives y. Both treat the line as running through the origin, then are turned
    // back and clamped to the line's bounds.
    Point fromY = *point;
    fromY.x = c != 0 ? fromY.y / std::tan(c) : 0;
    fromY = clamp(back.transformPoint(fromY));
    Point fromX = *point;
    fromX.y = fromX.x * std::tan(c);
    fromX = clamp(back.transformPoint(fromX));

    Point result;
    // Near the vertical the tangent explodes and only the y candidate is usable; near the
    // horizontal it vanishes and only the x candidate is. Elsewhere the candidate farther from the
    // first anchor wins.
    if (std::abs(c - HALF_PI) <= ANGLE_LEEWAY || std::abs(c - PI_AND_A_HALF) <= ANGLE_LEEWAY)
        result = fromY;
    else if (c <= ANGLE_LEEWAY || std::abs(c - TWO_PI) <= ANGLE_LEEWAY || std::abs(c - PI) <= ANGLE_LEEWAY)
        result = fromX;
    else
        result = distanceForPoint(fromX) > distanceForPoint(fromY) ? fromX : fromY;

    // A snap of 0 would put every position at NaN: it means no snapping, as NaN does.
    if (std::isnan(snap) || snap == 0)
        return result;
    // A point already on an anchor is kept, so both ends stay reachable whatever the snap step.
    if (result == m_anchorA || result == m_anchorB)
        return result;
    double d = distanceForPoint(result);
    // Rounds to the nearest multiple of snap, measured from the first anchor: with length 100 and
    // snap 30, a distance of 50 becomes 60.
    d = d < m_length ? roundHalfUp(d / snap) * snap : m_length;
    Point s = *pointAtPosition(d);
    if ((result.x < 0 && s.x > 0) || (result.x > 0 && s.x < 0))
        s.x = -s.x;
    if ((result.y < 0 && s.y > 0) || (result.y > 0 && s.y < 0))
        s.y = -s.y;
    return s;
}

BezierSegment::BezierSegment(AnimatedObject* target, const SegmentData& data)
    : Segment(target, data)
    , m_controlA(requiredPoint(target, data.controla))
{
}

// Records running chord sums at kPrecision + 1 evenly spaced times, the first at distance 0.
// Distances never decrease along the table, which pointAtPosition relies on. Called from the
// derived constructors, since pointAtTime needs the derived class and its control points in place.
void BezierSegment::buildDistances()
{
    Point p = pointAtTime(0);
    m_distances.clear();
    m_distances.push_back({ p, 0, 0 });
    double sum = 0;
    for (int i = 1; i <= kPrecision; ++i) {
        double t = static_cast<double>(i) / kPrecision;
        Point q = pointAtTime(t);
        sum += chord(p, q);
        m_distances.push_back({ q, sum, t });
        p = q;
    }
}

std::optional<Point> BezierSegment::pointAtPosition(double distance)
{
    m_lastEvaluations = 0;
    for (size_t i = 0; i < m_distances.size(); ++i) {
        const DistanceRecord& record = m_distances[i];
        // Finds the first record at or beyond the distance. Written as a negation so that a
        // not-a-number distance skips every record and ends in an empty result, as does one past
        // the last record.
        if (!(record.distance >= distance))
            continue;
        if (distance < record.distance) {
            if (i == 0)
                throw AnimationFault { 1010 }; // a negative distance: there is no record before the first
            const DistanceRecord& low = m_distances[i - 1];
            return findPointByDistance(distance, low.time, record.time, low.distance, low.curvePoint);
        }
        return record.curvePoint;
    }
    return std::nullopt;
}

// Halves the time interval between two records until the estimated distance is within kAccuracy of
// the target or kMaxEvaluations is reached. The cap also ends the loop for estimates that are not
// numbers.
Point BezierSegment::findPointByDistance(double target, double tLow, double tHigh, double base, Point start)
{
    double mid = (tLow + tHigh) * 0.5;
    Point p = pointAtTime(mid);
    m_lastEvaluations = 1;
    double estimate = base + chord(start, p);
    while (m_lastEvaluations < kMaxEvaluations && !(std::abs(estimate - target) <= kAccuracy)) {
        // Too short: the search moves to the upper half and measures on from the midpoint, so the
        // next chord is shorter and closer to the curve. Too long: only the upper time drops and
        // the base stays.
        if (estimate < target) {
            tLow = mid;
            base = estimate;
            start = p;
        } else if (estimate > target) {
            tHigh = mid;
        }
        mid = (tLow + tHigh) * 0.5;
        p = pointAtTime(mid);
        ++m_lastEvaluations;
        estimate = base + chord(start, p);
    }
    return p;
}

QuadraticBezierSegment::QuadraticBezierSegment(AnimatedObject* target, const SegmentData& data)
    : BezierSegment(target, data)
{
    buildDistances();
}

Point QuadraticBezierSegment::pointAtTime(double t) const
{
    // The weights always add up to 1; at t = 0.5 they are 0.25, 0.5 and 0.25.
    double u = 1 - t;
    return { u * u * m_anchorA.x + 2 * t * u * m_controlA.x + t * t * m_anchorB.x,
        u * u * m_anchorA.y + 2 * t * u * m_controlA.y + t * t * m_anchorB.y };
}

CubicBezierSegment::CubicBezierSegment(AnimatedObject* target, const SegmentData& data)
    : BezierSegment(target, data)
    , m_controlB(requiredPoint(target, data.controlb))
{
    // Must come after m_controlB is set, as each tabulated point uses it.
    buildDistances();
}

Point CubicBezierSegment::pointAtTime(double t) const
{
    double u = 1 - t;
    double k0 = u * u * u, k1 = 3 * t * u * u, k2 = 3 * t * t * u, k3 = t * t * t;
    return { k0 * m_anchorA.x + k1 * m_controlA.x + k2 * m_controlB.x + k3 * m_anchorB.x,
        k0 * m_anchorA.y + k1 * m_controlA.y + k2 * m_controlB.y + k3 * m_anchorB.y };
}

std::unique_ptr<Segment> makeSegment(AnimatedObject* target, const SegmentData& data)
{
    if (data.type == u"cubic")
        return std::make_unique<CubicBezierSegment>(target, data);
    if (data.type == u"quadratic")
        return std::make_unique<QuadraticBezierSegment>(target, data);
    if (data.type == u"line")
        return std::make_unique<LineSegment>(target, data);
    return nullptr;
}

// ---- motion path ----

MotionPath::MotionPath(AnimatedObject* target, const std::vector<SegmentData>& segments)
{
    for (const SegmentData& record : segments) {
        // A record of another kind makes no segment: the move goes on along the others.
        if (std::unique_ptr<Segment> segment = makeSegment(target, record))
            addSegment(std::move(segment));
    }
    // The end comes from the last record even if that record made no segment.
    if (!segments.empty())
        m_end = storedPoint(segments.back().anchorb);
}

// Reads the numbers as written, without a target: marked names are not looked up and deltas are
// not added.
Point MotionPath::storedPoint(const PointData& point)
{
    switch (point.kind) {
    case PointData::Kind::Plain:
        return { static_cast<double>(point.x), static_cast<double>(point.y) };
    case PointData::Kind::Variable:
        return { point.vx ? textToNumber(*point.vx) : 0, point.vy ? textToNumber(*point.vy) : 0 };
    case PointData::Kind::None:
        break;
    }
    throw AnimationFault { 1009 };
}

void MotionPath::addSegment(std::shared_ptr<Segment> segment)
{
    if (!segment)
        throw AnimationFault { 1009 };
    // The sum is cut to a whole number at every step: two segments of 10.6 give 10, then 20. For
    // ordinary lengths the total thus never exceeds the real sum, so a fraction of it stays on the
    // path. A total outside 32 bits becomes 0.
    double total = std::trunc(m_length + segment->length());
    m_length = std::isfinite(total) && std::abs(total) < 2147483648.0 ? static_cast<int32_t>(total) : 0;
    m_segments.push_back(std::move(segment));
}

Point MotionPath::pointAtPosition(double distance) const
{
    double covered = 0;
    for (const auto& segment : m_segments) {
        double length = segment->length();
        // With lengths 30 and 50, distance 45 asks the second segment for its point at 15. A
        // distance exactly on a joint belongs to the earlier segment.
        if (covered + length >= distance) {
            // The rounding of the sums may leave the rest a hair beyond the segment's own length.
            if (std::optional<Point> p = segment->pointAtPosition(std::min(length, distance - covered)))
                return *p;
            throw AnimationFault { 1009 };
        }
        covered += length;
    }
    throw AnimationFault { 1010 };
}

double MotionPath::easedFraction(
    int32_t elapsed, int32_t duration, std::u16string_view easing, std::u16string_view direction) const
{
    // An unknown family name falls back to Quadratic, whereas an unknown direction yields 0 below.
    return easedFraction(elapsed, duration, easingFamilyNamed(easing).value_or(EasingFamily::Quadratic), direction);
}

double MotionPath::easedFraction(
    int32_t elapsed, int32_t duration, EasingFamily family, std::u16string_view direction) const
{
    if (duration <= 0)
        return 1; // nothing to ease over: the move is over at once
    std::optional<EasingDirection> way = easingDirectionNamed(direction);
    double f = way ? ease(family, *way, elapsed, 0, 1, duration) : 0;
    // Negated so that not-a-number also becomes 0.
    if (!(f >= 0))
        f = 0;
    if (f >= 1)
        f = 1;
    return f;
}

std::optional<Point> MotionPath::placeAt(
    int32_t elapsed, int32_t duration, std::u16string_view easing, std::u16string_view direction) const
{
    return placeAt(elapsed, duration, easingFamilyNamed(easing).value_or(EasingFamily::Quadratic), direction);
}

std::optional<Point> MotionPath::placeAt(
    int32_t elapsed, int32_t duration, EasingFamily family, std::u16string_view direction) const
{
    double f = easedFraction(elapsed, duration, family, direction);
    Point p;
    // easedFraction returns exactly 1 at the end, so the equality is reliable. Taking m_end lands
    // on the stored end instead of the slightly short point that the truncated length would give,
    // and works without any segment.
    if (f == 1)
        p = m_end;
    else if (m_segments.empty())
        return std::nullopt;
    else
        p = pointAtPosition(f * m_length);
    // Data that makes no finite place leaves the object where it is.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    return p;
}

} // namespace tapestry::animation

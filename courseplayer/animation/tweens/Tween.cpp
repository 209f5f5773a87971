// The tween engine: the eased distance of a tween, the walks of the property tweens along their
// segments, the folded matrix tween, the colour and mask tweens and the tween entry holding them.

#include "courseplayer/animation/tweens/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tapestry::animation {

namespace {

// NaN stands for "no value" in the methods that return a plain double. It is unequal even to
// itself, so a caller has to test for it with isnan and not with ==.
constexpr double kUnsetNumber = std::numeric_limits<double>::quiet_NaN();

// An absent path raises 1009, while a path that is present but empty passes and leaves the tween
// without segments. The result refers into the caller's data and must not outlive it.
template <typename Path> const Path& requirePath(const std::optional<Path>& path)
{
    if (!path)
        throw AnimationFault { 1009 };
    return *path;
}

} // namespace

// ---- the base ----

Tween::Tween(AnimatedObject* target, const TweenTiming& timing)
    : m_target(target)
    , m_duration(timing.duration)
    , m_direction(timing.easingdir)
{
    // An empty name, or one that is no key letter for letter, eases quadratically.
    if (!timing.easing.empty())
        m_family = easingFamilyNamed(timing.easing).value_or(EasingFamily::Quadratic);
}

// Turns a time into a distance along the tween's total length. The time is clamped to
// 0..m_duration first, so a late or negative time gives the end or the start. If the eased
// fraction is 0.25, a length of 80 gives 20.
double Tween::distanceAtTime(double distance, double time, bool reverse) const
{
    double t = std::max(0.0, std::min(static_cast<double>(m_duration), time));
    double fraction;
    // With no interval to ease over, the tween is at its end at once, or at its start in reverse.
    // This is the one place where reverse changes the result; for longer durations the time alone
    // decides.
    if (m_duration < 1) {
        fraction = reverse ? 0 : 1;
    } else {
        // Any name other than these two, an empty one included, eases in and out.
        EasingDirection way = m_direction == u"easein" ? EasingDirection::In
            : m_direction == u"easeout"                ? EasingDirection::Out
                                                       : EasingDirection::InOut;
        fraction = ease(m_family, way, t, 0, 1, m_duration);
    }
    return distance * fraction;
}

double Tween::value(const Expression& expression, double fallback) const
{
    // The fallback covers an absent or empty expression. Any other text goes to readValue, whose
    // own fallback of 0 is then not needed.
    if (!expression || expression->empty())
        return fallback;
    return readValue(m_target, expression, 0);
}

// ---- alpha and rotation ----

ScalarTween::ScalarTween(AnimatedObject* target, const ScalarTweenData& data)
    : Tween(target, data)
{
    // Expressions are read once, here, and stored as numbers, so later changes to the object's
    // properties do not move a tween that already exists.
    for (const ScalarSegmentData& element : requirePath(data.path)) {
        double start = value(element.start) + value(element.dstart);
        double end = value(element.end) + value(element.dend);
        // The length is kept without sign and the direction separately. A start of 10 with a
        // dstart of 5 and an end of 0 stores start 15, end 0, length 15, reverse true.
        m_segments.push_back({ start, end, std::abs(end - start), start > end });
        m_length += m_segments.back().length;
    }
}

double ScalarTween::valueAtTime(int32_t time, bool reverse) const
{
    if (m_segments.empty())
        return kUnsetNumber; // an empty path sets nothing
    // The segments are laid end to end and d is walked along them. For 0 to 10 followed by 10 to 4
    // the total is 16; a d of 13 leaves 3 after the first segment, and the second, which falls,
    // gives 10 - 3 = 7.
    double d = distanceAtTime(m_length, time, reverse);
    const Piece* at = &m_segments.back();
    for (const Piece& piece : m_segments) {
        // A distance exactly at a joint stays in the earlier segment and gives its end value. The
        // negated test also stops the walk for a NaN distance.
        if (!(d > piece.length)) {
            at = &piece;
            break;
        }
        // The last length is not taken off, so a distance past the total runs on beyond the last
        // end value. For a single segment 0 to 10, a d of 12 gives 12; subtracting would give 2.
        if (&piece != &m_segments.back())
            d -= piece.length;
    }
    return at->reverse ? at->start - d : at->start + d;
}

// ---- scale and skew ----

Point PlanarTween::Piece::at(double position) const
{
    // A segment whose start and end coincide has length 0; the check avoids 0 / 0, which would
    // turn both coordinates into NaN. Positions outside the segment extrapolate along its line.
    double f = length == 0 ? 0 : position / length;
    return { start.x + f * delta.x, start.y + f * delta.y };
}

void PlanarTween::add(Point start, Point end)
{
    // Both axes share one straight-line length, so they move in step. From (100, 100) to (130,
    // 140) the length is 50, and a distance of 25 gives (115, 120).
    Point delta { end.x - start.x, end.y - start.y };
    m_segments.push_back({ start, delta, std::sqrt(delta.x * delta.x + delta.y * delta.y) });
    m_length += m_segments.back().length;
}

PlanarTween::PlanarTween(AnimatedObject* target, const ScaleTweenData& data)
    : Tween(target, data)
    , m_textOnly(data.textonly)
{
    for (const ScaleSegmentData& e : requirePath(data.path)) {
        Point start { value(e.startx) + value(e.dsx), value(e.starty) + value(e.dsy) };
        Point end { value(e.endx) + value(e.dex), value(e.endy) + value(e.dey) };
        // The object's scale is read as a percentage and becomes a factor. With $ScaleX at 200, a
        // relative startx of 50 becomes 100. The factor applies to the sum of value and offset,
        // and to the start and the end separately.
        if (e.startrelative || e.endrelative) {
            double rx = value(u"$ScaleX") / 100, ry = value(u"$ScaleY") / 100;
            if (e.startrelative)
                start = { start.x * rx, start.y * ry };
            if (e.endrelative)
                end = { end.x * rx, end.y * ry };
        }
        add(start, end);
    }
}

PlanarTween::PlanarTween(AnimatedObject* target, const SkewTweenData& data)
    : Tween(target, data)
{
    if (data.regpoint)
        m_skewReg = Point { value(data.regpoint->vx), value(data.regpoint->vy) };
    for (const SkewSegmentData& e : requirePath(data.path))
        add({ value(e.startx) + value(e.dstartx), value(e.starty) + value(e.dstarty) },
            { value(e.endx) + value(e.dendx), value(e.endy) + value(e.dendy) });
}

std::optional<Point> PlanarTween::valueAtTime(int32_t time, bool reverse) const
{
    // The empty optional tells the caller to leave the property alone. The walk below needs at
    // least one segment because it begins from back().
    if (m_segments.empty())
        return std::nullopt;
    double d = distanceAtTime(m_length, time, reverse);
    const Piece* at = &m_segments.back();
    for (const Piece& piece : m_segments) {
        if (!(d > piece.length)) {
            at = &piece;
            break;
        }
        if (&piece != &m_segments.back())
            d -= piece.length;
    }
    return at->at(d);
}

// ---- position ----

PositionTween::PositionTween(AnimatedObject* target, const PositionTweenData& data)
    : Tween(target, data)
    , m_orientToPath(data.relativerotation)
    , m_relativeStart(data.relativestartpoint)
    , m_absoluteTextStart(data.absolutetextstart)
    , m_absoluteTextEnd(data.absolutetextend)
{
    for (const SegmentData& element : requirePath(data.path)) {
        // An element of another kind is skipped, not counted again as the previous segment.
        if (std::unique_ptr<Segment> segment = makeSegment(target, element)) {
            // The length grows only with a segment that was really made, so m_length stays equal
            // to the sum that pointAtTime walks.
            m_length += segment->length();
            m_segments.push_back(std::move(segment));
        }
    }
    if (m_segments.empty())
        return;
    // The starting heading is taken from the first unit of distance on the first segment and held
    // in degrees. From (0, 0) to (0, 1), atan2 gives a quarter turn, so 90.
    if (m_orientToPath) {
        Segment& first = *m_segments.front();
        std::optional<Point> p0 = first.pointAtPosition(0), p1 = first.pointAtPosition(1);
        if (p0 && p1)
            m_initRotation = std::atan2(p1->y - p0->y, p1->x - p0->x) / DEGREE_MULTIPLIER;
    }
    // The comparison is exact: a path whose ends differ by the smallest fraction counts as open
    // and gets no special heading at its end.
    Point a = m_segments.front()->anchorA(), b = m_segments.back()->anchorB();
    m_closedPath = a.x == b.x && a.y == b.y;
}

std::optional<RotationPoint> PositionTween::pointAtTime(int32_t time, bool reverse) const
{
    if (m_segments.empty())
        return std::nullopt;
    double d = distanceAtTime(m_length, time, reverse);
    size_t i = 0;
    double covered = 0;
    // A distance exactly at a joint belongs to the following segment, so the heading there is that
    // of the part about to be travelled. With lengths 10 and 20, a d of 10 gives i = 1 and s = 0.
    // The last segment is never left, whatever the distance.
    while (i + 1 < m_segments.size() && d >= covered + m_segments[i]->length()) {
        covered += m_segments[i]->length();
        ++i;
    }
    Segment& segment = *m_segments[i];
    double length = segment.length();
    // Easing beyond the end is cut to the segment's length, so the object stops at the end of the
    // path.
    double s = std::min(length, d - covered);
    std::optional<Point> p = segment.pointAtPosition(s);
    if (!p)
        return std::nullopt;
    RotationPoint result { p->x, p->y, 0 };
    if (!m_orientToPath)
        return result;
    // Within the last 0.1 of a closed path the starting heading is used, so a loop ends facing the
    // way it began.
    if (m_closedPath && i + 1 == m_segments.size() && length - s < 0.1) {
        result.rotation = m_initRotation;
        return result;
    }
    // The heading is the direction to a point one unit further on. Where fewer than one unit
    // remains, the probe looks one unit back instead.
    bool back = s + 1 > length;
    // A curve shorter than the probe's step has nothing before its start to look back at: the
    // probe stays on the curve.
    std::optional<Point> probe = segment.pointAtPosition(back ? std::max(0.0, s - 1) : s + 1);
    if (probe) {
        // A backward probe points against the travel, hence the half turn. On a line along x of
        // length 10 at s = 9.5 the probe lies at 8.5, atan2 gives 180, and the result is 0. The
        // angle is not normalised: travel along positive y gives 90 with a forward probe and -270
        // with a backward one.
        result.rotation = std::atan2(probe->y - result.y, probe->x - result.x) / DEGREE_MULTIPLIER;
        if (back)
            result.rotation -= 180;
    }
    return result;
}

// ---- matrix ----

namespace {

// Takes radians; callers holding degrees convert first. The shear is concatenated, so it applies
// after what m already holds.
void skewMatrix(PlaneMatrix& m, double ax, double ay)
{
    PlaneMatrix s;
    s.b = std::tan(-ay);
    s.c = std::tan(-ax);
    m.concat(s);
}

} // namespace

// Only the timing is set here. The matrix has no segments until addScale, addSkew or addMatrix
// folds a path into it.
MatrixTween::MatrixTween(AnimatedObject* target, const TweenTiming& timing, double initRotation)
    : Tween(target, timing)
    , m_initRotation(initRotation)
{
}

// Folds a path into the segments by index: element i continues the matrices already in segment i,
// so the order of the add calls changes the result. Segments beyond those present are appended.
// Folding paths of 2 and 3 elements gives 3 segments, the third built from the longer path alone.
template <typename Element, typename Build> void MatrixTween::merge(const std::vector<Element>& path, Build build)
{
    for (size_t i = 0; i < path.size(); ++i) {
        if (i < m_segments.size()) {
            build(path[i], m_segments[i].start, m_segments[i].end);
        } else {
            Piece piece;
            build(path[i], piece.start, piece.end);
            m_segments.push_back(piece);
        }
    }
    // The length counts segments, not pixels or degrees, so each segment takes an equal share of
    // the eased distance.
    m_length = std::max<int32_t>(m_length, static_cast<int32_t>(path.size()));
}

void MatrixTween::addScale(const ScaleTweenData& data, double initRotation)
{
    // Must be set before merge runs, because the builder below reads m_initRotation for its axes.
    m_initRotation = initRotation;
    merge(requirePath(data.path), [this](const ScaleSegmentData& e, PlaneMatrix& start, PlaneMatrix& end) {
        double rx = m_target ? m_target->rotateXPos() : 0, ry = m_target ? m_target->rotateYPos() : 0;
        double a = m_initRotation * DEGREE_MULTIPLIER;
        double relX = 1, relY = 1;
        if (e.startrelative && m_target) {
            // The object's scale is a plain factor here, while the data holds percentages. With
            // scaleX() at 2, a startx of 50 gives 2 * 50 / 100 = 1.
            relX = m_target->scaleX();
            relY = m_target->scaleY();
        }
        auto apply = [&](PlaneMatrix& m, double sx, double sy) {
            // Scaling by 1 changes nothing. Leaving early keeps the matrix exact, without the
            // rounding of a rotation there and back.
            if (sx == 1 && sy == 1)
                return;
            // The pivot is moved to the origin, the axes are turned by the rotation, the scale is
            // applied, and both steps are undone in opposite order. Without this the pivot itself
            // would move.
            m.translate(-rx, -ry);
            m.rotate(a);
            m.scale(sx, sy);
            m.rotate(-a);
            m.translate(rx, ry);
        };
        apply(start, relX * (value(e.startx) + value(e.dsx)) / 100, relY * (value(e.starty) + value(e.dsy)) / 100);
        double ex = relX * (value(e.endx) + value(e.dex)) / 100, ey = relY * (value(e.endy) + value(e.dey)) / 100;
        // Each element overwrites the flag, so after merge it describes the last element of the
        // scale path. matrixAtTime relies on it at the end of the tween.
        m_zeroScaleAtEnd = ex == 0 || ey == 0;
        apply(end, ex, ey);
    });
}

Point MatrixTween::skewPivot(std::u16string_view corner, double rotation, double width, double height)
{
    // The corner adds a quarter-turn offset to the rotation; a name that is none of the three
    // counts as 0, the bottom right. Adding 360 before fmod brings rotations from -360 upwards
    // into 0..360.
    double v = rotation + (corner == u"topright" ? 90 : corner == u"topleft" ? 180 : corner == u"bottomleft" ? 270 : 0);
    v = std::fmod(v + 360, 360);
    double w = std::trunc(width), h = std::trunc(height);
    double x0, y0, r, D;
    // The quarter in which v lies picks an edge of the box. The pivot runs on a circle around that
    // edge's midpoint with half the edge as radius, two degrees for each degree of v. For a 100 by
    // 40 box, topright and rotation 0, v is 90, the centre (50, 0), r 50 and D 360, which gives
    // the corner (100, 0).
    if (v < 90) {
        x0 = w, y0 = h / 2, r = h / 2, D = 90 - 2 * v;
    } else if (v < 180) {
        x0 = w / 2, y0 = 0, r = w / 2, D = 360 - 2 * (v - 90);
    } else if (v < 270) {
        x0 = 0, y0 = h / 2, r = h / 2, D = 270 - 2 * (v - 180);
    } else {
        x0 = w / 2, y0 = h, r = w / 2, D = 180 - 2 * (v - 270);
    }
    return { x0 + r * std::cos(D * DEGREE_MULTIPLIER), y0 + r * std::sin(D * DEGREE_MULTIPLIER) };
}

void MatrixTween::addSkew(const SkewTweenData& data, double initRotation)
{
    m_initRotation = initRotation;
    merge(requirePath(data.path), [this, &data](const SkewSegmentData& e, PlaneMatrix& start, PlaneMatrix& end) {
        double width = 0, height = 0;
        if (m_target) {
            // The bounding rectangle takes precedence over the object's own width and height.
            // Without a target the size is 0 by 0 and the pivot falls on the origin.
            std::optional<Rect> bounds = m_target->boundingRect();
            width = bounds ? bounds->width : m_target->width();
            height = bounds ? bounds->height : m_target->height();
        }
        // This angle must match the one skewPivot computes, so that the skew axes and the pivot
        // belong to the same corner.
        double v = m_initRotation
            + (data.corner == u"topright"          ? 90
                    : data.corner == u"topleft"    ? 180
                    : data.corner == u"bottomleft" ? 270
                                                   : 0);
        v = std::fmod(v + 360, 360);
        Point pivot = skewPivot(data.corner, m_initRotation, width, height);
        double vr = v * DEGREE_MULTIPLIER;
        auto apply = [&](PlaneMatrix& m, double ax, double ay, const Expression& stretchX, const Expression& stretchY) {
            // With both angles 0 the whole step is left out, including the stretch, whose
            // expressions are then not even read.
            if (ax == 0 && ay == 0)
                return;
            double sx = value(stretchX), sy = value(stretchY);
            m.translate(-pivot.x, -pivot.y);
            m.rotate(vr);
            skewMatrix(m, ax, ay);
            // The stretch is a percentage, 100 keeping the size. It applies while the axes are
            // still turned, so it follows the same directions as the skew.
            m.scale(sx / 100, sy / 100);
            m.rotate(-vr);
            m.translate(pivot.x, pivot.y);
        };
        apply(start, (value(e.startx) + value(e.dstartx)) * DEGREE_MULTIPLIER,
            (value(e.starty) + value(e.dstarty)) * DEGREE_MULTIPLIER, e.startstretchx, e.startstretchy);
        apply(end, (value(e.endx) + value(e.dendx)) * DEGREE_MULTIPLIER,
            (value(e.endy) + value(e.dendy)) * DEGREE_MULTIPLIER, e.endstretchx, e.endstretchy);
    });
}

void MatrixTween::addMatrix(const MatrixTweenData& data)
{
    merge(requirePath(data.path), [this](const MatrixSegmentData& e, PlaneMatrix& start, PlaneMatrix& end) {
        auto parse = [this](const std::vector<SegmentTransform>& transforms, PlaneMatrix& m) {
            // Transforms apply in the order of the data, each after the previous ones. Rotation
            // uses x alone, in degrees, and scale is a factor, not a percentage. A kind outside
            // the four changes nothing, yet its point is read first and still raises 1009 when
            // there is none.
            for (const SegmentTransform& t : transforms) {
                std::optional<Point> p = readPoint(m_target, t.value);
                if (!p)
                    throw AnimationFault { 1009 };
                if (t.kind == u"position")
                    m.translate(p->x, p->y);
                else if (t.kind == u"rotation")
                    m.rotate(p->x * DEGREE_MULTIPLIER);
                else if (t.kind == u"scale")
                    m.scale(p->x, p->y);
                else if (t.kind == u"skew")
                    skewMatrix(m, p->x, p->y); // radians, as the matrix element gives them
            }
        };
        parse(e.start, start);
        parse(e.end, end);
    });
}

std::optional<PlaneMatrix> MatrixTween::matrixAtTime(int32_t time, bool reverse) const
{
    double d = distanceAtTime(m_length, time, reverse);
    // At the exact end of a scale to 0 every component is 0, translation included, instead of the
    // interpolated end matrix.
    if (m_zeroScaleAtEnd && d == m_length)
        return PlaneMatrix { 0, 0, 0, 0, 0, 0 };
    double whole = std::floor(d);
    // An eased distance below 0 or a full segment past the end gives no matrix. The negated form
    // rejects NaN too, which must not reach the cast to size_t.
    if (!(whole >= 0 && whole <= m_length))
        return std::nullopt;
    auto i = static_cast<size_t>(whole);
    double f = d - whole;
    // A whole distance means the end of the segment before it: with 2 segments, d = 2 becomes i =
    // 1 and f = 1. Without this the end of the tween would index one past the last segment.
    if (f == 0 && i > 0) {
        --i;
        f = 1;
    }
    // Catches an empty tween, where d is 0 and there is no segment 0, and a distance slightly past
    // the end, such as 2.3 of 2.
    if (i >= m_segments.size())
        return std::nullopt;
    double p = std::max(0.0, std::min(1.0, f));
    const Piece& piece = m_segments[i];
    // The six components are mixed one by one, not as angles. Halfway between no rotation and a
    // half turn, a and d go from 1 to -1 and pass through 0, so the object collapses there.
    auto mix = [p](double s, double e) { return s + p * (e - s); };
    return PlaneMatrix { mix(piece.start.a, piece.end.a), mix(piece.start.b, piece.end.b),
        mix(piece.start.c, piece.end.c), mix(piece.start.d, piece.end.d), mix(piece.start.tx, piece.end.tx),
        mix(piece.start.ty, piece.end.ty) };
}

// ---- colour ----

uint32_t ColorTween::hexStringToUint(const Expression& text, uint32_t fallback)
{
    // Only an absent text gives the fallback; a text without a leading hexadecimal digit gives 0.
    if (!text)
        return fallback;
    std::u16string_view digits = *text;
    if (!digits.empty() && digits[0] == u'#')
        digits.remove_prefix(1);
    // parseInt of "0x" + text: leading hexadecimal digits, the value converted to uint.
    double v = 0;
    bool any = false;
    for (char16_t unit : digits) {
        int digit = unit >= u'0' && unit <= u'9' ? unit - u'0'
            : unit >= u'a' && unit <= u'f'       ? unit - u'a' + 10
            : unit >= u'A' && unit <= u'F'       ? unit - u'A' + 10
                                                 : -1;
        // Reading stops at the first other character: "#1Ag" gives 1 * 16 + 10 = 26, and "0xFF"
        // gives 0 because the x ends it.
        if (digit < 0)
            break;
        v = v * 16 + digit;
        any = true;
    }
    if (!any)
        return 0;
    // The conversion wraps modulo 2^32. "FFFFFFFF" becomes -1 as a signed number and 4294967295
    // again as unsigned.
    return static_cast<uint32_t>(numberToInt32(v));
}

ColorTween::ColorTween(AnimatedObject* target, const ColorTweenData& data)
    : Tween(target, data)
{
    // These flags are the template that colorTransformAtTime copies into its results.
    m_flags.border = data.border;
    m_flags.fill = data.fill;
    m_flags.text = data.text;
    m_flags.resetBefore = data.resetbefore;
    m_flags.resetAfter = data.resetafter;
    for (const ColorSegmentData& e : requirePath(data.path)) {
        Piece piece;
        piece.tintColor = hexStringToUint(e.tintcolor);
        const Expression* starts[3] = { &e.starttintpercent, &e.startbrightness, &e.startsaturation };
        const Expression* ends[3] = { &e.endtintpercent, &e.endbrightness, &e.endsaturation };
        // Index 0 is the tint percentage, 1 the brightness and 2 the saturation. Each has its own
        // total length, so at one moment the three may stand in different segments.
        for (int q = 0; q < 3; ++q) {
            piece.start[q] = numberToInt32(value(*starts[q]));
            piece.end[q] = numberToInt32(value(*ends[q]));
            // The subtraction is done in double because the difference of two int32 values can
            // overflow.
            m_lengths[q] += std::trunc(std::abs(static_cast<double>(piece.end[q]) - piece.start[q]));
        }
        m_segments.push_back(piece);
    }
}

// Needs at least one segment, which its callers check. When at is not null, it receives the
// segment in which the walk stopped.
double ColorTween::quantityAtTime(int q, int32_t time, bool reverse, const Piece** at) const
{
    double d = distanceAtTime(m_lengths[q], time, reverse);
    const Piece* stop = &m_segments.back();
    for (const Piece& piece : m_segments) {
        double length = std::trunc(std::abs(static_cast<double>(piece.end[q]) - piece.start[q]));
        if (!(d > length)) {
            stop = &piece;
            break;
        }
        if (&piece != &m_segments.back())
            d -= length;
    }
    if (at)
        *at = stop;
    return stop->end[q] < stop->start[q] ? stop->start[q] - d : stop->start[q] + d;
}

double ColorTween::tintPercentAtTime(int32_t time, bool reverse) const
{
    return m_segments.empty() ? 0 : quantityAtTime(0, time, reverse, nullptr);
}
double ColorTween::brightnessAtTime(int32_t time, bool reverse) const
{
    return m_segments.empty() ? 0 : quantityAtTime(1, time, reverse, nullptr);
}
double ColorTween::saturationAtTime(int32_t time, bool reverse) const
{
    return m_segments.empty() ? 0 : quantityAtTime(2, time, reverse, nullptr);
}

uint32_t ColorTween::tintColorAtTime(int32_t time, bool reverse) const
{
    if (m_segments.empty())
        return 0;
    const Piece* at = nullptr;
    // The colour is that of the segment the tint percentage has reached; it switches there and is
    // not blended between segments.
    quantityAtTime(0, time, reverse, &at);
    return at->tintColor;
}

ColorEffect ColorTween::colorTransformAtTime(int32_t time, bool reverse) const
{
    ColorEffect result = m_flags;
    double p = tintPercentAtTime(time, reverse);
    if (p > 0)
        result.tintColor = tintColorAtTime(time, reverse);
    result.tintPercent = p;
    // The percentage becomes a factor held within -1..1, so 150 gives 1.
    result.brightness = std::max(-1.0, std::min(1.0, brightnessAtTime(time, reverse) / 100));
    return result;
}

std::optional<SaturationEffect> ColorTween::colorMatrixAtTime(int32_t time, bool reverse) const
{
    double s = saturationAtTime(time, reverse);
    // A saturation of 0 means no change, so no effect is produced; a value that is not finite is
    // dropped as well.
    if (s == 0 || !std::isfinite(s))
        return std::nullopt;
    return SaturationEffect { m_flags.text, m_flags.border, m_flags.fill, s, false };
}

// ---- mask ----

MaskTween::MaskTween(AnimatedObject* target, const MaskTweenData& data)
    : Tween(target, data)
    , m_type(data.type)
    , m_exit(data.effecttype == u"exit")
{
    for (const char16_t* kind : KINDS)
        m_known = m_known || m_type == kind;
}

std::optional<double> MaskTween::drawProgressAtTime(int32_t time, bool reverse) const
{
    // A distance of 1 makes the result the eased fraction itself.
    double p = distanceAtTime(1, time, reverse);
    // A finished entrance and an exit that has not begun both show the whole object, so there is
    // nothing to mask.
    if ((p >= 1 && !m_exit) || (p <= 0 && m_exit))
        return std::nullopt;
    // A kind with no mask shows the object whole.
    if (!m_known)
        return std::nullopt;
    return p;
}

// ---- the entry ----

TweenEvent::TweenEvent(AnimatedObject* target, const TweenEntryData& data, double initRotation)
    : m_target(target)
    , m_startTime(data.time)
    , m_duration(data.duration)
{
    if (data.position)
        m_position = std::make_unique<PositionTween>(target, *data.position);
    if (data.scale) {
        // Scale and skew on global axes are folded into the shared matrix; otherwise each gets its
        // own tween. The folding order is scale, matrix, skew, and moving these blocks would
        // change the resulting matrix.
        if (data.scale->useglobalaxes) {
            addOrUpdateMatrix(*data.scale, initRotation);
            m_matrix->addScale(*data.scale, initRotation);
        } else {
            m_scale = std::make_unique<PlanarTween>(target, *data.scale);
        }
    }
    if (data.matrix) {
        // The 0 is only an initial value: addMatrix does not use the rotation, and addSkew sets
        // its own.
        addOrUpdateMatrix(*data.matrix, 0);
        m_matrix->addMatrix(*data.matrix);
    }
    if (data.skew) {
        if (data.skew->useglobalaxes) {
            addOrUpdateMatrix(*data.skew, initRotation);
            m_matrix->addSkew(*data.skew, initRotation);
        } else {
            m_skew = std::make_unique<PlanarTween>(target, *data.skew);
        }
    }
    if (data.rotation)
        m_rotation = std::make_unique<ScalarTween>(target, *data.rotation);
    if (data.alpha)
        m_alpha = std::make_unique<ScalarTween>(target, *data.alpha);
    if (data.colors) {
        // Records that colours were given even when the list is empty; the queries below return
        // nothing in both cases.
        m_hasColors = true;
        for (const ColorTweenData& color : *data.colors)
            m_colors.push_back(std::make_unique<ColorTween>(target, color));
    }
    if (data.mask)
        m_mask = std::make_unique<MaskTween>(target, *data.mask);
}

void TweenEvent::addOrUpdateMatrix(const TweenTiming& timing, double initRotation)
{
    // The first folded element fixes the duration and easing.
    if (!m_matrix)
        m_matrix = std::make_unique<MatrixTween>(m_target, timing, initRotation);
}

std::optional<PlaneMatrix> TweenEvent::matrixAtTime(int32_t time, bool reverse) const
{
    return m_matrix ? m_matrix->matrixAtTime(time, reverse) : std::nullopt;
}
std::optional<RotationPoint> TweenEvent::pointAtTime(int32_t time, bool reverse) const
{
    return m_position ? m_position->pointAtTime(time, reverse) : std::nullopt;
}
double TweenEvent::rotationAtTime(int32_t time, bool reverse) const
{
    return m_rotation ? m_rotation->valueAtTime(time, reverse) : kUnsetNumber;
}
std::optional<Point> TweenEvent::scaleAtTime(int32_t time, bool reverse) const
{
    return m_scale ? m_scale->valueAtTime(time, reverse) : std::nullopt;
}
std::optional<Point> TweenEvent::skewAtTime(int32_t time, bool reverse) const
{
    return m_skew ? m_skew->valueAtTime(time, reverse) : std::nullopt;
}
double TweenEvent::alphaAtTime(int32_t time, bool reverse) const
{
    return m_alpha ? m_alpha->valueAtTime(time, reverse) : kUnsetNumber;
}
std::optional<Point> TweenEvent::skewRegPoint() const { return m_skew ? m_skew->skewRegPoint() : std::nullopt; }

std::optional<std::vector<ColorEffect>> TweenEvent::colorTransformsAtTime(int32_t time, bool reverse) const
{
    if (!m_hasColors)
        return std::nullopt;
    std::vector<ColorEffect> out;
    for (const auto& tween : m_colors) {
        // The reset is judged by the duration of the entry, not that of the colour tween. From
        // then on a neutral effect with the same targets replaces the tween's last value.
        if (tween->resetAfter() && time >= m_duration) {
            ColorEffect neutral;
            neutral.text = tween->applyToText();
            neutral.border = tween->applyToBorder();
            neutral.fill = tween->applyToFill();
            neutral.neutral = true;
            out.push_back(neutral);
        } else {
            out.push_back(tween->colorTransformAtTime(time, reverse));
        }
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

std::optional<std::vector<SaturationEffect>> TweenEvent::colorMatrixesAtTime(int32_t time, bool reverse) const
{
    if (!m_hasColors)
        return std::nullopt;
    std::vector<SaturationEffect> out;
    // Tweens without a saturation change add nothing, so positions in the result need not match
    // those in m_colors; the flags in each effect tell what it applies to.
    for (const auto& tween : m_colors) {
        if (tween->resetAfter() && time >= m_duration)
            out.push_back({ tween->applyToText(), tween->applyToBorder(), tween->applyToFill(), 0, true });
        else if (std::optional<SaturationEffect> effect = tween->colorMatrixAtTime(time, reverse))
            out.push_back(*effect);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace tapestry::animation

#pragma once

#include "courseplayer/animation/tweens/Easing.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path geometry of the animation engine without the VM: the value expressions of the course's
// animation data read against the animated object, the plane types the tweens compute with, the
// line and curve segments (length, point at a distance, heading, the drag projection of a line)
// and the chain of segments a motion path moves an object along.
namespace tapestry::animation {

// The script error an animation raises to its caller: 1009 (a null object where one is needed)
// or 1010 (a term that is undefined). The VM side turns it into the TypeError of that id.
struct AnimationFault {
    int id;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

// A 2-D affine matrix with the platform geometry operations: translate, rotate (radians), scale
// and concat each apply after what the matrix already holds.
struct PlaneMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    void translate(double dx, double dy);
    void rotate(double radians);
    void scale(double sx, double sy);
    void concat(const PlaneMatrix& m);
    Point transformPoint(Point p) const;
    bool operator==(const PlaneMatrix&) const = default;
};

// What the data is read against: the animated object's properties, the course's variables and
// the figures the path and matrix tweens take from it.
class AnimatedObject {
public:
    virtual ~AnimatedObject() = default;
    // The number conversion of the object's property of that name (NaN for a name it lacks).
    virtual double propertyNumber(std::u16string_view name) = 0;
    // The number conversion of the course variable's value; nothing when there is no such variable.
    virtual std::optional<double> variableValue(std::u16string_view name) = 0;
    virtual double rotateXPos() { return 0; }
    virtual double rotateYPos() { return 0; }
    virtual double scaleX() { return 1; }
    virtual double scaleY() { return 1; }
    virtual double width() { return 0; }
    virtual double height() { return 0; }
    virtual std::optional<Rect> boundingRect() { return std::nullopt; }
    virtual double parentGlobalRotation() { return 0; }
};

// A value expression: absent (null) or a text.
using Expression = std::optional<std::u16string>;

// ECMAScript ToNumber of a text.
double textToNumber(std::u16string_view text);
// ECMAScript ToInt32: NaN and the infinities give 0, other values wrap modulo 2^32.
int32_t numberToInt32(double value);

// A point of the data: a plain integer point, a point of expressions (x + dx * mdx, y + dy * mdy),
// or none.
struct PointData {
    enum class Kind { None, Plain, Variable } kind = Kind::None;
    int32_t x = 0, y = 0;
    Expression vx, vy, dx, dy, mdx, mdy;
    static PointData plain(int32_t x, int32_t y);
    static PointData variable(
        Expression x, Expression y, Expression dx = {}, Expression dy = {}, Expression mdx = {}, Expression mdy = {});
};

// "$name" reads a property of the object, "#name" a course variable, one character before either
// mark negates, anything else is a decimal number; an absent or empty expression gives the
// fallback. Without an object the expression is only converted to a number. A missing variable
// raises 1009.
double readValue(AnimatedObject* target, const Expression& expression, double fallback = 0);
std::optional<Point> readPoint(AnimatedObject* target, const PointData& data);

// One segment record of a path: its kind ("line", "quadratic", "cubic") and its points.
struct SegmentData {
    std::u16string type;
    PointData anchora, controla, controlb, anchorb;
};

class Segment {
public:
    virtual ~Segment() = default;
    virtual std::optional<Point> dragPoint(std::optional<Point> point, double snap);
    virtual std::optional<Point> pointAtPosition(double distance) = 0;
    virtual double distanceForPoint(Point) { return 0; }
    virtual double angleAtPosition(double) { return 0; }
    virtual double length() const = 0;
    Point anchorA() const { return m_anchorA; }
    Point anchorB() const { return m_anchorB; }

protected:
    Segment(AnimatedObject* target, const SegmentData& data);
    AnimatedObject* m_target;
    Point m_anchorA, m_anchorB;
};

class LineSegment final : public Segment {
public:
    static constexpr double PI = 3.14159265358979323846;
    static constexpr double HALF_PI = PI * 0.5;
    static constexpr double PI_AND_A_HALF = PI * 1.5;
    static constexpr double TWO_PI = PI * 2;
    static constexpr double ANGLE_LEEWAY = 0.01745329 * 30;

    LineSegment(AnimatedObject* target, const SegmentData& data);
    // The finger position projected onto the line (with the target's parent rotation), snapped to
    // multiples of `snap` along it; NaN or a snap of 0 leaves snapping off.
    std::optional<Point> dragPoint(std::optional<Point> point, double snap) override;
    std::optional<Point> pointAtPosition(double distance) override;
    double distanceForPoint(Point point) override;
    // The direction in whole degrees.
    double angleAtPosition(double) override;
    double length() const override { return m_length; }
    double angle() const { return m_angle; }
    Rect bounds() const { return m_bounds; }
    Point slope() const { return m_slope; }

private:
    double m_length = 0, m_angle = 0;
    Rect m_bounds;
    Point m_slope;
};

// A curve with its arc-length table: 11 records of parameter, point and chord sum, searched by
// bisection on the parameter to within 0.5 px.
class BezierSegment : public Segment {
public:
    struct DistanceRecord {
        Point curvePoint;
        double distance = 0, time = 0;
    };
    static constexpr int kPrecision = 10;
    static constexpr double kAccuracy = 0.5;
    // The most curve evaluations one lookup makes.
    static constexpr int kMaxEvaluations = 100;

    std::optional<Point> pointAtPosition(double distance) override;
    double length() const override { return m_distances.back().distance; }
    const std::vector<DistanceRecord>& distances() const { return m_distances; }
    virtual Point pointAtTime(double t) const = 0;
    Point controlA() const { return m_controlA; }
    // Curve evaluations made by the last lookup's search.
    int lastEvaluations() const { return m_lastEvaluations; }
    // The bisection on the curve parameter between two table records, from the lower one's chord sum
    // and point.
    Point findPointByDistance(double target, double tLow, double tHigh, double base, Point start);

protected:
    BezierSegment(AnimatedObject* target, const SegmentData& data);
    void buildDistances();
    Point m_controlA;

private:
    std::vector<DistanceRecord> m_distances;
    int m_lastEvaluations = 0;
};

class QuadraticBezierSegment final : public BezierSegment {
public:
    QuadraticBezierSegment(AnimatedObject* target, const SegmentData& data);
    Point pointAtTime(double t) const override;
};

class CubicBezierSegment final : public BezierSegment {
public:
    CubicBezierSegment(AnimatedObject* target, const SegmentData& data);
    Point pointAtTime(double t) const override;
    Point controlB() const { return m_controlB; }

private:
    Point m_controlB;
};

// The segment a record describes; nothing for a type other than the three kinds.
std::unique_ptr<Segment> makeSegment(AnimatedObject* target, const SegmentData& data);

// A point that also carries the heading of a path, in degrees.
struct RotationPoint {
    double x = 0, y = 0, rotation = 0;
};

// The chain of segments of a move: an integer length (truncated after each added segment) and the
// end anchor as the data stores it. A segment may be shared with the script object that made it.
class MotionPath {
public:
    MotionPath(AnimatedObject* target, const std::vector<SegmentData>& segments);
    void addSegment(std::shared_ptr<Segment> segment);
    // A point of the data as it is stored, without reading its expressions against an object.
    static Point storedPoint(const PointData& point);
    void setEndPoint(Point end) { m_end = end; }
    // The point at a distance along the chain; a distance beyond the chain raises 1010.
    Point pointAtPosition(double distance) const;
    int32_t length() const { return m_length; }
    Point endPoint() const { return m_end; }
    const std::vector<std::shared_ptr<Segment>>& segments() const { return m_segments; }
    // The place of the object after `elapsed` ms of `duration` with an easing family and
    // direction named as the data names them: the end anchor once the eased fraction reaches 1 (at
    // once for a duration of 0), the path start for a direction that is none of the three.
    // Nothing when the chain has no segment and the move has not ended.
    std::optional<Point> placeAt(
        int32_t elapsed, int32_t duration, std::u16string_view easing, std::u16string_view direction) const;
    // The same with the family in use (a path keeps its family when it is given a name outside the
    // table).
    std::optional<Point> placeAt(
        int32_t elapsed, int32_t duration, EasingFamily family, std::u16string_view direction) const;
    double easedFraction(
        int32_t elapsed, int32_t duration, std::u16string_view easing, std::u16string_view direction) const;
    double easedFraction(int32_t elapsed, int32_t duration, EasingFamily family, std::u16string_view direction) const;

private:
    std::vector<std::shared_ptr<Segment>> m_segments;
    int32_t m_length = 0;
    Point m_end;
};

} // namespace tapestry::animation

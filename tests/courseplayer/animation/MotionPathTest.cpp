// Value expressions, line and curve segments, the drag projection and the motion path's chain.

#include "courseplayer/animation/tweens/MotionPath.h"

#include "tests/courseplayer/animation/FakeAnimatedObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace tapestry::animation {
namespace {

using test::FakeAnimatedObject;

// Tests the motion path code directly in C++, against a FakeAnimatedObject whose property and
// variable maps the expressions read. The tests work from the bottom up: texts become numbers,
// numbers become points, points anchor line and curve segments, and segments are chained into a
// path that is asked for a place by time. Segments and paths are given a pointer to the object, so
// it is declared before them and outlives them. Script errors arrive as AnimationFault, and some
// tests also compare its id.
SegmentData line(int ax, int ay, int bx, int by)
{
    // The two points in the middle are the control points, which a line leaves empty.
    return { u"line", PointData::plain(ax, ay), {}, {}, PointData::plain(bx, by) };
}

TEST(ValueExpression, ReadsNumbersPropertiesAndVariablesWithOneNegatingCharacter)
{
    FakeAnimatedObject object;
    object.properties[u"x"] = 12;
    object.properties[u"ScaleX"] = 50;
    object.variables[u"score"] = 7;
    // "$" reads a property and "#" a variable. The fallback stands in for null and for empty text
    // alone; with a target present, other text is converted as a script number, hexadecimal
    // included.
    const struct {
        Expression text;
        double fallback, expected;
    } cases[] = {
        { u"2.5", 0, 2.5 },
        { u"", 3, 3 },
        { std::nullopt, 3, 3 },
        { u"$x", 0, 12 },
        { u"-$x", 0, -12 },
        { u"k$ScaleX", 0, -50 }, // any character before the mark negates
        { u"#score", 0, 7 },
        { u"-#score", 0, -7 },
        { u"0x10", 0, 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(readValue(&object, c.text, c.fallback), c.expected)
            << (c.text ? std::string(c.text->begin(), c.text->end()) : "null");
    // A property the object lacks gives NaN and not the fallback. NaN never equals itself, so
    // these cases cannot sit in the table above.
    EXPECT_TRUE(std::isnan(readValue(&object, u"$nothing")));
    EXPECT_TRUE(std::isnan(readValue(&object, u"abc")));
}

TEST(ValueExpression, WithoutATargetOnlyConvertsAndAMissingVariableIsANullReference)
{
    EXPECT_EQ(readValue(nullptr, u"4.25", 9), 4.25);
    // Without an object the mark has no meaning: "$x" is converted as plain text, which is no
    // number.
    EXPECT_TRUE(std::isnan(readValue(nullptr, u"$x")));
    EXPECT_EQ(readValue(nullptr, u"", 9), 0) << "ToNumber of the empty text, the fallback is not asked";

    FakeAnimatedObject object;
    try {
        // Unlike a missing property, which gives NaN, a missing variable throws.
        readValue(&object, u"#missing");
        FAIL() << "no fault";
    } catch (const AnimationFault& fault) {
        EXPECT_EQ(fault.id, 1009);
    }
}

TEST(ValueExpression, PointsArePlainOrBuiltFromExpressions)
{
    FakeAnimatedObject object;
    // Feeds the variable point below: x = 10 + 40 * 1 = 50 and y = 1 + 2 * 0.5 = 2.
    object.properties[u"w"] = 40;
    EXPECT_EQ(readPoint(&object, PointData::plain(3, -4)), (Point { 3, -4 }));
    // x + dx * mdx: empty multipliers are 1.
    EXPECT_EQ(readPoint(&object, PointData::variable(u"10", u"1", u"$w", u"2", u"", u"0.5")), (Point { 50, 2 }));
    // A record with neither plain coordinates nor expressions yields no point, which callers must
    // tell apart from (0, 0).
    EXPECT_FALSE(readPoint(&object, PointData {}));
}

TEST(LineSegment, LengthAngleAndPoints)
{
    FakeAnimatedObject object;
    // Angles do not run from -180 to 180: a line to the upper left reads 225 and not -135, while
    // one straight up reads -90. A line of no length has angle 0.
    const struct {
        int ax, ay, bx, by;
        double length, degrees;
    } cases[] = {
        { 0, 0, 10, 10, std::sqrt(200.0), 45 },
        { 0, 0, -10, 0, 10, 180 },
        { 5, 5, 5, 5, 0, 0 },
        { 0, 0, 0, 10, 10, 90 },
        { 0, 0, 0, -10, 10, -90 },
        { 0, 0, -10, -10, std::sqrt(200.0), 225 },
    };
    for (const auto& c : cases) {
        LineSegment s(&object, line(c.ax, c.ay, c.bx, c.by));
        EXPECT_DOUBLE_EQ(s.length(), c.length) << c.bx << "," << c.by;
        EXPECT_EQ(s.angleAtPosition(0), c.degrees) << c.bx << "," << c.by;
    }
    LineSegment s(&object, line(0, 0, -10, 0));
    // angle() is in radians where angleAtPosition is in degrees. A line to the left has the angle
    // pi, between the two constants.
    EXPECT_GT(s.angle(), LineSegment::HALF_PI);
    EXPECT_LT(s.angle(), LineSegment::PI_AND_A_HALF);
    Point p = *s.pointAtPosition(4);
    EXPECT_NEAR(p.x, -4, 1e-12);
    EXPECT_NEAR(p.y, 0, 1e-12);
    // Not clamped to the segment.
    EXPECT_NEAR(s.pointAtPosition(15)->x, -15, 1e-12);
}

TEST(LineSegment, DragProjectionSnapsAlongTheLine)
{
    FakeAnimatedObject object;
    LineSegment s(&object, line(0, 0, 100, 0));
    // Snapping rounds the distance along the line to the nearest multiple: 31 / 20 = 1.55 gives 2
    // steps or 40, and 29 / 20 = 1.45 gives 1 step or 20. Fingers beyond either end are held at 0
    // or 100, and NAN means no snapping.
    const struct {
        double fingerX, snap, expected;
    } cases[] = {
        { 31, 20, 40 },
        { 29, 20, 20 },
        { 100, 20, 100 },
        { 140, 20, 100 },
        { 31, NAN, 31 },
        { 31, 0, 31 }, // a snap of 0 switches snapping off
        { -20, 20, 0 },
    };
    for (const auto& c : cases) {
        std::optional<Point> p = s.dragPoint(Point { c.fingerX, 7 }, c.snap);
        ASSERT_TRUE(p);
        EXPECT_DOUBLE_EQ(p->x, c.expected) << c.fingerX << " snap " << c.snap;
        EXPECT_DOUBLE_EQ(p->y, 0);
    }

    // Near vertical the projection follows the finger's y; a zero-length line answers its anchor.
    LineSegment upright(&object, line(0, 0, 0, 100));
    EXPECT_NEAR(upright.dragPoint(Point { 33, 61 }, NAN)->y, 61, 1e-9);
    // Both anchors coincide, so there is no direction to project on, and the snap has no effect
    // either.
    LineSegment dot(&object, line(4, 5, 4, 5));
    EXPECT_EQ(dot.dragPoint(Point { 50, 50 }, 20), (Point { 4, 5 }));

    try {
        s.dragPoint(std::nullopt, NAN);
        FAIL() << "no fault";
    } catch (const AnimationFault& fault) {
        EXPECT_EQ(fault.id, 1009);
    }
}

TEST(LineSegment, DragProjectionTurnsBackTheParentRotation)
{
    FakeAnimatedObject object;
    object.parentRotation = 90;
    // On screen the line runs downwards: the finger's y picks the place, turned back into the line.
    LineSegment s(&object, line(0, 0, 100, 0));
    Point p = *s.dragPoint(Point { 0, 40 }, NAN);
    EXPECT_NEAR(p.x, 40, 1e-3);
    EXPECT_NEAR(p.y, 0, 1e-9);
    // A finger above the start of the turned line lies before its first anchor, so the projection
    // is held there.
    EXPECT_NEAR(s.dragPoint(Point { 25, -40 }, NAN)->x, 0, 1e-9);
}

TEST(BezierSegment, CubicPointsAgreeWithTheIndependentChordSumEvaluation)
{
    std::ifstream in(TAPESTRY_CUBIC_POINTS);
    ASSERT_TRUE(in) << TAPESTRY_CUBIC_POINTS;
    FakeAnimatedObject object;
    std::string text;
    // Counts the compared lines, so that an empty or cut-off data file fails at the end instead of
    // passing with nothing checked.
    int compared = 0;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        int c[8];
        double d, x, y;
        // A line of the file holds eight whole coordinates, then the distance along the curve,
        // then the expected x and y.
        for (int& v : c)
            fields >> v;
        fields >> d >> x >> y;
        SegmentData data { u"cubic", PointData::plain(c[0], c[1]), PointData::plain(c[2], c[3]),
            PointData::plain(c[4], c[5]), PointData::plain(c[6], c[7]) };
        CubicBezierSegment curve(&object, data);
        ASSERT_EQ(curve.distances().size(), 11u);
        std::optional<Point> p = curve.pointAtPosition(d);
        ASSERT_TRUE(p) << text;
        // Points may differ by up to half a pixel, as the position is found by a search that stops
        // when it is close enough.
        EXPECT_LE(std::hypot(p->x - x, p->y - y), 0.5) << text;
        EXPECT_LE(curve.lastEvaluations(), BezierSegment::kMaxEvaluations) << text;
        ++compared;
    }
    EXPECT_GT(compared, 40);
}

TEST(BezierSegment, TableEndsAndBeyond)
{
    FakeAnimatedObject object;
    SegmentData data { u"quadratic", PointData::plain(0, 0), PointData::plain(50, 100), {}, PointData::plain(100, 0) };
    QuadraticBezierSegment curve(&object, data);
    EXPECT_EQ(*curve.pointAtPosition(0), (Point { 0, 0 }));
    const auto& table = curve.distances();
    // A distance that is itself in the table gives the stored point exactly, with no tolerance
    // needed.
    EXPECT_EQ(*curve.pointAtPosition(table[4].distance), table[4].curvePoint);
    // Bad distances differ in outcome: past the end or NaN gives no point, while a negative one
    // throws.
    EXPECT_FALSE(curve.pointAtPosition(curve.length() + 1));
    EXPECT_FALSE(curve.pointAtPosition(NAN));
    EXPECT_THROW(curve.pointAtPosition(-1), AnimationFault);
    // The search is capped even where it cannot close in: coordinates too large for 0.5 px.
    SegmentData huge { u"cubic", PointData::plain(0, 0), PointData::plain(2000000000, 0),
        PointData::plain(-2000000000, 2000000000), PointData::plain(2000000000, -2000000000) };
    CubicBezierSegment wild(&object, huge);
    // The point itself is not checked, because the search may not have closed in; what matters is
    // that it stops.
    wild.pointAtPosition(wild.length() * 0.37);
    EXPECT_LE(wild.lastEvaluations(), BezierSegment::kMaxEvaluations);
}

TEST(MotionPath, IntegerLengthEndAnchorAndEasing)
{
    FakeAnimatedObject object;
    // Two segments of 10.6 px: 10, then 10 + 10.6 truncated.
    std::vector<SegmentData> records { { u"line", PointData::plain(0, 0), {}, {}, PointData::plain(0, 0) },
        { u"line", PointData::plain(0, 0), {}, {}, PointData::plain(0, 0) } };
    // Plain points hold whole numbers, so the fractions go in as expressions. The true total is
    // 21.2, yet the result is 20 and not 21, because the running length is cut after each segment.
    records[0].anchorb = PointData::variable(u"10.6", u"0");
    records[1].anchora = PointData::variable(u"10.6", u"0");
    records[1].anchorb = PointData::variable(u"21.2", u"0");
    MotionPath path(&object, records);
    EXPECT_EQ(path.length(), 20);

    MotionPath straight(&object, { line(0, 0, 100, 0), line(100, 0, 100, 50) });
    EXPECT_EQ(straight.length(), 150);
    // Half of the time is half of 150, so 75 units along, still on the first segment. Quadratic
    // easing below gives 0.5 * 0.5 * 150 = 37.5.
    EXPECT_NEAR(straight.placeAt(500, 1000, u"linear", u"easein")->x, 75, 1e-9);
    EXPECT_EQ(straight.placeAt(1000, 1000, u"linear", u"easein"), (Point { 100, 50 }));
    // An unknown direction keeps the object at the start; an unknown family keeps quadratic.
    EXPECT_EQ(straight.placeAt(700, 1000, u"linear", u"sideways"), (Point { 0, 0 }));
    EXPECT_NEAR(straight.placeAt(500, 1000, u"quadratic", u"easein")->x, 37.5, 1e-9);
    // A duration of 0 ends at once at the end anchor.
    EXPECT_EQ(straight.placeAt(0, 0, u"linear", u"easein"), (Point { 100, 50 }));
    // One unit past the length throws, unlike a single line segment, which carries on beyond its
    // end.
    EXPECT_THROW(straight.pointAtPosition(151), AnimationFault);
}

TEST(MotionPath, EndAnchorIsTheStoredOneAndUnknownRecordsAreSkipped)
{
    FakeAnimatedObject object;
    object.properties[u"x"] = 300;
    SegmentData last = line(0, 0, 0, 0);
    // As a segment end this resolves to x = 7 + 300 = 307 and y = 8 + 1 = 9, about 307.1 units
    // from the origin. The end point of the path takes the stored (7, 8) and leaves the rest out.
    last.anchorb = PointData::variable(u"7", u"8", u"$x", u"1");
    SegmentData odd = line(0, 0, 500, 0);
    odd.type = u"spline";
    MotionPath path(&object, { odd, line(0, 0, 30, 40), last });
    EXPECT_EQ(path.segments().size(), 2u);
    EXPECT_EQ(path.length(), 50 + 307);
    EXPECT_EQ(path.endPoint(), (Point { 7, 8 })) << "no variable resolution";
    EXPECT_EQ(path.placeAt(1, 1, u"linear", u"easein"), (Point { 7, 8 }));

    // With its one record skipped the path has no segment, so no place can be given on the way.
    // The end point still comes from that record's stored anchor.
    MotionPath empty(&object, { odd });
    EXPECT_FALSE(empty.placeAt(1, 10, u"linear", u"easein"));
    EXPECT_EQ(empty.placeAt(10, 10, u"linear", u"easein"), (Point { 500, 0 }));
}

} // namespace
} // namespace tapestry::animation

// The frame's fills and vector chrome: the fill's constructor forms and its reading from frame XML,
// the outlines of the rounded shapes, rings and ring segments at full precision, and what the
// drawing operations hand to a sprite's Graphics (no outline, the solid or gradient fill over its
// box, the marks' line styles).

#include "courseplayer/frame/ArtPath.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/wgCaptionIcon.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/GoldenImage.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace tapestry::test {
namespace {

namespace art = tapestry::frame::art;
using List = DrawingCommandList;

// ---- the outlines ----

struct Point {
    // Coordinates of the outline, with y growing downwards.
    double x;
    double y;
};

// Every point of the outline (end points and control points).
std::vector<Point> pointsOf(const art::Path& path)
{
    // Control points count too: an outline that claims to be sharp must not have a curve pulling
    // towards a point off its corners.
    std::vector<Point> out;
    for (const art::Step& s : path) {
        if (s.kind == art::Step::Curve)
            out.push_back({ s.cx, s.cy });
        out.push_back({ s.x, s.y });
    }
    return out;
}

// Whether the point lies inside the closed outline by the even-odd rule (curves flattened finely).
bool inside(const art::Path& path, Point p)
{
    // All steps go into one polygon, moves included, so a jump between two parts of an outline
    // counts as an edge. The rings fit this because their outer and inner edges are joined at the
    // seam into one closed band.
    std::vector<Point> polygon;
    Point pen { 0, 0 };
    for (const art::Step& s : path) {
        if (s.kind == art::Step::Curve) {
            // The curve's start is already in the polygon as the end of the step before, so
            // sampling begins at 1. At i = 32, t is 1 and the last sample is exactly the end
            // point.
            for (int i = 1; i <= 32; ++i) {
                double t = i / 32.0;
                double u = 1 - t;
                // The quadratic Bézier formula, with the pen as start, (cx, cy) as control point
                // and (x, y) as end.
                polygon.push_back(
                    { u * u * pen.x + 2 * u * t * s.cx + t * t * s.x, u * u * pen.y + 2 * u * t * s.cy + t * t * s.y });
            }
        } else {
            polygon.push_back({ s.x, s.y });
        }
        pen = { s.x, s.y };
    }
    bool in = false;
    // j trails i and begins at the last point, so the closing edge is tested as well. For an empty
    // path size() - 1 wraps round, but the loop body does not run and the answer is false.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        // Comparing both ends with the same strict test counts a corner at the height of p once,
        // not twice. It also skips horizontal edges, so the division by b.y - a.y cannot be by
        // zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

std::vector<art::Step> curvesOf(const art::Path& path)
{
    // Keeps the order of the path, which lets the tests tell the outer curves of a shape from its
    // inner ones by index.
    std::vector<art::Step> out;
    for (const art::Step& s : path)
        if (s.kind == art::Step::Curve)
            out.push_back(s);
    return out;
}

TEST(FrameArtPath, WithoutARadiusTheRoundedRectanglesAreSharpWhateverTheCorners)
{
    const std::vector<Point> corners { { 10, 20 }, { 110, 20 }, { 110, 70 }, { 10, 70 } };
    // Exact comparison is intended: with a radius of 0 the coordinates are sums of whole numbers
    // and have no rounding error.
    auto onACorner = [&](Point p) {
        return std::any_of(corners.begin(), corners.end(), [&](Point c) { return c.x == p.x && c.y == p.y; });
    };
    art::Path plain = art::roundRect(10, 20, 100, 50, 0);
    for (Point p : pointsOf(plain))
        EXPECT_TRUE(onACorner(p)) << p.x << ", " << p.y;
    // Runs through all 16 combinations of the four corner flags, one bit for each corner.
    for (int flags = 0; flags < 16; ++flags) {
        art::Path some = art::roundCornerRect(
            10, 20, 100, 50, { bool(flags & 1), bool(flags & 2), bool(flags & 4), bool(flags & 8) }, 0);
        // Must stop the test on a mismatch, because the loop below reads `plain` with the indexes
        // of `some`.
        ASSERT_EQ(some.size(), plain.size()) << flags;
        for (size_t i = 0; i < some.size(); ++i) {
            EXPECT_EQ(some[i].x, plain[i].x);
            EXPECT_EQ(some[i].y, plain[i].y);
        }
    }
    // With a radius, only the flagged corners are cut.
    art::Path top = art::roundCornerRect(0, 0, 100, 50, { true, true, false, false }, 8);
    EXPECT_EQ(top.front().x, 8) << "the outline starts after the rounded top-left corner";
    EXPECT_TRUE(inside(top, { 0.5, 49.5 })) << "square bottom-left";
    EXPECT_TRUE(inside(top, { 99.5, 49.5 })) << "square bottom-right";
    // The corner's centre is (8, 8), so this point is 7.5 * 1.414 = 10.6 away from it, beyond the
    // radius of 8.
    EXPECT_FALSE(inside(top, { 0.5, 0.5 }));
    EXPECT_FALSE(inside(top, { 99.5, 0.5 }));
}

TEST(FrameArtPath, ARingIsABandOfTheBorderWidthWithATopSeam)
{
    struct Case {
        double radius;
        double border;
        double inner;
    };
    // The inner radius: radius minus border, at most half the height (and width), never below 0.
    const Case cases[] = { { 10, 3, 7 }, { 10, 10, 0 }, { 4, 9, 0 }, { 40, 2, 15 } };
    // In a box 100 by 30, radius 4 with border 9 gives -5, which is raised to 0. Radius 40 with
    // border 2 gives 38, which is cut to 15, half the height.
    for (const Case& c : cases)
        EXPECT_EQ(art::innerRadius(100, 30, c.radius, c.border), c.inner) << c.radius << " " << c.border;
    EXPECT_EQ(art::innerRadius(20, 60, 40, 2), 10) << "a narrow box bounds it by half the width";

    art::Path ring = art::roundBorder(0, 0, 101, 30, art::Corners {}, 10, 3);
    // Half of 101 is 50.5, which rounds to 51; the seam adds 0.01. The outline runs round the
    // outside from 51.01 to 51, crosses to the inner edge and returns along it.
    EXPECT_EQ(ring.front().x, 51.01) << "half the width rounded, plus the seam";
    EXPECT_EQ(ring.front().y, 0);
    EXPECT_TRUE(inside(ring, { 50, 1.5 }));
    EXPECT_TRUE(inside(ring, { 1.5, 15 }));
    EXPECT_FALSE(inside(ring, { 50, 15 })) << "the inside stays empty";
    // Lies between 51 and 51.01, in the gap where the band is open.
    EXPECT_FALSE(inside(ring, { 51.005, 1.5 })) << "inside the seam";

    // A border at least the radius: square inner corners (the inner curves end on their control point).
    art::Path square = art::roundBorder(0, 0, 100, 30, art::Corners {}, 6, 6);
    std::vector<art::Step> curves = curvesOf(square);
    // Four corners outside and four inside. The count is asserted first because the loop reads
    // indexes 4 to 7, the inner corners, which follow the outer ones.
    ASSERT_EQ(curves.size(), 8u);
    for (size_t i = 4; i < 8; ++i) {
        // A quadratic curve whose end is its control point is a straight line to that point, so it
        // adds no rounding to the corner.
        EXPECT_EQ(curves[i].x, curves[i].cx);
        EXPECT_EQ(curves[i].y, curves[i].cy);
    }
    // The border is 6 wide, so the inner corner lies at (6, 6) and the two points sit half a unit
    // on either side of it.
    EXPECT_TRUE(inside(square, { 5.5, 5.5 })) << "the band reaches the inner corner";
    EXPECT_FALSE(inside(square, { 6.5, 6.5 })) << "the hole's corner is square";

    // A border of half the height: the band covers the whole rectangle.
    art::Path full = art::roundBorder(0, 0, 100, 30, art::Corners {}, 0, 15);
    // The samples stay clear of the seam at 50 to 50.01: x takes the values 49.5 and 56.5 around
    // it. The heights end in .5, so none falls on the line y = 15 where the inner edges meet.
    for (double y = 0.5; y < 30; y += 1)
        for (double x = 0.5; x < 100; x += 7)
            EXPECT_TRUE(inside(full, { x, y })) << x << ", " << y;
}

TEST(FrameArtPath, ARingWithSomeCornersRoundsThemInsideAndOut)
{
    art::Path tabs = art::roundBorder(0, 0, 100, 40, { true, true, false, false }, 10, 2);
    EXPECT_FALSE(inside(tabs, { 0.5, 0.5 })) << "rounded top-left outside";
    EXPECT_TRUE(inside(tabs, { 0.5, 39.5 })) << "square bottom-left outside";
    // The corner's centre is (10, 10) and the point is 7 * 1.414 = 9.9 away. That is between the
    // inner radius of 8 and the outer radius of 10, so it is in the band.
    EXPECT_TRUE(inside(tabs, { 3, 3 })) << "rounded top-left inside: the band follows the curve";
    // The hole begins at x = 2 and ends at y = 38, so with a square corner this point is just
    // within it.
    EXPECT_FALSE(inside(tabs, { 2.5, 37.5 })) << "square bottom-left inside";
    EXPECT_EQ(curvesOf(tabs).size(), 4u) << "two rounded corners, each outside and in";
}

TEST(FrameArtPath, ADonutHasItsRoundedHoleEmpty)
{
    // The first five numbers are the outer box and its radius, the last five the hole's box and
    // its radius: the hole covers x from 20 to 60 and y from 10 to 40.
    art::Path donut = art::roundDonut(0, 0, 100, 60, 8, 20, 10, 40, 30, 5);
    // The seam is at the middle of the hole, 20 + 40 / 2, plus 0.01, and not at the middle of the
    // outer box, which would be 50.
    EXPECT_EQ(donut.front().x, 40.01);
    EXPECT_TRUE(inside(donut, { 10, 30 }));
    EXPECT_FALSE(inside(donut, { 40, 25 }));
    // Near the hole's corner but inside its curve: the centre is (25, 15) and the distance 3 *
    // 1.414 = 4.2, below the radius of 5. The next point is 6.4 away and so belongs to the band.
    EXPECT_FALSE(inside(donut, { 22, 12 }));
    EXPECT_TRUE(inside(donut, { 20.5, 10.5 })) << "the hole's corner is rounded";
}

// The angle of a point seen from the centre, continued past a full turn after `after`.
double angleOf(double cx, double cy, double x, double y, double after)
{
    // atan2 answers between -pi and pi, so full turns are added until the angle reaches `after`.
    // For example, a point at 7.28 comes back as 0.997, and with `after` at 1 it is raised to 7.28
    // again. The small tolerance keeps a point lying exactly at `after` from being moved on by a
    // whole turn through rounding.
    double a = std::atan2(y - cy, x - cx);
    while (a < after - 1e-9)
        a += 2 * std::numbers::pi;
    return a;
}

// A segment goes out along the outer radius and back along the inner one, in steps of 0.3925 with
// a shorter last step each way. An end not beyond the start has 6.28 added: from 3 to 1 the end
// becomes 7.28, a sweep of 4.28, which is 10.9 steps and so 11 curves each way.
TEST(FrameArtPath, RingSegmentsStepByThePieAngleEachWay)
{
    // From 0 to 1 radian: 0.3925, 0.3925 and 0.215 outward, the same inward.
    art::Path arc = art::ringSegment(50, 50, 0, 1, 40, 10);
    std::vector<art::Step> curves = curvesOf(arc);
    ASSERT_EQ(curves.size(), 6u);
    const double outward[] = { 0.3925, 0.785, 1 };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(angleOf(50, 50, curves[i].x, curves[i].y, 0), outward[i], 1e-12);
        EXPECT_NEAR(std::hypot(curves[i].x - 50, curves[i].y - 50), 40, 1e-12);
    }
    // The way back is stepped from the end, not mirrored from the way out: 1 - 0.3925 = 0.6075,
    // then 0.215, then the rest to 0.
    const double inward[] = { 0.6075, 0.215, 0 };
    for (int i = 0; i < 3; ++i) {
        // The last point is at angle 0 and may come out slightly negative. Starting from -1e-6
        // keeps it near 0 where a plain 0 could push it on to a full turn. The radius checked here
        // is 30, the outer 40 less the width of 10.
        EXPECT_NEAR(angleOf(50, 50, curves[3 + i].x, curves[3 + i].y, -1e-6), inward[i], 1e-9);
        EXPECT_NEAR(std::hypot(curves[3 + i].x - 50, curves[3 + i].y - 50), 30, 1e-12);
    }
    EXPECT_EQ(arc.back().kind, art::Step::Line);
    EXPECT_NEAR(arc.back().x, 90, 1e-12) << "closed at the outer start";

    // From 1 to 1: the end becomes 7.28, sixteen curves each way, short of a turn by about 0.003.
    art::Path turn = art::ringSegment(0, 0, 1, 1, 20, 20);
    std::vector<art::Step> all = curvesOf(turn);
    ASSERT_EQ(all.size(), 32u);
    // Index 15 is the last outward curve, so its end point is the end of the sweep: 1 + 16 *
    // 0.3925 = 7.28.
    double end = angleOf(0, 0, all[15].x, all[15].y, 1);
    EXPECT_NEAR(end, 7.28, 1e-9);
    EXPECT_NEAR(1 + 2 * std::numbers::pi - end, 0.00319, 1e-5);
    // The width equals the radius, which leaves an inner radius of 0 and puts every inward curve
    // at the centre.
    for (size_t i = 16; i < 32; ++i)
        EXPECT_NEAR(std::hypot(all[i].x, all[i].y), 0, 1e-12) << "a pie slice's inner arc sits at the centre";

    // An end before the start is moved on by whole steps of 6.28.
    EXPECT_EQ(curvesOf(art::ringSegment(0, 0, 3, 1, 20, 5)).size(), 2 * 11u);
}

TEST(FrameArtPath, AnAngleThatCannotBeSteppedDrawsNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // None of these can be reached by adding small steps. Comparisons with NaN are false, infinity
    // is not reached by adding, and near 1e17 neighbouring doubles are 16 apart, so adding 0.3925
    // changes nothing. The drawing has to refuse them up front to be sure of ending.
    const double angles[][2] = { { nan, 1 }, { 0, nan }, { 0, -inf }, { inf, 0 }, { 1e300, 0 }, { 0, 1e17 } };
    for (const auto& a : angles)
        EXPECT_TRUE(art::ringSegment(0, 0, a[0], a[1], 10, 2).empty()) << a[0] << " " << a[1];
}

TEST(FrameArtPath, AnOffsetCurvePassesThroughTheMiddleOfItsArc)
{
    for (double span : { 0.3925, 0.215, 1.0 }) {
        art::Step c = art::offsetCurve(10, 20, 0.5, 0.5 + span, 30);
        // A step holds its control point and its end but not where it begins, so the start of the
        // arc is worked out here.
        Point p0 { 10 + 30 * std::cos(0.5), 20 + 30 * std::sin(0.5) };
        double mid = 0.5 + span / 2;
        // At t = 0.5 a quadratic curve is a quarter of its start, half of its control point and a
        // quarter of its end. That point must lie on the circle at the middle angle, which fixes
        // where the control point has to be.
        EXPECT_NEAR(0.25 * p0.x + 0.5 * c.cx + 0.25 * c.x, 10 + 30 * std::cos(mid), 1e-12);
        EXPECT_NEAR(0.25 * p0.y + 0.5 * c.cy + 0.25 * c.y, 20 + 30 * std::sin(mid), 1e-12);
        EXPECT_NEAR(c.y, 20 + 30 * std::sin(0.5 + span), 1e-12) << "angles grow clockwise, y down";
    }
}

// ---- the fills and the Graphics ----

class FrameArtTest : public FrameTest {
protected:
    // Takes the constructor's arguments as they are: none, a single colour, or a flat run of
    // colour, alpha and stop.
    Atom fill(const std::vector<Atom>& arguments) { return makeCourse(N::iosFill, arguments); }
    Atom art() { return cls(N::iosArt); }
    std::vector<double> numbers(Atom list)
    {
        std::vector<double> out;
        // Each element is converted to a number, so a missing one turns into NaN, which compares
        // unequal even to itself. Lists with gaps have to be read element by element instead.
        for (uint32_t i = 0; i < count(list); ++i)
            out.push_back(mvmplus::atomToNumber(mvmplus::atomObject(list)->getUintProperty(i)));
        return out;
    }
    Atom graphicsOf(Atom sprite) { return get(sprite, "graphics"); }
    List* listOf(Atom g)
    {
        // The cast is unchecked, so the atom must be a sprite's Graphics.
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(g))->node();
        return DrawingCommandList::of(node);
    }
    // The kinds of the recorded drawing commands in order. A sprite without a command list gives
    // an empty result, which is what the null fill case relies on.
    std::vector<int> types(Atom g)
    {
        std::vector<int> out;
        List* list = listOf(g);
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            out.push_back(r->type);
        return out;
    }
    // Gives null when there is no such record, so a caller that uses the result directly must be
    // sure the drawing has made one.
    const List::Header* firstOf(Atom g, int type)
    {
        List* list = listOf(g);
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            if (r->type == type)
                return r;
        return nullptr;
    }
};

TEST_F(FrameArtTest, AFillIsEmptyASolidColourOrTriplesOfColourAlphaAndStop)
{
    Atom empty = fill({});
    EXPECT_EQ(count(get(empty, "Colors")), 0u);
    EXPECT_EQ(count(get(empty, "Alphas")), 0u);
    EXPECT_EQ(count(get(empty, "Stops")), 0u);
    EXPECT_EQ(number(empty, "Rotation"), 0);
    EXPECT_EQ(text(get(empty, "Type")), "linear");
    // With no first entry the colour reads as 0 and the alpha as NaN, the values undefined
    // converts to as an integer and as a Number.
    EXPECT_EQ(number(empty, "Color"), 0);
    EXPECT_TRUE(std::isnan(number(empty, "Alpha")));

    Atom solid = fill({ num(0xCCCBC7) });
    EXPECT_EQ(numbers(get(solid, "Colors")), std::vector<double> { 0xCCCBC7 });
    EXPECT_EQ(numbers(get(solid, "Alphas")), std::vector<double> { 1 });
    EXPECT_EQ(numbers(get(solid, "Stops")), std::vector<double> { 0 });
    // A fill made from a colour starts at 90 degrees, unlike the empty one above, which stays at
    // 0.
    EXPECT_EQ(number(solid, "Rotation"), 90);
    EXPECT_EQ(text(get(solid, "Type")), "linear");
    EXPECT_EQ(number(solid, "Color"), 0xCCCBC7);
    EXPECT_EQ(number(solid, "Alpha"), 1);

    // Five arguments make one full triple and one that lacks its stop. The second entry still
    // counts, so all three lists have two elements.
    Atom gradient = fill({ num(0x111111), num(0.5), num(0), num(0x222222), num(1) });
    EXPECT_EQ(numbers(get(gradient, "Colors")), (std::vector<double> { 0x111111, 0x222222 }));
    EXPECT_EQ(numbers(get(gradient, "Alphas")), (std::vector<double> { 0.5, 1 }));
    Atom stops = get(gradient, "Stops");
    ASSERT_EQ(count(stops), 2u);
    // Read directly because numbers() would turn undefined into NaN and hide the difference.
    EXPECT_TRUE(mvmplus::atomIsUndefined(mvmplus::atomObject(stops)->getUintProperty(1)))
        << "the missing member of the last triple";

    // The setters share the list they are given.
    Atom list = array({ num(1), num(2) });
    set(empty, "Colors", list);
    // Compares the atoms themselves, so an equal copy of the list would fail.
    EXPECT_EQ(get(empty, "Colors"), list);
}

TEST_F(FrameArtTest, AFillReadFromXmlTakesItsOwnTypeAndPercentAlphas)
{
    // Begins with a colour in place, so the checks below also show that reading XML replaces the
    // earlier lists and does not add to them.
    Atom f = fill({ num(0xFFFFFF) });
    Atom element = hold(xml("<fill rotation='45'><colors><color rgb='0xFF8000' alpha='50' stop='0'/>"
                            "<color rgb='255' alpha='100' stop='255'/><other/></colors></fill>"));
    call(f, "SetXMLData", { element });
    EXPECT_EQ(text(get(f, "Type")), "") << "no type attribute: not the default linear";
    EXPECT_EQ(number(f, "Rotation"), 45);
    // The angle is kept in radians as well: 45 degrees is pi / 4.
    EXPECT_DOUBLE_EQ(number(f, "m_nRadians"), std::numbers::pi / 4);
    // Colours are accepted in hexadecimal and in decimal, and the element that is not a color is
    // skipped. The alphas are percentages in the XML, so 50 becomes 0.5.
    EXPECT_EQ(numbers(get(f, "Colors")), (std::vector<double> { 0xFF8000, 255 }));
    EXPECT_EQ(numbers(get(f, "Alphas")), (std::vector<double> { 0.5, 1 }));
    EXPECT_EQ(numbers(get(f, "Stops")), (std::vector<double> { 0, 255 }));

    call(f, "SetXMLData", { hold(xml("<fill type='radial'/>")) });
    EXPECT_EQ(text(get(f, "Type")), "radial");
    // A missing rotation sets 0 and does not leave the 45 from the element read before.
    EXPECT_EQ(number(f, "Rotation"), 0);
    EXPECT_EQ(count(get(f, "Colors")), 0u) << "no colours: the lists stay empty";

    call(
        f, "SetXMLData", { hold(xml("<fill type='linear'><colors><color rgb='nonsense' alpha=''/></colors></fill>")) });
    // Text that is not a number counts as 0, and so does an empty alpha; the entry is kept.
    EXPECT_EQ(numbers(get(f, "Colors")), std::vector<double> { 0 });
    EXPECT_EQ(numbers(get(f, "Alphas")), std::vector<double> { 0 });
}

TEST_F(FrameArtTest, TheGradientBoxFollowsTheRotation)
{
    Atom f = fill({ num(1), num(1), num(0), num(2), num(1), num(255) });
    Atom m = call(f, "GetMatrix", { num(10), num(20), num(100), num(40) });
    // A vertical gradient (90 degrees) over the box: the ramp runs down its 40-point height.
    EXPECT_NEAR(number(m, "a"), 0, 1e-12);
    // A gradient is defined over a square 1638.4 units wide, so the box is divided by that. With
    // sine 1 and cosine 0, b is the height over 1638.4, c is minus the width over it, and a and d
    // vanish.
    EXPECT_NEAR(number(m, "b"), 40 / 1638.4, 1e-9);
    EXPECT_NEAR(number(m, "c"), -100 / 1638.4, 1e-9);
    EXPECT_NEAR(number(m, "d"), 0, 1e-12);
    // The translation is the middle of the box: 10 + 100 / 2 = 60 and 20 + 40 / 2 = 40.
    EXPECT_EQ(number(m, "tx"), 60);
    EXPECT_EQ(number(m, "ty"), 40);
}

TEST_F(FrameArtTest, FilledShapesPaintWithoutAnOutlineInTheirSolidOrGradientFill)
{
    Atom solid = fill({ num(0x336699) });
    set(solid, "Alphas", array({ num(0.5) }));
    Atom gradient = fill({ num(0x000000), num(1), num(0), num(0xFFFFFF), num(1), num(255) });
    struct Case {
        const char* operation;
        std::vector<Atom> shape;
    };
    // Each shape leaves out the Graphics that goes first and the fill that goes last; the loop
    // adds both.
    const std::vector<Case> cases {
        { "DrawRoundFillRect", { num(0), num(0), num(80), num(30), num(6) } },
        { "DrawRoundBorderFill", { num(0), num(0), num(80), num(30), num(6), num(2) } },
        { "DrawRoundDonutFill",
            { num(0), num(0), num(80), num(30), num(6), num(10), num(5), num(60), num(20), num(3) } },
        { "DrawRoundCornerFillRect",
            { num(0), num(0), num(80), num(30), mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::trueAtom,
                mvmplus::falseAtom, num(6) } },
        { "DrawRoundCornerBorderFill",
            { num(0), num(0), num(80), num(30), mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::falseAtom,
                mvmplus::falseAtom, num(6), num(2) } },
        { "DrawCurveFill", { num(40), num(15), num(0), num(3), num(15), num(5) } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        for (Atom f : { solid, gradient, mvmplus::nullObjectAtom }) {
            // A new sprite for every pairing of operation and fill, so the records read below come
            // from a single call.
            Atom g = graphicsOf(plainSprite());
            std::vector<Atom> arguments { g };
            arguments.insert(arguments.end(), c.shape.begin(), c.shape.end());
            arguments.push_back(f);
            call(art(), c.operation, arguments);
            std::vector<int> recorded = types(g);
            if (f == mvmplus::nullObjectAtom) {
                EXPECT_TRUE(recorded.empty()) << "a null fill draws nothing";
                continue;
            }
            // Stops here if records are missing, since the checks below index the first three.
            ASSERT_GE(recorded.size(), 4u);
            EXPECT_EQ(recorded[0], List::kLineStyle);
            EXPECT_NE(listOf(g)->first()->byte2, 0) << "no line";
            EXPECT_EQ(recorded[1], List::kMove) << "the pen moves before the fill starts";
            EXPECT_EQ(recorded[2], f == solid ? List::kSolidFill : List::kGradientFill);
            EXPECT_EQ(recorded.back(), List::kEndFill);
            if (f == solid) {
                const auto& fillRecord = List::as<List::SolidFillRecord>(firstOf(g, List::kSolidFill));
                // The mask keeps the 24 colour bits and ignores whatever the top byte holds.
                EXPECT_EQ(fillRecord.colour & 0xFFFFFF, 0x336699u);
                // The alpha of 0.5 set on the fill has to arrive at the Graphics as half of the
                // opaque value.
                EXPECT_EQ(fillRecord.alpha, List::kOpaqueAlpha / 2);
            }
        }
    }
}

TEST_F(FrameArtTest, TheRingSegmentsGradientSpansTheSquareAroundItsCircle)
{
    Atom gradient = fill({ num(0x000000), num(1), num(0), num(0xFFFFFF), num(1), num(255) });
    set(gradient, "Rotation", num(0));
    Atom g = graphicsOf(plainSprite());
    call(art(), "DrawCurveFill", { g, num(100), num(60), num(0), num(1), num(20), num(4), gradient });
    const auto& record = List::as<List::GradientFillRecord>(firstOf(g, List::kGradientFill));
    const MATRIX* m = record.matrix.get();
    ASSERT_NE(m, nullptr);
    // The box (80, 40, 40, 40): its centre, in twips.
    EXPECT_EQ(m->tx, 100 * 20);
    EXPECT_EQ(m->ty, 60 * 20);
}

TEST_F(FrameArtTest, TheMarksClearTheGraphicsAndDrawOneUnitLow)
{
    struct Case {
        const char* operation;
        uint32_t colour;
        std::vector<int> shape;
    };
    const Case cases[] = {
        { "DrawCorrectIcon", 0x33CC00, { List::kLineStyle, List::kMove, List::kLine, List::kLine } },
        { "DrawIncorrectIcon", 0xFF0000, { List::kLineStyle, List::kMove, List::kLine, List::kMove, List::kLine } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        Atom g = graphicsOf(plainSprite());
        // Puts a fill and a rectangle into the Graphics first. The comparison below is with the
        // whole list, so anything left over from them would fail it.
        call(g, "beginFill", { num(0) });
        call(g, "drawRect", { num(0), num(0), num(5), num(5) });
        call(art(), c.operation, { g, num(0), num(0), num(12), num(9) });
        EXPECT_EQ(types(g), c.shape) << "earlier drawing is cleared";
        const auto& style = List::as<List::LineStyleRecord>(firstOf(g, List::kLineStyle));
        EXPECT_EQ(style.colour & 0xFFFFFF, c.colour);
        const auto& start = List::as<List::PointRecord>(firstOf(g, List::kMove));
        // The tick starts at half the height of 9, one unit lower: 5.5 units or 110 twips. The
        // cross starts at the top, also one unit lower, which is 20 twips.
        EXPECT_EQ(start.y, c.colour == 0x33CC00 ? (4.5 + 1) * 20 : 1 * 20);
    }
}

// Every shape drawn into a bitmap through the player's renderer, compared with its golden: a
// vertical gradient rounded rectangle, a ring, tabs with two rounded corners, a rectangle with a
// rounded hole, a ring segment and a pie slice, and the tick and cross marks.
TEST_F(FrameArtTest, TheShapesRenderAsTheirGolden)
{
    Atom sheet = plainSprite();
    // Gives each shape a sprite of its own. The marks clear the Graphics they draw on, so on a
    // shared one they would wipe out the shapes drawn before them.
    auto layer = [&] {
        Atom s = plainSprite();
        call(sheet, "addChild", { s });
        return graphicsOf(s);
    };
    Atom blue = fill({ num(0x2060C0) });
    Atom gradient = fill({ num(0xF0F0F0), num(1), num(0), num(0x404040), num(1), num(255) });
    Atom orange = fill({ num(0xE08020) });
    Atom yes = mvmplus::trueAtom;
    Atom no = mvmplus::falseAtom;
    call(art(), "DrawRoundFillRect", { layer(), num(4), num(4), num(60), num(28), num(8), gradient });
    call(art(), "DrawRoundBorderFill", { layer(), num(70), num(4), num(60), num(28), num(10), num(3), blue });
    call(art(), "DrawRoundCornerFillRect",
        { layer(), num(136), num(4), num(40), num(28), yes, yes, no, no, num(8), orange });
    call(art(), "DrawRoundCornerBorderFill",
        { layer(), num(136), num(40), num(40), num(28), yes, yes, no, no, num(8), num(3), blue });
    call(art(), "DrawRoundDonutFill",
        { layer(), num(4), num(40), num(60), num(40), num(8), num(14), num(50), num(40), num(20), num(5), orange });
    call(art(), "DrawCurveFill", { layer(), num(100), num(60), num(-1.5), num(2), num(20), num(6), blue });
    // Shares its centre with the ring segment above. Its width equals its radius of 14, which
    // makes it a pie slice reaching the centre.
    call(art(), "DrawCurveFill", { layer(), num(100), num(60), num(2.3), num(4), num(14), num(14), gradient });
    call(art(), "DrawCorrectIcon", { layer(), num(8), num(86), num(16), num(10) });
    call(art(), "DrawIncorrectIcon", { layer(), num(34), num(86), num(10), num(10) });

    // An opaque white ground large enough for all the shapes, the furthest of which end at x = 176
    // and y = 96.
    Atom bitmap = hold(
        construct(mvmplus::api::ClassNumber::BitmapData, { num(180), num(100), mvmplus::trueAtom, num(0xFFFFFFFF) }));
    call(bitmap, "draw", { sheet });
    PixelBuffer* pixels = BitmapDataObject::fromAtom(bitmap)->surface()->pixels();
    ASSERT_NE(pixels, nullptr);
    testing::compareWithGolden(TAPESTRY_FRAME_FIXTURES, "frame_art", testing::toImage(*pixels));
}

// The captions picture: the bubble's size, and its bars cut out of it by the even-odd fill.
TEST_F(FrameArtTest, TheCaptionIconIsABubbleWithItsBarsCutOut)
{
    Atom icon = makeCourse(N::wgCaptionIcon, {});
    EXPECT_EQ(number(icon, "width"), 22);
    // The tolerance of 0.05 is one twip, the smallest step in which a display object's bounds are
    // measured.
    EXPECT_NEAR(number(icon, "height"), 17.38, 0.05) << "the tail's tip";
    EXPECT_EQ(count(get(cls(N::wgCaptionIcon), "arrIconCmds")), 37u);

    // Filled with 0, fully transparent, so a pixel the icon does not paint reads back with alpha 0
    // and the cut-out bars can be told from the bubble.
    Atom bitmap
        = hold(construct(mvmplus::api::ClassNumber::BitmapData, { num(24), num(20), mvmplus::trueAtom, num(0) }));
    call(bitmap, "draw", { icon });
    auto alphaAt = [&](int x, int y) {
        // getPixel32 answers an unsigned ARGB value that can exceed a signed 32-bit integer, so it
        // is taken as a Number first. Shifting by 24 leaves the alpha byte.
        return static_cast<uint32_t>(mvmplus::atomToNumber(call(bitmap, "getPixel32", { num(x), num(y) }))) >> 24;
    };
    EXPECT_EQ(alphaAt(5, 5), 0u) << "inside the first bar";
    EXPECT_EQ(alphaAt(16, 5), 0u) << "inside the second bar";
    EXPECT_EQ(alphaAt(1, 1), 255u);
    EXPECT_EQ(alphaAt(10, 7), 255u) << "between the lines";
    // Any coverage is enough here, since the narrow tail may fill a pixel just partly and give an
    // alpha below 255.
    EXPECT_GT(alphaAt(11, 16), 0u) << "the tail";
    EXPECT_EQ(alphaAt(2, 16), 0u) << "beside the tail";
}

} // namespace
} // namespace tapestry::test

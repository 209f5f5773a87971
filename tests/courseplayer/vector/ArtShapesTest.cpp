// The art library's outlines and the cubic splitting as plain geometry: the path each routine
// builds, the arc stepping of the pills, the quadratic arc step, and the quadratic pieces of a cubic
// checked against the cubic evaluated in its polynomial form.

#include "courseplayer/vector/ArtShapes.h"
#include "courseplayer/vector/CubicSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace tapestry::test {
namespace {

namespace art = tapestry::vector::art;
using art::Step;

std::vector<Step> ofKind(const art::Path& p, Step::Kind kind)
{
    std::vector<Step> out;
    for (const Step& s : p)
        if (s.kind == kind)
            out.push_back(s);
    return out;
}

std::string kinds(const art::Path& p)
{
    static const char* names = "OMLCcFE";
    std::string out;
    for (const Step& s : p)
        out += names[s.kind];
    return out;
}

TEST(ArtShapes, ARoundedRectangleMovesBeforeItsFillAndIsNotClamped)
{
    art::Path p = art::roundFillRect(10, 20, 40, 40, 30);
    EXPECT_EQ(kinds(p), "OMFLCLCLCLCE");
    EXPECT_EQ(p[1].x, 40);
    EXPECT_EQ(p[1].y, 20);
    EXPECT_EQ(p[2].x, 10);
    EXPECT_EQ(p[2].w, 40) << "the gradient box is the rectangle";
    // A radius of 30 on a 40-wide box: the top edge runs backwards (20 < 40), nothing clamps it.
    EXPECT_EQ(p[3].x, 20);

    art::Path square = art::roundFillRect(0, 0, 8, 6, 0);
    std::vector<Step> curves = ofKind(square, Step::Curve);
    ASSERT_EQ(curves.size(), 4u);
    for (const Step& c : curves) {
        EXPECT_EQ(c.cx, c.x) << "radius 0: each curve shrinks to a corner point";
        EXPECT_EQ(c.cy, c.y);
    }
}

TEST(ArtShapes, InnerRadiusIsLimitedByHalfTheHeightThenTheWidth)
{
    struct Case {
        int32_t radius, border;
        double w, h;
        int32_t inner;
    };
    const Case cases[] = {
        { 20, 2, 100, 10, 5 }, // half the height
        { 20, 2, 7, 100, 3 }, // half the width, floored
        { 2, 2, 50, 50, 0 }, // square inner corners
        { 1, 2, 50, 50, 0 }, // never below 0
        { 10, 2, 50, 50, 8 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(art::innerRadius(c.radius, c.border, c.w, c.h), c.inner) << c.radius << " " << c.w << "x" << c.h;
}

TEST(ArtShapes, AFrameIsOnePathWithASeamAtTheTopCentre)
{
    art::Path p = art::roundBorderFill(0, 0, 40, 10, 20, 2);
    EXPECT_EQ(p[1].kind, Step::Move);
    EXPECT_DOUBLE_EQ(p[1].x, 20.01);
    // The inner contour's first corner uses the inner radius 5.
    std::vector<Step> lines = ofKind(p, Step::Line);
    bool found = false;
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (p[i].kind == Step::Line && p[i].y == 2 && p[i].x == 2 + 5 && p[i + 1].kind == Step::Curve) {
            EXPECT_EQ(p[i + 1].cx, 2);
            EXPECT_EQ(p[i + 1].y, 2 + 5);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "inner top-left corner of radius 5";
    EXPECT_DOUBLE_EQ(p[p.size() - 2].x, 20.01);
    EXPECT_EQ(p[p.size() - 2].y, 0) << "back up the seam to the start";

    // The corner form with every corner rounded draws the same path.
    art::Path corners = art::roundCornerBorderFill(0, 0, 40, 10, art::Corners {}, 20, 2);
    ASSERT_EQ(corners.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(corners[i].kind, p[i].kind) << i;
        EXPECT_DOUBLE_EQ(corners[i].x, p[i].x) << i;
        EXPECT_DOUBLE_EQ(corners[i].y, p[i].y) << i;
        EXPECT_DOUBLE_EQ(corners[i].cx, p[i].cx) << i;
        EXPECT_DOUBLE_EQ(corners[i].cy, p[i].cy) << i;
    }
}

TEST(ArtShapes, ChosenCornersAreRoundedInPathOrder)
{
    // Only the top-right corner rounded: start at the top-left corner itself.
    art::Path p = art::roundCornerFillRect(0, 0, 30, 20, { false, true, false, false }, 5, true);
    EXPECT_EQ(kinds(p), "OMFLCLLLE");
    EXPECT_EQ(p[1].x, 0);
    EXPECT_EQ(p[4].kind, Step::Curve);
    EXPECT_EQ(p[4].cx, 30);
    EXPECT_EQ(p[4].y, 5);
    // No corner: a plain rectangle.
    EXPECT_EQ(kinds(art::roundCornerFillRect(0, 0, 30, 20, { false, false, false, false }, 5, true)), "OMFLLLLE");
    // Radius 0: the rounded rectangle at the truncated position, fill or not.
    art::Path zero = art::roundCornerFillRect(10.7, -3.9, 30, 20, {}, 0, false);
    EXPECT_EQ(zero[1].x, 10);
    EXPECT_EQ(zero[1].y, -3);
    EXPECT_EQ(zero[2].x, 10) << "the box at the truncated position too";
    // Radius 6 and no fill: nothing.
    EXPECT_TRUE(art::roundCornerFillRect(10.7, 0, 30, 20, {}, 6, false).empty());
    // The framed form insets the right-hand inner corners by the border, as the left ones.
    art::Path framed = art::roundCornerBorderFill(0, 0, 40, 20, {}, 8, 3);
    double rightmost = 0;
    bool inner = false;
    for (const Step& s : framed) {
        if (s.kind == Step::Line && s.y == 3 && s.x == 20)
            inner = true; // down the seam: the inner contour starts
        if (inner && s.kind == Step::Curve)
            rightmost = std::max(rightmost, s.cx);
    }
    EXPECT_EQ(rightmost, 37);
}

TEST(ArtShapes, ArcSteppingTakesEightStepsPerHalfCircleEndingOnTheAngle)
{
    for (auto [s, e] : { std::pair { 4.71, 7.85 }, { 1.57, 4.71 }, { 4.71, 1.57 }, { 7.85, 4.71 } }) {
        art::Path p;
        art::arcSteps(p, 0, 0, s, e, 10);
        ASSERT_EQ(p.size(), 8u) << s << " to " << e;
        EXPECT_NEAR(p.back().x, 10 * std::cos(e), 1e-12);
        EXPECT_NEAR(p.back().y, 10 * std::sin(e), 1e-12);
    }
    // A pill as wide as high is a circle of two half circles.
    art::Path pill = art::pillFill(0, 0, 20, 20);
    EXPECT_EQ(ofKind(pill, Step::Curve).size(), 16u);
    EXPECT_TRUE(ofKind(pill, Step::Fill)[0].optional) << "a pill without a fill still draws its path";
    art::Path ring = art::pillBorderFill(0, 0, 60, 20, 3);
    EXPECT_EQ(ofKind(ring, Step::Curve).size(), 32u);
    // The inner caps share the outer caps' centres, of radius 7.
    std::vector<Step> curves = ofKind(ring, Step::Curve);
    EXPECT_NEAR(std::hypot(curves[23].x - 10, curves[23].y - 10), 7, 1e-9);
}

TEST(ArtShapes, TheOffsetCurvePassesThroughTheArcsMiddle)
{
    Step c = art::offsetCurve(0, 0, 0, std::numbers::pi / 2, 10);
    EXPECT_NEAR(c.x, 0, 1e-9);
    EXPECT_NEAR(c.y, 10, 1e-9);
    // The quadratic at t = 0.5, from the pen at (10, 0).
    EXPECT_NEAR(0.25 * 10 + 0.5 * c.cx + 0.25 * c.x, 7.07, 0.005);
    EXPECT_NEAR(0.25 * 0 + 0.5 * c.cy + 0.25 * c.y, 7.07, 0.005);
}

TEST(ArtShapes, TheCircleBoxStartsAtItsCentre)
{
    art::Path p = art::fillCircle(50, 60, 10);
    EXPECT_EQ(kinds(p), "OFcE");
    EXPECT_EQ(p[1].x, 50);
    EXPECT_EQ(p[1].w, 20);
    EXPECT_EQ(p[2].w, 10);
}

// ---- cubic splitting ----

using vector::CubicSegment;

// The cubic in Bernstein form at t, independent of the halving construction.
std::pair<double, double> cubicAt(const CubicSegment& c, double t)
{
    double u = 1 - t;
    double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return { b0 * c.anchorAX + b1 * c.controlAX + b2 * c.controlBX + b3 * c.anchorBX,
        b0 * c.anchorAY + b1 * c.controlAY + b2 * c.controlBY + b3 * c.anchorBY };
}

TEST(CubicSplit, StraightCurvesStayWholeBentOnesSplitToEightEqualPieces)
{
    CubicSegment straight { 0, 0, 30, 0, 10, 0, 20, 0 };
    EXPECT_FALSE(vector::needsSplit(straight));
    EXPECT_EQ(vector::splitCurve(straight, true).size(), 1u);
    EXPECT_EQ(vector::splitCount(straight), 0);

    CubicSegment bent { 0, 0, 400, 0, 0, 400, 400, 400 };
    std::vector<CubicSegment> pieces = vector::splitCurve(bent, true);
    ASSERT_EQ(pieces.size(), 8u);
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Piece i spans t in [i/8, (i+1)/8]: its anchors and its middle lie on the cubic.
        for (double local : { 0.0, 0.5, 1.0 }) {
            auto [x, y] = cubicAt(bent, (i + local) / 8.0);
            auto [px, py] = cubicAt(pieces[i], local);
            EXPECT_NEAR(px, x, 1e-9) << i << " " << local;
            EXPECT_NEAR(py, y, 1e-9) << i << " " << local;
        }
    }
    EXPECT_EQ(vector::splitCurve(bent, false, 2).size(), 4u);
    EXPECT_EQ(vector::splitCurve(straight, false, 2).size(), 4u) << "whatever the shape";
    EXPECT_EQ(vector::splitCurve(bent, false, 0).size(), 1u);
    EXPECT_GT(vector::splitCount(bent), 2);
}

// The points the lines of a path go to, in order.
std::vector<std::pair<double, double>> linePoints(const art::Path& p)
{
    std::vector<std::pair<double, double>> out;
    for (const Step& s : ofKind(p, Step::Line))
        out.emplace_back(s.x, s.y);
    return out;
}

using Points = std::vector<std::pair<double, double>>;

// The tail of a filled top callout (box 200 x 100 at (7, 3), radius 10, tail 20): the lines
// from the far foot to the tip and back to the near foot, and the radius of the corner beside each
// foot (the curve that ends on the bottom edge, and the one that leaves it).
TEST(ArtShapes, AFilledCalloutsTailKeepsToAnEndWithinTheCornerAndIsCentredElsewhere)
{
    struct Case {
        double p;
        double farFoot, tipX, nearFoot;
        double nearCorner, farCorner;
    };
    const Case cases[] = {
        { 100, 7 + 110, 7 + 100, 7 + 90, 10, 10 }, // centred on the place
        { 5, 7 + 25, 7 + 5, 7 + 5, 5, 10 }, // 5 <= 10 + 10: the near end, its tip below the near foot
        { 195, 7 + 195, 7 + 195, 7 + 175, 10, 5 }, // the far end, its tip below the far foot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p);
        art::Path p = art::calloutFill({ 7, 3, 200, 100, 10, c.p, 20 }, art::CalloutBox::Top);
        EXPECT_EQ(kinds(p).substr(0, 3), "OMF") << "the outline off, the pen placed, then the fill";
        EXPECT_EQ(p.back().kind, Step::EndFill);
        Points lines = linePoints(p);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[2], std::make_pair(c.farFoot, 103.0));
        EXPECT_EQ(lines[3], std::make_pair(c.tipX, 123.0)) << "the tip 20 below the box";
        EXPECT_EQ(lines[4], std::make_pair(c.nearFoot, 103.0));
        EXPECT_EQ(lines[5], std::make_pair(7 + c.nearCorner, 103.0)) << "the near corner's radius";
        EXPECT_EQ(lines[1], std::make_pair(207.0, 103 - c.farCorner)) << "the far corner's radius";
        std::vector<Step> fills = ofKind(p, Step::Fill);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(std::vector<double>({ fills[0].x, fills[0].y, fills[0].w, fills[0].h }),
            std::vector<double>({ 7, 3, 200, 100 }));
    }

    // A radius below 0 draws square corners.
    art::Path square = art::calloutFill({ 0, 0, 200, 100, -4, 100, 20 }, art::CalloutBox::Top);
    EXPECT_EQ(linePoints(square)[0], std::make_pair(200.0, 0.0));

    // Both end tests hold on a short edge: the feet follow the far end (tested first), shortened to
    // fit, and the tip the near end.
    Points both = linePoints(art::calloutFill({ 0, 0, 30, 100, 10, 15, 20 }, art::CalloutBox::Top));
    EXPECT_EQ(both[2], std::make_pair(30 - 12.5, 100.0)) << "f = 15, less half the overhang";
    EXPECT_EQ(both[3], std::make_pair(0.0, 100 + 17.5)) << "below the near foot, as long as the shortened tail";
    EXPECT_EQ(both[4], std::make_pair(0.0, 100.0));

    // Along the height the end tests use half the tail alone: 8 <= 10 is the near end, as 8 <= 20
    // is along a width with a radius of 10.
    Points left = linePoints(art::calloutFill({ 0, 0, 100, 100, 30, 8, 20 }, art::CalloutBox::Left));
    EXPECT_EQ(left[1], std::make_pair(100.0, 8.0));
    EXPECT_EQ(left[2], std::make_pair(120.0, 8.0)) << "straight out from the near foot";
    EXPECT_EQ(left[3], std::make_pair(100.0, 28.0));
    Points top = linePoints(art::calloutFill({ 0, 0, 100, 100, 10, 8, 20 }, art::CalloutBox::Top));
    EXPECT_EQ(top[3], std::make_pair(8.0, 120.0));
}

// A tail wider than its edge shortens; a bottom callout keeps its box at y + t while the tip moves
// down towards it.
TEST(ArtShapes, ATailTooWideForItsEdgeShortensTowardsTheBox)
{
    art::Path p = art::calloutFill({ 0, 0, 30, 60, 0, 15, 50 }, art::CalloutBox::Bottom);
    Points lines = linePoints(p);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4], std::make_pair(-10.0, 50.0)) << "the near foot, moved by the first overhang";
    EXPECT_EQ(lines[5].second, 50 - 27.5) << "the tip: the box's top less the shortened tail";
    EXPECT_EQ(lines[6], std::make_pair(30 - 2.5, 50.0));
    EXPECT_EQ(lines[1], std::make_pair(30.0, 50 + 60.0)) << "the box keeps its place";
    EXPECT_EQ(p[1].y, 50) << "the pen starts on the box's top edge";

    // Each form's points stay in its box but the tip, which stands out by the tail's length.
    struct Case {
        art::CalloutBox box;
        double boxX, boxY, tipX, tipY;
    };
    for (Case c : { Case { art::CalloutBox::Top, 0, 0, 50, 58 }, Case { art::CalloutBox::Bottom, 0, 18, 50, 0 },
             Case { art::CalloutBox::Left, 0, 0, 118, 20 }, Case { art::CalloutBox::Right, 18, 0, 0, 20 } }) {
        Points points = linePoints(art::calloutFill({ 0, 0, 100, 40, 6, 50, 18 }, c.box));
        if (c.box == art::CalloutBox::Left || c.box == art::CalloutBox::Right)
            points = linePoints(art::calloutFill({ 0, 0, 100, 40, 6, 20, 18 }, c.box));
        int tips = 0;
        for (auto [x, y] : points) {
            if (x == c.tipX && y == c.tipY) {
                ++tips;
                continue;
            }
            EXPECT_TRUE(x >= c.boxX && x <= c.boxX + 100 && y >= c.boxY && y <= c.boxY + 40) << x << "," << y;
        }
        EXPECT_EQ(tips, 1) << static_cast<int>(c.box);
    }
}

// The framed forms: one path from a seam beside the middle of a side, out and back in; the inner
// corners' radius is r - b, unclamped away from the tail in the top form (truncated) and clamped
// to 0 on its tail side, clamped everywhere in the left form.
TEST(ArtShapes, AFramedCalloutRunsOutAndBackFromItsSeamWithInnerCornersOfRadiusRMinusB)
{
    art::Path top = art::calloutBorderFill({ 0, 0, 200, 100, 4, 100, 20 }, art::CalloutBox::Top, 6);
    EXPECT_EQ(kinds(top).substr(0, 3), "OMF");
    EXPECT_EQ(top[1].x, 200);
    EXPECT_EQ(top[1].y, 50.01) << "the seam on the right edge";
    Points lines = linePoints(top);
    EXPECT_EQ(lines[2], std::make_pair(100.0, 120.0)) << "the centred tip";
    EXPECT_EQ(lines[9], std::make_pair(194.0, 6 - 2.0)) << "away from the tail the inner curve bulges by 2";
    EXPECT_EQ(lines[11], std::make_pair(6.0, 94.0)) << "square on the tail side";
    EXPECT_EQ(lines[12], std::make_pair(90 + 3.0, 94.0)) << "the inner tail starts half a frame inside the foot";
    EXPECT_EQ(lines[13], std::make_pair(100.0, 100 + 20 - 12.0)) << "the inner tip 2 b inside the outer one";
    EXPECT_EQ(lines.back(), std::make_pair(200.0, 50.01));
    EXPECT_EQ(top.back().kind, Step::EndFill);

    art::Path left = art::calloutBorderFill({ 0, 0, 200, 100, 4, 50, 20 }, art::CalloutBox::Left, 6);
    int squareCorners = 0;
    for (const Step& s : ofKind(left, Step::Curve))
        squareCorners += s.x == s.cx && s.y == s.cy;
    EXPECT_EQ(squareCorners, 4) << "every inner corner square, its curve ending on its control point";
    int squareTopCorners = 0;
    for (const Step& s : ofKind(top, Step::Curve))
        squareTopCorners += s.x == s.cx && s.y == s.cy;
    EXPECT_EQ(squareTopCorners, 2) << "only the tail side's inner corners square in the top form";
    EXPECT_EQ(left.back().kind, Step::EndFill);
    EXPECT_EQ(left[left.size() - 2].kind, Step::Move) << "the seam closed by a move to its start";

    // Nothing is clamped: a tail place past the edge draws the tail past the box.
    Points outside = linePoints(art::calloutBorderFill({ 0, 0, 100, 40, 4, 150, 18 }, art::CalloutBox::Bottom, 2));
    EXPECT_EQ(outside[4], std::make_pair(150.0 + 2, 0.0)) << "the far end's tip, past the box";
}

TEST(CubicSplit, DegenerateAndNonFiniteSegmentsEndTheirCounts)
{
    // Equal line points: the distance is not a number and asks for no split.
    EXPECT_TRUE(std::isnan(vector::squaredLineDistance(1, 1, 1, 1, 5, 5)));
    EXPECT_DOUBLE_EQ(vector::squaredLineDistance(0, 0, 10, 0, 3, 4), 16);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const CubicSegment& c : { CubicSegment { 0, 0, 1e308, -1e308, 1e308, 1e308, -1e308, 1e308 },
             CubicSegment { 0, 0, 10, 0, inf, 5, 5, 5 }, CubicSegment { 0, 0, 10, 0, nan, 5, 5, 5 } }) {
        EXPECT_LE(vector::splitCount(c), vector::kSplitCountDepth);
        EXPECT_LE(vector::splitCurve(c, true).size(), 8u);
    }
}

} // namespace
} // namespace tapestry::test

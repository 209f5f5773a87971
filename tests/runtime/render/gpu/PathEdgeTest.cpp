/*
 * Checks the geometry of straight and quadratic path edges against values worked out by hand, from
 * orienting and splitting an edge to flattening it and crossing it with another. Each test builds
 * its own edges and shares no changing state with the others. Expected values are exact where an
 * integer rule such as truncation decides, and carry a tolerance where a root or rounding enters.
 * Functions return a count or a y, and write points as interleaved x, y into arrays the caller
 * sizes.
 */
#include "runtime/render/gpu/PathEdge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Forward means ascending x, with ascending y deciding between equal x. A swap leaves kStartCap as
// it is and does not exchange it for the end cap.
TEST(PathEdgeGeometry, OrientSwapsBackwardEdgesAndTogglesTheReversalPair)
{
    struct Case {
        PathEdge edge;
        bool swapped;
    };
    const Case cases[] = {
        { PathEdge::line(100, 5, 0, 7), true },
        { PathEdge::line(3, 50, 3, 10), true },
        { PathEdge::line(0, 7, 100, 5), false },
        { PathEdge::line(3, 10, 3, 50), false },
    };
    for (const Case& c : cases) {
        PathEdge e = c.edge;
        e.flags |= PathEdge::kStartCap;
        e.orient();
        EXPECT_TRUE(e.x0 < e.x1 || (e.x0 == e.x1 && e.y0 < e.y1));
        uint16_t expected = PathEdge::kStraight | PathEdge::kStartCap | (c.swapped ? PathEdge::kReversalPair : 0);
        EXPECT_EQ(e.flags, expected);
        e.orient();
        EXPECT_EQ(e.flags, expected) << "an oriented edge stays as it is";
    }
}

TEST(PathEdgeGeometry, CurvesThatAreReallyStraight)
{
    struct Case {
        int32_t x0, y0, cx, cy, x1, y1;
        bool straight;
    };
    // The truncated midpoint needs a rule of its own: (1, 0) is off the line from (0, 0) to (3,
    // 1), so an exact collinearity check alone would call that edge curved. The control past the
    // end stays curved because x(t) = 400t - 300t² climbs to about 133 at t = 2/3 before it
    // returns to 100, a stretch the chord lacks.
    const Case cases[] = {
        { 0, 0, 1, 0, 3, 1, true }, // the truncated midpoint of (0, 0) and (3, 1)
        { 0, 0, -1, 0, -3, -1, true }, // truncation towards zero
        { 0, 0, 30, 15, 100, 50, true }, // on the chord
        { 0, 0, 0, 0, 100, 50, true }, // at the start
        { 0, 0, 100, 50, 100, 50, true }, // at the end
        { 0, 0, 200, 100, 100, 50, false }, // on the chord's line but past its end
        { 0, 0, 50, 80, 100, 0, false },
    };
    for (const Case& c : cases) {
        PathEdge e = PathEdge::curve(c.x0, c.y0, c.cx, c.cy, c.x1, c.y1);
        EXPECT_EQ(e.isDegenerateCurve(), c.straight) << c.cx << "," << c.cy;
        EXPECT_EQ(e.isStraight(), c.straight);
    }
}

TEST(PathEdgeGeometry, SplitAtXExtremumGivesTwoXMonotonePieces)
{
    // x peaks at t = 2/3, near (133, 133), beyond both ends. The cut goes there and each piece's
    // control takes the x of the cut, so neither piece can turn back in x.
    PathEdge first = PathEdge::curve(0, 0, 200, 100, 100, 200);
    first.flags |= PathEdge::kStartCap | PathEdge::kEndCap;
    PathEdge second;
    ASSERT_EQ(first.splitAtXExtremum(second, false), 1);
    EXPECT_EQ(first.x1, second.x0);
    EXPECT_EQ(first.y1, second.y0);
    EXPECT_EQ(first.cx, first.x1);
    EXPECT_EQ(second.cx, second.x0);
    EXPECT_GT(first.x1, 100);
    EXPECT_EQ(second.x1, 100);
    EXPECT_EQ(second.y1, 200);
    // The caps stay at the drawing's ends.
    EXPECT_EQ(first.flags & (PathEdge::kStartCap | PathEdge::kEndCap), PathEdge::kStartCap);
    EXPECT_EQ(second.flags & (PathEdge::kStartCap | PathEdge::kEndCap), PathEdge::kEndCap);

    // An extremum that rounds onto an end: no split, the control snaps to that end.
    PathEdge atStart = PathEdge::curve(0, 0, 0, 100, 100, 0);
    EXPECT_EQ(atStart.splitAtXExtremum(second, false), 0);
    EXPECT_EQ(atStart.cx, 0);
}

TEST(PathEdgeGeometry, SplitAtYExtremumKeepsTheCurve)
{
    PathEdge first = PathEdge::curve(0, 0, 50, 100, 100, 0);
    PathEdge second;
    ASSERT_EQ(first.splitAtYExtremum(second, false), 1);
    EXPECT_EQ(first.x1, 50);
    EXPECT_EQ(first.y1, 50);
    EXPECT_EQ(second.x0, 50);
    EXPECT_FALSE(first.isStraight());
    EXPECT_FALSE(second.isStraight());
}

TEST(PathEdgeGeometry, YAtXOfLinesAndCurves)
{
    PathEdge line = PathEdge::line(0, 0, 3, 1);
    EXPECT_EQ(line.yAtX(2), 0) << "truncating division";
    EXPECT_EQ(line.yAtX(0), 0);
    EXPECT_EQ(line.yAtX(3), 1);
    // Outside the edge's x range the nearer end's y comes back; carrying the line on to x = 10
    // would give 3.
    EXPECT_EQ(line.yAtX(-10), 0);
    EXPECT_EQ(line.yAtX(10), 1);

    // y = x² / 100 over [0, 100].
    PathEdge curve = PathEdge::curve(0, 0, 50, 0, 100, 100);
    for (int32_t x : { 0, 10, 25, 50, 75, 100 }) {
        EXPECT_NEAR(curve.yAtX(x), x * x / 100.0, 1.5) << x;
        EXPECT_NEAR(curve.yAtXFloat(x), x * x / 100.0, 1.0) << x;
    }
    // tangentAtX returns y and writes the direction through its last two arguments: at x = 0 the
    // leg from start to control, at x = 50 a slope of 2 * 50 / 100 = 1.
    int64_t dx, dy;
    EXPECT_EQ(curve.tangentAtX(0, dx, dy), 0);
    EXPECT_EQ(dx, 50);
    EXPECT_EQ(dy, 0);
    EXPECT_NEAR(curve.tangentAtX(50, dx, dy), 25, 1);
    EXPECT_NEAR(double(dy) / double(dx), 1.0, 0.1);
}

TEST(PathEdgeGeometry, WideCoordinatesKeepExactArithmetic)
{
    // Drawing content across the whole 32-bit range: the products and sums would overflow 64 bits.
    PathEdge diagonal = PathEdge::line(kMin, kMin, kMax, kMax);
    EXPECT_EQ(diagonal.side(0, 0), 0);
    EXPECT_EQ(diagonal.side(kMax, kMax), 0);
    EXPECT_NE(diagonal.side(0, 1), 0);
    EXPECT_EQ(diagonal.side(0, 1), -diagonal.side(1, 0));
    EXPECT_EQ(diagonal.yAtX(0), 0);
    EXPECT_EQ(diagonal.yAtX(kMax - 1), kMax - 1);

    // A shape-record curve near 2^30 whose control sums pass 32 bits.
    PathEdge curve = PathEdge::curve(1 << 30, 0, kMax, 1 << 30, kMax, kMax);
    const int32_t x = 2000000000;
    // Solve x(t) and compare y(t).
    double lo = 0, hi = 1;
    // x(t) rises all the way, so bisection converges, and 200 halvings go past what a double can
    // resolve.
    for (int i = 0; i < 200; ++i) {
        double mid = (lo + hi) / 2, px, py;
        curve.pointAt(mid, px, py);
        (px < x ? lo : hi) = mid;
    }
    double px, py;
    curve.pointAt(lo, px, py);
    EXPECT_NEAR(double(curve.yAtX(x)), py, 64.0);
    // y is about 1.35 billion here, where neighbouring single-precision values lie 128 apart,
    // hence the wider tolerance.
    EXPECT_NEAR(double(curve.yAtXFloat(x)), py, 512.0);

    // Two full-range lines cross at (-0.5, -0.5).
    PathEdge edges[2] = { PathEdge::line(kMin, kMin, kMax, kMax), PathEdge::line(kMin, kMax, kMax, kMin) };
    // Two distinct quadratics cross in at most four points, each taking two doubles.
    double points[8];
    ASSERT_EQ(intersectEdges(edges[0], edges[1], points), 1);
    EXPECT_NEAR(points[0], -0.5, 1e-3);
    EXPECT_NEAR(points[1], -0.5, 1e-3);
}

TEST(PathEdgeGeometry, FlatteningStaysWithinItsPointBudget)
{
    float points[2 * PathEdge::kReservedPoints];
    float normals[2 * PathEdge::kReservedPoints];
    // The result counts floats, not points: two ends make 4.
    EXPECT_EQ(PathEdge::line(0, 0, 10, 10).flatten(points, 1.0f), 4);
    EXPECT_EQ(PathEdge::curve(0, 0, 50, 1, 100, 0).flatten(points, 4.0f), 4) << "flat enough: its two ends";

    // Coarse as a whole, flat in its halves: P0, the halves' midpoints, P1.
    PathEdge hump = PathEdge::curve(0, 0, 100, 100, 200, 0);
    ASSERT_EQ(hump.flattenWithNormals(points, normals, 200.0f), 8);
    // The first half is (0, 0), (50, 50), (100, 50), so its midpoint has y = 0.5 * 50 + 0.25 * 50
    // = 37.5. The joint at (100, 50) is not emitted.
    const float expected[] = { 0, 0, 50, 37.5f, 150, 37.5f, 200, 0 };
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(points[i], expected[i]) << i;
    // A normal is the tangent turned to (-dy, dx), not scaled to unit length: the start leg (100,
    // 100) gives (-100, 100), the end leg (100, -100) gives (100, 100).
    EXPECT_FLOAT_EQ(normals[0], -100);
    EXPECT_FLOAT_EQ(normals[1], 100);
    EXPECT_FLOAT_EQ(normals[6], 100);
    EXPECT_FLOAT_EQ(normals[7], 100);

    PathEdge wide = PathEdge::curve(kMin, kMin, kMax, 0, kMin, kMax);
    // This curve cannot meet a zero tolerance, so only the point cap ends the subdivision.
    int floats = wide.flatten(points, 0.0f);
    EXPECT_EQ(floats, 2 * PathEdge::kMaxFlattenedPoints);
}

TEST(PathEdgeGeometry, IntersectionsOfEdgePairs)
{
    // Overlapping lines from one start point never cross.
    PathEdge shared[2] = { PathEdge::line(0, 0, 10, 10), PathEdge::line(0, 0, 20, 20) };
    double points[8];
    EXPECT_EQ(intersectEdges(shared[0], shared[1], points), 0);

    PathEdge pair[2] = { PathEdge::line(0, 200, 200, 0), PathEdge::curve(0, 0, 200, 0, 200, 200) };
    double reversed[8];
    ASSERT_EQ(intersectEdges(pair[0], pair[1], points), 1);
    ASSERT_EQ(intersectEdges(pair[1], pair[0], reversed), 1);
    // The comparison is exact: swapping the arguments may not change even the last bit.
    EXPECT_EQ(points[0], reversed[0]) << "the answer does not depend on the order";
    EXPECT_EQ(points[1], reversed[1]);
    EXPECT_NEAR(points[0], 150, 2);
    EXPECT_NEAR(points[1], 50, 2);

    // The curves mirror each other in y = 50, so they cross where 100t² = 50, at x = 200t - 100t²,
    // about 91.4.
    PathEdge curves[2] = { PathEdge::curve(0, 0, 100, 0, 100, 100), PathEdge::curve(0, 100, 100, 100, 100, 0) };
    ASSERT_EQ(intersectEdges(curves[0], curves[1], points), 1);
    EXPECT_NEAR(points[0], 200 * std::sqrt(0.5) - 50, 2);
    EXPECT_NEAR(points[1], 50, 2);
    EXPECT_EQ(intersectEdges(curves[0], curves[0], points), 0) << "identical curves";
    PathEdge apart[2] = { PathEdge::line(0, 0, 10, 0), PathEdge::line(0, 5, 10, 5) };
    EXPECT_EQ(intersectEdges(apart[0], apart[1], points), 0);
}

} // namespace
} // namespace tapestry

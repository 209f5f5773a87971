#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "tests/support/TestShapes.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using testing::TestShape;

QuadraticCurve makeCurve(SPOINT a1, SPOINT c, SPOINT a2)
{
    QuadraticCurve curve;
    curve.set(a1, c, a2);
    return curve;
}

TEST(QuadraticCurve, LinesBoundsAndFlatness)
{
    QuadraticCurve line;
    line.initLine({ 0, 0 }, { 3, 5 });
    EXPECT_EQ(line.control.x, 1);
    EXPECT_EQ(line.control.y, 2);
    EXPECT_EQ(line.isLine, 1);
    EXPECT_EQ(line.flatness(), 0);
    line.initLineFromFloats(0.5f, 1.5f, 3.0f, 4.0f);
    EXPECT_EQ(line.anchor1.x, 0);
    EXPECT_EQ(line.anchor1.y, 2);
    EXPECT_EQ(line.control.x, 2); // rint(1.75)
    EXPECT_EQ(line.control.y, 3); // rint(2.75)

    QuadraticCurve arch = makeCurve({ 0, 0 }, { 10, 20 }, { 20, 0 });
    SRECT loose = arch.bounds();
    EXPECT_EQ(loose.ymax, 20);
    SRECT tight;
    arch.tightBounds(tight);
    EXPECT_EQ(tight.xmin, 0);
    EXPECT_EQ(tight.xmax, 20);
    EXPECT_EQ(tight.ymin, 0);
    EXPECT_EQ(tight.ymax, 10);
    // A control point outside the anchors on the minimum side of one axis.
    SRECT dip = makeCurve({ 4, 4 }, { -4, 8 }, { 4, 12 }).bounds();
    EXPECT_EQ(dip.xmin, -4);
    EXPECT_EQ(dip.xmax, 4);
    EXPECT_EQ(arch.flatness(), 20); // chord midpoint (10, 0), control (10, 20)
    EXPECT_EQ(octagonalLength(3, -4), 3 + 4 - 1);
}

TEST(QuadraticCurve, SplittingAndReversing)
{
    QuadraticCurve arch = makeCurve({ 0, 0 }, { 10, 20 }, { 21, 0 });
    QuadraticCurve first;
    QuadraticCurve second;
    arch.splitHalf(first, second);
    EXPECT_EQ(first.control.x, 5);
    EXPECT_EQ(first.anchor2.x, 10); // ((0 + 10) / 2 + (10 + 21) / 2) / 2 with arithmetic halving
    EXPECT_EQ(first.anchor2.y, 10);
    EXPECT_EQ(second.control.x, 15);
    EXPECT_EQ(second.anchor2.x, 21);
    arch.splitAt(0x4000, first, second); // t = 1/4
    EXPECT_EQ(first.control.x, 3); // 0 + 10/4 rounded
    EXPECT_EQ(first.control.y, 5);
    EXPECT_EQ(second.anchor1.y, first.anchor2.y);
    EXPECT_EQ(first.anchor2.y, 8); // 5 + (15 - 5) / 4 rounded: 7.5 rounds up
    QuadraticCurve back;
    arch.reversed(back);
    EXPECT_EQ(back.anchor1.x, 21);
    EXPECT_EQ(back.anchor2.x, 0);
    back.reverse();
    EXPECT_EQ(back.anchor1.x, 0);
}

TEST(QuadraticCurve, PointsAtTheEdgesOfTheIntegerRangeSplitBetweenThemselves)
{
    // Sums of two such coordinates leave the 32-bit range: the halves and interpolations still lie
    // between the points (found by the movie loading fuzzer on a huge glyph).
    const int32_t low = INT32_MIN + 10;
    const int32_t high = INT32_MAX - 10;
    QuadraticCurve far = makeCurve({ low, low }, { low + 2, high }, { high, high });
    QuadraticCurve first;
    QuadraticCurve second;
    far.splitHalf(first, second);
    EXPECT_EQ(first.control.x, low + 1);
    EXPECT_EQ(first.control.y, -1); // (low + high) / 2, halved downwards
    EXPECT_EQ(second.control.y, high);
    EXPECT_GT(first.anchor2.y, 0);
    EXPECT_EQ(first.anchor2.y, second.anchor1.y);
    far.splitAt(0x8000, first, second);
    EXPECT_EQ(first.control.x, low + 1);
    EXPECT_EQ(first.control.y, 0); // halves round up in 16.16
    EXPECT_EQ(first.anchor2.x, second.anchor1.x);
    // Lengths that do not fit saturate.
    EXPECT_EQ(octagonalLength(INT32_MIN, 0), INT32_MAX);
    EXPECT_EQ(makeCurve({ low, 0 }, { high, 0 }, { low, 0 }).flatness(), INT32_MAX);
    // The crossing count measures the curve's box, whose diagonal's square leaves 64 bits.
    EXPECT_LE(far.crossings({ 0, 0 }), 1);
    // An arch from the bottom of the range up towards its top: its tight box reaches the curve's
    // peak halfway, not a wrapped value (found by the shape text fuzzer on a huge ellipse).
    SRECT tight;
    makeCurve({ 0, low }, { 5, high }, { 10, low }).tightBounds(tight);
    EXPECT_EQ(tight.ymin, low);
    EXPECT_GE(tight.ymax, -1);
    EXPECT_LE(tight.ymax, 0);
    // A dip from the bottom of the range whose differences fit 32 bits: the partial sum of the
    // extremum's terms passes below the range, the extremum does not (found by the groups and
    // annotations fuzzer on a callout).
    makeCurve({ 0, INT32_MIN }, { 5, INT32_MIN + (1 << 30) }, { 10, INT32_MIN }).tightBounds(tight);
    EXPECT_EQ(tight.ymin, INT32_MIN);
    EXPECT_EQ(tight.ymax, INT32_MIN + (1 << 29));
}

TEST(QuadraticCurve, StrokeSupport)
{
    QuadraticCurve line;
    line.initLine({ 0, 0 }, { 100, 0 });
    line.control = { 50, 90 }; // ignored for a line
    EXPECT_FALSE(line.needsStrokeSplit());
    EXPECT_FALSE(makeCurve({ 0, 0 }, { 50, 6 }, { 100, 0 }).needsStrokeSplit());
    EXPECT_FALSE(makeCurve({ 0, 0 }, { 50, 20 }, { 100, 0 }).needsStrokeSplit());
    EXPECT_TRUE(makeCurve({ 0, 0 }, { 50, 60 }, { 100, 0 }).needsStrokeSplit());

    QuadraticCurve offset;
    QuadraticCurve::offsetControl(offset, makeCurve({ 0, 0 }, { 10, 0 }, { 10, 10 }), { 0, 2 }, { 8, 10 });
    // Chords 14 and 11 (truncated); the first tangent is not the shorter one, so the control point
    // is carried from the new end along the second tangent (0, -10) scaled by 11/14.
    EXPECT_EQ(offset.anchor1.y, 2);
    EXPECT_EQ(offset.control.x, 8);
    EXPECT_EQ(offset.control.y, 10 - 8);
    EXPECT_EQ(offset.isLine, 0);
}

TEST(QuadraticCurve, CrossingsUseHalfOpenRows)
{
    QuadraticCurve arch = makeCurve({ 0, 0 }, { 40, 20 }, { 0, 40 });
    EXPECT_EQ(arch.crossings({ -5, 20 }), 1);
    EXPECT_EQ(arch.crossings({ 50, 20 }), 0);
    EXPECT_EQ(arch.crossings({ -5, 0 }), 1); // lower end counts
    EXPECT_EQ(arch.crossings({ -5, 40 }), 0); // upper end does not
    QuadraticCurve flat;
    flat.initLine({ 0, 5 }, { 10, 5 });
    EXPECT_EQ(flat.crossings({ -1, 5 }), 0);
    // A huge curve stops splitting at depth 12 and still answers.
    QuadraticCurve huge = makeCurve({ -0x4000000, 0 }, { 0x4000000, 0x2000000 }, { -0x4000000, 0x4000000 });
    EXPECT_EQ(huge.crossings({ -0x5000000, 0x1000000 }), 1);
}

TEST(QuadraticCurve, HitTestingFollowsTheFillRules)
{
    RColor fill;
    // One square drawn twice over itself: even-odd cancels, non-zero in the same direction adds up.
    for (uint8_t rule : { REdge::kEvenOdd, REdge::kNonZero }) {
        TestShape shape(&fill, rule);
        shape.polygon({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
        shape.polygon({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
        EXPECT_EQ(hitTestEdges(shape.edges(), &fill, { 5, 5 }), rule == REdge::kNonZero) << int { rule };
        EXPECT_EQ(fill.visible, 0);
    }
    // Two overlapping squares in one even-odd shape: inside one is a hit, the overlap is not.
    TestShape pair(&fill, REdge::kEvenOdd);
    pair.polygon({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
    pair.polygon({ { 5, 5 }, { 15, 5 }, { 15, 15 }, { 5, 15 } });
    REdge* edges = pair.edges();
    EXPECT_TRUE(hitTestEdges(edges, &fill, { 2, 2 }));
    EXPECT_FALSE(hitTestEdges(edges, &fill, { 7, 7 }));
    EXPECT_TRUE(hitTestEdges(edges, &fill, { 12, 12 }));
    EXPECT_FALSE(hitTestEdges(edges, &fill, { 20, 7 }));
    EXPECT_TRUE(hitTestEdges(edges, &fill, { 2, 0 })); // the top row of an edge counts
    EXPECT_FALSE(hitTestEdges(edges, &fill, { 2, 10 })); // its bottom row does not
    EXPECT_FALSE(hitTestEdges(nullptr, &fill, { 2, 2 }));

    // A two-fill edge list: the left fill of one side and the right fill of the other.
    RColor inside;
    RColor outside;
    outside.next = &inside;
    TestShape twoFill(&inside, REdge::kTwoFill, &outside);
    twoFill.polygon({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
    EXPECT_TRUE(hitTestEdges(twoFill.edges(), &outside, { 3, 3 }));
    EXPECT_EQ(inside.visible, 0);
    EXPECT_EQ(outside.visible, 0);
}

} // namespace
} // namespace tapestry

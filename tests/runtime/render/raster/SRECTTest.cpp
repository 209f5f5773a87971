/*
 * Checks rectangle arithmetic on whole-number edges, mostly through tables of an input, an
 * operation and the expected rectangle. Edges are listed as xmin, xmax, ymin, ymax. One special
 * value stands for the empty rectangle, and the operations have to pass it through or ignore it
 * instead of computing with its edges. A rectangle of zero width or height is not empty, whereas
 * one that an operation turns inside out becomes empty. The comparison and printing operators at
 * the top serve the test macros.
 */
#include "runtime/render/raster/SRECT.h"
#include "runtime/render/raster/FloatRect.h"

#include <gtest/gtest.h>
#include <ostream>

namespace tapestry {

// Stands outside the unnamed namespace because the test macros find it through the namespace of
// SRECT, and that lookup does not go into an unnamed namespace.
bool operator==(const SRECT& a, const SRECT& b)
{
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

// Lets a failed comparison show the edges, in the same order as the tables list them.
std::ostream& operator<<(std::ostream& out, const SRECT& r)
{
    return out << "{" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "}";
}

namespace {

constexpr SRECT kEmpty = SRECT::empty();

TEST(SRECT, HelpersKeepEmptyRectanglesAndTheFixedPointLimits)
{
    struct Case {
        const char* name;
        SRECT in;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*apply)(SRECT&);
        SRECT expected;
    };
    // An inset of 5 on a width of 10 leaves 5..5, a line that is kept, while 6 leaves 6..4 and
    // gives empty. The argument of shiftRight() is a divisor and not a bit count: 4 takes -5 to -2
    // and 7 to 1, rounding down, and 3, which is no power of two, changes nothing.
    const Case cases[] = {
        { "inset", { 0, 10, 0, 20 }, [](SRECT& r) { r.inset(2); }, { 2, 8, 2, 18 } },
        { "inset of empty", kEmpty, [](SRECT& r) { r.inset(2); }, kEmpty },
        { "negative inset grows", { 0, 10, 0, 20 }, [](SRECT& r) { r.inset(-3); }, { -3, 13, -3, 23 } },
        { "inset inside out", { 0, 10, 0, 20 }, [](SRECT& r) { r.inset(6); }, kEmpty },
        { "inset to a line", { 0, 10, 0, 20 }, [](SRECT& r) { r.inset(5); }, { 5, 5, 5, 15 } },
        { "outset", { 0, 10, 0, 20 }, [](SRECT& r) { r.outset(1); }, { -1, 11, -1, 21 } },
        { "outset of empty", kEmpty, [](SRECT& r) { r.outset(1); }, kEmpty },
        { "negative outset inside out", { 0, 10, 0, 20 }, [](SRECT& r) { r.outset(-6); }, kEmpty },
        { "outset wrapping at the limits", { INT32_MIN + 5, INT32_MAX - 5, 0, 10 }, [](SRECT& r) { r.outset(10); },
            kEmpty },
        { "point into empty", kEmpty,
            [](SRECT& r) {
                // The first point put into an empty rectangle becomes both its minimum and its
                // maximum.
                r.includePoint({ 3, -4 });
            },
            { 3, 3, -4, -4 } },
        { "point grows max", { 0, 10, 0, 10 },
            [](SRECT& r) {
                r.includePoint({ 12, 11 });
            },
            { 0, 12, 0, 11 } },
        { "point lowers min only", { 0, 10, 0, 10 },
            [](SRECT& r) {
                r.includePoint({ -1, -2 });
            },
            { -1, 10, -2, 10 } },
        // An inverted rectangle shows that a point left of xmin is not compared with xmax.
        { "minimum tested first", { 10, 0, 10, 0 },
            [](SRECT& r) {
                r.includePoint({ 5, 5 });
            },
            { 5, 0, 5, 0 } },
        { "huge", kEmpty, [](SRECT& r) { r.setHuge(); }, { -0x400000, 0x3fffff, -0x400000, 0x3fffff } },
        { "shift by 4", { -5, 7, 8, 9 }, [](SRECT& r) { r.shiftRight(4); }, { -2, 1, 2, 2 } },
        { "shift by 16", { -32, 32, 17, 100 }, [](SRECT& r) { r.shiftRight(16); }, { -2, 2, 1, 6 } },
        { "shift by 3 changes nothing", { -5, 7, 8, 9 }, [](SRECT& r) { r.shiftRight(3); }, { -5, 7, 8, 9 } },
        { "growth scaled", { 0, 100, 0, 50 },
            [](SRECT& r) {
                // The growth from the first rectangle to the second is applied in proportion: 2
                // out of a width of 10 becomes 20 out of 100, and 1 out of a height of 10 becomes
                // 5 out of 50.
                r.scaleGrowth({ 0, 10, 0, 10 }, { -2, 12, -1, 11 });
            },
            { -20, 120, -5, 55 } },
        { "growth from a flat rectangle", { 0, 4, 0, 4 },
            [](SRECT& r) {
                // A width of zero counts as 1, which avoids a division by zero: each side moves by
                // 1 * 4 / 1 = 4.
                r.scaleGrowth({ 5, 5, 5, 5 }, { 4, 6, 5, 5 });
            },
            { -4, 8, 0, 4 } },
        { "growth truncates toward zero", { 0, 3, 0, 3 },
            [](SRECT& r) {
                // Each side should move by 3 * 1 / 2 = 1.5, which is cut to 1 in both directions,
                // so xmin becomes -1 and not -2.
                r.scaleGrowth({ 0, 2, 0, 2 }, { -1, 3, 0, 2 });
            },
            { -1, 4, 0, 3 } },
    };
    for (const Case& c : cases) {
        SRECT r = c.in;
        c.apply(r);
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

TEST(SRECT, UnionAndIntersectionTreatEmptyRectanglesAsNothing)
{
    struct Case {
        const char* name;
        SRECT a, b, unionOf, intersection;
    };
    // Rectangles that only touch meet in a line of zero width, which is a result, while disjoint
    // ones give empty. An empty operand leaves a union unchanged and empties an intersection.
    const Case cases[] = {
        { "overlapping", { 0, 10, 0, 10 }, { 5, 20, -5, 5 }, { 0, 20, -5, 10 }, { 5, 10, 0, 5 } },
        { "disjoint", { 0, 10, 0, 10 }, { 20, 30, 0, 10 }, { 0, 30, 0, 10 }, kEmpty },
        { "touching", { 0, 10, 0, 10 }, { 10, 30, 0, 10 }, { 0, 30, 0, 10 }, { 10, 10, 0, 10 } },
        { "first empty", kEmpty, { 1, 2, 3, 4 }, { 1, 2, 3, 4 }, kEmpty },
        { "second empty", { 1, 2, 3, 4 }, kEmpty, { 1, 2, 3, 4 }, kEmpty },
        { "with the huge rectangle", { -0x400000, 0x3fffff, -0x400000, 0x3fffff }, { 1, 2, 3, 4 },
            { -0x400000, 0x3fffff, -0x400000, 0x3fffff }, { 1, 2, 3, 4 } },
        { "at the limits", { INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX }, { 0, 1, 0, 1 },
            { INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX }, { 0, 1, 0, 1 } },
    };
    for (const Case& c : cases) {
        SRECT out;
        SRECT::unionOf(out, c.a, c.b);
        EXPECT_EQ(out, c.unionOf) << c.name;
        // The output comes last here but first in unionOf().
        intersectRect(c.a, c.b, out);
        EXPECT_EQ(out, c.intersection) << c.name;
    }
    SRECT a = { 0, 10, 0, 10 };
    // The output may be one of the inputs.
    intersectRect(a, { 5, 20, 5, 20 }, a);
    EXPECT_EQ(a, (SRECT { 5, 10, 5, 10 }));
}

TEST(SRECT, PointsNearEqualityAndFloatRectangles)
{
    const SRECT r = { -3, 8, 10, 21 };
    // Points 0 to 3 are the corners, starting at xmin and ymax, 4 to 7 the middles of the sides,
    // and 8 and 9 both the centre. Middles round down: (-3 + 8) >> 1 = 2 and (10 + 21) >> 1 = 15.
    const SPOINT expected[] = { { -3, 21 }, { 8, 21 }, { 8, 10 }, { -3, 10 }, { 2, 21 }, { 8, 15 }, { 2, 10 },
        { -3, 15 }, { 2, 15 }, { 2, 15 } };
    for (int i = 0; i < 10; ++i) {
        SPOINT p = r.getPoint(i);
        EXPECT_EQ(p.x, expected[i].x) << i;
        EXPECT_EQ(p.y, expected[i].y) << i;
    }
    EXPECT_EQ(SRECT({ -3, 0, -3, 0 }).getPoint(8).x, -2); // arithmetic shift of -3

    // The tolerance is inclusive and holds for each edge: all four differ by 2 here, while in the
    // next line xmax differs by 3.
    EXPECT_TRUE(SRECT::nearlyEqual(r, { -1, 6, 12, 19 }, 2));
    EXPECT_FALSE(SRECT::nearlyEqual(r, { -1, 5, 12, 19 }, 2));
    EXPECT_TRUE(SRECT::nearlyEqual(kEmpty, kEmpty, 0));
    // Empty is near only to empty, however large the tolerance.
    EXPECT_FALSE(SRECT::nearlyEqual(kEmpty, { 0, 0, 0, 0 }, INT32_MAX));
    EXPECT_FALSE(SRECT::nearlyEqual(r, kEmpty, INT32_MAX));

    SRECT fromFloat;
    // Halves round to the even neighbour: 1.5 and 2.5 both give 2, 3.5 and 4.5 both give 4.
    fromFloat.setFromFloatRect({ 1.5f, 2.5f, 3.5f, 4.5f });
    EXPECT_EQ(fromFloat, (SRECT { 2, 4, 2, 4 }));

    FloatRect f = FloatRect::empty();
    f.addPoint(3.0f, 4.0f);
    f.addPoint(1.0f, 6.0f);
    f.addPoint(5.0f, 5.0f);
    EXPECT_EQ(f.left, 1.0f);
    EXPECT_EQ(f.right, 5.0f);
    EXPECT_EQ(f.top, 4.0f);
    EXPECT_EQ(f.bottom, 6.0f);
}

TEST(SRECT, ScaleByKeepsEmptyRectanglesAndEmptiesInsideOutOnes)
{
    struct Case {
        SRECT in;
        int32_t n;
        SRECT out;
    };
    // A factor of 0 gives a point at the origin, which is not empty; -1 swaps the order of the
    // edges and gives empty. 0x40000000 * 4 does not fit in 32 bits and stops at INT32_MAX.
    const Case cases[] = {
        { { 1, 4, -2, 3 }, 3, { 3, 12, -6, 9 } },
        { { 1, 4, -2, 3 }, 0, { 0, 0, 0, 0 } },
        { { 1, 4, -2, 3 }, -1, SRECT::empty() },
        { SRECT::empty(), 2, SRECT::empty() },
        { { 0, 0x40000000, 0, 1 }, 4, { 0, INT32_MAX, 0, 4 } },
    };
    for (const Case& c : cases) {
        SRECT r = c.in;
        r.scaleBy(c.n);
        EXPECT_EQ(r, c.out) << c.n;
    }
}

TEST(SRECT, AlignOutMovesEdgesOutwardToMultiples)
{
    struct Case {
        SRECT in;
        int32_t n;
        SRECT out;
    };
    // Minimum edges go down and maximum edges up, so -5..7 becomes -8..8, while edges already on a
    // multiple of 4 stay.
    const Case cases[] = {
        // 10.3 x 10.3 pixels at factor 4 (41 raster units) become 11 x 11 pixels.
        { { 0, 41, 0, 41 }, 4, { 0, 44, 0, 44 } },
        { { -5, 7, -8, 8 }, 4, { -8, 8, -8, 8 } },
        { { 3, 5, 3, 5 }, 1, { 3, 5, 3, 5 } },
        // Not a power of two: unchanged.
        { { 1, 5, 1, 5 }, 3, { 1, 5, 1, 5 } },
        { SRECT::empty(), 4, SRECT::empty() },
    };
    for (const Case& c : cases) {
        SRECT r = c.in;
        r.alignOut(c.n);
        EXPECT_EQ(r, c.out) << c.in << " by " << c.n;
    }
}

} // namespace
} // namespace tapestry

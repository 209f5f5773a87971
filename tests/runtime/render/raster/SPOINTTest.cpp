/*
 * Checks the vector helpers on whole-number points: estimated and exact lengths, polar conversion
 * with angles in 16.16 degrees, and scaling to a given length.
 */
#include "runtime/render/raster/SPOINT.h"

#include <gtest/gtest.h>

#include <climits>

namespace tapestry {
namespace {

TEST(SPOINT, LengthsAndDistances)
{
    struct Case {
        SPOINT v;
        int32_t approx;
        int32_t exact;
    };
    // The estimate is the sum of both sizes less half the smaller: 3 + 4 - 1 = 6. The exact length
    // is cut to a whole number, so the root of 98 gives 9.
    const Case cases[] = {
        { { 3, 4 }, 6, 5 },
        { { -10, 0 }, 10, 10 },
        { { 0, 0 }, 0, 0 },
        { { -7, -7 }, 11, 9 },
        // The extremes do not overflow.
        { { INT32_MIN, 0 }, INT32_MAX, INT32_MAX },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v.x << "," << c.v.y);
        EXPECT_EQ(SPOINT::approxLength(c.v), c.approx);
        EXPECT_EQ(SPOINT::length(c.v), c.exact);
    }
    EXPECT_EQ(SPOINT::approxDistance({ 13, 24 }, { 10, 20 }), 6);
    EXPECT_EQ(SPOINT::distance({ 13, 24 }, { 10, 20 }), 5);
}

TEST(SPOINT, PolarAndAngles)
{
    SPOINT out {};
    SPOINT origin { 50, -20 };
    SPOINT::fromPolar(out, 100, 90 * 65536, { 0, 0 });
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 100);
    SPOINT::fromPolar(out, 100, 0, origin);
    EXPECT_EQ(out.x, 150);
    EXPECT_EQ(out.y, -20);
    // The first point lies 100 above the origin in y, which is 90 degrees.
    EXPECT_EQ(SPOINT::angleFrom({ 50, 80 }, origin), 90 * 65536);
    EXPECT_EQ(SPOINT::angleFrom({ 150, -20 }, origin), 0);
}

TEST(SPOINT, NormalizeTo)
{
    SPOINT v { 3, 4 };
    // Scaling divides by the exact length: 4 * 10 / 5 = 8. A zero vector has no direction and
    // stays zero.
    EXPECT_EQ(SPOINT::normalizeTo(v, 10), 6);
    EXPECT_EQ(v.y, 8);
    SPOINT zero { 0, 0 };
    EXPECT_EQ(SPOINT::normalizeTo(zero, 10), 0);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
}

} // namespace
} // namespace tapestry

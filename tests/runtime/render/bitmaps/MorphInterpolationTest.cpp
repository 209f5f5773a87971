/*
 * Checks the blending of colours, values, rectangles and matrices between two ends. A ratio runs
 * from 0 for the first end to 65536 for the second, so 32768 is halfway.
 */
#include "runtime/render/bitmaps/MorphInterpolation.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SRECT.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(MorphInterpolation, RatiosRoundHalfUpBetweenTheEnds)
{
    // Each channel is 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(interpolateRGBA(0, 0xFFFFFFFFu, 32768), 0x80808080u);
    EXPECT_EQ(interpolateRGBA(0x10203040u, 0xFFFFFFFFu, 0), 0x10203040u);
    // A ratio below 0 counts as 0.
    EXPECT_EQ(interpolateRGBA(0x10203040u, 0xFFFFFFFFu, -5), 0x10203040u);
    EXPECT_EQ(interpolateRGBA(0x10203040u, 0xFFFFFFFFu, 65536), 0xFFFFFFFFu);
    EXPECT_EQ(interpolateRGBA(0xFF000000u, 0x00000000u, 32768), 0x80000000u);
    // A quarter of the way gives 12.5 here and 17.5 in the falling case below; both halves go up,
    // whichever way the values run.
    EXPECT_EQ(interpolateValue(10, 20, 16384), 13);
    EXPECT_EQ(interpolateValue(20, 10, 16384), 18);

    SRECT from { -100, 200, 7, 9 };
    SRECT to { 300, -40, 1000, 9 };
    for (int32_t ratio : { 0, 65536 }) {
        SRECT out;
        interpolateRect(from, to, ratio, out);
        const SRECT& expected = ratio ? to : from;
        EXPECT_EQ(out.xmin, expected.xmin);
        EXPECT_EQ(out.xmax, expected.xmax);
        EXPECT_EQ(out.ymin, expected.ymin);
        EXPECT_EQ(out.ymax, expected.ymax);
    }
    Color16 a { 0, 100, 65535, 256 };
    Color16 b { 65535, 100, 0, 0 };
    Color16 mid;
    interpolateColor16(a, b, 32768, mid);
    EXPECT_EQ(mid.red, 32768);
    EXPECT_EQ(mid.green, 100);
    EXPECT_EQ(mid.blue, 32768);
    EXPECT_EQ(mid.alpha, 128);
}

TEST(MorphInterpolation, MatricesInterpolateInTheFormOfTheRules)
{
    MATRIX from {};
    from.setFixedIdentity();
    from.tx = 0;
    MATRIX to {};
    to.setFloatIdentity();
    to._fp.a = 3.0f;
    to.tx = 101;
    MATRIX out {};
    // The fixed-point start decides the form, and the float end is converted in place, so to
    // itself changes. Halfway between 1 and 3 is 2, and 50.5 rounds to 51.
    interpolateMatrix(from, to, 32768, out, nullptr);
    EXPECT_FALSE(out.isFloatForm());
    EXPECT_FALSE(to.isFloatForm());
    EXPECT_EQ(out._fixed.a, 2 << 16);
    EXPECT_EQ(out._fixed.d, 1 << 16);
    EXPECT_EQ(out.tx, 51);
}

} // namespace
} // namespace tapestry

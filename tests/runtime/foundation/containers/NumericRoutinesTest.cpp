/*
 * Checks fixed-point trigonometry, double classification and rounding, and integer noise against
 * exact constants or the standard math library. Angles are degrees and, like the results, carry 16
 * fraction bits. Quadrant values must match exactly, while the sweeps compare with std::sin,
 * std::cos or the known angle within a stated tolerance.
 */
#include "runtime/foundation/containers/NumericRoutines.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

namespace tapestry {
namespace {

// 1.0 with 16 fraction bits, which is 65536.
constexpr int32_t kOne = 1 << 16;

// Rounds to the nearest fixed-point degree, so 7.25 becomes 475136.
int32_t deg(double degrees) { return static_cast<int32_t>(std::lround(degrees * kOne)); }

TEST(NumericRoutines, FixedSineAndCosineAtTheQuadrants)
{
    EXPECT_EQ(fixedSin(90 << 16, 16, 16), kOne);
    EXPECT_EQ(fixedCos(0, 16, 16), kOne);
    EXPECT_EQ(fixedSin(-(90 << 16), 16, 16), -kOne);
    EXPECT_EQ(fixedSin(0, 16, 16), 0);
    EXPECT_EQ(fixedSin(30 << 16, 16, 16), kOne / 2);
    EXPECT_EQ(fixedCos(180 << 16, 16, 16), -kOne);
    EXPECT_EQ(fixedCos(360 << 16, 16, 16), kOne);
    EXPECT_EQ(fixedSin(450 << 16, 16, 16), kOne);
}

TEST(NumericRoutines, FixedSineAndCosineFollowTheCurve)
{
    // Exact at the quarter-degree nodes of the table. Between them the interpolation adds only a
    // quarter of the step (its shift is 32 - inBits), so values lag by up to three quarters of a step.
    const double step = std::sin(0.25 * M_PI / 180) * kOne;
    // 7.25 is a multiple of 0.25 and exact in binary, so each angle is a table node and only
    // rounding error is allowed.
    for (double degrees = -720; degrees <= 720; degrees += 7.25) {
        double radians = degrees * M_PI / 180;
        EXPECT_NEAR(fixedSin(deg(degrees), 16, 16), std::sin(radians) * kOne, 1.0) << degrees;
        EXPECT_NEAR(fixedCos(deg(degrees), 16, 16), std::cos(radians) * kOne, 1.0) << degrees;
    }
    // Steps of 7.3 fall mostly between nodes. One table step is about 286 units near zero, so the
    // tolerance is about 215.
    for (double degrees = -720; degrees <= 720; degrees += 7.3) {
        double radians = degrees * M_PI / 180;
        EXPECT_NEAR(fixedSin(deg(degrees), 16, 16), std::sin(radians) * kOne, 0.75 * step + 1) << degrees;
        EXPECT_NEAR(fixedCos(deg(degrees), 16, 16), std::cos(radians) * kOne, 0.75 * step + 1) << degrees;
    }
}

TEST(NumericRoutines, FixedArcTangent)
{
    EXPECT_EQ(fixedAtan2(kOne, kOne, 16, 16), 45 * kOne);
    EXPECT_EQ(fixedAtan2(0, -kOne, 16, 16), 180 * kOne);
    // Unlike std::atan2, which gives 0 here, two zero arguments give 90 degrees.
    EXPECT_EQ(fixedAtan2(0, 0, 16, 16), 90 * kOne);
    EXPECT_EQ(fixedAtan2(-kOne, 0, 16, 16), -90 * kOne);
    // The last angle is 172, so the sweep stays clear of the jump between 180 and -180.
    for (double degrees = -179; degrees < 180; degrees += 11.7) {
        double radians = degrees * M_PI / 180;
        int32_t x = static_cast<int32_t>(std::lround(std::cos(radians) * 100 * kOne));
        int32_t y = static_cast<int32_t>(std::lround(std::sin(radians) * 100 * kOne));
        EXPECT_NEAR(fixedAtan2(y, x, 16, 16), degrees * kOne, 0.01 * kOne) << degrees;
    }
}

TEST(NumericRoutines, DoubleBitsAndRounding)
{
    // NaN compares unequal even to itself, so the bit pattern is compared.
    EXPECT_EQ(std::bit_cast<uint64_t>(makeNaN()), 0x7fffffffffffffffull);
    EXPECT_TRUE(std::isinf(makePositiveInfinity()));
    // The low word comes first. With high word 0x7ff00000, a low word of 0 means infinity and any
    // other value means NaN.
    EXPECT_EQ(infinitySign(0, 0x7ff00000), 1);
    EXPECT_EQ(infinitySign(0, 0xfff00000), -1);
    EXPECT_EQ(infinitySign(1, 0x7ff00000), 0);
    EXPECT_TRUE(isNaNBits(1, 0x7ff00000));
    EXPECT_TRUE(isNaNBits(0, 0x7ff80000));
    EXPECT_FALSE(isNaNBits(0, 0x7ff00000));

    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(doublesEqual(0.0, -0.0));
    EXPECT_TRUE(doublesEqual(inf, inf));
    EXPECT_FALSE(doublesEqual(inf, -inf));
    EXPECT_FALSE(doublesEqual(inf, 1e308));
    EXPECT_FALSE(doublesEqual(makeNaN(), makeNaN()));

    EXPECT_TRUE(std::isnan(fmodOrNaN(5, 0)));
    EXPECT_EQ(fmodOrNaN(5, 3), 2);
    EXPECT_EQ(truncateTowardZero(-2.7), -2);
    EXPECT_EQ(truncateTowardZero(2.7), 2);
    // Halves go toward positive infinity, whereas std::round would give -3.
    EXPECT_EQ(roundHalfUp(-2.5), -2);
    EXPECT_EQ(roundHalfUp(2.5), 3);

    // The result is at least 2, and a power of two from 2 up is returned unchanged.
    EXPECT_EQ(nextPowerOfTwo(0), 2u);
    EXPECT_EQ(nextPowerOfTwo(1), 2u);
    EXPECT_EQ(nextPowerOfTwo(2), 2u);
    EXPECT_EQ(nextPowerOfTwo(3), 4u);
    EXPECT_EQ(nextPowerOfTwo(1u << 30), 1u << 30);
}

TEST(NumericRoutines, IntegerNoise)
{
    // Worked through by hand in 32-bit two's complement with arithmetic shifts.
    const std::pair<int32_t, int32_t> noise[] = {
        { 0, 1235843709 },
        { 1, -288242957 },
        { -1, -524010894 },
        { 71, 1161103241 },
        { INT32_MIN, 1284888316 },
        { INT32_MAX, -1550080524 },
    };
    for (auto [x, expected] : noise)
        EXPECT_EQ(integerNoise(x), expected) << x;
}

} // namespace
} // namespace tapestry

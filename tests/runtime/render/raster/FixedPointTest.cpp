/*
 * Pins the rounding and overflow rules of the 16.16 multiply and divide and of the
 * float-to-integer conversions. The rules differ between the functions, so one cannot stand in for
 * another: ties go upwards in FixMul, away from zero in FixDiv and to the even neighbour in
 * roundToInt32, and FixMul wraps where the others saturate.
 */
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/FloatRounding.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(FixedPoint, FixMulRoundsHalvesUpAndKeepsThe32BitsOfTheResult)
{
    struct Case {
        int32_t p, q, expected;
    };
    // INT32_MAX squared is 2^62 - 2^32 + 1; shifted down by 16 it is 2^46 - 2^16, whose low 32
    // bits read as -0x10000.
    for (const Case& c : {
             Case { 0x8000, 1, 1 }, // 0.5 rounds up
             Case { 0x8000, -1, 0 }, // -0.5 rounds up to 0
             Case { 0x8000, 3, 2 }, // 1.5
             Case { 0x8000, -3, -1 }, // -1.5
             Case { 0x10000, 12345, 12345 },
             Case { -0x10000, 12345, -12345 },
             Case { INT32_MIN, INT32_MIN, 0 }, // 2^46 keeps its low 32 bits
             Case { INT32_MAX, INT32_MAX, -0x10000 },
             Case { INT32_MIN, 0x10000, INT32_MIN },
         })
        EXPECT_EQ(FixMul(c.p, c.q), c.expected) << c.p << " * " << c.q;
}

TEST(FixedPoint, FixDivRoundsHalvesAwayFromZeroAndSaturates)
{
    struct Case {
        int32_t n, d, expected;
    };
    // The quotient is n * 65536 / d, so -1 / 131072 is -0.5 and becomes -1, where FixMul turns
    // -0.5 into 0.
    for (const Case& c : {
             Case { 1, 2, 0x8000 },
             Case { 1, 3, 21845 }, // 21845.33
             Case { 2, 3, 43691 }, // 43690.67
             Case { -2, 3, -43691 },
             Case { 2, -3, -43691 },
             Case { 1, 131072, 1 }, // 0.5
             Case { -1, 131072, -1 }, // -0.5
             Case { 3, 131072, 2 }, // 1.5
             Case { -3, 131072, -2 },
             Case { 0x10000, 0x20000, 0x8000 },
             Case { INT32_MAX, 1, INT32_MAX },
             Case { INT32_MIN, 1, INT32_MIN },
             Case { INT32_MIN, -1, INT32_MAX },
             Case { 0x8000, 0x10000, 0x8000 },
         })
        EXPECT_EQ(FixDiv(c.n, c.d), c.expected) << c.n << " / " << c.d;
}

TEST(FixedPoint, FloatConversionsRoundToEvenOrTruncateAndSaturate)
{
    EXPECT_EQ(roundToInt32(2.5f), 2);
    EXPECT_EQ(roundToInt32(3.5f), 4);
    EXPECT_EQ(roundToInt32(-2.5f), -2);
    EXPECT_EQ(roundToInt32(2.5), 2);
    EXPECT_EQ(roundToInt32(1e20f), INT32_MAX);
    EXPECT_EQ(roundToInt32(-1e20f), INT32_MIN);
    EXPECT_EQ(roundToInt32(std::nanf("")), 0);
    // The tie rounds to 2^31, one past the range, so the limit has to hold after rounding too. A
    // plain cast of such a value, or of NaN, is undefined in C++.
    EXPECT_EQ(roundToInt32(2147483647.5), INT32_MAX);
    EXPECT_EQ(truncateToInt32(-2.9), -2);
    EXPECT_EQ(truncateToInt32(3e9), INT32_MAX);
    EXPECT_EQ(truncateToInt32(-3e9), INT32_MIN);
}

} // namespace
} // namespace tapestry

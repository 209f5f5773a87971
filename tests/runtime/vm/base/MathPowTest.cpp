/*
 * Runs mathPow over a table of special and ordinary arguments and compares each result with its
 * expected double, the sign of zero included. The table departs from C's pow for a base of 1 or -1
 * with an infinite exponent: C gives 1, these rows want NaN.
 */
#include "runtime/vm/base/MathPow.h"
#include "tests/runtime/vm/base/SpecialDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace mvmplus {
namespace {

// Compares doubles bit for bit where it matters: NaN equals NaN and -0 differs from +0.
void expectSameDouble(double actual, double expected, double x, double y)
{
    // NaN is unequal even to itself, so the equality check further down would reject a correct
    // result.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << "pow(" << x << ", " << y << ") = " << actual;
        return;
    }
    // This comparison treats -0 and +0 as equal, which is why the sign bit needs a check of its
    // own.
    EXPECT_EQ(actual, expected) << "pow(" << x << ", " << y << ")";
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << "sign of pow(" << x << ", " << y << ")";
}

TEST(MathPow, SpecialCases)
{
    struct Case {
        double x, y, expected;
    };
    // 1e22 is the largest power of ten a double holds exactly, while 1e23 already has to be
    // rounded.
    const Case cases[] = {
        { 2, -1074, 5e-324 }, // the squaring underflows; the C library gives the denormal
        { 1, inf, nan },
        { -1, -inf, nan },
        { -8, 1.0 / 3, nan },
        { -inf, -3, -0.0 },
        { -inf, -2, 0.0 },
        { -inf, 3, -inf },
        { -inf, 2, inf },
        { inf, -1, 0.0 },
        { inf, 2, inf },
        { nan, 0, 1 },
        { nan, -0.0, 1 },
        { 2, nan, nan },
        { nan, 2, nan },
        { 0.5, inf, 0.0 },
        { 0.5, -inf, inf },
        { 2, inf, inf },
        { -2, -inf, 0.0 },
        { nan, inf, nan },
        { inf, 0.5, inf },
        { inf, -0.5, 0.0 },
        { -inf, 0.5, inf },
        { -inf, -0.5, 0.0 },
        { -inf, 1.5, inf },
        { -inf, 2147483649.0, -inf }, // odd, beyond 32 bits
        { -2, 0.5, nan },
        { -2, 3, -8 },
        { -0.5, 2147483649.0, -0.0 },
        { -0.5, 2147483650.0, 0.0 },
        { 0.0, -0.5, inf },
        { -0.0, 0.5, 0.0 },
        { 0.0, -1, inf },
        { -0.0, -1, -inf },
        { 2, 10, 1024 },
        { 10, 22, 1e22 },
        { 10, 23, 1e23 },
        { 4, 0.5, 2 },
    };
    for (const Case& c : cases)
        expectSameDouble(mathPow(c.x, c.y), c.expected, c.x, c.y);
}

} // namespace
} // namespace mvmplus

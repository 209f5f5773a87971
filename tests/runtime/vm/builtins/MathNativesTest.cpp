// Math's arithmetic natives and the random number generator its class object keeps.

#include "runtime/vm/builtins/MathNatives.h"
#include "runtime/vm/builtins/MathClass.h"
#include "tests/runtime/vm/base/SpecialDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace mvmplus {
namespace {

// NaN equals NaN and -0 differs from +0.
::testing::AssertionResult sameDouble(double actual, double expected)
{
    // Comparing with == alone would accept -0 for +0 and could never match NaN, so the sign bit
    // and the NaN case are tested separately.
    if (std::isnan(expected) ? std::isnan(actual)
                             : actual == expected && std::signbit(actual) == std::signbit(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " (expected " << expected << ")";
}

// A boxed double atom over a double that outlives the test (atoms point at 8-aligned storage).
Atom boxed(const double& cell) { return reinterpret_cast<Atom>(&cell) | kAtomDouble; }
// The tag is OR-ed into the address, so the low bits must be zero; alignas(8) clears the lowest
// three.
alignas(8) constexpr double kNinePointFive = 9.5;
alignas(8) constexpr double kNaNCell = nan;

// The first two arguments arrive as doubles, the others as an atom array with a count. A NaN stays
// the result whatever follows it: 1, 2, NaN, -7 gives NaN from both functions.
TEST(MathNatives, MinAndMaxScanEveryArgumentStoppingAtNaN)
{
    struct Case {
        double x, y;
        std::vector<Atom> rest;
        double min, max;
    };
    // In the row 5, 6, true, null, true becomes 1 and null 0, so the minimum is 0 while the
    // maximum stays 6.
    const Case cases[] = {
        { 1, 2, {}, 1, 2 },
        { 0, -0.0, {}, -0.0, 0 }, // -0 orders below +0 whichever comes first
        { -0.0, 0, {}, -0.0, 0 },
        { 1, nan, { integerAtom(3) }, nan, nan },
        { 1, 2, { integerAtom(-4), boxed(kNinePointFive) }, -4, 9.5 },
        { 1, 2, { boxed(kNaNCell), integerAtom(-7) }, nan, nan },
        { 5, 6, { trueAtom, nullObjectAtom }, 0, 6 }, // rest arguments through ToNumber
        { inf, inf, {}, inf, inf }, // min() with its defaults
        { -inf, -inf, {}, -inf, -inf },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " and " << c.rest.size() << " more");
        EXPECT_TRUE(sameDouble(mathMin(c.x, c.y, c.rest.data(), uint32_t(c.rest.size())), c.min));
        EXPECT_TRUE(sameDouble(mathMax(c.x, c.y, c.rest.data(), uint32_t(c.rest.size())), c.max));
    }
}

// The two-argument forms: NaN from either side; a -0/+0 pair by the compatibility choice.
TEST(MathNatives, PairFormsChooseBetweenSignedZerosByTheCompatibilityFlag)
{
    EXPECT_TRUE(sameDouble(mathMinPair(nan, 1, false), nan));
    EXPECT_TRUE(sameDouble(mathMaxPair(1, nan, true), nan));
    EXPECT_TRUE(sameDouble(mathMinPair(3, -2, false), -2));
    EXPECT_TRUE(sameDouble(mathMaxPair(3, -2, false), 3));
    // With the flag false, the second argument wins the tie in both rows tried, giving +0 as the
    // minimum and -0 as the maximum. With it true, -0 orders below +0.
    EXPECT_TRUE(sameDouble(mathMinPair(-0.0, 0, false), 0));
    EXPECT_TRUE(sameDouble(mathMinPair(-0.0, 0, true), -0.0));
    EXPECT_TRUE(sameDouble(mathMaxPair(0, -0.0, false), -0.0));
    EXPECT_TRUE(sameDouble(mathMaxPair(0, -0.0, true), 0));
}

TEST(MathNatives, RoundAddsAHalfAndFloorsAbsClearsTheSign)
{
    // As floor(x + 0.5), -2.5 gives floor(-2) = -2, so halves go up rather than away from zero,
    // and -0.6 gives floor(-0.1) = -1. For -0.5 the sum is +0; sameDouble would reject -0.
    const struct {
        double x, round;
    } rounds[] = { { -2.5, -2 }, { 2.5, 3 }, { -0.5, 0 }, { -0.6, -1 }, { 1.4, 1 }, { inf, inf }, { nan, nan } };
    for (const auto& c : rounds)
        EXPECT_TRUE(sameDouble(mathRound(c.x), c.round)) << "round(" << c.x << ")";
    EXPECT_TRUE(sameDouble(mathAbs(-0.0), 0));
    EXPECT_TRUE(sameDouble(mathAbs(-inf), inf));
    EXPECT_TRUE(sameDouble(mathAbs(-3.25), 3.25));
    EXPECT_TRUE(std::isnan(mathAbs(-nan)));
}

TEST(MathNatives, SmallestPositiveNumberIsTheLowestSubnormal) { EXPECT_EQ(smallestPositiveNumber(), 5e-324); }

// Known sequences of the shift register and its hash, from a few states; a state of 0 reseeds.
TEST(RandomGenerator, StepsTheShiftRegisterAndHashesTheState)
{
    // The rows fit a right shift that XORs in 0x48000000 when the bit shifted out is 1: 0xffffffff
    // goes to 0x37ffffff, 0x53ffffff, then 0x61ffffff. State 2 steps to 1, so its last two values
    // are the first two from state 1.
    const struct {
        uint32_t state;
        uint32_t values[3];
        uint32_t finalState;
    } cases[] = {
        { 1, { 0x680635b7, 0x2d7a16fb, 0x1dcd1b18 }, 0x12000000 },
        { 2, { 0x45350789, 0x680635b7, 0x2d7a16fb }, 0x24000000 },
        { 0x12345678, { 0x058d8b4b, 0x5c47864e, 0x2673e844 }, 0x02468acf },
        { 0xffffffff, { 0x0639d7dd, 0x2288d681, 0x3677e747 }, 0x61ffffff },
    };
    RandomGenerator generator;
    for (const auto& c : cases) {
        generator.setState(c.state);
        for (uint32_t expected : c.values)
            EXPECT_EQ(generator.next(), expected) << std::hex << "from " << c.state;
        EXPECT_EQ(generator.state(), c.finalState);
    }
    // A plain shift register at 0 would stay at 0 for good, so next() has to replace that state.
    generator.setState(0);
    generator.next();
    EXPECT_NE(generator.state(), 0u) << "reseeded";
}

TEST(RandomGenerator, DoublesLieInTheUnitIntervalAndBoundedDrawsBelowTheirBound)
{
    RandomGenerator generator;
    generator.setState(1);
    // The draw is scaled by 2^-31, so 0x680635b7 becomes about 0.8127.
    EXPECT_EQ(generator.nextDouble(), 0x680635b7 * 0x1p-31);
    for (int i = 0; i < 1000; ++i) {
        double value = generator.nextDouble();
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 1);
        ASSERT_LT(generator.nextBelow(7), 7u);
    }
    // No value from 0 up lies below such a bound, so the draw falls back to 0.
    EXPECT_EQ(generator.nextBelow(0), 0u);
    EXPECT_EQ(generator.nextBelow(-3), 0u);
}

} // namespace
} // namespace mvmplus

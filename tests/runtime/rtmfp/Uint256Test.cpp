/*
 * Checks 256-bit unsigned arithmetic, distances on the ring of values and conversion to and from
 * fractions. The helpers at the top build operands from big-endian bytes, and results come back
 * through an output argument that the following expectation reads. Random operands are compared
 * with the compiler's own 128-bit integers.
 */
#include "runtime/rtmfp/Uint256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace tapestry {
namespace {

Uint256 fromHighWord(uint32_t high, uint32_t low = 0)
{
    // Bytes 0 to 3 take the top word and 28 to 31 the lowest, most significant byte first. A high
    // word of 0x40000000 alone gives 2^254, a quarter of the range.
    uint8_t bytes[32] = {};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(high >> (24 - 8 * i));
        bytes[28 + i] = static_cast<uint8_t>(low >> (24 - 8 * i));
    }
    Uint256 v;
    v.fromBytes(bytes);
    return v;
}

Uint256 small(uint32_t n) { return fromHighWord(0, n); }

// Gives 2^256 - 1 - n, which on the ring is -(n + 1): maxMinus(0) lies one step below zero,
// maxMinus(9) ten steps.
Uint256 maxMinus(uint32_t n)
{
    Uint256 max, out;
    max.setMax();
    Uint256::subtract(max, small(n), out);
    return out;
}

TEST(Uint256Test, ArithmeticWrapsModulo2To256)
{
    Uint256 zero, one, max, out;
    one.setOne();
    max.setMax();
    Uint256::subtract(zero, one, out);
    EXPECT_TRUE(Uint256::equals(out, max));
    Uint256::add(max, one, out);
    EXPECT_TRUE(Uint256::isZero(out));
    Uint256::negate(zero, out);
    EXPECT_TRUE(Uint256::isZero(out));
    Uint256::halve(one, out);
    EXPECT_TRUE(Uint256::isZero(out));
    // Halving drops the low bit, so 2^256 - 1 becomes 2^255 - 1, just under half.
    Uint256::halve(max, out);
    Uint256 half, halfMinusOne;
    half.setHalf();
    Uint256::subtract(half, one, halfMinusOne);
    EXPECT_TRUE(Uint256::equals(out, halfMinusOne));
    EXPECT_TRUE(Uint256::less(halfMinusOne, half));
    EXPECT_FALSE(Uint256::less(half, half));
    EXPECT_TRUE(Uint256::notEquals(half, one));

    // Against 128-bit arithmetic on the low words, with carries into the high half.
    std::mt19937_64 random(9);
    for (int i = 0; i < 500; ++i) {
        uint8_t a[32] = {}, b[32] = {};
        unsigned __int128 x = (static_cast<unsigned __int128>(random()) << 64) | random();
        unsigned __int128 y = (static_cast<unsigned __int128>(random()) << 64) | random();
        for (int k = 0; k < 16; ++k) {
            a[31 - k] = static_cast<uint8_t>(x >> (8 * k));
            b[31 - k] = static_cast<uint8_t>(y >> (8 * k));
        }
        Uint256 ua, ub, sum, back;
        ua.fromBytes(a);
        ub.fromBytes(b);
        Uint256::add(ua, ub, sum);
        uint8_t s[32];
        sum.toBytes(s);
        unsigned __int128 low = 0;
        for (int k = 0; k < 16; ++k)
            low |= static_cast<unsigned __int128>(s[31 - k]) << (8 * k);
        ASSERT_TRUE(low == x + y);
        // Both operands fill only the low 16 bytes, so a carry out of bit 127 must show in byte
        // 15, whose weight is 2^128.
        ASSERT_EQ(s[15], (x + y < x) ? 1 : 0);
        Uint256::subtract(sum, ub, back);
        ASSERT_TRUE(Uint256::equals(back, ua));
        uint8_t again[32];
        ua.toBytes(again);
        ASSERT_EQ(std::memcmp(again, a, 32), 0);
        // The output may be an input.
        Uint256::add(ua, ua, ua);
        // ua is overwritten by now; back was proved equal to its old value and stands in as the
        // operand.
        Uint256 twice;
        Uint256::add(back, back, twice);
        ASSERT_TRUE(Uint256::equals(ua, twice));
    }
}

TEST(Uint256Test, RingDistancesAndArcs)
{
    Uint256 out, half, zero;
    half.setHalf();
    // 1 and 2^256 - 1 are two steps apart across zero, in either argument order.
    Uint256::ringDistance(small(1), maxMinus(0), out);
    EXPECT_TRUE(Uint256::equals(out, small(2)));
    Uint256::ringDistance(maxMinus(0), small(1), out);
    EXPECT_TRUE(Uint256::equals(out, small(2)));
    Uint256::ringDistance(zero, half, out);
    EXPECT_TRUE(Uint256::equals(out, half));
    // The arc runs upward from the first argument to the second, both ends included: from -10 to 5
    // it passes zero, from 5 to -10 it does not.
    EXPECT_TRUE(Uint256::withinArc(maxMinus(9), small(5), zero));
    EXPECT_FALSE(Uint256::withinArc(small(5), maxMinus(9), zero));
    EXPECT_TRUE(Uint256::withinArc(half, half, half));
    EXPECT_TRUE(Uint256::withinArc(small(5), maxMinus(9), small(5)));
    EXPECT_TRUE(Uint256::withinArc(small(5), maxMinus(9), maxMinus(9)));
    EXPECT_FALSE(Uint256::withinArc(small(5), maxMinus(9), small(4)));
}

TEST(Uint256Test, Fractions)
{
    Uint256 half, out;
    half.setHalf();
    EXPECT_EQ(Uint256::toFraction(half), 0.5);
    EXPECT_EQ(Uint256::toFraction(Uint256()), 0.0);
    Uint256 max;
    max.setMax();
    // A double cannot hold 1 - 2^-256 and rounds it to 1.0, hence a bound slightly above one.
    EXPECT_LT(Uint256::toFraction(max), 1.0 + 1e-12);
    Uint256::fromFraction(0.25, out);
    EXPECT_TRUE(Uint256::equals(out, fromHighWord(0x40000000u)));
    // 1.0 would be 2^256, one past the range, so it is held at the maximum, as negative input is
    // held at zero.
    Uint256::fromFraction(1.0, out);
    EXPECT_TRUE(Uint256::equals(out, max));
    Uint256::fromFraction(-3, out);
    EXPECT_TRUE(Uint256::isZero(out));
    Uint256::fromFraction(0.75, out);
    EXPECT_EQ(Uint256::toFraction(out), 0.75);
    Uint256 copy(out);
    EXPECT_TRUE(Uint256::equals(copy, out));
    EXPECT_EQ(copy.refCount(), 1);
}

} // namespace
} // namespace tapestry

/*
 * Checks BigInteger against hand-computed words and against identities between powers of ten.
 * fromWords and wordsOf translate between values and word vectors, so a failure shows the exact
 * words, including any leading zero word that should have been trimmed. Since fromWords itself
 * relies on shiftLeft and addOrSubtract, a fault in either can surface in tests of other
 * operations.
 */
#include "runtime/vm/base/BigInteger.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace mvmplus {
namespace {

// A BigInteger from words, least significant first.
BigInteger fromWords(const std::vector<uint32_t>& words)
{
    BigInteger value;
    // Walks from the most significant word down; testing before the decrement lets the unsigned
    // index reach 0 without wrapping. For { 1, 2, 3 } the value goes 3, then 3 x 2^32 + 2, then
    // that x 2^32 + 1.
    for (size_t i = words.size(); i-- > 0;) {
        value.shiftLeft(32);
        BigInteger word(words[i]);
        // The value is both operand and destination, so addOrSubtract has to work in place.
        BigInteger::addOrSubtract(value, word, BigInteger::Add, value);
    }
    return value;
}

std::vector<uint32_t> wordsOf(const BigInteger& value)
{
    std::vector<uint32_t> words;
    for (int32_t i = 0; i < value.wordCount(); ++i)
        words.push_back(value.word(i));
    return words;
}

BigInteger powerOfTen(int32_t exponent)
{
    BigInteger value(1);
    value.multiplyByPowerOfTen(exponent);
    return value;
}

TEST(BigInteger, ShiftRightDropsWholeWordsAndKeepsZeroNormalised)
{
    struct Case {
        std::vector<uint32_t> source;
        int32_t bits;
        std::vector<uint32_t> expected;
    };
    // Zero is expected as one word { 0 }, also when the shift drops more bits than there are. In
    // the third row 2^32 >> 1 = 2^31 crosses a word boundary; in the last, 2^65 - 1 loses 33 bits
    // and leaves 2^32 - 1.
    const Case cases[] = {
        { { 0x12345678 }, 32, { 0 } },
        { { 0x12345678 }, 40, { 0 } },
        { { 0, 1 }, 1, { 0x80000000 } },
        { { 0xDEADBEEF, 0x01234567 }, 0, { 0xDEADBEEF, 0x01234567 } },
        { { 0xDEADBEEF, 0x01234567 }, 4, { 0x7DEADBEE, 0x00123456 } },
        { { 1, 2, 3 }, 64, { 3 } },
        { { 0xFFFFFFFF, 0xFFFFFFFF, 1 }, 33, { 0xFFFFFFFF } },
    };
    for (const Case& c : cases) {
        BigInteger source = fromWords(c.source);
        // Starts with two words of set bits, so words left over from the old value would show in
        // the result.
        BigInteger destination(0xFFFFFFFFFFFFFFFFu);
        BigInteger::shiftRight(source, c.bits, destination);
        EXPECT_EQ(wordsOf(destination), c.expected) << "shift by " << c.bits;
    }
}

TEST(BigInteger, AddOrSubtractWorksOnMagnitudes)
{
    struct Case {
        std::vector<uint32_t> a;
        std::vector<uint32_t> b;
        BigInteger::Operation operation;
        std::vector<uint32_t> expected;
    };
    // Subtract gives the distance between the operands whichever is larger: 3 and 5 give 2. The
    // last row borrows through two words, 2^64 - 1, and must drop the emptied top word.
    const Case cases[] = {
        { { 0xFFFFFFFF }, { 1 }, BigInteger::Add, { 0, 1 } },
        { { 0, 0, 1 }, { 0, 1 }, BigInteger::Add, { 0, 1, 1 } },
        { { 0 }, { 0 }, BigInteger::Add, { 0 } },
        { { 7, 9 }, { 7, 9 }, BigInteger::Subtract, { 0 } },
        { { 3 }, { 5 }, BigInteger::Subtract, { 2 } },
        { { 0, 1 }, { 1 }, BigInteger::Subtract, { 0xFFFFFFFF } },
        { { 1 }, { 0, 0, 1 }, BigInteger::Subtract, { 0xFFFFFFFF, 0xFFFFFFFF } },
    };
    for (const Case& c : cases) {
        BigInteger result;
        BigInteger::addOrSubtract(fromWords(c.a), fromWords(c.b), c.operation, result);
        EXPECT_EQ(wordsOf(result), c.expected);
    }
}

TEST(BigInteger, MultiplicationMatchesPowersOfTen)
{
    BigInteger a = powerOfTen(123);
    BigInteger b = powerOfTen(456);
    BigInteger product;
    ASSERT_TRUE(BigInteger::multiply(a, b, product));
    EXPECT_EQ(BigInteger::compare(product, powerOfTen(579)), 0);

    // 10^n x 5^n x 2^n agree with each other, and multiplyAdd carries into a new word.
    BigInteger fives(1);
    fives.multiplyByPowerOfFive(300);
    fives.shiftLeft(300);
    EXPECT_EQ(BigInteger::compare(fives, powerOfTen(300)), 0);
    BigInteger value(0xFFFFFFFFu);
    // (2^32 - 1)^2 + (2^32 - 1) = (2^32 - 1) x 2^32, the largest result a one-word value can give:
    // low word 0, high word full.
    value.multiplyAdd(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(wordsOf(value), (std::vector<uint32_t> { 0, 0xFFFFFFFF }));
}

TEST(BigInteger, MultiplyRefusesAProductBeyondTheCapacity)
{
    BigInteger a(1);
    a.shiftLeft(2100);
    BigInteger b(1);
    b.shiftLeft(2059);
    BigInteger product(42);
    ASSERT_TRUE(BigInteger::multiply(a, b, product)); // 2^4159 fits in 130 words
    EXPECT_EQ(product.bitLength(), 4160);
    // b is now 2^2060, and the product 2^4160 needs 4161 bits, one more than 130 x 32.
    b.shiftLeft(1);
    EXPECT_FALSE(BigInteger::multiply(a, b, product)); // 2^4160 does not
    // The refused call leaves the earlier product's length in place.
    EXPECT_EQ(product.bitLength(), 4160);
}

TEST(BigInteger, DivideDigitLeavesTheRemainder)
{
    BigInteger divisor = powerOfTen(200);
    // 10^200 is divisible by 2^200, so its six lowest words are zero; the added 12345 makes the
    // lowest word count in the division.
    divisor.multiplyAdd(3, 12345);
    for (uint32_t quotient : { 0u, 1u, 9u, 10u, 0xFFFFFFFFu }) {
        for (uint32_t remainder : { 0u, 1u }) {
            BigInteger dividend(divisor);
            // Builds divisor x quotient + remainder, so the division must return the first factor
            // and leave the remainder behind in dividend itself.
            dividend.multiplyAdd(quotient, remainder);
            EXPECT_EQ(dividend.divideDigit(divisor), quotient);
            EXPECT_EQ(wordsOf(dividend), std::vector<uint32_t> { remainder });
        }
    }
    // A remainder just below the divisor.
    BigInteger dividend(divisor);
    dividend.multiplyAdd(7, 0);
    BigInteger::addOrSubtract(dividend, divisor, BigInteger::Add, dividend);
    // The dividend is now 8 x divisor - 1, which is 7 x divisor + (divisor - 1). A quotient
    // estimated as 8 would be one too high.
    BigInteger::addOrSubtract(dividend, BigInteger(1), BigInteger::Subtract, dividend);
    EXPECT_EQ(dividend.divideDigit(divisor), 7u);
    BigInteger expected(divisor);
    BigInteger::addOrSubtract(expected, BigInteger(1), BigInteger::Subtract, expected);
    EXPECT_EQ(BigInteger::compare(dividend, expected), 0);
}

TEST(BigInteger, ConvertsToAndFromDoublesRoundingToEven)
{
    // All of these are whole numbers. The literal 9007199254740993.0 is 2^53 + 1, which a double
    // cannot hold, so the value tested is already rounded to 2^53.
    for (double value : { 0.0, 1.0, 4294967296.0, 9007199254740993.0, 1e22, 1e300, 0x1.fffffffffffffp1023 }) {
        BigInteger big;
        big.setFromDouble(value);
        EXPECT_EQ(big.toDouble(), value);
    }
    // 2^100 + 2^47 lies halfway between 2^100 and its successor: ties go to the even one.
    BigInteger tie(1);
    tie.shiftLeft(53);
    BigInteger::addOrSubtract(tie, BigInteger(1), BigInteger::Add, tie);
    tie.shiftLeft(47); // (2^53 + 1) x 2^47: halfway between 2^100 and 2^100 + 2^48
    EXPECT_EQ(tie.toDouble(), std::ldexp(1.0, 100));
    BigInteger above(tie);
    BigInteger::addOrSubtract(above, BigInteger(1), BigInteger::Add, above); // any lower bit breaks the tie
    EXPECT_EQ(above.toDouble(), std::ldexp(1.0, 100) + std::ldexp(1.0, 48));
    BigInteger huge(1);
    // 2^1024 is just beyond the largest finite double.
    huge.shiftLeft(1024);
    EXPECT_TRUE(std::isinf(huge.toDouble()));
}

TEST(BigInteger, CompareSumMatchesAnExplicitSum)
{
    BigInteger a = powerOfTen(50);
    BigInteger b = powerOfTen(49);
    BigInteger sum;
    BigInteger::addOrSubtract(a, b, BigInteger::Add, sum);
    // The result is the sign of a + b - c: 0 when equal, 1 when the sum is larger, -1 when it is
    // smaller.
    EXPECT_EQ(BigInteger::compareSum(a, b, sum), 0);
    BigInteger below(sum);
    BigInteger::addOrSubtract(below, BigInteger(1), BigInteger::Subtract, below);
    EXPECT_EQ(BigInteger::compareSum(a, b, below), 1);
    BigInteger::addOrSubtract(sum, BigInteger(1), BigInteger::Add, sum);
    EXPECT_EQ(BigInteger::compareSum(a, b, sum), -1);
    // The carry creates a word that neither addend has.
    EXPECT_EQ(BigInteger::compareSum(BigInteger(0xFFFFFFFFu), BigInteger(1), BigInteger(uint64_t(1) << 32)), 0);
}

} // namespace
} // namespace mvmplus

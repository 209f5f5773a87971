/*
 * Does exact arithmetic on arrays of 32-bit words, using 64-bit or 128-bit intermediates to carry
 * from word to word. Growth goes through setCount, which stops the process before a word outside
 * the array is written, or is checked inside multiply. Operations that can leave zero words at the
 * top trim them, because compare, bitLength and isZero treat the word count as part of the value.
 * divideDigit builds on the others: it estimates from the leading bits, subtracts in one pass and
 * corrects with compare and addOrSubtract.
 */
#include "runtime/vm/base/BigInteger.h"

#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/NumberText.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace mvmplus {

namespace {

// 5^13 is the largest power of five that fits in 32 bits.
constexpr int32_t kFivePowerStep = 13;
constexpr uint32_t kFivePowers[kFivePowerStep + 1] = { 1u, 5u, 25u, 125u, 625u, 3125u, 15625u, 78125u, 390625u,
    1953125u, 9765625u, 48828125u, 244140625u, 1220703125u };

} // namespace

void BigInteger::setCount(int32_t count)
{
    // Callers that grow the value call this before they write the new top word, so the check comes
    // ahead of the write.
    if (count > kMaxWords)
        fatalStop("BigInteger: value exceeds 130 words");
    m_count = count;
}

void BigInteger::normalise()
{
    // Stops at one word, so that zero keeps its single 0 word. A leftover zero on top would make
    // compare rank the value above a larger one with fewer words.
    while (m_count > 1 && !m_words[m_count - 1])
        --m_count;
}

void BigInteger::setUint64(uint64_t value)
{
    m_words[0] = static_cast<uint32_t>(value);
    m_words[1] = static_cast<uint32_t>(value >> 32);
    m_count = m_words[1] ? 2 : 1;
}

void BigInteger::setFromDouble(double value)
{
    // Written as a negation so that NaN also ends up as 0, together with everything below 1.
    if (!(value >= 1)) {
        setZero();
        return;
    }
    int exponent;
    double fraction = std::frexp(value, &exponent);
    auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    // The mantissa is an integer of exactly 53 bits, and the value is mantissa x 2^(exponent -
    // 53). For 10, frexp gives 0.625 and exponent 4, the mantissa is 5 x 2^50, and shifting right
    // by 49 yields 10.
    if (exponent <= 53) {
        setUint64(mantissa >> (53 - exponent));
        return;
    }
    setUint64(mantissa);
    shiftLeft(exponent - 53);
}

void BigInteger::copyWords(const BigInteger& other)
{
    // memcpy must not be given overlapping ranges. Only the words in use are copied, so those
    // above m_count stay indeterminate and must not be read.
    if (this == &other)
        return;
    std::memcpy(m_words, other.m_words, sizeof(uint32_t) * other.m_count);
    m_count = other.m_count;
}

int32_t BigInteger::bitLength() const
{
    if (isZero())
        return 0;
    // The value 2^32 is stored as the words 0 and 1: 64 bits less 31 leading zeros gives 33.
    return 32 * m_count - std::countl_zero(m_words[m_count - 1]);
}

int BigInteger::compare(const BigInteger& a, const BigInteger& b)
{
    // More words means a larger value only because both operands are normalised.
    if (a.m_count != b.m_count)
        return a.m_count < b.m_count ? -1 : 1;
    for (int32_t i = a.m_count - 1; i >= 0; --i) {
        if (a.m_words[i] != b.m_words[i])
            return a.m_words[i] < b.m_words[i] ? -1 : 1;
    }
    return 0;
}

int BigInteger::compareSum(const BigInteger& a, const BigInteger& b, const BigInteger& c)
{
    int32_t count = a.m_count > b.m_count ? a.m_count : b.m_count;
    // The sum has count or count + 1 words and is at least as large as its larger operand.
    if (c.m_count > count + 1)
        return -1;
    if (c.m_count < count)
        return 1;
    // One word more than a BigInteger can hold, so two operands of full size can still be added
    // and compared without reaching the capacity check.
    uint32_t sum[kMaxWords + 1];
    uint64_t carry = 0;
    for (int32_t i = 0; i < count; ++i) {
        carry += i < a.m_count ? a.m_words[i] : 0;
        carry += i < b.m_count ? b.m_words[i] : 0;
        sum[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    sum[count] = static_cast<uint32_t>(carry);
    int32_t sumCount = carry ? count + 1 : count;
    // With a = 0xFFFFFFFF, b = 1 and a one-word c, the carry makes a second word and the sum is
    // larger whatever c holds.
    if (sumCount != c.m_count)
        return sumCount < c.m_count ? -1 : 1;
    for (int32_t i = sumCount - 1; i >= 0; --i) {
        if (sum[i] != c.m_words[i])
            return sum[i] < c.m_words[i] ? -1 : 1;
    }
    return 0;
}

void BigInteger::multiplyAdd(uint32_t multiplier, uint32_t addend)
{
    uint64_t carry = addend;
    for (int32_t i = 0; i < m_count; ++i) {
        // Cannot overflow: (2^32 - 1)^2 plus a carry of at most 2^32 - 1 is still below 2^64.
        carry += static_cast<uint64_t>(m_words[i]) * multiplier;
        m_words[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    if (carry) {
        setCount(m_count + 1);
        m_words[m_count - 1] = static_cast<uint32_t>(carry);
    }
    // A multiplier of 0 turns the upper words into zeros, which have to be dropped.
    normalise();
}

void BigInteger::multiplyByPowerOfFive(int32_t exponent)
{
    // An exponent of 30 takes three passes: 13, 13 and then 4 from the table.
    for (; exponent >= kFivePowerStep; exponent -= kFivePowerStep)
        multiplyAdd(kFivePowers[kFivePowerStep], 0);
    if (exponent > 0)
        multiplyAdd(kFivePowers[exponent], 0);
}

void BigInteger::multiplyByPowerOfTen(int32_t exponent)
{
    constexpr uint32_t smallPowers[10]
        = { 1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u };
    if (exponent <= 0)
        return;
    // 10^9 is the largest power of ten that fits in 32 bits, so a single pass is enough up to
    // here.
    if (exponent <= 9) {
        multiplyAdd(smallPowers[exponent], 0);
        return;
    }
    // 10^n = 5^n x 2^n: fewer passes than steps of 10^9.
    multiplyByPowerOfFive(exponent);
    shiftLeft(exponent);
}

bool BigInteger::multiply(const BigInteger& a, const BigInteger& b, BigInteger& result)
{
    // A product of nonzero factors has as many bits as both together, or one fewer. Above 4161 it
    // cannot fit in 4160 bits; at exactly 4161 it may, so the word count after the multiplication
    // decides.
    if (a.bitLength() + b.bitLength() > 32 * kMaxWords + 1)
        return false;
    int32_t count = a.m_count + b.m_count;
    uint32_t product[2 * kMaxWords];
    std::memset(product, 0, sizeof(uint32_t) * count);
    for (int32_t i = 0; i < a.m_count; ++i) {
        uint64_t carry = 0;
        uint64_t ai = a.m_words[i];
        for (int32_t j = 0; j < b.m_count; ++j) {
            // The product plus the old word plus the carry reaches 2^64 - 1 at most, so the 64-bit
            // sum just holds it.
            carry += ai * b.m_words[j] + product[i + j];
            product[i + j] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        // Plain assignment is enough, since earlier rows ended one word lower and this word is
        // still 0.
        product[i + b.m_count] = static_cast<uint32_t>(carry);
    }
    while (count > 1 && !product[count - 1])
        --count;
    if (count > kMaxWords)
        return false;
    std::memcpy(result.m_words, product, sizeof(uint32_t) * count);
    result.m_count = count;
    return true;
}

void BigInteger::shiftLeft(int32_t bits)
{
    // Zero must leave here: shifted by 64 it would otherwise get two zero words and no longer be
    // normalised.
    if (isZero() || bits <= 0)
        return;
    int32_t wordShift = bits / 32;
    int32_t bitShift = bits % 32;
    int32_t oldCount = m_count;
    // Computed before setCount, because bitLength reads the old top word. 0x80000000 shifted by 1
    // needs (32 + 1 + 31) / 32 = 2 words, and the upper one receives 0x80000000 >> 31 = 1.
    int32_t newCount = (bitLength() + bits + 31) / 32;
    setCount(newCount);
    if (bitShift) {
        // The top word of the result takes only the bits that move out of the top source word.
        if (oldCount + wordShift < newCount)
            m_words[newCount - 1] = m_words[oldCount - 1] >> (32 - bitShift);
        // Runs from the top down because the shift is in place: going upward would overwrite
        // source words before they are read. Whole-word shifts take the other branch, since
        // shifting a 32-bit word by 32 is undefined.
        for (int32_t i = oldCount - 1; i > 0; --i)
            m_words[i + wordShift] = (m_words[i] << bitShift) | (m_words[i - 1] >> (32 - bitShift));
        m_words[wordShift] = m_words[0] << bitShift;
    } else {
        for (int32_t i = oldCount - 1; i >= 0; --i)
            m_words[i + wordShift] = m_words[i];
    }
    for (int32_t i = 0; i < wordShift; ++i)
        m_words[i] = 0;
}

void BigInteger::shiftRight(const BigInteger& source, int32_t bits, BigInteger& destination)
{
    if (bits <= 0) {
        destination.copyWords(source);
        return;
    }
    int32_t wordShift = bits / 32;
    int32_t bitShift = bits % 32;
    if (wordShift >= source.m_count) {
        destination.setZero();
        return;
    }
    int32_t count = source.m_count - wordShift;
    // Bottom-up, so that reads stay at or ahead of writes even when source and destination are one.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t low = source.m_words[i + wordShift];
        uint32_t high = i + wordShift + 1 < source.m_count ? source.m_words[i + wordShift + 1] : 0;
        // The test avoids a shift by 32, which is undefined, when the move is by whole words.
        destination.m_words[i] = bitShift ? (low >> bitShift) | (high << (32 - bitShift)) : low;
    }
    destination.m_count = count;
    destination.normalise();
}

void BigInteger::addOrSubtract(const BigInteger& a, const BigInteger& b, Operation operation, BigInteger& destination)
{
    bool aIsLarger = compare(a, b) >= 0;
    const BigInteger& large = aIsLarger ? a : b;
    const BigInteger& small = aIsLarger ? b : a;
    int32_t largeCount = large.m_count;
    int32_t smallCount = small.m_count;
    if (operation == Add) {
        uint64_t carry = 0;
        for (int32_t i = 0; i < largeCount; ++i) {
            // Word i of both operands is read before word i of the destination is written, which
            // is what lets the destination be one of the operands.
            carry += static_cast<uint64_t>(large.m_words[i]) + (i < smallCount ? small.m_words[i] : 0);
            destination.m_words[i] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        destination.m_count = largeCount;
        if (carry) {
            destination.setCount(largeCount + 1);
            destination.m_words[largeCount] = static_cast<uint32_t>(carry);
        }
        return;
    }
    int64_t borrow = 0;
    for (int32_t i = 0; i < largeCount; ++i) {
        // A negative difference borrows 1 from the next word, and the cast to 32 bits adds the
        // missing 2^32. The last borrow is 0 because the larger operand comes first.
        int64_t difference = static_cast<int64_t>(large.m_words[i]) - (i < smallCount ? small.m_words[i] : 0) - borrow;
        borrow = difference < 0;
        destination.m_words[i] = static_cast<uint32_t>(difference);
    }
    destination.m_count = largeCount;
    destination.normalise();
}

unsigned __int128 BigInteger::bitsFrom(int32_t shift) const
{
    unsigned __int128 value = 0;
    if (shift < 0) {
        for (int32_t i = m_count - 1; i >= 0; --i)
            value = (value << 32) | m_words[i];
        return value << -shift;
    }
    int32_t wordShift = shift / 32;
    // Four words minus a shift of up to 31 bits leave at least 97 bits. divideDigit needs 96: a
    // 64-bit divisor top and a quotient below 2^32.
    int32_t top = wordShift + 3 < m_count - 1 ? wordShift + 3 : m_count - 1;
    for (int32_t i = top; i >= wordShift; --i)
        value = (value << 32) | m_words[i];
    return value >> (shift % 32);
}

bool BigInteger::hasBitsBelow(int32_t shift) const
{
    if (shift <= 0)
        return false;
    int32_t wordShift = shift / 32;
    for (int32_t i = 0; i < wordShift && i < m_count; ++i) {
        if (m_words[i])
            return true;
    }
    int32_t bitShift = shift % 32;
    // Checks the partial word at the boundary, unless the value has already ended below it.
    return wordShift < m_count && bitShift && (m_words[wordShift] & ((1u << bitShift) - 1));
}

uint32_t BigInteger::divideDigit(const BigInteger& divisor)
{
    if (compare(*this, divisor) < 0)
        return 0;
    // Underestimate the quotient from the top 64 bits of the divisor (rounded up) and the same bits
    // of this value: with the divisor's top bit set in those 64 bits, the estimate is at most two
    // below the quotient. Subtract estimate x divisor in one pass, then correct upward.
    int32_t shift = divisor.bitLength() - 64;
    // A short divisor gives a negative shift and is moved up to fill 64 bits. For 100 / 7 the
    // shift is -61, both numbers are scaled alike, and the estimate 14 is exact, leaving 2.
    auto divisorTop = static_cast<uint64_t>(divisor.bitsFrom(shift));
    bool divisorExact = !divisor.hasBitsBelow(shift);
    unsigned __int128 estimate
        = bitsFrom(shift) / (static_cast<unsigned __int128>(divisorTop) + (divisorExact ? 0 : 1));
    auto quotient = static_cast<uint32_t>(estimate > 0xFFFFFFFFu ? 0xFFFFFFFFu : estimate);
    if (quotient) {
        uint64_t carry = 0;
        int64_t borrow = 0;
        for (int32_t i = 0; i < m_count; ++i) {
            // Above the divisor's words only the carry of the product remains to be subtracted.
            // Because the estimate is never too high, the value cannot go negative.
            if (i < divisor.m_count)
                carry += static_cast<uint64_t>(divisor.m_words[i]) * quotient;
            int64_t difference = static_cast<int64_t>(m_words[i]) - static_cast<uint32_t>(carry) - borrow;
            carry >>= 32;
            borrow = difference < 0;
            m_words[i] = static_cast<uint32_t>(difference);
        }
        normalise();
    }
    // Also covers an estimate of 0: when the value equals a divisor with bits below the top 64,
    // the rounded-up divisor gives 0 and one pass here makes it 1.
    while (compare(*this, divisor) >= 0) {
        addOrSubtract(*this, divisor, Subtract, *this);
        ++quotient;
    }
    return quotient;
}

double BigInteger::toDouble() const
{
    if (m_count <= 2)
        return static_cast<double>(
            static_cast<uint64_t>(m_words[0]) | (m_count == 2 ? static_cast<uint64_t>(m_words[1]) << 32 : 0));
    // Three or more normalised words mean at least 65 bits, so the shift is positive. The bits cut
    // off are reduced to one flag, enough to tell an exact tie from a value just above it.
    int32_t shift = bitLength() - 64;
    return roundedDouble(static_cast<uint64_t>(bitsFrom(shift)), shift, hasBitsBelow(shift));
}

} // namespace mvmplus

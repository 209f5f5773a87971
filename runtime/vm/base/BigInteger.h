#pragma once

#include <cstdint>

namespace mvmplus {

// Unsigned integer of up to 130 32-bit words, least significant word first, used for exact
// conversions between doubles and decimal text. A value is kept normalised: the top word in use is
// not zero, except for 0 itself, which is one word 0. Operations never write past the capacity:
// one whose result would not fit is a broken invariant and ends the process through fatalStop, so
// callers keep their operands in range (the digit generator and the decimal parser stay far below
// it; `multiply` alone reports a product that would not fit).
class BigInteger {
public:
    static constexpr int32_t kMaxWords = 130;
    enum Operation { Subtract = 0, Add = 1 };

    BigInteger() { setZero(); }
    explicit BigInteger(uint64_t value) { setUint64(value); }
    BigInteger(const BigInteger& other) { copyWords(other); }
    BigInteger& operator=(const BigInteger& other)
    {
        copyWords(other);
        return *this;
    }

    void setZero()
    {
        m_words[0] = 0;
        m_count = 1;
    }
    void setUint64(uint64_t value);
    // Sets the value of a finite, non-negative double with no fraction part.
    void setFromDouble(double value);
    void copyWords(const BigInteger& other);

    int32_t wordCount() const { return m_count; }
    uint32_t word(int32_t index) const { return m_words[index]; }
    bool isZero() const { return m_count == 1 && m_words[0] == 0; }
    bool isEven() const { return !(m_words[0] & 1); }
    // Number of significant bits; 0 for the value 0.
    int32_t bitLength() const;

    // -1, 0 or 1 as a is below, equal to or above b: word count first, then words from the top.
    static int compare(const BigInteger& a, const BigInteger& b);
    // The sign of (a + b) - c, without writing the sum.
    static int compareSum(const BigInteger& a, const BigInteger& b, const BigInteger& c);

    // this = this * multiplier + addend.
    void multiplyAdd(uint32_t multiplier, uint32_t addend);
    // this = this * 10^exponent and this * 5^exponent (exponent >= 0).
    void multiplyByPowerOfTen(int32_t exponent);
    void multiplyByPowerOfFive(int32_t exponent);
    // result = a * b (schoolbook). False, with result unchanged, when the product would not fit.
    // result must be distinct from a and b.
    [[nodiscard]] static bool multiply(const BigInteger& a, const BigInteger& b, BigInteger& result);
    // this = this * 2^bits.
    void shiftLeft(int32_t bits);
    // destination = source / 2^bits, rounded toward zero. source and destination are distinct.
    static void shiftRight(const BigInteger& source, int32_t bits, BigInteger& destination);
    // destination = a + b for Add; for Subtract the larger magnitude minus the smaller one.
    // destination may be the same object as a or b.
    static void addOrSubtract(const BigInteger& a, const BigInteger& b, Operation, BigInteger& destination);
    // For a quotient known to be below 2^32: returns this / divisor and leaves the remainder in this.
    uint32_t divideDigit(const BigInteger& divisor);

    // The nearest double, ties to even; every bit below the top 53 takes part in the tie test.
    // Values too large for a double give +Infinity.
    double toDouble() const;

private:
    void normalise();
    void setCount(int32_t count);
    // The bits of the value from bit `shift` upward (shift may be negative: the value is then
    // shifted left), as much of it as fits in 128 bits.
    unsigned __int128 bitsFrom(int32_t shift) const;
    // True when any bit below bit `shift` is set.
    bool hasBitsBelow(int32_t shift) const;

    uint32_t m_words[kMaxWords];
    int32_t m_count;
};

} // namespace mvmplus

#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/BigInteger.h"
#include "runtime/vm/base/MathPow.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/PowersOfFive.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace mvmplus {

namespace {

constexpr double kExactPowersOfTen[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
constexpr int32_t kMaxExactPowerOfTen = 22;
constexpr uint64_t kTwoTo53 = uint64_t(1) << 53;

// Digits kept from a decimal mantissa. Every decimal number halfway between two doubles has at
// most 767 significant digits, so 800 digits and a sticky digit for the rest round exactly, and the
// big integers of the exact conversion stay well inside their 130 words.
constexpr int32_t kMaxKeptDigits = 800;
// Exponents are read up to this magnitude; beyond it every mantissa gives 0 or Infinity anyway.
constexpr int64_t kExponentLimit = 100000000;
// Beyond these, M x 10^e with M of D digits is Infinity (D + e > 310) or 0 (D + e < -324).
constexpr int64_t kMaxDecimalMagnitude = 310;
constexpr int64_t kMinDecimalMagnitude = -324;

template <typename Unit> bool isWhitespace(Unit unit)
{
    uint32_t u = unit;
    return (u >= 9 && u <= 13) || u == 32 || (u >= 0x2000 && u <= 0x200B) || u == 0x2028 || u == 0x2029 || u == 0x205F
        || u == 0x3000;
}

template <typename Unit> int decimalDigit(Unit unit)
{
    uint32_t u = unit;
    return u >= '0' && u <= '9' ? static_cast<int>(u - '0') : -1;
}

// Digit value in radixes up to 36, or -1.
template <typename Unit> int radixDigit(Unit unit)
{
    uint32_t u = unit;
    if (u >= '0' && u <= '9')
        return static_cast<int>(u - '0');
    if (u >= 'a' && u <= 'z')
        return static_cast<int>(u - 'a' + 10);
    if (u >= 'A' && u <= 'Z')
        return static_cast<int>(u - 'A' + 10);
    return -1;
}

template <typename Unit> bool matchesAscii(const Unit* text, int32_t length, int32_t position, std::string_view word)
{
    if (length - position < static_cast<int32_t>(word.size()))
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (static_cast<uint32_t>(text[position + i]) != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// x times 10^exponent in double arithmetic, as ToNumber has always scaled short mantissas: exact
// table powers up to 10^22, mathPow beyond, and very small results in two steps so that the power
// itself does not overflow.
double scaleByPowerOfTen(double x, int64_t exponent)
{
    if (exponent == 0)
        return x;
    if (exponent > 0) {
        if (exponent <= kMaxExactPowerOfTen)
            return x * kExactPowersOfTen[exponent];
        return x * mathPow(10, static_cast<double>(exponent));
    }
    if (exponent >= -kMaxExactPowerOfTen)
        return x / kExactPowersOfTen[-exponent];
    if (exponent < -307) {
        int64_t first = -exponent - 307;
        double divisor
            = first < kMaxExactPowerOfTen ? kExactPowersOfTen[first] : mathPow(10, static_cast<double>(first));
        return x / divisor / 1e307;
    }
    return x / mathPow(10, static_cast<double>(-exponent));
}

// The nearest double to w x 10^q for w > 0, from a 128-bit approximation of 5^q (a product of
// 64 x 128 bits), when that approximation decides the rounding; false when it cannot (the bits
// below the rounding position are all ones, so the small error of a truncated power could carry
// into them), when q is outside the table, and when the result is subnormal or overflows. The
// caller then takes the exact path.
bool nearestDoubleFromProduct(uint64_t w, int64_t q, double& out)
{
    if (q < kSmallestPowerOfFive || q > kLargestPowerOfFive)
        return false;
    int leadingZeros = std::countl_zero(w);
    w <<= leadingZeros;
    const uint64_t* power = kPowerOfFiveSignificands[q - kSmallestPowerOfFive];
    // w x significand = high x 2^128 + middle x 2^64 + low; with a truncated significand the exact
    // product lies in [that, that + w), w < 2^64, so at most one carry reaches the middle word.
    unsigned __int128 lowProduct = static_cast<unsigned __int128>(w) * power[1];
    unsigned __int128 highProduct = static_cast<unsigned __int128>(w) * power[0] + (lowProduct >> 64);
    auto high = static_cast<uint64_t>(highProduct >> 64);
    auto middle = static_cast<uint64_t>(highProduct);
    auto low = static_cast<uint64_t>(lowProduct);
    // The product has its top bit at 191 or 190; keep 53 bits and the rounding bit.
    int shift = 9 + static_cast<int>(high >> 63);
    uint64_t tailMask = (uint64_t(1) << shift) - 1;
    uint64_t tail = high & tailMask;
    if (tail == tailMask && middle == ~uint64_t(0))
        return false;
    uint64_t top = high >> shift;
    uint64_t mantissa = top >> 1;
    int64_t exponent = 2 + shift + ((152170 * q) >> 16) + q - leadingZeros; // value ~ mantissa x 2^exponent
    if (exponent < -1074)
        return false;
    if (top & 1) {
        // Above the midpoint unless the product is exact and nothing follows the rounding bit: then
        // a tie, to even.
        bool exactProduct = q >= 0 && q <= kLargestExactPowerOfFive;
        if (!exactProduct || tail || middle || low || (mantissa & 1))
            ++mantissa;
        if (mantissa == (uint64_t(1) << 53)) {
            mantissa >>= 1;
            ++exponent;
        }
    }
    if (exponent > 971)
        return false;
    uint64_t bits = (static_cast<uint64_t>(exponent + 1075) << 52) | (mantissa & ((uint64_t(1) << 52) - 1));
    out = std::bit_cast<double>(bits);
    return true;
}

// The significant digits of a decimal mantissa: value = digits x 10^exponent.
class DecimalMantissa {
public:
    void addDigit(int digit, bool afterPoint)
    {
        if (!m_count && !digit) {
            if (afterPoint)
                --m_exponent;
            return;
        }
        if (m_count == kMaxKeptDigits) {
            m_dropped |= digit != 0;
            if (!afterPoint)
                ++m_exponent;
            return;
        }
        if (afterPoint)
            --m_exponent;
        appendDigit(digit);
    }

    // The nearest double to digits x 10^(exponent + exponentOffset).
    double toDouble(int64_t exponentOffset)
    {
        if (!m_count)
            return 0;
        int64_t exponent = m_exponent + exponentOffset;
        if (m_count <= 19 && m_head <= kTwoTo53 && exponent >= -kMaxExactPowerOfTen
            && exponent <= kMaxExactPowerOfTen) {
            // The mantissa and the power are exact doubles: one rounding.
            return scaleByPowerOfTen(static_cast<double>(m_head), exponent);
        }
        double result;
        if (m_count <= 19 && nearestDoubleFromProduct(m_head, exponent, result))
            return result;
        if (m_count + exponent > kMaxDecimalMagnitude)
            return std::numeric_limits<double>::infinity();
        if (m_count + exponent < kMinDecimalMagnitude)
            return 0;
        // Non-zero digits past the kept ones: one more digit 1 keeps them from reading as a tie or
        // as the midpoint below.
        if (m_dropped) {
            appendDigit(1);
            --exponent;
            m_dropped = false;
        }
        flushChunk();
        if (exponent >= 0) {
            m_digits.multiplyByPowerOfTen(static_cast<int32_t>(exponent));
            return m_digits.toDouble();
        }
        return nearestQuotient(static_cast<int32_t>(-exponent));
    }

private:
    void appendDigit(int digit)
    {
        ++m_count;
        if (m_count <= 19)
            m_head = m_head * 10 + static_cast<uint64_t>(digit);
        m_chunk = m_chunk * 10 + static_cast<uint32_t>(digit);
        if (++m_chunkDigits == 9)
            flushChunk();
    }

    void flushChunk()
    {
        constexpr uint32_t powers[10]
            = { 1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u };
        if (!m_chunkDigits)
            return;
        m_digits.multiplyAdd(powers[m_chunkDigits], m_chunk);
        m_chunk = 0;
        m_chunkDigits = 0;
    }

    // The nearest double to digits / 10^q: start from the double-arithmetic approximation and step
    // by one unit in the last place while the exact value lies beyond a rounding midpoint.
    double nearestQuotient(int32_t q)
    {
        int32_t headDigits = m_count < 19 ? m_count : 19;
        double z = scaleByPowerOfTen(static_cast<double>(m_head), static_cast<int64_t>(m_count - headDigits) - q);
        if (std::isinf(z))
            z = DBL_MAX;
        BigInteger fivePower(1);
        fivePower.multiplyByPowerOfFive(q);
        for (;;) {
            uint64_t mantissa;
            int32_t exponent;
            decompose(z, mantissa, exponent);
            int upper = compareWithMidpoint(2 * mantissa + 1, exponent - 1, q, fivePower);
            if (upper > 0 || (upper == 0 && (mantissa & 1))) {
                if (z == DBL_MAX)
                    return std::numeric_limits<double>::infinity();
                z = std::nextafter(z, DBL_MAX);
                continue;
            }
            if (!z)
                return z;
            // Below a power of two the gap is half as wide, except where subnormals continue it.
            bool narrowBelow = mantissa == kTwoTo53 / 2 && exponent > -1074;
            int lower = narrowBelow ? compareWithMidpoint(4 * mantissa - 1, exponent - 2, q, fivePower)
                                    : compareWithMidpoint(2 * mantissa - 1, exponent - 1, q, fivePower);
            if (lower < 0 || (lower == 0 && (mantissa & 1))) {
                z = std::nextafter(z, 0.0);
                continue;
            }
            return z;
        }
    }

    // z = mantissa x 2^exponent with the exponent at least that of the subnormals.
    static void decompose(double z, uint64_t& mantissa, int32_t& exponent)
    {
        if (!z) {
            mantissa = 0;
            exponent = -1074;
            return;
        }
        int frexpExponent;
        double fraction = std::frexp(z, &frexpExponent);
        mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
        exponent = frexpExponent - 53;
        if (exponent < -1074) {
            mantissa >>= -1074 - exponent;
            exponent = -1074;
        }
    }

    // The sign of digits / 10^q - h x 2^j, compared as digits against h x 5^q x 2^(j + q).
    int compareWithMidpoint(uint64_t h, int32_t j, int32_t q, const BigInteger& fivePower) const
    {
        BigInteger midpoint;
        if (!BigInteger::multiply(fivePower, BigInteger(h), midpoint))
            fatalStop("parseDecimal: midpoint exceeds the big integer capacity");
        int32_t shift = j + q;
        if (shift >= 0) {
            midpoint.shiftLeft(shift);
            return BigInteger::compare(m_digits, midpoint);
        }
        BigInteger digits(m_digits);
        digits.shiftLeft(-shift);
        return BigInteger::compare(digits, midpoint);
    }

    BigInteger m_digits;
    uint64_t m_head = 0; // the first 19 digits
    uint32_t m_chunk = 0; // digits not yet in m_digits
    int32_t m_chunkDigits = 0;
    int32_t m_count = 0;
    int64_t m_exponent = 0;
    bool m_dropped = false;
};

// Exact value of digits in radix 2^bitsPerDigit (no leading zero), known to be at least 2^53:
// the first 64 significant bits, the rest as a sticky bit, rounded once.
template <typename Unit> double exactPowerOfTwoRadixValue(const Unit* digits, int32_t count, int bitsPerDigit)
{
    uint64_t significand = 0;
    int32_t taken = 0;
    int64_t dropped = 0;
    bool sticky = false;
    for (int32_t i = 0; i < count; ++i) {
        auto digit = static_cast<uint32_t>(radixDigit(digits[i]));
        for (int bit = bitsPerDigit - 1; bit >= 0; --bit) {
            uint32_t value = (digit >> bit) & 1;
            if (!taken && !value)
                continue;
            if (taken < 64) {
                significand = (significand << 1) | value;
                ++taken;
            } else {
                sticky |= value != 0;
                ++dropped;
            }
        }
    }
    if (dropped > 2048)
        return std::numeric_limits<double>::infinity();
    return roundedDouble(significand, static_cast<int32_t>(dropped), sticky);
}

} // namespace

double roundedDouble(uint64_t significand, int32_t binaryExponent, bool sticky)
{
    if (!significand)
        return 0;
    int leadingZeros = std::countl_zero(significand);
    significand <<= leadingZeros;
    int64_t exponent = static_cast<int64_t>(binaryExponent) - leadingZeros;
    int64_t topBit = exponent + 63; // the value lies in [2^topBit, 2^(topBit + 1))
    if (topBit > 1023)
        return std::numeric_limits<double>::infinity();
    int64_t keep = topBit >= -1022 ? 53 : 53 - (-1022 - topBit);
    if (keep < 0)
        return 0;
    int drop = static_cast<int>(64 - keep);
    uint64_t kept = drop == 64 ? 0 : significand >> drop;
    uint64_t rest = drop == 64 ? significand : significand & ((uint64_t(1) << drop) - 1);
    uint64_t half = uint64_t(1) << (drop - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1))))
        ++kept;
    return std::ldexp(static_cast<double>(kept), static_cast<int>(exponent + drop));
}

template <typename Unit> int32_t skipWhitespace(const Unit* text, int32_t length, int32_t position)
{
    while (position < length && isWhitespace(text[position]))
        ++position;
    return position;
}

template <typename Unit> int32_t readSign(const Unit* text, int32_t length, int32_t position, bool& negative)
{
    negative = false;
    if (position < length) {
        if (text[position] == '-') {
            negative = true;
            ++position;
        } else if (text[position] == '+') {
            ++position;
        }
    }
    return position;
}

template <typename Unit> bool parseDecimal(const Unit* text, int32_t length, double& out, bool strict)
{
    int32_t position = skipWhitespace(text, length, 0);
    if (position == length) {
        out = 0;
        return strict;
    }
    bool negative;
    position = readSign(text, length, position, negative);
    int32_t afterSign = position;

    DecimalMantissa mantissa;
    bool afterPoint = false;
    bool anyDigit = false;
    for (; position < length; ++position) {
        int digit = decimalDigit(text[position]);
        if (digit >= 0) {
            anyDigit = true;
            mantissa.addDigit(digit, afterPoint);
        } else if (text[position] == '.' && !afterPoint) {
            afterPoint = true;
        } else {
            break;
        }
    }

    if (!anyDigit) {
        if (!matchesAscii(text, length, afterSign, "Infinity"))
            return false;
        position = afterSign + 8;
        if (position < length && !isWhitespace(text[position]))
            return false;
        if (strict && skipWhitespace(text, length, position) < length)
            return false;
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }

    int64_t exponent = 0;
    if (position < length && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        bool exponentNegative;
        int32_t signPosition = position;
        position = readSign(text, length, position, exponentNegative);
        if (position != signPosition && position == length)
            return false;
        for (int digit; position < length && (digit = decimalDigit(text[position])) >= 0; ++position) {
            if (exponent < kExponentLimit)
                exponent = exponent * 10 + digit;
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    position = skipWhitespace(text, length, position);
    if (strict && position < length)
        return false;

    double magnitude = mantissa.toDouble(exponent);
    out = negative ? -magnitude : magnitude;
    return true;
}

template <typename Unit> double parseIntegerText(const Unit* text, int32_t length, int32_t radix, bool strict)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    int32_t position = skipWhitespace(text, length, 0);
    bool negative;
    position = readSign(text, length, position, negative);
    if ((radix == 0 || radix == 16) && length - position >= 2 && text[position] == '0'
        && (text[position + 1] == 'x' || text[position + 1] == 'X')) {
        radix = 16;
        position += 2;
    } else if (!radix) {
        radix = 10;
    }
    if (radix < 2 || radix > 36 || position >= length)
        return nan;

    int32_t start = position;
    double value = 0;
    for (int digit; position < length && (digit = radixDigit(text[position])) >= 0 && digit < radix; ++position)
        value = value * radix + digit;
    int32_t end = position;
    if (strict && skipWhitespace(text, length, position) < length)
        return nan;
    if (end == start)
        return nan;

    if (value >= static_cast<double>(kTwoTo53) && std::has_single_bit(static_cast<uint32_t>(radix))) {
        while (start < end && radixDigit(text[start]) == 0)
            ++start;
        value = exactPowerOfTwoRadixValue(text + start, end - start, std::countr_zero(static_cast<uint32_t>(radix)));
    }
    return negative ? -value : value;
}

template <typename Unit> double stringToNumber(const Unit* text, int32_t length)
{
    if (!length)
        return 0;
    double value;
    if (parseDecimal(text, length, value, true))
        return value;
    return parseIntegerText(text, length, 0, true);
}

#define MVMPLUS_NUMBER_PARSERS(Unit)                                                                                   \
    template int32_t skipWhitespace<Unit>(const Unit*, int32_t, int32_t);                                              \
    template int32_t readSign<Unit>(const Unit*, int32_t, int32_t, bool&);                                             \
    template bool parseDecimal<Unit>(const Unit*, int32_t, double&, bool);                                             \
    template double parseIntegerText<Unit>(const Unit*, int32_t, int32_t, bool);                                       \
    template double stringToNumber<Unit>(const Unit*, int32_t);
MVMPLUS_NUMBER_PARSERS(uint8_t)
MVMPLUS_NUMBER_PARSERS(char16_t)
#undef MVMPLUS_NUMBER_PARSERS

} // namespace mvmplus

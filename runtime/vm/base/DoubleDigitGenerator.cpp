/*
 * Produces the decimal digits of a double one at a time, most significant first, by exact integer
 * division. The constructor splits the value into f x 2^e and sets up a remainder r over a scale
 * s, with margins for the distance to the neighbouring doubles. It tries 128-bit integers first
 * and falls back to BigInteger. Each nextDigit call then divides, and multiplies remainder and
 * margins by ten, until the digits so far fall within a margin; later calls return -1.
 */
#include "runtime/vm/base/DoubleDigitGenerator.h"

#include <cmath>

namespace mvmplus {

namespace {

using Wide = unsigned __int128;

// The operations of the generator on both integer types. Those that can grow answer false when a
// 128-bit result would not fit; big integers always fit here.

void setUint64(Wide& x, uint64_t value) { x = value; }
void setUint64(BigInteger& x, uint64_t value) { x.setUint64(value); }

bool shiftLeft(Wide& x, int32_t bits)
{
    // The test for bits above 0 comes first because shifting a 128-bit value by 128 is undefined.
    if (bits >= 128 || (bits > 0 && (x >> (128 - bits))))
        return false;
    x <<= bits;
    return true;
}
bool shiftLeft(BigInteger& x, int32_t bits)
{
    x.shiftLeft(bits);
    return true;
}

bool multiplyByPowerOfTen(Wide& x, int32_t exponent)
{
    for (int32_t i = 0; i < exponent; ++i) {
        // A failure leaves a wrapped product in x, so the caller must abandon the whole set of
        // values.
        if (__builtin_mul_overflow(x, static_cast<Wide>(10), &x))
            return false;
    }
    return true;
}
bool multiplyByPowerOfTen(BigInteger& x, int32_t exponent)
{
    x.multiplyByPowerOfTen(exponent);
    return true;
}

// Within a run (every value far below the capacity).
void timesTen(Wide& x) { x *= 10; }
void timesTen(BigInteger& x) { x.multiplyAdd(10, 0); }

int compare(Wide a, Wide b) { return a < b ? -1 : a > b ? 1 : 0; }
int compare(const BigInteger& a, const BigInteger& b) { return BigInteger::compare(a, b); }
int compareSum(Wide a, Wide b, Wide c) { return compare(a + b, c); }
int compareSum(const BigInteger& a, const BigInteger& b, const BigInteger& c)
{
    return BigInteger::compareSum(a, b, c);
}

uint32_t divideDigit(Wide& r, Wide s)
{
    uint32_t quotient = 0;
    // Quotients below 16, which include the digits 0 to 9, are settled by subtraction alone;
    // larger ones need the division below.
    for (; r >= s && quotient < 16; ++quotient)
        r -= s;
    if (r >= s) {
        quotient += static_cast<uint32_t>(r / s);
        r %= s;
    }
    return quotient;
}
uint32_t divideDigit(BigInteger& r, const BigInteger& s) { return r.divideDigit(s); }

// Every value of a 128-bit run stays below 20 times the scale; a scale below 2^120 leaves room.
bool fitsWideRun(Wide s) { return !(s >> 120); }
bool fitsWideRun(const BigInteger&) { return true; }

} // namespace

DoubleDigitGenerator::DoubleDigitGenerator(double value, bool precisionMode, int32_t minPrecision)
{
    int frexpExponent;
    double fraction = std::frexp(value, &frexpExponent);
    auto f = static_cast<uint64_t>(std::ldexp(fraction, 53));
    int32_t e = frexpExponent - 53;
    // Reading text back rounds ties to the even mantissa, so for an even f the midpoints to its
    // neighbours still give this value and count as inside.
    m_lowOk = m_highOk = precisionMode || !(f & 1);
    // At the lower edge of a binade the gap below the value is half the gap above it.
    m_marginsEqual = f != uint64_t(1) << 52;
    m_useWide = setUp(m_wide, f, e, precisionMode, minPrecision);
    // Starts over from f and e: the failed attempt may have stopped halfway, but setUp assigns its
    // values and m_k afresh.
    if (!m_useWide)
        setUp(m_big, f, e, precisionMode, minPrecision);
}

int DoubleDigitGenerator::nextDigit() { return m_useWide ? nextDigit(m_wide) : nextDigit(m_big); }

template <typename Integer>
bool DoubleDigitGenerator::setUp(Values<Integer>& v, uint64_t f, int32_t e, bool precisionMode, int32_t minPrecision)
{
    constexpr int32_t bitLength = 53;
    // The fraction is scaled by 2, or by 4 with unequal margins, so that half a gap is an integer.
    // For 1.0, f = 2^52 and e = -52 give r = s = 2^54, with margins 2 above and 1 below.
    int32_t scaleBits = m_marginsEqual ? 1 : 2;
    setUint64(v.r, f);
    setUint64(v.s, 1);
    setUint64(v.mPlus, m_marginsEqual ? 1 : 2);
    setUint64(v.mMinus, 1);
    if (e >= 0) {
        if (!shiftLeft(v.r, e + scaleBits) || !shiftLeft(v.mPlus, e) || !shiftLeft(v.mMinus, e)
            || !shiftLeft(v.s, scaleBits))
            return false;
    } else if (!shiftLeft(v.r, scaleBits) || !shiftLeft(v.s, scaleBits - e)) {
        return false;
    }

    // Remainder and scale grow together, so the value is unchanged, but the margins shrink
    // relative to the scale and digits continue for longer.
    if (precisionMode && minPrecision > 0) {
        if (!multiplyByPowerOfTen(v.r, minPrecision) || !multiplyByPowerOfTen(v.s, minPrecision))
            return false;
    }

    // Estimates the decimal exponent from the binary one, using log10 of 2. The 1e-10 keeps a
    // rounding error from lifting the ceiling, so the estimate can be low, and the comparison
    // below corrects it.
    m_k = static_cast<int32_t>(std::ceil((e + bitLength - 1) * 0.3010299956639812 - 1e-10));
    if (m_k >= 0) {
        if (!multiplyByPowerOfTen(v.s, m_k))
            return false;
    } else if (!scaleRemainderAndMargins(v, -m_k)) {
        return false;
    }

    // If the value with its margin reaches the scale, m_k goes up by one; otherwise the first
    // digit needs a factor of ten. For 5, m_k is 1 and r / s is 0.5, so r is multiplied and the
    // first quotient is 5.
    int high = compareSum(v.r, v.mPlus, v.s);
    if (m_highOk ? high >= 0 : high > 0)
        ++m_k;
    else if (!scaleRemainderAndMargins(v, 1))
        return false;
    return fitsWideRun(v.s);
}

template <typename Integer> bool DoubleDigitGenerator::scaleRemainderAndMargins(Values<Integer>& v, int32_t powerOfTen)
{
    // With equal margins mMinus goes stale on purpose: nextDigit then uses mPlus for both sides.
    return multiplyByPowerOfTen(v.r, powerOfTen) && multiplyByPowerOfTen(v.mPlus, powerOfTen)
        && (m_marginsEqual || multiplyByPowerOfTen(v.mMinus, powerOfTen));
}

template <typename Integer> int DoubleDigitGenerator::nextDigit(Values<Integer>& v)
{
    if (m_finished)
        return -1;
    uint32_t quotient = divideDigit(v.r, v.s);
    int digit = quotient > 9 ? 0 : static_cast<int>(quotient);
    int lowCompare = compare(v.r, m_marginsEqual ? v.mPlus : v.mMinus);
    bool low = m_lowOk ? lowCompare <= 0 : lowCompare < 0;
    int highCompare = compareSum(v.r, v.mPlus, v.s);
    bool high = m_highOk ? highCompare >= 0 : highCompare > 0;
    if (!low && !high) {
        timesTen(v.r);
        timesTen(v.mPlus);
        if (!m_marginsEqual)
            timesTen(v.mMinus);
        return digit;
    }
    m_finished = true;
    // Both the digit and its successor are close enough, so twice the remainder against the scale
    // picks the nearer one; an exact half goes up.
    if (low && high)
        return compareSum(v.r, v.r, v.s) < 0 ? digit : digit + 1;
    return high ? digit + 1 : digit;
}

} // namespace mvmplus

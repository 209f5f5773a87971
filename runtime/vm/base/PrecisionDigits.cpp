#include "runtime/vm/base/PrecisionDigits.h"

#include "runtime/vm/base/PowersOfFive.h"
#include "runtime/vm/base/WideProducts.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace mvmplus {

namespace {

using namespace wideproducts;

int32_t digitCount(int32_t k, int32_t precision, DigitPlaces places)
{
    return places == DigitPlaces::Fraction ? std::max(k + precision, 0) + 1 : precision + 1;
}

// Whether the product has no bit set below bit `shift`.
bool noBitsBelow(const Product& product, int32_t shift)
{
    for (int32_t word = 0; word < 3 && shift > 0; ++word, shift -= 64) {
        uint64_t mask = shift >= 64 ? UINT64_MAX : (uint64_t(1) << shift) - 1;
        if (product.words[word] & mask)
            return false;
    }
    return true;
}

} // namespace

bool fastPrecisionDigits(double value, int32_t precision, DigitPlaces places, PrecisionDigits& out)
{
    auto bits = std::bit_cast<uint64_t>(value);
    auto biased = static_cast<int32_t>((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    // Subnormals, infinities and NaN.
    if (!biased || biased == 0x7ff)
        return false;
    uint64_t f = mantissa | uint64_t(1) << 52;
    int32_t e = biased - 1075;
    bool binadeEdge = !mantissa;

    // value = f x 2^e lies in [2^(e+52), 2^(e+53)), so the position of its point is k or k + 1.
    int32_t k = static_cast<int32_t>(std::floor((e + 52) * 0.30102999566398119521)) + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The n digits read, scaled to an integer: V = value x 10^s = f x 5^s x 2^(e+s), below 10^19.
        int32_t n = digitCount(k, precision, places);
        int32_t s = n - k;
        int32_t t = s - precision;
        if (n > PrecisionDigits::kCapacity || s < kSmallestPowerOfFive || s > kLargestPowerOfFive
            || t < kSmallestPowerOfFive || t > kLargestPowerOfFive)
            return false;
        const uint64_t* significand = kPowerOfFiveSignificands[s - kSmallestPowerOfFive];
        int32_t shift = -(e + s + ((152170 * s) >> 16) - 127);
        if (shift < 64 || shift >= 192)
            return false;
        Product product = multiply(f, significand);
        // V = a + delta with delta in [fraction, fraction + error) / 2^64: the table entry and the
        // dropped bits are below 2^-64 each; with an exact power of five and no dropped bit set,
        // delta is the fraction itself.
        Scaled scaled = split(product, shift);
        uint64_t a = scaled.integer;
        uint64_t fraction = scaled.fraction;
        bool exact = s >= 0 && s <= kLargestExactPowerOfFive && noBitsBelow(product, shift - 64);
        uint64_t error = exact ? 0 : 2;
        if (a >= kPowersOfTen[n]) {
            ++k;
            continue;
        }

        // The upper margin, half a unit in the last place over 10^precision, scaled like V:
        // 2^(e-1) x 10^t = 2^(e-1+t) x 5^t, in units of 2^-64, known within [marginLow, marginLow + 2).
        // Margins of a quarter unit or more may hold several integers: left to the generator.
        const uint64_t* marginPower = kPowerOfFiveSignificands[t - kSmallestPowerOfFive];
        int32_t marginShift = -(e + 63 + t + ((152170 * t) >> 16) - 127);
        if (marginShift < 66)
            return false;
        uint64_t marginLow = 0;
        if (marginShift < 128)
            marginLow
                = static_cast<uint64_t>((static_cast<Wide>(marginPower[0]) << 64 | marginPower[1]) >> marginShift);
        uint64_t marginHigh = marginLow + 2;
        // Below the lower edge of a binade the neighbour is half as far.
        uint64_t lowerLow = binadeEdge ? marginLow >> 1 : marginLow;
        uint64_t lowerHigh = binadeEdge ? (marginLow >> 1) + 2 : marginHigh;

        // The generator ends inside these n digits exactly when [V - lower, V + upper] holds an
        // integer: a, at or below V, or a + 1 above it (at most one of them, the margins being
        // narrow). It then reads that integer's digits and zeros; when there is none it reads the
        // digits of a.
        uint64_t gap = ~fraction; // 2^64 - 1 - fraction: a + 1 - V in units of 2^-64, one more at most
        bool holdsA = fraction <= lowerLow && lowerLow - fraction >= error;
        bool missesA = fraction >= lowerHigh;
        bool holdsNext = gap < marginLow && (gap > 0 || error == 0 || lowerLow >= 1);
        bool missesNext = gap >= marginLow + 3;
        uint64_t digits;
        if (missesNext && (holdsA || missesA))
            digits = a;
        else if (holdsNext && missesA)
            digits = a + 1;
        else
            return false;

        if (digits == kPowersOfTen[n]) {
            // V lies at or just below 10^n: the generator moves the point one place up and its
            // digits are a single 1.
            ++k;
            n = digitCount(k, precision, places);
            if (n > PrecisionDigits::kCapacity)
                return false;
            digits = kPowersOfTen[n - 1];
        } else if (digits < kPowersOfTen[n - 1]) {
            return false;
        }
        out.count = n;
        out.k = k;
        writeDigits(digits, out.digits, n);
        return true;
    }
    return false;
}

} // namespace mvmplus

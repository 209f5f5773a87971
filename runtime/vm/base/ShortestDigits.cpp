#include "runtime/vm/base/ShortestDigits.h"

#include "runtime/vm/base/PowersOfFive.h"

#include <bit>
#include <cmath>

namespace mvmplus {

namespace {

using Wide = unsigned __int128;

// A 192-bit product m x S of a 64-bit and a 128-bit integer, low word first.
struct Product {
    uint64_t words[3];

    // The 64 bits of the product starting at bit `shift` (0 <= shift < 192; zeros above the top).
    uint64_t bitsFrom(int32_t shift) const
    {
        int32_t word = shift >> 6;
        int32_t bit = shift & 63;
        uint64_t low = words[word] >> bit;
        if (!bit || word == 2)
            return low;
        return low | words[word + 1] << (64 - bit);
    }
};

Product multiply(uint64_t m, const uint64_t significand[2])
{
    Wide low = static_cast<Wide>(m) * significand[1];
    Wide high = static_cast<Wide>(m) * significand[0] + static_cast<uint64_t>(low >> 64);
    return { { static_cast<uint64_t>(low), static_cast<uint64_t>(high), static_cast<uint64_t>(high >> 64) } };
}

// a + b, or a - b when negative (a >= b).
Product addProducts(const Product& a, const Product& b, bool negative)
{
    Product out;
    uint64_t carry = 0;
    for (int i = 0; i < 3; ++i) {
        Wide sum = negative ? static_cast<Wide>(a.words[i]) - b.words[i] - carry
                            : static_cast<Wide>(a.words[i]) + b.words[i] + carry;
        out.words[i] = static_cast<uint64_t>(sum);
        carry = static_cast<uint64_t>(sum >> 64) & 1;
    }
    return out;
}

// A product m x S / 2^shift split into its integer part and the top 64 bits of its fraction. With S
// the truncated table entry of a power of five, the exact fraction lies in
// [fraction, fraction + 2) / 2^64 (the truncation adds less than m / 2^shift, below 2^-64).
struct Scaled {
    uint64_t integer;
    uint64_t fraction;
};

Scaled split(const Product& product, int32_t shift)
{
    return { product.bitsFrom(shift), product.bitsFrom(shift - 64) };
}

// The scaled value cannot be an integer and its integer part is exact.
bool decided(const Scaled& s) { return s.fraction != 0 && s.fraction != UINT64_MAX; }

constexpr uint64_t kPowersOfTen[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
    10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000, 10000000000000000,
    100000000000000000, 1000000000000000000 };

int32_t countDigits(uint64_t n)
{
    // From the bit length: 1233 / 4096 is just above log10(2); the estimate is exact or one short.
    auto estimate = static_cast<int32_t>(((64 - std::countl_zero(n | 1)) * 1233) >> 12);
    return estimate + (n >= kPowersOfTen[estimate] ? 1 : 0);
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

void putPair(char* out, uint32_t pair)
{
    out[0] = kDigitPairs[2 * pair];
    out[1] = kDigitPairs[2 * pair + 1];
}

// Writes the count decimal digits of n ending at out[count - 1]: eight at a time in 32-bit halves
// that do not wait for each other, two per table entry.
void writeDigits(uint64_t n, char* out, int32_t count)
{
    while (count > 8) {
        auto eight = static_cast<uint32_t>(n % 100000000);
        n /= 100000000;
        count -= 8;
        uint32_t high = eight / 10000;
        uint32_t low = eight % 10000;
        putPair(out + count, high / 100);
        putPair(out + count + 2, high % 100);
        putPair(out + count + 4, low / 100);
        putPair(out + count + 6, low % 100);
    }
    auto rest = static_cast<uint32_t>(n);
    for (; count >= 2; count -= 2, rest /= 100)
        putPair(out + count - 2, rest % 100);
    if (count)
        out[0] = static_cast<char>('0' + rest);
}

} // namespace

bool fastShortestDigits(double value, ShortestDigits& out)
{
    auto bits = std::bit_cast<uint64_t>(value);
    auto biased = static_cast<int32_t>((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    // Subnormals, infinities and NaN, and the lower edges of binades.
    if (!biased || biased == 0x7ff || !mantissa)
        return false;
    uint64_t f = mantissa | uint64_t(1) << 52;
    int32_t e = biased - 1075;

    // The value's bounds are halfway to its neighbours: (4f -+ 2) x 2^(e - 2). Scaled by 10^-q the
    // value has 17 or 18 digits, so its bounds are more than one unit apart.
    auto est = static_cast<int32_t>(std::floor((e + 52) * 0.30102999566398119521));
    int32_t q = est - 16;
    if (-q < kSmallestPowerOfFive || -q > kLargestPowerOfFive)
        return false;
    // (4f -+ 2) x 2^(e - 2) x 10^-q = (4f -+ 2) x (S + d) x 2^-shift with 5^-q = (S + d) x 2^(the
    // entry's exponent), 0 <= d < 1; the bounds' products are the value's product -+ 2S.
    int32_t p = -q;
    const uint64_t* significand = kPowerOfFiveSignificands[p - kSmallestPowerOfFive];
    int32_t shift = -(e - 2 + p + ((152170 * p) >> 16) - 127);
    Product product = multiply(4 * f, significand);
    Product margin = { { significand[1] << 1, significand[0] << 1 | significand[1] >> 63, significand[0] >> 63 } };
    Scaled low = split(addProducts(product, margin, true), shift);
    Scaled mid = split(product, shift);
    Scaled high = split(addProducts(product, margin, false), shift);
    // Neither bound is an integer, so no candidate sits on a bound. The value's integer part must be
    // exact, and the value clearly on one side of the middle between two candidates one unit apart.
    // The value itself may be an integer: then it is a candidate, and a tie between two candidates
    // further up goes up, as the rounding below has it.
    constexpr uint64_t kHalf = uint64_t(1) << 63;
    if (!decided(low) || !decided(high) || mid.fraction == UINT64_MAX || mid.fraction == kHalf
        || mid.fraction == kHalf - 1)
        return false;

    // The candidates are the integers in (low, high]: drop digits while a shorter one is among them.
    uint64_t vm = low.integer;
    uint64_t vr = mid.integer;
    uint64_t vp = high.integer;
    int32_t removed = 0;
    int lastRemovedDigit = 0;
    while (vp / 10 > vm / 10) {
        lastRemovedDigit = static_cast<int>(vr % 10);
        vr /= 10;
        vp /= 10;
        vm /= 10;
        ++removed;
    }
    // The value lies between vr and vr + 1 (in units of the last kept digit; at vr only when it is
    // an integer and no digit was dropped): take the nearer of the two that is a candidate, the upper
    // one at a tie.
    bool upNearer = removed ? lastRemovedDigit >= 5 : mid.fraction > kHalf;
    bool downValid = vr > vm;
    bool upValid = vr + 1 <= vp;
    uint64_t digits = (upNearer ? upValid : !downValid) ? vr + 1 : vr;

    out.count = countDigits(digits);
    out.k = out.count + q + removed;
    writeDigits(digits, out.digits, out.count);
    return true;
}

} // namespace mvmplus

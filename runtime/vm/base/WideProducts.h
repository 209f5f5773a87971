#pragma once

// The 128-bit arithmetic shared by the fast digit paths of number printing: a double's mantissa times
// a power of five from PowersOfFive.h, split at a binary point into an integer part and the top bits
// of its fraction, and the writing of the resulting decimal digits.

#include <bit>
#include <cstdint>

namespace mvmplus::wideproducts {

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

inline Product multiply(uint64_t m, const uint64_t significand[2])
{
    Wide low = static_cast<Wide>(m) * significand[1];
    Wide high = static_cast<Wide>(m) * significand[0] + static_cast<uint64_t>(low >> 64);
    return { { static_cast<uint64_t>(low), static_cast<uint64_t>(high), static_cast<uint64_t>(high >> 64) } };
}

// A product m x S / 2^shift split into its integer part and the top 64 bits of its fraction. With S
// the truncated table entry of a power of five, the exact fraction lies in
// [fraction, fraction + 2) / 2^64 (the truncation adds less than m / 2^shift, below 2^-64).
struct Scaled {
    uint64_t integer;
    uint64_t fraction;
};

inline Scaled split(const Product& product, int32_t shift)
{
    return { product.bitsFrom(shift), product.bitsFrom(shift - 64) };
}

constexpr uint64_t kPowersOfTen[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
    10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000, 1000000000000000, 10000000000000000,
    100000000000000000, 1000000000000000000 };

inline int32_t countDigits(uint64_t n)
{
    // From the bit length: 1233 / 4096 is just above log10(2); the estimate is exact or one short.
    auto estimate = static_cast<int32_t>(((64 - std::countl_zero(n | 1)) * 1233) >> 12);
    return estimate + (n >= kPowersOfTen[estimate] ? 1 : 0);
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Unit: char, or char16_t for text written straight into UTF-16.
template <typename Unit> inline void putPair(Unit* out, uint32_t pair)
{
    out[0] = static_cast<Unit>(kDigitPairs[2 * pair]);
    out[1] = static_cast<Unit>(kDigitPairs[2 * pair + 1]);
}

// Writes the count decimal digits of n (zeros first where it has fewer) ending at out[count - 1]:
// eight at a time in 32-bit halves that do not wait for each other, two per table entry.
template <typename Unit> inline void writeDigits(uint64_t n, Unit* out, int32_t count)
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
        out[0] = static_cast<Unit>('0' + rest);
}

} // namespace mvmplus::wideproducts

#include "runtime/vm/base/ShortestDigits.h"

#include "runtime/vm/base/PowersOfFive.h"
#include "runtime/vm/base/WideProducts.h"

#include <bit>
#include <cmath>

namespace mvmplus {

namespace {

using namespace wideproducts;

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

// The scaled value cannot be an integer and its integer part is exact.
bool decided(const Scaled& s) { return s.fraction != 0 && s.fraction != UINT64_MAX; }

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
    // Four digits at a time while four can go (floor division composes, so this drops exactly the
    // digits the single steps would), then one at a time.
    while (vp / 10000 > vm / 10000) {
        lastRemovedDigit = static_cast<int>(vr % 10000 / 1000);
        vr /= 10000;
        vp /= 10000;
        vm /= 10000;
        removed += 4;
    }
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

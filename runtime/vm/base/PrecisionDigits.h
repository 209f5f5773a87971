#pragma once

#include <cstdint>

namespace mvmplus {

// The digits that toFixed, toPrecision and toExponential read from DoubleDigitGenerator in precision
// mode, 0.d1 d2 ... dn x 10^k, computed with one 128-bit multiplication from the table of powers of
// five instead of big-integer arithmetic. The generator ends where the value, widened by its
// margins (half a unit in the last place, a quarter below the lower edge of a binade, scaled down
// by 10^precision), contains a shorter decimal; the layouts write 0 for every digit asked for after
// the end, and so do these digits.
struct PrecisionDigits {
    static constexpr int32_t kCapacity = 18;
    char digits[kCapacity]; // '0' to '9'
    int32_t count;
    int32_t k;
};

// How many digits the layouts read: fraction places (toFixed: every digit down to `precision`
// places after the point, and one more that decides the rounding) or significant places
// (toPrecision and toExponential: precision + 1 digits).
enum class DigitPlaces : bool { Fraction, Significant };

// Fills out for a positive finite double and answers true when 128-bit arithmetic decides every
// digit. False (out undefined) where the generator must decide: subnormals, more than 18 digits,
// margins too wide for a single decimal inside them (toFixed of values above 2^48), and values whose
// scaled distance to an integer lies too close to a margin for the rounding error of the table to be
// ruled out.
bool fastPrecisionDigits(double value, int32_t precision, DigitPlaces places, PrecisionDigits& out);

} // namespace mvmplus

#pragma once

#include <cstdint>

namespace mvmplus {

// The shortest decimal digits of a double that read back to it, 0.d1 d2 ... x 10^k: the same digits
// and exponent as DoubleDigitGenerator's free-format mode, computed with one 128-bit multiplication
// per bound from the table of powers of five instead of big-integer arithmetic.
struct ShortestDigits {
    static constexpr int32_t kCapacity = 32;
    char digits[kCapacity]; // '0' to '9', no trailing zero
    int32_t count;
    int32_t k;
};

// Fills out for a positive finite double and answers true when 128-bit arithmetic decides every
// step. False (out undefined) where the digit generator must decide: subnormals and the lower edges
// of binades (margins that are not the plain half-spacing), and the values whose scaled bounds lie
// too close to an integer, or whose scaled value lies too close to the next integer or to the middle
// between two candidates, for the rounding error of the table to be ruled out.
bool fastShortestDigits(double value, ShortestDigits& out);

} // namespace mvmplus

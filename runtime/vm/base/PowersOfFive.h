#pragma once

#include <cstdint>

namespace mvmplus {

// 5^q for q in [kSmallestPowerOfFive, kLargestPowerOfFive] as a 128-bit significand in
// [2^127, 2^128), high word first, rounded toward zero: 5^q = (significand + f) x 2^e for some
// 0 <= f < 1, where f is 0 only for 0 <= q <= 55 (the powers that fit in 128 bits). The binary
// exponent e is floor(q log2 5) - 127, which is ((152170 * q) >> 16) - 127 across the table.
// Generated at build time by generatePowersOfFive.py.
constexpr int32_t kSmallestPowerOfFive = -342;
constexpr int32_t kLargestPowerOfFive = 324;
constexpr int32_t kLargestExactPowerOfFive = 55;
extern const uint64_t kPowerOfFiveSignificands[kLargestPowerOfFive - kSmallestPowerOfFive + 1][2];

} // namespace mvmplus

#pragma once

#include <cstdint>

namespace tapestry {

// The older scripting model's text of a number: "NaN", "Infinity", "-Infinity"; a value that is a
// signed 32-bit integer (other than -2147483648) as a decimal integer; any other value with at most
// 15 significant digits, fixed for decimal exponents -5 to 14 and in the form "1.5e+20" / "1.2e-6"
// beyond them. The digits are produced one by one from a scaled mantissa, and a rounding carry can
// add a digit ("1000000000000000" for 999999999999999.9). A new C string from sysAlloc, freed by
// the caller with sysFree.
char* numberToString(double value);
// The same text as UTF-16 into a buffer of at least kNumberTextUnits units (NUL-terminated).
constexpr int32_t kNumberTextUnits = 256;
void numberToUtf16(double value, char16_t* buffer);

// x times 10 to the power n, applying the powers 10, 100, 10^4 ... one by one for the set bits of |n|
// (multiplying for n >= 0, dividing for n < 0).
double scalePow10(double x, int32_t n);

// The digits of a signed integer in the radix (lower-case letters above 9), with '-' for negative
// values in any radix. A new C string from sysAlloc, or null for a radix outside 2..36.
char* intToStringRadix(int32_t value, int32_t radix);
// The same into a buffer of at least 34 units; false (buffer untouched) for a radix outside 2..36.
bool intToUtf16Radix(int32_t value, char16_t* buffer, int32_t radix);

// ECMAScript's ToUint32: NaN and the infinities give 0; otherwise the magnitude floored, the sign
// restored, reduced modulo 2^32.
uint32_t toUint32(double value);

} // namespace tapestry

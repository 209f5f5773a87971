#pragma once

#include <cstdint>

namespace tapestry {

// The older scripting model's readers of numbers in text. Whitespace is tab, LF, CR and space.

// The first position of the text that is not whitespace.
const char* skipWhitespace(const char* text);
const char16_t* skipWhitespace(const char16_t* text);
// The position after an optional sign ('-' sets negative, '+' is stepped over).
const char* parseSign(const char* text, bool* negative);
// '0'-'9' 0-9, letters 10-35 in either case, -1 for anything else.
int32_t digitValue36(uint32_t character);
// '0'-'9' and 'a'-'f' / 'A'-'F', else -1.
int32_t hexDigitValue(uint32_t character);

// Reads an integer in the radix (2 to 36): whitespace, at most one sign (no whitespace after it),
// then digits of the radix accumulated in wrapping 32-bit arithmetic. Fails with out untouched for a
// radix outside 2..36, a text that ends after the sign, or (strict) any character after the digits;
// otherwise stores the value (0 when no digit was read) and returns whether a digit was read.
bool parseIntRadix(const char* text, int32_t* out, int32_t radix, bool strict);
// The same on 16-bit units; a null text fails.
bool parseIntRadixUtf16(const char16_t* text, int32_t* out, int32_t radix, bool strict);

// Number text after an optional sign: "0x" or "0X" first (no whitespace skipped); '0' followed only
// by octal digits ("0" alone counts).
bool hasHexPrefix(const char* text);
bool isOctalText(const char* text);
// The integer of the radix (2 to 36) in double precision: whitespace, an optional sign, then the
// digits of the radix up to the first other character; NaN for another radix, an empty rest or no
// digit.
double parseIntegerRadix(const char* text, int32_t radix);

// Reads decimal floating-point text: whitespace, an optional sign, digits with an optional '.' and
// fraction (at least one digit in all), an optional exponent ('e' or 'E', sign, digits; none reads
// as 0). Each mantissa digit is scaled by its power of ten and summed. Fails with out untouched when
// no mantissa digit was read or, when strict, anything follows the number.
bool parseDouble(const char* text, double* out, bool strict);

} // namespace tapestry

#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace mvmplus {

// Conversions between numbers and text shared by the whole VM. The parsers read the code units of
// VM text: 8-bit (Latin-1) units as uint8_t, 16-bit units as char16_t. The formatters write ASCII
// into a NumberText; the String entry points copy that into a new 8-bit string.

// ---- Parsing ----

// Number whitespace: units 9-13, 32, 0x2000-0x200B, 0x2028, 0x2029, 0x205F and 0x3000
// (not 0xA0 and not 0xFEFF). Returns the first position at or after `position` that is not one.
template <typename Unit> int32_t skipWhitespace(const Unit* text, int32_t length, int32_t position);
// The decimal digits '0' to '9'.
constexpr bool isDecimalDigit(char16_t unit) { return unit >= '0' && unit <= '9'; }
// Reads one '-' (negative) or one '+' at `position`; returns the position after it.
template <typename Unit> int32_t readSign(const Unit* text, int32_t length, int32_t position, bool& negative);

// Decimal text: [whitespace][sign](digits [. digits] | . digits)[(e|E)[sign]digits][whitespace], or
// "Infinity" directly after the sign followed by the end or whitespace. Not strict: anything may
// follow. Strict: nothing but whitespace may follow, and text of whitespace alone is 0.
// The result is the nearest double to the decimal value (ties to even), however many digits the
// text has. Returns false when the text is not a number.
template <typename Unit> bool parseDecimal(const Unit* text, int32_t length, double& out, bool strict);
// Integer text in a radix from 2 to 36; radix 0 means 10, or 16 after "0x" or "0X" (which radix 16
// also skips). NaN when there is no digit, or, when strict, when anything but whitespace follows.
template <typename Unit> double parseIntegerText(const Unit* text, int32_t length, int32_t radix, bool strict);
// ToNumber of a string: the empty text is 0; else the strict decimal parse, else the strict integer
// parse with radix 0, else NaN.
template <typename Unit> double stringToNumber(const Unit* text, int32_t length);

#define MVMPLUS_NUMBER_PARSERS(Unit)                                                                                   \
    extern template int32_t skipWhitespace<Unit>(const Unit*, int32_t, int32_t);                                       \
    extern template int32_t readSign<Unit>(const Unit*, int32_t, int32_t, bool&);                                      \
    extern template bool parseDecimal<Unit>(const Unit*, int32_t, double&, bool);                                      \
    extern template double parseIntegerText<Unit>(const Unit*, int32_t, int32_t, bool);                                \
    extern template double stringToNumber<Unit>(const Unit*, int32_t);
MVMPLUS_NUMBER_PARSERS(uint8_t)
MVMPLUS_NUMBER_PARSERS(char16_t)
#undef MVMPLUS_NUMBER_PARSERS

// The double nearest to (significand + s) x 2^binaryExponent, ties to even, where s is 0 when
// `sticky` is false and a positive amount below 1 when it is true. Overflow gives +Infinity,
// underflow 0 or a subnormal.
double roundedDouble(uint64_t significand, int32_t binaryExponent, bool sticky);

// ---- Formatting ----

// ASCII text made by a number formatter, held in place (no allocation).
class NumberText {
public:
    // Enough for every text below: 1,024 base-2 digits and a sign, or toFixed's 309 integer digits.
    static constexpr int32_t kCapacity = 1088;

    NumberText() = default;
    explicit NumberText(std::string_view text);

    const char* data() const { return m_chars; }
    int32_t length() const { return m_length; }
    std::string_view view() const { return { m_chars, static_cast<size_t>(m_length) }; }

private:
    char m_chars[kCapacity];
    int32_t m_length = 0;
};

enum class NumberFormatMode : int32_t {
    Shortest = 0, // ToString
    Fixed = 1, // toFixed: precision is the number of fraction digits, 0 to 20
    Precision = 2, // toPrecision: precision is the number of significant digits, 1 to 21
    Exponential = 3, // toExponential: precision is the number of fraction digits, 0 to 20
};

// Number to text in one of the four modes (the ToString callers pass precision 15, which the
// shortest mode does not use). A precision outside 0..21 is clamped into it.
NumberText doubleToString(double value, NumberFormatMode mode, int32_t precision, uint32_t compatibilityFlags = 0);
// toFixed's text laid out from the digit generator alone: what doubleToString writes in fixed mode
// by the shorter routes wherever it takes them (the reference of their tests).
NumberText fixedTextFromDigits(double value, int32_t precision, uint32_t compatibilityFlags = 0);
// The integer part of a number in a radix from 2 to 36, lower-case letters for digits above 9:
// "0" when |value| < 1. NaN and the infinities give "NaN", "Infinity" and "-Infinity"; a radix outside
// 2..36 gives the empty text.
NumberText doubleIntegerPartToString(double value, int32_t radix);

// Buffer sizes that hold every integerToText result with its terminating NUL.
constexpr int32_t kIntegerTextBufferSize = 65;
constexpr int32_t kDecimalIntegerTextBufferSize = 12;
// Writes the text of a 32-bit integer (read unsigned when `isUnsigned`) in a radix from 2 to 36 at
// the end of the buffer, followed by a NUL. `length` gives the buffer size and receives the text
// length. Returns the text inside the buffer, or null when the radix is outside 2..36 or the buffer
// is too small.
const char* integerToText(int32_t value, char* buffer, int32_t& length, int32_t radix, bool isUnsigned);

// ---- Small IEEE tests ----

// ECMAScript ToInteger: NaN gives +0, infinities and zeros are returned unchanged, anything else is
// truncated toward zero.
inline double doubleToInteger(double value)
{
    if (value != value)
        return 0;
    return std::trunc(value);
}
// -1 for -Infinity, +1 for +Infinity, 0 otherwise.
inline int doubleInfinitySign(double value)
{
    if (!std::isinf(value))
        return 0;
    return value < 0 ? -1 : 1;
}
inline bool doubleIsNaN(double value) { return value != value; }
inline bool doubleIsNegativeZero(double value) { return value == 0 && std::signbit(value); }
// The smallest power of two that is at least n and at least 2. n must not exceed 2^31.
uint32_t nextPowerOfTwo(uint32_t n);

} // namespace mvmplus

#include "runtime/classic/ParseIntRadix.h"

#include "runtime/classic/NumberToString.h"

#include <cmath>

namespace tapestry {

namespace {

bool isWhitespace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

template <class Unit> bool parseIntRadixOf(const Unit* text, int32_t* out, int32_t radix, bool strict)
{
    if (!text || radix < 2 || radix > 36)
        return false;
    while (isWhitespace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!*text)
        return false;
    uint32_t value = 0;
    bool anyDigit = false;
    for (;; ++text) {
        int32_t digit = digitValue36(static_cast<uint32_t>(*text));
        if (digit < 0 || digit >= radix)
            break;
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
        anyDigit = true;
    }
    if (strict && *text)
        return false;
    *out = static_cast<int32_t>(negative ? 0u - value : value);
    return anyDigit;
}

} // namespace

const char* skipWhitespace(const char* text)
{
    while (isWhitespace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

const char16_t* skipWhitespace(const char16_t* text)
{
    while (isWhitespace(*text))
        ++text;
    return text;
}

const char* parseSign(const char* text, bool* negative)
{
    *negative = false;
    if (*text == '-') {
        *negative = true;
        return text + 1;
    }
    return *text == '+' ? text + 1 : text;
}

int32_t digitValue36(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int32_t>(c - '0');
    if (c >= 'a' && c <= 'z')
        return static_cast<int32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return static_cast<int32_t>(c - 'A' + 10);
    return -1;
}

int32_t hexDigitValue(uint32_t c)
{
    int32_t digit = digitValue36(c);
    return digit < 16 ? digit : -1;
}

bool parseIntRadix(const char* text, int32_t* out, int32_t radix, bool strict)
{
    return parseIntRadixOf(text, out, radix, strict);
}

bool parseIntRadixUtf16(const char16_t* text, int32_t* out, int32_t radix, bool strict)
{
    return parseIntRadixOf(text, out, radix, strict);
}

bool parseDouble(const char* text, double* out, bool strict)
{
    if (!text)
        return false;
    bool negative = false;
    text = parseSign(skipWhitespace(text), &negative);
    const char* mantissa = text;
    int64_t integerDigits = 0;
    int64_t digitCount = 0;
    while (*text >= '0' && *text <= '9') {
        ++integerDigits;
        ++text;
    }
    digitCount = integerDigits;
    const char* fraction = nullptr;
    if (*text == '.') {
        fraction = ++text;
        while (*text >= '0' && *text <= '9')
            ++text;
        digitCount += text - fraction;
    }
    if (!digitCount)
        return false;
    // Exponents are bounded far beyond the double range so that long texts cannot overflow.
    constexpr int64_t kExponentBound = 100000000;
    int64_t exponent = 0;
    if (*text == 'e' || *text == 'E') {
        bool exponentNegative = false;
        text = parseSign(text + 1, &exponentNegative);
        while (*text >= '0' && *text <= '9') {
            if (exponent < kExponentBound)
                exponent = exponent * 10 + (*text - '0');
            ++text;
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    if (strict && *text)
        return false;
    auto clampPower = [](int64_t p) {
        return static_cast<int32_t>(p > kExponentBound ? kExponentBound : p < -kExponentBound ? -kExponentBound : p);
    };
    int64_t power = integerDigits - 1 + exponent;
    double value = 0;
    for (const char* c = mantissa; c < mantissa + integerDigits; ++c)
        value += scalePow10(*c - '0', clampPower(power--));
    if (fraction) {
        for (const char* c = fraction; *c >= '0' && *c <= '9'; ++c)
            value += scalePow10(*c - '0', clampPower(power--));
    }
    *out = negative ? -value : value;
    return true;
}

bool hasHexPrefix(const char* text)
{
    if (!text)
        return false;
    bool negative = false;
    const char* rest = parseSign(text, &negative);
    return rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
}

bool isOctalText(const char* text)
{
    if (!text)
        return false;
    bool negative = false;
    const char* rest = parseSign(text, &negative);
    if (*rest != '0')
        return false;
    for (++rest; *rest; ++rest) {
        if (*rest < '0' || *rest > '7')
            return false;
    }
    return true;
}

double parseIntegerRadix(const char* text, int32_t radix)
{
    if (!text || radix < 2 || radix > 36)
        return NAN;
    bool negative = false;
    const char* rest = parseSign(skipWhitespace(text), &negative);
    if (!*rest)
        return NAN;
    double value = 0;
    bool anyDigit = false;
    for (;; ++rest) {
        int32_t digit = digitValue36(static_cast<unsigned char>(*rest));
        if (digit < 0 || digit >= radix)
            break;
        value = value * radix + digit;
        anyDigit = true;
    }
    if (!anyDigit)
        return NAN;
    return negative ? -value : value;
}

} // namespace tapestry

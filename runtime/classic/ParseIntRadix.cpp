#include "runtime/classic/ParseIntRadix.h"

namespace tapestry {

namespace {

int32_t digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

bool isLeadingSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

} // namespace

int32_t parseIntRadix(const char* text, int32_t* out, int32_t radix, bool strict)
{
    *out = 0;
    if (!text || radix < 2 || radix > 36)
        return 0;
    while (isLeadingSpace(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Accumulated as a magnitude that stops growing past the largest one int32_t can hold.
    constexpr int64_t kLimit = int64_t(INT32_MAX) + 1;
    int64_t magnitude = 0;
    bool anyDigit = false;
    for (; digitValue(*text) < radix; ++text) {
        anyDigit = true;
        magnitude = magnitude * radix + digitValue(*text);
        if (magnitude > kLimit)
            magnitude = kLimit;
    }
    if (!anyDigit)
        return 0;
    if (strict) {
        while (*text == ' ')
            ++text;
        if (*text)
            return 0;
    }
    if (negative)
        *out = static_cast<int32_t>(-magnitude);
    else
        *out = static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
    return 1;
}

} // namespace tapestry

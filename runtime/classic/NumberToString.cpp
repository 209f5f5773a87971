#include "runtime/classic/NumberToString.h"

#include "runtime/foundation/containers/CStringRoutines.h"

#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

constexpr double kLog10Of2 = 0.301029995663981;

// Writes the radix digits of value into out (NUL-terminated) and gives the length.
template <class Unit> int32_t writeRadix(int32_t value, int32_t radix, Unit* out)
{
    if (value == 0) {
        out[0] = '0';
        out[1] = 0;
        return 1;
    }
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[33];
    int32_t count = 0;
    while (magnitude) {
        uint32_t digit = magnitude % static_cast<uint32_t>(radix);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= static_cast<uint32_t>(radix);
    }
    int32_t length = 0;
    if (value < 0)
        out[length++] = '-';
    while (count)
        out[length++] = static_cast<Unit>(digits[--count]);
    out[length] = 0;
    return length;
}

int32_t integerPart(double m) { return static_cast<int32_t>(m); }

// The number's text into out (at least kNumberTextUnits bytes).
void formatNumber(double x, char* out)
{
    if (std::isnan(x)) {
        std::strcpy(out, "NaN");
        return;
    }
    if (std::isinf(x)) {
        std::strcpy(out, x < 0 ? "-Infinity" : "Infinity");
        return;
    }
    double rounded = std::nearbyint(x);
    if (rounded == x && rounded > -2147483648.0 && rounded <= 2147483647.0) {
        writeRadix(static_cast<int32_t>(rounded), 10, out);
        return;
    }
    bool negative = x < 0;
    double a = std::fabs(x);
    int binaryExponent = 0;
    std::frexp(a, &binaryExponent);
    int32_t u = static_cast<int32_t>(std::round((binaryExponent - 1) * kLog10Of2));
    double m = scalePow10(a, -u);
    if (integerPart(m) == 0) {
        m = scalePow10(a, 1 - u);
        --u;
    }
    if (m >= 10) {
        m = scalePow10(a, -u - 1);
        ++u;
    }

    char* text = out;
    int32_t length = 0;
    if (negative)
        text[length++] = '-';
    const int32_t spare = length;
    text[length++] = '0';
    auto nextDigit = [&m]() {
        int32_t digit = integerPart(m);
        m = (m - digit) * 10;
        return static_cast<char>('0' + digit);
    };
    const bool exponentForm = u >= 15 || u <= -6;
    if (exponentForm) {
        text[length++] = nextDigit();
        text[length++] = '.';
        for (int32_t i = 0; i < 14; ++i)
            text[length++] = nextDigit();
    } else if (u < 0) {
        text[length++] = '0';
        text[length++] = '.';
        for (int32_t i = 0; i < -u - 1; ++i)
            text[length++] = '0';
        for (int32_t i = 0; i < 15; ++i)
            text[length++] = nextDigit();
    } else {
        for (int32_t i = 0; i <= u; ++i)
            text[length++] = nextDigit();
        text[length++] = '.';
        for (int32_t i = u + 1; i < 15; ++i)
            text[length++] = m == 0 ? '0' : nextDigit();
    }
    // Round on the next digit, carrying leftwards over '9's; the spare '0' takes a carry out of the
    // first digit.
    if (integerPart(m) >= 5) {
        for (int32_t i = length - 1; i >= spare; --i) {
            if (text[i] == '.' || text[i] == '-')
                continue;
            if (text[i] == '9') {
                text[i] = '0';
                continue;
            }
            ++text[i];
            break;
        }
    }
    while (length > spare + 1 && text[length - 1] == '0')
        --length;
    if (text[length - 1] == '.')
        --length;
    text[length] = 0;
    if (exponentForm) {
        // A carry out of the first digit leaves "10": the mantissa is 1 and the exponent one more.
        if (text[spare] != '0') {
            length = spare;
            text[length++] = '1';
            ++u;
        }
        bool anyNonZero = false;
        for (int32_t i = spare; i < length; ++i)
            anyNonZero |= text[i] >= '1' && text[i] <= '9';
        if (!anyNonZero) {
            text[length++] = '1';
            ++u;
        }
        text[length++] = 'e';
        if (u >= 1)
            text[length++] = '+';
        length += writeRadix(u, 10, text + length);
        text[length] = 0;
    }
    if (text[spare] == '0' && text[spare + 1] != '.')
        std::memmove(text + spare, text + spare + 1, std::strlen(text + spare + 1) + 1);
}

} // namespace

double scalePow10(double x, int32_t n)
{
    uint32_t bits = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    double p = 10;
    while (bits) {
        if (bits & 1)
            x = n < 0 ? x / p : x * p;
        p *= p;
        bits >>= 1;
    }
    return x;
}

char* numberToString(double value)
{
    char text[kNumberTextUnits];
    formatNumber(value, text);
    return duplicateCString(text);
}

void numberToUtf16(double value, char16_t* buffer)
{
    char text[kNumberTextUnits];
    formatNumber(value, text);
    int32_t i = 0;
    for (; text[i]; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[i] = 0;
}

char* intToStringRadix(int32_t value, int32_t radix)
{
    if (radix < 2 || radix > 36)
        return nullptr;
    char text[34];
    writeRadix(value, radix, text);
    return duplicateCString(text);
}

bool intToUtf16Radix(int32_t value, char16_t* buffer, int32_t radix)
{
    if (radix < 2 || radix > 36)
        return false;
    writeRadix(value, radix, buffer);
    return true;
}

uint32_t toUint32(double value)
{
    if (!std::isfinite(value))
        return 0;
    double magnitude = std::floor(std::fabs(value));
    double signedValue = value < 0 ? -magnitude : magnitude;
    if (std::fabs(signedValue) > 4294967295.0)
        signedValue = std::fmod(signedValue, 4294967296.0);
    if (signedValue < 0)
        signedValue += 4294967296.0;
    return static_cast<uint32_t>(signedValue);
}

} // namespace tapestry

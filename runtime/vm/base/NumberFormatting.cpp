#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/DoubleDigitGenerator.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/PrecisionDigits.h"
#include "runtime/vm/base/ShortestDigits.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace mvmplus {

namespace {

constexpr char kDigitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int32_t kMaxPrecision = 21;

// Text under construction: room for the longest layout, written left to right.
class TextBuilder {
public:
    void put(char c) { m_chars[m_length++] = c; }
    void putDigit(int digit) { put(static_cast<char>('0' + digit)); }
    void putZeros(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            put('0');
    }
    void putChars(const char* chars, int32_t count)
    {
        std::memcpy(m_chars + m_length, chars, static_cast<size_t>(count));
        m_length += count;
    }
    void putDecimal(int32_t value)
    {
        char buffer[kDecimalIntegerTextBufferSize];
        int32_t length = sizeof(buffer);
        const char* text = integerToText(value, buffer, length, 10, false);
        for (int32_t i = 0; i < length; ++i)
            put(text[i]);
    }
    // Adds one to the last digit, carrying to the left over nines and skipping the point. Returns
    // true when the carry goes out of the first character at `first`.
    bool incrementLastDigit(int32_t first)
    {
        for (int32_t i = m_length - 1; i >= first; --i) {
            if (m_chars[i] == '.')
                continue;
            if (m_chars[i] != '9') {
                ++m_chars[i];
                return false;
            }
            m_chars[i] = '0';
        }
        return true;
    }
    char& at(int32_t index) { return m_chars[index]; }
    int32_t length() const { return m_length; }
    void truncate(int32_t length) { m_length = length; }
    std::string_view view(int32_t from) const { return { m_chars + from, static_cast<size_t>(m_length - from) }; }

private:
    char m_chars[NumberText::kCapacity];
    int32_t m_length = 0;
};

// The digits of |value| for the layouts: the generator's digits in precision mode, then -1 for ever
// (zero has none at all and takes k = 1, so that it lays out as the digit 0). The 128-bit fast path
// gives the same digits, as many as the layout reads, wherever it decides them.
class DigitSource {
public:
    DigitSource(double magnitude, int32_t precision, DigitPlaces places)
    {
        if (magnitude == 0)
            return;
        if (fastPrecisionDigits(magnitude, precision, places, m_fast)) {
            m_k = m_fast.k;
            return;
        }
        m_generator.emplace(magnitude, true, precision);
        m_k = m_generator->k();
    }
    int32_t k() const { return m_k; }
    int next()
    {
        if (m_generator)
            return m_generator->nextDigit();
        return m_read < m_fast.count ? m_fast.digits[m_read++] - '0' : -1;
    }
    // A digit to write in modes that fill with zeros after the end.
    int nextOrZero()
    {
        int digit = next();
        return digit < 0 ? 0 : digit;
    }
    void putDigits(TextBuilder& text, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            text.putDigit(nextOrZero());
    }

private:
    std::optional<DoubleDigitGenerator> m_generator;
    PrecisionDigits m_fast { {}, 0, 1 };
    int32_t m_k = 1;
    int32_t m_read = 0;
};

void putExponent(TextBuilder& text, int32_t exponent)
{
    if (!exponent)
        return;
    text.put('e');
    if (exponent > 0)
        text.put('+');
    if (exponent <= -1000 || exponent >= 1000) {
        text.putDecimal(exponent);
        return;
    }
    // The exponents of doubles have at most three digits.
    if (exponent < 0) {
        text.put('-');
        exponent = -exponent;
    }
    if (exponent >= 100)
        text.putDigit(exponent / 100);
    if (exponent >= 10)
        text.putDigit(exponent / 10 % 10);
    text.putDigit(exponent % 10);
}

// The shortest digits of a positive double: from the 128-bit fast path wherever it decides them
// (they are the generator's digits), else from the generator.
void shortestDigitsOf(double magnitude, ShortestDigits& out)
{
    if (fastShortestDigits(magnitude, out))
        return;
    DoubleDigitGenerator generator(magnitude, false, 0);
    out.k = generator.k();
    out.count = 0;
    for (int digit = generator.nextDigit(); digit >= 0 && out.count < ShortestDigits::kCapacity;
         digit = generator.nextDigit())
        out.digits[out.count++] = static_cast<char>('0' + digit);
}

void layOutShortest(TextBuilder& text, const ShortestDigits& digits)
{
    int32_t k = digits.k;
    int32_t n = k - 1;
    int32_t count = digits.count;
    if (k >= 1 && n <= 20) {
        if (count <= k) {
            text.putChars(digits.digits, count);
            text.putZeros(k - count);
            return;
        }
        text.putChars(digits.digits, k);
        text.put('.');
        text.putChars(digits.digits + k, count - k);
        return;
    }
    if (k <= 0 && n >= -6) {
        text.put('0');
        text.put('.');
        text.putZeros(-k);
        text.putChars(digits.digits, count);
        return;
    }
    text.put(digits.digits[0]);
    if (count > 1) {
        text.put('.');
        text.putChars(digits.digits + 1, count - 1);
    }
    putExponent(text, n);
}

// Scientific layout: d1, then "." and `fraction` digits when there are any. With rounding, a carry
// out of d1 leaves 1 followed by zeros and raises the exponent.
void layOutScientific(TextBuilder& text, DigitSource& digits, int32_t fraction, bool round)
{
    int32_t first = text.length();
    int32_t exponent = digits.k() - 1;
    digits.putDigits(text, 1);
    if (fraction > 0) {
        text.put('.');
        digits.putDigits(text, fraction);
    }
    if (round && digits.next() >= 5 && text.incrementLastDigit(first)) {
        text.at(first) = '1';
        ++exponent;
    }
    putExponent(text, exponent);
}

} // namespace

NumberText::NumberText(std::string_view text)
    : m_length(static_cast<int32_t>(text.size()))
{
    if (text.size() > static_cast<size_t>(kCapacity))
        fatalStop("NumberText: text longer than its capacity");
    std::memcpy(m_chars, text.data(), text.size());
}

NumberText doubleToString(double value, NumberFormatMode mode, int32_t precision, uint32_t compatibilityFlags)
{
    if (std::isnan(value))
        return NumberText("NaN");
    if (std::isinf(value))
        return NumberText(value < 0 ? "-Infinity" : "Infinity");
    if (mode == NumberFormatMode::Shortest && value > INT32_MIN && value <= INT32_MAX && value == std::trunc(value)) {
        TextBuilder text;
        text.putDecimal(static_cast<int32_t>(value));
        return NumberText(text.view(0));
    }
    int32_t p = precision < 0 ? 0 : precision > kMaxPrecision ? kMaxPrecision : precision;

    TextBuilder text;
    if (value < 0)
        text.put('-');
    if (mode == NumberFormatMode::Shortest) {
        ShortestDigits digits;
        if (value == 0) {
            // Zero has no digit of its own and lays out as the digit 0.
            digits.count = 0;
            digits.k = 1;
        } else {
            shortestDigitsOf(std::fabs(value), digits);
        }
        layOutShortest(text, digits);
        return NumberText(text.view(0));
    }
    int32_t start = text.length();
    DigitSource digits(
        std::fabs(value), p, mode == NumberFormatMode::Fixed ? DigitPlaces::Fraction : DigitPlaces::Significant);
    int32_t k = digits.k();

    switch (mode) {
    case NumberFormatMode::Shortest:
        break;
    case NumberFormatMode::Exponential:
        // toExponential keeps the generator's digits as they are: no rounding.
        layOutScientific(text, digits, p, false);
        return NumberText(text.view(0));
    case NumberFormatMode::Precision:
        if (k > p) {
            layOutScientific(text, digits, p - 1, true);
            return NumberText(text.view(0));
        }
        break;
    case NumberFormatMode::Fixed:
        break;
    }

    // Fixed layouts: a spare zero in front takes a carry out of the first digit. Below 1 the spare
    // zero is the 0 before the point.
    text.put('0');
    bool round = true;
    if (k >= 1) {
        digits.putDigits(text, k);
        int32_t fraction = mode == NumberFormatMode::Fixed ? p : p - k;
        if (fraction > 0) {
            text.put('.');
            digits.putDigits(text, fraction);
        }
    } else {
        text.put('.');
        if (mode == NumberFormatMode::Fixed) {
            int32_t zeros = -k < p ? -k : p;
            text.putZeros(zeros);
            digits.putDigits(text, p - zeros);
            if (compatibilityFlags & kCompatibilityFixedNoRoundingPastPrecision) {
                // The first significant digit decides the rounding only when it is the digit just
                // past the precision; further right, every kept place is a zero.
                round = -k <= p;
                if (!p)
                    text.truncate(text.length() - 1);
            }
        } else {
            text.putZeros(-k);
            digits.putDigits(text, p);
        }
    }
    if (round && digits.next() >= 5)
        text.incrementLastDigit(start);
    // The spare zero stays only in front of the point.
    if (text.at(start) == '0' && text.length() > start + 1 && text.at(start + 1) != '.') {
        if (!start)
            return NumberText(text.view(1));
        text.at(start) = '-';
        return NumberText(text.view(start));
    }
    return NumberText(text.view(0));
}

NumberText doubleIntegerPartToString(double value, int32_t radix)
{
    if (std::isnan(value) || std::isinf(value))
        return doubleToString(value, NumberFormatMode::Shortest, 15);
    if (radix < 2 || radix > 36)
        return NumberText();
    double magnitude = std::floor(std::fabs(value));
    if (magnitude < 1)
        return NumberText("0");
    // Digits from the end by repeated floating division; at most 1,024 of them in radix 2.
    char buffer[NumberText::kCapacity];
    int32_t position = NumberText::kCapacity;
    while (magnitude >= 1) {
        double digit = std::fmod(magnitude, radix);
        buffer[--position] = kDigitChars[static_cast<int>(digit)];
        magnitude = std::floor((magnitude - digit) / radix);
    }
    if (value < 0)
        buffer[--position] = '-';
    return NumberText(std::string_view(buffer + position, static_cast<size_t>(NumberText::kCapacity - position)));
}

const char* integerToText(int32_t value, char* buffer, int32_t& length, int32_t radix, bool isUnsigned)
{
    if (radix < 2 || radix > 36)
        return nullptr;
    bool negative = !isUnsigned && value < 0;
    // The magnitude as unsigned: exact for INT_MIN as well, in every radix.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[33];
    int32_t count = 0;
    do {
        digits[count++] = kDigitChars[magnitude % static_cast<uint32_t>(radix)];
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude);
    int32_t textLength = count + (negative ? 1 : 0);
    if (length < textLength + 1)
        return nullptr;
    char* end = buffer + length - 1;
    *end = '\0';
    char* text = end - textLength;
    char* out = text;
    if (negative)
        *out++ = '-';
    while (count)
        *out++ = digits[--count];
    length = textLength;
    return text;
}

uint32_t nextPowerOfTwo(uint32_t n)
{
    if (n > 0x80000000u)
        fatalStop("nextPowerOfTwo: no 32-bit power of two is that large");
    return n <= 2 ? 2 : std::bit_ceil(n);
}

} // namespace mvmplus

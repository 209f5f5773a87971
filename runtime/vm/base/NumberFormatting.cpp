#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/DoubleDigitGenerator.h"
#include "runtime/vm/base/NumberText.h"
#include "runtime/vm/base/PrecisionDigits.h"
#include "runtime/vm/base/ShortestDigits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        if (count <= 0)
            return;
        std::memset(m_chars + m_length, '0', static_cast<size_t>(count));
        m_length += count;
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

namespace {

// The layouts over the digits of DigitSource (the generator's digits), for every mode.
NumberText layOutFromDigits(double value, NumberFormatMode mode, int32_t precision, uint32_t compatibilityFlags)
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

// ---- toFixed through the exact conversion ----
//
// The layouts round the generator's digits half up at the digit after the last place kept. Where
// the generator's digits are the exact expansion of the value through that digit, and the value does
// not lie exactly halfway between two texts, this is the correctly rounded text that std::to_chars
// writes in fixed form. The generator's digits end early only where the value lies within its
// margin (half a unit in the last place over 10^precision) of a decimal with fewer places, and a
// double whose lowest set bit is at 2^e lies at least 2^e / 5^j from any decimal of j places that it
// does not equal, more than that margin for every j up to precision + 1 once the precision is 2 or
// more. That covers every value below 2^53 (from 10^-(precision+1) on; smaller values keep only
// the rounding of their first digit). At or above 2^53 the value is an integer whose digits the
// generator ends where its margin first holds a number with fewer digits: those digits are found
// from the exact integer digits of the value, deciding each step with a margin of error, and every
// step too close to call goes to the generator.

constexpr int32_t kLeastCharconvPrecision = 2;
// The relative distance under which a floating comparison of the integer path is not trusted.
constexpr double kUndecided = 1e-9;

// 10^-(p+1) for the precisions 0 to 21.
constexpr long double kLeastPlaces[kMaxPrecision + 1] = { 1e-1L, 1e-2L, 1e-3L, 1e-4L, 1e-5L, 1e-6L, 1e-7L, 1e-8L, 1e-9L,
    1e-10L, 1e-11L, 1e-12L, 1e-13L, 1e-14L, 1e-15L, 1e-16L, 1e-17L, 1e-18L, 1e-19L, 1e-20L, 1e-21L, 1e-22L };

// 10^n for n from 0 to 399 as long doubles, each within a few hundred units in the last place
// (made by repeated multiplication; the comparisons that use them allow far more).
constexpr int32_t kLongPowersOfTen = 400;
constexpr std::array<long double, kLongPowersOfTen> makeLongPowersOfTen()
{
    std::array<long double, kLongPowersOfTen> powers {};
    long double power = 1;
    for (long double& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}
constexpr std::array<long double, kLongPowersOfTen> kPowersOfTenLong = makeLongPowersOfTen();

long double tenToThe(int32_t n) { return kPowersOfTenLong[static_cast<size_t>(n)]; }

// The value's lowest set bit as a power of two.
int32_t lowestBitExponent(double magnitude)
{
    int exponent;
    double fraction = std::frexp(magnitude, &exponent);
    auto f = static_cast<uint64_t>(std::ldexp(fraction, 53));
    return exponent - 53 + std::countr_zero(f);
}

// Whether the first significant digit of a value below 1 is 5 or more: 1 or 0, or -1 when the
// value lies too close to a place where the generator's first digit could round to another.
int firstDigitFiveOrMore(double magnitude)
{
    // The value scaled into [1, 10) within a few units in the last place of a long double; the
    // generator's margin is far narrower than the band kept clear around 1, 5 and 10.
    int exponent;
    std::frexp(magnitude, &exponent);
    auto places = static_cast<int32_t>(std::floor((1 - exponent) * 0.30102999566398119521));
    long double scaled = magnitude * tenToThe(places);
    while (scaled < 1) {
        scaled *= 10;
        ++places;
    }
    while (scaled >= 10) {
        scaled /= 10;
        --places;
    }
    constexpr long double kBand = 1e-12L;
    if (scaled < 1 + kBand || scaled > 10 - 10 * kBand || std::fabs(scaled - 5) < 5 * kBand)
        return -1;
    return scaled >= 5 ? 1 : 0;
}

// The decimal digits of an integer value from 2^53 on, followed by zeros that the steps of
// layOutLargeInteger may read past the end. Only the first `known` of them are sure to be the exact
// digits; the steps never read further.
struct IntegerDigits {
    static constexpr int32_t kPadding = 64;
    // The digits that the steps read at most: 18 past the place where the margin reaches the
    // first digit's, which is at most precision + 18 places in.
    static constexpr int32_t kSpareDigits = 40;
    // Digits past the known ones that tell whether rounding carried into them.
    static constexpr int32_t kGuardDigits = 4;

    char chars[NumberText::kCapacity];
    int32_t count = 0;
    int32_t known = 0;

    // All the digits, exactly.
    bool readAll(double magnitude)
    {
        auto result = std::to_chars(chars, chars + sizeof(chars) - kPadding, magnitude, std::chars_format::fixed, 0);
        if (result.ec != std::errc())
            return false;
        count = static_cast<int32_t>(result.ptr - chars);
        known = count + kPadding;
        std::memset(chars + count, '0', kPadding);
        return true;
    }
    // The leading digits that the steps read for `precision`, from the value rounded to that many
    // digits and a few guard digits: rounding up changes a digit before the guard digits only by a
    // carry that leaves them all zeros. False when they are, or when the text is not as expected.
    bool readLeading(double magnitude, int32_t precision)
    {
        const int32_t wanted = precision + kSpareDigits + kGuardDigits;
        char scientific[96];
        auto result = std::to_chars(scientific, scientific + sizeof(scientific), magnitude,
            std::chars_format::scientific, static_cast<int>(wanted - 1));
        if (result.ec != std::errc())
            return false;
        // d.ddd...e+XX or e+XXX.
        const char* exponentAt = scientific + wanted + 1;
        if (result.ptr - exponentAt < 4 || exponentAt[0] != 'e' || exponentAt[1] != '+')
            return false;
        int32_t exponent = 0;
        for (const char* c = exponentAt + 2; c < result.ptr; ++c)
            exponent = exponent * 10 + (*c - '0');
        count = exponent + 1;
        chars[0] = scientific[0];
        std::memcpy(chars + 1, scientific + 2, static_cast<size_t>(wanted - 1));
        std::memset(chars + wanted, '0', kPadding);
        if (count <= wanted) {
            // The value has no more digits than that: they are exact, and zeros follow.
            known = count + kPadding;
            return true;
        }
        known = wanted - kGuardDigits;
        return std::memcmp(chars + known, "0000", kGuardDigits) != 0;
    }
};

enum class LargeIntegerLayout { Done, Undecided, ShortOfDigits };

// The generator's digits of an integer value from 2^53 on (margins of 2^(e-1) / 10^precision above
// and, at the lower edge of a binade, half that below), laid out in fixed form. Undecided when a
// step is too close to call; short of digits when a step would read past the known digits.
LargeIntegerLayout layOutLargeInteger(
    TextBuilder& text, double magnitude, int32_t precision, const IntegerDigits& integerDigits)
{
    constexpr int32_t kPadding = IntegerDigits::kPadding;
    const char* digits = integerDigits.chars;
    const int32_t k = integerDigits.count;
    const int32_t known = integerDigits.known;
    auto digitAt = [&](int32_t j) { return static_cast<uint64_t>(digits[j] - '0'); };
    // The 19 digits after position i, as an integer: two blocks of eight digits, each read as one
    // word and combined pairwise (no carry crosses a byte, pair or half), and three more.
    auto eightDigits = [&](int32_t j) {
        uint64_t word;
        std::memcpy(&word, digits + j, 8);
        word = (word & 0x0f0f0f0f0f0f0f0fu) * 10 + (word >> 8 & 0x0f0f0f0f0f0f0f0fu);
        word = (word & 0x00ff00ff00ff00ffu) * 100 + (word >> 16 & 0x00ff00ff00ff00ffu);
        return (word & 0xffffu) * 10000 + (word >> 32 & 0xffffu);
    };
    auto windowAt = [&](int32_t i) {
        const uint64_t last = digitAt(i + 16) * 100 + digitAt(i + 17) * 10 + digitAt(i + 18);
        return (eightDigits(i) * 100000000 + eightDigits(i + 8)) * 1000 + last;
    };
    // The fraction 0.d(i+1) d(i+2) ... of the digits after position i: short by less than 10^-19,
    // and within a few units in the last place of a double of its value.
    auto tailOf = [](uint64_t window) { return static_cast<double>(window) * 1e-19; };
    auto undecided = [](double a, double b) { return std::fabs(a - b) <= kUndecided * std::fabs(b) + 1e-18; };

    int exponent;
    double fraction = std::frexp(magnitude, &exponent);
    bool binadeEdge = fraction == 0.5;
    int32_t e = exponent - 53;
    // The generator's estimate of k is k or k - 1. From k it first writes a value within the
    // upper margin of 10^k as 10^k; from k - 1 it goes straight to the digits.
    auto estimate = static_cast<int32_t>(std::ceil((exponent - 1) * 0.3010299956639812 - 1e-10));
    if (estimate != k && estimate != k - 1)
        return LargeIntegerLayout::Undecided;
    // The upper margin, 2^(e-1) / 10^precision, in units of the first digit's place (times 10^i at
    // digit i), and its decimal logarithm.
    long double firstUpper = std::ldexp(1.0L, e - 1) / tenToThe(precision + k);
    double marginPlaces = (e - 1) * 0.30102999566398119521 - (precision + k);
    double rest = tailOf(windowAt(0));
    double upper = static_cast<double>(firstUpper);
    if (estimate == k && undecided(rest + upper, 1))
        return LargeIntegerLayout::Undecided;
    if (estimate == k && rest + upper >= 1) {
        text.put('1');
        text.putZeros(k);
    } else {
        // At digit i the margin is below 10^-(r+1) for r = floor(-(marginPlaces + i)) - 2 (one place
        // spare for rounding): a tail whose first r digits are neither all zeros nor all nines lies
        // in [10^-r, 1 - 10^-r] and ends nothing, which the digits themselves say.
        auto allZerosOrNines = [&](int32_t from, int32_t count) {
            char first = digits[from];
            if (first != '0' && first != '9')
                return false;
#if defined(__SSE2__)
            // At most 32 digits (kPadding / 2), all written: compared 16 at a time.
            const __m128i same = _mm_set1_epi8(first);
            const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + from)), same)))
                | static_cast<uint32_t>(_mm_movemask_epi8(
                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + from + 16)), same)))
                    << 16;
            const uint32_t wanted = count >= 32 ? ~0u : (1u << count) - 1;
            return (equal & wanted) == wanted;
#else
            for (int32_t j = 1; j < count; ++j) {
                if (digits[from + j] != first)
                    return false;
            }
            return true;
#endif
        };
        int32_t i = 1;
        int32_t places = std::min(static_cast<int32_t>(std::floor(-(marginPlaces + 1))) - 2, kPadding / 2);
        for (int32_t r = places; r >= 1 && i <= k; --r, ++i) {
            if (allZerosOrNines(i, r))
                break;
        }
        text.putChars(digits, i - 1);
        upper = static_cast<double>(firstUpper * tenToThe(i - 1));
        uint64_t window = windowAt(i - 1);
        for (;; ++i) {
            if (i + 18 >= known)
                return LargeIntegerLayout::ShortOfDigits;
            upper *= 10;
            window = window % 1000000000000000000u * 10 + digitAt(i + 18);
            double lower = binadeEdge ? upper / 2 : upper;
            rest = tailOf(window);
            if (undecided(rest, lower) || undecided(rest + upper, 1))
                return LargeIntegerLayout::Undecided;
            bool low = rest <= lower;
            bool high = rest + upper >= 1;
            int digit = digits[i - 1] - '0';
            if (!low && !high) {
                text.putDigit(digit);
                continue;
            }
            if (low && high) {
                if (undecided(2 * rest, 1))
                    return LargeIntegerLayout::Undecided;
                digit += 2 * rest < 1 ? 0 : 1;
            } else if (high) {
                ++digit;
            }
            if (digit > 9)
                return LargeIntegerLayout::Undecided;
            text.putDigit(digit);
            break;
        }
        text.putZeros(k - i);
    }
    text.put('.');
    text.putZeros(precision);
    return LargeIntegerLayout::Done;
}

// toFixed's text without the generator where it is known to be the same; false otherwise.
bool layOutFixedByCharconv(TextBuilder& text, double value, int32_t precision, uint32_t compatibilityFlags)
{
    if (precision < kLeastCharconvPrecision || value == 0)
        return false;
    double magnitude = std::fabs(value);
    if (value < 0)
        text.put('-');
    if (magnitude >= 0x1p53) {
        // The leading digits are enough but for rare values, which take all of them.
        const int32_t start = text.length();
        IntegerDigits digits;
        if (digits.readLeading(magnitude, precision)) {
            LargeIntegerLayout layout = layOutLargeInteger(text, magnitude, precision, digits);
            if (layout != LargeIntegerLayout::ShortOfDigits)
                return layout == LargeIntegerLayout::Done;
            text.truncate(start);
        }
        return digits.readAll(magnitude)
            && layOutLargeInteger(text, magnitude, precision, digits) == LargeIntegerLayout::Done;
    }
    long double smallest = kLeastPlaces[precision];
    if (std::fabs(static_cast<long double>(magnitude) - smallest) <= kUndecided * smallest)
        return false;
    if (magnitude < smallest) {
        // Every kept place is 0; the first significant digit rounds the last one unless the
        // compatibility flag keeps it from doing so.
        text.put('0');
        text.put('.');
        text.putZeros(precision);
        if (compatibilityFlags & kCompatibilityFixedNoRoundingPastPrecision)
            return true;
        int roundsUp = firstDigitFiveOrMore(magnitude);
        if (roundsUp < 0)
            return false;
        if (roundsUp)
            text.at(text.length() - 1) = '1';
        return true;
    }
    // Exactly halfway: the layouts round up, std::to_chars to even.
    if (lowestBitExponent(magnitude) == -(precision + 1))
        return false;
    char* out = &text.at(text.length());
    auto result = std::to_chars(out, out + NumberText::kCapacity - text.length(), magnitude, std::chars_format::fixed,
        static_cast<int>(precision));
    if (result.ec != std::errc())
        return false;
    text.truncate(text.length() + static_cast<int32_t>(result.ptr - out));
    return true;
}

} // namespace

NumberText doubleToString(double value, NumberFormatMode mode, int32_t precision, uint32_t compatibilityFlags)
{
    if (mode == NumberFormatMode::Fixed && std::isfinite(value)) {
        TextBuilder text;
        int32_t p = precision < 0 ? 0 : precision > kMaxPrecision ? kMaxPrecision : precision;
        if (layOutFixedByCharconv(text, value, p, compatibilityFlags))
            return NumberText(text.view(0));
    }
    return layOutFromDigits(value, mode, precision, compatibilityFlags);
}

NumberText fixedTextFromDigits(double value, int32_t precision, uint32_t compatibilityFlags)
{
    return layOutFromDigits(value, NumberFormatMode::Fixed, precision, compatibilityFlags);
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
    // The digits, most significant first.
    char digits[33];
    int32_t count = 0;
    if (radix == 10) {
        count = static_cast<int32_t>(std::to_chars(digits, digits + sizeof(digits), magnitude).ptr - digits);
    } else {
        do {
            digits[count++] = kDigitChars[magnitude % static_cast<uint32_t>(radix)];
            magnitude /= static_cast<uint32_t>(radix);
        } while (magnitude);
        std::reverse(digits, digits + count);
    }
    int32_t textLength = count + (negative ? 1 : 0);
    if (length < textLength + 1)
        return nullptr;
    char* end = buffer + length - 1;
    *end = '\0';
    char* text = end - textLength;
    char* out = text;
    if (negative)
        *out++ = '-';
    std::memcpy(out, digits, static_cast<size_t>(count));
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

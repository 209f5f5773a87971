/*
 * Checks the text-to-number parsers against tables, against strtod and against exact decimal
 * arithmetic done on digit strings. Small wrappers run the table cases on 8-bit and 16-bit text
 * and turn a failed parse into NaN, so that one bitwise comparison serves them all. For rounding,
 * doubles are expanded to their full decimal value, the exact midpoint of two neighbours is
 * computed, and the parser must send it to the even one. Later tests write one value in a short
 * and a long form, which must agree. The random generators have fixed seeds.
 */
#include "runtime/vm/base/NumberText.h"
#include "tests/runtime/vm/base/SpecialDoubles.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace mvmplus {
namespace {

// Copies char by char, which is right for ASCII only: where char is signed, a byte such as 0xA0
// would widen to 0xFFA0. The Latin-1 and wide whitespace cases call stringToNumber directly
// instead.
std::u16string widen(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Runs a parser on the 8-bit and the 16-bit form of the text and checks that both agree.
template <typename Parse> double onBothWidths(std::string_view text, Parse parse)
{
    auto narrow = reinterpret_cast<const uint8_t*>(text.data());
    std::u16string wide = widen(text);
    double fromNarrow = parse(narrow, static_cast<int32_t>(text.size()));
    double fromWide = parse(wide.data(), static_cast<int32_t>(wide.size()));
    // Comparing bits rather than values lets two NaN results match and tells -0 from +0.
    EXPECT_EQ(std::bit_cast<uint64_t>(fromNarrow), std::bit_cast<uint64_t>(fromWide)) << text;
    return fromNarrow;
}

double toNumber(std::string_view text)
{
    return onBothWidths(text, [](auto units, int32_t length) { return stringToNumber(units, length); });
}

// parseDecimal's result, or NaN when it fails.
double decimal(std::string_view text, bool strict)
{
    return onBothWidths(text, [strict](auto units, int32_t length) {
        // No table row expects 12345, so a parser that reports success without storing a result
        // shows up as a mismatch.
        double out = 12345;
        // A failed parse becomes NaN here, so whatever the parser left in the output on failure
        // goes unchecked.
        return parseDecimal(units, length, out, strict) ? out : nan;
    });
}

double integerText(std::string_view text, int32_t radix, bool strict)
{
    return onBothWidths(
        text, [radix, strict](auto units, int32_t length) { return parseIntegerText(units, length, radix, strict); });
}

void expectSameDouble(double actual, double expected, std::string_view text)
{
    // Any NaN is accepted whatever its sign or payload; every other result must match bit for bit,
    // which also separates the two zeros.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << '"' << text << "\" gave " << actual;
        return;
    }
    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected))
        << '"' << text << "\" gave " << actual << ", expected " << expected;
}

TEST(StringToNumber, DecimalThenIntegerThenNaN)
{
    struct Case {
        const char* text;
        double expected;
    };
    // The rows near 2^53 pin down ties. 9007199254740993 is 2^53 + 1, midway between 2^53 and 2^53
    // + 2, and goes down to the even mantissa; 2^53 + 3 goes up to 2^53 + 4 for the same reason. A
    // single 1 far behind the decimal point lifts the first one above the tie, so the parser must
    // not drop trailing digits unseen.
    const Case cases[] = {
        { "", 0 },
        { "   ", 0 },
        { "0x1F", 31 },
        { "0X1f", 31 },
        { "-0x10", -16 },
        { " 12 ", 12 },
        { "\t\n\v\f\r12\r\n", 12 },
        { "1e", 1 }, // an exponent marker without digits counts as exponent 0
        { "1e-", nan },
        { "1e+", nan },
        { "1e+x", nan },
        { "Infinity ", inf },
        { " -Infinity", -inf },
        { "+Infinity", inf },
        { "Infinityx", nan },
        { "infinity", nan },
        { "Infinit", nan },
        { "0x", nan },
        { ".5", 0.5 },
        { "+.5", 0.5 },
        { "5.", 5 },
        { ".", nan },
        { "-", nan },
        { "1.5.5", nan },
        { "--1", nan },
        { "-0", -0.0 },
        { "-0.0e5", -0.0 },
        { "1_000", nan },
        { "1e1000", inf },
        { "-1e1000", -inf },
        { "1e-1000", 0 },
        { "-1e-1000", -0.0 },
        { "0e99999999999999999999", 0 },
        { "1e-99999999999999999999", 0 },
        { "1e99999999999999999999", inf },
        { "123.456e2", 12345.6 },
        { "1e23", 1e23 },
        { "1e-7", 1e-7 },
        { "2.2250738585072014e-308", 2.2250738585072014e-308 },
        { "4.9406564584124654e-324", 5e-324 },
        { "2.4703282292062328e-324", 5e-324 }, // just above half the smallest denormal
        { "2.4703282292062327e-324", 0 }, // just below
        { "1.7976931348623157e308", DBL_MAX },
        { "1.7976931348623159e308", inf },
        { "9007199254740993", 9007199254740992.0 }, // a tie: to the even mantissa
        { "9007199254740995", 9007199254740996.0 },
        { "9007199254740993.000000000000000000001", 9007199254740994.0 },
        { "0.1000000000000000055511151231257827021181583404541015625", 0.1 },
    };
    for (const Case& c : cases)
        expectSameDouble(toNumber(c.text), c.expected, c.text);
}

TEST(StringToNumber, WhitespaceIsTheNumberSetNotNoBreakSpace)
{
    struct Case {
        std::u16string_view text;
        double expected;
    };
    // This set is not ECMAScript's: the zero width space U+200B is skipped here, while U+00A0 and
    // U+FEFF, which ECMAScript counts as whitespace, make the whole text NaN.
    const Case cases[] = {
        { u"\u3000\u2028 42\u205F\u2029\u200B", 42 },
        { u"\u2000-1\u200A", -1 },
        { u"\u00A012", nan },
        { u"\uFEFF12", nan },
        { u"12\u00A0", nan },
    };
    for (const Case& c : cases)
        expectSameDouble(stringToNumber(c.text.data(), static_cast<int32_t>(c.text.size())), c.expected, "wide text");
    const uint8_t latin1[] = { 0xA0, '1', '2' };
    expectSameDouble(stringToNumber(latin1, 3), nan, "Latin-1 0xA0");
}

TEST(ParseDecimal, StrictnessAndTheInfinityRule)
{
    struct Case {
        const char* text;
        double strict;
        double lenient;
    };
    // Strict parsing wants the whole text to be a number, lenient parsing keeps the longest valid
    // prefix. So "12e3.5" gives 12000 by stopping at the second point, "1e+x" gives 1 by dropping
    // the unfinished exponent, and "0x10" gives 0 because the decimal parser stops at the x.
    const Case cases[] = {
        { "1.5abc", nan, 1.5 },
        { "1.5 abc", nan, 1.5 },
        { "abc", nan, nan },
        { "  ", 0, nan }, // whitespace alone: 0, and success only when strict
        { "Infinity x", nan, inf },
        { "Infinityx", nan, nan }, // "Infinity" must end the text or be followed by whitespace
        { "-Infinity\t", -inf, -inf },
        { "1e+x", nan, 1 },
        { "1ex", nan, 1 },
        { "1e5x", nan, 1e5 },
        { "0x10", nan, 0 },
        { "12e3.5", nan, 12000 },
    };
    for (const Case& c : cases) {
        expectSameDouble(decimal(c.text, true), c.strict, c.text);
        expectSameDouble(decimal(c.text, false), c.lenient, c.text);
    }
}

TEST(ParseIntegerText, RadixPrefixAndStrictness)
{
    struct Case {
        const char* text;
        int32_t radix;
        bool strict;
        double expected;
    };
    // Radix 0 means 16 after a "0x" prefix and 10 otherwise, so "077" is 77 and not octal. The
    // prefix is also skipped for radix 16, but with radix 10 "0xff" ends at the x and gives 0. A
    // radix outside 2 to 36 gives NaN, as does text without a single valid digit, even when
    // lenient.
    const Case cases[] = {
        { "0x", 0, false, nan },
        { "0x", 16, false, nan },
        { "0xff", 0, true, 255 },
        { "0xff", 16, true, 255 },
        { "0xff", 10, false, 0 },
        { "ff", 16, true, 255 },
        { "FF", 16, true, 255 },
        { "077", 0, true, 77 },
        { "077", 8, true, 63 },
        { "-101", 2, true, -5 },
        { "+z", 36, true, 35 },
        { "Z", 36, true, 35 },
        { "12abc", 10, false, 12 },
        { "12abc", 10, true, nan },
        { " 12  ", 10, true, 12 },
        { "12 3", 10, true, nan },
        { "12 3", 10, false, 12 },
        { "2", 2, false, nan },
        { "1", 1, false, nan },
        { "1", 37, false, nan },
        { "1", -1, false, nan },
        { "", 10, false, nan },
        { "-", 10, false, nan },
        { " ", 10, false, nan },
    };
    for (const Case& c : cases)
        expectSameDouble(integerText(c.text, c.radix, c.strict), c.expected, c.text);
}

TEST(ParseIntegerText, PowerOfTwoRadixesRoundExactlyAboveTwoTo53)
{
    struct Case {
        std::string text;
        int32_t radix;
        double expected;
    };
    // Near 2^93 doubles are 2^41 apart, so an added 2^40 is exactly half a step and goes to the
    // even side. One more unit in the last hex digit must tip it upwards, although that bit lies
    // far below the 53 that are kept. The row with leading zeros shows that these do not use up
    // mantissa bits.
    const Case cases[] = {
        { "20000000000001", 16, 0x1p53 }, // 2^53 + 1: a tie, down to the even mantissa
        { "20000000000003", 16, 0x1p53 + 4 }, // 2^53 + 3: a tie, up to the even mantissa
        { "0x20000000000001", 0, 0x1p53 },
        { "200000000000010000000001", 16, 0x1p93 + 0x1p41 }, // 2^93 + 2^40 + 1: past the tie by the sticky bit
        { "200000000000010000000000", 16, 0x1p93 }, // 2^93 + 2^40: the tie itself
        { "3ffffffffffffff", 16, 0x1p58 }, // 2^58 - 1 rounds up into the next binade
        { "0003ffffffffffffff", 16, 0x1p58 }, { "1" + std::string(53, '0') + "1", 2, 0x1p54 }, // 2^54 + 1
        { "1" + std::string(52, '0') + "11", 2, 0x1p54 + 4 }, // 2^54 + 3
        { "2" + std::string(25, '0') + "1", 4, 0x1p53 }, // 2^53 + 1
        { "4" + std::string(16, '0') + "3", 8, 0x1p53 + 4 }, // 2^53 + 3
        { "80000000001", 32, 0x1p53 }, // 2^53 + 1
        { "80000000003", 32, 0x1p53 + 4 }, // 2^53 + 3
    };
    for (const Case& c : cases)
        expectSameDouble(integerText(c.text, c.radix, true), c.expected, c.text);
    // Thousands of hexadecimal digits overflow to Infinity.
    expectSameDouble(integerText(std::string(4000, 'f'), 16, true), inf, "4000 f");
}

// Exact decimal values for texts on and around rounding boundaries: digits x 10^exponent.
struct Decimal {
    std::string digits;
    // Belongs to the last digit, not the first: { "15", -1 } is 1.5.
    int32_t exponent;
};

// The exact value of a finite non-negative double (at most 767 significant digits).
Decimal exactDecimal(double value)
{
    // Places after the point. With at most 767 significant digits in a double, to_chars has
    // nothing left to round and the text is the exact value.
    constexpr int precision = 1100;
    char buffer[precision + 16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, precision);
    std::string text(buffer, result.ptr);
    size_t e = text.find('e');
    // Drops the point after the first digit and makes up for it in the exponent. For 1.5 the
    // digits are "15" and 1099 zeros with exponent -1100; stripping the zeros below brings that to
    // "15" and -1.
    Decimal decimal { text.substr(0, 1) + text.substr(2, e - 2), std::stoi(text.substr(e + 1)) - precision };
    while (decimal.digits.size() > 1 && decimal.digits.back() == '0') {
        decimal.digits.pop_back();
        ++decimal.exponent;
    }
    return decimal;
}

Decimal add(Decimal a, Decimal b)
{
    // Brings both numbers to the smaller exponent by appending zeros, so no digit is lost; at most
    // one of the two loops runs. 1 + 1.5 becomes 10 + 15 with exponent -1, giving 25, or 2.5.
    for (; a.exponent > b.exponent; --a.exponent)
        a.digits += '0';
    for (; b.exponent > a.exponent; --b.exponent)
        b.digits += '0';
    // The exponents are equal by now, so swapping leaves the sum unchanged. The longer number has
    // to be in a, or the unsigned subtraction of sizes in the next step would wrap.
    if (a.digits.size() < b.digits.size())
        std::swap(a, b);
    b.digits.insert(0, a.digits.size() - b.digits.size(), '0');
    int carry = 0;
    for (size_t i = a.digits.size(); i-- > 0;) {
        int sum = (a.digits[i] - '0') + (b.digits[i] - '0') + carry;
        a.digits[i] = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    // The carry is at most 1, since 9 + 9 + 1 is 19.
    if (carry)
        a.digits.insert(0, 1, '1');
    return a;
}

Decimal half(Decimal a)
{
    // An odd last digit would leave a remainder at the end, so one more place is opened first and
    // the result stays exact: 25e-1 becomes 250e-2 and halves to 125e-2.
    if ((a.digits.back() - '0') % 2) {
        a.digits += '0';
        --a.exponent;
    }
    std::string digits;
    int remainder = 0;
    for (char c : a.digits) {
        int value = remainder * 10 + (c - '0');
        // Skips leading zeros: halving "10" writes nothing for the 1, carries it over as remainder
        // and then writes 5. A value of zero writes no digit at all, which the return statement
        // turns into "0".
        if (!digits.empty() || value / 2)
            digits += static_cast<char>('0' + value / 2);
        remainder = value % 2;
    }
    return { digits.empty() ? "0" : digits, a.exponent };
}

std::string textOf(const Decimal& decimal) { return decimal.digits + "e" + std::to_string(decimal.exponent); }

// Unlike decimal(), this reports a failed parse as a test failure instead of mapping it to NaN,
// and it reads the 8-bit form only.
double strictDecimal(const std::string& text)
{
    double out = 12345;
    EXPECT_TRUE(
        parseDecimal(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), out, true))
        << text;
    return out;
}

// The text halfway between two neighbouring doubles reads as the one with the even mantissa; texts a
// quarter of the gap from it read as the nearer one.
void expectNeighboursRoundCorrectly(double low, double high)
{
    Decimal exactLow = exactDecimal(low);
    Decimal exactHigh = exactDecimal(high);
    Decimal midpoint = half(add(exactLow, exactHigh));
    // Neighbouring doubles have consecutive bit patterns, so exactly one of the two has a clear
    // lowest bit. That holds across a power of two as well, where the mantissa wraps to zero and
    // the exponent field goes up by one.
    double even = std::bit_cast<uint64_t>(low) & 1 ? high : low;
    expectSameDouble(strictDecimal(textOf(midpoint)), even, textOf(midpoint));
    Decimal below = half(add(exactLow, midpoint));
    expectSameDouble(strictDecimal(textOf(below)), low, textOf(below));
    Decimal above = half(add(midpoint, exactHigh));
    expectSameDouble(strictDecimal(textOf(above)), high, textOf(above));
}

double randomFinitePositiveDouble(std::mt19937_64& random)
{
    for (;;) {
        // The mask clears the sign bit. DBL_MAX is refused because callers take the next double
        // up, which would be infinity and has no decimal expansion; zero can still come out.
        double value = std::bit_cast<double>(random() & 0x7FFFFFFFFFFFFFFFu);
        if (std::isfinite(value) && value != DBL_MAX)
            return value;
    }
}

TEST(ParseDecimal, HalfwayTextsRoundToEvenAndOthersToTheNearest)
{
    // The gap between doubles changes at powers of two, so both sides of each value are tried. The
    // list includes the step from zero to the smallest subnormal and the edge between subnormals
    // and normals at 2^-1022.
    for (double x : { 5e-324, 1e-323, 0x1p-1022, 0x1p-1021, 0.5, 1.0, 0x1p53, 0x1p1023 }) {
        expectNeighboursRoundCorrectly(std::nextafter(x, 0.0), x);
        expectNeighboursRoundCorrectly(x, std::nextafter(x, inf));
    }
    std::mt19937_64 random(20240604);
    for (int i = 0; i < 1000; ++i) {
        double x = randomFinitePositiveDouble(random);
        expectNeighboursRoundCorrectly(x, std::nextafter(x, inf));
    }
    // Halfway between the largest double and 2^1024 lies the overflow threshold.
    Decimal halfGap = exactDecimal(0x1p970);
    // DBL_MAX is 2^1024 - 2^971, so adding 2^970 lands midway to 2^1024. DBL_MAX has an odd
    // mantissa, hence the tie goes up and the result is infinity; adding only half of that gap
    // must still give DBL_MAX.
    Decimal threshold = add(exactDecimal(DBL_MAX), halfGap);
    expectSameDouble(strictDecimal(textOf(threshold)), inf, "overflow threshold");
    Decimal belowThreshold = add(exactDecimal(DBL_MAX), half(halfGap));
    expectSameDouble(strictDecimal(textOf(belowThreshold)), DBL_MAX, "below the overflow threshold");
}

TEST(ParseDecimal, AgreesWithTheCLibraryOnRandomTexts)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> exponent(-345, 330);
    for (int i = 0; i < 20000; ++i) {
        int choice = static_cast<int>(random() % 100);
        // 70 of 100 texts have 1 to 20 digits, 25 have 21 to 120, and 5 have 121 to 1220, more
        // than the exact expansion of a double needs.
        size_t count = choice < 70 ? 1 + random() % 20 : choice < 95 ? 21 + random() % 100 : 121 + random() % 1100;
        std::string text = "0.";
        for (size_t d = 0; d < count; ++d)
            text += static_cast<char>('0' + digit(random));
        text += "e" + std::to_string(exponent(random));
        expectSameDouble(strictDecimal(text), std::strtod(text.c_str(), nullptr), text);
    }
}

// Mantissas of up to 19 digits take the 128-bit product path unless it cannot decide; the same value
// written with more digits always takes the big-integer path. The two must give the same double.
void expectShortMantissaMatchesLongForm(uint64_t mantissa, int32_t exponent)
{
    std::string digits = std::to_string(mantissa);
    std::string shortText = digits + "e" + std::to_string(exponent);
    // Six zeros more and an exponent lower by six keep the value: 12e3 becomes 12000000e-3.
    std::string longText = digits + "000000e" + std::to_string(exponent - 6);
    double fromShort = strictDecimal(shortText);
    expectSameDouble(fromShort, strictDecimal(longText), shortText);
    // Agreement of the two forms alone would miss an error they share, so strtod acts as an
    // independent judge.
    expectSameDouble(fromShort, std::strtod(shortText.c_str(), nullptr), shortText);
}

// The value rounded to `digits` significant digits, as mantissa x 10^exponent.
std::pair<uint64_t, int32_t> decimalDigitsOf(double value, int digits)
{
    char buffer[40];
    auto end = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, digits - 1).ptr;
    std::string text(buffer, end);
    size_t e = text.find('e');
    // Needs digits from 2 to 19: with a single digit the text has no point to skip, and more than
    // 19 may not fit in 64 bits. For 0.1 and 17 digits the text 1.0000000000000001e-01 gives
    // 10000000000000001 and exponent -17.
    uint64_t mantissa = std::stoull(text.substr(0, 1) + text.substr(2, e - 2));
    return { mantissa, std::stoi(text.substr(e + 1)) - (digits - 1) };
}

TEST(ParseDecimal, ShortMantissasAgreeWithTheBigIntegerPath)
{
    // Random mantissas of every length over the whole exponent range, the subnormals and overflow
    // included.
    std::mt19937_64 random(19);
    for (int i = 0; i < 100000; ++i) {
        int length = 1 + static_cast<int>(random() % 19);
        uint64_t limit = 1;
        for (int d = 0; d < length; ++d)
            limit *= 10;
        // For 19 digits the offset 10^18 guarantees the full length, and the largest value stays
        // below 10^19, which fits in 64 bits. Shorter lengths may draw 0, which the call below
        // replaces by 1.
        uint64_t mantissa = length == 19 ? random() % 9000000000000000000u + 1000000000000000000u : random() % limit;
        expectShortMantissaMatchesLongForm(mantissa ? mantissa : 1, static_cast<int32_t>(random() % 720) - 370);
    }

    // The 17-digit texts of random doubles and their neighbours one unit in the last digit away,
    // which lie close to the midpoints between doubles.
    for (int i = 0; i < 20000; ++i) {
        double value = std::bit_cast<double>(random() >> 1);
        // Zero is left out because its mantissa is 0 and the neighbour below would wrap around.
        if (!std::isfinite(value) || value == 0)
            continue;
        auto [mantissa, exponent] = decimalDigitsOf(value, 17);
        for (uint64_t m : { mantissa - 1, mantissa, mantissa + 1 })
            expectShortMantissaMatchesLongForm(m, exponent);
    }

    // Exact ties with an exact power of five: integer midpoints between doubles above 2^53, and
    // odd multiples of 5^q between 2^53 and 2^54 scaled by powers of two, written as w x 10^q.
    for (int bits = 54; bits <= 63; ++bits) {
        for (uint64_t step = 1; step < 200; step += 37) {
            uint64_t low = (uint64_t(1) << bits) + (step << (bits - 53));
            uint64_t midpoint = low + (uint64_t(1) << (bits - 54));
            for (uint64_t m : { midpoint - 1, midpoint, midpoint + 1 })
                expectShortMantissaMatchesLongForm(m, 0);
        }
    }
    uint64_t powerOfFive = 1;
    for (int32_t q = 1; q <= 27; ++q) {
        powerOfFive *= 5;
        // For q = 1 this is 1801439850948199, and five times that is 2^53 + 3. An odd product
        // between 2^53 and 2^54 needs 54 bits, one more than a double has, so it lies exactly
        // midway between two doubles.
        uint64_t t = ((uint64_t(1) << 53) / powerOfFive + 1) | 1; // the first odd t with 5^q t above 2^53
        // From q = 24 on the power of five alone exceeds 2^54, so no such t exists.
        if (t > (uint64_t(1) << 54) / powerOfFive)
            continue;
        // Multiplying by 4 only moves the binary exponent, so each w stays a tie. The bound keeps
        // w below 2.5 x 10^18, so the multiplication cannot overflow.
        for (uint64_t w = t; w < 10000000000000000000u / 4; w *= 4)
            expectShortMantissaMatchesLongForm(w, q);
    }

    // Ties with an inexact power: (odd s between 2^53 and 2^54) x 5^n x 10^-n is s / 2^n.
    uint64_t fivePower = 1;
    // Stops at 4 because s x 5^5 would be about 2.8 x 10^19, too large for 64 bits.
    for (int32_t n = 1; n <= 4; ++n) {
        fivePower *= 5;
        // The even step of 38 keeps s odd, without which the value would be a double and not a
        // tie.
        for (uint64_t s = (uint64_t(1) << 53) + 1; s < (uint64_t(1) << 53) + 400; s += 38)
            expectShortMantissaMatchesLongForm(s * fivePower, -n);
    }

    // Around the smallest normal, the largest subnormal and the largest double.
    for (double value : { DBL_MIN, std::nextafter(DBL_MIN, 0.0), std::nextafter(DBL_MIN, 1.0), DBL_MAX,
             std::nextafter(DBL_MAX, 0.0), 5e-324 }) {
        auto [mantissa, exponent] = decimalDigitsOf(value, 19);
        for (uint64_t m : { mantissa - 5, mantissa - 1, mantissa, mantissa + 1, mantissa + 5 })
            expectShortMantissaMatchesLongForm(m, exponent);
    }
}

TEST(ParseDecimal, FiveThousandDigitTextsStayCorrectlyRounded)
{
    std::mt19937_64 random(5000);
    std::string digits(5000, '0');
    for (char& c : digits)
        c = static_cast<char>('0' + random() % 10);
    // A fixed nonzero first digit makes the magnitude known: with 5000 digits, e-5320 gives about
    // 7e-321, a subnormal, e-5400 underflows to 0 and e-300 overflows.
    digits[0] = '7';
    for (int exponent : { -5400, -5320, -5100, -4990, -4700, -300, 0, 300, 5000 }) {
        std::string text = digits + "e" + std::to_string(exponent);
        expectSameDouble(
            strictDecimal(text), std::strtod(text.c_str(), nullptr), "5000 digits e" + std::to_string(exponent));
        std::string fraction = "0." + digits + "e" + std::to_string(exponent + 4000);
        expectSameDouble(strictDecimal(fraction), std::strtod(fraction.c_str(), nullptr), "0.(5000 digits)");
    }

    // Halfway texts padded to 5000 digits: zeros keep the tie, a final 1 far past the kept digits
    // breaks it.
    for (double low : { 1.0, 5e-324, 0x1.23456789abcdfp-1000, 0x1.0000000000001p500 }) {
        double high = std::nextafter(low, inf);
        Decimal midpoint = half(add(exactDecimal(low), exactDecimal(high)));
        // Guards the subtraction below, which is unsigned and would wrap for a longer midpoint.
        ASSERT_LT(midpoint.digits.size(), 4999u);
        size_t padding = 4999 - midpoint.digits.size();
        // Lowered by one for each appended digit, the padding and the final 0 or 1, so that the
        // midpoint keeps its value.
        int32_t exponent = midpoint.exponent - static_cast<int32_t>(padding) - 1;
        double even = std::bit_cast<uint64_t>(low) & 1 ? high : low;
        std::string tie = midpoint.digits + std::string(padding, '0') + "0e" + std::to_string(exponent);
        expectSameDouble(strictDecimal(tie), even, "padded tie");
        std::string above = midpoint.digits + std::string(padding, '0') + "1e" + std::to_string(exponent);
        // The extra 1 must win even where the low neighbour is the even one, so the result is high
        // in each case.
        expectSameDouble(strictDecimal(above), high, "padded tie and 1");
    }

    // The exponent has to be weighed together with the position of the digits: e5000 alone looks
    // like an overflow, yet here it cancels the 5000 places and leaves exactly 1. The nines are 1
    // - 10^-5000, which rounds to 1.
    expectSameDouble(strictDecimal("0." + std::string(4999, '0') + "1e5000"), 1, "leading zeros");
    expectSameDouble(strictDecimal(std::string(5000, '9') + "e-5000"), 1, "5000 nines");
    expectSameDouble(strictDecimal(std::string(5000, '9')), inf, "5000-digit integer");
    expectSameDouble(strictDecimal("1" + std::string(4999, '0') + "e-4999"), 1, "1 and 4999 zeros");
}

} // namespace
} // namespace mvmplus

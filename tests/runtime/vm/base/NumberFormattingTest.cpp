#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/NumberText.h"
#include "tests/runtime/vm/base/DigitTestSupport.h"
#include "tests/runtime/vm/base/SpecialDoubles.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace mvmplus {
namespace {

constexpr uint32_t kFixedCompat = kCompatibilityFixedNoRoundingPastPrecision;

std::string shortest(double value) { return std::string(doubleToString(value, NumberFormatMode::Shortest, 15).view()); }

TEST(DoubleToString, ShortestMode)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        { nan, "NaN" },
        { inf, "Infinity" },
        { -inf, "-Infinity" },
        { 0.0, "0" },
        { -0.0, "0" },
        { 2147483647, "2147483647" },
        { -2147483647, "-2147483647" },
        { -2147483648.0, "-2147483648" }, // not an int32 text path, same digits
        { 4294967296.0, "4294967296" },
        { 1e21, "1e+21" },
        { 1e20, "100000000000000000000" },
        { 1.5e20, "150000000000000000000" },
        { 1e-7, "1e-7" },
        { 1.5e-7, "1.5e-7" },
        { 0.000001, "0.000001" },
        { 0.0000015, "0.0000015" },
        { 123.456, "123.456" },
        { -123.456, "-123.456" },
        { 0.1, "0.1" },
        { 0.5, "0.5" },
        { 1.7976931348623157e308, "1.7976931348623157e+308" },
        { 2.2250738585072014e-308, "2.2250738585072014e-308" }, // the smallest normal: a binade edge
        { 5e-324, "4.9406564584124654e-324" }, // subnormal: margins of the normalised mantissa
        { 0x1p60, "1152921504606847000" },
        { 123e300, "1.23e+302" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortest(c.value), c.text) << c.value;
}

TEST(DoubleToString, FixedPrecisionAndExponentialModes)
{
    struct Case {
        double value;
        NumberFormatMode mode;
        int32_t precision;
        uint32_t compatibility;
        const char* text;
    };
    using enum NumberFormatMode;
    const Case cases[] = {
        // toExponential keeps the generator's digits: no rounding, and no exponent part for 0.
        { 1.5, Exponential, 1, 0, "1.5" },
        { 1.25, Exponential, 1, 0, "1.2" },
        { 9.5, Exponential, 0, 0, "9" },
        { 123, Exponential, 1, 0, "1.2e+2" },
        { 0.00123, Exponential, 2, 0, "1.22e-3" }, // 0.00122999999999999997...
        { -123456, Exponential, 3, 0, "-1.234e+5" },
        { 0, Exponential, 2, 0, "0.00" },
        // toPrecision: carries grow fixed text by one digit and raise scientific exponents.
        { 996, Precision, 2, 0, "1.0e+3" },
        { 123456, Precision, 2, 0, "1.2e+5" },
        { 0.0996, Precision, 2, 0, "0.100" },
        { 99.96, Precision, 3, 0, "100.0" },
        { 123.456, Precision, 4, 0, "123.5" },
        { 123.456, Precision, 3, 0, "123" },
        { 0.000123, Precision, 2, 0, "0.00012" },
        { 1e21, Precision, 21, 0, "1.00000000000000000000e+21" },
        { 1e20, Precision, 21, 0, "100000000000000000000" },
        { 1, Precision, 1, 0, "1" },
        { 0, Precision, 3, 0, "0.00" },
        { -0.0, Precision, 1, 0, "0" },
        // toFixed.
        { 9.96, Fixed, 1, 0, "10.0" },
        { 0.06, Fixed, 1, 0, "0.1" },
        { 0.06, Fixed, 1, kFixedCompat, "0.1" }, // the rounding digit is the first significant one
        { 0.05, Fixed, 1, kFixedCompat, "0.1" }, // 0.05000000000000000277...
        { 0.6, Fixed, 0, kFixedCompat, "1" },
        { 0.006, Fixed, 1, 0, "0.1" }, // the first significant digit decides
        { 0.006, Fixed, 1, kFixedCompat, "0.0" },
        { 0.16, Fixed, 1, 0, "0.2" },
        { 0.16, Fixed, 1, kFixedCompat, "0.2" },
        { 0.4, Fixed, 0, 0, "0." },
        { 0.4, Fixed, 0, kFixedCompat, "0" },
        { 0.06, Fixed, 0, 0, "1." },
        { 0.06, Fixed, 0, kFixedCompat, "0" },
        { 0.96, Fixed, 1, 0, "1.0" },
        { 2.5, Fixed, 0, 0, "3" },
        { -2.5, Fixed, 0, 0, "-3" },
        { 1.005, Fixed, 2, 0, "1.00" }, // 1.00499999999999989...
        { 1.45, Fixed, 1, 0, "1.4" }, // 1.44999999999999995559...
        { 1.55, Fixed, 1, 0, "1.6" }, // 1.55000000000000004440...
        { -0.001, Fixed, 2, 0, "-0.00" },
        { 0, Fixed, 2, 0, "0.00" },
        { 123.456, Fixed, 0, 0, "123" },
        { 1e20, Fixed, 2, 0, "100000000000000000000.00" },
        { 0.1, Fixed, 20, 0, "0.10000000000000000555" },
        // Out-of-range precisions are clamped.
        { 1.5, Fixed, -3, 0, "2" },
        { 1.0, Exponential, 99, 0, "1.000000000000000000000" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleToString(c.value, c.mode, c.precision, c.compatibility).view(), c.text)
            << c.value << " mode " << static_cast<int>(c.mode) << " precision " << c.precision;
    }
}

// In fixed mode doubleToString takes shorter routes (the exact conversion of std::to_chars, and the
// digits of integers from 2^53 on decided from their exact digits); every text must be the one the
// generator's digits lay out. The values aim at where the routes could part: exact halfway values,
// values around 10^-(precision+1) and around powers of ten, binade edges, integers whose digits run
// into nines, and random bit patterns of every exponent.
TEST(DoubleToString, FixedRoutesWriteTheGeneratorsText)
{
    std::mt19937_64 random(11);
    int failures = 0;
    auto check = [&](double value, int32_t precision) {
        for (uint32_t flags : { 0u, kFixedCompat }) {
            NumberText text = doubleToString(value, NumberFormatMode::Fixed, precision, flags);
            NumberText reference = fixedTextFromDigits(value, precision, flags);
            if (text.view() != reference.view() && ++failures <= 10) {
                ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << " precision " << precision << " flags "
                              << flags << ": " << text.view() << " instead of " << reference.view();
            }
        }
    };
    auto nearby = [&](double value, int32_t precision, int steps) {
        for (int i = 0; i < steps && std::isfinite(value); ++i) {
            check(value, precision);
            check(-value, precision);
            value = std::nextafter(value, inf);
        }
    };
    const int count = test::kDigitTestRandomCount / 40;
    // 21 places are past toFixed's range but reach doubleToString.
    for (int32_t precision = 0; precision <= 21; ++precision) {
        double threshold = std::pow(10.0, -(precision + 1));
        nearby(std::nextafter(threshold, 0.0), precision, 3);
        for (int n = -30; n <= 308; ++n)
            nearby(std::nextafter(std::pow(10.0, n), 0.0), precision, 3);
        for (int n = -1074; n <= 1023; n += 11)
            nearby(std::nextafter(std::ldexp(1.0, n), 0.0), precision, 3);
        // Integers that end in 22 zeros (2^n 5^22 is 2^(n-22) followed by them), so that for some n
        // the digits at any place past the first 17 are zeros, and the integers beside them, whose
        // digits there are nines below and a few zeros above.
        for (int n = 22; n <= 970; ++n)
            nearby(std::nextafter(std::ldexp(2384185791015625.0, n), 0.0), precision, 3);
    }
    for (int i = 0; i < count; ++i) {
        auto precision = static_cast<int32_t>(i % 22);
        double bits = std::bit_cast<double>(static_cast<uint64_t>(random()));
        if (std::isfinite(bits))
            check(bits, precision);
        // Exactly halfway between two texts of the precision.
        check(std::ldexp(static_cast<double>(random() % (uint64_t(1) << 40) | 1), -(precision + 1)), precision);
        // Short decimals.
        check(static_cast<double>(random() % 100000000) / std::pow(10.0, static_cast<double>(random() % 9)), precision);
        // Integers from 2^53 on, and those of many nines.
        check(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 970)), precision);
        check(std::nextafter(std::pow(10.0, static_cast<double>(16 + random() % 292)), 0.0), precision);
    }
}

TEST(DoubleToString, LongestFixedTextFits)
{
    NumberText text = doubleToString(-DBL_MAX, NumberFormatMode::Fixed, 20);
    EXPECT_EQ(text.length(), 1 + 309 + 1 + 20);
    EXPECT_EQ(text.view().substr(0, 18), "-17976931348623157");
    EXPECT_EQ(text.view().substr(text.length() - 22), "0.00000000000000000000");
}

TEST(DoubleIntegerPartToString, DigitsOfTheIntegerPart)
{
    struct Case {
        double value;
        int32_t radix;
        std::string text;
    };
    const Case cases[] = {
        { 255.9, 16, "ff" },
        { -255.9, 16, "-ff" },
        { 0.5, 2, "0" },
        { -0.5, 2, "0" },
        { 35, 36, "z" },
        { 1e15, 10, "1000000000000000" },
        { 0x1p53, 2, "1" + std::string(53, '0') },
        { DBL_MAX, 2, std::string(53, '1') + std::string(971, '0') },
        { -DBL_MAX, 2, "-" + std::string(53, '1') + std::string(971, '0') },
        { nan, 16, "NaN" },
        { -inf, 16, "-Infinity" },
        { 10, 1, "" },
        { 10, 37, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(doubleIntegerPartToString(c.value, c.radix).view(), c.text) << c.value << " radix " << c.radix;
}

TEST(IntegerToText, RadixesSignsAndBufferSizes)
{
    struct Case {
        int32_t value;
        int32_t radix;
        bool isUnsigned;
        const char* text; // null: refused
    };
    const Case cases[] = {
        { 0, 10, false, "0" },
        { INT_MIN, 10, false, "-2147483648" },
        { INT_MIN, 16, false, "-80000000" },
        { INT_MIN, 10, true, "2147483648" },
        { -255, 16, false, "-ff" },
        { -1, 16, true, "ffffffff" },
        { -1, 2, true, "11111111111111111111111111111111" },
        { INT_MIN, 2, false, "-10000000000000000000000000000000" },
        { 35, 36, false, "z" },
        { 1295, 36, false, "zz" },
        { 12345, 10, false, "12345" },
        { 5, 1, false, nullptr },
        { 5, 37, false, nullptr },
    };
    for (const Case& c : cases) {
        char buffer[kIntegerTextBufferSize];
        int32_t length = sizeof(buffer);
        const char* text = integerToText(c.value, buffer, length, c.radix, c.isUnsigned);
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string_view(text, length), c.text);
        EXPECT_EQ(text[length], '\0');
    }

    // "-2147483648" and its NUL need 12 characters; one fewer is refused.
    char buffer[kDecimalIntegerTextBufferSize];
    int32_t length = kDecimalIntegerTextBufferSize;
    EXPECT_NE(integerToText(INT_MIN, buffer, length, 10, false), nullptr);
    length = kDecimalIntegerTextBufferSize - 1;
    EXPECT_EQ(integerToText(INT_MIN, buffer, length, 10, false), nullptr);
}

TEST(NumberIeeeTests, ClassifyAndTruncate)
{
    EXPECT_EQ(doubleToInteger(-2.7), -2);
    EXPECT_EQ(doubleToInteger(2.7), 2);
    EXPECT_EQ(doubleToInteger(nan), 0);
    EXPECT_FALSE(std::signbit(doubleToInteger(-nan)));
    EXPECT_EQ(doubleToInteger(-inf), -inf);
    EXPECT_TRUE(std::signbit(doubleToInteger(-0.0)));

    EXPECT_EQ(doubleInfinitySign(-inf), -1);
    EXPECT_EQ(doubleInfinitySign(inf), 1);
    EXPECT_EQ(doubleInfinitySign(DBL_MAX), 0);
    EXPECT_EQ(doubleInfinitySign(nan), 0);

    EXPECT_TRUE(doubleIsNaN(nan));
    EXPECT_TRUE(doubleIsNaN(std::bit_cast<double>(uint64_t(0xFFF0000000000001))));
    EXPECT_FALSE(doubleIsNaN(inf));
    EXPECT_TRUE(doubleIsNegativeZero(-0.0));
    EXPECT_FALSE(doubleIsNegativeZero(0.0));
    EXPECT_FALSE(doubleIsNegativeZero(-5e-324));

    EXPECT_EQ(nextPowerOfTwo(0), 2u);
    EXPECT_EQ(nextPowerOfTwo(1), 2u);
    EXPECT_EQ(nextPowerOfTwo(2), 2u);
    EXPECT_EQ(nextPowerOfTwo(3), 4u);
    EXPECT_EQ(nextPowerOfTwo(1024), 1024u);
    EXPECT_EQ(nextPowerOfTwo(1025), 2048u);
    EXPECT_EQ(nextPowerOfTwo(0x80000000u), 0x80000000u);
}

// A million in the normal build; the sanitizer build runs a twentieth of them to stay quick.
#ifdef TAPESTRY_ASAN
constexpr int kDifferentialCount = 50000;
#else
constexpr int kDifferentialCount = 1000000;
#endif

// Digits and decimal point position of a text in scientific form "d.ddde+XX": 0.d1d2... x 10^k.
struct ScientificDigits {
    std::string digits;
    int32_t k;
};

ScientificDigits scientificDigits(std::string_view text)
{
    size_t e = text.find('e');
    ScientificDigits result { "", std::stoi(std::string(text.substr(e + 1))) + 1 };
    for (char c : text.substr(0, e)) {
        if (c != '.')
            result.digits += c;
    }
    return result;
}

ScientificDigits standardShortestDigits(double magnitude)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific);
    return scientificDigits(std::string_view(buffer, result.ptr - buffer));
}

// Digits laid out as ToString lays them out.
std::string ecmaScriptLayout(bool negative, const ScientificDigits& shortestDigits)
{
    const std::string& digits = shortestDigits.digits;
    int32_t k = shortestDigits.k;
    int32_t count = static_cast<int32_t>(digits.size());
    std::string text = negative ? "-" : "";
    if (k >= 1 && k <= 21) {
        if (count <= k)
            return text + digits + std::string(k - count, '0');
        return text + digits.substr(0, k) + "." + digits.substr(k);
    }
    if (k <= 0 && k > -6)
        return text + "0." + std::string(-k, '0') + digits;
    text += digits.substr(0, 1);
    if (count > 1)
        text += "." + digits.substr(1);
    return text + "e" + (k - 1 > 0 ? "+" : "") + std::to_string(k - 1);
}

// The shortest digits of std::to_chars laid out as ToString lays them out.
std::string ecmaScriptLayout(double value)
{
    return ecmaScriptLayout(value < 0, standardShortestDigits(std::fabs(value)));
}

// When a value lies exactly halfway between the two closest shortest digit strings, the digit
// generator takes the upper one, where the standard library takes the one with the even last digit.
// Returns the upper one's text when the value is such a tie, else the empty string.
std::string upperTextOfTie(double value)
{
    ScientificDigits lower = standardShortestDigits(std::fabs(value));
    char buffer[64];
    auto exact = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific, 40);
    ScientificDigits exactDigits = scientificDigits(std::string_view(buffer, exact.ptr - buffer));
    std::string tie = lower.digits + "5";
    if (exactDigits.k != lower.k
        || exactDigits.digits != tie + std::string(exactDigits.digits.size() - tie.size(), '0'))
        return "";
    ScientificDigits upper = lower;
    size_t i = upper.digits.size();
    while (i > 0 && upper.digits[i - 1] == '9')
        upper.digits[--i] = '0';
    if (i)
        ++upper.digits[i - 1];
    else
        upper = { "1", upper.k + 1 };
    while (upper.digits.size() > 1 && upper.digits.back() == '0')
        upper.digits.pop_back();
    return ecmaScriptLayout(value < 0, upper);
}

// Subnormals take the margins of their normalised mantissa, narrower than their true spacing, so
// they print with more digits than the shortest text. Those digits are the value correctly rounded
// to their count, at least as many as the shortest, and they read back to the same double.
void expectSubnormalText(double value, const std::string& text)
{
    std::string_view magnitudeText = text;
    if (value < 0)
        magnitudeText.remove_prefix(1);
    ScientificDigits printed = scientificDigits(magnitudeText);
    ASSERT_GE(printed.digits.size(), 2u) << text;
    char buffer[64];
    auto rounded = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(value), std::chars_format::scientific,
        static_cast<int>(printed.digits.size() - 1));
    ScientificDigits expected = scientificDigits(std::string_view(buffer, rounded.ptr - buffer));
    EXPECT_EQ(printed.digits, expected.digits) << text;
    EXPECT_EQ(printed.k, expected.k) << text;
    EXPECT_GE(printed.digits.size(), scientificDigits(ecmaScriptLayout(std::fabs(value))).digits.size()) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
}

TEST(DoubleToString, ShortestModeMatchesTheStandardLibraryOnRandomDoubles)
{
    std::mt19937_64 random(0x5eed);
    int subnormals = 0;
    int ties = 0;
    for (int i = 0; i < kDifferentialCount; ++i) {
        double value = std::bit_cast<double>(static_cast<uint64_t>(random()));
        if (!std::isfinite(value))
            continue;
        std::string text = shortest(value);
        if (std::fabs(value) < DBL_MIN && value != 0) {
            ++subnormals;
            expectSubnormalText(value, text);
            continue;
        }
        std::string standardText = ecmaScriptLayout(value);
        if (text != standardText) {
            ++ties;
            ASSERT_EQ(text, upperTextOfTie(value))
                << std::hexfloat << value << " printed by the library as " << standardText;
        }
    }
    EXPECT_GT(subnormals, 0);
    EXPECT_GT(ties, 0);
}

TEST(DoubleToString, SubnormalsPrintLongerThanTheShortestText)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        { 5e-324, "4.9406564584124654e-324" },
        { -1e-323, "-9.881312916824931e-324" },
        { 0x1p-1023, "1.1125369292536007e-308" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortest(c.value), c.text);
        expectSubnormalText(c.value, c.text);
    }
}

} // namespace
} // namespace mvmplus

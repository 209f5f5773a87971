#include "runtime/classic/NumberToString.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tapestry {
namespace {

std::string textOf(double value)
{
    char* text = numberToString(value);
    std::string result(text);
    tbgc::sysFree(text);
    return result;
}

TEST(NumberToString, FifteenDigitsWithItsExponentForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { inf, "Infinity" },
        { -inf, "-Infinity" },
        { -0.0, "0" },
        { -2147483648.0, "-2147483648" },
        { 2147483648.0, "2147483648" },
        { 4294967295.0, "4294967295" },
        { 0.1 + 0.2, "0.3" },
        { 1.0 / 3, "0.333333333333333" },
        { 2.0 / 3, "0.666666666666667" },
        { 0.00001, "0.00001" },
        { 0.0000012, "1.2e-6" },
        { 1e15, "1e+15" },
        { 123456789012.0, "123456789012" },
        { 999999999999999.9, "1000000000000000" },
        { 1e21, "1e+21" },
        { -0.5, "-0.5" },
        { -1.5e300, "-1.5e+300" },
        { 5e-324, "4.94065645841247e-324" },
        { 0.99999999999999999, "1" },
        { 9.9999999999999999e22, "1e+23" },
    };
    for (auto [value, expected] : cases) {
        EXPECT_EQ(textOf(value), expected) << expected;
        char16_t wide[kNumberTextUnits];
        numberToUtf16(value, wide);
        EXPECT_EQ(std::u16string(wide), std::u16string(expected, expected + std::strlen(expected)));
    }
}

// glibc's "%.15g" written in this model's forms: no leading zeros in the exponent, and the decimal
// exponent -5 in fixed notation.
std::string glibcText(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.15g", value);
    std::string result(text);
    size_t e = result.find('e');
    if (e == std::string::npos)
        return result;
    int exponent = std::atoi(result.c_str() + e + 1);
    std::string mantissa = result.substr(0, e);
    if (exponent == -5) {
        bool negative = mantissa[0] == '-';
        std::string digits;
        for (char c : mantissa)
            if (c >= '0' && c <= '9')
                digits += c;
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        return std::string(negative ? "-" : "") + "0.0000" + digits;
    }
    return mantissa + "e" + (exponent > 0 ? "+" : "") + std::to_string(exponent);
}

// Doubles that are the nearest double to a 15-digit decimal, with decimal exponents -60 to 60: the
// digit loop must give glibc's correctly rounded digits and the same forms. (Further out, the
// repeated scaling by powers of ten loses enough precision to change the 15th digit now and then,
// as the model's own formatter does.)
TEST(NumberToString, AgreesWithGlibcOverGeneratedDoubles)
{
    std::mt19937_64 random(20261230);
    std::uniform_int_distribution<int> exponents(-60, 60);
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        double raw = static_cast<double>(random() >> 11) / 9007199254740992.0 + 0.1;
        char text[64];
        std::snprintf(text, sizeof(text), "%.14e", raw * std::pow(10.0, exponents(random)));
        double value = std::strtod(text, nullptr);
        if (i % 2)
            value = -value;
        ASSERT_EQ(textOf(value), glibcText(value)) << text;
        ++compared;
    }
    // Integral values beyond 32 bits and short decimal fractions. (Exact binary ties such as
    // 2896474.720703125 differ: glibc rounds them to even, the model upwards.)
    for (int64_t n = 1; n < 1000000000000000LL; n = n * 7 + 3) {
        ASSERT_EQ(textOf(static_cast<double>(n)), glibcText(static_cast<double>(n)));
        ASSERT_EQ(textOf(n / 1000.0), glibcText(n / 1000.0));
    }
    EXPECT_EQ(compared, 200000);
}

TEST(IntToStringRadix, DigitsSignAndRadixRange)
{
    const struct {
        int32_t value;
        int32_t radix;
        const char* expected;
    } cases[] = {
        { 255, 16, "ff" },
        { -255, 2, "-11111111" },
        { 0, 7, "0" },
        { INT32_MIN, 16, "-80000000" },
        { 35, 36, "z" },
        { 255, 37, nullptr },
        { 255, 1, nullptr },
    };
    for (const auto& c : cases) {
        char* text = intToStringRadix(c.value, c.radix);
        if (!c.expected) {
            EXPECT_EQ(text, nullptr);
            char16_t buffer[34] = { u'x', 0 };
            EXPECT_FALSE(intToUtf16Radix(c.value, buffer, c.radix));
            EXPECT_EQ(buffer[0], u'x');
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.expected);
        tbgc::sysFree(text);
        char16_t buffer[34];
        ASSERT_TRUE(intToUtf16Radix(c.value, buffer, c.radix));
        EXPECT_EQ(std::u16string(buffer), std::u16string(c.expected, c.expected + std::strlen(c.expected)));
    }
}

TEST(ToUint32, FloorsSignsAndWraps)
{
    EXPECT_EQ(toUint32(-1), 4294967295u);
    EXPECT_EQ(toUint32(4294967296.5), 0u);
    EXPECT_EQ(toUint32(4294967297.9), 1u);
    EXPECT_EQ(toUint32(-2.5), 4294967294u);
    EXPECT_EQ(toUint32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(toUint32(-std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ(scalePow10(1, -5), 1.0 / 10 / 10000);
}

} // namespace
} // namespace tapestry

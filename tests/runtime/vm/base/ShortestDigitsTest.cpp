#include "runtime/vm/base/ShortestDigits.h"
#include "runtime/vm/base/DoubleDigitGenerator.h"
#include "tests/runtime/vm/base/DigitTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace mvmplus {
namespace {

using test::DecimalDigits;
constexpr int kRandomCount = test::kDigitTestRandomCount;

DecimalDigits generated(double value)
{
    DoubleDigitGenerator generator(value, false, 0);
    DecimalDigits result { "", generator.k() };
    for (int digit = generator.nextDigit(); digit >= 0; digit = generator.nextDigit())
        result.digits += static_cast<char>('0' + digit);
    return result;
}

// std::to_chars's shortest digits: 0.d1d2... x 10^k.
DecimalDigits standard(double value)
{
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific).ptr;
    std::string text(buffer, end);
    size_t e = text.find('e');
    DecimalDigits result { "", std::stoi(text.substr(e + 1)) + 1 };
    for (char c : text.substr(0, e)) {
        if (c != '.')
            result.digits += c;
    }
    return result;
}

// Whether the value lies exactly halfway between the standard library's shortest digits and the
// next ones up (where the library takes the even last digit and the generator the upper one).
bool isTie(double value, const DecimalDigits& lower)
{
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 40).ptr;
    std::string text(buffer, end);
    size_t e = text.find('e');
    std::string exact = text.substr(0, 1) + text.substr(2, e - 2);
    std::string tie = lower.digits + "5";
    return std::stoi(text.substr(e + 1)) + 1 == lower.k && exact.compare(0, tie.size(), tie) == 0
        && exact.find_first_not_of('0', tie.size()) == std::string::npos;
}

// Where the fast path decides, it gives the generator's digits, which are also the standard
// library's but at exact ties. Answers whether it decided.
bool checkFastPath(double value)
{
    ShortestDigits fast;
    if (!fastShortestDigits(value, fast))
        return false;
    DecimalDigits digits { std::string(fast.digits, static_cast<size_t>(fast.count)), fast.k };
    EXPECT_EQ(digits, generated(value)) << std::hexfloat << value;
    DecimalDigits library = standard(value);
    if (digits != library) {
        EXPECT_TRUE(isTie(value, library)) << std::hexfloat << value << " " << digits << " " << library;
    }
    return true;
}

TEST(ShortestDigits, RandomDoublesMatchTheGeneratorAndTheStandardLibrary)
{
    std::mt19937_64 random(0xd1617);
    int normals = 0;
    int decided = 0;
    for (int i = 0; i < kRandomCount; ++i) {
        double value = std::fabs(std::bit_cast<double>(static_cast<uint64_t>(random())));
        if (!std::isfinite(value) || value < DBL_MIN)
            continue;
        ++normals;
        decided += checkFastPath(value);
        if (HasFailure())
            return;
    }
    // Only the smallest magnitudes and the rare values near a rounding decision are left over.
    EXPECT_GT(decided, normals * 99 / 100) << decided << " of " << normals;
}

TEST(ShortestDigits, ShortDecimalsAndIntegersMatch)
{
    std::mt19937_64 random(7);
    int values = 0;
    int decided = 0;
    for (int i = 0; i < kRandomCount / 10; ++i) {
        for (double value :
            { static_cast<double>(random() % 100000000) / 100, static_cast<double>(random() % 1000000) / 1000000,
                static_cast<double>(random() >> 1), static_cast<double>(random() % 1000) * 1e-5 }) {
            if (value == 0)
                continue;
            ++values;
            decided += checkFastPath(value);
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(decided, values * 9 / 10) << decided << " of " << values;
}

TEST(ShortestDigits, BorderCases)
{
    std::vector<double> values = { 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 1.5, 123.456, 0.9999999999999999, 1e21, 1e22, 1e23,
        9007199254740993.0, 18446744073709551616.0 * 3, DBL_MAX, std::nextafter(DBL_MIN, 1.0),
        2.2250738585072014e-308 * 1.5, 1.7976931348623157e308 / 3, 5e-300, 4.35e-295, 1e-290 };
    // Powers of ten and their neighbours, across the whole range.
    for (int exponent = -307; exponent <= 308; ++exponent) {
        double power = std::pow(10.0, exponent);
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, INFINITY));
    }
    for (double value : values)
        checkFastPath(value);

    // Left to the generator: subnormals, lower edges of binades (asymmetric margins), exact
    // integers at the scale and ties.
    for (double value :
        { 5e-324, 1e-310, std::nextafter(DBL_MIN, 0.0), DBL_MIN, 0.5, 1.0, 0x1p60, 0x1p-1000, 0x1p1023 }) {
        ShortestDigits fast;
        EXPECT_FALSE(fastShortestDigits(value, fast)) << std::hexfloat << value;
    }
}

} // namespace
} // namespace mvmplus

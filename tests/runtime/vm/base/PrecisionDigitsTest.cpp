#include "runtime/vm/base/PrecisionDigits.h"
#include "runtime/vm/base/DoubleDigitGenerator.h"
#include "tests/runtime/vm/base/DigitTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace mvmplus {
namespace precisiondigitstest {
namespace {

using test::DecimalDigits;
constexpr int kRandomCount = test::kDigitTestRandomCount;

// The digits toFixed, toPrecision and toExponential read from the generator: toFixed every digit
// down to `precision` places after the point and one more (at least the first digit), the others
// precision + 1 digits; a digit after the generator's end reads as 0.
DecimalDigits generated(double value, int32_t precision, DigitPlaces places)
{
    DoubleDigitGenerator generator(value, true, precision);
    int32_t k = generator.k();
    int32_t count = precision + 1;
    if (places == DigitPlaces::Fraction)
        count = k >= 1 ? k + precision + 1 : k + precision > 0 ? k + precision + 1 : 1;
    DecimalDigits result { "", k };
    for (int32_t i = 0; i < count; ++i) {
        int digit = generator.nextDigit();
        result.digits += static_cast<char>('0' + (digit < 0 ? 0 : digit));
    }
    return result;
}

// Where the fast path decides, it gives the generator's digits. Answers whether it decided.
bool checkFastPath(double value, int32_t precision, DigitPlaces places)
{
    PrecisionDigits fast;
    if (!fastPrecisionDigits(value, precision, places, fast))
        return false;
    DecimalDigits digits { std::string(fast.digits, static_cast<size_t>(fast.count)), fast.k };
    EXPECT_EQ(digits, generated(value, precision, places))
        << std::hexfloat << value << " precision " << precision
        << (places == DigitPlaces::Fraction ? " fraction" : " significant");
    return true;
}

// Both forms at every precision the Number methods accept.
int checkAllPrecisions(double value)
{
    int decided = 0;
    for (int32_t precision = 0; precision <= 21; ++precision) {
        decided += checkFastPath(value, precision, DigitPlaces::Significant);
        if (precision <= 20)
            decided += checkFastPath(value, precision, DigitPlaces::Fraction);
    }
    return decided;
}

// Whether the fast path takes on toFixed's digits of the value: at most 18 of them, below 2^48.
bool fixedDigitsFit(double value, int32_t fraction)
{
    return value < 0x1p48 && std::floor(std::log10(value)) + 2 + fraction <= PrecisionDigits::kCapacity;
}

TEST(PrecisionDigits, RandomDoublesMatchTheGenerator)
{
    std::mt19937_64 random(0x9e3779b9);
    int ordinary = 0;
    int ordinaryDecided = 0;
    for (int i = 0; i < kRandomCount; ++i) {
        double value = std::fabs(std::bit_cast<double>(static_cast<uint64_t>(random())));
        if (!std::isfinite(value) || value == 0)
            continue;
        auto precision = static_cast<int32_t>(random() % 22);
        auto fraction = static_cast<int32_t>(random() % 21);
        checkFastPath(value, precision, DigitPlaces::Significant);
        checkFastPath(value, fraction, DigitPlaces::Fraction);
        // Full 53-bit mantissas from 1e-6 to 1e14, the magnitudes toFixed is used for.
        double ordinaryValue
            = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, static_cast<int>(random() % 67) - 20);
        bool fixedDecided = checkFastPath(ordinaryValue, fraction, DigitPlaces::Fraction);
        bool significantDecided = checkFastPath(ordinaryValue, precision, DigitPlaces::Significant);
        if (precision <= 16 && fixedDigitsFit(ordinaryValue, fraction)) {
            ++ordinary;
            ordinaryDecided += fixedDecided && significantDecided;
        }
        if (HasFailure())
            return;
    }
    // Where the digits fit, only values next to a rounding decision are left to the generator.
    EXPECT_GT(ordinaryDecided, ordinary * 99 / 100) << ordinaryDecided << " of " << ordinary;
}

TEST(PrecisionDigits, ShortDecimalsAndIntegersMatch)
{
    std::mt19937_64 random(11);
    int values = 0;
    int decided = 0;
    for (int i = 0; i < kRandomCount / 40; ++i) {
        for (double value :
            { static_cast<double>(random() % 100000000) / 100, static_cast<double>(random() % 1000000) / 1000000,
                static_cast<double>(random() >> 11), static_cast<double>(random() % 1000) * 1e-5,
                static_cast<double>(random() % 10000) + 0.5, static_cast<double>(random() % 100000) / 1000 + 0.0005 }) {
            if (value == 0)
                continue;
            bool fixedDecided = checkFastPath(value, 2, DigitPlaces::Fraction);
            bool significantDecided = checkFastPath(value, 6, DigitPlaces::Significant);
            if (fixedDigitsFit(value, 2)) {
                ++values;
                decided += fixedDecided && significantDecided;
            }
            checkFastPath(value, static_cast<int32_t>(random() % 22), DigitPlaces::Significant);
            checkFastPath(value, static_cast<int32_t>(random() % 21), DigitPlaces::Fraction);
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(decided, values * 99 / 100) << decided << " of " << values;
}

TEST(PrecisionDigits, BorderCases)
{
    // Ties at the rounding digit, carries into a new leading digit, exact binary fractions, binade
    // edges, the ends of the normal range and the largest doubles.
    std::vector<double> values = { 0.5, 1.5, 2.5, 0.125, 0.375, 1.005, 1.25, 9.5, 9.96, 9.995, 99.5, 996, 999.5, 0.0996,
        0.06, 0.006, 0.16, 123.456, 123456, 1.0 / 3, 2.0 / 3, 0.1, 0.2, 0.3, 0.9999999999999999, 9007199254740993.0,
        0x1p48, 0x1p53, 0x1p60, 0x1p-1000, 0x1p1023, 1e21, 1e22, 1e23, DBL_MAX, DBL_MIN, std::nextafter(DBL_MIN, 1.0),
        1.7976931348623157e308 / 3, 5e-300, 4.35e-295, 1e-290 };
    // Powers of ten and of two and their neighbours, across the whole range.
    for (int exponent = -307; exponent <= 308; ++exponent) {
        double power = std::pow(10.0, exponent);
        for (double value : { power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY) })
            values.push_back(value);
    }
    for (int exponent = -1022; exponent <= 1023; exponent += 7) {
        double power = std::ldexp(1.0, exponent);
        for (double value : { power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY) })
            values.push_back(value);
    }
    // Halves and near-halves at the places toFixed and toPrecision round at.
    for (int places = 0; places <= 17; ++places) {
        for (double digits : { 5.0, 15.0, 125.0, 995.0, 12345.0 }) {
            double value = digits / std::pow(10.0, places + 1);
            for (double near : { value, std::nextafter(value, 0.0), std::nextafter(value, INFINITY) })
                values.push_back(near);
        }
    }
    for (double value : values) {
        checkAllPrecisions(value);
        if (HasFailure())
            return;
    }

    // Left to the generator: subnormals, more digits than 64 bits hold, toFixed's wide margins.
    PrecisionDigits fast;
    for (double value : { 5e-324, 1e-310, std::nextafter(DBL_MIN, 0.0) })
        EXPECT_FALSE(fastPrecisionDigits(value, 3, DigitPlaces::Significant, fast)) << std::hexfloat << value;
    EXPECT_FALSE(fastPrecisionDigits(0.1, 18, DigitPlaces::Significant, fast));
    EXPECT_FALSE(fastPrecisionDigits(0.1, 20, DigitPlaces::Fraction, fast));
    EXPECT_FALSE(fastPrecisionDigits(1e15 + 0.5, 2, DigitPlaces::Fraction, fast));
    // Decided, with the point moved past a power of ten that the margins reach.
    ASSERT_TRUE(fastPrecisionDigits(1000, 2, DigitPlaces::Significant, fast));
    EXPECT_EQ((DecimalDigits { std::string(fast.digits, 3), fast.k }), (DecimalDigits { "100", 4 }));
}

} // namespace
} // namespace precisiondigitstest
} // namespace mvmplus

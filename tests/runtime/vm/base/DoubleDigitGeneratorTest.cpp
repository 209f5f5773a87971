#include "runtime/vm/base/DoubleDigitGenerator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace mvmplus {
namespace {

struct Digits {
    std::string digits;
    int32_t k;
};

Digits generate(double value, bool precisionMode = false, int32_t minPrecision = 0)
{
    DoubleDigitGenerator generator(value, precisionMode, minPrecision);
    Digits result { "", generator.k() };
    for (int digit = generator.nextDigit(); digit >= 0; digit = generator.nextDigit())
        result.digits += static_cast<char>('0' + digit);
    EXPECT_EQ(generator.nextDigit(), -1) << "the end is sticky";
    return result;
}

TEST(DoubleDigitGenerator, ShortestDigitsAndDecimalExponent)
{
    struct Case {
        double value;
        const char* digits;
        int32_t k;
    };
    const Case cases[] = {
        { 5, "5", 1 }, { 0.1, "1", 0 }, { 123.456, "123456", 3 }, { 1e21, "1", 22 },
        { 0.9999999999999999, "9999999999999999", 0 },
        { 0x1p60, "1152921504606847", 19 }, // binade edge: asymmetric margins
        { 5e-324, "49406564584124654", -323 }, // subnormal: margins of the normalised mantissa
        { 1.7976931348623157e308, "17976931348623157", 309 }, { 2.2250738585072014e-308, "22250738585072014", -307 },
        { 1e23, "1", 24 }, // the double nearest to 1e23 still reads back from "1e23"
    };
    for (const Case& c : cases) {
        Digits result = generate(c.value);
        EXPECT_EQ(result.digits, c.digits) << c.value;
        EXPECT_EQ(result.k, c.k) << c.value;
    }
}

TEST(DoubleDigitGenerator, PrecisionModeContinuesThroughTheExactExpansion)
{
    // 0.1 is 0.1000000000000000055511151231257827021181583404541015625 in binary.
    const std::string exact = "1000000000000000055511151231257827021181583404541015625";
    Digits result = generate(0.1, true, 20);
    EXPECT_EQ(result.k, 0);
    ASSERT_GE(result.digits.size(), 30u);
    ASSERT_LT(result.digits.size(), exact.size());
    // Every digit but the last is exact; the last is rounded.
    size_t last = result.digits.size() - 1;
    EXPECT_EQ(result.digits.substr(0, last), exact.substr(0, last));
    int exactLast = exact[last] - '0';
    int printedLast = result.digits[last] - '0';
    EXPECT_TRUE(printedLast == exactLast || printedLast == exactLast + 1) << result.digits;

    // Integers are exact in precision mode and end when their digits do.
    EXPECT_EQ(generate(1234.0, true, 10).digits, "1234");
}

} // namespace
} // namespace mvmplus

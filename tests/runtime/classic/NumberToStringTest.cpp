#include "runtime/classic/NumberToString.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace tapestry {
namespace {

TEST(NumberToString, SpecialValuesIntegersAndFifteenDigits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
        { inf, "Infinity" },
        { -inf, "-Infinity" },
        { -2147483648.0, "-2147483648" },
        { 4294967295.0, "4294967295" },
        { 0.1 + 0.2, "0.3" },
        { 1.0 / 3, "0.333333333333333" },
        { 1e21, "1e+21" },
    };
    for (auto [value, expected] : cases) {
        char* text = numberToString(value);
        EXPECT_EQ(std::string(text), expected);
        tbgc::sysFree(text);
    }
}

} // namespace
} // namespace tapestry

#include "runtime/classic/ParseIntRadix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tapestry {
namespace {

TEST(ParseIntRadix, ReadsSignedWrappingDigitsOfTheRadix)
{
    struct Case {
        const char* text;
        int32_t radix;
        bool strict;
        bool read;
        int32_t value; // -1 stands for "out untouched"
    };
    const Case cases[] = {
        { "  -1A", 16, false, true, -26 },
        { " \t\r\n-17x", 10, false, true, -17 },
        { "+8", 10, false, true, 8 },
        { "12px", 10, false, true, 12 },
        { "12px", 10, true, false, -1 },
        { "12 ", 10, true, false, -1 },
        { "- 5", 10, false, false, 0 }, // no whitespace after the sign: no digit read
        { "x1", 10, false, false, 0 },
        { "-", 10, false, false, -1 },
        { "", 10, false, false, -1 },
        { "ff0000", 16, false, true, 0xff0000 },
        { "0x10", 16, false, true, 0 },
        { "z", 36, false, true, 35 },
        { "102", 2, false, true, 2 },
        { "4294967297", 10, false, true, 1 }, // 32-bit wrap-around
        { "-2147483648", 10, false, true, INT32_MIN },
        { "5", 1, false, false, -1 },
        { "5", 37, false, false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = -1;
        EXPECT_EQ(parseIntRadix(c.text, &value, c.radix, c.strict), c.read);
        EXPECT_EQ(value, c.value);
        std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
        int32_t wideValue = -1;
        EXPECT_EQ(parseIntRadixUtf16(wide.c_str(), &wideValue, c.radix, c.strict), c.read);
        EXPECT_EQ(wideValue, c.value);
    }
    int32_t value = -1;
    EXPECT_FALSE(parseIntRadixUtf16(nullptr, &value, 10, false));
    EXPECT_EQ(value, -1);
}

TEST(ParseDouble, SumsScaledDigitsAndHonoursStrictness)
{
    struct Case {
        const char* text;
        bool strict;
        bool read;
        double value;
    };
    const Case cases[] = {
        { " .5", false, true, 0.5 },
        { "5.", false, true, 5 },
        { "1e3", false, true, 1000 },
        { "1e", true, true, 1 },
        { "-2.5E-2", true, true, -0.025 },
        { "+12", true, true, 12 },
        { "e5", false, false, 0 },
        { ".", false, false, 0 },
        { "-", false, false, 0 },
        { "1.2.3", false, true, 1.2 },
        { "1.2.3", true, false, 0 },
        { "1e999999999999999999", false, true, INFINITY },
        { "1e-999999999999999999", false, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -7;
        EXPECT_EQ(parseDouble(c.text, &value, c.strict), c.read);
        EXPECT_EQ(value, c.read ? c.value : -7);
    }
}

} // namespace
} // namespace tapestry

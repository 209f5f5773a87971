#include "runtime/classic/ParseIntRadix.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

TEST(ParseIntRadix, ReadsSignedDigitsOfTheRadixAfterLeadingSpace)
{
    struct Case {
        const char* text;
        int32_t radix;
        bool strict;
        int32_t read;
        int32_t value;
    };
    const Case cases[] = {
        { "42", 10, false, 1, 42 },
        { " \t\r\n-17x", 10, false, 1, -17 },
        { "+8", 10, false, 1, 8 },
        { "x1", 10, false, 0, 0 },
        { "-", 10, false, 0, 0 },
        { "", 10, false, 0, 0 },
        { "ff0000", 16, false, 1, 0xff0000 },
        { "FF", 16, false, 1, 255 },
        { "0x10", 16, false, 1, 0 },
        { "z", 36, false, 1, 35 },
        { "102", 2, false, 1, 2 },
        { "99999999999", 10, false, 1, INT32_MAX },
        { "-2147483648", 10, false, 1, INT32_MIN },
        { "-99999999999", 10, false, 1, INT32_MIN },
        { "12 ", 10, true, 1, 12 },
        { "12x", 10, true, 0, 0 },
        { "5", 1, false, 0, 0 },
        { "5", 37, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = -1;
        EXPECT_EQ(parseIntRadix(c.text, &value, c.radix, c.strict), c.read);
        EXPECT_EQ(value, c.value);
    }
    int32_t value = -1;
    EXPECT_EQ(parseIntRadix(nullptr, &value, 10, false), 0);
    EXPECT_EQ(value, 0);
}

} // namespace
} // namespace tapestry

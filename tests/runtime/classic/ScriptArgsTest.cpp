#include "runtime/classic/ScriptArgs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tapestry {
namespace script_args_test {

TEST(ScriptArgsTest, ConversionsOfEachKind)
{
    struct Case {
        ScriptValue value;
        double number;
        int32_t integer;
        bool boolean;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Case cases[] = {
        { ScriptValue(), nan, 0, false, "undefined" },
        { ScriptValue::fromBoolean(true), 1, 1, true, "true" },
        { ScriptValue::fromNumber(-1.75), -1.75, -1, true, "-1.75" },
        { ScriptValue::fromNumber(4294967297.0), 4294967297.0, 1, true, "4294967297" },
        { ScriptValue::fromNumber(0), 0, 0, false, "0" },
        { ScriptValue::fromString(" 12.5 "), 12.5, 12, true, " 12.5 " },
        { ScriptValue::fromString(""), 0, 0, false, "" },
        { ScriptValue::fromString("full"), nan, 0, true, "full" },
        { ScriptValue::numberArray({ 1 }), nan, 0, true, "[object Object]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double number = scriptValueToNumber(c.value);
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(number));
        else
            EXPECT_EQ(number, c.number);
        EXPECT_EQ(scriptValueToInt(c.value), c.integer);
        EXPECT_EQ(scriptValueToBoolean(c.value), c.boolean);
        EXPECT_EQ(scriptValueToString(c.value), c.text);
    }
}

TEST(ScriptArgsTest, NumberArraysFillWithZerosPastTheirLength)
{
    float out[4] = { 9, 9, 9, 9 };
    EXPECT_FALSE(readNumberArray(ScriptValue::fromNumber(1), out, 4));
    EXPECT_EQ(out[0], 9.0f);
    ScriptValue array = ScriptValue::array({ ScriptValue::fromNumber(0.5), ScriptValue::fromString("2") });
    EXPECT_TRUE(readNumberArray(array, out, 4));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 0.0f);
}

} // namespace script_args_test
} // namespace tapestry

#include "runtime/vm/natives/StringNatives.h"
#include "tests/runtime/vm/core/StringTestSupport.h"

#include <cmath>

namespace mvmplus::test {
namespace {

using StringNatives = StringTest;
namespace natives = stringnatives;

TEST_F(StringNatives, SearchPositions)
{
    String* text = latin1("abcab");
    String* ab = latin1("ab");
    EXPECT_EQ(natives::indexOf(text, ab, -5), 0);
    EXPECT_EQ(natives::indexOf(text, ab, 1.9), 3);
    EXPECT_EQ(natives::indexOf(text, ab, NAN), 0);
    EXPECT_EQ(natives::indexOf(text, context->emptyString(), 1e10), 5);
    EXPECT_EQ(natives::indexOfInt(text, ab, 1), 3);
    EXPECT_EQ(natives::lastIndexOf(text, ab, -1), -1); // even though the text starts with it
    EXPECT_EQ(natives::lastIndexOf(text, ab, NAN), 3); // from the end
    EXPECT_EQ(natives::lastIndexOf(text, ab, 2.5), 0);
    EXPECT_EQ(natives::lastIndexOfInt(text, ab, 3), 3);
}

TEST_F(StringNatives, CharactersAtPositions)
{
    const char16_t units[] = u"a\u00e9\u4e2d";
    String* text = stringFromUtf16(f.gc, units, 3);
    EXPECT_EQ(natives::charAt(text, 0.7), context->charString('a'));
    EXPECT_EQ(natives::charAt(text, NAN), context->charString('a'));
    EXPECT_EQ(natives::charAt(text, -1), context->emptyString());
    EXPECT_EQ(natives::charAt(text, 3), context->emptyString());
    String* e = natives::charAt(text, 1);
    EXPECT_FALSE(e->is8Bit());
    EXPECT_EQ(unitsOf(e), u"\u00e9");
    EXPECT_EQ(natives::charCodeAt(text, 2), 0x4e2d);
    EXPECT_EQ(natives::charCodeAt(text, -0.5), 'a');
    EXPECT_TRUE(std::isnan(natives::charCodeAt(text, -1)));
    EXPECT_TRUE(std::isnan(natives::charCodeAt(text, 3)));
}

TEST_F(StringNatives, LocaleCompare)
{
    EXPECT_LT(natives::localeCompare(latin1("abc"), latin1("abd")), 0);
    EXPECT_GT(natives::localeCompare(latin1("b"), latin1("a")), 0);
    EXPECT_EQ(natives::localeCompare(latin1("same"), utf16(u"same")), 0);
    EXPECT_LT(natives::localeCompare(latin1("ab"), latin1("abc")), 0);
    EXPECT_EQ(natives::localeCompare(context->emptyString(), nullptr), 1);
    EXPECT_EQ(natives::localeCompare(latin1("x"), nullptr), 0);
}

TEST_F(StringNatives, RangesFromDoubles)
{
    String* text = latin1("0123456789");
    struct Case {
        const char* native;
        double a;
        double b;
        const char* expected;
    };
    const Case cases[] = {
        { "substring", 7, 2, "23456" },
        { "substring", -3, NAN, "" },
        { "substring", 8, 1e30, "89" },
        { "slice", -3, -1, "78" },
        { "slice", NAN, 2.9, "01" },
        { "slice", 5, 2, "" },
        { "substr", -3, 2, "78" },
        { "substr", 2, -7, "234" }, // the end 2 - 7 counts from the end
        { "substr", 4, 2147483647, "456789" },
        { "substr", 12, 3, "" },
        { "substr", -1e30, 1e30, "0123456789" },
    };
    for (const Case& c : cases) {
        String* result;
        if (std::strcmp(c.native, "substring") == 0)
            result = natives::substring(text, c.a, c.b);
        else if (std::strcmp(c.native, "slice") == 0)
            result = natives::slice(text, c.a, c.b);
        else
            result = natives::substr(text, c.a, c.b);
        EXPECT_EQ(textOf(result), c.expected) << c.native << "(" << c.a << ", " << c.b << ")";
    }
    EXPECT_EQ(textOf(natives::substringInt(text, 5, -2)), "01234");
    EXPECT_EQ(textOf(natives::sliceInt(text, -2, 10)), "89");
    EXPECT_EQ(textOf(natives::substrInt(text, -4, 2)), "67");
}

} // namespace
} // namespace mvmplus::test

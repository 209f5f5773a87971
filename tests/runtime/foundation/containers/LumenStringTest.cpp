/*
 * Tests LumenString, a growable byte string that tells a missing buffer apart from an empty text.
 * Results are compared through text, which shows a missing buffer as a marker of its own, and
 * through takeCString, which frees the C strings it is given. Capacities are checked as well, and
 * they include the closing zero byte. The format test needs a number service installed globally,
 * and it takes the service out again when it finishes.
 */
#include "runtime/foundation/containers/LumenString.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/foundation/containers/RuntimeServices.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

std::string text(const LumenString& s)
{
    return s.buffer() ? std::string(s.buffer(), static_cast<size_t>(s.length())) : "<none>";
}

std::string takeCString(char* c)
{
    std::string result = c ? c : "<null>";
    tbgc::sysFree(c);
    return result;
}

TEST(LumenString, AssignStopsAtTheCountOrTheFirstNul)
{
    LumenString s;
    s.assign("abc", 2);
    EXPECT_EQ(text(s), "ab");
    EXPECT_EQ(s.capacity(), 3);
    s.assign("ab", 5);
    EXPECT_EQ(text(s), "ab");
    EXPECT_EQ(s.capacity(), 3); // reused
    s.assign("abcdef", -1);
    EXPECT_EQ(s.capacity(), 7);
    // The unary plus turns each lambda into a plain function pointer, which gives both the one
    // type that the list needs.
    for (auto assignNothing :
        { +[](LumenString& t) { t.assign(nullptr, 3); }, +[](LumenString& t) { t.assign("x", 0); } }) {
        assignNothing(s);
        EXPECT_TRUE(s.usesSharedEmptyBuffer());
        EXPECT_EQ(s.length(), 0);
        EXPECT_EQ(s.capacity(), 1);
    }
    // From its own bytes.
    s.assign("hello", -1);
    // The source lies inside the buffer being replaced, so it must be read before those bytes are
    // freed or overwritten.
    s.assign(s.buffer() + 2, -1);
    EXPECT_EQ(text(s), "llo");
}

TEST(LumenString, AppendsGrowByAFixedStepWhileSmallThenByHalf)
{
    LumenString s("");
    std::vector<int32_t> capacities;
    for (int i = 0; i < 300; ++i) {
        int32_t before = s.capacity();
        s.appendChar('x');
        if (s.capacity() != before)
            capacities.push_back(s.capacity());
    }
    // From a capacity of 1 the steps are 256 bytes: 1 + 256 = 257, then 257 + 256 = 513, enough
    // for 300.
    EXPECT_EQ(capacities, (std::vector<int32_t> { 257, 513 }));
    EXPECT_EQ(s.length(), 300);

    LumenString large(1024);
    large.appendBytes(std::string(1023, 'a').c_str(), 1023); // 1023 + 1 + 1 < 1024 fails: grows by half
    EXPECT_EQ(large.capacity(), 1023 + 1 + 512);

    LumenString bytes;
    bytes.appendBytes("abcdef", 3);
    EXPECT_EQ(text(bytes), "abc");
    EXPECT_EQ(bytes.capacity(), 3 + 257);
    bytes.appendBytes(nullptr, 3);
    // Unlike assign, a count of -1 appends nothing here: 3 + 0 + 0 + 1 gives the length of 4.
    bytes.appendBytes("xy", -1);
    bytes.appendChar(0); // a zero byte is stored and counted
    EXPECT_EQ(bytes.length(), 4);
}

TEST(LumenString, IntegerText)
{
    struct Case {
        int32_t value;
        int32_t radix;
        const char* expected;
    };
    // Radix 10 writes a sign, while radix 16 writes the 32-bit pattern: 2^32 - 255 is ffffff01.
    // Radix 1 and radix 37 append nothing.
    const Case cases[] = {
        { -255, 16, "ffffff01" },
        { -255, 10, "-255" },
        { 5, 37, "" },
        { 5, 1, "" },
        { 0, 2, "0" },
        { INT32_MIN, 10, "-2147483648" },
        { 35, 36, "z" },
        { 10, 2, "1010" },
    };
    for (const Case& c : cases) {
        LumenString s("");
        s.appendInt(c.value, c.radix);
        EXPECT_EQ(text(s), c.expected) << c.value << " radix " << c.radix;
    }
    LumenString padded("");
    padded.appendIntPadded(7, 3);
    // The padding goes before the sign, and the minus counts as one of the three characters.
    padded.appendIntPadded(-5, 3);
    padded.appendIntPadded(1234, 2);
    EXPECT_EQ(text(padded),
        "007"
        "0-5"
        "1234");
}

TEST(LumenString, FormatLanguage)
{
    setNumberToStringService(numberToString);
    struct Case {
        std::string expected;
        std::string actual;
    };
    auto format = [](const char* f, auto... arguments) {
        LumenString s("stale text that format replaces");
        s.format(f, arguments...);
        return text(s);
    };
    // The digit matters: %2 pads a number to two places, while %3 copies three characters of a
    // string. %b writes f for 0 and t for 3, and %c keeps the low byte, so 0x141 gives A. A lone
    // percent sign at the end is dropped. %e writes nothing and takes no argument, which leaves 4
    // for %d.
    const Case cases[] = {
        { "07:05", format("%2:%2", 7, 5) },
        { "ft", format("%b%b", 0, 3) },
        { "0xff", format("%p", 255) },
        { "50", format("50%") },
        { "4", format("%e%d", 4) },
        { "100%", format("%d%%", 100) },
        { "abc|A|ff|x", format("%3|%c|%x|%s", "abcdef", 0x141, 255, "x") },
        { "[]", format("[%s]", static_cast<const char*>(nullptr)) },
        { "1.5 and 2", format("%f and %f", 1.5, 2.0) },
        { "<none>", format("") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
    setNumberToStringService(nullptr);
}

TEST(LumenString, SubstringTruncateAndCharCodes)
{
    LumenString hello("hello");
    // Both indexes are inclusive, and -1 as the end means the last character. Index 5 is already
    // past hello, so that range gives no buffer instead of a shortened text.
    EXPECT_EQ(text(hello.substring(1, -1)), "ello");
    EXPECT_EQ(text(hello.substring(1, 2)), "el");
    EXPECT_EQ(text(hello.substring(3, 1)), "<none>");
    EXPECT_EQ(text(hello.substring(-1, 2)), "<none>");
    EXPECT_EQ(text(hello.substring(0, 5)), "<none>");

    LumenString accented("\xE9");
    // Bytes are read as signed: 0xE9 is 233, and 233 - 256 = -23.
    EXPECT_EQ(accented.charCodeAt(0), -23.0);
    EXPECT_TRUE(std::isnan(accented.charCodeAt(1)));
    EXPECT_TRUE(std::isnan(accented.charCodeAt(-1)));

    // Lengths below zero or beyond the text are ignored; a real cut keeps the capacity of 5 + 1.
    hello.truncate(-1);
    hello.truncate(9);
    EXPECT_EQ(text(hello), "hello");
    hello.truncate(2);
    EXPECT_EQ(text(hello), "he");
    EXPECT_EQ(hello.capacity(), 6);
}

TEST(LumenString, ComparisonsAndCopies)
{
    LumenString none;
    LumenString empty("");
    LumenString a("a");
    LumenString b("b");
    EXPECT_TRUE(none.lessThan(a));
    // For ordering, a missing buffer counts as empty text, so neither is less; equals below still
    // tells the two apart.
    EXPECT_FALSE(none.lessThan(empty));
    EXPECT_FALSE(empty.lessThan(none));
    EXPECT_TRUE(a.lessThan(b));
    EXPECT_FALSE(a.lessThan(a));
    EXPECT_TRUE(none.equals(LumenString()));
    EXPECT_FALSE(none.equals(empty));
    EXPECT_TRUE(a.equalsCString("a"));
    EXPECT_TRUE(none.equalsCString(nullptr));
    EXPECT_FALSE(a.equalsCString(nullptr));

    LumenString copy(a);
    EXPECT_TRUE(copy.equals(a));
    EXPECT_NE(copy.buffer(), a.buffer());
    copy = none;
    EXPECT_FALSE(copy.hasBuffer());
    const LumenString& same = copy;
    copy = same;
    EXPECT_FALSE(copy.hasBuffer());

    LumenString mixed("Hello, World 42!");
    mixed.toUpperAscii();
    EXPECT_EQ(text(mixed), "HELLO, WORLD 42!");
    mixed.toLowerAscii();
    EXPECT_EQ(text(mixed), "hello, world 42!");
}

TEST(LumenString, Escaping)
{
    struct Case {
        const char* input;
        int32_t contentVersion;
        bool spaceAsPlus;
        int32_t useCodePage;
        const char* expected;
    };
    // With version 6 the text first becomes Windows-1252: e acute is E9, the euro sign is 80, and
    // the third character becomes a question mark, 3F.
    const Case cases[] = {
        { "a b/", 5, false, 0, "a%20b%2F" }, { "a b/", 5, true, 0, "a+b%2F" },
        { "\xC3\xA9\xE2\x82\xAC", 5, false, 1, "%C3%A9%E2%82%AC" }, // old content: the UTF-8 bytes
        { "\xC3\xA9\xE2\x82\xAC\xE4\xB8\x80", 6, false, 1, "%E9%80%3F" }, // Windows-1252, "?" outside it
    };
    for (const Case& c : cases) {
        LumenString s("");
        s.appendEscaped(c.input, c.contentVersion, c.spaceAsPlus, c.useCodePage);
        EXPECT_EQ(text(s), c.expected) << c.input;
    }

    EXPECT_EQ(takeCString(LumenString("a b-c.d").urlEncodeToCString(1)), "a%20b-c.d");
    // With 0 the space stays, while the bytes of e acute below are escaped with either argument.
    EXPECT_EQ(takeCString(LumenString("a b-c.d").urlEncodeToCString(0)), "a b-c.d");
    EXPECT_EQ(takeCString(LumenString("\xC3\xA9").urlEncodeToCString(0)), "%C3%A9");
    EXPECT_EQ(takeCString(LumenString("\xC3\xA9").urlEncodeToCString(1)), "%C3%A9");
    // 0xE2 announces three bytes and two are left.
    EXPECT_EQ(takeCString(LumenString("ab\xE2\x82").urlEncodeToCString(0)), "ab"); // cut short: the walk ends
    EXPECT_EQ(takeCString(LumenString("").urlEncodeToCString(0)), "<null>");
}

} // namespace
} // namespace tapestry

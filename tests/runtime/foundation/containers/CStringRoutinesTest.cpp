/*
 * Pins down the C string helpers: comparison with ASCII case folding, prefix matching, number
 * parsing, searching and copying. The matching and searching helpers return a pointer into the
 * text they were given, or null, so tests can compare addresses. The copying helpers return new
 * memory instead, which goes through takeNullable to be compared and freed.
 */
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

// Takes ownership of c. A null becomes a marker text, because building a std::string from a null
// pointer is undefined.
std::string takeNullable(char* c)
{
    std::string result = c ? c : "<null>";
    tbgc::sysFree(c);
    return result;
}

TEST(CStringRoutines, CaseInsensitiveComparisonFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(equalsNoCase("Title", "TITLE"));
    EXPECT_FALSE(equalsNoCase("Title", nullptr));
    EXPECT_FALSE(equalsNoCase("\xC9", "\xE9")); // not ASCII: unchanged
    EXPECT_TRUE(equalsByMode("Title", "TITLE", 0));
    EXPECT_FALSE(equalsByMode("Title", "TITLE", 1));
    EXPECT_EQ(compareNoCase("abc", "ABD"), 'c' - 'd');
    // The shorter text ends first, so its zero byte is compared: 0 - 'c'.
    EXPECT_EQ(compareNoCase("ab", "ABc"), -'c');
    EXPECT_EQ(compareNoCaseN("abcX", "ABCy", 3), 0);
    EXPECT_EQ(compareNoCaseN("a", "b", 0), 0);
}

TEST(CStringRoutines, PrefixesAndSkipping)
{
    const char* text = "HTTP/1.1 200";
    EXPECT_EQ(matchPrefixNoCase(text, "http/"), text + 5);
    EXPECT_EQ(matchPrefixNoCase(text, ""), text);
    EXPECT_EQ(matchPrefixNoCase(text, "https"), nullptr);
    EXPECT_EQ(matchPrefixNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(matchPrefix(text, "http"), nullptr);
    EXPECT_EQ(matchPrefix(text, "HTTP"), text + 4);
    const char* spaced = "  \tcontent-type: x";
    // Three blanks are skipped and 13 characters match, so the result lies 3 + 13 = 16 characters
    // in.
    EXPECT_EQ(matchPrefixNoCaseSkipSpace(spaced, "Content-Type:"), spaced + 16);
    const char16_t* wide = u"Content\u00E9";
    EXPECT_EQ(matchPrefixNoCase16(wide, "CONTENT"), wide + 7);
    EXPECT_EQ(matchPrefix16(wide, "CONTENT"), nullptr);

    // At most two slashes go, which leaves the third one here.
    EXPECT_STREQ(skipLeadingSlashes("///x"), "/x");
    EXPECT_STREQ(skipLeadingSlashes("/x"), "x");
    EXPECT_STREQ(skipLeadingSlashes("x"), "x");
    EXPECT_EQ(skipLeadingSlashes(nullptr), nullptr);
    EXPECT_EQ(skipSpace(nullptr), nullptr);
}

TEST(CStringRoutines, Parsing)
{
    EXPECT_EQ(parseDecimalInt("-42abc"), -42);
    EXPECT_EQ(parseDecimalInt("x"), 0);
    EXPECT_EQ(parseDecimalInt("4294967297"), 1); // wraps
    EXPECT_EQ(parseDecimalInt16(u"123"), 123);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('G'), -1);
    EXPECT_EQ(hexDigitChar(0x1A), 'A');
    EXPECT_TRUE(isHexDigit('D'));
    uint8_t out = 0;
    // The result counts the digits read before the first bad character: two for 4f, none for g0,
    // one for 1z.
    EXPECT_EQ(parseHexPair('4', 'f', out), 2);
    EXPECT_EQ(out, 0x4F);
    EXPECT_EQ(parseHexPair('g', '0', out), 0);
    EXPECT_EQ(parseHexPair('1', 'z', out), 1);
    EXPECT_EQ(utf8SequenceLength(0x41), 1);
    // 0xBF is a continuation byte, not a lead byte, but still gives 1, so a walk that advances by
    // this length moves forward.
    EXPECT_EQ(utf8SequenceLength(0xBF), 1);
    EXPECT_EQ(utf8SequenceLength(0xC3), 2);
    EXPECT_EQ(utf8SequenceLength(0xE2), 3);
    EXPECT_EQ(utf8SequenceLength(0xF0), 4);
    EXPECT_EQ(utf8SequenceLength(0xF8), 5);
    EXPECT_EQ(utf8SequenceLength(0xFF), 6);
}

TEST(CStringRoutines, SearchesAndCopies)
{
    const char* text = "a/b/c";
    EXPECT_EQ(findChar(text, '/'), text + 1);
    EXPECT_EQ(findLastChar(text, '/'), text + 3);
    EXPECT_EQ(findChar("", '/'), nullptr);
    EXPECT_EQ(indexOfChar(text, 'c'), 4);
    EXPECT_EQ(indexOfChar(text, 'z'), -1);
    EXPECT_EQ(findSubstring(text, "b/"), text + 2);
    EXPECT_EQ(findSubstring(text, ""), text);
    EXPECT_STREQ(findSubstringNoCase("Hello World", "WORLD"), "World");
    EXPECT_EQ(findSubstringNoCase("Hello", "xyz"), nullptr);

    EXPECT_EQ(takeNullable(concatCStrings("ab", "cd")), "abcd");
    // A null on the right makes the whole result null; it is not treated as empty text.
    EXPECT_EQ(takeNullable(concatCStrings("ab", nullptr)), "<null>");
    EXPECT_EQ(takeNullable(duplicateCString("x")), "x");
    EXPECT_EQ(takeNullable(duplicateCString(nullptr)), "<null>");
    EXPECT_EQ(takeNullable(duplicateBytesAsCString("abcdef", 3)), "abc");
    EXPECT_EQ(takeNullable(duplicateBytesAsCString("abc", -1)), "<null>");
}

} // namespace
} // namespace tapestry

#include "runtime/player/StringUtilities.h"
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/player/CharacterSetHandler.h"

#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

std::u16string decodeToNew(const std::string& bytes)
{
    char16_t* units = utf8ToNewUtf16(bytes.c_str());
    std::u16string result(units);
    tbgc::sysFree(units);
    return result;
}

TEST(PlayerStrings, Utf8DecodingGivesTheReplacementCharacterForInvalidSequences)
{
    struct Case {
        const char* bytes;
        std::u16string units;
    };
    const Case cases[] = {
        { "A\xC3\xA9", u"A\u00E9" },
        // Before the first lead byte, bytes are copied unit for unit.
        { "\x80"
          "A",
            u"\u0080A" },
        { "\xE2\x82\xAC", u"\u20AC" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" },
        // Overlong forms of '.' and '/', a surrogate, a value past U+10FFFF, 5- and 6-byte forms.
        { "\xC0\xAE", u"\uFFFD" },
        { "\xE0\x80\xAF", u"\uFFFD" },
        { "\xED\xA0\x80", u"\uFFFD" },
        { "\xF4\x90\x80\x80", u"\uFFFD" },
        { "\xF8\x88\x80\x80\x80", u"\uFFFD" },
        { "\xFC\x84\x80\x80\x80\x80", u"\uFFFD" },
        // A missing continuation byte does not swallow the character after it.
        { "\xC3"
          "A",
            u"\uFFFDA" },
        { "\xE2\x82"
          "/",
            u"\uFFFD/" },
        { "x\xE2\x82", u"x\uFFFD" },
        // After a lead byte, a stray continuation byte still reads as Latin 1.
        { "\xC3\xA9\xA9", u"\u00E9\u00A9" },
        { "", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decodeToNew(c.bytes), c.units);
    }
}

TEST(PlayerStrings, Utf8DecodingIntoASmallBufferStopsBeforeAPairThatDoesNotFit)
{
    const std::string bytes = "ab\xF0\x9F\x98\x80";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(utf8ToUtf16(data, int32_t(bytes.size()), nullptr, 0), 4);
    char16_t out[3] = { 1, 1, 1 };
    EXPECT_EQ(utf8ToUtf16(data, int32_t(bytes.size()), out, 3), 2);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[2], 0);
}

TEST(PlayerStrings, Utf16EncodingCombinesPairsAndReplacesLoneSurrogates)
{
    const char16_t text[] = u"a\u00E9\U0001F600\xD800z";
    uint8_t out[32];
    int32_t needed = convertUtf16ToUtf8(text, 6, nullptr, 0);
    int32_t written = convertUtf16ToUtf8(text, 6, out, sizeof(out));
    EXPECT_EQ(written, needed);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(written)), "a\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDz");
    EXPECT_EQ(convertUtf16ToUtf8(text, 6, out, 4), 0);
    EXPECT_EQ(out[0], 0);

    uint8_t code[4];
    EXPECT_EQ(encodeUtf8CodePoint(0xD83D, 0xDE00, code, code + 4), 4);
    EXPECT_EQ(encodeUtf8CodePoint(0xDE00, 0, code, code + 4), 3);
    EXPECT_EQ(code[0], 0xEF);
    EXPECT_EQ(encodeUtf8CodePoint(0x20AC, 0, code, code + 2), 0);
}

TEST(PlayerStrings, ByteOrderMarksAndEncodingKinds)
{
    struct Case {
        std::string bytes;
        ByteOrderMark mark;
    };
    for (const Case& c :
        { Case { "\xFE\xFF", kBomUtf16BE }, Case { "\xFF\xFE", kBomUtf16LE }, Case { "\xEF\xBB\xBF", kBomUtf8 },
            Case { "ab", kBomNone }, Case { "", kBomNone }, Case { "\xEF\xBB", kBomNone } }) {
        EXPECT_EQ(detectByteOrderMark(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.mark);
    }
    const std::string big("\0A\0\xE9\0\0\0B", 8);
    char* text = convertStringEncoding(reinterpret_cast<const uint8_t*>(big.data()), big.size(), kTextUtf16BE);
    EXPECT_STREQ(text, "A\xC3\xA9");
    tbgc::sysFree(text);
    // An odd byte at the end is not read past.
    const std::string odd("A\0B", 3);
    text = convertStringEncoding(reinterpret_cast<const uint8_t*>(odd.data()), odd.size(), kTextUtf16LE);
    EXPECT_STREQ(text, "A");
    tbgc::sysFree(text);
}

TEST(PlayerStrings, CodePageUnitsWideStringsAndLeadBytes)
{
    EXPECT_TRUE(isUtf16CodePage(1200));
    EXPECT_TRUE(isUtf16CodePage(1201));
    EXPECT_FALSE(isUtf16CodePage(65001));
    char16_t* swapped = utf16ToCodePageUnits(u"AB", 1201);
    EXPECT_EQ(swapped[0], 0x4100);
    EXPECT_EQ(swapped[2], 0);
    tbgc::sysFree(swapped);

    EXPECT_EQ(wideStringLength(u"abc"), 3);
    EXPECT_EQ(wideStringCompare(u"abc", u"abc"), 0);
    EXPECT_GT(wideStringCompare(u"\u00E9", u"e"), 0);
    EXPECT_EQ(wideStringCompareN(u"abcx", u"abcy", 3), 0);
    EXPECT_EQ(wideStringCompareNoCaseN(u"\u00C9COLE", u"\u00E9cole", 5), 0);
    char16_t word[] = u"stra\u00DFe \u00E9";
    wideStringToUpper(word);
    EXPECT_EQ(std::u16string(word), u"STRA\u00DFE \u00C9");
    char16_t copy[8];
    EXPECT_EQ(std::u16string(wideStringCopy(copy, u"xyz")), u"xyz");

    EXPECT_TRUE(isDbcsLeadByteForCodePage(0x81, 932));
    EXPECT_FALSE(isDbcsLeadByteForCodePage(0xA0, 932));
    EXPECT_TRUE(isDbcsLeadByteForCodePage(0xF9, 950));
    EXPECT_FALSE(isDbcsLeadByteForCodePage(0xFA, 950));
    EXPECT_TRUE(isDbcsLeadByteForCodePage(0xFE, 936));
    EXPECT_FALSE(isDbcsLeadByteForCodePage(0x81, 1252));
    EXPECT_TRUE(isAsciiText("plain"));
    EXPECT_FALSE(isAsciiText("caf\xC3\xA9"));
}

TEST(PlayerStrings, TextOfOlderContentIsConvertedOnlyWhenAsked)
{
    char* copied = textToUtf8ForVersion("caf\x8E", 5, true);
    EXPECT_STREQ(copied, "caf\x8E");
    tbgc::sysFree(copied);
    char* converted = textToUtf8ForVersion("caf\x8E", 6, true);
    // Mac Roman 0x8E is e acute.
    EXPECT_STREQ(converted, "caf\xC3\xA9");
    tbgc::sysFree(converted);
}

TEST(CharacterSetHandler, NamesMapToTheirCodePages)
{
    CharacterSetHandler sets;
    EXPECT_EQ(sets.nameCount(), 458);
    struct Case {
        const char* name;
        int32_t codePage;
    };
    for (const Case& c :
        { Case { "iso-8859-1", 28591 }, Case { "utf-8", 65001 }, Case { "us-ascii", 20127 }, Case { "shift_jis", 932 },
            Case { "x-mac-turkish", 10081 }, Case { "437", 437 }, Case { "UTF-8", -1 }, Case { "no-such-set", -1 } }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sets.codePageForName(c.name), c.codePage);
    }
    EXPECT_EQ(sets.codePageForName(nullptr), -1);
    EXPECT_STREQ(CharacterSetHandler::nameForCodePage(28591), "iso-8859-1");
    EXPECT_STREQ(CharacterSetHandler::nameForCodePage(1200), "iso-10646-ucs-2");
    EXPECT_EQ(CharacterSetHandler::nameForCodePage(12345), nullptr);
}

} // namespace
} // namespace tapestry

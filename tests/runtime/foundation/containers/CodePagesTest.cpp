/*
 * Checks conversions between UTF-8, UTF-16, the legacy text kinds and numbered code pages by
 * converting short texts and comparing the output. The converters return sysAlloc memory that the
 * caller owns, so results pass through take or take16, which copy and free. Both helpers stop at
 * the first zero unit, which is why UTF-16 output held as bytes is compared with memcmp and freed
 * by hand.
 */
#include "runtime/foundation/containers/CodePages.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace tapestry {
namespace {

// Takes a sysAlloc result into a std::string and frees it.
std::string take(char* text)
{
    std::string result(text);
    tbgc::sysFree(text);
    return result;
}

std::u16string take16(char16_t* text)
{
    std::u16string result(text);
    tbgc::sysFree(text);
    return result;
}

// Five of these bytes, such as 0x81, have no character assigned in Windows-1252, and they must
// survive the trip too.
TEST(CodePages, EveryHighByteOfWindows1252RoundTrips)
{
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[2] = { static_cast<char>(byte), 0 };
        std::string utf8 = take(windows1252ToUtf8(in));
        std::string back = take(utf8ToWindows1252(utf8.c_str()));
        EXPECT_EQ(back, std::string(in)) << std::hex << byte;
    }
    EXPECT_EQ(take(windows1252ToUtf8("\x80")), "\xE2\x82\xAC");
    // The Latin-1 kind reads 0x80 as the euro sign, as Windows-1252 does; ISO 8859-1 has a control
    // character there.
    EXPECT_EQ(take(legacyTextToUtf8ByKind("\x80", kLegacyLatin1, false)), "\xE2\x82\xAC");
    // One question mark stands for the whole character, not for each of its three UTF-8 bytes.
    EXPECT_EQ(take(utf8ToLegacyText("\xE4\xB8\xAD x", kLegacyLatin1, false)), "? x");
}

TEST(CodePages, LegacyKindsChooseLatin1OrMacRoman)
{
    // For kLegacySystem the last argument chooses the encoding: false reads 0x8E as e acute in Mac
    // Roman, true reads 0xE9 as e acute in Latin-1. kLegacyLatin1Text gives Latin-1 even with
    // false.
    EXPECT_EQ(take(legacyTextToUtf8ByKind("caf\x8E", kLegacySystem, false)), "caf\xC3\xA9");
    EXPECT_EQ(take(legacyTextToUtf8ByKind("caf\xE9", kLegacySystem, true)), "caf\xC3\xA9");
    EXPECT_EQ(take(legacyTextToUtf8ByKind("caf\xE9", kLegacyLatin1Text, false)), "caf\xC3\xA9");
    // An unknown kind or a null input gives an allocated empty string, not null, which take could
    // not turn into a std::string.
    EXPECT_EQ(take(legacyTextToUtf8ByKind("text", 7, false)), "");
    EXPECT_EQ(take(legacyTextToUtf8ByKind(nullptr, kLegacyLatin1, false)), "");
    EXPECT_EQ(take(utf8ToLegacyText("caf\xC3\xA9", kLegacySystem, false)), "caf\x8E");
    EXPECT_EQ(take(utf8ToSystemText("plain", false)), "plain");
    EXPECT_EQ(take(utf8ToSystemText("caf\xC3\xA9", true)), "caf\xE9");
    int32_t length = 0;
    EXPECT_EQ(take16(legacyTextToUtf16("\xA5", &length, kLegacySystem, false)), u"\u2022");
    EXPECT_EQ(length, 1);
}

TEST(CodePages, Utf16AndCodePages)
{
    char* little = utf16ToCodePage(u"A\u00E9", kCodePageUtf16LE);
    // Six bytes cover both characters and a two-byte terminator.
    EXPECT_EQ(std::memcmp(little, "A\0\xE9\0\0\0", 6), 0);
    tbgc::sysFree(little);
    char* big = utf16ToCodePage(u"A\u00E9", kCodePageUtf16BE);
    EXPECT_EQ(std::memcmp(big, "\0A\0\xE9\0\0", 6), 0);
    tbgc::sysFree(big);

    EXPECT_EQ(take(utf16ToCodePage(u"\u20AC\u4E2D", 1252)), "\x80?");
    EXPECT_EQ(take(utf16ToCodePage(u"\u0416", 1251)), "\xC6");
    EXPECT_EQ(take(utf16ToCodePage(u"\u00E9", 99999)), "\x8E") << "unknown code pages mean Mac Roman";
    EXPECT_EQ(take16(codePageToUtf16("\xC6", 1251)), u"\u0416");
    EXPECT_EQ(take16(codePageToUtf16("\x80", 1252)), u"\u20AC");

    EXPECT_EQ(take(utf16ToNewUtf8(u"\u00E9\U0001F600", false)), "\xC3\xA9\xF0\x9F\x98\x80");
    // These are A (0x0041) and B (0x0042) with their bytes exchanged; the true argument asks for
    // the exchange back.
    const char16_t swapped[] = { 0x4100, 0x4200, 0 };
    EXPECT_EQ(take(utf16ToNewUtf8(swapped, true)), "AB");
    EXPECT_EQ(take(utf16ToNewUtf8(u"", false)), "");
    EXPECT_EQ(normalizeNfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(normalizeNfc("bad \xFF"), "bad \xFF");
}

// Windows code page numbers whose encodings ICU names otherwise (UTF-8, ISO, EUC, the EBCDIC pages
// numbered from 20000) convert in both directions, not as Mac Roman.
TEST(CodePages, WindowsNumbersOfOtherEncodingsConvert)
{
    struct Case {
        int32_t codePage;
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        { 65001, u"caf\u00E9 \u4E2D", "caf\xC3\xA9 \xE4\xB8\xAD" },
        { 28591, u"caf\u00E9", "caf\xE9" },
        { 28592, u"\u0141", "\xA3" },
        { 20127, u"plain", "plain" },
        { 51932, u"\u65E5\u672C", "\xC6\xFC\xCB\xDC" },
        { 932, u"\u65E5\u672C", "\x93\xFA\x96\x7B" },
        { 50220, u"a\u65E5", "a\x1B$BF|\x1B(B" },
        { 20273, u"A", "\xC1" },
        { 20866, u"\u0416", "\xF6" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(take(utf16ToCodePage(c.text.c_str(), c.codePage)), c.bytes) << c.codePage;
        EXPECT_EQ(take16(codePageToUtf16(c.bytes.c_str(), c.codePage)), c.text) << c.codePage;
    }
    // A stateful encoding may take more than four bytes a character: every one is written.
    std::u16string mixed;
    for (int i = 0; i < 50; ++i)
        mixed += u"a\u65E5";
    std::string jis = take(utf16ToCodePage(mixed.c_str(), 50220));
    // Each pair takes 1 + 3 + 2 + 3 = 9 bytes, so 100 characters need 450 bytes, more than four
    // apiece.
    EXPECT_EQ(jis.size(), 50u * 9) << "a, the escape to JIS X 0208, the kanji, the escape back";
    EXPECT_EQ(take16(codePageToUtf16(jis.c_str(), 50220)), mixed);
}

TEST(CodePages, SystemCodePageFallsBackToMacRoman)
{
    // The callback refuses whatever page it is asked about, which leaves Mac Roman.
    EXPECT_EQ(systemCodePage([](int32_t) { return false; }), kCodePageMacRoman);
    int32_t any = systemCodePage(nullptr);
    EXPECT_GT(any, 0);
}

} // namespace
} // namespace tapestry

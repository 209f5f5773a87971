/*
 * Fills a font fallback table and walks it with a FallbackIterator to check which fonts a script,
 * code point and locale lead to, and in what order. The first test reads names alone, so its table
 * has no owner, and a counting allocator shows that destroying it frees its memory. The second
 * gives the table an owner built over the system font manager, so the iterator can hand out an
 * opened face.
 */
#include "runtime/fonts/textlayout/FallbackLists.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/system/SystemFonts.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tapestry::fonts {
namespace {

using testing::CountingAllocator;

std::vector<std::string> namesFor(
    const FontFallbackTable& table, int32_t script, int32_t codePoint, const LocaleRecord* locale)
{
    int32_t error = 0;
    FallbackIterator iterator(table, script, codePoint, locale, nullptr, error);
    std::vector<std::string> names;
    // A null name ends the walk. Names are copied into strings and repeats are kept, so the tests
    // see the full search order.
    while (const char* name = iterator.nextName())
        names.push_back(name);
    return names;
}

TEST(FallbackListsTest, PhoneNamesByScriptBlockAndLocale)
{
    CountingAllocator memory;
    int32_t error = 0;
    FontFallbackTable* table = FontFallbackTable::create(memory, error, nullptr);
    ASSERT_TRUE(fillFallbackTable(*table, error));
    const LocaleRecord* japanese = lookupLocale("ja", 2, nullptr, 0);
    const LocaleRecord* taiwan = lookupLocale("zh", 2, "TW", 2);
    using Names = std::vector<std::string>;
    EXPECT_EQ(namesFor(*table, kScriptHan, 0x4E00, japanese),
        (Names { "Hiragino Kaku Gothic ProN", "Heiti J", "Times New Roman", "Heiti TC", "Heiti SC",
            "Hiragino Kaku Gothic ProN" }));
    // Only the locale differs from the case above: the last four names are the same, and the
    // locale decides what precedes them.
    EXPECT_EQ(namesFor(*table, kScriptHan, 0x4E00, taiwan),
        (Names { "Heiti TC", "Times New Roman", "Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN" }));
    // The root list of class 46 (arrows): every call that named it, in order.
    EXPECT_EQ(namesFor(*table, 127, 0x2190, nullptr),
        (Names { "Times New Roman", "Times New Roman", "Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN",
            "Arial Unicode MS" }));
    EXPECT_EQ(namesFor(*table, 60, 0x0E01, nullptr),
        (Names { "Thonburi", "Arial Unicode MS", "Thonburi", "Arial Unicode MS" }));
    // The Japanese locale adds none of its fonts here, unlike for the ideograph.
    EXPECT_EQ(namesFor(*table, 23, 0xAC00, japanese), (Names { "AppleGothic", "Times New Roman" }));
    FontFallbackTable::destroy(table);
    EXPECT_EQ(memory.live, 0);
}

TEST(FallbackListsTest, JapaneseIdeographResolvesThroughTheSystemFonts)
{
    host::FontconfigFontService service;
    int32_t error = 0;
    SystemFontManager* fonts = SystemFontManager::create(heapFontAllocator(), error, &service);
    ASSERT_NE(fonts, nullptr);
    SystemFallbackOwner owner(*fonts);
    FontFallbackTable* table = FontFallbackTable::create(heapFontAllocator(), error, &owner);
    fillFallbackTable(*table, error);
    FallbackIterator iterator(*table, kScriptHan, 0x4E00, lookupLocale("ja", 2, nullptr, 0), nullptr, error);
    FontFace* face = iterator.next();
    ASSERT_NE(face, nullptr);
    int32_t glyphError = 0;
    // Glyph 0 is the missing-glyph entry, so a nonzero index proves the face maps the ideograph.
    EXPECT_NE(face->glyphIndex(glyphError, 0x4E00), 0u);
    // The table goes first, because its owner refers to the font manager destroyed next.
    FontFallbackTable::destroy(table);
    fonts->destroy();
}

} // namespace
} // namespace tapestry::fonts

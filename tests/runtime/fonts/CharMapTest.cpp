#include "runtime/fonts/sfnt/CharMap.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <gtest/gtest.h>

#include <memory>

namespace tapestry::fonts {
namespace {

using testing::buildTestFont;
using testing::cmapFormat0;
using testing::cmapFormat12;
using testing::cmapTable;
using testing::OpenedTestFont;
using testing::TestFontRecipe;

// One subtable in a cmap of its own, opened through the directory.
class OneMap {
public:
    explicit OneMap(std::vector<uint8_t> subtable)
        : m_bytes(cmapTable({ { 3, 1, std::move(subtable) } }))
    {
        m_table
            = FontTable::createMemory(heapFontAllocator(), error, m_bytes.data(), static_cast<int32_t>(m_bytes.size()));
        m_directory = CharMapDirectory::create(heapFontAllocator(), error, m_table);
        if (m_directory)
            map = CharMap::open(m_directory, error, 0);
    }
    ~OneMap()
    {
        if (map)
            map->release();
        if (m_directory)
            m_directory->release();
        if (m_table)
            m_table->release();
    }
    uint32_t glyph(uint32_t code) { return map->glyph(error, code); }

    int32_t error = 0;
    CharMap* map = nullptr;

private:
    std::vector<uint8_t> m_bytes;
    FontTable* m_table = nullptr;
    CharMapDirectory* m_directory = nullptr;
};

struct CodeGlyph {
    uint32_t code;
    uint32_t glyph;
};

void expectGlyphs(OneMap& map, std::initializer_list<CodeGlyph> cases)
{
    ASSERT_NE(nullptr, map.map) << std::hex << map.error;
    for (const CodeGlyph& c : cases)
        EXPECT_EQ(c.glyph, map.glyph(c.code)) << std::hex << "code 0x" << c.code;
    EXPECT_EQ(0, map.error);
}

TEST(CharMapFormats, Format2MapsSingleAndDoubleByteCodes)
{
    FontBytes b;
    b.u16(2).u16(0).u16(0);
    for (uint32_t key = 0; key < 256; ++key)
        b.u16(key == 0x81 ? 8 : 0);
    // Subheader 0: single bytes 0x20 to 0x7F; subheader 1: lead byte 0x81, trail bytes 0x40 to 0x42.
    b.u16(0x20).u16(0x60).s16(0).u16(10);
    b.u16(0x40).u16(3).s16(100).u16(194);
    for (uint32_t i = 0; i < 0x60; ++i)
        b.u16(i + 1);
    b.u16(5).u16(0).u16(7);
    b.patchU16(2, static_cast<uint32_t>(b.size()));
    OneMap map(b.data());
    // 0x8240: the lead byte 0x82 has no subheader of its own, so the code is not mapped.
    expectGlyphs(map,
        { { 0x20, 1 }, { 0x41, 34 }, { 0x7F, 96 }, { 0x1F, 0 }, { 0x8140, 105 }, { 0x8141, 0 }, { 0x8142, 107 },
            { 0x8143, 0 }, { 0x813F, 0 }, { 0x8240, 0 } });
}

TEST(CharMapFormats, Format8AndFormat10MapThirtyTwoBitCodes)
{
    FontBytes f8;
    f8.u16(8).u16(0).u32(0).u32(0);
    for (uint32_t i = 0; i < 8192; ++i)
        f8.u8(i == 0xD840 / 8 ? 0x80 : 0);
    f8.u32(2).u32(0x41).u32(0x43).u32(10).u32(0x20000).u32(0x20002).u32(20);
    f8.patchU32(4, static_cast<uint32_t>(f8.size()));
    OneMap format8(f8.data());
    expectGlyphs(format8,
        { { 0x40, 0 }, { 0x41, 10 }, { 0x43, 12 }, { 0x44, 0 }, { 0x1FFFF, 0 }, { 0x20000, 20 }, { 0x20002, 22 },
            { 0x20003, 0 } });

    FontBytes f10;
    f10.u16(10).u16(0).u32(0).u32(0).u32(0x10400).u32(3).u16(40).u16(0).u16(42);
    f10.patchU32(4, static_cast<uint32_t>(f10.size()));
    OneMap format10(f10.data());
    expectGlyphs(
        format10, { { 0x103FF, 0 }, { 0x10400, 40 }, { 0x10401, 0 }, { 0x10402, 42 }, { 0x10403, 0 }, { 0, 0 } });
}

TEST(CharMapFormats, DeclaredLengthsBoundTheSubtable)
{
    // Format 10 declaring more characters than its length holds: reads past the subtable fail.
    FontBytes f10;
    f10.u16(10).u16(0).u32(24).u32(0).u32(0x100).u32(1000).u16(7).u16(8);
    OneMap map(f10.data());
    ASSERT_NE(nullptr, map.map);
    EXPECT_EQ(7u, map.glyph(0x100));
    EXPECT_EQ(0, map.error);
    EXPECT_EQ(0u, map.glyph(0x100 + 500));
    EXPECT_EQ(kErrorOutOfRange, fontErrorClass(map.error));

    // A length running past the cmap fails the open.
    FontBytes f12;
    f12.u16(12).u16(0).u32(0x1000).u32(0).u32(0);
    OneMap tooLong(f12.data());
    EXPECT_EQ(nullptr, tooLong.map);
    EXPECT_EQ(kErrorOutOfRange, fontErrorClass(tooLong.error));
}

TEST(FaceCharMaps, ThePreferredUnicodeMapIsChosen)
{
    TestFontRecipe recipe;
    recipe.maps = { { 3, 1, cmapFormat0(0x41, 0x47) }, { 3, 10, cmapFormat12({ { 0x41, 0x47, 5 } }) },
        { 1, 0, cmapFormat0(0x30, 0x39) } };
    OpenedTestFont both(recipe);
    ASSERT_NE(nullptr, both.face) << std::hex << both.error;
    EXPECT_EQ(3u, both.face->charMapPlatform());
    EXPECT_EQ(10u, both.face->charMapEncoding());
    EXPECT_EQ(5u, both.face->glyphIndex(both.error, 'A'));

    recipe.maps = { { 1, 0, cmapFormat0(0x41, 0x47) } };
    OpenedTestFont macOnly(recipe);
    EXPECT_EQ(nullptr, macOnly.face);
    EXPECT_NE(0, macOnly.error);

    recipe.maps = { { 1, 0, cmapFormat0(0x41, 0x47) }, { 0, 3, cmapFormat0(0x41, 0x47) } };
    OpenedTestFont unicode(recipe);
    ASSERT_NE(nullptr, unicode.face);
    EXPECT_EQ(0u, unicode.face->charMapPlatform());
    EXPECT_EQ(1u, unicode.face->glyphIndex(unicode.error, 'A'));
    EXPECT_EQ(0, unicode.error);
}

TEST(FaceCharMaps, SymbolFontsFindCodesInThePrivateArea)
{
    TestFontRecipe recipe;
    recipe.maps = { { 3, 0, cmapFormat12({ { 0xF020, 0xF07E, 1 } }) } };
    OpenedTestFont symbol(recipe);
    ASSERT_NE(nullptr, symbol.face) << std::hex << symbol.error;
    EXPECT_TRUE(symbol.face->isSymbolFont());
    EXPECT_EQ(0xF041u, symbol.face->symbolCharacter(symbol.error, 0x41));
    EXPECT_EQ(0x22u, symbol.face->glyphIndex(symbol.error, symbol.face->symbolCharacter(symbol.error, 0x41)));
    EXPECT_EQ(0x7Fu, symbol.face->symbolCharacter(symbol.error, 0x7F));
    EXPECT_EQ(0x141u, symbol.face->symbolCharacter(symbol.error, 0x141));
    EXPECT_EQ(0, symbol.error);
}

TEST(FaceCharMaps, VariationSequencesUseDefaultRangesAndOwnGlyphs)
{
    FontBytes f14;
    f14.u16(14).u32(0).u32(2);
    // Selector 0xFE00: default range 0x4E00 plus 5; selector 0xE0100: 0x4E01 gets glyph 77.
    f14.u24(0xFE00).u32(10 + 2 * 11).u32(0);
    f14.u24(0xE0100).u32(0).u32(10 + 2 * 11 + 8);
    f14.u32(1).u24(0x4E00).u8(5);
    f14.u32(1).u24(0x4E01).u16(77);
    f14.patchU32(2, static_cast<uint32_t>(f14.size()));
    TestFontRecipe recipe;
    recipe.maps = { { 3, 10, cmapFormat12({ { 0x4E00, 0x4E10, 30 } }) }, { 0, 5, f14.data() } };
    OpenedTestFont font(recipe);
    ASSERT_NE(nullptr, font.face) << std::hex << font.error;
    FontFace* face = font.face;
    struct Case {
        uint32_t code;
        uint32_t selector;
        uint32_t glyph;
    } cases[] = { { 0x4E00, 0xFE00, 30 }, { 0x4E05, 0xFE00, 35 }, { 0x4E06, 0xFE00, 0 }, { 0x4DFF, 0xFE00, 0 },
        { 0x4E01, 0xE0100, 77 }, { 0x4E02, 0xE0100, 0 }, { 0x4E00, 0xFE01, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(c.glyph, face->variantGlyph(font.error, c.code, c.selector))
            << std::hex << c.code << " " << c.selector;
    EXPECT_EQ(0, font.error);
}

} // namespace
} // namespace tapestry::fonts

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <gtest/gtest.h>

namespace tapestry::fonts {
namespace {

using testing::buildTestFont;
using testing::OpenedTestFont;
using testing::TestFontRecipe;

TEST(FaceMetrics, TypoMetricsWinAndTakeTheDescenderSignFromHhea)
{
    TestFontRecipe recipe;
    recipe.hhea = std::vector<int32_t> { 900, -200, 0 };
    recipe.os2Typo = std::vector<int32_t> { 800, 200, 50 };
    OpenedTestFont font(recipe);
    ASSERT_NE(nullptr, font.face) << std::hex << font.error;
    EXPECT_EQ(800, font.face->lineMetrics().ascender);
    EXPECT_EQ(-200, font.face->lineMetrics().descender);
    EXPECT_EQ(50, font.face->lineMetrics().lineGap);
    EXPECT_EQ(520, font.face->xHeight());
    EXPECT_EQ(700, font.face->capHeight());

    // Typo values that do not describe a line (descender not below the ascender) leave hhea's.
    recipe.os2Typo = std::vector<int32_t> { 0, 0, 0 };
    OpenedTestFont unusable(recipe);
    ASSERT_NE(nullptr, unusable.face);
    EXPECT_EQ(900, unusable.face->lineMetrics().ascender);
    EXPECT_EQ(-200, unusable.face->lineMetrics().descender);
}

TEST(FaceMetrics, MissingTablesGiveDefaultsScaledToTheEm)
{
    struct Case {
        uint32_t unitsPerEm;
        int32_t ascender, descender, lineGap, xHeight, capHeight, underline, thickness;
    } cases[] = {
        { 2048, 1481, -558, 410, 897, 1333, -153, 102 },
        { 1000, 723, -272, 200, 438, 651, -75, 50 },
    };
    for (const Case& c : cases) {
        TestFontRecipe recipe;
        recipe.unitsPerEm = c.unitsPerEm;
        recipe.post = false;
        OpenedTestFont font(recipe);
        ASSERT_NE(nullptr, font.face) << std::hex << font.error;
        const LineMetrics& line = font.face->lineMetrics();
        EXPECT_EQ(c.ascender, line.ascender) << c.unitsPerEm;
        EXPECT_EQ(c.descender, line.descender) << c.unitsPerEm;
        EXPECT_EQ(c.lineGap, line.lineGap) << c.unitsPerEm;
        EXPECT_EQ(c.xHeight, font.face->xHeight()) << c.unitsPerEm;
        EXPECT_EQ(c.capHeight, font.face->capHeight()) << c.unitsPerEm;
        int32_t position = 0;
        int32_t thickness = 0;
        font.face->underlineMetrics(position, thickness);
        EXPECT_EQ(c.underline, position) << c.unitsPerEm;
        EXPECT_EQ(c.thickness, thickness) << c.unitsPerEm;
        EXPECT_EQ(-1, font.face->weightClass());
    }
}

TEST(FaceMetrics, AdvancesRepeatTheLastLongMetricAndStylesAreSynthesizedWhenMissing)
{
    TestFontRecipe recipe;
    recipe.hhea = std::vector<int32_t> { 900, -200, 0 };
    recipe.macStyle = 1; // bold
    StyleRequest request;
    request.boldWanted = 1;
    request.italicWanted = 1;
    OpenedTestFont font(recipe, &request);
    ASSERT_NE(nullptr, font.face) << std::hex << font.error;
    FontFace* face = font.face;
    EXPECT_EQ(500u, face->advanceWidth(font.error, 0));
    EXPECT_EQ(570u, face->advanceWidth(font.error, 7));
    EXPECT_EQ(7, face->leftSideBearing(font.error, 7));
    EXPECT_EQ(0, font.error);
    EXPECT_FALSE(face->syntheticBold());
    EXPECT_TRUE(face->syntheticItalic());
}

TEST(FaceMetrics, KerningPairsOfFormatsZeroAndTwoAddUp)
{
    FontBytes kern;
    kern.u16(0).u16(2);
    // Format 0: pairs (1, 2) -30 and (3, 4) 15.
    kern.u16(0).u16(6 + 8 + 12).u16(0x0001).u16(2).u16(12).u16(1).u16(0);
    kern.u16(1).u16(2).s16(-30).u16(3).u16(4).s16(15);
    // Format 2: left classes of glyphs 1 to 2, right classes of glyphs 2 to 3, a 2 by 2 value array.
    size_t start = kern.size();
    kern.u16(0).u16(0).u16(0x0201);
    kern.u16(4); // row width in bytes
    size_t offsets = kern.size();
    kern.u16(0).u16(0).u16(0);
    size_t left = kern.size();
    kern.u16(1).u16(2).u16(0).u16(4); // glyph 1 row 0, glyph 2 row 4 (byte offsets from the array)
    size_t right = kern.size();
    kern.u16(2).u16(2).u16(0).u16(2);
    size_t array = kern.size();
    kern.s16(0).s16(-5).s16(8).s16(0);
    // Class offsets count from the subtable start; rows are already scaled by the row width.
    kern.patchU16(offsets, static_cast<uint32_t>(left - start));
    kern.patchU16(offsets + 2, static_cast<uint32_t>(right - start));
    kern.patchU16(offsets + 4, static_cast<uint32_t>(array - start));
    kern.patchU16(start + 2, static_cast<uint32_t>(kern.size() - start));
    // Row offsets in the left class table are added to the array offset.
    kern.patchU16(left + 4, static_cast<uint32_t>(array - start));
    kern.patchU16(left + 6, static_cast<uint32_t>(array - start + 4));

    TestFontRecipe recipe;
    recipe.extraTables.push_back({ "kern", kern.data() });
    OpenedTestFont font(recipe);
    ASSERT_NE(nullptr, font.face) << std::hex << font.error;
    ASSERT_TRUE(font.face->hasKerning());
    struct Case {
        uint32_t left, right;
        int32_t x;
    } cases[] = { { 1, 2, -30 }, { 3, 4, 15 }, { 1, 3, -5 }, { 2, 2, 8 }, { 2, 3, 0 }, { 4, 3, 0 }, { 2, 1, 0 } };
    for (const Case& c : cases) {
        int32_t x = 99;
        int32_t y = 99;
        font.face->kerning(font.error, c.left, c.right, x, y);
        EXPECT_EQ(c.x, x) << c.left << "," << c.right;
        EXPECT_EQ(0, y);
    }
    EXPECT_EQ(0, font.error);
}

} // namespace
} // namespace tapestry::fonts

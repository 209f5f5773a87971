/*
 * Wraps font file bytes in a one-tag movie, loads it with the sfnt engine installed, and asks the
 * resulting character for its font or its outline scaler. The fixture swaps the engine in before a
 * movie is loaded and restores the earlier one after the movie is gone. The tests then query the
 * installed engine directly with the handles the character returned. They cover a font with mapped
 * glyphs and a name, a compact font with real outlines, and files that the engine refuses.
 */
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/fonts/sfnt/SfntWriter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/fonts/CffTestSupport.h"
#include "tests/runtime/fonts/TestFonts.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"

#include <cstring>

namespace tapestry {
namespace {

// DefineFont4 characters through the installed engine: the engine's own sfnt code.
class EngineFonts : public test::MoviePlayerTest {
protected:
    EngineFonts()
        : m_previous(fontEngine())
    {
        // The earlier engine has already been read by the initializer above; installing first
        // would lose it.
        setFontEngine(&sfntFontEngine());
    }
    ~EngineFonts() override
    {
        // The movie's fonts go back to the engine that made them.
        m_movie.reset();
        setFontEngine(m_previous);
    }

    // Gives the font character id 1. The returned reference lasts until the next call, which
    // replaces the movie held by the fixture.
    ScriptPlayer& movieWithFont(const std::vector<uint8_t>& fontFile)
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kDefineFont4, moviefile::defineFont4Body(1, 0x04, "Body", fontFile));
        file.tags().end();
        // Kept in a member so that the serialized bytes outlive this call along with the movie.
        m_bytes = file.serialize();
        m_movie = test::loadMovieBytes(&player, m_bytes);
        return *m_movie;
    }

    FontEngine* m_previous;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> m_movie;
};

TEST_F(EngineFonts, ADefineFont4FileGivesAFontWithItsGlyphs)
{
    fonts::testing::TestFontRecipe recipe;
    recipe.glyphCount = 12;
    recipe.extraTables.push_back({ "name", [] {
                                      // One Windows family name, "Body".
                                      fonts::FontBytes name;
                                      // The nine 16-bit fields fill 18 bytes, which is where the
                                      // text begins. Its four characters take two bytes each,
                                      // giving the length of 8.
                                      name.u16(0).u16(1).u16(18).u16(3).u16(1).u16(0x409).u16(1).u16(8).u16(0);
                                      name.u16('B').u16('o').u16('d').u16('y');
                                      return name.data();
                                  }() });
    ScriptPlayer& movie = movieWithFont(fonts::testing::buildTestFont(recipe));
    SCharacter* character = movie.findCharacter(1);
    ASSERT_NE(nullptr, character);
    EngineFont* font = character->getFontEngineFont();
    ASSERT_NE(nullptr, font);
    FontEngine* engine = fontEngine();
    EXPECT_EQ(12, engine->glyphCount(font));
    int32_t error = 0;
    // The codes run on from 'A' at glyph 1, so 'G' is glyph 7. An unmapped code gives glyph 0 and
    // is not an error.
    EXPECT_EQ(1, engine->glyphForCode(error, font, 'A'));
    EXPECT_EQ(7, engine->glyphForCode(error, font, 'G'));
    EXPECT_EQ(0, engine->glyphForCode(error, font, 'Z'));
    EXPECT_EQ(0, error);
    ASSERT_NE(nullptr, engine->faceName(font));
    EXPECT_STREQ("Body", engine->faceName(font));
    // Its outlines need the glyph code of its outline kind, which the engine does not have yet: no
    // scaler is kept.
    EXPECT_EQ(nullptr, character->getOutlineScaler());
    // Asked twice on purpose: the first failure must not leave anything behind that a second
    // request would hand out.
    EXPECT_EQ(nullptr, character->getOutlineScaler());
}

TEST_F(EngineFonts, CompactFontFormatCharactersGiveOutlinesAndBitmaps)
{
    using fonts::testing::Bytes;
    using fonts::testing::cffSmall;
    fonts::testing::CffRecipe recipe;
    // Glyph 1: a 100 by 100 box at the origin.
    recipe.charStrings = { { 14 },
        { cffSmall(0), cffSmall(0), 21, cffSmall(100), cffSmall(0), cffSmall(0), cffSmall(100), cffSmall(-100),
            cffSmall(0), 5, 14 } };
    ScriptPlayer& movie = movieWithFont(fonts::testing::cffFontImage(fonts::testing::buildCff(recipe), 2));
    SCharacter* character = movie.findCharacter(1);
    ASSERT_NE(nullptr, character);
    OutlineScaler* scaler = character->getOutlineScaler();
    ASSERT_NE(nullptr, scaler);
    FontEngine* engine = fontEngine();
    EXPECT_EQ(1000, engine->unitsPerEm(scaler));
    int32_t error = 0;
    // The matrix is in 16.16 fixed point. A scale of 1000 on an em of 1000 units keeps the box at
    // 100 by 100.
    const EngineMatrix matrix { 1000 << 16, 0, 0, 1000 << 16, 0, 0 };
    GlyphOutline outline;
    engine->loadGlyphOutline(scaler, error, 1, matrix, outline);
    EXPECT_EQ(0, error);
    // A move and four lines.
    EXPECT_EQ(15u, outline.commands.size());
    GlyphBitmap bitmap;
    // At 10 pixels per em the 100-unit box is 100 x 10 / 1000 = 1 pixel high.
    engine->renderGlyphBitmap(scaler, error, 1, EngineMatrix { 10 << 16, 0, 0, 10 << 16, 0, 0 }, bitmap);
    EXPECT_EQ(0, error);
    // One pixel (its row bytes depend on the render mode).
    EXPECT_GT(bitmap.width, 0);
    EXPECT_EQ(1, bitmap.height);
    // With a height of 1, the whole pixel buffer is one row, so its size must equal the width.
    EXPECT_EQ(bitmap.width, bitmap.pixels.size());
}

TEST_F(EngineFonts, AFileTheEngineRefusesGivesNoFont)
{
    // The second file has a collection signature followed by almost nothing. In both cases the
    // character is still defined; what is missing is its engine font.
    for (std::vector<uint8_t> file :
        { std::vector<uint8_t> { 1, 2, 3 }, std::vector<uint8_t> { 't', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0 } }) {
        ScriptPlayer& movie = movieWithFont(file);
        EXPECT_EQ(nullptr, movie.findCharacter(1)->getFontEngineFont());
    }
}

} // namespace
} // namespace tapestry

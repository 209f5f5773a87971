/*
 * Checks character records by building small movies in memory, loading them and querying the
 * characters the load defines. Font queries end at a fake engine: a test sets its outline, code
 * table and failure switches, then reads back its counters, last matrix and options. The fake
 * lives as long as the test, so its counts run on over several loads and the expected values are
 * totals. Engine objects are made on first use and kept, which is why tests ask twice and compare
 * pointers and counts.
 */
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/runtime/movie/FakeFontEngine.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

using moviefile::MovieFile;

// 16.16 font units of a whole number: converted to twips they give 20 per unit.
constexpr int32_t unit(int32_t n) { return n * 0x10000; }

class CharacterRecords : public test::MoviePlayerTest {
protected:
    // Ends the tag list itself, so callers add definitions only. The new movie replaces the
    // fixture's previous one, which is destroyed here: references and characters from an earlier
    // load must not be used afterwards.
    ScriptPlayer& load(MovieFile& file)
    {
        file.tags().end();
        m_bytes = file.serialize();
        m_movie = test::loadMovieBytes(&player, m_bytes);
        return *m_movie;
    }
    // A movie with a DefineFont4 font of id 1 (with a font file unless it is empty) and a DefineFont2
    // font of id 2.
    ScriptPlayer& fonts(const std::vector<uint8_t>& fontFile)
    {
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        // Flag 0x04 and the file bytes go together: an empty vector gives a font with neither.
        file.tags().tag(kDefineFont4, moviefile::defineFont4Body(1, fontFile.empty() ? 0 : 0x04, "Body", fontFile));
        moviefile::FontDefinition font2;
        font2.id = 2;
        font2.name = "Old";
        // Shape and code are added as a pair, so 'a' is in this font's own table.
        // GlyphIndexesOfCodes relies on that to show that glyphIndex does not answer from it.
        font2.glyphShapes.push_back({ 0x10, 0x00 });
        font2.codes.push_back('a');
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(font2));
        return load(file);
    }

    // Declared before the movie and so destroyed after it: releasing the movie's fonts still calls
    // into the engine.
    test::FakeFontEngine engine;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> m_movie;
};

TEST_F(CharacterRecords, ANewRecordHasEmptyBoundsAnUnknownLengthAndNoPayload)
{
    SCharacter record(nullptr, 7, SCharacter::kShape, 2);
    EXPECT_TRUE(record.bounds.isEmpty());
    EXPECT_TRUE(record.edgeBounds.isEmpty());
    EXPECT_EQ(SCharacter::kUnknownLength, record.dataLength);
    EXPECT_EQ(nullptr, record.payload);
    EXPECT_EQ(0, record.kind.shape.flags);
    EXPECT_EQ(7, record.id);
    EXPECT_EQ(2, record.tagCode);
    // No movie was loaded for this record, so there is no grid to find; the query must still leave
    // an empty rectangle.
    SRECT grid;
    record.getScale9Grid(grid);
    EXPECT_TRUE(grid.isEmpty());
}

TEST_F(CharacterRecords, TheScalingGridIsReadFromTheMovie)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    moviefile::TagBody shape;
    // The zero bytes after the bounds give no fill styles, no line styles and an end record: a
    // valid shape that draws nothing.
    shape.u16(3).rect(SRECT { 0, 400, 0, 400 }).u8(0).u8(0).u8(0).u8(0);
    file.tags().tag(kDefineShape, shape.take());
    moviefile::TagBody grid;
    // The grid names its character by id, so 3 must match the shape above. Four different edges
    // make a swapped field show.
    grid.u16(3).rect(SRECT { 40, 360, 60, 340 });
    file.tags().tag(kDefineScalingGrid, grid.take());
    ScriptPlayer& movie = load(file);
    SCharacter* character = movie.findCharacter(3);
    ASSERT_NE(nullptr, character);
    SRECT out;
    character->getScale9Grid(out);
    EXPECT_EQ(40, out.xmin);
    EXPECT_EQ(360, out.xmax);
    EXPECT_EQ(60, out.ymin);
    EXPECT_EQ(340, out.ymax);
}

TEST_F(CharacterRecords, OnlyADefineFont4CharacterWithAFileGivesAnEngineFont)
{
    ScriptPlayer& withFile = fonts({ 1, 2, 3 });
    EXPECT_EQ(nullptr, withFile.findCharacter(2)->getFontEngineFont());
    SCharacter* font4 = withFile.findCharacter(1);
    EngineFont* font = font4->getFontEngineFont();
    ASSERT_NE(nullptr, font);
    // The same pointer and a parse count of 1 show that the second query is answered from the kept
    // font.
    EXPECT_EQ(font, font4->getFontEngineFont());
    EXPECT_EQ(1, engine.parses);

    ScriptPlayer& noFile = fonts({});
    EXPECT_EQ(nullptr, noFile.findCharacter(1)->getFontEngineFont());
    EXPECT_EQ(1, engine.parses);

    // A file the engine refuses is parsed once.
    engine.failParse = true;
    ScriptPlayer& refused = fonts({ 9 });
    EXPECT_EQ(nullptr, refused.findCharacter(1)->getFontEngineFont());
    EXPECT_EQ(nullptr, refused.findCharacter(1)->getFontEngineFont());
    // The total rises from 1 to 2 for two queries, so the refusal itself is remembered.
    EXPECT_EQ(2, engine.parses);
}

TEST_F(CharacterRecords, ReleasingAFontReleasesItsEngineObjectsButNotAWrappedFont)
{
    {
        ScriptPlayer& movie = fonts({ 1, 2, 3 });
        // Asking for the scaler brings the file, the font and the scaler into being, so the
        // releases below cover the whole chain.
        ASSERT_NE(nullptr, movie.findCharacter(1)->getOutlineScaler());
        m_movie.reset();
    }
    EXPECT_EQ(1, engine.scalerReleases);
    EXPECT_EQ(1, engine.fontReleases);
    EXPECT_EQ(1, engine.fileReleases);

    // A wrapped font stays the caller's: releaseData() leaves the count at the 1 of the first
    // half, and the test deletes the font itself. Wrapping also turns the shape record into a font
    // record with tag code 91.
    auto* wrapped = new EngineFont { 3 };
    SCharacter record(nullptr, 5, SCharacter::kShape, 0);
    record.makeEngineFont(nullptr, wrapped);
    EXPECT_EQ(SCharacter::kFont, record.type);
    EXPECT_EQ(91, record.tagCode);
    EXPECT_EQ(wrapped, record.getFontEngineFont());
    record.releaseData();
    EXPECT_EQ(1, engine.fontReleases);
    delete wrapped;
}

// Unlike a refused file, a failed setup is not remembered: the next query makes a new scaler. Two
// failed attempts and one that succeeds give three scalers, of which two are released.
TEST_F(CharacterRecords, AScalerWhoseSetupFailsIsReleasedNotKept)
{
    ScriptPlayer& movie = fonts({ 1 });
    SCharacter* font = movie.findCharacter(1);
    engine.failSetup = true;
    EXPECT_EQ(nullptr, font->getOutlineScaler());
    EXPECT_EQ(1, engine.scalerReleases);
    EXPECT_EQ(nullptr, fontData(font)->scaler);
    EXPECT_EQ(nullptr, font->getOutlineScaler());
    EXPECT_EQ(2, engine.scalerReleases);
    engine.failSetup = false;
    OutlineScaler* later = font->getOutlineScaler();
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(later, font->getOutlineScaler());
    EXPECT_EQ(2, later->options[0]);
    EXPECT_EQ(1, later->options[1]);
    EXPECT_EQ(3, engine.scalers);
    EXPECT_EQ(2048, fontData(font)->unitsPerEm);
}

TEST_F(CharacterRecords, GlyphIndexesOfCodes)
{
    ScriptPlayer& movie = fonts({ 1 });
    SCharacter* font = movie.findCharacter(1);
    // 'Z' maps to glyph 0, which must count as no glyph, just like 'q', which has no entry at all.
    engine.codes = { { 'A', 3 }, { 'Z', 0 } };
    EXPECT_EQ(3, font->glyphIndex('A'));
    EXPECT_EQ(SCharacter::kNoGlyph, font->glyphIndex('Z'));
    EXPECT_EQ(SCharacter::kNoGlyph, font->glyphIndex('q'));
    engine.failCodes = true;
    EXPECT_EQ(SCharacter::kNoGlyph, font->glyphIndex('A'));
    EXPECT_EQ(SCharacter::kNoGlyph, movie.findCharacter(2)->glyphIndex('a'));
}

TEST_F(CharacterRecords, GlyphQueriesOfAnOutlineFontReportTheEnginesStatus)
{
    ScriptPlayer& movie = fonts({ 1 });
    SCharacter* font = movie.findCharacter(1);
    engine.codes = { { 'A', 3 }, { 'B', 4 } };
    // Starts at a value the query is not expected to give, so the 0 below proves that status was
    // written.
    int32_t status = -1;
    EXPECT_TRUE(fontHasGlyphs(font, u"AB", 2, status));
    EXPECT_EQ(0, status);
    EXPECT_FALSE(fontHasGlyphs(font, u"AZ", 2, status));
    EXPECT_EQ(0, status); // a missing glyph is no failure
    engine.failCodes = true;
    engine.failStatus = 0x2A0507;
    EXPECT_FALSE(fontHasGlyphs(font, u"A", 1, status));
    EXPECT_EQ(0x2A0507, status);

    // A file the engine cannot parse keeps its status for every later query.
    engine.failParse = true;
    engine.failStatus = 0x010A01;
    ScriptPlayer& refused = fonts({ 9 });
    SCharacter* broken = refused.findCharacter(1);
    // Status is cleared before each round, so the second round shows the kept failure being
    // reported again. Even an empty text fails.
    for (int round = 0; round < 2; ++round) {
        status = 0;
        EXPECT_FALSE(fontHasGlyphs(broken, u"", 0, status));
        EXPECT_EQ(0x010A01, status);
    }
    // A font without a file asks no engine.
    ScriptPlayer& noFile = fonts({});
    // failParse is still on and status still holds the last failure, so a result of 0 means the
    // engine was not reached.
    EXPECT_FALSE(fontHasGlyphs(noFile.findCharacter(1), u"A", 1, status));
    EXPECT_EQ(0, status);
}

TEST_F(CharacterRecords, AnOutlineIsReadAsMovesLinesAndCurvesInTwips)
{
    ScriptPlayer& movie = fonts({ 1 });
    SCharacter* font = movie.findCharacter(1);
    // Command 1 moves and 2 draws a line, each with one point; 3 draws a curve with a control
    // point and an end point. Here that is three lines and a curve back to the start.
    engine.outline = { 1, unit(0), unit(0), 2, unit(10), unit(0), 2, unit(10), unit(10), 2, unit(0), unit(10), 3,
        unit(-5), unit(5), unit(0), unit(0) };
    MATRIX scale;
    scale.setFixedIdentity();
    scale.setScaleFixed(0x20000, 0x30000);
    // A nonzero b is needed to see its sign change.
    scale._fixed.b = 0x100;
    ASSERT_TRUE(font->loadGlyphOutline(4, scale));
    // b and d reach the engine negated, without translation.
    EXPECT_EQ(0x20000, engine.lastMatrix.a);
    EXPECT_EQ(-0x100, engine.lastMatrix.b);
    EXPECT_EQ(-0x30000, engine.lastMatrix.d);

    std::vector<int32_t> codes;
    std::vector<EdgeSegment> segments;
    EdgeSegment segment {};
    // The reader returns 1 for a move, 0 for a segment and 128 at the end. The code is stored
    // before the loop tests it, so the closing 128 is in the list too.
    for (int32_t code = 0; code != 128;) {
        code = font->nextOutlineSegment(nullptr, segment);
        codes.push_back(code);
        if (code == 0)
            segments.push_back(segment);
    }
    EXPECT_EQ((std::vector<int32_t> { 1, 0, 0, 0, 0, 128 }), codes);
    ASSERT_EQ(4u, segments.size());
    EXPECT_EQ(0, segments[0].x0);
    EXPECT_EQ(200, segments[0].x1);
    // A line carries its midpoint as control point: x runs from 0 to 10 units, or 200 twips, so cx
    // is 100.
    EXPECT_EQ(100, segments[0].cx);
    EXPECT_EQ(1, segments[0].isLine);
    EXPECT_EQ(0, segments[3].isLine);
    EXPECT_EQ(-100, segments[3].cx);
    EXPECT_EQ(100, segments[3].cy);
    EXPECT_EQ(0, segments[3].x1);

    // With a matrix every point moves; an unknown command ends the outline.
    engine.outline = { 1, unit(1), unit(1), 2, unit(2), unit(1), 9, 0, 0 };
    ASSERT_TRUE(font->loadGlyphOutline(4, scale));
    MATRIX shift;
    shift.setFixedIdentity();
    shift.tx = 1000;
    EXPECT_EQ(1, font->nextOutlineSegment(&shift, segment));
    // One unit is 20 twips, plus the shift of 1000: 1020. The line's end at two units gives 1040.
    EXPECT_EQ(1020, segment.x1);
    EXPECT_EQ(0, font->nextOutlineSegment(&shift, segment));
    EXPECT_EQ(1040, segment.x1);
    EXPECT_EQ(128, font->nextOutlineSegment(&shift, segment));
    // A command cut short ends it too.
    engine.outline = { 1, unit(1), unit(1), 3, unit(1) };
    ASSERT_TRUE(font->loadGlyphOutline(4, scale));
    EXPECT_EQ(1, font->nextOutlineSegment(nullptr, segment));
    EXPECT_EQ(128, font->nextOutlineSegment(nullptr, segment));
}

TEST_F(CharacterRecords, DrawGlyphAddsTheOutlineAsEdges)
{
    ScriptPlayer& movie = fonts({ 1 });
    SCharacter* font = movie.findCharacter(1);
    // A triangle: along the x axis, up the right side, and back to the origin by the diagonal.
    engine.outline = { 1, unit(0), unit(0), 2, unit(10), unit(0), 2, unit(10), unit(10), 2, unit(0), unit(0) };
    REdgeAllocator store;
    REdge* head = nullptr;
    RColor fill;
    REdgeBuilder builder;
    builder.init(10, &store, &head);
    builder.fill1 = &fill;
    MATRIX place;
    place.setFixedIdentity();
    place.tx = 40;
    ASSERT_TRUE(font->drawGlyph(&player, builder, 2, place));
    // The outline is loaded at a scale of 1024.
    EXPECT_EQ(0x4000000, engine.lastMatrix.a);
    EXPECT_EQ(-0x4000000, engine.lastMatrix.d);
    // The horizontal line is dropped: two edges remain, moved by the matrix.
    int32_t count = 0;
    for (REdge* edge = head; edge; edge = edge->next) {
        ++count;
        EXPECT_EQ(&fill, edge->fill1);
        // The outline's smallest x is 0, so no anchor may lie left of the matrix's tx of 40.
        EXPECT_GE(std::min(edge->anchor1x, edge->anchor2x), 40);
    }
    EXPECT_EQ(2, count);
    engine.failOutline = true;
    EXPECT_FALSE(font->drawGlyph(&player, builder, 2, place));
}

TEST_F(CharacterRecords, GlyphBitmapsPassTheRenderingOptions)
{
    ScriptPlayer& movie = fonts({ 1 });
    SCharacter* font = movie.findCharacter(1);
    MATRIX m;
    m.setFloatIdentity();
    m.setScaleFloat(2.0f, 2.0f);
    ASSERT_TRUE(font->renderGlyphBitmap(1, m, true, false));
    // The two flags change the first two options, and the third stays 11. The fake appends to this
    // list, hence the clear() before the second call.
    EXPECT_EQ((std::vector<int32_t> { 1, 13, 11 }), engine.options);
    EXPECT_EQ(0x20000, engine.lastMatrix.a);
    // The float scale of 2.0 arrives as 16.16 fixed point. Here d stays positive, whereas loading
    // an outline negates it.
    EXPECT_EQ(0x20000, engine.lastMatrix.d);
    EXPECT_EQ(2, fontData(font)->glyphBitmap.width);
    engine.options.clear();
    ASSERT_TRUE(font->renderGlyphBitmap(1, m, false, true));
    EXPECT_EQ((std::vector<int32_t> { 2, 12, 11 }), engine.options);
}

} // namespace
} // namespace tapestry

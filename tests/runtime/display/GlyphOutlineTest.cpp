/*
 * Checks how glyph shapes stored in a movie's font tags become outlines, and how fonts and bytes
 * are hashed. The fixture writes a small movie with six fonts, loads it through the real tag
 * parser and lets the tests look the fonts up by id. GlyphOutlineBuilder then reads one glyph for
 * a font and character code, and the results are compared with coordinates worked out by hand or
 * with another font's outline. The host counts abort requests, which separates a glyph that is
 * merely unusable from malformed font data; the count adds up within a test.
 */
#include "runtime/display/GlyphOutlineBuilder.h"

#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/SampleMovie.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

using moviefile::FontDefinition;
using testing::TestRasterHost;

constexpr uint16_t kFont2 = 1;
constexpr uint16_t kFont3 = 2;
constexpr uint16_t kRenamed = 3;
constexpr uint16_t kOddFont = 4;
constexpr uint16_t kFont1 = 5;
constexpr uint16_t kBadFont = 6;

// A glyph with a triangle and a quadratic curve, or one of a single edge, in units of a 1024 em.
std::vector<uint8_t> shapeOf(bool single)
{
    moviefile::TagBody body;
    moviefile::ShapeRecords records(body, 1);
    records.setIndexWidths(1, 0);
    records.edgeBits();
    if (single) {
        // One edge from the origin, with no style change before it.
        records.straightEdge(400, 0);
        records.end();
        return body.take();
    }
    // The move is absolute and the edges are relative, with y pointing down. The path runs from
    // (100, -700) to (500, -700), curves by way of (500, -350) to (300, 0) and returns by (-200,
    // -700) to its start, so the contour is closed.
    records.styleChange({ .moveTo = std::make_pair(100, -700), .fill0 = 1u });
    records.straightEdge(400, 0);
    {
        records.curvedEdge(0, 350, -200, 350);
        records.straightEdge(-200, -700);
    }
    records.end();
    return body.take();
}

class GlyphOutlines : public test::DisplayNodeFixture {
protected:
    GlyphOutlines()
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(moviefile::blockLetterFont(kFont2, 128)));
        // The cell is 20 times that of the first font, matching the em of DefineFont3, which is 20
        // times finer: 2560 / 20 = 128.
        file.tags().tag(kDefineFont3, moviefile::defineFont2Body(moviefile::blockLetterFont(kFont3, 2560)));
        FontDefinition renamed = moviefile::blockLetterFont(kRenamed, 128);
        renamed.name = "Another Name";
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(renamed));
        FontDefinition odd;
        odd.id = kOddFont;
        odd.name = "Odd";
        odd.glyphShapes = { shapeOf(false), shapeOf(true) };
        odd.codes = { 'a', 'b' };
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(odd));
        // One zone record for each glyph, in glyph order: the filled one belongs to 'a', the empty
        // one to 'b'. The tag names its font by id, so it follows the font's definition.
        file.tags().tag(kDefineFontAlignZones,
            moviefile::defineFontAlignZonesBody(kOddFont, 1, { { 2, { 0x11112222, 0x33334444 }, 3 }, { 0, {}, 0 } }));
        // The shapes are those of the odd font under a new id. DefineFont has no character codes,
        // so the DefineFontInfo tag below supplies them for the same id.
        FontDefinition old = odd;
        old.id = kFont1;
        file.tags().tag(kDefineFont, moviefile::defineFontBody(old));
        std::vector<uint16_t> codes { 'a', 'b' };
        file.tags().tag(kDefineFontInfo, moviefile::defineFontInfoBody(kFont1, "Old", 0, codes));
        // A code table offset with its top bit set (wide offsets).
        moviefile::TagBody bad;
        // The glyph offset of 8 is in order: it steps over the two 32-bit offsets to the shape
        // bytes that follow. Only the code table offset is out of range.
        bad.u16(kBadFont).u8(0x08).u8(1).u8(1).u8('X').u16(1).u32(8).u32(0x80000000).u8(0x10).u8(0x00);
        file.tags().tag(kDefineFont2, bad.take());
        file.tags().end();
        m_bytes = file.serialize();
        movie = test::loadMovieBytes(&player, m_bytes);
    }
    ~GlyphOutlines() override
    {
        // Script objects go first, while the movie is still there, and then the movie, while the
        // player it was loaded with still lives in the base fixture.
        fixture.gc->destroyAllObjects();
        movie.reset();
    }
    SCharacter* font(uint16_t id) { return movie->findCharacter(id); }

    // Declared before movie, so the bytes outlive the player that was loaded from them.
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> movie;
    TestRasterHost host;
};

TEST_F(GlyphOutlines, ShapeGlyphsBecomeOutlinesInA1024EmWithYUp)
{
    GlyphOutlineBuilder builder(nullptr, font(kOddFont), 'a');
    ASSERT_TRUE(builder.fromShapeGlyph(host));
    CrispOutline* o = builder.outline();
    ASSERT_NE(o, nullptr);
    // An assertion that stops the test, because the loop below reads four commands.
    ASSERT_EQ(o->commandCount, 4u);
    EXPECT_EQ(builder.moveCount(), 1u);
    EXPECT_EQ(o->emSize, 1024.0f);
    EXPECT_EQ(o->charCode, uint32_t { 'a' });
    struct Expected {
        uint32_t kind;
        float x, y, cx, cy;
    };
    // The path of shapeOf with y negated: -700 becomes 700 and the control point (500, -350)
    // becomes (500, 350). Moves and straight lines leave the control point at zero.
    const Expected expected[4] = {
        { kCrispMoveTo, 100, 700, 0, 0 },
        { kCrispLineTo, 500, 700, 0, 0 },
        { kCrispCurveTo, 300, 0, 500, 350 },
        { kCrispLineTo, 100, 700, 0, 0 },
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o->commands[i].kind, expected[i].kind) << i;
        EXPECT_EQ(o->commands[i].x, expected[i].x) << i;
        EXPECT_EQ(o->commands[i].y, expected[i].y) << i;
        EXPECT_EQ(o->commands[i].cx, expected[i].cx) << i;
        EXPECT_EQ(o->commands[i].cy, expected[i].cy) << i;
    }
    // The box of the edges (control points included), flipped.
    EXPECT_EQ(o->minX, 100.0f);
    EXPECT_EQ(o->maxX, 500.0f);
    EXPECT_EQ(o->minY, 0.0f);
    EXPECT_EQ(o->maxY, 700.0f);
    // The font's alignment-zone record of the code.
    GlyphOutlineBuilder::attachAlignZones(font(kOddFont), *builder.outline());
    const AlignZoneRecord* zones = fontData(font(kOddFont))->alignZones->find('a');
    ASSERT_NE(zones, nullptr);
    // The outline keeps the record as bytes: the first zone in 0 to 3, the second in 4 to 7 and
    // the mask in 8. The check that the mask is not zero shows that the copy differs from an
    // outline without zones.
    EXPECT_EQ(std::memcmp(o->alignment, &zones->zoneData0, 4), 0);
    EXPECT_EQ(std::memcmp(o->alignment + 4, &zones->zoneData1, 4), 0);
    EXPECT_EQ(o->alignment[8], zones->mask);
    EXPECT_NE(zones->mask, 0);
    EXPECT_EQ(host.aborts, 0);

    // The same glyphs from DefineFont with its codes in DefineFontInfo, without alignment zones.
    GlyphOutlineBuilder old(nullptr, font(kFont1), 'a');
    ASSERT_TRUE(old.fromShapeGlyph(host));
    // Command 2 is the curve, so its control point at 500 shows that the older tag yields the same
    // path.
    EXPECT_EQ(old.outline()->commands[2].cx, 500.0f);
    GlyphOutlineBuilder::attachAlignZones(font(kFont1), *old.outline());
    for (uint8_t b : old.outline()->alignment)
        EXPECT_EQ(b, 0);

    // A single edge is not an outline; an absent code fails quietly.
    GlyphOutlineBuilder single(nullptr, font(kOddFont), 'b');
    EXPECT_FALSE(single.fromShapeGlyph(host));
    EXPECT_EQ(single.outline(), nullptr);
    GlyphOutlineBuilder absent(nullptr, font(kOddFont), 'z');
    EXPECT_FALSE(absent.fromShapeGlyph(host));
    EXPECT_EQ(host.aborts, 0);
}

TEST_F(GlyphOutlines, DefineFont3GlyphsAreScaledIntoTheSameEm)
{
    // The block font at cell 128 (DefineFont2) and cell 2560 (DefineFont3, 20480 em) give equal
    // outlines.
    for (uint16_t code : { 'A', 'E', 'S' }) {
        GlyphOutlineBuilder two(nullptr, font(kFont2), code);
        GlyphOutlineBuilder three(nullptr, font(kFont3), code);
        ASSERT_TRUE(two.fromShapeGlyph(host));
        ASSERT_TRUE(three.fromShapeGlyph(host));
        // Equal counts are required first, since the loop indexes both outlines by the count of
        // one. The coordinates are then compared exactly, with no tolerance for the scaling.
        ASSERT_EQ(two.outline()->commandCount, three.outline()->commandCount);
        for (uint32_t i = 0; i < two.outline()->commandCount; ++i) {
            EXPECT_EQ(two.outline()->commands[i].x, three.outline()->commands[i].x);
            EXPECT_EQ(two.outline()->commands[i].y, three.outline()->commands[i].y);
        }
        EXPECT_EQ(two.outline()->maxY, three.outline()->maxY);
        // The block letters are 7 cells high, which makes 7 * 128 = 896 of the 1024 em for both
        // fonts.
        EXPECT_EQ(two.outline()->maxY, 7 * 128.0f);
    }
}

TEST_F(GlyphOutlines, FontHashesFollowTheGlyphShapes)
{
    uint32_t two = fontContentHash(font(kFont2), host);
    EXPECT_NE(two, 0u);
    // Another name, the same shapes: the same hash; other shapes: another.
    EXPECT_EQ(fontContentHash(font(kRenamed), host), two);
    // These two fonts give equal outlines once scaled, yet their hashes differ: the hash follows
    // the shapes as stored, before they are brought to the common em.
    EXPECT_NE(fontContentHash(font(kFont3), host), two);
    EXPECT_NE(fontContentHash(font(kOddFont), host), two);
    EXPECT_EQ(host.aborts, 0);
    // A malformed offset table asks for the abort, as does a glyph read from it.
    EXPECT_EQ(fontContentHash(font(kBadFont), host), 0u);
    EXPECT_EQ(host.aborts, 1);
    GlyphOutlineBuilder bad(nullptr, font(kBadFont), 'X');
    EXPECT_FALSE(bad.fromShapeGlyph(host));
    EXPECT_EQ(host.aborts, 2);
}

TEST(SuperFastHash, EveryTailLengthCounts)
{
    const uint8_t bytes[] = { 1, 2, 3, 4, 5, 6, 7, 0xF8 };
    EXPECT_EQ(superFastHash(bytes, 0), 0u);
    EXPECT_EQ(superFastHash(nullptr, 4), 0u);
    std::vector<uint32_t> seen;
    // The hash takes four bytes at a time and then the rest, so lengths 1 to 8 cover remainders of
    // 1, 2, 3 and 0 bytes, both with and without a full block before them. A remainder that was
    // ignored would make length 5 hash like length 4, for instance.
    for (size_t n = 1; n <= 8; ++n) {
        uint32_t h = superFastHash(bytes, n);
        for (uint32_t earlier : seen)
            EXPECT_NE(h, earlier) << n;
        seen.push_back(h);
    }
    // The same bytes give the same hash wherever they lie.
    std::vector<uint8_t> copy(bytes, bytes + 8);
    EXPECT_EQ(superFastHash(copy.data(), 8), superFastHash(bytes, 8));
}

} // namespace
} // namespace tapestry

#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tapestry::test {
namespace {

std::string rectText(const SRECT& r)
{
    return "{" + std::to_string(r.xmin) + "," + std::to_string(r.xmax) + "," + std::to_string(r.ymin) + ","
        + std::to_string(r.ymax) + "}";
}

MATRIX fixedMatrix(int32_t a, int32_t b, int32_t c, int32_t d)
{
    MATRIX m;
    m.setFixedIdentity();
    m._fixed.a = a;
    m._fixed.b = b;
    m._fixed.c = c;
    m._fixed.d = d;
    return m;
}

constexpr int32_t kOne = 0x10000;
// cos 45 degrees in 16.16.
constexpr int32_t kDiagonal = 46341;
constexpr SRECT kEdges { 0, 2000, 0, 1000 };

class DeviceBoundsTest : public DisplayNodeFixture {
protected:
    // Content version 8: no fringe is added at the bottom right.
    DeviceBoundsTest() { player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 8)); }

    // A shape node whose strokes reach margin twips beyond its edges.
    SObject* shape(int32_t margin, SRECT edges = kEdges)
    {
        SCharacter* c = character(SCharacter::kShape, edges);
        c->bounds.outset(margin);
        SObject* n = node();
        n->setCharacter(c);
        return n;
    }
    static SRECT grown(const MATRIX& m, const SRECT& edges, int32_t by)
    {
        SRECT out;
        m.transformRect(edges, out);
        out.outset(by);
        return out;
    }
};

// A one-pixel stroke (10 twips each side) keeps its width under a quarter turn; only a turn off the
// axes widens it by 142 / 100.
TEST_F(DeviceBoundsTest, StrokesWidenOnlyUnderRotationOffTheAxes)
{
    struct Case {
        const char* name;
        MATRIX matrix;
        int32_t expectedGrowth;
    };
    const Case cases[] = {
        { "identity", fixedMatrix(kOne, 0, 0, kOne), 10 },
        { "quarter turn", fixedMatrix(0, kOne, -kOne, 0), 10 },
        { "half turn", fixedMatrix(-kOne, 0, 0, -kOne), 10 },
        { "45 degrees", fixedMatrix(kDiagonal, kDiagonal, -kDiagonal, kDiagonal), 14 },
    };
    SObject* n = shape(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SRECT out;
        n->getDeviceBounds(c.matrix, out);
        EXPECT_EQ(rectText(out), rectText(grown(c.matrix, kEdges, c.expectedGrowth)));
    }
}

TEST_F(DeviceBoundsTest, ShapeWithoutStrokesIsNotExpanded)
{
    const MATRIX m = fixedMatrix(2 * kDiagonal, kDiagonal, -kDiagonal, 2 * kDiagonal);
    SRECT out;
    shape(0)->getDeviceBounds(m, out);
    EXPECT_EQ(rectText(out), rectText(grown(m, kEdges, 0)));
}

TEST_F(DeviceBoundsTest, ScaleNineParentKeepsTheUnscaledStrokeWidth)
{
    // A two-pixel stroke (40 twips each side) drawn at a twentieth of its size into a list at factor 2:
    // scaled it would cover 2 raster units, unscaled it keeps 40 * 2 / 20 = 4.
    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    const MATRIX m = fixedMatrix(kOne / 20, 0, 0, kOne / 20);
    SObject* parent = node();
    SObject* n = shape(40);
    append(parent, n);
    n->setSurface(stage.mainSurface());
    stage.mainSurface()->addRef();

    SRECT out;
    n->getDeviceBounds(m, out);
    EXPECT_EQ(rectText(out), rectText(grown(m, kEdges, 2)));
    parent->setScale9Grid({ 100, 1900, 100, 900 });
    n->getDeviceBounds(m, out);
    EXPECT_EQ(rectText(out), rectText(grown(m, kEdges, 4)));
    n->setSurface(nullptr);
}

TEST_F(DeviceBoundsTest, NewerContentAddsHalfAPixelOfFringeBottomRight)
{
    player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 9));
    const MATRIX m = fixedMatrix(kOne, 0, 0, kOne);
    SRECT out;
    shape(10)->getDeviceBounds(m, out);
    // No display list: factor 2, so (2 + 1) / 2 = 1 unit.
    EXPECT_EQ(rectText(out), rectText({ -10, 2011, -10, 1011 }));
}

TEST_F(DeviceBoundsTest, MorphBoundsFollowTheRatio)
{
    SCharacter* c = character(SCharacter::kMorphShape, { 0, 1000, 0, 1000 });
    c->kind.morph.endEdgeBounds = { 1000, 3000, 0, 1000 };
    c->kind.morph.endBounds = { 1000, 3000, 0, 1000 };
    SObject* n = node();
    n->setCharacter(c);
    const MATRIX m = fixedMatrix(kOne, 0, 0, kOne);
    struct Case {
        uint16_t ratio;
        SRECT expected;
    };
    for (const Case& k : { Case { 0, { 0, 1000, 0, 1000 } }, Case { 65535, { 1000, 3000, 0, 1000 } },
             Case { 32768, { 500, 2000, 0, 1000 } } }) {
        n->setMorphRatio(k.ratio);
        SRECT out;
        n->getDeviceBounds(m, out);
        EXPECT_EQ(rectText(out), rectText(k.expected)) << k.ratio;
    }
}

TEST_F(DeviceBoundsTest, TextFieldGetsARasterUnitOfMarginAndMovesItsOverlay)
{
    SObject* n = node();
    n->setCharacter(character(SCharacter::kEditText, { 0, 400, 0, 200 }));
    RecordingTextField field;
    n->setRichEdit(&field);
    SRECT out;
    n->getDeviceBounds(fixedMatrix(kOne, 0, 0, kOne), out);
    EXPECT_EQ(rectText(out), rectText({ -2, 402, -2, 202 }));
    EXPECT_EQ(field.calls.back(), "overlay");
    n->setRichEdit(nullptr);
}

// A static text of two glyphs (advances 600 and 700 font units, ascent 800, descent 200) set 400
// twips high at (100, 400), in a text whose own bounds are {0, 100, 0, 100}.
class SelectionBoundsTest : public DeviceBoundsTest {
protected:
    SelectionBoundsTest()
    {
        moviefile::FontDefinition font;
        font.id = 1;
        font.flags = 0x80;
        font.name = "Face";
        font.ascent = 800;
        font.descent = 200;
        for (int16_t advance : { 600, 700 }) {
            font.glyphShapes.push_back({ 0x10, 0x00 });
            font.codes.push_back('a');
            font.advances.push_back(advance);
            font.bounds.push_back(SRECT { 0, 400, -700, 0 });
        }
        moviefile::MovieFile file(8, SRECT { 0, 20000, 0, 20000 }, 24);
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(font));
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(2, SRECT { 0, 100, 0, 100 }, fixedMatrix(kOne, 0, 0, kOne),
                { moviefile::TextRecord { 1, 400, 0xFF000000, 100, 400, { { 0, 600 }, { 1, 700 } } } }, false));
        file.tags().end();
        m_bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->pushData(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
    }
    ~SelectionBoundsTest() override
    {
        fixture.gc->destroyAllObjects();
        movie.reset();
    }

    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> movie;
};

TEST_F(SelectionBoundsTest, SelectedGlyphsJoinTheBounds)
{
    SObject* n = node();
    n->setCharacter(movie->findCharacter(2));
    n->setMovie(movie.get());
    const MATRIX m = fixedMatrix(kOne, 0, 0, kOne);
    SRECT out;
    n->getDeviceBounds(m, out);
    EXPECT_EQ(rectText(out), rectText({ 0, 100, 0, 100 }));

    // The second glyph's box {0, 700, -800, 200} grown by 32 font units, at 400 / 1024 of its size from
    // (700, 400): x to about 700 + 732 * 0.39 and y to about 400 + 232 * 0.39.
    n->setTextSelected(2, 1, 1, 1);
    n->getDeviceBounds(m, out);
    EXPECT_EQ(out.xmin, 0);
    EXPECT_EQ(out.ymin, 0);
    EXPECT_NEAR(out.xmax, 986, 2);
    EXPECT_NEAR(out.ymax, 491, 2);
}

// Older-model buttons over a 200 x 100 twip shape: button 5 shows it in its hit-test state, button 6
// only up, over and down.
class ScreenBoundsTest : public DeviceBoundsTest {
protected:
    ScreenBoundsTest()
    {
        moviefile::MovieFile file(8, SRECT { 0, 20000, 0, 20000 }, 24);
        file.tags().tag(
            kDefineShape, moviefile::TagBody().u16(7).rect(SRECT { 0, 200, 0, 100 }).u8(0).u8(0).u8(0).take());
        file.tags().tag(kDefineButton2, button2Body(5, 0x08));
        file.tags().tag(kDefineButton2, button2Body(6, 0x07));
        file.tags().end();
        m_bytes = file.serialize();
        movie = std::make_unique<ScriptPlayer>(&player);
        movie->pushData(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), true);
        while (movie->parseTags() == ScriptThread::kTagHandled) { }
    }
    // The stage goes first, then the nodes, then the movie they belong to.
    ~ScreenBoundsTest() override
    {
        stageHolder.reset();
        fixture.gc->destroyAllObjects();
        movie.reset();
    }

    // DefineButton2 with one record of the shape at depth 1 in the given states, and no actions.
    static std::vector<uint8_t> button2Body(uint16_t id, uint8_t states)
    {
        moviefile::TagBody body;
        body.u16(id).u8(0).u16(0);
        body.u8(states).u16(7).u16(1).u8(0).u8(0);
        body.u8(0);
        return body.take();
    }
    // A button on the stage, moved 1000 twips right.
    SObject* button(uint16_t id)
    {
        SObject* n = node();
        n->setCharacter(movie->findCharacter(id));
        n->setMovie(movie.get());
        MATRIX m = fixedMatrix(kOne, 0, 0, kOne);
        m.tx = 1000;
        n->setMatrix(m);
        append(stage.getRoot(), n);
        n->setSurface(stage.mainSurface());
        stage.mainSurface()->addRef();
        return n;
    }

    testing::TestRasterHost rasterHost;
    std::unique_ptr<DisplayList> stageHolder = std::make_unique<DisplayList>(&player, &rasterHost);
    DisplayList& stage = *stageHolder;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> movie;
};

TEST_F(ScreenBoundsTest, OlderButtonsAreBoundedByTheirHitTestRecords)
{
    SObject* hit = button(5);
    SRECT out;
    hit->getScreenBounds(out, false);
    EXPECT_EQ(rectText(out), rectText({ 1000, 1200, 0, 100 }));
    // The shown states' local edge bounds.
    hit->getScreenBounds(out, true);
    EXPECT_EQ(rectText(out), rectText({ 0, 200, 0, 100 }));
    // The temporary nodes are gone again.
    EXPECT_EQ(hit->firstChild(), nullptr);

    button(6)->getScreenBounds(out, false);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(ScreenBoundsTest, NodeOutsideADisplayListHasNoScreenBounds)
{
    SObject* n = node();
    n->setCharacter(movie->findCharacter(5));
    n->setMovie(movie.get());
    SRECT out { 0, 1, 0, 1 };
    n->getScreenBounds(out, false);
    EXPECT_TRUE(out.isEmpty());
}

} // namespace
} // namespace tapestry::test

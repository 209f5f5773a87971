#include "runtime/movie/StaticText.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/movie/FakeFontEngine.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using moviefile::FontDefinition;
using moviefile::MovieFile;
using moviefile::TextRecord;

constexpr uint16_t kFont3 = 1;
constexpr uint16_t kFont4 = 2;
constexpr uint16_t kFont1 = 3;
constexpr uint16_t kJisFont = 4;
constexpr uint16_t kWideFont = 5;
constexpr uint16_t kBadCodesFont = 6;

// A DefineFont3 font with layout: glyphs 0..3 with codes "Hio!", advances 500 + 100 i, ascent 800 and
// descent 200 (font units).
FontDefinition layoutFont(uint16_t id, uint8_t flags, std::vector<uint16_t> codes)
{
    FontDefinition font;
    font.id = id;
    font.flags = static_cast<uint8_t>(0x80 | flags);
    font.name = "Face" + std::to_string(id);
    font.ascent = 800;
    font.descent = 200;
    for (size_t i = 0; i < codes.size(); ++i) {
        font.glyphShapes.push_back({ 0x10, 0x00 });
        font.codes.push_back(codes[i]);
        font.advances.push_back(static_cast<int16_t>(500 + 100 * i));
        font.bounds.push_back(SRECT { 0, 400, -700, 0 });
    }
    return font;
}

MATRIX identity()
{
    MATRIX m;
    m.setFixedIdentity();
    return m;
}

class StaticText : public test::DisplayNodeFixture {
protected:
    StaticText()
    {
        MovieFile file(8, SRECT { 0, 20000, 0, 20000 }, 24);
        file.tags().tag(kDefineFont3, moviefile::defineFont2Body(layoutFont(kFont3, 0, { 'H', 'i', 'o', '!' })));
        file.tags().tag(
            kDefineFont4, moviefile::defineFont4Body(kFont4, 0x04, "Engine", std::vector<uint8_t> { 1, 2 }));
        // A DefineFont font of two glyphs whose codes come from DefineFontInfo.
        moviefile::TagBody font1;
        font1.u16(kFont1).u16(4).u16(6).u8(0x10).u8(0x00).u8(0x10).u8(0x00);
        file.tags().tag(kDefineFont, font1.take());
        std::vector<uint16_t> infoCodes { 'a', 'b' };
        file.tags().tag(kDefineFontInfo, moviefile::defineFontInfoBody(kFont1, "Old", 0, infoCodes));
        // Shift-JIS (flag 0x40) with wide codes: glyph 0 is 0x82A0 (U+3042), glyph 1 is 'A'.
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(layoutFont(kJisFont, 0x44, { 0x82A0, 'A' })));
        // Wide codes without shift-JIS: the codes are UTF-16.
        file.tags().tag(kDefineFont2, moviefile::defineFont2Body(layoutFont(kWideFont, 0x04, { 0x3042, 0x20AC })));
        // A DefineFont2 font without layout whose code table offset lies beyond its data.
        moviefile::TagBody bad;
        bad.u16(kBadCodesFont).u8(0).u8(1).u8(1).u8('X').u16(1).u16(4).u16(0x7000).u8(0x10).u8(0x00);
        file.tags().tag(kDefineFont2, bad.take());
        addTexts(file);
        file.tags().end();
        m_bytes = file.serialize();
        movie = test::loadMovieBytes(&player, m_bytes);
    }
    ~StaticText() override
    {
        fixture.gc->destroyAllObjects();
        movie.reset();
    }

    // Texts 10 onwards: the tests' records.
    void addTexts(MovieFile& file)
    {
        MATRIX shift = identity();
        shift.tx = 1000;
        shift.ty = 2000;
        // 10: two records on one baseline, then one lower by more than its height.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(10, SRECT { 0, 8000, 0, 8000 }, shift,
                {
                    TextRecord { kFont3, 400, 0xFF112233, 100, 400, { { 0, 600 }, { 1, 700 } } },
                    TextRecord { {}, 0, {}, 2000, {}, { { 2, 800 } } },
                    TextRecord { {}, 0, {}, 100, 1000, { { 3, 500 } } },
                },
                false));
        // 11: a second record on a DefineFont4 font.
        file.tags().tag(kDefineText2,
            moviefile::defineTextBody(11, SRECT { 0, 8000, 0, 8000 }, identity(),
                {
                    TextRecord { kFont3, 400, 0x80FF0000, 0, 400, { { 1, 600 } } },
                    TextRecord { kFont4, 400, {}, {}, {}, { { 1, 600 }, { 2, 600 } } },
                },
                true));
        // 12: a font that is not defined.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(12, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord { 99, 400, {}, {}, {}, { { 0, 10 } } } }, false));
        // 13: DefineFont with its info codes; 14: shift-JIS; 15: wide codes.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(13, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord { kFont1, 240, {}, {}, 240, { { 1, 10 }, { 0, 10 } } } }, false));
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(14, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord { kJisFont, 240, {}, {}, 240, { { 1, 10 }, { 0, 10 }, { 1, 10 } } } }, false));
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(15, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord { kWideFont, 240, {}, {}, 240, { { 0, 10 }, { 1, 10 } } } }, false));
        // 18: advances whose sum leaves the integer range.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(18, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord {
                    kFont3, 400, 0xFF000000, 0, 400, { { 0, 0x7FFFFFF0 }, { 1, 0x7FFFFFF0 }, { 2, 0x7FFFFFF0 } } } },
                false));
        // 17: the font with the bad code table.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(17, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord { kBadCodesFont, 240, {}, {}, 240, { { 0, 10 } } } }, false));
        // 16: only a DefineFont4 font.
        file.tags().tag(kDefineText,
            moviefile::defineTextBody(16, SRECT { 0, 800, 0, 800 }, identity(),
                { TextRecord { kFont4, 240, {}, {}, 240, { { 1, 10 }, { 2, 10 }, { 3, 10 } } } }, false));
    }

    SObject* textNode(int32_t id)
    {
        SCharacter* text = movie->findCharacter(id);
        EXPECT_NE(nullptr, text);
        SObject* node = this->node();
        node->setCharacter(text);
        node->setMovie(movie.get());
        return node;
    }

    static std::vector<StaticGlyph> walk(SObject* node, const MATRIX* matrix, bool* result = nullptr)
    {
        std::vector<StaticGlyph> glyphs;
        bool ok = node->forEachStaticGlyph(
            matrix,
            [](const StaticGlyph& glyph, void* context) {
                static_cast<std::vector<StaticGlyph>*>(context)->push_back(glyph);
                return 1;
            },
            &glyphs);
        if (result)
            *result = ok;
        return glyphs;
    }

    std::u16string text(SObject* node, int32_t begin, int32_t end, const char16_t* lineEnd, bool* ok = nullptr,
        int32_t* lineEndFlag = nullptr)
    {
        char16_t* out = nullptr;
        int32_t flag = -1;
        bool result = node->getStaticText(begin, end, lineEnd, &out, &flag);
        if (ok)
            *ok = result;
        if (lineEndFlag)
            *lineEndFlag = flag;
        std::u16string value = out ? std::u16string(out) : u"<none>";
        tbgc::sysFree(out);
        return value;
    }

    test::FakeFontEngine engine;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> movie;
};

TEST_F(StaticText, TheWalkPlacesEveryGlyphWithItsRecordsValues)
{
    SObject* node = textNode(10);
    MATRIX outer = identity();
    outer.tx = 50;
    bool ok = false;
    std::vector<StaticGlyph> glyphs = walk(node, &outer, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(4u, glyphs.size());
    // Fixed matrices: DefineFont3 scales by (65536 / 20480 = 3) x height.
    EXPECT_EQ(3 * 400, glyphs[0].matrix._fixed.a);
    EXPECT_EQ(3 * 400, glyphs[0].matrix._fixed.d);
    struct Expected {
        int32_t index;
        int32_t indexInRecord;
        int32_t tx;
        int32_t ty;
    };
    // The pen: x offset (plus the advances of the record so far), then the text matrix and the outer one.
    const Expected expected[] = {
        { 0, 0, 100 + 1000 + 50, 400 + 2000 },
        { 1, 1, 700 + 1000 + 50, 400 + 2000 },
        { 2, 0, 2000 + 1000 + 50, 400 + 2000 },
        { 3, 0, 100 + 1000 + 50, 1000 + 2000 },
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].index, glyphs[i].glyphIndex);
        EXPECT_EQ(expected[i].indexInRecord, glyphs[i].indexInRecord);
        EXPECT_EQ(expected[i].tx, glyphs[i].matrix.tx);
        EXPECT_EQ(expected[i].ty, glyphs[i].matrix.ty);
        EXPECT_EQ(static_cast<int32_t>(i), glyphs[i].number);
        EXPECT_EQ(0xFF112233u, glyphs[i].color);
        EXPECT_FALSE(glyphs[i].selected);
    }
    // Without a matrix the node's own is used.
    node->matrix().ty = 7;
    EXPECT_EQ(400 + 2000 + 7, walk(node, nullptr)[0].matrix.ty);
}

// Advances near the integer range (a damaged or hostile movie) move the pen around the range
// instead of overflowing it; every glyph is still walked.
TEST_F(StaticText, HugeAdvancesWrapThePenAround)
{
    bool ok = false;
    std::vector<StaticGlyph> glyphs = walk(textNode(18), nullptr, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(3u, glyphs.size());
    EXPECT_EQ(
        0x7FFFFFF0u * 2u, static_cast<uint32_t>(glyphs[2].matrix.tx) - static_cast<uint32_t>(glyphs[0].matrix.tx));
}

TEST_F(StaticText, FloatMatricesUnderVersion8Rules)
{
    player.setRootMovieVersion(8);
    SObject* node = textNode(10);
    std::vector<StaticGlyph> glyphs = walk(node, nullptr);
    ASSERT_EQ(4u, glyphs.size());
    EXPECT_TRUE(glyphs[0].matrix.isFloatForm());
    EXPECT_FLOAT_EQ(400.0f / 20480.0f, glyphs[0].matrix._fp.a);
}

TEST_F(StaticText, TheWalkStopsAtMissingAndEngineFontsAndAtTheCallback)
{
    bool ok = true;
    // The DefineFont4 record ends the walk after the first record's glyph.
    EXPECT_EQ(1u, walk(textNode(11), nullptr, &ok).size());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(walk(textNode(12), nullptr, &ok).empty());
    EXPECT_FALSE(ok);
    int calls = 0;
    EXPECT_FALSE(textNode(10)->forEachStaticGlyph(
        nullptr, [](const StaticGlyph&, void* c) { return ++*static_cast<int*>(c) == 2 ? 0 : 1; }, &calls));
    EXPECT_EQ(2, calls);
    // A node of another kind is not walked.
    SObject* shape = node();
    EXPECT_FALSE(shape->forEachStaticGlyph(
        nullptr, [](const StaticGlyph&, void*) { return 1; }, nullptr));
}

TEST_F(StaticText, SelectionRangesColoursAndTheWalk)
{
    SObject* node = textNode(10);
    node->setTextSelected(4, 4, 4, 1);
    ASSERT_NE(nullptr, node->textSelection());
    EXPECT_EQ(0, node->textSelection()->selectedCount);
    EXPECT_EQ(0u, node->flags() & SObject::kNeedsRedraw);

    node->setTextSelected(4, 1, 2, 1);
    EXPECT_EQ(2, node->textSelection()->selectedCount);
    EXPECT_NE(0u, node->flags() & SObject::kNeedsRedraw);
    EXPECT_TRUE(node->isTextSelected(0, 1));
    EXPECT_FALSE(node->isTextSelected(3, 3));
    EXPECT_FALSE(node->isTextSelected(2, 1));
    EXPECT_FALSE(node->isTextSelected(2, 4));
    std::vector<StaticGlyph> glyphs = walk(node, nullptr);
    ASSERT_EQ(4u, glyphs.size());
    EXPECT_FALSE(glyphs[0].selected);
    EXPECT_TRUE(glyphs[1].selected);
    EXPECT_TRUE(glyphs[2].selected);
    EXPECT_FALSE(glyphs[3].selected);

    // A record of another length passes its colour on and starts unselected.
    node->setTextSelectColor(4, 0xFF00FF00);
    ASSERT_TRUE(node->ensureTextSelection(6));
    EXPECT_EQ(0xFF00FF00u, node->textSelection()->color);
    EXPECT_EQ(0, node->textSelection()->selectedCount);
    node->clearTextSelection();
    EXPECT_EQ(nullptr, node->textSelection());
    EXPECT_FALSE(node->isTextSelected(0, 0));
    EXPECT_FALSE(this->node()->ensureTextSelection(3));
}

TEST_F(StaticText, HitTestFindsTheGlyphUnderThePointAndTheNearestOne)
{
    SObject* node = textNode(10);
    node->matrix() = identity();
    // Glyph 1 spans its advance (600 units x 1200 / 65536) from x 1700; the box runs from -800 to 200
    // units high around the baseline at 2400.
    EXPECT_EQ(5 + 1, node->hitTestStaticText(5, 1705, 2395, nullptr, nullptr));
    EXPECT_EQ(-1, node->hitTestStaticText(5, 1705, 2420, nullptr, nullptr));
    int32_t best = 0x7fffffff;
    int32_t nearest = -1;
    EXPECT_EQ(-1, node->hitTestStaticText(0, 1160, 3100, &best, &nearest));
    EXPECT_EQ(3, nearest);
    EXPECT_LT(best, 0x7fffffff);
    EXPECT_EQ(-1, this->node()->hitTestStaticText(0, 0, 0, nullptr, nullptr));

    SRECT box;
    ASSERT_TRUE(staticGlyphFontBox(node, movie->findCharacter(kFont3), 2, box));
    EXPECT_EQ(0, box.xmin);
    EXPECT_EQ(700, box.xmax);
    EXPECT_EQ(-800, box.ymin);
    EXPECT_EQ(200, box.ymax);
    EXPECT_FALSE(staticGlyphFontBox(node, movie->findCharacter(kFont1), 0, box));
    EXPECT_FALSE(staticGlyphFontBox(node, movie->findCharacter(kFont4), 0, box));
    EXPECT_FALSE(staticGlyphFontBox(node, movie->findCharacter(kFont3), 4, box));
}

TEST_F(StaticText, TextOfTheGlyphsWithLineEnds)
{
    struct Case {
        int32_t id;
        int32_t begin;
        int32_t end;
        const char16_t* lineEnd;
        std::u16string expected;
        int32_t lineEndFlag;
    };
    const Case cases[] = {
        // Same baseline: no line end; the lower record gets one.
        { 10, 0, 99, u"\r\n", u"Hio\r\n!", 1 },
        { 10, 0, 99, nullptr, u"Hio!", 0 },
        { 10, 1, 2, u"\n", u"io", 1 },
        // begin beyond end clamps end to begin; begin beyond the text clamps to its last character.
        { 10, 2, 0, nullptr, u"o", 0 },
        { 10, 50, 60, nullptr, u"!", 0 },
        { 13, 0, 9, nullptr, u"ba", 0 },
        { 14, 0, 9, nullptr, u"A\u3042A", 0 },
        { 15, 0, 9, nullptr, u"\u3042\u20AC", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id * 100 + c.begin);
        bool ok = false;
        int32_t flag = -1;
        EXPECT_EQ(c.expected, text(textNode(c.id), c.begin, c.end, c.lineEnd, &ok, &flag));
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.lineEndFlag, flag);
    }
    bool ok = true;
    EXPECT_EQ(u"<none>", text(textNode(12), 0, 9, nullptr, &ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(player.abortRequested());
    // A code table outside the font's data asks the player to abort.
    EXPECT_EQ(u"<none>", text(textNode(17), 0, 9, nullptr, &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(StaticText, EngineFontsGiveTheSmallestCodeOfEachGlyph)
{
    engine.glyphTotal = 3;
    engine.codes = { { 'x', 1 }, { 'B', 2 }, { 'A', 1 }, { 'z', 2 }, { 0x1F600, 1 } };
    EXPECT_EQ(u"AB", text(textNode(16), 0, 1, nullptr));
    SCharacter* font4 = movie->findCharacter(kFont4);
    EXPECT_EQ('A', fontGlyphToCode(font4, 1));
    EXPECT_EQ(0xFFFF, fontGlyphToCode(font4, 0));
    EXPECT_EQ(0xFFFF, fontGlyphToCode(font4, 3));
    EXPECT_EQ(0xFFFF, fontGlyphToCode(movie->findCharacter(kFont3), 0));
    // Glyph 3 is beyond the font: its code (0xFFFF) is given as it is.
    bool ok = false;
    EXPECT_EQ(u"AB\uFFFF", text(textNode(16), 0, 2, nullptr, &ok));
    EXPECT_TRUE(ok);
}

} // namespace
} // namespace tapestry

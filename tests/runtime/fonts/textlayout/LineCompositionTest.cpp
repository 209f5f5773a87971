#include "runtime/fonts/textlayout/LineComposition.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/textlayout/LineWalker.h"
#include "runtime/fonts/textlayout/OpenTypeLayout.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry::fonts {
namespace {

using testing::CountingAllocator;
using testing::stringOf;

constexpr int32_t px(int32_t pixels) { return pixels * 2048; }

// Letters are 10 pixels wide, spaces 4, the full stop and the hyphen 4: widths a test can add up.
int32_t widthOf(uint32_t code)
{
    if (code == ' ' || code == '.' || code == '-')
        return px(4);
    if (code == '\t' || code == '\n')
        return 0;
    return px(10);
}

// A block as composition sees it: analysed, classified by the engine, its records glyphs with
// the test widths at 12 pixels.
GlyphString* block(
    FontAllocator& memory, const std::u32string& text, const JustifierEngine& engine, int32_t paragraphLevel = 0)
{
    GlyphString* s = stringOf(memory, text, paragraphLevel);
    analyseText(*s, 0, s->count);
    classifyBreaks(*s, 0, s->count, engine);
    for (int32_t i = 0; i < s->count; ++i) {
        uint32_t code = s->glyphs[i].code;
        s->setKind(i, kGlyphGlyph);
        s->glyphs[i].advance = widthOf(code);
        s->glyphs[i].trailingExtent = widthOf(code);
        s->glyphs[i].fontSize = px(12);
    }
    return s;
}

struct Engine {
    Engine()
    {
        int32_t error = 0;
        engine = createSpaceJustifier(heapFontAllocator(), error, lookupLocale("en", 2, nullptr, 0));
    }
    ~Engine() { releaseJustifier(engine); }
    JustifierEngine* engine = nullptr;
};

struct Stops final : TabProvider {
    std::vector<TabStop> stops;
    bool nextTabStop(int32_t position, TabStop& stop) override
    {
        for (const TabStop& s : stops) {
            if (s.position > position) {
                stop = s;
                return true;
            }
        }
        return false;
    }
};

struct Decimal final : DecimalMatcher {
    std::u32string text;
    bool startsWithToken(int32_t textIndex, const TabStop&) override
    {
        return textIndex >= 0 && textIndex < static_cast<int32_t>(text.size()) && text[textIndex] == U'.';
    }
};

// The x of each record's origin along the composed line (logical order, left to right text).
std::vector<int32_t> origins(const GlyphString& s, int32_t first, int32_t end)
{
    std::vector<int32_t> xs;
    int32_t x = 0;
    for (int32_t i = first; i < end; ++i) {
        x += s.extra(i).spaceBefore;
        xs.push_back(x);
        x += s.glyphs[i].advance + s.glyphs[i].spaceAfter;
    }
    return xs;
}

TEST(LineComposition, JustifiedSpacesShareTheMissingWidthAndTheLastLineKeepsItsOwn)
{
    Engine e;
    CountingAllocator memory;
    e.engine->justificationMode = 1;
    // "aaaa bbbb cccc " is 128 pixels with its trailing space hanging; the line is 138 wide.
    GlyphString* s = block(memory, U"aaaa bbbb cccc dddd", *e.engine);
    LineResult line;
    int32_t end = composeLine(*s, 0, s->count, px(138), false, false, *e.engine, nullptr, nullptr, nullptr, line);
    EXPECT_EQ(end, s->count);
    EXPECT_EQ(line.lineEnd, 15);
    EXPECT_EQ(line.visibleEnd, 14);
    EXPECT_EQ(line.naturalWidth, px(128));
    EXPECT_EQ(line.reachedWidth, px(138));
    // Each space: 2 pixels from the word-space stretch bucket, 3 from the word-space priority.
    EXPECT_EQ(s->glyphs[4].spaceAfter, px(5));
    EXPECT_EQ(s->glyphs[9].spaceAfter, px(5));
    EXPECT_EQ(s->glyphs[14].spaceAfter, 0); // the trailing space takes no part
    EXPECT_EQ(origins(*s, 0, 15)[10], px(40 + 9 + 40 + 9));
    EXPECT_NE(s->boundaries[15].flags & boundary::kLineEnd, 0);

    // The block's last line is not stretched under mode 1, and is under mode 2.
    composeLine(*s, 15, s->count, px(138), false, false, *e.engine, nullptr, nullptr, nullptr, line);
    EXPECT_EQ(line.lineEnd, 19);
    EXPECT_EQ(line.reachedWidth, px(40));
    GlyphString::destroy(s);

    GlyphString* last = block(memory, U"aaaa bbbb", *e.engine);
    composeLine(*last, 0, last->count, px(138), false, false, *e.engine, nullptr, nullptr, nullptr, line);
    EXPECT_EQ(line.reachedWidth, px(84));
    EXPECT_EQ(last->glyphs[4].spaceAfter, 0);
    e.engine->justificationMode = 2;
    composeLine(*last, 0, last->count, px(138), false, false, *e.engine, nullptr, nullptr, nullptr, line);
    EXPECT_EQ(line.reachedWidth, px(138));
    EXPECT_EQ(last->glyphs[4].spaceAfter, px(54));
    GlyphString::destroy(last);
    EXPECT_EQ(memory.live, 0);
}

TEST(LineComposition, BreaksFollowTheWidthTheWordsAndMandatoryBreaks)
{
    Engine e;
    CountingAllocator memory;
    struct Case {
        const char32_t* text;
        int32_t width;
        bool fitSomething;
        int32_t lineEnd;
    } cases[] = {
        { U"abcdefghij", px(45), false, 4 }, // a long word breaks after its last cluster that fits
        { U"abc", px(5), true, 1 }, // an overflowing first cluster alone, with fit something
        { U"abc", px(5), false, 3 }, // without it the word overflows
        { U"ab cd ef", px(60), false, 6 }, // the last break that fits
        { U"ab cd\nef gh", kUnlimitedWidth, false, 6 }, // unlimited: up to the mandatory break
        { U"ab cd ef", kUnlimitedWidth, false, 8 },
    };
    for (const Case& c : cases) {
        GlyphString* s = block(memory, c.text, *e.engine);
        LineResult line;
        composeLine(*s, 0, s->count, c.width, c.fitSomething, false, *e.engine, nullptr, nullptr, nullptr, line);
        EXPECT_EQ(line.lineEnd, c.lineEnd) << std::u32string(c.text).size();
        GlyphString::destroy(s);
    }
    EXPECT_EQ(memory.live, 0);
}

TEST(LineComposition, TabStopsPlaceTheTextAfterThem)
{
    Engine e;
    CountingAllocator memory;
    LineResult line;

    // A centre stop at 100 pixels: the 40-pixel word runs from 80 to 120.
    Stops centre;
    centre.stops = { { px(100), kTabCenter, nullptr, 0 } };
    GlyphString* s = block(memory, U"\tabcd", *e.engine);
    composeLine(*s, 0, s->count, px(300), false, false, *e.engine, &centre, nullptr, nullptr, line);
    EXPECT_EQ(s->glyphs[0].advance, px(80));
    EXPECT_EQ(origins(*s, 0, 5)[1], px(80));
    EXPECT_EQ(line.naturalWidth, px(120));
    GlyphString::destroy(s);

    // End and start stops, and no stop: the rest of the line.
    Stops end;
    end.stops = { { px(100), kTabEnd, nullptr, 0 } };
    s = block(memory, U"ab\tcd", *e.engine);
    composeLine(*s, 0, s->count, px(300), false, false, *e.engine, &end, nullptr, nullptr, line);
    EXPECT_EQ(origins(*s, 0, 5)[3], px(80));
    GlyphString::destroy(s);
    Stops none;
    s = block(memory, U"ab\tcd", *e.engine);
    composeLine(*s, 0, s->count, px(300), false, false, *e.engine, &none, nullptr, nullptr, line);
    EXPECT_EQ(s->glyphs[2].advance, px(280));
    EXPECT_EQ(line.lineEnd, 3); // a break is allowed after a tab that takes the rest of the line
    GlyphString::destroy(s);

    // A decimal stop: the middle of the full stop lands on the stop.
    Stops decimalStops;
    decimalStops.stops = { { px(100), kTabDecimal, u".", 1 } };
    Decimal matcher;
    matcher.text = U"\t12.50";
    s = block(memory, matcher.text, *e.engine);
    composeLine(*s, 0, s->count, px(300), false, false, *e.engine, &decimalStops, &matcher, nullptr, line);
    std::vector<int32_t> xs = origins(*s, 0, 6);
    EXPECT_EQ(xs[3] + px(2), px(100));
    EXPECT_EQ(s->glyphs[0].advance, px(78));
    GlyphString::destroy(s);
    EXPECT_EQ(memory.live, 0);
}

// Hyphenates "bbbbbb" as "bbb-" and "bbb".
struct Hyphenator final : HyphenationService {
    Hyphenator(FontAllocator& memory, const JustifierEngine& engine)
        : memory(memory)
        , engine(engine)
    {
    }
    int32_t candidates(int32_t textStart, int32_t textEnd, int32_t&) override
    {
        asked = { textStart, textEnd };
        return 1;
    }
    GlyphString* buildCandidate(int32_t, int32_t&) override { return block(memory, U"bbb-bbb", engine); }
    void releaseCandidate(GlyphString* candidate) override { GlyphString::destroy(candidate); }
    FontAllocator& memory;
    const JustifierEngine& engine;
    std::pair<int32_t, int32_t> asked;
};

TEST(LineComposition, AHyphenatedWordEndsTheLineWhenTheEnginePrefersIt)
{
    Engine e;
    CountingAllocator memory;
    Hyphenator service(memory, *e.engine);
    GlyphString* s = block(memory, U"aaaa bbbbbb", *e.engine);
    LineResult line;
    int32_t end = composeLine(*s, 0, s->count, px(80), false, false, *e.engine, nullptr, nullptr, &service, line);
    EXPECT_EQ(service.asked, (std::pair<int32_t, int32_t> { 5, 11 }));
    EXPECT_EQ(end, 12);
    EXPECT_EQ(line.lineEnd, 9); // "aaaa bbb-"
    EXPECT_EQ(line.hyphenated, 1);
    EXPECT_EQ(s->glyphs[8].code, U'-');
    // Composing the line again undoes the replacement first.
    end = composeLine(*s, 0, end, px(300), false, false, *e.engine, nullptr, nullptr, nullptr, line);
    EXPECT_EQ(end, 11);
    EXPECT_EQ(line.lineEnd, 11);
    GlyphString::destroy(s);
    EXPECT_EQ(memory.live, 0);
}

TEST(SpacingAccumulator, BucketsPrioritiesAndFitness)
{
    CountingAllocator memory;
    int32_t error = 0;
    SpacingAccumulator* a = SpacingAccumulator::create(memory, error);
    SpacingRule word { 0, 1024, 2048, 3072, 0, 0 };
    a->addRule(&word, px(4));
    a->addRule(&word, px(4));
    a->addNatural(px(100));
    EXPECT_EQ(a->naturalWidth(), px(108));
    SpacingAccumulator::Solution solution;
    // Within the bucket: level half way, each space 1 pixel wider.
    EXPECT_EQ(a->solve(px(110), solution, false), px(110));
    EXPECT_EQ(solution.level, 1024);
    EXPECT_EQ(spacingFor(solution, &word, px(4), false), px(5));
    // Shrinking: 4 pixels at most.
    EXPECT_EQ(a->solve(px(106), solution, false), px(106));
    EXPECT_EQ(solution.level, -1024);
    EXPECT_EQ(spacingFor(solution, &word, px(4), false), px(3));
    EXPECT_EQ(a->solve(px(100), solution, false), px(104));
    EXPECT_FALSE(a->fits(px(100)));
    EXPECT_TRUE(a->fits(px(120)));
    // Beyond the bucket the priority takes the rest.
    SpacingAccumulator::Fitness f = a->fitness(px(118));
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.amount, px(6));
    EXPECT_EQ(a->fitness(px(110)).kind, 0);
    EXPECT_EQ(a->fitness(px(90)).kind, kNoPriority);
    SpacingAccumulator* b = a->copy(error);
    b->clearElastic();
    EXPECT_EQ(b->solve(px(118), solution, false), px(108));
    int32_t kind = 0;
    EXPECT_TRUE(chooseBetterBreak(*a, *b, px(118), kind));
    EXPECT_EQ(kind, 1);

    // The East Asian styles: 1 keeps A; 0 takes B when A would start the next line with a
    // line-start prohibited class and B can be brought to the width.
    JustifierEngine* eastAsian = createEastAsianJustifier(memory, error);
    GlyphString* s = stringOf(memory, U"abcd");
    s->setJustificationClass(2, 6);
    eastAsian->eastAsianStyle = 1;
    EXPECT_TRUE(chooseBreak(*eastAsian, *s, *b, 2, *a, 3, px(106), kind));
    eastAsian->eastAsianStyle = 0;
    EXPECT_FALSE(chooseBreak(*eastAsian, *s, *b, 2, *a, 3, px(106), kind));
    EXPECT_TRUE(chooseBreak(*eastAsian, *s, *b, 2, *a, 3, px(100), kind)); // B cannot shrink that far
    EXPECT_TRUE(chooseBreak(*eastAsian, *s, *b, 1, *a, 2, px(106), kind));
    eastAsian->eastAsianStyle = 2;
    EXPECT_FALSE(chooseBreak(*eastAsian, *s, *b, 2, *a, 3, px(118), kind));
    GlyphString::destroy(s);
    releaseJustifier(eastAsian);
    SpacingAccumulator::destroy(a);
    SpacingAccumulator::destroy(b);
    EXPECT_EQ(memory.live, 0);
}

// ---- The line walker -------------------------------------------------------------------------------

struct Log final : LineWalkerClient {
    std::vector<std::string> calls;
    std::vector<std::pair<uint32_t, int32_t>> glyphs;
    std::vector<std::pair<int32_t, int32_t>> atoms;
    void glyph(FontFace*, uint32_t g, int32_t size, const void* format, int32_t x, int32_t y, int32_t r) override
    {
        glyphs.push_back({ g, x });
        calls.push_back("glyph " + std::to_string(g) + " " + std::to_string(size) + " "
            + std::to_string(reinterpret_cast<uintptr_t>(format)) + " " + std::to_string(x) + " " + std::to_string(y)
            + " " + std::to_string(r));
    }
    void atomBoundary(int32_t inner) override { calls.push_back("boundary " + std::to_string(inner)); }
    void atomCursors(int32_t start, int32_t end) override { cursors = std::to_string(start) + std::to_string(end); }
    void atom(int32_t l, int32_t m, int32_t r, int32_t si, int32_t ei, int32_t sw, int32_t ew, int32_t level) override
    {
        atoms.push_back({ l, r });
        calls.push_back("atom " + std::to_string(l) + " " + std::to_string(m) + " " + std::to_string(r) + " "
            + std::to_string(si) + " " + std::to_string(ei) + " " + std::to_string(sw) + " " + std::to_string(ew) + " "
            + std::to_string(level) + " cursors " + cursors);
        cursors = "none";
    }
    std::string cursors = "none";
};

TEST(LineWalker, RightToLeftLettersRunLastToFirstAndTheTrailingSpaceLiesLeftOfZero)
{
    Engine e;
    CountingAllocator memory;
    GlyphString* s = block(memory, U"\u05D0\u05D1\u05D2 ", *e.engine, 1);
    Log log;
    walkLine(*s, 0, 3, 4, log);
    ASSERT_EQ(log.glyphs.size(), 4u);
    EXPECT_EQ(log.glyphs[0], (std::pair<uint32_t, int32_t> { U' ', -px(4) }));
    EXPECT_EQ(log.glyphs[1], (std::pair<uint32_t, int32_t> { 0x5D2, 0 }));
    EXPECT_EQ(log.glyphs[2], (std::pair<uint32_t, int32_t> { 0x5D1, px(10) }));
    EXPECT_EQ(log.glyphs[3], (std::pair<uint32_t, int32_t> { 0x5D0, px(20) }));
    // Atoms left to right, one per cluster, touching.
    ASSERT_EQ(log.atoms.size(), 4u);
    EXPECT_EQ(log.atoms[0], (std::pair<int32_t, int32_t> { -px(4), 0 }));
    EXPECT_EQ(log.atoms[3], (std::pair<int32_t, int32_t> { px(20), px(30) }));
    EXPECT_EQ(s->effectiveLevel(3), 1); // the trailing space takes the paragraph's level
    GlyphString::destroy(s);
    EXPECT_EQ(memory.live, 0);
}

TEST(LineWalker, ALigatureWithoutCaretsGetsItsInnerCaretAtHalfItsWidth)
{
    Engine e;
    CountingAllocator memory;
    GlyphString* s = block(memory, U"fix", *e.engine);
    s->ligate(0, 2, 0xFB01);
    ASSERT_EQ(s->count, 2);
    s->glyphs[0].advance = s->glyphs[0].trailingExtent = px(16);
    Log log;
    walkLine(*s, 0, 2, 2, log);
    // Carets at 0, 8 (half of the 16-pixel ligature), 16 and 26 pixels; an atom is reported once
    // the next one is closed. The caret inside the ligature is no caret stop of the text.
    std::vector<std::string> expected = {
        "boundary 0",
        "glyph 64257 24576 0 0 0 0",
        "boundary 1",
        "atom 0 8192 16384 0 1 1 0 0 cursors 10",
        "boundary 0",
        "glyph 120 24576 0 32768 0 0",
        "atom 16384 24576 32768 1 2 0 0 0 cursors 01",
        "boundary 0",
        "atom 32768 43008 53248 2 3 0 1 0 cursors 11",
    };
    EXPECT_EQ(log.calls, expected);
    GlyphString::destroy(s);
}

TEST(LineWalker, ALigatureTakesItsInnerCaretFromTheFontsCaretList)
{
    std::ifstream in("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    int32_t error = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, bytes.data(), static_cast<uint32_t>(bytes.size()), FontSource::kMemory);
    FontFace* face = source ? FontFace::open(heapFontAllocator(), error, source, 0) : nullptr;
    ASSERT_NE(face, nullptr);
    CountingAllocator memory;
    GlyphString* s = stringOf(memory, U"fi");
    for (int32_t i = 0; i < s->count; ++i) {
        s->glyphs[i].font = face;
        s->glyphs[i].fontSize = px(100);
        s->glyphs[i].locale = lookupLocale("en", 2, nullptr, 0);
    }
    analyseText(*s, 0, s->count);
    shapeText(*s, 0, s->count, nullptr, 0);
    ASSERT_EQ(s->count, 1); // the fi ligature
    int32_t carets[4];
    ASSERT_EQ(ligatureCarets(error, LayoutTables::of(*face), s->glyphs[0].code, carets, 4), 1);
    const int32_t expected = static_cast<int32_t>(static_cast<int64_t>(carets[0]) * px(100) / face->unitsPerEm());
    Log log;
    walkLine(*s, 0, 1, 1, log);
    ASSERT_EQ(log.atoms.size(), 2u);
    EXPECT_EQ(log.atoms[0].second, expected);
    EXPECT_EQ(log.atoms[1].first, expected);
    EXPECT_NE(expected, s->glyphs[0].advance / 2); // not the even split
    GlyphString::destroy(s);
    FontFace::close(face);
    source->release();
}

TEST(LineDisplayList, ReplayRepeatsTheWalkAndGlyphsCostOneOpcodeAndOneOperand)
{
    Engine e;
    CountingAllocator memory;
    GlyphString* s = block(memory, U"abc \u05D0\u05D1 fi", *e.engine);
    s->ligate(7, 9, 300); // a glyph index past the inline opcodes
    s->glyphs[2].fontSize = px(20);
    Log walked;
    walkLine(*s, 0, 8, 8, walked);
    int32_t values[2] = { 7, 9 };
    LineDisplayList* list = recordLineDisplayList(*s, 0, 8, 8, 0, values);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->lineValues[1], 9);
    Log replayed;
    replayLineDisplayList(*list, replayed);
    EXPECT_EQ(replayed.calls, walked.calls);
    releaseLineDisplayList(memory, list);
    GlyphString::destroy(s);

    // Glyphs below 237 in one font and size: after the first, one glyph opcode and one operand each.
    auto sizes = [&](const std::u32string& text) {
        GlyphString* line = block(memory, text, *e.engine);
        LineDisplayList* l = recordLineDisplayList(*line, 0, line->count, line->count, 0, nullptr);
        int32_t glyphOps = 0;
        for (int32_t i = 0; i < l->opcodeCount; ++i)
            glyphOps += l->opcodes[i] >= 19 ? 1 : 0;
        std::pair<int32_t, int32_t> counts { l->opcodeCount, l->operandCount };
        EXPECT_EQ(glyphOps, line->count);
        releaseLineDisplayList(memory, l);
        GlyphString::destroy(line);
        return counts;
    };
    std::pair<int32_t, int32_t> four = sizes(U"abcd");
    std::pair<int32_t, int32_t> eight = sizes(U"abcdefgh");
    // Per glyph: its opcode and x, and its atom (a boundary, the right edge with its operand, the atom).
    EXPECT_EQ(eight.first - four.first, 4 * 4);
    EXPECT_EQ(eight.second - four.second, 4 * 2);
    EXPECT_EQ(memory.live, 0);
}

TEST(LineDisplayList, FormatsAreCopiedWhenTheyChangeAndFreedWithTheList)
{
    Engine e;
    CountingAllocator memory;
    GlyphString* s = block(memory, U"abcd", *e.engine);
    struct Format {
        int32_t colour;
        int32_t pad[3];
    } red { 0xFF0000, {} }, redAgain { 0xFF0000, {} }, blue { 0x0000FF, {} };
    s->glyphs[0].format = &red;
    s->glyphs[1].format = &redAgain; // equal bytes: no new copy
    s->glyphs[2].format = &blue;
    s->glyphs[3].format = &blue;
    LineDisplayList* list = recordLineDisplayList(*s, 0, 4, 4, sizeof(Format), nullptr);
    ASSERT_NE(list, nullptr);
    int32_t formats = 0;
    for (int32_t i = 0; i < list->opcodeCount; ++i)
        formats += list->opcodes[i] == 5 ? 1 : 0;
    EXPECT_EQ(formats, 2);
    struct Colours final : LineWalkerClient {
        std::vector<int32_t> seen;
        void glyph(FontFace*, uint32_t, int32_t, const void* format, int32_t, int32_t, int32_t) override
        {
            seen.push_back(static_cast<const Format*>(format)->colour);
        }
    } colours;
    replayLineDisplayList(*list, colours);
    EXPECT_EQ(colours.seen, (std::vector<int32_t> { 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF }));
    releaseLineDisplayList(memory, list);
    GlyphString::destroy(s);
    EXPECT_EQ(memory.live, 0);
}

} // namespace
} // namespace tapestry::fonts

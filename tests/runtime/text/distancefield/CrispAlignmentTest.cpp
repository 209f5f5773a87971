/*
 * Checks the measuring of stems and heights against block letters whose coordinates are known.
 * BlockFont hands out outlines through callbacks; analyzeFont measures reference letters from
 * them, and alignGlyph then writes an alignment into a single outline, using the font's values
 * where the glyph gives none. alignedOf reads that alignment back in font units, so it has to run
 * after alignGlyph. The last test calls the edge search directly. Analyses and glyph records are
 * freed through their context before it is destroyed.
 */
#include "runtime/text/distancefield/CrispContext.h"
#include "runtime/text/distancefield/CrispSampling.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tapestry {
namespace {

// A block-letter font in a 1024 em with y growing upward from the baseline: polygons per
// character.
class BlockFont {
public:
    BlockFont()
    {
        add('L', { { 100, 0 }, { 500, 0 }, { 500, 150 }, { 250, 150 }, { 250, 700 }, { 100, 700 } });
        add('l', { { 200, 0 }, { 330, 0 }, { 330, 750 }, { 200, 750 } });
        add('Z', zShape(700));
        add('z', zShape(500));
        // Three stems joined at the top, left edges at 100, 350 and 600.
        add('m',
            { { 100, 0 }, { 220, 0 }, { 220, 400 }, { 350, 400 }, { 350, 0 }, { 470, 0 }, { 470, 400 }, { 600, 400 },
                { 600, 0 }, { 720, 0 }, { 720, 500 }, { 100, 500 } });
        // Two bars of equal size whose top edges lie 90 units below and 90 above the baseline, so
        // a difference in their results comes from the character code.
        add('_', { { 50, -150 }, { 550, -150 }, { 550, -90 }, { 50, -90 } });
        add('-', { { 50, 30 }, { 550, 30 }, { 550, 90 }, { 50, 90 } });
        // The left edge at 100 differs from the 200 of "l", which shows whether a stem was
        // measured here or taken from the font.
        add('s', { { 100, 0 }, { 400, 0 }, { 400, 500 }, { 100, 500 } });
    }

    // Logs the code before looking it up, so requests for absent characters are recorded too.
    // Those return null and get no release call.
    static const CrispOutline* fetch(void*, void* client, uint32_t code)
    {
        auto* font = static_cast<BlockFont*>(client);
        font->fetched.push_back(code);
        auto found = font->m_outlines.find(code);
        return found == font->m_outlines.end() ? nullptr : &found->second;
    }
    static void release(void*, void* client, uint32_t code, const CrispOutline*)
    {
        static_cast<BlockFont*>(client)->released.push_back(code);
    }

    // Not const, because alignGlyph writes into the outline. An unknown code throws.
    CrispOutline& outline(uint32_t code) { return m_outlines.at(code); }
    void remove(uint32_t code) { m_outlines.erase(code); }

    std::vector<uint32_t> fetched;
    std::vector<uint32_t> released;

private:
    // Both bars are 120 thick, so top must be more than 240 to leave room for the diagonal.
    static std::vector<std::pair<float, float>> zShape(float top)
    {
        return { { 50, 0 }, { 550, 0 }, { 550, 120 }, { 220, 120 }, { 550, top - 120 }, { 550, top }, { 50, top },
            { 50, top - 120 }, { 380, top - 120 }, { 50, 120 } };
    }

    void add(uint32_t code, const std::vector<std::pair<float, float>>& points)
    {
        // Map nodes do not move when more letters are added, so these references and the command
        // pointer stored below stay good. A copied BlockFont would still point into the vectors of
        // the original.
        std::vector<CrispCommand>& commands = m_commands[code];
        CrispOutline& outline = m_outlines[code];
        outline.minX = outline.minY = 1e9f;
        outline.maxX = outline.maxY = -1e9f;
        for (auto [x, y] : points) {
            commands.push_back({ commands.empty() ? kCrispMoveTo : kCrispLineTo, x, y, 0, 0 });
            outline.minX = std::min(outline.minX, x);
            outline.maxX = std::max(outline.maxX, x);
            outline.minY = std::min(outline.minY, y);
            outline.maxY = std::max(outline.maxY, y);
        }
        // Closes the polygon, so the six points of "L" become seven commands.
        commands.push_back({ kCrispLineTo, points[0].first, points[0].second, 0, 0 });
        outline.emSize = 1024;
        outline.charCode = code;
        outline.commandCount = uint32_t(commands.size());
        // Taken after the last push_back, since a growing vector may move its storage.
        outline.commands = commands.data();
    }

    std::map<uint32_t, std::vector<CrispCommand>> m_commands;
    std::map<uint32_t, CrispOutline> m_outlines;
};

struct Aligned {
    float stemX, spacing, height;
    uint32_t flags;
};

// The alignment block of an outline as placement reads it, in font units.
Aligned alignedOf(const CrispOutline& outline)
{
    CrispGlyph glyph;
    // The normalization yields fractions of the em; multiplying by emSize turns 500/1024 back into
    // 500 units.
    computeGlyphNormalization(outline, glyph);
    return { glyph.stemX * outline.emSize, glyph.stemSpacing * outline.emSize, glyph.height * outline.emSize,
        glyph.alignFlags };
}

// One row of the measuring raster is 1.4 * 700 / 220 = 4.5 font units.
constexpr float kRowUnits = 5;

TEST(CrispAlignment, FontAnalysisMeasuresCapAndXHeightsAndStemEdges)
{
    BlockFont font;
    CrispContext* context = CrispContext::create(nullptr);
    CrispFontAlignment* analysis = context->analyzeFont(&font, BlockFont::fetch, BlockFont::release);
    ASSERT_TRUE(analysis);
    EXPECT_NEAR(analysis->capHeight, 700, kRowUnits);
    EXPECT_NEAR(analysis->xHeight, 500, kRowUnits);
    EXPECT_NEAR(analysis->stemUpper, 100, kRowUnits);
    EXPECT_NEAR(analysis->stemLower, 200, kRowUnits);
    EXPECT_EQ(analysis->baseLatin, 0.0f); // filled reference glyphs
    EXPECT_EQ(analysis->hebrewHeight, 0.0f); // no such glyphs
    // Eleven fetches, each released once it was used.
    const std::vector<uint32_t> order = { 'Z', 0x637, 0x5D1, 0xE1A, 'Z', 0x915, 0x5D3, 0xE1E, 'z', 'L', 'l' };
    EXPECT_EQ(font.fetched, order);
    EXPECT_EQ(font.released, std::vector<uint32_t>({ 'Z', 'Z', 'z', 'L', 'l' }));
    context->freeFontAlignment(analysis);

    BlockFont withoutZ;
    withoutZ.remove('Z');
    analysis = context->analyzeFont(&withoutZ, BlockFont::fetch, BlockFont::release);
    // A missing reference letter leaves its measure at 0 and does not make the analysis fail.
    EXPECT_EQ(analysis->capHeight, 0.0f);
    EXPECT_EQ(analysis->baseLatin, 0.0f);
    context->freeFontAlignment(analysis);
    CrispContext::destroy(context);
}

TEST(CrispAlignment, GlyphsMeasureTheirOwnStemsAndEdgesOrTakeTheFontsValues)
{
    BlockFont font;
    CrispContext* context = CrispContext::create(nullptr);
    CrispFontAlignment* analysis = context->analyzeFont(&font, BlockFont::fetch, BlockFont::release);
    ASSERT_TRUE(analysis);

    // "m": three stems, the spacing of the first two; the x-height of the font.
    context->alignGlyph(analysis, &font.outline('m'));
    Aligned m = alignedOf(font.outline('m'));
    EXPECT_EQ(m.flags, 3u);
    EXPECT_NEAR(m.stemX, 100, kRowUnits);
    // The left edges at 100 and 350 give 250.
    EXPECT_NEAR(m.spacing, 250, kRowUnits);
    EXPECT_NEAR(m.height, analysis->xHeight, 1);

    // "s" (class L) measures nothing: the lower-case stem and the x-height.
    context->alignGlyph(analysis, &font.outline('s'));
    Aligned s = alignedOf(font.outline('s'));
    EXPECT_NEAR(s.stemX, analysis->stemLower, 1);
    EXPECT_EQ(s.spacing, 0.0f);
    EXPECT_NEAR(s.height, analysis->xHeight, 1);

    // A thin bar's height counts for an underscore (as a magnitude) but not for a hyphen.
    context->alignGlyph(analysis, &font.outline('_'));
    Aligned underscore = alignedOf(font.outline('_'));
    // The edge nearest the baseline is at -90 and is reported without its sign. The stem is the
    // font's upper-case 100, not the bar's own left edge at 50.
    EXPECT_NEAR(underscore.height, 90, kRowUnits);
    EXPECT_NEAR(underscore.stemX, analysis->stemUpper, 1);
    context->alignGlyph(analysis, &font.outline('-'));
    EXPECT_EQ(alignedOf(font.outline('-')).height, 0.0f);

    // Without an analysis the flag word is cleared.
    context->alignGlyph(nullptr, &font.outline('m'));
    // The outline still carried flags 3 from the first call, so a skipped write would show.
    EXPECT_EQ(crispAlignmentFlags(font.outline('m').alignment), 0u);
    context->alignGlyph(analysis, nullptr);
    context->freeFontAlignment(analysis);
    CrispContext::destroy(context);
}

TEST(CrispAlignment, EdgeSearchKeepsTheStrongestPeaksInAscendingOrder)
{
    BlockFont font;
    CrispContext* context = CrispContext::create(nullptr);
    CrispGlyph* glyph = context->buildGlyph(&font.outline('m'));
    std::vector<float> buffer(220 * 100 + 220);
    float positions[3];
    // Goes in as the room in positions and comes out as the number found, so it is set again
    // before each call.
    int32_t count = 3;
    findEdgePositions(glyph, 0, 220, 100, buffer.data(), count, positions);
    ASSERT_EQ(count, 3);
    // Positions come back in the glyph's scaled space; removing the offset and scale gives 100,
    // 350 and 600.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR((positions[i] - glyph->offsetX) / glyph->scale, 100 + 250 * i, kRowUnits) << i;
    count = 1;
    findEdgePositions(glyph, 0, 220, 100, buffer.data(), count, positions);
    EXPECT_EQ(count, 1);
    count = 2;
    findEdgePositions(glyph, 7, 220, 100, buffer.data(), count, positions);
    EXPECT_EQ(count, 0);
    count = 2;
    // A null glyph, like the unknown direction 7 above, overwrites the count with 0.
    findEdgePositions(nullptr, 1, 100, 220, buffer.data(), count, positions);
    EXPECT_EQ(count, 0);
    context->freeRecord(glyph);
    CrispContext::destroy(context);
}

} // namespace
} // namespace tapestry

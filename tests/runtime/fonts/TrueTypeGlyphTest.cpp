// The TrueType branch on small fonts made here: glyph data and its limits, the scale strategies,
// hinted advances, stem widths and thresholds, and renderers for both outline kinds.

#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/BuiltinFont.h"
#include "runtime/fonts/sfnt/FontTable.h"
#include "runtime/fonts/truetype/GlyphData.h"
#include "runtime/fonts/truetype/Scaling.h"
#include "runtime/fonts/truetype/TrueTypeBranch.h"
#include "runtime/fonts/truetype/TrueTypeScaler.h"
#include "tests/runtime/fonts/TrueTypeTestFonts.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry::fonts {
namespace {

using namespace testing;

// The face's tables as the scaler's table client, every mapping counted.
struct FaceTables {
    explicit FaceTables(FontFace* face)
    {
        font.face = face;
        font.tables.data = this;
        font.tables.read = [](void* data, int32_t index, uint32_t offset, uint32_t length) -> const uint8_t* {
            auto* self = static_cast<FaceTables*>(data);
            FontFace* f = self->font.face;
            FontTable* tables[] = { f->locaTable(), f->maxpTable(), f->cvtTable(), f->prepTable(), f->glyfTable(),
                f->fpgmTable(), f->hdmxTable() };
            FontTable* table = tables[index];
            FontBlock block;
            block.offset = offset;
            block.length = static_cast<int32_t>(length);
            int32_t error = 0;
            table->mapBlock(error, block);
            if (error || static_cast<uint32_t>(block.length) != length)
                return nullptr;
            ++self->mapped;
            return block.bytes;
        };
        font.tables.release = [](void* data, const uint8_t*) { --static_cast<FaceTables*>(data)->mapped; };
    }
    TrueTypeFont font;
    int32_t mapped = 0;
};

std::vector<uint8_t> square(int32_t size, const std::vector<uint8_t>& instructions = {})
{
    return simpleGlyph({ { { 0, 0 }, { 0, size }, { size, size }, { size, 0 } } }, instructions);
}

// The outline's records of a glyph at ppem (y up), or the error.
struct Rendered {
    int32_t error = 0;
    std::vector<int32_t> records;
    int32_t penX = 0;
};

Rendered outlineOf(
    FontFace* face, uint32_t glyph, int32_t ppem16, int32_t mode = GlyphRenderer::kGray, int32_t flags = 0)
{
    Rendered out;
    GlyphRenderer* renderer
        = createGlyphRenderer(heapFontAllocator(), out.error, face, heapFontAllocator(), mode, flags);
    if (!renderer)
        return out;
    GlyphOutline outline;
    renderer->getOutline(out.error, glyph, GlyphTransform { ppem16, 0, 0, ppem16, 0, 0 }, outline);
    out.records.assign(outline.buffer, outline.buffer + outline.wordCount);
    out.penX = outline.penX;
    heapFontAllocator().release(outline.buffer);
    renderer->destroy();
    return out;
}

TEST(TrueTypeGlyphData, UnitsPerEmAndMaxProfileLimits)
{
    struct Case {
        uint32_t unitsPerEm;
        int32_t want;
    };
    for (Case c :
        { Case { 15, kTTBadUnitsPerEm }, Case { 16, 0 }, Case { 16384, 0 }, Case { 16385, kTTBadUnitsPerEm } }) {
        TrueTypeRecipe recipe;
        recipe.unitsPerEm = c.unitsPerEm;
        recipe.glyphs = { square(10) };
        OpenedTrueTypeFont font(recipe);
        ASSERT_NE(nullptr, font.face);
        FaceTables tables(font.face);
        EXPECT_EQ(c.want, readFontHeader(tables.font)) << c.unitsPerEm;
        EXPECT_EQ(0, tables.mapped);
    }

    // maxPoints 0xFFF8 is refused by the scaler; 0xFFF7 with everything else small is planned.
    TrueTypeRecipe recipe;
    recipe.glyphs = { square(10) };
    recipe.maxp[0] = 0xFFF8;
    OpenedTrueTypeFont font(recipe);
    FaceTables tables(font.face);
    ASSERT_EQ(0, readFontHeader(tables.font));
    TrueTypeScaler scaler;
    EXPECT_EQ(kTTBadHeader, scaler.newSfnt(heapFontAllocator(), tables.font));
    tables.font.maxp.maxPoints = 0xFFF7;
    tables.font.maxp.maxCompositePoints = 16;
    EXPECT_EQ(kTTBadHeader, scaler.newSfnt(heapFontAllocator(), tables.font)) << "beyond the 512000-byte glyph area";
    // A font program claiming 4 GB is refused, not allocated.
    tables.font.maxp.maxPoints = 16;
    const uint32_t program = tables.font.tableLengths[kTTFpgm];
    tables.font.tableLengths[kTTFpgm] = 0xFFFFF000u;
    EXPECT_EQ(kTTBadHeader, scaler.newSfnt(heapFontAllocator(), tables.font)) << "beyond the font area";
    tables.font.tableLengths[kTTFpgm] = program;
    tables.font.maxp.maxPoints = 4000;
    EXPECT_EQ(0, scaler.newSfnt(heapFontAllocator(), tables.font));

    // A renderer refuses a maxp of version 0.5 (6 bytes) with class 7.
    TrueTypeRecipe old;
    old.glyphs = { square(10) };
    old.oldMaxp = true;
    OpenedTrueTypeFont oldFont(old);
    ASSERT_NE(nullptr, oldFont.face);
    Rendered refused = outlineOf(oldFont.face, 0, 12 << 16);
    EXPECT_EQ(kModuleTrueTypeRequests, fontErrorModule(refused.error));
    EXPECT_EQ(kErrorMalformed, fontErrorClass(refused.error));
}

// Flags: a repeat that runs exactly to the last point, one more, and a repeat on the last point.
TEST(TrueTypeGlyphData, FlagRepeatsAreBoundedByThePointCount)
{
    auto glyphWithFlags = [](std::vector<uint8_t> flags) {
        FontBytes b;
        b.s16(1).s16(0).s16(0).s16(100).s16(100).u16(3).u16(0);
        for (uint8_t f : flags)
            b.u8(f);
        // Short positive deltas for four points (x then y).
        for (int i = 0; i < 8; ++i)
            b.u8(10);
        return b.data();
    };
    constexpr uint8_t kOnShort = 1 | 2 | 4 | 16 | 32;
    struct Case {
        std::vector<uint8_t> flags;
        int32_t want;
    };
    const Case cases[] = {
        { { kOnShort | 8, 3 }, 0 }, // the first flag and three repeats: four points
        { { kOnShort | 8, 4 }, kTTGlyphTooShort }, // one repeat too many
        { { kOnShort, kOnShort, kOnShort, kOnShort | 8, 1 }, kTTBadPoints }, // repeat on the last point
        { { kOnShort | 8, 0, kOnShort, kOnShort, kOnShort }, 0 }, // a repeat count of 0 on a middle point
    };
    for (const Case& c : cases) {
        TrueTypeRecipe recipe;
        recipe.glyphs = { glyphWithFlags(c.flags) };
        OpenedTrueTypeFont font(recipe);
        FaceTables tables(font.face);
        ASSERT_EQ(0, readFontHeader(tables.font));
        GlyphCursor cursor;
        bool composite = false;
        bool simple = false;
        int32_t contours = 0;
        GlyphHeader header;
        ASSERT_EQ(0, openGlyph(tables.font, 0, cursor, composite, simple, contours, header));
        ASSERT_TRUE(simple);
        uint8_t on[80];
        int32_t x[80];
        int32_t y[80];
        uint16_t starts[20];
        uint16_t ends[20];
        SimpleGlyphOut out { on, x, y, starts, ends };
        EXPECT_EQ(c.want, decodeSimpleGlyph(cursor, tables.font.maxp, contours, out, 0, 0));
        if (c.want == 0 && c.flags.size() == 2) {
            EXPECT_EQ(4, out.pointCount);
            EXPECT_EQ(40, x[3]);
            EXPECT_EQ(40, y[3]);
        }
        closeGlyph(tables.font, cursor);
        EXPECT_EQ(0, tables.mapped);
    }
}

TEST(TrueTypeGlyphData, RecordsAndLocations)
{
    // Glyph 1: 0 contours and exactly 10 bytes is empty; glyph 2: 0 contours with more bytes is simple
    // and has too few contours; glyph 3: an inverted box.
    FontBytes emptyRecord;
    emptyRecord.s16(0).s16(0).s16(0).s16(0).s16(0);
    FontBytes longer = emptyRecord;
    longer.u16(0).u16(0);
    FontBytes inverted;
    inverted.s16(1).s16(10).s16(0).s16(0).s16(10).u16(0).u16(0).u8(1).u8(0).u8(0);
    FontBytes belowMinusOne;
    belowMinusOne.s16(-2).s16(0).s16(0).s16(0).s16(0);
    TrueTypeRecipe recipe;
    recipe.longLoca = true;
    recipe.glyphs = { square(100), emptyRecord.data(), longer.data(), inverted.data(), belowMinusOne.data() };
    OpenedTrueTypeFont font(recipe);
    FaceTables tables(font.face);
    ASSERT_EQ(0, readFontHeader(tables.font));
    GlyphCursor cursor;
    bool composite = false;
    bool simple = false;
    int32_t contours = 0;
    GlyphHeader header;
    ASSERT_EQ(0, openGlyph(tables.font, 1, cursor, composite, simple, contours, header));
    EXPECT_FALSE(simple || composite);
    EXPECT_EQ(1, contours);
    ASSERT_EQ(0, openGlyph(tables.font, 2, cursor, composite, simple, contours, header));
    EXPECT_TRUE(simple);
    uint8_t on[80];
    int32_t x[80];
    int32_t y[80];
    uint16_t starts[20];
    uint16_t ends[20];
    SimpleGlyphOut out { on, x, y, starts, ends };
    EXPECT_EQ(kTTTooManyContours, decodeSimpleGlyph(cursor, tables.font.maxp, contours, out, 0, 0));
    closeGlyph(tables.font, cursor);
    EXPECT_EQ(kTTBadHeader, openGlyph(tables.font, 3, cursor, composite, simple, contours, header));
    EXPECT_EQ(kTTBadContourCount, openGlyph(tables.font, 4, cursor, composite, simple, contours, header));
    EXPECT_EQ(0, tables.mapped);

    // A long loca whose next entry is smaller: the glyph runs to the next larger entry.
    uint32_t offset = 0;
    uint32_t length = 0;
    ASSERT_EQ(0, locateGlyph(tables.font, 0, offset, length));
    const uint32_t squareLength = length;
    FontBytes backwards;
    backwards.u32(0).u32(squareLength + 4).u32(2).u32(squareLength + 12).u32(squareLength + 12).u32(squareLength + 12);
    recipe.loca = backwards.data();
    OpenedTrueTypeFont back(recipe);
    FaceTables backTables(back.face);
    ASSERT_EQ(0, readFontHeader(backTables.font));
    ASSERT_EQ(0, locateGlyph(backTables.font, 1, offset, length));
    EXPECT_EQ(squareLength + 4, offset);
    EXPECT_EQ(8u, length) << "up to the next entry not below the offset";
}

TEST(TrueTypeGlyphData, ComponentRecords)
{
    FontBytes b;
    b.u16(0x0800 | 0x1000 | 0x0008 | 0x0020 | 0x0200 | 0x0004).u16(7).u8(0xFF).u8(0x05).s16(0x2000);
    b.u16(0x0080 | 0x0001).u16(9).u16(3).u16(300).s16(0x4000).s16(0x1000).s16(-0x1000).s16(-0x4000);
    std::vector<uint8_t> bytes = b.data();
    GlyphCursor cursor { bytes.data(), bytes.data(), bytes.data() + bytes.size() };
    ComponentRecord c;
    ASSERT_EQ(0, readComponent(cursor, c));
    EXPECT_EQ(7u, c.glyph);
    EXPECT_TRUE(c.anchorPoints);
    EXPECT_EQ(255u, c.parentPoint);
    EXPECT_EQ(5u, c.childPoint);
    EXPECT_FALSE(c.scaledOffset) << "the unscaled flag wins";
    EXPECT_TRUE(c.more && c.useMyMetrics && c.roundToGrid && c.hasScale);
    EXPECT_EQ(0x8000, c.xx);
    EXPECT_EQ(0x8000, c.yy);
    ASSERT_EQ(0, readComponent(cursor, c));
    EXPECT_EQ(3u, c.parentPoint);
    EXPECT_EQ(300u, c.childPoint);
    EXPECT_EQ(0x10000, c.xx);
    EXPECT_EQ(0x4000, c.xy);
    EXPECT_EQ(-0x4000, c.yx);
    EXPECT_EQ(-0x10000, c.yy);
    // A truncated entry.
    GlyphCursor shortCursor { bytes.data(), bytes.data(), bytes.data() + 7 };
    EXPECT_EQ(kTTGlyphTooShort, readComponent(shortCursor, c));
}

TEST(TrueTypeScaling, StrategiesBySize)
{
    struct Case {
        int32_t ppem;
        int32_t unitsPerEm;
        TTScaler::Strategy strategy;
        int32_t numerator;
        int32_t denominator;
        int32_t shift;
    };
    const Case cases[] = {
        { 12 << 16, 2048, TTScaler::kShift, 384, 1024, 10 }, { 12 << 16, 1000, TTScaler::kMulDiv, 384, 500, 0 },
        { 806093, 2048, TTScaler::kFixed, 0, 1, 0 }, // 12.3
    };
    for (const Case& c : cases) {
        TTScaler s;
        EXPECT_EQ(c.strategy, initScaler(s, c.ppem, c.unitsPerEm << 16));
        if (c.strategy != TTScaler::kFixed) {
            EXPECT_EQ(c.numerator, s.numerator);
            EXPECT_EQ(c.denominator, s.denominator);
            EXPECT_EQ(c.shift, s.shift);
        }
        for (int32_t v : { 1, 3, 4, 171, 1000, 2047, 30000 })
            EXPECT_EQ(-s.apply(v), s.apply(-v)) << c.unitsPerEm << " " << v;
    }
    TTScaler s;
    initScaler(s, 12 << 16, 2048 << 16);
    EXPECT_EQ(150, s.apply(400)); // 400 x 0.375
    EXPECT_EQ(2, s.apply(4)); // 1.5 rounds away from zero
    initScaler(s, 12 << 16, 1000 << 16);
    EXPECT_EQ(768, s.apply(1000));
}

TEST(TrueTypeRequests, StemWidthDarkeningAndThreshold)
{
    struct Case {
        int32_t weight;
        int32_t stem;
    };
    for (Case c : { Case { 700, 110 }, Case { 400, 75 }, Case { 40, 75 }, Case { 300, 50 }, Case { -1, 75 } })
        EXPECT_EQ(c.stem << 16, trueTypeStemWidth(c.weight)) << c.weight;
    // At 12 ppem and stem width 75 (x = 900): 350 / 12 - 7.5 (0.1 being 6554 / 65536).
    EXPECT_NEAR(350.0 / 12 - 7.5, trueTypeDarkening(12 << 16, 75 << 16) / 65536.0, 1e-3);
    EXPECT_NEAR(300.0 / 4, trueTypeDarkening(4 << 16, 75 << 16) / 65536.0, 1e-4);
    EXPECT_EQ(0, trueTypeDarkening(100 << 16, 75 << 16));

    // The mono threshold stays at or below 128 however heavy the stems and large the size.
    for (int32_t stem : { 50, 75, 110 })
        for (int32_t ppem : { 4, 12, 100, 2000 })
            for (int32_t bold : { 0, 40, 2000 }) {
                const int32_t threshold = trueTypeMonoThreshold(stem << 16, bold << 16, ppem << 16);
                EXPECT_LE(threshold, 128);
                EXPECT_GE(threshold, 0);
            }
    EXPECT_EQ(115, trueTypeMonoThreshold(75 << 16, 0, 12 << 16)); // 255 x 75 x 12 / 2000
}

TEST(TrueTypeRequests, OutlinesOfSimpleAndCompositeGlyphs)
{
    // Glyph 1: an all-off-curve contour; glyph 2: glyph 0 moved by (100, 50); glyph 3: reaches itself.
    const auto offCurve
        = simpleGlyph({ { { 0, 0, false }, { 0, 512, false }, { 512, 512, false }, { 512, 0, false } } });
    FontBytes moved;
    moved.s16(-1).s16(100).s16(50).s16(612).s16(562);
    componentEntry(moved, 0, 100, 50, 0);
    FontBytes loop;
    loop.s16(-1).s16(0).s16(0).s16(10).s16(10);
    componentEntry(loop, 3, 0, 0, 0);
    TrueTypeRecipe recipe;
    recipe.glyphs = { square(512), offCurve, moved.data(), loop.data() };
    OpenedTrueTypeFont font(recipe);
    ASSERT_NE(nullptr, font.face);
    constexpr int32_t k16 = 16 << 16; // 2048 units: 1/128 pixel per unit

    Rendered plain = outlineOf(font.face, 0, k16);
    ASSERT_EQ(0, plain.error);
    const std::vector<int32_t> squareRecords = { 1, 0, 0, 2, 0, 4 << 16, 2, 4 << 16, 4 << 16, 2, 4 << 16, 0, 2, 0, 0 };
    EXPECT_EQ(squareRecords, plain.records);
    EXPECT_EQ(1000 * 65536 / 128, plain.penX);

    // The all-off-curve contour starts at the midpoint of its last and first points.
    Rendered curves = outlineOf(font.face, 1, k16);
    ASSERT_EQ(0, curves.error);
    ASSERT_GE(curves.records.size(), 3u);
    EXPECT_EQ(1, curves.records[0]);
    EXPECT_EQ(2 << 16, curves.records[1]);
    EXPECT_EQ(0, curves.records[2]);
    EXPECT_EQ(4u, std::count(curves.records.begin(), curves.records.end(), 3));

    Rendered composite = outlineOf(font.face, 2, k16);
    ASSERT_EQ(0, composite.error);
    ASSERT_EQ(squareRecords.size(), composite.records.size());
    for (size_t i = 0; i < squareRecords.size(); ++i) {
        const bool word = i % 3 != 0; // the op words sit at 0, 3, 6, ...
        const int32_t shift = !word ? 0 : (i % 3 == 1 ? 100 * 512 : 50 * 512);
        EXPECT_EQ(squareRecords[i] + shift, composite.records[i]) << i;
    }

    // A composite that reaches itself ends at the depth limit: the renderer reports class 15.
    Rendered looped = outlineOf(font.face, 3, k16);
    EXPECT_EQ(kModuleTrueTypeRequests, fontErrorModule(looped.error));
    EXPECT_EQ(kErrorEngineLimit, fontErrorClass(looped.error));
    EXPECT_TRUE(looped.records.empty());
}

TEST(TrueTypeRequests, HintedAdvancesAndRejectedPrograms)
{
    TrueTypeRecipe recipe;
    recipe.advance = 1000;
    // Glyph 1's program divides by zero: it renders unhinted, without error.
    recipe.glyphs = { square(512), square(512, { 0xB1, 0x01, 0x00, 0x62 }) };
    OpenedTrueTypeFont font(recipe);
    const int32_t ppem = (25 << 16) / 2; // 12.5: the advance is 6.1035 pixels
    Rendered grey = outlineOf(font.face, 0, ppem, GlyphRenderer::kGray, GlyphRenderer::kHinting);
    ASSERT_EQ(0, grey.error);
    EXPECT_NEAR(6.125, grey.penX / 65536.0, 1.0 / 4096);
    Rendered mono = outlineOf(font.face, 0, ppem, GlyphRenderer::kMono, GlyphRenderer::kHinting);
    ASSERT_EQ(0, mono.error);
    EXPECT_NEAR(6.0, mono.penX / 65536.0, 1.0 / 4096);
    Rendered unhinted = outlineOf(font.face, 0, ppem, GlyphRenderer::kMono, 0);
    EXPECT_NEAR(1000 * 12.5 / 2048, unhinted.penX / 65536.0, 1.0 / 4096);

    Rendered rejected = outlineOf(font.face, 1, 16 << 16, GlyphRenderer::kMono, GlyphRenderer::kHinting);
    EXPECT_EQ(0, rejected.error);
    EXPECT_EQ(outlineOf(font.face, 1, 16 << 16, GlyphRenderer::kMono, 0).records, rejected.records);
}

// A comb of eight bars, each 60 units wide and 1800 high (675/64 pixel at 12 ppem).
std::vector<uint8_t> comb()
{
    std::vector<std::vector<TrueTypePoint>> bars;
    for (int32_t i = 0; i < 8; ++i)
        bars.push_back({ { 200 * i, 0 }, { 200 * i, 1800 }, { 200 * i + 60, 1800 }, { 200 * i + 60, 0 } });
    return simpleGlyph(bars);
}

TEST(TrueTypeRequests, DenseOutlinesAreHintedAtDoubleResolution)
{
    TrueTypeRecipe recipe;
    recipe.glyphs = { square(512), comb() };
    OpenedTrueTypeFont font(recipe);
    ASSERT_NE(nullptr, font.face);

    // The scaler: the comb's density at 12 ppem is (16 x 675 / 12 + 2) / 4 = 225 (vertical travel per
    // pixel per em), and 225 x 256 / 144 is above 128; the square's is (384 / 12 + 2) / 4 = 8. Without
    // the check both load.
    FaceTables tables(font.face);
    ASSERT_EQ(0, readFontHeader(tables.font));
    TrueTypeScaler scaler;
    ASSERT_EQ(0, scaler.newSfnt(heapFontAllocator(), tables.font));
    ASSERT_EQ(0, scaler.newTransformation(12 << 16, 12 << 16, false, TTHintOptions {}));
    struct Case {
        uint32_t glyph;
        bool check;
        int32_t result;
        int32_t density;
    };
    for (Case c : { Case { 1, true, TrueTypeScaler::kRetryDoubleResolution, 225 }, Case { 1, false, 0, -1 },
             Case { 0, true, 0, 8 } }) {
        ASSERT_EQ(0, scaler.newGlyph(c.glyph));
        EXPECT_EQ(c.result, scaler.processGlyph(true, c.check)) << c.glyph;
        if (c.density >= 0) {
            EXPECT_EQ(c.density, scaler.resultFlags() & 0xFF) << c.glyph;
        }
    }
    // Unhinted glyphs are never checked.
    ASSERT_EQ(0, scaler.newGlyph(1));
    EXPECT_EQ(0, scaler.processGlyph(false, true));

    // The renderer loads the comb at 24 ppem (not too dense there: 225 x 256 / 576 is 100) and halves
    // it: its bars keep their half-unit widths (60 units is 45/64 pixel at 24 ppem), and its advance is
    // still rounded at 12 ppem (1000 units, 5.86 pixels, to 6).
    Rendered small = outlineOf(font.face, 1, 12 << 16, GlyphRenderer::kMono, GlyphRenderer::kHinting);
    Rendered twice = outlineOf(font.face, 1, 24 << 16, GlyphRenderer::kMono, GlyphRenderer::kHinting);
    ASSERT_EQ(0, small.error);
    ASSERT_EQ(0, twice.error);
    ASSERT_EQ(twice.records.size(), small.records.size());
    for (size_t i = 0; i < small.records.size(); ++i) {
        const bool op = i % 3 == 0; // moves and lines only: op, x, y
        EXPECT_EQ(op ? twice.records[i] : twice.records[i] / 2, small.records[i]) << i;
    }
    EXPECT_EQ(6 << 16, small.penX);
}

// In the subpixel mode the hinted x coordinates are fitted back to the unhinted ones: a program that
// shifts the whole square one pixel right is undone in grey, kept in monochrome. (MDAP along y
// anchors the glyph to the grid, so the subpixel mode keeps the hinting.)
TEST(TrueTypeRequests, SubpixelHintingIsRefittedToTheUnhintedOutline)
{
    TrueTypeRecipe recipe;
    // SVTCA[y], PUSHB 0, MDAP; SVTCA[x], PUSHB 0 1 2 3 4, SLOOP, PUSHB 64, SHPIX.
    recipe.glyphs = { square(512, { 0x00, 0xB0, 0x00, 0x2E, 0x01, 0xB4, 0, 1, 2, 3, 4, 0x17, 0xB0, 64, 0x38 }) };
    OpenedTrueTypeFont font(recipe);
    ASSERT_NE(nullptr, font.face);
    for (int32_t mode : { GlyphRenderer::kGray, GlyphRenderer::kMono }) {
        Rendered hinted = outlineOf(font.face, 0, 12 << 16, mode, GlyphRenderer::kHinting);
        Rendered plain = outlineOf(font.face, 0, 12 << 16, mode, 0);
        ASSERT_EQ(0, hinted.error);
        ASSERT_EQ(plain.records.size(), hinted.records.size());
        for (size_t i = 1; i < plain.records.size(); i += 3) {
            const int32_t shift = mode == GlyphRenderer::kGray ? 0 : 1 << 16;
            EXPECT_EQ(plain.records[i] + shift, hinted.records[i]) << mode << " x " << i;
            EXPECT_EQ(plain.records[i + 1], hinted.records[i + 1]) << mode << " y " << i;
        }
    }
}

// A font program with a bare RS at its top fails: the font renders unhinted; without it the same
// glyph program moves a point to the grid.
TEST(TrueTypeRequests, AFailingFontProgramSwitchesHintingOff)
{
    for (bool broken : { false, true }) {
        TrueTypeRecipe recipe;
        recipe.glyphs = { square(500, { 0x01, 0xB0, 0x02, 0x2F }) }; // SVTCA[x], PUSHB 2, MDAP[round]
        recipe.fpgm = broken ? std::vector<uint8_t> { 0xB0, 0x00, 0x43 } : std::vector<uint8_t> { 0xB0, 0x00 };
        OpenedTrueTypeFont font(recipe);
        Rendered hinted = outlineOf(font.face, 0, 12 << 16, GlyphRenderer::kMono, GlyphRenderer::kHinting);
        Rendered plain = outlineOf(font.face, 0, 12 << 16, GlyphRenderer::kMono, 0);
        ASSERT_EQ(0, hinted.error);
        EXPECT_EQ(broken, hinted.records == plain.records);
        // Point 2's x: 500 units at 12 ppem is 2.93 pixels (188 / 64), 3 on the grid.
        EXPECT_EQ(broken ? 188 * 1024 : 3 << 16, hinted.records[7]);
    }
}

TEST(TrueTypeRequests, RenderersByOutlineKind)
{
    int32_t error = 0;
    EXPECT_EQ(nullptr, createGlyphRenderer(heapFontAllocator(), error, nullptr, heapFontAllocator(), 1, 0));
    EXPECT_EQ(kErrorInvalidArgument, fontErrorClass(error));

    // The built-in font has CFF outlines: the CFF branch draws them.
    error = 0;
    MemoryFontSource* source = createBuiltinFontSource(heapFontAllocator(), error);
    FontFace* face = FontFace::open(heapFontAllocator(), error, source, 0);
    ASSERT_NE(nullptr, face);
    GlyphRenderer* cff = createGlyphRenderer(heapFontAllocator(), error, face, heapFontAllocator(), 1, 0);
    EXPECT_NE(nullptr, cff);
    EXPECT_EQ(0, error);
    if (cff)
        cff->destroy();
    FontFace::close(face);
    source->release();

    // Glyph requests beyond the glyph count fail with class 3 and leave the outline empty.
    TrueTypeRecipe recipe;
    recipe.glyphs = { square(100) };
    OpenedTrueTypeFont font(recipe);
    Rendered beyond = outlineOf(font.face, 5, 12 << 16);
    EXPECT_EQ(kErrorInvalidArgument, fontErrorClass(beyond.error));
    EXPECT_EQ(kModuleTrueTypeRequests, fontErrorModule(beyond.error));
}

} // namespace
} // namespace tapestry::fonts

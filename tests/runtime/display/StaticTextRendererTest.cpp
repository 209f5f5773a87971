// Static text drawn from the glyph shapes of embedded fonts: glyph placement, colours, clip layers,
// selection highlights and malformed text.
#include "runtime/display/StaticTextRenderer.h"

#include "runtime/display/CrispGlyphNode.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/StaticText.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/runtime/movie/LoadedMovie.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using namespace moviefile;

constexpr int32_t kSize = 64;
constexpr uint16_t kFont = 1;
constexpr uint16_t kFont4 = 2;
constexpr uint32_t kTextColor = 0xFF2040E0;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A rectangle of the glyph from x across width, in fill 1, over the em square's upper half.
void glyphRectangle(ShapeRecords& r, int32_t x, int32_t width)
{
    r.styleChange({ .moveTo = std::make_pair(x, -1024), .fill0 = 1u });
    r.straightEdge(width, 0);
    r.straightEdge(0, 1024);
    r.straightEdge(-width, 0);
    r.straightEdge(0, -1024);
}

// A glyph filling the em square's upper half: 0..1024 across, -1024..0 up (a 1024-unit em).
std::vector<uint8_t> squareGlyph()
{
    TagBody body;
    ShapeRecords r(body, 1);
    r.setIndexWidths(1, 0);
    r.edgeBits();
    glyphRectangle(r, 0, 1024);
    r.end();
    return body.take();
}

// A glyph whose records start new styles halfway: the left half of the square in the text's fill,
// the right half in a green fill of the glyph's own.
std::vector<uint8_t> glyphWithNewStyles()
{
    TagBody body;
    ShapeRecords r(body, 1);
    r.setIndexWidths(1, 0);
    r.edgeBits();
    glyphRectangle(r, 0, 512);
    const std::vector<FillStyle> fills { FillStyle::solid(0xFF00C000) };
    r.styleChange({ .newFills = &fills });
    glyphRectangle(r, 512, 512);
    r.end();
    return body.take();
}

MATRIX identity()
{
    MATRIX m;
    m.setFixedIdentity();
    return m;
}

class StaticTextRendering : public DisplayNodeFixture {
protected:
    StaticTextRendering()
    {
        buffer.lockPixels(nullptr, 0);
        list.raster()->attachTarget(&buffer, nullptr, 1);
    }
    // The nodes let go of the list's surface before the list goes.
    ~StaticTextRendering() override
    {
        StaticTextRenderer::glyphRendering() = glyphs;
        RenderObjectBuilder::gpuShapeDecoders() = decoders;
        for (SObject* n : nodes)
            n->destroy();
    }

    // The renderer's parts as they were, which a test may replace.
    const StaticTextRenderer::GlyphRendering glyphs = StaticTextRenderer::glyphRendering();
    const RenderObjectBuilder::GpuShapeDecoders decoders = RenderObjectBuilder::gpuShapeDecoders();

    // A movie of version 8 with a DefineFont2 font (id 1, two square glyphs, layout bounds), a
    // DefineFont4 font (id 2) and the text of id 10.
    ScriptPlayer& load(const std::vector<uint8_t>& textBody, int32_t textCode = 11)
    {
        MovieFile file(8, SRECT { 0, kSize * 20, 0, kSize * 20 }, 24);
        FontDefinition font;
        font.id = kFont;
        font.flags = 0x80;
        font.name = "Square";
        for (int i = 0; i < 2; ++i) {
            font.glyphShapes.push_back(i == 1 && !secondGlyph.empty() ? secondGlyph : squareGlyph());
            font.codes.push_back(static_cast<uint16_t>('a' + i));
            font.advances.push_back(1024);
            font.bounds.push_back(SRECT { 0, 1024, -1024, 0 });
        }
        if (classicFont) {
            file.tags().tag(kDefineFont, defineFontBody(font));
            file.tags().tag(kDefineFontInfo, defineFontInfoBody(kFont, font.name, 0, font.codes));
        } else {
            file.tags().tag(kDefineFont2, defineFont2Body(font));
        }
        file.tags().tag(kDefineFont4, defineFont4Body(kFont4, 0, "Engine", {}));
        file.tags().tag(textCode, textBody);
        // CSMTextSettings of the text: advanced anti-aliasing with pixel grid fitting.
        if (advanced)
            file.tags().tag(74, std::vector<uint8_t> { 10, 0, 1 << 6 | 1 << 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
        file.tags().end();
        // The nodes of the previous movie go first, then the movie, then the bytes it reads.
        for (SObject* n : nodes)
            n->destroy();
        nodes.clear();
        movie.reset();
        bytes = file.serialize();
        movie = loadMovieBytes(&player, bytes);
        return *movie;
    }
    ScriptPlayer& loadText(const std::vector<TextRecord>& records, bool withAlpha = false)
    {
        return load(defineTextBody(10, SRECT { 0, kSize * 20, 0, kSize * 20 }, identity(), records, withAlpha),
            withAlpha ? 33 : 11);
    }

    SObject* textNode()
    {
        SObject* n = node();
        nodes.push_back(n);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        n->setCharacter(movie->findCharacter(10));
        n->setMovie(movie.get());
        return n;
    }

    // Builds the node's render objects (twips to pixels) and paints them on white.
    void paint(SObject* n)
    {
        RenderContext context;
        context.matrix.setFixedIdentity();
        context.matrix.setScaleFixed(0x10000 / 20, 0x10000 / 20);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        RRaster& raster = *list.raster();
        raster.resetEdges();
        raster.addBackground(255, 255, 255, false, nullptr, 0);
        raster.addShape(n->edges, n->fills, nullptr);
        raster.flushLayer();
    }
    uint32_t pixel(int32_t x, int32_t y) { return buffer.pixelAt(x, y); }

    // Glyph 1's shape when not empty (else a square like glyph 0).
    std::vector<uint8_t> secondGlyph;
    // The text's settings ask for advanced anti-aliasing.
    bool advanced = false;
    // The font is a DefineFont with its codes in a DefineFontInfo (else a DefineFont2).
    bool classicFont = false;
    testing::TestRasterHost rasterHost;
    DisplayList list { &player, &rasterHost };
    PixelBuffer buffer { kSize, kSize, PixelBuffer::kARGB32 };
    std::vector<uint8_t> bytes;
    std::unique_ptr<ScriptPlayer> movie;
    std::vector<SObject*> nodes;
};

int32_t edgeCount(const REdge* edges)
{
    int32_t n = 0;
    for (; edges; edges = edges->next)
        ++n;
    return n;
}

TEST_F(StaticTextRendering, GlyphsAreDrawnAtTheirPenPositionsInTheirRecordsColour)
{
    // Height 200 twips (10 pixels); the baseline at 400 twips; glyph 0 at x 100, glyph 1 after an
    // advance of 300; a second record in another colour at x 800.
    loadText({
        TextRecord { kFont, 200, kTextColor, 100, 400, { { 0, 300 }, { 1, 300 } } },
        TextRecord { {}, 0, 0xFF00C000, 800, {}, { { 0, 200 } } },
    });
    SObject* n = textNode();
    paint(n);
    EXPECT_FALSE(player.abortRequested());
    // Glyph squares: pixels 5..15, 20..30 and 40..50 across, 10..20 down.
    EXPECT_EQ(kTextColor, pixel(10, 15));
    EXPECT_EQ(kTextColor, pixel(25, 15));
    EXPECT_EQ(0xFF00C000u, pixel(45, 15));
    EXPECT_EQ(kWhite, pixel(17, 15));
    EXPECT_EQ(kWhite, pixel(10, 5));
    EXPECT_EQ(kWhite, pixel(10, 25));
    EXPECT_EQ(kWhite, pixel(55, 15));
    // One fill per colour record.
    int32_t fills = 0;
    for (RColor* f = n->fills; f; f = f->next)
        ++fills;
    EXPECT_EQ(2, fills);
}

// Text in advanced anti-aliasing takes its glyphs from the glyph cache in software too: one glyph
// node over the text's bounds holds an item a glyph, and the raster paints their images.
TEST_F(StaticTextRendering, AdvancedTextIsPaintedFromTheGlyphCache)
{
    advanced = true;
    loadText({
        TextRecord { kFont, 200, kTextColor, 100, 400, { { 0, 300 }, { 1, 300 } } },
        TextRecord { {}, 0, 0xFF00C000, 800, {}, { { 0, 200 } } },
    });
    SObject* n = textNode();
    ASSERT_TRUE(n->usesAdvancedAntiAliasing());
    paint(n);
    EXPECT_FALSE(player.abortRequested());
    RColor* glyphs = CrispGlyphNode::find(n->fills);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(CrispGlyphNode::of(glyphs)->itemCount(), 3);
    // The node's edges are the glyph node's cover only (its two sides): no glyph outline was built.
    EXPECT_EQ(edgeCount(n->edges), 2);
    // The glyph squares' insides in their colours (the distance field's coverage within a level);
    // white between and around them.
    auto near = [](uint32_t want, uint32_t got) {
        for (int32_t shift = 0; shift < 32; shift += 8) {
            if (std::abs(int32_t(want >> shift & 255) - int32_t(got >> shift & 255)) > 1)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(near(kTextColor, pixel(10, 15))) << std::hex << pixel(10, 15);
    EXPECT_TRUE(near(kTextColor, pixel(25, 15))) << std::hex << pixel(25, 15);
    EXPECT_TRUE(near(0xFF00C000u, pixel(45, 15))) << std::hex << pixel(45, 15);
    EXPECT_EQ(kWhite, pixel(17, 15));
    EXPECT_EQ(kWhite, pixel(10, 5));
    EXPECT_EQ(kWhite, pixel(55, 15));

    // A DefineFont's glyphs are found by the codes of its font info.
    classicFont = true;
    loadText({ TextRecord { kFont, 200, kTextColor, 100, 400, { { 1, 300 } } } });
    SObject* classic = textNode();
    paint(classic);
    glyphs = CrispGlyphNode::find(classic->fills);
    ASSERT_NE(glyphs, nullptr);
    EXPECT_EQ(CrispGlyphNode::of(glyphs)->itemCount(), 1);
    EXPECT_TRUE(near(kTextColor, pixel(10, 15))) << std::hex << pixel(10, 15);
    classicFont = false;

    // Without the settings the same text is drawn from its outlines.
    advanced = false;
    loadText({ TextRecord { kFont, 200, kTextColor, 100, 400, { { 0, 300 } } } });
    SObject* plain = textNode();
    paint(plain);
    EXPECT_EQ(CrispGlyphNode::find(plain->fills), nullptr);
    EXPECT_EQ(kTextColor, pixel(10, 15));
}

TEST_F(StaticTextRendering, AGlyphWithNewStylesPaintsWithFillsTheNodeOwns)
{
    // The fills a new-styles record makes are the node's: its edges paint with them, and they go
    // with the node's render objects (nothing is left to leak when the glyph's parser ends).
    secondGlyph = glyphWithNewStyles();
    loadText({ TextRecord { kFont, 200, kTextColor, 100, 400, { { 1, 300 } } } });
    SObject* n = textNode();
    paint(n);
    EXPECT_FALSE(player.abortRequested());
    EXPECT_EQ(kTextColor, pixel(7, 15));
    EXPECT_EQ(0xFF00C000u, pixel(13, 15));
    bool ownsGlyphFill = false;
    for (RColor* f = n->fills; f; f = f->next)
        ownsGlyphFill = ownsGlyphFill || (f->type == RColor::kSolid && f->current.green() == 0xC0);
    EXPECT_TRUE(ownsGlyphFill);
    for (REdge* e = n->edges; e; e = e->next) {
        bool known = false;
        for (RColor* f = n->fills; f; f = f->next)
            known = known || f == e->fill1;
        EXPECT_TRUE(known);
    }
}

TEST_F(StaticTextRendering, SkippedGlyphsAndTheEndOfTheText)
{
    // Glyph 7 lies beyond the font: not drawn and the pen stays; a glyph count of 0 ends the text even
    // with a record after it; a DefineFont4 record only advances the pen.
    loadText({
        TextRecord { kFont, 200, kTextColor, 100, 400, { { 7, 600 }, { 0, 300 } } },
        TextRecord { kFont4, 200, {}, {}, {}, { { 0, 400 } } },
        TextRecord { kFont, 200, {}, {}, {}, { { 0, 200 } } },
        TextRecord { {}, 0, {}, {}, 1000, {} },
        TextRecord { {}, 0, {}, {}, {}, { { 0, 200 } } },
    });
    paint(textNode());
    EXPECT_EQ(kTextColor, pixel(10, 15));
    EXPECT_EQ(kWhite, pixel(25, 15));
    // The DefineFont4 glyph moved the pen from 400 to 800 twips.
    EXPECT_EQ(kWhite, pixel(30, 15));
    EXPECT_EQ(kTextColor, pixel(45, 15));
    // Nothing after the empty record.
    EXPECT_EQ(kWhite, pixel(10, 45));
    EXPECT_FALSE(player.abortRequested());
}

TEST_F(StaticTextRendering, AClipLayerDrawsEveryGlyphWithOneClipFill)
{
    loadText({ TextRecord { kFont, 200, kTextColor, 100, 400, { { 0, 300 }, { 1, 300 } } } });
    SObject* n = textNode();
    n->setClipDepth(5);
    RenderContext context;
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    ASSERT_NE(nullptr, n->fills);
    EXPECT_EQ(nullptr, n->fills->next);
    EXPECT_EQ(RColor::kClip, n->fills->type);
    for (REdge* e = n->edges; e; e = e->next)
        EXPECT_EQ(n->fills, e->fill1 ? e->fill1 : e->fill2);
    EXPECT_EQ(4, edgeCount(n->edges));
}

TEST_F(StaticTextRendering, SelectedGlyphsGetAHighlightUnderThem)
{
    loadText({ TextRecord { kFont, 200, kTextColor, 100, 400, { { 0, 300 }, { 1, 300 } } } });
    SObject* plain = textNode();
    paint(plain);
    const int32_t glyphEdges = edgeCount(plain->edges);

    SObject* n = textNode();
    n->setTextSelectColor(2, 0xFFFFFF00);
    n->setTextSelected(2, 1, 1, 1);
    paint(n);
    // Two vertical sides more (horizontal ones are dropped), with the highlight's own fill, which
    // comes first in paint order.
    EXPECT_EQ(glyphEdges + 2, edgeCount(n->edges));
    RColor* highlight = nullptr;
    for (RColor* f = n->fills; f; f = f->next) {
        if (!f->next)
            highlight = f;
    }
    ASSERT_NE(nullptr, highlight);
    EXPECT_EQ(0xFFu, highlight->current.red());
    EXPECT_EQ(0u, highlight->current.blue());
    EXPECT_LT(highlight->order, n->fills->order);
    EXPECT_EQ(kTextColor, pixel(25, 15));
}

// What the recording glyph renderer was asked.
struct GlyphLog {
    std::vector<std::string> glyphs;
    int prepared = 0;
    float verticalScale = 1.0f;
};
GlyphLog* g_glyphLog = nullptr;

// A glyph renderer that records the glyphs it is asked to draw from the cache.
class RecordingGlyphRenderer final : public CachedGlyphRenderer {
public:
    explicit RecordingGlyphRenderer(SObject* node)
        : m_node(node)
    {
    }
    RColor* prepare(int32_t& order) override
    {
        ++g_glyphLog->prepared;
        return StaticTextRenderer::makeCachedGlyphFill(m_node, order, false);
    }
    float verticalScale() const override { return g_glyphLog->verticalScale; }
    void drawGlyph(SCharacter*, RColor**, uint32_t, uint16_t code, int32_t index, uint32_t color, int32_t height,
        float x, float y) override
    {
        g_glyphLog->glyphs.push_back(std::string(1, static_cast<char>(code)) + " " + std::to_string(index) + " "
            + std::to_string(color) + " " + std::to_string(height) + " " + std::to_string(static_cast<int>(x)) + " "
            + std::to_string(static_cast<int>(y)));
    }

private:
    SObject* m_node;
};

TEST_F(StaticTextRendering, SmallUprightGlyphsComeFromTheGlyphCache)
{
    GlyphLog log;
    g_glyphLog = &log;
    StaticTextRenderer::glyphRendering() = { [](SObject*) { return true; },
        [](SObject* node, NodeTextField*, const MATRIX&, const RenderContext&) {
            return std::unique_ptr<CachedGlyphRenderer>(new RecordingGlyphRenderer(node));
        },
        nullptr };
    const std::vector<TextRecord> records { TextRecord {
        kFont, 200, kTextColor, 100, 400, { { 0, 300 }, { 1, 300 } } } };
    MATRIX skewed = identity();
    skewed.setC(0.5);
    struct Case {
        const char* what;
        MATRIX textMatrix;
        float verticalScale;
        bool cached;
    };
    for (const Case& c : { Case { "upright", identity(), 1.0f, true }, Case { "skewed", skewed, 1.0f, false },
             Case { "above 5120 device twips", identity(), 30.0f, false } }) {
        log = GlyphLog();
        log.verticalScale = c.verticalScale;
        load(defineTextBody(10, SRECT { 0, kSize * 20, 0, kSize * 20 }, c.textMatrix, records, false), 11);
        SObject* n = textNode();
        RenderContext context;
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        EXPECT_FALSE(player.abortRequested()) << c.what;
        if (c.cached) {
            EXPECT_EQ(log.glyphs,
                (std::vector<std::string> { "a 0 " + std::to_string(kTextColor) + " 200 100 400",
                    "b 1 " + std::to_string(kTextColor) + " 200 400 400" }));
            EXPECT_EQ(n->edges, nullptr);
            bool cachedFill = false;
            for (RColor* f = n->fills; f; f = f->next)
                cachedFill = cachedFill || (f->type == RColor::kGlyphGrey && f->blendMode == 1);
            EXPECT_TRUE(cachedFill);
        } else {
            EXPECT_TRUE(log.glyphs.empty()) << c.what;
            EXPECT_EQ(edgeCount(n->edges), 4) << c.what;
        }
    }
    g_glyphLog = nullptr;
}

// What the GPU side of a text build did, in order.
std::vector<std::string>* g_gpuLog = nullptr;

// A GPU renderer that records its fill programs and rectangles.
class RecordingRenderer final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return false; }
    bool setFillProgram(const PaintColor& paint, const RenderContext&) override
    {
        g_gpuLog->push_back("colour " + std::to_string(paint.argb));
        return true;
    }
    void drawRect(float xmin, float ymin, float xmax, float ymax) override
    {
        g_gpuLog->push_back("rect " + std::to_string(static_cast<int>(xmin)) + " "
            + std::to_string(static_cast<int>(ymin)) + " " + std::to_string(static_cast<int>(xmax)) + " "
            + std::to_string(static_cast<int>(ymax)));
    }
    ShapeCache* shapeCache() override { return &cache; }
    ShapeCache cache;
};

// A decoded glyph that records where and in which colour it is drawn.
class RecordingGlyphShape final : public ShapeCacheEntry {
public:
    explicit RecordingGlyphShape(int32_t offset)
        : ShapeCacheEntry(64)
        , m_offset(offset)
    {
    }
    void render(GPURenderer*, const RenderContext&, const GPUScale9*, float) override { }
    void renderFilled(GPURenderer*, const RenderContext& context, const GPUScale9*, uint32_t argb) override
    {
        g_gpuLog->push_back("glyph " + std::to_string(m_offset) + " at " + std::to_string(context.matrix.tx) + " in "
            + std::to_string(argb));
        touch();
    }

private:
    int32_t m_offset;
};

ShapeCacheEntry* recordingGlyphDecode(GPURenderer*, ShapeParser& parser, bool, bool)
{
    g_gpuLog->push_back("decode");
    return new RecordingGlyphShape(parser.position());
}

TEST_F(StaticTextRendering, GlyphOutlinesAreDecodedOnceAndDrawnInTheirRecordsColourOnTheGpu)
{
    std::vector<std::string> log;
    g_gpuLog = &log;
    RecordingRenderer renderer;
    list.setGPUInterface(&renderer);
    RenderObjectBuilder::gpuShapeDecoders().glyph = recordingGlyphDecode;
    loadText({ TextRecord { kFont, 1024, kTextColor, 100, 1024, { { 0, 1024 }, { 1, 1024 }, { 0, 1024 } } } });
    SObject* n = textNode();
    n->setTextSelectColor(3, 0xFFFFFF00);
    n->setTextSelected(3, 1, 1, 1);
    RenderContext context;
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    EXPECT_FALSE(player.abortRequested());
    EXPECT_EQ(n->edges, nullptr);
    ASSERT_EQ(log.size(), 7u);
    const std::string colour = std::to_string(kTextColor);
    EXPECT_EQ(log[0], "decode");
    EXPECT_EQ(log[1].substr(0, 6), "glyph ");
    EXPECT_NE(log[1].find(" at 100 in " + colour), std::string::npos) << log[1];
    // The highlight of the selected glyph comes before it, 32 units larger than its bounds.
    EXPECT_EQ(log[2], "colour " + std::to_string(0xFFFFFF00u));
    EXPECT_EQ(log[3], "rect -32 -1056 1056 32");
    EXPECT_EQ(log[4], "decode");
    EXPECT_NE(log[5].find(" at 1124 in " + colour), std::string::npos) << log[5];
    // The first glyph's shape is drawn again without a second decode.
    EXPECT_EQ(log[6].substr(0, log[1].find(" at ")), log[1].substr(0, log[1].find(" at ")));
    EXPECT_NE(log[6].find(" at 2148 in "), std::string::npos) << log[6];
    EXPECT_EQ(renderer.cache.totalBytes(), 128u);

    // Evicted shapes leave the font's table and are decoded again.
    renderer.cache.clear();
    log.clear();
    n->clearTextSelection();
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    EXPECT_EQ(std::count(log.begin(), log.end(), "decode"), 2);

    list.setGPUInterface(nullptr);
    renderer.cache.clear();
    g_gpuLog = nullptr;
}

TEST_F(StaticTextRendering, MalformedTextAsksThePlayerToAbort)
{
    // glyphBits of 33.
    TagBody wide;
    wide.u16(10).rect(SRECT { 0, 100, 0, 100 }).matrix(identity()).u8(33).u8(8).u8(0);
    load(wide.take());
    paint(textNode());
    EXPECT_TRUE(player.abortRequested());
    player.setAbortRequested(false);

    // A record whose glyphs run past the end of the data.
    TagBody cut;
    cut.u16(10).rect(SRECT { 0, 100, 0, 100 }).matrix(identity()).u8(8).u8(8);
    cut.u8(0x8c).u16(kFont).rgb(0x102030).u16(200).u8(5).u8(0).u8(10);
    load(cut.take());
    paint(textNode());
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(StaticTextRendering, EveryCutOfATextStopsCleanly)
{
    std::vector<uint8_t> whole = defineTextBody(10, SRECT { 0, kSize * 20, 0, kSize * 20 }, identity(),
        {
            TextRecord { kFont, 200, kTextColor, 100, 400, { { 0, 300 }, { 1, 300 } } },
            TextRecord { kFont4, 200, 0xFF00C000, 800, 900, { { 0, 200 } } },
            TextRecord { kFont, 300, {}, {}, 1200, { { 1, 200 } } },
        },
        false);
    for (size_t length = 2; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        load(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        SObject* n = textNode();
        if (!n->character())
            continue;
        n->setTextSelected(3, 0, 2, 1);
        paint(n);
        char16_t* text = nullptr;
        if (n->getStaticText(0, 10, u"\n", &text, nullptr))
            tbgc::sysFree(text);
        n->forEachStaticGlyph(
            nullptr, [](const StaticGlyph&, void*) { return 1; }, nullptr);
        player.setAbortRequested(false);
    }
}

} // namespace
} // namespace tapestry::test

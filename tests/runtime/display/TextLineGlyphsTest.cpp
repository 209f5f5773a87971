#include "runtime/display/TextLineGlyphs.h"

#include "runtime/display/CrispGlyphNode.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "runtime/fonts/textlayout/JustifierEngine.h"
#include "runtime/fonts/textlayout/LineComposition.h"
#include "runtime/fonts/textlayout/LineWalker.h"
#include "runtime/fonts/textlayout/Shaping.h"
#include "runtime/fonts/textlayout/TextAnalysis.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/GlyphStore.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"
#include "tests/runtime/display/TextLineTestFaces.h"
#include "tests/runtime/fonts/textlayout/TextLayoutTestSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

using fonts::FontFace;
using fonts::FontSource;

// DejaVu Sans as an embedded and as an installed face.
struct Faces : testing::TextLineFaces { };

// A line whose command stream is a function of the test.
struct Line final : TextLineGlyphSource {
    std::function<void(TextLineCommandHandler&)> commands;
    int32_t rotation = 0;
    int32_t device = 0;
    int32_t embedded = 0;
    bool allToNodes = false;
    void replayCommands(TextLineCommandHandler& handler) const override { commands(handler); }
    int32_t lineRotation() const override { return rotation; }
    int32_t deviceGlyphCount() const override { return device; }
    int32_t embeddedGlyphCount() const override { return embedded; }
    bool allGlyphsToNodes() const override { return allToNodes; }
};

struct Runs final : TextLineRunSink {
    struct Run {
        GlyphRunDescriptor descriptor;
        int32_t rotation;
        std::vector<std::vector<int32_t>> items; // x, y, glyph
    };
    std::vector<Run> runs;
    void drawRun(const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count) override
    {
        Run r { run, rotation, {} };
        for (int32_t i = 0; i < count; ++i)
            r.items.push_back({ items[i].x, items[i].y, static_cast<int32_t>(items[i].glyph) });
        runs.push_back(r);
    }
};

TEST(TextLineGlyphs, ItemsLiveInTheBatchUpToFiftyAndRunsSplitOnAnyAttribute)
{
    Faces faces;
    ASSERT_NE(faces.embedded, nullptr);
    GlyphRunDescriptor red { faces.embedded, 12 * 2048, 0xFFFF0000, false, false, 0, 0 };
    GlyphRunDescriptor blue = red;
    blue.colour = 0xFF0000FF;

    Runs sink;
    Line line;
    line.commands = [&](TextLineCommandHandler& h) {
        for (int32_t i = 0; i < 3; ++i)
            h.glyph(red, 10 + i, i * 100, 0);
        h.glyph(blue, 20, 300, 5);
        h.glyph(blue, 21, 400, 5);
    };
    TextLineGlyphBatch fifty(line, TextLineGlyphBatch::kAllGlyphs, sink);
    fifty.replay(50, 1000, 2000);
    EXPECT_FALSE(fifty.heapItems());
    EXPECT_EQ(fifty.capacity(), 50);
    ASSERT_EQ(sink.runs.size(), 2u); // two colours of one face and size: two runs
    EXPECT_EQ(sink.runs[0].items,
        (std::vector<std::vector<int32_t>> { { 1000, 2000, 10 }, { 1100, 2000, 11 }, { 1200, 2000, 12 } }));
    EXPECT_EQ(sink.runs[1].descriptor.colour, 0xFF0000FFu);
    EXPECT_EQ(sink.runs[1].items[1], (std::vector<int32_t> { 1400, 2005, 21 }));

    TextLineGlyphBatch fiftyOne(line, TextLineGlyphBatch::kAllGlyphs, sink);
    fiftyOne.replay(51, 0, 0);
    EXPECT_TRUE(fiftyOne.heapItems());
    EXPECT_EQ(fiftyOne.capacity(), 51);

    // Nothing is expected: nothing is replayed.
    sink.runs.clear();
    TextLineGlyphBatch none(line, TextLineGlyphBatch::kAllGlyphs, sink);
    none.replay(0, 0, 0);
    EXPECT_TRUE(sink.runs.empty());
}

TEST(TextLineGlyphs, OriginsTurnThePenAndRestoreBringsItBack)
{
    Faces faces;
    GlyphRunDescriptor run { faces.embedded, 12 * 2048, 0xFF000000, false, false, 0, 0 };
    Runs sink;
    Line line;
    line.rotation = 1;
    line.commands = [&](TextLineCommandHandler& h) {
        h.glyph(run, 1, 10, 2); // rotation 1: (x - dy, y + dx)
        h.origin(100, 0, 1); // the pen moves along the rotated axis, then turns to rotation 2
        h.glyph(run, 2, 10, 2); // rotation 2: (x - dx, y - dy)
        h.restore();
        h.glyph(run, 3, 10, 2);
    };
    TextLineGlyphBatch batch(line, TextLineGlyphBatch::kAllGlyphs, sink);
    batch.replay(3, 0, 0);
    // Each glyph goes out under the rotation it was placed in: the turned one alone.
    ASSERT_EQ(sink.runs.size(), 3u);
    EXPECT_EQ(sink.runs[0].rotation, 1);
    EXPECT_EQ(sink.runs[0].items[0], (std::vector<int32_t> { -2, 10, 1 }));
    EXPECT_EQ(sink.runs[1].rotation, 2);
    EXPECT_EQ(sink.runs[1].items, (std::vector<std::vector<int32_t>> { { -10, 98, 2 } }));
    EXPECT_EQ(sink.runs[2].rotation, 1);
    EXPECT_EQ(sink.runs[2].items, (std::vector<std::vector<int32_t>> { { -2, 10, 3 } }));

    int32_t x = 5, y = 7;
    rotateOffset(3, x, y, 1, 2);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(combineQuarterRotations(3, 2), 1);
}

TEST(TextLineGlyphs, ModesChooseDeviceOrEmbeddedFaces)
{
    Faces faces;
    ASSERT_NE(faces.system, nullptr);
    GlyphRunDescriptor embedded { faces.embedded, 12 * 2048, 0xFF000000, false, false, 0, 0 };
    GlyphRunDescriptor device = embedded;
    device.face = faces.system;
    Line line;
    line.device = 2;
    line.embedded = 1;
    line.commands = [&](TextLineCommandHandler& h) {
        h.glyph(device, 1, 0, 0);
        h.glyph(embedded, 2, 10, 0);
        h.glyph(device, 3, 20, 0);
    };
    auto faceList = [](const Runs& sink) {
        std::vector<const FontFace*> list;
        for (const Runs::Run& run : sink.runs)
            list.push_back(run.descriptor.face);
        return list;
    };
    Runs deviceRuns;
    TextLineGlyphBatch::drawDeviceGlyphs(line, deviceRuns, 0, 0);
    EXPECT_EQ(faceList(deviceRuns), (std::vector<const FontFace*> { faces.system, faces.system }));
    Runs nodeRuns;
    TextLineGlyphBatch::buildGlyphNodes(line, nodeRuns, 0, 0);
    EXPECT_EQ(faceList(nodeRuns), (std::vector<const FontFace*> { faces.embedded }));
    // A line that sends every glyph to nodes draws nothing through the device.
    line.allToNodes = true;
    Runs none;
    TextLineGlyphBatch::drawDeviceGlyphs(line, none, 0, 0);
    EXPECT_TRUE(none.runs.empty());
    Runs all;
    TextLineGlyphBatch::buildGlyphNodes(line, all, 0, 0);
    EXPECT_EQ(all.runs.size(), 3u);
}

TEST(TextLineGlyphs, PathsByFlagsAndSize)
{
    // Twips to sub-pixels at supersampling 4: 0.2 sub-pixels per twip, one pixel per 20 twips.
    GlyphRunContext plain;
    plain.a = plain.d = 0.2f;
    plain.supersample = 4;
    auto run = [](int32_t pixels, bool outline = false, int32_t rotation = 0) {
        return GlyphRunDescriptor { nullptr, pixels * 2048, 0xFF000000, false, outline, 0, rotation };
    };
    GlyphRunContext advanced = plain;
    advanced.advanced = true;
    GlyphRunContext special = advanced;
    special.specialDrawing = true;
    GlyphRunContext gpu = plain;
    gpu.gpu = true;
    GlyphRunContext stretched = advanced; // three times as tall as wide
    stretched.d = 0.6f;
    GlyphRunContext singular = advanced;
    singular.d = 0;
    struct Case {
        GlyphRunDescriptor run;
        const GlyphRunContext* context;
        GlyphRunPath path;
    } cases[] = {
        { run(150), &plain, GlyphRunPath::kOutlines }, // 150 pixels without the advanced flag
        { run(100), &plain, GlyphRunPath::kScanConverted },
        { run(24), &advanced, GlyphRunPath::kDistanceField },
        { run(100), &advanced, GlyphRunPath::kDistanceField }, // 2,000 twips at one pixel per 20
        { run(101), &advanced, GlyphRunPath::kOutlines },
        { run(24), &special, GlyphRunPath::kOutlines },
        { run(24, true), &plain, GlyphRunPath::kOutlines },
        { run(24, true), &gpu, GlyphRunPath::kScanConverted },
        { run(40), &stretched, GlyphRunPath::kOutlines }, // 40 pixels wide, 120 tall
        { run(40, false, 1), &stretched, GlyphRunPath::kDistanceField }, // turned: its height is the width
        { run(24), &singular, GlyphRunPath::kOutlines },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseGlyphRunPath(c.run, *c.context), c.path) << c.run.size / 2048 << " " << c.run.rotation;
}

TEST(TextLineGlyphs, MatricesByRotation)
{
    // 20 pixels with synthetic italic: e = 20, f = 4.
    GlyphRunMatrices upright = glyphRunMatrices(20 * 2048, 0, true);
    EXPECT_FLOAT_EQ(upright.glyph[0], 20.0f);
    EXPECT_FLOAT_EQ(upright.glyph[2], 4.0f);
    EXPECT_FLOAT_EQ(upright.position[0], 20.0f / 1024);
    EXPECT_FLOAT_EQ(upright.position[2], -4.0f / 1024);
    GlyphRunMatrices turned = glyphRunMatrices(2048, 1, false);
    const float orientation[4] = { 0, -1, -1, 0 };
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(turned.orientation[i], orientation[i]);
    EXPECT_FLOAT_EQ(turned.glyph[1], 1.0f);
    EXPECT_FLOAT_EQ(turned.glyph[2], -1.0f);
    EXPECT_FLOAT_EQ(glyphRunMatrices(2048, 3, false).position[1], 1.0f / 1024);
}

// An installed font file opened as a font image of the movie.
class EmbeddedFace {
public:
    explicit EmbeddedFace(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
        int32_t error = 0;
        m_source = fonts::createMemoryFontSource(fonts::heapFontAllocator(), error, m_bytes.data(),
            static_cast<uint32_t>(m_bytes.size()), FontSource::kMemory);
        face = m_source ? FontFace::open(fonts::heapFontAllocator(), error, m_source, 0) : nullptr;
    }
    ~EmbeddedFace()
    {
        FontFace::close(face);
        if (m_source)
            m_source->release();
    }
    FontFace* face = nullptr;

private:
    std::vector<uint8_t> m_bytes;
    fonts::MemoryFontSource* m_source = nullptr;
};

// What a walk of a composed line reports of its glyphs, as the line's command stream: each glyph
// at its offset from the line's origin.
struct WalkedLine final : fonts::LineWalkerClient, TextLineGlyphSource {
    struct Glyph {
        FontFace* face;
        uint32_t glyph;
        int32_t size;
        int32_t x;
        int32_t y;
    };
    std::vector<Glyph> glyphs;
    uint32_t colour = 0xFF000000;
    void glyph(FontFace* font, uint32_t g, int32_t fontSize, const void*, int32_t x, int32_t y, int32_t) override
    {
        glyphs.push_back({ font, g, fontSize, x, y });
    }
    bool wantsAtoms() const override { return false; }
    void replayCommands(TextLineCommandHandler& handler) const override
    {
        for (const Glyph& g : glyphs)
            handler.glyph({ g.face, g.size, colour, false, false, 0, 0 }, g.glyph, g.x, g.y);
    }
    int32_t lineRotation() const override { return 0; }
    int32_t deviceGlyphCount() const override { return 0; }
    int32_t embeddedGlyphCount() const override { return static_cast<int32_t>(glyphs.size()); }
    bool allGlyphsToNodes() const override { return false; }
};

// "Tapestry" in Noto Sans, Arabic "as-salaam" in Noto Naskh Arabic and Devanagari "namaste" in
// Noto Sans Devanagari on one line: analysed (the Arabic word runs right to left), shaped, composed,
// walked in visual order, replayed into runs by face and drawn as the font engine's glyph images.
TEST(TextLineGlyphs, ALineMixingLatinArabicAndDevanagari)
{
    EmbeddedFace latin("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
    EmbeddedFace arabic("/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf");
    EmbeddedFace devanagari("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
    ASSERT_TRUE(latin.face && arabic.face && devanagari.face);

    fonts::testing::CountingAllocator memory;
    const std::u32string text = U"Tapestry \u0627\u0644\u0633\u0644\u0627\u0645 "
                                U"\u0928\u092E\u0938\u094D\u0924\u0947";
    fonts::GlyphString* s = fonts::testing::stringOf(memory, text);
    const fonts::LocaleRecord* english = fonts::lookupLocale("en", 2, nullptr, 0);
    for (int32_t i = 0; i < s->count; ++i) {
        uint32_t c = s->glyphs[i].code;
        s->glyphs[i].font = c >= 0x600 && c < 0x700 ? arabic.face
            : c >= 0x900 && c < 0x980               ? devanagari.face
                                                    : latin.face;
        s->glyphs[i].fontSize = 24 * 2048;
        s->glyphs[i].locale = english;
    }
    int32_t error = 0;
    fonts::JustifierEngine* justifier = fonts::createSpaceJustifier(memory, error, english);
    fonts::analyseText(*s, 0, s->count);
    fonts::classifyBreaks(*s, 0, s->count, *justifier);
    fonts::shapeText(*s, 0, s->count, nullptr, 0);
    ASSERT_EQ(s->error, 0);
    fonts::LineResult line;
    fonts::composeLine(
        *s, 0, s->count, fonts::kUnlimitedWidth, false, false, *justifier, nullptr, nullptr, nullptr, line);
    EXPECT_EQ(line.lineEnd, s->count);
    WalkedLine walked;
    fonts::walkLine(*s, 0, line.visibleEnd, line.lineEnd, walked);
    ASSERT_EQ(walked.glyphs.size(), static_cast<size_t>(s->count));
    // Visual order: the Arabic letters' glyphs come last to first, so the face sequence is Latin,
    // Arabic, Devanagari, and x grows along the line.
    for (size_t i = 1; i < walked.glyphs.size(); ++i)
        EXPECT_GE(walked.glyphs[i].x, walked.glyphs[i - 1].x) << i;
    fonts::GlyphString::destroy(s);
    fonts::releaseJustifier(justifier);

    Crisp::release();
    Crisp& crisp = Crisp::get();
    testing::TestRasterHost host;
    {
        constexpr int32_t kWidth = 360;
        constexpr int32_t kHeight = 56;
        // Twips to pixels, the line's origin 10 pixels in and its baseline 38 down.
        const float device[6] = { 0.05f, 0, 0, 0.05f, 10, 38 };
        std::unique_ptr<RColor> node(CrispGlyphNode::create(crisp, host));
        ASSERT_NE(node, nullptr);
        GlyphRunContext context;
        context.a = device[0];
        context.d = device[3];
        TextLineRunDrawer drawer(crisp, *node, context, device, 10, 10);
        TextLineGlyphBatch::buildGlyphNodes(walked, drawer, 0, 0);
        EXPECT_EQ(drawer.drawnRuns, 4); // by face: Latin with its space, Arabic, the space after it, Devanagari
        EXPECT_EQ(drawer.skippedRuns, 0);
        EXPECT_EQ(drawer.drawnGlyphs, static_cast<int32_t>(walked.glyphs.size()) - 2); // the spaces have no pixels

        PixelBuffer buffer(kWidth, kHeight, PixelBuffer::kARGB32);
        buffer.lockPixels(nullptr, 0);
        buffer.fillRect({ 0, kWidth, 0, kHeight }, 0xffffffff);
        RRaster raster(&host);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        raster.composite = 1;
        node->buildCache(&raster);
        testing::TestShape cover(node.get(), REdge::kNonZero);
        cover.polygon({ { 0, 0 }, { kWidth, 0 }, { kWidth, kHeight }, { 0, kHeight } });
        raster.addShape(cover.edges(), node.get(), nullptr);
        raster.paint();
        testing::compareWithGolden(TAPESTRY_CRISP_FIXTURES, "mixed_script_line", testing::toImage(buffer));
    }
    Crisp::release();
}

using testing::SfntEngineScope;

// A buffer and a raster at factor 1 over it, white at first.
struct Canvas {
    Canvas(int32_t width, int32_t height)
        : buffer(width, height, PixelBuffer::kARGB32)
    {
        buffer.lockPixels(nullptr, 0);
        buffer.fillRect({ 0, width, 0, height }, 0xffffffff);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        raster.composite = 1;
    }
    // Paints a glyph node over the whole buffer.
    void paintGlyphNode(RColor& node)
    {
        node.buildCache(&raster);
        testing::TestShape cover(&node, REdge::kNonZero);
        const int32_t w = buffer.width();
        const int32_t h = buffer.height();
        cover.polygon({ { 0, 0 }, { w, 0 }, { w, h }, { 0, h } });
        raster.addShape(cover.edges(), &node, nullptr);
        raster.paint();
    }
    // The rectangle of pixels that are not white (empty when none).
    SRECT ink() const
    {
        SRECT r { INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN };
        for (int32_t y = 0; y < buffer.height(); ++y) {
            for (int32_t x = 0; x < buffer.width(); ++x) {
                if ((buffer.pixelAt(x, y) & 0xffffff) != 0xffffff) {
                    r.xmin = std::min(r.xmin, x);
                    r.xmax = std::max(r.xmax, x + 1);
                    r.ymin = std::min(r.ymin, y);
                    r.ymax = std::max(r.ymax, y + 1);
                }
            }
        }
        return r.xmin == INT32_MAX ? SRECT::empty() : r;
    }
    testing::TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster { &host };
};

// The object's shape node as a solid fill bound to the canvas, its edges in a store of their own.
struct ShapeNodes final : TextLineShapeTarget {
    explicit ShapeNodes(RRaster& raster)
        : raster(raster)
    {
    }
    RColor* shapeNode(uint32_t colour, REdgeBuilder& builder) override
    {
        colours.push_back(colour);
        if (!fill) {
            fill = std::make_unique<RColor>();
            fill->setSolid(nullptr, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff, colour >> 24);
            fill->buildCache(&raster);
        }
        builder.init(10, &allocator, &edges);
        return fill.get();
    }
    RRaster& raster;
    REdgeAllocator allocator;
    REdge* edges = nullptr;
    std::unique_ptr<RColor> fill;
    std::vector<uint32_t> colours;
};

// One run of the glyphs at the given 21.11 offsets along the baseline.
struct OneRun final : TextLineGlyphSource {
    GlyphRunDescriptor run;
    std::vector<std::pair<uint32_t, int32_t>> glyphs; // glyph, x
    void replayCommands(TextLineCommandHandler& handler) const override
    {
        for (const auto& [glyph, x] : glyphs)
            handler.glyph(run, glyph, x, 0);
    }
    int32_t lineRotation() const override { return 0; }
    int32_t deviceGlyphCount() const override { return 0; }
    int32_t embeddedGlyphCount() const override { return static_cast<int32_t>(glyphs.size()); }
    bool allGlyphsToNodes() const override { return false; }
};

uint32_t glyphOf(FontFace* face, uint32_t code) { return Faces::glyphOf(face, code); }

// A run drawer at one pixel per 20 twips, the line's origin 20 pixels in and its baseline 150 down,
// over a 200 x 170 canvas, with a glyph node and a shape target; the sfnt engine serves the faces.
class RunDrawing : public ::testing::Test {
protected:
    RunDrawing()
    {
        context.a = device[0];
        context.d = device[3];
        Crisp::release();
        node.reset(CrispGlyphNode::create(Crisp::get(), canvas.host));
        drawer = std::make_unique<TextLineRunDrawer>(Crisp::get(), *node, context, device, 10, 10);
        drawer->setShapeTarget(&shapes, nullptr);
    }
    ~RunDrawing() override
    {
        drawer.reset();
        node.reset();
        Crisp::release();
    }

    SfntEngineScope engine;
    Faces faces;
    Canvas canvas { 200, 170 };
    const float device[6] = { 0.05f, 0, 0, 0.05f, 20, 150 };
    GlyphRunContext context;
    std::unique_ptr<RColor> node;
    ShapeNodes shapes { canvas.raster };
    std::unique_ptr<TextLineRunDrawer> drawer;
};

// 150-pixel text without the advanced flag goes to the object's shape node as outlines: an H of
// DejaVu Sans stands on the baseline with its cap height (1493 of 2048 units, 109 pixels).
TEST_F(RunDrawing, LargeRunsAreDrawnAsOutlines)
{
    ASSERT_NE(faces.embedded, nullptr);
    TextLineRunDrawer& drawer = *this->drawer;
    OneRun line;
    line.run = { faces.embedded, 150 * 2048, 0xFF000000, false, false, 0, 0 };
    line.glyphs = { { glyphOf(faces.embedded, 'H'), 0 } };
    TextLineGlyphBatch::buildGlyphNodes(line, drawer, 0, 0);
    EXPECT_EQ(drawer.pathRuns[static_cast<int32_t>(GlyphRunPath::kOutlines)], 1);
    EXPECT_EQ(drawer.drawnGlyphs, 1);
    EXPECT_EQ(CrispGlyphNode::of(node.get())->itemCount(), 0);
    ASSERT_NE(shapes.edges, nullptr);
    canvas.raster.addShape(shapes.edges, shapes.fill.get(), nullptr);
    canvas.raster.paint();
    SRECT ink = canvas.ink();
    EXPECT_NEAR(ink.ymax, 150, 1);
    EXPECT_NEAR(ink.ymax - ink.ymin, 109, 2);
    EXPECT_GT(ink.xmin, 20);
    EXPECT_LT(ink.xmax, 200);
    // The same run with the advanced flag but no host for glyph records, and without a shape
    // target for outlines, is skipped.
    TextLineRunDrawer bare(Crisp::get(), *node, context, device, 10, 10);
    TextLineGlyphBatch::buildGlyphNodes(line, bare, 0, 0);
    EXPECT_EQ(bare.skippedRuns, 1);
}

// With the advanced flag, a line's run of an engine face is placed as distance-field glyph items
// of the face's font character (made once, kept by the face) and painted by the glyph node.
TEST(TextLineGlyphs, AdvancedRunsAreDistanceFieldGlyphs)
{
    SfntEngineScope engine;
    Faces faces;
    ASSERT_NE(faces.embedded, nullptr);
    SCharacter* font = fontCharacterOfFace(faces.embedded);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fontCharacterOfFace(faces.embedded), font);
    EXPECT_EQ(font->glyphIndex(glyphOf(faces.embedded, 'A')), glyphOf(faces.embedded, 'A'));

    Canvas canvas(120, 40);
    const float device[6] = { 0.05f, 0, 0, 0.05f, 10, 30 };
    GlyphRunContext context;
    context.a = device[0];
    context.d = device[3];
    context.advanced = true;
    Crisp::release();
    Crisp& crisp = Crisp::get();
    std::unique_ptr<RColor> node(CrispGlyphNode::create(crisp, canvas.host));
    TextLineRunDrawer drawer(crisp, *node, context, device, 10, 10);
    drawer.setDistanceField(&canvas.host, nullptr, CSMTextParams {});
    TextRenderSettings* settings = TextRenderSettings::create(nullptr, 0);
    ASSERT_NE(settings, nullptr);
    drawer.setTextRenderSettings(settings);
    OneRun line;
    line.run = { faces.embedded, 24 * 2048, 0xFF000000, true, false, 0, 0 };
    line.glyphs = { { glyphOf(faces.embedded, 'A'), 0 }, { glyphOf(faces.embedded, 'b'), 16 * 2048 },
        { glyphOf(faces.embedded, 'c'), 31 * 2048 } };
    TextLineGlyphBatch::buildGlyphNodes(line, drawer, 0, 0);
    EXPECT_EQ(drawer.pathRuns[static_cast<int32_t>(GlyphRunPath::kDistanceField)], 1);
    EXPECT_EQ(drawer.drawnGlyphs, 3);
    CrispGlyphNode* data = CrispGlyphNode::of(node.get());
    ASSERT_EQ(data->itemCount(), 3);
    EXPECT_EQ(data->item(0).font, font);
    EXPECT_EQ(data->item(0).gridFit, 2); // hinted: sub-pixel fitting
    EXPECT_EQ(settings->antiAliasType, 1); // the object's settings are marked advanced
    EXPECT_EQ(settings->gridFitType, 2);
    settings->release();
    EXPECT_EQ(data->item(0).size, 24 * 20 * 4 / 20); // quarter pixels
    EXPECT_LT(data->item(0).x, data->item(1).x);
    canvas.paintGlyphNode(*node);
    SRECT ink = canvas.ink();
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.ymax, 30, 1); // A, b and c stand on the baseline
    EXPECT_NEAR(ink.ymax - ink.ymin, 18, 2); // the ascender of b: 1556 of 2048 units
    EXPECT_GE(ink.xmin, 10);
    node.reset();
    Crisp::release();
}

// A run's colour goes through the line's colour transform; glyph images get it premultiplied in
// software drawing, the shape node of outlines as it is (its solid fill premultiplies).
TEST_F(RunDrawing, ColoursThroughTheLinesTransform)
{
    ASSERT_NE(faces.embedded, nullptr);
    TextLineRunDrawer& drawer = *this->drawer;
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.classify();
    drawer.setColorTransform(&half);
    OneRun small;
    small.run = { faces.embedded, 20 * 2048, 0xFF0000FF, false, false, 0, 0 };
    small.glyphs = { { glyphOf(faces.embedded, 'o'), 0 } };
    TextLineGlyphBatch::buildGlyphNodes(small, drawer, 0, 0);
    ASSERT_EQ(CrispGlyphNode::of(node.get())->itemCount(), 1);
    EXPECT_EQ(CrispGlyphNode::of(node.get())->item(0).colour,
        0x7F00007Fu); // alpha 255 * 128 >> 8, blue premultiplied by (127 + 1) / 256
    OneRun large = small;
    large.run.size = 150 * 2048;
    TextLineGlyphBatch::buildGlyphNodes(large, drawer, 0, 0);
    EXPECT_EQ(shapes.colours, (std::vector<uint32_t> { 0x7F0000FFu }));
}

TEST(TextLineGlyphs, GammaRowsByColourClass)
{
    // s = blue + 6 green + 3 red, at the edges of each class.
    auto colourOf
        = [](uint32_t blue, uint32_t green, uint32_t red) { return 0xFF000000 | red << 16 | green << 8 | blue; };
    struct Edge {
        uint32_t s;
        int32_t gammaClass;
    } edges[] = { { 0, 1 }, { 254, 1 }, { 255, 2 }, { 764, 2 }, { 765, 3 }, { 1274, 3 }, { 1275, 4 }, { 1529, 4 },
        { 1530, 5 }, { 1784, 5 }, { 1785, 6 }, { 2039, 6 }, { 2040, 7 }, { 2550, 7 } };
    for (const Edge& e : edges) {
        // Green carries sixes, blue the rest (red stays 0 unless needed).
        uint32_t green = std::min<uint32_t>(255, e.s / 6);
        uint32_t rest = e.s - 6 * green;
        uint32_t red = rest > 255 ? std::min<uint32_t>(255, (rest - 255 + 2) / 3) : 0;
        uint32_t blue = rest - 3 * red;
        ASSERT_LE(blue, 255u) << e.s;
        EXPECT_EQ(gammaClassOfColour(colourOf(blue, green, red)), e.gammaClass) << e.s;
    }
    EXPECT_EQ(gammaClassOfColour(0xFFFFFFFF), 7);
    EXPECT_EQ(gammaClassOfColour(0xFF000000), 1);

    const uint8_t* first = gammaRow(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 8), (std::vector<uint8_t> { 0, 1, 1, 2, 2, 3, 3, 4 }));
    EXPECT_EQ(first[120], 76);
    EXPECT_EQ(first[255], 255);
    const double exponents[4] = { 0.91, 0.82, 0.735, 0.655 };
    for (int32_t k = 4; k <= 7; ++k) {
        EXPECT_EQ(gammaRow(k)[0], 0);
        EXPECT_EQ(gammaRow(k)[255], 255);
        EXPECT_NEAR(gammaRow(k)[128], 255.0 * std::pow(128 / 255.0, exponents[k - 4]), 0.51) << k;
    }
    // Each row lies above the one before it and rises with coverage.
    for (int32_t k = 1; k <= 7; ++k) {
        for (int32_t c = 1; c < 256; ++c) {
            EXPECT_GE(gammaRow(k)[c], gammaRow(k)[c - 1]) << k << " " << c;
            if (k > 1) {
                EXPECT_GE(gammaRow(k)[c], gammaRow(k - 1)[c]) << k << " " << c;
            }
        }
    }
    EXPECT_EQ(gammaRow(0), nullptr);
    EXPECT_EQ(gammaRow(8), nullptr);
}

// Scan-converted glyphs drawn through the GPU have their coverage through the gamma row of their
// colour's class (white text row 7, black text row 1); software drawing keeps the engine's
// coverage. Each class has images of its own in the cache.
TEST(TextLineGlyphs, GpuGlyphImagesGoThroughTheGammaRows)
{
    Faces faces;
    ASSERT_NE(faces.embedded, nullptr);
    Crisp::release();
    Crisp& crisp = Crisp::get();
    testing::TestRasterHost host;
    int32_t error = 0;
    fonts::GlyphRenderer* renderer = fonts::createGlyphRenderer(
        fonts::heapFontAllocator(), error, faces.embedded, fonts::heapFontAllocator(), fonts::GlyphRenderer::kGray, 0);
    ASSERT_NE(renderer, nullptr);
    const float device[6] = { 0.05f, 0, 0, 0.05f, 10, 30 };
    GlyphRunDescriptor descriptor { faces.embedded, 20 * 2048, 0xFF000000, true, false, 0, 0 };
    const TextLineItem item { 0, 0, glyphOf(faces.embedded, 'e') };
    auto draw = [&](uint32_t colour, bool gpu) {
        std::unique_ptr<RColor> node(CrispGlyphNode::create(crisp, host));
        ScanConvertedRun run;
        run.renderer = renderer;
        run.bitmapMemory = &fonts::heapFontAllocator();
        run.fontHash = faceHash(faces.embedded);
        run.colour = colour;
        run.hinted = true;
        run.gpu = gpu;
        scanConvertedTransforms(descriptor, 0, false, device, 1, run);
        EXPECT_EQ(drawScanConvertedGlyphs(crisp, *node, run, &item, 1), 1);
        const CrispImage* image = CrispGlyphNode::of(node.get())->item(0).image;
        return std::vector<uint8_t>(image->pixels, image->pixels + image->width * image->height);
    };
    const std::vector<uint8_t> software = draw(0xFF000000, false);
    ASSERT_FALSE(software.empty());
    EXPECT_EQ(draw(0xFFFFFFFF, false), software);
    for (auto [colour, row] : { std::pair<uint32_t, int32_t> { 0xFFFFFFFF, 7 }, { 0xFF000000, 1 } }) {
        std::vector<uint8_t> expected;
        for (uint8_t c : software)
            expected.push_back(gammaRow(row)[c]);
        EXPECT_EQ(draw(colour, true), expected) << row;
    }
    renderer->destroy();
    Crisp::release();
}

} // namespace
} // namespace tapestry

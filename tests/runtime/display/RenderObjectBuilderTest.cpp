// The render-object builder over display nodes: what it builds per kind, when it reuses and rebuilds,
// the bitmap placement and snapping rules, the rectangle edges, and the GPU form of shapes kept in
// the renderer's shape cache.
#include "runtime/display/RenderObjectBuilder.h"

#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/StrokeOutliner.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using namespace moviefile;

std::vector<REdge*> edgeList(REdge* head)
{
    std::vector<REdge*> out;
    for (REdge* e = head; e; e = e->next)
        out.push_back(e);
    return out;
}

// A GPU renderer that records what it is asked.
class RecordingRenderer final : public GPURenderer {
public:
    bool isBuildingMask() const override { return buildingMask; }
    bool setFillProgram(const BitmapPaint& paint, const RenderContext&) override
    {
        calls.push_back("bitmap " + std::to_string(paint.matrix[0]));
        paints.push_back(paint);
        return true;
    }
    bool setFillProgram(const PaintColor& paint, const RenderContext&) override
    {
        calls.push_back("colour " + std::to_string(paint.argb));
        return true;
    }
    void drawRect(float xmin, float ymin, float xmax, float ymax) override
    {
        calls.push_back("rect " + std::to_string(static_cast<int>(xmin)) + " " + std::to_string(static_cast<int>(ymin))
            + " " + std::to_string(static_cast<int>(xmax)) + " " + std::to_string(static_cast<int>(ymax)));
    }
    ShapeCache* shapeCache() override { return &cache; }

    bool buildingMask = false;
    ShapeCache cache;
    std::vector<std::string> calls;
    std::vector<BitmapPaint> paints;
};

// A decoded shape of a given size that records its draws.
class RecordingShape final : public ShapeCacheEntry {
public:
    RecordingShape(size_t size, std::vector<std::string>* log)
        : ShapeCacheEntry(size)
        , m_log(log)
    {
    }
    void render(GPURenderer*, const RenderContext&, const GPUScale9* scale9, float ratio) override
    {
        std::string line = "shape " + std::to_string(ratio);
        if (scale9) {
            line += " grid " + std::to_string(scale9->inner.xmin) + " " + std::to_string(scale9->inner.xmax);
            double x = 0, y = 0;
            scale9->mapPoint(50, 0, x, y);
            line += " maps 50 to " + std::to_string(int(std::lround(x)));
        }
        m_log->push_back(line);
        touch();
    }

private:
    std::vector<std::string>* m_log;
};

// What the recording decoder was asked, and the size of the shapes it makes.
struct DecoderLog {
    std::vector<std::string> calls;
    size_t shapeSize = 100;
};
DecoderLog* g_decoderLog = nullptr;

ShapeCacheEntry* recordingDecode(GPURenderer*, ShapeParser&, bool lineStyle2, bool wide)
{
    g_decoderLog->calls.push_back(std::string("decode ") + (lineStyle2 ? "format2 " : "") + (wide ? "wide" : "narrow"));
    return new RecordingShape(g_decoderLog->shapeSize, &g_decoderLog->calls);
}

class RenderObjects : public DisplayNodeFixture {
protected:
    RenderObjects()
    {
        list.raster()->factor = 4;
        RenderObjectBuilder::gpuShapeDecoders() = { recordingDecode, recordingDecode };
        g_decoderLog = &decoderLog;
    }
    ~RenderObjects() override
    {
        // Destroyed while the display list, the movies and the bitmaps they point at still exist.
        for (SObject* n : nodes)
            n->destroy();
        RenderObjectBuilder::gpuShapeDecoders() = decoders;
        g_decoderLog = nullptr;
        renderer.cache.clear();
    }

    // A movie of the version holding one DefineShape3 (id 1): a 700 x 500 twip rectangle at (100, 100),
    // and optionally a DefineShape4 (id 2) with the given bounds and flags byte.
    ScriptPlayer& loadMovie(int32_t version, const std::vector<uint8_t>* shapeRecordsOverride = nullptr)
    {
        MovieFile file(version, SRECT { 0, 2000, 0, 2000 }, 24);
        TagBody rect;
        rect.u16(1).rect(SRECT { 100, 800, 100, 600 });
        if (shapeRecordsOverride) {
            rect.bytes(*shapeRecordsOverride);
        } else {
            ShapeRecords r(rect, 3);
            r.styles({ FillStyle::solid(0xffe02020) }, {});
            r.styleChange({ .moveTo = std::make_pair(100, 100), .fill0 = 1u });
            r.straightEdge(700, 0);
            r.straightEdge(0, 500);
            r.straightEdge(-700, 0);
            r.straightEdge(0, -500);
            r.end();
        }
        file.tags().tag(kDefineShape3, rect, HeaderForm::Long);
        TagBody wide;
        wide.u16(2).rect(SRECT { 0, 32768, 0, 100 }).rect(SRECT { 0, 32768, 0, 100 }).u8(0x04);
        ShapeRecords w(wide, 4);
        w.styles({ FillStyle::solid(0xff000000) }, {});
        w.styleChange({ .moveTo = std::make_pair(0, 0), .fill0 = 1u });
        w.straightEdge(32768, 100);
        w.straightEdge(-32768, -100);
        w.end();
        file.tags().tag(kDefineShape4, wide, HeaderForm::Long);
        // A 400-twip square sliding 400 twips right.
        auto square = [](int32_t x) {
            return [x](ShapeRecords& w) {
                w.styleChange({ .moveTo = std::make_pair(x, 0), .fill0 = x ? 0u : 1u });
                w.straightEdge(400, 0);
                w.straightEdge(0, 400);
                w.straightEdge(-400, 0);
                w.straightEdge(0, -400);
                w.end();
            };
        };
        std::vector<uint8_t> morph = morphShapeBody(3, SRECT { 0, 400, 0, 400 }, SRECT { 400, 800, 0, 400 }, 1,
            { { FillStyle::solid(0xfff08000), FillStyle::solid(0xff6020c0) } }, {}, square(0), square(400));
        file.tags().tag(kDefineMorphShape, morph, HeaderForm::Long);
        bytes.push_back(file.serialize());
        movies.push_back(std::make_unique<ScriptPlayer>(&player));
        ScriptPlayer& movie = *movies.back();
        movie.pushData(bytes.back().data(), static_cast<int32_t>(bytes.back().size()), true);
        while (movie.parseTags() == ScriptThread::kTagHandled) { }
        return movie;
    }
    // A node drawing into the display list's main surface.
    SObject* nodeFor(SCharacter* c, ScriptPlayer* movie = nullptr)
    {
        SObject* n = node();
        nodes.push_back(n);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        n->setCharacter(c);
        n->setMovie(movie);
        return n;
    }
    // A placed bitmap (kind 12) over a 32-bit store of the size.
    SCharacter* bitmapCharacter(int32_t width, int32_t height, uint8_t snapping)
    {
        stores.push_back(std::make_unique<BitmapBits>());
        BitmapBits* bits = stores.back().get();
        bits->allocate(5, width, height, nullptr, false, false);
        bits->setPixelSnapping(snapping);
        SCharacter* c = character(SCharacter::kGeneratedBitmap, SRECT { 0, width * 20, 0, height * 20 });
        c->payload = bits;
        return c;
    }
    static RenderContext scaled(double a, double d, int32_t tx, int32_t ty)
    {
        RenderContext context;
        context.matrix.setFixedIdentity();
        context.matrix.setA(a);
        context.matrix.setD(d);
        context.matrix.tx = tx;
        context.matrix.ty = ty;
        return context;
    }

    testing::TestRasterHost rasterHost;
    DisplayList list { &player, &rasterHost };
    RecordingRenderer renderer;
    DecoderLog decoderLog;
    // The renderer's decoders as they were (the fixture puts recording ones in place).
    const RenderObjectBuilder::GpuShapeDecoders decoders = RenderObjectBuilder::gpuShapeDecoders();
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<std::unique_ptr<ScriptPlayer>> movies;
    std::vector<std::unique_ptr<BitmapBits>> stores;
    int repaints = 0;
    std::vector<SObject*> nodes;
};

TEST_F(RenderObjects, ACollapsedAxisBuildsNothingFromVersion8)
{
    for (int32_t version : { 7, 8, 10 }) {
        ScriptPlayer& movie = loadMovie(version);
        SCharacter* shape = movie.findCharacter(1);
        ASSERT_NE(shape, nullptr);
        SObject* n = nodeFor(shape, &movie);
        ASSERT_EQ(n->getVersion(), version);
        RenderContext context = scaled(0, 0.2, 400, 400);
        context.matrix.setB(0);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        EXPECT_EQ(n->edges != nullptr, version < 8) << version;
        EXPECT_EQ(n->fills != nullptr, version < 8) << version;
        // The other axis collapsed too.
        SObject* m = nodeFor(shape, &movie);
        RenderContext flat = scaled(0.2, 0, 400, 400);
        RenderObjectBuilder::buildRenderObjects(m, flat, nullptr, false, false);
        // Every side is horizontal there: only the fills show that it was built.
        EXPECT_EQ(m->fills != nullptr, version < 8) << version;
        EXPECT_FALSE(player.abortRequested());
    }
}

TEST_F(RenderObjects, ShapesAreBuiltOnceAndRebuiltAfterAPointTest)
{
    ScriptPlayer& movie = loadMovie(10);
    SObject* n = nodeFor(movie.findCharacter(1), &movie);
    RenderContext context = scaled(0.2, 0.2, 0, 0);

    // A point test builds geometry without fill caches and says so.
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, true, false);
    ASSERT_NE(n->edges, nullptr);
    EXPECT_TRUE(n->flags() & SObject::kBuiltForHitTest);
    EXPECT_FALSE(n->fills->isPrepared());
    EXPECT_EQ(edgeList(n->edges).size(), 2u);
    REdge* firstBuild = n->edges;

    // A second point test reuses them.
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, true, false);
    EXPECT_EQ(n->edges, firstBuild);

    // Rendering rebuilds them with fills bound to the raster and clears the mark.
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    ASSERT_NE(n->edges, nullptr);
    EXPECT_FALSE(n->flags() & SObject::kBuiltForHitTest);
    EXPECT_EQ(n->fills->raster, list.raster());
    std::vector<REdge*> built = edgeList(n->edges);
    ASSERT_EQ(built.size(), 2u);
    // Device coordinates: twips x 0.2 (factor 4 raster units per pixel).
    EXPECT_EQ(built[0]->anchor1y, 20);
    EXPECT_EQ(built[0]->anchor2y, 120);

    // Later renders and point tests reuse the render objects.
    REdge* rendered = n->edges;
    RColor* fills = n->fills;
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, true, false);
    EXPECT_EQ(n->edges, rendered);
    EXPECT_EQ(n->fills, fills);
    EXPECT_FALSE(n->flags() & SObject::kBuiltForHitTest);

    n->freeRenderObjects();
    EXPECT_FALSE(n->hasRenderObjects());
}

TEST_F(RenderObjects, FillsBuiltWithoutARasterAreDroppedOnceTheNodeHasOne)
{
    ScriptPlayer& movie = loadMovie(10);
    SObject* n = nodeFor(movie.findCharacter(1), &movie);
    RenderContext context = scaled(0.2, 0.2, 0, 0);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    ASSERT_NE(n->fills, nullptr);
    // As if built before the node had a raster.
    n->fills->raster = nullptr;
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    ASSERT_NE(n->fills, nullptr);
    EXPECT_EQ(n->fills->raster, list.raster());
}

TEST_F(RenderObjects, TheFillRuleFlagCountsFromVersion10)
{
    for (int32_t version : { 9, 10 }) {
        ScriptPlayer& movie = loadMovie(version);
        SObject* n = nodeFor(movie.findCharacter(2), &movie);
        RenderContext context = scaled(0.2, 0.2, 0, 0);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        std::vector<REdge*> edges = edgeList(n->edges);
        ASSERT_FALSE(edges.empty());
        for (REdge* e : edges)
            EXPECT_EQ(e->rule, version >= 10 ? REdge::kNonZero : REdge::kEvenOdd) << version;
    }
}

TEST_F(RenderObjects, MorphShapesAreBuiltAtTheNodesRatio)
{
    ScriptPlayer& movie = loadMovie(10);
    SCharacter* morph = movie.findCharacter(3);
    ASSERT_NE(morph, nullptr);
    struct Case {
        uint16_t ratio;
        int32_t left;
    };
    // 0.2 raster units per twip: the square's left side at 0, 40 and 80.
    for (const Case& c : { Case { 0, 0 }, Case { 32768, 40 }, Case { 65535, 80 } }) {
        SObject* n = nodeFor(morph, &movie);
        n->setMorphRatio(c.ratio);
        RenderContext context = scaled(0.2, 0.2, 0, 0);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        std::vector<REdge*> edges = edgeList(n->edges);
        ASSERT_EQ(edges.size(), 2u) << c.ratio;
        EXPECT_EQ(std::min(edges[0]->anchor1x, edges[1]->anchor1x), c.left) << c.ratio;
        EXPECT_EQ(std::max(edges[0]->anchor1x, edges[1]->anchor1x), c.left + 80) << c.ratio;
        ASSERT_NE(n->fills, nullptr);
    }
    EXPECT_FALSE(player.abortRequested());

    // On the GPU the ratio goes to the decoded morph as a fraction, whatever the alpha.
    list.setGPUInterface(&renderer);
    SObject* n = nodeFor(morph, &movie);
    n->setMorphRatio(32768);
    RenderContext clear = scaled(0.2, 0.2, 0, 0);
    clear.colorTransform.alphaMultiplier = 0;
    clear.colorTransform.classify();
    RenderObjectBuilder::buildRenderObjects(n, clear, nullptr, false, false);
    EXPECT_EQ(decoderLog.calls, (std::vector<std::string> { "decode narrow", "shape 0.500000" }));
    EXPECT_FALSE(n->hasRenderObjects());
}

TEST_F(RenderObjects, AShapeBuiltForAMaskHasOneFillWithoutColour)
{
    ScriptPlayer& movie = loadMovie(10);
    SObject* n = nodeFor(movie.findCharacter(1), &movie);
    RenderContext context = scaled(0.2, 0.2, 0, 0);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, true);
    std::vector<REdge*> edges = edgeList(n->edges);
    ASSERT_EQ(edges.size(), 2u);
    for (REdge* e : edges) {
        ASSERT_NE(e->fill1, nullptr);
        EXPECT_EQ(e->fill1->type, RColor::kClip);
    }
}

TEST_F(RenderObjects, ClipLayerShapesAndMorphShapesBuildOneClipFill)
{
    ScriptPlayer& movie = loadMovie(10);
    for (uint16_t id : { 1, 3 }) {
        SObject* n = nodeFor(movie.findCharacter(id), &movie);
        n->setClipDepth(4);
        RenderContext context = scaled(0.2, 0.2, 0, 0);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        ASSERT_NE(n->fills, nullptr) << id;
        RColor* clip = n->fills;
        EXPECT_EQ(clip->type, RColor::kClip) << id;
        std::vector<REdge*> edges = edgeList(n->edges);
        ASSERT_EQ(edges.size(), 2u) << id;
        for (REdge* e : edges)
            EXPECT_EQ(e->fill1, clip) << id;
    }
}

TEST_F(RenderObjects, MalformedShapeDataAbortsTheContent)
{
    // A fill style table that claims three fills and ends.
    const std::vector<uint8_t> truncated { 0x03, 0x00 };
    ScriptPlayer& movie = loadMovie(10, &truncated);
    SObject* n = nodeFor(movie.findCharacter(1), &movie);
    RenderContext context = scaled(0.2, 0.2, 0, 0);
    ASSERT_FALSE(player.abortRequested());
    EXPECT_EQ(RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false), 0);
    EXPECT_TRUE(player.abortRequested());
}

TEST_F(RenderObjects, OneToOneBitmapsSnapTheirTranslationAsTheirModeSays)
{
    struct Case {
        uint8_t snapping;
        double scale;
        int32_t factor;
        int32_t tx;
        int32_t ty;
        int32_t expectTx;
        int32_t expectTy;
    };
    const Case cases[] = {
        // Auto at 1:1 (0.2 raster units per twip at factor 4): multiples of 4, halves rounded up.
        { BitmapBits::kSnapAuto, 0.2, 4, 101, -7, 100, -8 },
        { BitmapBits::kSnapAuto, 0.2, 4, 102, 6, 104, 8 },
        // Auto off 1:1 leaves it; always snaps at any scale; never leaves it.
        { BitmapBits::kSnapAuto, 0.3, 4, 101, -7, 101, -7 },
        { BitmapBits::kSnapAlways, 0.3, 4, 101, -7, 100, -8 },
        { BitmapBits::kSnapNever, 0.2, 4, 101, -7, 101, -7 },
        // Factor 1 never snaps; factor 2 snaps to even units.
        { BitmapBits::kSnapAlways, 0.05, 1, 101, -7, 101, -7 },
        { BitmapBits::kSnapAuto, 0.1, 2, 101, -7, 102, -6 },
    };
    for (const Case& c : cases) {
        list.raster()->factor = c.factor;
        SObject* n = nodeFor(bitmapCharacter(8, 8, c.snapping));
        RenderContext context = scaled(c.scale, c.scale, c.tx, c.ty);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        EXPECT_EQ(context.matrix.tx, c.expectTx) << int(c.snapping) << " " << c.scale;
        EXPECT_EQ(context.matrix.ty, c.expectTy) << int(c.snapping) << " " << c.scale;
        ASSERT_NE(n->fills, nullptr);
        EXPECT_EQ(n->fills->type, RColor::kBitmap);
        EXPECT_EQ(edgeList(n->edges).size(), 2u);
        n->freeRenderObjects();
    }
}

TEST_F(RenderObjects, AOneToOneBitmapMapsDevicePixelsToTexelsByAWholePixelShift)
{
    SObject* n = nodeFor(bitmapCharacter(8, 8, BitmapBits::kSnapAuto));
    stores.back()->setNotYetDrawn(true);
    RenderContext context = scaled(0.2, 0.2, 101, 203);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    ASSERT_NE(n->fills, nullptr);
    BitmapFillData* data = n->fills->bitmapData();
    ASSERT_NE(data, nullptr);
    // Snapped to (100, 204): 25 and 51 whole pixels.
    EXPECT_EQ(data->textureMatrix._fixed.a, 0x10000);
    EXPECT_EQ(data->textureMatrix._fixed.d, 0x10000);
    EXPECT_EQ(data->textureMatrix.tx, -25 * 0x10000);
    EXPECT_EQ(data->textureMatrix.ty, -51 * 0x10000);
    EXPECT_EQ(data->style, 0x43);
    EXPECT_FALSE(stores.back()->notYetDrawn());
    // The image rectangle's two sides, in raster units.
    std::vector<REdge*> edges = edgeList(n->edges);
    ASSERT_EQ(edges.size(), 2u);
    for (REdge* e : edges) {
        EXPECT_EQ(e->anchor1y, 204);
        EXPECT_EQ(e->anchor2y, 204 + 32);
        EXPECT_EQ(e->rule, REdge::kNonZero);
    }
}

TEST_F(RenderObjects, AClipLayerBitmapGetsAClipFillAndAPointTestNoCache)
{
    SObject* clip = nodeFor(bitmapCharacter(8, 8, BitmapBits::kSnapAlways));
    clip->setClipDepth(5);
    RenderContext context = scaled(0.2, 0.2, 101, 101);
    RenderObjectBuilder::buildRenderObjects(clip, context, nullptr, false, false);
    ASSERT_NE(clip->fills, nullptr);
    EXPECT_EQ(clip->fills->type, RColor::kClip);
    // A clip layer's placement is not prepared, so it is not snapped either.
    EXPECT_EQ(context.matrix.tx, 101);

    SObject* probe = nodeFor(bitmapCharacter(8, 8, BitmapBits::kSnapAlways));
    RenderContext probeContext = scaled(0.2, 0.2, 101, 101);
    RenderObjectBuilder::buildRenderObjects(probe, probeContext, nullptr, true, false);
    ASSERT_NE(probe->fills, nullptr);
    EXPECT_EQ(probe->fills->raster, nullptr);
    EXPECT_EQ(edgeList(probe->edges).size(), 2u);
}

TEST_F(RenderObjects, RectangleEdgesKeepTheirHorizontalSidesOnlyWhenExporting)
{
    MATRIX m;
    m.setFixedIdentity();
    const SRECT rect { 0, 100, 0, 60 };
    RColor fill;

    REdge* plain = nullptr;
    RenderObjectBuilder::addTransformedRectEdges(rect, m, &fill, nullptr, &plain, nullptr, &player, nullptr);
    std::vector<REdge*> sides = edgeList(plain);
    ASSERT_EQ(sides.size(), 2u);
    // Drawn 0 -> 3 -> 2 -> 1 -> 0: the left side upwards (reversed), the right side downwards.
    EXPECT_EQ(sides[1]->anchor1x, 0);
    EXPECT_EQ(sides[1]->dir, -1);
    EXPECT_EQ(sides[0]->anchor1x, 100);
    EXPECT_EQ(sides[0]->dir, 1);
    for (REdge* e : sides) {
        EXPECT_EQ(e->rule, REdge::kNonZero);
        EXPECT_EQ(e->fill1, &fill);
        EXPECT_EQ(e->fill2, nullptr);
        EXPECT_TRUE(e->isLine);
        EXPECT_EQ(e->anchor1y, 0);
        EXPECT_EQ(e->anchor2y, 60);
    }

    list.setExporting(true);
    for (int32_t version : { 0, 9 }) {
        // The player's content version comes from its root movie (none: 0).
        if (version)
            player.attachStage(std::make_unique<FakeDisplay>(&repaints), std::make_unique<FakeMovie>(24, version));
        ASSERT_EQ(player.getContentVersion(), version);
        REdge* exported = nullptr;
        RenderObjectBuilder::addTransformedRectEdges(rect, m, &fill, &list, &exported, nullptr, &player, nullptr);
        std::vector<REdge*> all = edgeList(exported);
        ASSERT_EQ(all.size(), 4u) << version;
        for (REdge* e : all)
            EXPECT_EQ(e->rule, version >= 9 ? REdge::kEvenOdd : REdge::kNonZero) << version;
    }
}

TEST_F(RenderObjects, RectangleStrokesGoThroughTheOutliner)
{
    MATRIX m;
    m.setFixedIdentity();
    RColor fill;
    REdgeAllocator store;
    REdge* head = nullptr;
    StrokeOutliner outliner;
    outliner.init(10, &store, &head, 1, 0, 0);
    REdge* plain = nullptr;
    RenderObjectBuilder::addTransformedRectEdges(
        { 0, 100, 0, 60 }, m, &fill, nullptr, &plain, &outliner, &player, nullptr);
    // No fill edges: the sides became one closed outline, a pixel wide, of the rectangle's fill.
    EXPECT_EQ(plain, nullptr);
    std::set<int32_t> columns;
    for (REdge* e : edgeList(head)) {
        EXPECT_EQ(e->tag, StrokeOutliner::kStrokeTag);
        EXPECT_EQ(e->fill1, &fill);
        if (e->anchor1x == e->anchor2x)
            columns.insert(e->anchor1x);
    }
    EXPECT_EQ(columns, (std::set<int32_t> { 0, 1, 100, 101 }));
}

TEST_F(RenderObjects, BitmapRectanglesGrowToWholePixelsWhenTheirBorderIsTransparent)
{
    list.raster()->factor = 4;
    SCharacter* c = bitmapCharacter(4, 4, BitmapBits::kSnapNever);
    BitmapBits* bits = stores.back().get();
    // A transparent store: its border is fully transparent.
    RColor fill;
    fill.setBitmap(nullptr, bits, MATRIX {}, true, true);
    MATRIX m;
    m.setFixedIdentity();
    m.setA(0.3);
    m.setD(0.3);
    m.tx = 1;
    m.ty = 2;
    REdge* head = nullptr;
    RenderObjectBuilder::addTransformedRectEdges(c->bounds, m, &fill, &list, &head, nullptr, &player, bits);
    std::vector<REdge*> sides = edgeList(head);
    ASSERT_EQ(sides.size(), 2u);
    EXPECT_TRUE(bits->transparentEdge());
    // x from 1 to 1 + 24 = 25 grows to 0..28; y from 2 to 26 to 0..28.
    EXPECT_EQ(std::min(sides[0]->anchor1x, sides[1]->anchor1x), 0);
    EXPECT_EQ(std::max(sides[0]->anchor1x, sides[1]->anchor1x), 28);
    EXPECT_EQ(sides[0]->anchor1y, 0);
    EXPECT_EQ(sides[0]->anchor2y, 28);
}

TEST_F(RenderObjects, BitmapEdgesSnapInwardToWholePixels)
{
    REdgeAllocator store;
    auto vertical = [&](REdge* next, int32_t x, int32_t y0, int32_t y1) {
        REdge* e = store.allocateEdge();
        *e = {};
        e->next = next;
        e->anchor1x = e->controlx = e->anchor2x = x;
        e->anchor1y = y0;
        e->anchor2y = y1;
        e->controly = (y0 + y1) / 2;
        e->isLine = 1;
        return e;
    };
    struct Case {
        int32_t a;
        int32_t b;
        int32_t y0;
        int32_t y1;
        int32_t expectA;
        int32_t expectB;
        int32_t expectY0;
        int32_t expectY1;
    };
    const Case cases[] = {
        { 5, 50, 3, 41, 8, 48, 4, 40 },
        // Reversed order: B rounds up and A down.
        { 50, 5, 3, 41, 48, 8, 4, 40 },
        // Within 4 pixels on either axis: unchanged there.
        { 5, 20, 3, 18, 5, 20, 3, 18 },
    };
    for (const Case& c : cases) {
        REdge* head = vertical(vertical(nullptr, c.b, c.y0, c.y1), c.a, c.y0, c.y1);
        RenderObjectBuilder::snapBitmapEdges(head, 4);
        EXPECT_EQ(head->anchor1x, c.expectA);
        EXPECT_EQ(head->next->anchor2x, c.expectB);
        EXPECT_EQ(head->anchor1y, c.expectY0);
        EXPECT_EQ(head->next->anchor2y, c.expectY1);
    }
    // Three edges, or sides of different heights, are no bitmap rectangle: left alone.
    REdge* three = vertical(vertical(vertical(nullptr, 5, 3, 41), 50, 3, 41), 90, 3, 41);
    RenderObjectBuilder::snapBitmapEdges(three, 4);
    EXPECT_EQ(three->anchor1x, 90);
    EXPECT_EQ(three->next->anchor1x, 50);
    REdge* uneven = vertical(vertical(nullptr, 5, 3, 41), 50, 3, 45);
    RenderObjectBuilder::snapBitmapEdges(uneven, 4);
    EXPECT_EQ(uneven->anchor1x, 50);
}

TEST_F(RenderObjects, TheGpuDrawsBitmapsAtOnceAndKeepsNothingOnTheNode)
{
    list.setGPUInterface(&renderer);
    SObject* n = nodeFor(bitmapCharacter(8, 4, BitmapBits::kSnapNever));
    stores.back()->setNotYetDrawn(true);
    RenderContext context = scaled(0.3, 0.3, 0, 0);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    EXPECT_EQ(renderer.calls, (std::vector<std::string> { "bitmap 20.000000", "rect 0 0 160 80" }));
    EXPECT_FALSE(n->hasRenderObjects());
    EXPECT_FALSE(stores.back()->notYetDrawn());

    // A clip layer draws opaque black; while a hit test runs the software form is built instead.
    renderer.calls.clear();
    n->setClipDepth(3);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
    EXPECT_EQ(renderer.calls, (std::vector<std::string> { "colour 4278190080", "rect 0 0 160 80" }));
    renderer.calls.clear();
    player.changeBusyCount(0);
    RenderObjectBuilder::buildRenderObjects(n, context, nullptr, true, false);
    player.changeBusyCount(1);
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_TRUE(n->hasRenderObjects());
}

// The renderer maps a paint from the character's twips: 20 twips a bitmap pixel at every scale. One
// to one, the paint moves back by the fraction of a device pixel the raster drops from the
// translation (it takes texels from whole pixels); smoothing is the bitmap's, but where the raster
// would not smooth: a plain placement, a texel a device pixel across at whole pixels.
TEST_F(RenderObjects, GpuBitmapPaintsMapPixelsToTwipsAndSampleWhereTheRasterDoes)
{
    struct Case {
        double scale;
        int32_t tx;
        int32_t ty;
        uint8_t snapping;
        bool smoothing;
        float paintTx;
        float paintTy;
        bool smoothed;
    };
    const Case cases[] = {
        // One to one at factor 4 (0.2 raster units a twip), not snapped: 101 and 203 raster units
        // sample from 100 and 200, a quarter and three quarters of a pixel back: -5 and -15 twips.
        { 0.2, 101, 203, BitmapBits::kSnapNever, false, -5, -15, false },
        // Snapped by auto to (100, 204): nothing left to move, and at whole pixels one to one the
        // raster does not smooth what asks for it.
        { 0.2, 101, 203, BitmapBits::kSnapAuto, true, 0, 0, false },
        // Off one to one the raster samples through the exact matrix, smoothed.
        { 0.3, 101, 203, BitmapBits::kSnapNever, true, 0, 0, true },
    };
    list.setGPUInterface(&renderer);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " snapping " + std::to_string(c.snapping));
        SCharacter* bitmap = bitmapCharacter(8, 4, c.snapping);
        stores.back()->setSmoothing(c.smoothing);
        SObject* n = nodeFor(bitmap);
        renderer.paints.clear();
        RenderContext context = scaled(c.scale, c.scale, c.tx, c.ty);
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, false);
        ASSERT_EQ(renderer.paints.size(), 1u);
        const BitmapPaint& paint = renderer.paints[0];
        EXPECT_EQ(paint.matrix[0], 20.0f);
        EXPECT_EQ(paint.matrix[1], 0.0f);
        EXPECT_EQ(paint.matrix[2], 0.0f);
        EXPECT_EQ(paint.matrix[3], 20.0f);
        EXPECT_NEAR(paint.matrix[4], c.paintTx, 0.01);
        EXPECT_NEAR(paint.matrix[5], c.paintTy, 0.01);
        EXPECT_EQ(paint.smooth, c.smoothed);
    }
}

TEST_F(RenderObjects, GpuShapesAreDecodedOncePerCharacterAndMode)
{
    ScriptPlayer& movie = loadMovie(10);
    list.setGPUInterface(&renderer);
    renderer.cache.setLimit(ShapeCache::kRendererLimit);
    SCharacter* shape = movie.findCharacter(1);
    SObject* a = nodeFor(shape, &movie);
    SObject* b = nodeFor(shape, &movie);
    RenderContext context = scaled(0.2, 0.2, 0, 0);
    RenderObjectBuilder::buildRenderObjects(a, context, nullptr, false, false);
    RenderObjectBuilder::buildRenderObjects(b, context, nullptr, false, false);
    renderer.buildingMask = true;
    RenderObjectBuilder::buildRenderObjects(a, context, nullptr, false, false);
    EXPECT_EQ(decoderLog.calls,
        (std::vector<std::string> {
            "decode narrow", "shape 0.000000", "shape 0.000000", "decode narrow", "shape 0.000000" }));
    EXPECT_NE(shape->gpuShapes[SCharacter::kGpuNormal], nullptr);
    EXPECT_NE(shape->gpuShapes[SCharacter::kGpuMask], nullptr);
    EXPECT_FALSE(a->hasRenderObjects());

    // A shape of tag 83 whose bounds reach x = 32768 is decoded with 32-bit coordinates.
    renderer.buildingMask = false;
    decoderLog.calls.clear();
    RenderObjectBuilder::buildRenderObjects(nodeFor(movie.findCharacter(2), &movie), context, nullptr, false, false);
    EXPECT_EQ(decoderLog.calls, (std::vector<std::string> { "decode format2 wide", "shape 0.000000" }));

    // Fully transparent content draws nothing outside a mask.
    decoderLog.calls.clear();
    RenderContext clear = context;
    clear.colorTransform.alphaMultiplier = 0;
    clear.colorTransform.classify();
    RenderObjectBuilder::buildRenderObjects(a, clear, nullptr, false, false);
    EXPECT_TRUE(decoderLog.calls.empty());
}

// The scale-9 mapping in force reaches the GPU shape in the renderer's form.
TEST_F(RenderObjects, GpuShapesDrawUnderTheScale9MappingInForce)
{
    ScriptPlayer& movie = loadMovie(10);
    list.setGPUInterface(&renderer);
    SObject* a = nodeFor(movie.findCharacter(1), &movie);
    RenderContext context = scaled(1, 1, 0, 0);
    Scale9Mapping mapping;
    mapping.init(&rasterHost, context.matrix);
    mapping.grid = { 30, 70, 30, 70 };
    // The centre column stretches three times about x = 30.
    mapping.cells[1].setFromDoubles(3, 0, 0, 1, -60, 0);
    RenderObjectBuilder::buildRenderObjects(a, context, &mapping, false, false);
    RenderObjectBuilder::buildRenderObjects(a, context, nullptr, false, false);
    EXPECT_EQ(decoderLog.calls,
        (std::vector<std::string> { "decode narrow", "shape 0.000000 grid 30 70 maps 50 to 90", "shape 0.000000" }));
}

TEST_F(RenderObjects, EvictedGpuShapesClearTheirCharactersSlots)
{
    ScriptPlayer& movie = loadMovie(10);
    list.setGPUInterface(&renderer);
    renderer.cache.setLimit(1000);
    decoderLog.shapeSize = 600;
    SCharacter* first = movie.findCharacter(1);
    SCharacter* second = movie.findCharacter(2);
    RenderContext context = scaled(0.2, 0.2, 0, 0);
    RenderObjectBuilder::buildRenderObjects(nodeFor(first, &movie), context, nullptr, false, false);
    ASSERT_NE(first->gpuShapes[SCharacter::kGpuNormal], nullptr);
    RenderObjectBuilder::buildRenderObjects(nodeFor(second, &movie), context, nullptr, false, false);
    EXPECT_EQ(first->gpuShapes[SCharacter::kGpuNormal], nullptr);
    EXPECT_NE(second->gpuShapes[SCharacter::kGpuNormal], nullptr);
    EXPECT_EQ(renderer.cache.totalBytes(), 600u);

    // A shape larger than the whole budget stays as the only entry.
    decoderLog.shapeSize = 5000;
    RenderObjectBuilder::buildRenderObjects(nodeFor(first, &movie), context, nullptr, false, false);
    EXPECT_EQ(second->gpuShapes[SCharacter::kGpuNormal], nullptr);
    EXPECT_NE(first->gpuShapes[SCharacter::kGpuNormal], nullptr);
    EXPECT_EQ(renderer.cache.totalBytes(), 5000u);
    renderer.cache.clear();
    EXPECT_EQ(first->gpuShapes[SCharacter::kGpuNormal], nullptr);
}

TEST_F(RenderObjects, KindsDrawnElsewhereGoToTheirHooks)
{
    std::vector<int32_t> seen;
    static std::vector<int32_t>* s_seen;
    s_seen = &seen;
    RenderObjectBuilder::Hooks saved = RenderObjectBuilder::hooks();
    RenderObjectBuilder::hooks().editText = [](const RenderObjectBuilder::BuildRequest& r) {
        s_seen->push_back(r.node->kind());
        return 0;
    };
    RenderObjectBuilder::hooks().video = RenderObjectBuilder::hooks().editText;
    RenderObjectBuilder::hooks().textLineMask = RenderObjectBuilder::hooks().editText;
    RenderContext context = scaled(0.2, 0.2, 0, 0);
    for (int32_t kind : { SCharacter::kEditText, SCharacter::kVideo, SCharacter::kStaticText, SCharacter::kButton,
             SCharacter::kSprite, SCharacter::kTextLine }) {
        SObject* n = nodeFor(character(kind, SRECT { 0, 100, 0, 100 }));
        RenderObjectBuilder::buildRenderObjects(n, context, nullptr, false, kind == SCharacter::kTextLine);
        EXPECT_FALSE(n->hasRenderObjects()) << kind;
    }
    EXPECT_EQ(seen, (std::vector<int32_t> { SCharacter::kEditText, SCharacter::kVideo, SCharacter::kTextLine }));
    RenderObjectBuilder::hooks() = saved;
}

} // namespace
} // namespace tapestry::test

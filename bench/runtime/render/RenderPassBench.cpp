// The render pass over a stage of 100 sprites holding 100 rectangles each (10,101 nodes), without
// painting: with a dirty area of one rectangle only the nodes it meets are handed to the raster, with
// the whole stage dirty every one is. And one node of 16 solid rectangles handed to the raster or
// written with a drawing target's rectangle fill.
#include "runtime/display/RenderPass.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace tapestry {
namespace {

constexpr int kSprites = 100;
// Ten by ten sprites of ten by ten cells at kCell pixels give 10 * 10 * 10 = 1000 pixels a side,
// which is the size of the target buffer. Changing a count means changing the layout in
// buildGrid() too.
constexpr int kShapesPerSprite = 100;
// Edge coordinates and node bounds are pixels times this factor, and the raster is attached with
// the same value, so the two must stay in step. Dirty rectangles are given in plain pixels.
constexpr int32_t kFactor = 4;
constexpr int32_t kCell = 10; // pixels per rectangle

// A drawing interface that takes every rectangle and draws nothing.
class NullCompositing final : public IGPUCompositing {
public:
    bool fillRect(int32_t, int32_t, int32_t, int32_t, uint32_t, const RenderContext&) override { return true; }
    bool compositeNode(SObject*, int32_t, const ColorTransform&) override { return true; }
    void openHook() override { }
    bool copyToScratch(const SRECT&) override { return false; }
    bool fill(const SRECT*, uint32_t) override { return true; }
    bool query7() const override { return false; }
    bool query8() const override { return false; }
    bool query9() const override { return false; }
    bool query10() const override { return false; }
    bool query11() const override { return false; }
    bool query12() const override { return false; }
    bool query13() const override { return false; }
    void drawHook() override { }
    void clearGpuNewer() override { }
    bool setRenderArea(int32_t, const SRECT*) override { return false; }
    bool readPixels(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
    bool drawShifted(int32_t, int32_t, int32_t, int32_t) override { return false; }
    int32_t countQuery() const override { return 0; }
};

// Same size and format as the plain buffer that Stage uses otherwise, so the two kinds of run
// differ just in having a drawing interface.
class DrawingBuffer final : public PixelBuffer {
public:
    DrawingBuffer()
        : PixelBuffer(1000, 1000, PixelBuffer::kARGB32)
    {
    }
    IGPUCompositing* drawingInterface() const override { return &m_drawing; }

private:
    // Mutable because drawingInterface() is const but hands out a non-const pointer. The pointer
    // is valid as long as this buffer lives.
    mutable NullCompositing m_drawing;
};

class Stage {
public:
    explicit Stage(bool drawingTarget)
    {
        player.setRootMovieVersion(10);
        screen = drawingTarget ? std::make_unique<DrawingBuffer>()
                               : std::make_unique<PixelBuffer>(1000, 1000, PixelBuffer::kARGB32);
        screen->lockPixels(nullptr, 1);
        raster.attachTarget(screen.get(), nullptr, kFactor);
        root = SObject::create(&player);
        root->setVisible(true);
    }
    // The body runs before the members are destroyed, so the objects go while the player, the
    // raster and the collector still exist.
    ~Stage() { fixture.gc->destroyAllObjects(); }

    // Puts the new node at the head of the parent's child list, so siblings end up in the reverse
    // order of their creation. The parent must not be null.
    SObject* add(SObject* parent)
    {
        SObject* n = SObject::create(&player);
        n->setParent(parent);
        n->setNextSibling(parent->firstChild());
        parent->setFirstChild(n);
        n->setVisible(true);
        return n;
    }
    // A rectangle of pixels as two vertical edges over its own solid fill.
    void addRect(SObject* n, SRECT pixels, uint32_t colour)
    {
        // One fill is shared by both edges below and linked into the node's list, so it has to
        // outlive the edges that point to it.
        auto* fill = new RColor();
        fill->setSolid(nullptr, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff, 255);
        fill->buildCache(&raster);
        fill->next = n->fills;
        n->fills = fill;
        // The right edge is made first because edges are prepended: the left one then stands at
        // the head of the list.
        for (int32_t x : { pixels.xmax, pixels.xmin }) {
            REdge* e = playerEdgeAllocator(&player)->allocateEdge();
            *e = {};
            e->anchor1x = e->controlx = e->anchor2x = x * kFactor;
            e->anchor1y = pixels.ymin * kFactor;
            e->anchor2y = pixels.ymax * kFactor;
            // The control point of a straight edge is its midpoint. Rows 0 to 900 become 0 to
            // 3600, with the control at 1800.
            e->controly = (e->anchor1y + e->anchor2y) / 2;
            e->isLine = 1;
            e->rule = REdge::kNonZero;
            // The left edge adds one to the winding and the right edge takes it away, so under the
            // non-zero rule the area between them is inside and the area beyond is not.
            e->dir = x == pixels.xmin ? 1 : -1;
            e->fill1 = fill;
            e->next = n->edges;
            n->edges = e;
        }
        // Scaled like the edges, then merged with what the node already covers, so a node that
        // gets several rectangles ends with a box around them all.
        SRECT bounds = { pixels.xmin * kFactor, pixels.xmax * kFactor, pixels.ymin * kFactor, pixels.ymax * kFactor };
        SRECT::unionOf(bounds, bounds, n->boundsCache());
        n->setBoundsCache(bounds);
    }
    void buildGrid()
    {
        for (int i = 0; i < kSprites; ++i) {
            SObject* sprite = add(root);
            // Sprite 23 is in column 3 of row 2, so its corner lies at pixel (300, 200).
            int32_t sx = (i % 10) * kCell * 10;
            int32_t sy = (i / 10) * kCell * 10;
            // Set by hand because addRect() widens the bounds of the shape node alone, not those
            // of its parent. For sprite 23 the box is 1200 to 1600 by 800 to 1200 in scaled units.
            sprite->setBoundsCache(
                { sx * kFactor, (sx + kCell * 10) * kFactor, sy * kFactor, (sy + kCell * 10) * kFactor });
            for (int j = 0; j < kShapesPerSprite; ++j) {
                int32_t x = sx + (j % 10) * kCell;
                int32_t y = sy + (j / 10) * kCell;
                addRect(add(sprite), { x, x + kCell, y, y + kCell }, 0xff000000u | static_cast<uint32_t>(j));
            }
        }
    }
    void render(const SRECT& dirty)
    {
        // The same raster serves all iterations, so it is reset before the pass hands it nodes
        // again.
        raster.resetEdges();
        raster.setClipRects(&dirty, 1);
        RenderContext context;
        RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
    }

    // Declaration order matters: the player is built from the registry and the collector, the
    // raster from its host. Destruction runs backwards, so the raster goes before the screen it is
    // attached to.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    testing::TestRasterHost rasterHost;
    std::unique_ptr<PixelBuffer> screen;
    RRaster raster { &rasterHost };
    SObject* root;
};

void BM_RenderPassOneCellDirty(benchmark::State& state)
{
    Stage stage(false);
    stage.buildGrid();
    // This area is exactly cell 0 of sprite 55, whose corner is at (500, 500); neighbouring cells
    // do no more than touch its border.
    for (auto _ : state)
        stage.render({ 500, 510, 500, 510 });
}
BENCHMARK(BM_RenderPassOneCellDirty);

void BM_RenderPassWholeStageDirty(benchmark::State& state)
{
    Stage stage(false);
    stage.buildGrid();
    for (auto _ : state)
        stage.render({ 0, 1000, 0, 1000 });
    // Counts the 10,000 rectangles of a pass; the root and the sprites are left out.
    state.SetItemsProcessed(state.iterations() * kSprites * kShapesPerSprite);
}
BENCHMARK(BM_RenderPassWholeStageDirty);

// One node of 16 solid rectangles, painted: through the rasterizer, or through the drawing target.
void solidRects(benchmark::State& state, bool drawingTarget)
{
    Stage stage(drawingTarget);
    SObject* node = stage.add(stage.root);
    // Columns 50 pixels wide with gaps of 10, the last from 900 to 950, so they never overlap and
    // all fit the target.
    for (int32_t i = 0; i < 16; ++i)
        stage.addRect(node, { i * 60, i * 60 + 50, 0, 900 }, 0xff102030);
    for (auto _ : state) {
        stage.render({ 0, 1000, 0, 1000 });
        // Flushed inside the timed loop, so painting is part of the measurement here, unlike in
        // the two grid benchmarks.
        stage.raster.flushLayer();
    }
}
void BM_SixteenSolidRectsRasterized(benchmark::State& state) { solidRects(state, false); }
void BM_SixteenSolidRectsDirect(benchmark::State& state) { solidRects(state, true); }
BENCHMARK(BM_SixteenSolidRectsRasterized);
BENCHMARK(BM_SixteenSolidRectsDirect);

} // namespace
} // namespace tapestry

// A frame of 1000 x 1000 pixels painted at factor 4 over a background: an opaque placed bitmap at
// whole pixels, unscaled, with a translucent band across it (800 x 800 inside the frame, or over the
// whole frame hiding 100 strips), copied into the target (its fill held by the target, hidden shapes
// dropped) beside the same frame painted the general way (the bitmap-filled rectangle sampled by the
// rasterizer; the target composites bitmaps itself).
#include "runtime/display/RenderPass.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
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

// Times one frame painted from a small hand-built display tree: a root, optional strips, an opaque
// bitmap and a translucent band. The BitmapStage constructor does the one-time work, so paint()
// covers just the target, the background, the tree walk and the flush. Both benchmarks share that
// stage and differ in the target's class alone, whose compositesBitmapsItself() answer selects the
// path. After the timed loop checkPainted() compares pixels with the values the constructor wrote,
// so a frame that drew nothing is reported as an error, not as a fast result.
constexpr int32_t kFactor = 4;
constexpr int32_t kFrame = 1000;
constexpr int32_t kBitmap = 800;

class GeneralPathBuffer final : public PixelBuffer {
public:
    GeneralPathBuffer()
        : PixelBuffer(kFrame, kFrame, PixelBuffer::kARGB32)
    {
    }
    bool compositesBitmapsItself() const override { return true; }
};

class BitmapStage {
public:
    BitmapStage(bool general, bool covering)
        : m_size(covering ? kFrame : kBitmap)
    {
        player.setRootMovieVersion(10);
        raster.factor = kFactor;
        screen = general ? std::make_unique<GeneralPathBuffer>()
                         : std::make_unique<PixelBuffer>(kFrame, kFrame, PixelBuffer::kARGB32);
        screen->lockPixels(nullptr, 1);
        const int32_t size = m_size;
        bits.allocate(5, size, size, nullptr, false, false);
        bits.setHasAlpha(false);
        bits.setPixelSnapping(BitmapBits::kSnapAuto);
        bits.lockBits(1);
        uint8_t* row = bits.getPixels();
        // Rows advance by rowBytes(), not size * 4, because a row's stride may be wider than its
        // pixels. Red comes from the column and green from the row, so a shifted or scaled copy
        // shows up in painted(), which repeats this formula and must change with it.
        for (int32_t y = 0; y < size; ++y, row += bits.rowBytes()) {
            auto* p = reinterpret_cast<uint32_t*>(row);
            for (int32_t x = 0; x < size; ++x)
                p[x] = 0xff000000u | static_cast<uint32_t>((x * 7) & 0xff) << 16 | static_cast<uint32_t>(y & 0xff) << 8;
        }
        bits.unlockBits();
        character.type = SCharacter::kGeneratedBitmap;
        // Bounds are in twentieths of a pixel, 16000 for 800 pixels, ordered x min, x max, y min,
        // y max.
        character.bounds = { 0, size * 20, 0, size * 20 };
        character.edgeBounds = character.bounds;
        character.payload = &bits;

        root = listNode();
        if (covering) {
            // Shapes the bitmap hides: 100 slanted strips.
            for (int32_t i = 0; i < 100; ++i) {
                SObject* strip = listNode();
                auto* under = new RColor();
                under->setSolid(nullptr, static_cast<uint8_t>(i * 2), 0x80, 0x40, 0xff);
                under->buildCache(&raster);
                strip->fills = under;
                // Each strip is 8 pixels wide, starts 10 pixels after the previous one and leans
                // 40 pixels to the right down the frame. The + 1 and + 3 are raster units,
                // quarters of a pixel at factor 4, so the edges miss whole pixels.
                const int32_t x = i * 10;
                addEdge(strip, x * kFactor + 1, 0, (x + 40) * kFactor + 3, kFrame * kFactor, under);
                addEdge(strip, (x + 8) * kFactor + 1, 0, (x + 48) * kFactor + 3, kFrame * kFactor, under);
                strip->setBoundsCache({ 0, kFrame * kFactor, 0, kFrame * kFactor });
                append(root, strip);
            }
        }
        SObject* bitmap = listNode();
        bitmap->setCharacter(&character);
        MATRIX m;
        m.setFixedIdentity();
        // Takes twentieths to raster units: 16000 * 4 / 20 = 3200, which is 800 pixels at factor
        // 4. One texel therefore covers exactly one pixel, and the translation below is a whole
        // number of pixels (400 raster units for 100), as the copied path needs.
        m.setA(kFactor / 20.0);
        m.setD(kFactor / 20.0);
        m.tx = covering ? 0 : 100 * kFactor;
        m.ty = covering ? 0 : 100 * kFactor;
        bitmap->setMatrix(m);
        append(root, bitmap);
        SObject* band = listNode();
        auto* fill = new RColor();
        fill->setSolid(nullptr, 0xff, 0x20, 0x00, 0x80);
        fill->buildCache(&raster);
        band->fills = fill;
        const int32_t points[4][2] = { { 10, 300 }, { 990, 420 }, { 990, 500 }, { 10, 380 } };
        // The modulo closes the outline: the last edge runs from (10, 380) back to (10, 300).
        for (int i = 0; i < 4; ++i) {
            const int32_t* a = points[i];
            const int32_t* b = points[(i + 1) % 4];
            addEdge(band, a[0] * kFactor + 1, a[1] * kFactor, b[0] * kFactor + 1, b[1] * kFactor, fill);
        }
        append(root, band);
        // Bounds are set by hand, in raster units, and span the whole frame for each node, wider
        // than the bitmap or band really is.
        for (SObject* n : { root, bitmap, band })
            n->setBoundsCache({ 0, kFrame * kFactor, 0, kFrame * kFactor });
    }
    ~BitmapStage()
    {
        // The next sibling is read before destroy(), after which the child must not be touched.
        // The root then drops its pointer to the destroyed children before it goes too. The player
        // and the list are members, so they still exist while this body runs.
        for (SObject* child = root->firstChild(); child;) {
            SObject* next = child->nextSibling();
            child->destroy();
            child = next;
        }
        root->setFirstChild(nullptr);
        root->destroy();
    }

    void paint()
    {
        raster.attachTarget(screen.get(), nullptr, kFactor);
        raster.resetEdges();
        // The clip is in whole pixels, 0 to 1000, unlike the edges and cached bounds, which are
        // multiplied by kFactor.
        const SRECT dirty { 0, kFrame, 0, kFrame };
        raster.setClipRects(&dirty, 1);
        // The channels go in lowest byte first: 0x80, 0x90, 0xa0 reads back as 0xffa09080, the
        // value painted() expects outside the bitmap.
        raster.addBackground(0x80, 0x90, 0xa0, false, nullptr, 0);
        RenderContext context;
        RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
        raster.flushLayer();
    }

private:
    // Returns a visible node that is not yet linked to a parent. A surface reference is taken for
    // each node before the surface is handed to it.
    SObject* listNode()
    {
        SObject* n = SObject::create(&player);
        n->setVisible(true);
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        return n;
    }
    // Adds at the end of the sibling list, so children keep the order of the calls: strips, then
    // the bitmap over them, then the band on top. Adding the bitmap earlier would leave the strips
    // unhidden.
    static void append(SObject* parent, SObject* child)
    {
        child->setParent(parent);
        SObject* last = parent->firstChild();
        if (!last) {
            parent->setFirstChild(child);
            return;
        }
        while (last->nextSibling())
            last = last->nextSibling();
        last->setNextSibling(child);
    }
    void addEdge(SObject* n, int32_t x0, int32_t y0, int32_t x1, int32_t y1, RColor* fill)
    {
        REdge::addLine({ x0, y0 }, { x1, y1 }, fill, REdge::kNonZero, false, &n->edges, playerEdgeAllocator(&player));
    }

    // Declaration order matters, since members are built from top to bottom: the player takes the
    // registry and the collector, the list takes the player and the host, and raster refers to the
    // list's rasterizer.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    testing::TestRasterHost rasterHost;
    DisplayList list { &player, &rasterHost };
    RRaster& raster = *list.raster();
    std::unique_ptr<PixelBuffer> screen;
    BitmapBits bits;
    SCharacter character {};
    SObject* root = nullptr;
    int32_t m_size;

public:
    // The pixels the frame must show: the bitmap's texel inside it, the background outside.
    bool painted() const
    {
        // With the bitmap at 100, frame pixel (150, 650) is texel (50, 550): 350 & 0xff = 0x5e and
        // 550 & 0xff = 0x26, giving 0xff5e2600. The band spans roughly rows 317 to 397 at that
        // column, so it doesn't tint the sample. Pixel (50, 50) is background only when the bitmap
        // leaves a margin.
        const int32_t origin = m_size == kFrame ? 0 : 100;
        const int32_t x = 150 - origin;
        const int32_t y = 650 - origin;
        return screen->pixelAt(150, 650)
            == (0xff000000u | static_cast<uint32_t>((x * 7) & 0xff) << 16 | static_cast<uint32_t>(y & 0xff) << 8)
            && (origin == 0 || screen->pixelAt(50, 50) == 0xffa09080u);
    }
};

void checkPainted(benchmark::State& state, const BitmapStage& stage)
{
    if (!stage.painted())
        state.SkipWithError("the frame was not painted");
}

// Arguments: 0 the 800 x 800 bitmap inside the frame, 1 a bitmap over the whole frame hiding 100
// slanted strips.
void BM_BitmapFrameCopied(benchmark::State& state)
{
    BitmapStage stage(false, state.range(0) != 0);
    for (auto _ : state)
        stage.paint();
    checkPainted(state, stage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitmapFrameCopied)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BitmapFramePaintedAsFill(benchmark::State& state)
{
    BitmapStage stage(true, state.range(0) != 0);
    for (auto _ : state)
        stage.paint();
    checkPainted(state, stage);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitmapFramePaintedAsFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry

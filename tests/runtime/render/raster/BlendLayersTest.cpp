/*
 * Paints stacks of blend layers over an opaque backdrop through RRaster and compares single pixels
 * with blend formulas written out here in integer arithmetic. The painting tests share one path: a
 * LayerScene is built, openLayer() puts a mode on a BlendLayerStack, rect() adds a fill carrying
 * that stack, paint() flushes, and at() reads the result. Expected words are derived from the
 * fills' own `current` colours after painting, so they test the blending and not how a solid
 * colour is prepared. The later tests paint nothing and look at the bookkeeping instead: how
 * addShape() numbers, extends and copies a stack, and how LayerRecord builds, caches and iterates
 * its colour tables.
 */
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/LayerShader.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/TempAlloc.h"
#include "runtime/render/shaders/ShaderInstance.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>

namespace tapestry {
namespace {

using testing::TestRasterHost;
using testing::TestShape;

// Divides by 255, rounding down, without a division. It is exact over the products used here, 0 to
// 65025: 65025 gives (65025 + 254 + 1) >> 8 = 255, while 254 gives 0 and 255 gives 1.
int by255(int x) { return (x + (x >> 8) + 1) >> 8; }

// The formulas of the modes these tests blend with, written out as the reference.
RGBI reference(uint8_t mode, RGBI s, RGBI d)
{
    // Lanes go through signed int so that the differences and products below are plain int
    // arithmetic. The formulas expect premultiplied lanes, no larger than their alpha, which keeps
    // the multiply sum within 255 * 255.
    int sa = static_cast<int>(s.alpha());
    int da = static_cast<int>(d.alpha());
    auto lane = [&](uint32_t su, uint32_t du) {
        int sv = static_cast<int>(su);
        int dv = static_cast<int>(du);
        switch (mode) {
        case kBlendMultiply:
            // With sa = 128, sv = 0 over an opaque dv = 100, this is by255(0 + 0 + 100 * 127) =
            // 49. The two outer terms let each side show through where the other is transparent.
            return by255(sv * dv + sv * (255 - da) + dv * (255 - sa));
        case kBlendScreen:
            return by255(255 * (sv + dv) - sv * dv);
        default: // erase
            return by255(dv * (255 - sa));
        }
    };
    // Erase scales the target's alpha down by the source's alpha; the other modes use the ordinary
    // "over" alpha, which stays 255 on an opaque target.
    int alpha = mode == kBlendErase ? by255(da * (255 - sa)) : da == 255 ? 255 : sa + by255(da * (255 - sa));
    // fromLanes() takes blue, green, red, alpha, the reverse of the order in which word() packs
    // them from the top byte down.
    return RGBI::fromLanes(static_cast<uint32_t>(lane(s.blue(), d.blue())),
        static_cast<uint32_t>(lane(s.green(), d.green())), static_cast<uint32_t>(lane(s.red(), d.red())),
        static_cast<uint32_t>(alpha));
}

// Packs to the 32-bit form that at() returns, alpha in the top byte, so that a mismatch prints as
// one comparable number.
uint32_t word(RGBI p) { return p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue(); }
RGBI halfAlpha(RGBI p)
{
    // Scales the colour lanes along with alpha because they are premultiplied. The factor is 128
    // out of 256 and rounds down, so 255 becomes 127 and 128 becomes 64.
    return RGBI::fromLanes(p.blue() * 128 >> 8, p.green() * 128 >> 8, p.red() * 128 >> 8, p.alpha() * 128 >> 8);
}

// A small target with an opaque backdrop, and rectangles (raster units) added inside layer stacks.
class LayerScene {
public:
    // Factor is the number of raster units per pixel along each axis. The backdrop is added first
    // and without a stack, so everything a test adds later lies above it.
    LayerScene(int32_t width, int32_t height, int32_t factor)
        : m_buffer(width, height, PixelBuffer::kARGB32)
        , m_raster(&m_host)
        , m_width(width)
        , m_height(height)
        , m_factor(factor)
    {
        m_buffer.lockPixels(nullptr, 0);
        m_raster.attachTarget(&m_buffer, nullptr, factor);
        m_raster.resetEdges();
        backdrop = rect(0, width * factor, 200, 100, 50, 255, nullptr);
    }

    // Adds a full-height rectangle from x0 to x1, given in raster units and not pixels, so callers
    // multiply pixel positions by the factor. The scene owns the returned fill. A non-null stack
    // is changed by the call: addShape() may push a normal layer onto it.
    RColor* rect(
        int32_t x0, int32_t x1, int32_t red, int32_t green, int32_t blue, int32_t alpha, BlendLayerStack* stack)
    {
        m_fills.push_back(std::make_unique<RColor>());
        RColor* fill = m_fills.back().get();
        fill->setSolid(nullptr, static_cast<uint32_t>(red), static_cast<uint32_t>(green), static_cast<uint32_t>(blue),
            static_cast<uint32_t>(alpha));
        fill->buildCache(&m_raster);
        m_shapes.emplace_back(fill, REdge::kNonZero);
        int32_t bottom = m_height * m_factor;
        m_shapes.back().polygon({ { x0, 0 }, { x1, 0 }, { x1, bottom }, { x0, bottom } });
        m_raster.addShape(m_shapes.back().edges(), fill, nullptr, stack);
        return fill;
    }

    void paint() { m_raster.flushLayer(); }
    // The rectangles span the full height, so one row stands for all of them; the middle one is
    // read.
    uint32_t at(int32_t x) const { return m_buffer.pixelAt(x, m_height / 2); }
    RRaster& raster() { return m_raster; }
    int32_t width() const { return m_width; }

    RColor* backdrop;

private:
    TestRasterHost m_host;
    // Declared before the raster so that it is destroyed after it; the raster holds pointers to
    // both the host and this buffer.
    PixelBuffer m_buffer;
    RRaster m_raster;
    int32_t m_width;
    int32_t m_height;
    int32_t m_factor;
    std::deque<std::unique_ptr<RColor>> m_fills;
    // A deque does not move its elements when it grows at the end, so edges already given to the
    // raster keep their address while more shapes are added.
    std::deque<TestShape> m_shapes;
};

void openLayer(BlendLayerStack& stack, uint8_t mode, const ColorTransform* transform = nullptr)
{
    // Layers are indexed from 0, so the old depth is the index of the new layer. The depth is
    // raised first, so the entry is within the stack when its mode and transform are set. A null
    // transform means the layer has none.
    int depth = stack.depth();
    stack.setDepth(static_cast<uint8_t>(depth + 1));
    stack.setBlendMode(depth, mode);
    stack.setColorTransform(depth, transform, nullptr);
}

TEST(BlendLayers, FillsOfOneLayerAreComposedTogetherBeforeTheLayerBlends)
{
    // Pixel-aligned edges: single pass at factor 1, the fast path at factor 4; both compose spans.
    for (int32_t factor : { 1, 4 }) {
        // The fills cover pixels 0 to 5 and 2 to 7, so pixel 0 sees only the lower fill, pixel 3
        // both, and pixel 7 only the upper one.
        LayerScene scene(8, 4, factor);
        BlendLayerStack multiply;
        openLayer(multiply, kBlendMultiply);
        RColor* lower = scene.rect(0, 6 * factor, 255, 0, 0, 128, &multiply);
        // Adding the lower fill pushed a normal layer onto the stack, so this fill lands in that
        // layer, inside the same multiply layer. That is what makes the two a group.
        RColor* upper = scene.rect(2 * factor, 8 * factor, 0, 255, 0, 192, &multiply);
        scene.paint();
        RGBI b = scene.backdrop->current;
        EXPECT_EQ(scene.at(0), word(reference(kBlendMultiply, lower->current, b))) << factor;
        // Not the upper fill multiplied onto the lower one multiplied onto the backdrop.
        RGBI group = composeOver(upper->current, lower->current);
        EXPECT_EQ(scene.at(3), word(reference(kBlendMultiply, group, b))) << factor;
        // Guards the test itself: if both orders of blending gave the same word, the check above
        // could not tell them apart.
        EXPECT_NE(
            scene.at(3), word(reference(kBlendMultiply, upper->current, reference(kBlendMultiply, lower->current, b))));
        EXPECT_EQ(scene.at(7), word(reference(kBlendMultiply, upper->current, b))) << factor;
    }
}

TEST(BlendLayers, NestedLayersBlendInsideOutAndNormalDepthsTakeTheDeeperMode)
{
    LayerScene scene(8, 4, 1);
    BlendLayerStack stack;
    openLayer(stack, kBlendScreen);
    RColor* outer = scene.rect(0, 6, 255, 0, 0, 128, &stack);
    // The screen layer's normal depth (pushed by the first shape) holds a multiply layer.
    ASSERT_EQ(stack.depth(), 2);
    // The depth goes from 2 to 3 here, and to 4 when the inner shape pushes its own normal layer:
    // screen, normal, multiply, normal.
    openLayer(stack, kBlendMultiply);
    RColor* inner = scene.rect(2, 8, 0, 255, 0, 192, &stack);
    ASSERT_EQ(inner->layers->depth(), 4);
    scene.paint();
    RGBI b = scene.backdrop->current;
    EXPECT_EQ(scene.at(0), word(reference(kBlendScreen, outer->current, b)));
    // The inner fill is multiplied onto the outer one inside the screen layer, and only that
    // result is screened onto the backdrop.
    RGBI group = reference(kBlendMultiply, inner->current, outer->current);
    EXPECT_EQ(scene.at(3), word(reference(kBlendScreen, group, b)));
    // The outer fill does not reach pixel 7. Multiplying onto a fully transparent pixel leaves the
    // source as it is, by255(sv * 255) = sv, so only the screen shows.
    EXPECT_EQ(scene.at(7), word(reference(kBlendScreen, inner->current, b)));
}

TEST(BlendLayers, TheLayerColourTransformAppliesToTheComposedGroup)
{
    LayerScene scene(8, 4, 1);
    BlendLayerStack multiply;
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    // classify() has to follow the change of multiplier: identity() starts out with the identity
    // kind, for which no table is built.
    half.classify();
    openLayer(multiply, kBlendMultiply, &half);
    RColor* lower = scene.rect(0, 6, 255, 0, 0, 128, &multiply);
    RColor* upper = scene.rect(2, 8, 0, 255, 0, 192, &multiply);
    scene.paint();
    RGBI b = scene.backdrop->current;
    EXPECT_EQ(scene.at(0), word(reference(kBlendMultiply, halfAlpha(lower->current), b)));
    // Halving after composing differs from halving each fill first. Alphas 192 over 128 compose to
    // about 223 and halve to about 111, whereas 96 over 64 would compose to about 135.
    RGBI group = halfAlpha(composeOver(upper->current, lower->current));
    EXPECT_EQ(scene.at(3), word(reference(kBlendMultiply, group, b)));
}

TEST(BlendLayers, EraseLayersOnlyCutIntoAClearedTarget)
{
    for (uint8_t cleared : { 0, 1 }) {
        LayerScene scene(8, 4, 1);
        // The flag decides whether an erase layer has any effect. When it is 0, the backdrop must
        // come through untouched; when it is 1, a fill alpha of 128 cuts the opaque backdrop's
        // alpha to by255(255 * 127) = 127.
        scene.raster().targetCleared = cleared;
        BlendLayerStack erase;
        openLayer(erase, kBlendErase);
        RColor* fill = scene.rect(0, 6, 255, 0, 0, 128, &erase);
        scene.paint();
        RGBI b = scene.backdrop->current;
        EXPECT_EQ(scene.at(0), word(cleared ? reference(kBlendErase, fill->current, b) : b));
        EXPECT_EQ(scene.at(7), word(b));
    }
}

TEST(BlendLayers, PartlyCoveredPixelsComposeTheirLayersPerPixel)
{
    // Both layered fills start at x = 1.5 pixels: pixel 1 averages the backdrop with the composed
    // layer, pixel 2 onwards is the composed layer.
    LayerScene scene(8, 4, 4);
    BlendLayerStack multiply;
    openLayer(multiply, kBlendMultiply);
    // At factor 4, unit 6 is the middle of pixel 1, which spans units 4 to 8, and unit 32 is the
    // right border of pixel 7.
    RColor* lower = scene.rect(6, 32, 255, 0, 0, 128, &multiply);
    RColor* upper = scene.rect(6, 32, 0, 255, 0, 192, &multiply);
    scene.paint();
    RGBI b = scene.backdrop->current;
    RGBI m = reference(kBlendMultiply, composeOver(upper->current, lower->current), b);
    // Coverage of one half is applied once, to the finished blend of the group. Lanes are averaged
    // rounding down, as the expected word has to match exactly.
    RGBI half = RGBI::fromLanes((b.blue() + m.blue()) >> 1, (b.green() + m.green()) >> 1, (b.red() + m.red()) >> 1,
        (b.alpha() + m.alpha()) >> 1);
    EXPECT_EQ(scene.at(0), word(b));
    EXPECT_EQ(scene.at(1), word(half));
    EXPECT_EQ(scene.at(2), word(m));
    EXPECT_EQ(scene.at(7), word(m));
}

// Paints every pixel it is run over in one colour and counts them.
class CountingShader final : public ShaderInstance {
public:
    // The first argument is the number of pixels to write to the inherited `output`. The other two
    // are ignored because the colour does not depend on position.
    void run(int32_t count, int32_t, int32_t) override
    {
        pixels += count;
        // The lanes are blue 1, green 2, red 3 and alpha 255, which read back as 0xff030201.
        std::fill_n(static_cast<RGBI*>(output), count, RGBI::fromLanes(1, 2, 3, 255));
    }
    int32_t pixels = 0;
};

TEST(BlendLayers, ShaderLayersRunTheInstanceOfTheirThread)
{
    // Both instances and the shader are declared before the scene, so they outlive the raster that
    // runs them.
    CountingShader painting;
    CountingShader worker;
    LayerShader shader {};
    shader.instances[0] = &painting;
    shader.instances[1] = &worker;
    LayerScene scene(8, 4, 1);
    BlendLayerStack stack;
    openLayer(stack, kBlendShader);
    // Set on layer 0 before the shape is added, because the fill gets a copy of the stack as it is
    // at that moment.
    stack.setShader(0, &shader);
    RColor* fill = scene.rect(0, 6, 255, 0, 0, 128, &stack);
    scene.paint();
    EXPECT_EQ(scene.at(0), 0xff030201u);
    EXPECT_EQ(scene.at(7), word(scene.backdrop->current));
    // Six covered pixels in each of four rows make 24: the shader runs once per pixel of the layer
    // and not at all on the two columns outside it.
    EXPECT_EQ(painting.pixels, 6 * 4);
    EXPECT_EQ(worker.pixels, 0);
    RRaster band(nullptr);
    // Worker n uses slot n + 1, since slot 0 belongs to the painting thread. Depth 1 is the normal
    // layer pushed by addShape(), which has no shader, hence the null below.
    band.workerIndex = 0;
    EXPECT_EQ(fill->layers->shaderInstance(0, band), &worker);
    EXPECT_EQ(fill->layers->shaderInstance(1, band), nullptr);
}

TEST(BlendLayers, AddingAShapeCopiesTheLayerStackIntoItsFills)
{
    TestRasterHost host;
    PixelBuffer buffer(8, 8, PixelBuffer::kARGB32);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 1);
    raster.resetEdges();
    RColor first;
    RColor second;
    first.setSolid(nullptr, 1, 2, 3, 255);
    second.setSolid(nullptr, 1, 2, 3, 255);
    // Chains the second fill behind the first, so that one addShape() call has to reach both.
    first.next = &second;
    TestShape shape(&first, REdge::kNonZero);
    shape.polygon({ { 0, 0 }, { 4, 0 }, { 4, 4 } });

    // A stack of depth 0 is no stack.
    BlendLayerStack none;
    raster.addShape(shape.edges(), &first, nullptr, &none);
    EXPECT_EQ(first.layers, nullptr);
    EXPECT_EQ(first.blendMode, 0);
    // The empty stack also uses up no layer number: the next shape, which has a real layer, is
    // still given 1.
    EXPECT_EQ(raster.readsTarget, 0);

    BlendLayerStack stack;
    ColorTransform red = ColorTransform::identity();
    red.redOffset = 10;
    red.classify();
    openLayer(stack, kBlendDifference, &red);
    raster.addShape(shape.edges(), &first, nullptr, &stack);
    // The shape's number goes to the last layer, then a normal layer is pushed for what follows.
    ASSERT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.layerValue(0), 1);
    EXPECT_EQ(stack.blendMode(1), kBlendNormal);
    for (RColor* fill : { &first, &second }) {
        ASSERT_NE(fill->layers, nullptr);
        EXPECT_EQ(fill->layers->depth(), 2);
        EXPECT_EQ(fill->layers->blendMode(0), kBlendDifference);
        EXPECT_EQ(fill->layers->colorTransform(0)->transform.redOffset, 10);
        // Its own copy of the transform.
        EXPECT_NE(fill->layers->colorTransform(0), stack.colorTransform(0));
        EXPECT_EQ(fill->blendMode, 1);
        // The colour has alpha 255, yet the fill no longer counts as opaque, since its result
        // depends on what lies beneath it.
        EXPECT_FALSE(fill->isOpaque());
    }
    EXPECT_EQ(raster.readsTarget, 1);

    // The next shape names the normal layer and pushes nothing; its record replaces the old one.
    raster.addShape(shape.edges(), &first, nullptr, &stack);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.layerValue(1), 2);
    EXPECT_EQ(first.layers->layerValue(1), 2);

    // A full stack gets no normal layer, and deeper stacks are cut at 24.
    BlendLayerStack full;
    // No shapes are added in between, so no normal layers are pushed and indices 0 to 23 all hold
    // multiply.
    for (int i = 0; i < 24; ++i)
        openLayer(full, kBlendMultiply);
    raster.addShape(shape.edges(), &first, nullptr, &full);
    EXPECT_EQ(full.depth(), 24);
    EXPECT_EQ(first.layers->depth(), 24);
    EXPECT_EQ(full.layerValue(23), 3);
    // The stack now claims 30 layers, but the last usable index remains 23, so that is where
    // reserveLayer() writes the next number.
    full.setDepth(30);
    raster.reserveLayer(&full);
    EXPECT_EQ(full.layerValue(23), 4);
    raster.addShape(shape.edges(), &first, nullptr, &full);
    EXPECT_EQ(first.layers->depth(), 24);

    first.freeCache();
    EXPECT_EQ(first.layers, nullptr);
}

TEST(BlendLayers, LayerTablesByTransform)
{
    TestRasterHost host;
    RRaster raster(&host);
    ColorTransform alphaHalf = ColorTransform::identity();
    alphaHalf.alphaMultiplier = 128;
    ColorTransform alphaUp = ColorTransform::identity();
    alphaUp.alphaMultiplier = 300;
    ColorTransform redOffset = ColorTransform::identity();
    redOffset.redOffset = 40;
    ColorTransform unchanged = ColorTransform::identity();
    struct Case {
        const char* name;
        ColorTransform transform;
        bool classify;
        bool hasTable;
        uint8_t mode;
    } cases[] = {
        { "identity kind", unchanged, false, false, 0 },
        { "alpha multiplier only", alphaHalf, true, true, ColorLookupTable::kAlphaOnly },
        { "alpha multiplier above 1", alphaUp, true, true, ColorLookupTable::kUnpremultiplied },
        { "red offset", redOffset, true, true, ColorLookupTable::kUnpremultiplied },
    };
    for (int32_t version : { 6, 10 }) {
        host.setContentVersion(version);
        raster.attachTarget(nullptr, nullptr, 1);
        // Each case is copied because classify() changes the transform, and the array is used
        // again for the second content version.
        for (Case c : cases) {
            if (c.classify)
                c.transform.classify();
            BlendLayerStack stack;
            openLayer(stack, kBlendMultiply, &c.transform);
            std::unique_ptr<LayerRecord> record(LayerRecord::create(stack));
            EXPECT_EQ(LayerRecord::buildTable(record.get(), &raster, 0), c.hasTable) << c.name;
            // With a null iterator the call returns the table of the record's current depth, and
            // may be repeated with the same result.
            ColorLookupTable* table = LayerRecord::transformTable(record.get(), &raster, nullptr);
            ASSERT_EQ(table != nullptr, c.hasTable) << c.name;
            if (!table)
                continue;
            EXPECT_EQ(table->mode, c.mode) << c.name << " " << version;
            // Built once.
            EXPECT_EQ(LayerRecord::transformTable(record.get(), &raster, nullptr), table);
        }
    }
    // A missing depth has no table.
    BlendLayerStack stack;
    openLayer(stack, kBlendMultiply);
    std::unique_ptr<LayerRecord> record(LayerRecord::create(stack));
    // Depth 0 exists but was opened without a transform, and depth 5 lies past the end of the
    // one-layer record. Both are answered with false.
    EXPECT_FALSE(LayerRecord::buildTable(record.get(), &raster, 0));
    EXPECT_FALSE(LayerRecord::buildTable(record.get(), &raster, 5));
}

TEST(BlendLayers, IteratingTheTablesOfDeeperLayers)
{
    TestRasterHost host;
    RRaster raster(&host);
    ColorTransform a = ColorTransform::identity();
    a.redOffset = 1;
    a.classify();
    ColorTransform b = ColorTransform::identity();
    b.alphaMultiplier = 200;
    b.classify();
    ColorTransform identity = ColorTransform::identity();
    BlendLayerStack stack;
    openLayer(stack, kBlendMultiply);
    openLayer(stack, kBlendScreen, &a);
    openLayer(stack, kBlendScreen, &identity);
    openLayer(stack, kBlendScreen, &b);
    std::unique_ptr<LayerRecord> record(LayerRecord::create(stack));
    // Reads the stored pointer without building anything, so it is meaningful only after
    // transformTable() has built the table of that depth.
    auto tableOf = [&](int depth) { return static_cast<ColorLookupTable*>(record->colorTransform(depth)->table); };

    record->setCurrent(LayerRecord::kIterating);
    // The iterator starts at 0 and carries the position between calls, so it must be reset for
    // every new walk. Depth 0 has no transform and depth 2 an identity one, so the walk yields
    // depths 1 and 3, then null.
    int32_t iterator = 0;
    ColorLookupTable* first = LayerRecord::transformTable(record.get(), &raster, &iterator);
    ColorLookupTable* second = LayerRecord::transformTable(record.get(), &raster, &iterator);
    EXPECT_EQ(LayerRecord::transformTable(record.get(), &raster, &iterator), nullptr);
    EXPECT_EQ(first, tableOf(1));
    EXPECT_EQ(second, tableOf(3));
    EXPECT_EQ(second->mode, ColorLookupTable::kAlphaOnly);

    // From depth 2 on only depth 3's table; without bit 7 the depth's own table, once.
    record->setCurrent(2 | LayerRecord::kIterating);
    iterator = 0;
    EXPECT_EQ(LayerRecord::transformTable(record.get(), &raster, &iterator), tableOf(3));
    EXPECT_EQ(LayerRecord::transformTable(record.get(), &raster, &iterator), nullptr);
    // Unlike the calls with a null iterator, a second call here returns null, so a loop over the
    // tables also ends when there is just one.
    record->setCurrent(1);
    iterator = 0;
    EXPECT_EQ(LayerRecord::transformTable(record.get(), &raster, &iterator), tableOf(1));
    EXPECT_EQ(LayerRecord::transformTable(record.get(), &raster, &iterator), nullptr);
}

TEST(BlendLayers, BandCopiesBuildTheirTablesInTheBandsMemory)
{
    TestRasterHost host;
    RRaster band(&host);
    TempAlloc temp;
    band.workerIndex = 0;
    // Set before buildTable() is called on the band, which takes the memory for the table from
    // this allocator.
    band.tempAllocator = &temp;
    ColorTransform a = ColorTransform::identity();
    a.greenMultiplier = 100;
    a.classify();
    BlendLayerStack stack;
    openLayer(stack, kBlendMultiply, &a);
    std::unique_ptr<LayerRecord> record(LayerRecord::create(stack));
    // Kept as a raw pointer because the copy lives in the allocator's memory and is not deleted on
    // its own.
    LayerRecord* copy = LayerRecord::createForBand(*record, temp);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->hasHeapEntries());
    ASSERT_TRUE(LayerRecord::buildTable(copy, &band, 0));
    // The copied record and its table fit into a single block.
    EXPECT_EQ(temp.blockCount(), 1);
    // The main record's table is its own.
    EXPECT_EQ(record->colorTransform(0)->table, nullptr);
    // Releases the copy together with its table, so neither may be used after this.
    temp.reset();
}

} // namespace
} // namespace tapestry

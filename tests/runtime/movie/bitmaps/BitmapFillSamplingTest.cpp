#include "runtime/movie/BitmapFillSampling.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace tapestry {
namespace {

using testing::fixedMatrix;

// A format 5 store whose texel (x, y) is given by colour(x, y).
template <typename Colour> void fill32(BitmapBits& store, int32_t width, int32_t height, Colour colour)
{
    ASSERT_TRUE(store.allocate(5, width, height, nullptr, false, false));
    store.lockBits(1);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t word = colour(x, y);
            std::memcpy(store.getPixels() + y * store.rowBytes() + 4 * x, &word, 4);
        }
    }
    store.unlockBits();
}

// Samplers read stores that their fill holds locked.
struct Locked {
    explicit Locked(BitmapBits& store)
        : store(store)
    {
        store.lockBits(0);
    }
    ~Locked() { store.unlockBits(); }
    BitmapBits& store;
};

uint32_t checker(int32_t x, int32_t y) { return (x + y) & 1 ? 0xffffffffu : 0xff000000u; }

TEST(BitmapFillTextureMatrix, InvertsThePlacementInBothForms)
{
    struct Case {
        const char* what;
        MATRIX fill;
        MATRIX object;
        int32_t factor;
        MATRIX expected;
    } cases[] = {
        { "scaled and moved", fixedMatrix(0x20000, 0, 0, 0x20000, 10, 4), fixedMatrix(0x10000, 0, 0, 0x10000, 5, 6), 1,
            fixedMatrix(0x8000, 0, 0, 0x8000, -491520, -327680) },
        { "supersampled", fixedMatrix(0x10000, 0, 0, 0x10000, 0, 0), fixedMatrix(0x40000, 0, 0, 0x40000, 8, 0), 4,
            fixedMatrix(0x10000, 0, 0, 0x10000, -0x20000, 0) },
        // A quarter turn: texel (X, Y) lands on (8 - Y, X).
        { "rotated", fixedMatrix(0, 0x10000, -0x10000, 0, 0, 0), fixedMatrix(0x10000, 0, 0, 0x10000, 8, 0), 1,
            fixedMatrix(0, -0x10000, 0x10000, 0, 0, 8 * 0x10000) },
        { "zero scale", fixedMatrix(0, 0, 0, 0, 3, 3), fixedMatrix(0x10000, 0, 0, 0x10000, 0, 0), 1,
            fixedMatrix(0x10000, 0, 0, 0x10000, 0, 0) },
    };
    for (const Case& c : cases) {
        for (bool floatMatrices : { true, false }) {
            MATRIX out {};
            EXPECT_EQ(bitmapFillTextureMatrix(c.fill, c.object, c.factor, out, floatMatrices), floatMatrices ? 1 : 0);
            EXPECT_FALSE(out.isFloatForm());
            EXPECT_NEAR(out._fixed.a, c.expected._fixed.a, 1) << c.what << floatMatrices;
            EXPECT_NEAR(out._fixed.b, c.expected._fixed.b, 1) << c.what << floatMatrices;
            EXPECT_NEAR(out._fixed.c, c.expected._fixed.c, 1) << c.what << floatMatrices;
            EXPECT_NEAR(out._fixed.d, c.expected._fixed.d, 1) << c.what << floatMatrices;
            EXPECT_NEAR(out.tx, c.expected.tx, 2) << c.what << floatMatrices;
            EXPECT_NEAR(out.ty, c.expected.ty, 2) << c.what << floatMatrices;
        }
    }
    // A value beyond the int32 range gives the identity.
    MATRIX out {};
    MATRIX tiny = fixedMatrix(1, 0, 0, 1, 0, 0);
    tiny.toFloat();
    bitmapFillTextureMatrix(tiny, fixedMatrix(0x10000, 0, 0, 0x10000, 0x7fffffff, 0), 1, out, true);
    EXPECT_EQ(out._fixed.a, 0x10000);
    EXPECT_EQ(out.tx, 0);
}

TEST(SampleBitmapSmooth, BilinearAreaAndTransparentFootprints)
{
    BitmapBits board;
    fill32(board, 4, 4, checker);
    Locked boardLock(board);
    BitmapSampler halving;
    halving.dudx = halving.dvdy = 0x20000;
    FetchedPixel out {};
    // Two texels per pixel on each axis: the mean of black and white.
    for (int32_t at : { 0, 0x10000 }) {
        sampleBitmapSmooth(board, at, at, out, halving);
        EXPECT_EQ(out.blue, 127);
        EXPECT_EQ(out.red, 127);
        // Small weight sums divide through a 2^24 reciprocal, which rounds opaque down by one.
        EXPECT_EQ(out.alpha, 254);
    }

    BitmapBits ramp;
    fill32(ramp, 3, 1, [](int32_t x, int32_t) { return 0xff000000u | static_cast<uint32_t>(x * 100); });
    Locked rampLock(ramp);
    BitmapSampler oneToOne;
    oneToOne.dudx = oneToOne.dvdy = 0x10000;
    sampleBitmapSmooth(ramp, 0x8000, 0, out, oneToOne);
    EXPECT_EQ(out.blue, 50);
    // At the last column the column repeats instead of reading beyond it.
    sampleBitmapSmooth(ramp, 0x28000, 0, out, oneToOne);
    EXPECT_EQ(out.blue, 200);

    BitmapBits clear;
    fill32(clear, 4, 4, [](int32_t, int32_t) { return 0u; });
    Locked clearLock(clear);
    BitmapSampler translucent = halving;
    translucent.translucent = true;
    out = { 1, 1, 1, 1 };
    sampleBitmapSmooth(clear, 0, 0, out, translucent);
    EXPECT_EQ(out.blue | out.green | out.red | out.alpha, 0);
    // An opaque fill skips transparent texels and falls back to the texel under the point.
    sampleBitmapSmooth(clear, 0x10000, 0, out, halving);
    EXPECT_EQ(out.alpha, 0);
}

TEST(SampleBitmapSmooth, OutsideTheBitmapTheNearestEdgeTexelOnEverySide)
{
    // Blue 40 and 200 in the top row, green 40 and 200 down the left column.
    BitmapBits store;
    fill32(store, 2, 2, [](int32_t x, int32_t y) {
        return 0xff000000u | static_cast<uint32_t>(x ? 200 : 40) | static_cast<uint32_t>(y ? 200 : 40) << 8;
    });
    Locked lock(store);
    BitmapSampler oneToOne;
    oneToOne.dudx = oneToOne.dvdy = 0x10000;
    struct Case {
        int32_t u;
        int32_t v;
        uint16_t blue;
        uint16_t green;
    };
    // Positions with a half-texel fraction left of, above, right of and below the texels: each shows
    // the edge texel, with no blend towards its neighbour.
    const Case cases[] = {
        { -0x8000, 0, 40, 40 },
        { -0x28000, 0x10000, 40, 200 },
        { 0, -0x8000, 40, 40 },
        { 0x10000, -0x38000, 200, 40 },
        { 0x18000, 0, 200, 40 },
        { 0x48000, 0x10000, 200, 200 },
        { 0, 0x18000, 40, 200 },
        { -0x8000, -0x8000, 40, 40 },
        { 0x38000, 0x38000, 200, 200 },
    };
    for (const Case& c : cases) {
        FetchedPixel out {};
        sampleBitmapSmooth(store, c.u, c.v, out, oneToOne);
        EXPECT_EQ(out.blue, c.blue) << c.u << ", " << c.v;
        EXPECT_EQ(out.green, c.green) << c.u << ", " << c.v;
    }
    // Inside, the blend stays: halfway between the two columns.
    FetchedPixel between {};
    sampleBitmapSmooth(store, 0x8000, 0, between, oneToOne);
    EXPECT_EQ(between.blue, 120);
}

struct PaintFixture {
    PaintFixture()
        : buffer(8, 8, PixelBuffer::kARGB32)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.qualityFlags = 1;
    }
    testing::TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster;
};

TEST(BitmapFillLevels, MinifiedStoresPaintTheirReducedLevels)
{
    PaintFixture f;
    BitmapCache cache;
    BitmapBits store;
    fill32(store, 16, 16, checker);
    MATRIX identity {};
    identity.setFixedIdentity();
    RColor fill;
    fill.setBitmap(nullptr, &store, identity, false, true);
    // Drawn at scale 0.25: four texels per pixel.
    fill.bitmapData()->textureMatrix = fixedMatrix(0x40000, 0, 0, 0x40000, 0, 0);
    fill.buildCache(&f.raster);
    auto* state = static_cast<BitmapPaintState*>(fill.bitmapData()->sampler);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->mipLevels, 2);
    EXPECT_EQ(state->store, store.smallerLevel()->smallerLevel());
    EXPECT_EQ(state->store->width(), 4);
    EXPECT_EQ(state->store->height(), 4);
    fill.freeCache();

    // A 2:1 checkerboard paints the mean colour.
    fill.bitmapData()->textureMatrix = fixedMatrix(0x20000, 0, 0, 0x20000, 0, 0);
    fill.buildCache(&f.raster);
    state = static_cast<BitmapPaintState*>(fill.bitmapData()->sampler);
    EXPECT_EQ(state->mipLevels, 1);
    f.raster.rowIndex = 1;
    RGBI span[6] = {};
    bitmapBuildSpan(&fill, 0, 6, span);
    for (const RGBI& p : span) {
        EXPECT_NEAR(p.blue(), 127.5, 0.5);
        EXPECT_NEAR(p.green(), 127.5, 0.5);
        EXPECT_EQ(p.alpha(), 255u);
    }
    fill.freeCache();
    EXPECT_EQ(store.smallerLevel()->lockCount(), 0);
    EXPECT_EQ(store.smallerLevel()->pinCount(), 0);
}

TEST(BitmapFillHold, ADiscardedStoreStaysUntilTheLastFillPaintingFromItLetsGo)
{
    PaintFixture f;
    MATRIX identity {};
    identity.setFixedIdentity();
    // One to one, and at a quarter size (painting from the store's second reduced level).
    for (int32_t scale : { 0x10000, 0x40000 }) {
        BitmapCache cache;
        auto* store = new BitmapBits();
        fill32(*store, 16, 16, [](int32_t, int32_t) { return 0xff3060c0u; });
        RColor fill;
        fill.setBitmap(nullptr, store, identity, false, true);
        fill.bitmapData()->textureMatrix = fixedMatrix(scale, 0, 0, scale, 0, 0);
        fill.buildCache(&f.raster);
        ASSERT_NE(fill.bitmapData()->sampler, nullptr);
        // The owner lets go while the fill is prepared: the fill still paints the store's pixels.
        BitmapBits::discard(store);
        f.raster.rowIndex = 1;
        RGBI span[4] = {};
        bitmapBuildSpan(&fill, 0, 4, span);
        for (const RGBI& p : span) {
            EXPECT_EQ(p.blue(), 0xc0u);
            EXPECT_EQ(p.red(), 0x30u);
        }
        // The fill's release deletes the store (the sanitizers see it freed once, and not before).
        fill.freeCache();
    }
    // A store no fill holds goes at once.
    BitmapBits::discard(new BitmapBits());
}

} // namespace
} // namespace tapestry

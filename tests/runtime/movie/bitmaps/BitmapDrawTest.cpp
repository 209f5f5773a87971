/*
 * Draws bitmaps into pixel buffers and surfaces, then compares single pixels with words worked out
 * by hand. gradientBits makes a store in which a pixel's colour tells its own position, so a
 * shifted, swapped or scaled copy shows up as a wrong word. Most draws go from such a store
 * through a DrawTransform into a target that pixelOf reads back under its own lock. The last two
 * tests build surfaces on PlayerBitmapDataHost, without and with a player, to check palette
 * conversion, refused sizes and the bytes reported to the collector.
 */
#include "runtime/movie/BitmapDraw.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/GifColourTable.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

// Buffers from memory, every size allowed.
struct DrawSurfaceHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
};

// Opaque with red x * 16 and green y * 16.
uint32_t gradientWord(int32_t x, int32_t y)
{
    // Both coordinates must stay below 16, since 16 * 16 no longer fits the 8 bits of a channel.
    // Pixel (2, 1) gives red 0x20 and green 0x10, so 0xFF201000.
    return 0xFF000000u | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8;
}

// A 32-bit store of width x height whose pixel (x, y) is gradientWord(x, y).
std::unique_ptr<BitmapBits> gradientBits(int32_t width, int32_t height)
{
    auto bits = std::make_unique<BitmapBits>();
    if (!bits->allocate(5, width, height, nullptr, false, true))
        return nullptr;
    bits->lockBits(1);
    uint8_t* pixels = bits->getPixels();
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stepped by rowBytes(), not by width * 4, and the product is formed in 64 bits.
        auto* row = reinterpret_cast<uint32_t*>(pixels + int64_t { y } * bits->rowBytes());
        for (int32_t x = 0; x < width; ++x)
            row[x] = gradientWord(x, y);
    }
    bits->unlockBits();
    return bits;
}

// Locks and unlocks around a single read, so the buffer must not need to stay locked between
// calls. The rectangle is half open in the order left, right, top, bottom. A missing address reads
// as 0, the same value as a fully transparent pixel.
uint32_t pixelOf(PixelBuffer& buffer, int32_t x, int32_t y)
{
    buffer.lockPixels(nullptr, 0);
    int32_t stride = 0;
    auto* word = reinterpret_cast<uint32_t*>(buffer.pixelAddress({ x, x + 1, y, y + 1 }, stride));
    uint32_t value = word ? *word : 0;
    buffer.unlockPixels(0);
    return value;
}

// The gradient of width x height lies in the target with its top-left at (dx, dy).
void expectGradientAt(PixelBuffer& target, int32_t width, int32_t height, int32_t dx, int32_t dy)
{
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            EXPECT_EQ(pixelOf(target, x + dx, y + dy), gradientWord(x, y)) << x << "," << y;
    }
}

TEST(BitmapDraw, AnUnchangedBitmapIsCopiedExactly)
{
    testing::TestRasterHost host;
    auto bits = gradientBits(8, 6);
    ASSERT_TRUE(bits);
    // With the identity transform smoothing must make no difference: a blend with a neighbouring
    // texel would change the gradient words.
    for (int32_t smoothing : { 0, 1 }) {
        PixelBuffer target(8, 6, PixelBuffer::kXRGB32);
        drawBitsToPixelBuffer(target, *bits, DrawTransform::identity(&host), { 0, 8, 0, 6 }, smoothing, 4, host);
        expectGradientAt(target, 8, 6, 0, 0);
    }
}

TEST(BitmapDraw, ATranslatedBitmapGoesThroughTheRasterAndLandsFurther)
{
    testing::TestRasterHost host;
    auto bits = gradientBits(8, 6);
    ASSERT_TRUE(bits);
    PixelBuffer target(10, 8, PixelBuffer::kARGB32);
    DrawTransform transform = DrawTransform::identity(&host);
    // Translations count twentieths of a pixel: 20 and 40 move the bitmap by 1 and 2 pixels. It
    // then covers columns 1 to 8 and rows 2 to 7, which leaves (0, 0), (0, 3) and (9, 7) untouched
    // at 0.
    transform.matrix.tx = 20;
    transform.matrix.ty = 40;
    drawBitsToPixelBuffer(target, *bits, transform, { 0, 10, 0, 8 }, 0, 4, host);
    EXPECT_EQ(pixelOf(target, 0, 0), 0u);
    EXPECT_EQ(pixelOf(target, 0, 3), 0u);
    expectGradientAt(target, 8, 6, 1, 2);
    EXPECT_EQ(pixelOf(target, 9, 7), 0u);
}

TEST(BitmapDraw, ScaledAndColourTransformedDraws)
{
    testing::TestRasterHost host;
    auto bits = gradientBits(2, 2);
    ASSERT_TRUE(bits);
    PixelBuffer target(4, 4, PixelBuffer::kXRGB32);
    DrawTransform transform = DrawTransform::identity(&host);
    // Scales are 16.16 fixed point, so 0x20000 is 2.0. The colour transform is classified after
    // the offset is set, so that the class reflects the final values.
    transform.matrix.setScaleFixed(0x20000, 0x20000);
    transform.colorTransform.blueOffset = 255;
    transform.colorTransform.classify();
    drawBitsToPixelBuffer(target, *bits, transform, { 0, 4, 0, 4 }, 0, 4, host);
    // Each texel covers 2 x 2 pixels, every one with full blue added.
    EXPECT_EQ(pixelOf(target, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixelOf(target, 1, 1), 0xFF0000FFu);
    // Pixel (3, 0) lies in texel (1, 0), whose red is 0x10 and green 0; the offset lifts blue from
    // 0 to 0xFF.
    EXPECT_EQ(pixelOf(target, 3, 0), 0xFF1000FFu);
    EXPECT_EQ(pixelOf(target, 3, 3), 0xFF1010FFu);
}

TEST(BitmapDraw, SurfaceIntoSurfaceCopiesAndMarksTheArea)
{
    testing::TestRasterHost rasterHost;
    DrawSurfaceHost host;
    auto* source = new BitmapDataSurface(&host, 5, 4, true, 0x80FF8000u, false);
    auto* target = new BitmapDataSurface(&host, 5, 4, true, 0, false);
    // One opaque pixel among translucent ones shows a copy that lands in the wrong place. The loop
    // below compares the stored words of both buffers, so it does not depend on how a surface
    // stores 0x80FF8000.
    source->setPixel32(2, 1, 0xFF0000FFu);
    drawBitmapSurface(*target, *source, DrawTransform::identity(&rasterHost), { 0, 5, 0, 4 }, 0, 4, rasterHost);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixelOf(*target->pixels(), x, y), pixelOf(*source->pixels(), x, y));
    }

    // A library bitmap not copied yet is drawn from the movie bitmap.
    auto bits = gradientBits(3, 3);
    auto* library = new BitmapDataSurface(&host, bits.get());
    DrawTransform shifted = DrawTransform::identity(&rasterHost);
    shifted.matrix.tx = 40;
    drawBitmapSurface(*target, *library, shifted, { 0, 5, 0, 4 }, 0, 4, rasterHost);
    // The draw must leave the library surface without a buffer of its own.
    EXPECT_EQ(library->pixels(), nullptr);
    // The shift of 40 is 2 pixels, so target (2, 0) shows texel (0, 0) and target (4, 2) shows
    // texel (2, 2), with red and green 0x20.
    EXPECT_EQ(pixelOf(*target->pixels(), 2, 0), 0xFF000000u);
    EXPECT_EQ(pixelOf(*target->pixels(), 4, 2), 0xFF202000u);
    for (BitmapDataSurface* surface : { source, target, library })
        surface->release(nullptr);
}

TEST(BitmapDraw, PaletteLibraryBitmapsAreConvertedOnFirstUse)
{
    testing::TestRasterHost rasterHost;
    PlayerBitmapDataHost host(nullptr, rasterHost);
    GifColourTable palette;
    palette.count = 2;
    palette.entries[0] = 0xFF102030u;
    palette.entries[1] = 0xFFA0B0C0u;
    BitmapBits bits;
    // Format 3 holds one palette index per byte. Two bytes are set to 1 below; the test relies on
    // the others being 0 after allocation, since it expects the first palette entry there.
    ASSERT_TRUE(bits.allocate(3, 4, 2, &palette, false, true));
    bits.lockBits(1);
    bits.getPixels()[1] = 1;
    // One row down plus 3 bytes is pixel (3, 1).
    bits.getPixels()[bits.rowBytes() + 3] = 1;
    bits.unlockBits();

    auto* surface = new BitmapDataSurface(&host, &bits);
    surface->realizeFromSource();
    ASSERT_NE(surface->pixels(), nullptr);
    EXPECT_FALSE(surface->isTransparent());
    EXPECT_EQ(surface->getPixel32(0, 0), 0xFF102030u);
    EXPECT_EQ(surface->getPixel32(1, 0), 0xFFA0B0C0u);
    EXPECT_EQ(surface->getPixel32(3, 1), 0xFFA0B0C0u);
    EXPECT_EQ(surface->getPixel32(2, 1), 0xFF102030u);
    surface->release(nullptr);

    // Without a player no size is allowed.
    auto* refused = new BitmapDataSurface(&host, 4, 4, false, 0, true);
    EXPECT_FALSE(refused->hasImage());
    refused->release(nullptr);
}

TEST(BitmapDraw, ThePlayersHostAppliesItsSizeRuleAndCountsPixelBytes)
{
    // Declared first and therefore destroyed last, after the player and the host that use its
    // collector.
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    test::TestPlayer player { &registry, fixture.gc };
    player.attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 9));
    testing::TestRasterHost rasterHost;
    PlayerBitmapDataHost host(&player, rasterHost);
    auto* refused = new BitmapDataSurface(&host, 2881, 1, false, 0, true);
    EXPECT_FALSE(refused->hasImage());
    refused->release(nullptr);

    // The count is compared with this starting value because the player may already have reported
    // bytes. The surface adds 20 * 10 pixels of 4 bytes, 800 in all, and its release must take
    // exactly those away again.
    size_t before = fixture.gc->dependentBytes(1);
    auto* surface = new BitmapDataSurface(&host, 20, 10, true, 0, true);
    ASSERT_TRUE(surface->hasImage());
    surface->setAttached(true);
    EXPECT_EQ(fixture.gc->dependentBytes(1), before + 20 * 10 * 4);
    surface->release(nullptr);
    EXPECT_EQ(fixture.gc->dependentBytes(1), before);
}

} // namespace
} // namespace tapestry

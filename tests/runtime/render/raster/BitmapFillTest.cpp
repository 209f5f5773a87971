#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/BilinearSpanSampler.h"
#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/PerspectiveFill.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/VideoFrameSource.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/BufferPixels.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/PerspectiveFillBuilder.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using testing::MemoryFillBitmap;
using testing::TestRasterHost;

// A raster over a 32-bit target with smoothing allowed.
struct RasterFixture {
    explicit RasterFixture(int32_t version = 10, int32_t width = 16, int32_t height = 8)
        : host(version)
        , buffer(width, height, PixelBuffer::kARGB32)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.qualityFlags = 1;
    }
    TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster;
};

MATRIX textureMatrix(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty)
{
    return testing::fixedMatrix(a, b, c, d, tx, ty);
}

void setUp(RColor& fill, FillBitmap& bits, const MATRIX& texture, bool clipped, bool smoothed, RRaster& raster,
    const ColorTransform* cxform = nullptr)
{
    MATRIX identity {};
    identity.setFixedIdentity();
    fill.setBitmap(cxform, &bits, identity, clipped, smoothed);
    fill.bitmapData()->textureMatrix = texture;
    fill.buildCache(&raster);
}

BitmapPaintState& stateOf(RColor& fill) { return *static_cast<BitmapPaintState*>(fill.bitmapData()->sampler); }

// A one-row bitmap whose texel x has blue x * 10 (opaque).
MemoryFillBitmap rampBitmap(int32_t width, int32_t height = 1)
{
    MemoryFillBitmap bits(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            bits.set32(x, y, 0xff000000u | static_cast<uint32_t>(y * 10) << 8 | static_cast<uint32_t>(x * 10));
    }
    return bits;
}

// An opaque bitmap of random texels.
MemoryFillBitmap randomBitmap(int32_t width, int32_t height, uint32_t seed)
{
    MemoryFillBitmap bits(width, height);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            bits.set32(x, y, 0xff000000u | (static_cast<uint32_t>(random()) & 0xffffff));
    }
    return bits;
}

std::vector<uint32_t> columnsOf(const std::vector<RGBI>& span)
{
    std::vector<uint32_t> columns;
    for (const RGBI& p : span)
        columns.push_back(p.blue() / 10);
    return columns;
}

std::vector<RGBI> buildSpan(RColor& fill, RRaster& raster, int32_t y, int32_t x0, int32_t x1)
{
    raster.rowIndex = y;
    std::vector<RGBI> span(static_cast<size_t>(x1 - x0), RGBI { 0, 0 });
    bitmapBuildSpan(&fill, x0, x1, span.data());
    return span;
}

TEST(BitmapFill, RepeatingFillsWrapIntoTheBitmapOnBothSides)
{
    struct Case {
        int32_t step;
        int32_t startU;
        std::vector<uint32_t> columns;
    } cases[] = {
        { 0x10000, -3 * 0x10000, { 7, 8, 9, 0, 1, 2 } },
        { -0x10000, 2 * 0x10000, { 2, 1, 0, 9, 8, 7 } },
        // A negative step landing exactly on column 0 continues from the last columns.
        { -0x20000, 4 * 0x10000, { 4, 2, 0, 8, 6, 4 } },
        { 0x30000, 8 * 0x10000, { 8, 1, 4, 7, 0, 3 } },
        { 0x10000, 25 * 0x10000, { 5, 6, 7, 8, 9, 0 } },
    };
    MemoryFillBitmap bits = rampBitmap(10);
    for (const Case& c : cases) {
        RasterFixture f(7);
        RColor fill;
        setUp(fill, bits, textureMatrix(c.step, 0, 0, 0x10000, c.startU, 0), false, false, f.raster);
        EXPECT_EQ(columnsOf(buildSpan(fill, f.raster, 0, 0, 6)), c.columns) << c.step << " from " << c.startU;
        // One pixel at a time gives the same texels.
        for (int32_t x = 0; x < 6; ++x) {
            f.raster.rowIndex = 0;
            bitmapBuildPixel(&fill, x);
            EXPECT_EQ(fill.current.blue() / 10, c.columns[static_cast<size_t>(x)]);
        }
    }
}

TEST(BitmapFill, ClippedFillsRepeatTheirEdgeTexelsOutside)
{
    RasterFixture f(7);
    MemoryFillBitmap bits = rampBitmap(4, 2);
    RColor fill;
    setUp(fill, bits, textureMatrix(0x10000, 0, 0, 0x10000, -2 * 0x10000, 0), true, false, f.raster);
    std::vector<RGBI> top = buildSpan(fill, f.raster, 0, 0, 8);
    EXPECT_EQ(columnsOf(top), (std::vector<uint32_t> { 0, 0, 0, 1, 2, 3, 3, 3 }));
    std::vector<RGBI> below = buildSpan(fill, f.raster, 5, 0, 8);
    EXPECT_EQ(columnsOf(below), (std::vector<uint32_t> { 0, 0, 0, 1, 2, 3, 3, 3 }));
    for (const RGBI& p : below)
        EXPECT_EQ(p.green(), 10u); // the last row
}

TEST(BitmapFill, SmoothingFollowsPlacementVersionAndQuality)
{
    struct Case {
        const char* what;
        int32_t version;
        int32_t a;
        int32_t tx;
        bool smoothingWanted;
        uint32_t quality;
        bool smoothed;
    } cases[] = {
        { "one-to-one at a whole pixel", 10, 0x10000, 3 * 0x10000, true, 1, false },
        { "one-to-one within the tolerance", 10, 0x10010, 0, true, 1, false },
        { "one-to-one at half a pixel, version 8", 8, 0x10000, 0x8000, true, 1, true },
        { "one-to-one at half a pixel, version 7", 7, 0x10000, 0x8000, true, 1, false },
        { "scaled", 10, 0x8000, 0, true, 1, true },
        { "scaled, smoothing not wanted", 10, 0x8000, 0, false, 1, false },
        { "scaled, smoothing not allowed by the raster", 10, 0x8000, 0, true, 0, false },
    };
    MemoryFillBitmap bits = rampBitmap(8, 8);
    for (const Case& c : cases) {
        RasterFixture f(c.version);
        f.raster.qualityFlags = c.quality;
        RColor fill;
        setUp(fill, bits, textureMatrix(c.a, 0, 0, c.a, c.tx, 0), false, c.smoothingWanted, f.raster);
        EXPECT_EQ((stateOf(fill).samplingMode & 1) != 0, c.smoothed) << c.what;
        EXPECT_EQ((stateOf(fill).samplingMode & 2) != 0, c.version >= 8) << c.what;
    }
}

TEST(BitmapFill, SampleOffsetsCentreThePixelsFromVersion8)
{
    RasterFixture f(10);
    MemoryFillBitmap bits = rampBitmap(8, 8);
    RColor nearest;
    setUp(nearest, bits, textureMatrix(0x20000, 0, 0, 0x20000, 0, 0), false, false, f.raster);
    EXPECT_EQ(stateOf(nearest).offsetX, 0x10000); // half of two texels
    RColor smooth;
    setUp(smooth, bits, textureMatrix(0x8000, 0, 0, 0x8000, 0, 0), false, true, f.raster);
    EXPECT_EQ(stateOf(smooth).offsetX, -0x4000); // -(1.0 - 0.5) / 2
}

TEST(BitmapFill, MinifiedFillsPaintHalfSizeLevels)
{
    RasterFixture f;
    MemoryFillBitmap top(16, 16), half(8, 8), quarter(4, 4);
    top.setSmaller(&half);
    half.setSmaller(&quarter);
    RColor fill;
    setUp(fill, top, textureMatrix(0x40000, 0, 0, 0x40000, 0x40000, 0), false, true, f.raster);
    EXPECT_EQ(stateOf(fill).mipLevels, 2);
    EXPECT_EQ(stateOf(fill).store, &quarter);
    EXPECT_EQ(stateOf(fill).matrix._fixed.a, 0x10000);
    EXPECT_EQ(stateOf(fill).matrix.tx, 0x10000);
    EXPECT_EQ(quarter.locks, 1);
    EXPECT_EQ(quarter.users, 1);
    EXPECT_EQ(top.locks, 0);
    fill.freeCache();
    EXPECT_EQ(quarter.locks, 0);
    EXPECT_EQ(quarter.users, 0);

    // A shorter chain stops at its last level; scale 1.5 stays at the bitmap.
    half.setSmaller(nullptr);
    setUp(fill, top, textureMatrix(0x40000, 0, 0, 0x40000, 0, 0), false, true, f.raster);
    EXPECT_EQ(stateOf(fill).mipLevels, 1);
    fill.freeCache();
    setUp(fill, top, textureMatrix(0x18000, 0, 0, 0x18000, 0, 0), false, true, f.raster);
    EXPECT_EQ(stateOf(fill).mipLevels, 0);
}

TEST(BitmapFill, MissingPixelsGiveATransparentFill)
{
    RasterFixture f;
    MemoryFillBitmap empty(4, 0);
    MemoryFillBitmap noPixels(4, 4, 2); // a 4-bit format: pixels but no sampler
    RColor fill;
    MATRIX identity {};
    identity.setFixedIdentity();
    fill.setBitmap(nullptr, &empty, identity, false, false);
    fill.buildCache(&f.raster);
    EXPECT_EQ(fill.type, RColor::kSolid);
    EXPECT_EQ(fill.current.redAlpha, 0u);

    fill.setBitmap(nullptr, &noPixels, identity, false, false);
    fill.bitmapData()->textureMatrix = identity;
    fill.buildCache(&f.raster);
    ASSERT_EQ(fill.type, RColor::kBitmap);
    std::vector<RGBI> span = buildSpan(fill, f.raster, 0, 0, 4);
    for (const RGBI& p : span)
        EXPECT_EQ(p.redAlpha | p.blueGreen, 0u);
}

TEST(BitmapFill, DirectSamplersAndTheUnscaledCompositePath)
{
    RasterFixture f;
    MemoryFillBitmap bits(8, 2);
    bits.setHasAlpha(true);
    for (int32_t x = 0; x < 8; ++x)
        bits.set32(x, 0, 0x80402010u);
    MemoryFillBitmap solid = rampBitmap(8, 2);
    RColor opaque;
    setUp(opaque, solid, textureMatrix(0x10000, 0, 0, 0x10000, 0, 0), false, true, f.raster);
    EXPECT_EQ(stateOf(opaque).direct, sample32To32);
    // A one-for-one run of an opaque fill writes its texels with alpha 255.
    f.raster.setRow(0);
    opaque.drawRun(&opaque, 0, 8, 0);
    EXPECT_EQ(f.buffer.pixelAt(3, 0), 0xff00001eu);

    // A colour transform needs the span stage.
    ColorTransform fade = ColorTransform::identity();
    fade.redMultiplier = 128;
    RColor transformed;
    setUp(transformed, solid, textureMatrix(0x10000, 0, 0, 0x10000, 0, 0), false, false, f.raster, &fade);
    EXPECT_EQ(stateOf(transformed).direct, nullptr);

    // A translucent 32-bit bitmap at scale 1 composes its texels straight over the span, and takes
    // the general path where the row leaves the bitmap.
    RColor translucent;
    setUp(translucent, bits, textureMatrix(0x10000, 0, 0, 0x10000, -2 * 0x10000, 0), true, false, f.raster);
    ASSERT_EQ(translucent.compositeSpan, bitmapCompositeSpanUnscaled);
    for (int32_t x0 : { 2, 0 }) {
        std::vector<RGBI> fast(6, RGBI::fromLanes(200, 200, 200, 255));
        std::vector<RGBI> general = fast;
        f.raster.rowIndex = 0;
        bitmapCompositeSpanUnscaled(&translucent, x0, x0 + 6, fast.data());
        bitmapCompositeSpan(&translucent, x0, x0 + 6, general.data());
        for (size_t i = 0; i < fast.size(); ++i) {
            EXPECT_EQ(fast[i].blueGreen, general[i].blueGreen);
            EXPECT_EQ(fast[i].redAlpha, general[i].redAlpha);
        }
        EXPECT_EQ(fast[0].blue(), 0x10 + ((200 * (256 - 0x80)) >> 8));
    }
}

// Runs longer than a chunk of the span stage, painted straight into the row by the direct samplers,
// wrapping through the bitmap several times: every pixel is the one the span stage builds, for
// nearest and smoothed fills, magnified, one for one and minified, from a fractional start.
TEST(BitmapFill, LongDirectRunsMatchTheSpanStage)
{
    constexpr int32_t kWidth = 700;
    // Wide enough for runs of hundreds of pixels between wraps (and the smoothed ones' weight tables).
    MemoryFillBitmap bits = randomBitmap(150, 3, 5);
    struct Case {
        bool smoothed;
        int32_t step;
    } cases[] = { { false, 0x10000 }, { false, 0x18000 }, { false, 0x6666 }, { true, 0x6666 }, { true, 0x4000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "smoothed " << c.smoothed << " step " << c.step);
        RasterFixture f(10, kWidth, 2);
        RColor fill;
        setUp(fill, bits, textureMatrix(c.step, 0, 0, c.step, 0x34567, 0x8800), false, c.smoothed, f.raster);
        ASSERT_NE(stateOf(fill).direct, nullptr);
        const std::vector<RGBI> expected = buildSpan(fill, f.raster, 1, 0, kWidth);
        f.raster.setRow(1);
        fill.drawRun(&fill, 0, kWidth, 0);
        for (int32_t x = 0; x < kWidth; ++x) {
            const RGBI& p = expected[static_cast<size_t>(x)];
            ASSERT_EQ(f.buffer.pixelAt(x, 1), p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue()) << x;
        }
    }
}

// A translucent fill alone over the row it reads composes over the row's words: every word is the
// one the span stage leaves (the row unpacked, the fill's span composed over it, packed again), for
// nearest 32-bit texels (composed as words), smoothed and indexed ones and a colour transform (composed
// as spans), clipped and repeating, over rows longer than a chunk, and over an xRGB target whose
// alpha is read as 255.
TEST(BitmapFill, TranslucentFillsOverTheirRowMatchTheSpanStage)
{
    constexpr int32_t kWidth = 600;
    // Premultiplied texels of every alpha, with a few whose colours exceed their alpha and some 0.
    MemoryFillBitmap bits(97, 5);
    std::mt19937 random(23);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 97; ++x) {
            const uint32_t alpha = random() % 256;
            uint32_t word = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8)
                word |= (random() % 8 == 0 ? random() % 256 : random() % (alpha + 1)) << shift;
            bits.set32(x, y, random() % 10 == 0 ? 0 : word);
        }
    }
    bits.setHasAlpha(true);
    MemoryFillBitmap indexed(7, 3, 3);
    indexed.setPalette({ 0x80402010, 0x00000000, 0xff102030, 0x40404040 });
    indexed.setHasAlpha(true);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 7; ++x)
            indexed.setIndex(x, y, static_cast<uint8_t>((x + y) % 4));
    }
    ColorTransform tint = ColorTransform::identity();
    tint.redMultiplier = 200;
    tint.greenOffset = 16;
    struct Case {
        const char* name;
        FillBitmap* bits;
        MATRIX texture;
        bool clipped;
        bool smoothed;
        const ColorTransform* cxform;
        uint32_t format;
        bool words;
    } cases[] = {
        { "twice, repeating", &bits, textureMatrix(0x8000, 0, 0, 0x8000, 0x1234, 0x8000), false, false, nullptr,
            PixelBuffer::kARGB32, true },
        { "rotated, clipped", &bits, textureMatrix(0x9000, 0x3000, -0x3000, 0x9000, -0x80000, 0x20000), true, false,
            nullptr, PixelBuffer::kARGB32, true },
        { "minified, backwards", &bits, textureMatrix(-0x28000, 0, 0, 0x10000, 0x50000, 0), false, false, nullptr,
            PixelBuffer::kARGB32, true },
        { "over xRGB", &bits, textureMatrix(0x8000, 0, 0, 0x8000, 0, 0), true, false, nullptr, PixelBuffer::kXRGB32,
            true },
        { "smoothed, rotated", &bits, textureMatrix(0x9000, 0x3000, -0x3000, 0x9000, 0x1000, 0x20000), false, true,
            nullptr, PixelBuffer::kARGB32, false },
        { "colour transform", &bits, textureMatrix(0x8000, 0, 0, 0x8000, 0, 0), false, false, &tint,
            PixelBuffer::kARGB32, false },
        { "indexed", &indexed, textureMatrix(0x6000, 0, 0, 0x6000, 0, 0), true, false, nullptr, PixelBuffer::kARGB32,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRasterHost host(10);
        PixelBuffer buffer(kWidth, 3, c.format);
        buffer.lockPixels(nullptr, 0);
        RRaster raster(&host);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.qualityFlags = 1;
        raster.readsTarget = 1;
        RColor fill;
        setUp(fill, *c.bits, c.texture, c.clipped, c.smoothed, raster, c.cxform);
        ASSERT_EQ(fill.compositeSpan, bitmapCompositeSpan);
        EXPECT_EQ(stateOf(fill).sampler == sample32 && stateOf(fill).direct == sample32To32, c.words);
        std::vector<uint32_t> row(kWidth);
        for (uint32_t& word : row)
            word = random() % 4 == 0 ? static_cast<uint32_t>(random()) : multiplyPixelByAlpha(random(), random() % 256);
        for (int32_t x = 0; x < kWidth; ++x)
            buffer.fillRect({ x, x + 1, 1, 2 }, row[static_cast<size_t>(x)]);
        raster.setRow(1);
        std::vector<RGBI> span(kWidth);
        unpackSpan32(&raster, 3, kWidth - 2, span.data());
        for (int32_t x = 3; x < kWidth - 2; x += 256)
            bitmapCompositeSpan(&fill, x, std::min(x + 256, kWidth - 2), span.data() + (x - 3));
        packSpan32(&raster, 3, kWidth - 2, span.data(), 0);
        std::vector<uint32_t> expected(kWidth);
        for (int32_t x = 0; x < kWidth; ++x) {
            expected[static_cast<size_t>(x)] = buffer.pixelAt(x, 1);
            buffer.fillRect({ x, x + 1, 1, 2 }, row[static_cast<size_t>(x)]);
        }
        ASSERT_TRUE(bitmapCompositeOverRow32(&raster, &fill, 3, kWidth - 2));
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(buffer.pixelAt(x, 1), expected[static_cast<size_t>(x)]) << x;
    }
}

// A 32-bit target over the pixels of a bitmap store: a fill of the store painted into it reads
// what the paint has written.
class StoreTarget final : public RasterTarget {
public:
    explicit StoreTarget(MemoryFillBitmap& store)
        : m_store(store)
    {
    }
    int32_t width() const override { return m_store.width(); }
    int32_t height() const override { return m_store.height(); }
    uint32_t pixelFormat() const override { return PixelBuffer::kARGB32; }
    int32_t rowBytes() const override { return m_store.rowBytes(); }
    uint8_t* baseAddress() const override { return m_store.getPixels(); }
    bool isBottomUp() const override { return false; }
    int32_t xOffset() const override { return 0; }
    void fillRect(const SRECT&, uint32_t) override { }

private:
    MemoryFillBitmap& m_store;
};

// The packed sampler keeps the texel pairs of a row for later rows of the same paint: a fill kept
// prepared over texels changed between two paints of the same row paints the new texels, and a fill
// painted into its own store (rows written before later rows read them) paints as it does one row a
// paint.
TEST(BitmapFill, MagnifiedRowsReadTexelsWrittenBeforeThem)
{
    const MATRIX magnified = textureMatrix(0x6666, 0, 0, 0x6666, 0x34567, 0x8800);
    {
        SCOPED_TRACE("changed between paints");
        MemoryFillBitmap bits = randomBitmap(150, 3, 11);
        RasterFixture f(10, 700, 1);
        RColor fill;
        setUp(fill, bits, magnified, false, true, f.raster);
        ASSERT_EQ(stateOf(fill).direct, sampleSmooth32To32);
        auto paint = [](RRaster& raster, RColor& fill) {
            testing::TestShape rectangle(&fill, REdge::kNonZero, nullptr, 1);
            rectangle.polygon({ { 0, 0 }, { 700, 0 }, { 700, 1 }, { 0, 1 } });
            raster.resetEdges();
            raster.addShape(rectangle.edges(), &fill, nullptr);
            raster.flushLayer();
        };
        paint(f.raster, fill);
        MemoryFillBitmap changed = randomBitmap(150, 3, 12);
        std::memcpy(bits.getPixels(), changed.getPixels(), 150 * 3 * 4);
        paint(f.raster, fill);
        RasterFixture fresh(10, 700, 1);
        RColor freshFill;
        setUp(freshFill, changed, magnified, false, true, fresh.raster);
        paint(fresh.raster, freshFill);
        EXPECT_EQ(testing::pixelsOf(f.buffer), testing::pixelsOf(fresh.buffer));
    }
    SCOPED_TRACE("painted into its own store");
    // Rows 0-2 of the store are the texel rows of target rows 0-7, each row written as it is painted.
    auto paintOwnStore = [&](bool rowByRow) {
        MemoryFillBitmap bits = randomBitmap(600, 8, 13);
        StoreTarget target(bits);
        TestRasterHost host(10);
        RRaster raster(&host);
        raster.attachTarget(&target, nullptr, 1);
        raster.qualityFlags = 1;
        RColor fill;
        setUp(fill, bits, textureMatrix(0x6666, 0, 0, 0x6666, 0x8000, 0x3000), false, true, raster);
        for (int32_t row = 0; row < 8; row += rowByRow ? 1 : 8) {
            testing::TestShape rectangle(&fill, REdge::kNonZero, nullptr, 1);
            rectangle.polygon(
                { { 0, row }, { 600, row }, { 600, rowByRow ? row + 1 : 8 }, { 0, rowByRow ? row + 1 : 8 } });
            raster.resetEdges();
            raster.addShape(rectangle.edges(), &fill, nullptr);
            raster.flushLayer();
        }
        std::vector<uint32_t> pixels(600 * 8);
        std::memcpy(pixels.data(), bits.getPixels(), pixels.size() * 4);
        return pixels;
    };
    EXPECT_EQ(paintOwnStore(false), paintOwnStore(true));
}

TEST(BitmapSamplers, TexelFormats)
{
    MemoryFillBitmap wide(4, 1, 4);
    wide.set16(0, 0, 0x7fff);
    wide.set16(1, 0, 0x0421);
    BitmapSampler s;
    s.dudx = 0x10000;
    s.pixels = wide.getPixels();
    s.rowBytes = wide.rowBytes();
    s.width = 4;
    s.height = 1;
    SPOINT p { 0, 0 };
    RGBI out[2];
    sample555(s, p, 2, out);
    EXPECT_EQ(out[0].blueGreen, 255u | 255u << 16);
    EXPECT_EQ(out[0].redAlpha, 255u | 255u << 16);
    EXPECT_EQ(out[1].blueGreen, 15u | 15u << 16);
    EXPECT_EQ(out[1].redAlpha, 15u | 255u << 16);
    EXPECT_EQ(p.x, 0x20000);

    MemoryFillBitmap texels(2, 1);
    texels.set32(0, 0, 0xff102030u);
    s.pixels = texels.getPixels();
    s.rowBytes = texels.rowBytes();
    p = { 0, 0 };
    uint16_t packed = 0;
    sample32To555(s, p, 1, &packed);
    EXPECT_EQ(packed, (0x10 >> 3) << 10 | (0x20 >> 3) << 5 | (0x30 >> 3));

    MemoryFillBitmap indexed(2, 1, 3);
    indexed.setPalette({ 0x00000000u, 0x80402010u });
    indexed.setIndex(1, 0, 1);
    s.pixels = indexed.getPixels();
    s.rowBytes = indexed.rowBytes();
    s.palette = indexed.paletteEntries();
    s.alphaOr = 0xff000000u;
    p = { 0x10000, 0 };
    uint32_t word = 0;
    sampleIndexedTo32(s, p, 1, &word);
    EXPECT_EQ(word, 0xff402010u);
}

TEST(BitmapSamplers, BilinearBlendsAndWrapsAtTheLastColumn)
{
    MemoryFillBitmap bits(3, 2);
    bits.set32(0, 0, 0xff0000c8u);
    bits.set32(1, 0, 0xff000064u);
    bits.set32(2, 0, 0xff000001u);
    bits.set32(0, 1, 0xff000000u);
    BitmapSampler s;
    s.pixels = bits.getPixels();
    s.rowBytes = bits.rowBytes();
    s.width = 3;
    s.height = 2;
    struct Case {
        int32_t u, v;
        uint32_t blue;
    } cases[] = {
        { 0, 0, 200 }, // the texel itself
        { 0x8000, 0, 150 }, // halfway to the right neighbour
        { 0x28000, 0, 100 }, // last column: halfway to column 0, (1 + 200) / 2 rounded down
        { 0, 0x8000, 100 }, // halfway to the row below
    };
    for (const Case& c : cases) {
        SPOINT p { c.u, c.v };
        RGBI out[3];
        sampleSmooth32(s, p, 3, out);
        EXPECT_EQ(out[0].blue(), c.blue) << c.u << ", " << c.v;
        // A run of one gives the same pixel as the first of a longer run.
        SPOINT one { c.u, c.v };
        RGBI single;
        sampleSmooth32(s, one, 1, &single);
        EXPECT_EQ(single.blueGreen, out[0].blueGreen);
        // The direct form writes the same colours.
        SPOINT direct { c.u, c.v };
        uint32_t word = 0;
        sampleSmooth32To32(s, direct, 1, &word);
        EXPECT_EQ(word & 0xff, c.blue);
    }
}

// A best-quality smoothed fill drawn at half size averages each pixel's footprint; at one texel per
// pixel, or without the best-quality bit, it interpolates as before.
TEST(BitmapSamplers, BestQualityMinificationAveragesTheFootprint)
{
    MemoryFillBitmap bits(8, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 8; ++x)
            bits.set32(x, y, x % 2 ? 0xffffffffu : 0xff000000u);
    BitmapSampler s;
    s.pixels = bits.getPixels();
    s.rowBytes = bits.rowBytes();
    s.width = 8;
    s.height = 2;
    s.dudx = 0x20000;
    s.dvdy = 0x10000;
    struct Case {
        bool bestQuality;
        int32_t step;
        bool averaged;
    } cases[] = { { true, 0x20000, true }, { false, 0x20000, false }, { true, 0x10000, false } };
    for (const Case& c : cases) {
        s.bestQuality = c.bestQuality;
        s.dudx = c.step;
        SPOINT p { 0, 0 };
        RGBI out[3];
        sampleSmooth32(s, p, 3, out);
        for (int32_t i = 0; i < 3; ++i) {
            if (c.averaged)
                EXPECT_NEAR(int(out[i].blue()), 127, 1) << c.step;
            else // the texel under the point: odd columns are white
                EXPECT_EQ(out[i].blue(), ((i * c.step) >> 16) % 2 ? 255u : 0u) << c.step;
        }
        EXPECT_EQ(p.x, 3 * c.step);
    }
}

// A frame of one row whose texel x has blue x * 10, counting its row reads.
class OneRowFrames final : public VideoFrameSource {
public:
    void* scratchRow(int32_t bytes, int32_t) override
    {
        if (static_cast<size_t>(bytes) > scratch.size() * 4) {
            scratch.resize(static_cast<size_t>(bytes + 3) / 4);
            key = -1;
        }
        return scratch.data();
    }
    bool needsRow(int64_t rowKey, int32_t count, int32_t) override
    {
        if (rowKey == key && count <= cached)
            return false;
        key = rowKey;
        cached = count;
        return true;
    }
    bool readRow32(int32_t x, int32_t, int32_t count, uint32_t* out) override
    {
        ++reads;
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0xff000000u | static_cast<uint32_t>((x + i) * 10);
        return true;
    }
    bool readRow555(int32_t, int32_t, int32_t, uint16_t*) override { return false; }
    void show(const VideoFrameRecord* frame) { setCurrentFrame(frame); }

    std::vector<uint32_t> scratch;
    int64_t key = -1;
    int32_t cached = 0;
    int reads = 0;
};

// The frame queries: the current frame's size (0 without one), the frame itself only while it has
// its data block.
TEST(VideoFrameSources, TheCurrentFrameIsReportedOnlyWithItsData)
{
    OneRowFrames frames;
    EXPECT_EQ(frames.frameWidth(), 0);
    EXPECT_EQ(frames.frameHeight(), 0);
    EXPECT_EQ(frames.currentFrame(), nullptr);
    const uint8_t block[4] = {};
    VideoFrameRecord frame { 320, 240, nullptr };
    frames.show(&frame);
    EXPECT_EQ(frames.frameWidth(), 320);
    EXPECT_EQ(frames.frameHeight(), 240);
    EXPECT_EQ(frames.currentFrame(), nullptr);
    frame.data = block;
    EXPECT_EQ(frames.currentFrame(), &frame);
    frames.show(nullptr);
    EXPECT_EQ(frames.frameWidth(), 0);
    EXPECT_EQ(frames.currentFrame(), nullptr);
}

TEST(BitmapSamplers, VideoRowsArePickedCachedAndFiltered)
{
    OneRowFrames frames;
    BitmapSampler s;
    s.frames = &frames;
    s.width = 24;
    s.height = 1;
    s.dudx = 0x20000;
    SPOINT p { 0x10000, 0 };
    RGBI picked[3];
    sampleVideo(s, p, 3, picked);
    EXPECT_EQ(picked[0].blue(), 10u);
    EXPECT_EQ(picked[2].blue(), 50u);
    EXPECT_EQ(p.x, 7 * 0x10000);

    // The direct 5-5-5 form reads a segment once into the slot's buffer.
    uint16_t packed[3];
    for (int pass = 0; pass < 2; ++pass) {
        p = { 0x10000, 0 };
        sampleVideoTo555(s, p, 3, packed);
    }
    EXPECT_EQ(frames.reads, 2);
    EXPECT_EQ(packed[1], 30 >> 3);

    // Four texels per pixel: the segment is halved twice, each pixel the mean of its four texels.
    s.dudx = 0x40000;
    p = { 0, 0 };
    uint32_t filtered[4];
    sampleVideoTo32(s, p, 4, filtered);
    EXPECT_EQ(filtered[0] & 0xff, 15u);
    EXPECT_EQ(filtered[1] & 0xff, 55u);
    EXPECT_EQ(filtered[0] >> 24, 0xffu);
}

TEST(PerspectiveFill, RepeatClampAndRowLimits)
{
    RasterFixture f;
    MemoryFillBitmap bits = rampBitmap(5, 2);
    // s = (x + 0.5) / 4 across the row, t = 0: an affine mapping (w = 1).
    auto mapping = [](float perPixel, float start) {
        return testing::ProjectiveMapping { { perPixel, 0, start }, { 0, 0, 0 }, { 0, 0, 1 } };
    };
    RColor source;
    MATRIX identity {};
    identity.setFixedIdentity();
    source.setBitmap(nullptr, &bits, identity, false, false);
    RColor repeating;
    testing::buildPerspectiveFill(repeating, source, mapping(0, 1.25f), f.raster);
    RColor base;
    testing::buildPerspectiveFill(base, source, mapping(0, 0.25f), f.raster);
    f.raster.rowIndex = 0;
    RGBI a {}, b {};
    perspectiveBuildSpan(&repeating, 0, 1, &a);
    perspectiveBuildSpan(&base, 0, 1, &b);
    EXPECT_EQ(a.blue(), 10u); // 0.25 of (5 - 1) columns
    EXPECT_EQ(a.blueGreen, b.blueGreen);

    RColor clippedSource;
    clippedSource.setBitmap(nullptr, &bits, identity, true, false);
    RColor clipped;
    testing::buildPerspectiveFill(clipped, clippedSource, mapping(0.5f, -1.0f), f.raster);
    RGBI span[5] = {};
    perspectiveBuildSpan(&clipped, 0, 5, span);
    EXPECT_EQ(span[0].blue(), 0u); // negative: column 0
    EXPECT_EQ(span[4].blue(), 40u); // beyond: the last column

    // Wider than 8191 texels: every pixel reads column 0.
    MemoryFillBitmap wide(8192, 2);
    wide.set32(0, 0, 0xff000007u);
    RColor wideSource;
    wideSource.setBitmap(nullptr, &wide, identity, false, false);
    RColor wideFill;
    testing::buildPerspectiveFill(wideFill, wideSource, mapping(0.1f, 0.3f), f.raster);
    RGBI wideSpan[3] = {};
    perspectiveBuildSpan(&wideFill, 0, 3, wideSpan);
    for (const RGBI& p : wideSpan)
        EXPECT_EQ(p.blue(), 7u);

    // One row: every pixel the same colour; an indexed bitmap of two rows paints nothing.
    MemoryFillBitmap row = rampBitmap(4, 1);
    RColor rowSource;
    rowSource.setBitmap(nullptr, &row, identity, false, false);
    RColor rowFill;
    testing::buildPerspectiveFill(rowFill, rowSource, mapping(0.3f, 0), f.raster);
    RGBI rowSpan[4] = {};
    perspectiveBuildSpan(&rowFill, 0, 4, rowSpan);
    for (const RGBI& p : rowSpan)
        EXPECT_EQ(p.blueGreen, rowSpan[0].blueGreen);
    MemoryFillBitmap indexed(4, 2, 3);
    indexed.setPalette({ 0xff0000ffu });
    RColor indexedSource;
    indexedSource.setBitmap(nullptr, &indexed, identity, false, false);
    RColor indexedFill;
    testing::buildPerspectiveFill(indexedFill, indexedSource, mapping(0.3f, 0), f.raster);
    RGBI untouched[2] = {};
    perspectiveBuildSpan(&indexedFill, 0, 2, untouched);
    EXPECT_EQ(untouched[0].redAlpha | untouched[1].redAlpha, 0u);
}

TEST(PerspectiveFill, ProjectiveDivisionAndEndOfPixels)
{
    RasterFixture f;
    MemoryFillBitmap bits = rampBitmap(9, 2);
    RColor source;
    MATRIX identity {};
    identity.setFixedIdentity();
    source.setBitmap(nullptr, &bits, identity, true, false);
    // s = (x / 8) / (1 + x / 8): 0, 1/9, 2/10, ... texel columns round(8 s).
    RColor fill;
    testing::buildPerspectiveFill(fill, source, { { 1.0f / 8, 0, 0 }, { 0, 0, 0 }, { 1.0f / 8, 0, 1 } }, f.raster);
    f.raster.rowIndex = 0;
    RGBI span[4] = {};
    perspectiveBuildSpan(&fill, 0, 4, span);
    const uint32_t expected[] = { 0, 1, 2, 2 }; // 0, 0.89, 1.6, 2.18
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(span[i].blue() / 10, expected[i]) << i;

    // A bilinear read of a one-texel-wide bitmap would need the column beyond the last texel: the
    // span stops before it.
    MemoryFillBitmap thin(1, 2);
    thin.set32(0, 0, 0xff000009u);
    RGBI out[2] = {};
    PerspectiveSpan walk { 0, 0, 1, 0, 0, 0, 0, 65535 };
    samplePerspective32(
        walk, thin.getPixels(), thin.rowBytes(), 2, out, true, false, thin.getPixels() + thin.rowBytes() * 2);
    EXPECT_EQ(out[0].redAlpha | out[1].redAlpha, 0u);
}

// Band workers paint their own copies of the fills over the same stores: the result equals one pass.
TEST(BitmapFill, BandedPaintsEqualOnePass)
{
    tbgc::test::ScopedHeap heap;
    BackgroundThreadManager pool(4);
    for (int i = 0; i < 500 && pool.acquireThreads(15, nullptr, false) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    MemoryFillBitmap bits = rampBitmap(24, 24);
    bits.setHasAlpha(true);
    for (int32_t i = 0; i < 24; ++i)
        bits.set32(i, 23 - i, 0x60302010u);
    auto paint = [&](BackgroundThreadManager* workers) {
        TestRasterHost host;
        host.pool = workers;
        PixelBuffer buffer(200, 300, PixelBuffer::kARGB32);
        RRaster raster(&host);
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 4);
        raster.qualityFlags = 1;
        raster.resetEdges();
        RColor smooth, clipped, perspective;
        setUp(smooth, bits, textureMatrix(0x5000, 0x1800, -0x1800, 0x5000, 0x20000, 0), false, true, raster);
        setUp(clipped, bits, textureMatrix(0x10000, 0, 0, 0x10000, -40 * 0x10000, -100 * 0x10000), true, false, raster);
        testing::buildPerspectiveFill(
            perspective, smooth, { { 0.004f, 0, 0 }, { 0, 0.003f, 0 }, { 0.001f, 0.002f, 1 } }, raster);
        testing::TestShape a(&smooth, REdge::kNonZero, nullptr, 4), b(&clipped, REdge::kNonZero, nullptr, 4),
            c(&perspective, REdge::kNonZero, nullptr, 4);
        a.polygon({ { 0, 0 }, { 200, 10 }, { 190, 290 }, { 5, 280 } });
        b.polygon({ { 30, 60 }, { 120, 90 }, { 80, 200 } });
        c.polygon({ { 100, 150 }, { 199, 150 }, { 199, 299 }, { 100, 299 } });
        raster.addShape(a.edges(), &smooth, nullptr);
        raster.addShape(b.edges(), &clipped, nullptr);
        raster.addShape(c.edges(), &perspective, nullptr);
        raster.flushLayer();
        return testing::pixelsOf(buffer);
    };
    std::vector<uint32_t> single = paint(nullptr);
    std::vector<uint32_t> banded = paint(&pool);
    ASSERT_EQ(single.size(), banded.size());
    size_t differences = 0;
    for (size_t i = 0; i < single.size(); ++i)
        differences += single[i] != banded[i];
    EXPECT_EQ(differences, 0u);
    EXPECT_EQ(bits.locks, 0);
    EXPECT_EQ(bits.users, 0);
}

} // namespace
} // namespace tapestry

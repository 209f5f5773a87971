#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/GlyphStore.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/raster/TestGlyphSource.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"
#include "tests/support/BufferPixels.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

using tbgc::test::ScopedHeap;
using testing::TestRasterHost;
using testing::TestShape;

// A pool of four workers, of which a paint acquires three (one stays free for other callers).
std::unique_ptr<BackgroundThreadManager> threeWorkerPool()
{
    auto pool = std::make_unique<BackgroundThreadManager>(4);
    // The workers' threads start asynchronously, late on a loaded machine: wait up to ten seconds.
    for (int i = 0; i < 5000 && pool->acquireThreads(15, nullptr, false) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pool;
}

// Overlapping translucent and opaque triangles and curved blobs of several colours (translucent
// ones only when asked), painted the same way on each call.
struct Scene {
    Scene(int32_t width, int32_t height, int32_t factor, bool translucent = false)
    {
        std::mt19937 random(1234);
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        for (int i = 0; i < 40; ++i) {
            fills.push_back(std::make_unique<RColor>());
            const auto alpha = static_cast<uint8_t>(translucent ? 40 + 4 * i : i % 3 ? 255 : 128);
            fills.back()->setSolid(nullptr, static_cast<uint8_t>(coord(256) * alpha / 255),
                static_cast<uint8_t>(coord(256) * alpha / 255), static_cast<uint8_t>(coord(256) * alpha / 255), alpha);
            shapes.emplace_back(fills.back().get(), i % 2 ? REdge::kNonZero : REdge::kEvenOdd, nullptr, factor);
            TestShape& shape = shapes.back();
            if (i % 4 == 0) {
                int32_t cx = coord(width);
                int32_t cy = coord(height);
                int32_t r = 5 + coord(60);
                shape.curve(cx - r, cy, cx - r, cy - r, cx, cy - r)
                    .curve(cx, cy - r, cx + r, cy - r, cx + r, cy)
                    .curve(cx + r, cy, cx + r, cy + r, cx, cy + r)
                    .curve(cx, cy + r, cx - r, cy + r, cx - r, cy);
            } else {
                shape.polygon({ { coord(width), coord(height) }, { coord(width), coord(height) },
                    { coord(width), coord(height) } });
            }
        }
    }

    std::vector<uint32_t> paint(int32_t width, int32_t height, int32_t factor, BackgroundThreadManager* pool,
        RRaster** keep = nullptr, TestRasterHost* keepHost = nullptr, bool layered = false)
    {
        TestRasterHost localHost;
        TestRasterHost& host = keepHost ? *keepHost : localHost;
        host.pool = pool;
        PixelBuffer buffer(width, height, PixelBuffer::kARGB32);
        auto raster = std::make_unique<RRaster>(&host);
        buffer.lockPixels(nullptr, 0);
        raster->attachTarget(&buffer, nullptr, factor);
        raster->resetEdges();
        // Layered: the shapes after the first few go into blend layers of every mode from multiply
        // to hard light, some with a colour transform, some nested two deep. The stacks are made
        // again for each paint, as the render walk makes them.
        std::deque<BlendLayerStack> stacks;
        BlendLayerStack* stack = nullptr;
        for (size_t i = 0; i < shapes.size(); ++i) {
            if (layered && i >= 4 && i % 3 == 1) {
                bool nest = stack && i % 2;
                stacks.emplace_back();
                if (nest)
                    stacks.back().copyFrom(*stack, nullptr);
                stack = &stacks.back();
                auto mode = static_cast<uint8_t>(kBlendMultiply + i % 12);
                int depth = stack->depth();
                stack->setDepth(static_cast<uint8_t>(depth + 1));
                stack->setBlendMode(depth, mode);
                if (i % 5 == 0) {
                    ColorTransform transform = ColorTransform::identity();
                    transform.alphaMultiplier = 160;
                    if (i % 2)
                        transform.greenOffset = -40;
                    transform.classify();
                    stack->setColorTransform(depth, &transform, nullptr);
                }
            }
            fills[i]->freeCache();
            fills[i]->buildCache(raster.get());
            raster->addShape(shapes[i].edges(), fills[i].get(), nullptr, layered ? stack : nullptr);
        }
        raster->flushLayer();
        std::vector<uint32_t> pixels = testing::pixelsOf(buffer);
        if (keep)
            *keep = raster.release();
        return pixels;
    }

    std::vector<std::unique_ptr<RColor>> fills;
    std::deque<TestShape> shapes;
};

TEST(RasterBands, BandedOutputEqualsSinglePassOutput)
{
    // The workers enter the runtime, which needs a heap.
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    for (const auto& [factor, translucent] : { std::pair { 1, false }, { 4, false }, { 16, false }, { 4, true } }) {
        Scene scene(160, 300, factor, translucent);
        std::vector<uint32_t> single = scene.paint(160, 300, factor, nullptr);
        // Twice banded: the second paint reuses the band rasters' pools and fill copies' slots.
        std::vector<uint32_t> banded = scene.paint(160, 300, factor, pool.get());
        std::vector<uint32_t> again = scene.paint(160, 300, factor, pool.get());
        ASSERT_EQ(single.size(), banded.size());
        for (size_t i = 0; i < single.size(); ++i) {
            if (single[i] != banded[i] || single[i] != again[i]) {
                ADD_FAILURE() << "factor " << factor << (translucent ? " translucent" : "") << ": first difference at "
                              << i % 160 << "," << i / 160;
                break;
            }
        }
        size_t painted = 0;
        for (uint32_t p : single)
            painted += p != 0;
        EXPECT_GT(painted, single.size() / 4);
    }
}

TEST(RasterBands, BandedBlendLayersEqualSinglePassOutput)
{
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    for (int32_t factor : { 1, 4 }) {
        Scene scene(160, 300, factor);
        std::vector<uint32_t> plain = scene.paint(160, 300, factor, nullptr);
        std::vector<uint32_t> single = scene.paint(160, 300, factor, nullptr, nullptr, nullptr, true);
        std::vector<uint32_t> banded = scene.paint(160, 300, factor, pool.get(), nullptr, nullptr, true);
        std::vector<uint32_t> again = scene.paint(160, 300, factor, pool.get(), nullptr, nullptr, true);
        size_t blended = 0;
        for (size_t i = 0; i < single.size(); ++i) {
            blended += single[i] != plain[i];
            if (single[i] != banded[i] || single[i] != again[i]) {
                ADD_FAILURE() << "factor " << factor << ": first difference at " << i % 160 << "," << i / 160;
                break;
            }
        }
        EXPECT_GT(blended, single.size() / 10) << factor;
    }
}

TEST(RasterBands, RowsOfEvenWorkAreSplitIntoEqualBandsWithTheRemainderForTheCaller)
{
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    ASSERT_EQ(pool->acquireThreads(15, nullptr, false), 3);
    // The pool lends at most one worker per processor the process may use (the fills keep that many
    // copies): three bands from four processors on, fewer on a smaller machine.
    const int32_t bands = std::min(3, rasterWorkerCount());
    for (int32_t height : { 400, 401 }) {
        RColor fill;
        TestRasterHost host;
        host.pool = pool.get();
        PixelBuffer buffer(100, height, PixelBuffer::kARGB32);
        RRaster raster(&host);
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        fill.setSolid(nullptr, 1, 2, 3, 255);
        fill.buildCache(&raster);
        TestShape rect(&fill, REdge::kNonZero);
        rect.polygon({ { 0, 0 }, { 100, 0 }, { 100, height }, { 0, height } });
        raster.addShape(rect.edges(), &fill, nullptr);
        raster.flushLayer();
        // Every row is crossed by the same two edges: band i ends at the last whole row within its share,
        // height * (i + 1) / (bands + 1); the caller paints from the last band's end to the last row
        // (with four processors: bands of 100 rows, the caller 100 or 101 rows; with two, 133 or 134).
        auto cut = [&](int32_t i) { return height * i / (bands + 1); };
        for (int32_t i = 0; i < bands; ++i) {
            ASSERT_NE(raster.bandRasters[i], nullptr);
            EXPECT_EQ(raster.bandRasters[i]->bandStartRow, cut(i)) << height;
            EXPECT_EQ(raster.bandRasters[i]->bandEndRow, cut(i + 1)) << height;
        }
        EXPECT_EQ(raster.bandRasters[bands], nullptr);
        const int32_t rows = cut(1);
        for (int32_t y : { 0, rows - 1, rows, cut(bands) - 1, cut(bands), height - 1 })
            EXPECT_EQ(buffer.pixelAt(50, y), 0xff010203u) << y;
    }
}

TEST(RasterBands, BandsShareTheEdgeCrossingsEvenly)
{
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    const int32_t bands = std::min(3, rasterWorkerCount()) + 1;
    if (bands < 2)
        GTEST_SKIP() << "one processor: nothing is banded";
    // A full-height rectangle under thirty narrow bars over the top 100 of 400 rows: a row of the
    // top quarter is crossed by 62 edges, a row below by 2, so the top quarter's rows weigh more.
    std::vector<std::unique_ptr<RColor>> fills;
    std::deque<TestShape> shapes;
    auto add = [&](int32_t x0, int32_t x1, int32_t y1, uint8_t shade) {
        fills.push_back(std::make_unique<RColor>());
        fills.back()->setSolid(nullptr, shade, shade, shade, 255);
        shapes.emplace_back(fills.back().get(), REdge::kNonZero);
        shapes.back().polygon({ { x0, 0 }, { x1, 0 }, { x1, y1 }, { x0, y1 } });
    };
    add(0, 200, 400, 10);
    for (int32_t i = 0; i < 30; ++i)
        add(3 + 6 * i, 6 + 6 * i, 100, static_cast<uint8_t>(100 + i));
    auto paint = [&](RRaster& raster, PixelBuffer& buffer) {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        for (size_t i = 0; i < shapes.size(); ++i) {
            fills[i]->freeCache();
            fills[i]->buildCache(&raster);
            raster.addShape(shapes[i].edges(), fills[i].get(), nullptr);
        }
        raster.flushLayer();
    };
    TestRasterHost host;
    host.pool = pool.get();
    PixelBuffer buffer(200, 400, PixelBuffer::kARGB32);
    RRaster raster(&host);
    paint(raster, buffer);
    // The bands follow each other from row 0 to row 400, the caller's last. A row weighs its
    // crossings and half the paint's width (100).
    auto work = [](int32_t from, int32_t to) {
        int64_t sum = 0;
        for (int32_t y = from; y < to; ++y)
            sum += 100 + (y < 100 ? 62 : 2);
        return sum;
    };
    std::vector<int32_t> cuts { 0 };
    for (int32_t i = 0; i + 1 < bands; ++i) {
        ASSERT_NE(raster.bandRasters[i], nullptr);
        EXPECT_EQ(raster.bandRasters[i]->bandStartRow, cuts.back());
        cuts.push_back(raster.bandRasters[i]->bandEndRow);
    }
    cuts.push_back(400);
    const int64_t share = work(0, 400) / bands;
    for (int32_t i = 0; i < bands; ++i) {
        EXPECT_LT(cuts[i], cuts[i + 1]);
        // Each band's work is its share to within one row of the top quarter.
        EXPECT_NEAR(static_cast<double>(work(cuts[i], cuts[i + 1])), static_cast<double>(share), 162.0) << i;
    }
    // The top quarter's rows weigh more: the first band is shorter than an even split of the rows.
    EXPECT_LT(cuts[1], 400 / bands);
    // The pixels are those of one pass.
    TestRasterHost singleHost;
    PixelBuffer single(200, 400, PixelBuffer::kARGB32);
    RRaster singleRaster(&singleHost);
    paint(singleRaster, single);
    for (int32_t y = 0; y < 400; ++y)
        for (int32_t x = 0; x < 200; ++x)
            ASSERT_EQ(buffer.pixelAt(x, y), single.pixelAt(x, y)) << x << "," << y;
}

// Each band chooses its painting path from its own rows and the edges reaching it from above: here
// the top band holds a translucent fill and the lower ones only opaque fills, some of whose shapes
// start in the top rows and cross several bands, one of them ending just below the first cut.
TEST(RasterBands, BandsBelowOtherFillsPaintAsOnePass)
{
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    if (std::min(3, rasterWorkerCount()) < 1)
        GTEST_SKIP() << "one processor: nothing is banded";
    constexpr int32_t kFactor = 4;
    std::vector<std::unique_ptr<RColor>> fills;
    std::deque<TestShape> shapes;
    auto add = [&](uint8_t shade, uint8_t alpha) -> TestShape& {
        fills.push_back(std::make_unique<RColor>());
        const auto lane = [&](int32_t v) { return static_cast<uint8_t>(v * alpha / 255); };
        fills.back()->setSolid(nullptr, lane(shade), lane(shade), lane(shade / 2), alpha);
        return shapes.emplace_back(fills.back().get(), REdge::kNonZero, nullptr, kFactor);
    };
    add(200, 128).polygon({ { 0, 0 }, { 160, 0 }, { 160, 30 }, { 0, 30 } });
    std::mt19937 random(77);
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    for (int32_t i = 0; i < 24; ++i) {
        const int32_t y0 = i % 3 ? coord(400) : coord(20);
        add(static_cast<uint8_t>(40 + 8 * i), 255)
            .polygon({ { coord(160), y0 }, { coord(160), coord(400) }, { coord(160), coord(400) } });
    }
    add(90, 255).polygon({ { 10, 5 }, { 150, 5 }, { 80, 120 } });
    auto paint = [&](BackgroundThreadManager* workers, bool banded) {
        TestRasterHost host;
        host.pool = workers;
        PixelBuffer buffer(160, 400, PixelBuffer::kARGB32);
        auto raster = std::make_unique<RRaster>(&host);
        buffer.lockPixels(nullptr, 0);
        raster->attachTarget(&buffer, nullptr, kFactor);
        raster->resetEdges();
        for (size_t i = 0; i < shapes.size(); ++i) {
            fills[i]->freeCache();
            fills[i]->buildCache(raster.get());
            raster->addShape(shapes[i].edges(), fills[i].get(), nullptr);
        }
        raster->flushLayer();
        if (banded) {
            // The first cut lies below the translucent rectangle's rows.
            EXPECT_NE(raster->bandRasters[0], nullptr);
            if (raster->bandRasters[0]) {
                EXPECT_GT(raster->bandRasters[0]->bandEndRow, 30 * kFactor);
            }
        }
        return testing::pixelsOf(buffer);
    };
    const std::vector<uint32_t> single = paint(nullptr, false);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<uint32_t> banded = paint(pool.get(), true);
        ASSERT_EQ(single.size(), banded.size());
        for (size_t i = 0; i < single.size(); ++i)
            ASSERT_EQ(single[i], banded[i]) << "pass " << pass << " at " << i % 160 << "," << i / 160;
    }
}

TEST(RasterBands, SmallAreasStayOnOneThread)
{
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    RColor fill;
    TestRasterHost host;
    host.pool = pool.get();
    // 40 pixels wide: 40 * 400 = 16000 pixels are banded, 10 * 400 = 4000 are not.
    PixelBuffer buffer(100, 400, PixelBuffer::kARGB32);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 1);
    raster.resetEdges();
    fill.setSolid(nullptr, 9, 9, 9, 255);
    fill.buildCache(&raster);
    TestShape narrow(&fill, REdge::kNonZero);
    narrow.polygon({ { 0, 0 }, { 10, 0 }, { 10, 400 }, { 0, 400 } });
    raster.addShape(narrow.edges(), &fill, nullptr);
    raster.flushLayer();
    EXPECT_EQ(raster.bandRasters[0], nullptr);
    EXPECT_EQ(buffer.pixelAt(5, 399), 0xff090909u);
}

TEST(RasterBands, GlyphRunsPaintTheSameOnBands)
{
    // Glyphs of two kinds on a grid over the whole target, their images loaded by whichever band
    // first paints a row of them, under the source's spin lock.
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    std::vector<testing::TestGlyphImage> images;
    for (int k = 0; k < 6; ++k) {
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < 9; ++y) {
            rows.emplace_back();
            for (int x = 0; x < 7; ++x)
                rows.back().push_back(static_cast<uint8_t>((x * 37 + y * 23 + k * 51) % 256));
        }
        images.push_back(testing::TestGlyphImage::grey(rows));
    }
    auto paint = [&](BackgroundThreadManager* threads, int& loads) {
        TestRasterHost host;
        host.pool = threads;
        PixelBuffer buffer(160, 300, PixelBuffer::kARGB32);
        RRaster raster(&host);
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.resetEdges();
        testing::TestGlyphSource source;
        RColor glyphs;
        glyphs.setType(RColor::kGlyphGrey);
        glyphs.glyphStore()->setSource(&source);
        for (int32_t y = 0; y + 9 <= 300; y += 11) {
            for (int32_t x = 0; x + 7 <= 160; x += 6) {
                GlyphImagePlacement p;
                const testing::TestGlyphImage& image = images[static_cast<size_t>((x + y) % 6)];
                p.left = x;
                p.right = x + 7;
                p.top = y;
                p.bottom = y + 8;
                p.colour = (x / 6) % 2 ? 0xff203040 : 0x80402010;
                p.gamma = (y / 11) % 3 == 0;
                p.item = const_cast<testing::TestGlyphImage*>(&image);
                glyphs.glyphStore()->addGlyph(p, {});
            }
        }
        glyphs.buildCache(&raster);
        TestShape cover(&glyphs, REdge::kNonZero);
        cover.polygon({ { 0, 0 }, { 160, 0 }, { 160, 300 }, { 0, 300 } });
        raster.addShape(cover.edges(), &glyphs, nullptr);
        raster.flushLayer();
        glyphs.glyphStore()->releaseGlyphs();
        EXPECT_TRUE(source.heldWhileLoading);
        EXPECT_EQ(source.loads.load(), source.releases.load());
        loads = source.loads;
        return testing::pixelsOf(buffer);
    };
    int singleLoads = 0;
    int bandedLoads = 0;
    std::vector<uint32_t> single = paint(nullptr, singleLoads);
    std::vector<uint32_t> banded = paint(pool.get(), bandedLoads);
    EXPECT_EQ(single, banded);
    // Every glyph was loaded once, whichever band got to it first.
    EXPECT_EQ(singleLoads, 27 * 26);
    EXPECT_EQ(bandedLoads, singleLoads);
}

TEST(RasterBands, MagnifiedSmoothBitmapsPaintTheSameOnBands)
{
    // A repeated bitmap magnified 2.5 times with smoothing, its rows' runs (256 pixels) long enough
    // that each band's thread keeps weights for its rows' vertical fractions; painted twice banded, so the second
    // paint starts from what the first left in the threads.
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    testing::MemoryFillBitmap texture(256, 40);
    std::mt19937 random(55);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 256; ++x)
            texture.set32(x, y, 0xff000000u | (static_cast<uint32_t>(random()) & 0xffffff));
    auto paint = [&](BackgroundThreadManager* threads) {
        TestRasterHost host;
        host.pool = threads;
        PixelBuffer buffer(600, 120, PixelBuffer::kARGB32);
        RRaster raster(&host);
        raster.qualityFlags = 1;
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 4);
        raster.resetEdges();
        RColor fill;
        MATRIX identity {};
        identity.setFixedIdentity();
        fill.setBitmap(nullptr, &texture, identity, false, true);
        fill.bitmapData()->textureMatrix = testing::fixedMatrix(26214, 0, 0, 26214, 0x3000, 0x5000);
        fill.buildCache(&raster);
        TestShape cover(&fill, REdge::kNonZero, nullptr, 4);
        cover.polygon({ { 0, 0 }, { 600, 0 }, { 600, 120 }, { 0, 120 } });
        raster.addShape(cover.edges(), &fill, nullptr);
        raster.flushLayer();
        return testing::pixelsOf(buffer);
    };
    std::vector<uint32_t> single = paint(nullptr);
    EXPECT_EQ(paint(pool.get()), single);
    EXPECT_EQ(paint(pool.get()), single);
    // The opaque bitmap covers the target.
    EXPECT_EQ(std::count_if(single.begin(), single.end(), [](uint32_t p) { return p >> 24 == 0xff; }), 600 * 120);
}

TEST(RasterBands, ShaderFillsPaintTheSameOnBands)
{
    // A kernel colouring each pixel by the fractions of x / 255 and y / 255 of its centre: every
    // band runs its own per-thread instance of the fill's kernel.
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    test::KernelBuilder builder(3);
    builder.coordinates(0, 0, 1).op(3, 0, builder.constant(0), 0).op(3, 1, builder.constant(0), 1);
    builder.op(28, 0, 0).op(28, 1, 1).constant(2, 0.5f).constant(3, 1.0f).write(0).nextGroup();
    auto instance = createShaderInterpreters(builder.kernel(), true);
    auto paint = [&](BackgroundThreadManager* threads) {
        TestRasterHost host;
        host.pool = threads;
        PixelBuffer buffer(600, 120, PixelBuffer::kARGB32);
        RRaster raster(&host);
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 4);
        raster.resetEdges();
        RColor fill;
        fill.setType(RColor::kShader);
        auto* data = static_cast<ShaderFillData*>(fill.typeData);
        data->matrix.setFixedIdentity();
        data->shader = instance.get();
        fill.buildCache(&raster);
        TestShape cover(&fill, REdge::kNonZero, nullptr, 4);
        cover.polygon({ { 0, 0 }, { 600, 0 }, { 600, 120 }, { 0, 120 } });
        raster.addShape(cover.edges(), &fill, nullptr);
        raster.flushLayer();
        return testing::pixelsOf(buffer);
    };
    std::vector<uint32_t> single = paint(nullptr);
    EXPECT_EQ(paint(pool.get()), single);
    EXPECT_EQ(paint(pool.get()), single);
    // Opaque everywhere, with the colours of the coordinates.
    EXPECT_EQ(std::count_if(single.begin(), single.end(), [](uint32_t p) { return p >> 24 == 0xff; }), 600 * 120);
    EXPECT_NE(single[0], single[599]);
    EXPECT_NE(single[0], single[600 * 119]);
}

// Paints the shapes over one target twice, as two frames would, on the workers or in one pass when
// there are none; adds the band takeovers of both paints to takeOvers.
std::vector<uint32_t> paintShapesTwice(BackgroundThreadManager* workers, int32_t width, int32_t height, int32_t factor,
    const std::vector<std::unique_ptr<RColor>>& fills, std::deque<TestShape>& shapes, int32_t& takeOvers)
{
    TestRasterHost host;
    host.pool = workers;
    PixelBuffer buffer(width, height, PixelBuffer::kARGB32);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, factor);
    for (int32_t pass = 0; pass < 2; ++pass) {
        raster.resetEdges();
        for (size_t i = 0; i < shapes.size(); ++i) {
            fills[i]->freeCache();
            fills[i]->buildCache(&raster);
            raster.addShape(shapes[i].edges(), fills[i].get(), nullptr);
        }
        raster.flushLayer();
        takeOvers += raster.bandTakeOvers;
    }
    // The gradients' ramps are kept through the host, which goes with this paint.
    for (const std::unique_ptr<RColor>& fill : fills)
        fill->freeCache();
    return testing::pixelsOf(buffer);
}

void expectSamePixels(
    const std::vector<uint32_t>& single, const std::vector<uint32_t>& banded, int32_t width, const std::string& what)
{
    ASSERT_EQ(single.size(), banded.size()) << what;
    for (size_t i = 0; i < single.size(); ++i)
        ASSERT_EQ(single[i], banded[i]) << what << " at " << i % static_cast<size_t>(width) << ","
                                        << i / static_cast<size_t>(width);
}

TEST(RasterBands, BandsDoneEarlyTakeOverTheRowsOfASlowBandAndPaintAsOnePass)
{
    // The bottom rows hold a deep stack of translucent radial gradients, which cost far more per
    // pixel than their crossings weigh when the bands are cut: the bands above finish early and take
    // over the later rows of the slow band (and of one another). Every paint must still equal one
    // pass, whatever rows were taken over where.
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    if (std::min(3, rasterWorkerCount()) < 1)
        GTEST_SKIP() << "one processor: nothing is banded";
    constexpr int32_t kWidth = 200;
    constexpr int32_t kHeight = 400;
    std::vector<std::unique_ptr<RColor>> fills;
    std::mt19937 random(9);
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    struct Shape {
        bool gradient;
        std::vector<SPOINT> points;
    };
    std::vector<Shape> outlines;
    for (int32_t i = 0; i < 12; ++i)
        outlines.push_back(
            { false, { { coord(kWidth), coord(300) }, { coord(kWidth), coord(340) }, { coord(kWidth), coord(300) } } });
    for (int32_t i = 0; i < 24; ++i) {
        const int32_t y = 290 + coord(20);
        outlines.push_back({ true, { { 0, y }, { kWidth, y + coord(10) }, { kWidth, kHeight }, { 0, kHeight } } });
    }
    for (size_t i = 0; i < outlines.size(); ++i) {
        fills.push_back(std::make_unique<RColor>());
        if (!outlines[i].gradient) {
            fills.back()->setSolid(nullptr, static_cast<uint8_t>(coord(256)), static_cast<uint8_t>(coord(256)),
                static_cast<uint8_t>(coord(256)), 255);
            continue;
        }
        GradientStops stops {};
        stops.stopCount = 3;
        stops.ratios[1] = 128;
        stops.ratios[2] = 255;
        stops.colours[0] = 0x60402010u + static_cast<uint32_t>(i);
        stops.colours[1] = 0x30103020u;
        stops.colours[2] = 0x80204080u;
        MATRIX identity {};
        identity.setFixedIdentity();
        fills.back()->setGradient(ColorTransform::identity(), false, 0, 0, identity, stops);
        MATRIX& m = fills.back()->gradientData()->deviceMatrix;
        m.setFixedIdentity();
        const int32_t k = (1 << 22) / (40 + static_cast<int32_t>(i));
        m._fixed.a = m._fixed.d = k * 256;
        m.tx = -k * coord(kWidth);
        m.ty = -k * (300 + coord(100));
    }
    for (int32_t factor : { 1, 4 }) {
        std::deque<TestShape> shapes;
        for (size_t i = 0; i < outlines.size(); ++i) {
            const std::vector<SPOINT>& points = outlines[i].points;
            TestShape& shape = shapes.emplace_back(fills[i].get(), REdge::kNonZero, nullptr, factor);
            for (size_t k = 0; k < points.size(); ++k) {
                const SPOINT& to = points[(k + 1) % points.size()];
                shape.line(points[k].x, points[k].y, to.x, to.y);
            }
        }
        int32_t takeOvers = 0;
        const std::vector<uint32_t> single
            = paintShapesTwice(nullptr, kWidth, kHeight, factor, fills, shapes, takeOvers);
        for (int32_t round = 0; round < 3; ++round)
            expectSamePixels(single, paintShapesTwice(pool.get(), kWidth, kHeight, factor, fills, shapes, takeOvers),
                kWidth, "factor " + std::to_string(factor));
        EXPECT_GT(takeOvers, 0) << "factor " << factor;
    }
}

TEST(RasterBands, OpaqueShapesStartingOnEverySubRowPaintAsOnePass)
{
    // Opaque shapes of distinct colours, one starting on each sub-row: whatever rows a band starts,
    // ends or takes over at, the buckets on either side of its cuts hold edges, and a band that
    // misses one of its own rows' edges (or takes one twice) paints differently from one pass.
    ScopedHeap heap;
    auto pool = threeWorkerPool();
    if (std::min(3, rasterWorkerCount()) < 1)
        GTEST_SKIP() << "one processor: nothing is banded";
    constexpr int32_t kFactor = 4;
    constexpr int32_t kWidth = 160;
    constexpr int32_t kHeight = 200;
    std::mt19937 random(31);
    auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
    std::vector<std::unique_ptr<RColor>> fills;
    std::deque<TestShape> shapes;
    for (int32_t y = 0; y < kHeight * kFactor; ++y) {
        fills.push_back(std::make_unique<RColor>());
        fills.back()->setSolid(
            nullptr, static_cast<uint8_t>(coord(256)), static_cast<uint8_t>(coord(256)), static_cast<uint8_t>(y), 255);
        const int32_t x = coord(kWidth * kFactor);
        const int32_t bottom = std::min(y + 8 + coord(120), kHeight * kFactor);
        shapes.emplace_back(fills.back().get(), REdge::kNonZero)
            .polygon({ { x, y }, { coord(kWidth * kFactor), bottom }, { coord(kWidth * kFactor), bottom } });
    }
    int32_t takeOvers = 0;
    const std::vector<uint32_t> single = paintShapesTwice(nullptr, kWidth, kHeight, kFactor, fills, shapes, takeOvers);
    for (int32_t round = 0; round < 3; ++round)
        expectSamePixels(single, paintShapesTwice(pool.get(), kWidth, kHeight, kFactor, fills, shapes, takeOvers),
            kWidth, "round " + std::to_string(round));
}

} // namespace
} // namespace tapestry

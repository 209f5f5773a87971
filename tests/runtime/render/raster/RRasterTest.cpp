#include "runtime/render/raster/RRaster.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/ColorSpace.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/SpanPainters.h"
#include "tests/support/BufferPixels.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// Two paints of the same picture, compared pixel by pixel; changed counts the pixels of the first that
// are not `unchanged`, to show the picture was painted at all.
void compareSamePaints(const std::vector<uint32_t> (&painted)[2], int32_t width, uint32_t unchanged, int32_t& changed)
{
    ASSERT_EQ(painted[0].size(), painted[1].size());
    for (size_t i = 0; i < painted[0].size(); ++i) {
        ASSERT_EQ(painted[0][i], painted[1][i])
            << "pixel " << i % static_cast<size_t>(width) << ", " << i / static_cast<size_t>(width);
        changed += painted[0][i] != unchanged;
    }
}

using testing::TestRasterHost;
using testing::TestShape;

TEST(RRaster, AttachingATargetScalesTheClip)
{
    TestRasterHost host(7);
    RRaster raster(&host);
    EXPECT_EQ(raster.factor, 2);
    EXPECT_EQ(raster.dither, 1);
    EXPECT_EQ(raster.workerIndex, -1);
    PixelBuffer buffer(100, 50, PixelBuffer::kXRGB32);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 4);
    EXPECT_EQ(raster.clip.xmin, 0);
    EXPECT_EQ(raster.clip.xmax, 400);
    EXPECT_EQ(raster.clip.ymin, 0);
    EXPECT_EQ(raster.clip.ymax, 200);
    EXPECT_EQ(raster.rowCount, 201);
    EXPECT_EQ(raster.maxLayers, 12);
    EXPECT_EQ(raster.pixels, buffer.baseAddress());
    EXPECT_EQ(raster.pixelFormat.get(), 1u);
    EXPECT_EQ(raster.clipRectCount, 1u);

    SRECT dirty = { 10, 20, -5, 5 };
    host.setContentVersion(10);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, &dirty, 0);
    EXPECT_EQ(raster.factor, 4);
    EXPECT_EQ(raster.maxLayers, 24);
    EXPECT_EQ(raster.clip.xmin, 40);
    EXPECT_EQ(raster.clip.ymin, 0);
    EXPECT_EQ(raster.clip.ymax, 20);
    EXPECT_EQ(raster.rowCount, 21);

    SRECT rects[4] = { { 0, 1, 0, 1 }, { 5, 6, 5, 6 }, { 9, 9, 9, 9 }, { 50, 60, 0, 10 } };
    raster.setClipRects(rects, 4);
    EXPECT_EQ(raster.clipRectCount, 3u);
    EXPECT_EQ(raster.clipRects[1].xmax, 24);
    EXPECT_TRUE(raster.intersectsClipRects({ 22, 30, 22, 30 }));
    EXPECT_FALSE(raster.intersectsClipRects({ 100, 200, 100, 200 }));
    EXPECT_FALSE(raster.intersectsClipRects(SRECT::empty()));

    raster.attachTarget(nullptr, nullptr, 0);
    EXPECT_TRUE(raster.targetBounds.isEmpty());
    EXPECT_EQ(raster.rowCount, 0);
    EXPECT_EQ(raster.pixels, nullptr);
}

TEST(RRaster, FilingEdgesIntoRowBuckets)
{
    TestRasterHost host;
    RRaster raster(&host);
    PixelBuffer buffer(10, 10, PixelBuffer::kARGB32);
    SRECT clip = { 0, 10, 2, 8 };
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, &clip, 1);
    raster.resetEdges();
    RColor fill;
    fill.setSolid(nullptr, 255, 0, 0, 255);
    TestShape shape(&fill, REdge::kNonZero);
    shape
        .line(1, -5, 1, 1) // entirely above the clip rows
        .line(2, -5, 2, 4) // starts above: bucket 0
        .line(3, 5, 4, 7)
        .line(5, 9, 5, 12); // below the clip
    REdge* edges = shape.edges();
    EXPECT_EQ(raster.addShape(edges, &fill, nullptr), 1);
    EXPECT_FALSE(raster.containsEdge(&edges[0]));
    EXPECT_EQ(raster.buckets[0], &edges[1]);
    EXPECT_TRUE(raster.containsEdge(&edges[2]));
    EXPECT_FALSE(raster.containsEdge(&edges[3]));
    EXPECT_EQ(raster.edgeTop, -5);
    EXPECT_EQ(raster.edgeBottom, 7);
    EXPECT_EQ(raster.edgeLeft, 2);
    EXPECT_EQ(raster.edgeRight, 4);
    EXPECT_EQ(fill.order, 0u);
    EXPECT_EQ(raster.layerCounter, 0x10000u);
    EXPECT_EQ(raster.empty, 0);

    // A shape of transparent solid colours adds nothing.
    RColor clear;
    clear.setSolid(nullptr, 255, 255, 255, 0);
    TestShape invisible(&clear, REdge::kNonZero);
    invisible.line(0, 3, 0, 6);
    EXPECT_EQ(raster.addShape(invisible.edges(), &clear, nullptr), 0);
    EXPECT_EQ(raster.layerCounter, 0x10000u);

    // An edge without a fill aborts the content.
    TestShape broken(nullptr, REdge::kNonZero);
    broken.line(0, 3, 0, 6);
    raster.fileEdges(broken.edges(), false);
    EXPECT_EQ(host.aborts, 1);

    raster.resetEdges();
    EXPECT_EQ(raster.buckets[0], nullptr);
    EXPECT_EQ(raster.empty, 1);
    EXPECT_EQ(raster.layerCounter, 0u);
}

TEST(RRaster, BackgroundsAndClearRectangles)
{
    TestRasterHost host;
    RRaster raster(&host);
    PixelBuffer buffer(8, 6, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 1);
    raster.resetEdges();
    buffer.fillRect({ 0, 8, 0, 6 }, 0x12345678);
    raster.addBackground(0, 0, 0, true, nullptr, 0);
    raster.flushLayer();
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x)
            ASSERT_EQ(buffer.pixelAt(x, y), 0u) << x << "," << y;
    EXPECT_EQ(raster.composite, 1);

    SRECT hole = { 2, 5, 1, 3 };
    raster.addBackground(0x30, 0x20, 0x10, false, &hole, 1);
    raster.flushLayer();
    EXPECT_EQ(buffer.pixelAt(0, 0), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(7, 5), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(2, 1), 0u);
    EXPECT_EQ(buffer.pixelAt(4, 2), 0u);
    EXPECT_EQ(buffer.pixelAt(5, 2), 0xff102030u);
    EXPECT_EQ(buffer.pixelAt(2, 3), 0xff102030u);
}

// A premultiplied colour of the given alpha with random lanes, from coord (a random number below its
// argument).
template <typename Coord> uint32_t premultipliedColour(uint32_t alpha, Coord& coord)
{
    return alpha << 24 | coord(alpha + 1) << 16 | coord(alpha + 1) << 8 | coord(alpha + 1);
}

// count random premultiplied pixels of any alpha.
template <typename Coord> std::vector<uint32_t> randomPixels(int32_t count, Coord& coord)
{
    std::vector<uint32_t> pixels;
    for (int32_t i = 0; i < count; ++i)
        pixels.push_back(premultipliedColour(static_cast<uint32_t>(coord(256)), coord));
    return pixels;
}

struct PaintFixture {
    PaintFixture(int32_t width, int32_t height, int32_t factor, PixelBuffer::Format format = PixelBuffer::kARGB32)
        : buffer(width, height, format)
        , raster(&host)
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, factor);
        raster.resetEdges();
    }
    // The target's pixels row by row (or transparent black ones).
    void fillPixels(const std::vector<uint32_t>& pixels, bool clear)
    {
        const int32_t width = buffer.width();
        for (int32_t y = 0; y < buffer.height(); ++y) {
            for (int32_t x = 0; x < width; ++x)
                buffer.fillRect({ x, x + 1, y, y + 1 }, clear ? 0 : pixels[static_cast<size_t>(y * width + x)]);
        }
    }
    void add(TestShape& shape, RColor& fill)
    {
        fill.buildCache(&raster);
        raster.addShape(shape.edges(), &fill, nullptr);
    }
    // A clearing shape right of a target w by h sub-pixels: it paints nothing, but a paint holding
    // it no longer takes the paths kept for paints of plain solid colours.
    void addClearingShapeOutside(int32_t w, int32_t h, int32_t factor)
    {
        outsideClear.setType(RColor::kClear);
        outside = std::make_unique<TestShape>(&outsideClear, REdge::kNonZero);
        outside->polygon({ { w + 2 * factor, 0 }, { w + 4 * factor, 0 }, { w + 3 * factor, h } });
        add(*outside, outsideClear);
    }

    TestRasterHost host;
    PixelBuffer buffer;
    RRaster raster;
    RColor outsideClear;
    std::unique_ptr<TestShape> outside;
};

TEST(RRaster, SupersampledCoverageIsAveraged)
{
    // A vertical edge at x 1.5 pixels with opaque white to its right: (4 sub-rows * 255) * 2 columns
    // >> 4 = 127 in every lane of pixel 1, nothing written elsewhere on the left.
    PaintFixture f(4, 2, 4);
    RColor white;
    white.setSolid(nullptr, 255, 255, 255, 255);
    TestShape shape(&white, REdge::kNonZero);
    shape.polygon({ { 6, 0 }, { 16, 0 }, { 16, 8 }, { 6, 8 } });
    f.add(shape, white);
    f.raster.flushLayer();
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(f.buffer.pixelAt(0, y), 0u);
        EXPECT_EQ(f.buffer.pixelAt(1, y), 0x7f7f7f7fu);
        EXPECT_EQ(f.buffer.pixelAt(2, y), 0xffffffffu);
        EXPECT_EQ(f.buffer.pixelAt(3, y), 0xffffffffu);
    }

    // Half of the sub-rows covered: averaged as if the others were transparent, then composed over
    // the target on a later paint.
    PaintFixture half(2, 1, 4);
    half.buffer.fillRect({ 0, 2, 0, 1 }, 0xff000000);
    half.raster.composite = 1;
    RColor red;
    red.setSolid(nullptr, 255, 0, 0, 255);
    TestShape band(&red, REdge::kNonZero);
    band.polygon({ { 0, 0 }, { 8, 0 }, { 8, 2 }, { 0, 2 } });
    half.add(band, red);
    half.raster.paint();
    EXPECT_EQ(half.buffer.pixelAt(0, 0), 0xff7f0000u); // (255 * 2) >> 2 = 127 red over black
    EXPECT_EQ(half.buffer.pixelAt(1, 0), 0xff7f0000u);
}

// A pixel at factor 4 as the sum of its 16 samples shifted down by 4, each sample the composition
// of the fills (bottom first) that covers(fill index, sample x, sample y) says cover it.
template <typename Covers> uint32_t sampledPixel(const std::deque<RColor>& fills, int32_t x, int32_t y, Covers covers)
{
    uint32_t sum[4] = {};
    for (int32_t sy = 4 * y; sy < 4 * y + 4; ++sy) {
        for (int32_t sx = 4 * x; sx < 4 * x + 4; ++sx) {
            RGBI colour { 0, 0 };
            for (size_t i = 0; i < fills.size(); ++i) {
                if (covers(i, sx, sy))
                    colour = composeOver(fills[i].current, colour);
            }
            sum[0] += colour.alpha();
            sum[1] += colour.red();
            sum[2] += colour.green();
            sum[3] += colour.blue();
        }
    }
    return (sum[0] >> 4) << 24 | (sum[1] >> 4) << 16 | (sum[2] >> 4) << 8 | sum[3] >> 4;
}

// Translucent solid rectangles with edges inside pixels: neighbouring runs share most sub-rows'
// stacks and differ in one, and each pixel must be the sum of its 16 samples, each the composition
// of the rectangles covering it, shifted down by 4.
TEST(RRaster, SupersampledStacksOfSolidFillsMatchTheirSamples)
{
    struct Rect {
        int32_t x0, y0, x1, y1; // raster units
        uint8_t red, green, blue, alpha;
    };
    const Rect rects[] = {
        { 3, 1, 19, 14, 200, 40, 10, 160 },
        { 6, 2, 23, 9, 20, 180, 60, 120 },
        { 1, 5, 13, 16, 30, 50, 220, 200 },
        { 9, 0, 21, 11, 240, 200, 30, 90 },
        { 5, 6, 15, 13, 10, 10, 10, 60 },
    };
    constexpr int32_t kWidth = 6, kHeight = 4;
    PaintFixture f(kWidth, kHeight, 4);
    std::deque<RColor> fills;
    std::deque<TestShape> shapes;
    for (const Rect& r : rects) {
        RColor& fill = fills.emplace_back();
        fill.setSolid(nullptr, r.red, r.green, r.blue, r.alpha);
        TestShape& shape = shapes.emplace_back(&fill, REdge::kNonZero);
        shape.polygon({ { r.x0, r.y0 }, { r.x1, r.y0 }, { r.x1, r.y1 }, { r.x0, r.y1 } });
        f.add(shape, fill);
    }
    f.raster.flushLayer();
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t expected = sampledPixel(fills, x, y, [&](size_t i, int32_t sx, int32_t sy) {
                const Rect& r = rects[i];
                return sx >= r.x0 && sx < r.x1 && sy >= r.y0 && sy < r.y1;
            });
            EXPECT_EQ(f.buffer.pixelAt(x, y), expected) << "pixel " << x << ", " << y;
        }
    }
}

// Random translucent and opaque rectangles over an opaque one, fewer than a stack's room, painted twice by one raster
// with the same fill records, recoloured between the paints: the stacks met in the first paint come
// back in the second, whose pixels must still be the sums of their samples in the new colours. A
// sloped triangle right of the rectangles keeps every row supersampled (rows crossed only by
// vertical edges are painted at pixel resolution).
TEST(RRaster, RepeatedPaintsOfRecolouredFillsMatchTheirSamples)
{
    struct Rect {
        int32_t x0, y0, x1, y1; // raster units
    };
    constexpr int32_t kWidth = 12, kHeight = 8, kFactor = 4, kRects = 20;
    for (const uint32_t seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        std::vector<Rect> rects;
        std::deque<RColor> fills;
        std::deque<TestShape> shapes;
        for (int32_t i = 0; i < kRects; ++i) {
            const int32_t x0 = coord(kWidth * kFactor - 1), y0 = coord(kHeight * kFactor - 1);
            rects.push_back({ x0, y0, x0 + 1 + coord(kWidth * kFactor - x0), y0 + 1 + coord(kHeight * kFactor - y0) });
            // The first is the opaque background of the whole area, as a stage has.
            if (i == 0)
                rects.back() = { 0, 0, kWidth * kFactor, kHeight * kFactor };
            const Rect& r = rects.back();
            shapes.emplace_back(&fills.emplace_back(), REdge::kNonZero)
                .polygon({ { r.x0, r.y0 }, { r.x1, r.y0 }, { r.x1, r.y1 }, { r.x0, r.y1 } });
        }
        RColor sloped;
        sloped.setSolid(nullptr, 0, 0, 255, 255);
        TestShape triangle(&sloped, REdge::kNonZero);
        triangle.polygon({ { kWidth * kFactor, 0 }, { kWidth * kFactor + 4, 0 }, { kWidth * kFactor + 2, 40 } });
        PaintFixture f(kWidth + 2, kHeight, kFactor);
        for (int32_t paint = 0; paint < 2; ++paint) {
            SCOPED_TRACE(::testing::Message() << "paint " << paint);
            for (RColor& fill : fills) {
                const uint32_t alpha = &fill == &fills.front() || coord(6) == 0 ? 255 : 40 + coord(200);
                fill.freeCache();
                fill.setSolid(nullptr, coord(256), coord(256), coord(256), alpha);
            }
            f.buffer.fillRect({ 0, kWidth + 2, 0, kHeight }, 0);
            f.raster.resetEdges();
            f.add(triangle, sloped);
            for (size_t i = 0; i < shapes.size(); ++i)
                f.add(shapes[i], fills[i]);
            f.raster.flushLayer();
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    const uint32_t expected = sampledPixel(fills, x, y, [&](size_t i, int32_t sx, int32_t sy) {
                        const Rect& r = rects[i];
                        return sx >= r.x0 && sx < r.x1 && sy >= r.y0 && sy < r.y1;
                    });
                    ASSERT_EQ(f.buffer.pixelAt(x, y), expected) << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

// Translucent rectangles deeper than a stack's room over narrow opaque ones among translucent ones,
// which start and end inside the rows at other places on every sub-row: a sample's stack is its fills from the
// nearest down to the first opaque one, and past the room the last slot holds the deepest of those
// (the nearest opaque fill, or the bottom one), so each pixel must be the sum of its samples so
// composed while the nearest opaque fill changes along a sub-row and between sub-rows.
TEST(RRaster, StacksPastTheRoomFollowTheNearestOpaqueFill)
{
    struct Rect {
        int32_t x0, y0, x1, y1; // raster units
    };
    constexpr int32_t kWidth = 16, kHeight = 4, kFactor = 4;
    // 31 rectangles and the sloped shape fit the fill index's head alone; 48 need its tree; past 90
    // the deep translucent fills are pooled out of order, and past 200 the head's arrays are full.
    for (const auto& [kRects, seed] :
        { std::pair { 31, 1u }, { 31, 2u }, { 48, 1u }, { 48, 2u }, { 48, 3u }, { 90, 1u }, { 200, 2u } }) {
        SCOPED_TRACE(::testing::Message() << kRects << " rectangles, seed " << seed);
        std::mt19937 random(seed);
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        std::vector<Rect> rects;
        std::deque<RColor> fills;
        std::deque<TestShape> shapes;
        for (int32_t i = 0; i < kRects; ++i) {
            // Narrow opaque rectangles among the lowest third, wide faint ones above them (through
            // which the deepest fill of a stack still shows).
            const bool opaque = i < kRects / 3 && i % 2 == 0;
            const int32_t x0 = opaque ? coord(kWidth * kFactor - 13) : coord(7);
            const int32_t x1 = opaque ? x0 + 3 + coord(10) : kWidth * kFactor - coord(7);
            rects.push_back({ x0, coord(3), x1, kHeight * kFactor - coord(3) });
            const Rect& r = rects.back();
            RColor& fill = fills.emplace_back();
            fill.setSolid(nullptr, coord(256), coord(256), coord(256), opaque ? 255 : 6 + coord(14));
            shapes.emplace_back(&fill, REdge::kNonZero)
                .polygon({ { r.x0, r.y0 }, { r.x1, r.y0 }, { r.x1, r.y1 }, { r.x0, r.y1 } });
        }
        RColor sloped;
        sloped.setSolid(nullptr, 0, 0, 255, 255);
        TestShape triangle(&sloped, REdge::kNonZero);
        triangle.polygon({ { kWidth * kFactor, 0 }, { kWidth * kFactor + 4, 0 }, { kWidth * kFactor + 2, 16 } });
        PaintFixture f(kWidth + 2, kHeight, kFactor);
        f.add(triangle, sloped);
        for (size_t i = 0; i < shapes.size(); ++i)
            f.add(shapes[i], fills[i]);
        f.raster.flushLayer();
        const size_t room = static_cast<size_t>(std::min(f.raster.maxLayers, RRun::kStackSize));
        int32_t crowded = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                uint32_t sum[4] = {};
                for (int32_t sy = kFactor * y; sy < kFactor * y + kFactor; ++sy) {
                    for (int32_t sx = kFactor * x; sx < kFactor * x + kFactor; ++sx) {
                        std::vector<const RColor*> stack;
                        for (size_t i = rects.size(); i-- > 0;) {
                            const Rect& r = rects[i];
                            if (sx < r.x0 || sx >= r.x1 || sy < r.y0 || sy >= r.y1)
                                continue;
                            stack.push_back(&fills[i]);
                            if (fills[i].isOpaque())
                                break;
                        }
                        if (stack.size() > room) {
                            stack[room - 1] = stack.back();
                            stack.resize(room);
                            ++crowded;
                        }
                        RGBI colour { 0, 0 };
                        for (size_t i = stack.size(); i-- > 0;)
                            colour = composeOver(stack[i]->current, colour);
                        sum[0] += colour.alpha();
                        sum[1] += colour.red();
                        sum[2] += colour.green();
                        sum[3] += colour.blue();
                    }
                }
                const uint32_t expected = (sum[0] >> 4) << 24 | (sum[1] >> 4) << 16 | (sum[2] >> 4) << 8 | sum[3] >> 4;
                ASSERT_EQ(f.buffer.pixelAt(x, y), expected) << "pixel " << x << ", " << y;
            }
        }
        // Many samples had more fills than the room (most of them with the tree's 48).
        EXPECT_GT(crowded, kWidth * kHeight * kFactor * kFactor / (kRects > 32 ? 2 : 4));
    }
}

// Sloped triangles of plain solid colours, translucent and opaque, whose crossings fall inside pixels
// in every way the sub-rows allow, painted once as they are and once with a clearing shape right of
// the target that paints nothing (a paint holding a fill other than a plain solid colour does not
// take the pixel-boundary runs of plain solid paints): both paints must give the same pixels, at
// every factor, in linear light at 8 and 16, over the target's pixels and as a first paint, also
// over an xRGB target whose alpha the raster reads as opaque. The deep cases stack large, mostly
// faint triangles over the pixels past a run's room of fills, so that cut pixels take the colours of
// crowded stacks whose last fill shows. The thin cases cross the target with slivers, mostly opaque,
// under two pixels wide, so that many sub-rows' intervals begin and end in one cut pixel or in two
// neighbours, over each other and over wider triangles; the faint ones make those slivers mostly
// translucent, so that such intervals take the colours of stacks of several fills. The half-shown
// deep cases stack fills that each keep about half of what lies below, so that crowded stacks settle
// on their top eight fills, on twelve, on sixteen or not at all, one after another. Paints of at most
// 1,024 fills outside linear light keep the sub-rows' stacks by the fills' numbers and resolve each
// pixel row from the sub-rows' intervals (the translucent cases with no opaque fill at all), in sets
// of four words up to 256 fills and of sixteen past them (the many cases of 300 and 1,024 triangles);
// the 1,100 triangles go through the fill index and the pixel-boundary runs instead.
TEST(RRaster, PlainSolidPaintsMatchThePaintsOfOtherFills)
{
    constexpr int32_t kWidth = 12, kHeight = 6;
    struct Case {
        int32_t factor;
        uint8_t linear;
        uint8_t composite;
        bool deep;
        bool xrgb = false;
        bool thin = false;
        bool faint = false;
        bool halfShown = false;
        // Every fill translucent.
        bool translucent = false;
        // The triangles (0: 160 when deep, 40 when thin, else 14).
        int32_t many = 0;
    };
    const Case cases[] = { { 2, 0, 0, false }, { 4, 0, 0, false }, { 4, 0, 1, false }, { 8, 1, 0, false },
        { 8, 0, 1, false }, { 16, 1, 1, false }, { 4, 0, 0, true }, { 4, 0, 1, true }, { 8, 1, 0, true },
        { 16, 0, 1, true }, { 4, 0, 1, false, true }, { 8, 0, 1, true, true }, { 2, 0, 0, false, false, true },
        { 4, 0, 1, false, false, true }, { 8, 1, 0, false, false, true }, { 16, 0, 1, false, true, true },
        { 2, 0, 1, false, false, true, true }, { 4, 0, 0, false, false, true, true },
        { 4, 0, 1, false, true, true, true }, { 8, 1, 1, false, false, true, true },
        { 4, 0, 1, true, false, false, false, true }, { 8, 1, 0, true, false, false, false, true },
        { 2, 0, 1, false, false, false, false, false, true }, { 4, 0, 0, false, false, false, false, false, true },
        { 4, 0, 1, false, true, false, false, false, true }, { 8, 0, 1, false, false, false, false, false, true },
        { 16, 0, 1, false, false, false, false, false, true }, { 4, 0, 1, true, false, false, false, false, true },
        { 4, 0, 0, true, true, false, false, false, true }, { 8, 0, 1, true, false, false, false, false, true },
        { 4, 0, 1, false, false, true, false, false, true }, { 16, 0, 0, false, true, true, false, false, true },
        { 4, 0, 1, true, false, false, false, true, true }, { 4, 0, 1, false, false, false, false, false, false, 300 },
        { 4, 0, 1, true, false, false, false, false, false, 300 },
        { 4, 0, 1, false, false, true, false, false, true, 300 },
        { 4, 0, 1, true, false, false, false, true, false, 1024 },
        { 8, 0, 0, false, false, true, true, false, false, 1024 },
        { 4, 0, 1, true, false, false, false, false, true, 1024 },
        { 4, 0, 1, true, false, false, false, false, false, 1100 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << "factor " << c.factor << " linear " << int(c.linear) << " composite " << int(c.composite) << " deep "
            << c.deep << " xrgb " << c.xrgb << " thin " << c.thin << " faint " << c.faint << " half shown "
            << c.halfShown << " translucent " << c.translucent << " many " << c.many);
        const int32_t kTriangles = c.many ? c.many : c.deep ? 160 : c.thin ? 40 : 14;
        std::mt19937 random(static_cast<uint32_t>(
            c.factor * 4 + c.composite + (c.thin ? 100 : 0) + (c.translucent ? 1000 : 0) + c.many));
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        const int32_t w = kWidth * c.factor, h = kHeight * c.factor;
        struct Triangle {
            SPOINT a, b, c;
        };
        std::vector<Triangle> corners;
        std::vector<uint32_t> colours;
        // Deep triangles have their corners up to half a target's size beyond each side, and few are
        // opaque.
        auto corner = [&] {
            return c.deep ? SPOINT { coord(2 * w) - w / 2, coord(2 * h) - h / 2 } : SPOINT { coord(w), coord(h) };
        };
        for (int32_t i = 0; i < kTriangles; ++i) {
            const SPOINT a = corner(), b = corner();
            // A sliver: two corners less than two pixels apart across, the third one far away.
            const SPOINT near { static_cast<int32_t>(a.x + 1 + coord(2 * c.factor - 1)), a.y };
            corners.push_back(c.thin && i % 4 ? Triangle { a, near, b } : Triangle { a, b, corner() });
            const bool opaque = !c.translucent
                && (c.deep ? coord(24) == 0
                           : coord(c.thin ? 5 : 4) < (c.faint ? 1
                                     : c.thin                 ? 4
                                                              : 1));
            const uint32_t alpha = opaque ? 255
                : c.halfShown             ? 60 + coord(120)
                : c.deep                  ? 3 + coord(20)
                                          : 40 + coord(200);
            colours.push_back(premultipliedColour(alpha, coord));
        }
        const std::vector<uint32_t> below = randomPixels(kWidth * kHeight, coord);
        std::vector<uint32_t> painted[2];
        for (int32_t other = 0; other < 2; ++other) {
            PaintFixture f(kWidth, kHeight, c.factor, c.xrgb ? PixelBuffer::kXRGB32 : PixelBuffer::kARGB32);
            f.raster.linearLight = c.linear;
            f.fillPixels(below, !c.composite);
            f.raster.composite = c.composite;
            f.raster.readsTarget = c.xrgb;
            if (other)
                f.addClearingShapeOutside(w, h, c.factor);
            std::deque<RColor> fills;
            std::deque<TestShape> shapes;
            for (int32_t i = 0; i < kTriangles; ++i) {
                const uint32_t k = colours[i];
                RColor& fill = fills.emplace_back();
                fill.setSolid(nullptr, k >> 16 & 0xff, k >> 8 & 0xff, k & 0xff, k >> 24);
                TestShape& shape = shapes.emplace_back(&fill, REdge::kNonZero);
                shape.polygon({ corners[i].a, corners[i].b, corners[i].c });
                fill.buildCache(&f.raster);
                f.raster.addShape(shape.edges(), &fill, nullptr);
            }
            f.raster.flushLayer();
            painted[other] = testing::pixelsOf(f.buffer);
        }
        for (int32_t i = 0; i < kWidth * kHeight; ++i)
            ASSERT_EQ(painted[0][i], painted[1][i]) << "pixel " << i % kWidth << ", " << i / kWidth;
        // The triangles showed: most pixels changed.
        int32_t changed = 0;
        for (int32_t i = 0; i < kWidth * kHeight; ++i)
            changed += painted[0][i] != (c.composite ? below[i] : 0u);
        EXPECT_GT(changed, kWidth * kHeight / 2);
    }
}

// Paints of translucent plain solid colours only keep each sub-row's stacks by the fills' numbers and
// resolve the pixel rows from the sub-rows' intervals: large triangles, most of them reaching past
// the target, over a target of random pixels or as a first paint, so that many pixels have the same
// stack on every sub-row (composed over the target fill by fill) and many differ (their sub-rows'
// colours averaged over it). Faint fills stack past a run's room without settling (crowded stacks,
// whose last slot holds the farthest fill), strong ones settle on their top fills, and the mixed
// ones do either; past 256 fills the sets take sixteen words. Painted once as they are and once with
// a clearing shape right of the target that sends the paint through the runs: the pixels must be the
// same.
TEST(RRaster, TranslucentStacksByNumberMatchThePaintsOfOtherFills)
{
    constexpr int32_t kWidth = 48, kHeight = 20;
    struct Case {
        int32_t factor;
        uint8_t composite;
        int32_t triangles;
        uint32_t alphaFrom, alphaSpan;
    };
    const Case cases[] = { { 4, 1, 60, 3, 20 }, { 4, 0, 60, 3, 20 }, { 4, 1, 40, 120, 130 }, { 4, 1, 90, 10, 200 },
        { 2, 1, 60, 3, 20 }, { 8, 1, 60, 3, 20 }, { 16, 1, 40, 10, 200 }, { 4, 1, 256, 10, 60 }, { 4, 1, 257, 3, 20 },
        { 4, 0, 700, 10, 60 }, { 8, 1, 1024, 3, 20 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " composite " << int(c.composite) << " triangles "
                                          << c.triangles << " alpha from " << c.alphaFrom);
        std::mt19937 random(static_cast<uint32_t>(c.factor * 1000 + c.triangles + c.alphaFrom));
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        const int32_t w = kWidth * c.factor, h = kHeight * c.factor;
        std::vector<SPOINT> corners;
        std::vector<uint32_t> colours;
        for (int32_t i = 0; i < c.triangles; ++i) {
            for (int32_t k = 0; k < 3; ++k)
                corners.push_back({ coord(3 * w) - w, coord(3 * h) - h });
            const uint32_t alpha = c.alphaFrom + static_cast<uint32_t>(coord(static_cast<int32_t>(c.alphaSpan)));
            colours.push_back(premultipliedColour(alpha, coord));
        }
        const std::vector<uint32_t> below = randomPixels(kWidth * kHeight, coord);
        std::vector<uint32_t> painted[2];
        for (int32_t other = 0; other < 2; ++other) {
            PaintFixture f(kWidth, kHeight, c.factor);
            f.fillPixels(below, !c.composite);
            f.raster.composite = c.composite;
            if (other)
                f.addClearingShapeOutside(w, h, c.factor);
            std::deque<RColor> fills;
            std::deque<TestShape> shapes;
            for (int32_t i = 0; i < c.triangles; ++i) {
                const uint32_t k = colours[i];
                RColor& fill = fills.emplace_back();
                fill.setSolid(nullptr, k >> 16 & 0xff, k >> 8 & 0xff, k & 0xff, k >> 24);
                TestShape& shape = shapes.emplace_back(&fill, REdge::kNonZero);
                shape.polygon({ corners[3 * i], corners[3 * i + 1], corners[3 * i + 2] });
                f.add(shape, fill);
            }
            f.raster.flushLayer();
            painted[other] = testing::pixelsOf(f.buffer);
        }
        int32_t changed = 0;
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            ASSERT_EQ(painted[0][i], painted[1][i]) << "pixel " << i % kWidth << ", " << i / kWidth;
            changed += painted[0][i] != (c.composite ? below[i] : 0u);
        }
        EXPECT_GT(changed, kWidth * kHeight / 2);
    }
}

// A pixel row's runs come from a pool of blocks of RRunAllocator::kRunsPerBlock runs: slivers of
// translucent plain solid colours a pixel or two apart cut each row into more runs than a block
// holds, so that cut pixels (and the rest of the run after them) are also taken where the block
// runs out. Painted once as they are and once with a clearing shape outside (which sends the paint
// through runs cut at every crossing), the pixels must be the same.
TEST(RRaster, PlainSolidRowsOfMoreRunsThanABlockMatchThePaintsOfOtherFills)
{
    constexpr int32_t kWidth = 1400, kHeight = 2;
    for (const int32_t factor : { 4, 16 }) {
        SCOPED_TRACE(::testing::Message() << "factor " << factor);
        std::mt19937 random(static_cast<uint32_t>(factor));
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        const int32_t h = kHeight * factor;
        struct Sliver {
            SPOINT a, b, c;
            uint32_t colour;
        };
        std::vector<Sliver> slivers;
        for (int32_t x = factor + 1; x < (kWidth - 2) * factor; x += factor + coord(2 * factor)) {
            const int32_t across = 1 + coord(factor);
            const uint32_t alpha = 40 + coord(200);
            const uint32_t colour = alpha << 24 | coord(alpha + 1) << 16 | coord(alpha + 1) << 8 | coord(alpha + 1);
            slivers.push_back({ { x, 0 }, { x + across, 0 }, { x + coord(factor), h }, colour });
        }
        ASSERT_GT(static_cast<int32_t>(slivers.size()), RRunAllocator::kRunsPerBlock / 2);
        std::vector<uint32_t> painted[2];
        for (int32_t other = 0; other < 2; ++other) {
            PaintFixture f(kWidth, kHeight, factor);
            f.buffer.fillRect({ 0, kWidth, 0, kHeight }, 0xff204060);
            f.raster.composite = 1;
            if (other)
                f.addClearingShapeOutside(kWidth * factor, h, factor);
            std::deque<RColor> fills;
            std::deque<TestShape> shapes;
            for (const Sliver& sliver : slivers) {
                RColor& fill = fills.emplace_back();
                fill.setSolid(nullptr, sliver.colour >> 16 & 0xff, sliver.colour >> 8 & 0xff, sliver.colour & 0xff,
                    sliver.colour >> 24);
                TestShape& shape = shapes.emplace_back(&fill, REdge::kNonZero);
                shape.polygon({ sliver.a, sliver.b, sliver.c });
                f.add(shape, fill);
            }
            f.raster.flushLayer();
            painted[other] = testing::pixelsOf(f.buffer);
        }
        int32_t changed = 0;
        ASSERT_NO_FATAL_FAILURE(compareSamePaints(painted, kWidth, 0xff204060u, changed));
        EXPECT_GT(changed, kWidth * kHeight / 4);
    }
}

// Paints of opaque plain solid colours only keep each sub-row's nearest fill without the fill index:
// by the fills' numbers in paint order where no two fills share an order and they are at most 4,096,
// else in a small array until the fills outgrow its room. Shapes of two overlapping triangles each
// (their winding counts reach 2, their even-odd overlaps are holes, their two-fill edges toggle two
// fills, whose second fill has an order of its own, the first one's, or 0 like the others' as the
// builders leave it),
// few and shallow, large and about 40 deep, or 4,096 and 4,097 of them, painted once as they are and
// once with a clearing shape right of the target that paints nothing (it sends the paint through the
// index): the pixels must be the same.
TEST(RRaster, OpaquePaintsMatchThePaintsOfOtherFills)
{
    constexpr int32_t kWidth = 16, kHeight = 8;
    struct Case {
        int32_t factor;
        uint8_t rule;
        bool deep;
        // The second fill of a two-fill shape: 0 left as it is, 1 ordered after the first, 2 ordered
        // with it.
        int32_t orders = 0;
        // 0: 80 shapes when deep, else 10.
        int32_t shapes = 0;
    };
    const Case cases[] = { { 4, REdge::kNonZero, false }, { 4, REdge::kEvenOdd, false }, { 4, REdge::kTwoFill, false },
        { 2, REdge::kNonZero, false }, { 8, REdge::kNonZero, false }, { 4, REdge::kNonZero, true },
        { 4, REdge::kEvenOdd, true }, { 4, REdge::kTwoFill, true }, { 16, REdge::kNonZero, true },
        { 4, REdge::kTwoFill, false, 1 }, { 4, REdge::kTwoFill, true, 1 }, { 4, REdge::kTwoFill, true, 2 },
        { 4, REdge::kNonZero, true, 0, 4096 }, { 4, REdge::kNonZero, true, 0, 4097 },
        { 4, REdge::kTwoFill, true, 1, 2048 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " rule " << int(c.rule) << " deep " << c.deep
                                          << " orders " << c.orders << " shapes " << c.shapes);
        const int32_t kShapes = c.shapes ? c.shapes : c.deep ? 80 : 10;
        std::mt19937 random(static_cast<uint32_t>(c.factor * 8 + c.rule * 2 + c.deep + c.orders * 64 + c.shapes));
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        const int32_t w = kWidth * c.factor, h = kHeight * c.factor;
        auto corner = [&] {
            return c.deep ? SPOINT { coord(2 * w) - w / 2, coord(2 * h) - h / 2 } : SPOINT { coord(w), coord(h) };
        };
        std::vector<SPOINT> corners;
        std::vector<uint32_t> colours;
        for (int32_t i = 0; i < kShapes * 6; ++i)
            corners.push_back(corner());
        for (int32_t i = 0; i < kShapes * 2; ++i)
            colours.push_back(static_cast<uint32_t>(coord(1 << 24)));
        std::vector<uint32_t> painted[2];
        for (int32_t other = 0; other < 2; ++other) {
            PaintFixture f(kWidth, kHeight, c.factor);
            if (other)
                f.addClearingShapeOutside(w, h, c.factor);
            std::deque<RColor> fills;
            std::deque<TestShape> shapes;
            for (int32_t i = 0; i < kShapes; ++i) {
                RColor* pair[2];
                for (RColor*& fill : pair) {
                    const uint32_t k = colours[2 * i + (&fill - pair)];
                    fill = &fills.emplace_back();
                    fill->setSolid(nullptr, k >> 16 & 0xff, k >> 8 & 0xff, k & 0xff, 255);
                    fill->buildCache(&f.raster);
                }
                if (c.orders) {
                    pair[1]->order = c.orders == 1 ? 1 : 0;
                    pair[0]->next = pair[1];
                }
                TestShape& shape = shapes.emplace_back(pair[0], c.rule, c.rule == REdge::kTwoFill ? pair[1] : nullptr);
                const SPOINT* p = &corners[6 * i];
                shape.polygon({ p[0], p[1], p[2] }).polygon({ p[3], p[4], p[5] });
                f.raster.addShape(shape.edges(), pair[0], nullptr);
            }
            f.raster.flushLayer();
            painted[other] = testing::pixelsOf(f.buffer);
        }
        int32_t changed = 0;
        ASSERT_NO_FATAL_FAILURE(compareSamePaints(painted, kWidth, 0, changed));
        // The shapes showed.
        EXPECT_GT(changed, kWidth * kHeight / 3);
    }
}

// Translucent rectangles, up to a dozen deep (or sixteen strong ones, whose top eight mostly
// settle the colour whatever lies below them, or 22 middling ones, whose top eight mostly leave the
// rest showing and whose top sixteen mostly do not), painted over a target of random pixels (composed
// over it) and again as a first paint (over the raster's constant background): a pixel whose
// sub-rows are all covered by the same rectangles is every one of them composed bottom first over
// what lies below; with top and bottom edges inside pixels, a pixel whose sub-rows differ is the
// average of its sub-rows' compositions composed over what lies below. Rows are painted at pixel
// resolution (only vertical edges) or supersampled (a sloped triangle to the right crosses them).
TEST(RRaster, DeepStacksOfTranslucentColoursOverTheTarget)
{
    struct Case {
        int32_t rects;
        int32_t lowAlpha, alphaRange;
        bool edgesInsidePixels;
    };
    const Case cases[] = { { 12, 30, 200, false }, { 16, 160, 96, false }, { 16, 160, 96, true }, { 12, 30, 200, true },
        { 22, 60, 80, false }, { 22, 60, 80, true } };
    constexpr int32_t kWidth = 24, kHeight = 6, kFactor = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << c.rects << " rectangles, alpha from " << c.lowAlpha << ", inside " << c.edgesInsidePixels);
        std::mt19937 random(5);
        auto coord = [&](int32_t limit) { return static_cast<int32_t>(random() % static_cast<uint32_t>(limit)); };
        struct Rect {
            int32_t x0, y0, x1, y1; // raster units
        };
        std::vector<Rect> rects;
        std::deque<RColor> fills;
        std::deque<TestShape> shapes;
        for (int32_t i = 0; i < c.rects; ++i) {
            const int32_t x0 = coord(6), y0 = coord(3);
            const int32_t x1 = x0 + 10 + coord(kWidth - 12 - x0), y1 = y0 + 2 + coord(kHeight - 2 - y0);
            rects.push_back({ x0 * kFactor, y0 * kFactor, x1 * kFactor, y1 * kFactor });
            RColor& fill = fills.emplace_back();
            fill.setSolid(nullptr, coord(256), coord(256), coord(256), c.lowAlpha + coord(c.alphaRange));
            Rect& r = rects.back();
            if (c.edgesInsidePixels) {
                r.y0 += coord(kFactor);
                r.y1 -= coord(kFactor);
            }
            shapes.emplace_back(&fill, REdge::kNonZero)
                .polygon({ { r.x0, r.y0 }, { r.x1, r.y0 }, { r.x1, r.y1 }, { r.x0, r.y1 } });
        }
        RColor sloped;
        sloped.setSolid(nullptr, 0, 0, 255, 255);
        TestShape triangle(&sloped, REdge::kNonZero);
        triangle.polygon(
            { { (kWidth - 1) * kFactor, 0 }, { kWidth * kFactor, 0 }, { kWidth * kFactor, kHeight * kFactor } });
        for (const bool withTriangle : { false, true }) {
            for (const int32_t bottom : { 0, 1, 2 }) {
                const bool composite = bottom > 0;
                const bool withGradient = bottom == 2;
                // Sub-rows that differ are averaged and written without the constant background of a
                // first paint: those are checked over the target only.
                if (c.edgesInsidePixels && !composite)
                    continue;
                SCOPED_TRACE(::testing::Message()
                    << "triangle " << withTriangle << " composite " << composite << " gradient " << withGradient);
                PaintFixture f(kWidth, kHeight, kFactor);
                // An opaque gradient of one colour under every rectangle: the deep stacks end in a
                // fill that is not a plain solid colour, below the top fills that settle. It lets go
                // of its ramps before the fixture's host does.
                RColor gradient;
                GradientStops one {};
                one.stopCount = 1;
                one.colours[0] = 0xff204060;
                MATRIX identity {};
                identity.setFixedIdentity();
                gradient.setGradient(ColorTransform::identity(), true, 0, 0, identity, one);
                gradient.gradientData()->deviceMatrix.setFixedIdentity();
                const RGBI gradientColour = RGBI::fromLanes(0x60, 0x40, 0x20, 0xff);
                TestShape underAll(&gradient, REdge::kNonZero);
                underAll.polygon({ { 0, 0 }, { kWidth * kFactor, 0 }, { kWidth * kFactor, kHeight * kFactor },
                    { 0, kHeight * kFactor } });
                std::vector<uint32_t> below(static_cast<size_t>(kWidth) * kHeight);
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) {
                        // Premultiplied words: each colour lane at most the alpha.
                        const uint32_t alpha = static_cast<uint32_t>(coord(256));
                        const auto lane
                            = [&] { return alpha ? static_cast<uint32_t>(coord(static_cast<int32_t>(alpha) + 1)) : 0; };
                        const uint32_t word = alpha << 24 | lane() << 16 | lane() << 8 | lane();
                        below[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = composite ? word : 0;
                        f.buffer.fillRect({ x, x + 1, y, y + 1 }, composite ? word : 0);
                    }
                }
                f.raster.composite = composite ? 1 : 0;
                if (withGradient)
                    f.add(underAll, gradient);
                if (withTriangle)
                    f.add(triangle, sloped);
                for (size_t i = 0; i < shapes.size(); ++i)
                    f.add(shapes[i], fills[i]);
                f.raster.paint();
                const RGBI background
                    = f.raster.readSpan == readOpaqueWhite ? RGBI::fromLanes(255, 255, 255, 255) : RGBI { 0, 0 };
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth - 1; ++x) {
                        const uint32_t word = below[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
                        const RGBI under = withGradient ? gradientColour
                            : composite ? RGBI::fromLanes(word & 0xff, word >> 8 & 0xff, word >> 16 & 0xff, word >> 24)
                                        : background;
                        // The rectangles covering each sub-row of the pixel, as bits.
                        uint32_t covering[kFactor] = {};
                        for (int32_t k = 0; k < kFactor; ++k) {
                            const int32_t sx = x * kFactor, sy = y * kFactor + k;
                            for (size_t i = 0; i < rects.size(); ++i) {
                                const Rect& r = rects[i];
                                if (sx >= r.x0 && sx < r.x1 && sy >= r.y0 && sy < r.y1)
                                    covering[k] |= 1u << i;
                            }
                        }
                        if (!(covering[0] | covering[1] | covering[2] | covering[3]))
                            continue;
                        auto composed = [&](uint32_t set, RGBI colour) {
                            for (size_t i = 0; i < rects.size(); ++i) {
                                if (set >> i & 1)
                                    colour = composeOver(fills[i].current, colour);
                            }
                            return colour;
                        };
                        RGBI colour;
                        if (covering[0] == covering[1] && covering[0] == covering[2] && covering[0] == covering[3]) {
                            colour = composed(covering[0], under);
                        } else {
                            uint32_t sum[4] = {};
                            for (const uint32_t set : covering) {
                                const RGBI sub = composed(set, withGradient ? gradientColour : RGBI { 0, 0 });
                                sum[0] += sub.blue();
                                sum[1] += sub.green();
                                sum[2] += sub.red();
                                sum[3] += sub.alpha();
                            }
                            colour = composeOver(
                                RGBI::fromLanes(sum[0] >> 2, sum[1] >> 2, sum[2] >> 2, sum[3] >> 2), under);
                        }
                        const uint32_t expected
                            = colour.alpha() << 24 | colour.red() << 16 | colour.green() << 8 | colour.blue();
                        ASSERT_EQ(f.buffer.pixelAt(x, y), expected) << "pixel " << x << ", " << y;
                    }
                }
            }
        }
    }
}

TEST(RRaster, LinearLightAveragesFactorsEightAndSixteen)
{
    // A pixel half black and half white: 127 averaged in sRGB; averaged in linear light the sum of
    // the samples is turned back with linearToSrgbPremultiplied.
    for (int32_t factor : { 4, 8, 16 }) {
        for (uint8_t linear : { 0, 1 }) {
            PaintFixture f(2, 1, factor);
            f.raster.linearLight = linear;
            RColor black;
            black.setSolid(nullptr, 0, 0, 0, 255);
            RColor white;
            white.setSolid(nullptr, 255, 255, 255, 255);
            int32_t half = factor / 2;
            TestShape left(&black, REdge::kNonZero);
            left.polygon({ { 0, 0 }, { half, 0 }, { half, factor }, { 0, factor } });
            TestShape right(&white, REdge::kNonZero);
            right.polygon({ { half, 0 }, { 2 * factor, 0 }, { 2 * factor, factor }, { half, factor } });
            f.add(left, black);
            f.add(right, white);
            f.raster.flushLayer();
            uint32_t expected = 0xff7f7f7fu;
            if (linear && factor >= 8) {
                int k = factor == 8 ? 6 : 8;
                auto samples = static_cast<uint16_t>(factor * half * 255);
                uint16_t lanes[4] = { samples, samples, samples, static_cast<uint16_t>(factor * factor * 255) };
                linearToSrgbPremultiplied(lanes, k);
                expected = 0xff000000u | lanes[0] * 0x10101u;
                EXPECT_GT(lanes[0], 180); // brighter than the sRGB average
            }
            EXPECT_EQ(f.buffer.pixelAt(0, 0), expected) << factor << " " << int(linear);
            EXPECT_EQ(f.buffer.pixelAt(1, 0), 0xffffffffu);
        }
    }
}

TEST(RRaster, PixelAlignedRectanglesTakeTheFastPath)
{
    PaintFixture f(6, 6, 4);
    RColor colour;
    colour.setSolid(nullptr, 10, 20, 30, 255);
    TestShape rect(&colour, REdge::kNonZero);
    rect.polygon({ { 4, 4 }, { 16, 4 }, { 16, 20 }, { 4, 20 } });
    f.add(rect, colour);
    f.raster.flushLayer();
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            bool inside = x >= 1 && x < 4 && y >= 1 && y < 5;
            EXPECT_EQ(f.buffer.pixelAt(x, y), inside ? 0xff0a141eu : 0u) << x << "," << y;
        }
    }
    EXPECT_EQ(f.raster.classCounters[1], 0);
}

TEST(RRaster, FillOrderWindingAndClipFills)
{
    PaintFixture f(12, 4, 1);
    RColor below;
    below.setSolid(nullptr, 255, 0, 0, 255);
    RColor above;
    above.setSolid(nullptr, 0, 0, 255, 255);
    // One shape with two fills: the higher order within the shape paints on top, whatever the order
    // of the edges.
    above.order = 2;
    below.order = 1;
    above.next = &below;
    TestShape high(&above, REdge::kNonZero);
    high.polygon({ { 4, 0 }, { 8, 0 }, { 8, 4 }, { 4, 4 } });
    TestShape low(&below, REdge::kNonZero);
    low.polygon({ { 0, 0 }, { 6, 0 }, { 6, 4 }, { 0, 4 } });
    above.buildCache(&f.raster);
    below.buildCache(&f.raster);
    f.raster.fileEdges(low.edges(), false);
    f.raster.addShape(high.edges(), &above, nullptr);
    EXPECT_EQ(above.order, 2u);
    f.raster.flushLayer();
    EXPECT_EQ(f.buffer.pixelAt(3, 1), 0xffff0000u);
    EXPECT_EQ(f.buffer.pixelAt(4, 1), 0xff0000ffu);
    EXPECT_EQ(f.buffer.pixelAt(7, 1), 0xff0000ffu);
    EXPECT_EQ(f.buffer.pixelAt(8, 1), 0u);

    // Non-zero winding: an inner square run the other way is a hole, the same way is not.
    for (bool reversed : { true, false }) {
        PaintFixture w(12, 12, 1);
        RColor fill;
        fill.setSolid(nullptr, 0, 255, 0, 255);
        TestShape shape(&fill, REdge::kNonZero);
        shape.polygon({ { 0, 0 }, { 12, 0 }, { 12, 12 }, { 0, 12 } });
        if (reversed)
            shape.polygon({ { 4, 4 }, { 4, 8 }, { 8, 8 }, { 8, 4 } });
        else
            shape.polygon({ { 4, 4 }, { 8, 4 }, { 8, 8 }, { 4, 8 } });
        w.add(shape, fill);
        w.raster.flushLayer();
        EXPECT_EQ(w.buffer.pixelAt(6, 6), reversed ? 0u : 0xff00ff00u);
        EXPECT_EQ(w.buffer.pixelAt(2, 6), 0xff00ff00u);
    }

    // A clip fill gates the fills chained to it: they show only inside the clip shape.
    PaintFixture c(12, 2, 1);
    RColor clipFill;
    clipFill.setType(RColor::kClip);
    clipFill.clipChain = RColor::clipChainEnd();
    RColor gated;
    gated.setSolid(nullptr, 255, 255, 0, 255);
    TestShape clipShape(&clipFill, REdge::kEvenOdd);
    clipShape.polygon({ { 2, 0 }, { 6, 0 }, { 6, 2 }, { 2, 2 } });
    TestShape content(&gated, REdge::kNonZero);
    content.polygon({ { 0, 0 }, { 12, 0 }, { 12, 2 }, { 0, 2 } });
    clipFill.buildCache(&c.raster);
    c.raster.fileEdges(clipShape.edges(), false);
    gated.buildCache(&c.raster);
    c.raster.addShape(content.edges(), &gated, &clipFill);
    EXPECT_EQ(gated.clipChain, &clipFill);
    c.raster.flushLayer();
    EXPECT_EQ(c.buffer.pixelAt(1, 0), 0u);
    EXPECT_EQ(c.buffer.pixelAt(2, 0), 0xffffff00u);
    EXPECT_EQ(c.buffer.pixelAt(5, 1), 0xffffff00u);
    EXPECT_EQ(c.buffer.pixelAt(6, 1), 0u);
}

TEST(RRaster, PartlyCoveredPixelsOn555Targets)
{
    TestRasterHost host;
    PixelBuffer buffer(2, 1, PixelBuffer::k555);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 2);
    raster.resetEdges();
    RColor white;
    white.setSolid(nullptr, 255, 255, 255, 255);
    white.buildCache(&raster);
    TestShape shape(&white, REdge::kNonZero);
    shape.polygon({ { 1, 0 }, { 4, 0 }, { 4, 2 }, { 1, 2 } });
    raster.addShape(shape.edges(), &white, nullptr);
    raster.flushLayer();
    EXPECT_EQ(buffer.pixelAt(0, 0), (15u << 10) | (15u << 5) | 15u); // 127 >> 3
    EXPECT_EQ(buffer.pixelAt(1, 0), 0x7fffu);
}

struct StubBitmap final : FillBitmap {
    StubBitmap(int32_t w, int32_t h, bool alpha)
        : w(w)
        , h(h)
        , alpha(alpha)
    {
    }
    int32_t width() const override { return w; }
    int32_t height() const override { return h; }
    bool hasAlpha() const override { return alpha; }
    int32_t format() const override { return 5; }
    int32_t rowBytes() const override { return 4 * w; }
    bool hasBits() const override { return true; }
    uint8_t* getPixels() override { return pixels.data(); }
    int32_t w, h;
    bool alpha;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(static_cast<size_t>(4 * w * h));
};

TEST(RRaster, BitmapFillsAndBitmapRectangles)
{
    MATRIX m {};
    m.setFixedIdentity();
    StubBitmap opaque(8, 4, false);
    StubBitmap empty(0, 4, true);
    RColor fill;
    fill.setBitmap(nullptr, &opaque, m, true, false);
    EXPECT_EQ(fill.type, RColor::kBitmap);
    EXPECT_EQ(fill.bitmapData()->style, 0x43);
    EXPECT_EQ(fill.blendMode, 0);
    ColorTransform fade = ColorTransform::identity();
    fade.alphaMultiplier = 200;
    fill.setBitmap(&fade, &opaque, m, false, true);
    EXPECT_EQ(fill.bitmapData()->style, 0x40);
    EXPECT_EQ(fill.blendMode, 1);
    EXPECT_TRUE(fill.bitmapData()->hasColorTransform);
    fill.setBitmap(nullptr, &empty, m, false, true);
    EXPECT_EQ(fill.type, RColor::kSolid);
    EXPECT_EQ(fill.current.redAlpha, 0u);
    EXPECT_EQ(fill.blendMode, 1);

    PaintFixture f(8, 4, 2);
    int32_t records[16] = { 1, 3, 1, 3, 0, 0, 0, 0, /* a bitmap record: */ 4, 8, 0, 2, 2, 6, 0, 4 };
    FillBitmap* bitmaps[2] = { nullptr, &opaque };
    f.raster.addBitmapRects(records, bitmaps, 2, true);
    ASSERT_EQ(f.raster.ownedFillCount, 2);
    BitmapFillData* data = f.raster.ownedFills[1]->bitmapData();
    EXPECT_EQ(data->inverseScaleX, 0x10000);
    EXPECT_EQ(data->inverseScaleY, 0x20000);
    EXPECT_EQ(data->inverseOffsetX, 2 * 0x10000 - 4 * 0x10000);
    EXPECT_EQ(data->inverseOffsetY, 0);
    f.raster.flushLayer();
    // Without a bitmap the rectangle is opaque black; the fills go when the edges are reset.
    EXPECT_EQ(f.buffer.pixelAt(1, 1), 0xff000000u);
    EXPECT_EQ(f.buffer.pixelAt(2, 2), 0xff000000u);
    EXPECT_EQ(f.buffer.pixelAt(3, 2), 0u);
    EXPECT_EQ(f.raster.ownedFillCount, 0);
}

TEST(RRaster, PixelMatricesAndPoints)
{
    TestRasterHost host(7);
    RRaster raster(&host);
    MATRIX m {};
    m.setFixedIdentity();
    m.tx = 40;
    m.ty = -8;
    MATRIX out {};
    raster.toPixelMatrix(m, out);
    EXPECT_FALSE(out.isFloatForm());
    EXPECT_EQ(out._fixed.a, 0x8000);
    EXPECT_EQ(out.tx, 20);
    EXPECT_EQ(out.ty, -4);
    host.setContentVersion(9);
    raster.toPixelMatrix(m, out);
    EXPECT_TRUE(out.isFloatForm());
    EXPECT_FLOAT_EQ(out._fp.a, 0.5f);

    SPOINT p = { 3, -5 };
    raster.scalePointToSupersample(p);
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, -10);
    p = { 7, -7 };
    raster.scalePointToPixels(p);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -4);
    EXPECT_EQ(raster.testAndSetMark(), 1);
    EXPECT_EQ(raster.testAndSetMark(), 0);
    raster.clearMark();
    EXPECT_EQ(raster.testAndSetMark(), 1);
}

} // namespace
} // namespace tapestry

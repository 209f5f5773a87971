/*
 * Checks that a map image displaces source pixels by the right amount: a channel's deviation from
 * 128, times the scale, divided by 256. Where pixels are compared with sourcePixel, fillSource has
 * painted the source so that a colour reveals the position it was sampled from. A test gives the
 * filter its map and settings, asks outputBounds for the area the result covers, then passes a
 * rectangle derived from it to apply; applyAt bundles those last two steps. The remaining checks
 * cover growth, threaded and in-place runs, map reference counts and extreme parameters.
 */
#include "runtime/render/bitmaps/DisplacementMapFilter.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"

#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/bitmaps/BitmapDataTestSupport.h"
#include "tests/runtime/render/bitmaps/FilterTestSupport.h"
#include "tests/support/ReadyPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace displacement_map_test {

using bitmaptest::SurfaceHolder;
using bitmaptest::TestBitmapHost;
using filtertest::expectRect;
using filtertest::pixelsOf;
using filtertest::setPixel;

// A distinct opaque colour per source position.
uint32_t sourcePixel(int32_t x, int32_t y) { return 0xff000000u | static_cast<uint32_t>(x) << 8 | (y & 0xff); }

// The column is not masked, so beyond 255 it carries into the red byte: column 273 (0x111) in row
// 0 becomes 0xff011100, still distinct from the other columns.
void fillSource(PixelBuffer& buffer)
{
    for (int32_t y = 0; y < buffer.height(); ++y) {
        for (int32_t x = 0; x < buffer.width(); ++x) {
            setPixel(buffer, x, y, sourcePixel(x, y));
        }
    }
}

// A map of one unpremultiplied colour.
BitmapDataSurface* uniformMap(TestBitmapHost& host, int32_t width, int32_t height, uint32_t argb)
{
    // The caller takes over the new surface; the tests hand it straight to a SurfaceHolder.
    return new BitmapDataSurface(&host, width, height, true, argb, false);
}

// Applies a filter as bitmap data does: the output placed so that the source's origin lands at
// destPoint, moved left and up once more by the filter's margins.
bool applyAt(BitmapFilter& filter, PixelBuffer& source, PixelBuffer& destination, SPOINT destPoint,
    BackgroundThreadManager* pool = nullptr)
{
    SRECT all { 0, source.width(), 0, source.height() };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    // The probe rectangle starts at 0, so its grown xmin and ymin are the left and top margins
    // themselves, zero or negative.
    SRECT probe;
    filter.outputBounds(all, SRECT { 0, 100, 0, 100 }, probe, 1, FilterScale {});
    int32_t dx = destPoint.x - all.xmin + probe.xmin;
    int32_t dy = destPoint.y - all.ymin + probe.ymin;
    // With margins of 2 on an 8-pixel-wide source, out spans -2 to 10, dx is -2 and the rectangle
    // passed on spans -4 to 8. Without margins it is simply the source's rectangle moved to
    // destPoint.
    SRECT destRect { out.xmin + dx, out.xmax + dx, out.ymin + dy, out.ymax + dy };
    return filter.apply(&source, all, &destination, destRect, all, FilterScale {}, pool);
}

// With a shift of 2, columns 6 and 7 sample columns 8 and 9, past the source's edge, so only those
// two outputs differ between the modes: wrap gives 0 and 1, clamp repeats 7, ignore keeps the
// pixel's own column, and colour uses the fill.
TEST(DisplacementMapFilterTest, ChannelsAndModesAtTheRightEdge)
{
    // Declared first so that it outlives the surfaces created with a pointer to it.
    TestBitmapHost host;
    // Red 192 with scaleX 8 moves every sample 64 * 8 / 256 = 2 pixels right; green 128 keeps rows.
    struct Case {
        const char* name;
        int32_t componentX;
        uint32_t mapColour;
        int32_t mode;
        // The source column each output column shows; -1 for the colour.
        std::vector<int32_t> columns;
    };
    const Case cases[] = {
        { "neutral map", DisplacementMapFilter::kRed, 0xff808080, DisplacementMapFilter::kWrap,
            { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "no channel", 3, 0xffc08080, DisplacementMapFilter::kWrap, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "wrap", DisplacementMapFilter::kRed, 0xffc08080, DisplacementMapFilter::kWrap, { 2, 3, 4, 5, 6, 7, 0, 1 } },
        { "clamp", DisplacementMapFilter::kRed, 0xffc08080, DisplacementMapFilter::kClamp, { 2, 3, 4, 5, 6, 7, 7, 7 } },
        { "ignore", DisplacementMapFilter::kRed, 0xffc08080, DisplacementMapFilter::kIgnore,
            { 2, 3, 4, 5, 6, 7, 6, 7 } },
        { "colour", DisplacementMapFilter::kRed, 0xffc08080, DisplacementMapFilter::kColour,
            { 2, 3, 4, 5, 6, 7, -1, -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The holder precedes the filter, so the filter is destroyed first and gives up its
        // reference while the holder still has its own.
        SurfaceHolder map(uniformMap(host, 8, 2, c.mapColour));
        PixelBuffer source(8, 2, PixelBuffer::kARGB32);
        fillSource(source);
        DisplacementMapFilter filter;
        filter.setMap(map.surface);
        filter.componentX = c.componentX;
        filter.componentY = DisplacementMapFilter::kGreen;
        filter.scaleX = 8;
        filter.scaleY = 8;
        filter.mode = c.mode;
        filter.colour = 0x80ff0000;
        PixelBuffer destination(8, 2, PixelBuffer::kARGB32);
        ASSERT_TRUE(applyAt(filter, source, destination, SPOINT { 0, 0 }));
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                int32_t column = c.columns[static_cast<size_t>(x)];
                // The fill 0x80ff0000 is unpremultiplied, while the output is premultiplied: red
                // 255 * 128 / 255 = 128, hence 0x80800000.
                uint32_t expected = column < 0 ? 0x80800000u : sourcePixel(column, y);
                EXPECT_EQ(destination.pixelAt(x, y), expected) << x << "," << y;
            }
        }
    }
}

// Also pins the default mode: it is not set here, yet the sample left of column 0 has to wrap.
TEST(DisplacementMapFilterTest, WholeScaleMovesAndPartsOutsideTheMapCopyTheSource)
{
    TestBitmapHost host;
    // A 2 x 1 map at (100, 0): red 255 then red 0, at scaleX 256.
    SurfaceHolder map(uniformMap(host, 2, 1, 0xffff8080));
    map->setPixel32(1, 0, 0xff008080);
    PixelBuffer source(300, 1, PixelBuffer::kARGB32);
    fillSource(source);
    DisplacementMapFilter filter;
    filter.setMap(map.surface);
    filter.mapPoint = { 100, 0 };
    filter.componentX = DisplacementMapFilter::kRed;
    filter.componentY = DisplacementMapFilter::kGreen;
    // A scale of 256 cancels the division by 256, so the deviation from 128 is the shift in whole
    // pixels: 255 gives +127 and 0 gives -128.
    filter.scaleX = 256;
    filter.scaleY = 256;
    PixelBuffer destination(300, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAt(filter, source, destination, SPOINT { 0, 0 }));
    // 127 pixels right, and 128 pixels left (wrapping to 300 - 27).
    EXPECT_EQ(destination.pixelAt(100, 0), sourcePixel(227, 0));
    EXPECT_EQ(destination.pixelAt(101, 0), sourcePixel(273, 0));
    // Columns 99 and 102 border the two-pixel map on either side, which catches a map placed or
    // sized one pixel off.
    for (int32_t x : { 0, 99, 102, 299 })
        EXPECT_EQ(destination.pixelAt(x, 0), sourcePixel(x, 0)) << x;

    // Without a map the filter copies the source.
    DisplacementMapFilter plain;
    PixelBuffer copied(300, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAt(plain, source, copied, SPOINT { 0, 0 }));
    EXPECT_EQ(pixelsOf(copied), pixelsOf(source));
}

TEST(DisplacementMapFilterTest, FractionalDisplacementsBlendNeighbours)
{
    TestBitmapHost host;
    // Red 129 at scaleX 128: half a pixel right, so each output is the average of two neighbours.
    SurfaceHolder map(uniformMap(host, 2, 1, 0xff818080));
    PixelBuffer source(2, 1, PixelBuffer::kARGB32);
    uint32_t pair[2] = { 0xff000000, 0xffffffff };
    std::memcpy(source.row(0), pair, 8);
    DisplacementMapFilter filter;
    filter.setMap(map.surface);
    filter.componentX = DisplacementMapFilter::kRed;
    // The shift is (129 - 128) * 128 / 256 = 0.5.
    filter.scaleX = 128;
    // Clamping matters for the last column: its right neighbour would be column 2, which becomes
    // column 1 again. Wrapping would blend in the black pixel instead.
    filter.mode = DisplacementMapFilter::kClamp;
    PixelBuffer destination(2, 1, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAt(filter, source, destination, SPOINT { 0, 0 }));
    // The average of 0 and 255 is 127.5, rounded down to 0x7f; alpha stays 255 because both
    // neighbours are opaque.
    EXPECT_EQ(destination.pixelAt(0, 0), 0xff7f7f7fu);
    EXPECT_EQ(destination.pixelAt(1, 0), 0xffffffffu);
}

TEST(DisplacementMapFilterTest, ColourModeGrowsByTheLargestDisplacement)
{
    TestBitmapHost host;
    // One half-transparent map pixel of red 254 (unpremultiplied): a deviation of about 126, so 3
    // pixels at scaleX 8; read premultiplied it would be about 1.
    SurfaceHolder map(uniformMap(host, 8, 2, 0xff808080));
    // The shift is 126 * 8 / 256 = 3.94, which counts as 3 whole pixels of growth. The rest of the
    // map is neutral, so this pixel alone decides the maximum.
    map->setPixel32(3, 1, 0x80fe8080);
    DisplacementMapFilter filter;
    filter.setMap(map.surface);
    filter.componentX = DisplacementMapFilter::kRed;
    filter.scaleX = 8;
    filter.scaleY = 8;
    SRECT all { 0, 8, 0, 2 };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    expectRect(out, all);
    // Outside colour mode the bounds do not depend on the map's largest deviation, so the map has
    // not been scanned yet.
    EXPECT_FALSE(filter.maxDevComputed);
    filter.mode = DisplacementMapFilter::kColour;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    expectRect(out, SRECT { -3, 11, 0, 2 });
    // A range, because storing the half-transparent colour premultiplied and converting it back
    // can shift red by a step.
    EXPECT_GE(filter.maxDevX, 125);
    EXPECT_LE(filter.maxDevX, 127);
    EXPECT_EQ(filter.maxDevY, 0);
    // The supersampling factor multiplies the growth; other modes keep it inside the source.
    filter.outputBounds(all, all, out, 2, FilterScale {});
    // The whole-pixel growth is what gets multiplied, 3 * 2 = 6; doubling 3.94 first would give 7.
    expectRect(out, SRECT { -6, 14, 0, 2 });
    filter.mode = DisplacementMapFilter::kClamp;
    filter.outputBounds(all, SRECT { 2, 5, 0, 1 }, out, 1, FilterScale {});
    expectRect(out, SRECT { 0, 8, 0, 1 });

    // As a display surface runs it: the source lands 3 pixels in and the colour fills the margins.
    filter.mode = DisplacementMapFilter::kColour;
    filter.colour = 0xff0000ff;
    PixelBuffer source(8, 2, PixelBuffer::kARGB32);
    fillSource(source);
    // Needed again because the calls above overwrote out; it is back to -3 to 11, matching the
    // 14-pixel-wide destination.
    filter.outputBounds(all, all, out, 1, FilterScale {});
    PixelBuffer destination(14, 2, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &destination, out, all, FilterScale {}, nullptr));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x : { 0, 1, 2, 11, 12, 13 })
            EXPECT_EQ(destination.pixelAt(x, y), 0xff0000ffu) << x;
        for (int32_t x = 0; x < 8; ++x) {
            // Position (3, 1) lies under the one displacing map pixel, so it is skipped here and
            // checked after the loop to have changed.
            if (x != 3 || y != 1) {
                EXPECT_EQ(destination.pixelAt(x + 3, y), sourcePixel(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_NE(destination.pixelAt(3 + 3, 1), sourcePixel(3, 1));
}

// The run without a pool is the reference; the pooled run and the pooled in-place run must
// reproduce it exactly.
TEST(DisplacementMapFilterTest, BandsAndInPlaceMatchASeparateDestination)
{
    TestBitmapHost host;
    SurfaceHolder map(uniformMap(host, 90, 90, 0xff808080));
    // Red and green vary from pixel to pixel, so neighbours move by different amounts and an error
    // in the map position shows up.
    for (int32_t y = 0; y < 90; ++y) {
        for (int32_t x = 0; x < 90; ++x)
            map->setPixel32(
                x, y, 0xff000000u | static_cast<uint32_t>((x * 37 + y * 11) & 0xff) << 16 | (y * 53 & 0xff) << 8);
    }
    PixelBuffer source(100, 100, PixelBuffer::kARGB32);
    fillSource(source);
    DisplacementMapFilter filter;
    filter.setMap(map.surface);
    // The 90 x 90 map covers columns 5 to 94 and rows 7 to 96, leaving an uncovered border on all
    // four sides of the source.
    filter.mapPoint = { 5, 7 };
    filter.componentX = DisplacementMapFilter::kRed;
    filter.componentY = DisplacementMapFilter::kGreen;
    filter.scaleX = 11.5f;
    // Vertical shifts reach about 3.6 pixels up or down, so samples near the edge of a horizontal
    // band come from rows outside it.
    filter.scaleY = -7.25f;
    filter.mode = DisplacementMapFilter::kWrap;
    PixelBuffer separate(100, 100, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAt(filter, source, separate, SPOINT { 0, 0 }));
    tbgc::test::ScopedHeap heap;
    auto pool = readyPool(4);
    PixelBuffer banded(100, 100, PixelBuffer::kARGB32);
    ASSERT_TRUE(applyAt(filter, source, banded, SPOINT { 0, 0 }, pool.get()));
    EXPECT_EQ(pixelsOf(banded), pixelsOf(separate));
    // This has to be the last run, since it overwrites the source. Reading a pixel already
    // replaced by output would break the match.
    ASSERT_TRUE(applyAt(filter, source, source, SPOINT { 0, 0 }, pool.get()));
    EXPECT_EQ(pixelsOf(source), pixelsOf(separate));
}

TEST(DisplacementMapFilterTest, ClonesShareTheMapAndCompareEqual)
{
    TestBitmapHost host;
    SurfaceHolder map(uniformMap(host, 2, 2, 0xff808080));
    DisplacementMapFilter filter;
    filter.setMap(map.surface);
    filter.scaleX = 3;
    // One reference belongs to the holder and one to the filter; the clone below adds a third and
    // drops it when its scope ends.
    EXPECT_EQ(map->refCount(), 2);
    {
        auto copy = filter.clone();
        EXPECT_EQ(map->refCount(), 3);
        EXPECT_TRUE(copy->equals(filter));
        // Changing the copy must affect equality without touching the original, as only the map is
        // shared.
        static_cast<DisplacementMapFilter&>(*copy).mode = DisplacementMapFilter::kClamp;
        EXPECT_FALSE(copy->equals(filter));
    }
    EXPECT_EQ(map->refCount(), 2);
}

// Red 0 at scale 65535 asks for a shift of about -32767 pixels on a 5 x 4 source. The pixel values
// are not compared; the test requires sane bounds and that apply succeeds.
TEST(DisplacementMapFilterTest, ExtremeParametersStayInRange)
{
    TestBitmapHost host;
    SurfaceHolder map(uniformMap(host, 3, 3, 0xff00ff00));
    PixelBuffer source(5, 4, PixelBuffer::kARGB32);
    fillSource(source);
    SRECT all { 0, 5, 0, 4 };
    struct Case {
        SPOINT mapPoint;
        float scale;
        int32_t mode;
        int32_t component;
        FilterScale filterScale;
    };
    const Case cases[] = {
        { { INT32_MAX, INT32_MIN }, 65535.0f, DisplacementMapFilter::kColour, DisplacementMapFilter::kRed, {} },
        { { 0, 0 }, -65535.0f, DisplacementMapFilter::kWrap, DisplacementMapFilter::kAlpha, {} },
        { { 1, 1 }, 65535.0f, DisplacementMapFilter::kIgnore, DisplacementMapFilter::kBlue, { 3.0, 0.5 } },
        { { -2, 0 }, 300.0f, 7, DisplacementMapFilter::kRed, {} },
        { { 0, 0 }, 65535.0f, DisplacementMapFilter::kClamp, DisplacementMapFilter::kRed, { 1e300, -1e300 } },
    };
    for (const Case& c : cases) {
        DisplacementMapFilter filter;
        filter.setMap(map.surface);
        filter.mapPoint = c.mapPoint;
        filter.componentX = c.component;
        filter.componentY = DisplacementMapFilter::kGreen;
        filter.scaleX = c.scale;
        // The opposite sign makes each case push the two axes with scales of both signs.
        filter.scaleY = -c.scale;
        filter.mode = c.mode;
        SRECT out;
        filter.outputBounds(all, all, out, 16, c.filterScale);
        EXPECT_LE(out.xmin, 0);
        // Colour mode must still cover the whole source, 5 columns wide; for the other modes only
        // a non-negative right edge is required.
        EXPECT_GE(out.xmax, c.mode == DisplacementMapFilter::kColour ? 5 : 0);
        PixelBuffer destination(5, 4, PixelBuffer::kARGB32);
        EXPECT_TRUE(filter.apply(&source, all, &destination, out, all, c.filterScale, nullptr));
        // The width of this rectangle, INT32_MAX - INT32_MIN, does not fit in 32 signed bits, so
        // it has to be cut to the 5 x 4 destination without relying on that difference.
        EXPECT_TRUE(filter.apply(&source, all, &destination, SRECT { INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX }, all,
            c.filterScale, nullptr));
    }
}

} // namespace displacement_map_test
} // namespace tapestry

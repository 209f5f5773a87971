#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RasterTables.h"

#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/bitmaps/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tapestry {
namespace shadow_filters_test {

using filtertest::expectRect;

TEST(ShadowGeometryTest, DefaultDropShadowOffset)
{
    DropShadowFilter shadow;
    auto g = shadow.geometry(FilterScale {}, true);
    // 4 x cos(45 degrees) = 2.828 pixels right and down.
    EXPECT_EQ(g.ox, 66260);
    EXPECT_EQ(g.oy, 66260);
    EXPECT_EQ(g.ix, 2);
    EXPECT_EQ(g.iy, 2);
    EXPECT_EQ(g.fx, 212);
    EXPECT_EQ(g.fy, 212);
    // A NaN angle or distance gives no offset in the bands.
    shadow.distance = std::numeric_limits<double>::quiet_NaN();
    g = shadow.geometry(FilterScale {}, true);
    EXPECT_EQ(g.ox, 65536);
    EXPECT_EQ(g.oy, 65536);
    // A distance beyond any buffer stays in range.
    shadow.distance = 1.0e300;
    g = shadow.geometry(FilterScale {}, true);
    EXPECT_GT(g.ix, 1000000);
}

TEST(ShadowGeometryTest, OutputBounds)
{
    SRECT bounds { 0, 100, 0, 80 };
    SRECT out;
    // A glow grows by lrint(3.5) = 4 on every side at quality 1.
    GlowFilter glow;
    glow.outputBounds(bounds, bounds, out, 1, FilterScale {});
    expectRect(out, { -4, 104, -4, 84 });
    // Twice as far with factor 2.
    glow.outputBounds(bounds, bounds, out, 2, FilterScale {});
    expectRect(out, { -8, 108, -8, 88 });
    // An inner glow keeps the bitmap's own rectangle.
    glow.inner = true;
    glow.outputBounds(bounds, bounds, out, 1, FilterScale {});
    expectRect(out, bounds);
    // The default drop shadow's margin lrint(2.5) = 2 cancels its offset of 2 on the left and top.
    DropShadowFilter shadow;
    shadow.outputBounds(bounds, bounds, out, 1, FilterScale {});
    expectRect(out, { 0, 104, 0, 84 });
    // Quality 0 has no blur margin: only the offset.
    shadow.quality = 0;
    shadow.outputBounds(bounds, bounds, out, 1, FilterScale {});
    expectRect(out, { 0, 102, 0, 82 });
    // A bevel grows on both sides by margin and offset.
    BevelFilter bevel;
    bevel.inner = false;
    bevel.outputBounds(bounds, bounds, out, 1, FilterScale {});
    expectRect(out, { -4, 104, -4, 84 });
}

// A 30 x 30 source with an opaque square over 10..20, filtered into a cleared buffer of its size
// with every source pixel landing on the same position.
struct ShadowFixture {
    tbgc::test::ScopedHeap heap;
    PixelBuffer source { 30, 30, PixelBuffer::kARGB32 };
    PixelBuffer destination { 30, 30, PixelBuffer::kARGB32 };

    explicit ShadowFixture(uint32_t object = 0xff808080)
    {
        InitRasterTables();
        for (int32_t y = 10; y < 20; ++y) {
            for (int32_t x = 10; x < 20; ++x)
                std::memcpy(source.row(y) + x * 4, &object, 4);
        }
    }
    bool apply(DropShadowFilter& filter)
    {
        SRECT all { 0, 30, 0, 30 };
        SRECT reach { 0, 0, 0, 0 };
        if (!filter.inner)
            filter.outputBounds(all, SRECT { 0, 100, 0, 100 }, reach, 1, FilterScale {});
        SRECT out;
        filter.outputBounds(all, all, out, 1, FilterScale {});
        // destRect is the output rectangle moved back by the margins the filter adds again.
        SRECT dest { out.xmin + reach.xmin, out.xmax + reach.xmin, out.ymin + reach.ymin, out.ymax + reach.ymin };
        return filter.apply(&source, all, &destination, dest, all, FilterScale {}, nullptr);
    }
    uint32_t at(int32_t x, int32_t y) const { return destination.pixelAt(x, y); }
};

TEST(ShadowApplyTest, DropShadowUnderAndBesideTheObject)
{
    {
        ShadowFixture f;
        DropShadowFilter shadow;
        ASSERT_TRUE(f.apply(shadow));
        // The object is drawn over its shadow; the shadow shows below and right of it only.
        EXPECT_EQ(f.at(15, 15), 0xff808080u);
        EXPECT_GT(f.at(21, 21) >> 24, 64u);
        EXPECT_EQ(f.at(21, 21) & 0x00ffffff, 0u);
        EXPECT_EQ(f.at(7, 7), 0u);
    }
    {
        // Knockout: transparent under the object, the shadow stays outside it.
        ShadowFixture f;
        DropShadowFilter shadow;
        shadow.knockout = true;
        ASSERT_TRUE(f.apply(shadow));
        EXPECT_EQ(f.at(15, 15), 0u);
        EXPECT_GT(f.at(21, 21) >> 24, 64u);
    }
    {
        // hideObject: only the shadow, opaque black under the object's middle.
        ShadowFixture f;
        DropShadowFilter shadow;
        shadow.compositeSource = false;
        ASSERT_TRUE(f.apply(shadow));
        EXPECT_EQ(f.at(15, 15), 0xff000000u);
    }
    {
        // Quality 0 and a whole-pixel offset: a hard-edged copy of the alpha, 4 pixels right.
        ShadowFixture f;
        DropShadowFilter shadow;
        shadow.quality = 0;
        shadow.angle = 0;
        shadow.compositeSource = false;
        ASSERT_TRUE(f.apply(shadow));
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 0; x < 30; ++x) {
                bool under = x >= 14 && x < 24 && y >= 10 && y < 20;
                ASSERT_EQ(f.at(x, y), under ? 0xff000000u : 0u) << x << ", " << y;
            }
        }
    }
}

// A hard knockout shadow 4 pixels right of the object, its output clipped by 5 pixels on the left
// of the destination: the object's hole lines up with the shadow, except for older content, which
// reads the object from the unclipped output's origin (5 pixels further left).
TEST(ShadowApplyTest, OlderContentPlacesTheObjectFromTheUnclippedOutput)
{
    for (int32_t version : { 10, 9 }) {
        ShadowFixture f;
        DropShadowFilter shadow;
        shadow.quality = 0;
        shadow.angle = 0;
        shadow.knockout = true;
        shadow.setContentVersion(version);
        SRECT all { 0, 30, 0, 30 };
        SRECT reach;
        shadow.outputBounds(all, SRECT { 0, 100, 0, 100 }, reach, 1, FilterScale {});
        SRECT out;
        shadow.outputBounds(all, all, out, 1, FilterScale {});
        SRECT dest { out.xmin + reach.xmin - 5, out.xmax + reach.xmin - 5, out.ymin + reach.ymin,
            out.ymax + reach.ymin };
        ASSERT_TRUE(shadow.apply(&f.source, all, &f.destination, dest, all, FilterScale {}, nullptr));
        // Destination column X shows source column X + 5; the shadow covers 14..24, the object 10..20.
        for (int32_t x = 0; x < 25; ++x) {
            int32_t s = x + 5;
            int32_t objectAt = version >= 10 ? s : s - 5;
            bool black = s >= 14 && s < 24 && !(objectAt >= 10 && objectAt < 20);
            ASSERT_EQ(f.at(x, 15), black ? 0xff000000u : 0u) << "version " << version << " at " << x;
        }
    }
}

TEST(ShadowApplyTest, InnerGlowKeepsTheObjectShape)
{
    ShadowFixture f;
    GlowFilter glow;
    glow.inner = true;
    ASSERT_TRUE(f.apply(glow));
    // Where the object is transparent the result is 0; its edges take the glow's red.
    EXPECT_EQ(f.at(5, 5), 0u);
    EXPECT_EQ(f.at(25, 15), 0u);
    uint32_t edge = f.at(10, 15);
    EXPECT_EQ(edge >> 24, 255u);
    EXPECT_GT(edge >> 16 & 0xff, edge & 0xff);
}

TEST(ShadowApplyTest, BevelLightsTheTopLeftEdges)
{
    ShadowFixture f;
    BevelFilter bevel;
    bevel.colour = 0xffff0000;
    bevel.secondColour = 0xff0000ff;
    ASSERT_TRUE(f.apply(bevel));
    uint32_t topLeft = f.at(10, 10);
    uint32_t bottomRight = f.at(19, 19);
    EXPECT_GT(topLeft >> 16 & 0xff, topLeft & 0xff);
    EXPECT_GT(bottomRight & 0xff, bottomRight >> 16 & 0xff);
    EXPECT_EQ(f.at(5, 5), 0u);
}

TEST(ShadowApplyTest, GradientBevelMapsNoDifferenceToTheMiddleOfTheRamp)
{
    // An opaque source edge to edge: its middle is flat, the difference there 0.
    ShadowFixture f;
    uint32_t opaque = 0xff808080;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 30; ++x)
            std::memcpy(f.source.row(y) + x * 4, &opaque, 4);
    }
    GradientFilter bevel(true);
    bevel.inner = true;
    bevel.knockout = true;
    bevel.strength = 256;
    std::fill(std::begin(bevel.ramp), std::end(bevel.ramp), 0u);
    bevel.ramp[128] = 0xff00ff00;
    ASSERT_TRUE(f.apply(bevel));
    EXPECT_EQ(f.at(15, 15), 0xff00ff00u);
}

TEST(ShadowApplyTest, RecordLimitsRunWithoutOverflow)
{
    struct Case {
        double blur;
        int32_t quality;
        double distance;
        bool bevel;
        bool applied;
    };
    // The largest blur, the most passes, and offsets far beyond any buffer: the output then lies
    // outside the destination, which succeeds without writing.
    for (Case c : { Case { 255, 1, 4, false, true }, Case { 4, 31, 4, true, true }, Case { 4, 1, 1.0e300, true, true },
             Case { 4, 1, -1.0e300, false, true } }) {
        SCOPED_TRACE(c.blur);
        ShadowFixture f;
        DropShadowFilter shadow;
        shadow.blurX = shadow.blurY = c.blur;
        shadow.quality = c.quality;
        shadow.distance = c.distance;
        shadow.bevel = c.bevel;
        shadow.strength = 65280;
        SRECT all { 0, 30, 0, 30 };
        EXPECT_EQ(shadow.apply(&f.source, all, &f.destination, all, all, FilterScale {}, nullptr), c.applied);
    }
}

TEST(ShadowApplyTest, RefusesOtherDestinationFormats)
{
    ShadowFixture f;
    PixelBuffer opaque(30, 30, PixelBuffer::kXRGB32);
    DropShadowFilter shadow;
    SRECT all { 0, 30, 0, 30 };
    EXPECT_FALSE(shadow.apply(&f.source, all, &opaque, all, all, FilterScale {}, nullptr));
    EXPECT_FALSE(shadow.apply(nullptr, all, &f.destination, all, all, FilterScale {}, nullptr));
}

} // namespace shadow_filters_test
} // namespace tapestry

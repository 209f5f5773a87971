/*
 * Checks how a colour transform becomes a lookup table and what the table does to premultiplied
 * pixels. makeColorLookupTable picks a mode from the transform, the raster's content version and
 * its last argument, or returns false when there is nothing to apply; applyColorLookup then
 * rewrites a span in place according to that mode. The tests pin the choice of mode, the clamping
 * of channel tables, the arithmetic of each mode, and the agreement of the path for zero colour
 * multipliers with the general one.
 */
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace tapestry {
namespace {

using testing::TestRasterHost;

// Multipliers are 8.8 fixed point, so 256 is one and 128 a half. classify() runs after the last
// field is written, as for each edited transform in these tests.
ColorTransform alphaScale(int16_t multiplier)
{
    ColorTransform t = ColorTransform::identity();
    t.alphaMultiplier = multiplier;
    t.classify();
    return t;
}

TEST(ColorLookupTable, ModeDependsOnTheTransformAndTheContentVersion)
{
    TestRasterHost host;
    RRaster raster(&host);
    ColorLookupTable table {};
    const ColorTransform identity = ColorTransform::identity();
    const ColorTransform half = alphaScale(128);

    raster.contentVersion = 7;
    // From version 7 a null transform and the identity both yield no table, so a caller has to
    // test the result before using the table.
    EXPECT_FALSE(makeColorLookupTable(raster, nullptr, table, false));
    EXPECT_FALSE(makeColorLookupTable(raster, &identity, table, false));
    ASSERT_TRUE(makeColorLookupTable(raster, &half, table, false));
    EXPECT_EQ(table.mode, ColorLookupTable::kAlphaOnly);
    EXPECT_EQ(table.multipliers[ColorLookupTable::kAlpha], 128);

    // Before version 7 the identity builds full identity tables, direct for an opaque fill.
    raster.contentVersion = 6;
    ASSERT_TRUE(makeColorLookupTable(raster, &identity, table, false));
    EXPECT_EQ(table.mode, ColorLookupTable::kDirect);
    for (int i = 1; i < 256; ++i) {
        EXPECT_EQ(table.red[i], i);
        EXPECT_EQ(table.alpha[i], i);
    }
    ASSERT_TRUE(makeColorLookupTable(raster, &identity, table, true));
    EXPECT_EQ(table.mode, ColorLookupTable::kUnpremultiplied);
    // The same halving that was alpha-only at version 7 takes the full unpremultiplied path at
    // version 6.
    ASSERT_TRUE(makeColorLookupTable(raster, &half, table, false));
    EXPECT_EQ(table.mode, ColorLookupTable::kUnpremultiplied);

    // The last argument is false here too, but an alpha offset of -1 makes opaque pixels
    // translucent, so mapping the lanes directly is not enough and the mode becomes
    // unpremultiplied.
    ColorTransform negativeAlpha = ColorTransform::identity();
    negativeAlpha.alphaOffset = -1;
    negativeAlpha.classify();
    raster.contentVersion = 10;
    ASSERT_TRUE(makeColorLookupTable(raster, &negativeAlpha, table, false));
    EXPECT_EQ(table.mode, ColorLookupTable::kUnpremultiplied);
}

TEST(ColorLookupTable, ChannelTablesClampAndAlphaZeroStaysTransparent)
{
    uint8_t channel[256];
    // The arguments are multiplier, offset and output table; an entry is v * multiplier / 256 +
    // offset, clamped to 0..255. With 512, entry 200 would be 400 and stops at 255; with -256 and
    // offset 255 the table inverts.
    buildChannelLookup(0, 255, channel);
    for (uint8_t v : channel)
        EXPECT_EQ(v, 255);
    buildChannelLookup(512, 0, channel);
    EXPECT_EQ(channel[100], 200);
    EXPECT_EQ(channel[200], 255);
    buildChannelLookup(-256, 255, channel);
    EXPECT_EQ(channel[0], 255);
    EXPECT_EQ(channel[255], 0);

    TestRasterHost host;
    RRaster raster(&host);
    raster.contentVersion = 10;
    ColorLookupTable table {};
    ColorTransform addAlpha = ColorTransform::identity();
    addAlpha.alphaOffset = 100;
    addAlpha.redOffset = 10;
    addAlpha.classify();
    ASSERT_TRUE(makeColorLookupTable(raster, &addAlpha, table, true));
    // The offset alone would turn alpha 0 into 100 and make empty pixels visible, so this entry is
    // held at 0.
    EXPECT_EQ(table.alpha[0], 0);
    RGBI span[2] = { RGBI::fromLanes(0, 0, 0, 0), RGBI::fromLanes(0, 0, 100, 100) };
    applyColorLookup(table, span, 2);
    EXPECT_EQ(span[0].blueGreen, 0u);
    EXPECT_EQ(span[0].redAlpha, 0u);
    // Red 255 unpremultiplied (100 * 652 >> 8 = 254), + 10 = 255 (clamped), times alpha 200.
    EXPECT_EQ(span[1].alpha(), 200u);
    // Premultiplying again adds the colour once before the shift: 51255 >> 8 = 200, equal to the
    // new alpha, where 51000 >> 8 would give 199.
    EXPECT_EQ(span[1].red(), (255u + 255u * 200u) >> 8);

    ColorTransform erase = ColorTransform::identity();
    erase.alphaOffset = -255;
    erase.classify();
    ASSERT_TRUE(makeColorLookupTable(raster, &erase, table, false));
    RGBI opaque[1] = { RGBI::fromLanes(10, 20, 30, 255) };
    applyColorLookup(table, opaque, 1);
    // Once alpha maps to 0 the colour lanes must vanish as well, or the pixel would no longer be
    // validly premultiplied.
    EXPECT_EQ(opaque[0].blueGreen, 0u);
    EXPECT_EQ(opaque[0].redAlpha, 0u);
}

TEST(ColorLookupTable, AlphaOnlyHalvesEveryLane)
{
    TestRasterHost host;
    RRaster raster(&host);
    raster.contentVersion = 8;
    ColorLookupTable table {};
    const ColorTransform half = alphaScale(128);
    ASSERT_TRUE(makeColorLookupTable(raster, &half, table, false));
    RGBI span[2] = { RGBI::fromLanes(255, 101, 3, 255), RGBI::fromLanes(0, 1, 77, 200) };
    applyColorLookup(table, span, 2);
    // Each lane is v * 128 >> 8, rounded down: 255 gives 127, 101 gives 50, 3 gives 1. Scaling
    // colour and alpha by the same factor keeps the pixel premultiplied, so no unpremultiplying is
    // needed.
    EXPECT_EQ(span[0].blueGreen, RGBI::fromLanes(127, 50, 1, 127).blueGreen);
    EXPECT_EQ(span[0].redAlpha, RGBI::fromLanes(127, 50, 1, 127).redAlpha);
    EXPECT_EQ(span[1].blueGreen, RGBI::fromLanes(0, 0, 38, 100).blueGreen);
    EXPECT_EQ(span[1].redAlpha, RGBI::fromLanes(0, 0, 38, 100).redAlpha);

    // Direct mode maps the premultiplied lanes through the tables.
    ColorTransform redUp = ColorTransform::identity();
    // At alpha 255 premultiplied and plain colour are the same, so red can go straight through its
    // table: 3 + 50 = 53.
    redUp.redOffset = 50;
    redUp.classify();
    ASSERT_TRUE(makeColorLookupTable(raster, &redUp, table, false));
    EXPECT_EQ(table.mode, ColorLookupTable::kDirect);
    RGBI pixel[1] = { RGBI::fromLanes(1, 2, 3, 255) };
    applyColorLookup(table, pixel, 1);
    EXPECT_EQ(pixel[0].red(), 53u);
    EXPECT_EQ(pixel[0].blue(), 1u);
}

TEST(ColorLookupTable, AKeyingTransformMapsEveryPixelAsTheGeneralLookupDoes)
{
    // Colour multipliers of 0 key a picture to one colour (a collision test's pictures): every
    // premultiplied pixel, lanes past 255 among them, comes out as the general unpremultiplying
    // lookup of the same tables gives it.
    TestRasterHost host;
    RRaster raster(&host);
    raster.contentVersion = 10;
    struct Offsets {
        int16_t red, green, blue, alpha;
        int16_t alphaMultiplier;
    };
    // The values are red, green, blue and alpha offsets, then the alpha multiplier. The third set
    // clamps at both ends, green 300 to 255 and blue -20 to 0, and sends alphas up to 60 to 0.
    for (const Offsets& o : { Offsets { 0, 0, 0, 255, 0 }, Offsets { 255, 0, 128, 255, 0 },
             Offsets { 40, 300, -20, -60, 256 }, Offsets { 7, 9, 11, 0, 128 } }) {
        ColorTransform keying = ColorTransform::identity();
        keying.redMultiplier = keying.greenMultiplier = keying.blueMultiplier = 0;
        keying.alphaMultiplier = o.alphaMultiplier;
        keying.redOffset = o.red;
        keying.greenOffset = o.green;
        keying.blueOffset = o.blue;
        keying.alphaOffset = o.alpha;
        keying.classify();
        ColorLookupTable table {};
        ASSERT_TRUE(makeColorLookupTable(raster, &keying, table, true));
        ASSERT_EQ(table.mode, ColorLookupTable::kUnpremultiplied);
        // The same tables through the general path, which a non-zero multiplier selects.
        ColorLookupTable general = table;
        // Only the multiplier changes; the table contents stay equal, so any difference in the
        // results comes from the path taken.
        general.multipliers[ColorLookupTable::kGreen] = 1;
        std::vector<RGBI> keyed, expected;
        // Gives 11,223 pixels whose colour lanes do not exceed alpha. Alpha runs to 257 because
        // lanes are wider than a byte, so indices past the 256 table entries have to be handled
        // alike on both paths.
        for (uint32_t alpha = 0; alpha < 258; ++alpha)
            for (uint32_t colour = 0; colour <= alpha; colour += 3)
                keyed.push_back(RGBI::fromLanes(colour, alpha - colour, colour / 2, alpha));
        // Copied before the lookups because applyColorLookup overwrites its input.
        expected = keyed;
        applyColorLookup(table, keyed.data(), int32_t(keyed.size()));
        applyColorLookup(general, expected.data(), int32_t(expected.size()));
        for (size_t i = 0; i < keyed.size(); ++i) {
            ASSERT_EQ(keyed[i].blueGreen, expected[i].blueGreen) << o.red << " pixel " << i;
            ASSERT_EQ(keyed[i].redAlpha, expected[i].redAlpha) << o.red << " pixel " << i;
        }
    }
}

} // namespace
} // namespace tapestry

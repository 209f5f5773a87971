/*
 * Exercises a fill record from setting its colour to handing out copies. A set call stores the
 * paint and its blend mode, buildCache then derives what painting needs from a raster with an
 * attached target, and freeCache lets that be derived again. Two ways of copying are held apart:
 * copyFrom gives an independent fill that must be prepared anew, while cloneForRaster gives a band
 * raster a remembered copy sharing the source's type record. The last test checks that the vector
 * settle steps agree with scalar composition whichever way the colour was set.
 */
#include "runtime/render/raster/RColor.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/SolidStackColours.h"
#include "runtime/render/raster/SpanPainters.h"
#include "runtime/render/raster/TempAlloc.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <functional>

namespace tapestry {
namespace {

using testing::TestRasterHost;

// blendMode is 0 for an opaque fill and 1 for one that lets the target show. Colour lanes are
// scaled by alpha + 1 and shifted down by 8, so green 128 at alpha 128 gives 128 * 129 >> 8 = 64.
TEST(RColor, SolidColoursArePremultipliedUnlessOpaque)
{
    RColor fill;
    fill.setSolid(nullptr, 255, 10, 20, 255);
    EXPECT_EQ(fill.blendMode, 0);
    EXPECT_EQ(fill.current.red(), 255u);
    EXPECT_EQ(fill.current.green(), 10u);
    EXPECT_EQ(fill.current.blue(), 20u);
    fill.setSolid(nullptr, 255, 128, 0, 128);
    EXPECT_EQ(fill.blendMode, 1);
    EXPECT_EQ(fill.current.red(), 128u); // 255 * 129 >> 8
    EXPECT_EQ(fill.current.green(), 64u);
    EXPECT_EQ(fill.current.alpha(), 128u);

    // The transform applies before premultiplying: alpha becomes 255 * 128 >> 8 = 127, and red is
    // then scaled by 127 + 1, giving 200 * 128 >> 8 = 100. An opaque input therefore still ends up
    // blended.
    ColorTransform halfAlpha = ColorTransform::identity();
    halfAlpha.flags = ColorTransform::kHasMultipliers;
    halfAlpha.alphaMultiplier = 128;
    fill.setSolid(&halfAlpha, 200, 200, 200, 255);
    EXPECT_EQ(fill.blendMode, 1);
    EXPECT_EQ(fill.current.alpha(), 127u);
    EXPECT_EQ(fill.current.red(), 200u * 128 >> 8);
}

TEST(RColor, GradientKindsAndStopTransforms)
{
    GradientStops gradient {};
    gradient.stopCount = 2;
    gradient.ratios[1] = 255;
    gradient.colours[0] = 0xff0000ff; // blue, green, red, alpha from the low byte: opaque blue
    gradient.colours[1] = 0xff00ff00;
    MATRIX m {};
    m.setFixedIdentity();
    struct Case {
        bool linear;
        uint8_t spread;
        int32_t focal;
        uint8_t kind;
        int16_t storedFocal;
    };
    // A non-zero focal makes the fill focal radial even when linear is asked for. With focal 0,
    // spread 4 turns a radial fill into a focal one but leaves a linear fill linear. The focal is
    // read as a signed nine-bit number: 0x1c0 is 448, and 448 - 512 = -0x40.
    for (const Case& c : {
             Case { true, 0, 0, GradientFill::kLinear, 0 },
             Case { false, 0, 0, GradientFill::kRadial, 0 },
             Case { true, 0, 0x40, GradientFill::kFocalRadial, 0x40 },
             Case { false, 4, 0, GradientFill::kFocalRadial, 0 },
             Case { true, 4, 0, GradientFill::kLinear, 0 },
             Case { false, 0, 0x1c0, GradientFill::kFocalRadial, -0x40 },
         }) {
        RColor fill;
        fill.setGradient(ColorTransform::identity(), c.linear, c.spread, c.focal, m, gradient);
        EXPECT_EQ(fill.type, RColor::kGradient);
        EXPECT_EQ(fill.gradientData()->kind, c.kind) << c.linear << " " << c.focal;
        EXPECT_EQ(fill.gradientData()->focal, c.storedFocal);
        EXPECT_EQ(fill.blendMode, 0);
        EXPECT_EQ(fill.current.red(), 255u);
    }
    ColorTransform fade = ColorTransform::identity();
    fade.flags = ColorTransform::kHasOffsets;
    // Stops are transformed but not premultiplied: alpha 255 - 55 = 200 = 0xc8 while the blue byte
    // stays 0xff. Stops that are no longer opaque switch blendMode to 1.
    fade.alphaOffset = -55;
    RColor faded;
    faded.setGradient(fade, true, 0, 0, m, gradient);
    EXPECT_EQ(faded.blendMode, 1);
    EXPECT_EQ(faded.gradientData()->gradient.colours[0], 0xc80000ffu);
}

TEST(RColor, SetTypeKeepsOrReplacesTheRecord)
{
    // The record is built in storage the test owns, so it is ended by an explicit destructor call
    // and must not be deleted.
    alignas(RColor) unsigned char memory[sizeof(RColor)];
    RColor* shared = RColor::create(memory, true);
    EXPECT_EQ(shared->clones, nullptr);
    EXPECT_EQ(shared->pixelKey, RColor::kNoPixel);
    EXPECT_EQ(shared->drawRun, &noOpPainter);
    EXPECT_EQ(shared->buildPixel, &RColor::defaultBuildPixel);
    shared->~RColor();

    // An ordinary fill has a clones pointer from the start, unlike the one created above with
    // true.
    RColor fill;
    EXPECT_NE(fill.clones, nullptr);
    fill.setType(RColor::kGradient);
    void* record = fill.typeData;
    ASSERT_NE(record, nullptr);
    // Setting the type a fill already has must keep its record, so pointers to typeData stay
    // valid.
    fill.setType(RColor::kGradient);
    EXPECT_EQ(fill.typeData, record);
    fill.bounds()[0].xmin = 5;
    // Changing to kClear drops both the type record and the stored bounds. Asking for bounds()
    // afterwards still works and yields empty rectangles, not the old xmin of 5.
    fill.setType(RColor::kClear);
    EXPECT_EQ(fill.typeData, nullptr);
    EXPECT_EQ(fill.boundsPair, nullptr);
    EXPECT_EQ(fill.savedType, RColor::kGradient);
    EXPECT_TRUE(fill.bounds()[1].isEmpty());
    // A repeated kClear must not overwrite savedType with kClear, or the type from before clearing
    // would be lost.
    fill.setType(RColor::kClear);
    EXPECT_EQ(fill.savedType, RColor::kGradient);
    fill.setType(RColor::kClip);
    EXPECT_EQ(fill.typeData, nullptr);
}

TEST(RColor, PreparationNeedsARasterWithATarget)
{
    TestRasterHost host;
    RRaster raster(&host);
    RColor fill;
    fill.setSolid(nullptr, 1, 2, 3, 255);
    // A null raster and a raster without a target are both accepted: the fill simply stays
    // unprepared and keeps the painter that draws nothing.
    fill.buildCache(nullptr);
    EXPECT_FALSE(fill.isPrepared());
    fill.buildCache(&raster); // no target yet
    EXPECT_FALSE(fill.isPrepared());
    EXPECT_EQ(fill.drawRun, &noOpPainter);

    PixelBuffer buffer(4, 4, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, 1);
    fill.buildCache(&raster);
    EXPECT_TRUE(fill.isPrepared());
    EXPECT_EQ(fill.pixelKey, RColor::kNoPixel);
    EXPECT_EQ(fill.drawRun, &drawSolidRun32);
    // Prepared fills are left alone, even when the colour changed meanwhile.
    fill.current = RGBI::fromLanes(9, 9, 9, 255);
    fill.buildCache(&raster);
    // The word holds alpha, red, green and blue from the high byte down, so 0xff010203 is still
    // the colour 1, 2, 3 of the first preparation. Only freeCache lets the new colour reach it.
    EXPECT_EQ(fill.solidData()->colourWord, 0xff010203u);
    fill.freeCache();
    fill.buildCache(&raster);
    EXPECT_EQ(fill.solidData()->colourWord, 0xff090909u);

    // A clip fill counts as prepared although it has nothing to draw, so its painter stays the
    // no-op one.
    RColor clipFill;
    clipFill.setType(RColor::kClip);
    clipFill.buildCache(&raster);
    EXPECT_TRUE(clipFill.isPrepared());
    EXPECT_EQ(clipFill.drawRun, &noOpPainter);
}

TEST(RColor, CopiesPaintBesideTheirSourceWithStateOfTheirOwn)
{
    // Host, buffer and raster are declared before the fills, so the fills are destroyed first,
    // while what they were prepared against still exists.
    TestRasterHost host;
    PixelBuffer buffer(4, 4, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    RRaster raster(&host);
    raster.attachTarget(&buffer, nullptr, 1);
    MATRIX m {};
    m.setFixedIdentity();

    RColor solid;
    solid.setSolid(nullptr, 10, 20, 30, 128);
    solid.order = 0x20007;
    RColor solidCopy;
    ASSERT_TRUE(solidCopy.copyFrom(solid));
    EXPECT_EQ(solidCopy.current.blueGreen, solid.current.blueGreen);
    EXPECT_EQ(solidCopy.current.redAlpha, solid.current.redAlpha);
    EXPECT_EQ(solidCopy.blendMode, 1);
    EXPECT_EQ(solidCopy.order, 0x20007u);

    // A prepared gradient and bitmap fill: the copies start unprepared and outlive their sources.
    GradientStops gradient {};
    gradient.stopCount = 2;
    gradient.ratios[1] = 255;
    gradient.colours[0] = 0xff0000ff;
    gradient.colours[1] = 0xff00ff00;
    // The source lives on the heap so that it can be deleted before the copy is prepared; a copy
    // leaning on the source's record would fail here.
    auto* gradientSource = new RColor();
    gradientSource->setGradient(ColorTransform {}, true, 0, 0, m, gradient);
    gradientSource->buildCache(&raster);
    RColor gradientCopy;
    ASSERT_TRUE(gradientCopy.copyFrom(*gradientSource));
    EXPECT_FALSE(gradientCopy.isPrepared());
    // The ramp is not carried over by the copy, but the stops are, and they are enough for
    // buildCache to make a new ramp.
    EXPECT_EQ(gradientCopy.gradientData()->ramp, nullptr);
    EXPECT_EQ(gradientCopy.gradientData()->gradient.colours[1], 0xff00ff00u);
    delete gradientSource;
    gradientCopy.buildCache(&raster);
    EXPECT_TRUE(gradientCopy.isPrepared());
    EXPECT_NE(gradientCopy.gradientData()->ramp, nullptr);

    // Declared outside the block so that the counts can still be read once both fills are gone.
    // Source and copy each count as one user, so users goes 2, 1, 0 as they are destroyed.
    testing::MemoryFillBitmap bits(2, 2);
    {
        auto* bitmapSource = new RColor();
        bitmapSource->setBitmap(nullptr, &bits, m, true, false);
        bitmapSource->buildCache(&raster);
        RColor bitmapCopy;
        ASSERT_TRUE(bitmapCopy.copyFrom(*bitmapSource));
        bitmapCopy.buildCache(&raster);
        EXPECT_EQ(bits.users, 2);
        delete bitmapSource;
        EXPECT_EQ(bits.users, 1);
        EXPECT_TRUE(bitmapCopy.isPrepared());
    }
    EXPECT_EQ(bits.users, 0);
    EXPECT_EQ(bits.locks, 0);

    // Clip fills are not copied.
    RColor clipFill;
    clipFill.setType(RColor::kClip);
    // A refused copy leaves the destination as it was, here with the default type kSolid.
    RColor untouched;
    EXPECT_FALSE(untouched.copyFrom(clipFill));
    EXPECT_EQ(untouched.type, RColor::kSolid);
}

TEST(RColor, CopiesForBandRasters)
{
    TestRasterHost host;
    RRaster main(&host);
    RRaster band(&host);
    // A worker index of 0 makes this a band raster; main keeps its default of -1, and for it
    // cloneForRaster returns the fill itself.
    band.workerIndex = 0;
    TempAlloc temp;
    band.tempAllocator = &temp;
    RColor clipFill;
    clipFill.setType(RColor::kClip);
    clipFill.clipChain = RColor::clipChainEnd();
    RColor fill;
    fill.setSolid(nullptr, 10, 20, 30, 255);
    fill.clipChain = &clipFill;
    fill.order = 0x30002;

    EXPECT_EQ(fill.cloneForRaster(&main), &fill);
    RColor* copy = fill.cloneForRaster(&band);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &fill);
    // The copy is remembered per fill, so asking again returns the same one, and a copy that
    // already belongs to the band returns itself.
    EXPECT_EQ(fill.cloneForRaster(&band), copy);
    EXPECT_EQ(copy->cloneForRaster(&band), copy);
    EXPECT_EQ(copy->raster, &band);
    EXPECT_EQ(copy->order, 0x30002u);
    EXPECT_EQ(copy->current.blue(), 30u);
    // Unlike copyFrom, the clone points at the source's own type record. Its clip chain, however,
    // is made of the band's copies, down to the end marker.
    EXPECT_EQ(copy->typeData, fill.typeData);
    EXPECT_EQ(copy->clipChain, clipFill.cloneForRaster(&band));
    EXPECT_TRUE(RColor::isClipChainEnd(copy->clipChain->clipChain));

    // Passing true forgets the copies along the clip chain as well, so the next clone gets both a
    // new fill and a new clip fill.
    fill.forgetClones(true);
    RColor* fresh = fill.cloneForRaster(&band);
    EXPECT_NE(fresh, copy);
    EXPECT_NE(fresh->clipChain, copy->clipChain);
}

// A solid fill's settle steps compose it over two colours at once as composeOver does, however the
// fill got its colour (a fill of alpha 0 steps to its own lanes, 0): a way that left the steps of an
// earlier colour would make deep stacks settle on the wrong colour.
TEST(RColor, SettleStepsFollowTheColourHoweverItIsSet)
{
    TestRasterHost host;
    RRaster band(&host);
    band.workerIndex = 0;
    TempAlloc temp;
    band.tempAllocator = &temp;
    ColorTransform clearing = ColorTransform::identity();
    clearing.flags = ColorTransform::kHasMultipliers;
    clearing.alphaMultiplier = 0;
    MATRIX m {};
    m.setFixedIdentity();
    RColor source;
    source.setSolid(nullptr, 90, 160, 230, 77);
    struct Case {
        const char* way;
        // Returns the fill to check, which for the band's copy is not the one passed in, or null
        // when the copy failed.
        std::function<RColor*(RColor&)> set;
    };
    const Case cases[] = {
        { "opaque",
            [](RColor& f) {
                f.setSolid(nullptr, 10, 20, 30, 255);
                return &f;
            } },
        { "translucent",
            [](RColor& f) {
                f.setSolid(nullptr, 200, 100, 50, 140);
                return &f;
            } },
        { "alpha 0 by a transform",
            [&](RColor& f) {
                f.setSolid(&clearing, 200, 100, 50, 255);
                return &f;
            } },
        { "an empty bitmap",
            [&](RColor& f) {
                f.setBitmap(nullptr, nullptr, m, false, false);
                return &f;
            } },
        { "a copy", [&](RColor& f) { return f.copyFrom(source) ? &f : nullptr; } },
        { "a band's copy", [&](RColor&) { return source.cloneForRaster(&band); } },
    };
    const RGBI below[][2] = { { { 0, 0 }, RGBI::fromLanes(255, 255, 255, 255) },
        { RGBI::fromLanes(1, 128, 254, 255), RGBI::fromLanes(40, 0, 90, 100) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        RColor fill;
        // An earlier colour whose steps would show if the way left them.
        fill.setSolid(nullptr, 255, 255, 255, 3);
        RColor* set = c.set(fill);
        ASSERT_NE(set, nullptr);
        for (const auto& pair : below) {
            // Interleaves the 16-bit lanes of the two colours into blue, blue, green, green, red,
            // red, alpha, alpha. That is why the results for colour k are read at k, 2 + k, 4 + k
            // and 6 + k.
            const __m128i lanes = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pair[0])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pair[1])));
            // _mm_store_si128 requires an address aligned to 16 bytes.
            alignas(16) uint16_t stepped[8];
            _mm_store_si128(
                reinterpret_cast<__m128i*>(stepped), stepScaled(lanes, doubledLanes(set), settleScale(set)));
            for (int32_t k = 0; k < 2; ++k) {
                const RGBI expected = set->current.alpha() ? composeOver(set->current, pair[k]) : set->current;
                EXPECT_EQ(stepped[k], expected.blue());
                EXPECT_EQ(stepped[2 + k], expected.green());
                EXPECT_EQ(stepped[4 + k], expected.red());
                EXPECT_EQ(stepped[6 + k], expected.alpha());
            }
        }
    }
}

} // namespace
} // namespace tapestry

/*
 * Checks the records that a context builds: packed alignment values, glyphs normalised from
 * outlines, and images with their metric words. An outline is scaled by its larger side and
 * centred in the unit square, and the expected numbers follow from that one step. Glyphs and
 * images go back to the context that made them while it is still alive.
 */
#include "runtime/text/distancefield/CrispContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tapestry {
namespace {

// Contexts are released through destroy rather than delete, also when a failed ASSERT leaves the
// test early.
struct ContextDeleter {
    void operator()(CrispContext* context) const { CrispContext::destroy(context); }
};
using ContextHolder = std::unique_ptr<CrispContext, ContextDeleter>;

TEST(CrispRecords, AlignmentValuesEncodeAsSignExponentAndTenBitMantissa)
{
    struct Case {
        float value;
        uint16_t code;
        float decoded;
    };
    // The exponent is stored plus 16 in bits 10 to 14, above a mantissa in 1024ths. 1.0 is
    // 512/1024 * 2^1, so its code is 17 << 10 | 512 = 0x4600; the sign is the top bit.
    const Case cases[] = {
        { 0.0f, 0, 0.0f }, { 1.0f, 0x4600, 1.0f }, // exponent 1, mantissa 512
        { -1.0f, 0xC600, -1.0f }, { 0.75f, 0x4000 | 768, 0.75f }, { std::ldexp(1.0f, -18), 0, 0.0f }, // below 2^-17
        { std::ldexp(1.0f, -17), 0x0200, std::ldexp(1.0f, -17) }, // the smallest exponent kept
        { 32768.0f, 0, 0.0f }, // 2^15 and above
        { 32767.0f, 0x7C00 | 1023, 32736.0f }, // the mantissa is truncated to ten bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeCrispAlignValue(c.value), c.code) << c.value;
        EXPECT_EQ(decodeCrispAlignValue(c.code), c.decoded) << c.value;
    }
    // 0.3 has no exact code: its mantissa 614.4 is cut to 614, which decodes to about 0.2998.
    EXPECT_NEAR(decodeCrispAlignValue(encodeCrispAlignValue(0.3f)), 0.3f, 0.3f / 1024);
}

TEST(CrispRecords, GlyphIsTheOutlineCentredInTheUnitSquareWithItsAlignment)
{
    ContextHolder context(CrispContext::create(nullptr));
    ASSERT_TRUE(context);
    const CrispCommand commands[] = {
        { kCrispMoveTo, 0, 0, 0, 0 },
        { kCrispLineTo, 100, 0, 0, 0 },
        { kCrispCurveTo, 100, 50, 120, 25 },
    };
    CrispOutline outline;
    outline.maxX = 100;
    outline.maxY = 50;
    outline.emSize = 1024;
    outline.charCode = 'A';
    outline.commandCount = 3;
    outline.commands = commands;
    writeCrispAlignment(outline.alignment, 0.25f, 0.5f, 0, 0.75f, kCrispAlignHeight);

    CrispGlyph* glyph = context->buildGlyph(&outline);
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->magic, kCrispGlyphMagic);
    // Three commands of 20 bytes follow the header of 80 bytes in the same record.
    EXPECT_EQ(glyph->totalSize, 3u * 20 + 80);
    EXPECT_EQ(glyph->headerSize, 80u);
    EXPECT_EQ(glyph->charCode, uint32_t('A'));
    // The larger side of the box, 100, times 1.4 gives 140 outline units for the unit square.
    EXPECT_FLOAT_EQ(glyph->scale, 1 / 140.0f);
    EXPECT_FLOAT_EQ(glyph->emSize, 1024 / 140.0f);
    // Centring leaves (140 - 100) / 2 = 20 units on each side in x and (140 - 50) / 2 = 45 in y.
    EXPECT_FLOAT_EQ(glyph->boxMinX, 20 / 140.0f);
    EXPECT_FLOAT_EQ(glyph->boxMaxX, 120 / 140.0f);
    EXPECT_FLOAT_EQ(glyph->boxMinY, 45 / 140.0f);
    EXPECT_FLOAT_EQ(glyph->boxMaxY, 95 / 140.0f);
    // Control points take the same mapping but do not widen the box: 120 + 20 = 140 lands on the
    // square's edge, beyond boxMaxX.
    EXPECT_FLOAT_EQ(glyph->commands()[2].cx, 140 / 140.0f);
    EXPECT_FLOAT_EQ(glyph->commands()[2].cy, 70 / 140.0f);
    // Only the height half is present: stem values read 0.
    EXPECT_EQ(glyph->alignFlags, uint32_t(kCrispAlignHeight));
    // Alignment values pass through unscaled; they are not in outline units.
    EXPECT_FLOAT_EQ(glyph->baseline, 0.5f);
    EXPECT_FLOAT_EQ(glyph->height, 0.75f);
    EXPECT_EQ(glyph->stemSpacing, 0.0f);
    context->freeRecord(glyph);

    // A stroked outline's box widens by half the stroke; an empty box scales by 1/1.4.
    outline.kind = kCrispStroked;
    outline.strokeWidth = 20;
    CrispGlyph stroked;
    computeGlyphNormalization(outline, stroked);
    // (100 + 20) * 1.4 = 168, since half the stroke is added on both sides.
    EXPECT_FLOAT_EQ(stroked.scale, 1 / 168.0f);
    EXPECT_FLOAT_EQ(stroked.strokeWidth, 20 / 168.0f);
    EXPECT_FLOAT_EQ(stroked.boxMinX, (168 - 120) / 2 / 168.0f);
    CrispOutline empty;
    CrispGlyph point;
    computeGlyphNormalization(empty, point);
    EXPECT_FLOAT_EQ(point.scale, 1 / 1.4f);

    EXPECT_EQ(context->buildGlyph(nullptr), nullptr);
}

TEST(CrispRecords, ImageHoldsMetricWordsBeforeItsPixels)
{
    ContextHolder context(CrispContext::create(reinterpret_cast<void*>(0x1234)));
    EXPECT_EQ(CrispContext::clientData(context.get()), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(CrispContext::clientData(nullptr), nullptr);
    CrispImage* image = context->createImage(true, 5, 3, kCrispMetricWordCount);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->refCount, 0u);
    EXPECT_EQ(image->pixelBytes(), 60u);
    // The pixels start right where the words end, so storing more words than the image was created
    // with would overwrite pixels.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(image->words + kCrispMetricWordCount), image->pixels);
    EXPECT_EQ(crispImageBlockSize(true, 5, 3, kCrispMetricWordCount), 60u + 48 + 20);

    CrispPlacementMetrics metrics;
    metrics.flags = 0x3F;
    metrics.glyphSnappedScaleY = 2.5f;
    metrics.storeTo(image->words);
    CrispPlacementMetrics back = CrispPlacementMetrics::loadFrom(image->words);
    EXPECT_EQ(back.flags, 0x3Fu);
    EXPECT_EQ(back.glyphSnappedScaleY, 2.5f);
    context->freeImage(image);
    // Null is accepted by both free calls.
    context->freeImage(nullptr);
    context->freeRecord(nullptr);
}

} // namespace
} // namespace tapestry

/*
 * Checks where text placement puts a glyph and how it scales it: the matrix, the image size and
 * origin, the phase, the reported scales and the metrics kept for reuse. The glyphs are bare
 * headers filled in by hand, so the expected values can be worked out on paper. Each placement
 * runs in a context of its own and comes back by value, which lets a test compare several runs.
 * The last test sends the metrics through their stored words and expects the cached path to repeat
 * the fresh result.
 */
#include "runtime/text/distancefield/CrispContext.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

// A glyph header in unit-square units with an em of 1 and no offset, so that the text size is the
// number of pixels per unit.
CrispGlyph unitGlyph(uint32_t alignFlags, float stemX, float stemSpacing, float baseline, float height)
{
    CrispGlyph glyph {};
    glyph.magic = kCrispGlyphMagic;
    glyph.headerSize = kCrispGlyphHeaderSize;
    // The total counts the header alone, so this glyph carries no commands: it can be placed but
    // has nothing to draw.
    glyph.totalSize = kCrispGlyphHeaderSize;
    glyph.scale = 1;
    glyph.emSize = 1;
    glyph.boxMaxX = glyph.boxMaxY = 1;
    glyph.alignFlags = alignFlags;
    glyph.stemX = stemX;
    glyph.stemSpacing = stemSpacing;
    glyph.baseline = baseline;
    glyph.height = height;
    return glyph;
}

CrispTextParams textAt(float x, float y, float size, int32_t lcdMode, int32_t gridFit)
{
    CrispTextParams text;
    // The pivot coincides with the position, so an angle turns the glyph about its own origin
    // without moving that origin.
    text.x = text.pivotX = x;
    text.y = text.pivotY = y;
    text.size = size;
    text.lcdMode = lcdMode;
    text.gridFit = gridFit;
    return text;
}

struct Placed {
    CrispRenderParams render;
    CrispPlacement placement;
    CrispScales scales;
    CrispPlacementMetrics metrics;
};

Placed place(const CrispGlyph& glyph, const CrispTextParams& text, int32_t versionFlag)
{
    Placed placed;
    // 7 lies outside the phases 0 to 2 that the tests expect, so a 7 afterwards means that
    // placement left the phase alone.
    placed.placement.phase = 7;
    CrispContext* context = CrispContext::create(nullptr);
    context->placeGlyph(&glyph, text, placed.render, placed.placement, placed.scales, &placed.metrics, versionFlag);
    // The results are held by value, so they stay usable once the context is gone.
    CrispContext::destroy(context);
    return placed;
}

TEST(CrispPlacement, DpiScalesTheSizeAndTheImageCoversTheUnitSquare)
{
    CrispGlyph glyph = unitGlyph(0, 0, 0, 0, 0);
    CrispTextParams text = textAt(10.25f, 20.75f, 12, kCrispGrey, kCrispGridFitNone);
    Placed at72 = place(glyph, text, 0);
    EXPECT_EQ(at72.render.m00, 12.0f);
    EXPECT_EQ(at72.render.pixelScale, 12.0f);
    EXPECT_EQ(at72.placement.width, 13); // trunc(12 + 1)
    EXPECT_EQ(at72.placement.originX, 10); // floor(10.25 + 0.5)
    EXPECT_EQ(at72.placement.originY, 21);
    // The origin takes the whole pixels and the matrix keeps the rest: 10.25 - 10 = 0.25.
    EXPECT_FLOAT_EQ(at72.render.tx, 0.25f);
    EXPECT_EQ(at72.placement.phase, 7); // no fitting: the caller's phase stays
    text.dpi = 144;
    Placed at144 = place(glyph, text, 0);
    // The size grows by dpi / 72: 12 * 144 / 72 = 24 pixels per unit.
    EXPECT_FLOAT_EQ(at144.scales.scaleX, 24.0f);
    EXPECT_FLOAT_EQ(at144.render.m11, 24.0f);
    // Version 9 and above draws half a pixel up and left.
    Placed v9 = place(glyph, textAt(10.25f, 20.75f, 12, kCrispGrey, kCrispGridFitNone), 1);
    EXPECT_EQ(v9.placement.originX, 10);
    // The half pixel makes x 9.75; floor(9.75 + 0.5) is still 10, so the remainder turns negative:
    // 9.75 - 10 = -0.25.
    EXPECT_FLOAT_EQ(v9.render.tx, -0.25f);
    // A phase axis gets 5/3 of a pixel to spare, so every phase fits in the same image.
    Placed colour = place(glyph, textAt(10.25f, 20.75f, 12, kCrispSubpixelColour, kCrispGridFitNone), 0);
    EXPECT_EQ(colour.placement.width, 13); // trunc(12 + 5/3)
    EXPECT_EQ(colour.placement.originX, 10); // floor(10.25 + 1/6)
    // A fractional size brings out the wider margin: trunc(12.5 + 5/3) is 14, where one spare
    // pixel would give 13.
    Placed wider = place(glyph, textAt(0, 0, 12.5f, kCrispSubpixelColour, kCrispGridFitNone), 0);
    EXPECT_EQ(wider.placement.width, 14);
}

TEST(CrispPlacement, StemSpacingSnapsToWholePixelsOrThirds)
{
    struct Case {
        int32_t lcdMode, gridFit;
        float snapped;
    };
    // The spacing is 0.14 * 10 = 1.4 pixels. The nearest whole pixel is 1; in thirds it is 4.2,
    // which rounds to 4/3.
    const Case cases[] = {
        { kCrispGrey, kCrispGridFitPixel, 1.0f },
        { kCrispSubpixelColour, kCrispGridFitPixel, 1.0f },
        { kCrispSubpixelColour, kCrispGridFitSubpixel, 4.0f / 3 },
        { kCrispGrey, kCrispGridFitSubpixel, 4.0f / 3 }, // sub-pixel fitting gives grey text phases
        { kCrispGrey, kCrispGridFitNone, 1.4f },
    };
    CrispGlyph glyph = unitGlyph(kCrispAlignStem, 0.2f, 0.14f, 0, 0);
    for (const Case& c : cases) {
        Placed placed = place(glyph, textAt(0, 0, 10, c.lcdMode, c.gridFit), 0);
        // Snapping works by changing the horizontal scale: for a spacing of one pixel m00 becomes
        // 1 / 0.14, about 7.14, instead of 10.
        EXPECT_NEAR(placed.render.m00 * 0.14f, c.snapped, 1e-5) << c.lcdMode << " " << c.gridFit;
        // The scale before snapping is reported beside the snapped one, so both must survive the
        // call.
        EXPECT_FLOAT_EQ(placed.scales.scaleX, 10.0f);
        EXPECT_FLOAT_EQ(placed.scales.snappedScaleX, placed.render.m00);
    }
}

TEST(CrispPlacement, HeightsRoundUpFromAFifthOfAPixel)
{
    // At 10 pixels per unit these heights are 7.25, 7.1 and 7.19 pixels. Only the fraction 0.25
    // reaches a fifth, so only the first goes up to 8.
    const std::pair<float, float> cases[] = { { 0.725f, 8.0f }, { 0.71f, 7.0f }, { 0.719f, 7.0f } };
    for (auto [height, snapped] : cases) {
        CrispGlyph glyph = unitGlyph(kCrispAlignHeight, 0, 0, 0.1f, height);
        Placed placed = place(glyph, textAt(0, 0, 10, kCrispGrey, kCrispGridFitPixel), 0);
        EXPECT_NEAR(placed.render.m11 * height, snapped, 1e-5) << height;
        // The comparison is exact: a glyph without stem alignment must not report a stem snap.
        EXPECT_EQ(placed.metrics.flags, uint32_t(kCrispPlacedFit | kCrispPlacedBaselineSnap));
        // The baseline lands on a pixel boundary (k + 0.495 with version flag 0).
        float base = placed.render.m11 * 0.1f + placed.render.ty + float(placed.placement.originY);
        EXPECT_NEAR(base - std::floor(base), 0.495f, 1e-5) << height;
    }
}

TEST(CrispPlacement, StemEdgeShiftsOntoAPixelBoundaryAndSubpixelFittingChoosesAPhase)
{
    struct Case {
        float x;
        int32_t versionFlag, lcdMode, gridFit;
        float shift;
        int32_t phase;
    };
    // In the sub-pixel rows the shift to the boundary is split into a phase and a remainder. Phase
    // 1 is the middle one, phase 0 stands for a third to the right and phase 2 for a third to the
    // left. For 10.7 the shift of 0.3 is nearest to 1/3, which leaves -0.033 and phase 0; for 10.9
    // the shift of 0.1 is nearest to none, so phase 1 keeps it whole.
    const Case cases[] = {
        { 10.2f, 0, kCrispGrey, kCrispGridFitPixel, 0.295f, 1 }, // to 10.495
        { 10.7f, 1, kCrispGrey, kCrispGridFitPixel, 0.3f, 1 }, // 10.2 after the half-pixel lowering, to 10.5
        { 10.7f, 1, kCrispSubpixelColour, kCrispGridFitSubpixel, 0.3f - 1.0f / 3, 0 },
        { 11.25f, 1, kCrispSubpixelColour, kCrispGridFitSubpixel, -0.25f + 1.0f / 3, 2 },
        { 10.9f, 1, kCrispSubpixelColour, kCrispGridFitSubpixel, 0.1f, 1 },
        { 10.9f, 0, kCrispGrey, kCrispGridFitPixel, -0.405f, 1 }, // 0.595 wraps into (-0.5, 0.5]
    };
    // With the stem at 0 the edge to be snapped is the text position itself.
    CrispGlyph glyph = unitGlyph(kCrispAlignStem, 0, 0, 0, 0);
    for (const Case& c : cases) {
        Placed placed = place(glyph, textAt(c.x, 0, 10, c.lcdMode, c.gridFit), c.versionFlag);
        EXPECT_NEAR(placed.scales.shiftX, c.shift, 1e-5) << c.x;
        EXPECT_EQ(placed.placement.phase, c.phase) << c.x;
        EXPECT_TRUE(placed.metrics.flags & kCrispPlacedStemSnap);
    }
}

TEST(CrispPlacement, RotatedTextIgnoresAlignmentAndKeepsTheCallersPhase)
{
    // Both alignments are present, so it is the angle alone that turns fitting off here.
    CrispGlyph glyph = unitGlyph(kCrispAlignStem | kCrispAlignHeight, 0.2f, 0.14f, 0.1f, 0.725f);
    CrispTextParams text = textAt(5, 5, 10, kCrispGrey, kCrispGridFitPixel);
    text.angle = float(M_PI / 2);
    Placed placed = place(glyph, text, 0);
    EXPECT_EQ(placed.placement.phase, 7);
    EXPECT_EQ(placed.render.gridFit, kCrispGridFitNone);
    EXPECT_NEAR(placed.render.m01, -10, 1e-5);
    EXPECT_NEAR(placed.render.m10, 10, 1e-5);
    EXPECT_EQ(placed.metrics.flags, 0u);
    EXPECT_EQ(placed.placement.width, 11);
    // A quarter turn swings the unit square to the left of its origin, so the image begins 10
    // pixels before x = 5.
    EXPECT_EQ(placed.placement.originX, -5); // floor(5 - 10 + 0.5)
}

TEST(CrispPlacement, CachedPlacementRepeatsTheOriginAndPhaseFromTheMetricWords)
{
    CrispGlyph glyph = unitGlyph(kCrispAlignStem | kCrispAlignHeight, 0.23f, 0.14f, 0.1f, 0.725f);
    CrispContext* context = CrispContext::create(nullptr);
    for (int32_t versionFlag : { 0, 1 }) {
        for (float x : { 3.1f, 3.45f, 3.8f, 17.05f }) {
            CrispTextParams text = textAt(x, 9.6f, 10, kCrispSubpixelColour, kCrispGridFitSubpixel);
            Placed fresh = place(glyph, text, versionFlag);
            uint32_t words[kCrispMetricWordCount];
            fresh.metrics.storeTo(words);
            CrispPlacement cached;
            CrispScales scales;
            // No glyph is passed: what depends on the glyph has to come from the metric words.
            context->placeCachedGlyph(text, CrispPlacementMetrics::loadFrom(words), cached, scales, versionFlag);
            EXPECT_EQ(cached.originX, fresh.placement.originX) << x;
            EXPECT_EQ(cached.originY, fresh.placement.originY) << x;
            EXPECT_EQ(cached.phase, fresh.placement.phase) << x;
            EXPECT_EQ(scales.snappedScaleX, fresh.scales.snappedScaleX);
            // The shifts are compared exactly, because an image drawn for one shift is reused on
            // the strength of the cached result.
            EXPECT_EQ(scales.shiftX, fresh.scales.shiftX);
            EXPECT_EQ(scales.shiftY, fresh.scales.shiftY);
        }
    }
    CrispRenderParams render;
    CrispPlacement placement;
    // The 9s make sure that the zeros below were written by the call with a null glyph.
    placement.width = placement.height = 9;
    CrispScales scales;
    context->placeGlyph(nullptr, textAt(0, 0, 10, 0, 0), render, placement, scales, nullptr, 0);
    EXPECT_EQ(placement.width, 0);
    EXPECT_EQ(placement.height, 0);
    CrispContext::destroy(context);
}

} // namespace
} // namespace tapestry

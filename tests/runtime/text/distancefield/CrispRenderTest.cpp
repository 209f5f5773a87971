/*
 * Draws small outlines and checks the result step by step: coverage mapping, curve flattening, the
 * winding test, whole grey and sub-pixel images, fitted glyphs and broken input. The fixture
 * builds glyphs from command lists, maps them back to outline units so that one unit is one pixel,
 * and frees what it made at the end. Samples lie at whole coordinates, so a distance to an edge
 * can be read off the numbers in a test. Free functions of the sampling code are tested directly,
 * while the image tests go through the context's renderGlyph.
 */
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/text/distancefield/CrispContext.h"
#include "runtime/text/distancefield/CrispSampling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace tapestry {
namespace {

// A context and the glyphs and images made in one test, freed at its end.
class CrispRenderTest : public ::testing::Test {
protected:
    void SetUp() override { m_context = CrispContext::create(nullptr); }
    void TearDown() override
    {
        // Records and images are handed back through the context, so they must go before it is
        // destroyed.
        for (CrispGlyph* glyph : m_glyphs)
            m_context->freeRecord(glyph);
        for (CrispImage* image : m_images)
            m_context->freeImage(image);
        CrispContext::destroy(m_context);
    }

    // The glyph of an outline whose box is that of its points.
    CrispGlyph* glyphOf(const std::vector<CrispCommand>& commands, uint32_t kind = kCrispFilled, float strokeWidth = 0)
    {
        CrispOutline outline;
        outline.kind = kind;
        outline.strokeWidth = strokeWidth;
        // The box starts inside out, so the first ordinary point sets all four sides.
        outline.minX = outline.minY = 1e9f;
        outline.maxX = outline.maxY = -1e9f;
        for (const CrispCommand& c : commands) {
            // In this argument order std::min and std::max keep the old bound when the point is
            // NaN, because the comparison fails. A NaN coordinate therefore leaves the box alone,
            // while an infinite one goes into it.
            outline.minX = std::min(outline.minX, c.x);
            outline.minY = std::min(outline.minY, c.y);
            outline.maxX = std::max(outline.maxX, c.x);
            outline.maxY = std::max(outline.maxY, c.y);
        }
        outline.emSize = 1024;
        outline.commandCount = uint32_t(commands.size());
        // The outline only borrows the commands, which are often a temporary of the caller; the
        // glyph outlives them and has to hold its own.
        outline.commands = commands.data();
        CrispGlyph* glyph = m_context->buildGlyph(&outline);
        m_glyphs.push_back(glyph);
        return glyph;
    }

    // Render parameters that map the glyph back to its outline's own coordinates in pixels.
    static CrispRenderParams outlineUnits(const CrispGlyph& glyph, int32_t lcdMode, float out, float in)
    {
        CrispRenderParams render;
        // Inverts the normalisation p * scale + offset. For the square 3..12 the scale is 1 / 12.6
        // and its left side sits at 1.8 / 12.6; times 12.6 and plus tx = 1.2 it is 3 again.
        render.m00 = render.m11 = 1 / glyph.scale;
        render.tx = -glyph.offsetX / glyph.scale;
        render.ty = -glyph.offsetY / glyph.scale;
        render.lcdMode = lcdMode;
        render.outsideCutoff = out;
        render.insideCutoff = in;
        return render;
    }

    CrispImage* image(bool colour, uint16_t width, uint16_t height)
    {
        CrispImage* made = m_context->createImage(colour, width, height, 0);
        // The filler makes any byte that rendering leaves untouched show up as 0xAB instead of
        // passing for a cleared pixel.
        std::memset(made->pixels, 0xAB, made->pixelBytes());
        m_images.push_back(made);
        return made;
    }

    static std::vector<CrispCommand> square(float x0, float y0, float x1, float y1)
    {
        // The last command returns to the first point, so the contour is closed explicitly.
        return { { kCrispMoveTo, x0, y0, 0, 0 }, { kCrispLineTo, x1, y0, 0, 0 }, { kCrispLineTo, x1, y1, 0, 0 },
            { kCrispLineTo, x0, y1, 0, 0 }, { kCrispLineTo, x0, y0, 0, 0 } };
    }

    CrispContext* m_context = nullptr;
    std::vector<CrispGlyph*> m_glyphs;
    std::vector<CrispImage*> m_images;
};

TEST(CrispCoverage, CutoffsMapDistanceLinearlyWithTruncationInGreyAndRoundingInSubpixel)
{
    struct Case {
        float value, out, in;
        bool rounded;
        int32_t coverage;
    };
    // Coverage is 255 * (value - out) / (in - out), held to 0..255. For 0.25 between -0.5 and 0.5
    // that is 0.75 * 255 = 191.25, hence 191.
    const Case cases[] = {
        { -0.01f, 0, 0, false, 0 }, // equal cutoffs: a hard threshold
        { 0.0f, 0, 0, false, 255 }, { 0.0f, -0.5f, 0.5f, false, 127 }, // 127.5 truncated
        { 0.0f, -0.5f, 0.5f, true, 128 }, // 127.5 rounded to even
        { -0.5f, -0.5f, 0.5f, false, 0 }, { 0.5f, -0.5f, 0.5f, true, 255 }, { -0.6f, -0.5f, 0.5f, true, 0 },
        { 0.25f, -0.5f, 0.5f, false, 191 },
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, false, 0 }, // broken cutoffs draw nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(crispCoverage(c.value, c.out, c.in, c.rounded), c.coverage)
            << c.value << " in [" << c.out << ", " << c.in << "] rounded " << c.rounded;
}

TEST(CrispCoverage, FringeLimiterPullsChannelsTowardsTheirLuminance)
{
    struct Case {
        int32_t r, g, b, m;
        int32_t outR, outG, outB;
    };
    // Luminance weighs red, green and blue by about 0.299, 0.587 and 0.114, so pure red gives 76.
    // The second row has a luminance of about 151: red stays above it, and green and blue stay
    // below, only closer.
    const Case cases[] = {
        { 255, 0, 0, 0, 76, 76, 76 }, // strength 1.0: the luminance grey
        { 255, 128, 0, 32, 162, 149, 134 }, // strength 0.5: deviations limited to 32
        { 90, 90, 90, 0, 90, 90, 90 }, // equal channels are never filtered
        { 130, 128, 126, 32, 130, 128, 126 }, // within the permitted deviation
    };
    for (const Case& c : cases) {
        // The limiter changes its arguments in place, so it works on copies of the table's values.
        int32_t r = c.r, g = c.g, b = c.b;
        limitCrispFringe(r, g, b, c.m);
        EXPECT_EQ(r, c.outR);
        EXPECT_EQ(g, c.outG);
        EXPECT_EQ(b, c.outB);
    }
}

TEST(CrispSampling, CurvesFlattenByTheirControlPointsDistanceFromTheChord)
{
    // The root is taken of five times the distance: 5 * 5 = 25 here, and 5 * 0.2 = 1 in the last
    // case.
    EXPECT_EQ(crispCurveSegmentCount(0, 0, 5, 5, 10, 0), 6u); // trunc(sqrt(25)) + 1
    EXPECT_EQ(crispCurveSegmentCount(0, 0, 5, 0, 10, 0), 1u); // the control point on the chord
    EXPECT_EQ(crispCurveSegmentCount(0, 0, 5, 0.2f, 10, 0), 2u); // trunc(sqrt(1)) + 1
}

TEST_F(CrispRenderTest, DeviceOutlineFlattensCurvesOntoTheCurve)
{
    // The control point is 5.2 from the chord: sqrt(26) truncates to 5, plus 1 makes six lines,
    // and the move makes seven commands. At exactly 5 the root would sit on a whole number, where
    // rounding could change the count.
    CrispGlyph* glyph = glyphOf({ { kCrispMoveTo, 0, 0, 0, 0 }, { kCrispCurveTo, 10, 0, 5, 5.2f } });
    CrispDeviceOutline* device = buildDeviceOutline(*glyph, outlineUnits(*glyph, 0, -1, 1));
    ASSERT_TRUE(device);
    ASSERT_EQ(device->commandCount, 7u);
    EXPECT_EQ(device->commands[0].kind, uint32_t(kCrispMoveTo));
    for (uint32_t i = 1; i < 7; ++i) {
        float t = float(i) / 6;
        EXPECT_EQ(device->commands[i].kind, uint32_t(kCrispLineTo));
        // The control point is half way along the chord, so x grows evenly with t and only y
        // bends: at t = 1/2 it is 2.6, half the control point's height.
        EXPECT_NEAR(device->commands[i].x, 10 * t, 1e-4);
        EXPECT_NEAR(device->commands[i].y, 2 * t * (1 - t) * 5.2f, 1e-4);
    }
    // The device outline belongs to the caller and is released with sysFree, not through the
    // context.
    tbgc::sysFree(device);
}

TEST(CrispSampling, NonzeroWindingFillsSameDirectionNestedContoursAndLeavesOppositeOnesAHole)
{
    // Outer square 2..18 and inner square 6..14, in sample units; with cutoffs 0 nothing is sampled
    // and the inside test alone turns -1000 into +1000.
    const CrispCommand outer[] = { { kCrispMoveTo, 2, 2, 0, 0 }, { kCrispLineTo, 18, 2, 0, 0 },
        { kCrispLineTo, 18, 18, 0, 0 }, { kCrispLineTo, 2, 18, 0, 0 }, { kCrispLineTo, 2, 2, 0, 0 } };
    for (bool sameDirection : { true, false }) {
        std::vector<CrispCommand> commands(outer, outer + 5);
        std::vector<CrispCommand> inner = { { kCrispMoveTo, 6, 6, 0, 0 }, { kCrispLineTo, 14, 6, 0, 0 },
            { kCrispLineTo, 14, 14, 0, 0 }, { kCrispLineTo, 6, 14, 0, 0 }, { kCrispLineTo, 6, 6, 0, 0 } };
        // Swapping the second and fourth corners reverses the contour; its start and closing point
        // stay the same.
        if (!sameDirection)
            std::swap(inner[1], inner[3]);
        commands.insert(commands.end(), inner.begin(), inner.end());
        CrispDeviceOutline outline { kCrispFilled, 0, uint32_t(commands.size()), commands.data() };
        CrispSampleGrid* grid = createSampleGrid(20, 20, 1, 1, 1, 1);
        CrispRenderParams render;
        // The distances have to come first: the winding pass only turns the sign of samples that
        // are already filled in.
        sampleSegmentDistances(outline, render, *grid);
        ASSERT_TRUE(applyNonzeroWinding(outline, *grid));
        for (int32_t r = 0; r < 20; ++r) {
            for (int32_t c = 0; c < 20; ++c) {
                // Rows whose vertices lie on a sample row are crossed once: rows 2..17, columns
                // right of the crossing.
                bool inOuter = r >= 2 && r <= 17 && c >= 3 && c <= 18;
                bool inInner = r >= 6 && r <= 13 && c >= 7 && c <= 14;
                // At (10, 10) both contours wind around the sample. In the same direction they add
                // up to 2, which is inside; in opposite directions they cancel to 0, which is
                // outside.
                bool inside = inOuter && (sameDirection || !inInner);
                EXPECT_EQ(grid->samples[r * 20 + c], inside ? 1000.0f : -1000.0f)
                    << "same direction " << sameDirection << " at " << c << ", " << r;
            }
        }
        freeSampleGrid(grid);
    }
}

TEST_F(CrispRenderTest, GreyImageOfASquareIsFullInsideEmptyOutsideAndHalfOnTheEdge)
{
    CrispGlyph* glyph = glyphOf(square(3, 3, 12, 12));
    CrispImage* grey = image(false, 16, 16);
    // The cutoffs of half a pixel either way turn a sample on the edge into 127, and one a whole
    // pixel off into 0 or 255.
    m_context->renderGlyph(glyph, outlineUnits(*glyph, kCrispGrey, -0.5f, 0.5f), grey);
    auto at = [&](int x, int y) { return int(grey->pixels[y * 16 + x]); };
    EXPECT_EQ(at(7, 7), 255);
    // The edge at x = 3 is one pixel to the left, beyond the inside cutoff of 0.5.
    EXPECT_EQ(at(4, 7), 255);
    EXPECT_EQ(at(1, 7), 0);
    EXPECT_EQ(at(14, 14), 0);
    // The sample lies on the edge itself; the tolerance allows for rounding in the mapping to the
    // unit square and back.
    EXPECT_NEAR(at(3, 7), 127, 1);
    EXPECT_NEAR(at(12, 7), 127, 1);
    EXPECT_NEAR(at(7, 3), 127, 1);
    EXPECT_EQ(at(2, 2), 0); // the corner vertex is more than half a pixel away
}

TEST_F(CrispRenderTest, SubpixelRowsStartWithRedZeroAndTheLimiterGreysThem)
{
    // The square reaches past the image on every side: its left crossings still count.
    CrispGlyph* glyph = glyphOf(square(-5, -5, 25, 25));
    for (bool filter : { false, true }) {
        CrispImage* colour = image(true, 10, 4);
        CrispRenderParams render = outlineUnits(*glyph, kCrispSubpixelColour, -0.5f, 0.5f);
        render.filter = filter;
        render.fringeStrength = 1.0f;
        m_context->renderGlyph(glyph, render, colour);
        // A pixel is read as one 32-bit word with alpha in the top byte and red in the next.
        auto* pixels = reinterpret_cast<uint32_t*>(colour->pixels);
        for (int r = 0; r < 4; ++r) {
            // Only red is 0 in the first pixel of a row. At full strength all channels become the
            // luminance: 149 from green and 29 from blue make 178, or 0xB2.
            EXPECT_EQ(pixels[r * 10], filter ? 0xFFB2B2B2u : 0xFF00FFFFu) << r; // luminance 0 + 149 + 29
            for (int i = 1; i < 10; ++i)
                EXPECT_EQ(pixels[r * 10 + i], 0xFFFFFFFFu);
        }
    }
}

TEST_F(CrispRenderTest, ModesWithoutCoverageMappingAndBrokenGlyphsLeaveTheImageZero)
{
    CrispGlyph* glyph = glyphOf(square(3, 3, 12, 12));
    for (int32_t mode : { 2, 3, 4, 5, -1 }) {
        CrispImage* cleared = image(true, 16, 16);
        m_context->renderGlyph(glyph, outlineUnits(*glyph, mode, -0.5f, 0.5f), cleared);
        // The image was filled with 0xAB, so zeros prove that it was cleared and not merely
        // skipped. ASSERT stops at the first wrong byte.
        for (size_t i = 0; i < cleared->pixelBytes(); ++i)
            ASSERT_EQ(cleared->pixels[i], 0) << "mode " << mode;
    }
    // The copy takes the header alone, without the commands behind it, so a wrong magic has to be
    // noticed before any command is read.
    CrispGlyph broken = *glyph;
    broken.magic = 0;
    CrispImage* cleared = image(false, 16, 16);
    m_context->renderGlyph(&broken, outlineUnits(*glyph, kCrispGrey, -0.5f, 0.5f), cleared);
    for (size_t i = 0; i < cleared->pixelBytes(); ++i)
        ASSERT_EQ(cleared->pixels[i], 0);
    m_context->renderGlyph(nullptr, outlineUnits(*glyph, kCrispGrey, -0.5f, 0.5f), cleared);
    // This image has no pixels to check; the call only has to return. It is not in the fixture's
    // list, so the test frees it itself.
    CrispImage* empty = m_context->createImage(false, 0, 5, 0);
    m_context->renderGlyph(glyph, outlineUnits(*glyph, kCrispGrey, -0.5f, 0.5f), empty);
    m_context->freeImage(empty);
}

TEST_F(CrispRenderTest, StrokedOutlineCoversABandAroundItsCentreLineWithRoundEnds)
{
    // Half the width of 2 reaches one pixel from the centre line, so a sample's value is 1 minus
    // its distance from the line.
    CrispGlyph* glyph = glyphOf({ { kCrispMoveTo, 4, 8, 0, 0 }, { kCrispLineTo, 12, 8, 0, 0 } }, kCrispStroked, 2);
    CrispImage* grey = image(false, 16, 16);
    CrispRenderParams render = outlineUnits(*glyph, kCrispGrey, -0.5f, 0.5f);
    m_context->renderGlyph(glyph, render, grey);
    auto at = [&](int x, int y) { return int(grey->pixels[y * 16 + x]); };
    // On the centre line the value is +1, which is full; one row away it is 0, which is half; two
    // rows away it is -1, which is empty.
    EXPECT_EQ(at(8, 8), 255);
    EXPECT_NEAR(at(8, 7), 127, 1); // one pixel from the centre: on the stroke's side
    EXPECT_NEAR(at(8, 9), 127, 1);
    EXPECT_EQ(at(8, 6), 0);
    // (3, 8) is one pixel before the start at x = 4, so only the round end can cover it.
    EXPECT_NEAR(at(3, 8), 127, 1); // the start vertex is sampled for strokes
    EXPECT_EQ(at(2, 8), 0);
    // The render parameters' cutoffs come back unchanged.
    EXPECT_EQ(render.outsideCutoff, -0.5f);
}

TEST_F(CrispRenderTest, MeasuringRasterWithCutoffZeroHoldsOnlyTheSignOfTheInsideTest)
{
    CrispGlyph* glyph = glyphOf(square(0, 0, 10, 10));
    std::vector<float> samples(20 * 20);
    // With a cutoff of 0 no distance is measured, so each sample keeps its starting magnitude of
    // 1000 and the winding test alone sets the sign.
    rasterizeSignedDistance(glyph, 0, samples.data(), 20, 20);
    int inside = 0;
    for (float s : samples) {
        ASSERT_TRUE(s == 1000.0f || s == -1000.0f) << s;
        inside += s > 0;
    }
    // The side is 20 / 1.4, about 14.3 samples, so 14 or 15 of them may fall inside along each
    // axis; 15 * 15 = 225 is still within the tolerance of 196 + 30.
    EXPECT_NEAR(inside, 14 * 14, 30); // the square is 1/1.4 of the raster
    rasterizeSignedDistance(nullptr, 4, samples.data(), 20, 20);
    // A null glyph clears the buffer, which held 1000s of either sign from the call before.
    EXPECT_EQ(samples[0], 0.0f);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(CrispRenderTest, PixelFittingPutsTheStemEdgeAndBothHeightsOnPixelBoundaries)
{
    // A stem 200 units wide and 700 high in a 1024 em, with its alignment: at 24 px its left edge
    // and its baseline land on pixel boundaries and its height snaps from 16.4 to 17 pixels.
    const CrispCommand commands[] = { { kCrispMoveTo, 100, 0, 0, 0 }, { kCrispLineTo, 300, 0, 0, 0 },
        { kCrispLineTo, 300, 700, 0, 0 }, { kCrispLineTo, 100, 700, 0, 0 }, { kCrispLineTo, 100, 0, 0, 0 } };
    CrispOutline outline;
    outline.minX = 100;
    outline.maxX = 300;
    outline.maxY = 700;
    outline.emSize = 1024;
    outline.commandCount = 5;
    outline.commands = commands;
    // Alignment is given in fractions of the em, unlike the commands: 700 / 1024 * 24 = 16.4
    // pixels. Its fraction is above a fifth, so it rounds up to 17.
    writeCrispAlignment(outline.alignment, 100 / 1024.0f, 0, 0, 700 / 1024.0f, kCrispAlignStem | kCrispAlignHeight);
    CrispGlyph* glyph = m_context->buildGlyph(&outline);
    m_glyphs.push_back(glyph);

    CrispTextParams text;
    text.x = text.pivotX = 10.3f;
    text.y = text.pivotY = 40.6f;
    text.size = 24;
    text.gridFit = kCrispGridFitPixel;
    text.outsideCutoff = -0.5f;
    text.insideCutoff = 0.5f;
    CrispRenderParams render;
    CrispPlacement placement;
    CrispScales scales;
    // Version flag 1 puts snapped edges at k + 0.5, midway between two samples. The nearest
    // samples are then half a pixel away on either side, just where the cutoffs give 0 and 255.
    // Flag 0 would aim at k + 0.495 and leave edge pixels slightly short of full.
    m_context->placeGlyph(glyph, text, render, placement, scales, nullptr, 1);
    ASSERT_GT(placement.width, 0);
    // The image must have the size that placement chose, because the matrix is relative to that
    // image's origin.
    CrispImage* grey = image(false, placement.width, placement.height);
    m_context->renderGlyph(glyph, render, grey);

    auto at = [&](int x, int y) { return int(grey->pixels[y * placement.width + x]); };
    int midRow = placement.height / 2;
    int firstColumn = 0;
    // Halfway up, the top and bottom edges are far off, so the first covered pixel marks the left
    // side of the stem.
    while (firstColumn < placement.width && !at(firstColumn, midRow))
        ++firstColumn;
    ASSERT_LT(firstColumn, placement.width);
    EXPECT_GE(at(firstColumn, midRow), 254);
    // The stem is about 4.7 pixels wide, so the next column is still inside it and changes only at
    // the top and bottom edges.
    int column = firstColumn + 1;
    int covered = 0;
    for (int y = 0; y < placement.height; ++y) {
        int value = at(column, y);
        // Edges on boundaries give empty or full pixels, up to the float rounding of the matrix.
        EXPECT_TRUE(value <= 1 || value >= 254) << y << ": " << value;
        covered += value >= 254;
    }
    // The full pixels in one column count the height as drawn: 17 rows, not 16.4.
    EXPECT_EQ(covered, 17);
}

TEST_F(CrispRenderTest, OutlineFittingDrawsTheGlyphAtTheWholePixelPosition)
{
    CrispGlyph* glyph = glyphOf(square(100, 0, 300, 700));
    CrispTextParams text;
    text.x = text.pivotX = 10.3f;
    text.y = text.pivotY = 40.6f;
    text.size = 24;
    text.outsideCutoff = -0.5f;
    text.insideCutoff = 0.5f;
    text.gridFit = kCrispGridFitOutline;
    CrispRenderParams fitted;
    CrispPlacement placement;
    CrispScales scales;
    m_context->placeGlyph(glyph, text, fitted, placement, scales, nullptr, 0);
    text.gridFit = kCrispGridFitNone;
    CrispRenderParams plain;
    CrispPlacement plainPlacement;
    m_context->placeGlyph(glyph, text, plain, plainPlacement, scales, nullptr, 0);
    // Both placements share an origin, so the difference in position has to show in the matrix, as
    // checked next.
    EXPECT_EQ(placement.originX, plainPlacement.originX);
    // Outline fitting draws at the rounded position: x moves from 10.3 to floor(10.3 + 0.5) = 10,
    // and y from 40.6 to 41.
    EXPECT_NEAR(fitted.tx - plain.tx, 10 - 10.3f, 1e-5);
    EXPECT_NEAR(fitted.ty - plain.ty, 41 - 40.6f, 1e-5);
    EXPECT_EQ(fitted.gridFit, kCrispGridFitOutline);
    // The glyph's em is in unit-square units: the height of 700 gives 1024 / 980, so 24 pixels per
    // em are about 22.97 pixels per unit.
    EXPECT_FLOAT_EQ(fitted.pixelScale, 24 / glyph->emSize);

    // The square has no stems at this size (its sides are far apart): it is drawn, unmoved by fitting.
    CrispImage* grey = image(false, placement.width, placement.height);
    m_context->renderGlyph(glyph, fitted, grey);
    int full = 0;
    for (size_t i = 0; i < grey->pixelBytes(); ++i)
        full += grey->pixels[i] == 255;
    EXPECT_GT(full, 0);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST_F(CrispRenderTest, HostileOutlinesDrawWhatTheyCanAndNeverFault)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases are NaN points, infinite points, huge points, a huge control point, a contour with
    // no move before it, and a single move with an empty box. By the flattening rule the huge
    // control point would ask for some 1e15 lines, so the segment count cannot be taken as it
    // comes.
    const std::vector<std::vector<CrispCommand>> outlines = {
        { { kCrispMoveTo, 0, 0, 0, 0 }, { kCrispLineTo, nan, 5, 0, 0 }, { kCrispLineTo, 5, nan, 0, 0 } },
        { { kCrispMoveTo, 0, 0, 0, 0 }, { kCrispLineTo, inf, 5, 0, 0 }, { kCrispLineTo, 5, -inf, 0, 0 } },
        { { kCrispMoveTo, -1e30f, 0, 0, 0 }, { kCrispLineTo, 1e30f, 3, 0, 0 }, { kCrispLineTo, 4, 1e30f, 0, 0 },
            { kCrispLineTo, -1e30f, 0, 0, 0 } },
        { { kCrispMoveTo, 0, 0, 0, 0 }, { kCrispCurveTo, 10, 0, 5, 1e30f }, { kCrispLineTo, 0, 0, 0, 0 } },
        { { kCrispLineTo, 3, 3, 0, 0 },
            {
                kCrispCurveTo,
                10,
                0,
                5,
                5,
            },
            { kCrispMoveTo, 2, 2, 0, 0 } },
        { { kCrispMoveTo, 4, 4, 0, 0 } },
    };
    // No pixel value is compared for these outlines; each combination of kind, fitting and colour
    // mode only has to run to its end.
    for (const std::vector<CrispCommand>& commands : outlines) {
        for (uint32_t kind : { uint32_t(kCrispFilled), uint32_t(kCrispStroked) }) {
            // Both the outline's own (possibly broken) box and a sane one.
            CrispGlyph* glyph = glyphOf(commands, kind, 1.5f);
            for (int32_t gridFit :
                { kCrispGridFitNone, kCrispGridFitPixel, kCrispGridFitSubpixel, kCrispGridFitOutline }) {
                for (int32_t lcdMode : { kCrispGrey, kCrispSubpixelColour }) {
                    CrispTextParams text;
                    text.x = text.pivotX = 3.3f;
                    text.y = text.pivotY = 7.7f;
                    text.size = 16;
                    text.gridFit = gridFit;
                    text.lcdMode = lcdMode;
                    text.outsideCutoff = -0.5f;
                    text.insideCutoff = 0.5f;
                    CrispRenderParams render;
                    CrispPlacement placement;
                    CrispScales scales;
                    // Placement sees the broken box first, so its matrix may itself hold useless
                    // numbers when it reaches renderGlyph.
                    m_context->placeGlyph(glyph, text, render, placement, scales, nullptr, 1);
                    // Whatever placement says, a small image is drawn with its matrix.
                    CrispImage* drawn = image(lcdMode != kCrispGrey, 12, 12);
                    m_context->renderGlyph(glyph, render, drawn);
                }
            }
            std::vector<float> samples(24 * 24 + 24);
            // The count goes in as the room in positions and comes back as the number found, so it
            // must not exceed 2.
            int32_t count = 2;
            float positions[2];
            findEdgePositions(glyph, 1, 24, 24, samples.data(), count, positions);
            EXPECT_LE(count, 2);
        }
    }
}

} // namespace
} // namespace tapestry

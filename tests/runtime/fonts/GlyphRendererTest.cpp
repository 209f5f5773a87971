/*
 * Drives the glyph renderer with scripted paths in place of a real font, so that each expected
 * outline word, pixel and pen position can be worked out by hand. A path goes into a scripted
 * branch, the renderer takes that branch over, and getOutline or getBitmap fills an object owned
 * by the caller. Buffers of those objects come from the output allocator, which the tests can make
 * fail or count. Coordinates, scales and pen positions are 16.16 fixed point, so 5 << 16 is five
 * pixels and 0x8000 is half a pixel.
 */
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/RasterTestSupport.h"
#include "tests/runtime/fonts/TestFonts.h"

#include <gtest/gtest.h>

namespace tapestry::fonts {
namespace {

using namespace testing;

constexpr GlyphTransform kIdentity { kFixedOne, 0, 0, kFixedOne, 0, 0 };

// A renderer over a scripted branch, with its caller-owned outline and bitmap.
struct ScriptedRenderer {
    explicit ScriptedRenderer(std::vector<PathElement> path, int32_t renderMode = GlyphRenderer::kGray,
        int32_t flags = 0, int32_t curveMode = 1)
    {
        // The branch belongs to the renderer from createWithBranch on, even when creation fails,
        // so the destructor does not free it.
        branch = ScriptedBranch::make(heapFontAllocator(), std::move(path), curveMode);
        renderer
            = GlyphRenderer::createWithBranch(heapFontAllocator(), error, nullptr, output, renderMode, flags, branch);
    }
    ~ScriptedRenderer()
    {
        // Creation may have failed and left no renderer. The buffers belong to the caller and
        // outlive the renderer, so they are given back separately to the allocator that made them.
        if (renderer)
            renderer->destroy();
        output.release(outline.buffer);
        output.release(bitmap.buffer);
    }
    int32_t error = 0;
    CountingAllocator output;
    ScriptedBranch* branch = nullptr;
    GlyphRenderer* renderer = nullptr;
    GlyphOutline outline;
    GlyphBitmap bitmap;
};

// p0 is where the segment starts and the last point used is where it ends, with control points
// between them. A move has no start, so its target is p1.
PathElement element(int32_t op, FontPoint p0, FontPoint p1, FontPoint p2 = {}, FontPoint p3 = {})
{
    PathElement e;
    e.op = op;
    e.pt0 = p0;
    e.pt1 = p1;
    e.pt2 = p2;
    e.pt3 = p3;
    return e;
}

// A move, a line, a quadratic and a cubic.
std::vector<PathElement> mixedPath()
{
    // The four corners make a 4 by 4 square. The control points reach out to 6, but the curves
    // themselves only get to x = 5 and y = 5.5.
    FontPoint a = fixedPoint(0, 0), b = fixedPoint(4, 0), c = fixedPoint(4, 4), d = fixedPoint(0, 4);
    return { element(PathElement::kMove, {}, a), element(PathElement::kLine, a, b),
        element(PathElement::kQuadratic, b, fixedPoint(6, 2), c),
        element(PathElement::kCubic, c, fixedPoint(3, 6), fixedPoint(1, 6), d), element(PathElement::kLine, d, a) };
}

// The record types of an outline buffer, and whether the words add up.
std::vector<int32_t> recordTypes(const GlyphOutline& outline)
{
    std::vector<int32_t> types;
    for (int32_t at = 0; at < outline.wordCount;) {
        int32_t type = outline.buffer[at];
        types.push_back(type);
        // A record is its type and then two words per point, without the start point: 3 words for
        // a move or line, 5 for a quadratic and 7 for a cubic. A step of the wrong size would read
        // a coordinate as a type.
        at += 1 + 2 * (type == PathElement::kCubic ? 3 : type == PathElement::kQuadratic ? 2 : 1);
    }
    return types;
}

TEST(GlyphRenderers, CurveModesConvertCurvesAndOutlinesGrowThroughTheOutputAllocator)
{
    ScriptedRenderer r(mixedPath());
    ASSERT_NE(nullptr, r.renderer);
    // A nonzero cubics field is an exact count: the path's own cubic plus its quadratic raised to
    // one. The quadratic modes are checked only for a minimum of two, because a cubic may become
    // several quadratics.
    struct Case {
        int32_t curveMode;
        uint32_t quads, cubics;
        bool linesOnly;
    } cases[] = { { GlyphRenderer::kNativeCurves, 0, 0, false }, { GlyphRenderer::kQuadratic, 0, 0, false },
        { GlyphRenderer::kCubic, 0, 2, false }, { GlyphRenderer::kLinesOnly, 0, 0, true } };
    for (const Case& c : cases) {
        r.renderer->setCurveMode(r.error, c.curveMode);
        // One outline object serves all the cases, so the single move expected each time also
        // shows that the counts start again with each call.
        r.renderer->getOutline(r.error, 3, GlyphTransform { kFixedOne, 0, 0, kFixedOne, 5 << 16, 7 << 16 }, r.outline);
        ASSERT_EQ(0, r.error) << c.curveMode;
        std::vector<int32_t> types = recordTypes(r.outline);
        EXPECT_EQ(PathElement::kMove, types.front());
        EXPECT_EQ(1u, r.outline.moveCount);
        if (c.linesOnly) {
            EXPECT_EQ(0u, r.outline.quadCount + r.outline.cubicCount);
            // The path has two straight lines of its own; more than four means the two curves were
            // cut into several lines.
            EXPECT_GT(r.outline.lineCount, 4u);
        } else if (c.cubics) {
            EXPECT_EQ(c.cubics, r.outline.cubicCount);
            EXPECT_EQ(0u, r.outline.quadCount);
        } else {
            EXPECT_GE(r.outline.quadCount, 2u);
            EXPECT_EQ(0u, r.outline.cubicCount);
        }
        // Bounds take the curve points, moved by the translation; the pen moves by the advance.
        EXPECT_EQ(5 << 16, r.outline.xMin);
        EXPECT_EQ(7 << 16, r.outline.yMin);
        // The right side lies between the corner at 4 and the control point at 6, each moved by 5.
        // The exact value depends on which points a mode emits.
        EXPECT_LE(r.outline.xMax, 11 << 16);
        EXPECT_GE(r.outline.xMax, 9 << 16);
        // The scripted glyph advances by half a pixel in x and not at all in y.
        EXPECT_EQ((5 << 16) + 0x8000, r.outline.penX);
        EXPECT_EQ(7 << 16, r.outline.penY);
        // The capacity counts bytes, while wordCount counts 4-byte words.
        EXPECT_LE(r.outline.wordCount * 4, r.outline.capacity);
    }

    // Invalid settings change nothing.
    int32_t error = 0;
    r.renderer->setCurveMode(error, 4);
    EXPECT_EQ(kErrorInvalidArgument, fontErrorClass(error));
    // The loop ended in lines-only mode, and the rejected value must leave that in force.
    EXPECT_EQ(GlyphRenderer::kLinesOnly, r.renderer->curveMode());
    error = 0;
    r.renderer->setRenderMode(error, 3);
    EXPECT_EQ(kErrorInvalidArgument, fontErrorClass(error));
    EXPECT_EQ(GlyphRenderer::kGray, r.renderer->renderMode());

    // Output that cannot grow fails with class 14 in the branch's module and leaves an empty outline.
    GlyphOutline small;
    error = 0;
    r.renderer->setCurveMode(error, GlyphRenderer::kLinesOnly);
    r.output.failing = true;
    r.renderer->getOutline(error, 3, GlyphTransform { kFixedOne, 0, 0, kFixedOne, 5 << 16, 7 << 16 }, small);
    EXPECT_EQ(kErrorOutputGrowth, fontErrorClass(error));
    EXPECT_EQ(52, fontErrorModule(error));
    EXPECT_EQ(0, small.wordCount);
    EXPECT_EQ(0u, small.lineCount);
    // On failure the pen stays at the translation, 5, without the half-pixel advance that a
    // successful call adds.
    EXPECT_EQ(5 << 16, small.penX);
}

TEST(GlyphRenderers, TransformsAreCheckedAndDecomposed)
{
    // The limits themselves are allowed: 2000 for the matrix and 24000 for the translation, while
    // one unit of 1/65536 more is refused. The last case is the smallest int32_t, whose absolute
    // value does not fit the type, so a check that simply negates would go wrong.
    struct Check {
        GlyphTransform transform;
        bool valid;
    } checks[] = {
        { { 2000 << 16, 0, 0, 2000 << 16, 24000 << 16, -(24000 << 16) }, true },
        { { (2000 << 16) + 1, 0, 0, kFixedOne, 0, 0 }, false },
        { { kFixedOne, 0, 0, kFixedOne, 0, -(24000 << 16) - 1 }, false },
        { { kFixedOne, static_cast<int32_t>(0x80000000u), 0, kFixedOne, 0, 0 }, false },
    };
    for (const Check& c : checks)
        EXPECT_EQ(c.valid, GlyphRenderer::checkGlyphTransform(c.transform)) << c.transform.a;

    // Every decomposition maps em-space points as the transform itself does.
    GlyphTransform transforms[] = {
        { 12 << 16, 0, 0, 12 << 16, 0, 0 },
        { 12 << 16, 0, 3 << 16, -(12 << 16), 0, 0 },
        { 0, 20 << 16, -(20 << 16), 0, 0, 0 },
        { 6 << 16, 8 << 16, -(8 << 16), 6 << 16, 0, 0 },
        { -(9 << 16), 5 << 16, 2 << 16, 7 << 16, 0, 0 },
    };
    // The matrices are a plain scale, a slant with a flip, a quarter turn, a turn scaled by 10
    // (from 6 and 8), and a general one that mirrors.
    for (const GlyphTransform& t : transforms) {
        PreparedTransform p = GlyphRenderer::decomposeTransform(t, 1);
        // The scales are not negative even for the mirroring matrices, so the sign has to be
        // carried by the rest of the decomposition.
        EXPECT_GE(p.sx, 0);
        EXPECT_GE(p.sy, 0);
        EXPECT_GE(p.pixelsPerEm, 4 << 16);
        for (auto [x, y] : { std::pair { kFixedOne, 0 }, std::pair { 0, kFixedOne }, std::pair { 0x8000, -0x4000 } }) {
            FontPoint mapped = mapGlyphPoint(p, x, y, FontPoint {});
            // Doubles hold the products, which would overflow 32 bits. For the plain scale of 12,
            // the point (0.5, -0.25) must map to (6, -3).
            double wantX = (static_cast<double>(t.a) * x + static_cast<double>(t.c) * y) / 65536.0;
            double wantY = (static_cast<double>(t.b) * x + static_cast<double>(t.d) * y) / 65536.0;
            // The tolerance of 64 units is 1/1024 of a pixel and leaves room for fixed-point
            // rounding.
            EXPECT_NEAR(wantX, mapped.x, 64.0) << t.a << " " << t.b;
            EXPECT_NEAR(wantY, mapped.y, 64.0) << t.a << " " << t.b;
        }
    }
    PreparedTransform lcd = GlyphRenderer::decomposeTransform(transforms[0], 3);
    // The factor of 3 for horizontal subpixels shows up in r00, which would be one for this
    // unrotated scale.
    EXPECT_EQ(3 * kFixedOne, lcd.r00);
}

TEST(GlyphRenderers, BitmapsArePlacedAtTheTranslationInEveryMode)
{
    // A 2 by 2 square at (1, 1) in the glyph's own pixels.
    std::vector<PathElement> square = polygonPath({ box(1, 1, 3, 3) });
    ScriptedRenderer gray(square);
    ASSERT_NE(nullptr, gray.renderer);
    gray.renderer->getBitmap(
        gray.error, 0, GlyphTransform { kFixedOne, 0, 0, kFixedOne, 10 << 16, 20 << 16 }, gray.bitmap);
    ASSERT_EQ(0, gray.error);
    EXPECT_EQ(2, gray.bitmap.width);
    EXPECT_EQ(2, gray.bitmap.height);
    // The square's own position is added to the translation: 1 + 10 and 1 + 20.
    EXPECT_EQ(11, gray.bitmap.left);
    EXPECT_EQ(21, gray.bitmap.top);
    EXPECT_EQ(2, gray.bitmap.rowBytes);
    EXPECT_EQ((10 << 16) + 0x8000, gray.bitmap.penX);
    EXPECT_EQ((std::vector<uint8_t>(4, 255)), std::vector<uint8_t>(gray.bitmap.buffer, gray.bitmap.buffer + 4));

    // Half a pixel of translation is rendered into the coverage.
    gray.renderer->getBitmap(gray.error, 0, GlyphTransform { kFixedOne, 0, 0, kFixedOne, 0x8000, 0 }, gray.bitmap);
    // The square now spans 1.5 to 3.5, so it touches columns 1, 2 and 3 with half, full and half
    // coverage. Half of 255 is 127.5, which rounds to 128.
    EXPECT_EQ(3, gray.bitmap.width);
    EXPECT_EQ(1, gray.bitmap.left);
    EXPECT_EQ(128, gray.bitmap.buffer[0]);
    EXPECT_EQ(255, gray.bitmap.buffer[1]);
    EXPECT_EQ(128, gray.bitmap.buffer[2]);

    ScriptedRenderer mono(square, GlyphRenderer::kMono);
    mono.renderer->getBitmap(mono.error, 0, kIdentity, mono.bitmap);
    ASSERT_EQ(0, mono.error);
    EXPECT_EQ(2, mono.bitmap.width);
    EXPECT_EQ(1, mono.bitmap.rowBytes);
    // Mono packs eight pixels to a byte with the leftmost in the top bit, so two set pixels are
    // 1100 0000.
    EXPECT_EQ(0xC0, mono.bitmap.buffer[0]);
    EXPECT_EQ(0xC0, mono.bitmap.buffer[1]);

    // LCD: the square covers subpixels 3 to 9; the bounds grow by 2 and round out to whole pixels.
    ScriptedRenderer lcd(square, GlyphRenderer::kLcd, GlyphRenderer::kNoLcdFilter);
    lcd.renderer->getBitmap(lcd.error, 0, kIdentity, lcd.bitmap);
    ASSERT_EQ(0, lcd.error);
    // Subpixels 3 to 9 grow to 1 to 11 and round out to 0 to 12, which is 4 pixels or 12 bytes.
    // With the filter off, the six covered subpixels stay at 255 and their neighbours at 0.
    EXPECT_EQ(0, lcd.bitmap.left);
    EXPECT_EQ(4, lcd.bitmap.width);
    EXPECT_EQ(12, lcd.bitmap.rowBytes);
    EXPECT_EQ((std::vector<uint8_t> { 0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0 }),
        std::vector<uint8_t>(lcd.bitmap.buffer, lcd.bitmap.buffer + 12));
}

TEST(GlyphRenderers, FailuresLeaveAnEmptyBitmapAndWarmRenderersAllocateNothing)
{
    std::vector<PathElement> square = polygonPath({ box(1, 1, 3, 3) });
    // The renderer's own memory and the bitmap's memory are counted apart and summed below. The
    // branch comes from the heap allocator and is not counted.
    CountingAllocator engineMemory;
    int32_t error = 0;
    CountingAllocator output;
    GlyphRenderer* renderer = GlyphRenderer::createWithBranch(engineMemory, error, nullptr, output,
        GlyphRenderer::kGray, 0, ScriptedBranch::make(heapFontAllocator(), square));
    ASSERT_NE(nullptr, renderer);
    GlyphBitmap bitmap;
    // Warm-up at a fractional position: the bitmap is 3 by 3 there, the largest this glyph gets.
    renderer->getBitmap(error, 0, GlyphTransform { kFixedOne, 0, 0, kFixedOne, 0x8000, 0x8000 }, bitmap);
    ASSERT_EQ(0, error);
    int32_t warm = engineMemory.requests + output.requests;
    // The positions are 0, 1/4 and 1/2 in x with 0, 1/2 and 1 in y, so no bitmap is larger than
    // the 3 by 3 of the warm-up.
    for (int i = 0; i < 3; ++i)
        renderer->getBitmap(error, 0, GlyphTransform { kFixedOne, 0, 0, kFixedOne, i << 14, i << 15 }, bitmap);
    EXPECT_EQ(warm, engineMemory.requests + output.requests);

    // A vertical scale of 4096 exceeds the limit of 2000. The old size must be cleared, or a
    // caller would take the previous glyph's pixels for this one.
    renderer->getBitmap(error, 0, GlyphTransform { kFixedOne, 0, 0, kFixedOne << 12, 3 << 16, 4 << 16 }, bitmap);
    EXPECT_EQ(kErrorNumericRange, fontErrorClass(error));
    EXPECT_EQ(0, bitmap.width);
    EXPECT_EQ(0, bitmap.height);
    EXPECT_EQ(3 << 16, bitmap.penX);
    EXPECT_EQ(4 << 16, bitmap.penY);
    renderer->destroy();
    // The bitmap still owns its buffer after the failed call and after the renderer is gone.
    output.release(bitmap.buffer);

    // Bad settings at creation fail it and free the branch.
    error = 0;
    EXPECT_EQ(nullptr,
        GlyphRenderer::createWithBranch(
            heapFontAllocator(), error, nullptr, output, 7, 0, ScriptedBranch::make(heapFontAllocator(), square)));
    EXPECT_EQ(kErrorInvalidArgument, fontErrorClass(error));
}

} // namespace
} // namespace tapestry::fonts

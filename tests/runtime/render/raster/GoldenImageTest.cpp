// Small scenes rendered into memory bitmaps and compared exactly with the PNG files in
// tests/fixtures/raster. A missing file is written by the test (which then fails, so that a person
// looks at the new image before it is committed); TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "tests/support/GoldenImage.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"
#include "tests/support/TestShapes.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace tapestry {
namespace {

using testing::TestRasterHost;
using testing::TestShape;

constexpr int32_t kSize = 64;

// Renders a scene over an opaque white background and compares it with its golden file. A scene
// whose fills hold something of the host (gradient ramps) passes a host that outlives them.
void checkScene(const std::string& name, int32_t factor, const std::function<void(RRaster&)>& addShapes,
    RasterHost* sceneHost = nullptr)
{
    TestRasterHost host;
    PixelBuffer buffer(kSize, kSize, PixelBuffer::kARGB32);
    RRaster raster(sceneHost ? sceneHost : &host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, factor);
    raster.resetEdges();
    raster.addBackground(255, 255, 255, false, nullptr, 0);
    addShapes(raster);
    raster.flushLayer();
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, name, testing::toImage(buffer));
}

// Each scene at one sample per pixel and anti-aliased at factor 4.
class GoldenImage : public ::testing::TestWithParam<int32_t> {
protected:
    int32_t factor() const { return GetParam(); }
    std::string name(const char* base) const { return factor() == 1 ? base : std::string(base) + "_aa"; }
};

// An 8 x 8 bitmap: four coloured quadrants with a translucent diagonal.
testing::MemoryFillBitmap quadrantBitmap()
{
    testing::MemoryFillBitmap bits(8, 8);
    bits.setHasAlpha(true);
    const uint32_t quadrants[4] = { 0xffd02020u, 0xff20a040u, 0xff2040d0u, 0xffe0c020u };
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x)
            bits.set32(x, y, x == y ? 0x80000000u : quadrants[(y / 4) * 2 + x / 4]);
    }
    return bits;
}

// A bitmap fill through a device-to-texel matrix (16.16).
void setBitmapFill(RColor& fill, testing::MemoryFillBitmap& bits, bool clipped, bool smoothed, int32_t a, int32_t b,
    int32_t c, int32_t d, int32_t tx, int32_t ty)
{
    MATRIX identity {};
    identity.setFixedIdentity();
    fill.setBitmap(nullptr, &bits, identity, clipped, smoothed);
    fill.bitmapData()->textureMatrix = testing::fixedMatrix(a, b, c, d, tx, ty);
}

TEST_P(GoldenImage, RepeatedBitmap)
{
    testing::MemoryFillBitmap bits = quadrantBitmap();
    RColor fill;
    // Repeated, not smoothed, texels about 2.5 pixels wide and turned slightly.
    setBitmapFill(fill, bits, false, false, 0x6000, 0x1000, -0x1000, 0x6000, 0x30000, -0x18000);
    TestShape shape(&fill, REdge::kNonZero, nullptr, factor());
    shape.polygon({ { 4, 6 }, { 60, 2 }, { 56, 60 }, { 8, 52 } });
    checkScene(name("repeated_bitmap"), factor(), [&](RRaster& raster) {
        raster.qualityFlags = 1;
        fill.buildCache(&raster);
        raster.addShape(shape.edges(), &fill, nullptr);
    });
}

TEST_P(GoldenImage, SmoothedBitmap)
{
    testing::MemoryFillBitmap bits = quadrantBitmap();
    RColor fill;
    // Clipped and smoothed, magnified about six times and placed at a fraction of a pixel.
    setBitmapFill(fill, bits, true, true, 0x2aaa, 0, 0, 0x2aaa, -0x8000, -0x6000);
    TestShape shape(&fill, REdge::kNonZero, nullptr, factor());
    shape.polygon({ { 32, 1 }, { 63, 32 }, { 32, 63 }, { 1, 32 } });
    checkScene(name("smoothed_bitmap"), factor(), [&](RRaster& raster) {
        raster.qualityFlags = 1;
        fill.buildCache(&raster);
        raster.addShape(shape.edges(), &fill, nullptr);
    });
}

TEST_P(GoldenImage, SolidTriangle)
{
    RColor red;
    red.setSolid(nullptr, 220, 30, 40, 255);
    TestShape triangle(&red, REdge::kNonZero, nullptr, factor());
    triangle.polygon({ { 6, 58 }, { 30, 4 }, { 59, 47 } });
    checkScene(name("solid_triangle"), factor(), [&](RRaster& raster) {
        red.buildCache(&raster);
        raster.addShape(triangle.edges(), &red, nullptr);
    });
}

TEST_P(GoldenImage, CurvedShapeUnderATranslucentBar)
{
    RColor blue;
    blue.setSolid(nullptr, 30, 60, 200, 255);
    RColor green;
    green.setSolid(nullptr, 0, 160, 60, 128);
    TestShape blob(&blue, REdge::kNonZero, nullptr, factor());
    // A closed outline of four quadratic curves, the first one bulging past its anchors.
    blob.curve(32, 4, 70, 8, 56, 32)
        .curve(56, 32, 50, 62, 32, 58)
        .curve(32, 58, 2, 56, 8, 32)
        .curve(8, 32, 0, 0, 32, 4);
    TestShape bar(&green, REdge::kNonZero, nullptr, factor());
    bar.polygon({ { 0, 26 }, { 64, 20 }, { 64, 36 }, { 0, 42 } });
    checkScene(name("curved_shape"), factor(), [&](RRaster& raster) {
        blue.buildCache(&raster);
        green.buildCache(&raster);
        raster.addShape(blob.edges(), &blue, nullptr);
        raster.addShape(bar.edges(), &green, nullptr);
    });
}

TEST_P(GoldenImage, OverlappingEvenOddPaths)
{
    RColor orange;
    orange.setSolid(nullptr, 240, 140, 20, 255);
    TestShape paths(&orange, REdge::kEvenOdd, nullptr, factor());
    paths.polygon({ { 4, 4 }, { 40, 4 }, { 40, 40 }, { 4, 40 } });
    paths.polygon({ { 24, 24 }, { 60, 24 }, { 60, 60 }, { 24, 60 } });
    paths.polygon({ { 32, 2 }, { 62, 30 }, { 10, 62 } });
    checkScene(name("evenodd_overlap"), factor(), [&](RRaster& raster) {
        orange.buildCache(&raster);
        raster.addShape(paths.edges(), &orange, nullptr);
    });
}

// An octagon filled with a three-stop gradient (red, translucent yellow, blue) whose gradient square
// is smaller than the shape, so that the spread method paints the rest: a linear one along the
// direction (0.8, 0.6) over 24 pixels, and a radial one of radius 14 (stretched vertically by 5/4).
void checkGradient(const std::string& name, int32_t factor, bool linear, uint8_t spread)
{
    TestRasterHost host;
    GradientStops stops {};
    stops.stopCount = 3;
    stops.ratios[0] = 0;
    stops.ratios[1] = 128;
    stops.ratios[2] = 255;
    stops.colours[0] = 0xffdc1e28;
    stops.colours[1] = 0x80ffd700;
    stops.colours[2] = 0xff1e3cc8;
    MATRIX identity {};
    identity.setFixedIdentity();
    RColor fill;
    fill.setGradient(ColorTransform::identity(), linear, spread, 0, identity, stops);
    MATRIX& m = fill.gradientData()->deviceMatrix;
    m.setFixedIdentity();
    // (x * 256, y * 256) to gradient units: 2^22 per half extent.
    if (linear) {
        double k = 4194304.0 / 12 / 256 * 65536;
        m._fixed = { static_cast<int32_t>(0.8 * k), static_cast<int32_t>(-0.6 * k), static_cast<int32_t>(0.6 * k),
            static_cast<int32_t>(0.8 * k) };
        m.tx = static_cast<int32_t>(-4194304.0 / 12 * (0.8 * 32 + 0.6 * 32));
        m.ty = static_cast<int32_t>(-4194304.0 / 12 * (-0.6 * 32 + 0.8 * 32));
    } else {
        double k = 4194304.0 / 14;
        m._fixed = { static_cast<int32_t>(k / 256 * 65536), 0, 0, static_cast<int32_t>(k * 0.8 / 256 * 65536) };
        m.tx = static_cast<int32_t>(-k * 32);
        m.ty = static_cast<int32_t>(-k * 0.8 * 32);
    }
    TestShape octagon(&fill, REdge::kNonZero, nullptr, factor);
    octagon.polygon({ { 20, 2 }, { 44, 2 }, { 62, 20 }, { 62, 44 }, { 44, 62 }, { 20, 62 }, { 2, 44 }, { 2, 20 } });
    checkScene(
        name, factor,
        [&](RRaster& raster) {
            fill.buildCache(&raster);
            raster.addShape(octagon.edges(), &fill, nullptr);
        },
        &host);
}

TEST_P(GoldenImage, LinearGradients)
{
    checkGradient(name("linear_pad"), factor(), true, 0);
    checkGradient(name("linear_reflect"), factor(), true, 4);
    checkGradient(name("linear_repeat"), factor(), true, 8);
}

TEST_P(GoldenImage, RadialGradients)
{
    checkGradient(name("radial_pad"), factor(), false, 0);
    checkGradient(name("radial_reflect"), factor(), false, 4);
    checkGradient(name("radial_repeat"), factor(), false, 8);
}

// Deeper stacks than a pixel composes (24 fills): 120 random triangles, most of them translucent,
// every fifth one a gradient and every ninth opaque; in the second scene a third of them are clipped
// to a clip shape (a diamond) that is painted too.
void checkDeepStack(const std::string& name, int32_t factor, bool clipped)
{
    TestRasterHost host;
    std::mt19937 random(240);
    auto next = [&](uint32_t limit) { return static_cast<int32_t>(random() % limit); };
    RColor clip;
    clip.setType(RColor::kClip);
    TestShape diamond(&clip, REdge::kNonZero, nullptr, factor);
    diamond.polygon({ { 32, 6 }, { 58, 32 }, { 32, 58 }, { 6, 32 } });
    std::deque<RColor> fills;
    std::deque<TestShape> shapes;
    for (int32_t i = 0; i < 120; ++i) {
        RColor& fill = fills.emplace_back();
        const auto red = static_cast<uint32_t>(next(256));
        const auto green = static_cast<uint32_t>(next(256));
        const auto blue = static_cast<uint32_t>(next(256));
        const auto alpha = static_cast<uint32_t>(i % 9 == 0 ? 255 : 40 + next(160));
        if (i % 5 == 0) {
            GradientStops stops {};
            stops.stopCount = 2;
            stops.ratios[1] = 255;
            stops.colours[0] = alpha << 24 | red << 16 | green << 8 | blue;
            stops.colours[1] = alpha << 24 | blue << 16 | red << 8 | green;
            MATRIX identity {};
            identity.setFixedIdentity();
            fill.setGradient(ColorTransform::identity(), true, 0, 0, identity, stops);
            MATRIX& m = fill.gradientData()->deviceMatrix;
            m.setFixedIdentity();
            // Across the target: (x * 256) to gradient units, 2^22 per 32 pixels, centred.
            m._fixed.a = 4194304 / 32 / 256 * 65536;
            m.tx = -4194304;
        } else {
            fill.setSolid(nullptr, red, green, blue, alpha);
        }
        TestShape& triangle = shapes.emplace_back(&fill, REdge::kNonZero, nullptr, factor);
        const int32_t x0 = next(64), y0 = next(64), x1 = next(64), y1 = next(64), x2 = next(64), y2 = next(64);
        triangle.polygon({ { x0, y0 }, { x1, y1 }, { x2, y2 } });
    }
    checkScene(
        name, factor,
        [&](RRaster& raster) {
            if (clipped) {
                clip.buildCache(&raster);
                raster.addShape(diamond.edges(), &clip, nullptr);
            }
            for (size_t i = 0; i < fills.size(); ++i) {
                fills[i].buildCache(&raster);
                raster.addShape(shapes[i].edges(), &fills[i], clipped && i % 3 == 0 ? &clip : nullptr);
            }
        },
        &host);
}

TEST_P(GoldenImage, DeepStacksOfTranslucentFills)
{
    checkDeepStack(name("deep_stack"), factor(), false);
    checkDeepStack(name("deep_stack_clipped"), factor(), true);
}

INSTANTIATE_TEST_SUITE_P(Factors, GoldenImage, ::testing::Values(1, 4));

} // namespace
} // namespace tapestry

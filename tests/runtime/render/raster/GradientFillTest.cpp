#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/BlendLayerStack.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorSpace.h"
#include "runtime/render/raster/GradientRamp.h"
#include "runtime/render/raster/GradientSpans.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/ShaderFillPainters.h"
#include "runtime/render/raster/SpanPainters.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"
#include "tests/support/BufferPixels.h"
#include "tests/support/TestShapes.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

constexpr uint32_t kOpaqueRed = 0xffff0000;
constexpr uint32_t kOpaqueBlue = 0xff0000ff;

GradientStops stops(std::initializer_list<std::pair<uint8_t, uint32_t>> list)
{
    GradientStops s {};
    for (const auto& [ratio, colour] : list) {
        s.ratios[s.stopCount] = ratio;
        s.colours[s.stopCount] = colour;
        ++s.stopCount;
    }
    return s;
}

std::vector<uint32_t> ramp(const GradientStops& s, uint32_t interpolation = 0)
{
    std::vector<uint32_t> out(kGradientRampSize);
    buildGradientRamp(s, out.data(), interpolation);
    return out;
}

uint32_t wordOf(RGBI p) { return p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue(); }

TEST(GradientRamp, StopWalk)
{
    // One stop fills the ramp with its premultiplied colour.
    for (uint32_t entry : ramp(stops({ { 90, 0x80ff4020 } })))
        ASSERT_EQ(entry, 0x80802010u);

    std::vector<uint32_t> two = ramp(stops({ { 0, kOpaqueRed }, { 255, kOpaqueBlue } }));
    EXPECT_EQ(two[0], kOpaqueRed);
    EXPECT_EQ(two[255], kOpaqueBlue);
    EXPECT_EQ(two[256], kOpaqueBlue);
    // (255 * (255 - 100) + 0 * 100) / 255 for red.
    EXPECT_EQ(two[100], 0xff9b0064u);

    // The walk enters one stop per entry: two stops at the same ratio switch at r + 2.
    for (uint8_t r : { 0, 40, 200 }) {
        std::vector<uint32_t> hard = ramp(stops({ { r, kOpaqueRed }, { r, kOpaqueBlue } }));
        for (int32_t i = 0; i <= r + 1; ++i)
            ASSERT_EQ(hard[i], kOpaqueRed) << int(r) << " " << i;
        for (int32_t i = r + 2; i < kGradientRampSize; ++i)
            ASSERT_EQ(hard[i], kOpaqueBlue) << int(r) << " " << i;
    }

    // Stops closer together than the walk can follow never wrap a channel.
    std::vector<uint32_t> lagging = ramp(stops({ { 5, 0xff000000 }, { 5, 0xff808080 }, { 6, 0xff000000 } }));
    EXPECT_EQ(lagging[7], 0xff000000u);

    // A transparent stop gives transparent black where the mixed alpha is 0, and premultiplied
    // colours on the way.
    std::vector<uint32_t> fade = ramp(stops({ { 0, 0x00ffffff }, { 255, 0xffffffff } }));
    EXPECT_EQ(fade[0], 0u);
    EXPECT_EQ(fade[128], 0x80808080u);
}

TEST(GradientRamp, EveryMixOfTwoStopsIsTheTruncatedQuotient)
{
    // Each channel of an entry on the segment [r0, r1] is c0 * (r1 - i) + c1 * (i - r0) over its
    // span, rounded towards zero: over every span and place, with channels at both ends and between.
    constexpr uint32_t kColours[][2] = { { 0xff000000u, 0xffffffffu }, { 0xffffffffu, 0xff000000u },
        { 0xff7f01feu, 0xff02fd80u }, { 0xff123456u, 0xfffedcbau } };
    for (const auto& pair : kColours) {
        for (int32_t r0 = 0; r0 < 255; r0 += 3) {
            for (int32_t r1 = r0 + 1; r1 <= 255; ++r1) {
                const std::vector<uint32_t> built
                    = ramp(stops({ { static_cast<uint8_t>(r0), pair[0] }, { static_cast<uint8_t>(r1), pair[1] } }));
                // The walk enters the segment one entry after its first stop.
                for (int32_t i = r0 + 1; i <= r1; ++i) {
                    uint32_t expected = 0;
                    for (int32_t shift = 0; shift < 32; shift += 8) {
                        const auto c0 = static_cast<int32_t>(pair[0] >> shift & 0xff);
                        const auto c1 = static_cast<int32_t>(pair[1] >> shift & 0xff);
                        expected |= static_cast<uint32_t>((c0 * (r1 - i) + c1 * (i - r0)) / (r1 - r0)) << shift;
                    }
                    ASSERT_EQ(built[i], expected) << r0 << " " << r1 << " " << i;
                }
            }
        }
    }
    // A walk lagging behind stops closer than one entry mixes past its segment's end, 2 * c1 - c0
    // at one entry past a span of 1: below 0 it is kept at 0.
    std::vector<uint32_t> lagging = ramp(stops({ { 5, 0xff000000 }, { 5, 0xff808080 }, { 6, 0xff3f4041 } }));
    EXPECT_EQ(lagging[7], 0xff000002u);
}

TEST(GradientRamp, LinearLightMixing)
{
    GradientStops blackToWhite = stops({ { 0, 0xff000000 }, { 255, 0xffffffff } });
    std::vector<uint32_t> normal = ramp(blackToWhite, 0);
    std::vector<uint32_t> linear = ramp(blackToWhite, 1);
    EXPECT_GT(linear[128] & 0xff, normal[128] & 0xff);
    EXPECT_EQ(linear[0], 0xff000000u);
    EXPECT_EQ(linear[255], 0xffffffffu);
    // Alpha mixes linearly whatever the interpolation.
    std::vector<uint32_t> alpha = ramp(stops({ { 0, 0x00000000 }, { 255, 0xff000000 } }), 1);
    EXPECT_EQ(alpha[51] >> 24, 51u);

    EXPECT_EQ(srgbToLinearBytes(0x12ff8000), 0x12ff3700u);
    EXPECT_EQ(linearToSrgbBytes(0x12ff3700), 0x12ff7f00u);
    float colour[4] = { 55.0f, 0.0f, 255.0f, 7.0f };
    linearToSrgbFloats(colour);
    EXPECT_NEAR(colour[0], 127.9, 0.1);
    EXPECT_EQ(colour[1], 0.0f);
    EXPECT_NEAR(colour[2], 255.0, 1e-3);
    EXPECT_EQ(colour[3], 7.0f);
}

TEST(GradientRamp, FloatRampFollowsTheSameWalk)
{
    GradientStops s = stops({ { 0, 0xff000000 }, { 255, 0x80ff0000 } });
    std::vector<float> f(4 * kGradientRampSize);
    buildFloatGradientRamp(s, f.data(), 0);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[3], 255.0f);
    // Entry 255: alpha 128, red 255 premultiplied as (128 + 1) * 255 / 255.
    EXPECT_FLOAT_EQ(f[4 * 255 + 3], 128.0f);
    EXPECT_NEAR(f[4 * 255 + 0], 129.0f, 1e-3);
    // Between entries nothing is truncated: red at entry 1 is 255 / 255 * alpha factor.
    float alpha1 = (255.0f * 254 + 128.0f) / 255;
    EXPECT_NEAR(f[4 * 1 + 0], (alpha1 + 1) * (255.0f / 255) / 255 * 1.0f * 1, 1e-3);
}

TEST(GradientRamp, MakeGradientStops)
{
    GradientStops s {};
    int32_t ratios[] = { 0x105, 255 };
    uint32_t colours[] = { 0xaa123456, 0x00ff00 };
    double alphas[] = { 50, 100 };
    makeGradientStops(s, 2, ratios, colours, alphas);
    EXPECT_EQ(s.stopCount, 2);
    EXPECT_EQ(s.ratios[0], 5);
    EXPECT_EQ(s.colours[0], 0x7f123456u);
    EXPECT_EQ(s.colours[1], 0xff00ff00u);
}

TEST(GradientSpread, IntegerRatios)
{
    struct Case {
        uint32_t method;
        int32_t ratio;
        int32_t index;
    };
    for (const Case& c : {
             Case { kSpreadPad, -5, 0 },
             Case { kSpreadPad, 300, 256 },
             Case { kSpreadPad, 256, 256 },
             Case { kSpreadReflect, 260, 251 },
             Case { kSpreadReflect, 511, 0 },
             Case { kSpreadReflect, 512, 0 },
             Case { kSpreadReflect, 100, 100 },
             Case { kSpreadRepeat, 260, 4 },
             Case { kSpreadRepeat, 516, 4 },
             Case { kSpreadRepeat, 772, 4 },
             Case { kSpreadRepeat, -1, 255 },
         }) {
        EXPECT_EQ(spreadIndex(c.method, c.ratio), c.index) << c.method << " " << c.ratio;
    }
    EXPECT_EQ(spreadRatio(kSpreadPad, -0.5), 0.0);
    EXPECT_EQ(spreadRatio(kSpreadPad, 1.5), 1.0);
    EXPECT_EQ(spreadRatio(kSpreadReflect, 1.25), 0.75);
    EXPECT_EQ(spreadRatio(kSpreadReflect, -0.25), 0.25);
    EXPECT_EQ(spreadRatio(kSpreadReflect, 2.25), 0.25);
    EXPECT_EQ(spreadRatio(kSpreadRepeat, 1.25), 0.25);
    EXPECT_EQ(spreadRatio(kSpreadRepeat, -0.25), 0.75);
    EXPECT_EQ(spreadRatio(kSpreadPad, std::nan("")), 0.0);
}

TEST(GradientSpans, EstimatesAreEightBitAccurate)
{
    EXPECT_EQ(reciprocalSqrtEstimate(1.0f), 0.998046875f);
    EXPECT_EQ(reciprocalSqrtEstimate(4.0f), 0.4990234375f);
    EXPECT_EQ(reciprocalEstimate(1.0f), 0.998046875f);
    EXPECT_EQ(reciprocalEstimate(-2.0f), -0.4990234375f);
    for (float x = 1e-5f; x < 1e6f; x *= 1.07f) {
        ASSERT_NEAR(reciprocalSqrtEstimate(x) * std::sqrt(x), 1.0, 1.0 / 256) << x;
        ASSERT_NEAR(reciprocalEstimate(x) * x, 1.0, 1.0 / 256) << x;
    }
    EXPECT_TRUE(std::isinf(reciprocalSqrtEstimate(0.0f)));
    EXPECT_TRUE(std::isnan(reciprocalSqrtEstimate(-1.0f)));
    EXPECT_EQ(reciprocalEstimate(std::numeric_limits<float>::infinity()), 0.0f);
}

// The reciprocal square root estimate is defined by a search: for the operand's step a (its top
// fraction bits, by exponent parity) the smallest b above 512 with a' * (b + 1)^2 >= 2^28. Every
// step of both parities gives that search's result.
TEST(GradientSpans, ReciprocalSqrtEstimateMatchesItsDefiningSearch)
{
    for (uint32_t exponent : { 126u, 127u, 1u, 254u }) {
        for (uint32_t fraction = 0; fraction < (1u << 23); fraction += 1u << 15) {
            float x = std::bit_cast<float>(exponent << 23 | fraction | 0x7fffu);
            int32_t a = exponent & 1 ? static_cast<int32_t>(0x80 | fraction >> 16)
                                     : static_cast<int32_t>(0x100 | fraction >> 15);
            a = a < 256 ? a * 2 + 1 : ((a >> 1) << 1) * 2 + 2;
            int64_t b = 512;
            while (a * (b + 1) * (b + 1) < (int64_t { 1 } << 28))
                ++b;
            uint32_t expected = ((380 - exponent) / 2 & 0xff) << 23 | static_cast<uint32_t>((b + 1) / 2 & 0xff) << 15;
            ASSERT_EQ(std::bit_cast<uint32_t>(reciprocalSqrtEstimate(x)), expected) << x;
        }
    }
}

// The radial ratio is the largest root whose square is not above a^2 + b^2 (a and b the point's
// coordinates in 2^-14 units), found bit by bit here, for every point of a quarter of the circle and
// past it.
TEST(GradientSpans, RadialRatioIsTheIntegerSquareRootOfTheRadius)
{
    for (int64_t a = 0; a <= 256; ++a) {
        for (int64_t b = 0; b <= 256; ++b) {
            int64_t s = a * a + b * b;
            int32_t root = 0;
            for (int32_t bit = 0x80; bit; bit >>= 1) {
                int32_t trial = root | bit;
                if (trial * trial <= s)
                    root = trial;
            }
            int32_t expected = s >= 65536 ? 256 : root;
            ASSERT_EQ(radialRatio(a << 14, b << 14), expected) << a << ", " << b;
        }
    }
}

// A host that counts the ramps it hands out and can refuse them.
class CountingHost final : public RasterHost {
public:
    int32_t contentVersion() const override { return 10; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
    BackgroundThreadManager* backgroundThreads() const override { return pool; }
    uint32_t* getGradientRamp(const GradientFill& fill) override
    {
        if (refuse)
            return nullptr;
        ++gets;
        return RasterHost::getGradientRamp(fill);
    }
    void releaseGradientRamp(uint32_t* ramp) override
    {
        ++releases;
        RasterHost::releaseGradientRamp(ramp);
    }
    BackgroundThreadManager* pool = nullptr;
    bool refuse = false;
    int32_t gets = 0;
    int32_t releases = 0;
};

// A raster over a one-row 32-bit target at a factor, with a gradient fill of the stops.
class GradientPainting : public ::testing::Test {
protected:
    void attach(int32_t factor)
    {
        m_buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&m_buffer, nullptr, factor);
        raster.factor = factor;
        raster.setRow(0);
    }
    // A linear gradient whose ratio is r0 at pixel 0 and grows by perPixel ratio units per pixel.
    void setLinear(uint8_t spread, int32_t r0, int32_t perPixel, const GradientStops& s)
    {
        fill.setGradient(ColorTransform::identity(), true, spread, 0, identity(), s);
        MATRIX& m = fill.gradientData()->deviceMatrix;
        m.setFixedIdentity();
        m._fixed.a = perPixel << 23;
        m.tx = (r0 - 128) << 15;
    }
    // A radial gradient centred on pixel (cx, 0) whose radius is `radius` pixels.
    void setRadial(uint8_t spread, int32_t focal, int32_t cx, int32_t radius, const GradientStops& s)
    {
        fill.setGradient(ColorTransform::identity(), false, spread, focal, identity(), s);
        MATRIX& m = fill.gradientData()->deviceMatrix;
        m.setFixedIdentity();
        m._fixed.a = m._fixed.d = (1 << 22) / radius * 256;
        m.tx = -cx * ((1 << 22) / radius);
    }
    static MATRIX identity()
    {
        MATRIX m {};
        m.setFixedIdentity();
        return m;
    }
    std::vector<uint32_t> span(int32_t x0, int32_t x1)
    {
        std::vector<RGBI> pixels(static_cast<size_t>(x1 - x0));
        gradientBuildSpan(&fill, x0, x1, pixels.data());
        std::vector<uint32_t> words;
        for (RGBI p : pixels)
            words.push_back(wordOf(p));
        return words;
    }
    uint32_t pixel(int32_t x)
    {
        fill.buildPixel(&fill, x);
        return wordOf(fill.current);
    }

    CountingHost host;
    PixelBuffer m_buffer { 300, 1, PixelBuffer::kARGB32 };
    RRaster raster { &host };
    RColor fill;
    GradientStops redToBlue = stops({ { 0, kOpaqueRed }, { 255, kOpaqueBlue } });
};

TEST_F(GradientPainting, LinearSpansFollowTheSpreadMethods)
{
    attach(1);
    std::vector<uint32_t> r = ramp(redToBlue);
    for (uint8_t spread : { 0, 4, 8 }) {
        setLinear(spread, -20, 3, redToBlue);
        fill.buildCache(&raster);
        ASSERT_TRUE(fill.isPrepared());
        std::vector<uint32_t> words = span(0, 300);
        for (int32_t x = 0; x < 300; ++x) {
            uint32_t expected = r[spreadIndex(spread >> 2, -20 + 3 * x)];
            ASSERT_EQ(words[x], expected) << int(spread) << " " << x;
            ASSERT_EQ(pixel(x), expected) << int(spread) << " " << x;
        }
        fill.freeCache();
    }
    // A step below one unit of u per 256 pixels paints the whole span in its first colour.
    setLinear(0, 77, 0, redToBlue);
    fill.gradientData()->deviceMatrix._fixed.a = 255;
    fill.buildCache(&raster);
    for (uint32_t word : span(10, 200))
        ASSERT_EQ(word, r[77]);
}

TEST_F(GradientPainting, AShaderFillWithAGradientKernelMatchesTheGradientFill)
{
    // The kernel's red falls and its blue rises with the pixel: the red-to-blue ramp over 256 pixels.
    attach(1);
    setLinear(0, 0, 1, redToBlue);
    fill.buildCache(&raster);
    const std::vector<uint32_t> gradient = span(0, 256);
    fill.freeCache();
    test::KernelBuilder builder(7);
    builder.x(0, 0).constant(1, 0.5f).op(2, 0, 1, 0).op(3, 0, builder.constant(0), 0);
    builder.constant(2, 1.0f).op(2, 4, 0, 2).constant(5, 0.0f).op(0, 6, 0).constant(7, 1.0f);
    builder.write(4).nextGroup();
    auto instance = createShaderInterpreters(builder.kernel(), true);
    RColor shaded;
    shaded.setType(RColor::kShader);
    auto* data = static_cast<ShaderFillData*>(shaded.typeData);
    data->matrix = identity();
    data->shader = instance.get();
    shaded.buildCache(&raster);
    std::vector<RGBI> pixels(256);
    shadeSpan(&shaded, 0, 256, pixels.data());
    for (int32_t x = 0; x < 256; ++x) {
        const uint32_t g = gradient[x];
        EXPECT_NEAR(int32_t(pixels[x].red()), int32_t(g >> 16 & 255), 1) << x;
        EXPECT_NEAR(int32_t(pixels[x].green()), int32_t(g >> 8 & 255), 1) << x;
        EXPECT_NEAR(int32_t(pixels[x].blue()), int32_t(g & 255), 1) << x;
        EXPECT_EQ(pixels[x].alpha(), g >> 24) << x;
    }
}

TEST_F(GradientPainting, RadialAndFocalSpans)
{
    attach(1);
    std::vector<uint32_t> r = ramp(redToBlue);
    // Pad radial: every pixel outside the circle takes entry 256.
    setRadial(0, 0, 50, 40, redToBlue);
    fill.buildCache(&raster);
    EXPECT_EQ(fill.gradientData()->kind, GradientFill::kRadial);
    std::vector<uint32_t> words = span(0, 300);
    for (int32_t x = 0; x < 300; ++x) {
        // u >> 14 in whole ratio units (rounded toward minus infinity).
        double units = std::floor((x - 50) * ((1 << 22) / 40) / 16384.0);
        if (std::abs(x - 50) > 40)
            ASSERT_EQ(words[x], r[256]) << x;
        else
            ASSERT_EQ(words[x], r[std::min(static_cast<int32_t>(std::fabs(units)), 256)]) << x;
    }
    fill.freeCache();

    // A reflected radial gradient is the general kind; its exact form follows the focal formula
    // with f = 0 within one ratio unit.
    setRadial(4, 200, 50, 40, redToBlue);
    fill.buildCache(&raster);
    EXPECT_EQ(fill.gradientData()->kind, GradientFill::kFocalRadial);
    words = span(0, 300);
    double f = 200.0 / 256;
    double w = 1 / (1 - f * f);
    for (int32_t x = 0; x < 300; ++x) {
        double gx = (x - 50) / 40.0;
        double dx = gx - f;
        double a = w * f * dx;
        double t = (std::sqrt(w * dx * dx + a * a) + a) * 256;
        int32_t low = spreadIndex(kSpreadReflect, static_cast<int32_t>(std::floor(t)));
        int32_t high = spreadIndex(kSpreadReflect, static_cast<int32_t>(std::ceil(t)));
        ASSERT_TRUE(words[x] == r[low] || words[x] == r[high]) << x;
    }
    fill.freeCache();

    // The focal ratio is limited to 250.
    setRadial(0, 255, 50, 40, redToBlue);
    fill.buildCache(&raster);
    std::vector<uint32_t> at255 = span(0, 300);
    fill.freeCache();
    setRadial(0, 250, 50, 40, redToBlue);
    fill.buildCache(&raster);
    EXPECT_EQ(span(0, 300), at255);
}

TEST_F(GradientPainting, LongSpansEqualTheirShortPieces)
{
    // With a step of whole u units per pixel the span's stepping equals a transform at each piece's
    // start, so a long span (eight pixels at a time where the processor can) equals the same pixels
    // built in pieces of one to seven. Cases: pad linear ramps up and down, one running past the
    // int32 range of u, pad radial gradients on several rows, rotated and far from the centre.
    attach(1);
    auto check = [&](const char* what) {
        fill.buildCache(&raster);
        ASSERT_TRUE(fill.isPrepared());
        for (int32_t y : { 0, 3, 41 }) {
            raster.rowIndex = y;
            std::vector<uint32_t> whole = span(0, 300);
            std::vector<uint32_t> pieces;
            for (int32_t x = 0, length = 1; x < 300; x += length, length = length % 7 + 1) {
                std::vector<uint32_t> piece = span(x, std::min(x + length, 300));
                pieces.insert(pieces.end(), piece.begin(), piece.end());
            }
            ASSERT_EQ(whole, pieces) << what << " row " << y;
        }
        raster.rowIndex = 0;
        fill.freeCache();
    };
    setLinear(0, -20, 3, redToBlue);
    check("linear up");
    setLinear(0, 300, -2, redToBlue);
    check("linear down");
    setLinear(0, 0, 1, redToBlue);
    fill.gradientData()->deviceMatrix._fixed.a = 3 << 16;
    fill.gradientData()->deviceMatrix.tx = INT32_MAX - (40 << 16);
    check("linear past the int32 range");
    for (int32_t cx : { 50, 150, -400 }) {
        setRadial(0, 0, cx, 90, redToBlue);
        check("radial");
        setRadial(0, 0, cx, 60, redToBlue);
        MATRIX& m = fill.gradientData()->deviceMatrix;
        m._fixed.b = m._fixed.a / 2 & ~0xff;
        m._fixed.c = -m._fixed.b;
        check("rotated radial");
    }
}

TEST_F(GradientPainting, FloatRampsAtHighFactors)
{
    attach(8);
    setLinear(0, 0, 1, redToBlue);
    fill.buildCache(&raster);
    const GradientFill* data = fill.gradientData();
    ASSERT_NE(data->floatRamp, nullptr);
    EXPECT_EQ(fill.buildPixel, &gradientBuildPixelFloat);
    std::vector<uint32_t> words = span(0, 300);
    std::vector<uint32_t> r = ramp(redToBlue);
    for (int32_t x = 0; x < 300; ++x) {
        // Integer ramp entries are met exactly at whole ratios; the dither never exceeds one unit.
        uint32_t got = words[x];
        uint32_t want = r[std::min(x, 256)];
        ASSERT_LE(std::abs(int32_t(got >> 16 & 0xff) - int32_t(want >> 16 & 0xff)), 1) << x;
        ASSERT_EQ(got >> 24, 255u);
        ASSERT_EQ(pixel(x), got) << x;
    }
    fill.freeCache();
    EXPECT_EQ(fill.gradientData()->floatRamp, nullptr);
}

TEST_F(GradientPainting, RampReferencesAndTheSolidFallback)
{
    attach(4);
    setLinear(0, 0, 1, redToBlue);
    fill.buildCache(&raster);
    EXPECT_EQ(host.gets, 1);
    EXPECT_EQ(fill.gradientData()->floatRamp, nullptr); // float ramps from factor 5
    fill.buildCache(&raster); // prepared: nothing more
    EXPECT_EQ(host.gets, 1);
    // New stops give the ramp back and need preparing again.
    setLinear(0, 0, 1, stops({ { 0, kOpaqueBlue } }));
    EXPECT_EQ(host.releases, 1);
    EXPECT_FALSE(fill.isPrepared());
    fill.buildCache(&raster);
    fill.setType(RColor::kSolid);
    EXPECT_EQ(host.releases, 2);

    // Without a ramp the fill paints its current colour as a solid one and stays unprepared.
    host.refuse = true;
    setLinear(0, 0, 1, redToBlue);
    fill.current = RGBI::fromLanes(1, 2, 3, 255);
    fill.buildCache(&raster);
    EXPECT_FALSE(fill.isPrepared());
    EXPECT_EQ(fill.compositeSpan, &compositeSolidSpan);
    fill.drawRun(&fill, 0, 300, 0);
    EXPECT_EQ(m_buffer.pixelAt(299, 0), 0xff030201u);
    host.refuse = false;
    fill.buildCache(&raster);
    EXPECT_TRUE(fill.isPrepared());
    fill.drawRun(&fill, 0, 300, 1);
    EXPECT_EQ(m_buffer.pixelAt(0, 0), kOpaqueRed);
    EXPECT_EQ(m_buffer.pixelAt(299, 0), kOpaqueBlue);
    // A translucent gradient composites over the span.
    fill.setGradient(ColorTransform::identity(), true, 0, 0, identity(), stops({ { 0, 0x80ff0000 } }));
    fill.buildCache(&raster);
    EXPECT_EQ(fill.compositeSpan, &gradientCompositeSpan);
    RGBI under[2] = { RGBI::fromLanes(0, 0, 0, 255), RGBI::fromLanes(200, 0, 0, 255) };
    fill.compositeSpan(&fill, 0, 2, under);
    EXPECT_EQ(wordOf(under[0]), 0xff800000u);
    EXPECT_EQ(wordOf(under[1]), 0xff800064u);
}

// A fill that outlives the host that made its ramp (a display object finalized after its stage
// closed) frees the ramp itself: the gone host is not called. Run under the sanitizers, a call
// through the destroyed host is a use after free.
TEST(GradientRampHosts, AFillOutlivingItsHostFreesItsRampWithoutTheHost)
{
    RColor fill;
    MATRIX identity {};
    identity.setFixedIdentity();
    fill.setGradient(
        ColorTransform::identity(), true, 0, 0, identity, stops({ { 0, kOpaqueRed }, { 255, kOpaqueBlue } }));
    PixelBuffer buffer(4, 1, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    {
        auto host = std::make_unique<CountingHost>();
        RRaster raster(host.get());
        raster.attachTarget(&buffer, nullptr, 4);
        fill.buildCache(&raster);
        ASSERT_EQ(host->gets, 1);
        ASSERT_NE(fill.gradientData()->ramp, nullptr);
        EXPECT_TRUE(RasterHost::isLive(host.get()));
        const RasterHost* gone = host.get();
        host.reset();
        EXPECT_FALSE(RasterHost::isLive(gone));
    }
    fill.setType(RColor::kSolid);

    // While the host lives, the ramp goes back to it.
    CountingHost live;
    RRaster raster(&live);
    raster.attachTarget(&buffer, nullptr, 4);
    fill.setGradient(
        ColorTransform::identity(), true, 0, 0, identity, stops({ { 0, kOpaqueRed }, { 255, kOpaqueBlue } }));
    fill.buildCache(&raster);
    fill.setType(RColor::kSolid);
    EXPECT_EQ(live.releases, 1);
}

// Gradient fills of every kind over a green backdrop, the last ones inside a multiply layer, painted
// in one pass or in bands (whose fill copies share the ramps).
std::vector<uint32_t> paintGradientScene(CountingHost& host, int32_t factor, BackgroundThreadManager* pool)
{
    constexpr int32_t kWidth = 160;
    constexpr int32_t kHeight = 300;
    host.pool = pool;
    GradientStops s = stops({ { 0, kOpaqueRed }, { 100, 0x80ffd700 }, { 255, kOpaqueBlue } });
    GradientStops opaque = stops({ { 0, kOpaqueRed }, { 255, kOpaqueBlue } });
    std::deque<RColor> fills;
    std::deque<testing::TestShape> shapes;
    fills.emplace_back().setSolid(nullptr, 0, 255, 0, 255);
    shapes.emplace_back(&fills.back(), REdge::kNonZero, nullptr, factor)
        .polygon({ { 0, 0 }, { kWidth, 0 }, { kWidth, kHeight }, { 0, kHeight } });
    struct Kind {
        bool linear;
        uint8_t spread;
        int32_t focal;
        bool translucent;
    };
    const Kind kinds[] = { { true, 4, 0, true }, { false, 0, 0, false }, { false, 8, 0x60, true },
        { false, 4, 0x1a0, false }, { true, 0, 0, false } };
    int32_t i = 0;
    for (const Kind& k : kinds) {
        RColor& fill = fills.emplace_back();
        MATRIX identity {};
        identity.setFixedIdentity();
        fill.setGradient(ColorTransform::identity(), k.linear, k.spread, k.focal, identity, k.translucent ? s : opaque);
        MATRIX& m = fill.gradientData()->deviceMatrix;
        m.setFixedIdentity();
        m._fixed = { 0x3000000, 0x1000000, -0x800000, 0x2800000 };
        m.tx = -0x1000000 - i * 0x400000;
        m.ty = -0x2000000;
        int32_t top = 10 + 55 * i;
        shapes.emplace_back(&fill, REdge::kNonZero, nullptr, factor)
            .polygon({ { 5, top }, { 150, top + 5 }, { 140, top + 70 }, { 12, top + 60 } });
        ++i;
    }
    PixelBuffer buffer(kWidth, kHeight, PixelBuffer::kARGB32);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    raster.attachTarget(&buffer, nullptr, factor);
    raster.resetEdges();
    BlendLayerStack multiply;
    multiply.setDepth(1);
    multiply.setBlendMode(0, kBlendMultiply);
    for (size_t n = 0; n < fills.size(); ++n) {
        fills[n].buildCache(&raster);
        raster.addShape(shapes[n].edges(), &fills[n], nullptr, n >= 4 ? &multiply : nullptr);
    }
    raster.flushLayer();
    return testing::pixelsOf(buffer);
}

// Thirty translucent solid rectangles over an opaque gradient, more fills than a stack holds: the
// stack keeps the nearest ones and, in its last slot, the gradient (the nearest opaque fill), so each
// pixel is those solid colours over the gradient's own pixel there, not over a colour the gradient
// last held.
TEST(GradientStacks, GradientBelowACrowdedStackIsPaintedPerPixel)
{
    constexpr int32_t kWidth = 24, kHeight = 2, kFactor = 4, kSolids = 30;
    CountingHost host;
    PixelBuffer buffer(kWidth, kHeight, PixelBuffer::kARGB32);
    RRaster raster(&host);
    buffer.lockPixels(nullptr, 0);
    buffer.fillRect({ 0, kWidth, 0, kHeight }, 0);
    raster.attachTarget(&buffer, nullptr, kFactor);
    raster.resetEdges();
    const size_t room = static_cast<size_t>(std::min(raster.maxLayers, RRun::kStackSize));
    std::deque<RColor> fills;
    std::deque<testing::TestShape> shapes;
    RColor& gradient = fills.emplace_back();
    MATRIX identity {};
    identity.setFixedIdentity();
    gradient.setGradient(
        ColorTransform::identity(), true, 0, 0, identity, stops({ { 0, kOpaqueRed }, { 255, kOpaqueBlue } }));
    MATRIX& m = gradient.gradientData()->deviceMatrix;
    m.setFixedIdentity();
    m._fixed.a = 10 << 23;
    m.tx = -128 << 15;
    for (int32_t i = 0; i < kSolids; ++i)
        fills.emplace_back().setSolid(nullptr, 37 * i % 256, 255 - 11 * i, 90 + 5 * i, 20 + i);
    for (RColor& fill : fills) {
        shapes.emplace_back(&fill, REdge::kNonZero, nullptr, kFactor)
            .polygon({ { 0, 0 }, { kWidth, 0 }, { kWidth, kHeight }, { 0, kHeight } });
        fill.buildCache(&raster);
        raster.addShape(shapes.back().edges(), &fill, nullptr);
    }
    raster.flushLayer();
    EXPECT_NE(buffer.pixelAt(0, 0), buffer.pixelAt(kWidth - 1, 0));
    for (int32_t x = 0; x < kWidth; ++x) {
        gradient.buildPixel(&gradient, x);
        RGBI colour = gradient.current;
        for (size_t i = fills.size() - room + 1; i < fills.size(); ++i)
            colour = composeOver(fills[i].current, colour);
        for (int32_t y = 0; y < kHeight; ++y)
            ASSERT_EQ(buffer.pixelAt(x, y), wordOf(colour)) << "pixel " << x << ", " << y;
    }
}

TEST(GradientBands, BandedGradientsEqualSinglePassOutput)
{
    tbgc::test::ScopedHeap heap;
    auto pool = std::make_unique<BackgroundThreadManager>(4);
    for (int i = 0; i < 500 && pool->acquireThreads(15, nullptr, false) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int32_t factor : { 1, 4, 16 }) {
        CountingHost host;
        std::vector<uint32_t> single = paintGradientScene(host, factor, nullptr);
        std::vector<uint32_t> banded = paintGradientScene(host, factor, pool.get());
        ASSERT_EQ(single.size(), banded.size());
        for (size_t i = 0; i < single.size(); ++i) {
            if (single[i] != banded[i]) {
                ADD_FAILURE() << "factor " << factor << ": first difference at " << i % 160 << "," << i / 160;
                break;
            }
        }
        EXPECT_EQ(host.gets, host.releases);
        // The opaque gradient (red to blue) in the multiply layer blends with the green below into
        // black, where a painter that overwrote the span would leave red and blue.
        size_t coloured = 0;
        for (int32_t y = 240; y < 285; ++y)
            for (int32_t x = 20; x < 130; ++x)
                coloured += (single[static_cast<size_t>(y) * 160 + x] & 0xffffff) != 0;
        EXPECT_EQ(coloured, 0u) << factor;
    }
}

} // namespace
} // namespace tapestry

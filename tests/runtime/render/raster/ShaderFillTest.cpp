/*
 * Runs small shader kernels through the two ways they reach pixels: as a fill and as a layer's
 * blend mode. The fill tests share a fixture that sets up a raster on row 3, and prepare()
 * connects a matrix and a kernel instance to the fill. The kernel paints its own coordinates, so
 * the colours read back show which position each pixel was given. The blend test multiplies layer
 * pixels into a backdrop and compares them with the same sum done in plain floats. Spans longer
 * than four pixels with a remainder cover both full and partial groups.
 */
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/ShaderFillPainters.h"
#include "runtime/render/raster/SpanPainters.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tapestry {
namespace {

// A kernel that paints each pixel with red = floor(x) and green = floor(y) of its shader
// coordinates, opaque.
ShaderKernel coordinateKernel()
{
    test::KernelBuilder builder(3);
    builder.coordinates(0, 0, 1).op(26, 0, 0).op(26, 1, 1);
    builder.op(3, 0, builder.constant(0), 0).op(3, 1, builder.constant(0), 1);
    // Registers 0 to 3 are written out as one pixel, so these two constants supply a blue of zero
    // and full alpha.
    builder.constant(2, 0.0f).constant(3, 1.0f).write(0).nextGroup();
    return builder.kernel();
}

class ShaderFillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.factor = 1;
        // The kernel's green is floor(y), so under the identity matrix this row gives the green of
        // 3 that the tests expect.
        raster.setRow(3);
    }
    // The order matters: setType() comes first because typeData is then read as shader fill data,
    // and buildCache() comes last, once the matrix and the shader are in place. The fill only
    // borrows the instance, which the fixture owns.
    void prepare(const MATRIX& matrix, bool withInstance = true)
    {
        fill.setType(RColor::kShader);
        auto* data = static_cast<ShaderFillData*>(fill.typeData);
        data->matrix = matrix;
        data->shader = withInstance ? instance.get() : nullptr;
        fill.buildCache(&raster);
    }
    static MATRIX identity()
    {
        MATRIX m {};
        m.setFixedIdentity();
        return m;
    }

    testing::TestRasterHost host;
    PixelBuffer buffer { 64, 8, PixelBuffer::kARGB32 };
    // Takes the address of host, which is therefore declared before it.
    RRaster raster { &host };
    RColor fill;
    std::unique_ptr<ShaderInterpreter> instance = createShaderInterpreters(coordinateKernel(), true);
};

TEST_F(ShaderFillTest, PixelCentresReachTheKernelAcrossTheFourAndTailRuns)
{
    prepare(identity());
    ASSERT_TRUE(fill.isPrepared());
    EXPECT_EQ(fill.drawRun, &noOpPainter) << "shader fills paint only through the span compositor";
    EXPECT_EQ(fill.compositeSpan, &shaderCompositeSpan);
    // The fill does not claim to be opaque, although this kernel writes an alpha of 255
    // everywhere.
    EXPECT_FALSE(fill.isOpaque());
    // Six pixels from x 10: one run of four, one of two from the fifth pixel's coordinates.
    std::vector<RGBI> span(6, RGBI::fromLanes(1, 1, 1, 1));
    // The end is exclusive, and span[0] belongs to x = 10. The centre of that pixel is 10.5, which
    // the kernel floors to 10.
    shadeSpan(&fill, 10, 16, span.data());
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(span[i].red(), uint32_t(10 + i)) << i;
        EXPECT_EQ(span[i].green(), 3u) << i;
        EXPECT_EQ(span[i].alpha(), 255u) << i;
    }
}

TEST_F(ShaderFillTest, TheDeviceToShaderMatrixStepsTheLanes)
{
    // x' = 2 x + 5 (translation in 16.16): pixel centre x + 0.5 maps to 2 x + 1 + 5, offset by the
    // half-pixel correction of the scale.
    MATRIX m = identity();
    // Both the scale and the translation are in 16.16 here. Pixel 3 has its centre at 3.5 and
    // lands on 2 * 3.5 + 5 = 12.
    m._fixed.a = 2 << 16;
    m.tx = 5 << 16;
    prepare(m);
    std::vector<RGBI> span(7);
    shadeSpan(&fill, 3, 10, span.data());
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(span[i].red(), uint32_t(2 * (3 + i) + 1 + 5)) << i;
    // One pixel through buildPixel.
    fill.buildPixel(&fill, 20);
    // 2 * 20.5 + 5 = 46, the same mapping as in the span.
    EXPECT_EQ(fill.current.red(), 46u);
}

TEST_F(ShaderFillTest, WithoutAnInstanceTheSpanKeepsItsPixels)
{
    // A null shader is a valid state: shading and compositing both return with the pixels as they
    // were.
    prepare(identity(), false);
    std::vector<RGBI> span(5, RGBI::fromLanes(9, 8, 7, 200));
    shadeSpan(&fill, 0, 5, span.data());
    for (const RGBI& p : span) {
        EXPECT_EQ(p.blue(), 9u);
        EXPECT_EQ(p.alpha(), 200u);
    }
    fill.compositeSpan(&fill, 0, 5, span.data());
    EXPECT_EQ(span[0].red(), 7u) << "nothing painted over";
}

TEST_F(ShaderFillTest, CompositingPutsTheKernelsPixelsOverTheSpan)
{
    prepare(identity());
    std::vector<RGBI> span(9, RGBI::fromLanes(50, 50, 50, 255));
    // Covers x = 1 to 9. The kernel's pixels have full alpha, so nothing of the backdrop's 50
    // remains and blue drops to 0.
    fill.compositeSpan(&fill, 1, 10, span.data());
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(span[i].red(), uint32_t(1 + i));
        EXPECT_EQ(span[i].blue(), 0u);
    }
}

// A blend shader that multiplies the backdrop (input 1) by the layer (input 2), channel by channel.
ShaderKernel multiplyKernel()
{
    test::KernelBuilder builder(7);
    // The backdrop goes into registers 0 to 3 and the layer into 4 to 7, so register k is
    // multiplied by register 4 + k and the product replaces the backdrop.
    builder.read(1, 0, 0, 0).read(2, 4, 0, 0);
    for (uint32_t k = 0; k < 4; ++k)
        builder.op(3, k, 4 + k, k);
    builder.write(0).nextGroup();
    return builder.kernel();
}

// What the kernel stores for a backdrop lane over a layer lane under the product alpha.
uint32_t multiplied(uint32_t backdrop, uint32_t layer, float alpha)
{
    // The factor is 1 / 255 as a float. The product is limited to alpha because a colour lane may
    // not exceed the alpha of its pixel.
    float value = (float(backdrop) * 0.003921569f) * (float(layer) * 0.003921569f);
    return uint32_t(std::nearbyint(std::clamp(value, 0.0f, alpha) * 255.0f));
}

TEST(BlendShaderTest, ALayersBlendShaderRunsOnEveryRenderThreadsInstanceInGroupsOfFour)
{
    ShaderKernel kernel = multiplyKernel();
    BlendShaderInstances instances(kernel);
    ASSERT_NE(instances.instance(0), nullptr);
    EXPECT_NE(instances.instance(16), nullptr) << "the last band worker's";
    // Index 16 is the last one that has an instance; past it the result is null and not an error.
    EXPECT_EQ(instances.instance(17), nullptr);
    EXPECT_NE(instances.instance(3), instances.instance(4));

    // Seven pixels: one group of four, one of three; each layer pixel over its own backdrop pixel.
    std::vector<RGBI> backdrop;
    std::vector<RGBI> layer;
    // The lanes change from pixel to pixel, so a pixel blended with its neighbour's backdrop would
    // be noticed.
    for (uint32_t i = 0; i < 7; ++i) {
        backdrop.push_back(RGBI::fromLanes(40 * i, 200, 255 - 30 * i, 255));
        layer.push_back(RGBI::fromLanes(255, 20 * i, 128, 255 - 10 * i));
    }
    // Blending writes over the backdrop, so the original is kept for working out the expected
    // values.
    std::vector<RGBI> blended = backdrop;
    blendSpan(layer.data(), blended.data(), 7, kBlendShader, false, instances.instance(5));
    for (uint32_t i = 0; i < 7; ++i) {
        const float alpha = (255.0f * 0.003921569f) * (float(layer[i].alpha()) * 0.003921569f);
        EXPECT_EQ(blended[i].alpha(), uint32_t(std::nearbyint(alpha * 255.0f))) << i;
        // For the last pixel the limit takes effect: the backdrop's blue is 240, but the layer's
        // alpha is 195, so the result is 195.
        EXPECT_EQ(blended[i].blue(), multiplied(backdrop[i].blue(), 255, alpha)) << i;
        EXPECT_EQ(blended[i].green(), multiplied(200, layer[i].green(), alpha)) << i;
        EXPECT_EQ(blended[i].red(), multiplied(backdrop[i].red(), 128, alpha)) << i;
    }

    // One layer colour for every pixel.
    RGBI colour = RGBI::fromLanes(0, 255, 255, 255);
    blended = backdrop;
    // With the flag set, the first argument is a single colour and not a span of seven. A lane of
    // 255 keeps the backdrop's value and a lane of 0 clears it.
    blendSpan(&colour, blended.data(), 7, kBlendShader, true, instances.instance(0));
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(blended[i].blue(), 0u) << i;
        EXPECT_EQ(blended[i].green(), 200u) << i;
        EXPECT_EQ(blended[i].red(), backdrop[i].red()) << i;
        EXPECT_EQ(blended[i].alpha(), 255u) << i;
    }
}

} // namespace
} // namespace tapestry

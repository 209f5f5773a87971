/*
 * Tests how ShaderFilter splits an output rectangle into kernel runs, places the result by its
 * extensions and reports failure. Most tests swap the interpreter for a context whose instances
 * copy the nearest input pixel, so the expected output follows directly from the source's
 * position-coded pixels. The filter asks its context for an instance, sets up that instance's
 * coordinates and images, and calls run, which can log each call in a vector shared through the
 * context. One test uses the real interpreter with a small built kernel instead.
 */
#include "runtime/render/bitmaps/ShaderFilter.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/shaders/ShaderInstance.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "tests/runtime/render/shaders/KernelBuilder.h"

#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/render/bitmaps/FilterTestSupport.h"
#include "tests/support/ReadyPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tapestry {
namespace shader_filter_test {

// One logged call of run: its arguments and the x coordinate of its first lane, enough to tell
// where in the row the call began.
struct GroupRun {
    int32_t count;
    int32_t rows;
    int32_t lanes;
    float firstX;
};

// Stands in for the kernel interpreter: a kernel that outputs input 0 sampled at the coordinate
// (nearest pixel, transparent black outside the input).
class SamplingInstance final : public ShaderInstance {
public:
    // The vector is borrowed and may be null, which turns logging off.
    explicit SamplingInstance(std::vector<GroupRun>* runs)
        : m_runs(runs)
    {
    }

    void run(int32_t count, int32_t rows, int32_t lanes) override
    {
        // The push_back has no lock, so the log is for runs without a pool; the banded test leaves
        // it null.
        if (m_runs)
            m_runs->push_back({ count, rows, lanes, laneX[0] });
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < count; ++c) {
                // The lanes hold the coordinates of the first group only, and later groups are
                // reached by stepping. With 4 lanes, c = 5 gives k = 1 and group = 4, so x is
                // laneX[1] + 4 * step[0]. step[0] and step[1] are the change per column, step[2]
                // and step[3] the change per row.
                int32_t k = c % lanes;
                int32_t group = c - k;
                float x = laneX[k] + static_cast<float>(group) * step[0] + static_cast<float>(r) * step[2];
                float y = laneY[k] + static_cast<float>(group) * step[1] + static_cast<float>(r) * step[3];
                // Floor, not a plain cast: a cast would turn -0.5 into 0 and read the first column
                // where the coordinate lies outside the input.
                auto px = static_cast<int32_t>(std::floor(x + inputOffset));
                auto py = static_cast<int32_t>(std::floor(y + inputOffset));
                uint32_t value = 0;
                // Outside the input, value keeps its 0, which is the transparent black the
                // extension test expects. The row offset is computed in 64 bits.
                if (px >= 0 && py >= 0 && px < inputImage.width && py < inputImage.height)
                    std::memcpy(&value, inputImage.base + int64_t { py } * inputImage.rowStep() + px * 4, 4);
                std::memcpy(outputImage.base + int64_t { r } * outputImage.rowStep() + c * 4, &value, 4);
            }
        }
    }

private:
    std::vector<GroupRun>* m_runs;
};

// Ignores the shader it is given. Every instance it creates logs to the same vector, which
// therefore has to outlive them.
class SamplingContext final : public ShaderContext {
public:
    std::unique_ptr<ShaderInstance> createInstance(const Shader&) override
    {
        return std::make_unique<SamplingInstance>(runs);
    }
    std::vector<GroupRun>* runs = nullptr;
};

// The kernel is default-constructed and holds no program. It only has to be non-null for the
// filter to go on to the context; the interpreter context refuses such a kernel, as a later test
// shows.
std::shared_ptr<Shader> samplingShader()
{
    auto shader = std::make_shared<Shader>();
    shader->kernel = std::make_shared<ShaderKernel>();
    return shader;
}

using filtertest::fillWith;
using filtertest::pixelsOf;

// Encodes the position, x in green and y in blue, so a misplaced read changes the colour. Pixel
// (6, 4) is 0xff000604. x is not masked and would spill into red from 256 on; the widest source
// here is 97.
uint32_t sourcePixel(int32_t x, int32_t y) { return 0xff000000u | static_cast<uint32_t>(x) << 8 | (y & 0xff); }

// A prefill that neither the source nor transparent black can produce, so untouched pixels can be
// told from written ones.
uint32_t white(int32_t, int32_t) { return 0xffffffff; }

TEST(ShaderFilterTest, WithoutAKernelTheDestinationStaysUntouchedAndTheAnswerIsFailure)
{
    SamplingContext context;
    PixelBuffer source(6, 3, PixelBuffer::kARGB32);
    fillWith(source, sourcePixel);
    SRECT all { 0, 6, 0, 3 };
    PixelBuffer destination(6, 3, PixelBuffer::kARGB32);
    fillWith(destination, white);
    std::vector<uint32_t> before = pixelsOf(destination);

    ShaderFilter noShader(&context);
    EXPECT_FALSE(noShader.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
    ShaderFilter noKernel(&context);
    noKernel.setShader(std::make_shared<Shader>(), nullptr);
    EXPECT_FALSE(noKernel.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
    // A context that cannot make a running instance (no interpreter) fails the same way.
    ShaderContext none;
    ShaderFilter noInterpreter(&none);
    noInterpreter.setShader(samplingShader(), nullptr);
    EXPECT_FALSE(noInterpreter.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
    // All three failed calls share this destination, so one comparison covers them.
    EXPECT_EQ(pixelsOf(destination), before);
}

TEST(ShaderFilterTest, RowsRunInGroupsOfFourThenTheRemainder)
{
    std::vector<GroupRun> runs;
    SamplingContext context;
    context.runs = &runs;
    ShaderFilter filter(&context);
    filter.setShader(samplingShader(), nullptr);
    PixelBuffer source(6, 3, PixelBuffer::kARGB32);
    fillWith(source, sourcePixel);
    SRECT all { 0, 6, 0, 3 };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    EXPECT_EQ(out.xmin, 0);
    EXPECT_EQ(out.xmax, 6);
    PixelBuffer destination(6, 3, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &destination, out, all, FilterScale {}, nullptr));
    // An ASSERT, because the lines below index both entries. Six columns split into 4 + 2, and
    // each run covers all three rows; the first lanes sit on pixel centres, 0.5 and then 4.5.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].count, 4);
    EXPECT_EQ(runs[0].rows, 3);
    EXPECT_EQ(runs[0].lanes, 4);
    EXPECT_EQ(runs[0].firstX, 0.5f);
    EXPECT_EQ(runs[1].count, 2);
    EXPECT_EQ(runs[1].rows, 3);
    EXPECT_EQ(runs[1].lanes, 2);
    EXPECT_EQ(runs[1].firstX, 4.5f);
    // With no extensions the sampling kernel reproduces the source.
    EXPECT_EQ(pixelsOf(destination), pixelsOf(source));
}

TEST(ShaderFilterTest, TheInterpreterRunsAHandBuiltKernelOverTheSource)
{
    // Samples the input at each output pixel and writes it back with red and blue swapped.
    test::KernelBuilder builder(11);
    // The four ops fill 8 to 11 from 6, 5, 4 and 7: the first and third channels trade places, the
    // second and fourth keep theirs.
    builder.coordinates(0, 0, 1).read(1, 4, 0, 1).op(0, 8, 6).op(0, 9, 5).op(0, 10, 4).op(0, 11, 7);
    builder.write(8).nextGroup();
    auto shader = std::make_shared<Shader>();
    shader->kernel = std::make_shared<ShaderKernel>(builder.kernel());
    ShaderFilter filter(InterpreterShaderContext::shared());
    filter.setShader(shader, nullptr);
    PixelBuffer source(7, 3, PixelBuffer::kARGB32);
    fillWith(source, sourcePixel);
    SRECT all { 0, 7, 0, 3 };
    PixelBuffer destination(7, 3, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
    // Swapping moves y from blue to red and leaves x in green. For x = 5, y = 2 the source
    // 0xff000502 becomes 0xff020500. The width of 7 also leaves a remainder after a group of four.
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 7; ++x)
            expected.push_back(0xff000000u | uint32_t(y) << 16 | uint32_t(x) << 8);
    EXPECT_EQ(pixelsOf(destination), expected);

    // A list that is no program makes no instance: the filter fails as without a kernel.
    auto broken = std::make_shared<Shader>();
    broken->kernel = std::make_shared<ShaderKernel>();
    ShaderFilter none(InterpreterShaderContext::shared());
    none.setShader(broken, nullptr);
    EXPECT_FALSE(none.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
}

TEST(ShaderFilterTest, ExtensionsPlaceTheOutputAndReadsOutsideSeeTransparentBlack)
{
    SamplingContext context;
    ShaderFilter filter(&context);
    filter.setShader(samplingShader(), nullptr);
    filter.left = 10;
    filter.right = 10;
    filter.top = 10;
    filter.bottom = 10;
    PixelBuffer source(7, 5, PixelBuffer::kARGB32);
    fillWith(source, sourcePixel);
    SRECT all { 0, 7, 0, 5 };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});

    // A display surface's filter pass: the coordinate (0.5, 0.5) lands at (10, 10).
    PixelBuffer surface(27, 25, PixelBuffer::kARGB32);
    fillWith(surface, white);
    ASSERT_TRUE(filter.apply(&source, all, &surface, out, all, FilterScale {}, nullptr));
    EXPECT_EQ(surface.pixelAt(10, 10), sourcePixel(0, 0));
    EXPECT_EQ(surface.pixelAt(16, 14), sourcePixel(6, 4));
    // The first four probes each lie one pixel outside the source's area, 10..16 by 10..14.
    // Reading 0 rather than the white prefill proves that the margins are written, not skipped.
    for (auto [x, y] : { std::pair { 9, 10 }, { 10, 9 }, { 17, 14 }, { 16, 15 }, { 0, 0 } })
        EXPECT_EQ(surface.pixelAt(x, y), 0u) << x << "," << y;

    // Bitmap data with destPoint (0, 0): the output placed at the source's origin and moved left
    // and up by the margins once more.
    PixelBuffer bitmap(7, 5, PixelBuffer::kARGB32);
    fillWith(bitmap, white);
    // Passing out itself put source pixel (0, 0) at (10, 10). Moving the rectangle by 10 on both
    // axes brings it to (0, 0), so the bitmap receives exactly the source and the margins fall
    // outside it.
    SRECT placed { out.xmin - 10, out.xmax - 10, out.ymin - 10, out.ymax - 10 };
    ASSERT_TRUE(filter.apply(&source, all, &bitmap, placed, all, FilterScale {}, nullptr));
    EXPECT_EQ(pixelsOf(bitmap), pixelsOf(source));
}

TEST(ShaderFilterTest, BandsMatchOneThread)
{
    SamplingContext context;
    ShaderFilter filter(&context);
    filter.setShader(samplingShader(), nullptr);
    filter.left = 3;
    filter.bottom = 2;
    // With the extensions the output is 97 + 3 by 90 + 2, the size of both destinations.
    PixelBuffer source(97, 90, PixelBuffer::kARGB32);
    fillWith(source, sourcePixel);
    SRECT all { 0, 97, 0, 90 };
    SRECT out;
    filter.outputBounds(all, all, out, 1, FilterScale {});
    PixelBuffer single(100, 92, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &single, out, all, FilterScale {}, nullptr));
    // Declared before the pool, so it is destroyed after it.
    tbgc::test::ScopedHeap heap;
    auto pool = readyPool(4);
    PixelBuffer banded(100, 92, PixelBuffer::kARGB32);
    ASSERT_TRUE(filter.apply(&source, all, &banded, out, all, FilterScale {}, pool.get()));
    EXPECT_EQ(pixelsOf(banded), pixelsOf(single));
    // Equal buffers could still both be misplaced; this pins the source's origin to column 3,
    // behind the left margin.
    EXPECT_EQ(single.pixelAt(3, 0), sourcePixel(0, 0));
}

TEST(ShaderFilterTest, ClonesKeepTheOwnerAndExtensionsButNoShader)
{
    SamplingContext context;
    // Only the addresses of these two matter, as owner identities.
    int owner = 0;
    int other = 0;
    ShaderFilter filter(&context);
    filter.setShader(samplingShader(), &owner);
    filter.left = 2;
    auto copy = filter.clone();
    auto& shaderCopy = static_cast<ShaderFilter&>(*copy);
    // Equality holds although the copy has no shader, so equals does not compare shaders.
    EXPECT_TRUE(copy->equals(filter));
    EXPECT_EQ(shaderCopy.left, 2);
    EXPECT_EQ(shaderCopy.shader(), nullptr);
    // The copy's shader was null already, so only the owner changes, and that alone makes the
    // filters unequal.
    shaderCopy.setShader(nullptr, &other);
    EXPECT_FALSE(copy->equals(filter));
}

TEST(ShaderFilterTest, ExtensionsAtTheirLimitsStayInRange)
{
    SamplingContext context;
    ShaderFilter filter(&context);
    filter.setShader(samplingShader(), nullptr);
    filter.left = INT32_MAX;
    filter.right = INT32_MAX;
    filter.top = INT32_MAX;
    filter.bottom = INT32_MAX;
    PixelBuffer source(4, 4, PixelBuffer::kARGB32);
    fillWith(source, sourcePixel);
    SRECT all { 0, 4, 0, 4 };
    SRECT out;
    // Factor 16 takes INT32_MAX far past 32 bits, so the bounds have to saturate at the limits
    // instead of wrapping.
    filter.outputBounds(all, all, out, 16, FilterScale {});
    EXPECT_EQ(out.xmin, INT32_MIN);
    EXPECT_EQ(out.xmax, INT32_MAX);
    PixelBuffer destination(4, 4, PixelBuffer::kARGB32);
    EXPECT_TRUE(filter.apply(&source, all, &destination, out, all, FilterScale {}, nullptr));
    // Negative extensions, including INT32_MIN, whose negation does not fit in an int32_t. Only
    // success is checked here, not the pixels.
    filter.left = INT32_MIN;
    filter.top = -3;
    EXPECT_TRUE(filter.apply(&source, all, &destination, all, all, FilterScale {}, nullptr));
}

} // namespace shader_filter_test
} // namespace tapestry

// A shader fill of a 512 x 512 rectangle beside a bitmap fill of the same size, in megapixels per
// second: every row composited through the fill's span compositor over an opaque span. The shader
// fill's kernel is a two-channel coordinate gradient (two multiplies, two fractions, a write); the
// bitmap fill samples a 512 x 512 bitmap unscaled.
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kSize = 512;

ShaderKernel gradientKernel()
{
    auto op = [](uint8_t code, uint32_t d, uint32_t s = 0, uint32_t t = 0, uint32_t u = 0) {
        return ShaderInstruction { code, 0, 0, 0, d, s, t, u };
    };
    ShaderKernel kernel;
    auto& l = kernel.instructions;
    // Float constants travel as bit patterns in 32-bit operands: 1/256 is stored as 0x3b800000,
    // where an ordinary conversion to an integer would give 0.
    l = { op(129, 0, 0, 4), { 133, 0, 0, 0, 0, 0, 0, 0 }, { 134, 0, 0, 0, 1, 0, 0, 0 },
        op(131, 4, 0, 0, std::bit_cast<uint32_t>(1.0f / 256.0f)), op(3, 0, 4, 0), op(3, 1, 4, 1), op(28, 0, 0),
        op(28, 1, 1), op(131, 2, 0, 0, std::bit_cast<uint32_t>(0.5f)), op(131, 3, 0, 0, std::bit_cast<uint32_t>(1.0f)),
        { 135, 0, 15, 0, 0, 0, 0, 0 }, op(130, 0) };
    // Filled in once the list is complete, so it follows the number of instructions, 12 here.
    l[0].d = uint32_t(l.size());
    return kernel;
}

struct FillBench {
    FillBench()
    {
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, 1);
        raster.factor = 1;
    }
    // The caller must have set up the fill and called buildCache() first. The row is set before
    // the fill composites, since compositeSpan() itself is given no y.
    void paint(benchmark::State& state)
    {
        // One span serves all rows and is not refilled, so a row starts from the result of the one
        // before.
        std::vector<RGBI> span(kSize, RGBI::fromLanes(20, 40, 60, 255));
        for (auto _ : state) {
            for (int32_t y = 0; y < kSize; ++y) {
                raster.setRow(y);
                fill.compositeSpan(&fill, 0, kSize, span.data());
            }
            benchmark::DoNotOptimize(span.data());
        }
        // An iteration is 512 * 512 pixels, or 0.262144 megapixels; kIsRate divides the total by
        // the elapsed time.
        state.counters["Mpx/s"]
            = benchmark::Counter(double(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
    }
    testing::TestRasterHost host;
    PixelBuffer buffer { kSize, kSize, PixelBuffer::kARGB32 };
    RRaster raster { &host };
    RColor fill;
};

void BM_ShaderFill512(benchmark::State& state)
{
    FillBench bench;
    // The fill gets a raw pointer to this interpreter, so the instance has to stay alive while
    // paint() runs.
    auto instance = createShaderInterpreters(gradientKernel(), true);
    bench.fill.setType(RColor::kShader);
    // The cast relies on the type set just above; typeData has to be read after setType(), not
    // before.
    auto* data = static_cast<ShaderFillData*>(bench.fill.typeData);
    data->matrix.setFixedIdentity();
    data->shader = instance.get();
    bench.fill.buildCache(&bench.raster);
    bench.paint(state);
}

void BM_BitmapFill512(benchmark::State& state)
{
    FillBench bench;
    testing::MemoryFillBitmap texture(kSize, kSize);
    // Red and green follow the coordinates and start again at 256: the pixel at (300, 10) is
    // 0xff2c0a80.
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
            texture.set32(x, y, 0xff000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 128);
    MATRIX identity {};
    identity.setFixedIdentity();
    bench.fill.setBitmap(nullptr, &texture, identity, false, false);
    // 65536 is 1.0 in 16.16 fixed point, so a step of one pixel is a step of one texel. It is set
    // after setBitmap() and before the cache is built from the fill.
    bench.fill.bitmapData()->textureMatrix = testing::fixedMatrix(65536, 0, 0, 65536, 0, 0);
    bench.fill.buildCache(&bench.raster);
    bench.paint(state);
}

BENCHMARK(BM_ShaderFill512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitmapFill512)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry

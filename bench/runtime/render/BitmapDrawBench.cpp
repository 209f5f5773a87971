// The hot paths of BitmapData.draw and colorTransform on 1024 x 1024 transparent bitmaps, in
// megapixels of target per second, beside pixman in the same run: a 512 x 512 bitmap drawn at twice
// its size over the target (unsmoothed and smoothed; pixman's OVER composite through a scaling
// transform with the nearest and the bilinear filter), and an alpha-only colour transform of the
// whole bitmap (pixman's SRC composite through a solid mask of the same alpha) beside a colour
// transform with offsets, which pixman has no operation for.
#include "runtime/movie/BitmapDraw.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RasterHost.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(TAPESTRY_BENCH_PIXMAN)
#include <pixman.h>
#endif

namespace tapestry {
namespace {

constexpr int32_t kSize = 1024;
constexpr int32_t kSourceSize = kSize / 2;

struct MemoryBitmapHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
};

// Content of the newest version: float matrices.
struct BenchRasterHost final : RasterHost {
    int32_t contentVersion() const override { return 13; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
};

// A pattern of half-transparent and opaque premultiplied pixels.
uint32_t storedAt(int32_t x, int32_t y)
{
    uint32_t alpha = (x + y) % 3 ? 0xff : 0x80;
    return multiplyPixelByAlpha(0xff000000u | uint32_t(x * 7 + y * 3) << 8 | uint32_t(x ^ y), alpha);
}

struct Surfaces {
    MemoryBitmapHost host;
    BenchRasterHost rasterHost;
    BitmapDataSurface* source = new BitmapDataSurface(&host, kSourceSize, kSourceSize, true, 0, true);
    BitmapDataSurface* target = new BitmapDataSurface(&host, kSize, kSize, true, 0x80336699, true);
    Surfaces()
    {
        PixelBuffer& pixels = *source->pixels();
        for (int32_t y = 0; y < kSourceSize; ++y) {
            for (int32_t x = 0; x < kSourceSize; ++x)
                pixels.fillRect({ x, x + 1, y, y + 1 }, storedAt(x, y));
        }
    }
    ~Surfaces()
    {
        source->release(nullptr);
        target->release(nullptr);
    }
};

void reportPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

// With TAPESTRY_SCENE_DUMP set to a folder, each benchmark first does its work once more on fresh
// bitmaps for each case below and writes the target's pixels there (<name>.raw, rows of 32-bit
// pixels), so that a change can be checked to leave every pixel as it was.
void dumpTarget(const std::string& name, const PixelBuffer& pixels)
{
    const char* folder = std::getenv("TAPESTRY_SCENE_DUMP");
    if (!folder)
        return;
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < pixels.height(); ++y) {
        for (int32_t x = 0; x < pixels.width(); ++x)
            words.push_back(pixels.pixelAt(x, y));
    }
    std::string path = std::string(folder) + "/" + name + ".raw";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(words.data(), sizeof(uint32_t), words.size(), file);
        std::fclose(file);
    }
}

// Draws at scales, rotations and offsets that take the edges of the source and its partial
// pixels, with and without smoothing, each over a fresh target.
void dumpDraws(int32_t smoothing)
{
    if (!std::getenv("TAPESTRY_SCENE_DUMP"))
        return;
    struct Case {
        double a, b, c, d;
        int32_t tx, ty;
    };
    static constexpr Case kCases[] = { { 2, 0, 0, 2, 0, 0 }, { 1.3, 0, 0, 0.7, 333, -170 },
        { 1.6, 0.9, -0.9, 1.6, 7000, -900 }, { -1.5, 0, 0, 1.5, 15000, 50 }, { 0.4, 0, 0, 0.4, 10, 10 } };
    int32_t index = 0;
    for (const Case& c : kCases) {
        Surfaces surfaces;
        DrawTransform transform = DrawTransform::identity(&surfaces.rasterHost);
        transform.matrix.setA(c.a);
        transform.matrix.setB(c.b);
        transform.matrix.setC(c.c);
        transform.matrix.setD(c.d);
        transform.matrix.tx = c.tx;
        transform.matrix.ty = c.ty;
        for (int32_t pass = 0; pass < 2; ++pass)
            drawBitmapSurface(*surfaces.target, *surfaces.source, transform, { 0, kSize, 0, kSize }, smoothing, 1,
                surfaces.rasterHost);
        dumpTarget("Draw" + std::to_string(index++) + "_" + std::to_string(smoothing), *surfaces.target->pixels());
    }
}

// The source at twice its size: draw(source, new Matrix(2, 0, 0, 2)) at the lowest quality, one
// sample per pixel as pixman takes.
void DrawBitmapScaled(benchmark::State& state)
{
    Surfaces surfaces;
    DrawTransform transform = DrawTransform::identity(&surfaces.rasterHost);
    transform.matrix.setA(2);
    transform.matrix.setD(2);
    const int32_t smoothing = static_cast<int32_t>(state.range(0));
    dumpDraws(smoothing);
    for (auto _ : state) {
        drawBitmapSurface(
            *surfaces.target, *surfaces.source, transform, { 0, kSize, 0, kSize }, smoothing, 1, surfaces.rasterHost);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(DrawBitmapScaled)->Arg(0)->Arg(1)->ArgName("smoothed")->Unit(benchmark::kMillisecond);

// The transform over the source's pattern of alphas and colours drawn into the target.
void dumpColorTransform(const std::string& name, const ColorTransform& transform)
{
    if (!std::getenv("TAPESTRY_SCENE_DUMP"))
        return;
    Surfaces surfaces;
    DrawTransform twice = DrawTransform::identity(&surfaces.rasterHost);
    twice.matrix.setA(2);
    twice.matrix.setD(1.5);
    drawBitmapSurface(*surfaces.target, *surfaces.source, twice, { 0, kSize, 0, kSize }, 0, 1, surfaces.rasterHost);
    colorTransformRect(*surfaces.target->pixels(), { 3, kSize - 5, 1, kSize }, transform, nullptr);
    dumpTarget(name, *surfaces.target->pixels());
}

void ColorTransformAlpha(benchmark::State& state)
{
    Surfaces surfaces;
    ColorTransform transform = ColorTransform::identity();
    transform.alphaMultiplier = 128;
    transform.classify();
    dumpColorTransform("ColorTransformAlpha", transform);
    for (auto _ : state) {
        colorTransformRect(*surfaces.target->pixels(), { 0, kSize, 0, kSize }, transform, nullptr);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(ColorTransformAlpha)->Unit(benchmark::kMillisecond);

void ColorTransformWithOffsets(benchmark::State& state)
{
    Surfaces surfaces;
    ColorTransform transform = ColorTransform::identity();
    transform.redMultiplier = 200;
    transform.greenOffset = 16;
    transform.classify();
    dumpColorTransform("ColorTransformWithOffsets", transform);
    for (auto _ : state) {
        colorTransformRect(*surfaces.target->pixels(), { 0, kSize, 0, kSize }, transform, nullptr);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(ColorTransformWithOffsets)->Unit(benchmark::kMillisecond);

#if defined(TAPESTRY_BENCH_PIXMAN)

struct PixmanImages {
    pixman_image_t* source
        = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSourceSize, kSourceSize, nullptr, kSourceSize * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, nullptr, kSize * 4);
    pixman_image_t* copy = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, nullptr, kSize * 4);
    PixmanImages()
    {
        uint32_t* data = pixman_image_get_data(source);
        for (int32_t y = 0; y < kSourceSize; ++y) {
            for (int32_t x = 0; x < kSourceSize; ++x)
                data[y * kSourceSize + x] = storedAt(x, y);
        }
        pixman_fill(
            pixman_image_get_data(target), kSize, 32, 0, 0, kSize, kSize, multiplyPixelByAlpha(0xff336699, 0x80));
    }
    ~PixmanImages()
    {
        pixman_image_unref(source);
        pixman_image_unref(target);
        pixman_image_unref(copy);
    }
};

void PixmanDrawBitmapScaled(benchmark::State& state)
{
    PixmanImages images;
    pixman_transform_t half;
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(images.source, &half);
    pixman_image_set_filter(images.source, state.range(0) ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, images.source, nullptr, images.target, 0, 0, 0, 0, 0, 0, kSize, kSize);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PixmanDrawBitmapScaled)->Arg(0)->Arg(1)->ArgName("smoothed")->Unit(benchmark::kMillisecond);

void PixmanColorTransformAlpha(benchmark::State& state)
{
    PixmanImages images;
    pixman_color_t half { 0, 0, 0, 0x8000 };
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, images.target, mask, images.copy, 0, 0, 0, 0, 0, 0, kSize, kSize);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    reportPixels(state);
}
BENCHMARK(PixmanColorTransformAlpha)->Unit(benchmark::kMillisecond);

#endif

} // namespace
} // namespace tapestry

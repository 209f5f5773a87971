// The blur filter on a 1024 x 768 premultiplied ARGB image at quality 1 and 3 and blur sizes 4, 16
// and 64, in megapixels per second, beside pixman in the same run (its separable convolution filter
// with the same box kernel, one box per axis, composited with SRC), beside a plain separable
// box blur with running sums (two passes, one box per axis, the columns walked with a stride) and
// beside the plain loop walking memory row by row with as many boxes per axis as the quality.
// The glow filter (its blur, the colour fill of the blurred alpha and the source over it) at the
// same sizes, and the convolution filter with 3 x 3 and 5 x 5 kernels beside pixman's convolution
// filter with the same kernel.
#include "runtime/render/bitmaps/BlurFilter.h"
#include "runtime/render/bitmaps/ConvolutionFilter.h"
#include "runtime/render/bitmaps/DropShadowFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RasterTables.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(TAPESTRY_BENCH_PIXMAN)
#include <pixman.h>
#endif

namespace tapestry {
namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

std::vector<uint32_t> image()
{
    std::mt19937 random(7);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (uint32_t& pixel : pixels) {
        uint32_t alpha = random() % 256;
        pixel = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= (random() % (alpha + 1)) << shift;
    }
    return pixels;
}

void reportPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_BlurFilter(benchmark::State& state)
{
    InitRasterTables();
    auto pixels = image();
    PixelBuffer source(kWidth, kHeight, PixelBuffer::kARGB32);
    PixelBuffer destination(kWidth, kHeight, PixelBuffer::kARGB32);
    for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(source.row(y), pixels.data() + static_cast<size_t>(y) * kWidth, kWidth * 4);
    BlurFilter filter;
    filter.quality = static_cast<int32_t>(state.range(0));
    filter.blurX = filter.blurY = static_cast<double>(state.range(1));
    SRECT all { 0, kWidth, 0, kHeight };
    int32_t mx = filter.marginX(FilterScale {});
    int32_t my = filter.marginY(FilterScale {});
    // The output over the destination: source pixel (x, y) lands on (x, y).
    SRECT dest { -2 * mx, kWidth, -2 * my, kHeight };
    if (const char* folder = std::getenv("TAPESTRY_SCENE_DUMP"); folder && state.range(1) == 4) {
        // With TAPESTRY_SCENE_DUMP set to a folder, the outputs at blur sizes of every kind (powers
        // of two and not, fractional, wider than the SIMD step takes) are written there first
        // (Blur<quality>_<size>.raw, rows of 32-bit pixels), so that a change can be checked to
        // leave every pixel as it was.
        for (double size : { 1.5, 2.0, 3.7, 4.0, 9.0, 16.0, 20.5, 64.0, 100.0, 140.0 }) {
            BlurFilter sized;
            sized.quality = filter.quality;
            sized.blurX = size;
            sized.blurY = size * 0.75;
            const int32_t sx = sized.marginX(FilterScale {});
            const int32_t sy = sized.marginY(FilterScale {});
            const SRECT at { -2 * sx, kWidth, -2 * sy, kHeight };
            sized.apply(&source, all, &destination, at, all, FilterScale {}, nullptr);
            std::string path
                = std::string(folder) + "/Blur" + std::to_string(filter.quality) + "_" + std::to_string(size) + ".raw";
            if (FILE* file = std::fopen(path.c_str(), "wb")) {
                for (int32_t y = 0; y < kHeight; ++y)
                    std::fwrite(destination.row(y), 4, kWidth, file);
                std::fclose(file);
            }
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.apply(&source, all, &destination, dest, all, FilterScale {}, nullptr));
    reportPixels(state);
}
BENCHMARK(BM_BlurFilter)->ArgsProduct({ { 1, 3 }, { 4, 16, 64 } });

// One box of width size along rows, then along columns, with running sums per channel.
void boxLine(const uint32_t* in, uint32_t* out, int32_t n, int64_t step, int32_t radius)
{
    uint32_t sums[4] = {};
    auto add = [&](uint32_t pixel, int sign) {
        for (int k = 0; k < 4; ++k)
            sums[k] += static_cast<uint32_t>(sign) * (pixel >> (8 * k) & 0xff);
    };
    auto at = [&](int32_t i) { return i < 0 || i >= n ? 0u : in[i * step]; };
    for (int32_t i = -radius; i <= radius; ++i)
        add(at(i), 1);
    uint32_t reciprocal = (1u << 24) / static_cast<uint32_t>(2 * radius + 1) + 1;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t pixel = 0;
        for (int k = 0; k < 4; ++k)
            pixel |= (sums[k] * reciprocal >> 24) << (8 * k);
        out[i * step] = pixel;
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

void BM_PlainBoxBlur(benchmark::State& state)
{
    auto pixels = image();
    std::vector<uint32_t> middle(pixels.size());
    std::vector<uint32_t> out(pixels.size());
    int32_t radius = static_cast<int32_t>(state.range(0)) / 2;
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y)
            boxLine(pixels.data() + int64_t { y } * kWidth, middle.data() + int64_t { y } * kWidth, kWidth, 1, radius);
        for (int32_t x = 0; x < kWidth; ++x)
            boxLine(middle.data() + x, out.data() + x, kHeight, kWidth, radius);
        benchmark::DoNotOptimize(out.data());
    }
    reportPixels(state);
}
BENCHMARK(BM_PlainBoxBlur)->Arg(4)->Arg(16)->Arg(64);

// The same boxes walking memory row by row: passes boxes along each row, then passes boxes down the
// columns with a running sum per channel of every column, a whole row added and one taken away for
// each output row.
void boxColumns(const uint32_t* in, uint32_t* out, int32_t width, int32_t height, int32_t radius)
{
    std::vector<uint32_t> sums(static_cast<size_t>(width) * 4);
    auto row = [&](int32_t y) { return y < 0 || y >= height ? nullptr : in + int64_t { y } * width; };
    auto add = [&](const uint32_t* pixels, uint32_t sign) {
        if (!pixels)
            return;
        for (int32_t x = 0; x < width; ++x) {
            for (int k = 0; k < 4; ++k)
                sums[static_cast<size_t>(x) * 4 + k] += sign * (pixels[x] >> (8 * k) & 0xff);
        }
    };
    for (int32_t y = -radius; y <= radius; ++y)
        add(row(y), 1);
    uint32_t reciprocal = (1u << 24) / static_cast<uint32_t>(2 * radius + 1) + 1;
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* to = out + int64_t { y } * width;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            for (int k = 0; k < 4; ++k)
                pixel |= (sums[static_cast<size_t>(x) * 4 + k] * reciprocal >> 24) << (8 * k);
            to[x] = pixel;
        }
        add(row(y + radius + 1), 1);
        add(row(y - radius), static_cast<uint32_t>(-1));
    }
}

// Arguments: passes (the quality), box size.
void BM_PlainRowWiseBoxBlur(benchmark::State& state)
{
    auto pixels = image();
    std::vector<uint32_t> a(pixels.size());
    std::vector<uint32_t> b(pixels.size());
    const auto passes = static_cast<int32_t>(state.range(0));
    const int32_t radius = static_cast<int32_t>(state.range(1)) / 2;
    for (auto _ : state) {
        const uint32_t* from = pixels.data();
        uint32_t* to = a.data();
        auto flip = [&] {
            from = to;
            to = to == a.data() ? b.data() : a.data();
        };
        for (int32_t pass = 0; pass < passes; ++pass, flip()) {
            for (int32_t y = 0; y < kHeight; ++y)
                boxLine(from + int64_t { y } * kWidth, to + int64_t { y } * kWidth, kWidth, 1, radius);
        }
        for (int32_t pass = 0; pass < passes; ++pass, flip())
            boxColumns(from, to, kWidth, kHeight, radius);
        benchmark::DoNotOptimize(from);
    }
    reportPixels(state);
}
BENCHMARK(BM_PlainRowWiseBoxBlur)->ArgsProduct({ { 1, 3 }, { 4, 16, 64 } });

struct FilterImages {
    FilterImages()
        : source(kWidth, kHeight, PixelBuffer::kARGB32)
        , destination(kWidth, kHeight, PixelBuffer::kARGB32)
    {
        InitRasterTables();
        auto pixels = image();
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(source.row(y), pixels.data() + static_cast<size_t>(y) * kWidth, kWidth * 4);
    }
    PixelBuffer source;
    PixelBuffer destination;
};

void BM_GlowFilter(benchmark::State& state)
{
    FilterImages images;
    GlowFilter filter;
    filter.quality = static_cast<int32_t>(state.range(0));
    filter.blurX = filter.blurY = static_cast<double>(state.range(1));
    SRECT all { 0, kWidth, 0, kHeight };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            filter.apply(&images.source, all, &images.destination, all, all, FilterScale {}, nullptr));
    reportPixels(state);
}
BENCHMARK(BM_GlowFilter)->ArgsProduct({ { 1, 3 }, { 4, 16 } });

// A sharpening kernel of the size: the centre weighs more than the sum of the rest.
std::vector<float> sharpenKernel(int32_t size)
{
    std::vector<float> kernel(static_cast<size_t>(size * size), -1.0f);
    kernel[static_cast<size_t>(size * size / 2)] = static_cast<float>(size * size);
    return kernel;
}

void BM_ConvolutionFilter(benchmark::State& state)
{
    FilterImages images;
    const int32_t size = static_cast<int32_t>(state.range(0));
    ConvolutionFilter filter;
    filter.resetMatrix(size, size);
    filter.matrix = sharpenKernel(size);
    filter.divisor = 1.0f;
    filter.preserveAlpha = false;
    SRECT all { 0, kWidth, 0, kHeight };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            filter.apply(&images.source, all, &images.destination, all, all, FilterScale {}, nullptr));
    reportPixels(state);
}
BENCHMARK(BM_ConvolutionFilter)->Arg(3)->Arg(5);

#if defined(TAPESTRY_BENCH_PIXMAN)
// pixman's composite (SRC) of the image through the filter with its parameters.
void runPixmanFilter(benchmark::State& state, pixman_filter_t filter, const std::vector<pixman_fixed_t>& params)
{
    auto pixels = image();
    std::vector<uint32_t> out(pixels.size());
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, out.data(), kWidth * 4);
    pixman_image_set_filter(src, filter, params.data(), static_cast<int>(params.size()));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(dst);
    pixman_image_unref(src);
    reportPixels(state);
}

void BM_PixmanBoxConvolution(benchmark::State& state)
{
    int32_t size = static_cast<int32_t>(state.range(0)) | 1;
    std::vector<pixman_fixed_t> params { pixman_int_to_fixed(size), pixman_int_to_fixed(size), 0, 0 };
    for (int32_t i = 0; i < 2 * size; ++i)
        params.push_back(pixman_double_to_fixed(1.0 / size));
    runPixmanFilter(state, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params);
}
BENCHMARK(BM_PixmanBoxConvolution)->Arg(4)->Arg(16)->Arg(64);

void BM_PixmanConvolution(benchmark::State& state)
{
    const int32_t size = static_cast<int32_t>(state.range(0));
    std::vector<pixman_fixed_t> params { pixman_int_to_fixed(size), pixman_int_to_fixed(size) };
    for (float weight : sharpenKernel(size))
        params.push_back(pixman_double_to_fixed(weight));
    runPixmanFilter(state, PIXMAN_FILTER_CONVOLUTION, params);
}
BENCHMARK(BM_PixmanConvolution)->Arg(3)->Arg(5);
#endif

} // namespace
} // namespace tapestry

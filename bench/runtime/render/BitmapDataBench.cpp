// The pixel work of BitmapData's natives on 1024 x 1024 transparent bitmaps, in megapixels per
// second, beside pixman in the same run: getPixel32 and setPixel32 loops over every pixel (straight
// ARGB to and from premultiplied storage; pixman's side reads and writes its a8r8g8b8 image's words
// with the same conversions), copyPixels of the whole bitmap onto another (pixman_blt) and fillRect
// of the whole bitmap (pixman_fill).
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

#if defined(TAPESTRY_BENCH_PIXMAN)
#include <pixman.h>
#endif

namespace tapestry {
namespace {

// One pass over a bitmap is 1,048,576 pixels, the amount reportPixels counts for each iteration.
constexpr int32_t kSize = 1024;

// Memory buffers and every size allowed: what the natives' surfaces get from a player.
struct MemoryBitmapHost final : BitmapDataHost {
    bool isValidBitmapSize(int32_t, int32_t) override { return true; }
    std::unique_ptr<PixelBuffer> createPixelBuffer(int32_t width, int32_t height, uint32_t format, uint32_t) override
    {
        return std::make_unique<PixelBuffer>(width, height, format);
    }
};

// The surfaces are given up with release and not deleted. The host is declared first because both
// are constructed with its address, and it is still there when the destructor releases them.
struct Surfaces {
    MemoryBitmapHost host;
    // Half-transparent, so reading a pixel has to undo a real premultiplication. PixmanImages
    // fills its first image with the same colour and alpha.
    BitmapDataSurface* first = new BitmapDataSurface(&host, kSize, kSize, true, 0x80336699, true);
    BitmapDataSurface* second = new BitmapDataSurface(&host, kSize, kSize, true, 0xff000000, true);
    ~Surfaces()
    {
        first->release(nullptr);
        second->release(nullptr);
    }
};

// Counts 1.048576 megapixels per iteration, and kIsRate divides by the elapsed time: 100
// iterations in half a second give about 210 Mpx/s.
void reportPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

// A straight ARGB colour that varies by pixel with alpha fixed at 0x80. The largest value, at x =
// y = 1023, is 7161 + 1023 = 8184, giving 0x80001ff8, so the red byte stays 0.
uint32_t colourAt(int32_t x, int32_t y) { return 0x80000000u | (uint32_t(x * 7 + y) & 0xffffff); }

void GetPixel32(benchmark::State& state)
{
    Surfaces surfaces;
    for (auto _ : state) {
        // Adding up the pixels gives every read a use, so the loop cannot be optimized away. The
        // sum may wrap, which is well defined for unsigned values and does no harm here.
        uint32_t sum = 0;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x)
                sum += surfaces.first->getPixel32(x, y);
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPixels(state);
}
BENCHMARK(GetPixel32)->Unit(benchmark::kMillisecond);

void SetPixel32(benchmark::State& state)
{
    Surfaces surfaces;
    for (auto _ : state) {
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x)
                surfaces.first->setPixel32(x, y, colourAt(x, y));
        }
        // Makes the compiler treat the written pixels as observed, so that it keeps the stores of
        // every iteration.
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(SetPixel32)->Unit(benchmark::kMillisecond);

void CopyPixels(benchmark::State& state)
{
    Surfaces surfaces;
    // Edges come as left, right, top, bottom, with right and bottom just past the last pixel.
    SRECT all { 0, kSize, 0, kSize };
    for (auto _ : state) {
        // Filled in by copyPixels and then handed to markChanged, so the cost of reporting the
        // change is part of the time.
        SRECT changed;
        copyPixels(*surfaces.first->pixels(), *surfaces.second->pixels(), all, { 0, 0 }, nullptr, nullptr, true,
            &changed, nullptr);
        surfaces.second->markChanged(changed, true);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(CopyPixels)->Unit(benchmark::kMillisecond);

void FillRect(benchmark::State& state)
{
    Surfaces surfaces;
    SRECT all { 0, kSize, 0, kSize };
    // The buffer's fillRect takes a stored, premultiplied word, not a straight colour: alpha 0x80
    // with each channel about halved. It is worked out once, outside the timed loop.
    uint32_t stored = multiplyPixelByAlpha(0xff204060, 0x80);
    for (auto _ : state) {
        surfaces.first->pixels()->fillRect(all, stored);
        surfaces.first->markChanged(all, true);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(FillRect)->Unit(benchmark::kMillisecond);

#if defined(TAPESTRY_BENCH_PIXMAN)

// With null bits pixman allocates the pixels itself and frees them at the last unref. The row
// length here is in bytes, 4096 for 1024 pixels.
struct PixmanImages {
    pixman_image_t* first = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, nullptr, kSize * 4);
    pixman_image_t* second = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, nullptr, kSize * 4);
    PixmanImages()
    {
        // Unlike image creation, pixman_fill takes its stride in 32-bit words, hence kSize and not
        // kSize * 4.
        pixman_fill(
            pixman_image_get_data(first), kSize, 32, 0, 0, kSize, kSize, multiplyPixelByAlpha(0xff336699, 0x80));
    }
    ~PixmanImages()
    {
        pixman_image_unref(first);
        pixman_image_unref(second);
    }
};

void PixmanGetPixel32(benchmark::State& state)
{
    PixmanImages images;
    const uint32_t* data = pixman_image_get_data(images.first);
    // The image reports its stride in bytes; dividing by 4 gives the step for indexing the
    // uint32_t data.
    int32_t stride = pixman_image_get_stride(images.first) / 4;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x)
                sum += unpremultiplyPixel(data[y * stride + x]);
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPixels(state);
}
BENCHMARK(PixmanGetPixel32)->Unit(benchmark::kMillisecond);

void PixmanSetPixel32(benchmark::State& state)
{
    PixmanImages images;
    uint32_t* data = pixman_image_get_data(images.first);
    int32_t stride = pixman_image_get_stride(images.first) / 4;
    for (auto _ : state) {
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                uint32_t c = colourAt(x, y);
                // The alpha is made opaque before multiplying, so the result's alpha comes out as
                // c's own 0x80 and is not scaled twice.
                data[y * stride + x] = multiplyPixelByAlpha(c | 0xff000000, c >> 24);
            }
        }
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PixmanSetPixel32)->Unit(benchmark::kMillisecond);

void PixmanBlt(benchmark::State& state)
{
    PixmanImages images;
    for (auto _ : state) {
        // Both strides are in words and both depths are 32 bits; then come the source corner, the
        // destination corner and the size. The first image is copied onto the second, as in
        // CopyPixels.
        pixman_blt(pixman_image_get_data(images.first), pixman_image_get_data(images.second), kSize, kSize, 32, 32, 0,
            0, 0, 0, kSize, kSize);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PixmanBlt)->Unit(benchmark::kMillisecond);

void PixmanFill(benchmark::State& state)
{
    PixmanImages images;
    // The same word as in FillRect, so both sides write identical pixels.
    uint32_t stored = multiplyPixelByAlpha(0xff204060, 0x80);
    for (auto _ : state) {
        pixman_fill(pixman_image_get_data(images.first), kSize, 32, 0, 0, kSize, kSize, stored);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PixmanFill)->Unit(benchmark::kMillisecond);

#endif

} // namespace
} // namespace tapestry

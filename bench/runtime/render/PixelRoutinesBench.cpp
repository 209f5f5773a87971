// The smoothed-bitmap span samplers and the premultiplied row blend, in megapixels per second, beside
// pixman in the same run: its bilinear-filtered composite of a scaled a8r8g8b8 image and its OVER
// of one a8r8g8b8 image onto another. Both sides do the same work: a 256 x 256 output sampled from
// a 256 x 256 source scaled by 0.7 (interpolation only), and a 256 x 256 blend of half-transparent
// premultiplied pixels.
#include "runtime/render/raster/BilinearSpanSampler.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#if defined(TAPESTRY_BENCH_PIXMAN)
#include <pixman.h>
#endif

namespace tapestry {
namespace {

// Times two kinds of pixel loop, bilinear sampling and source-over blending, on a 256 x 256
// output. Both sides draw their pixels from the same seeded generator, and timeOver gives our
// blend and pixman's one shared harness that restores the destination between passes. The pixman
// half is compiled only when TAPESTRY_BENCH_PIXMAN is defined.
constexpr int32_t kSize = 256;
// A 16.16 fixed-point step: 0xB333 is 45875, and 45875 / 65536 is just under 0.7.
constexpr int32_t kStep = 0xB333; // 0.7 texels per output pixel

std::vector<uint32_t> premultipliedPixels(uint32_t seed, bool translucent)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize);
    for (uint32_t& pixel : pixels) {
        // Translucent alpha runs from 64 to 191.
        uint32_t alpha = translucent ? 0x40 + random() % 0x80 : 255;
        pixel = alpha << 24;
        // Taking the remainder by alpha + 1 keeps a channel at or below its alpha, as
        // premultiplied pixels require: alpha 100 gives 0 to 100.
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= (random() % (alpha + 1)) << shift;
    }
    return pixels;
}

void reportPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

template <bool Packed> void sampleImage(benchmark::State& state)
{
    std::vector<uint32_t> source = premultipliedPixels(1, true);
    // The unpacked sampler is given two words per output pixel, the packed one a single word; the
    // row offsets below use the same factor.
    std::vector<uint32_t> out(static_cast<size_t>(kSize) * kSize * (Packed ? 1 : 2));
    BilinearSpanRecord record;
    record.dx = kStep;
    record.lastColumn = kSize - 1;
    record.lastRow = kSize - 1;
    // The wrap steps lead from the last column or row back to the first: 255 columns back, and 255
    // rows of 1024 bytes, or 261,120 bytes, back. The last sample lies near 0.5 + 255 * 0.7 = 179,
    // so this run stays inside the source.
    record.columnWrap = 1 - kSize;
    record.rowWrap = -kSize * 4 * (kSize - 1);
    record.base = reinterpret_cast<const uint8_t*>(source.data());
    record.rowBytes = kSize * 4;
    record.count = kSize;
    for (auto _ : state) {
        for (int32_t row = 0; row < kSize; ++row) {
            // Position and destination are set anew for each row; the other fields hold for the
            // whole image. 0x8000 is half a texel.
            record.x = 0x8000;
            record.y = row * kStep + 0x8000;
            record.destination = out.data() + static_cast<size_t>(row) * kSize * (Packed ? 1 : 2);
            if (Packed)
                BilinearSpanSamplerPacked(record);
            else
                BilinearSpanSampler(record);
        }
        benchmark::DoNotOptimize(out.data());
    }
    reportPixels(state);
}

void BM_BilinearSpanSampler(benchmark::State& state) { sampleImage<false>(state); }
void BM_BilinearSpanSamplerPacked(benchmark::State& state) { sampleImage<true>(state); }
BENCHMARK(BM_BilinearSpanSampler);
BENCHMARK(BM_BilinearSpanSamplerPacked);

// Times the blend that setup(source, destination) returns, over a fresh copy of the destination
// each time (assignment into the same storage, outside the timing).
template <typename Setup> void timeOver(benchmark::State& state, Setup setup)
{
    std::vector<uint32_t> source = premultipliedPixels(2, true);
    std::vector<uint32_t> under = premultipliedPixels(3, false);
    std::vector<uint32_t> destination = under;
    // The blend may keep pointers into both vectors, so they are declared before it and must not
    // reallocate while it lives.
    auto blend = setup(source, destination);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this each pass would blend over the result of the last. The sizes are equal, so
        // the storage stays where it is.
        destination = under;
        state.ResumeTiming();
        blend();
        benchmark::DoNotOptimize(destination.data());
    }
    reportPixels(state);
}

void BM_BlendRowSrcOver(benchmark::State& state)
{
    timeOver(state, [](std::vector<uint32_t>& source, std::vector<uint32_t>& destination) {
        return [&source, &destination] {
            for (int32_t row = 0; row < kSize; ++row) {
                RowConvertRecord record;
                record.destination = destination.data() + static_cast<size_t>(row) * kSize;
                record.source = source.data() + static_cast<size_t>(row) * kSize;
                record.count = kSize;
                blendRowSrcOverSimd(record);
            }
        };
    });
}
BENCHMARK(BM_BlendRowSrcOver);

#if defined(TAPESTRY_BENCH_PIXMAN)
// The image uses the vector's memory without copying it, so the vector must outlive the image.
pixman_image_t* imageOver(std::vector<uint32_t>& pixels)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, pixels.data(), kSize * 4);
}

void BM_PixmanBilinearComposite(benchmark::State& state)
{
    std::vector<uint32_t> source = premultipliedPixels(1, true);
    std::vector<uint32_t> out(static_cast<size_t>(kSize) * kSize);
    pixman_image_t* src = imageOver(source);
    pixman_image_t* dst = imageOver(out);
    pixman_transform_t transform;
    // pixman's transform leads from output to source in 16.16, so it takes the same step as our
    // sampler.
    pixman_transform_init_scale(&transform, kStep, kStep);
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSize, kSize);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(dst);
    pixman_image_unref(src);
    reportPixels(state);
}
BENCHMARK(BM_PixmanBilinearComposite);

void BM_PixmanOver(benchmark::State& state)
{
    timeOver(state, [](std::vector<uint32_t>& source, std::vector<uint32_t>& destination) {
        // Shared ownership lets the returned lambda be copied and still drop each image once, when
        // its last copy goes.
        std::shared_ptr<pixman_image_t> src(imageOver(source), pixman_image_unref);
        std::shared_ptr<pixman_image_t> dst(imageOver(destination), pixman_image_unref);
        return [src, dst] {
            pixman_image_composite32(PIXMAN_OP_OVER, src.get(), nullptr, dst.get(), 0, 0, 0, 0, 0, 0, kSize, kSize);
        };
    });
}
BENCHMARK(BM_PixmanOver);
#endif

} // namespace
} // namespace tapestry

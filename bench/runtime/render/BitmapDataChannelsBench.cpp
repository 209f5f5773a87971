// BitmapData's threshold and paletteMap kernels on 1024 x 1024 transparent bitmaps, in megapixels
// per second, each beside a plain loop doing the same per-pixel work over a vector of words. No peer
// library has these operations (pixman has neither a masked comparison nor per-channel tables), so
// the plain loops show what the kernels' clipping, locking and row addressing cost on top of the
// arithmetic.
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tapestry {
namespace {

constexpr int32_t kSize = 1024;
constexpr SRECT kAll { 0, kSize, 0, kSize };

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Premultiplied pixels of every alpha, the same for the kernels' buffers and the plain loops.
std::vector<uint32_t> randomWords()
{
    std::vector<uint32_t> words(size_t(kSize) * kSize);
    uint32_t state = 12345;
    for (uint32_t& word : words) {
        uint32_t colour = nextRandom(state);
        word = multiplyPixelByAlpha(colour | 0xff000000u, colour >> 24);
    }
    return words;
}

struct Buffers {
    PixelBuffer source { kSize, kSize, PixelBuffer::kARGB32 };
    PixelBuffer destination { kSize, kSize, PixelBuffer::kARGB32 };
    Buffers()
    {
        std::vector<uint32_t> words = randomWords();
        source.lockPixels(nullptr, 0);
        int32_t stride = 0;
        uint8_t* first = source.pixelAddress(kAll, stride);
        for (int32_t y = 0; y < kSize; ++y)
            std::memcpy(first + int64_t { y } * stride, &words[size_t(y) * kSize], size_t(kSize) * 4);
        source.unlockPixels(0);
        destination.fillRect(kAll, 0);
    }
};

std::array<std::array<uint32_t, 256>, 4> randomTables()
{
    std::array<std::array<uint32_t, 256>, 4> tables {};
    uint32_t state = 777;
    for (auto& table : tables) {
        for (uint32_t& entry : table)
            entry = nextRandom(state);
    }
    return tables;
}

void reportPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

// ">=" on the alpha byte, copying the unselected source words.
constexpr uint32_t kThreshold = 0x80000000u;
constexpr uint32_t kMask = 0xff000000u;
constexpr int32_t kGreaterOrEqual = 5;
const uint32_t kColour = multiplyPixelByAlpha(0xffff0000u, 0x80);

void Threshold(benchmark::State& state)
{
    Buffers buffers;
    for (auto _ : state) {
        uint32_t count = BitmapDataSurface::threshold(
            &buffers.source, &buffers.destination, kAll, { 0, 0 }, kThreshold, kColour, kMask, kGreaterOrEqual, true);
        benchmark::DoNotOptimize(count);
    }
    reportPixels(state);
}
BENCHMARK(Threshold)->Unit(benchmark::kMillisecond);

void PlainThreshold(benchmark::State& state)
{
    std::vector<uint32_t> source = randomWords();
    std::vector<uint32_t> destination(source.size());
    for (auto _ : state) {
        uint32_t count = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            bool selected = (source[i] & kMask) >= (kThreshold & kMask);
            destination[i] = selected ? kColour : source[i];
            count += selected;
        }
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PlainThreshold)->Unit(benchmark::kMillisecond);

void PaletteMap(benchmark::State& state)
{
    Buffers buffers;
    auto tables = randomTables();
    for (auto _ : state) {
        BitmapDataSurface::paletteMap(&buffers.source, &buffers.destination, kAll, { 0, 0 }, tables[0].data(),
            tables[1].data(), tables[2].data(), tables[3].data());
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PaletteMap)->Unit(benchmark::kMillisecond);

void PlainPaletteMap(benchmark::State& state)
{
    std::vector<uint32_t> source = randomWords();
    std::vector<uint32_t> destination(source.size());
    auto tables = randomTables();
    for (auto _ : state) {
        for (size_t i = 0; i < source.size(); ++i) {
            uint32_t s = unpremultiplyPixel(source[i]);
            uint32_t sum
                = tables[0][(s >> 16) & 0xff] + tables[1][(s >> 8) & 0xff] + tables[2][s & 0xff] + tables[3][s >> 24];
            destination[i] = multiplyPixelByAlpha(sum | 0xff000000u, sum >> 24);
        }
        benchmark::ClobberMemory();
    }
    reportPixels(state);
}
BENCHMARK(PlainPaletteMap)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry

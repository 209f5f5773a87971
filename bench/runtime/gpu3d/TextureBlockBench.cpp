// The software block decoders on 2048 x 2048 levels (DXT5 and ETC1) beside libsquish's decompression
// and a plain table decoder of the same blocks, and the DXT5 compressor on a 1024 x 1024 bitmap,
// alone and with background workers, beside libsquish's fastest (range fit) compression.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/gpu3d/TextureBlockCompressor.h"
#include "runtime/gpu3d/TextureBlockDecoders.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace tapestry;
using Bytes = std::vector<uint8_t>;

// Both sizes are multiples of four, so a level is made of whole blocks: 2048 / 4 = 512 blocks each
// way, 262,144 in all. The plain decoders below depend on that.
constexpr int32_t kLevel = 2048;
constexpr int32_t kBitmap = 1024;

// The fixed seed gives the same bytes in each run, so timings can be compared. Random blocks also
// send the decoders through their different block modes in an unpredictable order.
Bytes randomBytes(size_t size)
{
    std::mt19937 random(2048);
    Bytes bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// A bitmap of gradients, bands and noise (bgra).
Bytes testBitmap(int32_t size)
{
    std::mt19937 random(1024);
    Bytes pixels(static_cast<size_t>(size) * size * 4);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            // One value from -4 to 4 is shared by the channels of a pixel.
            const int32_t noise = static_cast<int32_t>(random() % 9) - 4;
            // The ramp ends at 1023 * 255 / 1024 = 254, and noise of 4 would take it to 258, hence
            // the clamp.
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / size + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / size + noise, 0, 255));
            // Tiles 13 wide and 11 high repeat in threes. At (0, 0) the sum is 0 and the value is
            // a flat 230; at (13, 0) it is 1, giving 124 to 132, which needs no clamp.
            p[2] = static_cast<uint8_t>(((x / 13 + y / 11) % 3) ? 128 + noise : 230);
            p[3] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (2 * size) + noise, 0, 255));
        }
    return pixels;
}

// Built on the first call and then kept, so the DXT5 decoders being compared read identical
// blocks.
const Bytes& dxt5Level()
{
    static const Bytes level = randomBytes(blockLevelBytes(BlockEncoding::Dxt5, kLevel, kLevel));
    return level;
}

const Bytes& etc1Level()
{
    static const Bytes level = randomBytes(blockLevelBytes(BlockEncoding::Etc1, kLevel, kLevel));
    return level;
}

// One iteration decodes 4,194,304 pixels, about 4.19 Mpixel. The division by 1e6 sets the unit,
// and kIsRate makes the library divide the total by the elapsed time.
void setDecodeCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kLevel * kLevel);
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kLevel * kLevel / 1e6, benchmark::Counter::kIsRate);
}

void BM_Dxt5Decode(benchmark::State& state)
{
    // Four bytes per pixel, allocated before the loop so that the allocation is not timed.
    Bytes out(static_cast<size_t>(kLevel) * kLevel * 4);
    for (auto _ : state) {
        decodeDxt5Blocks(dxt5Level().data(), dxt5Level().size(), out.data(), kLevel, kLevel);
        benchmark::DoNotOptimize(out.data());
    }
    setDecodeCounters(state);
}
BENCHMARK(BM_Dxt5Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dxt5DecodeSquish(benchmark::State& state)
{
    Bytes out(static_cast<size_t>(kLevel) * kLevel * 4);
    for (auto _ : state) {
        // libsquish takes no input length; it works out how many blocks to read from the width,
        // height and format, so the level must be complete.
        squish::DecompressImage(out.data(), kLevel, kLevel, dxt5Level().data(), squish::kDxt5);
        benchmark::DoNotOptimize(out.data());
    }
    setDecodeCounters(state);
}
BENCHMARK(BM_Dxt5DecodeSquish)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain way: per block a colour table of four entries and an alpha table of eight, then one
// lookup per pixel, with no care for the edges (whole blocks only).
void plainDxt5(const uint8_t* blocks, uint8_t* out, int32_t size)
{
    const int32_t across = size / 4;
    for (int32_t by = 0; by < size / 4; ++by)
        for (int32_t bx = 0; bx < across; ++bx, blocks += 16) {
            // The first two entries are the stored end points, and the loop fills entries 2 to 7.
            // With 200 then 60 the first is larger, so six blends follow, starting at (6 * 200 +
            // 60) / 7 = 180. With 60 then 200 there are four blends, starting at (4 * 60 + 200) /
            // 5 = 88, and the last two entries are 0 and 255.
            uint8_t alpha[8] = { blocks[0], blocks[1] };
            for (int32_t i = 1; i < 7; ++i)
                alpha[i + 1] = blocks[0] > blocks[1] ? static_cast<uint8_t>(((7 - i) * blocks[0] + i * blocks[1]) / 7)
                    : i < 5                          ? static_cast<uint8_t>(((5 - i) * blocks[0] + i * blocks[1]) / 5)
                                                     : static_cast<uint8_t>(i == 5 ? 0 : 255);
            // The end colours are 16-bit little-endian values with 5, 6 and 5 bits, blue in the
            // lowest.
            const uint32_t c0 = blocks[8] | (blocks[9] << 8), c1 = blocks[10] | (blocks[11] << 8);
            uint8_t colour[4][4];
            for (int32_t e = 0; e < 2; ++e) {
                const uint32_t c = e ? c1 : c0;
                // Repeating the top bits in the freed low bits stretches the range fully: 31
                // becomes 248 | 7 = 255, where a bare shift would stop at 248.
                colour[e][0] = static_cast<uint8_t>(((c & 31) << 3) | ((c & 31) >> 2));
                colour[e][1] = static_cast<uint8_t>((((c >> 5) & 63) << 2) | (((c >> 5) & 63) >> 4));
                colour[e][2] = static_cast<uint8_t>((((c >> 11) & 31) << 3) | (((c >> 11) & 31) >> 2));
            }
            // DXT5 colour has no three-colour mode, so the order of c0 and c1 is not tested. Ends
            // of 255 and 0 give 170 and 85.
            for (int32_t k = 0; k < 3; ++k) {
                colour[2][k] = static_cast<uint8_t>((2 * colour[0][k] + colour[1][k]) / 3);
                colour[3][k] = static_cast<uint8_t>((colour[0][k] + 2 * colour[1][k]) / 3);
            }
            // Sixteen 3-bit indices fill six bytes, lowest byte first. Each byte is widened before
            // its shift, which reaches 40 and would not fit in 32 bits.
            uint64_t alphaBits = 0;
            for (int32_t i = 0; i < 6; ++i)
                alphaBits |= static_cast<uint64_t>(blocks[2 + i]) << (8 * i);
            // Sixteen 2-bit indices. The last byte is made unsigned first, since shifting it by 24
            // as an int could run into the sign bit.
            const uint32_t colourBits
                = blocks[12] | (blocks[13] << 8) | (blocks[14] << 16) | (static_cast<uint32_t>(blocks[15]) << 24);
            for (int32_t i = 0; i < 16; ++i) {
                // Pixels run row by row within the block: i = 6 is row 1, column 2. For block (1,
                // 0) of a 2048 level that is byte (2048 + 4 + 2) * 4 = 8216.
                uint8_t* p = out + ((static_cast<size_t>(by) * 4 + i / 4) * size + bx * 4 + i % 4) * 4;
                const uint8_t* c = colour[(colourBits >> (2 * i)) & 3];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                p[3] = alpha[(alphaBits >> (3 * i)) & 7];
            }
        }
}

void BM_Dxt5DecodePlainTable(benchmark::State& state)
{
    Bytes out(static_cast<size_t>(kLevel) * kLevel * 4);
    for (auto _ : state) {
        plainDxt5(dxt5Level().data(), out.data(), kLevel);
        benchmark::DoNotOptimize(out.data());
    }
    setDecodeCounters(state);
}
BENCHMARK(BM_Dxt5DecodePlainTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Etc1Decode(benchmark::State& state)
{
    Bytes out(static_cast<size_t>(kLevel) * kLevel * 4);
    for (auto _ : state) {
        decodeEtc1Blocks(etc1Level().data(), etc1Level().size(), out.data(), kLevel, kLevel);
        benchmark::DoNotOptimize(out.data());
    }
    setDecodeCounters(state);
}
BENCHMARK(BM_Etc1Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain way for ETC1: both base colours, then per pixel its half's table entry, clamped.
void plainEtc1(const uint8_t* blocks, uint8_t* out, int32_t size)
{
    // Columns follow the 2-bit selector used below: its low bit picks the larger step and its high
    // bit the negative one.
    static const int32_t table[8][4] = { { 2, 8, -2, -8 }, { 5, 17, -5, -17 }, { 9, 29, -9, -29 }, { 13, 42, -13, -42 },
        { 18, 60, -18, -60 }, { 24, 80, -24, -80 }, { 33, 106, -33, -106 }, { 47, 183, -47, -183 } };
    // The 3-bit offset read as two's complement: 4 stands for -4 and 7 for -1.
    static const int32_t offsets[8] = { 0, 1, 2, 3, -4, -3, -2, -1 };
    for (int32_t by = 0; by < size / 4; ++by)
        for (int32_t bx = 0; bx < size / 4; ++bx, blocks += 8) {
            int32_t base[2][3];
            for (int32_t c = 0; c < 3; ++c) {
                // This bit selects how the two base colours are stored. When set, a 5-bit value
                // and a small offset: 0x8F gives a = 17 and b = 17 - 1 = 16, widened to 140 and
                // 132. The mask wraps a sum outside 0 to 31, which random bytes do produce.
                if (blocks[3] & 2) {
                    const int32_t a = blocks[c] >> 3, b = (a + offsets[blocks[c] & 7]) & 31;
                    base[0][c] = (a << 3) | (a >> 2);
                    base[1][c] = (b << 3) | (b >> 2);
                } else {
                    // Otherwise each half has its own 4 bits, and 17 maps 0 to 15 exactly onto 0
                    // to 255: 0x8F gives 136 and 255.
                    base[0][c] = (blocks[c] >> 4) * 17;
                    base[1][c] = (blocks[c] & 15) * 17;
                }
            }
            // Selector bytes are big-endian here, unlike the DXT5 indices. The upper 16 bits hold
            // each selector's high bit and the lower 16 its low bit.
            const uint32_t bits
                = (static_cast<uint32_t>(blocks[4]) << 24) | (blocks[5] << 16) | (blocks[6] << 8) | blocks[7];
            for (int32_t x = 0; x < 4; ++x)
                for (int32_t y = 0; y < 4; ++y) {
                    // The lowest bit of byte 3 splits the block into top and bottom halves when
                    // set, left and right when clear.
                    const int32_t half = (blocks[3] & 1) ? y >= 2 : x >= 2;
                    // ETC1 numbers its pixels down the columns: x = 1, y = 2 is pixel 6, whose
                    // selector is in bits 22 and 6.
                    const int32_t i = 4 * x + y;
                    const int32_t d = table[half ? (blocks[3] >> 2) & 7 : blocks[3] >> 5]
                                           [((bits >> (16 + i)) & 1) * 2 + ((bits >> i) & 1)];
                    uint8_t* p = out + ((static_cast<size_t>(by) * 4 + y) * size + bx * 4 + x) * 4;
                    // The block stores red first and the output is blue first, so the channel
                    // index runs backwards. The clamp is needed because a step can be as large as
                    // 183 either way.
                    p[0] = static_cast<uint8_t>(std::clamp(base[half][2] + d, 0, 255));
                    p[1] = static_cast<uint8_t>(std::clamp(base[half][1] + d, 0, 255));
                    p[2] = static_cast<uint8_t>(std::clamp(base[half][0] + d, 0, 255));
                    p[3] = 255;
                }
        }
}

void BM_Etc1DecodePlainTable(benchmark::State& state)
{
    Bytes out(static_cast<size_t>(kLevel) * kLevel * 4);
    for (auto _ : state) {
        plainEtc1(etc1Level().data(), out.data(), kLevel);
        benchmark::DoNotOptimize(out.data());
    }
    setDecodeCounters(state);
}
BENCHMARK(BM_Etc1DecodePlainTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worker pool enters the runtime, which needs the heap. A pool of n + 1 processors offers n
// workers (one is always left free).
BackgroundThreadManager* workerPool(int32_t workers)
{
    // A static initialiser runs once, however many pools are asked for, and it comes before the
    // first pool is made.
    static const bool heap = [] {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
        return true;
    }();
    (void)heap;
    // Pools stay alive between benchmark runs, so starting threads is not paid for again. The
    // count is used directly as the index and must stay within 0 to 15.
    static std::unique_ptr<BackgroundThreadManager> pools[16];
    if (!pools[workers])
        pools[workers] = std::make_unique<BackgroundThreadManager>(workers + 1);
    return pools[workers].get();
}

const Bytes& bitmap()
{
    static const Bytes pixels = testBitmap(kBitmap);
    return pixels;
}

// Arg 0: workers beside the calling thread (0: the caller alone, without a pool).
void BM_Dxt5Compress(benchmark::State& state)
{
    const int32_t workers = static_cast<int32_t>(state.range(0));
    BackgroundThreadManager* pool = workers ? workerPool(workers) : nullptr;
    for (auto _ : state) {
        // Declared inside the loop, so releasing the previous result is part of the measured time.
        std::unique_ptr<uint8_t[]> blocks;
        size_t length = 0;
        compressTextureBlocks(bitmap().data(), kBitmap, kBitmap, kBitmap * 4, 5, &blocks, &length, pool);
        benchmark::DoNotOptimize(blocks.get());
    }
    state.SetItemsProcessed(state.iterations() * kBitmap * kBitmap);
}
// Real time matters with the pool: by default the library reports the CPU time of the calling
// thread, which would leave out the workers' share.
BENCHMARK(BM_Dxt5Compress)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dxt5CompressSquishRangeFit(benchmark::State& state)
{
    Bytes rgba(bitmap().size());
    // libsquish reads red first while the bitmap is blue first, so red and blue are swapped. This
    // is done before the loop and not timed.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bitmap()[i + 2];
        rgba[i + 1] = bitmap()[i + 1];
        rgba[i + 2] = bitmap()[i];
        rgba[i + 3] = bitmap()[i + 3];
    }
    Bytes blocks(static_cast<size_t>(squish::GetStorageRequirements(kBitmap, kBitmap, squish::kDxt5)));
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), kBitmap, kBitmap, blocks.data(), squish::kDxt5 | squish::kColourRangeFit);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kBitmap * kBitmap);
}
BENCHMARK(BM_Dxt5CompressSquishRangeFit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

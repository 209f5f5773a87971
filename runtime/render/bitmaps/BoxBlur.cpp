#include "runtime/render/bitmaps/BoxBlur.h"

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace tapestry {

namespace {

bool isPowerOfTwo(uint32_t value) { return (value & (value - 1)) == 0; }

// The base-2 logarithm of a power of two (0 for 0), bit by bit from masks.
int32_t log2OfPowerOfTwo(uint32_t p)
{
    int32_t log = 0;
    if (p & 0xaaaaaaaau)
        log |= 1;
    if (p & 0xccccccccu)
        log |= 2;
    if (p & 0xf0f0f0f0u)
        log |= 4;
    if (p & 0xff00ff00u)
        log |= 8;
    if (p >= 65536)
        log |= 16;
    return log;
}

// A 32-bit pixel widened to four 16-bit lanes (channel k in lane k) and a byte as one lane. Window
// sums stay below 65536 per lane and every intermediate step stays non-negative, so lanes never
// carry or borrow into each other.
struct Pixel32 {
    using Element = uint32_t;
    static constexpr int kLanes = 4;
    static uint64_t widen(uint32_t p)
    {
        uint64_t lanes = p;
        lanes = (lanes | lanes << 16) & 0x0000ffff0000ffffull;
        return (lanes | lanes << 8) & 0x00ff00ff00ff00ffull;
    }
};

struct Pixel8 {
    using Element = uint8_t;
    static constexpr int kLanes = 1;
    static uint64_t widen(uint8_t p) { return p; }
};

template <class Px> typename Px::Element narrow(uint64_t sum, const BoxBlurSetup& setup)
{
    // A zero alpha sum (a zero byte sum) means every premultiplied channel is zero.
    if ((sum >> (16 * (Px::kLanes - 1)) & 0xffff) == 0)
        return 0;
    if (Px::kLanes == 4 && setup.shift) {
        // The shift is below 8 (W is at most 253), so the low byte of each shifted lane comes from
        // its own lane: all four at once, then packed into bytes.
        uint64_t lanes = (sum >> setup.shift) & 0x00ff00ff00ff00ffull;
        lanes = (lanes | lanes >> 8) & 0x0000ffff0000ffffull;
        return static_cast<typename Px::Element>(lanes | lanes >> 16);
    }
    uint32_t out = 0;
    for (int k = 0; k < Px::kLanes; ++k) {
        uint32_t lane = static_cast<uint32_t>(sum >> (16 * k)) & 0xffff;
        uint32_t value = setup.shift ? lane >> setup.shift : lane * static_cast<uint32_t>(setup.recip24) >> 24;
        out |= (value & 0xff) << (8 * k);
    }
    return static_cast<typename Px::Element>(out);
}

template <class Px> void store(uint8_t* at, typename Px::Element value) { std::memcpy(at, &value, sizeof value); }

// One box pass over line[0..n-1] into out (outputs step bytes apart). S holds f times the sum of the
// 2h + 2 pixels from i - h - 1 to i + h; output i is S - (f - m) p[i - h - 1] + m p[i + h + 1].
template <class Px>
void boxPass(const typename Px::Element* line, int32_t n, uint8_t* out, int64_t step, const BoxBlurSetup& setup)
{
    const int32_t h = setup.half - 1;
    const uint64_t f = uint64_t { 1 } << setup.subpixelShift;
    const uint64_t m = static_cast<uint64_t>(setup.fractionWeight);
    const uint64_t fm = static_cast<uint64_t>(setup.wholeMinusFraction);
    auto at = [&](int64_t j) { return Px::widen(line[std::clamp<int64_t>(j, 0, n - 1)]); };
    uint64_t sum = 0;
    for (int64_t j = -int64_t { h } - 1; j <= h; ++j)
        sum += f * at(j);
    auto emitFrom = [&](int64_t i, uint64_t leaving, uint64_t entering) {
        store<Px>(out + i * step, narrow<Px>(sum - fm * leaving + m * entering, setup));
        sum = sum - f * leaving + f * entering;
    };
    auto emit = [&](int64_t i) { emitFrom(i, at(i - h - 1), at(i + h + 1)); };
    int64_t i = 0;
    int64_t middleEnd = std::min<int64_t>(int64_t { setup.half } + std::max(setup.middle, 0), n);
    for (; i < std::min<int64_t>(setup.half, n); ++i)
        emit(i);
    if constexpr (Px::kLanes == 4) {
        if (setup.half < 64 && setup.shift == 0 && setup.middle > 0 && rasterUsesSimd()) {
            BoxBlurStepRecord record;
            record.source = line + i - h - 1;
            record.destination = out + i * step;
            record.enter = static_cast<uint16_t>(m);
            record.leave = static_cast<uint16_t>(fm);
            record.stride = static_cast<int32_t>(step);
            record.count = setup.middle + 2 * setup.half;
            record.radius = setup.half;
            record.multiplier = static_cast<uint32_t>(setup.recip24);
            record.shift = static_cast<int16_t>(setup.subpixelShift);
            record.sums02 = static_cast<uint32_t>(sum & 0xffff) | static_cast<uint32_t>(sum >> 32 & 0xffff) << 16;
            record.sums13 = static_cast<uint32_t>(sum >> 16 & 0xffff) | static_cast<uint32_t>(sum >> 48 & 0xffff) << 16;
            boxBlurStepSimd(record);
            sum = uint64_t { record.sums02 & 0xffff } | uint64_t { record.sums13 & 0xffff } << 16
                | uint64_t { record.sums02 >> 16 } << 32 | uint64_t { record.sums13 >> 16 } << 48;
            i = middleEnd;
        }
    }
    // The middle windows lie inside the line: no clamping.
    for (; i < middleEnd; ++i)
        emitFrom(i, Px::widen(line[i - h - 1]), Px::widen(line[i + h + 1]));
    for (; i < n; ++i)
        emit(i);
}

template <class Px>
void boxBlurPass(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst, int64_t dstColumnBytes, int32_t n, int32_t rows,
    int32_t passes, double b)
{
    using Element = typename Px::Element;
    constexpr int64_t kSize = sizeof(Element);
    if (passes <= 0 || n <= 0 || rows <= 0)
        return;
    BoxBlurSetup setup;
    if (!setupBoxBlur(n, b, setup)) {
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* from = src + r * srcRowBytes;
            uint8_t* to = dst + r * kSize;
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(to + i * dstColumnBytes, from + i * kSize, kSize);
        }
        return;
    }
    if (kSize == 4 && n >= 0x40000000)
        tbgc::abortTooLarge();
    std::unique_ptr<Element[]> lines[2];
    if (passes > 1) {
        lines[0] = std::make_unique<Element[]>(static_cast<size_t>(n));
        lines[1] = std::make_unique<Element[]>(static_cast<size_t>(n));
    }
    // The last pass of a group of rows goes to lines of a block, which is then written out
    // transposed a group of consecutive destination elements at a time (a cache line of 32-bit
    // pixels), rather than one element a column apart per output; without room for the block each
    // row is written out as it is blurred.
    constexpr int32_t kGroup = 16;
    std::unique_ptr<Element[]> block(new (std::nothrow) Element[static_cast<size_t>(n) * kGroup]);
    for (int32_t first = 0; first < rows; first += kGroup) {
        const int32_t group = std::min(kGroup, rows - first);
        for (int32_t r = first; r < first + group; ++r) {
            const auto* input = reinterpret_cast<const Element*>(src + r * srcRowBytes);
            std::unique_ptr<Element[]> copy;
            if (reinterpret_cast<uintptr_t>(input) % alignof(Element) != 0) {
                copy = std::make_unique<Element[]>(static_cast<size_t>(n));
                std::memcpy(copy.get(), src + r * srcRowBytes, static_cast<size_t>(n) * kSize);
                input = copy.get();
            }
            for (int32_t pass = 0; pass < passes; ++pass) {
                if (pass == passes - 1 && !block) {
                    boxPass<Px>(input, n, dst + r * kSize, dstColumnBytes, setup);
                } else if (pass == passes - 1) {
                    boxPass<Px>(
                        input, n, reinterpret_cast<uint8_t*>(block.get() + int64_t { r - first } * n), kSize, setup);
                } else {
                    Element* line = lines[pass & 1].get();
                    boxPass<Px>(input, n, reinterpret_cast<uint8_t*>(line), kSize, setup);
                    input = line;
                }
            }
        }
        if (!block)
            continue;
        for (int64_t i = 0; i < n; ++i) {
            Element column[kGroup];
            for (int32_t k = 0; k < group; ++k)
                column[k] = block[k * int64_t { n } + i];
            std::memcpy(
                dst + i * dstColumnBytes + int64_t { first } * kSize, column, static_cast<size_t>(group) * kSize);
        }
    }
}

} // namespace

bool setupBoxBlur(int32_t n, double b, BoxBlurSetup& setup)
{
    b = std::min(b, 254.0);
    b = std::min(b, n * 0.5);
    if (!(b > 1.0))
        return false;
    int32_t s = b < 2 ? 6 : b < 4 ? 5 : b < 8 ? 4 : b < 16 ? 3 : b < 32 ? 2 : b < 64 ? 1 : 0;
    uint32_t f = 1u << s;
    double g = b * 0.5 - 0.5;
    auto h = static_cast<uint32_t>(g);
    auto m = static_cast<uint32_t>(g * f - double(h) * f);
    uint32_t w = f + 2 * f * h + 2 * m;
    setup.half = static_cast<int32_t>(h + 1);
    setup.span = static_cast<int32_t>(2 * h + 2);
    setup.recip24 = static_cast<int32_t>(16777216u / w + 1);
    setup.edgeWeight = static_cast<int32_t>(2 * f * (h + 1));
    setup.subpixelShift = s;
    setup.fractionWeight = static_cast<int32_t>(m);
    setup.wholeMinusFraction = static_cast<int32_t>(f - m);
    setup.shiftM = isPowerOfTwo(m) ? log2OfPowerOfTwo(m) : 0;
    setup.shiftFM = isPowerOfTwo(f - m) ? log2OfPowerOfTwo(f - m) : 0;
    setup.shift = isPowerOfTwo(w) && setup.shiftM == setup.shiftFM ? log2OfPowerOfTwo(w) : 0;
    setup.middle = n - static_cast<int32_t>(2 * h + 2);
    return true;
}

void boxBlurPass32(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst, int64_t dstColumnBytes, int32_t n,
    int32_t rows, int32_t passes, double b)
{
    boxBlurPass<Pixel32>(src, srcRowBytes, dst, dstColumnBytes, n, rows, passes, b);
}

void boxBlurPass8(const uint8_t* src, int64_t srcRowBytes, uint8_t* dst, int64_t dstColumnStep, int32_t n, int32_t rows,
    int32_t passes, double b)
{
    boxBlurPass<Pixel8>(src, srcRowBytes, dst, dstColumnStep, n, rows, passes, b);
}

} // namespace tapestry

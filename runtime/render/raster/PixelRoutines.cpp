/*
 * Does integer arithmetic on the four bytes of 32-bit pixels: scaling by alpha and its reverse,
 * opaque copies, source-over rows and the inner step of a running-sum blur. Where a vector path
 * stands beside a scalar one, both wrap and saturate at the same widths, so a change to one must
 * be made in the other to keep their pixels equal. The blur keeps its sums in the caller's record,
 * which lets a later call continue from them.
 */
#include "runtime/render/raster/PixelRoutines.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tapestry {

namespace {

constexpr std::array<uint32_t, 256> makeUnpremultiplyTable()
{
    std::array<uint32_t, 256> table {};
    // Entry 0 is skipped to avoid dividing by zero and stays 0. Entry 128 is 510, and entry 255 is
    // 256, which stands for a factor of 1.
    for (uint32_t i = 1; i < 256; ++i)
        table[i] = 65280 / i;
    return table;
}

} // namespace

constinit const std::array<uint32_t, 256> UnpremultiplyTable = makeUnpremultiplyTable();

uint32_t multiplyPixelByAlpha(uint32_t pixel, uint32_t alpha)
{
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return pixel;
    uint32_t result = 0;
    // Expects alpha up to 255: the largest sum is then 65025 + 254 + 128 = 65407, so a result
    // never spills into the next byte. Channel 200 with alpha 128 gives t = 25600 and (25600 + 100
    // + 128) >> 8 = 100.
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t t = ((pixel >> shift) & 0xff) * alpha;
        result |= ((t + ((t + 127) >> 8) + 128) >> 8) << shift;
    }
    return result;
}

uint32_t unpremultiplyPixel(uint32_t pixel)
{
    uint32_t alpha = pixel >> 24;
    if (pixel == 0 || alpha == 255)
        return pixel;
    uint32_t r = UnpremultiplyTable[alpha];
    uint32_t result = pixel & 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = (pixel >> shift) & 0xff;
        // Channel 64 under alpha 128 gives (64 * 510 + 127) >> 8 = 127. A channel larger than its
        // alpha wraps: 200 gives 398, kept as 142.
        result |= (((channel * r + 127) >> 8) & 0xff) << shift;
    }
    return result;
}

double degreesToRadians(double angle) { return fmodOrNaN(angle, 360.0) * 3.141592653589793 / 180.0; }

namespace {

inline void storePixel(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

// source c + min((destination c * (256 - sa)) >> 8, 255) per byte, the sum wrapping in 8 bits.
inline uint32_t blendOver(uint32_t source, uint32_t destination)
{
    // Counting from 256 keeps the destination exact at alpha 0 and drops it completely at alpha
    // 255, where 255 * 1 >> 8 is 0. With alpha 128, source 64 over destination 200 gives 64 + (200
    // * 128 >> 8) = 164.
    uint32_t inverse = 256 - (source >> 24);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t scaled = std::min<uint32_t>(((destination >> shift & 0xff) * inverse) >> 8, 255);
        result |= (((source >> shift) + scaled) & 0xff) << shift;
    }
    return result;
}

// Eight pixels at once: source + blendOver's scaled destination, per byte.
inline void blendOver8(const uint8_t* source, uint8_t* destination)
{
#if defined(__SSE2__)
    // 16-bit lanes hold every product (at most 255 * 256); packus saturates the shifted product to
    // 8 bits and add_epi8 wraps, as blendOver does.
    const __m128i zero = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + half * 16));
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + half * 16));
        // 256 - alpha, spread over the four channel lanes of each pixel.
        __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(256), _mm_srli_epi32(src, 24));
        // Each 32-bit lane now holds the factor in both halves; the unpacks below double it again,
        // giving four equal 16-bit factors per pixel.
        inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        __m128i inverseLow = _mm_unpacklo_epi32(inverse, inverse);
        __m128i inverseHigh = _mm_unpackhi_epi32(inverse, inverse);
        // Interleaving with zero widens the bytes to 16 bits. The shift must be the logical one,
        // as products reach 65280 and an arithmetic shift would take them for negative.
        __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), inverseLow), 8);
        __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), inverseHigh), 8);
        __m128i blended = _mm_add_epi8(src, _mm_packus_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + half * 16), blended);
    }
#else
    uint32_t src[8];
    uint32_t dst[8];
    std::memcpy(src, source, sizeof src);
    std::memcpy(dst, destination, sizeof dst);
    for (int k = 0; k < 8; ++k)
        dst[k] = blendOver(src[k], dst[k]);
    std::memcpy(destination, dst, sizeof dst);
#endif
}

// Shifts a 16-bit channel left by shift, or right by -shift, wrapping in 16 bits.
inline uint16_t shifted(uint32_t channel, int32_t shift)
{
    return static_cast<uint16_t>(shift >= 0 ? channel << shift : channel >> -shift);
}

} // namespace

void copyRowOpaqueSimd(const RowConvertRecord& record)
{
    auto* dst = static_cast<uint8_t*>(record.destination);
    const auto* src = static_cast<const uint8_t*>(record.source);
    int32_t count = std::max(record.count, 0);
    int32_t i = 0;
    // Single pixels until the destination is 16-byte aligned, three of them for an address 4 past
    // a boundary. A destination that is not 4-byte aligned never gets there, and this loop then
    // converts the whole row.
    for (; i < count && reinterpret_cast<uintptr_t>(dst + int64_t { i } * 4) % 16; ++i)
        storePixel(dst + int64_t { i } * 4, loadTexel32(src + int64_t { i } * 4) | 0xff000000u);
    for (; i + 16 <= count; i += 16) {
        uint32_t block[16];
        std::memcpy(block, src + int64_t { i } * 4, sizeof block);
        for (uint32_t& pixel : block)
            pixel |= 0xff000000u;
        std::memcpy(dst + int64_t { i } * 4, block, sizeof block);
    }
    for (; i < count; ++i)
        storePixel(dst + int64_t { i } * 4, loadTexel32(src + int64_t { i } * 4) | 0xff000000u);
}

void blendRowSrcOverSimd(const RowConvertRecord& record)
{
    auto* dst = static_cast<uint8_t*>(record.destination);
    const auto* src = static_cast<const uint8_t*>(record.source);
    int32_t count = std::max(record.count, 0);
    int32_t i = 0;
    while (i < count) {
        uint32_t alpha = loadTexel32(src + int64_t { i } * 4) >> 24;
        if (alpha == 0) {
            while (i < count && !(loadTexel32(src + int64_t { i } * 4) >> 24))
                ++i;
        } else if (alpha == 255) {
            int32_t start = i;
            while (i < count && loadTexel32(src + int64_t { i } * 4) >> 24 == 255)
                ++i;
            // memmove keeps this copy defined even when source and destination are the same row.
            std::memmove(dst + int64_t { start } * 4, src + int64_t { start } * 4, static_cast<size_t>(i - start) * 4);
        } else if (count - i >= 8) {
            // Only the first of the eight is known to be translucent. Opaque pixels among the rest
            // still come out as the source, since their factor is 1, and transparent ones with
            // zero colour leave the destination as it is.
            blendOver8(src + int64_t { i } * 4, dst + int64_t { i } * 4);
            i += 8;
        } else {
            storePixel(dst + int64_t { i } * 4,
                blendOver(loadTexel32(src + int64_t { i } * 4), loadTexel32(dst + int64_t { i } * 4)));
            ++i;
        }
    }
}

#if defined(__SSE2__)
namespace {

// boxBlurStepSimd with the four channels in the 32-bit lanes of one register: the 16-bit sums are
// the low halves of the lanes (sums and products wrap in 32 bits, which keeps their low 16 bits),
// each output sign-extended from its low half before the multiply, and the top bytes of the four
// products gathered into the pixel.
__attribute__((target("avx2"))) void boxBlurStepWide(BoxBlurStepRecord& record)
{
    // Lane k holds channel k, taken alternately from the two packed words. The caller must have
    // checked for AVX2 before coming here.
    __m128i sums
        = _mm_setr_epi32(static_cast<int32_t>(record.sums02 & 0xffff), static_cast<int32_t>(record.sums13 & 0xffff),
            static_cast<int32_t>(record.sums02 >> 16), static_cast<int32_t>(record.sums13 >> 16));
    const __m128i enter = _mm_set1_epi32(record.enter);
    const __m128i leave = _mm_set1_epi32(record.leave);
    const __m128i multiplier = _mm_set1_epi32(static_cast<int32_t>(record.multiplier));
    const bool left = record.shift >= 0;
    const __m128i count = _mm_cvtsi32_si128(left ? record.shift : -record.shift);
    const __m128i topBytes = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    // Negative when the radius is too large for count, and the loop then does nothing. A count of
    // 10 with radius 2 gives 6 outputs and reads up to source[5 + 4], the last pixel.
    const int64_t outputs = int64_t { record.count } - 2 * int64_t { record.radius };
    const int64_t ahead = 2 * int64_t { record.radius };
    const uint32_t* source = record.source;
    uint8_t* destination = record.destination;
    const int64_t stride = record.stride;
    for (int64_t i = 0; i < outputs; ++i) {
        const __m128i l = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(source[i])));
        const __m128i e = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(source[i + ahead])));
        // Computed from the sums as they stood before this step; updating them first would weigh
        // the entering and leaving pixels twice.
        __m128i out = _mm_sub_epi32(_mm_add_epi32(sums, _mm_mullo_epi32(enter, e)), _mm_mullo_epi32(leave, l));
        const __m128i step = left ? _mm_sub_epi32(_mm_sll_epi32(e, count), _mm_sll_epi32(l, count))
                                  : _mm_sub_epi32(_mm_srl_epi32(e, count), _mm_srl_epi32(l, count));
        sums = _mm_add_epi32(sums, step);
        // Carries above bit 15 are dropped here and the rest is read as signed, matching the
        // scalar int16 cast.
        out = _mm_srai_epi32(_mm_slli_epi32(out, 16), 16);
        const __m128i scaled = _mm_mullo_epi32(out, multiplier);
        storePixel(
            destination + i * stride, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(scaled, topBytes))));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    // Only the low halves go back; the upper halves of the lanes hold carries that the 16-bit sums
    // do not have.
    record.sums02 = (lanes[0] & 0xffff) | (lanes[2] & 0xffff) << 16;
    record.sums13 = (lanes[1] & 0xffff) | (lanes[3] & 0xffff) << 16;
}

} // namespace
#endif

void boxBlurStepSimd(BoxBlurStepRecord& record)
{
#if defined(__SSE2__)
    if (rasterHasAvx2()) {
        boxBlurStepWide(record);
        return;
    }
#endif
    // Channels 0 to 3 in byte order.
    uint16_t sums[4] = { static_cast<uint16_t>(record.sums02), static_cast<uint16_t>(record.sums13),
        static_cast<uint16_t>(record.sums02 >> 16), static_cast<uint16_t>(record.sums13 >> 16) };
    int64_t outputs = int64_t { record.count } - 2 * int64_t { record.radius };
    int64_t ahead = 2 * int64_t { record.radius };
    for (int64_t i = 0; i < outputs; ++i) {
        uint32_t leaving = record.source[i];
        uint32_t entering = record.source[i + ahead];
        uint32_t pixel = 0;
        for (int k = 0; k < 4; ++k) {
            uint32_t l = leaving >> (8 * k) & 0xff;
            uint32_t e = entering >> (8 * k) & 0xff;
            auto out = static_cast<uint16_t>(sums[k] + record.enter * e - record.leave * l);
            sums[k] = static_cast<uint16_t>(sums[k] + shifted(e, record.shift) - shifted(l, record.shift));
            // The multiplier acts as a fraction of 2^24: 0x400000 divides by 4, so an out of 400
            // gives 400 * 0x400000 >> 24 = 100.
            uint32_t scaled
                = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(out))) * record.multiplier;
            pixel |= (scaled >> 24 & 0xff) << (8 * k);
        }
        storePixel(record.destination + i * record.stride, pixel);
    }
    record.sums02 = uint32_t { sums[0] } | uint32_t { sums[2] } << 16;
    record.sums13 = uint32_t { sums[1] } | uint32_t { sums[3] } << 16;
}

} // namespace tapestry

#include "runtime/render/raster/BilinearSpanSampler.h"

#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/FixedPoint.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tapestry {

namespace {

constexpr uint32_t kLanes = 0x00ff00ff;

// Four pixels in lanes: the texels of each corner and the weights, then the four channels of each
// result as 16-bit lanes (c0, c1, c2, c3 per pixel, the wide format) and packed. Full groups write
// every lane before reading it; a leftover group is value-initialised so its idle lanes are zero.
struct Group {
    uint32_t p00[4];
    uint32_t p01[4];
    uint32_t p10[4];
    uint32_t p11[4];
    uint32_t w00[4];
    uint32_t w01[4];
    uint32_t w10[4];
    uint32_t w11[4];
    alignas(16) uint16_t lanes[16];
    alignas(16) uint32_t packed[4];
};

// Gathers n (1 to 4) pixels from the position (x, y) and advances it; idle lanes stay zero.
inline void gather(const BilinearSpanRecord& r, Group& g, int32_t n, int32_t& x, int32_t& y)
{
#pragma GCC unroll 4
    for (int32_t i = 0; i < n; ++i) {
        int32_t xi = static_cast<int32_t>(static_cast<uint32_t>(x) >> 16);
        int32_t yi = static_cast<int32_t>(static_cast<uint32_t>(y) >> 16);
        assert(xi <= r.lastColumn && yi <= r.lastRow);
        uint32_t fx = (static_cast<uint32_t>(x) >> 8) & 0xff;
        uint32_t fy = (static_cast<uint32_t>(y) >> 8) & 0xff;
        int64_t s = xi == r.lastColumn ? int64_t { r.columnWrap } * 4 : 4;
        int64_t t = yi == r.lastRow ? int64_t { r.rowWrap } : int64_t { r.rowBytes };
        const uint8_t* p00 = r.base + int64_t { yi } * r.rowBytes + int64_t { xi } * 4;
        g.p00[i] = loadTexel32(p00);
        g.p01[i] = loadTexel32(p00 + s);
        g.p10[i] = loadTexel32(p00 + t);
        g.p11[i] = loadTexel32(p00 + t + s);
        g.w00[i] = ((256 - fx) * (256 - fy)) >> 8;
        g.w01[i] = (fx * (256 - fy)) >> 8;
        g.w10[i] = ((256 - fx) * fy) >> 8;
        g.w11[i] = 256 - g.w00[i] - g.w01[i] - g.w10[i];
        x = wrapAdd(x, r.dx);
        y = wrapAdd(y, r.dy);
    }
}

#if defined(__SSE2__)
// Each channel's weighted sum fits a 16-bit lane (the weights add up to 256, so it is at most
// 255 * 256) and the lanes wrap only in intermediate sums, so 16-bit arithmetic gives the exact sums.
inline __m128i weightLanes(const uint32_t* w, int first)
{
    // Broadcast from scalars: a vector load of the weights would wait for their scalar stores.
    return _mm_unpacklo_epi64(
        _mm_set1_epi16(static_cast<int16_t>(w[first])), _mm_set1_epi16(static_cast<int16_t>(w[first + 1])));
}

inline void blend(Group& g)
{
    const __m128i zero = _mm_setzero_si128();
    // Built from the scalars just gathered (a vector load of them would wait for their stores).
    auto texels = [](const uint32_t* p) {
        return _mm_set_epi32(static_cast<int32_t>(p[3]), static_cast<int32_t>(p[2]), static_cast<int32_t>(p[1]),
            static_cast<int32_t>(p[0]));
    };
    const __m128i p00 = texels(g.p00);
    const __m128i p01 = texels(g.p01);
    const __m128i p10 = texels(g.p10);
    const __m128i p11 = texels(g.p11);
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
        auto widen = [&](__m128i p) { return half ? _mm_unpackhi_epi8(p, zero) : _mm_unpacklo_epi8(p, zero); };
        __m128i sum = _mm_mullo_epi16(widen(p00), weightLanes(g.w00, 2 * half));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(widen(p01), weightLanes(g.w01, 2 * half)));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(widen(p10), weightLanes(g.w10, 2 * half)));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(widen(p11), weightLanes(g.w11, 2 * half)));
        halves[half] = _mm_srli_epi16(sum, 8);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(g.lanes), halves[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(g.lanes + 8), halves[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(g.packed), _mm_packus_epi16(halves[0], halves[1]));
}

// The vertical fraction of a span along a texel row, in every 16-bit lane.
struct RowWeights {
    __m128i fy; // the vertical fraction in every lane
    __m128i fyHigh; // fy << 8
    __m128i gy; // 256 - fy
};

// The four weights of the horizontal fractions fx, given as fx << 8 (the position's bits 8-15),
// lane by lane, by high-half products with blend's values exactly: (fx << 8) * gy >> 16 is
// fx * gy >> 8, gx * (fy << 8) >> 16 is gx * fy >> 8, and gx * gy >> 8 is 256 - fx - fy +
// (fx * fy >> 8) since the other terms are multiples of 256.
[[gnu::always_inline]] inline void weightsOf(
    __m128i fxHigh, const RowWeights& rw, __m128i& w00, __m128i& w01, __m128i& w10, __m128i& w11)
{
    const __m128i full = _mm_set1_epi16(256);
    const __m128i gx = _mm_sub_epi16(full, _mm_srli_epi16(fxHigh, 8));
    w01 = _mm_mulhi_epu16(fxHigh, rw.gy);
    w10 = _mm_mulhi_epu16(gx, rw.fyHigh);
    w00 = _mm_add_epi16(_mm_sub_epi16(gx, rw.fy), _mm_mulhi_epu16(fxHigh, rw.fy));
    w11 = _mm_sub_epi16(_mm_sub_epi16(_mm_sub_epi16(full, w00), w01), w10);
}

// The weights of every horizontal fraction for one vertical fraction. Word weights are spread over
// a pixel's channels as its texels lie after one load of a row: w00 (four lanes) and w01 (four
// lanes) for the upper row, w10 and w11 for the lower. Byte weights go with texel pairs
// (interleaveRows): w00, w10 four times, then w01, w11 four times. Worked out for a long span, once
// per thread and vertical fraction: the spans of a row share it, and so do later rows of the same
// fraction while it is among the last few a thread filled (a magnified bitmap's rows cycle through
// a few fractions).
struct FractionTable {
    uint32_t key; // the vertical fraction + 1, plus kByteWeights for byte weights; 0 before the first
    union {
        __m128i weights[256][2];
        __m128i byteWeights[256];
    };
};
constexpr uint32_t kByteWeights = 0x100;
struct FractionTables {
    static constexpr int32_t kCount = 8;
    FractionTable tables[kCount] {};
    // The table the next fraction not among them replaces (the one filled longest ago).
    int32_t next = 0;

    FractionTable* find(uint32_t key)
    {
        for (FractionTable& table : tables) {
            if (table.key == key)
                return &table;
        }
        return nullptr;
    }
    FractionTable& replaced()
    {
        FractionTable& table = tables[next];
        next = (next + 1) % kCount;
        return table;
    }
};
// Made on a thread's first long span.
thread_local std::unique_ptr<FractionTables> t_fractionTables;
// Spans of at least this many groups (a run of 256 pixels) fill the table when it holds another
// vertical fraction; shorter ones work their weights out per group.
constexpr int32_t kTableGroups = 64;

void fillFractionTable(FractionTable& table, uint32_t fraction, const RowWeights& rw)
{
    // Two fractions at a time, k and k + 1, in lanes 0-3 and 4-7.
    __m128i fxHigh = _mm_set_epi16(0x100, 0x100, 0x100, 0x100, 0, 0, 0, 0);
    const __m128i two = _mm_set1_epi16(0x200);
    for (int k = 0; k < 256; k += 2) {
        __m128i w00, w01, w10, w11;
        weightsOf(fxHigh, rw, w00, w01, w10, w11);
        table.weights[k][0] = _mm_unpacklo_epi64(w00, w01);
        table.weights[k][1] = _mm_unpacklo_epi64(w10, w11);
        table.weights[k + 1][0] = _mm_unpackhi_epi64(w00, w01);
        table.weights[k + 1][1] = _mm_unpackhi_epi64(w10, w11);
        fxHigh = _mm_add_epi16(fxHigh, two);
    }
    table.key = fraction + 1;
}

// One pixel at position x by the table: its upper texel pair times (w00, w01) plus its lower pair
// times (w10, w11); the left and right halves of the result still to be added.
[[gnu::always_inline]] inline __m128i tablePixel(
    const uint8_t* row0, const uint8_t* row1, const FractionTable& table, uint32_t x)
{
    const __m128i zero = _mm_setzero_si128();
    const int64_t offset = int64_t { x >> 16 } * 4;
    // table.weights[(x >> 8) & 0xff] in two operations.
    static_assert(sizeof(table.weights[0]) == 32);
    const __m128i* w = reinterpret_cast<const __m128i*>(
        reinterpret_cast<const uint8_t*>(table.weights) + ((x >> 3) & (0xff * sizeof(table.weights[0]))));
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + offset)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + offset)), zero);
    return _mm_add_epi16(_mm_mullo_epi16(top, w[0]), _mm_mullo_epi16(bottom, w[1]));
}

// The finished channels of two table pixels (a in lanes 0-3, b in 4-7): the sums are blend's.
[[gnu::always_inline]] inline __m128i foldPixels(__m128i a, __m128i b)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
}

// The table loop of a packed span, four pixels at a time: tablePixel and foldPixels for each pair,
// packed and stored with orMask. Compiled for processors with AVX2 for the three-operand forms and
// the loads that widen texels as they read them, in 128-bit registers: with two pixels to a 256-bit
// register, the lane inserts cost a processor that splits 256-bit operations in two more than the
// wider products save. Writes groups of four from x on; returns the pixels written.
__attribute__((target("avx2"))) int32_t tablePixelsPacked(const uint8_t* row0, const uint8_t* row1,
    const FractionTable& table, uint32_t x, uint32_t dx, int32_t count, uint32_t* out, uint32_t orMask)
{
    const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(orMask));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i low = foldPixels(tablePixel(row0, row1, table, x), tablePixel(row0, row1, table, x + dx));
        const __m128i high
            = foldPixels(tablePixel(row0, row1, table, x + 2 * dx), tablePixel(row0, row1, table, x + 3 * dx));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(low, high), mask));
        x += 4 * dx;
    }
    return i;
}

// The byte weights of a vertical fraction below 255 (at 255 the lower-right weight of the last
// horizontal fraction is 256, which no byte holds). Each pair of weights adds up to 256 at most, so
// the pair sums of pairPixelsPacked stay within 16 bits. At fraction 0 the lower weights are 0 and
// the upper-left one may be 256: the lower row is then the upper one again, and each upper weight
// is shared between the two copies of its texel.
void fillByteWeights(FractionTable& table, uint32_t fraction)
{
    assert(fraction < 255);
    const uint32_t fy = fraction;
    for (uint32_t fx = 0; fx < 256; ++fx) {
        uint32_t w00 = ((256 - fx) * (256 - fy)) >> 8;
        uint32_t w01 = (fx * (256 - fy)) >> 8;
        uint32_t w10 = ((256 - fx) * fy) >> 8;
        uint32_t w11 = 256 - w00 - w01 - w10;
        if (fy == 0) {
            w10 = w00 / 2;
            w00 -= w10;
            w11 = w01 / 2;
            w01 -= w11;
        }
        assert(w00 < 256 && w11 < 256);
        table.byteWeights[fx] = _mm_unpacklo_epi64(
            _mm_set1_epi16(static_cast<int16_t>(w00 | w10 << 8)), _mm_set1_epi16(static_cast<int16_t>(w01 | w11 << 8)));
    }
    table.key = fraction + 1 + kByteWeights;
}

// The texel pairs of count columns from column on, 8 bytes a column: the bytes of a column's upper
// texel interleaved with its lower texel's, each less 128 (a signed byte), the channels of orMask's
// 0xff bytes at 127 (255 less 128). A 16-byte load at a column holds its texels and its right
// neighbours, each channel beside the same channel of the texel below, the order of the byte
// weights. Reads no texel past column + count - 1.
__attribute__((target("avx2"))) void interleaveRows(
    const uint8_t* row0, const uint8_t* row1, int32_t column, int32_t count, uint8_t* to, uint32_t orMask)
{
    const __m128i flip = _mm_set1_epi8(-128);
    // The least flipped byte of each channel: 127 where orMask's byte is 0xff, -128 (any) where it is
    // 0, each byte twice as the pairs lie.
    const __m128i masks = _mm_set1_epi32(static_cast<int32_t>(orMask));
    const __m128i least = _mm_xor_si128(flip, _mm_unpacklo_epi8(masks, masks));
    const uint8_t* top = row0 + int64_t { column } * 4;
    const uint8_t* bottom = row1 + int64_t { column } * 4;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + int64_t { i } * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + int64_t { i } * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + int64_t { i } * 8),
            _mm_max_epi8(_mm_xor_si128(_mm_unpacklo_epi8(t, b), flip), least));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + int64_t { i } * 8 + 16),
            _mm_max_epi8(_mm_xor_si128(_mm_unpackhi_epi8(t, b), flip), least));
    }
    for (; i < count; ++i) {
        const __m128i t = _mm_cvtsi32_si128(static_cast<int32_t>(loadTexel32(top + int64_t { i } * 4)));
        const __m128i b = _mm_cvtsi32_si128(static_cast<int32_t>(loadTexel32(bottom + int64_t { i } * 4)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + int64_t { i } * 8),
            _mm_max_epi8(_mm_xor_si128(_mm_unpacklo_epi8(t, b), flip), least));
    }
}

// One pixel at position x (its column counted from the first of pairs) by byte weights: its texel
// pairs times the weights, each product pair summed in one step; the left and right pair sums still
// to be added. four and sixteen are the shift counts (see pairPixelsPacked).
__attribute__((target("avx2,bmi2"), always_inline)) inline __m128i pairPixel(
    const uint8_t* pairs, const FractionTable& table, uint32_t x, uint32_t four, uint32_t sixteen)
{
    // table.byteWeights[(x >> 8) & 0xff] in two operations.
    static_assert(sizeof(table.byteWeights[0]) == 16);
    const __m128i* w = reinterpret_cast<const __m128i*>(
        reinterpret_cast<const uint8_t*>(table.byteWeights) + ((x >> four) & (0xff * sizeof(table.byteWeights[0]))));
    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + int64_t { x >> sixteen } * 8));
    return _mm_maddubs_epi16(_mm_load_si128(w), texels);
}

// Two pair pixels' channels less 128 (a in lanes 0-3, b in 4-7). A channel's two pair sums make
// sum - 128 * 256, where sum is blend's weighted sum (the weights add up to 256): shifted down by 8
// bits that is blend's result less 128, which packs into a signed byte without saturating.
__attribute__((target("avx2"), always_inline)) inline __m128i foldPairPixels(__m128i a, __m128i b)
{
    return _mm_srai_epi16(_mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), 8);
}

// Four pixels from x on by pairPixel and foldPairPixels, packed, given back their 128 and stored.
__attribute__((target("avx2,bmi2"), always_inline)) inline void pairGroup(const uint8_t* pairs,
    const FractionTable& table, uint32_t x, uint32_t dx, uint32_t four, uint32_t sixteen, uint32_t* out)
{
    const __m128i low
        = foldPairPixels(pairPixel(pairs, table, x, four, sixteen), pairPixel(pairs, table, x + dx, four, sixteen));
    const __m128i high = foldPairPixels(
        pairPixel(pairs, table, x + 2 * dx, four, sixteen), pairPixel(pairs, table, x + 3 * dx, four, sixteen));
    const __m128i packed = _mm_xor_si128(_mm_packs_epi16(low, high), _mm_set1_epi8(-128));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// count packed pixels from x (its column counted from the first of pairs) on: pairPixel and
// foldPairPixels four pixels a step, packed, given back their 128 and stored, the last count mod 4
// one by one (the pairs carry the alpha of an opaque bitmap). Half the products of word weights, and the texels of both
// rows in one load. Compiled for processors with AVX2 and BMI2 for the three-operand forms (shifts among them), in
// 128-bit registers: with two pixels to a 256-bit register, the lane inserts cost a processor that splits 256-bit
// operations in two more than the wider products save.
__attribute__((target("avx2,bmi2"))) void pairPixelsPacked(
    const uint8_t* pairs, const FractionTable& table, uint32_t x, uint32_t dx, int32_t count, uint32_t* out)
{
    const __m128i flip = _mm_set1_epi8(-128);
    // The shift counts in registers the compiler cannot see into: it then shifts each position by
    // BMI2's form that keeps its source, instead of copying it before a shift by a constant.
    uint32_t four = 4;
    uint32_t sixteen = 16;
    asm("" : "+r"(four), "+r"(sixteen));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        pairGroup(pairs, table, x, dx, four, sixteen, out + i);
        pairGroup(pairs, table, x + 4 * dx, dx, four, sixteen, out + i + 4);
        x += 8 * dx;
    }
    for (; i + 4 <= count; i += 4) {
        pairGroup(pairs, table, x, dx, four, sixteen, out + i);
        x += 4 * dx;
    }
    for (; i < count; ++i) {
        const __m128i one = pairPixel(pairs, table, x, four, sixteen);
        const __m128i folded = foldPairPixels(one, one);
        const __m128i packed = _mm_xor_si128(_mm_packs_epi16(folded, folded), flip);
        out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        x += dx;
    }
}

// The texel pairs of the last spans, per thread; grown as spans need. Column c's pair lies at
// bytes + (c - origin) * 8. While key is nonzero they hold columns first to last (last may be
// lastColumn + 1, the wrapped neighbour) of rows row0 and row1 with orMask: a later span with the same key and
// rows reads the columns they hold again and adds those they lack beside them.
struct TexelPairs {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    uint64_t key = 0;
    const uint8_t* row0 = nullptr;
    const uint8_t* row1 = nullptr;
    int32_t lastColumn = 0;
    int32_t columnWrap = 0;
    uint32_t orMask = 0;
    int32_t origin = 0;
    int32_t first = 0;
    int32_t last = 0;
};
thread_local TexelPairs t_texelPairs;
// Bitmaps up to this many columns keep a shared span's pairs at their columns' own places (origin
// 0), so that later spans add columns on either side.
constexpr int32_t kPlacedPairColumns = 1 << 15;

// The pairs of columns from to to (to may be lastColumn + 1, the wrapped neighbour) at their places,
// with the pairs' orMask.
void interleaveColumns(
    const BilinearSpanRecord& r, const uint8_t* row0, const uint8_t* row1, TexelPairs& pairs, int32_t from, int32_t to)
{
    uint8_t* at = pairs.bytes.get() + int64_t { from - pairs.origin } * 8;
    if (to <= r.lastColumn) {
        interleaveRows(row0, row1, from, to - from + 1, at, pairs.orMask);
        return;
    }
    interleaveRows(row0, row1, from, to - from, at, pairs.orMask);
    interleaveRows(row0, row1, r.lastColumn + r.columnWrap, 1, at + int64_t { to - from } * 8, pairs.orMask);
}

// A packed span that does not step vertically, by byte weights and texel pairs, every pixel (the
// last column's right neighbours are the wrapped ones among the pairs); false where it does not
// apply: no AVX2 or BMI2, an orMask with bytes other than 0 and 0xff, the vertical fraction 255, positions that pass
// 2^32 or below 0, a short span whose fraction has no byte table yet, two columns a pixel or more, memory that cannot
// be had.
bool samplePairsPacked(const BilinearSpanRecord& r, uint32_t* out, uint32_t orMask)
{
    const uint32_t fraction = (static_cast<uint32_t>(r.y) >> 8) & 0xff;
    // The mask goes into the pairs: a channel whose texels are all 255 comes out 255.
    const bool bytesMask = orMask == ((orMask & 0x80808080) >> 7) * 0xff;
    if (fraction == 255 || !bytesMask || !rasterHasAvx2AndBmi2())
        return false;
    const int64_t first = static_cast<uint32_t>(r.x);
    const int64_t last = first + int64_t { r.count - 1 } * r.dx;
    if (last < 0 || last >= (int64_t { 1 } << 32))
        return false;
    const bool longSpan = r.count >= 4 * kTableGroups;
    if (!t_fractionTables && longSpan)
        t_fractionTables.reset(new (std::nothrow) FractionTables);
    if (!t_fractionTables)
        return false;
    FractionTable* table = t_fractionTables->find(fraction + 1 + kByteWeights);
    if (!table && !longSpan)
        return false;
    const int32_t low = static_cast<int32_t>(std::min(first, last) >> 16);
    const int32_t high = static_cast<int32_t>(std::max(first, last) >> 16);
    assert(high <= r.lastColumn);
    // Pairs cost about half a pixel's sampling a column: spans of two columns a pixel or more take
    // the texels where they lie.
    if (high - low >= 2 * int64_t { r.count })
        return false;
    const int32_t yi = static_cast<int32_t>(static_cast<uint32_t>(r.y) >> 16);
    const uint8_t* row0 = r.base + int64_t { yi } * r.rowBytes;
    // At fraction 0 the byte weights take the upper row twice.
    const uint8_t* row1
        = fraction == 0 ? row0 : row0 + (yi == r.lastRow ? int64_t { r.rowWrap } : int64_t { r.rowBytes });
    // The pairs of columns low to high and the right neighbour of high: those held again, the others
    // added beside them or made anew.
    TexelPairs& pairs = t_texelPairs;
    const int32_t end = high + 1;
    const bool sameRows = r.texelsKey && pairs.key == r.texelsKey && pairs.row0 == row0 && pairs.row1 == row1
        && pairs.lastColumn == r.lastColumn && pairs.columnWrap == r.columnWrap && pairs.orMask == orMask;
    if (sameRows && pairs.origin == 0 && low <= pairs.last + 1 && end >= pairs.first - 1) {
        if (low < pairs.first)
            interleaveColumns(r, row0, row1, pairs, low, pairs.first - 1);
        if (end > pairs.last)
            interleaveColumns(r, row0, row1, pairs, pairs.last + 1, end);
        pairs.first = std::min(pairs.first, low);
        pairs.last = std::max(pairs.last, end);
    } else if (!sameRows || low < pairs.first || end > pairs.last) {
        const bool placed = r.texelsKey && r.lastColumn < kPlacedPairColumns;
        const size_t size = static_cast<size_t>(placed ? r.lastColumn + 2 : end - low + 1) * 8;
        pairs.key = 0;
        if (pairs.size < size) {
            pairs.bytes.reset(new (std::nothrow) uint8_t[size]);
            pairs.size = pairs.bytes ? size : 0;
            if (!pairs.bytes)
                return false;
        }
        pairs.origin = placed ? 0 : low;
        pairs.orMask = orMask;
        interleaveColumns(r, row0, row1, pairs, low, end);
        pairs.key = r.texelsKey;
        pairs.row0 = row0;
        pairs.row1 = row1;
        pairs.lastColumn = r.lastColumn;
        pairs.columnWrap = r.columnWrap;
        pairs.first = low;
        pairs.last = end;
    }
    if (!table) {
        table = &t_fractionTables->replaced();
        fillByteWeights(*table, fraction);
    }
    // Positions counted from column low: the same fractions, columns from 0.
    pairPixelsPacked(pairs.bytes.get() + int64_t { low - pairs.origin } * 8, *table,
        static_cast<uint32_t>(r.x) - (static_cast<uint32_t>(low) << 16), static_cast<uint32_t>(r.dx), r.count, out);
    return true;
}

// Four pixels along one texel row pair (the span does not step vertically), none of them on the
// last column: the rows and the vertical fraction are the span's, each pixel's two texels of a row
// are one load. The weights are worked out where they are used, each pixel's over its four channels
// (lanes 0-3 and 4-7 of a half): no lane shuffles are spent on them but the two that spread the
// fractions over the halves. Inlined into the loop, so that the group's results go to the store
// without a trip through memory.
[[gnu::always_inline]] inline void blendAlongRows(
    const uint8_t* row0, const uint8_t* row1, const int32_t (&columns)[4], __m128i xs, const RowWeights& rw, Group& g)
{
    const __m128i zero = _mm_setzero_si128();
    // fx << 8 in both words of each position's lane.
    const __m128i high = _mm_and_si128(xs, _mm_set1_epi32(0xff00));
    const __m128i spread = _mm_or_si128(high, _mm_slli_epi32(high, 16));
    auto pair = [](const uint8_t* row, int32_t column) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + int64_t { column } * 4));
    };
    // One half: the pixels at columns a and b, their fractions times 256 in lanes 0-3 and 4-7.
    auto blendHalf = [&](__m128i fxHigh, int32_t a, int32_t b) {
        __m128i w00, w01, w10, w11;
        weightsOf(fxHigh, rw, w00, w01, w10, w11);
        // Texels of the two pixels: the left ones in the low half, their right neighbours above.
        const __m128i top = _mm_unpacklo_epi32(pair(row0, a), pair(row0, b));
        const __m128i bottom = _mm_unpacklo_epi32(pair(row1, a), pair(row1, b));
        __m128i sum = _mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), w00);
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), w01));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), w10));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_unpackhi_epi8(bottom, zero), w11));
        return _mm_srli_epi16(sum, 8);
    };
    const __m128i halves[2] = { blendHalf(_mm_shuffle_epi32(spread, _MM_SHUFFLE(1, 1, 0, 0)), columns[0], columns[1]),
        blendHalf(_mm_shuffle_epi32(spread, _MM_SHUFFLE(3, 3, 2, 2)), columns[2], columns[3]) };
    _mm_store_si128(reinterpret_cast<__m128i*>(g.lanes), halves[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(g.lanes + 8), halves[1]);
    _mm_store_si128(reinterpret_cast<__m128i*>(g.packed), _mm_packus_epi16(halves[0], halves[1]));
}

// The groups of four of a span that does not step vertically; false when the SSE2 path is missing.
// A packed span's table pixels go straight to packedOut (with orMask) where the processor has AVX2.
template <typename Store>
inline bool sampleAlongRows(const BilinearSpanRecord& r, Store& store, int32_t done, int32_t& x, int32_t y,
    uint32_t* packedOut, uint32_t orMask)
{
    const int32_t yi = static_cast<int32_t>(static_cast<uint32_t>(y) >> 16);
    const uint32_t fraction = (static_cast<uint32_t>(y) >> 8) & 0xff;
    const uint8_t* row0 = r.base + int64_t { yi } * r.rowBytes;
    const uint8_t* row1 = row0 + (yi == r.lastRow ? int64_t { r.rowWrap } : int64_t { r.rowBytes });
    const RowWeights rw { _mm_set1_epi16(static_cast<int16_t>(fraction)),
        _mm_set1_epi16(static_cast<int16_t>(fraction << 8)), _mm_set1_epi16(static_cast<int16_t>(256 - fraction)) };
    // The four positions of a group step together in 32-bit lanes (wrapping as wrapAdd does).
    const int32_t dx = r.dx;
    __m128i xs
        = _mm_set_epi32(wrapAdd(x, wrapAdd(dx, wrapAdd(dx, dx))), wrapAdd(x, wrapAdd(dx, dx)), wrapAdd(x, dx), x);
    const __m128i step = _mm_set1_epi32(wrapAdd(wrapAdd(dx, dx), wrapAdd(dx, dx)));
    // A position shifted down by 16 bits is below 2^16: the low word of its lane.
    auto columnsOf = [](__m128i columnLanes, int32_t(&columns)[4]) {
        columns[0] = _mm_extract_epi16(columnLanes, 0);
        columns[1] = _mm_extract_epi16(columnLanes, 2);
        columns[2] = _mm_extract_epi16(columnLanes, 4);
        columns[3] = _mm_extract_epi16(columnLanes, 6);
    };
    // Stepping forward without passing 2^32, the columns only grow: the groups whose pixels all lie
    // left of the last column need no check.
    int32_t unchecked = 0;
    const int64_t remaining = r.count - done;
    const int64_t first = static_cast<uint32_t>(x);
    const int64_t last = first + (remaining - 1) * dx;
    if (dx >= 0 && last < (int64_t { 1 } << 32)) {
        // Most spans end before the last column; the others (dx > 0) count the pixels before it.
        const int64_t limit = int64_t { r.lastColumn } << 16;
        const int64_t before = last < limit ? remaining : first >= limit ? 0 : (limit - first + dx - 1) / dx;
        unchecked = static_cast<int32_t>(before / 4);
    }
    const int32_t uncheckedEnd = done + 4 * unchecked;
    FractionTable* found = nullptr;
    if (unchecked > 0) {
        if (!t_fractionTables && unchecked >= kTableGroups)
            t_fractionTables.reset(new (std::nothrow) FractionTables);
        if (t_fractionTables) {
            found = t_fractionTables->find(fraction + 1);
            if (!found && unchecked >= kTableGroups) {
                found = &t_fractionTables->replaced();
                fillFractionTable(*found, fraction, rw);
            }
        }
    }
    if (found) {
        const FractionTable& table = *found;
        const uint32_t udx = static_cast<uint32_t>(dx);
        uint32_t ux = static_cast<uint32_t>(_mm_cvtsi128_si32(xs));
        if (packedOut && rasterHasAvx2()) {
            const int32_t written
                = tablePixelsPacked(row0, row1, table, ux, udx, uncheckedEnd - done, packedOut + done, orMask);
            done += written;
            ux += static_cast<uint32_t>(written) * udx;
        }
        for (; done < uncheckedEnd; done += 4) {
            Group g;
            const __m128i low = foldPixels(tablePixel(row0, row1, table, ux), tablePixel(row0, row1, table, ux + udx));
            const __m128i high
                = foldPixels(tablePixel(row0, row1, table, ux + 2 * udx), tablePixel(row0, row1, table, ux + 3 * udx));
            _mm_store_si128(reinterpret_cast<__m128i*>(g.lanes), low);
            _mm_store_si128(reinterpret_cast<__m128i*>(g.lanes + 8), high);
            _mm_store_si128(reinterpret_cast<__m128i*>(g.packed), _mm_packus_epi16(low, high));
            store(g, done, 4);
            ux += 4 * udx;
        }
        const int32_t sx = static_cast<int32_t>(ux);
        xs = _mm_set_epi32(
            wrapAdd(sx, wrapAdd(dx, wrapAdd(dx, dx))), wrapAdd(sx, wrapAdd(dx, dx)), wrapAdd(sx, dx), sx);
    }
    for (; done < uncheckedEnd; done += 4) {
        Group g;
        int32_t columns[4];
        columnsOf(_mm_srli_epi32(xs, 16), columns);
        blendAlongRows(row0, row1, columns, xs, rw, g);
        store(g, done, 4);
        xs = _mm_add_epi32(xs, step);
    }
    const __m128i lastColumn = _mm_set1_epi32(r.lastColumn);
    for (; done < r.count; done += 4) {
        const __m128i columnLanes = _mm_srli_epi32(xs, 16);
        Group g;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(columnLanes, lastColumn))) {
            // A pixel blends the last column with the wrapped one: the general gather.
            int32_t from = _mm_cvtsi128_si32(xs);
            int32_t row = y;
            gather(r, g, 4, from, row);
            blend(g);
        } else {
            int32_t columns[4];
            columnsOf(columnLanes, columns);
            blendAlongRows(row0, row1, columns, xs, rw, g);
        }
        store(g, done, 4);
        xs = _mm_add_epi32(xs, step);
    }
    x = _mm_cvtsi128_si32(xs);
    return true;
}
#else
template <typename Store>
inline bool sampleAlongRows(const BilinearSpanRecord&, Store&, int32_t, int32_t&, int32_t, uint32_t*, uint32_t)
{
    return false;
}

// Two channels share a 32-bit lane ({c0, c2} and {c1, c3}); every product and sum fits.
inline void blend(Group& g)
{
    for (int32_t i = 0; i < 4; ++i) {
        uint32_t even = ((g.p00[i] & kLanes) * g.w00[i] + (g.p01[i] & kLanes) * g.w01[i]
                            + (g.p10[i] & kLanes) * g.w10[i] + (g.p11[i] & kLanes) * g.w11[i])
                >> 8
            & kLanes;
        uint32_t odd = (((g.p00[i] >> 8) & kLanes) * g.w00[i] + ((g.p01[i] >> 8) & kLanes) * g.w01[i]
                           + ((g.p10[i] >> 8) & kLanes) * g.w10[i] + ((g.p11[i] >> 8) & kLanes) * g.w11[i])
                >> 8
            & kLanes;
        g.lanes[4 * i] = static_cast<uint16_t>(even);
        g.lanes[4 * i + 1] = static_cast<uint16_t>(odd);
        g.lanes[4 * i + 2] = static_cast<uint16_t>(even >> 16);
        g.lanes[4 * i + 3] = static_cast<uint16_t>(odd >> 16);
        g.packed[i] = even | odd << 8;
    }
}
#endif

// The leftover count mod 4 pixels first, then groups of four; store(group, first, n) writes them. A
// packed span along a texel row may instead go straight to packedOut (with orMask) by texel pairs
// (samplePairsPacked).
template <typename Store>
inline void sampleSpan(BilinearSpanRecord& record, Store store, uint32_t* packedOut = nullptr, uint32_t orMask = 0)
{
    const BilinearSpanRecord r = record;
#if defined(__SSE2__)
    if (packedOut && r.dy == 0 && r.count > 0 && samplePairsPacked(r, packedOut, orMask)) {
        record.endX = static_cast<int32_t>(
            static_cast<uint32_t>(r.x) + static_cast<uint32_t>(r.count) * static_cast<uint32_t>(r.dx));
        record.endY = r.y;
        return;
    }
#endif
    int32_t x = r.x;
    int32_t y = r.y;
    int32_t done = 0;
    int32_t head = r.count > 0 ? r.count % 4 : 0;
    if (head) {
        Group g {};
        gather(r, g, head, x, y);
        blend(g);
        store(g, 0, head);
        done = head;
    }
    if (r.dy == 0 && done < r.count && sampleAlongRows(r, store, done, x, y, packedOut, orMask))
        done = r.count;
    for (; done < r.count; done += 4) {
        Group g;
        gather(r, g, 4, x, y);
        blend(g);
        store(g, done, 4);
    }
    record.endX = x;
    record.endY = y;
}

} // namespace

void BilinearSpanSampler(BilinearSpanRecord& record)
{
    auto* out = static_cast<uint32_t*>(record.destination);
    sampleSpan(record, [out](const Group& g, int32_t first, int32_t n) {
        std::memcpy(out + 2 * int64_t { first }, g.lanes, static_cast<size_t>(n) * 8);
    });
}

void BilinearSpanSamplerPacked(BilinearSpanRecord& record)
{
    auto* out = static_cast<uint32_t*>(record.destination);
    const uint32_t orMask = record.orMask;
    sampleSpan(
        record,
        [out, orMask](const Group& g, int32_t first, int32_t n) {
#if defined(__SSE2__)
            if (n == 4) {
                const __m128i packed = _mm_load_si128(reinterpret_cast<const __m128i*>(g.packed));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + first),
                    _mm_or_si128(packed, _mm_set1_epi32(static_cast<int32_t>(orMask))));
                return;
            }
#endif
            for (int32_t i = 0; i < n; ++i)
                out[first + i] = g.packed[i] | orMask;
        },
        out, orMask);
}

} // namespace tapestry

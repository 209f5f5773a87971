#include "runtime/render/raster/SpanPainters.h"

#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tapestry {

namespace {

inline uint16_t* row16(RRaster* raster, int32_t x)
{
    return reinterpret_cast<uint16_t*>(raster->rowPtr) + x + raster->rowOffset;
}
inline uint32_t* row32(RRaster* raster, int32_t x)
{
    return reinterpret_cast<uint32_t*>(raster->rowPtr) + x + raster->rowOffset;
}

} // namespace

void packSpan555(RRaster* raster, int32_t x0, int32_t x1, const RGBI* span, int)
{
    if (x1 <= x0 || !raster->rowPtr)
        return;
    uint16_t* out = row16(raster, x0);
    int32_t n = x1 - x0;
    if (!raster->dither) {
        for (int32_t i = 0; i < n; ++i) {
            const RGBI& p = span[i];
            out[i] = static_cast<uint16_t>((p.red() >> 3) << 10 | (p.green() >> 3) << 5 | (p.blue() >> 3));
        }
        return;
    }
    // Columns are counted from the run's end; an odd run's first pixel takes column n for blue and
    // red and n + 1 for green.
    const uint8_t* thresholds = SolidDitherMatrix[raster->rowIndex & 3];
    int32_t first = 0;
    if (n & 1) {
        const RGBI& p = span[0];
        uint32_t t = thresholds[n & 3];
        uint32_t tg = thresholds[(n + 1) & 3];
        out[0] = static_cast<uint16_t>(
            ditherChannel(p.red(), t) << 10 | ditherChannel(p.green(), tg) << 5 | ditherChannel(p.blue(), t));
        first = 1;
    }
    for (int32_t i = first; i < n; ++i) {
        const RGBI& p = span[i];
        uint32_t t = thresholds[(i - n) & 3];
        out[i] = static_cast<uint16_t>(
            ditherChannel(p.red(), t) << 10 | ditherChannel(p.green(), t) << 5 | ditherChannel(p.blue(), t));
    }
}

void packSpan32(RRaster* raster, int32_t x0, int32_t x1, const RGBI* span, int flag)
{
    if (x1 <= x0 || !raster->rowPtr)
        return;
    uint32_t* out = row32(raster, x0);
    uint32_t forced = flag ? 0xFF000000u : 0;
    for (int32_t i = 0; i < x1 - x0; ++i) {
        const RGBI& p = span[i];
        out[i] = (p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue()) | forced;
    }
}

void fillSpan32(RRaster* raster, int32_t x0, int32_t x1, RGBI colour)
{
    if (x1 <= x0 || !raster->rowPtr)
        return;
    std::fill_n(
        row32(raster, x0), x1 - x0, colour.alpha() << 24 | colour.red() << 16 | colour.green() << 8 | colour.blue());
}

void unpackSpan555(RRaster* raster, int32_t x0, int32_t x1, RGBI* out)
{
    if (x1 <= x0 || !raster->rowPtr)
        return;
    const uint16_t* in = row16(raster, x0);
    for (int32_t i = 0; i < x1 - x0; ++i) {
        uint32_t v = in[i];
        out[i] = RGBI::fromLanes(
            Expand5To8Table[v & 0x1f], Expand5To8Table[(v >> 5) & 0x1f], Expand5To8Table[(v >> 10) & 0x1f], 255);
    }
}

void unpackSpan32(RRaster* raster, int32_t x0, int32_t x1, RGBI* out)
{
    if (x1 <= x0 || !raster->rowPtr)
        return;
    const uint32_t* in = row32(raster, x0);
    uint32_t alphaOr = raster->readsTarget && raster->pixelFormat.get() == 1 ? 255 : 0;
    for (int32_t i = 0; i < x1 - x0; ++i) {
        uint32_t v = in[i];
        out[i] = RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) | alphaOr);
    }
}

void readTransparent(RRaster*, int32_t x0, int32_t x1, RGBI* out)
{
    if (x1 > x0)
        std::fill_n(out, x1 - x0, RGBI { 0, 0 });
}

void readOpaqueWhite(RRaster*, int32_t x0, int32_t x1, RGBI* out)
{
    if (x1 > x0)
        std::fill_n(out, x1 - x0, RGBI::fromLanes(255, 255, 255, 255));
}

#if defined(__SSE2__)
namespace {

// composeOverSpan four pixels at a time in the 32-bit words of the scalar arithmetic (a product
// wraps as it does there), for the pixels up to the last whole group of four; the index reached.
__attribute__((target("avx2"))) int32_t composeOverWords256(const RGBI* src, RGBI* dst, int32_t count)
{
    static_assert(sizeof(RGBI) == 8);
    const __m256i lanes = _mm256_set1_epi32(0x00ff00ff);
    const __m256i full = _mm256_set1_epi32(256);
    const __m256i zero = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        // 256 - alpha from each pixel's second word, over both of its words.
        const __m256i k = _mm256_shuffle_epi32(_mm256_sub_epi32(full, _mm256_srli_epi32(s, 16)), 0xf5);
        const __m256i scaled = _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(d, k), 8), lanes);
        const __m256i composed = _mm256_and_si256(_mm256_add_epi32(s, scaled), lanes);
        // A source pixel of all-zero words leaves its target as it is.
        const __m256i zeroWords = _mm256_cmpeq_epi32(s, zero);
        const __m256i skip = _mm256_and_si256(zeroWords, _mm256_shuffle_epi32(zeroWords, 0xb1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(composed, d, skip));
    }
    return i;
}

} // namespace
#endif

void composeOverSpan(const RGBI* src, RGBI* dst, int32_t count)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (rasterHasAvx2() && count >= 8)
        i = composeOverWords256(src, dst, count);
#endif
    for (; i < count; ++i) {
        if (src[i].alpha() == 0 && src[i].blueGreen == 0 && src[i].red() == 0)
            continue;
        dst[i] = composeOver(src[i], dst[i]);
    }
}

void composeSpanOverRow32(const RGBI* src, uint32_t* row, int32_t count, uint32_t alphaOr)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = row[i] | alphaOr;
        const RGBI& s = src[i];
        if (s.alpha() == 0 && s.blueGreen == 0 && s.red() == 0) {
            row[i] = v;
            continue;
        }
        const RGBI p = composeOver(s, RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >> 24));
        row[i] = p.alpha() << 24 | p.red() << 16 | p.green() << 8 | p.blue();
    }
}

#if defined(__SSE2__)
namespace {

// composeWordsOverRow32 eight pixels at a time, up to the last whole group; the index reached.
__attribute__((target("avx2"))) int32_t composeWordsOverRow256(
    const uint32_t* src, uint32_t* row, int32_t count, uint32_t alphaOr)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i forced = _mm256_set1_epi32(static_cast<int32_t>(alphaOr));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)), forced);
        const __m256i sLow = _mm256_unpacklo_epi8(s, zero);
        const __m256i sHigh = _mm256_unpackhi_epi8(s, zero);
        const __m256i kLow = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sLow, 0xff), 0xff));
        const __m256i kHigh = _mm256_sub_epi16(full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sHigh, 0xff), 0xff));
        const __m256i low = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), kLow), 8);
        const __m256i high = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), kHigh), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_add_epi8(_mm256_packus_epi16(low, high), s));
    }
    return i;
}

} // namespace
#endif

// Per byte c of a pixel under word s: (s_c + ((c * (256 - s_alpha)) >> 8)) & 0xff, which is what
// composeOver gives on the lanes of the two words (a zero word leaves the pixel as it is either way).
void composeWordsOverRow32(const uint32_t* src, uint32_t* row, int32_t count, uint32_t alphaOr)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (count >= 8 && rasterHasAvx2())
        i = composeWordsOverRow256(src, row, count, alphaOr);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const __m128i forced = _mm_set1_epi32(static_cast<int32_t>(alphaOr));
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), forced);
        const __m128i sLow = _mm_unpacklo_epi8(s, zero);
        const __m128i sHigh = _mm_unpackhi_epi8(s, zero);
        const __m128i kLow = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLow, 0xff), 0xff));
        const __m128i kHigh = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHigh, 0xff), 0xff));
        // At most 255 * 256: the 16-bit product is exact.
        const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kLow), 8);
        const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kHigh), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(_mm_packus_epi16(low, high), s));
    }
#endif
    for (; i < count; ++i) {
        const uint32_t s = src[i];
        const uint32_t d = row[i] | alphaOr;
        const uint32_t k = 256 - (s >> 24);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8)
            out |= (((s >> shift) + ((((d >> shift) & 0xff) * k) >> 8)) & 0xff) << shift;
        row[i] = out;
    }
}

void compositeColorOver(RGBI colour, RGBI* span, int32_t n)
{
    if (colour.alpha() == 255) {
        std::fill_n(span, std::max(n, 0), colour);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        span[i] = composeOver(colour, span[i]);
}

#if defined(__SSE2__)
namespace {

// The terms of up to eight colours for the vector passes of compositeColoursOverRow32: each colour's
// lanes in both halves of a register, (256 - its alpha) << 8 in every 16-bit lane, and the alpha forced on
// the target's pixels before the first; taken two colours to a load. A channel c of a pixel under
// colour s composes to s + ((c * (256 - sa)) >> 8). With c in the low byte of a 16-bit lane (a byte
// unpacked below a zero byte, or the sum a colour below left there), the high half of its product
// with (256 - sa) << 8 is that term, so one multiply gives it: exact while every lane of the colours
// is within 8 bits and no alpha is 0, whose scale would not fit 16 bits (lanes8). When every
// colour is premultiplied as well (no channel above its alpha) the sum stays within 8 bits, and the
// mask that keeps it there is skipped. ahead is the distance in words to the same pixels of the
// next row to be painted, which long spans fetch into the cache as they go (rows are painted one after
// another, and a row's words are far more often read again from there than found in the cache). With
// wide, long spans go eight words at a time in 256-bit registers where the processor has them (asked
// only for those spans).
struct OverTerms {
    static constexpr int32_t kGroup = 8;

    OverTerms(const RGBI* colours, int32_t n, uint32_t forcedWord, ptrdiff_t nextRow, bool wideLanes)
        : count(n)
        , wide(wideLanes)
        , ahead(nextRow)
        , forced(_mm_set1_epi32(static_cast<int32_t>(forcedWord)))
    {
        static_assert(sizeof(RGBI) == 8);
        const __m128i full = _mm_set1_epi16(256);
        const __m128i zero = _mm_setzero_si128();
        __m128i any = zero;
        __m128i above = zero;
        int32_t c = 0;
        for (; c + 2 <= n; c += 2) {
            const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + c));
            const __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0xff), 0xff);
            // 256 - alpha passes 8 bits for alpha 0 only.
            const __m128i unraised = _mm_sub_epi16(full, alphas);
            const __m128i scales = _mm_slli_epi16(unraised, 8);
            any = _mm_or_si128(any, _mm_or_si128(pair, unraised));
            above = _mm_or_si128(above, _mm_subs_epu16(pair, alphas));
            lanes[c] = _mm_unpacklo_epi64(pair, pair);
            lanes[c + 1] = _mm_unpackhi_epi64(pair, pair);
            scale[c] = _mm_unpacklo_epi64(scales, scales);
            scale[c + 1] = _mm_unpackhi_epi64(scales, scales);
        }
        if (c < n) {
            // The upper half loads as zero and passes both tests (its scales are cleared).
            const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + c));
            const __m128i alphas = _mm_shufflelo_epi16(one, 0xff);
            const __m128i unraised = _mm_unpacklo_epi64(_mm_sub_epi16(full, alphas), zero);
            const __m128i scales = _mm_slli_epi16(unraised, 8);
            any = _mm_or_si128(any, _mm_or_si128(one, unraised));
            above = _mm_or_si128(above, _mm_subs_epu16(one, alphas));
            lanes[c] = _mm_unpacklo_epi64(one, one);
            scale[c] = _mm_unpacklo_epi64(scales, scales);
        }
        lanes8 = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, _mm_set1_epi16(-256)), zero)) == 0xffff;
        premultiplied = _mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) == 0xffff;
    }

    int32_t count;
    bool wide;
    bool lanes8;
    bool premultiplied;
    ptrdiff_t ahead;
    __m128i forced;
    __m128i lanes[kGroup];
    __m128i scale[kGroup];
};

template <bool kMasked> inline __m128i over128(__m128i words, __m128i lanes, __m128i scale)
{
    __m128i sum = _mm_add_epi16(lanes, _mm_mulhi_epu16(words, scale));
    return kMasked ? _mm_and_si128(sum, _mm_set1_epi16(0xff)) : sum;
}

// The four words with every colour of t composed over them (kCount colours, or t.count when 0).
template <bool kMasked, int32_t kCount> inline __m128i overGroup(__m128i words, const OverTerms& t)
{
    const __m128i zero = _mm_setzero_si128();
    words = _mm_or_si128(words, t.forced);
    __m128i first = over128<kMasked>(_mm_unpacklo_epi8(words, zero), t.lanes[0], t.scale[0]);
    __m128i second = over128<kMasked>(_mm_unpackhi_epi8(words, zero), t.lanes[0], t.scale[0]);
    const int32_t count = kCount ? kCount : t.count;
    for (int32_t c = 1; c < count; ++c) {
        first = over128<kMasked>(first, t.lanes[c], t.scale[c]);
        second = over128<kMasked>(second, t.lanes[c], t.scale[c]);
    }
    return _mm_packus_epi16(first, second);
}

// Every colour of t over the n words of row, four at a time in 128-bit registers. From four words
// on: the group of four ending at n is read first, the words before it four at a time, each written
// once, and the last group composed from the words read first (those it shares with the groups before
// come out the same), so that no pixel takes a pixel loop and no group is composed twice. One to three
// words are read, composed and written as one group.
template <bool kMasked, int32_t kCount> inline void overRow(uint32_t* row, int32_t n, const OverTerms& t)
{
    if (n < 4) {
        // Only the span's own words are read: a span may end at the last word of the buffer.
        __m128i words = _mm_cvtsi32_si128(static_cast<int32_t>(row[0]));
        if (n > 1) {
            words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
            if (n == 3)
                words = _mm_unpacklo_epi64(words, _mm_cvtsi32_si128(static_cast<int32_t>(row[2])));
        }
        const __m128i out = overGroup<kMasked, kCount>(words, t);
        if (n == 1) {
            row[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
            return;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), out);
        if (n == 3)
            row[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
        return;
    }
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + n - 4));
    for (int32_t i = 0; i + 4 < n; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), overGroup<kMasked, kCount>(words, t));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n - 4), overGroup<kMasked, kCount>(last, t));
}

template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline __m256i over256(__m256i words, __m256i lanes, __m256i scale)
{
    __m256i sum = _mm256_add_epi16(lanes, _mm256_mulhi_epu16(words, scale));
    return kMasked ? _mm256_and_si256(sum, _mm256_set1_epi16(0xff)) : sum;
}

// The eight words with count colours composed over them.
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline __m256i overGroupWide(
    __m256i words, __m256i forced, const __m256i* lanes, const __m256i* scale, int32_t count)
{
    const __m256i zero = _mm256_setzero_si256();
    words = _mm256_or_si256(words, forced);
    __m256i first = over256<kMasked>(_mm256_unpacklo_epi8(words, zero), lanes[0], scale[0]);
    __m256i second = over256<kMasked>(_mm256_unpackhi_epi8(words, zero), lanes[0], scale[0]);
    for (int32_t c = 1; c < count; ++c) {
        first = over256<kMasked>(first, lanes[c], scale[c]);
        second = over256<kMasked>(second, lanes[c], scale[c]);
    }
    return _mm256_packus_epi16(first, second);
}

// The same eight pixels at a time in 256-bit registers (the unpacks and the pack work within each
// 128-bit half, so the pixels keep their order), the group of eight ending at n read first as above.
// The colours' terms are taken into registers once per call. Eight at a time pays past a few groups:
// on processors that split 256-bit operations in two it only saves instructions, and a short span's
// last group of eight repeats more of the words before it than a group of four does.
template <bool kMasked, int32_t kCount>
__attribute__((target("avx2"))) void overRowWide(uint32_t* row, int32_t n, const OverTerms& t)
{
    const __m256i forced = _mm256_broadcastsi128_si256(t.forced);
    // Held apart from t, which the row's stores could alias as far as the compiler knows.
    const ptrdiff_t ahead = t.ahead;
    const int32_t count = kCount ? kCount : t.count;
    __m256i lanes[OverTerms::kGroup];
    __m256i scale[OverTerms::kGroup];
    for (int32_t c = 0; c < count; ++c) {
        lanes[c] = _mm256_broadcastsi128_si256(t.lanes[c]);
        scale[c] = _mm256_broadcastsi128_si256(t.scale[c]);
    }
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + n - 8));
    for (int32_t i = 0; i + 8 < n; i += 8) {
        _mm_prefetch(reinterpret_cast<const char*>(row + i + ahead), _MM_HINT_T0);
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(row + i), overGroupWide<kMasked>(words, forced, lanes, scale, count));
    }
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(row + n - 8), overGroupWide<kMasked>(last, forced, lanes, scale, count));
}

template <int32_t kCount> void overRowOf(uint32_t* row, int32_t n, const OverTerms& t)
{
    if (n >= 32 && t.wide && rasterHasAvx2()) {
        if (t.premultiplied)
            overRowWide<false, kCount>(row, n, t);
        else
            overRowWide<true, kCount>(row, n, t);
    } else if (t.premultiplied) {
        overRow<false, kCount>(row, n, t);
    } else {
        overRow<true, kCount>(row, n, t);
    }
}

// One to six colours (most stacks over shapes drawn apart) take the loops of their count, which keep
// their terms in registers and test no count per colour; more take the loops of any count.
template <int32_t kCount> void overRowOfCount(uint32_t* row, int32_t n, const OverTerms& t)
{
    if constexpr (kCount > 6)
        overRowOf<0>(row, n, t);
    else if (t.count == kCount)
        overRowOf<kCount>(row, n, t);
    else
        overRowOfCount<kCount + 1>(row, n, t);
}

// Whether every lane of the colours is within 8 bits and no alpha is 0 (lanes8 of their terms).
bool lanesWithin8Bits(const RGBI* colours, int32_t count)
{
    // 256 - alpha in the alpha lane passes 8 bits for alpha 0 only.
    uint32_t wide = 0;
    for (int32_t c = 0; c < count; ++c)
        wide |= colours[c].blueGreen | colours[c].redAlpha | (0x01000000u - (colours[c].redAlpha & 0x00ff0000u));
    return !(wide & 0xff00ff00u);
}

// The colours without those that are all zero (alpha 0, premultiplied: each leaves the pixel below
// as it is), into kept; -1 when one has alpha 0 and other lanes, or lanes beyond 8 bits.
int32_t withoutClearColours(const RGBI* colours, int32_t count, RGBI* kept)
{
    int32_t m = 0;
    for (int32_t c = 0; c < count; ++c) {
        if ((colours[c].blueGreen | colours[c].redAlpha) & 0xff00ff00u)
            return -1;
        if (colours[c].alpha())
            kept[m++] = colours[c];
        else if (colours[c].blueGreen || colours[c].redAlpha)
            return -1;
    }
    return m;
}

} // namespace
#endif

void compositeColoursOverRow32(RRaster* raster, int32_t x0, int32_t x1, const RGBI* colours, int32_t count, bool wide)
{
    if (x1 <= x0 || !raster->rowPtr || count <= 0)
        return;
    uint32_t* row = row32(raster, x0);
    const int32_t n = x1 - x0;
    const uint32_t alphaOr = raster->readsTarget && raster->pixelFormat.get() == 1 ? 0xFF000000u : 0;
#if defined(__SSE2__)
    // Only spans long enough for the eight-word loops fetch ahead.
    const ptrdiff_t nextRow = n >= 32 ? (raster->bottomUp ? -raster->rowBytes : raster->rowBytes) / 4 : 0;
    // With every lane of the colours within 8 bits, each channel's product and sum fit a 16-bit lane,
    // so four (or eight) pixels at a time give the words of the two-lane arithmetic of composeOver.
    // The colours go over the row in groups of eight per pass; the target's alpha is forced on the
    // first only.
    if (count <= OverTerms::kGroup) {
        const OverTerms terms(colours, count, alphaOr, nextRow, wide);
        if (terms.lanes8) {
            overRowOfCount<1>(row, n, terms);
            return;
        }
    } else if (lanesWithin8Bits(colours, count)) {
        for (int32_t from = 0; from < count; from += OverTerms::kGroup) {
            const OverTerms terms(
                colours + from, std::min(OverTerms::kGroup, count - from), from ? 0 : alphaOr, nextRow, wide);
            overRowOf<0>(row, n, terms);
        }
        return;
    }
    // Colours of alpha 0 have no scale for the passes: they are left out when they change nothing. The
    // target's alpha is still forced where no colour is left.
    RGBI kept[4 * OverTerms::kGroup];
    const int32_t keptCount = count <= 4 * OverTerms::kGroup ? withoutClearColours(colours, count, kept) : -1;
    if (keptCount > 0) {
        compositeColoursOverRow32(raster, x0, x1, kept, keptCount, wide);
        return;
    }
    if (keptCount == 0) {
        if (alphaOr) {
            for (int32_t i = 0; i < n; ++i)
                row[i] |= alphaOr;
        }
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
        uint32_t v = row[i] | alphaOr;
        RGBI pixel = RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >> 24);
        for (int32_t c = 0; c < count; ++c)
            pixel = composeOver(colours[c], pixel);
        row[i] = pixel.alpha() << 24 | pixel.red() << 16 | pixel.green() << 8 | pixel.blue();
    }
}

void drawSolidRun555(RColor* fill, int32_t x0, int32_t x1, int)
{
    RRaster* raster = fill->raster;
    if (x1 <= x0 || !raster->rowPtr)
        return;
    const uint16_t* pattern = fill->solidData()->pattern[raster->rowIndex & 3];
    uint16_t* out = row16(raster, 0);
    int32_t x = x0 + raster->rowOffset;
    int32_t end = x1 + raster->rowOffset;
    // A leading partial group, then aligned groups of four.
    for (; x < end && (x & 3); ++x)
        out[x - raster->rowOffset] = pattern[x & 3];
    for (; x + 4 <= end; x += 4) {
        uint16_t* group = out + (x - raster->rowOffset);
        group[0] = pattern[0];
        group[1] = pattern[1];
        group[2] = pattern[2];
        group[3] = pattern[3];
    }
    for (; x < end; ++x)
        out[x - raster->rowOffset] = pattern[x & 3];
}

void drawSolidRun32(RColor* fill, int32_t x0, int32_t x1, int flag)
{
    RRaster* raster = fill->raster;
    if (x1 <= x0 || !raster->rowPtr)
        return;
    uint32_t word = fill->solidData()->colourWord | (flag ? 0xFF000000u : 0);
    std::fill_n(row32(raster, x0), x1 - x0, word);
}

void compositeSolidSpan(RColor* fill, int32_t x0, int32_t x1, RGBI* span)
{
    if (fill->blendMode < 2) {
        compositeColorOver(fill->current, span, x1 - x0);
        return;
    }
    // A layer's fill: its colour goes through the tables of its layers, then blends with the
    // layer's mode.
    RGBI colour = fill->current;
    int32_t iterator = 0;
    while (ColorLookupTable* table = LayerRecord::transformTable(fill->layers, fill->raster, &iterator))
        applyColorLookup(*table, &colour, 1);
    blendSpan(&colour, span, x1 - x0, fill->blendMode, true, static_cast<ShaderInstance*>(fill->shader));
}

void eraseDrawRun(RColor* fill, int32_t x0, int32_t x1, int)
{
    RRaster* raster = fill->raster;
    if (x1 <= x0 || !raster->rowPtr)
        return;
    uint32_t format = raster->pixelFormat.get();
    if (format == 0)
        std::fill_n(row16(raster, x0), x1 - x0, uint16_t { 0 });
    else if (format == 1 || format == 2)
        std::fill_n(row32(raster, x0), x1 - x0, 0u);
}

void eraseCompositeSpan(RColor*, int32_t x0, int32_t x1, RGBI* span)
{
    if (x1 > x0)
        std::fill_n(span, x1 - x0, RGBI { 0, 0 });
}

void eraseBuildPixel(RColor* fill, int32_t) { fill->current = { 0, 0 }; }

void noOpPainter(RColor*, int32_t, int32_t, int) { }

void noOpCompositeSpan(RColor*, int32_t, int32_t, RGBI*) { }

} // namespace tapestry

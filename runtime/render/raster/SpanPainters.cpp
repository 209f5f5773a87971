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
// two lane words, 256 - its alpha, and the alpha forced on the target's pixels before the first.
struct OverTerms {
    static constexpr int32_t kGroup = 8;
    int32_t count = 0;
    uint32_t forced = 0;
    uint32_t blueGreen[kGroup];
    uint32_t redAlpha[kGroup];
    int16_t scale[kGroup];
};

// A channel c of a pixel under colour s composes to s + ((c * (256 - sa)) >> 8). With c held as
// c << 8 in a 16-bit lane (a byte unpacked above a zero byte), the high half of its product with
// 256 - sa is that shifted term, so one multiply gives it. When every colour is premultiplied (no
// channel above its alpha) the sum stays within 8 bits, and the mask that keeps it there is skipped.
template <bool kMasked> struct Over128 {
    explicit Over128(const OverTerms& t)
        : count(t.count)
        , forced(_mm_set1_epi32(static_cast<int32_t>(t.forced)))
    {
        for (int32_t c = 0; c < t.count; ++c) {
            lanes[c] = _mm_set_epi32(static_cast<int32_t>(t.redAlpha[c]), static_cast<int32_t>(t.blueGreen[c]),
                static_cast<int32_t>(t.redAlpha[c]), static_cast<int32_t>(t.blueGreen[c]));
            scale[c] = _mm_set1_epi16(t.scale[c]);
        }
    }
    // The terms taken from up to eight colours at once, the target's alpha forced before the first.
    Over128(const RGBI* colours, int32_t n, uint32_t forcedWord)
        : count(n)
        , forced(_mm_set1_epi32(static_cast<int32_t>(forcedWord)))
    {
        for (int32_t c = 0; c < n; ++c) {
            lanes[c] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + c));
            lanes[c] = _mm_unpacklo_epi64(lanes[c], lanes[c]);
            scale[c] = _mm_set1_epi16(static_cast<int16_t>(256 - colours[c].alpha()));
        }
    }
    __m128i over(__m128i shifted, int32_t c) const
    {
        __m128i sum = _mm_add_epi16(lanes[c], _mm_mulhi_epu16(shifted, scale[c]));
        return kMasked ? _mm_and_si128(sum, _mm_set1_epi16(0xff)) : sum;
    }
    // The four words from at with every colour composed over them.
    __m128i group(const uint32_t* at) const
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i words = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), forced);
        __m128i first = over(_mm_unpacklo_epi8(zero, words), 0);
        __m128i second = over(_mm_unpackhi_epi8(zero, words), 0);
        for (int32_t c = 1; c < count; ++c) {
            first = over(_mm_slli_epi16(first, 8), c);
            second = over(_mm_slli_epi16(second, 8), c);
        }
        return _mm_packus_epi16(first, second);
    }

    int32_t count;
    __m128i forced;
    __m128i lanes[OverTerms::kGroup];
    __m128i scale[OverTerms::kGroup];
};

// Short spans (most runs of shapes a few dozen pixels wide) under one colour: its terms held in
// registers, four pixels at a time (overGroups).
template <bool kMasked> struct OverOne {
    OverOne(RGBI colour, uint32_t alphaOr)
        : forced(_mm_set1_epi32(static_cast<int32_t>(alphaOr)))
        , lanes(_mm_set_epi32(static_cast<int32_t>(colour.redAlpha), static_cast<int32_t>(colour.blueGreen),
              static_cast<int32_t>(colour.redAlpha), static_cast<int32_t>(colour.blueGreen)))
        , scale(_mm_set1_epi16(static_cast<int16_t>(256 - colour.alpha())))
    {
    }
    __m128i group(const uint32_t* at) const
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i words = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), forced);
        __m128i first = _mm_add_epi16(lanes, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, words), scale));
        __m128i second = _mm_add_epi16(lanes, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, words), scale));
        if (kMasked) {
            first = _mm_and_si128(first, _mm_set1_epi16(0xff));
            second = _mm_and_si128(second, _mm_set1_epi16(0xff));
        }
        return _mm_packus_epi16(first, second);
    }

    __m128i forced;
    __m128i lanes;
    __m128i scale;
};

// The same eight pixels at a time (the unpacks and the pack work within each 128-bit half, so the
// pixels keep their order).
template <bool kMasked>
__attribute__((target("avx2"), always_inline)) inline __m256i over256(__m256i shifted, __m256i lanes, __m256i scale)
{
    __m256i sum = _mm256_add_epi16(lanes, _mm256_mulhi_epu16(shifted, scale));
    return kMasked ? _mm256_and_si256(sum, _mm256_set1_epi16(0xff)) : sum;
}

template <bool kMasked>
__attribute__((target("avx2"))) int32_t overWords256(uint32_t* row, int32_t i, int32_t n, const OverTerms& t)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i forced = _mm256_set1_epi32(static_cast<int32_t>(t.forced));
    __m256i lanes[OverTerms::kGroup];
    __m256i scale[OverTerms::kGroup];
    for (int32_t c = 0; c < t.count; ++c) {
        lanes[c] = _mm256_set1_epi64x(static_cast<int64_t>(uint64_t { t.redAlpha[c] } << 32 | t.blueGreen[c]));
        scale[c] = _mm256_set1_epi16(t.scale[c]);
    }
    if (t.count == 1) {
        // One colour (a single translucent fill, the common case): its terms stay in registers.
        const __m256i colourLanes = lanes[0];
        const __m256i colourScale = scale[0];
        for (; i + 8 <= n; i += 8) {
            __m256i words = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)), forced);
            __m256i first = over256<kMasked>(_mm256_unpacklo_epi8(zero, words), colourLanes, colourScale);
            __m256i second = over256<kMasked>(_mm256_unpackhi_epi8(zero, words), colourLanes, colourScale);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_packus_epi16(first, second));
        }
        return i;
    }
    for (; i + 8 <= n; i += 8) {
        __m256i words = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)), forced);
        __m256i first = over256<kMasked>(_mm256_unpacklo_epi8(zero, words), lanes[0], scale[0]);
        __m256i second = over256<kMasked>(_mm256_unpackhi_epi8(zero, words), lanes[0], scale[0]);
        for (int32_t c = 1; c < t.count; ++c) {
            first = over256<kMasked>(_mm256_slli_epi16(first, 8), lanes[c], scale[c]);
            second = over256<kMasked>(_mm256_slli_epi16(second, 8), lanes[c], scale[c]);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_packus_epi16(first, second));
    }
    return i;
}

// Every colour of over (Over128 or OverOne) over the n words of row (n at least 4), four at a time
// from word i on, after the group of four ending at n (read before the whole groups write the pixels
// it shares with them), so that the last pixels short of a group take no pixel loop.
template <typename Over> void overGroups(uint32_t* row, int32_t i, int32_t n, const Over& over)
{
    const __m128i lastGroup = over.group(row + n - 4);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), over.group(row + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n - 4), lastGroup);
}

// Every colour of t over the n words of row (n at least 4), eight at a time on long spans.
template <bool kMasked> int32_t overWords(uint32_t* row, int32_t n, const OverTerms& t)
{
    const Over128<kMasked> over(t);
    const bool last = n & 3;
    __m128i lastGroup {};
    if (last)
        lastGroup = over.group(row + n - 4);
    int32_t i = 0;
    // Eight at a time pays past a few groups; shorter spans keep to four.
    if (rasterHasAvx2() && n >= 32)
        i = overWords256<kMasked>(row, i, n, t);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), over.group(row + i));
    if (last)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n - 4), lastGroup);
    return n;
}

} // namespace
#endif

void compositeColoursOverRow32(RRaster* raster, int32_t x0, int32_t x1, const RGBI* colours, int32_t count)
{
    if (x1 <= x0 || !raster->rowPtr || count <= 0)
        return;
    uint32_t* row = row32(raster, x0);
    int32_t n = x1 - x0;
    uint32_t alphaOr = raster->readsTarget && raster->pixelFormat.get() == 1 ? 0xFF000000u : 0;
    constexpr uint32_t kLanes = 0x00ff00ff;
    int32_t i = 0;
#if defined(__SSE2__)
    // With every lane of the colours within 8 bits, each channel's product and sum fit a 16-bit lane,
    // so four (or eight) pixels at a time give the words of the two-lane arithmetic of composeOver.
    // The colours go over the row in groups of eight per pass; the target's alpha is forced on the
    // first only.
    // Spans shorter than a group go to the pixel loop without a look at the colours.
    uint32_t wide = 0;
    int32_t under = 0;
    for (int32_t c = 0; c < count && n >= 4; ++c) {
        const RGBI& colour = colours[c];
        wide |= colour.blueGreen | colour.redAlpha;
        const int32_t alpha = static_cast<int32_t>(colour.alpha());
        under |= (alpha - static_cast<int32_t>(colour.red())) | (alpha - static_cast<int32_t>(colour.green()))
            | (alpha - static_cast<int32_t>(colour.blue()));
    }
    const bool lanes8 = n >= 4 && !(wide & ~kLanes);
    const bool premultiplied = under >= 0;
    // Spans too short for eight at a time (most runs under shapes a few dozen pixels wide) under up to
    // eight colours take their terms straight from the colours.
    if (lanes8 && count <= OverTerms::kGroup && !(rasterHasAvx2() && n >= 32)) {
        if (count == 1 && premultiplied)
            overGroups(row, 0, n, OverOne<false>(colours[0], alphaOr));
        else if (count == 1)
            overGroups(row, 0, n, OverOne<true>(colours[0], alphaOr));
        else if (premultiplied)
            overGroups(row, 0, n, Over128<false>(colours, count, alphaOr));
        else
            overGroups(row, 0, n, Over128<true>(colours, count, alphaOr));
        return;
    }
    if (lanes8) {
        for (int32_t from = 0; from < count; from += OverTerms::kGroup) {
            OverTerms terms;
            terms.count = std::min(OverTerms::kGroup, count - from);
            terms.forced = from ? 0 : alphaOr;
            for (int32_t c = 0; c < terms.count; ++c) {
                const RGBI& colour = colours[from + c];
                terms.blueGreen[c] = colour.blueGreen;
                terms.redAlpha[c] = colour.redAlpha;
                terms.scale[c] = static_cast<int16_t>(256 - colour.alpha());
            }
            i = premultiplied ? overWords<false>(row, n, terms) : overWords<true>(row, n, terms);
        }
    }
#endif
    for (; i < n; ++i) {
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

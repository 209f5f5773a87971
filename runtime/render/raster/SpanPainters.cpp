#include "runtime/render/raster/SpanPainters.h"

#include "runtime/render/raster/BlendModes.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/LayerRecord.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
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

void composeOverSpan(const RGBI* src, RGBI* dst, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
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
    // so four pixels at a time give the words of the two-lane arithmetic of composeOver. The colours
    // go over the row in groups of eight per pass; the target's alpha is forced on the first only.
    uint32_t wide = 0;
    for (int32_t c = 0; c < count; ++c)
        wide |= (colours[c].blueGreen | colours[c].redAlpha) & ~kLanes;
    if (!wide && n >= 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low8 = _mm_set1_epi16(0xff);
        constexpr int32_t kGroup = 8;
        __m128i scale[kGroup];
        __m128i lanes[kGroup];
        for (int32_t from = 0; from < count; from += kGroup) {
            const int32_t group = std::min(kGroup, count - from);
            for (int32_t c = 0; c < group; ++c) {
                const RGBI& colour = colours[from + c];
                scale[c] = _mm_set1_epi16(static_cast<int16_t>(256 - colour.alpha()));
                lanes[c] = _mm_set_epi32(static_cast<int32_t>(colour.redAlpha), static_cast<int32_t>(colour.blueGreen),
                    static_cast<int32_t>(colour.redAlpha), static_cast<int32_t>(colour.blueGreen));
            }
            const __m128i forced = _mm_set1_epi32(static_cast<int32_t>(from ? 0 : alphaOr));
            auto over = [&](__m128i words, __m128i colourLanes, __m128i colourScale) {
                return _mm_and_si128(
                    _mm_add_epi16(colourLanes, _mm_srli_epi16(_mm_mullo_epi16(words, colourScale), 8)), low8);
            };
            if (group == 1) {
                // One colour (a single translucent fill, the common case): its terms stay in registers.
                const __m128i colourLanes = lanes[0];
                const __m128i colourScale = scale[0];
                for (i = 0; i + 4 <= n; i += 4) {
                    __m128i words = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), forced);
                    __m128i first = over(_mm_unpacklo_epi8(words, zero), colourLanes, colourScale);
                    __m128i second = over(_mm_unpackhi_epi8(words, zero), colourLanes, colourScale);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(first, second));
                }
                continue;
            }
            for (i = 0; i + 4 <= n; i += 4) {
                __m128i words = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), forced);
                __m128i first = _mm_unpacklo_epi8(words, zero);
                __m128i second = _mm_unpackhi_epi8(words, zero);
                for (int32_t c = 0; c < group; ++c) {
                    first = over(first, lanes[c], scale[c]);
                    second = over(second, lanes[c], scale[c]);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(first, second));
            }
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

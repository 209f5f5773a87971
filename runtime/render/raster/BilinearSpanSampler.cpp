#include "runtime/render/raster/BilinearSpanSampler.h"

#include "runtime/render/raster/BitmapSampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

namespace {

inline int32_t wrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

struct BlendSite {
    const uint8_t* p00;
    int64_t right;
    int64_t down;
    uint32_t w00, w10, w01, w11;
};

// Where the four texels around (u, v) are and their weights (which add up to 256).
inline BlendSite siteAt(const BilinearSpanBlock& b, int32_t u, int32_t v)
{
    int32_t col = u >> 16;
    int32_t row = v >> 16;
    uint32_t fx = (static_cast<uint32_t>(u) >> 8) & 0xff;
    uint32_t fy = (static_cast<uint32_t>(v) >> 8) & 0xff;
    BlendSite site;
    site.p00 = b.pixels + static_cast<int64_t>(row) * b.rowBytes + int64_t { col } * 4;
    site.right = col == b.lastColumn ? int64_t { b.wrapColumn } * 4 : 4;
    site.down = row == b.lastRow ? int64_t { b.wrapRow } : b.rowBytes;
    site.w00 = ((256 - fx) * (256 - fy)) >> 8;
    site.w10 = (fx * (256 - fy)) >> 8;
    site.w01 = ((256 - fx) * fy) >> 8;
    site.w11 = 256 - site.w00 - site.w10 - site.w01;
    return site;
}

// The blend of the four texels around (u, v), as 0xAARRGGBB: each channel is the weighted sum of
// the four texels' channel divided by 256, rounded down (a channel's sum stays below 65536).
#if defined(__SSE2__)
// Sixteen-bit lanes hold every product and sum exactly, so the vector form gives the same bytes.
inline uint32_t blendAt(const BilinearSpanBlock& b, int32_t u, int32_t v)
{
    BlendSite site = siteAt(b, u, v);
    __m128i texels;
    if (site.right == 4) {
        // Both neighbours follow their texel in memory: one 8-byte load per row.
        texels = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(site.p00)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(site.p00 + site.down)));
    } else {
        texels = _mm_set_epi32(static_cast<int32_t>(loadTexel32(site.p00 + site.down + site.right)),
            static_cast<int32_t>(loadTexel32(site.p00 + site.down)),
            static_cast<int32_t>(loadTexel32(site.p00 + site.right)), static_cast<int32_t>(loadTexel32(site.p00)));
    }
    __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_unpacklo_epi8(texels, zero);
    __m128i bottom = _mm_unpackhi_epi8(texels, zero);
    // The weights as lanes w00 w10 w01 w11, spread to four lanes each.
    __m128i weights = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(site.w00 | site.w10 << 16)),
        _mm_cvtsi32_si128(static_cast<int32_t>(site.w01 | site.w11 << 16)));
    weights = _mm_unpacklo_epi16(weights, weights);
    __m128i topWeights = _mm_unpacklo_epi32(weights, weights);
    __m128i bottomWeights = _mm_unpackhi_epi32(weights, weights);
    __m128i sums = _mm_add_epi16(_mm_mullo_epi16(top, topWeights), _mm_mullo_epi16(bottom, bottomWeights));
    sums = _mm_add_epi16(sums, _mm_srli_si128(sums, 8));
    __m128i channels = _mm_packus_epi16(_mm_srli_epi16(sums, 8), zero);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(channels));
}
#else
// Two lanes share each 32-bit sum.
inline uint32_t blendAt(const BilinearSpanBlock& b, int32_t u, int32_t v)
{
    BlendSite site = siteAt(b, u, v);
    uint32_t t00 = loadTexel32(site.p00);
    uint32_t t10 = loadTexel32(site.p00 + site.right);
    uint32_t t01 = loadTexel32(site.p00 + site.down);
    uint32_t t11 = loadTexel32(site.p00 + site.down + site.right);
    constexpr uint32_t kEven = 0x00ff00ff;
    uint32_t evens
        = (site.w00 * (t00 & kEven) + site.w10 * (t10 & kEven) + site.w01 * (t01 & kEven) + site.w11 * (t11 & kEven))
        >> 8;
    uint32_t odds = (site.w00 * ((t00 >> 8) & kEven) + site.w10 * ((t10 >> 8) & kEven) + site.w01 * ((t01 >> 8) & kEven)
                        + site.w11 * ((t11 >> 8) & kEven))
        >> 8;
    return (evens & kEven) | (odds & kEven) << 8;
}
#endif

} // namespace

// The loops work on a local copy of the block and local positions: the output may alias nothing the
// compiler can prove, so stores through it would otherwise reload the block's fields on every pixel.
void bilinearSpanToRgbi(BilinearSpanBlock& block)
{
    const BilinearSpanBlock b = block;
    auto* out = static_cast<RGBI*>(b.output);
    int32_t u = b.u;
    int32_t v = b.v;
    for (int32_t i = 0; i < b.count; ++i) {
        uint32_t word = blendAt(b, u, v);
        out[i] = { (word & 0xff) | ((word >> 8) & 0xff) << 16, ((word >> 16) & 0xff) | (word >> 24) << 16 };
        u = wrapAdd(u, b.dudx);
        v = wrapAdd(v, b.dvdx);
    }
    block.u = u;
    block.v = v;
}

void bilinearSpanTo32(BilinearSpanBlock& block, uint32_t alphaOr)
{
    const BilinearSpanBlock b = block;
    auto* out = static_cast<uint32_t*>(b.output);
    int32_t u = b.u;
    int32_t v = b.v;
    for (int32_t i = 0; i < b.count; ++i) {
        out[i] = blendAt(b, u, v) | alphaOr;
        u = wrapAdd(u, b.dudx);
        v = wrapAdd(v, b.dvdx);
    }
    block.u = u;
    block.v = v;
}

} // namespace tapestry

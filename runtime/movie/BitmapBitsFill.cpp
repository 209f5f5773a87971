/*
 * Answers pixel requests, nearest or smoothed, by filling a FetchedPixel and repacking its
 * channels as RGBI lanes in blue, green, red, alpha order.
 */
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/BitmapFillSampling.h"

namespace tapestry {

bool BitmapBits::canMakeBits() const { return m_cacheItem != nullptr || m_dataBuffer != nullptr || m_decodePending; }

const uint32_t* BitmapBits::paletteEntries() const { return m_palette ? m_palette->entries : nullptr; }

RGBI BitmapBits::fetchTexel(int32_t x, int32_t y)
{
    FetchedPixel pixel {};
    fetchPixel(x, y, pixel);
    return RGBI::fromLanes(pixel.blue, pixel.green, pixel.red, pixel.alpha);
}

RGBI BitmapBits::sampleSmooth(int32_t u, int32_t v, const BitmapSampler& sampler)
{
    FetchedPixel pixel {};
    sampleBitmapSmooth(*this, u, v, pixel, sampler);
    return RGBI::fromLanes(pixel.blue, pixel.green, pixel.red, pixel.alpha);
}

// A newly made level joins the cache that this store's item names. Without an item it gets a null
// cache, and its attach and touch then do nothing.
FillBitmap* BitmapBits::reducedLevel() { return makeSmallerLevel(m_cacheItem ? m_cacheItem->cache() : nullptr); }

void BitmapBits::touchCache()
{
    if (m_cacheItem)
        m_cacheItem->touch();
}

} // namespace tapestry

// The reduced levels of a bitmap store: half-size copies made by 2 x 2 box averaging.
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/LevelCacheItem.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// Adds one pixel's channels to the running sums in the order blue, green, red, alpha. In format 3
// a missing palette or an index past its count adds zero to each sum, so such a pixel weighs in as
// transparent black. Format 4 counts as opaque.
void channelsOf(const uint8_t* row, int32_t format, int32_t x, const GifColourTable* palette, uint32_t (&sum)[4])
{
    uint32_t word = 0;
    if (format == 3) {
        uint8_t index = row[x];
        word = palette && index < palette->count ? palette->entries[index] : 0;
    } else if (format == 4) {
        uint16_t packed;
        std::memcpy(&packed, row + 2 * x, 2);
        word = 0xff000000u | uint32_t { BitmapBits::widen5(packed >> 10) } << 16
            | uint32_t { BitmapBits::widen5(packed >> 5) } << 8 | BitmapBits::widen5(packed);
    } else {
        std::memcpy(&word, row + 4 * x, 4);
    }
    sum[0] += word & 0xff;
    sum[1] += (word >> 8) & 0xff;
    sum[2] += (word >> 16) & 0xff;
    sum[3] += word >> 24;
}

} // namespace

// Writes 32-bit pixels whatever the source format. Source and destination may be the same buffer
// when the source offsets are 0 and the row sizes match: output pixel i of row j is stored after
// pixels 2i and 2i + 1 of rows 2j and 2j + 1 were read, so no unread pixel is overwritten.
void BitmapBits::downsampleBox2x2(const uint8_t* source, int32_t sourceRowBytes, int32_t sourceFormat, int32_t sourceX,
    int32_t sourceY, uint8_t* destination, int32_t destinationRowBytes, int32_t width, int32_t height,
    const GifColourTable* palette)
{
    if (sourceFormat < 3 || sourceFormat > 5)
        return;
    for (int32_t j = 0; j < height; ++j) {
        const uint8_t* top = source + static_cast<int64_t>(sourceY + 2 * j) * sourceRowBytes;
        const uint8_t* bottom = top + sourceRowBytes;
        uint8_t* out = destination + static_cast<int64_t>(j) * destinationRowBytes;
        for (int32_t i = 0; i < width; ++i) {
            int32_t x = sourceX + 2 * i;
            uint32_t sum[4] = { 0, 0, 0, 0 };
            channelsOf(top, sourceFormat, x, palette, sum);
            channelsOf(top, sourceFormat, x + 1, palette, sum);
            channelsOf(bottom, sourceFormat, x, palette, sum);
            channelsOf(bottom, sourceFormat, x + 1, palette, sum);
            // Four channels of at most 255 sum to at most 1020, so each quotient fits its byte.
            // The division truncates: 255, 255, 255 and 254 give 1019 / 4 = 254.
            uint32_t word = (sum[3] / 4) << 24 | (sum[2] / 4) << 16 | (sum[1] / 4) << 8 | sum[0] / 4;
            std::memcpy(out + 4 * i, &word, 4);
        }
    }
}

// Links an empty level below this one; its pixels come later, from buildFromLarger. Odd or tiny
// sizes end the chain, because each level pixel must cover a full 2 x 2 block: 100 x 60 gives 50 x
// 30, then 25 x 15, then null.
BitmapBits* BitmapBits::makeSmallerLevel(BitmapCache* cache)
{
    if (m_noReducedLevels)
        return nullptr;
    if (m_smaller)
        return m_smaller;
    int32_t w = getWidth();
    int32_t h = getHeight();
    if (w < 2 || h < 2 || (w & 1) || (h & 1))
        return nullptr;
    auto* level = new BitmapBits();
    level->m_width = static_cast<uint32_t>(w / 2);
    level->m_height = static_cast<uint32_t>(h / 2);
    level->m_rowBytes = static_cast<uint32_t>(4 * (w / 2));
    level->setFormat(5);
    level->m_larger = this;
    level->m_hasAlpha = m_hasAlpha;
    level->m_transparentEdge = m_transparentEdge;
    level->m_edgeTested = m_edgeTested;
    level->m_cacheItem = new LevelCacheItem(cache, level);
    m_smaller = level;
    return level;
}

// Fills the given area, or the whole level for a null rect, from the nearest larger level that
// owns pixels. On the way up n counts the halvings and g doubles per skipped level, so 2 * g
// source pixels make one level pixel: with the source three levels up, n is 3, g is 4 and the
// scale is 8.
void BitmapBits::buildFromLarger(const SRECT* rect)
{
    int32_t columnMin = 0, columnMax = getWidth(), rowMin = 0, rowMax = getHeight();
    if (rect) {
        columnMin = std::max(rect->xmin, 0);
        rowMin = std::max(rect->ymin, 0);
        // The rect's maxima are inclusive, hence the + 1, done in 64 bits so that the largest
        // int32 value does not overflow.
        columnMax = static_cast<int32_t>(std::min<int64_t>(int64_t { rect->xmax } + 1, getWidth()));
        rowMax = static_cast<int32_t>(std::min<int64_t>(int64_t { rect->ymax } + 1, getHeight()));
    }
    if (columnMin < columnMax && m_larger) {
        BitmapBits* source = m_larger;
        int32_t g = 1;
        int32_t n = 1;
        while (!source->ownsPixels() && source->m_larger) {
            source = source->m_larger;
            g *= 2;
            ++n;
        }
        if (!source->m_larger && !source->ownsPixels()) {
            // A reduced decode is asked for factors 2, 4 and 8. For a deeper level, the one three
            // below the top is built first and becomes the source: g = 8, n = 4 turns into g = 1,
            // n = 1, a single halving.
            if (g > 4) {
                BitmapBits* intermediate = source->m_smaller->m_smaller->m_smaller;
                intermediate->buildFromLarger(nullptr);
                source = intermediate;
                g /= 8;
                n -= 3;
            } else {
                // Both counts are put back after the decode, so locks and pins already held on
                // this level still balance. If the decode fails, control falls through to
                // averaging the source's own pixels.
                int32_t locks = m_lockCount;
                int32_t pins = m_pinCount;
                bool decoded = decodeReduced(*source, 2 * g);
                m_lockCount = locks;
                m_pinCount = pins;
                if (decoded) {
                    m_lockedPixels = m_lockCount > 0 ? m_pixels.get() : nullptr;
                    if (m_cacheItem)
                        m_cacheItem->attach();
                    return;
                }
            }
        }
        source->lockBits(0);
        const uint8_t* sourcePixels = source->getPixels();
        if (!sourcePixels) {
            source->unlockBits();
            return;
        }
        // An existing buffer is kept, so pixels outside the rect survive a partial rebuild. A new
        // one must also be published in m_lockedPixels when the level is already locked.
        if (!m_pixels.get()) {
            int32_t locks = m_lockCount;
            bool made = allocate(5, getWidth(), getHeight(), nullptr, true, false);
            m_lockCount = locks;
            if (!made) {
                source->unlockBits();
                return;
            }
            m_hasAlpha = source->m_hasAlpha;
            if (m_lockCount > 0)
                m_lockedPixels = m_pixels.get();
        }
        int32_t span = columnMax - columnMin;
        // The intermediate passes of a level more than one step below its source.
        int32_t tempRowBytes = 4 * span * g;
        // Holds the first pass for one output row. With n = 3, g = 4 and a span of 10, 80 x 8
        // source pixels become 40 x 4 here, then 20 x 2 in place, and the last pass writes 10 x 1
        // to the level.
        uint8_t* temp = n > 1 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(tempRowBytes) * g)) : nullptr;
        if (n > 1 && !temp) {
            source->unlockBits();
            return;
        }
        for (int32_t y = rowMin; y < rowMax; ++y) {
            uint8_t* out = m_pixels.get() + static_cast<int64_t>(y) * rowBytes() + 4 * columnMin;
            int32_t scale = 2 * g; // source pixels per level pixel
            if (n == 1) {
                downsampleBox2x2(sourcePixels, source->rowBytes(), source->format(), 2 * columnMin, 2 * y, out,
                    rowBytes(), span, 1, source->palette());
                continue;
            }
            // First pass: the source into the temporary rows at the level just below the source.
            int32_t width = span * g;
            int32_t height = g;
            downsampleBox2x2(sourcePixels, source->rowBytes(), source->format(), columnMin * scale, y * scale, temp,
                tempRowBytes, width, height, source->palette());
            for (int32_t pass = 2; pass < n; ++pass) {
                width /= 2;
                height /= 2;
                downsampleBox2x2(temp, tempRowBytes, 5, 0, 0, temp, tempRowBytes, width, height, nullptr);
            }
            downsampleBox2x2(temp, tempRowBytes, 5, 0, 0, out, rowBytes(), span, 1, nullptr);
        }
        std::free(temp);
        source->unlockBits();
    }
    // Attaching again makes the level the most recent item and counts its present size.
    if (m_cacheItem)
        m_cacheItem->attach();
}

// Halving an inclusive range keeps every touched pixel covered: columns 5 to 9 become 2 to 4, then
// 1 to 2. Larger levels are refreshed first, since smaller ones may be averaged from them. A level
// without pixels is skipped, but the area is still halved for the next.
void BitmapBits::invalidateLevels(const SRECT& rect)
{
    SRECT area = rect;
    for (BitmapBits* level = m_smaller; level; level = level->m_smaller) {
        area = { area.xmin / 2, area.xmax / 2, area.ymin / 2, area.ymax / 2 };
        if (level->ownsPixels())
            level->buildFromLarger(&area);
    }
}

} // namespace tapestry

/*
 * Places glyphs and makes, shares and frees their images. An item first gets its rows from
 * placeGlyphItem; its image follows when a painter calls loadImage or the GPU path asks for it,
 * and comes from the image cache or is rendered from a distance-field record. Both steps build
 * their request with the same fillTextParams, so the rows reserved early match the image made
 * later. Image references change under the spin lock, while record building and rendering run
 * under Crisp::lock().
 */
#include "runtime/display/CrispGlyphImages.h"

#include "runtime/display/GlyphOutlineBuilder.h"
#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/distancefield/CrispContext.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

constexpr int32_t kMaxImageSize = 1024;

// Signed 16.16 kept in an unsigned word: 1.5 gives 0x18000 and -0.5 gives 0xffff8000. The whole
// part must fit 16 signed bits.
uint32_t fixed(float v)
{
    return static_cast<uint32_t>(static_cast<int32_t>(std::lround(static_cast<double>(v) * 65536.0)));
}

// Rounding to whole degrees absorbs the short value of pi: a half turn comes out as 180.03 and
// becomes 180, so the multiple-of-90 tests in glyphResolution still hold.
int32_t degreesOf(float angle) { return static_cast<int32_t>(std::lround(angle / 3.141 * 180.0)); }

bool isEngineFont(const SCharacter* font) { return font && font->tagCode == kDefineFont4; }

// The glyph's distance-field record: from the cache, or built from the font's outline (a shape
// font's record is cached; an engine font's, made at the size's resolution, is the caller's to
// free through uncached). Null without an outline or memory. Called under Crisp::lock().
CrispGlyph* glyphRecord(Crisp& crisp, RasterHost& host, const CrispGlyphItem& item, CrispGlyph*& uncached)
{
    CrispContext* engine = crisp.engine();
    uncached = nullptr;
    const bool engineFont = isEngineFont(item.font);
    float resolution
        = engineFont ? glyphResolution(item.size, item.gridFit, item.angle, item.scaleX, item.scaleY) : 0.0f;
    // A shape font has resolution 0 here, so one record serves the glyph at all its sizes.
    uint32_t fieldKey[3] = { item.fontHash, item.glyphCode, fixed(resolution) };
    CrispCache* fields = crisp.distanceFieldCache() ? crisp.distanceFieldCache() : crisp.createDistanceFieldCache();
    CrispCache::Lookup field = CrispCache::lookup(fields, fieldKey, true, crisp.now());
    if (field.found)
        return static_cast<CrispGlyph*>(field.value);
    GlyphOutlineBuilder builder(&crisp, item.font, item.glyphCode);
    if (!(engineFont ? builder.fromFontFace(resolution) : builder.fromShapeGlyph(host)))
        return nullptr;
    GlyphOutlineBuilder::attachAlignZones(item.font, *builder.outline());
    CrispGlyph* glyph = engine->buildGlyph(builder.outline());
    // A record the cache did not take is still used for this request; handing it out through
    // uncached makes the caller free it.
    if (glyph && (engineFont || !CrispCache::insert(fields, field.slot, fieldKey, glyph, crisp.now())))
        uncached = glyph;
    return glyph;
}

// A glyph's record and its placement for the item's request.
struct PlacedRecord {
    CrispGlyph* glyph = nullptr;
    // Set when the record is not cached: freed by the destructor.
    CrispGlyph* uncached = nullptr;
    CrispContext* engine = nullptr;
    CrispRenderParams render;
    CrispPlacement placement;
    CrispScales scales;
    CrispPlacementMetrics metrics;

    // Runs the release for a cached record too, with uncached null; engine is null only if
    // placeRecord was never reached.
    ~PlacedRecord()
    {
        if (engine)
            engine->freeRecord(uncached);
    }
};

// Under Crisp::lock(): false without a record.
bool placeRecord(Crisp& crisp, RasterHost& host, const CrispGlyphItem& item, PlacedRecord& out)
{
    out.engine = crisp.engine();
    out.glyph = glyphRecord(crisp, host, item, out.uncached);
    if (!out.glyph)
        return false;
    out.engine->placeGlyph(out.glyph, fillTextParams(item), out.render, out.placement, out.scales, &out.metrics,
        item.movieVersion >= 9 ? 1 : 0);
    return true;
}

} // namespace

CrispTextParams fillTextParams(float x, float y, float sizePixels, float scaleX, float scaleY, float angle,
    int32_t lcdMode, int32_t gridFit, float insideCutoff, float outsideCutoff, int32_t contentVersion)
{
    CrispTextParams p;
    p.x = x;
    p.y = y;
    p.size = sizePixels;
    p.dpi = 72;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
    p.pivotX = x;
    p.pivotY = y;
    p.angle = angle;
    p.lcdMode = lcdMode;
    p.gridFit = angle != 0 ? 0 : gridFit;
    p.outsideCutoff = outsideCutoff;
    p.insideCutoff = insideCutoff;
    p.reserved = 1.0f;
    p.filter = contentVersion > 8;
    p.fringeStrength = contentVersion == 9 ? 1.0f : 0.5f;
    return p;
}

CrispTextParams fillTextParams(const CrispGlyphItem& item)
{
    // The division is done in floating point to keep the quarters: a size of 50 is requested as
    // 12.5 pixels.
    return fillTextParams(item.x, item.y, static_cast<float>(item.size) / 4.0f, item.scaleX, item.scaleY, item.angle,
        item.lcdMode, item.gridFit, item.insideCutoff, item.outsideCutoff, item.contentVersion);
}

void glyphImageKey(const CrispGlyphItem& item, uint32_t key[11])
{
    key[0] = item.gridFit | static_cast<uint32_t>(item.lcdMode) << 8;
    key[1] = item.fontHash;
    key[2] = item.glyphCode;
    // Only the fraction of the origin counts, so glyphs a whole number of pixels apart share an
    // image. For x 10.25 and y -3.5 the halves are 0x4000 and 0x8000, the same as for 0.25 and
    // 0.5.
    key[3] = (fixed(item.x) & 0xffff) << 16 | (fixed(item.y) & 0xffff);
    key[4] = static_cast<uint32_t>(item.size / 4);
    key[5] = fixed(item.scaleX);
    key[6] = fixed(item.scaleY);
    key[7] = fixed(item.insideCutoff);
    key[8] = fixed(item.outsideCutoff);
    key[9] = item.movieVersion | static_cast<uint32_t>(item.contentVersion) << 16;
    key[10] = fixed(item.angle);
}

float glyphResolution(int32_t sizeQuarterPixels, int32_t gridFit, float angle, float scaleX, float scaleY)
{
    int32_t degrees = degreesOf(angle);
    // The remainder tests also work for negative angles. A size of 48 is 12 pixels: with scaleX 1
    // and scaleY 2 it gives 24 at 0 or 180 degrees, and 12 at 90 or -90.
    if ((gridFit == 1 || gridFit == 2) && degrees % 90 == 0) {
        float size = static_cast<float>(sizeQuarterPixels) / 4.0f;
        return degrees % 180 == 0 ? size * scaleY : size * scaleX;
    }
    return 1024.0f;
}

// Must run just once on an image: it reads the top byte as coverage and replaces it with the
// count, so a second pass would take covered pixels for empty ones. The renderer calls it before
// the image enters the cache, and cache hits skip it.
void encodeSkipCounts(CrispImage& image)
{
    if (!image.colour || !image.pixels)
        return;
    for (uint32_t row = 0; row < image.height; ++row) {
        uint8_t* words = image.pixels + static_cast<size_t>(row) * image.width * 4;
        uint32_t counter = 255;
        // Walks right to left so that each count is known when its pixel is reached. A row of
        // covered, empty, empty, covered, empty gets the top bytes 0, 1, 0, 0, 255. Counts stop at
        // 255, so longer runs carry that value as well.
        for (int32_t x = image.width - 1; x >= 0; --x) {
            uint32_t w;
            std::memcpy(&w, words + static_cast<size_t>(x) * 4, 4);
            if (w >> 24) {
                w &= 0x00ffffff;
                counter = 0;
            } else {
                w |= counter << 24;
                counter = counter < 255 ? counter + 1 : 255;
            }
            std::memcpy(words + static_cast<size_t>(x) * 4, &w, 4);
        }
    }
}

void releaseGlyphImage(Crisp& crisp, CrispImage* image)
{
    if (!image)
        return;
    // A count of 0 is freed as well, so an image that was never referenced can be passed in.
    // Callers hold the spin lock, since the test and the decrement are separate steps.
    if (image->refCount <= 1) {
        image->refCount = 0;
        crisp.engine()->freeImage(image);
        return;
    }
    --image->refCount;
}

void releaseGlyphItem(Crisp& crisp, CrispGlyphItem& item)
{
    if (!item.image)
        return;
    std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
    releaseGlyphImage(crisp, item.image);
    // Clearing the pointer makes a second release of the same item do nothing.
    item.image = nullptr;
}

// Expects an item without an image: item.image is overwritten and an earlier reference would not
// be dropped, which is why callers test it first.
bool renderDistanceFieldGlyphImage(Crisp& crisp, RasterHost& host, CrispGlyphItem& item, bool gpu)
{
    CrispContext* engine = crisp.engine();
    if (!engine || !item.font)
        return false;
    CrispTextParams params = fillTextParams(item);
    const int32_t versionFlag = item.movieVersion >= 9 ? 1 : 0;
    CrispPlacement placement;
    CrispScales scales;
    CrispImage* image = nullptr;
    const bool cacheable = gpu || item.angle == 0;
    uint32_t key[11];
    CrispCache::Lookup slot;
    CrispCache* images = nullptr;
    if (cacheable) {
        images = crisp.glyphImageCache() ? crisp.glyphImageCache() : crisp.createGlyphImageCache();
        glyphImageKey(item, key);
        slot = CrispCache::lookup(images, key, true, crisp.now());
        if (slot.found) {
            image = static_cast<CrispImage*>(slot.value);
            // The cached image may have been made for another whole-pixel position, so the
            // placement is worked out again for this item from the metrics stored with the image.
            // The size comes from the image itself.
            CrispPlacementMetrics stored = CrispPlacementMetrics::loadFrom(image->words);
            engine->placeCachedGlyph(params, stored, placement, scales, versionFlag);
            placement.width = image->width;
            placement.height = image->height;
        }
    }
    if (!image) {
        std::lock_guard<std::recursive_mutex> guard(Crisp::lock());
        // Declared after the guard, so it is destroyed first: an uncached record is freed while
        // the engine lock is still held, on the early return too.
        PlacedRecord placed;
        if (!placeRecord(crisp, host, item, placed))
            return false;
        placement = placed.placement;
        // Both limits are exclusive: 1023 pixels pass and 1024 do not. An empty glyph, such as one
        // with zero width, ends up without an image and the call returns false.
        if (placement.width > 0 && placement.height > 0 && placement.width < kMaxImageSize
            && placement.height < kMaxImageSize) {
            image = engine->createImage(item.lcdMode != 0, placement.width, placement.height, kCrispMetricWordCount);
            if (image) {
                engine->renderGlyph(placed.glyph, placed.render, image);
                if (image->colour)
                    encodeSkipCounts(*image);
                // A later cache hit reads these words back to place the image without its record,
                // so they must be stored before the insertion.
                placed.metrics.storeTo(image->words);
                if (cacheable)
                    CrispCache::insert(images, slot.slot, key, image, crisp.now());
            }
        }
    }
    if (!image)
        return false;
    // Turns the engine's upward y into negated rows, with xmax and ymax exclusive. An image 8 wide
    // and 12 high at origin (5, -3) covers columns 5 to 13 and rows -9 to 3.
    item.xmin = placement.originX;
    item.xmax = placement.originX + image->width;
    item.ymin = -(placement.originY + image->height);
    item.ymax = -placement.originY;
    item.image = image;
    ++image->refCount;
    return true;
}

tbgc::SpinLock& CrispGlyphSource::spinLock() { return Crisp::spinLock(); }

GlyphImagePlacement CrispGlyphSource::placementOf(CrispGlyphItem& item)
{
    GlyphImagePlacement p;
    p.left = item.xmin;
    p.right = item.xmax;
    p.top = item.ymin;
    // The bottom row is inclusive here, unlike the item's ymax: rows -9 to 3 become top -9 and
    // bottom 2, still 12 rows.
    p.bottom = item.ymax - 1;
    p.colour = item.colour;
    p.item = &item;
    return p;
}

bool placeGlyphItem(Crisp& crisp, RasterHost& host, CrispGlyphItem& item, CrispScales* scales)
{
    if (!crisp.engine() || !item.font)
        return false;
    std::lock_guard<std::recursive_mutex> guard(Crisp::lock());
    // Freed before the lock is released, as it is declared after the guard.
    PlacedRecord placed;
    if (!placeRecord(crisp, host, item, placed))
        return false;
    const CrispPlacement& placement = placed.placement;
    if (scales)
        *scales = placed.scales;
    // Clears the columns, so placement has to come before the image is made: loadImage copies the
    // columns of an item that already has an image without working them out again. The rows and
    // scales are written even when the result is false for an empty glyph.
    item.xmin = item.xmax = 0;
    item.ymin = -(placement.originY + placement.height);
    item.ymax = -placement.originY;
    return placement.width > 0 && placement.height > 0;
}

bool CrispGlyphSource::loadImage(GlyphEntry& entry)
{
    auto* item = static_cast<CrispGlyphItem*>(entry.placement.item);
    if (!item)
        return false;
    // An item that already has its image skips the engine, so repeated loads take no further
    // reference.
    if (!item->image && !renderDistanceFieldGlyphImage(m_crisp, m_host, *item))
        return false;
    const CrispImage* image = item->image;
    // Only the columns need filling in, because the entry got its rows from placementOf.
    entry.placement.left = item->xmin;
    entry.placement.right = item->xmax;
    entry.image = item->image;
    int32_t bytesPerPixel = image->colour ? 4 : 1;
    // The engine places glyphs with y growing upward: the image's first row is its bottom row, where
    // the painters start.
    entry.view = { image->width, image->height, image->pixels, image->width * bytesPerPixel };
    return true;
}

void CrispGlyphSource::releaseImage(GlyphEntry&)
{
    // The image belongs to the item, which keeps its reference until it is freed.
}

} // namespace tapestry

// The kernels that combine two bitmaps channel by channel on unpremultiplied values (copyChannel,
// merge, paletteMap), the difference bitmap of compare and the pixel-level hit tests.
#include "runtime/render/bitmaps/BitmapDataAccess.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>

namespace tapestry {

namespace {

// Runs op(source word, destination word) -> result over the clipped area, reading both
// unpremultiplied and storing the result as the destination's format wants. An op that ignores the
// destination word (kReadsDestination false) gets 0 for it, and no pixel of it is unpremultiplied.
// An op that reads only the source's alpha (kSourceColours false) gets the source word as it is
// stored: unpremultiplying keeps alpha.
template <bool kReadsDestination = true, bool kSourceColours = true, class Op>
void combine(PixelBuffer* source, PixelBuffer* destination, const SRECT& sourceRect, const SPOINT& destPoint, Op op)
{
    if (!source || !destination)
        return;
    SRECT from, to;
    // The loops below take their size from `to` alone, so `from` has to cover the same number of
    // rows and columns.
    if (!clipCopyRects(source->width(), source->height(), destination->width(), destination->height(), sourceRect,
            destPoint, from, to))
        return;
    KernelLock sourceLock(source);
    KernelLock destinationLock(destination);
    // address() has to succeed on both locks before row() is used, since it sets the pointer and
    // stride that row() computes with. On each early return the lock destructors unlock whatever
    // was locked.
    if (!sourceLock.locked() || !destinationLock.locked() || !sourceLock.address(from) || !destinationLock.address(to))
        return;
    bool sourceTransparent = sourceLock.transparent();
    bool destinationTransparent = destinationLock.transparent();
    for (int32_t row = 0; row < to.ymax - to.ymin; ++row) {
        const uint32_t* in = sourceLock.row(row);
        uint32_t* out = destinationLock.row(row);
        for (int32_t column = 0; column < to.xmax - to.xmin; ++column) {
            uint32_t s = kSourceColours && sourceTransparent ? unpremultiplyPixel(in[column]) : in[column];
            uint32_t d = 0;
            if constexpr (kReadsDestination)
                d = destinationTransparent ? unpremultiplyPixel(out[column]) : out[column];
            // The op returns unpremultiplied channels for both formats; storeUnpremultiplied turns
            // them into the stored form.
            out[column] = storeUnpremultiplied(op(s, d, destinationTransparent), destinationTransparent);
        }
    }
}

// The bit position of a channel selector: 1 red, 2 green, 4 blue, 8 alpha; -1 for anything else.
int32_t channelShift(uint32_t channel)
{
    // Selectors are single values and not a mask, so a combination such as 3 gives -1.
    switch (channel) {
    case 1:
        return 16;
    case 2:
        return 8;
    case 4:
        return 0;
    case 8:
        return 24;
    default:
        return -1;
    }
}

// The placed rectangle of a bitmap of width x height at origin; negative sizes swap the ends.
SRECT placedRect(SPOINT origin, int32_t width, int32_t height)
{
    // The sums are made in 64 bits because origin plus size can exceed 32 bits, and are clamped
    // afterwards. Origin 10 with width -4 gives xmin 6 and xmax 10.
    int64_t x1 = int64_t { origin.x } + width;
    int64_t y1 = int64_t { origin.y } + height;
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return { clamp32(std::min<int64_t>(origin.x, x1)), clamp32(std::max<int64_t>(origin.x, x1)),
        clamp32(std::min<int64_t>(origin.y, y1)), clamp32(std::max<int64_t>(origin.y, y1)) };
}

SRECT moved(const SRECT& rect, SPOINT origin)
{
    // Turns placed coordinates into the bitmap's own pixels: x from 12 to 15 with the origin at 10
    // becomes 2 to 5.
    return { rect.xmin - origin.x, rect.xmax - origin.x, rect.ymin - origin.y, rect.ymax - origin.y };
}

bool overlapOf(const SRECT& a, const SRECT& b, SRECT& out)
{
    intersectRect(a, b, out);
    // Rectangles that merely share an edge have no pixel in common and do not overlap here.
    return !out.isEmpty() && out.xmin < out.xmax && out.ymin < out.ymax;
}

bool isOpaque(const BitmapDataSurface& surface)
{
    // A surface without pixels does not count as opaque, so the hit tests go on to their pixel
    // path for it.
    return surface.pixels() && surface.pixels()->pixelFormat() == PixelBuffer::kXRGB32;
}

} // namespace

void BitmapDataSurface::copyChannel(PixelBuffer* destination, PixelBuffer* source, const SRECT& sourceRect,
    const SPOINT& destPoint, uint32_t sourceChannel, uint32_t destChannel)
{
    int32_t from = channelShift(sourceChannel);
    int32_t to = channelShift(destChannel);
    const auto op = [from, to](uint32_t s, uint32_t d, bool) {
        // An unknown source selector writes 0 into the destination channel, while an unknown
        // destination selector leaves the colour as it was.
        uint32_t value = from < 0 ? 0 : (s >> from) & 0xff;
        if (to < 0)
            return d;
        // Clears the destination channel and puts the value in its place. Source alpha 0x80 copied
        // to red turns 0xff102030 into 0xff802030.
        return (d & ~(0xffu << to)) | value << to;
    };
    // Here the op uses at most the source's alpha, which is the same in stored and unpremultiplied
    // words, so the costlier source conversion is left out.
    if (from == 24 || from < 0)
        combine<true, false>(source, destination, sourceRect, destPoint, op);
    else
        combine(source, destination, sourceRect, destPoint, op);
}

void BitmapDataSurface::merge(PixelBuffer* destination, PixelBuffer* source, const SRECT& sourceRect,
    const SPOINT& destPoint, uint32_t redMultiplier, uint32_t greenMultiplier, uint32_t blueMultiplier,
    uint32_t alphaMultiplier)
{
    combine(source, destination, sourceRect, destPoint, [=](uint32_t s, uint32_t d, bool transparent) {
        // 32-bit wrap-around arithmetic: a multiplier above 256 wraps rather than saturates.
        auto channel = [&](int32_t shift, uint32_t m) {
            uint32_t sc = (s >> shift) & 0xff;
            uint32_t dc = (d >> shift) & 0xff;
            // The multiplier is the source's share in 256ths: source 200, destination 100 and
            // multiplier 64 give (12800 + 19200) >> 8 = 125. With 256 the source channel is taken
            // unchanged, with 0 the destination's.
            return (((sc * m + dc * (256u - m)) >> 8) & 0xff) << shift;
        };
        // An opaque destination ignores alphaMultiplier and stays at full alpha.
        uint32_t alpha = transparent ? channel(24, alphaMultiplier) : 0xff000000u;
        return alpha | channel(16, redMultiplier) | channel(8, greenMultiplier) | channel(0, blueMultiplier);
    });
}

void BitmapDataSurface::paletteMap(PixelBuffer* source, PixelBuffer* destination, const SRECT& sourceRect,
    const SPOINT& destPoint, const uint32_t* redTable, const uint32_t* greenTable, const uint32_t* blueTable,
    const uint32_t* alphaTable)
{
    // The destination's old pixels play no part in the result, hence the variant that does not
    // read them.
    combine<false>(source, destination, sourceRect, destPoint, [=](uint32_t s, uint32_t, bool) {
        // Each table needs 256 entries. An entry is a whole word that is added without a shift, so
        // a red table that keeps red 0x12 holds 0x00120000 at that index. A null table keeps the
        // channel as it is.
        uint32_t red = redTable ? redTable[(s >> 16) & 0xff] : s & 0x00ff0000u;
        uint32_t green = greenTable ? greenTable[(s >> 8) & 0xff] : s & 0x0000ff00u;
        uint32_t blue = blueTable ? blueTable[s & 0xff] : s & 0xffu;
        uint32_t alpha = alphaTable ? alphaTable[s >> 24] : s & 0xff000000u;
        // A sum: table entries may carry into other channels.
        return red + green + blue + alpha;
    });
}

// Null stands for several outcomes: no other surface, different sizes, pixels that cannot be
// locked, a result without an image, and also two equal bitmaps. A surface that is returned is
// newly created and handed to the caller.
BitmapDataSurface* BitmapDataSurface::compare(BitmapDataSurface& surface, BitmapDataSurface* other)
{
    if (!other || surface.getWidth() != other->getWidth() || surface.getHeight() != other->getHeight())
        return nullptr;
    PixelBuffer* first = surface.pixels();
    PixelBuffer* second = other->pixels();
    KernelLock firstLock(first);
    KernelLock secondLock(second);
    int32_t width = surface.getWidth();
    int32_t height = surface.getHeight();
    SRECT all { 0, width, 0, height };
    if (!firstLock.locked() || !secondLock.locked() || !firstLock.address(all) || !secondLock.address(all))
        return nullptr;
    // The top byte of an opaque pixel carries no alpha, so it is forced to 0xff. An opaque pixel
    // then equals a fully opaque pixel of the same colour in a transparent bitmap.
    uint32_t firstOr = firstLock.transparent() ? 0 : 0xff000000u;
    uint32_t secondOr = secondLock.transparent() ? 0 : 0xff000000u;
    BitmapDataSurface* result = nullptr;
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* a = firstLock.row(y);
        const uint32_t* b = secondLock.row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t w = a[x] | firstOr;
            uint32_t o = b[x] | secondOr;
            // Equality is decided on the stored words, so unpremultiplying is needed only for
            // pixels that differ.
            if (w == o)
                continue;
            // Created at the first difference, so equal bitmaps cost no allocation. Matching
            // pixels are never written and keep the fill the surface was made with.
            if (!result) {
                result = new BitmapDataSurface(surface.m_host, width, height, true, 0, false);
                if (!result->hasImage()) {
                    result->release(nullptr);
                    return nullptr;
                }
            }
            uint32_t w1 = firstLock.transparent() ? unpremultiplyPixel(w) : w;
            uint32_t o1 = secondLock.transparent() ? unpremultiplyPixel(o) : o;
            // First minus second, modulo 256: 0x10 minus 0x20 gives 0xf0.
            auto difference = [&](int32_t shift) { return (((w1 >> shift) - (o1 >> shift)) & 0xff) << shift; };
            // A colour difference gives an opaque pixel of the channel differences, and any alpha
            // difference is then not shown. If alpha alone differs, the pixel is white with the
            // alpha difference: 0x80 against 0x40 gives 0x40ffffff.
            uint32_t diff = ((w1 ^ o1) & 0xffffff) ? 0xff000000u | difference(16) | difference(8) | difference(0)
                                                   : difference(24) | 0xffffff;
            result->setPixel32(x, y, diff);
        }
    }
    return result;
}

bool BitmapDataSurface::hitTestPoint(const BitmapDataSurface& surface, uint32_t threshold, SPOINT origin, SPOINT point)
{
    SRECT placed = placedRect(origin, surface.getWidth(), surface.getHeight());
    // Both ends belong to the rectangle in this test, unlike the strict overlap that hitTestRect
    // uses.
    if (point.x < placed.xmin || point.x > placed.xmax || point.y < placed.ymin || point.y > placed.ymax)
        return false;
    if (isOpaque(surface))
        return true;
    uint32_t pixel = surface.getPixel32(point.x - origin.x, point.y - origin.y);
    // With threshold 0 every pixel value counts as a hit, fully transparent ones included.
    return (pixel >> 24) >= threshold;
}

bool BitmapDataSurface::hitTestRect(
    const BitmapDataSurface& surface, uint32_t threshold, SPOINT origin, const SRECT& rect)
{
    SRECT overlap;
    if (!overlapOf(placedRect(origin, surface.getWidth(), surface.getHeight()), rect, overlap))
        return false;
    // No pixel needs reading for an opaque surface: the overlap alone is a hit, whatever the
    // threshold.
    if (isOpaque(surface))
        return true;
    // The overlap lies inside the placed bitmap, and address() needs it in the bitmap's own
    // coordinates.
    SRECT area = moved(overlap, origin);
    KernelLock lock(surface.pixels());
    if (!lock.locked() || !lock.address(area))
        return false;
    // With the threshold in the alpha byte, comparing whole words is the same as comparing alpha,
    // because the colour bits below cannot lift a smaller alpha over the limit. Threshold 0x80
    // gives 0x80000000, which 0x80000000 reaches and 0x7fffffff does not. The threshold has to fit
    // in eight bits.
    uint32_t limit = threshold << 24;
    for (int32_t row = 0; row < area.ymax - area.ymin; ++row) {
        const uint32_t* words = lock.row(row);
        for (int32_t column = 0; column < area.xmax - area.xmin; ++column) {
            if (words[column] >= limit)
                return true;
        }
    }
    return false;
}

bool BitmapDataSurface::hitTestBitmap(const BitmapDataSurface& surface, uint32_t threshold1, SPOINT origin1,
    const BitmapDataSurface& other, uint32_t threshold2, SPOINT origin2)
{
    SRECT placed1 = placedRect(origin1, surface.getWidth(), surface.getHeight());
    SRECT placed2 = placedRect(origin2, other.getWidth(), other.getHeight());
    bool opaque1 = isOpaque(surface);
    bool opaque2 = isOpaque(other);
    if (opaque1 && opaque2) {
        // Between two opaque bitmaps, touching edges already count as a hit; the pixel paths below
        // need a real overlap.
        return placed1.xmax >= placed2.xmin && placed2.xmax >= placed1.xmin && placed1.ymax >= placed2.ymin
            && placed2.ymax >= placed1.ymin;
    }
    // An opaque bitmap is solid over its whole rectangle, so only the other one's pixels have to
    // be searched, with that one's own threshold.
    if (opaque2)
        return hitTestRect(surface, threshold1, origin1, placed2);
    if (opaque1)
        return hitTestRect(other, threshold2, origin2, placed1);
    SRECT overlap;
    if (!overlapOf(placed1, placed2, overlap))
        return false;
    // The same overlap is expressed in the coordinates of each bitmap, so equal row and column
    // numbers below mean the same placed pixel in both.
    SRECT area1 = moved(overlap, origin1);
    SRECT area2 = moved(overlap, origin2);
    KernelLock lock1(surface.pixels());
    KernelLock lock2(other.pixels());
    if (!lock1.locked() || !lock2.locked() || !lock1.address(area1) || !lock2.address(area2))
        return false;
    uint32_t limit1 = threshold1 << 24;
    uint32_t limit2 = threshold2 << 24;
    for (int32_t row = 0; row < overlap.ymax - overlap.ymin; ++row) {
        const uint32_t* a = lock1.row(row);
        const uint32_t* b = lock2.row(row);
        for (int32_t column = 0; column < overlap.xmax - overlap.xmin; ++column) {
            // Both bitmaps must reach their limits at the same pixel; solid pixels at different
            // places in the overlap are no hit.
            if (a[column] >= limit1 && b[column] >= limit2)
                return true;
        }
    }
    return false;
}

} // namespace tapestry

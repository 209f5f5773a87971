/*
 * Moves source pixels by amounts read from two channels of a map bitmap, where a channel value of
 * 128 means no movement. apply brings the map to the drawing scale, places output, source and map
 * in destination coordinates, and settles the parts that lie outside the source or the map by
 * filling or copying; the part under the map goes through applyInBands, and applyBand samples it
 * with sample2x2. The largest deviations found in the map are cached and decide how far the output
 * grows. apply also stores premultipliedColour before the bands start, because applyBand reads it.
 */
#include "runtime/render/bitmaps/DisplacementMapFilter.h"

#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/PixelRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// The shift of a component's channel in a pixel word; -1 for a code that names no channel.
int32_t componentShift(int32_t component)
{
    switch (component) {
    case DisplacementMapFilter::kRed:
        return 16;
    case DisplacementMapFilter::kGreen:
        return 8;
    case DisplacementMapFilter::kBlue:
        return 0;
    case DisplacementMapFilter::kAlpha:
        return 24;
    default:
        // Callers take a negative shift to mean that this axis is not displaced.
        return -1;
    }
}

// A double truncated to an integer, kept within +-2^40 first (NaN counts as 0): far beyond any
// displacement a buffer can show, and safe to multiply by a channel difference.
int64_t truncated(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int64_t>(std::clamp(value, -1099511627776.0, 1099511627776.0));
}

// The largest displacement in whole pixels: |(int)(scale * axisScale * deviation / 256)|.
int64_t reach(float scale, double axisScale, int32_t deviation)
{
    // With a scale of 50 at axis scale 1 and a deviation of 128 this is 6400 / 256 = 25 pixels.
    return std::llabs(truncated(static_cast<double>(scale) * axisScale * deviation / 256.0));
}

// The map's size at a scale: (int)(scale * size + 0.99), 0 when that is not a usable size.
int32_t scaledSize(double scale, int32_t size)
{
    // Adding 0.99 rounds up unless the fraction is below about 0.01: 0.5 * 101 + 0.99 = 51.49
    // gives 51. The negated test below also turns away a NaN.
    double scaled = scale * size + 0.99;
    if (!(scaled >= 1.0) || scaled > 0x7fffffff)
        return 0;
    return static_cast<int32_t>(scaled);
}

SRECT intersection(const SRECT& a, const SRECT& b)
{
    if (hasNoPixels(a) || hasNoPixels(b))
        return SRECT::empty();
    return WideRect::of(a).clippedTo(b);
}

// Works on one channel of four pixels. The weights add up to 256 at most, so the sum is at most
// 255 * 256 and the result stays within the channel's 8 bits.
uint32_t blendChannel(const uint32_t block[4], const uint32_t weights[4], int32_t shift)
{
    uint32_t sum = 0;
    for (int32_t k = 0; k < 4; ++k)
        sum += (block[k] >> shift & 0xff) * weights[k];
    return (sum >> 8) << shift;
}

} // namespace

DisplacementMapFilter::~DisplacementMapFilter() { setMap(nullptr); }

// Holds one reference on the current map, and the destructor gives it back by setting a null map.
void DisplacementMapFilter::setMap(BitmapDataSurface* map, std::shared_ptr<void> hostKeeper)
{
    // The new map is retained before the old one is released, so setting the same map again cannot
    // drop its last reference in between.
    if (map)
        map->retain(nullptr);
    if (m_map)
        m_map->release(nullptr);
    m_map = map;
    // Replaced after the release, so the old keeper is still held while the old map is let go.
    m_mapHostKeeper = std::move(hostKeeper);
    // The cached deviations belong to the old map. They also depend on componentX and componentY,
    // so a change of either makes them stale as well.
    maxDevComputed = false;
}

void DisplacementMapFilter::assign(const DisplacementMapFilter& other)
{
    // Has to come first: setMap clears maxDevComputed, which is copied from other further down
    // together with the deviations.
    setMap(other.m_map, other.m_mapHostKeeper);
    mapPoint = other.mapPoint;
    componentX = other.componentX;
    componentY = other.componentY;
    scaleX = other.scaleX;
    scaleY = other.scaleY;
    mode = other.mode;
    colour = other.colour;
    premultipliedColour = other.premultipliedColour;
    maxDevX = other.maxDevX;
    maxDevY = other.maxDevY;
    maxDevComputed = other.maxDevComputed;
}

// Scans the map for the largest distance from 128 in the two chosen channels. Without a map or its
// pixels it returns with maxDevComputed still false, so a later call tries again.
void DisplacementMapFilter::computeMaxDisplacement() const
{
    if (!m_map)
        return;
    m_map->realizeFromSource();
    PixelBuffer* pixels = m_map->pixels();
    if (!pixels)
        return;
    maxDevX = 0;
    maxDevY = 0;
    // A map that is not 32 bits deep or cannot be locked leaves both deviations at 0, yet they
    // count as computed.
    if (PixelBuffer::bitsPerPixelOfFormat(pixels->pixelFormat()) == 32 && pixels->lockPixels(nullptr, 0)) {
        FilterPixels map;
        if (map.attach(*pixels)) {
            bool premultiplied = pixels->pixelFormat() == PixelBuffer::kARGB32;
            int32_t shiftX = componentShift(componentX);
            int32_t shiftY = componentShift(componentY);
            for (int32_t y = 0; y < pixels->height(); ++y) {
                for (int32_t x = 0; x < pixels->width(); ++x) {
                    // Unpremultiplied as in applyBand, so that the deviations describe the same
                    // channel values that later move the pixels.
                    uint32_t t = map.get(x, y);
                    if (premultiplied)
                        t = unpremultiplyPixel(t);
                    // A channel of 0 deviates by 128 and one of 255 by 127. A component that names
                    // no channel leaves the deviation at 0.
                    if (shiftX >= 0)
                        maxDevX = std::max(maxDevX, std::abs(static_cast<int32_t>(t >> shiftX & 0xff) - 128));
                    if (shiftY >= 0)
                        maxDevY = std::max(maxDevY, std::abs(static_cast<int32_t>(t >> shiftY & 0xff) - 128));
                }
            }
        }
        // Pairs with the successful lock, whether or not the pixels could be attached.
        pixels->unlockPixels(0);
    }
    maxDevComputed = true;
}

void DisplacementMapFilter::outputBounds(
    const SRECT& bounds, const SRECT& sourceRect, SRECT& outRect, int32_t factor, const FilterScale& scale) const
{
    outRect = sourceRect;
    // Outside the colour mode the grown rectangle is cut back to bounds at the end, so a source
    // rectangle equal to bounds would come out unchanged. Returning here spares the scan of the
    // map.
    if (mode != kColour && SRECT::nearlyEqual(sourceRect, bounds, 0))
        return;
    if (!maxDevComputed)
        computeMaxDisplacement();
    if (outRect.isEmpty())
        return;
    int64_t ex = reach(scaleX, scale.x, maxDevX) * factor;
    int64_t ey = reach(scaleY, scale.y, maxDevY) * factor;
    outRect = { saturate32(outRect.xmin - ex), saturate32(outRect.xmax + ex), saturate32(outRect.ymin - ey),
        saturate32(outRect.ymax + ey) };
    // Just the colour mode may show pixels beyond bounds, since it has a colour to put there.
    if (mode != kColour)
        outRect = intersection(outRect, bounds);
}

void DisplacementMapFilter::sample2x2(const FilterPixels& pixels, int64_t x, int64_t y, int32_t width, int32_t height,
    int32_t mode, uint32_t colour, uint32_t out[4])
{
    // The order is origin, right, below, below right; the weights in applyBand use the same order.
    for (int32_t k = 0; k < 4; ++k) {
        int64_t px = x + (k & 1);
        int64_t py = y + (k >> 1);
        switch (mode) {
        case kWrap:
            // The remainder keeps the sign of its left operand, so -1 % 10 is -1 and needs the
            // width added to become column 9.
            px %= width;
            py %= height;
            out[k] = pixels.get(
                static_cast<int32_t>(px < 0 ? px + width : px), static_cast<int32_t>(py < 0 ? py + height : py));
            break;
        // In the ignore mode applyBand has already sent a displaced position outside the source
        // back to its start, so the clamp chiefly serves the neighbours to the right and below.
        case kClamp:
        case kIgnore:
            out[k] = pixels.get(static_cast<int32_t>(std::clamp<int64_t>(px, 0, width - 1)),
                static_cast<int32_t>(std::clamp<int64_t>(py, 0, height - 1)));
            break;
        case kColour:
            out[k] = px < 0 || px >= width || py < 0 || py >= height
                ? colour
                : pixels.get(static_cast<int32_t>(px), static_cast<int32_t>(py));
            break;
        default:
            out[k] = 0;
            break;
        }
    }
}

bool DisplacementMapFilter::apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination,
    const SRECT& destRect, const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
{
    if (!isFilterFormat(source) || !isFilterFormat(destination))
        return false;
    if (hasNoPixels(sourceRect) || hasNoPixels(destRect))
        return true;
    // The map at the scale: its own pixels, or a copy of them at the buffer's size.
    PixelBuffer* mapPixels = nullptr;
    if (m_map) {
        m_map->realizeFromSource();
        // A map already at the wanted size is read directly, another goes through a scaled copy. A
        // size of 0 leaves mapPixels null, and the source is then copied undisplaced.
        int32_t width = scaledSize(scale.x, m_map->getWidth());
        int32_t height = scaledSize(scale.y, m_map->getHeight());
        if (width == m_map->getWidth() && height == m_map->getHeight())
            mapPixels = m_map->pixels();
        else if (width > 0 && height > 0)
            mapPixels = m_map->updateScaledCopy(width, height, 4);
    }
    // The deviations are known before the pads are taken from them, so that the pads and the
    // output rectangle agree on the first application too.
    if (!maxDevComputed)
        computeMaxDisplacement();
    int64_t padX = mode == kColour ? reach(scaleX, scale.x, maxDevX) : 0;
    int64_t padY = mode == kColour ? reach(scaleY, scale.y, maxDevY) : 0;
    SRECT out;
    outputBounds(bounds, sourceRect, out, 1, scale);
    if (hasNoPixels(out))
        return true;
    // Stored here because the fills below write it directly and applyBand blends it with pixels
    // read straight from the source buffer.
    premultipliedColour = multiplyPixelByAlpha(colour | 0xff000000, colour >> 24);

    // D: the output rectangle; destination = source coordinates + (offX, offY). S: the source
    // buffer in destination coordinates.
    SRECT target { 0, destination->width(), 0, destination->height() };
    // The output starts one pad inside destRect, and the offsets match its corner to that of out.
    // In the colour mode with a pad of 25 and both rectangles starting at 0, d.xmin is 25,
    // out.xmin is -25 and offX is 50.
    WideRect d = WideRect::of(destRect).moved(padX, padY);
    int64_t offX = d.xmin - out.xmin;
    int64_t offY = d.ymin - out.ymin;
    SRECT output = d.clippedTo(target);
    if (output.isEmpty())
        return true;
    SRECT inSource = WideRect::of(bounds).moved(offX, offY).clippedTo(target);

    // Reading from the destination while writing it needs a copy of the source.
    std::unique_ptr<PixelBuffer> copy;
    PixelBuffer* from = source;
    if (source == destination) {
        // Taken before the first fill, which could otherwise overwrite source pixels that are
        // still to be read.
        copy = copyOfSource(*source, pool);
        if (!copy)
            return false;
        from = copy.get();
    }
    SRECT pieces[4];
    // The pieces are the parts of output outside the source, four at most. They get the colour in
    // every mode; where the map covers them, the bands write over it afterwards.
    for (int32_t i = 0, n = rectDifference(inSource, output, pieces); i < n; ++i)
        destination->fillRect(pieces[i], premultipliedColour);
    if (inSource.isEmpty())
        return true;

    // Copies a rectangle inside inSource from the matching source pixels.
    auto copyUnchanged = [&](const SRECT& rect) {
        if (hasNoPixels(rect))
            return;
        SRECT at { static_cast<int32_t>(rect.xmin - offX), static_cast<int32_t>(rect.xmax - offX),
            static_cast<int32_t>(rect.ymin - offY), static_cast<int32_t>(rect.ymax - offY) };
        copyPixels(*from, *destination, at, SPOINT { rect.xmin, rect.ymin }, nullptr, nullptr, true, nullptr, pool);
    };
    if (!mapPixels) {
        copyUnchanged(intersection(output, inSource));
        return true;
    }

    // M: the map in destination coordinates (mapPoint is measured in the source's coordinates).
    int64_t mapX = truncated(mapPoint.x * scale.x);
    int64_t mapY = truncated(mapPoint.y * scale.y);
    WideRect m = WideRect { mapX, mapX + mapPixels->width(), mapY, mapY + mapPixels->height() }.moved(offX, offY);
    SRECT underMap = m.clippedTo(output);
    // Output beyond the map is not displaced, so it takes the matching source pixels where there
    // are any.
    for (int32_t i = 0, n = rectDifference(underMap, output, pieces); i < n; ++i) {
        copyUnchanged(intersection(pieces[i], inSource));
    }
    if (underMap.isEmpty())
        return true;

    // Both areas have the size of underMap, so the same row and column offset names matching
    // pixels in the destination, the source and the map.
    SRECT sourceArea { static_cast<int32_t>(underMap.xmin - offX), static_cast<int32_t>(underMap.xmax - offX),
        static_cast<int32_t>(underMap.ymin - offY), static_cast<int32_t>(underMap.ymax - offY) };
    SRECT mapArea { static_cast<int32_t>(underMap.xmin - m.xmin), static_cast<int32_t>(underMap.xmax - m.xmin),
        static_cast<int32_t>(underMap.ymin - m.ymin), static_cast<int32_t>(underMap.ymax - m.ymin) };
    if (!mapPixels->lockPixels(&mapArea, 0))
        return false;
    SRECT whole { 0, from->width(), 0, from->height() };
    bool ok
        = applyInBands(*from, whole, sourceArea, *destination, underMap, bounds, scale, pool, true, mapPixels, mapArea);
    // The lock has to cover the whole run of the bands, which read the map; it is given back
    // whether they succeed or not.
    mapPixels->unlockPixels(0);
    return ok;
}

bool DisplacementMapFilter::applyBand(const FilterJob& job) const
{
    auto* mapPixels = static_cast<PixelBuffer*>(job.extra);
    if (!job.source || !job.destination || !mapPixels)
        return false;
    const SRECT& out = job.destinationRect;
    if (hasNoPixels(out))
        return true;
    const PixelBuffer* buffers[] = { job.source, job.destination, mapPixels };
    for (const PixelBuffer* buffer : buffers) {
        // A buffer of another depth ends the job as a success with nothing written.
        if (PixelBuffer::bitsPerPixelOfFormat(buffer->pixelFormat()) != 32)
            return true;
    }
    FilterPixels src;
    FilterPixels dst;
    FilterPixels map;
    if (!src.attach(*job.source) || !dst.attach(*job.destination) || !map.attach(*mapPixels))
        return false;
    // The source's own extent bounds every read, whatever bounds says.
    int32_t width = std::min(job.bounds.xmax - job.bounds.xmin, job.source->width());
    int32_t height = std::min(job.bounds.ymax - job.bounds.ymin, job.source->height());
    // sample2x2 divides by these sizes and clamps to one less, so neither may be 0.
    if (width <= 0 || height <= 0)
        return false;
    bool premultipliedMap = mapPixels->pixelFormat() == PixelBuffer::kARGB32;
    int32_t shiftX = componentShift(componentX);
    int32_t shiftY = componentShift(componentY);
    // Displacements in 1/256 pixel per unit of channel difference, times 256.
    int64_t kx = truncated(static_cast<double>(scaleX) * job.scale->x * 256.0);
    int64_t ky = truncated(static_cast<double>(scaleY) * job.scale->y * 256.0);
    for (int32_t j = 0; j < out.ymax - out.ymin; ++j) {
        for (int32_t i = 0; i < out.xmax - out.xmin; ++i) {
            uint32_t t = map.get(job.extraRect.xmin + i, job.extraRect.ymin + j);
            if (premultipliedMap)
                t = unpremultiplyPixel(t);
            // u is the displacement in 1/256 pixel. At a scale of 50 kx is 12800: a channel of 255
            // gives 127 * 12800 >> 8 = 6350, which is 24 pixels and 206/256.
            int64_t u = shiftX < 0 ? 0 : (static_cast<int64_t>(t >> shiftX & 0xff) - 128) * kx >> 8;
            int64_t v = shiftY < 0 ? 0 : (static_cast<int64_t>(t >> shiftY & 0xff) - 128) * ky >> 8;
            // The shift rounds down for negative values too, which keeps the fraction positive:
            // -6350 becomes -25 pixels and 50/256.
            int64_t x = int64_t { job.sourceRect.xmin } + i + (u >> 8);
            int64_t y = int64_t { job.sourceRect.ymin } + j + (v >> 8);
            // Each axis falls back on its own, so a pixel may keep its vertical displacement when
            // the horizontal one leads outside. The fractions of u and v still apply after the
            // fallback.
            if (mode == kIgnore) {
                if (x < 0 || x >= width)
                    x = job.sourceRect.xmin + i;
                if (y < 0 || y >= height)
                    y = job.sourceRect.ymin + j;
            }
            uint32_t block[4];
            sample2x2(src, x, y, width, height, mode, premultipliedColour, block);
            uint32_t fx = static_cast<uint32_t>(u & 0xff);
            uint32_t fy = static_cast<uint32_t>(v & 0xff);
            uint32_t result = block[0];
            // Without a fraction the origin pixel is the whole result, and the blend is skipped.
            if (fx || fy) {
                // The fractions divide 256 among the four pixels, rounding down: fx = 128 and fy =
                // 0 give 128, 128, 0 and 0.
                uint32_t weights[4]
                    = { (256 - fx) * (256 - fy) >> 8, fx * (256 - fy) >> 8, fy * (256 - fx) >> 8, fx * fy >> 8 };
                result = blendChannel(block, weights, 24) | blendChannel(block, weights, 16)
                    | blendChannel(block, weights, 8) | blendChannel(block, weights, 0);
            }
            dst.set(out.xmin + i, out.ymin + j, result);
        }
    }
    return true;
}

// The copy shares the map under a reference of its own and takes over the cached deviations, so it
// need not scan the map again.
std::unique_ptr<BitmapFilter> DisplacementMapFilter::clone() const
{
    auto copy = std::make_unique<DisplacementMapFilter>();
    copy->assign(*this);
    return copy;
}

// Maps are compared by identity, not by their pixels. The deviations and the premultiplied colour
// are derived and left out.
bool DisplacementMapFilter::equals(const BitmapFilter& other) const
{
    if (other.typeId() != typeId())
        return false;
    const auto& o = static_cast<const DisplacementMapFilter&>(other);
    return m_map == o.m_map && mapPoint.x == o.mapPoint.x && mapPoint.y == o.mapPoint.y && componentX == o.componentX
        && componentY == o.componentY && scaleX == o.scaleX && scaleY == o.scaleY && mode == o.mode
        && colour == o.colour;
}

namespace {

// Indexed by mode, so the order has to follow the values from kWrap to kColour.
const char* const kDisplacementModeNames[] = { "wrap", "clamp", "ignore", "color" };

} // namespace

// Infinities become the limits. A NaN passes through the clamp and counts as no displacement
// later, in truncated.
float displacementScaleFromNumber(double value) { return static_cast<float>(std::clamp(value, -65535.0, 65535.0)); }

int32_t displacementModeFromText(const char* text)
{
    // Starts after kWrap because that is the fallback: null, "wrap" and unrecognized text all end
    // there. The match is exact, including case.
    for (int32_t mode = DisplacementMapFilter::kClamp; text && mode <= DisplacementMapFilter::kColour; ++mode) {
        if (std::strcmp(text, kDisplacementModeNames[mode]) == 0)
            return mode;
    }
    return DisplacementMapFilter::kWrap;
}

const char* displacementModeName(int32_t mode)
{
    // The range test guards the table. "unknown" is not a name the parser accepts, so it reads
    // back as kWrap.
    return mode >= DisplacementMapFilter::kWrap && mode <= DisplacementMapFilter::kColour ? kDisplacementModeNames[mode]
                                                                                          : "unknown";
}

} // namespace tapestry

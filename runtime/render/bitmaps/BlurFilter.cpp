/*
 * Blurs a rectangle of one pixel buffer into another with repeated box averages, first along rows
 * and then along columns. The reach of the blur gives a margin per axis, which sizes the output
 * and places the source inside it. For a whole bitmap, apply either blurs directly in the
 * destination or goes through a larger cleared copy; both routes end in blurRect, and so does the
 * band entry point. A blur call reads the sizes, quality and content version but leaves them
 * unchanged, and its working memory belongs to the call.
 */
#include "runtime/render/bitmaps/BlurFilter.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/BandSplit.h"
#include "runtime/render/bitmaps/BoxBlur.h"
#include "runtime/render/bitmaps/FilterArguments.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace tapestry {

namespace {

// At size 1 the box covers a single pixel, so sizes up to this threshold count as no blur on that
// axis.
constexpr double kNoBlur = 1.00001;

// Scales the part of the blur beyond one pixel, so a blur of 1 stays 1 at any scale. A blur of 4
// at scale 2 gives 3 * 2 + 1 = 7.
double effectiveSize(double blur, double scale) { return (blur - 1.0) * scale + 1.0; }

// The reach is a total for both sides, and the shift halves it: a reach of 8 gives a margin of 4,
// a reach of 1 gives 0.
int32_t margin(double size, int32_t quality)
{
    // NaN and oversized products are kept in range before rounding.
    double reach = std::max(size, 1.0) * blurSpreadForQuality(std::max(quality, 0)) + 1.0;
    // std::max above returns its first argument when that is NaN, so NaN arrives here and becomes
    // 1, a margin of 0. The upper clamp keeps the rounded value within int32_t.
    reach = std::clamp(std::isnan(reach) ? 1.0 : reach, 0.0, 1.0e8);
    return static_cast<int32_t>(std::lrint(reach)) >> 1;
}

SRECT grown(const SRECT& rect, int64_t dx, int64_t dy)
{
    // SRECT lists xmin, xmax, ymin, ymax, so both x edges come before the y edges. The 64-bit
    // offsets let the sums exceed 32 bits before they are saturated.
    return { saturate32(rect.xmin - dx), saturate32(rect.xmax + dx), saturate32(rect.ymin - dy),
        saturate32(rect.ymax + dy) };
}

} // namespace

BlurFilter::BlurFilter(const ScriptArgs& args)
{
    // The first absent argument ends the reading, and the remaining fields keep their defaults of
    // 4, 4 and 1.
    if (!args.has(0))
        return;
    blurX = clampedNumber(args[0], 0, 255);
    if (!args.has(1))
        return;
    blurY = clampedNumber(args[1], 0, 255);
    if (!args.has(2))
        return;
    quality = clampedInt(args[2], 0, 15);
}

int32_t BlurFilter::marginX(const FilterScale& scale) const { return margin(effectiveSize(blurX, scale.x), quality); }

int32_t BlurFilter::marginY(const FilterScale& scale) const { return margin(effectiveSize(blurY, scale.y), quality); }

void BlurFilter::outputBounds(
    const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t factor, const FilterScale& scale) const
{
    // The margins are widened before the multiplication, so a large factor cannot overflow 32
    // bits.
    outRect = grown(sourceRect, int64_t { marginX(scale) } * factor, int64_t { marginY(scale) } * factor);
}

// src and dst may be the same buffer: the row pass finishes into the scratch area before the
// column pass writes to dst. blurInPlace and apply depend on this.
bool BlurFilter::blurRect(
    PixelBuffer& src, const SRECT& srcRect, PixelBuffer& dst, const SPOINT& destPoint, const FilterScale& scale) const
{
    SRECT from;
    SRECT to;
    if (!clipCopyRects(src.width(), src.height(), dst.width(), dst.height(), srcRect, destPoint, from, to))
        return false;
    if (!isFilterFormat(&dst))
        return false;
    double bx = effectiveSize(blurX, scale.x);
    double by = effectiveSize(blurY, scale.y);
    SPOINT at { to.xmin, to.ymin };
    // Written as a negated comparison so that NaN sizes also take the plain copy. One axis above
    // the threshold is enough to go on to the blur.
    if (quality == 0 || !(bx > kNoBlur || by > kNoBlur))
        return copyPixels(src, dst, from, at, nullptr, nullptr, true, nullptr, nullptr);

    int32_t width = from.xmax - from.xmin;
    int32_t height = from.ymax - from.ymin;
    PixelBuffer* input = &src;
    std::unique_ptr<PixelBuffer> converted;
    // The box passes work on raw 32-bit pixels and do not convert formats, so the input must
    // already have dst's format. The converted buffer holds just the clipped area, hence the
    // rectangle restarts at the origin.
    if (src.pixelFormat() != dst.pixelFormat()) {
        converted = std::make_unique<PixelBuffer>(width, height, dst.pixelFormat());
        if (!converted->isValid()
            || !copyPixels(src, *converted, from, SPOINT { 0, 0 }, nullptr, nullptr, true, nullptr, nullptr))
            return false;
        input = converted.get();
        from = { 0, width, 0, height };
    }
    if (!isFilterFormat(input))
        return false;
    // Holds the image transposed between the two passes, one 32-bit element per pixel.
    std::unique_ptr<uint32_t[]> scratch(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
    if (!scratch)
        return false;
    SRECT toLock { to.xmin, to.xmin + width, to.ymin, to.ymin + height };
    if (!input->lockPixels(&from, 0))
        return false;
    // With one buffer as both input and output, it is locked twice here and unlocked twice below.
    // A failed second lock still releases the first.
    bool ok = dst.lockPixels(&toLock, 1);
    if (ok) {
        int32_t srcStride = 0;
        int32_t dstStride = 0;
        const uint8_t* rows = input->pixelAddress(from, srcStride);
        uint8_t* out = dst.pixelAddress(toLock, dstStride);
        ok = rows && out;
        if (ok) {
            auto* columns = reinterpret_cast<uint8_t*>(scratch.get());
            int64_t columnBytes = int64_t { height } * 4;
            int32_t passes = std::max(quality, 0);
            // Each pass writes its rows as columns, so the second pass turns the image upright
            // again. For a 100 by 20 area columnBytes is 80, and pixel x 3, y 2 lands at byte 3 *
            // 80 + 2 * 4 = 248. An axis of size 1 must still run its pass: it is copied unblurred,
            // but the transposition is needed.
            boxBlurPass32(rows, srcStride, columns, columnBytes, width, height, passes, std::max(bx, 1.0));
            boxBlurPass32(columns, columnBytes, out, dstStride, height, width, passes, std::max(by, 1.0));
        }
        dst.unlockPixels(0);
    }
    input->unlockPixels(0);
    return ok;
}

bool BlurFilter::inPlaceFits(const SRECT& output, const SRECT& sourceRect, const PixelBuffer& destination,
    const FilterScale& scale, BackgroundThreadManager* pool) const
{
    // The output must be the destination (an output reaching beyond it would be blurred with the
    // destination's edge repeated instead of fading out) and at least twice the blur in each
    // direction.
    if (output.xmin != 0 || output.ymin != 0 || output.xmax != destination.width()
        || output.ymax != destination.height())
        return false;
    double width = static_cast<double>(int64_t { output.xmax } - output.xmin);
    double height = static_cast<double>(int64_t { output.ymax } - output.ymin);
    // setupBoxBlur caps the box at half the line length, so a shorter destination would get a
    // weaker blur: a width of 20 would cut a size of 16 to 10.
    if (!(width * 0.5 >= effectiveSize(blurX, scale.x) && height * 0.5 >= effectiveSize(blurY, scale.y)))
        return false;
    // A large source blurs through the padded copy when the bands the idle workers would get are at
    // least as tall as the blur.
    int64_t sourceHeight = int64_t { sourceRect.ymax } - sourceRect.ymin;
    int64_t sourcePixels = (int64_t { sourceRect.xmax } - sourceRect.xmin) * sourceHeight;
    if (sourcePixels <= kBandThreshold)
        return true;
    int32_t idle = pool ? pool->acquireThreads(kMaxBandWorkers, nullptr, false) : 0;
    // The calling thread counts as one more band, which also keeps the divisor above zero without
    // a pool. With 1000 rows and 3 idle workers a band has 250 rows; a scaled blur of 40 fits in
    // that, so the answer is false and the padded copy is used.
    return !(static_cast<double>(sourceHeight / (idle + 1)) >= blurY * scale.y);
}

// If source and destination are the same buffer, the offset must be zero, because the clearing
// below runs before the copy and could erase pixels still to be moved. apply checks this before
// calling.
bool BlurFilter::blurInPlace(PixelBuffer& source, const SRECT& sourceRect, PixelBuffer& destination,
    const SRECT& output, const SRECT& bounds, const FilterScale& scale) const
{
    // Destination = source + offset: the source area feeding the output lands on it, with
    // everything outside the source bounds cleared, and the destination is blurred onto itself.
    int64_t offX = int64_t { output.xmin } - (int64_t { sourceRect.xmin } - marginX(scale));
    // For example, an output starting at 0, a source starting at 10 and a margin of 3 give an
    // offset of -7, so source pixel 10 lands at 3, just past the margin.
    int64_t offY = int64_t { output.ymin } - (int64_t { sourceRect.ymin } - marginY(scale));
    SRECT whole { 0, destination.width(), 0, destination.height() };
    SRECT sourceBounds = WideRect::of(bounds).clippedTo(SRECT { 0, source.width(), 0, source.height() });
    SRECT inside
        = sourceBounds.isEmpty() ? sourceBounds : WideRect::of(sourceBounds).moved(offX, offY).clippedTo(whole);
    SRECT pieces[4];
    for (int32_t i = 0, n = rectDifference(inside, whole, pieces); i < n; ++i)
        destination.fillRect(pieces[i], 0);
    // When a buffer is blurred onto itself without an offset, the pixels are already in place.
    // Subtracting the offset leads back into the clipped source bounds, so the casts lose nothing.
    if (!inside.isEmpty() && (&source != &destination || offX || offY)) {
        SRECT from { static_cast<int32_t>(inside.xmin - offX), static_cast<int32_t>(inside.xmax - offX),
            static_cast<int32_t>(inside.ymin - offY), static_cast<int32_t>(inside.ymax - offY) };
        copyPixels(
            source, destination, from, SPOINT { inside.xmin, inside.ymin }, nullptr, nullptr, true, nullptr, nullptr);
    }
    return blurRect(destination, whole, destination, SPOINT { 0, 0 }, scale);
}

bool BlurFilter::apply(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination, const SRECT& destRect,
    const SRECT& bounds, const FilterScale& scale, BackgroundThreadManager* pool)
{
    if (!isFilterFormat(source) || !isFilterFormat(destination))
        return false;
    if (hasNoPixels(destRect))
        return false;
    // The output keeps the size of destRect but is moved right and down by the margins: with a
    // margin of 3, a destRect starting at -3 gives an output starting at 0.
    int32_t mx = marginX(scale);
    int32_t my = marginY(scale);
    // The output rectangle and its part inside the destination.
    SRECT g { saturate32(int64_t { destRect.xmin } + mx), saturate32(int64_t { destRect.xmax } + mx),
        saturate32(int64_t { destRect.ymin } + my), saturate32(int64_t { destRect.ymax } + my) };
    if (std::max(g.xmin, 0) >= std::min(g.xmax, destination->width())
        || std::max(g.ymin, 0) >= std::min(g.ymax, destination->height()))
        return false;
    // An output that is the destination is blurred there in place, unless the source is the
    // destination and would move. Older content does so whatever the output's size.
    bool wholeDestination
        = g.xmin == 0 && g.ymin == 0 && g.xmax == destination->width() && g.ymax == destination->height();
    // For older content that fills the destination, the short circuit skips inPlaceFits, so the
    // pool is not asked for threads.
    if ((wholeDestination && contentVersion() < kCurrentRules)
        || inPlaceFits(g, sourceRect, *destination, scale, pool)) {
        // Must match the offset computed in blurInPlace. A shifted blur within one buffer falls
        // through to the padded copy, which keeps the source pixels apart from the output.
        int64_t shiftX = int64_t { g.xmin } - (int64_t { sourceRect.xmin } - mx);
        int64_t shiftY = int64_t { g.ymin } - (int64_t { sourceRect.ymin } - my);
        if (source != destination || (!shiftX && !shiftY))
            return blurInPlace(*source, sourceRect, *destination, g, bounds, scale);
    }
    // The source area feeding g, and that area grown by the blur's reach: a padded copy in which
    // everything outside the source buffer is transparent, so the blur fades out at its edges.
    int64_t width = int64_t { g.xmax } - g.xmin;
    int64_t height = int64_t { g.ymax } - g.ymin;
    // One pixel more than the margin on each side. With a width of 100, a margin of 5 and a source
    // starting at 20, the pad is 6, the padded width 112 and x0 is 9; column 6 of the copy is then
    // source column 15, where the output begins.
    int64_t padX = int64_t { mx } + 1;
    int64_t padY = int64_t { my } + 1;
    int64_t x0 = int64_t { sourceRect.xmin } - mx - padX;
    int64_t y0 = int64_t { sourceRect.ymin } - my - padY;
    int64_t paddedWidth = width + 2 * padX;
    int64_t paddedHeight = height + 2 * padY;
    // Has to precede the narrowing casts below, which rely on these limits.
    if (paddedWidth > 0x7fff || paddedHeight > 0x7fff || x0 < INT32_MIN || y0 < INT32_MIN)
        return false;
    PixelBuffer padded(
        static_cast<int32_t>(paddedWidth), static_cast<int32_t>(paddedHeight), destination->pixelFormat());
    if (!padded.isValid())
        return false;
    // The padded buffer starts cleared; the source inside bounds is copied over it.
    SRECT area { static_cast<int32_t>(x0), saturate32(x0 + paddedWidth), static_cast<int32_t>(y0),
        saturate32(y0 + paddedHeight) };
    SRECT inside { std::max({ area.xmin, bounds.xmin, 0 }), std::min({ area.xmax, bounds.xmax, source->width() }),
        std::max({ area.ymin, bounds.ymin, 0 }), std::min({ area.ymax, bounds.ymax, source->height() }) };
    // An area that misses the source gives inverted edges here; nothing is copied, and the cleared
    // buffer is blurred as it is.
    if (inside.xmin < inside.xmax && inside.ymin < inside.ymax)
        copyPixels(*source, padded, inside,
            SPOINT { static_cast<int32_t>(inside.xmin - x0), static_cast<int32_t>(inside.ymin - y0) }, nullptr, nullptr,
            true, nullptr, nullptr);
    SRECT whole { 0, padded.width(), 0, padded.height() };
    if (!blurRect(padded, whole, padded, SPOINT { 0, 0 }, scale))
        return false;
    SRECT result { static_cast<int32_t>(padX), static_cast<int32_t>(padX + width), static_cast<int32_t>(padY),
        static_cast<int32_t>(padY + height) };
    // Takes the middle of the padded copy and drops the pads, where the repeated edges have the
    // most influence.
    copyPixels(padded, *destination, result, SPOINT { g.xmin, g.ymin }, nullptr, nullptr, true, nullptr, nullptr);
    return true;
}

// True means that the job had both buffers, not that pixels were written, since a clip may leave
// nothing to do. job.scale must be set.
bool BlurFilter::applyBand(const FilterJob& job) const
{
    if (!job.source || !job.destination)
        return false;
    blurRect(*job.source, job.sourceRect, *job.destination,
        SPOINT { job.destinationRect.xmin, job.destinationRect.ymin }, *job.scale);
    return true;
}

std::unique_ptr<BitmapFilter> BlurFilter::clone() const
{
    auto copy = std::make_unique<BlurFilter>();
    // apply chooses its route by the content version, so a copy without it could render
    // differently.
    copy->setContentVersion(contentVersion());
    copy->blurX = blurX;
    copy->blurY = blurY;
    copy->quality = quality;
    return copy;
}

bool BlurFilter::equals(const BitmapFilter& other) const
{
    // The type must match before the cast below is valid. The content version takes no part in the
    // comparison.
    if (other.typeId() != typeId())
        return false;
    const auto& o = static_cast<const BlurFilter&>(other);
    return blurX == o.blurX && blurY == o.blurY && quality == o.quality;
}

} // namespace tapestry

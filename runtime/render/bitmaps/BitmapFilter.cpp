/*
 * Shared machinery under the bitmap filters: rectangle arithmetic, raw pixel addressing and the
 * split of one application into bands of rows. applyInBands locks both buffers, describes the
 * whole application in one FilterJob and has runBanded cut it into jobs, each of which ends in the
 * filter's own applyBand. Jobs point at the buffers, the scale and the filter instead of copying
 * them, so these must outlive the run. The rectangle helpers treat xmax and ymax as exclusive.
 */
#include "runtime/render/bitmaps/BitmapFilter.h"

#include "runtime/render/bitmaps/BandSplit.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"

#include <algorithm>
#include <mutex>

namespace tapestry {

namespace {

void registerFilterJob()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setBackgroundJobFunction(kJobFilterRows, [](void* data) {
            const auto& job = *static_cast<const FilterJob*>(data);
            job.filter->applyBand(job);
        });
    });
}

// Offsets count from rect's own top: rows 4 to 8 of a rectangle with ymin 10 give ymin 14 and ymax
// 18, with the columns unchanged.
SRECT rows(const SRECT& rect, int32_t first, int32_t last)
{
    return { rect.xmin, rect.xmax, rect.ymin + first, rect.ymin + last };
}

} // namespace

BitmapFilter::~BitmapFilter()
{
    releaseGL();
    next = nullptr;
    previous = nullptr;
}

BitmapFilterGpuObject* BitmapFilter::gpuResource(BitmapFilterGpuFactory& renderer)
{
    if (!m_gpu)
        m_gpu = renderer.createGpuFilter(*this);
    return m_gpu.get();
}

bool FilterPixels::attach(const PixelBuffer& buffer)
{
    int32_t rowStride = 0;
    // Asking for the one-pixel rectangle at (0, 0) yields the base address that get and set offset
    // from.
    origin = buffer.pixelAddress(SRECT { 0, 1, 0, 1 }, rowStride);
    stride = rowStride;
    return origin != nullptr;
}

SRECT WideRect::clippedTo(const SRECT& clip) const
{
    int64_t x0 = std::max<int64_t>(xmin, clip.xmin);
    int64_t x1 = std::min<int64_t>(xmax, clip.xmax);
    int64_t y0 = std::max<int64_t>(ymin, clip.ymin);
    int64_t y1 = std::min<int64_t>(ymax, clip.ymax);
    if (x0 >= x1 || y0 >= y1)
        return SRECT::empty();
    // Both edges of each axis now lie within clip, so narrowing to 32 bits loses nothing.
    return { static_cast<int32_t>(x0), static_cast<int32_t>(x1), static_cast<int32_t>(y0), static_cast<int32_t>(y1) };
}

int32_t rectDifference(const SRECT& inner, const SRECT& outer, SRECT pieces[4])
{
    if (hasNoPixels(outer))
        return 0;
    if (hasNoPixels(inner) || inner.xmin >= outer.xmax || inner.xmax <= outer.xmin || inner.ymin >= outer.ymax
        || inner.ymax <= outer.ymin) {
        pieces[0] = outer;
        return 1;
    }
    // Example: outer 0..10 on both axes and inner x 2..6, y 3..12 give left {0, 2, 0, 10}, right
    // {6, 10, 0, 10} and above {2, 6, 0, 3}; inner reaches past the bottom, so the count is 3.
    int32_t count = 0;
    if (outer.xmin < inner.xmin)
        pieces[count++] = { outer.xmin, inner.xmin, outer.ymin, outer.ymax };
    if (inner.xmax < outer.xmax)
        pieces[count++] = { inner.xmax, outer.xmax, outer.ymin, outer.ymax };
    // Clamped to outer, so the upper and lower strips neither leave it nor overlap the full-height
    // side strips.
    int32_t left = std::max(inner.xmin, outer.xmin);
    int32_t right = std::min(inner.xmax, outer.xmax);
    if (outer.ymin < inner.ymin)
        pieces[count++] = { left, right, outer.ymin, inner.ymin };
    if (inner.ymax < outer.ymax)
        pieces[count++] = { left, right, inner.ymax, outer.ymax };
    return count;
}

bool isFilterFormat(const PixelBuffer* buffer)
{
    if (!buffer)
        return false;
    uint32_t format = buffer->pixelFormat();
    return format == PixelBuffer::kXRGB32 || format == PixelBuffer::kARGB32;
}

bool BitmapFilter::applyInBands(PixelBuffer& source, const SRECT& sourceLock, const SRECT& sourceRect,
    PixelBuffer& destination, const SRECT& destRect, const SRECT& bounds, const FilterScale& scale,
    BackgroundThreadManager* pool, bool alwaysBand, void* extra, const SRECT& extraRect) const
{
    if (!source.lockPixels(&sourceLock, 0))
        return false;
    if (!destination.lockPixels(&destRect, 1)) {
        source.unlockPixels(0);
        return false;
    }
    FilterJob whole { this, &source, sourceRect, &destination, destRect, bounds, &scale, extra, extraRect };
    int32_t height = destRect.ymax - destRect.ymin;
    // Widened before multiplying, as a large width times height can exceed 32 bits. Exactly 4000
    // pixels, such as 80 x 50, stay unsplit unless alwaysBand is set.
    int64_t pixels = int64_t { destRect.xmax - destRect.xmin } * height;
    BackgroundThreadManager* bands = alwaysBand || pixels > kBandThreshold ? pool : nullptr;
    // The job function must be registered before a band can be handed to a worker.
    if (bands)
        registerFilterJob();
    bool ok = true;
    runBanded<FilterJob>(
        bands, kJobFilterRows, height,
        [&whole](int32_t first, int32_t last) {
            FilterJob job = whole;
            // The same row offsets cut source and destination, so row n of sourceRect must
            // correspond to row n of destRect.
            job.sourceRect = rows(whole.sourceRect, first, last);
            job.destinationRect = rows(whole.destinationRect, first, last);
            if (job.extra)
                job.extraRect = rows(whole.extraRect, first, last);
            return job;
        },
        [&ok](const FilterJob& job) { ok = job.filter->applyBand(job); });
    destination.unlockPixels(0);
    source.unlockPixels(0);
    return ok;
}

std::unique_ptr<PixelBuffer> BitmapFilter::copyOfSource(PixelBuffer& source, BackgroundThreadManager* pool)
{
    auto copy = std::make_unique<PixelBuffer>(source.width(), source.height(), source.pixelFormat());
    SRECT whole { 0, source.width(), 0, source.height() };
    if (!copy->isValid() || !copyPixels(source, *copy, whole, SPOINT { 0, 0 }, nullptr, nullptr, true, nullptr, pool))
        return nullptr;
    return copy;
}

} // namespace tapestry

/*
 * Keeps video frames in 32-bit bitmaps, filled by YUV conversion, pixel copies or direct writes,
 * and hands those bitmaps out for display. A SoftwareVideoPlane owns two sets of VideoFrameBuffer:
 * indexed frame buffers, shown through getFrameBitmap, and write buffers, filled through
 * lockWriteBuffer and shown through currentFrameBitmap. Buffers share the plane's lock, which is
 * recursive because plane methods call buffer methods that call back into the plane. A bitmap
 * handed out may outlive its buffer: the buffer offers it to takeOverBitmap before freeing it, and
 * the plane frees it at the next request or at its own end.
 */
#include "runtime/stage/SoftwareVideoPlane.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/movie/BitmapBits.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kBitmap32 = 5;
// The calling thread converts a band as well, so a conversion runs in at most 16 bands.
constexpr int32_t kMaxBandWorkers = 15;

// One band of a YUV conversion, posted to a worker as job type 6.
struct ConversionBand {
    // The pointers lead to locals of convertRows, which therefore waits for the workers before it
    // returns.
    const YuvPlanes* planes;
    const ColorConverter* converter;
    const VideoImage* image;
    int32_t firstRow;
    int32_t rows;
};

// Runs on a worker while convertRows holds the plane's lock and waits, so taking that lock here
// would deadlock.
void convertBand(void* data)
{
    if (auto* band = static_cast<ConversionBand*>(data))
        band->converter->convert420Rows(*band->planes, *band->image, band->firstRow, band->rows);
}

void freeBitmap(BitmapBits* bitmap)
{
    if (bitmap)
        BitmapBits::discard(bitmap);
}

} // namespace

VideoFrameBuffer::VideoFrameBuffer(SoftwareVideoPlane& plane)
    : m_plane(plane)
{
}

VideoFrameBuffer::~VideoFrameBuffer()
{
    // The plane must still be alive here, since both its lock and its record of handed-out bitmaps
    // are used.
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    if (!m_plane.takeOverBitmap(m_bitmap))
        freeBitmap(m_bitmap);
}

bool VideoFrameBuffer::resize(int32_t width, int32_t height)
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    // An unchanged size keeps the bitmap with its pixels and pending source. A size without area
    // needs no bitmap and also succeeds.
    if (width == m_width && height == m_height && (m_bitmap || width <= 0 || height <= 0))
        return true;
    if (!m_plane.takeOverBitmap(m_bitmap))
        freeBitmap(m_bitmap);
    m_bitmap = nullptr;
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    if (m_width == 0 || m_height == 0)
        return true;
    auto bitmap = std::make_unique<BitmapBits>();
    if (!bitmap->allocate(kBitmap32, m_width, m_height, nullptr, false, true)) {
        // Zeroed so that a retry with the same size does not match the early return and allocates
        // again.
        m_width = m_height = 0;
        return false;
    }
    bitmap->lockBits(1);
    m_bitmap = bitmap.release();
    // The new bitmap has no source yet: convertRows does nothing until setYuvPending is called
    // again.
    m_yuvPending = false;
    m_cleared = false;
    return true;
}

// Only records the source; the pixels are written later by convertRows.
void VideoFrameBuffer::setYuvPending(const YuvPlanes& planes)
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    m_source = planes;
    m_yuvPending = true;
}

void VideoFrameBuffer::clearYuvPending()
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    m_yuvPending = false;
}

// Converts a slice of the pending source into the bitmap. The pending mark stays set, so a frame
// can be converted over several calls; a plan of { 1, 0, 0 } is returned when nothing was
// converted.
yuv::BandPlan VideoFrameBuffer::convertRows(int32_t firstRow, int32_t rowCount, BackgroundThreadManager* pool)
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    // Cut at the bottom edge: for height 100, firstRow 96 and rowCount 16 this leaves 4 rows.
    const int32_t rows = std::min(rowCount, m_height - firstRow);
    uint8_t* pixels = m_bitmap ? m_bitmap->getPixels() : nullptr;
    if (rows <= 0 || firstRow < 0 || !pixels || !m_yuvPending)
        return { 1, 0, 0 };
    const int32_t matrix = m_plane.conversionMatrix();
    const int32_t fullRange = m_plane.conversionFullRange();
    if (!m_converter)
        m_converter = ColorConverter::create(matrix, fullRange);
    if (!m_converter)
        return { 1, 0, 0 };
    // The converter is kept between calls, so the plane's current matrix and range are applied
    // each time.
    m_converter->setMatrix(matrix, fullRange);
    YuvPlanes planes = m_source;
    // Limits the source to the bitmap's size, which may differ from that of the video.
    planes.width = std::min(planes.width, m_width);
    planes.height = std::min(planes.height, m_height);
    VideoImage image;
    image.width = m_width;
    image.height = m_height;
    image.rowBytes = m_bitmap->rowBytes();
    image.pixels = pixels;

    BackgroundThread* workers[kMaxBandWorkers];
    int32_t acquired = 0;
    // Fewer than 64 rows, or no pool, leaves acquired at 0 and this thread converts everything.
    if (rows >= 64 && pool)
        acquired = pool->acquireThreads(kMaxBandWorkers, workers, true);
    const yuv::BandPlan plan = yuv::planBands(rows, acquired);
    ConversionBand bands[kMaxBandWorkers];
    if (acquired > 0)
        setBackgroundJobFunction(kJobVideoConversion, convertBand);
    for (int32_t i = 0; i < acquired; ++i) {
        bands[i] = { &planes, m_converter.get(), &image, firstRow + i * plan.rowsPerBand, plan.rowsPerBand };
        workers[i]->post(kJobVideoConversion, &bands[i]);
    }
    // This thread takes the rows after the workers' bands. With two workers, firstRow 0 and 32
    // rows a band, they start at 0 and 32 and this call starts at 64.
    m_converter->convert420Rows(planes, image, firstRow + acquired * plan.rowsPerBand, plan.lastBandRows);
    // Must finish before returning: the jobs point at bands, planes and image on this stack.
    for (int32_t i = 0; i < acquired; ++i)
        workers[i]->waitIdle();
    m_converted = true;
    return plan;
}

// The source must hold m_height rows of m_width pixels, sourceStride bytes apart; nothing here
// checks its length.
void VideoFrameBuffer::copyPixels(const uint8_t* source, int32_t sourceStride, bool is24Bit)
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    uint8_t* pixels = m_bitmap ? m_bitmap->getPixels() : nullptr;
    if (!pixels || !source)
        return;
    const int32_t stride = m_bitmap->rowBytes();
    for (int32_t row = 0; row < m_height; ++row) {
        const uint8_t* from = source + size_t(row) * size_t(sourceStride);
        uint8_t* to = pixels + size_t(row) * size_t(stride);
        if (!is24Bit) {
            std::memcpy(to, from, size_t(m_width) * 4);
            continue;
        }
        // Three bytes a pixel, each widened to four (the fourth carries nothing).
        for (int32_t x = 0; x < m_width; ++x) {
            std::memcpy(to + size_t(x) * 4, from + size_t(x) * 3, 3);
            to[size_t(x) * 4 + 3] = 0;
        }
    }
}

void VideoFrameBuffer::markCleared()
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    uint8_t* pixels = m_bitmap ? m_bitmap->getPixels() : nullptr;
    if (pixels && m_plane.hardwarePlanesDisabled()) {
        // Four pixels of ff 00 00 ff from byte 4 of the row and four ending 4 bytes before the
        // row's pixels end, on rows 1 to 4.
        static constexpr uint8_t kMarker[4] = { 0xff, 0x00, 0x00, 0xff };
        constexpr int32_t kRunBytes = 16;
        const int32_t rowPixelBytes = m_width * 4;
        const int32_t stride = m_bitmap->rowBytes();
        for (int32_t row = 1; row <= 4 && row < m_height; ++row) {
            uint8_t* line = pixels + size_t(row) * size_t(stride);
            // For a width of 100 the row has 400 pixel bytes, so the runs start at 4 and 380 and
            // the second ends at 396.
            for (int32_t start : { 4, rowPixelBytes - 20 }) {
                // Narrow rows skip a run that does not fit: at width 4 the starts are 4 and -4,
                // and neither is drawn.
                if (start < 0 || start + kRunBytes > rowPixelBytes)
                    continue;
                for (int32_t byte = 0; byte < kRunBytes; byte += 4)
                    std::memcpy(line + start + byte, kMarker, sizeof kMarker);
            }
        }
    }
    m_cleared = true;
    // Forgetting the source keeps a later convertRows from painting the old frame over the cleared
    // one.
    m_yuvPending = false;
    m_source = YuvPlanes {};
}

uint8_t* VideoFrameBuffer::lockPixels(const SRECT& rect, int32_t* rowBytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    uint8_t* pixels = m_bitmap ? m_bitmap->getPixels() : nullptr;
    // The rectangle must start inside the bitmap, while its far edges may run past it and are
    // clipped below. On refusal rowBytes is left untouched.
    if (!pixels || rect.isEmpty() || rect.xmin < 0 || rect.ymin < 0 || rect.xmin >= m_width || rect.ymin >= m_height)
        return nullptr;
    // Direct writes replace the pending source, which would otherwise be converted over them.
    m_yuvPending = false;
    const SRECT changed { rect.xmin, std::min(rect.xmax, m_width), rect.ymin, std::min(rect.ymax, m_height) };
    m_bitmap->addChangedRect(changed);
    const int32_t stride = m_bitmap->rowBytes();
    if (rowBytes)
        *rowBytes = stride;
    // With a stride of 400, xmin 3 and ymin 2 give offset 800 + 12 = 812. The pointer is good only
    // while this bitmap exists, so not past a change of size.
    return pixels + size_t(stride) * size_t(rect.ymin) + size_t(rect.xmin) * 4;
}

void VideoFrameBuffer::publish()
{
    std::lock_guard<std::recursive_mutex> guard(m_plane.lock());
    // Several convertRows calls lead to a single pixelsChanged, made when the bitmap is next
    // requested.
    if (!m_converted)
        return;
    m_converted = false;
    if (m_bitmap)
        m_bitmap->pixelsChanged();
}

SoftwareVideoPlane::SoftwareVideoPlane(BackgroundThreadManager* pool)
    : m_pool(pool)
{
}

SoftwareVideoPlane::~SoftwareVideoPlane()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Buffers go first, while the plane's lock and fields still exist: their destructors may hand
    // over a bitmap and set the owned flags tested below.
    for (auto& buffer : m_frameBuffers)
        buffer.reset();
    for (auto& buffer : m_writeBuffers)
        buffer.reset();
    if (m_shownOwned)
        freeBitmap(m_shownBitmap);
    if (m_writerOwned)
        freeBitmap(m_writerBitmap);
    m_shownBitmap = nullptr;
    m_writerBitmap = nullptr;
}

void SoftwareVideoPlane::setColorSource(bool rangeFlag, double colorCoefficient)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_rangeFlag = rangeFlag;
    m_colorCoefficient = colorCoefficient;
    // Turns the exact matrix off, so the later of setColorSource and setConversion decides.
    m_exactMatrix = -1;
}

void SoftwareVideoPlane::setConversion(int32_t matrix, bool fullRange)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An unknown matrix becomes 0, not -1, so the exact setting still applies.
    m_exactMatrix = matrix >= 0 && matrix <= 3 ? matrix : 0;
    m_exactFullRange = fullRange;
}

int32_t SoftwareVideoPlane::conversionMatrix() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // By coefficient: the range flag only scales the coefficient that chooses the matrix.
    return m_exactMatrix >= 0 ? m_exactMatrix : yuv::chooseMatrix(m_colorCoefficient, m_rangeFlag);
}

int32_t SoftwareVideoPlane::conversionFullRange() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Full range comes only from setConversion; after setColorSource the answer is 0.
    return m_exactMatrix >= 0 && m_exactFullRange ? 1 : 0;
}

VideoFrameBuffer* SoftwareVideoPlane::createFrameBuffer(int32_t index, int32_t width, int32_t height)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (index < 0 || index >= kFrameBuffers)
        return nullptr;
    auto buffer = std::make_unique<VideoFrameBuffer>(*this);
    // Sized before it enters the slot, so a failed allocation leaves the previous buffer at this
    // index in place. The plane owns the returned buffer.
    if (!buffer->resize(width, height))
        return nullptr;
    m_frameBuffers[size_t(index)] = std::move(buffer);
    return m_frameBuffers[size_t(index)].get();
}

void SoftwareVideoPlane::releaseFrameBuffer(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (index >= 0 && index < kFrameBuffers)
        m_frameBuffers[size_t(index)].reset();
}

// The returned bitmap stays valid until the next call, even if its buffer is resized or released
// meanwhile: the buffer then passes it to the plane, and the next call frees it.
BitmapBits* SoftwareVideoPlane::getFrameBitmap()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_shownOwned) {
        freeBitmap(m_shownBitmap);
        m_shownOwned = false;
    }
    m_shownBitmap = nullptr;
    if (m_currentIndex < 0 || m_currentIndex >= kFrameBuffers || !m_frameBuffers[size_t(m_currentIndex)])
        return nullptr;
    VideoFrameBuffer& buffer = *m_frameBuffers[size_t(m_currentIndex)];
    buffer.publish();
    m_shownBitmap = buffer.bitmap();
    return m_shownBitmap;
}

// True means the plane now owns the bitmap and the caller must not free it; false leaves it with
// the caller.
bool SoftwareVideoPlane::takeOverBitmap(BitmapBits* bitmap)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Without this test a null would match an empty m_shownBitmap and set an owned flag for
    // nothing.
    if (!bitmap)
        return false;
    if (bitmap == m_shownBitmap) {
        m_shownOwned = true;
        return true;
    }
    if (bitmap == m_writerBitmap) {
        m_writerOwned = true;
        return true;
    }
    return false;
}

// Only records the size; a write buffer takes it on at the next lockWriteBuffer.
void SoftwareVideoPlane::setFrameSize(int32_t width, int32_t height)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

uint8_t* SoftwareVideoPlane::lockWriteBuffer(const SRECT& rect, int32_t* rowBytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::unique_ptr<VideoFrameBuffer>& slot = m_writeBuffers[size_t(m_writeIndex)];
    if (!slot)
        slot = std::make_unique<VideoFrameBuffer>(*this);
    // A frame size without area passes here without a bitmap, and lockPixels then returns null.
    if (!slot->resize(m_width, m_height))
        return nullptr;
    return slot->lockPixels(rect, rowBytes);
}

void SoftwareVideoPlane::clearCurrentFrame()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (VideoFrameBuffer* buffer = writeBuffer())
        buffer->markCleared();
}

void SoftwareVideoPlane::setRegions(int32_t count, const SRECT* sources, const SRECT* destinations)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A missing array counts as no regions, and a count above kMaxRegions is cut to it.
    count = sources && destinations ? std::clamp(count, 0, kMaxRegions) : 0;
    for (int32_t i = 0; i < count; ++i) {
        m_sourceRegions[size_t(i)] = sources[i];
        m_destRegions[size_t(i)] = destinations[i];
    }
    m_regionCount = count;
}

// Either array may be null; one that is given needs room for the stored count, at most
// kMaxRegions.
int32_t SoftwareVideoPlane::getRegions(SRECT* sources, SRECT* destinations) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (int32_t i = 0; i < m_regionCount; ++i) {
        if (sources)
            sources[i] = m_sourceRegions[size_t(i)];
        if (destinations)
            destinations[i] = m_destRegions[size_t(i)];
    }
    return m_regionCount;
}

// Drops the write buffers only; the indexed frame buffers stay. With no regions left,
// currentFrameBitmap returns null until setRegions is called again.
void SoftwareVideoPlane::releaseFrameBuffers()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& buffer : m_writeBuffers)
        buffer.reset();
    m_regionCount = 0;
}

// Follows the same hand-over as getFrameBitmap, with the writer's own pointer and flag, so the two
// bitmaps are kept and freed independently.
BitmapBits* SoftwareVideoPlane::currentFrameBitmap()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_writerOwned) {
        freeBitmap(m_writerBitmap);
        m_writerOwned = false;
    }
    m_writerBitmap = nullptr;
    VideoFrameBuffer* buffer = writeBuffer();
    if (!m_regionCount || !buffer)
        return nullptr;
    buffer->publish();
    m_writerBitmap = buffer->bitmap();
    return m_writerBitmap;
}

} // namespace tapestry

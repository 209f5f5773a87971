/*
 * Supplies a stream's decoders with what they need: the decoder itself, surfaces to draw on and
 * picture buffers. Surfaces come from the current view under that view's lock, and a memory view
 * backs them with plain pixel arrays. Picture buffers circulate: takeImage hands one out, and
 * retireImage or releaseFrameRecord brings it back to a small list guarded by m_lock.
 */
#include "runtime/netstream/StreamOutputHost.h"

#include "runtime/netstream/AvcVideoDecoder.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/YuvFrame.h"

#include <new>
#include <utility>

namespace tapestry {

namespace {

constexpr uint32_t kNoAudio = 2048;
// Pictures kept for reuse at most; more are freed.
constexpr size_t kRetiredLimit = 16;
// The largest surface side a memory surface takes.
constexpr int32_t kSurfaceMaxSide = 32766;
// The GPU renderer kind that makes surfaces itself, and the flag that wants no other.
constexpr int32_t kSurfaceRendererKind = 2;
constexpr uint32_t kGpuSurfaceOnly = 0x1000;

} // namespace

MemoryVideoSurface::MemoryVideoSurface(int32_t width, int32_t height, std::unique_ptr<uint8_t[]> pixels)
    : m_width(uint32_t(width))
    , m_height(uint32_t(height))
    , m_pixels(std::move(pixels))
{
}

MemoryVideoSurface* MemoryVideoSurface::create(int32_t width, int32_t height)
{
    // The limit also keeps the byte count within 32 bits: 32766 * 32766 * 4 is 4294443024, just
    // under 2^32.
    if (width <= 0 || height <= 0 || width > kSurfaceMaxSide || height > kSurfaceMaxSide)
        return nullptr;
    // The trailing parentheses zero the pixels, so a new surface never shows stale memory.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4]());
    if (!pixels)
        return nullptr;
    return new (std::nothrow) MemoryVideoSurface(width, height, std::move(pixels));
}

uint8_t* MemoryVideoSurface::lockPixels(int32_t* rowBytes)
{
    // Rows have no padding: a width of 640 gives 2560 bytes.
    if (rowBytes)
        *rowBytes = width() * 4;
    return m_pixels.get();
}

VideoSurface* MemorySurfaceView::createSurface(int32_t width, int32_t height, int32_t format, uint32_t)
{
    return format == 1 ? MemoryVideoSurface::create(width, height) : nullptr;
}

StreamOutputHost::StreamOutputHost() = default;

StreamOutputHost::~StreamOutputHost() = default;

MediaCodec* StreamOutputHost::createPlatformDecoder(uint32_t videoCodecId, uint32_t audioCodecByte)
{
    if (videoCodecId != AvcVideoDecoder::kAvcCodec || audioCodecByte != kNoAudio)
        return nullptr;
    return new AvcVideoDecoder(this);
}

VideoSurface* StreamOutputHost::createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    // Loaded once, so the null check, the lock and the calls all use the same view.
    VideoSurfaceView* view = m_view.load();
    if (!view)
        return nullptr;
    StreamLock held(view->viewLock());
    VideoSurface* surface = nullptr;
    if (view->gpuRendererKind() == kSurfaceRendererKind)
        surface = view->createSurface(width, height, format, flags);
    // With the GPU-only flag a failed or skipped first attempt ends here; without it, a view of
    // any renderer kind is asked.
    if (!surface && (flags & kGpuSurfaceOnly))
        return nullptr;
    if (!surface)
        surface = view->createSurface(width, height, format, flags);
    if (surface)
        m_handedOut.store(true);
    return surface;
}

// The caller owns the frame. A reused one is not cleared here and may still hold its last picture.
YuvFrame* StreamOutputHost::takeImage()
{
    {
        StreamLock held(m_lock);
        if (!m_retired.empty()) {
            YuvFrame* frame = m_retired.back().release();
            m_retired.pop_back();
            return frame;
        }
    }
    return new YuvFrame();
}

void StreamOutputHost::retireImage(YuvFrame* frame)
{
    if (!frame)
        return;
    StreamLock held(m_lock);
    // The list holds 16 frames; a seventeenth is deleted.
    if (m_retired.size() >= kRetiredLimit) {
        delete frame;
        return;
    }
    m_retired.emplace_back(frame);
}

size_t StreamOutputHost::retiredCount()
{
    StreamLock held(m_lock);
    return m_retired.size();
}

void StreamOutputHost::releaseFrameRecord(DecodedPicture& picture)
{
    retireImage(picture.yuvFrame);
    releaseObject(picture.surface);
    // Resetting the record keeps a second call from retiring the same frame twice.
    picture = DecodedPicture();
}

} // namespace tapestry

#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/netstream/MediaCodec.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class YuvFrame;

// A plain 32-bit surface in memory, rows top-down; its size is kept guarded.
class MemoryVideoSurface final : public VideoSurface {
public:
    // Null when the size is not positive or the pixels cannot be had.
    static MemoryVideoSurface* create(int32_t width, int32_t height);
    int32_t width() const override { return int32_t(m_width.get()); }
    int32_t height() const override { return int32_t(m_height.get()); }
    uint8_t* lockPixels(int32_t* rowBytes) override;
    void unlockPixels() override { }

private:
    MemoryVideoSurface(int32_t width, int32_t height, std::unique_ptr<uint8_t[]> pixels);
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_width;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_height;
    std::unique_ptr<uint8_t[]> m_pixels;
};

// The view as the output host sees it: its lock, the kind of its GPU renderer (0: none) and the
// surfaces it makes.
class VideoSurfaceView {
public:
    virtual ~VideoSurfaceView() = default;
    virtual PlatformCriticalSection* viewLock() = 0;
    virtual int32_t gpuRendererKind() = 0;
    virtual VideoSurface* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) = 0;
};

// A view without a GPU renderer that makes memory surfaces of format 1.
class MemorySurfaceView final : public VideoSurfaceView {
public:
    PlatformCriticalSection* viewLock() override { return &m_lock; }
    int32_t gpuRendererKind() override { return 0; }
    VideoSurface* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) override;

private:
    TMutex m_lock;
};

// A stream's video output host as far as decoding needs it: it makes the platform's H.264 decoder,
// keeps the YUV pictures that come back for reuse and has its view make 32-bit surfaces. Lives as
// long as its stream; the decoders call it from the pipeline's threads.
class StreamOutputHost final : public VideoOutputHost {
public:
    StreamOutputHost();
    ~StreamOutputHost() override;

    // The view that makes the surfaces (null: none are made). It outlives the host.
    void setView(VideoSurfaceView* view) { m_view.store(view); }
    VideoSurfaceView* view() const { return m_view.load(); }
    // Under the view's lock: a GPU renderer of kind 2 is asked first; without a surface from it and
    // with flag 0x1000 there is none, else the view is asked (again).
    VideoSurface* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) override;
    // Whether a surface was ever given out.
    bool handedOut() const { return m_handedOut.load(); }

    // The H.264 decoder over libavcodec for codec 7 without an audio codec; none otherwise.
    MediaCodec* createPlatformDecoder(uint32_t videoCodecId, uint32_t audioCodecByte) override;
    // Retires the record's picture for reuse, releases its surface and clears the record.
    void releaseFrameRecord(DecodedPicture& picture) override;
    // A retired picture, or a new one.
    YuvFrame* takeImage() override;
    void retireImage(YuvFrame* frame);
    size_t retiredCount();

private:
    TMutex m_lock;
    std::atomic<VideoSurfaceView*> m_view { nullptr };
    std::atomic<bool> m_handedOut { false };
    std::vector<std::unique_ptr<YuvFrame>> m_retired;
};

} // namespace tapestry

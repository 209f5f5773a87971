#pragma once

#include <atomic>
#include <cstdint>

namespace tapestry {

class MediaMessage;

// What a camera gives with each captured frame: its settings, the frame's size and rate, and its
// pixels (bottom row first) in pixel format 4 (32-bit) or any other value (24-bit).
struct CameraFrame {
    int32_t keyFrameInterval = 15;
    // Bytes a second; 0 or less: no limit.
    int32_t bandwidth = 0;
    // 0 to 100; 0: bandwidth decides.
    int32_t quality = 0;
    int32_t width = 0;
    int32_t height = 0;
    double frameRate = 15;
    const uint8_t* pixels = nullptr;
    int32_t pixelFormat = 4;
};

// A camera's frame encoder: one video message a captured frame. Reference counted (1 at
// construction), with the key-frame request flag its owner may set.
class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    virtual int32_t codecId() const = 0;
    // The frame as a ready video message (the caller's reference), or null; quality receives the
    // encoder's activity measure.
    virtual MediaMessage* encode(const CameraFrame& frame, int32_t* quality) = 0;
    // A query every encoder answers 1 to.
    virtual int32_t answersOne() const { return 1; }
    void setKeyFrameRequest(bool on) { m_keyFrameRequest = on; }
    // One message a frame: never more output waiting.
    virtual bool morePending() const { return false; }

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

protected:
    bool m_keyFrameRequest = false;

private:
    std::atomic<int32_t> m_refCount { 1 };
};

} // namespace tapestry

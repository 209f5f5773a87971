#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tapestry {

class CoreCamera;

// Copies bytes / 4 four-byte pixels of the source to the destination in reverse order (the last
// source pixel first), each pixel's bytes in their order. Over a whole frame it turns the frame by
// 180 degrees; the destination may be the source itself.
void mirrorRow32(uint8_t* destination, const uint8_t* source, size_t bytes);

// The timing of a stream of frames, newest first: the time since the previous entry and a value per
// entry (1 for an accepted camera frame, an encoded size for the encoder, 0 for a dropped frame).
class FrameStats {
public:
    struct Entry {
        uint32_t sincePreviousMs;
        int32_t value;
    };

    // Whether a frame arriving now keeps to fps: when the time since the last entry reaches the
    // interval, or the average of that time and the listed intervals does. An accepted frame is
    // recorded with value 1 and the fps as window.
    bool accept(double fps);
    // A new entry (when a previous time exists) and the time of the last entry becomes now; then the
    // list ends at the first entry, counted from the newest, at which at least `window` entries and
    // one with a non-zero value were counted.
    void record(int32_t value, double window);
    // Entries with a non-zero value, and the sum of the values, per second of the listed time; 0 for
    // an empty list.
    double framesPerSecond() const;
    double bytesPerSecond() const;
    void clear();

    const std::deque<Entry>& entries() const { return m_entries; }
    // The time of the last accepted frame (the camera's), 0 while none.
    std::atomic<int32_t> lastAcceptedMs { 0 };

private:
    std::deque<Entry> m_entries;
    int32_t m_lastEntryMs = 0;
    bool m_hasLastEntry = false;
};

// A capture mode a camera device offers.
struct CameraMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    bool excluded = false;
};

// What a mode change asks of the platform's device.
struct CameraModeRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t fps = 0;
    bool favorArea = false;
};

// A part of a camera frame in pixels of its picture (row 0 its top), the ends excluded.
struct CameraFrameRect {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;
};

// A texture a camera frame is uploaded into: it takes the rows from the first one given, each the
// stride away from the one before (a negative stride goes up through memory).
class CameraTextureTarget {
public:
    virtual int32_t uploadWithStride(const uint8_t* firstRow, int32_t width, int32_t height, int32_t stride) = 0;

protected:
    ~CameraTextureTarget() = default;
};

// The device side of one camera: starting and stopping the device and the frames it captures. Frames
// reach the camera through CoreCamera::frameArrived on the device's capture thread; the player thread
// pulls the newest one into a buffer, and the device copies a frame buffer (32-bit pixels, packed
// rows, its last row the top of the picture) into bitmaps, textures and pixel values.
class PlatformCamera {
public:
    virtual ~PlatformCamera() = default;

    // The frame's rows from its last into a top-down 32-bit bitmap: as many rows and pixels as both
    // have.
    virtual void copyFrameToBitmap(const uint8_t* frame, int32_t frameWidth, int32_t frameHeight, uint8_t* bits,
        int32_t width, int32_t height, int32_t rowBytes);
    // The texture takes the frame from its last row up; the texture's answer.
    virtual int32_t uploadFrameToTexture(
        const uint8_t* frame, int32_t frameWidth, int32_t frameHeight, CameraTextureTarget& texture);
    // One value a pixel of the part of the frame (cut to the frame), row by row from the top, its alpha
    // byte made 0xFF, appended to out; 1.
    virtual int32_t copyFrameToPixels(const uint8_t* frame, int32_t frameWidth, int32_t frameHeight,
        const CameraFrameRect& rect, std::vector<uint32_t>& out);
    // A frame as a texture of the renderer: none on this platform.
    virtual void* frameTexture() { return nullptr; }

    virtual void start() = 0;
    virtual void idle() = 0;
    virtual void beginCapture() = 0;
    // Returns only when no frame arrival runs and none can follow.
    virtual void stop(bool flag) = 0;
    // May refresh the native modes.
    virtual void requestMode(const CameraModeRequest& request, std::vector<CameraMode>& nativeModes) = 0;
    // Copies the newest frame, cropped to width x height, into the buffer as 32-bit pixels; false when
    // there is none.
    virtual bool copyNewestFrame(uint8_t* buffer, int32_t width, int32_t height) = 0;
    // The processor load in percent.
    virtual int32_t processorLoad() { return 1; }
    // Lets the device's own work run (each pump of a camera instance asks it first).
    virtual void poll() { }
};

// One camera device of the process: its settings, the capture mode chosen from the device's native
// modes, the start and stop of the device as its users come and go, the pacing of arriving frames at
// a rate that follows the processor load, and two frame buffers between the capture thread and the
// player thread, each guarded by a reader/writer try-lock that never blocks.
class CoreCamera {
public:
    static constexpr int32_t kMaxSide = 1920;
    static constexpr double kMaxFps = 60;
    static constexpr uint8_t kStreamCodec = 2;
    static constexpr uint8_t kDisplayCodec = 0;
    // The buffers' pixels as the encoders' frames name them: 32-bit, bottom row first.
    static constexpr int32_t kPixelFormat = 4;

    explicit CoreCamera(std::string indexName);
    ~CoreCamera();
    CoreCamera(const CoreCamera&) = delete;
    CoreCamera& operator=(const CoreCamera&) = delete;

    // Takes the platform camera (not owned), then 160 x 120 at 15 fps favouring the area, bandwidth
    // 16384 and quality 0, motion level 50 with the default time-out, key frames every 15, no
    // loopback; the device idles.
    void init(PlatformCamera* platform);

    // Stops capture and chooses the native mode nearest the request (sides up to 1920, at most 60
    // fps); without native modes only the device hears the request.
    void setMode(int32_t width, int32_t height, double fps, bool favorArea);
    // Quality clamped to 0..100; stored with the bandwidth (0 or more) unless both are 0 or less.
    void setQuality(int32_t bandwidth, int32_t quality);
    // Level clamped to 0..100; a time-out of -1 is 2000, any other negative one 0.
    void setMotionLevel(int32_t level, int32_t timeout = -1);
    void setKeyFrameInterval(int32_t interval);
    void setLoopback(bool loopback);
    // Users that capture come and go: with native modes, the device stops at 0 users or fewer and
    // starts otherwise.
    void addUsers(int32_t delta);
    // On the capture thread, for every new frame: paced against the effective rate, which follows the
    // processor load when adaptive. No pixels are copied.
    void frameArrived(bool adaptive);

    const std::string& indexName() const { return m_indexName; }
    // A device that went while in use keeps capturing under the name "-1".
    void setIndexName(std::string name);
    bool capturing() const { return m_capturing; }
    // The device stops (a texture display joined); the next start by a user runs it again.
    void stopDevice(bool flag);
    int32_t keyFrameInterval() const { return m_keyFrameInterval; }
    int32_t bandwidth() const { return m_bandwidth; }
    int32_t motionLevel() const { return m_motionLevel; }
    int32_t motionTimeout() const { return m_motionTimeout; }
    int32_t quality() const { return m_quality; }
    bool loopback() const { return m_loopback; }
    bool muted() const { return false; }
    int32_t users() const { return m_users; }
    int32_t modeRequests() const { return m_modeRequests; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    double fps() const { return m_fps; }
    bool favorArea() const { return m_favorArea; }
    double effectiveFps() const { return m_effectiveFps.load(); }
    const CameraMode& chosenMode() const { return m_chosenMode; }
    std::vector<CameraMode>& nativeModes() { return m_nativeModes; }
    FrameStats& frameStats() { return m_frameStats; }
    PlatformCamera* platform() const { return m_platform; }

    // The recursive lock around the settings, the users and a pump of the frames.
    PlatformCriticalSection& lock() { return m_lock; }
    // The buffer guards: a writer when no one holds the buffer, a reader while only readers do.
    // False when refused; nothing waits.
    bool tryLockBuffer(int32_t index, bool writer);
    void unlockBuffer(int32_t index, bool writer);
    // The buffer (null while not capturing) and the one last written (the front buffer).
    uint8_t* buffer(int32_t index) { return m_buffers[index].empty() ? nullptr : m_buffers[index].data(); }
    int32_t writeIndex() const { return m_writeIndex.load(); }
    void setWriteIndex(int32_t index) { m_writeIndex.store(index); }

private:
    void startCapture();
    void stopCapture(bool flag);
    // Takes the buffer's writer guard, waiting for its readers to go (only when the buffers are
    // freed).
    void lockBufferForFree(int32_t index);

    std::string m_indexName;
    PlatformEvent m_frameEvent;
    PlatformCriticalSection m_lock;
    bool m_capturing = false;
    int32_t m_keyFrameInterval = 15;
    int32_t m_bandwidth = 16384;
    int32_t m_motionLevel = 50;
    int32_t m_motionTimeout = 2000;
    int32_t m_quality = 0;
    bool m_loopback = false;
    int32_t m_users = 0;
    int32_t m_modeRequests = 0;
    std::vector<CameraMode> m_nativeModes;
    CameraMode m_chosenMode;
    int32_t m_width = -1;
    int32_t m_height = -1;
    double m_fps = -1;
    bool m_favorArea = false;
    std::atomic<double> m_effectiveFps { 0 };
    FrameStats m_frameStats;
    std::vector<uint8_t> m_buffers[2];
    bool m_buffersOwned = false;
    PlatformCriticalSection m_bufferLocks[2];
    int32_t m_bufferCounts[2] = { 0, 0 };
    std::atomic<int32_t> m_writeIndex { 0 };
    PlatformCamera* m_platform = nullptr;
};

} // namespace tapestry

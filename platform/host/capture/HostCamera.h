#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/media/CoreCamera.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tapestry {

class HostCamera;

// A picture of a capture source: 32-bit BGRA (blue, green, red, alpha in memory order), rows of
// rowBytes, bottom row first (as the camera's frame buffers are read).
struct CaptureFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    std::vector<uint8_t> pixels;
};

// What a camera device captures from: its name, position, the sizes it offers, and a capture that
// hands each new picture to the device on a thread of its own.
class CaptureSource {
public:
    enum Position : int32_t { kUnknown = 0, kBack = 1, kFront = 2 };
    struct Size {
        int32_t width;
        int32_t height;
    };
    using FrameSink = std::function<void(CaptureFrame&& frame)>;

    virtual ~CaptureSource() = default;
    virtual std::string name() const = 0;
    virtual Position position() const { return kUnknown; }
    // The sizes the source captures at, largest first.
    virtual std::vector<Size> sizes() const = 0;
    // Starts capturing at the size and rate; false when it cannot.
    virtual bool start(int32_t width, int32_t height, int32_t fps, FrameSink sink) = 0;
    // Returns once no frame is being handed over and none will follow.
    virtual void stop() = 0;
};

// The devices that capture in turn: only one captures at a time; starting one suspends the one
// capturing, and stopping it resumes the first suspended one.
class CaptureArbiter {
public:
    void add(HostCamera* camera);
    void remove(HostCamera* camera);
    void suspendOthers(HostCamera* starting);
    void resumeFirstSuspended(HostCamera* stopped);

private:
    TMutex m_lock;
    std::vector<HostCamera*> m_cameras;
};

// The platform side of one camera of this system over a capture source: the newest picture of the
// source, kept until the next one, copied into the camera's frame buffers centred, cut or with a
// border, and turned as the device's position and the stage's orientation ask (bottom row first,
// as the buffers are read).
class HostCamera final : public PlatformCamera {
public:
    HostCamera(std::unique_ptr<CaptureSource> source, CaptureArbiter* arbiter, std::string indexName);
    ~HostCamera() override;

    // The camera this device serves.
    CoreCamera& core() { return *m_core; }
    CaptureSource& source() { return *m_source; }
    const CaptureSource& source() const { return *m_source; }
    bool capturing() const { return m_capturing; }
    bool suspended() const { return m_suspended; }
    bool flipVertical() const { return m_flipVertical; }
    bool mirrorHorizontal() const { return m_mirrorHorizontal; }
    // The stage's orientation (1 portrait, 2 upside down, 3 and 4 landscape; anything else none),
    // which the copy follows while the orientation mode is 1.
    std::function<int32_t()> stageOrientation;
    void setOrientationMode(int32_t mode) { m_orientationMode = mode; }

    // A device pre-empted by another, and its return.
    void suspend();
    void resume();

    // PlatformCamera
    void start() override { }
    void idle() override { stopCapture(); }
    void beginCapture() override { startCapture(); }
    void stop(bool) override { stopCapture(); }
    void requestMode(const CameraModeRequest& request, std::vector<CameraMode>& nativeModes) override;
    bool copyNewestFrame(uint8_t* buffer, int32_t width, int32_t height) override;

    // The source's side: a new picture (its thread).
    void onFrame(CaptureFrame&& frame);

private:
    void startCapture();
    void stopCapture();
    // The source's capture ends (the lock not held: its thread may be waiting for it).
    void endCapture(std::unique_lock<TMutex>& held);
    void updateOrientation();
    void clearTransform();

    std::unique_ptr<CaptureSource> m_source;
    CaptureArbiter* m_arbiter;
    TMutex m_lock;
    bool m_capturing = false;
    bool m_suspended = false;
    bool m_flipVertical = false;
    bool m_mirrorHorizontal = false;
    bool m_orientationFixed = false;
    int32_t m_orientationMode = 1;
    int32_t m_orientation = 0;
    bool m_hasFrame = false;
    CaptureFrame m_latest;
    std::unique_ptr<CoreCamera> m_core;
};

} // namespace tapestry

#pragma once

#include "platform/host/capture/HostCamera.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {

// A camera without a device: a moving test pattern (eight vertical colour bars that move one bar
// width every eight frames, over a brightness ramp), at the size and rate it is started with, on a
// thread of its own paced by the runtime's clock (so a virtual clock paces it too). The shell lists
// it as a device when its setting asks for it, and tests capture through it as through a real
// camera.
class SyntheticCameraSource final : public CaptureSource {
public:
    explicit SyntheticCameraSource(std::string name = "Synthetic Camera", Position position = kFront);
    ~SyntheticCameraSource() override;

    // The pixel (B, G, R, A as a little-endian word) of frame n at x and y, y counted from the bottom
    // row, in a picture of the width.
    static uint32_t patternPixel(int64_t frame, int32_t x, int32_t y, int32_t width);
    // Frame n of the pattern, bottom row first.
    static CaptureFrame patternFrame(int64_t frame, int32_t width, int32_t height);

    std::string name() const override { return m_name; }
    Position position() const override { return m_position; }
    std::vector<Size> sizes() const override { return { { 1280, 720 }, { 640, 480 }, { 320, 240 }, { 160, 120 } }; }
    bool start(int32_t width, int32_t height, int32_t fps, FrameSink sink) override;
    void stop() override;

    // Frames handed to the device so far.
    int64_t framesMade() const { return m_frames.load(); }
    // Tests drive the frames themselves: start makes no thread and each call hands one frame.
    void setManualFrames(bool manual) { m_manual = manual; }
    void nextFrame();

private:
    std::string m_name;
    Position m_position;
    std::mutex m_lock;
    FrameSink m_sink;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_fps = 0;
    bool m_manual = false;
    std::atomic<bool> m_running { false };
    std::atomic<int64_t> m_frames { 0 };
    std::thread m_thread;
    // The thread waits for its next frame's time on it; stop wakes it.
    pthread_mutex_t m_waitLock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_wake = PTHREAD_COND_INITIALIZER;
};

} // namespace tapestry

#pragma once

#include "platform/host/capture/HostCamera.h"
#include "platform/host/capture/V4l2FrameConverter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {

// The calls a V4L2 camera makes on its device: libv4l2's in the system, a scripted device in tests.
// Each answers as its libv4l2 call does (-1 and errno on failure; mmap MAP_FAILED).
class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    // Opens the device node for reading and writing, without blocking.
    virtual int open(const std::string& path) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(size_t length, int fd, int64_t offset) = 0;
    virtual int munmap(void* address, size_t length) = 0;
    // Waits until a filled buffer can be taken or timeoutMs passes: 1 ready, 0 not yet, -1 failure.
    virtual int waitForFrame(int fd, int32_t timeoutMs) = 0;
};

// libv4l2 over the kernel's device nodes.
std::shared_ptr<V4l2Io> systemV4l2Io();

// The video device nodes of a folder ("video" and a number), in the order of their numbers.
std::vector<std::string> v4l2DevicePaths(const std::string& folder = "/dev");

// One size a V4L2 device captures at in one pixel format, with the frame intervals it offers there
// (seconds as numerator / denominator; none when the device does not say).
struct V4l2Mode {
    uint32_t pixelFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    struct Interval {
        uint32_t numerator;
        uint32_t denominator;
    };
    std::vector<Interval> intervals;
};

// A camera over a V4L2 capture device node: its native modes read from the device's formats, frame
// sizes and frame intervals (the formats this system converts only), streaming through memory-mapped
// buffers on a capture thread of its own, each picture converted to BGRA before it is handed on. The
// device is open only while capturing.
class V4l2CaptureSource final : public CaptureSource {
public:
    static constexpr uint32_t kBufferCount = 4;
    // The wait of the capture thread between looks at its stop flag.
    static constexpr int32_t kWaitMs = 100;

    // Reads the device's name and modes; none when the node is not a streaming capture device
    // (metadata and output nodes) or offers no format this system converts.
    static std::unique_ptr<V4l2CaptureSource> probe(std::shared_ptr<V4l2Io> io, const std::string& path);
    ~V4l2CaptureSource() override;

    const std::string& path() const { return m_path; }
    const std::vector<V4l2Mode>& modes() const { return m_modes; }
    // The format and size the device took at the last start.
    uint32_t capturingFormat() const { return m_format; }
    // Pictures handed on, and pictures dropped because they did not convert, since the last start.
    int64_t framesDelivered() const { return m_delivered.load(); }
    int64_t framesDropped() const { return m_dropped.load(); }

    std::string name() const override { return m_name; }
    std::vector<Size> sizes() const override;
    bool start(int32_t width, int32_t height, int32_t fps, FrameSink sink) override;
    void stop() override;

    // The mode a request is captured in: the requested size in the format needing the least work,
    // else the nearest size by area.
    const V4l2Mode* chooseMode(int32_t width, int32_t height) const;

private:
    struct Buffer {
        void* address = nullptr;
        size_t length = 0;
    };

    V4l2CaptureSource(std::shared_ptr<V4l2Io> io, std::string path);
    void readModes(int fd);
    void release();
    void captureLoop();

    std::shared_ptr<V4l2Io> m_io;
    std::string m_path;
    std::string m_name;
    std::vector<V4l2Mode> m_modes;
    std::mutex m_lock;
    int m_fd = -1;
    bool m_streaming = false;
    std::vector<Buffer> m_buffers;
    uint32_t m_format = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bytesPerLine = 0;
    FrameSink m_sink;
    std::atomic<bool> m_running { false };
    std::atomic<int64_t> m_delivered { 0 };
    std::atomic<int64_t> m_dropped { 0 };
    std::thread m_thread;
};

// The capture sources of the system's V4L2 cameras, in the order of their device nodes.
std::vector<std::unique_ptr<CaptureSource>> listV4l2Sources(
    const std::shared_ptr<V4l2Io>& io, const std::vector<std::string>& paths);

} // namespace tapestry

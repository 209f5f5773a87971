#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {

class PixelBuffer;

// Writes frames of the stage as PNG files (the PNG writer's fast mode) on background threads, so that
// the frame loop goes on while earlier frames are deflated. Each frame is copied when it is queued and
// written by the next free thread; at most kMaxQueued frames wait, and queueing more waits for room,
// so memory stays bounded. After a frame fails, the frames waiting behind it are dropped (one another
// thread is already writing may still be written); the frames before it are written. The threads
// touch no managed memory: plain threads, outside the runtime's entry bracket. Queue and finish from
// one thread.
class FrameFileWriter {
public:
    static constexpr int32_t kMaxQueued = 8;
    static constexpr int32_t kMaxThreads = 4;

    // threads writers (1 to kMaxThreads), started on the first frame.
    explicit FrameFileWriter(int32_t threads);
    // Writes what is queued first.
    ~FrameFileWriter();
    FrameFileWriter(const FrameFileWriter&) = delete;
    FrameFileWriter& operator=(const FrameFileWriter&) = delete;

    // One writer per processor beyond the first, within 1 to kMaxThreads.
    static int32_t defaultThreadCount();

    // Queues a copy of the pixels (32-bit) to be written as the file at path, replacing a file there.
    // False, with failure() set, once a frame could not be written (or the copy not made).
    bool write(PixelBuffer& pixels, std::string path);
    // Waits until every queued frame is written (or dropped after a failure); false after a failure.
    bool finish();
    // Why the first frame that failed (in queue order) could not be written, in one line; empty while
    // none failed.
    std::string failure();

private:
    struct Frame {
        uint64_t number;
        std::string path;
        std::unique_ptr<PixelBuffer> pixels;
    };

    void writeFrames();
    void fail(uint64_t number, std::string reason);
    bool startThreads();

    int32_t m_threadCount;
    std::mutex m_mutex; // guards everything below but the threads
    std::condition_variable m_changed;
    std::deque<Frame> m_queue;
    // Buffers of frames written, for the copies of the next ones.
    std::vector<std::unique_ptr<PixelBuffer>> m_spare;
    int32_t m_writing = 0;
    uint64_t m_queuedSoFar = 0;
    // The number of the first frame that failed, and why (0: none).
    uint64_t m_failedNumber = 0;
    std::string m_failure;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

} // namespace tapestry

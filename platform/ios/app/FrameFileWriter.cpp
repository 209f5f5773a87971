/*
 * Copies frames on the caller's thread and hands them through a bounded queue to threads that
 * encode them as PNG files. One mutex guards the queue, the spare buffers and the failure state,
 * and one condition variable announces changes to all of them. Frames are numbered in queue order,
 * so a failure can drop what waits behind it although threads finish out of order.
 */
#include "platform/ios/app/FrameFileWriter.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/PngFileStream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tapestry {

namespace {

// A copy of the pixels in a buffer of their own, rows stored as in the original: the spare buffer
// when it has their size and layout, else a new one; null when it cannot be made.
std::unique_ptr<PixelBuffer> copyOf(PixelBuffer& pixels, std::unique_ptr<PixelBuffer> spare)
{
    std::unique_ptr<PixelBuffer> copy = std::move(spare);
    if (!copy || copy->width() != pixels.width() || copy->height() != pixels.height()
        || copy->pixelFormat() != pixels.pixelFormat() || copy->isFlipped() != pixels.isFlipped())
        copy = std::make_unique<PixelBuffer>(pixels.width(), pixels.height(), pixels.pixelFormat(), pixels.isFlipped());
    // The source is locked last, so a failure here leaves no lock held.
    if (!copy->isValid() || copy->bytesPerPixel() != 4 || !pixels.lockPixels(nullptr, 0))
        return nullptr;
    if (!copy->lockPixels(nullptr, 0)) {
        pixels.unlockPixels(0);
        return nullptr;
    }
    // Copies only the pixel bytes of each row, 2560 for a width of 640, so the two buffers may pad
    // their rows differently.
    size_t rowLength = static_cast<size_t>(pixels.width()) * 4;
    for (int32_t y = 0; y < pixels.height(); ++y)
        std::memcpy(copy->row(y), pixels.row(y), rowLength);
    copy->unlockPixels(0);
    pixels.unlockPixels(0);
    return copy;
}

} // namespace

FrameFileWriter::FrameFileWriter(int32_t threads)
    : m_threadCount(std::clamp(threads, 1, kMaxThreads))
{
}

FrameFileWriter::~FrameFileWriter()
{
    // The queue drains before m_closing is set; the threads would otherwise wait forever and the
    // joins never return.
    finish();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_closing = true;
        m_changed.notify_all();
    }
    for (std::thread& thread : m_threads)
        thread.join();
}

int32_t FrameFileWriter::defaultThreadCount()
{
    // hardware_concurrency may answer 0, which gives -1 and is raised to 1; 8 processors give 7,
    // cut to 4.
    return std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()) - 1, 1, kMaxThreads);
}

bool FrameFileWriter::startThreads()
{
    while (static_cast<int32_t>(m_threads.size()) < m_threadCount) {
        try {
            m_threads.emplace_back([this] { writeFrames(); });
        } catch (const std::system_error&) {
            // The system gave no more threads: the ones made so far write.
            break;
        }
    }
    return !m_threads.empty();
}

bool FrameFileWriter::write(PixelBuffer& pixels, std::string path)
{
    uint64_t number;
    std::unique_ptr<PixelBuffer> spare;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_failedNumber)
            return false;
        // Numbers begin at 1, which leaves 0 free to mean that no frame failed.
        number = ++m_queuedSoFar;
        if (!m_spare.empty()) {
            spare = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    // The copy is made without the mutex, so writers can go on taking and finishing frames
    // meanwhile.
    std::unique_ptr<PixelBuffer> copy = copyOf(pixels, std::move(spare));
    if (!copy) {
        fail(number, "cannot write " + path + ": the frame's pixels cannot be copied");
        return false;
    }
    if (m_threads.empty() && !startThreads()) {
        // Without a thread the frame is written here.
        std::string reason;
        if (!PngFileStream::writeFile(*copy, path, reason)) {
            fail(number, reason);
            return false;
        }
        return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A failure also ends the wait for room; the frame is then given up, not queued.
    m_changed.wait(lock, [this] { return m_failedNumber || m_queue.size() < static_cast<size_t>(kMaxQueued); });
    if (m_failedNumber)
        return false;
    m_queue.push_back(Frame { number, std::move(path), std::move(copy) });
    m_changed.notify_all();
    return true;
}

bool FrameFileWriter::finish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, since a frame already taken from it may still be being
    // written.
    m_changed.wait(lock, [this] { return m_queue.empty() && m_writing == 0; });
    return m_failedNumber == 0;
}

std::string FrameFileWriter::failure()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_failure;
}

void FrameFileWriter::fail(uint64_t number, std::string reason)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The lowest number wins: if frame 5 fails and then frame 4, the reason becomes that of 4,
    // while a later failure of 6 is ignored.
    if (m_failedNumber && m_failedNumber < number)
        return;
    m_failedNumber = number;
    m_failure = std::move(reason);
    // The frames queued after it are not written.
    while (!m_queue.empty() && m_queue.back().number > number)
        m_queue.pop_back();
    m_changed.notify_all();
}

void FrameFileWriter::writeFrames()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        // Waking with an empty queue means closing, so a thread leaves only once nothing is
        // queued.
        if (m_queue.empty())
            break;
        Frame frame = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted under the same lock as the removal, so finish cannot see an empty queue and no
        // writer in between.
        ++m_writing;
        // Wakes a write call that waits for room.
        m_changed.notify_all();
        lock.unlock();
        std::string reason;
        bool written = PngFileStream::writeFile(*frame.pixels, frame.path, reason);
        // fail locks m_mutex itself, so it must be called while this thread does not hold it.
        if (!written)
            fail(frame.number, std::move(reason));
        lock.lock();
        // The buffer takes the next frame's copy (as many are kept as can wait in the queue).
        if (m_spare.size() < static_cast<size_t>(kMaxQueued))
            m_spare.push_back(std::move(frame.pixels));
        // Lowered only after a failure is recorded, so finish returns the right result.
        --m_writing;
        m_changed.notify_all();
    }
}

} // namespace tapestry

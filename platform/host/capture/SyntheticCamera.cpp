/*
 * Makes a moving colour-bar picture from the frame number alone and hands it to the sink at a
 * steady rate. start stores the size and the sink and launches a thread that calls nextFrame and
 * then sleeps until the next deadline; in manual mode the caller makes those calls. stop clears
 * the running flag, wakes the thread and joins it before it drops the sink.
 */
#include "platform/host/capture/SyntheticCamera.h"

#include "runtime/foundation/platform/Clock.h"

namespace tapestry {

namespace {

// Words of alpha, red, green and blue from the high byte down: white, yellow, cyan, green,
// magenta, red, blue, black.
constexpr uint32_t kBars[8]
    = { 0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000 };

} // namespace

SyntheticCameraSource::SyntheticCameraSource(std::string name, Position position)
    : m_name(std::move(name))
    , m_position(position)
{
}

SyntheticCameraSource::~SyntheticCameraSource()
{
    stop();
    pthread_cond_destroy(&m_wake);
    pthread_mutex_destroy(&m_waitLock);
}

uint32_t SyntheticCameraSource::patternPixel(int64_t frame, int32_t x, int32_t y, int32_t width)
{
    const int32_t barWidth = width >= 8 ? width / 8 : 1;
    // At width 640 a bar is 80 wide, so frame 16 shifts by 160 and x = 0 shows bar 2.
    const int64_t shift = (frame / 8) * barWidth;
    const uint32_t bar = kBars[((x + shift) / barWidth) % 8];
    // Darker towards the bottom: each colour channel scaled by the row's place.
    const uint32_t scale = 128 + uint32_t(y % 128);
    uint32_t pixel = 0xFF000000;
    for (int32_t shiftBits = 0; shiftBits < 24; shiftBits += 8) {
        const uint32_t channel = ((bar >> shiftBits) & 0xFF) * scale / 255;
        pixel |= channel << shiftBits;
    }
    return pixel;
}

CaptureFrame SyntheticCameraSource::patternFrame(int64_t frame, int32_t width, int32_t height)
{
    CaptureFrame made;
    made.width = width;
    made.height = height;
    made.rowBytes = width * 4;
    made.pixels.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = patternPixel(frame, x, y, width);
            uint8_t* at = made.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            at[0] = uint8_t(pixel);
            at[1] = uint8_t(pixel >> 8);
            at[2] = uint8_t(pixel >> 16);
            at[3] = uint8_t(pixel >> 24);
        }
    }
    return made;
}

bool SyntheticCameraSource::start(int32_t width, int32_t height, int32_t fps, FrameSink sink)
{
    // An earlier thread must be joined before m_thread is assigned again.
    stop();
    if (width <= 0 || height <= 0 || !sink)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sink = std::move(sink);
        m_width = width;
        m_height = height;
        m_fps = fps > 0 ? fps : 15;
    }
    m_running = true;
    if (m_manual)
        return true;
    m_thread = std::thread([this] {
        const uint64_t interval = 1000000000ull / uint64_t(m_fps);
        uint64_t next = deadlineAfterMs(0);
        while (m_running.load()) {
            nextFrame();
            // Deadlines advance by the fixed interval, not from the present time, so the time
            // spent making a frame does not add up as drift.
            next += interval;
            pthread_mutex_lock(&m_waitLock);
            while (m_running.load() && waitConditionUntil(&m_wake, &m_waitLock, next)) { }
            pthread_mutex_unlock(&m_waitLock);
        }
    });
    return true;
}

void SyntheticCameraSource::nextFrame()
{
    FrameSink sink;
    int32_t width = 0;
    int32_t height = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running.load())
            return;
        sink = m_sink;
        width = m_width;
        height = m_height;
    }
    // Called without m_lock held, on a copy of the sink, so a slow sink does not block others that
    // need the lock.
    sink(patternFrame(m_frames.fetch_add(1), width, height));
}

void SyntheticCameraSource::stop()
{
    pthread_mutex_lock(&m_waitLock);
    // Changed under the wait lock, so the thread cannot check the flag and then miss the wake-up.
    // The sink must not call stop, as its thread would then join itself.
    m_running = false;
    pthread_cond_broadcast(&m_wake);
    pthread_mutex_unlock(&m_waitLock);
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = nullptr;
}

} // namespace tapestry

/*
 * Chooses a camera mode for a requested size and rate, runs capture on a platform device and paces
 * the frames that arrive. setMode stops capture and stores the chosen mode; addUsers starts
 * capture while there are users and stops it when none are left. frameArrived claims the buffer
 * m_writeIndex does not name, asks FrameStats whether the frame is due and adapts the effective
 * rate. m_lock covers settings and capture state, while each buffer has its own lock and claim
 * count. The pixel helpers turn frames stored bottom row first into top-down rows.
 */
#include "runtime/media/CoreCamera.h"

#include "runtime/foundation/platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tapestry {

namespace {

constexpr int32_t kDefaultMotionTimeout = 2000;
// The processor loads at which the effective rate goes down and up again, in percent, and the step.
constexpr int32_t kHighLoad = 81;
constexpr int32_t kLowLoad = 69;
constexpr double kRateStep = 0.5;
// Checked before a step is taken, so a fractional rate can end just below it: 5.25 still drops to
// 4.75.
constexpr double kLowestAdaptedRate = 5;

// The mode's size cut to the request's aspect ratio (single precision, as the request's ratio).
void cropToRequest(int32_t& width, int32_t& height, const CameraModeRequest& request)
{
    if (width <= 0 || height <= 0 || request.height <= 0)
        return;
    // A 640 x 480 mode for a 160 x 90 request has 1.333 against 1.778, so its height becomes 640 /
    // 1.778 = 360 and its width stays.
    const float ratio = float(request.width) / float(request.height);
    const float own = float(width) / float(height);
    if (own < ratio)
        height = int32_t(std::trunc(float(width) / ratio + 0.5f));
    else if (own > ratio)
        width = int32_t(std::trunc(float(height) * ratio + 0.5f));
}

// How far the mode's rate falls short of the request's, in percent (0: it reaches it).
double rateScore(const CameraMode& mode, const CameraModeRequest& request)
{
    // Rates below 2 count as 1, which also keeps the divisor from being zero. A 15 fps mode for a
    // 30 fps request scores 50.
    const int32_t requested = request.fps < 2 ? 1 : request.fps;
    const double r = double(mode.fps) * 100 / requested;
    return r < 100 ? 100 - r : 0;
}

// How far the mode's cropped area is from the request's: a larger area up to a third more is
// nearest, then a smaller one down to three quarters, then anything else.
double areaScore(const CameraMode& mode, const CameraModeRequest& request)
{
    int32_t width = mode.width;
    int32_t height = mode.height;
    cropToRequest(width, height, request);
    double requestedArea = double(request.width) * request.height;
    if (requestedArea == 0)
        requestedArea = 1;
    // The cropped area in percent of the requested one. For 320 x 240, a 352 x 288 mode is cropped
    // to 352 x 264, giving 121 and a score of 21; 640 x 480 gives 400 and scores 325.
    const double c = double(width) * height * 100 / requestedArea;
    if (c >= 100 && c <= 133)
        return c - 100;
    if (c >= 75 && c < 100)
        return c - 41;
    if (c <= 74)
        return 133 - c;
    if (c > 133)
        return c - 75;
    // Between 74 and 75: the nearer of the two neighbouring ranges.
    return c < 74.5 ? 133 - c : c - 41;
}

// The native mode nearest the request: four passes that score by area and by rate in turn (the
// preferred measure first), each keeping only the modes near the best.
size_t chooseMode(std::vector<CameraMode>& modes, const CameraModeRequest& request)
{
    // The marks live in the caller's list and would otherwise carry over from an earlier choice.
    for (CameraMode& mode : modes)
        mode.excluded = false;
    size_t chosen = 0;
    std::vector<double> scores(modes.size());
    for (int32_t pass = 0; pass < 4; ++pass) {
        // With favorArea set, passes 0 and 2 score by area and 1 and 3 by rate; without it the two
        // swap.
        const bool byRate = request.favorArea == (pass % 2 == 1);
        double best = std::numeric_limits<double>::infinity();
        bool found = false;
        for (size_t i = 0; i < modes.size(); ++i) {
            if (modes[i].excluded)
                continue;
            scores[i] = byRate ? rateScore(modes[i], request) : areaScore(modes[i], request);
            const double area = double(modes[i].width) * modes[i].height;
            const double chosenArea = double(modes[chosen].width) * modes[chosen].height;
            // The first mode left in a pass is taken whatever the previous pass chose. Equal
            // scores go to the smaller uncropped area, and a full tie keeps the earlier mode.
            if (!found || scores[i] < best || (scores[i] == best && area < chosenArea)) {
                best = scores[i];
                chosen = i;
                found = true;
            }
        }
        if (!found)
            return 0;
        // The first two passes are lenient, so the other measure still has modes to choose from.
        // For 30 fps, a 24 fps mode scores 20 and stays even beside an exact match, while 15 fps
        // scores 50 and is dropped.
        if (pass < 2)
            best = std::max(best, byRate ? 20.0 : 58.0);
        if (pass < 3) {
            for (size_t i = 0; i < modes.size(); ++i) {
                if (!modes[i].excluded && scores[i] > best + 0.001)
                    modes[i].excluded = true;
            }
        }
    }
    return chosen;
}

} // namespace

void PlatformCamera::copyFrameToBitmap(const uint8_t* frame, int32_t frameWidth, int32_t frameHeight, uint8_t* bits,
    int32_t width, int32_t height, int32_t rowBytes)
{
    if (!frame || !bits || frameWidth <= 0 || frameHeight <= 0 || width <= 0 || height <= 0)
        return;
    // Only the area common to both is written; the bitmap's remaining pixels keep their content.
    const int32_t rows = std::min(frameHeight, height);
    const size_t lineBytes = size_t(std::min(frameWidth, width)) * 4;
    // A pitch shorter than the copied line would make rows overwrite each other; this also turns
    // away a negative pitch.
    if (rowBytes < int32_t(lineBytes))
        return;
    const size_t frameRow = size_t(frameWidth) * 4;
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(bits + size_t(row) * size_t(rowBytes), frame + size_t(rows - 1 - row) * frameRow, lineBytes);
}

int32_t PlatformCamera::uploadFrameToTexture(
    const uint8_t* frame, int32_t frameWidth, int32_t frameHeight, CameraTextureTarget& texture)
{
    if (!frame || frameWidth <= 0 || frameHeight <= 0)
        return 0;
    const int32_t stride = frameWidth * 4;
    // Starting at the last stored row with a negative stride hands over the top row first, without
    // an intermediate copy.
    return texture.uploadWithStride(frame + size_t(frameHeight - 1) * size_t(stride), frameWidth, frameHeight, -stride);
}

int32_t PlatformCamera::copyFrameToPixels(const uint8_t* frame, int32_t frameWidth, int32_t frameHeight,
    const CameraFrameRect& rect, std::vector<uint32_t>& out)
{
    if (!frame)
        return 1;
    // The rectangle is clipped to the frame, its maximum edges exclusive and y counted from the
    // top. Pixels are appended to out, and the result is 1 even when nothing was added.
    const int32_t x0 = std::max(rect.xmin, 0), x1 = std::min(rect.xmax, frameWidth);
    const int32_t y0 = std::max(rect.ymin, 0), y1 = std::min(rect.ymax, frameHeight);
    if (x0 >= x1 || y0 >= y1)
        return 1;
    out.reserve(out.size() + size_t(x1 - x0) * size_t(y1 - y0));
    for (int32_t y = y0; y < y1; ++y) {
        // In a frame 120 rows high, y 0 reads stored row 119.
        const uint8_t* row = frame + size_t(frameHeight - 1 - y) * size_t(frameWidth) * 4;
        for (int32_t x = x0; x < x1; ++x) {
            uint32_t word;
            std::memcpy(&word, row + size_t(x) * 4, 4);
            out.push_back(word | 0xff000000u);
        }
    }
    return 1;
}

void mirrorRow32(uint8_t* destination, const uint8_t* source, size_t bytes)
{
    // Source and destination must be the same row or not overlap at all, since a partial overlap
    // would read pixels already replaced. Bytes after the last whole pixel are left alone.
    const size_t pixels = bytes / 4;
    if (destination == source) {
        // Swaps pairs from the ends inwards; the middle pixel of an odd count stays in place.
        for (size_t i = 0; i < pixels / 2; ++i) {
            uint8_t pixel[4];
            std::memcpy(pixel, destination + 4 * i, 4);
            std::memcpy(destination + 4 * i, destination + 4 * (pixels - 1 - i), 4);
            std::memcpy(destination + 4 * (pixels - 1 - i), pixel, 4);
        }
        return;
    }
    const bool aligned
        = (reinterpret_cast<uintptr_t>(destination) % 4) == 0 && (reinterpret_cast<uintptr_t>(source) % 4) == 0;
    if (aligned) {
        auto* to = reinterpret_cast<uint32_t*>(destination);
        const auto* from = reinterpret_cast<const uint32_t*>(source);
        for (size_t i = 0; i < pixels; ++i)
            to[i] = from[pixels - 1 - i];
        return;
    }
    for (size_t i = 0; i < pixels; ++i)
        std::memcpy(destination + 4 * i, source + 4 * (pixels - 1 - i), 4);
}

bool FrameStats::accept(double fps)
{
    // Written as a negation so that NaN is refused too.
    if (!(fps > 0))
        return false;
    const double interval = 1000 / fps;
    const int32_t now = getTimerMs();
    // Unsigned subtraction keeps the difference right when the timer wraps. Before the first
    // entry, the elapsed time is the timer's value itself.
    const uint32_t elapsed = uint32_t(now) - uint32_t(m_hasLastEntry ? m_lastEntryMs : 0);
    bool accepted = elapsed >= interval;
    if (!accepted) {
        // A frame that comes early still passes if the mean interval is long enough. At 10 fps the
        // interval is 100 ms: 90 ms after a single kept entry of 110 ms averages 100, so it is
        // accepted.
        double sum = elapsed;
        for (const Entry& entry : m_entries)
            sum += entry.sincePreviousMs;
        accepted = sum / double(m_entries.size() + 1) >= interval;
    }
    if (accepted)
        record(1, fps);
    return accepted;
}

void FrameStats::record(int32_t value, double window)
{
    const int32_t now = getTimerMs();
    // The first call after clear only sets the starting time, as there is no interval to store
    // yet. Entries run newest first.
    if (m_hasLastEntry)
        m_entries.push_front(Entry { uint32_t(now) - uint32_t(m_lastEntryMs), value });
    m_lastEntryMs = now;
    m_hasLastEntry = true;
    bool nonZero = false;
    for (size_t k = 1; k <= m_entries.size(); ++k) {
        nonZero = nonZero || m_entries[k - 1].value != 0;
        // Drops the oldest entries once at least window of them remain with a nonzero value among
        // them. accept passes the rate as the window, so about a second of history is kept.
        if (double(k) >= window && nonZero) {
            m_entries.resize(k);
            break;
        }
    }
}

double FrameStats::framesPerSecond() const
{
    double time = 0;
    int32_t frames = 0;
    for (const Entry& entry : m_entries) {
        time += entry.sincePreviousMs;
        // Counts entries with a nonzero value, whereas bytesPerSecond adds up the values
        // themselves.
        frames += entry.value != 0;
    }
    return time > 0 ? frames * 1000 / time : 0;
}

double FrameStats::bytesPerSecond() const
{
    double time = 0;
    double values = 0;
    for (const Entry& entry : m_entries) {
        time += entry.sincePreviousMs;
        values += entry.value;
    }
    return time > 0 ? values * 1000 / time : 0;
}

void FrameStats::clear()
{
    m_entries.clear();
    m_hasLastEntry = false;
    m_lastEntryMs = 0;
}

CoreCamera::CoreCamera(std::string indexName)
    : m_indexName(std::move(indexName))
    , m_frameEvent(this)
{
    m_lock.init();
    m_bufferLocks[0].init();
    m_bufferLocks[1].init();
}

CoreCamera::~CoreCamera()
{
    m_buffers[0].clear();
    m_buffers[1].clear();
    m_bufferLocks[1].destroyMutex();
    m_bufferLocks[0].destroyMutex();
    m_lock.destroyMutex();
}

void CoreCamera::init(PlatformCamera* platform)
{
    // setMode and the other setters called below take m_lock again, so it has to be a lock its
    // owner can re-enter.
    CriticalSectionGuard guard(&m_lock);
    m_platform = platform;
    setMode(160, 120, 15, true);
    setQuality(16384, 0);
    setMotionLevel(50);
    m_keyFrameInterval = 15;
    m_loopback = false;
    if (m_platform)
        m_platform->idle();
}

void CoreCamera::setIndexName(std::string name)
{
    CriticalSectionGuard guard(&m_lock);
    m_indexName = std::move(name);
}

void CoreCamera::setMode(int32_t width, int32_t height, double fps, bool favorArea)
{
    CriticalSectionGuard guard(&m_lock);
    // Must come before the size changes: stopping frees the buffers, and startCapture allocates
    // only empty ones. Capture is not resumed here.
    stopCapture(true);
    ++m_modeRequests;
    width = std::max(width, 1);
    height = std::max(height, 1);
    fps = std::isnan(fps) ? 0 : std::max(fps, 0.0);
    // The height is scaled first because it needs the width from before the limit.
    if (width > kMaxSide) {
        height = int32_t(std::trunc(float(height) * float(kMaxSide) / float(width)));
        width = kMaxSide;
    }
    if (height > kMaxSide) {
        width = int32_t(std::trunc(float(width) * float(kMaxSide) / float(height)));
        height = kMaxSide;
    }
    const double limitedFps = std::min(fps, kMaxFps);
    // The request carries the rate rounded to a whole number, 14.5 becoming 15, while m_fps below
    // keeps the fraction.
    CameraModeRequest request { width, height, int32_t(std::trunc(limitedFps + 0.5)), favorArea };
    if (m_platform)
        m_platform->requestMode(request, m_nativeModes);
    // Without any mode the earlier size and rate stay in force, and addUsers will not start
    // capture.
    if (m_nativeModes.empty())
        return;
    const CameraMode& chosen = m_nativeModes[chooseMode(m_nativeModes, request)];
    int32_t croppedWidth = chosen.width;
    int32_t croppedHeight = chosen.height;
    cropToRequest(croppedWidth, croppedHeight, request);
    // A mode wider than the request yields exactly the requested size, so 640 x 480 chosen for 160
    // x 120 gives 160 x 120. A smaller one keeps its own cropped size.
    if (croppedWidth > width) {
        croppedWidth = width;
        croppedHeight = height;
    }
    m_favorArea = favorArea;
    m_fps = std::min(limitedFps, double(chosen.fps));
    m_effectiveFps.store(m_fps);
    m_chosenMode = chosen;
    m_width = croppedWidth;
    m_height = croppedHeight;
    m_frameStats.clear();
}

void CoreCamera::setQuality(int32_t bandwidth, int32_t quality)
{
    CriticalSectionGuard guard(&m_lock);
    quality = std::clamp(quality, 0, 100);
    // A call that gives neither a quality nor a bandwidth leaves both settings as they were.
    if (quality == 0 && bandwidth <= 0)
        return;
    m_bandwidth = std::max(bandwidth, 0);
    m_quality = quality;
}

void CoreCamera::setMotionLevel(int32_t level, int32_t timeout)
{
    CriticalSectionGuard guard(&m_lock);
    m_motionLevel = std::clamp(level, 0, 100);
    m_motionTimeout = timeout == -1 ? kDefaultMotionTimeout : std::max(timeout, 0);
}

void CoreCamera::setKeyFrameInterval(int32_t interval)
{
    CriticalSectionGuard guard(&m_lock);
    m_keyFrameInterval = std::clamp(interval, 1, 300);
}

void CoreCamera::setLoopback(bool loopback)
{
    CriticalSectionGuard guard(&m_lock);
    m_loopback = loopback;
}

void CoreCamera::addUsers(int32_t delta)
{
    CriticalSectionGuard guard(&m_lock);
    // Users are counted even while there are no modes. Repeated calls do no harm below, as
    // starting and stopping both return early when already done.
    m_users += delta;
    if (m_nativeModes.empty())
        return;
    if (m_users <= 0)
        stopCapture(false);
    else
        startCapture();
}

void CoreCamera::stopDevice(bool flag)
{
    CriticalSectionGuard guard(&m_lock);
    stopCapture(flag);
}

void CoreCamera::startCapture()
{
    if (m_capturing || !m_platform || m_width <= 0 || m_height <= 0)
        return;
    m_platform->start();
    m_frameStats.clear();
    const size_t size = size_t(m_width) * size_t(m_height) * 4;
    for (int32_t i = 0; i < 2; ++i) {
        lockBufferForFree(i);
        if (m_buffers[i].empty())
            m_buffers[i].assign(size, 0);
        unlockBuffer(i, true);
    }
    m_buffersOwned = true;
    // Comes after both buffers are allocated, because frameArrived ignores a frame whose buffer is
    // empty.
    m_platform->beginCapture();
    m_capturing = true;
}

void CoreCamera::stopCapture(bool flag)
{
    if (!m_capturing)
        return;
    m_capturing = false;
    // The device is stopped before the buffers go; the loop then waits until whoever still holds a
    // claim lets go of it.
    if (m_platform)
        m_platform->stop(flag);
    for (int32_t i = 0; i < 2; ++i) {
        lockBufferForFree(i);
        if (m_buffersOwned)
            std::vector<uint8_t>().swap(m_buffers[i]);
        unlockBuffer(i, true);
    }
    m_buffersOwned = false;
    m_frameStats.lastAcceptedMs.store(0);
    if (m_platform)
        m_platform->idle();
}

void CoreCamera::lockBufferForFree(int32_t index)
{
    // Retries without limit, so a thread that already holds a claim on this buffer must not call
    // it. Callers hold m_lock meanwhile, so a claim holder must not wait for m_lock either.
    while (!tryLockBuffer(index, true))
        m_frameEvent.wait(10);
}

// Never waits for a claim to end. A count of 0 means free, -1 one writer and a positive number
// that many readers; a writer needs 0, while readers can join each other.
bool CoreCamera::tryLockBuffer(int32_t index, bool writer)
{
    CriticalSectionGuard guard(&m_bufferLocks[index]);
    int32_t& count = m_bufferCounts[index];
    if (count == 0) {
        count = writer ? -1 : 1;
        return true;
    }
    if (!writer && count > 0) {
        ++count;
        return true;
    }
    return false;
}

void CoreCamera::unlockBuffer(int32_t index, bool writer)
{
    {
        // The inner scope releases the lock before the signal, so a woken waiter does not run
        // straight into it.
        CriticalSectionGuard guard(&m_bufferLocks[index]);
        int32_t& count = m_bufferCounts[index];
        if (writer)
            count = 0;
        else if (count > 0)
            --count;
    }
    m_frameEvent.signal();
}

void CoreCamera::frameArrived(bool adaptive)
{
    const int32_t back = 1 - m_writeIndex.load();
    // If the buffer is still claimed, the frame is skipped instead of holding up the caller.
    if (!tryLockBuffer(back, true))
        return;
    const double effective = m_effectiveFps.load();
    if (!m_buffers[back].empty() && effective > 0) {
        if (m_frameStats.accept(effective))
            m_frameStats.lastAcceptedMs.store(getTimerMs());
        // A call that is not adaptive puts the full rate back. Otherwise, from 15 fps, loads of
        // 85, 85, 75 and 60 lead to 14.5, 14, 14 and 14.5, since loads between the two limits
        // change nothing.
        double adapted = m_fps;
        if (adaptive) {
            // With no platform the load counts as 1, which lets the rate climb back.
            const int32_t load = m_platform ? m_platform->processorLoad() : 1;
            adapted = effective;
            if (load >= kHighLoad && adapted > kLowestAdaptedRate)
                adapted -= kRateStep;
            else if (load <= kLowLoad && adapted < m_fps)
                adapted += kRateStep;
        }
        m_effectiveFps.store(adapted);
    }
    unlockBuffer(back, true);
}

} // namespace tapestry

#include "platform/host/capture/HostCamera.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tapestry {

namespace {

// The rate a mode gets when the mode list is first built.
int32_t clampedModeRate(int32_t fps)
{
    if (fps > 1000)
        return 1000;
    return fps < 0 ? 15 : fps;
}

} // namespace

void CaptureArbiter::add(HostCamera* camera)
{
    std::lock_guard<TMutex> guard(m_lock);
    m_cameras.push_back(camera);
}

void CaptureArbiter::remove(HostCamera* camera)
{
    std::lock_guard<TMutex> guard(m_lock);
    m_cameras.erase(std::remove(m_cameras.begin(), m_cameras.end(), camera), m_cameras.end());
}

void CaptureArbiter::suspendOthers(HostCamera* starting)
{
    std::lock_guard<TMutex> guard(m_lock);
    for (HostCamera* camera : m_cameras) {
        if (camera != starting)
            camera->suspend();
    }
}

void CaptureArbiter::resumeFirstSuspended(HostCamera* stopped)
{
    std::lock_guard<TMutex> guard(m_lock);
    for (HostCamera* camera : m_cameras) {
        if (camera != stopped && camera->suspended()) {
            camera->resume();
            return;
        }
    }
}

HostCamera::HostCamera(std::unique_ptr<CaptureSource> source, CaptureArbiter* arbiter, std::string indexName)
    : m_source(std::move(source))
    , m_arbiter(arbiter)
    , m_core(std::make_unique<CoreCamera>(std::move(indexName)))
{
    if (m_arbiter)
        m_arbiter->add(this);
    m_core->init(this);
}

HostCamera::~HostCamera()
{
    stopCapture();
    if (m_arbiter)
        m_arbiter->remove(this);
    m_core.reset();
}

void HostCamera::clearTransform()
{
    m_flipVertical = false;
    m_mirrorHorizontal = false;
    m_orientationFixed = false;
    m_orientation = 0;
}

void HostCamera::updateOrientation()
{
    if (m_orientationFixed)
        return;
    int32_t orientation = 0;
    if (m_orientationMode == 1) {
        orientation = stageOrientation ? stageOrientation() : 0;
        if (orientation < 1 || orientation > 4 || orientation == m_orientation)
            return;
    } else {
        m_orientationFixed = true;
    }
    m_flipVertical = m_source->position() == CaptureSource::kBack;
    m_mirrorHorizontal = false;
    if (m_orientationFixed)
        return;
    m_orientation = orientation;
    if (orientation == 2 || orientation == 4) {
        m_flipVertical = !m_flipVertical;
        m_mirrorHorizontal = !m_mirrorHorizontal;
    }
}

void HostCamera::startCapture()
{
    {
        std::lock_guard<TMutex> guard(m_lock);
        if (m_capturing || m_suspended)
            return;
    }
    // The arbiter's lock comes before any device's.
    if (m_arbiter)
        m_arbiter->suspendOthers(this);
    std::unique_lock<TMutex> held(m_lock);
    if (m_capturing || m_suspended)
        return;
    updateOrientation();
    const CameraMode& mode = m_core->chosenMode();
    // The flag is set first: the first picture may arrive before start returns.
    m_capturing = true;
    if (!m_source->start(
            mode.width, mode.height, mode.fps, [this](CaptureFrame&& frame) { onFrame(std::move(frame)); }))
        endCapture(held);
}

void HostCamera::endCapture(std::unique_lock<TMutex>& held)
{
    // No picture is handed on once the flag is clear; the source's thread may be waiting for the
    // lock, so it is let go while the source stops.
    m_capturing = false;
    clearTransform();
    held.unlock();
    m_source->stop();
    held.lock();
}

void HostCamera::stopCapture()
{
    std::unique_lock<TMutex> held(m_lock);
    m_suspended = false;
    if (!m_capturing)
        return;
    endCapture(held);
    held.unlock();
    if (m_arbiter)
        m_arbiter->resumeFirstSuspended(this);
}

void HostCamera::suspend()
{
    std::unique_lock<TMutex> held(m_lock);
    if (!m_capturing || m_suspended)
        return;
    endCapture(held);
    m_suspended = true;
}

void HostCamera::resume()
{
    {
        std::lock_guard<TMutex> guard(m_lock);
        if (!m_suspended)
            return;
        m_suspended = false;
    }
    startCapture();
}

void HostCamera::onFrame(CaptureFrame&& frame)
{
    // A picture whose rows do not fit its pixels is not kept: every copy reads within its bytes.
    const bool sound = frame.width > 0 && frame.height > 0 && frame.width <= CoreCamera::kMaxSide * 4
        && frame.height <= CoreCamera::kMaxSide * 4 && int64_t(frame.rowBytes) >= int64_t(frame.width) * 4
        && uint64_t(frame.pixels.size()) >= uint64_t(frame.rowBytes) * uint64_t(frame.height);
    if (!sound)
        return;
    std::lock_guard<TMutex> guard(m_lock);
    if (!m_capturing)
        return;
    m_latest = std::move(frame);
    m_hasFrame = true;
    m_core->frameArrived(true);
}

void HostCamera::requestMode(const CameraModeRequest& request, std::vector<CameraMode>& nativeModes)
{
    std::lock_guard<TMutex> guard(m_lock);
    if (!nativeModes.empty()) {
        for (CameraMode& mode : nativeModes)
            mode.fps = request.fps;
        return;
    }
    // Each added at the head: the list ends with the largest.
    for (const CaptureSource::Size& size : m_source->sizes())
        nativeModes.insert(nativeModes.begin(), CameraMode { size.width, size.height, clampedModeRate(request.fps) });
}

bool HostCamera::copyNewestFrame(uint8_t* buffer, int32_t width, int32_t height)
{
    std::lock_guard<TMutex> guard(m_lock);
    if (!m_hasFrame || !buffer || m_latest.pixels.empty() || width <= 0 || height <= 0)
        return false;
    updateOrientation();
    const int32_t w = m_latest.width;
    const int32_t h = m_latest.height;
    const size_t sourceRow = size_t(m_latest.rowBytes);
    const size_t destinationRow = size_t(width) * 4;
    // The pixels both rows have: a source row's padding is never copied (centred into a wider
    // buffer, it would run past the row and, on the last row, past the buffer).
    const size_t length = size_t(std::min(w, width)) * 4;
    const int32_t rows = std::min(height, h);
    const uint8_t* source = m_latest.pixels.data();
    uint8_t* destination = buffer;
    if (w > width)
        source += 4 * size_t((w - width) / 2);
    else if (width > w)
        destination += 4 * size_t((width - w) / 2);
    if (h > height)
        source += sourceRow * size_t((h - height) / 2);
    else if (height > h)
        destination += destinationRow * size_t((height - h) / 2);
    // One block only where the rows are the same pixels end to end.
    const bool sameRows = sourceRow == destinationRow && w == width;
    if (sameRows && !m_flipVertical && !m_mirrorHorizontal) {
        std::memcpy(destination, source, size_t(rows) * length);
        return true;
    }
    if (sameRows && m_flipVertical && m_mirrorHorizontal) {
        mirrorRow32(destination, source, size_t(rows) * length);
        return true;
    }
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t from = m_flipVertical ? rows - 1 - row : row;
        const uint8_t* sourceLine = source + sourceRow * size_t(from);
        uint8_t* destinationLine = destination + destinationRow * size_t(row);
        if (m_mirrorHorizontal)
            mirrorRow32(destinationLine, sourceLine, length);
        else
            std::memcpy(destinationLine, sourceLine, length);
    }
    return true;
}

} // namespace tapestry

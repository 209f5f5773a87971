/*
 * Moves frames from a double-buffered capture device to net streams and video displays, and picks
 * which device a script request gets. The manager's tick pumps each instance: a pump copies the
 * newest frame into the back buffer, swaps the buffers, encodes the frame for the streams, works
 * out activity, shows the picture and, once the camera lock is released, raises events. An
 * instance with no consumers, or with a muted camera, gives up its claim on the device at its next
 * pump. Encoded messages carry a reference that passes to the stream queue or is released here. A
 * global set of live addresses lets script objects check a pointer that may be stale.
 */
#include "runtime/netstream/CameraInstance.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <unordered_set>

namespace tapestry {

namespace {

constexpr uint8_t kVideoMessage = 9;
// The codec id of the one-byte message after a snapshot frame (Sorenson H.263).
constexpr uint8_t kSnapshotCodec = CoreCamera::kStreamCodec;
// Upper bound for the index probing in defaultCameraName; the loops there normally end earlier, at
// the first index without a camera.
constexpr int32_t kMaxCameraIndex = 9998;

// The activity level of a similarity (0 to 100; -1 none): full activity from 60 points of change.
int32_t activityFor(int32_t similarity)
{
    // Works in hundredths of a point. Similarity 70 gives a change of 3000 and level 50;
    // similarity 40 gives 6000 and level 100. A similarity above 100 would make the change
    // negative, which the final max raises to 0.
    const int32_t change = (100 - similarity) * 100;
    const int32_t level = change < 6059 ? change / 60 : 100;
    return std::max(level, 0);
}

std::string lowered(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 must go
    // through unsigned char where char is signed.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The instances that exist now, for the lookup of script objects' native data.
std::mutex g_liveInstancesLock;
// The set is built on first use, so it does not depend on the order of static initialisation.
// Callers hold g_liveInstancesLock for as long as they use the reference.
std::unordered_set<const void*>& liveInstances()
{
    static std::unordered_set<const void*> instances;
    return instances;
}

} // namespace

CameraInstance::CameraInstance(CoreCamera& camera, bool forDefault, const void* origin, EncoderMaker makeEncoder)
    : m_camera(camera)
    , m_forDefault(forDefault)
    , m_origin(origin)
    , m_makeEncoder(std::move(makeEncoder))
{
    std::lock_guard<std::mutex> guard(g_liveInstancesLock);
    liveInstances().insert(this);
}

CameraInstance* CameraInstance::live(void* candidate)
{
    std::lock_guard<std::mutex> guard(g_liveInstancesLock);
    // The candidate is only compared as an address and never dereferenced, so a dangling pointer
    // may be passed. The lock ends on return: the answer holds only until the instance is
    // destroyed.
    return candidate && liveInstances().count(candidate) ? static_cast<CameraInstance*>(candidate) : nullptr;
}

CameraInstance::~CameraInstance()
{
    {
        // Leaves the set before any consumer is called back, so live() no longer hands out an
        // instance that is being taken apart.
        std::lock_guard<std::mutex> guard(g_liveInstancesLock);
        liveInstances().erase(this);
    }
    for (CameraDisplaySink* display : m_displays)
        display->detachedFromCamera();
    m_displays.clear();
    for (CameraStreamSink* stream : m_streams)
        stream->detachedFromCamera();
    m_streams.clear();
    // With both lists empty, the pump below takes the path that stops the camera and returns its
    // user count. Clearing the target first keeps the pending "inactive" event, if there is one,
    // from reaching the script object.
    target = nullptr;
    pump();
    for (StreamEncoder& entry : m_encoders)
        entry.encoder->release();
    m_encoders.clear();
    if (m_ownEncoder)
        m_ownEncoder->release();
}

void CameraInstance::attachStream(CameraStreamSink* stream)
{
    // A null or already attached stream is ignored, so a stream is listed once and a frame is not
    // encoded for it twice in one pump.
    if (stream && std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end())
        m_streams.push_back(stream);
}

void CameraInstance::detachStream(CameraStreamSink* stream, bool pumpAfter)
{
    auto found = std::find(m_streams.begin(), m_streams.end(), stream);
    // A stream that is not attached causes no pump either.
    if (found == m_streams.end())
        return;
    m_streams.erase(found);
    // The encoder goes with the stream, so a stream that is attached again starts with a new one.
    // The loop must break after the erase, which invalidates the iterator.
    for (auto it = m_encoders.begin(); it != m_encoders.end(); ++it) {
        if (it->stream == stream) {
            it->encoder->release();
            m_encoders.erase(it);
            break;
        }
    }
    if (pumpAfter)
        pump();
}

void CameraInstance::attachDisplay(CameraDisplaySink* display, bool textureBacked)
{
    if (!display || std::find(m_displays.begin(), m_displays.end(), display) != m_displays.end())
        return;
    if (textureBacked)
        m_camera.stopDevice(false);
    m_displays.push_back(display);
}

void CameraInstance::detachDisplay(CameraDisplaySink* display, bool pumpAfter)
{
    auto found = std::find(m_displays.begin(), m_displays.end(), display);
    if (found == m_displays.end())
        return;
    m_displays.erase(found);
    if (pumpAfter)
        pump();
}

// Truncates instead of rounding: 14.99 becomes 14.9.
double CameraInstance::currentFps() const { return std::trunc(m_shown.framesPerSecond() * 10) / 10; }

// Runs on each pump that has consumers, but counts this instance as a user of the device just
// once, until stop() takes that back.
void CameraInstance::start()
{
    if (m_started) {
        // Restarts a device that a mode change stopped.
        m_camera.addUsers(0);
        return;
    }
    m_started = true;
    m_camera.addUsers(1);
    m_shown.clear();
    m_frame = CameraFrame();
    // Size and rate are copied only here. After a mode change the instance has to pass through
    // stop() and start() to get the new values, which pumpLocked sees to.
    m_frame.width = m_camera.width();
    m_frame.height = m_camera.height();
    m_frame.frameRate = float(m_camera.fps());
    m_frame.pixelFormat = CoreCamera::kPixelFormat;
    m_hasFrame = true;
}

void CameraInstance::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_camera.addUsers(-1);
    m_hasFrame = false;
    m_activityLevel = -1;
    // Zeroing the time of last activity makes the motion time-out count as long past, so the call
    // below can report "inactive" without waiting for it.
    m_lastActiveMs = 0;
    updateActivity(false);
}

// Records changes of state only. With a time-out of 2000 and the last activity at 10000, a quiet
// frame at 11500 changes nothing, while one at 12000 turns activity off. A muted camera keeps the
// state it had.
void CameraInstance::updateActivity(bool active)
{
    if (m_camera.muted())
        return;
    const int32_t now = getTimerMs();
    if (active) {
        m_lastActiveMs = now;
        if (m_active)
            return;
    } else if (!m_active || now - m_lastActiveMs < m_camera.motionTimeout()) {
        return;
    }
    m_active = active;
    // There is room for one event: if the state changes twice before the pump delivers, only the
    // later one is raised.
    m_pendingActivity = active ? 1 : 0;
}

void CameraInstance::refreshFrame(const uint8_t* pixels)
{
    m_frame.keyFrameInterval = m_camera.keyFrameInterval();
    m_frame.bandwidth = m_camera.bandwidth();
    m_frame.quality = m_camera.quality();
    // Points into the camera's front buffer without copying, so m_frame may be encoded only while
    // pumpLocked holds that buffer.
    m_frame.pixels = pixels;
}

bool CameraInstance::takesVideo(CameraStreamSink* stream)
{
    return stream->isPublishing() && stream->readyToSend() && stream->streamId() != 0 && stream->canTakeData()
        && stream->hasReceivers();
}

// Makes the stream's encoder on first need and stores null when there is no factory. The returned
// reference points into m_encoders and is invalid once an entry is added or erased.
VideoEncoder*& CameraInstance::encoderFor(CameraStreamSink* stream)
{
    for (StreamEncoder& entry : m_encoders) {
        if (entry.stream == stream)
            return entry.encoder;
    }
    m_encoders.push_back({ stream, m_makeEncoder ? m_makeEncoder() : nullptr });
    return m_encoders.back().encoder;
}

void CameraInstance::sendToStream(CameraStreamSink* stream, MediaMessage* message)
{
    message->setStreamId(stream->streamId());
    uint32_t time = stream->publishTime(message->timestamp());
    // Keeps a stream's video times from running backwards: after a frame at 1000, one that works
    // out at 990 is sent as 1000.
    if (time < stream->lastVideoTimestamp)
        time = stream->lastVideoTimestamp;
    else
        stream->lastVideoTimestamp = time;
    message->setTimestamp(time);
    MediaMessage* snapshot = nullptr;
    if (stream->snapshotState == CameraStreamSink::kSnapshotPending) {
        // Marked done at the first frame; pumpLocked removes the stream after encoding. With a
        // snapshot time below 1 the frame goes out without the one-byte message.
        stream->snapshotState = CameraStreamSink::kSnapshotDone;
        if (stream->snapshotTime >= 1) {
            snapshot = MediaMessage::create(1);
            if (snapshot) {
                snapshot->setType(kVideoMessage);
                snapshot->setLength(1);
                snapshot->data()[0] = kSnapshotCodec;
                snapshot->setStreamId(stream->streamId());
                // The closing message lies snapshotTime after the frame: a frame at 1000 with a
                // snapshot time of 500 gives 1500.
                snapshot->setTimestamp(time + uint32_t(stream->snapshotTime));
            }
        }
    }
    // Hands over the reference, so the message must not be touched afterwards. The frame is queued
    // ahead of the snapshot message.
    stream->queueVideo(message);
    if (snapshot)
        stream->queueVideo(snapshot);
    stream->flush();
}

int32_t CameraInstance::encodeForStreams()
{
    int32_t similarity = -1;
    for (CameraStreamSink* stream : m_streams) {
        if (!stream->isPublishing())
            continue;
        if (!stream->readyToSend()) {
            // A stream that publishes but is not ready loses this frame, and the loss is counted
            // once it has a stream id.
            if (stream->streamId() != 0)
                ++stream->droppedFrames;
            continue;
        }
        if (stream->streamId() == 0)
            continue;
        VideoEncoder*& encoder = encoderFor(stream);
        if (!encoder || !stream->canTakeData() || !stream->hasReceivers())
            continue;
        // One frame may yield several messages, so the encoder is called again with the same frame
        // until nothing is pending. The similarity returned is that of the last call made.
        do {
            int32_t measured = -1;
            if (MediaMessage* message = encoder->encode(m_frame, &measured))
                sendToStream(stream, message);
            similarity = measured;
        } while (encoder->morePending());
    }
    return similarity;
}

SoftwareDecoderHandle* CameraInstance::loopbackDecoder()
{
    // Tests the setting the pump applied, not the camera's current one, so the decoder changes
    // over together with the encoder.
    if (m_loopbackApplied != 1)
        return nullptr;
    const int32_t width = m_camera.width();
    const int32_t height = m_camera.height();
    // The instance owns the decoder, so a pointer from an earlier call dies when the size changes.
    if (!m_loopbackDecoder || m_loopbackDecoder->width() != width || m_loopbackDecoder->height() != height)
        m_loopbackDecoder = SoftwareDecoderHandle::create(width, height);
    return m_loopbackDecoder.get();
}

void CameraInstance::applyLoopback()
{
    const int32_t loopback = m_camera.loopback() ? 1 : 0;
    // The initial -1 matches neither setting, so the first call always applies one.
    if (loopback == m_loopbackApplied)
        return;
    m_loopbackApplied = loopback;
    m_loopbackDecoder.reset();
    if (m_ownEncoder) {
        m_ownEncoder->release();
        m_ownEncoder = nullptr;
    }
}

bool CameraInstance::show(const uint8_t* pixels, const MediaMessage* picture)
{
    const int32_t width = m_camera.width();
    const int32_t height = m_camera.height();
    CameraDisplaySink* previous = nullptr;
    for (CameraDisplaySink* display : m_displays) {
        if (!previous) {
            // The first display's failure (a loopback picture that does not decode) ends the showing.
            if (!display->showCameraFrame(pixels, width, height, picture))
                return false;
            // The next display copies from the last one that succeeded: if the second of three
            // fails, the third copies from the first.
            previous = display;
        } else if (display->showCopyOf(*previous, pixels, width, height)) {
            previous = display;
        }
    }
    return previous != nullptr;
}

bool CameraInstance::pump()
{
    if (PlatformCamera* platform = m_camera.platform())
        platform->poll();
    const bool shown = pumpLocked();
    // After the locks: a listener may change the camera's mode, which frees the buffers.
    if (m_pendingActivity >= 0) {
        const bool activating = m_pendingActivity == 1;
        // Cleared before the dispatch, because a listener may detach a consumer and so pump again,
        // which would raise the same event twice.
        m_pendingActivity = -1;
        if (target)
            target->dispatchActivity(activating);
    }
    // The target is read again, since the activity listener may have cleared it.
    if (shown && target)
        target->dispatchVideoFrame();
    return shown;
}

bool CameraInstance::pumpLocked()
{
    const bool wanted = (!m_displays.empty() || !m_streams.empty()) && !m_camera.muted();
    bool shown = false;
    {
        CriticalSectionGuard cameraLock(&m_camera.lock());
        // The seen count starts at -1. On a difference, stop() followed by start() below makes the
        // frame take the camera's new size and rate.
        if (m_camera.modeRequests() != m_modeRequestsSeen) {
            stop();
            m_modeRequestsSeen = m_camera.modeRequests();
        }
        if (!wanted) {
            stop();
            return false;
        }
        start();
        const int32_t back = 1 - m_camera.writeIndex();
        // Only tries the lock: if the buffer is busy, this pump shows nothing and a later one
        // tries again.
        if (!m_camera.tryLockBuffer(back, true))
            return false;
        const int32_t accepted = m_camera.frameStats().lastAcceptedMs.load();
        uint8_t* backBuffer = m_camera.buffer(back);
        // Goes on only when a frame was accepted after the last one pulled, so pumping faster than
        // the camera delivers does not encode or show a frame twice.
        if (accepted == 0 || accepted - m_lastPulledMs <= 0 || !backBuffer) {
            m_camera.unlockBuffer(back, true);
            return false;
        }
        // The frame counts as pulled from here on. If the front buffer cannot be locked below, the
        // next picture is a newer frame.
        m_lastPulledMs = accepted;
        if (PlatformCamera* platform = m_camera.platform())
            platform->copyNewestFrame(backBuffer, m_camera.width(), m_camera.height());
        // Swaps the buffers: the one just filled becomes the front, and is locked again below for
        // reading.
        m_camera.setWriteIndex(back);
        m_camera.unlockBuffer(back, true);
        const int32_t front = back;
        if (!m_camera.tryLockBuffer(front, false))
            return false;
        const uint8_t* pixels = m_camera.buffer(front);
        // Displays need the encoder only with loopback; otherwise they draw the raw pixels.
        bool needFrames = !m_displays.empty() && m_camera.loopback();
        for (CameraStreamSink* stream : m_streams) {
            // A stream that fails this test but passes the next one lacks only receivers; it is
            // flushed and gets no frame.
            if (takesVideo(stream))
                needFrames = true;
            else if (stream->isPublishing() && stream->readyToSend() && stream->streamId() != 0
                && stream->canTakeData())
                stream->flush();
        }
        // A motion level of 100 switches activity detection off. Below that, a listener alone is
        // enough reason to run the encoder, for its similarity.
        const bool needActivity = m_camera.motionLevel() != 100 && target && target->hasActivityListener();
        // Must come before the encoding: it may release the own encoder, which is then made anew
        // for this very frame.
        applyLoopback();
        MediaMessage* picture = nullptr;
        // A raw frame can always be shown. With loopback there is a picture only if the own
        // encoder returns a message, else this pump shows nothing.
        bool hasPicture = !m_camera.loopback();
        if (needFrames || needActivity) {
            refreshFrame(pixels);
            int32_t similarity = encodeForStreams();
            if (!m_ownEncoder && m_makeEncoder)
                m_ownEncoder = m_makeEncoder();
            if (m_ownEncoder) {
                int32_t measured = -1;
                MediaMessage* message = m_ownEncoder->encode(m_frame, &measured);
                // A similarity measured by a stream's encoder takes precedence over the own
                // encoder's.
                if (similarity == -1)
                    similarity = measured;
                if (m_camera.loopback()) {
                    picture = message;
                    hasPicture = message != nullptr;
                } else if (message) {
                    message->release();
                }
            }
            m_activityLevel = activityFor(similarity);
            if (m_camera.motionLevel() != 100)
                updateActivity(m_activityLevel >= m_camera.motionLevel());
        } else {
            // encodeForStreams did not run, so the frames lost by streams that are not ready are
            // counted here, under the same conditions.
            for (CameraStreamSink* stream : m_streams) {
                if (stream->isPublishing() && !stream->readyToSend() && stream->streamId() != 0)
                    ++stream->droppedFrames;
            }
        }
        // Snapshot streams leave only now, because erasing them during encodeForStreams would
        // invalidate its loop over m_streams.
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if ((*it)->snapshotState == CameraStreamSink::kSnapshotDone) {
                (*it)->snapshotState = CameraStreamSink::kNoSnapshot;
                (*it)->detachedFromCamera();
                it = m_streams.erase(it);
            } else {
                ++it;
            }
        }
        if (hasPicture) {
            // Raw frames are recorded with length 1, loopback pictures with their compressed
            // length.
            m_shown.record(picture ? int32_t(picture->length()) : 1, m_camera.fps());
            shown = show(pixels, picture);
        }
        if (picture)
            picture->release();
        // The front buffer stays locked until here because the encoders and displays read its
        // pixels directly.
        m_camera.unlockBuffer(front, false);
    }
    return shown;
}

CameraInstanceManager::CameraInstanceManager(CameraDeviceSource& devices, CameraInstance::EncoderMaker makeEncoder)
    : m_devices(devices)
    , m_makeEncoder(std::move(makeEncoder))
{
}

CameraInstanceManager::~CameraInstanceManager() { clear(); }

CoreCamera* CameraInstanceManager::findCamera(const std::string& indexName)
{
    // A camera retired after it went away answers to no name.
    if (indexName == "-1")
        return nullptr;
    for (CoreCamera* camera : m_devices.cameras()) {
        if (camera && camera->indexName() == indexName)
            return camera;
    }
    return nullptr;
}

CameraInstance* CameraInstanceManager::getCamera(const std::string* name, const void* origin)
{
    const bool forDefault = name == nullptr;
    std::string indexName;
    if (name) {
        indexName = *name;
    } else {
        // A later unnamed request gets the camera of the first one, even if the default setting
        // has changed since.
        for (const auto& instance : m_instances) {
            if (instance->forDefault()) {
                indexName = instance->camera().indexName();
                break;
            }
        }
        if (indexName.empty())
            indexName = defaultCameraName();
    }
    m_devices.refresh();
    CoreCamera* camera = findCamera(indexName);
    if (!camera)
        return nullptr;
    for (const auto& instance : m_instances) {
        // All three must match: asking for "0" by name and getting camera 0 as the default give
        // two separate instances.
        if (&instance->camera() == camera && instance->forDefault() == forDefault && instance->origin() == origin)
            return instance.get();
    }
    m_instances.push_back(std::make_unique<CameraInstance>(*camera, forDefault, origin, m_makeEncoder));
    // The vector holds owning pointers, so the returned instance keeps its address as the list
    // grows, until destroy() or clear().
    return m_instances.back().get();
}

std::vector<std::pair<std::string, std::string>> CameraInstanceManager::names()
{
    m_devices.refresh();
    std::vector<std::pair<std::string, std::string>> out;
    for (CoreCamera* camera : m_devices.cameras()) {
        if (camera)
            out.emplace_back(camera->indexName(), m_devices.platformName(*camera));
    }
    return out;
}

std::string CameraInstanceManager::defaultCameraName()
{
    const std::string setting = readDefaultCamera ? readDefaultCamera() : std::string();
    if (!setting.empty()) {
        for (int32_t index = 0; index <= kMaxCameraIndex; ++index) {
            CoreCamera* camera = findCamera(std::to_string(index));
            // Indexes are taken to run without gaps, so the first missing one ends the search.
            if (!camera)
                break;
            if (m_devices.platformName(*camera) == setting)
                return camera->indexName();
        }
        // A setting that matches no camera is left as it is, and camera 0 stands in.
        return "0";
    }
    for (int32_t index = 0; index <= kMaxCameraIndex; ++index) {
        CoreCamera* camera = findCamera(std::to_string(index));
        if (!camera)
            break;
        const std::string name = m_devices.platformName(*camera);
        const std::string lower = lowered(name);
        // Matches anywhere in the name and in any case: "Presentation Cam" is passed over because
        // it contains "ati".
        if (lower.find("vfw") == std::string::npos && lower.find("ati") == std::string::npos) {
            if (storeDefaultCamera)
                storeDefaultCamera(name);
            return camera->indexName();
        }
    }
    return "0";
}

bool CameraInstanceManager::onTick()
{
    bool shown = false;
    // By index: an event listener may obtain another camera.
    for (size_t i = 0; i < m_instances.size(); ++i)
        shown = m_instances[i]->pump() || shown;
    return shown;
}

void CameraInstanceManager::scanHardware()
{
    m_devices.rescan([this](const CoreCamera& camera) { return uses(&camera); });
}

bool CameraInstanceManager::uses(const CoreCamera* camera) const
{
    for (const auto& instance : m_instances) {
        if (&instance->camera() == camera)
            return true;
    }
    return false;
}

void CameraInstanceManager::destroy(CameraInstance* instance)
{
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
        if (it->get() == instance) {
            // Taken out of the list first: the destructor calls back into streams and displays,
            // which then find a list without this instance. It runs on return, after the erase.
            std::unique_ptr<CameraInstance> gone = std::move(*it);
            m_instances.erase(it);
            return;
        }
    }
}

void CameraInstanceManager::clear()
{
    std::vector<std::unique_ptr<CameraInstance>> all;
    // Empties the member before the destructors run, so that a callback asking uses() or
    // instances() does not meet instances half destroyed.
    all.swap(m_instances);
    all.clear();
}

} // namespace tapestry

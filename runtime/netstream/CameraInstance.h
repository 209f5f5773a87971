#pragma once

#include "runtime/media/CoreCamera.h"
#include "runtime/netstream/VideoEncoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class MediaMessage;
class SoftwareDecoderHandle;

// A net stream a camera is attached to. While it publishes and can take data, each captured frame is
// encoded for it and queued; the instance keeps the stream's last video timestamp and its snapshot
// state in the fields below.
class CameraStreamSink {
public:
    enum SnapshotState : int32_t { kNoSnapshot = 0, kSnapshotPending = 1, kSnapshotDone = 2 };

    virtual bool isPublishing() = 0;
    virtual bool readyToSend() = 0;
    virtual uint32_t streamId() = 0;
    virtual bool canTakeData() = 0;
    virtual bool hasReceivers() = 0;
    virtual void flush() = 0;
    // The publish clock's time for a message's timestamp.
    virtual uint32_t publishTime(uint32_t messageTime) = 0;
    // Takes the caller's reference.
    virtual void queueVideo(MediaMessage* message) = 0;
    // The camera let go of the stream (its back reference is cleared).
    virtual void detachedFromCamera() { }

    uint32_t lastVideoTimestamp = 0;
    int32_t droppedFrames = 0;
    // Set by attachCamera with a snapshot time: one frame goes out, then the stream leaves the camera.
    int32_t snapshotState = kNoSnapshot;
    int32_t snapshotTime = 0;

protected:
    ~CameraStreamSink() = default;
};

// A video display a camera is attached to. The first display of a camera shows the raw frame (32-bit
// pixels, bottom row first) or, with loopback, the compressed picture the camera's own encoder made,
// decoded through the camera's one loopback decoder; every further display takes a copy of what the
// display before it shows. Each is then redrawn.
class CameraDisplaySink {
public:
    // False when the frame could not be shown.
    virtual bool showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage* picture) = 0;
    // A further display: the picture `previous` shows, copied. A display that cannot copy from that
    // one draws the raw frame itself (never decoding the loopback picture a second time).
    virtual bool showCopyOf(CameraDisplaySink& previous, const uint8_t* pixels, int32_t width, int32_t height)
    {
        (void)previous;
        return showCameraFrame(pixels, width, height, nullptr);
    }
    virtual void detachedFromCamera() { }

protected:
    ~CameraDisplaySink() = default;
};

// What a camera instance's script object answers: its listeners and its events (the player thread).
class CameraEventTarget {
public:
    virtual bool hasActivityListener() = 0;
    virtual void dispatchActivity(bool activating) = 0;
    virtual void dispatchVideoFrame() = 0;

protected:
    ~CameraEventTarget() = default;
};

// One camera object a movie obtained: links its script object to a device of the process and holds
// the consumers (video displays and publishing net streams). Each pump pulls the newest paced frame
// from the device's buffers, encodes it for the streams that take video, derives the activity level
// from the encoder's similarity measure, shows the frame and raises the activity and "videoFrame"
// events. Player thread only.
class CameraInstance {
public:
    using EncoderMaker = std::function<VideoEncoder*()>;

    CameraInstance(CoreCamera& camera, bool forDefault, const void* origin, EncoderMaker makeEncoder);
    // Lets every consumer go, pumps once (which stops it) and releases its encoders.
    ~CameraInstance();
    // The instance at that address while it exists, else null (what a script object's native data
    // points at may have gone).
    static CameraInstance* live(void* candidate);
    CameraInstance(const CameraInstance&) = delete;
    CameraInstance& operator=(const CameraInstance&) = delete;

    void attachStream(CameraStreamSink* stream);
    // Pumps once more, unless a consumer that goes asks not to (no event may run then: the next
    // tick's pump stops a camera nothing wants).
    void detachStream(CameraStreamSink* stream, bool pumpAfter = true);
    // A display backed by a texture stops the device as it joins (the next pump starts it again).
    void attachDisplay(CameraDisplaySink* display, bool textureBacked = false);
    void detachDisplay(CameraDisplaySink* display, bool pumpAfter = true);

    // One pull of the newest frame; whether a frame was shown.
    bool pump();

    CoreCamera& camera() { return m_camera; }
    bool forDefault() const { return m_forDefault; }
    // The security origin of the code that obtained it (the reuse check).
    const void* origin() const { return m_origin; }
    bool started() const { return m_started; }
    bool active() const { return m_active; }
    int32_t activityLevel() const { return m_activityLevel; }
    // The rate of the frames shown, to one decimal.
    double currentFps() const;
    const std::vector<CameraStreamSink*>& streams() const { return m_streams; }
    const std::vector<CameraDisplaySink*>& displays() const { return m_displays; }
    // Whether a captured frame has reached the camera's front buffer since the instance started.
    bool hasCapturedFrame() const { return m_hasFrame && m_lastPulledMs != 0; }
    // The decoder of the loopback pictures while loopback is applied (made at the camera's size, made
    // anew when the size changes); null otherwise. One for all the displays: only the first decodes.
    SoftwareDecoderHandle* loopbackDecoder();
    // Whether loopback pictures are shown now (the setting as the last pump applied it).
    bool loopbackApplied() const { return m_loopbackApplied == 1; }
    CameraEventTarget* target = nullptr;
    // Keeps the target alive while the instance may still call it (the target's owner may go first).
    std::shared_ptr<CameraEventTarget> targetHold;

private:
    struct StreamEncoder {
        CameraStreamSink* stream;
        VideoEncoder* encoder;
    };
    bool pumpLocked();
    void start();
    void stop();
    // The activity event logic: on at once, off once the camera's motion time-out has passed. The
    // event is raised when the pump has let its locks go.
    void updateActivity(bool active);
    // The frame's settings are the camera's now.
    void refreshFrame(const uint8_t* pixels);
    // Encodes the frame for the publishing streams; the similarity one of them measured, or -1.
    int32_t encodeForStreams();
    void sendToStream(CameraStreamSink* stream, MediaMessage* message);
    VideoEncoder*& encoderFor(CameraStreamSink* stream);
    bool takesVideo(CameraStreamSink* stream);
    bool show(const uint8_t* pixels, const MediaMessage* picture);
    // The display decoding follows the loopback setting: on a change the loopback decoder goes and
    // the own encoder is released, so the next picture is a key frame for a fresh decoder.
    void applyLoopback();

    CoreCamera& m_camera;
    bool m_forDefault;
    const void* m_origin;
    EncoderMaker m_makeEncoder;
    bool m_started = false;
    bool m_active = false;
    // The activity event the pump raises after its locks: -1 none, else the new state.
    int32_t m_pendingActivity = -1;
    int32_t m_lastActiveMs = 0;
    int32_t m_lastPulledMs = 0;
    int32_t m_activityLevel = -1;
    FrameStats m_shown;
    int32_t m_modeRequestsSeen = -1;
    CameraFrame m_frame;
    bool m_hasFrame = false;
    VideoEncoder* m_ownEncoder = nullptr;
    // -1 before the first pump, else the loopback setting last applied.
    int32_t m_loopbackApplied = -1;
    std::unique_ptr<SoftwareDecoderHandle> m_loopbackDecoder;
    std::vector<CameraDisplaySink*> m_displays;
    std::vector<CameraStreamSink*> m_streams;
    std::vector<StreamEncoder> m_encoders;
};

// What the camera instances of a player know of the process's cameras: the list, refreshed from the
// platform, and each camera's platform name.
class CameraDeviceSource {
public:
    virtual void refresh() = 0;
    virtual std::vector<CoreCamera*> cameras() = 0;
    virtual std::string platformName(const CoreCamera& camera) = 0;
    // "front", "back" or "unknown": the way the camera faces.
    virtual std::string position(const CoreCamera&) { return "unknown"; }
    // Lists the devices afresh; a device gone that is in use stays (answering to no name).
    virtual void rescan(const std::function<bool(const CoreCamera&)>& inUse)
    {
        (void)inUse;
        refresh();
    }

protected:
    ~CameraDeviceSource() = default;
};

// The camera instances of one player: lookups by name, the default camera, the per-tick pump.
class CameraInstanceManager {
public:
    CameraInstanceManager(CameraDeviceSource& devices, CameraInstance::EncoderMaker makeEncoder);
    ~CameraInstanceManager();
    CameraInstanceManager(const CameraInstanceManager&) = delete;
    CameraInstanceManager& operator=(const CameraInstanceManager&) = delete;

    // The instance for the camera of the index name (none: an unnamed request's, else the default
    // camera) that code of the origin obtained the same way, else a new one; null when no camera has
    // that name.
    CameraInstance* getCamera(const std::string* name, const void* origin);
    // After a refresh: every camera's platform name under its index name ("-1" for a camera kept
    // after it went away).
    std::vector<std::pair<std::string, std::string>> names();
    // The camera named by the "defaultcamera" setting, else the first whose name has neither "vfw"
    // nor "ati" in it (which the setting then keeps), else "0".
    std::string defaultCameraName();
    // Pumps every instance; whether any showed a frame.
    bool onTick();
    // The platform lists its cameras afresh; one gone that an instance uses stays.
    void scanHardware();
    std::string position(const CoreCamera& camera) { return m_devices.position(camera); }
    // Whether an instance of this player uses the camera (a camera that went away stays while one
    // does).
    bool uses(const CoreCamera* camera) const;
    void destroy(CameraInstance* instance);
    void clear();
    const std::vector<std::unique_ptr<CameraInstance>>& instances() const { return m_instances; }

    // The "defaultcamera" setting (none: no setting).
    std::function<std::string()> readDefaultCamera;
    std::function<void(const std::string&)> storeDefaultCamera;

private:
    CoreCamera* findCamera(const std::string& indexName);

    CameraDeviceSource& m_devices;
    CameraInstance::EncoderMaker m_makeEncoder;
    std::vector<std::unique_ptr<CameraInstance>> m_instances;
};

} // namespace tapestry

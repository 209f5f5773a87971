// The camera objects of a player: the per-tick pull of the newest paced frame, encoding for the
// publishing streams (timestamps, dropped frames, snapshots), the activity level from the encoder's
// similarity with its events, loopback, the "videoFrame" event, and the lookups by name and origin.
#include "runtime/netstream/CameraInstance.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/netstream/SorensonEncoder.h"
#include "runtime/rtmp/MediaMessage.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A device with one native mode whose newest frame is a byte pattern.
class PatternDevice final : public PlatformCamera {
public:
    void start() override { }
    void idle() override { }
    void beginCapture() override { }
    void stop(bool) override { }
    void requestMode(const CameraModeRequest&, std::vector<CameraMode>& modes) override { modes = { { 16, 16, 30 } }; }
    bool copyNewestFrame(uint8_t* buffer, int32_t width, int32_t height) override
    {
        ++copies;
        for (int32_t i = 0; i < width * height * 4; ++i)
            buffer[i] = uint8_t(copies);
        return true;
    }
    int copies = 0;
};

// An encoder that answers the similarities it is given, one message of 5 bytes a frame (none when
// told so), stamped with the frame count.
struct EncoderScript {
    std::deque<int32_t> similarities;
    bool silent = false;
    int frames = 0;
    CameraFrame lastFrame;
};
class ScriptedEncoder final : public VideoEncoder {
public:
    explicit ScriptedEncoder(EncoderScript& script)
        : m_script(script)
    {
    }
    int32_t codecId() const override { return 2; }
    MediaMessage* encode(const CameraFrame& frame, int32_t* quality) override
    {
        ++m_script.frames;
        m_script.lastFrame = frame;
        if (quality) {
            *quality = m_script.similarities.empty() ? 0 : m_script.similarities.front();
            if (!m_script.similarities.empty() && m_script.similarities.size() > 1)
                m_script.similarities.pop_front();
        }
        if (m_script.silent)
            return nullptr;
        MediaMessage* message = MediaMessage::create(5);
        message->setType(9);
        message->setLength(5);
        message->setTimestamp(uint32_t(m_script.frames * 10));
        return message;
    }

private:
    EncoderScript& m_script;
};

class RecordingStream final : public CameraStreamSink {
public:
    ~RecordingStream()
    {
        for (MediaMessage* message : queued)
            message->release();
    }
    bool isPublishing() override { return publishing; }
    bool readyToSend() override { return ready; }
    uint32_t streamId() override { return id; }
    bool canTakeData() override { return true; }
    bool hasReceivers() override { return receivers; }
    void flush() override { ++flushes; }
    uint32_t publishTime(uint32_t time) override { return time + clockOffset; }
    void queueVideo(MediaMessage* message) override { queued.push_back(message); }
    void detachedFromCamera() override { ++detaches; }

    bool publishing = true;
    bool ready = true;
    uint32_t id = 1;
    bool receivers = true;
    uint32_t clockOffset = 0;
    int flushes = 0;
    int detaches = 0;
    std::vector<MediaMessage*> queued;
};

class RecordingDisplay final : public CameraDisplaySink {
public:
    bool showCameraFrame(const uint8_t* pixels, int32_t width, int32_t height, const MediaMessage* picture) override
    {
        ++shown;
        firstByte = pixels ? pixels[0] : -1;
        size = width * height;
        pictureLength = picture ? int32_t(picture->length()) : -1;
        return true;
    }
    int shown = 0;
    int firstByte = -1;
    int32_t size = 0;
    int32_t pictureLength = -1;
};

class RecordingTarget final : public CameraEventTarget {
public:
    bool hasActivityListener() override { return listening; }
    void dispatchActivity(bool activating) override { activity.push_back(activating); }
    void dispatchVideoFrame() override
    {
        ++videoFrames;
        if (onVideoFrame)
            onVideoFrame();
    }
    bool listening = true;
    std::vector<bool> activity;
    int videoFrames = 0;
    std::function<void()> onVideoFrame;
};

class CameraInstances : public ::testing::Test {
protected:
    CameraInstances()
    {
        camera.init(&device);
        instance.target = &target;
    }
    // The capture side accepts a frame a full interval (15 fps) after the last.
    void frameArrives()
    {
        clock.advanceMs(70);
        camera.frameArrived(false);
    }
    VirtualClock clock;
    PatternDevice device;
    CoreCamera camera { "0" };
    EncoderScript script;
    // The tests' display: it outlives the instance, which tells the displays still attached that it
    // goes.
    RecordingDisplay display;
    CameraInstance instance { camera, false, nullptr, [this] { return new ScriptedEncoder(script); } };
    RecordingTarget target;
};

TEST_F(CameraInstances, ATickWithoutANewerFrameShowsAndEncodesNothing)
{
    instance.attachDisplay(&display);
    // The first pump starts the device; nothing was captured yet.
    EXPECT_FALSE(instance.pump());
    EXPECT_TRUE(instance.started());
    EXPECT_TRUE(camera.capturing());
    frameArrives();
    EXPECT_TRUE(instance.pump());
    EXPECT_EQ(display.shown, 1);
    EXPECT_EQ(display.firstByte, 1);
    // The 16 x 16 mode cropped to the 4:3 of the default request.
    EXPECT_EQ(display.size, 16 * 12);
    EXPECT_EQ(display.pictureLength, -1);
    EXPECT_EQ(target.videoFrames, 1);
    const int32_t level = instance.activityLevel();
    const int frames = script.frames;
    EXPECT_FALSE(instance.pump());
    EXPECT_EQ(display.shown, 1);
    EXPECT_EQ(script.frames, frames);
    EXPECT_EQ(instance.activityLevel(), level);
    EXPECT_EQ(device.copies, 1);
    // Without consumers the instance stops and the device with it.
    instance.detachDisplay(&display);
    EXPECT_FALSE(instance.started());
    EXPECT_FALSE(camera.capturing());
    EXPECT_EQ(instance.activityLevel(), -1);
}

TEST_F(CameraInstances, TheActivityLevelFollowsTheSimilarityAndItsEventsTheMotionLevel)
{
    instance.attachDisplay(&display);
    camera.setMotionLevel(50, 2000);
    // The first encoded frame: similarity 0, full activity.
    script.similarities = { 0, 70, 71 };
    instance.pump();
    frameArrives();
    instance.pump();
    EXPECT_EQ(instance.activityLevel(), 100);
    EXPECT_EQ(target.activity, (std::vector<bool> { true }));
    frameArrives();
    instance.pump();
    EXPECT_EQ(instance.activityLevel(), 50);
    EXPECT_TRUE(instance.active());
    frameArrives();
    instance.pump();
    EXPECT_EQ(instance.activityLevel(), 48);
    // Inactive only once the motion time-out has passed since the last active frame.
    EXPECT_EQ(target.activity.size(), 1u);
    clock.advanceMs(2000);
    camera.frameArrived(false);
    instance.pump();
    EXPECT_EQ(target.activity, (std::vector<bool> { true, false }));

    // At motion level 100 no event is raised, and without listeners nothing is encoded for it.
    camera.setMotionLevel(100);
    script.similarities = { 0 };
    instance.pump();
    frameArrives();
    instance.pump();
    EXPECT_EQ(target.activity.size(), 2u);
    target.listening = false;
    camera.setMotionLevel(50);
    const int frames = script.frames;
    frameArrives();
    instance.pump();
    EXPECT_EQ(script.frames, frames);
}

TEST_F(CameraInstances, PublishingStreamsGetEncodedFramesWithRisingTimestamps)
{
    RecordingStream stream;
    instance.attachStream(&stream);
    stream.clockOffset = 1000;
    instance.pump();
    frameArrives();
    instance.pump();
    ASSERT_EQ(stream.queued.size(), 1u);
    EXPECT_EQ(stream.queued[0]->streamId(), 1u);
    const uint32_t first = stream.queued[0]->timestamp();
    EXPECT_EQ(first, 1000u + 10u);
    EXPECT_EQ(stream.lastVideoTimestamp, first);
    // The frames the encoders see carry the camera's settings as they are now, and its size.
    camera.setQuality(8000, 60);
    // A publish clock that goes back is held at the last timestamp.
    stream.clockOffset = 0;
    frameArrives();
    instance.pump();
    ASSERT_EQ(stream.queued.size(), 2u);
    EXPECT_EQ(stream.queued[1]->timestamp(), first);
    EXPECT_EQ(script.lastFrame.bandwidth, 8000);
    EXPECT_EQ(script.lastFrame.quality, 60);
    EXPECT_EQ(script.lastFrame.keyFrameInterval, 15);
    EXPECT_EQ(script.lastFrame.width, 16);
    EXPECT_EQ(script.lastFrame.height, 12);
    EXPECT_EQ(script.lastFrame.pixelFormat, CoreCamera::kPixelFormat);
    EXPECT_NE(script.lastFrame.pixels, nullptr);
    // A stream that is not ready counts dropped frames and receives nothing.
    stream.ready = false;
    frameArrives();
    instance.pump();
    EXPECT_EQ(stream.queued.size(), 2u);
    EXPECT_EQ(stream.droppedFrames, 1);
    // One without receivers is flushed instead.
    stream.ready = true;
    stream.receivers = false;
    const int flushes = stream.flushes;
    frameArrives();
    instance.pump();
    EXPECT_EQ(stream.queued.size(), 2u);
    EXPECT_GT(stream.flushes, flushes);
    instance.detachStream(&stream);
    EXPECT_FALSE(instance.started());
}

TEST_F(CameraInstances, ASnapshotStreamGetsOneFrameAndLeaves)
{
    const struct {
        int32_t snapshotTime;
        size_t messages;
    } cases[] = { { 0, 1 }, { 5, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshotTime);
        RecordingStream stream;
        stream.snapshotState = CameraStreamSink::kSnapshotPending;
        stream.snapshotTime = c.snapshotTime;
        instance.attachStream(&stream);
        instance.pump();
        frameArrives();
        instance.pump();
        ASSERT_EQ(stream.queued.size(), c.messages);
        if (c.messages == 2) {
            MediaMessage* marker = stream.queued[1];
            EXPECT_EQ(marker->type(), 9);
            EXPECT_EQ(marker->length(), 1u);
            EXPECT_EQ(marker->data()[0], 2);
            EXPECT_EQ(marker->timestamp(), stream.queued[0]->timestamp() + 5);
        }
        EXPECT_EQ(stream.snapshotState, CameraStreamSink::kNoSnapshot);
        EXPECT_TRUE(instance.streams().empty());
        EXPECT_EQ(stream.detaches, 1);
        instance.pump();
    }
}

TEST_F(CameraInstances, LoopbackShowsTheCompressedPictureOrNothing)
{
    instance.attachDisplay(&display);
    camera.setLoopback(true);
    instance.pump();
    frameArrives();
    EXPECT_TRUE(instance.pump());
    EXPECT_EQ(display.pictureLength, 5);
    frameArrives();
    EXPECT_TRUE(instance.pump());
    // Two shown frames 70 ms apart.
    EXPECT_EQ(instance.currentFps(), 14.2);
    // No picture from the encoder: nothing is shown, no "videoFrame".
    script.silent = true;
    const int events = target.videoFrames;
    frameArrives();
    EXPECT_FALSE(instance.pump());
    EXPECT_EQ(display.shown, 2);
    EXPECT_EQ(target.videoFrames, events);
}

// The display decoding follows the loopback setting: each change releases the instance's own
// encoder (the next picture is a key frame for a fresh decoder) and the loopback decoder exists only
// while loopback is applied. Only the first display is given the picture; the others copy it.
TEST_F(CameraInstances, LoopbackChangesStartAFreshEncoderAndOnlyTheFirstDisplayDecodes)
{
    int made = 0;
    CameraInstance counted { camera, false, nullptr, [this, &made] {
                                ++made;
                                return new ScriptedEncoder(script);
                            } };
    RecordingDisplay second;
    counted.attachDisplay(&display);
    counted.attachDisplay(&second);
    counted.target = &target;
    camera.setLoopback(true);
    counted.pump();
    frameArrives();
    ASSERT_TRUE(counted.pump());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(counted.loopbackApplied());
    EXPECT_NE(counted.loopbackDecoder(), nullptr);
    EXPECT_EQ(display.pictureLength, 5);
    EXPECT_EQ(second.shown, 1) << "the second display shows a copy";
    EXPECT_EQ(second.pictureLength, -1) << "and is not given the picture to decode again";

    // Off: the activity measure still encodes, with a new encoder.
    camera.setLoopback(false);
    frameArrives();
    ASSERT_TRUE(counted.pump());
    EXPECT_EQ(made, 2);
    EXPECT_EQ(counted.loopbackDecoder(), nullptr);
    frameArrives();
    ASSERT_TRUE(counted.pump());
    EXPECT_EQ(made, 2) << "no change: the encoder stays";
    camera.setLoopback(true);
    frameArrives();
    ASSERT_TRUE(counted.pump());
    EXPECT_EQ(made, 3);
    counted.detachDisplay(&display, false);
    counted.detachDisplay(&second, false);
}

// A display backed by a texture stops the device as it joins; the next pump starts it again.
TEST_F(CameraInstances, ATextureDisplayRestartsTheDevice)
{
    instance.attachDisplay(&display);
    instance.pump();
    ASSERT_TRUE(camera.capturing());
    RecordingDisplay texture;
    instance.attachDisplay(&texture, true);
    EXPECT_FALSE(camera.capturing());
    EXPECT_EQ(instance.displays().size(), 2u);
    instance.attachDisplay(&texture, true);
    instance.pump();
    EXPECT_TRUE(camera.capturing());
    instance.attachDisplay(&texture, true);
    EXPECT_TRUE(camera.capturing()) << "a display already attached changes nothing";
    instance.detachDisplay(&texture, false);
}

TEST_F(CameraInstances, AVideoFrameListenerMayChangeTheModeAndTheNextPumpRestarts)
{
    instance.attachDisplay(&display);
    target.onVideoFrame = [this] { camera.setMode(16, 16, 15, true); };
    instance.pump();
    frameArrives();
    EXPECT_TRUE(instance.pump());
    EXPECT_FALSE(camera.capturing());
    // The pump sees the mode change: the instance stops, then starts the device again.
    EXPECT_FALSE(instance.pump());
    EXPECT_TRUE(camera.capturing());
    EXPECT_EQ(camera.users(), 1);
    target.onVideoFrame = nullptr;
}

// With the Sorenson encoder: the first frame is a message of codec 2 whose similarity is 0, so full
// activity.
TEST_F(CameraInstances, TheSorensonEncodersFirstFrameIsFullActivity)
{
    CameraInstance sorenson(
        camera, false, nullptr, [] { return new SorensonEncoder([] { return uint32_t(getTimerMs()); }); });
    RecordingStream stream;
    sorenson.attachStream(&stream);
    camera.setMotionLevel(50);
    sorenson.pump();
    frameArrives();
    sorenson.pump();
    ASSERT_EQ(stream.queued.size(), 1u);
    EXPECT_EQ(stream.queued[0]->type(), 9);
    EXPECT_EQ(stream.queued[0]->codecId(), 2);
    EXPECT_EQ(sorenson.activityLevel(), 100);
    sorenson.detachStream(&stream);
}

class TwoCameras final : public CameraDeviceSource {
public:
    TwoCameras()
    {
        first.init(nullptr);
        second.init(nullptr);
    }
    void refresh() override { ++refreshes; }
    std::vector<CoreCamera*> cameras() override { return { &first, &second }; }
    std::string platformName(const CoreCamera& camera) override { return &camera == &first ? firstName : secondName; }
    CoreCamera first { "0" };
    CoreCamera second { "1" };
    std::string firstName = "ATI Capture";
    std::string secondName = "Webcam";
    int refreshes = 0;
};

TEST(CameraInstanceManager, LookupsReuseAnInstanceOfTheSameNameAndOrigin)
{
    TwoCameras devices;
    CameraInstanceManager manager(devices, nullptr);
    std::string stored;
    manager.storeDefaultCamera = [&](const std::string& name) { stored = name; };
    int originA = 0;
    int originB = 0;
    const std::string one = "1";
    CameraInstance* named = manager.getCamera(&one, &originA);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(manager.getCamera(&one, &originA), named);
    EXPECT_NE(manager.getCamera(&one, &originB), named);
    const std::string none = "7";
    EXPECT_EQ(manager.getCamera(&none, &originA), nullptr);
    // Unnamed: the default camera skips names with "ati" (and keeps the choice as the setting); a
    // later unnamed request gets the same object, a named one of the same camera another.
    CameraInstance* unnamed = manager.getCamera(nullptr, &originA);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(&unnamed->camera(), &devices.second);
    EXPECT_EQ(stored, "Webcam");
    EXPECT_TRUE(unnamed->forDefault());
    EXPECT_EQ(manager.getCamera(nullptr, &originA), unnamed);
    EXPECT_NE(unnamed, named);
    EXPECT_EQ(manager.instances().size(), 3u);
    EXPECT_TRUE(manager.uses(&devices.first) == false);
    EXPECT_TRUE(manager.uses(&devices.second));
    // Names by index name, after a refresh.
    const int refreshes = devices.refreshes;
    auto names = manager.names();
    EXPECT_EQ(devices.refreshes, refreshes + 1);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], (std::pair<std::string, std::string> { "1", "Webcam" }));
    manager.clear();
    EXPECT_TRUE(manager.instances().empty());
}

TEST(CameraInstanceManager, TheDefaultCameraFollowsTheSettingElseTheFirstPlainName)
{
    TwoCameras devices;
    CameraInstanceManager manager(devices, nullptr);
    std::string setting = "Webcam";
    manager.readDefaultCamera = [&] { return setting; };
    EXPECT_EQ(manager.defaultCameraName(), "1");
    setting = "Nothing";
    EXPECT_EQ(manager.defaultCameraName(), "0");
    setting.clear();
    devices.firstName = "USB camera";
    EXPECT_EQ(manager.defaultCameraName(), "0");
    devices.firstName = "VfW driver";
    devices.secondName = "ati tuner";
    EXPECT_EQ(manager.defaultCameraName(), "0");
}

} // namespace
} // namespace tapestry

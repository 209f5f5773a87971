/*
 * Exercises net streams end to end by handing native call records to dispatchNetStreamCommand and
 * checking what comes back, what is queued for the server and what the script hears. A fixture
 * builds the script player, a connection object and a stream object, constructs the stream through
 * the dispatcher and then issues commands on it. Recording outputs, sinks and peers log the calls
 * they get, so that order can be asserted as well as effect. Plain function callbacks reach the
 * running test through file-level pointers, which must be set before a command can trigger them.
 * Later tests turn queued outgoing messages into text to compare the commands a server stream
 * sends.
 */
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/netstream/LocalStreamController.h"
#include "runtime/netstream/ServerStreamController.h"
#include "runtime/netstream/StreamCallArgs.h"
#include "runtime/netstream/StreamCamera.h"
#include "runtime/platform/TelemetrySink.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/runtime/netstream/StreamSoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

// The resolver is a plain function that receives only the ClassicPlayer, so the stream player has
// to be reachable through a file-level pointer. The fixture built last sets it, and it is
// meaningful only during that fixture's life.
TestStreamPlayer* s_player = nullptr;
StreamPlayer* resolveTestPlayer(ClassicPlayer&) { return s_player; }

// Native script functions carry no captured state, so the handler below finds its list here. It is
// dereferenced without a null check and must therefore be set before a status can be delivered.
std::vector<std::string>* s_classicStatuses = nullptr;
// Appends one entry per call whatever the argument is. With no argument, or one that is not an
// object, code keeps its default value and the text of that is recorded, so a malformed delivery
// still changes the count.
void recordClassicStatus(NativeCallInfo* info)
{
    ScriptObject* event = info->argc ? objectOf(info->args[0].unboxed()) : nullptr;
    ScriptAtom code;
    if (event)
        getMemberOf(*info->player, event, info->player->classic().intern("code"), &code);
    // The text comes back as a buffer that the caller owns. push_back copies it into a string, and
    // only then is it freed with free, not delete.
    char* text = toNewUtf8(code);
    s_classicStatuses->push_back(text);
    std::free(text);
}

// Set only by the test that installs recordClassicMetaData, and put back to null before the vector
// it points at goes out of scope.
std::vector<std::vector<double>>* s_classicMetaData = nullptr;
// Adds one row per delivery. A member that is not found is skipped and not filled with zero, so a
// complete object gives three numbers such as 10, 320, 240, while a call without an object gives
// an empty row.
void recordClassicMetaData(NativeCallInfo* info)
{
    ScriptObject* data = info->argc ? objectOf(info->args[0].unboxed()) : nullptr;
    std::vector<double> values;
    // The order of this list fixes the order of the numbers in a row, and the expected values are
    // written in the same order.
    for (const char* name : { "duration", "width", "height" }) {
        ScriptAtom value;
        if (data && getMemberOf(*info->player, data, info->player->classic().intern(name), &value))
            values.push_back(value.unboxed().toNumber());
        // Runs on both paths, lookup succeeded or not, so that a reference taken by the lookup
        // does not stay behind after the pass.
        value.release();
    }
    s_classicMetaData->push_back(values);
}

// A stream object on an older-model connection object, driven through the dispatcher.
class DispatchFixture {
public:
    // The three switches select a local or an rtmp connection, the API or the older stream model,
    // and the content version. The stream itself is made by the dispatcher's construct command at
    // the end, after everything that command may look up has been put in place.
    explicit DispatchFixture(bool local = true, bool api = true, int32_t version = 10)
        : classic(version)
        , connection(local, local ? "null" : "rtmp://example.test/app")
    {
        // The version is given to the script player through classic and to the stream player here.
        // Both need the same number, since tests rely on behaviour that changes between 9, 10, 11
        // and 12.
        player.version = version;
        // The pointers and the resolver go in before the first command is dispatched, so that a
        // lookup of the stream player during construction already finds this fixture's player.
        s_player = &player;
        s_classicStatuses = &classicStatuses;
        setStreamPlayerResolver(&resolveTestPlayer);
        ClassicPlayer& p = classic.player;
        connectionObject = ScriptObject::newScriptObject(p, 0);
        // The connection reaches the construct command as a script object, so the kind tells what
        // it is and the native data leads to the StreamConnection. That connection is a member of
        // the fixture and is not owned by the script object.
        connectionObject->setKind(kConnectionObjectKind);
        connectionObject->setNativeData(&connection);
        streamObject = ScriptObject::newScriptObject(p, 0);
        // Slots 0 and 1 belong to the fixture. Tests that create further objects put them in slots
        // 2 to 7 and must leave these two alone.
        classic.fixture.rooted[0] = connectionObject;
        classic.fixture.rooted[1] = streamObject;
        // Installed for both models and before construction. Tests that need a stream without a
        // handler overwrite the member with a number afterwards, and the status test replaces it
        // with another function.
        addNativeFunction(p, streamObject, "onStatus", &recordClassicStatus, 0);
        // The receiver is the stream object by default, and the same object is also the first
        // argument, to which the construct command attaches the new stream.
        call(api ? kConstructApi : kConstructClassic, { objectAtom(streamObject), objectAtom(connectionObject) });
        stream = netStreamOf(streamObject);
        // Only an API stream is cast to NetStreamApiCore, since the older model is constructed by
        // another command. The null check lets a failed construction show up in a test's own
        // assertion instead of crashing here.
        if (api && stream)
            static_cast<NetStreamApiCore*>(stream)->setPeer(&peer);
    }
    // The stream is deleted in the destructor body, while the connection, player and peer it may
    // refer to still exist, because members are destroyed after the body. The native data is
    // cleared first so that the script object never points at a deleted stream. Helpers that a
    // test declares after its fixture die before this runs, so a test must unhook them itself.
    ~DispatchFixture()
    {
        streamObject->setNativeData(nullptr);
        delete stream;
        setStreamPlayerResolver(nullptr);
    }

    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic.player, value);
        return atom;
    }
    ScriptAtom text(const char* value) { return stringAtom(classic.player, value); }
    static ScriptAtom null() { return ScriptAtom::fromBits(ScriptAtom::kNull); }

    // Dispatches one command with exactly the given arguments. An empty list gives argc 0, which
    // is how getters are read and how a missing argument is tested. The receiver falls back to the
    // fixture's stream object.
    ScriptAtom call(int32_t command, std::initializer_list<ScriptAtom> args, ScriptObject* receiver = nullptr)
    {
        // The elements of an initializer_list are const, while the call record gets a pointer to
        // modifiable atoms. The copy in the vector stays alive until the dispatcher has returned.
        std::vector<ScriptAtom> values(args);
        NativeCallInfo info;
        info.player = &classic.player;
        info.methodIndex = command;
        info.argc = int32_t(values.size());
        info.args = values.data();
        info.thisAtom = objectAtom(receiver ? receiver : streamObject);
        dispatchNetStreamCommand(&info);
        return info.result;
    }
    double get(int32_t command) { return call(command, {}).unboxed().toNumber(); }
    // A kCall of a named command with the arguments after the responder.
    ScriptAtom command(const char* name, std::initializer_list<ScriptAtom> rest)
    {
        // The layout is receiver, command name, a null responder, then the command's own
        // arguments. command("seek", { number }) therefore arrives with argc 4 and the target at
        // index 3.
        std::vector<ScriptAtom> values = { objectAtom(streamObject), text(name), null() };
        values.insert(values.end(), rest);
        NativeCallInfo info;
        info.player = &classic.player;
        info.methodIndex = kCall;
        info.argc = int32_t(values.size());
        info.args = values.data();
        info.thisAtom = objectAtom(streamObject);
        dispatchNetStreamCommand(&info);
        return info.result;
    }
    // Gives null as long as no command has made a controller, so tests on a local connection call
    // it after a play.
    LocalStreamController* local() { return stream->controller ? stream->controller->asLocal() : nullptr; }

    test::ClassicFixture classic;
    TestStreamPlayer player;
    StreamConnection connection;
    RecordingPeer peer;
    std::vector<std::string> classicStatuses;
    ScriptObject* connectionObject = nullptr;
    ScriptObject* streamObject = nullptr;
    // Owned by the fixture and deleted in its destructor. It is null when the construct command
    // attached nothing, which is why tests assert on it before use.
    NetStreamCore* stream = nullptr;
};

// A device that never delivers a frame.
class IdleCameraDevice final : public PlatformCamera {
public:
    void start() override { }
    void idle() override { }
    void beginCapture() override { }
    void stop(bool) override { }
    // Overwrites the list with a single mode, so the camera has exactly one to settle on whatever
    // was requested.
    void requestMode(const CameraModeRequest&, std::vector<CameraMode>& modes) override { modes = { { 16, 16, 30 } }; }
    // Reports that no frame was copied. A snapshot request therefore stays pending, and the test
    // can look at that state without a race against a real capture.
    bool copyNewestFrame(uint8_t*, int32_t, int32_t) override { return false; }
};

// An older-model stream's attachVideo takes a camera object: with a time after it, a snapshot; the
// same camera again changes nothing; anything else, or an object whose camera has gone, lets go.
TEST(NetStreamDispatcher, AnOlderModelStreamTakesTheCameraObjectItIsGiven)
{
    DispatchFixture f(false, false);
    ASSERT_NE(f.stream, nullptr);
    ASSERT_FALSE(f.stream->isApiStream());
    IdleCameraDevice device;
    CoreCamera camera { "0" };
    camera.init(&device);
    // Held by a unique_ptr so that the test can destroy the camera midway while script objects
    // that refer to it are still around.
    auto instance = std::make_unique<CameraInstance>(camera, false, nullptr, [] { return nullptr; });
    ClassicPlayer& p = f.classic.player;
    // Each call makes a separate script object around the same instance. That separates the
    // identity of the object from the identity of the camera, which is what the repeated attach
    // below depends on.
    auto cameraObject = [&] {
        ScriptObject* object = ScriptObject::newScriptObject(p, 0);
        object->setKind(ScriptObject::kCamera);
        object->setNativeData(instance.get());
        return object;
    };
    ScriptObject* first = cameraObject();
    ScriptObject* second = cameraObject();
    ScriptObject* plain = ScriptObject::newScriptObject(p, 0);
    f.classic.fixture.rooted[2] = first;
    f.classic.fixture.rooted[3] = second;
    f.classic.fixture.rooted[4] = plain;

    f.call(kAttachVideo, { objectAtom(first) });
    ASSERT_NE(f.stream->camera, nullptr);
    EXPECT_EQ(f.stream->camera->instance(), instance.get());
    EXPECT_EQ(f.stream->camera->snapshotState, CameraStreamSink::kNoSnapshot);
    EXPECT_EQ(f.stream->snapshotEnabled, 0);
    ASSERT_EQ(instance->streams().size(), 1u);
    // Another object of the same camera: nothing changes, not even the snapshot request.
    f.call(kAttachVideo, { objectAtom(second), f.number(40) });
    EXPECT_EQ(f.stream->camera->snapshotState, CameraStreamSink::kNoSnapshot);
    EXPECT_EQ(f.stream->snapshotEnabled, 0);
    // Not a camera: the camera lets go of the stream.
    f.call(kAttachVideo, { objectAtom(plain) });
    EXPECT_EQ(f.stream->camera, nullptr);
    EXPECT_TRUE(instance->streams().empty());
    // The plain object has just detached the camera, so this counts as a new attachment and its
    // time is taken. The 40 ms appear both in the camera's sink and in the stream's own snapshot
    // fields.
    f.call(kAttachVideo, { objectAtom(first), f.number(40) });
    ASSERT_NE(f.stream->camera, nullptr);
    EXPECT_EQ(f.stream->camera->snapshotState, CameraStreamSink::kSnapshotPending);
    EXPECT_EQ(f.stream->camera->snapshotTime, 40);
    EXPECT_EQ(f.stream->snapshotEnabled, 1);
    EXPECT_EQ(f.stream->snapshotMilliseconds, 40);
    f.call(kAttachVideo, { f.null() });
    EXPECT_EQ(f.stream->camera, nullptr);
    EXPECT_EQ(f.stream->snapshotEnabled, 0);
    // The camera goes: its objects' native data points at nothing, and attach nothing.
    instance.reset();
    f.call(kAttachVideo, { objectAtom(first) });
    EXPECT_EQ(f.stream->camera, nullptr);
    // reset() destroyed the camera but left its address in both objects. It is removed here so
    // that nothing in the fixture's teardown can come across it.
    first->setNativeData(nullptr);
    second->setNativeData(nullptr);
}

TEST(NetStreamDispatcher, NewStreamAndClose)
{
    DispatchFixture f;
    ASSERT_NE(f.stream, nullptr);
    EXPECT_EQ(f.streamObject->kind(), kStreamObjectKind);
    EXPECT_EQ(f.connection.streams.size(), 1u);
    // Four channels registered with their priorities.
    ASSERT_EQ(f.connection.registeredChannels.size(), 4u);
    EXPECT_EQ(f.connection.registeredChannels[0].second, 100);
    EXPECT_EQ(f.stream->outgoingChannels[0]->maxQueued(), 1000);
    EXPECT_EQ(f.stream->outgoingChannels[0]->dropCount(), 500);
    // Defaults are read through the getters, which answer in seconds where the stream stores
    // milliseconds. The maximum pause buffer time of 600 is thus 600000 in the stream's field. A
    // failing row prints its command number.
    struct Getter {
        int32_t command;
        double value;
    } defaults[] = { { kGetBufferTime, 0 }, { kGetMaxPauseBufferTime, 600 }, { kGetBackBufferTime, 3 }, { kGetTime, 0 },
        { kGetCurrentFps, 0 }, { kGetTotalFrames, 0 }, { kGetVideoCodecID, 2048 }, { kGetAudioCodecID, 128 },
        { kGetBufferLength, 0 }, { kGetBytesLoaded, 0 } };
    for (const Getter& g : defaults)
        EXPECT_EQ(f.get(g.command), g.value) << g.command;
    f.call(kSetMaxPauseBufferTime, { f.number(5) });
    EXPECT_EQ(f.get(kGetMaxPauseBufferTime), 5);
    // Negative seconds are clamped to zero and not rejected: the value changes from 5 to 0 instead
    // of staying at 5.
    f.call(kSetMaxPauseBufferTime, { f.number(-1) });
    EXPECT_EQ(f.get(kGetMaxPauseBufferTime), 0);
    // 1e12 seconds would be 1e15 ms, far beyond 32 bits. The conversion saturates at 4294967295
    // and does not wrap round to some small buffer.
    f.call(kSetBackBufferTime, { f.number(1e12) });
    EXPECT_EQ(f.stream->backBufferTime, 4294967295u);
    // Wrong argument kinds do nothing.
    f.call(kSetMaxPauseBufferTime, { f.number(7.5) });
    f.call(kSetMaxPauseBufferTime, { f.text("9") });
    f.call(kSetBufferTime, {});
    f.call(kSetInBufferSeek, { f.number(1) });
    // Of the calls above only 7.5 was accepted. The string "9" was not converted to a number, the
    // call without an argument left bufferTime at 0, and the number 1 did not count as a boolean.
    EXPECT_EQ(f.get(kGetMaxPauseBufferTime), 7.5);
    EXPECT_EQ(f.stream->bufferTime, 0u);
    EXPECT_EQ(f.call(kGetInBufferSeek, {}).bits(), ScriptAtom::kFalse);
    f.call(kSetInBufferSeek, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_TRUE(f.stream->inBufferSeek);
    // A command number that the dispatcher does not know yields undefined and leaves the stream
    // usable.
    EXPECT_TRUE(f.call(9999, {}).isUndefined());
    f.call(kClose, {});
    // Close puts settings back as well as stopping playback: the 7.5 set above becomes the default
    // 600 again.
    EXPECT_EQ(f.get(kGetMaxPauseBufferTime), 600);
    EXPECT_EQ(f.stream->mode, 0);
}

TEST(NetStreamDispatcher, InfoOfAStreamWithoutEngineObject)
{
    DispatchFixture f;
    ScriptObject* bare = ScriptObject::newScriptObject(f.classic.player, 0);
    f.classic.fixture.rooted[2] = bare;
    // The same expectations hold for an object that never had a stream and for a fresh stream, so
    // a script can read the members of the info object in either case.
    for (ScriptObject* receiver : { bare, f.streamObject }) {
        ScriptAtom info = f.call(kGetInfo, {}, receiver);
        ScriptObject* object = objectOf(info.unboxed());
        ASSERT_NE(object, nullptr);
        const char* const names[] = { "currentBytesPerSecond", "byteCount", "maxBytesPerSecond", "audioBytesPerSecond",
            "audioByteCount", "videoBytesPerSecond", "videoByteCount", "dataBytesPerSecond", "dataByteCount",
            "droppedFrames", "playbackBytesPerSecond", "audioBufferByteLength", "videoBufferByteLength",
            "dataBufferByteLength", "audioBufferLength", "videoBufferLength", "dataBufferLength", "SRTT",
            "audioLossRate", "videoLossRate" };
        for (const char* name : names) {
            ScriptAtom value;
            // The presence of the member is asserted separately from its value, because a value of
            // zero alone would not tell a missing member from a counter that stands at zero.
            ASSERT_TRUE(getMemberOf(f.classic.player, object, f.classic.player.classic().intern(name), &value)) << name;
            EXPECT_EQ(value.unboxed().toNumber(), 0) << name;
        }
        // The info object comes back with a reference that the caller must give up, once its
        // members have been read.
        info.release();
    }
    // Other commands on a stream without an engine object do nothing.
    EXPECT_TRUE(f.call(kGetBufferTime, {}, bare).isUndefined());
}

TEST(NetStreamDispatcher, InBufferSeekAndTheBackBufferLengthNeedABufferTimeAndNoMediaSource)
{
    DispatchFixture f(false);
    // Records a message as already played and then drops the reference that makeMessage gave. The
    // back buffer must hold its own reference for the span below to be measurable.
    auto played = [&](uint32_t time, uint8_t frame) {
        MediaMessage* message = makeMessage(9, time, { frame, 1, 0, 0, 0 });
        f.stream->bufferManager.recordPlayed(message);
        message->release();
    };
    // With no resync outstanding and the time fixed at 2 s, the playhead sits exactly at the end
    // of the recorded span.
    f.stream->timeResync = false;
    f.stream->time = 2.0;
    // Makes five video messages at 0, 500, 1000, 1500 and 2000 ms. The upper four bits of the
    // first byte are the FLV frame type, so 0x17 starts with a key frame and the 0x27 messages
    // depend on it.
    for (uint32_t t = 0; t <= 2000; t += 500)
        played(t, t == 0 ? 0x17 : 0x27);
    ASSERT_DOUBLE_EQ(f.stream->bufferManager.backBufferSpan(), 2000);
    // Asked for, but without a bufferTime in-buffer seeking does not apply: no back buffer length.
    f.call(kSetInBufferSeek, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    // The getter answers whether in-buffer seeking is in effect, not what was asked for. The
    // request is remembered, which is why setting a bufferTime below is enough to turn the answer
    // true.
    EXPECT_EQ(f.call(kGetInBufferSeek, {}).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(f.get(kGetBackBufferLength), 0);
    f.call(kSetBufferTime, { f.number(1) });
    EXPECT_EQ(f.call(kGetInBufferSeek, {}).bits(), ScriptAtom::kTrue);
    // The span of 2000 ms is reported as 2 seconds.
    EXPECT_EQ(f.get(kGetBackBufferLength), 2);
    // Nor with a media source.
    RecordingMediaSource source;
    f.stream->mediaSource = &source;
    EXPECT_EQ(f.call(kGetInBufferSeek, {}).bits(), ScriptAtom::kFalse);
    EXPECT_EQ(f.get(kGetBackBufferLength), 0);
    // The source is a local of this test and dies before the fixture does, so the stream must let
    // go of it before the test ends.
    f.stream->mediaSource = nullptr;
    f.call(kSetInBufferSeek, { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    EXPECT_EQ(f.get(kGetBackBufferLength), 0);
}

TEST(NetStreamDispatcher, TheLiveDelayIsWhatTheZeroBufferSoundPlayerHolds)
{
    DispatchFixture f(false);
    // Declared after the fixture and so destroyed before it. The stream's sound player, which uses
    // this host, is released at the end of the test for that reason.
    soundtest::TestHost host;
    f.player.soundHost = &host;
    EXPECT_EQ(f.get(kGetLiveDelay), 0);
    f.stream->zeroBufferMode = true;
    // Setting the flag alone creates nothing. This update compares the mode with what exists and
    // makes the zero-buffer sound player.
    f.stream->updateJitterBuffer();
    ASSERT_NE(f.stream->streamSound, nullptr);
    soundtest::fixTarget(*f.stream->streamSound, 100);
    // Each message holds 4410 samples at 44100 Hz, which is 0.1 s of sound, so three of them make
    // a delay of 0.3 s.
    for (uint32_t t : { 0u, 100u, 200u })
        soundtest::submitBytes(*f.stream->streamSound, soundtest::pcmMessage(0x0E, soundtest::tone(4410, 44100)), t);
    EXPECT_DOUBLE_EQ(f.get(kGetLiveDelay), 0.3);
    ASSERT_FALSE(host.log.queued.empty());
    // Handing one queued buffer back as played takes its 0.1 s off the delay, leaving 0.2.
    f.stream->streamSound->bufferPlayed(*host.log.queued[0]);
    EXPECT_DOUBLE_EQ(f.get(kGetLiveDelay), 0.2);
    f.stream->zeroBufferMode = false;
    f.stream->updateJitterBuffer();
    // Once the mode is left and the update has run, the delay reads 0 again even though sound had
    // been held before.
    EXPECT_EQ(f.get(kGetLiveDelay), 0);
    f.stream->releaseStreamSound();
}

// receiveAudio(false) turns the stream's audio off: its zero-buffer sound player goes with the next
// update (once out of the stream's locks) and comes back when audio is turned on again.
TEST(NetStreamDispatcher, TurningAudioOffTakesTheSoundPlayerAway)
{
    DispatchFixture f(false);
    soundtest::TestHost host;
    f.player.soundHost = &host;
    f.stream->zeroBufferMode = true;
    f.stream->updateJitterBuffer();
    ASSERT_NE(f.stream->streamSound, nullptr);
    // The host's registry counts living sound players. It shows destruction independently of the
    // stream's own pointer, which can be null while the player still exists.
    ASSERT_EQ(host.registry.count(), 1);
    f.command("receiveAudio", { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    EXPECT_FALSE(f.stream->receiveAudio);
    f.stream->updateJitterBuffer();
    EXPECT_EQ(f.stream->streamSound, nullptr);
    // The stream has already dropped its pointer here. The registry is checked only after this
    // call, by which time the player has to be gone.
    f.stream->submitLiveAudio();
    EXPECT_EQ(host.registry.count(), 0) << "the player is destroyed";
    f.stream->updateJitterBuffer();
    EXPECT_EQ(f.stream->streamSound, nullptr) << "none while audio is off";
    f.command("receiveAudio", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    f.stream->updateJitterBuffer();
    EXPECT_NE(f.stream->streamSound, nullptr);
    f.stream->releaseStreamSound();
}

// A video output on a stage video that records what the stream tells it.
struct ReleasedOutputsVideo final : StreamVideoOutput, StageVideoPresenter {
    bool hasStageVideo() override { return true; }
    bool hasVideoTexture() override { return false; }
    void invalidate() override { log.push_back("invalidate"); }
    void setVideoSource(NetStreamCore* stream) override { log.push_back(stream ? "source" : "no source"); }
    void detachSurface() override { log.push_back("detach surface"); }
    // One object acts as both the output and its presenter, so calls on either interface land in a
    // single log and their relative order can be checked.
    StageVideoPresenter* stageVideoPresenter() override { return this; }
    // Returns whatever setPlane stored last. Plane changes are not logged, and a test looks at the
    // plane member itself instead.
    void* planeSource() override { return plane; }
    void setPlane(void* surface) override { plane = surface; }
    void setPresenting(bool on) override { log.push_back(on ? "presenting" : "not presenting"); }
    void setColorConversion(const float*, float, int32_t) override { }
    void redrawView() override { log.push_back("redraw"); }
    std::vector<std::string> log;
    void* plane = nullptr;
};

TEST(NetStreamCore, APlayLetsGoOfTheLastPlaysHeldCompletionAndDisposingLetsGoOfTheVideos)
{
    DispatchFixture f;
    // Taken before the held message exists. The later equality therefore holds only if its 64
    // bytes were released and the play left no message of its own behind.
    const int64_t before = MediaMessage::liveBytes();
    f.stream->heldPlayComplete = makeMessage(18, 900, std::vector<uint8_t>(64, 0x02));
    f.command("play", { f.text("first.flv") });
    EXPECT_EQ(f.stream->heldPlayComplete, nullptr);
    EXPECT_EQ(MediaMessage::liveBytes(), before) << "released, not forgotten";

    ReleasedOutputsVideo video;
    // Only the address is used, as a surface pointer that can be told from null.
    int32_t surface = 0;
    f.stream->addVideoOutput(&video, nullptr, true);
    video.plane = &surface;
    // Attaching the output may log calls of its own. They are dropped so that the log shows just
    // what the next play does.
    video.log.clear();
    // A new play keeps the outputs.
    f.command("play", { f.text("second.flv") });
    EXPECT_TRUE(video.log.empty());
    EXPECT_EQ(f.stream->attachedVideo(), &video);
    // A close lets go of the video's surface and keeps the video.
    f.call(kClose, {});
    EXPECT_EQ(video.log, (std::vector<std::string> { "detach surface" }));
    EXPECT_EQ(f.stream->attachedVideo(), &video);
    video.log.clear();
    f.stream->dispose();
    EXPECT_EQ(f.stream->attachedVideo(), nullptr);
    // The whole sequence is asserted, not just its members: the surface is detached before the
    // source is cleared, and the redraw comes after presenting has stopped. Changing the order of
    // steps in dispose() will fail here. Disposal also removes the output from the stream, so this
    // test needs no removeVideoOutput call.
    EXPECT_EQ(video.log,
        (std::vector<std::string> {
            "detach surface", "detach surface", "no source", "invalidate", "not presenting", "redraw" }));
    EXPECT_EQ(video.plane, nullptr);
}

// A stage video whose plane changes go into the system player view's log.
struct LoggedPlaneVideo final : StreamVideoOutput, StageVideoPresenter {
    // Keeps a reference to the caller's log, so the log has to outlive the video. The test passes
    // the player's view log, which merges plane and view events into one sequence.
    explicit LoggedPlaneVideo(std::vector<std::string>& log)
        : log(log)
    {
    }
    bool hasStageVideo() override { return true; }
    bool hasVideoTexture() override { return false; }
    StageVideoPresenter* stageVideoPresenter() override { return this; }
    void* planeSource() override { return nullptr; }
    void setPlane(void* surface) override { log.push_back(surface ? "plane" : "no plane"); }
    void setPresenting(bool) override { }
    void setColorConversion(const float*, float, int32_t) override { }
    void redrawView() override { }
    std::vector<std::string>& log;
};

TEST(LocalStreamController, CloseClearsTheStageVideosPlaneBeforeTheSystemPlayerViewGoes)
{
    DispatchFixture f;
    LoggedPlaneVideo video(f.player.viewLog);
    f.stream->addVideoOutput(&video, nullptr, true);
    f.command("play", { f.text("clip.mp4") });
    ASSERT_NE(f.local()->systemPlayerView(), nullptr);
    // Drops the entries that play made, so that the front of the log is the first thing close
    // does.
    f.player.viewLog.clear();
    f.call(kClose, {});
    ASSERT_FALSE(f.player.viewLog.empty());
    // The plane has to be cleared before the view is stopped. Otherwise the stage video would
    // briefly refer to a surface of a view that is going away.
    EXPECT_EQ(f.player.viewLog.front(), "no plane");
    EXPECT_NE(std::find(f.player.viewLog.begin(), f.player.viewLog.end(), "stop"), f.player.viewLog.end());
    EXPECT_EQ(f.local()->systemPlayerView(), nullptr);
    // The video is a local that is destroyed before the fixture, so it is taken off the stream
    // while both still exist.
    f.stream->removeVideoOutput(&video);
}

struct CloseSpanSink final : TelemetrySink {
    // A fixed clock keeps the span independent of real time. Only labels are recorded, so
    // durations are not part of what is tested.
    uint64_t currentTime() override { return 5; }
    void reportSpan(const char* label, uint64_t, bool, int) override { spans.push_back(label); }
    std::vector<std::string> spans;
};

TEST(NetStreamDispatcher, CloseIsATelemetrySpan)
{
    DispatchFixture f;
    CloseSpanSink sink;
    f.player.telemetrySink = &sink;
    f.call(kClose, {});
    EXPECT_TRUE(sink.spans.empty()) << "nothing while the sink does not stream";
    // Being installed is not enough for a sink to get spans. The same close that was silent a
    // moment ago is reported once enabled is set.
    sink.enabled = 1;
    f.call(kClose, {});
    EXPECT_EQ(sink.spans, (std::vector<std::string> { ".network.close" }));
    // The sink goes out of scope before the fixture, whose teardown could otherwise still reach it
    // through the player.
    f.player.telemetrySink = nullptr;
}

TEST(NetStreamDispatcher, CloseEmptiesTheInfoCounters)
{
    DispatchFixture f(false);
    // The second argument is the RTMP message type: 8 audio, 9 video, 18 data. The total is 400 +
    // 900 + 50 = 1350, of which only the 900 count as video.
    f.stream->statistics.recordReceived(400, 8);
    f.stream->statistics.recordReceived(900, 9);
    f.stream->statistics.recordReceived(50, 18);
    f.stream->statistics.recordPipelineSample(300, 40, 9, false, 1000);
    f.stream->droppedFrames = 3;
    f.stream->setLossRate(8, 0.25);
    // Asks for a new info object each time, so every reading reflects the counters at that moment
    // and none is taken from an object fetched before the close.
    auto info = [&](const char* name) {
        ScriptAtom result = f.call(kGetInfo, {});
        ScriptAtom value;
        getMemberOf(f.classic.player, objectOf(result.unboxed()), f.classic.player.classic().intern(name), &value);
        const double number = value.unboxed().toNumber();
        // The number is read out first, because the member belongs to the object that is released
        // here.
        result.release();
        return number;
    };
    EXPECT_EQ(info("byteCount"), 1350);
    EXPECT_EQ(info("videoByteCount"), 900);
    EXPECT_EQ(info("droppedFrames"), 3);
    f.call(kClose, {});
    for (const char* name :
        { "currentBytesPerSecond", "byteCount", "maxBytesPerSecond", "audioByteCount", "videoByteCount",
            "dataByteCount", "audioBytesPerSecond", "droppedFrames", "playbackBytesPerSecond", "audioLossRate" })
        EXPECT_EQ(info(name), 0) << name;
    // The samples behind the playback rate are checked directly too, not just the rate that is
    // derived from them.
    EXPECT_EQ(f.stream->statistics.pipeline.sampleCount, 0u);
}

TEST(NetStreamDispatcher, BufferTimeByConnectionKind)
{
    for (bool local : { true, false }) {
        DispatchFixture f(local);
        f.call(kSetBufferTime, { f.number(0.5) });
        // A local connection has a minimum of 2 s, so 0.5 is raised to 2 there and taken as it is
        // on a server connection.
        EXPECT_EQ(f.get(kGetBufferTime), local ? 2 : 0.5);
        // 5e9 seconds exceed the 32-bit millisecond range on both kinds of connection, and both
        // end up at the largest value.
        f.call(kSetBufferTime, { f.number(5e9) });
        EXPECT_EQ(f.stream->bufferTime, local ? 4294967295u : 4294967295u);
        // bufferTimeMax is taken only while the buffer holds a bufferTime, off recorded content.
        f.call(kSetBufferTimeMax, { f.number(3) });
        EXPECT_EQ(f.get(kGetBufferTimeMax), 3);
        // An object argument is converted to a number (a plain object is NaN: 0 ms).
        ScriptObject* object = ScriptObject::newScriptObject(f.classic.player, 0);
        f.classic.fixture.rooted[7] = object;
        f.call(kSetBufferTime, { objectAtom(object) });
        // The conversion gives 0 ms in both cases. The local minimum then lifts it to 2000, while
        // a server stream really gets 0.
        EXPECT_EQ(f.stream->bufferTime, local ? 2000u : 0u);
    }
    // Negative and NaN inputs become 0 before any cast to an unsigned type, where they would have
    // no usable meaning.
    EXPECT_EQ(secondsToMs(-2), 0u);
    EXPECT_EQ(secondsToMs(std::nan("")), 0u);
    // 1.0009 s is 1000.9 ms and comes out as 1000: fractions of a millisecond are cut off, not
    // rounded.
    EXPECT_EQ(secondsToMs(1.0009), 1000u);
}

TEST(NetStreamDispatcher, FramesPerSecond)
{
    DispatchFixture f;
    // The test moves the clock by hand. Steps of 40 ms between frames correspond to 25 frames per
    // second.
    for (int32_t i = 0; i < 15; ++i) {
        f.player.now += 40;
        f.stream->noteFrameShown(true);
    }
    // Fifteen frames are not yet enough for a rate. The sixteenth completes fifteen intervals of
    // 40 ms, and 15 frames in 600 ms make 25 per second.
    EXPECT_EQ(f.get(kGetCurrentFps), 0);
    f.player.now += 40;
    f.stream->noteFrameShown(true);
    EXPECT_DOUBLE_EQ(f.get(kGetCurrentFps), 25);
    EXPECT_EQ(f.get(kGetTotalFrames), 16);
    f.player.now += 3000;
    // An update without a new frame. Three seconds after the last frame the rate is still above
    // zero, so a short stall does not reset it.
    f.stream->noteFrameShown(false);
    EXPECT_GT(f.get(kGetCurrentFps), 0);
    // That makes 4001 ms since the last frame. By now the rate and the frame total have both been
    // reset, so the reset happens somewhere after 3000 ms and by 4001 ms.
    f.player.now += 1001;
    f.stream->noteFrameShown(false);
    EXPECT_EQ(f.get(kGetCurrentFps), 0);
    EXPECT_EQ(f.get(kGetTotalFrames), 0);
}

TEST(NetStreamCore, ThePlayheadOfAPlaybackThePipelinePlayedOutIsItsLastTime)
{
    DispatchFixture f;
    NetStreamCore& s = *f.stream;
    // Sets up every input again for each case, because playheadMs() depends on all of them. The
    // cases then differ only in the two flags.
    auto playhead = [&](bool drained, bool finished) {
        s.pipelineStatus.drained = drained;
        s.playbackFinished = finished;
        s.timeResync = s.paused = s.suspended = false;
        // The three times are all different, so the result shows which one was used: 9000 is the
        // later of the audio and video times, 4000 the last presented one. Only a drained pipeline
        // together with a finished playback gives 9000.
        s.lastAudioTimeMs = 8800;
        s.lastVideoTimeMs = 9000;
        s.lastPresentedMs = 4000;
        return s.playheadMs();
    };
    // Precondition of the cases below: the buffer manager has no bufferTime set when the playhead
    // is asked for.
    ASSERT_EQ(s.bufferManager.bufferTime(), 0u);
    EXPECT_EQ(playhead(true, true), 9000);
    EXPECT_EQ(playhead(true, false), 4000);
    EXPECT_EQ(playhead(false, true), 4000);
    // A new timing (a seek) forgets that the pipeline had played everything out.
    s.pipelineStatus.noteDrained(9);
    s.resetTiming(false);
    EXPECT_FALSE(s.pipelineStatus.drained.load());
}

TEST(LocalStreamController, TargetClasses)
{
    // The query is cut off first and the ending is then compared without regard to case, so
    // "clip.MP4?x=1" is judged as "clip.MP4". In "clip.flv?f=.mp4" the .mp4 belongs to the query
    // and does not count. A name that is nothing but an ending, such as ".mp4", is not accepted.
    struct Case {
        const char* target;
        bool system;
    } cases[] = { { "clip.MP4?x=1", true }, { "movie.mov", true }, { "a.m3u8", true }, { "A.M3U8?q", true },
        { ".m3u8", false }, { "song.m4a", true }, { "phone.3g2", true }, { "clip.flv", false },
        { "clip.flv?f=.mp4", false }, { ".mp4", false }, { "x.mp4", true } };
    for (const Case& c : cases)
        EXPECT_EQ(LocalStreamController::isSystemPlayerTarget(c.target), c.system) << c.target;

    // With a stage video plane the system player plays it; without, the media source reads it.
    for (bool plane : { true, false }) {
        DispatchFixture f;
        TestVideoOutput video;
        video.stageVideo = plane;
        f.stream->addVideoOutput(&video, nullptr, true);
        ScriptAtom result = f.command("play", { f.text("clip.MP4?x=1") });
        EXPECT_EQ(result.bits(), ScriptAtom::kTrue);
        EXPECT_EQ(f.local()->usesSystemPlayer(), plane);
        if (plane) {
            // The query decides nothing about the target's class but stays part of the address
            // that is played.
            EXPECT_EQ(f.player.viewLog, (std::vector<std::string> { "play clip.MP4?x=1" }));
            EXPECT_EQ(f.stream->mediaSource, nullptr);
        } else {
            ASSERT_NE(f.stream->mediaSource, nullptr);
            EXPECT_EQ(f.player.sources.back()->played, (std::vector<std::string> { "clip.MP4?x=1" }));
            EXPECT_TRUE(f.player.viewLog.empty());
        }
        // Local play raises the bufferTime to the local minimum and marks the content recorded.
        EXPECT_EQ(f.stream->bufferTime, 2000u);
        EXPECT_TRUE(f.stream->bufferManager.recorded);
        EXPECT_EQ(f.stream->mode, 2);
        // The output is a local of this loop pass and is destroyed before the pass's fixture, so
        // the stream has to forget it first.
        f.stream->removeVideoOutput(&video);
    }
}

TEST(LocalStreamController, PlaylistsAndPhoneFormatsNeedAPlaneOrATexture)
{
    for (const char* target : { "a.m3u8", "b.3g2", "c.m4a" }) {
        // Output 0 has neither surface, 1 has a stage video plane and 2 a video texture. A new
        // fixture per combination keeps the count of media sources starting from zero.
        for (int32_t output = 0; output < 3; ++output) {
            DispatchFixture f;
            TestVideoOutput video;
            video.stageVideo = output == 1;
            video.texture = output == 2;
            f.stream->addVideoOutput(&video, nullptr, true);
            f.command("play", { f.text(target) });
            EXPECT_EQ(f.local()->usesSystemPlayer(), output != 0) << target << " " << output;
            // Without a surface the target is not refused. It goes to a media source instead,
            // which is why one source is expected for output 0 and none for the others.
            EXPECT_EQ(f.player.sources.size(), output == 0 ? 1u : 0u) << target << " " << output;
            f.stream->removeVideoOutput(&video);
        }
    }
}

TEST(LocalStreamController, Play2AndTheSystemPlayersClock)
{
    DispatchFixture f;
    ScriptObject* options = ScriptObject::newScriptObject(f.classic.player, 2);
    f.classic.fixture.rooted[5] = options;
    setMemberNumber(options, "start", 0);
    // Without a string streamName nothing plays.
    f.command("play2", { objectAtom(options) });
    // start alone is not enough for a play: the earlier call stopped before any source was
    // created, so the count of 1 below belongs to the second call.
    EXPECT_TRUE(f.player.sources.empty());
    setMemberString(options, "streamName", "http://example.test/clip.flv");
    f.command("play2", { objectAtom(options) });
    ASSERT_EQ(f.player.sources.size(), 1u);
    EXPECT_EQ(f.player.sources[0]->played, (std::vector<std::string> { "http://example.test/clip.flv" }));
    // start 0 is passed on as 0 ms: a load that does not start playing.
    ASSERT_EQ(f.player.requests.size(), 1u);
    EXPECT_EQ(f.player.requests[0].second, 0xc000u);

    // On a stage video plane the time is the system player's.
    TestVideoOutput video;
    video.stageVideo = true;
    f.stream->addVideoOutput(&video, nullptr, true);
    f.command("play", { f.text("clip.m4v") });
    EXPECT_TRUE(f.local()->usesSystemPlayer());
    EXPECT_EQ(f.get(kGetTime), 1.5);
    // Raises by hand the flag that marks metadata as due. The next tick delivers it to the peer as
    // duration, width and height.
    f.local()->metaDataPending = true;
    f.local()->tick();
    ASSERT_EQ(f.peer.metaData.size(), 1u);
    EXPECT_EQ(f.peer.metaData[0], (std::vector<double> { 10, 320, 240 }));
    // Closing stops and releases the view, its display redrawn.
    f.call(kClose, {});
    EXPECT_EQ(f.local()->systemPlayerView(), nullptr);
    // Guards the index arithmetic on the next line, which would wrap round on a log with fewer
    // than two entries.
    ASSERT_GE(f.player.viewLog.size(), 2u);
    EXPECT_EQ(f.player.viewLog[f.player.viewLog.size() - 2], "stop");
    EXPECT_EQ(f.player.viewLog.back(), "invalidate view");
    f.stream->removeVideoOutput(&video);
}

// A video texture output with a system player: what the stream asks of each.
struct TexturePlayerOutput final : StreamVideoOutput, VideoTexturePlayer {
    bool hasStageVideo() override { return false; }
    bool hasVideoTexture() override { return true; }
    // Lets a test have an output that offers a texture but no player behind it, which the stream
    // has to cope with.
    VideoTexturePlayer* texturePlayer() override { return withPlayer ? this : nullptr; }
    void setTextureOutput(bool on) override { log.push_back(on ? "output on" : "output off"); }
    void textureRenderState(int32_t status, int32_t colourSpace) override
    {
        log.push_back("renderState " + std::to_string(status) + " " + std::to_string(colourSpace));
    }
    void textureFrameShown() override { log.push_back("textureReady"); }
    void playUrl(const std::string& url, NetStreamCore&) override { log.push_back("play " + url); }
    void stop() override { log.push_back("stop"); }
    // Returning true tells the stream that the player accepted the seek. The target is logged in
    // milliseconds.
    bool seek(uint32_t ms) override
    {
        log.push_back("seek " + std::to_string(ms));
        return true;
    }
    void pause(bool paused) override { log.push_back(paused ? "pause" : "unpause"); }
    // These four values are chosen so that each can be recognised later: 2.5 as the stream time,
    // and 8, 64 and 48 as the delivered metadata.
    double currentTime() override { return 2.5; }
    double duration() override { return 8; }
    int32_t frameWidth() override { return 64; }
    int32_t frameHeight() override { return 48; }
    bool withPlayer = true;
    std::vector<std::string> log;
};

TEST(LocalStreamController, AVideoTexturesSystemPlayerPlaysTheTargetAndItsNoticesReachTheTexture)
{
    DispatchFixture f(true, true, 12);
    TexturePlayerOutput video;
    f.stream->addVideoOutput(&video, nullptr, true);
    f.command("play", { f.text("clip.mp4") });
    ASSERT_TRUE(f.local()->usesSystemPlayer());
    EXPECT_EQ(f.stream->mediaSource, nullptr);
    // The player is stopped before it is given a new target, and the texture output is switched on
    // before playing starts.
    EXPECT_EQ(video.log, (std::vector<std::string> { "stop", "output on", "play clip.mp4" }));
    EXPECT_EQ(f.get(kGetTime), 2.5) << "the texture player's clock";

    // The player's size, start and new picture: metadata, "renderState" accelerated RGB and the
    // ready event on the next tick, each once.
    video.log.clear();
    // The three notices only mark something as due. Nothing is delivered until tick() runs, as it
    // does on the first of the two calls below.
    f.stream->systemVideoSize(64, 48);
    f.stream->systemPlayerStarted();
    f.stream->systemFrameShown();
    f.local()->tick();
    // The second tick has nothing left to deliver. A notice that was not cleared after delivery
    // would show up twice in the lists below.
    f.local()->tick();
    ASSERT_EQ(f.peer.metaData.size(), 1u);
    EXPECT_EQ(f.peer.metaData[0], (std::vector<double> { 8, 64, 48 }));
    EXPECT_EQ(video.log, (std::vector<std::string> { "renderState 2 6", "textureReady" }));

    // Pause and seek go to the texture's player.
    video.log.clear();
    f.peer.statuses.clear();
    f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    f.command("seek", { f.number(1500) });
    // The seek target of 1500 ms reaches the texture's player unchanged, without a detour through
    // seconds.
    EXPECT_EQ(video.log, (std::vector<std::string> { "pause", "seek 1500" }));
    EXPECT_EQ(f.peer.statuses.front(), "NetStream.Pause.Notify [Pausing]");
    // Closing stops it.
    video.log.clear();
    f.call(kClose, {});
    EXPECT_EQ(video.log.front(), "stop");
    f.stream->removeVideoOutput(&video);
}

TEST(LocalStreamController, AVideoTextureWithoutAPlayerPlaysNothing)
{
    DispatchFixture f(true, true, 12);
    TexturePlayerOutput video;
    video.withPlayer = false;
    f.stream->addVideoOutput(&video, nullptr, true);
    f.command("play", { f.text("clip.mp4") });
    // The choice of route depends on the target and the surface, not on whether a player is there.
    // The stream therefore stays on the system player route with a time of 0 and does not fall
    // back to a media source.
    EXPECT_TRUE(f.local()->usesSystemPlayer());
    EXPECT_EQ(f.get(kGetTime), 0);
    EXPECT_TRUE(video.log.empty());
    f.stream->removeVideoOutput(&video);
}

TEST(LocalStreamController, AnOlderModelStreamHearsOfTheSystemPlayersMetadataThroughItsOnMetaData)
{
    DispatchFixture f(true, false);
    std::vector<std::vector<double>> metaData;
    // The handler writes through the file-level pointer, so the pointer is set before the function
    // is installed on the stream object.
    s_classicMetaData = &metaData;
    addNativeFunction(f.classic.player, f.streamObject, "onMetaData", &recordClassicMetaData, 0);
    TestVideoOutput video;
    video.stageVideo = true;
    f.stream->addVideoOutput(&video, nullptr, true);
    f.command("play", { f.text("clip.mp4") });
    ASSERT_TRUE(f.local()->usesSystemPlayer());
    f.local()->tick();
    EXPECT_TRUE(metaData.empty()) << "nothing is due";
    // The new size marks the metadata as due. The tick before this call delivered nothing, which
    // shows that play alone does not do so.
    f.stream->systemVideoSize(320, 240);
    f.local()->tick();
    ASSERT_EQ(metaData.size(), 1u);
    EXPECT_EQ(metaData[0], (std::vector<double> { 10, 320, 240 }));
    f.local()->tick();
    EXPECT_EQ(metaData.size(), 1u) << "once per change";
    f.stream->removeVideoOutput(&video);
    // The vector is a local of this test, so the pointer must not outlive it.
    s_classicMetaData = nullptr;
}

TEST(LocalStreamController, WithCheckPolicyFileTheLoadWaitsForThePolicyCheck)
{
    {
        // A download starts once the check has finished, with the play's request flags.
        DispatchFixture f;
        f.call(kSetCheckPolicyFile, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
        f.command("play", { f.text("http://example.test/clip.flv"), f.number(0) });
        // Each entry pairs the address with a callback. Calling the callback, as below, is how the
        // test lets a check finish at a moment it chooses.
        ASSERT_EQ(f.player.policyChecks.size(), 1u);
        EXPECT_EQ(f.player.policyChecks[0].first, "http://example.test/clip.flv");
        EXPECT_TRUE(f.player.requests.empty());
        f.player.policyChecks[0].second();
        ASSERT_EQ(f.player.requests.size(), 1u);
        // Flags worked out when the play was issued survive the wait. They match those of a play
        // with start 0 that needed no check.
        EXPECT_EQ(f.player.requests[0], (std::pair<std::string, uint32_t> { "http://example.test/clip.flv", 0xc000 }));
    }
    {
        // The system player plays it then.
        DispatchFixture f;
        TestVideoOutput video;
        video.stageVideo = true;
        f.stream->addVideoOutput(&video, nullptr, true);
        f.call(kSetCheckPolicyFile, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
        f.command("play", { f.text("http://example.test/clip.mp4") });
        ASSERT_EQ(f.player.policyChecks.size(), 1u);
        EXPECT_TRUE(f.player.viewLog.empty());
        f.player.policyChecks[0].second();
        EXPECT_EQ(f.player.viewLog, (std::vector<std::string> { "play http://example.test/clip.mp4" }));
        EXPECT_TRUE(f.player.requests.empty());
        f.stream->removeVideoOutput(&video);
    }
    {
        // A check that finishes after the next play (or a close) starts nothing; a local file needs none.
        DispatchFixture f;
        f.call(kSetCheckPolicyFile, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
        f.command("play", { f.text("http://example.test/first.flv") });
        f.command("play", { f.text("file:///tmp/second.flv") });
        // The count stays at 1 although two plays were issued, because the file address did not
        // add a check of its own.
        ASSERT_EQ(f.player.policyChecks.size(), 1u);
        // This callback belongs to the first play, which the second has replaced. It must notice
        // that and do nothing, or an old target would load over the new one.
        f.player.policyChecks[0].second();
        EXPECT_TRUE(f.player.requests.empty());
        f.command("play", { f.text("http://example.test/third.flv") });
        f.call(kClose, {});
        ASSERT_EQ(f.player.policyChecks.size(), 2u);
        // A close makes the outstanding check stale in the same way as a newer play does.
        f.player.policyChecks[1].second();
        EXPECT_TRUE(f.player.requests.empty());
    }
}

TEST(LocalStreamController, ACloseDuringAStatusHappensAtTheNextTickOrBeforeTheNextPlay)
{
    DispatchFixture f;
    f.command("play", { f.text("first.flv") });
    ASSERT_EQ(f.stream->mode, 2);
    // The flag is set by hand to put the stream in the state it has while a script's status
    // handler runs, without needing such a handler.
    f.stream->inStatusDispatch = true;
    f.call(kClose, {});
    EXPECT_TRUE(f.stream->closeDeferred);
    EXPECT_EQ(f.stream->mode, 2) << "not inside the delivery";
    // Servicing the connection carries out a deferred close only when no delivery is in progress.
    // Closing under a running handler would pull state away from the code that called it.
    serviceConnectionStreams(f.connection);
    EXPECT_EQ(f.stream->mode, 2) << "nor while it lasts";
    f.stream->inStatusDispatch = false;
    serviceConnectionStreams(f.connection);
    EXPECT_FALSE(f.stream->closeDeferred);
    EXPECT_EQ(f.stream->mode, 0);
    // 600000 ms is the default, so the deferred close did the full reset and not just a change of
    // mode.
    EXPECT_EQ(f.stream->maxPauseBufferTime, 600000u);

    // Closed and played again inside one delivery: the close comes first, the new play stays.
    f.command("play", { f.text("second.flv") });
    f.stream->inStatusDispatch = true;
    f.call(kClose, {});
    // The play carries out the outstanding close before it starts. If the close stayed deferred,
    // the service call below would shut down the third play instead of the second.
    f.command("play", { f.text("third.flv") });
    f.stream->inStatusDispatch = false;
    EXPECT_FALSE(f.stream->closeDeferred);
    serviceConnectionStreams(f.connection);
    EXPECT_EQ(f.stream->mode, 2);
    EXPECT_EQ(f.stream->playUrl, "third.flv");
}

TEST(LocalStreamController, PlayNullAndRefusedTargets)
{
    {
        // An API stream of content version 10 enters appendBytes mode.
        DispatchFixture f(true, true, 10);
        // Playing null makes no media source. The stream waits for bytes that the script appends
        // itself.
        f.command("play", { DispatchFixture::null() });
        EXPECT_TRUE(f.stream->appendBytesMode);
        EXPECT_EQ(f.stream->mediaSource, nullptr);
        EXPECT_TRUE(f.player.sources.empty());
    }
    {
        // An older-model stream loads nothing.
        DispatchFixture f(true, false, 10);
        f.command("play", { DispatchFixture::null() });
        EXPECT_FALSE(f.stream->appendBytesMode);
        EXPECT_TRUE(f.player.sources.empty());
        EXPECT_TRUE(f.player.requests.empty());
    }
    {
        // Content before version 10 needs a string.
        DispatchFixture f(true, true, 9);
        // With version 9 the null argument is refused outright: the mode stays 0, as if play had
        // not been called.
        f.command("play", { DispatchFixture::null() });
        EXPECT_FALSE(f.stream->appendBytesMode);
        EXPECT_EQ(f.stream->mode, 0);
    }
    {
        DispatchFixture f;
        // The scheme is recognised despite the leading blanks and the mixed case. Such a target
        // answers false and no request is made.
        EXPECT_EQ(f.command("play", { f.text("  ASFunction:doIt") }).bits(), ScriptAtom::kFalse);
        EXPECT_TRUE(f.player.requests.empty());
        f.player.allowLoads = false;
        EXPECT_EQ(f.command("play", { f.text("http://example.test/a.flv") }).bits(), ScriptAtom::kFalse);
        // A refused load answers false but leaves the command pending, unlike a play that was
        // accepted.
        EXPECT_TRUE(f.stream->commandPending);
        f.player.allowLoads = true;
        EXPECT_EQ(f.command("play", { f.text("http://example.test/a.flv"), f.number(0) }).bits(), ScriptAtom::kTrue);
        ASSERT_EQ(f.player.requests.size(), 1u);
        EXPECT_EQ(f.player.requests[0].second, 0xc000u);
        // Publish is refused on a local connection and nothing goes anywhere.
        f.command("publish", { f.text("name") });
        // Channel 2 is the one on which the server tests find their commands, so an empty queue
        // there means that no publish was sent.
        EXPECT_TRUE(f.stream->outgoingChannels[2]->outgoing.empty());
    }
}

TEST(LocalStreamController, SeekWithAMediaSource)
{
    DispatchFixture f(true, true, 12);
    f.command("play", { f.text("clip.flv") });
    ASSERT_NE(f.stream->mediaSource, nullptr);
    f.peer.statuses.clear();
    f.command("seek", { f.number(-1) });
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Seek.Failed" }));
    f.peer.statuses.clear();
    // Ten seeks in one tick are accepted. The fraction is cut off, so the first target of 1000.4
    // is announced as 1000.
    for (int32_t i = 0; i < 10; ++i)
        f.command("seek", { f.number(1000.4 + i) });
    EXPECT_EQ(f.peer.statuses.size(), 10u);
    EXPECT_EQ(f.peer.statuses[0], "NetStream.SeekStart.Notify [Start Seeking 1000]");
    EXPECT_EQ(f.player.sources.back()->seekTargets.size(), 10u);
    EXPECT_EQ(f.player.sources.back()->requestFlags & 0x04, 0x04u);
    f.peer.statuses.clear();
    // The eleventh seek of one tick fails; the next tick allows seeks again.
    f.command("seek", { f.number(2000) });
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Seek.Failed" }));
    // The tick resets the count of seeks. A script that seeks in a loop is therefore limited per
    // tick and not for good.
    f.local()->tick();
    f.peer.statuses.clear();
    f.command("seek", { f.number(2000) });
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.SeekStart.Notify [Start Seeking 2000]" }));
}

TEST(LocalStreamController, SeekInAppendBytesModeRefusesDataUntilAReset)
{
    DispatchFixture f(true, true, 12);
    f.command("play", { DispatchFixture::null() });
    // In this mode a negative target is not refused as it is with a media source. The notice goes
    // into the connection's queue instead of straight to the script.
    f.command("seek", { f.number(-2500) });
    ASSERT_EQ(f.connection.events.size(), 1u);
    EXPECT_EQ(f.connection.events[0].code, "NetStream.Seek.Notify");
    ASSERT_EQ(f.connection.events[0].extras.size(), 1u);
    EXPECT_EQ(f.connection.events[0].extras[0].first, "seekPoint");
    // The seek point is given in seconds and keeps its sign: -2500 ms becomes -2.5.
    EXPECT_DOUBLE_EQ(f.connection.events[0].extras[0].second, -2.5);
    // No SeekStart after a negative target.
    EXPECT_TRUE(f.peer.statuses.empty());
    // The connection's tick delivers the queued notice to the stream's script object.
    serviceConnectionStreams(f.connection);
    EXPECT_TRUE(f.connection.events.empty());
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Seek.Notify seekPoint=-2.500000" }));
    EXPECT_EQ(f.peer.levels.back(), "status");
    f.peer.statuses.clear();
    // A nine-byte FLV file header followed by the four zero bytes that stand for the size of the
    // tag before the first one.
    const uint8_t header[13] = { 'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0 };
    // A result other than 0 means that the bytes were refused. After a seek the stream wants an
    // explicit reset, so that old data is not taken for data at the new position.
    EXPECT_NE(f.stream->appendBytes(header, sizeof(header)), 0);
    EXPECT_TRUE(f.stream->appendBytesAction("resetSeek"));
    EXPECT_EQ(f.stream->appendBytes(header, sizeof(header)), 0);
    // A further seek brings the refusal back. resetBegin below lifts it just as resetSeek did.
    f.command("seek", { f.number(3000) });
    EXPECT_NE(f.stream->appendBytes(header, sizeof(header)), 0);
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.SeekStart.Notify [Start Seeking 3000]" }));
    EXPECT_TRUE(f.stream->appendBytesAction("resetBegin"));
    EXPECT_EQ(f.stream->appendBytes(header, sizeof(header)), 0);
    // An unknown action name is reported as false instead of being taken as some default reset.
    EXPECT_FALSE(f.stream->appendBytesAction("resetEverything"));
}

TEST(LocalStreamController, QueuedStatusesReachOnlyTheConnectionsLiveStreams)
{
    DispatchFixture f(true, true, 12);
    f.command("play", { DispatchFixture::null() });
    // Only its address matters: it serves as a stream pointer that the connection does not know
    // and must never follow.
    int other = 0;
    // The unknown stream sits between two records of the real one, which shows that skipping it
    // neither stops the delivery nor loses the record after it.
    for (void* stream : { static_cast<void*>(f.stream), static_cast<void*>(&other), static_cast<void*>(f.stream) }) {
        StreamStatusRecord record;
        record.stream = stream;
        record.code = stream == &other ? "NetStream.Other" : "NetStream.Seek.Notify";
        record.level = "status";
        record.description = stream == &other ? "" : "at";
        f.connection.queueStatus(std::move(record));
    }
    serviceConnectionStreams(f.connection);
    EXPECT_EQ(
        f.peer.statuses, (std::vector<std::string> { "NetStream.Seek.Notify [at]", "NetStream.Seek.Notify [at]" }));
    EXPECT_TRUE(f.connection.events.empty());
    // A stream that leaves its connection takes its queued statuses with it.
    f.peer.statuses.clear();
    f.command("seek", { f.number(1000) });
    f.peer.statuses.clear();
    ASSERT_EQ(f.connection.events.size(), 1u);
    // Queued records hold plain stream pointers. Dropping them together with the stream prevents a
    // later delivery to an object that may be gone.
    f.connection.removeStream(f.stream);
    EXPECT_TRUE(f.connection.events.empty());
    // The stream is added again before servicing, so the empty result proves that the record
    // itself was removed and not merely that its stream was unknown.
    f.connection.addStream(f.stream);
    serviceConnectionStreams(f.connection);
    EXPECT_TRUE(f.peer.statuses.empty());
}

TEST(NetStreamDispatcher, TheServersSampleAccessGrantReachesThePlayingChannel)
{
    SoundMix mix;
    DispatchFixture f(false, true, 12);
    // Contexts are only compared by address here, so the address of any distinct object will do.
    // It is never read through.
    int token = 0;
    auto* context = reinterpret_cast<SecurityContext*>(&token);
    f.player.mix = &mix;
    f.player.urlContext = context;
    f.stream->bufferManager.setBufferTime(1000);
    // The format is filled in by hand because no audio message has arrived from which it could be
    // taken. It has to be there before the sound channel is attached.
    f.stream->audioFormat.sampleRate = 44100;
    f.stream->audioFormat.channels = 2;
    f.stream->audioFormat.bytesPerSample = 2;
    f.stream->bufferManager.attachSoundChannel();
    ASSERT_NE(f.stream->bufferManager.soundChannel(), nullptr);
    EXPECT_EQ(f.player.contextUrls, (std::vector<std::string> { "rtmp://example.test/app" }));
    EXPECT_EQ(f.player.sampleAccessModes.back().second, 4);
    // "|RtmpSampleAccess" with audio true, video false; then both false.
    std::vector<uint8_t> body = { 0x02, 0x00, 0x11 };
    // Completes the AMF0 string begun above: the marker 0x02, a two-byte length of 0x0011, and
    // then these 17 characters.
    for (char c : std::string("|RtmpSampleAccess"))
        body.push_back(uint8_t(c));
    for (bool audio : { true, false }) {
        std::vector<uint8_t> message = body;
        // Two AMF0 booleans follow the name, each a 0x01 marker and a value byte. The first is the
        // audio grant and changes with the loop, the second is the video grant and stays false.
        message.insert(message.end(), { 0x01, uint8_t(audio), 0x01, 0x00 });
        f.stream->dispatchDataMessage(message.data(), uint32_t(message.size()), 0);
        EXPECT_EQ(f.stream->audioSampleAccess, audio);
        EXPECT_FALSE(f.stream->videoSampleAccess);
        // The channel's access changes while it is already playing: mode 1 after the grant, and 4
        // again once it is withdrawn, the same mode as at attachment.
        EXPECT_EQ(f.player.sampleAccessModes.back(), std::make_pair(context, audio ? 1 : 4));
    }
    // One call from attaching the channel and one for each of the two messages.
    EXPECT_EQ(f.player.sampleAccessModes.size(), 3u);
    EXPECT_TRUE(f.peer.statuses.empty()) << "nothing reaches the script";
    // Detached here, while the stream, the player and the mix that the channel was attached with
    // all still exist.
    f.stream->bufferManager.detachSoundChannel();
}

TEST(LocalStreamController, PauseNoticesByContentVersion)
{
    for (int32_t version : { 11, 12 }) {
        DispatchFixture f(true, false, version);
        f.command("play", { f.text("clip.flv") });
        // Removes what play itself reported, so that only the notices of pausing are compared.
        f.classicStatuses.clear();
        f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
        EXPECT_TRUE(f.stream->paused);
        // Without an argument pause toggles, so this call resumes what the call before it paused.
        f.command("pause", {});
        EXPECT_FALSE(f.stream->paused);
        if (version == 11)
            EXPECT_TRUE(f.classicStatuses.empty());
        else
            EXPECT_EQ(
                f.classicStatuses, (std::vector<std::string> { "NetStream.Pause.Notify", "NetStream.Unpause.Notify" }));
    }
}

TEST(NetStreamDispatcher, ServerStreamsSendCommands)
{
    DispatchFixture f(false);
    f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    // A reference, not a copy, so the later checks see messages and stream ids as they change.
    auto& outgoing = f.stream->outgoingChannels[2]->outgoing;
    // Sent before the server named the stream: it waits with stream id 0 and takes the id when it comes.
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing[0]->streamId(), 0u);
    const int32_t wakes = f.connection.writerWakes;
    // Plays the part of the server's answer to the request for a stream. Messages that were queued
    // early are given the id in place, since nothing has been written out yet.
    f.call(kStreamIdResult, { objectAtom(f.streamObject), f.number(5) });
    EXPECT_EQ(outgoing[0]->streamId(), 5u);
    EXPECT_GT(f.connection.writerWakes, wakes) << "the writer is told that the command may go";
    // The id alone sends no buffer length: bufferTime is still 0 here, and the server is told
    // about it only once one is set.
    EXPECT_TRUE(f.connection.controlMessages.empty());
    f.call(kSetBufferTime, { f.number(1.5) });
    f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    ASSERT_EQ(outgoing.size(), 2u);
    MediaMessage* message = outgoing.back();
    EXPECT_EQ(message->type(), 20);
    EXPECT_EQ(message->streamId(), 5u);
    // The AMF0 body: the string "pause" with its length 5, the number 0 as a marker and eight
    // bytes, a null, and the boolean true. That makes 20 bytes in all.
    const std::vector<uint8_t> expected
        = { 0x02, 0, 5, 'p', 'a', 'u', 's', 'e', 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x01, 1 };
    EXPECT_EQ(std::vector<uint8_t>(message->data(), message->data() + message->length()), expected);
    // Setting the bufferTime and the stream id answer (with a bufferTime set) send SetBufferLength.
    ASSERT_EQ(f.connection.controlMessages.size(), 1u);
    // A two-byte event type 3, the stream id 5 in four bytes and the length in four bytes, all
    // big-endian. 0x05DC is 1500, the 1.5 s set above in milliseconds.
    EXPECT_EQ(f.connection.controlMessages[0], (std::vector<uint8_t> { 0, 3, 0, 0, 0, 5, 0, 0, 0x05, 0xDC }));
    // A new stream id means that the server does not know the buffer length for it, so the same
    // 1500 ms are sent again under id 6.
    f.call(kStreamIdResult, { objectAtom(f.streamObject), f.number(6) });
    ASSERT_EQ(f.connection.controlMessages.size(), 2u);
    EXPECT_EQ(f.connection.controlMessages[1], (std::vector<uint8_t> { 0, 3, 0, 0, 0, 6, 0, 0, 0x05, 0xDC }));
}

TEST(NetStreamDispatcher, PublishersSendDataMessages)
{
    for (int32_t encoding : { 0, 3 }) {
        DispatchFixture f(false);
        // 0 stands for AMF0 and 3 for AMF3. The encoding is set before anything is sent, because
        // it decides both the message type and the body.
        f.connection.setObjectEncoding(encoding);
        f.call(kStreamIdResult, { objectAtom(f.streamObject), f.number(4) });
        auto& outgoing = f.stream->outgoingChannels[2]->outgoing;
        // Only a publisher sends.
        f.call(kSend, { f.text("onCue"), f.number(3) });
        EXPECT_TRUE(outgoing.empty());
        // Mode 1 makes the stream a publisher. It is set directly, so no publish command gets into
        // the queue and the count of 1 below is the data message alone.
        f.stream->mode = 1;
        ScriptObject* cue = ScriptObject::newScriptObject(f.classic.player, 1);
        f.classic.fixture.rooted[6] = cue;
        setMemberNumber(cue, "a", 1);
        f.call(kSend, { f.text("onCue"), objectAtom(cue) });
        ASSERT_EQ(outgoing.size(), 1u);
        MediaMessage* message = outgoing.back();
        EXPECT_EQ(message->type(), encoding ? 15 : 18);
        EXPECT_EQ(message->streamId(), 4u);
        // The name as an AMF0 string, then an object: marker 3, the key "a" with its length, the
        // number 1 as a big-endian double starting 0x3F 0xF0, and the end mark 0, 0, 9.
        std::vector<uint8_t> body
            = { 0x02, 0, 5, 'o', 'n', 'C', 'u', 'e', 0x03, 0, 1, 'a', 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09 };
        // With encoding 3 the message is type 15, yet the payload remains AMF0. One leading zero
        // byte is the only difference.
        if (encoding)
            body.insert(body.begin(), 0);
        EXPECT_EQ(std::vector<uint8_t>(message->data(), message->data() + message->length()), body);
    }
}

TEST(NetStreamDispatcher, StreamKindsAndConnectionMoves)
{
    DispatchFixture f(false);
    ScriptObject* direct = ScriptObject::newScriptObject(f.classic.player, 0);
    f.classic.fixture.rooted[3] = direct;
    // The extra argument makes this stream a direct publisher. It gets the stream id 1 at once and
    // does not have to wait for an answer from the server.
    f.call(kConstructApi, { objectAtom(direct), objectAtom(f.connectionObject), f.text("directConnections") });
    NetStreamCore* publisher = netStreamOf(direct);
    ASSERT_NE(publisher, nullptr);
    EXPECT_EQ(publisher->streamId, 1u);
    EXPECT_TRUE(publisher->isDirectPublisher);
    EXPECT_TRUE(publisher->outgoingChannels[1]->reliable());

    // kAttach moves a stream to another connected connection.
    StreamConnection other(false, "rtmp://other.test/app");
    ScriptObject* otherObject = ScriptObject::newScriptObject(f.classic.player, 0);
    f.classic.fixture.rooted[4] = otherObject;
    otherObject->setKind(kConnectionObjectKind);
    otherObject->setNativeData(&other);
    // An id given by the first server means nothing to the second one, so the move has to reset it
    // to 0.
    f.stream->streamId = 9;
    const int32_t updates = f.player.displayUpdates;
    f.call(kAttach, { objectAtom(f.streamObject), objectAtom(otherObject) });
    EXPECT_EQ(f.player.displayUpdates, updates + 1) << "the player's display is updated";
    EXPECT_EQ(f.stream->connection, &other);
    EXPECT_EQ(f.stream->streamId, 0u);
    EXPECT_EQ(f.stream->connectionUri, "rtmp://other.test/app");
    EXPECT_EQ(other.streams.size(), 1u);
    EXPECT_EQ(other.registeredChannels.size(), 4u);
    // The stream goes back to the fixture's connection because the other one is a local that is
    // destroyed first. Staying there would leave the stream with a connection that no longer
    // exists.
    f.call(kAttach, { objectAtom(f.streamObject), objectAtom(f.connectionObject) });
    // The fixture deletes only its own stream. This second one is unhooked from its script object
    // and deleted by the test.
    direct->setNativeData(nullptr);
    delete publisher;
}

// An API stream works in the context its script object carries (the code that made the script
// stream); an older-model stream in the context of the code that runs.
TEST(NetStreamDispatcher, EachModelsStreamTakesItsCreatorsSecurityContext)
{
    DispatchFixture f;
    // Two separate variables give two distinct addresses, which is all that is needed to tell the
    // running context from the creator's.
    int runningToken = 0;
    int creatorToken = 0;
    auto* running = reinterpret_cast<SecurityContext*>(&runningToken);
    auto* creator = reinterpret_cast<SecurityContext*>(&creatorToken);
    f.classic.player.context = running;
    // The middle row covers the fallback: an API stream whose object carries no context of its own
    // takes the running one. The last row shows the older model ignoring the object's context even
    // when it has one.
    const struct {
        int32_t command;
        bool ownContext;
        SecurityContext* expected;
    } kCases[]
        = { { kConstructApi, true, creator }, { kConstructApi, false, running }, { kConstructClassic, true, running } };
    for (const auto& c : kCases) {
        ScriptObject* object = ScriptObject::newScriptObject(f.classic.player, 0);
        f.classic.fixture.rooted[3] = object;
        if (c.ownContext)
            object->setOwnSecurityContext(creator);
        f.call(c.command, { objectAtom(object), objectAtom(f.connectionObject) });
        NetStreamCore* stream = netStreamOf(object);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->securityContext, c.expected) << c.command << " " << c.ownContext;
        object->setNativeData(nullptr);
        delete stream;
    }
    // The context is the address of a local variable, so the player must not keep it once the test
    // ends.
    f.classic.player.context = nullptr;
}

// An "onStatus" of the older model that answers true.
void answerTrue(NativeCallInfo* info) { info->result.setBoolean(true); }

// The older model's status delivery: the stream's own "onStatus" first, an error nobody there took
// on to the connection, and the answer each case gives.
TEST(NetStreamStatus, UnhandledErrorsGoOnToTheConnection)
{
    // connectionAnswer is what the connection would reply if asked, forwarded says whether it is
    // asked, and result is what sendStatus returns.
    struct Case {
        const char* name;
        int handler; // 0 none, 1 records, 2 answers true
        const char* level;
        bool wantResult;
        bool connectionAnswer;
        bool forwarded;
        bool result;
    };
    // Only an error without a handler is passed on. In "handled error" the connection would answer
    // true, so the false result shows that it was not asked. A handler's own true is handed back
    // only when wantResult is set, and a status without a handler simply ends there.
    const Case cases[] = {
        { "unhandled error", 0, "error", false, false, true, false },
        { "unhandled error the connection takes", 0, "error", false, true, true, true },
        { "handled error", 1, "error", false, true, false, false },
        { "handler answering true", 2, "error", true, false, false, true },
        { "handler answering true, no result wanted", 2, "status", false, false, false, false },
        { "unhandled status", 0, "status", false, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DispatchFixture f(true, false);
        ClassicPlayer& p = f.classic.player;
        // Handler 1 needs no branch, because the fixture already installed a recording function.
        // For 0 it is overwritten with a number, which cannot be called and so counts as no
        // handler.
        if (c.handler == 0)
            setMemberNumber(f.streamObject, "onStatus", 1);
        else if (c.handler == 2)
            addNativeFunction(p, f.streamObject, "onStatus", &answerTrue, 0);
        f.player.connectionAnswer = c.connectionAnswer;
        // The extra member is given beside the standard ones so that its way into the info object
        // can be followed up to the connection.
        bool result = f.stream->sendStatus(
            "NetStream.Play.StreamNotFound", c.level, nullptr, nullptr, nullptr, { { "bytes", 42 } }, c.wantResult);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(f.player.connectionInfos.size(), c.forwarded ? 1u : 0u);
        if (c.forwarded) {
            // The connection gets the info object the stream built, extras beside code and level.
            ScriptObject* info = f.player.connectionInfos[0];
            ScriptAtom value;
            ASSERT_TRUE(getMemberOf(p, info, p.classic().intern("code"), &value));
            EXPECT_EQ(utf8TextOf(value), "NetStream.Play.StreamNotFound");
            value.release();
            ASSERT_TRUE(getMemberOf(p, info, p.classic().intern("bytes"), &value));
            EXPECT_EQ(value.unboxed().toNumber(), 42);
            value.release();
        }
        // The flag must be off again after every outcome. If it stayed on, each later close would
        // be deferred.
        EXPECT_FALSE(f.stream->inStatusDispatch);
    }
}

// The codes System.onStatus was called with; it returns true for the codes that end in "Found".
std::vector<std::string> g_systemCodes;
// Records only calls whose object has a code. For codes that do not end in "Found" the result is
// left untouched, so the caller sees undefined and not false.
void recordSystemStatus(NativeCallInfo* info)
{
    ScriptObject* status = info->argc > 0 ? objectOf(info->args[0].unboxed()) : nullptr;
    ScriptAtom code;
    if (status && getMemberOf(*info->player, status, info->player->classic().intern("code"), &code)) {
        g_systemCodes.push_back(utf8TextOf(code));
        if (g_systemCodes.back().ends_with("Found"))
            info->result.setBoolean(true);
    }
    code.release();
}

// Without an older-model connection object to hear it, a stream's unhandled error goes to the
// global System object's "onStatus"; a System without one, or none at all, takes nothing.
TEST(NetStreamStatus, TheConnectionsUnhandledErrorsReachSystemOnStatus)
{
    DispatchFixture f(true, false);
    ClassicPlayer& p = f.classic.player;
    // Takes away the handler that the fixture installed, so the stream itself cannot be what
    // handles the error.
    setMemberNumber(f.streamObject, "onStatus", 1);
    ScriptObject* global = getGlobalObject(p, true);
    ASSERT_NE(global, nullptr);
    ScriptObject* info = ScriptObject::newScriptObject(p, 0);
    setMemberString(info, "code", "NetStream.Play.StreamNotFound");
    setMemberString(info, "level", "error");
    g_systemCodes.clear();
    // The qualified name calls StreamPlayer's own implementation without virtual dispatch, so the
    // test player's canned answer does not get in the way.
    EXPECT_FALSE(f.player.StreamPlayer::connectionStatus(*f.stream, info, true)) << "no System";
    ScriptObject* system = ScriptObject::newScriptObject(p, 0);
    // The object is looked up by name in the global object at each delivery: the same call found
    // nothing a moment ago and finds a System without a handler now.
    SetMemberByName(global, "System", objectAtom(system), 0);
    EXPECT_FALSE(f.player.StreamPlayer::connectionStatus(*f.stream, info, true)) << "no handler";
    EXPECT_TRUE(g_systemCodes.empty());
    addNativeFunction(p, system, "onStatus", &recordSystemStatus, 0);
    // The handler's true answers only a caller that wants the result.
    EXPECT_FALSE(f.player.StreamPlayer::connectionStatus(*f.stream, info, false));
    EXPECT_TRUE(f.player.StreamPlayer::connectionStatus(*f.stream, info, true));
    setMemberString(info, "code", "NetStream.Play.Failed");
    EXPECT_FALSE(f.player.StreamPlayer::connectionStatus(*f.stream, info, true)) << "a handler answering undefined";
    // The first code appears twice, although the first of those calls returned false. The handler
    // therefore runs whether or not the caller wants its answer.
    EXPECT_EQ(g_systemCodes,
        (std::vector<std::string> {
            "NetStream.Play.StreamNotFound", "NetStream.Play.StreamNotFound", "NetStream.Play.Failed" }));
}

// An attached audio output that keeps the first byte of each message it takes.
struct RecordingAudioOutput final : StreamAudioOutput {
    // Takes over the reference to the message and keeps it, which lets a test compare the pointers
    // later. An empty message is noted as -1, a value that no byte can have.
    void receiveMessage(MediaMessage* message) override
    {
        firstBytes.push_back(message->length() ? message->data()[0] : -1);
        messages.push_back(message);
    }
    // Gives back the references taken above. Until then the kept messages count as live.
    ~RecordingAudioOutput() override
    {
        for (MediaMessage* message : messages)
            message->release();
    }
    std::vector<int32_t> firstBytes;
    std::vector<MediaMessage*> messages;
};

TEST(NetStreamEntryPoints, AudioOutputsTakeOnlyPlayableAudio)
{
    StreamFixture f;
    // Both are declared after the fixture and destroyed before it, so they are removed from the
    // stream before the test ends.
    RecordingAudioOutput first, last;
    f.stream.addAudioOutput(&first, nullptr, false);
    f.stream.addAudioOutput(&last, nullptr, false);
    const int64_t before = MediaMessage::liveBytes();
    // The upper four bits of an FLV audio byte name the sound format. Formats 12 and 9 are refused
    // here, whereas 10 and 11 in the messages further down, 0xAF and 0xB2, are passed on.
    for (uint8_t byte : { uint8_t(0xC2), uint8_t(0x90), uint8_t(0x9F) })
        f.stream.routeToAudioOutputs(makeMessage(8, 0, { byte, 1, 2, 3 }));
    EXPECT_TRUE(first.firstBytes.empty());
    EXPECT_TRUE(last.firstBytes.empty());
    EXPECT_EQ(MediaMessage::liveBytes(), before) << "the refused messages were released";
    MediaMessage* aac = makeMessage(8, 0, { 0xAF, 1, 2, 3 });
    f.stream.routeToAudioOutputs(aac);
    f.stream.routeToAudioOutputs(makeMessage(8, 0, { 0xB2, 1 }));
    EXPECT_EQ(first.firstBytes, (std::vector<int32_t> { 0xAF, 0xB2 }));
    EXPECT_EQ(last.firstBytes, (std::vector<int32_t> { 0xAF, 0xB2 }));
    // Handing over the original at the end of the list saves one copy. It also means that the
    // router must not touch the message after the last output has taken it.
    EXPECT_EQ(last.messages[0], aac) << "the last output takes the message itself";
    EXPECT_NE(first.messages[0], aac) << "the others a copy";
    f.stream.removeAudioOutput(&first);
    f.stream.removeAudioOutput(&last);
    f.stream.routeToAudioOutputs(makeMessage(8, 0, { 0xAF, 1 }));
    // With no output left the message goes nowhere, and the list keeps its two earlier entries.
    EXPECT_EQ(last.firstBytes.size(), 2u);
}

TEST(NetStreamEntryPoints, ResyncSeekSeeksToTheCurrentTimeAndLiveMessagesSwitchToZeroBuffer)
{
    DispatchFixture f;
    f.command("play", { f.text("file:///clip.flv") });
    ASSERT_EQ(f.player.sources.size(), 1u);
    RecordingMediaSource& source = *f.player.sources[0];
    f.stream->time = 2.5;
    // A resync that is under way without a target has no valid time to seek to, so the request is
    // held back and 2.5 s is not used.
    f.stream->timeResync = true;
    f.stream->resyncTargetMs = -1;
    f.stream->resyncSeek();
    EXPECT_TRUE(source.seekTargets.empty()) << "a resync without a target is pending";
    f.stream->timeResync = false;
    f.stream->resyncSeek();
    // With the resync over, the current 2.5 s become a seek to 2500 ms.
    EXPECT_EQ(source.seekTargets, (std::vector<uint32_t> { 2500 }));
    f.stream->appendBytesMode = true;
    f.stream->resyncSeek();
    EXPECT_EQ(source.seekTargets.size(), 1u) << "appended bytes are not seeked again";

    EXPECT_FALSE(f.stream->zeroBufferMode);
    // Nobody asked for zero-buffer mode here. The arrival of a live message is what switches it
    // on.
    f.stream->pushLiveMessage(makeMessage(9, 0, { 0x17, 1 }));
    EXPECT_TRUE(f.stream->zeroBufferMode);
}

} // namespace
} // namespace tapestry::nstest

namespace tapestry::nstest {
namespace {

// An outgoing command as text: its AMF0 values (strings, numbers, booleans, null) joined by blanks.
std::string commandText(const MediaMessage* message)
{
    const uint8_t* p = message->data();
    const uint8_t* end = p + message->length();
    std::string text;
    // Each pass reads one marker and its value and moves p past both. A value whose bytes are
    // incomplete falls through to the last branch and ends the text.
    while (p < end) {
        if (!text.empty())
            text += ' ';
        uint8_t marker = *p++;
        if (marker == 0x02 && end - p >= 2) {
            // The length is two bytes with the high one first: 0, 5 announces the five characters
            // of "pause". The append is limited to what the message still holds.
            size_t n = size_t(p[0]) << 8 | p[1];
            p += 2;
            text.append(reinterpret_cast<const char*>(p), std::min<size_t>(n, size_t(end - p)));
            p += n;
        } else if (marker == 0x00 && end - p >= 8) {
            // AMF0 numbers are doubles with the most significant byte first. Shifting the bytes
            // into an integer gives the right value whatever the host's byte order, and memcpy
            // then reinterprets the bits.
            uint64_t bits = 0;
            for (int32_t i = 0; i < 8; ++i)
                bits = bits << 8 | p[i];
            p += 8;
            double value;
            std::memcpy(&value, &bits, sizeof value);
            char number[32];
            // %g writes whole numbers without a decimal point, so 5000 reads "5000". It keeps six
            // significant digits, so values from a million upwards would appear in exponent form
            // in an expected string.
            std::snprintf(number, sizeof number, "%g", value);
            text += number;
        } else if (marker == 0x01 && p < end) {
            text += *p++ ? "true" : "false";
        } else if (marker == 0x05) {
            text += "null";
        } else {
            // The length of an unknown value is not known, so the rest cannot be read. A command
            // with an object argument therefore ends in "?".
            text += "?";
            break;
        }
    }
    return text;
}

// Nothing takes messages out of the queue in these tests, so the list keeps growing and each check
// sees the earlier commands too, oldest first.
std::vector<std::string> sentCommands(NetStreamCore& stream)
{
    std::vector<std::string> texts;
    for (MediaMessage* message : stream.outgoingChannels[2]->outgoing)
        texts.push_back(commandText(message));
    return texts;
}

TEST(ServerStreamController, Play2TransitionsBecomePlays)
{
    // named, withStart and withLen decide which members the options object gets. A transition of
    // null leaves that member out, which is not the same as giving an empty one.
    struct Case {
        const char* transition;
        bool withStart;
        bool withLen;
        bool named;
        const char* sent;
    };
    // start and len are given as 5 and 7 seconds and sent as 5000 and 7000. A missing start is
    // sent as -2, and a missing len as -1 when something follows it. Only append adds a closing
    // false. Both "stop" and a reset without a name become a play of false, and an unknown
    // transition goes out as play2 with the options object.
    const Case cases[] = {
        { "append", true, false, true, "play 0 null live1 5000 -1 false" },
        { "append", false, true, true, "play 0 null live1 -2 7000 false" },
        { nullptr, false, true, true, "play 0 null live1 -2 7000" },
        { "reset", true, true, true, "play 0 null live1 5000 7000" },
        { "stop", true, false, true, "play 0 null false" },
        { "reset", false, false, false, "play 0 null false" },
        { "swap", false, false, true, "play2 0 null ?" },
    };
    for (const Case& c : cases) {
        DispatchFixture f(false);
        ScriptObject* options = ScriptObject::newScriptObject(f.classic.player, 0);
        f.classic.fixture.rooted[2] = options;
        if (c.named)
            setMemberString(options, "streamName", "live1");
        if (c.transition)
            setMemberString(options, "transition", c.transition);
        if (c.withStart)
            setMemberNumber(options, "start", 5);
        if (c.withLen)
            setMemberNumber(options, "len", 7);
        f.command("play2", { objectAtom(options) });
        std::vector<std::string> sent = sentCommands(*f.stream);
        ASSERT_EQ(sent.size(), 1u) << (c.transition ? c.transition : "none");
        EXPECT_EQ(sent[0], c.sent);
    }
}

TEST(ServerStreamController, Play2SwitchOffsets)
{
    DispatchFixture f(false);
    // The stream stands at 4 s, so an offset of 2 lies in the past. It is refused locally, and
    // nothing is sent.
    f.stream->time = 4;
    ScriptObject* options = ScriptObject::newScriptObject(f.classic.player, 0);
    f.classic.fixture.rooted[2] = options;
    setMemberString(options, "streamName", "b");
    setMemberString(options, "transition", "switch");
    setMemberNumber(options, "offset", 2);
    f.command("play2", { objectAtom(options) });
    EXPECT_TRUE(sentCommands(*f.stream).empty());
    ASSERT_FALSE(f.peer.statuses.empty());
    EXPECT_EQ(f.peer.statuses.back(), "NetStream.Play.Failed [Switch offset is earlier than current stream time]");
    // A negative offset is worked out here and the command goes to the server.
    setMemberNumber(options, "offset", -1);
    f.command("play2", { objectAtom(options) });
    EXPECT_EQ(sentCommands(*f.stream).size(), 1u);
    EXPECT_TRUE(f.stream->bufferManager.switchPending);
    ScriptAtom offset;
    getMemberOf(f.classic.player, options, f.classic.player.classic().intern("offset"), &offset);
    // The offset was -1 and is now 4, the current stream time. The replacement is written into the
    // script's own options object.
    EXPECT_DOUBLE_EQ(offset.unboxed().toNumber(), 4);
}

// A playing server stream with bufferTime and the given span of recorded video key frames.
void fillBuffer(DispatchFixture& f, uint32_t spanMs, uint32_t stepMs)
{
    // Both ends are included, so a span of 3000 with steps of 500 gives seven messages. The step
    // must be above 0, or the loop would not end.
    BufferManager& buffer = f.stream->bufferManager;
    for (uint32_t t = 0; t <= spanMs; t += stepMs)
        buffer.enqueue(makeMessage(9, t, { 0x12, 1, 0, 0, 0 }), true);
}

TEST(ServerStreamController, ASeekToTheCurrentTimeInsideTheBufferSendsSeekRaw)
{
    DispatchFixture f(false);
    // In-buffer seeking takes effect only with a bufferTime, so both settings are needed before
    // the seek below can be served from the buffer.
    f.call(kSetBufferTime, { f.number(1) });
    f.call(kSetInBufferSeek, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    f.stream->mode = 2;
    // 1 s is the same position as the 1000 ms target of the first seek and lies inside the span of
    // 0 to 3000 ms that is filled next.
    f.stream->time = 1;
    fillBuffer(f, 3000, 500);
    f.command("seek", { f.number(1000) });
    std::vector<std::string> sent = sentCommands(*f.stream);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "seekRaw 0 null 1000");
    EXPECT_EQ(f.stream->stepTargetMs, 1000);

    // Outside what is buffered the seek goes to the server as it is, and the buffer empties.
    f.command("seek", { f.number(9000) });
    sent = sentCommands(*f.stream);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], "seek 0 null 9000");
    EXPECT_EQ(f.stream->bufferManager.queueLength(1), 0);
    // The buffer's timestamp is moved to the target, so that what arrives next is measured from
    // 9000 and not from the discarded messages.
    EXPECT_EQ(f.stream->bufferManager.lastTimestamp, 9000u);
    // The feeder is stopped before the fixture begins to take the stream apart.
    f.stream->stopDataFeeder();
}

// The play of a name is a telemetry record with the name; a resume with a decode pipeline draws the
// attached video's paused picture again.
TEST(ServerStreamController, APlayIsATelemetryRecordAndAResumeRedrawsTheVideo)
{
    // Overrides both ways of reporting and puts them in one list, so that a span without a value
    // could not slip by unseen.
    struct NamedSink final : TelemetrySink {
        uint64_t currentTime() override { return 5; }
        void reportSpan(const char* label, uint64_t, bool, int) override { records.push_back(label); }
        void reportSpanValue(const char* label, uint64_t, const char* value, bool, int) override
        {
            records.push_back(std::string(label) + " " + (value ? value : "-"));
        }
        std::vector<std::string> records;
    } sink;
    sink.enabled = 1;
    DispatchFixture f(false);
    f.player.telemetrySink = &sink;
    f.command("play", { f.text("clip") });
    // An empty name leaves no record, which is why the list below holds the first play alone.
    f.command("play", { f.text("") });
    EXPECT_EQ(sink.records, std::vector<std::string> { ".network.rtmp.play clip" });
    f.player.telemetrySink = nullptr;

    f.call(kSetBufferTime, { f.number(1) });
    f.stream->bufferManager.recorded = true;
    TestVideoOutput video;
    // Put into the list directly, which avoids the calls that addVideoOutput would make on the
    // video and keeps its count of invalidations at zero.
    f.stream->videoOutputs.push_back(&video);
    // Handed over to the stream, as the test does not delete it. Its presence is what makes a
    // resume redraw the picture.
    f.stream->decodePipeline = new MediaCodec();
    f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_EQ(video.invalidations, 0);
    f.stream->pipelineStatus.drained = true;
    f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    EXPECT_EQ(video.invalidations, 1);
    EXPECT_FALSE(f.stream->pipelineStatus.drained) << "what the pipeline reported before the pause is gone";
    f.stream->stopDataFeeder();
    // The list holds plain pointers, and the video is a local that goes before the fixture, so the
    // entry is removed here.
    f.stream->videoOutputs.clear();
}

TEST(ServerStreamController, PausingARecordedStreamAndThePausedBufferLimit)
{
    struct Case {
        uint32_t bufferedMs;
        const char* sent;
        bool serverSending;
    };
    // bufferTime 10 s: the limit of a pause that lets the server go on is max(600000, 20000) ms.
    const Case cases[] = { { 700000, "pause 0 null true", false }, { 50000, "pauseRaw 0 null true 2000", true } };
    // 700000 ms buffered is over the limit of 600000, so the server is told to stop at once. 50000
    // ms is below it, so only a pauseRaw goes out and the server keeps filling the buffer.
    for (const Case& c : cases) {
        DispatchFixture f(false);
        f.call(kSetBufferTime, { f.number(10) });
        f.stream->mode = 2;
        // The position of 2.7 s appears in the pauseRaw command as 2000: it is cut to whole
        // seconds before being turned into milliseconds.
        f.stream->time = 2.7;
        f.stream->bufferManager.recorded = true;
        fillBuffer(f, c.bufferedMs, 10000);
        f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kTrue) });
        std::vector<std::string> sent = sentCommands(*f.stream);
        ASSERT_EQ(sent.size(), 1u) << c.bufferedMs;
        EXPECT_EQ(sent[0], c.sent);
        // The cast relies on the fixture having been made with a server connection and on a
        // command having already created the controller.
        auto* controller = static_cast<ServerStreamController*>(f.stream->controller);
        EXPECT_EQ(controller->serverSending, c.serverSending);
        EXPECT_TRUE(f.stream->paused);
        if (!c.serverSending)
            continue;
        // While paused the server keeps sending; at min(max(2 x bufferTime, 60 s), maxPauseBufferTime)
        // buffered one "pause" goes out.
        f.stream->controller->tick();
        // With 50 s buffered, the tick stays below the limit and sends nothing more.
        EXPECT_EQ(sentCommands(*f.stream).size(), 1u);
        // With a bufferTime of 10 s the limit is the larger of 20 s and 60 s, capped by the
        // maximum of 600 s. A span of 60000 ms just reaches it.
        fillBuffer(f, 60000, 10000);
        f.stream->bufferManager.lastTimestamp = 60000;
        f.stream->controller->tick();
        // The second tick is still at the limit but finds that the server has already been
        // stopped, so the count stays at 2.
        f.stream->controller->tick();
        sent = sentCommands(*f.stream);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], "pause 0 null true 60000");
        EXPECT_FALSE(controller->serverSending);
        EXPECT_EQ(f.stream->bufferManager.pendingPauseNotices, 1);

        // Resuming: the server hears pause false from the last timestamp.
        f.command("pause", { ScriptAtom::fromBits(ScriptAtom::kFalse) });
        sent = sentCommands(*f.stream);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[2], "pause 0 null false 60000");
        EXPECT_TRUE(f.stream->bufferManager.resumeInBuffer);
        f.stream->stopDataFeeder();
    }
}

TEST(ServerStreamController, ZeroBufferModeMovesTheQueuesToTheLiveDelayTrackerAndBack)
{
    DispatchFixture f(false);
    f.call(kSetBufferTime, { f.number(2) });
    f.stream->mode = 2;
    BufferManager& buffer = f.stream->bufferManager;
    // One message of each kind, typed 8, 9 and 18, which go to queues 0, 1 and 2. They have
    // different lengths and times, so that each number below can be traced to one of them.
    buffer.enqueue(makeMessage(8, 100, { 0x2E, 1, 2, 3 }), true);
    buffer.enqueue(makeMessage(9, 150, { 0x12, 1, 0, 0, 0 }), true);
    buffer.enqueue(makeMessage(18, 120, { 2, 0, 1, 'x' }), true);
    EXPECT_DOUBLE_EQ(f.stream->bufferByteLength(0, false), 4);
    // Setting the first bufferTime may have sent a control message of its own. It is dropped so
    // that only the switch to zero is counted.
    f.connection.controlMessages.clear();
    f.call(kSetBufferTime, { f.number(0) });
    EXPECT_TRUE(f.stream->zeroBufferMode);
    EXPECT_EQ(buffer.queueLength(0) + buffer.queueLength(1) + buffer.queueLength(2), 0);
    LiveDelayTracker& tracker = f.stream->liveDelayTracker;
    // The earliest message is at 100 ms and the latest at 150, which makes 50. The order in which
    // they were queued plays no part.
    EXPECT_EQ(tracker.span(), 50u);
    // The info numbers read the tracker now.
    EXPECT_DOUBLE_EQ(f.stream->bufferByteLength(1, false), 5);
    // A queue with a single message has no span of its own, yet it reads as 1 ms and not as zero.
    EXPECT_DOUBLE_EQ(f.stream->bufferLength(2, false), 0.001);
    ASSERT_EQ(f.connection.controlMessages.size(), 1u);
    // Event type 3 with stream id 0 and length 0: the server hears about the change to zero even
    // though no stream id has been given yet.
    EXPECT_EQ(f.connection.controlMessages[0], (std::vector<uint8_t> { 0, 3, 0, 0, 0, 0, 0, 0, 0, 0 }));

    // Leaving it, data and video go back to the buffer manager; the tracker keeps the audio.
    f.call(kSetBufferTime, { f.number(1) });
    EXPECT_FALSE(f.stream->zeroBufferMode);
    EXPECT_EQ(buffer.queueLength(1), 1);
    EXPECT_EQ(buffer.queueLength(2), 1);
    EXPECT_TRUE(tracker.empty(1));
    // The audio is not moved back with the rest. Code that runs after the switch has to expect
    // sound still waiting in the tracker while the mode is already off.
    EXPECT_FALSE(tracker.empty(0));
}

TEST(ServerStreamController, APublishersInfoNumbersAreItsPublishQueues)
{
    DispatchFixture f(false);
    f.stream->mode = 1;
    f.call(kSetBufferTime, { f.number(1) });
    f.stream->publishQueue.setStreamId(3);
    // The lengths differ, three and four bytes, so the 7 below can only come from counting both
    // messages.
    f.stream->publishQueue.push(makeMessage(9, 0, { 0x12, 1, 0 }));
    f.stream->publishQueue.push(makeMessage(9, 400, { 0x22, 1, 0, 0 }));
    EXPECT_DOUBLE_EQ(f.stream->bufferByteLength(1, false), 7);
    // The span runs from the first message at 0 to the last at 400 ms and is reported in seconds.
    EXPECT_DOUBLE_EQ(f.stream->bufferLength(1, false), 0.4);
    EXPECT_DOUBLE_EQ(f.stream->bufferByteLength(0, false), 0);
}

TEST(ServerStreamController, TransmitSendsOnlyChanges)
{
    DispatchFixture f(false);
    // Any command makes the stream's controller.
    f.call(kSetInBufferSeek, { ScriptAtom::fromBits(ScriptAtom::kFalse) });
    ASSERT_NE(f.stream->controller, nullptr);
    f.stream->bufferManager.lastTimestamp = 1500;
    // The stream starts out as transmitting, so asking for that again sends nothing.
    f.stream->controller->transmit(true);
    EXPECT_TRUE(sentCommands(*f.stream).empty());
    f.stream->controller->transmit(false);
    // A repeat of the state just set. The expected list has one stopTransmit, not two, and each
    // command carries the last timestamp of 1500.
    f.stream->controller->transmit(false);
    f.stream->controller->transmit(true);
    EXPECT_EQ(sentCommands(*f.stream),
        (std::vector<std::string> { "stopTransmit 0 null false 1500", "startTransmit 0 null false 1500" }));
}

} // namespace
} // namespace tapestry::nstest

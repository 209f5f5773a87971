// The older model's Camera (2102) and Microphone (2104) as a player with the platform API library
// runs them: reached through the model's native class table, over the player's capture devices from
// its platform factory; argument conversion and rounding, the read-only properties on the classes'
// prototypes, and the lookups.

#include "runtime/api/natives/ClassicMicrophoneBinding.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/media/Microphone.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamMicrophone.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/ToneMicrophone.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace tapestry {
namespace {

// These class numbers go first into harness.call, and the second argument picks a method within
// the class. For both classes 200 looks a device up and gives its object, and 201 gives the list
// of names; these two are called with a null object, while the low numbers act on the object
// passed third.
constexpr uint32_t kCamera = 2102;
constexpr uint32_t kMicrophone = 2104;

// A device that records the modes asked of it.
class RecordingDevice final : public PlatformCamera {
public:
    void start() override { }
    void idle() override { }
    void beginCapture() override { }
    void stop(bool) override { }
    // The reply is the same single mode whatever was asked, so a test reads what the binding asked
    // for from requests and never from the answer.
    void requestMode(const CameraModeRequest& request, std::vector<CameraMode>& modes) override
    {
        requests.push_back(request);
        modes = { { 640, 480, 30 } };
    }
    bool copyNewestFrame(uint8_t*, int32_t, int32_t) override { return false; }
    std::vector<CameraModeRequest> requests;
};

class OneCamera final : public CameraDeviceSource {
public:
    // Both members exist by the time the body runs, so the device's address can be handed over.
    // The device is declared before the camera and so is destroyed after it, which keeps that
    // pointer good for the camera's whole life.
    OneCamera() { camera.init(&device); }
    void refresh() override { }
    // The pointer leads into this object, so it is good only as long as the source lives.
    std::vector<CoreCamera*> cameras() override { return { &camera }; }
    std::string platformName(const CoreCamera&) override { return "Front Camera"; }
    RecordingDevice device;
    CoreCamera camera { "0" };
};

using test::OneMicrophone;
using test::ToneRecorder;

class Devices final : public CaptureDeviceService {
public:
    explicit Devices(CorePlayer* player)
        : CaptureDeviceService(player)
    {
    }
    MicrophoneInstanceManager* microphones() override { return &microphoneInstances; }
    CameraInstanceManager* cameras() override { return &cameraInstances; }
    OneCamera cameraSource;
    // Built from cameraSource, which must therefore stay declared above it: members are
    // constructed in declaration order and destroyed in reverse. The same holds for
    // microphoneInstances and microphoneManager below.
    CameraInstanceManager cameraInstances { cameraSource, nullptr };
    OneMicrophone microphoneManager;
    MicrophoneInstanceManager microphoneInstances { microphoneManager };
};

class DevicesFactory final : public PlayerPlatformFactory {
public:
    // The fixture's devices() casts the player's service back to Devices, so this must go on
    // returning that type.
    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override
    {
        return std::make_unique<Devices>(player);
    }
};

// The body can stay empty because the camera and microphone objects in these tests come from the
// lookups, method 200, and not from running a constructor.
void emptyConstructor(NativeCallInfo*) { }

// What "onActivity" heard, as text.
std::vector<std::string> s_activity;
// A call without arguments is recorded as "none", so it can't pass for a "true" or "false". The
// list outlives a single test, so a test that reads it has to clear it first.
void recordActivity(NativeCallInfo* info)
{
    s_activity.push_back(info->argc > 0 ? test::atomText(*info->player, info->args[0]) : "none");
}

class ClassicCaptureTest : public test::PlayerCoreTest {
protected:
    // The player belongs to the base class and is complete before this initializer list runs. The
    // factory goes in before a test body can ask for the capture devices, so the service that
    // devices() finds is the one made by DevicesFactory.
    ClassicCaptureTest()
        : classic(*player.classicPlayer())
        , harness(classic)
    {
        player.installPlatformFactory(std::make_unique<DevicesFactory>());
        makeRemoteContext();
        // The classes as the model's library defines them: constructors with prototypes.
        for (const char* name : { "Camera", "Microphone" }) {
            ScriptAtom constructor;
            makeNativeClass(&constructor, classic, &emptyConstructor, 0, nullptr, nullptr);
            SetMemberByName(getGlobalObject(classic, true), name, constructor, 0);
        }
    }
    // The body runs before the base class is destroyed, so the player is still there to let go of
    // the factory.
    ~ClassicCaptureTest() override { player.installPlatformFactory(nullptr); }

    // The cast is unchecked. It holds because the factory installed in the constructor makes
    // nothing but Devices.
    Devices& devices() { return static_cast<Devices&>(player.captureDevices()); }
    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(classic, value);
        return atom;
    }
    ScriptAtom text(const char* chars) { return tapestry::stringAtom(classic, chars); }
    // What GetMemberByName returns is ignored. For a property that isn't there the tests expect
    // the atom to come back undefined, as with "nativeModes" on a camera.
    ScriptAtom member(ScriptObject* object, const char* name)
    {
        ScriptAtom value;
        GetMemberByName(classic, object, name, &value);
        return value;
    }
    std::string memberText(ScriptObject* object, const char* name)
    {
        return test::atomText(classic, member(object, name));
    }

    // Declared before the harness, which is constructed from it.
    ClassicPlayer& classic;
    test::NativeCallHarness harness;
};

TEST_F(ClassicCaptureTest, CameraMethodsRoundTheirArgumentsAndNeedThemAll)
{
    ScriptObject* camera = objectOf(harness.call(kCamera, 200, nullptr));
    ASSERT_NE(camera, nullptr);
    // A reference into the fixture's device, so it shows the requests made by later calls too.
    std::vector<CameraModeRequest>& requests = devices().cameraSource.device.requests;
    // The lookup may already have asked the device for a mode, so the test counts from here and
    // not from zero.
    const size_t before = requests.size();
    // The halves and fractions show the rounding: 320.5 becomes 321 and 240.4 becomes 240. Three
    // arguments are enough; with the fourth left out, favorArea is true.
    harness.call(kCamera, 0, camera, { number(320.5), number(240.4), number(15) });
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().width, 321);
    EXPECT_EQ(requests.back().height, 240);
    EXPECT_EQ(requests.back().fps, 15);
    EXPECT_TRUE(requests.back().favorArea);
    // Two arguments: nothing.
    harness.call(kCamera, 0, camera, { number(100), number(100) });
    // The count hasn't moved, so the short call was dropped whole and not filled up with a default
    // rate.
    EXPECT_EQ(requests.size(), before + 1);
    // NaN counts as 0, which the mode's clamp makes 1.
    harness.call(kCamera, 0, camera,
        { number(std::numeric_limits<double>::quiet_NaN()), number(-2.5), number(10),
            ScriptAtom::fromBits(ScriptAtom::kFalse) });
    // The height takes the same path from the other side: -2.5 is below the range and also ends at
    // 1. The explicit false in fourth place turns favorArea off, where leaving it out gave true.
    EXPECT_EQ(requests.back().width, 1);
    EXPECT_EQ(requests.back().height, 1);
    EXPECT_FALSE(requests.back().favorArea);
    // The timeout is left out and then reads 2000.
    harness.call(kCamera, 3, camera, { number(20) });
    EXPECT_EQ(memberText(camera, "motionLevel"), "20");
    EXPECT_EQ(memberText(camera, "motionTimeout"), "2000");
    // Here out of range and rounding meet in one call: -5 is raised to 0, and 49.5 is rounded up
    // to 50.
    harness.call(kCamera, 1, camera, { number(-5), number(49.5) });
    EXPECT_EQ(memberText(camera, "bandwidth"), "0");
    EXPECT_EQ(memberText(camera, "quality"), "50");
    // 500 is above the upper limit and is cut to 300.
    harness.call(kCamera, 2, camera, { number(500) });
    EXPECT_EQ(memberText(camera, "keyFrameInterval"), "300");
    harness.call(kCamera, 4, camera, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_EQ(memberText(camera, "loopback"), "true");
}

TEST_F(ClassicCaptureTest, CameraPropertiesAreReadOnlyAndTheLookupBindsTheInstance)
{
    ScriptObject* camera = objectOf(harness.call(kCamera, 200, nullptr, { text("0") }));
    ASSERT_NE(camera, nullptr);
    // The default request, smaller than the device's one mode.
    EXPECT_EQ(memberText(camera, "width"), "160");
    EXPECT_EQ(memberText(camera, "height"), "120");
    EXPECT_EQ(memberText(camera, "fps"), "15");
    EXPECT_EQ(memberText(camera, "activityLevel"), "-1");
    EXPECT_EQ(memberText(camera, "muted"), "false");
    EXPECT_EQ(memberText(camera, "name"), "Front Camera");
    EXPECT_EQ(memberText(camera, "index"), "0");
    EXPECT_TRUE(member(camera, "nativeModes").isUndefined());
    // The write goes through the ordinary member path and is dropped without an error, so the
    // width still reads 160 and not 10.
    SetMemberByName(camera, "width", number(10), 0);
    EXPECT_EQ(memberText(camera, "width"), "160");
    // The same name from the same origin: another object, bound to the same instance.
    ScriptObject* again = objectOf(harness.call(kCamera, 200, nullptr, { text("0") }));
    ASSERT_NE(again, nullptr);
    // Cameras differ from microphones here: a repeated microphone lookup gives the same object
    // while its instance lives, but a repeated camera lookup makes a new object and shares the
    // instance.
    EXPECT_NE(again, camera);
    EXPECT_EQ(devices().cameraInstances.instances().size(), 1u);
    // A name without a camera gives null; the names list the device.
    EXPECT_EQ(test::atomText(classic, harness.call(kCamera, 200, nullptr, { text("3") })), "null");
    // The list is an object whose elements are read by their index as a name, here "0".
    ScriptObject* names = objectOf(harness.call(kCamera, 201, nullptr));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(memberText(names, "0"), "Front Camera");
    // An object bound to nothing: the methods do nothing.
    ScriptObject* plain = ScriptObject::newScriptObject(classic, 0);
    harness.call(kCamera, 4, plain, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    // Read from the core camera itself, because the unbound object has no instance to report
    // through. The same method 4 with true does turn loopback on for a bound object.
    EXPECT_FALSE(devices().cameraSource.camera.loopback());
}

// What the "onActivity" methods of the test's objects were called with: the object and the argument.
std::vector<std::pair<ScriptObject*, bool>> g_activityCalls;

// The object is stored beside the argument because the test has two camera objects and must tell
// which one was called. The argument count is tested first, so args[0] is not read when there is
// none; such a call is recorded as false.
void recordObjectActivity(NativeCallInfo* info)
{
    g_activityCalls.emplace_back(
        objectOf(info->thisAtom), info->argc >= 1 && scriptAtomToBoolean(*info->player, info->args[0]));
}

TEST_F(ClassicCaptureTest, TheNewestCameraObjectHearsActivityThroughItsOnActivityMethod)
{
    g_activityCalls.clear();
    ScriptObject* first = objectOf(harness.call(kCamera, 200, nullptr));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(devices().cameraInstances.instances().size(), 1u);
    // The instance stays the same through the second lookup below, so the reference is kept, while
    // target is read through it afresh at each use, since a lookup can change which object hears
    // the events.
    CameraInstance& instance = *devices().cameraInstances.instances().front();
    ASSERT_NE(instance.target, nullptr);
    // No method yet: the instance measures no activity for it, and a change calls nothing.
    EXPECT_FALSE(instance.target->hasActivityListener());
    instance.target->dispatchActivity(true);
    EXPECT_TRUE(g_activityCalls.empty());
    // The method is added after the object was bound, and the listener is reported straight away.
    // So whether there is a listener depends on the object's members when asked, not on what it
    // had at the lookup.
    addNativeFunction(classic, first, "onActivity", &recordObjectActivity, 0);
    EXPECT_TRUE(instance.target->hasActivityListener());
    instance.target->dispatchActivity(true);
    instance.target->dispatchActivity(false);
    ASSERT_EQ(g_activityCalls.size(), 2u);
    EXPECT_EQ(g_activityCalls[0], std::make_pair(first, true));
    EXPECT_EQ(g_activityCalls[1], std::make_pair(first, false));
    // A second lookup of the same camera: its object takes the events, the first hears no more.
    ScriptObject* second = objectOf(harness.call(kCamera, 200, nullptr));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(devices().cameraInstances.instances().size(), 1u);
    // False although the first object still has its method: the events now go to the second
    // object, which has none yet.
    EXPECT_FALSE(instance.target->hasActivityListener());
    addNativeFunction(classic, second, "onActivity", &recordObjectActivity, 0);
    instance.target->dispatchActivity(true);
    // One more entry, not two: had the first object still been listening, there would be four.
    ASSERT_EQ(g_activityCalls.size(), 3u);
    EXPECT_EQ(g_activityCalls[2], std::make_pair(second, true));
    // The older model has no frame event: the call is harmless.
    instance.target->dispatchVideoFrame();
    EXPECT_EQ(g_activityCalls.size(), 3u);
}

TEST_F(ClassicCaptureTest, MicrophoneCodecsAndTheirProperties)
{
    ScriptObject* microphone = objectOf(harness.call(kMicrophone, 200, nullptr));
    ASSERT_NE(microphone, nullptr);
    EXPECT_EQ(memberText(microphone, "name"), "Built-in");
    EXPECT_EQ(memberText(microphone, "index"), "0");
    // 21.6 reads back as 22, with the codec still at its default.
    harness.call(kMicrophone, 1, microphone, { number(21.6) });
    EXPECT_EQ(memberText(microphone, "rate"), "22");
    EXPECT_EQ(memberText(microphone, "codec"), "nellymoser");
    // The name is matched in spite of its capital letter and reads back in lower case. Changing
    // the codec also moves the rate, from the 22 set above to 16.
    harness.call(kMicrophone, 4, microphone, { text("Speex") });
    EXPECT_EQ(memberText(microphone, "codec"), "speex");
    EXPECT_EQ(memberText(microphone, "rate"), "16");
    // An unknown name leaves the present codec in place and does not fall back to the default.
    harness.call(kMicrophone, 4, microphone, { text("mp3") });
    EXPECT_EQ(memberText(microphone, "codec"), "speex");
    // Only a string names a codec.
    harness.call(kMicrophone, 4, microphone, { number(1) });
    EXPECT_EQ(memberText(microphone, "codec"), "speex");
    // 150 is cut to 100, and the timeout that was left out reads 2000.
    harness.call(kMicrophone, 0, microphone, { number(150) });
    EXPECT_EQ(memberText(microphone, "silenceLevel"), "100");
    EXPECT_EQ(memberText(microphone, "silenceTimeout"), "2000");
    // Infinity ends at 0 and not at the upper end of the range, so it isn't treated as a very
    // large gain.
    harness.call(kMicrophone, 2, microphone, { number(std::numeric_limits<double>::infinity()) });
    EXPECT_EQ(memberText(microphone, "gain"), "0");
    harness.call(kMicrophone, 3, microphone, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_EQ(memberText(microphone, "useEchoSuppression"), "true");
    // Assigning the property changes nothing; the gain is set through method 2.
    SetMemberByName(microphone, "gain", number(80), 0);
    EXPECT_EQ(memberText(microphone, "gain"), "0");
    ScriptObject* names = objectOf(harness.call(kMicrophone, 201, nullptr));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(memberText(names, "0"), "Built-in");
    // An index outside the devices gives null.
    EXPECT_EQ(test::atomText(classic, harness.call(kMicrophone, 200, nullptr, { number(4) })), "null");
}

TEST_F(ClassicCaptureTest, AVersionNineMovieSeesNoCodecProperties)
{
    // The version is set before the lookup, so the object and its properties are first met under
    // version 9.
    player.setRootMovieVersion(9);
    ScriptObject* microphone = objectOf(harness.call(kMicrophone, 200, nullptr, { number(0) }));
    ASSERT_NE(microphone, nullptr);
    // The rate is still readable, which shows that the codec names alone are hidden and the object
    // is properly bound.
    EXPECT_EQ(memberText(microphone, "rate"), "8");
    for (const char* name : { "codec", "framesPerPacket", "encodeQuality" })
        EXPECT_TRUE(member(microphone, name).isUndefined()) << name;
}

TEST_F(ClassicCaptureTest, AMicrophoneObjectHearsItsActivityUntilItsInstanceGoes)
{
    MicrophoneInstanceManager& microphones = devices().microphoneInstances;
    ScriptObject* microphone = objectOf(harness.call(kMicrophone, 200, nullptr));
    ASSERT_NE(microphone, nullptr);
    // While the instance lives, a lookup for the same microphone gives its object; the default and
    // index 0 are two instances.
    EXPECT_EQ(objectOf(harness.call(kMicrophone, 200, nullptr)), microphone);
    // An explicit index 0 names the same device as the default but is kept as an instance of its
    // own, so the manager now holds two.
    ScriptObject* byIndex = objectOf(harness.call(kMicrophone, 200, nullptr, { number(0) }));
    ASSERT_NE(byIndex, nullptr);
    EXPECT_NE(byIndex, microphone);
    EXPECT_EQ(microphones.instances().size(), 2u);

    MicrophoneInstance* instance = findByAtom(microphones, objectAtom(microphone));
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->forDefault());
    EXPECT_FALSE(instance->platformApi());
    // The instance made last stands first in the manager's list, so front() is the one looked up
    // by index.
    EXPECT_EQ(findByAtom(microphones, objectAtom(byIndex)), microphones.instances().front());
    ScriptObject* camera = objectOf(harness.call(kCamera, 200, nullptr));
    // A camera object is bound as well, but to another kind of device, so being bound to something
    // must not be enough for a match.
    for (ScriptObject* other : { ScriptObject::newScriptObject(classic, 0), camera })
        EXPECT_EQ(findByAtom(microphones, objectAtom(other)), nullptr);
    EXPECT_EQ(findByAtom(microphones, number(3)), nullptr);

    // Activity reaches the object's "onActivity" on the tick, once per change.
    s_activity.clear();
    addNativeFunction(classic, microphone, "onActivity", &recordActivity, 0);
    // The flag is set by hand in place of a real change in sound. The first tick reports it and
    // the second finds nothing new, so the list holds one "false" and not two.
    instance->activityChanged = true;
    microphones.onTick();
    microphones.onTick();
    EXPECT_EQ(s_activity, std::vector<std::string> { "false" }) << "the device starts silent";

    // A revoked instance goes on the next tick: its object is bound to nothing and does nothing,
    // and the next lookup makes a new object.
    instance->revoke();
    // The object stops matching as soon as the instance is revoked, although the manager drops the
    // instance only on the tick below. The instance pointer must not be used after that tick.
    EXPECT_EQ(findByAtom(microphones, objectAtom(microphone)), nullptr);
    microphones.onTick();
    EXPECT_EQ(microphones.instances().size(), 1u);
    harness.call(kMicrophone, 1, microphone, { number(44) });
    // Both outcomes are accepted, a property that is gone or one with another value; what must not
    // happen is that the 44 just asked for took effect.
    EXPECT_TRUE(member(microphone, "rate").isUndefined() || memberText(microphone, "rate") != "44");
    ScriptObject* again = objectOf(harness.call(kMicrophone, 200, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, microphone);
    EXPECT_NE(findByAtom(microphones, objectAtom(again)), nullptr);
}

TEST_F(ClassicCaptureTest, AttachAudioPutsTheMicrophoneOnTheStream)
{
    MicrophoneInstanceManager& microphones = devices().microphoneInstances;
    ScriptObject* microphone = objectOf(harness.call(kMicrophone, 200, nullptr));
    ASSERT_NE(microphone, nullptr);
    MicrophoneInstance* instance = findByAtom(microphones, objectAtom(microphone));
    ASSERT_NE(instance, nullptr);
    ScriptObject* connection = ScriptObject::newScriptObject(classic, 0);
    connection->setKind(15);
    ASSERT_EQ(test::atomText(classic, harness.call(2100, 0, connection, { ScriptAtom::fromBits(ScriptAtom::kNull) })),
        "true");
    ScriptObject* stream = ScriptObject::newScriptObject(classic, 0);
    // The constructor call has no object of its own: the stream and its connection are passed as
    // the two arguments. It puts the engine on the stream, where netStreamOf finds it.
    harness.call(2101, kConstructClassic, nullptr, { objectAtom(stream), objectAtom(connection) });
    NetStreamCore* engine = netStreamOf(stream);
    ASSERT_NE(engine, nullptr);

    // Set before the microphone is attached, because attaching starts the capture and the recorder
    // has to be the one that gives a tone.
    devices().microphoneManager.makePlainRecorder = [](CoreMicrophone& device) { return new ToneRecorder(&device); };
    s_activity.clear();
    addNativeFunction(classic, microphone, "onActivity", &recordActivity, 0);
    harness.call(2101, kAttachAudio, stream, { objectAtom(microphone) });
    ASSERT_NE(engine->microphone, nullptr);
    EXPECT_EQ(engine->microphone->instance(), instance);
    EXPECT_EQ(instance->outputs(), 1);
    // The stream is a consumer: the capture runs, the tone is heard, and the object is told.
    EXPECT_TRUE(instance->device().isCapturing());
    // The tone takes real time to arrive, and the object is told on a tick, so the loop sleeps and
    // ticks until something was heard. It gives up after 400 steps of 5 ms, about two seconds, and
    // the check below then fails on an empty list.
    for (int32_t step = 0; step < 400 && s_activity.empty(); ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        devices().microphoneInstances.onTick();
    }
    EXPECT_EQ(s_activity, std::vector<std::string> { "true" });
    EXPECT_GT(std::stoi(memberText(microphone, "activityLevel")), 0);
    // Another value detaches it, and the capture has no consumer left.
    harness.call(2101, kAttachAudio, stream, { number(1) });
    EXPECT_EQ(engine->microphone, nullptr);
    EXPECT_EQ(instance->outputs(), 0);
    EXPECT_FALSE(instance->device().isCapturing());
    // Attached again, so that null is tested as a way to detach from a stream that really has a
    // microphone.
    harness.call(2101, kAttachAudio, stream, { objectAtom(microphone) });
    EXPECT_EQ(instance->outputs(), 1);
    harness.call(2101, kAttachAudio, stream, { ScriptAtom::fromBits(ScriptAtom::kNull) });
    EXPECT_EQ(instance->outputs(), 0);
    harness.call(2101, kClose, stream);
    harness.call(2100, 1, connection);
    // The stream's engine goes as collecting its object makes it go, while the player lives.
    NativeDataRelease release = stream->auxData().releaseCallback;
    ASSERT_NE(release, nullptr);
    stream->setNativeDataRelease(nullptr);
    stream->setNativeData(nullptr);
    release(stream, engine);
}

} // namespace
} // namespace tapestry

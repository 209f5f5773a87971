/*
 * Gives classic script code its camera and microphone objects and carries their calls to the
 * capture devices. Both routines use the same numbering: 200 looks up a device, 201 lists the
 * names, numbers from 100 read a property and lower ones change the device. A lookup makes a
 * script object that refers to a native instance, and a later call has to find that instance again
 * through the player before it can act. Events run the other way, from the instance through its
 * registered target to the script object, so a camera object that is released must first be cut
 * off from its instance.
 */
#include "runtime/api/natives/ClassicCapture.h"

#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/ClassicMicrophoneBinding.h"
#include "runtime/api/natives/MicrophoneClass.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/Microphone.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/SecurityContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

// The microphone routine tests for this same number, so both classes use 200 for the lookup and
// 201 for the names.
constexpr int32_t kGetCamera = 200;
constexpr int32_t kNames = 201;
// Entry i of a property table is read by method 100 + i: "quality", at position 5 of the camera
// table, arrives as method 105.
constexpr int32_t kFirstGetter = 100;
// The setter number of the read-only properties: no method has it, so an assignment does nothing.
constexpr int32_t kNoSetter = 1000;
// The root movie version from which a microphone shows its codec, frames per packet and quality.
constexpr int32_t kCodecPropertiesVersion = 10;

// The order is tied to the case numbers in cameraProperty. An entry inserted or moved here shifts
// the method number of those after it, and the switch must follow.
const char* const kCameraProperties[]
    = { "nativeModes", "keyFrameInterval", "bandwidth", "motionLevel", "motionTimeout", "quality", "loopback", "width",
          "height", "fps", "activityLevel", "muted", "currentFps", "name", "index" };
// The order is tied to the cases in microphoneProperty. The last three entries must also stay
// last, because newMicrophoneObject hides them by passing a count that is three smaller.
const char* const kMicrophoneProperties[] = { "index", "activityLevel", "name", "silenceLevel", "silenceTimeout",
    "rate", "gain", "useEchoSuppression", "muted", "codec", "framesPerPacket", "encodeQuality" };

// The cast is unchecked and relies on the display player being a CorePlayer. On null, the two
// class routines treat the device managers as null too and change no device.
CorePlayer* corePlayer(const NativeCallInfo* info)
{
    return info->player ? static_cast<CorePlayer*>(info->player->displayPlayer()) : nullptr;
}

// The number of an argument: not finite counts as 0.
double numberArgument(NativeCallInfo* info, int32_t index)
{
    // The index is not compared with argc here, so callers test the argument count first.
    const double value = scriptAtomToNumber(*info->player, info->args[index]);
    return std::isfinite(value) ? value : 0;
}

// Half away from zero, clamped to the int32 range.
int32_t roundedArgument(NativeCallInfo* info, int32_t index)
{
    const double value = numberArgument(info, index);
    // Adding or subtracting the half before truncating moves ties away from zero: 2.5 becomes 3
    // and -2.5 becomes -3.
    const double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    // The limits are tested while the value is still a double, because casting a double outside
    // the int32 range is undefined in C++. An argument of 3e9 gives 2147483647.
    if (rounded >= 2147483647.0)
        return 2147483647;
    if (rounded <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(rounded);
}

std::string stringArgument(NativeCallInfo* info, int32_t index)
{
    // The conversion returns a buffer that this function has to free with sysFree, which is why
    // the text is copied into a std::string first. A null result becomes an empty string.
    char* text = scriptAtomToCString(*info->player, info->args[index]);
    std::string out = text ? text : "";
    if (text)
        tbgc::sysFree(text);
    return out;
}

// The read-only properties on the prototype of a new object, once per prototype.
template <size_t N>
void installProperties(
    ClassicPlayer& player, ScriptObject* object, const char* const (&names)[N], size_t count, NativeRoutine routine)
{
    ScriptObject* prototype = object->getProto();
    // The flag is kept on the prototype, so the first object made there settles how many names are
    // installed. A later call with another count adds nothing.
    if (!prototype || (prototype->flags() & ScriptObject::kNativePropertiesInstalled))
        return;
    for (size_t i = 0; i < count && i < N; ++i)
        prototype->addNativeProperty(
            player.classic().intern(names[i]), routine, kFirstGetter + int32_t(i), kNoSetter, 0);
    prototype->addFlags(ScriptObject::kNativePropertiesInstalled);
}

// A new object of the kind and class, bound to the native record.
ScriptObject* newBoundObject(ClassicPlayer& player, uint8_t kind, const char* className, void* record)
{
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* object = objectOf(made);
    if (!object)
        return nullptr;
    // Kind and native data belong together: cameraOf tests the kind before it looks at the record,
    // so a camera object needs both before script can call methods on it.
    object->setKind(kind);
    setObjectClassByName(player, object, className, false);
    object->setNativeData(record);
    return object;
}

// The result is left as it was when no object can be made, so the null that getCamera assigned
// beforehand stands.
void newBoundObject(NativeCallInfo* info, uint8_t kind, const char* className, void* record)
{
    if (ScriptObject* object = newBoundObject(*info->player, kind, className, record))
        info->result.assign(objectAtom(object));
}

// The names array: each name at the index its device is known by (a name that is no index is a
// member of that name).
template <class Pairs> void namesArray(NativeCallInfo* info, const Pairs& pairs)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom made;
    made.setNewArray(player);
    ScriptObject* array = objectOf(made);
    if (!array)
        return;
    for (const auto& pair : pairs) {
        char* end = nullptr;
        const long index = std::strtol(pair.first.c_str(), &end, 10);
        ScriptAtom name = stringAtom(player, pair.second.c_str());
        // A key counts as an index when strtol consumed all of it and the number is not negative:
        // "2" fills element 2, while "2a" and "-1" become named members. The empty key needs its
        // own test, since strtol stops at its terminator too and would report index 0.
        if (end && *end == '\0' && !pair.first.empty() && index >= 0)
            array->setElement(int32_t(index), name);
        else
            SetMemberByName(array, pair.first.c_str(), name, 0);
    }
    info->result.assign(made);
}

// ---- Camera ----

CameraInstance* cameraOf(CameraInstanceManager* cameras, ScriptAtom value)
{
    ScriptObject* object = objectOf(value);
    if (!cameras || !object || object->kind() != ScriptObject::kCamera)
        return nullptr;
    // The stored pointer is compared with the manager's instances and not followed, so an object
    // whose instance has left the list yields null instead of a stale access.
    for (const auto& instance : cameras->instances()) {
        if (instance.get() == object->auxData().nativeData)
            return instance.get();
    }
    return nullptr;
}

// What a camera instance calls on the object a movie of the older model obtained last: its
// "onActivity" method, in the object's own security context; nothing once the object has gone.
class ClassicCameraRelay final : public CameraEventTarget {
public:
    explicit ClassicCameraRelay(ScriptObject* object)
        : object(object)
    {
    }
    // The member is looked up at the time of the call, so a handler that script assigns after
    // obtaining the object counts as well.
    bool hasActivityListener() override { return object && object->findMemberByName("onActivity"); }
    void dispatchActivity(bool activating) override
    {
        ClassicPlayer* player = object ? object->player() : nullptr;
        if (!player)
            return;
        ClassicPlayer::ContextScope scope(*player, object->getSecurityContext());
        ScriptAtom argument;
        argument.setBoolean(activating);
        callClassicHandler(object, "onActivity", &argument);
    }
    // The older model has no frame event.
    void dispatchVideoFrame() override { }
    // This pointer does not keep the script object alive. releaseCameraObject sets it to null, and
    // the methods above test for that before using it.
    ScriptObject* object;
};

// A camera object going: the instance it was the event target of calls nothing more.
void releaseCameraObject(ScriptObject* object, void*)
{
    // Once the player is gone it must not be asked for its devices. The null then passes down the
    // chain and the function leaves without touching an instance.
    ClassicPlayer* player = object->auxData().playerGone ? nullptr : object->player();
    auto* core = player ? static_cast<CorePlayer*>(player->displayPlayer()) : nullptr;
    CameraInstanceManager* cameras = core ? core->captureDevices().cameras() : nullptr;
    if (!cameras)
        return;
    // The relay's own object is compared because a newer script object may have taken over the
    // same camera. Its relay must stay connected when the older object goes. Targets of another
    // type fail the cast and are skipped.
    for (const auto& instance : cameras->instances()) {
        auto* relay = dynamic_cast<ClassicCameraRelay*>(instance->target);
        if (relay && relay->object == object)
            relay->object = nullptr;
    }
}

void getCamera(NativeCallInfo* info, CameraInstanceManager* cameras)
{
    // Null is the answer for the early exits below, whether there is no camera manager, no
    // matching camera or no object.
    info->result.assignNull();
    if (!cameras)
        return;
    std::string name;
    // An explicit undefined counts as no name, so get(undefined) passes a null name just as get()
    // does.
    const bool named = info->argc >= 1 && !info->args[0].isUndefined();
    if (named)
        name = stringArgument(info, 0);
    SecurityContext* context = info->player->currentSecurityContext();
    const void* origin = context ? context->governingOrigin() : nullptr;
    CameraInstance* instance = cameras->getCamera(named ? &name : nullptr, origin);
    if (!instance)
        return;
    newBoundObject(info, ScriptObject::kCamera, "Camera", instance);
    ScriptObject* object = objectOf(info->result);
    if (!object)
        return;
    installProperties(*info->player, object, kCameraProperties, std::size(kCameraProperties), &cameraClassRoutine);
    // The newest object takes the instance's activity events.
    auto relay = std::make_shared<ClassicCameraRelay>(object);
    // The instance calls through the plain pointer while the shared hold keeps the relay alive, so
    // both must change together. The pointer moves first, so it is not left on the earlier relay
    // when the next line drops the hold on it.
    instance->target = relay.get();
    instance->targetHold = relay;
    // This is what clears the relay's pointer when the object goes; without it the instance could
    // call into a released object.
    object->setNativeDataRelease(&releaseCameraObject);
}

void cameraProperty(NativeCallInfo* info, CameraInstance& instance, CameraInstanceManager& cameras)
{
    ClassicPlayer& player = *info->player;
    CoreCamera& camera = instance.camera();
    switch (info->methodIndex) {
    case 101:
        info->result.assignNumber(player, camera.keyFrameInterval());
        break;
    case 102:
        info->result.assignNumber(player, camera.bandwidth());
        break;
    case 103:
        info->result.assignNumber(player, camera.motionLevel());
        break;
    case 104:
        info->result.assignNumber(player, camera.motionTimeout());
        break;
    case 105:
        info->result.assignNumber(player, camera.quality());
        break;
    case 106:
        info->result.assignBoolean(camera.loopback());
        break;
    case 107:
        info->result.assignNumber(player, camera.width());
        break;
    case 108:
        info->result.assignNumber(player, camera.height());
        break;
    case 109:
        info->result.assignNumber(player, camera.fps());
        break;
    case 110:
        // The activity level, like currentFps below, is kept by the instance, whereas the settings
        // around it are read from the camera device.
        info->result.assignNumber(player, instance.activityLevel());
        break;
    case 111:
        info->result.assignBoolean(camera.muted());
        break;
    case 112:
        info->result.assignNumber(player, instance.currentFps());
        break;
    case 113:
        // The device knows just its index name, so the readable name is found by matching that
        // against the manager's list. When no pair matches, the result is left unassigned.
        for (const auto& [index, name] : cameras.names()) {
            if (index == camera.indexName())
                info->result.assign(stringAtom(player, name.c_str()));
        }
        break;
    case 114:
        // The index is handed to script as text, whereas the microphone's index is a number.
        info->result.assign(stringAtom(player, camera.indexName().c_str()));
        break;
    default:
        // 100 "nativeModes": undefined.
        break;
    }
}

} // namespace

ScriptObject* newClassicCameraObject(ClassicPlayer& player, CameraInstance* instance)
{
    // No relay is made and no release routine is registered, which is why such an object hears no
    // activity and leaves the instance's current target in place.
    ScriptObject* object = newBoundObject(player, ScriptObject::kCamera, "Camera", instance);
    if (object)
        installProperties(player, object, kCameraProperties, std::size(kCameraProperties), &cameraClassRoutine);
    return object;
}

namespace {

// ---- Microphone ----

// The older-model object the instance's events go to, or null.
ScriptObject* eventObjectOf(MicrophoneInstance& instance)
{
    // The cast fails for a target of another type, such as a MicrophoneObject. Such an instance
    // counts as having no classic object, and getMicrophone then makes one.
    auto* binding = dynamic_cast<ClassicMicrophoneBinding*>(instance.target());
    return binding ? binding->object() : nullptr;
}

// A new object of the class "Microphone" bound to the instance of the id, with the properties its
// root movie's version shows.
ScriptObject* newMicrophoneObject(ClassicPlayer& player, uint64_t instanceId)
{
    ScriptObject* object = ScriptObject::newScriptObject(player, 0);
    if (!object)
        return nullptr;
    object->setKind(ScriptObject::kMicrophone);
    setObjectClassByName(player, object, "Microphone", false);
    // The binding refers to its instance by id, not by pointer. It is allocated here and left to
    // the object, and the release routine registered next is its counterpart.
    object->setNativeData(new ClassicMicrophoneBinding(object, instanceId));
    object->setNativeDataRelease(&ClassicMicrophoneBinding::release);
    CorePlayer* core = player.displayPlayer() ? static_cast<CorePlayer*>(player.displayPlayer()) : nullptr;
    // Version 0 stands for no root movie and shows the full table. A version 9 root gets 12 - 3 =
    // 9 names, methods 100 to 108, ending with "muted".
    const int32_t rootVersion = core ? core->rootMovieVersion() : 0;
    const size_t count = rootVersion == 0 || rootVersion >= kCodecPropertiesVersion
        ? std::size(kMicrophoneProperties)
        : std::size(kMicrophoneProperties) - 3;
    installProperties(player, object, kMicrophoneProperties, count, &microphoneClassRoutine);
    return object;
}

void getMicrophone(NativeCallInfo* info, MicrophoneInstanceManager* microphones, CorePlayer* core)
{
    info->result.assignNull();
    if (!microphones || !core)
        return;
    // With no index, or an explicit undefined, the lookup is made with -1.
    const int32_t index = info->argc >= 1 && !info->args[0].isUndefined() ? roundedArgument(info, 0) : -1;
    SecurityContext* caller = info->player->currentSecurityContext();
    const size_t before = microphones->instances().size();
    MicrophoneInstance* instance
        = microphones->getMicrophone(index, microphoneSettingsOf(core), false, microphoneAccessCheck(core, caller));
    if (!instance)
        return;
    // A longer list shows that the lookup created the instance. The owner and privacy answer are
    // recorded at that moment only, so a later lookup from another context does not replace the
    // first caller.
    if (microphones->instances().size() != before) {
        instance->ownerContext = caller;
        instance->setPrivacyRefused(microphonePrivacyRefuses(core, caller));
    }
    // The instance's object while it lives.
    if (ScriptObject* existing = eventObjectOf(*instance)) {
        info->result.assign(objectAtom(existing));
        return;
    }
    ScriptObject* object = newMicrophoneObject(*info->player, instance->id());
    if (!object)
        return;
    info->result.assign(objectAtom(object));
    // The events are connected here and not in newMicrophoneObject, because
    // newClassicMicrophonePeer uses that function too and its objects must not take the events.
    ClassicMicrophoneBinding::of(object)->receiveEventsOf(*instance);
    instance->update();
}

void microphoneProperty(NativeCallInfo* info, MicrophoneInstance& instance, MicrophoneInstanceManager& microphones)
{
    ClassicPlayer& player = *info->player;
    CoreMicrophone& device = instance.device();
    switch (info->methodIndex) {
    case 100:
        info->result.assignNumber(player, device.index());
        break;
    case 101:
        // A muted device and a refused privacy answer both read as -1, and the device's level is
        // not consulted then.
        info->result.assignNumber(player, device.muted() || instance.privacyRefused() ? -1 : device.activityLevel());
        break;
    case 102:
        info->result.assign(stringAtom(player, microphones.deviceName(device.index(), {}).c_str()));
        break;
    case 103:
        info->result.assignNumber(player, device.silenceLevel());
        break;
    case 104:
        info->result.assignNumber(player, device.silenceTimeout());
        break;
    case 105:
        info->result.assignNumber(player, device.rate());
        break;
    case 106:
        info->result.assignNumber(player, device.gain());
        break;
    case 107:
        info->result.assignBoolean(device.useEchoSuppression());
        break;
    case 108:
        info->result.assignBoolean(device.muted());
        break;
    case 109:
        info->result.assign(stringAtom(player, device.codec().c_str()));
        break;
    case 110:
        info->result.assignNumber(player, device.framesPerPacket());
        break;
    case 111:
        info->result.assignNumber(player, device.encodeQuality());
        break;
    default:
        break;
    }
}

} // namespace

ScriptObject* newClassicMicrophonePeer(ClassicPlayer& player, uint64_t instanceId)
{
    return newMicrophoneObject(player, instanceId);
}

void cameraClassRoutine(NativeCallInfo* info)
{
    CorePlayer* core = corePlayer(info);
    CameraInstanceManager* cameras = core ? core->captureDevices().cameras() : nullptr;
    const int32_t method = info->methodIndex;
    // The lookup and the names are handled before a receiver is required, since they need no bound
    // camera. They must also come before the test for 100 and up, which would otherwise take 200
    // and 201 for properties.
    if (method == kGetCamera) {
        getCamera(info, cameras);
        return;
    }
    if (method == kNames) {
        if (cameras)
            namesArray(info, cameras->names());
        return;
    }
    CameraInstance* instance = cameraOf(cameras, info->thisAtom);
    if (!instance)
        return;
    if (method >= kFirstGetter) {
        cameraProperty(info, *instance, *cameras);
        return;
    }
    CoreCamera& camera = instance->camera();
    const int32_t argc = info->argc;
    switch (method) {
    case 0:
        // Fewer than three arguments change nothing. A fourth argument that is left out counts as
        // true, while one that is passed, even undefined, goes through the boolean conversion.
        if (argc >= 3)
            camera.setMode(roundedArgument(info, 0), roundedArgument(info, 1), numberArgument(info, 2),
                argc >= 4 ? scriptAtomToBoolean(*info->player, info->args[3]) : true);
        break;
    case 1:
        if (argc >= 2)
            camera.setQuality(roundedArgument(info, 0), roundedArgument(info, 1));
        break;
    case 2:
        if (argc >= 1)
            camera.setKeyFrameInterval(roundedArgument(info, 0));
        break;
    case 3:
        // A missing timeout is passed on as -1, as the microphone's silence timeout is.
        if (argc >= 1)
            camera.setMotionLevel(roundedArgument(info, 0), argc >= 2 ? roundedArgument(info, 1) : -1);
        break;
    case 4:
        if (argc >= 1)
            camera.setLoopback(scriptAtomToBoolean(*info->player, info->args[0]));
        break;
    default:
        break;
    }
}

void microphoneClassRoutine(NativeCallInfo* info)
{
    CorePlayer* core = corePlayer(info);
    MicrophoneInstanceManager* microphones = core ? core->captureDevices().microphones() : nullptr;
    const int32_t method = info->methodIndex;
    if (method == kGetCamera) {
        getMicrophone(info, microphones, core);
        return;
    }
    if (method == kNames) {
        if (!microphones)
            return;
        // The manager gives plain names, so their positions are turned into the text keys "0", "1"
        // and so on to suit namesArray, which turns them back into array elements.
        std::vector<std::pair<std::string, std::string>> pairs;
        int32_t index = 0;
        for (const std::string& name : microphones->names())
            pairs.emplace_back(std::to_string(index++), name);
        namesArray(info, pairs);
        return;
    }
    MicrophoneInstance* instance = microphones ? findByAtom(*microphones, info->thisAtom) : nullptr;
    if (!instance)
        return;
    if (method >= kFirstGetter) {
        microphoneProperty(info, *instance, *microphones);
        return;
    }
    CoreMicrophone& device = instance->device();
    // The microphone setters below all need a first argument, so one test here covers them, where
    // the camera routine tests each method separately.
    if (info->argc < 1)
        return;
    switch (method) {
    case 0: {
        // The level is held to 0 through 100: 150 becomes 100 and -5 becomes 0. It is not rounded,
        // so 12.5 goes through as it is.
        const double level = std::min(std::max(numberArgument(info, 0), 0.0), 100.0);
        device.setSilenceLevel(level, info->argc >= 2 ? roundedArgument(info, 1) : -1);
        break;
    }
    case 1:
        device.setRate(roundedArgument(info, 0));
        break;
    case 2:
        device.setGain(numberArgument(info, 0));
        break;
    case 3:
        device.setUseEchoSuppression(scriptAtomToBoolean(*info->player, info->args[0]), true);
        break;
    case 4:
        // Only a string names a codec; an unknown one is reported to the platform-API object of the
        // instance, when it has one.
        if (info->args[0].kind() == ScriptAtom::kString && device.setCodec(stringArgument(info, 0))) {
            // A true return from setCodec marks the unknown codec. When the target is a classic
            // binding the cast gives null, so classic code receives no report.
            if (auto* object = dynamic_cast<MicrophoneObject*>(instance->target()))
                object->dispatchUnknownCodec();
        }
        break;
    case 5:
        device.setFramesPerPacket(roundedArgument(info, 0));
        break;
    case 6:
        device.setEncodeQuality(roundedArgument(info, 0));
        break;
    default:
        break;
    }
}

} // namespace tapestry

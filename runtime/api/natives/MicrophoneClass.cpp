// The natives of lumen.media::Microphone over the player's microphones: the lookups bind a new
// script object to a microphone instance; the instance natives read and forward its device's
// settings. Without the player's microphones the class is supported, its list of names is empty
// and both lookups answer null (the enhanced one also for content of an API version below 55,
// which may not ask).

#include "runtime/api/natives/MicrophoneClass.h"

#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Microphone.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ClassicCapture.h"
#include "runtime/api/natives/NetStreamBridge.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/media/Microphone.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/netstream/NetStreamDispatcher.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/netstream/StreamSoundPlayer.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SettingsManager.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace mvmplus::api {

namespace {

// The lowest API version that may ask for the enhanced microphone.
constexpr int32_t kEnhancedMicrophoneApiVersion = 55;

// Null without a player, or when the player's capture service has no microphones; the callers
// below treat both alike.
tapestry::MicrophoneInstanceManager* microphonesOf(tapestry::CorePlayer* player)
{
    return player ? player->captureDevices().microphones() : nullptr;
}

// The instance a script object is bound to, or null.
tapestry::MicrophoneInstance* instanceOf(tapestry::MicrophoneObject* self)
{
    // Id 0 means the object was never bound by a lookup.
    if (!self->instanceId)
        return nullptr;
    tapestry::MicrophoneInstanceManager* microphones
        = microphonesOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    // The object keeps an id, not a pointer, and searches for it on each use. An instance that has
    // gone is then simply not found, and the natives fall back to their defaults.
    return microphones ? microphones->findById(self->instanceId) : nullptr;
}

// The device belongs to the instance, so the pointer is fetched anew for each native call and
// should not be stored.
tapestry::CoreMicrophone* deviceOf(tapestry::MicrophoneObject* self)
{
    tapestry::MicrophoneInstance* instance = instanceOf(self);
    return instance ? &instance->device() : nullptr;
}

// Copies by length into a string of its own, since the buffer's bytes end with this function.
std::string utf8Of(String* text)
{
    Utf8StringBuffer buffer(text);
    return std::string(buffer.data(), static_cast<size_t>(buffer.length()));
}

// A movie's loopback: the microphone's packets decoded and played on the player's mixer by a
// stream sound player, with the transform the instance appends (the tag's data, then the transform,
// without the padding between them).
class StreamSoundLoopback final : public tapestry::MicrophoneLoopbackSink {
public:
    explicit StreamSoundLoopback(tapestry::StreamSoundHost& host)
        : m_sound(host, nullptr)
    {
    }
    // Playback is stopped while the sound player and its host are still there to be told.
    ~StreamSoundLoopback() override { m_sound.stop(false); }
    void playMicrophoneMessage(tapestry::MicrophoneMessage&& message) override
    {
        // An empty message, or one whose stated size is larger than its buffer, is dropped before
        // any pointer into it is made.
        if (message.dataSize == 0 || message.dataSize > message.data.size())
            return;
        bool transform = message.streamId == tapestry::StreamSoundPlayer::kTransformStreamId;
        // The transform is the last 20 bytes of the buffer. With 100 bytes of data in a buffer of
        // 124, bytes 104 to 123 move to 100 to 119, dropping 4 bytes of padding, and the length
        // handed on is 120. The two ranges overlap here, which is why memmove is used.
        if (transform && message.data.size() >= message.dataSize + 20)
            std::memmove(message.data.data() + message.dataSize, message.data.data() + message.data.size() - 20, 20);
        uint32_t length = message.dataSize + (transform ? 20 : 0);
        tapestry::StreamSoundMessage m { message.data.data(), length, message.timestamp, message.streamId };
        m_sound.submit(m);
    }

private:
    tapestry::StreamSoundPlayer m_sound;
};

// The sound host of the player's script streams (none: the loopback is not heard).
tapestry::StreamSoundHost* loopbackSoundHost(mvmplus::MvmCore* core)
{
    // Each link may be missing: no stream engine, no stream player, or no sound host. The last one
    // missing gives the same null as the first.
    tapestry::ScriptStreamEngine* engine = tapestry::ScriptStreamEngine::of(core);
    tapestry::StreamPlayer* streams = engine ? tapestry::streamPlayerOf(engine->classic()) : nullptr;
    return streams ? streams->streamSoundHost() : nullptr;
}

// A new script object bound to the microphone of the index (the default for -1), or null. An
// instance is reused when the running code's context may access the one it was obtained under.
tapestry::MicrophoneObject* lookUpMicrophone(tapestry::MicrophoneClass* self, int32_t index, bool enhanced)
{
    // Each lookup makes a new script object, even over an instance that already has one. The older
    // object keeps the id and still reads and sets the same device, but the events go to the newer
    // one.
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    tapestry::MicrophoneInstanceManager* microphones = microphonesOf(player);
    if (!microphones)
        return nullptr;
    tapestry::CTGlobals* globals = player->globals();
    // The mode is chosen before the instance is fetched, so getMicrophone already works under it.
    // The manager is shared by the process, hence the list naming the instances of this player.
    microphones->manager().setEnhanced(enhanced, { microphones }, globals ? globals->speakerManager() : nullptr);
    tapestry::SecurityContext* caller = player->securityContexts().current();
    auto mayAccess = tapestry::microphoneAccessCheck(player, caller);
    // getMicrophone does not say whether it made an instance or reused one, so the count is
    // compared. With 2 instances before, still 2 afterwards means reuse, and 3 means a new one.
    size_t before = microphones->instances().size();
    tapestry::MicrophoneInstance* instance
        = microphones->getMicrophone(index, tapestry::microphoneSettingsOf(player), true, mayAccess);
    if (!instance)
        return nullptr;
    if (microphones->instances().size() != before) {
        // Set only on a new instance: a reused one keeps the context it was first obtained under,
        // and the privacy answer given to it then.
        instance->ownerContext = caller;
        instance->setPrivacyRefused(tapestry::microphonePrivacyRefuses(player, caller));
    }
    Atom argv[1] = { self->toAtom() };
    Atom made = self->construct(0, argv);
    auto* object = static_cast<tapestry::MicrophoneObject*>(atomObject(made));
    object->instanceId = instance->id();
    // Kept from the time of the lookup; dispatchUnavailable decides by it whether the content is
    // told.
    object->contentVersion = caller ? caller->contentVersion() : player->contentVersion();
    // The latest object receives the instance's events.
    instance->setTarget(object);
    // The link lets the object's destructor detach itself without going through the core to find
    // the instance.
    object->targetLink = instance->targetLink();
    // Comes after the target is set, because what the latest object listens for counts when the
    // instance works out its capture.
    instance->update();
    return object;
}

} // namespace

} // namespace mvmplus::api

namespace tapestry {

// The settings a lookup reads: the player's microphone choice, gain and echo suppression.
MicrophoneSettings microphoneSettingsOf(CorePlayer* player)
{
    MicrophoneSettings settings;
    SettingsManager& manager = player->settingsManager();
    // A player whose settings are not loaded yet keeps the defaults.
    SettingValue gain = manager.get("gain");
    // A gain stored as anything but a number is ignored and the default of the settings record
    // stays.
    if (gain.type == SettingValue::kNumber)
        settings.gain = gain.number;
    settings.echoSuppression = manager.getBool("echosuppression");
    manager.getString("defaultmicrophone", settings.defaultMicrophone);
    return settings;
}

// The player's privacy answer for the running code: refused when the user muted capture devices,
// or when the administrator disabled them for content of the code's origin and its host is not
// one of the domains that keep them.
bool microphonePrivacyRefuses(CorePlayer* player, SecurityContext* caller)
{
    // The user's own mute wins over everything and is asked first, so neither origin nor domain
    // can lift it.
    if (player->settingsManager().isCaptureDeviceMuted())
        return true;
    CTGlobals* globals = player->globals();
    if (!globals)
        return false;
    // Running code without a context or a governing origin is asked about with a null origin, not
    // with a made-up one.
    const SecurityOrigin* origin = caller ? caller->governingOrigin() : nullptr;
    GoverningOrigin governing;
    if (origin) {
        governing.sandboxKind = origin->kind;
        // An application's content counts as trusted for this question, even when its origin is
        // not marked so.
        governing.trusted = origin->trusted || origin->isApplication;
    }
    if (!globals->isAVHardwareDisabled(origin ? &governing : nullptr))
        return false;
    const UrlResolution url(caller ? caller->getFinalUrl() : nullptr);
    // Once the hardware is disabled, only a named host on the list gets through. Content whose URL
    // has no host, or an empty one, is refused.
    return !(url.host() && *url.host() && globals->isAVHardwareDomainEnabled(url.host()));
}

// The returned check holds plain pointers to the context table and the caller, so it must be used
// while both live. lookUpMicrophone uses it within the same call.
std::function<bool(MicrophoneInstance&)> microphoneAccessCheck(CorePlayer* player, SecurityContext* caller)
{
    SecurityContextTable* contexts = &player->securityContexts();
    return [contexts, caller](MicrophoneInstance& instance) {
        // With no caller, no recorded owner, or the caller itself as owner there is nothing to
        // compare, and access is granted.
        if (!caller || !instance.ownerContext || instance.ownerContext == caller)
            return true;
        const auto& live = contexts->contexts();
        // The owner context may have gone since the instance was made. Its address is first
        // searched among the live contexts and is used as an object only when found there;
        // otherwise access is denied.
        auto owner = std::find(live.begin(), live.end(), instance.ownerContext);
        return owner != live.end() && caller->canAccess(*owner, false);
    };
}

MicrophoneObject::~MicrophoneObject()
{
    // The instance forgets this object when it is the one receiving its events; the core may be
    // going already, so only the link is touched.
    if (targetLink)
        targetLink->forget(this);
}

// Null when the object was never bound or its instance no longer exists.
MicrophoneInstance* MicrophoneObject::instance() { return mvmplus::api::instanceOf(this); }

// Sent instead of throwing, so a script that sets an unknown codec runs on and learns of it
// through its listener.
void MicrophoneObject::dispatchUnknownCodec()
{
    auto* core = static_cast<PlayerMvmCore*>(this->core());
    dispatchErrorEvent(
        core->newStringLatin1("error"), false, false, core->newStringLatin1("The codec string was unknown."), 0);
}

// Made on first request and then kept, so the classic side sees one peer per microphone object.
// Without an instance no peer is made, but one made earlier is still answered.
ScriptObject* MicrophoneObject::classicPeer(ClassicPlayer& player)
{
    if (!m_classicPeer.get() && instance())
        m_classicPeer = newClassicMicrophonePeer(player, instanceId);
    return m_classicPeer.get();
}

// Both lazily made objects hang on this one alone as far as this class knows, so they must be
// marked here to stay alive between uses.
bool MicrophoneObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_sampleBytes.get());
        gc->markObject(m_classicPeer.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

void MicrophoneObject::dispatchActivity(bool activating)
{
    // The activity and unavailable events run as the code that made the object.
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    // Optional because a scope needs a player. It lasts to the end of the method, so the former
    // context returns only after the listeners have run.
    std::optional<SecurityContextScope> scope;
    if (player)
        scope.emplace(player->securityContexts(), securityContext());
    mvmplus::String* type = core()->internConstantString("activity");
    dispatchConstructedEvent(mvmplus::api::ClassNumber::ActivityEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom,
            activating ? mvmplus::trueAtom : mvmplus::falseAtom });
}

void MicrophoneObject::dispatchUnavailable()
{
    // Content of version 11 hears nothing, content of version 12 gets the event. The version is
    // the one stored by the lookup, so an object not made there relies on the field's initial
    // value.
    if (contentVersion < 12)
        return;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    std::optional<SecurityContextScope> scope;
    if (player)
        scope.emplace(player->securityContexts(), securityContext());
    // Used twice below: as the event's type and again as its level.
    mvmplus::String* status = core()->internConstantString("status");
    mvmplus::String* code = core()->internConstantString("Microphone.Unavailable");
    dispatchConstructedEvent(mvmplus::api::ClassNumber::StatusEvent,
        { mvmplus::stringAtom(status), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::stringAtom(code),
            mvmplus::stringAtom(status) });
}

// One byte array is made at the first event and refilled for each later one. A script that wants
// to keep the samples has to copy them, as the next event overwrites the array it was given.
void MicrophoneObject::dispatchSampleData(int32_t position, const float* samples, int32_t count)
{
    PlayerToplevel* top = PlayerToplevel::of(this);
    if (!m_sampleBytes.get()) {
        mvmplus::ClassClosure* byteArrays = top->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        mvmplus::Atom argv[1] = { byteArrays->toAtom() };
        m_sampleBytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(byteArrays->construct(0, argv)));
    }
    mvmplus::ByteArrayObject* bytes = m_sampleBytes.get();
    // The samples as 32-bit floats in the array's byte order, read from its start.
    mvmplus::ByteArrayBuffer& buffer = bytes->buffer();
    // Emptied first, so that a shorter block does not leave samples of a longer one behind it.
    buffer.setLength(0);
    buffer.setPosition(0);
    // Taken from the array at each event. As the array is reused, a byte order set by the script
    // in one event holds from the next event on.
    bool little = buffer.isLittleEndian();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word;
        // Copied as bits, not converted as a number. The sample 1.0 is the word 0x3F800000:
        // little-endian writes 00 00 80 3F with shifts 0, 8, 16, 24, and big-endian writes 3F 80
        // 00 00 with shifts 24, 16, 8, 0.
        std::memcpy(&word, &samples[i], 4);
        uint8_t out[4];
        for (int b = 0; b < 4; ++b)
            out[b] = uint8_t(word >> (little ? 8 * b : 8 * (3 - b)));
        buffer.write(out, 4);
    }
    // Writing moved the position to the end; the listener would otherwise find nothing left to
    // read.
    buffer.setPosition(0);
    mvmplus::String* type = core()->internConstantString("sampleData");
    dispatchConstructedEvent(mvmplus::api::ClassNumber::SampleDataEvent,
        { mvmplus::stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::numberAtom(core(), position),
            bytes->toAtom() });
}

void MicrophoneObject::listenerAdded(mvmplus::String* type)
{
    // Only this type affects capture, so listeners of other types cause no update of the instance.
    if (type && type->equalsLatin1("sampleData"))
        sampleDataListenersChanged();
}

void MicrophoneObject::listenerRemoved(mvmplus::String* type)
{
    if (type && type->equalsLatin1("sampleData"))
        sampleDataListenersChanged();
}

void MicrophoneObject::sampleDataListenersChanged()
{
    // Asked of the dispatcher afresh rather than counted, so removing one of two listeners leaves
    // the flag set.
    m_sampleDataListener = hasOwnListener(core()->internConstantString("sampleData"));
    // The instance re-evaluates its capture (a listener of its latest object is a consumer).
    if (MicrophoneInstance* bound = instance())
        bound->update();
}

} // namespace tapestry

namespace mvmplus::api {

namespace native {

// Gives null when the player has no microphones or none could be obtained for the index, so
// scripts have to test the result.
tapestry::MicrophoneObject* Microphone_static_getMicrophone(tapestry::MicrophoneClass* self, int32_t index)
{
    return lookUpMicrophone(self, index, false);
}

ArrayObject* Microphone_static_names_get(tapestry::MicrophoneClass* self)
{
    // Made before the microphones are looked for, so the script gets an empty array and not null
    // when there are none.
    ArrayObject* names = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    tapestry::MicrophoneInstanceManager* microphones = microphonesOf(player);
    if (!microphones)
        return names;
    auto* core = static_cast<tapestry::PlayerMvmCore*>(self->core());
    // Device names may hold characters outside Latin-1, so they are read as UTF-8 with their
    // length in bytes.
    for (const std::string& name : microphones->names())
        names->push(stringAtom(core->newStringUTF8(name.c_str(), int32_t(name.size()))));
    return names;
}

bool Microphone_static_isSupported_get(tapestry::MicrophoneClass*) { return true; }

tapestry::MicrophoneObject* Microphone_static_getEnhancedMicrophone(tapestry::MicrophoneClass* self, int32_t index)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    // Tests the player's API version, not that of the calling code: 54 gives null and 55 goes on
    // to the lookup.
    if (!player || player->apiVersion() < kEnhancedMicrophoneApiVersion)
        return nullptr;
    return lookUpMicrophone(self, index, true);
}

// Like the other getters below, reads the device at the time of the call and gives a neutral value
// when there is none. A script cannot tell a gain of 0 from an object without its instance.
double Microphone_gain_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->gain() : 0;
}

// Like the other setters below, does nothing and reports nothing when the device is missing. The
// setting belongs to the device of the instance, so every script object bound to that instance
// sees the change.
void Microphone_gain_set(tapestry::MicrophoneObject* self, double gain)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setGain(gain);
}

// 0 stands for no device.
int32_t Microphone_rate_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->rate() : 0;
}

void Microphone_rate_set(tapestry::MicrophoneObject* self, int32_t rate)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setRate(rate);
}

String* Microphone_codec_get(tapestry::MicrophoneObject* self)
{
    // Null, not an empty string, tells the script that there is no device to have a codec.
    tapestry::CoreMicrophone* device = deviceOf(self);
    if (!device)
        return nullptr;
    return static_cast<tapestry::PlayerMvmCore*>(self->core())->newStringLatin1(device->codec().c_str());
}

void Microphone_codec_set(tapestry::MicrophoneObject* self, String* codec)
{
    // Checked ahead of the device, so a null codec is an error even on an object whose instance
    // has gone.
    if (!codec)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "codecString");
    tapestry::CoreMicrophone* device = deviceOf(self);
    if (!device)
        return;
    // A true answer from setCodec means the name was not known; the script is then told by an
    // event.
    if (device->setCodec(utf8Of(codec)))
        self->dispatchUnknownCodec();
}

int32_t Microphone_framesPerPacket_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->framesPerPacket() : 0;
}

void Microphone_framesPerPacket_set(tapestry::MicrophoneObject* self, int32_t frames)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setFramesPerPacket(frames);
}

int32_t Microphone_encodeQuality_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->encodeQuality() : 0;
}

void Microphone_encodeQuality_set(tapestry::MicrophoneObject* self, int32_t quality)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setEncodeQuality(quality);
}

int32_t Microphone_noiseSuppressionLevel_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->noiseSuppressionLevel() : 0;
}

void Microphone_noiseSuppressionLevel_set(tapestry::MicrophoneObject* self, int32_t level)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setNoiseSuppressionLevel(level);
}

bool Microphone_enableVAD_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    // The device keeps a number, and only the value 1 reads as true; the setter writes 1 or 0.
    return device && device->enableVAD() == 1;
}

void Microphone_enableVAD_set(tapestry::MicrophoneObject* self, bool enable)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setEnableVAD(enable ? 1 : 0);
}

// Level and timeout are handed over in one call, while scripts read them back through two separate
// getters.
void Microphone_setSilenceLevel(tapestry::MicrophoneObject* self, double silenceLevel, int32_t timeout)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setSilenceLevel(silenceLevel, timeout);
}

void Microphone_setUseEchoSuppression(tapestry::MicrophoneObject* self, bool useEchoSuppression)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setUseEchoSuppression(useEchoSuppression, true);
}

// Three kinds of answer: 0 without a device, -1 while the microphone may not be heard, and
// otherwise the device's measured level.
double Microphone_activityLevel_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    if (!device)
        return 0;
    // Cannot be null here: the device just found was reached through the same instance.
    tapestry::MicrophoneInstance* instance = instanceOf(self);
    if (device->muted() || instance->privacyRefused())
        return -1;
    return device->activityLevel();
}

// Without a device this is 0, which is also the index of a real first microphone; the name getter,
// giving null in that case, tells them apart.
int32_t Microphone_index_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->index() : 0;
}

bool Microphone_muted_get(tapestry::MicrophoneObject* self)
{
    tapestry::MicrophoneInstance* instance = instanceOf(self);
    // Either source is enough, the device's own mute or the privacy answer stored at the lookup.
    // Without an instance the answer is false.
    return instance && (instance->device().muted() || instance->privacyRefused());
}

String* Microphone_name_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    tapestry::MicrophoneInstanceManager* microphones
        = microphonesOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    // A negative index stands for no particular device, so there is no name to look up and the
    // script gets null.
    if (!device || !microphones || device->index() < 0)
        return nullptr;
    // The player's settings are read again for each call, so the name follows the settings as they
    // are now, not as they were at the lookup.
    std::string name = microphones->deviceName(
        device->index(), tapestry::microphoneSettingsOf(tapestry::PlayerMvmCore::corePlayerFromObject(self)));
    return static_cast<tapestry::PlayerMvmCore*>(self->core())->newStringUTF8(name.c_str(), int32_t(name.size()));
}

double Microphone_silenceLevel_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->silenceLevel() : 0;
}

int32_t Microphone_silenceTimeout_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->silenceTimeout() : 0;
}

bool Microphone_useEchoSuppression_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device && device->useEchoSuppression();
}

// The loopback is kept per security context, that of the code calling now, and not per script
// object. Two movies can so have their own loopbacks, and the same call made by different code
// changes a different one.
void Microphone_setLoopBack(tapestry::MicrophoneObject* self, bool state)
{
    tapestry::MicrophoneInstance* instance = instanceOf(self);
    if (!instance)
        return;
    auto* toplevel = tapestry::PlayerToplevel::of(self);
    tapestry::SecurityContext* movie = toplevel->currentSecurityContext();
    // Throws rather than returning, as there would be no key to store the loopback under.
    if (!movie)
        toplevel->throwPlayerError(kClassError, tapestry::kErrorNoSecurityContext, {});
    tapestry::MicrophoneInstanceManager* microphones
        = microphonesOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    // The movie hears its loopback on the player's mixer.
    mvmplus::MvmCore* core = self->core();
    // Replaced at each call, and run only when a sink is needed. The sound host is looked up at
    // that time, so it may appear after this call; with none, the null sink means silence. The
    // function holds a plain pointer to the core and so must not run after it.
    microphones->makeLoopbackSink = [core](void*) -> std::unique_ptr<tapestry::MicrophoneLoopbackSink> {
        tapestry::StreamSoundHost* host = loopbackSoundHost(core);
        return host ? std::make_unique<StreamSoundLoopback>(*host) : nullptr;
    };
    if (state)
        microphones->setLoopback(movie, instance);
    else if (microphones->loopbackOf(movie) == instance)
        microphones->setLoopback(movie, nullptr);
}

tapestry::SoundTransformObject* Microphone_soundTransform_get(tapestry::MicrophoneObject* self)
{
    // Without an instance the record keeps its initial values and the script still gets an object.
    // Each read makes a new one, so changing its fields has no effect until it is assigned back.
    tapestry::SoundTransformRecord record;
    if (tapestry::MicrophoneInstance* instance = instanceOf(self)) {
        const tapestry::SoundXform& x = instance->soundXform;
        // Filled by position: volume first, then the two parts going to the left, then the two
        // going to the right. The setter uses the same order, and both must change together.
        record = { x.volume, x.leftToLeft, x.rightToLeft, x.leftToRight, x.rightToRight };
    }
    return tapestry::SoundTransformObject::create(tapestry::PlayerToplevel::of(self), record);
}

void Microphone_soundTransform_set(tapestry::MicrophoneObject* self, tapestry::SoundTransformObject* sndTransform)
{
    if (!sndTransform)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "sndTransform");
    if (tapestry::MicrophoneInstance* instance = instanceOf(self)) {
        // The values are copied out of the script's object, so later changes to it do not reach
        // the microphone until it is set again.
        tapestry::SoundTransformRecord r = sndTransform->toRecord();
        instance->soundXform = { r.volume, r.leftToLeft, r.rightToLeft, r.leftToRight, r.rightToRight };
    }
}

// The options always read as null, also right after a script has assigned some, because the setter
// below keeps nothing.
generated::MicrophoneEnhancedOptionsObject* Microphone_enhancedOptions_get(tapestry::MicrophoneObject*)
{
    return nullptr;
}

void Microphone_enhancedOptions_set(tapestry::MicrophoneObject*, generated::MicrophoneEnhancedOptionsObject*) { }

} // namespace native

namespace check {

// Microphones are made by the lookups; script construction goes ahead unchecked.
void Microphone(ClassClosure*) { }

} // namespace check

} // namespace mvmplus::api

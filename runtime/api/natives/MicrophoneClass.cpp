// The natives of lumen.media::Microphone over the player's microphones: the lookups bind a new
// script object to a microphone instance; the instance natives read and forward its device's
// settings. Without the player's microphones the class is supported, its list of names is empty
// and both lookups answer null (the enhanced one also for content of an API version below 55,
// which may not ask).

#include "runtime/api/natives/MicrophoneClass.h"

#include "generated/api/ApiLibrary/Microphone.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/media/Microphone.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace mvmplus::api {

namespace {

// The lowest API version that may ask for the enhanced microphone.
constexpr int32_t kEnhancedMicrophoneApiVersion = 55;

tapestry::MicrophoneInstanceManager* microphonesOf(tapestry::CorePlayer* player)
{
    return player ? player->captureDevices().microphones() : nullptr;
}

// The instance a script object is bound to, or null.
tapestry::MicrophoneInstance* instanceOf(tapestry::MicrophoneObject* self)
{
    if (!self->instanceId)
        return nullptr;
    tapestry::MicrophoneInstanceManager* microphones
        = microphonesOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    return microphones ? microphones->findById(self->instanceId) : nullptr;
}

tapestry::CoreMicrophone* deviceOf(tapestry::MicrophoneObject* self)
{
    tapestry::MicrophoneInstance* instance = instanceOf(self);
    return instance ? &instance->device() : nullptr;
}

std::string utf8Of(String* text)
{
    Utf8StringBuffer buffer(text);
    return std::string(buffer.data(), static_cast<size_t>(buffer.length()));
}

// A new script object bound to the microphone of the index (the default for -1), or null.
tapestry::MicrophoneObject* lookUpMicrophone(tapestry::MicrophoneClass* self, int32_t index, bool enhanced)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    tapestry::MicrophoneInstanceManager* microphones = microphonesOf(player);
    if (!microphones)
        return nullptr;
    microphones->manager().setEnhanced(enhanced, { microphones }, nullptr);
    tapestry::MicrophoneInstance* instance = microphones->getMicrophone(index, {}, true);
    if (!instance)
        return nullptr;
    Atom argv[1] = { self->toAtom() };
    Atom made = self->construct(0, argv);
    auto* object = static_cast<tapestry::MicrophoneObject*>(atomObject(made));
    object->instanceId = instance->id();
    return object;
}

} // namespace

namespace native {

tapestry::MicrophoneObject* Microphone_static_getMicrophone(tapestry::MicrophoneClass* self, int32_t index)
{
    return lookUpMicrophone(self, index, false);
}

ArrayObject* Microphone_static_names_get(tapestry::MicrophoneClass* self)
{
    ArrayObject* names = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    tapestry::MicrophoneInstanceManager* microphones = microphonesOf(player);
    if (!microphones)
        return names;
    auto* core = static_cast<tapestry::PlayerMvmCore*>(self->core());
    for (const std::string& name : microphones->names())
        names->push(stringAtom(core->newStringUTF8(name.c_str(), int32_t(name.size()))));
    return names;
}

bool Microphone_static_isSupported_get(tapestry::MicrophoneClass*) { return true; }

tapestry::MicrophoneObject* Microphone_static_getEnhancedMicrophone(tapestry::MicrophoneClass* self, int32_t index)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    if (!player || player->apiVersion() < kEnhancedMicrophoneApiVersion)
        return nullptr;
    return lookUpMicrophone(self, index, true);
}

double Microphone_gain_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->gain() : 0;
}

void Microphone_gain_set(tapestry::MicrophoneObject* self, double gain)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setGain(gain);
}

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
    tapestry::CoreMicrophone* device = deviceOf(self);
    if (!device)
        return nullptr;
    return static_cast<tapestry::PlayerMvmCore*>(self->core())->newStringLatin1(device->codec().c_str());
}

void Microphone_codec_set(tapestry::MicrophoneObject* self, String* codec)
{
    if (!codec)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "codecString");
    tapestry::CoreMicrophone* device = deviceOf(self);
    if (!device)
        return;
    if (device->setCodec(utf8Of(codec))) {
        auto* core = static_cast<tapestry::PlayerMvmCore*>(self->core());
        self->dispatchErrorEvent(
            core->newStringLatin1("error"), false, false, core->newStringLatin1("The codec string was unknown."), 0);
    }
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
    return device && device->enableVAD() == 1;
}

void Microphone_enableVAD_set(tapestry::MicrophoneObject* self, bool enable)
{
    if (tapestry::CoreMicrophone* device = deviceOf(self))
        device->setEnableVAD(enable ? 1 : 0);
}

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

double Microphone_activityLevel_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    if (!device)
        return 0;
    if (device->muted())
        return -1;
    return device->activityLevel();
}

int32_t Microphone_index_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    return device ? device->index() : 0;
}

bool Microphone_muted_get(tapestry::MicrophoneObject*) { return false; }

String* Microphone_name_get(tapestry::MicrophoneObject* self)
{
    tapestry::CoreMicrophone* device = deviceOf(self);
    tapestry::MicrophoneInstanceManager* microphones
        = microphonesOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    if (!device || !microphones || device->index() < 0)
        return nullptr;
    std::string name = microphones->deviceName(device->index(), {});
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

void Microphone_setLoopBack(tapestry::MicrophoneObject* self, bool state)
{
    tapestry::MicrophoneInstance* instance = instanceOf(self);
    if (!instance)
        return;
    auto* toplevel = tapestry::PlayerToplevel::of(self);
    tapestry::SecurityContext* movie = toplevel->currentSecurityContext();
    if (!movie)
        toplevel->throwPlayerError(kClassError, tapestry::kErrorNoSecurityContext, {});
    tapestry::MicrophoneInstanceManager* microphones
        = microphonesOf(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    if (state)
        microphones->setLoopback(movie, instance);
    else if (microphones->loopbackOf(movie) == instance)
        microphones->setLoopback(movie, nullptr);
}

tapestry::SoundTransformObject* Microphone_soundTransform_get(tapestry::MicrophoneObject* self)
{
    tapestry::SoundTransformRecord record;
    if (tapestry::MicrophoneInstance* instance = instanceOf(self)) {
        const tapestry::SoundXform& x = instance->soundXform;
        record = { x.volume, x.leftToLeft, x.rightToLeft, x.leftToRight, x.rightToRight };
    }
    return tapestry::SoundTransformObject::create(tapestry::PlayerToplevel::of(self), record);
}

void Microphone_soundTransform_set(tapestry::MicrophoneObject* self, tapestry::SoundTransformObject* sndTransform)
{
    if (!sndTransform)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "sndTransform");
    if (tapestry::MicrophoneInstance* instance = instanceOf(self)) {
        tapestry::SoundTransformRecord r = sndTransform->toRecord();
        instance->soundXform = { r.volume, r.leftToLeft, r.rightToLeft, r.leftToRight, r.rightToRight };
    }
}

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

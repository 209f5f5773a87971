// The native methods of lumen.media::Sound, SoundChannel and SoundMixer as the binding calls them.
// SoundMixer acts on the mixer of the player's sound output and on the player's global sound
// settings: stopping, the spectrum snapshot, the global transform, the stream buffer time, the
// playback mode and the speakerphone choice.

#include "generated/api/ApiLibrary/Sound.h"
#include "generated/api/ApiLibrary/SoundChannel.h"
#include "generated/api/ApiLibrary/SoundMixer.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundSpectrum.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"

#include <cstring>

namespace tapestry {

namespace {

// The context that access checks are made for: the one of the running code, or the player's
// current one when no code runs. The result is null when the object leads to no player either, so
// the users below all cope with a null caller.
SecurityContext* soundCaller(const mvmplus::BaseObject* object)
{
    SecurityContext* caller = runningContextOf(object);
    if (!caller) {
        if (CorePlayer* player = PlayerMvmCore::corePlayerFromObject(const_cast<mvmplus::BaseObject*>(object)))
            caller = player->securityContexts().current();
    }
    return caller;
}

// A null context and a context without a URL both give empty text; a std::string must not be built
// from a null pointer.
std::string contextUrlText(const SecurityContext* context)
{
    const char* url = context ? context->url().url() : nullptr;
    return url ? url : "";
}

// Null as soon as one link is missing (player or sound output), so the natives below test the
// result before using it.
SoundMix* mixerOfPlayer(CorePlayer* player)
{
    SoundOutput* output = player ? player->soundOutput() : nullptr;
    return output ? output->soundMix() : nullptr;
}

// SecurityError 2070 when the caller may not reach the stage's owner.
void checkStageAccess(SoundMixerClass* self)
{
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(self);
    SecurityContext* caller = soundCaller(self);
    SecurityContext* owner = player ? player->rootSecurityContext : nullptr;
    if (!caller || !owner || caller->canAccess(owner, false))
        return;
    // The message names the caller first and the stage's owner second.
    std::string callerUrl = contextUrlText(caller);
    std::string ownerUrl = contextUrlText(owner);
    PlayerToplevel::of(self)->throwPlayerError(
        mvmplus::kClassSecurityError, kErrorSandboxStageAccess, { callerUrl.c_str(), ownerUrl.c_str() });
}

// Whether the caller may reach the context that started a channel (movie sounds have none).
bool mayAccessChannel(SecurityContext* caller, const SoundChannel& channel)
{
    // Compares pointers before asking canAccess. A missing caller or a channel without an owner
    // context counts as reachable, which stopAll and areSoundsInaccessible both build on.
    return !caller || !channel.ownerContext || caller == channel.ownerContext
        || caller->canAccess(channel.ownerContext, false);
}

} // namespace

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::SoundChannelObject;
using tapestry::SoundMixerClass;
using tapestry::SoundObject;

// ---- Sound ----

void Sound_loadCompressedDataFromByteArray(SoundObject* self, ByteArrayObject* bytes, uint32_t bytesLength)
{
    self->loadCompressedData(bytes, bytesLength);
}

void Sound_loadPCMFromByteArray(
    SoundObject* self, ByteArrayObject* bytes, uint32_t samples, String* format, bool stereo, double sampleRate)
{
    self->loadPCM(bytes, samples, format, stereo, sampleRate);
}

void Sound__load(SoundObject* self, tapestry::URLRequestObject* stream, bool checkPolicyFile, double bufferTime)
{
    self->load(stream, checkPolicyFile, bufferTime);
}

String* Sound_url_get(SoundObject* self) { return self->url(); }
bool Sound_isURLInaccessible_get(SoundObject* self) { return self->isURLInaccessible(); }

tapestry::SoundChannelObject* Sound_play(
    SoundObject* self, double startTime, int32_t loops, tapestry::SoundTransformObject* sndTransform)
{
    return self->play(startTime, loops, sndTransform);
}

double Sound_length_get(SoundObject* self) { return self->length(); }
// The flag lives in the format record that loading and mixing share; it is a number there, hence
// the comparison.
bool Sound_isBuffering_get(SoundObject* self) { return self->data().record.isBuffering != 0; }

generated::ID3InfoObject* Sound_id3_get(SoundObject* self)
{
    // The cast changes the static type and nothing else: SoundObject::id3 builds its result from
    // the ID3Info class, which is the type the binding expects.
    return reinterpret_cast<generated::ID3InfoObject*>(self->id3());
}

void Sound_close(SoundObject* self) { self->close(); }

double Sound_extract(SoundObject* self, ByteArrayObject* target, double length, double startPosition)
{
    return self->extract(target, length, startPosition);
}

// ---- SoundChannel ----

double SoundChannel_position_get(SoundChannelObject* self) { return self->position(); }
tapestry::SoundTransformObject* SoundChannel_soundTransform_get(SoundChannelObject* self)
{
    return self->soundTransform();
}
void SoundChannel_soundTransform_set(SoundChannelObject* self, tapestry::SoundTransformObject* sndTransform)
{
    self->setSoundTransform(sndTransform);
}
void SoundChannel_stop(SoundChannelObject* self) { self->stop(); }
// The argument picks the side: true for left, false for right. Asking also switches the channel's
// peak measuring on.
double SoundChannel_leftPeak_get(SoundChannelObject* self) { return self->peak(true); }
double SoundChannel_rightPeak_get(SoundChannelObject* self) { return self->peak(false); }

// ---- SoundMixer ----

void SoundMixer_static_stopAll(SoundMixerClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SoundMix* mix = tapestry::mixerOfPlayer(player);
    if (!mix)
        return;
    tapestry::SecurityContext* caller = tapestry::soundCaller(self);
    // The mixer's list can hold channels of other players, so a channel is stopped when it belongs
    // to this player and the caller may reach its owner. The script's channel objects are not
    // touched here; stopping goes straight to the mixer.
    for (const tapestry::SoundMix::Entry& entry : mix->channels()) {
        if (entry.channel->player == player && tapestry::mayAccessChannel(caller, *entry.channel))
            mix->stopChannel(entry.channel);
    }
}

void SoundMixer_static_computeSpectrum(
    SoundMixerClass* self, ByteArrayObject* outputArray, bool FFTMode, int32_t stretchFactor)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    // The code below uses outputArray without testing it again, so it relies on this call not
    // returning for a null array.
    if (!outputArray)
        top->checkNullArgument(nullObjectAtom, "sound");
    top->checkNonNegative(stretchFactor, "stretchFactor");
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SoundMix* mix = tapestry::mixerOfPlayer(player);
    tapestry::SecurityContext* caller = tapestry::soundCaller(self);
    if (mix && caller) {
        // The snapshot lists the contexts whose sounds went into it. Each one must be readable by
        // the caller before a value is written, since a mixed spectrum cannot be split by owner
        // afterwards. Null entries and the caller's own context are passed over.
        for (const void* recorded : mix->spectrum().contexts) {
            auto* context = static_cast<tapestry::SecurityContext*>(const_cast<void*>(recorded));
            if (!context || context == caller)
                continue;
            int32_t access = caller->classifyAccess(context);
            // 1 is the answer that grants access; any other value goes into the security error as
            // its reason.
            if (access != 1) {
                top->throwSecurityError(access, "SoundMixer.computeSpectrum", tapestry::contextUrlText(caller),
                    tapestry::contextUrlText(context));
            }
        }
    }
    // Without a mixer the array keeps its content and position, though the argument checks above
    // have already run.
    if (!mix)
        return;
    ByteArrayBuffer& out = outputArray->buffer();
    // 512 values of 4 bytes each make 2048 bytes. Setting the length drops what a longer array
    // held beyond that, and position 0 makes the writes start at the front.
    out.setLength(2048);
    out.setPosition(0);
    float values[512];
    tapestry::computeSpectrumValues(mix->spectrum(), FFTMode, stretchFactor, values);
    for (float value : values) {
        uint32_t bits;
        // Copies the bit pattern rather than converting the number: 1.0f becomes 0x3F800000.
        // memcpy does this without breaking the aliasing rules.
        std::memcpy(&bits, &value, sizeof(bits));
        out.writeFloatBits(bits);
    }
    // Rewound so that the script reads from the first value without setting the position itself.
    out.setPosition(0);
}

int32_t SoundMixer_static_bufferTime_get(SoundMixerClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    return player ? player->streamBufferTime() : 0;
}

void SoundMixer_static_bufferTime_set(SoundMixerClass* self, int32_t bufferTime)
{
    // The range is checked before the access, so a negative time is reported as a bad argument
    // even to a caller that the stage check would refuse.
    tapestry::PlayerToplevel::of(self)->checkNonNegative(bufferTime, "bufferTime");
    tapestry::checkStageAccess(self);
    // Without a player the value is dropped, and the getter goes on answering 0.
    if (tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self))
        player->setStreamBufferTime(bufferTime);
}

tapestry::SoundTransformObject* SoundMixer_static_soundTransform_get(SoundMixerClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // A copy of the player's record, or a default one without a player. The object made from it is
    // not tied to the global transform: a script that changes it has to assign it back through the
    // setter.
    tapestry::SoundTransformRecord record = player ? player->globalSoundTransform() : tapestry::SoundTransformRecord {};
    return tapestry::SoundTransformObject::create(tapestry::PlayerToplevel::of(self), record);
}

void SoundMixer_static_soundTransform_set(SoundMixerClass* self, tapestry::SoundTransformObject* sndTransform)
{
    if (!sndTransform)
        tapestry::PlayerToplevel::of(self)->checkNullArgument(nullObjectAtom, "sndTransform");
    tapestry::checkStageAccess(self);
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    if (!player)
        return;
    // The mixer reads the record while it mixes.
    tapestry::SoundMix* mix = tapestry::mixerOfPlayer(player);
    // Locks when there is a mixer. A default-made unique_lock holds no mutex, so the end of the
    // scope then has nothing to unlock.
    std::unique_lock<std::mutex> hold
        = mix ? std::unique_lock<std::mutex>(mix->lock()) : std::unique_lock<std::mutex>();
    // Written in place, because each playing script channel keeps a pointer to this record's
    // volume (SoundChannelObject::start). The new values therefore reach sounds that already play,
    // and the record must not move.
    player->globalSoundTransform() = sndTransform->toRecord();
}

bool SoundMixer_static_areSoundsInaccessible(SoundMixerClass* self)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SoundMix* mix = tapestry::mixerOfPlayer(player);
    if (!mix)
        return false;
    tapestry::SecurityContext* caller = tapestry::soundCaller(self);
    // One unreachable channel is enough for true. Unlike stopAll, this looks at the mixer's
    // channels whichever player started them.
    for (const tapestry::SoundMix::Entry& entry : mix->channels()) {
        if (!tapestry::mayAccessChannel(caller, *entry.channel))
            return true;
    }
    return false;
}

String* SoundMixer_static_audioPlaybackMode_get(SoundMixerClass* self)
{
    tapestry::SoundMix* mix = tapestry::mixerOfPlayer(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    // 1 reads as voice and 2 as ambient; 0, any other number and a missing mixer read as media.
    int32_t mode = mix ? mix->playbackMode() : 0;
    return self->core()->internConstantString(mode == 1 ? "voice" : mode == 2 ? "ambient" : "media");
}

void SoundMixer_static_audioPlaybackMode_set(SoundMixerClass* self, String* value)
{
    tapestry::PlayerToplevel* top = tapestry::PlayerToplevel::of(self);
    if (!value)
        top->checkNullArgument(nullObjectAtom, "audioPlaybackMode");
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    // Left unset on purpose: each branch below gives it a value or throws, so throwPlayerError
    // must not return.
    int32_t mode;
    if (value->equalsLatin1("media"))
        mode = 0;
    else if (value->equalsLatin1("voice"))
        mode = 1;
    else if (value->equalsLatin1("ambient") && player && player->apiLevel() > 22)
        mode = 2;
    else
        top->throwPlayerError(kClassArgumentError, kErrorInvalidParameter, {});
    // The word is checked even without a mixer; the mode is then dropped and the getter keeps
    // answering media.
    if (tapestry::SoundMix* mix = tapestry::mixerOfPlayer(player))
        mix->setPlaybackMode(mode);
}

bool SoundMixer_static_useSpeakerphoneForVoice_get(SoundMixerClass* self)
{
    tapestry::SoundMix* mix = tapestry::mixerOfPlayer(tapestry::PlayerMvmCore::corePlayerFromObject(self));
    // Reads as false without a mixer, matching the setter, which ignores the value in that case.
    return mix && mix->speakerphone();
}

void SoundMixer_static_useSpeakerphoneForVoice_set(SoundMixerClass* self, bool value)
{
    if (tapestry::SoundMix* mix = tapestry::mixerOfPlayer(tapestry::PlayerMvmCore::corePlayerFromObject(self)))
        mix->setSpeakerphone(value);
}

} // namespace mvmplus::api::native

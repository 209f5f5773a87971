// The scripted halves of the sound classes of lumen.media in compiled form: Sound's constructor and
// load with its default loader context, SoundTransform's constructor and pan (which spreads the two
// input channels over the outputs by square roots), the loader context and ID3 records, the
// enhanced-microphone option record with its accepted values, and the constant classes.

#include "generated/api/ApiLibrary/AudioDecoder.h"
#include "generated/api/ApiLibrary/AudioPlaybackMode.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/ID3Info.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/api/ApiLibrary/Ids/SoundLoaderContext.h"
#include "generated/api/ApiLibrary/Microphone.h"
#include "generated/api/ApiLibrary/MicrophoneEnhancedMode.h"
#include "generated/api/ApiLibrary/MicrophoneEnhancedOptions.h"
#include "generated/api/ApiLibrary/Objects/MicrophoneEnhancedOptions.h"
#include "generated/api/ApiLibrary/Objects/SoundLoaderContext.h"
#include "generated/api/ApiLibrary/Sound.h"
#include "generated/api/ApiLibrary/SoundChannel.h"
#include "generated/api/ApiLibrary/SoundCodec.h"
#include "generated/api/ApiLibrary/SoundLoaderContext.h"
#include "generated/api/ApiLibrary/SoundMixer.h"
#include "generated/api/ApiLibrary/SoundTransform.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/natives/MicrophoneClass.h"
#include "runtime/api/natives/SoundObject.h"
#include "runtime/api/natives/SoundTransformObject.h"
#include "runtime/api/natives/URLRequestObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"

#include <cmath>

namespace mvmplus::api::compiled {

using tapestry::SoundTransformObject;

// ---- Sound ----

void Sound_classInit(tapestry::SoundClass*, MethodEnv*) { }

// The dispatcher, then always load (also without a request: that makes no load).
void Sound_constructor(tapestry::SoundObject* self, tapestry::URLRequestObject* stream,
    generated::SoundLoaderContextObject* context, MethodEnv* env)
{
    // The base part is set up first, because load below already works on self as an event
    // dispatcher.
    EventDispatcher_constructor(self, nullptr, env);
    // A missing request or context travels as the null atom. The call goes through the dispatch id
    // and not straight to Sound_load, and Sound_load reaches _buildLoaderContext in the same way.
    callOwn(self, Dispatch::Sound_load,
        { stream ? stream->toAtom() : nullObjectAtom, context ? context->toAtom() : nullObjectAtom });
}

void Sound_load(tapestry::SoundObject* self, tapestry::URLRequestObject* stream,
    generated::SoundLoaderContextObject* context, MethodEnv*)
{
    // Yields the caller's own context when there is one, otherwise a new one with a buffer time of
    // 1000 and no policy file check.
    Atom built = callOwn(self, Dispatch::Sound__buildLoaderContext, { context ? context->toAtom() : nullObjectAtom });
    // The dispatched call returns an untyped atom, so both its kind and its class are tested
    // before the slots are read. A null result or an object of another class ends up as nullptr
    // here.
    auto* loader
        = atomIsObject(built) ? dynamic_cast<generated::SoundLoaderContextObject*>(atomObject(built)) : nullptr;
    // This has to come before the native call, whose arguments are read from the loader's slots.
    if (!loader)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The request goes on as it came, null included. The native takes the policy flag before the
    // buffer time, the reverse of the order in the SoundLoaderContext constructor.
    native::Sound__load(self, stream, loader->m_slots.checkPolicyFile != 0, loader->m_slots.bufferTime);
}

// Never changes a context it is given: the same object comes back, so load reads the caller's own
// settings.
generated::SoundLoaderContextObject* Sound__buildLoaderContext(
    tapestry::SoundObject* self, generated::SoundLoaderContextObject* context, MethodEnv*)
{
    if (context)
        return context;
    ClassClosure* cls = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::SoundLoaderContext);
    // The first element is the class itself and is not counted, hence the 2 in construct for three
    // elements. The other two follow the constructor's order: bufferTime 1000, then
    // checkPolicyFile false.
    Atom argv[3] = { cls->toAtom(), numberAtom(self->core(), 1000), falseAtom };
    return static_cast<generated::SoundLoaderContextObject*>(atomObject(cls->construct(2, argv)));
}

void SoundChannel_classInit(tapestry::SoundChannelClass*, MethodEnv*) { }
void SoundChannel_constructor(tapestry::SoundChannelObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}

void SoundMixer_classInit(tapestry::SoundMixerClass*, MethodEnv*) { }
void SoundMixer_constructor(tapestry::SoundMixerObject*, MethodEnv*) { }

// ---- the records ----

void SoundLoaderContext_constructor(
    generated::SoundLoaderContextObject* self, double bufferTime, bool checkPolicyFile, MethodEnv*)
{
    // Both values are stored as given, with no range check; Sound_load reads them from these slots
    // later.
    self->m_slots.bufferTime = bufferTime;
    self->m_slots.checkPolicyFile = checkPolicyFile;
}

void ID3Info_constructor(generated::ID3InfoObject*, MethodEnv*) { }

// ---- SoundTransform ----

void SoundTransform_classInit(tapestry::SoundTransformClass*, MethodEnv*) { }

void SoundTransform_constructor(SoundTransformObject* self, double vol, double panning, MethodEnv* env)
{
    // Volume and pan are set separately: the pan setter writes the four channel weights and does
    // not touch the volume.
    native::SoundTransform_volume_set(self, vol);
    SoundTransform_pan_set(self, panning, env);
}

// 1 - leftToLeft² while neither channel feeds the other; any cross weight reads as no pan.
double SoundTransform_pan_get(SoundTransformObject* self, MethodEnv*)
{
    // A single pan number cannot describe a mix in which one input also feeds the opposite output,
    // so such a transform reports 0. The setter below clears both cross weights, so a pan set
    // through it can be read back.
    if (native::SoundTransform_leftToRight_get(self) != 0 || native::SoundTransform_rightToLeft_get(self) != 0)
        return 0;
    // Undoes the square root taken by the setter. A pan of 0.5 stores leftToLeft as sqrt(0.5),
    // about 0.707; its square is 0.5 and 1 - 0.5 gives 0.5 again. The right weight is not
    // consulted.
    double left = native::SoundTransform_leftToLeft_get(self);
    return 1 - left * left;
}

// Works for pans from -1 to 1, where both operands of the square roots stay at or above zero. The
// squares of the two weights always add up to 2: pan 0 gives 1 and 1, pan 1 gives 0 and about
// 1.414, pan -1 the reverse.
void SoundTransform_pan_set(SoundTransformObject* self, double panning, MethodEnv*)
{
    native::SoundTransform_leftToLeft_set(self, std::sqrt(1 - panning));
    // Any cross mix set earlier is dropped; if it stayed, the getter would report 0 whatever the
    // pan.
    native::SoundTransform_leftToRight_set(self, 0);
    native::SoundTransform_rightToRight_set(self, std::sqrt(1 + panning));
    native::SoundTransform_rightToLeft_set(self, 0);
}

// ---- MicrophoneEnhancedOptions: values outside the accepted ones are ignored ----

void MicrophoneEnhancedOptions_constructor(generated::MicrophoneEnhancedOptionsObject* self, MethodEnv*)
{
    auto& slots = self->m_slots;
    // The mode is a reference and goes through storeRef, while the number slots below are assigned
    // directly.
    events::storeRef(slots.m_mode, self->core()->internConstantString("fullDuplex"));
    // One of the two values that the echoPath setter accepts.
    slots.m_echoPath = 128;
    // Kept as a number; the getter turns anything other than 0 into true, so processing starts
    // switched on.
    slots.m_nlp = 1;
    // The starting value until the setter replaces it; the getter hands it out unchanged.
    slots.m_isVoiceDetected = -1;
}

String* MicrophoneEnhancedOptions_mode_get(generated::MicrophoneEnhancedOptionsObject* self, MethodEnv*)
{
    // The constructor and the setter store only accepted names, so no check is made here.
    return self->m_slots.m_mode;
}

void MicrophoneEnhancedOptions_mode_set(generated::MicrophoneEnhancedOptionsObject* self, String* mode, MethodEnv*)
{
    // A new mode must be added here, or the setter drops it without an error.
    static constexpr const char* kModes[] = { "fullDuplex", "halfDuplex", "headset", "speakerMute", "off" };
    if (!mode)
        return;
    for (const char* accepted : kModes) {
        if (mode->equalsLatin1(accepted)) {
            // The caller's string object is stored, not the table's text. When no entry matches,
            // the loop runs out and the earlier mode stays.
            events::storeRef(self->m_slots.m_mode, mode);
            return;
        }
    }
}

int32_t MicrophoneEnhancedOptions_echoPath_get(generated::MicrophoneEnhancedOptionsObject* self, MethodEnv*)
{
    return self->m_slots.m_echoPath;
}

void MicrophoneEnhancedOptions_echoPath_set(
    generated::MicrophoneEnhancedOptionsObject* self, int32_t echoPath, MethodEnv*)
{
    // With 128 stored, setting 200 leaves 128 in place and setting 256 replaces it; no error is
    // raised in either case.
    if (echoPath == 128 || echoPath == 256)
        self->m_slots.m_echoPath = echoPath;
}

bool MicrophoneEnhancedOptions_nonLinearProcessing_get(generated::MicrophoneEnhancedOptionsObject* self, MethodEnv*)
{
    return self->m_slots.m_nlp != 0;
}

void MicrophoneEnhancedOptions_nonLinearProcessing_set(
    generated::MicrophoneEnhancedOptionsObject* self, bool enabled, MethodEnv*)
{
    self->m_slots.m_nlp = enabled;
}

// No slot stands behind this property: it reads false even after the setter was called with true.
bool MicrophoneEnhancedOptions_autoGain_get(generated::MicrophoneEnhancedOptionsObject*, MethodEnv*) { return false; }
void MicrophoneEnhancedOptions_autoGain_set(generated::MicrophoneEnhancedOptionsObject*, bool, MethodEnv*) { }

int32_t MicrophoneEnhancedOptions_isVoiceDetected_get(generated::MicrophoneEnhancedOptionsObject* self, MethodEnv*)
{
    return self->m_slots.m_isVoiceDetected;
}

void MicrophoneEnhancedOptions_isVoiceDetected_set(
    generated::MicrophoneEnhancedOptionsObject* self, int32_t voice, MethodEnv*)
{
    // Unlike mode and echoPath, this value is stored without being compared with a list.
    self->m_slots.m_isVoiceDetected = voice;
}

// ---- the constant classes: their constructors do nothing ----

void SoundCodec_constructor(BaseObject*, MethodEnv*) { }
void AudioDecoder_constructor(BaseObject*, MethodEnv*) { }
void AudioPlaybackMode_constructor(BaseObject*, MethodEnv*) { }
void MicrophoneEnhancedMode_constructor(BaseObject*, MethodEnv*) { }

void Microphone_constructor(tapestry::MicrophoneObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}
void Microphone_classInit(tapestry::MicrophoneClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled

// The static natives of lumen.media::Microphone over the player's microphone manager. This device's
// manager knows no microphones: the class is supported, its list of names is empty and both lookups
// answer null (the enhanced one also for content of an API version below 55, which may not ask).

#include "runtime/api/natives/MicrophoneClass.h"

#include "generated/api/ApiLibrary/Microphone.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api {

namespace {

// The lowest API version that may ask for the enhanced microphone.
constexpr int32_t kEnhancedMicrophoneApiVersion = 55;

// The microphone the manager gives for the index, bound to a new script object; this device has
// none, so the answer is always null.
tapestry::MicrophoneObject* lookUpMicrophone(tapestry::MicrophoneClass*, int32_t, bool) { return nullptr; }

} // namespace

namespace native {

tapestry::MicrophoneObject* Microphone_static_getMicrophone(tapestry::MicrophoneClass* self, int32_t index)
{
    return lookUpMicrophone(self, index, false);
}

ArrayObject* Microphone_static_names_get(tapestry::MicrophoneClass* self)
{
    return ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
}

bool Microphone_static_isSupported_get(tapestry::MicrophoneClass*) { return true; }

tapestry::MicrophoneObject* Microphone_static_getEnhancedMicrophone(tapestry::MicrophoneClass* self, int32_t index)
{
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromClass(self);
    if (!player || player->apiVersion() < kEnhancedMicrophoneApiVersion)
        return nullptr;
    return lookUpMicrophone(self, index, true);
}

} // namespace native

namespace check {

// Microphones are made by the lookups; script construction goes ahead unchecked.
void Microphone(ClassClosure*) { }

} // namespace check

} // namespace mvmplus::api

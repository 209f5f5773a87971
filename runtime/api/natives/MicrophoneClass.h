#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

namespace tapestry {

// The class object of lumen.media::Microphone. The lookups ask the player's microphone manager; this
// device's has no microphones, so `names` is empty and both lookups answer null.
class MicrophoneClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Microphone script object (made only by the lookups, bound to a native microphone).
class MicrophoneObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
};

} // namespace tapestry

#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

namespace tapestry {

// The class object of lumen.media::Microphone. The lookups ask the player's microphones (none: the
// names are empty and both lookups answer null).
class MicrophoneClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Microphone script object: the script face of one microphone instance of the player, found
// again by its id (0: made by script code, bound to nothing).
class MicrophoneObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    uint64_t instanceId = 0;
};

} // namespace tapestry

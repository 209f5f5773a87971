#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <initializer_list>

namespace mvmplus {
class MethodEnv;
class String;
} // namespace mvmplus

namespace tapestry {
class EventObject;
}

// What the event classes between the engine and the frame share (frameapi/FrameEvents.cpp and
// courseplayer/frame's events): each keeps the platform event's type, bubbles and cancelable.
namespace tapestry::engine {

// An interned constant text: the events' type names.
mvmplus::String* eventConstant(mvmplus::MethodEnv* env, const char* text);
// new C(arguments...) of the course player library's event class `number`.
EventObject* newCourseEvent(mvmplus::MethodEnv* env, uint32_t number, std::initializer_list<mvmplus::Atom> arguments);
// A new event of the class `number` with the event's type, bubbles and cancelable: where every
// clone starts.
EventObject* plainEventCopy(mvmplus::MethodEnv* env, EventObject* self, uint32_t number);
// The platform's formatted form under the label: then type, bubbles, cancelable and eventPhase.
mvmplus::String* formattedEvent(EventObject* self, const char* label, mvmplus::MethodEnv* env);

} // namespace tapestry::engine

/*
 * Gives each event class that has a native instance a class object typed by the slot struct
 * generated for it. The template base takes that struct as its parameter and supplies the
 * behaviour, so the classes here add a distinct type and the inherited constructors and nothing
 * else. The dispatcher's class object has no struct and therefore sits on the plain base.
 */
#pragma once

#include "generated/api/ApiLibrary/Slots/Event.h"
#include "generated/api/ApiLibrary/Slots/GestureEvent.h"
#include "generated/api/ApiLibrary/Slots/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Slots/MouseEvent.h"
#include "generated/api/ApiLibrary/Slots/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Slots/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Slots/TextEvent.h"
#include "generated/api/ApiLibrary/Slots/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Slots/TimerEvent.h"
#include "generated/api/ApiLibrary/Slots/TouchEvent.h"
#include "generated/api/ApiLibrary/Slots/TransformGestureEvent.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class objects of the event classes with native instances: each holds its class's event-type
// constants as static slots, stored from their declarations. GestureEvent's, PressAndTapGestureEvent's,
// TransformGestureEvent's and SoftKeyboardEvent's are scanned, the others traced exactly.
class EventClass final : public ApiSlotsClassObject<mvmplus::api::EventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

// The struct must be the one generated for the same event class: it is all that tells this class
// object's slots from those of its neighbours.
class MouseEventClass final : public ApiSlotsClassObject<mvmplus::api::MouseEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class KeyboardEventClass final : public ApiSlotsClassObject<mvmplus::api::KeyboardEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class TouchEventClass final : public ApiSlotsClassObject<mvmplus::api::TouchEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class GestureEventClass final : public ApiSlotsClassObject<mvmplus::api::GestureEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

// Not derived from GestureEventClass, whatever the script classes' relation: the class objects
// here are all final siblings, so a cast from one to another is not valid.
class PressAndTapGestureEventClass final : public ApiSlotsClassObject<mvmplus::api::PressAndTapGestureEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class TextEventClass final : public ApiSlotsClassObject<mvmplus::api::TextEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class ThrottleEventClass final : public ApiSlotsClassObject<mvmplus::api::ThrottleEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class TimerEventClass final : public ApiSlotsClassObject<mvmplus::api::TimerEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class TransformGestureEventClass final : public ApiSlotsClassObject<mvmplus::api::TransformGestureEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

// Its constants are reached through its own struct, like those of the classes above; a slot added
// to another class's struct does not show up here.
class SoftKeyboardEventClass final : public ApiSlotsClassObject<mvmplus::api::SoftKeyboardEventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

// The class object of lumen.events::EventDispatcher: no static slots of its own; traced exactly.
class EventDispatcherClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry

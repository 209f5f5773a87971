#pragma once

#include "generated/api/ApiLibrary/Slots/Event.h"
#include "generated/api/ApiLibrary/Slots/GestureEvent.h"
#include "generated/api/ApiLibrary/Slots/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Slots/MouseEvent.h"
#include "generated/api/ApiLibrary/Slots/TouchEvent.h"
#include "runtime/api/natives/ApiClassObject.h"

namespace tapestry {

// The class objects of the event classes with native instances: each holds its class's event-type
// constants as static slots, stored from their declarations. Event's, MouseEvent's, KeyboardEvent's
// and TouchEvent's are traced exactly, GestureEvent's is scanned.
class EventClass final : public ApiSlotsClassObject<mvmplus::api::EventClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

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

// The class object of lumen.events::EventDispatcher: no static slots of its own; traced exactly.
class EventDispatcherClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry

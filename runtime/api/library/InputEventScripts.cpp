// The scripted halves of the pointer input classes in compiled form: MouseEvent, TouchEvent and
// GestureEvent (constructors, clone, toString, the field accessors and the stage coordinates, NaN
// while either local coordinate is NaN), their subclasses, KeyboardEvent, FocusEvent and
// SoftKeyboardEvent, and the constructors of the static classes Mouse and
// Multitouch (never run: scripts cannot make instances).

#include "generated/api/ApiLibrary/ContextMenuEvent.h"
#include "generated/api/ApiLibrary/FocusEvent.h"
#include "generated/api/ApiLibrary/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/ContextMenuEvent.h"
#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeDragEvent.h"
#include "generated/api/ApiLibrary/Ids/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/ScreenMouseEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEvent.h"
#include "generated/api/ApiLibrary/Ids/TransformGestureEvent.h"
#include "generated/api/ApiLibrary/Keyboard.h"
#include "generated/api/ApiLibrary/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Mouse.h"
#include "generated/api/ApiLibrary/MouseEvent.h"
#include "generated/api/ApiLibrary/Multitouch.h"
#include "generated/api/ApiLibrary/NativeDragEvent.h"
#include "generated/api/ApiLibrary/Objects/ContextMenuEvent.h"
#include "generated/api/ApiLibrary/Objects/FocusEvent.h"
#include "generated/api/ApiLibrary/Objects/NativeDragEvent.h"
#include "generated/api/ApiLibrary/Objects/ScreenMouseEvent.h"
#include "generated/api/ApiLibrary/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/ScreenMouseEvent.h"
#include "generated/api/ApiLibrary/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/TouchEvent.h"
#include "generated/api/ApiLibrary/TransformGestureEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/InteractiveObject.h"
#include "runtime/api/natives/KeyboardClass.h"
#include "runtime/api/natives/PointerInputClasses.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace mvmplus::api::compiled {

using namespace events;
using tapestry::EventObject;
using tapestry::GestureEventObject;
using tapestry::InteractiveObject;
using tapestry::KeyboardEventObject;
using tapestry::MouseEventObject;
using tapestry::PressAndTapGestureEventObject;
using tapestry::TouchEventObject;

namespace {

// A null pointer has no object to call toAtom on, so an event without a related object passes
// nullObjectAtom to the constructor. The clones of the mouse, touch, focus, soft keyboard and
// context menu events rely on this for their optional references.
Atom relatedAtom(InteractiveObject* value) { return value ? value->toAtom() : nullObjectAtom; }
// A local coordinate as the receiver's public getter reads it (a subclass may override it).
Atom localAtom(EventObject* self, const char* name)
{
    // The lookup goes by name on the receiver's atom, not to the C++ field, so it can run script
    // code. The clones pass the resulting atom on as it is, and with an overridden getter it may
    // differ from the stored coordinate.
    return self->toplevel()->getPublicProperty(self->toAtom(), name);
}
// The stage coordinate of the local point through the native, NaN when either coordinate is NaN.
template <class Event> double stageCoordinate(Event* self, bool yAxis)
{
    // Both coordinates are tested whichever axis is asked for. With localX = 5 and localY = NaN,
    // stageX is NaN too, although its own coordinate is a number. The fields are read directly
    // here, so an overridden localX getter changes what clone copies but not this result.
    if (std::isnan(self->localX) || std::isnan(self->localY))
        return std::nan("");
    // The point is taken as local to the event's current target, so the same localX and localY can
    // give another stage point once the target changes. Event must offer target(), localX and
    // localY, which is what lets mouse, touch and gesture events share this template.
    return tapestry::pointerStageCoordinate(self->target(), self->localX, self->localY, yAxis);
}

} // namespace

// ---- MouseEvent ----

void MouseEvent_constructor(MouseEventObject* self, String* type, bool bubbles, bool cancelable, double localX,
    double localY, InteractiveObject* relatedObject, bool ctrlKey, bool altKey, bool shiftKey, bool buttonDown,
    int32_t delta, bool commandKey, bool controlKey, int32_t clickCount, MethodEnv*)
{
    // The common event part is set up first, then the pointer fields. ScreenMouseEvent and
    // NativeDragEvent call this constructor directly with fixed values for what they do not take,
    // so a change to the parameter order must be followed there and in MouseEvent_clone.
    self->initialize(type, bubbles, cancelable);
    // The local coordinates are not kept in m_slots: they go through the native setters, and
    // stageCoordinate reads them back as self->localX and self->localY.
    native::MouseEvent_localX_set(self, localX);
    native::MouseEvent_localY_set(self, localY);
    // Object references are written with storeRef, while the flags and numbers below take a plain
    // assignment. Keep to this for any reference field added here. Null is a normal value and
    // means that there is no related object.
    storeRef(self->m_slots.m_relatedObject, relatedObject);
    self->m_slots.m_ctrlKey = ctrlKey;
    self->m_slots.m_altKey = altKey;
    self->m_slots.m_shiftKey = shiftKey;
    self->m_slots.m_buttonDown = buttonDown;
    self->m_slots.m_delta = delta;
    self->m_slots.m_commandKey = commandKey;
    self->m_slots.m_controlKey = controlKey;
    self->m_slots.m_clickCount = clickCount;
}

// The copy is made by running the MouseEvent constructor again, so it holds just what the
// constructor takes. isRelatedObjectInaccessible is not among the arguments and therefore does not
// reach the copy, nor does the target or the phase of a dispatch in progress.
EventObject* MouseEvent_clone(MouseEventObject* self, MethodEnv*)
{
    const auto& slots = self->m_slots;
    // The fourteen atoms must stand in the order of the constructor's parameters, because nothing
    // but position ties them together. Note that delta sits between buttonDown and commandKey.
    // Swapping two flags would still compile and give a wrong copy.
    return constructEvent(self, ClassNumber::MouseEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            localAtom(self, "localX"), localAtom(self, "localY"), relatedAtom(slots.m_relatedObject),
            boolAtom(slots.m_ctrlKey), boolAtom(slots.m_altKey), boolAtom(slots.m_shiftKey),
            boolAtom(slots.m_buttonDown), intAtom(self->core(), slots.m_delta), boolAtom(slots.m_commandKey),
            boolAtom(slots.m_controlKey), intAtom(self->core(), slots.m_clickCount) });
}

// The names are public property names in output order. stageX and stageY have no stored field
// behind them: they are worked out from the local point when they are read.
// isRelatedObjectInaccessible is left out of the text.
String* MouseEvent_toString(MouseEventObject* self, MethodEnv* env)
{
    return describe(self, "MouseEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "localX", "localY", "stageX", "stageY", "relatedObject",
            "ctrlKey", "altKey", "shiftKey", "buttonDown", "delta", "commandKey", "controlKey", "clickCount" },
        env);
}

// The result is null when the event was made without a related object or when script has cleared
// it.
InteractiveObject* MouseEvent_relatedObject_get(MouseEventObject* self, MethodEnv*)
{
    return self->m_slots.m_relatedObject;
}
void MouseEvent_relatedObject_set(MouseEventObject* self, InteractiveObject* value, MethodEnv*)
{
    // Any value is accepted, null included. Setting it does not touch isRelatedObjectInaccessible,
    // which is a separate flag.
    storeRef(self->m_slots.m_relatedObject, value);
}
// ctrlKey, commandKey and controlKey are three independent slots. Setting one does not change the
// others, so code that wants them to agree has to set each.
bool MouseEvent_ctrlKey_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_ctrlKey; }
void MouseEvent_ctrlKey_set(MouseEventObject* self, bool value, MethodEnv*) { self->m_slots.m_ctrlKey = value; }
bool MouseEvent_altKey_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_altKey; }
void MouseEvent_altKey_set(MouseEventObject* self, bool value, MethodEnv*) { self->m_slots.m_altKey = value; }
bool MouseEvent_shiftKey_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_shiftKey; }
void MouseEvent_shiftKey_set(MouseEventObject* self, bool value, MethodEnv*) { self->m_slots.m_shiftKey = value; }
bool MouseEvent_buttonDown_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_buttonDown; }
void MouseEvent_buttonDown_set(MouseEventObject* self, bool value, MethodEnv*) { self->m_slots.m_buttonDown = value; }
int32_t MouseEvent_delta_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_delta; }
// The value is stored as given, without a range check, and a negative delta is kept.
void MouseEvent_delta_set(MouseEventObject* self, int32_t value, MethodEnv*) { self->m_slots.m_delta = value; }
// Nothing is cached: each read maps the local point again, so a later change of localX or localY
// shows up in the next read. The property has no setter, because the stage point is derived and
// not stored.
double MouseEvent_stageX_get(MouseEventObject* self, MethodEnv*) { return stageCoordinate(self, false); }
double MouseEvent_stageY_get(MouseEventObject* self, MethodEnv*) { return stageCoordinate(self, true); }
// The constructor does not write this flag. It changes through the setter below, and clone does
// not pass it on.
bool MouseEvent_isRelatedObjectInaccessible_get(MouseEventObject* self, MethodEnv*)
{
    return self->m_slots.m_isRelatedObjectInaccessible;
}
void MouseEvent_isRelatedObjectInaccessible_set(MouseEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_isRelatedObjectInaccessible = value;
}
bool MouseEvent_commandKey_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_commandKey; }
void MouseEvent_commandKey_set(MouseEventObject* self, bool value, MethodEnv*) { self->m_slots.m_commandKey = value; }
bool MouseEvent_controlKey_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_controlKey; }
void MouseEvent_controlKey_set(MouseEventObject* self, bool value, MethodEnv*) { self->m_slots.m_controlKey = value; }
// There is a getter but no setter for the count: it is the value given to the constructor, which
// is 0 for the ScreenMouseEvent and NativeDragEvent subclasses.
int32_t MouseEvent_clickCount_get(MouseEventObject* self, MethodEnv*) { return self->m_slots.m_clickCount; }

// ---- ScreenMouseEvent ----

void ScreenMouseEvent_constructor(generated::ScreenMouseEventObject* self, String* type, bool bubbles, bool cancelable,
    double screenX, double screenY, bool ctrlKey, bool altKey, bool shiftKey, bool buttonDown, bool commandKey,
    bool controlKey, MethodEnv* env)
{
    // The mouse part gets the local point (0, 0), no related object, and 0 for both delta and
    // clickCount. The screen point is not turned into a local one. This call comes first, because
    // it also runs the common event setup.
    MouseEvent_constructor(self, type, bubbles, cancelable, 0, 0, nullptr, ctrlKey, altKey, shiftKey, buttonDown, 0,
        commandKey, controlKey, 0, env);
    // On this type m_slots names the subclass's own slots, which hide the MouseEvent slots of the
    // same name. The screen coordinates live here and the key flags live in the base.
    self->m_slots.m_screenX = screenX;
    self->m_slots.m_screenY = screenY;
}

EventObject* ScreenMouseEvent_clone(generated::ScreenMouseEventObject* self, MethodEnv*)
{
    // The cast selects the MouseEvent slots, where the base constructor put the key and button
    // flags. Without it self->m_slots would mean the slots that hold only the subclass's fields.
    const auto& mouse = static_cast<MouseEventObject*>(self)->m_slots;
    // The eleven atoms follow the ScreenMouseEvent constructor, which takes neither local
    // coordinates nor relatedObject, delta or clickCount. If script sets localX to 12 on the
    // source, the copy still starts with 0.
    return constructEvent(self, ClassNumber::ScreenMouseEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            number(self, self->m_slots.m_screenX), number(self, self->m_slots.m_screenY), boolAtom(mouse.m_ctrlKey),
            boolAtom(mouse.m_altKey), boolAtom(mouse.m_shiftKey), boolAtom(mouse.m_buttonDown),
            boolAtom(mouse.m_commandKey), boolAtom(mouse.m_controlKey) });
}

String* ScreenMouseEvent_toString(generated::ScreenMouseEventObject* self, MethodEnv* env)
{
    // The list matches the constructor's parameters and so leaves out the local and stage
    // coordinates, relatedObject, delta and eventPhase, which the text of a plain MouseEvent does
    // show.
    return describe(self, "ScreenMouseEvent",
        { "type", "bubbles", "cancelable", "screenX", "screenY", "ctrlKey", "altKey", "shiftKey", "buttonDown",
            "commandKey", "controlKey" },
        env);
}

// The screen coordinates can be read but not set: their values come from the constructor alone.
// They are returned without the NaN test that the stage coordinates need, since nothing is
// computed from them.
double ScreenMouseEvent_screenX_get(generated::ScreenMouseEventObject* self, MethodEnv*)
{
    return self->m_slots.m_screenX;
}
double ScreenMouseEvent_screenY_get(generated::ScreenMouseEventObject* self, MethodEnv*)
{
    return self->m_slots.m_screenY;
}

// ---- NativeDragEvent ----

void NativeDragEvent_constructor(generated::NativeDragEventObject* self, String* type, bool bubbles, bool cancelable,
    double localX, double localY, InteractiveObject* relatedObject, Atom clipboard, Atom allowedActions,
    String* dropAction, bool controlKey, bool altKey, bool shiftKey, bool commandKey, MethodEnv* env)
{
    // The base first receives false for all the key flags and for buttonDown, and 0 for delta and
    // clickCount. The real values are written further down, so this call has to stay ahead of
    // them. ctrlKey keeps the false given here, because the parameter list has only controlKey.
    MouseEvent_constructor(self, type, bubbles, cancelable, localX, localY, relatedObject, false, false, false, false,
        0, false, false, 0, env);
    // The button is down while a drag goes on: not once it dropped or completed.
    bool ended = type && (type->equalsLatin1("nativeDragDrop") || type->equalsLatin1("nativeDragComplete"));
    // The button and key flags belong to the MouseEvent slots, so they are reached through the
    // base type. The clipboard, the allowed actions and the drop action are in this class's own
    // slots.
    auto& mouse = static_cast<MouseEventObject*>(self)->m_slots;
    // The flag follows from the type alone. "nativeDragDrop" gives false and "nativeDragOver"
    // gives true. A null type matches neither name, so it counts as not ended and gives true.
    mouse.m_buttonDown = !ended;
    // The clipboard and the allowed actions are held as atoms and not as typed pointers, so they
    // are stored with atomStoreBarrier, which needs the collector and the owning object. storeRef
    // serves for the typed String pointer that follows.
    tbgc::GC* gc = self->core()->gc();
    atomStoreBarrier(gc, self, &self->m_slots.clipboard, clipboard);
    atomStoreBarrier(gc, self, &self->m_slots.allowedActions, allowedActions);
    storeRef(self->m_slots.dropAction, dropAction);
    // These four assignments replace the false values that the base constructor wrote, and would
    // be lost if they came before that call.
    mouse.m_controlKey = controlKey;
    mouse.m_altKey = altKey;
    mouse.m_shiftKey = shiftKey;
    mouse.m_commandKey = commandKey;
}

EventObject* NativeDragEvent_clone(generated::NativeDragEventObject* self, MethodEnv*)
{
    // Two slot structures are read below: mouse for the fields inherited from MouseEvent, and
    // self->m_slots for the drag fields.
    const auto& mouse = static_cast<MouseEventObject*>(self)->m_slots;
    // In this constructor controlKey comes before altKey and shiftKey, and commandKey is last,
    // unlike in MouseEvent. buttonDown is not passed: the constructor derives it again from the
    // type, so a value set by script on the source is not copied. The clipboard atom is passed as
    // it is, so both events refer to the same clipboard.
    return constructEvent(self, ClassNumber::NativeDragEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            localAtom(self, "localX"), localAtom(self, "localY"), relatedAtom(mouse.m_relatedObject),
            self->m_slots.clipboard, self->m_slots.allowedActions, stringOrNull(self->m_slots.dropAction),
            boolAtom(mouse.m_controlKey), boolAtom(mouse.m_altKey), boolAtom(mouse.m_shiftKey),
            boolAtom(mouse.m_commandKey) });
}

String* NativeDragEvent_toString(generated::NativeDragEventObject* self, MethodEnv* env)
{
    // buttonDown, ctrlKey, delta and clickCount are inherited but not shown. The names otherwise
    // follow the constructor's order, with the computed stage coordinates placed after the local
    // ones.
    return describe(self, "NativeDragEvent",
        { "type", "bubbles", "cancelable", "localX", "localY", "stageX", "stageY", "relatedObject", "clipboard",
            "allowedActions", "dropAction", "controlKey", "altKey", "shiftKey", "commandKey" },
        env);
}

// ---- TransformGestureEvent ----

void TransformGestureEvent_constructor(tapestry::TransformGestureEventObject* self, String* type, bool bubbles,
    bool cancelable, String* phase, double localX, double localY, double scaleX, double scaleY, double rotation,
    double offsetX, double offsetY, bool ctrlKey, bool altKey, bool shiftKey, bool commandKey, bool controlKey,
    MethodEnv* env)
{
    // The gesture part, with the common event setup inside it, is built first. The transform
    // values are then added in this class's own slots, which the base constructor does not know
    // of.
    GestureEvent_constructor(
        self, type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey, commandKey, controlKey, env);
    auto& slots = self->m_slots;
    // The five values are stored unchecked, so zero, negative and NaN values are kept as they are.
    // The defaults for omitted arguments are not chosen here.
    slots.m_scaleX = scaleX;
    slots.m_scaleY = scaleY;
    slots.m_rotation = rotation;
    slots.m_offsetX = offsetX;
    slots.m_offsetY = offsetY;
}

// The transform values are copied from the fields, the others read through the getters.
EventObject* TransformGestureEvent_clone(tapestry::TransformGestureEventObject* self, MethodEnv*)
{
    // The phase and the key flags sit in the GestureEvent slots, hidden behind this class's own
    // m_slots, so the base type is needed to reach them.
    const auto& gesture = static_cast<GestureEventObject*>(self)->m_slots;
    const auto& slots = self->m_slots;
    // Of the sixteen arguments only localX and localY go through property lookup. The phase and
    // the key flags are read from the base slots and the transform values from this class's slots,
    // so overridden getters for those have no effect on the copy.
    return constructEvent(self, ClassNumber::TransformGestureEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(gesture.m_phase), localAtom(self, "localX"), localAtom(self, "localY"),
            number(self, slots.m_scaleX), number(self, slots.m_scaleY), number(self, slots.m_rotation),
            number(self, slots.m_offsetX), number(self, slots.m_offsetY), boolAtom(gesture.m_ctrlKey),
            boolAtom(gesture.m_altKey), boolAtom(gesture.m_shiftKey), boolAtom(gesture.m_commandKey),
            boolAtom(gesture.m_controlKey) });
}

// phase is the gesture's own string, a different property from eventPhase, which this list does
// not contain. The stage coordinates are computed when they are read and can appear as NaN.
String* TransformGestureEvent_toString(tapestry::TransformGestureEventObject* self, MethodEnv* env)
{
    return describe(self, "TransformGestureEvent",
        { "type", "bubbles", "cancelable", "phase", "localX", "localY", "stageX", "stageY", "scaleX", "scaleY",
            "rotation", "offsetX", "offsetY", "ctrlKey", "altKey", "shiftKey", "commandKey", "controlKey" },
        env);
}

// Each use defines a getter and a setter for one double slot. The first argument is pasted into
// the function names and the second names the slot: scaleX with m_scaleX gives
// TransformGestureEvent_scaleX_get and TransformGestureEvent_scaleX_set. No other slot is updated,
// so setting scaleX leaves scaleY alone.
#define TAPESTRY_TRANSFORM_VALUE(name, field)                                                                          \
    double TransformGestureEvent_##name##_get(tapestry::TransformGestureEventObject* self, MethodEnv*)                 \
    {                                                                                                                  \
        return self->m_slots.field;                                                                                    \
    }                                                                                                                  \
    void TransformGestureEvent_##name##_set(tapestry::TransformGestureEventObject* self, double value, MethodEnv*)     \
    {                                                                                                                  \
        self->m_slots.field = value;                                                                                   \
    }
// The pairs of name and slot must agree by hand. Any name with an existing double slot compiles,
// so a mismatch would only show as one property answering for another.
TAPESTRY_TRANSFORM_VALUE(scaleX, m_scaleX)
TAPESTRY_TRANSFORM_VALUE(scaleY, m_scaleY)
TAPESTRY_TRANSFORM_VALUE(rotation, m_rotation)
TAPESTRY_TRANSFORM_VALUE(offsetX, m_offsetX)
TAPESTRY_TRANSFORM_VALUE(offsetY, m_offsetY)
#undef TAPESTRY_TRANSFORM_VALUE

// ---- KeyboardEvent ----

void KeyboardEvent_constructor(KeyboardEventObject* self, String* type, bool bubbles, bool cancelable,
    uint32_t charCode, uint32_t keyCode, uint32_t keyLocation, bool ctrlKey, bool altKey, bool shiftKey,
    bool controlKey, bool commandKey, MethodEnv*)
{
    // The event's state is split over two places. charCode, ctrlKey, altKey, shiftKey and
    // commandKey go through native setters, while keyCode, keyLocation and controlKey are plain
    // slots. Every reader has to use the matching place.
    self->initialize(type, bubbles, cancelable);
    native::KeyboardEvent_charCode_set(self, charCode);
    self->m_slots.m_keyCode = keyCode;
    self->m_slots.m_keyLocation = keyLocation;
    native::KeyboardEvent_ctrlKey_set(self, ctrlKey);
    native::KeyboardEvent_altKey_set(self, altKey);
    native::KeyboardEvent_shiftKey_set(self, shiftKey);
    // controlKey is a slot although its neighbours are native fields. It is separate from ctrlKey,
    // and neither is derived from the other.
    self->m_slots.m_controlKey = controlKey;
    native::KeyboardEvent_commandKey_set(self, commandKey);
}

EventObject* KeyboardEvent_clone(KeyboardEventObject* self, MethodEnv*)
{
    // The core is fetched once because the number atoms below need it, while the boolean atoms are
    // made without it.
    MvmCore* core = self->core();
    // Each value is read from where the constructor put it: charCode and four of the key flags
    // from the object, the rest from m_slots. In this parameter list controlKey comes before
    // commandKey, the reverse of the pointer events, so the order cannot be copied from
    // MouseEvent_clone.
    return constructEvent(self, ClassNumber::KeyboardEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            uintAtom(core, self->charCode), uintAtom(core, self->m_slots.m_keyCode),
            uintAtom(core, self->m_slots.m_keyLocation), boolAtom(self->ctrlKey), boolAtom(self->altKey),
            boolAtom(self->shiftKey), boolAtom(self->m_slots.m_controlKey), boolAtom(self->commandKey) });
}

String* KeyboardEvent_toString(KeyboardEventObject* self, MethodEnv* env)
{
    // The names cover both the native fields and the slots, since a public property name hides
    // where the value is kept. eventPhase is added although it is not a constructor argument.
    return describe(self, "KeyboardEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "charCode", "keyCode", "keyLocation", "ctrlKey", "altKey",
            "shiftKey", "controlKey", "commandKey" },
        env);
}

// The accessors from here on cover the slot fields only: keyCode, keyLocation and controlKey. The
// codes are unsigned and are stored without any check against known keys.
uint32_t KeyboardEvent_keyCode_get(KeyboardEventObject* self, MethodEnv*) { return self->m_slots.m_keyCode; }
void KeyboardEvent_keyCode_set(KeyboardEventObject* self, uint32_t value, MethodEnv*)
{
    self->m_slots.m_keyCode = value;
}
uint32_t KeyboardEvent_keyLocation_get(KeyboardEventObject* self, MethodEnv*) { return self->m_slots.m_keyLocation; }
void KeyboardEvent_keyLocation_set(KeyboardEventObject* self, uint32_t value, MethodEnv*)
{
    self->m_slots.m_keyLocation = value;
}
// This pair touches only the controlKey slot. ctrlKey is read and written through the native side,
// so a change here is not seen there.
bool KeyboardEvent_controlKey_get(KeyboardEventObject* self, MethodEnv*) { return self->m_slots.m_controlKey; }
void KeyboardEvent_controlKey_set(KeyboardEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_controlKey = value;
}

// ---- TouchEvent ----

void TouchEvent_constructor(TouchEventObject* self, String* type, bool bubbles, bool cancelable, int32_t touchPointID,
    bool isPrimaryTouchPoint, double localX, double localY, double sizeX, double sizeY, double pressure,
    InteractiveObject* relatedObject, bool ctrlKey, bool altKey, bool shiftKey, bool commandKey, bool controlKey,
    double timestamp, String* touchIntent, ByteArrayObject* samples, bool isTouchPointCanceled, MethodEnv*)
{
    // The twenty parameters have the same order as the argument list in TouchEvent_clone, so a
    // parameter added here needs an atom at the same position there.
    self->initialize(type, bubbles, cancelable);
    auto& slots = self->m_slots;
    slots.m_touchPointID = touchPointID;
    slots.m_isPrimaryTouchPoint = isPrimaryTouchPoint;
    // As with the mouse event, the local point is kept outside m_slots and is written through the
    // native setters. TouchEvent_stageX_get and TouchEvent_stageY_get later read it from the
    // object.
    native::TouchEvent_localX_set(self, localX);
    native::TouchEvent_localY_set(self, localY);
    slots.m_sizeX = sizeX;
    slots.m_sizeY = sizeY;
    slots.m_pressure = pressure;
    storeRef(slots.m_relatedObject, relatedObject);
    slots.m_ctrlKey = ctrlKey;
    slots.m_altKey = altKey;
    slots.m_shiftKey = shiftKey;
    slots.m_commandKey = commandKey;
    slots.m_controlKey = controlKey;
    slots.m_timestamp = timestamp;
    // The intent is a string reference, so it needs storeRef like relatedObject above. It may be
    // null, and it is not compared with any list of known intents.
    storeRef(slots.m_touchIntent, touchIntent);
    slots.m_isTouchPointCanceled = isTouchPointCanceled;
    // Samples are optional. With null the native is not called, so the event gets no samples from
    // this constructor. An empty ByteArray is not null and does reach the native.
    if (samples)
        native::TouchEvent_setSamples(self, samples);
}

// The copy receives the samples through a new ByteArray, empty when the source has none.
EventObject* TouchEvent_clone(TouchEventObject* self, MethodEnv*)
{
    // The samples have no slot that could be read like the other fields, so they are first written
    // into a temporary ByteArray, which is then handed to the constructor of the copy.
    Toplevel* toplevel = self->toplevel();
    ClassClosure* byteArrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    // Entry 0 is the receiver, here the class itself, and it is not counted as an argument. That
    // is why the array has one entry while construct is told 0.
    Atom argv[1] = { byteArrays->toAtom() };
    // The cast is not checked. It holds because the object was just made by the builtin ByteArray
    // class.
    auto* samples = static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, argv)));
    // The array is the destination: the native fills it from the event's samples. This has to
    // happen before the constructor call below, which takes the array as its samples argument.
    native::TouchEvent_privateGetSamples(self, samples);
    // The position is put back to the start, wherever the filling left it, so that a reader of the
    // array begins at the first byte. Without this a read from the current position could miss the
    // samples.
    samples->buffer().setPosition(0);
    const auto& slots = self->m_slots;
    MvmCore* core = self->core();
    // The samples argument is never null here, so the constructor of the copy always takes its
    // samples branch, even for a source without samples. isRelatedObjectInaccessible is not a
    // constructor argument and is not carried over.
    return constructEvent(self, ClassNumber::TouchEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            intAtom(core, slots.m_touchPointID), boolAtom(slots.m_isPrimaryTouchPoint), localAtom(self, "localX"),
            localAtom(self, "localY"), number(self, slots.m_sizeX), number(self, slots.m_sizeY),
            number(self, slots.m_pressure), relatedAtom(slots.m_relatedObject), boolAtom(slots.m_ctrlKey),
            boolAtom(slots.m_altKey), boolAtom(slots.m_shiftKey), boolAtom(slots.m_commandKey),
            boolAtom(slots.m_controlKey), number(self, slots.m_timestamp), stringOrNull(slots.m_touchIntent),
            samples->toAtom(), boolAtom(slots.m_isTouchPointCanceled) });
}

String* TouchEvent_toString(TouchEventObject* self, MethodEnv* env)
{
    // The samples are not part of the text, and neither is isRelatedObjectInaccessible. Everything
    // else that the constructor takes is listed, together with eventPhase and the computed stage
    // coordinates.
    return describe(self, "TouchEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "touchPointID", "isPrimaryTouchPoint", "localX", "localY",
            "stageX", "stageY", "sizeX", "sizeY", "pressure", "relatedObject", "ctrlKey", "altKey", "shiftKey",
            "commandKey", "controlKey", "timestamp", "touchIntent", "isTouchPointCanceled" },
        env);
}

int32_t TouchEvent_touchPointID_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_touchPointID; }
// Changing the ID does not affect isPrimaryTouchPoint. The two are independent slots, and no check
// keeps them consistent.
void TouchEvent_touchPointID_set(TouchEventObject* self, int32_t value, MethodEnv*)
{
    self->m_slots.m_touchPointID = value;
}
bool TouchEvent_isPrimaryTouchPoint_get(TouchEventObject* self, MethodEnv*)
{
    return self->m_slots.m_isPrimaryTouchPoint;
}
void TouchEvent_isPrimaryTouchPoint_set(TouchEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_isPrimaryTouchPoint = value;
}
// The size and the pressure are plain numbers with no limits applied, so a negative or NaN value
// set by script is returned unchanged and also reaches a clone.
double TouchEvent_sizeX_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_sizeX; }
void TouchEvent_sizeX_set(TouchEventObject* self, double value, MethodEnv*) { self->m_slots.m_sizeX = value; }
double TouchEvent_sizeY_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_sizeY; }
void TouchEvent_sizeY_set(TouchEventObject* self, double value, MethodEnv*) { self->m_slots.m_sizeY = value; }
double TouchEvent_pressure_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_pressure; }
void TouchEvent_pressure_set(TouchEventObject* self, double value, MethodEnv*) { self->m_slots.m_pressure = value; }
// The result is null when the touch has no related object.
InteractiveObject* TouchEvent_relatedObject_get(TouchEventObject* self, MethodEnv*)
{
    return self->m_slots.m_relatedObject;
}
void TouchEvent_relatedObject_set(TouchEventObject* self, InteractiveObject* value, MethodEnv*)
{
    storeRef(self->m_slots.m_relatedObject, value);
}
bool TouchEvent_ctrlKey_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_ctrlKey; }
void TouchEvent_ctrlKey_set(TouchEventObject* self, bool value, MethodEnv*) { self->m_slots.m_ctrlKey = value; }
bool TouchEvent_altKey_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_altKey; }
void TouchEvent_altKey_set(TouchEventObject* self, bool value, MethodEnv*) { self->m_slots.m_altKey = value; }
bool TouchEvent_shiftKey_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_shiftKey; }
void TouchEvent_shiftKey_set(TouchEventObject* self, bool value, MethodEnv*) { self->m_slots.m_shiftKey = value; }
// As for the mouse event, the stage point is computed at each read and cannot be set. One NaN
// local coordinate makes both stage coordinates NaN.
double TouchEvent_stageX_get(TouchEventObject* self, MethodEnv*) { return stageCoordinate(self, false); }
double TouchEvent_stageY_get(TouchEventObject* self, MethodEnv*) { return stageCoordinate(self, true); }
// The constructor leaves this flag alone, so it changes only through the setter below. It does not
// restrict the relatedObject getter, which returns its slot without looking at the flag.
bool TouchEvent_isRelatedObjectInaccessible_get(TouchEventObject* self, MethodEnv*)
{
    return self->m_slots.m_isRelatedObjectInaccessible;
}
void TouchEvent_isRelatedObjectInaccessible_set(TouchEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_isRelatedObjectInaccessible = value;
}
bool TouchEvent_commandKey_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_commandKey; }
void TouchEvent_commandKey_set(TouchEventObject* self, bool value, MethodEnv*) { self->m_slots.m_commandKey = value; }
bool TouchEvent_controlKey_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_controlKey; }
void TouchEvent_controlKey_set(TouchEventObject* self, bool value, MethodEnv*) { self->m_slots.m_controlKey = value; }
double TouchEvent_timestamp_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_timestamp; }
void TouchEvent_timestamp_set(TouchEventObject* self, double value, MethodEnv*) { self->m_slots.m_timestamp = value; }
// The result can be null, since both the constructor and the setter accept a null string.
// TouchEvent_clone covers that case with stringOrNull.
String* TouchEvent_touchIntent_get(TouchEventObject* self, MethodEnv*) { return self->m_slots.m_touchIntent; }
void TouchEvent_touchIntent_set(TouchEventObject* self, String* value, MethodEnv*)
{
    storeRef(self->m_slots.m_touchIntent, value);
}
// The flag only records the state. Setting it does not change the type of the event or any other
// field.
bool TouchEvent_isTouchPointCanceled_get(TouchEventObject* self, MethodEnv*)
{
    return self->m_slots.m_isTouchPointCanceled;
}
void TouchEvent_isTouchPointCanceled_set(TouchEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_isTouchPointCanceled = value;
}

// ---- GestureEvent ----

void GestureEvent_constructor(GestureEventObject* self, String* type, bool bubbles, bool cancelable, String* phase,
    double localX, double localY, bool ctrlKey, bool altKey, bool shiftKey, bool commandKey, bool controlKey,
    MethodEnv*)
{
    // TransformGestureEvent and PressAndTapGestureEvent call this constructor before they set
    // their own fields. It runs the common event setup, so they must not repeat it.
    self->initialize(type, bubbles, cancelable);
    // The phase is kept as a string reference and is not checked against known phase names. Null
    // is stored too.
    storeRef(self->m_slots.m_phase, phase);
    // The local point goes to the native fields that stageCoordinate reads, not to m_slots with
    // the key flags below.
    native::GestureEvent_localX_set(self, localX);
    native::GestureEvent_localY_set(self, localY);
    self->m_slots.m_ctrlKey = ctrlKey;
    self->m_slots.m_altKey = altKey;
    self->m_slots.m_shiftKey = shiftKey;
    self->m_slots.m_commandKey = commandKey;
    self->m_slots.m_controlKey = controlKey;
}

EventObject* GestureEvent_clone(GestureEventObject* self, MethodEnv*)
{
    // The eleven atoms below repeat the constructor's order, with the phase as the fourth. The
    // local point is read through the public getters and the other gesture fields come straight
    // from the slots.
    const auto& slots = self->m_slots;
    return constructEvent(self, ClassNumber::GestureEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(slots.m_phase), localAtom(self, "localX"), localAtom(self, "localY"),
            boolAtom(slots.m_ctrlKey), boolAtom(slots.m_altKey), boolAtom(slots.m_shiftKey),
            boolAtom(slots.m_commandKey), boolAtom(slots.m_controlKey) });
}

String* GestureEvent_toString(GestureEventObject* self, MethodEnv* env)
{
    // The list shows phase where the mouse and touch events show eventPhase. The two are different
    // properties: phase is the string stored by the constructor above.
    return describe(self, "GestureEvent",
        { "type", "bubbles", "cancelable", "phase", "localX", "localY", "stageX", "stageY", "ctrlKey", "altKey",
            "shiftKey", "commandKey", "controlKey" },
        env);
}

// This returns the string given to the constructor or to the setter below, which may be null.
// Changing it has no effect on how the event is dispatched here: it is only stored.
String* GestureEvent_phase_get(GestureEventObject* self, MethodEnv*) { return self->m_slots.m_phase; }
void GestureEvent_phase_set(GestureEventObject* self, String* value, MethodEnv*)
{
    storeRef(self->m_slots.m_phase, value);
}
bool GestureEvent_ctrlKey_get(GestureEventObject* self, MethodEnv*) { return self->m_slots.m_ctrlKey; }
void GestureEvent_ctrlKey_set(GestureEventObject* self, bool value, MethodEnv*) { self->m_slots.m_ctrlKey = value; }
bool GestureEvent_altKey_get(GestureEventObject* self, MethodEnv*) { return self->m_slots.m_altKey; }
void GestureEvent_altKey_set(GestureEventObject* self, bool value, MethodEnv*) { self->m_slots.m_altKey = value; }
bool GestureEvent_shiftKey_get(GestureEventObject* self, MethodEnv*) { return self->m_slots.m_shiftKey; }
void GestureEvent_shiftKey_set(GestureEventObject* self, bool value, MethodEnv*) { self->m_slots.m_shiftKey = value; }
// These getters serve the gesture point. The tap point of PressAndTapGestureEvent has its own pair
// further down, with the same NaN rule.
double GestureEvent_stageX_get(GestureEventObject* self, MethodEnv*) { return stageCoordinate(self, false); }
double GestureEvent_stageY_get(GestureEventObject* self, MethodEnv*) { return stageCoordinate(self, true); }
bool GestureEvent_commandKey_get(GestureEventObject* self, MethodEnv*) { return self->m_slots.m_commandKey; }
void GestureEvent_commandKey_set(GestureEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_commandKey = value;
}
bool GestureEvent_controlKey_get(GestureEventObject* self, MethodEnv*) { return self->m_slots.m_controlKey; }
void GestureEvent_controlKey_set(GestureEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_controlKey = value;
}

// ---- PressAndTapGestureEvent ----

void PressAndTapGestureEvent_constructor(PressAndTapGestureEventObject* self, String* type, bool bubbles,
    bool cancelable, String* phase, double localX, double localY, double tapLocalX, double tapLocalY, bool ctrlKey,
    bool altKey, bool shiftKey, bool commandKey, bool controlKey, MethodEnv* env)
{
    // The arguments are passed on in a different grouping: the tap point stands between the local
    // point and the key flags in this constructor, but the base constructor does not take it.
    GestureEvent_constructor(
        self, type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey, commandKey, controlKey, env);
    // The tap point is written through native setters and read back as self->tapLocalX and
    // self->tapLocalY. It is independent of localX and localY, so each point can be NaN while the
    // other is valid.
    native::PressAndTapGestureEvent_tapLocalX_set(self, tapLocalX);
    native::PressAndTapGestureEvent_tapLocalY_set(self, tapLocalY);
}

EventObject* PressAndTapGestureEvent_clone(PressAndTapGestureEventObject* self, MethodEnv*)
{
    // No cast is needed here, unlike in TransformGestureEvent_clone: m_slots on this type already
    // gives the phase and the key flags, and the tap point is not kept in slots.
    const auto& slots = self->m_slots;
    // Four coordinates go through the public getters, the tap point as well as the gesture point,
    // so a subclass that overrides tapLocalX decides what the copy receives. The tap atoms must
    // stay between localY and ctrlKey.
    return constructEvent(self, ClassNumber::PressAndTapGestureEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(slots.m_phase), localAtom(self, "localX"), localAtom(self, "localY"),
            localAtom(self, "tapLocalX"), localAtom(self, "tapLocalY"), boolAtom(slots.m_ctrlKey),
            boolAtom(slots.m_altKey), boolAtom(slots.m_shiftKey), boolAtom(slots.m_commandKey),
            boolAtom(slots.m_controlKey) });
}

String* PressAndTapGestureEvent_toString(PressAndTapGestureEventObject* self, MethodEnv* env)
{
    // Both local points are shown but no stage coordinates, neither those of the gesture nor those
    // of the tap.
    return describe(self, "PressAndTapGestureEvent",
        { "type", "bubbles", "cancelable", "phase", "localX", "localY", "tapLocalX", "tapLocalY", "ctrlKey", "altKey",
            "shiftKey", "commandKey", "controlKey" },
        env);
}

// The tap point on the stage, NaN when either of its local coordinates is NaN.
double PressAndTapGestureEvent_tapStageX_get(PressAndTapGestureEventObject* self, MethodEnv*)
{
    // Both coordinates are needed even for the X result. With tapLocalX = 10 and tapLocalY = NaN
    // the answer is NaN, and the native is not asked.
    if (std::isnan(self->tapLocalX) || std::isnan(self->tapLocalY))
        return std::nan("");
    return native::PressAndTapGestureEvent_getTapStageX(self);
}
double PressAndTapGestureEvent_tapStageY_get(PressAndTapGestureEventObject* self, MethodEnv*)
{
    // The same test stands before the Y native, so tapStageX and tapStageY are either both NaN by
    // this rule or both left to the natives.
    if (std::isnan(self->tapLocalX) || std::isnan(self->tapLocalY))
        return std::nan("");
    return native::PressAndTapGestureEvent_getTapStageY(self);
}

// ---- FocusEvent ----

void FocusEvent_constructor(generated::FocusEventObject* self, String* type, bool bubbles, bool cancelable,
    InteractiveObject* relatedObject, bool shiftKey, uint32_t keyCode, String* direction, MethodEnv*)
{
    // All the fields of this event are plain slots, so no native setter is involved. The two
    // references need storeRef, and the flag and the key code do not.
    self->initialize(type, bubbles, cancelable);
    auto& slots = self->m_slots;
    storeRef(slots.m_relatedObject, relatedObject);
    slots.m_shiftKey = shiftKey;
    slots.m_keyCode = keyCode;
    // The direction is stored as given, null included, and is not checked against known direction
    // names.
    storeRef(slots.m_direction, direction);
}

// isRelatedObjectInaccessible is not carried over: the copy starts with false.
EventObject* FocusEvent_clone(generated::FocusEventObject* self, MethodEnv*)
{
    const auto& slots = self->m_slots;
    // The seven atoms follow the constructor's order. The key code is unsigned and so uses
    // uintAtom, where the signed fields of the mouse and touch events use intAtom.
    return constructEvent(self, ClassNumber::FocusEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            relatedAtom(slots.m_relatedObject), boolAtom(slots.m_shiftKey), uintAtom(self->core(), slots.m_keyCode),
            stringOrNull(slots.m_direction) });
}

String* FocusEvent_toString(generated::FocusEventObject* self, MethodEnv* env)
{
    // isRelatedObjectInaccessible is left out of the text, as it is for the mouse and touch
    // events.
    return describe(self, "FocusEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "relatedObject", "shiftKey", "keyCode", "direction" }, env);
}

// The result may be null, for instance when the event was built without a related object. The
// getter does not look at isRelatedObjectInaccessible.
InteractiveObject* FocusEvent_relatedObject_get(generated::FocusEventObject* self, MethodEnv*)
{
    return self->m_slots.m_relatedObject;
}
void FocusEvent_relatedObject_set(generated::FocusEventObject* self, InteractiveObject* value, MethodEnv*)
{
    storeRef(self->m_slots.m_relatedObject, value);
}
bool FocusEvent_shiftKey_get(generated::FocusEventObject* self, MethodEnv*) { return self->m_slots.m_shiftKey; }
void FocusEvent_shiftKey_set(generated::FocusEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_shiftKey = value;
}
uint32_t FocusEvent_keyCode_get(generated::FocusEventObject* self, MethodEnv*) { return self->m_slots.m_keyCode; }
// Only the stored code changes. The shiftKey slot and the direction are not derived from it.
void FocusEvent_keyCode_set(generated::FocusEventObject* self, uint32_t value, MethodEnv*)
{
    self->m_slots.m_keyCode = value;
}
bool FocusEvent_isRelatedObjectInaccessible_get(generated::FocusEventObject* self, MethodEnv*)
{
    return self->m_slots.m_isRelatedObjectInaccessible;
}
void FocusEvent_isRelatedObjectInaccessible_set(generated::FocusEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_isRelatedObjectInaccessible = value;
}
String* FocusEvent_direction_get(generated::FocusEventObject* self, MethodEnv*) { return self->m_slots.m_direction; }
// Null is allowed and clears the direction. A clone made afterwards then receives null as well.
void FocusEvent_direction_set(generated::FocusEventObject* self, String* value, MethodEnv*)
{
    storeRef(self->m_slots.m_direction, value);
}

// ---- SoftKeyboardEvent ----

void SoftKeyboardEvent_constructor(tapestry::SoftKeyboardEventObject* self, String* type, bool bubbles, bool cancelable,
    InteractiveObject* relatedObject, String* triggerType, MethodEnv* env)
{
    self->initialize(type, bubbles, cancelable);
    // The reference goes through the property's own setter, defined below, so the constructor and
    // script assignments share one way of storing it. triggerType has no setter, so its slot is
    // written directly.
    SoftKeyboardEvent_relatedObject_set(self, relatedObject, env);
    storeRef(self->m_slots.m_triggerType, triggerType);
}

EventObject* SoftKeyboardEvent_clone(tapestry::SoftKeyboardEventObject* self, MethodEnv*)
{
    const auto& slots = self->m_slots;
    // The copy gets its trigger type through the constructor, the only place in this section that
    // writes it.
    return constructEvent(self, ClassNumber::SoftKeyboardEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            relatedAtom(slots.m_relatedObject), stringOrNull(slots.m_triggerType) });
}

String* SoftKeyboardEvent_toString(tapestry::SoftKeyboardEventObject* self, MethodEnv* env)
{
    // The list holds exactly the constructor's arguments, so eventPhase does not appear.
    return describe(
        self, "SoftKeyboardEvent", { "type", "bubbles", "cancelable", "relatedObject", "triggerType" }, env);
}

// The trigger type is read-only for script and may be null if the constructor was given null.
String* SoftKeyboardEvent_triggerType_get(tapestry::SoftKeyboardEventObject* self, MethodEnv*)
{
    return self->m_slots.m_triggerType;
}
InteractiveObject* SoftKeyboardEvent_relatedObject_get(tapestry::SoftKeyboardEventObject* self, MethodEnv*)
{
    return self->m_slots.m_relatedObject;
}
void SoftKeyboardEvent_relatedObject_set(tapestry::SoftKeyboardEventObject* self, InteractiveObject* value, MethodEnv*)
{
    storeRef(self->m_slots.m_relatedObject, value);
}

// ---- ContextMenuEvent ----

void ContextMenuEvent_constructor(generated::ContextMenuEventObject* self, String* type, bool bubbles, bool cancelable,
    InteractiveObject* mouseTarget, InteractiveObject* contextMenuOwner, MethodEnv*)
{
    // The two references are independent: either may be null, and neither is worked out from the
    // other.
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots.m_mouseTarget, mouseTarget);
    storeRef(self->m_slots.m_contextMenuOwner, contextMenuOwner);
}

// The copy does not carry isMouseTargetInaccessible over.
EventObject* ContextMenuEvent_clone(generated::ContextMenuEventObject* self, MethodEnv*)
{
    const auto& slots = self->m_slots;
    // Both references pass through relatedAtom, so a null target or owner becomes a null atom.
    // mouseTarget must come before contextMenuOwner, because both have the same type and a swap
    // would not be noticed.
    return constructEvent(self, ClassNumber::ContextMenuEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            relatedAtom(slots.m_mouseTarget), relatedAtom(slots.m_contextMenuOwner) });
}

String* ContextMenuEvent_toString(generated::ContextMenuEventObject* self, MethodEnv* env)
{
    // isMouseTargetInaccessible is not shown, while eventPhase is added to the constructor's
    // arguments.
    return describe(self, "ContextMenuEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "mouseTarget", "contextMenuOwner" }, env);
}

// The first name is the public property and the second is the slot the constructor fills. Both
// slots hold an InteractiveObject, so a mix-up of the two would still compile.
TAPESTRY_REF_FIELD(ContextMenuEvent, InteractiveObject, mouseTarget, m_mouseTarget)
TAPESTRY_REF_FIELD(ContextMenuEvent, InteractiveObject, contextMenuOwner, m_contextMenuOwner)
bool ContextMenuEvent_isMouseTargetInaccessible_get(generated::ContextMenuEventObject* self, MethodEnv*)
{
    // The slot is compared with 0 and not returned as it is, so that any nonzero content reads as
    // true.
    return self->m_slots.m_isMouseTargetInaccessible != 0;
}
void ContextMenuEvent_isMouseTargetInaccessible_set(generated::ContextMenuEventObject* self, bool value, MethodEnv*)
{
    // Only 0 or 1 is written, which matches the comparison in the getter.
    self->m_slots.m_isMouseTargetInaccessible = value ? 1 : 0;
}

// ---- The static classes ----

void Keyboard_constructor(BaseObject*, MethodEnv*) { }

// The KEYNAME_ constants follow each other in the class's slots, in key order.
static_assert(offsetof(KeyboardClassSlots, KEYNAME_MODESWITCH)
    == offsetof(KeyboardClassSlots, KEYNAME_UPARROW) + 71 * sizeof(String*));

// The array is built on the first read and kept in the class's slots. Later reads return the same
// object and not a copy, so a change that script makes to its elements is seen by every later
// reader.
ArrayObject* Keyboard_static_CharCodeStrings_get(tapestry::KeyboardClass* self, MethodEnv*)
{
    auto& slots = self->m_slots;
    if (!slots.m_charCodeStrings) {
        // The count includes both ends: KEYNAME_UPARROW is index 0 and KEYNAME_MODESWITCH is index
        // 71, which makes 72 names. It has to stay one more than the 71 in the assertion above, so
        // change the two together when a constant is added to the range.
        constexpr int32_t kFunctionKeys = 72;
        ClassClosure* arrayClass = self->toplevel()->builtinClass(kClassArray);
        // There is one entry more than there are names, because entry 0 holds the class as
        // receiver. The remaining entries start as zero and are all filled by the loop before the
        // array is used.
        Atom argv[kFunctionKeys + 1] = { arrayClass->toAtom() };
        // The run of String pointers is walked as if it were an array that starts at the first
        // constant. This depends on the constants being adjacent in the slots, and their order
        // there becomes the order of the result.
        String* const* names = &slots.KEYNAME_UPARROW;
        // Name i goes to argument i + 1: the first name to argv[1] and the last, with i = 71, to
        // argv[72]. A name that is still null is passed as a null atom.
        for (int32_t i = 0; i < kFunctionKeys; ++i)
            argv[i + 1] = stringOrNull(names[i]);
        // The count is 72 although argv has 73 entries, since the receiver is not counted. The
        // arguments become the elements, so the array has 72 of them.
        Atom made = arrayClass->construct(kFunctionKeys, argv);
        // The slot is written only after the array is complete. If construct fails with an
        // exception, the slot stays null and the next read tries again.
        storeRef(slots.m_charCodeStrings, static_cast<ArrayObject*>(atomObject(made)));
    }
    return slots.m_charCodeStrings;
}

void Mouse_constructor(BaseObject*, MethodEnv*) { }
// The class initializers of Mouse and Multitouch have nothing to set up at this level, so they
// ignore their arguments.
void Mouse_classInit(tapestry::MouseClass*, MethodEnv*) { }
void Multitouch_constructor(BaseObject*, MethodEnv*) { }
void Multitouch_classInit(tapestry::MultitouchClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled

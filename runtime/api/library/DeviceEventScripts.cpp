// The scripted halves of the media, device, application, window and file event classes: each
// constructor stores its arguments into the fields, `clone` hands them to a new instance in
// constructor order, and `toString` prints the class's own list of properties.

#include "generated/api/ApiLibrary/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/ActivityEvent.h"
#include "generated/api/ApiLibrary/BrowserInvokeEvent.h"
#include "generated/api/ApiLibrary/FileListEvent.h"
#include "generated/api/ApiLibrary/GameInputEvent.h"
#include "generated/api/ApiLibrary/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Ids/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/BrowserInvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/FileListEvent.h"
#include "generated/api/ApiLibrary/Ids/GameInputEvent.h"
#include "generated/api/ApiLibrary/Ids/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/MediaEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeProcessExitEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowBoundsEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowDisplayStateEvent.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotificationEvent.h"
#include "generated/api/ApiLibrary/Ids/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Ids/ShaderEvent.h"
#include "generated/api/ApiLibrary/Ids/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoAvailabilityEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoEvent.h"
#include "generated/api/ApiLibrary/Ids/StorageVolumeChangeEvent.h"
#include "generated/api/ApiLibrary/Ids/VideoEvent.h"
#include "generated/api/ApiLibrary/Ids/VideoTextureEvent.h"
#include "generated/api/ApiLibrary/InvokeEvent.h"
#include "generated/api/ApiLibrary/MediaEvent.h"
#include "generated/api/ApiLibrary/NativeProcessExitEvent.h"
#include "generated/api/ApiLibrary/NativeWindowBoundsEvent.h"
#include "generated/api/ApiLibrary/NativeWindowDisplayStateEvent.h"
#include "generated/api/ApiLibrary/Objects/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/Objects/ActivityEvent.h"
#include "generated/api/ApiLibrary/Objects/BrowserInvokeEvent.h"
#include "generated/api/ApiLibrary/Objects/FileListEvent.h"
#include "generated/api/ApiLibrary/Objects/GameInputEvent.h"
#include "generated/api/ApiLibrary/Objects/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Objects/InvokeEvent.h"
#include "generated/api/ApiLibrary/Objects/MediaEvent.h"
#include "generated/api/ApiLibrary/Objects/NativeProcessExitEvent.h"
#include "generated/api/ApiLibrary/Objects/NativeWindowBoundsEvent.h"
#include "generated/api/ApiLibrary/Objects/NativeWindowDisplayStateEvent.h"
#include "generated/api/ApiLibrary/Objects/RemoteNotificationEvent.h"
#include "generated/api/ApiLibrary/Objects/SampleDataEvent.h"
#include "generated/api/ApiLibrary/Objects/ShaderEvent.h"
#include "generated/api/ApiLibrary/Objects/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/Objects/StageVideoAvailabilityEvent.h"
#include "generated/api/ApiLibrary/Objects/StageVideoEvent.h"
#include "generated/api/ApiLibrary/Objects/StorageVolumeChangeEvent.h"
#include "generated/api/ApiLibrary/Objects/VideoEvent.h"
#include "generated/api/ApiLibrary/Objects/VideoTextureEvent.h"
#include "generated/api/ApiLibrary/RemoteNotificationEvent.h"
#include "generated/api/ApiLibrary/SampleDataEvent.h"
#include "generated/api/ApiLibrary/ShaderEvent.h"
#include "generated/api/ApiLibrary/StageOrientationEvent.h"
#include "generated/api/ApiLibrary/StageVideoAvailabilityEvent.h"
#include "generated/api/ApiLibrary/StageVideoEvent.h"
#include "generated/api/ApiLibrary/StorageVolumeChangeEvent.h"
#include "generated/api/ApiLibrary/VideoEvent.h"
#include "generated/api/ApiLibrary/VideoTextureEvent.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackAtoms.h"

#include <algorithm>
#include <initializer_list>

namespace mvmplus::api::compiled {

using tapestry::EventObject;
using namespace events;

namespace {

// A new instance of the class made from the source's type, bubbles and cancelable and the own
// values, in constructor order.
EventObject* copyEvent(EventObject* self, uint32_t number, std::initializer_list<Atom> own)
{
    // Three places for the base arguments plus one for each own value: the eight numbers of a
    // GeolocationEvent make an array of 11. Unlike the argument array of ClassClosure::construct,
    // this one has no receiver in front; index 0 is already the type.
    StackAtoms argv(self->core()->gc(), own.size() + 3);
    argv[0] = stringOrNull(self->type());
    // Only what the constructor accepts is carried over. Dispatch state such as the target or the
    // phase is not handed on, so the copy starts out as a fresh event.
    argv[1] = boolAtom(self->bubbles());
    argv[2] = boolAtom(self->cancelable());
    // Own values start at index 3 and keep the caller's order. Nothing here compares them with the
    // constructor's parameters, so each clone must list them exactly in that order.
    std::copy(own.begin(), own.end(), argv.data() + 3);
    // The class is chosen by the number, not by the type of self. Cloning an instance of a script
    // subclass through this function therefore gives an instance of the library class, unless the
    // subclass overrides clone.
    return EventObject::fromAtom(constructApi(self, number, argv.data(), argv.size()));
}

} // namespace

// The timestamp is the first argument but the last field, and the description prints it first.
void AccelerometerEvent_constructor(generated::AccelerometerEventObject* self, String* type, bool bubbles,
    bool cancelable, double timestamp, double accelerationX, double accelerationY, double accelerationZ, MethodEnv*)
{
    // The base part comes first. It takes the three values that copyEvent later reads back through
    // type(), bubbles() and cancelable().
    self->initialize(type, bubbles, cancelable);
    // The numbers are stored unchecked, so NaN or an infinite value is kept and later reported as
    // it came. Plain doubles hold no reference and need no write barrier.
    self->m_slots.m_timestamp = timestamp;
    self->m_slots.m_accelerationX = accelerationX;
    self->m_slots.m_accelerationY = accelerationY;
    self->m_slots.m_accelerationZ = accelerationZ;
}
EventObject* AccelerometerEvent_clone(generated::AccelerometerEventObject* self, MethodEnv*)
{
    const auto& f = self->m_slots;
    // The timestamp leads, as in the constructor. With a timestamp of 1000 and an accelerationX of
    // 0.5, argv[3] is 1000 and argv[4] is 0.5. All four are doubles, so a swapped pair would
    // compile and give a wrong copy without an error.
    return copyEvent(self, ClassNumber::AccelerometerEvent,
        { number(self, f.m_timestamp), number(self, f.m_accelerationX), number(self, f.m_accelerationY),
            number(self, f.m_accelerationZ) });
}
// The macro ties a script property to its slot: class, type, script name, slot name. It supplies
// both a getter and a setter, so a listener can change the values, and a later clone carries the
// changed ones.
TAPESTRY_VALUE_FIELD(AccelerometerEvent, double, accelerationX, m_accelerationX)
TAPESTRY_VALUE_FIELD(AccelerometerEvent, double, accelerationY, m_accelerationY)
TAPESTRY_VALUE_FIELD(AccelerometerEvent, double, accelerationZ, m_accelerationZ)
TAPESTRY_VALUE_FIELD(AccelerometerEvent, double, timestamp, m_timestamp)
String* AccelerometerEvent_toString(generated::AccelerometerEventObject* self, MethodEnv* env)
{
    // The strings are the script names of the properties, not slot names, and their order is the
    // order of the output. A renamed property must be changed here by hand, as the compiler does
    // not check the text.
    return describe(self, "AccelerometerEvent",
        { "type", "bubbles", "cancelable", "timestamp", "accelerationX", "accelerationY", "accelerationZ" }, env);
}

// The directory and the launch arguments are kept as given; nothing here prints or logs them.
void InvokeEvent_constructor(generated::InvokeEventObject* self, String* type, bool bubbles, bool cancelable, Atom dir,
    ArrayObject* argv, String* reason, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The directory is an untyped atom, so it goes through atomStoreBarrier, which needs the
    // collector and the owning object as well as the slot. The two typed pointers below use
    // storeRef. A plain assignment would bypass the collector in both cases.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_dir, dir);
    storeRef(self->m_slots.m_argv, argv);
    storeRef(self->m_slots.m_reason, reason);
}
// The directory is already an atom and passes unchanged, while the typed pointers are wrapped
// first. The copy refers to the same argument array, so a change made through one event shows in
// the other.
EventObject* InvokeEvent_clone(generated::InvokeEventObject* self, MethodEnv*)
{
    const auto& f = self->m_slots;
    return copyEvent(self, ClassNumber::InvokeEvent, { f.m_dir, objectOrNull(f.m_argv), stringOrNull(f.m_reason) });
}
// The slot is m_dir but scripts see currentDirectory; likewise m_argv appears as `arguments`. The
// atom is returned as stored, without a check that it is a file object.
Atom InvokeEvent_currentDirectory_get(generated::InvokeEventObject* self, MethodEnv*) { return self->m_slots.m_dir; }
// Returns the event's own array, not a copy. A listener that removes entries affects the listeners
// that run after it.
ArrayObject* InvokeEvent_arguments_get(generated::InvokeEventObject* self, MethodEnv*) { return self->m_slots.m_argv; }
String* InvokeEvent_reason_get(generated::InvokeEventObject* self, MethodEnv*) { return self->m_slots.m_reason; }

void BrowserInvokeEvent_constructor(generated::BrowserInvokeEventObject* self, String* type, bool bubbles,
    bool cancelable, ArrayObject* arguments, String* sandboxType, String* securityDomain, bool isHTTPS,
    bool isUserEvent, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The array is kept by reference, so entries the creator adds after construction are visible
    // through the event.
    storeRef(self->m_slots.m_arguments, arguments);
    storeRef(self->m_slots.m_sandboxType, sandboxType);
    storeRef(self->m_slots.m_securityDomain, securityDomain);
    // The two flags are plain values and need no barrier, unlike the three references above.
    self->m_slots.m_isHTTPS = isHTTPS;
    self->m_slots.m_isUserEvent = isUserEvent;
}
EventObject* BrowserInvokeEvent_clone(generated::BrowserInvokeEventObject* self, MethodEnv*)
{
    const auto& f = self->m_slots;
    // Five own values, eight arguments in all. The two strings stand next to each other, as do the
    // two flags, so exchanging either pair would pass the compiler and mix up sandbox type with
    // domain, or HTTPS with user action.
    return copyEvent(self, ClassNumber::BrowserInvokeEvent,
        { objectOrNull(f.m_arguments), stringOrNull(f.m_sandboxType), stringOrNull(f.m_securityDomain),
            boolAtom(f.m_isHTTPS), boolAtom(f.m_isUserEvent) });
}
TAPESTRY_GET(BrowserInvokeEvent, ArrayObject*, arguments, m_arguments)
TAPESTRY_GET(BrowserInvokeEvent, String*, sandboxType, m_sandboxType)
TAPESTRY_GET(BrowserInvokeEvent, String*, securityDomain, m_securityDomain)
TAPESTRY_GET(BrowserInvokeEvent, bool, isHTTPS, m_isHTTPS)
TAPESTRY_GET(BrowserInvokeEvent, bool, isUserEvent, m_isUserEvent)

TAPESTRY_VALUE_FIELD(NativeProcessExitEvent, double, exitCode, _exitCode)

// The exit code goes through the setter; a process that reported none has NaN.
void NativeProcessExitEvent_constructor(generated::NativeProcessExitEventObject* self, String* type, bool bubbles,
    bool cancelable, double exitCode, MethodEnv* env)
{
    // The base part is initialised before the setter runs, so the event has its type by the time
    // its own property is assigned.
    self->initialize(type, bubbles, cancelable);
    NativeProcessExitEvent_exitCode_set(self, exitCode, env);
}
EventObject* NativeProcessExitEvent_clone(generated::NativeProcessExitEventObject* self, MethodEnv* env)
{
    // Reads through the getter, mirroring the constructor's use of the setter. NaN stays NaN in
    // the copy, so "no exit code" is not turned into 0.
    return copyEvent(
        self, ClassNumber::NativeProcessExitEvent, { number(self, NativeProcessExitEvent_exitCode_get(self, env)) });
}
String* NativeProcessExitEvent_toString(generated::NativeProcessExitEventObject* self, MethodEnv* env)
{
    // eventPhase is left out of this list, whereas ActivityEvent, SampleDataEvent and ShaderEvent
    // include it. The difference shows in the printed text.
    return describe(self, "NativeProcessExitEvent", { "type", "bubbles", "cancelable", "exitCode" }, env);
}

// Stores eight numbers without any range check: a latitude of 120 is kept as it is. Code that
// needs valid coordinates has to test them itself.
void GeolocationEvent_constructor(generated::GeolocationEventObject* self, String* type, bool bubbles, bool cancelable,
    double latitude, double longitude, double altitude, double horizontalAccuracy, double verticalAccuracy,
    double speed, double heading, double timestamp, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Must be a reference. With a plain `auto` the assignments below would go to a local copy of
    // the slots and the event would keep its old values.
    auto& f = self->m_slots;
    f.m_latitude = latitude;
    f.m_longitude = longitude;
    f.m_altitude = altitude;
    f.m_horizontalAccuracy = horizontalAccuracy;
    f.m_verticalAccuracy = verticalAccuracy;
    f.m_speed = speed;
    f.m_heading = heading;
    // Here the timestamp comes last among the arguments, whereas AccelerometerEvent takes it
    // first. The two clone methods differ in the same way, so code should not be carried from one
    // to the other unchanged.
    f.m_timestamp = timestamp;
}
EventObject* GeolocationEvent_clone(generated::GeolocationEventObject* self, MethodEnv*)
{
    const auto& f = self->m_slots;
    // The order follows the constructor: latitude lands at index 3 and timestamp at index 10. As
    // all eight are doubles, only the order tells speed from heading or one accuracy from the
    // other.
    return copyEvent(self, ClassNumber::GeolocationEvent,
        { number(self, f.m_latitude), number(self, f.m_longitude), number(self, f.m_altitude),
            number(self, f.m_horizontalAccuracy), number(self, f.m_verticalAccuracy), number(self, f.m_speed),
            number(self, f.m_heading), number(self, f.m_timestamp) });
}
String* GeolocationEvent_toString(generated::GeolocationEventObject* self, MethodEnv* env)
{
    // Prints every stored reading, with the timestamp at the end. A reading that is NaN is not
    // left out of the list.
    return describe(self, "GeolocationEvent",
        { "type", "bubbles", "cancelable", "latitude", "longitude", "altitude", "horizontalAccuracy",
            "verticalAccuracy", "speed", "heading", "timestamp" },
        env);
}
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, latitude, m_latitude)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, longitude, m_longitude)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, altitude, m_altitude)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, horizontalAccuracy, m_horizontalAccuracy)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, verticalAccuracy, m_verticalAccuracy)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, speed, m_speed)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, heading, m_heading)
TAPESTRY_VALUE_FIELD(GeolocationEvent, double, timestamp, m_timestamp)

void ActivityEvent_constructor(
    generated::ActivityEventObject* self, String* type, bool bubbles, bool cancelable, bool activating, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The flag is independent of the event's type. The constructor accepts any combination of the
    // two and compares nothing.
    self->m_slots.m_activating = activating;
}
TAPESTRY_VALUE_FIELD(ActivityEvent, bool, activating, m_activating)
EventObject* ActivityEvent_clone(generated::ActivityEventObject* self, MethodEnv* env)
{
    // Takes the current value through the getter, so a change made with the setter since
    // construction goes into the copy.
    return copyEvent(self, ClassNumber::ActivityEvent, { boolAtom(ActivityEvent_activating_get(self, env)) });
}
String* ActivityEvent_toString(generated::ActivityEventObject* self, MethodEnv* env)
{
    // eventPhase is printed between the base properties and the class's own one. The phase is not
    // among the values copyEvent passes on, so the text of a clone can differ from that of the
    // original during dispatch.
    return describe(self, "ActivityEvent", { "type", "bubbles", "cancelable", "eventPhase", "activating" }, env);
}

void StageOrientationEvent_constructor(generated::StageOrientationEventObject* self, String* type, bool bubbles,
    bool cancelable, String* beforeOrientation, String* afterOrientation, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The strings are not compared with the known orientation names. Null or an unknown word is
    // kept and handed out again by the getter.
    storeRef(self->m_slots.m_beforeOrientation, beforeOrientation);
    storeRef(self->m_slots.m_afterOrientation, afterOrientation);
}
EventObject* StageOrientationEvent_clone(generated::StageOrientationEventObject* self, MethodEnv*)
{
    // Before comes first, then after. Both are strings, so exchanging them would reverse the
    // reported rotation without any error.
    return copyEvent(self, ClassNumber::StageOrientationEvent,
        { stringOrNull(self->m_slots.m_beforeOrientation), stringOrNull(self->m_slots.m_afterOrientation) });
}
TAPESTRY_GET(StageOrientationEvent, String*, beforeOrientation, m_beforeOrientation)
TAPESTRY_GET(StageOrientationEvent, String*, afterOrientation, m_afterOrientation)
String* StageOrientationEvent_toString(generated::StageOrientationEventObject* self, MethodEnv* env)
{
    // Uses the same before-then-after order as the constructor, so the printed text reads as the
    // change that took place.
    return describe(self, "StageOrientationEvent",
        { "type", "bubbles", "cancelable", "beforeOrientation", "afterOrientation" }, env);
}

// The render-state events keep their strings as given; codecInfo, reason and driver stay null.
void StageVideoEvent_constructor(generated::StageVideoEventObject* self, String* type, bool bubbles, bool cancelable,
    String* status, String* colorSpace, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Status precedes colorSpace, and VideoTextureEvent takes its strings in the same order. Both
    // are kept by reference and may be null.
    storeRef(self->m_slots.m_status, status);
    storeRef(self->m_slots.m_colorSpace, colorSpace);
}
TAPESTRY_GET(StageVideoEvent, String*, status, m_status)
TAPESTRY_GET(StageVideoEvent, String*, colorSpace, m_colorSpace)

void StageVideoAvailabilityEvent_constructor(generated::StageVideoAvailabilityEventObject* self, String* type,
    bool bubbles, bool cancelable, String* availability, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Any string is accepted. Whether it names a real availability state is left to the code that
    // creates the event.
    storeRef(self->m_slots.m_availability, availability);
}
TAPESTRY_GET(StageVideoAvailabilityEvent, String*, availability, m_availability)

void VideoEvent_constructor(
    generated::VideoEventObject* self, String* type, bool bubbles, bool cancelable, String* status, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Only a status is taken here, in contrast to the stage and texture events, which also take a
    // colour space.
    storeRef(self->m_slots.m_status, status);
}
TAPESTRY_GET(VideoEvent, String*, status, m_status)

void VideoTextureEvent_constructor(generated::VideoTextureEventObject* self, String* type, bool bubbles,
    bool cancelable, String* status, String* colorSpace, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The slots have the same names as in StageVideoEvent but belong to a separate class, so a
    // change to one event does not reach the other by itself.
    storeRef(self->m_slots.m_status, status);
    storeRef(self->m_slots.m_colorSpace, colorSpace);
}
TAPESTRY_GET(VideoTextureEvent, String*, status, m_status)
TAPESTRY_GET(VideoTextureEvent, String*, colorSpace, m_colorSpace)

void SampleDataEvent_constructor(generated::SampleDataEventObject* self, String* type, bool bubbles, bool cancelable,
    double position, ByteArrayObject* data, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The position is stored as a double without rounding or a sign check, so it is not limited to
    // the 32-bit integer range.
    self->m_slots.m_position = position;
    // Keeping the reference, not the content, is essential to two-way use: bytes a listener writes
    // into the array can be read by whoever supplied it.
    storeRef(self->m_slots.m_data, data);
}
// The copy shares the byte array.
EventObject* SampleDataEvent_clone(generated::SampleDataEventObject* self, MethodEnv* env)
{
    // Goes through the getters, so a position or array assigned after construction is the one
    // copied. An event without data passes a null atom, and its copy has none either.
    return copyEvent(self, ClassNumber::SampleDataEvent,
        { number(self, SampleDataEvent_position_get(self, env)), objectOrNull(SampleDataEvent_data_get(self, env)) });
}
String* SampleDataEvent_toString(generated::SampleDataEventObject* self, MethodEnv* env)
{
    // The position and the byte array follow eventPhase. The names must stay those of the
    // properties defined below this function, since that is how scripts see them.
    return describe(
        self, "SampleDataEvent", { "type", "bubbles", "cancelable", "eventPhase", "position", "data" }, env);
}
// TAPESTRY_REF_FIELD is given the bare class name ByteArrayObject in its second place, whereas
// TAPESTRY_GET takes the full pointer type. Mixing the two forms up does not give the same
// signature.
TAPESTRY_VALUE_FIELD(SampleDataEvent, double, position, m_position)
TAPESTRY_REF_FIELD(SampleDataEvent, ByteArrayObject, data, m_data)

void ShaderEvent_constructor(generated::ShaderEventObject* self, String* type, bool bubbles, bool cancelable,
    Atom bitmap, ByteArrayObject* array, Atom vector, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The bitmap and the vector are atoms and the byte array is a typed pointer, hence the two
    // kinds of store. No rule here says that just one of the three is set; each is kept
    // independently, null included.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_bitmapData, bitmap);
    storeRef(self->m_slots.m_byteArray, array);
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_vector, vector);
}
// The constructor's `bitmap` argument is what scripts read as bitmapData. The clone and the
// description below use these property names.
TAPESTRY_ATOM_FIELD(ShaderEvent, bitmapData, m_bitmapData)
TAPESTRY_REF_FIELD(ShaderEvent, ByteArrayObject, byteArray, m_byteArray)
TAPESTRY_ATOM_FIELD(ShaderEvent, vector, m_vector)
// The copy shares the result objects.
EventObject* ShaderEvent_clone(generated::ShaderEventObject* self, MethodEnv* env)
{
    // The bitmap and vector atoms go in unchanged; only the typed array needs wrapping. The order
    // bitmap, array, vector has to match the constructor, where the first and last are both atoms
    // and could be exchanged unnoticed.
    return copyEvent(self, ClassNumber::ShaderEvent,
        { ShaderEvent_bitmapData_get(self, env), objectOrNull(ShaderEvent_byteArray_get(self, env)),
            ShaderEvent_vector_get(self, env) });
}
String* ShaderEvent_toString(generated::ShaderEventObject* self, MethodEnv* env)
{
    // Lists all three results whether set or not, so an event that carries only a byte array still
    // has entries for the other two.
    return describe(self, "ShaderEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "bitmapData", "byteArray", "vector" }, env);
}

void MediaEvent_constructor(
    generated::MediaEventObject* self, String* type, bool bubbles, bool cancelable, Atom data, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The data is an arbitrary script value: an object, a number or null are stored alike, with no
    // test of the class. The barrier is needed because the atom may refer to a collected object.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_data, data);
}
TAPESTRY_GET(MediaEvent, Atom, data, m_data)
EventObject* MediaEvent_clone(generated::MediaEventObject* self, MethodEnv*)
{
    // The braces make a list with one element, so the constructor receives four arguments. The
    // copy refers to the same data object, not to a duplicate of it.
    return copyEvent(self, ClassNumber::MediaEvent, { self->m_slots.m_data });
}
String* MediaEvent_toString(generated::MediaEventObject* self, MethodEnv* env)
{
    // Only `data` is added to the base properties, under its script name. The slot name m_data
    // does not appear in the output.
    return describe(self, "MediaEvent", { "type", "bubbles", "cancelable", "data" }, env);
}

void GameInputEvent_constructor(
    generated::GameInputEventObject* self, String* type, bool bubbles, bool cancelable, Atom device, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The device is held as an atom, not as a typed pointer, so its class is neither known nor
    // checked at this point.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots._device, device);
}
TAPESTRY_GET(GameInputEvent, Atom, device, _device)

void RemoteNotificationEvent_constructor(generated::RemoteNotificationEventObject* self, String* type, bool bubbles,
    bool cancelable, Atom data, String* tokenId, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The payload is kept by reference and not copied. A listener that edits it changes what the
    // other listeners read.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_data, data);
    // Stored independently of the payload: an event may carry data without a token, or a token
    // without data, and the missing one can be null.
    storeRef(self->m_slots.m_tokenId, tokenId);
}
TAPESTRY_GET(RemoteNotificationEvent, Atom, data, m_data)
TAPESTRY_GET(RemoteNotificationEvent, String*, tokenId, m_tokenId)

void NativeWindowBoundsEvent_constructor(generated::NativeWindowBoundsEventObject* self, String* type, bool bubbles,
    bool cancelable, tapestry::RectangleObject* beforeBounds, tapestry::RectangleObject* afterBounds, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Both rectangles are kept by reference. A creator that reuses one rectangle for several
    // events, or moves it after construction, changes the bounds this event reports.
    storeRef(self->m_slots.m_beforeBounds, beforeBounds);
    storeRef(self->m_slots.m_afterBounds, afterBounds);
}
// The copy shares the two rectangles.
EventObject* NativeWindowBoundsEvent_clone(generated::NativeWindowBoundsEventObject* self, MethodEnv*)
{
    // The bounds before the change come first, then those after it. Both have the same type, so
    // the order is the only thing that keeps a move from being reported backwards. A null
    // rectangle stays null in the copy.
    return copyEvent(self, ClassNumber::NativeWindowBoundsEvent,
        { objectOrNull(self->m_slots.m_beforeBounds), objectOrNull(self->m_slots.m_afterBounds) });
}
TAPESTRY_GET(NativeWindowBoundsEvent, tapestry::RectangleObject*, beforeBounds, m_beforeBounds)
TAPESTRY_GET(NativeWindowBoundsEvent, tapestry::RectangleObject*, afterBounds, m_afterBounds)
String* NativeWindowBoundsEvent_toString(generated::NativeWindowBoundsEventObject* self, MethodEnv* env)
{
    // Names the two rectangles by property, in the constructor's order, and leaves out eventPhase.
    return describe(
        self, "NativeWindowBoundsEvent", { "type", "bubbles", "cancelable", "beforeBounds", "afterBounds" }, env);
}

void NativeWindowDisplayStateEvent_constructor(generated::NativeWindowDisplayStateEventObject* self, String* type,
    bool bubbles, bool cancelable, String* beforeDisplayState, String* afterDisplayState, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The state names are stored unchecked, and equal states are accepted too. The constructor
    // does not require that anything has changed.
    storeRef(self->m_slots.m_beforeDisplayState, beforeDisplayState);
    storeRef(self->m_slots.m_afterDisplayState, afterDisplayState);
}
EventObject* NativeWindowDisplayStateEvent_clone(generated::NativeWindowDisplayStateEventObject* self, MethodEnv*)
{
    // Passes the old state at index 3 and the new one at index 4. A null state stays null instead
    // of becoming the text "null".
    return copyEvent(self, ClassNumber::NativeWindowDisplayStateEvent,
        { stringOrNull(self->m_slots.m_beforeDisplayState), stringOrNull(self->m_slots.m_afterDisplayState) });
}
TAPESTRY_GET(NativeWindowDisplayStateEvent, String*, beforeDisplayState, m_beforeDisplayState)
TAPESTRY_GET(NativeWindowDisplayStateEvent, String*, afterDisplayState, m_afterDisplayState)
String* NativeWindowDisplayStateEvent_toString(generated::NativeWindowDisplayStateEventObject* self, MethodEnv* env)
{
    // Follows the pattern of the bounds event: base properties, then before, then after, without
    // eventPhase.
    return describe(self, "NativeWindowDisplayStateEvent",
        { "type", "bubbles", "cancelable", "beforeDisplayState", "afterDisplayState" }, env);
}

void FileListEvent_constructor(
    generated::FileListEventObject* self, String* type, bool bubbles, bool cancelable, ArrayObject* files, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Keeps the caller's array, not a copy, so later additions to it appear in the event. The
    // elements are not checked, and a null list is stored as null.
    storeRef(self->m_slots.files, files);
}

void StorageVolumeChangeEvent_constructor(generated::StorageVolumeChangeEventObject* self, String* type, bool bubbles,
    bool cancelable, Atom path, Atom volume, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // The argument called path fills the slot behind rootDirectory. Both values are atoms, so each
    // needs the barrier, and the code does not test that either is a file or a volume object.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots._rootDirectory, path);
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots._volume, volume);
}
EventObject* StorageVolumeChangeEvent_clone(generated::StorageVolumeChangeEventObject* self, MethodEnv*)
{
    // Both slots already hold atoms and go in without wrapping, the directory first. The copy
    // points to the same directory and volume objects as the original.
    return copyEvent(
        self, ClassNumber::StorageVolumeChangeEvent, { self->m_slots._rootDirectory, self->m_slots._volume });
}
String* StorageVolumeChangeEvent_toString(generated::StorageVolumeChangeEventObject* self, MethodEnv* env)
{
    // The second name is storageVolume, although the slot is _volume, because the description
    // works with script names.
    return describe(
        self, "StorageVolumeChangeEvent", { "type", "bubbles", "cancelable", "rootDirectory", "storageVolume" }, env);
}
// These names are the ones the description above prints. Each macro links the script name to a
// slot of a different name, so renaming a slot changes only this line, the constructor and the
// clone.
TAPESTRY_GET(StorageVolumeChangeEvent, Atom, rootDirectory, _rootDirectory)
TAPESTRY_GET(StorageVolumeChangeEvent, Atom, storageVolume, _volume)

} // namespace mvmplus::api::compiled

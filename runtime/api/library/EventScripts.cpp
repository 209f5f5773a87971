// The scripted halves of lumen.events::Event and lumen.events::EventDispatcher in compiled form:
// the constructors, clone, toString and formatToString of Event and of the text, error, throttle
// and uncaught-error events, and dispatchEvent, toString and the HTTP status dispatch of
// EventDispatcher.

#include "runtime/api/library/EventScripts.h"
#include "generated/api/ApiLibrary/ActivityEvent.h"
#include "generated/api/ApiLibrary/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/DataEvent.h"
#include "generated/api/ApiLibrary/ErrorEvent.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/FullScreenEvent.h"
#include "generated/api/ApiLibrary/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/IMEEvent.h"
#include "generated/api/ApiLibrary/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/DataEvent.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/FullScreenEvent.h"
#include "generated/api/ApiLibrary/Ids/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/IMEEvent.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/SQLErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Ids/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvents.h"
#include "generated/api/ApiLibrary/Objects/ActivityEvent.h"
#include "generated/api/ApiLibrary/Objects/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/Objects/ErrorEvent.h"
#include "generated/api/ApiLibrary/Objects/FullScreenEvent.h"
#include "generated/api/ApiLibrary/Objects/HTTPStatusEvent.h"
#include "generated/api/ApiLibrary/Objects/IMEEvent.h"
#include "generated/api/ApiLibrary/Objects/SQLErrorEvent.h"
#include "generated/api/ApiLibrary/Objects/URLRequestHeader.h"
#include "generated/api/ApiLibrary/Objects/UncaughtErrorEvent.h"
#include "generated/api/ApiLibrary/SQLErrorEvent.h"
#include "generated/api/ApiLibrary/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/TextEvent.h"
#include "generated/api/ApiLibrary/ThrottleEvent.h"
#include "generated/api/ApiLibrary/URLRequestHeader.h"
#include "generated/api/ApiLibrary/UncaughtErrorEvent.h"
#include "generated/api/ApiLibrary/UncaughtErrorEvents.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventClassObjects.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace tapestry {

namespace {

// Space and tab are the two blanks recognised here; a stray carriage return, a line feed or a
// wider Unicode space stays part of the header value.
bool isHeaderBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// Copies the string one UTF-16 unit at a time, so a surrogate pair stays as two units and the
// result owns its memory. The pointer is read at once, with no null test, which is why both
// callers throw their TypeError for a null string before coming here.
std::u16string unitsOf(mvmplus::String* text)
{
    std::u16string units;
    units.reserve(static_cast<size_t>(text->length()));
    for (int32_t i = 0; i < text->length(); ++i)
        units.push_back(text->charCodeAtUnchecked(i));
    return units;
}

} // namespace

// Narrows the half-open range from start to end from both sides, then copies what is left. Blanks
// inside the value are kept: "\t a b " becomes "a b".
std::u16string trimHeaderValue(std::u16string_view value)
{
    size_t start = 0;
    size_t end = value.size();
    while (start < end && isHeaderBlank(value[start]))
        ++start;
    // Stopping at start matters for a value made of blanks alone: with two blanks the first loop
    // takes start to 2, this loop does not run, and the copy is empty.
    while (end > start && isHeaderBlank(value[end - 1]))
        --end;
    return std::u16string(value.substr(start, end - start));
}

// Cuts the block at each CRLF and each line at its first colon. "HTTP/1.1 200 OK\r\nX-A: 1\r\n"
// gives one entry, name "X-A" and value "1": the status line and the empty piece after the last
// CRLF have no colon and are skipped. Order and repeated names are kept as they came, so two lines
// with the same name give two entries.
std::vector<HttpHeader> parseHttpHeaders(std::u16string_view headers)
{
    std::vector<HttpHeader> result;
    size_t start = 0;
    // start may equal the size when the text ends in CRLF. substr accepts that position and yields
    // an empty line, while a position past the size would throw; start cannot get there, since it
    // moves just past a CRLF that was found.
    while (start <= headers.size()) {
        size_t end = headers.find(u"\r\n", start);
        std::u16string_view line = headers.substr(start, end == std::u16string_view::npos ? headers.npos : end - start);
        // The first colon splits the line, so later ones belong to the value: "Host: a:80" gives
        // "Host" and "a:80". The name is taken exactly as written; blanks are trimmed from the
        // value alone.
        size_t colon = line.find(u':');
        if (colon != std::u16string_view::npos)
            result.push_back({ std::u16string(line.substr(0, colon)), trimHeaderValue(line.substr(colon + 1)) });
        // No further CRLF means this was the last line, and it has been handled above even though
        // nothing terminated it.
        if (end == std::u16string_view::npos)
            break;
        start = end + 2;
    }
    return result;
}

} // namespace tapestry

namespace mvmplus::api::compiled {

using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace events {

Atom boolAtom(bool value) { return value ? trueAtom : falseAtom; }
// A null pointer becomes the null string atom instead of being wrapped by stringAtom, so clones
// can pass on a type or text that was never set.
Atom stringOrNull(String* value) { return value ? stringAtom(value) : nullStringAtom; }
Atom number(tapestry::EventObject* self, double value) { return numberAtom(self->core(), value); }

// Builds an instance of the API class with this number. self serves only to reach the toplevel and
// the core; it is not passed to the constructor.
Atom constructApi(BaseObject* self, uint32_t number, const Atom* arguments, size_t count)
{
    ClassClosure* cls = tapestry::PlayerToplevel::of(self)->apiClass(number);
    // The count is checked before the argument array is sized, so a list over the limit ends in an
    // ArgumentError carrying the limit and the actual count.
    if (count > kMostConstructArguments) {
        self->toplevel()->throwArgumentError(
            kErrorArgumentCountMismatch, std::to_string(kMostConstructArguments), std::to_string(count));
    }
    // Slot 0 holds the class and the arguments start at slot 1, hence count + 1 slots. construct
    // is still told count, without the class: three arguments fill four slots and are passed as 3.
    StackAtoms argv(self->core()->gc(), count + 1);
    argv[0] = cls->toAtom();
    std::copy(arguments, arguments + count, argv.data() + 1);
    return cls->construct(static_cast<int32_t>(count), argv.data());
}

// The list's storage lives until the caller's full expression ends, so handing on its begin
// pointer is valid for the whole construction.
Atom constructApi(BaseObject* self, uint32_t number, std::initializer_list<Atom> arguments)
{
    return constructApi(self, number, arguments.begin(), arguments.size());
}

// Calls a method by its public name on the receiver. The name is resolved through the receiver's
// own vtable at call time. As in constructApi, slot 0 is taken (here by the receiver) and the
// count passed on leaves it out.
Atom callPublic(BaseObject* self, Atom receiver, const char* name, std::initializer_list<Atom> arguments)
{
    MvmCore* core = self->core();
    StackAtoms argv(core->gc(), arguments.size() + 1);
    argv[0] = receiver;
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    Multiname method(core->findPublicNamespace(), core->internStringLatin1(name));
    Toplevel* top = self->toplevel();
    return top->callProperty(
        receiver, &method, static_cast<int32_t>(arguments.size()), argv.data(), top->toVTable(receiver));
}

// Shared by the clone methods below. The class comes from the number and not from self, so cloning
// an instance of a script subclass yields the API class. The arguments must follow that class's
// constructor parameters in order, because they are matched by position alone.
EventObject* constructEvent(EventObject* self, uint32_t number, std::initializer_list<Atom> arguments)
{
    return EventObject::fromAtom(constructApi(self, number, arguments));
}

} // namespace events

using namespace events;

// The text, status and throttle constructors in this file call initialize themselves instead of
// going through here, so a step added to this body would not reach them.
void Event_constructor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
}

// "[" className, then " name=value" per name read through the public property (strings quoted,
// everything else as the + operator appends it), then "]".
String* Event_formatToString(EventObject* self, String* className, Atom* rest, uint32_t restCount, MethodEnv*)
{
    MvmCore* core = self->core();
    Toplevel* toplevel = self->toplevel();
    String* text = concatStrings(core->newStringLatin1("["), atomToString(core, stringAtom(className)));
    for (uint32_t i = 0; i < restCount; ++i) {
        // The name is converted once and used twice: as the property to look up and as the label
        // in the output.
        String* name = atomToString(core, rest[i]);
        // This buffer owns the bytes that data() points to, so it has to stay in scope until the
        // property has been read.
        Utf8StringBuffer nameBytes(name);
        // The lookup is by name on the live object, so a getter overridden in a script subclass
        // decides what is printed. It can also run script code, and an error it throws ends the
        // formatting.
        Atom value = toplevel->getPublicProperty(self->toAtom(), nameBytes.data());
        text = concatStrings(text, core->newStringLatin1(" "));
        text = concatStrings(text, name);
        text = concatStrings(text, core->newStringLatin1("="));
        // A string value is inserted between the quotes as it is, with no escaping, so a quote
        // inside the text appears unchanged in the result.
        if (atomIsString(value)) {
            text = concatStrings(text, core->newStringLatin1("\""));
            text = concatStrings(text, atomString(value));
            text = concatStrings(text, core->newStringLatin1("\""));
        } else {
            text = concatStrings(text, atomToString(core, value));
        }
    }
    return concatStrings(text, core->newStringLatin1("]"));
}

// A plain Event with the receiver's type and flags: the native state starts fresh.
EventObject* Event_clone(EventObject* self, MethodEnv*)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    ClassClosure* cls = toplevel->apiClass(ClassNumber::Event);
    // Slot 0 is the class itself, so the array has four entries while construct is told 3. The
    // order is that of Event_constructor: type, bubbles, cancelable.
    Atom argv[4] = { cls->toAtom(), self->type() ? stringAtom(self->type()) : nullStringAtom,
        self->bubbles() ? trueAtom : falseAtom, self->cancelable() ? trueAtom : falseAtom };
    return EventObject::fromAtom(cls->construct(3, argv));
}

namespace events {

// Interns the names, wraps them as atoms and hands them to Event_formatToString, which prints them
// in the order given. Each name has to be a public property of the event, since it is read back by
// name. The formatter is called directly, so a script override of formatToString plays no part in
// the built-in toString methods.
String* describe(EventObject* self, const char* className, std::initializer_list<const char*> names, MethodEnv* env)
{
    MvmCore* core = self->core();
    std::vector<Atom> atoms;
    for (const char* name : names)
        atoms.push_back(stringAtom(core->internStringLatin1(name)));
    return Event_formatToString(
        self, core->internStringLatin1(className), atoms.data(), static_cast<uint32_t>(atoms.size()), env);
}

} // namespace events

// An event of type "done" with both flags false and phase 2 prints as [Event type="done"
// bubbles=false cancelable=false eventPhase=2]; only the type is quoted, being the one string.
String* Event_toString(EventObject* self, MethodEnv* env)
{
    return describe(self, "Event", { "type", "bubbles", "cancelable", "eventPhase" }, env);
}

// Also the base step for the data, IME and error events, which call it before filling their own
// fields. The text may be null and is kept that way.
void TextEvent_constructor(
    tapestry::TextEventObject* self, String* type, bool bubbles, bool cancelable, String* text, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    // Fields that refer to managed objects are written through storeRef in this file, while plain
    // numbers and flags are assigned directly. A new reference field needs the same treatment.
    storeRef(self->m_slots.m_text, text);
}
String* TextEvent_text_get(tapestry::TextEventObject* self, MethodEnv*) { return self->m_slots.m_text; }
void TextEvent_text_set(tapestry::TextEventObject* self, String* value, MethodEnv*)
{
    storeRef(self->m_slots.m_text, value);
}
// The copy takes the source's key record too.
EventObject* TextEvent_clone(tapestry::TextEventObject* self, MethodEnv*)
{
    EventObject* copy = constructEvent(self, ClassNumber::TextEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(self->m_slots.m_text) });
    // The downcast holds because the copy was built just above from the TextEvent class number.
    // The constructor arguments do not include this native data, so it needs a step of its own.
    native::TextEvent_copyNativeData(static_cast<tapestry::TextEventObject*>(copy), self);
    return copy;
}
String* TextEvent_toString(tapestry::TextEventObject* self, MethodEnv* env)
{
    return describe(self, "TextEvent", { "type", "bubbles", "cancelable", "eventPhase", "text" }, env);
}

// ---- DataEvent: its data is the text ----

void DataEvent_constructor(
    tapestry::TextEventObject* self, String* type, bool bubbles, bool cancelable, String* data, MethodEnv* env)
{
    // DataEvent has no field of its own: data and text share one slot. Setting either changes what
    // the other returns, and the clone passes that slot as the constructor's data argument.
    TextEvent_constructor(self, type, bubbles, cancelable, data, env);
}
String* DataEvent_data_get(tapestry::TextEventObject* self, MethodEnv*) { return self->m_slots.m_text; }
void DataEvent_data_set(tapestry::TextEventObject* self, String* value, MethodEnv*)
{
    storeRef(self->m_slots.m_text, value);
}
EventObject* DataEvent_clone(tapestry::TextEventObject* self, MethodEnv*)
{
    return constructEvent(self, ClassNumber::DataEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(self->m_slots.m_text) });
}
// Lists "data" where TextEvent lists "text"; both names lead to the same slot unless a subclass
// overrides the getter.
String* DataEvent_toString(tapestry::TextEventObject* self, MethodEnv* env)
{
    return describe(self, "DataEvent", { "type", "bubbles", "cancelable", "eventPhase", "data" }, env);
}

// ---- IMEEvent ----

void IMEEvent_constructor(generated::IMEEventObject* self, String* type, bool bubbles, bool cancelable, String* text,
    Atom imeClient, MethodEnv* env)
{
    TextEvent_constructor(self, type, bubbles, cancelable, text, env);
    // The client is an atom and not a typed pointer, so it goes through atomStoreBarrier, which
    // takes the owning object and the slot address. A plain assignment would bypass the
    // collector's write barrier.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_imeClient, imeClient);
}
Atom IMEEvent_imeClient_get(generated::IMEEventObject* self, MethodEnv*) { return self->m_slots.m_imeClient; }
void IMEEvent_imeClient_set(generated::IMEEventObject* self, Atom value, MethodEnv*)
{
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_imeClient, value);
}
EventObject* IMEEvent_clone(generated::IMEEventObject* self, MethodEnv*)
{
    // The client atom is passed on as it is, so the copy and the source refer to the same client
    // object.
    return constructEvent(self, ClassNumber::IMEEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(static_cast<tapestry::TextEventObject*>(self)->m_slots.m_text), self->m_slots.m_imeClient });
}
String* IMEEvent_toString(generated::IMEEventObject* self, MethodEnv* env)
{
    return describe(self, "IMEEvent", { "type", "bubbles", "cancelable", "eventPhase", "text", "imeClient" }, env);
}

// ---- FullScreenEvent (its ActivityEvent base is in DeviceEventScripts.cpp) ----

void FullScreenEvent_constructor(generated::FullScreenEventObject* self, String* type, bool bubbles, bool cancelable,
    bool fullScreen, bool interactive, MethodEnv* env)
{
    // The constructor has no parameter for activating, so the ActivityEvent part is given false
    // here. The two flags of this class are filled in once the base is set up.
    ActivityEvent_constructor(self, type, bubbles, cancelable, false, env);
    self->m_slots.m_fullScreen = fullScreen;
    self->m_slots.m_interactive = interactive;
}
bool FullScreenEvent_fullScreen_get(generated::FullScreenEventObject* self, MethodEnv*)
{
    return self->m_slots.m_fullScreen;
}
bool FullScreenEvent_interactive_get(generated::FullScreenEventObject* self, MethodEnv*)
{
    return self->m_slots.m_interactive;
}
// The copy does not carry activating: it starts false.
EventObject* FullScreenEvent_clone(generated::FullScreenEventObject* self, MethodEnv*)
{
    // Five arguments in the order of FullScreenEvent_constructor. The last two are both booleans,
    // so swapping them would compile and silently exchange fullScreen and interactive.
    return constructEvent(self, ClassNumber::FullScreenEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            boolAtom(self->m_slots.m_fullScreen), boolAtom(self->m_slots.m_interactive) });
}
String* FullScreenEvent_toString(generated::FullScreenEventObject* self, MethodEnv* env)
{
    return describe(
        self, "FullScreenEvent", { "type", "bubbles", "cancelable", "eventPhase", "fullScreen", "interactive" }, env);
}

// The error events below all end up here, directly or through their own constructor. It adds one
// field to TextEvent, the integer id, which is stored as given with no range check.
void ErrorEvent_constructor(generated::ErrorEventObject* self, String* type, bool bubbles, bool cancelable,
    String* text, int32_t id, MethodEnv* env)
{
    TextEvent_constructor(self, type, bubbles, cancelable, text, env);
    self->m_slots.m_errorID = id;
}
// The id has no setter in this group: ErrorEvent_constructor writes it, and a different id takes a
// new event.
int32_t ErrorEvent_errorID_get(generated::ErrorEventObject* self, MethodEnv*) { return self->m_slots.m_errorID; }

namespace {

// Works for the classes whose constructors take exactly type, bubbles, cancelable, text and id;
// the number picks which one is built. The async, SQL and uncaught events take an error object
// instead, so they assemble their own lists.
EventObject* cloneErrorEvent(generated::ErrorEventObject* self, uint32_t number)
{
    // The qualified m_slots is needed because ErrorEventObject declares an m_slots of its own,
    // which hides the one in TextEventObject that holds the text.
    return constructEvent(self, number,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(self->tapestry::TextEventObject::m_slots.m_text),
            intAtom(self->core(), self->m_slots.m_errorID) });
}

} // namespace

EventObject* ErrorEvent_clone(generated::ErrorEventObject* self, MethodEnv*)
{
    return cloneErrorEvent(self, ClassNumber::ErrorEvent);
}
String* ErrorEvent_toString(generated::ErrorEventObject* self, MethodEnv* env)
{
    return describe(self, "ErrorEvent", { "type", "bubbles", "cancelable", "eventPhase", "text", "errorID" }, env);
}

// Adds no state to ErrorEvent. What sets the class apart is the number its clone uses and the name
// its toString prints.
void IOErrorEvent_constructor(generated::ErrorEventObject* self, String* type, bool bubbles, bool cancelable,
    String* text, int32_t id, MethodEnv* env)
{
    ErrorEvent_constructor(self, type, bubbles, cancelable, text, id, env);
}
EventObject* IOErrorEvent_clone(generated::ErrorEventObject* self, MethodEnv*)
{
    return cloneErrorEvent(self, ClassNumber::IOErrorEvent);
}
String* IOErrorEvent_toString(generated::ErrorEventObject* self, MethodEnv* env)
{
    return describe(self, "IOErrorEvent", { "type", "bubbles", "cancelable", "eventPhase", "text", "errorID" }, env);
}

// An HTTPStatusEvent starts with an empty header list.
void HTTPStatusEvent_constructor(generated::HTTPStatusEventObject* self, String* type, bool bubbles, bool cancelable,
    int32_t status, bool redirected, MethodEnv*)
{
    // The response URL and the real headers are not constructor parameters; they arrive later
    // through the setters or by pushing into the list.
    self->initialize(type, bubbles, cancelable);
    self->m_slots.m_status = status;
    self->m_slots.m_redirected = redirected;
    // Each event gets an array of its own. EventDispatcher_dispatchHttpStatusEvent relies on it
    // being there, as it reads the array back and pushes the headers into it.
    storeRef(self->m_slots.m_responseHeaders, ArrayClass::of(self->toplevel())->newArrayWithCapacity(0));
}
// The copy takes the response URL and the header array (the same array object) through its setters.
EventObject* HTTPStatusEvent_clone(generated::HTTPStatusEventObject* self, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    Atom source = self->toAtom();
    // Status and redirected are read as public properties instead of from the slots, so a subclass
    // that overrides those getters has its values copied.
    EventObject* copy = constructEvent(self, ClassNumber::HTTPStatusEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            toplevel->getPublicProperty(source, "status"), toplevel->getPublicProperty(source, "redirected") });
    toplevel->setPublicProperty(copy->toAtom(), "responseURL", toplevel->getPublicProperty(source, "responseURL"));
    // Since the array is shared and not duplicated, a header pushed through one event shows up in
    // the other. Assigning a new array to one of them separates the two.
    toplevel->setPublicProperty(
        copy->toAtom(), "responseHeaders", toplevel->getPublicProperty(source, "responseHeaders"));
    return copy;
}
String* HTTPStatusEvent_toString(generated::HTTPStatusEventObject* self, MethodEnv* env)
{
    return describe(self, "HTTPStatusEvent",
        { "type", "bubbles", "cancelable", "eventPhase", "status", "redirected", "responseURL" }, env);
}
// The status has a getter but no setter here, unlike redirected, so it keeps the value given at
// construction.
int32_t HTTPStatusEvent_status_get(generated::HTTPStatusEventObject* self, MethodEnv*)
{
    return self->m_slots.m_status;
}
String* HTTPStatusEvent_responseURL_get(generated::HTTPStatusEventObject* self, MethodEnv*)
{
    return self->m_slots.m_responseUrl;
}
void HTTPStatusEvent_responseURL_set(generated::HTTPStatusEventObject* self, String* value, MethodEnv*)
{
    storeRef(self->m_slots.m_responseUrl, value);
}
ArrayObject* HTTPStatusEvent_responseHeaders_get(generated::HTTPStatusEventObject* self, MethodEnv*)
{
    return self->m_slots.m_responseHeaders;
}
// Swaps the reference and copies nothing, so later changes to the caller's array are visible
// through the event.
void HTTPStatusEvent_responseHeaders_set(generated::HTTPStatusEventObject* self, ArrayObject* value, MethodEnv*)
{
    storeRef(self->m_slots.m_responseHeaders, value);
}
bool HTTPStatusEvent_redirected_get(generated::HTTPStatusEventObject* self, MethodEnv*)
{
    return self->m_slots.m_redirected;
}
void HTTPStatusEvent_redirected_set(generated::HTTPStatusEventObject* self, bool value, MethodEnv*)
{
    self->m_slots.m_redirected = value;
}

void SecurityErrorEvent_constructor(generated::ErrorEventObject* self, String* type, bool bubbles, bool cancelable,
    String* text, int32_t id, MethodEnv* env)
{
    ErrorEvent_constructor(self, type, bubbles, cancelable, text, id, env);
}
// SecurityErrorEvent_constructor takes the same five values as ErrorEvent_constructor, which is
// what lets the shared clone helper serve this class too.
EventObject* SecurityErrorEvent_clone(generated::ErrorEventObject* self, MethodEnv*)
{
    return cloneErrorEvent(self, ClassNumber::SecurityErrorEvent);
}
String* SecurityErrorEvent_toString(generated::ErrorEventObject* self, MethodEnv* env)
{
    return describe(
        self, "SecurityErrorEvent", { "type", "bubbles", "cancelable", "eventPhase", "text", "errorID" }, env);
}

// The error id is the error's own, 0 without one.
void AsyncErrorEvent_constructor(generated::AsyncErrorEventObject* self, String* type, bool bubbles, bool cancelable,
    String* text, ErrorObject* error, MethodEnv* env)
{
    storeRef(self->m_slots.error, error);
    // Reading errorID goes through the public property, so a getter on the error may run script
    // code here, before the type, flags and text of this event are set. An error whose errorID is
    // 7 gives the event id 7.
    int32_t id = error ? atomToInt32(self->toplevel()->getPublicProperty(error->toAtom(), "errorID")) : 0;
    ErrorEvent_constructor(self, type, bubbles, cancelable, text, id, env);
}
EventObject* AsyncErrorEvent_clone(generated::AsyncErrorEventObject* self, MethodEnv*)
{
    // No id is passed: the constructor reads it again from the same error object, so the copy gets
    // whatever errorID the error reports at that moment. A missing error travels as the null
    // object atom and leads to id 0 again.
    return constructEvent(self, ClassNumber::AsyncErrorEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(self->tapestry::TextEventObject::m_slots.m_text),
            self->m_slots.error ? self->m_slots.error->toAtom() : nullObjectAtom });
}
String* AsyncErrorEvent_toString(generated::AsyncErrorEventObject* self, MethodEnv* env)
{
    return describe(
        self, "AsyncErrorEvent", { "type", "bubbles", "cancelable", "eventPhase", "text", "error", "errorID" }, env);
}

// The text and id are the database error's message and id (empty and 0 without one).
void SQLErrorEvent_constructor(
    generated::SQLErrorEventObject* self, String* type, bool bubbles, bool cancelable, Atom error, MethodEnv* env)
{
    MvmCore* core = self->core();
    String* text = core->newStringLatin1("");
    int32_t id = 0;
    // Null and undefined both count as no error. Any other value is asked for its message and
    // errorID by name, and the results are converted to a string and an integer.
    if (!atomIsNullOrUndefined(error)) {
        text = atomToString(core, self->toplevel()->getPublicProperty(error, "message"));
        id = atomToInt32(self->toplevel()->getPublicProperty(error, "errorID"));
    }
    ErrorEvent_constructor(self, type, bubbles, cancelable, text, id, env);
    // The original atom is stored in either case, null and undefined included, so the getter
    // returns exactly what the constructor received.
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots._error, error);
}
Atom SQLErrorEvent_error_get(generated::SQLErrorEventObject* self, MethodEnv*) { return self->m_slots._error; }
EventObject* SQLErrorEvent_clone(generated::SQLErrorEventObject* self, MethodEnv*)
{
    // Four arguments are enough, because the constructor derives text and id from the error. They
    // are read afresh, so a message changed since the source event was made appears in the copy.
    return constructEvent(self, ClassNumber::SQLErrorEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()), self->m_slots._error });
}
String* SQLErrorEvent_toString(generated::SQLErrorEventObject* self, MethodEnv* env)
{
    return describe(self, "SQLErrorEvent", { "type", "bubbles", "cancelable", "error" }, env);
}

// An error nobody caught, as the uncaughtError listeners receive it: the thrown value unchanged.
void UncaughtErrorEvent_constructor(
    generated::UncaughtErrorEventObject* self, String* type, bool bubbles, bool cancelable, Atom error, MethodEnv* env)
{
    // Text and id are always "" and 0 here, even if the thrown value is an error with a message.
    // Listeners have to look at the error property, which can hold any atom, such as a number or a
    // string.
    ErrorEvent_constructor(self, type, bubbles, cancelable, self->core()->newStringLatin1(""), 0, env);
    atomStoreBarrier(self->core()->gc(), self, &self->m_slots.m_error, error);
}
Atom UncaughtErrorEvent_error_get(generated::UncaughtErrorEventObject* self, MethodEnv*)
{
    return self->m_slots.m_error;
}
EventObject* UncaughtErrorEvent_clone(generated::UncaughtErrorEventObject* self, MethodEnv*)
{
    // Only the error needs passing besides the type and flags, since the constructor sets text and
    // id to the same fixed values each time.
    return constructEvent(self, ClassNumber::UncaughtErrorEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()), self->m_slots.m_error });
}
String* UncaughtErrorEvent_toString(generated::UncaughtErrorEventObject* self, MethodEnv* env)
{
    return describe(self, "UncaughtErrorEvent", { "type", "bubbles", "cancelable", "eventPhase" }, env);
}

void UncaughtErrorEvents_constructor(EventDispatcherObject*, MethodEnv*) { }

// Sets up the Event part through initialize, then keeps the state string and the frame rate as
// given. Neither value is checked, and a null state is stored as null.
void ThrottleEvent_constructor(tapestry::ThrottleEventObject* self, String* type, bool bubbles, bool cancelable,
    String* state, double targetFrameRate, MethodEnv*)
{
    self->initialize(type, bubbles, cancelable);
    storeRef(self->m_slots.m_state, state);
    self->m_slots.m_targetFrameRate = targetFrameRate;
}
double ThrottleEvent_targetFrameRate_get(tapestry::ThrottleEventObject* self, MethodEnv*)
{
    return self->m_slots.m_targetFrameRate;
}
String* ThrottleEvent_state_get(tapestry::ThrottleEventObject* self, MethodEnv*) { return self->m_slots.m_state; }
EventObject* ThrottleEvent_clone(tapestry::ThrottleEventObject* self, MethodEnv*)
{
    // The frame rate is a double in the slot and has to be turned into an atom for the constructor
    // call; numberAtom takes the core to do so.
    return constructEvent(self, ClassNumber::ThrottleEvent,
        { stringOrNull(self->type()), boolAtom(self->bubbles()), boolAtom(self->cancelable()),
            stringOrNull(self->m_slots.m_state), numberAtom(self->core(), self->m_slots.m_targetFrameRate) });
}
String* ThrottleEvent_toString(tapestry::ThrottleEventObject* self, MethodEnv* env)
{
    return describe(
        self, "ThrottleEvent", { "type", "bubbles", "cancelable", "eventPhase", "state", "targetFrameRate" }, env);
}

// Keeps both strings exactly as passed, null included. For HTTP responses the trimming has already
// been done by parseHttpHeaders, not here.
void URLRequestHeader_constructor(generated::URLRequestHeaderObject* self, String* name, String* value, MethodEnv*)
{
    storeRef(self->m_slots.name, name);
    storeRef(self->m_slots.value, value);
}

// The target is handed to the native side unchanged, null included; no check or default is applied
// at this level.
void EventDispatcher_constructor(EventDispatcherObject* self, BaseObject* target, MethodEnv*)
{
    native::EventDispatcher_ctor(self, target);
}

// "[object " and the receiver's class name "]".
String* EventDispatcher_toString(EventDispatcherObject* self, MethodEnv*) { return self->BaseObject::toString(); }

// An event that was dispatched already goes out as its own clone.
bool EventDispatcher_dispatchEvent(EventDispatcherObject* self, EventObject* event, MethodEnv*)
{
    // Has to come first, as the next test already reads the event's target.
    if (!event)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // A target marks an event that has been through a dispatch, as when a listener sends on the
    // event it was given. Dispatching a copy leaves the target of the original alone for listeners
    // still working with it.
    if (event->target()) {
        Toplevel* toplevel = self->toplevel();
        Atom argv[1] = { event->toAtom() };
        // clone is looked up as a public property, so a script subclass that overrides it supplies
        // the object dispatched. Slot 0 is the receiver, and the count of 0 says that no arguments
        // follow.
        Atom copy = toplevel->callObjectAtom(toplevel->getPublicProperty(event->toAtom(), "clone"), 0, argv);
        // Only the local pointer changes; the caller still holds the original event.
        event = EventObject::fromAtom(copy);
    }
    return native::EventDispatcher_dispatchEventFunction(self, event);
}

// An HTTP response reaches scripts as one HTTPStatusEvent ("httpResponseStatus") holding a
// URLRequestHeader per header line. A failure while the headers are added or the event is
// dispatched is dropped; the event is then not dispatched.
void EventDispatcher_dispatchHttpStatusEvent(
    EventDispatcherObject* self, uint32_t status, bool redirected, String* url, String* headers, MethodEnv*)
{
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    MvmCore* core = self->core();
    ClassClosure* eventClass = toplevel->apiClass(ClassNumber::HTTPStatusEvent);
    // The class in slot 0, then the five arguments of HTTPStatusEvent_constructor: type, bubbles,
    // cancelable, status, redirected. That makes six slots and a count of 5.
    Atom eventArgs[6] = { eventClass->toAtom(), stringAtom(core->internConstantString("httpResponseStatus")), falseAtom,
        falseAtom, uintAtom(core, status), redirected ? trueAtom : falseAtom };
    // This call, the URL assignment and the null test on headers stand before the try block, so an
    // error from them reaches the caller instead of being dropped.
    Atom event = eventClass->construct(5, eventArgs);
    toplevel->setPublicProperty(event, "responseURL", url ? stringAtom(url) : nullStringAtom);
    // Null and empty differ: null headers raise a TypeError, while an empty string parses to no
    // entries and the event goes out with an empty list.
    if (!headers)
        toplevel->throwTypeError(kErrorNullObjectAccess);
    // The whole block is parsed into native strings before the first header object is built, so
    // the loop below no longer depends on the headers string.
    std::vector<tapestry::HttpHeader> lines = tapestry::parseHttpHeaders(tapestry::unitsOf(headers));
    // The frame is set up before the try block and must be told how it ended: endTryFrame on the
    // normal path, beginCatchFrame in the handler.
    ExceptionFrame frame(core);
    try {
        ClassClosure* headerClass = toplevel->apiClass(ClassNumber::URLRequestHeader);
        // Fetches the array that the constructor put into the event, so pushing into it fills the
        // event directly and nothing needs to be assigned back.
        auto* list = ArrayObject::asArray(toplevel->getPublicProperty(event, "responseHeaders"));
        for (const tapestry::HttpHeader& line : lines) {
            Atom headerArgs[3] = { headerClass->toAtom(),
                stringAtom(core->newStringUTF16(line.name.data(), static_cast<int32_t>(line.name.size()))),
                stringAtom(core->newStringUTF16(line.value.data(), static_cast<int32_t>(line.value.size()))) };
            Atom header = headerClass->construct(2, headerArgs);
            // The test sits inside the loop, so a missing list matters only when there is a header
            // to add; with no lines the event is dispatched regardless.
            if (!list)
                toplevel->throwTypeError(kErrorNullObjectAccess);
            list->push(header);
        }
        // dispatchEvent is called through the public property with the dispatcher as receiver, so
        // a script override sees this event like any other. The call comes after the loop, so
        // listeners find the header list complete.
        Atom dispatchArgs[2] = { self->toAtom(), event };
        toplevel->callObjectAtom(toplevel->getPublicProperty(self->toAtom(), "dispatchEvent"), 1, dispatchArgs);
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    }
}

// Gives scripts the same trimming that parseHttpHeaders applies to values, so both agree on what a
// blank is. Null raises a TypeError; otherwise a new string is made even when there was nothing to
// trim.
String* EventDispatcher_static_trimHeaderValue(tapestry::EventDispatcherClass* self, String* value, MethodEnv*)
{
    if (!value)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::u16string trimmed = tapestry::trimHeaderValue(tapestry::unitsOf(value));
    return self->core()->newStringUTF16(trimmed.data(), static_cast<int32_t>(trimmed.size()));
}

} // namespace mvmplus::api::compiled

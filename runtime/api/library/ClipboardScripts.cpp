// The scripted halves of the clipboard and drag classes: Clipboard (format names onto the typed
// natives, application formats as an object reference plus a serialised copy, the transfer modes,
// the aliveness and access checks, the file and file-promise lists), FilePromiseWrapper and
// NativeDragOptions. The format map of the system formats is a fixed table here rather than two
// script dictionaries: scripts cannot reach either form.

#include "generated/api/ApiLibrary/Clipboard.h"
#include "generated/api/ApiLibrary/FilePromiseWrapper.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Clipboard.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/FilePromiseWrapper.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IFilePromise.h"
#include "generated/api/ApiLibrary/Ids/JSClipboard.h"
#include "generated/api/ApiLibrary/Ids/NativeDragOptions.h"
#include "generated/api/ApiLibrary/JSClipboard.h"
#include "generated/api/ApiLibrary/NativeDragOptions.h"
#include "generated/api/ApiLibrary/Objects/JSClipboard.h"
#include "generated/api/ApiLibrary/Objects/NativeDragOptions.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/library/NativeViewBridge.h"
#include "runtime/api/library/ReceiverCalls.h"
#include "runtime/api/library/ScriptErrors.h"
#include "runtime/api/natives/ClipboardClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace mvmplus::api::compiled {

using events::callPublic;
using events::objectOrNull;
using events::storeRef;
using events::stringOrNull;
using tapestry::ClipboardClass;
using tapestry::ClipboardInstance;

namespace {

// The first two prefixes mark system formats. The longer ones build the names under which
// application data is stored: "myFormat" is kept as "orb:reference:myFormat" and, if serialisable,
// also as "orb:serialization:myFormat".
constexpr const char* kLumenPrefix = "lumen:";
constexpr const char* kOrbPrefix = "orb:";
constexpr const char* kReferencePrefix = "orb:reference:";
constexpr const char* kSerializationPrefix = "orb:serialization:";
constexpr const char* kFilePromiseListFormat = "orb:file promise list";

// Compares at position 0 over the full length of the prefix. The text must not be null, as it is
// dereferenced without a test.
bool startsWith(const String* text, const char* prefix)
{
    return text->matchesLatin1At(prefix, static_cast<int32_t>(std::strlen(prefix)), 0);
}

// The reference and serialization prefixes begin with "orb:" themselves, so a name that carries
// one of them counts as a system format too. It has no entry in kFormatMap, so storing under such
// a name from a script is refused.
bool isSystemFormat(const String* format) { return startsWith(format, kLumenPrefix) || startsWith(format, kOrbPrefix); }

String* prefixed(MvmCore* core, const char* prefix, String* format)
{
    return concatStrings(core->newStringLatin1(prefix), format);
}

ClassClosure* apiClass(BaseObject* self, uint32_t number)
{
    return tapestry::PlayerToplevel::of(self)->apiClass(number);
}

// The value as the type a put operation takes: TypeError 1034 when it is not one.
BaseObject* coerceTo(ClipboardInstance* self, Atom value, ClassClosure* type)
{
    // The coercion is what raises the TypeError, so the callers may cast the result to the
    // matching object type without another check.
    return atomObject(self->toplevel()->coerce(value, type->ivtable()->traits()));
}

// Element i of the list, which must be a non-null instance of the type, else a TypeError with the
// message.
Atom checkedElement(BaseObject* self, ArrayObject* list, uint32_t i, ClassClosure* type, const char* message)
{
    Atom element = list->getUintProperty(i);
    // The null test is needed beside the type test so that an empty slot in the list gives the
    // same TypeError as an element of the wrong class.
    if (atomIsNullOrUndefined(element) || !type->isInstance(element))
        throwWithMessage(self, kClassTypeError, message);
    return element;
}

// The native side receives an array of path strings, not the File objects: each element is reduced
// to its nativePath property.
void putFileList(ClipboardInstance* self, Atom value)
{
    auto* list = static_cast<ArrayObject*>(coerceTo(self, value, self->toplevel()->builtinClass(kClassArray)));
    ArrayObject* paths = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    ClassClosure* files = apiClass(self, ClassNumber::File);
    // A null list counts as having no elements, so an empty array of paths is still put.
    uint32_t count = list ? list->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // The element is checked before its property is read. A bad one throws out of the loop
        // before the native call below, so no partial list is stored.
        Atom file = checkedElement(self, list, i, files, "Data for file list format must be an array of Files");
        paths->setUintProperty(i, self->toplevel()->getPublicProperty(file, "nativePath"));
    }
    native::Clipboard_nativePutFileList(self, paths);
}

// A refused promise ends the put before the list reaches the native side: nothing of it is stored.
void putFilePromiseList(ClipboardInstance* self, Atom value)
{
    auto* list = static_cast<ArrayObject*>(coerceTo(self, value, self->toplevel()->builtinClass(kClassArray)));
    ClassClosure* promises = apiClass(self, ClassNumber::IFilePromise);
    ClassClosure* wrappers = apiClass(self, ClassNumber::FilePromiseWrapper);
    ArrayObject* wrapped = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    uint32_t count = list ? list->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom promise = checkedElement(
            self, list, i, promises, "Data for file promise list format must be an array of IFilePromises");
        Atom path = self->toplevel()->getPublicProperty(promise, "relativePath");
        String* pathText = atomIsNullOrUndefined(path) ? nullptr : atomToString(self->core(), path);
        // Refuses a path that is missing or has two dots in a row at any position. The search is
        // for a substring, so both "../a.txt" (found at 0) and "a..b" (found at 1) are refused.
        if (!pathText || pathText->indexOfLatin1("..", 2, 0, pathText->length()) >= 0)
            throwWithMessage(self, kClassArgumentError, "Invalid relativePath");
        // Slot 0 holds the class itself as the receiver and is not counted, hence two entries but
        // an argument count of 1.
        Atom argv[2] = { wrappers->toAtom(), promise };
        wrapped->setUintProperty(i, wrappers->construct(1, argv));
    }
    native::Clipboard_nativePutFilePromiseList(self, wrapped);
}

// The reverse of putFilePromiseList: each wrapper that the native side returns is opened up again,
// so scripts get back the promises and not the wrappers.
Atom getFilePromiseList(ClipboardInstance* self)
{
    ArrayObject* list = native::Clipboard_nativeGetFilePromiseList(self);
    ArrayObject* promises = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    ClassClosure* wrappers = apiClass(self, ClassNumber::FilePromiseWrapper);
    uint32_t count = list ? list->getLength() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom wrapper = checkedElement(
            self, list, i, wrappers, "An unexpected error occurred while retrieving file promise clipboard data.");
        // The cast is valid because checkedElement has just established that the element is a
        // FilePromiseWrapper; the promise inside it may still be null, which objectOrNull allows
        // for.
        BaseObject* promise
            = static_cast<tapestry::FilePromiseWrapperObject*>(atomObject(wrapper))->m_slots._filePromise;
        promises->setUintProperty(i, objectOrNull(promise));
    }
    return promises->toAtom();
}

// Null and undefined become a null String rather than the words "null" or "undefined". Other
// values go through the usual string conversion, so the number 5 is put as "5".
String* asString(ClipboardInstance* self, Atom value)
{
    return atomIsNullOrUndefined(value) ? nullptr : atomToString(self->core(), value);
}

// The put and get operations of the seven system formats.
struct FormatMapping {
    // The full format name, compared exactly by mappingOf.
    const char* format;
    // Takes the raw script value and does its own conversion or coercion, so it may throw before
    // anything reaches the native side.
    void (*put)(ClipboardInstance*, Atom);
    // Answers an Atom in each case, whatever pointer type the native getter returns.
    Atom (*get)(ClipboardInstance*);
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// FormatMapping. An entry added here is picked up by setData, setDataHandler and getData alike,
// since all three go through mappingOf.
const FormatMapping kFormatMap[] = {
    { "orb:text", [](ClipboardInstance* self, Atom v) { native::Clipboard_putString(self, asString(self, v)); },
        [](ClipboardInstance* self) { return stringOrNull(native::Clipboard_getString(self)); } },
    { "orb:html", [](ClipboardInstance* self, Atom v) { native::Clipboard_putHTML(self, asString(self, v)); },
        [](ClipboardInstance* self) { return stringOrNull(native::Clipboard_getHTML(self)); } },
    { "orb:rtf",
        [](ClipboardInstance* self, Atom v) {
            // Unlike the text formats, nothing is converted here: a value that is not a ByteArray
            // ends in a TypeError before the native call.
            BaseObject* bytes = coerceTo(self, v, self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray));
            native::Clipboard_putRTF(self, static_cast<ByteArrayObject*>(bytes));
        },
        [](ClipboardInstance* self) { return objectOrNull(native::Clipboard_getRTF(self)); } },
    { "orb:url", [](ClipboardInstance* self, Atom v) { native::Clipboard_putURL(self, asString(self, v)); },
        [](ClipboardInstance* self) { return stringOrNull(native::Clipboard_getURL(self)); } },
    { "orb:bitmap",
        [](ClipboardInstance* self, Atom v) {
            BaseObject* bitmap = coerceTo(self, v, apiClass(self, ClassNumber::BitmapData));
            native::Clipboard_putBitmapData(self, reinterpret_cast<tapestry::BitmapDataObject*>(bitmap));
        },
        [](ClipboardInstance* self) {
            return objectOrNull(reinterpret_cast<BaseObject*>(native::Clipboard_getBitmapData(self)));
        } },
    { "orb:file list", putFileList,
        [](ClipboardInstance* self) { return objectOrNull(native::Clipboard_getFileList(self)); } },
    { kFilePromiseListFormat, putFilePromiseList, getFilePromiseList },
};

// The result points into the constant table, so it stays valid and nobody owns it. Null means that
// the name is not one of the system formats, whatever its prefix.
const FormatMapping* mappingOf(const String* format)
{
    for (const FormatMapping& mapping : kFormatMap) {
        if (format->equalsLatin1(mapping.format))
            return &mapping;
    }
    return nullptr;
}

// The life of the clipboard is tested first and whatever the flags, so a dead clipboard gives an
// IllegalOperationError even where reading or writing would be refused as well. The messages come
// from the class's slots, which Clipboard_classInit fills.
void checkAccess(ClipboardInstance* self, bool read, bool write)
{
    auto* cls = static_cast<ClipboardClass*>(apiClass(self, ClassNumber::Clipboard));
    if (!native::Clipboard_alive_get(self))
        throwWithMessage(self, kClassIllegalOperationError, cls->m_slots.LIFETIME_ERROR);
    if (read && !native::Clipboard_canReadContents_get(self))
        throwWithMessage(self, kClassSecurityError, cls->m_slots.READ_ACCESS_ERROR);
    if (write && !native::Clipboard_canWriteContents_get(self))
        throwWithMessage(self, kClassSecurityError, cls->m_slots.WRITE_ACCESS_ERROR);
}

// Rebuilds the value from its serialised bytes on each call. A missing byte array and an undefined
// result both come back as null, so the callers have one value to test for.
Atom getDeserialization(ClipboardInstance* self, String* name)
{
    ByteArrayObject* bytes = native::Clipboard_getByteArray(self, name);
    if (!bytes)
        return nullObjectAtom;
    Atom read = callPublic(self, bytes->toAtom(), "readObject");
    return atomIsUndefined(read) ? nullObjectAtom : read;
}

Atom convertNativeFormat(ClipboardInstance* self, String* format)
{
    // The table is tried first. The two internal prefixes come next, as their names have no entry
    // in it.
    if (const FormatMapping* mapping = mappingOf(format))
        return mapping->get(self);
    if (startsWith(format, kReferencePrefix)) {
        Atom reference = native::Clipboard_getObjectReference(self, format);
        return atomIsUndefined(reference) ? nullObjectAtom : reference;
    }
    if (startsWith(format, kSerializationPrefix))
        return getDeserialization(self, format);
    // A bare application name such as "myFormat" ends up here. The null tells Clipboard_getData to
    // look again under the prefixed names.
    return nullObjectAtom;
}

// The data is written by the ByteArray's own writeObject into a new array, so the stored copy does
// not share the script's object.
void putSerialization(ClipboardInstance* self, String* name, Atom data)
{
    ClassClosure* byteArrays = self->toplevel()->builtinClass(builtin::ClassNumber::ByteArray);
    // Slot 0 is the class as receiver; the argument count passed to construct is 0 because the
    // ByteArray takes no arguments.
    Atom argv[1] = { byteArrays->toAtom() };
    Atom bytes = byteArrays->construct(0, argv);
    callPublic(self, bytes, "writeObject", { data });
    native::Clipboard_putByteArray(self, name, static_cast<ByteArrayObject*>(atomObject(bytes)));
}

// Answers false for a name that has a system prefix but no entry in the table. As the entries all
// begin with "orb:", this holds for every "lumen:" name. Other names are stored as application
// data and answer true.
bool convertLumenFormat(ClipboardInstance* self, String* format, Atom data, bool serializable)
{
    if (isSystemFormat(format)) {
        const FormatMapping* mapping = mappingOf(format);
        if (!mapping)
            return false;
        mapping->put(self, data);
        return true;
    }
    MvmCore* core = self->core();
    // The reference goes in before the serialised copy, so if writing the copy throws, the
    // reference has already been put.
    native::Clipboard_putObjectReference(self, prefixed(core, kReferencePrefix, format), data);
    if (serializable)
        putSerialization(self, prefixed(core, kSerializationPrefix, format), data);
    return true;
}

// Decides when a preferred form falls back to the other one. Stored values such as 0, false or an
// empty string do not count as missing.
bool looselyUndefined(Atom value) { return atomIsNullOrUndefined(value); }

} // namespace

void Clipboard_classInit(ClipboardClass* self, MethodEnv*)
{
    MvmCore* core = self->core();
    self->m_slots._wasFormatMapInitialized = false;
    // The three messages are kept in slots of the class because checkAccess reads them from there,
    // so this must have run before a clipboard is used.
    self->m_slots.LIFETIME_ERROR = core->internConstantString("Attempt to access a dead clipboard");
    self->m_slots.READ_ACCESS_ERROR
        = core->internConstantString("Reading from clipboard not permitted in this context");
    self->m_slots.WRITE_ACCESS_ERROR = core->internConstantString("Writing to clipboard not permitted in this context");
}

// The format map is built by the first clipboard made.
void Clipboard_constructor(ClipboardInstance* self, MethodEnv*)
{
    // kFormatMap is a constant table, so there is nothing to build here. The flag is raised on
    // each construction, and repeating that changes nothing.
    static_cast<ClipboardClass*>(apiClass(self, ClassNumber::Clipboard))->m_slots._wasFormatMapInitialized = true;
}

bool Clipboard_setData(ClipboardInstance* self, String* format, Atom data, bool serializable, MethodEnv*)
{
    if (!format || atomIsNullOrUndefined(data)) {
        // Content above version 9 gets an error that names the missing argument, with "format"
        // winning if both are missing. For older content a null format answers false, while null
        // data with a valid format goes on to be stored.
        if (native::Clipboard_swfVersion_get(self) > 9)
            self->toplevel()->throwNullArgument(format ? "data" : "format");
        if (!format)
            return false;
    }
    // Comes before the access check, so where file promises are not supported the answer is false,
    // even on a dead or read-only clipboard.
    if (format->equalsLatin1(kFilePromiseListFormat) && !native::Clipboard_supportsFilePromise_get(self))
        return false;
    checkAccess(self, false, true);
    return convertLumenFormat(self, format, data, serializable);
}

// The handler produces the data when it is asked for; its result is stored through setData.
bool Clipboard_setDataHandler(
    ClipboardInstance* self, String* format, FunctionObject* handler, bool serializable, MethodEnv*)
{
    // Newer content has both arguments checked up front. Older content gets past this with a null
    // handler, which is caught later in deferTo.
    if (native::Clipboard_swfVersion_get(self) > 9) {
        if (!format)
            self->toplevel()->throwNullArgument("format");
        if (!handler)
            self->toplevel()->throwNullArgument("handler");
    }
    // Reached with a null format by older content alone. It throws here, where Clipboard_setData
    // would answer false.
    if (!format)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    if (format->equalsLatin1(kFilePromiseListFormat) && !native::Clipboard_supportsFilePromise_get(self))
        return false;
    checkAccess(self, false, true);
    // What nativeSetHandler does, with the serializable choice the stored data takes.
    auto deferTo = [&](String* name) {
        // Write access is tested again for each name, and then the handler. For older content with
        // an unknown system format, the function answers false before this runs, so a null handler
        // is not reported in that case.
        self->checkWrite();
        if (!handler)
            self->toplevel()->throwNullArgument("handler");
        self->setDeferredHandler(name, reinterpret_cast<BaseObject*>(handler), serializable);
    };
    if (isSystemFormat(format)) {
        // An unknown system name is refused before anything is registered, as in
        // convertLumenFormat.
        if (!mappingOf(format))
            return false;
        deferTo(format);
        return true;
    }
    MvmCore* core = self->core();
    // One handler is registered under both names, so a read that asks for the original and one
    // that asks for the clone can each find it. Without the serializable flag the second name
    // stays unset.
    deferTo(prefixed(core, kReferencePrefix, format));
    if (serializable)
        deferTo(prefixed(core, kSerializationPrefix, format));
    return true;
}

Atom Clipboard_getData(ClipboardInstance* self, String* format, String* transferMode, MethodEnv*)
{
    // The access check precedes the null test, so a dead or unreadable clipboard is reported even
    // when the format is null.
    checkAccess(self, true, false);
    if (!format)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom found = convertNativeFormat(self, format);
    // This is a truth test, not a null test: an empty text counts as nothing found and goes on to
    // the transfer modes. When the value found is truthy it is returned at once, and transferMode
    // is not looked at.
    if (atomToBoolean(found))
        return found;
    MvmCore* core = self->core();
    // Both lookups are lambdas so that each one runs when its mode asks for it. With
    // "originalPreferred" the copy is not deserialised if the reference is there.
    auto original = [&] { return convertNativeFormat(self, prefixed(core, kReferencePrefix, format)); };
    auto clone = [&] { return convertNativeFormat(self, prefixed(core, kSerializationPrefix, format)); };
    if (transferMode && transferMode->equalsLatin1("originalPreferred")) {
        Atom result = original();
        // Falls back on null or undefined alone, so an original that is false or 0 is returned as
        // it is.
        return looselyUndefined(result) ? clone() : result;
    }
    // The two "Only" modes have no fallback: if their form is missing the result is null, even
    // when the other form is stored.
    if (transferMode && transferMode->equalsLatin1("originalOnly"))
        return original();
    if (transferMode && transferMode->equalsLatin1("clonePreferred")) {
        Atom result = clone();
        return looselyUndefined(result) ? original() : result;
    }
    if (transferMode && transferMode->equalsLatin1("cloneOnly"))
        return clone();
    // concatStrings is given a real String in both cases: a null mode is spelled out as "null" in
    // the message.
    String* message = concatStrings(core->newStringLatin1("Illegal value for transferMode: "),
        transferMode ? transferMode : core->newStringLatin1("null"));
    throwWithMessage(self, kClassError, message);
}

bool Clipboard_hasFormat(ClipboardInstance* self, String* format, MethodEnv*)
{
    // With both flags false just the life of the clipboard is tested, so a script may ask about
    // formats without having read access.
    checkAccess(self, false, false);
    ArrayObject* formats = native::Clipboard_formats_get(self);
    uint32_t count = formats->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        Atom name = formats->getUintProperty(i);
        // A null format matches a null entry in the list. A format that is not null is compared
        // with the string entries, and entries of other types are passed over.
        if (format ? atomIsString(name) && atomString(name)->equals(format) : atomIsNull(name))
            return true;
    }
    return false;
}

// ---- FilePromiseWrapper ----

namespace {

using tapestry::FilePromiseWrapperObject;

Atom promiseOf(FilePromiseWrapperObject* self) { return objectOrNull(self->m_slots._filePromise); }

// The property is read from the promise each time and not remembered, so open and close each act
// on the answer the promise gives at that moment.
bool promiseIsAsync(FilePromiseWrapperObject* self)
{
    Atom promise = promiseOf(self);
    if (atomIsNull(promise))
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return atomToBoolean(self->toplevel()->getPublicProperty(promise, "isAsync"));
}

// The value as an IEventDispatcher, or null when it is not one.
Atom asEventDispatcher(BaseObject* self, Atom value)
{
    // Answers null where a coercion would throw. FilePromiseWrapper_close relies on that to carry
    // on when the source is not a dispatcher.
    Traits* dispatcher
        = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::IEventDispatcher)->ivtable()->traits();
    return atomIsObject(value) && self->toplevel()->toVTable(value)->traits()->isSubtypeOf(dispatcher) ? value
                                                                                                       : nullObjectAtom;
}

// The data source's events and the wrapper's listeners for them, in registration order.
struct DataSourceListener {
    // The event name as the data source dispatches it; it is interned when the listener is added
    // or removed.
    const char* type;
    // The dispatch id of the wrapper's method, which boundMethod turns into a closure over the
    // wrapper.
    uint32_t listener;
};
// Several events share a listener: "open", "close" and "complete" go to one, "progress" and
// "socketData" to another. The one table serves both adding and removing, so an entry added here
// is also cleaned up.
constexpr DataSourceListener kDataSourceListeners[] = { { "open", Dispatch::FilePromiseWrapper_onDataSourceEvent },
    { "close", Dispatch::FilePromiseWrapper_onDataSourceEvent },
    { "complete", Dispatch::FilePromiseWrapper_onDataSourceEvent },
    { "progress", Dispatch::FilePromiseWrapper_onDataSourceProgress },
    { "socketData", Dispatch::FilePromiseWrapper_onDataSourceProgress },
    { "ioError", Dispatch::FilePromiseWrapper_onDataSourceIOError },
    { "securityError", Dispatch::FilePromiseWrapper_onDataSourceSecurityError },
    { "httpStatus", Dispatch::FilePromiseWrapper_onHTTPStatus },
    { "httpResponseStatus", Dispatch::FilePromiseWrapper_onHTTPStatus } };

void changeDataSourceListeners(FilePromiseWrapperObject* self, BaseObject* dispatcher, bool add)
{
    // A null dispatcher is allowed and does nothing. It comes from an asynchronous promise with no
    // data source, or from a close whose source is not a dispatcher.
    if (!dispatcher)
        return;
    for (const DataSourceListener& each : kDataSourceListeners) {
        Atom type = stringAtom(self->core()->internConstantString(each.type));
        // Adding and removing both take the listener from boundMethod, since a removal has to name
        // the listener that was added. The third argument is false in both calls for the same
        // reason.
        Atom listener = viewbridge::boundMethod(self, each.listener)->toAtom();
        if (add)
            callPublic(self, dispatcher->toAtom(), "addEventListener",
                { type, listener, falseAtom, intAtom(self->core(), 0), falseAtom });
        else
            callPublic(self, dispatcher->toAtom(), "removeEventListener", { type, listener, falseAtom });
    }
}

// A field of a listener's event (typed by its generated class); a null event: TypeError 1009.
template <class Event> Atom eventField(BaseObject* self, Event* event, const char* name)
{
    if (!event)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Read by its public name and not through a slot, so one listener can serve events of
    // different classes.
    return self->toplevel()->getPublicProperty(reinterpret_cast<BaseObject*>(event)->toAtom(), name);
}

} // namespace

// The native side is given the wrapper's own operations as closures.
void FilePromiseWrapper_constructor(FilePromiseWrapperObject* self, BaseObject* promise, MethodEnv*)
{
    storeRef(self->m_slots._filePromise, promise);
    // The closures are told apart by position: open, close, reportError, relativePath, isAsync.
    // Each is bound to this wrapper, so a call from the native side finds the promise in the slot
    // stored above.
    native::FilePromiseWrapper_nativeInitMethodClosures(self,
        viewbridge::boundMethod(self, Dispatch::FilePromiseWrapper_open),
        viewbridge::boundMethod(self, Dispatch::FilePromiseWrapper_close),
        viewbridge::boundMethod(self, Dispatch::FilePromiseWrapper_reportError),
        viewbridge::boundMethod(self, Dispatch::FilePromiseWrapper_relativePath),
        viewbridge::boundMethod(self, Dispatch::FilePromiseWrapper_isAsync));
}

BaseObject* FilePromiseWrapper_filePromise_get(FilePromiseWrapperObject* self, MethodEnv*)
{
    return self->m_slots._filePromise;
}

bool FilePromiseWrapper_isAsync(FilePromiseWrapperObject* self, MethodEnv*) { return promiseIsAsync(self); }

String* FilePromiseWrapper_relativePath(FilePromiseWrapperObject* self, MethodEnv*)
{
    Atom promise = promiseOf(self);
    if (atomIsNull(promise))
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom path = self->toplevel()->getPublicProperty(promise, "relativePath");
    // A path that is missing is answered as null here, whereas putFilePromiseList refuses it when
    // the list is put. The promise is asked again on each call.
    return atomIsNullOrUndefined(path) ? nullptr : atomToString(self->core(), path);
}

void FilePromiseWrapper_reportError(FilePromiseWrapperObject* self, generated::ErrorEventObject* e, MethodEnv*)
{
    // A null event is passed on to the promise as a null argument rather than being rejected.
    callPublic(
        self, promiseOf(self), "reportError", { e ? reinterpret_cast<BaseObject*>(e)->toAtom() : nullObjectAtom });
}

// The promise's data source; an asynchronous one must be an event dispatcher, whose events the
// wrapper then relays.
BaseObject* FilePromiseWrapper_open(FilePromiseWrapperObject* self, MethodEnv* env)
{
    Atom source = callPublic(self, promiseOf(self), "open");
    // The source is kept so that close can find it again to remove the listeners. A result that is
    // not an object is stored as null.
    storeRef(self->m_slots._dataSource, atomIsObject(source) ? atomObject(source) : nullptr);
    if (promiseIsAsync(self)) {
        Traits* dispatcher
            = tapestry::PlayerToplevel::of(self)->apiClass(ClassNumber::IEventDispatcher)->ivtable()->traits();
        // A source that is not a dispatcher throws here, after the promise has been opened and the
        // source stored. A null source goes through as a null dispatcher, for which no listeners
        // are added.
        Atom coerced = self->toplevel()->coerce(objectOrNull(self->m_slots._dataSource), dispatcher);
        FilePromiseWrapper_registerEventHandlers(self, atomIsObject(coerced) ? atomObject(coerced) : nullptr, env);
    }
    return self->m_slots._dataSource;
}

void FilePromiseWrapper_close(FilePromiseWrapperObject* self, MethodEnv* env)
{
    if (promiseIsAsync(self)) {
        // The gentle test is used here in place of open's coercion, so an unsuitable source does
        // not keep the promise from being closed.
        Atom dispatcher = asEventDispatcher(self, objectOrNull(self->m_slots._dataSource));
        FilePromiseWrapper_unregisterEventHandlers(
            self, atomIsNull(dispatcher) ? nullptr : atomObject(dispatcher), env);
    }
    // The listeners are removed first, so events that the source sends while the promise closes
    // are no longer relayed. The slot keeps the source afterwards.
    callPublic(self, promiseOf(self), "close");
}

void FilePromiseWrapper_registerEventHandlers(FilePromiseWrapperObject* self, BaseObject* dispatcher, MethodEnv*)
{
    changeDataSourceListeners(self, dispatcher, true);
}

void FilePromiseWrapper_unregisterEventHandlers(FilePromiseWrapperObject* self, BaseObject* dispatcher, MethodEnv*)
{
    changeDataSourceListeners(self, dispatcher, false);
}

void FilePromiseWrapper_onDataSourceEvent(FilePromiseWrapperObject* self, tapestry::EventObject* e, MethodEnv*)
{
    // Three kinds of event arrive at this listener, so the type is passed along to tell them
    // apart.
    native::FilePromiseWrapper_nativeOnDataSourceEvent(self, atomToString(self->core(), eventField(self, e, "type")));
}

void FilePromiseWrapper_onDataSourceProgress(
    FilePromiseWrapperObject* self, generated::ProgressEventObject* e, MethodEnv*)
{
    // Serves "progress" and "socketData" alike: both counts are looked up by name on whichever
    // event arrives.
    native::FilePromiseWrapper_nativeOnDataSourceProgress(
        self, atomToInt32(eventField(self, e, "bytesLoaded")), atomToInt32(eventField(self, e, "bytesTotal")));
}

void FilePromiseWrapper_onDataSourceIOError(FilePromiseWrapperObject* self, generated::ErrorEventObject* e, MethodEnv*)
{
    // The text and the error number are taken out of the event, and the event itself goes along as
    // the last argument.
    native::FilePromiseWrapper_nativeOnDataSourceIOError(
        self, atomToString(self->core(), eventField(self, e, "text")), atomToInt32(eventField(self, e, "errorID")), e);
}

void FilePromiseWrapper_onDataSourceSecurityError(
    FilePromiseWrapperObject* self, generated::ErrorEventObject* e, MethodEnv*)
{
    native::FilePromiseWrapper_nativeOnDataSourceSecurityError(
        self, atomToString(self->core(), eventField(self, e, "text")), atomToInt32(eventField(self, e, "errorID")), e);
}

void FilePromiseWrapper_onHTTPStatus(FilePromiseWrapperObject* self, generated::HTTPStatusEventObject* e, MethodEnv*)
{
    // Two event types lead here and the status number alone does not tell which one it was, so the
    // event is passed as well.
    native::FilePromiseWrapper_nativeOnHTTPStatus(
        self, atomToInt32(eventField(self, e, "status")), reinterpret_cast<tapestry::EventObject*>(e));
}

void FilePromiseWrapper_classInit(tapestry::FilePromiseWrapperClass*, MethodEnv*) { }

// ---- NativeDragOptions ----

// Every action is allowed until a script says otherwise.
void NativeDragOptions_constructor(generated::NativeDragOptionsObject* self, MethodEnv*)
{
    self->m_slots.allowCopy = true;
    self->m_slots.allowMove = true;
    self->m_slots.allowLink = true;
}

String* NativeDragOptions_toString(generated::NativeDragOptionsObject* self, MethodEnv*)
{
    // A new object reads "[NativeDragOptions allowCopy=true,allowMove=true,allowLink=true]". The
    // text is plain ASCII, so the Latin-1 constructor below can take it.
    std::string text = std::string("[NativeDragOptions allowCopy=") + (self->m_slots.allowCopy ? "true" : "false")
        + ",allowMove=" + (self->m_slots.allowMove ? "true" : "false")
        + ",allowLink=" + (self->m_slots.allowLink ? "true" : "false") + "]";
    return self->core()->newStringLatin1(text.c_str());
}

} // namespace mvmplus::api::compiled

namespace mvmplus::api::compiled {

namespace {

using JSClipboardObject = generated::JSClipboardObject;

// The five transfer types and the clipboard formats they stand for.
constexpr std::pair<const char*, const char*> kTypeFormats[] = {
    { "text/plain", "orb:text" },
    { "text/html", "orb:html" },
    { "text/uri-list", "orb:url" },
    { "image/x-vnd.vexor.orb.bitmap", "orb:bitmap" },
    { "application/x-vnd.vexor.orb.file-list", "orb:file list" },
};

// The drop effects by their mask: copy 1, move 2, link 4.
constexpr const char* kDropEffectNames[]
    = { "none", "copy", "move", "copyMove", "link", "copyLink", "linkMove", "all" };

// The drag actions a drop effect may name, in the order they are compared.
constexpr const char* kDragActions[] = { "copy", "move", "link", "none" };

// "text/plain" gives "orb:text". A type with no entry comes back unchanged, which lets scripts use
// application formats, and a null type stays null.
String* formatOfType(MvmCore* core, String* type)
{
    for (const auto& [typeName, format] : kTypeFormats) {
        if (type && type->equalsLatin1(typeName))
            return core->internConstantString(format);
    }
    return type;
}

// The inverse of formatOfType. A system format without an entry, such as "orb:rtf", keeps its own
// name.
String* typeOfFormat(MvmCore* core, String* format)
{
    for (const auto& [typeName, formatName] : kTypeFormats) {
        if (format && format->equalsLatin1(formatName))
            return core->internConstantString(typeName);
    }
    return format;
}

// The functions that go through here get a script TypeError for a missing clipboard instead of
// dereferencing a null pointer.
ClipboardInstance* clipboardOf(JSClipboardObject* self)
{
    if (!self->m_slots._clipboard)
        self->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return self->m_slots._clipboard;
}

Atom callClipboard(JSClipboardObject* self, uint32_t dispatchId, std::initializer_list<Atom> arguments)
{
    return callOwn(clipboardOf(self), dispatchId, arguments);
}

// The suffix has to begin with a space, as the parts are joined directly: "Data for text/plain
// must be of type String".
[[noreturn]] void throwDataType(JSClipboardObject* self, const char* type, const char* suffix)
{
    std::string message = std::string("Data for ") + type + suffix;
    throwWithMessage(self, kClassTypeError, message.c_str());
}

// ASCII letters, digits and the underscore. A slash, a "#" or an accented letter is not a word
// character, which decides where JSClipboard_static_urisFromURIList may split.
bool isWordUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')
        || unit == u'_';
}

} // namespace

void JSClipboard_constructor(JSClipboardObject* self, bool writable, bool forDragging, ClipboardInstance* clipboard,
    generated::NativeDragOptionsObject* dragOptions, MethodEnv*)
{
    self->m_slots._writable = writable;
    self->m_slots._forDragging = forDragging;
    // A caller that passes no clipboard gets a newly constructed one, so the slot is filled in
    // both cases.
    if (!clipboard)
        clipboard = static_cast<ClipboardInstance*>(atomObject(events::constructApi(self, ClassNumber::Clipboard)));
    storeRef(self->m_slots._clipboard, clipboard);
    // Without dragging, the options and the drop action are left untouched, even if the caller
    // passed options. The two setters for effects also do nothing then.
    if (!forDragging)
        return;
    if (!dragOptions)
        dragOptions = static_cast<generated::NativeDragOptionsObject*>(
            atomObject(events::constructApi(self, ClassNumber::NativeDragOptions)));
    storeRef(self->m_slots._dragOptions, dragOptions);
    storeRef(self->m_slots._dropAction, self->core()->internConstantString("none"));
}

String* JSClipboard_dropEffect_get(JSClipboardObject* self, MethodEnv*) { return self->m_slots._dropAction; }

void JSClipboard_dropEffect_set(JSClipboardObject* self, String* value, MethodEnv*)
{
    // Unsuitable input is ignored without an error: a null value, a clipboard that is not for
    // dragging, or a name outside the four. "copyMove" is such a name, as it is valid for
    // effectAllowed but not for a single drop.
    if (!self->m_slots._forDragging || !value)
        return;
    for (const char* action : kDragActions) {
        if (value->equalsLatin1(action)) {
            storeRef(self->m_slots._dropAction, value);
            return;
        }
    }
}

String* JSClipboard_effectAllowed_get(JSClipboardObject* self, MethodEnv*)
{
    generated::NativeDragOptionsObject* options = self->m_slots._dragOptions;
    // Index 7 is "all", the answer when there are no drag options.
    size_t index = 7;
    // The three flags add up to an index into kDropEffectNames: copy and link allowed without move
    // gives 1 + 0 + 4 = 5, which is "copyLink". The order of that table must match these weights.
    if (options)
        index = (options->m_slots.allowCopy ? 1 : 0) + (options->m_slots.allowMove ? 2 : 0)
            + (options->m_slots.allowLink ? 4 : 0);
    return self->core()->internConstantString(kDropEffectNames[index]);
}

void JSClipboard_effectAllowed_set(JSClipboardObject* self, String* value, MethodEnv*)
{
    if (!self->m_slots._forDragging)
        return;
    // The position of the name is itself the mask, the inverse of the getter: "linkMove" is at 6 =
    // 2 + 4, so copy is switched off and the other two on. A null or unknown name runs through the
    // loop and changes nothing.
    for (uint32_t i = 0; i < std::size(kDropEffectNames); ++i) {
        if (!value || !value->equalsLatin1(kDropEffectNames[i]))
            continue;
        generated::NativeDragOptionsObject* options = self->m_slots._dragOptions;
        // The options can be null because the dragOptions setter accepts null. This is reached
        // once the name has matched, so an unknown name does not throw.
        if (!options)
            self->toplevel()->throwTypeError(kErrorNullObjectAccess);
        options->m_slots.allowCopy = (i & 1) != 0;
        options->m_slots.allowMove = (i & 2) != 0;
        options->m_slots.allowLink = (i & 4) != 0;
        return;
    }
}

bool JSClipboard_propagationStopped_get(JSClipboardObject* self, MethodEnv*)
{
    return self->m_slots._propagationStopped;
}

void JSClipboard_propagationStopped_set(JSClipboardObject* self, bool value, MethodEnv*)
{
    self->m_slots._propagationStopped = value;
}

generated::NativeDragOptionsObject* JSClipboard_dragOptions_get(JSClipboardObject* self, MethodEnv*)
{
    return self->m_slots._dragOptions;
}

void JSClipboard_dragOptions_set(JSClipboardObject* self, generated::NativeDragOptionsObject* value, MethodEnv*)
{
    // Null is accepted: effectAllowed then reads as "all", and setting it to a valid name throws a
    // TypeError.
    storeRef(self->m_slots._dragOptions, value);
}

ArrayObject* JSClipboard_types_get(JSClipboardObject* self, MethodEnv*)
{
    ArrayObject* formats = native::Clipboard_formats_get(clipboardOf(self));
    ArrayObject* types = ArrayClass::of(self->toplevel())->newArrayWithCapacity(0);
    uint32_t count = formats->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        Atom format = formats->getUintProperty(i);
        // An entry that is not a string is copied across unchanged, so the result has the same
        // length and order as the clipboard's list.
        String* name = atomIsString(format) ? atomString(format) : nullptr;
        types->setUintProperty(i, name ? stringAtom(typeOfFormat(self->core(), name)) : format);
    }
    return types;
}

ClipboardInstance* JSClipboard_clipboard_get(JSClipboardObject* self, MethodEnv*) { return self->m_slots._clipboard; }

Atom JSClipboard_getData(JSClipboardObject* self, String* type, MethodEnv*)
{
    String* format = formatOfType(self->core(), type);
    // The mode is fixed: the stored reference is tried first and the serialised copy second. A
    // type without an entry in the table is looked up under its own name.
    return callClipboard(self, Dispatch::Clipboard_getData,
        { format ? stringAtom(format) : nullStringAtom,
            stringAtom(self->core()->internConstantString("originalPreferred")) });
}

bool JSClipboard_setData(JSClipboardObject* self, String* type, Atom data, MethodEnv* env)
{
    // A clipboard that is not writable answers false without an error, before the type of the data
    // is looked at.
    if (!self->m_slots._writable)
        return false;
    MvmCore* core = self->core();
    // The serializable flag is true on this path, so application data is stored both as a
    // reference and as a serialised copy.
    auto put = [&](String* format, Atom value) {
        return atomToBoolean(callClipboard(
            self, Dispatch::Clipboard_setData, { format ? stringAtom(format) : nullStringAtom, value, trueAtom }));
    };
    // The index refers to a row of kTypeFormats, so the numbers 0 to 4 used below depend on the
    // order of that table. A null type matches no row.
    auto typeIs = [&](size_t index) { return type && type->equalsLatin1(kTypeFormats[index].first); };
    if (typeIs(0) || typeIs(1) || typeIs(2)) {
        const char* name = kTypeFormats[typeIs(0) ? 0 : typeIs(1) ? 1 : 2].first;
        // The data must already be a string. It is not converted, unlike in the text formats of
        // Clipboard itself.
        if (!atomIsString(data))
            throwDataType(self, name, " must be of type String");
        if (!typeIs(2))
            return put(formatOfType(core, type), data);
        ArrayObject* uris = JSClipboard_static_urisFromURIList(nullptr, atomString(data), env);
        // One URI can be stored, so a list with none or with several is turned down: "one\ntwo"
        // splits into two lines and answers false.
        if (uris->getLength() != 1)
            return false;
        return put(core->internConstantString("orb:url"), uris->getUintProperty(0));
    }
    if (typeIs(3)) {
        if (!apiClass(self, ClassNumber::BitmapData)->isInstance(data))
            throwDataType(self, kTypeFormats[3].first, " must be of type lumen.display.BitmapData");
        return put(core->internConstantString("orb:bitmap"), data);
    }
    if (typeIs(4)) {
        const char* suffix = " must be an array containing objects of type lumen.filesystem.File";
        Toplevel* toplevel = self->toplevel();
        ClassClosure* arrays = toplevel->builtinClass(kClassArray);
        // Has to come before the branch below, which takes the object out of the Atom.
        if (atomIsNullOrUndefined(data))
            toplevel->throwTypeError(kErrorNullObjectAccess);
        Atom list = data;
        if (!arrays->isInstance(data)) {
            Atom lengthName = stringAtom(core->internConstantString("length"));
            if (!atomObject(data)->hasAtomProperty(lengthName))
                throwDataType(self, kTypeFormats[4].first, suffix);
            // An object that has a length but is not an Array is copied into a real one, because
            // the put operation for file lists coerces its value to Array.
            ArrayObject* copy = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
            // The length is read again on each round and compared as a number. A length that is
            // not a number compares false, so nothing is copied.
            for (uint32_t i = 0; i < atomToNumber(toplevel->getPublicProperty(data, "length")); ++i)
                copy->setUintProperty(i, atomObject(data)->getUintProperty(i));
            list = copy->toAtom();
        }
        ClassClosure* files = apiClass(self, ClassNumber::File);
        auto* array = static_cast<ArrayObject*>(atomObject(list));
        std::string message = std::string("Data for ") + kTypeFormats[4].first + suffix;
        // putFileList checks the elements too, but with its own message. Checking here first makes
        // the error name the transfer type that the script used.
        for (uint32_t i = 0; i < array->getLength(); ++i)
            checkedElement(self, array, i, files, message.c_str());
        return put(core->internConstantString("orb:file list"), list);
    }
    // Other types keep their own name as the format. One that is itself a system format, such as
    // "orb:rtf", is thus handled by its entry in kFormatMap.
    return put(type, data);
}

void JSClipboard_clearData(JSClipboardObject* self, String* type, MethodEnv*)
{
    // Does nothing, without an error, when the clipboard is not writable.
    if (!self->m_slots._writable)
        return;
    String* format = formatOfType(self->core(), type);
    callClipboard(self, Dispatch::Clipboard_clearData, { format ? stringAtom(format) : nullStringAtom });
}

void JSClipboard_clearAllData(JSClipboardObject* self, MethodEnv*)
{
    callClipboard(self, Dispatch::Clipboard_clear, {});
}

// Lines split at a line break (an optional carriage return, then a line feed) between two word
// characters; a first line that begins with "#" is a comment and is dropped.
ArrayObject* JSClipboard_static_urisFromURIList(generated::JSClipboardClass*, String* s, MethodEnv* env)
{
    Toplevel* toplevel = env->toplevel();
    if (!s)
        toplevel->throwTypeError(kErrorNullObjectAccess);
    std::u16string text;
    // The characters are copied into one UTF-16 buffer so that the lines below can be cut out as a
    // pointer and a length.
    for (int32_t i = 0; i < s->length(); ++i)
        text.push_back(s->charCodeAtUnchecked(i));
    ArrayObject* lines = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
    MvmCore* core = toplevel->core();
    uint32_t count = 0;
    size_t start = 0;
    // Starts at 1 because a break needs a character before it.
    for (size_t i = 1; i < text.size(); ++i) {
        // The position just after the break, or 0 for no break. Zero is free for this use because
        // i is at least 1. A carriage return without a line feed is not a break.
        size_t end = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? i + 2
            : text[i] == u'\n'                                                       ? i + 1
                                                                                     : 0;
        // A break next to anything but word characters stays in the line: "a/\nb" is one line. A
        // break at the very end has nothing after it, so "one\n" keeps its line feed.
        if (!end || !isWordUnit(text[i - 1]) || end >= text.size() || !isWordUnit(text[end]))
            continue;
        // The break itself is left out. In "one\r\ntwo" the break is found at 3 with end 5, so the
        // first line is characters 0 to 2 and the next starts at 5.
        lines->setUintProperty(
            count++, stringAtom(core->newStringUTF16(text.data() + start, static_cast<int32_t>(i - start))));
        start = end;
        // The loop's own increment then skips the character at end, which is known to be a word
        // character and cannot start a break.
        i = end;
    }
    // The remainder is added in every case, so there is at least one line and reading element 0
    // below is valid. An empty string gives one empty line.
    lines->setUintProperty(
        count++, stringAtom(core->newStringUTF16(text.data() + start, static_cast<int32_t>(text.size() - start))));
    Atom first = lines->getUintProperty(0);
    if (atomIsString(first) && atomString(first)->matchesLatin1At("#", 1, 0)) {
        ArrayObject* rest = ArrayClass::of(toplevel)->newArrayWithCapacity(0);
        // Elements move down by one so that the result starts at 0. "#note\none" gives just "one",
        // and a lone "#note" gives an empty array, which JSClipboard_setData answers with false.
        for (uint32_t i = 1; i < count; ++i)
            rest->setUintProperty(i - 1, lines->getUintProperty(i));
        return rest;
    }
    return lines;
}

} // namespace mvmplus::api::compiled

// The scripted halves of desktop classes that this platform does not offer: the HTML loader, a
// sprite that never loads, renders or dispatches anything and whose every member gives a fixed
// answer; the updater, which refuses every update; the start-up description of a native process,
// which keeps nothing; the print job, which keeps its orientation, printer and job name in a
// store of stub properties and refuses to print; and the icons' scripted base classes (an icon keeps
// the bitmaps it is given; an interactive icon implements none of its members itself).

#include "generated/api/ApiLibrary/DockIcon.h"
#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/HTMLLoader.h"
#include "generated/api/ApiLibrary/Icon.h"
#include "generated/api/ApiLibrary/InteractiveIcon.h"
#include "generated/api/ApiLibrary/NativeDragManager.h"
#include "generated/api/ApiLibrary/NativeProcessStartupInfo.h"
#include "generated/api/ApiLibrary/NativeWindowIcon.h"
#include "generated/api/ApiLibrary/PrintJob.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/SystemTrayIcon.h"
#include "generated/api/ApiLibrary/Updater.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/DragManagerClass.h"
#include "runtime/api/natives/IconObjects.h"
#include "runtime/api/natives/PrintJobClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using tapestry::SpriteObject;

// A getter of a class with a fixed answer; a property with a fixed answer whose setter ignores its
// value.
#define TAPESTRY_FIXED_GET(Class, Self, name, Type, value)                                                             \
    Type Class##_##name##_get(Self*, MethodEnv*) { return value; }
// Each use expands to whole function definitions, so it takes no semicolon. Self and Type must
// match the declared function exactly, because a definition with other parameter types is just
// another overload in C++. A write succeeds silently and leaves no trace: after scrollH is set to
// 40, the getter still answers 0.
#define TAPESTRY_FIXED_PROPERTY(Class, Self, name, Type, value)                                                        \
    TAPESTRY_FIXED_GET(Class, Self, name, Type, value)                                                                 \
    void Class##_##name##_set(Self*, Type, MethodEnv*) { }

// ---- Icon, InteractiveIcon and the three icons ----

void Icon_constructor(generated::IconObject* self, MethodEnv* env) { EventDispatcher_constructor(self, nullptr, env); }
// Hands out the stored array itself, not a copy, so a caller that changes its elements changes
// what the next reader of this icon sees.
ArrayObject* Icon_bitmaps_get(generated::IconObject* self, MethodEnv*) { return self->m_slots._bitmaps; }
void Icon_bitmaps_set(generated::IconObject* self, ArrayObject* value, MethodEnv*)
{
    // The array is kept by reference. Its elements are not looked at here, so nothing in this
    // setter rejects an entry that is not a bitmap.
    events::storeRef(self->m_slots._bitmaps, value);
}

namespace {

// The [[noreturn]] matters to the callers: the value-returning getters below end in this call with
// no return statement, which is only valid as long as control never comes back from here.
[[noreturn]] void throwIconMemberUnimplemented(BaseObject* self)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(
        kClassIllegalOperationError, tapestry::kErrorStageMemberUnimplemented, {});
}

} // namespace

// Construction runs up one chain: the concrete icon calls this, this calls Icon_constructor, and
// that calls EventDispatcher_constructor with a null second argument. No step on the way touches
// the bitmap slot.
void InteractiveIcon_constructor(generated::IconObject* self, MethodEnv* env) { Icon_constructor(self, env); }
// Does not read the slot that Icon_bitmaps_get reads. Even after Icon_bitmaps_set has stored an
// array, this getter throws, so a concrete icon needs its own version to have a usable property.
ArrayObject* InteractiveIcon_bitmaps_get(generated::IconObject* self, MethodEnv*)
{
    throwIconMemberUnimplemented(self);
}
// Throws before anything is stored, so the slot keeps the value it had and the offered array is
// not retained.
void InteractiveIcon_bitmaps_set(generated::IconObject* self, ArrayObject*, MethodEnv*)
{
    throwIconMemberUnimplemented(self);
}
// The return type is met by the throw alone. A caller gets an IllegalOperationError, not a width
// of 0 that could be mistaken for an icon without bitmaps.
int32_t InteractiveIcon_width_get(generated::IconObject* self, MethodEnv*) { throwIconMemberUnimplemented(self); }
int32_t InteractiveIcon_height_get(generated::IconObject* self, MethodEnv*) { throwIconMemberUnimplemented(self); }

// Adds no state of its own to the chain. Work put into InteractiveIcon_constructor therefore
// reaches the dock, window and tray icons alike.
void DockIcon_constructor(tapestry::DockIconObject* self, MethodEnv* env) { InteractiveIcon_constructor(self, env); }
void NativeWindowIcon_constructor(tapestry::WindowIconObject* self, MethodEnv* env)
{
    InteractiveIcon_constructor(self, env);
}
void SystemTrayIcon_constructor(tapestry::SystemTrayIconObject* self, MethodEnv* env)
{
    InteractiveIcon_constructor(self, env);
}

// ---- HTMLLoader ----

// The codes HTMLPDFCapability and HTMLSWFCapability name for "no installed reader or player".
constexpr int32_t kPdfReaderNotFound = 3201;
constexpr int32_t kSwfPlayerNotFound = 3221;

// Only the sprite part is set up. The loader has no state of its own to prepare, which is why the
// members below can leave self unnamed and answer with constants.
void HTMLLoader_constructor(SpriteObject* self, MethodEnv* env) { Sprite_constructor(self, env); }

// Agrees with the rest of the class: the capability getters return their "not found" codes and
// createRootWindow gives null. If this answer changes, those must change with it, or a script that
// tests it first would go on to use a null loader.
bool HTMLLoader_static_isSupported_get(generated::HTMLLoaderClass*, MethodEnv*) { return false; }
// Answers null for all arguments, including valid window options and bounds, and throws nothing. A
// script that uses the result without testing it fails at that later point, not here.
SpriteObject* HTMLLoader_static_createRootWindow(
    generated::HTMLLoaderClass*, bool, tapestry::WindowInitOptionsObject*, bool, tapestry::RectangleObject*, MethodEnv*)
{
    return nullptr;
}
// Reports a definite code and not an exception, so a script can branch on the value before it
// tries to show a PDF.
int32_t HTMLLoader_static_pdfCapability_get(generated::HTMLLoaderClass*, MethodEnv*) { return kPdfReaderNotFound; }
int32_t HTMLLoader_static_swfCapability_get(generated::HTMLLoaderClass*, MethodEnv*) { return kSwfPlayerNotFound; }

// Returns normally and signals nothing. A script that calls loadString or load and then waits for
// a completion event keeps waiting, and one that polls `loaded` keeps reading false.
void HTMLLoader_loadString(SpriteObject*, String*, MethodEnv*) { }
void HTMLLoader_load(SpriteObject*, tapestry::URLRequestObject*, MethodEnv*) { }
void HTMLLoader_reload(SpriteObject*, MethodEnv*) { }
// Harmless at any time, because load, loadString and reload start nothing that could be cancelled.
void HTMLLoader_cancelLoad(SpriteObject*, MethodEnv*) { }
void HTMLLoader_historyBack(SpriteObject*, MethodEnv*) { }
void HTMLLoader_historyForward(SpriteObject*, MethodEnv*) { }
// Accepts any step count, negative or far out of range, without an error. This fits a
// historyLength of 0, where no step could lead anywhere.
void HTMLLoader_historyGo(SpriteObject*, int32_t, MethodEnv*) { }
// Gives null for each index, 0 included, in keeping with the historyLength of 0 below. No range
// error is raised.
generated::HTMLHistoryItemObject* HTMLLoader_getHistoryAt(SpriteObject*, uint32_t, MethodEnv*) { return nullptr; }
// The return type is an Atom, so null has to be given as nullObjectAtom; nullptr serves only the
// members that return a typed pointer.
Atom HTMLLoader_window_get(SpriteObject*, MethodEnv*) { return nullObjectAtom; }

// The answers below follow the type: flags are false, numbers 0 and references null. None of them
// depends on earlier calls, so two loaders cannot be told apart through these properties.
TAPESTRY_FIXED_GET(HTMLLoader, SpriteObject, loaded, bool, false)
TAPESTRY_FIXED_GET(HTMLLoader, SpriteObject, location, String*, nullptr)
TAPESTRY_FIXED_GET(HTMLLoader, SpriteObject, contentWidth, double, 0)
TAPESTRY_FIXED_GET(HTMLLoader, SpriteObject, contentHeight, double, 0)
// The inherited size of the sprite is neither read nor changed.
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, width, double, 0)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, height, double, 0)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, scrollH, double, 0)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, scrollV, double, 0)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, runtimeApplicationDomain, tapestry::ApplicationDomainObject*, nullptr)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, userAgent, String*, nullptr)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, manageCookies, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, useCache, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, cacheResponse, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, authenticate, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, idleTimeout, double, 0)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, placeLoadStringContentInApplicationSandbox, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, paintsDefaultBackground, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, textEncodingOverride, String*, nullptr)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, textEncodingFallback, String*, nullptr)
TAPESTRY_FIXED_GET(HTMLLoader, SpriteObject, hasFocusableContent, bool, false)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, htmlHost, generated::HTMLHostObject*, nullptr)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, navigateInSystemBrowser, bool, false)
TAPESTRY_FIXED_GET(HTMLLoader, SpriteObject, historyLength, uint32_t, 0)
TAPESTRY_FIXED_PROPERTY(HTMLLoader, SpriteObject, historyPosition, uint32_t, 0)

// ---- Updater ----

void Updater_constructor(BaseObject*, MethodEnv*) { }

// Lets a script avoid the exception: one that tests this before calling update never reaches the
// throw below.
bool Updater_static_isSupported_get(generated::UpdaterClass*, MethodEnv*) { return false; }

// Refused whatever the arguments, before looking at them: IllegalOperationError with id 0.
void Updater_update(BaseObject* self, Atom, String*, MethodEnv*)
{
    // Neither the file atom nor the version string is named in the signature, so a null or
    // malformed argument gives the same error as a good one.
    MvmCore* core = self->core();
    ClassClosure* errorClass = self->toplevel()->builtinClass(kClassIllegalOperationError);
    // Slot 0 carries the class itself as the receiver and is not counted as an argument. The array
    // therefore has three entries while construct is told 2: the message and the id.
    Atom argv[3] = { errorClass->toAtom(),
        stringAtom(core->internConstantString("This method is not supported in this profile.")), intAtom(core, 0) };
    // The error object is built by hand because its message is literal text. The refusals that
    // have a player error id go through throwPlayerError instead.
    core->throwAtom(errorClass->construct(2, argv));
}

// ---- NativeProcessStartupInfo ----

void NativeProcessStartupInfo_constructor(BaseObject*, MethodEnv*) { }
// Two kinds of null are used in this class: executable and workingDirectory are atoms and answer
// nullObjectAtom, while arguments is an object pointer and answers nullptr.
Atom NativeProcessStartupInfo_executable_get(BaseObject*, MethodEnv*) { return nullObjectAtom; }
// The value is dropped, so a script that sets executable and reads it back gets null, and this
// object does not keep the file object alive.
void NativeProcessStartupInfo_executable_set(BaseObject*, Atom, MethodEnv*) { }
Atom NativeProcessStartupInfo_workingDirectory_get(BaseObject*, MethodEnv*) { return nullObjectAtom; }
void NativeProcessStartupInfo_workingDirectory_set(BaseObject*, Atom, MethodEnv*) { }
BaseObject* NativeProcessStartupInfo_arguments_get(BaseObject*, MethodEnv*) { return nullptr; }
void NativeProcessStartupInfo_arguments_set(BaseObject*, BaseObject*, MethodEnv*) { }

// ---- PrintJob ----

using tapestry::PrintJobObject;

namespace {

// Builds the key under which a stub property is stored: the interned name in the public namespace.
// A null name becomes the text "null", so a null name and the string "null" address the same
// property. Reading and writing both come through here, which keeps their keys equal.
Multiname stubName(MvmCore* core, String* name)
{
    return Multiname(core->findPublicNamespace(), core->internString(name ? name : core->internConstantString("null")));
}

// Reads a stub property as text. A missing property and one holding null both come back as a null
// pointer. Anything else is converted, so a number 3 put under "printer" with
// PrintJob_setStubProperty reads back as "3".
String* stubText(PrintJobObject* self, const char* name, MethodEnv* env)
{
    Atom value = PrintJob_getStubProperty(self, self->core()->internStringLatin1(name), env);
    // The test must come before the conversion: turning null or undefined into a string would give
    // the words "null" or "undefined" as if they were a printer's name.
    return atomIsNullOrUndefined(value) ? nullptr : atomToString(self->core(), value);
}

// The inverse of stubText. A null pointer is stored as nullObjectAtom, not skipped, so assigning
// null clears an earlier value.
void setStubText(PrintJobObject* self, const char* name, String* value, MethodEnv* env)
{
    PrintJob_setStubProperty(
        self, self->core()->internStringLatin1(name), value ? stringAtom(value) : nullObjectAtom, env);
}

// The single way out for the refused operations. Being [[noreturn]], it lets the bool methods
// below end without a return value.
[[noreturn]] void refuse(PrintJobObject* self, uint32_t errorClass, int32_t id)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(errorClass, id, {});
}

} // namespace

void PrintJob_classInit(tapestry::PrintJobClass*, MethodEnv*) { }

// The store has to be created before the first property is set, since PrintJob_setStubProperty
// looks up its target in the slot that initStubProperties fills.
void PrintJob_constructor(PrintJobObject* self, MethodEnv* env)
{
    PrintJob_initStubProperties(self, env);
    // Gives the three names an explicit null. The typed getters would answer null even without
    // this, but PrintJob_getStubProperty returns the raw atom and would otherwise give undefined
    // for them.
    for (const char* name : { "orientation", "printer", "jobName" })
        PrintJob_setStubProperty(self, self->core()->internStringLatin1(name), nullObjectAtom, env);
}

void PrintJob_initStubProperties(PrintJobObject* self, MethodEnv*)
{
    // The store is a plain script Object, so it takes any property name. The write goes through
    // the barrier so that the garbage collector learns of the new reference held by self. Calling
    // this again replaces the store and loses all values set so far.
    atomStoreBarrier(
        self->core()->gc(), self, &self->m_slots.stubProperties, self->toplevel()->objectClass()->newInstance());
}

// A null store (a subclass that skipped the constructor) raises the VM's null-reference error.
Atom PrintJob_setStubProperty(PrintJobObject* self, String* name, Atom value, MethodEnv*)
{
    // The write takes the VM's ordinary property path, using the vtable that belongs to the store.
    // The value stays an atom, so its type is kept as given.
    Toplevel* toplevel = self->toplevel();
    Atom store = self->m_slots.stubProperties;
    Multiname property = stubName(self->core(), name);
    toplevel->lookupSetProperty(store, &property, value, toplevel->toVTable(store));
    return undefinedAtom;
}

// Returns the raw atom without conversion. A name that neither the store nor its prototype chain
// knows gives undefined, which stubText then turns into a null pointer.
Atom PrintJob_getStubProperty(PrintJobObject* self, String* name, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    Atom store = self->m_slots.stubProperties;
    Multiname property = stubName(self->core(), name);
    return toplevel->lookupGetProperty(store, &property, toplevel->toVTable(store));
}

// The stringised name is the key in the store. TAPESTRY_STUB_PROPERTY(printer) thus defines
// PrintJob_printer_get and PrintJob_printer_set, both working on "printer", so the key cannot
// drift from the method name.
#define TAPESTRY_STUB_PROPERTY(name)                                                                                   \
    String* PrintJob_##name##_get(PrintJobObject* self, MethodEnv* env) { return stubText(self, #name, env); }         \
    void PrintJob_##name##_set(PrintJobObject* self, String* value, MethodEnv* env)                                    \
    {                                                                                                                  \
        setStubText(self, #name, value, env);                                                                          \
    }
// These are the names the constructor presets to null. A name added here should be added to that
// loop too, or its raw value stays undefined until the first write.
TAPESTRY_STUB_PROPERTY(orientation)
TAPESTRY_STUB_PROPERTY(printer)
TAPESTRY_STUB_PROPERTY(jobName)
#undef TAPESTRY_STUB_PROPERTY

TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, paperHeight, int32_t, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, paperWidth, int32_t, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, pageHeight, int32_t, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, pageWidth, int32_t, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, firstPage, int32_t, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, lastPage, int32_t, 0)
TAPESTRY_FIXED_PROPERTY(PrintJob, PrintJobObject, copies, int32_t, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, paperArea, tapestry::RectangleObject*, nullptr)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, printableArea, tapestry::RectangleObject*, nullptr)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, maxPixelsPerInch, double, 0)
TAPESTRY_FIXED_GET(PrintJob, PrintJobObject, isColor, bool, false)
void PrintJob_selectPaperSize(PrintJobObject*, String*, MethodEnv*) { }
// Has nothing to end, since neither start method ever returns successfully. It stays silent where
// send and addPage throw, so it can be called in clean-up code.
void PrintJob_terminate(PrintJobObject*, MethodEnv*) { }

// Raises an IllegalOperationError, unlike the other refusals of this class, which raise an
// IOError. A script that catches only IOError does not catch this one.
bool PrintJob_showPageSetupDialog(PrintJobObject* self, MethodEnv*)
{
    refuse(self, kClassIllegalOperationError, tapestry::kErrorCallOutOfSequence);
}
// A refusal arrives as an exception, never as a false result. A script that only writes `if
// (job.start())` therefore leaves through the throw and does not reach its else branch.
bool PrintJob_start(PrintJobObject* self, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobStartFailed);
}
// Ignores the options and the flag and fails with the same error class and id as start, so a
// script can handle both in one place.
bool PrintJob_start2(PrintJobObject* self, generated::PrintUIOptionsObject*, bool, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobStartFailed);
}
void PrintJob_send(PrintJobObject* self, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobSendFailed);
}
// Does not look at the sprite, the area or the options: a null sprite gets the same error as a
// valid one.
void PrintJob_addPage(PrintJobObject* self, tapestry::SpriteObject*, tapestry::RectangleObject*,
    generated::PrintJobOptionsObject*, int32_t, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobAddPageFailed);
}

bool PrintJob_static_isSupported_get(tapestry::PrintJobClass*, MethodEnv*) { return false; }
bool PrintJob_static_active_get(tapestry::PrintJobClass*, MethodEnv*) { return false; }
bool PrintJob_static_supportsPageSetupDialog_get(tapestry::PrintJobClass*, MethodEnv*) { return false; }
// Null, not an empty list. A script has to test the result before it reads a length.
BaseObject* PrintJob_static_printers_get(tapestry::PrintJobClass*, MethodEnv*) { return nullptr; }

#undef TAPESTRY_FIXED_PROPERTY
#undef TAPESTRY_FIXED_GET

void NativeDragManager_constructor(BaseObject*, MethodEnv*) { }
void NativeDragManager_classInit(tapestry::DragManagerClass*, MethodEnv*) { }

} // namespace mvmplus::api::compiled

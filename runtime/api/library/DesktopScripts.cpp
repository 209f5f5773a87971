// The scripted halves of desktop classes that this platform does not offer: the HTML loader, a
// sprite that never loads, renders or dispatches anything and whose every member gives a fixed
// answer; the updater, which refuses every update; the start-up description of a native process,
// which keeps nothing; and the print job, which keeps its orientation, printer and job name in a
// store of stub properties and refuses to print.

#include "generated/api/ApiLibrary/HTMLLoader.h"
#include "generated/api/ApiLibrary/NativeProcessStartupInfo.h"
#include "generated/api/ApiLibrary/PrintJob.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/Updater.h"
#include "generated/player/PlayerErrorIds.h"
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

// ---- HTMLLoader ----

// The codes HTMLPDFCapability and HTMLSWFCapability name for "no installed reader or player".
constexpr int32_t kPdfReaderNotFound = 3201;
constexpr int32_t kSwfPlayerNotFound = 3221;

void HTMLLoader_constructor(SpriteObject* self, MethodEnv* env) { Sprite_constructor(self, env); }

bool HTMLLoader_static_isSupported_get(generated::HTMLLoaderClass*, MethodEnv*) { return false; }
SpriteObject* HTMLLoader_static_createRootWindow(
    generated::HTMLLoaderClass*, bool, WindowInitOptionsObject*, bool, generated::RectangleObject*, MethodEnv*)
{
    return nullptr;
}
int32_t HTMLLoader_static_pdfCapability_get(generated::HTMLLoaderClass*, MethodEnv*) { return kPdfReaderNotFound; }
int32_t HTMLLoader_static_swfCapability_get(generated::HTMLLoaderClass*, MethodEnv*) { return kSwfPlayerNotFound; }

void HTMLLoader_loadString(SpriteObject*, String*, MethodEnv*) { }
void HTMLLoader_load(SpriteObject*, URLRequestObject*, MethodEnv*) { }
void HTMLLoader_reload(SpriteObject*, MethodEnv*) { }
void HTMLLoader_cancelLoad(SpriteObject*, MethodEnv*) { }
void HTMLLoader_historyBack(SpriteObject*, MethodEnv*) { }
void HTMLLoader_historyForward(SpriteObject*, MethodEnv*) { }
void HTMLLoader_historyGo(SpriteObject*, int32_t, MethodEnv*) { }
generated::HTMLHistoryItemObject* HTMLLoader_getHistoryAt(SpriteObject*, uint32_t, MethodEnv*) { return nullptr; }
Atom HTMLLoader_window_get(SpriteObject*, MethodEnv*) { return nullObjectAtom; }

// A getter with a fixed answer; a property with a fixed answer whose setter ignores its value.
#define TAPESTRY_FIXED_GET(name, Type, value)                                                                          \
    Type HTMLLoader_##name##_get(SpriteObject*, MethodEnv*) { return value; }
#define TAPESTRY_FIXED_PROPERTY(name, Type, value)                                                                     \
    TAPESTRY_FIXED_GET(name, Type, value)                                                                              \
    void HTMLLoader_##name##_set(SpriteObject*, Type, MethodEnv*) { }
TAPESTRY_FIXED_GET(loaded, bool, false)
TAPESTRY_FIXED_GET(location, String*, nullptr)
TAPESTRY_FIXED_GET(contentWidth, double, 0)
TAPESTRY_FIXED_GET(contentHeight, double, 0)
// The inherited size of the sprite is neither read nor changed.
TAPESTRY_FIXED_PROPERTY(width, double, 0)
TAPESTRY_FIXED_PROPERTY(height, double, 0)
TAPESTRY_FIXED_PROPERTY(scrollH, double, 0)
TAPESTRY_FIXED_PROPERTY(scrollV, double, 0)
TAPESTRY_FIXED_PROPERTY(runtimeApplicationDomain, tapestry::ApplicationDomainObject*, nullptr)
TAPESTRY_FIXED_PROPERTY(userAgent, String*, nullptr)
TAPESTRY_FIXED_PROPERTY(manageCookies, bool, false)
TAPESTRY_FIXED_PROPERTY(useCache, bool, false)
TAPESTRY_FIXED_PROPERTY(cacheResponse, bool, false)
TAPESTRY_FIXED_PROPERTY(authenticate, bool, false)
TAPESTRY_FIXED_PROPERTY(idleTimeout, double, 0)
TAPESTRY_FIXED_PROPERTY(placeLoadStringContentInApplicationSandbox, bool, false)
TAPESTRY_FIXED_PROPERTY(paintsDefaultBackground, bool, false)
TAPESTRY_FIXED_PROPERTY(textEncodingOverride, String*, nullptr)
TAPESTRY_FIXED_PROPERTY(textEncodingFallback, String*, nullptr)
TAPESTRY_FIXED_GET(hasFocusableContent, bool, false)
TAPESTRY_FIXED_PROPERTY(htmlHost, generated::HTMLHostObject*, nullptr)
TAPESTRY_FIXED_PROPERTY(navigateInSystemBrowser, bool, false)
TAPESTRY_FIXED_GET(historyLength, uint32_t, 0)
TAPESTRY_FIXED_PROPERTY(historyPosition, uint32_t, 0)
#undef TAPESTRY_FIXED_PROPERTY
#undef TAPESTRY_FIXED_GET

// ---- Updater ----

void Updater_constructor(BaseObject*, MethodEnv*) { }

bool Updater_static_isSupported_get(generated::UpdaterClass*, MethodEnv*) { return false; }

// Refused whatever the arguments, before looking at them: IllegalOperationError with id 0.
void Updater_update(BaseObject* self, Atom, String*, MethodEnv*)
{
    MvmCore* core = self->core();
    ClassClosure* errorClass = self->toplevel()->builtinClass(kClassIllegalOperationError);
    Atom argv[3] = { errorClass->toAtom(),
        stringAtom(core->internConstantString("This method is not supported in this profile.")), intAtom(core, 0) };
    core->throwAtom(errorClass->construct(2, argv));
}

// ---- NativeProcessStartupInfo ----

void NativeProcessStartupInfo_constructor(BaseObject*, MethodEnv*) { }
Atom NativeProcessStartupInfo_executable_get(BaseObject*, MethodEnv*) { return nullObjectAtom; }
void NativeProcessStartupInfo_executable_set(BaseObject*, Atom, MethodEnv*) { }
Atom NativeProcessStartupInfo_workingDirectory_get(BaseObject*, MethodEnv*) { return nullObjectAtom; }
void NativeProcessStartupInfo_workingDirectory_set(BaseObject*, Atom, MethodEnv*) { }
BaseObject* NativeProcessStartupInfo_arguments_get(BaseObject*, MethodEnv*) { return nullptr; }
void NativeProcessStartupInfo_arguments_set(BaseObject*, BaseObject*, MethodEnv*) { }

// ---- PrintJob ----

using tapestry::PrintJobObject;

namespace {

Multiname stubName(MvmCore* core, String* name)
{
    return Multiname(core->findPublicNamespace(), core->internString(name ? name : core->internConstantString("null")));
}

String* stubText(PrintJobObject* self, const char* name, MethodEnv* env)
{
    Atom value = PrintJob_getStubProperty(self, self->core()->internConstantString(name), env);
    return atomIsNullOrUndefined(value) ? nullptr : atomToString(self->core(), value);
}

void setStubText(PrintJobObject* self, const char* name, String* value, MethodEnv* env)
{
    PrintJob_setStubProperty(
        self, self->core()->internConstantString(name), value ? stringAtom(value) : nullObjectAtom, env);
}

[[noreturn]] void refuse(PrintJobObject* self, uint32_t errorClass, int32_t id)
{
    tapestry::PlayerToplevel::of(self)->throwPlayerError(errorClass, id, {});
}

} // namespace

void PrintJob_classInit(tapestry::PrintJobClass*, MethodEnv*) { }

void PrintJob_constructor(PrintJobObject* self, MethodEnv* env)
{
    PrintJob_initStubProperties(self, env);
    for (const char* name : { "orientation", "printer", "jobName" })
        PrintJob_setStubProperty(self, self->core()->internConstantString(name), nullObjectAtom, env);
}

void PrintJob_initStubProperties(PrintJobObject* self, MethodEnv*)
{
    atomStoreBarrier(
        self->core()->gc(), self, &self->m_slots.stubProperties, self->toplevel()->objectClass()->newInstance());
}

// A null store (a subclass that skipped the constructor) raises the VM's null-reference error.
Atom PrintJob_setStubProperty(PrintJobObject* self, String* name, Atom value, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    Atom store = self->m_slots.stubProperties;
    Multiname property = stubName(self->core(), name);
    toplevel->lookupSetProperty(store, &property, value, toplevel->toVTable(store));
    return undefinedAtom;
}

Atom PrintJob_getStubProperty(PrintJobObject* self, String* name, MethodEnv*)
{
    Toplevel* toplevel = self->toplevel();
    Atom store = self->m_slots.stubProperties;
    Multiname property = stubName(self->core(), name);
    return toplevel->lookupGetProperty(store, &property, toplevel->toVTable(store));
}

#define TAPESTRY_STUB_PROPERTY(name)                                                                                   \
    String* PrintJob_##name##_get(PrintJobObject* self, MethodEnv* env) { return stubText(self, #name, env); }         \
    void PrintJob_##name##_set(PrintJobObject* self, String* value, MethodEnv* env)                                    \
    {                                                                                                                  \
        setStubText(self, #name, value, env);                                                                          \
    }
TAPESTRY_STUB_PROPERTY(orientation)
TAPESTRY_STUB_PROPERTY(printer)
TAPESTRY_STUB_PROPERTY(jobName)
#undef TAPESTRY_STUB_PROPERTY

#define TAPESTRY_FIXED_GET(name, Type, value)                                                                          \
    Type PrintJob_##name##_get(PrintJobObject*, MethodEnv*) { return value; }
TAPESTRY_FIXED_GET(paperHeight, int32_t, 0)
TAPESTRY_FIXED_GET(paperWidth, int32_t, 0)
TAPESTRY_FIXED_GET(pageHeight, int32_t, 0)
TAPESTRY_FIXED_GET(pageWidth, int32_t, 0)
TAPESTRY_FIXED_GET(firstPage, int32_t, 0)
TAPESTRY_FIXED_GET(lastPage, int32_t, 0)
TAPESTRY_FIXED_GET(copies, int32_t, 0)
TAPESTRY_FIXED_GET(paperArea, generated::RectangleObject*, nullptr)
TAPESTRY_FIXED_GET(printableArea, generated::RectangleObject*, nullptr)
TAPESTRY_FIXED_GET(maxPixelsPerInch, double, 0)
TAPESTRY_FIXED_GET(isColor, bool, false)
#undef TAPESTRY_FIXED_GET
void PrintJob_copies_set(PrintJobObject*, int32_t, MethodEnv*) { }
void PrintJob_selectPaperSize(PrintJobObject*, String*, MethodEnv*) { }
void PrintJob_terminate(PrintJobObject*, MethodEnv*) { }

bool PrintJob_showPageSetupDialog(PrintJobObject* self, MethodEnv*)
{
    refuse(self, kClassIllegalOperationError, tapestry::kErrorCallOutOfSequence);
}
bool PrintJob_start(PrintJobObject* self, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobStartFailed);
}
bool PrintJob_start2(PrintJobObject* self, generated::PrintUIOptionsObject*, bool, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobStartFailed);
}
void PrintJob_send(PrintJobObject* self, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobSendFailed);
}
void PrintJob_addPage(PrintJobObject* self, tapestry::SpriteObject*, generated::RectangleObject*,
    generated::PrintJobOptionsObject*, int32_t, MethodEnv*)
{
    refuse(self, kClassIOError, tapestry::kErrorPrintJobAddPageFailed);
}

bool PrintJob_static_isSupported_get(tapestry::PrintJobClass*, MethodEnv*) { return false; }
bool PrintJob_static_active_get(tapestry::PrintJobClass*, MethodEnv*) { return false; }
bool PrintJob_static_supportsPageSetupDialog_get(tapestry::PrintJobClass*, MethodEnv*) { return false; }
BaseObject* PrintJob_static_printers_get(tapestry::PrintJobClass*, MethodEnv*) { return nullptr; }

} // namespace mvmplus::api::compiled

// The scripted halves of desktop classes that this platform does not offer: the HTML loader, a
// sprite that never loads, renders or dispatches anything and whose every member gives a fixed
// answer; the updater, which refuses every update; and the start-up description of a native
// process, which keeps nothing.

#include "generated/api/ApiLibrary/HTMLLoader.h"
#include "generated/api/ApiLibrary/NativeProcessStartupInfo.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/api/ApiLibrary/Updater.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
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

} // namespace mvmplus::api::compiled

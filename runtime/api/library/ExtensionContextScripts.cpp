// The scripted half of ExtensionContext: making a context of an extension, its directory, calling its
// functions with the arguments as an array, and its marloweData value.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/ExtensionContext.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/ExtensionContextObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::api::compiled {

using tapestry::ExtensionContextObject;

void ExtensionContext_classInit(tapestry::ExtensionContextClass*, MethodEnv*) { }

void ExtensionContext_constructor(ExtensionContextObject* self, MethodEnv* env)
{
    EventDispatcher_constructor(self, nullptr, env);
}

ExtensionContextObject* ExtensionContext_static_createExtensionContext(
    tapestry::ExtensionContextClass* self, String* extensionID, String* contextType, MethodEnv*)
{
    if (!extensionID)
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, mvmplus::kErrorInvalidParameter, { "extensionID" });
    return native::ExtensionContext_static__createExtensionContext(self, extensionID, contextType);
}

String* ExtensionContext_static_getExtensionDirectory(
    tapestry::ExtensionContextClass* self, String* extensionID, MethodEnv*)
{
    return native::ExtensionContext_static__getExtensionDirectory(self, extensionID);
}

// The extension's own value, refused once the context is disposed.
Atom ExtensionContext_marloweData_get(ExtensionContextObject* self, MethodEnv*)
{
    if (native::ExtensionContext__disposed(self))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassIllegalOperationError, tapestry::kErrorExtensionDisposed, {});
    return native::ExtensionContext_getMarloweData(self);
}

void ExtensionContext_marloweData_set(ExtensionContextObject* self, Atom value, MethodEnv*)
{
    if (native::ExtensionContext__disposed(self))
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassIllegalOperationError, tapestry::kErrorExtensionDisposed, {});
    native::ExtensionContext_setMarloweData(self, value);
}

Atom ExtensionContext_call(
    ExtensionContextObject* self, String* functionName, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    ArrayObject* arguments = ArrayClass::of(env->toplevel())->newArrayWithCapacity(restCount);
    for (uint32_t i = 0; i < restCount; ++i)
        arguments->setUintProperty(i, rest[i]);
    return native::ExtensionContext__call(self, functionName, arguments);
}

} // namespace mvmplus::api::compiled

// The scripted half of ExtensionContext: making a context of a linked extension and calling its
// functions with the arguments as an array.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/ExtensionContext.h"
#include "runtime/api/natives/ExtensionContextObject.h"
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
    return native::ExtensionContext_static__createExtensionContext(self, extensionID, contextType);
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

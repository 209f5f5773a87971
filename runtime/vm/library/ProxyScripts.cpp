// Compiled bodies of Proxy: the constructor, the class initialiser and the default bodies of the
// nine overridable methods of the proxy namespace, each of which raises IllegalOperationError
// naming itself, so that an access the subclass did not override fails.

#include "generated/builtin/BuiltinLibrary/Ids/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Proxy.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/ProxyClass.h"
#include "runtime/vm/builtins/ProxyObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::builtin::compiled {

namespace {

[[noreturn]] void notImplemented(MethodEnv* env, uint32_t id)
{
    MethodFrame frame(env->core(), env);
    raiseThroughThrowError(&frame, ClassNumber::IllegalOperationError, id, {});
    env->toplevel()->throwIllegalOperationError(static_cast<int32_t>(id));
}

} // namespace

void Proxy_constructor(ProxyObject*, MethodEnv*) { }

void Proxy_classInit(ProxyClass*, MethodEnv*) { }

Atom Proxy_getProperty(ProxyObject*, Atom, MethodEnv* env) { notImplemented(env, kErrorProxyGetPropertyNotOverridden); }

void Proxy_setProperty(ProxyObject*, Atom, Atom, MethodEnv* env)
{
    notImplemented(env, kErrorProxySetPropertyNotOverridden);
}

Atom Proxy_callProperty(ProxyObject*, Atom, Atom*, uint32_t, MethodEnv* env)
{
    notImplemented(env, kErrorProxyCallPropertyNotOverridden);
}

bool Proxy_hasProperty(ProxyObject*, Atom, MethodEnv* env) { notImplemented(env, kErrorProxyHasPropertyNotOverridden); }

bool Proxy_deleteProperty(ProxyObject*, Atom, MethodEnv* env)
{
    notImplemented(env, kErrorProxyDeletePropertyNotOverridden);
}

Atom Proxy_getDescendants(ProxyObject*, Atom, MethodEnv* env)
{
    notImplemented(env, kErrorProxyGetDescendantsNotOverridden);
}

int32_t Proxy_nextNameIndex(ProxyObject*, int32_t, MethodEnv* env)
{
    notImplemented(env, kErrorProxyNextNameIndexNotOverridden);
}

String* Proxy_nextName(ProxyObject*, int32_t, MethodEnv* env) { notImplemented(env, kErrorProxyNextNameNotOverridden); }

Atom Proxy_nextValue(ProxyObject*, int32_t, MethodEnv* env) { notImplemented(env, kErrorProxyNextValueNotOverridden); }

} // namespace mvmplus::builtin::compiled

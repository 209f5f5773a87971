// Bound handlers, made once per object and method and kept in the object's handler cache.

#include "courseplayer/kit/BoundMethods.h"

#include "courseplayer/kit/Members.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/BuiltinServices.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace tapestry::kit {

using namespace mvmplus;

namespace {

// The bound method kept under `name` in the cache, or the one `bind` makes, kept there.
template <class Bind> Atom remembered(MethodEnv* env, Atom cache, const char* name, Bind bind)
{
    // A single flag decides whether the cache takes part, and the interned key exists only when it
    // is set. The look-up, the read and the store are all guarded by it, so the null key of the
    // uncached case is never used.
    bool caching = !atomIsNullOrUndefined(cache);
    String* key = caching ? env->core()->internStringLatin1(name) : nullptr;
    if (caching && hasPublicMember(env, cache, key))
        return getPublicMember(env, cache, key);
    // Binding happens before the store, so an error raised while binding leaves the cache as it
    // was and the next call tries again.
    Atom bound = bind();
    if (caching)
        setPublicMember(env, cache, key, bound);
    return bound;
}

// The name is built from the traits of `cls`, so a protected or private method is found under the
// namespace it was declared in, which a public read would miss. The look-up itself runs on
// `self`'s own vtable.
Atom bindDeclared(MethodEnv* env, BaseObject* self, Traits* cls, const char* name)
{
    MethodFrame frame(env->core(), env);
    Multiname member = builtin::declaredName(env->core(), cls, name);
    return env->toplevel()->lookupGetProperty(self->toAtom(), &member, self->vtable());
}

} // namespace

namespace detail {

Atom boundMethod(MethodEnv* env, BaseObject* self, Atom cache, Traits* cls, const BoundTarget& method)
{
    // The method's name is the whole key: neither the object nor the class is part of it. One
    // cache must therefore serve one object, or a method bound to another object would be
    // returned.
    return remembered(env, cache, method.name, [&] {
        // A dispatch id means something only in the method table of `cls` and its subclasses,
        // where an override sits under the same id. An object of another class may hold a
        // different method there, hence the fallback by name.
        if (self->traits()->isSubtypeOf(cls)) {
            MethodEnv* serving = self->vtable()->requireMethodEnv(method.dispatchId);
            return env->core()->builtinServices().newMethodClosure(env->toplevel(), serving, self->toAtom())->toAtom();
        }
        return method.isPublic ? getProperty(env, self->toAtom(), method.name)
                               : bindDeclared(env, self, cls, method.name);
    });
}

Atom boundOnClass(MethodEnv* env, ClassClosure* cls, uint32_t dispatchId)
{
    // No cache is passed in, so nothing is kept here between calls.
    MethodEnv* serving = cls->vtable()->requireMethodEnv(dispatchId);
    return env->core()->builtinServices().newMethodClosure(env->toplevel(), serving, cls->toAtom())->toAtom();
}

} // namespace detail

Atom boundMethod(MethodEnv* env, BaseObject* self, Atom cache, const char* name)
{
    return remembered(env, cache, name, [&] { return getProperty(env, self->toAtom(), name); });
}

Atom boundMethod(MethodEnv* env, BaseObject* self, Atom cache, uint32_t classNumber, const char* name)
{
    return remembered(env, cache, name, [&] {
        // The class number is resolved inside the callback, so a cache hit skips it.
        return bindDeclared(env, self, env->method()->pool()->getClassTraits(classNumber)->instanceTraits(), name);
    });
}

} // namespace tapestry::kit

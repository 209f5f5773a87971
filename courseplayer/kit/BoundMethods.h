#pragma once

#include "courseplayer/kit/Libraries.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/MemberRef.h"

#include <cstdint>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
} // namespace mvmplus

// Bound handlers: a method of an object bound to it once and kept in the object's handler cache (a
// plain object, such as `m_oHandlers`, holding each bound method under the method's name), so that
// adding a listener and removing it meet the same function. A cache that is null or undefined
// keeps nothing: the method is bound afresh.
namespace tapestry::kit {

namespace detail {
struct BoundTarget {
    uint32_t classNumber;
    uint32_t dispatchId;
    const char* name;
    bool isPublic;
};
mvmplus::Atom boundMethod(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom cache, mvmplus::Traits* cls,
    const BoundTarget& method);
mvmplus::Atom boundOnClass(mvmplus::MethodEnv* env, mvmplus::ClassClosure* cls, uint32_t dispatchId);
} // namespace detail

// `self`'s method (its override, when its class has one), bound to `self` through the method's
// entry when `self` is of the method's class, and by the method's name otherwise, as a by-name
// read binds it.
template <class L, uint32_t Min, uint32_t Max>
mvmplus::Atom boundMethod(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom cache,
    const mvmplus::MethodRef<L, Min, Max>& method)
{
    return detail::boundMethod(env, self, cache, instanceTraitsOf<L>(env, method.classNumber),
        { method.classNumber, method.dispatchId, method.name, method.isPublic });
}

// A static method bound to its class object, as `C.m` reads it.
template <class L, uint32_t Min, uint32_t Max>
mvmplus::Atom boundStatic(mvmplus::MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method)
{
    return detail::boundOnClass(env, classObject<L>(env, method.classNumber), method.dispatchId);
}

// The same for a method known by name only: public (as `self.name` reads it), or declared by the
// course player library's class `classNumber` under any namespace (a protected or private one too).
mvmplus::Atom boundMethod(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom cache, const char* name);
mvmplus::Atom boundMethod(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* self, mvmplus::Atom cache, uint32_t classNumber, const char* name);

} // namespace tapestry::kit

#pragma once

#include "runtime/vm/core/MemberRef.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"

#include <cstdint>
#include <type_traits>

namespace mvmplus {
class ClassClosure;
namespace builtin {
struct LibraryTag;
}
namespace api {
struct LibraryTag;
}
namespace courseplayer {
struct LibraryTag;
}
} // namespace mvmplus

// The compiled-in libraries whose typed references (runtime/vm/core/MemberRef.h) the course player
// uses: the builtin library, the platform API library and the course player library, each told
// by its tag type. Their pools give the traits of a class number; their class objects are made on
// first use.
namespace tapestry::kit {

// The library of a typed class reference's type.
template <class Ref> struct LibraryOfRef;
template <class Library> struct LibraryOfRef<mvmplus::ClassRef<Library>> {
    using type = Library;
};
template <class Ref> using LibraryOf = typename LibraryOfRef<std::remove_cv_t<Ref>>::type;

// The library's pool, seen from a body of the course player library (`env`).
template <class Library> mvmplus::PoolObject* libraryPool(mvmplus::MethodEnv* env);
template <> inline mvmplus::PoolObject* libraryPool<mvmplus::courseplayer::LibraryTag>(mvmplus::MethodEnv* env)
{
    return env->method()->pool();
}
template <> mvmplus::PoolObject* libraryPool<mvmplus::builtin::LibraryTag>(mvmplus::MethodEnv* env);
template <> mvmplus::PoolObject* libraryPool<mvmplus::api::LibraryTag>(mvmplus::MethodEnv* env);

// The instance side and the class side of class `number` of the library.
template <class Library> mvmplus::Traits* instanceTraitsOf(mvmplus::MethodEnv* env, uint32_t number)
{
    return libraryPool<Library>(env)->getClassTraits(number)->instanceTraits();
}
template <class Library> mvmplus::Traits* classTraitsOf(mvmplus::MethodEnv* env, uint32_t number)
{
    return libraryPool<Library>(env)->getClassTraits(number);
}

// The class object of class `number` of the library (its script run first when it has not yet).
template <class Library> mvmplus::ClassClosure* classObject(mvmplus::MethodEnv* env, uint32_t number);
template <>
mvmplus::ClassClosure* classObject<mvmplus::courseplayer::LibraryTag>(mvmplus::MethodEnv* env, uint32_t number);
template <> mvmplus::ClassClosure* classObject<mvmplus::builtin::LibraryTag>(mvmplus::MethodEnv* env, uint32_t number);
template <> mvmplus::ClassClosure* classObject<mvmplus::api::LibraryTag>(mvmplus::MethodEnv* env, uint32_t number);

} // namespace tapestry::kit

// The pools and class objects of the libraries the course player's typed references name.

#include "courseplayer/kit/Libraries.h"

#include "courseplayer/kit/Construction.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace tapestry::kit {

using namespace mvmplus;

// The core itself holds the builtin pool, so no class or script has to be consulted.
template <> PoolObject* libraryPool<builtin::LibraryTag>(MethodEnv* env) { return env->core()->builtinPool(); }

template <> PoolObject* libraryPool<api::LibraryTag>(MethodEnv* env)
{
    // The API library's pool is reached through the script environment of its class table. The
    // cast requires that `env` runs under a `PlayerToplevel`.
    return static_cast<PlayerToplevel*>(env->toplevel())->apiClasses()->scriptEnv()->method()->pool();
}

template <> ClassClosure* classObject<courseplayer::LibraryTag>(MethodEnv* env, uint32_t number)
{
    // `courseClass` reads the running method's pool, so `env` must belong to a body of the course
    // player library; the two specialisations below ask the toplevel instead.
    return courseClass(env, number);
}

template <> ClassClosure* classObject<builtin::LibraryTag>(MethodEnv* env, uint32_t number)
{
    return env->toplevel()->builtinClass(number);
}

template <> ClassClosure* classObject<api::LibraryTag>(MethodEnv* env, uint32_t number)
{
    return static_cast<PlayerToplevel*>(env->toplevel())->apiClass(number);
}

} // namespace tapestry::kit

// Compiled bodies of Object and Class: their constructors and class initialisers.

#include "runtime/vm/abc/PoolObject.h"
#include "runtime/vm/builtins/ClassClass.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/BuiltinLibrary.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/MethodFrame.h"
#include "runtime/vm/types/MethodInfo.h"
#include "runtime/vm/types/Multiname.h"

namespace mvmplus::builtin::compiled {

namespace {

// Initialises the class constant `length` through the initialise-property operation, which only
// the class initialiser may use on a constant.
void initLength(MethodEnv* env, BaseObject* cls, int32_t length)
{
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    Multiname name(env->method()->pool()->publicNamespace(), core->internConstantString("length"));
    aotInitProperty(&frame, &name, cls->toAtom(), integerAtom(length));
}

} // namespace

// Object has no base constructor to call.
void Object_constructor(Atom, MethodEnv*) { }

// The receiver is Object's class object: its native class is an ObjectClass once that exists, a
// plain class object until then; either way a BaseObject at the same address.
void Object_classInit(ObjectClass* self, MethodEnv* env) { initLength(env, reinterpret_cast<BaseObject*>(self), 1); }

void Object_static_init(ObjectClass*, MethodEnv*) { }

// Object's constructor, which Class's would call, does nothing.
void Class_constructor(ClassClosure*, MethodEnv*) { }

void Class_classInit(ClassClass* self, MethodEnv* env)
{
    self->m_slots.length = 1;
    initLength(env, self, 1);
}

} // namespace mvmplus::builtin::compiled

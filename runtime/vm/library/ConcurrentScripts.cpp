// The compiled bodies of Mutex and Condition (lumen.concurrent): the constructors hand over to
// the natives; the classes have no static code.

#include "generated/builtin/BuiltinLibrary/Condition.h"
#include "generated/builtin/BuiltinLibrary/Mutex.h"
#include "runtime/vm/builtins/ConditionClass.h"
#include "runtime/vm/builtins/MutexClass.h"

namespace mvmplus::builtin::compiled {

void Mutex_constructor(MutexObject* self, MethodEnv*) { native::Mutex_ctor(self); }

void Mutex_classInit(MutexClass*, MethodEnv*) { }

void Condition_constructor(ConditionObject* self, MutexObject* mutex, MethodEnv*)
{
    native::Condition_ctor(self, mutex);
}

void Condition_classInit(ConditionClass*, MethodEnv*) { }

} // namespace mvmplus::builtin::compiled

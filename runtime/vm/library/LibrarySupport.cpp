#include "runtime/vm/library/LibrarySupport.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/core/VmError.h"

namespace mvmplus {

void throwPendingMethod(MethodEnv* env, const char* name) { throwPendingNative(env ? env->toplevel() : nullptr, name); }

void throwPendingNative(Toplevel* toplevel, const char* name)
{
    if (!toplevel)
        toplevel = MvmCore::currentToplevel();
    if (toplevel)
        toplevel->throwError(kErrorMethodNotImplemented, name);
    throw VmError(nullptr, ErrorKind::Error, kErrorMethodNotImplemented, { name });
}

String* methodPoolString(MethodEnv* env, uint32_t index) { return env->method()->pool()->getString(index); }

Toplevel* receiverToplevel(uint64_t receiver)
{
    auto* object = reinterpret_cast<BaseObject*>(static_cast<uintptr_t>(receiver));
    return object ? object->vtable()->toplevel() : nullptr;
}

Toplevel* atomToplevel(uint64_t atom)
{
    auto value = static_cast<Atom>(atom);
    if (!atomIsObject(value))
        return nullptr;
    return atomObject(value)->vtable()->toplevel();
}

} // namespace mvmplus

/*
 * Turns what generated library code holds (a method environment, a receiver word or an atom) into
 * VM services: errors for pending code, pool strings, string conversion, declared slot values and
 * toplevels. Both pending helpers end in throwPendingNative, which tries the given toplevel, then
 * the current one, then a bare VmError. The only state kept between calls is the per-thread marker
 * in receiverStringConversion.
 */
#include "runtime/vm/library/LibrarySupport.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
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

String* receiverStringConversion(uint64_t receiver)
{
    // The object whose conversion runs on this thread, to tell a generic conversion that came back.
    thread_local BaseObject* converting = nullptr;
    BaseObject* object = reinterpret_cast<BaseObject*>(receiver);
    if (!object) {
        Toplevel* toplevel = MvmCore::currentToplevel();
        if (toplevel)
            toplevel->throwTypeError(kErrorNullObjectAccess);
        throw VmError(nullptr, ErrorKind::TypeError, kErrorNullObjectAccess, {});
    }
    // Same object again: its generic conversion called toString, which led back here, so the plain
    // text ends the recursion.
    if (converting == object)
        return object->toString();
    // Puts the previous marker back on return and on a throw, so converting one object inside
    // another's conversion leaves the outer marker intact.
    struct Restore {
        BaseObject*& slot;
        BaseObject* saved;
        ~Restore() { slot = saved; }
    } restore { converting, converting };
    converting = object;
    return atomToString(object->core(), object->defaultValueString());
}

void initializeDeclaredSlots(MethodEnv* env, uint64_t receiver)
{
    auto* object = reinterpret_cast<BaseObject*>(static_cast<uintptr_t>(receiver & ~uint64_t(kAtomTagMask)));
    if (!object)
        return;
    // For a base class's initialiser running on a subclass instance this picks the base's traits;
    // the object's own traits serve when no declaring class is known.
    Traits* declaring = env ? env->method()->declaringTraits() : nullptr;
    (declaring ? declaring : object->traits())->storeDeclaredValues(object);
}

Toplevel* receiverToplevel(uint64_t receiver)
{
    // No tag bits are cleared here, so the word must be a bare pointer; atoms go through
    // atomToplevel.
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

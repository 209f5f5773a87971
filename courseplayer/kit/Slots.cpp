// Fields through the slot structs: where a class's own slots start in its objects, the checked
// access to another object's, and the stores of collected references.

#include "courseplayer/kit/Slots.h"

#include "courseplayer/kit/Members.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace tapestry::kit {

using namespace mvmplus;

namespace {

// Finds the smallest byte offset among the slots a class adds itself. Inherited slots come first
// in the bindings, so with 3 slots in the base and 5 in the class only indexes 3 and 4 are looked
// at; offsets 40 and 32 give 32. Taking the minimum keeps the result right when index order is not
// layout order. The class must declare at least one slot, or there is no offset to find.
size_t ownSlotStart(Traits* traits)
{
    TraitsBindings* bindings = traits->getTraitsBindings();
    uint32_t first = traits->base() ? traits->base()->getTraitsBindings()->slotCount() : 0;
    size_t start = std::numeric_limits<size_t>::max();
    for (uint32_t i = first; i < bindings->slotCount(); ++i)
        start = std::min<size_t>(start, bindings->slot(i).offset());
    assert(first < bindings->slotCount() && "a slot struct is asked for on a class without own slots");
    return start;
}

} // namespace

size_t slotOffset(Traits* traits, uint32_t slot) { return traits->getTraitsBindings()->slot(slot).offset(); }

void refuseSlotAccess(MethodEnv* env, Atom object, Traits* traits)
{
    Toplevel* top = env->toplevel();
    top->toVTable(object); // TypeError 1009 or 1010
    top->coerce(object, traits); // TypeError 1034
    // The function is declared noreturn, so this throw ends it even when coerce accepts the value
    // and returns.
    top->throwTypeError(kErrorTypeCoercionFailed);
}

Atom publicPropertyOf(MethodEnv* env, Atom object, const char* name)
{
    return env->toplevel()->getPublicProperty(object, name);
}

Atom publicPropertyIfAny(MethodEnv* env, Atom object, const char* name)
{
    // Texts and numbers stop here, before any lookup, so even a name such as a text's length reads
    // as undefined.
    if (!atomIsObject(object))
        return undefinedAtom;
    Multiname key(env->core()->findPublicNamespace(), env->core()->internStringLatin1(name));
    Toplevel* top = env->toplevel();
    VTable* vtable = top->toVTable(object);
    // The test comes first because a plain read of a name that a sealed object lacks raises an
    // error.
    return top->hasProperty(object, &key, vtable) ? top->lookupGetProperty(object, &key, vtable) : undefinedAtom;
}

void setPublicPropertyOf(MethodEnv* env, Atom object, const char* name, Atom value)
{
    env->toplevel()->setPublicProperty(object, name, value);
}

char* instanceSlotArea(BaseObject* self, MethodEnv* env)
{
    // The start comes from the class that declares the running method, not from self's own class,
    // which may be a subclass with further slots.
    return reinterpret_cast<char*>(self) + ownSlotStart(env->method()->declaringTraits());
}

char* baseSlotArea(MethodFrame* frame, BaseObject* self, uint32_t number)
{
    // The class number is an index into the running method's pool, so it must be numbered there.
    PoolObject* pool = frame->env()->method()->pool();
    return reinterpret_cast<char*>(self) + ownSlotStart(pool->getClassTraits(number)->instanceTraits());
}

char* classSlotArea(ClassClosure* cls) { return reinterpret_cast<char*>(cls) + ownSlotStart(cls->traits()); }

void storeString(BaseObject* owner, String** slot, String* value)
{
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(owner), owner, slot, reinterpret_cast<uintptr_t>(value));
}

void storeObject(BaseObject* owner, void* slot, BaseObject* value)
{
    tbgc::gcStoreCountedRef(tbgc::GCObject::gcOf(owner), owner, slot, reinterpret_cast<uintptr_t>(value));
}

void storeAtom(BaseObject* owner, Atom* slot, Atom value)
{
    // An atom can hold a tagged number instead of a reference, so it has its own barrier call.
    atomStoreBarrier(tbgc::GCObject::gcOf(owner), owner, slot, value);
}

namespace {

// The VM's index of the slot at `slot` in the owner.
uint32_t slotIndexAt(BaseObject* owner, const void* slot)
{
    // The slot is found by its distance from the owner: a field 48 bytes in matches the slot whose
    // offset is 48. The search starts at index 0, so inherited fields are found too.
    auto offset = static_cast<size_t>(reinterpret_cast<const char*>(slot) - reinterpret_cast<const char*>(owner));
    TraitsBindings* bindings = owner->traits()->getTraitsBindings();
    for (uint32_t i = 0; i < bindings->slotCount(); ++i) {
        if (bindings->slot(i).offset() == offset)
            return i;
    }
    fatalStop("a slot struct's field is no slot of its object");
}

} // namespace

void storeCoerced(BaseObject* owner, void* slot, Atom value)
{
    // The index leads the VM to the slot's declared type, which the bare pointer does not carry.
    owner->coerceAndSetSlot(slotIndexAt(owner, slot), value);
}

Atom slotValue(BaseObject* owner, const void* slot) { return owner->getSlotAtom(slotIndexAt(owner, slot)); }

} // namespace tapestry::kit

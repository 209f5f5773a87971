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
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace tapestry::kit {

using namespace mvmplus;

namespace {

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
    top->throwTypeError(kErrorTypeCoercionFailed);
}

Atom slotAtomAt(BaseObject* object, const void* slot)
{
    TraitsBindings* bindings = object->traits()->getTraitsBindings();
    size_t offset = static_cast<size_t>(static_cast<const char*>(slot) - reinterpret_cast<char*>(object));
    for (uint32_t i = 0; i < bindings->slotCount(); ++i) {
        if (bindings->slot(i).offset() == offset)
            return object->getSlotAtom(i);
    }
    mvmplus::fatalStop("a slot struct's field is no slot of its class");
}

Atom publicPropertyOf(MethodEnv* env, Atom object, const char* name)
{
    return env->toplevel()->getPublicProperty(object, name);
}

Atom optionalPropertyOf(MethodEnv* env, Atom object, const char* name) { return optionalMember(env, object, name); }

void setPublicPropertyOf(MethodEnv* env, Atom object, const char* name, Atom value)
{
    env->toplevel()->setPublicProperty(object, name, value);
}

char* instanceSlotArea(BaseObject* self, MethodEnv* env)
{
    return reinterpret_cast<char*>(self) + ownSlotStart(env->method()->declaringTraits());
}

char* baseSlotArea(MethodFrame* frame, BaseObject* self, uint32_t number)
{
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
    atomStoreBarrier(tbgc::GCObject::gcOf(owner), owner, slot, value);
}

void storeCoerced(BaseObject* owner, void* slot, Atom value)
{
    auto offset = static_cast<size_t>(reinterpret_cast<char*>(slot) - reinterpret_cast<char*>(owner));
    TraitsBindings* bindings = owner->traits()->getTraitsBindings();
    for (uint32_t i = 0; i < bindings->slotCount(); ++i) {
        if (bindings->slot(i).offset() == offset) {
            owner->coerceAndSetSlot(i, value);
            return;
        }
    }
    fatalStop("a slot struct's field is no slot of its object");
}

} // namespace tapestry::kit

// How class objects and their instances are made: the allocation behind the generated class-object
// factories and instance creators, and the choice of the creator a class object keeps.
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

namespace {

// The slots a native object leaves to be appended behind it: the traits' total size beyond their
// native size.
size_t undeclaredSlotSize(const Traits* traits)
{
    return traits->totalSize() > traits->nativeSize() ? traits->totalSize() - traits->nativeSize() : 0;
}

// A script object's memory: counted, finalized and holding pointers; traced by its tracer or, for
// an object scanned conservatively, word by word.
void* allocateObject(tbgc::GC* gc, size_t size, bool exactlyTraced)
{
    if (exactlyTraced)
        return BaseObject::allocate(gc, size);
    return tbgc::RCObject::operator new(size < sizeof(BaseObject) ? sizeof(BaseObject) : size, gc, 0);
}

} // namespace

void* ClassClosure::allocateNativeClassObject(
    VTable* classVTable, size_t nativeSize, CreateInstanceProc creator, bool exactlyTraced)
{
    if (VTable* instances = classVTable->ivtable())
        instances->setCreateInstanceProc(creator);
    tbgc::GC* gc = tbgc::GCObject::gcOf(classVTable);
    return allocateObject(gc, nativeSize + undeclaredSlotSize(classVTable->traits()), exactlyTraced);
}

void* ClassClosure::allocateNativeInstance(ClassClosure* cls, size_t nativeSize, bool exactlyTraced)
{
    // The extra size is read from the instance traits on every call: a script subclass adds its
    // slots behind the native part.
    VTable* instances = cls->ivtable();
    return allocateObject(
        tbgc::GCObject::gcOf(cls), nativeSize + undeclaredSlotSize(instances->traits()), exactlyTraced);
}

void ClassClosure::releaseUnconstructed(void* memory) { tbgc::GC::free(memory); }

// The builtin classes' own instance creators arrive with their class-object factories; a class
// without one creates plain objects.
CreateInstanceProc ClassClosure::nativeCreationProcedure(VTable* classVTable)
{
    // A class without a native side of its own makes what its base class makes: a subclass of a
    // native class has that class's objects as instances. The base's VTable passes its creator on
    // (newVTable), unless it refuses generic creation or is only waiting for its prototype.
    // A class below one that refuses instances refuses them as well; a VTable without a base
    // (an interface's) starts with the refusing procedure, which is no inheritance.
    VTable* instances = classVTable->ivtable();
    CreateInstanceProc inherited = instances ? instances->createInstanceProc() : nullptr;
    if (inherited == cannotInstantiateInstance && !(instances->traits() && instances->traits()->base()))
        return createPlainInstance;
    if (!inherited || inherited == createInstanceWithLazyPrototype || inherited == cannotCreateInstance)
        return createPlainInstance;
    return inherited;
}

CreateInstanceProc ClassClosure::chooseInstanceCreator(VTable* ivtable, CreateInstanceProc proposed)
{
    // A VTable made from a base whose class has not made an instance yet carries the base's
    // lazy-prototype procedure: the real one is the plain creator.
    if (!proposed || proposed == createInstanceWithLazyPrototype)
        proposed = createPlainInstance;
    if (!ivtable)
        return proposed;
    Traits* traits = ivtable->traits();
    Traits* base = traits ? traits->base() : nullptr;
    // Native flag 1 of a class record: instances of subclasses from other libraries are refused.
    if (base && base->hasFlag(Traits::kNativeFlag1) && base->pool() != traits->pool())
        return cannotInstantiateInstance;
    return proposed;
}

} // namespace mvmplus

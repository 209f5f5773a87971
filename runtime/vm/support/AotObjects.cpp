/*
 * Serves for-in loops, object literals and method lookups by dispatch id. A loop calls hasNext2
 * until it answers false, and after each success reads the name and value at the pair (object,
 * index) it left, where object may by then be a delegate. Primitives are enumerated through their
 * class's prototype, while a namespace value has two fixed entries of its own. The dispatch
 * functions choose a VTable, from the receiver or from a builtin class, and ask it for the method
 * environment.
 */
#include "runtime/vm/support/AotObjects.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/exec/InterfaceDispatch.h"

namespace mvmplus {

namespace {

// A namespace enumerates "uri" (index 1) and "prefix" (index 2).
int32_t nextNamespaceIndex(int32_t index) { return index < 2 ? index + 1 : 0; }

// The next index of one value and the object whose properties follow (its delegate, or for a
// primitive the delegate of its class's prototype).
int32_t nextIndexOf(Toplevel* toplevel, Atom value, int32_t index, BaseObject*& next)
{
    if (atomIsObject(value)) {
        BaseObject* object = atomObject(value);
        next = object->delegate();
        return object->nextNameIndex(index);
    }
    BaseObject* prototype = toplevel->prototypeOfAtom(value);
    if (atomIsNamespace(value)) {
        // A namespace has entries of its own (0 leads to 1, 1 to 2, 2 to 0), so the prototype
        // itself is still unvisited and comes next.
        next = prototype;
        return nextNamespaceIndex(index);
    }
    // Here the prototype's properties are the ones being stepped through, so the walk continues
    // one link further, at its delegate.
    next = prototype ? prototype->delegate() : nullptr;
    return prototype ? prototype->nextNameIndex(index) : 0;
}

// The enumeration step shared by nextName and nextValue.
template <typename OfObject, typename OfNamespace>
Atom enumerated(MethodEnv* env, Atom value, int32_t index, Atom below1, OfObject ofObject, OfNamespace ofNamespace)
{
    // Tested before the null check, so an index of 0 on null gives the fallback atom and no error.
    if (index < 1)
        return below1;
    Toplevel* toplevel = env->toplevel();
    // Called for its throw: null and undefined have no VTable, and the steps below do not expect
    // them.
    if (atomIsNullOrUndefined(value))
        toplevel->toVTable(value);
    if (atomIsNamespace(value))
        return ofNamespace(atomNamespace(value), index);
    if (atomIsObject(value))
        return ofObject(atomObject(value), index);
    BaseObject* prototype = toplevel->prototypeOfAtom(value);
    return prototype ? ofObject(prototype, index) : undefinedAtom;
}

MethodEnv* builtinInstanceMethod(MethodFrame* frame, uint32_t classNumber, uint32_t dispatchId)
{
    // This is the VTable of the class's instances, not of the class object. No receiver is looked
    // at, so the caller must already know the value's type.
    return frame->env()->toplevel()->builtinClass(classNumber)->ivtable()->requireMethodEnv(dispatchId);
}

} // namespace

// ---- for-in ----

bool hasNext2(MethodEnv* env, Atom& object, int32_t& index)
{
    if (index < 0)
        return false;
    // An undefined object is turned into null too, so a finished loop has one form.
    if (atomIsNullOrUndefined(object)) {
        index = 0;
        object = nullObjectAtom;
        return false;
    }
    Toplevel* toplevel = env->toplevel();
    BaseObject* next = nullptr;
    index = nextIndexOf(toplevel, object, index, next);
    // Skips delegates that have nothing to enumerate. The object is replaced before its first
    // index is sought, always from 0, so the index left behind belongs to the object left behind.
    while (index == 0 && next) {
        object = next->toAtom();
        index = nextIndexOf(toplevel, object, 0, next);
    }
    if (index == 0)
        object = nullObjectAtom;
    return index != 0;
}

int32_t nextIndex(MethodEnv* env, Atom object, int32_t index)
{
    if (atomIsNullOrUndefined(object) || index < 0)
        return 0;
    BaseObject* next = nullptr;
    // The delegate found along the way is dropped: 0 means the end of this object, and walking the
    // chain is left to the caller.
    return nextIndexOf(env->toplevel(), object, index, next);
}

Atom nextName(MethodEnv* env, Atom object, int32_t index)
{
    MvmCore* core = env->core();
    return enumerated(
        env, object, index, nullStringAtom, [](BaseObject* o, int32_t i) { return o->nextName(i); },
        [core](Namespace*, int32_t i) { return stringAtom(core->internConstantString(i == 1 ? "uri" : "prefix")); });
}

Atom nextValue(MethodEnv* env, Atom object, int32_t index)
{
    // The uri is a plain string and has to be wrapped, while the prefix is already an atom.
    return enumerated(
        env, object, index, undefinedAtom, [](BaseObject* o, int32_t i) { return o->nextValue(i); },
        [](Namespace* ns, int32_t i) { return i == 1 ? stringAtom(ns->uri()) : ns->prefix(); });
}

Atom aotNextName(MethodFrame* frame, Atom object, int32_t index) { return nextName(frame->env(), object, index); }

Atom aotNextValue(MethodFrame* frame, Atom object, int32_t index) { return nextValue(frame->env(), object, index); }

// ---- object literals ----

BaseObject* newObjectFromPairs(MethodEnv* env, const Atom* lastValue, int32_t pairCount)
{
    Toplevel* toplevel = env->toplevel();
    ClassClosure* objectClass = toplevel->objectClass();
    VTable* vtable = objectClass->ivtable();
    // The size comes from the class's traits, not from sizeof(BaseObject), and the object is then
    // constructed in place.
    void* memory = BaseObject::allocate(env->core()->gc(), vtable->traits()->totalSize());
    BaseObject* object = ::new (memory) BaseObject(vtable, objectClass->prototype(), static_cast<uint32_t>(pairCount));
    // From the last pair to the first, so that the earliest of repeated names is stored last.
    for (const Atom* value = lastValue; pairCount > 0; --pairCount, value -= 2) {
        Atom name = value[-1];
        // Checked before atomString reads the atom as a string.
        if (!atomIsString(name))
            toplevel->throwTypeError(kErrorNullObjectAccess);
        // A later store replaces an earlier one: { a: 1, b: 2, a: 3 } stores a = 3, then b = 2,
        // then a = 1.
        object->setAtomProperty(stringAtom(env->core()->internString(atomString(name))), *value);
    }
    return object;
}

BaseObject* aotNewObject(MethodFrame* frame, int32_t wordCount, const Atom* values)
{
    // Four words give a last value at values[3] and two pairs; with no words the loop does not run
    // and nothing is read.
    return newObjectFromPairs(frame->env(), values + wordCount - 1, wordCount / 2);
}

// ---- methods by dispatch id ----

MethodEnv* aotMethodOfAtom(MethodFrame* frame, uint32_t dispatchId, Atom receiver)
{
    // The receiver decides the VTable at run time, so the dispatch id must be valid for its actual
    // type.
    return vtableOfAtom(frame->env(), receiver)->requireMethodEnv(dispatchId);
}

MethodEnv* aotStringMethod(MethodFrame* frame, uint32_t dispatchId)
{
    return builtinInstanceMethod(frame, kClassString, dispatchId);
}

MethodEnv* aotNumberMethod(MethodFrame* frame, uint32_t dispatchId)
{
    return builtinInstanceMethod(frame, kClassNumber, dispatchId);
}

MethodEnv* aotNamespaceMethod(MethodFrame* frame, uint32_t dispatchId)
{
    return builtinInstanceMethod(frame, kClassNamespace, dispatchId);
}

MethodEnv* aotBooleanMethod(MethodFrame* frame, uint32_t dispatchId)
{
    return builtinInstanceMethod(frame, kClassBoolean, dispatchId);
}

MethodEnv* aotInterfaceMethod(MethodFrame*, const MethodInfo* interfaceMethod, BaseObject* object)
{
    // The object is dereferenced without a test, so it must not be null; the caller has to test
    // the result.
    return InterfaceDispatch::resolveInterfaceMethod(object->vtable(), interfaceMethod);
}

} // namespace mvmplus

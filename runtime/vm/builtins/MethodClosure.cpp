/*
 * Binds a method environment to a receiver and enters the method with that receiver on each call.
 * Closures come either from the environment's table, which gives back the same object for a
 * repeated receiver, or unshared, when the table must not hold them. Both paths allocate through
 * newUnsharedMethodClosure(). Equality and hashing look at the environment and receiver rather
 * than at the object's identity, so an unshared closure still matches a shared one.
 */
#include "runtime/vm/builtins/MethodClosure.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <new>

namespace mvmplus {

MethodClosure::MethodClosure(VTable* vtable, BaseObject* delegate, MethodEnv* env, Atom receiver)
    : BaseObject(vtable, delegate)
{
    m_env = env;
    // The receiver is a plain Atom field, so it is set through the slot helper and released by
    // hand in the destructor; m_env is a GCPointer and needs neither.
    atomInitSlot(tbgc::GCObject::gcOf(this), this, &m_receiver, receiver);
}

MethodClosure::~MethodClosure() { atomReleaseSlot(&m_receiver); }

bool MethodClosure::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The two references are marked only on the first step of a trace that may take several; the
    // base class gets the cursor in every step.
    if (cursor == 0) {
        gc->markObject(m_env.get());
        gc->markObject(atomPointer(m_receiver));
    }
    return BaseObject::gcTrace(gc, cursor);
}

MethodClosure* MethodClosure::newMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver)
{
    // The table belongs to one method environment, so the receiver alone is enough as its key.
    HeapHashtable* closures = env->methodClosureTable();
    Atom existing = closures->get(receiver);
    // Anything but a non-null object counts as a miss, and the new closure is then put under the
    // same key.
    if (atomIsObject(existing) && !atomIsNull(existing))
        return static_cast<MethodClosure*>(atomObject(existing));
    MethodClosure* closure = newUnsharedMethodClosure(toplevel, env, receiver);
    closures->put(receiver, closure->toAtom());
    return closure;
}

MethodClosure* MethodClosure::newUnsharedMethodClosure(Toplevel* toplevel, MethodEnv* env, Atom receiver)
{
    ClassClosure* cls = toplevel->builtinClass(kClassMethodClosure);
    VTable* ivtable = cls->ivtable();
    // Instances take the size their traits ask for, but never less than the C++ object that
    // placement new builds in the memory.
    size_t size = std::max<size_t>(ivtable->traits()->totalSize(), sizeof(MethodClosure));
    void* memory = BaseObject::allocate(toplevel->core()->gc(), size);
    return ::new (memory) MethodClosure(ivtable, cls->prototype(), env, receiver);
}

bool MethodClosure::equals(const MethodClosure* a, const MethodClosure* b)
{
    // Null equals nothing, not even another null. Receivers are compared as raw atoms, without any
    // script-level conversion.
    return a && b && a->m_env.get() == b->m_env.get() && a->m_receiver == b->m_receiver;
}

uintptr_t MethodClosure::hash(const MethodClosure* closure)
{
    // Built from the same two fields that equals() compares, so equal closures hash alike. A
    // change to one function has to be matched in the other.
    return (closure->m_receiver >> 3) | (reinterpret_cast<uintptr_t>(closure->m_env.get()) << 8);
}

Atom MethodClosure::call(int32_t argc, Atom* argv)
{
    // Slot 0 of argv holds the receiver, so the caller's array is overwritten in place; argc and
    // the arguments from argv[1] on pass through as they are.
    argv[0] = m_receiver;
    return m_env->coerceEnter(argc, argv);
}

Atom MethodClosure::construct(int32_t, Atom*)
{
    std::string name;
    appendStringText(name, m_env->method()->getMethodName());
    errorToplevel().throwTypeError(kErrorCallMethodAsConstructor, name);
}

String* MethodClosure::toString() { return FunctionObject::describe(core(), m_env); }

void MethodClosure::format(std::string& out) const
{
    out += "MC{";
    appendAtomText(out, m_receiver);
    out += " ";
    appendStringText(out, m_env->method()->getMethodName());
    out += "}@";
    appendAddress(out, this);
}

CodeContext* MethodClosure::functionCodeContext() const { return m_env->codeContext(); }

} // namespace mvmplus

// Typed calls, getters and setters: the receiver's own method table when it is of the member's
// class, the member's name otherwise.

#include "courseplayer/kit/Typed.h"

#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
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
#include "runtime/vm/exec/InterfaceDispatch.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace tapestry::kit::detail {

using namespace mvmplus;

namespace {

// The environment that serves the member on the receiver when it is of the member's class (or
// implements its interface): the entry of its method table, or for an interface member the method
// its type implements it with; null for any other receiver.
MethodEnv* servingEnv(PoolObject* pool, const Target& target, Atom receiver)
{
    // Both tests must precede atomObject, since the type check below reads through the pointer it
    // gives.
    if (!atomIsObject(receiver) || atomIsNullOrUndefined(receiver))
        return nullptr;
    BaseObject* object = atomObject(receiver);
    // This check is what makes the dispatch id meaningful: a subclass keeps its base's table
    // entries, so the same number reaches an override, while in an unrelated class it would reach
    // some other method.
    if (!object->traits()->isSubtypeOf(pool->getClassTraits(target.classNumber)->instanceTraits()))
        return nullptr;
    if (target.side != MemberSide::Interface)
        return object->vtable()->requireMethodEnv(target.dispatchId);
    // An interface member has no fixed entry shared by the classes that implement it, so it is
    // resolved from its method id.
    return InterfaceDispatch::resolveInterfaceMethod(object->vtable(), pool->getMethodInfo(target.methodId));
}

// The member's name as a by-name access uses it: the public name, or the name the class declares
// it under.
Multiname memberName(MethodEnv* env, PoolObject* pool, const Target& target)
{
    MvmCore* core = env->core();
    if (target.isPublic)
        return Multiname(core->findPublicNamespace(), core->internStringLatin1(target.name));
    // A member that is not public is found only under the namespace it was declared in, which the
    // declaring class's traits supply.
    return builtin::declaredName(core, pool->getClassTraits(target.classNumber)->instanceTraits(), target.name);
}

} // namespace

Atom callChecked(MethodEnv* env, PoolObject* pool, const Target& target, int32_t argc, Atom* argv)
{
    // argv[0] is the receiver and argc does not count it: a call with two arguments passes argc 2
    // and an array of three atoms.
    if (MethodEnv* serving = servingEnv(pool, target, argv[0]))
        return serving->coerceEnter(argc, argv);
    Multiname name = memberName(env, pool, target);
    Toplevel* top = env->toplevel();
    // toVTable runs before the call and raises the error for a null or undefined receiver.
    return top->callProperty(argv[0], &name, argc, argv, top->toVTable(argv[0]));
}

Atom callCheckedInFrame(MethodEnv* env, PoolObject* pool, const Target& target, int32_t argc, Atom* argv)
{
    // The frame must stay a named local, so that it lasts until the call below has returned.
    MethodFrame frame(env->core(), env);
    return callChecked(env, pool, target, argc, argv);
}

Atom getChecked(MethodEnv* env, PoolObject* pool, const Target& target, Atom receiver)
{
    if (MethodEnv* serving = servingEnv(pool, target, receiver)) {
        Atom argv[1] = { receiver };
        // A getter runs as a method without arguments, so argc is 0 and the array holds the
        // receiver alone.
        return serving->coerceEnter(0, argv);
    }
    Multiname name = memberName(env, pool, target);
    Toplevel* top = env->toplevel();
    return top->lookupGetProperty(receiver, &name, top->toVTable(receiver));
}

Atom getCheckedInFrame(MethodEnv* env, PoolObject* pool, const Target& target, Atom receiver)
{
    MethodFrame frame(env->core(), env);
    return getChecked(env, pool, target, receiver);
}

void setChecked(MethodEnv* env, PoolObject* pool, const Target& target, Atom receiver, Atom value)
{
    if (MethodEnv* serving = servingEnv(pool, target, receiver)) {
        Atom argv[2] = { receiver, value };
        // A setter takes one argument, the value after the receiver; whatever it returns is
        // dropped.
        serving->coerceEnter(1, argv);
        return;
    }
    Multiname name = memberName(env, pool, target);
    Toplevel* top = env->toplevel();
    top->lookupSetProperty(receiver, &name, value, top->toVTable(receiver));
}

void setCheckedInFrame(MethodEnv* env, PoolObject* pool, const Target& target, Atom receiver, Atom value)
{
    MethodFrame frame(env->core(), env);
    setChecked(env, pool, target, receiver, value);
}

Atom getIfAnyChecked(MethodEnv* env, PoolObject* pool, const Target& target, Atom receiver)
{
    if (MethodEnv* serving = servingEnv(pool, target, receiver)) {
        Atom argv[1] = { receiver };
        return serving->coerceEnter(0, argv);
    }
    // Here a text or number gives undefined, where getChecked would go on to look the name up.
    if (!atomIsObject(receiver))
        return undefinedAtom;
    Multiname name = memberName(env, pool, target);
    Toplevel* top = env->toplevel();
    VTable* vtable = top->toVTable(receiver);
    return top->hasProperty(receiver, &name, vtable) ? top->lookupGetProperty(receiver, &name, vtable) : undefinedAtom;
}

bool answersChecked(MethodEnv* env, PoolObject* pool, const Target& target, Atom receiver)
{
    if (!atomIsObject(receiver) || atomIsNullOrUndefined(receiver))
        return false;
    // A public member of a known class needs no lookup. For a member that is not public, being of
    // the class is not enough, and the public lookup below decides.
    if (target.isPublic
        && atomObject(receiver)->traits()->isSubtypeOf(pool->getClassTraits(target.classNumber)->instanceTraits()))
        return true;
    MvmCore* core = env->core();
    // The name is always built in the public namespace, unlike memberName, so a private or
    // protected member does not count as an answer.
    Multiname name(core->findPublicNamespace(), core->internStringLatin1(target.name));
    Toplevel* top = env->toplevel();
    return top->hasProperty(receiver, &name, top->toVTable(receiver));
}

Atom callBaseEntry(MethodEnv* env, BaseObject* self, uint32_t dispatchId, int32_t argc, Atom* argv)
{
    MethodFrame frame(env->core(), env);
    // The first element is overwritten with the receiver, so callers keep it free and put the
    // arguments from argv[1] on.
    argv[0] = self->toAtom();
    // The base is taken from the running method's class, not from self's. Say C extends B and B
    // extends A: when a method of B runs on a C object, this reaches A's definition, while going
    // by self's class would reach B's again and recurse without end.
    return env->vtable()->base()->requireMethodEnv(dispatchId)->coerceEnter(argc, argv);
}

Atom callOnClass(ClassClosure* cls, uint32_t dispatchId, int32_t argc, Atom* argv)
{
    argv[0] = cls->toAtom();
    // Static methods sit in the class object's own table, and the class object itself is their
    // receiver.
    return cls->vtable()->requireMethodEnv(dispatchId)->coerceEnter(argc, argv);
}

Atom constructWith(ClassClosure* cls, int32_t argc, Atom* argv)
{
    argv[0] = cls->toAtom();
    // The class object fills the receiver's place in argv[0]; as in the calls above, argc leaves
    // it out.
    return cls->construct(argc, argv);
}

bool isSubtype(Atom value, Traits* traits)
{
    // Null and undefined are of no type here, so a true result means there is an object to read.
    return atomIsObject(value) && !atomIsNullOrUndefined(value) && atomObject(value)->traits()->isSubtypeOf(traits);
}

} // namespace tapestry::kit::detail

/*
 * Performs super reads, writes and calls by resolving the name in the base type and then switching
 * on the kind of binding found. Methods and accessors run from the base VTable with the original
 * receiver, while slots are read and written in the receiver itself, where inherited slots live.
 * The aot functions take the environment from the frame and pass on to the shared functions.
 * Inside this code argc leaves out the receiver, although argv[0] holds it.
 */
#include "runtime/vm/support/AotSuper.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

namespace mvmplus {

namespace {

// The base VTable of the method's own VTable (null for a type without a base), the kind and index
// of the name's binding there, and the type that messages name.
struct SuperBinding {
    Toplevel* toplevel;
    VTable* base;
    uint32_t kind;
    uint32_t index;
    // Null without a base, so the error paths can report a failed lookup without touching a
    // missing VTable.
    Traits* traits() const { return base ? base->traits() : nullptr; }
};

SuperBinding lookupSuper(MethodEnv* env, const Multiname* name)
{
    Toplevel* toplevel = env->toplevel();
    VTable* base = env->vtable()->base();
    // Without a base the kind is kBindNone, which lands in the default case of the three switches,
    // so the cases that use base run with one present.
    Binding binding = base ? toplevel->getBinding(base->traits(), name) : Binding(kBindNone);
    return { toplevel, base, bindingKind(binding), bindingIndex(binding) };
}

Atom callAccessor(VTable* vtable, uint32_t dispatchId, int32_t argc, Atom* argv)
{
    // argc counts what follows the receiver: a getter passes 0 with one atom in argv, a setter 1
    // with two.
    return vtable->methodEnv(dispatchId)->coerceEnter(argc, argv);
}

} // namespace

Atom getSuper(MethodEnv* env, const Multiname* name, Atom receiver)
{
    SuperBinding super = lookupSuper(env, name);
    switch (super.kind) {
    case kBindMethod:
        // The closure ties the base method to this receiver, so calling it later still runs the
        // base version.
        return MethodClosure::newMethodClosure(super.toplevel, super.base->methodEnv(super.index), receiver)->toAtom();
    case kBindVar:
    case kBindConst:
        // The index found in the base type is used directly on the receiver, which relies on
        // derived types keeping inherited slots at the same index.
        return atomObject(receiver)->getSlotAtom(super.index);
    case kBindGet:
    case kBindGetSet: {
        Atom argv[1] = { receiver };
        return callAccessor(super.base, super.index, 0, argv);
    }
    case kBindSet:
        super.toplevel->throwReferenceError(kErrorReadOfWriteOnlyProperty, *name, super.traits());
    default:
        super.toplevel->throwReferenceError(kErrorPropertyNotFound, *name, super.traits());
    }
}

void setSuper(MethodEnv* env, const Multiname* name, Atom receiver, Atom value)
{
    SuperBinding super = lookupSuper(env, name);
    switch (super.kind) {
    case kBindMethod:
        // The throw functions must not return: there is no break here, and control would otherwise
        // run on into the slot write.
        super.toplevel->throwReferenceError(kErrorAssignToMethod, *name, super.traits());
    case kBindVar:
        atomObject(receiver)->coerceAndSetSlot(super.index, value);
        return;
    case kBindConst:
    case kBindGet:
        super.toplevel->throwReferenceError(kErrorWriteToReadOnlyProperty, *name, super.traits());
    case kBindSet:
    case kBindGetSet: {
        Atom argv[2] = { receiver, value };
        // An accessor pair takes two neighbouring dispatch ids, getter first: with index 6 the
        // getter is 6 and the setter 7. A property with a setter alone uses the same layout, so
        // the + 1 holds for both cases.
        callAccessor(super.base, super.index + 1, 1, argv);
        return;
    }
    default:
        super.toplevel->throwReferenceError(kErrorCannotCreateProperty, *name, super.traits());
    }
}

Atom callSuper(MethodEnv* env, const Multiname* name, int32_t argc, Atom* argv)
{
    SuperBinding super = lookupSuper(env, name);
    // Filled by the slot and getter cases, whose value is then called below. A method binding
    // returns directly without making a closure.
    Atom function;
    switch (super.kind) {
    case kBindMethod:
        return callAccessor(super.base, super.index, argc, argv);
    case kBindVar:
    case kBindConst:
        function = atomObject(argv[0])->getSlotAtom(super.index);
        break;
    case kBindGet:
    case kBindGetSet: {
        // The getter gets an array of its own, and argv with the call's arguments is kept for the
        // call that follows.
        Atom getterArgv[1] = { argv[0] };
        function = callAccessor(super.base, super.index, 0, getterArgv);
        break;
    }
    case kBindSet:
        super.toplevel->throwReferenceError(kErrorReadOfWriteOnlyProperty, *name, super.traits());
    default:
        super.toplevel->throwReferenceError(kErrorMethodNotFound, *name, super.traits());
    }
    return super.toplevel->callObjectAtom(function, argc, argv);
}

Atom aotGetSuper(MethodFrame* frame, const Multiname* name, Atom receiver)
{
    return getSuper(frame->env(), name, receiver);
}

void aotSetSuper(MethodFrame* frame, const Multiname* name, Atom receiver, Atom value)
{
    setSuper(frame->env(), name, receiver, value);
}

Atom aotCallSuper(MethodFrame* frame, const Multiname* name, int32_t argc, Atom* argv)
{
    // Converts between the two counts: super.f(1, 2) arrives with argc 3 and goes on as 2.
    return callSuper(frame->env(), name, argc - 1, argv);
}

} // namespace mvmplus

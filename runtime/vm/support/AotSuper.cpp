#include "runtime/vm/support/AotSuper.h"

#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/MethodFrame.h"
#include "runtime/vm/types/Toplevel.h"
#include "runtime/vm/types/Traits.h"
#include "runtime/vm/types/VTable.h"

namespace mvmplus {

namespace {

// The base VTable of the method's own VTable (null for a type without a base) and its binding.
VTable* superVTable(MethodEnv* env) { return env->vtable()->base(); }

Binding superBinding(Toplevel* toplevel, VTable* base, const Multiname* name)
{
    return base ? toplevel->getBinding(base->traits(), name) : Binding(kBindNone);
}

Traits* traitsOf(VTable* vtable) { return vtable ? vtable->traits() : nullptr; }

Atom callAccessor(VTable* vtable, uint32_t dispatchId, int32_t argc, Atom* argv)
{
    return vtable->methodEnv(dispatchId)->coerceEnter(argc, argv);
}

} // namespace

Atom getSuper(MethodEnv* env, const Multiname* name, Atom receiver)
{
    Toplevel* toplevel = env->toplevel();
    VTable* base = superVTable(env);
    Binding binding = superBinding(toplevel, base, name);
    uint32_t index = bindingIndex(binding);
    switch (bindingKind(binding)) {
    case kBindMethod:
        return MethodClosure::newMethodClosure(toplevel, base->methodEnv(index), receiver)->toAtom();
    case kBindVar:
    case kBindConst:
        return atomObject(receiver)->getSlotAtom(index);
    case kBindGet:
    case kBindGetSet: {
        Atom argv[1] = { receiver };
        return callAccessor(base, index, 0, argv);
    }
    case kBindSet:
        toplevel->throwReferenceError(1077, *name, traitsOf(base));
    default:
        toplevel->throwReferenceError(1069, *name, traitsOf(base));
    }
}

void setSuper(MethodEnv* env, const Multiname* name, Atom receiver, Atom value)
{
    Toplevel* toplevel = env->toplevel();
    VTable* base = superVTable(env);
    Binding binding = superBinding(toplevel, base, name);
    uint32_t index = bindingIndex(binding);
    switch (bindingKind(binding)) {
    case kBindMethod:
        toplevel->throwReferenceError(1037, *name, traitsOf(base));
    case kBindVar:
        atomObject(receiver)->coerceAndSetSlot(index, value);
        return;
    case kBindConst:
    case kBindGet:
        toplevel->throwReferenceError(1074, *name, traitsOf(base));
    case kBindSet:
    case kBindGetSet: {
        Atom argv[2] = { receiver, value };
        callAccessor(base, index + 1, 1, argv);
        return;
    }
    default:
        toplevel->throwReferenceError(1056, *name, traitsOf(base));
    }
}

Atom callSuper(MethodEnv* env, const Multiname* name, int32_t argc, Atom* argv)
{
    Toplevel* toplevel = env->toplevel();
    VTable* base = superVTable(env);
    Binding binding = superBinding(toplevel, base, name);
    uint32_t index = bindingIndex(binding);
    Atom function;
    switch (bindingKind(binding)) {
    case kBindMethod:
        return callAccessor(base, index, argc, argv);
    case kBindVar:
    case kBindConst:
        function = atomObject(argv[0])->getSlotAtom(index);
        break;
    case kBindGet:
    case kBindGetSet: {
        Atom getterArgv[1] = { argv[0] };
        function = callAccessor(base, index, 0, getterArgv);
        break;
    }
    case kBindSet:
        toplevel->throwReferenceError(1077, *name, traitsOf(base));
    default:
        toplevel->throwReferenceError(1070, *name, traitsOf(base));
    }
    return toplevel->callObjectAtom(function, argc, argv);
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
    return callSuper(frame->env(), name, argc - 1, argv);
}

} // namespace mvmplus

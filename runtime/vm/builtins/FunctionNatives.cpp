// The natives of Function's instances. Method closures are Function instances as well, of a type of
// their own, so the receiver is read as a BaseObject and reached through its virtual operations.
#include "generated/builtin/BuiltinLibrary/Function.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

namespace mvmplus::builtin::native {

Atom Function_prototype_get(FunctionObject* self)
{
    ClassClosure* function = functionValue(self)->asClassClosure();
    return function ? function->prototypeAtom() : undefinedAtom;
}

// A method closure has no prototype to write (ReferenceError 1074, as its own setter answers).
void Function_prototype_set(FunctionObject* self, Atom p)
{
    BaseObject* value = functionValue(self);
    ClassClosure* function = value->asClassClosure();
    if (!function) {
        MvmCore* core = value->core();
        raisingToplevel(value->toplevel())
            .throwReferenceError(
                kErrorWriteToReadOnlyProperty, core->internConstantString("prototype"), value->traits());
    }
    function->setPrototypeAtom(p);
}

int32_t Function_length_get(FunctionObject* self) { return FunctionObject::parameterCount(functionValue(self)); }

Atom Function_call(FunctionObject* self, Atom thisArg, Atom* rest, uint32_t restCount)
{
    return FunctionObject::callWith(functionValue(self), thisArg, restCount, rest);
}

Atom Function_apply(FunctionObject* self, Atom thisArg, Atom argArray)
{
    return FunctionObject::applyWith(functionValue(self), thisArg, argArray);
}

} // namespace mvmplus::builtin::native

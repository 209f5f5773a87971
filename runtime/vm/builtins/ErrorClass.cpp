#include "runtime/vm/builtins/ErrorClass.h"

#include "generated/builtin/BuiltinLibrary/Error.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <new>

namespace mvmplus {

NativeErrorClass::NativeErrorClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
}

Atom NativeErrorClass::call(int32_t argc, Atom* argv) { return construct(argc, argv); }

ErrorClass::ErrorClass(VTable* classVTable)
    : NativeErrorClass(classVTable)
{
    BaseObject* objectPrototype = toplevel()->objectClass()->prototype();
    VTable* instances = ivtable();
    void* memory = BaseObject::allocate(core()->gc(), instances->traits()->totalSize());
    setPrototype(::new (memory) ErrorObject(instances, objectPrototype));
}

namespace builtin::native {

String* Error_static_getErrorMessage(ErrorClass* self, int32_t index) { return self->core()->errorMessage(index); }

// Null while traces are disabled; else the error's text (through its toString), a line break and
// the trace's text when the error has one.
String* Error_getStackTrace(ErrorObject* self)
{
    MvmCore* core = self->core();
    if (!ErrorObject::tracesEnabled(core))
        return nullptr;
    String* text = core->concatStringsOrNull(atomToString(core, self->toAtom()), core->newStringLatin1("\n"));
    if (StackTrace* trace = self->stackTrace())
        text = core->concatStringsOrNull(text, trace->format(core));
    return text;
}

} // namespace builtin::native

} // namespace mvmplus

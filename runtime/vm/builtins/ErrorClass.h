#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/ArgumentError.h"
#include "generated/builtin/BuiltinLibrary/Slots/DefinitionError.h"
#include "generated/builtin/BuiltinLibrary/Slots/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "generated/builtin/BuiltinLibrary/Slots/EvalError.h"
#include "generated/builtin/BuiltinLibrary/Slots/IOError.h"
#include "generated/builtin/BuiltinLibrary/Slots/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Slots/MemoryError.h"
#include "generated/builtin/BuiltinLibrary/Slots/RangeError.h"
#include "generated/builtin/BuiltinLibrary/Slots/ReferenceError.h"
#include "generated/builtin/BuiltinLibrary/Slots/SecurityError.h"
#include "generated/builtin/BuiltinLibrary/Slots/SyntaxError.h"
#include "generated/builtin/BuiltinLibrary/Slots/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Slots/URIError.h"
#include "generated/builtin/BuiltinLibrary/Slots/UninitializedError.h"
#include "generated/builtin/BuiltinLibrary/Slots/VerifyError.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

// What the class objects of Error and its subclasses share: calling the class as a function
// constructs an instance, as the new operator does.
class NativeErrorClass : public ClassClosure {
public:
    explicit NativeErrorClass(VTable* classVTable);
    Atom call(int32_t argc, Atom* argv) override;
};

// The class object of Error. Its prototype is itself an ErrorObject (made by the class's own
// instance creator, delegating to Object's prototype); the class side holds `length`.
class ErrorClass : public NativeErrorClass {
public:
    explicit ErrorClass(VTable* classVTable);

    builtin::ErrorClassSlots m_slots;
};

// The class object of one of Error's direct subclasses: a plain prototype, the class side holding
// the subclass's `length`.
template <class ClassSlots> class ErrorSubclassClass : public NativeErrorClass {
public:
    explicit ErrorSubclassClass(VTable* classVTable)
        : NativeErrorClass(classVTable)
    {
        createObjectPrototype();
    }

    ClassSlots m_slots;
};

// The class object of one of the classes of lumen.errors: a plain class object of its own type
// with a plain prototype, the class side holding `length`.
template <class ClassSlots> class PackageErrorClass : public ClassClosure {
public:
    explicit PackageErrorClass(VTable* classVTable)
        : ClassClosure(classVTable)
    {
        createObjectPrototype();
    }

    ClassSlots m_slots;
};

#define MVMPLUS_ERROR_SUBCLASS(Name)                                                                                   \
    class Name##Class final : public ErrorSubclassClass<builtin::Name##ClassSlots> {                                   \
    public:                                                                                                            \
        using ErrorSubclassClass::ErrorSubclassClass;                                                                  \
    };
MVMPLUS_ERROR_SUBCLASS(DefinitionError)
MVMPLUS_ERROR_SUBCLASS(EvalError)
MVMPLUS_ERROR_SUBCLASS(RangeError)
MVMPLUS_ERROR_SUBCLASS(ReferenceError)
MVMPLUS_ERROR_SUBCLASS(SecurityError)
MVMPLUS_ERROR_SUBCLASS(SyntaxError)
MVMPLUS_ERROR_SUBCLASS(TypeError)
MVMPLUS_ERROR_SUBCLASS(URIError)
MVMPLUS_ERROR_SUBCLASS(VerifyError)
MVMPLUS_ERROR_SUBCLASS(UninitializedError)
MVMPLUS_ERROR_SUBCLASS(ArgumentError)
#undef MVMPLUS_ERROR_SUBCLASS

#define MVMPLUS_PACKAGE_ERROR_CLASS(Name)                                                                              \
    class Name##Class final : public PackageErrorClass<builtin::Name##ClassSlots> {                                    \
    public:                                                                                                            \
        using PackageErrorClass::PackageErrorClass;                                                                    \
    };
MVMPLUS_PACKAGE_ERROR_CLASS(IOError)
MVMPLUS_PACKAGE_ERROR_CLASS(EOFError)
MVMPLUS_PACKAGE_ERROR_CLASS(MemoryError)
MVMPLUS_PACKAGE_ERROR_CLASS(IllegalOperationError)
#undef MVMPLUS_PACKAGE_ERROR_CLASS

} // namespace mvmplus

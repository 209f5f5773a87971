#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Error.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

class StackTrace;

// An instance of Error or one of its subclasses: a script object that also keeps the stack trace
// captured when it was made (while traces are enabled: a debugger is attached or
// kCompatibilityStackTraces is set). Its slots (the error id, the message, the name) are declared by the class and held
// natively in m_slots.
class ErrorObject : public BaseObject {
public:
    ErrorObject(VTable* vtable, BaseObject* delegate);
    // Clears the trace and releases the message and name (counted atoms).
    ~ErrorObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    StackTrace* stackTrace() const { return m_stackTrace; }
    StackTrace* errorStackTrace() const override { return m_stackTrace; }

    // The class factory of the error classes: a class object whose instances are ErrorObjects,
    // with a plain prototype.
    static ClassClosure* newErrorClass(VTable* classVTable);
    // The creation procedure of the error classes' instances.
    static BaseObject* createInstance(ClassClosure* cls);
    // Whether new errors capture a trace.
    static bool tracesEnabled(MvmCore* core);

private:
    StackTrace* m_stackTrace = nullptr;

public:
    builtin::ErrorInstanceSlots m_slots;
};

// The instances of Error's direct subclasses and of the classes of lumen.errors: ErrorObjects with
// their class's own virtual table.
#define MVMPLUS_ERROR_INSTANCE(Name)                                                                                   \
    class Name##Object final : public ErrorObject {                                                                    \
    public:                                                                                                            \
        using ErrorObject::ErrorObject;                                                                                \
    };
MVMPLUS_ERROR_INSTANCE(DefinitionError)
MVMPLUS_ERROR_INSTANCE(EvalError)
MVMPLUS_ERROR_INSTANCE(RangeError)
MVMPLUS_ERROR_INSTANCE(ReferenceError)
MVMPLUS_ERROR_INSTANCE(SecurityError)
MVMPLUS_ERROR_INSTANCE(SyntaxError)
MVMPLUS_ERROR_INSTANCE(TypeError)
MVMPLUS_ERROR_INSTANCE(URIError)
MVMPLUS_ERROR_INSTANCE(VerifyError)
MVMPLUS_ERROR_INSTANCE(UninitializedError)
MVMPLUS_ERROR_INSTANCE(ArgumentError)
MVMPLUS_ERROR_INSTANCE(IOError)
MVMPLUS_ERROR_INSTANCE(EOFError)
MVMPLUS_ERROR_INSTANCE(MemoryError)
MVMPLUS_ERROR_INSTANCE(IllegalOperationError)
#undef MVMPLUS_ERROR_INSTANCE

} // namespace mvmplus

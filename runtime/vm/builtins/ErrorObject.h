#pragma once

#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

class StackTrace;

// An instance of Error or one of its subclasses: a script object that also keeps the stack trace
// captured when it was made (while traces are enabled: a debugger is attached or compatibility bit
// 19 is set). Its slots (the error id, the message, the name) are declared by the class.
class ErrorObject : public BaseObject {
public:
    ErrorObject(VTable* vtable, BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    StackTrace* stackTrace() const { return m_stackTrace; }

    // The class factory of the error classes: a class object whose instances are ErrorObjects,
    // with a plain prototype.
    static ClassClosure* newErrorClass(VTable* classVTable);
    // The creation procedure of the error classes' instances.
    static BaseObject* createInstance(ClassClosure* cls);
    // Whether new errors capture a trace.
    static bool tracesEnabled(MvmCore* core);

private:
    StackTrace* m_stackTrace = nullptr;
};

} // namespace mvmplus

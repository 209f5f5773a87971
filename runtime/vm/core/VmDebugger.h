#pragma once

#include <cstdint>

namespace mvmplus {

class CodeBuffer;
class Exception;
class MethodEnv;
class PoolObject;
class String;

// The core's debugger, supplied by the host's debugger front end when debugging is enabled.
class VmDebugger {
public:
    virtual ~VmDebugger() = default;
    // Reports a thrown exception to the attached debugger; true when it was reported (false when no
    // debugger connection is active or the exception is not for it).
    virtual bool reportException(Exception* exception, bool willBeCaught) = 0;
    // A block was parsed into the pool (its name, or null).
    virtual void processAbc(PoolObject* pool, CodeBuffer* code, const char* name) = 0;
    // The method-entry hook: a method starts running (its call-stack node is the innermost).
    virtual void enterMethod(MethodEnv* env) { (void)env; }
    // The line hook: the running method reached a source line.
    virtual void debugLine(int32_t line) { (void)line; }
    // The file hook: the running method's code comes from this source file from here on.
    virtual void debugFile(String* file) { (void)file; }
};

} // namespace mvmplus

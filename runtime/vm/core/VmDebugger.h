#pragma once

namespace mvmplus {

class CodeBuffer;
class Exception;
class PoolObject;

// The core's debugger, supplied by the host's debugger front end when debugging is enabled.
class VmDebugger {
public:
    virtual ~VmDebugger() = default;
    // Reports a thrown exception to the attached debugger; true when it was reported (false when no
    // debugger connection is active or the exception is not for it).
    virtual bool reportException(Exception* exception, bool willBeCaught) = 0;
    // A block was parsed into the pool (its name, or null).
    virtual void processAbc(PoolObject* pool, CodeBuffer* code, const char* name) = 0;
};

} // namespace mvmplus

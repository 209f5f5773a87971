#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MvmCore;
class StackTrace;

// A thrown script value on its way to a catch: the value, the stack trace it carries and the
// flags of its delivery. Made for every throw (MvmCore::throwAtom); the C++ exception that
// unwinds to the catching ExceptionFrame is a pointer to it, and the core's currentException holds
// it for the catching code.
class Exception final : public tbgc::GCVirtualObject {
public:
    enum Flag : int32_t {
        kUncatchable = 1, // passes every script handler (the script time-out error)
        kSeenByDebugger = 2, // already reported to the debugger
        kNotForTelemetry = 4, // not reported to telemetry
    };

    // The Error object's own trace when the value is an Error, else a trace captured now (null when
    // none can be captured).
    Exception(MvmCore* core, Atom value);
    // Releases the counted value.
    ~Exception() override;

    Atom atom() const { return m_atom; }
    StackTrace* stackTrace() const { return m_stackTrace; }
    int32_t flags() const { return m_flags; }
    bool hasFlag(int32_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(int32_t flag) { m_flags |= flag; }
    void clearFlag(int32_t flag) { m_flags &= ~flag; }

private:
    Atom m_atom = nullObjectAtom;
    StackTrace* m_stackTrace = nullptr;
    int32_t m_flags = 0;
};

} // namespace mvmplus

#pragma once

#include "runtime/foundation/memory/GCEnterFrame.h"

namespace mvmplus {

class CallStackNode;
class MvmCore;

// Lives on the native stack for one entry into a core: records the core's call-stack head on entry
// and, when an out-of-memory abort unwinds the thread, puts it back, so that nodes of the abandoned
// calls are no longer reachable from the core. Registered with the thread's enter frame while it
// lives (nothing is registered on a thread without one). The player's entry frame derives from it.
class CoreUnwindFrame : public tbgc::AbortUnwindObject {
public:
    explicit CoreUnwindFrame(MvmCore* core);

    void unwind() override;

    MvmCore* core() const { return m_core; }
    CallStackNode* savedCallStack() const { return m_callStack; }

private:
    MvmCore* m_core;
    CallStackNode* m_callStack;
};

} // namespace mvmplus

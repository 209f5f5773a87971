/*
 * Ties a core's call-stack head to the thread's abort unwinding.
 */
#include "runtime/vm/core/CoreUnwindFrame.h"

#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

CoreUnwindFrame::CoreUnwindFrame(MvmCore* core)
    : m_core(core)
    , m_callStack(core->callStack())
{
    // The head is already saved here, so unwind has a value once registered.
    if (tbgc::GCEnterFrame* frame = tbgc::GCEnterFrame::current())
        frame->addAbortUnwind(this);
}

void CoreUnwindFrame::unwind() { m_core->setCallStack(m_callStack); }

} // namespace mvmplus

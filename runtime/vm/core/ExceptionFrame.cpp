#include "runtime/vm/core/ExceptionFrame.h"

#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

void ExceptionFrame::beginTryFrame(MvmCore* core)
{
    m_core = core;
    m_previous = core->exceptionFrame();
    if (!m_previous)
        core->initStackLimit();
    core->setExceptionFrame(this);
    m_savedCallStack = core->callStack();
    m_catchAction = kCatchSearchesHandlers;
    m_savedStackMemory = core->gc()->stackPosition();
    m_savedMethodFrame = core->currentMethodFrame();
}

void ExceptionFrame::unlink()
{
    // Frames leave the chain in strict nesting order; a frame that is no longer the head was
    // already passed by a catch further in and has nothing to restore.
    if (m_core->exceptionFrame() == this)
        m_core->setExceptionFrame(m_previous);
    m_core->gc()->stackPopTo(m_savedStackMemory);
    m_core->setCurrentMethodFrame(m_savedMethodFrame);
}

void ExceptionFrame::endTryFrame()
{
    if (!m_core)
        return;
    unlink();
    m_core = nullptr;
}

void ExceptionFrame::beginCatchFrame()
{
    if (!m_core)
        return;
    MvmCore* core = m_core;
    core->setCallStack(m_savedCallStack);
    unlink();
    m_core = nullptr;
    core->enterCatch(m_catchAction);
}

} // namespace mvmplus

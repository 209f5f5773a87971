/*
 * Maintains the core's chain of running frames: construction pushes a frame and destruction
 * restores the previous one, so frames must be destroyed in reverse order of construction.
 */
#include "runtime/vm/core/MethodFrame.h"

#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

MethodFrame::MethodFrame(MvmCore* core, MethodEnv* env)
    : m_previous(core->currentMethodFrame())
    , m_word(reinterpret_cast<uintptr_t>(env))
{
    // A compiled body links its frame first thing: its stack check runs here, before the link.
    core->checkStackForEnv(env);
    // Linked last: if the stack check throws, no destructor runs for this object, and a frame
    // linked earlier would stay in the chain.
    core->setCurrentMethodFrame(this);
}

MethodFrame::MethodFrame(MvmCore* core, CodeContext* context)
    : m_previous(core->currentMethodFrame())
    , m_word(reinterpret_cast<uintptr_t>(context) | kCodeContextBit | kDefaultNamespaceBit)
    , m_defaultXmlNamespace(core->publicNamespace())
{
    core->setCurrentMethodFrame(this);
}

MethodFrame::~MethodFrame() { core()->setCurrentMethodFrame(m_previous); }

// No core pointer is stored; it is reached through whichever object the word holds.
MvmCore* MethodFrame::core() const
{
    if (CodeContext* context = codeContext())
        return context->domainEnv()->core();
    return env()->core();
}

void MethodFrame::setDefaultXmlNamespace(Namespace* ns)
{
    m_defaultXmlNamespace = ns;
    m_word |= kDefaultNamespaceBit;
}

} // namespace mvmplus

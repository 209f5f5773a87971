/*
 * Keeps the core's call stack as a linked list of nodes: linking pushes a node at the head, and
 * its destructor puts the next node back. Linked nodes must therefore be destroyed in the reverse
 * order of linking. A non-null m_core marks a node as linked.
 */
#include "runtime/vm/core/CallStackNode.h"

#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/ScopeChain.h"

#include <cstring>

namespace mvmplus {

void CallStackNode::linkMethodFrame(
    MethodEnv* env, const void* frameValues, const uint8_t* frameTypes, const int32_t* codeOffset)
{
    MvmCore* core = env->core();
    // Resets every field first, so it must come before the assignments below, which it would
    // otherwise wipe out.
    prepareUnlinked(env->method());
    m_core = core;
    m_env = env;
    m_next = core->callStack();
    core->setCallStack(this);
    m_codeOffset = codeOffset;
    m_frameValues = frameValues;
    m_frameTypes = frameTypes;
    // The outermost node has depth 1; a node linked above one of depth 3 gets 4.
    m_depth = m_next ? m_next->m_depth + 1 : 1;
    // No line reported yet: the first one is the frame's entry line.
    m_line = -1;
}

namespace {

void takePendingSample(MvmCore* core)
{
    if (tbgc::Sampler* sampler = core->sampler())
        sampler->sampleIfDue();
}

} // namespace

CallStackNode::CallStackNode(MvmCore* core, String* pseudoName)
    : m_name(pseudoName)
{
    // m_core stays null here, so the destructor leaves the core's stack alone.
    if (!pseudoName)
        return;
    // Taken before the push, so that a due sample sees the stack without this frame.
    takePendingSample(core);
    m_core = core;
    m_next = core->callStack();
    core->setCallStack(this);
    m_depth = m_next ? m_next->m_depth + 1 : 1;
}

String* pseudoFrameName(MvmCore* core, const char* name)
{
    if (!core->sampler())
        return nullptr;
    takePendingSample(core);
    return core->findInternedUTF8(name, static_cast<int32_t>(std::strlen(name)));
}

void CallStackNode::visitValues(CallStackValueVisitor* visitor) const
{
    // Without a method or frame values nothing is visited, not even the scope chain.
    if (!m_info || !m_frameValues)
        return;
    const auto* frame = static_cast<const uint64_t*>(m_frameValues);
    for (int32_t i = m_info->getMethodSignature()->frameSize() - 1; i >= 0; --i)
        visitor->visit(m_info->boxSlot(frame, i, m_frameTypes));
    if (!m_env)
        return;
    const ScopeChain* scope = m_env->scope();
    // Without a scope chain the index starts at -1 and the loop does not run.
    for (int32_t i = scope ? scope->size() - 1 : -1; i >= 0; --i) {
        if (atomIsObject(scope->value(i)) && !atomIsNull(scope->value(i)))
            visitor->visit(scope->value(i));
    }
}

void CallStackNode::prepareUnlinked(MethodInfo* info)
{
    m_leading[0] = m_leading[1] = 0;
    m_core = nullptr;
    m_env = nullptr;
    m_info = info;
    m_next = nullptr;
    m_name = nullptr;
    m_codeOffset = nullptr;
    m_file = nullptr;
    m_frameValues = nullptr;
    m_frameTypes = nullptr;
    m_line = 0;
    m_depth = 0;
}

CallStackNode::~CallStackNode()
{
    if (!m_core)
        return;
    // Sampled while the node is still linked, so the sample includes the frame that is ending.
    takePendingSample(m_core);
    m_core->setCallStack(m_next);
    m_next = nullptr;
    m_core = nullptr;
}

} // namespace mvmplus

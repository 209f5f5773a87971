/*
 * Keeps the core's call stack as a linked list of nodes: linking pushes a node on top and
 * destruction pops it. Linked nodes must be destroyed in reverse order of linking, because the
 * destructor makes the node's own successor the top.
 */
#include "runtime/vm/builtins/CallStackNode.h"

#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/types/MethodEnv.h"

namespace mvmplus {

void CallStackNode::linkMethodFrame(
    MethodEnv* env, const void* frameValues, const uint8_t* frameTypes, const int32_t* codeOffset)
{
    MvmCore* core = env->core();
    // Clears every link field, so it has to run before the assignments below.
    prepareUnlinked(env->method());
    m_core = core;
    m_env = env;
    m_next = core->callStack();
    core->setCallStack(this);
    m_codeOffset = codeOffset;
    m_frameValues = frameValues;
    m_frameTypes = frameTypes;
    m_depth = m_next ? m_next->m_depth + 1 : 1;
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
    // A node that was only prepared has no core and leaves the stack untouched.
    if (!m_core)
        return;
    m_core->setCallStack(m_next);
    m_next = nullptr;
    m_core = nullptr;
}

} // namespace mvmplus

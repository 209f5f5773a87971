/*
 * Reads and writes the registers of a running call through its call stack node, with the method's
 * slot types deciding how raw frame words become atoms and back. The queries for values test
 * hasFrame() first, then read through slot() or write through store(). Register 0 is the receiver,
 * the parameters start at 1 and the locals follow them, so the parameter count fixes where the
 * locals begin.
 */
#include "runtime/vm/core/DebugFrame.h"

#include "runtime/vm/core/AbcInfo.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/VmDebugger.h"

#include <algorithm>

namespace mvmplus {

DebugFrame::DebugFrame(CallStackNode* node, VmDebugger* debugger, int32_t depth)
    : m_node(node)
    , m_debugger(debugger)
    , m_depth(depth)
{
}

MethodInfo* DebugFrame::method() const { return m_node->info(); }

bool DebugFrame::hasFrame() const { return m_node->info() && m_node->frameValues(); }

String* DebugFrame::methodName() const { return m_node->info() ? m_node->info()->getMethodName() : nullptr; }

String* DebugFrame::registerName(int32_t index) const
{
    return m_node->info() ? m_node->info()->registerName(index) : nullptr;
}

// Goes through the method without a null check, as frameSize() and slot() do, so callers test
// hasFrame() first.
int32_t DebugFrame::parameterCount() const { return m_node->info()->getMethodSignature()->paramCount(); }

int32_t DebugFrame::frameSize() const { return m_node->info()->getMethodSignature()->frameSize(); }

Atom DebugFrame::slot(int32_t index) const
{
    return m_node->info()->boxSlot(static_cast<const uint64_t*>(m_node->frameValues()), index, m_node->frameTypes());
}

bool DebugFrame::store(int32_t index, Atom value)
{
    if (index < 0 || index >= frameSize())
        return false;
    // The frame is the running call's own memory; the debugger writes it while the call is stopped.
    auto* frame = static_cast<uint64_t*>(const_cast<void*>(m_node->frameValues()));
    m_node->info()->unboxSlot(value, frame, index, m_node->frameTypes());
    return true;
}

bool DebugFrame::sourceLocation(SourceFile*& file, int32_t& line) const
{
    file = nullptr;
    line = 0;
    if (!hasFrame())
        return false;
    if (AbcInfo* info = m_debugger->abcInfoOf(m_node->info()->pool()))
        file = info->findSource(m_node->file());
    line = m_node->line();
    // The outputs may be partly filled when this is false, for example a valid line whose file was
    // not found.
    return line > 0 && file;
}

Atom DebugFrame::receiver() const
{
    if (!hasFrame() || frameSize() < 1)
        return undefinedAtom;
    return slot(0);
}

bool DebugFrame::arguments(std::vector<Atom>& out) const
{
    out.clear();
    if (!hasFrame())
        return false;
    // Register 0 takes one slot of the frame, hence the 1 taken off: with 3 parameters and a frame
    // of 3 slots, registers 1 and 2 are read.
    int32_t last = std::min(parameterCount(), frameSize() - 1);
    for (int32_t i = 1; i <= last; ++i)
        out.push_back(slot(i));
    return true;
}

bool DebugFrame::locals(std::vector<Atom>& out) const
{
    out.clear();
    if (!hasFrame())
        return false;
    MethodInfo* method = m_node->info();
    int32_t first = parameterCount() + 1;
    // With 2 parameters, 5 registers and a frame of 8 slots, registers 3 and 4 are read. A
    // register count of 0 gives an empty list.
    int32_t end = std::min(std::max(first, method->registerCount()), frameSize());
    bool tagsFirst = method->hasFlag(MethodInfo::kNeedActivation | MethodInfo::kNeedArguments);
    for (int32_t i = first; i < end; ++i) {
        Atom value = slot(i);
        // The activation or arguments object is kept as a bare pointer.
        if (i == first && tagsFirst && atomKind(value) == 0 && value)
            value |= kAtomObject;
        out.push_back(value);
    }
    return true;
}

bool DebugFrame::setArgument(int32_t index, Atom value)
{
    if (!hasFrame() || index < 1 || index > parameterCount())
        return false;
    return store(index, value);
}

bool DebugFrame::setLocal(int32_t index, Atom value)
{
    if (!hasFrame() || index < 0)
        return false;
    MethodInfo* method = m_node->info();
    if (index == 0 && method->hasFlag(MethodInfo::kNeedActivation | MethodInfo::kNeedArguments))
        return false;
    // Local 1 of a method with 2 parameters is register 4. The register count bounds it here, and
    // store() then checks it against the frame size.
    int32_t registerIndex = parameterCount() + 1 + index;
    if (registerIndex >= std::max(parameterCount() + 1, method->registerCount()))
        return false;
    return store(registerIndex, value);
}

} // namespace mvmplus

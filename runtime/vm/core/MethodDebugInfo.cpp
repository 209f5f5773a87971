/*
 * Builds a method's debug record as a single block, with the register names stored behind the
 * fixed fields, and later fills in names and line ranges. The creating function and the destructor
 * must agree on the number of name slots, which both derive from the register count.
 */
#include "runtime/vm/core/MethodDebugInfo.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <new>

namespace mvmplus {

MethodDebugInfo::MethodDebugInfo(MvmCore* core, int32_t registerCount, int32_t scopeCount, uint32_t size)
    : m_core(core)
    , m_size(size)
    , m_registerCount(registerCount)
    , m_scopeCount(scopeCount)
{
}

MethodDebugInfo* MethodDebugInfo::create(MvmCore* core, int32_t registerCount, int32_t scopeCount)
{
    registerCount = std::max(registerCount, 0);
    scopeCount = std::max(scopeCount, 0);
    // The class already declares one slot, so five registers add room for four more, and zero
    // registers still leave one.
    size_t names = std::max<size_t>(size_t(registerCount), 1);
    size_t bytes = sizeof(MethodDebugInfo) + sizeof(tbgc::GCMember<String>) * (names - 1);
    void* memory = GCVirtualObject::operator new(bytes, core->gc(), tbgc::kGCContainsPointers);
    auto* info = ::new (memory) MethodDebugInfo(core, registerCount, scopeCount, static_cast<uint32_t>(bytes));
    String* undefinedName = core->builtinString(kStrUndefined);
    // The constructor covers slot 0 only. The others lie past the declared array and must be
    // constructed before the loop below assigns to them.
    for (size_t i = 1; i < names; ++i)
        ::new (&info->m_registerNames[i]) tbgc::GCMember<String>();
    for (int32_t i = 0; i < registerCount; ++i)
        info->m_registerNames[i] = undefinedName;
    return info;
}

MethodDebugInfo::~MethodDebugInfo()
{
    size_t names = std::max<size_t>(size_t(m_registerCount), 1);
    // Slot 0 is left out because it is destroyed as an ordinary member.
    for (size_t i = 1; i < names; ++i)
        m_registerNames[i].~GCMember<String>();
}

void MethodDebugInfo::recordLine(int32_t line, int32_t offset)
{
    if (!m_firstLine || line < m_firstLine)
        m_firstLine = line;
    if (!m_lastLine || line > m_lastLine)
        m_lastLine = line;
    if (!m_lowestOffset || offset < m_lowestOffset)
        m_lowestOffset = offset;
}

String* MethodDebugInfo::registerName(int32_t index) const
{
    if (index < 0 || index >= m_registerCount)
        return m_core->builtinString(kStrUndefined);
    return m_registerNames[index];
}

void MethodDebugInfo::setRegisterName(int32_t index, String* name)
{
    if (index < 0 || index >= m_registerCount || !name)
        return;
    String* undefinedName = m_core->builtinString(kStrUndefined);
    // Compares pointers with the core's built-in string, so the first name given stays and later
    // ones are ignored.
    if (m_registerNames[index] != undefinedName)
        return;
    m_registerNames[index] = m_core->internString(name);
}

} // namespace mvmplus

/*
 * Bounded storage for the sealed member names of an inline traits record, filled in order by
 * appends and read back by index.
 */
#include "runtime/telemetry/Amf3Traits.h"

#include <new>

namespace tapestry {

// The array is sized from the clamped m_capacity, which therefore must stay declared before
// m_memberNames; a count of -3 gives 0 places.
Amf3TraitsRecord::Amf3TraitsRecord(std::unique_ptr<char[]> className, int32_t capacity, int32_t flags)
    : m_className(std::move(className))
    , m_capacity(capacity < 0 ? 0 : capacity)
    , m_flags(flags)
    , m_memberNames(new (std::nothrow) std::unique_ptr<char[]>[static_cast<size_t>(m_capacity)])
{
}

const char* Amf3TraitsRecord::memberName(int32_t index) const
{
    if (!m_memberNames || index < 0 || index >= m_memberCount)
        return nullptr;
    return m_memberNames[static_cast<size_t>(index)].get();
}

void Amf3TraitsRecord::appendMemberName(std::unique_ptr<char[]>& name)
{
    if (!m_memberNames || m_memberCount >= m_capacity)
        return;
    m_memberNames[static_cast<size_t>(m_memberCount++)] = std::move(name);
}

} // namespace tapestry

#include "runtime/vm/core/RandomEvictionCache.h"

namespace mvmplus {

tbgc::GCObject* RandomEvictionCache::add(tbgc::GCObject* object)
{
    tbgc::GCObject* evicted = nullptr;
    uint32_t count = m_entries.length();
    if (m_limit && count >= m_limit && count) {
        // xorshift32: any uniform choice serves.
        m_random ^= m_random << 13;
        m_random ^= m_random >> 17;
        m_random ^= m_random << 5;
        uint32_t victim = m_random % count;
        evicted = m_entries.get(victim);
        m_entries.removeAt(victim);
    }
    m_entries.add(object);
    return evicted;
}

void RandomEvictionCache::setLimit(uint32_t limit)
{
    m_entries.clear();
    m_limit = limit;
}

} // namespace mvmplus

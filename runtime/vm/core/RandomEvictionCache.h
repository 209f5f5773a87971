#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

// Keeps recently built objects alive (bindings, metadata, signatures that are otherwise held
// weakly): a bounded list that evicts a random entry when full. A limit of 0 means unbounded.
class RandomEvictionCache : public tbgc::GCObject {
public:
    RandomEvictionCache(tbgc::GC* gc, uint32_t limit)
        : m_entries(gc, 4)
        , m_limit(limit)
    {
    }

    // Adds an object; returns the evicted one, or null.
    tbgc::GCObject* add(tbgc::GCObject* object);
    // Empties the cache and sets the limit.
    void setLimit(uint32_t limit);
    void clear() { m_entries.clear(); }
    uint32_t count() const { return m_entries.length(); }
    uint32_t limit() const { return m_limit; }
    bool contains(const tbgc::GCObject* object) const
    {
        return m_entries.indexOf(const_cast<tbgc::GCObject*>(object)) >= 0;
    }

private:
    GCList<tbgc::GCObject> m_entries;
    uint32_t m_limit;
    uint32_t m_random = 0x9e3779b9u;
};

} // namespace mvmplus

#pragma once

#include "runtime/foundation/memory/PointerHashtable.h"

#include <cstdint>

namespace mvmplus {

// The sampler's table from each live sampled object to the id of its recorded allocation: the
// collector's open-addressing pointer table (rotation hash, steps 1, 2, 3 ..., tombstones, growth at
// three quarters counting tombstones, shrink to half below a fifth live, never below 16 slots by
// shrinking) with the 64-bit ids inline as its values. Ids are never 0, so 0 reads as "none".
class AllocationIdTable {
public:
    static_assert(sizeof(void*) == sizeof(uint64_t), "ids are kept in the pointer table's value words");

    explicit AllocationIdTable(uint32_t capacity)
        : m_table(capacity)
    {
    }

    // The id of the object's allocation, 0 when none was recorded.
    uint64_t find(const void* object) const { return reinterpret_cast<uintptr_t>(m_table.get(object)); }
    // Inserts or replaces.
    void put(const void* object, uint64_t id) { m_table.put(object, reinterpret_cast<void*>(uintptr_t(id))); }
    // The removed id, or 0 when the object was absent.
    uint64_t remove(const void* object, bool allowShrink)
    {
        return reinterpret_cast<uintptr_t>(m_table.remove(object, allowShrink));
    }
    // The object's slot, or the empty slot where its probe path ends.
    uint32_t findSlot(const void* object) const { return m_table.findSlot(reinterpret_cast<uintptr_t>(object)); }

    uint32_t capacity() const { return m_table.capacity(); }
    // Slots holding a live or a deleted key.
    uint32_t count() const { return m_table.occupied(); }
    uint32_t deleted() const { return m_table.deleted(); }
    void clear() { m_table.clear(); }

private:
    tbgc::PointerHashtable m_table;
};

} // namespace mvmplus

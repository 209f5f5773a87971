#include "runtime/player/AtomicSlotTable.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <new>

namespace tapestry {

AtomicSlotTable::~AtomicSlotTable()
{
    delete[] m_slots.load();
    for (Slot* array : m_retired)
        delete[] array;
}

bool AtomicSlotTable::grow()
{
    uint32_t capacity = m_capacity.load();
    if (capacity + kGrowth > kMaxCapacity)
        tbgc::abortTooLarge();
    uint32_t newCapacity = capacity + kGrowth;
    Slot* grown = new (std::nothrow) Slot[newCapacity];
    if (!grown)
        return false;
    Slot* old = m_slots.load();
    for (uint32_t i = 0; i < newCapacity; ++i)
        grown[i].store(i < capacity ? old[i].load() : nullptr);
    m_slots.store(grown);
    m_capacity.store(newCapacity);
    // A walk may still read the old array.
    if (m_activeIterations.load() > 0)
        m_retired.push_back(old);
    else
        delete[] old;
    return true;
}

bool AtomicSlotTable::add(void* entry)
{
    if (m_holes.load() && m_activeIterations.load() == 0)
        compact();
    if (m_used.load() == m_capacity.load() && !grow())
        return false;
    Slot* slots = m_slots.load();
    uint32_t index = m_used.load();
    if (m_holes.load()) {
        uint32_t capacity = m_capacity.load();
        index = 0;
        for (uint32_t i = 1; i < capacity; ++i) {
            if (!slots[i].load()) {
                index = i;
                break;
            }
        }
    }
    slots[index].store(entry);
    m_used.fetch_add(1);
    return true;
}

bool AtomicSlotTable::remove(void* entry)
{
    Slot* slots = m_slots.load();
    uint32_t capacity = m_capacity.load();
    for (uint32_t i = 0; i < capacity; ++i) {
        if (slots[i].load() != entry)
            continue;
        if (m_startCursor.load() == i) {
            uint32_t next = 0;
            for (uint32_t k = i + 1; k < capacity; ++k) {
                if (slots[k].load()) {
                    next = k;
                    break;
                }
            }
            m_startCursor.store(next);
        }
        // Holes are marked before the count drops (entries remain above the cleared slot), so a walk
        // that sees the lower count also sees the holes and reads up to the capacity.
        uint32_t used = m_used.load();
        if (i + 1 != used)
            m_holes.store(true);
        slots[i].store(nullptr);
        m_used.store(used - 1);
        return true;
    }
    return false;
}

bool AtomicSlotTable::contains(void* entry) const
{
    if (!entry)
        return false;
    Slot* slots = m_slots.load();
    uint32_t capacity = m_capacity.load();
    for (uint32_t i = 0; i < capacity; ++i) {
        if (slots[i].load() == entry)
            return true;
    }
    return false;
}

void AtomicSlotTable::compact()
{
    Slot* slots = m_slots.load();
    uint32_t capacity = m_capacity.load();
    uint32_t cursor = m_startCursor.load();
    uint32_t free = 0;
    for (uint32_t i = 0; i < capacity; ++i) {
        void* entry = slots[i].load();
        if (!entry)
            continue;
        if (i != free) {
            slots[free].store(entry);
            slots[i].store(nullptr);
            if (cursor == i)
                m_startCursor.store(free);
        }
        ++free;
    }
    m_holes.store(false);
}

void AtomicSlotTable::beginIteration() { m_activeIterations.fetch_add(1); }

void AtomicSlotTable::endIteration()
{
    if (m_activeIterations.fetch_sub(1) != 1)
        return;
    for (Slot* array : m_retired)
        delete[] array;
    m_retired.clear();
    if (m_holes.load())
        compact();
}

AtomicSlotTable::Iteration::~Iteration()
{
    m_lock(m_lockObject);
    m_table.endIteration();
    m_unlock(m_lockObject);
}

void* AtomicSlotTable::Iteration::next()
{
    // The bound before the array: growth stores the new array before its capacity, so the array read
    // second is at least as large as the bound read first.
    uint32_t used = m_table.m_used.load();
    uint32_t end = m_table.m_holes.load() ? m_table.m_capacity.load() : used;
    Slot* slots = m_table.m_slots.load();
    if (!m_wrapped) {
        while (m_position < end) {
            if (void* entry = slots[m_position++].load())
                return entry;
        }
        m_wrapped = true;
        m_position = 0;
    }
    while (m_position < m_start) {
        if (void* entry = slots[m_position++].load())
            return entry;
    }
    return nullptr;
}

} // namespace tapestry

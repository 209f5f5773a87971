#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace tapestry {

// A table of pointers that can be walked without its owner's lock while entries are added and removed
// under it. A removal leaves a null slot (and marks the table as having holes when it was not the last
// entry); the table is compacted only when no walk is active, so a walk never skips or repeats an entry
// because of another's removal. Slot arrays replaced by growth during a walk are kept until the last
// walk ends. add, remove and compact are called with the owner's lock held; Iteration takes it only
// at its start and end.
class AtomicSlotTable {
public:
    static constexpr uint32_t kGrowth = 4;
    static constexpr uint32_t kMaxCapacity = 1u << 30;

    AtomicSlotTable() = default;
    ~AtomicSlotTable();
    AtomicSlotTable(const AtomicSlotTable&) = delete;
    AtomicSlotTable& operator=(const AtomicSlotTable&) = delete;

    // Adds the entry; false when a larger slot array could not be had. Growth past kMaxCapacity is a
    // fatal stop.
    bool add(void* entry);
    // Clears the entry's slot; false when the table does not hold it.
    bool remove(void* entry);
    bool contains(void* entry) const;
    // Moves every entry down into the lowest free slot, keeping their order.
    void compact();

    uint32_t used() const { return m_used.load(); }
    uint32_t capacity() const { return m_capacity.load(); }
    bool hasHoles() const { return m_holes.load(); }
    uint32_t startCursor() const { return m_startCursor.load(); }
    int32_t activeIterations() const { return m_activeIterations.load(); }

    // A walk over the entries from the start cursor to the end, then from slot 0 up to the start
    // cursor. The lock is the one that guards add and remove.
    class Iteration {
    public:
        template <typename Lock> Iteration(AtomicSlotTable& table, Lock& lock);
        ~Iteration();
        Iteration(const Iteration&) = delete;
        Iteration& operator=(const Iteration&) = delete;

        // The next entry, or null at the end.
        void* next();

    private:
        AtomicSlotTable& m_table;
        void (*m_lock)(void*);
        void (*m_unlock)(void*);
        void* m_lockObject;
        uint32_t m_start;
        uint32_t m_position;
        bool m_wrapped = false;
    };

private:
    using Slot = std::atomic<void*>;

    void beginIteration();
    // Returns with the lock held by the caller: compacts and frees retired arrays after the last walk.
    void endIteration();
    bool grow();

    std::atomic<Slot*> m_slots { nullptr };
    std::atomic<uint32_t> m_used { 0 };
    std::atomic<uint32_t> m_capacity { 0 };
    std::atomic<int32_t> m_activeIterations { 0 };
    std::atomic<bool> m_holes { false };
    std::atomic<uint32_t> m_startCursor { 0 };
    // Arrays replaced while a walk was active.
    std::vector<Slot*> m_retired;
};

template <typename Lock>
AtomicSlotTable::Iteration::Iteration(AtomicSlotTable& table, Lock& lock)
    : m_table(table)
    , m_lock([](void* object) { static_cast<Lock*>(object)->lock(); })
    , m_unlock([](void* object) { static_cast<Lock*>(object)->unlock(); })
    , m_lockObject(&lock)
{
    m_lock(m_lockObject);
    m_table.beginIteration();
    m_start = m_table.m_startCursor.load();
    m_unlock(m_lockObject);
    m_position = m_start;
}

} // namespace tapestry

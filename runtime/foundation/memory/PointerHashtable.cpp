/*
 * Maps pointers to values in one open-addressed array. Key 0 marks an empty slot and key 1 a
 * deleted one, so put and remove ignore those two keys. m_occupied counts live and deleted slots
 * together. put grows or tidies the table through resize, remove may shrink it, and rehash moves
 * the live entries to a fresh array.
 */
#include "runtime/foundation/memory/PointerHashtable.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <cstring>

namespace tbgc {

namespace {

uint32_t hashOf(uintptr_t key, uint32_t capacity)
{
    // Aligned pointers share low zero bits, so these are rotated out of the index: 0x1008 with
    // capacity 32 gives 0x201, then slot 1.
    uintptr_t rotated = (key >> 3) | (key << (sizeof(uintptr_t) * 8 - 3));
    return static_cast<uint32_t>(rotated) & (capacity - 1);
}

void* allocEntries(uint32_t capacity, bool canFail)
{
    uint32_t flags = kFixedZero | (canFail ? uint32_t(kFixedCanFail) : 0u);
    return GCHeap::instance()->fixedMalloc().alloc(size_t(capacity) * 2 * sizeof(void*), flags);
}

} // namespace

PointerHashtable::PointerHashtable(uint32_t capacity)
    : m_capacity(kMinimumCapacity)
{
    while (m_capacity < capacity)
        m_capacity *= 2;
    m_entries = static_cast<Entry*>(allocEntries(m_capacity, false));
}

PointerHashtable::~PointerHashtable() { clear(); }

void PointerHashtable::clear()
{
    if (m_entries && GCHeap::instance())
        GCHeap::instance()->fixedMalloc().free(m_entries);
    m_entries = nullptr;
    // With capacity 0, get, put and remove return at once.
    m_capacity = 0;
    m_occupied = m_deleted = 0;
}

uint32_t PointerHashtable::findSlot(uintptr_t key) const
{
    uint32_t mask = m_capacity - 1;
    uint32_t slot = hashOf(key, m_capacity);
    // The step grows by one, so from slot 5 the probe visits 6, 8 and 11, a sequence that reaches
    // every slot of a power-of-two table. Deleted slots are passed over; the loop can end because
    // put keeps some slots empty.
    for (uint32_t step = 1; m_entries[slot].key != key && m_entries[slot].key != 0; ++step)
        slot = (slot + step) & mask;
    return slot;
}

void* PointerHashtable::get(const void* key) const
{
    if (!m_capacity)
        return nullptr;
    const Entry& entry = m_entries[findSlot(reinterpret_cast<uintptr_t>(key))];
    return entry.key ? entry.value : nullptr;
}

void PointerHashtable::put(const void* keyPointer, void* value)
{
    auto key = reinterpret_cast<uintptr_t>(keyPointer);
    if (key <= 1 || !m_capacity)
        return;
    // The whole probe path is searched first, or reusing a deleted slot could store the key twice.
    uint32_t slot = findSlot(key);
    if (m_entries[slot].key == key) {
        m_entries[slot].value = value;
        return;
    }
    // Reuse the first deleted slot on the probe path.
    uint32_t mask = m_capacity - 1;
    uint32_t probe = hashOf(key, m_capacity);
    for (uint32_t step = 1; m_entries[probe].key != 0; ++step) {
        if (m_entries[probe].key == 1) {
            m_entries[probe] = { value, key };
            --m_deleted;
            return;
        }
        probe = (probe + step) & mask;
    }
    // Deleted slots count too, as they lengthen probes; at capacity 32 the resize comes at 24. It
    // replaces the array, so the slot must be looked up again.
    if (m_occupied * 4 >= m_capacity * 3) {
        resize(false);
        slot = findSlot(key);
    }
    m_entries[slot] = { value, key };
    ++m_occupied;
}

void* PointerHashtable::remove(const void* keyPointer, bool mayShrink)
{
    auto key = reinterpret_cast<uintptr_t>(keyPointer);
    if (key <= 1 || !m_capacity)
        return nullptr;
    Entry& entry = m_entries[findSlot(key)];
    if (entry.key != key)
        return nullptr;
    void* value = entry.value;
    // An empty key here would cut the probe paths that run through this slot.
    entry = { nullptr, 1 };
    ++m_deleted;
    if (mayShrink && (m_occupied - m_deleted) * 5 < m_capacity)
        resize(true);
    return value;
}

void PointerHashtable::resize(bool shrinking)
{
    GCHeap* heap = GCHeap::instance();
    if (shrinking && heap && heap->status() == HeapStatus::Aborting)
        return;
    uint32_t live = liveCount();
    uint32_t capacity = m_capacity;
    // With capacity 32 and 24 occupied slots, 20 live ones double it, while 10 keep it at 32 and
    // the rehash just sheds the deleted ones.
    if (live * 2 > m_capacity)
        capacity = m_capacity * 2;
    else if (m_capacity > kMinimumCapacity && live * 5 < m_capacity)
        capacity = m_capacity / 2;
    rehash(capacity, shrinking);
}

bool PointerHashtable::rehash(uint32_t capacity, bool mayFail)
{
    // Allocated before anything changes, so on failure the old array stays in use.
    auto* entries = static_cast<Entry*>(allocEntries(capacity, mayFail));
    if (!entries)
        return false;
    Entry* old = m_entries;
    uint32_t oldCapacity = m_capacity;
    m_entries = entries;
    m_capacity = capacity;
    m_occupied = m_deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].key > 1) {
            m_entries[findSlot(old[i].key)] = old[i];
            ++m_occupied;
        }
    }
    GCHeap::instance()->fixedMalloc().free(old);
    return true;
}

} // namespace tbgc

#pragma once

#include <cstddef>
#include <cstdint>

namespace tbgc {

// An open-addressing table from addresses to values. Key 0 marks an empty slot and key 1 a
// deleted one; probing steps 1, 2, 3 ... from the key rotated right by 3 bits. The entries live
// in FixedMalloc memory and are not scanned by the collector.
class PointerHashtable {
public:
    static constexpr uint32_t kMinimumCapacity = 16;

    explicit PointerHashtable(uint32_t capacity = kMinimumCapacity);
    ~PointerHashtable();
    PointerHashtable(const PointerHashtable&) = delete;
    PointerHashtable& operator=(const PointerHashtable&) = delete;

    void* get(const void* key) const;
    void put(const void* key, void* value);
    // Returns the value that was stored, or null.
    void* remove(const void* key, bool mayShrink = true);
    // The key's slot, or the first empty slot of its probe path.
    uint32_t findSlot(uintptr_t key) const;
    // Grows, shrinks or keeps the capacity by the live count (see the .cpp). A rebuild on the way to
    // a shrink may fail and is skipped while the heap aborts; one for a new entry must succeed.
    void resize(bool shrinking);
    // Drops every entry and the array.
    void clear();

    uint32_t capacity() const { return m_capacity; }
    uint32_t occupied() const { return m_occupied; }
    uint32_t deleted() const { return m_deleted; }
    uint32_t liveCount() const { return m_occupied - m_deleted; }

    template <class Fn> void forEach(Fn&& fn) const
    {
        for (uint32_t i = 0; i < m_capacity; ++i) {
            if (m_entries[i].key > 1)
                fn(reinterpret_cast<void*>(m_entries[i].key), m_entries[i].value);
        }
    }

private:
    struct Entry {
        void* value;
        uintptr_t key;
    };
    // Rebuilds the entries at the capacity; only a may-fail rebuild can fail (false, table unchanged).
    bool rehash(uint32_t capacity, bool mayFail);

    Entry* m_entries;
    uint32_t m_capacity;
    uint32_t m_occupied = 0;
    uint32_t m_deleted = 0;
};

} // namespace tbgc

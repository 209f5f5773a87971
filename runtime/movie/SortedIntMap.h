#pragma once

#include <cstdint>

namespace tapestry {

// A small ordered map from signed 32-bit keys to word values (integers or pointers), held as two
// parallel arrays sorted by key, for lookups of the nearest key below or above a given one. A plain
// structure embedded in its owner: init before use; destroy (or the destructor) frees the arrays.
class SortedIntMap {
public:
    SortedIntMap() = default;
    ~SortedIntMap() { destroy(); }
    SortedIntMap(const SortedIntMap&) = delete;
    SortedIntMap& operator=(const SortedIntMap&) = delete;

    // Count 0 with room for capacity entries (no arrays for 0). initLarge: capacity 1024.
    void init(int32_t capacity);
    void initLarge() { init(1024); }
    // Frees both arrays; capacity and count become 0.
    void destroy();
    // Count 0; the arrays are kept.
    void clear() { m_count = 0; }
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }

    // The key's index, or -(insertion point) - 1 when it is absent.
    int32_t search(int32_t key) const;
    // The value the key had, or 0 when the key is new.
    uintptr_t insert(int32_t key, uintptr_t value);
    bool contains(int32_t key) const { return search(key) >= 0; }
    // -1 outside [0, count).
    int32_t keyAt(int32_t index) const;
    // 0 outside [0, count).
    uintptr_t valueAt(int32_t index) const;
    // The index of the key, else of the greatest smaller key; -1 when there is none.
    int32_t floorIndex(int32_t key) const;
    // The index of the key, else of the smallest greater key; count when there is none.
    int32_t ceilingIndex(int32_t key) const;

private:
    // Capacity 0 becomes 4, else doubles; a size that does not fit in 32 bits stops the process.
    void grow();

    int32_t* m_keys = nullptr;
    uintptr_t* m_values = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
};

} // namespace tapestry

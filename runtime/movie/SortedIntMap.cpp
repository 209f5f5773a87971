/*
 * Keeps int32 keys and word values in two parallel arrays sorted by key. Lookups are binary
 * searches, and the nearest-key queries, contains and the middle insert all decode the one result
 * of search. Inserting writes at the end when the key exceeds the last one, and otherwise shifts
 * both arrays to open a gap. Both arrays share one count and one capacity, so each change has to
 * touch them together.
 */
#include "runtime/movie/SortedIntMap.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

namespace {

template <class T> T* allocateArray(int64_t capacity)
{
    // The product is formed in 64 bits so that the 32-bit limit is tested on the true byte count.
    uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(T);
    if (capacity < 0 || bytes > UINT32_MAX)
        tbgc::abortTooLarge();
    return static_cast<T*>(tbgc::sysAlloc(bytes));
}

} // namespace

void SortedIntMap::init(int32_t capacity)
{
    // Frees what an earlier init left, so a map can be initialised again.
    destroy();
    if (capacity > 0) {
        m_keys = allocateArray<int32_t>(capacity);
        m_values = allocateArray<uintptr_t>(capacity);
        m_capacity = capacity;
    }
}

void SortedIntMap::destroy()
{
    tbgc::sysFreeIfSet(m_keys);
    tbgc::sysFreeIfSet(m_values);
    m_keys = nullptr;
    m_values = nullptr;
    m_capacity = 0;
    m_count = 0;
}

int32_t SortedIntMap::search(int32_t key) const
{
    int32_t lo = 0;
    int32_t hi = m_count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (m_keys[mid] < key)
            lo = mid + 1;
        else if (m_keys[mid] > key)
            hi = mid - 1;
        else
            return mid;
    }
    // The extra 1 keeps insertion point 0 apart from index 0. With keys 10, 20, 30, searching 25
    // ends at lo 2 and gives -3, and searching 5 gives -1.
    return -lo - 1;
}

void SortedIntMap::grow()
{
    int64_t capacity = m_capacity ? int64_t(m_capacity) * 2 : 4;
    if (capacity > INT32_MAX)
        tbgc::abortTooLarge();
    int32_t* keys = allocateArray<int32_t>(capacity);
    uintptr_t* values = allocateArray<uintptr_t>(capacity);
    if (m_count) {
        std::memcpy(keys, m_keys, sizeof(int32_t) * m_count);
        std::memcpy(values, m_values, sizeof(uintptr_t) * m_count);
    }
    tbgc::sysFreeIfSet(m_keys);
    tbgc::sysFreeIfSet(m_values);
    m_keys = keys;
    m_values = values;
    m_capacity = static_cast<int32_t>(capacity);
}

uintptr_t SortedIntMap::insert(int32_t key, uintptr_t value)
{
    // Keys arriving in ascending order take this path, with no search and no move.
    if (!m_count || key > m_keys[m_count - 1]) {
        if (m_count == m_capacity)
            grow();
        m_keys[m_count] = key;
        m_values[m_count] = value;
        ++m_count;
        return 0;
    }
    int32_t index = search(key);
    if (index >= 0) {
        uintptr_t old = m_values[index];
        m_values[index] = value;
        return old;
    }
    // Growing keeps the order of the entries, so this insertion point stays valid after it.
    index = -index - 1;
    if (m_count == m_capacity)
        grow();
    std::memmove(m_keys + index + 1, m_keys + index, sizeof(int32_t) * (m_count - index));
    std::memmove(m_values + index + 1, m_values + index, sizeof(uintptr_t) * (m_count - index));
    m_keys[index] = key;
    m_values[index] = value;
    ++m_count;
    return 0;
}

int32_t SortedIntMap::keyAt(int32_t index) const { return index >= 0 && index < m_count ? m_keys[index] : -1; }

uintptr_t SortedIntMap::valueAt(int32_t index) const { return index >= 0 && index < m_count ? m_values[index] : 0; }

int32_t SortedIntMap::floorIndex(int32_t key) const
{
    int32_t index = search(key);
    // With keys 10, 20, 30, a search for 25 gives -3, so the floor is 3 - 2 = 1, key 20; 5 gives
    // -1 and then -1.
    return index >= 0 ? index : -index - 2;
}

int32_t SortedIntMap::ceilingIndex(int32_t key) const
{
    int32_t index = search(key);
    return index >= 0 ? index : -index - 1;
}

} // namespace tapestry

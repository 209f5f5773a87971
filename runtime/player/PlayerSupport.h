#pragma once

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {

// A growable list of pointers (the player keeps several, of different element types). Growing to
// n items past the capacity makes the capacity the next multiple of twice the old capacity above n
// (n itself from an empty list); the items are kept.
template <typename T> class GrowablePointerList {
public:
    GrowablePointerList() = default;
    ~GrowablePointerList() { tbgc::sysFreeIfSet(m_items); }
    GrowablePointerList(const GrowablePointerList&) = delete;
    GrowablePointerList& operator=(const GrowablePointerList&) = delete;

    // Makes room for n items and sets the count to n (new items are null). A capacity past what the
    // system allocator takes stops the process.
    void reserve(int32_t n)
    {
        if (n < 0)
            return;
        if (n > m_capacity) {
            int64_t capacity = m_capacity == 0 ? n : (int64_t(n) / (2 * int64_t(m_capacity)) + 1) * 2 * m_capacity;
            if (capacity * int64_t(sizeof(T*)) > INT32_MAX)
                tbgc::abortTooLarge();
            auto** items = static_cast<T**>(tbgc::sysAlloc(static_cast<size_t>(capacity) * sizeof(T*)));
            std::memset(items, 0, static_cast<size_t>(capacity) * sizeof(T*));
            if (m_count)
                std::memcpy(items, m_items, static_cast<size_t>(m_count) * sizeof(T*));
            tbgc::sysFreeIfSet(m_items);
            m_items = items;
            m_capacity = static_cast<int32_t>(capacity);
        }
        m_count = n;
    }
    T* at(int32_t index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }
    void set(int32_t index, T* item)
    {
        if (index >= 0 && index < m_count)
            m_items[index] = item;
    }
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }

private:
    T** m_items = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// The states of the touch points in play, kept sorted by touch id.
template <typename State> class TouchPointMap {
public:
    // The index of the id, or the ones' complement of where it would be inserted.
    int32_t indexOf(int32_t id) const
    {
        int32_t low = 0;
        int32_t high = static_cast<int32_t>(m_entries.size()) - 1;
        while (low <= high) {
            int32_t middle = (low + high) >> 1;
            int32_t found = m_entries[static_cast<size_t>(middle)].id;
            if (found < id)
                low = middle + 1;
            else if (found > id)
                high = middle - 1;
            else
                return middle;
        }
        return ~low;
    }
    // Stores the state of the id; answers the state it replaced (a default state for a new id).
    State put(int32_t id, State state)
    {
        int32_t index = indexOf(id);
        if (index >= 0) {
            State old = m_entries[static_cast<size_t>(index)].state;
            m_entries[static_cast<size_t>(index)].state = state;
            return old;
        }
        m_entries.insert(m_entries.begin() + ~index, Entry { id, state });
        return State {};
    }
    int32_t size() const { return static_cast<int32_t>(m_entries.size()); }
    int32_t idAt(int32_t index) const { return m_entries[static_cast<size_t>(index)].id; }

private:
    struct Entry {
        int32_t id;
        State state;
    };
    std::vector<Entry> m_entries;
};

// The value of an fscommand's boolean argument: a decimal number is true when it is not 0; any other
// text is true when it is "true" or "yes" in any ASCII case.
bool parseBooleanText(const char* text);

// The description of a failed remoting call's "NetConnection.Call.Failed" event: "HTTP: Status "
// and the HTTP status, or "HTTP: Failed" without a status (0).
std::string remotingFailureDescription(int32_t httpStatus);

} // namespace tapestry

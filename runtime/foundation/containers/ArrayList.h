#pragma once

#include <cstdint>

namespace tapestry {

// A growable array of pointers. It starts with 24 slots and grows by three quarters plus 8, in
// multiples of 8. Bad indexes give null, -1 or false and change nothing.
class ArrayList {
public:
    ArrayList();
    ~ArrayList();
    ArrayList(const ArrayList&) = delete;
    ArrayList& operator=(const ArrayList&) = delete;

    // Makes room for n items: nothing when the capacity suffices, else the capacity becomes
    // (max(n, capacity x 7 / 4) + 8) rounded down to a multiple of 8.
    void reserve(int32_t n);
    void* get(int32_t index) const;
    int32_t indexOf(const void* item) const;
    // Stores the item and returns the one it replaced; null out of range.
    void* exchange(int32_t index, void* item);
    // Valid for 0 <= index <= count.
    bool insertAt(int32_t index, void* item);
    // The new item's index, or -1.
    int32_t append(void* item);
    // Valid for 0 <= index < count; returns the removed item.
    void* removeAt(int32_t index);

    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }

private:
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    void** m_data = nullptr;
};

} // namespace tapestry

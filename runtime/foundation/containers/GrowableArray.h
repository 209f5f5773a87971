#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace tapestry {

// The runtime's growable array of values of one type: items, count and capacity. Growing to n
// takes capacity n from an empty array, else the smallest multiple of twice the old capacity that
// is above n. With plainCopy the storage moves with block copies (all old capacity slots), else the
// first count elements are moved one by one. Elements are not destroyed when the array goes.
template <class T> class Array {
    static_assert(std::is_trivially_destructible_v<T>, "the array does not destroy its elements");

public:
    explicit Array(uint32_t capacity = 0, bool plainCopy = std::is_trivially_copyable_v<T>)
        : m_plainCopy(plainCopy && std::is_trivially_copyable_v<T>)
    {
        if (capacity)
            reallocate(capacity);
    }
    virtual ~Array() { std::free(m_items); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    T* items() { return m_items; }
    T& operator[](uint32_t i) { return m_items[i]; }
    const T& operator[](uint32_t i) const { return m_items[i]; }

    // Grows as the class says when the capacity is below n; then count = n. Slots beyond the old
    // count are value-initialised.
    void setLength(uint32_t n)
    {
        if (m_capacity < n) {
            uint32_t grown = m_capacity == 0 ? n : (n / (2 * m_capacity) + 1) * 2 * m_capacity;
            reallocate(grown);
        }
        for (uint32_t i = m_count; i < n; ++i)
            new (&m_items[i]) T();
        m_count = n;
    }
    // Before index i when i < count (shifting the rest up one place), else at i (count i + 1).
    void insertAt(uint32_t i, const T& value)
    {
        if (i < m_count) {
            setLength(m_count + 1);
            for (uint32_t k = m_count - 1; k > i; --k)
                m_items[k] = std::move(m_items[k - 1]);
        } else {
            setLength(i + 1);
        }
        m_items[i] = value;
    }
    void append(const T& value) { insertAt(m_count, value); }
    void removeAt(uint32_t i) { removeRange(i, i); }
    // Removes the elements first to last inclusive.
    void removeRange(uint32_t first, uint32_t last)
    {
        if (first > last || last >= m_count)
            return;
        uint32_t removed = last - first + 1;
        for (uint32_t k = first; k + removed < m_count; ++k)
            m_items[k] = std::move(m_items[k + removed]);
        m_count -= removed;
    }
    T removeLast()
    {
        T value = m_items[m_count - 1];
        --m_count;
        return value;
    }

private:
    void reallocate(uint32_t capacity)
    {
        T* items = static_cast<T*>(std::calloc(capacity, sizeof(T)));
        if (!items)
            throw std::bad_alloc();
        if (m_items) {
            if (m_plainCopy) {
                if constexpr (std::is_trivially_copyable_v<T>)
                    std::memcpy(static_cast<void*>(items), m_items, size_t(m_capacity) * sizeof(T));
            } else {
                for (uint32_t i = 0; i < m_count; ++i)
                    new (&items[i]) T(std::move(m_items[i]));
            }
            std::free(m_items);
        }
        m_items = items;
        m_capacity = capacity;
    }

    T* m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    bool m_plainCopy;
};

} // namespace tapestry

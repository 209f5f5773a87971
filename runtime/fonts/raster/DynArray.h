#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"

#include <cstddef>
#include <cstdint>

namespace tapestry::fonts {

// A growable array of fixed-size elements copied in and out by value, through the engine's allocator.
// Failures go to the array's error word (module 43; the first error stays) and leave the array usable.
class DynArray {
public:
    static constexpr uint32_t kGrowthStep = 10;

    void init(FontAllocator& memory, int32_t& errorWord, uint32_t elementSize);
    // Grows the storage to n elements; false (class 1) keeps the old storage.
    bool setCapacity(uint32_t n);
    // Grows the capacity when needed, then sets the count.
    bool setCount(uint32_t n);
    // Appends a copy; a failed growth drops the element.
    bool push(const void* element);
    bool insert(uint32_t index, const void* element);
    void remove(uint32_t index);
    // The element, or element 0 with a class 2 error when the index is not below the count.
    void* at(uint32_t index);
    void clear() { m_count = 0; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    void* data() const { return m_storage; }
    // Frees the storage and empties the array.
    void finalize();

private:
    FontAllocator* m_memory = nullptr;
    int32_t* m_errorWord = nullptr;
    uint32_t m_elementSize = 0;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint8_t* m_storage = nullptr;
};

// A DynArray of one element type.
template <typename T> class TypedDynArray {
public:
    void init(FontAllocator& memory, int32_t& errorWord) { m_array.init(memory, errorWord, sizeof(T)); }
    bool setCapacity(uint32_t n) { return m_array.setCapacity(n); }
    bool setCount(uint32_t n) { return m_array.setCount(n); }
    bool push(const T& element) { return m_array.push(&element); }
    bool insert(uint32_t index, const T& element) { return m_array.insert(index, &element); }
    void remove(uint32_t index) { m_array.remove(index); }
    void clear() { m_array.clear(); }
    uint32_t count() const { return m_array.count(); }
    uint32_t capacity() const { return m_array.capacity(); }
    T* data() const { return static_cast<T*>(m_array.data()); }
    // Unchecked access for loops within the count.
    T& operator[](uint32_t index) const { return data()[index]; }
    void finalize() { m_array.finalize(); }

private:
    DynArray m_array;
};

} // namespace tapestry::fonts

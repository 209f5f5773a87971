#include "runtime/fonts/raster/DynArray.h"

#include "runtime/fonts/sfnt/FontError.h"

#include <cstring>

namespace tapestry::fonts {

void DynArray::init(FontAllocator& memory, int32_t& errorWord, uint32_t elementSize)
{
    m_memory = &memory;
    m_errorWord = &errorWord;
    m_elementSize = elementSize;
    m_capacity = 0;
    m_count = 0;
    m_storage = nullptr;
}

bool DynArray::setCapacity(uint32_t n)
{
    if (n <= m_capacity)
        return true;
    uint64_t bytes = static_cast<uint64_t>(n) * m_elementSize;
    void* grown = bytes > 0x7FFFFFFFu ? nullptr : m_memory->reallocate(m_storage, static_cast<size_t>(bytes));
    if (!grown) {
        setFontError(*m_errorWord, 1, kModuleDynArray, kErrorAllocation);
        return false;
    }
    m_storage = static_cast<uint8_t*>(grown);
    m_capacity = n;
    return true;
}

bool DynArray::setCount(uint32_t n)
{
    if (n > m_capacity && !setCapacity(n))
        return false;
    m_count = n;
    return true;
}

bool DynArray::push(const void* element)
{
    if (m_count == m_capacity && !setCapacity(m_capacity + kGrowthStep))
        return false;
    std::memcpy(m_storage + static_cast<size_t>(m_count) * m_elementSize, element, m_elementSize);
    ++m_count;
    return true;
}

bool DynArray::insert(uint32_t index, const void* element)
{
    if (index > m_count) {
        setFontError(*m_errorWord, 2, kModuleDynArray, kErrorStackOrIndex);
        return false;
    }
    if (m_count == m_capacity && !setCapacity(m_capacity + kGrowthStep))
        return false;
    uint8_t* at = m_storage + static_cast<size_t>(index) * m_elementSize;
    std::memmove(at + m_elementSize, at, static_cast<size_t>(m_count - index) * m_elementSize);
    std::memcpy(at, element, m_elementSize);
    ++m_count;
    return true;
}

void DynArray::remove(uint32_t index)
{
    if (index >= m_count) {
        setFontError(*m_errorWord, 3, kModuleDynArray, kErrorStackOrIndex);
        return;
    }
    uint8_t* at = m_storage + static_cast<size_t>(index) * m_elementSize;
    std::memmove(at, at + m_elementSize, static_cast<size_t>(m_count - index - 1) * m_elementSize);
    --m_count;
}

void* DynArray::at(uint32_t index)
{
    if (index >= m_count) {
        setFontError(*m_errorWord, 4, kModuleDynArray, kErrorStackOrIndex);
        return m_storage;
    }
    return m_storage + static_cast<size_t>(index) * m_elementSize;
}

void DynArray::finalize()
{
    if (m_memory)
        m_memory->release(m_storage);
    m_storage = nullptr;
    m_capacity = 0;
    m_count = 0;
}

} // namespace tapestry::fonts

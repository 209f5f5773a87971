/*
 * A pointer array that owns its slot block but not the items: the destructor frees the block and
 * leaves the pointers in it alone. Insertion goes through insertAt, which calls reserve before it
 * shifts the tail, so append is just an insert at the end. Nothing shrinks the block; removeAt
 * only closes the gap.
 */
#include "runtime/foundation/containers/ArrayList.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {
// reserve turns this 16 into (16 + 8) & ~7 = 24 slots.
constexpr int32_t kInitialReserve = 16;
}

ArrayList::ArrayList() { reserve(kInitialReserve); }

ArrayList::~ArrayList()
{
    tbgc::sysFreeIfSet(m_data);
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void ArrayList::reserve(int32_t n)
{
    if (m_capacity >= n)
        return;
    // Worked in 64 bits so the growth cannot overflow. Asking a full 24-slot array for 25 gives
    // grown = 42, then (42 + 8) & ~7 = 48.
    int64_t grown = (static_cast<int64_t>(m_capacity) * 7) >> 2;
    int64_t capacity = (std::max<int64_t>(n, grown) + 8) & ~int64_t(7);
    int64_t bytes = capacity * static_cast<int64_t>(sizeof(void*));
    if (bytes > UINT32_MAX)
        tbgc::abortTooLarge();
    auto** data = static_cast<void**>(tbgc::sysAlloc(static_cast<size_t>(bytes)));
    if (m_count)
        std::memcpy(data, m_data, sizeof(void*) * static_cast<size_t>(m_count));
    // The old block goes only after its items have been copied.
    tbgc::sysFreeIfSet(m_data);
    m_data = data;
    m_capacity = static_cast<int32_t>(capacity);
}

void* ArrayList::get(int32_t index) const { return index >= 0 && index < m_count ? m_data[index] : nullptr; }

int32_t ArrayList::indexOf(const void* item) const
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_data[i] == item)
            return i;
    }
    return -1;
}

void* ArrayList::exchange(int32_t index, void* item)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    void* previous = m_data[index];
    m_data[index] = item;
    return previous;
}

bool ArrayList::insertAt(int32_t index, void* item)
{
    if (index < 0 || index > m_count)
        return false;
    // reserve may replace m_data, so it must come before any address is taken from it.
    reserve(m_count + 1);
    std::memmove(m_data + index + 1, m_data + index, sizeof(void*) * static_cast<size_t>(m_count - index));
    m_data[index] = item;
    ++m_count;
    return true;
}

int32_t ArrayList::append(void* item) { return insertAt(m_count, item) ? m_count - 1 : -1; }

void* ArrayList::removeAt(int32_t index)
{
    if (index < 0 || index >= m_count)
        return nullptr;
    void* item = m_data[index];
    std::memmove(m_data + index, m_data + index + 1, sizeof(void*) * static_cast<size_t>(m_count - index - 1));
    --m_count;
    return item;
}

} // namespace tapestry

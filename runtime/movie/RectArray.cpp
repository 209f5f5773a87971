/*
 * Stores rectangles in one contiguous block that is replaced as it grows, so pointers and
 * references to items do not survive an append that reallocates.
 */
#include "runtime/movie/RectArray.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

RectArray::~RectArray() { tbgc::sysFreeIfSet(m_items); }

void RectArray::append(const SRECT& rect)
{
    if (static_cast<uint32_t>(m_count) == m_capacity)
        reserveMore(1);
    m_items[m_count] = rect;
    ++m_count;
}

int RectArray::reserveMore(uint32_t n)
{
    uint64_t need = static_cast<uint64_t>(m_count) + n;
    if (need >= m_capacity) {
        // The first append gets room for 16; the 17th needs 17 and gets 32.
        uint64_t grown = std::max<uint64_t>({ need, 16, 2 * static_cast<uint64_t>(m_capacity) });
        // Capping at one past the limit keeps the value within 32 bits, so an excessive request
        // reaches setCapacity's check instead of wrapping to a small size.
        setCapacity(static_cast<uint32_t>(std::min<uint64_t>(grown, uint64_t(kMaxCapacity) + 1)));
    }
    return 1;
}

int RectArray::setCapacity(uint32_t n)
{
    if (m_capacity >= n)
        return 1;
    if (n > kMaxCapacity)
        tbgc::abortTooLarge();
    auto* items = static_cast<SRECT*>(tbgc::sysAlloc(static_cast<size_t>(n) * sizeof(SRECT)));
    if (m_count > 0)
        std::memcpy(items, m_items, static_cast<size_t>(m_count) * sizeof(SRECT));
    tbgc::sysFreeIfSet(m_items);
    m_items = items;
    m_capacity = n;
    return 1;
}

} // namespace tapestry

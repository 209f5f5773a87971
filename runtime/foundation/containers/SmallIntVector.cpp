/*
 * Resizes a vector of 32-bit words that moves between inline storage and a heap block as its size
 * crosses kInlineWords.
 */
#include "runtime/foundation/containers/SmallIntVector.h"

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>

namespace tapestry {

SmallIntVector::~SmallIntVector()
{
    if (m_heap)
        tbgc::sysFree(m_heap);
    m_heap = nullptr;
    m_capacity = 0;
}

void SmallIntVector::resize(int32_t count)
{
    if (count > kMaxWords)
        tbgc::abortTooLarge();
    if (count < 0)
        count = 0;
    int32_t old[kInlineWords] = {};
    // Growing from 3 to 5 words keeps 3 and leaves the last 2 zero, inline or on the heap.
    const int32_t kept = count < m_capacity ? count : m_capacity;
    int32_t* grown = nullptr;
    if (count > kInlineWords) {
        grown = static_cast<int32_t*>(tbgc::sysAlloc(size_t(count) * sizeof(int32_t)));
        if (!grown)
            tbgc::abortOutOfMemory();
        std::memcpy(grown, data(), size_t(kept) * sizeof(int32_t));
        std::memset(grown + kept, 0, size_t(count - kept) * sizeof(int32_t));
    } else {
        // Saved on the stack because the words may lie in the heap block that is freed before the
        // inline storage is filled.
        std::memcpy(old, data(), size_t(kept) * sizeof(int32_t));
    }
    if (m_heap)
        tbgc::sysFree(m_heap);
    m_heap = grown;
    if (!grown)
        std::memcpy(m_inline, old, sizeof old);
    m_capacity = count;
}

} // namespace tapestry

/*
 * Keeps line numbers as bits, 32 to a word, first in the object and later in a larger array from
 * the fixed allocator. The bits are reached through words(), which picks the current storage. The
 * capacity grows in add and never shrinks.
 */
#include "runtime/vm/core/LineBitSet.h"

#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GCHeap.h"

#include <cstring>

namespace mvmplus {

LineBitSet::~LineBitSet()
{
    if (m_heapWords)
        tbgc::GCHeap::instance()->fixedMalloc().free(m_heapWords);
}

bool LineBitSet::contains(int32_t line) const
{
    if (line < 0)
        return false;
    uint32_t word = uint32_t(line) / 32;
    return word < m_wordCount && (words()[word] & (1u << (uint32_t(line) % 32)));
}

void LineBitSet::add(int32_t line)
{
    if (line < 0 || line >= kMaxLine)
        return;
    uint32_t word = uint32_t(line) / 32;
    if (word >= m_wordCount) {
        uint32_t count = m_wordCount;
        while (count <= word)
            count *= 2;
        auto* grown = static_cast<uint32_t*>(
            tbgc::GCHeap::instance()->fixedMalloc().alloc(size_t(count) * sizeof(uint32_t), tbgc::kFixedZero));
        // Must run before the old array is freed and m_heapWords changes, because words() still
        // has to return the old storage. The words beyond the copy are already zero.
        std::memcpy(grown, words(), m_wordCount * sizeof(uint32_t));
        if (m_heapWords)
            tbgc::GCHeap::instance()->fixedMalloc().free(m_heapWords);
        m_heapWords = grown;
        m_wordCount = count;
    }
    words()[word] |= 1u << (uint32_t(line) % 32);
}

bool LineBitSet::remove(int32_t line)
{
    if (!contains(line))
        return false;
    words()[uint32_t(line) / 32] &= ~(1u << (uint32_t(line) % 32));
    return true;
}

} // namespace mvmplus

/*
 * Hands out ranges by moving an offset through the current block, and goes to the next table slot
 * when a request does not fit, abandoning the old block's tail. reset releases the later blocks
 * and rewinds the first, so ranges handed out earlier must no longer be used.
 */
#include "runtime/render/raster/TempAlloc.h"

#include "runtime/foundation/memory/SysAlloc.h"

namespace tapestry {

TempAlloc::~TempAlloc()
{
    if (!m_blocks)
        return;
    for (int32_t i = 0; i < m_blockCount; ++i)
        tbgc::sysFreeIfSet(m_blocks[i].base);
    tbgc::sysFree(m_blocks);
}

void* TempAlloc::allocate(size_t n)
{
    // Rounds up to the alignment: 20 becomes 32. Near the top of size_t the sum wraps to a small
    // value, which the comparison below catches.
    size_t size = (n + kAlignment - 1) & ~(kAlignment - 1);
    if (size < n)
        return nullptr;
    if (m_current && size <= m_blockSize - m_used) {
        void* range = m_current + m_used;
        m_used += size;
        return range;
    }
    int32_t next = m_blockIndex + 1;
    if (next >= kMaxBlocks)
        return nullptr;
    if (!m_blocks)
        m_blocks = static_cast<Block*>(tbgc::sysAlloc(sizeof(Block) * kMaxBlocks, tbgc::kSysAllocZero));
    Block& block = m_blocks[next];
    if (block.base && block.size < size) {
        // A block kept from an earlier paint that is too small for this request.
        tbgc::sysFree(block.base);
        block.base = nullptr;
    }
    if (!block.base) {
        block.size = size > kBlockSize ? size : kBlockSize;
        block.base = static_cast<uint8_t*>(tbgc::sysAlloc(block.size));
        if (next >= m_blockCount)
            m_blockCount = next + 1;
    }
    m_blockIndex = next;
    m_current = block.base;
    m_blockSize = block.size;
    m_used = size;
    return m_current;
}

void TempAlloc::reset()
{
    if (!m_blocks || m_blockCount == 0) {
        m_blockIndex = -1;
        m_current = nullptr;
        m_used = m_blockSize = 0;
        return;
    }
    for (int32_t i = 1; i < m_blockCount; ++i) {
        tbgc::sysFreeIfSet(m_blocks[i].base);
        // Clearing the slot keeps allocate and the destructor from using or freeing the released
        // pointer again.
        m_blocks[i] = {};
    }
    m_blockCount = 1;
    m_blockIndex = 0;
    m_current = m_blocks[0].base;
    m_blockSize = m_blocks[0].size;
    m_used = 0;
}

} // namespace tapestry

/*
 * Supplies the blocks behind a bump allocator: a table lists them in order, and m_next and m_end
 * bound the free part of the current one. allocateFromNextBlock steps to the following table
 * entry, which is allocated only if no earlier pass left a block there. rewind keeps the blocks
 * for reuse while reset frees all but the first, and both end the life of records already handed
 * out.
 */
#include "runtime/render/raster/RasterBlockPool.h"

#include "runtime/platform/VmPlatform.h"

#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// Blocks above this size are refused as the fixed-size allocator's limit would refuse them.
constexpr size_t kMaxBlockBytes = size_t { 1 } << 31;
constexpr size_t kBlockAlignment = 64;

} // namespace

// Record sizes round up to a multiple of 16, so 40 bytes become 48 and records stay 16-byte
// aligned.
RasterBlockPool::RasterBlockPool(int32_t recordsPerBlock, size_t recordSize, bool claimBlocks)
    : m_recordsPerBlock(recordsPerBlock)
    , m_recordSize((recordSize + 15) & ~size_t { 15 })
    , m_claimBlocks(claimBlocks)
{
}

void RasterBlockPool::claimLines(void* memory, size_t bytes)
{
    constexpr size_t kLine = 64;
    auto* bytesAt = static_cast<uint8_t*>(memory);
    // One write per 64-byte line touches the whole block; the other bytes keep their old contents.
    for (size_t at = 0; at < bytes; at += kLine)
        bytesAt[at] = 0;
}

RasterBlockPool::~RasterBlockPool()
{
    for (int32_t i = 0; i < m_blockCount; ++i)
        std::free(m_blocks[i]);
    std::free(m_blocks);
}

bool RasterBlockPool::moveToNextBlock()
{
    int32_t next = m_blockNumber + 1;
    if (next >= m_tableSize) {
        int32_t size = m_tableSize ? m_tableSize * 2 : kInitialTableSize;
        auto* table = static_cast<uint8_t**>(std::realloc(m_blocks, sizeof(uint8_t*) * static_cast<size_t>(size)));
        if (!table)
            return false;
        // New slots start null; m_blocks changes only after realloc succeeds, so a failure leaves
        // the old table in use.
        std::memset(table + m_tableSize, 0, sizeof(uint8_t*) * static_cast<size_t>(size - m_tableSize));
        m_blocks = table;
        m_tableSize = size;
    }
    if (next >= m_blockCount) {
        size_t bytes = m_recordSize * static_cast<size_t>(m_recordsPerBlock);
        if (bytes > kMaxBlockBytes)
            mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
        // Blocks start on a cache line, so that records of 64 bytes each take one line.
        auto* block = static_cast<uint8_t*>(
            std::aligned_alloc(kBlockAlignment, (bytes + kBlockAlignment - 1) & ~(kBlockAlignment - 1)));
        if (!block)
            return false;
        m_blocks[next] = block;
        m_blockCount = next + 1;
    }
    // Reached only once the block exists, so a failed call leaves the position unchanged.
    m_blockNumber = next;
    m_next = m_blocks[next];
    if (m_claimBlocks)
        claimLines(m_next, m_recordSize * static_cast<size_t>(m_recordsPerBlock));
    m_end = m_next + m_recordSize * static_cast<size_t>(m_recordsPerBlock);
    return true;
}

// Whatever was left in the previous block is skipped; bytes must fit in one block.
void* RasterBlockPool::allocateFromNextBlock(size_t bytes)
{
    if (!moveToNextBlock())
        return nullptr;
    uint8_t* record = m_next;
    m_next += bytes;
    return record;
}

void RasterBlockPool::reset()
{
    for (int32_t i = 1; i < m_blockCount; ++i)
        std::free(m_blocks[i]);
    m_blockCount = m_blockCount > 0 ? 1 : 0;
    rewind();
}

void RasterBlockPool::rewind()
{
    // The next move then lands on block 0.
    m_blockNumber = -1;
    m_next = nullptr;
    m_end = nullptr;
}

} // namespace tapestry

#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// The per-thread record pool of the scanline core: fixed-size records taken one after the other from
// blocks of recordsPerBlock records (each block starting on a 64-byte line), never freed one by one. When a block is
// used up the next block slot becomes current, the block table doubling when full (1024 entries to start) and each
// block allocated on first use. reset() frees every block but the first and restarts there; rewind() restarts at the
// first block and keeps them all (runs live for one pixel row).
class RasterBlockPool {
public:
    static constexpr int32_t kInitialTableSize = 1024;

    // With claimBlocks, each block is written line by line as it becomes current (claimLines).
    RasterBlockPool(int32_t recordsPerBlock, size_t recordSize, bool claimBlocks = false);
    ~RasterBlockPool();
    RasterBlockPool(const RasterBlockPool&) = delete;
    RasterBlockPool& operator=(const RasterBlockPool&) = delete;

    // The next record, or null when no block can be had (the pool is left as it was). A block size
    // beyond the allocator's limit is fatal. Inline while the current block has room.
    void* allocate()
    {
        if (m_next < m_end) {
            uint8_t* record = m_next;
            m_next += m_recordSize;
            return record;
        }
        return allocateFromNextBlock(m_recordSize);
    }
    // The next count records one after the other (count at most recordsPerBlock), as one; the rest
    // of a block that cannot hold them is left unused.
    void* allocate(int32_t count)
    {
        const size_t bytes = m_recordSize * static_cast<size_t>(count);
        if (static_cast<size_t>(m_end - m_next) >= bytes) {
            uint8_t* records = m_next;
            m_next += bytes;
            return records;
        }
        return allocateFromNextBlock(bytes);
    }
    // allocate(count) while the current block has room for them, without a call; null otherwise (the
    // pool is left as it was). No records (count 0) are the current block's next place, null before
    // the first block.
    void* allocateInBlock(int32_t count)
    {
        const size_t bytes = m_recordSize * static_cast<size_t>(count);
        if (static_cast<size_t>(m_end - m_next) < bytes)
            return nullptr;
        uint8_t* records = m_next;
        m_next += bytes;
        return records;
    }
    void reset();
    void rewind();
    // Writes one byte of every 64-byte line of the memory (its contents are about to be written
    // anyway): where the lines are held by other cores' caches (the band workers read the last
    // paint's edges from them), one store a line, in order, takes them all back at once, where the
    // records' own writes, several to a line with other work in between, would each wait for theirs.
    static void claimLines(void* memory, size_t bytes);

    size_t recordSize() const { return m_recordSize; }
    int32_t recordsPerBlock() const { return m_recordsPerBlock; }
    int32_t blockCount() const { return m_blockCount; }

private:
    bool moveToNextBlock();
    void* allocateFromNextBlock(size_t bytes);

    // The next record of the current block and the block's end (both null before the first one).
    uint8_t* m_next = nullptr;
    uint8_t* m_end = nullptr;
    int32_t m_recordsPerBlock;
    uint8_t** m_blocks = nullptr;
    int32_t m_blockNumber = -1;
    int32_t m_tableSize = 0;
    int32_t m_blockCount = 0; // slots that hold a block
    size_t m_recordSize;
    bool m_claimBlocks;
};

} // namespace tapestry

#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// The per-thread block allocator of a render pass: byte ranges handed out from 64 KB blocks (larger
// for a larger request) and never freed one by one; reset() forgets them all at the end of a paint
// and keeps the first block for the next one. The block table has kMaxBlocks entries and does not
// grow: a paint that needs more gets null.
class TempAlloc {
public:
    static constexpr size_t kBlockSize = 64 * 1024;
    static constexpr int32_t kMaxBlocks = 1024;
    // Every range starts at this alignment, so that records can be placed in it.
    static constexpr size_t kAlignment = 16;

    TempAlloc() = default;
    ~TempAlloc();
    TempAlloc(const TempAlloc&) = delete;
    TempAlloc& operator=(const TempAlloc&) = delete;

    // n bytes from the current block when they fit below its end; otherwise the next block slot
    // becomes current (its block allocated on first use with max(64 KB, n) bytes) and the range
    // starts at its beginning. Null when the block table is used up.
    void* allocate(size_t n);
    // Frees every block but the first and restarts at the first one.
    void reset();

    int32_t blockCount() const { return m_blockCount; }

private:
    struct Block {
        uint8_t* base;
        size_t size;
    };

    size_t m_used = 0; // bytes used in the current block
    size_t m_blockSize = 0; // size of the current block
    uint8_t* m_current = nullptr;
    int32_t m_blockIndex = -1; // the current block slot; -1 before the first allocation
    int32_t m_blockCount = 0; // slots that hold a block
    Block* m_blocks = nullptr; // kMaxBlocks entries, made on first use
};

} // namespace tapestry

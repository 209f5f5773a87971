#pragma once

#include "runtime/foundation/memory/HeapPages.h"
#include "runtime/foundation/memory/SpinLock.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {

class FixedAlloc;
class GCHeap;

// Flags of the fixed-size allocators.
enum FixedAllocFlags : uint32_t {
    kFixedZero = 1, // clear the memory
    kFixedCanFail = 2, // return null instead of aborting
};

// The header at the start of every page of a size class; the items follow it, so an item finds
// its block by clearing the low bits of its address. Free links are 32-bit offsets inside the
// page, so that they fit into the smallest (4-byte) items.
struct FixedBlock {
    uint32_t firstFree; // offset of the first freed item, 0 for none; each freed item holds the next
    uint32_t nextItem; // offset of the first never-used item, 0 once the block has been filled
    FixedBlock* next; // every block of the class, in creation order
    FixedBlock* prev;
    uint16_t numAlloc; // items in use
    uint16_t itemSize;
    FixedBlock* nextFree; // blocks with room
    FixedBlock* prevFree;
    FixedAlloc* alloc;

    static FixedBlock* of(const void* item)
    {
        return reinterpret_cast<FixedBlock*>(reinterpret_cast<uintptr_t>(item) & ~kPageMask);
    }
    char* page() { return reinterpret_cast<char*>(this); }
};

constexpr uint32_t kFixedItemsOffset = sizeof(FixedBlock);

// One size class: carves pages from the heap into equal items. A locked class is guarded by its
// own spin lock, which it drops around page requests to the heap; an unlocked one belongs to a
// single thread.
class FixedAlloc {
public:
    FixedAlloc() = default;
    FixedAlloc(uint32_t itemSize, GCHeap* heap, bool locked = false) { init(itemSize, heap, locked); }
    ~FixedAlloc();
    FixedAlloc(const FixedAlloc&) = delete;
    FixedAlloc& operator=(const FixedAlloc&) = delete;

    void init(uint32_t itemSize, GCHeap* heap, bool locked);
    // Frees every block.
    void destroy();

    void* alloc(uint32_t flags = 0);
    void free(void* item);

    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerBlock() const { return m_itemsPerBlock; }
    uint32_t numBlocks() const { return m_numBlocks; }
    FixedBlock* firstBlock() const { return m_firstBlock; }
    FixedBlock* firstFreeBlock() const { return m_firstFree; }
    // Bytes of the items in use.
    size_t allocatedBytes();
    // The item that contains the address, when it lies in the item area of one of the blocks.
    bool findItem(uintptr_t address, uintptr_t& start);

private:
    bool createChunk(bool canFail);
    void freeChunk(FixedBlock* block);
    void unlinkFromRoomList(FixedBlock* block);
    void lock()
    {
        if (m_locked)
            m_lock.lock();
    }
    void unlock()
    {
        if (m_locked)
            m_lock.unlock();
    }

    GCHeap* m_heap = nullptr;
    int32_t m_partition = 0;
    uint32_t m_itemsPerBlock = 0;
    uint32_t m_itemSize = 0;
    FixedBlock* m_firstBlock = nullptr;
    FixedBlock* m_lastBlock = nullptr;
    FixedBlock* m_firstFree = nullptr;
    uint32_t m_numBlocks = 0;
    bool m_locked = false;
    SpinLock m_lock;
};

} // namespace tbgc

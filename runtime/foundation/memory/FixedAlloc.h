#pragma once

#include "runtime/foundation/memory/HeapPages.h"
#include "runtime/foundation/memory/SpinLock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
class alignas(64) FixedAlloc {
public:
    FixedAlloc() = default;
    FixedAlloc(uint32_t itemSize, GCHeap* heap, bool locked = false) { init(itemSize, heap, locked); }
    ~FixedAlloc();
    FixedAlloc(const FixedAlloc&) = delete;
    FixedAlloc& operator=(const FixedAlloc&) = delete;

    void init(uint32_t itemSize, GCHeap* heap, bool locked);
    // Frees every block.
    void destroy();

    // Inline, so that FixedMalloc reaches the lock without another call.
    void* alloc(uint32_t flags = 0);
    // An item that is not cleared even when kFixedZero is set; the caller clears it.
    void* allocUncleared(uint32_t flags);
    void free(void* item);

    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerBlock() const { return m_itemsPerBlock; }
    uint32_t numBlocks() const { return m_numBlocks; }
    FixedBlock* firstBlock() const { return m_firstBlock; }
    FixedBlock* firstFreeBlock() const { return m_firstFree; }
    // Whether the thread that set the class up holds its lock's bias.
    bool lockBiased() const { return m_lock.biased(); }
    // Bytes of the items in use.
    size_t allocatedBytes();
    // The item that contains the address, when it lies in the item area of one of the blocks.
    bool findItem(uintptr_t address, uintptr_t& start);

private:
    static uint32_t& freeLink(void* item) { return *static_cast<uint32_t*>(item); }
    // How the caller holds the lock, which tells how it drops it.
    enum class Held { ByBias, ByExchange, EitherWay };
    // The paths of threads that the lock does not favour (and of unlocked classes), with their
    // rare revocation of the favoured thread's bias, and of the favoured thread without it.
    [[gnu::noinline]] void* allocExchanging(uint32_t flags);
    [[gnu::noinline]] void freeExchanging(void* item);
    [[gnu::cold]] void* allocRevoking(uint32_t flags);
    [[gnu::cold]] void freeRevoking(void* item);
    [[gnu::cold]] void* allocLocking(uint32_t flags);
    [[gnu::cold]] void freeLocking(void* item);
    // With the lock held: hand out or take back an item and drop the lock.
    template <Held kHeld> void* allocAndUnlock(uint32_t flags);
    template <Held kHeld> void* takeItemAndUnlock(FixedBlock* block);
    template <Held kHeld> void freeAndUnlock(void* item);
    template <Held kHeld> void unlockHeld()
    {
        if constexpr (kHeld == Held::ByBias)
            m_lock.unlockBiased();
        else if constexpr (kHeld == Held::ByExchange) {
            if (m_locked)
                m_lock.unlockExchanged();
        } else
            unlock();
    }
    // The rare cases, out of line and reached by tail calls, so that the common paths save no
    // registers.
    [[gnu::cold]] void* allocFromNewBlock(uint32_t flags);
    [[gnu::cold]] void* fillAndUnlock(FixedBlock* block, void* item);
    [[gnu::cold]] void freeFromFullOrLastAndUnlock(FixedBlock* block, uint32_t numAlloc);
    [[gnu::cold, noreturn]] void abortNotInUse();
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
    uint32_t m_itemsPerBlock = 0;
    uint32_t m_itemSize = 0;
    uint32_t m_numBlocks = 0;
    bool m_locked = false;
    FixedBlock* m_firstBlock = nullptr;
    FixedBlock* m_lastBlock = nullptr;
    FixedBlock* m_firstFree = nullptr;
    // Favours the thread that set the class up.
    BiasedSpinLock m_lock;
};

// The class's lock favours the thread that set it up: that thread takes it without an atomic
// exchange while no other thread has wanted it since (BiasedSpinLock); everything else goes
// through the out-of-line paths.
inline void* FixedAlloc::allocUncleared(uint32_t flags)
{
    if (!m_lock.favours(currentThreadTag()))
        return allocExchanging(flags);
    if (!m_lock.tryBiased()) [[unlikely]]
        return allocLocking(flags);
    return allocAndUnlock<Held::ByBias>(flags);
}

template <FixedAlloc::Held kHeld> inline void* FixedAlloc::allocAndUnlock(uint32_t flags)
{
    FixedBlock* block = m_firstFree;
    if (!block) [[unlikely]]
        return allocFromNewBlock(flags);
    return takeItemAndUnlock<kHeld>(block);
}

template <FixedAlloc::Held kHeld> inline void* FixedAlloc::takeItemAndUnlock(FixedBlock* block)
{
    uint32_t numAlloc = block->numAlloc + 1u;
    block->numAlloc = static_cast<uint16_t>(numAlloc);
    void* item;
    if (uint32_t offset = block->firstFree) {
        item = block->page() + offset;
        block->firstFree = freeLink(item);
    } else {
        item = block->page() + block->nextItem;
        block->nextItem += m_itemSize;
    }
    if (numAlloc == m_itemsPerBlock) [[unlikely]]
        return fillAndUnlock(block, item);
    unlockHeld<kHeld>();
    return item;
}

inline void* FixedAlloc::alloc(uint32_t flags)
{
    void* item = allocUncleared(flags);
    if (item && (flags & kFixedZero))
        std::memset(item, 0, m_itemSize);
    return item;
}

inline void FixedAlloc::free(void* item)
{
    if (!m_lock.favours(currentThreadTag()))
        return freeExchanging(item);
    if (!m_lock.tryBiased()) [[unlikely]]
        return freeLocking(item);
    freeAndUnlock<Held::ByBias>(item);
}

template <FixedAlloc::Held kHeld> inline void FixedAlloc::freeAndUnlock(void* item)
{
    FixedBlock* block = FixedBlock::of(item);
    uint32_t numAlloc = block->numAlloc;
    if (!numAlloc || block->alloc != this) [[unlikely]]
        abortNotInUse();
    // The item is not cleared: an allocation that needs zeroed memory asks for it (kFixedZero).
    freeLink(item) = block->firstFree;
    block->firstFree = static_cast<uint32_t>(static_cast<char*>(item) - block->page());
    if (numAlloc == m_itemsPerBlock || numAlloc == 1) [[unlikely]]
        return freeFromFullOrLastAndUnlock(block, numAlloc);
    block->numAlloc = static_cast<uint16_t>(numAlloc - 1);
    unlockHeld<kHeld>();
}

} // namespace tbgc

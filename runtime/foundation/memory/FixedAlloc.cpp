/*
 * Hands out equal-sized items from one-page blocks and takes them back. Each block is on the list
 * of all blocks, and those with room are also on the list headed by m_firstFree. The inline code
 * in the header does the common work and comes here when the lock is not biased to the caller, or
 * when a block fills up, empties or has to be created. The lock is dropped around page requests,
 * so list state read before one may be stale afterwards.
 */
#include "runtime/foundation/memory/FixedAlloc.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <cstdlib>

namespace tbgc {

FixedAlloc::~FixedAlloc() { destroy(); }

// Resets the lists without freeing anything, so a class that holds blocks needs destroy() first.
// With a 4096-byte page and a 56-byte header, 64-byte items give 4040 / 64 = 63 per block.
void FixedAlloc::init(uint32_t itemSize, GCHeap* heap, bool locked)
{
    m_heap = heap;
    m_itemSize = itemSize;
    m_itemsPerBlock = static_cast<uint32_t>((kPageSize - kFixedItemsOffset) / itemSize);
    m_firstBlock = m_lastBlock = m_firstFree = nullptr;
    m_numBlocks = 0;
    m_locked = locked;
    // An unlocked class favours no thread, so that its requests take the unlocked path.
    m_lock.favour(locked ? currentThreadTag() : 0);
}

void* FixedAlloc::allocExchanging(uint32_t flags)
{
    if (m_locked && m_lock.lockExchangedFindsBias()) [[unlikely]]
        return allocRevoking(flags);
    return allocAndUnlock<Held::ByExchange>(flags);
}

void FixedAlloc::freeExchanging(void* item)
{
    if (m_locked && m_lock.lockExchangedFindsBias()) [[unlikely]]
        return freeRevoking(item);
    freeAndUnlock<Held::ByExchange>(item);
}

void* FixedAlloc::allocRevoking(uint32_t flags)
{
    m_lock.revokeBias();
    return allocAndUnlock<Held::ByExchange>(flags);
}

void FixedAlloc::freeRevoking(void* item)
{
    m_lock.revokeBias();
    freeAndUnlock<Held::ByExchange>(item);
}

// The favoured thread's requests (of a locked class) whose tryBiased failed.
void* FixedAlloc::allocLocking(uint32_t flags)
{
    m_lock.lockWithoutBias();
    return allocAndUnlock<Held::EitherWay>(flags);
}

void FixedAlloc::freeLocking(void* item)
{
    m_lock.lockWithoutBias();
    freeAndUnlock<Held::EitherWay>(item);
}

void FixedAlloc::destroy()
{
    FixedBlock* block = m_firstBlock;
    while (block) {
        // The link lives in the page about to be freed, so it is read first.
        FixedBlock* next = block->next;
        m_heap->freePages(block);
        block = next;
    }
    m_firstBlock = m_lastBlock = m_firstFree = nullptr;
    m_numBlocks = 0;
}

void* FixedAlloc::allocFromNewBlock(uint32_t flags)
{
    createChunk(flags & kFixedCanFail);
    // The list is tested instead of createChunk()'s result: while the lock was dropped another
    // thread may have freed an item, which can serve this request even though no page was
    // obtained.
    if (!m_firstFree) {
        unlock();
        if (flags & kFixedCanFail)
            return nullptr;
        // The page request was not allowed to fail, so the heap should already have aborted.
        abortInconsistentHeap("Failed to abort");
    }
    return takeItemAndUnlock<Held::EitherWay>(m_firstFree);
}

void* FixedAlloc::fillAndUnlock(FixedBlock* block, void* item)
{
    // Every item has been handed out, so the never-used area is gone too.
    block->nextItem = 0;
    unlinkFromRoomList(block);
    unlock();
    return item;
}

void FixedAlloc::freeFromFullOrLastAndUnlock(FixedBlock* block, uint32_t numAlloc)
{
    // numAlloc is the count before this free. A full block must rejoin the room list before the
    // check for an empty one, because freeChunk() unlinks it from there; with one item per block
    // both cases happen in the same call.
    if (numAlloc == m_itemsPerBlock) {
        block->prevFree = nullptr;
        block->nextFree = m_firstFree;
        if (m_firstFree)
            m_firstFree->prevFree = block;
        m_firstFree = block;
    }
    block->numAlloc = static_cast<uint16_t>(numAlloc - 1);
    if (numAlloc == 1)
        freeChunk(block);
    unlock();
}

void FixedAlloc::abortNotInUse()
{
    unlock();
    abortInconsistentHeap("freed an item that is not in use");
}

bool FixedAlloc::createChunk(bool canFail)
{
    unlock();
    void* page = m_heap->allocPages(1, kPagesExpand | (canFail ? uint32_t(kPagesCanFail) : 0u));
    lock();
    if (!page)
        return false;
    ++m_numBlocks;
    auto* block = static_cast<FixedBlock*>(page);
    block->numAlloc = 0;
    block->itemSize = static_cast<uint16_t>(m_itemSize);
    // Offset 0 is the header, so it can stand for no freed item. Items are carved on demand from
    // nextItem rather than linked up here.
    block->firstFree = 0;
    block->nextItem = kFixedItemsOffset;
    block->alloc = this;
    block->next = nullptr;
    block->prev = m_lastBlock;
    if (m_lastBlock)
        m_lastBlock->next = block;
    else
        m_firstBlock = block;
    m_lastBlock = block;
    block->prevFree = nullptr;
    block->nextFree = m_firstFree;
    if (m_firstFree)
        m_firstFree->prevFree = block;
    m_firstFree = block;
    return true;
}

void FixedAlloc::unlinkFromRoomList(FixedBlock* block)
{
    // Checks the neighbours and the list head before writing, so that a damaged link stops the
    // process instead of spreading.
    if ((block->prevFree && block->prevFree->nextFree != block)
        || (block->nextFree && block->nextFree->prevFree != block) || (!block->prevFree && m_firstFree != block))
        std::abort();
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    else
        m_firstFree = block->nextFree;
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    block->nextFree = block->prevFree = nullptr;
}

void FixedAlloc::freeChunk(FixedBlock* block)
{
    // The block leaves both lists before the lock is dropped, so no other thread can allocate from
    // a page on its way back to the heap. The lock is retaken because the caller will release it.
    unlinkFromRoomList(block);
    --m_numBlocks;
    if (block->prev)
        block->prev->next = block->next;
    else
        m_firstBlock = block->next;
    if (block->next)
        block->next->prev = block->prev;
    else
        m_lastBlock = block->prev;
    unlock();
    m_heap->freePages(block);
    lock();
}

size_t FixedAlloc::allocatedBytes()
{
    lock();
    size_t items = 0;
    for (FixedBlock* block = m_firstBlock; block; block = block->next)
        items += block->numAlloc;
    unlock();
    return items * m_itemSize;
}

bool FixedAlloc::findItem(uintptr_t address, uintptr_t& start)
{
    lock();
    bool found = false;
    for (FixedBlock* block = m_firstBlock; block && !found; block = block->next) {
        uintptr_t items = reinterpret_cast<uintptr_t>(block) + kFixedItemsOffset;
        if (address >= items && address < items + m_itemsPerBlock * m_itemSize) {
            // Rounds an inner address down to its item: 130 bytes into the area with 64-byte items
            // gives 130 / 64 * 64 = 128. Whether the item is in use is not checked.
            start = items + (address - items) / m_itemSize * m_itemSize;
            found = true;
        }
    }
    unlock();
    return found;
}

} // namespace tbgc

#include "runtime/foundation/memory/FixedAlloc.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <cstdlib>
#include <cstring>

namespace tbgc {

namespace {

uint32_t& freeLink(void* item) { return *static_cast<uint32_t*>(item); }

} // namespace

FixedAlloc::~FixedAlloc() { destroy(); }

void FixedAlloc::init(uint32_t itemSize, GCHeap* heap, bool locked)
{
    m_heap = heap;
    m_partition = 0;
    m_itemSize = itemSize;
    m_itemsPerBlock = static_cast<uint32_t>((kPageSize - kFixedItemsOffset) / itemSize);
    m_firstBlock = m_lastBlock = m_firstFree = nullptr;
    m_numBlocks = 0;
    m_locked = locked;
}

void FixedAlloc::destroy()
{
    FixedBlock* block = m_firstBlock;
    while (block) {
        FixedBlock* next = block->next;
        m_heap->freePages(block);
        block = next;
    }
    m_firstBlock = m_lastBlock = m_firstFree = nullptr;
    m_numBlocks = 0;
}

void* FixedAlloc::alloc(uint32_t flags)
{
    lock();
    if (!m_firstFree) {
        createChunk(flags & kFixedCanFail);
        if (!m_firstFree) {
            unlock();
            if (flags & kFixedCanFail)
                return nullptr;
            // The page request was not allowed to fail, so the heap should already have aborted.
            abortInconsistentHeap("Failed to abort");
        }
    }
    FixedBlock* block = m_firstFree;
    ++block->numAlloc;
    void* item;
    if (block->firstFree) {
        item = block->page() + block->firstFree;
        block->firstFree = freeLink(item);
    } else {
        item = block->page() + block->nextItem;
        block->nextItem = block->numAlloc == m_itemsPerBlock ? 0 : block->nextItem + m_itemSize;
    }
    if (block->numAlloc == m_itemsPerBlock)
        unlinkFromRoomList(block);
    unlock();
    if (flags & kFixedZero)
        std::memset(item, 0, m_itemSize);
    return item;
}

void FixedAlloc::free(void* item)
{
    FixedBlock* block = FixedBlock::of(item);
    lock();
    if (!block->numAlloc || block->alloc != this) {
        unlock();
        abortInconsistentHeap("freed an item that is not in use");
    }
    // The item is not cleared: an allocation that needs zeroed memory asks for it (kFixedZero).
    freeLink(item) = block->firstFree;
    block->firstFree = static_cast<uint32_t>(static_cast<char*>(item) - block->page());
    if (block->numAlloc == m_itemsPerBlock) {
        block->prevFree = nullptr;
        block->nextFree = m_firstFree;
        if (m_firstFree)
            m_firstFree->prevFree = block;
        m_firstFree = block;
    }
    if (--block->numAlloc == 0)
        freeChunk(block);
    unlock();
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
            start = items + (address - items) / m_itemSize * m_itemSize;
            found = true;
        }
    }
    unlock();
    return found;
}

} // namespace tbgc

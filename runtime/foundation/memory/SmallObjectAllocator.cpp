#include "runtime/foundation/memory/SmallObjectAllocator.h"

#include "runtime/foundation/memory/GCInternals.h"
#include "runtime/foundation/memory/GCPoison.h"

#include <algorithm>
#include <cstring>

namespace tbgc {

namespace {

constexpr uint8_t kPoisonFreedObject = 202;
constexpr uint8_t kPoisonSwept = 186;

uint8_t floorLog2(uint32_t value)
{
    uint8_t shift = 0;
    while ((2u << shift) <= value)
        ++shift;
    return shift;
}

// The link word of a free item taken off a list reads as zero again, like the rest of it.
inline void clearFreeItemLink(void* item) { setFreeItemLink(item, nullptr); }

// Clears an item in place. Items of a new or reused block are cleared this way as they are
// handed out in address order, just before their constructor writes the same cache lines, instead
// of clearing the whole block ahead in a separate pass over memory a cycle cold. Item sizes are
// multiples of 8 and items are only 8-byte aligned: the first and the last sixteen bytes
// (overlapping for 24), then sixteen bytes a store between them, each an unaligned 16-byte store
// (a copy of a zero vector, which no compiler may take for an aligned one); the empty asm keeps the
// loop from becoming a call to memset.
__attribute__((always_inline)) inline void clearSixteenBytes(char* at)
{
    using Chunk = uint64_t __attribute__((vector_size(16)));
    constexpr Chunk zero {};
    std::memcpy(at, &zero, sizeof(zero));
}

__attribute__((always_inline)) inline void clearItem(char* item, uint32_t size)
{
    unpoisonItem(item, size);
    if (size < 16) {
        std::memset(item, 0, 8);
        return;
    }
    char* last = item + size - 16;
    clearSixteenBytes(item);
    clearSixteenBytes(last);
    for (char* at = item + 16; at < last; at += 16) {
        clearSixteenBytes(at);
        asm("" : "+r"(at));
    }
}

// Clears a freed item and poisons it; the first word stays readable only through the link helpers.
// Items of up to 128 bytes, most of those freed, are cleared in line rather than by a call.
__attribute__((always_inline)) inline void clearFreeItem(void* item, uint32_t size)
{
    if (size <= 128)
        clearItem(static_cast<char*>(item), size);
    else
        std::memset(item, 0, size);
    poisonItem(item, size);
}

} // namespace

SmallObjectAllocator::SmallObjectAllocator(
    GC* gc, uint32_t itemSize, int sizeClass, bool containsPointers, bool isRC, bool finalized, uint8_t tag)
    : m_gc(gc)
    , m_policy(&gc->policy())
    , m_heap(gc->heap())
    , m_itemSize(itemSize)
    , m_itemsPerBlock(static_cast<uint32_t>(kBlockItemArea / itemSize))
    , m_markShift(floorLog2(itemSize))
    , m_markArrayBytes(kPageSize >> floorLog2(itemSize))
    , m_sizeClass(sizeClass)
    , m_tag(tag)
    , m_containsPointers(containsPointers)
    , m_isRC(isRC)
    , m_finalized(finalized)
{
    m_inlineMarks = containsPointers && kBlockItemArea - size_t(itemSize) * m_itemsPerBlock >= m_markArrayBytes;
    // The largest shift k for which floor(2^k / itemSize) + 1 stays below 8192.
    uint8_t shift = 0;
    for (uint8_t k = 0; k < 32; ++k) {
        if ((uint64_t(1) << k) / itemSize + 1 < 8192)
            shift = k;
    }
    m_divisionShift = shift;
    m_divisionMultiplier = static_cast<uint16_t>((uint64_t(1) << shift) / itemSize + 1);
    m_quickCredit = m_quickLimit = static_cast<int32_t>(m_itemsPerBlock);
    m_gc->chargeQuickList(size_t(m_itemSize) * m_itemsPerBlock);
}

SmallObjectAllocator::~SmallObjectAllocator()
{
    releaseEmptyBlocks();
    while (GCBlock* block = m_firstUnswept ? m_firstUnswept : m_firstBlock) {
        unlinkLists(block);
        releaseBlock(block);
    }
}

// ---- allocation ----

// The allocation fast path of GC::alloc ends here; alloc itself is in this file, so the call is
// a direct jump or inlined.
void* GC::allocSmall(SmallObjectAllocator* allocator, uint32_t flags) { return allocator->alloc(flags); }

// Inlined into the fast path of alloc, which would otherwise end in a jump here. The item's mark
// byte is given: read from its block's header, or for the bump range from the range's own base.
__attribute__((always_inline)) inline void* SmallObjectAllocator::finishAlloc(
    void* item, uint8_t& markByte, uint32_t flags, bool bornMarked)
{
    unpoisonItem(item, m_itemSize);
    uint8_t mark = static_cast<uint8_t>(flags & (kFinalizePending | kExactlyTracedBit));
    if (bornMarked) {
        mark |= kMarked;
        GCBlock::of(item)->noneMarked = 0;
    }
    markByte = mark;
    if (m_heap->profilerHooks())
        return reportAlloc(item);
    return item;
}

void* SmallObjectAllocator::reportAlloc(void* item)
{
    heapAllocHook(item, m_itemSize, m_itemSize);
    return item;
}

// The calls that are not the common case (collection work, the profiler hook, the slow path) are
// tail calls, so that the fast path saves no registers.
void* SmallObjectAllocator::alloc(uint32_t flags)
{
    CollectionPolicy& policy = *m_policy;
    policy.minorBudget -= static_cast<int32_t>(m_itemSize);
    if (policy.minorBudget < 0)
        return allocAfterCollectionWork(flags);
    return allocWithinBudget(flags);
}

void* SmallObjectAllocator::allocAfterCollectionWork(uint32_t flags)
{
    m_gc->collectionWork();
    return allocWithinBudget(flags);
}

// An item taken off the quick list is counted at once; one handed out from the bump range is
// counted later with the rest of the range (countBumped), so that path writes no counter.
__attribute__((always_inline)) inline void* SmallObjectAllocator::allocWithinBudget(uint32_t flags)
{
    void* item = m_quickList;
    if (item) {
        m_bytesInUse += m_itemSize;
        ++m_quickCredit;
        m_quickList = freeItemLink(item);
        clearFreeItemLink(item);
        return finishAlloc(item, GCBlock::of(item)->markByte(item), flags, false);
    }
    if (m_bumpNext != m_bumpEnd) {
        item = m_bumpNext;
        m_bumpNext += m_itemSize;
        clearItem(static_cast<char*>(item), m_itemSize);
        return finishAlloc(item, bumpedMarkByte(item), flags, false);
    }
    return allocSlow(flags);
}

// The items handed out from the bump range since it was last counted join the bytes in use, and
// the quick-list credit they took at the range's start comes back, as if each had been counted
// as it was handed out. Done before either count is read.
void SmallObjectAllocator::countBumped()
{
    size_t bytes = size_t(m_bumpNext - m_bumpCounted);
    m_bytesInUse += bytes;
    m_quickCredit += static_cast<int32_t>(bytes / m_itemSize);
    m_bumpCounted = m_bumpNext;
}

void* SmallObjectAllocator::allocSlow(uint32_t flags)
{
    countBumped();
    m_gc->payLazySweepDebt();
    m_gc->payPageReleaseDebt();
    GCBlock* block = nullptr;
    bool newBlock = false;
    for (;;) {
        while (m_firstFree && isUnswept(m_firstFree))
            classify(m_firstFree);
        if ((block = m_firstFree))
            break;
        if (!m_firstLazy || m_gc->inFinalPhase()) {
            block = m_firstEmpty ? reuseEmptyBlock() : createBlock(flags & kGCCanFail);
            if (!block)
                return nullptr;
            newBlock = true;
            break;
        }
        lazySweep(m_firstLazy);
    }
    int32_t count = newBlock ? static_cast<int32_t>(m_itemsPerBlock) : block->freeCount;
    if (m_quickCredit < count) {
        m_gc->chargeQuickList(size_t(m_itemSize) * m_itemsPerBlock);
        m_quickCredit += static_cast<int32_t>(m_itemsPerBlock);
        m_quickLimit += static_cast<int32_t>(m_itemsPerBlock);
    }
    m_quickCredit -= count;
    void* item;
    if (newBlock) {
        // A new block's items are handed out in address order without being linked first.
        m_bumpNext = m_bumpCounted = block->firstItem;
        // The block is page aligned and no shift exceeds 10, so an item's address shifted
        // right, less the block's, is its mark index.
        m_bumpMarks = reinterpret_cast<uintptr_t>(block->marks) - (reinterpret_cast<uintptr_t>(block) >> m_markShift);
        m_bumpEnd = block->firstItem + size_t(m_itemSize) * m_itemsPerBlock;
        item = m_bumpNext;
        m_bumpNext += m_itemSize;
        clearItem(static_cast<char*>(item), m_itemSize);
    } else {
        unlinkFree(block);
        m_quickList = block->freeList;
        block->freeList = nullptr;
        block->freeCount = 0;
        item = m_quickList;
        m_quickList = freeItemLink(item);
        clearFreeItemLink(item);
        m_bytesInUse += m_itemSize;
        ++m_quickCredit;
    }
    bool bornMarked = m_gc->inFinalPhase() && !m_sweptThisCycle;
    void* result = finishAlloc(item, GCBlock::of(item)->markByte(item), flags, bornMarked);
    if (m_gc->isGreedy() || m_gc->inFinalPhase())
        returnQuickList();
    return result;
}

GCBlock* SmallObjectAllocator::createBlock(bool canFail)
{
    uint8_t* marks = nullptr;
    if (!m_inlineMarks)
        marks = m_gc->takeMarkArray(m_sizeClass, m_markArrayBytes);
    // The page is not asked to be zeroed: every header field is written below, the colours by
    // prepareNewBlock, and each item is cleared as it is handed out (or given back unused), as
    // for a reused empty block.
    auto* block = static_cast<GCBlock*>(m_gc->allocObjectPages(1, false, canFail, false));
    if (!block) {
        if (marks)
            m_gc->returnMarkArray(m_sizeClass, marks, m_markArrayBytes);
        return nullptr;
    }
    char* page = reinterpret_cast<char*>(block);
    if (m_inlineMarks)
        marks = reinterpret_cast<uint8_t*>(page + kBlockHeaderSize);
    block->tag = m_tag;
    block->markShift = m_markShift;
    block->containsPointers = m_containsPointers;
    block->isRC = m_isRC;
    block->size = m_itemSize;
    block->gc = m_gc;
    block->allocator = this;
    block->marks = marks;
    block->divisionMultiplier = m_divisionMultiplier;
    block->divisionShift = m_divisionShift;
    block->prevFree = block->nextFree = nullptr;
    block->flags = 0;
    block->firstItem = page + kPageSize - size_t(m_itemSize) * m_itemsPerBlock;
    appendBlock(block);
    prepareNewBlock(block, true);
    return block;
}

void SmallObjectAllocator::appendBlock(GCBlock* block)
{
    linkBlock(block);
    ++m_blockCount;
    ++m_blocksTaken;
}

void SmallObjectAllocator::linkBlock(GCBlock* block)
{
    block->next = nullptr;
    block->prev = m_lastBlock;
    if (m_lastBlock)
        m_lastBlock->next = block;
    else
        m_firstBlock = block;
    m_lastBlock = block;
}

// A block set aside as empty is on no block list, whatever its epoch.
bool SmallObjectAllocator::isUnswept(const GCBlock* block) const
{
    return block->epoch != m_gc->epoch() && !(block->flags & kBlockReleasePending);
}

// A block the sweep found empty serves again as a new one, without a round trip through the heap:
// its dead items become free and are cleared as they are handed out (collected memory reads as
// zero). Its colours are free already (set aside so, and no item was handed out since), so its
// mark array, out of the block's page for most classes and cold, is not written again.
GCBlock* SmallObjectAllocator::reuseEmptyBlock()
{
    GCBlock* block = takeEmptyBlock();
    block->flags = 0;
    appendBlock(block);
    prepareNewBlock(block, false);
    return block;
}

GCBlock* SmallObjectAllocator::takeEmptyBlock()
{
    GCBlock* block = m_firstEmpty;
    if (!block)
        return nullptr;
    m_firstEmpty = block->nextFree;
    // Blocks set aside a cycle ago are cold: the next one's header (both of its cache lines, the
    // second holding the link to the one after) is fetched while this one's items are handed out.
    if (m_firstEmpty) {
        __builtin_prefetch(m_firstEmpty, 1);
        __builtin_prefetch(reinterpret_cast<char*>(m_firstEmpty) + 64, 1);
    }
    block->nextFree = nullptr;
    block->flags &= ~kBlockReleasePending;
    --m_emptyCount;
    return block;
}

// Every item free (colour 3) and held by the allocator, which hands them out in address order:
// the block is on no free-block list and its own free list is empty until items are given back.
// The block is classified. (One made in a final phase before the sweep awaits classification with
// the others once the sweep has changed the epoch; its items are born marked.)
void SmallObjectAllocator::prepareNewBlock(GCBlock* block, bool setFreeColours)
{
    block->epoch = m_gc->epoch();
    if (setFreeColours)
        std::memset(block->marks, kFreeItem, m_markArrayBytes);
    block->noneMarked = 1;
    if (m_gc->hasProfilerHooks()) {
        for (uint32_t i = 0; i < m_itemsPerBlock; ++i)
            heapFreePoisonHook(itemAt(block, i), m_itemSize, kPoisonSwept);
    }
    poisonItem(block->firstItem, size_t(m_itemSize) * m_itemsPerBlock);
    block->freeList = nullptr;
    block->freeCount = 0;
}

// ---- lists ----

void SmallObjectAllocator::linkFree(GCBlock* block)
{
    block->prevFree = nullptr;
    block->nextFree = m_firstFree;
    if (m_firstFree)
        m_firstFree->prevFree = block;
    m_firstFree = block;
}

void SmallObjectAllocator::linkLazy(GCBlock* block)
{
    block->prevFree = nullptr;
    block->nextFree = m_firstLazy;
    if (m_firstLazy)
        m_firstLazy->prevFree = block;
    m_firstLazy = block;
    block->flags |= kBlockLazySweepPending;
}

void SmallObjectAllocator::unlinkFree(GCBlock* block)
{
    GCBlock*& head = (block->flags & kBlockLazySweepPending) ? m_firstLazy : m_firstFree;
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    else if (head == block)
        head = block->nextFree;
    else
        return; // on no list
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    block->prevFree = block->nextFree = nullptr;
    block->flags &= ~kBlockLazySweepPending;
}

void SmallObjectAllocator::unlinkLists(GCBlock* block) { unlinkFree(block); }

void SmallObjectAllocator::unlinkBlock(GCBlock* block)
{
    unlinkFromBlockList(block);
    --m_blockCount;
}

void SmallObjectAllocator::unlinkFromBlockList(GCBlock* block)
{
    bool unswept = isUnswept(block);
    GCBlock*& first = unswept ? m_firstUnswept : m_firstBlock;
    GCBlock*& last = unswept ? m_lastUnswept : m_lastBlock;
    if (unswept)
        --m_gc->unsweptBlocks();
    auto* next = static_cast<GCBlock*>(block->next);
    if (block->prev)
        block->prev->next = next;
    else
        first = next;
    if (next)
        next->prev = block->prev;
    else
        last = block->prev;
    block->next = nullptr;
    block->prev = nullptr;
}

void SmallObjectAllocator::releaseBlock(GCBlock* block)
{
    unlinkBlock(block);
    freeBlock(block);
}

void SmallObjectAllocator::freeBlock(GCBlock* block)
{
    m_bytesInUse -= size_t(m_itemsPerBlock - block->freeCount) * m_itemSize;
    if (!m_inlineMarks)
        m_gc->returnMarkArray(m_sizeClass, block->marks, m_markArrayBytes);
    unpoisonItem(block, kPageSize);
    m_gc->freeObjectPages(block, 1);
}

void SmallObjectAllocator::reportDeadItemsFreed(GCBlock* block)
{
    if (!m_gc->hasProfilerHooks())
        return;
    for (uint32_t i = 0; i < m_itemsPerBlock; ++i) {
        char* item = itemAt(block, i);
        if ((block->markByte(item) & kColourMask) != kFreeItem)
            heapFreePoisonHook(item, m_itemSize, kPoisonSwept);
    }
}

void SmallObjectAllocator::releaseEmptyBlocks()
{
    while (GCBlock* block = takeEmptyBlock())
        freeBlock(block);
}

void SmallObjectAllocator::paySweepDebt()
{
    if (m_firstUnswept) {
        for (size_t i = 0; i < kClassifiedBlocksPerDebtStep && m_firstUnswept; ++i)
            classifyFirstUnswept();
    } else if (m_firstLazy) {
        lazySweep(m_firstLazy);
    } else if (GCBlock* block = takeEmptyBlock())
        freeBlock(block);
}

// Every item of the block died: the block leaves its lists (the block list too, so that later
// sweeps pass it by) and waits, with its items free but not cleared, for its reuse or release.
void SmallObjectAllocator::setAsideEmptyBlock(GCBlock* block)
{
    unlinkLists(block);
    unlinkBlock(block);
    reportDeadItemsFreed(block);
    m_bytesInUse -= size_t(m_itemsPerBlock - uint32_t(block->freeCount)) * m_itemSize;
    block->freeCount = static_cast<int16_t>(m_itemsPerBlock);
    block->freeList = nullptr;
    std::memset(block->marks, kFreeItem, m_markArrayBytes);
    block->noneMarked = 1;
    block->flags |= kBlockReleasePending;
    block->nextFree = m_firstEmpty;
    m_firstEmpty = block;
    ++m_emptyCount;
}

// ---- free ----

// Inlined into free, its only caller; the rare cases are calls out of line.
__attribute__((always_inline)) inline void SmallObjectAllocator::pushQuickList(void* item)
{
    if (m_bumpCounted != m_bumpNext)
        countBumped();
    if (m_quickCredit <= 1) {
        m_gc->chargeQuickList(size_t(m_itemSize) * m_itemsPerBlock);
        m_quickCredit += static_cast<int32_t>(m_itemsPerBlock);
        m_quickLimit += static_cast<int32_t>(m_itemsPerBlock);
    }
    --m_quickCredit;
    setFreeItemLink(item, m_quickList);
    m_quickList = item;
}

void SmallObjectAllocator::freeItemToBlock(GCBlock* block, void* item)
{
    setFreeItemLink(item, block->freeList);
    block->freeList = item;
    ++block->freeCount;
}

void SmallObjectAllocator::abandon(void* item, uint8_t& mark)
{
    bool keepWord = m_finalized || (mark & kExactlyTracedBit);
    size_t kept = keepWord ? sizeof(void*) : 1;
    std::memset(static_cast<char*>(item) + kept, 0, m_itemSize - kept);
    mark &= ~(kFinalizePending | kExactlyTracedBit);
    if (mark & kHasWeakRef)
        m_gc->clearWeakRef(item, false);
}

void SmallObjectAllocator::free(void* item)
{
    GCBlock* block = GCBlock::of(item);
    if (isUnswept(block) && !m_gc->inFinalPhase())
        classify(block);
    uint8_t& mark = block->markByte(item);
    uint8_t colour = mark & kColourMask;
    if (colour == kFreeItem)
        return;
    if ((m_gc->isMarking() && colour == kQueued) || m_gc->inFinalPhase()) {
        abandon(item, mark);
        return;
    }
    if (m_gc->hasProfilerHooks())
        heapFreePoisonHook(item, m_itemSize, kPoisonFreedObject);
    if (mark & kHasWeakRef)
        m_gc->clearWeakRef(item, false);
    mark = kFreeItem;
    m_bytesInUse -= m_itemSize;
    clearFreeItem(item, m_itemSize);
    if (block->flags & kBlockLazySweepPending) {
        freeItemToBlock(block, item);
        lazySweep(block);
        return;
    }
    pushQuickList(item);
    m_gc->policy().minorBudget += static_cast<int32_t>(m_itemSize);
}

// A block whose items have all come back (freed, or found dead by its lazy sweep) is set aside for
// reuse, like one the sweep found empty, while the allocator holds fewer empty blocks than it took
// in this or the last cycle (a structure freed by reference counting is most often followed by one
// of the same size); beyond that its page goes back to the heap.
void SmallObjectAllocator::giveBackEmptyBlock(GCBlock* block)
{
    if (m_emptyCount < std::max(m_emptyKeep, m_blocksTaken)) {
        setAsideEmptyBlock(block);
    } else {
        unlinkFree(block);
        releaseBlock(block);
    }
}

void SmallObjectAllocator::returnToBlock(void* item)
{
    GCBlock* block = GCBlock::of(item);
    if (block->freeCount == 0 && !(block->flags & kBlockLazySweepPending))
        linkFree(block);
    freeItemToBlock(block, item);
    if (uint32_t(block->freeCount) == m_itemsPerBlock && !(block->flags & kBlockLazySweepPending))
        giveBackEmptyBlock(block);
}

// The quick list first, then the items of the new block not handed out yet, in address order:
// the blocks' free lists come out as if every item had been on the quick list.
void SmallObjectAllocator::returnQuickList()
{
    countBumped();
    while (void* item = m_quickList) {
        m_quickList = freeItemLink(item);
        returnToBlock(item);
    }
    while (m_bumpNext != m_bumpEnd) {
        char* item = m_bumpNext;
        m_bumpNext += m_itemSize;
        // Free items on a block's list read as zero but for their link.
        unpoisonItem(item, m_itemSize);
        clearFreeItem(item, m_itemSize);
        returnToBlock(item);
    }
    m_bumpNext = m_bumpEnd = m_bumpCounted = nullptr;
    m_gc->refundQuickList(size_t(m_quickLimit - static_cast<int32_t>(m_itemsPerBlock)) * m_itemSize);
    m_quickCredit = m_quickLimit = static_cast<int32_t>(m_itemsPerBlock);
}

// ---- sweeping ----

void SmallObjectAllocator::finalizeDeadItems()
{
    if (!m_finalized)
        return;
    // What the destructors allocate is born marked, as no block's epoch is set before sweep()
    // (blocks they create are appended after last and hold only such items).
    GCBlock* last = m_lastBlock;
    for (GCBlock* block = m_firstBlock; block;) {
        auto* next = block == last ? nullptr : static_cast<GCBlock*>(block->next);
        for (uint32_t i = 0; i < m_itemsPerBlock; ++i) {
            char* item = itemAt(block, i);
            uint8_t& mark = block->markByte(item);
            if ((mark & kColourMask) != kUnmarked || !(mark & kFinalizePending))
                continue;
            mark &= ~kFinalizePending;
            reinterpret_cast<GCVirtualObject*>(item)->~GCVirtualObject();
        }
        block = next;
    }
}

// The mark array is read and written a word of eight mark bytes at a time. Bytes that belong to
// no item hold the free colour (3) from the block's creation, so they count as neither marked nor
// live.
namespace {

constexpr uint64_t kLowBitOfEachByte = 0x0101010101010101ull;

using MarkVector = uint8_t __attribute__((vector_size(16)));

// Items of colour 1 (marked) or 2 (queued): the colour's two bits differ. Sixteen mark bytes at
// a time while they last (each lane of the sum counts at most 255 chunks), then a word at a time.
uint32_t countMarked(const uint8_t* marks, size_t bytes)
{
    uint32_t marked = 0;
    size_t i = 0;
    while (bytes - i >= 16) {
        MarkVector sum = {};
        for (size_t chunks = 0; chunks < 255 && bytes - i >= 16; ++chunks, i += 16) {
            MarkVector v;
            std::memcpy(&v, marks + i, sizeof(v));
            sum += (v ^ (v >> 1)) & 1;
        }
        for (size_t lane = 0; lane < sizeof(sum); ++lane)
            marked += sum[lane];
    }
    for (; i < bytes; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, marks + i, bytes - i < 8 ? bytes - i : 8);
        // Each byte is 0 or 1: the top byte of the product is their sum.
        marked += static_cast<uint32_t>((((word ^ (word >> 1)) & kLowBitOfEachByte) * kLowBitOfEachByte) >> 56);
    }
    return marked;
}

// Colour 0 for every byte that is not free (3), the other bits kept; sixteen bytes at a time
// while they last.
void clearColours(uint8_t* marks, size_t bytes)
{
    size_t i = 0;
    for (; bytes - i >= 16; i += 16) {
        MarkVector v;
        std::memcpy(&v, marks + i, sizeof(v));
        MarkVector free = v & (v >> 1) & 1;
        v = (v & uint8_t(~kColourMask)) | free * uint8_t(kColourMask);
        std::memcpy(marks + i, &v, sizeof(v));
    }
    for (; i < bytes; i += 8) {
        size_t width = bytes - i < 8 ? bytes - i : 8;
        uint64_t word = 0;
        std::memcpy(&word, marks + i, width);
        uint64_t free = word & (word >> 1) & kLowBitOfEachByte;
        word = (word & ~(kLowBitOfEachByte * kColourMask)) | free * kColourMask;
        std::memcpy(marks + i, &word, width);
    }
}

} // namespace

void SmallObjectAllocator::sweep()
{
    m_sweptThisCycle = true;
    m_emptyKeep = m_blocksTaken;
    m_blocksTaken = 0;
    // Marking starts only once every block is classified, so none is left from the last sweep.
    if (m_firstUnswept)
        abortInconsistentHeap("a block from the last sweep was not classified");
    m_firstUnswept = m_firstBlock;
    m_lastUnswept = m_lastBlock;
    m_firstBlock = m_lastBlock = nullptr;
    m_gc->unsweptBlocks() += m_blockCount;
}

// Takes a block off the unswept list and sorts it by its colours: an empty one is set aside, one
// whose items all live gets its colours reset, one with dead items awaits lazy sweep. Returns the
// marked items.
uint32_t SmallObjectAllocator::classify(GCBlock* block)
{
    unlinkFromBlockList(block);
    block->epoch = m_gc->epoch();
    linkBlock(block);
    uint32_t marked = countMarked(block->marks, m_markArrayBytes);
    uint32_t allocated = m_itemsPerBlock - uint32_t(block->freeCount);
    if (!marked) {
        setAsideEmptyBlock(block);
    } else if (marked == allocated) {
        // Nothing to free: the block keeps its lists and only its colours are reset.
        clearColours(block->marks, m_markArrayBytes);
        block->noneMarked = 1;
    } else if (!(block->flags & kBlockLazySweepPending)) {
        unlinkFree(block);
        linkLazy(block);
    }
    return marked;
}

// The next block's marks and the header of the one after it (both cache lines: the second holds
// the links of the free lists a block leaves when it is set aside) are fetched ahead, the walk over
// a large heap being bound by memory latency.
uint32_t SmallObjectAllocator::classifyFirstUnswept()
{
    GCBlock* block = m_firstUnswept;
    if (auto* next = static_cast<GCBlock*>(block->next)) {
        if (GCBlockHeader* after = next->next) {
            __builtin_prefetch(after);
            __builtin_prefetch(reinterpret_cast<char*>(after) + 64);
        }
        for (size_t line = 0; line < m_markArrayBytes; line += 64)
            __builtin_prefetch(next->marks + line);
    }
    return classify(block);
}

void SmallObjectAllocator::classifyAll(size_t& live)
{
    while (m_firstUnswept)
        live += size_t(classifyFirstUnswept()) * m_itemSize;
}

void SmallObjectAllocator::lazySweep(GCBlock* block)
{
    unlinkFree(block);
    bool hooks = m_gc->hasProfilerHooks();
    for (uint32_t i = 0; i < m_itemsPerBlock; ++i) {
        char* item = itemAt(block, i);
        uint8_t& mark = block->markByte(item);
        switch (mark & kColourMask) {
        case kUnmarked:
            if (hooks)
                heapFreePoisonHook(item, m_itemSize, kPoisonSwept);
            mark = kFreeItem;
            clearFreeItem(item, m_itemSize);
            freeItemToBlock(block, item);
            m_bytesInUse -= m_itemSize;
            break;
        case kMarked:
        case kQueued:
            mark &= ~kColourMask;
            break;
        default:
            break;
        }
    }
    block->noneMarked = 1;
    if (uint32_t(block->freeCount) == m_itemsPerBlock)
        giveBackEmptyBlock(block);
    else if (block->freeCount)
        linkFree(block);
}

void SmallObjectAllocator::finishLazySweeping()
{
    size_t live = 0;
    classifyAll(live);
    while (m_firstLazy)
        lazySweep(m_firstLazy);
}

void SmallObjectAllocator::clearMarks()
{
    // Mark bytes of no item hold the free colour, which clearColours keeps.
    forEachBlock([&](GCBlock* block) {
        if (!(block->flags & kBlockLazySweepPending)) {
            clearColours(block->marks, m_markArrayBytes);
            block->noneMarked = 1;
        }
    });
}

} // namespace tbgc

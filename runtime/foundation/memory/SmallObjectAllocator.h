#pragma once

#include "runtime/foundation/memory/GCBlock.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;
class CollectionPolicy;
class GCHeap;

// One size class of one kind of small collected objects (with pointers, with pointers and
// finalized, reference-counted, pointer-free, pointer-free finalized). Items come from a quick
// list of free items of any block, then from the last new or reused block in address order; the
// slow path lazily sweeps a block or takes a new one.
class SmallObjectAllocator {
public:
    SmallObjectAllocator(
        GC* gc, uint32_t itemSize, int sizeClass, bool containsPointers, bool isRC, bool finalized, uint8_t tag = 0);
    virtual ~SmallObjectAllocator();
    SmallObjectAllocator(const SmallObjectAllocator&) = delete;
    SmallObjectAllocator& operator=(const SmallObjectAllocator&) = delete;

    void* alloc(uint32_t flags);
    // Explicit free.
    virtual void free(void* item);

    // Gives the quick list back to its blocks; releases blocks that became entirely free.
    void returnQuickList();
    // First step of this cycle's sweep: runs the destructors of the dead finalized items.
    void finalizeDeadItems();
    // Second step, after the collector's epoch changed: every block awaits classification (by
    // its colours: empty, all live, or to be swept lazily), which allocation, explicit frees and
    // the sweep debt do block by block, and which the next marking finishes before it starts.
    void sweep();
    // Classifies every block still awaiting it; adds the bytes of marked items to live.
    void classifyAll(size_t& live);
    void lazySweep(GCBlock* block);
    bool hasLazySweepPending() const { return m_firstLazy != nullptr || m_firstUnswept != nullptr; }
    // Blocks left by the sweep: awaiting classification or lazy sweep, or found empty beyond the
    // allocator's need (the blocks it took in the last cycle). An empty block keeps its page until
    // it is reused or released; its items read as free (colour 3) and are cleared one by one as
    // they are handed out again.
    bool hasSweepDebt() const { return m_firstUnswept || m_firstLazy || m_emptyCount > m_emptyKeep; }
    // Classifies a few blocks, or else lazily sweeps one, or else releases one empty block.
    void paySweepDebt();
    void releaseEmptyBlocks();
    void finishLazySweeping();
    // Colour 1 and 2 back to 0 in blocks that do not await lazy sweep (after an abort).
    void clearMarks();
    void clearSweptFlag() { m_sweptThisCycle = false; }

    // Item index of an address inside the item area (reciprocal division).
    uint32_t itemIndex(uintptr_t offsetFromFirst) const
    {
        return static_cast<uint32_t>((offsetFromFirst * m_divisionMultiplier) >> m_divisionShift);
    }
    template <class Fn> void forEachBlock(Fn&& fn)
    {
        for (GCBlock* first : { m_firstUnswept, m_firstBlock }) {
            for (GCBlock* block = first; block;) {
                GCBlock* next = static_cast<GCBlock*>(block->next);
                fn(block);
                block = next;
            }
        }
    }

    uint32_t itemSize() const { return m_itemSize; }
    uint32_t itemsPerBlock() const { return m_itemsPerBlock; }
    size_t bytesInUse() const { return m_bytesInUse + size_t(m_bumpNext - m_bumpCounted); }
    size_t blockCount() const { return m_blockCount; }
    bool containsPointers() const { return m_containsPointers; }
    bool isRC() const { return m_isRC; }
    bool isFinalized() const { return m_finalized; }
    bool inlineMarks() const { return m_inlineMarks; }
    uint8_t markShift() const { return m_markShift; }
    size_t markArrayBytes() const { return m_markArrayBytes; }
    uint16_t divisionMultiplier() const { return m_divisionMultiplier; }
    uint8_t divisionShift() const { return m_divisionShift; }
    int sizeClass() const { return m_sizeClass; }

private:
    void* allocWithinBudget(uint32_t flags);
    __attribute__((noinline)) void* allocAfterCollectionWork(uint32_t flags);
    void* allocSlow(uint32_t flags);
    __attribute__((noinline)) void countBumped();
    void* finishAlloc(void* item, uint8_t& markByte, uint32_t flags, bool bornMarked);
    uint8_t& bumpedMarkByte(void* item) const
    {
        return *reinterpret_cast<uint8_t*>(m_bumpMarks + (reinterpret_cast<uintptr_t>(item) >> m_markShift));
    }
    __attribute__((noinline)) void* reportAlloc(void* item);
    GCBlock* createBlock(bool canFail);
    GCBlock* reuseEmptyBlock();
    void appendBlock(GCBlock* block);
    void linkBlock(GCBlock* block);
    // A block on the unswept list, not classified since the last sweep: its colours are that
    // cycle's marks.
    bool isUnswept(const GCBlock* block) const;
    uint32_t classify(GCBlock* block);
    uint32_t classifyFirstUnswept();
    void freeBlock(GCBlock* block);
    void prepareNewBlock(GCBlock* block, bool setFreeColours);
    void returnToBlock(void* item);
    GCBlock* takeEmptyBlock();
    void reportDeadItemsFreed(GCBlock* block);
    void setAsideEmptyBlock(GCBlock* block);
    void giveBackEmptyBlock(GCBlock* block);
    void releaseBlock(GCBlock* block);
    void freeItemToBlock(GCBlock* block, void* item);
    void pushQuickList(void* item);
    void linkFree(GCBlock* block);
    void unlinkFree(GCBlock* block);
    void linkLazy(GCBlock* block);
    void unlinkLists(GCBlock* block);
    void unlinkBlock(GCBlock* block);
    void unlinkFromBlockList(GCBlock* block);
    void abandon(void* item, uint8_t& mark);
    char* itemAt(GCBlock* block, uint32_t index) const { return block->firstItem + size_t(index) * m_itemSize; }

    GC* m_gc;
    CollectionPolicy* m_policy; // the collector's, read by every allocation
    GCHeap* m_heap; // the collector's, whose profiler hooks every allocation checks
    GCBlock* m_firstBlock = nullptr;
    GCBlock* m_lastBlock = nullptr;
    // Blocks awaiting classification, in the same links as the block list.
    GCBlock* m_firstUnswept = nullptr;
    GCBlock* m_lastUnswept = nullptr;
    GCBlock* m_firstFree = nullptr;
    GCBlock* m_firstLazy = nullptr;
    GCBlock* m_firstEmpty = nullptr; // blocks the sweep found empty, chained through nextFree
    size_t m_emptyCount = 0;
    size_t m_emptyKeep = 0; // empty blocks kept for reuse: the blocks taken in the last cycle
    size_t m_blocksTaken = 0; // blocks created or reused in this cycle
    void* m_quickList = nullptr;
    // Items of the last new block not handed out yet (free, counted like the quick list's).
    char* m_bumpNext = nullptr;
    char* m_bumpEnd = nullptr;
    // Where the items handed out from the bump range were last counted (countBumped).
    char* m_bumpCounted = nullptr;
    // The bump range's block's mark array less its page address shifted right by the mark shift.
    uintptr_t m_bumpMarks = 0;
    int32_t m_quickCredit;
    int32_t m_quickLimit;
    uint32_t m_itemSize;
    uint32_t m_itemsPerBlock;
    size_t m_bytesInUse = 0;
    size_t m_blockCount = 0;
    uint8_t m_markShift;
    size_t m_markArrayBytes;
    int m_sizeClass;
    bool m_inlineMarks;
    uint8_t m_tag;
    uint16_t m_divisionMultiplier;
    uint8_t m_divisionShift;
    bool m_containsPointers;
    bool m_isRC;
    bool m_finalized;
    bool m_sweptThisCycle = false;
};

} // namespace tbgc

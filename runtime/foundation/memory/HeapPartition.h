#pragma once

#include "runtime/foundation/memory/HeapPages.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tbgc {

class GCHeap;

// One entry per page of the heap, in one contiguous array. The entry of a block's first page
// describes the block; entries inside a block have size 0. The entry just past a block holds
// the block's size in sizePrevious, so a block's predecessor is found by subtracting.
struct PageBlock {
    uintptr_t base; // address of the page
    uint32_t size; // pages of the block that starts here, 0 inside a block
    uint32_t sizePrevious; // entries back to the start of the previous block, 0 for none
    PageBlock* prev; // free-list links; a block is free exactly when prev is set
    PageBlock* next;
    bool committed;
    bool dirty; // the pages may hold non-zero bytes

    bool isFree() const { return prev != nullptr; }
    uintptr_t end() const { return base + size * kPageSize; }
};

// A range of address space the heap reserved. Block regions own a run of the block array from
// blockId; a direct large allocation owns its whole region and has blockId -1.
struct HeapRegion {
    HeapRegion* next;
    uintptr_t base;
    uintptr_t reserveTop;
    uintptr_t commitTop;
    intptr_t blockId;
};

// The page allocator inside GCHeap: turns reserved address space into runs of pages. Every
// operation runs under the heap lock (some release it while listeners run).
class HeapPartition {
public:
    static constexpr int kFreeListCount = 30;
    static constexpr size_t kLargeAllocationPages = 256;
    static constexpr size_t kExpansionUnit = 32;
    static constexpr size_t kReservationPages = 512;

    explicit HeapPartition(GCHeap& heap);
    ~HeapPartition();
    HeapPartition(const HeapPartition&) = delete;
    HeapPartition& operator=(const HeapPartition&) = delete;

    // A run of pages or null. zero (in/out) is dropped when the run is known to be clean.
    void* allocate(size_t pages, bool mayExpand, bool& zero, size_t alignment);
    // Returns a run from allocate: its pages are cleared and go back to the free lists.
    void free(void* address);
    bool expand(size_t pages);
    // Takes unused committed pages out of the heap. After a sweep (afterSweep) the pages leave the
    // accounting at once but stay mapped for kKeepMappedSweeps more sweeps, so that the next
    // collection cycles, which usually need them again, reuse them instead of faulting fresh pages
    // in; once that time is up they are due for release, which releaseDuePages does in bounded
    // steps, so that no sweep waits for the system. Any other decommit gives them, and those left
    // from before, back to the system at once.
    void decommit(bool afterSweep = false);
    static constexpr uint32_t kKeepMappedSweeps = 4;
    // Gives at most maxPages of the decommitted pages due for release back to the system; returns
    // the pages released.
    size_t releaseDuePages(size_t maxPages);
    // Decommitted pages due for release and not released yet; may be read without the heap lock.
    size_t duePages() const { return m_duePages.load(std::memory_order_relaxed); }
    // Decommitted pages still mapped (kept for reuse or due for release).
    size_t mappedDecommittedPages() const;
    // Pages of the run that starts at the address (any address inside a direct large
    // allocation), 0 when none does.
    size_t sizeOfRun(const void* address) const;
    // The allocated run that contains the address.
    bool findAllocatedRun(const void* address, uintptr_t& base, size_t& pages) const;
    // Logs the heap representation; returns the bytes reserved.
    size_t printRepresentation() const;
    // Gives every region back to the system.
    void releaseAll();

    size_t blockPages() const { return m_blockCount; }
    size_t decommittedPages() const { return m_decommittedPages; }
    size_t largePages() const { return m_largePages; }
    size_t allocatedPages() const { return m_allocatedPages; }
    // Pages the partition uses for itself: the block array and the region-record pages.
    size_t bookkeepingPages() const;
    size_t committedPages() const { return m_blockCount + m_largePages - m_decommittedPages; }

    // Inspection: the free block that starts at an address.
    struct FreeBlockInfo {
        size_t pages;
        int list;
        bool committed;
        bool dirty;
    };
    std::optional<FreeBlockInfo> freeBlockAt(const void* base) const;
    size_t regionCount() const;
    static int freeListIndex(size_t pages);
    // Writes every allocated block other than the bookkeeping ones through gcLog.
    void reportUnfreedBlocks() const;

private:
    PageBlock* findFreeBlock(size_t pages, bool& zero, size_t alignment);
    PageBlock* assemble(PageBlock* candidate, size_t pages, bool& zero, size_t alignment);
    PageBlock* takeFrom(PageBlock* block, size_t pages, size_t gap, bool& zero);
    void* allocateLarge(size_t pages, size_t alignment);

    PageBlock* predecessor(PageBlock* block) const;
    PageBlock* successor(PageBlock* block) const;
    PageBlock* firstOfFreeRun(PageBlock* block) const;
    size_t freeRunPages(PageBlock* first) const;
    PageBlock* split(PageBlock* block, size_t pages);
    void absorbNext(PageBlock* block, PageBlock* next);
    void linkSizeAfter(PageBlock* block);
    void unlinkFree(PageBlock* block);
    void insertFree(PageBlock* block);
    void freeAndCoalesce(PageBlock* block);
    void mergeDecommittedNeighbours(PageBlock*& block);

    PageBlock* entryFor(uintptr_t address) const;
    PageBlock* blockContaining(uintptr_t address) const;
    HeapRegion* blockRegionContaining(uintptr_t address) const;
    HeapRegion* largeRegionContaining(uintptr_t address) const;
    HeapRegion* lastBlockRegion() const;
    HeapRegion* takeRegionRecord();
    bool ensureRegionRecord();
    void linkRegion(HeapRegion* region);
    void unlinkRegion(HeapRegion* region);
    void retireRegion(HeapRegion* region);

    // The pages one expansion adds, bookkeeping included.
    struct ExpansionSize {
        size_t total;
        size_t arrayPages; // for the block array, moved to the start of the new pages; 0 when it stays
        size_t recordPages; // 1 when a page of region records is needed
    };
    ExpansionSize expansionSize(size_t request, const PageBlock* arrayBlock) const;
    void moveBlockArray(PageBlock* moved);
    PageBlock* appendPageEntries(uintptr_t base, size_t total, bool contiguous, bool dirty);
    PageBlock* takeBookkeepingPages(PageBlock* block, const ExpansionSize& size);
    void recordNewRegion(const HeapRegion& region, size_t firstEntry, bool contiguous);
    void freeOldBlockArray(PageBlock* old);

    PageBlock* nextDecommitCandidate() const;
    HeapRegion* wholeRegionWithin(const PageBlock* block) const;
    PageBlock* trimToRegion(PageBlock* block, const HeapRegion* region);
    void removeBlock(PageBlock* block);
    bool removePiece(PageBlock* piece, HeapRegion* region);
    void compactEntries(size_t index, size_t count);
    void rebaseFreeLinks(uintptr_t from, uintptr_t to, uintptr_t delta);
    bool isRecordPage(uintptr_t page) const;
    void commitAssembled(PageBlock* block, size_t decommittedAbsorbed, bool dirty, bool committedAlready);
    // Commits a range of decommitted pages: those still mapped from the last decommit are taken
    // back as they are (reused is then set: their content is not known to be zero), the others are
    // mapped afresh. False when a mapping fails.
    bool commitPages(uintptr_t base, size_t bytes, bool& reused);
    // Gives the decommitted pages still mapped since a sweep numbered below `before` back to the
    // system, at most maxPages of them; returns the pages released.
    size_t releaseMappedDecommitted(uint64_t before, size_t maxPages = SIZE_MAX);
    void setDuePages();

    // Decommitted pages that are still mapped (see decommit): [start, end) and the number of the
    // sweep whose decommit took them out.
    struct MappedRange {
        uintptr_t start;
        uintptr_t end;
        uint64_t sweep;
    };
    std::vector<MappedRange> m_mappedDecommitted;
    uint64_t m_sweepDecommits = 0;
    // Ranges from sweeps numbered below this are due for release; m_duePages counts their pages.
    uint64_t m_releaseBefore = 0;
    std::atomic<size_t> m_duePages { 0 };
    GCHeap& m_heap;
    HeapRegion* m_nextRegionSlot = nullptr; // next free record in the current record page
    HeapRegion* m_spareRegions = nullptr;
    HeapRegion* m_regions = nullptr; // newest first
    PageBlock* m_blocks = nullptr;
    size_t m_blockCount = 0; // entries, without the end entry
    size_t m_decommittedPages = 0;
    PageBlock m_freeLists[kFreeListCount];
    size_t m_largePages = 0;
    size_t m_allocatedPages = 0;
    size_t m_recordPages = 0;
};

} // namespace tbgc

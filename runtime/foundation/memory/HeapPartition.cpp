/*
 * Hands out runs of pages and takes them back, using an array with one entry per page, free lists
 * threaded through those entries, and a list of address-space regions. An allocation looks for a
 * committed free block, then for a free run it can recommit, and finally expands the heap; very
 * long runs get a region of their own. Freed blocks merge with their neighbours, and decommit
 * later returns part of the surplus to the system. The block array and the region records live in
 * pages of the heap itself, so expansion has to make room for them before it can describe the new
 * pages.
 */
#include "runtime/foundation/memory/HeapPartition.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCLog.h"
#include "runtime/foundation/memory/VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tbgc {

namespace {

constexpr size_t roundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Pages from base to the next multiple of alignment pages.
size_t alignmentGap(uintptr_t base, size_t alignment)
{
    // An alignment of 0 or 1 asks for nothing beyond page alignment. Otherwise, with base 0x11000
    // and an alignment of 16 pages, the next multiple is 0x20000 and the gap is 15 pages.
    if (alignment <= 1)
        return 0;
    uintptr_t unit = alignment * kPageSize;
    return (roundUp(base, unit) - base) / kPageSize;
}

void* asPointer(uintptr_t address) { return reinterpret_cast<void*>(address); }

// Records are carved from one page after another.
bool recordFitsInPage(const HeapRegion* record)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(record);
    return (address & ~kPageMask) == ((address + sizeof(HeapRegion) - 1) & ~kPageMask);
}

} // namespace

HeapPartition::HeapPartition(GCHeap& heap)
    : m_heap(heap)
{
    // An empty list is a sentinel linked to itself, so linking and unlinking need no case for the
    // first or last block. The sentinels are members of the partition, not of the block array, and
    // keep their address when the array moves.
    for (PageBlock& sentinel : m_freeLists) {
        sentinel = PageBlock {};
        sentinel.prev = sentinel.next = &sentinel;
        sentinel.committed = sentinel.dirty = true;
    }
}

HeapPartition::~HeapPartition() = default;

// Sizes up to 16 pages have a list per size; from there to 127 a list spans 8 sizes, and larger
// blocks share the last one. So 16 and 23 pages both give index 15, 24 gives 16 and 127 gives 28.
// Zero pages would give -1, which findFreeBlock prevents by returning early.
int HeapPartition::freeListIndex(size_t pages)
{
    if (pages <= 16)
        return static_cast<int>(pages) - 1;
    if (pages < 128)
        return static_cast<int>((pages - 16) >> 3) + 15;
    return kFreeListCount - 1;
}

size_t HeapPartition::bookkeepingPages() const
{
    size_t pages = m_recordPages;
    // The block array occupies an allocated block of the heap, so its cost is the size of the
    // block that contains it.
    if (m_blocks)
        pages += blockContaining(reinterpret_cast<uintptr_t>(m_blocks))->size;
    return pages;
}

// ---- block links ----

PageBlock* HeapPartition::predecessor(PageBlock* block) const
{
    // A sizePrevious of 0 means that no block precedes. The address check is needed as well,
    // because neighbouring entries in the array can belong to regions with a gap between them, and
    // blocks must not merge over such a gap.
    if (!block->sizePrevious)
        return nullptr;
    PageBlock* previous = block - block->sizePrevious;
    return previous->end() == block->base ? previous : nullptr;
}

PageBlock* HeapPartition::successor(PageBlock* block) const
{
    PageBlock* next = block + block->size;
    // The entry at m_blockCount is the end entry, which describes no page.
    if (next >= m_blocks + m_blockCount)
        return nullptr;
    return next->base == block->end() ? next : nullptr;
}

// For the last block this writes into the end entry. That is why the array has one entry more than
// there are pages, and appendPageEntries later reads the value back from there.
void HeapPartition::linkSizeAfter(PageBlock* block) { (block + block->size)->sizePrevious = block->size; }

// Keeps the first pages in the block and returns the rest, which is on no free list. The count
// must be above zero and below the block's size, and the block must already be unlinked, as its
// size decides its list. Splitting 10 pages at 3 leaves a block of 3, a rest of 7 whose
// sizePrevious is 3, and a sizePrevious of 7 in the entry after it.
PageBlock* HeapPartition::split(PageBlock* block, size_t pages)
{
    PageBlock* rest = block + pages;
    rest->size = block->size - static_cast<uint32_t>(pages);
    rest->sizePrevious = static_cast<uint32_t>(pages);
    rest->committed = block->committed;
    rest->dirty = block->dirty;
    rest->prev = rest->next = nullptr;
    block->size = static_cast<uint32_t>(pages);
    linkSizeAfter(rest);
    return rest;
}

void HeapPartition::absorbNext(PageBlock* block, PageBlock* next)
{
    block->size += next->size;
    // A size of 0 marks an entry as the inside of a block; blockContaining walks back over such
    // entries to the start. The caller must have taken a free neighbour off its list and combined
    // the commit and dirty state beforehand.
    next->size = 0;
    linkSizeAfter(block);
}

void HeapPartition::unlinkFree(PageBlock* block)
{
    // Checked before writing, so that a damaged link stops the heap instead of spreading into
    // other entries.
    if (block->prev->next != block || block->next->prev != block)
        abortInconsistentHeap("free list links do not point back");
    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->prev = block->next = nullptr;
}

void HeapPartition::insertFree(PageBlock* block)
{
    PageBlock* before;
    // On the last list, committed blocks come first in rising size, followed by the decommitted
    // ones in rising size. With 130 and 200 committed and 4 and 90 decommitted, a decommitted 50
    // goes between 4 and 90. Both findFreeBlock and nextDecommitCandidate depend on decommitted
    // blocks being here and at the end.
    if (!block->committed) {
        // Decommitted blocks follow every committed block of the last list, smallest first.
        PageBlock* list = &m_freeLists[kFreeListCount - 1];
        before = list->next;
        while (before != list && (before->committed || before->size < block->size))
            before = before->next;
    } else {
        PageBlock* list = &m_freeLists[freeListIndex(block->size)];
        before = list;
        // A list below 16 pages holds a single size, so its order does not matter and the block
        // goes to the tail. Longer lists mix sizes and are kept in rising order, so that the first
        // block that fits is also the smallest one on that list. The stop at a decommitted block
        // keeps the committed part together.
        if (block->size >= 16) {
            before = list->next;
            while (before != list && before->committed && before->size < block->size)
                before = before->next;
        }
    }
    block->next = before;
    block->prev = before->prev;
    before->prev->next = block;
    before->prev = block;
}

// Takes an allocated or unlinked block and puts it on a free list, joined with committed free
// neighbours. Decommitted neighbours stay separate because a block has a single commit state. The
// result is dirty if one of its parts was, since a clean block is handed out as already zero.
void HeapPartition::freeAndCoalesce(PageBlock* block)
{
    if (PageBlock* previous = predecessor(block); previous && previous->isFree() && previous->committed) {
        unlinkFree(previous);
        previous->dirty |= block->dirty;
        absorbNext(previous, block);
        // The merged block starts at the lower entry, so the search for a successor has to
        // continue from there.
        block = previous;
    }
    if (PageBlock* next = successor(block); next && next->isFree() && next->committed) {
        unlinkFree(next);
        block->dirty |= next->dirty;
        absorbNext(block, next);
    }
    insertFree(block);
}

// The counterpart of freeAndCoalesce for a decommitted block, which must be off the lists. The
// reference is moved to the lower entry after a merge, and the caller inserts the result. Dirty
// bits need no merging because they are cleared when a block is decommitted.
void HeapPartition::mergeDecommittedNeighbours(PageBlock*& block)
{
    if (PageBlock* previous = predecessor(block); previous && previous->isFree() && !previous->committed) {
        unlinkFree(previous);
        absorbNext(previous, block);
        block = previous;
    }
    if (PageBlock* next = successor(block); next && next->isFree() && !next->committed) {
        unlinkFree(next);
        absorbNext(block, next);
    }
}

// ---- lookups ----

PageBlock* HeapPartition::entryFor(uintptr_t address) const
{
    HeapRegion* region = blockRegionContaining(address);
    if (!region)
        return nullptr;
    // Entries of a region are consecutive from blockId, so the page offset within the region is
    // the offset in the array. The entry found may lie inside a block and then has size 0.
    return m_blocks + region->blockId + (address - region->base) / kPageSize;
}

PageBlock* HeapPartition::blockContaining(uintptr_t address) const
{
    PageBlock* entry = entryFor(address);
    if (!entry)
        return nullptr;
    // An address inside a block leads to an entry of size 0; the start of the block is the nearest
    // entry below with a size. The range test afterwards confirms that this block really reaches
    // the address.
    while (entry->size == 0 && entry > m_blocks)
        --entry;
    return address >= entry->base && address < entry->end() ? entry : nullptr;
}

HeapRegion* HeapPartition::blockRegionContaining(uintptr_t address) const
{
    for (HeapRegion* region = m_regions; region; region = region->next) {
        // The limit is commitTop, not reserveTop: the reserved tail has no entries in the block
        // array. A negative blockId marks the region of a large run, which has none either.
        if (region->blockId >= 0 && address >= region->base && address < region->commitTop)
            return region;
    }
    return nullptr;
}

HeapRegion* HeapPartition::largeRegionContaining(uintptr_t address) const
{
    for (HeapRegion* region = m_regions; region; region = region->next) {
        if (region->blockId < 0 && address >= region->base && address < region->commitTop)
            return region;
    }
    return nullptr;
}

HeapRegion* HeapPartition::lastBlockRegion() const
{
    // linkRegion puts new regions in front, so the first block region found is the newest, and its
    // entries are the last in the array. Expansion relies on this when it appends entries for
    // pages that continue that region.
    for (HeapRegion* region = m_regions; region; region = region->next) {
        if (region->blockId >= 0)
            return region;
    }
    return nullptr;
}

size_t HeapPartition::sizeOfRun(const void* address) const
{
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    if (PageBlock* entry = entryFor(where)) {
        // In a block region the address must be the start of an allocated block; the inside of a
        // block and a free block give 0. In a large region the count runs from the address to the
        // end, so an address in the middle gives what is left of the run.
        if (entry->base == where && entry->size && !entry->isFree())
            return entry->size;
        return 0;
    }
    if (HeapRegion* region = largeRegionContaining(where))
        return (region->commitTop - where) / kPageSize;
    return 0;
}

bool HeapPartition::findAllocatedRun(const void* address, uintptr_t& base, size_t& pages) const
{
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    // Unlike sizeOfRun, this accepts an address anywhere in the run and reports its start. When it
    // returns false, base and pages are left untouched.
    if (PageBlock* block = blockContaining(where)) {
        if (block->isFree())
            return false;
        base = block->base;
        pages = block->size;
        return true;
    }
    if (HeapRegion* region = largeRegionContaining(where)) {
        base = region->base;
        pages = (region->commitTop - region->base) / kPageSize;
        return true;
    }
    return false;
}

std::optional<HeapPartition::FreeBlockInfo> HeapPartition::freeBlockAt(const void* base) const
{
    PageBlock* entry = entryFor(reinterpret_cast<uintptr_t>(base));
    if (!entry || !entry->size || !entry->isFree())
        return std::nullopt;
    int list = -1;
    // The lists are searched for the entry itself, since its size alone does not tell its list: a
    // decommitted block of 4 pages is on the last one. A result of -1 means that the block is on
    // none.
    for (int i = 0; i < kFreeListCount && list < 0; ++i) {
        for (PageBlock* block = m_freeLists[i].next; block != &m_freeLists[i]; block = block->next) {
            if (block == entry) {
                list = i;
                break;
            }
        }
    }
    return FreeBlockInfo { entry->size, list, entry->committed, entry->dirty };
}

size_t HeapPartition::regionCount() const
{
    size_t count = 0;
    for (HeapRegion* region = m_regions; region; region = region->next)
        ++count;
    return count;
}

// ---- allocation ----

void* HeapPartition::allocate(size_t pages, bool mayExpand, bool& zero, size_t alignment)
{
    // Runs of 256 pages or more bypass the block array: each gets a region of its own.
    bool large = m_heap.config().reserveAddressSpace && pages >= kLargeAllocationPages;
    PageBlock* block = large ? nullptr : findFreeBlock(pages, zero, alignment);
    if (!block && mayExpand && pages) {
        const GCHeapConfig& config = m_heap.config();
        size_t used = m_heap.usedPages() + pages;
        // Crossing either limit first asks the heap to free memory, and the usage is then read
        // again because that request may have lowered it. The soft limit does no more than this;
        // the hard limit makes the allocation fail. A soft limit of 0 means there is none.
        if (config.hardLimitPages < used || (config.softLimitPages && config.softLimitPages < used)) {
            m_heap.requestFreeMemory(pages);
            used = m_heap.usedPages() + pages;
        }
        if (config.hardLimitPages < used)
            return nullptr;
        if (large) {
            void* large = allocateLarge(pages, alignment);
            if (large) {
                zero = false; // fresh mappings read as zero
                m_allocatedPages += pages;
            }
            return large;
        }
        // An aligned run may need up to alignment - 1 pages in front of it.
        if (expand(pages + (alignment > 1 ? alignment - 1 : 0)))
            block = findFreeBlock(pages, zero, alignment);
    }
    if (!block)
        return nullptr;
    m_allocatedPages += pages;
    return asPointer(block->base);
}

// Committed blocks win over decommitted ones. The first decommitted block whose surrounding free
// run is long enough is merely remembered, and is used when no committed block on the remaining
// lists fits. The search starts at the list for the requested size, as blocks on lower lists are
// too small.
PageBlock* HeapPartition::findFreeBlock(size_t pages, bool& zero, size_t alignment)
{
    if (!pages)
        return nullptr;
    PageBlock* candidate = nullptr;
    bool reserve = m_heap.config().reserveAddressSpace;
    for (int i = freeListIndex(pages); i < kFreeListCount; ++i) {
        PageBlock* list = &m_freeLists[i];
        for (PageBlock* block = list->next; block != list; block = block->next) {
            // The gap depends on where the block starts, so it is worked out anew for each block:
            // the same alignment may cost one block nothing and another nearly a whole unit.
            size_t gap = alignmentGap(block->base, alignment);
            if (block->committed) {
                if (block->size >= pages + gap) {
                    unlinkFree(block);
                    return takeFrom(block, pages, gap, zero);
                }
            } else if (reserve && !candidate) {
                // The run is measured from its first block, because assemble builds from there and
                // the alignment gap has to match.
                PageBlock* first = firstOfFreeRun(block);
                if (freeRunPages(first) >= pages + alignmentGap(first->base, alignment))
                    candidate = block;
            }
        }
    }
    return candidate ? assemble(candidate, pages, zero, alignment) : nullptr;
}

// Cuts the requested run out of an unlinked block and returns the surplus on both sides to the
// free lists. For 8 pages with a gap of 3 in a block of 20, the first 3 pages and the last 9
// become free blocks.
PageBlock* HeapPartition::takeFrom(PageBlock* block, size_t pages, size_t gap, bool& zero)
{
    if (gap) {
        PageBlock* rest = split(block, gap);
        insertFree(block);
        block = rest;
    }
    if (block->size > pages)
        insertFree(split(block, pages));
    // Clearing zero tells the caller that the pages already read as zero. For a dirty block the
    // flag stays as it came in, so a request for zeroed pages still has to be met by clearing
    // them.
    if (!block->dirty)
        zero = false;
    return block;
}

// Steps back over free blocks whatever their commit state. Such neighbours stay separate entries
// because committed and decommitted blocks are not merged on the lists, yet together they can
// satisfy one request.
PageBlock* HeapPartition::firstOfFreeRun(PageBlock* block) const
{
    for (PageBlock* previous = predecessor(block); previous && previous->isFree() && previous->size;
         previous = predecessor(previous))
        block = previous;
    return block;
}

size_t HeapPartition::freeRunPages(PageBlock* first) const
{
    size_t pages = 0;
    for (PageBlock* block = first; block && block->isFree(); block = successor(block))
        pages += block->size;
    return pages;
}

// Builds a committed run from a decommitted free block and the free blocks around it.
PageBlock* HeapPartition::assemble(PageBlock* candidate, size_t pages, bool& zero, size_t alignment)
{
    const GCHeapConfig& config = m_heap.config();
    PageBlock* block = firstOfFreeRun(candidate);
    size_t gap = alignmentGap(block->base, alignment);
    // The run is built from its first block, so the pages in front of the aligned start must be
    // gathered too; takeFrom gives them back at the end.
    size_t needed = pages + gap;
    unlinkFree(block);

    bool commitOnce = config.commitAssembledOnce;
    bool committed = true;
    bool dirty = block->committed && block->dirty;
    size_t decommittedAbsorbed = 0;
    // With commitOnce, the decommitted pieces are committed together at the end, adjacent ones in
    // one mapping; the committed pieces keep their pages.
    std::vector<std::pair<uintptr_t, uintptr_t>> toCommit;
    // Must run before absorbNext, which sets the piece's size to 0 and would make its end
    // meaningless. After one failed commit no further piece is committed, but pieces are still
    // gathered, so that commitAssembled can return the run as a single block.
    auto absorbCommitState = [&](PageBlock* piece) {
        if (piece->committed) {
            dirty |= piece->dirty;
            return;
        }
        decommittedAbsorbed += piece->size;
        if (commitOnce) {
            if (!toCommit.empty() && toCommit.back().second == piece->base)
                toCommit.back().second = piece->end();
            else
                toCommit.emplace_back(piece->base, piece->end());
        } else if (committed) {
            committed = commitPages(piece->base, piece->size * kPageSize, dirty);
        }
    };
    absorbCommitState(block);
    while (block->size < needed) {
        PageBlock* next = successor(block);
        if (!next || !next->isFree())
            abortInconsistentHeap("a free run ended early");
        unlinkFree(next);
        // Avoids committing more than needed once the run exceeds 32 pages. With 10 pages
        // gathered, 40 needed and a decommitted block of 60 next, 30 are taken and 30 go back to
        // the list. A total of 32 pages or fewer is committed whole, and takeFrom keeps the
        // surplus as a committed free block.
        if (!next->committed && block->size + next->size > needed && block->size + next->size > 32)
            insertFree(split(next, needed - block->size));
        absorbCommitState(next);
        absorbNext(block, next);
    }
    for (auto [from, to] : toCommit) {
        if (committed)
            committed = commitPages(from, to - from, dirty);
    }
    commitAssembled(block, decommittedAbsorbed, dirty, committed);
    if (!block->committed) {
        insertFree(block);
        return nullptr;
    }
    return takeFrom(block, pages, gap, zero);
}

// Commits a range while reusing the parts that a decommit after a sweep left mapped. Those parts
// are taken off the list and need no system call, but they hold old contents, so reused is set and
// the block becomes dirty. With pages 3 to 5 of a 10-page range still mapped, the stretches before
// and after them are committed separately.
bool HeapPartition::commitPages(uintptr_t base, size_t bytes, bool& reused)
{
    uintptr_t end = base + bytes;
    std::vector<std::pair<uintptr_t, uintptr_t>> kept;
    for (size_t i = 0; i < m_mappedDecommitted.size();) {
        auto [start, stop, sweep] = m_mappedDecommitted[i];
        if (stop <= base || start >= end) {
            ++i;
            continue;
        }
        uintptr_t from = std::max(start, base);
        uintptr_t to = std::min(stop, end);
        kept.emplace_back(from, to);
        // Ranges older than m_releaseBefore were counted as due for release. The part used again
        // leaves that count; remainders put back on the list keep their sweep number and stay
        // counted.
        if (sweep < m_releaseBefore)
            m_duePages.fetch_sub((to - from) / kPageSize, std::memory_order_relaxed);
        m_mappedDecommitted.erase(m_mappedDecommitted.begin() + static_cast<ptrdiff_t>(i));
        // What lies outside the range stays mapped and listed (it overlaps nothing here).
        if (start < from)
            m_mappedDecommitted.push_back({ start, from, sweep });
        if (to < stop)
            m_mappedDecommitted.push_back({ to, stop, sweep });
    }
    // Ranges are listed in no address order, while the cursor below fills the gaps from low to
    // high addresses.
    std::sort(kept.begin(), kept.end());
    bool committed = true;
    uintptr_t cursor = base;
    for (auto [from, to] : kept) {
        if (cursor < from)
            committed = commitAddressRange(asPointer(cursor), from - cursor) && committed;
        cursor = to;
        reused = true;
    }
    if (cursor < end)
        committed = commitAddressRange(asPointer(cursor), end - cursor) && committed;
    return committed;
}

size_t HeapPartition::releaseMappedDecommitted(uint64_t before, size_t maxPages)
{
    // A range that cannot be released stays mapped; it is still counted as decommitted, and
    // committing it maps it afresh. A range larger than what is left of maxPages gives up its
    // lower part and keeps the rest listed.
    size_t released = 0;
    size_t kept = 0;
    for (size_t i = 0; i < m_mappedDecommitted.size(); ++i) {
        MappedRange range = m_mappedDecommitted[i];
        if (range.sweep < before && released < maxPages) {
            // With maxPages 8 and old ranges of 5 and 10 pages, the first is released in full and
            // the second gives up 3 and keeps 7. The decommitted count does not change, as these
            // pages were added to it when their block was decommitted.
            size_t pages = std::min((range.end - range.start) / kPageSize, maxPages - released);
            decommitAddressRange(asPointer(range.start), pages * kPageSize);
            released += pages;
            range.start += pages * kPageSize;
            if (range.start == range.end)
                continue;
        }
        // Ranges that stay are moved down in place; kept cannot pass i, so no unread range is
        // overwritten.
        m_mappedDecommitted[kept++] = range;
    }
    m_mappedDecommitted.resize(kept);
    return released;
}

void HeapPartition::setDuePages()
{
    // Counts afresh instead of adjusting, because a change of m_releaseBefore can make many listed
    // ranges due at once.
    size_t due = 0;
    for (const MappedRange& range : m_mappedDecommitted) {
        if (range.sweep < m_releaseBefore)
            due += (range.end - range.start) / kPageSize;
    }
    m_duePages.store(due, std::memory_order_relaxed);
}

size_t HeapPartition::releaseDuePages(size_t maxPages)
{
    // The counter lets a call with nothing due return without walking the list of ranges.
    if (!duePages())
        return 0;
    size_t released = releaseMappedDecommitted(m_releaseBefore, maxPages);
    m_duePages.fetch_sub(released, std::memory_order_relaxed);
    return released;
}

size_t HeapPartition::mappedDecommittedPages() const
{
    size_t pages = 0;
    for (const MappedRange& range : m_mappedDecommitted)
        pages += (range.end - range.start) / kPageSize;
    return pages;
}

void HeapPartition::commitAssembled(PageBlock* block, size_t decommittedAbsorbed, bool dirty, bool committedAlready)
{
    if (!committedAlready) {
        // The run could not be committed: it goes back as one decommitted block.
        decommitAddressRange(asPointer(block->base), block->size * kPageSize);
        // Pages that were decommitted before are already in the count, so a failure adds just the
        // formerly committed ones. For a run of 40 pages with 30 decommitted, failure adds 10 and
        // success subtracts 30.
        m_decommittedPages += block->size - decommittedAbsorbed;
        block->committed = block->dirty = false;
        return;
    }
    m_decommittedPages -= decommittedAbsorbed;
    block->committed = true;
    block->dirty = dirty;
    if (m_heap.config().verbose) {
        gcLog("recommitted %d pages\n", static_cast<int>(decommittedAbsorbed));
        printRepresentation();
    }
}

// ---- region records ----

HeapRegion* HeapPartition::takeRegionRecord()
{
    // Retired records are used before new ones are carved from the current record page. The result
    // is null when neither source has one, so callers either prepare with ensureRegionRecord or
    // handle null.
    if (HeapRegion* spare = m_spareRegions) {
        m_spareRegions = spare->next;
        return spare;
    }
    HeapRegion* record = m_nextRegionSlot;
    if (!record)
        return nullptr;
    HeapRegion* next = record + 1;
    // A record must not cross into the next page, which may belong to another block. When the next
    // one would, the slot becomes null, and the next expansion or ensureRegionRecord supplies a
    // new page.
    m_nextRegionSlot = recordFitsInPage(next) ? next : nullptr;
    return record;
}

bool HeapPartition::ensureRegionRecord()
{
    if (m_spareRegions || m_nextRegionSlot)
        return true;
    bool zero = false;
    PageBlock* page = findFreeBlock(1, zero, 1);
    if (!page) {
        if (!expand(1))
            return false;
        // With no record at hand, expand sets aside a record page of its own. If that page still
        // has a slot after the new region took its record, no further page is needed.
        if (m_nextRegionSlot)
            return true;
        page = findFreeBlock(1, zero, 1);
        if (!page)
            return false;
    }
    m_nextRegionSlot = static_cast<HeapRegion*>(asPointer(page->base));
    // The page comes straight from findFreeBlock, which does no accounting, so it is counted here
    // as allocated and as bookkeeping. Its old contents do not matter: a record is written in full
    // when it is put to use.
    ++m_allocatedPages;
    ++m_recordPages;
    return true;
}

void HeapPartition::linkRegion(HeapRegion* region)
{
    // New regions go in front; lastBlockRegion depends on this order.
    region->next = m_regions;
    m_regions = region;
}

void HeapPartition::unlinkRegion(HeapRegion* region)
{
    for (HeapRegion** link = &m_regions; *link; link = &(*link)->next) {
        if (*link == region) {
            *link = region->next;
            return;
        }
    }
}

void HeapPartition::retireRegion(HeapRegion* region)
{
    // The record's next link is reused for the spare list, so it has to leave the region list
    // first. Callers finish reading the region's addresses before retiring it.
    unlinkRegion(region);
    region->next = m_spareRegions;
    m_spareRegions = region;
}

// ---- expansion ----

namespace {

// Where the pages of an expansion went. newRegion is the address space reserved for them, when
// they needed any; firstNewRegionEntry counts the new pages that lie before it.
struct ExpansionPlace {
    uintptr_t base = 0;
    bool contiguous = false; // the pages continue the last block region
    // Empty when the pages fit into the address space already reserved for the last region.
    std::optional<HeapRegion> newRegion;
    size_t firstNewRegionEntry = 0;
};

// The pages start a new region of reservedPages pages, the first committedPages of them committed.
ExpansionPlace placeAtNewRegion(void* start, size_t reservedPages, size_t committedPages)
{
    uintptr_t base = reinterpret_cast<uintptr_t>(start);
    ExpansionPlace place;
    place.base = base;
    place.newRegion
        = HeapRegion { nullptr, base, base + reservedPages * kPageSize, base + committedPages * kPageSize, 0 };
    return place;
}

std::optional<ExpansionPlace> commitInLastRegion(HeapRegion* last, size_t total)
{
    if (!commitAddressRange(asPointer(last->commitTop), total * kPageSize))
        return std::nullopt;
    ExpansionPlace place;
    place.base = last->commitTop;
    // Moved after the commit succeeded, so a failure leaves the region as it was. The region's
    // lookups stay right because its entries are the last in the array and the new ones follow
    // directly.
    last->commitTop += total * kPageSize;
    place.contiguous = true;
    return place;
}

// A reservation anywhere: a whole reservation unit when the system grants one, else just the pages.
std::optional<ExpansionPlace> reserveNewRegion(size_t total)
{
    size_t reservePages = total < HeapPartition::kReservationPages ? HeapPartition::kReservationPages : total;
    void* added = reserveAddressRange(nullptr, reservePages * kPageSize);
    // When a full unit is refused, a second attempt asks for just the pages needed, which may
    // still fit in a smaller hole in the address space.
    if (!added && reservePages != total) {
        reservePages = total;
        added = reserveAddressRange(nullptr, reservePages * kPageSize);
    }
    if (!added)
        return std::nullopt;
    if (!commitAddressRange(added, total * kPageSize)) {
        releaseAddressRange(added, reservePages * kPageSize);
        return std::nullopt;
    }
    return placeAtNewRegion(added, reservePages, total);
}

// The pages fill the rest of the last region and run on into a reservation right after it; when
// that address space is taken, they go to a new reservation elsewhere.
std::optional<ExpansionPlace> extendLastRegion(HeapRegion* last, size_t total)
{
    size_t spare = (last->reserveTop - last->commitTop) / kPageSize;
    // The caller has checked that the spare part is too small, so at least one page is left over.
    // With 10 spare pages and a total of 64, 54 go to the new reservation, and its first entry
    // lies 10 after the first new one.
    size_t missing = total - spare;
    size_t reservePages = total < HeapPartition::kReservationPages ? HeapPartition::kReservationPages : missing;
    void* added = reserveAddressRange(asPointer(last->reserveTop), reservePages * kPageSize);
    if (!added)
        return reserveNewRegion(total);
    bool spareCommitted = !spare || commitAddressRange(asPointer(last->commitTop), spare * kPageSize);
    if (!spareCommitted || !commitAddressRange(added, missing * kPageSize)) {
        // Undoes the first commit when the second fails, so that commitTop still tells what is
        // committed. The region itself is changed further down, when nothing can fail any more.
        if (spare && spareCommitted)
            decommitAddressRange(asPointer(last->commitTop), spare * kPageSize);
        releaseAddressRange(added, reservePages * kPageSize);
        return std::nullopt;
    }
    ExpansionPlace place;
    place.base = last->commitTop;
    last->commitTop = last->reserveTop;
    uintptr_t start = reinterpret_cast<uintptr_t>(added);
    place.newRegion = HeapRegion { nullptr, start, start + reservePages * kPageSize, start + missing * kPageSize, 0 };
    place.firstNewRegionEntry = spare;
    // The new pages follow the old ones in address, so blocks may merge across the border between
    // the two regions.
    place.contiguous = true;
    return place;
}

std::optional<ExpansionPlace> placeInReservedSpace(HeapRegion* last, size_t total)
{
    if (!last)
        return reserveNewRegion(total);
    if (last->reserveTop - last->commitTop >= total * kPageSize)
        return commitInLastRegion(last, total);
    return extendLastRegion(last, total);
}

std::optional<ExpansionPlace> placeUnreserved(size_t total)
{
    void* added = allocAlignedPages(total * kPageSize);
    if (!added)
        return std::nullopt;
    // Without reserved address space the region is fully committed, and its reserveTop equals its
    // commitTop.
    return placeAtNewRegion(added, total, total);
}

} // namespace

// The pages an expansion adds, with the region-record page and the pages for the block array
// when it has to move.
HeapPartition::ExpansionSize HeapPartition::expansionSize(size_t request, const PageBlock* arrayBlock) const
{
    size_t pages = roundUp(request ? request : 1, kExpansionUnit);
    ExpansionSize size {};
    size.recordPages = (!m_nextRegionSlot && !m_spareRegions) ? 1 : 0;

    // The block array needs an entry per page and an end entry. When the block holding it is
    // too small, the new array goes at the start of the new memory.
    size_t arrayCapacity = arrayBlock ? arrayBlock->size * kPageSize : 0;
    size.total = roundUp(pages + size.recordPages, kExpansionUnit);
    // Repeats until the sizes agree: a larger total needs more entries, which may need more array
    // pages, which may enlarge the total again. If the entries fit in the present array block at
    // the first test, arrayPages stays 0 and the array does not move.
    for (;;) {
        size_t bytes = (m_blockCount + size.total + 1) * sizeof(PageBlock);
        if (bytes <= arrayCapacity)
            break;
        size.arrayPages = pagesForBytes(bytes);
        if (size.total >= pages + size.recordPages + size.arrayPages)
            break;
        size.total = roundUp(pages + size.recordPages + size.arrayPages, kExpansionUnit);
    }
    return size;
}

bool HeapPartition::expand(size_t request)
{
    const GCHeapConfig& config = m_heap.config();
    bool reserve = config.reserveAddressSpace;
    PageBlock* arrayBlock = m_blocks ? blockContaining(reinterpret_cast<uintptr_t>(m_blocks)) : nullptr;
    ExpansionSize size = expansionSize(request, arrayBlock);
    // The limit is tested against the rounded total with its bookkeeping pages, not against the
    // request, so an expansion can be refused even though the requested pages alone would fit.
    if (config.hardLimitPages < m_heap.usedPages() + size.total)
        return false;
    std::optional<ExpansionPlace> place
        = reserve ? placeInReservedSpace(lastBlockRegion(), size.total) : placeUnreserved(size.total);
    if (!place)
        return false;

    // Kept as an index because moving the array leaves the pointer aimed at the old copy. The
    // array moves before entries are appended, since the old block has no room for them.
    size_t oldArrayIndex = arrayBlock ? static_cast<size_t>(arrayBlock - m_blocks) : 0;
    if (size.arrayPages)
        moveBlockArray(static_cast<PageBlock*>(asPointer(place->base)));
    // Taken before appendPageEntries raises m_blockCount; the new region's first entry is counted
    // from here.
    size_t first = m_blockCount;
    PageBlock* block = appendPageEntries(place->base, size.total, place->contiguous, !reserve);
    block = takeBookkeepingPages(block, size);
    // A new region is recorded before any block is freed, so that lookups find its entries.
    if (place->newRegion)
        recordNewRegion(*place->newRegion, first + place->firstNewRegionEntry, place->contiguous);
    // What remains after bookkeeping becomes free and may merge with a free block at the end of
    // the last region. The old array's pages are freed after that, when the new array is in use.
    freeAndCoalesce(block);
    if (size.arrayPages && arrayBlock)
        freeOldBlockArray(m_blocks + oldArrayIndex);
    if (config.verbose) {
        gcLog("heap expanded by %d pages\n", static_cast<int>(size.total));
        printRepresentation();
    }
    m_heap.noteCommittedSize();
    return true;
}

// Copies the block array and its end entry to the address, which must have room for them.
void HeapPartition::moveBlockArray(PageBlock* moved)
{
    PageBlock* old = m_blocks;
    if (old)
        std::memcpy(moved, old, (m_blockCount + 1) * sizeof(PageBlock));
    // Region records hold entry indexes rather than pointers, so they stay valid. Free-list links
    // are pointers and must be moved with the array.
    m_blocks = moved;
    if (old) {
        auto oldStart = reinterpret_cast<uintptr_t>(old);
        rebaseFreeLinks(
            oldStart, oldStart + (m_blockCount + 1) * sizeof(PageBlock), reinterpret_cast<uintptr_t>(moved) - oldStart);
    }
}

// Entries for the new pages, replacing the end entry; they form one allocated block, which is
// returned.
PageBlock* HeapPartition::appendPageEntries(uintptr_t base, size_t total, bool contiguous, bool dirty)
{
    size_t first = m_blockCount;
    // The end entry holds the size of the last block. It is read before the loop overwrites it
    // with the first new page's entry.
    uint32_t lastBlockSize = m_blocks && first ? m_blocks[first].sizePrevious : 0;
    for (size_t i = 0; i < total; ++i) {
        PageBlock& entry = m_blocks[first + i];
        entry = PageBlock {};
        entry.base = base + i * kPageSize;
        entry.committed = true;
        // Pages obtained without reserved address space are marked dirty, so they are not handed
        // out as already zero.
        entry.dirty = dirty;
    }
    PageBlock* block = &m_blocks[first];
    block->size = static_cast<uint32_t>(total);
    // Zero cuts the link to the block before when the new pages start elsewhere in memory.
    block->sizePrevious = contiguous ? lastBlockSize : 0;
    m_blockCount += total;
    m_blocks[m_blockCount] = PageBlock {};
    m_blocks[m_blockCount].sizePrevious = static_cast<uint32_t>(total);
    return block;
}

// Splits the moved block array's pages and the new region-record page off the front of the new
// block; returns the rest.
PageBlock* HeapPartition::takeBookkeepingPages(PageBlock* block, const ExpansionSize& size)
{
    // The array pages come first because moveBlockArray has already put the array at the start of
    // the new memory. The pages split off remain allocated blocks, and expansionSize leaves room
    // for the requested pages behind them.
    if (size.arrayPages) {
        PageBlock* rest = split(block, size.arrayPages);
        m_allocatedPages += size.arrayPages;
        block = rest;
    }
    if (size.recordPages) {
        PageBlock* rest = split(block, 1);
        m_nextRegionSlot = static_cast<HeapRegion*>(asPointer(block->base));
        ++m_allocatedPages;
        ++m_recordPages;
        block = rest;
    }
    return block;
}

void HeapPartition::recordNewRegion(const HeapRegion& region, size_t firstEntry, bool contiguous)
{
    HeapRegion* record = takeRegionRecord();
    if (!record)
        abortInconsistentHeap("no region record for a new region");
    *record = region;
    // Adding the spare pages that went to the previous region makes this the entry of the region's
    // own first page, which is what entryFor computes from.
    record->blockId = static_cast<intptr_t>(firstEntry);
    linkRegion(record);
    const GCHeapConfig& config = m_heap.config();
    if (config.verbose && config.reserveAddressSpace)
        gcLog("reserved new region, %p - %p %s\n", asPointer(record->base), asPointer(record->reserveTop),
            contiguous ? "contiguous" : "non-contiguous");
}

void HeapPartition::freeOldBlockArray(PageBlock* old)
{
    m_allocatedPages -= old->size;
    // The pages still hold the old entries, so they must not pass for zero. The entry passed in
    // belongs to the new array.
    old->dirty = true;
    freeAndCoalesce(old);
}

// Moves every free-list link (of the sentinels and the current entries) that points into the
// byte range [from, to) by delta bytes.
void HeapPartition::rebaseFreeLinks(uintptr_t from, uintptr_t to, uintptr_t delta)
{
    // The delta is unsigned and wraps, so adding it also works for a move to lower addresses.
    // Links to sentinels lie outside the range and stay as they are.
    auto rebase = [&](PageBlock*& link) {
        auto address = reinterpret_cast<uintptr_t>(link);
        if (address >= from && address < to)
            link = reinterpret_cast<PageBlock*>(address + delta);
    };
    for (PageBlock& sentinel : m_freeLists) {
        rebase(sentinel.prev);
        rebase(sentinel.next);
    }
    for (size_t i = 0; i <= m_blockCount; ++i) {
        rebase(m_blocks[i].prev);
        rebase(m_blocks[i].next);
    }
}

void* HeapPartition::allocateLarge(size_t pages, size_t alignment)
{
    // The record is secured before address space is reserved, so taking it after the commit cannot
    // fail and leave a mapping that no region describes.
    if (!ensureRegionRecord())
        return nullptr;
    size_t bytes = pages * kPageSize;
    void* reserved = reserveAddressRange(nullptr, bytes);
    if (!reserved)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(reserved);
    // The first reservation is kept if it happens to be aligned. Otherwise, for 256 pages aligned
    // to 16, it is released and 271 are reserved; if the run can start after 3 pages, those 3 and
    // the 12 behind it are given back.
    if (alignmentGap(start, alignment)) {
        // Reserve enough to hold an aligned run, then give back the slack on both sides, so that
        // the region is exactly the run.
        releaseAddressRange(reserved, bytes);
        size_t slackBytes = (alignment - 1) * kPageSize;
        reserved = reserveAddressRange(nullptr, bytes + slackBytes);
        if (!reserved)
            return nullptr;
        uintptr_t low = reinterpret_cast<uintptr_t>(reserved);
        start = low + alignmentGap(low, alignment) * kPageSize;
        if (start > low)
            releaseAddressRange(reserved, start - low);
        if (low + slackBytes > start)
            releaseAddressRange(asPointer(start + bytes), low + slackBytes - start);
    }
    if (!commitAddressRange(asPointer(start), bytes)) {
        releaseAddressRange(asPointer(start), bytes);
        return nullptr;
    }
    HeapRegion* record = takeRegionRecord();
    *record = { nullptr, start, start + bytes, start + bytes, -1 };
    linkRegion(record);
    // The block array has no entries for these pages, so they are counted separately here;
    // allocate adds them to the allocated total.
    m_largePages += pages;
    m_heap.noteCommittedSize();
    return asPointer(start);
}

void HeapPartition::free(void* address)
{
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    PageBlock* block = entryFor(where);
    if (!block) {
        HeapRegion* region = largeRegionContaining(where);
        if (!region)
            abortInconsistentHeap("freed pages that the heap did not hand out");
        size_t pages = (region->commitTop - where) / kPageSize;
        m_largePages -= pages;
        m_allocatedPages -= pages;
        // A large run goes back to the system at once, together with its address space, and does
        // not pass through the free lists. Its record is retired after its addresses have been
        // read.
        releaseAddressRange(asPointer(region->base), region->reserveTop - region->base);
        retireRegion(region);
        return;
    }
    // The address must be the first page of an allocated block. Freeing a run twice or from its
    // middle stops the heap here, before the accounting or the lists change.
    if (block->base != where || !block->size || block->isFree())
        abortInconsistentHeap("freed pages that do not start an allocated run");
    std::memset(address, 0, block->size * kPageSize);
    m_allocatedPages -= block->size;
    block->dirty = true;
    freeAndCoalesce(block);
}

// ---- decommit ----

void HeapPartition::decommit(bool afterSweep)
{
    const GCHeapConfig& config = m_heap.config();
    if (!config.decommitAllowed || !m_heap.oomHandlingEnabled())
        return;
    // Pages left mapped by earlier decommits and not committed again since stayed unused for
    // kKeepMappedSweeps cycles: after a sweep they become due for release (by releaseDuePages, on
    // later allocation slow paths); any other decommit releases every mapped one now.
    if (afterSweep) {
        ++m_sweepDecommits;
        // The minimum keeps the subtraction from wrapping during the first kKeepMappedSweeps
        // sweeps. The bound is 0 until then, and no listed range is due.
        m_releaseBefore = m_sweepDecommits - std::min<uint64_t>(m_sweepDecommits, kKeepMappedSweeps);
    } else {
        releaseMappedDecommitted(UINT64_MAX);
    }
    setDuePages();
    size_t committed = committedPages();
    size_t free = committed - m_allocatedPages;
    size_t target;
    // Aims at the free pages beyond a quarter of the committed size: with 1000 committed and 400
    // free, the target is 150. Below that share, pages are released just to get one page under a
    // limit that is exceeded by free pages and not by allocated ones.
    if (free * 100 > committed * 25)
        target = (free * 100 - committed * 25) / 100;
    else if (committed > config.hardLimitPages && m_allocatedPages <= config.hardLimitPages)
        target = committed - config.hardLimitPages + 1;
    else if (config.softLimitPages && committed > config.softLimitPages && m_allocatedPages <= config.softLimitPages)
        target = committed - config.softLimitPages + 1;
    else
        return;
    // Raises a small target to 32 pages when more than that are free, so that the work is not
    // spent on a few pages.
    if (target < 32 && free > 32)
        target = 32;
    // The heap is not shrunk below its initial size: with 140 pages committed, 128 initial and a
    // target of 32, the target becomes 12.
    if (committed < target + config.initialPages)
        target = committed > config.initialPages ? committed - config.initialPages : 0;

    while (target) {
        PageBlock* block = nextDecommitCandidate();
        if (!block)
            break;
        unlinkFree(block);
        size_t nowCommitted = committedPages();
        // Worked out again for each block, since the blocks released before it have changed the
        // share.
        bool mostlyFree = (nowCommitted - m_allocatedPages) * 100 > nowCommitted * 50;
        if (!config.reserveAddressSpace || (config.releaseWholeRegions && mostlyFree)) {
            if (HeapRegion* region = wholeRegionWithin(block)) {
                block = trimToRegion(block, region);
                // A region may be larger than what is left of the target, so the subtraction is
                // capped to keep it from wrapping.
                target -= std::min<size_t>(target, block->size);
                removeBlock(block);
                continue;
            }
        }
        if (block->size > target)
            insertFree(split(block, target));
        target -= block->size;
        // After a sweep the pages stay mapped and are listed with the sweep's number. If the heap
        // grows again soon, commitPages takes them back without a system call; otherwise they
        // become due later. Either way they count as decommitted from here on.
        if (afterSweep && config.reserveAddressSpace)
            m_mappedDecommitted.push_back({ block->base, block->end(), m_sweepDecommits });
        else if (!decommitAddressRange(asPointer(block->base), block->size * kPageSize)) {
            if (config.verbose)
                gcLog("Removing block %p %d\n", asPointer(block->base), static_cast<int>(block->size));
            // Pages that the system will not decommit are given up together with their address
            // space.
            removeBlock(block);
            continue;
        }
        m_decommittedPages += block->size;
        // The dirty bit can be cleared even for pages left mapped: their old contents are
        // accounted for by the range list, through which commitPages marks them as reused.
        block->committed = block->dirty = false;
        if (config.verbose)
            gcLog("decommitted %d page block from %p\n", static_cast<int>(block->size), asPointer(block->base));
        mergeDecommittedNeighbours(block);
        insertFree(block);
    }
    if (config.verbose)
        printRepresentation();
    m_heap.checkReturnToNormal();
}

// The next committed free block, walking the lists from the largest down, each from its head.
// Without reserved address space only blocks that hold a whole region qualify.
PageBlock* HeapPartition::nextDecommitCandidate() const
{
    bool reserve = m_heap.config().reserveAddressSpace;
    for (int i = kFreeListCount - 1; i >= 0; --i) {
        const PageBlock* list = &m_freeLists[i];
        for (PageBlock* block = list->next; block != list; block = block->next) {
            // Decommitted blocks follow the committed ones on a list, so the rest of this list has
            // nothing to offer.
            if (!block->committed)
                break;
            if (reserve || wholeRegionWithin(block))
                return block;
        }
    }
    return nullptr;
}

// A block region all of whose pages lie in the block, and whose release keeps the heap at or above
// its initial size. Its reserved-only tail goes with it: new reservations usually land just below
// the previous ones, so the tail above a region is rarely ever committed.
HeapRegion* HeapPartition::wholeRegionWithin(const PageBlock* block) const
{
    size_t committed = committedPages();
    for (HeapRegion* region = m_regions; region; region = region->next) {
        if (region->blockId < 0 || block->base > region->base || region->commitTop > block->end())
            continue;
        if (committed - (region->commitTop - region->base) / kPageSize >= m_heap.config().initialPages)
            return region;
    }
    return nullptr;
}

// The parts outside the region go back to the lists as committed free blocks. Plain insertion is
// enough, as the block was already merged with its committed free neighbours before it was cut.
PageBlock* HeapPartition::trimToRegion(PageBlock* block, const HeapRegion* region)
{
    if (block->base < region->base) {
        PageBlock* inside = split(block, (region->base - block->base) / kPageSize);
        insertFree(block);
        block = inside;
    }
    if (block->end() > region->commitTop)
        insertFree(split(block, (region->commitTop - block->base) / kPageSize));
    return block;
}

// Gives a free committed block back to the system, cutting it at region boundaries first.
void HeapPartition::removeBlock(PageBlock* block)
{
    // Works with an index because removing a piece shifts the later entries down, so the next
    // piece appears at the same index. The index advances just when a piece stays.
    size_t index = static_cast<size_t>(block - m_blocks);
    size_t pages = block->size;
    while (pages) {
        PageBlock* piece = m_blocks + index;
        HeapRegion* region = blockRegionContaining(piece->base);
        // A block can span adjoining regions. One of 50 pages with 20 in the first region and 30
        // in the second is removed as two pieces, as each region has its own record to adjust.
        size_t inRegion = std::min(pages, (region->commitTop - piece->base) / kPageSize);
        if (inRegion < piece->size)
            split(piece, inRegion);
        pages -= inRegion;
        if (!removePiece(piece, region)) {
            // The region could not be split: the pages stay as a free block.
            freeAndCoalesce(piece);
            index += inRegion;
        }
    }
}

bool HeapPartition::removePiece(PageBlock* piece, HeapRegion* region)
{
    const GCHeapConfig& config = m_heap.config();
    uintptr_t start = piece->base;
    uintptr_t end = piece->end();
    bool atStart = start == region->base;
    bool atEnd = end == region->commitTop;
    // Without reserved address space, a region was obtained as one allocation and can be given
    // back just as a whole.
    if (!config.reserveAddressSpace && !(atStart && atEnd))
        return false;
    HeapRegion* upper = nullptr;
    if (!atStart && !atEnd) {
        // A piece from the middle leaves two regions, which needs a second record. It is taken
        // before anything is released, so that a failure leaves the heap unchanged.
        upper = takeRegionRecord();
        if (!upper)
            return false;
    }
    size_t index = static_cast<size_t>(piece - m_blocks);
    size_t count = piece->size;
    if (!config.reserveAddressSpace)
        freeAlignedPages(asPointer(region->base));
    else
        releaseAddressRange(asPointer(start), (atEnd ? region->reserveTop : end) - start);

    if (atStart && atEnd) {
        if (config.verbose)
            gcLog("unreserved region 0x%p - 0x%p (commitTop: %p)\n", asPointer(region->base),
                asPointer(region->reserveTop), asPointer(region->commitTop));
        retireRegion(region);
    } else if (atStart) {
        // The blockId stays: once the piece's entries are removed, the region's first remaining
        // page has the index that the piece had.
        region->base = end;
    } else if (atEnd) {
        // The reserved tail was released along with the piece, so both limits drop to its start.
        region->commitTop = region->reserveTop = start;
    } else {
        // The part above the piece becomes a region of its own, newer than the lower part so
        // that the newest block region still owns the last entries.
        *upper = { region, end, region->reserveTop, region->commitTop, static_cast<intptr_t>(index + count) };
        region->commitTop = region->reserveTop = start;
        HeapRegion** link = &m_regions;
        while (*link != region)
            link = &(*link)->next;
        *link = upper;
    }
    // Read before compactEntries overwrites the piece's entry. If the piece was last, the end
    // entry now follows the block before it and takes over this size. Otherwise the next block
    // follows a hole in the addresses and gets 0.
    uint32_t previousSize = piece->sizePrevious;
    compactEntries(index, count);
    PageBlock* after = m_blocks + index;
    after->sizePrevious = index == m_blockCount ? previousSize : 0;
    return true;
}

// Removes count entries at index, shifting the rest (and the end entry) down.
void HeapPartition::compactEntries(size_t index, size_t count)
{
    PageBlock* from = m_blocks + index + count;
    // One past the end entry, so that it moves down with the rest.
    PageBlock* to = m_blocks + m_blockCount + 1;
    std::memmove(m_blocks + index, from, (to - from) * sizeof(PageBlock));
    m_blockCount -= count;
    // Runs after the move and the new count, so it scans the entries where they now are. The
    // negated delta wraps, which moves the links down. No link points to a removed entry, because
    // the block was unlinked beforehand.
    rebaseFreeLinks(reinterpret_cast<uintptr_t>(from), reinterpret_cast<uintptr_t>(to),
        -static_cast<uintptr_t>(count * sizeof(PageBlock)));
    for (HeapRegion* region = m_regions; region; region = region->next) {
        // The comparison is strict for a region that lost its first pages and keeps its index.
        // Removing 20 entries at 100 turns a blockId of 120 into 100 and leaves one of 100 alone.
        if (region->blockId > static_cast<intptr_t>(index))
            region->blockId -= static_cast<intptr_t>(count);
    }
}

// ---- teardown and reports ----

void HeapPartition::releaseAll()
{
    // The region records live in heap pages: copy them out before releasing anything.
    std::vector<HeapRegion> regions;
    for (HeapRegion* region = m_regions; region; region = region->next)
        regions.push_back(*region);
    bool reserve = m_heap.config().reserveAddressSpace;
    // Large runs come from a reservation in both modes, while block regions without reserved
    // address space came from allocAlignedPages and must be returned the same way.
    for (const HeapRegion& region : regions) {
        if (reserve || region.blockId < 0)
            releaseAddressRange(asPointer(region.base), region.reserveTop - region.base);
        else
            freeAlignedPages(asPointer(region.base));
    }
    m_mappedDecommitted.clear();
    m_duePages.store(0, std::memory_order_relaxed);
    // The records, spare ones included, and the block array were in the pages just released, so no
    // pointer to them may remain. The sentinels are relinked to themselves for the same reason.
    m_regions = m_spareRegions = m_nextRegionSlot = nullptr;
    m_blocks = nullptr;
    m_blockCount = m_decommittedPages = m_largePages = m_allocatedPages = m_recordPages = 0;
    for (PageBlock& sentinel : m_freeLists)
        sentinel.prev = sentinel.next = &sentinel;
}

bool HeapPartition::isRecordPage(uintptr_t page) const
{
    auto holds = [page](const HeapRegion* record) {
        return record && (reinterpret_cast<uintptr_t>(record) & ~kPageMask) == page;
    };
    if (holds(m_nextRegionSlot))
        return true;
    // A record in use is on the region list and a retired one on the spare list, so together with
    // the next free slot these lead to the record pages.
    for (const HeapRegion* list : { m_regions, m_spareRegions }) {
        for (const HeapRegion* record = list; record; record = record->next) {
            if (holds(record))
                return true;
        }
    }
    return false;
}

void HeapPartition::reportUnfreedBlocks() const
{
    uintptr_t array = reinterpret_cast<uintptr_t>(m_blocks);
    // Steps from block to block by size; the minimum of 1 keeps the loop moving at an entry of
    // size 0. The block array and record pages are allocated for the heap's own use and are left
    // out of the report.
    for (size_t i = 0; i < m_blockCount; i += std::max<uint32_t>(m_blocks[i].size, 1)) {
        const PageBlock& block = m_blocks[i];
        if (!block.size || block.isFree() || (array >= block.base && array < block.end()))
            continue;
        if (block.size == 1 && isRecordPage(block.base))
            continue;
        gcLog("[%d] Block 0x%lx not freed\n", 0, static_cast<unsigned long>(block.base));
    }
    for (HeapRegion* region = m_regions; region; region = region->next) {
        if (region->blockId < 0)
            gcLog("[%d] Block 0x%lx not freed\n", 0, static_cast<unsigned long>(region->commitTop));
    }
}

size_t HeapPartition::printRepresentation() const
{
    gcLog("Heap representation format: \n");
    gcLog("region base address - commitTop/reserveTop\n");
    gcLog("[0 == free, 1 == committed, - = uncommitted]*\n");
    gcLog("PARTITION %d\n", 0);
    std::vector<const HeapRegion*> regions;
    for (HeapRegion* region = m_regions; region; region = region->next)
        regions.push_back(region);
    // The list is ordered by age, so the regions are sorted for a listing by address.
    std::sort(regions.begin(), regions.end(), [](auto* a, auto* b) { return a->base < b->base; });
    unsigned long long reserved = 0;
    for (const HeapRegion* region : regions) {
        unsigned long long bytes = region->reserveTop - region->base;
        reserved += bytes;
        gcLog("0x%p -  0x%p/0x%p [%llu]\n", asPointer(region->base), asPointer(region->commitTop),
            asPointer(region->reserveTop), bytes);
        std::string line;
        size_t committed = (region->commitTop - region->base) / kPageSize;
        if (region->blockId < 0) {
            line.append(committed, '1');
        } else {
            const PageBlock* entry = m_blocks + region->blockId;
            // A region's first page may be inside a block that began in the adjoining region
            // below. Its entry then has size 0, so the state has to come from the containing block
            // until an entry with a size appears.
            const PageBlock* block = blockContaining(region->base);
            for (size_t i = 0; i < committed; ++i, ++entry) {
                if (entry->size)
                    block = entry;
                line += !block->committed ? '-' : block->isFree() ? '0' : '1';
            }
        }
        line.append((region->reserveTop - region->commitTop) / kPageSize, '-');
        line += '\n';
        // Lines may be longer than one log line holds.
        for (size_t offset = 0; offset < line.size(); offset += 1000)
            gcLog("%s", line.substr(offset, 1000).c_str());
        gcLog("%llu bytes reserved\n", bytes);
    }
    gcLog("Total heap reservation: %llu bytes\n", reserved);
    return static_cast<size_t>(reserved);
}

} // namespace tbgc

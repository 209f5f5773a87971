/*
 * Checks how the heap hands out, merges, decommits and releases pages, by comparing its counters
 * with the addresses it returns and with what the system reports about those pages. ScopedHeap
 * creates the one process-wide heap, so a test must let one heap die before it makes the next.
 * Tests about shrinking grow the heap with runs below 256 pages, which come from the shared block
 * array, free them all and then decommit. They lower initialPages to 32 so that this floor does
 * not hide the effect, and turn off releaseWholeRegions where pages must be decommitted in place
 * instead of whole regions disappearing.
 */
#include "HeapTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mman.h>
#include <vector>

namespace tbgc {
namespace {

using test::OutputCapture;
using test::ScopedHeap;
using test::testConfig;

// The page is added as a byte offset, so `run` must be the start of a run for the result to be
// page-aligned, as msync in isMapped requires.
char* pageAt(void* run, size_t page) { return static_cast<char*>(run) + page * kPageSize; }

// msync fails with ENOMEM when the range is not mapped, so any other outcome counts as mapped.
// errno is looked at only after a failure, since a successful call does not reset it.
bool isMapped(void* address) { return msync(address, kPageSize, MS_ASYNC) == 0 || errno != ENOMEM; }

// Grows a heap by many small runs (each below the direct-allocation size) and frees them again.
void growAndEmpty(GCHeap& heap, size_t runs, size_t pagesPerRun)
{
    // Every run is held until all have been allocated; freeing each one at once would let the next
    // reuse its pages and the heap would hardly grow. With 40 runs of 50 pages, 2000 pages are in
    // use at the peak.
    std::vector<void*> allocated;
    for (size_t i = 0; i < runs; ++i) {
        allocated.push_back(heap.allocPages(pagesPerRun));
        std::memset(allocated.back(), 0x11, pagesPerRun * kPageSize);
    }
    for (void* run : allocated)
        heap.freePages(run);
}

// After a sweep, decommitted pages leave the accounting as any decommit's do but stay resident
// for the next cycles; a run made of them reads as zero when asked to, whatever they hold.
TEST(PageAllocator, PagesDecommittedAfterASweepStayMappedAndAreReusedClean)
{
    // Both variants go through the same 20 runs of 50 pages and differ only in the final decommit
    // call, so their counts can be compared. The addresses stay in `runs` after the free because
    // the test later inspects and overwrites that memory.
    auto decommittedBy = [](bool afterSweep, std::vector<void*>& runs) {
        GCHeapConfig config = testConfig();
        config.initialPages = 32;
        config.releaseWholeRegions = false;
        auto heap = std::make_unique<ScopedHeap>(config);
        for (int i = 0; i < 20; ++i)
            runs.push_back((*heap)->allocPages(50));
        for (void* run : runs)
            (*heap)->freePages(run);
        if (afterSweep)
            (*heap)->decommitAfterSweep();
        else
            (*heap)->decommit();
        return heap;
    };
    // mincore writes one byte per page and its lowest bit says whether the page is resident. A run
    // for which the call fails, for example because part of it is unmapped, adds nothing to the
    // sum.
    auto residentPages = [](const std::vector<void*>& runs) {
        size_t resident = 0;
        for (void* run : runs) {
            unsigned char pages[50];
            if (mincore(run, 50 * kPageSize, pages) == 0)
                resident += size_t(std::count_if(pages, pages + 50, [](unsigned char p) { return p & 1; }));
        }
        return resident;
    };
    std::vector<void*> plainRuns;
    // The temporary heap dies at the end of this statement, before the next one is created. Only
    // its count is kept, because the addresses in plainRuns are stale from here on.
    size_t plainDecommitted = (*decommittedBy(false, plainRuns))->decommittedPages();
    std::vector<void*> runs;
    auto heap = decommittedBy(true, runs);
    ASSERT_GT((*heap)->decommittedPages(), 0u);
    EXPECT_EQ((*heap)->decommittedPages(), plainDecommitted) << "the same accounting";
    EXPECT_EQ(residentPages(runs), 20u * 50u) << "nothing went back to the system yet";

    // Stale bytes in the mapped decommitted pages never reach a run that asks for zero pages.
    for (void* run : runs)
        std::memset(run, 0x33, 50 * kPageSize);
    // With no committed free page left, the 40-page run below has to be made from decommitted
    // pages, which still hold the 0x33 bytes.
    test::takeAllFreePages(**heap);
    char* run = static_cast<char*>((*heap)->allocPages(40, kPagesExpand | kPagesZero));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(std::count(run, run + 40 * kPageSize, 0), static_cast<long>(40 * kPageSize));
    (*heap)->freePages(run);

    // Four sweeps later the pages still unused are due for release, but no sweep gives them back:
    // the release goes in bounded steps, and what has been released is what the counts say.
    size_t mapped = (*heap)->mappedDecommittedPages();
    // Makes sure the 16-page step further down is a full one and that `mapped - 16` cannot wrap
    // around.
    ASSERT_GT(mapped, 40u);
    size_t resident = residentPages(runs);
    // The `<=` gives one sweep more than kKeepMappedSweeps, so that the pages left by the first
    // sweep are past the time they are kept.
    for (uint32_t i = 0; i <= HeapPartition::kKeepMappedSweeps; ++i)
        (*heap)->decommitAfterSweep();
    EXPECT_EQ(residentPages(runs), resident) << "a sweep releases nothing";
    size_t due = (*heap)->partition().duePages();
    EXPECT_EQ(due, mapped) << "every page kept since the first sweep is due";
    size_t decommitted = (*heap)->decommittedPages();
    (*heap)->releaseDuePages(16);
    EXPECT_EQ((*heap)->partition().duePages(), due - 16);
    EXPECT_EQ((*heap)->mappedDecommittedPages(), mapped - 16);
    // A lower bound, because the 16 released pages need not all lie in the runs counted here.
    EXPECT_GE(residentPages(runs), resident - 16);
    // Each call releases a bounded number of pages, so the caller has to repeat it until nothing
    // is due.
    while ((*heap)->hasPagesDueForRelease())
        (*heap)->releaseDuePages(16);
    EXPECT_EQ((*heap)->mappedDecommittedPages(), 0u);
    EXPECT_LT(residentPages(runs), resident);
    EXPECT_EQ((*heap)->decommittedPages(), decommitted) << "releasing changes no accounting";
}

// A decommit outside a sweep gives every page the sweeps left mapped back at once, due or not.
TEST(PageAllocator, ADecommitOutsideASweepReleasesEveryMappedPage)
{
    GCHeapConfig config = testConfig();
    config.initialPages = 32;
    config.releaseWholeRegions = false;
    ScopedHeap heap(config);
    std::vector<void*> runs;
    for (int i = 0; i < 20; ++i)
        runs.push_back(heap->allocPages(50));
    for (void* run : runs)
        heap->freePages(run);
    heap->decommitAfterSweep();
    ASSERT_GT(heap->mappedDecommittedPages(), 0u);
    // One sweep is not enough to make a page due, so the release seen after decommit() cannot come
    // from the age of the pages.
    EXPECT_FALSE(heap->hasPagesDueForRelease());
    heap->decommit();
    EXPECT_EQ(heap->mappedDecommittedPages(), 0u);
    EXPECT_FALSE(heap->hasPagesDueForRelease());
}

TEST(PageAllocator, TheInitialHeapHoldsTheInitialPagesAndItsBookkeeping)
{
    ScopedHeap heap;
    EXPECT_GE(heap->committedPages(), 512u);
    EXPECT_EQ(heap->committedPages() % HeapPartition::kExpansionUnit, 0u);
    // Nothing has been requested yet, so the bookkeeping pages are the only ones in use.
    EXPECT_EQ(heap->allocatedPages(), heap->partition().bookkeepingPages());
    EXPECT_EQ(heap->partition().regionCount(), 1u);
}

TEST(PageAllocator, FreeListIndexBySize)
{
    // The cases fit one list per page count up to 16, then lists 8 pages wide, then a last list
    // for everything from 128 pages. So 17 shares list 15 with 16, and 127 gives 15 + (127 - 16) /
    // 8 = 28.
    const std::pair<size_t, int> cases[]
        = { { 1, 0 }, { 16, 15 }, { 17, 15 }, { 24, 16 }, { 25, 16 }, { 127, 28 }, { 128, 29 }, { 5000, 29 } };
    for (auto [pages, list] : cases)
        EXPECT_EQ(HeapPartition::freeListIndex(pages), list) << pages;
}

TEST(PageAllocator, ARunOf256PagesGetsItsOwnRegionAndFreeingReleasesIt)
{
    ScopedHeap heap;
    size_t regions = heap->partition().regionCount();
    size_t blockPages = heap->partition().blockPages();
    void* large = heap->allocPages(256);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap->partition().regionCount(), regions + 1);
    EXPECT_EQ(heap->largePages(), 256u);
    // The run lives outside the block array, so blockPages must not move although a region was
    // added.
    EXPECT_EQ(heap->partition().blockPages(), blockPages);
    EXPECT_EQ(heap->sizeOfRun(large), 256u);
    // Asked about a page inside a large run, the heap answers with the pages from there to the
    // end: 256 - 100 = 156.
    EXPECT_EQ(heap->sizeOfRun(pageAt(large, 100)), 156u);
    std::memset(large, 0x5c, 256 * kPageSize);

    heap->freePages(large);
    EXPECT_EQ(heap->partition().regionCount(), regions);
    EXPECT_EQ(heap->largePages(), 0u);
    EXPECT_FALSE(isMapped(large));
    // The last page is checked as well, to show that the whole range was unmapped and not just its
    // start.
    EXPECT_FALSE(isMapped(pageAt(large, 255)));

    // One page less comes from the block array.
    void* smaller = heap->allocPages(255);
    EXPECT_EQ(heap->largePages(), 0u);
    EXPECT_EQ(heap->partition().regionCount(), regions);
    heap->freePages(smaller);

    // Without room to grow, a large run fails like any other.
    EXPECT_EQ(heap->allocPages(256, kPagesCanFail), nullptr);
    EXPECT_EQ(heap->partition().regionCount(), regions);
}

TEST(PageAllocator, NeighbouringFreesCoalesce)
{
    ScopedHeap heap;
    char* a = static_cast<char*>(heap->allocPages(4));
    char* b = static_cast<char*>(heap->allocPages(4));
    char* c = static_cast<char*>(heap->allocPages(4));
    // The merges below depend on the three runs being direct neighbours, so the test stops here if
    // they are not.
    ASSERT_EQ(b, a + 4 * kPageSize);
    ASSERT_EQ(c, b + 4 * kPageSize);
    HeapPartition& partition = heap->partition();

    heap->freePages(a);
    auto freed = partition.freeBlockAt(a);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->pages, 4u);
    EXPECT_EQ(freed->list, 3);

    heap->freePages(b);
    freed = partition.freeBlockAt(a);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->pages, 8u);
    EXPECT_EQ(freed->list, 7);
    // `b` now lies inside the block that starts at `a`, so no free block may be recorded at its
    // own address.
    EXPECT_FALSE(partition.freeBlockAt(b));

    size_t freeBefore = heap->freeCommittedPages();
    heap->freePages(c);
    freed = partition.freeBlockAt(a);
    ASSERT_TRUE(freed);
    // freeBefore already includes the 8 pages of `a` and `b`. Getting all of it plus the 4 of `c`
    // in one block shows that `c` merged on both sides, with the block before it and with the free
    // rest of the heap behind it.
    EXPECT_EQ(freed->pages, freeBefore + 4);
    EXPECT_EQ(freed->list, 29);
}

TEST(PageAllocator, FreedPagesAreClearedAndZeroRequestsReadAsZero)
{
    ScopedHeap heap;
    char* run = static_cast<char*>(heap->allocPages(2));
    std::memset(run, 0x7f, 2 * kPageSize);
    heap->freePages(run);
    // Reading after the free works because the pages stay committed; the zeros show that the
    // clearing happens on free, before any new request.
    EXPECT_EQ(run[0], 0);
    EXPECT_EQ(run[2 * kPageSize - 1], 0);
    char* again = static_cast<char*>(heap->allocPages(2, kPagesExpand | kPagesZero));
    // Getting the same address back proves that the zero request was served from the pages dirtied
    // above.
    EXPECT_EQ(again, run);
    EXPECT_EQ(std::count(again, again + 2 * kPageSize, 0), static_cast<long>(2 * kPageSize));
}

TEST(PageAllocator, AlignedRuns)
{
    ScopedHeap heap;
    heap->allocPages(1); // so that the next free page is not aligned by chance
    // 3 and 40 pages come from the block array, while 300 is over the 256-page limit and gets its
    // own region, so alignment is checked on both paths.
    for (size_t pages : { size_t(3), size_t(40), size_t(300) }) {
        void* run = heap->allocPages(pages, kPagesExpand, 16);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(run) % (16 * kPageSize), 0u) << pages;
        EXPECT_EQ(heap->sizeOfRun(run), pages);
        std::memset(run, 1, pages * kPageSize);
        heap->freePages(run);
    }
}

TEST(PageAllocator, DecommitNeverGoesBelowTheInitialPages)
{
    ScopedHeap heap;
    size_t initial = heap->config().initialPages;
    heap->freePages(heap->allocPages(100));
    ASSERT_GT(heap->committedPages(), initial);
    heap->decommit();
    EXPECT_EQ(heap->committedPages(), initial);
    // Each page of the block array is either committed or decommitted, so whatever is above the
    // floor must show up here.
    EXPECT_EQ(heap->decommittedPages(), heap->partition().blockPages() - initial);
}

TEST(PageAllocator, DecommitKeepsAQuarterOfTheHeapFree)
{
    GCHeapConfig config = testConfig();
    config.initialPages = 32;
    config.releaseWholeRegions = false;
    ScopedHeap heap(config);
    growAndEmpty(*heap, 40, 50);
    size_t committed = heap->committedPages();
    size_t free = heap->freeCommittedPages();
    // The pages to give up are the free ones beyond a quarter of the committed count. With 2000
    // committed and 1900 free that is (190000 - 50000) / 100 = 1400, which leaves 600 committed
    // and 500 free, exactly a quarter of the former 2000.
    size_t target = (free * 100 - committed * 25) / 100;
    ASSERT_GT(target, 32u);
    size_t regions = heap->partition().regionCount();

    heap->decommit();
    EXPECT_EQ(heap->committedPages(), committed - target);
    EXPECT_EQ(heap->decommittedPages(), target);
    EXPECT_GE(heap->freeCommittedPages() * 100, committed * 25);
    EXPECT_EQ(heap->partition().regionCount(), regions);

    // A second pass finds a quarter free already.
    committed = heap->committedPages();
    free = heap->freeCommittedPages();
    heap->decommit();
    // The comparison comes first because the counts are unsigned: with less than a quarter free
    // the subtraction would wrap to a huge target.
    size_t second = free * 100 > committed * 25 ? (free * 100 - committed * 25) / 100 : 0;
    // A small target is raised to 32 pages if more than that are free. With 400 committed and 120
    // free the formula gives 20, and 32 are decommitted.
    if (second && second < 32 && free > 32)
        second = 32;
    EXPECT_EQ(heap->committedPages(), committed - second);
}

TEST(PageAllocator, DecommittedPagesAreRecommittedWhenNeeded)
{
    OutputCapture output;
    GCHeapConfig config = testConfig();
    config.initialPages = 32;
    config.releaseWholeRegions = false;
    ScopedHeap heap(config);
    growAndEmpty(*heap, 20, 50);
    heap->decommit();
    size_t decommitted = heap->decommittedPages();
    ASSERT_GT(decommitted, 0u);
    size_t blockPages = heap->partition().blockPages();

    // Take every committed free page; the next runs come from decommitted pages, not from growth.
    test::takeAllFreePages(*heap);
    char* run = static_cast<char*>(heap->allocPages(40, kPagesExpand | kPagesZero));
    ASSERT_NE(run, nullptr);
    // An unchanged block array shows that the run was recommitted in place and that no region was
    // added for it.
    EXPECT_EQ(heap->partition().blockPages(), blockPages);
    EXPECT_LT(heap->decommittedPages(), decommitted);
    EXPECT_EQ(std::count(run, run + 40 * kPageSize, 0), static_cast<long>(40 * kPageSize));
    std::memset(run, 0x22, 40 * kPageSize);
}

TEST(PageAllocator, WholeRegionsAreReleasedWhenMostOfTheHeapIsFree)
{
    GCHeapConfig config = testConfig();
    config.initialPages = 32;
    ScopedHeap heap(config);
    growAndEmpty(*heap, 60, 50);
    size_t regions = heap->partition().regionCount();
    ASSERT_GT(regions, 2u);
    size_t committed = heap->committedPages();
    size_t target = (heap->freeCommittedPages() * 100 - committed * 25) / 100;

    heap->decommit();
    EXPECT_LT(heap->partition().regionCount(), regions);
    // An upper bound, since releasing whole regions can take away more than the target.
    EXPECT_LE(heap->committedPages(), committed - target);
    EXPECT_GE(heap->committedPages(), config.initialPages);
    // The heap still works after its array was compacted.
    growAndEmpty(*heap, 30, 50);
}

TEST(PageAllocator, WithoutReservationRegionsAreOnlyReleasedWhole)
{
    GCHeapConfig config = testConfig();
    config.initialPages = 32;
    config.reserveAddressSpace = false;
    ScopedHeap heap(config);
    void* run = heap->allocPages(300);
    // Without reserved address space even a run over 256 pages is taken from the block array, so
    // it does not count as large.
    EXPECT_EQ(heap->largePages(), 0u);
    heap->freePages(run);
    growAndEmpty(*heap, 20, 50);
    size_t regions = heap->partition().regionCount();
    heap->decommit();
    // Nothing may be left decommitted inside a region here; the heap shrinks only by dropping
    // regions, as the next check shows.
    EXPECT_EQ(heap->decommittedPages(), 0u);
    EXPECT_LT(heap->partition().regionCount(), regions);
    EXPECT_GE(heap->committedPages(), config.initialPages);
    growAndEmpty(*heap, 10, 50);
}

TEST(PageAllocator, HeapRepresentationDump)
{
    OutputCapture output;
    ScopedHeap heap;
    void* large = heap->allocPages(300);
    size_t reserved = heap->printHeapRepresentation();
    // The large region is exactly as long as its run, so it adds 300 pages to those of the block
    // array.
    EXPECT_EQ(reserved, (heap->partition().blockPages() + 300) * kPageSize);
    for (const char* line : { "Heap representation format: \n", "region base address - commitTop/reserveTop\n",
             "[0 == free, 1 == committed, - = uncommitted]*\n", "PARTITION 0\n", "bytes reserved\n" })
        EXPECT_TRUE(output.contains(line)) << line;
    char total[64];
    std::snprintf(total, sizeof(total), "Total heap reservation: %zu bytes\n", reserved);
    EXPECT_TRUE(output.contains(total));
    EXPECT_TRUE(output.contains(std::string(300, '1') + "\n"));
    // The free pages form one stretch at the end of the dump, directly after a page in use, so the
    // line must end in that many zeros.
    EXPECT_TRUE(output.contains("1" + std::string(heap->freeCommittedPages(), '0') + "\n"));
    heap->freePages(large);
}

TEST(PageAllocator, VerboseHeapsLogGrowthAndDecommit)
{
    // Declared before the heap so that it also catches what is printed while the heap is created
    // and destroyed.
    OutputCapture output;
    GCHeapConfig config = testConfig();
    config.initialPages = 32;
    config.verbose = true;
    config.releaseWholeRegions = false;
    ScopedHeap heap(config);
    growAndEmpty(*heap, 20, 50);
    heap->decommit();
    EXPECT_TRUE(output.contains("heap expanded by "));
    EXPECT_TRUE(output.contains("reserved new region, "));
    EXPECT_TRUE(output.contains("decommitted "));
}

} // namespace
} // namespace tbgc

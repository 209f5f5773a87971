#include "GCTestSupport.h"
#include "runtime/foundation/memory/GCInternals.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace tbgc {
namespace {

using test::GCFixture;
using test::Node;
using test::OutputCapture;

TEST(GCSizeClasses, EveryRequestUsesTheSmallestClassThatHoldsIt)
{
    for (size_t n = 1; n <= kLargestSmallObject; ++n) {
        uint16_t size = kGCSizeClasses[gcSizeClassIndex(n)];
        ASSERT_GE(size, n);
        if (gcSizeClassIndex(n) > 0) {
            ASSERT_LT(kGCSizeClasses[gcSizeClassIndex(n) - 1], n) << n;
        }
    }
    EXPECT_EQ(kGCSizeClasses.back(), 1968);
}

TEST(GCAllocation, LastSizeClassAndOnePageLargeObject)
{
    GCFixture f;
    void* small = f.gc->alloc(1968, kGCContainsPointers);
    GCBlockHeader* header = GCBlockHeader::of(small);
    EXPECT_FALSE(header->isLarge());
    EXPECT_EQ(header->size, 1968u);

    void* large = f.gc->alloc(1969, kGCContainsPointers);
    GCBlockHeader* largeHeader = GCBlockHeader::of(large);
    EXPECT_TRUE(largeHeader->isLarge());
    EXPECT_EQ(largeHeader->size, kPageSize - kLargeObjectOffset);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) - reinterpret_cast<uintptr_t>(largeHeader), kLargeObjectOffset);
    EXPECT_EQ(f.gc->pageMap().kindOf(reinterpret_cast<uintptr_t>(large)), GCPageKind::LargeHead);

    // The largest request that still fits one page, and the first that needs two.
    size_t onePage = kPageSize - kLargeObjectOffset;
    EXPECT_EQ(largeObjectPages(onePage), 1u);
    EXPECT_EQ(largeObjectPages(onePage + 1), 2u);
}

TEST(GCAllocation, FindObjectStartCoversInteriorAndLargePages)
{
    GCFixture f;
    auto* large = static_cast<char*>(f.gc->alloc(5 * kPageSize, 0));
    char* firstPage = large - kLargeObjectOffset;
    EXPECT_EQ(f.gc->findObjectStart(firstPage + 2 * kPageSize + 100), large);
    EXPECT_EQ(f.gc->findObjectStart(large + 5 * kPageSize - 1), large);
    EXPECT_EQ(f.gc->findObjectStart(firstPage + 8), nullptr); // the header
    EXPECT_EQ(f.gc->pageMap().kindOf(reinterpret_cast<uintptr_t>(firstPage + 2 * kPageSize)), GCPageKind::LargeTail);

    auto* item = static_cast<char*>(f.gc->alloc(100, kGCContainsPointers));
    GCBlock* block = GCBlock::of(item);
    EXPECT_EQ(f.gc->findObjectStart(item + 57), item);
    EXPECT_EQ(f.gc->findObjectStart(reinterpret_cast<char*>(block) + 16), nullptr); // before the first item
    int local = 0;
    EXPECT_EQ(f.gc->findObjectStart(&local), nullptr);
}

// The barriers remember the last small block they found; a page that changes kind is forgotten.
TEST(GCAllocation, ARememberedSmallBlockPageIsForgottenWhenItsKindChanges)
{
    test::ScopedHeap heap;
    GCPageMap map;
    map.init(GCHeap::instance());
    constexpr uintptr_t start = uintptr_t(1) << 32;
    ASSERT_TRUE(map.prepare(start, 8));
    map.setKinds(start, 2, GCPageKind::SmallBlock, GCPageKind::SmallBlock);
    map.setKinds(start + 2 * kPageSize, 4, GCPageKind::LargeHead, GCPageKind::LargeTail);
    uintptr_t block = start + kPageSize;
    EXPECT_EQ(map.kindOfSlot(block + 200), GCPageKind::SmallBlock);
    EXPECT_EQ(map.kindOfSlot(block + 16), GCPageKind::SmallBlock);
    EXPECT_EQ(map.kindOfSlot(start + 3 * kPageSize + 8), GCPageKind::LargeTail);
    EXPECT_EQ(map.kindOfSlot(block + kPageSize), GCPageKind::LargeHead) << "the next page is not the block";
    EXPECT_EQ(map.kindOfSlot(0), GCPageKind::None);

    struct Change {
        uintptr_t from;
        size_t pages;
        GCPageKind first;
        GCPageKind rest;
        GCPageKind expected;
    };
    const Change changes[] = {
        { block, 1, GCPageKind::None, GCPageKind::None, GCPageKind::None }, // released
        { start, 3, GCPageKind::LargeHead, GCPageKind::LargeTail, GCPageKind::LargeTail }, // a large object's tail
        { block, 3, GCPageKind::LargeHead, GCPageKind::LargeTail, GCPageKind::LargeHead }, // its head
    };
    for (const Change& change : changes) {
        map.setKinds(block, 1, GCPageKind::SmallBlock, GCPageKind::SmallBlock);
        ASSERT_EQ(map.kindOfSlot(block + 64), GCPageKind::SmallBlock);
        map.setKinds(change.from, change.pages, change.first, change.rest);
        EXPECT_EQ(map.kindOfSlot(block + 64), change.expected);
        EXPECT_EQ(map.kindOfSlot(block + 64), map.kindOf(block + 64));
    }
    // A change to another page keeps the block remembered and right.
    map.setKinds(block, 1, GCPageKind::SmallBlock, GCPageKind::SmallBlock);
    EXPECT_EQ(map.kindOfSlot(block + 64), GCPageKind::SmallBlock);
    map.setKinds(start + 5 * kPageSize, 1, GCPageKind::None, GCPageKind::None);
    EXPECT_EQ(map.kindOfSlot(block + 64), GCPageKind::SmallBlock);
    map.destroy();
}

// The page map finds a large object's first page from any later one (walking back over groups of
// four later pages at a time) and remembers the last one found; the header of one whose first page
// changed kind is not trusted again, even where its old size still reads.
TEST(GCAllocation, ALargeObjectsFirstPageIsFoundFromEveryLaterPageAndForgottenWhenItChanges)
{
    test::ScopedHeap heap;
    GCPageMap map;
    map.init(GCHeap::instance());
    constexpr size_t kPages = 40;
    auto* pages = static_cast<char*>(GCHeap::instance()->allocPages(kPages, kPagesExpand | kPagesZero));
    auto start = reinterpret_cast<uintptr_t>(pages);
    ASSERT_TRUE(map.prepare(start, kPages));
    auto largeAt = [&](size_t first, size_t count) {
        uintptr_t head = start + first * kPageSize;
        reinterpret_cast<GCBlockHeader*>(head)->size = uint32_t(count * kPageSize - kLargeObjectOffset);
        map.setKinds(head, count, GCPageKind::LargeHead, GCPageKind::LargeTail);
        return head;
    };
    uintptr_t whole = largeAt(0, kPages);
    for (size_t page = 1; page < kPages; ++page) {
        largeAt(0, kPages); // forgets the one found before, so that each lookup walks
        ASSERT_EQ(map.largeHeadOf(start + page * kPageSize + 100), whole) << page;
    }
    for (size_t page = kPages - 1; page > 0; --page)
        ASSERT_EQ(map.largeHeadOf(start + page * kPageSize), whole) << "remembered, page " << page;

    // The first three pages go elsewhere and a smaller object takes the rest; the old header,
    // untouched, still claims every page.
    map.setKinds(start, 3, GCPageKind::SmallBlock, GCPageKind::SmallBlock);
    uintptr_t rest = largeAt(3, kPages - 3);
    reinterpret_cast<GCBlockHeader*>(start)->size = uint32_t(kPages * kPageSize - kLargeObjectOffset);
    EXPECT_EQ(map.largeHeadOf(start + 30 * kPageSize), rest);
    EXPECT_EQ(map.largeHeadOf(start + 4 * kPageSize + 8), rest);
    map.destroy();
    GCHeap::instance()->freePages(pages);
}

// A new block's items are handed out in address order; those not handed out when the collector
// takes the allocator's items back return to the block, each once.
TEST(GCAllocation, ANewBlocksItemsComeInOrderAndTheRestGoBackToTheBlock)
{
    GCFixture f;
    f.gc->policy().minorBudget = INT32_MAX;
    size_t inUseBefore = f.gc->bytesInUse();
    auto* first = static_cast<char*>(f.gc->alloc(48, kGCContainsPointers));
    GCBlock* block = GCBlock::of(first);
    uint32_t perBlock = block->owner()->itemsPerBlock();
    ASSERT_EQ(first, block->firstItem);
    std::vector<char*> taken { first };
    for (int i = 1; i < 10; ++i) {
        taken.push_back(static_cast<char*>(f.gc->alloc(48, kGCContainsPointers)));
        ASSERT_EQ(taken.back(), first + 48 * i);
    }
    for (int i = 0; i < 10; i += 2)
        f.rooted[i / 2] = taken[i];
    size_t pages = f.gc->pagesHeld();
    f.collectWithoutStack();
    EXPECT_EQ(f.gc->bytesInUse(), inUseBefore + 5 * 48);

    // The dead and the never handed out items: each once, all in the block, every one zero.
    std::set<char*> seen;
    for (uint32_t i = 5; i < perBlock; ++i) {
        auto* item = static_cast<char*>(f.gc->alloc(48, kGCContainsPointers));
        ASSERT_EQ(GCBlock::of(item), block) << i;
        ASSERT_TRUE(seen.insert(item).second) << "handed out twice: " << i;
        for (int w = 0; w < 6; ++w)
            ASSERT_EQ(reinterpret_cast<uintptr_t*>(item)[w], 0u);
        for (int r = 0; r < 5; ++r)
            ASSERT_NE(item, f.rooted[r]);
    }
    EXPECT_EQ(f.gc->pagesHeld(), pages);
    EXPECT_NE(GCBlock::of(f.gc->alloc(48, kGCContainsPointers)), block) << "the block is full";

    // Once nothing in it lives, the block goes back to the heap.
    for (int r = 0; r < 5; ++r)
        f.rooted[r] = nullptr;
    test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_LT(f.gc->pagesHeld(), pages);
}

// A block whose items all come back through explicit frees keeps its page for the allocator's
// next block: no longer counted in use, handed out again in order and cleared, and released by an
// explicit collection once it is empty again.
TEST(GCAllocation, ABlockWhoseItemsAllComeBackIsReusedWithoutAHeapRoundTrip)
{
    GCFixture f;
    f.gc->policy().minorBudget = INT32_MAX;
    auto* first = static_cast<char*>(f.gc->alloc(48, kGCContainsPointers));
    GCBlock* block = GCBlock::of(first);
    SmallObjectAllocator* allocator = block->owner();
    uint32_t perBlock = allocator->itemsPerBlock();
    ASSERT_EQ(first, block->firstItem);
    std::vector<char*> items { first };
    for (uint32_t i = 1; i < perBlock; ++i)
        items.push_back(static_cast<char*>(f.gc->alloc(48, kGCContainsPointers)));
    for (char* item : items) {
        ASSERT_EQ(GCBlock::of(item), block);
        std::memset(item, 0x5a, 48);
    }
    size_t pages = f.gc->pagesHeld();
    size_t blocks = allocator->blockCount();
    size_t inUse = f.gc->bytesInUse();

    auto freeAll = [&] {
        for (char* item : items)
            f.gc->free(item);
        allocator->returnQuickList();
    };
    freeAll();
    EXPECT_EQ(f.gc->pagesHeld(), pages) << "the page is kept";
    EXPECT_EQ(allocator->blockCount(), blocks - 1) << "but the block is no longer the allocator's";
    EXPECT_EQ(f.gc->bytesInUse(), inUse - size_t(perBlock) * 48);

    for (uint32_t i = 0; i < perBlock; ++i) {
        auto* item = static_cast<char*>(f.gc->alloc(48, kGCContainsPointers));
        ASSERT_EQ(item, block->firstItem + size_t(i) * 48) << "handed out again in order";
        for (int w = 0; w < 6; ++w)
            ASSERT_EQ(reinterpret_cast<uintptr_t*>(item)[w], 0u) << i;
    }
    EXPECT_EQ(f.gc->pagesHeld(), pages);
    EXPECT_EQ(f.gc->bytesInUse(), inUse);

    freeAll();
    test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_LT(f.gc->pagesHeld(), pages) << "an explicit collection releases it";
}

TEST(GCAllocation, ReciprocalDivisionMatchesForEveryOffset)
{
    GCFixture f;
    for (uint16_t size : kGCSizeClasses) {
        for (uint32_t flags : { 0u, uint32_t(kGCContainsPointers) }) {
            void* item = f.gc->alloc(size, flags);
            SmallObjectAllocator* allocator = GCBlock::of(item)->owner();
            ASSERT_EQ(allocator->itemSize(), size);
            ASSERT_LT(allocator->divisionMultiplier(), 8192);
            for (uint32_t offset = 0; offset < kBlockItemArea; ++offset)
                ASSERT_EQ(allocator->itemIndex(offset), offset / size) << size << " " << offset;
            // Mark bytes of neighbouring items never collide.
            EXPECT_GE(size, 1u << allocator->markShift());
            EXPECT_LT(size, 2u << allocator->markShift());
        }
    }
}

// Items handed out from a block's bump range are counted in use only when the count is read or a
// free, a new block or a return of the quick list needs it: every reading in between still counts
// each item handed out once, from the bump range, the quick list or a block's free list alike.
TEST(GCAllocation, BytesInUseCountEveryItemOnceWhereverItCameFrom)
{
    GCFixture f;
    f.gc->policy().minorBudget = INT32_MAX;
    size_t expected = f.gc->bytesInUse();
    std::vector<void*> items { f.gc->alloc(64, kGCContainsPointers) };
    expected += 64;
    SmallObjectAllocator* allocator = GCBlock::of(items[0])->owner();
    uint32_t perBlock = allocator->itemsPerBlock();
    ASSERT_EQ(f.gc->bytesInUse(), expected);
    // Over two and a half blocks, a free after every third allocation and two in a row after
    // every seventh; the freed items come back from the quick list.
    for (uint32_t i = 1; i < 5 * perBlock / 2; ++i) {
        items.push_back(f.gc->alloc(64, kGCContainsPointers));
        expected += 64;
        for (uint32_t back : { 1u, 2u }) {
            bool due = back == 1 ? i % 3 == 0 : i % 7 == 0;
            if (due && items[i - back]) {
                GC::free(items[i - back]);
                items[i - back] = nullptr;
                expected -= 64;
            }
        }
        ASSERT_EQ(f.gc->bytesInUse(), expected) << i;
    }
    // Back to their blocks, then handed out again from the blocks' free lists.
    allocator->returnQuickList();
    ASSERT_EQ(f.gc->bytesInUse(), expected);
    for (int i = 0; i < 20; ++i) {
        f.gc->alloc(64, kGCContainsPointers);
        expected += 64;
        ASSERT_EQ(f.gc->bytesInUse(), expected) << i;
    }
}

TEST(GCAllocation, ExplicitFreeReusesTheItemAndReturnsTheBytes)
{
    GCFixture f;
    void* first = f.gc->alloc(40, kGCContainsPointers);
    size_t inUse = f.gc->bytesInUse();
    int32_t budget = f.gc->policy().minorBudget;
    GC::free(first);
    EXPECT_EQ(f.gc->bytesInUse(), inUse - 40);
    EXPECT_EQ(f.gc->policy().minorBudget, budget + 40);
    EXPECT_EQ(GC::colourOf(first), kFreeItem);
    EXPECT_EQ(f.gc->alloc(40, kGCContainsPointers), first);

    void* large = f.gc->alloc(10000, 0);
    size_t pages = f.gc->pagesHeld();
    GC::free(large);
    EXPECT_EQ(f.gc->pagesHeld(), pages - largeObjectPages(10000));
}

TEST(GCAllocation, AllocatedMemoryReadsAsZero)
{
    GCFixture f;
    std::vector<void*> items;
    for (int i = 0; i < 200; ++i) {
        auto* item = static_cast<uintptr_t*>(f.gc->alloc(48, kGCContainsPointers));
        for (int w = 0; w < 6; ++w)
            ASSERT_EQ(item[w], 0u);
        item[0] = item[5] = 0xdeadbeef;
        items.push_back(item);
    }
    for (void* item : items)
        GC::free(item);
    for (int i = 0; i < 200; ++i) {
        auto* item = static_cast<uintptr_t*>(f.gc->alloc(48, kGCContainsPointers));
        for (int w = 0; w < 6; ++w)
            ASSERT_EQ(item[w], 0u);
    }
}

TEST(GCAllocation, AllocationFlagsSelectTheAllocatorFamily)
{
    GCFixture f;
    struct Case {
        uint32_t flags;
        bool pointers;
        bool rc;
        bool finalized;
    };
    for (const Case& c : { Case { 0, false, false, false }, Case { kGCContainsPointers, true, false, false },
             Case { kGCFinalize, false, false, true }, Case { kGCContainsPointers | kGCFinalize, true, false, true },
             Case { kGCReferenceCounted | kGCFinalize | kGCContainsPointers, true, true, true } }) {
        void* item = f.gc->alloc(24, c.flags);
        SmallObjectAllocator* allocator = GCBlock::of(item)->owner();
        EXPECT_EQ(allocator->containsPointers(), c.pointers) << c.flags;
        EXPECT_EQ(allocator->isRC(), c.rc) << c.flags;
        EXPECT_EQ(allocator->isFinalized(), c.finalized) << c.flags;
        GC::free(item);
    }
    // Requests of 0 bytes are served from the smallest class.
    EXPECT_EQ(GCBlockHeader::of(f.gc->alloc(0, 0))->size, 8u);
}

TEST(GCAllocation, TooLargeRequestsAbort)
{
    OutputCapture output;
    GCFixture f;
    // The fixture's frame is the thread's outermost one: the abort ends there.
    EXPECT_THROW(f.gc->alloc(size_t(0x100000000ull) - 7, 0), OutOfMemoryAbort);
    EXPECT_EQ(GCHeap::instance()->status(), HeapStatus::Aborting);
    EXPECT_EQ(f.gc->nesting(), 0u); // the abort released the collector
    EXPECT_TRUE(output.contains("Implementation limit exceeded: attempting to allocate too-large object\n"));
}

TEST(GCAllocation, MayFailAllocationReturnsNullAtTheLimit)
{
    GCHeapConfig config = test::testConfig();
    config.hardLimitPages = 1024;
    GCFixture f(GCConfig(), config);
    test::fillHeapToLimit(*GCHeap::instance());
    EXPECT_EQ(f.gc->alloc(100000, kGCCanFail), nullptr);
    EXPECT_EQ(GCHeap::instance()->status(), HeapStatus::Normal);
}

TEST(GCStackMemory, SegmentsOpenAndCloseLikeAStack)
{
    GCFixture f;
    GCStackPosition outer;
    char* first = static_cast<char*>(f.gc->stackAlloc(496, outer));
    GCStackPosition middle;
    char* second = static_cast<char*>(f.gc->stackAlloc(8, middle));
    EXPECT_EQ(second, first + 496);
    // 496 + 8 used of the first 1000-byte segment: 2000 bytes open a segment of their own.
    GCStackPosition inner;
    char* third = static_cast<char*>(f.gc->stackAlloc(2000, inner));
    EXPECT_NE(third, second + 8);
    std::memset(third, 0x5a, 2000);

    // Objects referenced only from stack memory survive a final collection.
    GCStackPosition slotPosition;
    auto** slot = static_cast<Node**>(f.gc->stackAlloc(sizeof(Node*), slotPosition));
    *slot = new (f.gc) Node();
    (*slot)->value = 77;
    GCWeakRef* weak = gcGetWeakRef(*slot);
    f.rooted[0] = weak;
    f.collectWithoutStack();
    EXPECT_NE(weak->get(), nullptr);

    f.gc->stackPopTo(inner);
    GCStackPosition again;
    EXPECT_EQ(f.gc->stackAlloc(8, again), second + 8);
    f.gc->stackPopTo(outer);
    f.gc->stackPopTo(again);
    f.collectWithoutStack();
    EXPECT_EQ(weak->get(), nullptr);
}

// A first allocation larger than a segment gets a segment of its own, given back when the caller
// pops back below it: what it held no longer keeps objects alive (nor is it pinned by every reap).
TEST(GCStackMemory, PoppingBackBelowALargeFirstAllocationReleasesIt)
{
    GCFixture f;
    GCStackPosition outer;
    auto** slot = static_cast<Node**>(f.gc->stackAlloc(400000, outer));
    *slot = new (f.gc) Node();
    GCWeakRef* weak = gcGetWeakRef(*slot);
    f.rooted[0] = weak;
    f.collectWithoutStack();
    EXPECT_NE(weak->get(), nullptr);
    f.gc->stackPopTo(outer);
    f.collectWithoutStack();
    EXPECT_EQ(weak->get(), nullptr);
}

// A GCStackArray keeps what it holds (counted objects too, against reaps) while it lives, starts
// zeroed and gives its memory back when it goes.
TEST(GCStackMemory, AStackArrayHoldsItsObjectsForItsLife)
{
    GCFixture f;
    GCStackPosition before = f.gc->stackPosition();
    test::Counted::destroyed = 0;
    GCWeakRef* weak = nullptr;
    {
        GCStackArray<test::Counted*> held(f.gc, 3);
        EXPECT_EQ(held.size(), 3u);
        EXPECT_EQ(held[2], nullptr);
        held[1] = new (f.gc) test::Counted();
        weak = gcGetWeakRef(held[1]);
        f.rooted[0] = weak;
        test::clearStackBelow();
        // The collection reaps first: the count is zero and no stack word refers to the object.
        f.collectWithoutStack();
        EXPECT_NE(weak->get(), nullptr);
        EXPECT_EQ(test::Counted::destroyed, 0);
    }
    EXPECT_EQ(f.gc->stackPosition().top, before.top);
    f.collectWithoutStack();
    EXPECT_EQ(weak->get(), nullptr);
}

TEST(GCStatistics, StatsLinesAndVerboseAllocatorLines)
{
    OutputCapture output;
    GCHeapConfig config = test::testConfig();
    config.verbose = true;
    GCFixture f(GCConfig(), config);
    f.rooted[0] = f.gc->alloc(64, kGCContainsPointers);
    f.gc->collect();
    GCHeap::instance()->printMemoryStats();
    EXPECT_TRUE(output.contains("[mem] \tmanaged overhead "));
    EXPECT_TRUE(output.contains("[mem] \tmark increments "));
    EXPECT_TRUE(output.contains("[mem] \tsweeps 1 \n"));
    EXPECT_TRUE(output.contains("[mem] gc[64] gc allocator:   "));
    EXPECT_TRUE(output.contains("Overhead "));
}

} // namespace
} // namespace tbgc

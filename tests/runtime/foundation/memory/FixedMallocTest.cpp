/*
 * Checks the allocator for memory that is not garbage collected, from single size classes up to
 * the C-style entry points. Requests up to 2032 bytes are served as items of a size class, cut
 * from one-page blocks, and larger ones as whole pages. The tests follow blocks as they fill,
 * regain room and return to the heap, and compare byte, block and page counts at each stage.
 * Others cover a full heap, threads sharing a locked class, lookup by interior address and reports
 * to an allocation observer. Each test has its own ScopedHeap, declared before the allocators and
 * collectors that use it so that it is destroyed after them.
 */
#include "runtime/foundation/memory/FixedMalloc.h"
#include "HeapTestSupport.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"

#include <array>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace tbgc {
namespace {

using test::fillHeapToLimit;
using test::OutputCapture;
using test::ScopedHeap;
using test::testConfig;

// Reads the size from the block that holds the item. Use it only for items of a size class; large
// requests are measured with largeSize().
size_t itemSizeOf(const void* item) { return FixedBlock::of(item)->itemSize; }

TEST(FixedMalloc, EveryRequestLandsInTheSmallestClassThatHoldsIt)
{
    const auto& sizes = FixedMalloc::kSizeClasses;
    // The chosen class must hold n and the class below it must not, which together make it the
    // smallest fit. ASSERT stops at the first bad size instead of reporting thousands.
    for (size_t n = 1; n <= FixedMalloc::kLargestItem; ++n) {
        int index = FixedMalloc::sizeClassFor(n);
        ASSERT_GE(sizes[index], n) << n;
        if (index > 0) {
            ASSERT_LT(sizes[index - 1], n) << n;
        }
    }
    // Entry i of the lookup table stands for a size of 8 * i bytes, up to 2032 for i = 254. Entry
    // 0 has to be class 0, because no class size is below zero.
    for (size_t i = 0; i < 255; ++i) {
        int index = FixedMalloc::kSizeClassIndex[i];
        EXPECT_GE(sizes[index], 8 * i);
        if (index > 0) {
            EXPECT_LT(sizes[index - 1], 8 * i);
        }
    }
}

TEST(FixedMalloc, RequestsUseTheirClassOrWholePages)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    const std::pair<size_t, size_t> cases[]
        = { { 1, 4 }, { 4, 4 }, { 5, 8 }, { 8, 8 }, { 9, 16 }, { 177, 184 }, { 2032, 2032 } };
    for (auto [request, itemSize] : cases) {
        void* item = allocator.alloc(request);
        // An item does not start on a page boundary, since its block's header is there. Large runs
        // do, as checked further down, so the address alone tells the two apart.
        EXPECT_FALSE(isPageAligned(reinterpret_cast<uintptr_t>(item)));
        EXPECT_EQ(itemSizeOf(item), itemSize) << request;
        EXPECT_EQ(allocator.size(item), itemSize);
        allocator.free(item);
    }
    // One byte above the largest class, so the request gets a whole page.
    void* large = allocator.alloc(2033);
    EXPECT_TRUE(isPageAligned(reinterpret_cast<uintptr_t>(large)));
    EXPECT_EQ(allocator.largeSize(large), kPageSize);
    EXPECT_EQ(allocator.numLargePages(), 1u);
    // One byte over three pages rounds up to four, which with the page above makes the five
    // counted below.
    void* larger = allocator.alloc(3 * kPageSize + 1, kFixedZero);
    EXPECT_EQ(allocator.largeSize(larger), 4 * kPageSize);
    EXPECT_EQ(allocator.usage().allocatedBytes, 5 * kPageSize);
    EXPECT_EQ(allocator.totalPages(), 5u);
    allocator.free(large);
    allocator.free(larger);
    EXPECT_EQ(allocator.numLargePages(), 0u);
    EXPECT_EQ(allocator.usage().allocatedBytes, 0u);
    EXPECT_EQ(allocator.totalPages(), 0u);
}

TEST(FixedMalloc, OnlyClearedRequestsGetZeroesFromAFreedItem)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    for (bool hooks : { false, true }) {
        heap->setProfilerHooks(hooks); // with no frame to report to, hooks only change the path
        for (size_t size : { size_t(4), size_t(64), size_t(1016), size_t(1352) }) {
            // Keeps the block when the item is freed; the 1352-byte pair fills its block.
            void* resident = allocator.alloc(size);
            auto* item = static_cast<unsigned char*>(allocator.alloc(size));
            std::memset(item, 0xAB, size);
            allocator.free(item);
            auto* plain = static_cast<unsigned char*>(allocator.alloc(size));
            // The item freed last is handed out first. The content checks need this same address,
            // so a different one ends the test here.
            ASSERT_EQ(plain, item) << size;
            // Freeing wrote only the free link, in the first four bytes.
            EXPECT_EQ(std::count(plain + 4, plain + size, 0xAB), static_cast<ptrdiff_t>(size - 4)) << size;
            allocator.free(plain);
            auto* cleared = static_cast<unsigned char*>(allocator.alloc(size, kFixedZero));
            ASSERT_EQ(cleared, item) << size;
            // The four bytes of the free link must be cleared as well.
            EXPECT_EQ(std::count(cleared, cleared + size, 0), static_cast<ptrdiff_t>(size)) << size;
            allocator.free(cleared);
            allocator.free(resident);
        }
    }
}

TEST(FixedAlloc, FourByteItemsFillAWholeBlock)
{
    ScopedHeap heap;
    FixedAlloc& smallest = heap->fixedMalloc().sizeClass(0);
    ASSERT_EQ(smallest.itemSize(), 4u);
    uint32_t perBlock = smallest.itemsPerBlock();
    EXPECT_EQ(perBlock, (kPageSize - sizeof(FixedBlock)) / 4);
    std::vector<uint32_t*> items;
    for (uint32_t i = 0; i < perBlock; ++i) {
        // A different value in each item, so that two overlapping items would show up when the
        // values are read back.
        items.push_back(static_cast<uint32_t*>(smallest.alloc()));
        *items.back() = 0xC0DE0000 + i;
    }
    EXPECT_EQ(smallest.numBlocks(), 1u);
    // The set drops duplicates, so a full count means that no address was handed out twice.
    EXPECT_EQ(std::set<uint32_t*>(items.begin(), items.end()).size(), perBlock);
    for (uint32_t i = 0; i < perBlock; ++i)
        ASSERT_EQ(*items[i], 0xC0DE0000 + i);
    // Freed items are relinked through 32-bit offsets and handed out again.
    for (uint32_t i = 0; i < perBlock; i += 2)
        smallest.free(items[i]);
    for (uint32_t i = 0; i < perBlock; i += 2)
        items[i] = static_cast<uint32_t*>(smallest.alloc(kFixedZero));
    EXPECT_EQ(smallest.numBlocks(), 1u);
    EXPECT_EQ(std::set<uint32_t*>(items.begin(), items.end()).size(), perBlock);
    // The block is full again, so one more item needs a second block, which goes away once that
    // item is freed.
    void* extra = smallest.alloc();
    EXPECT_EQ(smallest.numBlocks(), 2u);
    smallest.free(extra);
    for (uint32_t* item : items)
        smallest.free(item);
    EXPECT_EQ(smallest.numBlocks(), 0u);
    // With all items freed, the pages still allocated are the heap's own bookkeeping pages.
    EXPECT_EQ(heap->allocatedPages(), heap->partition().bookkeepingPages());
}

TEST(FixedAlloc, BlocksLeaveAndRejoinTheRoomList)
{
    ScopedHeap heap;
    FixedAlloc alloc(1352, &*heap); // two items per block, unlocked
    ASSERT_EQ(alloc.itemsPerBlock(), 2u);
    size_t pagesBefore = heap->allocatedPages();
    void* a1 = alloc.alloc();
    void* a2 = alloc.alloc();
    FixedBlock* a = FixedBlock::of(a1);
    EXPECT_EQ(FixedBlock::of(a2), a);
    // Both items of the block are taken, so it has left the list of blocks with room.
    EXPECT_EQ(alloc.firstFreeBlock(), nullptr);
    void* b1 = alloc.alloc();
    FixedBlock* b = FixedBlock::of(b1);
    EXPECT_EQ(alloc.firstFreeBlock(), b);
    void* b2 = alloc.alloc();
    EXPECT_EQ(alloc.firstFreeBlock(), nullptr);

    alloc.free(a1); // a full block goes back to the head of the room list
    EXPECT_EQ(alloc.firstFreeBlock(), a);
    // Block b was full too, so it goes in front of a, giving the order b, a.
    alloc.free(b1);
    EXPECT_EQ(alloc.firstFreeBlock(), b);
    EXPECT_EQ(b->nextFree, a);
    alloc.free(a2); // the last item: the page goes back to the heap
    // Block a has been released at this point, so its pointer must not be followed; the checks
    // look only at b.
    EXPECT_EQ(alloc.numBlocks(), 1u);
    EXPECT_EQ(alloc.firstFreeBlock(), b);
    EXPECT_EQ(b->nextFree, nullptr);
    EXPECT_EQ(heap->allocatedPages(), pagesBefore + 1);
    alloc.free(b2);
    EXPECT_EQ(heap->allocatedPages(), pagesBefore);
}

TEST(FixedAlloc, AFailedMayFailRequestLeavesTheClassUnchanged)
{
    GCHeapConfig config = testConfig();
    config.hardLimitPages = 1024;
    ScopedHeap heap(config);
    // Uses up the heap to its hard limit, so that any request needing a new page fails.
    fillHeapToLimit(*heap);
    FixedMalloc& allocator = heap->fixedMalloc();
    EXPECT_EQ(allocator.alloc(24, kFixedCanFail), nullptr);
    EXPECT_EQ(allocator.alloc(24, kFixedCanFail | kFixedZero), nullptr);
    // The failed requests must not leave a half-made block in the class.
    EXPECT_EQ(allocator.sizeClass(FixedMalloc::sizeClassFor(24)).numBlocks(), 0u);
    EXPECT_EQ(allocator.alloc(5000, kFixedCanFail), nullptr);
    EXPECT_EQ(allocator.numLargePages(), 0u);
    OutputCapture output;
    // Without kFixedCanFail the request does not return null: the failure ends the enterRuntime
    // call, which reports false, and the message is printed.
    EXPECT_FALSE(enterRuntime([&] { allocator.alloc(24); }));
    EXPECT_TRUE(output.contains("error: out of memory\n"));
}

// A locked class favours the thread that set it up: after BiasedSpinLock::kBiasAfter
// acquisitions that thread holds the lock's bias, another thread's request takes it away, and the
// favoured thread earns it again. Both threads work on the same blocks and counts throughout.
TEST(FixedAlloc, AnotherThreadTakesTheBiasAwayAndTheFavouredThreadEarnsItAgain)
{
    if (!BiasedSpinLock::canBias())
        GTEST_SKIP() << "the system has no process-wide barrier";
    ScopedHeap heap;
    FixedAlloc alloc(64, &*heap, true);
    // Held throughout, so the block stays in place and the other thread's item comes from the same
    // one.
    void* resident = alloc.alloc();
    auto pairs = [&](uint32_t count) {
        // Each pass takes the lock twice, once to allocate and once to free, so kBiasAfter / 2
        // passes make kBiasAfter acquisitions.
        for (uint32_t i = 0; i < count; ++i)
            alloc.free(alloc.alloc());
    };
    pairs(8);
    EXPECT_FALSE(alloc.lockBiased());
    for (int round = 0; round < 3; ++round) {
        pairs(BiasedSpinLock::kBiasAfter / 2);
        EXPECT_TRUE(alloc.lockBiased()) << round;
        void* fromOther = nullptr;
        // join() makes the thread's write to fromOther visible before it is read below.
        std::thread([&] { fromOther = alloc.alloc(); }).join();
        EXPECT_FALSE(alloc.lockBiased()) << round;
        EXPECT_EQ(FixedBlock::of(fromOther), FixedBlock::of(resident));
        // The resident item and the other thread's item, 64 bytes each.
        EXPECT_EQ(alloc.allocatedBytes(), 2 * 64u);
        pairs(BiasedSpinLock::kBiasAfter / 2);
        EXPECT_TRUE(alloc.lockBiased()) << round;
        // Freeing from another thread takes the bias away just as allocating does.
        std::thread([&] { alloc.free(fromOther); }).join();
        EXPECT_FALSE(alloc.lockBiased()) << round;
        EXPECT_EQ(alloc.allocatedBytes(), 64u);
    }
    alloc.free(resident);
    EXPECT_EQ(alloc.numBlocks(), 0u);
}

// Threads that the lock does not favour come in while the favoured thread is busy with the
// class, with and without the bias: no item is handed out twice, and every count comes back.
TEST(FixedAlloc, ThreadsShareAClassWhileItsBiasComesAndGoes)
{
    ScopedHeap heap;
    FixedAlloc alloc(64, &*heap, true);
    constexpr int kRounds = 40;
    constexpr int kHeld = 16;
    // Enough requests for the favoured thread to earn the bias between rounds.
    constexpr int kFavouredSteps = BiasedSpinLock::kBiasAfter / (2 * kHeld) + 8;
    std::atomic<int> wrongItems { 0 };
    // Holds 16 items at a time, each stamped with the thread's number in the high 32 bits and the
    // step in the low ones. If an item were also handed to another thread, its stamp could be
    // overwritten, and the check before the free would count it.
    auto work = [&](uint64_t stamp, int steps) {
        std::array<uint64_t*, kHeld> held {};
        for (int step = 0; step < steps; ++step) {
            for (uint64_t*& item : held) {
                item = static_cast<uint64_t*>(alloc.alloc());
                *item = stamp + step;
            }
            for (uint64_t* item : held) {
                if (*item != stamp + step)
                    wrongItems.fetch_add(1);
                alloc.free(item);
            }
        }
    };
    int biasedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<bool> go { false };
        std::vector<std::thread> others;
        for (uint64_t other = 1; other <= 2; ++other) {
            // The thread number is captured by value because the loop variable changes while the
            // thread runs. The rest is captured by reference and stays valid, since the threads
            // are joined before the round ends.
            others.emplace_back([&, other] {
                // Returns at once if the flag is already true, so a thread that starts late does
                // not miss the signal.
                go.wait(false);
                work(other << 32, 64);
            });
        }
        // The other threads are still waiting, so this thread works alone and earns the bias. It
        // must be read before they are released, because their first request takes it away.
        work(0, kFavouredSteps);
        biasedRounds += alloc.lockBiased();
        go.store(true);
        go.notify_all();
        // Runs alongside the two other threads, so the bias is withdrawn while this thread is
        // using the class.
        work(0, kFavouredSteps);
        for (std::thread& other : others)
            other.join();
    }
    EXPECT_EQ(wrongItems.load(), 0);
    EXPECT_EQ(alloc.allocatedBytes(), 0u);
    EXPECT_EQ(alloc.numBlocks(), 0u);
    if (BiasedSpinLock::canBias()) {
        EXPECT_EQ(biasedRounds, kRounds);
    }
}

TEST(RuntimeMalloc, CStyleEntryPoints)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    // A request for zero bytes still gets a real item, from the smallest class.
    void* tiny = runtimeMalloc(0);
    EXPECT_EQ(itemSizeOf(tiny), 4u);
    runtimeFree(tiny);

    auto* text = static_cast<char*>(runtimeMalloc(16));
    // Fifteen characters and the terminator fill the 16 bytes exactly.
    std::memcpy(text, "fifteen letters", 16);
    // 3000 bytes is above the largest class, so the text moves to a page of its own, and the old
    // item must be freed.
    auto* grown = static_cast<char*>(runtimeRealloc(text, 3000));
    EXPECT_STREQ(grown, "fifteen letters");
    EXPECT_EQ(allocator.sizeClass(FixedMalloc::sizeClassFor(16)).allocatedBytes(), 0u);
    // Only the first eight bytes fit, without a terminator, so they are compared with memcmp. The
    // large page must have been given back.
    auto* shrunk = static_cast<char*>(runtimeRealloc(grown, 8));
    EXPECT_EQ(std::memcmp(shrunk, "fifteen ", 8), 0);
    EXPECT_EQ(allocator.numLargePages(), 0u);
    runtimeFree(shrunk);

    auto* zeroed = static_cast<unsigned char*>(runtimeCalloc(10, 10));
    EXPECT_EQ(std::count(zeroed, zeroed + 100, 0), 100);
    runtimeFree(zeroed);
    // Reallocating a null pointer acts as a plain allocation, and freeing one does nothing.
    runtimeFree(runtimeRealloc(nullptr, 10));
    runtimeFree(nullptr);
    EXPECT_EQ(allocator.usage().allocatedBytes, 0u);
}

TEST(FixedMalloc, FindContainingBlock)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    auto* item = static_cast<char*>(allocator.alloc(100));
    auto* large = static_cast<char*>(allocator.alloc(3 * kPageSize));
    uintptr_t start = 0;
    size_t size = 0;
    // An address inside an item gives the item's start and its class size, so a request for 100
    // bytes reports 104.
    ASSERT_TRUE(allocator.findContainingBlock(item + 50, start, size));
    EXPECT_EQ(start, reinterpret_cast<uintptr_t>(item));
    EXPECT_EQ(size, 104u);
    // An address in the third page still has to lead back to the start of the run.
    ASSERT_TRUE(allocator.findContainingBlock(large + 2 * kPageSize + 8, start, size));
    EXPECT_EQ(start, reinterpret_cast<uintptr_t>(large));
    EXPECT_EQ(size, 3 * kPageSize);

    int local = 0;
    EXPECT_FALSE(allocator.findContainingBlock(&local, start, size));
    void* freeRun = heap->allocPages(1);
    // A run that has been given back must no longer be found, although its address was part of the
    // heap.
    heap->freePages(freeRun);
    EXPECT_FALSE(allocator.findContainingBlock(freeRun, start, size));

    // A recorded root block is found without a search, until it is cleared.
    char record[64];
    // The array is on the stack, so a lookup can find it only through this record.
    allocator.cacheRootBlock(record, sizeof(record));
    ASSERT_TRUE(allocator.findContainingBlock(record + 10, start, size));
    EXPECT_EQ(start, reinterpret_cast<uintptr_t>(record));
    EXPECT_EQ(size, sizeof(record));
    allocator.clearRootBlockCache(record);
    EXPECT_FALSE(allocator.findContainingBlock(record + 10, start, size));
    allocator.free(item);
    allocator.free(large);
}

// Keeps allocations as '+' and deallocations as '-' in one list, so their order can be checked as
// well as their sizes.
class RecordingObserver : public GCAllocationObserver {
public:
    int32_t observerKind() override { return kTelemetrySampler; }
    void recordAllocation(const void* address, size_t size) override { events.emplace_back('+', address, size); }
    void recordDeallocation(const void* address, size_t size) override { events.emplace_back('-', address, size); }
    std::vector<std::tuple<char, const void*, size_t>> events;
};

TEST(FixedMalloc, ProfilerHooksReportToTheCurrentCollectorsObserver)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    RecordingObserver profiler;
    // Created after the observer and therefore destroyed before it, since the collector holds a
    // pointer to it.
    std::unique_ptr<GC> gc(new GC(heap.operator->()));
    gc->setAllocationObserverSlot(&profiler);
    heap->setProfilerHooks(true);

    allocator.free(allocator.alloc(10)); // no frame: nobody to tell
    EXPECT_TRUE(profiler.events.empty());

    GCEnterFrame frame;
    // The frame has no collector yet, so this pair is not reported either and is missing from the
    // events compared below.
    allocator.free(allocator.alloc(10)); // a frame without a collector
    frame.setGC(gc.get());
    void* item = allocator.alloc(10);
    void* large = allocator.alloc(5000);
    allocator.free(item);
    allocator.free(large);
    using Event = std::tuple<char, const void*, size_t>;
    // Sizes are those handed out, not those asked for: 10 bytes become a 16-byte item and 5000
    // become two pages.
    EXPECT_EQ(profiler.events,
        (std::vector<Event> {
            { '+', item, 16 }, { '+', large, 2 * kPageSize }, { '-', item, 16 }, { '-', large, 2 * kPageSize } }));

    heap->setProfilerHooks(false);
    allocator.free(allocator.alloc(10));
    // Still the four events from above, since the hooks are off even though the frame and its
    // collector are in place.
    EXPECT_EQ(profiler.events.size(), 4u);
}

} // namespace
} // namespace tbgc

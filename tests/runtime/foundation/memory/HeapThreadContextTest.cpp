/*
 * Checks the per-thread queue that delays frees in FixedMalloc while a heap thread context is
 * retained. A freed block goes into the queue and still counts as allocated until a flush or the
 * last release of the context hands it back, so the tests watch both the queue and the byte counts
 * of the size classes. A flush, forced by too many entries or too many bytes, keeps the blocks
 * that the stack still refers to.
 */
#include "runtime/foundation/memory/HeapThreadContext.h"
#include "HeapTestSupport.h"
#include "runtime/foundation/memory/FixedMalloc.h"

#include <cstring>
#include <gtest/gtest.h>

namespace tbgc {
namespace {

using test::ScopedHeap;

size_t bytesInClassOf(GCHeap& heap, size_t size)
{
    return heap.fixedMalloc().sizeClass(FixedMalloc::sizeClassFor(size)).allocatedBytes();
}

TEST(HeapThreadContext, FreesWaitUntilTheLastReleaseOfTheContext)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    retainHeapThreadContext(0);
    // Retains nest: after two of them the first release must leave the queue alone, and only the
    // second frees the item and removes the context.
    retainHeapThreadContext(0);
    void* item = allocator.alloc(16);
    allocator.free(item);
    EXPECT_EQ(heap->threadContext()->queuedCount(), 1);
    EXPECT_EQ(bytesInClassOf(*heap, 16), 16u);
    releaseHeapThreadContext();
    EXPECT_EQ(bytesInClassOf(*heap, 16), 16u);
    releaseHeapThreadContext();
    EXPECT_EQ(heap->threadContext(), nullptr);
    EXPECT_EQ(bytesInClassOf(*heap, 16), 0u);
}

TEST(HeapThreadContext, TheSameAddressQueuedTwiceIsFreedOnce)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    // This block keeps the class at 16 bytes. If the block queued twice were subtracted twice, the
    // count would drop below that.
    void* kept = allocator.alloc(16);
    retainHeapThreadContext(0);
    void* twice = allocator.alloc(16);
    allocator.free(twice);
    allocator.free(twice);
    releaseHeapThreadContext();
    EXPECT_EQ(bytesInClassOf(*heap, 16), 16u);

    // The same through a flush.
    retainHeapThreadContext(0);
    twice = allocator.alloc(16);
    allocator.free(twice);
    allocator.free(twice);
    // Drops the reference on the stack, which would otherwise keep the block queued through the
    // flush.
    twice = nullptr;
    // Two entries are queued already, so this many more go past the initial capacity and force the
    // flush.
    for (int i = 0; i < HeapThreadContext::kInitialCapacity; ++i)
        allocator.free(allocator.alloc(64));
    EXPECT_LT(heap->threadContext()->queuedCount(), HeapThreadContext::kInitialCapacity);
    releaseHeapThreadContext();
    EXPECT_EQ(bytesInClassOf(*heap, 16), 16u);
    void* first = allocator.alloc(16);
    void* second = allocator.alloc(16);
    // A block put on the free list twice would be handed out twice, and both calls would return
    // the same address.
    EXPECT_NE(first, second);
    allocator.free(first);
    allocator.free(second);
    allocator.free(kept);
    EXPECT_EQ(allocator.usage().allocatedBytes, 0u);
}

TEST(HeapThreadContext, ABlockStillReferencedFromTheStackSurvivesAFlush)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    retainHeapThreadContext(0);
    // volatile forces the address to stay in memory on the stack, where the flush can find it; an
    // optimised local might exist only in a register or not at all.
    volatile uintptr_t held = reinterpret_cast<uintptr_t>(allocator.alloc(48));
    std::memset(reinterpret_cast<void*>(held), 0xab, 48);
    allocator.free(reinterpret_cast<void*>(held));
    for (int i = 0; i < 2 * HeapThreadContext::kInitialCapacity; ++i)
        allocator.free(allocator.alloc(64));

    // Flushed at least once; the held block is still queued, untouched.
    EXPECT_LT(heap->threadContext()->queuedCount(), 2 * HeapThreadContext::kInitialCapacity);
    auto* bytes = reinterpret_cast<const unsigned char*>(held);
    EXPECT_EQ(std::count(bytes, bytes + 48, 0xab), 48);
    EXPECT_EQ(bytesInClassOf(*heap, 48), 48u);

    held = 0;
    releaseHeapThreadContext();
    EXPECT_EQ(bytesInClassOf(*heap, 48), 0u);
    EXPECT_EQ(allocator.usage().allocatedBytes, 0u);
}

TEST(HeapThreadContext, LargeQueuedBytesForceAFlush)
{
    ScopedHeap heap;
    FixedMalloc& allocator = heap->fixedMalloc();
    retainHeapThreadContext(0);
    for (int i = 0; i < 30; ++i)
        allocator.free(allocator.alloc(8 * kPageSize));
    // 100,000 bytes are reached after 4 blocks of 32 KB: the queue never holds more than that.
    EXPECT_LE(heap->threadContext()->queuedBytes(), 4 * 8 * kPageSize);
    // Leaves room for one block beyond the four that may wait, 40 pages in all. Without flushes
    // the 30 blocks would hold 240.
    EXPECT_LE(allocator.numLargePages(), 5 * 8u);
    releaseHeapThreadContext();
    EXPECT_EQ(allocator.numLargePages(), 0u);
}

} // namespace
} // namespace tbgc

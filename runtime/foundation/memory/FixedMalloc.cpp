/*
 * Serves requests by size: up to kLargestItem from a locked size class, above that as whole page
 * runs from the heap. Freeing needs no size, because page alignment tells a run from an item and
 * the header of an item's page names its class. free() may queue the item on the calling thread's
 * heap context, whereas freeNow() releases it at once. The run counter and the root block cache
 * each have a lock of their own.
 */
#include "runtime/foundation/memory/FixedMalloc.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/HeapThreadContext.h"

namespace tbgc {

namespace {

// Entry i names the first class that holds 8 * i bytes, so entry 3 is the first class of at least
// 24 bytes. That is the smallest fit as long as kSizeClasses ascends; sizes beyond the last class
// keep its index.
constexpr std::array<uint8_t, 256> makeSizeClassIndex()
{
    std::array<uint8_t, 256> table {};
    for (size_t i = 0; i < table.size(); ++i) {
        uint8_t index = FixedMalloc::kSizeClassCount - 1;
        for (int c = 0; c < FixedMalloc::kSizeClassCount; ++c) {
            if (FixedMalloc::kSizeClasses[c] >= 8 * i) {
                index = static_cast<uint8_t>(c);
                break;
            }
        }
        table[i] = index;
    }
    return table;
}

constexpr uint8_t kPoisonFreedFixedItem = 237;
// Requests from this size on cannot be counted in 32-bit page arithmetic.
constexpr size_t kTooLargeRequest = 0x100000000ull - kPageSize;

} // namespace

const std::array<uint8_t, 256> FixedMalloc::kSizeClassIndex = makeSizeClassIndex();

void FixedMalloc::init(GCHeap* heap)
{
    m_heap = heap;
    m_partition = 0;
    for (int i = 0; i < kSizeClassCount; ++i)
        m_classes[i].init(kSizeClasses[i], heap, true);
    m_rootCacheBase = 0;
    m_rootCacheSize = 0;
    m_numLargePages = 0;
}

void FixedMalloc::destroy()
{
    for (FixedAlloc& sizeClass : m_classes)
        sizeClass.destroy();
}

void* FixedMalloc::alloc(size_t size, uint32_t flags)
{
    if (size > kLargestItem) [[unlikely]]
        return largeAlloc(size, flags);
    FixedAlloc& sizeClass = m_classes[sizeClassFor(size)];
    // allocUncleared() ignores kFixedZero, so zeroed requests have to take the other path.
    if ((flags & kFixedZero) || m_heap->profilerHooks()) [[unlikely]]
        return allocClearedOrReported(sizeClass, size, flags);
    return sizeClass.allocUncleared(flags);
}

void* FixedMalloc::allocClearedOrReported(FixedAlloc& sizeClass, size_t size, uint32_t flags)
{
    void* item = sizeClass.alloc(flags);
    if (item && m_heap->profilerHooks())
        heapAllocHook(item, size, sizeClass.itemSize());
    return item;
}

// A small item goes straight to its class; a page-aligned one is a page run.
inline void FixedMalloc::release(void* item)
{
    // Items follow their block's header and so cannot start on a page boundary, which is why
    // alignment alone identifies a run.
    if (isPageAligned(reinterpret_cast<uintptr_t>(item))) [[unlikely]]
        return largeFree(item);
    if (m_heap->profilerHooks()) [[unlikely]]
        return releaseReported(item);
    FixedBlock::of(item)->alloc->free(item);
}

void FixedMalloc::releaseReported(void* item)
{
    FixedBlock* block = FixedBlock::of(item);
    // The hook comes before the free, which stores a list link in the item's first four bytes and
    // may hand the whole page back to the heap.
    heapFreePoisonHook(item, block->itemSize, kPoisonFreedFixedItem);
    block->alloc->free(item);
}

void FixedMalloc::free(void* item)
{
    if (!item)
        return;
    if (m_heap->anyThreadContext()) [[unlikely]]
        return freeOrQueue(item);
    release(item);
}

void FixedMalloc::freeOrQueue(void* item)
{
    if (HeapThreadContext* context = m_heap->threadContext()) {
        context->queueFree(item, this);
        return;
    }
    release(item);
}

void FixedMalloc::freeNow(void* item)
{
    if (item)
        release(item);
}

void* FixedMalloc::largeAlloc(size_t size, uint32_t flags)
{
    // This limit applies even when kFixedCanFail is set.
    if (size >= kTooLargeRequest)
        abortTooLarge();
    size_t pages = pagesForBytes(size);
    uint32_t heapFlags = kPagesExpand;
    if (flags & kFixedZero)
        heapFlags |= kPagesZero;
    if (flags & kFixedCanFail)
        heapFlags |= kPagesCanFail;
    void* item = m_heap->allocPages(pages, heapFlags);
    if (!item)
        return nullptr;
    if (m_heap->profilerHooks())
        heapAllocHook(item, size, pages * kPageSize);
    // The lock covers just the counter, and a failed request has returned before being counted.
    SpinLockHolder<SpinLock> guard(m_largeLock);
    m_numLargePages += pages;
    return item;
}

void FixedMalloc::largeFree(void* item)
{
    // The size is read while the heap still holds the run. Being whole pages, it converts back to
    // the page count that largeAlloc() added.
    size_t bytes = largeSize(item);
    {
        SpinLockHolder<SpinLock> guard(m_largeLock);
        m_numLargePages -= pagesForBytes(bytes);
    }
    if (m_heap->profilerHooks())
        heapFreePoisonHook(item, bytes, kPoisonFreedFixedItem);
    m_heap->freePages(item);
}

size_t FixedMalloc::largeSize(const void* item) const { return m_heap->sizeOfRun(item) * kPageSize; }

// Gives the usable size, not the requested one: with 4096-byte pages, a 5000-byte run reports
// 8192.
size_t FixedMalloc::size(const void* item) const
{
    if (isPageAligned(reinterpret_cast<uintptr_t>(item)))
        return largeSize(item);
    return FixedBlock::of(item)->itemSize;
}

FixedMalloc::Usage FixedMalloc::usage()
{
    // The classes are summed one after another, each under its own lock, so with other threads
    // running the total is not a picture of one instant.
    size_t allocated = 0;
    for (FixedAlloc& sizeClass : m_classes)
        allocated += sizeClass.allocatedBytes();
    SpinLockHolder<SpinLock> guard(m_largeLock);
    return { 0, allocated + m_numLargePages * kPageSize };
}

size_t FixedMalloc::totalPages()
{
    size_t pages = 0;
    for (FixedAlloc& sizeClass : m_classes)
        pages += sizeClass.numBlocks();
    SpinLockHolder<SpinLock> guard(m_largeLock);
    return pages + m_numLargePages;
}

bool FixedMalloc::findContainingBlock(const void* address, uintptr_t& start, size_t& size)
{
    uintptr_t where = reinterpret_cast<uintptr_t>(address);
    {
        SpinLockHolder<SpinLock> guard(m_rootCacheLock);
        // An empty cache has size 0 and matches no address. A hit avoids walking the block lists
        // of the classes.
        if (where >= m_rootCacheBase && where < m_rootCacheBase + m_rootCacheSize) {
            start = m_rootCacheBase;
            size = m_rootCacheSize;
            return true;
        }
    }
    for (FixedAlloc& sizeClass : m_classes) {
        if (sizeClass.findItem(where, start)) {
            size = sizeClass.itemSize();
            return true;
        }
    }
    size_t pages = 0;
    if (!m_heap->findAllocatedRun(address, start, pages))
        return false;
    size = largeSize(reinterpret_cast<void*>(start));
    return true;
}

void FixedMalloc::cacheRootBlock(const void* base, size_t size)
{
    SpinLockHolder<SpinLock> guard(m_rootCacheLock);
    m_rootCacheBase = reinterpret_cast<uintptr_t>(base);
    m_rootCacheSize = size;
}

void FixedMalloc::clearRootBlockCache(const void* base)
{
    SpinLockHolder<SpinLock> guard(m_rootCacheLock);
    // Another block may have been cached since, and its entry must stay.
    if (m_rootCacheBase == reinterpret_cast<uintptr_t>(base))
        m_rootCacheBase = m_rootCacheSize = 0;
}

bool FixedMalloc::rootBlockCacheNames(const void* base)
{
    SpinLockHolder<SpinLock> guard(m_rootCacheLock);
    // An empty cache has base 0, so a null base has to be ruled out separately.
    return base && m_rootCacheBase == reinterpret_cast<uintptr_t>(base);
}

void* fixedAlloc(FixedMalloc& allocator, size_t size, uint32_t flags) { return allocator.alloc(size, flags); }

void fixedFree(FixedMalloc& allocator, void* item) { allocator.free(item); }

// With no flags set, the memory is not cleared and failure aborts instead of returning null.
void* fixedMallocAlloc(size_t size) { return GCHeap::instance()->fixedMalloc().alloc(size, 0); }

void fixedMallocFree(void* item) { GCHeap::instance()->fixedMalloc().free(item); }

size_t fixedMallocSize(const void* item) { return GCHeap::instance()->fixedMalloc().size(item); }

} // namespace tbgc

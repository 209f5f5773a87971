#pragma once

#include "runtime/foundation/memory/FixedAlloc.h"

#include <array>

namespace tbgc {

// The runtime's allocator for memory the collector does not manage: 41 size classes up to 2032
// bytes, and runs of whole pages above that.
class FixedMalloc {
public:
    static constexpr int kSizeClassCount = 41;
    static constexpr size_t kLargestItem = 2032;
    static constexpr std::array<uint16_t, kSizeClassCount> kSizeClasses
        = { 4, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 144, 160, 176, 184, 192, 200, 208,
              224, 232, 248, 264, 288, 312, 336, 368, 400, 448, 504, 576, 672, 808, 1016, 1352, 2032 };
    // For index i, the smallest class of at least 8·i bytes; a request of n bytes (5 to 2032)
    // looks up index (n + 7) >> 3.
    static const std::array<uint8_t, 256> kSizeClassIndex;

    static int sizeClassFor(size_t size) { return size <= 4 ? 0 : kSizeClassIndex[(size + 7) >> 3]; }

    FixedMalloc() = default;
    FixedMalloc(const FixedMalloc&) = delete;
    FixedMalloc& operator=(const FixedMalloc&) = delete;

    void init(GCHeap* heap);
    void destroy();

    void* alloc(size_t size, uint32_t flags = 0);
    // Deferred while the calling thread holds a HeapThreadContext.
    void free(void* item);
    // Frees at once.
    void freeNow(void* item);

    void* largeAlloc(size_t size, uint32_t flags);
    void largeFree(void* item);
    // Bytes of the page run that starts at the address, 0 when none does.
    size_t largeSize(const void* item) const;
    // Bytes of the block: the item size of a small item, largeSize of a page-aligned block.
    size_t size(const void* item) const;

    struct Usage {
        size_t requestedBytes; // always 0: requests are not recorded
        size_t allocatedBytes;
    };
    Usage usage();
    size_t totalPages();

    // The block (item or page run) that contains an address; sizes the collector's roots.
    bool findContainingBlock(const void* address, uintptr_t& start, size_t& size);
    // The one-entry cache of the most recently recorded root-derived allocation.
    void cacheRootBlock(const void* base, size_t size);
    void clearRootBlockCache(const void* base);
    // Whether the cache names the block that begins at base.
    bool rootBlockCacheNames(const void* base);

    FixedAlloc& sizeClass(int index) { return m_classes[index]; }
    size_t numLargePages() const { return m_numLargePages; }

private:
    // The rare cases of alloc and free, out of line so that the common paths save no registers.
    [[gnu::noinline]] void* allocClearedOrReported(FixedAlloc& sizeClass, size_t size, uint32_t flags);
    [[gnu::noinline]] void freeOrQueue(void* item);
    [[gnu::noinline]] void releaseReported(void* item);
    void release(void* item);

    GCHeap* m_heap = nullptr;
    int32_t m_partition = 0;
    FixedAlloc m_classes[kSizeClassCount];
    SpinLock m_rootCacheLock;
    uintptr_t m_rootCacheBase = 0;
    size_t m_rootCacheSize = 0;
    SpinLock m_largeLock;
    size_t m_numLargePages = 0;
};

// The entry points on slice 0 (the heap's own FixedMalloc).
void* fixedAlloc(FixedMalloc& allocator, size_t size, uint32_t flags);
void fixedFree(FixedMalloc& allocator, void* item);
void* fixedMallocAlloc(size_t size);
void fixedMallocFree(void* item);
// Usable bytes of an item of the heap's FixedMalloc.
size_t fixedMallocSize(const void* item);

} // namespace tbgc

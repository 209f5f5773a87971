/*
 * Wraps malloc and free with the heap's response to exhaustion. A failed request that may not fail
 * takes the heap lock, has the heap ask for memory to be freed, and retries once with the lock
 * dropped.
 */
#include "runtime/foundation/memory/SysAlloc.h"

#include "runtime/foundation/memory/GCHeap.h"

#include <cstdlib>
#include <cstring>

namespace tbgc {

void* sysAlloc(size_t size, uint32_t flags)
{
    void* block = std::malloc(size ? size : 1);
    for (int attempt = 0; !block; ++attempt) {
        if (flags & kSysAllocCanFail)
            return nullptr;
        GCHeap* heap = GCHeap::instance();
        if (!heap)
            abortOutOfMemory();
        {
            SpinLockHolder<OwnedSpinLock> guard(heap->lock());
            // A second failure, or a failure while listeners are already being notified, aborts
            // here instead of asking again.
            if (attempt > 0 || heap->notifying())
                heap->abortOutOfMemory();
            // Rounds up to whole pages: with 4096-byte pages, 10000 bytes ask for 3.
            heap->requestFreeMemory(size / kPageSize + 1);
        }
        block = std::malloc(size ? size : 1);
    }
    if (flags & kSysAllocZero)
        std::memset(block, 0, size);
    return block;
}

void* sysAllocNullForZero(size_t size, uint32_t flags)
{
    if (!size)
        return nullptr;
    return sysAlloc(size, flags ? uint32_t(kSysAllocCanFail) : 0u);
}

void* sysAllocOnce(size_t size, bool mayFail)
{
    void* block = std::malloc(size ? size : 1);
    if (!block && !mayFail)
        abortOutOfMemory();
    return block;
}

void sysFree(void* block) { std::free(block); }

void sysFreeAlias(void* block) { std::free(block); }

void sysFreeIfSet(void* block)
{
    if (block)
        std::free(block);
}

} // namespace tbgc

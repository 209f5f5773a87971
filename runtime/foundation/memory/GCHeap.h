#pragma once

#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/foundation/memory/GCThreadLocal.h"
#include "runtime/foundation/memory/GuardCookies.h"
#include "runtime/foundation/memory/HeapList.h"
#include "runtime/foundation/memory/HeapPartition.h"
#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/memory/SpinLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;
class GCEnterFrame;
class HeapThreadContext;

// Flags of GCHeap::allocPages.
enum PageAllocFlags : uint32_t {
    kPagesExpand = 1, // the heap may grow
    kPagesZero = 2, // the pages read as zero
    kPagesCanFail = 8, // null instead of the out-of-memory abort; never crosses a limit
    kPagesNoOOMHandling = 16, // no limit checks or listener calls during this request
};

// The process-wide page heap: hands out runs of 4 KB pages, accounts external memory, enforces
// the hard and soft limits, tells listeners of status changes and aborts the thread's work when
// memory runs out.
class GCHeap {
public:
    static void init(const GCHeapConfig& config);
    // Tears the heap down; returns the bytes still allocated in the fixed allocator.
    static size_t destroy();
    // The heap, or null before init and after destruction.
    static GCHeap* instance() { return s_instance; }
    // Applies one memory option to a configuration. False for an unknown option; a known one with
    // a bad value sets error and changes nothing.
    static bool parseOption(GCHeapConfig& config, const char* option, bool& error, const char* value);

    void* allocPages(size_t pages, uint32_t flags = kPagesExpand, size_t alignment = 1);
    void freePages(void* address, bool oomHandling = true);
    // Pages of the run that starts at the address, 0 when none does.
    size_t sizeOfRun(const void* address);
    // The allocated run that contains the address.
    bool findAllocatedRun(const void* address, uintptr_t& base, size_t& pages);
    bool expand(size_t pages);
    // Gives unused committed pages back to the system (keeps a quarter of the heap free).
    void decommit();
    // The decommit after a sweep: the pages it takes out stay mapped for a few sweeps, so that the
    // next cycles reuse them, and are then due for release (HeapPartition::decommit).
    void decommitAfterSweep();
    // Gives at most maxPages of the pages due for release back to the system.
    void releaseDuePages(size_t maxPages);
    bool hasPagesDueForRelease() const { return m_partition.duePages() != 0; }

    void addOOMListener(OOMListener* listener);
    void removeOOMListener(OOMListener* listener);
    void addGC(GC* gc);
    void removeGC(GC* gc);

    void addExternalBytes(size_t bytes);
    void removeExternalBytes(size_t bytes);
    // Asks the listeners to free bytes (all ones: everything they can).
    void requestExternalFreeMemory(size_t bytes = SIZE_MAX);

    [[noreturn]] void abortOutOfMemory();

    void printMemoryStats();
    // Logs the page allocator's map of the heap; returns the bytes reserved.
    size_t printHeapRepresentation();

    // Accounting, in pages.
    size_t committedPages() const { return m_partition.committedPages(); }
    size_t usedPages() const { return committedPages() + m_externalBytes / kPageSize; }
    size_t allocatedPages() const { return m_partition.allocatedPages(); }
    size_t freeCommittedPages() const { return committedPages() - allocatedPages(); }
    size_t decommittedPages() const { return m_partition.decommittedPages(); }
    // Decommitted pages that are still resident: kept for reuse or not yet released.
    size_t mappedDecommittedPages();
    size_t largePages() const { return m_partition.largePages(); }
    size_t externalBytes() const { return m_externalBytes; }
    size_t largestCommittedBytes() const { return m_largestCommittedBytes; }

    HeapStatus status() const { return m_status; }
    uint32_t systemPageSize() const { return m_systemPageSize; }
    GCHeapConfig& config() { return m_config; }
    const GCHeapConfig& config() const { return m_config; }
    FixedMalloc& fixedMalloc() { return m_fixedMalloc; }
    HeapPartition& partition() { return m_partition; }
    uint32_t enterCount() const { return m_enterCount; }
    bool oomHandlingEnabled() const { return m_oomHandling; }

    // Per-thread state.
    GCEnterFrame* enterFrame() const { return m_enterFrameKey.get(); }
    // The thread-specific key is read only while some thread holds a context: frees on threads
    // without one (all of them, most of the time) skip the lookup.
    HeapThreadContext* threadContext() const { return anyThreadContext() ? m_threadContextKey.get() : nullptr; }
    bool anyThreadContext() const { return m_threadContexts.load(std::memory_order_relaxed) != 0; }
    // Sets (a context on a thread that has none) or clears the calling thread's context.
    void setThreadContext(HeapThreadContext* context)
    {
        m_threadContextKey.set(context);
        m_threadContexts.fetch_add(context ? 1 : -1, std::memory_order_relaxed);
    }

    // When on, every allocation and free is reported to the allocation observer of the thread's
    // current collector (GCAllocationObserver.h). Nothing turns it off once a sampler turned it on.
    void setProfilerHooks(bool enabled) { m_profilerHooks = enabled; }
    bool profilerHooks() const { return m_profilerHooks; }

    // The heap lock, for the allocators built on the heap.
    OwnedSpinLock& lock() { return m_lock; }
    bool notifying() const { return m_notifying; }

    // For the page allocator, with the heap lock held (both may release it while listeners run).
    void requestFreeMemory(size_t pages);
    void noteCommittedSize();
    void checkReturnToNormal();

private:
    friend class GCEnterFrame;
    friend struct GCHeapStorage;

    explicit GCHeap(const GCHeapConfig& config);
    ~GCHeap();
    void registerFrame(GCEnterFrame* frame);
    void leave(GCEnterFrame* frame);
    void destroyLocked(size_t& leaked);
    void checkLimits(bool mayAbort);
    void announceStatus(HeapStatus to);
    void decommitLocked();

    static GCHeap* s_instance;

    uint32_t m_systemPageSize;
    HeapPartition m_partition;
    FixedMalloc m_fixedMalloc;
    size_t m_externalBytes = 0;
    OwnedSpinLock m_lock;
    GCHeapConfig m_config;
    HeapList<GC> m_collectors;
    HeapList<OOMListener> m_listeners;
    GCThreadLocal<GCEnterFrame*> m_enterFrameKey;
    GCThreadLocal<HeapThreadContext*> m_threadContextKey;
    std::atomic<int32_t> m_threadContexts { 0 };
    HeapStatus m_status = HeapStatus::Normal;
    uint32_t m_enterCount = 0;
    bool m_oomHandling = true;
    bool m_notifying = false;
    bool m_abortNotificationSent = false;
    SpinLock m_outputLock;
    bool m_dumping = false;
    size_t m_largestCommittedBytes = 0;
    bool m_profilerHooks = false;
};

// Profiler hooks of the allocators: report to the allocation observer of the thread's current
// collector. The poison value of a freed block is not passed on.
void heapAllocHook(const void* address, size_t requestedSize, size_t grantedSize);
void heapFreeHook(const void* address, size_t size);
void heapFreePoisonHook(const void* address, size_t size, uint8_t poison);

} // namespace tbgc

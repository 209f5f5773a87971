/*
 * Hands out page runs from the partition under one heap lock, holds usage against the soft and
 * hard limits, and carries out the out-of-memory abort. A request that fails or passes a limit
 * first asks the listeners to free memory, with the lock released around each call, and then
 * succeeds, returns null or aborts. m_status and m_notifying keep these rounds from starting one
 * another. The abort unwinds the thread's frame and throws; once listeners have been told, the
 * last frame to leave destroys the heap. The global init lock serialises creation, destruction and
 * the departure of frames.
 */
#include "runtime/foundation/memory/GCHeap.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCLog.h"
#include "runtime/foundation/memory/VirtualMemory.h"
#include "runtime/platform/PerformanceCounter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tbgc {

GCHeap* GCHeap::s_instance = nullptr;

namespace {

// The heap is built in static storage, so it needs no allocator to exist. destroyLocked() ends its
// life with an explicit destructor call, after which init() can construct a new one here.
alignas(GCHeap) unsigned char s_heapStorage[sizeof(GCHeap)];
void setGuardCookies(uint32_t cookie)
{
    guardcookies::g_listCookie = cookie;
    guardcookies::g_bitmapCookie = cookie;
}

// A walk over a listener list that calls listeners with the heap lock released. The list is
// kept from compacting while the walk lives; the walk ends under the heap lock even when a
// listener's out-of-memory abort passes through.
template <class T> class ListWalk {
public:
    ListWalk(HeapList<T>& list, OwnedSpinLock& lock)
        : m_list(list)
        , m_lock(lock)
    {
        m_list.beginIteration();
    }
    // A walk that ends normally arrives here with the lock held, while an exception out of a
    // listener arrives without it. Both paths end the iteration under the lock and leave the lock
    // as they found it.
    ~ListWalk()
    {
        if (m_lock.heldByCurrentThread()) {
            m_list.endIteration();
            return;
        }
        m_lock.lock();
        m_list.endIteration();
        m_lock.unlock();
    }

private:
    HeapList<T>& m_list;
    OwnedSpinLock& m_lock;
};

// For 3 MB of a 12 MB parent this prints 768 pages, 3.0M and 25%. Exactly 1 MB still takes the K
// form, and a parent of zero gives 0% instead of a division by zero.
void printGrossLine(const char* label, size_t bytes, size_t parentBytes)
{
    auto percent = static_cast<unsigned>(parentBytes ? bytes * 100 / parentBytes : 0);
    auto pages = static_cast<unsigned>(bytes >> 12);
    if (bytes > 1024 * 1024)
        gcLog("%s %u (%.1fM) %u%%\n", label, pages, static_cast<double>(bytes) / (1024 * 1024), percent);
    else
        gcLog("%s %u (%uK) %u%%\n", label, pages, static_cast<unsigned>(bytes / 1024), percent);
}

} // namespace

namespace guardcookies {
uint32_t g_listCookie = 0;
uint32_t g_bitmapCookie = 0;
} // namespace guardcookies

// ---- creation and destruction ----

GCHeap::GCHeap(const GCHeapConfig& config)
    : m_systemPageSize(tapestry::getPageSize())
    , m_partition(*this)
    , m_config(config)
{
    m_enterFrameKey.create();
    m_threadContextKey.create();
    m_enterFrameKey.set(nullptr);
    m_threadContextKey.set(nullptr);
    m_fixedMalloc.init(this);
}

GCHeap::~GCHeap() = default;

// While a heap exists, another call keeps it and ignores the new configuration.
void GCHeap::init(const GCHeapConfig& config)
{
    SpinLockHolder<SpinLock> guard(globalInitLock());
    if (s_instance)
        return;
    GCHeap* heap = new (s_heapStorage) GCHeap(config);
    heap->m_lock.lock();
    // No frame is registered with the new heap yet, so a failure here ends the process rather than
    // throwing.
    if (!heap->m_partition.expand(config.initialPages))
        heap->abortOutOfMemory();
    heap->m_lock.unlock();
    s_instance = heap;
    setGuardCookies(config.guardCookie);
    if (config.guardCookie)
        gcLog("Vector smash protection is enabled.\n");
}

size_t GCHeap::destroy()
{
    SpinLockHolder<SpinLock> guard(globalInitLock());
    size_t leaked = 0;
    if (s_instance)
        s_instance->destroyLocked(leaked);
    return leaked;
}

// Runs under the global init lock.
void GCHeap::destroyLocked(size_t& leaked)
{
    m_collectors.clear();
    m_listeners.clear();
    // Read before the fixed allocator is destroyed, since the figure comes from its live usage.
    leaked = m_fixedMalloc.usage().allocatedBytes;
    if (m_config.verbose)
        gcLog("Leaked %d bytes in FixedMalloc slice %d\n", static_cast<int>(leaked), 0);
    m_fixedMalloc.destroy();
    bool onlyBookkeeping = allocatedPages() == m_partition.bookkeepingPages();
    if (m_status != HeapStatus::Aborting && !onlyBookkeeping && m_config.verbose)
        m_partition.reportUnfreedBlocks();
    m_partition.releaseAll();
    s_instance = nullptr;
    setGuardCookies(0);
    m_lock.reset();
    m_outputLock.unlock();
    // The frame may outlive the heap. With its heap pointer null, its destructor returns without
    // calling into the destroyed object. The lookup has to come before the key is destroyed.
    if (GCEnterFrame* frame = enterFrame())
        frame->m_heap = nullptr;
    m_enterFrameKey.destroy();
    m_threadContextKey.destroy();
    this->~GCHeap();
}

// ---- pages ----

void* GCHeap::allocPages(size_t pages, uint32_t flags, size_t alignment)
{
    if (!pages)
        return nullptr;
    bool canFail = flags & kPagesCanFail;
    bool expand = flags & kPagesExpand;
    m_lock.lock();
    // With handling switched off, requestFreeMemory() returns at once and checkLimits() is
    // skipped, so no listener runs for this request. The saved value is put back on the paths that
    // return.
    bool savedOOMHandling = m_oomHandling;
    if (flags & kPagesNoOOMHandling)
        m_oomHandling = false;
    bool zero = flags & kPagesZero;
    void* run = m_partition.allocate(pages, expand, zero, alignment);
    if (!run) {
        requestFreeMemory(pages);
        // The flag goes through allocate() and its value afterwards decides whether the pages are
        // cleared below, so the second try starts again from the caller's request.
        zero = flags & kPagesZero;
        run = m_partition.allocate(pages, expand, zero, alignment);
    }
    if (!run) {
        m_oomHandling = savedOOMHandling;
        if (!canFail)
            abortOutOfMemory();
        m_lock.unlock();
        return nullptr;
    }
    if (m_oomHandling)
        checkLimits(!canFail);
    m_oomHandling = savedOOMHandling;
    if (canFail) {
        // A request that may fail never carries the heap across a limit.
        size_t used = usedPages();
        bool overSoft = m_config.softLimitPages && m_config.softLimitPages < used;
        // While the soft limit status lasts, a request that may fail gets null even if usage
        // itself has dropped below the limit.
        if (m_status == HeapStatus::SoftLimit || overSoft || m_config.hardLimitPages < used) {
            m_partition.free(run);
            m_lock.unlock();
            return nullptr;
        }
    }
    m_lock.unlock();
    // Cleared after the lock is released: the run already belongs to this caller, so other threads
    // need not wait for it.
    if (zero)
        std::memset(run, 0, pages * kPageSize);
    return run;
}

void GCHeap::freePages(void* address, bool oomHandling)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    bool saved = m_oomHandling;
    // The argument can turn handling off for this call, but cannot turn it on where it is already
    // off.
    if (m_oomHandling)
        m_oomHandling = oomHandling;
    m_partition.free(address);
    m_oomHandling = saved;
}

size_t GCHeap::sizeOfRun(const void* address)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    return m_partition.sizeOfRun(address);
}

bool GCHeap::findAllocatedRun(const void* address, uintptr_t& base, size_t& pages)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    return m_partition.findAllocatedRun(address, base, pages);
}

bool GCHeap::expand(size_t pages)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    return m_partition.expand(pages);
}

void GCHeap::decommit()
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    m_partition.decommit();
}

void GCHeap::decommitAfterSweep()
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    m_partition.decommit(true);
}

void GCHeap::releaseDuePages(size_t maxPages)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    m_partition.releaseDuePages(maxPages);
}

size_t GCHeap::mappedDecommittedPages()
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    return m_partition.mappedDecommittedPages();
}

// Keeps a high-water mark, which checkReturnToNormal() uses as its reference when no soft limit is
// set.
void GCHeap::noteCommittedSize()
{
    size_t committed = committedPages() * kPageSize;
    if (committed > m_largestCommittedBytes)
        m_largestCommittedBytes = committed;
}

// ---- limits and listeners ----

void GCHeap::checkLimits(bool mayAbort)
{
    if (m_status == HeapStatus::Aborting || m_notifying)
        return;
    size_t soft = m_config.softLimitPages;
    size_t hard = m_config.hardLimitPages;
    size_t used = usedPages();
    size_t excess;
    // A passed soft limit decides the amount even when the hard limit is passed too. With only a
    // hard limit of 1000 pages and 1050 in use, the request is 50 + 100 = 150 pages, which aims a
    // tenth below the limit.
    if (soft && used > soft)
        excess = used - soft;
    else if (used > hard)
        excess = used - hard + hard / 10;
    else
        return;
    requestFreeMemory(excess);
    // Listeners may have changed usage while the lock was released, so the earlier figure no
    // longer counts.
    used = usedPages();
    if (used > hard && mayAbort)
        abortOutOfMemory();
    if (soft && m_status == HeapStatus::Normal && used > soft && !m_notifying)
        announceStatus(HeapStatus::SoftLimit);
}

void GCHeap::requestFreeMemory(size_t pages)
{
    // A listener that allocates can come back here; m_notifying makes that inner call return
    // instead of starting another round.
    if (m_notifying || m_status != HeapStatus::Normal || !m_oomHandling)
        return;
    m_notifying = true;
    size_t usedBefore = usedPages();
    {
        ListWalk<OOMListener> walk(m_listeners, m_lock);
        uint32_t slots = m_listeners.slotCount();
        // Rounds resume where the last successful one stopped, so the same listeners are not
        // always asked first. With 4 slots and a resume index of 3 the order is 3, 0, 1, 2.
        // Stopping after slot 3 stores 4, which the modulo brings back to 0.
        uint32_t start = slots ? m_listeners.resumeIndex() % slots : 0;
        uint32_t resume = 0;
        for (uint32_t i = 0; i < slots; ++i) {
            uint32_t index = (start + i) % slots;
            OOMListener* listener = m_listeners.at(index);
            if (!listener)
                continue;
            m_lock.unlock();
            listener->statusChanged(HeapStatus::FreeMemoryRequest, HeapStatus::FreeMemoryRequest);
            // usedPages() counts committed pages, so memory a listener gave back lowers it only
            // after a decommit. decommit() takes the heap lock itself and therefore runs before
            // the lock is taken again.
            decommit();
            m_lock.lock();
            size_t used = usedPages();
            // The first test keeps the unsigned subtraction from wrapping when usage has grown. A
            // request of SIZE_MAX pages can never be exceeded, so it reaches every listener in the
            // walk.
            if (used < usedBefore && usedBefore - used > pages) {
                resume = index + 1;
                break;
            }
        }
        m_listeners.setResumeIndex(resume);
    }
    m_notifying = false;
}

void GCHeap::announceStatus(HeapStatus to)
{
    // Repeating the status now being announced is dropped, while a different status may be
    // announced from within a round.
    if ((m_notifying && m_status == to) || !m_oomHandling)
        return;
    m_notifying = true;
    HeapStatus from = m_status;
    // Set before the listeners run, so that they already see the new status when they query the
    // heap.
    m_status = to;
    {
        ListWalk<OOMListener> walk(m_listeners, m_lock);
        for (uint32_t i = 0; i < m_listeners.slotCount(); ++i) {
            OOMListener* listener = m_listeners.at(i);
            if (!listener)
                continue;
            m_lock.unlock();
            listener->statusChanged(from, to);
            m_lock.lock();
        }
    }
    m_notifying = false;
    // Calls to checkReturnToNormal() made during the walk returned early because of m_notifying.
    // This one catches up with whatever the listeners freed.
    checkReturnToNormal();
}

void GCHeap::checkReturnToNormal()
{
    if (m_status != HeapStatus::SoftLimit || m_notifying)
        return;
    size_t used = usedPages();
    if (m_config.softLimitPages) {
        if (used <= m_config.softLimitPages)
            announceStatus(HeapStatus::Normal);
        return;
    }
    // Without a soft limit, usage must fall below nine tenths of external memory plus the
    // committed peak. For a reference of 1000 pages, 899 in use returns to normal and 900 does
    // not.
    size_t reference = m_externalBytes / kPageSize + m_largestCommittedBytes / kPageSize;
    if (used * 10 < reference * 9)
        announceStatus(HeapStatus::Normal);
}

void GCHeap::addOOMListener(OOMListener* listener)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    if (!m_listeners.add(listener))
        abortOutOfMemory();
}

void GCHeap::removeOOMListener(OOMListener* listener)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    m_listeners.remove(listener);
}

void GCHeap::addGC(GC* gc)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    if (!m_collectors.add(gc))
        abortOutOfMemory();
}

void GCHeap::removeGC(GC* gc)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    m_collectors.remove(gc);
}

void GCHeap::addExternalBytes(size_t bytes)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    m_externalBytes += bytes;
    checkLimits(true);
}

void GCHeap::removeExternalBytes(size_t bytes)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    // Removing more than is accounted for stops at zero instead of wrapping.
    m_externalBytes -= bytes < m_externalBytes ? bytes : m_externalBytes;
    checkReturnToNormal();
}

void GCHeap::requestExternalFreeMemory(size_t bytes)
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    // SIZE_MAX is passed on unshifted to keep its meaning of everything. Other sizes round down to
    // whole pages: 10000 bytes asks for 2.
    requestFreeMemory(bytes == SIZE_MAX ? SIZE_MAX : bytes >> 12);
}

// ---- out of memory ----

void GCHeap::abortOutOfMemory()
{
    m_status = HeapStatus::Aborting;
    // The abort may start inside a request that turned handling off, or inside a listener round.
    // Either state left in place would make announceStatus() drop the abort notification that
    // leave() sends later.
    m_oomHandling = true;
    m_notifying = false;
    gcLog("error: out of memory\n");
    // leave() takes this lock when the unwound frame is destroyed, so it must not stay held across
    // the throw.
    if (m_lock.heldByCurrentThread())
        m_lock.unlock();
    if (m_config.exitCodeOnOOM) {
        // _Exit does not run the normal exit handlers, so buffered output is flushed by hand
        // first.
        std::fflush(nullptr);
        std::_Exit(m_config.exitCodeOnOOM);
    }
    GCEnterFrame* frame = enterFrame();
    // The exception is caught only at a registered frame; a thread without one has nowhere to
    // unwind to.
    if (!frame || !frame->heap())
        std::abort();
    frame->unwindAll();
    throw OutOfMemoryAbort {};
}

void abortOutOfMemory()
{
    if (GCHeap* heap = GCHeap::instance())
        heap->abortOutOfMemory();
    gcLog("error: out of memory\n");
    std::abort();
}

void abortTooLarge()
{
    gcLog("Implementation limit exceeded: attempting to allocate too-large object\n");
    abortOutOfMemory();
}

void abortInconsistentHeap(const char* reason)
{
    gcLog("Inconsistent heap state: %s\n", reason);
    abortOutOfMemory();
}

// ---- enter frames ----

void GCHeap::registerFrame(GCEnterFrame* frame)
{
    frame->m_heap = this;
    ++m_enterCount;
    m_enterFrameKey.set(frame);
}

void GCHeap::leave(GCEnterFrame* frame)
{
    m_lock.lock();
    if (m_status == HeapStatus::Aborting && !m_abortNotificationSent) {
        // Set before announcing, because the lock is released during listener calls and another
        // departing thread would otherwise announce again. Listeners get Aborting as both the old
        // and the new status, since the abort has already set it.
        m_abortNotificationSent = true;
        try {
            announceStatus(HeapStatus::Aborting);
        } catch (const OutOfMemoryAbort&) {
            // A listener ran out of memory while being told of the abort: nothing more to do.
        }
    }
    // An abort inside a listener has already released the lock, so ownership is tested first.
    if (m_lock.heldByCurrentThread())
        m_lock.unlock();

    // The heap lock is let go before this one is taken, because init() takes the two in the
    // opposite order.
    SpinLockHolder<SpinLock> guard(globalInitLock());
    m_enterFrameKey.set(frame->m_previous);
    --m_enterCount;
    // With two threads inside at the abort, the first to leave lowers the count to 1 and the heap
    // stays; the second reaches 0 and destroys it. The thread's key is updated above because
    // destruction removes the key.
    if (m_status == HeapStatus::Aborting && m_enterCount == 0 && m_abortNotificationSent) {
        size_t leaked = 0;
        destroyLocked(leaked);
    }
}

// ---- statistics ----

void GCHeap::printMemoryStats()
{
    {
        // The output lock covers only the flag, not the whole dump. A call that finds a dump in
        // progress returns without printing.
        SpinLockHolder<SpinLock> guard(m_outputLock);
        if (m_dumping)
            return;
        m_dumping = true;
    }
    {
        SpinLockHolder<OwnedSpinLock> guard(m_lock);
        size_t privateBytes = residentProcessBytes();
        size_t managedBytes = 0;
        size_t collectorBytesInUse = 0;
        unsigned collectors = 0;
        for (uint32_t i = 0; i < m_collectors.slotCount(); ++i) {
            GC* gc = m_collectors.at(i);
            if (!gc)
                continue;
            gcLog("[mem] GC 0x%p\n", static_cast<void*>(gc));
            CollectorMemory memory = printCollectorStats(gc);
            managedBytes += memory.pagesHeld * kPageSize;
            collectorBytesInUse += memory.bytesInUse;
            ++collectors;
        }
        size_t heapBytes = committedPages() * kPageSize;
        size_t fixedBytes = m_fixedMalloc.totalPages() * kPageSize;
        size_t fixedInUse = m_fixedMalloc.usage().allocatedBytes;
        gcLog("[mem] ------- gross stats -----\n");
        printGrossLine("[mem] private", privateBytes, privateBytes);
        printGrossLine("[mem]\t tbgc", heapBytes, privateBytes);
        printGrossLine("[mem]\t\t unmanaged", fixedBytes, privateBytes);
        printGrossLine("[mem]\t\t managed", managedBytes, privateBytes);
        printGrossLine("[mem]\t\t free", freeCommittedPages() * kPageSize, privateBytes);
        // Resident memory can be smaller than what the heap has committed, so the difference is
        // held at zero.
        printGrossLine("[mem]\t other", privateBytes > heapBytes ? privateBytes - heapBytes : 0, privateBytes);
        // The two overhead lines are percentages of their own category, not of the process's
        // private memory.
        printGrossLine("[mem] \tunmanaged overhead ", fixedBytes - fixedInUse, fixedBytes);
        printGrossLine("[mem] \tmanaged overhead ", managedBytes - collectorBytesInUse, managedBytes);
        gcLog("[mem] number of collectors %u\n", collectors);
        gcLog("[mem] -------- gross stats end -----\n");
        if (m_config.verbose)
            m_partition.printRepresentation();
    }
    SpinLockHolder<SpinLock> guard(m_outputLock);
    m_dumping = false;
}

size_t GCHeap::printHeapRepresentation()
{
    SpinLockHolder<OwnedSpinLock> guard(m_lock);
    return m_partition.printRepresentation();
}

// ---- profiler hooks ----

void heapAllocHook(const void* address, size_t, size_t grantedSize) { observeAllocation(address, grantedSize); }

void heapFreeHook(const void* address, size_t size) { observeDeallocation(address, size); }

void heapFreePoisonHook(const void* address, size_t size, uint8_t) { observeDeallocation(address, size); }

} // namespace tbgc

#pragma once

#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/foundation/memory/GCBlockHeader.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/platform/PerformanceCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tapestry {
class TelemetrySink;
}
namespace mvmplus {
class StringContext;
}

namespace tbgc {

class CollectionPolicy;
class GCAllocationObserver;
struct GCBlock;
class GCEnterScope;
class GCHeap;
struct GCLargeBlock;
class GCObserver;
class GCPageMap;
class GCRoot;
class Sampler;
class SmallObjectAllocator;
class StackMemorySegment;
class ZeroCountTable;
struct GCInternals;

// Settings of one collector.
struct GCConfig {
    uint32_t initialPages = 256;
    bool drc = true; // deferred reference counting
    bool fixedMarkIncrement = false; // every mark increment lasts 1 ms
    int32_t mode = 3; // 1 no collection, 2 greedy, 3 incremental, other values stop-the-world
};

// Where scratch memory of GC::stackAlloc was taken from, for GC::stackPopTo.
struct GCStackPosition {
    GC* gc = nullptr;
    char* top = nullptr;
};

// The garbage collector of one player or worker: allocates collected objects by size class from
// 4 KB blocks or as page runs, marks incrementally (conservatively, or exactly for objects that
// trace themselves) with write barriers, sweeps lazily, runs finalizers, clears weak references,
// reaps reference-counted objects whose counts dropped to zero, and decides from its collection
// policy when to do that work. Used by one thread at a time (the GC lock, GCEnterScope).
class GC : public OOMListener {
public:
    static constexpr size_t kScanPiece = 1968; // large objects and roots are scanned in pieces
    static constexpr int kMarkRecursionCredit = 20;
    static constexpr size_t kQuickListBudget = 1966080;
    static constexpr int kSmallAllocatorCount = 5 * kGCSizeClassCount;

    static void* operator new(size_t size);
    static void operator delete(void* gc);

    explicit GC(GCHeap* heap, const GCConfig& config = GCConfig());
    virtual ~GC();
    GC(const GC&) = delete;
    GC& operator=(const GC&) = delete;

    // ---- allocation ----
    // 1 to 1968 bytes from a size class, larger requests as a large object.
    void* alloc(size_t size, uint32_t flags = 0)
    {
        if (m_sampler)
            sampleIfDue();
        if (size - 1 < kLargestSmallObject)
            return allocSmall(m_allocatorTables[(flags & 14) >> 1][gcSizeClassIndex(size)], flags);
        return allocLarge(size, flags);
    }
    void* allocExtra(size_t size, size_t extra, uint32_t flags = 0);
    // Frees an object at once (during marking it is abandoned and reclaimed by a sweep).
    static void free(void* object);
    // The start of the object that contains the address (interior pointers allowed), or null.
    void* findObjectStart(const void* address) const;
    // Usable bytes of an allocated object: its size class, or the pages of a large object less
    // the header.
    static size_t blockSize(const void* object) { return GCBlockHeader::of(object)->size; }
    size_t bytesInUse() const;
    // Memory owned by collected objects outside the collector (index 0 or 1, or any other).
    void addAllocatedBytes(size_t bytes, int index = 2);
    void subtractAllocatedBytes(size_t bytes, int index = 2);
    size_t dependentBytes(int index) const { return index >= 0 && index < 2 ? m_dependentBytes[index] : 0; }
    // The bytes the byte arrays of this collector hold outside it (their blocks), kept beside the
    // dependent bytes they also count as. Read from any thread (the telemetry of other players).
    void addByteArrayBytes(size_t bytes) { m_byteArrayBytes.fetch_add(bytes, std::memory_order_relaxed); }
    void subtractByteArrayBytes(size_t bytes);
    size_t byteArrayBytes() const { return m_byteArrayBytes.load(std::memory_order_relaxed); }

    // ---- collection ----
    // The allocation-budget trigger.
    void collectionWork();
    void collectIfBudgetUsed(double fraction);
    void collect(bool scanStack = true, bool full = true);
    // Reaps the reference-counted objects whose counts dropped to zero, without a collection (not
    // while one runs).
    void reapZeroCounts(bool scanStack = true);
    // Finalizes and frees every object now (before the owner tears down).
    void destroyAllObjects();
    void startIncrementalMarking();
    void markIncrement();
    void finishMarking(bool scanStack, bool full);

    // ---- marking (for tracers) ----
    void markObject(const void* object);
    void markAtom(uintptr_t atom);
    void markIfPointer(uintptr_t word, bool interior);
    // A small record that its owner traces member by member (it has no tracer of its own): marked
    // here without being queued or scanned. True when it was unmarked, and the caller then marks its
    // members; false for null or when it was marked or queued already (whoever did scans it). A
    // write barrier on it later queues it again, and it is then scanned word by word.
    bool markInPlace(const void* object);
    // Pushes an object on the mark stack; false when no segment could be had (no overflow set).
    bool pushMarkStack(const void* object);
    // The mark stack could not take an object during this collection (the heap is rescanned).
    bool markStackOverflowed() const { return m_overflow; }
    // A store into the object happened: a marked object is queued again.
    void writeBarrier(const void* container)
    {
        if (!m_marking || !container)
            return;
        uint8_t& mark = GCBlockHeader::of(container)->markByte(container);
        if ((mark & kColourMask) == kMarked)
            writeBarrierRequeue(container, mark);
    }
    // The object's colour was marked: requeue it (or, in the final phase, keep it marked).
    void writeBarrierRequeue(const void* object, uint8_t& mark);
    void barrierTrapAtAddress(const void* address);
    // Word moves inside an object (lists): the barrier, then memmove; optionally clears vacated words.
    void moveWords(void* object, size_t toOffset, size_t fromOffset, size_t count, bool clearVacated);
    void reverseWords(void* object, size_t byteOffset, size_t count);

    // ---- state ----
    bool isMarking() const { return m_marking; }
    // The collector is finalizing every object at its destruction: finalizers must not read other
    // collected objects (they die in the same sweep, in no particular order).
    bool isDestroyingAllObjects() const { return m_destroyingAll; }
    // While the sweep runs the destructors of dead objects: true for an object that dies in this
    // collection. Its memory stays intact until every destructor has run, but its own destructor
    // may already have run, so a destructor that finds a peer dying must not use the peer's state.
    // Reads only the object's mark byte. False outside the finalizing phase.
    bool isDying(const void* object) const { return m_finalizing && colourOf(object) == kUnmarked; }
    bool inFinalPhase() const { return m_finalPhase; }
    inline bool isReaping() const;
    bool isBusy() const { return m_busy != 0; }
    bool isIncremental() const { return m_incremental; }
    bool isGreedy() const { return m_greedy; }
    bool isDestroying() const { return m_destroying; }
    bool drcEnabled() const { return m_drc; }
    uint32_t sweepCount() const { return m_sweeps; }
    uint32_t markIncrementCount() const { return m_markIncrements; }
    uint8_t epoch() const { return m_epoch; }
    // The collector's internals (policy, zero-count table, page map) are defined for the memory
    // library's own sources and the collector's tests (GCInternals.h).
    inline CollectionPolicy& policy();
    inline const CollectionPolicy& policy() const;
    inline ZeroCountTable& zeroCountTable();
    GCHeap* heap() const { return m_heap; }
    size_t pagesHeld() const { return m_pagesHeld; }
    inline const GCPageMap& pageMap() const;
    // The collector's clock: the performance counter its timings and statistics are taken with.
    static uint64_t now() { return tapestry::getPerformanceCounter(); }
    // Seconds on the collector's clock since the collector was made (the statistics lines end with it).
    double secondsSinceConstruction() const
    {
        return double(now() - m_constructionTime) / double(tapestry::getPerformanceFrequency());
    }
    // Colour of an allocated object (kUnmarked, kMarked, kQueued, kFreeItem).
    static uint8_t colourOf(const void* object) { return GCBlockHeader::of(object)->markByte(object) & kColourMask; }

    // ---- weak references ----
    GCWeakRef* getWeakRef(const void* object);
    void clearWeakRef(const void* object, bool mayShrink = true);
    GCWeakRef* emptyWeakRef() const { return m_emptyWeakRef; }
    // Weak references come from the 8-byte special allocator, so a collected object is one exactly
    // when its block carries that allocator's tag. Tables that hold both weak references and
    // boxed doubles under the same atom tag tell them apart this way.
    static bool isWeakRef(const void* object) { return GCBlockHeader::of(object)->tag == kWeakRefBlockTag; }
    bool insideBeforeSweepObservers() const { return m_insideObservers; }

    // ---- roots, observers, stack memory ----
    void addRoot(GCRoot* root);
    void removeRoot(GCRoot* root);
    void addObserver(GCObserver* observer);
    void removeObserver(GCObserver* observer);
    void addStackRoot(GCRoot* root);
    void removeStackRoot(GCRoot* root);
    // LIFO scratch memory scanned as a root (in the final phase) and pinned by reaps.
    void* stackAlloc(size_t size, GCStackPosition& position);
    void stackPopTo(const GCStackPosition& position);
    // The current top of the scratch memory (what a later stackPopTo returns to).
    GCStackPosition stackPosition() { return { this, m_stackTop }; }
    // An object that is always marked (null for none).
    void setAlwaysMarked(const void* object) { m_alwaysMarked = const_cast<void*>(object); }

    // ---- threads ----
    // Runs a blocking function outside the GC lock; the thread's stack stays a root meanwhile.
    void runUnlocked(void (*function)(void*), void* argument);
    bool heldByCurrentThread() const { return m_owner.load(std::memory_order_relaxed) == currentThreadTag(); }
    // Asks for a full collection at the next edge (enter or leave).
    void requestFullCollection() { m_fullCollectionRequested = true; }
    bool fullCollectionRequested() const { return m_fullCollectionRequested; }

    // ---- hooks ----
    void setTelemetry(tapestry::TelemetrySink* sink) { m_telemetry = sink; }
    tapestry::TelemetrySink* telemetry() const { return m_telemetry; }
    void setSampler(Sampler* sampler) { m_sampler = sampler; }
    Sampler* sampler() const { return m_sampler; }
    // The allocation observer's slot (setAllocationObserver installs through it).
    GCAllocationObserver* allocationObserver() const { return m_allocationObserver; }
    void setAllocationObserverSlot(GCAllocationObserver* observer) { m_allocationObserver = observer; }
    // The VM core that owns this collector, seen as what string creation needs of it (shared
    // strings, compatibility flags); null until the core installs itself.
    mvmplus::StringContext* stringContext() const { return m_stringContext; }
    void setStringContext(mvmplus::StringContext* context) { m_stringContext = context; }

    // OOMListener: a free-memory request is answered with a full collection.
    void statusChanged(HeapStatus from, HeapStatus to) override;

    // Statistics lines of the heap's dump.
    void printStats(size_t& pagesHeld, size_t& bytesInUse);
    // Formats a collector log line, then the heap's statistics dump.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- for the allocators, the zero-count table and the enter scope ----
    void* allocObjectPages(size_t pages, bool zero, bool canFail, bool large);
    void freeObjectPages(void* start, size_t pages);
    void chargeQuickList(size_t bytes);
    void refundQuickList(size_t bytes) { m_quickListBudget += bytes; }
    uint8_t* takeMarkArray(int sizeClass, size_t bytes);
    void returnMarkArray(int sizeClass, uint8_t* marks, size_t bytes);
    void queueLargeForRelease(GCLargeBlock* block);
    // A piece of the sweeping left over from the last sweep, done on an allocator's slow path so
    // that little is left when the next marking starts: blocks awaiting lazy sweep, and empty
    // blocks beyond what their allocators reuse.
    void payLazySweepDebt();
    // A bounded piece of the page release the last sweeps left due, done on an allocation slow
    // path outside the final phase, so that no pause waits for the system to take pages back.
    void payPageReleaseDebt();
    // Small blocks awaiting classification since the last sweep, in all allocators.
    inline size_t& unsweptBlocks();
    inline bool hasProfilerHooks() const;
    void sampleIfDue();
    // Pins every reference-counted object that a word of the range points into.
    void pinRange(const void* start, size_t size);
    void pinStackRoots();
    void notifyBeforeReap();
    void notifyAfterReap();
    void notifyObjectReaped(void* object);
    bool lock(GCEnterScope* scope, bool tryOnly);
    void releaseForUnlockedCall();
    void reacquireAfterUnlockedCall();
    void unlock(GCEnterScope* scope, bool edgeWork);
    void unwindAfterAbort(GCEnterScope* scope);
    uint32_t nesting() const { return m_nesting; }

private:
    friend class GCRoot;
    friend class ZeroCountTable;
    friend class GCWeakRef;
    friend class GCEnterScope;
    friend class StackMemorySegment;

    enum ItemKind : uintptr_t {
        kContinueExact = 6,
        kStackRange = 10,
        kLargeRest = 14,
        kRootRest = 18,
        kRootProtector = 22,
        kLargeProtector = 26,
    };

    static constexpr uint8_t kWeakRefBlockTag = 1;

    // The size class's allocator (SmallObjectAllocator::alloc, out of line of the fast path).
    static void* allocSmall(SmallObjectAllocator* allocator, uint32_t flags);
    void* allocLarge(size_t size, uint32_t flags);
    void* allocWeakRef();
    void edgeWork();
    bool markingWorkDone();
    void noteIncrementLeftNoWork(bool finishing);
    void finishMarkingFromTrigger();
    void markAllRoots(bool drainEach, bool finalPass);
    void markRoot(GCRoot* root, bool finalPass);
    void scanObject(void* object, bool rescan);
    bool traceExactly(void* object, GCBlockHeader* header);
    void scanRange(char* start, size_t size, uintptr_t kind, uintptr_t owner, bool interior);
    void scanWords(const char* start, size_t size, bool interior);
    void markFound(void* object, GCBlockHeader* header, uint8_t& mark);
    void* objectForWord(uintptr_t word, bool interior) const;
    void drain(size_t limit = SIZE_MAX);
    void popItem(uintptr_t word);
    void pushFailed(const void* object, uint8_t& mark);
    void recoverFromOverflow();
    void rescanMarked();
    void flushBarrierStack();
    void clearMarkStacks();
    void neutraliseRootPieces(GCRoot* root);
    void clearAllMarks();
    void scanStack(void* stackPosition);
    static void scanStackCallback(void* stackPosition, void* gc);
    void sweep(bool full);
    void finalizeDeadObjects();
    void clearWeakRefsOfDeadObjects();
    // Releases the small blocks the sweep found empty and the dead large objects.
    void releaseQueuedBlocks();
    void releaseQueuedLargeObjects();
    void finishLazySweeping();
    void returnQuickLists();
    void markWeakRefReferent(void* referent);
    template <class Fn> void forEachSmallAllocator(Fn&& fn);
    void requeueLargeForMove(void* object);
    // Calls the hook for every observer in list order; one may remove itself from its hook.
    void forEachObserver(void (*hook)(GCObserver*, void*), void* argument = nullptr);

    // Flags and mode.
    bool m_greedy;
    bool m_noCollection;
    bool m_incremental;
    bool m_drc;
    bool m_fixedMarkIncrement;
    bool m_destroying = false;
    bool m_marking = false;
    bool m_destroyingAll = false;
    bool m_finalPhase = false;
    bool m_finalizing = false;
    bool m_insideObservers = false;
    bool m_overflow = false;
    bool m_fullCollectionRequested = false;
    int m_busy = 0;
    int m_markCredit = kMarkRecursionCredit;
    uint8_t m_epoch = 0;

    GCHeap* m_heap;
    // The mark stacks, the weak-reference table, the page map, the large-object allocator, the
    // collection policy and the zero-count table (GCInternals.h).
    GCInternals* m_internals;
    uint64_t m_constructionTime;
    uint64_t m_finalMarkStart = 0;
    uint32_t m_incrementsAtCycleStart = 0;
    uint32_t m_markIncrements = 0;
    uint32_t m_sweeps = 0;
    GCWeakRef* m_emptyWeakRef = nullptr;
    void* m_alwaysMarked = nullptr;
    size_t m_dependentBytes[2] = { 0, 0 };
    std::atomic<size_t> m_byteArrayBytes { 0 };
    tapestry::TelemetrySink* m_telemetry = nullptr;

    // The GC lock.
    SpinLock m_lock;
    std::atomic<uintptr_t> m_owner { 0 };
    uint32_t m_nesting = 0;
    GCEnterScope* m_scope = nullptr;
    uint32_t m_abortGeneration = 0; // scopes from before an abort unwind are inert
    uint32_t m_unlockedNesting = 0;
    GCEnterScope* m_unlockedScope = nullptr;
    uintptr_t m_samplerState = 0;
    uintptr_t m_lowestStackAddress = 0;

    // Marking.
    size_t m_objectsMarked = 0;
    size_t m_bytesMarked = 0;

    // Mark arrays of blocks without inline marks.
    uint8_t* m_markArrayFree[kGCSizeClassCount] = {};
    char* m_markArrayPage = nullptr; // current page being carved
    size_t m_markArrayUsed = 0;
    char* m_markArrayPages = nullptr; // every mark-array page, chained through word 0

    Sampler* m_sampler = nullptr;
    size_t m_pagesHeld = 0;
    size_t m_maxPagesHeld = 0;

    SmallObjectAllocator* m_allocators[kSmallAllocatorCount] = {};
    SmallObjectAllocator* m_allocatorTables[8][kGCSizeClassCount] = {};
    SmallObjectAllocator* m_specialAllocators[2] = {};

    GCLargeBlock* m_largeToRelease = nullptr;
    size_t m_quickListBudget = kQuickListBudget;
    uint32_t m_quickListRotation = 0;

    SpinLock m_rootLock;
    // Newest first (the observers' hooks run in this order).
    tapestry::IntrusiveList<GCRoot, &GCRoot::m_rootNode> m_roots;
    tapestry::IntrusiveList<GCRoot, &GCRoot::m_stackRootNode> m_stackRoots;
    tapestry::IntrusiveList<GCObserver, &GCObserver::m_node> m_observers;

    StackMemorySegment* m_stackSegment = nullptr;
    char* m_stackTop = nullptr;

    GCAllocationObserver* m_allocationObserver = nullptr;
    mvmplus::StringContext* m_stringContext = nullptr;
};

// `new (gc) T` inline at the call: its size and flags are most often constants, so the size class
// and the allocator's table entry are found at compile time, and the call goes straight to the
// allocator. A constructor cannot run on null: objects made with new never use the may-fail path.
inline void* GCObject::operator new(size_t size, GC* gc, uint32_t flags)
{
    return gc->alloc(size, flags & ~uint32_t(kGCCanFail));
}
inline void* GCVirtualObject::operator new(size_t size, GC* gc, uint32_t flags)
{
    return GCObject::operator new(size, gc, flags | kGCFinalize);
}
inline void* RCObject::operator new(size_t size, GC* gc, uint32_t flags)
{
    return GCObject::operator new(size, gc, flags | kGCReferenceCounted | kGCFinalize | kGCContainsPointers);
}

inline void* gcAlloc(GC* gc, size_t size, uint32_t flags = 0, int partition = 0)
{
    (void)partition;
    return gc->alloc(size, flags);
}
inline void* gcAllocExtra(GC* gc, size_t size, size_t extra, uint32_t flags = 0, int partition = 0)
{
    (void)partition;
    return gc->allocExtra(size, extra, flags);
}
inline void gcMarkObject(GC* gc, const void* object) { gc->markObject(object); }

// An array of `count` items in the collector's stack memory for the life of the object (a local):
// scanned like the thread's stack and pinned by reaps, so it may hold atoms and collected pointers
// that nothing else refers to. For argument arrays and lists whose size is known only at run
// time; a std::vector's heap memory is invisible to the collector. Starts zeroed.
template <class T> class GCStackArray {
public:
    GCStackArray(GC* gc, size_t count)
        : m_gc(gc)
        , m_count(count)
    {
        if (count > SIZE_MAX / sizeof(T))
            abortTooLarge();
        m_items = static_cast<T*>(gc->stackAlloc(sizeof(T) * (count ? count : 1), m_position));
        for (size_t i = 0; i < count; ++i)
            m_items[i] = T();
    }
    ~GCStackArray() { m_gc->stackPopTo(m_position); }
    GCStackArray(const GCStackArray&) = delete;
    GCStackArray& operator=(const GCStackArray&) = delete;

    T& operator[](size_t index) { return m_items[index]; }
    T* data() { return m_items; }
    size_t size() const { return m_count; }

private:
    GC* m_gc;
    GCStackPosition m_position;
    T* m_items;
    size_t m_count;
};

// Keeps `object` referenced from the calling frame up to this point. A pointer derived from an
// object (into its buffer, say) does not keep the object alive: code that reads through such a
// pointer after an allocation calls this after the last read, so that the object stays in a
// register or stack slot the conservative scan sees while the allocation may collect.
inline void gcKeepAlive(const void* object) { asm volatile("" : : "g"(object) : "memory"); }

// ---- write barriers ----
// Every store of a collected pointer into a collected object goes through one of these (the
// others are in GCBarriers.h). The container is known.
inline void gcStorePointer(GC* gc, const void* container, void* slot, const void* value)
{
    gc->writeBarrier(container);
    *static_cast<const void**>(slot) = value;
}

// Stores the weak reference of `object` into `slot` of `container`. Making a new reference
// allocates, and the allocation may do collection work that scans the container again; the
// reference is therefore made before the barrier, so that no scan comes between the barrier and
// the store and leaves the container marked without the reference it now holds.
inline void gcStoreWeakRef(GC* gc, const void* container, GCWeakRef** slot, const void* object)
{
    GCWeakRef* ref = gc->getWeakRef(object);
    gcStorePointer(gc, container, slot, ref);
}

// What the heap's statistics dump reads of a collector: pages it holds and bytes in use. Prints
// the collector's own statistics lines.
struct CollectorMemory {
    size_t pagesHeld = 0;
    size_t bytesInUse = 0;
};
CollectorMemory printCollectorStats(GC* gc);

} // namespace tbgc

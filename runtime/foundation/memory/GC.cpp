/*
 * Creates and tears down a collector, supplies its allocators with pages and mark arrays, and
 * keeps its roots, observers, weak references and stack memory. A thread enters through
 * GCEnterScope, whose create calls GC::lock; the outermost entry and exit do edge work, which is a
 * full collection if one was requested and otherwise a reap of the zero-count table. Allocation
 * charges a byte budget in the policy, and a negative budget starts collection work. Stack memory
 * is a chain of segments registered as roots, and conservative scans of the stack roots pin the
 * counted objects they find. An abort drops the whole nesting at once and raises a generation
 * number, by which abandoned scopes know not to unlock again.
 */
#include "runtime/foundation/memory/GCInternals.h"

#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCLog.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/platform/PerformanceCounter.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/VmPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace tbgc {

// A segment of the collector's stack memory: a zeroed system allocation registered as a
// final-phase root (and a stack root, pinned by reaps). Its used part is what it scans.
// The size of the first segment and the least size of any other.
constexpr size_t kStackSegmentBytes = 1000;

class StackMemorySegment : public GCRoot {
public:
    StackMemorySegment(GC* gc, char* memory, size_t size, StackMemorySegment* below, char* belowTop)
        : GCRoot(gc, memory, size, false)
        , m_memory(memory)
        , m_end(memory + size)
        , m_below(below)
        , m_belowTop(belowTop)
    {
    }
    size_t size() const override
    {
        // The current segment's top lives in the GC, where stackAlloc moves it; a covered segment
        // answers from the value that push saved. With 24 of 1000 bytes handed out, the root
        // covers 24 bytes.
        const char* top = gc()->m_stackSegment == this ? gc()->m_stackTop : m_savedTop;
        return static_cast<size_t>(top - m_memory);
    }
    // Pushes a segment of `size` bytes as the current one, its top at its start.
    static char* push(GC* gc, size_t size)
    {
        // Only the first use of these bytes sees zeroes: stackPopTo moves the top back without
        // clearing, so memory handed out again holds its old contents.
        auto* memory = static_cast<char*>(sysAlloc(size, kSysAllocZero));
        // Must come before m_stackSegment and m_stackTop change, since from then on size() of the
        // covered segment reads m_savedTop.
        if (gc->m_stackSegment)
            gc->m_stackSegment->m_savedTop = gc->m_stackTop;
        // m_stackTop still belongs to the segment below here, which is how m_belowTop gets its
        // value. For the first segment both arguments are null.
        auto* segment = new StackMemorySegment(gc, memory, size, gc->m_stackSegment, gc->m_stackTop);
        gc->addStackRoot(segment);
        gc->m_stackSegment = segment;
        gc->m_stackTop = memory;
        return memory;
    }

    char* m_memory;
    char* m_end;
    StackMemorySegment* m_below;
    char* m_belowTop; // the top of the segment below when this one was pushed
    char* m_savedTop = nullptr; // this segment's top while a segment above it is current
};

// A thread's stack while it runs outside the GC lock in GC::runUnlocked.
class UnlockedStackRoot : public GCRoot {
public:
    UnlockedStackRoot(GC* gc, const void* start, size_t size)
        : GCRoot(gc, start, size, false)
        , m_stackSize(size)
    {
    }
    // The extent is fixed when the root is made, because the frames above the recorded position do
    // not change while the unlocked call runs.
    size_t size() const override { return m_stackSize; }

private:
    size_t m_stackSize;
};

namespace {

// The four kinds with pointers and the pointer-free ones, in table order, with the name the
// verbose statistics give each.
struct AllocatorKind {
    bool containsPointers;
    bool isRC;
    bool finalized;
    const char* name;
};
// The position in this table is the kind part of the index sizeClass * 5 + kind into m_allocators.
// The constructor's lookup tables and the order used by printStats name kinds by these positions,
// so reordering entries means changing both.
constexpr AllocatorKind kKinds[5] = {
    { true, false, false, "gc" }, // plain
    { true, false, true, "gc" }, // finalized
    { true, true, true, "rc" }, // reference-counted
    { false, false, false, "opaque" }, // pointer-free
    { false, false, true, "opaque" }, // pointer-free finalized
};

} // namespace

// ---- creation and destruction ----

void* GC::operator new(size_t size) { return sysAlloc(size, kSysAllocZero); }

void GC::operator delete(void* gc) { sysFree(gc); }

// Mode 1 turns collection off, and with it deferred reference counting whatever config.drc says;
// mode 2 is greedy and mode 3 incremental. Other modes leave all three flags false.
GC::GC(GCHeap* heap, const GCConfig& config)
    : m_greedy(config.mode == 2)
    , m_noCollection(config.mode == 1)
    , m_incremental(config.mode == 3)
    , m_drc(config.drc && config.mode != 1)
    , m_fixedMarkIncrement(config.fixedMarkIncrement)
    , m_heap(heap)
    , m_internals(new (sysAlloc(sizeof(GCInternals), kSysAllocZero)) GCInternals(this))
    , m_constructionTime(now())
{
    m_internals->policy.init(heap->config(), config.initialPages, m_incremental, m_greedy);
    // addAllocatedBytes starts collection work once this budget is negative, so the largest value
    // puts that off as long as possible.
    if (m_noCollection)
        m_internals->policy.minorBudget = INT32_MAX;
    m_internals->markStack.init(heap);
    m_internals->barrierStack.init(heap);
    m_internals->zct.init(this, heap, m_drc);
    m_internals->pageMap.init(heap);

    for (int sizeClass = 0; sizeClass < kGCSizeClassCount; ++sizeClass) {
        for (int kind = 0; kind < 5; ++kind) {
            const AllocatorKind& k = kKinds[kind];
            // Constructed in place in system memory, so the destructor must run
            // ~SmallObjectAllocator and sysFree separately for each.
            m_allocators[sizeClass * 5 + kind] = new (sysAlloc(sizeof(SmallObjectAllocator))) SmallObjectAllocator(
                this, kGCSizeClasses[sizeClass], sizeClass, k.containsPointers, k.isRC, k.finalized);
        }
        SmallObjectAllocator** kinds = &m_allocators[sizeClass * 5];
        // The first index is a set of bits: 1 for pointers, 2 for finalized, 4 for
        // reference-counted. Index 3 is thus the finalized kind with pointers, while 4 to 7 all
        // give the counted kind, whose items have pointers and are finalized anyway.
        m_allocatorTables[0][sizeClass] = kinds[3];
        m_allocatorTables[1][sizeClass] = kinds[0];
        m_allocatorTables[2][sizeClass] = kinds[4];
        m_allocatorTables[3][sizeClass] = kinds[1];
        for (int rc = 4; rc < 8; ++rc)
            m_allocatorTables[rc][sizeClass] = kinds[2];
    }
    for (int i = 0; i < 2; ++i) {
        // Gives items of 8 and 16 bytes, tagged 1 and 2. The tag is one more than the index, which
        // is why allocWeakRef subtracts one.
        m_specialAllocators[i] = new (sysAlloc(sizeof(SmallObjectAllocator)))
            SmallObjectAllocator(this, 8u << i, i, false, false, false, static_cast<uint8_t>(i + 1));
    }

    m_markArrayPage = static_cast<char*>(heap->allocPages(1, kPagesExpand | kPagesZero));
    *reinterpret_cast<char**>(m_markArrayPage) = nullptr;
    // The first word of each mark-array page links to the next page, so handing out starts just
    // after it.
    m_markArrayPages = m_markArrayPage;
    m_markArrayUsed = sizeof(char*);
    // The first segment stays for the collector's life, so that every position taken by stackAlloc
    // lies in a segment and popping back to it frees what was allocated above it.
    StackMemorySegment::push(this, kStackSegmentBytes);

    // Entering does edge work, so the policy, the zero-count table and the first stack segment
    // have to be ready before this point.
    GCEnterScope scope(this);
    // One shared weak reference with a null referent, which getWeakRef returns for objects that
    // are already lost. Its address also serves both mark stacks as their dead item.
    m_emptyWeakRef = ::new (allocWeakRef()) GCWeakRef(nullptr);
    m_internals->markStack.setDeadItem(reinterpret_cast<uintptr_t>(m_emptyWeakRef));
    m_internals->barrierStack.setDeadItem(reinterpret_cast<uintptr_t>(m_emptyWeakRef));
    heap->addGC(this);
    // Comes after the construction above because statusChanged may start a collection, which needs
    // all of it.
    heap->addOOMListener(this);
    // Called explicitly because the scope's destructor would leave without the exit edge work.
    scope.destroy();
}

GC::~GC()
{
    // m_belowTop lies in the segment below, so each pop removes exactly the topmost segment. The
    // bottom one is left for the next block, as stackPopTo does not free it.
    while (m_stackSegment && m_stackSegment->m_below) {
        GCStackPosition bottom { this, m_stackSegment->m_belowTop };
        stackPopTo(bottom);
    }
    if (m_stackSegment) {
        StackMemorySegment* segment = m_stackSegment;
        m_stackSegment = nullptr;
        // Read first, since the pointer is a member of the segment that the next line deletes.
        char* memory = segment->m_memory;
        delete segment;
        sysFree(memory);
    }
    // The collector may be destroyed by a thread that is still inside it. Setting the depth to 1
    // lets a single unlock release the lock, and clearing the scope's m_gc keeps its destructor
    // from touching the collector afterwards.
    if (m_nesting && heldByCurrentThread()) {
        m_nesting = 1;
        if (m_scope) {
            GCEnterScope* scope = m_scope;
            unlock(scope, false);
            scope->m_gc = nullptr;
        }
    }
    m_heap->removeGC(this);
    m_heap->removeOOMListener(this);

    // Set before the scope below is entered, so that lock does no edge work during teardown.
    m_destroying = true;
    {
        GCEnterScope scope(this);
        destroyAllObjects();
    }

    for (SmallObjectAllocator*& allocator : m_allocators) {
        allocator->~SmallObjectAllocator();
        sysFree(allocator);
        allocator = nullptr;
    }
    for (SmallObjectAllocator*& allocator : m_specialAllocators) {
        allocator->~SmallObjectAllocator();
        sysFree(allocator);
        allocator = nullptr;
    }
    m_internals->largeAllocator.releaseAll();
    while (char* page = m_markArrayPages) {
        // The link is in the page itself and must be read before the page is freed.
        m_markArrayPages = *reinterpret_cast<char**>(page);
        m_heap->freePages(page);
    }
    // Goes after the allocators have given up their blocks, because freeObjectPages clears page
    // kinds in this map.
    m_internals->pageMap.destroy();
    {
        SpinLockHolder<SpinLock> guard(m_rootLock);
        // Roots belong to whoever created them and may outlive the collector, so they are detached
        // here, not deleted.
        while (GCRoot* root = m_roots.takeFirst())
            root->m_gc = nullptr;
        m_stackRoots.clear();
    }
    m_observers.clear();
    m_internals->zct.destroy();
    m_internals->markStack.destroy();
    m_internals->barrierStack.destroy();
    m_internals->weakRefs.clear();
    m_internals->~GCInternals();
    sysFree(m_internals);
}

// Sweeps with no marking beforehand: once all marks are cleared, every object looks dead. The
// first finishLazySweeping completes work left from an earlier sweep, whose marks would otherwise
// be lost; the second completes what this sweep deferred.
void GC::destroyAllObjects()
{
    finishLazySweeping();
    clearMarkStacks();
    clearAllMarks();
    m_marking = true;
    m_destroyingAll = true;
    sweep(true);
    m_marking = false;
    finishLazySweeping();
    m_destroyingAll = false;
}

// ---- allocation ----

void* GC::allocLarge(size_t size, uint32_t flags)
{
    // A request for zero bytes becomes one of one byte, so it still gets an item of its own.
    if (size == 0)
        return alloc(1, flags);
    // The largest size let through is 0xFFFFFFF8, which is a multiple of 8, so rounding an
    // accepted size up to 8 stays within 32 bits.
    if (size >= 0x100000000ull - 7)
        abortTooLarge();
    return m_internals->largeAllocator.alloc(size, flags);
}

void* GC::allocExtra(size_t size, size_t extra, uint32_t flags)
{
    uint64_t total = uint64_t(size) + uint64_t(extra);
    // The second test catches a sum that wraps in 64 bits: 16 plus 2^64 - 1 gives 15, which passes
    // the first test but is less than 16.
    if (total > UINT32_MAX || total < size)
        abortTooLarge();
    return alloc(static_cast<size_t>(total), flags);
}

// Needs no GC argument, since the block header found from the address names the owning allocator.
// Null is ignored.
void GC::free(void* object)
{
    if (!object)
        return;
    GCBlockHeader* header = GCBlockHeader::of(object);
    if (header->isLarge())
        static_cast<LargeObjectAllocator*>(header->allocator)->free(object);
    else
        static_cast<SmallObjectAllocator*>(header->allocator)->free(object);
}

// Counts the allocators' items only; bytes reported through addAllocatedBytes are not part of the
// sum.
size_t GC::bytesInUse() const
{
    size_t bytes = m_internals->largeAllocator.bytesInUse();
    for (const SmallObjectAllocator* allocator : m_allocators)
        bytes += allocator->bytesInUse();
    for (const SmallObjectAllocator* allocator : m_specialAllocators)
        bytes += allocator->bytesInUse();
    return bytes;
}

void GC::addAllocatedBytes(size_t bytes, int index)
{
    // Any other index still charges the policy but is kept in no separate total.
    if (index >= 0 && index < 2)
        m_dependentBytes[index] += bytes;
    m_internals->policy.addDependentBytes(double(bytes));
    // Worked out in 64 bits and clamped, so a huge report cannot wrap into a positive budget. With
    // 1000 left, a report of 1500 gives -500 and collection work runs before this call returns.
    int64_t budget = int64_t(m_internals->policy.minorBudget) - int64_t(bytes);
    m_internals->policy.minorBudget = static_cast<int32_t>(budget < INT32_MIN ? INT32_MIN : budget);
    if (m_internals->policy.minorBudget < 0)
        collectionWork();
}

void GC::subtractAllocatedBytes(size_t bytes, int index)
{
    // Stops at zero, so returning more than was recorded does not wrap the unsigned total.
    if (index >= 0 && index < 2)
        m_dependentBytes[index] -= bytes < m_dependentBytes[index] ? bytes : m_dependentBytes[index];
    m_internals->policy.addDependentBytes(-double(bytes));
    int64_t budget = int64_t(m_internals->policy.minorBudget) + int64_t(bytes);
    m_internals->policy.minorBudget = static_cast<int32_t>(budget > INT32_MAX ? INT32_MAX : budget);
}

void GC::subtractByteArrayBytes(size_t bytes)
{
    size_t held = m_byteArrayBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads held, so the new value is worked out again from the latest total.
    // Subtracting 50 from 30 stores 0.
    while (!m_byteArrayBytes.compare_exchange_weak(held, bytes < held ? held - bytes : 0, std::memory_order_relaxed)) {
    }
}

void* GC::allocObjectPages(size_t pages, bool zero, bool canFail, bool large)
{
    uint32_t flags = kPagesExpand | (zero ? uint32_t(kPagesZero) : 0u) | (canFail ? uint32_t(kPagesCanFail) : 0u);
    void* start = m_heap->allocPages(pages, flags);
    if (!start)
        return nullptr;
    auto address = reinterpret_cast<uintptr_t>(start);
    // The map has to be prepared for these addresses before their kinds are set. On failure the
    // pages go back to the heap, and the caller gets null only if it passed canFail; otherwise the
    // process aborts.
    if (!m_internals->pageMap.prepare(address, pages)) {
        m_heap->freePages(start);
        if (canFail)
            return nullptr;
        abortOutOfMemory();
    }
    // A large run marks its first page apart from the rest, while the pages of a small block share
    // one kind.
    if (large)
        m_internals->pageMap.setKinds(address, pages, GCPageKind::LargeHead, GCPageKind::LargeTail);
    else
        m_internals->pageMap.setKinds(address, pages, GCPageKind::SmallBlock, GCPageKind::SmallBlock);
    m_pagesHeld += pages;
    if (m_pagesHeld > m_maxPagesHeld)
        m_maxPagesHeld = m_pagesHeld;
    return start;
}

void GC::freeObjectPages(void* start, size_t pages)
{
    // Cleared while the pages are still owned: after freePages they may be reused for something
    // else, and a conservative scan must not take them for object pages.
    m_internals->pageMap.clearKinds(reinterpret_cast<uintptr_t>(start), pages);
    m_pagesHeld -= pages;
    m_heap->freePages(start);
}

void GC::chargeQuickList(size_t bytes)
{
    // Asks the allocators in turn to return their quick lists until the budget exceeds the charge,
    // for at most one full round. m_quickListRotation carries over between calls, so the burden
    // does not fall on the same allocators each time. With a budget of 100, a charge of 40 returns
    // nothing and leaves 60.
    for (int returned = 0; m_quickListBudget <= bytes && returned < kSmallAllocatorCount; ++returned) {
        uint32_t k = m_quickListRotation;
        m_quickListRotation = (k + 1) % kSmallAllocatorCount;
        m_allocators[(k / 5) * 5 + k % 5]->returnQuickList();
    }
    // If a full round did not free enough, the budget ends at zero and does not wrap.
    m_quickListBudget -= bytes < m_quickListBudget ? bytes : m_quickListBudget;
}

uint8_t* GC::takeMarkArray(int sizeClass, size_t bytes)
{
    // Rounding to 8 keeps arrays aligned and leaves room for the free-list link in the first word.
    bytes = (bytes + 7) & ~size_t(7);
    if (uint8_t* marks = m_markArrayFree[sizeClass]) {
        // returnMarkArray zeroed the array except for its link, so taking the link out and
        // clearing that word yields an array of zeroes.
        m_markArrayFree[sizeClass] = *reinterpret_cast<uint8_t**>(marks);
        *reinterpret_cast<uint8_t**>(marks) = nullptr;
        return marks;
    }
    size_t remainder = kPageSize - m_markArrayUsed;
    if (remainder < bytes) {
        // The rest of the page goes to the first pointer-free class whose array fits in it.
        for (int c = 0; c < kGCSizeClassCount && remainder >= 8; ++c) {
            // Only one array is cut from the remainder. With 40 bytes left, the first class whose
            // rounded array size is 40 or less gets it, and anything beyond that array stays
            // unused.
            size_t size = m_allocatorTables[0][c]->markArrayBytes();
            if (((size + 7) & ~size_t(7)) <= remainder) {
                returnMarkArray(c, reinterpret_cast<uint8_t*>(m_markArrayPage + m_markArrayUsed), size);
                break;
            }
        }
        auto* page = static_cast<char*>(m_heap->allocPages(1, kPagesExpand | kPagesZero));
        *reinterpret_cast<char**>(page) = m_markArrayPages;
        m_markArrayPages = page;
        m_markArrayPage = page;
        m_markArrayUsed = sizeof(char*);
    }
    uint8_t* marks = reinterpret_cast<uint8_t*>(m_markArrayPage + m_markArrayUsed);
    m_markArrayUsed += bytes;
    return marks;
}

void GC::returnMarkArray(int sizeClass, uint8_t* marks, size_t bytes)
{
    // bytes must match the size the array was taken with, because the next taker relies on the
    // whole of it being zero.
    std::memset(marks, 0, (bytes + 7) & ~size_t(7));
    *reinterpret_cast<uint8_t**>(marks) = m_markArrayFree[sizeClass];
    m_markArrayFree[sizeClass] = marks;
}

void GC::queueLargeForRelease(GCLargeBlock* block)
{
    block->next = m_largeToRelease;
    m_largeToRelease = block;
}

void GC::releaseQueuedBlocks()
{
    for (SmallObjectAllocator* allocator : m_allocators)
        allocator->releaseEmptyBlocks();
    for (SmallObjectAllocator* allocator : m_specialAllocators)
        allocator->releaseEmptyBlocks();
    releaseQueuedLargeObjects();
}

void GC::releaseQueuedLargeObjects()
{
    while (GCLargeBlock* block = m_largeToRelease) {
        // Unlinked before the release, since the link is in the block's own header.
        m_largeToRelease = static_cast<GCLargeBlock*>(block->next);
        block->owner()->releaseQueued(block);
    }
}

void GC::sampleIfDue()
{
    if (m_sampler)
        m_sampler->sampleIfDue();
}

// ---- weak references ----

GCWeakRef* GC::getWeakRef(const void* object)
{
    // An object has at most one weak reference, shared by all who ask, so the table is searched
    // before one is made.
    if (auto* ref = static_cast<GCWeakRef*>(m_internals->weakRefs.get(object)))
        return ref;
    GCBlockHeader* header = GCBlockHeader::of(object);
    uint8_t& mark = header->markByte(object);
    // In the final phase an unmarked object is about to be swept. A new reference to it would
    // dangle, so the caller gets the shared empty one.
    if (m_finalPhase && (mark & kColourMask) == kUnmarked)
        return m_emptyWeakRef;
    auto* ref = ::new (allocWeakRef()) GCWeakRef(object);
    m_internals->weakRefs.put(object, ref);
    // Records on the object that the table holds an entry for it; for small objects the block is
    // flagged too, so both can be tested without a table lookup.
    mark |= kHasWeakRef;
    if (!header->isLarge())
        static_cast<GCBlock*>(header)->flags |= kBlockHasWeakRefs;
    return ref;
}

void GC::clearWeakRef(const void* object, bool mayShrink)
{
    auto* ref = static_cast<GCWeakRef*>(m_internals->weakRefs.remove(object, mayShrink));
    // The reference itself is not freed, as others may still hold it; from now on its get returns
    // null.
    if (ref)
        ref->m_referent = nullptr;
    GCBlockHeader::of(object)->markByte(object) &= ~kHasWeakRef;
}

void* GC::allocWeakRef()
{
    static_assert(sizeof(GCWeakRef) == 8, "weak references fill the 8-byte special allocator's items");
    if (m_sampler)
        sampleIfDue();
    return m_specialAllocators[kWeakRefBlockTag - 1]->alloc(0);
}

GCWeakRef* gcGetWeakRef(const void* object) { return GCObject::gcOf(object)->getWeakRef(object); }

void* GCWeakRef::get() const
{
    void* referent = m_referent;
    if (!referent)
        return nullptr;
    GC* gc = GCObject::gcOf(referent);
    // An observer may fetch an object late in the final phase that marking has not reached.
    // Marking it here keeps the sweep from freeing it while the observer uses it.
    if (gc->m_finalPhase && gc->m_insideObservers)
        gc->markWeakRefReferent(referent);
    return referent;
}

void GC::markWeakRefReferent(void* referent)
{
    uint8_t& mark = GCBlockHeader::of(referent)->markByte(referent);
    if ((mark & kColourMask) != kUnmarked)
        return;
    noteItemMarked(GCBlockHeader::of(referent));
    // Replaces only the colour, so other bits such as kHasWeakRef survive.
    mark = static_cast<uint8_t>((mark & ~kColourMask) | kQueued);
    if (!m_internals->markStack.push(reinterpret_cast<uintptr_t>(referent)))
        pushFailed(referent, mark);
}

// ---- roots and observers ----

void GC::addRoot(GCRoot* root)
{
    SpinLockHolder<SpinLock> guard(m_rootLock);
    m_roots.pushFront(root);
}

void GC::removeRoot(GCRoot* root)
{
    SpinLockHolder<SpinLock> guard(m_rootLock);
    // Removing a root that is not listed does nothing, which also covers a list already emptied.
    if (m_roots.contains(root))
        m_roots.remove(root);
}

void GC::addStackRoot(GCRoot* root)
{
    SpinLockHolder<SpinLock> guard(m_rootLock);
    m_stackRoots.pushFront(root);
}

void GC::removeStackRoot(GCRoot* root)
{
    SpinLockHolder<SpinLock> guard(m_rootLock);
    if (m_stackRoots.contains(root))
        m_stackRoots.remove(root);
}

void GC::pinStackRoots()
{
    SpinLockHolder<SpinLock> guard(m_rootLock);
    for (GCRoot* root : m_stackRoots) {
        // size() is asked at the time of the scan, so a stack segment contributes just the part in
        // use at that moment.
        if (root->m_object)
            pinRange(root->m_object, root->size());
    }
}

void GC::addObserver(GCObserver* observer) { m_observers.pushFront(observer); }

void GC::removeObserver(GCObserver* observer)
{
    if (m_observers.contains(observer))
        m_observers.remove(observer);
}

void GC::forEachObserver(void (*hook)(GCObserver*, void*), void* argument)
{
    for (GCObserver* observer = m_observers.first(); observer;) {
        // Fetched before the hook runs, so an observer may remove itself from inside it. It must
        // not remove the observer that follows, which is already held here.
        GCObserver* next = m_observers.next(observer);
        hook(observer, argument);
        observer = next;
    }
}

void GC::notifyBeforeReap()
{
    forEachObserver([](GCObserver* observer, void*) { observer->beforeReap(); });
}

void GC::notifyAfterReap()
{
    forEachObserver([](GCObserver* observer, void*) { observer->afterReap(); });
}

void GC::notifyObjectReaped(void* object)
{
    forEachObserver([](GCObserver* observer, void* object) { observer->objectReaped(object); }, object);
}

// The words are read as conservative roots: a word may point into an object whose constructor has
// not run yet (its memory holds what the allocator left there), so the object is reached without a
// checked cast.
__attribute__((no_sanitize_address)) __attribute__((no_sanitize("vptr"))) void GC::pinRange(
    const void* start, size_t size)
{
    // Only aligned words are read: a start of 0x1003 moves up to 0x1008.
    auto* word = reinterpret_cast<const uintptr_t*>((reinterpret_cast<uintptr_t>(start) + 7) & ~uintptr_t(7));
    auto* end = reinterpret_cast<const uintptr_t*>(reinterpret_cast<uintptr_t>(start) + size);
    for (; word < end; ++word) {
        // Drops tag bits in the low three positions, so 0x2005 is looked up as 0x2000.
        uintptr_t value = *word & ~uintptr_t(7);
        if (!m_internals->pageMap.inRange(value))
            continue;
        // The word may point into the middle of an object; pinning needs its start.
        void* object = findObjectStart(reinterpret_cast<void*>(value));
        if (!object)
            continue;
        GCBlockHeader* header = GCBlockHeader::of(object);
        // Only counted objects can be freed by a reap, so others need no pin.
        if (!header->isRC || (header->markByte(object) & kColourMask) == kFreeItem)
            continue;
        auto* counted = reinterpret_cast<RCObject*>(object);
        // Zero means the constructor has not run or the destructor has finished, so there is no
        // live object to pin and setting a bit would corrupt that state.
        if (counted->m_composite)
            counted->m_composite |= RCObject::kPinned;
    }
}

// ---- stack memory ----

void* GC::stackAlloc(size_t size, GCStackPosition& position)
{
    position.gc = this;
    // Taken before anything is allocated, so that popping to this position also releases this very
    // allocation.
    position.top = m_stackTop;
    // Larger values would wrap to a small size in the rounding below.
    if (size > SIZE_MAX - 7)
        abortTooLarge();
    size = (size + 7) & ~size_t(7);
    if (m_stackSegment && size <= size_t(m_stackSegment->m_end - m_stackTop)) {
        char* memory = m_stackTop;
        m_stackTop += size;
        return memory;
    }
    // The rest of the old segment stays unused until the new one is popped. A request for 100
    // bytes gets a 1000-byte segment, one for 3000 a segment of exactly that size.
    char* memory = StackMemorySegment::push(this, size > kStackSegmentBytes ? size : kStackSegmentBytes);
    m_stackTop = memory + size;
    return memory;
}

void GC::stackPopTo(const GCStackPosition& position)
{
    while (m_stackSegment) {
        // The end is inclusive, because a completely filled segment has its top there.
        if (position.top >= m_stackSegment->m_memory && position.top <= m_stackSegment->m_end) {
            m_stackTop = position.top;
            return;
        }
        StackMemorySegment* segment = m_stackSegment;
        if (!segment->m_below)
            return;
        m_stackSegment = segment->m_below;
        m_stackTop = segment->m_belowTop;
        // The segment must leave the stack roots before its memory is freed, or a later
        // pinStackRoots would read freed memory.
        removeStackRoot(segment);
        char* memory = segment->m_memory;
        delete segment;
        sysFree(memory);
    }
}

// ---- threads and the GC lock ----

bool GC::lock(GCEnterScope* scope, bool tryOnly)
{
    uintptr_t self = currentThreadTag();
    // A relaxed load is enough: only this thread stores its own tag, so a stale value can belong
    // to another thread or be zero but cannot falsely match.
    if (m_owner.load(std::memory_order_relaxed) != self) {
        if (tryOnly) {
            if (!m_lock.try_lock())
                return false;
        } else {
            m_lock.lock();
        }
        m_owner.store(self, std::memory_order_relaxed);
    }
    GCEnterFrame* frame = GCEnterFrame::current();
    if (frame)
        frame->setGC(this);
    // If an abort raises the generation later, this scope no longer matches and its destroy does
    // nothing.
    scope->m_generation = m_abortGeneration;
    // Nested entries only count; pausing the sampler, registering for unwinding and edge work
    // belong to the outermost one.
    if (++m_nesting == 1) {
        if (m_sampler) {
            m_samplerState = m_sampler->entryState();
            m_sampler->pause();
        }
        if (frame)
            frame->addAbortUnwind(scope);
        m_scope = scope;
        if (!m_destroying)
            edgeWork();
    }
    return true;
}

void GC::unlock(GCEnterScope* scope, bool doEdgeWork)
{
    GCEnterFrame* frame = GCEnterFrame::current();
    if (m_nesting == 1) {
        // Runs while the lock is held and the depth is still 1, so the collector is entered as
        // usual during the work.
        if (doEdgeWork && !m_destroying)
            edgeWork();
        if (frame && m_scope)
            frame->removeAbortUnwind(m_scope);
    }
    if (frame)
        frame->setGC(scope->m_previous);
    if (--m_nesting == 0) {
        if (m_sampler)
            m_sampler->resume(m_samplerState);
        m_lowestStackAddress = 0;
        m_scope = nullptr;
        // Must precede the mutex release; afterwards it could overwrite the tag of the next owner.
        m_owner.store(0, std::memory_order_relaxed);
        m_lock.unlock();
    }
}

void GC::edgeWork()
{
    if (m_internals->policy.fullCollectionRequested || m_fullCollectionRequested)
        collect(false, true);
    else
        m_internals->zct.reap(false);
}

void GC::unwindAfterAbort(GCEnterScope* scope)
{
    m_internals->policy.resetPhase();
    m_internals->zct.abandon();
    // An abort in the middle of a collection leaves marks that cover only part of the heap. They
    // are thrown away, and the phase flags and recursion credit are reset, so the next collection
    // starts from the beginning.
    if (m_marking || m_finalPhase) {
        clearMarkStacks();
        clearAllMarks();
        m_overflow = false;
        m_marking = m_finalPhase = m_finalizing = m_insideObservers = false;
        m_busy = 0;
        m_markCredit = kMarkRecursionCredit;
    }
    if (GCEnterFrame* frame = GCEnterFrame::current()) {
        if (m_scope)
            frame->removeAbortUnwind(m_scope);
        frame->setGC(scope->m_previous);
    }
    ++m_abortGeneration;
    // The inner scopes are skipped by the unwind, so the depth falls to zero in one step instead
    // of being counted down.
    if (m_nesting && heldByCurrentThread()) {
        m_nesting = 0;
        if (m_sampler)
            m_sampler->resume(m_samplerState);
        m_scope = nullptr;
        m_owner.store(0, std::memory_order_relaxed);
        m_lock.unlock();
    }
}

namespace {

struct UnlockedCall {
    GC* gc;
    void (*function)(void*);
    void* argument;
};

} // namespace

void GC::runUnlocked(void (*function)(void*), void* argument)
{
    UnlockedCall call { this, function, argument };
    // Spilling the registers puts pointers held only there onto the stack, where the root can
    // cover them.
    mvmplus::callWithRegistersSaved(
        [](void* stackPosition, void* data) {
            auto* call = static_cast<UnlockedCall*>(data);
            GC* gc = call->gc;
            uintptr_t base = mvmplus::currentThreadStackBase();
            // The stack grows downwards, so the live part runs from this position up to the base:
            // 0x8000 - 0x7F00 covers 0x100 bytes.
            size_t size = base - reinterpret_cast<uintptr_t>(stackPosition);
            UnlockedStackRoot root(gc, stackPosition, size);
            // Registered before the lock is let go and removed only after it is held again, so a
            // collection on another thread sees this stack the whole time.
            gc->addStackRoot(&root);
            gc->releaseForUnlockedCall();
            call->function(call->argument);
            gc->reacquireAfterUnlockedCall();
            gc->removeStackRoot(&root);
        },
        &call);
}

// The mutex is taken once however deep the nesting, so a single unlock frees it; a depth of 3 goes
// to m_unlockedNesting and m_nesting becomes 0. No edge work is done.
void GC::releaseForUnlockedCall()
{
    m_unlockedNesting = m_nesting;
    m_unlockedScope = m_scope;
    GCEnterFrame* frame = GCEnterFrame::current();
    if (frame && m_scope)
        frame->removeAbortUnwind(m_scope);
    m_nesting = 0;
    m_scope = nullptr;
    if (m_sampler)
        m_sampler->resume(m_samplerState);
    m_owner.store(0, std::memory_order_relaxed);
    m_lock.unlock();
}

void GC::reacquireAfterUnlockedCall()
{
    // Comes first, since the fields restored below are guarded by this lock.
    m_lock.lock();
    m_owner.store(currentThreadTag(), std::memory_order_relaxed);
    m_nesting = m_unlockedNesting;
    m_scope = m_unlockedScope;
    if (m_sampler) {
        m_samplerState = m_sampler->entryState();
        m_sampler->pause();
    }
    GCEnterFrame* frame = GCEnterFrame::current();
    if (frame) {
        frame->setGC(this);
        if (m_scope)
            frame->addAbortUnwind(m_scope);
    }
}

void GC::statusChanged(HeapStatus, HeapStatus to)
{
    if (to != HeapStatus::FreeMemoryRequest)
        return;
    if (heldByCurrentThread()) {
        collect(true, true);
        return;
    }
    // Only tries the lock: waiting inside a heap request could deadlock with the thread that holds
    // it. If the lock is busy, the request is passed over.
    GCEnterScope scope;
    if (scope.create(this, true)) {
        collect(false, true);
        scope.unlockWithoutEdgeWork();
    }
}

// ---- GCEnterScope ----

GCEnterScope::~GCEnterScope() { unlockWithoutEdgeWork(); }

bool GCEnterScope::create(GC* gc, bool tryOnly)
{
    GCEnterFrame* frame = GCEnterFrame::current();
    GC* current = frame ? frame->gc() : nullptr;
    // The thread is already inside this collector, so nothing is locked and m_gc stays null, which
    // turns the later destroy or destructor into a no-op.
    if (gc == current && gc && gc->heldByCurrentThread())
        return true;
    if (!gc->lock(this, tryOnly))
        return false;
    m_gc = gc;
    m_previous = current;
    return true;
}

void GCEnterScope::destroy()
{
    GC* gc = m_gc;
    // A different generation means an abort has already released the lock on this scope's behalf.
    if (!gc || m_generation != gc->m_abortGeneration)
        return;
    gc->unlock(this, true);
    m_gc = nullptr;
}

void GCEnterScope::unlockWithoutEdgeWork()
{
    GC* gc = m_gc;
    if (!gc || m_generation != gc->m_abortGeneration)
        return;
    m_gc = nullptr;
    gc->unlock(this, false);
}

void GCEnterScope::unwind()
{
    GC* gc = m_gc;
    if (!gc)
        return;
    // Cleared first, so the scope's destructor does not unlock a second time.
    m_gc = nullptr;
    gc->unwindAfterAbort(this);
}

// ---- statistics and log ----

void GC::log(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to fit the buffer, including the terminating zero.
    vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    mvmplus::platformPrint(buffer);
    if (!m_destroying)
        m_heap->printMemoryStats();
}

void GC::printStats(size_t& pagesHeld, size_t& inUse)
{
    pagesHeld = m_pagesHeld;
    inUse = bytesInUse();
    size_t managed = pagesHeld * kPageSize;
    size_t overhead = managed > inUse ? managed - inUse : 0;
    auto percent = static_cast<unsigned>(managed ? overhead * 100 / managed : 0);
    // With 40960 bytes managed and 30720 in use, the overhead is 10240 bytes, printed as 2 (10K)
    // 25%; the first number counts whole units of 4096 bytes.
    gcLog("[mem] \tmanaged overhead  %u (%uK) %u%%\n", unsigned(overhead >> 12), unsigned(overhead / 1024), percent);
    double markSeconds = m_internals->policy.totalMarkSeconds();
    if (markSeconds > 0)
        gcLog("[mem] \tmark rate %u mb/s\n", unsigned(m_internals->policy.markRate / 1048576.0));
    gcLog("[mem] \tmark increments %d\n", int(m_markIncrements));
    gcLog("[mem] \tsweeps %d \n", int(m_sweeps));
    if (!m_heap->config().verbose)
        return;
    size_t totalOverhead = 0;
    // Lists the counted kind first, then the two with pointers, then the two pointer-free ones, so
    // lines with the same name stay together.
    static constexpr int kOrder[5] = { 2, 0, 1, 3, 4 };
    for (int kind : kOrder) {
        for (int sizeClass = 0; sizeClass < kGCSizeClassCount; ++sizeClass) {
            SmallObjectAllocator* allocator = m_allocators[sizeClass * 5 + kind];
            if (!allocator->blockCount())
                continue;
            size_t capacity = allocator->blockCount() * allocator->itemsPerBlock() * allocator->itemSize();
            size_t used = allocator->bytesInUse();
            int efficiency = capacity ? int(used * 100 / capacity) : 100;
            gcLog("[mem] gc[%d] %s allocator:   %d%% efficiency %d bytes (%d kb) in use out of %d bytes (%d kb)\n",
                int(allocator->itemSize()), kKinds[kind].name, efficiency, int(used), int(used / 1024), int(capacity),
                int(capacity / 1024));
            totalOverhead += capacity > used ? capacity - used : 0;
        }
    }
    gcLog("Overhead %u bytes (%u kb)\n", unsigned(totalOverhead), unsigned(totalOverhead / 1024));
}

CollectorMemory printCollectorStats(GC* gc)
{
    CollectorMemory memory;
    gc->printStats(memory.pagesHeld, memory.bytesInUse);
    return memory;
}

// ---- object bases ----

GC* GCObject::gcOf(const void* object) { return GCBlockHeader::of(object)->gc; }

// The form with extra arguments is what the language calls when a constructor throws in a matching
// new expression.
void GCObject::operator delete(void* object, GC*, uint32_t) { GC::free(object); }

void GCObject::operator delete(void* object) { GC::free(object); }

void GCVirtualObject::operator delete(void* object, GC*, uint32_t) { GC::free(object); }

void GCVirtualObject::operator delete(void* object) { GC::free(object); }

bool GCVirtualObject::gcTrace(GC*, size_t) { return false; }

void RCObject::operator delete(void* object, GC*, uint32_t) { GC::free(object); }

void RCObject::operator delete(void* object) { GC::free(object); }

// A new object has no counted references yet, so it enters the zero-count table at birth.
RCObject::RCObject() { GCObject::gcOf(this)->zeroCountTable().add(this, m_composite); }

RCObject::~RCObject()
{
    // An entry left behind would make a later reap visit freed memory.
    if (m_composite & kInTable)
        GCObject::gcOf(this)->zeroCountTable().remove(this, m_composite);
    // Zero is what pinRange takes to mean that no live object is here.
    m_composite = 0;
}

void RCObject::enterZeroCountTable() { GCObject::gcOf(this)->zeroCountTable().add(this, m_composite); }

void RCObject::leaveZeroCountTable()
{
    GCObject::gcOf(this)->zeroCountTable().remove(this, m_composite);
    // Keeps the count and the lasting flags, and drops the table membership bit along with
    // whatever else the word held for the table.
    m_composite &= kCountMask | kPreservedFlag | kPinned | kSticky;
}

} // namespace tbgc

// The collecting half of GC: incremental marking, write barriers, weak references and sweeping.

#include "runtime/foundation/memory/GCInternals.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/platform/PerformanceCounter.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/platform/VmPlatform.h"

#include <algorithm>
#include <cstring>

namespace tbgc {

namespace {

__attribute__((no_sanitize("vptr"))) RCObject* countedObject(uintptr_t value)
{
    return reinterpret_cast<RCObject*>(value & ~uintptr_t(7));
}

// The item of a small block that contains the address, or null in the block's header.
void* smallItemContaining(uintptr_t word)
{
    GCBlock* block = GCBlock::of(reinterpret_cast<void*>(word));
    auto first = reinterpret_cast<uintptr_t>(block->firstItem);
    if (word < first)
        return nullptr;
    return block->firstItem + size_t(block->itemIndex(word - first)) * block->size;
}

// The item a word found in a small block page refers to: the item that contains it (interior),
// or the one it points at the start of; null otherwise.
inline void* smallObjectForWord(uintptr_t word, bool interior)
{
    void* start = smallItemContaining(word);
    if (!interior && (word & ~uintptr_t(7)) != reinterpret_cast<uintptr_t>(start))
        return nullptr;
    return start;
}

// The store barrier while marking: the container found from the slot (most often in the small
// block page the last one was found in) is queued again if it is marked; a small block that
// holds no marked item is passed by before the container is looked up. Out of line, so that the
// stores outside marking save no registers.
__attribute__((noinline)) void barrierAtSlot(GC* gc, void* slot)
{
    auto word = reinterpret_cast<uintptr_t>(slot);
    if (gc->pageMap().kindOfSlot(word) == GCPageKind::SmallBlock) {
        if (!GCBlock::of(slot)->noneMarked)
            gc->writeBarrier(smallItemContaining(word));
    } else
        gc->writeBarrier(gc->findObjectStart(slot));
}

} // namespace

template <class Fn> void GC::forEachSmallAllocator(Fn&& fn)
{
    for (SmallObjectAllocator* allocator : m_allocators)
        fn(allocator);
    for (SmallObjectAllocator* allocator : m_specialAllocators)
        fn(allocator);
}

// ---- marking one object ----

void GC::markObject(const void* object)
{
    if (!object)
        return;
    GCBlockHeader* header = GCBlockHeader::of(object);
    uint8_t& mark = header->markByte(object);
    if (mark & kColourMask)
        return;
    noteItemMarked(header);
    if (!header->containsPointers) {
        mark |= kMarked;
        ++m_objectsMarked;
        m_bytesMarked += header->size;
        return;
    }
    mark |= kQueued;
    if (!m_internals->markStack.push(reinterpret_cast<uintptr_t>(object)))
        pushFailed(object, mark);
}

void GC::markAtom(uintptr_t atom)
{
    switch (atom & 7) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
        markObject(reinterpret_cast<void*>(atom & ~uintptr_t(7)));
        break;
    default:
        break;
    }
}

bool GC::pushMarkStack(const void* object) { return m_internals->markStack.push(reinterpret_cast<uintptr_t>(object)); }

void GC::pushFailed(const void*, uint8_t& mark)
{
    mark &= ~kColourMask;
    m_overflow = true;
}

void* GC::objectForWord(uintptr_t word, bool interior) const
{
    switch (m_internals->pageMap.kindOf(word)) {
    case GCPageKind::SmallBlock:
        return smallObjectForWord(word, interior);
    case GCPageKind::LargeHead: {
        uintptr_t start = (word & ~kPageMask) + kLargeObjectOffset;
        if (interior ? word < start : (word & ~uintptr_t(7)) != start)
            return nullptr;
        return reinterpret_cast<void*>(start);
    }
    case GCPageKind::LargeTail:
        return interior ? findObjectStart(reinterpret_cast<void*>(word)) : nullptr;
    default:
        return nullptr;
    }
}

void* GC::findObjectStart(const void* address) const
{
    auto word = reinterpret_cast<uintptr_t>(address);
    switch (m_internals->pageMap.kindOfSlot(word)) {
    case GCPageKind::SmallBlock:
        return smallItemContaining(word);
    case GCPageKind::LargeHead: {
        uintptr_t page = word & ~kPageMask;
        return word >= page + kLargeObjectOffset ? reinterpret_cast<void*>(page + kLargeObjectOffset) : nullptr;
    }
    case GCPageKind::LargeTail:
        return reinterpret_cast<void*>(m_internals->pageMap.largeHeadOf(word) + kLargeObjectOffset);
    default:
        return nullptr;
    }
}

void GC::markIfPointer(uintptr_t word, bool interior)
{
    if (!m_internals->pageMap.inRange(word))
        return;
    void* object = objectForWord(word, interior);
    if (!object)
        return;
    GCBlockHeader* header = GCBlockHeader::of(object);
    uint8_t& mark = header->markByte(object);
    if (mark & kColourMask)
        return;
    markFound(object, header, mark);
}

bool GC::markInPlace(const void* object)
{
    if (!object)
        return false;
    GCBlockHeader* header = GCBlockHeader::of(object);
    uint8_t& mark = header->markByte(object);
    if (mark & kColourMask)
        return false;
    noteItemMarked(header);
    mark |= kMarked;
    ++m_objectsMarked;
    m_bytesMarked += header->size;
    return true;
}

void GC::markFound(void* object, GCBlockHeader* header, uint8_t& mark)
{
    noteItemMarked(header);
    if (!header->containsPointers) {
        mark |= kMarked;
        ++m_objectsMarked;
        m_bytesMarked += header->size;
        return;
    }
    // Objects found while scanning one item are scanned at once while the item's credit lasts.
    // The credit is spent, not given back after each nested scan: a depth bound alone would let a
    // wide structure (a tree) be scanned whole inside one root or one item, unbounded in time.
    if (m_markCredit > 0) {
        --m_markCredit;
        scanObject(object, false);
        return;
    }
    mark |= kQueued;
    if (!m_internals->markStack.push(reinterpret_cast<uintptr_t>(object)))
        pushFailed(object, mark);
}

// Marks the object and scans it: exactly through gcTrace, or every aligned word conservatively
// (a large object in pieces).
void GC::scanObject(void* object, bool rescan)
{
    GCBlockHeader* header = GCBlockHeader::of(object);
    uint8_t& mark = header->markByte(object);
    if (!rescan) {
        noteItemMarked(header);
        mark = static_cast<uint8_t>((mark & ~kColourMask) | kMarked);
        ++m_objectsMarked;
        m_bytesMarked += header->size;
    }
    if (mark & kExactlyTracedBit) {
        traceExactly(object, header);
        return;
    }
    if (header->size <= kScanPiece) {
        scanWords(static_cast<char*>(object), header->size, false);
        return;
    }
    scanRange(static_cast<char*>(object), header->size, 0, reinterpret_cast<uintptr_t>(object), false);
}

bool GC::traceExactly(void* object, GCBlockHeader* header)
{
    auto* traced = reinterpret_cast<GCVirtualObject*>(object);
    if (!traced->gcTrace(this, 0))
        return false;
    if (!header->isLarge()) {
        for (size_t cursor = 1; traced->gcTrace(this, cursor); ++cursor) { }
        return false;
    }
    auto* block = static_cast<GCLargeBlock*>(header);
    auto address = reinterpret_cast<uintptr_t>(object);
    uintptr_t protector[2] = { address | 1, kLargeProtector };
    if (m_internals->markStack.pushItem(protector, 2))
        block->pieceFlags |= kLargeInPieces;
    else
        m_overflow = true;
    uintptr_t continuation[3] = { (uintptr_t(1) << 2) | 1, address | 3, kContinueExact };
    if (!m_internals->markStack.pushItem(continuation, 3))
        m_overflow = true;
    return true;
}

void GC::scanRange(char* start, size_t size, uintptr_t kind, uintptr_t owner, bool interior)
{
    if (size > kScanPiece) {
        uintptr_t restKind = kind ? kind : uintptr_t(kLargeRest);
        if (!kind) {
            uintptr_t protector[2] = { owner | 1, kLargeProtector };
            if (m_internals->markStack.pushItem(protector, 2))
                GCLargeBlock::of(reinterpret_cast<void*>(owner))->pieceFlags |= kLargeInPieces;
            else
                m_overflow = true;
        }
        uintptr_t rest[4]
            = { owner | 1, (size - kScanPiece) | 3, reinterpret_cast<uintptr_t>(start + kScanPiece) | 3, restKind };
        uintptr_t* position = m_internals->markStack.pushItem(rest, 4);
        if (!position)
            m_overflow = true;
        else if (restKind == kRootRest)
            reinterpret_cast<GCRoot*>(owner)->m_restPosition = position;
        size = kScanPiece;
    }
    scanWords(start, size, interior);
}

// Scans the words of a range, and then the small objects it finds while the item's credit lasts.
// Those objects are kept on a short local stack (the credit bounds its depth) instead of being
// scanned through nested calls, and the marking counts, the credit and the small block page of
// the last word looked up stay in locals: colour stores are byte stores, which the compiler must
// otherwise assume to change every field of the collector.
__attribute__((no_sanitize_address)) void GC::scanWords(const char* start, size_t size, bool interior)
{
    const GCPageMap& map = m_internals->pageMap;
    const uintptr_t lowest = map.lowest();
    const uintptr_t highest = map.highest();
    char* pending[kMarkRecursionCredit];
    int pendingCount = 0;
    int credit = m_markCredit;
    size_t objectsMarked = 0;
    size_t bytesMarked = 0;
    uintptr_t lastSmallPage = 1; // not page aligned: none yet
    auto* word = reinterpret_cast<const uintptr_t*>(start);
    auto* end = reinterpret_cast<const uintptr_t*>(start + (size & ~size_t(7)));
    for (;;) {
        // From the last word to the first, so that of the objects an object leads to, the one
        // its first word points at is scanned next (a structure is mostly laid out in that order).
        while (end > word) {
            uintptr_t value = *--end;
            if (value < lowest || value >= highest)
                continue;
            uintptr_t page = value & ~kPageMask;
            if (page != lastSmallPage) {
                // Words into large objects go through markIfPointer, which may scan what it finds
                // at once, spending the credit.
                if (map.kindInRange(value) != GCPageKind::SmallBlock) {
                    m_markCredit = credit;
                    markIfPointer(value, interior);
                    credit = m_markCredit;
                    continue;
                }
                lastSmallPage = page;
            }
            void* object = smallObjectForWord(value, interior);
            if (!object)
                continue;
            auto* block = reinterpret_cast<GCBlock*>(page);
            uint8_t& mark = block->markByte(object);
            if (mark & kColourMask)
                continue;
            block->noneMarked = 0;
            if (!block->containsPointers) {
                mark |= kMarked;
                ++objectsMarked;
                bytesMarked += block->size;
                continue;
            }
            if (credit <= 0) {
                mark |= kQueued;
                if (!m_internals->markStack.push(reinterpret_cast<uintptr_t>(object)))
                    pushFailed(object, mark);
                continue;
            }
            --credit;
            if (mark & kExactlyTracedBit) {
                m_markCredit = credit;
                scanObject(object, false);
                credit = m_markCredit;
                continue;
            }
            // Marked now, scanned once this range is done; its memory is fetched meanwhile.
            mark |= kMarked;
            ++objectsMarked;
            bytesMarked += block->size;
            __builtin_prefetch(object);
            pending[pendingCount++] = static_cast<char*>(object);
        }
        if (!pendingCount)
            break;
        char* object = pending[--pendingCount];
        word = reinterpret_cast<const uintptr_t*>(object);
        end = reinterpret_cast<const uintptr_t*>(object + GCBlock::of(object)->size);
        interior = false;
    }
    m_markCredit = credit;
    m_objectsMarked += objectsMarked;
    m_bytesMarked += bytesMarked;
}

// ---- the mark stack ----

void GC::drain(size_t limit)
{
    while (limit-- && !m_internals->markStack.isEmpty())
        popItem(m_internals->markStack.pop());
}

void GC::popItem(uintptr_t word)
{
    m_markCredit = kMarkRecursionCredit;
    if ((word & 3) == 0) {
        if (word && word != m_internals->markStack.deadItem())
            scanObject(reinterpret_cast<void*>(word), false);
        return;
    }
    switch (word) {
    case kContinueExact: {
        auto* object = reinterpret_cast<GCVirtualObject*>(m_internals->markStack.pop() & ~uintptr_t(3));
        size_t cursor = m_internals->markStack.pop() >> 2;
        // Freed between pieces (explicitly or by the reference-count reaper): the block was cleared
        // and lost its exact-tracing flag; the object is gone, so nothing is left to trace.
        if (!(GCLargeBlock::of(object)->flags & kExactlyTracedBit))
            return;
        uintptr_t next[3] = { ((cursor + 1) << 2) | 1, reinterpret_cast<uintptr_t>(object) | 3, kContinueExact };
        uintptr_t* pushed = m_internals->markStack.pushItem(next, 3);
        if (!pushed)
            m_overflow = true;
        if (!object->gcTrace(this, cursor) && pushed)
            m_internals->markStack.neutralise(pushed, 3);
        return;
    }
    case kStackRange:
    case kLargeRest:
    case kRootRest: {
        auto* start = reinterpret_cast<char*>(m_internals->markStack.pop() & ~uintptr_t(3));
        size_t size = m_internals->markStack.pop() & ~uintptr_t(3);
        uintptr_t owner = m_internals->markStack.pop() & ~uintptr_t(1);
        if (word == kRootRest)
            reinterpret_cast<GCRoot*>(owner)->m_restPosition = nullptr;
        scanRange(start, size, word, owner, word == kStackRange);
        return;
    }
    case kRootProtector:
        reinterpret_cast<GCRoot*>(m_internals->markStack.pop() & ~uintptr_t(1))->m_protectorPosition = nullptr;
        return;
    case kLargeProtector:
        GCLargeBlock::of(reinterpret_cast<void*>(m_internals->markStack.pop() & ~uintptr_t(1)))->pieceFlags
            &= ~kLargeInPieces;
        return;
    default:
        mvmplus::fatalStop("the collector's mark stack holds an unknown item");
    }
}

void GC::clearMarkStacks()
{
    m_internals->markStack.clear();
    m_internals->barrierStack.clear();
    SpinLockHolder<SpinLock> guard(m_rootLock);
    for (GCRoot* root : m_roots)
        root->m_protectorPosition = root->m_restPosition = nullptr;
}

void GC::neutraliseRootPieces(GCRoot* root)
{
    if (root->m_protectorPosition)
        m_internals->markStack.neutralise(root->m_protectorPosition, 2);
    if (root->m_restPosition)
        m_internals->markStack.neutralise(root->m_restPosition, 4);
    root->m_protectorPosition = root->m_restPosition = nullptr;
}

void GC::clearAllMarks()
{
    forEachSmallAllocator([](SmallObjectAllocator* allocator) { allocator->clearMarks(); });
    m_internals->largeAllocator.clearMarks();
}

// ---- roots ----

void GC::markRoot(GCRoot* root, bool finalPass)
{
    m_markCredit = kMarkRecursionCredit;
    if (root->isExact()) {
        root->gcTrace(this);
        return;
    }
    if (!root->m_object || root->isFinalPhaseOnly() != finalPass)
        return;
    size_t size = root->isFinalPhaseOnly() ? root->size() : root->m_sizeWord & ~GCRoot::kFlagMask;
    auto begin = reinterpret_cast<uintptr_t>(root->m_object);
    uintptr_t start = (begin + 7) & ~uintptr_t(7);
    uintptr_t end = (begin + size) & ~uintptr_t(7);
    if (end <= start)
        return;
    size = end - start;
    if (size > kScanPiece) {
        neutraliseRootPieces(root);
        uintptr_t protector[2] = { reinterpret_cast<uintptr_t>(root) | 1, kRootProtector };
        root->m_protectorPosition = m_internals->markStack.pushItem(protector, 2);
        if (!root->m_protectorPosition)
            m_overflow = true;
    }
    scanRange(reinterpret_cast<char*>(start), size, kRootRest, reinterpret_cast<uintptr_t>(root), false);
}

void GC::markAllRoots(bool drainEach, bool finalPass)
{
    if (!finalPass) {
        markObject(m_emptyWeakRef);
        markObject(m_alwaysMarked);
    }
    SpinLockHolder<SpinLock> guard(m_rootLock);
    ++m_busy;
    for (GCRoot* root : m_roots) {
        markRoot(root, finalPass);
        if (drainEach)
            drain();
    }
    --m_busy;
}

void GC::rescanMarked()
{
    forEachSmallAllocator([&](SmallObjectAllocator* allocator) {
        if (!allocator->containsPointers())
            return;
        uint32_t size = allocator->itemSize();
        allocator->forEachBlock([&](GCBlock* block) {
            for (uint32_t i = 0; i < allocator->itemsPerBlock(); ++i) {
                char* item = block->firstItem + size_t(i) * size;
                uint8_t colour = block->markByte(item) & kColourMask;
                if (colour == kMarked || colour == kQueued) {
                    m_markCredit = kMarkRecursionCredit;
                    scanObject(item, true);
                    drain();
                }
            }
        });
    });
    m_internals->largeAllocator.forEachObject([&](GCLargeBlock* block) {
        uint8_t colour = block->flags & kColourMask;
        if (!block->containsPointers || (colour != kMarked && colour != kQueued))
            return;
        m_markCredit = kMarkRecursionCredit;
        scanObject(reinterpret_cast<char*>(block) + kLargeObjectOffset, true);
        drain();
    });
}

void GC::recoverFromOverflow()
{
    markAllRoots(true, false);
    ++m_busy;
    rescanMarked();
    --m_busy;
}

void GC::flushBarrierStack()
{
    m_internals->markStack.takeAll(m_internals->barrierStack, [&](uintptr_t word) {
        if (!m_internals->markStack.push(word)) {
            GCBlockHeader::of(reinterpret_cast<void*>(word))->markByte(reinterpret_cast<void*>(word)) &= ~kColourMask;
            m_overflow = true;
        }
    });
}

// ---- barriers ----

void GC::writeBarrierRequeue(const void* object, uint8_t& mark)
{
    if (m_finalPhase) {
        mark = static_cast<uint8_t>((mark & ~kColourMask) | kMarked);
        return;
    }
    mark = static_cast<uint8_t>((mark & ~kColourMask) | kQueued);
    auto word = reinterpret_cast<uintptr_t>(object);
    if (!m_internals->barrierStack.push(word) && !m_internals->markStack.push(word)) {
        mark &= ~kColourMask;
        m_overflow = true;
    }
}

void GC::barrierTrapAtAddress(const void* address)
{
    if (!m_marking)
        return;
    writeBarrier(findObjectStart(address));
}

// Words moved inside a small object stay in it; a large object scanned in pieces may have
// passed the words' new place, so a marked one is scanned again.
void GC::requeueLargeForMove(void* object)
{
    if (!m_marking)
        return;
    GCBlockHeader* header = GCBlockHeader::of(object);
    uint8_t& mark = header->markByte(object);
    if (header->isLarge() && header->containsPointers && (mark & kColourMask) == kMarked)
        writeBarrierRequeue(object, mark);
}

void GC::moveWords(void* object, size_t toOffset, size_t fromOffset, size_t count, bool clearVacated)
{
    if (toOffset == fromOffset || !count)
        return;
    requeueLargeForMove(object);
    char* base = static_cast<char*>(object);
    size_t bytes = count * sizeof(uintptr_t);
    std::memmove(base + toOffset, base + fromOffset, bytes);
    if (!clearVacated)
        return;
    if (toOffset > fromOffset) {
        size_t gap = std::min(toOffset - fromOffset, bytes);
        std::memset(base + fromOffset, 0, gap);
    } else {
        size_t gap = std::min(fromOffset - toOffset, bytes);
        std::memset(base + fromOffset + bytes - gap, 0, gap);
    }
}

void GC::reverseWords(void* object, size_t byteOffset, size_t count)
{
    if (!object || count < 2)
        return;
    requeueLargeForMove(object);
    auto* words = reinterpret_cast<uintptr_t*>(static_cast<char*>(object) + byteOffset);
    std::reverse(words, words + count);
}

// The store comes first so that the barrier is a tail call; nothing between them scans the
// container.
void gcStorePointerAt(void* slot, const void* value)
{
    *static_cast<const void**>(slot) = value;
    if (reinterpret_cast<uintptr_t>(value) >= 8) {
        GC* gc = GCBlockHeader::of(value)->gc;
        if (gc->isMarking())
            barrierAtSlot(gc, slot);
    }
}

// Release of the old value, the store, retain of the new one.
__attribute__((no_sanitize("vptr"))) static uintptr_t storeCounted(void* slot, uintptr_t value)
{
    auto* word = static_cast<uintptr_t*>(slot);
    uintptr_t old = *word;
    if (old >= 8)
        countedObject(old)->decrementRef();
    *word = value;
    if (value >= 8)
        countedObject(value)->incrementRef();
    return value & ~uintptr_t(7);
}

uintptr_t gcStoreCountedRef(GC* gc, const void* container, void* slot, uintptr_t value)
{
    gc->writeBarrier(container);
    return storeCounted(slot, value);
}

uintptr_t gcStoreCountedRefAt(void* slot, uintptr_t value)
{
    if (value >= 8) {
        GC* gc = GCBlockHeader::of(countedObject(value))->gc;
        if (gc->isMarking())
            barrierAtSlot(gc, slot);
    }
    return storeCounted(slot, value);
}

void gcReleaseSlot(void* slot) { storeCounted(slot, 0); }

// ---- phases ----

void GC::collectionWork()
{
    if (m_noCollection) {
        m_internals->policy.minorBudget = INT32_MAX;
        return;
    }
    if (m_busy)
        return;
    tapestry::TelemetrySpan span(m_telemetry, ".gc.CollectionWork");
    if (!m_incremental) {
        collect(true, true);
        return;
    }
    if (m_finalPhase || m_internals->zct.isReaping())
        return;
    if (!m_marking)
        startIncrementalMarking();
    else if (markingWorkDone())
        finishMarkingFromTrigger();
    else
        markIncrement();
}

// The sweep of this final phase leaves the blocks it finds empty to the allocators; the flag is
// reset on the way out, also when an out-of-memory abort unwinds through here.
void GC::finishMarkingFromTrigger()
{
    struct DeferRelease {
        bool& flag;
        explicit DeferRelease(bool& deferred)
            : flag(deferred)
        {
            flag = true;
        }
        ~DeferRelease() { flag = false; }
    } defer(m_internals->deferBlockRelease);
    finishMarking(true, true);
}

// Once the cycle's budget is used, the final phase runs only when the increments have run out of
// marking work, so that what is left for it is the roots, the stack and what was stored or
// allocated since. Objects allocated during marking are unmarked and often reachable only from the
// stack (a structure being built), so once the mark stack is empty, an increment scans the
// thread's stack and marks what it finds reachable from there, and what the barrier stack holds;
// when that increment empties both stacks, the program may allocate only a short window more
// before the final phase (noteIncrementLeftNoWork), which then marks little more than that window. The
// barrier stack need not be empty at a trigger: a program that stores into the same few marked
// objects all the time (a rooted holder of the structure it builds) requeues them between any two
// triggers. Extra marking is safe, as the final phase scans everything again. Increments go on
// while work is left, for at most a few stack scans and until the program has allocated a whole
// further cycle budget meanwhile.
bool GC::markingWorkDone()
{
    CollectionPolicy& policy = m_internals->policy;
    if (policy.majorBudget > 0)
        return false;
    if (policy.majorBudget <= -policy.allocationBudget || m_internals->finalDue)
        return true;
    if (!m_internals->markStack.isEmpty())
        return false;
    flushBarrierStack();
    uint32_t& scans = m_internals->stackScansBeforeFinal;
    if (scans >= kStackScansBeforeFinal)
        return m_internals->markStack.isEmpty();
    ++scans;
    m_internals->incrementsAtStackScan = m_markIncrements;
    mvmplus::callWithRegistersSaved(
        [](void* stackPosition, void* gc) {
            auto* self = static_cast<GC*>(gc);
            auto start = reinterpret_cast<uintptr_t>(stackPosition) & ~uintptr_t(7);
            uintptr_t base = mvmplus::currentThreadStackBase() & ~uintptr_t(7);
            self->m_markCredit = kMarkRecursionCredit;
            self->scanWords(reinterpret_cast<const char*>(start), base - start, true);
        },
        this);
    return m_internals->markStack.isEmpty();
}

void GC::collectIfBudgetUsed(double fraction)
{
    double used = m_internals->policy.budgetUsedFraction();
    fraction = std::clamp(fraction, 0.25, 1.0);
    if (used > fraction)
        collect(true, false);
}

void GC::collect(bool scanStack, bool full)
{
    if (m_noCollection || m_busy || m_finalPhase || m_internals->zct.isReaping())
        return;
    tapestry::TelemetrySpan span(m_telemetry, ".gc.Collect");
    m_internals->zct.reap(scanStack);
    if (m_marking) {
        finishMarking(scanStack, full);
    } else {
        startIncrementalMarking();
        if (m_marking)
            finishMarking(scanStack, full);
    }
    finishLazySweeping();
    m_fullCollectionRequested = false;
    m_internals->policy.fullCollectionRequested = false;
}

void GC::reapZeroCounts(bool scanStack)
{
    if (m_noCollection || m_busy || m_finalPhase || m_internals->zct.isReaping())
        return;
    m_internals->zct.reap(scanStack);
}

void GC::startIncrementalMarking()
{
    m_internals->policy.event(GCPhaseEvent::StartIncrementalMarkStart);
    m_incrementsAtCycleStart = m_markIncrements;
    m_internals->stackScansBeforeFinal = 0;
    m_internals->finalDue = false;
    finishLazySweeping();
    m_marking = true;
    m_objectsMarked = 0;
    m_bytesMarked = 0;
    m_internals->policy.setBytesMarked(0);
    if (m_incremental) {
        tapestry::TelemetrySpan span(m_telemetry, ".gc.Mark");
        markAllRoots(false, false);
    }
    m_internals->policy.event(GCPhaseEvent::StartIncrementalMarkEnd);
    if (m_incremental)
        markIncrement();
}

void GC::markIncrement()
{
    double millis = m_internals->policy.markIncrementMillis(m_fixedMarkIncrement);
    tapestry::TelemetrySpan span(m_telemetry, ".gc.Mark");
    SamplerLabel label(m_sampler, "[mark]");
    GCMarkStack& markStack = m_internals->markStack;
    GCMarkStack& barrierStack = m_internals->barrierStack;
    // Before the cycle's budget is used, objects stored into stay on the barrier stack until it
    // grows (one queued there is not queued again by later stores); after it, the increments take
    // it whole, so that one of them can leave no work for the final phase.
    bool finishing = m_internals->policy.majorBudget <= 0;
    auto refill = [&] {
        if (markStack.isEmpty()) {
            if (finishing)
                flushBarrierStack();
            else if (barrierStack.lowerSegments() > 8)
                markStack.takeLowerSegment(barrierStack);
        }
        return !markStack.isEmpty();
    };
    ++m_markIncrements;
    if (!refill()) {
        m_internals->policy.event(GCPhaseEvent::MarkIncrementStart);
        m_internals->policy.event(GCPhaseEvent::MarkIncrementEnd);
        noteIncrementLeftNoWork(finishing);
        return;
    }
    ++m_busy;
    m_internals->policy.event(GCPhaseEvent::MarkIncrementStart);
    uint64_t start = now();
    size_t objectsBefore = m_objectsMarked;
    size_t bytesBefore = m_bytesMarked;
    auto budget = static_cast<uint64_t>(double(tapestry::getPerformanceFrequency()) * millis / 1000.0);
    while (refill()) {
        drain(std::min<size_t>(markStack.count(), 100));
        sampleIfDue();
        if (now() - start >= budget)
            break;
    }
    m_internals->policy.setBytesMarked(double(m_bytesMarked));
    m_internals->policy.event(GCPhaseEvent::MarkIncrementEnd);
    if (markStack.isEmpty() && barrierStack.isEmpty())
        noteIncrementLeftNoWork(finishing);
    --m_busy;
    if (m_heap->config().memStats) {
        double elapsed = double(now() - start) * 1000.0 / double(tapestry::getPerformanceFrequency());
        size_t kb = (m_bytesMarked - bytesBefore) / 1024;
        log("[mem] mark(%d) %d objects (%d kb %d mb/s) in %.2f millis (%.4f s)\n",
            int(m_markIncrements - m_incrementsAtCycleStart), int(m_objectsMarked - objectsBefore), int(kb),
            int(elapsed > 0 ? double(kb) / elapsed : 0), elapsed, secondsSinceConstruction());
    }
}

// An increment left both stacks empty. After the cycle's budget was used, right after a stack scan
// (or once no more scans are allowed), the marking is complete but for what the program does from
// now: the final phase is due at the next trigger, which comes after a short window of allocation
// instead of a whole increment's budget (the bytes held back stay in the major budget).
void GC::noteIncrementLeftNoWork(bool finishing)
{
    uint32_t scans = m_internals->stackScansBeforeFinal;
    if (!finishing
        || (scans < kStackScansBeforeFinal && !(scans && m_markIncrements == m_internals->incrementsAtStackScan + 1)))
        return;
    m_internals->finalDue = true;
    CollectionPolicy& policy = m_internals->policy;
    if (policy.minorBudget > kFinalWindowBytes) {
        policy.majorBudget += policy.minorBudget - kFinalWindowBytes;
        policy.minorBudget = kFinalWindowBytes;
    }
}

void GC::scanStackCallback(void* stackPosition, void* gc) { static_cast<GC*>(gc)->scanStack(stackPosition); }

void GC::scanStack(void* stackPosition)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(stackPosition) & ~uintptr_t(7);
    uintptr_t base = mvmplus::currentThreadStackBase() & ~uintptr_t(7);
    m_lowestStackAddress = start;
    uintptr_t range[4] = { 1, (base - start) | 3, start | 3, kStackRange };
    if (!m_internals->markStack.pushItem(range, 4))
        m_overflow = true;
    // The range is live only while this frame is: drain it now.
    drain();
}

void GC::finishMarking(bool scanStack, bool full)
{
    if (m_internals->zct.isReaping())
        return;
    {
        tapestry::TelemetrySpan span(m_telemetry, ".gc.Mark");
        ++m_busy;
        drain();
        while (m_overflow) {
            m_overflow = false;
            recoverFromOverflow();
            flushBarrierStack();
            drain();
        }
        m_finalMarkStart = now();
        m_internals->policy.event(GCPhaseEvent::FinalRootScanStart);
        flushBarrierStack();
        markAllRoots(false, false);
        bool first = true;
        while (first || m_overflow) {
            if (!first) {
                m_overflow = false;
                recoverFromOverflow();
            }
            first = false;
            markAllRoots(false, true);
            if (scanStack)
                mvmplus::callWithRegistersSaved(scanStackCallback, this);
            drain();
        }
        clearMarkStacks();
        m_internals->zct.releaseSpareBlocks();
        m_internals->policy.setBytesMarked(double(m_bytesMarked));
        --m_busy;
    }
    m_internals->policy.event(GCPhaseEvent::FinalRootScanEnd);
    m_internals->policy.event(GCPhaseEvent::SweepStart);
    sweep(full);
    m_internals->policy.event(full ? GCPhaseEvent::SweepEndFull : GCPhaseEvent::SweepEndOther);
}

// ---- sweeping ----

void GC::returnQuickLists()
{
    forEachSmallAllocator([](SmallObjectAllocator* allocator) { allocator->returnQuickList(); });
}

void GC::finishLazySweeping()
{
    bool pending = false;
    forEachSmallAllocator([&](SmallObjectAllocator* allocator) { pending |= allocator->hasLazySweepPending(); });
    if (!pending)
        return;
    tapestry::TelemetrySpan span(m_telemetry, ".gc.Sweep");
    returnQuickLists();
    forEachSmallAllocator([](SmallObjectAllocator* allocator) { allocator->finishLazySweeping(); });
}

void GC::payLazySweepDebt()
{
    GCInternals& internals = *m_internals;
    if (!internals.sweepDebt || m_finalPhase || m_marking)
        return;
    constexpr uint32_t allocatorCount = kSmallAllocatorCount + 2;
    // Classification is paced so that it is done well before the trigger starts the next marking
    // (which would otherwise finish it in its first pause): twice the blocks left, spread over
    // the slow paths that the allocation until then takes (about one per block).
    size_t steps = kSweepDebtBlocksPerSlowPath;
    if (internals.unsweptBlocks) {
        size_t untilStart = size_t(std::max<int32_t>(internals.policy.minorBudget, int32_t(kPageSize))) / kPageSize;
        steps = std::max(steps, 2 * internals.unsweptBlocks / (untilStart * kClassifiedBlocksPerDebtStep) + 1);
    }
    // The sweep's work done here counts as collection time, as it did when the sweep did it.
    CollectionTime time(internals.policy);
    size_t paid = 0;
    for (uint32_t looked = 0; paid < steps;) {
        uint32_t k = internals.sweepDebtCursor;
        SmallObjectAllocator* allocator
            = k < kSmallAllocatorCount ? m_allocators[k] : m_specialAllocators[k - kSmallAllocatorCount];
        if (allocator->hasSweepDebt()) {
            allocator->paySweepDebt();
            ++paid;
            continue;
        }
        if (++looked == allocatorCount) {
            internals.sweepDebt = false;
            return;
        }
        internals.sweepDebtCursor = (k + 1) % allocatorCount;
    }
}

void GC::payPageReleaseDebt()
{
    if (m_finalPhase || !m_heap->hasPagesDueForRelease())
        return;
    CollectionTime time(m_internals->policy);
    m_heap->releaseDuePages(kReleasePagesPerSlowPath);
}

void GC::clearWeakRefsOfDeadObjects()
{
    // Removal without shrinking only marks slots deleted, so the walk stays valid.
    m_internals->weakRefs.forEach([&](void* object, void* value) {
        auto* ref = static_cast<GCWeakRef*>(value);
        uint8_t& mark = GCBlockHeader::of(object)->markByte(object);
        if ((mark & kColourMask) == kUnmarked) {
            ref->m_referent = nullptr;
            mark &= ~kHasWeakRef;
            m_internals->weakRefs.remove(object, false);
        } else {
            markObject(ref);
        }
    });
    if (m_internals->weakRefs.liveCount() * 5 < m_internals->weakRefs.capacity())
        m_internals->weakRefs.resize(true);
}

// Every dead object's destructor runs before any colour is reset or any memory is reused or
// released, so a destructor may still ask whether a peer dies with it (isDying) and may read the
// memory of one that does. What the destructors allocate is born marked and survives this sweep.
void GC::finalizeDeadObjects()
{
    m_finalizing = true;
    forEachSmallAllocator([](SmallObjectAllocator* allocator) { allocator->finalizeDeadItems(); });
    m_internals->largeAllocator.finalizeDeadObjects();
    m_finalizing = false;
}

void GC::sweep(bool full)
{
    (void)full;
    if (m_heap->config().memStats)
        log("[mem] sweep-start\n");
    tapestry::TelemetrySpan span(m_telemetry, ".gc.Sweep");
    SamplerLabel label(m_sampler, "[sweep]");
    returnQuickLists();
    m_finalPhase = true;
    m_internals->zct.enterSweepMode();
    ++m_sweeps;
    size_t heapPagesBefore = m_heap->allocatedPages();

    m_insideObservers = true;
    forEachObserver([](GCObserver* observer, void*) { observer->beforeSweep(); });
    m_insideObservers = false;
    drain();
    while (m_overflow) {
        m_overflow = false;
        recoverFromOverflow();
        drain();
    }

    clearWeakRefsOfDeadObjects();
    finalizeDeadObjects();
    // The new epoch leaves every small block awaiting classification. A cycle reached from the
    // allocation trigger leaves that to the allocators and the sweep debt; the live bytes are then
    // those marked. An explicit collection classifies at once and releases what it finds empty.
    m_epoch ^= 1;
    forEachSmallAllocator([](SmallObjectAllocator* allocator) { allocator->sweep(); });
    size_t live = 0;
    if (!m_internals->deferBlockRelease)
        forEachSmallAllocator([&](SmallObjectAllocator* allocator) { allocator->classifyAll(live); });
    m_internals->largeAllocator.sweep(live);
    if (m_internals->deferBlockRelease)
        live = m_bytesMarked;
    m_internals->sweepDebt = true;
    size_t pagesBefore = m_pagesHeld;
    if (m_internals->deferBlockRelease)
        releaseQueuedLargeObjects();
    else
        releaseQueuedBlocks();
    size_t releasedPages = pagesBefore - m_pagesHeld;
    if (m_heap->config().eagerSweep)
        finishLazySweeping();
    m_heap->decommitAfterSweep();
    // An explicit collection also gives back at once what the sweeps have left due for release.
    if (!m_internals->deferBlockRelease)
        m_heap->releaseDuePages(SIZE_MAX);
    m_internals->policy.setLiveBytes(double(live));

    m_marking = false;
    m_finalPhase = false;
    forEachSmallAllocator([](SmallObjectAllocator* allocator) { allocator->clearSweptFlag(); });
    m_internals->largeAllocator.clearSweptFlag();
    m_internals->zct.leaveSweepMode();
    forEachObserver([](GCObserver* observer, void*) { observer->afterSweep(); });
    if (m_heap->config().memStats) {
        size_t after = m_heap->allocatedPages();
        size_t reclaimed = (heapPagesBefore > after ? heapPagesBefore - after : 0) + releasedPages;
        double millis = double(now() - m_finalMarkStart) * 1000.0 / double(tapestry::getPerformanceFrequency());
        log("[mem] sweep(%d) reclaimed %d whole pages (%d kb) in %.2f millis (%.4f s)\n", int(m_sweeps), int(reclaimed),
            int(reclaimed * 4), millis, secondsSinceConstruction());
    }
}

} // namespace tbgc

/*
 * Holds zero-count objects on a stack of blocks and destroys the unpinned ones in a reap.
 * Additions push at m_top and store the entry's index in the object's own word, which lets remove
 * find the slot without a search. A full block usually triggers a reap, which first pins what the
 * stack refers to, then pops entries, deleting each object or moving it to a separate pinned
 * chain. That chain then becomes the new table, and emptied blocks go to a spare list for reuse.
 */
#include "runtime/foundation/memory/ZeroCountTable.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCInternals.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/SamplerHooks.h"
#include "runtime/platform/PerformanceCounter.h"
#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/TelemetrySpan.h"

namespace tbgc {

namespace {

constexpr uint32_t kKeptBits = RCObject::kCountMask | RCObject::kPreservedFlag | RCObject::kSticky;
constexpr uint32_t kBlockTablePages = ZeroCountTable::kMaxBlocks * sizeof(void*) / kPageSize;

} // namespace

void ZeroCountTable::init(GC* gc, GCHeap* heap, bool drc)
{
    m_gc = gc;
    m_heap = heap;
    m_drc = drc;
    m_blockTable = static_cast<RCObject***>(heap->allocPages(kBlockTablePages, kPagesExpand | kPagesZero));
    auto* first = static_cast<RCObject**>(heap->allocPages(1, kPagesExpand | kPagesZero));
    m_blockTable[0] = first;
    m_cursor = 1;
    makeCurrent(first, first);
    // An empty range makes the inline test in add fail, so each addition reaches addSlow, which
    // returns at once without DRC.
    if (!drc)
        m_fastEnd = m_end = first;
}

void ZeroCountTable::destroy()
{
    if (!m_blockTable)
        return;
    dropPinnedArea();
    for (uint32_t i = 0; i < m_cursor; ++i)
        giveBlock(m_blockTable[i]);
    releaseSpareBlocks();
    m_heap->freePages(m_blockTable, false);
    m_blockTable = nullptr;
    m_cursor = 0;
}

void ZeroCountTable::makeCurrent(RCObject** block, RCObject** top)
{
    m_blockStart = block;
    m_top = top;
    m_end = block + kEntriesPerBlock;
    m_fastEnd = m_sweepMode ? nullptr : m_end;
}

void ZeroCountTable::setEntry(uint32_t& word, uint32_t index) const
{
    // Outside a reap an old pin is dropped here; during one it must survive, or the object would
    // be destroyed when the loop pops it again.
    uint32_t kept = kKeptBits | (m_reaping ? RCObject::kPinned : 0);
    word = (word & kept) | (index << RCObject::kIndexShift) | RCObject::kInTable;
}

RCObject** ZeroCountTable::takeBlock()
{
    if (RCObject** block = m_spare) {
        m_spare = reinterpret_cast<RCObject**>(block[0]);
        block[0] = nullptr;
        return block;
    }
    return static_cast<RCObject**>(
        m_heap->allocPages(1, kPagesExpand | kPagesZero | kPagesCanFail | kPagesNoOOMHandling));
}

void ZeroCountTable::giveBlock(RCObject** block)
{
    // Spare blocks keep null in all words but the link in word 0, so takeBlock need clear only
    // that word to hand out an empty block.
    for (uint32_t i = 1; i < kEntriesPerBlock; ++i)
        block[i] = nullptr;
    block[0] = reinterpret_cast<RCObject*>(m_spare);
    m_spare = block;
}

void ZeroCountTable::releaseSpareBlocks()
{
    while (RCObject** block = m_spare) {
        m_spare = reinterpret_cast<RCObject**>(block[0]);
        m_heap->freePages(block, false);
    }
}

void ZeroCountTable::addSlow(RCObject* object, uint32_t& word)
{
    if (!m_drc)
        return;
    // An object that the running sweep is about to free is not kept.
    if (m_gc->inFinalPhase() && (GC::colourOf(object) != kMarked))
        return;
    for (;;) {
        if (m_top < m_end) {
            uint32_t index = currentIndex();
            *m_top++ = object;
            setEntry(word, index);
            return;
        }
        // True once all 2048 blocks are in use: 2049 * 512 exceeds 1048576, while with 2047 blocks
        // one more still fits.
        bool atCapacity = (m_cursor + 1) * kEntriesPerBlock > kMaxEntries;
        if (!m_reaping && !m_sweepMode && (m_allowance == 0 || atCapacity)) {
            uint32_t before = m_cursor;
            RCObject** top = m_top;
            reap(true);
            // One block may be added after a reap before the next reap is tried, so a table full
            // of pinned objects grows instead of reaping on each addition. If the reap moved the
            // top, the loop looks for room again first.
            m_allowance = 1;
            if (m_cursor != before || m_top != top)
                continue;
        }
        if (atCapacity)
            return;
        RCObject** block = takeBlock();
        if (!block)
            return;
        m_blockTable[m_cursor++] = block;
        if (m_allowance > 0)
            --m_allowance;
        makeCurrent(block, block);
    }
}

void ZeroCountTable::remove(RCObject* object, uint32_t word)
{
    uint32_t index = (word >> RCObject::kIndexShift) & RCObject::kIndexMask;
    uint32_t block = index / kEntriesPerBlock;
    uint32_t position = index % kEntriesPerBlock;
    // The index alone does not tell the table from the pinned area, since both number from the
    // start during a reap; comparing the stored pointer settles it.
    if (block < m_cursor && m_blockTable[block][position] == object) {
        m_blockTable[block][position] = nullptr;
        return;
    }
    // During a reap the entry may be in the pinned area.
    RCObject** pinned = m_pinnedFirst;
    for (uint32_t i = 0; pinned && i < block; ++i)
        pinned = reinterpret_cast<RCObject**>(pinned[0]);
    // Position 0 of a pinned block is the chain link, not an entry, and must not be nulled.
    if (pinned && position && pinned[position] == object)
        pinned[position] = nullptr;
}

void ZeroCountTable::enterSweepMode()
{
    m_sweepMode = true;
    m_fastEnd = nullptr;
}

void ZeroCountTable::leaveSweepMode()
{
    m_sweepMode = false;
    m_fastEnd = m_drc ? m_end : m_blockStart;
}

void ZeroCountTable::pinStackCallback(void* stackPosition, void* table)
{
    auto* self = static_cast<ZeroCountTable*>(table);
    uintptr_t base = mvmplus::currentThreadStackBase();
    auto start = reinterpret_cast<uintptr_t>(stackPosition);
    // The stack grows downwards, so the live part runs from this position up to the base.
    self->m_gc->pinRange(stackPosition, base - start);
}

void ZeroCountTable::pinObject(RCObject* object)
{
    if (m_pinnedTop == m_pinnedEnd) {
        RCObject** block = takeBlock();
        if (!block) {
            object->m_composite &= kKeptBits | RCObject::kPinned;
            return;
        }
        if (m_pinnedLast)
            m_pinnedLast[0] = reinterpret_cast<RCObject*>(block);
        else
            m_pinnedFirst = block;
        m_pinnedLast = block;
        block[0] = nullptr;
        // Skips word 0 of the new block, which holds the link: the count goes from 0 to 1 for the
        // first block and from 512 to 513 for the second.
        m_pinnedCount = (m_pinnedCount + kEntriesPerBlock - 1) / kEntriesPerBlock * kEntriesPerBlock + 1;
        m_pinnedTop = block + 1;
        m_pinnedEnd = block + kEntriesPerBlock;
    }
    *m_pinnedTop++ = object;
    // The pin stays set until the rebuild, so that an object added again during this reap is
    // kept again.
    uint32_t word = object->m_composite & (kKeptBits | RCObject::kPinned);
    object->m_composite = word | (m_pinnedCount++ << RCObject::kIndexShift) | RCObject::kInTable;
}

void ZeroCountTable::destroyObject(RCObject* object, size_t& bytes)
{
    // The index and table bit go before the destructor runs, because the entry has already been
    // popped.
    object->m_composite &= kKeptBits | RCObject::kPinned;
    bytes += GCBlockHeader::of(object)->size;
    m_gc->notifyObjectReaped(object);
    delete object;
}

void ZeroCountTable::rebuildFromPinned()
{
    for (uint32_t i = 0; i < m_cursor; ++i)
        giveBlock(m_blockTable[i]);
    m_cursor = 0;
    for (RCObject** block = m_pinnedFirst; block;) {
        auto* next = reinterpret_cast<RCObject**>(block[0]);
        block[0] = nullptr;
        for (uint32_t i = 1; i < kEntriesPerBlock; ++i) {
            if (block[i])
                block[i]->m_composite &= ~RCObject::kPinned;
        }
        // Blocks enter in chain order, so the indices pinObject stored stay valid: index 513 was
        // position 1 of the second pinned block and is now position 1 of table block 1.
        m_blockTable[m_cursor++] = block;
        block = next;
    }
    makeCurrent(m_pinnedLast, m_pinnedTop);
    m_pinnedFirst = m_pinnedLast = m_pinnedTop = m_pinnedEnd = nullptr;
    m_pinnedCount = 0;
}

void ZeroCountTable::dropPinnedArea()
{
    for (RCObject** block = m_pinnedFirst; block;) {
        auto* next = reinterpret_cast<RCObject**>(block[0]);
        for (uint32_t i = 1; i < kEntriesPerBlock; ++i) {
            if (block[i])
                block[i]->m_composite &= kKeptBits;
        }
        giveBlock(block);
        block = next;
    }
    m_pinnedFirst = m_pinnedLast = m_pinnedTop = m_pinnedEnd = nullptr;
    m_pinnedCount = 0;
}

void ZeroCountTable::reap(bool scanStack)
{
    if (m_gc->inFinalPhase() || m_reaping || entryCount() == 0)
        return;
    m_reaping = true;
    tapestry::TelemetrySpan span(m_gc->telemetry(), ".gc.Reap");
    m_gc->policy().event(GCPhaseEvent::ReapStart);
    SamplerLabel label(m_gc->sampler(), "[reap]");
    uint64_t start = GC::now();
    size_t pagesBefore = m_gc->pagesHeld();

    // Saving the registers to the stack first lets the scan see pointers held only in registers.
    // Pinning must be complete before the first object is destroyed.
    if (scanStack)
        mvmplus::callWithRegistersSaved(pinStackCallback, this);
    m_gc->pinStackRoots();
    m_gc->notifyBeforeReap();

    uint32_t reaped = 0;
    size_t bytes = 0;
    for (;;) {
        if (m_top == m_blockStart) {
            if (m_cursor <= 1)
                break;
            giveBlock(m_blockTable[--m_cursor]);
            RCObject** previous = m_blockTable[m_cursor - 1];
            // A block is added only when the one before it is full, so the earlier block is popped
            // from its very end.
            makeCurrent(previous, previous + kEntriesPerBlock);
            continue;
        }
        // The slot is popped and nulled before the object is destroyed, so anything a destructor
        // adds lands on this same stack and is handled by this loop, without a nested reap.
        RCObject* object = *--m_top;
        *m_top = nullptr;
        if (!object)
            continue;
        if (object->m_composite & RCObject::kPinned) {
            pinObject(object);
            continue;
        }
        destroyObject(object, bytes);
        ++reaped;
        m_gc->sampleIfDue();
    }
    if (m_pinnedFirst)
        rebuildFromPinned();
    m_lastReaped = reaped;

    m_gc->notifyAfterReap();
    if (reaped && m_heap->config().memStats) {
        size_t pagesAfter = m_gc->pagesHeld();
        // Pages held can grow during the reap; the test keeps the unsigned difference from
        // wrapping and reports 0 instead.
        size_t released = pagesBefore > pagesAfter ? pagesBefore - pagesAfter : 0;
        double millis = double(GC::now() - start) * 1000.0 / double(tapestry::getPerformanceFrequency());
        m_gc->log("[mem] DRC reaped %u objects (%u kb) freeing %u pages (%u kb) in %.2f millis (%.4f s)\n", reaped,
            unsigned(bytes / 1024), unsigned(released), unsigned(released * 4), millis,
            m_gc->secondsSinceConstruction());
    }
    m_reaping = false;
    m_gc->policy().event(GCPhaseEvent::ReapEnd);
}

void ZeroCountTable::abandon()
{
    if (m_sweepMode)
        leaveSweepMode();
    // Objects already moved to the pinned area lose their table bits and pins; entries not yet
    // popped stay in the table for a later reap.
    dropPinnedArea();
    m_reaping = false;
}

} // namespace tbgc

/*
 * Gives each big object its own run of pages and tracks the blocks in a doubly linked list, newest
 * at the head. alloc charges the collector's minor budget and links the block; free returns the
 * pages at once or, while the collector may still look at the block, leaves it to the sweep.
 * finalizeDeadObjects comes before sweep, which unlinks dead blocks and queues them; releaseQueued
 * then gives back their pages. m_bytesInUse counts a block until its pages go.
 */
#include "runtime/foundation/memory/LargeObjectAllocator.h"

#include "runtime/foundation/memory/GCInternals.h"

#include <cstring>

namespace tbgc {

namespace {

constexpr uint8_t kPoisonFreedLarge = 202;
constexpr uint8_t kPoisonSweptLarge = 186;

} // namespace

void* LargeObjectAllocator::alloc(size_t size, uint32_t flags)
{
    if (size >= kTooLarge)
        abortTooLarge();
    size_t usable = largeObjectUsableSize(size);
    CollectionPolicy& policy = m_gc->policy();
    // The charge is capped to fit the signed 32-bit budget, so a 3 GiB object costs 0x7fffffff; an
    // immediate free credits the same amount. Collection work runs before the block exists, so it
    // cannot meet a half-built header.
    policy.minorBudget -= static_cast<int32_t>(usable < 0x7fffffff ? usable : 0x7fffffff);
    if (policy.minorBudget < 0)
        m_gc->collectionWork();
    m_gc->payPageReleaseDebt();
    size_t pages = largeObjectPages(size);
    auto* block = static_cast<GCLargeBlock*>(
        m_gc->allocObjectPages(pages, flags & (kGCZero | kGCContainsPointers), flags & kGCCanFail, true));
    if (!block)
        return nullptr;
    block->tag = 0;
    block->markShift = 12;
    block->containsPointers = (flags & kGCContainsPointers) != 0;
    block->isRC = (flags & kGCReferenceCounted) != 0;
    block->size = static_cast<uint32_t>(usable);
    block->gc = m_gc;
    block->allocator = this;
    block->marks = &block->flags;
    block->pieceFlags = 0;
    uint8_t mark = static_cast<uint8_t>(flags & (kFinalizePending | kExactlyTracedBit));
    // Ahead of this cycle's sweep a new object must be born marked, or the sweep would take it for
    // dead. Once the sweep has begun no mark is needed: the block goes in at the head, behind the
    // walk.
    if (m_gc->inFinalPhase() && !m_sweeping && !m_sweptThisCycle)
        mark |= kMarked;
    block->flags = mark;
    block->prev = nullptr;
    block->next = m_blocks;
    if (m_blocks)
        m_blocks->prev = block;
    m_blocks = block;
    m_bytesInUse += usable;
    char* object = reinterpret_cast<char*>(block) + kLargeObjectOffset;
    if (m_gc->hasProfilerHooks())
        heapAllocHook(object, size, usable);
    return object;
}

void LargeObjectAllocator::unlink(GCLargeBlock* block)
{
    auto* next = static_cast<GCLargeBlock*>(block->next);
    if (block->prev)
        block->prev->next = next;
    else
        m_blocks = next;
    if (next)
        next->prev = block->prev;
    block->next = nullptr;
    block->prev = nullptr;
}

void LargeObjectAllocator::free(void* object)
{
    GCLargeBlock* block = GCLargeBlock::of(object);
    uint8_t colour = block->flags & kColourMask;
    if (colour == kFreeItem)
        return;
    if (m_gc->isMarking() || m_gc->inFinalPhase() || colour == kQueued || (block->pieceFlags & kLargeInPieces)) {
        // The block stays until the sweep; its words are cleared so that a later scan of it finds
        // no pointers. The marker reads the words of a block without pointers only once it is
        // queued or being scanned in pieces, and nothing queues a freed one, so otherwise they stay.
        bool scanned = block->containsPointers || colour == kQueued || (block->pieceFlags & kLargeInPieces);
        if (scanned) {
            // Read before the flags are cleared below: an object with either flag keeps its first
            // word.
            bool keepWord = block->flags & (kFinalizePending | kExactlyTracedBit);
            size_t kept = keepWord ? sizeof(void*) : 1;
            std::memset(static_cast<char*>(object) + kept, 0, block->size - kept);
        }
        // Without kFinalizePending, finalizeDeadObjects does not run a destructor on the emptied
        // object. m_bytesInUse still includes the block until releaseQueued.
        block->flags &= ~(kFinalizePending | kExactlyTracedBit);
        if (block->flags & kHasWeakRef)
            m_gc->clearWeakRef(object, false);
        return;
    }
    m_gc->policy().minorBudget += static_cast<int32_t>(block->size < 0x7fffffff ? block->size : 0x7fffffff);
    if (m_gc->hasProfilerHooks())
        heapFreePoisonHook(object, block->size, kPoisonFreedLarge);
    if (block->flags & kHasWeakRef)
        m_gc->clearWeakRef(object, false);
    unlink(block);
    m_bytesInUse -= block->size;
    // Comes last because the header, with the size used above, lies in these pages.
    m_gc->freeObjectPages(block, largeObjectPages(block->size));
}

void LargeObjectAllocator::finalizeDeadObjects()
{
    // Objects the destructors allocate go to the head of the list, born marked.
    for (GCLargeBlock* block = m_blocks; block;) {
        auto* next = static_cast<GCLargeBlock*>(block->next);
        if ((block->flags & kColourMask) == kUnmarked && (block->flags & kFinalizePending)) {
            // Cleared first so that the destructor runs once; the block stays in the list for
            // sweep to unlink.
            block->flags &= ~kFinalizePending;
            auto* object = reinterpret_cast<GCVirtualObject*>(reinterpret_cast<char*>(block) + kLargeObjectOffset);
            object->~GCVirtualObject();
        }
        block = next;
    }
}

void LargeObjectAllocator::sweep(size_t& live)
{
    m_sweeping = true;
    for (GCLargeBlock* block = m_blocks; block;) {
        // Read now, since unlink clears the block's links.
        auto* next = static_cast<GCLargeBlock*>(block->next);
        uint8_t colour = block->flags & kColourMask;
        if (colour == kMarked || colour == kQueued) {
            block->flags &= ~kColourMask;
            live += block->size;
        } else {
            unlink(block);
            m_gc->queueLargeForRelease(block);
        }
        block = next;
    }
    m_sweeping = false;
    m_sweptThisCycle = true;
}

// sweep has already unlinked the block, so only the accounting and the pages are left.
void LargeObjectAllocator::releaseQueued(GCLargeBlock* block)
{
    char* object = reinterpret_cast<char*>(block) + kLargeObjectOffset;
    if (m_gc->hasProfilerHooks())
        heapFreePoisonHook(object, block->size, kPoisonSweptLarge);
    m_bytesInUse -= block->size;
    m_gc->freeObjectPages(block, largeObjectPages(block->size));
}

// Runs no destructors, and does not reach blocks that sweep has queued, since those have left the
// list.
void LargeObjectAllocator::releaseAll()
{
    while (GCLargeBlock* block = m_blocks) {
        unlink(block);
        m_bytesInUse -= block->size;
        m_gc->freeObjectPages(block, largeObjectPages(block->size));
    }
}

void LargeObjectAllocator::clearMarks()
{
    forEachObject([](GCLargeBlock* block) {
        block->flags &= ~kColourMask;
        block->pieceFlags = 0;
    });
}

} // namespace tbgc

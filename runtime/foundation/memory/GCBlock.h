#pragma once

#include "runtime/foundation/memory/GCBlockHeader.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {

class LargeObjectAllocator;
class SmallObjectAllocator;

// Block flags.
enum GCBlockFlags : uint8_t {
    kBlockLazySweepPending = 1,
    kBlockHasWeakRefs = 2,
    kBlockReleasePending = 4, // every item died; the block waits on its allocator's list of empty blocks
};

// A small block: one page of equal items at its end. What barriers, item lookups and the
// classification of blocks read shares the header's first cache line.
struct GCBlock : GCBlockHeader {
    int16_t freeCount;
    uint8_t flags;
    uint8_t epoch;
    // The allocator's reciprocal of the item size, copied here so that finding an item from an
    // address (barriers, conservative marking) reads only the block's header.
    uint16_t divisionMultiplier;
    uint8_t divisionShift;
    // No item has colour kMarked or kQueued: set when a block's colours are known to be clear,
    // reset by every marking of an item, so a store into the block needs no barrier.
    uint8_t noneMarked;
    GCBlock* prev;
    char* firstItem;
    void* freeList; // free items, chained through their first word
    GCBlock* prevFree; // links of the free-block list or the lazy-sweep list
    GCBlock* nextFree;

    static GCBlock* of(const void* address) { return static_cast<GCBlock*>(GCBlockHeader::of(address)); }
    // Index of the item that contains an address at this offset from the first item.
    uint32_t itemIndex(uintptr_t offsetFromFirst) const
    {
        return static_cast<uint32_t>((offsetFromFirst * divisionMultiplier) >> divisionShift);
    }
    SmallObjectAllocator* owner() const { return static_cast<SmallObjectAllocator*>(allocator); }
};

// Bytes after the header where the items may go; inline mark arrays live right after the header.
constexpr size_t kBlockHeaderSize = sizeof(GCBlock);
constexpr size_t kBlockItemArea = kPageSize - kBlockHeaderSize;
static_assert(kBlockHeaderSize == 88, "the block header stays 88 bytes: the item counts of the classes follow from it");
static_assert(2 * kLargestSmallObject <= kBlockItemArea, "the largest class fits twice in a block");

// A large object: a run of pages, the header in the first, the object after it.
struct GCLargeBlock : GCBlockHeader {
    uint8_t flags; // the mark byte (marks points here)
    uint8_t pieceFlags; // bit 0: a scan of the object is being continued in pieces
    GCLargeBlock* prev;

    static GCLargeBlock* of(const void* address) { return static_cast<GCLargeBlock*>(GCBlockHeader::of(address)); }
    LargeObjectAllocator* owner() const { return static_cast<LargeObjectAllocator*>(allocator); }
};
constexpr size_t kLargeObjectOffset = 64;
static_assert(sizeof(GCLargeBlock) <= kLargeObjectOffset, "the large header fits before the object");
constexpr uint8_t kLargeInPieces = 1;

// An item of the block was given colour kMarked or kQueued (see GCBlock::noneMarked).
inline void noteItemMarked(GCBlockHeader* header)
{
    if (!header->isLarge())
        static_cast<GCBlock*>(header)->noneMarked = 0;
}

// Usable bytes of a large object for a request of n bytes.
constexpr size_t largeObjectPages(size_t bytes) { return (bytes + kLargeObjectOffset + kPageMask) >> 12; }
constexpr size_t largeObjectUsableSize(size_t bytes)
{
    return largeObjectPages(bytes) * kPageSize - kLargeObjectOffset;
}

} // namespace tbgc

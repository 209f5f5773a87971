#pragma once

#include "runtime/foundation/memory/GCBlock.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GCHeap;

// Which pages belong to one collector, and how: 2 bits per 4 KB page. Every 64 MB of address
// space has one map page (4 KB); a directory of map pages covers the range from the lowest to
// the highest page the collector ever held, so a lookup is a range check and two loads.
class GCPageMap {
public:
    static constexpr unsigned kChunkShift = 26; // 64 MB per map page

    void init(GCHeap* heap) { m_heap = heap; }
    // Returns the directory and every map page to the heap.
    void destroy();

    // Makes room in the map for a run of pages (widening the range); false when no memory.
    bool prepare(uintptr_t start, size_t pages);
    void setKinds(uintptr_t start, size_t pages, GCPageKind first, GCPageKind rest);
    void clearKinds(uintptr_t start, size_t pages) { setKinds(start, pages, GCPageKind::None, GCPageKind::None); }

    bool inRange(uintptr_t address) const { return address >= m_lowest && address < m_highest; }
    GCPageKind kindOf(uintptr_t address) const { return inRange(address) ? kindInRange(address) : GCPageKind::None; }
    // kindOf for an address already known to be in range.
    GCPageKind kindInRange(uintptr_t address) const
    {
        const uint8_t* page = m_directory[(address - m_base) >> kChunkShift];
        if (!page)
            return GCPageKind::None;
        unsigned shift = ((address >> 12) & 3) * 2;
        return static_cast<GCPageKind>((page[(address & ((uintptr_t(1) << kChunkShift) - 1)) >> 14] >> shift) & 3);
    }
    // kindOf for the barriers: the last small block found is remembered, as a slot written is
    // mostly in the block of the one before (objects made one after another share a block).
    GCPageKind kindOfSlot(uintptr_t address) const
    {
        uintptr_t page = address & ~kPageMask;
        if (page == m_lastSmallBlock)
            return GCPageKind::SmallBlock;
        GCPageKind kind = kindOf(address);
        if (kind == GCPageKind::SmallBlock)
            m_lastSmallBlock = page;
        return kind;
    }
    // The first page of the large object that holds a page of kind LargeTail. The last one found
    // is remembered (a conservative scan of the stack mostly finds words into the same long text
    // or buffer), so a lookup inside it reads its header instead of walking back page by page;
    // it is forgotten when its first page changes kind.
    uintptr_t largeHeadOf(uintptr_t address) const
    {
        uintptr_t page = address & ~kPageMask;
        uintptr_t head = m_lastLargeHead;
        if (head && head < page
            && page - head < kLargeObjectOffset + reinterpret_cast<const GCBlockHeader*>(head)->size)
            return head;
        m_lastLargeHead = walkBackToLargeHead(page);
        return m_lastLargeHead;
    }
    uintptr_t lowest() const { return m_lowest; }
    uintptr_t highest() const { return m_highest; }

private:
    bool growDirectory(uintptr_t base, uintptr_t end);
    uintptr_t walkBackToLargeHead(uintptr_t page) const;

    GCHeap* m_heap = nullptr;
    // Not page aligned when no block is remembered; forgotten when its page changes kind.
    mutable uintptr_t m_lastSmallBlock = 1;
    mutable uintptr_t m_lastLargeHead = 0; // 0 when none is remembered
    uintptr_t m_lowest = UINTPTR_MAX;
    uintptr_t m_highest = 0;
    uintptr_t m_base = 0; // address of directory entry 0
    uint8_t** m_directory = nullptr;
    size_t m_entries = 0;
    size_t m_directoryPages = 0;
};

} // namespace tbgc

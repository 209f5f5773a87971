#pragma once

#include "runtime/foundation/memory/HeapPages.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;

// Size classes of small collected objects; larger requests are large objects.
constexpr int kGCSizeClassCount = 40;
constexpr std::array<uint16_t, kGCSizeClassCount> kGCSizeClasses
    = { 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 144, 160, 168, 176, 184, 192, 200, 216, 224,
          240, 256, 280, 296, 328, 352, 392, 432, 488, 560, 656, 784, 984, 1312, 1968 };
constexpr size_t kLargestSmallObject = 1968;

// For index (n - 1) >> 3 of a request of n bytes (1 to 1968), the smallest class that holds n.
constexpr std::array<uint8_t, 246> makeGCSizeClassTable()
{
    std::array<uint8_t, 246> table {};
    for (size_t i = 0; i < table.size(); ++i) {
        size_t bytes = (i + 1) * 8;
        int index = 0;
        while (kGCSizeClasses[index] < bytes)
            ++index;
        table[i] = static_cast<uint8_t>(index);
    }
    return table;
}
constexpr std::array<uint8_t, 246> kGCSizeClassTable = makeGCSizeClassTable();
constexpr int gcSizeClassIndex(size_t size) { return kGCSizeClassTable[(size - 1) >> 3]; }

// Mark byte of an item: the colour in bits 0-1, then the object's flags.
enum GCMarkBits : uint8_t {
    kColourMask = 3,
    kUnmarked = 0,
    kMarked = 1,
    kQueued = 2, // on a mark or barrier stack
    kFreeItem = 3,
    kFinalizePending = 4,
    kHasWeakRef = 8,
    kExactlyTracedBit = 16,
};

// Kinds of the pages in a collector's page map.
enum class GCPageKind : uint8_t { None = 0, SmallBlock = 1, LargeTail = 2, LargeHead = 3 };

// The header prefix shared by small blocks and large objects, at the start of their first page.
struct GCBlockHeader {
    uint8_t tag; // 0, or 1 and 2 for the special allocators
    uint8_t markShift; // 12 for large objects: every address of the page maps to mark byte 0
    uint8_t containsPointers;
    uint8_t isRC;
    uint32_t size; // item size, or usable size of a large object
    GC* gc;
    void* allocator;
    GCBlockHeader* next;
    uint8_t* marks;

    static GCBlockHeader* of(const void* address)
    {
        return reinterpret_cast<GCBlockHeader*>(reinterpret_cast<uintptr_t>(address) & ~kPageMask);
    }
    bool isLarge() const { return markShift == 12; }
    uint8_t& markByte(const void* item) { return marks[(reinterpret_cast<uintptr_t>(item) & kPageMask) >> markShift]; }
};

} // namespace tbgc

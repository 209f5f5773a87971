#pragma once

#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterBlockPool.h"

#include <cstddef>
#include <cstdint>

namespace tapestry {

class RColor;

// A sub-row's fill stack over one interval of the current pixel row (nearest first), gathered once
// and shared by every run the interval covers and by later sub-rows of a run that hold the same
// fills, with the colour of a stack of solid fills once a run has needed it. A record holds only
// the fills it was made for (sizeFor), its depth and colour first, so that a pixel row's records
// lie close and a compare with a shallow stack reads one cache line.
struct RStackRecord {
    // A run's stack (RRun::kStackSize).
    static constexpr int32_t kFills = 24;
    RGBI colour;
    bool colourKnown;
    uint8_t depth;
    // Only the first sizeFor's fills are there.
    RColor* fills[kFills];

    static constexpr size_t sizeFor(int32_t fills)
    {
        return offsetof(RStackRecord, fills) + sizeof(RColor*) * static_cast<size_t>(fills);
    }
};

// One x interval of the current pixel row in the supersampled scanline loop, with each sub-row's
// stack record: splitting a run copies the record pointers, not the fills. Runs and stack records
// come from pools of their own and live for one pixel row; a run holds the record pointers of the
// paint's factor of sub-rows only (its size is sizeFor(factor)), so that at factor 4 a run is one
// 64-byte line and the walk over a row's runs touches a line a run. When every fill of a paint is
// a plain solid colour, runs are cut at pixel boundaries only: a pixel that a sub-row crosses within
// is a run of its own (cut) that sums its sub-rows' colours weighted by the columns they cover
// (partial), and is written when a stack covered any of it (touched).
struct RRun {
    static constexpr int32_t kStackSize = 24;
    static constexpr int32_t kMaxSubRows = 16;

    RRun* next;
    int32_t xmin;
    int32_t xmax;
    uint8_t subRows;
    uint8_t nonSolid;
    uint8_t subRowsDiffer;
    uint8_t multiFill;
    uint8_t needsLayers;
    uint8_t cut;
    uint8_t touched;
    RGBI partial;
    // Only the first sizeFor's factor entries are there.
    RStackRecord* stacks[kMaxSubRows];

    RColor** stack(int32_t subRow) const { return stacks[subRow]->fills; }
    int32_t depth(int32_t subRow) const { return stacks[subRow]->depth; }
    // The bytes of a run of a paint of the given factor.
    static constexpr size_t sizeFor(int32_t factor)
    {
        const int32_t subRows = factor < 1 ? 1 : factor > kMaxSubRows ? kMaxSubRows : factor;
        return offsetof(RRun, stacks) + sizeof(RStackRecord*) * static_cast<size_t>(subRows);
    }
};

// A pixel row's runs, sized for the paint's factor, and the stack records they share, in a pool of
// their own, so that the runs lie next to each other.
class RRunAllocator : public RasterBlockPool {
public:
    static constexpr int32_t kRunsPerBlock = 1024;
    // The stack records' pool hands out 16-byte units, as many as a record of its fills takes.
    static constexpr size_t kStackUnit = 16;
    static constexpr int32_t kStackUnitsPerBlock = 6448;
    explicit RRunAllocator(int32_t factor)
        : RasterBlockPool(kRunsPerBlock, RRun::sizeFor(factor))
        , m_stacks(kStackUnitsPerBlock, kStackUnit)
        , m_factor(factor)
    {
    }
    RRun* allocateRun() { return static_cast<RRun*>(allocate()); }
    // A record for the given number of fills (at most RStackRecord::kFills).
    RStackRecord* allocateStack(int32_t fills)
    {
        const auto units = static_cast<int32_t>((RStackRecord::sizeFor(fills) + kStackUnit - 1) / kStackUnit);
        return static_cast<RStackRecord*>(m_stacks.allocate(units));
    }
    int32_t factor() const { return m_factor; }
    // Both pools, as RasterBlockPool's.
    void reset()
    {
        RasterBlockPool::reset();
        m_stacks.reset();
    }
    void rewind()
    {
        RasterBlockPool::rewind();
        m_stacks.rewind();
    }

private:
    RasterBlockPool m_stacks;
    int32_t m_factor;
};

class RActiveEdgeAllocator : public RasterBlockPool {
public:
    static constexpr int32_t kRecordsPerBlock = 1170;
    RActiveEdgeAllocator()
        : RasterBlockPool(kRecordsPerBlock, sizeof(RActiveEdge))
    {
    }
    RActiveEdge* allocateEdge() { return static_cast<RActiveEdge*>(allocate()); }
};

// The store of the edge records that shape builds make: records live until the store is reset, or
// until a chain of them is given back (releaseEdges) for later builds to reuse.
class REdgeAllocator : public RasterBlockPool {
public:
    static constexpr int32_t kRecordsPerBlock = 512;
    REdgeAllocator()
        : RasterBlockPool(kRecordsPerBlock, sizeof(REdge), true)
    {
    }
    REdge* allocateEdge()
    {
        if (REdge* edge = m_released) {
            m_released = edge->next;
            return edge;
        }
        return static_cast<REdge*>(allocate());
    }
    // Takes back a chain linked through next (every record from this store).
    void releaseEdges(REdge* chain)
    {
        while (chain) {
            REdge* next = chain->next;
            chain->next = m_released;
            m_released = chain;
            chain = next;
        }
    }
    // Forgets the released records along with every block.
    void reset()
    {
        m_released = nullptr;
        RasterBlockPool::reset();
    }
    void rewind()
    {
        m_released = nullptr;
        RasterBlockPool::rewind();
    }

private:
    REdge* m_released = nullptr;
};

} // namespace tapestry

#pragma once

#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterBlockPool.h"

#include <cstdint>

namespace tapestry {

class RColor;

// A sub-row's fill stack over one interval of the current pixel row (nearest first), gathered once
// and shared by every run the interval covers and by later sub-rows of a run that hold the same
// fills, with the colour of a stack of solid fills once a run has needed it.
struct RStackRecord {
    // A run's stack (RRun::kStackSize).
    static constexpr int32_t kFills = 24;
    RColor* fills[kFills];
    RGBI colour;
    bool colourKnown;
};

// One x interval of the current pixel row in the supersampled scanline loop, with each sub-row's
// stack record: splitting a run copies the record pointers, not the fills. Runs and stack records
// come from the same pool and live for one pixel row. When every fill of a paint is a plain solid
// colour, runs are cut at pixel boundaries only: a pixel that a sub-row crosses within is a run of
// its own (cut) that sums its sub-rows' colours weighted by the columns they cover (partial), and is
// written when a stack covered any of it (touched).
struct RRun {
    static constexpr int32_t kStackSize = 24;

    RRun* next;
    int32_t xmin;
    int32_t xmax;
    int32_t subRows;
    uint8_t nonSolid;
    uint8_t subRowsDiffer;
    uint8_t multiFill;
    uint8_t needsLayers;
    uint8_t cut;
    uint8_t touched;
    RGBI partial;
    uint8_t depth[16];
    RStackRecord* stacks[16];

    RColor** stack(int32_t subRow) const { return stacks[subRow]->fills; }
    static constexpr size_t recordSize()
    {
        return sizeof(RRun) > sizeof(RStackRecord) ? sizeof(RRun) : sizeof(RStackRecord);
    }
};

class RRunAllocator : public RasterBlockPool {
public:
    static constexpr int32_t kRecordsPerBlock = 496;
    explicit RRunAllocator(int32_t factor)
        : RasterBlockPool(kRecordsPerBlock, RRun::recordSize())
        , m_factor(factor)
    {
    }
    RRun* allocateRun() { return static_cast<RRun*>(allocate()); }
    RStackRecord* allocateStack() { return static_cast<RStackRecord*>(allocate()); }
    int32_t factor() const { return m_factor; }

private:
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

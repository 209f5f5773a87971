#pragma once

#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterBlockPool.h"

#include <cstdint>

namespace tapestry {

class RColor;

// One x interval of the current pixel row in the supersampled scanline loop, with each sub-row's fill
// stack: a stack record (up to kStackRecordFills fills, nearest first) is gathered once for an
// interval of a sub-row and shared by every run the interval covers, so splitting a run copies the
// record pointers, not the fills. Runs and stack records come from the same pool and live for one
// pixel row.
struct RRun {
    static constexpr int32_t kStackSize = 24;
    static constexpr int32_t kStackRecordFills = 32;

    RRun* next;
    int32_t xmin;
    int32_t xmax;
    int32_t subRows;
    uint8_t nonSolid;
    uint8_t subRowsDiffer;
    uint8_t multiFill;
    uint8_t needsLayers;
    uint8_t depth[16];
    // Each sub-row's colour when its stack holds only solid fills (nonSolid clear): worked out when
    // the stack was gathered.
    RGBI colour[16];
    RColor** stacks[16];

    RColor** stack(int32_t subRow) const { return stacks[subRow]; }
    static constexpr size_t recordSize()
    {
        return sizeof(RRun) > sizeof(RColor*) * kStackRecordFills ? sizeof(RRun) : sizeof(RColor*) * kStackRecordFills;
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
    // Room for a stack of up to RRun::kStackRecordFills fills.
    RColor** allocateStack() { return static_cast<RColor**>(allocate()); }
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
        : RasterBlockPool(kRecordsPerBlock, sizeof(REdge))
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

// The raster's active edge list: activation of a row's bucket, classification and sorting.
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterBlockPool.h"
#include "runtime/render/raster/RasterHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace tapestry {

int RRaster::classifyEdge(const REdge& edge, int32_t mask) const
{
    if (!edge.isLine || edge.anchor1x != edge.anchor2x || (edge.anchor1x & mask))
        return 2;
    if (edge.anchor1y >= clip.ymin && (edge.anchor1y & mask))
        return 2;
    if (edge.anchor2y < clip.ymax && (edge.anchor2y & mask))
        return 2;
    return edge.fill1 && edge.fill1->type == RColor::kClip ? 0 : 1;
}

// Inlined into both activations: as a function of its own the row's activation would call it.
__attribute__((always_inline)) inline bool RRaster::startEdge(REdge* edge, int32_t row, RActiveEdge& active)
{
    if (row >= edge->anchor2y || !edge->fill1 || !edge->fill1->raster)
        return false;
    RColor* fill1 = edge->fill1->cloneForRaster(this);
    RColor* fill2 = edge->fill2 ? edge->fill2->cloneForRaster(this) : nullptr;
    if (!fill1 || (edge->fill2 && !fill2))
        return false;
    active.curve = edge->isLine ? ActiveEdgeList::kNoCurve : activeEdges->takeCurve();
    active.setup(*this, *edge, row, factor == 1, activeEdges->curves());
    active.fill1 = fill1;
    active.fill2 = fill2;
    const bool numbered = m_slotPaint || m_stackSlotPaint;
    active.slot1 = numbered ? fillSlot(edge->fill1, fill1) : 0;
    active.slot2 = numbered && fill2 ? fillSlot(edge->fill2, fill2) : 0;
    int cls = classifyEdge(*edge, factor - 1);
    active.counter = static_cast<int8_t>(cls);
    ++classCounters[cls];
    return true;
}

void RRaster::activateEdges(int32_t row)
{
    int32_t index = currentRow - clip.ymin;
    if (!buckets || index < 0 || index >= rowCount || index >= bucketCapacity)
        return;
    int32_t count = 0;
    int32_t available = 0;
    if (REdge* const* listed = listedBucket(index, count, available)) {
        // Each edge fetched a few edges ahead, and the first edges of the buckets that follow before
        // this row's pass, so that they are at hand when their row comes.
        constexpr int32_t kFetchAhead = 4;
        for (int32_t k = 0; k < count; ++k) {
            if (k + kFetchAhead < count)
                __builtin_prefetch(listed[k + kFetchAhead]);
            activateEdge(listed[k], row);
        }
        for (int32_t k = count; k < std::min(count + 3 * kFetchAhead, available); ++k)
            __builtin_prefetch(listed[k]);
    } else {
        for (REdge* edge = buckets[index]; edge; edge = edge->bucketNext)
            activateEdge(edge, row);
    }
    activeEdges->endBucket();
}

void RRaster::activateEdge(REdge* edge, int32_t row)
{
    RActiveEdge active;
    if (startEdge(edge, row, active))
        activeEdges->addFromBucket(active);
}

// The edges of the rows above a band that reach its start, in bucket order.
struct RRaster::EdgesAbove {
    std::vector<REdge*> edges;
    // Their active records at the start, before they are placed, and the order they are placed in.
    std::vector<RActiveEdge> started;
    std::vector<uint64_t> order;
};

struct RRaster::FiledEdges {
    std::vector<FiledEdge> entries;
};

void RRaster::resetFiledEdges()
{
    const bool keep = host && host->multiThreadedRaster() && host->backgroundThreads();
    if (keep && !m_ownFiledEdges)
        m_ownFiledEdges = new (std::nothrow) FiledEdges;
    if (m_ownFiledEdges) {
        // The band workers read the last paint's entries: this paint's, filed one by one over the
        // same memory, would each wait for their line to come back.
        std::vector<FiledEdge>& entries = m_ownFiledEdges->entries;
        RasterBlockPool::claimLines(entries.data(), entries.size() * sizeof(FiledEdge));
        entries.clear();
    }
    m_filedEdges = keep ? m_ownFiledEdges : nullptr;
}

void RRaster::fileEdgeEntry(REdge* edge, int32_t bucket)
{
    try {
        m_ownFiledEdges->entries.push_back({ edge, bucket, edge->anchor2y });
    } catch (const std::bad_alloc&) {
        m_filedEdges = nullptr;
    }
}

const RRaster::FiledEdge* RRaster::filedEdges(size_t& count) const
{
    count = m_filedEdges ? m_filedEdges->entries.size() : 0;
    return m_filedEdges ? m_filedEdges->entries.data() : nullptr;
}

void RRaster::releaseFiledEdges()
{
    m_filedEdges = nullptr;
    delete m_ownFiledEdges;
    m_ownFiledEdges = nullptr;
}

bool RRaster::collectEdgesAbove(int32_t firstRow, int32_t startRow)
{
    if (m_edgesAbove)
        m_edgesAbove->edges.clear();
    const int32_t rows = buckets ? std::min(rowCount, bucketCapacity) : 0;
    const int32_t end = std::min(startRow - clip.ymin, rows);
    int32_t r = std::max(firstRow - clip.ymin, 0);
    if (r >= end)
        return true;
    if (!m_edgesAbove)
        m_edgesAbove = new (std::nothrow) EdgesAbove;
    if (!m_edgesAbove)
        return false;
    std::vector<REdge*>& kept = m_edgesAbove->edges;
    try {
        size_t filedCount = 0;
        if (const FiledEdge* filed = filedEdges(filedCount)) {
            // From the filed list, in bucket order: by bucket, and in a bucket the last filed first
            // (filing puts an edge at its bucket's head). activateEdgesAbove reuses the keys' array.
            std::vector<uint64_t>& keys = m_edgesAbove->order;
            keys.clear();
            for (size_t i = 0; i < filedCount; ++i) {
                const FiledEdge& entry = filed[i];
                if (entry.bucket >= r && entry.bucket < end && startRow < entry.bottom)
                    keys.push_back(uint64_t { static_cast<uint32_t>(entry.bucket) } << 32
                        | (UINT32_MAX - static_cast<uint32_t>(i)));
            }
            std::sort(keys.begin(), keys.end());
            kept.reserve(keys.size());
            for (const uint64_t key : keys)
                kept.push_back(filed[UINT32_MAX - static_cast<uint32_t>(key)].edge);
        } else {
            for (; r < end; ++r) {
                for (REdge* edge = buckets[r]; edge; edge = edge->bucketNext) {
                    if (startRow < edge->anchor2y)
                        kept.push_back(edge);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // Without the list the band activates from the buckets and takes the general path.
        kept.clear();
        delete m_edgesAbove;
        m_edgesAbove = nullptr;
        return false;
    }
    return true;
}

void RRaster::activateEdgesAbove(int32_t firstRow, int32_t startRow)
{
    if (firstRow >= startRow)
        return;
    if (!m_edgesAbove) {
        for (int32_t row = firstRow; row < startRow; ++row) {
            currentRow = row;
            activateEdges(startRow);
        }
        return;
    }
    // As one bucket, placed in order of x at the start (the same x in bucket order): each edge goes
    // after the one placed before it, where a walk in bucket order would move the rest of the list
    // for every edge.
    std::vector<RActiveEdge>& started = m_edgesAbove->started;
    std::vector<uint64_t>& order = m_edgesAbove->order;
    started.clear();
    order.clear();
    try {
        started.reserve(m_edgesAbove->edges.size());
        order.reserve(m_edgesAbove->edges.size());
    } catch (const std::bad_alloc&) {
        for (REdge* edge : m_edgesAbove->edges)
            activateEdge(edge, startRow);
        activeEdges->endBucket();
        currentRow = startRow - 1;
        return;
    }
    for (REdge* edge : m_edgesAbove->edges) {
        RActiveEdge active;
        if (startEdge(edge, startRow, active)) {
            // The x (biased to sort as unsigned) above the edge's place in bucket order.
            order.push_back(uint64_t { static_cast<uint32_t>(active.x) ^ 0x80000000u } << 32 | started.size());
            started.push_back(active);
        }
    }
    std::sort(order.begin(), order.end());
    for (const uint64_t key : order)
        activeEdges->addFromBucket(started[static_cast<uint32_t>(key)]);
    activeEdges->endBucket();
    currentRow = startRow - 1;
}

const REdge* const* RRaster::edgesAbove(int32_t& count) const
{
    count = m_edgesAbove ? static_cast<int32_t>(m_edgesAbove->edges.size()) : 0;
    return count ? m_edgesAbove->edges.data() : nullptr;
}

void RRaster::releaseEdgesAbove()
{
    delete m_edgesAbove;
    m_edgesAbove = nullptr;
}

void RRaster::sortActiveEdges()
{
    if (!orderChanged)
        return;
    orderChanged = 0;
    activeEdges->sort();
}

} // namespace tapestry

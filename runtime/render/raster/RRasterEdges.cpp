// The raster's active edge list: activation of a row's bucket, classification and sorting.
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"

#include <algorithm>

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

void RRaster::activateEdges(int32_t row)
{
    int32_t index = currentRow - clip.ymin;
    if (!buckets || index < 0 || index >= rowCount || index >= bucketCapacity)
        return;
    auto activate = [&](REdge* edge) {
        if (row >= edge->anchor2y || !edge->fill1 || !edge->fill1->raster)
            return;
        RColor* fill1 = edge->fill1->cloneForRaster(this);
        RColor* fill2 = edge->fill2 ? edge->fill2->cloneForRaster(this) : nullptr;
        if (!fill1 || (edge->fill2 && !fill2))
            return;
        RActiveEdge active;
        active.setup(*this, *edge, row, factor == 1);
        active.fill1 = fill1;
        active.fill2 = fill2;
        active.slot1 = m_slotPaint ? fillSlot(edge->fill1, fill1) : 0;
        active.slot2 = m_slotPaint && fill2 ? fillSlot(edge->fill2, fill2) : 0;
        int cls = classifyEdge(*edge, factor - 1);
        active.counter = static_cast<int8_t>(cls);
        ++classCounters[cls];
        activeEdges->addFromBucket(active);
    };
    int32_t count = 0;
    int32_t available = 0;
    if (REdge* const* listed = listedBucket(index, count, available)) {
        // Each edge fetched a few edges ahead, and the first edges of the buckets that follow before
        // this row's pass, so that they are at hand when their row comes.
        constexpr int32_t kFetchAhead = 4;
        for (int32_t k = 0; k < count; ++k) {
            if (k + kFetchAhead < count)
                __builtin_prefetch(listed[k + kFetchAhead]);
            activate(listed[k]);
        }
        for (int32_t k = count; k < std::min(count + 3 * kFetchAhead, available); ++k)
            __builtin_prefetch(listed[k]);
    } else {
        for (REdge* edge = buckets[index]; edge; edge = edge->bucketNext)
            activate(edge);
    }
    activeEdges->endBucket();
}

void RRaster::sortActiveEdges()
{
    if (!orderChanged)
        return;
    orderChanged = 0;
    activeEdges->sort();
}

} // namespace tapestry

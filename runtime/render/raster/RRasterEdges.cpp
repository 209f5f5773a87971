// The raster's active edge list: activation of a row's bucket, classification and sorting.
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"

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
    for (REdge* edge = buckets[index]; edge; edge = edge->bucketNext) {
        if (row >= edge->anchor2y || !edge->fill1 || !edge->fill1->raster)
            continue;
        RColor* fill1 = edge->fill1->cloneForRaster(this);
        RColor* fill2 = edge->fill2 ? edge->fill2->cloneForRaster(this) : nullptr;
        if (!fill1 || (edge->fill2 && !fill2))
            continue;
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

// The raster's active edge list: activation of a row's bucket, classification and sorting.
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"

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

void RRaster::insertActiveEdge(RActiveEdge* edge, RActiveEdge*& searchFrom)
{
    RActiveEdge* at = searchFrom ? searchFrom : edgeHead;
    searchFrom = edge;
    if (!at) {
        linkActiveEdgeAfter(edge, nullptr);
        return;
    }
    // Edges of one bucket arrive roughly in x order: start from the last one inserted.
    if (at->x < edge->x) {
        while (at->x < edge->x && at->next)
            at = at->next;
    } else {
        while (at->prev && at->x > edge->x)
            at = at->prev;
    }
    linkActiveEdgeAfter(edge, edge->x >= at->x ? at : at->prev);
}

void RRaster::linkActiveEdgeAfter(RActiveEdge* edge, RActiveEdge* at)
{
    edge->prev = at;
    edge->next = at ? at->next : edgeHead;
    if (edge->next)
        edge->next->prev = edge;
    if (at)
        at->next = edge;
    else
        edgeHead = edge;
}

void RRaster::unlinkActiveEdge(RActiveEdge* edge)
{
    if (edge->prev)
        edge->prev->next = edge->next;
    else
        edgeHead = edge->next;
    if (edge->next)
        edge->next->prev = edge->prev;
    edge->next = edge->prev = nullptr;
}

void RRaster::activateEdges(int32_t row)
{
    int32_t index = currentRow - clip.ymin;
    if (!buckets || !edgeAllocator || index < 0 || index >= rowCount || index >= bucketCapacity)
        return;
    RActiveEdge* searchFrom = nullptr;
    for (REdge* edge = buckets[index]; edge; edge = edge->bucketNext) {
        if (row >= edge->anchor2y || !edge->fill1 || !edge->fill1->raster)
            continue;
        RColor* fill1 = edge->fill1->cloneForRaster(this);
        RColor* fill2 = edge->fill2 ? edge->fill2->cloneForRaster(this) : nullptr;
        if (!fill1 || (edge->fill2 && !fill2))
            continue;
        RActiveEdge* active = edgeAllocator->allocateEdge();
        if (!active)
            return;
        active->setup(*this, *edge, row, factor == 1);
        active->fill1 = fill1;
        active->fill2 = fill2;
        int cls = classifyEdge(*edge, factor - 1);
        active->counter = static_cast<int8_t>(cls);
        ++classCounters[cls];
        insertActiveEdge(active, searchFrom);
    }
}

void RRaster::sortActiveEdges()
{
    if (!orderChanged)
        return;
    orderChanged = 0;
    RActiveEdge* edge = edgeHead ? edgeHead->next : nullptr;
    while (edge) {
        RActiveEdge* following = edge->next;
        if (edge->x < edge->prev->x) {
            RActiveEdge* at = edge->prev;
            unlinkActiveEdge(edge);
            // Back to the last record whose x is not above this one (equal x keep their order).
            while (at && at->x > edge->x)
                at = at->prev;
            linkActiveEdgeAfter(edge, at);
        }
        edge = following;
    }
}

} // namespace tapestry

/*
 * Turns line segments into edge records and links them at the head of a caller's chain, so the
 * chain runs newest first.
 */
#include "runtime/render/raster/REdge.h"

#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/StrokeOutliner.h"

#include <utility>

namespace tapestry {

REdge* REdge::addLine(SPOINT start, SPOINT end, RColor* fill, uint8_t rule, bool keepHorizontal, REdge** head,
    REdgeAllocator* allocator, StrokeOutliner* outliner)
{
    // Taken before any reordering, so the outliner gets the segment in its drawn direction; head
    // and allocator stay untouched.
    if (outliner) {
        QuadraticCurve segment;
        segment.initLine(start, end);
        outliner->addCurve(segment);
        return nullptr;
    }
    if (start.y == end.y && !keepHorizontal)
        return nullptr;
    int8_t dir = 1;
    // From (5, 9) to (2, 3) becomes (2, 3) to (5, 9) with dir -1; a kept horizontal line stays as
    // drawn with dir 1.
    if (end.y < start.y) {
        std::swap(start, end);
        dir = -1;
    }
    QuadraticCurve line;
    line.initLine(start, end);
    return push(head, allocator, line, fill, nullptr, rule, dir);
}

REdge* REdge::push(REdge** head, REdgeAllocator* allocator, const QuadraticCurve& segment, RColor* fill1, RColor* fill2,
    uint8_t rule, int8_t dir)
{
    // A null allocator counts as an exhausted one, and the chain is left unchanged.
    REdge* edge = allocator ? allocator->allocateEdge() : nullptr;
    if (!edge)
        return nullptr;
    *edge = {};
    // The clearing above leaves tag and width at 0; REdgeBuilder::emit sets them after the push.
    edge->anchor1x = segment.anchor1.x;
    edge->anchor1y = segment.anchor1.y;
    edge->controlx = segment.control.x;
    edge->controly = segment.control.y;
    edge->anchor2x = segment.anchor2.x;
    edge->anchor2y = segment.anchor2.y;
    edge->isLine = segment.isLine;
    edge->rule = rule;
    edge->dir = dir;
    edge->fill1 = fill1;
    edge->fill2 = fill2;
    edge->next = *head;
    *head = edge;
    return edge;
}

} // namespace tapestry

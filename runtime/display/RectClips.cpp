/*
 * Recovers rectangles from edge lists by comparing coordinates, for clips and for solid fills
 * alike. Each clip fill is traced to the node whose fill list starts with it, and the edges of
 * that node's subtree give one rectangle, which is intersected with those of the other clips on
 * the chain. The direct fill checks all of a node's edges and resolves its clips before it draws,
 * so a node refused at those steps reaches the rasterizer untouched. Results travel through
 * reference and pointer arguments; nothing is kept between calls.
 */
#include "runtime/display/RectClips.h"

#include "runtime/display/RenderPass.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/raster/IGPUCompositing.h"
#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/RenderContext.h"

#include <algorithm>

namespace tapestry {

namespace {

bool isStraightVertical(const REdge& edge) { return edge.isLine && edge.anchor1x == edge.anchor2x; }

// The rectangle of a list of exactly two straight vertical edges, or false.
bool rectOfEdgePair(const REdge* edges, SRECT& out)
{
    if (!edges || !edges->next || edges->next->next)
        return false;
    const REdge& first = *edges;
    const REdge& second = *edges->next;
    if (!isStraightVertical(first) || !isStraightVertical(second))
        return false;
    // SRECT lists both x values before the y values: xmin, xmax, ymin, ymax.
    out = { std::min(first.anchor1x, second.anchor1x), std::max(first.anchor1x, second.anchor1x),
        std::min(first.anchor1y, first.anchor2y), std::max(first.anchor1y, first.anchor2y) };
    return true;
}

// Shared borders count as inside, so two equal rectangles each hold the other.
bool rectInside(const SRECT& outer, const SRECT& inner)
{
    return outer.xmin <= inner.xmin && inner.xmax <= outer.xmax && outer.ymin <= inner.ymin && inner.ymax <= outer.ymax;
}

// Null and the chain's end marker both stop a walk along the clips; the marker is ruled out before
// the type is read.
bool isClipFill(const RColor* fill) { return fill && !RColor::isClipChainEnd(fill) && fill->type == RColor::kClip; }

// Whether the candidate produced the clip fill: a mask or a clip layer whose fill list starts with it.
bool producesClip(const SObject* candidate, const RColor* clip)
{
    if (!candidate)
        return false;
    bool isMask = candidate->maskPartner() && (candidate->flags() & SObject::kIsMask);
    return (isMask || candidate->clipDepth()) && candidate->fills == clip;
}

// The node that produced the clip fill, searched from the node up through its ancestors: a masked
// ancestor's mask or, when asked, a clip layer before an ancestor among its siblings. Null when none.
const SObject* findClipProducer(const SObject* node, const RColor* clip, bool acceptSiblingClips)
{
    for (const SObject* level = node; level; level = level->parent()) {
        const SObject* mask = level->maskPartner();
        if (mask && !(level->flags() & SObject::kIsMask)) {
            if (producesClip(mask, clip))
                return mask;
            // A masked level is compared with its own mask alone; the search then moves on to the
            // parent without looking at siblings.
            continue;
        }
        if (!acceptSiblingClips || !level->parent())
            continue;
        // Stopping at level leaves out the clip layers that come after it in the sibling list.
        for (const SObject* sibling = level->parent()->firstChild(); sibling && sibling != level;
             sibling = sibling->nextSibling()) {
            if (sibling->clipDepth() && producesClip(sibling, clip))
                return sibling;
        }
    }
    return nullptr;
}

uint32_t colourWord(const RColor& fill)
{
    const RGBI& c = fill.current;
    return (c.alpha() & 0xff) << 24 | (c.red() & 0xff) << 16 | (c.green() & 0xff) << 8 | (c.blue() & 0xff);
}

// Rounds to the nearest pixel, halves upwards: with factor 4, 5 gives 7 / 4 = 1 and 6 gives 8 / 4
// = 2. The division truncates towards zero, so negative values round differently; the caller
// raises negative minimums to 0.
int32_t toPixel(int32_t v, int32_t factor) { return (v + factor / 2) / factor; }

} // namespace

// With no clip on the chain, a null rect answers 1 but an empty rect answers 0, which is why
// fillSolidRects calls this only when there is a clip.
int RectClips::findRectClip(SObject* node, const RRaster& raster, RColor* layer, SRECT* rect, bool acceptSiblingClips)
{
    // An empty rectangle given takes the first clip; one that clips to nothing stays empty.
    bool takeFirst = rect && rect->isEmpty();
    for (RColor* clip = layer; isClipFill(clip); clip = clip->clipChain) {
        const SObject* producer = findClipProducer(node, clip, acceptSiblingClips);
        if (!producer)
            return 0;
        SRECT clipRect = SRECT::empty();
        int32_t exact = 0;
        // Both answers are needed: a producer whose subtree has no edges returns 1 but leaves
        // exact at 0.
        if (!rectFromClipEdges(producer, exact, clipRect) || !exact)
            return 0;
        clipRect.shiftRight(raster.factor);
        if (clipRect.isEmpty())
            return 0;
        if (rect) {
            if (takeFirst)
                *rect = clipRect;
            else
                intersectRect(*rect, clipRect, *rect);
            takeFirst = false;
            if (rect->isEmpty())
                return 0;
        }
    }
    return rect ? !rect->isEmpty() : 1;
}

// The recursion shares exact and rect, so callers start with 0 and an empty rectangle. After x 0
// to 100, a pair at 50 to 150 of the same height clears exact and widens rect to 0 to 150; a later
// pair at 0 to 200 holds all of that and sets exact again.
int RectClips::rectFromClipEdges(const SObject* node, int32_t& exact, SRECT& rect)
{
    if (node->edges) {
        SRECT pair;
        if (!rectOfEdgePair(node->edges, pair)) {
            exact = 0;
            return 0;
        }
        if (rect.isEmpty()) {
            rect = pair;
            exact = 1;
        } else {
            if (!rectInside(pair, rect) && !rectInside(rect, pair))
                exact = 0;
            if (rectInside(pair, rect))
                exact = 1;
            SRECT::unionOf(rect, rect, pair);
        }
    }
    for (const SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (!rectFromClipEdges(child, exact, rect))
            return 0;
    }
    return 1;
}

void RectClips::unionEdgeBounds(const SObject* node, SRECT& rect)
{
    for (const REdge* edge = node->edges; edge; edge = edge->next) {
        QuadraticCurve curve;
        curve.set(
            { edge->anchor1x, edge->anchor1y }, { edge->controlx, edge->controly }, { edge->anchor2x, edge->anchor2y });
        // The flag is carried over separately because set() receives only the three points.
        curve.isLine = edge->isLine;
        SRECT::unionOf(rect, rect, curve.bounds());
    }
    for (const SObject* child = node->firstChild(); child; child = child->nextSibling())
        unionEdgeBounds(child, rect);
}

int RectClips::fillSolidRects(SObject* node, RRaster& raster, RColor* layer, const RenderContext& context)
{
    IGPUCompositing* drawing = raster.target ? raster.target->drawingInterface() : nullptr;
    if (!node->edges || !drawing)
        return 0;

    // Every edge must belong to a pair of straight vertical edges over an unshared solid fill.
    const REdge* pairs[kMaxDirectRects];
    int32_t pairCount = 0;
    for (const REdge* edge = node->edges; edge; edge = edge->next->next) {
        const REdge* second = edge->next;
        if (!second || pairCount == kMaxDirectRects)
            return 0;
        if (!isStraightVertical(*edge) || edge->controlx != edge->anchor1x || !isStraightVertical(*second)
            || second->controlx != second->anchor1x || edge->anchor1x == second->anchor1x)
            return 0;
        if (edge->fill2 || edge->anchor1y == edge->anchor2y)
            return 0;
        if (!edge->fill1 || !second->fill1 || edge->fill1->type != RColor::kSolid
            || second->fill1->type != RColor::kSolid)
            return 0;
        // Pairs sharing a fill can describe a shape with a hole, which separate solid rectangles
        // would paint over.
        for (int32_t i = 0; i < pairCount; ++i) {
            if (pairs[i]->fill1 == edge->fill1)
                return 0;
        }
        pairs[pairCount++] = edge;
    }

    SRECT clipRect = SRECT::empty();
    bool clipped = layer && !RColor::isClipChainEnd(layer);
    if (clipped && !findRectClip(node, raster, layer, &clipRect, true))
        return 0;

    // The rectangle fill gets the colour with its transform already applied.
    RenderContext fillContext(context);
    fillContext.colorTransform = ColorTransform::identity();
    const int32_t s = raster.factor;
    const SRECT& k = raster.clip;
    // Runs from the last pair to the first, so where rectangles overlap the earlier pair in the
    // list is painted later.
    for (int32_t i = pairCount - 1; i >= 0; --i) {
        const REdge& first = *pairs[i];
        const REdge& second = *first.next;
        int32_t x0 = std::min(first.anchor1x, second.anchor1x);
        int32_t x1 = std::max(first.anchor1x, second.anchor1x);
        // Takes one edge's end and the other's start, counting on both running the same way: two
        // edges from y 0 to 80 give min(80, 0) = 0 and max(80, 0) = 80.
        int32_t y0 = std::min(first.anchor2y, second.anchor1y);
        int32_t y1 = std::max(first.anchor2y, second.anchor1y);
        if (x1 <= k.xmin || x0 >= k.xmax || y1 <= k.ymin || y0 >= k.ymax)
            continue;
        // Clamps in raster units before rounding: with factor 4 and a clip of 0 to 40, x from 10
        // to 50 becomes 10 to 40, then pixels 3 to 10.
        SRECT pixels = { toPixel(std::clamp(x0, k.xmin, k.xmax), s), toPixel(std::clamp(x1, k.xmin, k.xmax), s),
            toPixel(std::clamp(y0, k.ymin, k.ymax), s), toPixel(std::clamp(y1, k.ymin, k.ymax), s) };
        // Thin rectangles can round to no width: with factor 4, edges at 6 and 9 both land on
        // pixel 2.
        if (pixels.xmin == pixels.xmax || pixels.ymin == pixels.ymax)
            continue;
        pixels.xmin = std::max(pixels.xmin, 0);
        pixels.ymin = std::max(pixels.ymin, 0);
        pixels.xmax = std::min(pixels.xmax, raster.target->width());
        pixels.ymax = std::min(pixels.ymax, raster.target->height());
        if (clipped) {
            intersectRect(pixels, clipRect, pixels);
            // A rectangle wholly outside the clip shows nothing; the others are still drawn here.
            if (pixels.isEmpty())
                continue;
        }
        // An all-zero word is fully transparent and is skipped only while no blend is active.
        uint32_t colour = colourWord(*first.fill1);
        if (!colour && !context.blendStack.depth())
            continue;
        RenderPass::paintAndRestoreClips(node, raster, clipped ? layer : nullptr);
        if (!drawing->fillRect(pixels.xmin, pixels.ymin, pixels.xmax, pixels.ymax, colour, fillContext))
            return 0;
    }
    // Also reached when every rectangle was skipped, as nothing is then left for the rasterizer to
    // show.
    return 1;
}

} // namespace tapestry

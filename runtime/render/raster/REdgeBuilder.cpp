#include "runtime/render/raster/REdgeBuilder.h"

#include "runtime/render/raster/QuadraticCurve.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RasterAllocators.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry {

namespace {

QuadraticCurve toCurve(const EdgeSegment& s) { return { { s.x0, s.y0 }, { s.cx, s.cy }, { s.x1, s.y1 }, s.isLine }; }

// Whether every coordinate fits in 16 signed bits: each shifted by 2^15 lands in [0, 0xffff] exactly
// when it fits, so the shifted values fit together when their bitwise or does.
bool allFit16(const EdgeSegment& s)
{
    auto shifted = [](int32_t v) { return static_cast<uint32_t>(v) + 0x8000u; };
    return (shifted(s.x0) | shifted(s.y0) | shifted(s.cx) | shifted(s.cy) | shifted(s.x1) | shifted(s.y1)) <= 0xffffu;
}

int64_t span3(int32_t a, int32_t b, int32_t c)
{
    return static_cast<int64_t>(std::max({ a, b, c })) - std::min({ a, b, c });
}

void uniteInto(RColor* fill, int index, const SRECT& rect, bool anyType)
{
    if (!fill || (!anyType && fill->type != RColor::kBitmap && fill->type != RColor::kGradient))
        return;
    SRECT* pair = fill->bounds();
    if (pair)
        SRECT::unionOf(pair[index], pair[index], rect);
}

} // namespace

void REdgeBuilder::init(int32_t contentVersion, REdgeAllocator* edgeAllocator, REdge** edgeHead)
{
    version = contentVersion;
    mode = 0;
    matrix.setFixedIdentity();
    hasMatrix = 0;
    allocator = edgeAllocator;
    exactEdges = false;
    fill1 = nullptr;
    fill2 = nullptr;
    rule = 0;
    tag = 0;
    edgeWidth = 0;
    edges = edgeHead;
    depth = 0;
    edgesLeft = nullptr;
}

void REdgeBuilder::addCurve(const EdgeSegment& segment)
{
    if (exactEdges) {
        trackBounds(segment);
        if (!(mode & kBoundsOnly))
            emit(segment, 1);
        return;
    }
    addPiece(segment);
}

void REdgeBuilder::addSplit(const EdgeSegment& segment, int32_t t)
{
    // Pieces beyond the recursion limit, or once the node's records are used up, are dropped.
    if (depth >= kMaxDepth || (edgesLeft && *edgesLeft <= 0))
        return;
    QuadraticCurve first;
    QuadraticCurve second;
    QuadraticCurve whole = toCurve(segment);
    if (t < 0)
        whole.splitHalf(first, second);
    else
        whole.splitAt(t, first, second);
    ++depth;
    addPiece(EdgeSegment::fromCurve(first));
    addPiece(EdgeSegment::fromCurve(second));
    --depth;
}

void REdgeBuilder::addPiece(const EdgeSegment& input)
{
    EdgeSegment s = input;
    int8_t dir = 1;
    if (s.y1 < s.y0) {
        std::swap(s.x0, s.x1);
        std::swap(s.y0, s.y1);
        dir = -1;
    }
    int32_t ya = s.y0;
    int32_t yb = s.y1;
    if (s.isLine) {
        if (version <= 12
            && (std::llabs(static_cast<int64_t>(s.y1) - s.y0) > 0x8000
                || std::llabs(static_cast<int64_t>(s.x1) - s.x0) > 0x8000)) {
            addSplit(input, -1);
            return;
        }
    } else {
        // Pieces are cut from the segment as it came, so that each keeps the direction it runs in.
        if (s.cy < ya - 2 || s.cy > yb + 2) {
            // Cut at the y extremum so that both parts are y-monotonic.
            int64_t numerator = static_cast<int64_t>(input.y0) - input.cy;
            int64_t denominator = numerator - input.cy + static_cast<int64_t>(input.y1);
            int64_t t = denominator ? numerator * 65536 / denominator : 0x8000;
            addSplit(input, static_cast<int32_t>(std::clamp<int64_t>(t, 0, 0x10000)));
            return;
        }
        s.cy = std::clamp(s.cy, ya, yb);
        int64_t height = static_cast<int64_t>(yb) - ya;
        if (height > kMaxRows || (version > 7 && span3(s.x0, s.cx, s.x1) > kMaxRows)) {
            addSplit(input, -1);
            return;
        }
    }
    if (ya == yb)
        return;
    // Bounds are tracked out of line, only in the modes that ask for them.
    if (mode & kAnyBounds)
        trackBounds(s);
    if (mode & kBoundsOnly)
        return;
    if (version <= 12 && !allFit16(s)) {
        addBeyond16(input, s, dir);
        return;
    }
    emit(s, dir);
}

// Out of the per-piece path: only pieces past the 16-bit coordinates of older content come here
// (dropped, pinned to the limit as a vertical edge, or halved).
__attribute__((noinline)) void REdgeBuilder::addBeyond16(const EdgeSegment& input, const EdgeSegment& s, int8_t dir)
{
    int32_t ya = s.y0;
    int32_t yb = s.y1;
    SRECT box = toCurve(s).bounds();
    if (box.ymax < kLimitLow || box.ymin >= -kLimitLow)
        return;
    if (box.xmax < kLimitLow || box.xmin > kLimitHigh) {
        int32_t x = box.xmax < kLimitLow ? kLimitLow : kLimitHigh;
        int32_t top = std::max(ya, kLimitLow);
        int32_t bottom = std::min(yb, kLimitHigh);
        if (top >= bottom)
            return;
        EdgeSegment vertical { x, top, x, top + ((bottom - top) >> 1), x, bottom, 1 };
        emit(vertical, dir);
        return;
    }
    // Bounds were counted for the whole; the halves only emit.
    uint32_t saved = mode;
    mode &= ~kAnyBounds;
    addSplit(input, -1);
    mode = saved;
}

__attribute__((noinline)) void REdgeBuilder::trackBounds(const EdgeSegment& segment)
{
    if (!(mode & kAnyBounds))
        return;
    QuadraticCurve c = toCurve(segment);
    if (hasMatrix) {
        matrix.transformPoint(c.anchor1, c.anchor1);
        matrix.transformPoint(c.control, c.control);
        matrix.transformPoint(c.anchor2, c.anchor2);
    }
    SRECT box;
    c.tightBounds(box);
    for (RColor* fill : { fill1, fill2 }) {
        if (mode & kSecondBounds)
            uniteInto(fill, 1, box, false);
        if (mode & kFirstBounds)
            uniteInto(fill, 0, box, false);
        if (mode & kFirstBoundsAll)
            uniteInto(fill, 0, box, true);
    }
}

void REdgeBuilder::emit(const EdgeSegment& s, int8_t dir)
{
    if (edgesLeft) {
        if (*edgesLeft <= 0)
            return;
        --*edgesLeft;
    }
    QuadraticCurve curve = toCurve(s);
    if (!curve.isLine) {
        int64_t a = std::llabs(((static_cast<int64_t>(s.x0) + s.x1) >> 1) - s.cx);
        int64_t b = std::llabs(((static_cast<int64_t>(s.y0) + s.y1) >> 1) - s.cy);
        curve.isLine = a + b - std::min(a, b) / 2 < 2;
    }
    if (REdge* edge = REdge::push(edges, allocator, curve, fill1, fill2, rule, dir)) {
        edge->tag = tag;
        edge->width = edgeWidth;
    }
}

} // namespace tapestry

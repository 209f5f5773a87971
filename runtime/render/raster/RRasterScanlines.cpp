// The raster's scanline loop: row stepping, the crossing handlers that keep the depth-ordered active
// fill list, and the painting of the intervals between crossings.
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kChunk = 256;

bool isTransparent(const RColor* fill) { return fill->blendMode != 0 || fill->layers; }

} // namespace

void RRaster::renderScanlines(int32_t firstEdgeRow, int32_t startRow, int32_t endRow)
{
    orderChanged = 1;
    for (int32_t row = firstEdgeRow; row < startRow; ++row) {
        currentRow = row;
        activateEdges(startRow);
    }
    if (factor == 1) {
        for (int32_t row = startRow; row < endRow; ++row) {
            currentRow = row;
            activateEdges(row);
            sortActiveEdges();
            rowStep();
        }
    }
    edgeHead = nullptr;
}

void RRaster::setRow(int32_t row)
{
    rowIndex = row;
    int32_t height = static_cast<int32_t>(targetHeight.get());
    // Rows outside the target have no address: nothing is written for them.
    if (!pixels || row < 0 || row >= height) {
        rowPtr = nullptr;
        return;
    }
    int32_t stored = bottomUp ? height - 1 - row : row;
    rowPtr = pixels + static_cast<ptrdiff_t>(stored) * rowBytes;
    if (target && target->hasPixelBufferBacking()) {
        int32_t bytes = pixelFormat.get() == 0 ? 2 : 4;
        int32_t x0 = target->backingColumnMin();
        int32_t x1 = target->backingColumnMax();
        if (x1 > x0)
            std::memset(rowPtr + static_cast<ptrdiff_t>(x0 + rowOffset) * bytes, 0, static_cast<size_t>(x1 - x0) * bytes);
    }
}

void RRaster::clearActiveFills()
{
    for (RColor* fill = activeTop; fill;) {
        RColor* following = fill->activeNext;
        fill->visible = 0;
        fill->activeNext = fill->activePrev = nullptr;
        fill = following;
    }
    activeTop = activeBottom = nullptr;
}

void RRaster::rowStep()
{
    setRow(currentRow);
    clearActiveFills();
    for (RActiveEdge* edge = edgeHead; edge;) {
        RActiveEdge* following = edge->next;
        switch (edge->rule) {
        case REdge::kTwoFill:
            crossTwoFill(*edge);
            break;
        case REdge::kEvenOdd:
            crossEvenOdd(*edge);
            break;
        default:
            crossWinding(*edge);
            break;
        }
        if (currentRow + 1 >= edge->ymax) {
            unlinkActiveEdge(edge);
            --classCounters[edge->counter];
        } else if (edge->advance(currentRow)) {
            orderChanged = 1;
        }
        edge = following;
    }
    clearActiveFills();
}

bool RRaster::isClippedOut(const RColor* fill) const
{
    for (const RColor* clipFill = fill->clipChain; clipFill && !RColor::isClipChainEnd(clipFill);
         clipFill = clipFill->clipChain) {
        if (!clipFill->visible)
            return true;
    }
    return false;
}

bool RRaster::isExposed(const RColor* fill) const
{
    for (const RColor* above = activeTop; above && above != fill; above = above->activeNext) {
        if (above->isOpaque())
            return false;
    }
    return true;
}

void RRaster::removeFill(RColor* fill, int32_t x)
{
    if (isExposed(fill))
        emitRun(x);
    if (fill->activePrev)
        fill->activePrev->activeNext = fill->activeNext;
    else if (activeTop == fill)
        activeTop = fill->activeNext;
    if (fill->activeNext)
        fill->activeNext->activePrev = fill->activePrev;
    else if (activeBottom == fill)
        activeBottom = fill->activePrev;
    fill->activeNext = fill->activePrev = nullptr;
    fill->visible = 0;
}

void RRaster::insertFill(RColor* fill, int32_t x)
{
    if (activeBottom && activeBottom->order >= fill->order) {
        if (isExposed(nullptr))
            emitRun(x);
        fill->activePrev = activeBottom;
        fill->activeNext = nullptr;
        activeBottom->activeNext = fill;
        activeBottom = fill;
        fill->insertHint = fill->activePrev;
        return;
    }
    // Below the last fill of higher order; hidden (no emit) when one of those is opaque.
    bool hidden = false;
    RColor* above = nullptr;
    for (RColor* walk = activeTop; walk && walk->order > fill->order; walk = walk->activeNext) {
        hidden = hidden || walk->isOpaque();
        above = walk;
    }
    if (!hidden)
        emitRun(x);
    fill->activePrev = above;
    fill->activeNext = above ? above->activeNext : activeTop;
    if (fill->activeNext)
        fill->activeNext->activePrev = fill;
    else
        activeBottom = fill;
    if (above)
        above->activeNext = fill;
    else
        activeTop = fill;
    fill->insertHint = fill->activePrev;
}

void RRaster::toggleFill(RColor* fill, int32_t x)
{
    if (fill->visible) {
        removeFill(fill, x);
    } else {
        insertFill(fill, x);
        fill->visible = 1;
    }
}

void RRaster::crossTwoFill(RActiveEdge& edge)
{
    toggleFill(edge.fill1, edge.x);
    // The builders give every two-fill edge both fills; a missing one is not toggled.
    if (edge.fill2)
        toggleFill(edge.fill2, edge.x);
}

void RRaster::crossEvenOdd(RActiveEdge& edge) { toggleFill(edge.fill1, edge.x); }

void RRaster::crossWinding(RActiveEdge& edge)
{
    RColor* fill = edge.fill1;
    auto count = static_cast<int8_t>(fill->visible);
    if (count) {
        count = static_cast<int8_t>(count + edge.dir);
        if (!count)
            removeFill(fill, edge.x);
        else
            fill->visible = static_cast<uint8_t>(count);
        return;
    }
    // An edge without a direction adds nothing to the winding count.
    if (!edge.dir)
        return;
    insertFill(fill, edge.x);
    fill->visible = static_cast<uint8_t>(edge.dir);
}

void RRaster::emitRun(int32_t x)
{
    int32_t old = lastX;
    lastX = x;
    if (!activeTop)
        return;
    int32_t x0 = std::max(old >> pixelShift, targetBounds.xmin);
    int32_t x1 = std::min(x >> pixelShift, targetBounds.xmax);
    if (x0 >= x1)
        return;
    RColor* stack[kMaxLayerFills];
    int32_t limit = pixelShift ? maxLayers : kMaxLayerFills;
    int32_t count = 0;
    for (RColor* fill = activeTop; fill; fill = fill->activeNext) {
        if (fill->type == RColor::kClip || isClippedOut(fill))
            continue;
        if (count < limit)
            stack[count++] = fill;
        else
            stack[limit - 1] = fill;
        if (fill->isOpaque())
            break;
    }
    if (!count)
        return;
    if (isTransparent(stack[0]))
        composeStack(x0, x1, stack, count);
    else
        stack[0]->drawRun(stack[0], x0, x1, 1);
}

void RRaster::composeStack(int32_t x0, int32_t x1, RColor* const* stack, int32_t count)
{
    if (count <= 0 || !writeSpan)
        return;
    RGBI span[kChunk];
    RColor* bottom = stack[count - 1];
    for (int32_t start = x0; start < x1; start += kChunk) {
        int32_t end = std::min(start + kChunk, x1);
        int32_t n = end - start;
        int32_t applyFrom = count - 1;
        if (isTransparent(bottom) || bottom->type == RColor::kGlyphSubpixel) {
            if (bottom->type == RColor::kClear)
                std::fill_n(span, n, RGBI { 0, 0 });
            else if (readSpan)
                readSpan(this, start, end, span);
        } else if (bottom->type == RColor::kSolid) {
            // The solid colour and the solid fills directly above it fold into one colour.
            RGBI colour = bottom->current;
            applyFrom = count - 2;
            while (applyFrom >= 0 && stack[applyFrom]->type == RColor::kSolid && !stack[applyFrom]->layers) {
                colour = composeOver(stack[applyFrom]->current, colour);
                --applyFrom;
            }
            std::fill_n(span, n, colour);
        }
        for (int32_t i = applyFrom; i >= 0; --i)
            stack[i]->compositeSpan(stack[i], start, end, span);
        writeSpan(this, start, end, span, 0);
    }
}

} // namespace tapestry

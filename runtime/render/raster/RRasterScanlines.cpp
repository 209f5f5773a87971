// The raster's scanline loop: row stepping and the crossing handlers that keep the depth-ordered
// active fill list.
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/ActiveFillIndex.h"
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RRasterScanlineParts.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/SolidStackColours.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tapestry {

void RRaster::renderScanlines(int32_t firstEdgeRow, int32_t startRow, int32_t endRow)
{
    // A band's start is timed for the bands that would take over its rows (the clock is read only
    // in banded paints).
    const double started = bandShares ? bandClockMs() : 0;
    if (bandShares) {
        // A band that stopped short of its end (another took over its rows) left edges counted.
        std::fill_n(classCounters, 3, 0);
    }
    orderChanged = 1;
    // The fills' colours may have changed since the last paint.
    if (m_stackColours)
        m_stackColours->newPaint();
    m_opaquePaint = false;
    m_stackSlotPaint = false;
    m_belowStacksFrom = factor > 1 ? std::min(maxLayers, RRun::kStackSize) : INT32_MAX;
    m_runSubRows = std::min(factor, RRun::kMaxSubRows);
    // A band below the first row takes from the rows above it only the edges that reach its start:
    // the scans of the fills and the activation read those and the band's own rows, not every edge
    // from the top.
    const bool above = collectEdgesAbove(firstEdgeRow, startRow);
    if (factor != 1) {
        bool allOpaque = false;
        const bool aligned = !(clip.xmin & (factor - 1)) && !(clip.xmax & (factor - 1)) && above;
        size_t ownCount = 0;
        REdge* const* own = aligned ? listOwnEdges(startRow, endRow, ownCount) : nullptr;
        m_pixelRuns = aligned && onlyPlainFills(startRow, endRow, allOpaque, own, ownCount);
        m_opaqueTopSums = !linearLight && maxLayers >= 1;
        // A stack of one fill needs room for one.
        m_opaquePaint = m_pixelRuns && allOpaque && maxLayers > 0;
        // The edges activated from here on carry their fills' numbers.
        m_slotPaint = m_opaquePaint && numberFillSlots(startRow, endRow, own != nullptr);
        // Paints of plain solid fills not all opaque, whose sums are not in linear light, keep their
        // sub-rows' stacks by number.
        m_stackSlotPaint = m_pixelRuns && !allOpaque && m_belowStacksFrom > 0 && !(linearLight && factor >= 8)
            && numberStackSlots(startRow, endRow, own != nullptr);
    }
    activateEdgesAbove(firstEdgeRow, startRow);
    auto paintRows = [this](int32_t from, int32_t to) {
        if (factor == 1) {
            for (int32_t row = from; row < to; ++row) {
                currentRow = row;
                activateEdges(row);
                sortActiveEdges();
                rowStep();
            }
        } else {
            renderSupersampled(from, to);
        }
    };
    if (bandShares) {
        // A band takes its rows a few at a time, as long as no other band has taken over the rest.
        noteBandStart(bandClockMs() - started);
        int32_t from = startRow;
        int32_t to = endRow;
        while (claimBandRows(from, to))
            paintRows(from, to);
    } else {
        paintRows(startRow, endRow);
    }
    m_opaquePaint = false;
    m_slotPaint = false;
    m_stackSlotPaint = false;
    activeEdges->clear();
}

bool RRaster::onlyPlainFills(int32_t firstRow, int32_t endRow, bool& allOpaque, REdge* const* own, size_t count) const
{
    auto plain = [](const RColor* fill) {
        return !fill || (fill->type == RColor::kSolid && !fill->layers && !fill->clipChain);
    };
    auto translucent = [](const RColor* fill) { return fill && fill->blendMode != 0; };
    bool opaque = true;
    auto take = [&](const REdge* edge) {
        if (!plain(edge->fill1) || !plain(edge->fill2))
            return false;
        opaque = opaque && !translucent(edge->fill1) && !translucent(edge->fill2);
        return true;
    };
    int32_t aboveCount = 0;
    const REdge* const* above = edgesAbove(aboveCount);
    for (int32_t i = 0; i < aboveCount; ++i) {
        if (!take(above[i]))
            return false;
    }
    if (own) {
        constexpr size_t kFetchAhead = 8;
        for (size_t k = 0; k < count; ++k) {
            if (k + kFetchAhead < count)
                __builtin_prefetch(own[k + kFetchAhead]);
            if (!take(own[k]))
                return false;
        }
        allOpaque = opaque;
        return true;
    }
    const int32_t rows = buckets ? std::min(rowCount, bucketCapacity) : 0;
    for (int32_t r = std::max(firstRow - clip.ymin, 0); r < std::min(endRow - clip.ymin, rows); ++r) {
        for (const REdge* edge = buckets[r]; edge; edge = edge->bucketNext) {
            if (!take(edge))
                return false;
        }
    }
    allOpaque = opaque;
    return true;
}

int32_t RRaster::nextFilledBucketRow(int32_t row, int32_t limit) const
{
    // A band painting a few rows at a time would otherwise scan every bucket below them each time.
    int32_t last = std::min(clip.ymin + std::min(rowCount, bucketCapacity), limit);
    for (int32_t r = row + 1; r < last; ++r) {
        if (buckets[r - clip.ymin])
            return r;
    }
    return last;
}

void RRaster::renderSupersampled(int32_t startRow, int32_t endRow)
{
    const int32_t n = factor;
    int32_t row = startRow;
    while (row < endRow) {
        currentRow = row;
        activateEdges(row);
        if (n <= 4 && !classCounters[2] && buckets) {
            int32_t until = std::min(nextFilledBucketRow(row, endRow), endRow) & ~(n - 1);
            if (row < until) {
                // Only pixel-aligned vertical edges: paint whole pixel rows at pixel resolution.
                sortActiveEdges();
                pixelShift = n / 2;
                factor = 1;
                if (classCounters[1]) {
                    for (int32_t r = row; r < until; r += n) {
                        currentRow = r;
                        skipRows(true, r + n);
                    }
                } else {
                    skipRows(false, until);
                    if (target && target->hasPixelBufferBacking()) {
                        for (int32_t r = row; r < until; r += n)
                            setRow(r >> pixelShift);
                    }
                }
                currentRow = until;
                pixelShift = 0;
                factor = n;
                row = until;
                continue;
            }
        }
        for (int32_t sub = 0; sub < n; ++sub) {
            if (sub) {
                currentRow = row + sub;
                activateEdges(currentRow);
            }
            sortActiveEdges();
            rowStep();
        }
        if (m_stackSlotPaint)
            resolveStackRow();
        else
            resolveRow();
        row += n;
        if (runAllocator)
            runAllocator->rewind();
        firstRun = currentRun = nullptr;
    }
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
            std::memset(
                rowPtr + static_cast<ptrdiff_t>(x0 + rowOffset) * bytes, 0, static_cast<size_t>(x1 - x0) * bytes);
    }
}

void RRaster::clearActiveFills()
{
    for (int32_t i = 0; i < m_nearestOnlyCount; ++i)
        m_nearestOnlyFills[i].fill->visible = 0;
    m_nearestOnlyCount = 0;
    activeFills->forEach([](RColor* fill) {
        fill->visible = 0;
        return true;
    });
    activeFills->reset();
    // Sub-rows of supersampled paints take stacks up to their room only: the fills deep below it may
    // be pooled out of order.
    activeFills->allowPooling(factor > 1);
    // No fill is left: nor is an opaque one.
    m_nearestOpaque = nullptr;
    m_nearestOpaqueAt = m_opaqueChanges;
    // The rows painted at pixel resolution (factor 1) read their stacks from activeFills.
    m_nearestOnly = m_opaquePaint && factor > 1;
}

// Inlined into the row passes, the non-zero rule of strokes and most shapes tested first.
inline void RRaster::crossEdge(RActiveEdge& edge)
{
    if (edge.rule > REdge::kEvenOdd)
        crossWinding(edge);
    else if (edge.rule == REdge::kTwoFill)
        crossTwoFill(edge);
    else
        crossEvenOdd(edge);
}

// The row pass of the crossings: the row is read once, since the crossings go out of line and the
// members would be read again after each call. Whether an x may change is told before the pass:
// only the edges other than pixel-aligned verticals (class 2) step to a new x, and a pass with any
// of them asks for the sort, which leaves the list as it is when none moved; gathered edge by edge,
// the answer would be written to memory across the calls for every edge.
template <typename Cross> inline void RRaster::passSteppingEdges(Cross&& cross)
{
    const int32_t row = currentRow;
    RCurveBlock* curves = activeEdges->curves();
    const int32_t* const curveX = m_lanedCurveX;
    if (classCounters[2])
        orderChanged = 1;
    activeEdges->pass([&](RActiveEdge & edge) __attribute__((always_inline)) {
        cross(edge);
        bool changed = false;
        return stepCrossedEdge(edge, row, curves, curveX, changed);
    });
}

void RRaster::rowStep()
{
    if (factor == 1) {
        setRow(currentRow);
    } else if (!firstRun && !m_stackSlotPaint) {
        firstRun = runAllocator ? runAllocator->allocateRun() : nullptr;
        if (firstRun) {
            std::memset(firstRun, 0, RRun::sizeFor(factor));
            firstRun->xmin = clip.xmin;
            firstRun->xmax = clip.xmax;
        }
    }
    currentRun = firstRun;
    clearActiveFills();
    // The fixed curves of supersampled paints step together before the pass, which reads their x.
    m_lanedCurveX = factor > 1 && !useFloatEdges ? activeEdges->stepFixedCurves((currentRow + 1) << 16) : nullptr;
    // The sub-rows of opaque paints take the crossings that may keep the fills nearest only; the
    // others go without the test.
    if (m_slotPaint) {
        slotRowPass();
    } else if (m_stackSlotPaint) {
        stackSlotRowPass();
    } else if (m_nearestOnly) {
        passSteppingEdges([&](RActiveEdge& edge) { crossNearestOnly(edge); });
    } else {
        passSteppingEdges([&](RActiveEdge& edge) { crossEdge(edge); });
    }
    clearActiveFills();
}

void RRaster::skipRows(bool paintRow, int32_t untilRow)
{
    setRow(currentRow >> pixelShift);
    clearActiveFills();
    activeEdges->pass([&](RActiveEdge& edge) {
        if (paintRow)
            crossEdge(edge);
        // Vertical edges need no stepping.
        if (untilRow < edge.ymax)
            return true;
        --classCounters[edge.counter];
        return false;
    });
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

// A fill coming or going at the place cannot show when an opaque fill lies above it. Nor can it
// reach a sub-row stack (gatherStack), which holds the nearest fills up to its room and, in its last
// slot, the nearest opaque fill or the bottom one, when it is a plain translucent solid fill deeper
// than that room with fills after it: it changes none of this (nor the kinds summed up for the runs).
// The opaque fills above are counted only when the head of the index does not tell and the fill
// could otherwise show.
inline bool RRaster::liesBelowStacks(const RColor* fill, int32_t above, bool followed) const
{
    // A translucent plain solid fill: kind (solid is 0), layers and clip chain told by one test, and
    // then a blending one is not opaque.
    static_assert(RColor::kSolid == 0);
    // The depth is tested first: it mostly tells alone, where whether a fill follows changes from
    // crossing to crossing.
    if (above <= m_belowStacksFrom) [[likely]]
        return false;
    return followed
        && !(fill->type | reinterpret_cast<uintptr_t>(fill->layers) | reinterpret_cast<uintptr_t>(fill->clipChain))
        && fill->blendMode != 0 && !activeFills->totals().clipped;
}

inline bool RRaster::leavesStacksAlone(const RColor* fill, const ActiveFillPlace& place, bool followed) const
{
    if (place.opaque > 0)
        return true;
    return liesBelowStacks(fill, place.fills, followed) || (place.opaque < 0 && activeFills->opaqueAbove(place));
}

// In a paint of opaque fills only the nearest fill shows: a fill coming or going changes the stack
// (and closes the interval) only when it is, or becomes, the nearest. The order of the fills is that
// of their keys, as in activeFills, and every fill counts as opaque alone (its activeKinds), which is
// what the stacks read of activeTop.
// Out of line: the crossings inlined into the opaque row loop call it only where the nearest fill
// changes, so that the loop keeps its registers across the rest.
__attribute__((noinline)) void RRaster::nearestChanges(RColor* top, int32_t x)
{
    emitRun(x);
    activeTop = top;
    ++m_opaqueChanges;
}

// The deep stacks of this sub-row are left to activeFills, nearest first, and the fill goes in
// there (its key as it would have had in the arrays: the farthest fill stays activeBottom, and the
// moves take no new keys).
__attribute__((noinline)) void RRaster::spillNearestOnly(RColor* fill, int32_t x)
{
    const NearestOnlyEntry* entries = m_nearestOnlyFills;
    const int32_t count = m_nearestOnlyCount;
    for (int32_t rank = 0; rank < count; ++rank) {
        const NearestOnlyEntry& moved = entries[count - 1 - rank];
        moved.fill->activeKey = moved.key;
        activeFills->insertAtRank(moved.fill, rank);
    }
    m_nearestOnlyCount = 0;
    m_nearestOnly = false;
    insertFill(fill, x);
}

inline void RRaster::insertNearestOnly(RColor* fill, int32_t x)
{
    NearestOnlyEntry* entries = m_nearestOnlyFills;
    const int32_t count = m_nearestOnlyCount;
    if (count == kNearestOnlyRoom) [[unlikely]] {
        spillNearestOnly(fill, x);
        return;
    }
    // As insertFill places it; the farthest fill (activeBottom) has its order in its key's high half.
    const bool atBottom = count && static_cast<uint32_t>(entries[0].key >> 32) >= fill->order;
    fill->activeKey = atBottom ? activeFills->bottomKey(fill->order) : activeFills->insideKey(fill->order);
    const uint64_t key = fill->activeKey;
    fill->activeKinds = kOpaqueFill;
    m_nearestOnlyCount = count + 1;
    // Most new fills land below the nearest: its key is compared first.
    if (!count || !(entries[count - 1].key > key)) {
        entries[count] = { key, fill };
        nearestChanges(fill, x);
        activeBottom = entries[0].fill;
        return;
    }
    int32_t at = count;
    do {
        entries[at] = entries[at - 1];
        --at;
    } while (at > 0 && entries[at - 1].key > key);
    entries[at] = { key, fill };
    activeBottom = entries[0].fill;
}

inline void RRaster::removeNearestOnly(RColor* fill, int32_t x)
{
    NearestOnlyEntry* entries = m_nearestOnlyFills;
    const int32_t last = m_nearestOnlyCount - 1;
    fill->visible = 0;
    if (last < 0)
        return;
    if (entries[last].fill == fill) {
        // The nearest is at the end: nothing moves.
        nearestChanges(last > 0 ? entries[last - 1].fill : nullptr, x);
        m_nearestOnlyCount = last;
        activeBottom = last > 0 ? entries[0].fill : nullptr;
        return;
    }
    // The entries above the fill's move down by one as the walk from the top passes them (a walk
    // that finds the fill first and then moves the entries becomes a call of memmove).
    NearestOnlyEntry carried = entries[last];
    int32_t at = last;
    while (at > 0 && entries[at - 1].fill != fill) {
        const NearestOnlyEntry below = entries[at - 1];
        entries[at - 1] = carried;
        carried = below;
        --at;
    }
    if (at == 0) [[unlikely]] {
        // Not in the list after all: the entries go back to where they were.
        std::copy_backward(entries, entries + last, entries + last + 1);
        entries[0] = carried;
        return;
    }
    entries[at - 1] = carried;
    m_nearestOnlyCount = last;
    activeBottom = entries[0].fill;
}

inline void RRaster::toggleNearestOnly(RColor* fill, int32_t x)
{
    if (fill->visible) {
        removeNearestOnly(fill, x);
    } else {
        insertNearestOnly(fill, x);
        fill->visible = 1;
    }
}

// The crossings of a sub-row whose fills are in the nearest-only arrays, inlined into that row loop
// alone; once the fills went into activeFills, the crossings of the others.
__attribute__((always_inline)) inline void RRaster::crossNearestOnly(RActiveEdge& edge)
{
    if (!m_nearestOnly) [[unlikely]] {
        crossEdge(edge);
        return;
    }
    if (edge.rule > REdge::kEvenOdd) {
        RColor* fill = edge.fill1;
        auto count = static_cast<int8_t>(fill->visible);
        if (count) {
            count = static_cast<int8_t>(count + edge.dir);
            if (!count)
                removeNearestOnly(fill, edge.x);
            else
                fill->visible = static_cast<uint8_t>(count);
            return;
        }
        if (!edge.dir)
            return;
        insertNearestOnly(fill, edge.x);
        fill->visible = static_cast<uint8_t>(edge.dir);
        return;
    }
    toggleNearestOnly(edge.fill1, edge.x);
    if (edge.rule == REdge::kTwoFill && edge.fill2) {
        // The first fill may have moved the sub-row's fills into activeFills.
        if (m_nearestOnly)
            toggleNearestOnly(edge.fill2, edge.x);
        else
            toggleFill(edge.fill2, edge.x);
    }
}

// A crossing closes the interval so far (emitRun) unless the change cannot show.
void RRaster::removeFill(RColor* fill, int32_t x)
{
    // Fills are pooled only while every other one is in the index's arrays: the fill's kinds tell a
    // pooled one first.
    if (activeFills->isPooled(fill)) {
        // At least kPooledHeadRoom fills lie above a pooled fill, a translucent plain solid one of a
        // supersampled paint with no clipped fill active: it leaves the stacks alone unless it is the
        // farthest one (the ranks of the arrays tell whether an opaque fill hides it). The stacks
        // read one fill more than their room from the head, exact while fills are pooled.
        static_assert(ActiveFillIndex::kPooledHeadRoom >= RRun::kStackSize + 1);
        if (fill == activeBottom && !activeFills->hiddenAtRank(activeFills->rankInHead(fill->activeKey)))
            emitRun(x);
        // Cleared first, so that the index's call ends the function.
        fill->visible = 0;
        activeFills->removePooled(fill);
        return;
    }
    if (activeFills->holdsAllInHead()) {
        // The few fills of most rows: the fill's rank tells all that a place would.
        const int32_t rank = activeFills->rankInHead(fill->activeKey, fill->activeEntryOut);
        fill->activeEntryOut = static_cast<uint8_t>(rank);
        // Only the remembered nearest opaque fill leaving moves it (a fill hidden or below the
        // stacks is not it).
        if (!activeFills->hiddenAtRank(rank) && !liesBelowStacks(fill, rank, fill != activeBottom)) {
            emitRun(x);
            m_opaqueChanges += fill == m_nearestOpaque;
        }
        fill->visible = 0;
        activeFills->removeAtRank(fill, rank);
        return;
    }
    removeFillByPlace(fill, x);
}

__attribute__((noinline)) void RRaster::removeFillByPlace(RColor* fill, int32_t x)
{
    ActiveFillIndex::Place place;
    activeFills->locateFill(fill, place);
    // A fill that leaves the stacks alone is not the nearest opaque one either.
    if (!leavesStacksAlone(fill, place, fill != activeBottom)) {
        emitRun(x);
        m_opaqueChanges += fill == m_nearestOpaque;
    }
    activeFills->remove(fill, place);
    fill->visible = 0;
}

// An opaque fill coming in nearer than the remembered nearest opaque fill (a greater key), or while
// there is none, becomes it; one coming in farther leaves it as it is.
inline void RRaster::noteOpaqueArrival(RColor* fill)
{
    if ((fill->activeKinds & kOpaqueFill) && (!m_nearestOpaque || fill->activeKey > m_nearestOpaqueKey)) {
        m_nearestOpaque = fill;
        m_nearestOpaqueKey = fill->activeKey;
    }
}

// A fill goes below the fills of higher order, and above those of its own order unless every fill
// in the list is of its order or higher (then it goes to the bottom).
void RRaster::insertFill(RColor* fill, int32_t x)
{
    const bool atBottom = activeBottom && activeBottom->order >= fill->order;
    fill->activeKey = atBottom ? activeFills->bottomKey(fill->order) : activeFills->insideKey(fill->order);
    // A fill not put at the bottom has a higher order than the farthest fill, so that fill follows
    // it; one put there is the farthest.
    const bool followed = activeBottom && !atBottom;
    if (activeFills->holdsAllInHead()) {
        // Followed by the farthest fill, pooled or not (a rank counts the arrays' fills only). A fill
        // deep enough to be pooled is told without the search for its rank.
        const uint64_t key = fill->activeKey;
        if (activeFills->belowPoolFrom(key) && liesBelowStacks(fill, ActiveFillIndex::kPoolFrom, followed)) {
            activeFills->pool(fill);
            return;
        }
        const int32_t rank = activeFills->rankInHead(key, fill->activeEntryIn);
        fill->activeEntryIn = static_cast<uint8_t>(rank);
        const bool shows = !activeFills->hiddenAtRank(rank) && !liesBelowStacks(fill, rank, followed);
        if (shows)
            emitRun(x);
        // A clipped fill coming while fills are pooled puts them into their places as it goes in:
        // they all lie below the stacks emitted before it, and no opaque one is among them.
        activeFills->insertAtRank(fill, rank);
        if (shows)
            noteOpaqueArrival(fill);
        return;
    }
    insertFillByPlace(fill, x);
}

__attribute__((noinline)) void RRaster::insertFillByPlace(RColor* fill, int32_t x)
{
    ActiveFillIndex::Place place;
    activeFills->locateNew(fill, place);
    const bool shows = !leavesStacksAlone(fill, place, activeFills->followed(place));
    if (shows)
        emitRun(x);
    activeFills->insert(fill, place);
    // Nor can a fill that leaves the stacks alone become the nearest opaque one.
    if (shows)
        noteOpaqueArrival(fill);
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
    if (factor > 1) {
        if (m_pixelRuns)
            emitIntoPixelRuns(old, x);
        else
            emitIntoRuns(old, x);
        return;
    }
    paintInterval(old, x);
}

// Kept apart from emitRun so that the supersampled intervals go without its stack of fills.
void RRaster::paintInterval(int32_t old, int32_t x)
{
    int32_t x0 = std::max(old >> pixelShift, targetBounds.xmin);
    int32_t x1 = std::min(x >> pixelShift, targetBounds.xmax);
    if (x0 >= x1)
        return;
    RColor* stack[kMaxLayerFills];
    int32_t limit = pixelShift ? maxLayers : kMaxLayerFills;
    int32_t count = 0;
    const ActiveFillCounts& totals = activeFills->totals();
    if (!totals.clipped) {
        // Every fill paints: the stack takes them from the nearest down to the first opaque one.
        uint8_t kinds[kMaxLayerFills];
        count = activeFills->nearest(stack, kinds, limit);
        // Beyond the stack's room each fill down to the nearest opaque one (or the bottom) would take
        // the last slot in turn: that one keeps it.
        if (count > 0 && count == limit && !(kinds[count - 1] & kOpaqueFill) && totals.fills > limit) {
            ActiveFillCounts through;
            RColor* opaque = activeFills->nearestOpaque(through);
            stack[limit - 1] = opaque ? opaque : activeBottom;
        }
    } else {
        activeFills->forEach([&](RColor* fill) {
            if (fill->type == RColor::kClip || isClippedOut(fill))
                return true;
            if (count < limit)
                stack[count++] = fill;
            else
                stack[limit - 1] = fill;
            return !fill->isOpaque();
        });
    }
    if (!count)
        return;
    if (isTransparent(stack[0]))
        composeStack(x0, x1, stack, count);
    else if (!(stack[0]->flags & RColor::kHeldByTarget))
        stack[0]->drawRun(stack[0], x0, x1, 1);
}

} // namespace tapestry

// The runs of supersampled rows: runs split at the crossings or cut at pixel boundaries, the fill
// stacks of the sub-rows they record, and the colours of those stacks.
#include "runtime/render/raster/ActiveFillIndex.h"
#include "runtime/render/raster/ColorSpace.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RRasterScanlineParts.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/SolidStackColours.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

// A span pixel in linear light (premultiplied).
RGBI toLinear(RGBI pixel)
{
    uint16_t lanes[4] = { static_cast<uint16_t>(pixel.red()), static_cast<uint16_t>(pixel.green()),
        static_cast<uint16_t>(pixel.blue()), static_cast<uint16_t>(pixel.alpha()) };
    srgbToLinearPremultiplied(lanes);
    return RGBI::fromLanes(lanes[2], lanes[1], lanes[0], lanes[3]);
}

} // namespace

inline RRun* RRaster::splitRun(RRun* run, int32_t at)
{
    RRun* second = runAllocator ? runAllocator->allocateRun() : nullptr;
    if (!second)
        return nullptr;
    splitRunInto(run, second, at);
    return second;
}

inline void RRaster::splitRunInto(RRun* run, RRun* second, int32_t at)
{
    // Both halves share the stack records of the sub-rows recorded so far; the later sub-rows are
    // written before they count. At factor 4 a run is one line, copied whole without a loop.
    if (factor == 4) {
        std::memcpy(second, run, RRun::sizeFor(4));
    } else {
        std::memcpy(second, run, offsetof(RRun, stacks));
        for (int32_t k = 0; k < run->subRows; ++k)
            second->stacks[k] = run->stacks[k];
    }
    second->xmin = at;
    run->xmax = at;
    second->next = run->next;
    run->next = second;
}

// The fill stack of the current sub-row over one interval: the same for every run the interval
// covers, so it is gathered once.
struct RRaster::SubRowStack {
    // The fills nearest first: the first depth - 1 read from fills (in place in the head of the active
    // fill index, which holds one more than a run's stack, until the index changes; or in the
    // record), the last slot holding last. The record, once made, is the runs' to keep.
    static_assert(ActiveFillIndex::kHeadRoom >= RRun::kStackSize + 1);
    static_assert(RStackRecord::kFills >= RRun::kStackSize);
    RStackRecord* record = nullptr;
    RColor* const* fills = nullptr;
    RColor* last = nullptr;
    int32_t depth = 0;
    // Two fills or more passed through the last slot (the last one stays there).
    bool crowded = false;
    uint8_t nonSolid = 0;
    uint8_t multiFill = 0;
    uint8_t needsLayers = 0;
};

// An opaque nearest fill is the whole stack when every fill paints, as in most intervals of opaque
// shapes: that case is taken inline.
inline void RRaster::gatherStack(SubRowStack& stack)
{
    const int32_t last = std::min(maxLayers, RRun::kStackSize) - 1;
    const bool clipped = activeFills->totals().clipped;
    if (!clipped && last >= 0 && activeTop && (activeTop->activeKinds & kOpaqueFill)) {
        const uint8_t kinds = activeTop->activeKinds;
        stack.fills = &activeTop;
        stack.last = activeTop;
        stack.depth = 1;
        if (kinds & (kNonSolidFill | kLayeredFill))
            stack.nonSolid = 1;
        if (kinds & kLayeredFill)
            stack.needsLayers = 1;
        return;
    }
    if (clipped)
        gatherClippedStack(stack, last);
    else
        gatherPaintingStack<false>(stack, last);
}

// Plain solid fills are never clipped, nor of other kinds: an opaque nearest fill is the stack. They
// are gathered only in supersampled paints, whose stacks' room the paint has worked out already.
inline void RRaster::gatherPlainStack(SubRowStack& stack)
{
    const int32_t last = m_belowStacksFrom - 1;
    if (last >= 0 && (activeTop->activeKinds & kOpaqueFill)) {
        stack.fills = &activeTop;
        stack.last = activeTop;
        stack.depth = 1;
    } else {
        gatherPaintingStack<true>(stack, last);
    }
}

void RRaster::emitIntoRuns(int32_t old, int32_t x)
{
    RRun* run = currentRun;
    while (run && run->xmax <= old)
        run = run->next;
    if (!run || run->xmin >= x)
        return;
    if (run->xmin < old) {
        run = splitRun(run, old);
        if (!run)
            return;
    }
    SubRowStack stack;
    bool gathered = false;
    auto record = [&](RRun* covered) {
        if (!gathered) {
            gatherStack(stack);
            gathered = true;
        }
        recordStack<false>(covered, stack);
    };
    while (run && run->xmin < x) {
        if (x < run->xmax) {
            RRun* second = splitRun(run, x);
            if (!second)
                return;
            currentRun = second;
            record(run);
            return;
        }
        record(run);
        run = run->next;
    }
    if (run)
        currentRun = run;
}

// The pixel and the rest of the run after it are taken from the pool together, the pixel first, so
// that runs cut in x order (as the first sub-row cuts a row) lie in memory in the order the walks
// visit them. While the pool's block has room for them the cut makes no call but its last, and so
// needs no frame; the next block is taken out of line. Kept out of the walk, whose registers it
// would crowd.
__attribute__((noinline)) RRun* RRaster::cutPixel(RRun* run, int32_t at)
{
    const int32_t from = at & ~(factor - 1);
    const int32_t count = (run->xmin < from) + (from + factor < run->xmax);
    void* records = runAllocator->allocateInBlock(count);
    if (!records) [[unlikely]]
        return cutPixelFromNextBlock(run, at);
    return cutPixelInto(run, from, static_cast<uint8_t*>(records));
}

__attribute__((noinline)) RRun* RRaster::cutPixelFromNextBlock(RRun* run, int32_t at)
{
    const int32_t from = at & ~(factor - 1);
    const int32_t count = (run->xmin < from) + (from + factor < run->xmax);
    void* records = count ? runAllocator->allocate(count) : run;
    if (!records)
        return nullptr;
    return cutPixelInto(run, from, static_cast<uint8_t*>(records));
}

// The records are the pixel's (when run starts before it) and then the rest's (when run ends after it).
inline RRun* RRaster::cutPixelInto(RRun* run, int32_t from, uint8_t* records)
{
    const int32_t to = from + factor;
    RRun* pixel = run;
    if (run->xmin < from) {
        pixel = reinterpret_cast<RRun*>(records);
        records += runAllocator->recordSize();
    }
    if (to < run->xmax)
        splitRunInto(run, reinterpret_cast<RRun*>(records), to);
    if (pixel != run) {
        // The fields below and the ones written for every cut pixel at the end make the whole head.
        pixel->next = run->next;
        pixel->xmin = from;
        pixel->xmax = to;
        pixel->nonSolid = 0;
        pixel->subRowsDiffer = 0;
        pixel->multiFill = 0;
        pixel->needsLayers = 0;
        run->next = pixel;
        run->xmax = from;
    }
    // The colours of the sub-rows recorded so far are taken out of line, so that the untouched
    // pixels go without the frame of that call.
    if (run->subRows > 0)
        return startTouchedPixel(run, pixel, from);
    pixel->partial = { 0, 0 };
    pixel->touched = 0;
    pixel->subRows = 0;
    pixel->cut = 1;
    return pixel;
}

// The sub-rows recorded in run cover the whole pixel: their colours are summed as resolveRow sums
// them (factors 8 and 16 may average in linear light). Run keeps its stacks when it is the pixel
// until the sum is taken. Mostly the colours are known: those pixels start without a frame, the rest
// work their colours out in touchedPixelWorkedOut.
__attribute__((noinline)) RRun* RRaster::startTouchedPixel(RRun* run, RRun* pixel, int32_t from)
{
    RGBI colour;
    if ((linearLight && factor >= 8) || !knownColour(run, colour))
        return touchedPixelWorkedOut(run, pixel, from);
    return touchedPixelFrom(pixel, colour);
}

inline RRun* RRaster::touchedPixelFrom(RRun* pixel, RGBI colour)
{
    pixel->partial = scaleLanes(colour, static_cast<uint32_t>(factor));
    pixel->touched = 1;
    pixel->subRows = 0;
    pixel->cut = 1;
    return pixel;
}

__attribute__((noinline)) RRun* RRaster::touchedPixelWorkedOut(RRun* run, RRun* pixel, int32_t from)
{
    const int32_t s = log2Factor(factor);
    m_linear = linearLight && factor >= 8;
    const RGBI colour = colourAt(run, from >> s, currentRow >> s);
    m_linear = false;
    return touchedPixelFrom(pixel, colour);
}

RGBI RRaster::plainStackColour(const SubRowStack& stack, RStackRecord* record)
{
    // One opaque solid fill, as colourAt takes a run's top fill; solidStackColour gives it the same.
    // The cases that call out are taken as the function's last step, so that it needs no frame.
    if (!stack.multiFill) {
        if (linearLight && factor >= 8)
            return linearColour(stack.last->current);
        return stack.last->current;
    }
    if (!record)
        return solidStackColour(stack.fills, stack.depth, stack.last);
    if (record->colourKnown)
        return record->colour;
    return keepRecordColour(*record, stack.depth);
}

RGBI RRaster::linearColour(RGBI colour) { return toLinear(colour); }

RGBI RRaster::recordColour(RStackRecord& record, int32_t depth)
{
    return record.colourKnown ? record.colour : keepRecordColour(record, depth);
}

RGBI RRaster::keepRecordColour(RStackRecord& record, int32_t depth)
{
    record.colour = solidStackColour(record.fills, depth, record.fills[depth - 1]);
    record.colourKnown = true;
    return record.colour;
}

RStackRecord* RRaster::keepStack(SubRowStack& stack)
{
    if (stack.record)
        return stack.record;
    const int32_t h = stack.depth;
    RStackRecord* record = runAllocator->allocateStack(h);
    if (!record)
        return nullptr;
    if (h > 1)
        std::memcpy(record->fills, stack.fills, sizeof(RColor*) * static_cast<size_t>(h - 1));
    record->fills[h - 1] = stack.last;
    record->colourKnown = false;
    record->depth = static_cast<uint8_t>(h);
    stack.record = record;
    stack.fills = record->fills;
    return record;
}

// Plain solid fills are never clipped: an opaque nearest fill is the whole stack, and its colour
// the one summed, unless the sums are taken in linear light.
inline bool RRaster::opaqueTopIsStack() const { return (activeTop->activeKinds & kOpaqueFill) && m_opaqueTopSums; }

// Most intervals of thin shapes start in a cut pixel and end in it or in the cut pixel after it:
// they only add their stack's colour times the columns covered to those pixels' sums, as
// walkPixelRuns would, without its walk. Under one opaque fill the colour is that fill's and is
// added inline; the other stacks go to addStackWithinCutPixels. False when the interval reaches past
// the cut pixel after the first. An interval ending inside the first pixel of the run after the
// first, not cut yet, cuts that pixel as the walk would and adds to it (cutAndAddWithinCutPixels).
inline bool RRaster::addWithinCutPixels(RRun* run, int32_t old, int32_t x)
{
    RRun* end = run;
    if (x > run->xmax) {
        end = run->next;
        if (!end || x > end->xmin + factor)
            return false;
        if (!end->cut) {
            if (x == end->xmin + factor)
                return false;
            cutAndAddWithinCutPixels(run, end, old, x);
            return true;
        }
    }
    if (!opaqueTopIsStack()) {
        addStackWithinCutPixels(run, end, old, x);
        return true;
    }
    addColourWithinCutPixels(activeTop->current, run, end, old, x);
    return true;
}

inline void RRaster::addColourWithinCutPixels(RGBI colour, RRun* run, RRun* end, int32_t old, int32_t x)
{
    if (end != run) {
        end->partial = addLanes(end->partial, scaleLanes(colour, static_cast<uint32_t>(x - end->xmin)));
        end->touched = 1;
    }
    run->partial = addLanes(run->partial, scaleLanes(colour, static_cast<uint32_t>(std::min(x, run->xmax) - old)));
    run->touched = 1;
    currentRun = x < end->xmax || !end->next ? end : end->next;
}

// Out of line, so that emitIntoPixelRuns reaches it by a jump. The interval goes to the walk when
// the pixel cannot be had (the walk finds the pool as it was).
__attribute__((noinline)) void RRaster::cutAndAddWithinCutPixels(RRun* run, RRun* next, int32_t old, int32_t x)
{
    RRun* end = cutPixel(next, x);
    if (!end)
        walkInterval(run, old, x);
    else if (!opaqueTopIsStack())
        addStackWithinCutPixels(run, end, old, x);
    else
        addColourWithinCutPixels(activeTop->current, run, end, old, x);
}

// Out of line: the stack and its colour need a frame that the opaque intervals go without.
__attribute__((noinline)) void RRaster::addStackWithinCutPixels(RRun* run, RRun* end, int32_t old, int32_t x)
{
    SubRowStack stack;
    gatherPlainStack(stack);
    if (stack.depth <= 0) {
        currentRun = x < end->xmax || !end->next ? end : end->next;
        return;
    }
    const RGBI colour = stack.multiFill || linearLight ? plainStackColour(stack, nullptr) : stack.last->current;
    addColourWithinCutPixels(colour, run, end, old, x);
}

void RRaster::emitIntoPixelRuns(int32_t old, int32_t x)
{
    RRun* run = currentRun;
    while (run && run->xmax <= old)
        run = run->next;
    if (!run || run->xmin >= x)
        return;
    // Two cut pixels hold at most twice the factor's columns: longer intervals go to the walk at once.
    if (x - old <= 2 * factor && run->cut && old < x && run->xmin <= old && addWithinCutPixels(run, old, x))
        return;
    walkInterval(run, old, x);
}

inline void RRaster::walkInterval(RRun* run, int32_t old, int32_t x)
{
    if (opaqueTopIsStack())
        walkPixelRuns<true>(run, old, x);
    else
        walkPixelRuns<false>(run, old, x);
}

// The runs tile the row at pixel boundaries; an interval ending inside a pixel adds its stack's
// colour times the columns it covers there to the pixel's own run. Stacks of plain solid colours
// do not depend on x nor on what the other sub-rows hold, so the sums equal those of runs cut at
// every crossing, and the runs between the cut pixels get the same stacks as those would. Kept out
// of line so that the intervals addWithinCutPixels takes go without its frame; run is the first
// run the interval covers. Under an opaque nearest fill that is the whole stack (OpaqueTop: most
// intervals of opaque shapes) the stack and its colour are known without a gather, and every test
// of the stack's depth and kinds falls away.
template <bool OpaqueTop> __attribute__((noinline)) void RRaster::walkPixelRuns(RRun* run, int32_t old, int32_t x)
{
    const int32_t mask = factor - 1;
    if (run->xmin < old && !run->cut) {
        run = (old & mask) ? cutPixel(run, old) : splitRun(run, old);
        if (!run)
            return;
    }
    if (old >= x) {
        currentRun = run;
        return;
    }
    SubRowStack stack;
    if constexpr (OpaqueTop) {
        stack.fills = &activeTop;
        stack.last = activeTop;
        stack.depth = 1;
    } else {
        gatherPlainStack(stack);
    }
    // The cut pixels covered take the stack's colour times the columns covered, from the record of a
    // whole-pixel run holding the same fills when there is one (its colour is then worked out once
    // for both). The pixels the interval starts and ends in wait for the runs between them; a cut
    // pixel covered whole on the way takes the colour at once.
    RStackRecord* colourRecord = nullptr;
    RGBI colour {};
    bool colourKnown = false;
    auto stackColour = [&] {
        if constexpr (OpaqueTop)
            return stack.last->current;
        if (!colourKnown) {
            // A record's colour once worked out is its stack's, as plainStackColour would give it;
            // later sub-rows mostly hold such a record.
            if (colourRecord && colourRecord->colourKnown)
                colour = colourRecord->colour;
            else
                colour = stack.multiFill || linearLight ? plainStackColour(stack, colourRecord) : stack.last->current;
            colourKnown = true;
        }
        return colour;
    };
    auto addToPixel = [&](RRun* pixel, RGBI with, int32_t columns) {
        pixel->partial = addLanes(pixel->partial, scaleLanes(with, static_cast<uint32_t>(columns)));
        pixel->touched = 1;
    };
    RRun* first = nullptr;
    int32_t firstColumns = 0;
    if (run->cut) {
        first = run;
        firstColumns = std::min(x, run->xmax) - std::max(old, run->xmin);
        if (x < run->xmax) {
            currentRun = run;
            if (stack.depth > 0)
                addToPixel(first, stackColour(), firstColumns);
            return;
        }
        run = run->next;
    }
    while (run && run->xmin < x) {
        if (!run->cut) {
            if (x < run->xmax) {
                if (!(x & mask)) {
                    RRun* second = splitRun(run, x);
                    if (second) {
                        currentRun = second;
                        if (RStackRecord* kept = recordStack<true>(run, stack))
                            colourRecord = kept;
                    }
                    run = nullptr;
                    break;
                }
                RRun* pixel = cutPixel(run, x);
                if (!pixel) {
                    run = nullptr;
                    break;
                }
                if (pixel == run)
                    continue;
            }
            if (RStackRecord* kept = recordStack<true>(run, stack))
                colourRecord = kept;
        } else {
            if (x < run->xmax) {
                // The pixel the interval ends in: both ends take the colour, and the walk is done.
                currentRun = run;
                if (stack.depth > 0) {
                    const RGBI with = stackColour();
                    if (first)
                        addToPixel(first, with, firstColumns);
                    addToPixel(run, with, x - run->xmin);
                }
                return;
            }
            if (stack.depth > 0)
                addToPixel(run, stackColour(), run->xmax - run->xmin);
        }
        run = run->next;
    }
    if (run)
        currentRun = run;
    if (stack.depth > 0 && first)
        addToPixel(first, stackColour(), firstColumns);
}

void RRaster::gatherClippedStack(SubRowStack& stack, int32_t last)
{
    // The walk visits every fill down to the first opaque one that paints, into a record of its own
    // with room for the last slot.
    RStackRecord* record = runAllocator->allocateStack(std::max(last + 1, 1));
    if (!record)
        return;
    record->colourKnown = false;
    stack.record = record;
    stack.fills = record->fills;
    int32_t h = 0;
    int32_t passedLast = 0;
    activeFills->forEach([&](RColor* fill) {
        if (fill->type == RColor::kClip || isClippedOut(fill))
            return true;
        int32_t slot = std::min(h, last);
        record->fills[slot] = fill;
        if (slot == last)
            ++passedLast;
        if (fill->type != RColor::kSolid)
            stack.nonSolid = 1;
        if (fill->type == RColor::kGlyphSubpixel || fill->layers) {
            stack.needsLayers = 1;
            stack.nonSolid = 1;
        }
        h = slot + 1;
        if (fill->isOpaque())
            return false;
        stack.multiFill = 1;
        return true;
    });
    stack.depth = h;
    record->depth = static_cast<uint8_t>(h);
    stack.last = h > 0 ? record->fills[h - 1] : nullptr;
    stack.crowded = passedLast >= 2;
}

RGBI RRaster::solidStackColour(RColor* const* fills, int32_t depth, RColor* last)
{
    static_assert(SolidStackColours::kMaxDepth == RRun::kStackSize);
    static_assert(SolidStackColours::kMinDepth > kSettledFills);
    // Shallow stacks are composed at once. Below the top fills of a deep stack the rest mostly no
    // longer shows: composing those few is cheaper than finding the stack. Both are taken here
    // without a frame, the rest out of line. A deep stack that did not settle on its top eight fills
    // sends the next kDeeperStacks deep ones (which share most of their top fills) straight to the
    // settle over twelve: where both settle they give the same colour, so that saves a settle that
    // mostly fails, and its branch; a stack there that settles on eight costs only four more steps.
    RGBI settled;
    if (depth >= SolidStackColours::kMinDepth) {
        // Both tests taken together (not one after the other) leave the compiler free to test the
        // window first: most deep stacks of scenes whose stacks mostly settle on eight come outside
        // a window, and then skip the depth test.
        if ((m_settleDeeper > 0) & (depth > kMoreSettledFills)) {
            --m_settleDeeper;
            if (settledColour<kMoreSettledFills, false>(fills, settled))
                return linearLight && factor >= 8 ? linearColour(settled) : settled;
            return unsettledStackColour(fills, depth, last, true);
        }
        if (settledColour<kSettledFills, false>(fills, settled))
            return linearLight && factor >= 8 ? linearColour(settled) : settled;
        m_settleDeeper = kDeeperStacks;
    } else if (!(linearLight && factor >= 8)) {
        return composedColour(fills, depth, last);
    }
    return unsettledStackColour(fills, depth, last, false);
}

RGBI RRaster::unsettledStackColour(RColor* const* fills, int32_t depth, RColor* last, bool twelveTried)
{
    // Faint top fills that leave the rest showing mostly settle over half as many again (a settle
    // over twice as many takes the few left), and stacks no deeper than the fills tried are composed
    // whole: each costs less than finding the stack. twelveTried: the settle over twelve failed.
    RGBI settled;
    if (!twelveTried && depth > kMoreSettledFills && settledColour<kMoreSettledFills>(fills, settled))
        return linearLight && factor >= 8 ? linearColour(settled) : settled;
    if (depth > kDeepSettledFills && settledColour<kDeepSettledFills>(fills, settled))
        return linearLight && factor >= 8 ? linearColour(settled) : settled;
    const bool kept = depth > kDeepSettledFills;
    if (kept && !m_stackColoursTried) {
        m_stackColoursTried = true;
        m_stackColours = new (std::nothrow) SolidStackColours;
    }
    uint32_t slot = 0;
    if (kept && m_stackColours) {
        if (const RGBI* known = m_stackColours->find(fills, depth, last, slot))
            return *known;
    }
    // Bottom up, each fill over the ones below it; factors 8 and 16 may average in linear light.
    RGBI colour = composedColour(fills, depth, last);
    if (linearLight && factor >= 8)
        colour = linearColour(colour);
    if (kept && m_stackColours)
        m_stackColours->keep(slot, fills, depth, last, colour);
    return colour;
}

template <bool Plain> inline void RRaster::gatherPaintingStack(SubRowStack& stack, int32_t last)
{
    // Every fill paints: the stack takes the nearest ones from the index, down to the first opaque
    // one or up to its room; one more tells whether fills lie past the room.
    const uint8_t* kinds;
    const int32_t count = activeFills->viewNearest(stack.fills, kinds, last + 2);
    // The fills end at the first opaque one: only the last the stack takes can be opaque.
    const int32_t h = std::min(count, last + 1);
    const bool opaque = h > 0 && (kinds[h - 1] & kOpaqueFill);
    stack.multiFill = h > 1 || (h == 1 && !opaque) ? 1 : 0;
    stack.depth = h;
    if (opaque || h == count) {
        if (h > 0)
            stack.last = stack.fills[h - 1];
    } else {
        // The fills past the stack's room, down to the nearest opaque one (or the bottom), would each
        // take the last slot: that one keeps it. The nearest opaque fill is looked for again only
        // when it left since (one coming in nearer takes its place as it comes).
        stack.crowded = true;
        stack.last = m_nearestOpaque ? m_nearestOpaque : activeBottom;
    }
    // When every active fill is a plain solid colour there are no kinds to sum up for the runs (a
    // paint of plain solid fills alone has none to count).
    bool pastRoom = stack.crowded && m_nearestOpaqueAt != m_opaqueChanges;
    if constexpr (!Plain) {
        const ActiveFillCounts& totals = activeFills->totals();
        pastRoom = pastRoom || totals.nonSolid || totals.layered;
    }
    if (pastRoom)
        gatherPastRoom(stack, kinds);
}

void RRaster::gatherPastRoom(SubRowStack& stack, const uint8_t* kinds)
{
    const ActiveFillCounts& totals = activeFills->totals();
    const bool plain = !totals.nonSolid && !totals.layered;
    const int32_t h = stack.depth;
    uint8_t seen = 0;
    // Plain solid fills alone have no kinds for the runs: the stack only needs its last fill.
    if (!plain) {
        for (int32_t i = 0; i < h; ++i)
            seen |= kinds[i];
    }
    if (stack.crowded) {
        // The kinds of the fills past the room count for the runs too.
        ActiveFillCounts through;
        RColor* end = activeFills->nearestOpaque(through);
        m_nearestOpaque = end;
        if (end)
            m_nearestOpaqueKey = end->activeKey;
        m_nearestOpaqueAt = m_opaqueChanges;
        if (!end) {
            end = activeBottom;
            through = totals;
        }
        if (!plain) {
            ActiveFillCounts walked;
            for (int32_t i = 0; i < h; ++i)
                walked.add(ActiveFillIndex::countsOfKinds(kinds[i]));
            through.add(walked, -1);
            if (through.nonSolid)
                seen |= kNonSolidFill;
            if (through.layered)
                seen |= kLayeredFill;
        }
        stack.last = end;
    }
    if (seen & kNonSolidFill)
        stack.nonSolid = 1;
    if (seen & kLayeredFill) {
        stack.needsLayers = 1;
        stack.nonSolid = 1;
    }
}

inline bool RRaster::holdsStack(const RStackRecord* record, const SubRowStack& stack)
{
    const int32_t h = stack.depth;
    return h == record->depth && record->fills[h - 1] == stack.last
        && (h == 1 || sameFills(record->fills, stack.fills, h - 1));
}

template <bool Plain> inline RStackRecord* RRaster::recordStack(RRun* run, SubRowStack& stack)
{
    int32_t k = run->subRows;
    const int32_t h = stack.depth;
    if (k >= m_runSubRows || h <= 0)
        return nullptr;
    auto holdsStackOf = [&](int32_t subRow) { return holdsStack(run->stacks[subRow], stack); };
    RStackRecord* record = nullptr;
    bool differs = false;
    if (k > 0) {
        // A later sub-row differs from the first unless it holds the same fills in the same slots
        // (two fills through one slot cannot both match it). The same fills as the first sub-row's,
        // or as the sub-row before while the run's stacks are of solid fills, share its record and
        // so its colour.
        if (holdsStackOf(0)) {
            record = run->stacks[0];
            differs = stack.crowded;
        } else {
            differs = true;
            // The sub-row before holding the first one's record differs as well.
            if (k > 1 && (Plain || (!stack.nonSolid && !run->nonSolid)) && run->stacks[k - 1] != run->stacks[0]
                && holdsStackOf(k - 1))
                record = run->stacks[k - 1];
        }
    }
    if (!record && !(record = keepStack(stack)))
        return nullptr;
    if (differs)
        run->subRowsDiffer = 1;
    run->stacks[k] = record;
    if (Plain) {
        run->multiFill |= stack.multiFill;
    } else {
        if (stack.nonSolid)
            run->nonSolid = 1;
        if (stack.needsLayers)
            run->needsLayers = 1;
        if (stack.multiFill)
            run->multiFill = 1;
    }
    run->subRows += 1;
    return record;
}

RGBI RRaster::stackColour(RRun* run, int32_t subRow, int32_t x, uint32_t key)
{
    RColor** stack = run->stack(subRow);
    int32_t count = run->depth(subRow);
    auto pixelOf = [&](RColor* fill) {
        if (fill->type != RColor::kSolid && fill->pixelKey != key) {
            fill->buildPixel(fill, x);
            fill->pixelKey = key;
        }
        return fill->current;
    };
    RColor* bottom = stack[count - 1];
    RGBI colour;
    int32_t from = count - 1;
    if (run->needsLayers) {
        colour = { 0, 0 };
        if (bottom->type != RColor::kClear && readSpan)
            readSpan(this, x, x + 1, &colour);
    } else {
        colour = pixelOf(bottom);
        from = count - 2;
    }
    for (int32_t i = from; i >= 0;) {
        // A layered fill and the fills above it in the same layers are composed together.
        int32_t rest = stack[i]->layers ? composeLayersAtPixel(stack, i + 1, x, key, colour, -1) : i + 1;
        if (rest <= i) {
            i = rest - 1;
            continue;
        }
        colour = composeOver(pixelOf(stack[i]), colour);
        --i;
    }
    return m_linear ? toLinear(colour) : colour;
}

inline bool RRaster::knownColour(const RRun* run, RGBI& colour) const
{
    // Most runs of solid stacks hold records whose colours were worked out already (by the cut
    // pixels beside them), and most runs of one fill hold a solid one on every sub-row.
    if (!run->multiFill) {
        const RColor* top = run->stack(0)[0];
        if (!run->subRowsDiffer && !m_linear && top->type == RColor::kSolid) {
            colour = scaleLanes(top->current, static_cast<uint32_t>(run->subRows));
            return true;
        }
    } else if (!run->nonSolid) {
        const int32_t stacks = run->subRowsDiffer ? run->subRows : 1;
        RGBI sum { 0, 0 };
        int32_t k = 0;
        for (; k < stacks && run->stacks[k]->colourKnown; ++k)
            sum = addLanes(sum, run->stacks[k]->colour);
        if (k == stacks) {
            colour = run->subRowsDiffer ? sum : scaleLanes(sum, static_cast<uint32_t>(run->subRows));
            return true;
        }
    }
    return false;
}

RGBI RRaster::colourAt(RRun* run, int32_t x, int32_t y)
{
    // The known colours are summed here without a frame, the rest out of line.
    RGBI colour;
    if (knownColour(run, colour))
        return colour;
    return workedOutColourAt(run, x, y);
}

RGBI RRaster::workedOutColourAt(RRun* run, int32_t x, int32_t y)
{
    uint32_t key = static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xffff);
    if (!run->multiFill) {
        auto topPixel = [&](RColor* fill) {
            if (fill->type == RColor::kSolid)
                return m_linear ? toLinear(fill->current) : fill->current;
            if (fill->pixelKey != key) {
                fill->buildPixel(fill, x);
                fill->pixelKey = key;
            }
            RGBI pixel = fill->current;
            // One opaque fill per sub-row: a computed pixel counts as opaque.
            if (fill->type != RColor::kClear)
                pixel.redAlpha |= 0xffu << 16;
            return m_linear ? toLinear(pixel) : pixel;
        };
        if (!run->subRowsDiffer)
            return scaleLanes(topPixel(run->stack(0)[0]), static_cast<uint32_t>(run->subRows));
        RGBI sum { 0, 0 };
        for (int32_t k = 0; k < run->subRows; ++k)
            sum = addLanes(sum, topPixel(run->stack(k)[0]));
        return sum;
    }
    // A run's colours count only while all its stacks are of solid fills: each record's is worked
    // out the first time a run needs it.
    auto colourOf = [&](int32_t k) {
        if (run->nonSolid)
            return stackColour(run, k, x, key);
        return recordColour(*run->stacks[k], run->depth(k));
    };
    if (!run->subRowsDiffer)
        return scaleLanes(colourOf(0), static_cast<uint32_t>(run->subRows));
    RGBI sum { 0, 0 };
    for (int32_t k = run->subRows - 1; k >= 0; --k)
        sum = addLanes(sum, colourOf(k));
    return sum;
}

} // namespace tapestry

// The raster's scanline loop: row stepping, the crossing handlers that keep the depth-ordered active
// fill list, and the painting of the intervals between crossings.
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/ActiveFillIndex.h"
#include "runtime/render/raster/BitmapFillPainters.h"
#include "runtime/render/raster/ColorSpace.h"
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterTables.h"
#include "runtime/render/raster/RasterTarget.h"
#include "runtime/render/raster/SolidStackColours.h"
#include "runtime/render/raster/SpanPainters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

namespace {

constexpr int32_t kChunk = 256;

bool isTransparent(const RColor* fill) { return fill->blendMode != 0 || fill->layers; }

// Lane-wise helpers on span pixels held as two 16-bit lanes per word.
RGBI addLanes(RGBI a, RGBI b) { return { a.blueGreen + b.blueGreen, a.redAlpha + b.redAlpha }; }
RGBI scaleLanes(RGBI a, uint32_t k) { return { a.blueGreen * k, a.redAlpha * k }; }
RGBI shiftLanes(RGBI a, int shift)
{
    uint32_t mask = 0xffffu >> shift;
    mask |= mask << 16;
    return { (a.blueGreen >> shift) & mask, (a.redAlpha >> shift) & mask };
}

// A span pixel in linear light (premultiplied), and a sum of 2^k linear samples back to sRGB.
RGBI toLinear(RGBI pixel)
{
    uint16_t lanes[4] = { static_cast<uint16_t>(pixel.red()), static_cast<uint16_t>(pixel.green()),
        static_cast<uint16_t>(pixel.blue()), static_cast<uint16_t>(pixel.alpha()) };
    srgbToLinearPremultiplied(lanes);
    return RGBI::fromLanes(lanes[2], lanes[1], lanes[0], lanes[3]);
}

RGBI linearSumToPixel(RGBI sum, int k)
{
    uint16_t lanes[4] = { static_cast<uint16_t>(sum.red()), static_cast<uint16_t>(sum.green()),
        static_cast<uint16_t>(sum.blue()), static_cast<uint16_t>(sum.alpha()) };
    linearToSrgbPremultiplied(lanes, k);
    return RGBI::fromLanes(lanes[2], lanes[1], lanes[0], lanes[3]);
}

// Bits that are all 0 exactly for a solid colour composed over what lies below it as composeOver
// composes it: a solid kind (0), a blend mode below 2, no layers and the solid span painter. Gathered
// over the fills of a stack and tested once, without a branch a fill.
uintptr_t notPlainSolidBits(const RColor* fill)
{
    static_assert(RColor::kSolid == 0);
    return fill->type | static_cast<uintptr_t>(fill->blendMode >> 1) | reinterpret_cast<uintptr_t>(fill->layers)
        | (reinterpret_cast<uintptr_t>(fill->compositeSpan) ^ reinterpret_cast<uintptr_t>(&compositeSolidSpan));
}
bool isPlainSolid(const RColor* fill) { return !notPlainSolidBits(fill); }

// Whether the first count fills are all plain solid colours; out of line, one loop for every count.
__attribute__((noinline)) bool allPlainSolid(RColor* const* fills, int32_t count)
{
    uintptr_t notPlain = 0;
    for (int32_t i = 0; i < count; ++i)
        notPlain |= notPlainSolidBits(fills[i]);
    return !notPlain;
}

// The colour a deep stack gives over whatever lies below its top fills when those are plain solid
// colours that settle: over the top kSettledFills, and where faint ones leave the rest showing over
// half as many again, then twice as many, as far as the stack goes and its fills are plain.
bool settledTopColour(RColor* const* stack, int32_t count, RGBI& settled)
{
    if (!allPlainSolid(stack, kSettledFills))
        return false;
    if (settledColour(stack, settled))
        return true;
    if (count <= kMoreSettledFills || !allPlainSolid(stack + kSettledFills, kMoreSettledFills - kSettledFills))
        return false;
    if (settledColour<kMoreSettledFills>(stack, settled))
        return true;
    return count > kDeepSettledFills && allPlainSolid(stack + kMoreSettledFills, kDeepSettledFills - kMoreSettledFills)
        && settledColour<kDeepSettledFills>(stack, settled);
}

int32_t log2Factor(int32_t factor)
{
    return factor >= 16 ? 4 : factor >= 2 ? 31 - __builtin_clz(static_cast<uint32_t>(factor)) : 0;
}

} // namespace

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

// After its crossing, an edge ends at its last row or steps to the next; whether its x may have
// changed is gathered into `changed`. Inlined into both row passes.
__attribute__((always_inline)) inline bool RRaster::stepCrossedEdge(
    RActiveEdge& edge, int32_t row, RCurveBlock* curves, const int32_t* curveX, bool& changed)
{
    if (row + 1 >= edge.ymax) {
        --classCounters[edge.counter];
        return false;
    }
    changed |= edge.advance(row, curves, curveX);
    return true;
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

// The numbers of the fills of a paint: the paint's fills as its edges name them, found by their
// address (open addressing), each numbered by its rank in paint order; the painted copies by number;
// and the state of the sub-row being crossed.
struct RRaster::FillSlots {
    static constexpr int32_t kMaxSlots = 4096;
    static constexpr int32_t kWords = kMaxSlots / 64;

    // Forgets the last paint's fills.
    void reset()
    {
        for (const uint32_t at : placed)
            keys[at] = nullptr;
        placed.clear();
    }
    size_t placeOf(const RColor* fill) const
    {
        const uint64_t hash = (reinterpret_cast<uintptr_t>(fill) >> 4) * 0x9e3779b97f4a7c15u;
        const size_t mask = keys.size() - 1;
        size_t at = static_cast<size_t>(hash >> 32) & mask;
        while (keys[at] && keys[at] != fill)
            at = (at + 1) & mask;
        return at;
    }
    // Adds an edge's fill (none when null); false when there are more than the numbers hold.
    bool add(const RColor* fill)
    {
        if (!fill)
            return true;
        if (2 * (placed.size() + 1) > keys.size())
            grow();
        const size_t at = placeOf(fill);
        if (keys[at])
            return true;
        if (placed.size() == kMaxSlots)
            return false;
        keys[at] = fill;
        placed.push_back(static_cast<uint32_t>(at));
        return true;
    }
    void grow()
    {
        std::vector<const RColor*> kept(placed.size());
        for (size_t i = 0; i < placed.size(); ++i)
            kept[i] = keys[placed[i]];
        keys.assign(std::max<size_t>(keys.size() * 2, 1024), nullptr);
        numbers.resize(keys.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            placed[i] = static_cast<uint32_t>(placeOf(kept[i]));
            keys[placed[i]] = kept[i];
        }
    }
    // Numbers the fills added by paint order; false when two share an order.
    bool number()
    {
        std::vector<uint32_t>& byOrder = sorted;
        byOrder = placed;
        std::sort(
            byOrder.begin(), byOrder.end(), [&](uint32_t a, uint32_t b) { return keys[a]->order < keys[b]->order; });
        for (size_t rank = 0; rank < byOrder.size(); ++rank) {
            if (rank && keys[byOrder[rank]]->order == keys[byOrder[rank - 1]]->order)
                return false;
            numbers[byOrder[rank]] = static_cast<uint16_t>(rank);
        }
        return true;
    }

    // The fills as this raster paints them (its copies on a band), by number.
    RColor* fills[kMaxSlots];
    // Each fill's winding count (or even-odd flag) on the sub-row being crossed, as RColor::visible
    // would hold it, and a bit for each fill whose count is not 0.
    int16_t counts[kMaxSlots] = {};
    uint64_t words[kWords] = {};
    // The highest number in the set below slot's (none above it is set), found through `filled`,
    // the set's words that are not empty (a bit per word); -1 where there is none.
    int32_t highestBelow(uint32_t slot, uint64_t filled) const;
    // Clears the counts of the fills in the set's first `used` words, and those words.
    void clearCounted(int32_t used)
    {
        for (int32_t w = 0; w < used; ++w) {
            for (uint64_t bits = words[w]; bits; bits &= bits - 1)
                counts[w * 64 + __builtin_ctzll(bits)] = 0;
            words[w] = 0;
        }
    }
    // The nearest fill's changes on the sub-row being crossed, in crossing order.
    struct TopChange {
        RColor* nearest;
        int32_t x;
    };
    std::vector<TopChange> changes;
    // Stack-numbered paints (m_stackSlotPaint) take at most kStackSlots fills, so that a sub-row's
    // set of fills is the first kStackWords words. Each pixel row's sub-rows record their intervals
    // here one after another, the sub-row k's ending at subRowEnds[k]; an interval starts where the
    // one before it on its sub-row ends (the first at the clip's left), and every sub-row's last one
    // ends at the clip's right.
    static constexpr int32_t kStackWords = 16;
    static constexpr int32_t kStackSlots = 64 * kStackWords;
    // The words a paint's sets take: 4 for at most 256 fills, else all of them.
    static constexpr int32_t kFewStackWords = 4;
    int32_t stackWords = kStackWords;
    template <int32_t W> struct StackInterval {
        int32_t end;
        // The fills that show over the interval, from the nearest down to the nearest opaque one
        // (0: none; more than the stacks' room: crowded, the stack's last slot then holds the
        // farthest of them, as a run's stack would), their set by number (where no fill of the paint
        // is opaque, a crowded one's holds only the fills its stack takes, the nearest room - 1 and
        // the farthest), whether they are one opaque fill alone, and the stack's colour.
        int32_t count;
        uint32_t opaqueAlone;
        RGBI colour;
        uint64_t set[W];
    };
    // The intervals of the sets of each size, and the next one of the sub-row being crossed.
    std::vector<StackInterval<kFewStackWords>> fewIntervals;
    std::vector<StackInterval<kStackWords>> manyIntervals;
    StackInterval<kFewStackWords>* nextFewInterval = nullptr;
    StackInterval<kStackWords>* nextManyInterval = nullptr;
    template <int32_t W> std::vector<StackInterval<W>>& intervalsOf()
    {
        if constexpr (W == kFewStackWords)
            return fewIntervals;
        else
            return manyIntervals;
    }
    template <int32_t W> StackInterval<W>*& nextIntervalOf()
    {
        if constexpr (W == kFewStackWords)
            return nextFewInterval;
        else
            return nextManyInterval;
    }
    int32_t subRowEnds[RRun::kMaxSubRows] = {};
    int32_t subRowCount = 0;
    // The colours of the stacks met in this paint, found again by their intervals' sets: an entry
    // per key of a set, the last stack worked out there kept. A stack's fills cover neighbouring sub-rows and
    // rows alike.
    template <int32_t W> struct KnownColour {
        uint64_t set[W];
        uint32_t paint;
        RGBI colour;
    };
    static constexpr int32_t kKnownBits = 12;
    // The table of the sets of 4 words, and that of the larger sets, each made for the first paint
    // that needs it (the other paints that number their fills take neither).
    std::vector<KnownColour<kFewStackWords>> fewKnown;
    std::vector<KnownColour<kStackWords>> manyKnown;
    template <int32_t W> KnownColour<W>* knownOf()
    {
        if constexpr (W == kFewStackWords)
            return fewKnown.data();
        else
            return manyKnown.data();
    }
    uint32_t paint = 0;
    template <int32_t W> static uint32_t knownEntryOf(const uint64_t* set)
    {
        // Each word by an odd constant of its own, the products' high bits added without carries:
        // the multiplies do not wait on each other.
        uint64_t hash = 0;
        for (int32_t w = 0; w < W; ++w)
            hash ^= set[w] * (0x9e3779b97f4a7c15u + 2 * static_cast<uint64_t>(w) * 0xbf58476d1ce4e5b9u);
        return static_cast<uint32_t>(hash >> (64 - kKnownBits));
    }
    // A random key for each number (made with the first table): the key of a stack's fills is the
    // sum of their numbers' keys without carries, whose high bits give its entry where no fill is
    // opaque (the row pass keeps it as the set changes).
    std::vector<uint64_t> slotKeys;
    static uint32_t knownEntryOfKey(uint64_t key) { return static_cast<uint32_t>(key >> (64 - kKnownBits)); }
    // The opaque fills of the paint by number, and whether there are any.
    uint64_t opaqueWords[kStackWords] = {};
    bool anyOpaque = false;
    // The colour of an interval's stack not found again, worked out and kept in entry.
    template <int32_t W> void keepColour(RRaster& raster, StackInterval<W>& interval, KnownColour<W>& entry);
    // Takes the fills under the nearest opaque one, numbered nearestOpaque (-1: none), out of an
    // interval's set (with the population count instruction where the processor has it).
    template <int32_t W> void keepShowingFills(StackInterval<W>& interval, int32_t nearestOpaque) const;
    template <int32_t W> void takeShowingFills(StackInterval<W>& interval, int32_t nearestOpaque) const;
    template <int32_t W> void takeShowingFillsCounting(StackInterval<W>& interval, int32_t nearestOpaque) const;
    // Starts a paint: the colours kept count only within it. Throws bad_alloc where the paint's table
    // cannot be made.
    void newStackPaint()
    {
        if (slotKeys.empty()) {
            // splitmix64 of each number.
            slotKeys.resize(kStackSlots);
            for (uint32_t slot = 0; slot < static_cast<uint32_t>(kStackSlots); ++slot) {
                uint64_t z = (slot + 1) * 0x9e3779b97f4a7c15u;
                z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
                z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
                slotKeys[slot] = z ^ (z >> 31);
            }
        }
        if (stackWords == kFewStackWords && fewKnown.empty())
            fewKnown.resize(size_t { 1 } << kKnownBits);
        if (stackWords == kStackWords && manyKnown.empty())
            manyKnown.resize(size_t { 1 } << kKnownBits);
        if (++paint == 0) {
            for (auto& entry : fewKnown)
                entry.paint = 0;
            for (auto& entry : manyKnown)
                entry.paint = 0;
            paint = 1;
        }
        subRowCount = 0;
    }
    // The stack of a set of count fills with room slots (nearest first, the farthest one in the last
    // slot of a crowded one) into stack; content, when given, gets the bits of the stack's fills.
    // Answers its depth.
    int32_t takeStack(const uint64_t* set, int32_t count, int32_t room, RColor** stack, uint64_t* content) const
    {
        if (count <= room) {
            // From the lowest number up: the i-th goes to slot count - 1 - i.
            int32_t i = count - 1;
            for (int32_t w = 0; w < stackWords; ++w) {
                for (uint64_t bits = set[w]; bits; bits &= bits - 1)
                    stack[i--] = fills[w * 64 + __builtin_ctzll(bits)];
                if (content)
                    content[w] = set[w];
            }
            return count;
        }
        // Crowded: from the highest number down, the nearest room - 1 in the first slots, and the
        // lowest number in the last.
        int32_t taken = 0;
        int32_t w = stackWords - 1;
        for (; taken < room - 1; --w) {
            uint64_t bits = set[w];
            uint64_t kept = 0;
            for (; bits && taken < room - 1; ++taken) {
                const int32_t b = 63 - __builtin_clzll(bits);
                const uint64_t bit = uint64_t { 1 } << b;
                stack[taken] = fills[w * 64 + b];
                kept |= bit;
                bits ^= bit;
            }
            if (content)
                content[w] = kept;
        }
        if (content)
            for (; w >= 0; --w)
                content[w] = 0;
        int32_t low = 0;
        while (!set[low])
            ++low;
        const int32_t b = __builtin_ctzll(set[low]);
        stack[room - 1] = fills[low * 64 + b];
        if (content)
            content[low] |= uint64_t { 1 } << b;
        return room;
    }
    // Whether the fills numbered are few enough for the sets of a stack-numbered paint; their opaque
    // ones are noted.
    bool numberedForStacks()
    {
        if (placed.size() > static_cast<size_t>(kStackSlots))
            return false;
        stackWords = placed.size() > static_cast<size_t>(64 * kFewStackWords) ? kStackWords : kFewStackWords;
        std::fill_n(opaqueWords, kStackWords, 0);
        anyOpaque = false;
        for (const uint32_t at : placed) {
            if (keys[at]->blendMode == 0) {
                const uint16_t slot = numbers[at];
                opaqueWords[slot >> 6] |= uint64_t { 1 } << (slot & 63);
                anyOpaque = true;
            }
        }
        return true;
    }
    // The table (a power of two long, at most half full), the places used and the fills' numbers.
    std::vector<const RColor*> keys;
    std::vector<uint16_t> numbers;
    std::vector<uint32_t> placed;
    std::vector<uint32_t> sorted;
    // The paint's edges bucket by bucket in bucket order, from the bucket at firstListed on: the
    // bucket at firstListed + k starts at starts[k] and ends where the next starts. The lists link
    // edges that lie far apart; the activation reads them from here, fetching edges ahead.
    std::vector<REdge*> listed;
    std::vector<int32_t> starts;
    int32_t firstListed = 0;
    // Where listOwnEdges places each bucket's next edge.
    std::vector<int32_t> cursors;
};

void RRaster::releaseScanTables()
{
    delete m_fillSlots;
    m_fillSlots = nullptr;
    releaseEdgesAbove();
}

REdge* const* RRaster::listOwnEdges(int32_t firstRow, int32_t endRow, size_t& count)
{
    count = 0;
    size_t filedCount = 0;
    const FiledEdge* filed = filedEdges(filedCount);
    if (!filed)
        return nullptr;
    if (!m_fillSlots)
        m_fillSlots = new (std::nothrow) FillSlots;
    if (!m_fillSlots)
        return nullptr;
    FillSlots& slots = *m_fillSlots;
    const int32_t rows = buckets ? std::min(rowCount, bucketCapacity) : 0;
    slots.firstListed = std::max(firstRow - clip.ymin, 0);
    const int32_t first = slots.firstListed;
    const auto listedBuckets = static_cast<uint32_t>(std::max(std::min(endRow - clip.ymin, rows) - first, 0));
    std::vector<int32_t>& starts = slots.starts;
    try {
        starts.assign(listedBuckets + 1, 0);
        for (size_t i = 0; i < filedCount; ++i) {
            const auto k = static_cast<uint32_t>(filed[i].bucket - first);
            if (k < listedBuckets)
                ++starts[k + 1];
        }
        for (uint32_t k = 0; k < listedBuckets; ++k)
            starts[k + 1] += starts[k];
        slots.listed.resize(static_cast<size_t>(starts[listedBuckets]));
        slots.cursors.assign(starts.begin() + 1, starts.end());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Each bucket is filled from its end in filing order, so that its last filed edge comes first.
    for (size_t i = 0; i < filedCount; ++i) {
        const auto k = static_cast<uint32_t>(filed[i].bucket - first);
        if (k < listedBuckets)
            slots.listed[static_cast<size_t>(--slots.cursors[k])] = filed[i].edge;
    }
    count = slots.listed.size();
    return slots.listed.data();
}

bool RRaster::numberFillSlots(int32_t firstRow, int32_t endRow, bool listed)
{
    if (!m_fillSlots)
        m_fillSlots = new (std::nothrow) FillSlots;
    if (!m_fillSlots)
        return false;
    FillSlots& slots = *m_fillSlots;
    slots.reset();
    // The edges activateEdges takes: those reaching a band's start from above and its own rows'
    // (only the rows' are listed: the edges from above are activated as one bucket of their own).
    int32_t aboveCount = 0;
    const REdge* const* above = edgesAbove(aboveCount);
    for (int32_t i = 0; i < aboveCount; ++i) {
        if (!slots.add(above[i]->fill1) || !slots.add(above[i]->fill2))
            return false;
    }
    if (listed) {
        for (const REdge* edge : slots.listed) {
            if (!slots.add(edge->fill1) || !slots.add(edge->fill2))
                return false;
        }
        return slots.number();
    }
    slots.listed.clear();
    slots.starts.clear();
    const int32_t rows = buckets ? std::min(rowCount, bucketCapacity) : 0;
    slots.firstListed = std::max(firstRow - clip.ymin, 0);
    for (int32_t r = slots.firstListed; r < std::min(endRow - clip.ymin, rows); ++r) {
        slots.starts.push_back(static_cast<int32_t>(slots.listed.size()));
        for (REdge* edge = buckets[r]; edge; edge = edge->bucketNext) {
            if (!slots.add(edge->fill1) || !slots.add(edge->fill2))
                return false;
            slots.listed.push_back(edge);
        }
    }
    slots.starts.push_back(static_cast<int32_t>(slots.listed.size()));
    return slots.number();
}

bool RRaster::numberStackSlots(int32_t firstRow, int32_t endRow, bool listed)
{
    if (!numberFillSlots(firstRow, endRow, listed) || !m_fillSlots->numberedForStacks())
        return false;
    try {
        m_fillSlots->newStackPaint();
    } catch (const std::bad_alloc&) {
        // Painted through the fill index instead.
        return false;
    }
    return true;
}

REdge* const* RRaster::listedBucket(int32_t index, int32_t& count, int32_t& available) const
{
    count = 0;
    available = 0;
    if (!m_slotPaint && !m_stackSlotPaint)
        return nullptr;
    const FillSlots& slots = *m_fillSlots;
    const int32_t k = index - slots.firstListed;
    if (k < 0 || k + 1 >= static_cast<int32_t>(slots.starts.size()))
        return nullptr;
    const auto at = static_cast<size_t>(slots.starts[static_cast<size_t>(k)]);
    count = slots.starts[static_cast<size_t>(k) + 1] - static_cast<int32_t>(at);
    available = static_cast<int32_t>(slots.listed.size() - at);
    return slots.listed.data() + at;
}

uint16_t RRaster::fillSlot(const RColor* fill, RColor* painted)
{
    // Every fill of the edges activated in this paint was numbered (numberFillSlots).
    const uint16_t slot = m_fillSlots->numbers[m_fillSlots->placeOf(fill)];
    m_fillSlots->fills[slot] = painted;
    // What the stacks of opaque paints read of the nearest fill: it alone shows.
    if (m_slotPaint)
        painted->activeKinds = kOpaqueFill;
    return slot;
}

// The nearest left: the next is the highest number below it, mostly in the same word or one of the
// next few below (-1 when no fill is left). A leaf: the row pass keeps its registers across it.
__attribute__((noinline)) int32_t RRaster::FillSlots::highestBelow(uint32_t slot, uint64_t filled) const
{
    static_assert(kWords <= 64);
    const uint64_t below = filled & ((uint64_t { 2 } << (slot >> 6)) - 1);
    if (!below)
        return -1;
    const int32_t w = 63 - __builtin_clzll(below);
    return w * 64 + 63 - __builtin_clzll(words[w]);
}

// A crossing changes a fill's count in the arrays and, where the fill comes into or leaves the set,
// flips its bit. The nearest fill changes only where a fill above it comes or the nearest one leaves
// (a fill leaving is never above the nearest): one test of the number against the nearest's, which
// stays in a register through the pass. The changes of the nearest fill are noted with their x and
// closed in order after the pass (nearestChanges reads nothing the pass changes): the pass makes no
// call that could take its registers, save the rare steps of float edges.
void RRaster::slotRowPass()
{
    FillSlots& slots = *m_fillSlots;
    activeEdges->settle();
    // A two-fill edge may change the nearest fill twice; each crossing writes an entry past the
    // changes so far, kept only where the nearest fill changed.
    const size_t most = 2 * static_cast<size_t>(activeEdges->size()) + 1;
    if (slots.changes.size() < most)
        slots.changes.resize(most);
    FillSlots::TopChange* const changes = slots.changes.data();
    FillSlots::TopChange* change = changes;
    int32_t top = -1;
    // A bit for each of the set's words that is not empty.
    uint64_t filled = 0;
    const int32_t row = currentRow;
    RCurveBlock* curves = activeEdges->curves();
    const int32_t* const curveX = m_lanedCurveX;
    bool changed = false;
    auto cross = [&](uint32_t slot, int32_t count, int32_t now, RColor * fill, int32_t x) __attribute__((always_inline))
    {
        slots.counts[slot] = static_cast<int16_t>(now);
        const bool flips = (count == 0) != (now == 0);
        const uint32_t w = slot >> 6;
        slots.words[w] ^= uint64_t { flips } << (slot & 63);
        filled = (filled & ~(uint64_t { 1 } << w)) | uint64_t { slots.words[w] != 0 } << w;
        // Whether the nearest fill changes is not in a pattern a branch could guess: only the
        // nearest fill leaving, for the search below it, takes a branch.
        const bool nearest = flips & (static_cast<int32_t>(slot) >= top);
        // Taken as one word, so that the compiler keeps a single branch on it.
        uint32_t nearestLeaves = static_cast<uint32_t>(nearest) & static_cast<uint32_t>(now == 0);
        asm("" : "+r"(nearestLeaves));
        if (nearestLeaves) [[unlikely]] {
            top = slots.highestBelow(slot, filled);
            fill = top >= 0 ? slots.fills[top] : nullptr;
        } else {
            top = nearest ? static_cast<int32_t>(slot) : top;
        }
        *change = { fill, x };
        change += nearest;
    };
    auto toggle = [&](uint32_t slot, RColor * fill, int32_t x) __attribute__((always_inline))
    {
        const int32_t count = slots.counts[slot];
        cross(slot, count, count ? 0 : 1, fill, x);
    };
    // The pass reads the fills' numbers, never the fills.
    activeEdges->pass<false>([&](RActiveEdge & edge) __attribute__((always_inline)) {
        if (edge.rule > REdge::kEvenOdd) {
            const int32_t count = slots.counts[edge.slot1];
            cross(edge.slot1, count, static_cast<int8_t>(count + edge.dir), edge.fill1, edge.x);
        } else {
            toggle(edge.slot1, edge.fill1, edge.x);
            if (edge.rule == REdge::kTwoFill && edge.fill2)
                toggle(edge.slot2, edge.fill2, edge.x);
        }
        return stepCrossedEdge(edge, row, curves, curveX, changed);
    });
    if (changed)
        orderChanged = 1;
    // Each change closes the interval before it as nearestChanges would (emitRun into the pixel runs
    // that every paint of numbered fills has), without a call of its own per change: the last x
    // stays in a register, as only emitRun reads it.
    int32_t last = lastX;
    for (const FillSlots::TopChange* k = changes; k != change; ++k) {
        if (activeTop)
            emitIntoPixelRuns(last, k->x);
        last = k->x;
        activeTop = k->nearest;
        ++m_opaqueChanges;
    }
    lastX = last;
    // Fills still counted at the end of the sub-row (edges cut off by the clip) start the next at 0.
    if (top >= 0)
        slots.clearCounted((top >> 6) + 1);
}

// The interval before x takes the fills of the set that show (from the nearest down to the nearest
// opaque one) and the colour of their stack, found again where a stack of the same fills was met
// before in the paint, else worked out as solidStackColour works it out (count: the set's fills).
// An interval of no width is not kept: the intervals on either side of it meet where it lies, which
// cuts a pixel there all the same.
template <int32_t W>
[[gnu::always_inline]] inline void RRaster::closeStackInterval(
    int32_t x, int32_t count, const uint64_t* set, int32_t alsoNumber, uint64_t key, int32_t nearestOpaque)
{
    // Within the clip and never before the interval's start: the runs take no more either.
    x = std::min(std::max(x, lastX), clip.xmax);
    if (x == lastX)
        return;
    FillSlots& slots = *m_fillSlots;
    FillSlots::StackInterval<W>* const interval = slots.nextIntervalOf<W>()++;
    interval->end = x;
    lastX = x;
    interval->count = count;
    interval->opaqueAlone = 0;
    if (!count)
        return;
    std::copy_n(set, W, interval->set);
    if (alsoNumber >= 0)
        interval->set[alsoNumber >> 6] |= uint64_t { 1 } << (alsoNumber & 63);
    uint32_t entry = FillSlots::knownEntryOfKey(key);
    if (slots.anyOpaque) {
        slots.keepShowingFills<W>(*interval, nearestOpaque);
        entry = FillSlots::knownEntryOf<W>(interval->set);
    }
    FillSlots::KnownColour<W>& known = slots.knownOf<W>()[entry];
    uint64_t differ = 0;
    for (int32_t w = 0; w < W; ++w)
        differ |= known.set[w] ^ interval->set[w];
    if (!differ && known.paint == slots.paint) [[likely]] {
        interval->colour = known.colour;
        return;
    }
    slots.keepColour(*this, *interval, known);
}

// The fills below the nearest opaque one of an interval's set do not show: they are taken out, and
// its count is that of the fills left. Inlined into its forms with the population count instruction
// and without.
template <int32_t W>
[[gnu::always_inline]] inline void RRaster::FillSlots::takeShowingFills(
    StackInterval<W>& interval, int32_t nearestOpaque) const
{
    if (nearestOpaque < 0)
        return;
    const int32_t w = nearestOpaque >> 6;
    interval.set[w] &= ~((uint64_t { 1 } << (nearestOpaque & 63)) - 1);
    int32_t count = 0;
    for (int32_t k = 0; k < W; ++k) {
        if (k < w)
            interval.set[k] = 0;
        count += __builtin_popcountll(interval.set[k]);
    }
    interval.count = count;
    interval.opaqueAlone = count == 1;
}

template <int32_t W>
__attribute__((noinline, target("popcnt"))) void RRaster::FillSlots::takeShowingFillsCounting(
    StackInterval<W>& interval, int32_t nearestOpaque) const
{
    takeShowingFills<W>(interval, nearestOpaque);
}

template <int32_t W>
__attribute__((noinline)) void RRaster::FillSlots::keepShowingFills(
    StackInterval<W>& interval, int32_t nearestOpaque) const
{
    if (rasterHasPopcnt())
        takeShowingFillsCounting<W>(interval, nearestOpaque);
    else
        takeShowingFills<W>(interval, nearestOpaque);
}

// Out of line: most stacks are found again.
template <int32_t W>
__attribute__((noinline)) void RRaster::FillSlots::keepColour(
    RRaster& raster, StackInterval<W>& interval, KnownColour<W>& entry)
{
    interval.colour = raster.stackSetColour(interval.set, interval.count);
    std::copy_n(interval.set, W, entry.set);
    entry.paint = paint;
    entry.colour = interval.colour;
}

// A crossing changes a fill's count and, where the fill comes into or leaves the set, flips its bit.
// The flip changes the sub-row's stack, and closes the interval before it, unless the fill lies
// deeper than the stacks' room with a farther fill after it (as liesBelowStacks tells the index's
// crossings): where the set holds more fills than the room, whether it does is told by the number
// that has exactly room numbers of the set above it, kept as the set changes.
void RRaster::stackSlotRowPass()
{
    if (m_fillSlots->stackWords == FillSlots::kFewStackWords)
        stackSlotRowPassOf<FillSlots::kFewStackWords>();
    else
        stackSlotRowPassOf<FillSlots::kStackWords>();
}

template <int32_t W> void RRaster::stackSlotRowPassOf()
{
    FillSlots& slots = *m_fillSlots;
    activeEdges->settle();
    // A crossing closes at most one interval (a two-fill edge two), and the sub-row ends with one
    // more that reaches the clip's right.
    const int32_t k = slots.subRowCount;
    const size_t used = k ? static_cast<size_t>(slots.subRowEnds[k - 1]) : 0;
    const size_t most = used + 2 * static_cast<size_t>(activeEdges->size()) + 1;
    auto& intervals = slots.intervalsOf<W>();
    if (intervals.size() < most)
        intervals.resize(most);
    slots.nextIntervalOf<W>() = intervals.data() + used;
    lastX = clip.xmin;
    uint64_t* const words = slots.words;
    constexpr int32_t kWords = W;
    const int32_t room = m_belowStacksFrom;
    int32_t count = 0;
    const bool anyOpaque = slots.anyOpaque;
    const uint64_t* const opaque = slots.opaqueWords;
    // A fill under an opaque one shows nowhere; an opaque fill that does changes the stacks at any
    // depth (it ends them, or takes the last slot of crowded ones), and a translucent one only
    // within their room or as the farthest fill. The set's lowest number, its highest opaque one
    // and, while it holds more fills than the room, the number with exactly room numbers above it
    // (the deepest fill a stack takes before its last slot) are kept as the set changes, so that
    // whether a flip shows takes no count of the set's bits.
    int32_t lowest = INT32_MAX;
    int32_t nearestOpaque = -1;
    int32_t deepest = -1;
    auto nextAbove = [&](int32_t from) {
        int32_t w = (from + 1) >> 6;
        uint64_t bits = (from + 1) & 63 ? words[w] & ~((uint64_t { 1 } << ((from + 1) & 63)) - 1) : words[w];
        while (!bits)
            bits = words[++w];
        return w * 64 + __builtin_ctzll(bits);
    };
    auto nextBelow = [&](const uint64_t* within, int32_t from) {
        int32_t w = from >> 6;
        uint64_t bits = within[w] & ((uint64_t { 1 } << (from & 63)) - 1);
        while (!bits && w > 0)
            bits = within[--w];
        return bits ? w * 64 + 63 - __builtin_clzll(bits) : -1;
    };
    uint64_t opaqueSet[kWords] = {};
    const FillSlots::KnownColour<W>* const known = slots.knownOf<W>();
    // Where no fill is opaque, a stack holds the set's nearest room - 1 fills and, past them, the
    // farthest one (the whole set where it holds no more than the room): those nearest ones are kept
    // as the set changes (their bits, the sum of their keys, the lowest of their numbers), so that an
    // interval takes its stack's fills and a key of them at once, and fills deep in a crowded set
    // coming or going leave the key of its stack as it was.
    const int32_t nearRoom = room - 1;
    uint64_t topWords[kWords] = {};
    uint64_t topKey = 0;
    int32_t topLowest = INT32_MAX;
    const uint64_t* const slotKeys = slots.slotKeys.data();
    auto stackKey = [&] { return topKey ^ (count >= room ? slotKeys[lowest] : 0); };
    auto flip = [&](uint32_t slot, int32_t x) __attribute__((always_inline))
    {
        const auto number = static_cast<int32_t>(slot);
        const uint64_t bit = uint64_t { 1 } << (slot & 63);
        const bool isOpaque = anyOpaque && (opaque[slot >> 6] & bit);
        if (nearestOpaque <= number && (count <= room || isOpaque || number <= lowest || number >= deepest)) {
            if (anyOpaque)
                closeStackInterval<W>(x, count, words, -1, 0, nearestOpaque);
            else
                closeStackInterval<W>(x, count, topWords, count >= room ? lowest : -1, stackKey(), -1);
        }
        const bool leaves = words[slot >> 6] & bit;
        words[slot >> 6] ^= bit;
        if (isOpaque)
            opaqueSet[slot >> 6] ^= bit;
        if (leaves) {
            --count;
            if (number == lowest)
                lowest = count ? nextAbove(number) : INT32_MAX;
            if (number == nearestOpaque)
                nearestOpaque = nextBelow(opaqueSet, number);
            if (count == room)
                deepest = -1;
            else if (count > room && number >= deepest)
                deepest = nextBelow(words, deepest);
        } else {
            ++count;
            lowest = std::min(lowest, number);
            if (isOpaque)
                nearestOpaque = std::max(nearestOpaque, number);
            if (count == room + 1)
                deepest = lowest;
            else if (count > room + 1 && number > deepest)
                deepest = nextAbove(deepest);
        }
        if (anyOpaque)
            return;
        const uint32_t at = slot >> 6;
        if (leaves) {
            if (topWords[at] & bit) {
                // One of the nearest fills leaves: the next fill below them takes its place.
                topWords[at] ^= bit;
                topKey ^= slotKeys[slot];
                if (count >= nearRoom) {
                    const int32_t next = nextBelow(words, topLowest);
                    topWords[next >> 6] |= uint64_t { 1 } << (next & 63);
                    topKey ^= slotKeys[next];
                    topLowest = next;
                } else if (number == topLowest) {
                    topLowest = lowest;
                }
            }
        } else if (count <= nearRoom) {
            topWords[at] |= bit;
            topKey ^= slotKeys[slot];
            topLowest = std::min(topLowest, number);
        } else if (nearRoom > 0 && number > topLowest) {
            // A fill nearer than the lowest of the nearest takes that one's place.
            topWords[at] |= bit;
            topWords[topLowest >> 6] ^= uint64_t { 1 } << (topLowest & 63);
            topKey ^= slotKeys[slot] ^ slotKeys[topLowest];
            topLowest = nextAbove(topLowest);
        }
        // The entry of the stack's colour is fetched ahead of the crossing that closes its interval.
        __builtin_prefetch(&known[FillSlots::knownEntryOfKey(stackKey())]);
    };
    auto toggle = [&](uint32_t slot, int32_t x) __attribute__((always_inline))
    {
        slots.counts[slot] = static_cast<int16_t>(slots.counts[slot] ? 0 : 1);
        flip(slot, x);
    };
    const int32_t row = currentRow;
    RCurveBlock* curves = activeEdges->curves();
    const int32_t* const curveX = m_lanedCurveX;
    bool changed = false;
    activeEdges->pass<false>([&](RActiveEdge & edge) __attribute__((always_inline)) {
        if (edge.rule > REdge::kEvenOdd) {
            const int32_t before = slots.counts[edge.slot1];
            const int32_t now = static_cast<int8_t>(before + edge.dir);
            slots.counts[edge.slot1] = static_cast<int16_t>(now);
            if ((before == 0) != (now == 0))
                flip(edge.slot1, edge.x);
        } else {
            toggle(edge.slot1, edge.x);
            if (edge.rule == REdge::kTwoFill && edge.fill2)
                toggle(edge.slot2, edge.x);
        }
        return stepCrossedEdge(edge, row, curves, curveX, changed);
    });
    if (changed)
        orderChanged = 1;
    // The fills still counted at the end of the sub-row (edges cut off by the clip) are not painted
    // past its last crossing, as with the runs: the last interval holds none. They start the next
    // sub-row at 0.
    FillSlots::StackInterval<W>* const end = slots.nextIntervalOf<W>();
    end->end = clip.xmax;
    end->count = 0;
    end->opaqueAlone = 0;
    slots.clearCounted(kWords);
    slots.subRowEnds[k] = static_cast<int32_t>(end + 1 - intervals.data());
    slots.subRowCount = k + 1;
}

RGBI RRaster::stackSetColour(const uint64_t* set, int32_t count)
{
    RColor* stack[RRun::kStackSize];
    const int32_t depth = m_fillSlots->takeStack(set, count, m_belowStacksFrom, stack, nullptr);
    return solidStackColour(stack, depth, stack[depth - 1]);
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
    else
        stack[0]->drawRun(stack[0], x0, x1, 1);
}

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

void RRaster::addPending(int32_t x, RGBI sum)
{
    if (x != m_pendingX) {
        flushPendingPixel();
        m_pendingX = x;
    }
    m_pending = addLanes(m_pending, sum);
}

inline void RRaster::writePixelSum(int32_t x, RGBI sum, uint32_t format)
{
    if (!rowPtr || x < targetBounds.xmin || x >= targetBounds.xmax)
        return;
    if (sum.alpha()) {
        int32_t k = 2 * log2Factor(factor);
        RGBI pixel = m_linear ? linearSumToPixel(sum, k) : shiftLanes(sum, k);
        if (pixel.alpha() != 255 && composite && readSpan && writeSpan) {
            RGBI below;
            readSpan(this, x, x + 1, &below);
            pixel = composeOver(pixel, below);
            writeSpan(this, x, x + 1, &pixel, 0);
        } else if (format == 0) {
            reinterpret_cast<uint16_t*>(rowPtr)[x + rowOffset]
                = static_cast<uint16_t>((pixel.red() >> 3) << 10 | (pixel.green() >> 3) << 5 | (pixel.blue() >> 3));
        } else if (format <= 2) {
            reinterpret_cast<uint32_t*>(rowPtr)[x + rowOffset]
                = pixel.alpha() << 24 | pixel.red() << 16 | pixel.green() << 8 | pixel.blue();
        } else if (writeSpan) {
            writeSpan(this, x, x + 1, &pixel, 0);
        }
    } else if (!composite) {
        if (format == 0)
            reinterpret_cast<uint16_t*>(rowPtr)[x + rowOffset] = 0;
        else if (format <= 2)
            reinterpret_cast<uint32_t*>(rowPtr)[x + rowOffset] = 0;
    }
}

void RRaster::flushPendingPixel()
{
    const RGBI sum = m_pending;
    m_pending = { 0, 0 };
    writePixelSum(m_pendingX, sum, pixelFormat.get());
}

void RRaster::composeSpanOverTarget(int32_t x0, int32_t x1, RGBI* span)
{
    if (!writeSpan)
        return;
    if (composite && readSpan) {
        RGBI below[kChunk];
        for (int32_t start = x0; start < x1; start += kChunk) {
            int32_t end = std::min(start + kChunk, x1);
            readSpan(this, start, end, below);
            composeOverSpan(span + (start - x0), below, end - start);
            writeSpan(this, start, end, below, 0);
        }
        return;
    }
    writeSpan(this, x0, x1, span, 0);
}

inline void RRaster::composeColourOverTarget(int32_t x0, int32_t x1, RGBI colour)
{
    if (writeSpan == packSpan32) {
        // An opaque colour over any pixel is itself, as is any colour written without composing;
        // a translucent one goes over the 32-bit row in one pass.
        if (!composite || !readSpan || colour.alpha() == 255) {
            fillSpan32(this, x0, x1, colour);
            return;
        }
        if (readSpan == unpackSpan32) {
            // The composite reads the colour from memory; a copy of its own leaves the argument in
            // registers for the fill above (built there in halves, a store of each half and a load
            // of the whole would wait for the stores).
            const RGBI colours[1] = { colour };
            compositeColoursOverRow32(this, x0, x1, colours, 1);
            return;
        }
    }
    RGBI span[kChunk];
    for (int32_t start = x0; start < x1; start += kChunk) {
        int32_t end = std::min(start + kChunk, x1);
        std::fill_n(span, end - start, colour);
        composeSpanOverTarget(start, end, span);
    }
}

// The writes of a resolved pixel row's cut pixels (set up once the row is set): over a 32-bit
// target read and written by the word painters, a cut pixel's word is composed here as
// writePixelSum would compose it through them. The row, its bounds and the sums' shift are held in
// the writer, apart from the fields the words' stores could alias as far as the compiler knows.
struct RRaster::RowWriter {
    explicit RowWriter(RRaster& owner)
        : raster(owner)
        , format(owner.pixelFormat.get())
        , sumShift(2 * log2Factor(owner.factor))
    {
        const bool words32 = !owner.m_linear && owner.rowPtr && (format == 1 || format == 2)
            && owner.writeSpan == packSpan32 && (!owner.composite || owner.readSpan == unpackSpan32);
        alphaOr = owner.readsTarget && format == 1 ? 255 : 0;
        rowWords = words32 ? reinterpret_cast<uint32_t*>(owner.rowPtr) + owner.rowOffset : nullptr;
        wordsFrom = owner.targetBounds.xmin;
        wordsCount = words32 ? static_cast<uint32_t>(std::max(owner.targetBounds.xmax - wordsFrom, 0)) : 0;
        composing = owner.composite;
#if defined(__SSE2__)
        laneShift = _mm_cvtsi32_si128(sumShift);
#endif
    }

    // A cut pixel's sum: its column lies in the words' columns when its distance from the first is
    // below their count (none without the words).
    [[gnu::always_inline]] void cutPixel(int32_t x, const RGBI& sum)
    {
        if (static_cast<uint32_t>(x) - static_cast<uint32_t>(wordsFrom) < wordsCount)
            writeWord(x, sum);
        else
            raster.writePixelSum(x, sum, format);
    }

    [[gnu::always_inline]] void writeWord(int32_t x, const RGBI& sum)
    {
        auto wordOf
            = [](RGBI pixel) { return pixel.alpha() << 24 | pixel.red() << 16 | pixel.green() << 8 | pixel.blue(); };
        uint32_t* word = rowWords + x;
        if (!sum.alpha()) {
            if (!composing)
                *word = 0;
            return;
        }
#if defined(__SSE2__)
        // Each 16-bit lane shifted on its own is the shift and mask below; a pixel's lanes are at most
        // 255, so packing them to bytes blue, green, red, alpha puts its word together.
        uint64_t bits;
        std::memcpy(&bits, &sum, sizeof(bits));
        const __m128i lanes = _mm_srl_epi16(_mm_cvtsi64_si128(static_cast<int64_t>(bits)), laneShift);
        uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
        if (packed < 0xff000000u && composing) {
            bits = static_cast<uint64_t>(_mm_cvtsi128_si64(lanes));
            const RGBI pixel = { static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32) };
            const uint32_t v = *word;
            packed = wordOf(
                composeOver(pixel, RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) | alphaOr)));
        }
        *word = packed;
#else
        const uint32_t sumMask = (0xffffu >> sumShift) * 0x10001u;
        RGBI pixel = { (sum.blueGreen >> sumShift) & sumMask, (sum.redAlpha >> sumShift) & sumMask };
        if (pixel.alpha() != 255 && composing) {
            const uint32_t v = *word;
            pixel
                = composeOver(pixel, RGBI::fromLanes(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) | alphaOr));
        }
        *word = wordOf(pixel);
#endif
    }

    RRaster& raster;
    const uint32_t format;
    const int32_t sumShift;
    uint32_t alphaOr = 0;
    uint32_t* rowWords = nullptr;
    int32_t wordsFrom = 0;
    uint32_t wordsCount = 0;
    bool composing = false;
#if defined(__SSE2__)
    __m128i laneShift;
#endif
};

void RRaster::writeColourSpan(int32_t x0, int32_t x1, RGBI colour)
{
    if (!writeSpan)
        return;
    RGBI span[kChunk];
    for (int32_t start = x0; start < x1; start += kChunk) {
        const int32_t end = std::min(start + kChunk, x1);
        std::fill_n(span, end - start, colour);
        writeSpan(this, start, end, span, composite);
    }
}

void RRaster::resolveRow()
{
    const int32_t s = log2Factor(factor);
    const int32_t mask = factor - 1;
    const int32_t y = currentRow >> s;
    // Factors 8 and 16 may average in linear light.
    m_linear = linearLight && factor >= 8;
    auto average = [&](RGBI sum) { return m_linear ? linearSumToPixel(sum, s) : shiftLanes(sum, s); };
    setRow(y);
    m_pendingX = kNoPendingPixel;
    m_pending = { 0, 0 };
    RowWriter out(*this);
    RGBI chunk[kChunk];
    for (RRun* run = firstRun; run; run = run->next) {
        // A cut pixel is a run of its own and every other run starts and ends on pixel boundaries, so
        // its sum is the whole pixel's: it is written without waiting for a neighbour's share.
        if (run->cut) {
            if (run->touched)
                out.cutPixel(run->xmin >> s, run->partial);
            continue;
        }
        if (run->subRows <= 0)
            continue;
        int32_t p0 = run->xmin >> s;
        int32_t f0 = run->xmin & mask;
        int32_t p1 = run->xmax >> s;
        int32_t f1 = run->xmax & mask;
        if (p0 == p1) {
            addPending(p1, scaleLanes(colourAt(run, p1, y), static_cast<uint32_t>(f1 - f0)));
            continue;
        }
        if (f0) {
            addPending(p0, scaleLanes(colourAt(run, p0, y), static_cast<uint32_t>(factor - f0)));
            ++p0;
        }
        if (p0 < p1) {
            if (run->subRowsDiffer || run->subRows < factor) {
                const bool over = run->subRows < factor || run->multiFill;
                if (!run->nonSolid && over) {
                    // Stacks of solid fills give every pixel of the run one colour.
                    composeColourOverTarget(p0, p1, average(colourAt(run, p0, y)));
                } else if (!run->nonSolid) {
                    writeColourSpan(p0, p1, average(colourAt(run, p0, y)));
                } else {
                    for (int32_t start = p0; start < p1; start += kChunk) {
                        int32_t end = std::min(start + kChunk, p1);
                        for (int32_t x = start; x < end; ++x)
                            chunk[x - start] = average(colourAt(run, x, y));
                        if (over)
                            composeSpanOverTarget(start, end, chunk);
                        else if (writeSpan)
                            writeSpan(this, start, end, chunk, composite);
                    }
                }
            } else if (run->multiFill) {
                composeStack(p0, p1, run->stack(0), run->depth(0));
            } else {
                RColor* fill = run->stack(0)[0];
                fill->drawRun(fill, p0, p1, 1);
            }
        }
        if (f1)
            addPending(p1, scaleLanes(colourAt(run, p1, y), static_cast<uint32_t>(f1)));
    }
    flushPendingPixel();
    m_linear = false;
}

// The pixel row of a stack-numbered paint: the sub-rows' intervals are taken together from left to
// right, in segments over which every sub-row keeps one stack. The pixels a segment covers whole are
// a run's pixels: where every sub-row holds the same stack (no later one crowded, as a run's later
// sub-rows share the first one's record only then) the stack is composed over the target, else the
// average of the sub-rows' colours. A pixel that a boundary falls within is a cut pixel, which sums
// the colours of its segments by the columns they cover: every boundary is a crossing that closed an
// interval, which cuts the pixel it lies within as the runs are cut.
void RRaster::resolveStackRow()
{
    // Most paints are supersampled four times: their four sub-rows are taken with a count fixed.
    const bool few = m_fillSlots->stackWords == FillSlots::kFewStackWords;
    if (m_fillSlots->subRowCount == 4)
        few ? resolveStackSubRows<4, FillSlots::kFewStackWords>() : resolveStackSubRows<4, FillSlots::kStackWords>();
    else
        few ? resolveStackSubRows<0, FillSlots::kFewStackWords>() : resolveStackSubRows<0, FillSlots::kStackWords>();
}

template <int32_t Fixed, int32_t W> void RRaster::resolveStackSubRows()
{
    FillSlots& slots = *m_fillSlots;
    const int32_t s = log2Factor(factor);
    const int32_t mask = factor - 1;
    setRow(currentRow >> s);
    RowWriter out(*this);
    const int32_t subRows = Fixed ? Fixed : slots.subRowCount;
    slots.subRowCount = 0;
    using Interval = FillSlots::StackInterval<W>;
    constexpr int32_t kWords = W;
    const Interval* at[RRun::kMaxSubRows];
    for (int32_t k = 0; k < subRows; ++k)
        at[k] = slots.intervalsOf<W>().data() + (k ? slots.subRowEnds[k - 1] : 0);
    int32_t pending = kNoPendingPixel;
    RGBI pendingSum { 0, 0 };
    auto addToPixel = [&](int32_t pixel, RGBI sum) {
        if (pixel != pending) {
            if (pending != kNoPendingPixel)
                out.cutPixel(pending, pendingSum);
            pending = pixel;
            pendingSum = { 0, 0 };
        }
        pendingSum = addLanes(pendingSum, sum);
    };
    const int32_t room = m_belowStacksFrom;
    // The stack the first sub-row holds over a segment (its fills and their bits).
    RColor* fills[RRun::kStackSize];
    uint64_t content[kWords];
    // Every interval kept has a width, and every sub-row's last one reaches the clip's right: a
    // segment ends where the first of the sub-rows' intervals ends, and each sub-row whose interval
    // ends there steps to its next.
    for (int32_t pos = clip.xmin; pos < clip.xmax;) {
        int32_t end = at[0]->end;
        for (int32_t k = 1; k < subRows; ++k)
            end = std::min(end, at[k]->end);
        RGBI sum { 0, 0 };
        int32_t covered = 0;
        const Interval* segment[RRun::kMaxSubRows];
        for (int32_t k = 0; k < subRows; ++k) {
            const Interval* const interval = at[k];
            segment[k] = interval;
            const uint32_t shows = interval->count ? ~0u : 0;
            sum = addLanes(sum, { interval->colour.blueGreen & shows, interval->colour.redAlpha & shows });
            covered -= static_cast<int32_t>(shows);
            at[k] = interval + (interval->end == end);
        }
        const int32_t from = pos;
        pos = end;
        if (!covered)
            continue;
        int32_t p0 = from >> s;
        const int32_t p1 = end >> s;
        if (p0 == p1) {
            addToPixel(p0, scaleLanes(sum, static_cast<uint32_t>(end - from)));
            continue;
        }
        if (from & mask) {
            addToPixel(p0, scaleLanes(sum, static_cast<uint32_t>(factor - (from & mask))));
            ++p0;
        }
        if (p0 < p1) {
            // Every later sub-row holds the first one's fills (the bits of the first one's stack, its
            // set but when it is crowded), none of them crowded.
            const Interval* const first = segment[0];
            bool same = covered == factor;
            for (int32_t k = 1; same && k < subRows; ++k)
                same = segment[k]->count <= room;
            int32_t depth = 0;
            if (same) {
                const bool crowded = first->count > room;
                if (crowded)
                    depth = slots.takeStack(first->set, first->count, room, fills, content);
                const uint64_t* const bits = crowded ? content : first->set;
                for (int32_t k = 1; same && k < subRows; ++k) {
                    const Interval* const interval = segment[k];
                    uint64_t differ = 0;
                    for (int32_t w = 0; w < kWords; ++w)
                        differ |= interval->set[w] ^ bits[w];
                    same = !differ;
                }
                if (same && !crowded)
                    depth = slots.takeStack(first->set, first->count, room, fills, nullptr);
            }
            if (same && first->opaqueAlone) {
                fills[0]->drawRun(fills[0], p0, p1, 1);
            } else if (same) {
                composeStack(p0, p1, fills, depth);
            } else {
                // Over the target unless every sub-row holds one opaque fill alone.
                bool over = covered < factor;
                for (int32_t k = 0; k < subRows; ++k)
                    over |= segment[k]->count && !segment[k]->opaqueAlone;
                if (over)
                    composeColourOverTarget(p0, p1, shiftLanes(sum, s));
                else
                    writeColourSpan(p0, p1, shiftLanes(sum, s));
            }
        }
        if (end & mask)
            addToPixel(p1, scaleLanes(sum, static_cast<uint32_t>(end & mask)));
    }
    if (pending != kNoPendingPixel)
        out.cutPixel(pending, pendingSum);
}

void RRaster::composeStack(int32_t x0, int32_t x1, RColor* const* stack, int32_t count)
{
    if (count <= 0 || !writeSpan)
        return;
    RColor* bottom = stack[count - 1];
    const bool readsBottom = isTransparent(bottom) || bottom->type == RColor::kGlyphSubpixel;
    const bool words = writeSpan == packSpan32;
    const bool deep = words && count >= SolidStackColours::kMinDepth && (readSpan || !readsBottom);
    RGBI settled;
    if (deep && settledTopColour(stack, count, settled)) {
        // A deep stack whose top fills are plain solid colours that settle gives that colour over
        // whatever lies below them (any pixel the fills below compose, the target's included): only
        // those top fills need to be plain.
        fillSpan32(this, x0, x1, settled);
        return;
    }
    const bool overRow = (count == 1 || readsBottom) && count <= RRun::kStackSize && readSpan == unpackSpan32;
    if (overRow && words && count < SolidStackColours::kMinDepth) {
        // A shallow stack (the usual one over shapes drawn apart): its colours are taken bottom first
        // as its fills are checked.
        RGBI colours[SolidStackColours::kMinDepth];
        uintptr_t notPlain = 0;
        for (int32_t i = 0; i < count; ++i) {
            const RColor* fill = stack[count - 1 - i];
            notPlain |= notPlainSolidBits(fill);
            colours[i] = fill->current;
        }
        if (!notPlain) {
            compositeColoursOverRow32(this, x0, x1, colours, count);
            return;
        }
    } else if (overRow && words && allPlainSolid(stack, count)) {
        // Translucent solid colours over the 32-bit target, the bottom one first: one pass over the row.
        RGBI colours[RRun::kStackSize];
        for (int32_t i = 0; i < count; ++i)
            colours[i] = stack[count - 1 - i]->current;
        compositeColoursOverRow32(this, x0, x1, colours, count);
        return;
    }
    // A bitmap alone over the 32-bit row it reads composes straight over the row's words.
    if (count == 1 && overRow && words && bottom->compositeSpan == bitmapCompositeSpan
        && bitmapCompositeOverRow32(this, bottom, x0, x1))
        return;
    // The span starts as one colour when the bottom is a solid colour (with the solid fills directly
    // above it folded in), when it is cleared, or when the background read is a constant; solid
    // colours composed over the same pixel give the same pixel, so the fills above it that are plain
    // solid colours are composed once, on one pixel.
    int32_t applyFrom = count - 1;
    bool uniform = true;
    RGBI colour {};
    if (readsBottom) {
        if (bottom->type == RColor::kClear)
            colour = { 0, 0 };
        else if (readSpan == readTransparent || readSpan == readOpaqueWhite)
            readSpan(this, x0, x0 + 1, &colour);
        else
            uniform = false;
    } else if (bottom->type == RColor::kSolid) {
        colour = bottom->current;
        applyFrom = count - 2;
        while (applyFrom >= 0 && stack[applyFrom]->type == RColor::kSolid && !stack[applyFrom]->layers) {
            colour = composeOver(stack[applyFrom]->current, colour);
            --applyFrom;
        }
    }
    if (uniform) {
        // Fills that are all plain solid colours up to the top (the usual stack over a target it
        // reads) are composed at once, the others one at a time up to the first that is not.
        if (allPlainSolid(stack, applyFrom + 1)) {
            colour = composedOver(stack, applyFrom + 1, colour);
            applyFrom = -1;
        }
        for (; applyFrom >= 0; --applyFrom) {
            if (!isPlainSolid(stack[applyFrom]))
                break;
            // compositeColorOver on one pixel, without the call.
            const RGBI above = stack[applyFrom]->current;
            colour = above.alpha() == 255 ? above : composeOver(above, colour);
        }
        if (applyFrom < 0 && writeSpan == packSpan32) {
            fillSpan32(this, x0, x1, colour);
            return;
        }
    }
    RGBI span[kChunk];
    for (int32_t start = x0; start < x1; start += kChunk) {
        int32_t end = std::min(start + kChunk, x1);
        int32_t n = end - start;
        if (uniform)
            std::fill_n(span, n, colour);
        else if (readSpan)
            readSpan(this, start, end, span);
        for (int32_t i = applyFrom; i >= 0;) {
            int32_t rest = stack[i]->layers ? composeLayersOverSpan(stack, i + 1, start, end, span, -1) : i + 1;
            if (rest <= i) {
                i = rest - 1;
                continue;
            }
            stack[i]->compositeSpan(stack[i], start, end, span);
            --i;
        }
        writeSpan(this, start, end, span, 0);
    }
}

} // namespace tapestry

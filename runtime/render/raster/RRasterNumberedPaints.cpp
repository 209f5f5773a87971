// The numbered paints of plain solid fills: the fills numbered by paint order, and the row passes
// that keep each sub-row's fills as counts and bits by number (for a stack-numbered paint, the
// intervals with their stacks' colours).
#include "runtime/render/raster/ActiveEdgeList.h"
#include "runtime/render/raster/ActiveFillIndex.h"
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RRasterScanlineParts.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace tapestry {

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

// The set of fills covering the crossing of a sub-row of a stack-numbered paint, as the row pass
// keeps it. A fill under an opaque one shows nowhere; an opaque fill that does changes the stacks at
// any depth (it ends them, or takes the last slot of crowded ones), and a translucent one only within
// their room or as the farthest fill. The set's lowest number, its highest opaque one and, while it
// holds more fills than the room, the number with exactly room numbers above it (the deepest fill a
// stack takes before its last slot) are kept as the set changes, so that whether a flip shows takes
// no count of the set's bits.
//
// Where no fill is opaque, a stack holds the set's nearest room - 1 fills and, past them, the
// farthest one (the whole set where it holds no more than the room): those nearest ones are kept as
// the set changes (their bits, the sum of their keys, the lowest of their numbers), so that an
// interval takes its stack's fills and a key of them at once, and fills deep in a crowded set coming
// or going leave the key of its stack as it was.
//
// Its steps are inlined into the row pass, which keeps the scalars in registers; the sets of words
// (the opaque fills of the set, the nearest ones) lie in the pass's frame.
template <int32_t W> struct RRaster::CoveringSet {
    CoveringSet(RRaster& owner, uint64_t* opaqueBits, uint64_t* nearestBits)
        : raster(owner)
        , slots(*owner.m_fillSlots)
        , words(slots.words)
        , room(owner.m_belowStacksFrom)
        , anyOpaque(slots.anyOpaque)
        , opaque(slots.opaqueWords)
        , opaqueSet(opaqueBits)
        , known(slots.knownOf<W>())
        , nearRoom(room - 1)
        , topWords(nearestBits)
        , slotKeys(slots.slotKeys.data())
    {
    }

    // The lowest number of the set above from, and the highest below from in within (-1: none);
    // left to the compiler, which keeps them out of the pass.
    int32_t nextAbove(int32_t from) const
    {
        int32_t w = (from + 1) >> 6;
        uint64_t bits = (from + 1) & 63 ? words[w] & ~((uint64_t { 1 } << ((from + 1) & 63)) - 1) : words[w];
        while (!bits)
            bits = words[++w];
        return w * 64 + __builtin_ctzll(bits);
    }
    static int32_t nextBelow(const uint64_t* within, int32_t from)
    {
        int32_t w = from >> 6;
        uint64_t bits = within[w] & ((uint64_t { 1 } << (from & 63)) - 1);
        while (!bits && w > 0)
            bits = within[--w];
        return bits ? w * 64 + 63 - __builtin_clzll(bits) : -1;
    }

    // The key of the stack where no fill is opaque.
    [[gnu::always_inline]] uint64_t stackKey() const { return topKey ^ (count >= room ? slotKeys[lowest] : 0); }

    // Whether the fill numbered number coming or going changes the sub-row's stack.
    [[gnu::always_inline]] bool changesStack(int32_t number, bool isOpaque) const
    {
        return nearestOpaque <= number && (count <= room || isOpaque || number <= lowest || number >= deepest);
    }

    // Closes the interval before x with the stack the set holds.
    [[gnu::always_inline]] void closeInterval(int32_t x)
    {
        if (anyOpaque)
            raster.closeStackInterval<W>(x, count, words, -1, 0, nearestOpaque);
        else
            raster.closeStackInterval<W>(x, count, topWords, count >= room ? lowest : -1, stackKey(), -1);
    }

    // The lowest, nearest opaque and deepest numbers after the fill numbered number left the set or
    // came into it.
    [[gnu::always_inline]] void noteLeaving(int32_t number)
    {
        --count;
        if (number == lowest)
            lowest = count ? nextAbove(number) : INT32_MAX;
        if (number == nearestOpaque)
            nearestOpaque = nextBelow(opaqueSet, number);
        if (count == room)
            deepest = -1;
        else if (count > room && number >= deepest)
            deepest = nextBelow(words, deepest);
    }
    [[gnu::always_inline]] void noteComing(int32_t number, bool isOpaque)
    {
        ++count;
        lowest = std::min(lowest, number);
        if (isOpaque)
            nearestOpaque = std::max(nearestOpaque, number);
        if (count == room + 1)
            deepest = lowest;
        else if (count > room + 1 && number > deepest)
            deepest = nextAbove(deepest);
    }

    // The nearest room - 1 fills after the fill (of that number and bit) left the set or came into
    // it, where no fill is opaque.
    [[gnu::always_inline]] void keepNearestLeaving(uint32_t slot, uint64_t bit)
    {
        const uint32_t at = slot >> 6;
        if (!(topWords[at] & bit))
            return;
        // One of the nearest fills leaves: the next fill below them takes its place.
        topWords[at] ^= bit;
        topKey ^= slotKeys[slot];
        if (count >= nearRoom) {
            const int32_t next = nextBelow(words, topLowest);
            topWords[next >> 6] |= uint64_t { 1 } << (next & 63);
            topKey ^= slotKeys[next];
            topLowest = next;
        } else if (static_cast<int32_t>(slot) == topLowest) {
            topLowest = lowest;
        }
    }
    [[gnu::always_inline]] void keepNearestComing(uint32_t slot, uint64_t bit)
    {
        const uint32_t at = slot >> 6;
        const auto number = static_cast<int32_t>(slot);
        if (count <= nearRoom) {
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
    }

    // The fill numbered slot comes into the set or leaves it at x.
    [[gnu::always_inline]] void flip(uint32_t slot, int32_t x)
    {
        const auto number = static_cast<int32_t>(slot);
        const uint64_t bit = uint64_t { 1 } << (slot & 63);
        const bool isOpaque = anyOpaque && (opaque[slot >> 6] & bit);
        if (changesStack(number, isOpaque))
            closeInterval(x);
        const bool leaves = words[slot >> 6] & bit;
        words[slot >> 6] ^= bit;
        if (isOpaque)
            opaqueSet[slot >> 6] ^= bit;
        if (leaves)
            noteLeaving(number);
        else
            noteComing(number, isOpaque);
        if (anyOpaque)
            return;
        if (leaves)
            keepNearestLeaving(slot, bit);
        else
            keepNearestComing(slot, bit);
        // The entry of the stack's colour is fetched ahead of the crossing that closes its interval.
        __builtin_prefetch(&known[FillSlots::knownEntryOfKey(stackKey())]);
    }

    // A crossing of an edge of an even-odd or two-fill rule, and of a non-zero one.
    [[gnu::always_inline]] void toggle(uint32_t slot, int32_t x)
    {
        slots.counts[slot] = static_cast<int16_t>(slots.counts[slot] ? 0 : 1);
        flip(slot, x);
    }
    [[gnu::always_inline]] void wind(uint32_t slot, int32_t dir, int32_t x)
    {
        const int32_t before = slots.counts[slot];
        const int32_t now = static_cast<int8_t>(before + dir);
        slots.counts[slot] = static_cast<int16_t>(now);
        if ((before == 0) != (now == 0))
            flip(slot, x);
    }

    RRaster& raster;
    FillSlots& slots;
    uint64_t* const words;
    const int32_t room;
    const bool anyOpaque;
    const uint64_t* const opaque;
    uint64_t* const opaqueSet;
    const FillSlots::KnownColour<W>* const known;
    const int32_t nearRoom;
    uint64_t* const topWords;
    const uint64_t* const slotKeys;
    int32_t count = 0;
    int32_t lowest = INT32_MAX;
    int32_t nearestOpaque = -1;
    int32_t deepest = -1;
    uint64_t topKey = 0;
    int32_t topLowest = INT32_MAX;
};

// A crossing changes a fill's count and, where the fill comes into or leaves the set, flips its bit.
// The flip changes the sub-row's stack, and closes the interval before it, unless the fill lies
// deeper than the stacks' room with a farther fill after it (as liesBelowStacks tells the index's
// crossings): where the set holds more fills than the room, whether it does is told by the number
// that has exactly room numbers of the set above it, kept as the set changes (CoveringSet).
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
    uint64_t opaqueSet[W] = {};
    uint64_t topWords[W] = {};
    CoveringSet<W> set(*this, opaqueSet, topWords);
    const int32_t row = currentRow;
    RCurveBlock* curves = activeEdges->curves();
    const int32_t* const curveX = m_lanedCurveX;
    bool changed = false;
    activeEdges->pass<false>([&](RActiveEdge & edge) __attribute__((always_inline)) {
        if (edge.rule > REdge::kEvenOdd) {
            set.wind(edge.slot1, edge.dir, edge.x);
        } else {
            set.toggle(edge.slot1, edge.x);
            if (edge.rule == REdge::kTwoFill && edge.fill2)
                set.toggle(edge.slot2, edge.x);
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
    slots.clearCounted(W);
    slots.subRowEnds[k] = static_cast<int32_t>(end + 1 - intervals.data());
    slots.subRowCount = k + 1;
}

RGBI RRaster::stackSetColour(const uint64_t* set, int32_t count)
{
    RColor* stack[RRun::kStackSize];
    const int32_t depth = m_fillSlots->takeStack(set, count, m_belowStacksFrom, stack, nullptr);
    return solidStackColour(stack, depth, stack[depth - 1]);
}

} // namespace tapestry

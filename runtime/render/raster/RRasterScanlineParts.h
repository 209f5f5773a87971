#pragma once

// What the raster's scanline files share (RRasterScanlines.cpp, RRasterNumberedPaints.cpp,
// RRasterRuns.cpp, RRasterPixelRows.cpp): the lane helpers of span pixels, the step of a crossed
// edge that the row passes inline, and the numbers of the fills of a numbered paint.
#include "runtime/render/raster/RActiveEdge.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// The small helpers are static, local to each file that includes them (unused in some): the compiler
// weighs their inlining as it did when all the scanline code was one file.
[[maybe_unused]] static bool isTransparent(const RColor* fill) { return fill->blendMode != 0 || fill->layers; }

// Lane-wise helpers on span pixels held as two 16-bit lanes per word.
[[maybe_unused]] static RGBI addLanes(RGBI a, RGBI b) { return { a.blueGreen + b.blueGreen, a.redAlpha + b.redAlpha }; }
[[maybe_unused]] static RGBI scaleLanes(RGBI a, uint32_t k) { return { a.blueGreen * k, a.redAlpha * k }; }

[[maybe_unused]] static int32_t log2Factor(int32_t factor)
{
    return factor >= 16 ? 4 : factor >= 2 ? 31 - __builtin_clz(static_cast<uint32_t>(factor)) : 0;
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

} // namespace tapestry

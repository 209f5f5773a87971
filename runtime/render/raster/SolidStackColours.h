#pragma once

#include "runtime/render/raster/RGBI.h"

#include <cstdint>

namespace tapestry {

class RColor;

// Whether the first count fills of a and b are the same, compared four at a time.
bool sameFills(const RColor* const* a, const RColor* const* b, int32_t count);

// The fills whose colour settledColour works out.
constexpr int32_t kSettledFills = 8;
// The colour of a deep stack of plain solid fills (premultiplied, nearest first) from its top
// kSettledFills fills when it is the same whatever lies below them, composed bottom up as a stack's
// colour is; false when what lies below could still change it. Each fill over a colour keeps only
// part of it, so below a few translucent fills the rest of a deep stack mostly no longer shows.
bool settledColour(RColor* const* fills, RGBI& colour);

// The colour of a stack of solid fills (nearest first: the first depth - 1 of fills, then last),
// each fill composed over the ones below it as composeOver composes it. Solid fills' lanes are
// premultiplied within 8 bits, which the result relies on.
RGBI composedColour(RColor* const* fills, int32_t depth, const RColor* last);

// The colours of stacks of solid fills worked out during one paint, found again by the fills a stack
// holds: over the sub-rows and rows of a shape's inside the same stacks come back, and finding one
// costs a sum and a compare of its fill pointers where working out its colour composes every fill.
// A colour counts only within the paint it was worked out in (the fills' colours may change
// between paints). Entries are kept by the sum of their fill pointers, one stack per entry: a stack
// found replaces the one there.
class SolidStackColours {
public:
    static constexpr int32_t kMaxDepth = 24;
    // Shallower stacks are composed sooner than found; those kept are the ones deep enough to try
    // settledColour on first.
    static constexpr int32_t kMinDepth = kSettledFills + 2;

    // Forgets every colour.
    void newPaint();
    // The colour kept for the stack of depth fills (kMinDepth..kMaxDepth, nearest first: the first
    // depth - 1 of fills, then last), or null; slot is set to the stack's entry either way, for keep
    // to store the colour worked out.
    const RGBI* find(RColor* const* fills, int32_t depth, const RColor* last, uint32_t& slot) const;
    void keep(uint32_t slot, RColor* const* fills, int32_t depth, RColor* last, RGBI colour);

private:
    static constexpr int32_t kEntryBits = 10;
    struct Entry {
        uint32_t paint = 0;
        int32_t depth = 0;
        RGBI colour {};
        RColor* fills[kMaxDepth] = {};
    };
    static uint32_t slotOf(RColor* const* fills, int32_t depth, const RColor* last);

    uint32_t m_paint = 1;
    Entry m_entries[1 << kEntryBits];
};

} // namespace tapestry

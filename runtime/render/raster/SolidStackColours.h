#pragma once

#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RGBI.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace tapestry {

// Whether the first count fills of a and b are the same, compared four at a time (out of line, for
// four fills or more): in 256-bit registers where the processor has them (rasterHasAvx2), else in
// 128-bit ones, as sameManyFillsNarrow does on any processor. The compare is chosen once, so that a
// call goes straight to it.
extern bool (*const sameManyFills)(const RColor* const* a, const RColor* const* b, int32_t count);
bool sameManyFillsNarrow(const RColor* const* a, const RColor* const* b, int32_t count);

// Whether the first count fills of a and b are the same. Most stacks of shapes that overlap a few
// deep hold one to three fills above their last: those are compared inline, every pair without a
// branch of its own, and the deeper ones out of line.
[[gnu::always_inline]] inline bool sameFills(const RColor* const* a, const RColor* const* b, int32_t count)
{
    if (count >= 4)
        return sameManyFills(a, b, count);
    uintptr_t differ = 0;
    for (int32_t i = 0; i < count; ++i)
        differ |= reinterpret_cast<uintptr_t>(a[i]) ^ reinterpret_cast<uintptr_t>(b[i]);
    return !differ;
}

// The fills whose colour settledColour works out first, and the deeper counts tried in turn when
// those leave what lies below them showing (faint fills).
constexpr int32_t kSettledFills = 8;
constexpr int32_t kMoreSettledFills = 12;
constexpr int32_t kDeepSettledFills = 16;

// A fill's four lanes, each doubled into one 32-bit lane (for the two colours settledColour steps
// at once), and the scale of its step (stepScaled), as the fill keeps them.
[[gnu::always_inline]] inline __m128i doubledLanes(const RColor* fill)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(fill->settleSteps));
}
[[gnu::always_inline]] inline __m128i settleScale(const RColor* fill)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(fill->settleSteps + 8));
}

// The solid fill of the given lanes and alpha (spread to every lane) over the colours in lanes: per
// lane c = s + ((c * (256 - sa)) >> 8), as composeOver gives it, by one high multiply with
// (256 - sa) << 8 and an add, so that a chain of fills takes two steps a fill. A fill of alpha 0 has
// a scale of 65,536, which wraps to 0 in 16 bits: it gives 0 instead of leaving the colours as they
// are, so the callers tell stacks that hold such fills (whose lanes are all 0). minus256: every lane
// -256 (scaleFactor), which turns the alpha into that scale by one multiply.
// stepScaled: the same step given the scale (256 - sa) << 8 already worked out.
[[gnu::always_inline]] inline __m128i stepScaled(__m128i lanes, __m128i source, __m128i scale)
{
    return _mm_add_epi16(_mm_mulhi_epu16(lanes, scale), source);
}
[[gnu::always_inline]] inline __m128i stepOver(__m128i lanes, __m128i source, __m128i alpha, __m128i minus256)
{
    // The multiply takes the alpha in its own register (the compiler otherwise copies it first).
    asm("" : "+x"(alpha));
    return stepScaled(lanes, source, _mm_mullo_epi16(alpha, minus256));
}

// stepOver's minus256, hidden from the compiler, which would otherwise turn each multiply by it into
// a negation and a shift.
[[gnu::always_inline]] inline __m128i scaleFactor()
{
    __m128i factor = _mm_set1_epi16(-256);
    asm("" : "+x"(factor));
    return factor;
}

// The two ends of a settle over the darkest and the brightest colour, over 0 low and over 255 high in
// each 32-bit lane: the bottom one of the fills over 0 keeps nothing of it, and over 255 keeps
// (255 * (256 - sa)) >> 8 = 255 - sa of it exactly (a subtraction instead of a step), as the fill
// keeps them. The alpha over 255 is always 255, so its lane holds 256 instead: each step keeps 256
// there exactly but for a fill of alpha 0, which makes both ends 0 in every lane from then on and can
// never bring back 256.
[[gnu::always_inline]] inline __m128i settleEnds(const RColor* bottomFill)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bottomFill->settleSteps + 16));
}

// Whether the two ends met (the alpha over 0 at 255, one below the 256 of the alpha over 255, so
// never after a fill of alpha 0), and their colour in colour if they did. One multiply-add takes
// the end over 255 from the end over 0 in each 32-bit lane (both at most 256), which met ends leave
// at 0 but in the alpha lane, at -1.
[[gnu::always_inline]] inline bool endsMet(__m128i ends, RGBI& colour)
{
    const __m128i apart = _mm_madd_epi16(ends, _mm_set1_epi32(0xffff0001));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(apart, _mm_set_epi32(-1, 0, 0, 0))) != 0xffff)
        return false;
    const __m128i overBlack = _mm_and_si128(ends, _mm_set1_epi32(0xffff));
    const __m128i lanes = _mm_packs_epi32(overBlack, overBlack);
    std::memcpy(&colour, &lanes, sizeof colour);
    return true;
}

// The ends of settledColour's steps over count top fills that hold a fill of alpha 0 (which leaves
// what lies below it as it is): the fills stepped without those (out of line: such fills are rare
// in stacks).
__m128i endsOverClear(RColor* const* fills, int32_t count);

// The colour of a deep stack of plain solid fills (premultiplied, nearest first) from its top
// Fills fills when it is the same whatever lies below them, composed bottom up as a stack's
// colour is; false when what lies below could still change it. Each fill over a colour keeps only
// part of it, so below a few translucent fills the rest of a deep stack mostly no longer shows.
// Inline, so that a caller whose stacks mostly settle needs no frame of its own for them.
//
// Each fill goes over the darkest and the brightest colour that can lie below at once, in the 16-bit
// lanes of one register (stepOver). A premultiplied fill's lanes are at most its alpha, so a step's
// sum never passes 255 (there is nothing to cut to 8 bits) and the step keeps the order of colours:
// every colour below gives a result between the two, and when they meet, that is the stack's colour.
// The two ends sit side by side in each 32-bit lane (over 0 low, over 255 high): a fill's step
// takes its lanes doubled and its scale as the fill keeps them (RColor::settleSteps, set with its
// colour), one multiply and one add each. The chain of steps bounds the time. A stack with a fill of alpha 0 among
// them, whose step is wrong, does not meet; it is told by its alpha over 255 and settled again without those fills
// (OverClear), or taken as not settled (for a caller that composes or settles such a stack otherwise, and needs no
// frame for the call).
template <int32_t Fills = kSettledFills, bool OverClear = true>
[[gnu::always_inline]] inline bool settledColour(RColor* const* fills, RGBI& colour)
{
    static_assert(Fills >= 2);
    __m128i ends = settleEnds(fills[Fills - 1]);
#pragma GCC unroll 16
    for (int32_t i = Fills - 2; i >= 0; --i) {
        ends = stepScaled(ends, doubledLanes(fills[i]), settleScale(fills[i]));
    }
    if (endsMet(ends, colour))
        return true;
    return OverClear && _mm_extract_epi16(ends, 7) != 0x100 && endsMet(endsOverClear(fills, Fills), colour);
}

// The colour of count solid fills (nearest first) over below, each fill composed over what lies
// below it as composeOver composes it. Solid fills' lanes are premultiplied within 8 bits, which
// the result relies on, and so are below's.
RGBI composedOver(RColor* const* fills, int32_t count, RGBI below);
// The colour of a stack of solid fills (nearest first: the first depth - 1 of fills, then last).
inline RGBI composedColour(RColor* const* fills, int32_t depth, const RColor* last)
{
    return composedOver(fills, depth - 1, last->current);
}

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

#include "runtime/render/raster/SolidStackColours.h"

#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RasterTables.h"

#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

namespace tapestry {

namespace {

// The fills above the last of a full stack (kMaxDepth - 1), the depth of most crowded stacks: every
// pair compared without a branch, the differences gathered into one mask tested once.
constexpr int32_t kFullAbove = SolidStackColours::kMaxDepth - 1;

[[gnu::always_inline]] inline bool sameFullFills(const RColor* const* a, const RColor* const* b)
{
    const auto* x = reinterpret_cast<const __m128i*>(a);
    const auto* y = reinterpret_cast<const __m128i*>(b);
    __m128i differ = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int32_t i = 0; i < kFullAbove / 2; ++i)
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(x + i), _mm_loadu_si128(y + i)));
    differ = _mm_or_si128(differ, _mm_unpackhi_epi64(differ, differ));
    uintptr_t rest = 0;
    if constexpr (kFullAbove % 2)
        rest = reinterpret_cast<uintptr_t>(a[kFullAbove - 1]) ^ reinterpret_cast<uintptr_t>(b[kFullAbove - 1]);
    return !(static_cast<uint64_t>(_mm_cvtsi128_si64(differ)) | rest);
}

// The sum of count fill pointers, two a step in the lanes of one sum (the same sum modulo 2^64 as
// one fill at a time); a full stack's fixed count is summed without a loop.
[[gnu::always_inline]] inline uint64_t sumFills(RColor* const* fills, int32_t count)
{
    uint64_t sum = 0;
    __m128i lanes = _mm_setzero_si128();
    int32_t i = 0;
#pragma GCC unroll 16
    for (; i + 2 <= count; i += 2)
        lanes = _mm_add_epi64(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(fills + i)));
    if (i < count)
        sum += reinterpret_cast<uintptr_t>(fills[i]);
    lanes = _mm_add_epi64(lanes, _mm_unpackhi_epi64(lanes, lanes));
    return sum + static_cast<uint64_t>(_mm_cvtsi128_si64(lanes));
}

// Compared in 256-bit registers where the processor has them (the same answers): four fills a block,
// the last block taken where it ends the fills (overlapping the one before), the differences of all
// gathered into one register tested once.
__attribute__((target("avx2"), always_inline)) inline __m256i differ4(
    const RColor* const* a, const RColor* const* b, int32_t at)
{
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at)));
}

// Full stacks, the most compared, take their blocks at fixed places in one run. Other counts compare
// the first and the last block before the count is tested: they are all there is of eight fills or
// fewer (most stacks of shapes drawn apart). Counts up to 16 take the second block and the one
// ending four before the last as well, deeper ones (up to 24) the third and fourth besides: blocks
// that overlap where the count is not a multiple of four, so that no count takes a loop.
__attribute__((target("avx2"))) bool sameManyFillsWide(const RColor* const* a, const RColor* const* b, int32_t count)
{
    static_assert(kFullAbove <= 24);
    if (count == kFullAbove) {
        __m256i all = differ4(a, b, kFullAbove - 4);
#pragma GCC unroll 8
        for (int32_t i = 0; i + 4 < kFullAbove; i += 4)
            all = _mm256_or_si256(all, differ4(a, b, i));
        return _mm256_testz_si256(all, all);
    }
    __m256i all = _mm256_or_si256(differ4(a, b, 0), differ4(a, b, count - 4));
    if (count > 8) {
        all = _mm256_or_si256(all, _mm256_or_si256(differ4(a, b, 4), differ4(a, b, count - 8)));
        if (count > 16)
            all = _mm256_or_si256(all, _mm256_or_si256(differ4(a, b, 8), differ4(a, b, 12)));
    }
    return _mm256_testz_si256(all, all);
}

// composedOver of fills that hold fills of alpha 0: those are passed over, each leaving the colour
// below it as it is. Out of line: plain solid fills of alpha 0 are rare in stacks.
__attribute__((noinline, cold)) RGBI composedOverClear(RColor* const* fills, int32_t count, RGBI below)
{
    const __m128i minus256 = scaleFactor();
    __m128i colour = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&below));
    for (int32_t i = count - 1; i >= 0; --i) {
        const __m128i source = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&fills[i]->current));
        if (fills[i]->current.alpha())
            colour = stepOver(colour, source, _mm_shufflelo_epi16(source, 0xff), minus256);
    }
    RGBI result;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&result), colour);
    return result;
}

// A colour with each lane doubled, as the steps of the fills over it take it (stepScaled with their
// settle steps).
[[gnu::always_inline]] inline __m128i doubledColour(RGBI colour)
{
    const __m128i lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&colour));
    return _mm_unpacklo_epi16(lanes, lanes);
}

// The colour stepped over fills (its lanes doubled), unless the lowest of their doubled lanes tells
// that one of them has an alpha of 0: those fills are composed again over below without them.
[[gnu::always_inline]] inline RGBI composedOrOverClear(
    __m128i colour, __m128i lowest, RColor* const* fills, int32_t count, RGBI below)
{
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(lowest, _mm_setzero_si128())) & 0x3000) [[unlikely]]
        return composedOverClear(fills, count, below);
    const __m128i lanes = _mm_and_si128(colour, _mm_set1_epi32(0xffff));
    RGBI result;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&result), _mm_packs_epi32(lanes, lanes));
    return result;
}

// composedOver of more fills than it steps by their count, fill by fill (out of line, so that its
// loop has registers of its own).
__attribute__((noinline)) RGBI composedDeep(RColor* const* fills, int32_t count, RGBI below)
{
    __m128i colour = doubledColour(below);
    __m128i lowest = _mm_set1_epi16(0xff);
    for (RColor* const* fill = fills + count - 1; fill >= fills; --fill) {
        const __m128i source = doubledLanes(*fill);
        lowest = _mm_min_epi16(source, lowest);
        colour = stepScaled(colour, source, settleScale(*fill));
        // Each kept in one register across the loop (the compiler otherwise copies both each fill).
        asm("" : "+x"(lowest), "+x"(colour));
    }
    return composedOrOverClear(colour, lowest, fills, count, below);
}

} // namespace

// The four lanes of the colour in one register, each doubled, each fill stepped over it by its
// settle steps (stepScaled: the sums stay within 8 bits, s being at most sa, so there is nothing to
// mask); a fill of alpha 0 leaves the colour as it is, which its step does not, so fills that hold
// one are composed again without it. The fills of the shallow stacks solidStackColour composes
// whole (up to kMinDepth - 2 above their last) take their steps by one jump on the count into a run
// of steps, without a loop whose exit changes with the count.
RGBI composedOver(RColor* const* fills, int32_t count, RGBI below)
{
    static_assert(SolidStackColours::kMinDepth == 10);
    __m128i colour = doubledColour(below);
    // The lowest of each lane of the fills: its alpha lanes tell fills of alpha 0.
    __m128i lowest = _mm_set1_epi16(0xff);
    // Every entry into the steps finds both in the registers the steps use (the compiler otherwise
    // sets them up again at each entry).
    asm("" : "+x"(lowest), "+x"(colour));
    auto step = [&](const RColor* fill) {
        const __m128i source = doubledLanes(fill);
        lowest = _mm_min_epi16(source, lowest);
        colour = stepScaled(colour, source, settleScale(fill));
    };
    switch (count) {
    case 8:
        step(fills[7]);
        [[fallthrough]];
    case 7:
        step(fills[6]);
        [[fallthrough]];
    case 6:
        step(fills[5]);
        [[fallthrough]];
    case 5:
        step(fills[4]);
        [[fallthrough]];
    case 4:
        step(fills[3]);
        [[fallthrough]];
    case 3:
        step(fills[2]);
        [[fallthrough]];
    case 2:
        step(fills[1]);
        [[fallthrough]];
    case 1:
        step(fills[0]);
        [[fallthrough]];
    case 0:
        break;
    default:
        return composedDeep(fills, count, below);
    }
    return composedOrOverClear(colour, lowest, fills, count, below);
}

__attribute__((noinline, cold)) __m128i endsOverClear(RColor* const* fills, int32_t count)
{
    __m128i ends = settleEnds(fills[count - 1]);
    for (int32_t i = count - 2; i >= 0; --i) {
        if (fills[i]->current.alpha())
            ends = stepScaled(ends, doubledLanes(fills[i]), settleScale(fills[i]));
    }
    return ends;
}

bool (*const sameManyFills)(const RColor* const* a, const RColor* const* b, int32_t count)
    = rasterHasAvx2() ? sameManyFillsWide : sameManyFillsNarrow;

bool sameManyFillsNarrow(const RColor* const* a, const RColor* const* b, int32_t count)
{
    if (count == kFullAbove)
        return sameFullFills(a, b);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const auto* x = reinterpret_cast<const __m128i*>(a + i);
        const auto* y = reinterpret_cast<const __m128i*>(b + i);
        const __m128i equal = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(x), _mm_loadu_si128(y)),
            _mm_cmpeq_epi32(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1)));
        if (_mm_movemask_epi8(equal) != 0xffff)
            return false;
    }
    for (; i < count; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

void SolidStackColours::newPaint()
{
    if (++m_paint)
        return;
    // The paint counter wrapped: entries of a paint long gone would count again.
    for (Entry& entry : m_entries)
        entry.paint = 0;
    m_paint = 1;
}

[[gnu::always_inline]] inline uint32_t SolidStackColours::slotOf(
    RColor* const* fills, int32_t depth, const RColor* last)
{
    const int32_t above = depth - 1;
    uint64_t sum = static_cast<uint64_t>(depth) + reinterpret_cast<uintptr_t>(last);
    sum += above == kFullAbove ? sumFills(fills, kFullAbove) : sumFills(fills, above);
    return static_cast<uint32_t>((sum * 0x9e3779b97f4a7c15ull) >> (64 - kEntryBits));
}

const RGBI* SolidStackColours::find(RColor* const* fills, int32_t depth, const RColor* last, uint32_t& slot) const
{
    slot = slotOf(fills, depth, last);
    const Entry& entry = m_entries[slot];
    if (entry.paint != m_paint || entry.depth != depth || entry.fills[depth - 1] != last)
        return nullptr;
    // Most stacks kept are full: their fills are compared here, without the call.
    if (depth == kMaxDepth ? !sameFullFills(entry.fills, fills) : !sameFills(entry.fills, fills, depth - 1))
        return nullptr;
    return &entry.colour;
}

void SolidStackColours::keep(uint32_t slot, RColor* const* fills, int32_t depth, RColor* last, RGBI colour)
{
    Entry& entry = m_entries[slot];
    entry.paint = m_paint;
    entry.depth = depth;
    entry.colour = colour;
    std::memcpy(entry.fills, fills, sizeof(RColor*) * static_cast<size_t>(depth - 1));
    entry.fills[depth - 1] = last;
}

} // namespace tapestry

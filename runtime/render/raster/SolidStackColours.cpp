#include "runtime/render/raster/SolidStackColours.h"

#include <cstring>
#include <emmintrin.h>

namespace tapestry {

bool sameFills(const RColor* const* a, const RColor* const* b, int32_t count)
{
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

uint32_t SolidStackColours::slotOf(RColor* const* fills, int32_t depth, const RColor* last)
{
    // Two fills a step in the lanes of one sum (the same sum modulo 2^64 as one fill at a time).
    const int32_t above = depth - 1;
    uint64_t sum = static_cast<uint64_t>(depth) + reinterpret_cast<uintptr_t>(last);
    __m128i lanes = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 2 <= above; i += 2)
        lanes = _mm_add_epi64(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(fills + i)));
    if (i < above)
        sum += reinterpret_cast<uintptr_t>(fills[i]);
    lanes = _mm_add_epi64(lanes, _mm_unpackhi_epi64(lanes, lanes));
    sum += static_cast<uint64_t>(_mm_cvtsi128_si64(lanes));
    return static_cast<uint32_t>((sum * 0x9e3779b97f4a7c15ull) >> (64 - kEntryBits));
}

const RGBI* SolidStackColours::find(RColor* const* fills, int32_t depth, const RColor* last, uint32_t& slot) const
{
    slot = slotOf(fills, depth, last);
    const Entry& entry = m_entries[slot];
    if (entry.paint != m_paint || entry.depth != depth || entry.fills[depth - 1] != last
        || !sameFills(entry.fills, fills, depth - 1))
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

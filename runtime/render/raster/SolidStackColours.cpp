#include "runtime/render/raster/SolidStackColours.h"

#include <cstring>

namespace tapestry {

void SolidStackColours::newPaint()
{
    if (++m_paint)
        return;
    // The paint counter wrapped: entries of a paint long gone would count again.
    for (Entry& entry : m_entries)
        entry.paint = 0;
    m_paint = 1;
}

uint32_t SolidStackColours::slotOf(RColor* const* fills, int32_t depth)
{
    // Four fills a step into two sums (the same sum modulo 2^64 as one fill at a time).
    uint64_t sum = static_cast<uint64_t>(depth);
    uint64_t other = 0;
    int32_t i = 0;
    for (; i + 4 <= depth; i += 4) {
        sum += reinterpret_cast<uintptr_t>(fills[i]) + reinterpret_cast<uintptr_t>(fills[i + 2]);
        other += reinterpret_cast<uintptr_t>(fills[i + 1]) + reinterpret_cast<uintptr_t>(fills[i + 3]);
    }
    for (; i < depth; ++i)
        sum += reinterpret_cast<uintptr_t>(fills[i]);
    sum += other;
    return static_cast<uint32_t>((sum * 0x9e3779b97f4a7c15ull) >> (64 - kEntryBits));
}

const RGBI* SolidStackColours::find(RColor* const* fills, int32_t depth, uint32_t& slot) const
{
    slot = slotOf(fills, depth);
    const Entry& entry = m_entries[slot];
    if (entry.paint != m_paint || entry.depth != depth
        || std::memcmp(entry.fills, fills, sizeof(RColor*) * static_cast<size_t>(depth)) != 0)
        return nullptr;
    return &entry.colour;
}

void SolidStackColours::keep(uint32_t slot, RColor* const* fills, int32_t depth, RGBI colour)
{
    Entry& entry = m_entries[slot];
    entry.paint = m_paint;
    entry.depth = depth;
    entry.colour = colour;
    std::memcpy(entry.fills, fills, sizeof(RColor*) * static_cast<size_t>(depth));
}

} // namespace tapestry

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class RColor;

// Counts of active fills by what the scanline core asks of them.
struct ActiveFillCounts {
    int32_t fills = 0;
    // Opaque in the scanline core's sense (RColor::isOpaque).
    int32_t opaque = 0;
    // Not a solid colour.
    int32_t nonSolid = 0;
    // Composed through layers: a glyph-run fill with subpixel coverage or a fill with blend layers.
    int32_t layered = 0;
    // Clip fills and fills under a clip chain: whether they paint depends on other fills.
    int32_t clipped = 0;

    void add(const ActiveFillCounts& other, int32_t sign = 1)
    {
        fills += sign * other.fills;
        opaque += sign * other.opaque;
        nonSolid += sign * other.nonSolid;
        layered += sign * other.layered;
        clipped += sign * other.clipped;
    }
};

// One skip link of an active fill above the plain list: the fill it reaches, with that fill's links
// and key (so that a walk reads links only), and the counts of the fills it passes over, the one it
// reaches included.
struct ActiveFillLink {
    RColor* next;
    ActiveFillLink* nextLinks;
    uint64_t nextKey;
    ActiveFillCounts passed;
};

// The index of a raster's active fill list: the list (RColor::activeNext and activePrev, from the
// nearest fill down, kept by the raster in activeTop and activeBottom) as level 0 of a skip list
// whose upper levels link every fourth fill or so and count what they pass over. Each active fill
// has a key that orders the list, nearest first: its paint order in the high word and, among fills of
// one order, a tie-break that puts a fill inserted at the bottom below the others and any other one
// above them. Placing and removing a fill and finding what lies above it cost a logarithmic walk in
// the number of active fills, as does finding the nearest opaque fill and the counts down to it.
//
// The links above level 0 live in the index's own blocks until the list is emptied (reset).
class ActiveFillIndex {
public:
    static constexpr int32_t kMaxLevels = 16;

    // Where a key goes (or is): the last fill before it at each level (null: the head), and the
    // counts of the fills before it; only the levels in use are filled.
    struct Place {
        RColor* before[kMaxLevels];
        // The links of before[level] (indexed by level - 1), for levels from 1.
        ActiveFillLink* links[kMaxLevels];
        ActiveFillCounts through[kMaxLevels];
        ActiveFillCounts above;
        RColor* previous() const { return before[0]; }
    };

    ActiveFillIndex(RColor*& top, RColor*& bottom);
    ~ActiveFillIndex();
    ActiveFillIndex(const ActiveFillIndex&) = delete;
    ActiveFillIndex& operator=(const ActiveFillIndex&) = delete;

    // Forgets every fill (the raster has emptied the list) and reuses the blocks of links.
    void reset();

    // The key of a fill that goes to the bottom of the list, or above the fills of its order.
    uint64_t bottomKey(uint32_t order) { return uint64_t { order } << 32 | m_downTie--; }
    uint64_t insideKey(uint32_t order) { return uint64_t { order } << 32 | m_upTie++; }

    // The place of the key: after every fill with a greater key.
    void locate(uint64_t key, Place& place) const;
    // Links the fill, whose activeKey is set, at its place (as located, nothing changed since).
    void insert(RColor* fill, const Place& place);
    // Unlinks the fill from its place (as located with its key).
    void remove(RColor* fill, const Place& place);

    const ActiveFillCounts& totals() const { return m_totals; }
    // The nearest opaque fill, with the counts of the fills down to it (itself included); null when
    // there is none.
    RColor* nearestOpaque(ActiveFillCounts& through) const;

    // What an active fill counts for (as it was when it was linked).
    static ActiveFillCounts countsOf(const RColor* fill);

private:
    static uint8_t kindsOf(const RColor* fill);
    // The head's links, indexed by level - 1 like a fill's.
    ActiveFillLink* headLinks() { return m_head + 1; }
    const ActiveFillLink* headLinks() const { return m_head + 1; }
    int32_t randomHeight();
    ActiveFillLink* allocateLinks(int32_t count);

    RColor*& m_top;
    RColor*& m_bottom;
    ActiveFillLink m_head[kMaxLevels];
    int32_t m_levels = 1;
    ActiveFillCounts m_totals;
    uint32_t m_random = 0x9e3779b9u;
    uint32_t m_upTie = 0x80000001u;
    uint32_t m_downTie = 0x80000000u;
    // Blocks of links: used up in order and reused from the first after a reset.
    std::vector<std::unique_ptr<ActiveFillLink[]>> m_blocks;
    size_t m_block = 0;
    int32_t m_used = 0;
};

} // namespace tapestry

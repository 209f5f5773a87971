#include "runtime/render/raster/ActiveFillIndex.h"

#include "runtime/render/raster/RColor.h"

#include <algorithm>
#include <new>

namespace tapestry {

namespace {

constexpr int32_t kLinksPerBlock = 4096;

enum Kinds : uint8_t {
    kOpaqueKind = 1,
    kNonSolidKind = 2,
    kLayeredKind = 4,
    kClippedKind = 8,
};

ActiveFillCounts countsOfKinds(uint8_t kinds)
{
    ActiveFillCounts counts;
    counts.fills = 1;
    counts.opaque = kinds & kOpaqueKind ? 1 : 0;
    counts.nonSolid = kinds & kNonSolidKind ? 1 : 0;
    counts.layered = kinds & kLayeredKind ? 1 : 0;
    counts.clipped = kinds & kClippedKind ? 1 : 0;
    return counts;
}

ActiveFillCounts difference(const ActiveFillCounts& a, const ActiveFillCounts& b)
{
    ActiveFillCounts result = a;
    result.add(b, -1);
    return result;
}

} // namespace

ActiveFillIndex::ActiveFillIndex(RColor*& top, RColor*& bottom)
    : m_top(top)
    , m_bottom(bottom)
{
    reset();
}

ActiveFillIndex::~ActiveFillIndex() = default;

void ActiveFillIndex::reset()
{
    std::fill(std::begin(m_head), std::end(m_head), ActiveFillLink { nullptr, nullptr, 0, {} });
    m_levels = 1;
    m_totals = {};
    m_upTie = 0x80000001u;
    m_downTie = 0x80000000u;
    m_block = 0;
    m_used = 0;
}

uint8_t ActiveFillIndex::kindsOf(const RColor* fill)
{
    uint8_t kinds = 0;
    if (fill->isOpaque())
        kinds |= kOpaqueKind;
    if (fill->type != RColor::kSolid)
        kinds |= kNonSolidKind;
    if (fill->type == RColor::kGlyphSubpixel || fill->layers)
        kinds |= kLayeredKind;
    if (fill->type == RColor::kClip || fill->clipChain)
        kinds |= kClippedKind;
    return kinds;
}

ActiveFillCounts ActiveFillIndex::countsOf(const RColor* fill) { return countsOfKinds(fill->activeKinds); }

void ActiveFillIndex::locate(uint64_t key, Place& place) const
{
    RColor* node = nullptr;
    auto* links = const_cast<ActiveFillLink*>(headLinks());
    ActiveFillCounts through;
    // Levels from m_levels up are not filled: insert starts them from the head itself.
    for (int32_t level = m_levels - 1; level >= 1; --level) {
        for (const ActiveFillLink* link = &links[level - 1]; link->next && link->nextKey > key;
             link = &links[level - 1]) {
            through.add(link->passed);
            node = link->next;
            links = link->nextLinks;
        }
        place.before[level] = node;
        place.links[level] = links;
        place.through[level] = through;
    }
    for (RColor* next = node ? node->activeNext : m_top; next && next->activeKey > key; next = next->activeNext) {
        through.add(countsOf(next));
        node = next;
    }
    place.before[0] = node;
    place.links[0] = nullptr;
    place.through[0] = through;
    place.above = through;
}

int32_t ActiveFillIndex::randomHeight()
{
    // xorshift32; two bits a level give each level a quarter of the fills of the one below.
    m_random ^= m_random << 13;
    m_random ^= m_random >> 17;
    m_random ^= m_random << 5;
    uint32_t bits = m_random;
    int32_t height = 1;
    while (height < kMaxLevels && (bits & 3) == 0) {
        ++height;
        bits >>= 2;
    }
    return height;
}

ActiveFillLink* ActiveFillIndex::allocateLinks(int32_t count)
{
    if (m_block < m_blocks.size() && m_used + count > kLinksPerBlock) {
        ++m_block;
        m_used = 0;
    }
    if (m_block == m_blocks.size()) {
        std::unique_ptr<ActiveFillLink[]> block(new (std::nothrow) ActiveFillLink[kLinksPerBlock]);
        if (!block)
            return nullptr;
        m_blocks.push_back(std::move(block));
    }
    ActiveFillLink* links = m_blocks[m_block].get() + m_used;
    m_used += count;
    return links;
}

void ActiveFillIndex::insert(RColor* fill, const Place& place)
{
    fill->activeKinds = kindsOf(fill);
    const ActiveFillCounts own = countsOf(fill);

    // Without room for its links the fill stays on level 0 only: slower to pass, never wrong.
    int32_t height = randomHeight();
    ActiveFillLink* links = height > 1 ? allocateLinks(height - 1) : nullptr;
    if (!links)
        height = 1;
    fill->activeLinks = links;
    fill->activeHeight = static_cast<uint8_t>(height);

    RColor* previous = place.before[0];
    RColor* next = previous ? previous->activeNext : m_top;
    fill->activePrev = previous;
    fill->activeNext = next;
    if (previous)
        previous->activeNext = fill;
    else
        m_top = fill;
    if (next)
        next->activePrev = fill;
    else
        m_bottom = fill;

    // A level first used now starts as one link from the head past every fill.
    for (int32_t level = m_levels; level < height; ++level)
        m_head[level] = { nullptr, nullptr, 0, m_totals };
    const int32_t levels = std::max(m_levels, height);
    for (int32_t level = 1; level < levels; ++level) {
        const bool fresh = level >= m_levels;
        ActiveFillLink& link = fresh ? m_head[level] : place.links[level][level - 1];
        if (level < height) {
            // The link from before is split at the fill: the fills between them and the fill itself,
            // then from the fill on.
            ActiveFillCounts between = fresh ? place.through[0] : difference(place.through[0], place.through[level]);
            links[level - 1] = { link.next, link.nextLinks, link.nextKey, difference(link.passed, between) };
            between.add(own);
            link = { fill, links, fill->activeKey, between };
        } else {
            link.passed.add(own);
        }
    }
    m_levels = levels;
    m_totals.add(own);
}

void ActiveFillIndex::remove(RColor* fill, const Place& place)
{
    const ActiveFillCounts own = countsOf(fill);
    const int32_t height = fill->activeHeight;
    for (int32_t level = 1; level < m_levels; ++level) {
        ActiveFillLink& link = place.links[level][level - 1];
        if (level < height) {
            const ActiveFillLink& mine = fill->activeLinks[level - 1];
            link.passed.add(mine.passed);
            link.passed.add(own, -1);
            link.next = mine.next;
            link.nextLinks = mine.nextLinks;
            link.nextKey = mine.nextKey;
        } else {
            link.passed.add(own, -1);
        }
    }
    if (fill->activePrev)
        fill->activePrev->activeNext = fill->activeNext;
    else
        m_top = fill->activeNext;
    if (fill->activeNext)
        fill->activeNext->activePrev = fill->activePrev;
    else
        m_bottom = fill->activePrev;
    fill->activeNext = fill->activePrev = nullptr;
    fill->activeLinks = nullptr;
    fill->activeHeight = 0;
    m_totals.add(own, -1);
}

RColor* ActiveFillIndex::nearestOpaque(ActiveFillCounts& through) const
{
    if (!m_totals.opaque)
        return nullptr;
    RColor* node = nullptr;
    const ActiveFillLink* links = headLinks();
    ActiveFillCounts passed;
    for (int32_t level = m_levels - 1; level >= 1; --level) {
        for (const ActiveFillLink* link = &links[level - 1]; link->next && !link->passed.opaque;
             link = &links[level - 1]) {
            passed.add(link->passed);
            node = link->next;
            links = link->nextLinks;
        }
    }
    for (RColor* next = node ? node->activeNext : m_top; next; next = next->activeNext) {
        passed.add(countsOf(next));
        if (next->activeKinds & kOpaqueKind) {
            through = passed;
            return next;
        }
    }
    return nullptr;
}

} // namespace tapestry

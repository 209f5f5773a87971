#include "runtime/render/raster/ActiveFillIndex.h"

#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace tapestry {

namespace {

// Entries a node holds: the keys of a node fill two cache lines, so a walk reads few lines.
constexpr int32_t kFan = 16;
// The arrays of a node have room for twice its entries, so that the entries from a place on move by
// one in blocks of kBlock entries whatever the place: copies of known size, in registers, without a
// call (and whole words, which later loads read without waiting on parts of several stores).
constexpr int32_t kRoom = 2 * kFan;
constexpr int32_t kBlock = kFan / 2;
constexpr int32_t kNodesPerBlock = 64;
// Up to this many entries of the head's arrays move as one short block instead of blocks of eight:
// a few moves for the few fills open over most rows.
constexpr int32_t kFewFills = 4;

// Thirty-two bytes as one value: two 128-bit registers, or one 256-bit register where the code is
// compiled for them (the crossings' wide path). Moved through such values the entries stay in
// registers, all of a block's loads before its stores.
using Lanes32 = uint64_t __attribute__((vector_size(32)));

template <int32_t Count, typename T> __attribute__((always_inline)) inline void moveUpByOne(T* from)
{
    if constexpr (sizeof(T) * Count % 32 == 0) {
        constexpr int32_t kLanes = static_cast<int32_t>(sizeof(T) * Count / 32);
        Lanes32 moved[kLanes];
        for (int32_t i = 0; i < kLanes; ++i)
            std::memcpy(&moved[i], reinterpret_cast<const char*>(from) + 32 * i, 32);
        for (int32_t i = 0; i < kLanes; ++i)
            std::memcpy(reinterpret_cast<char*>(from + 1) + 32 * i, &moved[i], 32);
    } else {
        T moved[Count];
        std::memcpy(moved, from, sizeof moved);
        std::memcpy(from + 1, moved, sizeof moved);
    }
}

template <int32_t Count, typename T> __attribute__((always_inline)) inline void moveDownByOne(T* to)
{
    if constexpr (sizeof(T) * Count % 32 == 0) {
        constexpr int32_t kLanes = static_cast<int32_t>(sizeof(T) * Count / 32);
        Lanes32 moved[kLanes];
        for (int32_t i = 0; i < kLanes; ++i)
            std::memcpy(&moved[i], reinterpret_cast<const char*>(to + 1) + 32 * i, 32);
        for (int32_t i = 0; i < kLanes; ++i)
            std::memcpy(reinterpret_cast<char*>(to) + 32 * i, &moved[i], 32);
    } else {
        T moved[Count];
        std::memcpy(moved, to + 1, sizeof moved);
        std::memcpy(to, moved, sizeof moved);
    }
}

// Moves the same entries of three parallel arrays (the first only when MoveFirst) as the one-array
// moves above do.
template <int32_t Count, bool MoveFirst = true, typename A, typename B, typename C>
__attribute__((always_inline)) inline void moveThreeUp(A* first, B* second, C* third, int32_t from)
{
    if constexpr (MoveFirst)
        moveUpByOne<Count>(first + from);
    moveUpByOne<Count>(second + from);
    moveUpByOne<Count>(third + from);
}

template <int32_t Count, bool MoveFirst = true, typename A, typename B, typename C>
__attribute__((always_inline)) inline void moveThreeDown(A* first, B* second, C* third, int32_t to)
{
    if constexpr (MoveFirst)
        moveDownByOne<Count>(first + to);
    moveDownByOne<Count>(second + to);
    moveDownByOne<Count>(third + to);
}

} // namespace

struct ActiveFillNode {
    int32_t size;
    bool leaf;
    // The inner node that holds this one (null at the root) and the entry that holds it there: an
    // inner node's entries move only when a node splits or empties, so keeping this costs little.
    ActiveFillNode* parent;
    int32_t parentEntry;
    // Nearest first. A leaf: its fills' keys; an inner node: the smallest key under each entry.
    uint64_t keys[kRoom];
    // A leaf's fills and what each counts for.
    RColor* fills[kRoom];
    uint8_t kinds[kRoom];
    // An inner node's nodes and the counts of the fills under each.
    ActiveFillNode* children[kRoom];
    ActiveFillCounts counts[kRoom];
    ActiveFillNode* nextFree;
    // The index's reset count when the node was last had, 0 once released: a node is in the tree
    // only while this is the index's. Its number among the index's nodes, counted from 1.
    uint64_t cycle;
    uint32_t number;
    // The leaves in the list's order.
    ActiveFillNode* prevLeaf;
    ActiveFillNode* nextLeaf;

    uint64_t smallestKey() const { return keys[size - 1]; }

    // The counts of the entries from first up to (not including) last.
    ActiveFillCounts countsOf(int32_t first, int32_t last) const
    {
        ActiveFillCounts sum;
        if (leaf) {
            for (int32_t i = first; i < last; ++i)
                sum.add(ActiveFillIndex::countsOfKinds(kinds[i]));
        } else {
            for (int32_t i = first; i < last; ++i)
                sum.add(counts[i]);
        }
        return sum;
    }

    // Moves the entries from `at` on one place up (the node is not full); the size is unchanged. They
    // move in blocks of half a node, the highest first, so that a place near the end moves one (a
    // node holds two blocks: no loop).
    void openAt(int32_t at)
    {
        static_assert(kFan == 2 * kBlock);
        if (leaf) {
            if (size - at > kBlock)
                moveLeafEntriesUp(at + kBlock);
            moveLeafEntriesUp(at);
            return;
        }
        for (int32_t from = at + kBlock * ((size - at - 1) / kBlock); from >= at; from -= kBlock) {
            moveThreeUp<kBlock>(keys, children, counts, from);
        }
    }
    void moveLeafEntriesUp(int32_t from) { moveThreeUp<kBlock>(keys, fills, kinds, from); }
    void moveLeafEntriesDown(int32_t to) { moveThreeDown<kBlock>(keys, fills, kinds, to); }

    // An inner node's entries from first on are where their nodes' parent fields say.
    void renumberFrom(int32_t first)
    {
        for (int32_t i = first; i < size; ++i) {
            children[i]->parent = this;
            children[i]->parentEntry = i;
        }
    }

    // Takes entry `at` out, the entries after it moving down in blocks of half a node.
    void erase(int32_t at)
    {
        if (leaf) {
            if (at < size - 1)
                moveLeafEntriesDown(at);
            if (at + kBlock < size - 1)
                moveLeafEntriesDown(at + kBlock);
        } else {
            for (int32_t from = at; from < size - 1; from += kBlock) {
                moveThreeDown<kBlock>(keys, children, counts, from);
            }
        }
        --size;
    }
};

ActiveFillIndex::ActiveFillIndex(RColor*& top, RColor*& bottom, size_t maxNodes)
    : m_top(top)
    , m_bottom(bottom)
    , m_movesWide(rasterHasAvx2())
    , m_maxNodes(maxNodes)
{
    reset();
}

ActiveFillIndex::~ActiveFillIndex() = default;

void ActiveFillIndex::reset()
{
    // The keys past the fills of the head's arrays are kept 0 while every fill is in them (a search
    // counts the greater keys of whole blocks); the tree leaves them as they were.
    std::fill_n(m_headKeys, m_small ? m_totals.fills : kArrayRoom, 0);
    if (std::abs(base() - kMiddleBase) > kSmallRoom / 2) {
        moveBase(kMiddleBase - base());
        std::fill_n(m_headKeys, kArrayRoom, 0);
    }
    m_headKeys[-1] = kKeyAbove;
    ++m_cycle;
    m_totals = {};
    m_headCount = 0;
    m_firstOpaque = 0;
    m_upTie = 0x80000001u;
    m_downTie = 0x80000000u;
    m_block = 0;
    m_used = 0;
    m_free = nullptr;
    m_top = m_bottom = nullptr;
    // The tree's root is made when the fills first outgrow the head's arrays.
    m_root = m_firstLeaf = m_lastLeaf = nullptr;
    m_levels = 1;
    m_listOnly = false;
    m_small = true;
    m_pool.clear();
    findPoolEnds();
    choosePath();
}

RColor* ActiveFillIndex::nextInList(const RColor* fill) { return fill->activeNext; }

const ActiveFillNode* ActiveFillIndex::nextLeaf(const ActiveFillNode* leaf) { return leaf->nextLeaf; }

int32_t ActiveFillIndex::leafFills(const ActiveFillNode* leaf, RColor* const*& fills)
{
    fills = leaf->fills;
    return leaf->size;
}

inline bool ActiveFillIndex::isPlainSolid(const RColor* fill)
{
    // A few fields that lie together at the start of the fill tell it, by one test of the kind (solid
    // is 0), layers and clip chain together.
    static_assert(RColor::kSolid == 0);
    return !(fill->type | reinterpret_cast<uintptr_t>(fill->layers) | reinterpret_cast<uintptr_t>(fill->clipChain));
}

inline uint8_t ActiveFillIndex::plainSolidKinds(const RColor* fill) { return fill->blendMode == 0 ? kOpaqueFill : 0; }

inline uint8_t ActiveFillIndex::kindsOf(const RColor* fill)
{
    // Most fills are plain solid colours, opaque or not.
    if (isPlainSolid(fill))
        return plainSolidKinds(fill);
    const bool layered = fill->layers;
    const bool clipped = fill->clipChain;
    return static_cast<uint8_t>((fill->blendMode == 0 && !clipped && !layered ? kOpaqueFill : 0)
        | (fill->type != RColor::kSolid ? kNonSolidFill : 0)
        | (fill->type == RColor::kGlyphSubpixel || layered ? kLayeredFill : 0)
        | (fill->type == RColor::kClip || clipped ? kClippedFill : 0));
}

ActiveFillCounts ActiveFillIndex::countsOf(const RColor* fill) { return countsOfKinds(fill->activeKinds); }

ActiveFillNode* ActiveFillIndex::allocateNode(bool leaf)
{
    ActiveFillNode* node = m_free;
    if (node) {
        m_free = node->nextFree;
    } else {
        if (m_block < m_blocks.size() && m_used == kNodesPerBlock) {
            ++m_block;
            m_used = 0;
        }
        if (m_block * kNodesPerBlock + static_cast<size_t>(m_used) >= m_maxNodes)
            return nullptr;
        if (m_block == m_blocks.size()) {
            std::unique_ptr<ActiveFillNode[]> block(new (std::nothrow) ActiveFillNode[kNodesPerBlock]());
            if (!block)
                return nullptr;
            for (int32_t i = 0; i < kNodesPerBlock; ++i)
                block[i].number = static_cast<uint32_t>(m_blocks.size() * kNodesPerBlock) + i + 1;
            m_blocks.push_back(std::move(block));
        }
        node = m_blocks[m_block].get() + m_used++;
    }
    node->size = 0;
    node->leaf = leaf;
    node->cycle = m_cycle;
    node->parent = nullptr;
    node->parentEntry = 0;
    node->nextFree = nullptr;
    node->prevLeaf = node->nextLeaf = nullptr;
    return node;
}

void ActiveFillIndex::releaseNode(ActiveFillNode* node)
{
    node->cycle = 0;
    node->nextFree = m_free;
    m_free = node;
}

namespace {

// The number of keys greater than the key at the start of keys [0, count) (nearest first, so in
// decreasing order), the last one known not to be: a halving search.
int32_t greaterBefore(const uint64_t* keys, int32_t count, uint64_t key)
{
    int32_t first = 0;
    for (int32_t n = count - 1; n > 0;) {
        const int32_t half = n / 2;
        if (keys[first + half] > key) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

} // namespace

void ActiveFillIndex::locate(uint64_t key, Place& place) const
{
    place.depth = 0;
    if (m_small) {
        tellSmall(searchSmall(key), place);
        return;
    }
    if (m_listOnly) {
        ActiveFillCounts above;
        RColor* before = nullptr;
        for (RColor* next = m_top; next && next->activeKey > key; next = next->activeNext) {
            above.add(countsOf(next));
            before = next;
        }
        place.above = above;
        place.before = before;
        place.fills = above.fills;
        place.opaque = above.opaque ? 1 : 0;
        return;
    }
    // The descent counts the fills it passes over as it goes, for a place within the head (below it
    // the head's count is all that is asked).
    const bool counted = !belowHead(key);
    const ActiveFillNode* node = m_root;
    int32_t depth = 0;
    int32_t fills = 0;
    while (!node->leaf) {
        // Every key under an entry passed over is greater; the last entry takes what is left.
        int32_t i = 0;
        for (; i < node->size - 1 && node->keys[i] > key; ++i)
            fills += counted ? node->counts[i].fills : 0;
        place.nodes[depth] = const_cast<ActiveFillNode*>(node);
        place.entries[depth] = i;
        ++depth;
        node = node->children[i];
    }
    int32_t i = 0;
    while (i < node->size && node->keys[i] > key)
        ++i;
    place.nodes[depth] = const_cast<ActiveFillNode*>(node);
    place.entries[depth] = i;
    place.depth = depth + 1;
    tellFromHead(counted ? fills + i : m_headCount, place);
}

void ActiveFillIndex::tellSmall(int32_t rank, Place& place) const
{
    place.depth = 0;
    place.fills = rank;
    place.opaque = rank > m_firstOpaque ? 1 : 0;
}

const ActiveFillNode* ActiveFillIndex::leafInTree(uint32_t number) const
{
    if (number == 0 || number > m_blocks.size() * kNodesPerBlock)
        return nullptr;
    const ActiveFillNode* node = m_blocks[(number - 1) / kNodesPerBlock].get() + (number - 1) % kNodesPerBlock;
    return node->cycle == m_cycle && node->leaf ? node : nullptr;
}

bool ActiveFillIndex::isPlaceOf(const ActiveFillNode* leaf, int32_t at, uint64_t key)
{
    // As a descent finds it: after every greater key, in the leaf holding the first key not greater
    // (or at the end of the last leaf).
    if (at > leaf->size)
        return false;
    if (at > 0 ? leaf->keys[at - 1] <= key : leaf->prevLeaf && leaf->prevLeaf->smallestKey() <= key)
        return false;
    return at < leaf->size ? leaf->keys[at] <= key : !leaf->nextLeaf;
}

void ActiveFillIndex::locateNew(const RColor* fill, Place& place) const
{
    if (m_listOnly) {
        locate(fill->activeKey, place);
        return;
    }
    if (!m_small) {
        // The leaf and entry the fill went in at last time, if that is its place now: the rows of a
        // shape build much the same tree.
        const ActiveFillNode* leaf = leafInTree(fill->activeNodeIn);
        if (leaf && isPlaceOf(leaf, fill->activeEntryIn, fill->activeKey))
            placeFromLeaf(leaf, fill->activeEntryIn, fill->activeKey, place);
        else
            locate(fill->activeKey, place);
        return;
    }
    tellSmall(searchSmall(fill->activeKey), place);
}

void ActiveFillIndex::locateFill(const RColor* fill, Place& place) const
{
    if (m_small) {
        tellSmall(searchSmall(fill->activeKey), place);
        return;
    }
    if (m_listOnly) {
        locate(fill->activeKey, place);
        return;
    }
    // From the fill's leaf up to the root through the parents. The fill's key is the one in its leaf
    // that is not greater than itself with every key before it greater; it is looked for first at the
    // entry the fill left from last time.
    const ActiveFillNode* leaf = fill->activeLeaf;
    int32_t at = fill->activeEntryOut;
    if (at >= leaf->size || leaf->fills[at] != fill)
        at = greaterBefore(leaf->keys, leaf->size, fill->activeKey);
    assert(leaf->fills[at] == fill);
    placeFromLeaf(leaf, at, fill->activeKey, place);
}

void ActiveFillIndex::placeFromLeaf(const ActiveFillNode* leaf, int32_t at, uint64_t key, Place& place) const
{
    const ActiveFillNode* node = leaf;
    int32_t level = m_levels - 1;
    place.depth = m_levels;
    place.nodes[level] = const_cast<ActiveFillNode*>(node);
    place.entries[level] = at;
    while (level > 0) {
        --level;
        place.nodes[level] = node->parent;
        place.entries[level] = node->parentEntry;
        node = node->parent;
    }
    assert(node == m_root);
    if (belowHead(key)) {
        tellFromHead(m_headCount, place);
        return;
    }
    // Within the head the fills above are counted along the path: the head's fills lie under the
    // first entries of each node on it.
    int32_t fills = at;
    for (level = 0; level + 1 < place.depth; ++level) {
        for (int32_t i = 0; i < place.entries[level]; ++i)
            fills += place.nodes[level]->counts[i].fills;
    }
    tellFromHead(fills, place);
}

bool ActiveFillIndex::belowHead(uint64_t key) const
{
    return m_headCount > 0 && key < m_head[m_headCount - 1]->activeKey;
}

void ActiveFillIndex::tellFromHead(int32_t fills, Place& place) const
{
    // The head holds the nearest fills down to the first opaque one: a place among them has only
    // translucent fills above it, a place below an opaque end is hidden, and a place below a head
    // holding every fill has all of them above.
    place.fills = fills;
    if (fills < m_headCount)
        place.opaque = 0;
    else if (headEndsOpaque())
        place.opaque = 1;
    else
        place.opaque = m_headCount == m_totals.fills ? 0 : -1;
}

bool ActiveFillIndex::opaqueAbove(const Place& place) const
{
    if (place.opaque >= 0)
        return place.opaque;
    int32_t opaque = 0;
    for (int32_t level = 0; level + 1 < place.depth; ++level) {
        const ActiveFillNode* node = place.nodes[level];
        for (int32_t i = 0; i < place.entries[level]; ++i)
            opaque += node->counts[i].opaque;
    }
    const ActiveFillNode* leaf = place.nodes[place.depth - 1];
    for (int32_t i = 0; i < place.entries[place.depth - 1]; ++i)
        opaque += leaf->kinds[i] & kOpaqueFill;
    return opaque > 0;
}

ActiveFillCounts ActiveFillIndex::countsAbove(const Place& place) const
{
    if (m_listOnly)
        return place.above;
    ActiveFillCounts above;
    if (m_small) {
        for (int32_t i = 0; i < place.fills; ++i)
            above.add(countsOfKinds(m_headKinds[i]));
        return above;
    }
    for (int32_t level = 0; level < place.depth; ++level)
        above.add(place.nodes[level]->countsOf(0, place.entries[level]));
    return above;
}

RColor* ActiveFillIndex::previous(const Place& place) const
{
    if (m_listOnly)
        return place.before;
    if (m_small)
        return place.fills ? m_head[place.fills - 1] : nullptr;
    const ActiveFillNode* leaf = place.nodes[place.depth - 1];
    const int32_t at = place.entries[place.depth - 1];
    if (at > 0)
        return leaf->fills[at - 1];
    // Only the first leaf can be empty (the root, when the list is).
    return leaf->prevLeaf ? leaf->prevLeaf->fills[leaf->prevLeaf->size - 1] : nullptr;
}

bool ActiveFillIndex::followed(const Place& place) const
{
    if (m_listOnly)
        return place.before ? place.before->activeNext : m_top;
    if (m_small)
        return place.fills < m_totals.fills;
    if (place.opaque == 0 && place.fills < m_headCount)
        return true;
    const ActiveFillNode* leaf = place.nodes[place.depth - 1];
    return place.entries[place.depth - 1] < leaf->size || leaf->nextLeaf;
}

void ActiveFillIndex::linkIntoList(RColor* fill, RColor* previous)
{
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
}

void ActiveFillIndex::unlinkFromList(RColor* fill)
{
    if (fill->activePrev)
        fill->activePrev->activeNext = fill->activeNext;
    else
        m_top = fill->activeNext;
    if (fill->activeNext)
        fill->activeNext->activePrev = fill->activePrev;
    else
        m_bottom = fill->activePrev;
    fill->activeNext = fill->activePrev = nullptr;
}

void ActiveFillIndex::linkLeaves()
{
    RColor* previous = nullptr;
    for (ActiveFillNode* leaf = m_firstLeaf; leaf; leaf = leaf->nextLeaf) {
        for (int32_t i = 0; i < leaf->size; ++i) {
            RColor* fill = leaf->fills[i];
            fill->activePrev = previous;
            fill->activeNext = nullptr;
            if (previous)
                previous->activeNext = fill;
            previous = fill;
        }
    }
    m_listOnly = true;
}

void ActiveFillIndex::unlinkLeaf(ActiveFillNode* leaf)
{
    if (leaf->prevLeaf)
        leaf->prevLeaf->nextLeaf = leaf->nextLeaf;
    else
        m_firstLeaf = leaf->nextLeaf;
    if (leaf->nextLeaf)
        leaf->nextLeaf->prevLeaf = leaf->prevLeaf;
    else
        m_lastLeaf = leaf->prevLeaf;
}

void ActiveFillIndex::setHeadEntry(int32_t at, RColor* fill, uint8_t kinds)
{
    m_head[at] = fill;
    m_headKinds[at] = kinds;
}

template <bool WithKeys>
__attribute__((always_inline)) inline void ActiveFillIndex::putIntoHeadArrays(RColor* fill, int32_t rank, int32_t end)
{
    // The arrays are read once, from the rank on: the moves' stores could otherwise be their own
    // starts, and the rank is not needed again.
    uint64_t* const keys = m_headKeys + rank;
    RColor** const fills = m_head + rank;
    uint8_t* const kinds = m_headKinds + rank;
    const int32_t moved = end - rank;
    if (moved <= kFewFills) {
        // A few entries move as one short block (the arrays have room past it).
        moveThreeUp<kFewFills, WithKeys>(keys, fills, kinds, 0);
    } else if (moved <= 8) {
        moveThreeUp<8, WithKeys>(keys, fills, kinds, 0);
    } else {
        // Entries [rank, end) move in blocks of eight, the highest first, so that a short head moves a
        // block or two (the arrays have room for a block past end); the three arrays' blocks move
        // together.
        for (int32_t at = 8 * ((moved - 1) / 8); at >= 0; at -= 8) {
            moveThreeUp<8, WithKeys>(keys, fills, kinds, at);
        }
    }
    if (WithKeys)
        keys[0] = fill->activeKey;
    fills[0] = fill;
    kinds[0] = fill->activeKinds;
}

template <bool WithKeys>
__attribute__((always_inline)) inline void ActiveFillIndex::takeFromHeadArrays(int32_t rank, int32_t end)
{
    uint64_t* const keys = m_headKeys;
    RColor** const fills = m_head;
    uint8_t* const kinds = m_headKinds;
    if (end - rank <= kFewFills + 1) {
        moveThreeDown<kFewFills, WithKeys>(keys, fills, kinds, rank);
        return;
    }
    if (end - rank <= 9) {
        moveThreeDown<8, WithKeys>(keys, fills, kinds, rank);
        return;
    }
    // Entries (rank, end) move down in blocks of eight.
    for (int32_t at = rank; at < end - 1; at += 8) {
        moveThreeDown<8, WithKeys>(keys, fills, kinds, at);
    }
}

__attribute__((always_inline)) inline void ActiveFillIndex::moveTopDown(int32_t rank)
{
    uint64_t* const keys = m_headKeys;
    RColor** const fills = m_head;
    uint8_t* const kinds = m_headKinds;
    if (rank <= kFewFills) {
        moveThreeDown<kFewFills>(keys, fills, kinds, rank - kFewFills);
        return;
    }
    // Blocks of eight ending at the rank, the lowest first: the first reaches below the base.
    for (int32_t to = rank - 8 * ((rank + 7) / 8); to < rank; to += 8) {
        moveThreeDown<8>(keys, fills, kinds, to);
    }
}

__attribute__((always_inline)) inline void ActiveFillIndex::moveTopUp(int32_t rank)
{
    uint64_t* const keys = m_headKeys;
    RColor** const fills = m_head;
    uint8_t* const kinds = m_headKinds;
    if (rank <= kFewFills) {
        moveThreeUp<kFewFills>(keys, fills, kinds, rank - kFewFills);
        return;
    }
    // Blocks of eight ending at the rank, the highest first: the last reaches below the base.
    for (int32_t from = rank - 8; from > -8; from -= 8) {
        moveThreeUp<8>(keys, fills, kinds, from);
    }
}

void ActiveFillIndex::insertIntoHead(RColor* fill, int32_t rank)
{
    if (rank >= m_headCount) {
        // Below the head: it takes the fill only when it holds every fill and has room left.
        if (m_headCount == m_totals.fills && m_headCount < kHeadRoom && !headEndsOpaque()) {
            setHeadEntry(m_headCount, fill, fill->activeKinds);
            ++m_headCount;
        }
        return;
    }
    putIntoHeadArrays<false>(fill, rank, m_headCount);
    m_headCount = fill->activeKinds & kOpaqueFill ? rank + 1 : std::min(m_headCount + 1, kHeadRoom);
}

void ActiveFillIndex::removeFromHead(const RColor* fill, int32_t rank, const ActiveFillNode* leaf, int32_t at)
{
    if (rank >= m_headCount)
        return;
    assert(m_head[rank] == fill);
    (void)fill;
    takeFromHeadArrays<false>(rank, m_headCount);
    --m_headCount;
    // The fills that followed the head (the list is already without the removed one) move into it,
    // down to the first opaque one.
    if (m_listOnly) {
        while (m_headCount < kHeadRoom && m_headCount < m_totals.fills && !headEndsOpaque()) {
            RColor* following = m_headCount ? m_head[m_headCount - 1]->activeNext : m_top;
            setHeadEntry(m_headCount, following, following->activeKinds);
            ++m_headCount;
        }
        return;
    }
    // The fill at entry `at` of the leaf is now `rank` fills from the top; the head goes on from
    // m_headCount.
    for (int32_t skip = m_headCount - rank;
         m_headCount < kHeadRoom && m_headCount < m_totals.fills && !headEndsOpaque(); skip = 0) {
        at += skip;
        while (at >= leaf->size) {
            at -= leaf->size;
            leaf = leaf->nextLeaf;
        }
        setHeadEntry(m_headCount, leaf->fills[at], leaf->kinds[at]);
        ++m_headCount;
        ++at;
    }
}

bool ActiveFillIndex::split(Place& path, int32_t& level)
{
    ActiveFillNode* node = path.nodes[level];
    if (level == 0) {
        // The root splits under a new root holding it alone.
        if (path.depth == kMaxDepth)
            return false;
        ActiveFillNode* root = allocateNode(false);
        if (!root)
            return false;
        root->size = 1;
        root->keys[0] = node->smallestKey();
        root->children[0] = node;
        root->counts[0] = node->countsOf(0, node->size);
        std::copy_backward(path.nodes, path.nodes + path.depth, path.nodes + path.depth + 1);
        std::copy_backward(path.entries, path.entries + path.depth, path.entries + path.depth + 1);
        path.nodes[0] = root;
        path.entries[0] = 0;
        ++path.depth;
        ++level;
        node->parent = root;
        node->parentEntry = 0;
        m_root = root;
        ++m_levels;
    }
    if (path.nodes[level - 1]->size == kFan) {
        int32_t parentLevel = level - 1;
        if (!split(path, parentLevel))
            return false;
        level = parentLevel + 1;
    }
    ActiveFillNode* parent = path.nodes[level - 1];
    const int32_t entry = path.entries[level - 1];
    ActiveFillNode* sibling = allocateNode(node->leaf);
    if (!sibling)
        return false;
    constexpr int32_t kHalf = kFan / 2;
    sibling->size = node->size - kHalf;
    std::copy(node->keys + kHalf, node->keys + node->size, sibling->keys);
    if (node->leaf) {
        std::copy(node->fills + kHalf, node->fills + node->size, sibling->fills);
        std::copy(node->kinds + kHalf, node->kinds + node->size, sibling->kinds);
        for (int32_t i = 0; i < sibling->size; ++i)
            sibling->fills[i]->activeLeaf = sibling;
        sibling->prevLeaf = node;
        sibling->nextLeaf = node->nextLeaf;
        if (node->nextLeaf)
            node->nextLeaf->prevLeaf = sibling;
        else
            m_lastLeaf = sibling;
        node->nextLeaf = sibling;
    } else {
        std::copy(node->children + kHalf, node->children + node->size, sibling->children);
        std::copy(node->counts + kHalf, node->counts + node->size, sibling->counts);
        sibling->renumberFrom(0);
    }
    node->size = kHalf;
    const ActiveFillCounts moved = sibling->countsOf(0, sibling->size);
    parent->openAt(entry + 1);
    ++parent->size;
    parent->keys[entry + 1] = parent->keys[entry];
    parent->children[entry + 1] = sibling;
    parent->counts[entry + 1] = moved;
    parent->keys[entry] = node->smallestKey();
    parent->counts[entry].add(moved, -1);
    parent->renumberFrom(entry + 1);
    if (path.entries[level] >= kHalf) {
        path.nodes[level] = sibling;
        path.entries[level] -= kHalf;
        path.entries[level - 1] = entry + 1;
    }
    return true;
}

// Where a crossing of each shape lies in the arrays. The shapes other than kAnyShape are the crossings
// of most sub-rows before the arrays fill up, put or taken with so few values live that they need no
// saved register and no frame: a block or less from the end, the top of short arrays included
// (kNearEnd: crossAtRank without the moves of the base and of the entries above the rank), at the
// top of longer arrays moving the base (kAtTop), a block or less from the top of longer arrays,
// moving the entries above it and the base (kNearTop).
template <bool Insert, ActiveFillIndex::CrossingShape Shape>
__attribute__((always_inline)) inline bool ActiveFillIndex::liesInShape(int32_t rank) const
{
    const int32_t n = m_totals.fills;
    const int32_t after = Insert ? 8 : 9; // the entries a block past the rank: one more while the fill is in
    if (Shape == kNearEnd)
        return n - rank <= after;
    if (Shape == kAtTop)
        return rank == 0 && (Insert ? base() > 1 : base() < 2 * kSmallRoom);
    if (Shape == kNearTop)
        return rank > 0 && rank <= 8 && n - rank > after && base() >= kArraySlack
            && (Insert || base() < 2 * kSmallRoom);
    return true;
}

// A crossing of the shape, of a plain solid fill into arrays with room when it comes.
template <bool Insert, ActiveFillIndex::CrossingShape Shape>
__attribute__((always_inline)) inline bool ActiveFillIndex::crossesInShape(const RColor* fill, int32_t rank) const
{
    return liesInShape<Insert, Shape>(rank) && (!Insert || (m_totals.fills < kSmallRoom && isPlainSolid(fill)));
}

template <ActiveFillIndex::CrossingShape Shape>
__attribute__((always_inline)) inline void ActiveFillIndex::insertIntoSmall(RColor* fill, int32_t rank)
{
    const int32_t n = m_totals.fills;
    // A crossing of a shape leaves out the other cases.
    if (!liesInShape<true, Shape>(rank))
        __builtin_unreachable();
    if constexpr (Shape == kNearEnd) {
        // Short arrays move their entries from the rank, the top's included (the base stays), and
        // each end is picked as a value, not behind a branch of its own: a short head's crossings
        // come at any rank, and branches on whether it is an end go either way. The slot before the
        // base is read for an empty head (the base stays at 1 or more).
        RColor* const top = m_head[0];
        RColor* const bottom = m_head[n - 1];
        m_top = __builtin_expect_with_probability(rank == 0, 1, 0.5) ? fill : top;
        m_bottom = __builtin_expect_with_probability(rank == n, 1, 0.5) ? fill : bottom;
        putIntoHeadArrays<true>(fill, rank, n);
    } else if (rank == 0 && base() > 1) {
        // At the top: the base moves down to it.
        moveBase(-1);
        m_headKeys[-1] = kKeyAbove;
        m_headKeys[0] = fill->activeKey;
        setHeadEntry(0, fill, fill->activeKinds);
    } else if (n - rank > 8 && rank < n - rank && base() >= kArraySlack) {
        // Nearer the top than the end, which is more than a block away: the entries above the rank
        // move up instead, and the base with them (their blocks reach below the base by less than the
        // slack).
        moveBase(-1);
        moveTopDown(rank);
        m_headKeys[-1] = kKeyAbove;
        m_headKeys[rank] = fill->activeKey;
        setHeadEntry(rank, fill, fill->activeKinds);
    } else {
        putIntoHeadArrays<true>(fill, rank, n);
    }
    if (rank <= m_firstOpaque)
        m_firstOpaque = fill->activeKinds & kOpaqueFill ? rank : m_firstOpaque + 1;
    if constexpr (Shape != kNearEnd) {
        if (rank == 0)
            m_top = fill;
        if (rank == n)
            m_bottom = fill;
    }
}

template <ActiveFillIndex::CrossingShape Shape>
__attribute__((always_inline)) inline void ActiveFillIndex::removeFromSmall(int32_t rank)
{
    const int32_t n = m_totals.fills;
    if (!liesInShape<false, Shape>(rank))
        __builtin_unreachable();
    if constexpr (Shape == kNearEnd) {
        // As insertIntoSmall<kNearEnd>: the ends are read by index before the move (none is left
        // with the last fill).
        if (n > 1) {
            m_top = m_head[static_cast<int32_t>(rank == 0)];
            m_bottom = m_head[n - 1 - static_cast<int32_t>(rank == n - 1)];
        } else {
            m_top = m_bottom = nullptr;
        }
        takeFromHeadArrays<true>(rank, n);
        m_headKeys[n - 1] = 0;
    } else if (rank == 0 && base() < 2 * kSmallRoom) {
        // From the top: the base moves up past it (the keys past the fills stay 0).
        moveBase(1);
        m_headKeys[-1] = kKeyAbove;
    } else if (n - rank > 9 && rank < n - 1 - rank && base() >= kArraySlack && base() < 2 * kSmallRoom) {
        // Nearer the top than the end, which is more than a block away: the entries above it move down
        // over it and the base past them.
        moveTopUp(rank);
        moveBase(1);
        m_headKeys[-1] = kKeyAbove;
    } else {
        takeFromHeadArrays<true>(rank, n);
        m_headKeys[n - 1] = 0;
    }
    if (rank < m_firstOpaque) {
        --m_firstOpaque;
    } else if (rank == m_firstOpaque) {
        // The nearest opaque fill left: the next one down, if any.
        while (m_firstOpaque < n - 1 && !(m_headKinds[m_firstOpaque] & kOpaqueFill))
            ++m_firstOpaque;
    }
    // Only a fill at either end changes an end (beside a pool the caller works the bottom out).
    if constexpr (Shape != kNearEnd) {
        if (rank == 0)
            m_top = n > 1 ? m_head[0] : nullptr;
        if (rank == n - 1)
            m_bottom = n > 1 ? m_head[n - 2] : nullptr;
    }
}

void ActiveFillIndex::moveSmallIntoTree()
{
    assert(m_pool.empty());
    // From here on the head's count is kept as fills come and go.
    m_headCount = headFromFirstOpaque();
    m_firstOpaque = kHeadRoom;
    m_small = false;
    // The arrays are in order: they are cut into leaves of half a node each (as splits leave them),
    // or of a whole node when half nodes would not fit under one root, under one root when there are
    // several.
    static_assert(kSmallRoom <= kFan * kFan);
    const int32_t n = m_totals.fills;
    const int32_t leafSize = n <= kFan * (kFan / 2) ? kFan / 2 : kFan;
    const int32_t leaves = std::max((n + leafSize - 1) / leafSize, 1);
    ActiveFillNode* root = leaves > 1 ? allocateNode(false) : nullptr;
    ActiveFillNode* previous = nullptr;
    bool had = leaves == 1 || root;
    for (int32_t j = 0; j < leaves && had; ++j) {
        ActiveFillNode* leaf = allocateNode(true);
        if (!leaf) {
            had = false;
            break;
        }
        const int32_t first = j * leafSize;
        leaf->size = std::min(leafSize, n - first);
        std::copy_n(m_headKeys + first, leaf->size, leaf->keys);
        std::copy_n(m_head + first, leaf->size, leaf->fills);
        std::copy_n(m_headKinds + first, leaf->size, leaf->kinds);
        for (int32_t i = 0; i < leaf->size; ++i)
            leaf->fills[i]->activeLeaf = leaf;
        leaf->prevLeaf = previous;
        if (previous)
            previous->nextLeaf = leaf;
        else
            m_firstLeaf = leaf;
        m_lastLeaf = previous = leaf;
        if (root) {
            root->keys[j] = leaf->smallestKey();
            root->children[j] = leaf;
            root->counts[j] = leaf->countsOf(0, leaf->size);
            root->size = j + 1;
        } else {
            root = leaf;
        }
    }
    if (had) {
        if (!root->leaf)
            root->renumberFrom(0);
        m_root = root;
        m_levels = root->leaf ? 1 : 2;
        return;
    }
    // Without a node to be had the fills become the list, linked from the top (the nodes had are
    // reused after the next reset).
    m_root = m_firstLeaf = m_lastLeaf = nullptr;
    m_listOnly = true;
    m_top = m_bottom = nullptr;
    for (int32_t i = 0; i < n; ++i)
        linkIntoList(m_head[i], i ? m_head[i - 1] : nullptr);
}

void ActiveFillIndex::moveTreeIntoSmall()
{
    int32_t n = 0;
    for (const ActiveFillNode* leaf = m_firstLeaf; leaf; leaf = leaf->nextLeaf) {
        std::copy_n(leaf->keys, leaf->size, m_headKeys + n);
        std::copy_n(leaf->fills, leaf->size, m_head + n);
        std::copy_n(leaf->kinds, leaf->size, m_headKinds + n);
        n += leaf->size;
    }
    assert(n == m_totals.fills);
    std::fill(m_headKeys + n, m_headKeys + kArrayRoom, 0);
    m_headKeys[-1] = kKeyAbove;
    m_firstOpaque = static_cast<int32_t>(
        std::find_if(m_headKinds, m_headKinds + n, [](uint8_t kinds) { return kinds & kOpaqueFill; }) - m_headKinds);
    m_headCount = m_headRoom;
    // No node is in the tree any more: they are had again from the first.
    ++m_cycle;
    m_block = 0;
    m_used = 0;
    m_free = nullptr;
    m_root = m_firstLeaf = m_lastLeaf = nullptr;
    m_levels = 1;
    m_small = true;
}

void ActiveFillIndex::insertIntoTree(RColor* fill, const Place& place)
{
    int32_t level = place.depth - 1;
    // Where the fill goes, as located, is where the next row looks first.
    fill->activeNodeIn = place.nodes[level]->number;
    fill->activeEntryIn = static_cast<uint8_t>(place.entries[level]);
    // The place is copied only when a full leaf splits and the path changes.
    Place copy;
    const Place* path = &place;
    if (place.nodes[level]->size == kFan) {
        copy = place;
        path = &copy;
        // A failed split leaves the leaves as they were: without a node to split into, their fills
        // become the list, which goes on alone until the next reset.
        if (!split(copy, level)) {
            RColor* before = previous(place);
            linkLeaves();
            linkIntoList(fill, before);
            return;
        }
    }
    ActiveFillNode* leaf = path->nodes[level];
    const int32_t at = path->entries[level];
    if (at == 0 && !leaf->prevLeaf)
        m_top = fill;
    if (at == leaf->size && !leaf->nextLeaf)
        m_bottom = fill;
    leaf->openAt(at);
    ++leaf->size;
    leaf->keys[at] = fill->activeKey;
    leaf->fills[at] = fill;
    leaf->kinds[at] = fill->activeKinds;
    fill->activeLeaf = leaf;
    const uint8_t kinds = fill->activeKinds;
    for (int32_t up = level - 1; up >= 0; --up) {
        ActiveFillNode* parent = path->nodes[up];
        const int32_t entry = path->entries[up];
        parent->counts[entry].addKinds(kinds, 1);
        parent->keys[entry] = path->nodes[up + 1]->smallestKey();
    }
}

__attribute__((noinline)) void ActiveFillIndex::settleAndInsert(RColor* fill)
{
    settleAll(nullptr, 0);
    Place place;
    locate(fill->activeKey, place);
    insert(fill, place);
}

__attribute__((noinline)) void ActiveFillIndex::outgrowAtRank(RColor* fill, int32_t rank)
{
    Place place;
    tellSmall(rank, place);
    insert(fill, place);
}

template <bool Insert, ActiveFillIndex::CrossingShape Shape>
__attribute__((always_inline)) inline void ActiveFillIndex::crossAtRank(RColor* fill, int32_t rank)
{
    if (Insert) {
        const uint8_t kinds = Shape != kAnyShape ? plainSolidKinds(fill) : kindsOf(fill);
        fill->activeKinds = kinds;
        insertIntoSmall<Shape>(fill, rank);
        m_totals.addKinds(kinds, 1);
    } else {
        const uint8_t kinds = fill->activeKinds;
        removeFromSmall<Shape>(rank);
        m_totals.addKinds(kinds, -1);
    }
}

// insertAtRank and removeAtRank by the given moves (Narrow or Wide): the quick crossings go straight in
// (kNearEnd), the others out of line (Moves::crossAnyRank, crossAnyShape), where the other shapes
// that need no frame go out of line again on their own (Moves::crossShaped) and a crossing that
// outgrows the arrays goes on beside the pool.
template <typename Moves, bool Insert>
__attribute__((always_inline)) inline void ActiveFillIndex::crossQuickly(RColor* fill, int32_t rank)
{
    if (!crossesInShape<Insert, kNearEnd>(fill, rank)) [[unlikely]] {
        Moves::template crossAnyRank<Insert>(*this, fill, rank);
        return;
    }
    crossAtRank<Insert, kNearEnd>(fill, rank);
}

template <typename Moves, bool Insert>
__attribute__((always_inline)) inline void ActiveFillIndex::crossAnyShape(RColor* fill, int32_t rank)
{
    if (crossesInShape<Insert, kAtTop>(fill, rank)) {
        Moves::template crossShaped<Insert, kAtTop>(*this, fill, rank);
        return;
    }
    if (crossesInShape<Insert, kNearTop>(fill, rank)) {
        Moves::template crossShaped<Insert, kNearTop>(*this, fill, rank);
        return;
    }
    if (Insert && m_totals.fills == kSmallRoom) [[unlikely]] {
        Moves::insertMakingRoom(*this, fill, rank);
        return;
    }
    crossAtRank<Insert>(fill, rank);
}

// The crossings by the narrow moves, and the same with the moves' fixed-size copies in 256-bit
// registers.
struct ActiveFillIndex::Narrow {
    static void insertAtRank(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossQuickly<Narrow, true>(fill, rank);
    }
    static void removeAtRank(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossQuickly<Narrow, false>(fill, rank);
    }
    template <bool Insert>
    __attribute__((noinline)) static void crossAnyRank(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossAnyShape<Narrow, Insert>(fill, rank);
    }
    template <bool Insert, CrossingShape Shape>
    __attribute__((noinline)) static void crossShaped(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossAtRank<Insert, Shape>(fill, rank);
    }
    __attribute__((noinline)) static void insertBesidePool(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossBesidePool<Narrow, true>(fill, rank);
    }
    __attribute__((noinline)) static void removeBesidePool(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossBesidePool<Narrow, false>(fill, rank);
    }
    __attribute__((noinline)) static void insertMakingRoom(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.insertMakingRoom(fill, rank);
    }
};

#if defined(__x86_64__) || defined(__i386__)
struct ActiveFillIndex::Wide {
    __attribute__((target("avx2"))) static void insertAtRank(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossQuickly<Wide, true>(fill, rank);
    }
    __attribute__((target("avx2"))) static void removeAtRank(ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossQuickly<Wide, false>(fill, rank);
    }
    template <bool Insert>
    __attribute__((target("avx2"), noinline)) static void crossAnyRank(
        ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossAnyShape<Wide, Insert>(fill, rank);
    }
    template <bool Insert, CrossingShape Shape>
    __attribute__((target("avx2"), noinline)) static void crossShaped(
        ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossAtRank<Insert, Shape>(fill, rank);
    }
    __attribute__((target("avx2"), noinline)) static void insertBesidePool(
        ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossBesidePool<Wide, true>(fill, rank);
    }
    __attribute__((target("avx2"), noinline)) static void removeBesidePool(
        ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.crossBesidePool<Wide, false>(fill, rank);
    }
    __attribute__((target("avx2"), noinline)) static void insertMakingRoom(
        ActiveFillIndex& index, RColor* fill, int32_t rank)
    {
        index.insertMakingRoom(fill, rank);
    }
};
#endif

template <bool Insert> inline void ActiveFillIndex::crossAnyWidth(RColor* fill, int32_t rank)
{
#if defined(__x86_64__) || defined(__i386__)
    if (m_movesWide) {
        if (Insert)
            Wide::insertAtRank(*this, fill, rank);
        else
            Wide::removeAtRank(*this, fill, rank);
        return;
    }
#endif
    crossAtRank<Insert>(fill, rank);
}

void ActiveFillIndex::setMovesWide(bool wide)
{
    m_movesWide = wide && rasterHasAvx2();
    choosePath();
}

void ActiveFillIndex::chooseCrossings(bool pooled)
{
#if defined(__x86_64__) || defined(__i386__)
    if (m_movesWide) {
        m_insertAt = pooled ? Wide::insertBesidePool : Wide::insertAtRank;
        m_removeAt = pooled ? Wide::removeBesidePool : Wide::removeAtRank;
        return;
    }
#endif
    m_insertAt = pooled ? Narrow::insertBesidePool : Narrow::insertAtRank;
    m_removeAt = pooled ? Narrow::removeBesidePool : Narrow::removeAtRank;
}

void ActiveFillIndex::choosePath()
{
    chooseCrossings(!m_pool.empty());
    m_headRoom = m_pool.empty() ? kHeadRoom : kPooledHeadRoom;
    if (m_small)
        m_headCount = m_headRoom;
}

template <typename Moves, bool Insert>
__attribute__((always_inline)) inline void ActiveFillIndex::crossBesidePool(RColor* fill, int32_t rank)
{
    if (!Insert) {
        crossAtRank<false>(fill, rank);
        keepPoolBelow(rank, rank == m_totals.fills);
        return;
    }
    // A clipped fill decides whether others paint: every pooled fill goes into its place first, and
    // the fill into its own (out of line). Settling brings in the same fills, so the farthest fill
    // and the key stay the same.
    if (!isPlainSolid(fill) && (kindsOf(fill) & kClippedFill) && !m_pool.empty()) [[unlikely]] {
        settleAndInsert(fill);
        return;
    }
    if (m_totals.fills >= kPooledRoom) [[unlikely]] {
        Moves::insertMakingRoom(*this, fill, rank);
        return;
    }
    crossAtRank<true>(fill, rank);
    // The farthest fill changes only with a fill coming at the end of the arrays.
    if (rank == m_totals.fills - 1 && !m_pool.empty())
        bottomWithPool();
}

__attribute__((always_inline)) inline void ActiveFillIndex::insertMakingRoom(RColor* fill, int32_t rank)
{
    const int32_t n = m_totals.fills;
    // The farthest fill changes only with a fill coming at the end of the arrays or the arrays'
    // farthest going into the pool.
    bool bottomMoves = rank == n;
    if (m_pooling && !m_totals.clipped && m_headKinds[n - 1] == 0 && m_pool.size() < kPoolRoom
        && !(kindsOf(fill) & kClippedFill)) {
        // The farthest fill of the arrays, a translucent plain solid one, goes into the pool to make
        // room. It leaves from their end, where nothing moves: its key goes (the keys past the fills
        // are 0), it counts for the fills alone, and the nearest opaque fill's rank stays as it is
        // (or, with none, follows the number of fills). Its slot's fill and kinds lie past the
        // fills, where none is read, and the farthest fill is worked out once the fill has come.
        RColor* farthest = m_head[n - 1];
        const uint64_t farthestKey = m_headKeys[n - 1];
        m_headKeys[n - 1] = 0;
        m_totals.fills = n - 1;
        m_firstOpaque = std::min(m_firstOpaque, n - 1);
        addToPool(farthest, farthestKey);
        rank = std::min(rank, n - 1);
        bottomMoves = true;
    } else if (n < kSmallRoom) {
        // The arrays still have room.
    } else if (!m_pool.empty()) {
        settleAndInsert(fill);
        return;
    } else {
        outgrowAtRank(fill, rank);
        return;
    }
    crossAtRank<true>(fill, rank);
    if (bottomMoves && !m_pool.empty())
        bottomWithPool();
}

__attribute__((noinline)) void ActiveFillIndex::PoolEntries::growAndPush(PoolEntry entry)
{
    const size_t capacity = std::max<size_t>(2 * m_capacity, 256);
    auto entries = std::make_unique<PoolEntry[]>(capacity);
    std::copy_n(m_entries.get(), m_size, entries.get());
    m_entries = std::move(entries);
    m_capacity = capacity;
    m_entries[m_size++] = entry;
}

void ActiveFillIndex::addToPool(RColor* fill, uint64_t key)
{
    fill->activeKinds = kPooledFill;
    fill->activePoolAt = static_cast<uint16_t>(m_pool.size());
    if (m_pool.empty()) {
        chooseCrossings(true);
        m_headRoom = kPooledHeadRoom;
        m_headCount = kPooledHeadRoom;
    }
    m_poolKeyBound = std::max(m_poolKeyBound, key);
    // An empty pool's farthest key is UINT64_MAX.
    if (key < m_poolFarthestKey) {
        m_poolFarthest = fill;
        m_poolFarthestKey = key;
    }
    // Last, so that pool() keeps no frame for the entries' growth.
    m_pool.push_back({ key, fill });
}

void ActiveFillIndex::pool(RColor* fill)
{
    assert(m_small && kindsOf(fill) == 0 && !m_totals.clipped && searchSmall(fill->activeKey) >= kPoolFrom);
    if (m_pool.size() == kPoolRoom) {
        insertAtRank(fill, searchSmall(fill->activeKey));
        return;
    }
    // A pooled fill has a fill after it: the farthest stays.
    assert(m_bottom && m_bottom->activeKey < fill->activeKey);
    addToPool(fill, fill->activeKey);
}

void ActiveFillIndex::findPoolEnds()
{
    // In locals: the stores to the members could otherwise be the entries'.
    uint64_t bound = 0;
    RColor* farthest = nullptr;
    uint64_t farthestKey = UINT64_MAX;
    for (const PoolEntry& entry : m_pool) {
        bound = std::max(bound, entry.key);
        if (entry.key < farthestKey) {
            farthestKey = entry.key;
            farthest = entry.fill;
        }
    }
    m_poolKeyBound = bound;
    m_poolFarthest = farthest;
    m_poolFarthestKey = farthestKey;
}

inline void ActiveFillIndex::takeFromPool(const RColor* fill)
{
    const uint16_t at = fill->activePoolAt;
    const PoolEntry last = m_pool.back();
    m_pool[at] = last;
    last.fill->activePoolAt = at;
    m_pool.pop_back();
}

void ActiveFillIndex::removePooled(RColor* fill)
{
    assert(isPooled(fill) && fill->activePoolAt < m_pool.size() && m_pool[fill->activePoolAt].fill == fill);
    takeFromPool(fill);
    if (m_pool.empty())
        choosePath();
    if (fill == m_poolFarthest) {
        // The farthest left: the next is looked for among the keys (the bound stays an upper one).
        const uint64_t bound = m_poolKeyBound;
        findPoolEnds();
        m_poolKeyBound = m_pool.empty() ? 0 : bound;
    }
    if (fill == m_bottom) {
        if (m_pool.empty())
            m_bottom = farthestInArrays();
        else
            bottomWithPool();
    }
}

void ActiveFillIndex::bottomWithPool()
{
    const int32_t n = m_totals.fills;
    m_bottom = !n || m_poolFarthestKey < m_headKeys[n - 1] ? m_poolFarthest : m_head[n - 1];
}

void ActiveFillIndex::keepPoolBelow(int32_t rank, bool wasFarthest)
{
    static_assert(kPooledHeadRoom <= kHeadRoom && kPooledHeadRoom < kPoolFrom && kPoolFrom < kRefill);
    // The keys past the fills are 0: arrays holding fewer than kPooledHeadRoom fills fail the test
    // too.
    if (rank < kPooledHeadRoom && m_headKeys[kPooledHeadRoom - 1] < m_poolKeyBound) {
        // Last (it works the farthest fill out again), so that the crossings keep no frame for it.
        restorePool();
        return;
    }
    if (wasFarthest && !m_pool.empty())
        bottomWithPool();
}

__attribute__((noinline)) void ActiveFillIndex::restorePool()
{
    // The nearest pooled fills, enough for the arrays to hold kRefill, and then every one above the
    // fill of the arrays at rank kPoolFrom - 1 (mostly none: the greatest key left tells). Each set
    // is picked by a pass over the pool's entries, which also gives the greatest key left; the picked
    // entries leave as removePooled takes them (the pool's last entry into the freed slot), so the
    // other pooled fills are not written.
    const size_t want = std::min(m_pool.size(), static_cast<size_t>(std::max(kRefill - m_totals.fills, 0)));
    if (want > 0) {
        pickNearestPooled(want);
        if (!unpoolPicked())
            return;
    }
    if (!m_pool.empty() && m_poolKeyBound > m_headKeys[kPoolFrom - 1]) {
        pickPooledAbove(m_headKeys[kPoolFrom - 1]);
        if (!unpoolPicked())
            return;
    }
    choosePath();
    if (!m_pool.empty())
        bottomWithPool();
}

void ActiveFillIndex::pickNearestPooled(size_t want)
{
    if (want == m_pool.size()) {
        pickPooledAbove(0);
        return;
    }
    // The pooled keys lie from the farthest one's to the bound: counted in 256 steps of that range,
    // every key from the step where the count from the top reaches `want` on is picked, a few more
    // than wanted at most where the keys spread over the range (no selection, no branch on the
    // keys). Where that step holds many of them the least key to pick is selected instead. The steps
    // are also counted by sixteen, so that the walk from the top passes the empty steps (the bound
    // may lie well above the pooled keys) sixteen at a time.
    const uint64_t least = m_poolFarthestKey;
    const uint64_t range = m_poolKeyBound - least;
    const int32_t shift = range >> 8 ? 56 - __builtin_clzll(range) : 0;
    uint16_t counts[256] = {};
    uint16_t sixteens[16] = {};
    for (const PoolEntry& entry : m_pool) {
        const uint64_t step = (entry.key - least) >> shift;
        ++counts[step];
        ++sixteens[step >> 4];
    }
    size_t above = 0;
    int32_t group = 15;
    while (above + sixteens[group] < want)
        above += sixteens[group--];
    int32_t step = 16 * group + 15;
    while (above + counts[step] < want)
        above += counts[step--];
    if (above + counts[step] <= want + kPickSlack) {
        pickPooledAbove(least + (uint64_t { static_cast<uint32_t>(step) } << shift) - 1);
        return;
    }
    // The least key to pick, found among a copy of the keys alone (the keys differ).
    m_pickKeys.resize(m_pool.size());
    uint64_t* const keys = m_pickKeys.data();
    for (size_t i = 0; i < m_pool.size(); ++i)
        keys[i] = m_pool[i].key;
    std::nth_element(keys, keys + (want - 1), keys + m_pool.size(), std::greater<uint64_t>());
    pickPooledAbove(keys[want - 1] - 1);
}

void ActiveFillIndex::pickPooledAbove(uint64_t bound)
{
    m_unpooled.clear();
    uint64_t restBound = 0;
    for (const PoolEntry& entry : m_pool) {
        if (entry.key > bound)
            m_unpooled.push_back(entry);
        else
            restBound = std::max(restBound, entry.key);
    }
    takePicked(restBound);
}

void ActiveFillIndex::takePicked(uint64_t restBound)
{
    for (const PoolEntry& entry : m_unpooled)
        takeFromPool(entry.fill);
    // The picked keys are the greatest: the farthest pooled fill stays unless every one was picked.
    m_poolKeyBound = restBound;
    if (m_pool.empty()) {
        m_poolFarthest = nullptr;
        m_poolFarthestKey = UINT64_MAX;
    }
}

bool ActiveFillIndex::unpoolPicked()
{
    if (m_totals.fills + m_unpooled.size() <= static_cast<size_t>(kSmallRoom)) {
        mergePicked();
        return true;
    }
    for (size_t i = 0; i < m_unpooled.size(); ++i) {
        if (!unpoolInto(m_unpooled.data() + i, m_unpooled.size() - i))
            return false;
    }
    return true;
}

void ActiveFillIndex::mergePicked()
{
    // The picked fills, nearest first, are merged into the arrays from their end: each entry moves
    // once, to where the fills coming one by one would have left it.
    PoolEntry* const picked = m_unpooled.data();
    const int32_t count = static_cast<int32_t>(m_unpooled.size());
    if (!count)
        return;
    std::sort(picked, picked + count, [](const PoolEntry& a, const PoolEntry& b) { return a.key > b.key; });
    const int32_t n = m_totals.fills;
    // The nearest opaque fill's key, before the fills past it move (none: every picked fill lies
    // above the number of fills).
    const uint64_t opaqueKey = m_firstOpaque < n ? m_headKeys[m_firstOpaque] : 0;
    int32_t above = 0;
    int32_t from = n - 1;
    for (int32_t j = count - 1, to = n + count - 1; j >= 0; --to) {
        if (from >= 0 && m_headKeys[from] < picked[j].key) {
            m_headKeys[to] = m_headKeys[from];
            setHeadEntry(to, m_head[from], m_headKinds[from]);
            --from;
            continue;
        }
        RColor* fill = picked[j].fill;
        fill->activeKinds = kindsOf(fill);
        m_headKeys[to] = picked[j].key;
        setHeadEntry(to, fill, fill->activeKinds);
        above += picked[j].key > opaqueKey ? 1 : 0;
        --j;
    }
    // The picked fills are translucent plain solid ones: they count for the fills alone.
    m_totals.fills = n + count;
    m_firstOpaque = m_firstOpaque < n ? m_firstOpaque + above : n + count;
    m_top = m_head[0];
    m_bottom = m_head[n + count - 1];
}

bool ActiveFillIndex::unpoolInto(const PoolEntry* rest, size_t restCount)
{
    if (m_totals.fills == kSmallRoom) {
        if (m_headKinds[kSmallRoom - 1] != 0 || m_pool.size() >= kPoolRoom) {
            settleAll(rest, restCount);
            return false;
        }
        RColor* farthest = m_head[kSmallRoom - 1];
        const uint64_t farthestKey = m_headKeys[kSmallRoom - 1];
        crossAtRank<false>(farthest, kSmallRoom - 1);
        addToPool(farthest, farthestKey);
    }
    crossAnyWidth<true>(rest->fill, searchSmall(rest->key));
    return true;
}

void ActiveFillIndex::settleAll(const PoolEntry* rest, size_t restCount)
{
    std::vector<PoolEntry> entries(rest, rest + restCount);
    entries.insert(entries.end(), m_pool.begin(), m_pool.end());
    m_pool.clear();
    findPoolEnds();
    choosePath();
    // Fills are pooled only while every other one is in the arrays: their farthest is the list's
    // until the pooled ones are in.
    m_bottom = farthestInArrays();
    for (const PoolEntry& entry : entries) {
        Place place;
        locate(entry.key, place);
        insert(entry.fill, place);
    }
}

void ActiveFillIndex::insert(RColor* fill, const Place& place)
{
    fill->activeKinds = kindsOf(fill);
    if (m_small) {
        if (m_totals.fills < kSmallRoom) {
            insertIntoSmall<kAnyShape>(fill, place.fills);
            m_totals.addKinds(fill->activeKinds, 1);
            return;
        }
        // The fills outgrow the head's arrays: they go into the tree (or the list, without nodes),
        // the arrays keep the head.
        moveSmallIntoTree();
        Place moved;
        locate(fill->activeKey, moved);
        insert(fill, moved);
        return;
    }
    if (m_listOnly)
        linkIntoList(fill, place.before);
    else
        insertIntoTree(fill, place);
    insertIntoHead(fill, place.fills);
    m_totals.addKinds(fill->activeKinds, 1);
}

void ActiveFillIndex::remove(RColor* fill, const Place& place)
{
    const uint8_t kinds = fill->activeKinds;
    if (m_small) {
        removeFromSmall<kAnyShape>(place.fills);
        m_totals.addKinds(kinds, -1);
        return;
    }
    m_totals.addKinds(kinds, -1);
    if (m_listOnly) {
        unlinkFromList(fill);
        removeFromHead(fill, place.fills, nullptr, 0);
        return;
    }
    const int32_t leafLevel = place.depth - 1;
    ActiveFillNode* leaf = place.nodes[leafLevel];
    int32_t at = place.entries[leafLevel];
    assert(at < leaf->size && leaf->fills[at] == fill);
    fill->activeEntryOut = static_cast<uint8_t>(at);
    leaf->erase(at);
    // Where the fill that followed the removed one now is.
    const ActiveFillNode* following = leaf;
    if (at == leaf->size) {
        following = leaf->nextLeaf;
        at = 0;
    }
    for (int32_t level = leafLevel; level > 0; --level) {
        ActiveFillNode* node = place.nodes[level];
        ActiveFillNode* parent = place.nodes[level - 1];
        const int32_t entry = place.entries[level - 1];
        if (node->size == 0) {
            // An emptied node leaves its parent.
            parent->erase(entry);
            parent->renumberFrom(entry);
            if (node->leaf)
                unlinkLeaf(node);
            releaseNode(node);
        } else {
            parent->counts[entry].addKinds(kinds, -1);
            parent->keys[entry] = node->smallestKey();
        }
    }
    if (!m_root->leaf && m_root->size == 0) {
        m_root->leaf = true;
        m_levels = 1;
        m_root->prevLeaf = m_root->nextLeaf = nullptr;
        m_firstLeaf = m_lastLeaf = m_root;
    }
    removeFromHead(fill, place.fills, following, at);
    if (fill == m_top)
        m_top = m_headCount ? m_head[0] : nullptr;
    if (fill == m_bottom)
        m_bottom = m_lastLeaf->size ? m_lastLeaf->fills[m_lastLeaf->size - 1] : nullptr;
    if (m_totals.fills <= kSmallRoom * 3 / 4)
        moveTreeIntoSmall();
}

int32_t ActiveFillIndex::nearest(RColor** fills, uint8_t* kinds, int32_t max) const
{
    int32_t n = 0;
    // Beyond the head the pooled fills are not in order: they are not asked for there.
    assert(max <= kPooledHeadRoom || m_pool.empty());
    if (max <= kHeadRoom || m_small) {
        // While every fill is in the arrays they hold the fills down to the first opaque one.
        n = std::min(max, m_small ? std::min(m_firstOpaque + 1, m_totals.fills) : m_headCount);
        std::copy_n(m_head, n, fills);
        std::copy_n(m_headKinds, n, kinds);
        return n;
    }
    if (m_listOnly) {
        for (RColor* fill = m_top; fill && n < max; fill = fill->activeNext) {
            fills[n] = fill;
            kinds[n] = fill->activeKinds;
            if (kinds[n++] & kOpaqueFill)
                break;
        }
        return n;
    }
    // The leaves in order, element by element: the counts are small.
    for (const ActiveFillNode* leaf = m_firstLeaf; leaf && n < max; leaf = leaf->nextLeaf) {
        const int32_t take = std::min(leaf->size, max - n);
        for (int32_t i = 0; i < take; ++i) {
            fills[n] = leaf->fills[i];
            kinds[n] = leaf->kinds[i];
            if (kinds[n++] & kOpaqueFill)
                return n;
        }
    }
    return n;
}

RColor* ActiveFillIndex::nearestOpaque(ActiveFillCounts& through) const
{
    if (!m_totals.opaque)
        return nullptr;
    ActiveFillCounts passed;
    if (m_small) {
        for (int32_t i = 0; i <= m_firstOpaque; ++i)
            passed.add(countsOfKinds(m_headKinds[i]));
        // The pooled fills above it: translucent plain solid ones.
        const uint64_t key = m_headKeys[m_firstOpaque];
        passed.fills += static_cast<int32_t>(
            std::count_if(m_pool.begin(), m_pool.end(), [key](const PoolEntry& entry) { return entry.key > key; }));
        through = passed;
        return m_head[m_firstOpaque];
    }
    if (m_listOnly) {
        for (RColor* fill = m_top; fill; fill = fill->activeNext) {
            passed.add(countsOf(fill));
            if (fill->activeKinds & kOpaqueFill) {
                through = passed;
                return fill;
            }
        }
        return nullptr;
    }
    const ActiveFillNode* node = m_root;
    while (!node->leaf) {
        int32_t i = 0;
        while (i < node->size - 1 && !node->counts[i].opaque) {
            passed.add(node->counts[i]);
            ++i;
        }
        node = node->children[i];
    }
    for (int32_t i = 0; i < node->size; ++i) {
        passed.add(countsOfKinds(node->kinds[i]));
        if (node->kinds[i] & kOpaqueFill) {
            through = passed;
            return node->fills[i];
        }
    }
    return nullptr;
}

} // namespace tapestry

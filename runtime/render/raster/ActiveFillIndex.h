#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class RColor;

// What an active fill counts for, as bits.
enum ActiveFillKinds : uint8_t {
    kOpaqueFill = 1,
    kNonSolidFill = 2,
    kLayeredFill = 4,
    kClippedFill = 8,
    // Set by the index on a fill it holds in its pool (ActiveFillIndex::pool), counting for none of
    // the others; a fill's kinds are worked out again as it goes into the index's order.
    kPooledFill = 16,
};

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
    // One fill of the given kinds (ActiveFillKinds) counted, or taken off with sign -1: a translucent
    // plain solid fill, the most common, touches the fill count alone, an opaque one the opaque count
    // too. (The counts are updated one by one: merged into vector lanes they cost more.)
    void addKinds(uint8_t kinds, int32_t sign)
    {
        fills += sign;
        if (kinds) {
            opaque += kinds & kOpaqueFill ? sign : 0;
            if (kinds & ~kOpaqueFill) {
                nonSolid += kinds & kNonSolidFill ? sign : 0;
                layered += kinds & kLayeredFill ? sign : 0;
                clipped += kinds & kClippedFill ? sign : 0;
            }
        }
    }
};

// A node of the index: a leaf holds fills, an inner node holds nodes with what they count; both keep
// their entries nearest first, with the smallest key of each inner entry's node.
struct ActiveFillNode;

constexpr int32_t kActiveFillDepth = 12;
constexpr int32_t kActiveFillHeadRoom = 32;
constexpr int32_t kActiveFillSmallRoom = 128;

// Where a key goes (or is): the node and entry at each level from the root, and what lies above
// it.
struct ActiveFillPlace {
    ActiveFillNode* nodes[kActiveFillDepth];
    int32_t entries[kActiveFillDepth];
    int32_t depth = 0;
    // The number of fills above the place: exact when opaque is 0, otherwise at least the head's
    // count (kActiveFillHeadRoom when opaque is -1).
    int32_t fills = 0;
    // Whether an opaque fill lies above the place: 1 yes, 0 no, -1 not told by the head (a full head
    // lies above, none of it opaque): opaqueAbove works it out.
    int8_t opaque = 0;
    // While the list is walked alone: the counts above and the fill before the place.
    ActiveFillCounts above;
    RColor* before = nullptr;
};

// The index of a raster's active fills, kept in order from the nearest down: a tree of wide nodes,
// each inner entry counting the fills below it, whose leaves (linked in order) are the list; the
// raster's activeTop and activeBottom are kept from its ends. Each active fill has a key that orders
// the list, nearest first: its paint order in the high word and, among fills of one order, a
// tie-break that puts a fill inserted at the bottom below the others and any other one above them.
// Placing and removing a fill, finding what lies above it and finding the nearest opaque fill with
// the counts down to it cost a walk down the tree (a few nodes whose keys sit together in memory),
// whatever the number of fills; the fills themselves are not touched but for the fills of a split
// leaf, which take their new leaf. A fill held by the tree remembers its leaf (RColor::activeLeaf)
// and each node its parent, so that a removal finds its place walking up instead. Until the fills
// outgrow the head's arrays (kSmallRoom of them, from a reset on), those arrays hold them all and no
// tree is made.
//
// The nodes live in the index's own blocks until the list is emptied (reset). Should a node not be
// had, the index links the fills it holds into a list (RColor::activeNext and activePrev) and walks
// that until the next reset: slower, never wrong.
class ActiveFillIndex {
public:
    // The nearest fills are also kept in order in a small array (the head), down to the first opaque
    // one (nothing below it shows), moved by one where a fill comes or goes among them: the fills a
    // stack takes are then read without a walk. The number of fills above a place within the head is
    // counted along the tree's path (by the descent, or after the walk up from a fill's leaf); below
    // the head it is not asked, and the head tells whether an opaque fill lies above unless it is full
    // and translucent.
    static constexpr int32_t kHeadRoom = kActiveFillHeadRoom;
    // Up to this many fills (from a reset on) are held in the head's arrays alone, in order, and no
    // tree is made: a place is searched among their keys and the entries from it move by one, which
    // for the few dozen fills over the rows of most scenes costs less than the tree's upkeep.
    static constexpr int32_t kSmallRoom = kActiveFillSmallRoom;

    static constexpr int32_t kMaxDepth = kActiveFillDepth;
    using Place = ActiveFillPlace;

    // The index makes at most maxNodes nodes; past them it walks the list alone.
    explicit ActiveFillIndex(RColor*& top, RColor*& bottom, size_t maxNodes = SIZE_MAX);
    ~ActiveFillIndex();
    ActiveFillIndex(const ActiveFillIndex&) = delete;
    ActiveFillIndex& operator=(const ActiveFillIndex&) = delete;

    // Forgets every fill (the raster has emptied the list) and reuses the blocks of nodes.
    void reset();

    // The key of a fill that goes to the bottom of the list, or above the fills of its order.
    uint64_t bottomKey(uint32_t order) { return uint64_t { order } << 32 | m_downTie--; }
    uint64_t insideKey(uint32_t order) { return uint64_t { order } << 32 | m_upTie++; }

    // The place of the key: after every fill with a greater key.
    void locate(uint64_t key, Place& place) const;
    // The place of a fill to be inserted (its activeKey set), as locate gives it for the key; the rank
    // it went in at last time (while every fill is in the head's arrays), or the leaf and entry (while
    // the tree is kept), is tried first: the rows of a shape cross their fills in much the same order.
    void locateNew(const RColor* fill, Place& place) const;
    // The place of an active fill, as locate gives it for the fill's key; while the tree is kept it is
    // found from the fill's leaf up through the parents, without a descent. The rank (or the entry of
    // its leaf) it left from last time is tried first.
    void locateFill(const RColor* fill, Place& place) const;
    // Whether an opaque fill lies above the place, counted along its path when the head did not tell.
    bool opaqueAbove(const Place& place) const;
    // The counts of the fills above the place, summed along its path.
    ActiveFillCounts countsAbove(const Place& place) const;
    // The fill before the place (null: none), and whether a fill follows it.
    RColor* previous(const Place& place) const;
    bool followed(const Place& place) const;
    // Puts the fill, whose activeKey is set, at its place (as located, nothing changed since).
    void insert(RColor* fill, const Place& place);
    // Takes the fill from its place (as located with its key).
    void remove(RColor* fill, const Place& place);

    // While every fill is in the head's arrays (from a reset until they outgrow them), a crossing
    // needs no Place: the number of fills above the key's place (or the fill's) is its rank, which
    // tells whether an opaque fill lies above (hiddenAtRank) and whether a fill follows; the fill
    // goes in or leaves at it as insert and remove would put it or take it.
    bool holdsAllInHead() const { return m_small; }
    int32_t rankInHead(uint64_t key) const { return searchSmall(key); }
    // rankInHead with the rank `hint` tried first, by the keys on either side of it (any value is
    // safe): the sub-rows of a shape cross their fills in much the same order, so a fill mostly comes
    // and goes at the rank it came or went at on the sub-row before. The key before the arrays is
    // kept above every key (kKeyAbove), so that rank 0 is tried as any other, without a test of its
    // own; should it not be, rank 0 is only searched for.
    int32_t rankInHead(uint64_t key, int32_t hint) const
    {
        const uint64_t* const keys = m_headKeys;
        if (static_cast<uint32_t>(hint) <= static_cast<uint32_t>(m_totals.fills) && keys[hint] <= key
            && keys[hint - 1] > key)
            return hint;
        return searchSmall(key);
    }
    bool hiddenAtRank(int32_t rank) const { return rank > m_firstOpaque; }
    bool followedAtRank(int32_t rank) const { return rank < m_totals.fills; }
    void insertAtRank(RColor* fill, int32_t rank) { m_insertAt(*this, fill, rank); }
    void removeAtRank(RColor* fill, int32_t rank) { m_removeAt(*this, fill, rank); }

    // Whether the head's arrays move in 256-bit registers: on from construction where the processor
    // has them (rasterHasAvx2), else 128-bit ones. The results are the same either way; turning it
    // off takes the other path on any processor.
    bool movesWide() const { return m_movesWide; }
    void setMovesWide(bool wide);

    // Fills deep below the stacks: a translucent plain solid fill that comes with at least
    // kPoolFrom fills above it, while every fill is in the head's arrays, can be kept in a pool of
    // its own instead (pool), in no order: it changes none of the nearest fills, and its coming and
    // going costs no move of the arrays. The arrays then hold the other fills in order; every pooled
    // fill lies below their first kPooledHeadRoom, so that the head (at most that many while fills
    // are pooled) and the ranks within it are exact. A fill leaving from among those moves the
    // nearest pooled fills back into the arrays as the margin of kPoolFrom - kPooledHeadRoom fills
    // runs out, and a clipped fill coming (insertAtRank, at its rank among the arrays' fills), or the
    // arrays being outgrown by fills that cannot be pooled, puts every pooled fill into its place.
    // While fills are pooled, a rank (rankInHead) counts the fills of the arrays only: exact for the
    // first kPooledHeadRoom, a lower bound of kPooledHeadRoom or more below them; hiddenAtRank stays
    // exact, as no pooled fill is opaque.
    static constexpr int32_t kPoolFrom = 34;
    // The raster's stacks read one fill more than their room (RRun::kStackSize) from the head and ask
    // whether a fill lies below that room: exact ranks down to here are all they need, and the
    // arrays may run down to it before the pool gives fills back.
    static constexpr int32_t kPooledHeadRoom = 26;
    // Whether the farthest fill of full arrays (or, while fills are pooled, of arrays holding
    // kPooledRoom) may go into the pool to make room: the raster's sub-rows of supersampled paints,
    // whose stacks stop at their room. Pooled fills are not walked in order (forEach visits them
    // last; nearest stops at the head).
    void allowPooling(bool allowed) { m_pooling = allowed; }
    int32_t pooledCount() const { return static_cast<int32_t>(m_pool.size()); }
    // Whether the active fill is in the pool: told by the fill's kinds alone, so that a crossing
    // reads no pool entry. A template only so that the fill's fields are read where RColor is known.
    template <typename Fill> bool isPooled(const Fill* fill) const { return fill->activeKinds & kPooledFill; }
    // Puts the fill, whose activeKey is set, into the pool: a translucent plain solid fill whose
    // rank is at least kPoolFrom, with a fill after it, while every other fill is in the head's
    // arrays and none is clipped.
    void pool(RColor* fill);
    // Whether the key lies below the fill of the arrays at rank kPoolFrom - 1 (so its rank is at
    // least kPoolFrom), told without a search, while every fill but the pooled ones is in the arrays.
    bool belowPoolFrom(uint64_t key) const { return key < m_headKeys[kPoolFrom - 1]; }
    void removePooled(RColor* fill);

    // The counts of every fill, the pooled ones included.
    ActiveFillCounts totals() const
    {
        ActiveFillCounts all = m_totals;
        all.fills += static_cast<int32_t>(m_pool.size());
        return all;
    }
    // The tree was given up: the fills are linked into a list, walked until the next reset.
    bool walksList() const { return m_listOnly; }
    // The nearest opaque fill, with the counts of the fills down to it (itself included); null when
    // there is none.
    RColor* nearestOpaque(ActiveFillCounts& through) const;

    // Up to max of the nearest fills, nearest first, down to the first opaque one (nothing below it
    // shows), with what each counts for (ActiveFillKinds); the number given. Up to kHeadRoom they are
    // copied from the head, beyond it the tree is walked; while fills are pooled max is at most
    // kPooledHeadRoom.
    int32_t nearest(RColor** fills, uint8_t* kinds, int32_t max) const;

    // nearest for max up to kHeadRoom (kPooledHeadRoom while fills are pooled), read in place in the
    // head: the fills and kinds hold until the index next changes.
    int32_t viewNearest(RColor* const*& fills, const uint8_t*& kinds, int32_t max) const
    {
        fills = m_head;
        kinds = m_headKinds;
        // While every fill is in the arrays the head's count is the room, cut at the first opaque fill
        // and the number of fills (neither cuts it while the tree is kept).
        const int32_t head = std::min(m_headCount, std::min(m_firstOpaque + 1, m_totals.fills));
        return max < head ? max : head;
    }

    // Calls visit(fill) on the fills from the nearest down until it returns false (the fill may be
    // changed, not removed); the pooled fills come last, in no order.
    template <typename Visit> void forEach(Visit&& visit) const
    {
        if (m_small) {
            for (int32_t i = 0; i < m_totals.fills; ++i) {
                if (!visit(m_head[i]))
                    return;
            }
            for (const PoolEntry& entry : m_pool) {
                if (!visit(entry.fill))
                    return;
            }
            return;
        }
        if (m_listOnly) {
            for (RColor* fill = m_top; fill; fill = nextInList(fill)) {
                if (!visit(fill))
                    return;
            }
            return;
        }
        for (const ActiveFillNode* leaf = m_firstLeaf; leaf; leaf = nextLeaf(leaf)) {
            RColor* const* fills;
            const int32_t count = leafFills(leaf, fills);
            for (int32_t i = 0; i < count; ++i) {
                if (!visit(fills[i]))
                    return;
            }
        }
    }

    // What an active fill counts for (as it was when it was linked).
    static ActiveFillCounts countsOf(const RColor* fill);
    static ActiveFillCounts countsOfKinds(uint8_t kinds)
    {
        ActiveFillCounts counts;
        counts.fills = 1;
        counts.opaque = kinds & kOpaqueFill ? 1 : 0;
        counts.nonSolid = kinds & kNonSolidFill ? 1 : 0;
        counts.layered = kinds & kLayeredFill ? 1 : 0;
        counts.clipped = kinds & kClippedFill ? 1 : 0;
        return counts;
    }

private:
    // The crossings' insertAtRank and removeAtRank by the narrow moves, and compiled for 256-bit
    // registers.
    struct Narrow;
    struct Wide;
    // A crossing at the rank while every fill is in the arrays, of any shape or of a shape that the
    // most common crossings take, each of which needs only one of the arrays' moves and the kinds of
    // plain solid fills: a block or less from the end, the top of short arrays included (kNearEnd),
    // at the top of longer arrays moving the base (kAtTop), a block or less from the top of longer
    // arrays (kNearTop).
    enum CrossingShape : uint8_t { kAnyShape, kNearEnd, kAtTop, kNearTop };
    template <bool Insert, CrossingShape Shape = kAnyShape> void crossAtRank(RColor* fill, int32_t rank);
    // Whether a crossing at the rank lies where its shape says, and whether it is one that the shape
    // takes (a plain solid fill coming into arrays with room).
    template <bool Insert, CrossingShape Shape> bool liesInShape(int32_t rank) const;
    template <bool Insert, CrossingShape Shape> bool crossesInShape(const RColor* fill, int32_t rank) const;
    // insertAtRank and removeAtRank by the given moves (Narrow or Wide), and their crossings that are
    // not quick.
    template <typename Moves, bool Insert> void crossQuickly(RColor* fill, int32_t rank);
    template <typename Moves, bool Insert> void crossAnyShape(RColor* fill, int32_t rank);
    // crossAtRank by the wide or the narrow moves.
    template <bool Insert> void crossAnyWidth(RColor* fill, int32_t rank);
    static uint8_t kindsOf(const RColor* fill);
    // Whether the fill is a plain solid colour (no layers, no clip), and then its kinds.
    static bool isPlainSolid(const RColor* fill);
    static uint8_t plainSolidKinds(const RColor* fill);
    // insertAtRank for the fill that outgrows the head's arrays (out of line: the common path keeps no
    // Place).
    void outgrowAtRank(RColor* fill, int32_t rank);
    // insertAtRank for a clipped fill coming beside a pool, or a fill that comes to full arrays
    // beside a pool none of whose fills can take its farthest's place: every pooled fill goes into
    // its place and the fill into its own (out of line, for the same reason).
    void settleAndInsert(RColor* fill);
    // The place with the number of fills above it (the head's count for a place below the head), and
    // whether an opaque one is among them as far as the head tells.
    void tellFromHead(int32_t fills, Place& place) const;
    // While the tree is kept: whether the key's place lies below the head's last fill.
    bool belowHead(uint64_t key) const;
    // The place at entry `at` of the leaf, its path taken up through the parents.
    void placeFromLeaf(const ActiveFillNode* leaf, int32_t at, uint64_t key, Place& place) const;
    // The leaf of the given number (ActiveFillNode::number) if it is a leaf of the tree now, else null;
    // whether entry `at` of a leaf of the tree is the key's place.
    const ActiveFillNode* leafInTree(uint32_t number) const;
    static bool isPlaceOf(const ActiveFillNode* leaf, int32_t at, uint64_t key);
    // While every fill is in the head's arrays: the rank of the key's place (the number of greater
    // keys), found without a branch on the keys by halving steps of fixed sizes over the first 8, 32, 64
    // or kSmallRoom entries, the fewest that hold every fill (the keys past the fills are 0, so they
    // count for nothing). And the place at a rank.
    int32_t searchSmall(uint64_t key) const
    {
        if (m_totals.fills <= 8)
            return searchFirst<8>(key);
        if (m_totals.fills <= kHeadRoom)
            return searchFirst<kHeadRoom>(key);
        // The arrays beside a pool hold fewer than 64.
        if (m_totals.fills <= 2 * kHeadRoom)
            return searchFirst<2 * kHeadRoom>(key);
        return searchFirst<kSmallRoom>(key);
    }
    template <int32_t kSpan> int32_t searchFirst(uint64_t key) const
    {
        static_assert((kSpan & (kSpan - 1)) == 0 && kSpan <= kSmallRoom);
        int32_t rank = 0;
#pragma GCC unroll 8
        for (int32_t step = kSpan / 2; step > 0; step /= 2)
            rank += m_headKeys[rank + step - 1] > key ? step : 0;
        return rank + (m_headKeys[rank] > key ? 1 : 0);
    }
    // While every fill is in the head's arrays: the head is the part of them down to the first opaque
    // fill, at most m_headRoom. It is cut where it is read (viewNearest: the stacks read it less often
    // than fills cross), and kept in m_headCount only while the tree is kept.
    int32_t headFromFirstOpaque() const { return std::min({ m_firstOpaque + 1, m_totals.fills, m_headRoom }); }
    void tellSmall(int32_t rank, Place& place) const;
    static RColor* nextInList(const RColor* fill);
    static const ActiveFillNode* nextLeaf(const ActiveFillNode* leaf);
    static int32_t leafFills(const ActiveFillNode* leaf, RColor* const*& fills);
    ActiveFillNode* allocateNode(bool leaf);
    void releaseNode(ActiveFillNode* node);
    // Splits the full node at the level of the place's path, making room in its parent (a new root
    // when it is the root), and leaves the path and level on the half that holds the place; false
    // without a node to split into.
    bool split(Place& path, int32_t& level);
    // While every fill is in the head's arrays: the fill put at, or taken from, the rank.
    template <CrossingShape Shape> void insertIntoSmall(RColor* fill, int32_t rank);
    template <CrossingShape Shape> void removeFromSmall(int32_t rank);
    // The fills of the head's arrays (every fill) go into the tree.
    void moveSmallIntoTree();
    // The fills of the tree's leaves go back into the head's arrays (every fill), once they are down
    // to three quarters of kSmallRoom: past a row's deepest point its fills leave as they came. The
    // nodes are reused.
    void moveTreeIntoSmall();
    // Puts the fill, whose activeKey and activeKinds are set, into the tree at its place (as located)
    // or, should no node be had to split into, links the tree's fills and it into the list.
    void insertIntoTree(RColor* fill, const Place& place);
    void linkIntoList(RColor* fill, RColor* previous);
    void unlinkFromList(RColor* fill);
    // Gives the tree up: the fills of its leaves are linked into the list.
    void linkLeaves();
    void unlinkLeaf(ActiveFillNode* leaf);
    // The head after a fill came at (or left from) the given number of fills from the top; after a
    // removal from the tree, the fill that followed it is at entry `at` of `leaf` (or at the start
    // of the next leaf).
    void insertIntoHead(RColor* fill, int32_t rank);
    // The head's arrays move together: one entry written; entries [rank, end) moved up by one with
    // the fill put at rank; entries (rank, end) moved down by one over rank. The keys are kept only
    // while every fill is in the arrays (a place is then searched among them).
    void setHeadEntry(int32_t at, RColor* fill, uint8_t kinds);
    template <bool WithKeys> void putIntoHeadArrays(RColor* fill, int32_t rank, int32_t end);
    template <bool WithKeys> void takeFromHeadArrays(int32_t rank, int32_t end);
    // While every fill is in the arrays: entries [1, rank] moved down by one (before a fill is put at
    // rank), or entries [0, rank) moved up by one over rank, in blocks that end at the rank; the
    // caller moves the base.
    void moveTopDown(int32_t rank);
    void moveTopUp(int32_t rank);
    void removeFromHead(const RColor* fill, int32_t rank, const ActiveFillNode* leaf, int32_t at);
    bool headEndsOpaque() const { return m_headCount > 0 && (m_headKinds[m_headCount - 1] & kOpaqueFill); }
    // While fills are pooled: the farthest fill of the arrays or the pool; after a fill of the
    // arrays left from among their first kPooledHeadRoom, the nearest pooled fills back into them while
    // they are no longer below the first kPoolFrom (or the arrays hold fewer than kRefill). The
    // farthest fill is worked out again only when the fill that left was the arrays' farthest or
    // fills came back.
    void keepPoolBelow(int32_t rank, bool wasFarthest);
    // insertAtRank at full arrays or while fills are pooled, removeAtRank while they are: inlined into
    // the crossings of both widths (Narrow and Wide). A fill coming to arrays that hold kPooledRoom
    // makes room first, out of line (insertMakingRoom: their farthest fill goes into the pool if it
    // may), so that the common crossing keeps a small frame.
    template <typename Moves, bool Insert>
    __attribute__((always_inline)) inline void crossBesidePool(RColor* fill, int32_t rank);
    __attribute__((always_inline)) inline void insertMakingRoom(RColor* fill, int32_t rank);
    void bottomWithPool();
    void restorePool();
    // A pooled fill with its key, so that the pool's searches read no fill.
    struct PoolEntry {
        uint64_t key;
        RColor* fill;
    };
    // The pool's entries: an array that grows out of line, so that a fill going in costs a store and
    // a compare and the crossings that pool fills keep a small frame.
    class PoolEntries {
    public:
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        PoolEntry* begin() { return m_entries.get(); }
        PoolEntry* end() { return m_entries.get() + m_size; }
        const PoolEntry* begin() const { return m_entries.get(); }
        const PoolEntry* end() const { return m_entries.get() + m_size; }
        PoolEntry& operator[](size_t at) { return m_entries[at]; }
        const PoolEntry& operator[](size_t at) const { return m_entries[at]; }
        PoolEntry& back() { return m_entries[m_size - 1]; }
        void push_back(PoolEntry entry)
        {
            if (m_size == m_capacity) [[unlikely]] {
                growAndPush(entry);
                return;
            }
            m_entries[m_size++] = entry;
        }
        void pop_back() { --m_size; }
        void clear() { m_size = 0; }

    private:
        // Out of line and last, so that a caller's push needs no frame.
        void growAndPush(PoolEntry entry);
        std::unique_ptr<PoolEntry[]> m_entries;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };
    // Puts the first of `rest` (taken out of the pool) into the arrays: at full arrays their farthest
    // fill goes into the pool if it may, else `rest` and every pooled fill go into their places (the
    // tree): false then.
    bool unpoolInto(const PoolEntry* rest, size_t restCount);
    // The fill, whose key is given (its activeKey), into the pool.
    void addToPool(RColor* fill, uint64_t key);
    // The pooled fill's entry out of the pool, the last entry moving into its slot.
    void takeFromPool(const RColor* fill);
    // restorePool's steps: the `want` nearest pooled fills, or every pooled fill whose key is above
    // `bound`, picked into m_unpooled and taken out of the pool (restBound: the greatest key left);
    // then put into the arrays, false when unpoolInto settled every fill instead.
    void pickNearestPooled(size_t want);
    void pickPooledAbove(uint64_t bound);
    void takePicked(uint64_t restBound);
    bool unpoolPicked();
    // unpoolPicked where the arrays have room for every picked fill: the picked fills and the
    // arrays' are merged in one pass (the farthest fill is the arrays' last until the caller works
    // it out beside the pool).
    void mergePicked();
    // `rest` and every pooled fill go into their places.
    void settleAll(const PoolEntry* rest, size_t restCount);
    // The greatest and the least pooled key, and the fill of the least (none and UINT64_MAX for an
    // empty pool).
    void findPoolEnds();
    RColor* farthestInArrays() const { return m_totals.fills ? m_head[m_totals.fills - 1] : nullptr; }
    static constexpr int32_t kRefill = kPoolFrom + 12;
    // A refill may take up to this many pooled fills more than it wants (pickNearestPooled).
    static constexpr size_t kPickSlack = 4;
    // While fills are pooled the arrays hold up to this many before their farthest fill goes into the
    // pool too (if it may), so that the moves stay short.
    static constexpr int32_t kPooledRoom = kRefill;
    // The entries RColor::activePoolAt can tell.
    static constexpr size_t kPoolRoom = UINT16_MAX;

    RColor*& m_top;
    RColor*& m_bottom;
    ActiveFillNode* m_root = nullptr;
    ActiveFillNode* m_firstLeaf = nullptr;
    ActiveFillNode* m_lastLeaf = nullptr;
    // The levels of the tree, the root's included.
    int32_t m_levels = 1;
    // The tree was given up (no node to be had): the list is walked until the next reset.
    bool m_listOnly = false;
    // Every fill is in the head's arrays (the head is the part of them down to the first opaque one)
    // and the tree is empty, until the fills outgrow the arrays and go into the tree (or the list),
    // up to the next reset.
    bool m_small = false;
    ActiveFillCounts m_totals;
    // The first fills of the list, down to the first opaque one and at most m_headRoom, and what each
    // counts for; while every fill is in the arrays (up to kSmallRoom), all of them with their keys.
    // The arrays have room for a block of kArraySlack past that, so that the entries move in
    // fixed-size blocks.
    //
    // They start at a base that moves within their stores: a fill that comes at the top, or leaves
    // from it, while every fill is in the arrays moves the base by one instead of every entry (the
    // crossings of thin shapes mostly open and close the nearest fill). The base goes as far as
    // kSmallRoom either way from the middle (past that the entries move); a reset takes it back once
    // it is more than half that far.
    static constexpr int32_t kArraySlack = 16;
    // The key just before the arrays' base while every fill is in them: the base stays at 1 or more
    // so that it can be read.
    static constexpr uint64_t kKeyAbove = UINT64_MAX;
    static constexpr int32_t kArrayRoom = kSmallRoom + kArraySlack;
    static constexpr int32_t kMiddleBase = kSmallRoom;
    static constexpr int32_t kStoreRoom = 2 * kSmallRoom + kArrayRoom;
    int32_t base() const { return static_cast<int32_t>(m_head - m_fillStore); }
    void moveBase(int32_t by)
    {
        m_headKeys += by;
        m_head += by;
        m_headKinds += by;
    }
    uint64_t m_keyStore[kStoreRoom] = {};
    RColor* m_fillStore[kStoreRoom] = {};
    uint8_t m_kindStore[kStoreRoom] = {};
    uint64_t* m_headKeys = m_keyStore + kMiddleBase;
    RColor** m_head = m_fillStore + kMiddleBase;
    uint8_t* m_headKinds = m_kindStore + kMiddleBase;
    // The head's count while the tree (or the list) is kept; while every fill is in the arrays the
    // head's room (m_headRoom), cut at the first opaque fill where it is read.
    int32_t m_headCount = 0;
    // kHeadRoom, or kPooledHeadRoom while fills are pooled (set with the crossings' path).
    int32_t m_headRoom = kHeadRoom;
    bool m_movesWide;
    // How insertAtRank and removeAtRank go: by the wide or the narrow moves, or (while fills are
    // pooled) minding the pool, by either; called through these, so that a crossing goes straight to
    // its path. Chosen again as the pool empties or fills and the moves change.
    using Crossing = void (*)(ActiveFillIndex&, RColor*, int32_t);
    Crossing m_insertAt;
    Crossing m_removeAt;
    void chooseCrossings(bool pooled);
    void choosePath();
    // While every fill is in the arrays: the rank of the nearest opaque fill (the number of fills when
    // none is). While the tree is kept, kHeadRoom: past any head.
    int32_t m_firstOpaque = 0;
    // Counts the resets: a node had since the last one is in the tree until released.
    uint64_t m_cycle = 0;
    uint32_t m_upTie = 0x80000001u;
    uint32_t m_downTie = 0x80000000u;
    // Blocks of nodes: used up in order and reused from the first after a reset; released nodes
    // are kept for reuse.
    std::vector<std::unique_ptr<ActiveFillNode[]>> m_blocks;
    size_t m_maxNodes;
    size_t m_block = 0;
    int32_t m_used = 0;
    ActiveFillNode* m_free = nullptr;
    // The pooled fills (each knows its entry: RColor::activePoolAt), the greatest key any of them
    // had since the pool last gave fills back (at least the greatest now) and the farthest of them.
    PoolEntries m_pool;
    std::vector<PoolEntry> m_unpooled;
    std::vector<uint64_t> m_pickKeys;
    uint64_t m_poolKeyBound = 0;
    RColor* m_poolFarthest = nullptr;
    uint64_t m_poolFarthestKey = UINT64_MAX;
    bool m_pooling = false;
};

} // namespace tapestry

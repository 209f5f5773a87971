#include "runtime/render/raster/ActiveEdgeList.h"

#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tapestry {

void ActiveEdgeList::clear()
{
    m_edges.clear();
    m_x.clear();
    m_bucket.clear();
    m_waiting.clear();
    m_lastPlaced = -1;
    m_leftCount = 0;
    m_curves.assign(1, RCurveBlock {});
    m_curveX.assign(RCurveBlock::kLanes, 0);
    m_curveCount = kNoCurve + 1;
    m_freeCurves.clear();
}

int32_t ActiveEdgeList::takeCurve()
{
    if (!m_freeCurves.empty()) {
        const int32_t index = m_freeCurves.back();
        m_freeCurves.pop_back();
        return index;
    }
    const int32_t index = m_curveCount++;
    if (static_cast<size_t>(index / RCurveBlock::kLanes) == m_curves.size()) {
        m_curves.emplace_back();
        m_curveX.resize(m_curveX.size() + RCurveBlock::kLanes);
    }
    return index;
}

int32_t ActiveEdgeList::pastLeaving(int32_t gap) const
{
    const auto end = m_left.begin() + static_cast<std::ptrdiff_t>(m_leftCount);
    auto it = std::lower_bound(m_left.begin(), end, gap);
    while (it != end && *it == gap) {
        ++gap;
        ++it;
    }
    return gap;
}

int32_t ActiveEdgeList::placeX(Place p) const
{
    return p.waiting ? m_waiting[static_cast<size_t>(p.index)].x : m_x[static_cast<size_t>(p.index)];
}

int32_t ActiveEdgeList::firstWaitingFrom(int32_t gap) const
{
    auto it = std::lower_bound(
        m_waiting.begin(), m_waiting.end(), gap, [](const Waiting& w, int32_t g) { return w.gap < g; });
    return static_cast<int32_t>(it - m_waiting.begin());
}

namespace {

// The first index from `from` whose x is not below `x` (n when none is).
int32_t firstNotBelow(const int32_t* xs, int32_t from, int32_t n, int32_t x)
{
    int32_t i = from;
    // Sixteen at a time: the walk is usually long, and most of its cost is this scan.
#if defined(__SSE2__)
    const __m128i target = _mm_set1_epi32(x);
    for (; i + 16 <= n; i += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(xs + i);
        const __m128i below = _mm_and_si128(_mm_and_si128(_mm_cmplt_epi32(_mm_loadu_si128(at), target),
                                                _mm_cmplt_epi32(_mm_loadu_si128(at + 1), target)),
            _mm_and_si128(
                _mm_cmplt_epi32(_mm_loadu_si128(at + 2), target), _mm_cmplt_epi32(_mm_loadu_si128(at + 3), target)));
        if (_mm_movemask_epi8(below) != 0xffff)
            break;
    }
#else
    for (; i + 4 <= n; i += 4) {
        if ((xs[i] >= x) | (xs[i + 1] >= x) | (xs[i + 2] >= x) | (xs[i + 3] >= x))
            break;
    }
#endif
    while (i < n && xs[i] < x)
        ++i;
    return i;
}

// The last index up to `from` whose x is not above `x` (-1 when none is).
int32_t lastNotAbove(const int32_t* xs, int32_t from, int32_t x)
{
    int32_t i = from;
#if defined(__SSE2__)
    const __m128i target = _mm_set1_epi32(x);
    for (; i - 15 >= 0; i -= 16) {
        const auto* at = reinterpret_cast<const __m128i*>(xs + i - 15);
        const __m128i above = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(_mm_loadu_si128(at), target),
                                                _mm_cmpgt_epi32(_mm_loadu_si128(at + 1), target)),
            _mm_and_si128(
                _mm_cmpgt_epi32(_mm_loadu_si128(at + 2), target), _mm_cmpgt_epi32(_mm_loadu_si128(at + 3), target)));
        if (_mm_movemask_epi8(above) != 0xffff)
            break;
    }
#else
    for (; i - 3 >= 0; i -= 4) {
        if ((xs[i] <= x) | (xs[i - 1] <= x) | (xs[i - 2] <= x) | (xs[i - 3] <= x))
            break;
    }
#endif
    while (i >= 0 && xs[i] > x)
        --i;
    return i;
}

#if defined(__SSE2__)
// The lane-wise maximum of signed 32-bit lanes (SSE2 has no instruction for it).
__m128i maxLanes(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}
#endif

} // namespace

// From a place whose x is below x: the first place after it whose x is not below x, or the last
// place of the list.
ActiveEdgeList::Place ActiveEdgeList::walkForward(Place from, int32_t x) const
{
    const int32_t n = size();
    const int32_t waitingCount = static_cast<int32_t>(m_waiting.size());
    const int32_t j = from.waiting ? m_waiting[static_cast<size_t>(from.index)].gap : from.index + 1;
    int32_t k = from.waiting ? from.index + 1 : firstWaitingFrom(from.index + 1);
    const int32_t listStop = firstNotBelow(m_x.data(), j, n, x);
    // Waiting edges in the gaps up to that list edge come before it.
    for (; k < waitingCount && m_waiting[static_cast<size_t>(k)].gap <= listStop; ++k) {
        if (m_waiting[static_cast<size_t>(k)].x >= x)
            return { true, k };
    }
    if (listStop < n)
        return { false, listStop };
    if (waitingCount && m_waiting.back().gap == n)
        return { true, waitingCount - 1 };
    return { false, n - 1 };
}

// From a place whose x is not below x: the nearest place at or before it whose x is not above x, or
// the head of the list.
ActiveEdgeList::Place ActiveEdgeList::walkBack(Place from, int32_t x) const
{
    if (placeX(from) <= x)
        return from;
    const int32_t j = from.waiting ? m_waiting[static_cast<size_t>(from.index)].gap - 1 : from.index - 1;
    int32_t k = from.waiting ? from.index - 1 : firstWaitingFrom(from.index + 1) - 1;
    const int32_t listStop = j >= 0 ? lastNotAbove(m_x.data(), j, x) : -1;
    // Waiting edges in the gaps after that list edge come after it.
    for (; k >= 0 && m_waiting[static_cast<size_t>(k)].gap > listStop; --k) {
        if (m_waiting[static_cast<size_t>(k)].x <= x)
            return { true, k };
    }
    if (listStop >= 0)
        return { false, listStop };
    if (!m_waiting.empty() && m_waiting.front().gap == 0)
        return { true, 0 };
    return { false, 0 };
}

ActiveEdgeList::Waiting ActiveEdgeList::placed(Place at, bool after, int32_t x, int32_t record, int32_t& index) const
{
    if (at.waiting) {
        index = after ? at.index + 1 : at.index;
        return { m_waiting[static_cast<size_t>(at.index)].gap, x, record };
    }
    // Before the list edge: after the waiting edges of its gap; after it: first in the next gap.
    // Leaving edges there are passed, so that no edge waits before one of them.
    index = firstWaitingFrom(at.index + 1);
    return { pastLeaving(after ? at.index + 1 : at.index), x, record };
}

void ActiveEdgeList::addFromBucket(const RActiveEdge& edge)
{
    const int32_t x = edge.x;
    const auto record = static_cast<int32_t>(m_bucket.size());
    m_bucket.push_back(edge);
    int32_t index = 0;
    Waiting entry { 0, x, record };
    if (m_lastPlaced >= 0 || !m_edges.empty()) {
        // The walk starts at the edge placed last, the first one at the head of the list.
        Place from = m_lastPlaced >= 0 ? Place { true, m_lastPlaced } : Place { false, 0 };
        Place stop = placeX(from) < x ? walkForward(from, x) : walkBack(from, x);
        entry = placed(stop, x >= placeX(stop), x, record, index);
    }
    m_waiting.insert(m_waiting.begin() + index, entry);
    m_lastPlaced = index;
}

void ActiveEdgeList::endBucket()
{
    m_lastPlaced = -1;
    settle();
}

void ActiveEdgeList::settle()
{
    if (m_waiting.empty() && !m_leftCount)
        return;
    for (size_t l = 0; l < m_leftCount; ++l) {
        const RActiveEdge& gone = m_edges[static_cast<size_t>(m_left[l])];
        if (gone.isCurve()) {
            m_freeCurves.push_back(gone.curve);
            m_curves[static_cast<size_t>(gone.curve / RCurveBlock::kLanes)].steps[gone.curve % RCurveBlock::kLanes] = 0;
        }
    }
    // Each staying record moves by the waiting edges before it less the leaving edges before it. The
    // stretches between those places move as blocks: the ones moving down in order from the front,
    // the ones moving up in order from the back, as the records in the way of either have moved by
    // then; a stretch whose shift is 0 stays. The waiting edges go into their places last.
    const auto n = static_cast<int32_t>(m_edges.size());
    m_stretches.clear();
    m_targets.clear();
    int32_t shift = 0;
    int32_t begin = 0;
    size_t w = 0;
    size_t l = 0;
    while (w < m_waiting.size() || l < m_leftCount) {
        const int32_t gap = w < m_waiting.size() ? m_waiting[w].gap : n;
        const int32_t leaving = l < m_leftCount ? m_left[l] : n;
        const int32_t end = std::min(gap, leaving);
        if (shift && end > begin)
            m_stretches.push_back({ begin, end, shift });
        if (gap <= leaving && w < m_waiting.size()) {
            m_targets.push_back(gap + shift);
            ++shift;
            ++w;
            begin = gap;
        } else {
            --shift;
            ++l;
            begin = leaving + 1;
        }
    }
    if (shift && n > begin)
        m_stretches.push_back({ begin, n, shift });
    const auto count = static_cast<size_t>(n + shift);
    if (shift > 0) {
        m_edges.resize(count);
        m_x.resize(count);
    }
    RActiveEdge* edges = m_edges.data();
    int32_t* xs = m_x.data();
    // Record by record, the stretch read into locals first (the stores could otherwise change it):
    // most stretches move by one or two places, where a block move call takes the slow way for
    // regions that overlap so closely.
    for (const Stretch& s : m_stretches) {
        const int32_t by = s.shift;
        if (by > 0)
            continue;
        RActiveEdge* from = edges + s.begin;
        int32_t* fromX = xs + s.begin;
        for (const RActiveEdge* stop = edges + s.end; from != stop; ++from, ++fromX) {
            from[by] = *from;
            fromX[by] = *fromX;
        }
    }
    for (size_t k = m_stretches.size(); k-- > 0;) {
        const int32_t by = m_stretches[k].shift;
        if (by < 0)
            continue;
        RActiveEdge* from = edges + m_stretches[k].end;
        int32_t* fromX = xs + m_stretches[k].end;
        for (const RActiveEdge* stop = edges + m_stretches[k].begin; from != stop;) {
            --from;
            --fromX;
            from[by] = *from;
            fromX[by] = *fromX;
        }
    }
    for (size_t k = 0; k < m_waiting.size(); ++k) {
        const auto at = static_cast<size_t>(m_targets[k]);
        edges[at] = m_bucket[static_cast<size_t>(m_waiting[k].record)];
        xs[at] = m_waiting[k].x;
    }
    if (shift < 0) {
        m_edges.resize(count);
        m_x.resize(count);
    }
    m_waiting.clear();
    m_bucket.clear();
    m_leftCount = 0;
}

namespace {

// The marks of the edges from k on, one at a time (the groups' last edges, short of a register).
uint64_t markMovesFrom(const int32_t* xs, size_t k, size_t count, int32_t& highest, uint64_t marked)
{
    for (; k < count; ++k) {
        const int32_t x = xs[k];
        marked |= static_cast<uint64_t>(x < highest) << k;
        highest = std::max(highest, x);
    }
    return marked;
}

// The edges of a group (up to 64, from xs) whose x is below the highest x before them, as bits, the
// highest carried from group to group. An edge moves exactly when its x is below the highest x up
// to and including its own: a running maximum, taken four at a time within the lanes by two shifted
// maxima. Without a branch on x, since about every third edge of a crowded row moves.
uint64_t markMovesNarrow(const int32_t* xs, size_t count, int32_t& highest)
{
    uint64_t marked = 0;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i lowestOne = _mm_setr_epi32(INT32_MIN, 0, 0, 0);
    const __m128i lowestTwo = _mm_setr_epi32(INT32_MIN, INT32_MIN, 0, 0);
    __m128i top = _mm_set1_epi32(highest);
    for (; k + 4 <= count; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + k));
        __m128i running = maxLanes(v, _mm_or_si128(_mm_slli_si128(v, 4), lowestOne));
        running = maxLanes(running, _mm_or_si128(_mm_slli_si128(running, 8), lowestTwo));
        running = maxLanes(running, top);
        const auto below = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, running))));
        marked |= static_cast<uint64_t>(below) << k;
        top = _mm_shuffle_epi32(running, 0xff);
    }
    highest = _mm_cvtsi128_si32(top);
#endif
    return markMovesFrom(xs, k, count, highest, marked);
}

#if defined(__x86_64__) || defined(__i386__)
// The running maximum within four lanes.
__attribute__((target("avx2"), always_inline)) inline __m128i runningMax(__m128i v, __m128i lowest)
{
    const __m128i running = _mm_max_epi32(v, _mm_alignr_epi8(v, lowest, 12));
    return _mm_max_epi32(running, _mm_alignr_epi8(running, lowest, 8));
}

// The same with the lane maximum and the shifts in with the lowest x one instruction each, eight
// edges a step in two chains of four (where the processor has 256-bit lanes it has these), the marks
// counted into `moving` by the processor's own instruction.
__attribute__((target("avx2,popcnt"))) uint64_t markMovesWide(
    const int32_t* xs, size_t count, int32_t& highest, size_t& moving)
{
    uint64_t marked = 0;
    size_t k = 0;
    const __m128i lowest = _mm_set1_epi32(INT32_MIN);
    __m128i top = _mm_set1_epi32(highest);
    for (; k + 8 <= count; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + k + 4));
        const __m128i runningA = _mm_max_epi32(runningMax(a, lowest), top);
        const __m128i topA = _mm_shuffle_epi32(runningA, 0xff);
        const __m128i runningB = _mm_max_epi32(runningMax(b, lowest), topA);
        const __m128i below = _mm_packs_epi32(_mm_cmplt_epi32(a, runningA), _mm_cmplt_epi32(b, runningB));
        marked |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(below, below)) & 0xff) << k;
        top = _mm_shuffle_epi32(runningB, 0xff);
    }
    highest = _mm_cvtsi128_si32(top);
    marked = markMovesFrom(xs, k, count, highest, marked);
    moving += static_cast<size_t>(__builtin_popcountll(marked));
    return marked;
}
#endif

} // namespace

void ActiveEdgeList::sort()
{
    settle();
    const size_t n = m_x.size();
    if (n < 2)
        return;
    // An edge moves when its x is below the highest x before it; which edges move does not depend on
    // the moves, as an edge moves only among those before it. They are marked first, 64 edges at a
    // time. When most edges of a long list move, they mostly move far (the edges crossed each other
    // on the way), and each move passes many records: the list is dealt out by x into bands first,
    // keeping its order within each band, so that the moves left stay within a band. Either way the
    // edges end in the one order of a stable sort by x.
    size_t moving = markMoves();
    if (n >= kDealFrom && moving * kDealShareDenominator >= n * kDealShareNumerator) {
        dealByX();
        moving = markMoves();
    }
    if (moving)
        moveMarked();
}

size_t ActiveEdgeList::markMoves()
{
    const size_t n = m_x.size();
    const int32_t* xs = m_x.data();
    m_marks.resize((n + 62) / 64);
    int32_t highest = xs[0];
    size_t moving = 0;
    size_t block = 0;
    for (size_t base = 1; base < n; base += 64, ++block) {
        const size_t count = std::min<size_t>(64, n - base);
#if defined(__x86_64__) || defined(__i386__)
        if (m_wideMarks) {
            m_marks[block] = markMovesWide(xs + base, count, highest, moving);
            continue;
        }
#endif
        const uint64_t marked = markMovesNarrow(xs + base, count, highest);
        m_marks[block] = marked;
        moving += static_cast<size_t>(__builtin_popcountll(marked));
    }
    return moving;
}

// Each marked edge goes back to the last edge whose x is not above its own, moving the records
// passed by one (most moves are short, where a call to move the block would cost more than the
// copies).
void ActiveEdgeList::moveMarked()
{
    const size_t n = m_x.size();
    int32_t* xs = m_x.data();
    RActiveEdge* edges = m_edges.data();
    size_t block = 0;
    for (size_t base = 1; base < n; base += 64, ++block) {
        for (uint64_t marked = m_marks[block]; marked; marked &= marked - 1) {
            const size_t i = base + static_cast<size_t>(__builtin_ctzll(marked));
            const int32_t x = xs[i];
            size_t j = i;
#if defined(__SSE2__)
            // The moving record is held in three registers: a copy of the record would go through
            // the stack.
            static_assert(sizeof(RActiveEdge) == 48);
            auto* lanes = reinterpret_cast<__m128i*>(edges);
            const __m128i e0 = _mm_loadu_si128(lanes + 3 * i);
            const __m128i e1 = _mm_loadu_si128(lanes + 3 * i + 1);
            const __m128i e2 = _mm_loadu_si128(lanes + 3 * i + 2);
#else
            const RActiveEdge e = edges[i];
#endif
            do {
                xs[j] = xs[j - 1];
                edges[j] = edges[j - 1];
                --j;
            } while (j > 0 && xs[j - 1] > x);
            xs[j] = x;
#if defined(__SSE2__)
            _mm_storeu_si128(lanes + 3 * j, e0);
            _mm_storeu_si128(lanes + 3 * j + 1, e1);
            _mm_storeu_si128(lanes + 3 * j + 2, e2);
#else
            edges[j] = e;
#endif
        }
    }
}

// About two edges a band, the bands a power of two wide in x; the edges go to their bands in list
// order, and the dealt arrays become the list's.
void ActiveEdgeList::dealByX()
{
    const size_t n = m_x.size();
    const int32_t* xs = m_x.data();
    const RActiveEdge* edges = m_edges.data();
    int32_t lowest = xs[0];
    int32_t highest = xs[0];
    for (size_t i = 1; i < n; ++i) {
        lowest = std::min(lowest, xs[i]);
        highest = std::max(highest, xs[i]);
    }
    const auto range = static_cast<uint64_t>(static_cast<int64_t>(highest) - lowest);
    const size_t bands = std::bit_ceil(n / 2);
    int32_t shift = 0;
    while ((range >> shift) >= bands)
        ++shift;
    auto bandOf = [&](int32_t x) {
        return static_cast<size_t>(static_cast<uint64_t>(static_cast<int64_t>(x) - lowest) >> shift);
    };
    // Each band's count, then where it starts (the sum runs in a register, not through the array).
    m_bandStarts.assign(bands, 0);
    for (size_t i = 0; i < n; ++i)
        ++m_bandStarts[bandOf(xs[i])];
    size_t start = 0;
    for (size_t& band : m_bandStarts) {
        const size_t count = band;
        band = start;
        start += count;
    }
    m_dealtX.resize(n);
    m_dealtEdges.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t to = m_bandStarts[bandOf(xs[i])]++;
        m_dealtX[to] = xs[i];
        m_dealtEdges[to] = edges[i];
    }
    m_x.swap(m_dealtX);
    m_edges.swap(m_dealtEdges);
}

// The wide marks count them with the population count instruction too.
bool ActiveEdgeList::defaultWideMarks()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool s_wide = rasterHasAvx2() && rasterHasPopcnt();
    return s_wide;
#else
    return false;
#endif
}

void ActiveEdgeList::setWideMarks(bool wide) { m_wideMarks = wide && defaultWideMarks(); }

} // namespace tapestry

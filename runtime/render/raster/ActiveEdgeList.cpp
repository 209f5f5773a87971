#include "runtime/render/raster/ActiveEdgeList.h"

#include <algorithm>

#if defined(__SSE2__)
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
    index = firstWaitingFrom(at.index + 1);
    return { after ? at.index + 1 : at.index, x, record };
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
    if (m_waiting.empty())
        return;
    // In place from the back: the list's edges past each gap move up by the waiting edges still to
    // go before them, so the edges before the first gap stay where they are.
    const size_t n = m_edges.size();
    size_t left = m_waiting.size();
    m_edges.resize(n + left);
    m_x.resize(n + left);
    RActiveEdge* edges = m_edges.data();
    int32_t* xs = m_x.data();
    size_t end = n;
    while (left) {
        const Waiting& w = m_waiting[--left];
        const auto gap = static_cast<size_t>(w.gap);
        std::move_backward(edges + gap, edges + end, edges + end + left + 1);
        std::move_backward(xs + gap, xs + end, xs + end + left + 1);
        edges[gap + left] = m_bucket[static_cast<size_t>(w.record)];
        xs[gap + left] = w.x;
        end = gap;
    }
    m_waiting.clear();
    m_bucket.clear();
}

void ActiveEdgeList::sort()
{
    const size_t n = m_x.size();
    if (n < 2)
        return;
    int32_t* xs = m_x.data();
    RActiveEdge* edges = m_edges.data();
    // An edge moves when its x is below the highest x before it; which edges move does not depend on
    // the moves, as an edge moves only among those before it. They are marked first, 64 edges at a
    // time and without a branch on x, since about every third edge of a crowded row moves and a
    // branch per edge would mostly be guessed wrong; then each marked edge goes back to the last edge
    // whose x is not above its own, moving the records passed by one (most moves are short, where a
    // call to move the block would cost more than the copies).
    int32_t highest = xs[0];
    for (size_t base = 1; base < n; base += 64) {
        const size_t count = std::min<size_t>(64, n - base);
        uint64_t marked = 0;
        for (size_t k = 0; k < count; ++k) {
            const int32_t x = xs[base + k];
            marked |= static_cast<uint64_t>(x < highest) << k;
            highest = std::max(highest, x);
        }
        for (; marked; marked &= marked - 1) {
            const size_t i = base + static_cast<size_t>(__builtin_ctzll(marked));
            const int32_t x = xs[i];
            const RActiveEdge e = edges[i];
            size_t j = i;
            do {
                xs[j] = xs[j - 1];
                edges[j] = edges[j - 1];
                --j;
            } while (j > 0 && xs[j - 1] > x);
            xs[j] = x;
            edges[j] = e;
        }
    }
}

} // namespace tapestry

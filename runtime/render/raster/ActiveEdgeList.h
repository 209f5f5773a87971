#pragma once

#include "runtime/render/raster/RActiveEdge.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// The raster's active edges in crossing order, as two arrays: the records themselves, in list order,
// and their x on the current row, so that the searches and the sort read x without touching the
// records. Keeping the records by value lets the row pass read and write them in sequence rather
// than fetching each from wherever it was made; the merge and the sort move the records.
//
// A row's bucket goes in edge by edge, each placed where a walk along the list would place it: from
// the edge placed before it (the first from the head), forward to the first edge whose x is not
// below its own (after that one when their x are equal), or back to the nearest edge whose x is not
// above its own (after it; before the head when there is none). The list need not be sorted then
// (the last step moved the edges), and where an edge goes among edges of equal x is what the walk
// decides. The walk is carried out on the x array, the bucket's edges held aside by the gap of the
// list they go into and merged in one pass when the bucket is done, so a bucket costs one pass over
// the list, not one walk per edge.
//
// An edge leaving in a pass keeps its place until the list next settles (at the end of a bucket, a
// sort or the next pass): the pass then moves no record, and the settling moves each staying record
// once, by the edges that came and left before it, or not at all where they balance. A leaving
// edge's x becomes the x of the staying edge before it (the lowest x when there is none), and a gap
// at a leaving edge is taken as the gap after the leaving edges there, so that the walks place the
// bucket's edges as they would in the settled list.
class ActiveEdgeList {
public:
    // The list as of the last settle (endBucket, sort, pass or settle).
    int32_t size() const { return static_cast<int32_t>(m_edges.size()); }
    bool empty() const { return m_edges.empty(); }
    const RActiveEdge& edge(int32_t i) const { return m_edges[static_cast<size_t>(i)]; }
    int32_t x(int32_t i) const { return m_x[static_cast<size_t>(i)]; }
    void clear();
    // Takes out the edges that left in the last pass and merges the waiting bucket edges.
    void settle();

    // Places a copy of an edge of the bucket being added (bucket order); endBucket merges them into
    // the list.
    void addFromBucket(const RActiveEdge& edge);
    void endBucket();

    // The curves' stepping state (RActiveEdge::curve indexes it): a new index for an edge about to
    // be set up, taken back when the edge leaves the list. Index kNoCurve, the lines' own, is no
    // curve's: its lane keeps no steps and fx 0, so that its x is 0. The array, never empty, may
    // move when an index is taken.
    static constexpr int32_t kNoCurve = 0;
    int32_t takeCurve();
    RCurveBlock* curves() { return m_curves.data(); }
    // Steps every fixed curve of a supersampled paint to the row whose fixed y is target and
    // answers their x by index (stepFixedCurves); with no curve index handed out since the list was
    // cleared, nothing steps and the x are all 0 (the lines' own is all that is read).
    const int32_t* stepFixedCurves(int32_t target)
    {
        if (m_curveCount > kNoCurve + 1) {
            const auto blocks = static_cast<size_t>(m_curveCount + RCurveBlock::kLanes - 1) / RCurveBlock::kLanes;
            tapestry::stepFixedCurves(m_curves.data(), m_curveX.data(), blocks, target);
        }
        return m_curveX.data();
    }

    // Stable sort by x: edges of equal x keep their order.
    void sort();
    // Whether the sort marks the edges to move with the instructions of processors that have
    // 256-bit lanes, and counts them with the population count instruction (the default where there
    // are both); the marks are the same either way.
    bool wideMarks() const { return m_wideMarks; }
    void setWideMarks(bool wide);

    // Calls keep(edge) on every edge in order; an edge for which it answers false leaves the list,
    // the others keep their place with the x their record holds after the call. With fetchFills
    // false the edges' fills are not fetched ahead (for passes that do not read them).
    template <bool fetchFills = true, typename Keep> [[gnu::always_inline]] void pass(Keep&& keep)
    {
        settle();
        RActiveEdge* edges = m_edges.data();
        int32_t* xs = m_x.data();
        const size_t n = m_edges.size();
        if (m_left.size() < n)
            m_left.resize(n);
        int32_t* left = m_left.data();
        size_t leaving = 0;
        // Few edges leave in a pass: the leaving branch is rarely taken, and the x before a leaving
        // edge is the one just written for the edge before it.
        auto step = [&](size_t i) __attribute__((always_inline))
        {
            if (keep(edges[i])) [[likely]] {
                xs[i] = edges[i].x;
            } else {
                xs[i] = i ? xs[i - 1] : kLowest;
                left[leaving++] = static_cast<int32_t>(i);
            }
        };
        // The records come in sequence, fetched further ahead than their fills, which lie wherever
        // they were made (a fill fetched 8 edges ahead is at hand when its crossing comes; 16 ahead
        // made the translucent triangles' pass slower); the last ones have nothing left to fetch.
        const size_t fetched = n > kFetchAhead ? n - kFetchAhead : 0;
        size_t i = 0;
        for (; i < fetched; ++i) {
            __builtin_prefetch(edges + i + kFetchAhead, 1);
            if constexpr (fetchFills)
                __builtin_prefetch(edges[i + kFillFetchAhead].fill1);
            step(i);
        }
        for (; i < n; ++i)
            step(i);
        m_leftCount = leaving;
    }

private:
    static constexpr size_t kFetchAhead = 32;
    static constexpr size_t kFillFetchAhead = 8;
    // The x of leaving edges with no staying edge before them: below every edge's x.
    static constexpr int32_t kLowest = INT32_MIN;

    // A bucket edge waiting for the merge: it goes before the list's edge at index gap, after the
    // waiting edges of the same gap that precede it in m_waiting.
    struct Waiting {
        int32_t gap;
        int32_t x;
        // The edge's record in m_bucket.
        int32_t record;
    };
    // A place in the list as the walk sees it: the list's edge at index (waiting false) or the
    // waiting edge at index.
    struct Place {
        bool waiting;
        int32_t index;
    };

    int32_t placeX(Place p) const;
    // The first waiting edge of a gap not below gap.
    int32_t firstWaitingFrom(int32_t gap) const;
    Place walkForward(Place from, int32_t x) const;
    Place walkBack(Place from, int32_t x) const;
    // The first index from gap that holds no leaving edge (size() when none does).
    int32_t pastLeaving(int32_t gap) const;
    // The index in m_waiting of an edge placed after (or before) a place.
    Waiting placed(Place at, bool after, int32_t x, int32_t record, int32_t& index) const;

    std::vector<RActiveEdge> m_edges;
    std::vector<int32_t> m_x;
    // The bucket's records in bucket order; its edges in list order, and the last one placed.
    std::vector<RActiveEdge> m_bucket;
    std::vector<Waiting> m_waiting;
    int32_t m_lastPlaced = -1;
    // The indices of the edges that left in the last pass, in order: the first m_leftCount.
    std::vector<int32_t> m_left;
    size_t m_leftCount = 0;
    // Where settle moves a stretch of staying records, and where a waiting edge goes.
    struct Stretch {
        int32_t begin;
        int32_t end;
        int32_t shift;
    };
    std::vector<Stretch> m_stretches;
    std::vector<int32_t> m_targets;
    // Blocks for kNoCurve and the curve indices handed out so far, m_curveCount in all (a free
    // index has no steps left, so that stepFixedCurves leaves it).
    std::vector<RCurveBlock> m_curves = std::vector<RCurveBlock>(1);
    // The fixed curves' x after stepFixedCurves, a lane for each of the blocks'.
    std::vector<int32_t> m_curveX = std::vector<int32_t>(RCurveBlock::kLanes);
    int32_t m_curveCount = kNoCurve + 1;
    std::vector<int32_t> m_freeCurves;
    bool m_wideMarks = defaultWideMarks();
    static bool defaultWideMarks();
    // The sort's marks of the edges to move, a word for each 64 edges from the second; the count of
    // marked edges is answered.
    std::vector<uint64_t> m_marks;
    size_t markMoves();
    void moveMarked();
    // The sort deals lists of kDealFrom edges or more by x first when at least the share
    // kDealShareNumerator / kDealShareDenominator of their edges move.
    static constexpr size_t kDealFrom = 512;
    static constexpr size_t kDealShareNumerator = 1;
    static constexpr size_t kDealShareDenominator = 2;
    void dealByX();
    std::vector<size_t> m_bandStarts;
    std::vector<int32_t> m_dealtX;
    std::vector<RActiveEdge> m_dealtEdges;
};

} // namespace tapestry

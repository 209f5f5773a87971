#pragma once

#include "runtime/render/gpu/PathEdge.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tapestry {

// A vertical-sided trapezoid of a swept fill: corners upper-left, upper-right, lower-right,
// lower-left ("upper" is the side of smaller y), the neighbours of its chain and the edges bounding
// it. Its chain's corner vertices start at firstExtraVertex (heads and tails only).
struct SweepTrapezoid {
    static constexpr uint16_t kNone = 0xffff;

    int32_t xLeft = 0, yUpperLeft = 0;
    int32_t xRight = 0, yUpperRight = 0;
    int32_t xRight2 = 0, yLowerRight = 0;
    int32_t xLeft2 = 0, yLowerLeft = 0;
    uint16_t prev = kNone;
    uint16_t next = kNone;
    int32_t lowerEdge = 0;
    int32_t upperEdge = 0;
    uint16_t firstExtraVertex = kNone;
};

// A point where the sweep stops: an edge's end (1), a crossing of two edges (2) or an edge's start
// (3). Positions are doubles so that every 32-bit coordinate and crossing keeps its place exactly.
struct SweepEvent {
    enum Kind : int32_t { kEnd = 1, kCrossing = 2, kStart = 3 };

    double x = 0;
    int32_t y = 0;
    int64_t dx = 0, dy = 0;
    int32_t kind = kEnd;
    int32_t edge = -1;
    int32_t edge2 = -1;
};

// An edge the sweep line currently cuts, with its y at the previous and current slab boundaries and
// at the slab's middle.
struct ActiveEdge {
    int32_t yPrev = 0;
    int32_t yCur = 0;
    int32_t yMid = 0;
    int64_t dxCur = 0, dyCur = 0;
    SweepEvent event;
};

// The region of one fill of a shape path: a sweep over the fill's oriented, monotone edges cuts it
// into trapezoids linked into x-monotone chains (even-odd or non-zero winding), and each chain is
// triangulated over the edges' flattened points. Triangles are 16-bit indices into the shape path's
// vertex array; a fill that would need more than 65,534 trapezoids or vertices is refused and draws
// nothing.
class FillTessellator {
public:
    static constexpr size_t kMaxIndexable = 65534;

    FillTessellator(int32_t fillId, bool evenOdd)
        : m_fillId(fillId)
        , m_evenOdd(evenOdd)
    {
    }

    int32_t fillId() const { return m_fillId; }
    bool evenOdd() const { return m_evenOdd; }
    void addEdge(uint16_t index) { m_edgeList.push_back(index); }
    const std::vector<uint16_t>& edgeList() const { return m_edgeList; }

    // Sweeps the registered edges of `edges` into trapezoids: 1, or 0 when no edges are registered
    // or the fill is refused (then there are no trapezoids). The edge list is consumed.
    int sweep(const std::vector<PathEdge>& edges);
    // Appends the corner vertices of every chain's head and tail to the vertex array (x, y pairs)
    // and records where they start; false (and the fill refused) when they would pass the 16-bit
    // index range.
    bool addCornerVertices(const std::vector<PathEdge>& edges, std::vector<float>& vertices);
    // Triangulates every chain over the edges' flattened points and the corner vertices: 1; the
    // triangle list is empty when there are no trapezoids or the fill is refused.
    int triangulate(const std::vector<PathEdge>& edges, const std::vector<float>& vertices);

    // True when a occurs after b in the sweep (the event heap's and the active list's order).
    static bool compareEvents(const SweepEvent& a, const SweepEvent& b, const std::vector<PathEdge>& edges);

    const std::vector<SweepTrapezoid>& trapezoids() const { return m_trapezoids; }
    const std::vector<uint16_t>& triangles() const { return m_triangles; }
    bool refused() const { return m_refused; }

    // Flattens every edge within the squared tolerance into the vertex array, setting its
    // pointCount and firstVertex: false when the vertices would pass the 16-bit index range.
    static bool flattenEdges(std::vector<PathEdge>& edges, std::vector<float>& vertices, float tolerance);

private:
    struct CrossingSlot {
        int32_t a = -1, b = -1;
        int32_t count = 0;
        double points[8] = {};
    };
    struct Sweep;
    struct Polygon;

    void refuse();
    void queueEdgeEvents(Sweep& sweep, const std::vector<PathEdge>& edges, const std::vector<uint16_t>& registered);
    static size_t insertActive(Sweep& sweep, const SweepEvent& event, const std::vector<PathEdge>& edges);
    void emitSlab(Sweep& sweep, int32_t xLeft, int32_t xRight);
    void linkTrapezoids(const std::vector<PathEdge>& edges, size_t previousBegin, size_t previousEnd, size_t begin);
    void triangulateChain(
        const std::vector<PathEdge>& edges, const std::vector<float>& vertices, uint16_t head, Polygon& polygon);
    void triangulateMonotone(Polygon& polygon, const std::vector<float>& vertices);
    void emit(uint32_t a, uint32_t b, uint32_t c);

    CrossingSlot m_crossings[16];
    int32_t m_fillId;
    bool m_evenOdd;
    bool m_refused = false;
    std::vector<uint16_t> m_edgeList;
    std::vector<uint16_t> m_triangles;
    std::vector<SweepTrapezoid> m_trapezoids;

    friend struct SweepAccess;
};

} // namespace tapestry

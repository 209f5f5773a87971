/*
 * Turns the edges of a fill, straight or quadratic, into triangles. sweep moves from left to right
 * over the registered edges, cuts the filled area into trapezoids between integer columns and
 * links those that continue each other into chains. flattenEdges and addCornerVertices then append
 * the edges' points and the chains' corners to one vertex array, and triangulate, which needs
 * both, treats each chain as one x-monotone polygon. The stages must see the same edge array,
 * since trapezoids name edges by index. Too many events, trapezoids or corner vertices refuse the
 * fill, which empties its output.
 */
#include "runtime/render/gpu/FillTessellator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tapestry {

namespace {

using Wide = __int128;

// Events a sweep may queue beyond its initial ones before the fill is refused: crossings of n edges
// grow with n², and a bound keeps hostile edge sets from sweeping for minutes.
constexpr size_t kMaxQueuedEvents = 4000000;

// Truncates towards zero (2.7 gives 2, -2.7 gives -2) and clamps what an int32_t cannot hold. The
// first test is negated so that NaN, which fails every ordered comparison, ends up at INT32_MIN
// instead of in the cast.
int32_t toSweepInt(double x)
{
    if (!(x > -2147483648.0))
        return INT32_MIN;
    if (x >= 2147483647.0)
        return INT32_MAX;
    return int32_t(x);
}

// Points a direction to the right, so that an end event looking back along its edge compares like
// the edge itself: (-3, 2) becomes (3, -2). A zero direction counts as vertical, as its cross
// product with any other would be 0.
void normaliseDirection(int64_t& dx, int64_t& dy)
{
    if (dx < 0) {
        dx = -dx;
        dy = -dy;
    }
    if (dx == 0 && dy == 0)
        dy = 1;
}

// The second difference of a quadratic edge's y: negative when it bulges towards larger y, as y0 =
// 0, cy = 10, y1 = 0 gives -20. Straight edges and indices outside the array give 0.
int64_t curvature(const std::vector<PathEdge>& edges, int32_t index)
{
    if (index < 0 || size_t(index) >= edges.size())
        return 0;
    const PathEdge& e = edges[size_t(index)];
    if (e.isStraight())
        return 0;
    return int64_t(e.y0) + e.y1 - 2 * int64_t(e.cy);
}

bool sameCrossing(const SweepEvent& a, const SweepEvent& b)
{
    bool samePair = (a.edge == b.edge && a.edge2 == b.edge2) || (a.edge == b.edge2 && a.edge2 == b.edge);
    return samePair && a.kind == b.kind && a.x == b.x && a.y == b.y && a.dx == b.dx && a.dy == b.dy;
}

} // namespace

// Tells whether a comes after b in the sweep: by x, y, kind, slope, then bend. Slopes are
// cross-multiplied: a = (1, 2) and b = (1, 1) compare 1 < 2, so a is later. Differences of 32-bit
// coordinates need 33 bits and their products can overflow 64, hence the 128-bit type.
bool FillTessellator::compareEvents(const SweepEvent& a, const SweepEvent& b, const std::vector<PathEdge>& edges)
{
    if (a.x != b.x)
        return a.x > b.x;
    if (a.y != b.y)
        return a.y > b.y;
    if (a.kind != b.kind)
        return a.kind > b.kind;
    int64_t dxA = a.dx, dyA = a.dy, dxB = b.dx, dyB = b.dy;
    normaliseDirection(dxA, dyA);
    normaliseDirection(dxB, dyB);
    Wide left = Wide(dyB) * dxA;
    Wide right = Wide(dxB) * dyA;
    if (left != right)
        return left < right;
    // Two vertical directions multiply to 0 on both sides whatever their signs, so dy itself
    // decides.
    if (left == 0 && dyA != dyB)
        return dyB < dyA;
    // Edges that leave a point along the same tangent separate by their bend; the one curving
    // towards larger y comes later.
    return curvature(edges, b.edge) < curvature(edges, a.edge);
}

// The working state of one sweep: the event heap, the active list and the slab in progress.
struct FillTessellator::Sweep {
    const std::vector<PathEdge>& edges;
    std::vector<SweepEvent> queue;
    std::vector<ActiveEdge> active;
    // Counts every push and is not lowered by pop, so the limit bounds the work of the whole sweep
    // and not the queue's length at one moment.
    size_t queued = 0;
    bool overflow = false;
    double x = 0;

    explicit Sweep(const std::vector<PathEdge>& edgeArray)
        : edges(edgeArray)
    {
    }

    // The standard heap keeps its greatest element in front; ordering by later makes that the
    // earliest event.
    bool later(const SweepEvent& a, const SweepEvent& b) const { return compareEvents(a, b, edges); }
    void push(const SweepEvent& event)
    {
        // A dropped event could leave the active edges in the wrong order from there on, so
        // overflow ends the sweep and the fill is refused.
        if (++queued > kMaxQueuedEvents) {
            overflow = true;
            return;
        }
        queue.push_back(event);
        std::push_heap(
            queue.begin(), queue.end(), [this](const SweepEvent& a, const SweepEvent& b) { return later(a, b); });
    }
    SweepEvent pop()
    {
        std::pop_heap(
            queue.begin(), queue.end(), [this](const SweepEvent& a, const SweepEvent& b) { return later(a, b); });
        SweepEvent event = queue.back();
        queue.pop_back();
        return event;
    }
    int find(int32_t edge) const
    {
        for (size_t i = 0; i < active.size(); ++i) {
            if (active[i].event.edge == edge)
                return int(i);
        }
        return -1;
    }
    const PathEdge& edge(int32_t index) const { return edges[size_t(index)]; }
};

void FillTessellator::refuse()
{
    m_refused = true;
    m_trapezoids.clear();
    m_trapezoids.shrink_to_fit();
    m_triangles.clear();
}

// The start and end events of the registered edges, each with its direction there.
void FillTessellator::queueEdgeEvents(
    Sweep& s, const std::vector<PathEdge>& edges, const std::vector<uint16_t>& registered)
{
    for (uint16_t index : registered) {
        if (index >= edges.size())
            continue;
        const PathEdge& e = edges[index];
        SweepEvent start, end;
        start.x = e.x0;
        start.y = e.y0;
        start.kind = SweepEvent::kStart;
        start.edge = index;
        end.x = e.x1;
        end.y = e.y1;
        end.kind = SweepEvent::kEnd;
        end.edge = index;
        if (e.isStraight()) {
            start.dx = int64_t(e.x1) - e.x0;
            start.dy = int64_t(e.y1) - e.y0;
            end.dx = int64_t(e.x0) - e.x1;
            end.dy = int64_t(e.y0) - e.y1;
        } else {
            e.startDirection(start.dx, start.dy);
            end.dx = int64_t(e.x1) - e.cx;
            end.dy = int64_t(e.y1) - e.cy;
        }
        s.push(start);
        s.push(end);
    }
}

// Places the edge of a start event in the active list by the order of the events at the sweep's x
// (a binary search); answers its place.
size_t FillTessellator::insertActive(Sweep& s, const SweepEvent& event, const std::vector<PathEdge>& edges)
{
    ActiveEdge entry;
    entry.yPrev = entry.yCur = event.y;
    entry.dxCur = event.dx;
    entry.dyCur = event.dy;
    entry.event = event;
    // Compares the active edge as if it were an event in the present column: x is 0 on both sides,
    // and y and direction are those of the last slab's right end, or of its own start if it is
    // new. An edge starting on another one is thus placed by direction, then bend.
    auto after = [&](const ActiveEdge& other) {
        SweepEvent mine = event, theirs = other.event;
        mine.x = theirs.x = 0;
        theirs.y = other.yCur;
        theirs.dx = other.dxCur;
        theirs.dy = other.dyCur;
        return compareEvents(mine, theirs, edges);
    };
    size_t count = s.active.size();
    size_t at;
    if (count == 0 || after(s.active[count - 1])) {
        at = count;
    } else if (!after(s.active[0])) {
        at = 0;
    } else {
        size_t lo = 0, hi = count - 1;
        // active[lo] stays before the event and active[hi] does not, as the two end tests above
        // established. With five entries and a place between the third and fourth, lo and hi go
        // from 0, 4 to 2, 4 to 2, 3, and the edge is inserted at 3.
        while (lo + 1 < hi) {
            size_t mid = (lo + hi) / 2;
            if (after(s.active[mid]))
                lo = mid;
            else
                hi = mid;
        }
        at = hi;
    }
    s.active.insert(s.active.begin() + std::ptrdiff_t(at), entry);
    return at;
}

// Answers 1 when the sweep completed and 0 when no event was queued or the fill was refused. The
// swap takes the registered list, so every sweep needs its edges registered anew.
int FillTessellator::sweep(const std::vector<PathEdge>& edges)
{
    m_trapezoids.clear();
    m_triangles.clear();
    m_refused = false;
    std::vector<uint16_t> registered;
    registered.swap(m_edgeList);
    Sweep s(edges);
    s.queue.reserve(registered.size() * 8);
    queueEdgeEvents(s, edges, registered);
    if (s.queue.empty())
        return 0;
    s.active.reserve(256);
    // Slots are keyed by edge index alone, so results from an earlier edge array would be taken
    // for crossings of this one.
    for (CrossingSlot& slot : m_crossings)
        slot = CrossingSlot();

    // Queues the pair's next crossing to the right of the sweep. The strict test against s.x keeps
    // a crossing just handled from being queued again. Only one point is queued; a later one
    // follows when the pair is tested again after its swap.
    auto crossing = [&](size_t upper, size_t lower) {
        int32_t a = s.active[upper].event.edge, b = s.active[lower].event.edge;
        // Built on the sum of the indices, so a pair finds its slot in either order: edges 2 and 5
        // give 9 * 9 = 81, the shifted part is 0, and the low four bits of 81 * 32769 are 1, slot
        // 1.
        uint32_t h = (uint32_t(a) + 1 + uint32_t(b) + 1) * 9u;
        h = h ^ uint32_t(int32_t(h) >> 11);
        h = h * 32769u;
        CrossingSlot& slot = m_crossings[h & 15];
        if (!((slot.a == a && slot.b == b) || (slot.a == b && slot.b == a))) {
            slot.a = a;
            slot.b = b;
            slot.count = intersectEdges(s.edge(a), s.edge(b), slot.points);
        }
        for (int i = 0; i < slot.count; ++i) {
            if (slot.points[2 * i] > s.x) {
                SweepEvent event;
                event.x = slot.points[2 * i];
                event.y = toSweepInt(slot.points[2 * i + 1]);
                event.dx = 0;
                event.dy = -1;
                event.kind = SweepEvent::kCrossing;
                event.edge = a;
                event.edge2 = b;
                s.push(event);
                return;
            }
        }
    };
    // Repairs the order at the slab's middle by swapping neighbours and stepping back after each
    // swap: yMid 5, 3, 1 becomes 3, 5, 1, then 3, 1, 5, then 1, 3, 5. A swap brings new neighbours
    // together, whose crossings are looked up at once.
    auto sortActive = [&]() {
        size_t i = 0;
        while (s.active.size() > 1 && i < s.active.size() - 1) {
            if (s.active[i + 1].yMid < s.active[i].yMid) {
                std::swap(s.active[i], s.active[i + 1]);
                if (i > 0)
                    crossing(i - 1, i);
                if (i + 2 < s.active.size())
                    crossing(i + 1, i + 2);
                i = i >= 1 ? i - 1 : i + 1;
            } else {
                ++i;
            }
        }
    };

    double prevX = s.queue.front().x;
    size_t previousBegin = 0, previousEnd = 0;
    while (!s.queue.empty() && !s.overflow && !m_refused) {
        SweepEvent event = s.pop();
        if (event.kind == SweepEvent::kCrossing) {
            // A pair is tested whenever it becomes adjacent, so one crossing can be queued twice.
            // A copy naming the pair the other way round would pass the order test further down
            // and swap the edges back.
            while (!s.queue.empty() && sameCrossing(s.queue.front(), event))
                s.pop();
        }
        s.x = event.x;
        int32_t xLeft = toSweepInt(prevX), xRight = toSweepInt(event.x);
        // Events in the same integer column share a slab boundary: after 10.2, one at 10.9 adds no
        // slab and one at 12.5 makes the slab 10 to 12. prevX moves only with a slab, so slabs
        // meet without gaps.
        if (xLeft != xRight) {
            // The order is taken in the middle because edges that meet at a side of the slab have
            // equal y there.
            int32_t xMid = toSweepInt((prevX + event.x) * 0.5);
            for (ActiveEdge& entry : s.active) {
                const PathEdge& e = s.edge(entry.event.edge);
                entry.yPrev = entry.yCur;
                entry.yMid = e.yAtX(xMid);
                entry.yCur = e.tangentAtX(xRight, entry.dxCur, entry.dyCur);
            }
            // emitSlab relies on neighbours in the list, so it must be in order first. The slab
            // goes out before the event changes the list, since the edges that span it are those
            // from before the event.
            sortActive();
            size_t begin = m_trapezoids.size();
            emitSlab(s, xLeft, xRight);
            linkTrapezoids(edges, previousBegin, previousEnd, begin);
            previousBegin = begin;
            previousEnd = m_trapezoids.size();
            prevX = event.x;
        }
        if (event.kind == SweepEvent::kEnd) {
            int i = s.find(event.edge);
            if (i < 0)
                continue;
            bool inner = i > 0 && size_t(i) + 1 < s.active.size();
            s.active.erase(s.active.begin() + i);
            if (inner)
                crossing(size_t(i) - 1, size_t(i));
        } else if (event.kind == SweepEvent::kCrossing) {
            int i = s.find(event.edge), h = s.find(event.edge2);
            // An edge that has already ended, or a pair already in the swapped order, makes the
            // crossing stale.
            if (i < 0 || h < 0 || i >= h)
                continue;
            std::swap(s.active[size_t(i)], s.active[size_t(h)]);
            size_t ui = size_t(i), uh = size_t(h);
            // Other edges can lie between the two, so each pair that became adjacent is tested,
            // and then the two themselves for a further crossing, which curves can have.
            if (ui + 1 != uh)
                crossing(ui, ui + 1);
            if (ui > 0)
                crossing(ui - 1, ui);
            if (uh + 1 < s.active.size())
                crossing(uh, uh + 1);
            if (uh - 1 != ui)
                crossing(uh - 1, uh);
            crossing(ui, uh);
        } else {
            size_t at = insertActive(s, event, edges);
            if (at > 0)
                crossing(at - 1, at);
            if (at + 1 < s.active.size())
                crossing(at, at + 1);
        }
    }
    if (s.overflow)
        refuse();
    return m_refused ? 0 : 1;
}

void FillTessellator::emitSlab(Sweep& s, int32_t xLeft, int32_t xRight)
{
    auto add = [&](const ActiveEdge& upper, const ActiveEdge& lower) {
        if (m_trapezoids.size() >= kMaxIndexable) {
            refuse();
            return;
        }
        SweepTrapezoid t;
        t.xLeft = t.xLeft2 = xLeft;
        t.xRight = t.xRight2 = xRight;
        t.yUpperLeft = upper.yPrev;
        t.yUpperRight = upper.yCur;
        t.yLowerRight = lower.yCur;
        t.yLowerLeft = lower.yPrev;
        t.upperEdge = upper.event.edge;
        t.lowerEdge = lower.event.edge;
        m_trapezoids.push_back(t);
    };
    const std::vector<ActiveEdge>& active = s.active;
    if (m_evenOdd) {
        for (size_t k = 0; 2 * k + 1 < active.size() && !m_refused; ++k)
            add(active[2 * k], active[2 * k + 1]);
        return;
    }
    // Non-zero filling runs from the edge where the winding leaves 0 to the one where it returns.
    // Directions + + - - count 1, 2, 1, 0 and give one trapezoid from the first edge to the
    // fourth, where even-odd filling gives two.
    int64_t winding = 0;
    size_t spanStart = 0;
    for (size_t i = 0; i < active.size() && !m_refused; ++i) {
        if (winding == 0)
            spanStart = i;
        winding += (s.edge(active[i].event.edge).flags & PathEdge::kWindingReversed) ? -1 : 1;
        if (winding == 0)
            add(active[spanStart], active[i]);
    }
}

// Joins a new trapezoid to one of the slab before when their common side has the same two y values
// and each bounding edge is the same or follows on end to start. A trapezoid takes one successor
// at most, so chains do not branch.
void FillTessellator::linkTrapezoids(
    const std::vector<PathEdge>& edges, size_t previousBegin, size_t previousEnd, size_t begin)
{
    auto continues = [&](int32_t before, int32_t after) {
        if (before == after)
            return true;
        const PathEdge& a = edges[size_t(before)];
        const PathEdge& b = edges[size_t(after)];
        return a.x1 == b.x0 && a.y1 == b.y0;
    };
    for (size_t t = begin; t < m_trapezoids.size(); ++t) {
        SweepTrapezoid& trapezoid = m_trapezoids[t];
        // A left side without height is a single point, so a new chain starts there.
        if (trapezoid.yUpperLeft == trapezoid.yLowerLeft)
            continue;
        for (size_t p = previousBegin; p < previousEnd; ++p) {
            SweepTrapezoid& previous = m_trapezoids[p];
            if (previous.next != SweepTrapezoid::kNone || previous.yUpperRight != trapezoid.yUpperLeft
                || previous.yLowerRight != trapezoid.yLowerLeft)
                continue;
            if (!continues(previous.lowerEdge, trapezoid.lowerEdge)
                || !continues(previous.upperEdge, trapezoid.upperEdge))
                continue;
            previous.next = uint16_t(t);
            trapezoid.prev = uint16_t(p);
            break;
        }
    }
}

// Appends each edge's points and records their place in the edge. On false the edges before the
// failing one are already filled in and their points stay in the array.
bool FillTessellator::flattenEdges(std::vector<PathEdge>& edges, std::vector<float>& vertices, float tolerance)
{
    float points[2 * PathEdge::kReservedPoints];
    for (PathEdge& e : edges) {
        int floats = e.flatten(points, tolerance);
        size_t first = vertices.size() / 2;
        if (first + size_t(floats / 2) > kMaxIndexable)
            return false;
        e.firstVertex = int32_t(first);
        e.pointCount = uint16_t(floats / 2);
        vertices.insert(vertices.end(), points, points + floats);
    }
    return true;
}

// Gives each chain four vertices: lower left, upper left, lower right, upper right. With 100
// vertices present, a chain of one trapezoid stores 100 and finds its right side at 102; in a
// longer chain the tail stores 102 itself, and those in between store nothing.
bool FillTessellator::addCornerVertices(const std::vector<PathEdge>& edges, std::vector<float>& vertices)
{
    auto push = [&](const SweepTrapezoid& t, int32_t x) {
        vertices.push_back(float(x));
        vertices.push_back(edges[size_t(t.lowerEdge)].yAtXFloat(x));
        vertices.push_back(float(x));
        vertices.push_back(edges[size_t(t.upperEdge)].yAtXFloat(x));
    };
    for (SweepTrapezoid& head : m_trapezoids) {
        if (head.prev != SweepTrapezoid::kNone)
            continue;
        SweepTrapezoid* tail = &head;
        while (tail->next != SweepTrapezoid::kNone)
            tail = &m_trapezoids[tail->next];
        size_t needed = tail == &head ? 4 : 4 + 2;
        size_t first = vertices.size() / 2;
        if (first + needed > kMaxIndexable) {
            refuse();
            return false;
        }
        head.firstExtraVertex = uint16_t(first);
        push(head, head.xLeft);
        if (tail != &head)
            tail->firstExtraVertex = uint16_t(first + 2);
        push(*tail, tail->xRight);
    }
    return true;
}

// The two vertex chains of one x-monotone polygon and the pending stack of the triangulation.
struct FillTessellator::Polygon {
    std::vector<uint32_t> chains[2];
    std::vector<uint32_t> stack;
    size_t position[2] = { 0, 0 };
};

namespace {

struct VertexView {
    const std::vector<float>& v;
    float x(uint32_t i) const { return v[2 * size_t(i)]; }
    float y(uint32_t i) const { return v[2 * size_t(i) + 1]; }
    bool has(int64_t i) const { return i >= 0 && size_t(i) < v.size() / 2; }
};

bool edgePointsValid(const PathEdge& e, const VertexView& view)
{
    return e.pointCount > 0 && view.has(e.firstVertex) && view.has(int64_t(e.firstVertex) + e.pointCount - 1);
}

// Appends the edge's points right of (a, b) to the chain.
void appendEdgePoints(const PathEdge& e, float a, float b, std::vector<uint32_t>& chain, const VertexView& view)
{
    if (!edgePointsValid(e, view))
        return;
    uint32_t first = uint32_t(e.firstVertex), end = first + e.pointCount;
    uint32_t i = first;
    // Points at or before the corner, by x and then y, are skipped, as the corner already stands
    // at the chain's start.
    while (i < end && !(view.x(i) > a || (view.x(i) == a && view.y(i) > b)))
        ++i;
    for (; i < end; ++i)
        chain.push_back(i);
}

// Drops the points at or past the right corner. An equal point goes too, so that the corner pushed
// afterwards is not in the chain twice.
void trimChain(std::vector<uint32_t>& chain, float a, float b, const VertexView& view)
{
    while (!chain.empty()) {
        uint32_t i = chain.back();
        if (!(view.x(i) > a || (view.x(i) == a && view.y(i) >= b)))
            break;
        chain.pop_back();
    }
}

int64_t lastPointAtOrBefore(const PathEdge& e, float x, const VertexView& view)
{
    int64_t first = e.firstVertex;
    int64_t i = first;
    while (i < first + e.pointCount && view.x(uint32_t(i)) <= x)
        ++i;
    return i - 1;
}

} // namespace

void FillTessellator::emit(uint32_t a, uint32_t b, uint32_t c)
{
    m_triangles.push_back(uint16_t(a));
    m_triangles.push_back(uint16_t(b));
    m_triangles.push_back(uint16_t(c));
}

int FillTessellator::triangulate(const std::vector<PathEdge>& edges, const std::vector<float>& vertices)
{
    m_triangles.clear();
    if (m_trapezoids.empty() || m_refused)
        return 1;
    if (vertices.size() / 2 > kMaxIndexable) {
        refuse();
        return 1;
    }
    m_triangles.reserve(m_trapezoids.size() * 2);
    Polygon polygon;
    polygon.chains[0].reserve(1000);
    polygon.chains[1].reserve(1000);
    polygon.stack.reserve(128);
    for (size_t h = 0; h < m_trapezoids.size(); ++h) {
        if (m_trapezoids[h].prev == SweepTrapezoid::kNone)
            triangulateChain(edges, vertices, uint16_t(h), polygon);
    }
    return 1;
}

void FillTessellator::triangulateChain(
    const std::vector<PathEdge>& edges, const std::vector<float>& vertices, uint16_t headIndex, Polygon& polygon)
{
    VertexView view { vertices };
    const SweepTrapezoid& head = m_trapezoids[headIndex];
    if (head.firstExtraVertex == SweepTrapezoid::kNone || !view.has(int64_t(head.firstExtraVertex) + 3))
        return;
    std::vector<uint32_t>& lower = polygon.chains[0];
    std::vector<uint32_t>& upper = polygon.chains[1];
    lower.assign(1, head.firstExtraVertex);
    upper.assign(1, uint32_t(head.firstExtraVertex) + 1);
    float lx = view.x(lower[0]), ly = view.y(lower[0]);
    float ux = view.x(upper[0]), uy = view.y(upper[0]);
    appendEdgePoints(edges[size_t(head.lowerEdge)], lx, ly, lower, view);
    appendEdgePoints(edges[size_t(head.upperEdge)], ux, uy, upper, view);
    const SweepTrapezoid* tail = &head;
    while (tail->next != SweepTrapezoid::kNone) {
        const SweepTrapezoid& next = m_trapezoids[tail->next];
        // An edge that runs on through several trapezoids is appended once, to its end, and
        // trimmed at the tail.
        if (next.lowerEdge != tail->lowerEdge)
            appendEdgePoints(edges[size_t(next.lowerEdge)], lx, ly, lower, view);
        if (next.upperEdge != tail->upperEdge)
            appendEdgePoints(edges[size_t(next.upperEdge)], ux, uy, upper, view);
        tail = &next;
    }
    // A lone trapezoid stores its left corners, so the right ones are 2 further on; the tail of a
    // longer chain stores the right ones.
    uint32_t k = tail == &head ? 1 : 0;
    uint32_t lowerCorner = uint32_t(tail->firstExtraVertex) + 2 * k;
    uint32_t upperCorner = lowerCorner + 1;
    if (tail->firstExtraVertex == SweepTrapezoid::kNone || !view.has(upperCorner))
        return;
    trimChain(lower, view.x(lowerCorner), view.y(lowerCorner), view);
    trimChain(upper, view.x(upperCorner), view.y(upperCorner), view);
    lower.push_back(lowerCorner);
    upper.push_back(upperCorner);
    triangulateMonotone(polygon, vertices);

    // A flattened segment of an edge that goes on past the chain's right end cuts the corner off;
    // the sliver between it and the corner is covered on the inner side only.
    auto sliver = [&](const PathEdge& e, uint32_t corner, bool upperSide) {
        if (tail->xRight >= e.x1 || !edgePointsValid(e, view))
            return;
        int64_t i = lastPointAtOrBefore(e, float(tail->xRight), view);
        if (i < e.firstVertex || i + 1 >= int64_t(e.firstVertex) + e.pointCount)
            return;
        uint32_t a = uint32_t(i), b = uint32_t(i + 1);
        float cx = view.x(corner), cy = view.y(corner);
        float left = (view.y(b) - cy) * (view.x(a) - cx);
        float right = (view.y(a) - cy) * (view.x(b) - cx);
        // For a corner at (10, 0) and a segment from (5, -1) to (15, -1), left is 5 and right is
        // -5, so the upper side emits; at y = 1 they are -5 and 5, and only the lower side does.
        if (upperSide ? left > right : left <= right)
            emit(a, corner, b);
    };
    sliver(edges[size_t(tail->upperEdge)], upper.back(), true);
    sliver(edges[size_t(tail->lowerEdge)], lower.back(), false);
}

// Takes both chains' vertices from left to right and keeps those not yet cut off on a stack. With
// 100 to 103 as the corners of a plain trapezoid, in addCornerVertices' order, the stack starts as
// 101, 100; then 102 cuts off (101, 102, 100), and 103, next to both ends, closes with (103, 101,
// 102).
void FillTessellator::triangulateMonotone(Polygon& polygon, const std::vector<float>& vertices)
{
    VertexView view { vertices };
    const std::vector<uint32_t>* chains = polygon.chains;
    size_t count[2] = { chains[0].size(), chains[1].size() };
    if (count[0] == 0 || count[1] == 0 || count[0] + count[1] < 3)
        return;
    std::vector<uint32_t>& stack = polygon.stack;
    stack.clear();
    size_t* position = polygon.position;
    position[0] = position[1] = 0;

    // An entry is a chain position shifted left by one with the side in the low bit: 7 is position
    // 3 of the upper chain.
    auto vertexOf = [&](uint32_t entry) { return chains[entry & 1][entry >> 1]; };
    auto unread = [&]() { return position[0] < count[0] || position[1] < count[1]; };
    auto choose = [&]() {
        bool lowerLeft = position[0] < count[0], upperLeft = position[1] < count[1];
        uint32_t side;
        if (lowerLeft && upperLeft) {
            float xl = view.x(chains[0][position[0]]), xu = view.x(chains[1][position[1]]);
            // On equal x the chain that owns the stack's top goes on; with fewer than two entries
            // the upper one does.
            if (xl != xu)
                side = xl < xu ? 0 : 1;
            else
                side = stack.size() > 1 && (stack.back() & 1) == 0 ? 0 : 1;
        } else {
            side = lowerLeft ? 0 : 1;
        }
        uint32_t entry = uint32_t(position[side] << 1) | side;
        // When both left corners share an x, either may lie on top. The one on the new vertex's
        // side is moved there, so the vertex counts as its neighbour and not as one from the
        // opposite side: 101, 100 becomes 100, 101 for an upper vertex.
        if (stack.size() == 2 && (stack[1] >> 1) == 0 && side == (stack[0] & 1)
            && view.x(vertexOf(stack[0])) == view.x(vertexOf(stack[1])))
            std::swap(stack[0], stack[1]);
        ++position[side];
        return entry;
    };
    auto adjacent = [&](uint32_t v, uint32_t e) {
        uint32_t s = v & 1, t = e & 1;
        size_t p = v >> 1, q = e >> 1;
        if (s == t)
            return p == q + 1;
        return (p == 0 && q == 0) || (p == count[s] - 1 && q == count[t] - 1);
    };
    auto fan = [&](uint32_t v) {
        for (size_t i = 0; i + 1 < stack.size(); ++i)
            emit(vertexOf(v), vertexOf(stack[i]), vertexOf(stack[i + 1]));
    };

    stack.push_back(choose());
    stack.push_back(choose());
    while (unread()) {
        uint32_t v = choose();
        // The value 1 marks a neighbour at the stack's bottom and 2 one at its top; both together
        // mean that v closes the polygon.
        int kind = (adjacent(v, stack.front()) ? 1 : 0) | (adjacent(v, stack.back()) ? 2 : 0);
        if (kind == 3 || !unread()) {
            fan(v);
            return;
        }
        if (kind == 2) {
            uint32_t vi = vertexOf(v);
            float vx = view.x(vi), vy = view.y(vi);
            // Cuts off triangles until the corner at t turns the wrong way; the sign of the test
            // follows the side. A straight run does not stop the loop and gives triangles without
            // area.
            while (stack.size() >= 2) {
                uint32_t t = vertexOf(stack.back()), s = vertexOf(stack[stack.size() - 2]);
                float tx = view.x(t), ty = view.y(t), sx = view.x(s), sy = view.y(s);
                if (v & 1) {
                    if ((ty - sy) * (vx - sx) > (vy - sy) * (tx - sx))
                        break;
                    emit(vi, s, t);
                } else {
                    if ((sx - vx) * (ty - vy) > (sy - vy) * (tx - vx))
                        break;
                    emit(s, vi, t);
                }
                stack.pop_back();
            }
            stack.push_back(v);
            continue;
        }
        // The opposite side, or (only with degenerate chains) a vertex next to neither end of the
        // stack: the stack is released as a fan so that the polygon always finishes.
        fan(v);
        // The old top and v form the diagonal up to which the polygon is now covered, so the rest
        // starts from these two.
        uint32_t top = stack.back();
        stack.assign({ top, v });
    }
}

} // namespace tapestry

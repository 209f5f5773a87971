/*
 * Turns a drawing's loose edges back into move, line and curve commands, one group for each queued
 * non-null fill that has edges. extract resets the state and names the sinks, loadEdges then fills
 * the nodes and the queue, and run pops fills from a min-heap into emitGroup, so the calls must
 * come in that order. emitGroup keeps asking findNextEdge for the edge that continues from the
 * last end point. A node holds two fill sides, and clearing a side marks it as emitted; a node
 * with both cleared drops out of the search list but stays on the owning list until freeNodes.
 */
#include "runtime/render/bitmaps/geometry/GraphicsDataExtractor.h"

#include "runtime/platform/VmPlatform.h"
#include "runtime/render/bitmaps/geometry/GraphicsPathStore.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tapestry {

namespace {

bool samePoint(const SPOINT& a, const SPOINT& b) { return a.x == b.x && a.y == b.y; }

} // namespace

template <class T, uint32_t MinCapacity> GrowableList<T, MinCapacity>::~GrowableList() { std::free(m_items); }

template <class T, uint32_t MinCapacity> T* GrowableList<T, MinCapacity>::grow(uint32_t n)
{
    // Summed in 64 bits so that a large n cannot wrap. With the default minimum of 16, the first
    // append allocates 16 items and the 17th moves the list to 32.
    uint64_t needed = uint64_t(m_count) + n;
    if (needed > m_capacity) {
        uint64_t capacity = std::max<uint64_t>({ needed, MinCapacity, uint64_t(m_capacity) * 2 });
        if (needed > kMaxItems)
            mvmplus::fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
        // Doubling may pass the limit even when needed does not, so the capacity is cut back
        // instead of stopping the process.
        capacity = std::min<uint64_t>(capacity, kMaxItems);
        T* items = static_cast<T*>(std::malloc(size_t(capacity) * sizeof(T)));
        if (!items)
            mvmplus::fatalStop("out of memory");
        if (m_count)
            std::memcpy(static_cast<void*>(items), m_items, size_t(m_count) * sizeof(T));
        std::memset(static_cast<void*>(items + m_count), 0, size_t(capacity - m_count) * sizeof(T));
        std::free(m_items);
        m_items = items;
        m_capacity = uint32_t(capacity);
    }
    // Taken after any move, so it points into the current block; a later call that has to grow
    // frees that block and leaves this pointer dangling.
    T* first = m_items + m_count;
    m_count = uint32_t(needed);
    return first;
}

// The destructor and grow are defined here and not in the header, so a list of another element
// type or minimum needs its own line to link.
template class GrowableList<RColor*>;
template class GrowableList<MATRIX>;
template class GrowableList<int32_t>;
template class GrowableList<SPOINT>;
template class GrowableList<RecordedFill, 256>;

GraphicsDataExtractor::~GraphicsDataExtractor() { freeNodes(); }

void GraphicsDataExtractor::extract(const MATRIX& matrix, GraphicsDataSinks& sinks)
{
    freeNodes();
    m_queue.clear();
    m_matrix = matrix;
    m_sinks = &sinks;
}

void GraphicsDataExtractor::loadEdges(
    const RecordedEdge* edges, uint32_t edgeCount, const RecordedFill* fills, uint32_t fillCount)
{
    for (uint32_t i = 0; i < edgeCount; ++i)
        addNode(edges[i]);
    for (uint32_t i = 0; i < fillCount; ++i)
        pushFill(fills[i]);
}

void GraphicsDataExtractor::loadEdges(const REdge* edges, RColor* fills)
{
    for (const REdge* e = edges; e; e = e->next) {
        RecordedEdge edge;
        edge.start = { e->anchor1x, e->anchor1y };
        edge.control = { e->controlx, e->controly };
        edge.end = { e->anchor2x, e->anchor2y };
        edge.isLine = e->isLine;
        edge.fill0 = e->fill1;
        edge.fill1 = e->fill2;
        // Any other tag becomes 0 and takes the width with it, so a nonzero width from this loader
        // implies a stroke.
        edge.kind = e->tag == RecordedEdge::kStroke ? RecordedEdge::kStroke : 0;
        edge.width = edge.kind ? e->width : 0;
        addNode(edge);
    }
    for (RColor* fill = fills; fill; fill = fill->next)
        pushFill({ fill, static_cast<int32_t>(fill->order & 0xffff) });
}

void GraphicsDataExtractor::addNode(const RecordedEdge& edge)
{
    // New nodes go to the head of both lists, so the edges loaded last are found first.
    Node* node = new Node { edge.start, edge.control, edge.end, edge.isLine, edge.fill0, edge.fill1, edge.width,
        edge.kind, m_nodes, m_search, nullptr };
    // A stroke edge belongs to its line's fill once; a copy on the other side would emit it twice.
    if (node->kind == RecordedEdge::kStroke && node->fill1 == node->fill0)
        node->fill1 = nullptr;
    m_nodes = node;
    m_search = node;
}

int32_t GraphicsDataExtractor::run()
{
    if (m_sinks) {
        while (m_queue.count())
            emitGroup(popMinFill().fill);
    }
    freeNodes();
    m_queue.clear();
    return 1;
}

void GraphicsDataExtractor::emitGroup(RColor* fill)
{
    // A null fill would match the cleared sides of nodes that are already emitted.
    if (!fill)
        return;
    // A fill without edges leaves before anything is appended, which keeps fills and matrices in
    // step with the groups in points.
    Node* node = findNextEdge(fill, nullptr, false, false);
    if (!node)
        return;
    bool stroke = node->kind == RecordedEdge::kStroke;
    GraphicsDataSinks& sinks = *m_sinks;
    sinks.fills.append(fill);
    sinks.matrices.append(m_matrix);
    sinks.points.append({ GraphicsDataSinks::kGroupSeparator, GraphicsDataSinks::kGroupSeparator });
    sinks.points.append({ stroke ? GraphicsDataSinks::kStrokeGroup : GraphicsDataSinks::kFillGroup, node->width });

    while (node) {
        if (node->width) {
            // A stroke keeps its direction: follow it back to its first edge. The nodes walked are
            // hidden meanwhile so that a closed line ends the walk.
            Node* walked = nullptr;
            // For a line A-B, B-C, C-D first found at C-D, the walk visits C-D, B-C, A-B and
            // leaves node at A-B.
            for (Node* back = node; back; back = findNextEdge(fill, &back->start, true, stroke)) {
                back->fill0 = nullptr;
                back->walkNext = walked;
                walked = back;
                node = back;
            }
            for (; walked; walked = walked->walkNext)
                walked->fill0 = fill;
        }
        sinks.commands.append(kPathMoveTo);
        sinks.points.append(node->start);
        while (node) {
            if (node->isLine) {
                sinks.commands.append(kPathLineTo);
            } else {
                sinks.commands.append(kPathCurveTo);
                sinks.points.append(node->control);
            }
            sinks.points.append(node->end);
            // Only this fill's side is cleared; an edge between two fills can still be found
            // through fill1 for the other one.
            node->fill0 = nullptr;
            node = findNextEdge(fill, &node->end, false, stroke);
        }
        // Nothing continues from the last end point, so any edge left for this fill starts a new
        // subpath with its own move.
        node = findNextEdge(fill, nullptr, false, stroke);
    }
}

GraphicsDataExtractor::Node* GraphicsDataExtractor::findNextEdge(
    RColor* fill, const SPOINT* point, bool backwards, bool strokeGroup)
{
    Node* previous = nullptr;
    for (Node* node = m_search; node;) {
        bool atPoint = true;
        bool reverse = false;
        if (point) {
            const SPOINT& near = backwards ? node->end : node->start;
            const SPOINT& far = backwards ? node->start : node->end;
            atPoint = samePoint(near, *point);
            if (!atPoint && !strokeGroup && node->kind != RecordedEdge::kStroke && samePoint(far, *point))
                atPoint = reverse = true;
        }
        bool ofFill = node->fill0 == fill || node->fill1 == fill;
        if (atPoint && ofFill) {
            // The control point can stay as it is, since a quadratic curve has the same shape in
            // both directions.
            if (reverse)
                std::swap(node->start, node->end);
            // Puts the matched side in fill0, the side that emitGroup clears.
            if (node->fill0 != fill)
                std::swap(node->fill0, node->fill1);
            return node;
        }
        Node* next = node->searchNext;
        // The backward walk clears fill0 only for a while; unlinking a node then would lose an
        // edge that is still to be emitted.
        if (!backwards && !node->fill0 && !node->fill1) {
            // Used up on both sides: no later search needs it.
            (previous ? previous->searchNext : m_search) = next;
        } else {
            previous = node;
        }
        node = next;
    }
    return nullptr;
}

void GraphicsDataExtractor::pushFill(const RecordedFill& fill)
{
    // The queue is a binary heap with the children of i at 2i + 1 and 2i + 2. If id 5 is at index
    // 0 and id 3 is appended at 1, the two swap and 3 comes to the front.
    m_queue.append(fill);
    uint32_t i = m_queue.count() - 1;
    while (i) {
        uint32_t parent = (i - 1) / 2;
        if (m_queue[parent].id <= m_queue[i].id)
            break;
        std::swap(m_queue[parent], m_queue[i]);
        i = parent;
    }
}

RecordedFill GraphicsDataExtractor::popMinFill()
{
    // The queue must not be empty, which run checks through count. The last item takes the root's
    // place and sinks below smaller children.
    RecordedFill top = m_queue[0];
    m_queue[0] = m_queue.back();
    m_queue.popBack();
    uint32_t count = m_queue.count();
    for (uint32_t i = 0;;) {
        uint32_t smallest = i;
        for (uint32_t child = 2 * i + 1; child <= 2 * i + 2 && child < count; ++child) {
            if (m_queue[child].id < m_queue[smallest].id)
                smallest = child;
        }
        if (smallest == i)
            break;
        std::swap(m_queue[smallest], m_queue[i]);
        i = smallest;
    }
    return top;
}

void GraphicsDataExtractor::freeNodes()
{
    // Follows next rather than searchNext, because findNextEdge has already unlinked used nodes
    // from the search list and they would leak.
    while (m_nodes)
        delete std::exchange(m_nodes, m_nodes->next);
    m_search = nullptr;
}

} // namespace tapestry

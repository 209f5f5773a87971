#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"

#include <cstdint>

namespace tapestry {

class RColor;
struct REdge;

// A list {items, capacity, count} from the system allocator. Appending to a full list grows it to
// max(count + n, minCapacity, twice the capacity), new space zero-filled; a list whose bytes would
// not fit in 32 bits (0xffffffff / element size items) stops the process.
template <class T, uint32_t MinCapacity = 16> class GrowableList {
public:
    static constexpr uint32_t kMaxItems = 0xffffffffu / sizeof(T);

    GrowableList() = default;
    ~GrowableList();
    GrowableList(const GrowableList&) = delete;
    GrowableList& operator=(const GrowableList&) = delete;

    void append(const T& item) { *grow(1) = item; }
    // Room for n more items at the end, counted; answers the first.
    T* grow(uint32_t n);
    void clear() { m_count = 0; }

    T* items() const { return m_items; }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    T& operator[](uint32_t i) const { return m_items[i]; }
    T& back() const { return m_items[m_count - 1]; }
    void popBack() { --m_count; }

private:
    T* m_items = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};

// One edge of a drawing recorded for read-back: end points and control point in twips, unsplit,
// with the fills on its two sides. A stroke edge is its line's centre line: fill0 is the line's
// fill, width is the line width and kind is 2.
struct RecordedEdge {
    static constexpr uint8_t kStroke = 2;

    SPOINT start;
    SPOINT control;
    SPOINT end;
    bool isLine = true;
    RColor* fill0 = nullptr;
    RColor* fill1 = nullptr;
    int16_t width = 0;
    uint8_t kind = 0;
};

// A fill of the drawing with the id that orders the groups.
struct RecordedFill {
    RColor* fill;
    int32_t id;
};

// Where the groups go, appended in step for every group: its fill, the object's matrix, its
// commands (1 move, 2 line, 3 curve) and its points. The points of a group start with the separator
// (kGroupSeparator, kGroupSeparator) and (kind, width), kind 1 for a fill and 2 for a stroke.
struct GraphicsDataSinks {
    static constexpr int32_t kGroupSeparator = 0x7ffffff;
    static constexpr int32_t kFillGroup = 1;
    static constexpr int32_t kStrokeGroup = 2;

    GrowableList<RColor*> fills;
    GrowableList<MATRIX> matrices;
    GrowableList<int32_t> commands;
    GrowableList<SPOINT> points;
};

// Chains a drawing's recorded edges back into paths, one group per fill in fill-id order: fill
// edges are reversed as needed to close their paths, stroke edges keep their direction and a stroke
// is emitted from its first edge. An edge between two fills appears in both groups.
class GraphicsDataExtractor {
public:
    GraphicsDataExtractor() = default;
    ~GraphicsDataExtractor();
    GraphicsDataExtractor(const GraphicsDataExtractor&) = delete;
    GraphicsDataExtractor& operator=(const GraphicsDataExtractor&) = delete;

    // Starts an extraction of an object drawn with matrix into sinks; no edges or fills yet.
    void extract(const MATRIX& matrix, GraphicsDataSinks& sinks);
    // One node per edge; every fill queued by id.
    void loadEdges(const RecordedEdge* edges, uint32_t edgeCount, const RecordedFill* fills, uint32_t fillCount);
    // The same from an object built in recording mode (edges stored unsplit, stroke centre lines
    // passed through): every edge of the chain, a stroke edge (tag 2) with its width, and every fill
    // of the list with the low 16 bits of its paint order as its id.
    void loadEdges(const REdge* edges, RColor* fills);
    // Emits every group, then frees the nodes and empties the queue. Answers 1.
    int32_t run();

private:
    struct Node {
        SPOINT start;
        SPOINT control;
        SPOINT end;
        bool isLine;
        RColor* fill0;
        RColor* fill1;
        int16_t width;
        uint8_t kind;
        Node* next;
        Node* searchNext;
        // Links the nodes of a stroke's backward walk.
        Node* walkNext;
    };

    // The next node of fill to chain: one starting at point (forwards) or ending there (backwards),
    // fill edges also the other way round (then reversed); any node of the fill without a point.
    Node* findNextEdge(RColor* fill, const SPOINT* point, bool backwards, bool strokeGroup);
    void addNode(const RecordedEdge& edge);
    void pushFill(const RecordedFill& fill);
    RecordedFill popMinFill();
    void emitGroup(RColor* fill);
    void freeNodes();

    MATRIX m_matrix {};
    GraphicsDataSinks* m_sinks = nullptr;
    Node* m_nodes = nullptr;
    Node* m_search = nullptr;
    GrowableList<RecordedFill, 256> m_queue;
};

} // namespace tapestry

#pragma once

#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/QuadraticCurve.h"

#include <cstdint>

namespace tapestry {

class RColor;
class REdgeAllocator;
struct REdge;

// A quadratic segment in raster units on its way into an edge list.
struct EdgeSegment {
    int32_t x0;
    int32_t y0;
    int32_t cx;
    int32_t cy;
    int32_t x1;
    int32_t y1;
    uint8_t isLine;

    static EdgeSegment fromCurve(const QuadraticCurve& c)
    {
        return { c.anchor1.x, c.anchor1.y, c.control.x, c.control.y, c.anchor2.x, c.anchor2.y, c.isLine };
    }
};

// Turns segments into the rasterizer's edge records: each is oriented top to bottom, cut at its y
// extremum, cut while taller (or, from version 8, wider) than 256 rows, kept inside the signed 16-bit
// coordinates that older content is painted with, classified as straight or curved, and pushed at
// the head of the output chain. It can also only track bounds (for scale-9 mapping). A value object
// on the caller's stack.
struct REdgeBuilder {
    enum Mode : uint32_t {
        // Track bounds only; emit no edges.
        kBoundsOnly = 1,
        // Unite each edge's exact bounds into the second bounds rectangle of bitmap and gradient fills.
        kSecondBounds = 2,
        // ... into the first bounds rectangle of bitmap and gradient fills.
        kFirstBounds = 4,
        // ... into the first bounds rectangle of every fill.
        kFirstBoundsAll = 8,
        // Any of the bounds modes.
        kAnyBounds = kSecondBounds | kFirstBounds | kFirstBoundsAll,
    };
    static constexpr int32_t kMaxDepth = 16;
    static constexpr int32_t kMaxRows = 256;
    // The most edge records one node's build pushes (64 MB of records): curves spread over millions
    // of rows are cut into thousands of pieces each, and content that repeats them would otherwise
    // take seconds and gigabytes to build. What comes after the limit is dropped, as pieces past the
    // deepest cut are.
    static constexpr int32_t kMaxNodeEdges = 1 << 20;
    static constexpr int32_t kLimitLow = -32640;
    static constexpr int32_t kLimitHigh = 32639;

    int32_t version = 0;
    uint32_t mode = 0;
    // Maps the points for the bounds when hasMatrix is set.
    MATRIX matrix {};
    int32_t hasMatrix = 0;
    REdgeAllocator* allocator = nullptr;
    // Segments are stored unchanged (not oriented or cut), as the exact-edges option of a display
    // list asks.
    bool exactEdges = false;
    RColor* fill1 = nullptr;
    RColor* fill2 = nullptr;
    uint8_t rule = 0;
    // Stored in each edge's tag and width fields.
    int16_t tag = 0;
    int16_t edgeWidth = 0;
    REdge** edges = nullptr;
    int32_t depth = 0;
    // The records the node's build may still push, shared by its builders (none: no limit).
    int32_t* edgesLeft = nullptr;

    // Content version, the store of the records and the head of the chain they are pushed on.
    void init(int32_t contentVersion, REdgeAllocator* edgeAllocator, REdge** edgeHead);
    void addCurve(const EdgeSegment& segment);

private:
    void addPiece(const EdgeSegment& segment);
    void addSplit(const EdgeSegment& segment, int32_t t);
    void addBeyond16(const EdgeSegment& input, const EdgeSegment& oriented, int8_t dir);
    void emit(const EdgeSegment& segment, int8_t dir);
    void trackBounds(const EdgeSegment& segment);
};

} // namespace tapestry

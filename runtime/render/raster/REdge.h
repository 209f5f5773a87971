#pragma once

#include "runtime/render/raster/SPOINT.h"

#include <cstdint>

namespace tapestry {

class RColor;
class REdgeAllocator;
class StrokeOutliner;
struct QuadraticCurve;

// One y-monotonic quadratic edge in raster units (device pixels times the supersampling factor),
// stored top to bottom (anchor1.y <= anchor2.y). Built in arrays by the edge builders, which keep a
// curve at most 256 rows tall and, for fixed-point stepping, every coordinate in the signed 16-bit
// range with line deltas of at most 0x8000.
struct REdge {
    enum Rule : uint8_t {
        // Each crossing toggles fill1 and fill2 (the movie format's left and right fills).
        kTwoFill = 0,
        // Each crossing toggles fill1.
        kEvenOdd = 1,
        // Each crossing adds dir to fill1's winding count.
        kNonZero = 2,
    };

    REdge* next;
    // The next edge starting on the same raster row, written by the raster's edge intake.
    REdge* bucketNext;
    RColor* fill1;
    RColor* fill2;
    int32_t anchor1x;
    int32_t anchor1y;
    int32_t controlx;
    int32_t controly;
    int32_t anchor2x;
    int32_t anchor2y;
    uint8_t isLine;
    uint8_t rule;
    // +1 when the outline ran downwards along the edge, -1 when the builder reversed it.
    int8_t dir;
    // What made the edge: 0 for fill outlines, 2 for stroke outlines (the builder's tag).
    int16_t tag;
    // A stroke centre line passed through for drawing-data read-back: the stroke's width (raster
    // units, at most 32767); 0 for every other edge.
    int16_t width;

    // Takes a record from the store and pushes the segment on the chain at head as it is (already
    // oriented top to bottom), with its straight flag, the two fills, the rule and the direction.
    // Null when the store is out of records.
    static REdge* push(REdge** head, REdgeAllocator* allocator, const QuadraticCurve& segment, RColor* fill1,
        RColor* fill2, uint8_t rule, int8_t dir);
    // Pushes the straight edge from start to end on the chain at head: oriented top to bottom
    // (direction -1 when that reversed it), marked straight, with the fill, no second fill and the
    // rule. A horizontal line is dropped unless keepHorizontal is set (a display list collecting
    // graphics data keeps them). Answers the edge, or null when it was dropped or the store is out of
    // records. With an outliner the segment is stroked instead (its outline goes where the outliner
    // puts it) and the answer is null.
    static REdge* addLine(SPOINT start, SPOINT end, RColor* fill, uint8_t rule, bool keepHorizontal, REdge** head,
        REdgeAllocator* allocator, StrokeOutliner* outliner = nullptr);
};

// A shape handed to the raster: its chain of edges and the chain of fills they reference, both
// owned by whoever built the list.
struct EEdgeList {
    REdge* edges = nullptr;
    RColor* colors = nullptr;
};

} // namespace tapestry

#pragma once

#include <cstdint>

namespace tapestry {

class RColor;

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
};

// A shape handed to the raster: its chain of edges and the chain of fills they reference, both
// owned by whoever built the list.
struct EEdgeList {
    REdge* edges = nullptr;
    RColor* colors = nullptr;
};

} // namespace tapestry

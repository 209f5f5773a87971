#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class RColor;
struct REdge;

// A quadratic Bezier segment with integer coordinates: the point at t is
// (1-t)^2 anchor1 + 2t(1-t) control + t^2 anchor2. A line has its control point at the midpoint of
// the anchors and isLine set; operations treat it as straight whatever the control point says.
// Distances use the octagonal approximation |dx| + |dy| - (min(|dx|, |dy|) >> 1).
struct QuadraticCurve {
    SPOINT anchor1;
    SPOINT control;
    SPOINT anchor2;
    uint8_t isLine;

    void set(SPOINT a1, SPOINT c, SPOINT a2);
    void setFromFloats(float a1x, float a1y, float cx, float cy, float a2x, float a2y);
    void initLine(SPOINT p1, SPOINT p2);
    void initLineFromFloats(float x1, float y1, float x2, float y2);

    // The bounds of the anchors, with a curve's control point included (minimum first).
    SRECT bounds() const;
    // The anchors' bounds with a curve's extremum on each axis included.
    void tightBounds(SRECT& out) const;
    // 0 for a line; else the distance of the control point from the chord's midpoint.
    int32_t flatness() const;
    // de Casteljau at 1/2 with arithmetic halving.
    void splitHalf(QuadraticCurve& out1, QuadraticCurve& out2) const;
    // de Casteljau at the 16.16 parameter t.
    void splitAt(int32_t t, QuadraticCurve& out1, QuadraticCurve& out2) const;
    void reversed(QuadraticCurve& out) const;
    void reverse();
    // How often a ray from the point towards +x crosses the curve (recursion depth from 0).
    uint16_t crossings(SPOINT point, int depth = 0) const;
    // Whether the stroker should halve the curve before offsetting it.
    bool needsStrokeSplit() const;
    // dst = the offset copy of src with anchors newStart and newEnd, its control point carried along
    // the shorter tangent and scaled by the ratio of the chords.
    static void offsetControl(QuadraticCurve& dst, const QuadraticCurve& src, SPOINT newStart, SPOINT newEnd);
};

// The octagonal distance of a vector and of two points.
int32_t octagonalLength(int32_t dx, int32_t dy);
int32_t octagonalDistance(SPOINT p, SPOINT q);

// Whether the point lies inside the shape of an edge list under the edges' fill rules. Uses the
// fills' visible bytes as hit counters and leaves them 0.
bool hitTestEdges(const REdge* edges, RColor* colours, SPOINT point);

} // namespace tapestry

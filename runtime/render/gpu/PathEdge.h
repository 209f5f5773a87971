#pragma once

#include <cstdint>

namespace tapestry {

// One edge of a GPU shape path: a straight segment or a quadratic curve in integer shape units
// (twips). Every operation here works without allocating; comparisons the fill sweep relies on are
// exact for any 32-bit coordinates (products of coordinate differences are formed in 128 bits, so
// drawing content spanning the whole 32-bit range orders as exactly as shape records do).
struct PathEdge {
    enum Flag : uint16_t {
        kStraight = 0x01,
        kStroked = 0x02,
        // Reversed relative to the drawing direction (caps and joins read it).
        kReversed = 0x04,
        kStartCap = 0x08,
        kEndCap = 0x10,
        // Counted -1 by the non-zero winding rule.
        kWindingReversed = 0x20,
        // The two reversal bits always change together.
        kReversalPair = kReversed | kWindingReversed,
    };
    // The most points one edge flattens to, and the room a caller reserves for the two sides of a
    // stroked edge.
    static constexpr int kMaxFlattenedPoints = 256;
    static constexpr int kReservedPoints = 512;
    static constexpr int kFlattenDepth = 7;

    int32_t x0 = 0, y0 = 0;
    int32_t x1 = 0, y1 = 0;
    int32_t cx = 0, cy = 0;
    uint16_t flags = 0;
    // Flattened points of the edge (for a stroked edge: of one side of its ribbon) and the first of
    // them in the shape path's vertex array.
    uint16_t pointCount = 0;
    int32_t firstVertex = 0;

    static PathEdge line(int32_t ax, int32_t ay, int32_t bx, int32_t by);
    static PathEdge curve(int32_t ax, int32_t ay, int32_t controlX, int32_t controlY, int32_t bx, int32_t by);

    bool isStraight() const { return flags & kStraight; }

    // Swaps the ends (and toggles the reversal pair) so that x0 <= x1 and vertical edges run towards
    // growing y.
    void orient();
    // True for a curve that is really a straight segment.
    bool isDegenerateCurve() const;
    // -1, 0 or +1: the side of the edge's chord the point lies on.
    int side(int32_t px, int32_t py) const;
    // Splits at the x (y) extremum: 1 with this edge the first piece and `second` the second one,
    // 0 when the curve is already monotone (its control coordinate then snaps to an end).
    int splitAtXExtremum(PathEdge& second, bool wide);
    int splitAtYExtremum(PathEdge& second, bool wide);
    // Splits at t (16.16, 1 to 0xffff).
    void splitAt(PathEdge& second, int32_t t, bool wide);

    // y of an x-monotone edge at x (the end's y outside the edge).
    int32_t yAtX(int32_t x) const;
    float yAtXFloat(int32_t x) const;
    // y at x and the direction there.
    int32_t tangentAtX(int32_t x, int64_t& dx, int64_t& dy) const;
    // The vector from the start to the point at t = 1/16 in whole units.
    void startDirection(int64_t& dx, int64_t& dy) const;
    void pointAt(double t, double& x, double& y) const;

    // Writes (x, y) pairs within the squared tolerance; answers the number of floats written.
    int flatten(float* out, float tolerance, int depth = kFlattenDepth) const;
    // The same points with one unnormalised normal per point.
    int flattenWithNormals(float* points, float* normals, float tolerance, int depth = kFlattenDepth) const;
};

// Splits an edge at its x extremum and then at the y extremum of each piece (only where the control
// point lies outside the ends' range) and orients the pieces: answers their count (1 to 4).
int splitIntoMonotonePieces(const PathEdge& edge, PathEdge out[4], bool wide);

// The points (up to four (x, y) pairs) where two oriented, monotone edges of one edge array cross;
// the answer does not depend on the argument order.
int intersectEdges(const PathEdge& a, const PathEdge& b, double out[8]);

} // namespace tapestry

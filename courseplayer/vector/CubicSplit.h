#pragma once

#include <vector>

// One cubic Bezier segment approximated by quadratic segments, for drawing surfaces that only
// offer quadratic curves: halved at t = 0.5 until each half is flat enough, or a fixed number of
// times.
namespace tapestry::vector {

struct CubicSegment {
    double anchorAX = 0, anchorAY = 0, anchorBX = 0, anchorBY = 0;
    double controlAX = 0, controlAY = 0, controlBX = 0, controlBY = 0;
};

struct QuadPoint {
    double x = 0, y = 0;
};

// The largest squared distance allowed between a control point and the line that the quadratic
// approximation follows.
inline constexpr double kCubicFlatness = 1;
// Adaptive splitting stops at this level (at most eight pieces).
inline constexpr int kAdaptiveSplitLevels = 3;
// The halving count stops at this depth: a segment with a coordinate that is not finite never
// becomes flat.
inline constexpr int kSplitCountDepth = 32;

// The squared distance of (px, py) from the line through (x1, y1) and (x2, y2); not a number when
// the two line points are equal.
double squaredLineDistance(double x1, double y1, double x2, double y2, double px, double py);
// The control point of the single quadratic that approximates the cubic.
QuadPoint quadControlPoint(const CubicSegment& c);
// Whether the single quadratic is too coarse (a control point farther than the limit from the line
// from its anchor to the quadratic's control point).
bool needsSplit(const CubicSegment& c, double limit = kCubicFlatness);
// The two halves at t = 0.5.
void halve(const CubicSegment& c, CubicSegment& first, CubicSegment& second);
// Non-adaptive: 2^level equal pieces. Adaptive: halved where not flat, from `level` up to the limit.
// `limit` is the segment's own flatness limit; the halves are new segments, which judge themselves by
// the default one.
std::vector<CubicSegment> splitCurve(
    const CubicSegment& c, bool adaptive, int level = 0, double limit = kCubicFlatness);
// How many times the first half has to be halved until it is flat, at most kSplitCountDepth; the
// halves judge themselves by the default limit, as in splitCurve.
int splitCount(const CubicSegment& c, double limit = kCubicFlatness);

} // namespace tapestry::vector

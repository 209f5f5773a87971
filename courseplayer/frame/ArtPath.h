#pragma once

#include <vector>

// The outlines of the frame's vector chrome as plain paths: rounded rectangles (all corners or a
// chosen set), rounded rings, a rectangle with a rounded hole, ring segments and pie slices. Each
// path starts with its move; the drawing code sets the fill up after that move and ends the fill
// after the last step. Angles are radians growing clockwise on screen (y down).
namespace tapestry::frame::art {

struct Step {
    enum Kind { Move, Line, Curve };
    Kind kind;
    double x;
    double y;
    // The control point of a curve.
    double cx = 0;
    double cy = 0;
};
using Path = std::vector<Step>;

// One arc step of the ring segments: a full turn takes sixteen of them.
inline constexpr double kCirclePie = 0.3925;
// The angle added to an end angle until it passes the start (a little short of a full turn).
inline constexpr double kTurn = 6.28;
// The seam where the outer and inner outlines of a ring meet.
inline constexpr double kSeam = 0.01;

struct Corners {
    bool topLeft = true;
    bool topRight = true;
    bool bottomLeft = true;
    bool bottomRight = true;
};

Path roundRect(double x, double y, double w, double h, double radius);
Path roundCornerRect(double x, double y, double w, double h, Corners corners, double radius);
// A band `border` wide along the edge; the inner outline runs the other way and meets the outer one
// in a seam at the top middle, so the inside stays empty.
Path roundBorder(double x, double y, double w, double h, Corners corners, double radius, double border);
Path roundDonut(double x, double y, double w, double h, double radius, double holeX, double holeY, double holeWidth,
    double holeHeight, double holeRadius);
// The radius of the inner outline of a ring.
double innerRadius(double w, double h, double radius, double border);
// A ring segment from `start` to `end` with outer radius `radius` and the given thickness (a pie
// slice when the thickness is the radius). Empty for an angle that is not finite or so large that
// the arc steps would not advance.
Path ringSegment(double cx, double cy, double start, double end, double radius, double thickness);
// One curve from the arc point at `start` (the pen) to the arc point at `end`, through the arc
// point of the middle angle.
Step offsetCurve(double cx, double cy, double start, double end, double radius);

} // namespace tapestry::frame::art

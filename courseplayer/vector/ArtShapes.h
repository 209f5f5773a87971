#pragma once

#include <cstdint>
#include <vector>

// The outlines of the art library's filled shapes (circles, rounded rectangles, pills and their
// framed forms) as a list of drawing steps: plain C++, so that the geometry is read without a
// Graphics. `qxArt` walks the steps into a script Graphics and applies the fill at the `Fill` step.
namespace tapestry::vector::art {

// The angle of one curve step of a half circle, in radians, as the course content writes it.
inline constexpr double kCirclePie = 0.3925;
inline constexpr int32_t kCirclePrecision = 8;
// The half-circle angles (two-decimal approximations, used as written).
inline constexpr double kQuarter = 1.57;
inline constexpr double kThreeQuarters = 4.71;
inline constexpr double kFiveQuarters = 7.85;

struct Step {
    enum Kind { NoOutline, Move, Line, Curve, Circle, Fill, EndFill } kind;
    double cx = 0; // curve control point
    double cy = 0;
    double x = 0; // end point, circle centre, or the left of the fill's gradient box
    double y = 0;
    double w = 0; // the gradient box's width and height, or the circle's radius in w
    double h = 0;
    bool optional = false; // a Fill step that is passed over when there is no fill
};

using Path = std::vector<Step>;

struct Corners {
    bool topLeft = true;
    bool topRight = true;
    bool bottomLeft = true;
    bool bottomRight = true;
};

// The quadratic step that stands for the arc from `start` to `end` around (cx, cy): it passes
// through the arc's middle point and ends on the arc's end point.
Step offsetCurve(double cx, double cy, double start, double end, double radius);
// Half-circle stepping by kCirclePie, upwards when start < end, else downwards; the last step ends on
// `end` exactly.
void arcSteps(Path& path, double cx, double cy, double start, double end, double radius);

Path fillCircle(int32_t x, int32_t y, int32_t radius);
Path roundFillRect(double x, double y, double w, double h, int32_t radius);
Path roundBorderFill(int32_t x, int32_t y, int32_t w, int32_t h, int32_t radius, int32_t border);
// Empty when the radius is not 0 and there is no fill (nothing is drawn then); with radius 0 the
// plain rounded rectangle at the truncated position.
Path roundCornerFillRect(double x, double y, double w, double h, Corners corners, int32_t radius, bool hasFill);
Path roundCornerBorderFill(double x, double y, double w, double h, Corners corners, int32_t radius, int32_t border);
Path pillFill(int32_t x, int32_t y, int32_t w, int32_t h);
Path pillBorderFill(int32_t x, int32_t y, int32_t w, int32_t h, int32_t border);

// The edge of a callout that carries its arrow.
enum class ArrowEdge { Top, Bottom, Left, Right };
// A rounded box with an arrow of `arrowLength` on one edge, its tip `arrowPos` along that edge from
// the box's corner. (x, y, w, h) is the shape's corner and the box's size: the box lies after the
// arrow on the top and left edges (at y + arrowLength or x + arrowLength), at (x, y) otherwise. The
// arrow's base is as wide as the arrow is long and is held between the rounded corners; its tip
// may lie anywhere along the edge.
Path captionFill(
    double x, double y, double w, double h, int32_t radius, double arrowPos, double arrowLength, ArrowEdge edge);

// The inner radius of a frame: radius − border, no more than half the height, then no more than
// half the width (both floored), and not below 0.
int32_t innerRadius(int32_t radius, int32_t border, double w, double h);

} // namespace tapestry::vector::art

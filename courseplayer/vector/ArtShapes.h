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

// A callout: a rounded box with a triangular tail on one side (ArtCallouts.cpp). The side is named
// after where the box stands against the tail's tip: a top callout's tail hangs from its bottom
// edge. (x, y) is the whole figure's top-left corner, (w, h) the box's size; the box stands after
// the tail on a bottom callout (at y + t) and a right one (at x + t). p is the tail's place along
// its edge from the box's left or top edge, t its width at the base and its length.
enum class CalloutBox { Top, Bottom, Left, Right };
struct Callout {
    double x = 0, y = 0, w = 0, h = 0;
    double radius = 0;
    double p = 0, t = 0;
};
// The filled callout: the radius is raised to 0, the tail's feet are kept on the edge and the tail
// is shortened to fit it.
Path calloutFill(const Callout& c, CalloutBox box);
// The framed callout, a frame `border` wide whose inside is left empty; nothing is clamped.
Path calloutBorderFill(const Callout& c, CalloutBox box, double border);

// The inner radius of a frame: radius − border, no more than half the height, then no more than
// half the width (both floored), and not below 0.
int32_t innerRadius(int32_t radius, int32_t border, double w, double h);

} // namespace tapestry::vector::art

// The art library's filled outlines as drawing steps. Every path runs clockwise on screen (y down)
// from its first point; a framed form adds an inner contour that runs the other way and joins the
// outer one by a seam 0.01 wide at the top centre, so that only the frame is filled.

#include "courseplayer/vector/ArtShapes.h"

#include <algorithm>
#include <cmath>

namespace tapestry::vector::art {

namespace {

// The script's conversion of a Number to a 32-bit integer: truncation, wrap-around, 0 for NaN and
// the infinities.
int32_t toInt(double v)
{
    // NaN and the infinities must leave here, since fmod and the cast below have no defined
    // integer result for them.
    if (!std::isfinite(v))
        return 0;
    double t = std::trunc(v);
    // fmod keeps the sign of t, so a negative remainder is lifted by 2^32 to fit the unsigned
    // cast. 3000000000 comes out as -1294967296, and -1 as -1.
    double m = std::fmod(t, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

// Rounding to the nearest integer, halves upwards.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

Step move(double x, double y) { return { Step::Move, 0, 0, x, y }; }
Step line(double x, double y) { return { Step::Line, 0, 0, x, y }; }
Step curve(double cx, double cy, double x, double y) { return { Step::Curve, cx, cy, x, y }; }
// The pill forms set `optional`; the other forms leave it false.
Step fillBox(double x, double y, double w, double h, bool optional = false)
{
    return { Step::Fill, 0, 0, x, y, w, h, optional };
}
Step noOutline() { return { Step::NoOutline }; }
Step endFill() { return { Step::EndFill }; }

// The four corners of a rounded rectangle from the top edge round, after the pen is at (x + r, y).
void outerCorners(Path& p, double x, double y, double w, double h, double r)
{
    // Each corner is a single quadratic curve with the square corner as its control point. The
    // last one ends at (x + r, y), so a caller whose path began elsewhere must draw on to its own
    // start.
    p.push_back(line(x + w - r, y));
    p.push_back(curve(x + w, y, x + w, y + r));
    p.push_back(line(x + w, y + h - r));
    p.push_back(curve(x + w, y + h, x + w - r, y + h));
    p.push_back(line(x + r, y + h));
    p.push_back(curve(x, y + h, x, y + h - r));
    p.push_back(line(x, y + r));
    p.push_back(curve(x, y, x + r, y));
}

// Top-right, bottom-right, bottom-left and top-left, each rounded only when its flag is set.
void chosenCorners(Path& p, double x, double y, double w, double h, Corners c, double r)
{
    // The pen finishes at (x + r, y), or at (x, y) when the top left corner is square. A caller
    // has to start at the matching point or add a closing line.
    if (c.topRight) {
        p.push_back(line(x + w - r, y));
        p.push_back(curve(x + w, y, x + w, y + r));
    } else {
        p.push_back(line(x + w, y));
    }
    if (c.bottomRight) {
        p.push_back(line(x + w, y + h - r));
        p.push_back(curve(x + w, y + h, x + w - r, y + h));
    } else {
        p.push_back(line(x + w, y + h));
    }
    if (c.bottomLeft) {
        p.push_back(line(x + r, y + h));
        p.push_back(curve(x, y + h, x, y + h - r));
    } else {
        p.push_back(line(x, y + h));
    }
    if (c.topLeft) {
        p.push_back(line(x, y + r));
        p.push_back(curve(x, y, x + r, y));
    } else {
        p.push_back(line(x, y));
    }
}

// The inner contour of a frame, anticlockwise from the seam, then back up the seam to the top.
void innerContour(Path& p, double x, double y, double w, double h, double half, double b, Corners c, double ri)
{
    // The pen must already be at (x + half, y), so that this line runs straight down the seam. An
    // unflagged corner goes to the plain inset corner and ignores ri.
    p.push_back(line(x + half, y + b));
    if (c.topLeft) {
        p.push_back(line(x + b + ri, y + b));
        p.push_back(curve(x + b, y + b, x + b, y + b + ri));
    } else {
        p.push_back(line(x + b, y + b));
    }
    if (c.bottomLeft) {
        p.push_back(line(x + b, y + h - b - ri));
        p.push_back(curve(x + b, y + h - b, x + b + ri, y + h - b));
    } else {
        p.push_back(line(x + b, y + h - b));
    }
    if (c.bottomRight) {
        p.push_back(line(x + w - b - ri, y + h - b));
        p.push_back(curve(x + w - b, y + h - b, x + w - b, y + h - b - ri));
    } else {
        p.push_back(line(x + w - b, y + h - b));
    }
    if (c.topRight) {
        p.push_back(line(x + w - b, y + b + ri));
        p.push_back(curve(x + w - b, y + b, x + w - b - ri, y + b));
    } else {
        p.push_back(line(x + w - b, y + b));
    }
    p.push_back(line(x + half + 0.01, y + b));
    p.push_back(line(x + half + 0.01, y));
}

} // namespace

// The inner radius is the outer one less the border, held to half the height and half the width
// and never below 0. Radius 12 with border 2 in a 100 by 15 box gives 10, which is cut to
// floor(7.5) = 7.
int32_t innerRadius(int32_t radius, int32_t border, double w, double h)
{
    // Subtracting as doubles keeps extreme radius and border values from overflowing int32.
    int32_t ri = toInt(static_cast<double>(radius) - border);
    if (ri > h * 0.5)
        ri = toInt(std::floor(h * 0.5));
    if (w * 0.5 < ri)
        ri = toInt(std::floor(w * 0.5));
    return ri < 0 ? 0 : ri;
}

// The control point is twice the arc's midpoint less the mean of its two ends, which makes the
// quadratic curve pass through the arc's midpoint. For radius 10 from 0 to a quarter turn about
// the origin, that is 14.14 - 5 = 9.14 on both axes. The start point is not part of the step, so
// the pen must already be there.
Step offsetCurve(double cx, double cy, double start, double end, double radius)
{
    double m = (start + end) * 0.5;
    double controlX = 2 * radius * std::cos(m) - (radius * std::cos(end) + radius * std::cos(start)) * 0.5 + cx;
    double controlY = 2 * radius * std::sin(m) - (radius * std::sin(end) + radius * std::sin(start)) * 0.5 + cy;
    return curve(controlX, controlY, cx + radius * std::cos(end), cy + radius * std::sin(end));
}

// The arc is cut into pieces of kCirclePie, the last taking what remains. The order of start and
// end sets the direction: a growing angle runs clockwise on screen, a falling one anticlockwise.
// Equal angles take the second branch and give one curve that ends at that angle's point.
void arcSteps(Path& path, double cx, double cy, double start, double end, double radius)
{
    double a = start;
    if (start < end) {
        double z = a + kCirclePie;
        // The strict comparison leaves the final piece to the step after the loop, so the arc
        // finishes on `end` itself and not on a sum of pieces.
        while (z < end) {
            path.push_back(offsetCurve(cx, cy, a, z, radius));
            a = a + kCirclePie;
            z = a + kCirclePie;
        }
        if (a <= end)
            path.push_back(offsetCurve(cx, cy, a, end, radius));
    } else {
        double z = a - kCirclePie;
        while (z > end) {
            path.push_back(offsetCurve(cx, cy, a, z, radius));
            a = a - kCirclePie;
            z = a - kCirclePie;
        }
        if (a >= end)
            path.push_back(offsetCurve(cx, cy, a, end, radius));
    }
}

Path fillCircle(int32_t x, int32_t y, int32_t radius)
{
    // The gradient box's corner is the circle's centre, as the routine has always drawn it.
    double r = radius;
    return { noOutline(), fillBox(x, y, 2 * r, 2 * r), { Step::Circle, 0, 0, double(x), double(y), r, 0 }, endFill() };
}

// The path starts where outerCorners finishes, so it closes without another line. Radius 0 reduces
// each corner curve to a point and leaves a plain rectangle.
Path roundFillRect(double x, double y, double w, double h, int32_t radius)
{
    double r = radius;
    Path p { noOutline(), move(x + r, y), fillBox(x, y, w, h) };
    outerCorners(p, x, y, w, h, r);
    p.push_back(endFill());
    return p;
}

Path roundBorderFill(int32_t xi, int32_t yi, int32_t wi, int32_t hi, int32_t radius, int32_t border)
{
    double x = xi, y = yi, w = wi, h = hi, r = radius, b = border;
    double half = roundHalfUp(w * 0.5);
    double ri = innerRadius(radius, border, w, h);
    Path p { noOutline(), move(x + half + 0.01, y), fillBox(x, y, w, h) };
    outerCorners(p, x, y, w, h, r);
    // outerCorners stops at x + r, so this line brings the pen to the seam, where innerContour
    // expects it.
    p.push_back(line(x + half, y));
    innerContour(p, x, y, w, h, half, b, Corners {}, ri);
    p.push_back(endFill());
    return p;
}

Path roundCornerFillRect(double x, double y, double w, double h, Corners c, int32_t radius, bool hasFill)
{
    // This comes before the fill test, so radius 0 yields a path even when hasFill is false. It
    // also cuts x and y to integers, 3.7 becoming 3, while w and h keep their fractions.
    if (radius == 0)
        return roundFillRect(toInt(x), toInt(y), w, h, 0);
    if (!hasFill)
        return {};
    double r = radius;
    // The first point depends on the top left flag so that it meets the point where chosenCorners
    // ends.
    Path p { noOutline(), c.topLeft ? move(x + r, y) : move(x, y), fillBox(x, y, w, h) };
    chosenCorners(p, x, y, w, h, c, r);
    p.push_back(endFill());
    return p;
}

Path roundCornerBorderFill(double x, double y, double w, double h, Corners c, int32_t radius, int32_t border)
{
    double r = radius, b = border;
    double half = roundHalfUp(w * 0.5);
    double ri = innerRadius(radius, border, w, h);
    Path p { noOutline(), move(x + half + 0.01, y), fillBox(x, y, w, h) };
    chosenCorners(p, x, y, w, h, c, r);
    // Whichever top left corner was drawn, this runs along the top edge to the seam; the same
    // flags then shape the inner corners.
    p.push_back(line(x + half, y));
    innerContour(p, x, y, w, h, half, b, c, ri);
    p.push_back(endFill());
    return p;
}

Path pillFill(int32_t xi, int32_t yi, int32_t wi, int32_t hi)
{
    double x = xi, y = yi, w = wi, h = hi;
    double hr = h * 0.5;
    Path p { noOutline(), move(x + hr, y), fillBox(x, y, w, h, true), line(x + w - hr, y) };
    // The right end runs from the top through the right to the bottom. Ending at kFiveQuarters and
    // not kQuarter keeps end above start, which makes arcSteps go clockwise.
    arcSteps(p, x + w - hr, y + hr, kThreeQuarters, kFiveQuarters, hr);
    p.push_back(line(x + hr, y + h));
    arcSteps(p, x + hr, y + hr, kQuarter, kThreeQuarters, hr);
    p.push_back(endFill());
    return p;
}

Path pillBorderFill(int32_t xi, int32_t yi, int32_t wi, int32_t hi, int32_t border)
{
    double x = xi, y = yi, w = wi, h = hi, b = border;
    double hr = h * 0.5;
    double half = roundHalfUp(w * 0.5);
    // The inner ends share the outer centres with a radius smaller by the border, cut to an
    // integer: h = 30 and b = 2 give 13, h = 25 gives 10.
    int32_t rin = toInt(hr - b);
    if (hr < rin)
        rin = toInt(std::floor(hr));
    if (w * 0.5 < rin)
        rin = toInt(std::floor(w * 0.5));
    double ri = rin < 0 ? 0 : rin;
    Path p { noOutline(), move(x + half + 0.01, y), fillBox(x, y, w, h, true), line(x + w - hr, y) };
    arcSteps(p, x + w - hr, y + hr, kThreeQuarters, kFiveQuarters, hr);
    p.push_back(line(x + hr, y + h));
    arcSteps(p, x + hr, y + hr, kQuarter, kThreeQuarters, hr);
    p.push_back(line(x + half, y));
    p.push_back(line(x + half, y + b));
    // With h = 30 and b = 2 this reaches x + 15, directly above the left centre, where the inner
    // arc starts.
    p.push_back(line(x + b + ri, y + b));
    // Start and end are swapped against the outer arcs, so both inner ends run anticlockwise.
    arcSteps(p, x + hr, y + hr, kThreeQuarters, kQuarter, ri);
    p.push_back(line(x + w - b - ri, y + h - b));
    arcSteps(p, x + w - hr, y + hr, kFiveQuarters, kThreeQuarters, ri);
    p.push_back(line(x + half + 0.01, y + b));
    p.push_back(line(x + half + 0.01, y));
    p.push_back(endFill());
    return p;
}

} // namespace tapestry::vector::art

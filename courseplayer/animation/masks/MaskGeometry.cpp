// The figures of the scaled-shape, wipe and band masks. The scaled shapes share one scheme: the
// scale s is p, or 1 - p for an inverse direction; hole mode (exactly one of exit and inverse)
// fills R minus the shape scaled by s about R's centre, otherwise the scaled shape itself.

#include "courseplayer/animation/masks/MaskGeometry.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace tapestry::animation::masks {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Scheme {
    double s;
    bool hole;
};
// An entrance with p = 0.25 draws the shape at 0.25, or for an inverse direction fills around a
// hole of 0.75 that closes. An exit does the opposite: a hole of 0.25 that grows, or for an
// inverse direction a shape of 0.75 that shrinks.
Scheme schemeOf(double p, bool exit, bool inverse) { return { inverse ? 1 - p : p, exit != inverse }; }

// Does not close the figure: callers repeat the first point, or carry on drawing from the last
// one.
void outline(MaskCanvas& canvas, std::initializer_list<std::pair<double, double>> points)
{
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            canvas.moveTo(x, y);
        else
            canvas.lineTo(x, y);
        first = false;
    }
}

} // namespace

MaskRect scaledMaskRect(const MaskRect& rect, double scaleX, double scaleY)
{
    // NaN is unequal even to itself, so only isnan can detect it.
    if (std::isnan(scaleY))
        scaleY = scaleX;
    MaskRect out = rect;
    // Inflating by a negative amount shrinks both sides equally: width 200 at scale 0.25 gives
    // -75, so x moves right by 75 and the width becomes 50. A scale above 1 enlarges the
    // rectangle.
    out.inflate(-(1 - scaleX) * rect.width / 2, -(1 - scaleY) * rect.height / 2);
    return out;
}

void drawPlus(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    Scheme m = schemeOf(p, exit, direction == u"in");
    MaskRect s = scaledMaskRect(r, m.s, NAN);
    if (!m.hole) {
        // A single outline round both arms, so the centre is not covered twice as it would be by
        // two crossing bars.
        outline(canvas,
            { { s.left(), r.top() }, { s.right(), r.top() }, { s.right(), s.top() }, { r.right(), s.top() },
                { r.right(), s.bottom() }, { s.right(), s.bottom() }, { s.right(), r.bottom() },
                { s.left(), r.bottom() }, { s.left(), s.bottom() }, { r.left(), s.bottom() }, { r.left(), s.top() },
                { s.left(), s.top() }, { s.left(), r.top() } });
    } else {
        // What the arms leave uncovered is the four corner rectangles.
        canvas.drawRect(r.left(), r.top(), s.left() - r.left(), s.top() - r.top());
        canvas.drawRect(s.right(), r.top(), r.right() - s.right(), s.top() - r.top());
        canvas.drawRect(s.right(), s.bottom(), r.right() - s.right(), r.bottom() - s.bottom());
        canvas.drawRect(r.left(), s.bottom(), s.left() - r.left(), r.bottom() - s.bottom());
    }
    canvas.endFill();
}

void drawBox(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    Scheme m = schemeOf(p, exit, direction == u"in");
    MaskRect s = scaledMaskRect(r, m.s, NAN);
    if (!m.hole) {
        canvas.drawRect(s.x, s.y, s.width, s.height);
    } else {
        // Four strips laid like a pinwheel, each taking one corner, so none overlap. For a 100 by
        // 100 R and s = 0.5 each covers 75 by 25, together 7500, which is R less the 50 by 50
        // hole.
        canvas.drawRect(r.left(), r.top(), s.right() - r.left(), s.top() - r.top());
        canvas.drawRect(s.right(), r.top(), r.right() - s.right(), s.bottom() - r.top());
        canvas.drawRect(s.left(), s.bottom(), r.right() - s.left(), r.bottom() - s.bottom());
        canvas.drawRect(r.left(), s.top(), s.left() - r.left(), r.bottom() - s.top());
    }
    canvas.endFill();
}

// Leaves the fill open; the caller ends it.
void drawEllipseHole(MaskCanvas& canvas, const MaskRect& r, double cx, double cy, double rx, double ry)
{
    // Pushes the control points out so that the middle of each 45 degree curve lies on the
    // ellipse: half the cosine from the end points plus half of f makes exactly 1.
    const double f = 2 - std::cos(kPi / 8);
    // Curve k runs from (k - 1) * 45 to k * 45 degrees, so the pen must already stand at the start
    // of the first one.
    auto curves = [&](int from, int to) {
        for (int k = from; k <= to; ++k) {
            double a = k * kPi / 4;
            canvas.curveTo(cx + f * rx * std::cos(a - kPi / 8), cy + f * ry * std::sin(a - kPi / 8),
                cx + rx * std::cos(a), cy + ry * std::sin(a));
        }
    };
    outline(canvas,
        { { r.left(), cy }, { r.left(), r.bottom() }, { r.right(), r.bottom() }, { r.right(), cy }, { cx + rx, cy } });
    // With y growing downwards, angles 0 to 180 degrees trace the lower half, from the right tip
    // to the left.
    curves(1, 4);
    canvas.lineTo(r.left(), cy);
    outline(canvas,
        { { r.right(), cy }, { r.right(), r.top() }, { r.left(), r.top() }, { r.left(), cy }, { cx - rx, cy } });
    curves(5, 8);
    canvas.lineTo(r.right(), cy);
}

void drawCircle(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    Scheme m = schemeOf(p, exit, direction == u"in");
    MaskRect s = scaledMaskRect(r, m.s, NAN);
    // Zero or negative scales skip the widening below, so at s = 0 the ellipse has no extent and
    // hole mode fills all of R.
    if (m.s > 0) {
        double hh = m.s * r.height / 2, hw = m.s * r.width / 2;
        // Half the diagonal of the scaled rectangle. The half axes become k and 2a - k, the longer
        // side getting the latter: halves of 30 and 40 give a = 50, k = 40 and half axes 40 and
        // 60. When the halves differ by less than a tenth of a, k follows their ratio instead, and
        // a square yields a circle through its corners.
        double a = std::sqrt(hh * hh + hw * hw);
        if (hh > hw) {
            double k = 0.1 * a > std::fabs(hh - hw) ? (hw / hh) * a : 0.8 * a;
            s.inflate(k - hw, 2 * a - k - hh);
        } else {
            double k = std::fabs(hh - hw) < 0.1 * a ? (hh / hw) * a : 0.8 * a;
            s.inflate(2 * a - k - hw, k - hh);
        }
    }
    if (m.hole)
        drawEllipseHole(canvas, r, s.x + s.width / 2, s.y + s.height / 2, s.width / 2, s.height / 2);
    else if (m.s != 1)
        canvas.drawEllipse(s.x, s.y, s.width, s.height);
    else {
        // At exactly full scale a rectangle 5 units larger on every side replaces the ellipse,
        // which can miss the corners of R.
        s.inflate(5, 5);
        canvas.drawRect(s.x, s.y, s.width, s.height);
    }
    canvas.endFill();
}

void drawDiamond(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    Scheme m = schemeOf(p, exit, direction == u"in");
    double cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    // The tips reach s times the full width and height from the centre, not half: they touch the
    // edges of R at s = 0.5, and only s = 1 covers its corners.
    double dl = cx - m.s * r.width, dr = cx + m.s * r.width, dt = cy - m.s * r.height, db = cy + m.s * r.height;
    if (!m.hole) {
        outline(canvas, { { cx, dt }, { dr, cy }, { cx, db }, { dl, cy }, { cx, dt } });
    } else {
        // The surround is drawn as one closed piece per quadrant, meeting along the centre lines.
        outline(canvas,
            { { r.left(), r.top() }, { cx, r.top() }, { cx, dt }, { dl, cy }, { r.left(), cy },
                { r.left(), r.top() } });
        outline(canvas,
            { { cx, r.top() }, { r.right(), r.top() }, { r.right(), cy }, { dr, cy }, { cx, dt }, { cx, r.top() } });
        outline(canvas,
            { { r.right(), cy }, { r.right(), r.bottom() }, { cx, r.bottom() }, { cx, db }, { dr, cy },
                { r.right(), cy } });
        outline(canvas,
            { { r.left(), cy }, { dl, cy }, { cx, db }, { cx, r.bottom() }, { r.left(), r.bottom() },
                { r.left(), cy } });
    }
    canvas.endFill();
}

void drawSplit(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    bool vertical = direction == u"verticalin" || direction == u"verticalout";
    Scheme m = schemeOf(p, exit, direction == u"verticalin" || direction == u"horizontalin");
    // Only one axis is scaled, so the band keeps the full height when vertical and the full width
    // otherwise.
    MaskRect s = vertical ? scaledMaskRect(r, m.s, 1) : scaledMaskRect(r, 1, m.s);
    if (!m.hole) {
        canvas.drawRect(s.x, s.y, s.width, s.height);
    } else {
        // Both strips have the same size: width 200 at s = 0.25 leaves 75 on each side. The
        // unscaled axis keeps its full length, so the second strip's offset from the far corner
        // works for either orientation.
        double w = vertical ? s.left() - r.left() : r.width;
        double h = vertical ? r.height : s.top() - r.top();
        canvas.drawRect(r.left(), r.top(), w, h);
        canvas.drawRect(r.right() - w, r.bottom() - h, w, h);
    }
    canvas.endFill();
}

void drawWipe(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    double q = exit ? 1 - p : p;
    MaskRect f = r;
    if (direction == u"frombottom" || direction == u"fromtop") {
        f.height = q * r.height;
        // An exit holds the fill at the edge opposite to an entrance, so the clearing starts at
        // the named side: "frombottom" at p = 0.25 keeps the top 75 of 100. An unknown direction
        // is treated as "fromleft" on entrance.
        if ((direction == u"frombottom" && !exit) || (direction == u"fromtop" && exit))
            f.y = r.bottom() - f.height;
    } else {
        f.width = q * r.width;
        if ((direction == u"fromright" && !exit) || (direction == u"fromleft" && exit))
            f.x = r.right() - f.width;
    }
    canvas.drawRect(f.x, f.y, f.width, f.height);
    canvas.endFill();
}

void drawBlinds(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    // On exit each blind shrinks back towards its own left or top edge. With a width of 600 and p
    // = 0.25, an entrance fills the first 25 of every 100.
    double q = exit ? 1 - p : p;
    const int n = NUM_OF_BLINDS;
    for (int i = 0; i < n; ++i) {
        if (direction == u"vertical")
            canvas.drawRect(r.left() + i * r.width / n, r.top(), q * r.width / n, r.height);
        else
            canvas.drawRect(r.left(), r.top() + i * r.height / n, r.width, q * r.height / n);
    }
    canvas.endFill();
}

void drawComb(MaskCanvas& canvas, const MaskRect& r, double p, bool exit, const std::u16string& direction)
{
    double q = exit ? 1 - p : p;
    const int n = NUM_OF_TEETH;
    for (int i = 0; i < n; ++i) {
        if (direction == u"vertical") {
            double w = r.width / n, h = q * r.height;
            // Even teeth hang from the top and odd ones rise from the bottom; at q = 1 they join
            // to cover R.
            canvas.drawRect(r.left() + i * w, (i % 2) ? r.bottom() - h : r.top(), w, h);
        } else {
            double w = q * r.width, h = r.height / n;
            canvas.drawRect((i % 2) ? r.right() - w : r.left(), r.top() + i * h, w, h);
        }
    }
    canvas.endFill();
}

} // namespace tapestry::animation::masks

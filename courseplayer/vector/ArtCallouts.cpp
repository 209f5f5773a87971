// The art library's callouts as drawing steps: a rounded box with a triangular tail on one edge,
// filled or framed. The tail's place along its edge decides whether it stands at the edge's near
// end (left or top), at its far end, or centred on the place; the filled forms keep the feet on
// the edge and shorten the tail to fit, the framed forms take the numbers as given.

#include "courseplayer/vector/ArtShapes.h"

#include <algorithm>
#include <cmath>

namespace tapestry::vector::art {

namespace {

namespace calloutsteps {

// Move and Line steps leave the two control-point slots at 0; a curve alone has a control point
// ahead of its end point.
Step moveStep(double x, double y) { return { Step::Move, 0, 0, x, y }; }
Step lineStep(double x, double y) { return { Step::Line, 0, 0, x, y }; }
Step curveStep(double cx, double cy, double x, double y) { return { Step::Curve, cx, cy, x, y }; }

// Which end of the tail edge the tail keeps to, if any.
enum class End { Near, Far, Centre };

// The tail along its edge of length s: n and f are the distances of its near foot from the near
// end and of its far foot from the far end; `tip` is the tip's distance from the near end.
struct Tail {
    // Only filledTail clamps these to the edge, and its shortening comes after the clamp; in the
    // framed forms they can lie off the edge.
    double n = 0, f = 0;
    // Some filled forms size a corner from these instead of from n and f. framedTail sets them
    // equal to n and f.
    double n0 = 0, f0 = 0; // the feet before the tail was shortened
    double t = 0; // the tail's length (and, but in the left form, its base)
    // In the filled forms t + shift stays equal to the length passed in, so a form that measures
    // from the unshortened tip's level adds shift to reach the new tip.
    double shift = 0; // how far the shortening moved the tip towards the box
    // This is a distance along the edge only; each form works out for itself how far the tip
    // stands out from the box.
    double tip = 0;
    End end = End::Centre;
};

// The lower bound is applied last, so a negative edge length gives 0.
double onEdge(double v, double s) { return std::max(0.0, std::min(v, s)); }

// The filled forms' tail. `lim` is the end tests' limit; the left form puts its far foot at
// n + t' from the near end; the top and bottom forms centre the tip on the unshortened half width.
Tail filledTail(double p, double t, double s, double lim, bool alongWidth, bool leftForm)
{
    // Take s = 100, t = 20 and lim = 20. At p = 50 the tail is centred: n = 40, f = 40, tip at 50.
    // At p = 10 it keeps to the near end: n = 10, f = 70, tip at 10, so its near side stands
    // square to the edge. At p = 95 it keeps to the far end: n = 75, f = 5, tip at 95.
    const double ht = t * 0.5;
    const bool far = p >= s - lim;
    const bool near = p <= lim;
    Tail tail;
    if (far) {
        tail.n = p - t;
        tail.f = s - p;
    } else if (near) {
        tail.n = p;
        tail.f = s - (t + p);
    } else {
        tail.n = p - ht;
        tail.f = s - (ht + p);
    }
    // The clamp comes before the shortening, so a place beyond the edge first has its feet pulled
    // onto it, and n0 and f0 remember that state.
    tail.n = tail.n0 = onEdge(tail.n, s);
    tail.f = tail.f0 = onEdge(tail.f, s);
    tail.t = t;
    // The base, laid off from the near foot, overruns the far end. Half the overrun comes off the
    // length and half off the foot, which brings n + t to exactly s. With s = 100, t = 20 and p =
    // 110, n is 90 and e is 5, leaving t = 15, n = 85 and shift = 5.
    if (tail.n + tail.t > s) {
        double e = (tail.n + tail.t - s) * 0.5;
        tail.t -= e;
        tail.n -= e;
        tail.shift += e;
    }
    // The same test from the far end uses the length already reduced above, so an edge shorter
    // than the tail can be corrected twice. With s = 10, t = 20 and p = 10 both feet start at 0;
    // the first step leaves t = 15, this one t = 12.5 and shift = 7.5.
    if (tail.f + tail.t > s) {
        double e = (tail.f + tail.t - s) * 0.5;
        tail.t -= e;
        tail.f -= e;
        tail.shift += e;
    }
    // This must agree with the point each form draws as its far foot: leftFill uses a.n + a.t, the
    // others measure a.f back from the far end.
    const double farFoot = leftForm ? tail.n + tail.t : s - tail.f;
    tail.end = near ? End::Near : far ? End::Far : End::Centre;
    if (near)
        tail.tip = tail.n;
    else if (far)
        tail.tip = farFoot;
    else
        tail.tip = alongWidth ? tail.n + ht : tail.n + tail.t * 0.5;
    return tail;
}

// The framed forms' tail: the frame width moves the end tests and the feet; no clamping.
Tail framedTail(double p, double t, double s, double b, double lim)
{
    // In all three cases n + f comes to s - t, so the outer base is t wide. At either end the
    // outer square side is set b beyond p, so that the inner contour's square side falls on p
    // itself. With s = 100, t = 20, b = 2 and p = 15 at the near end, n is 13 and the inner side
    // is drawn at n + b = 15.
    const double ht = t * 0.5;
    const bool far = p + b >= s - lim;
    const bool near = p - b <= lim;
    Tail tail;
    if (far) {
        tail.n = p - t + b;
        tail.f = s - p - b;
    } else if (near) {
        tail.n = p - b;
        tail.f = s - (p + t - b);
    } else {
        tail.n = p - ht;
        tail.f = s - (ht + p);
    }
    tail.n0 = tail.n;
    tail.f0 = tail.f;
    tail.t = t;
    tail.end = near ? End::Near : far ? End::Far : End::Centre;
    tail.tip = near ? tail.n : far ? s - tail.f : tail.n + ht;
    return tail;
}

// The tail hangs from the bottom edge, so the drawing is taller than h by the tail's length. The
// bottom edge is walked from right to left, which is why the far foot comes before the tip and the
// near foot after it.
Path topFill(const Callout& c, double r)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h;
    // The limit is the corner radius plus half the base, so the tail is centred only while both
    // feet clear the corners. With r = 10 and t = 20 that means p above 20 and below w - 20.
    Tail a = filledTail(c.p, c.t, w, r + c.t * 0.5, true, false);
    // A foot closer to the end than r shrinks that corner to its own distance, so the curve stops
    // at the foot and not past it: n = 4 with r = 10 gives a corner of 4. The start point lies at
    // least r from the right end, so the path opens and closes on the straight part of the top
    // edge.
    const double rn = std::min(a.n, r), rf = std::min(a.f, r), start = x + w - std::max(a.f, r);
    return { { Step::NoOutline }, moveStep(start, y), { Step::Fill, 0, 0, x, y, w, h }, lineStep(x + w - r, y),
        curveStep(x + w, y, x + w, y + r), lineStep(x + w, y + h - rf), curveStep(x + w, y + h, x + w - rf, y + h),
        lineStep(x + w - a.f, y + h), lineStep(x + a.tip, y + h + a.t), lineStep(x + a.n, y + h),
        lineStep(x + rn, y + h), curveStep(x, y + h, x, y + h - rn), lineStep(x, y + r), curveStep(x, y, x + r, y),
        lineStep(start, y), { Step::EndFill } };
}

// The tail points up from the top edge. The box is drawn from yb, the full tail length below y, so
// it stays in place when the tail is shortened.
Path bottomFill(const Callout& c, double r)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h, yb = c.y + c.t;
    Tail a = filledTail(c.p, c.t, w, r + c.t * 0.5, true, false);
    const double rn = std::min(a.n, r), rf = std::min(a.f0, r);
    // Because yb lies the unshortened length below y, the tip goes to y + a.shift. A tail of 20
    // cut to 15 has its tip at y + 5, which is 15 above the edge.
    return { { Step::NoOutline }, moveStep(x + w - a.f, yb), { Step::Fill, 0, 0, x, y, w, h }, lineStep(x + w - rf, yb),
        curveStep(x + w, yb, x + w, yb + rf), lineStep(x + w, yb + h - r), curveStep(x + w, yb + h, x + w - r, yb + h),
        lineStep(x + r, yb + h), curveStep(x, yb + h, x, yb + h - r), lineStep(x, yb + rn),
        curveStep(x, yb, x + rn, yb), lineStep(x + a.n, yb), lineStep(x + a.tip, y + a.shift),
        lineStep(x + w - a.f, yb), { Step::EndFill } };
}

// The tail points right from the right edge. Walking down that edge meets the near foot, the tip
// and then the far foot at a.n + a.t.
Path leftFill(const Callout& c, double r)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h;
    // The limit is half the base without the radius, so a centred foot may fall inside a corner.
    // With h = 100, t = 20, r = 10 and p = 15, n is 5 and the top right corner shrinks to 5.
    Tail a = filledTail(c.p, c.t, h, c.t * 0.5, false, true);
    const double rn = std::min(a.n0, r), rf = std::min(a.f, r);
    return { { Step::NoOutline }, moveStep(x + w * 0.5, y), { Step::Fill, 0, 0, x, y, w, h }, lineStep(x + w - rn, y),
        curveStep(x + w, y, x + w, y + rn), lineStep(x + w, y + a.n), lineStep(x + w + a.t, y + a.tip),
        lineStep(x + w, y + a.n + a.t), lineStep(x + w, y + h - rf), curveStep(x + w, y + h, x + w - rf, y + h),
        lineStep(x + r, y + h), curveStep(x, y + h, x, y + h - r), lineStep(x, y + r), curveStep(x, y, x + r, y),
        lineStep(x + w * 0.5, y), { Step::EndFill } };
}

// The tail points left, so the box begins at xb and the tip stands at x + a.shift. The left edge
// is walked upwards, far foot first.
Path rightFill(const Callout& c, double r)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h, xb = c.x + c.t;
    Tail a = filledTail(c.p, c.t, h, c.t * 0.5, false, false);
    const double rn = std::min(a.n, r), rf = std::min(a.f0, r);
    return { { Step::NoOutline }, moveStep(xb + w * 0.5, y), { Step::Fill, 0, 0, x, y, w, h }, lineStep(xb + w - r, y),
        curveStep(xb + w, y, xb + w, y + r), lineStep(xb + w, y + h - r), curveStep(xb + w, y + h, xb + w - r, y + h),
        lineStep(xb + rf, y + h), curveStep(xb, y + h, xb, y + h - rf), lineStep(xb, y + h - a.f),
        lineStep(x + a.shift, y + a.tip), lineStep(xb, y + a.n), lineStep(xb, y + rn), curveStep(xb, y, xb + rn, y),
        lineStep(xb + w * 0.5, y), { Step::EndFill } };
}

// The framed forms: the outer contour clockwise from a seam 0.01 beside the middle of one side,
// the inner one (inset by b) back the other way, joined at the seam.

Path topFrame(const Callout& c, double b)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h, r = c.radius, t = c.t, ht = t * 0.5;
    // framedTail adds b in its own end tests, so this limit counts only the inner radius and half
    // of t - b. With r = 10, t = 20 and b = 2 it is 17: the tail keeps to the near end up to p =
    // 19 and to the far end from w - 19.
    Tail a = framedTail(c.p, t, w, b, (r - b) + (t - b) * 0.5);
    const double rn = std::min(a.n, r), rf = std::min(a.f, r), mid = y + h * 0.5;
    // The inner radius loses its fraction here: 10.5 less a frame of 2 gives 8. ri2, which does
    // not go below 0, serves the two corners beside the tail.
    const double ri1 = std::trunc(r - b), ri2 = std::max(std::trunc(r - b), 0.0);
    const double n = a.n, f = a.f;
    // The outer contour starts at mid + 0.01 and ends at mid, where the path crosses the frame
    // inwards; the last steps cross back at mid + 0.01. The two heights must stay paired this way,
    // or the inner contour no longer joins the outer one along the seam.
    Path p { { Step::NoOutline }, moveStep(x + w, mid + 0.01), { Step::Fill, 0, 0, x, y, w, h },
        lineStep(x + w, y + h - rf), curveStep(x + w, y + h, x + w - rf, y + h), lineStep(x + w - f, y + h),
        lineStep(x + a.tip, y + h + t), lineStep(x + n, y + h), lineStep(x + rn, y + h),
        curveStep(x, y + h, x, y + h - rn), lineStep(x, y + r), curveStep(x, y, x + r, y), lineStep(x + w - r, y),
        curveStep(x + w, y, x + w, y + r), lineStep(x + w, mid), lineStep(x + w - b, mid),
        lineStep(x + w - b, y + b + ri1), curveStep(x + w - b, y + b, x + w - b - ri1, y + b),
        lineStep(x + b + ri1, y + b), curveStep(x + b, y + b, x + b, y + b + ri1), lineStep(x + b, y + h - b - ri2),
        curveStep(x + b, y + h - b, x + b + ri2, y + h - b) };
    // The inner bottom edge is walked from left to right, near foot first. The inner tip stops 2.5
    // * b short of the outer one on a one-sided tail and 2 * b short on a centred one: with t = 20
    // and b = 2, that is 15 and 16 below the box's edge.
    if (a.end == End::Near) {
        p.insert(p.end(),
            { lineStep(x + n + b, y + h - b), lineStep(x + n + b, y + h + t - 2.5 * b),
                lineStep(x + w - f - 0.5 * b, y + h - b) });
    } else {
        // A slanting side is inset by half of b at its foot and a square side by all of b.
        p.push_back(lineStep(x + n + 0.5 * b, y + h - b));
        if (a.end == End::Far)
            p.insert(p.end(), { lineStep(x + n + t - b, y + h + t - 2.5 * b), lineStep(x + w - f - b, y + h - b) });
        else
            p.insert(p.end(), { lineStep(x + n + ht, y + h + t - 2 * b), lineStep(x + w - f - 0.5 * b, y + h - b) });
    }
    p.insert(p.end(),
        { lineStep(x + w - b - ri2, y + h - b), curveStep(x + w - b, y + h - b, x + w - b, y + h - b - ri2),
            lineStep(x + w - b, mid + 0.01), lineStep(x + w, mid + 0.01), { Step::EndFill } });
    return p;
}

// The box starts at yb, below the tail. The inner top edge is walked from right to left, so the
// inner tail points come far foot first, the reverse of topFrame.
Path bottomFrame(const Callout& c, double b)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h, r = c.radius, t = c.t, ht = t * 0.5, yb = y + t;
    Tail a = framedTail(c.p, t, w, b, (r - b) + (t - b) * 0.5);
    const double rn = std::min(a.n, r), rf = std::min(a.f, r), mid = y + h * 0.5;
    // Fractions are kept here. ri2 serves the top corners, beside the tail, and ri1 the bottom
    // ones.
    const double ri1 = r - b, ri2 = std::max(r - b, 0.0);
    const double n = a.n, f = a.f;
    Path p { { Step::NoOutline }, moveStep(x + w, mid + 0.01), { Step::Fill, 0, 0, x, y, w, h },
        lineStep(x + w, yb + h - r), curveStep(x + w, yb + h, x + w - r, yb + h), lineStep(x + r, yb + h),
        curveStep(x, yb + h, x, yb + h - r), lineStep(x, yb + rn), curveStep(x, yb, x + rn, yb), lineStep(x + n, yb),
        lineStep(x + a.tip, y), lineStep(x + w - f, yb), lineStep(x + w - rf, yb), curveStep(x + w, yb, x + w, yb + rf),
        lineStep(x + w, mid), lineStep(x + w - b, mid), lineStep(x + w - b, yb + b + ri2),
        curveStep(x + w - b, yb + b, x + w - b - ri2, yb + b) };
    if (a.end == End::Near)
        p.insert(p.end(),
            { lineStep(x + w - f - 0.5 * b, yb + b), lineStep(x + n + b, y + 2.5 * b), lineStep(x + n + b, yb + b) });
    else if (a.end == End::Far)
        p.insert(p.end(),
            { lineStep(x + w - f - b, yb + b), lineStep(x + w - f - b, y + 2.5 * b),
                lineStep(x + n + 0.5 * b, yb + b) });
    else
        p.insert(p.end(),
            { lineStep(x + w - f - 0.5 * b, yb + b), lineStep(x + n + ht, y + 2 * b),
                lineStep(x + n + 0.5 * b, yb + b) });
    p.insert(p.end(),
        { lineStep(x + b + ri2, yb + b), curveStep(x + b, yb + b, x + b, yb + b + ri2),
            lineStep(x + b, yb + h - b - ri1), curveStep(x + b, yb + h - b, x + b + ri1, yb + h - b),
            lineStep(x + w - b - ri1, yb + h - b), curveStep(x + w - b, yb + h - b, x + w - b, yb + h - b - ri1),
            lineStep(x + w - b, mid + 0.01), lineStep(x + w, mid + 0.01), { Step::EndFill } });
    return p;
}

Path leftFrame(const Callout& c, double b)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h, r = c.radius, t = c.t, ht = t * 0.5;
    Tail a = framedTail(c.p, t, h, b, (t - b) * 0.5);
    const double rn = std::min(a.n, r), rf = std::min(a.f, r), ri = std::max(r - b, 0.0);
    // m is the far foot's height. Since n + f is h - t, it equals y + n + t, the form in which the
    // outer contour writes the same point.
    const double n = a.n, m = y + h - a.f, seam = x + w * 0.5 + 0.01;
    Path p { { Step::NoOutline }, moveStep(seam, y), { Step::Fill, 0, 0, x, y, w, h }, lineStep(x + w - rn, y),
        curveStep(x + w, y, x + w, y + rn), lineStep(x + w, y + n), lineStep(x + w + t, y + a.tip),
        lineStep(x + w, y + n + t), lineStep(x + w, y + h - rf), curveStep(x + w, y + h, x + w - rf, y + h),
        lineStep(x + r, y + h), curveStep(x, y + h, x, y + h - r), lineStep(x, y + r), curveStep(x, y, x + r, y),
        lineStep(x + w * 0.5, y), lineStep(x + w * 0.5, y + b), lineStep(x + b + ri, y + b),
        curveStep(x + b, y + b, x + b, y + b + ri), lineStep(x + b, y + h - b - ri),
        curveStep(x + b, y + h - b, x + b + ri, y + h - b), lineStep(x + w - b - ri, y + h - b),
        curveStep(x + w - b, y + h - b, x + w - b, y + h - b - ri) };
    // The inner right edge is climbed from the bottom, so the far foot comes first. For a centred
    // tail m - ht is y + p, level with the outer tip.
    if (a.end == End::Near)
        p.insert(p.end(),
            { lineStep(x + w - b, m - 0.5 * b), lineStep(x + w + t - 2.5 * b, y + n + b),
                lineStep(x + w - b, y + n + b) });
    else if (a.end == End::Far)
        p.insert(p.end(),
            { lineStep(x + w - b, m - b), lineStep(x + w + t - 2.5 * b, m - b), lineStep(x + w - b, y + n + 0.5 * b) });
    else
        p.insert(p.end(),
            { lineStep(x + w - b, m - 0.5 * b), lineStep(x + w + t - 2 * b, m - ht),
                lineStep(x + w - b, y + n + 0.5 * b) });
    p.insert(p.end(),
        { lineStep(x + w - b, y + b + ri), curveStep(x + w - b, y + b, x + w - b - ri, y + b), lineStep(seam, y + b),
            moveStep(seam, y), { Step::EndFill } });
    return p;
}

Path rightFrame(const Callout& c, double b)
{
    const double x = c.x, y = c.y, w = c.w, h = c.h, r = c.radius, t = c.t, ht = t * 0.5, xb = x + t;
    Tail a = framedTail(c.p, t, h, b, (t - b) * 0.5);
    const double rn = std::min(a.n, r), rf = std::min(a.f, r);
    const double ri1 = r - b, ri2 = std::max(r - b, 0.0);
    const double n = a.n, m = y + h - a.f, seam = xb + w * 0.5 + 0.01;
    Path p { { Step::NoOutline }, moveStep(seam, y), { Step::Fill, 0, 0, x, y, w, h }, lineStep(xb + w - r, y),
        curveStep(xb + w, y, xb + w, y + r), lineStep(xb + w, y + h - r), curveStep(xb + w, y + h, xb + w - r, y + h),
        lineStep(xb + rf, y + h), curveStep(xb, y + h, xb, y + h - rf), lineStep(xb, y + h - a.f),
        lineStep(x, y + a.tip), lineStep(xb, y + n), lineStep(xb, y + rn), curveStep(xb, y, xb + rn, y),
        lineStep(xb + w * 0.5, y), lineStep(xb + w * 0.5, y + b), lineStep(xb + b + ri2, y + b),
        curveStep(xb + b, y + b, xb + b, y + b + ri2) };
    // The inner left edge is walked downwards, near foot first. The outer tip is at x, so the
    // inner tip's inset is simply added to x.
    if (a.end == End::Near) {
        p.insert(
            p.end(), { lineStep(xb + b, y + n + b), lineStep(x + 2.5 * b, y + n + b), lineStep(xb + b, m - 0.5 * b) });
    } else {
        p.push_back(lineStep(xb + b, y + n + 0.5 * b));
        if (a.end == End::Far)
            p.insert(p.end(), { lineStep(x + 2.5 * b, m - b), lineStep(xb + b, m - b) });
        else
            p.insert(p.end(), { lineStep(x + 2 * b, m - ht), lineStep(xb + b, m - 0.5 * b) });
    }
    p.insert(p.end(),
        { lineStep(xb + b, y + h - b - ri2), curveStep(xb + b, y + h - b, xb + b + ri2, y + h - b),
            lineStep(xb + w - b - ri1, y + h - b), curveStep(xb + w - b, y + h - b, xb + w - b, y + h - b - ri1),
            lineStep(xb + w - b, y + b + ri1), curveStep(xb + w - b, y + b, xb + w - b - ri1, y + b),
            lineStep(seam, y + b), moveStep(seam, y), { Step::EndFill } });
    return p;
}

} // namespace calloutsteps

} // namespace

// The box value says where the box lies, and the tail is on the opposite edge: Top hangs it from
// the bottom edge. c.p runs from the left for Top and Bottom and from the top for Left and Right.
// c.w and c.h cover the box alone, while Bottom and Right shift the box by c.t to make room for
// the tail.
Path calloutFill(const Callout& c, CalloutBox box)
{
    // The fills take min(a.n, r) as a corner size, so a negative radius would pass straight into
    // their corners without this.
    const double r = std::max(c.radius, 0.0);
    switch (box) {
    case CalloutBox::Top:
        return calloutsteps::topFill(c, r);
    case CalloutBox::Bottom:
        return calloutsteps::bottomFill(c, r);
    case CalloutBox::Left:
        return calloutsteps::leftFill(c, r);
    // Right is drawn after the switch, which also gives a value matching no case a path to return.
    case CalloutBox::Right:
        break;
    }
    return calloutsteps::rightFill(c, r);
}

// The form is chosen as in calloutFill. The border is taken inwards from the box's edges, so the
// outer box keeps the size in c.
Path calloutBorderFill(const Callout& c, CalloutBox box, double border)
{
    switch (box) {
    case CalloutBox::Top:
        return calloutsteps::topFrame(c, border);
    case CalloutBox::Bottom:
        return calloutsteps::bottomFrame(c, border);
    case CalloutBox::Left:
        return calloutsteps::leftFrame(c, border);
    case CalloutBox::Right:
        break;
    }
    return calloutsteps::rightFrame(c, border);
}

} // namespace tapestry::vector::art

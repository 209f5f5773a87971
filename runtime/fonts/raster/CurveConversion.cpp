#include "runtime/fonts/raster/FontFixedPoint.h"
#include "runtime/fonts/raster/OutlineSink.h"

#include <algorithm>
#include <cstdlib>

namespace tapestry::fonts {

namespace {

int32_t half(int64_t sum) { return static_cast<int32_t>(sum >> 1); }

FontPoint midpoint(FontPoint a, FontPoint b)
{
    return FontPoint { half(static_cast<int64_t>(a.x) + b.x), half(static_cast<int64_t>(a.y) + b.y) };
}

// Splits a cubic at t = 1/2 (de Casteljau, halving by arithmetic shift).
void splitCubic(const FontPoint p[4], FontPoint first[4], FontPoint second[4])
{
    FontPoint p01 = midpoint(p[0], p[1]);
    FontPoint p12 = midpoint(p[1], p[2]);
    FontPoint p23 = midpoint(p[2], p[3]);
    FontPoint p012 = midpoint(p01, p12);
    FontPoint p123 = midpoint(p12, p23);
    FontPoint p0123 = midpoint(p012, p123);
    first[0] = p[0];
    first[1] = p01;
    first[2] = p012;
    first[3] = p0123;
    second[0] = p0123;
    second[1] = p123;
    second[2] = p23;
    second[3] = p[3];
}

// One axis of the flatness test, in 1/256-pixel units: monotone, and the inner points near the
// chord's trisection points.
bool flatAxis(int32_t v0, int32_t v1, int32_t v2, int32_t v3)
{
    bool monotone = (v0 <= v1 && v1 <= v2 && v2 <= v3) || (v0 >= v1 && v1 >= v2 && v2 >= v3);
    if (!monotone)
        return false;
    int32_t a = std::abs(v1 - v0);
    int32_t b = std::abs(v2 - v0);
    int32_t c = std::abs(v3 - v0);
    return std::abs(c - 3 * a) <= 150 && std::abs(2 * c - 3 * b) <= 150;
}

struct Flattener {
    OutlineSink& sink;
    FontPoint origin; // the minimum corner
    FontPoint end; // the cubic's exact end point
    FontPoint current;

    void line(FontPoint to)
    {
        PathElement element;
        element.op = PathElement::kLine;
        element.pt0 = current;
        element.pt1 = to;
        sink.lineTo(element);
        current = to;
    }

    // q: the piece in 1/256-pixel units relative to the origin; last: whether it ends the cubic.
    void flatten(const int32_t q[8], int32_t level, bool last)
    {
        if (level >= 5 || (flatAxis(q[0], q[2], q[4], q[6]) && flatAxis(q[1], q[3], q[5], q[7]))) {
            line(last ? end : FontPoint { origin.x + q[6] * 256, origin.y + q[7] * 256 });
            return;
        }
        int32_t left[8];
        int32_t right[8];
        for (int axis = 0; axis < 2; ++axis) {
            int32_t p0 = q[axis], p1 = q[2 + axis], p2 = q[4 + axis], p3 = q[6 + axis];
            int32_t p01 = (p0 + p1) / 2, p12 = (p1 + p2) / 2, p23 = (p2 + p3) / 2;
            int32_t p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2;
            int32_t p0123 = (p012 + p123) / 2;
            left[axis] = p0;
            left[2 + axis] = p01;
            left[4 + axis] = p012;
            left[6 + axis] = p0123;
            right[axis] = p0123;
            right[2 + axis] = p123;
            right[4 + axis] = p23;
            right[6 + axis] = p3;
        }
        flatten(left, level + 1, false);
        flatten(right, level + 1, last);
    }
};

bool flattenPoints(OutlineSink& sink, const FontPoint p[4], int32_t depth)
{
    if (depth > 10)
        return false;
    int64_t xMin = std::min({ p[0].x, p[1].x, p[2].x, p[3].x });
    int64_t xMax = std::max({ p[0].x, p[1].x, p[2].x, p[3].x });
    int64_t yMin = std::min({ p[0].y, p[1].y, p[2].y, p[3].y });
    int64_t yMax = std::max({ p[0].y, p[1].y, p[2].y, p[3].y });
    constexpr int64_t kSpan = int64_t(127) << 16;
    if (xMax - xMin >= kSpan || yMax - yMin >= kSpan) {
        FontPoint first[4];
        FontPoint second[4];
        splitCubic(p, first, second);
        return flattenPoints(sink, first, depth + 1) && flattenPoints(sink, second, depth + 1);
    }
    FontPoint origin { static_cast<int32_t>(xMin), static_cast<int32_t>(yMin) };
    int32_t q[8];
    for (int i = 0; i < 4; ++i) {
        q[2 * i] = static_cast<int32_t>((p[i].x - xMin) >> 8);
        q[2 * i + 1] = static_cast<int32_t>((p[i].y - yMin) >> 8);
    }
    Flattener flattener { sink, origin, p[3], p[0] };
    flattener.flatten(q, 0, true);
    return true;
}

// 16.16 product with a 64-bit result (no saturation: the values are bounded by the caller).
int64_t mul16(int64_t a, int64_t b) { return (a * b + 0x8000) >> 16; }

} // namespace

PathElement elevateQuad(FontPoint p0, FontPoint q, FontPoint p2)
{
    auto third = [](int32_t from, int32_t to) {
        return saturate32(static_cast<int64_t>(to) + roundedDivide(static_cast<int64_t>(from) - to, 3));
    };
    PathElement cubic;
    cubic.op = PathElement::kCubic;
    cubic.pt0 = p0;
    cubic.pt1 = FontPoint { third(p0.x, q.x), third(p0.y, q.y) };
    cubic.pt2 = FontPoint { third(p2.x, q.x), third(p2.y, q.y) };
    cubic.pt3 = p2;
    return cubic;
}

bool flattenCubic(OutlineSink& sink, const PathElement& cubic, int32_t depth)
{
    const FontPoint points[4] = { cubic.pt0, cubic.pt1, cubic.pt2, cubic.pt3 };
    return flattenPoints(sink, points, depth);
}

void cubicAsQuads(OutlineSink& sink, const PathElement& cubic)
{
    static constexpr int64_t kLimits[]
        = { 1, 80, 270, 640, 1250, 2160, 3430, 5120, 7290, 10000, 13310, 17280, 21970, 27440, 65535 };
    const FontPoint& p0 = cubic.pt0;
    const FontPoint& p1 = cubic.pt1;
    const FontPoint& p2 = cubic.pt2;
    const FontPoint& p3 = cubic.pt3;
    int64_t dx = static_cast<int64_t>(p3.x) - 3 * static_cast<int64_t>(p2.x) + 3 * static_cast<int64_t>(p1.x) - p0.x;
    int64_t dy = static_cast<int64_t>(p3.y) - 3 * static_cast<int64_t>(p2.y) + 3 * static_cast<int64_t>(p1.y) - p0.y;
    int64_t d = (maxAbs(dx, dy) + 0xFFFF) >> 16;
    int32_t n = 15;
    for (int32_t k = 0; k < 15; ++k) {
        if (kLimits[k] >= d) {
            n = k + 1;
            break;
        }
    }
    // x(t) = x0 + B t + C t^2 + D t^3 and x'(t) = B + 2 C t + 3 D t^2, t in 16.16.
    struct Axis {
        int64_t x0, b, c, d;
        int64_t at(int64_t t) const { return x0 + mul16(t, b + mul16(t, c + mul16(t, d))); }
        int64_t slope(int64_t t) const { return b + mul16(t, 2 * c + mul16(t, 3 * d)); }
    };
    Axis ax { p0.x, 3 * (static_cast<int64_t>(p1.x) - p0.x),
        3 * (static_cast<int64_t>(p0.x) - 2 * static_cast<int64_t>(p1.x) + p2.x), dx };
    Axis ay { p0.y, 3 * (static_cast<int64_t>(p1.y) - p0.y),
        3 * (static_cast<int64_t>(p0.y) - 2 * static_cast<int64_t>(p1.y) + p2.y), dy };
    const int64_t h = 65536 / n;
    FontPoint start = p0;
    for (int32_t k = 1; k <= n; ++k) {
        int64_t t = k == n ? 65536 : k * h;
        int64_t previous = k == 1 ? 0 : (k - 1) * h;
        int64_t step = t - previous;
        FontPoint end = p3;
        if (k < n) {
            end.x = saturate32(2 * (ax.at(t) / 2));
            end.y = saturate32(2 * (ay.at(t) / 2));
        }
        int64_t cx = start.x / 2 + end.x / 2 + mul16(ax.slope(previous) - ax.slope(t), step) / 4;
        int64_t cy = start.y / 2 + end.y / 2 + mul16(ay.slope(previous) - ay.slope(t), step) / 4;
        PathElement quad;
        quad.op = PathElement::kQuadratic;
        quad.pt0 = start;
        quad.pt1 = FontPoint { saturate32(cx), saturate32(cy) };
        quad.pt2 = end;
        sink.quadTo(quad);
        start = end;
    }
}

} // namespace tapestry::fonts

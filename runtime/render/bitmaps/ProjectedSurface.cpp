/*
 * Projects a surface's rectangle through a perspective to a polygon and bounds on the device, and
 * maps device points back onto the surface. project transforms the corners, clips them by depth,
 * divides, and clips again to a guard band. When called for drawing it also stores the polygon and
 * a 3 x 3 device-to-bitmap mapping, which mapToBitmap and softwareFillRows read later, so they
 * need such a call first. unproject does without that mapping and solves the same ray and plane
 * problem from the working matrix. The filter step widens the surface's bounds separately.
 */
#include "runtime/render/bitmaps/ProjectedSurface.h"

#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/RColor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace tapestry {

namespace {

// Walks the edges of a closed polygon, keeping inside corners and adding a point wherever an edge
// crosses the limit. A point is four floats, and k selects the coordinate tested. A convex polygon
// gains at most one point per call. Points past the capacity are dropped, and the output must not
// overlap the input, which is still being read.
template <bool keepAbove>
int32_t clipPolygon(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity)
{
    // A NaN coordinate fails either comparison and so counts as outside.
    auto inside = [&](const float* p) { return keepAbove ? p[k] >= value : p[k] <= value; };
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float* a = in + 4 * i;
        const float* b = in + 4 * ((i + 1) % count);
        if (inside(a) && n < capacity)
            std::copy(a, a + 4, out + 4 * n++);
        if (inside(a) != inside(b) && n < capacity) {
            // The endpoints lie on different sides, so finite ones differ and the divisor is not
            // zero. From 2 to 10 with the limit at 4, t is 2 / 8 = 0.25.
            const float t = std::fabs((value - a[k]) / (b[k] - a[k]));
            float* p = out + 4 * n++;
            // Set to the limit itself instead of interpolated, so rounding cannot leave the new
            // point just outside.
            p[k] = value;
            for (int32_t j : { (k + 1) % 3, (k + 2) % 3 })
                p[j] = a[j] + (b[j] - a[j]) * t;
            p[3] = a[3] + (b[3] - a[3]) * t;
        }
    }
    return n;
}

// The determinant of the matrix whose columns are a, b and c; the Cramer solutions below replace
// one column at a time.
double det3(const double a[3], const double b[3], const double c[3])
{
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) + c[0] * (a[1] * b[2] - a[2] * b[1]);
}

// Rounds toward minus infinity, so -5 with step 4 gives -8. The upper clamp is the largest float
// below 2^31, so the conversion stays in range. The value must be finite, which project makes sure
// of before it calls.
int32_t floorToMultiple(float v, int32_t s)
{
    const double q = std::floor(double(v) / s) * s;
    return int32_t(std::clamp(q, -2147483648.0, 2147483520.0));
}

int32_t ceilToMultiple(float v, int32_t s)
{
    const double q = std::ceil(double(v) / s) * s;
    return int32_t(std::clamp(q, -2147483648.0, 2147483520.0));
}

// Multiples of a power-of-two step, toward minus and plus infinity, held to the 32-bit range.
int32_t projectedFloorStep(int32_t v, int32_t step) { return int32_t(int64_t(v) & ~int64_t(step - 1)); }

int32_t projectedCeilStep(int32_t v, int32_t step)
{
    // Works for powers of two only: 13 with step 8 becomes 20, and masking the low bits gives 16.
    const int64_t up = (int64_t(v) + step - 1) & ~int64_t(step - 1);
    // Holds the result to the largest multiple that fits, which is 2147483644 for step 4.
    return int32_t(std::min<int64_t>(up, INT32_MAX & ~(step - 1)));
}

} // namespace

int32_t clipPolygonMin(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity)
{
    return clipPolygon<true>(in, count, k, value, out, capacity);
}

int32_t clipPolygonMax(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity)
{
    return clipPolygon<false>(in, count, k, value, out, capacity);
}

// Returns 1 when the bounds are not empty. Without forDrawing the record's polygon, mapping and
// stored bounds stay untouched, but the projection's depth range is widened either way.
int32_t ProjectedSurfaceRecord::project(
    PerspectiveRecord* projection, const SRECT& rect, SRECT& bounds, bool forDrawing)
{
    bounds = SRECT::empty();
    if (forDrawing)
        pointCount = 0;
    // A projection without a positive focal length (a stage without size) shows nothing.
    if (!projection || rect.isEmpty() || !(projection->focalLength > 0) || !std::isfinite(projection->focalLength))
        return 0;
    // The corner order matters to the mapping below: point 3 is (xmin, ymin), point 2 lies along x
    // from it and point 0 along y.
    const float corners[16] = { float(rect.xmin), float(rect.ymax), 0, 1, float(rect.xmax), float(rect.ymax), 0, 1,
        float(rect.xmax), float(rect.ymin), 0, 1, float(rect.xmin), float(rect.ymin), 0, 1 };
    float points[4 * kMaxPoints];
    Matrix4x4::transformVectors4(working, points, corners, 4);
    const float f = projection->deviceProjection.at(0, 0);
    const float fy = projection->deviceProjection.at(1, 1);
    if (forDrawing) {
        // The eye ray through a device position (x, y) is D = x Dx + y Dy + D1; the plane is
        // O + u U + v V. By Cramer's rule u, v and the ray parameter share the denominator
        // det(U, V, -D), and every determinant is linear in D: its rows of coefficients in (x, y, 1)
        // come from Dx, Dy and D1.
        const double o[3] = { points[12], points[13], points[14] };
        // Full edge vectors, so u and v run from 0 to 1 across the rectangle. Must be read before
        // the side clips, which reuse points as a buffer.
        const double u[3] = { points[8] - o[0], points[9] - o[1], points[10] - o[2] };
        const double v[3] = { points[0] - o[0], points[1] - o[1], points[2] - o[2] };
        const double negO[3] = { -o[0], -o[1], -o[2] };
        // These are the parts of -D. A device x belongs to the direction (x - deviceCenterX) / f
        // at depth 1, so the x part is -1 / f and the constant part deviceCenterX / f.
        const double basis[3][3] = { { f != 0 ? -1.0 / f : 0, 0, 0 }, { 0, fy != 0 ? -1.0 / fy : 0, 0 },
            { f != 0 ? projection->deviceCenterX / f : 0, fy != 0 ? projection->deviceCenterY / fy : 0, -1 } };
        for (int32_t i = 0; i < 3; ++i) {
            mapping[0][i] = float(det3(negO, v, basis[i]));
            mapping[1][i] = float(det3(u, negO, basis[i]));
            mapping[2][i] = float(det3(u, v, basis[i]));
        }
    }
    float scratch[4 * kMaxPoints];
    // Cuts off whatever is nearer than a twentieth of the focal length, before any division by
    // depth. At focal length 1000 the limit is z = 50. Points at or behind the eye would otherwise
    // divide by zero or come out mirrored.
    int32_t n = clipPolygonMin(points, 4, 2, projection->focalLength / 20, scratch, kMaxPoints);
    float* current = scratch;
    float* other = points;
    for (int32_t i = 0; i < n; ++i) {
        float* p = current + 4 * i;
        float in[4] = { p[0], p[1], p[2], 1 };
        float q[4];
        Matrix4x4::transformVectors4(projection->deviceProjection, q, in, 1);
        const float x = q[3] != 0 ? q[0] / q[3] : q[0];
        const float y = q[3] != 0 ? q[1] / q[3] : q[1];
        // The matrices leave the projection centre out, so it is added after the division. p[2]
        // keeps the depth from before the projection, and p[3] takes the divisor.
        p[0] = x + projection->deviceCenterX;
        p[1] = y + projection->deviceCenterY;
        p[3] = q[3];
    }
    // Measured after the depth clip but before the side clips, so depths of points beyond the
    // guard band count too.
    for (int32_t i = 0; i < n; ++i) {
        const float z = current[4 * i + 2];
        if (std::isfinite(z)) {
            projection->minZ = std::min(projection->minZ, z);
            projection->maxZ = std::max(projection->maxZ, z);
        }
    }
    uint32_t sides = 0;
    for (int32_t i = 0; i < n; ++i) {
        const float* p = current + 4 * i;
        // NaN coordinates count as outside on every side.
        sides |= (!(p[0] >= -kGuard) ? 1u : 0u) | (!(p[0] <= kGuard) ? 2u : 0u) | (!(p[1] >= -kGuard) ? 4u : 0u)
            | (!(p[1] <= kGuard) ? 8u : 0u);
    }
    struct Side {
        uint32_t bit;
        int32_t k;
        bool min;
    };
    // Clipping one side moves the crossings of the others: once any side is passed, all four are
    // clipped, and what rounding leaves a hair outside is held to the band.
    for (const Side& side : { Side { 1, 0, true }, Side { 2, 0, false }, Side { 4, 1, true }, Side { 8, 1, false } }) {
        if (!sides || n == 0)
            continue;
        n = side.min ? clipPolygonMin(current, n, side.k, -kGuard, other, kMaxPoints)
                     : clipPolygonMax(current, n, side.k, kGuard, other, kMaxPoints);
        // The two buffers swap roles after each clip, since clipPolygon cannot work in place.
        std::swap(current, other);
    }
    // Points that are not numbers leave nothing to draw.
    for (int32_t i = 0; i < n; ++i) {
        float* p = current + 4 * i;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
            n = 0;
            break;
        }
        p[0] = std::clamp(p[0], -kGuard, kGuard);
        p[1] = std::clamp(p[1], -kGuard, kGuard);
    }
    n = std::clamp(n, 0, int32_t(kMaxPoints));
    if (forDrawing) {
        pointCount = n;
        for (int32_t i = 0; i < n; ++i)
            std::copy(current + 4 * i, current + 4 * i + 4, polygon[i]);
    }
    // An outline that was clipped away reports a rectangle of zeros, while the refusals at the top
    // leave SRECT::empty().
    if (n == 0) {
        bounds = SRECT { 0, 0, 0, 0 };
        if (forDrawing)
            projectedBounds = bounds;
        return 0;
    }
    float x0 = current[0], x1 = current[0], y0 = current[1], y1 = current[1];
    for (int32_t i = 1; i < n; ++i) {
        x0 = std::min(x0, current[4 * i]);
        x1 = std::max(x1, current[4 * i]);
        y0 = std::min(y0, current[4 * i + 1]);
        y1 = std::max(y1, current[4 * i + 1]);
    }
    // Rounds the bounds outward to the whole part of the scale, and at least 1: at scale 4, x from
    // 5.2 to 9.1 becomes 4 to 12.
    const int32_t s = std::max(1, int32_t(projection->scale));
    SRECT out { floorToMultiple(x0, s), ceilToMultiple(x1, s), floorToMultiple(y0, s), ceilToMultiple(y1, s) };
    if (out.xmax <= out.xmin || out.ymax <= out.ymin)
        out = SRECT::empty();
    bounds = out;
    if (forDrawing)
        projectedBounds = out;
    return out.isEmpty() ? 0 : 1;
}

// Applies the stored mapping to a device position; u and v are fractions of the rectangle, not
// texels. A zero denominator, where the ray runs parallel to the plane, gives 0 for both.
void ProjectedSurfaceRecord::mapToBitmap(float x, float y, float& u, float& v) const
{
    const float w = mapping[2][0] * x + mapping[2][1] * y + mapping[2][2];
    const float nu = mapping[0][0] * x + mapping[0][1] * y + mapping[0][2];
    const float nv = mapping[1][0] * x + mapping[1][1] * y + mapping[1][2];
    u = w != 0 ? nu / w : 0;
    v = w != 0 ? nv / w : 0;
}

void ProjectedSurfaceRecord::softwareFillRows(
    int32_t factor, int32_t width, int32_t height, PerspectiveFillData& out) const
{
    const double k = factor;
    double rows[3][3];
    for (int32_t r = 0; r < 3; ++r) {
        const double rx = mapping[r][0];
        const double ry = mapping[r][1];
        rows[r][0] = rx * k;
        rows[r][1] = ry * k;
        // Moves the sample to the middle of a block of factor x factor device units: with factor
        // 4, output pixel 0 is sampled at device position 2.
        rows[r][2] = mapping[r][2] + (rx + ry) * k * 0.5;
    }
    // u of 0..1 across the bitmap is 0..width texels, texel i's centre at i + 1/2.
    for (int32_t i = 0; i < 3; ++i) {
        // Scales to 16.16 texels less half a texel, multiplied by the denominator because the
        // division comes later. At u = 0.5 and width 100 the quotient is 49.5 texels, or 3244032.
        out.u[i] = float(rows[0][i] * width * 65536.0 - rows[2][i] * 32768.0);
        out.v[i] = float(rows[1][i] * height * 65536.0 - rows[2][i] * 32768.0);
        out.w[i] = float(rows[2][i]);
    }
    // The last texel's position in 16.16, less one. Width 2 gives 65535, and 32767 is the largest
    // width whose product fits in 32 bits. Sizes outside the range give 0.
    out.width = width >= 2 && width <= 32767 ? (width - 1) * 65536 - 1 : 0;
    out.height = height >= 2 && height <= 32767 ? (height - 1) * 65536 - 1 : 0;
    out.offsets[0] = extraOffsetX;
    out.offsets[1] = extraOffsetY;
}

// Finds the local point seen at a device position. The result is not limited to the surface's
// rectangle, and localX and localY are written only on success.
bool ProjectedSurfaceRecord::unproject(
    const PerspectiveRecord& projection, double x, double y, double& localX, double& localY) const
{
    const double fx = projection.deviceProjection.at(0, 0);
    const double fy = projection.deviceProjection.at(1, 1);
    if (fx == 0 || fy == 0)
        return false;
    // The plane O + a U + b V meets the ray t D where a U + b V - t D = -O.
    const double ray[3] = { (x - projection.deviceCenterX) / fx, (y - projection.deviceCenterY) / fy, 1 };
    // Rows 0 and 1 of the working matrix are the images of the local x and y axes and row 3 is the
    // origin, so a and b come out in local units.
    const double u[3] = { working.at(0, 0), working.at(0, 1), working.at(0, 2) };
    const double v[3] = { working.at(1, 0), working.at(1, 1), working.at(1, 2) };
    const double o[3] = { -working.at(3, 0), -working.at(3, 1), -working.at(3, 2) };
    const double d[3] = { -ray[0], -ray[1], -ray[2] };
    const double det = det3(u, v, d);
    // The determinant is zero when the plane is seen exactly edge-on.
    if (det == 0 || !std::isfinite(det))
        return false;
    const double a = det3(o, v, d) / det;
    const double b = det3(u, o, d) / det;
    const double t = det3(u, v, o) / det;
    // Rejects a hit at or behind the eye; written as a negation so that a NaN is refused as well.
    if (!(t > 0) || !std::isfinite(a) || !std::isfinite(b))
        return false;
    localX = a;
    localY = b;
    return true;
}

void ProjectedSurfaceRecord::setRotationScale(const float rotationRadians[3], const float scales[3])
{
    for (int32_t i = 0; i < 3; ++i) {
        // Radians to degrees: an angle of pi / 2 is stored as 90.
        rotation[i] = double(rotationRadians[i]) * 57.29577951308232;
        scale[i] = scales[i];
    }
    valid = true;
}

// Widens two rectangles through the same filter chain: the surface's own bounds at its raster
// factor, and the caller's rect at the rounded factor argument. Each path returns 1, so the result
// does not tell whether anything grew.
int32_t ProjectedSurfaceRecord::growByFilters(float factor, SRECT& rect, const FilterScale& stageScale)
{
    if (!surface)
        return 1;
    int32_t k = surface->raster().factor;
    // The factor is a power of two; anything else counts as 1.
    if (k < 1 || (k & (k - 1)) != 0)
        k = 1;
    // A reference, so the rounding below changes the surface's stored content bounds. With k = 4,
    // a span of 5 to 13 becomes 4 to 16.
    SRECT& content = surface->contentBounds;
    if (content.isEmpty()) {
        content = SRECT { 0, 0, 0, 0 };
    } else {
        content.xmin = projectedFloorStep(content.xmin, k);
        content.ymin = projectedFloorStep(content.ymin, k);
        content.xmax = projectedCeilStep(content.xmax, k);
        content.ymax = projectedCeilStep(content.ymax, k);
    }
    surface->filterBounds = content;
    if (surface->filters().count == 0 || content.xmax <= content.xmin || content.ymax <= content.ymin)
        return 1;
    const double rounded = std::round(double(factor));
    // A factor that is not finite counts as 0, and others are clamped, because converting an
    // out-of-range double to an integer is undefined.
    const int32_t v = std::isfinite(rounded) ? int32_t(std::clamp(rounded, -2147483648.0, 2147483647.0)) : 0;
    for (BitmapFilter* filter = surface->filters().first; filter; filter = filter->next) {
        // Each filter starts from the previous one's output. The copy keeps its input apart from
        // the rectangle it writes.
        const SRECT grown = surface->filterBounds;
        filter->outputBounds(grown, grown, surface->filterBounds, k, stageScale);
        const SRECT before = rect;
        filter->outputBounds(before, before, rect, v, stageScale);
    }
    return 1;
}

// Moves only the stored polygon; mapping and projectedBounds keep the old position.
void ProjectedSurfaceRecord::offsetOutline(int32_t dx, int32_t dy)
{
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    const int32_t count = std::clamp(pointCount, 0, kMaxPoints);
    for (int32_t i = 0; i < count; ++i) {
        polygon[i][0] += fx;
        polygon[i][1] += fy;
    }
}

} // namespace tapestry

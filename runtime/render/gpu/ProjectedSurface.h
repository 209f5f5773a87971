#pragma once

#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class DisplaySurface;
struct FilterScale;
struct PerspectiveRecord;

// Clips a closed polygon of count points (x, y, z, w) against coordinate k (0, 1 or 2) being at
// least (Min) or at most (Max) value: inside points are kept, an edge crossing the plane adds its
// crossing (coordinate k the value, the two others interpolated). out has room for capacity points
// (points past it are dropped) and may not be in. Answers the new count.
int32_t clipPolygonMin(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity);
int32_t clipPolygonMax(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity);

// The 3-D record of a cached surface drawn in perspective: the node's 4 x 4 matrix and the working
// copy the 3-D layout sets, and what projecting the surface's rectangle leaves: the polygon clipped
// at the near plane (z at least focalLength / 20) and at the guard band of +-16,382 device units,
// its bounds aligned to the projection's scale, and the projective map from device positions to
// bitmap coordinates (u, v over 0..1 across the surface).
class ProjectedSurfaceRecord {
public:
    static constexpr int32_t kMaxPoints = 10;
    static constexpr float kGuard = 16382.0f;

    // Writes the bounds (empty for nothing in view) and, when forDrawing, keeps the polygon and
    // the mapping; widens the projection's depth range by the points in view. 1 when the bounds are
    // not empty.
    int32_t project(PerspectiveRecord* projection, const SRECT& rect, SRECT& bounds, bool forDrawing);
    // (u, v) of a device position under the mapping.
    void mapToBitmap(float x, float y, float& u, float& v) const;
    // The surface's content bounds snapped outward to whole raster pixels (multiples of its
    // supersample factor; empty bounds become {0, 0, 0, 0}) become its filter bounds; when it has
    // filters and the content bounds have width and height, every filter in order grows the filter
    // bounds (margins times the supersample factor) and then rect (margins times factor, rounded to
    // the nearest integer). Always 1; nothing without a surface.
    int32_t growByFilters(float factor, SRECT& rect, const FilterScale& stageScale);

    // The surface drawn in perspective (not owned).
    DisplaySurface* surface = nullptr;
    Matrix4x4 matrix;
    Matrix4x4 working;
    float polygon[kMaxPoints][4] = {};
    int32_t pointCount = 0;
    SRECT projectedBounds = SRECT::empty();
    // Rows r0, r1, r2: u = r0 . (x, y, 1) / r2 . (x, y, 1), v likewise with r1.
    float mapping[3][3] = {};
};

} // namespace tapestry

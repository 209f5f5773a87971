#pragma once

#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class DisplaySurface;
struct FilterScale;
struct PerspectiveFillData;
struct PerspectiveRecord;

// Clips a closed polygon of count points (x, y, z, w) against coordinate k (0, 1 or 2) being at
// least (Min) or at most (Max) value: inside points are kept, an edge crossing the plane adds its
// crossing (coordinate k the value, the two others interpolated). out has room for capacity points
// (points past it are dropped) and may not be in. Answers the new count.
int32_t clipPolygonMin(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity);
int32_t clipPolygonMax(const float* in, int32_t count, int32_t k, float value, float* out, int32_t capacity);

// The 3-D record of a node surface whose node lives in 3-D: the node's own 4 x 4 matrix (its
// placement, translation in twips) and the working copy the 3-D layout sets from it and its
// ancestors', and what projecting the surface's rectangle leaves: the polygon clipped at the near
// plane (z at least focalLength / 20) and at the guard band of +-16,382 device units, its bounds
// aligned to the projection's scale, and the projective map from device positions to bitmap
// coordinates (u, v over 0..1 across the surface).
struct ProjectedSurfaceRecord {
    static constexpr int32_t kMaxPoints = 10;
    static constexpr float kGuard = 16382.0f;
    // Kinds of the 3-D layout: the children flattened into the node's surface, or a 3-D container
    // whose 3-D children are projected one by one.
    static constexpr int32_t kFlattened = 0;
    static constexpr int32_t kContainer = 1;

    // Writes the bounds (empty for nothing in view) and, when forDrawing, keeps them as the
    // projected bounds with the polygon and the mapping; widens the projection's depth range by the
    // points in view. 1 when the bounds are not empty.
    int32_t project(PerspectiveRecord* projection, const SRECT& rect, SRECT& bounds, bool forDrawing);
    // (u, v) of a device position under the mapping.
    void mapToBitmap(float x, float y, float& u, float& v) const;
    // The mapping as the software perspective fill takes it for a bitmap of width x height pixels
    // drawn into a raster of the supersample factor: evaluated at the centre of a pixel (x, y)
    // (raster units factor (x + 1/2), factor (y + 1/2)), 16.16 bitmap coordinates whose whole values
    // are texel centres, so that the fill and a texture lookup at the pixel's centre read the same
    // bitmap point; the offsets are the extra offsets (whole pixels).
    void softwareFillRows(int32_t factor, int32_t width, int32_t height, PerspectiveFillData& out) const;
    // The node's point (twips) that the eye ray through a device position meets on the plane of the
    // working matrix, seen through the projection. False when the ray runs along the plane, meets it
    // behind the eye, or a value is not finite.
    bool unproject(const PerspectiveRecord& projection, double x, double y, double& localX, double& localY) const;
    // The surface's content bounds snapped outward to whole raster pixels (multiples of its
    // supersample factor; empty bounds become {0, 0, 0, 0}) become its filter bounds; when it has
    // filters and the content bounds have width and height, every filter in order grows the filter
    // bounds (margins times the supersample factor) and then rect (margins times factor, rounded to
    // the nearest integer). Always 1; nothing without a surface.
    int32_t growByFilters(float factor, SRECT& rect, const FilterScale& stageScale);
    // Something of the surface was projected into view: its projected bounds have an area.
    bool inView() const
    {
        return !projectedBounds.isEmpty() && projectedBounds.xmax > projectedBounds.xmin
            && projectedBounds.ymax > projectedBounds.ymin;
    }
    // Moves the points of the polygon by (dx, dy) device units, each offset converted to float once
    // (an offset beyond 2^24 in magnitude becomes the nearest float first); z and w stay.
    void offsetOutline(int32_t dx, int32_t dy);
    // Rotation (radians) kept in degrees, and the scale.
    void setRotationScale(const float rotationRadians[3], const float scales[3]);

    // The surface drawn in perspective (not owned).
    DisplaySurface* surface = nullptr;
    Matrix4x4 matrix;
    Matrix4x4 working;
    // The product of the node's matrix with its ancestors' kept by the script side, dropped
    // whenever the matrix changes.
    bool productValid = false;
    Matrix4x4 product;
    int32_t flags = 0;
    int32_t kind = kFlattened;
    // What the node's ancestors already move the surface by (raster units), stored by the surface's
    // layout, and the same in whole pixels: the mapping is evaluated that far back.
    int32_t ancestorOffsetX = 0;
    int32_t ancestorOffsetY = 0;
    float extraOffsetX = 0;
    float extraOffsetY = 0;
    double rotation[3] = { 0, 0, 0 };
    double scale[3] = { 1, 1, 1 };
    bool valid = true;
    // The x and y scale a scale-9 grid of the node is laid out at in the surface's flat bitmap.
    double gridScaleX = 1;
    double gridScaleY = 1;
    // Set by the 3-D layout when the node's own content is flat in its surface beside its
    // children; by the surface update when a flattened record is drawn as a plane; by the surface
    // layout when the record must be drawn again. Compositing clears the last two.
    bool flattenedChildren = false;
    // The 3-D layout made the node's children 3-D: each is projected on its own.
    bool projectsChildren = false;
    bool plane = false;
    bool pendingDraw = false;
    // The perspective the last layout projected through (not owned).
    PerspectiveRecord* projection = nullptr;
    float polygon[kMaxPoints][4] = {};
    int32_t pointCount = 0;
    // The bounds of the polygon drawn, and the bounds the 3-D layout stored (hit tests stay inside
    // them).
    SRECT projectedBounds = SRECT::empty();
    SRECT layoutBounds = SRECT::empty();
    // Rows r0, r1, r2: u = r0 . (x, y, 1) / r2 . (x, y, 1), v likewise with r1.
    float mapping[3][3] = {};
};

} // namespace tapestry

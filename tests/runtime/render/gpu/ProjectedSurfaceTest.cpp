#include "runtime/render/gpu/ProjectedSurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/MATRIX.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tapestry {
namespace {

ProjectedSurfaceRecord atDepth(float z)
{
    ProjectedSurfaceRecord record;
    Matrix4x4::translation(record.working, 0, 0, z, true);
    return record;
}

// A polygon keeps its inside points and gains the crossings of the plane.
TEST(ProjectedSurface, ClippingKeepsInsidePointsAndAddsCrossings)
{
    const float square[16] = { 0, 0, -1, 1, 10, 0, -1, 1, 10, 10, 3, 1, 0, 10, 3, 1 };
    float out[4 * 5];
    ASSERT_EQ(clipPolygonMin(square, 4, 2, 0, out, 5), 4);
    // The crossing on the edge from (10, 0, -1) to (10, 10, 3) is a quarter of the way.
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 2.5f);
    EXPECT_FLOAT_EQ(out[2], 0);
    EXPECT_EQ(clipPolygonMax(square, 4, 0, -5, out, 5), 0);
    EXPECT_EQ(clipPolygonMax(square, 4, 0, 20, out, 5), 4);
}

// What lies entirely nearer than the near plane has no bounds; a surface in view gets bounds aligned
// to the projection's scale, and its mapping carries the projected corners back onto the bitmap.
TEST(ProjectedSurface, ProjectionBoundsAndTheMappingBackToTheBitmap)
{
    PerspectiveRecord projection = PerspectiveRecord::makeDefault();
    EXPECT_NEAR(projection.fieldOfView * 180 / M_PI, 55.0, 1e-9);
    EXPECT_EQ(projection.halfWidth * 2 / projection.scale, 500.0f);
    EXPECT_EQ(projection.halfHeight * 2 / projection.scale, 500.0f);

    ProjectedSurfaceRecord near = atDepth(0);
    SRECT bounds;
    EXPECT_EQ(near.project(&projection, { 0, 2000, 0, 2000 }, bounds, true), 0);
    EXPECT_EQ(near.pointCount, 0);
    EXPECT_FALSE(bounds.xmax > bounds.xmin && bounds.ymax > bounds.ymin);

    ProjectedSurfaceRecord record = atDepth(projection.focalLength);
    const SRECT rect { -300, 500, -100, 700 };
    ASSERT_EQ(record.project(&projection, rect, bounds, true), 1);
    EXPECT_EQ(record.pointCount, 4);
    for (int32_t v : { bounds.xmin, bounds.xmax, bounds.ymin, bounds.ymax })
        EXPECT_EQ(v % 4, 0) << v;
    // At the focal length a twip projects to a device unit: the centre plus the corner.
    EXPECT_LE(bounds.xmin, int32_t(projection.deviceCenterX) - 300);
    EXPECT_GE(bounds.xmax, int32_t(projection.deviceCenterX) + 500);
    struct Corner {
        float x, y, u, v;
    };
    for (const Corner& c : { Corner { -300, -100, 0, 0 }, Corner { 500, -100, 1, 0 }, Corner { -300, 700, 0, 1 },
             Corner { 100, 300, 0.5f, 0.5f } }) {
        float u = 0, v = 0;
        record.mapToBitmap(c.x + projection.deviceCenterX, c.y + projection.deviceCenterY, u, v);
        EXPECT_NEAR(u, c.u, 1e-3) << c.x << "," << c.y;
        EXPECT_NEAR(v, c.v, 1e-3) << c.x << "," << c.y;
    }
}

// A stage without width has no focal length: nothing is in view, whatever the matrix.
TEST(ProjectedSurface, AStageWithoutSizeShowsNothing)
{
    MATRIX identity;
    identity.setFixedIdentity();
    PerspectiveRecord flat = PerspectiveRecord::forStage(-20, 1000, 4, identity);
    ProjectedSurfaceRecord record = atDepth(-100);
    SRECT bounds;
    EXPECT_EQ(record.project(&flat, { 0, 400, 0, 400 }, bounds, true), 0);
    EXPECT_EQ(record.pointCount, 0);
}

// Points projected beyond the guard band are clipped to it; a tilted plane that reaches the near
// plane keeps only what lies beyond it.
TEST(ProjectedSurface, ProjectedPointsAreClippedToTheGuardBand)
{
    PerspectiveRecord projection = PerspectiveRecord::makeDefault();
    ProjectedSurfaceRecord record = atDepth(projection.focalLength);
    SRECT bounds;
    ASSERT_EQ(record.project(&projection, { -100000, 100000, -50, 50 }, bounds, true), 1);
    for (int32_t i = 0; i < record.pointCount; ++i) {
        EXPECT_GE(record.polygon[i][0], -ProjectedSurfaceRecord::kGuard);
        EXPECT_LE(record.polygon[i][0], ProjectedSurfaceRecord::kGuard);
    }
    EXPECT_GE(bounds.xmin, -16384);
    EXPECT_LE(bounds.xmax, 16384);

    ProjectedSurfaceRecord tilted;
    Matrix4x4::axisRotation(tilted.working, 0, M_PI / 3, true);
    Matrix4x4::translation(tilted.working, 0, 0, projection.focalLength, false);
    ASSERT_EQ(tilted.project(&projection, { -1000, 1000, -3000, 3000 }, bounds, true), 1);
    EXPECT_GE(tilted.pointCount, 4);
    for (int32_t i = 0; i < tilted.pointCount; ++i)
        EXPECT_GE(tilted.polygon[i][2], projection.focalLength / 20 - 1e-3);
}

// The projection's depth range widens by the depths left in view, and only by them.
TEST(ProjectedSurface, TheDepthRangeFollowsThePointsInView)
{
    PerspectiveRecord projection = PerspectiveRecord::makeDefault();
    EXPECT_EQ(projection.minZ, 0.0f);
    EXPECT_EQ(projection.maxZ, 0.0f);
    const float f = projection.focalLength;
    SRECT bounds;
    ProjectedSurfaceRecord near = atDepth(f / 40);
    near.project(&projection, { 0, 2000, 0, 2000 }, bounds, false);
    EXPECT_EQ(projection.maxZ, 0.0f) << "nothing in view";

    ProjectedSurfaceRecord flat = atDepth(f);
    ASSERT_EQ(flat.project(&projection, { 0, 2000, 0, 2000 }, bounds, false), 1);
    EXPECT_EQ(projection.minZ, 0.0f);
    EXPECT_FLOAT_EQ(projection.maxZ, f);

    // A plane tilted through the near plane: its far edge at f + 3000 sin 60, its near part clipped.
    projection.minZ = projection.maxZ = f;
    ProjectedSurfaceRecord tilted;
    Matrix4x4::axisRotation(tilted.working, 0, M_PI / 3, true);
    Matrix4x4::translation(tilted.working, 0, 0, f, false);
    ASSERT_EQ(tilted.project(&projection, { -1000, 1000, -3000, 3000 }, bounds, true), 1);
    EXPECT_NEAR(projection.maxZ, f + 3000 * std::sin(M_PI / 3), 1.0);
    EXPECT_NEAR(projection.minZ, f / 20, 1e-2);
}

} // namespace
} // namespace tapestry

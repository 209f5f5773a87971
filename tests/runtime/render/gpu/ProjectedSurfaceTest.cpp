#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/MATRIX.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

// Grows a rectangle by its margin times the factor on every side, at the stage scale's x, and
// records the factors it was given.
class MarginFilter final : public BitmapFilter {
public:
    MarginFilter(int32_t margin, std::vector<int32_t>& factors)
        : m_margin(margin)
        , m_factors(factors)
    {
    }
    int32_t apiClassCode() const override { return 0; }
    int32_t typeId() const override { return 0; }
    const char* className() const override { return "MarginFilter"; }
    void outputBounds(
        const SRECT&, const SRECT& sourceRect, SRECT& outRect, int32_t factor, const FilterScale& scale) const override
    {
        m_factors.push_back(factor);
        const int32_t grow = int32_t(m_margin * factor * scale.x);
        outRect = { sourceRect.xmin - grow, sourceRect.xmax + grow, sourceRect.ymin - grow, sourceRect.ymax + grow };
    }
    bool apply(PixelBuffer*, const SRECT&, PixelBuffer*, const SRECT&, const SRECT&, const FilterScale&,
        BackgroundThreadManager*) override
    {
        return true;
    }
    bool applyBand(const FilterJob&) const override { return true; }
    std::unique_ptr<BitmapFilter> clone() const override { return std::make_unique<MarginFilter>(m_margin, m_factors); }
    bool equals(const BitmapFilter&) const override { return false; }

private:
    int32_t m_margin;
    std::vector<int32_t>& m_factors;
};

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
    // Bounds asked for, not for drawing: what the record draws stays as it was.
    EXPECT_TRUE(flat.projectedBounds.isEmpty());
    EXPECT_EQ(flat.pointCount, 0);
    ASSERT_EQ(flat.project(&projection, { 0, 2000, 0, 2000 }, bounds, true), 1);
    const SRECT drawn = flat.projectedBounds;
    EXPECT_EQ(drawn.xmin, bounds.xmin);
    EXPECT_EQ(drawn.ymax, bounds.ymax);
    flat.project(&projection, { 0, 400, 0, 400 }, bounds, false);
    EXPECT_EQ(flat.projectedBounds.xmax, drawn.xmax);
    EXPECT_EQ(flat.pointCount, 4);

    // A plane tilted through the near plane: its far edge at f + 3000 sin 60, its near part clipped.
    projection.minZ = projection.maxZ = f;
    ProjectedSurfaceRecord tilted;
    Matrix4x4::axisRotation(tilted.working, 0, M_PI / 3, true);
    Matrix4x4::translation(tilted.working, 0, 0, f, false);
    ASSERT_EQ(tilted.project(&projection, { -1000, 1000, -3000, 3000 }, bounds, true), 1);
    EXPECT_NEAR(projection.maxZ, f + 3000 * std::sin(M_PI / 3), 1.0);
    EXPECT_NEAR(projection.minZ, f / 20, 1e-2);
}

// The content bounds snap outward to the raster's pixels and become the filter bounds; the filters
// grow those at the supersample factor and the rectangle at the rounded factor given.
TEST(ProjectedSurface, GrowingByFiltersSnapsTheContentAndGrowsBothRectangles)
{
    auto* surface = new DisplaySurface(nullptr, nullptr, nullptr);
    surface->addRef();
    surface->raster().factor = 4;
    ProjectedSurfaceRecord record;
    record.surface = surface;
    const FilterScale scale { 2.0, 2.0 };
    SRECT rect { 0, 100, 0, 50 };

    // Without filters only the snap; empty content bounds become the zero rectangle.
    surface->contentBounds = { -5, 9, 3, 13 };
    EXPECT_EQ(record.growByFilters(1.6f, rect, scale), 1);
    EXPECT_TRUE(SRECT::nearlyEqual(surface->contentBounds, SRECT { -8, 12, 0, 16 }, 0));
    EXPECT_TRUE(SRECT::nearlyEqual(surface->filterBounds, SRECT { -8, 12, 0, 16 }, 0));
    EXPECT_TRUE(SRECT::nearlyEqual(rect, SRECT { 0, 100, 0, 50 }, 0));
    surface->contentBounds = SRECT::empty();
    record.growByFilters(1.6f, rect, scale);
    EXPECT_TRUE(SRECT::nearlyEqual(surface->filterBounds, SRECT { 0, 0, 0, 0 }, 0));

    std::vector<int32_t> factors;
    FilterList filters;
    filters.append(new MarginFilter(1, factors));
    filters.append(new MarginFilter(3, factors));
    surface->setFilters(std::move(filters));
    record.growByFilters(1.6f, rect, scale);
    EXPECT_TRUE(factors.empty()) << "content without area is not grown";

    surface->contentBounds = { 1, 7, 2, 6 };
    record.growByFilters(1.6f, rect, scale);
    EXPECT_EQ(factors, (std::vector<int32_t> { 4, 2, 4, 2 }));
    // {0, 8, 0, 8} grown by 8 then 24; the rectangle by 4 then 12.
    EXPECT_TRUE(SRECT::nearlyEqual(surface->filterBounds, SRECT { -32, 40, -32, 40 }, 0));
    EXPECT_TRUE(SRECT::nearlyEqual(rect, SRECT { -16, 116, -16, 66 }, 0));
    surface->release();
}

} // namespace
} // namespace tapestry

// A cached surface drawn as a projected plane by the software raster, in megapixels of target per
// second, beside pixman in the same run: a 512 x 512 bitmap turned 35 degrees about its vertical
// axis and projected onto a 1024 x 768 stage (55-degree field of view), smoothed. Ours: the record's
// projection (near-plane and guard-band clipping, the mapping) and its polygon painted through the
// raster's perspective fill at supersample factor 4; pixman: its OVER composite through the same
// projective transform with the bilinear filter through the polygon (a fan of triangles, its
// anti-aliased mask). The projection alone is timed too.
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/support/MemoryFillBitmap.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(TAPESTRY_BENCH_PIXMAN)
#include <pixman.h>
#endif

namespace tapestry {
namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;
constexpr int32_t kFactor = 4;
constexpr int32_t kSource = 512;

uint32_t sourceTexel(int32_t x, int32_t y)
{
    const uint32_t alpha = ((x / 16 + y / 16) % 4) ? 0xff : 0x80;
    const uint32_t r = static_cast<uint32_t>(x / 2) * alpha / 255;
    const uint32_t g = static_cast<uint32_t>(y / 2) * alpha / 255;
    const uint32_t b = static_cast<uint32_t>((x ^ y) & 0xff) * alpha / 255;
    return alpha << 24 | r << 16 | g << 8 | b;
}

// The stage's projection and a record of the bitmap (at the stage's origin plus (260, 130) pixels)
// turned about its vertical axis, projected for drawing.
struct Plane {
    Plane()
    {
        MATRIX device;
        device.setScaleFloat(kFactor / 20.0f, kFactor / 20.0f);
        projection = PerspectiveRecord::forStage(kWidth * 20, kHeight * 20, kFactor, device);
        Matrix4x4::axisRotation(record.working, 1, 35 * M_PI / 180, true);
        Matrix4x4::translation(record.working, 260 * 20, 130 * 20, 0, false);
        Matrix4x4::scaling(record.working, kFactor / 20.0f, kFactor / 20.0f, kFactor / 20.0f, false);
        Matrix4x4::translation(
            record.working, -projection.deviceCenterX, -projection.deviceCenterY, projection.focalLength, false);
        SRECT bounds;
        record.project(&projection, rect, bounds, true);
    }
    const SRECT rect { 0, kSource * 20, 0, kSource * 20 };
    PerspectiveRecord projection;
    ProjectedSurfaceRecord record;
};

void reportPixels(benchmark::State& state)
{
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_ProjectPlane(benchmark::State& state)
{
    Plane plane;
    SRECT bounds;
    for (auto _ : state) {
        plane.record.project(&plane.projection, plane.rect, bounds, true);
        benchmark::DoNotOptimize(bounds);
    }
}
BENCHMARK(BM_ProjectPlane);

void BM_ProjectedPlaneRaster(benchmark::State& state)
{
    Plane plane;
    testing::TestRasterHost host;
    PixelBuffer buffer(kWidth, kHeight, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    RRaster raster(&host);
    raster.attachTarget(&buffer, nullptr, kFactor);
    raster.qualityFlags = 1;
    // Composed over what the target holds, as a cached surface is.
    raster.composite = 1;
    testing::MemoryFillBitmap texture(kSource, kSource);
    for (int32_t y = 0; y < kSource; ++y)
        for (int32_t x = 0; x < kSource; ++x)
            texture.set32(x, y, sourceTexel(x, y));
    RColor fill;
    fill.setType(RColor::kPerspective);
    auto* data = static_cast<PerspectiveFillData*>(fill.typeData);
    data->style = 0x41;
    data->bits = &texture;
    data->hasColorTransform = false;
    data->factor = kFactor;
    plane.record.softwareFillRows(kFactor, kSource, kSource, *data);
    fill.blendMode = 1;
    REdgeAllocator allocator;
    REdge* edges = nullptr;
    const ProjectedSurfaceRecord& r = plane.record;
    for (int32_t i = r.pointCount - 1; i >= 0; --i) {
        const int32_t j = (i + 1) % r.pointCount;
        REdge::addLine(
            { static_cast<int32_t>(std::lrint(r.polygon[i][0])), static_cast<int32_t>(std::lrint(r.polygon[i][1])) },
            { static_cast<int32_t>(std::lrint(r.polygon[j][0])), static_cast<int32_t>(std::lrint(r.polygon[j][1])) },
            &fill, REdge::kNonZero, false, &edges, &allocator);
    }
    for (auto _ : state) {
        raster.resetEdges();
        fill.freeCache();
        fill.buildCache(&raster);
        raster.addShape(edges, &fill, nullptr);
        raster.flushLayer();
        benchmark::DoNotOptimize(buffer.pixelAt(kWidth / 2, kHeight / 2));
    }
    fill.freeCache();
    allocator.releaseEdges(edges);
    reportPixels(state);
}
BENCHMARK(BM_ProjectedPlaneRaster)->Unit(benchmark::kMillisecond);

#if defined(TAPESTRY_BENCH_PIXMAN)
void BM_ProjectedPlanePixman(benchmark::State& state)
{
    Plane plane;
    std::vector<uint32_t> texels(static_cast<size_t>(kSource) * kSource);
    for (int32_t y = 0; y < kSource; ++y)
        for (int32_t x = 0; x < kSource; ++x)
            texels[static_cast<size_t>(y) * kSource + x] = sourceTexel(x, y);
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSource, kSource, texels.data(), kSource * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, nullptr, kWidth * 4);
    // Destination pixels to source texels: the record's mapping (raster units to 0..1) taken to pixels
    // and texels.
    const float(*m)[3] = plane.record.mapping;
    double rows[3][3];
    for (int32_t r = 0; r < 3; ++r) {
        const double scale = r == 0 || r == 1 ? kSource : 1.0;
        rows[r][0] = m[r][0] * kFactor * scale;
        rows[r][1] = m[r][1] * kFactor * scale;
        rows[r][2] = m[r][2] * scale;
    }
    // A projective map keeps its meaning under a common factor: pixman's 16.16 entries keep the most
    // precision without overflowing pixman's products with the largest entry at 2,000,
    double largest = 0;
    for (const auto& row : rows)
        for (double value : row)
            largest = std::max(largest, std::fabs(value));
    // and a positive w over the stage (pixman takes a negative one as behind the eye).
    const double w = rows[2][0] * kWidth / 2 + rows[2][1] * kHeight / 2 + rows[2][2];
    const double common = (largest > 0 ? largest / 2000 : 1) * (w < 0 ? -1 : 1);
    pixman_f_transform_t forward;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            forward.m[r][c] = rows[r][c] / common;
    pixman_transform_t transform;
    if (!pixman_transform_from_pixman_f_transform(&transform, &forward))
        state.SkipWithError("the mapping does not fit pixman's fixed-point transform");
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_NONE);
    // The polygon (pixels) as a fan of triangles, the mask pixman composites the source through.
    const ProjectedSurfaceRecord& r = plane.record;
    auto corner = [&](int32_t i) {
        return pixman_point_fixed_t { pixman_double_to_fixed(r.polygon[i][0] / kFactor),
            pixman_double_to_fixed(r.polygon[i][1] / kFactor) };
    };
    std::vector<pixman_triangle_t> triangles;
    for (int32_t i = 1; i + 1 < r.pointCount; ++i)
        triangles.push_back({ corner(0), corner(i), corner(i + 1) });
    for (auto _ : state) {
        pixman_composite_triangles(PIXMAN_OP_OVER, source, target, PIXMAN_a8, 0, 0, 0, 0,
            static_cast<int>(triangles.size()), triangles.data());
        benchmark::DoNotOptimize(pixman_image_get_data(target)[kWidth * (kHeight / 2) + kWidth / 2]);
    }
    pixman_image_unref(source);
    pixman_image_unref(target);
    reportPixels(state);
}
BENCHMARK(BM_ProjectedPlanePixman)->Unit(benchmark::kMillisecond);
#endif

} // namespace
} // namespace tapestry

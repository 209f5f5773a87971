// The coverage of a stroked path painted through the stroke outliner at factor 4, beside cairo's
// stroke of the same path (width, round joins and caps). They differ along the outline (the two
// anti-aliasings, and the outliner's offset curves, which follow a tightly bent curve less closely
// than cairo's, and the rounding of the offsets, which thins narrow diagonal lines), so the stated
// tolerance is: a mean difference of the alpha channel below 1 % of full coverage, and covered areas
// within 3 % of each other (15 % for a line 2 pixels wide).
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/render/raster/StrokeOutliner.h"
#include "tests/support/TestRasterHost.h"

#include <cairo.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace tapestry {
namespace {

constexpr int32_t kSize = 96;
constexpr int32_t kFactor = 4;

// A path in pixels: a start, then lines (control at the midpoint) and quadratic curves.
struct Piece {
    bool curve;
    double cx, cy, x, y;
};

std::vector<uint8_t> paintOurs(double startX, double startY, const std::vector<Piece>& path, int32_t width)
{
    testing::TestRasterHost host(10);
    PixelBuffer buffer(kSize, kSize, PixelBuffer::kARGB32);
    buffer.lockPixels(nullptr, 0);
    RRaster raster(&host);
    raster.attachTarget(&buffer, nullptr, kFactor);
    raster.resetEdges();
    RColor fill;
    fill.setSolid(nullptr, 0, 0, 0, 255);
    fill.buildCache(&raster);
    REdgeAllocator store;
    REdge* edges = nullptr;
    StrokeOutliner outliner;
    outliner.init(10, &store, &edges, kFactor, 0, 0);
    outliner.begin(width * kFactor, &fill);
    auto at = [](double v) { return static_cast<int32_t>(v * kFactor); };
    double x = startX;
    double y = startY;
    for (const Piece& p : path) {
        double cx = p.curve ? p.cx : (x + p.x) / 2;
        double cy = p.curve ? p.cy : (y + p.y) / 2;
        outliner.addCurve(EdgeSegment { at(x), at(y), at(cx), at(cy), at(p.x), at(p.y), !p.curve });
        x = p.x;
        y = p.y;
    }
    outliner.finish();
    raster.addShape(edges, &fill, nullptr);
    raster.flushLayer();
    std::vector<uint8_t> alpha;
    for (int32_t row = 0; row < kSize; ++row)
        for (int32_t column = 0; column < kSize; ++column)
            alpha.push_back(static_cast<uint8_t>(buffer.pixelAt(column, row) >> 24));
    return alpha;
}

std::vector<uint8_t> paintCairo(double startX, double startY, const std::vector<Piece>& path, int32_t width)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, width);
    double x = startX;
    double y = startY;
    cairo_move_to(cr, x, y);
    for (const Piece& p : path) {
        if (p.curve)
            cairo_curve_to(cr, x + 2.0 / 3.0 * (p.cx - x), y + 2.0 / 3.0 * (p.cy - y), p.x + 2.0 / 3.0 * (p.cx - p.x),
                p.y + 2.0 / 3.0 * (p.cy - p.y), p.x, p.y);
        else
            cairo_line_to(cr, p.x, p.y);
        x = p.x;
        y = p.y;
    }
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    std::vector<uint8_t> alpha;
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t row = 0; row < kSize; ++row)
        for (int32_t column = 0; column < kSize; ++column)
            alpha.push_back(data[row * stride + column]);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return alpha;
}

TEST(StrokeCoverage, MatchesCairoWithinAStatedTolerance)
{
    struct Case {
        double startX, startY;
        std::vector<Piece> path;
        int32_t width;
        double areaTolerance;
    };
    const Case cases[] = {
        // A zigzag of lines 8 pixels wide: four round joins, two round caps.
        { 12, 80,
            { { false, 0, 0, 30, 20 }, { false, 0, 0, 48, 76 }, { false, 0, 0, 66, 24 }, { false, 0, 0, 84, 70 } }, 8,
            0.03 },
        // An arch and a wave of curves 12 pixels wide.
        { 14, 70, { { true, 48, -10, 82, 70 }, { true, 70, 90, 40, 80 } }, 12, 0.03 },
        // A thin diagonal 2 pixels wide: its offsets (4 raster units, the normal's components
        // rounded to (2, -3)) make it about a tenth thinner.
        { 10, 10, { { false, 0, 0, 85, 60 } }, 2, 0.15 },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> ours = paintOurs(c.startX, c.startY, c.path, c.width);
        std::vector<uint8_t> theirs = paintCairo(c.startX, c.startY, c.path, c.width);
        int64_t total = 0;
        int64_t oursCovered = 0;
        int64_t theirsCovered = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            total += std::abs(int32_t { ours[i] } - int32_t { theirs[i] });
            oursCovered += ours[i];
            theirsCovered += theirs[i];
        }
        double mean = static_cast<double>(total) / static_cast<double>(ours.size()) / 255.0;
        SCOPED_TRACE(c.width);
        EXPECT_GT(theirsCovered, 255 * 150);
        EXPECT_LT(mean, 0.01);
        EXPECT_NEAR(static_cast<double>(oursCovered) / static_cast<double>(theirsCovered), 1.0, c.areaTolerance);
    }
}

} // namespace
} // namespace tapestry

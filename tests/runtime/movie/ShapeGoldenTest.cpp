// The shapes of a generated movie (rectangles, a circle drawn with curves under a radial gradient,
// and a morph shape at three ratios) read by the shape parser, built into edges and painted at
// factor 4, compared exactly with the PNG files in tests/fixtures/raster. A missing file is written
// by the test (which then fails, so that a person looks at the new image before it is committed);
// TAPESTRY_UPDATE_GOLDEN=1 rewrites them all.
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/movie/TagReader.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/TestRasterHost.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/MovieFileFormat.h"
#include "tools/movie/ShapeRecords.h"
#include "tools/movie/TagBody.h"
#include "tools/movie/TagList.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tapestry {
namespace {

using namespace moviefile;
using images::Rgba;
using testing::TestRasterHost;

constexpr int32_t kSize = 64;
constexpr int32_t kFactor = 4;

// The circle of ShapeRecords::circleEdges, filled with fill0 unless that is 0.
void circle(ShapeRecords& w, int32_t cx, int32_t cy, int32_t r, uint32_t fill0)
{
    if (fill0)
        w.styleChange({ .moveTo = std::make_pair(cx + r, cy), .fill0 = fill0 });
    else
        w.styleChange({ .moveTo = std::make_pair(cx + r, cy) });
    w.circleEdges(cx, cy, r);
    w.end();
}

// A square of side s at (x, y) as eight straight edges, matching the circle's eight curves.
void square(ShapeRecords& w, int32_t x, int32_t y, int32_t s, uint32_t fill0)
{
    int32_t h = s / 2;
    // Start at the middle of the right side, as the circle does, and go the same way round.
    if (fill0)
        w.styleChange({ .moveTo = std::make_pair(x + s, y + h), .fill0 = fill0 });
    else
        w.styleChange({ .moveTo = std::make_pair(x + s, y + h) });
    const int32_t steps[8][2] = { { 0, h }, { -h, 0 }, { -h, 0 }, { 0, -h }, { 0, -h }, { h, 0 }, { h, 0 }, { 0, h } };
    for (const auto& step : steps)
        w.straightEdge(step[0], step[1]);
    w.end();
}

std::vector<uint8_t> makeMovie()
{
    MovieFile movie(10, SRECT { 0, kSize * 20, 0, kSize * 20 }, 12);
    // Two rectangles: opaque red under translucent blue, with a black outline style that draws nothing.
    TagBody rects;
    rects.u16(1).rect(SRECT { 100, 1100, 100, 1100 });
    ShapeRecords r(rects, 3);
    r.styles({ FillStyle::solid(0xffe02020), FillStyle::solid(0x802040ff) }, { LineStyle {} });
    r.styleChange({ .moveTo = std::make_pair(100, 100), .fill0 = 1u, .line = 1u });
    r.straightEdge(700, 0);
    r.straightEdge(0, 500);
    r.straightEdge(-700, 0);
    r.straightEdge(0, -500);
    r.styleChange({ .moveTo = std::make_pair(400, 400), .fill0 = 2u });
    r.straightEdge(700, 0);
    r.straightEdge(0, 700);
    r.straightEdge(-700, 0);
    r.straightEdge(0, -700);
    r.end();
    movie.tags().tag(kDefineShape3, rects, HeaderForm::Long);

    // A circle of radius 500 twips (25 pixels) under a radial gradient.
    MATRIX g;
    g.setFixedIdentity();
    g._fixed.a = g._fixed.d = 0x10000 * 500 / 16384;
    g.tx = 640;
    g.ty = 640;
    TagBody disc;
    disc.u16(2).rect(SRECT { 140, 1140, 140, 1140 });
    ShapeRecords c(disc, 2);
    c.styles({ FillStyle::gradient(0x12, g, { { 0, 0xffffffff }, { 255, 0xff106010 } }) }, {});
    circle(c, 640, 640, 500, 1);
    movie.tags().tag(kDefineShape2, disc, HeaderForm::Long);

    // A morph from an orange square to a purple circle.
    std::vector<uint8_t> morph = morphShapeBody(
        3, SRECT { 240, 1040, 240, 1040 }, SRECT { 140, 1140, 140, 1140 }, 1,
        { { FillStyle::solid(0xfff08000), FillStyle::solid(0xff6020c0) } }, {},
        [](ShapeRecords& w) { square(w, 240, 240, 800, 1); }, [](ShapeRecords& w) { circle(w, 640, 640, 500, 0); });
    movie.tags().tag(kDefineMorphShape, morph, HeaderForm::Long);

    // A grey rounded rectangle outlined 3 pixels wide, for drawing under a scale-9 grid.
    TagBody rounded;
    rounded.u16(4).rect(SRECT { 0, 680, 0, 680 }).rect(SRECT { 40, 640, 40, 640 }).u8(0);
    ShapeRecords q(rounded, 4);
    LineStyle outline;
    outline.width = 60;
    outline.argb = 0xff203080;
    q.styles({ FillStyle::solid(0xffc0c0c0) }, { outline });
    q.styleChange({ .moveTo = std::make_pair(140, 40), .fill0 = 1u, .line = 1u });
    const int32_t legs[4][2] = { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
    for (const auto& leg : legs) {
        q.straightEdge(400 * leg[0], 400 * leg[1]);
        q.curvedEdge(100 * leg[0], 100 * leg[1], -100 * leg[1], 100 * leg[0]);
    }
    q.end();
    movie.tags().tag(kDefineShape4, rounded, HeaderForm::Long).showFrame().end();
    return movie.serialize();
}

struct ShapeTag {
    int32_t code;
    int32_t bodyStart;
};

// The shape tags of the movie by character id, found by walking its tags.
std::map<int32_t, ShapeTag> findShapes(TagReader& reader)
{
    std::map<int32_t, ShapeTag> shapes;
    reader.setPosition(8);
    SRECT frame;
    reader.readRect(frame);
    reader.readU16();
    reader.readU16();
    for (;;) {
        int32_t code = reader.nextTag(reader.dataLength());
        if (code <= 0)
            break;
        int32_t start = reader.position();
        if (code == kDefineShape2 || code == kDefineShape3 || code == kDefineShape4 || code == kDefineMorphShape)
            shapes[reader.readU16()] = { code, start };
        reader.setPosition(reader.tagEnd());
    }
    return shapes;
}

Rgba render(const std::vector<uint8_t>& file, const ShapeTag& tag, int32_t ratio, const Scale9Mapping* scale9 = nullptr)
{
    TestRasterHost host(10);
    PixelBuffer buffer(kSize, kSize, PixelBuffer::kARGB32);
    // The fills outlive the raster that painted them.
    RColor* fills = nullptr;
    {
        RRaster raster(&host);
        buffer.lockPixels(nullptr, 0);
        raster.attachTarget(&buffer, nullptr, kFactor);
        raster.resetEdges();
        raster.addBackground(255, 255, 255, false, nullptr, 0);
        MATRIX toRaster;
        toRaster.setFixedIdentity();
        toRaster._fixed.a = toRaster._fixed.d = 0x10000 * kFactor / 20;
        ShapeParser parser(
            &host, nullptr, &raster, file.data(), tag.bodyStart, static_cast<int32_t>(file.size()), toRaster);
        parser.setOptionsForTag(tag.code);
        parser.morphRatio = ratio;
        parser.scale9 = scale9;
        SRECT bounds;
        parser.readU16();
        parser.readRect(bounds);
        if (tag.code == kDefineMorphShape || tag.code == kDefineShape4)
            parser.readRect(bounds);
        if (tag.code == kDefineShape4)
            parser.readU8();
        REdgeAllocator store;
        REdge* edges = nullptr;
        ShapeEdgeTarget target;
        target.allocator = &store;
        target.edges = &edges;
        bool built
            = tag.code == kDefineMorphShape ? parser.buildMorphEdges(target) : parser.buildEdges(target, true, false);
        EXPECT_TRUE(built);
        EXPECT_FALSE(parser.overrun());
        raster.addShape(edges, parser.fillList.head(), nullptr);
        raster.flushLayer();
        fills = parser.fillList.release();
    }
    FillChain::free(fills);
    return testing::toImage(buffer);
}

TEST(ShapeGolden, GeneratedMovieShapes)
{
    std::vector<uint8_t> file = makeMovie();
    TagReader reader;
    reader.attach(file.data(), 0, static_cast<int32_t>(file.size()));
    std::map<int32_t, ShapeTag> shapes = findShapes(reader);
    ASSERT_EQ(4u, shapes.size());
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "shape_rectangles_aa", render(file, shapes[1], 0));
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "shape_circle_aa", render(file, shapes[2], 0));
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "morph_start_aa", render(file, shapes[3], 0));
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "morph_half_aa", render(file, shapes[3], 0x8000));
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "morph_end_aa", render(file, shapes[3], 0x10000));
    testing::compareWithGolden(TAPESTRY_RASTER_FIXTURES, "shape_rounded_stroke_aa", render(file, shapes[4], 0));

    // Under a grid 200 twips in from each side, stretched from 680 to 1160 twips wide: the corners
    // and the outline's width keep their size, the straight sides stretch.
    TestRasterHost host(10);
    Scale9Mapping grid;
    MATRIX toRaster;
    toRaster.setFixedIdentity();
    toRaster._fixed.a = toRaster._fixed.d = 0x10000 * kFactor / 20;
    grid.init(&host, toRaster);
    grid.grid = SRECT { 200, 480, 200, 480 };
    for (int32_t row = 0; row < 3; ++row) {
        grid.cells[3 * row + 1].setA(760.0 / 280);
        grid.cells[3 * row + 1].tx = 200 - 200 * 760 / 280;
        grid.cells[3 * row + 2].tx = 480;
    }
    testing::compareWithGolden(
        TAPESTRY_RASTER_FIXTURES, "shape_rounded_stroke_scale9_aa", render(file, shapes[4], 0, &grid));
}

} // namespace
} // namespace tapestry

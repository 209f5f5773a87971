#include "runtime/render/gpu/GPUShapePath.h"

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RenderContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

// Counts what a shape asks the renderer to draw; twenty device units a pixel, as the stage draws.
class ShapeDrawRecorder final : public GPURenderer {
public:
    bool isBuildingMask() const override { return buildingMask; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return &cache; }
    int32_t deviceScale() const override { return 20; }
    bool fillTriangles(const RenderContext&, const Paint& paint, const float*, const uint16_t*, int32_t count, const GPUScale9*, const MATRIX*) override
    {
        fills.push_back(count);
        fillPaints.push_back(&paint);
        return true;
    }
    bool strokeTriangles(
        const RenderContext&, const StrokeStyle&, const float*, const float*, const uint16_t*, int32_t count, const GPUScale9*, const MATRIX*) override
    {
        ribbons.push_back(count);
        return true;
    }
    bool strokeLines(const RenderContext&, const StrokeStyle&, const float*, const uint16_t*, int32_t count, const GPUScale9*, const MATRIX*) override
    {
        lines.push_back(count);
        return true;
    }

    bool buildingMask = false;
    ShapeCache cache;
    std::vector<int32_t> fills, ribbons, lines;
    std::vector<const Paint*> fillPaints;
};

std::unique_ptr<Paint> colour(uint32_t argb)
{
    auto paint = std::make_unique<ColorPaint>();
    paint->setColor(argb);
    return paint;
}

std::unique_ptr<StrokeStyle> line(uint32_t width, int32_t join = 0, int32_t caps = 0)
{
    auto style = std::make_unique<StrokeStyle>();
    style->setWidth(width);
    style->join = join;
    style->startCap = style->endCap = caps;
    style->setPaint(colour(0xff000000u));
    return style;
}

void square(PathBuilder& b, int32_t x, int32_t y, int32_t size)
{
    b.moveTo(x, y);
    b.lineTo(x + size, y);
    b.lineTo(x + size, y + size);
    b.lineTo(x, y + size);
    b.lineTo(x, y);
}

RenderContext scaled(double k)
{
    RenderContext context;
    context.matrix._fixed.a = int32_t(0x10000 * k);
    context.matrix._fixed.d = int32_t(0x10000 * k);
    return context;
}

TEST(GPUShapePathBuilding, FillsOnBothSidesOfAnEdge)
{
    ShapePathBuilder b;
    b.begin(2, 0);
    b.setFill0(1, 0);
    b.setFill1(1, 0);
    square(b, 0, 0, 1000); // the same fill on both sides: no fill's edge
    b.setFill1(0, 0);
    b.setFill0(2, 0);
    square(b, 2000, 0, 1000);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xffff0000u));
    shape->setFillStyle(2, colour(0xff00ff00u));
    ShapeDrawRecorder r;
    EXPECT_EQ(shape->draw(&r, RenderContext(), nullptr), 1);
    ASSERT_EQ(r.fills.size(), 1u);
    EXPECT_EQ(r.fillPaints[0], shape->fillStyle(2));
    EXPECT_EQ(shape->fillStyleCount(), 3);
}

TEST(GPUShapePathBuilding, CurvesWithControlOnAnEndAreStraight)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    b.curveTo(0, 0, 100, 50);
    b.curveTo(100, 100, 100, 100);
    b.curveTo(50, 200, 0, 100);
    b.lineTo(0, 0);
    auto shape = b.finishShape();
    ASSERT_GE(shape->edges().size(), 4u);
    EXPECT_TRUE(shape->edges()[0].isStraight());
    EXPECT_TRUE(shape->edges()[1].isStraight());
    EXPECT_FALSE(shape->edges()[2].isStraight());
}

TEST(GPUShapePathBuilding, ClosedSubpathsJoinAndOpenOnesAreCapped)
{
    ShapePathBuilder b;
    b.begin(0, 2);
    b.setLine(1);
    square(b, 0, 0, 1000);
    b.setLine(2);
    b.moveTo(0, 2000);
    b.lineTo(1000, 2000);
    b.lineTo(1000, 3000);
    auto shape = b.finishShape();
    auto caps = [&](const PathStroke& stroke, uint16_t flag) {
        int count = 0;
        for (uint16_t i : stroke.edges())
            count += (shape->edges()[i].flags & flag) != 0;
        return count;
    };
    const PathStroke& closed = *shape->strokes()[1];
    const PathStroke& open = *shape->strokes()[2];
    EXPECT_EQ(closed.joins().size(), 4u) << "three corners and the closing join";
    EXPECT_EQ(closed.joins().back().cx, 0);
    EXPECT_EQ(closed.joins().back().cy, 0);
    EXPECT_EQ(caps(closed, PathEdge::kStartCap) + caps(closed, PathEdge::kEndCap), 0);
    EXPECT_EQ(open.joins().size(), 1u);
    EXPECT_EQ(caps(open, PathEdge::kStartCap), 1);
    EXPECT_EQ(caps(open, PathEdge::kEndCap), 1);
}

TEST(GPUShapePathBuilding, SingleFillModeForMasks)
{
    ShapePathBuilder b;
    b.setSingleFill(1);
    b.setFillRuleOverride(1, 0);
    b.begin(3, 1);
    b.setFill0(3, 1);
    b.setLine(1); // ignored
    square(b, 0, 0, 100);
    auto shape = b.finishShape();
    ASSERT_EQ(shape->tessellators().size(), 1u);
    EXPECT_EQ(shape->tessellators()[0]->fillId(), 1);
    EXPECT_FALSE(shape->tessellators()[0]->evenOdd()) << "the forced rule";
    EXPECT_EQ(shape->strokes()[1], nullptr);
}

TEST(GPUShapePathDrawing, ReflattensOnlyWhenTheToleranceLeavesItsBand)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    b.curveTo(500, -905, 1000, 0);
    b.lineTo(0, 0);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff0000ffu));
    ShapeDrawRecorder r;
    shape->draw(&r, scaled(1), nullptr);
    EXPECT_EQ(shape->cachedTolerance(), 100) << "half of a twenty-unit pixel, squared";
    size_t vertices = shape->vertices().size();
    shape->draw(&r, scaled(1.5), nullptr);
    EXPECT_EQ(shape->cachedTolerance(), 100) << "less than twice the size keeps the triangles";
    shape->draw(&r, scaled(2.5), nullptr);
    EXPECT_EQ(shape->cachedTolerance(), 16);
    EXPECT_GT(shape->vertices().size(), vertices);
    EXPECT_EQ(r.fills.size(), 3u);
}

TEST(GPUShapePathDrawing, FillsBeyondTheStylesAndShapesPastTheVertexRange)
{
    ShapePathBuilder b;
    b.begin(1, 0);
    b.setFill0(4, 0);
    square(b, 0, 0, 100);
    auto beyond = b.finishShape();
    ASSERT_EQ(beyond->tessellators().size(), 1u);
    EXPECT_FALSE(beyond->tessellators()[0]->trapezoids().empty()) << "tessellated";
    ShapeDrawRecorder r;
    EXPECT_EQ(beyond->draw(&r, RenderContext(), nullptr), 1);
    EXPECT_TRUE(r.fills.empty()) << "but nothing to draw it with";

    // 300 wide curves at the finest tolerance need 256 points each.
    b.begin(1, 0);
    b.setFill0(1, 0);
    b.moveTo(0, 0);
    for (int32_t i = 0; i < 300; ++i)
        b.curveTo(i * 1000 + 500, 400000, (i + 1) * 1000, 0);
    b.lineTo(0, 0);
    auto huge = b.finishShape();
    huge->setFillStyle(1, colour(0xff000000u));
    EXPECT_EQ(huge->draw(&r, scaled(1000), nullptr), 0);
    EXPECT_EQ(huge->minTolerance(), 0);
    EXPECT_EQ(huge->draw(&r, scaled(1), nullptr), 0) << "never drawn again";
}

TEST(GPUShapePathDrawing, StrokesAsHairlinesOrRibbons)
{
    for (uint32_t width : { 40u, 200u }) {
        ShapePathBuilder b;
        b.begin(0, 1);
        b.setLine(1);
        b.moveTo(0, 0);
        b.lineTo(1000, 0);
        b.lineTo(1000, 1000);
        auto shape = b.finishShape();
        shape->setLineStyle(1, line(width, 2, 2));
        ShapeDrawRecorder r;
        shape->draw(&r, RenderContext(), nullptr);
        if (width == 40) {
            // Two pixels: lines only, no caps or joins.
            EXPECT_EQ(r.lines, (std::vector<int32_t> { 4 }));
            EXPECT_TRUE(r.ribbons.empty());
        } else {
            // Two segments of two triangles and the bevel under the corner, then the square caps
            // (two triangles each) and the full miter of the right angle (ratio 1.414 under the
            // limit of 4): one triangle.
            EXPECT_TRUE(r.lines.empty());
            EXPECT_EQ(r.ribbons, (std::vector<int32_t> { 15, 15 }));
        }
    }
}

TEST(GPUShapePathDrawing, MasksAndOverridesDrawNoStrokes)
{
    ShapePathBuilder b;
    b.begin(1, 1);
    b.setFill0(1, 0);
    b.setLine(1);
    square(b, 0, 0, 1000);
    auto shape = b.finishShape();
    shape->setFillStyle(1, colour(0xff00ff00u));
    shape->setLineStyle(1, line(200));
    ShapeDrawRecorder r;
    shape->draw(&r, RenderContext(), nullptr);
    EXPECT_EQ(r.fills.size(), 1u);
    EXPECT_EQ(r.ribbons.size(), 1u) << "round joins are shape-space pieces of the ribbon";
    ColorPaint glyphColour;
    shape->draw(&r, RenderContext(), &glyphColour);
    EXPECT_EQ(r.fillPaints.back(), &glyphColour);
    EXPECT_EQ(r.ribbons.size(), 1u);
    r.buildingMask = true;
    shape->draw(&r, RenderContext(), nullptr);
    EXPECT_EQ(r.ribbons.size(), 1u);
    EXPECT_EQ(r.fills.size(), 3u);
}

} // namespace
} // namespace tapestry

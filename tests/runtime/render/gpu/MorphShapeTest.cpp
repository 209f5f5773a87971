/*
 * Records shapes whose points and colours have a start and an end state, then renders them at
 * ratios between 0 and 1. A new ratio replays the recorded commands into a fresh path and sets the
 * paints to that ratio; an unchanged ratio reuses the path. The paints stay with the morph shape
 * and are lent to each path. The fake renderer logs the colours of the fills it is given.
 */
#include "runtime/render/gpu/MorphShape.h"

#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RenderContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

class MorphDrawRecorder final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return &cache; }
    int32_t deviceScale() const override { return 20; }
    bool fillTriangles(const RenderContext&, const Paint& paint, const float*, const uint16_t*, int32_t,
        const GPUScale9*, const MATRIX*) override
    {
        // The cast holds because the tests attach colour paints alone. The colour is copied at
        // once, since the same paint object is recoloured for the next ratio.
        colours.push_back(static_cast<const ColorPaint&>(paint).color);
        return true;
    }
    ShapeCache cache;
    std::vector<uint32_t> colours;
};

// A square growing from 100 to 300 units whose fill goes from black to white, fill index 300.
std::unique_ptr<MorphShape> growingSquare(ShapePathBuilder& builder)
{
    MorphPathRecorder recorder(&builder);
    recorder.begin(300, 0);
    recorder.setFill0(300);
    recorder.moveTo(0, 0, 0, 0);
    // Start point first, then end point: this corner moves from x = 100 to x = 300.
    recorder.lineTo(100, 0, 300, 0);
    recorder.lineTo(100, 100, 300, 300);
    recorder.lineTo(0, 100, 0, 300);
    recorder.lineTo(0, 0, 0, 0);
    std::unique_ptr<MorphShape> shape = recorder.finish();
    // The start colour keeps its default, which is the opaque black expected at ratio 0.
    auto paint = std::make_unique<MorphColorPaint>();
    paint->endColor = 0xffffffffu;
    shape->setFillStyle(300, std::move(paint));
    return shape;
}

TEST(MorphShapes, RecordsWideIndicesAndReplaysOnlyForNewRatios)
{
    ShapePathBuilder builder;
    auto shape = growingSquare(builder);
    EXPECT_EQ(shape->commands()[0], MorphShape::kFill0Wide) << "index 300 takes four bytes";
    // 300 is 0x012c, stored low byte first: 0x2c, then 0x01. One command byte and four index bytes
    // put the next command at position 5.
    EXPECT_EQ(shape->commands()[1], 300 & 0xff);
    EXPECT_EQ(shape->commands()[2], 300 >> 8);
    EXPECT_EQ(shape->commands()[5], MorphShape::kMoveTo);

    MorphDrawRecorder r;
    struct Case {
        float ratio;
        int32_t right;
        uint32_t colour;
    };
    for (Case c :
        { Case { 0.0f, 100, 0xff000000u }, Case { 1.0f, 300, 0xffffffffu }, Case { 0.5f, 200, 0xff808080u } }) {
        // At ratio 0.5 the right side is at 100 + 200 * 0.5 = 200, and a channel of 127.5 rounds
        // up to 0x80.
        ASSERT_EQ(shape->render(&r, RenderContext(), nullptr, c.ratio), 1);
        int32_t right = 0;
        for (const PathEdge& e : shape->path()->edges())
            right = std::max(right, e.x1);
        EXPECT_EQ(right, c.right) << c.ratio;
        EXPECT_EQ(r.colours.back(), c.colour);
    }
    int32_t replays = shape->replays();
    shape->render(&r, RenderContext(), nullptr, 0.5f);
    EXPECT_EQ(shape->replays(), replays) << "the same ratio replays nothing";
    EXPECT_EQ(r.colours.size(), 4u);
}

TEST(MorphShapes, ThePathBorrowsTheMorphStyles)
{
    ShapePathBuilder builder;
    auto shape = growingSquare(builder);
    ASSERT_TRUE(shape->prepare(0.25f));
    Paint* lent = shape->path()->fillStyle(300);
    ASSERT_NE(lent, nullptr);
    ASSERT_TRUE(shape->prepare(0.75f)); // the first path is deleted
    EXPECT_EQ(shape->path()->fillStyle(300), lent) << "the paint outlived the path";
    // 0.75 in 16.16 fixed point is 0xc000.
    EXPECT_EQ(static_cast<ColorPaint*>(lent)->color, lerpColor(0xff000000u, 0xffffffffu, 0xc000));

    // Without styles the geometry still replays and its fill draws nothing.
    MorphPathRecorder recorder(&builder);
    // No fills are declared, yet fill 1 is used; the render still succeeds, with an empty colour
    // log.
    recorder.begin(0, 0);
    recorder.setFill0(1);
    recorder.moveTo(0, 0, 0, 0);
    recorder.lineTo(10, 0, 20, 0);
    recorder.lineTo(10, 10, 20, 20);
    recorder.lineTo(0, 0, 0, 0);
    auto bare = recorder.finish();
    MorphDrawRecorder r;
    EXPECT_EQ(bare->render(&r, RenderContext(), nullptr, 0.5f), 1);
    EXPECT_FALSE(bare->path()->isEmpty());
    EXPECT_TRUE(r.colours.empty());
}

} // namespace
} // namespace tapestry

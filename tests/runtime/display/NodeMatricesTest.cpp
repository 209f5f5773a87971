#include "runtime/display/NodeMatrices.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/Node3D.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

namespace tapestry::test {
namespace {

class NodeMatricesTest : public DisplayStageFixture {
protected:
    SCharacter* sprite = character(SCharacter::kSprite);
};

TEST_F(NodeMatricesTest, ParentContextEndsInTheStageMatrix)
{
    SObject* root = stage.getRoot();
    SObject* parent = place(sprite, root, 1000, 0);
    SObject* child = place(sprite, parent, 0, 500);

    RenderContext context;
    EXPECT_TRUE(NodeMatrices::parentRenderContext(root, context, nullptr, false));
    EXPECT_FLOAT_EQ(static_cast<float>(context.matrix.getA()), 0.2f);
    EXPECT_EQ(context.matrix.tx, 0);

    EXPECT_TRUE(NodeMatrices::parentRenderContext(child, context, nullptr, false));
    EXPECT_FLOAT_EQ(static_cast<float>(context.matrix.getA()), 0.2f);
    EXPECT_EQ(context.matrix.tx, 200);
    EXPECT_EQ(context.matrix.ty, 0);
}

TEST_F(NodeMatricesTest, ConcatenatedMatrixIsInPixels)
{
    SObject* parent = place(sprite, stage.getRoot(), 1000, 0);
    SObject* child = place(sprite, parent, 0, 500);
    child->matrix().setScaleFloat(2.0f, 3.0f);
    child->matrix().tx = 0;
    child->matrix().ty = 500;

    // Device matrix: a = 0.4, d = 0.6, tx = 200, ty = 100 raster units; times 20 / 4.
    FloatMatrix out;
    NodeMatrices::getConcatenatedMatrix(child, out, false);
    EXPECT_FLOAT_EQ(out.a, 2.0f);
    EXPECT_FLOAT_EQ(out.d, 3.0f);
    EXPECT_FLOAT_EQ(out.b, 0.0f);
    EXPECT_FLOAT_EQ(out.tx, 1000.0f);
    EXPECT_FLOAT_EQ(out.ty, 500.0f);

    // The stage matrix is 1:1 in pixels here, so removing it changes nothing.
    NodeMatrices::getConcatenatedMatrix(child, out, true);
    EXPECT_FLOAT_EQ(out.a, 2.0f);
    EXPECT_FLOAT_EQ(out.tx, 1000.0f);
}

TEST_F(NodeMatricesTest, ConcatenatedColorTransformCombinesTheChain)
{
    SObject* parent = place(sprite, stage.getRoot(), 0, 0);
    SObject* child = place(sprite, parent, 0, 0);
    ColorTransform half = ColorTransform::identity();
    half.alphaMultiplier = 128;
    half.classify();
    parent->setColorTransform(half);
    ColorTransform redOffset = ColorTransform::identity();
    redOffset.redOffset = 40;
    redOffset.classify();
    child->setColorTransform(redOffset);

    ColorTransform out;
    NodeMatrices::getConcatenatedColorTransform(child, out);
    EXPECT_EQ(out.alphaMultiplier, 128);
    EXPECT_EQ(out.redOffset, 40);
    EXPECT_EQ(out.redMultiplier, 256);
}

TEST_F(NodeMatricesTest, PixelBoundsCoverTheChildrenRoundedOutward)
{
    SObject* parent = place(sprite, stage.getRoot(), 0, 0);
    SRECT out;
    NodeMatrices::getPixelBounds(parent, out);
    EXPECT_TRUE(sameRect(out, { 0, 0, 0, 0 }));

    // Twips {210, 415} x {0, 200}: raster units {42, 83} x {0, 40}; 41 units are 11 pixels wide.
    place(character(SCharacter::kShape, { 0, 205, 0, 200 }), parent, 210, 0);
    NodeMatrices::getPixelBounds(parent, out);
    EXPECT_TRUE(sameRect(out, { 10, 21, 0, 10 })) << out.xmin << " " << out.xmax << " " << out.ymin << " " << out.ymax;

    // The parent's own drawing joins with its stroke: a 40-twip line over {0, 400} x {0, 0} covers
    // {-20, 420} x {-20, 20} twips, {-4, 84} x {-4, 4} raster units.
    DrawingCommandList* list = DrawingCommandList::ensure(parent);
    ASSERT_NE(list, nullptr);
    list->lineStyle(parent, 2, 0, 100, false, 0, 0);
    list->lineTo(parent, 400, 0);
    NodeMatrices::getPixelBounds(parent, out);
    EXPECT_TRUE(sameRect(out, { -1, 21, -1, 10 })) << out.xmin << " " << out.xmax << " " << out.ymin << " " << out.ymax;
}

TEST_F(NodeMatricesTest, GlobalBoundsInParentSpaceOrOnStage)
{
    SObject* parent = place(sprite, stage.getRoot(), 1000, 0);
    place(character(SCharacter::kShape, { 0, 200, 0, 200 }), parent, 0, 100);

    SRECT out;
    NodeMatrices::getGlobalBounds(parent, out, false, 0, true);
    EXPECT_TRUE(sameRect(out, { 1000, 1200, 100, 300 }));
    NodeMatrices::getGlobalBounds(parent, out, true, 0, true);
    EXPECT_TRUE(sameRect(out, { 200, 240, 20, 60 }));
}

// A 3-D node keeps its placement in its 3-D record (its own matrix is the identity): bounds of the
// node, and of flat content inside it, go through that placement and its perspective.
TEST_F(NodeMatricesTest, GlobalBoundsGoThroughTheThreeDPlacementAbove)
{
    SObject* plane = place(sprite, stage.getRoot(), 1000, 0);
    SObject* shape = place(character(SCharacter::kShape, { 0, 200, 0, 200 }), plane, 100, 100);
    Node3D::ensure3DSurface(plane);
    ASSERT_EQ(plane->matrix().tx, 0);

    // Twips {1100, 1300} x {100, 300} on the stage, raster units times 0.2.
    const SRECT onStage { 220, 260, 20, 60 };
    SRECT out;
    NodeMatrices::getGlobalBounds(shape, out, true, 0, false);
    EXPECT_TRUE(sameRect(out, onStage)) << describe(out);
    NodeMatrices::getGlobalBounds(plane, out, true, 0, false);
    EXPECT_TRUE(sameRect(out, onStage)) << describe(out);
    NodeMatrices::getGlobalBounds(plane, out, false, 0, true);
    EXPECT_TRUE(sameRect(out, { 1100, 1300, 100, 300 })) << describe(out);
    // Flat content keeps its bounds in its parent's space.
    NodeMatrices::getGlobalBounds(shape, out, false, 0, true);
    EXPECT_TRUE(sameRect(out, { 100, 300, 100, 300 })) << describe(out);

    // The record's linear part applies too: twice as wide, {1200, 1600} twips.
    Node3D::record(plane)->matrix.at(0, 0) = 2;
    NodeMatrices::getGlobalBounds(shape, out, true, 0, false);
    EXPECT_TRUE(sameRect(out, { 240, 320, 20, 60 })) << describe(out);
    NodeMatrices::getGlobalBounds(plane, out, false, 0, true);
    EXPECT_TRUE(sameRect(out, { 1200, 1600, 100, 300 })) << describe(out);

    // A parent's pixel bounds take the 3-D child in its own space: raster {48, 64} x {4, 12}.
    SObject* holder = place(sprite, stage.getRoot(), 0, 0);
    SObject* inner = place(sprite, holder, 1000, 0);
    place(character(SCharacter::kShape, { 0, 200, 0, 200 }), inner, 100, 100);
    Node3D::ensure3DSurface(inner);
    NodeMatrices::getPixelBounds(holder, out);
    EXPECT_TRUE(sameRect(out, { 55, 65, 5, 15 })) << describe(out);
}

TEST_F(NodeMatricesTest, StageScaleFollowsTheViewOfTheSurfacesList)
{
    auto* own = new DisplaySurface(&stage, &player, &rasterHost);
    own->addRef();
    FilterScale scale = NodeMatrices::stageScale(own);
    EXPECT_NEAR(scale.x, 1.0, 1e-4);
    EXPECT_NEAR(scale.y, 1.0, 1e-4);

    // The 100 x 100 pixel movie shown in a 200 x 100 pixel view: 2 wide by the exact fit.
    stage.updateStageMatrix({ 0, 2000, 0, 2000 }, { 0, 200, 0, 100 }, 2, DisplayList::ExactFit);
    scale = NodeMatrices::stageScale(own);
    EXPECT_NEAR(scale.x, 2.0, 1e-4);
    EXPECT_NEAR(scale.y, 1.0, 1e-4);

    own->setDisplayList(nullptr);
    scale = NodeMatrices::stageScale(own);
    EXPECT_DOUBLE_EQ(scale.x, 1.0);
    EXPECT_DOUBLE_EQ(scale.y, 1.0);
    EXPECT_DOUBLE_EQ(NodeMatrices::stageScale(nullptr).x, 1.0);
    own->release();
}

TEST_F(NodeMatricesTest, DetachedNodeHasNoStageAbove)
{
    SObject* loose = node();
    loose->matrix().tx = 400;
    SObject* child = node();
    child->setCharacter(character(SCharacter::kShape, { 0, 200, 0, 200 }));
    append(loose, child);

    RenderContext context;
    EXPECT_TRUE(NodeMatrices::parentRenderContext(child, context, nullptr, false));
    EXPECT_EQ(context.matrix.tx, 400);
    EXPECT_FLOAT_EQ(static_cast<float>(context.matrix.getA()), 1.0f);
    SRECT out;
    NodeMatrices::getGlobalBounds(child, out, true, 0, false);
    EXPECT_TRUE(sameRect(out, { 400, 600, 0, 200 }));
}

} // namespace
} // namespace tapestry::test

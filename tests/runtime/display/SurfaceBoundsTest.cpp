#include "runtime/display/SurfaceBounds.h"
#include "runtime/display/DirtyPass.h"
#include "runtime/display/Node3D.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/raster/RRaster.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tapestry::test {
namespace {

// The stage is 100 x 100 pixels at factor 4: twips times 0.2 give raster units.
class SurfaceBoundsTest : public DisplayStageFixture {
protected:
    // Gives the node a surface of its own with the modes (the node holds the reference).
    DisplaySurface* cache(SObject* n, uint32_t bits)
    {
        SurfaceMode mode;
        mode.bits = bits;
        auto* surface = new DisplaySurface(&stage, &player, &rasterHost, nullptr, &mode);
        surface->raster().factor = 4;
        surface->addRef();
        n->setFilterSurface(surface);
        return surface;
    }

    SCharacter* sprite = character(SCharacter::kSprite);
    // 10 x 10 pixels.
    SCharacter* square = character(SCharacter::kShape, { 0, 200, 0, 200 });
    // 200 x 200 pixels.
    SCharacter* large = character(SCharacter::kShape, { 0, 4000, 0, 4000 });
};

TEST_F(SurfaceBoundsTest, ACachedSpriteLaysOutItsChildrenAtWholePixels)
{
    // At 50.5 pixels: the 10 x 10 pixel child starts half-way into a pixel.
    SObject* holder = place(sprite, nullptr, 1010, 0);
    place(square, holder);
    DisplaySurface* surface = cache(holder, SurfaceMode::kCacheAsBitmap);

    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 202, 242, 0, 40 }));
    EXPECT_TRUE(sameRect(surface->contentBounds, { 0, 40, 0, 40 }));
    EXPECT_EQ(surface->contentMatrix.tx, 0);
}

TEST_F(SurfaceBoundsTest, AScrollRectGivesTheBoundsWhateverTheChildrenCover)
{
    SObject* holder = place(sprite, nullptr, 1000, 0);
    place(large, holder);
    place(square, holder, 100, 100);
    DisplaySurface* surface = cache(holder, 0);
    surface->setScrollRect(true, 0, 0, 100, 50);
    surface->commitMode();

    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(surface->contentBounds, { 0, 400, 0, 200 }));
    EXPECT_TRUE(sameRect(out, { 200, 600, 0, 200 }));

    // Without output asked for, a plain parent still lays out the surfaces below it.
    SObject* outer = place(sprite);
    SObject* inner = place(sprite, outer, 1000, 0);
    place(square, inner);
    DisplaySurface* innerSurface = cache(inner, SurfaceMode::kCacheAsBitmap);
    SurfaceBounds::calcSurfaceBounds(outer, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(sameRect(innerSurface->contentBounds, { 0, 40, 0, 40 }));
}

TEST_F(SurfaceBoundsTest, AMaskWithoutASurfaceAddsNothing)
{
    SObject* shape = place(square);
    shape->setFlags(SObject::kIsMask);
    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(shape, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(SurfaceBoundsTest, AMaskedNodesBoundsStopAtTheMasksUnlessTheMaskHasASurfaceOfItsOwn)
{
    // 200 x 200 pixels of content; the mask a 10 x 10 pixel square at 50 pixels.
    SObject* holder = place(sprite);
    place(large, holder);
    DisplaySurface* surface = cache(holder, SurfaceMode::kCacheAsBitmap);
    SObject* maskHolder = place(sprite, nullptr, 1000, 0);
    place(square, maskHolder);
    ASSERT_TRUE(holder->setMask(maskHolder));

    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 200, 240, 0, 40 }));
    EXPECT_TRUE(sameRect(surface->contentBounds, { 200, 240, 0, 40 }));

    // A mask apart from the content leaves nothing to show.
    maskHolder->matrix().tx = 10000;
    out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(out.isEmpty());
    maskHolder->matrix().tx = 1000;

    // A mask drawn through its own surface masks by its pixels: the bounds stay whole.
    cache(maskHolder, SurfaceMode::kCacheAsBitmap);
    out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 0, 800, 0, 800 }));
}

TEST_F(SurfaceBoundsTest, ARotatedNodeOverAnOpaqueBackgroundIsClippedByItsMaskInItsOwnSpace)
{
    // Turned a quarter to the right at 50 pixels: the 10 x 10 pixel square covers 40..50 by 0..10
    // pixels of the stage.
    SObject* holder = place(sprite);
    holder->matrix().setFromDoubles(0, 1, -1, 0, 1000, 0);
    place(square, holder);
    DisplaySurface* surface = cache(holder, SurfaceMode::kOpaqueBackground);
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_EQ(surface->contentBounds.xmax - surface->contentBounds.xmin, 40);
    EXPECT_EQ(surface->contentBounds.ymax - surface->contentBounds.ymin, 40);

    // A mask over 45..55 by 0..10 pixels leaves half of the square's width on the stage.
    SObject* maskHolder = place(sprite, nullptr, 900, 0);
    place(square, maskHolder);
    ASSERT_TRUE(holder->setMask(maskHolder));
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_EQ(surface->contentBounds.xmax - surface->contentBounds.xmin, 20) << describe(surface->contentBounds);
    EXPECT_EQ(surface->contentBounds.ymax - surface->contentBounds.ymin, 40) << describe(surface->contentBounds);
}

// An unchanged enabled cached sprite keeps its bounds, moved by its new translation, without
// visiting its children; once a node of the list has been laid out in 3-D, it is walked again.
TEST_F(SurfaceBoundsTest, AnUnchangedCachedSpriteKeepsItsBoundsUntilA3DLayoutRan)
{
    SObject* holder = place(sprite, nullptr, 1000, 0);
    SObject* child = place(square, holder);
    DisplaySurface* surface = cache(holder, SurfaceMode::kCacheAsBitmap);
    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    ASSERT_TRUE(sameRect(out, { 200, 240, 0, 40 }));
    auto unchanged = [&] {
        surface->setEnabled(true);
        surface->setContentChanged(false);
        holder->clearFlags(SObject::kNeedsRedraw | SObject::kChildNeedsRedraw);
    };
    // The child moved 10 pixels across: the kept bounds do not see it.
    child->matrix().tx = 200;
    unchanged();
    out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 200, 240, 0, 40 }));
    EXPECT_FALSE(stage.layout3DPending());

    SObject* turned = place(sprite);
    place(square, turned);
    Node3D::ensure3DSurface(turned);
    SurfaceBounds::calcSurfaceBounds(turned, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(stage.layout3DPending());
    unchanged();
    out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 240, 280, 0, 40 }));
}

// A 3-D layout holds back the kept bounds only in the frame's walk that ran it: once that walk has
// laid out its surfaces, the next frame's unchanged cached sprites keep their bounds again.
TEST_F(SurfaceBoundsTest, A3DLayoutHoldsBackKeptBoundsOnlyInItsOwnFrame)
{
    SObject* holder = place(sprite, nullptr, 1000, 0);
    SObject* child = place(square, holder);
    DisplaySurface* surface = cache(holder, SurfaceMode::kCacheAsBitmap);
    SObject* turned = place(sprite);
    place(square, turned);
    Node3D::ensure3DSurface(turned);

    DirtyPass::invalidateDisplayList(stage);
    EXPECT_FALSE(stage.layout3DPending());
    surface->setEnabled(true);
    surface->setContentChanged(false);
    holder->clearFlags(SObject::kNeedsRedraw | SObject::kChildNeedsRedraw);
    child->matrix().tx = 200;
    SRECT out = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), &out, nullptr, nullptr);
    EXPECT_TRUE(sameRect(out, { 200, 240, 0, 40 })) << describe(out);
}

TEST_F(SurfaceBoundsTest, DeviceBoundsOfA3DNodeFollowItsPerspective)
{
    // A 2-D node: its bounds under its matrix and the stage's.
    SObject* flat = place(sprite, nullptr, 1010, 0);
    place(square, flat);
    SRECT flatBounds = SRECT::empty();
    ASSERT_TRUE(SurfaceBounds::calcDeviceBounds(flat, stage.stageMatrix(), flatBounds));
    EXPECT_TRUE(sameRect(flatBounds, { 202, 242, 0, 40 }));

    SObject* node = place(sprite);
    place(square, node);
    Node3D::ensure3DSurface(node);
    ASSERT_NE(Node3D::findPerspectiveProjection(node), nullptr);
    // With no turn a 3-D node lies in the stage's plane: its projected bounds are its flat ones.
    SRECT bounds = SRECT::empty();
    ASSERT_TRUE(SurfaceBounds::calcDeviceBounds(node, stage.stageMatrix(), bounds));
    EXPECT_NEAR(bounds.xmin, 0, 1);
    EXPECT_NEAR(bounds.xmax, 40, 1);
    EXPECT_NEAR(bounds.ymin, 0, 1);
    EXPECT_NEAR(bounds.ymax, 40, 1);

    // Turned about its y axis.
    Matrix4x4::prependAxisRotation(Node3D::record(node)->matrix, 1, 1.2);
    bounds = SRECT::empty();
    ASSERT_TRUE(SurfaceBounds::calcDeviceBounds(node, stage.stageMatrix(), bounds));
    // The left edge stays; the right one turns toward the eye: seen narrower, and taller as it nears.
    EXPECT_NEAR(bounds.xmax, 0, 1);
    EXPECT_LT(bounds.xmax - bounds.xmin, 20);
    EXPECT_GT(bounds.ymax - bounds.ymin, 40);

    // Pushed behind the eye it cannot be bounded.
    Matrix4x4::translation(Node3D::record(node)->matrix, 0, 0, -1e6, false);
    bounds = SRECT::empty();
    EXPECT_FALSE(SurfaceBounds::calcDeviceBounds(node, stage.stageMatrix(), bounds));

    // Matrices from scripts may hold anything: the bounds are then finite and ordered, or none.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float entry : { nan, inf, -inf, 1e30f, -1e30f, 1e-30f }) {
        for (const int32_t at : { 0, 5, 10, 12, 13, 14, 15, 3 }) {
            SCOPED_TRACE(::testing::Message() << entry << " at " << at);
            Matrix4x4& m = Node3D::record(node)->matrix;
            m = Matrix4x4::identity();
            m.m[at] = entry;
            bounds = SRECT::empty();
            if (SurfaceBounds::calcDeviceBounds(node, stage.stageMatrix(), bounds) && !bounds.isEmpty()) {
                EXPECT_LE(bounds.xmin, bounds.xmax);
                EXPECT_LE(bounds.ymin, bounds.ymax);
            }
        }
    }
}

TEST_F(SurfaceBoundsTest, AScrollingSurfaceMovesThe3DSubtreeUnderItByItsScrollInWholePixels)
{
    // A scroll rectangle of 50 x 50 pixels over a 3-D child, scrolled 20 pixels across and 10 down.
    SObject* holder = place(sprite);
    DisplaySurface* surface = cache(holder, 0);
    surface->setScrollRect(true, 0, 0, 50, 50);
    surface->commitMode();
    SObject* child = place(sprite, holder);
    place(square, child);
    Node3D::ensure3DSurface(child);

    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    const SRECT still = Node3D::record(child)->layoutBounds;
    ASSERT_FALSE(still.isEmpty());

    surface->setScrollRect(true, 20, 10, 50, 50);
    surface->commitMode();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    const SRECT scrolled = Node3D::record(child)->layoutBounds;
    EXPECT_NEAR(scrolled.xmin - still.xmin, -80, 1) << describe(still) << " " << describe(scrolled);
    EXPECT_NEAR(scrolled.xmax - still.xmax, -80, 1);
    EXPECT_NEAR(scrolled.ymin - still.ymin, -40, 1);
    EXPECT_NEAR(scrolled.ymax - still.ymax, -40, 1);

    // A sibling after the scrolling node is not moved by its scroll.
    SObject* sibling = place(sprite);
    place(square, sibling);
    Node3D::ensure3DSurface(sibling);
    SRECT alone = SRECT::empty();
    SurfaceBounds::calcSurfaceBounds(sibling, stage.stageMatrix(), &alone, nullptr, nullptr);
    SurfaceBounds::calcSurfaceBounds(stage.getRoot(), stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(sameRect(Node3D::record(sibling)->layoutBounds, alone)) << describe(alone);
}

TEST_F(SurfaceBoundsTest, AScrollingSurfaceMovesAPerspectiveOfItsContentWithIt)
{
    // Under a 50 x 50 pixel scroll rectangle, a sprite holding its own perspective (centred on its
    // point (25, 25) pixels) over a 200 x 200 pixel plane turned about its y axis.
    SObject* holder = place(sprite);
    DisplaySurface* surface = cache(holder, 0);
    surface->setScrollRect(true, 0, 0, 50, 50);
    surface->commitMode();
    SObject* lens = place(sprite, holder);
    auto* own = new PerspectiveRecord(PerspectiveRecord::makeDefault());
    own->centerX = 25;
    own->centerY = 25;
    lens->setPerspectiveProjection(own);
    SObject* plane = place(sprite, lens);
    place(large, plane);
    Node3D::ensure3DSurface(plane);
    Matrix4x4::prependAxisRotation(Node3D::record(plane)->matrix, 1, 1.0);

    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    const SRECT still = Node3D::record(plane)->layoutBounds;
    ASSERT_FALSE(still.isEmpty());
    const float stillCentreX = own->deviceCenterX;
    const float stillCentreY = own->deviceCenterY;

    // Scrolled 20 pixels across and 10 down (80 and 40 raster units): the centre moves with the
    // content it is a point of, so the plane is seen the same, only moved.
    surface->setScrollRect(true, 20, 10, 50, 50);
    surface->commitMode();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(own->deviceCenterX, stillCentreX - 80);
    EXPECT_FLOAT_EQ(own->deviceCenterY, stillCentreY - 40);
    const SRECT scrolled = Node3D::record(plane)->layoutBounds;
    EXPECT_NEAR(scrolled.xmin - still.xmin, -80, 4) << describe(still) << " " << describe(scrolled);
    EXPECT_NEAR(scrolled.xmax - still.xmax, -80, 4);
    EXPECT_NEAR(scrolled.ymin - still.ymin, -40, 4);
    EXPECT_NEAR(scrolled.ymax - still.ymax, -40, 4);

    // Scrolled back, the perspective is where it started.
    surface->setScrollRect(true, 0, 0, 50, 50);
    surface->commitMode();
    SurfaceBounds::calcSurfaceBounds(holder, stage.stageMatrix(), nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(own->deviceCenterX, stillCentreX);
    EXPECT_TRUE(sameRect(Node3D::record(plane)->layoutBounds, still)) << describe(Node3D::record(plane)->layoutBounds);
}

TEST_F(SurfaceBoundsTest, AProjectionFollowsTheStagesSupersampleFactor)
{
    // Turned about its y axis, the plane's depth varies: its bounds depend on the focal length.
    SObject* node = place(sprite, nullptr, 400, 400);
    place(large, node);
    Node3D::ensure3DSurface(node);
    Matrix4x4::prependAxisRotation(Node3D::record(node)->matrix, 1, 1.0);
    SurfaceBounds::calcSurfaceBounds(stage.getRoot(), stage.stageMatrix(), nullptr, nullptr, nullptr);
    const SRECT atFour = Node3D::record(node)->layoutBounds;
    ASSERT_FALSE(atFour.isEmpty());

    // At factor 2 the plane covers the same pixels: half the raster units, seen in the same
    // perspective.
    stage.updateStageMatrix({ 0, 2000, 0, 2000 }, { 0, 0, 0, 0 }, 1, DisplayList::ShowAll);
    ASSERT_EQ(stage.raster()->factor, 2);
    SurfaceBounds::calcSurfaceBounds(stage.getRoot(), stage.stageMatrix(), nullptr, nullptr, nullptr);
    const SRECT atTwo = Node3D::record(node)->layoutBounds;
    EXPECT_NEAR(atTwo.xmin, atFour.xmin / 2, 2) << describe(atFour) << " " << describe(atTwo);
    EXPECT_NEAR(atTwo.xmax, atFour.xmax / 2, 2);
    EXPECT_NEAR(atTwo.ymin, atFour.ymin / 2, 2);
    EXPECT_NEAR(atTwo.ymax, atFour.ymax / 2, 2);
}

// A 3-D container (a 3-D child and the layer blend mode) draws its own content flat in its parent's
// space, its 3-D placement left out: its device bounds hold that content there and its child's plane
// where its working matrix puts it.
TEST_F(SurfaceBoundsTest, DeviceBoundsOfA3DContainerHoldItsFlatContentAndItsChildsPlane)
{
    // Its own content: a 10-pixel square; its child's: another, 50 pixels down.
    SObject* container = place(square);
    container->setBlendMode(2);
    SObject* child = place(sprite, container, 0, 1000);
    place(square, child);
    Node3D::ensure3DSurface(child);
    Node3D::ensure3DSurface(container);
    // Moved 50 pixels across in 3-D.
    Matrix4x4::translation(Node3D::record(container)->matrix, 1000, 0, 0, false);
    SurfaceBounds::calcSurfaceBounds(stage.getRoot(), stage.stageMatrix(), nullptr, nullptr, nullptr);
    ASSERT_EQ(Node3D::record(container)->kind, ProjectedSurfaceRecord::kContainer);

    SRECT bounds = SRECT::empty();
    ASSERT_TRUE(SurfaceBounds::calcDeviceBounds(container, stage.stageMatrix(), bounds));
    EXPECT_NEAR(bounds.xmin, 0, 1) << describe(bounds);
    EXPECT_NEAR(bounds.xmax, 240, 1);
    EXPECT_NEAR(bounds.ymin, 0, 1);
    EXPECT_NEAR(bounds.ymax, 240, 1);
    // Without the blend mode the container is one plane with its content moved across.
    container->setBlendMode(0);
    SurfaceBounds::calcSurfaceBounds(stage.getRoot(), stage.stageMatrix(), nullptr, nullptr, nullptr);
    ASSERT_EQ(Node3D::record(container)->kind, ProjectedSurfaceRecord::kFlattened);
    bounds = SRECT::empty();
    ASSERT_TRUE(SurfaceBounds::calcDeviceBounds(container, stage.stageMatrix(), bounds));
    EXPECT_NEAR(bounds.xmin, 200, 1) << describe(bounds);
}

} // namespace
} // namespace tapestry::test

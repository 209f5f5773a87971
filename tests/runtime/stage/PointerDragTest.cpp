// The pointer drag of a display node: bounds in twips, the offset kept from the drag's start or the
// origin under the pointer, clamping that moves the pointer back, the end of the drag when the node
// leaves its display list, and the drop target found under the dragged node.

#include "runtime/stage/PointerDrag.h"
#include "runtime/display/Node3D.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "tests/runtime/movie/DisplayNodeTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace tapestry::test {
namespace {

// Hits the topmost visible child of the stage root wherever the point is.
class TopChildRenderer final : public DisplayRenderer {
public:
    void updateBounds(DisplayList&) override { }
    void renderTree(DisplayList&, RRaster&) override { }
    void globalBounds(SObject&, SRECT& out) override { out.setEmpty(); }
    SObject* hitTestPoint(DisplayList& list, const SPOINT&) override
    {
        SObject* top = nullptr;
        for (SObject* child = list.getRoot()->firstChild(); child; child = child->nextSibling()) {
            if (child->isVisible())
                top = child;
        }
        return top;
    }
};

class PointerDragTest : public DisplayNodeFixture {
protected:
    PointerDragTest()
    {
        player.attachStage(nullptr, std::make_unique<FakeMovie>(24, 21));
        // Twips onto pixels one to one (a 100 x 100 pixel movie in a window of its own size).
        stage.updateStageMatrix(SRECT { 0, 2000, 0, 2000 }, SRECT::empty(), 2, 0);
        node = DisplayNodeFixture::node();
        append(stage.getRoot(), node);
        // The node takes over a reference of its own on the stage's surface.
        node->setSurface(stage.mainSurface());
        stage.mainSurface()->addRef();
        MATRIX placed;
        placed.setTranslation(200, 100, nullptr);
        node->setMatrix(placed);
    }
    ~PointerDragTest() override { drag.stop(); }

    testing::TestRasterHost rasterHost;
    DisplayList stage { &player, &rasterHost };
    // Roots live in the collector's fixed memory.
    std::unique_ptr<PointerDrag> dragHolder = std::make_unique<PointerDrag>(fixture.gc);
    PointerDrag& drag = *dragHolder;
    SObject* node = nullptr;
};

TEST_F(PointerDragTest, BoundsAreTwipsOrderedMinToMax)
{
    drag.start(node, SPOINT { 0, 0 }, false, true, 100, 50, 0, 0);
    const SRECT& bounds = drag.bounds();
    EXPECT_EQ(bounds.xmin, 0);
    EXPECT_EQ(bounds.xmax, 2000);
    EXPECT_EQ(bounds.ymin, 0);
    EXPECT_EQ(bounds.ymax, 1000);
    EXPECT_TRUE(node->flags() & PointerDrag::kDragged);
    EXPECT_FALSE(node->flags() & PointerDrag::kLockCenter);
    drag.start(node, SPOINT { 0, 0 }, true, false, 0, 0, 0, 0);
    EXPECT_TRUE(drag.bounds().isEmpty());
    EXPECT_TRUE(node->flags() & PointerDrag::kLockCenter);
    drag.stop();
    EXPECT_FALSE(node->flags() & (PointerDrag::kDragged | PointerDrag::kLockCenter));
    drag.start(nullptr, SPOINT { 0, 0 }, false, false, 0, 0, 0, 0);
    EXPECT_FALSE(drag.active());
}

TEST_F(PointerDragTest, TheNodeKeepsItsOffsetAndStopsAtTheBounds)
{
    drag.start(node, SPOINT { 10, 10 }, false, true, 100, 50, 0, 0);
    SPOINT point { 30, 20 };
    EXPECT_TRUE(drag.update(point));
    EXPECT_EQ(node->matrix().tx, 600);
    EXPECT_EQ(node->matrix().ty, 300);
    // 150 pixels further right would pass x 100: the node stops at 2000 twips and the pointer with it.
    point = SPOINT { 180, 20 };
    EXPECT_TRUE(drag.update(point));
    EXPECT_EQ(node->matrix().tx, 2000);
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(drag.anchor().x, 100);
}

TEST_F(PointerDragTest, LockCentrePutsTheOriginUnderThePointer)
{
    drag.start(node, SPOINT { 0, 0 }, true, true, 0, 0, 40, 40);
    SPOINT point { 25, 30 };
    EXPECT_TRUE(drag.update(point));
    EXPECT_EQ(node->matrix().tx, 500);
    EXPECT_EQ(node->matrix().ty, 600);
    point = SPOINT { 90, 10 };
    drag.update(point);
    EXPECT_EQ(node->matrix().tx, 800);
    EXPECT_EQ(point.x, 40);
}

// Where the node's local point (pixels) shows on the stage (pixels: window units one to one here).
void expectShownAt(SObject* node, double localX, double localY, const SPOINT& window)
{
    double x = 0, y = 0;
    ASSERT_TRUE(Node3D::projectPoint(node, localX, localY, 0, x, y));
    EXPECT_NEAR(x, window.x, 0.1);
    EXPECT_NEAR(y, window.y, 0.1);
}

TEST_F(PointerDragTest, ANodeTurnedIn3DFollowsThePointerOnItsPlane)
{
    Node3D::ensure3DSurface(node);
    ProjectedSurfaceRecord* record = Node3D::record(node);
    ASSERT_NE(record, nullptr);
    Matrix4x4::prependAxisRotation(record->matrix, 1, 0.7);

    // Lock-centre: the origin goes under the pointer, wherever the turned plane puts it.
    drag.start(node, SPOINT { 0, 0 }, true, false, 0, 0, 0, 0);
    SPOINT point { 40, 35 };
    EXPECT_TRUE(drag.update(point));
    expectShownAt(node, 0, 0, point);
    EXPECT_EQ(drag.anchor().x, 40);

    // Keeping the offset: the local point under the drag's start stays under the pointer.
    double ax = 30 * 20, ay = 30 * 20;
    ASSERT_TRUE(Node3D::stageToLocal(node, ax, ay));
    drag.start(node, SPOINT { 30, 30 }, false, false, 0, 0, 0, 0);
    point = SPOINT { 45, 20 };
    EXPECT_TRUE(drag.update(point));
    expectShownAt(node, ax / 20, ay / 20, point);
    EXPECT_NE(record->matrix.m[14], 0.0f) << "the turned plane moves in depth too";

    // Bounds hold the translation; on a held axis the anchor stays where it was.
    drag.start(node, SPOINT { 45, 20 }, false, true, 0, 0, 100, 0);
    point = SPOINT { 60, 30 };
    EXPECT_TRUE(drag.update(point));
    EXPECT_EQ(record->matrix.m[13], 0.0f);
    EXPECT_EQ(drag.anchor().x, 60);
    EXPECT_EQ(drag.anchor().y, 20);
}

TEST_F(PointerDragTest, AFlatNodeInsideA3DParentMovesInTheParentsSpace)
{
    SObject* child = DisplayNodeFixture::node();
    append(node, child);
    child->setSurface(stage.mainSurface());
    stage.mainSurface()->addRef();
    Node3D::ensure3DSurface(node);
    Matrix4x4::prependAxisRotation(Node3D::record(node)->matrix, 0, 0.5);
    drag.start(child, SPOINT { 0, 0 }, true, false, 0, 0, 0, 0);
    SPOINT point { 20, 25 };
    EXPECT_TRUE(drag.update(point));
    EXPECT_NE(child->matrix().tx, 0);
    // The child's origin, a point of its turned parent's plane, shows under the pointer.
    expectShownAt(node, child->matrix().tx / 20.0, child->matrix().ty / 20.0, point);
}

TEST_F(PointerDragTest, ANodeOffTheDisplayListEndsTheDrag)
{
    drag.start(node, SPOINT { 0, 0 }, false, false, 0, 0, 0, 0);
    stage.getRoot()->setFirstChild(nullptr);
    node->setParent(nullptr);
    SPOINT point { 5, 5 };
    EXPECT_FALSE(drag.update(point));
    EXPECT_FALSE(drag.active());
    EXPECT_EQ(drag.target(), nullptr);
    // Off the tree, the node is not destroyed with the stage: it gives its surface reference back.
    node->setSurface(nullptr);
}

TEST_F(PointerDragTest, FarBoundsAreClampedAndAStartBindsTheDragToTheMouse)
{
    drag.setTouchPoint(3);
    drag.start(node, SPOINT { 0, 0 }, false, true, -3e9, 0, 3e9, std::nan(""));
    EXPECT_EQ(drag.bounds().xmin, INT32_MIN);
    EXPECT_EQ(drag.bounds().xmax, INT32_MAX);
    EXPECT_EQ(drag.bounds().ymax, 0);
    EXPECT_EQ(drag.touchPoint(), -1);
    drag.setTouchPoint(3);
    drag.stop();
    EXPECT_EQ(drag.touchPoint(), -1);
}

TEST_F(PointerDragTest, TheDropTargetIsTheScriptObjectUnderTheDraggedNode)
{
    TopChildRenderer renderer;
    stage.setRenderer(&renderer);
    // Below the dragged node.
    SObject* under = DisplayNodeFixture::node();
    stage.getRoot()->setFirstChild(under);
    under->setParent(stage.getRoot());
    under->setNextSibling(node);
    under->setVisible(true);
    node->setVisible(true);
    auto* underObject = new (fixture.gc) RecordingDisplayObject();
    under->setScriptObject(underObject);
    node->setScriptObject(new (fixture.gc) RecordingDisplayObject());
    drag.start(node, SPOINT { 0, 0 }, false, false, 0, 0, 0, 0);
    SPOINT point { 5, 5 };
    EXPECT_TRUE(drag.update(point));
    EXPECT_EQ(node->dropTarget(), underObject);
    EXPECT_TRUE(node->isVisible());
    // Nothing under the dragged node clears the target.
    under->setVisible(false);
    drag.updateDropTarget(point);
    EXPECT_EQ(node->dropTarget(), nullptr);
    stage.setRenderer(nullptr);
}

// A closing player neither moves the dragged node (flat or in 3-D) nor looks for a drop target; the
// drag itself stays until it is stopped.
TEST_F(PointerDragTest, AClosingPlayerLeavesTheDragAlone)
{
    TopChildRenderer renderer;
    stage.setRenderer(&renderer);
    SObject* under = DisplayNodeFixture::node();
    stage.getRoot()->setFirstChild(under);
    under->setParent(stage.getRoot());
    under->setNextSibling(node);
    under->setVisible(true);
    node->setVisible(true);
    auto* underObject = new (fixture.gc) RecordingDisplayObject();
    under->setScriptObject(underObject);
    for (bool in3D : { false, true }) {
        SCOPED_TRACE(in3D ? "3-D" : "flat");
        if (in3D)
            Node3D::ensure3DSurface(node);
        drag.start(node, SPOINT { 10, 10 }, true, false, 0, 0, 0, 0);
        node->setDropTarget(nullptr);
        const MATRIX before = node->matrix();
        const float placedXBefore = in3D ? Node3D::record(node)->matrix.m[12] : 0;
        player.setClosing(true);
        SPOINT point { 40, 30 };
        EXPECT_FALSE(drag.update(point));
        drag.updateDropTarget(point);
        EXPECT_EQ(node->matrix().tx, before.tx);
        EXPECT_EQ(node->matrix().ty, before.ty);
        if (in3D) {
            EXPECT_EQ(Node3D::record(node)->matrix.m[12], placedXBefore);
        }
        EXPECT_EQ(drag.anchor().x, 10);
        EXPECT_EQ(node->dropTarget(), nullptr);
        EXPECT_TRUE(drag.active());
        player.setClosing(false);
        EXPECT_TRUE(drag.update(point));
        EXPECT_EQ(node->dropTarget(), underObject);
        drag.stop();
    }
    stage.setRenderer(nullptr);
}

TEST_F(PointerDragTest, AClipOfTheOlderModelUnderTheDraggedNodeIsNamedByItsSlashPath)
{
    TopChildRenderer renderer;
    stage.setRenderer(&renderer);
    ScriptPlayer older(8, false);
    ScriptPlayer newer(10, true);
    // A clip on level 3 below the dragged node.
    SObject* under = DisplayNodeFixture::node();
    under->setCharacter(character(SCharacter::kSprite));
    under->setDepth(3);
    stage.getRoot()->setFirstChild(under);
    under->setParent(stage.getRoot());
    under->setNextSibling(node);
    under->setVisible(true);
    drag.start(node, SPOINT { 0, 0 }, false, false, 0, 0, 0, 0);
    under->setMovie(&older);
    drag.updateDropTarget(SPOINT { 5, 5 });
    ASSERT_NE(node->dropTargetPath(), nullptr);
    EXPECT_STREQ(node->dropTargetPath(), "_level3");
    // A clip of the newer model has no such path; the old one is dropped.
    under->setMovie(&newer);
    drag.updateDropTarget(SPOINT { 5, 5 });
    EXPECT_EQ(node->dropTargetPath(), nullptr);
    under->setMovie(nullptr);
    stage.setRenderer(nullptr);
}

} // namespace
} // namespace tapestry::test

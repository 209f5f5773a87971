#include "runtime/display/Node3D.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/SPOINT.h"
#include "tests/runtime/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tapestry::test {
namespace {

class Node3DTest : public DisplayStageFixture {
protected:
    // The nodes release their surfaces when destroyed, children first.
    ~Node3DTest() override
    {
        for (auto it = placed.rbegin(); it != placed.rend(); ++it)
            (*it)->destroy();
    }
    SObject* placeMoved(SObject* parent, int32_t tx, int32_t ty)
    {
        SObject* node = place(sprite, parent);
        placed.push_back(node);
        node->matrix().setFixedIdentity();
        node->matrix()._fixed.a = 98304;
        node->matrix().tx = tx;
        node->matrix().ty = ty;
        return node;
    }
    // What giving the node a 3-D transform does: it becomes 3-D, then the links are rebuilt.
    void rotateIn3D(SObject* node)
    {
        Node3D::ensure3DSurface(node);
        Node3D::propagate3D(node, Node3D::find3DAncestor(node));
    }

    SCharacter* sprite = character(SCharacter::kSprite);
    std::vector<SObject*> placed;
};

TEST_F(Node3DTest, ANodeBetweenTwo3DNodesBecomes3DWithItsMatrixInTheRecord)
{
    SObject* grandparent = placeMoved(stage.getRoot(), 0, 0);
    SObject* parent = placeMoved(grandparent, 200, -40);
    SObject* child = placeMoved(parent, 0, 0);
    rotateIn3D(grandparent);
    EXPECT_TRUE(Node3D::is3D(grandparent));
    EXPECT_FALSE(Node3D::is3D(parent));

    rotateIn3D(child);
    ASSERT_TRUE(Node3D::is3D(parent));
    const ProjectedSurfaceRecord* record = Node3D::record(parent);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(1.5f, record->matrix.at(0, 0));
    EXPECT_EQ(200, record->matrix.at(3, 0));
    EXPECT_EQ(-40, record->matrix.at(3, 1));
    // The node's own MATRIX now reads as the identity.
    EXPECT_EQ(65536, parent->matrix()._fixed.a);
    EXPECT_EQ(0, parent->matrix().tx);
    EXPECT_EQ(0, parent->matrix().ty);
    EXPECT_EQ(grandparent, Node3D::find3DAncestor(parent));
}

TEST_F(Node3DTest, A2DNodeWithout3DAncestorStays2D)
{
    SObject* parent = placeMoved(stage.getRoot(), 20, 20);
    SObject* child = placeMoved(parent, 0, 0);
    rotateIn3D(child);
    EXPECT_TRUE(Node3D::is3D(child));
    EXPECT_FALSE(Node3D::is3D(parent));
    EXPECT_EQ(20, parent->matrix().tx);
    // Making a node 3-D twice changes nothing the second time.
    Node3D::record(child)->matrix.at(3, 2) = 7;
    Node3D::ensure3DSurface(child);
    EXPECT_EQ(7, Node3D::record(child)->matrix.at(3, 2));
}

TEST_F(Node3DTest, MakingA3DNodeMarksTheListAndThePlayer)
{
    EXPECT_FALSE(stage.contains3D());
    EXPECT_FALSE(player.uses3D());
    rotateIn3D(placeMoved(stage.getRoot(), 0, 0));
    EXPECT_TRUE(stage.contains3D());
    EXPECT_TRUE(player.uses3D());
}

TEST_F(Node3DTest, TheProjectionComesFromTheNearestNodeOrTheRootsDefault)
{
    SObject* parent = placeMoved(stage.getRoot(), 0, 0);
    SObject* child = placeMoved(parent, 0, 0);
    // The stage root makes its default on first use: the 500 x 500 pixel stage at the list's factor.
    PerspectiveRecord* fallback = Node3D::findPerspectiveProjection(child);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback, stage.getRoot()->perspectiveProjection());
    EXPECT_EQ(fallback, Node3D::findPerspectiveProjection(parent));
    EXPECT_EQ(4, fallback->scale);
    EXPECT_EQ(1000, fallback->halfWidth);
    EXPECT_EQ(250, fallback->centerX);
    EXPECT_NEAR(1920.9, fallback->focalLength, 0.1);

    auto* own = new PerspectiveRecord(PerspectiveRecord::makeDefault());
    own->centerX = 10;
    parent->setPerspectiveProjection(own);
    EXPECT_EQ(own, Node3D::findPerspectiveProjection(child));
    EXPECT_EQ(own, Node3D::findPerspectiveProjection(parent));

    // A chain without a stage root has none.
    SObject* loose = node();
    EXPECT_EQ(nullptr, Node3D::findPerspectiveProjection(loose));
    loose->destroy();
}

TEST_F(Node3DTest, ConcatenatedMatrix3D)
{
    // A 2-D root: false and the identity.
    SObject* loose = node();
    Matrix4x4 out;
    out.m[1] = 5;
    EXPECT_FALSE(Node3D::getConcatenatedMatrix3D(loose, out, nullptr, nullptr));
    EXPECT_EQ(Matrix4x4::identity(), out);
    // A 3-D root: its matrix scaled by s / 20.
    Node3D::ensure3DSurface(loose);
    Node3D::record(loose)->matrix.at(3, 0) = 7;
    loose->filterSurface()->scale = 40;
    ASSERT_TRUE(Node3D::getConcatenatedMatrix3D(loose, out, nullptr, nullptr));
    EXPECT_EQ(2, out.at(0, 0));
    EXPECT_EQ(14, out.at(3, 0));
    EXPECT_EQ(1, out.m[15]);
    loose->destroy();

    // A 3-D node on the stage: its placement, then the stage matrix (twips times 0.2).
    SObject* node = placeMoved(stage.getRoot(), 200, -40);
    rotateIn3D(node);
    ASSERT_TRUE(Node3D::getConcatenatedMatrix3D(node, out, nullptr, nullptr));
    EXPECT_NEAR(0.3, out.at(0, 0), 1e-4);
    EXPECT_NEAR(0.2, out.at(1, 1), 1e-4);
    EXPECT_EQ(1, out.at(2, 2));
    EXPECT_NEAR(40, out.at(3, 0), 1e-3);
    EXPECT_NEAR(-8, out.at(3, 1), 1e-3);
    // With a point, it must lie in the 3-D surface's bounds (none yet).
    SPOINT point { 0, 0 };
    EXPECT_FALSE(Node3D::getConcatenatedMatrix3D(node, out, &point, nullptr));

    // With a projection the stage matrix is taken out again, and the projection centre moves to the
    // origin with the plane at the focal length (in twips).
    const PerspectiveRecord* projection = Node3D::findPerspectiveProjection(node);
    ASSERT_TRUE(Node3D::getConcatenatedMatrix3D(node, out, nullptr, projection));
    EXPECT_NEAR(1.5, out.at(0, 0), 1e-4);
    EXPECT_NEAR(200 - 5000, out.at(3, 0), 0.05);
    EXPECT_NEAR(-40 - 5000, out.at(3, 1), 0.05);
    EXPECT_NEAR(projection->focalLength / 4 * 20, out.at(3, 2), 0.05);
}

// A stage point maps back onto a turned 3-D node's plane where projecting the local point put it.
TEST_F(Node3DTest, AStagePointUnprojectsToTheLocalPointThatProjectsThere)
{
    SObject* turned = placeMoved(stage.getRoot(), 200, -40);
    rotateIn3D(turned);
    Matrix4x4::axisRotation(Node3D::record(turned)->matrix, 1, 0.6, false);
    const PerspectiveRecord* projection = Node3D::findPerspectiveProjection(turned);
    ASSERT_NE(projection, nullptr);
    Matrix4x4 m;
    ASSERT_TRUE(Node3D::getConcatenatedMatrix3D(turned, m, nullptr, projection));
    for (const double p : { 0.0, 37.5, -120.0 }) {
        const double local[3] = { p * 20, (p / 2 + 10) * 20, 0 };
        double q[3];
        Matrix4x4::transformPoints(m, local, q, 1);
        ASSERT_GT(q[2], 0);
        const double perPixel = projection->focalLength / projection->scale;
        const double stageX = projection->centerX + q[0] / q[2] * perPixel;
        const double stageY = projection->centerY + q[1] / q[2] * perPixel;
        double x = 0, y = 0;
        ASSERT_TRUE(Node3D::unprojectPoint(turned, stageX, stageY, x, y));
        EXPECT_NEAR(x, p, 1e-2);
        EXPECT_NEAR(y, p / 2 + 10, 1e-2);
    }
    // A node outside any stage has no projection.
    double x = 0, y = 0;
    SObject* loose = node();
    EXPECT_FALSE(Node3D::unprojectPoint(loose, 10, 10, x, y));
    loose->destroy();
}

// A 3-D node outside any stage has no projection: the ray runs from the origin along z, so every
// stage point gives the local point of its plane that lies on that axis.
TEST_F(Node3DTest, WithoutAProjectionTheRayRunsAlongZFromTheOrigin)
{
    SObject* loose = node();
    rotateIn3D(loose);
    ASSERT_EQ(Node3D::findPerspectiveProjection(loose), nullptr);
    Matrix4x4& own = Node3D::record(loose)->matrix;
    Matrix4x4::axisRotation(own, 1, 0.6, false);
    Matrix4x4::axisRotation(own, 0, -0.3, false);
    Matrix4x4::translation(own, 700, -300, 2000, false);
    Matrix4x4 m;
    ASSERT_TRUE(Node3D::getConcatenatedMatrix3D(loose, m, nullptr, nullptr));
    double xs[2] = {}, ys[2] = {};
    const double stagePoints[2][2] = { { 10, 10 }, { -250, 4000 } };
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Node3D::unprojectPoint(loose, stagePoints[i][0], stagePoints[i][1], xs[i], ys[i]));
        const double local[3] = { xs[i] * 20, ys[i] * 20, 0 };
        double eye[3];
        Matrix4x4::transformPoints(m, local, eye, 1);
        EXPECT_NEAR(eye[0], 0, 0.05);
        EXPECT_NEAR(eye[1], 0, 0.05);
    }
    EXPECT_GT(std::abs(xs[0]) + std::abs(ys[0]), 1);
    EXPECT_DOUBLE_EQ(xs[0], xs[1]);
    EXPECT_DOUBLE_EQ(ys[0], ys[1]);
    loose->destroy();
}

TEST_F(Node3DTest, SurfacePixelSizeRoundsUpAndInvalidatesOnChange)
{
    SObject* node = placeMoved(stage.getRoot(), 0, 0);
    rotateIn3D(node);
    DisplaySurface* surface = node->filterSurface();
    struct Case {
        SRECT rect;
        uint32_t lockedFlags;
        int32_t width, height;
        bool invalidated;
    };
    const Case cases[] = {
        { { 0, 401, 0, 20 }, 0, 21, 1, true },
        { { 100, 501, -10, 10 }, 0, 21, 1, false },
        { { 0, 0, 0, 0 }, 0, 0, 0, true },
        { { 0, 40, 0, 40 }, SObject::kChildNeedsRedraw, 2, 2, false },
        { { INT32_MIN, INT32_MAX, 0, 1 }, SObject::kNeedsRedraw, 214748365, 1, false },
    };
    for (const Case& c : cases) {
        node->clearFlags(SObject::kNeedsRedraw | SObject::kChildNeedsRedraw);
        node->setFlags(c.lockedFlags);
        Node3D::updateSurfacePixelSize(node, c.rect);
        EXPECT_EQ(c.width, surface->mainWidth());
        EXPECT_EQ(c.height, surface->mainHeight());
        bool invalidated = c.lockedFlags == 0 && (node->flags() & SObject::kNeedsRedraw);
        EXPECT_EQ(c.invalidated, invalidated) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace tapestry::test

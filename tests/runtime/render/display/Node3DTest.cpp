/*
 * Checks which nodes become 3-D when a descendant does, and where their 2-D matrix goes. The tests
 * build a chain of scaled and moved sprites, turn some of them 3-D through rotateIn3D, then look
 * at the nodes between them and at the 3-D records.
 */
#include "runtime/render/display/Node3D.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "tests/runtime/render/display/DisplayStageFixture.h"

#include <gtest/gtest.h>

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
    // Nodes are recorded in the order they are placed, parents before children, which the
    // destructor's reverse walk depends on. The scale 98304 is 1.5 in 16.16 fixed point (98304 /
    // 65536).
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

    // The child now has a 3-D ancestor with the 2-D parent in between, so rebuilding the links has
    // to convert the parent too.
    rotateIn3D(child);
    ASSERT_TRUE(Node3D::is3D(parent));
    const Surface3DRecord* record = Node3D::record(parent);
    ASSERT_NE(record, nullptr);
    // The whole 2-D transform moves into the record: the scale as a float at (0, 0), the
    // translation in row 3 with its numbers unchanged.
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
    // The 7 is a marker that the child's 2-D matrix could not supply, so a record built afresh
    // would lose it.
    Node3D::ensure3DSurface(child);
    EXPECT_EQ(7, Node3D::record(child)->matrix.at(3, 2));
}

} // namespace
} // namespace tapestry::test

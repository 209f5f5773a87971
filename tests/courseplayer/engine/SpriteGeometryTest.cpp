// The rotated geometry of the engine sprite: the rotation point, the box of a rotated sprite in its
// parent, and OffsetCenter.

#include "tests/courseplayer/engine/EngineTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;

using SpriteGeometryTest = EngineTest;

TEST_F(SpriteGeometryTest, ARotatedSpriteHasTheTurnedBoxInItsParent)
{
    Atom parent = plainSprite();
    Atom s = sprite();
    call(parent, "addChild", { s });
    set(s, "width", num(100));
    set(s, "height", num(50));
    set(s, "x", num(60));
    set(s, "y", num(10));
    // Unrotated: the logical size, whatever the scale.
    set(s, "scaleX", num(3));
    EXPECT_EQ(number(s, "RotatedWidth"), 100);
    EXPECT_EQ(number(get(s, "OriginPt"), "x"), 0);
    set(s, "scaleX", num(1));
    set(s, "rotation", num(90));
    EXPECT_NEAR(number(s, "RotatedWidth"), 50, 1e-4);
    EXPECT_NEAR(number(s, "RotatedHeight"), 100, 1e-4);
    Atom origin = get(s, "OriginPt");
    EXPECT_EQ(number(origin, "x"), -50);
    EXPECT_EQ(number(origin, "y"), 0);
    Atom bounds = get(s, "RotatedBounds");
    EXPECT_EQ(number(bounds, "x"), 10);
    EXPECT_EQ(number(bounds, "y"), 10);
    // Without a parent: the logical size and no offset.
    Atom alone = sprite();
    set(alone, "width", num(100));
    set(alone, "rotation", num(90));
    EXPECT_EQ(number(alone, "RotatedWidth"), 100);
    EXPECT_EQ(number(get(alone, "OriginPt"), "y"), 0);
}

TEST_F(SpriteGeometryTest, TheRotationPointIsFixedAtItsFirstRead)
{
    Atom s = sprite();
    set(s, "width", num(100));
    set(s, "scaleX", num(2));
    EXPECT_EQ(number(s, "RotateXPos"), 100);
    set(s, "width", num(50));
    EXPECT_EQ(number(s, "RotateXPos"), 100);
    set(s, "RotateYPos", num(7));
    EXPECT_EQ(number(s, "RotateYPos"), 7);
}

TEST_F(SpriteGeometryTest, OffsetCenterKeepsTheRotationPointInPlace)
{
    Atom s = sprite();
    set(s, "width", num(100));
    set(s, "height", num(50));
    set(s, "x", num(20));
    set(s, "y", num(30));
    // All defaults: position, scales and rotation only re-applied.
    call(s, "OffsetCenter");
    EXPECT_EQ(number(s, "x"), 20);
    EXPECT_EQ(number(s, "y"), 30);
    // Turned 180 degrees about (50, 25): the origin moves to (x + 100, y + 50).
    call(s, "OffsetCenter", { num(NAN), num(NAN), num(NAN), num(NAN), num(180) });
    EXPECT_NEAR(number(s, "x"), 120, 1e-4);
    EXPECT_NEAR(number(s, "y"), 80, 1e-4);
    EXPECT_EQ(number(s, "RawXPos"), 20);
    EXPECT_EQ(number(s, "RawYPos"), 30);
    EXPECT_EQ(number(s, "XPos"), 120) << "the logical position holds the adjusted one";
    // A zero scale skips the mapping: moved by the whole rotation point.
    call(s, "OffsetCenter", { num(0), num(0), num(0), num(1), num(0) });
    EXPECT_EQ(number(s, "x"), 50);
    EXPECT_EQ(number(s, "y"), 25);
    // Without applying a rotation the target is the given position.
    call(s, "OffsetCenter", { num(5), num(6), num(1), num(1), num(NAN), mvmplus::falseAtom });
    EXPECT_EQ(number(s, "x"), 5);
    EXPECT_EQ(number(s, "y"), 6);
}

} // namespace
} // namespace tapestry::test

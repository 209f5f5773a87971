// The engine sprite: integer logical positions beside the stored transform, one matrix with the
// rotation before the scale, deferred redraw, the alpha rule, the listener registry, the transform
// wrapper and the destroy protocol.

#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/SpriteObject.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using mvmplus::atomObject;

class SpriteTest : public EngineTest {
protected:
    // The platform's own child list of a container, bottom first.
    std::vector<Atom> ownChildren(Atom container)
    {
        auto* c = static_cast<tapestry::DisplayObjectContainer*>(atomObject(container));
        std::vector<Atom> out;
        for (int32_t i = 0; i < mvmplus::api::native::DisplayObjectContainer_numChildren_get(c); ++i)
            out.push_back(mvmplus::api::native::DisplayObjectContainer_getChildAt(c, i)->toAtom());
        return out;
    }
    Atom matrixOf(Atom s) { return get(get(s, "transform"), "matrix"); }
};

TEST_F(SpriteTest, XKeepsTheIntegerPositionsAndPlacesTheSpriteAtTheFraction)
{
    Atom s = sprite();
    set(s, "x", num(10.7));
    set(s, "y", num(-3.9));
    EXPECT_EQ(number(s, "XPos"), 10);
    EXPECT_EQ(number(s, "RawXPos"), 10);
    EXPECT_EQ(number(s, "YPos"), -3);
    EXPECT_EQ(number(s, "RawYPos"), -3);
    EXPECT_DOUBLE_EQ(number(s, "x"), 10.7);
    EXPECT_NEAR(number(matrixOf(s), "tx"), 10.7, 0.05);
    // The logical setters move nothing.
    set(s, "XPos", num(99.5));
    EXPECT_EQ(number(s, "XPos"), 99);
    EXPECT_DOUBLE_EQ(number(s, "x"), 10.7);
    EXPECT_EQ(text(call(s, "toString")), "qxsprite:unknown");
    EXPECT_EQ(
        number(courseClass(mvmplus::courseplayer::ClassNumber::qxSprite)->toAtom(), "DEGREE_MULTIPLIER"), 0.01745329);
}

TEST_F(SpriteTest, TheMatrixTurnsFirstAndScalesAlongTheParentsAxes)
{
    Atom s = sprite();
    set(s, "rotation", num(90));
    set(s, "scaleX", num(2));
    Atom m = matrixOf(s);
    // (1, 0) maps to (a, b) = about (0, 1); (0, 1) to (c, d) = about (-2, 0) (the platform keeps
    // the coefficients in 16.16 fixed point).
    EXPECT_NEAR(number(m, "a"), 0, 1e-4);
    EXPECT_NEAR(number(m, "b"), 1, 1e-4);
    EXPECT_NEAR(number(m, "c"), -2, 1e-4);
    EXPECT_NEAR(number(m, "d"), 0, 1e-4);
    EXPECT_EQ(number(s, "rotation"), 90);
    EXPECT_EQ(number(s, "Rotation"), 90);
    EXPECT_EQ(number(s, "ScaleX"), 200);
    EXPECT_EQ(number(s, "scaleY"), 1);
}

TEST_F(SpriteTest, RedrawWaitsForTheNextFrameOnlyWhileOnTheStage)
{
    Atom s = sprite();
    EXPECT_TRUE(spriteFields(s)->m_bDirty) << "dirty from birth";
    callProtected(s, "QueueRedraw");
    EXPECT_FALSE(listens(s, "enterFrame")) << "off the stage the redraw waits for the stage";
    dispatch(s, "addedToStage");
    EXPECT_TRUE(flag(s, "OnStage"));
    EXPECT_FALSE(spriteFields(s)->m_bDirty) << "a dirty sprite redraws as it comes onto the stage";
    EXPECT_FALSE(listens(s, "enterFrame"));
    callProtected(s, "QueueRedraw");
    callProtected(s, "QueueRedraw");
    EXPECT_TRUE(spriteFields(s)->m_bDirty);
    EXPECT_EQ(spriteFields(s)->m_nListenerCount, 3) << "the stage events and one frame listener";
    frame({ s });
    EXPECT_FALSE(spriteFields(s)->m_bDirty) << "redrawn on the next frame";
    EXPECT_FALSE(listens(s, "enterFrame")) << "one redraw, then the frame listener goes";
    EXPECT_FALSE(spriteFields(s)->m_bFrameListening);
    callProtected(s, "QueueRedraw");
    dispatch(s, "removedFromStage");
    EXPECT_FALSE(flag(s, "OnStage"));
    EXPECT_FALSE(listens(s, "enterFrame"));
    // Width changes queue a redraw; an equal value does not.
    dispatch(s, "addedToStage");
    set(s, "width", num(0));
    EXPECT_FALSE(listens(s, "enterFrame"));
    set(s, "width", num(40.9));
    EXPECT_TRUE(listens(s, "enterFrame"));
    EXPECT_EQ(number(s, "width"), 40);
    set(s, "scaleX", num(2));
    EXPECT_EQ(number(s, "width"), 80);
}

TEST_F(SpriteTest, FullAlphaGoesBackToTheNormalBlendAndIsNudgedNextFrame)
{
    Atom s = sprite();
    set(s, "alpha", num(0.5));
    EXPECT_EQ(text(get(s, "blendMode")), "layer");
    EXPECT_FALSE(listens(s, "enterFrame"));
    set(s, "alpha", num(1));
    EXPECT_EQ(text(get(s, "blendMode")), "normal");
    EXPECT_TRUE(listens(s, "enterFrame"));
    frame({ s });
    EXPECT_GT(number(s, "alpha"), 1.0);
    EXPECT_NEAR(number(s, "alpha"), 1.01, 0.005);
    EXPECT_FALSE(listens(s, "enterFrame"));
    // Already normal: a second full alpha schedules nothing.
    set(s, "alpha", num(1));
    EXPECT_FALSE(listens(s, "enterFrame"));
    set(s, "alpha", num(0));
    EXPECT_EQ(text(get(s, "blendMode")), "normal");
}

TEST_F(SpriteTest, TheRegistryAddsATripleOnceAndForgetsNothing)
{
    Atom s = sprite();
    Atom other = plainSprite();
    Atom listener = get(s, "Destroy");
    Atom type = stringAtom("custom");
    call(s, "AddListener", { other, type, listener });
    call(s, "AddListener", { other, type, listener });
    EXPECT_TRUE(listens(other, "custom"));
    call(s, "RemoveListener", { other, type, listener });
    EXPECT_FALSE(listens(other, "custom"));
    call(s, "RemoveListener", { other, type, listener }); // no longer registered: nothing
    call(s, "RemoveListener", { mvmplus::nullObjectAtom, type, listener });
    call(s, "AddListener", { mvmplus::nullObjectAtom, type, listener });
    call(s, "AddListener", { other, type, listener });
    EXPECT_TRUE(listens(other, "custom")) << "after a removal the same triple registers again";
    call(s, "DestroyAllListeners");
    EXPECT_FALSE(listens(other, "custom"));
    EXPECT_FALSE(listens(s, "addedToStage"));
}

TEST_F(SpriteTest, TheWrapperTakesTheChildrenButNotTheTextLayers)
{
    Atom s = sprite();
    Atom a = plainSprite();
    Atom t = make(mvmplus::courseplayer::ClassNumber::qxTextLayer);
    Atom b = plainSprite();
    call(s, "addChild", { a });
    call(s, "addChild", { t });
    call(s, "addChild", { b });
    mvmplus::Exception* e = thrownBy([&] { call(s, "WrapForTransform", { mvmplus::trueAtom }); });
    ASSERT_EQ(e, nullptr) << messageOf(e);
    Atom wrapper = get(s, "TransformWrapper");
    EXPECT_EQ(ownChildren(s), (std::vector<Atom> { t, wrapper }));
    EXPECT_EQ(ownChildren(wrapper), (std::vector<Atom> { a, b }));
    EXPECT_EQ(number(s, "numChildren"), 2);
    EXPECT_EQ(call(s, "getChildAt", { num(1) }), b);
    // While wrapped a text layer goes onto the sprite and is counted only by NumUnwrappedChildren.
    Atom t2 = make(mvmplus::courseplayer::ClassNumber::qxTextLayer);
    call(s, "addChild", { t2 });
    EXPECT_EQ(number(s, "numChildren"), 2);
    EXPECT_EQ(mvmplus::atomToNumber(getProtected(s, "NumUnwrappedChildren")), 3);
    call(s, "removeChild", { t2 });
    call(s, "WrapForTransform", { mvmplus::falseAtom });
    EXPECT_EQ(ownChildren(s), (std::vector<Atom> { t, a, b }));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(s, "TransformWrapper")));
}

TEST_F(SpriteTest, DestroyTearsTheTreeDownOnceFromTheLastChild)
{
    Atom parent = plainSprite();
    Atom s = sprite();
    Atom inner = sprite();
    Atom grandchild = sprite();
    Atom plain = plainSprite();
    call(parent, "addChild", { s });
    call(s, "addChild", { plain });
    call(s, "addChild", { inner });
    call(inner, "addChild", { grandchild });
    call(s, "Destroy");
    EXPECT_TRUE(flag(s, "ObjectDestroyed"));
    EXPECT_TRUE(flag(inner, "ObjectDestroyed"));
    EXPECT_TRUE(flag(grandchild, "ObjectDestroyed"));
    EXPECT_TRUE(ownChildren(s).empty());
    EXPECT_TRUE(ownChildren(inner).empty());
    EXPECT_TRUE(ownChildren(parent).empty());
    EXPECT_FALSE(listens(s, "addedToStage"));
    EXPECT_FALSE(listens(s, "removedFromStage"));
    // A second Destroy does nothing; a destroyed child stays where it is put.
    call(s, "addChild", { inner });
    call(s, "Destroy");
    EXPECT_EQ(ownChildren(s), (std::vector<Atom> { inner }));
}

} // namespace
} // namespace tapestry::test

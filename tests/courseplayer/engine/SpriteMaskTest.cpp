// The animation mask of an engine sprite and the compound mask: the mask it replaces comes back,
// a mask set meanwhile is left alone, the measurement of the drawing leaves the mask out, and the
// compound mask takes its shapes only through its own operations.

#include "generated/api/ApiLibrary/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/engine/Ids/qxCompoundMask.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "tests/courseplayer/engine/EngineTestSupport.h"
#include "tests/courseplayer/kit/TraceCapture.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;

class SpriteMaskTest : public EngineTest {
protected:
    Atom shape() { return hold(construct(mvmplus::api::ClassNumber::Shape)); }
    Atom topChild(Atom container)
    {
        int32_t count = mvmplus::atomToInt32(getProtected(container, "NumUnwrappedChildren"));
        auto* c = static_cast<tapestry::DisplayObjectContainer*>(mvmplus::atomObject(container));
        return mvmplus::api::native::DisplayObjectContainer_getChildAt(c, count - 1)->toAtom();
    }
};

TEST_F(SpriteMaskTest, TheAnimationMaskGivesBackTheMaskItReplaced)
{
    Atom s = sprite();
    Atom own = shape();
    set(s, "mask", own);
    call(s, "ApplyAnimationMask");
    Atom animation = get(s, "AnimationMask");
    EXPECT_EQ(get(s, "mask"), animation);
    EXPECT_EQ(get(animation, "parent"), s);
    call(s, "ApplyAnimationMask");
    EXPECT_EQ(get(s, "mask"), animation);
    call(s, "RemoveAnimationMask");
    EXPECT_EQ(get(s, "mask"), own) << "applying twice keeps the sprite's own mask as the remembered one";
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(animation, "parent")));
    // Applied again, the same shape; a mask set meanwhile stays when the animation mask goes.
    call(s, "ApplyAnimationMask");
    EXPECT_EQ(get(s, "AnimationMask"), animation);
    Atom other = shape();
    set(s, "mask", other);
    call(s, "RemoveAnimationMask");
    EXPECT_EQ(get(s, "mask"), other);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(animation, "parent")));
}

TEST_F(SpriteMaskTest, TheMaskSitsOutsideTheWrapperAndComesBackAfterAMeasurement)
{
    Atom s = sprite();
    call(s, "addChild", { plainSprite() });
    call(s, "WrapForTransform", { mvmplus::trueAtom });
    call(s, "ApplyAnimationMask");
    EXPECT_EQ(topChild(s), get(s, "AnimationMask")) << "the mask is the sprite's own top child";
    // Nothing drawn is measured here (no renderer): the measurement is empty, null, and the mask
    // that was taken out for it is back on top.
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(s, "GetBoundingRect")));
    EXPECT_EQ(topChild(s), get(s, "AnimationMask"));
    EXPECT_EQ(get(s, "mask"), get(s, "AnimationMask"));
}

TEST_F(SpriteMaskTest, ACompoundMaskTakesShapesOnlyThroughItsOwnOperations)
{
    TraceCapture trace;
    Atom compound = make(mvmplus::courseplayer::ClassNumber::qxCompoundMask);
    Atom a = shape(), b = shape(), c = shape();
    EXPECT_TRUE(flag(compound, "Empty"));
    EXPECT_EQ(call(compound, "AddMask", { a }), a);
    call(compound, "AddMask", { a });
    call(compound, "AddMask", { b });
    call(compound, "AddMask", { c });
    EXPECT_EQ(number(compound, "numChildren"), 3) << "the same shape twice is held once";
    Atom direct = shape();
    EXPECT_EQ(call(compound, "addChild", { direct }), direct);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(direct, "parent")));
    EXPECT_EQ(number(compound, "numChildren"), 3);
    EXPECT_TRUE(trace.has("Cannot add child directly. Use AddMask to add a mask."));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(compound, "removeChild", { a })));
    EXPECT_TRUE(trace.has("Cannot remove child directly. Use RemoveMask to remove a mask."));
    EXPECT_EQ(number(compound, "numChildren"), 3);
    Atom stranger = shape();
    EXPECT_EQ(call(compound, "RemoveMask", { stranger }), stranger);
    call(compound, "RemoveMask", { b });
    EXPECT_EQ(number(compound, "numChildren"), 2);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(compound, "ContainsMask", { compound })));
    call(compound, "RemoveMask", { compound }); // held by nobody: nothing, no error
    call(compound, "RemoveAllMasks");
    EXPECT_TRUE(flag(compound, "Empty"));
}

} // namespace
} // namespace tapestry::test

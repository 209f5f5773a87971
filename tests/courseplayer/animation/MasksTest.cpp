// The transition mask classes on an engine sprite: the animation mask refuses to be moved directly
// and is placed by the inverse of its target's transforms, the base reads its tween data and
// computes the mask rectangle, and a kind draws its figure onto the target's mask.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskBase.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskPlus.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxMaskWipe.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace Api = mvmplus::api::ClassNumber;

class MasksTest : public AnimationTest {
protected:
    // A mask tween's data: its effect type and settings (name, value pairs).
    Atom tweenData(const char* effect, const std::vector<std::pair<const char*, const char*>>& settings)
    {
        Atom data = plainObject();
        set(data, "effecttype", stringAtom(effect));
        std::vector<Atom> list;
        for (auto [name, value] : settings) {
            Atom s = plainObject();
            set(s, "name", stringAtom(name));
            set(s, "value", stringAtom(value));
            list.push_back(s);
        }
        set(data, "settings", array(list));
        return data;
    }
    // An engine sprite of 100 x 40 at (30, 20) on a parent.
    Atom target()
    {
        Atom parent = plainSprite();
        Atom s = sprite();
        call(parent, "addChild", { s });
        set(s, "width", num(100));
        set(s, "height", num(40));
        set(s, "x", num(30));
        set(s, "y", num(20));
        return s;
    }
    std::vector<double> rectOf(Atom r)
    {
        return { number(r, "x"), number(r, "y"), number(r, "width"), number(r, "height") };
    }
};

TEST_F(MasksTest, TheAnimationMaskRefusesToBeMovedAndIsPlacedByItsTarget)
{
    Atom s = target();
    Atom mask = get(s, "AnimationMask");
    EXPECT_TRUE(isA(mask, N::qxAnimationMask));
    EXPECT_EQ(text(call(mask, "toString")), "qxAnimationMask");
    traces();
    set(mask, "x", num(40));
    set(mask, "rotation", num(10));
    EXPECT_EQ(traces(),
        (Strings { "qxAnimationMask: Can't set x directly. Call Reposition() to update to proper value.",
            "qxAnimationMask: Can't set rotation directly. Call Reposition() to update to proper value." }));
    EXPECT_EQ(number(mask, "x"), 0) << "nothing moved";
    call(s, "ApplyAnimationMask");
    call(mask, "Reposition");
    // The inverse of the target's own transform and its parent's (no slide above them).
    EXPECT_EQ(number(mask, "x"), -30);
    EXPECT_EQ(number(mask, "y"), -20);
}

TEST_F(MasksTest, TheBaseReadsItsDataAndScalesRectanglesAboutTheirCentre)
{
    Atom s = target();
    Atom m = makeCourse(N::qxMaskBase, { s, tweenData("exit", { { "direction", "in" }, { "direction", "out" } }) });
    EXPECT_TRUE(flag(m, "ExitAnimation"));
    EXPECT_EQ(text(get(get(m, "m_oSettings"), "direction")), "out") << "a later setting of the same name wins";
    for (const char* other : { "entrance", "", "Exit" })
        EXPECT_FALSE(flag(makeCourse(N::qxMaskBase, { s, tweenData(other, {}) }), "ExitAnimation")) << other;
    EXPECT_FALSE(flag(makeCourse(N::qxMaskBase, { s, mvmplus::nullObjectAtom }), "ExitAnimation"));

    Atom r = construct(Api::Rectangle, { num(0), num(0), num(100), num(40) });
    EXPECT_EQ(rectOf(call(m, "GetScaledMaskRect", { r, num(0.5) })), (std::vector<double> { 25, 10, 50, 20 }));
    EXPECT_EQ(rectOf(call(m, "GetScaledMaskRect", { r, num(1), num(0) })), (std::vector<double> { 0, 20, 100, 0 }));
    mvmplus::Exception* thrown = thrownBy([&] { call(m, "GetScaledMaskRect", { mvmplus::nullObjectAtom, num(1) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);

    // Neither a text sprite nor a stage object: the rotated bounds inflated by 5.
    EXPECT_EQ(rectOf(get(m, "MaskRect")), (std::vector<double> { -5, -5, 110, 50 }));
}

TEST_F(MasksTest, AKindDrawsItsFigureOnTheTargetsMask)
{
    // A target whose mask's Graphics writes every call to the journal, with bounds of 100 x 40.
    Atom t = plainObject();
    Atom graphics = plainObject();
    for (const char* name : { "clear", "beginFill", "drawRect", "moveTo", "lineTo", "endFill" })
        set(graphics, name, function([this, name](const std::vector<Atom>& a) {
            std::string line = name;
            for (Atom v : a)
                line += " " + numberText(mvmplus::atomToNumber(v));
            journal.push_back(line);
            return mvmplus::undefinedAtom;
        }));
    Atom mask = plainObject();
    set(mask, "graphics", graphics);
    set(t, "AnimationMask", mask);
    set(t, "RepositionAnimationMask", function([this](const std::vector<Atom>&) {
        journal.push_back("reposition");
        return mvmplus::undefinedAtom;
    }));
    set(t, "GetGlobalRotatedBounds", function([this](const std::vector<Atom>&) {
        return construct(Api::Rectangle, { num(0), num(0), num(100), num(40) });
    }));
    Atom wipe = makeCourse(N::qxMaskWipe, { t, tweenData("exit", { { "direction", "fromtop" } }) });
    call(wipe, "Draw", { num(0.25) });
    // The mask rectangle is (-5, -5, 110, 50); the lower 75 percent of it is filled.
    EXPECT_EQ(
        drain(), (Strings { "reposition", "clear", "beginFill 16711680 0.5", "drawRect -5 7.5 110 37.5", "endFill" }));

    Atom plus = makeCourse(N::qxMaskPlus, { t, tweenData("entrance", { { "direction", "out" } }) });
    call(plus, "Draw", { num(0) });
    Strings lines = drain();
    ASSERT_EQ(lines.size(), 3u + 13u + 1u) << "the start, twelve corners closed, the end";
    EXPECT_EQ(lines[3], "moveTo 50 -5") << "an empty plus at the centre of R";

    Atom bare = makeCourse(N::qxMaskWipe, { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    mvmplus::Exception* thrown = thrownBy([&] { call(bare, "Draw", { num(0.5) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

} // namespace
} // namespace tapestry::test

// The transition mask classes on an engine sprite: the animation mask refuses to be moved directly
// and is placed by the inverse of its target's transforms, the base reads its tween data and
// computes the mask rectangle, and a kind draws its figure onto the target's mask.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimationMask.h"
#include "generated/courseplayer/animation/Ids/qxMaskBase.h"
#include "generated/courseplayer/animation/Ids/qxMaskBox.h"
#include "generated/courseplayer/animation/Ids/qxMaskCircle.h"
#include "generated/courseplayer/animation/Ids/qxMaskDiamond.h"
#include "generated/courseplayer/animation/Ids/qxMaskDissolve.h"
#include "generated/courseplayer/animation/Ids/qxMaskFull.h"
#include "generated/courseplayer/animation/Ids/qxMaskPlus.h"
#include "generated/courseplayer/animation/Ids/qxMaskRandomBars.h"
#include "generated/courseplayer/animation/Ids/qxMaskSplit.h"
#include "generated/courseplayer/animation/Ids/qxMaskWheel.h"
#include "generated/courseplayer/animation/Ids/qxMaskWipe.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"
#include "tests/courseplayer/kit/RandomSource.h"

#include <algorithm>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace Api = mvmplus::api::ClassNumber;

// Drives the mask classes through the script engine: a test builds a target and tween data,
// constructs a kind with makeCourse, calls its methods by name and compares properties or the
// journal. Two sorts of target serve this. target() is a real sprite whose transforms matter,
// while recordingTarget() is a plain object that offers the few members the masks ask for and
// writes the drawing calls down as text. The journal and the traces are shared fixture state that
// reading empties, so a test drains them before the step it wants to see alone.
class MasksTest : public AnimationTest {
public:
    using EngineTest::num;
    using SlideTest::array;
    using SlideTest::setStatic;

protected:
    // A mask tween's data: its effect type and settings (name, value pairs).
    Atom tweenData(const char* effect, const std::vector<std::pair<const char*, const char*>>& settings)
    {
        Atom data = plainObject();
        set(data, "effecttype", stringAtom(effect));
        // Settings travel as an ordered list and not as properties of one object, so two pairs
        // with the same name both reach the class under test, which then has to choose.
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
        // The parent keeps its default transform, so the sprite's own (30, 20) is the whole offset
        // that the mask's placement has to undo.
        Atom parent = plainSprite();
        Atom s = sprite();
        call(parent, "addChild", { s });
        set(s, "width", num(100));
        set(s, "height", num(40));
        set(s, "x", num(30));
        set(s, "y", num(20));
        return s;
    }
    // A target whose mask's Graphics writes every call to the journal, with bounds of 100 x 40.
    Atom recordingTarget()
    {
        Atom t = plainObject();
        Atom graphics = plainObject();
        // A mask that calls a Graphics method not named here finds no function to call, so a kind
        // that draws in another way needs its call added to this list.
        for (const char* name : { "clear", "beginFill", "drawRect", "moveTo", "lineTo", "curveTo", "endFill" })
            set(graphics, name, function([this, name](const std::vector<Atom>& a) {
                // The name is captured by value because the function runs after the loop variable
                // is gone. A line is the name followed by the arguments, as in "drawRect -5 7.5
                // 110 37.5".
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
            // Goes into the same journal as the drawing, which lets a test see that the mask is
            // placed before anything is cleared or filled.
            journal.push_back("reposition");
            return mvmplus::undefinedAtom;
        }));
        set(t, "GetGlobalRotatedBounds", function([this](const std::vector<Atom>&) {
            // Builds a new Rectangle per call, so a caller that changes the one it got does not
            // alter the next answer.
            return construct(Api::Rectangle, { num(0), num(0), num(100), num(40) });
        }));
        return t;
    }
    size_t count(const Strings& lines, const char* call)
    {
        // rfind with position 0 is a prefix test: "moveTo" counts "moveTo 50 -5" whatever the
        // arguments are.
        return size_t(
            std::count_if(lines.begin(), lines.end(), [call](const std::string& l) { return l.rfind(call, 0) == 0; }));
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
    // Empties the traces gathered while the sprite was set up, so the comparison below holds just
    // the two refused assignments.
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
    // The effect type is compared exactly: "Exit" with a capital does not make an exit animation.
    for (const char* other : { "entrance", "", "Exit" })
        EXPECT_FALSE(flag(makeCourse(N::qxMaskBase, { s, tweenData(other, {}) }), "ExitAnimation")) << other;
    // Null tween data is accepted by the constructor and leaves the flag false.
    EXPECT_FALSE(flag(makeCourse(N::qxMaskBase, { s, mvmplus::nullObjectAtom }), "ExitAnimation"));

    // The centre is (50, 20). A factor of 0.5 gives 50 x 20, so x = 50 - 25 = 25 and y = 20 - 10 =
    // 10. A single factor serves both axes; a further argument replaces it for the height, where 0
    // leaves a flat rectangle at y 20.
    Atom r = construct(Api::Rectangle, { num(0), num(0), num(100), num(40) });
    EXPECT_EQ(rectOf(callProtected(m, "GetScaledMaskRect", { r, num(0.5) })), (std::vector<double> { 25, 10, 50, 20 }));
    EXPECT_EQ(
        rectOf(callProtected(m, "GetScaledMaskRect", { r, num(1), num(0) })), (std::vector<double> { 0, 20, 100, 0 }));
    mvmplus::Exception* thrown = thrownBy([&] {
        callProtected(m, "GetScaledMaskRect", { mvmplus::nullObjectAtom, num(1) });
    });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);

    // Neither a text sprite nor a stage object: the rotated bounds inflated by 5.
    EXPECT_EQ(rectOf(getProtected(m, "MaskRect")), (std::vector<double> { -5, -5, 110, 50 }));
}

// `Inverse` read by the name the mask base's own code uses (its protected namespace): the scaled
// shapes answer by their direction, the other kinds keep the base's false.
TEST_F(MasksTest, TheScaledShapesAreInverseForTheirInwardDirections)
{
    const struct {
        uint32_t kind;
        const char* direction;
        bool inverse;
    } cases[] = {
        { N::qxMaskPlus, "in", true },
        { N::qxMaskPlus, "out", false },
        { N::qxMaskBox, "in", true },
        { N::qxMaskCircle, "in", true },
        { N::qxMaskDiamond, "out", false },
        { N::qxMaskSplit, "verticalin", true },
        { N::qxMaskSplit, "horizontalin", true },
        { N::qxMaskSplit, "in", false },
        { N::qxMaskWipe, "in", false },
        { N::qxMaskBase, "in", false },
    };
    mvmplus::Traits* base = courseClass(N::qxMaskBase)->ivtable()->traits();
    mvmplus::Multiname inverse = mvmplus::builtin::declaredName(core.get(), base, "Inverse");
    // Stops the test if the lookup gave a public name, since the cases below would then no longer
    // go through the protected one.
    ASSERT_EQ(inverse.getNamespace()->kind(), mvmplus::Namespace::kProtected);
    Atom s = target();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.direction);
        Atom mask = makeCourse(c.kind, { s, tweenData("entrance", { { "direction", c.direction } }) });
        // The base's name is looked up in the vtable of the mask at hand, so an override in a
        // derived kind gives the answer.
        EXPECT_EQ(
            mvmplus::atomToBoolean(toplevel->lookupGetProperty(mask, &inverse, toplevel->toVTable(mask))), c.inverse);
    }
}

TEST_F(MasksTest, AKindDrawsItsFigureOnTheTargetsMask)
{
    Atom t = recordingTarget();
    Atom wipe = makeCourse(N::qxMaskWipe, { t, tweenData("exit", { { "direction", "fromtop" } }) });
    // At 0.25 the exit has taken 12.5 of the 50 units of height: the top moves from -5 to 7.5 and
    // 37.5 units remain.
    call(wipe, "Draw", { num(0.25) });
    // The mask rectangle is (-5, -5, 110, 50); the lower 75 percent of it is filled.
    EXPECT_EQ(
        drain(), (Strings { "reposition", "clear", "beginFill 16711680 0.5", "drawRect -5 7.5 110 37.5", "endFill" }));

    Atom plus = makeCourse(N::qxMaskPlus, { t, tweenData("entrance", { { "direction", "out" } }) });
    call(plus, "Draw", { num(0) });
    Strings lines = drain();
    // The start is reposition, clear and beginFill. The figure is one moveTo and twelve more
    // points, the last of them back at the first corner.
    ASSERT_EQ(lines.size(), 3u + 13u + 1u) << "the start, twelve corners closed, the end";
    // 50 is the horizontal middle, -5 + 110 / 2, and -5 is the top edge, which fits arms that have
    // no width yet.
    EXPECT_EQ(lines[3], "moveTo 50 -5") << "an empty plus at the centre of R";

    // Construction succeeds with a null target and null data; the null reference shows up at Draw.
    Atom bare = makeCourse(N::qxMaskWipe, { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    mvmplus::Exception* thrown = thrownBy([&] { call(bare, "Draw", { num(0.5) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(MasksTest, TheFullMaskCoversTheOwnersRectangleWithItsOwnMargin)
{
    Atom t = recordingTarget();
    Atom full = makeCourse(N::qxMaskFull, { t, tweenData("entrance", {}) });
    EXPECT_EQ(number(full, "m_nMargin"), 10);
    mvmplus::Exception* thrown = thrownBy([&] { call(full, "Draw", { num(0.5) }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError)) << "no owner";
    EXPECT_EQ(errorIdOf(thrown), 1009);
    // Drops whatever the failed Draw wrote before it threw, so the next comparison starts from an
    // empty journal.
    drain();

    // An owner outside any group: placed at its initial position, turned by its global rotation
    // about its rotation point.
    Atom owner = plainObject();
    // rotation is 45 while GlobalRotation is 0. The rectangle expected below is not turned, so a
    // mask that read the wrong one of the two would be caught.
    for (auto [name, value] : { std::pair { "GlobalRotation", 0.0 }, { "RotateXPos", 10.0 }, { "RotateYPos", 0.0 },
             { "InitXPos", 7.0 }, { "InitYPos", 3.0 }, { "rotation", 45.0 } })
        set(owner, name, num(value));
    set(full, "m_oOwner", owner);
    // x = 7 - 10 = -3 and y = 3 - 10 = -7; the margin on both sides makes 100 x 40 into 120 x 60.
    call(full, "Draw", { num(0.25) });
    EXPECT_EQ(
        drain(), (Strings { "reposition", "clear", "beginFill 16711680 0.5", "drawRect -3 -7 120 60", "endFill" }))
        << "progress is ignored";
    set(owner, "GlobalRotation", num(90));
    // MaskRect follows the changed owner without another Draw. Turning (0, 0) by 90 degrees about
    // (10, 0) gives (10, -10); adding the initial position (7, 3) and taking off the margin gives
    // (7, -17).
    std::vector<double> r = rectOf(getProtected(full, "MaskRect"));
    EXPECT_NEAR(r[0], 7 + 10 - 10, 1e-4) << "the origin turned a quarter about (10, 0)";
    EXPECT_NEAR(r[1], 3 - 10 - 10, 1e-4);
}

TEST_F(MasksTest, TheWheelReadsItsSpokesFromTheSettings)
{
    Atom t = recordingTarget();
    // At half progress a quarter-circle wedge sweeps 45 degrees, hence one curve for each of the
    // 4. With 2.5 spokes three wedges appear, each sweeping more than 45 degrees and so needing
    // two curves. A missing or non-numeric count draws no wedge and raises no error.
    const struct {
        std::vector<std::pair<const char*, const char*>> settings;
        size_t wedges, curves;
    } wheels[] = { { { { "spokes", "4" }, { "direction", "counterclockwise" } }, 4, 4 },
        { { { "spokes", "2.5" } }, 3, 6 }, { {}, 0, 0 }, { { { "spokes", "many" } }, 0, 0 } };
    for (const auto& w : wheels) {
        call(makeCourse(N::qxMaskWheel, { t, tweenData("entrance", w.settings) }), "Draw", { num(0.5) });
        Strings lines = drain();
        EXPECT_EQ(count(lines, "moveTo"), w.wedges);
        EXPECT_EQ(count(lines, "curveTo"), w.curves) << "a curve for every 45 degrees begun";
        EXPECT_EQ(lines.back(), "endFill");
    }
}

TEST_F(MasksTest, RandomBarsShuffleOnceFromTheCoursesRandomSource)
{
    Atom t = recordingTarget();
    // 110 units wide: bars of 1, 110 of them; the source answers 0.5 for every turn.
    drawRandomFrom(*this, std::vector<double>(110, 0.5));
    Atom bars = makeCourse(N::qxMaskRandomBars, { t, tweenData("entrance", { { "direction", "vertical" } }) });
    // The source is changed once the mask exists: the order is already stored by then, and the
    // Draw below follows it.
    drawRandomFrom(*this, {});
    EXPECT_EQ(number(bars, "m_nBars"), 110);
    Atom order = get(bars, "m_arrShuffledIndices");
    // 110 * 0.5 = 55. With 55 taken out, 109 * 0.5 = 54.5 drops to 54, and position 54 still holds
    // index 54.
    EXPECT_EQ(number(order, "0"), 55) << "the middle of 110";
    EXPECT_EQ(number(order, "1"), 54) << "position 54 of the 109 left";
    drain();
    // 0.02 of 110 is 2.2, so two whole bars are drawn, the first two of the stored order: index 55
    // lies at x = -5 + 55 = 50 and index 54 at 49.
    call(bars, "Draw", { num(0.02) });
    EXPECT_EQ(drain(),
        (Strings { "reposition", "clear", "beginFill 16711680 0.5", "drawRect 50 -5 1 50", "drawRect 49 -5 1 50",
            "endFill" }));
    // Without a direction there is nothing to divide into bars, and construction still succeeds.
    Atom none = makeCourse(N::qxMaskRandomBars, { t, tweenData("entrance", {}) });
    EXPECT_EQ(number(none, "m_nBars"), 0);
}

TEST_F(MasksTest, TheDissolveKeepsItsFillsWhileAnEntranceAdvances)
{
    Atom t = recordingTarget();
    Atom dissolve = makeCourse(N::qxMaskDissolve, { t, tweenData("entrance", {}) });
    // -1 lies below every progress value drawn here, so a mask not yet drawn can be told from one
    // drawn at 0.
    EXPECT_EQ(number(dissolve, "m_nPreviousPercent"), -1);
    Strings steps[4];
    int i = 0;
    // The order of these values matters, since a draw is judged against the one before it: 0.2 is
    // past 0.1, 0.15 falls behind 0.2, and 1 is past 0.15.
    for (double p : { 0.1, 0.2, 0.15, 1.0 }) {
        call(dissolve, "Draw", { num(p) });
        steps[i++] = drain();
    }
    EXPECT_EQ(steps[0][1], "clear") << "the first draw starts afresh";
    EXPECT_EQ(steps[1][1], "beginFill 16711680 0.5") << "an advance adds to what is drawn";
    EXPECT_EQ(steps[2][1], "clear") << "going back redraws";
    // Full progress needs no clear: one rectangle over the whole mask area covers the earlier
    // fills.
    EXPECT_EQ(steps[3], (Strings { "reposition", "beginFill 16711680 0.5", "drawRect -5 -5 110 50", "endFill" }));
    EXPECT_EQ(number(dissolve, "m_nPreviousPercent"), 1);
}

} // namespace
} // namespace tapestry::test

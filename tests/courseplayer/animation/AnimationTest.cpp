// The entrance and exit effect: the effect set from its text, the eased state put on the object
// through OffsetCenter and alpha, play and completion through the object's slide manager with the
// start, step and complete events, pausing, and the refusals.

#include "courseplayer/animation/tweens/Easing.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;
namespace anim = tapestry::animation;

// Runs qxAnimation against the recording target of the base fixture. The journal carries position,
// scale and rotation only, so alpha has to be read from the target itself.
class AnimationEffectTest : public AnimationTest {
protected:
    // Packs five flags into one number so that a single comparison also catches an effect that
    // should be off: grow and spin give 4 + 8 = 12.
    int effectBits(Atom a)
    {
        return (flag(a, "FadeEnabled") ? 1 : 0) | (flag(a, "FlyEnabled") ? 2 : 0) | (flag(a, "GrowEnabled") ? 4 : 0)
            | (flag(a, "SpinEnabled") ? 8 : 0) | (flag(a, "UseTweens") ? 16 : 0);
    }
};

TEST_F(AnimationEffectTest, TheEffectTextNamesEffectsBySubstringAndAddEffectByWholeName)
{
    // One animation goes through all rows, so each row also checks that SetEffects drops what the
    // row before it set: "Fade" follows a row that left 16 and must give 0, because matching is
    // case-sensitive. A text with "tween" or "custom" gives 16 alone, whatever else it names.
    const struct {
        const char* text;
        int bits;
    } cases[] = { { "fade fly", 3 }, { "fadefly", 3 }, { "tween spin", 16 }, { "custom fade", 16 }, { "Fade", 0 },
        { "grow,spin", 12 }, { "appear fade", 1 }, { "", 0 } };
    Atom a = animation(target("t"));
    for (const auto& c : cases) {
        call(a, "SetEffects", { stringAtom(c.text) });
        EXPECT_EQ(effectBits(a), c.bits) << c.text;
    }
    set(a, "Duration", num(700));
    // The 700 set just before makes the reset visible.
    call(a, "SetEffects", { stringAtom("appear") });
    EXPECT_TRUE(flag(a, "Appear"));
    EXPECT_EQ(number(a, "Duration"), 0) << "appear has no duration";

    call(a, "SetEffects", { stringAtom("fade") });
    // "fadefly" gives 3 through SetEffects, but AddEffect compares the whole word and leaves the
    // fade alone.
    for (const char* ignored : { "custom", "appear", "fadefly", "Spin" })
        call(a, "AddEffect", { stringAtom(ignored) });
    EXPECT_EQ(effectBits(a), 1);
    call(a, "AddEffect", { stringAtom("spin") });
    EXPECT_EQ(effectBits(a), 9);
    // Tween replaces the fade and spin instead of joining them: 16, not 9 + 16 = 25.
    call(a, "AddEffect", { stringAtom("tween") });
    EXPECT_EQ(effectBits(a), 16);

    // A null text raises the null-reference TypeError, unlike the empty text above, which just
    // clears the effects.
    mvmplus::Exception* thrown = thrownBy([&] { call(a, "SetEffects", { mvmplus::nullStringAtom }); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

TEST_F(AnimationEffectTest, AppearPutsTheEndStateOnTheFirstStepAndCompletes)
{
    Atom t = target("t");
    // The helper sets Duration before the effects, so the 5000 is overwritten with 0 by "appear"
    // and the animation can finish inside PlayAnimation.
    Atom a = animation(t, 5000, "appear");
    set(a, "EndAlpha", num(0.5));
    // The listeners and the target write to the same journal, which makes the order of events and
    // drawing checkable: the state is on the object before the step event goes out.
    listen(a, "qx_animate_start", "a");
    listen(a, "qx_animate_step", "a");
    listen(a, "qx_animate_complete", "a");
    advance(40);
    call(a, "PlayAnimation");
    // End positions left unset (NaN) are applied as 0.
    EXPECT_EQ(drain(), (Strings { "a:qx_animate_start", "t:0,0,1,1,0", "a:qx_animate_step", "a:qx_animate_complete" }));
    EXPECT_EQ(number(t, "alpha"), 0.5);
    EXPECT_EQ(managed(), 0u) << "it removed itself from the manager";
    EXPECT_FALSE(flag(a, "Animating"));
}

TEST_F(AnimationEffectTest, FlyGrowAndSpinFollowTheEasedFraction)
{
    // Nothing is played here: setting Time draws the state for that moment directly, with one
    // journal line for each setting.
    Atom t = target("t");
    Atom a = animation(t, 1000, "fly grow spin");
    set(a, "Easing", stringAtom("linear"));
    set(a, "StartXPos", num(100));
    set(a, "StartYPos", num(50));
    set(a, "EndXPos", num(301));
    set(a, "EndYPos", num(150));
    set(a, "StartXScale", num(0.5));
    set(a, "StartYScale", num(0));
    set(a, "EndRotation", num(30));
    set(a, "Time", num(250));
    // x 100 + 0.25 * 201 = 150.25 truncated; one full turn plus the end rotation, a quarter of it.
    EXPECT_EQ(drain(), (Strings { "t:150,75,0.625,0.25,97" }));
    set(a, "TransitionIn", mvmplus::falseAtom);
    set(a, "Time", num(500));
    set(a, "Time", num(1000));
    // The exit also runs from the start values to the end values, and linear easing is the same in
    // both directions. At half time x is 100 + 0.5 * 201 = 200.5, cut to 200, and the rotation is
    // 0.5 * (360 + 30) = 195. Changing TransitionIn draws nothing, hence two lines.
    EXPECT_EQ(drain(), (Strings { "t:200,100,0.75,0.5,195", "t:301,150,1,1,390" }));
}

TEST_F(AnimationEffectTest, EntrancesEaseOutAndExitsEaseInForEveryFamily)
{
    // These spellings are lookup keys and must stay as they are. The expected value below
    // dereferences the family found for the name, so each one has to be in the table. "sine" must
    // stay last, because the check after the loop relies on it.
    const char* families[]
        = { "bounce", "circular", "cubic", "exponetial", "linear", "quadradic", "quartic", "quintic", "sine" };
    Atom t = target("t");
    Atom a = animation(t, 800, "fade");
    for (const char* family : families) {
        set(a, "Easing", stringAtom(family));
        for (bool entrance : { true, false }) {
            set(a, "TransitionIn", mvmplus::booleanAtom(entrance));
            for (int time : { 0, 400, 800 }) {
                set(a, "Time", num(time));
                // The expected value comes from the easing function itself, run from 0 to 1 over
                // 800 ms, so this checks the choice of family and direction rather than the
                // curves.
                double p = anim::ease(*anim::easingFamilyNamed(std::u16string(family, family + std::strlen(family))),
                    entrance ? anim::EasingDirection::Out : anim::EasingDirection::In, time, 0, 1, 800);
                // Alpha is exactly 1 once the time reaches the duration, whatever the curve
                // returns there, and is never below 0.
                p = time >= 800 ? 1 : std::max(0.0, p);
                EXPECT_DOUBLE_EQ(number(t, "alpha"), p) << family << (entrance ? " in " : " out ") << time;
            }
        }
    }
    // A name outside the table is kept but leaves the family: still sine.
    set(a, "Easing", stringAtom("elastic"));
    EXPECT_EQ(text(get(a, "Easing")), "elastic");
    set(a, "TransitionIn", mvmplus::trueAtom);
    set(a, "Time", num(400));
    // Sine easing out at half time: sin(pi / 4), about 0.707. The entrance direction is set again
    // because the loop ended on an exit.
    EXPECT_DOUBLE_EQ(number(t, "alpha"), std::sin(0.5 * 3.14159265358979323846 / 2));
    // The default family is cubic: an exit at half the duration is 0.125.
    Atom fresh = animation(t, 800, "fade");
    set(fresh, "TransitionIn", mvmplus::falseAtom);
    set(fresh, "Time", num(400));
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 0.125);
}

TEST_F(AnimationEffectTest, PlayedThroughTheManagerItCompletesWithTheTimelineTimes)
{
    Atom t = target("t");
    Atom a = animation(t, 1000, "fade");
    set(a, "Easing", stringAtom("linear"));
    set(a, "TriggerTime", num(5000));
    set(a, "TimelineAnimation", mvmplus::trueAtom);
    // The events are kept whole, since their time fields are read after the animation has
    // finished.
    Atom completions = keep(a, "qx_animate_complete");
    // The clock is set to absolute times. Playing at 100 makes 100 the start time, so the step at
    // 500 is 400 of 1000 ms, or 0.4.
    advance(100);
    call(a, "PlayAnimation");
    EXPECT_EQ(managed(), 1u);
    EXPECT_EQ(number(t, "alpha"), 0) << "stepped once at once";
    advance(500);
    call(manager, "StepAnimations");
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 0.4);

    // Paused 2 s, then resumed: it goes on from where it stopped.
    setVersion(3);
    call(manager, "PauseAnimations");
    advance(2500);
    call(manager, "StepAnimations");
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 0.4);
    // The pause lasted from 500 to 2500, so resuming moves the start from 100 to 2100 and the next
    // step still sees 400 ms.
    call(manager, "ResumeAnimations");
    call(manager, "StepAnimations");
    EXPECT_DOUBLE_EQ(number(t, "alpha"), 0.4);
    EXPECT_TRUE(kept(completions).empty());
    // 3150 - 2100 = 1050 ms, just past the duration: alpha stops at 1 while the event below
    // reports the full 1050.
    advance(3150);
    call(manager, "StepAnimations");
    EXPECT_EQ(number(t, "alpha"), 1);
    EXPECT_EQ(managed(), 0u);
    std::vector<Atom> done = kept(completions);
    ASSERT_EQ(done.size(), 1u);
    // The manager cleared the timeline flag when it took the animation.
    EXPECT_FALSE(flag(done[0], "TimelineAction"));
    // The trigger time plus the duration: 5000 + 1000.
    EXPECT_EQ(number(done[0], "TriggerTime"), 6000);
    EXPECT_EQ(number(done[0], "CurrentTime"), 5000 + 1050) << "from the start shifted by the pause";
}

TEST_F(AnimationEffectTest, AStartListenerThatStopsItKeepsItOutOfTheManager)
{
    Atom t = target("t");
    Atom a = animation(t, 1000, "fly");
    // The start event goes out before the first step and before the manager takes the animation,
    // so a listener can still call it off.
    call(a, "addEventListener", { stringAtom("qx_animate_start"), function([this, a](const std::vector<Atom>&) {
                                     return call(a, "StopAnimation");
                                 }) });
    call(a, "PlayAnimation");
    EXPECT_EQ(managed(), 0u);
    // No listener writes to the journal here, so any line would be a position put on the target.
    EXPECT_TRUE(drain().empty()) << "never stepped";
    EXPECT_FALSE(flag(a, "Animating"));
}

TEST_F(AnimationEffectTest, PauseIsRefusedWhileATimelineDrivesIt)
{
    Atom a = animation(target("t"), 1000, "fade");
    set(a, "TimelineAnimating", mvmplus::trueAtom);
    EXPECT_TRUE(flag(a, "TimelineAnimating"));
    call(a, "PauseAnimation");
    EXPECT_FALSE(flag(a, "Paused"));
    // The flag set above is still in place; it is the change of effect that makes it read false.
    call(a, "SetEffects", { stringAtom("appear") });
    EXPECT_FALSE(flag(a, "TimelineAnimating")) << "an appear is never timeline-animating";
    // Without a target, play does nothing; completing then fails on the missing object.
    Atom bare = makeCourse(N::qxAnimation);
    call(bare, "PlayAnimation");
    EXPECT_FALSE(flag(bare, "Animating"));
    mvmplus::Exception* thrown = thrownBy([&] { call(bare, "CompleteAnimation"); });
    ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), 1009);
}

} // namespace
} // namespace tapestry::test

// The clock of an annotation's effect on virtual time: segment durations with the pause between the
// halves of each pair, the direction of each segment, the eased value handed to the annotation, the
// completion with the last segment's final value, endless effects, and the contract's flags.

#include "generated/courseplayer/animation/Ids/qxAnnotationAnimation.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class AnnotationAnimationTest : public AnimationTest {
protected:
    // An annotation at (12, 34) whose UpdateTarget writes "value/code" to the journal.
    Atom annotation()
    {
        Atom t = target("a");
        set(t, "x", num(12));
        set(t, "y", num(34));
        set(t, "UpdateTarget", function([this](const std::vector<Atom>& a) {
            char line[64];
            std::snprintf(line, sizeof line, "%.4f/%g", mvmplus::atomToNumber(a.at(0)), mvmplus::atomToNumber(a.at(1)));
            journal.push_back(line);
            return mvmplus::undefinedAtom;
        }));
        return t;
    }
    // An effect set up as an annotation sets it up, played at time 0.
    Atom played(Atom on, const char* effect, int segments, int segmentDuration)
    {
        Atom a = makeCourse(N::qxAnnotationAnimation, { on });
        set(a, "SegmentDuration", num(segmentDuration));
        call(a, "SetEffects", { stringAtom(effect), num(segments) });
        advance(0);
        call(a, "PlayAnimation");
        return a;
    }
    // The value handed over at each time, stepped in order.
    Strings valuesAt(Atom a, std::initializer_list<double> times)
    {
        drain();
        Strings values;
        for (double t : times) {
            advance(t);
            call(a, "StepAnimation");
            std::string value = "-";
            for (const std::string& line : drain())
                if (line.find('/') != std::string::npos)
                    value = line;
            values.push_back(value);
        }
        return values;
    }
};

TEST_F(AnnotationAnimationTest, ABounceRisesHoldsFallsAndRisesAgain)
{
    Atom a = played(annotation(), "bounce", 3, 400);
    EXPECT_EQ(number(a, "Duration"), 1320) << "one pause of 120 between three segments of 400";
    EXPECT_EQ(managed(), 1u);
    EXPECT_EQ(number(a, "EndXPos"), 12) << "the resting position taken from the target";
    listen(a, "qx_animate_complete", "done");
    // 1 - (2^(2 - 2f) - 1) / 3 at f = 0.5 is 2/3.
    EXPECT_EQ(valuesAt(a, { 0, 200, 450, 520, 720, 920, 1120, 1319 }),
        (Strings { "0.0000/2", "0.6667/2", "1.0000/2", "1.0000/2", "0.6667/2", "0.0000/2", "0.6667/2", "0.9988/2" }))
        << "rise, hold to 520, fall to 920, rise";
    EXPECT_EQ(number(a, "CurrentSegment"), 3);
    advance(1320);
    EXPECT_EQ(call(a, "StepAnimation"), mvmplus::trueAtom);
    EXPECT_EQ(drain(), (Strings { "1.0000/2", "done:qx_animate_complete" })) << "complete with 1";
    EXPECT_EQ(managed(), 0u);
    EXPECT_FALSE(flag(a, "Animating"));
    EXPECT_EQ(valuesAt(a, { 5000 }), (Strings { "1.0000/2" })) << "the last segment, not beyond";
    EXPECT_EQ(number(a, "CurrentSegment"), 3);
}

TEST_F(AnnotationAnimationTest, EffectsAndTheirSegmentCounts)
{
    const struct {
        const char* effect;
        int segments, segmentDuration, duration, code;
        std::initializer_list<double> times;
        Strings values;
    } cases[] = {
        { "fade", 1, 333, 333, 1, { 0, 333 }, { "1.0000/1", "0.0000/1" } }, // falls and completes with 0
        { "fade", 0, 333, 0, 0, { 0 }, { "1.0000/0" } }, // appear: complete at once with 1
        { "stretch", 0, 333, 0, 0, { 0 }, { "1.0000/0" } },
        { "draw", 2, 100, 320, 4, { 50, 100, 270, 320 }, { "0.6667/4", "1.0000/4", "0.6667/4", "1.0000/4" } },
        { "appear", 2, 100, 320, 0, { 50 }, { "0.6667/0" } },
        { "bounce", 2, 0, 120, 2, { 10 }, { "1.0000/2" } }, // no segment duration: the full value
    };
    for (const auto& c : cases) {
        Atom a = played(annotation(), c.effect, c.segments, c.segmentDuration);
        EXPECT_EQ(number(a, "Duration"), c.duration) << c.effect << c.segments;
        EXPECT_EQ(valuesAt(a, c.times), c.values) << c.effect << c.segments;
    }
    Atom kept = played(annotation(), "bounce", 2, 100);
    call(kept, "SetEffects", { stringAtom("wiggle"), num(-5) });
    EXPECT_EQ(number(kept, "Segments"), 2) << "other negative counts change nothing but the duration";
    EXPECT_EQ(number(kept, "Duration"), -860);
}

TEST_F(AnnotationAnimationTest, AnEndlessEffectAlternatesAndNeverCompletes)
{
    Atom a = played(annotation(), "fade", -1, 400);
    EXPECT_EQ(number(a, "Duration"), -1);
    EXPECT_EQ(number(a, "Segments"), -1);
    std::vector<double> segments;
    Strings values;
    for (double t : { 200.0, 600.0, 1120.0, 1500.0, 9400.0 }) {
        advance(t);
        EXPECT_EQ(call(a, "StepAnimation"), mvmplus::falseAtom) << t;
        segments.push_back(number(a, "CurrentSegment"));
        values.push_back(drain().back());
    }
    EXPECT_EQ(segments, (std::vector<double> { 1, 0, 1, 0, 1 }));
    // Odd segments fall (1 to 0), even ones rise after the pause.
    EXPECT_EQ(values, (Strings { "0.6667/1", "0.3229/1", "0.6667/1", "0.2503/1", "0.6667/1" }));
    EXPECT_EQ(managed(), 1u);
    call(a, "Destroy");
    EXPECT_EQ(managed(), 0u);
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(a, "Target")));
}

TEST_F(AnnotationAnimationTest, TheContractsFlagsPausingAndRefusals)
{
    Atom a = played(annotation(), "fade", 1, 400);
    set(a, "TimelineAnimating", mvmplus::trueAtom);
    EXPECT_TRUE(flag(a, "TimelineAnimating"));
    call(a, "PauseAnimation");
    EXPECT_FALSE(flag(a, "Paused")) << "a timeline-flagged effect does not pause";
    Atom appear = played(annotation(), "appear", 1, 400);
    set(appear, "TimelineAnimating", mvmplus::trueAtom);
    EXPECT_FALSE(flag(appear, "TimelineAnimating")) << "appear reads false";

    Atom b = played(annotation(), "fade", 1, 400);
    advance(100);
    call(b, "PauseAnimation");
    advance(5000);
    call(b, "ResumeAnimation");
    EXPECT_EQ(number(b, "StartTime"), 4900);
    EXPECT_NEAR(
        mvmplus::atomToNumber(call(b, "GetEasePercent", { num(0.5), num(2), mvmplus::falseAtom })), 2.0 / 3, 1e-12);
    EXPECT_EQ(mvmplus::atomToNumber(call(b, "GetEasePercent", { num(1), num(2), mvmplus::trueAtom })), 0);

    // A listener that stops it at the start keeps it out of the manager; no target, no play.
    uint32_t before = managed();
    Atom stopped = makeCourse(N::qxAnnotationAnimation, { annotation() });
    call(stopped, "addEventListener", { stringAtom("qx_animate_start"), function([&](const std::vector<Atom>&) {
                                           call(stopped, "StopAnimation");
                                           return mvmplus::undefinedAtom;
                                       }) });
    call(stopped, "PlayAnimation");
    EXPECT_EQ(managed(), before);
    Atom bare = makeCourse(N::qxAnnotationAnimation, {});
    call(bare, "PlayAnimation");
    EXPECT_FALSE(flag(bare, "Animating"));

    // A target without UpdateTarget receives nothing; setting Time redraws.
    Atom plain = played(target("p"), "fade", 1, 400);
    drain();
    set(plain, "Time", num(200));
    EXPECT_TRUE(drain().empty());
    Atom drawn = played(annotation(), "fade", 1, 400);
    advance(100);
    call(drawn, "StepAnimation");
    drain();
    set(drawn, "Time", num(200));
    EXPECT_EQ(drain(), (Strings { "0.6667/1" }));
}

} // namespace
} // namespace tapestry::test

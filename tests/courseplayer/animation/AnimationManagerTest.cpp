// The animation manager of a slide: stepping order (plain objects' newest first, containers' in
// their order with an inner container's first), adding again, the index walk over self-removal,
// pausing by course data version, reset and destruction; and the animation event.

#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/model/Ids/qdObjGroup.h"
#include "generated/courseplayer/objects/Ids/qxObjectGroup.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "tests/courseplayer/animation/AnimationTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class AnimationManagerTest : public AnimationTest {
protected:
    // An animation of `on` whose steps write "label:qx_animate_step" to the journal.
    Atom stepping(Atom on, const std::string& label, int duration = 10000)
    {
        Atom a = animation(on, duration);
        listen(a, "qx_animate_step", label);
        return a;
    }
    Strings stepsOf(Strings lines)
    {
        Strings out;
        for (const std::string& line : lines)
            if (line.size() > 16 && line.compare(line.size() - 16, 16, ":qx_animate_step") == 0)
                out.push_back(line.substr(0, line.size() - 16));
        return out;
    }
    // A real container: an object group of a slide.
    Atom group(const char* id)
    {
        if (owner == mvmplus::nullObjectAtom)
            owner = slideBase("<slide id='s1' width='720' height='540'/>");
        Atom record = data(N::qdObjGroup, std::string("<objgroup id='") + id + "' width='300' height='200'/>");
        return makeCourse(N::qxObjectGroup, { handler, owner, record, owner });
    }
    // An engine sprite that holds no objects: not a container, however it is nested.
    Atom sprite(const char* id)
    {
        return makeCourse(
            N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom(id) });
    }

    Atom owner = mvmplus::nullObjectAtom;
};

TEST_F(AnimationManagerTest, PlainObjectsStepNewestFirstAndContainersInTheirOrderInnerFirst)
{
    Atom a = stepping(target("a"), "A"), b = stepping(target("b"), "B"), c = stepping(target("c"), "C");
    for (Atom x : { a, b, c })
        call(manager, "AddAnimation", { x });
    drain();
    call(manager, "StepAnimations");
    EXPECT_EQ(stepsOf(drain()), (Strings { "C", "B", "A" }));

    // A group G after them, then an inner group H (inside G's display), then another plain object.
    Atom outer = group("g"), inner = group("h"), middle = group("m");
    call(outer, "addChild", { middle });
    call(middle, "addChild", { inner });
    Atom g = stepping(outer, "G"), h = stepping(inner, "H"), p = stepping(target("p"), "P");
    Atom other = stepping(group("o"), "O");
    for (Atom x : { g, other, h, p })
        call(manager, "AddAnimation", { x });
    drain();
    call(manager, "StepAnimations");
    // H goes before G although O, which does not hold it, came between; P goes in front.
    EXPECT_EQ(stepsOf(drain()), (Strings { "P", "C", "B", "A", "H", "G", "O" }));

    // An engine sprite inside a group is a plain object all the same: it goes in front.
    Atom loose = sprite("s");
    call(outer, "addChild", { loose });
    call(manager, "AddAnimation", { stepping(loose, "S") });
    drain();
    call(manager, "StepAnimations");
    EXPECT_EQ(stepsOf(drain()), (Strings { "S", "P", "C", "B", "A", "H", "G", "O" }));
}

TEST_F(AnimationManagerTest, AddingAgainStepsAtOnceWithOneEntryAndKeepsTheFlags)
{
    Atom a = stepping(target("a"), "A");
    set(a, "TimelineAnimation", mvmplus::trueAtom);
    call(manager, "AddAnimation", { a });
    EXPECT_EQ(stepsOf(drain()), (Strings { "A" })) << "a new animation shows its first state at once";
    EXPECT_FALSE(flag(a, "TimelineAnimation")) << "entering the manager clears the timeline flags";
    set(a, "TimelineAnimation", mvmplus::trueAtom);
    call(manager, "AddAnimation", { a });
    EXPECT_EQ(stepsOf(drain()), (Strings { "A" }));
    EXPECT_EQ(managed(), 1u);
    EXPECT_TRUE(flag(a, "TimelineAnimation")) << "one already held keeps its flags";
    call(manager, "AddAnimation", { mvmplus::nullObjectAtom });
    EXPECT_EQ(managed(), 1u);
}

TEST_F(AnimationManagerTest, AnAnimationThatCompletesShortensTheListUnderTheWalk)
{
    Atom first = target("first"), second = target("second");
    Atom ending = stepping(first, "E", 500);
    Atom running = stepping(second, "R");
    call(manager, "AddAnimation", { running });
    Atom third = stepping(target("third"), "T");
    call(manager, "AddAnimation", { third });
    call(manager, "AddAnimation", { ending }); // in front: [E, T, R]
    advance(600);
    drain();
    call(manager, "StepAnimations");
    // E removes itself at index 0; the walk goes on at index 1 of [T, R], so T waits a frame.
    EXPECT_EQ(stepsOf(drain()), (Strings { "E", "R" }));
    EXPECT_EQ(managed(), 2u);
    call(manager, "StepAnimations");
    EXPECT_EQ(stepsOf(drain()), (Strings { "T", "R" }));
    call(manager, "RemoveAnimation", { third });
    call(manager, "StepAnimations");
    EXPECT_EQ(stepsOf(drain()), (Strings { "R" }));
}

TEST_F(AnimationManagerTest, PausingNeedsCourseDataOfVersionThreeResumingDoesNot)
{
    Atom a = stepping(target("a"), "A"), b = stepping(target("b"), "B");
    call(manager, "AddAnimation", { a });
    call(manager, "AddAnimation", { b });
    call(manager, "PauseAnimations"); // the default version, 2
    drain();
    call(manager, "StepAnimations");
    EXPECT_EQ(stepsOf(drain()), (Strings { "B", "A" }));

    setVersion(3);
    call(manager, "PauseAnimations");
    EXPECT_TRUE(flag(a, "Paused"));
    call(manager, "StepAnimations");
    EXPECT_TRUE(stepsOf(drain()).empty());
    setVersion(2);
    call(manager, "ResumeAnimations");
    EXPECT_FALSE(flag(b, "Paused"));
    call(manager, "StepAnimations");
    EXPECT_EQ(stepsOf(drain()), (Strings { "B", "A" }));
}

TEST_F(AnimationManagerTest, ResetForgetsWithoutStoppingAndDestroyEndsEverything)
{
    Atom a = stepping(target("a"), "A");
    call(a, "PlayAnimation");
    EXPECT_EQ(managed(), 1u);
    call(manager, "Reset");
    EXPECT_EQ(managed(), 0u);
    EXPECT_TRUE(flag(a, "Animating")) << "the forgotten animation keeps its own state";
    call(manager, "AddAnimation", { a });
    EXPECT_EQ(managed(), 1u) << "a reset manager stays usable";

    call(manager, "Destroy");
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(a, "Target"))) << "its animations are destroyed";
    EXPECT_EQ(managerList(), nullptr);
    Atom b = stepping(target("b"), "B");
    drain();
    call(manager, "AddAnimation", { b });
    call(manager, "StepAnimations");
    call(manager, "PauseAnimations");
    call(manager, "Reset");
    call(manager, "Destroy");
    EXPECT_TRUE(stepsOf(drain()).empty()) << "a destroyed manager steps nothing";
}

TEST_F(AnimationManagerTest, TheEventCarriesItsFieldsThroughCloneAndAnswersTimingFromVersionThree)
{
    Atom e = makeCourse(N::qxAnimationEvent,
        { stringAtom("qx_animate_complete"), stringAtom("anim1"), mvmplus::trueAtom, mvmplus::trueAtom, num(1500),
            num(1530), mvmplus::trueAtom, mvmplus::trueAtom });
    Atom copy = call(e, "clone");
    EXPECT_TRUE(isA(copy, N::qxAnimationEvent));
    for (const char* name :
        { "type", "AnimationId", "Reverse", "TimelineAction", "TriggerTime", "CurrentTime", "bubbles", "cancelable" })
        EXPECT_EQ(text(get(copy, name)), text(get(e, name))) << name;
    EXPECT_EQ(text(get(copy, "AnimationId")), "anim1");
    EXPECT_EQ(number(copy, "CurrentTime"), 1530);

    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(e, "GetEventInfo"))) << "version 2";
    setVersion(3);
    Atom info = call(e, "GetEventInfo");
    ASSERT_TRUE(isA(info, N::qxEventInfo));
    EXPECT_TRUE(flag(info, "TimelineEvent"));
    EXPECT_EQ(number(info, "StartTime"), 1500);
    EXPECT_EQ(number(info, "CurrentTime"), 1530);
    EXPECT_EQ(number(info, "SeekStartTime"), -1);
    EXPECT_FALSE(flag(info, "Seeking"));
    Atom plain = makeCourse(N::qxAnimationEvent, { stringAtom("qx_animate_step") });
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(call(plain, "GetEventInfo"))) << "not a timeline action";
    EXPECT_EQ(text(get(plain, "AnimationId")), "");
}

} // namespace
} // namespace tapestry::test

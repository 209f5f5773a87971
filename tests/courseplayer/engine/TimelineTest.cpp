// Timelines on the global clock: timed events fired in time order with the playhead of their
// frame, completion, seeks with their limits, the animation stepping order, the timeline
// manager's answers, and the cost of an idle frame.

#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Slots/qxTimeline.h"
#include "generated/courseplayer/model/Ids/qdTimeline.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class TimelineTest : public SlideTest {
protected:
    // A slide base whose timeline has the events (each "<ontime time='T'>" with one action).
    Atom base(const std::string& events, int duration = 3000)
    {
        return slideBase("<slide id='s1'><timeline duration='" + std::to_string(duration) + "'><events>" + events
            + "</events></timeline></slide>");
    }
    static std::string at(int time, const char* action)
    {
        return "<ontime time='" + std::to_string(time) + "'><actions><exe_actiongroup id='" + action
            + "'/></actions></ontime>";
    }
    static std::string ran(const char* action)
    {
        return std::string("ERROR: The actiongroup '") + action + "' does not exist in this scope: scene1.s1";
    }
    Atom timeline(Atom owner) { return get(owner, "Timeline"); }
};

TEST_F(TimelineTest, EventsAtTimeZeroFireOnDisplayAndNotAgainOnPlay)
{
    Atom owner = base(at(0, "show") + at(0, "hide") + at(1000, "show"));
    Atom t = timeline(owner);
    traces();
    call(t, "InitDisplay");
    EXPECT_EQ(traces(), (Strings { ran("show"), ran("hide") })) << "equal times in list order";
    call(t, "PlayAnimation");
    EXPECT_TRUE(traces().empty());
    advance(999, { t });
    EXPECT_TRUE(traces().empty()) << "only the next event is due, and it is not yet";
    advance(1000, { t });
    EXPECT_EQ(traces(), (Strings { ran("show") })) << "an event exactly at the playhead fires";
}

TEST_F(TimelineTest, ALateFrameFiresEveryOverdueEventWithThePlayheadOfThatFrame)
{
    Atom owner = base(at(500, "show") + at(1000, "hide") + at(1500, "show") + at(2500, "hide"));
    Atom t = timeline(owner);
    call(t, "InitDisplay");
    call(t, "PlayAnimation");
    Atom events = keep(owner, "qx_executeactions");
    traces();
    advance(2000, { t });
    EXPECT_EQ(traces(), (Strings { ran("show"), ran("hide"), ran("show") }));
    std::vector<Atom> infos;
    for (Atom event : kept(events))
        infos.push_back(get(event, "EventInfo"));
    ASSERT_EQ(infos.size(), 3u);
    for (size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(number(infos[i], "CurrentTime"), 2000) << "the playhead of the frame, for every event";
        EXPECT_EQ(number(infos[i], "StartTime"), 500.0 * (i + 1));
        EXPECT_TRUE(flag(infos[i], "TimelineEvent"));
        EXPECT_FALSE(flag(infos[i], "Seeking"));
    }
    EXPECT_FALSE(flag(owner, "TimelineComplete"));
}

TEST_F(TimelineTest, ADurationOfZeroCompletesInsidePlayAndTheOwnerHearsOnce)
{
    Atom owner = base("", 0);
    Atom t = timeline(owner);
    Atom complete = record(owner, "ontimelinecomplete");
    call(t, "InitDisplay");
    call(t, "PlayAnimation");
    EXPECT_TRUE(flag(owner, "TimelineComplete"));
    EXPECT_FALSE(flag(t, "IsSlidePlaying"));
    EXPECT_EQ(count(complete), 1u);
    advance(100, { t });
    advance(200, { t });
    EXPECT_EQ(count(complete), 1u) << "the owner acts on the first report only";
}

TEST_F(TimelineTest, SeeksStayWithinTheTimelineAndASeekToTheEndCompletes)
{
    Atom owner = base(at(1000, "show"), 3000);
    Atom t = timeline(owner);
    Atom complete = record(owner, "ontimelinecomplete");
    call(t, "InitDisplay");
    traces();
    call(t, "SeekSlide", { num(-100) });
    EXPECT_EQ(number(t, "PlayHeadTime"), 0);
    EXPECT_TRUE(traces().empty());
    call(t, "SeekSlide", { num(1500) });
    EXPECT_EQ(number(t, "PlayHeadTime"), 1500);
    EXPECT_EQ(traces(), (Strings { ran("show") })) << "the events up to the target fire again";
    EXPECT_TRUE(flag(t, "IsSlidePaused")) << "a seek does not start playing";
    call(t, "SeekSlide", { num(4000) });
    EXPECT_EQ(number(t, "PlayHeadTime"), 3000);
    EXPECT_EQ(count(complete), 1u);
}

TEST_F(TimelineTest, AResumeTimeFiresEveryEventUpToItOnDisplay)
{
    Atom chunk = courseClass(N::qxChunk)->toAtom();
    struct Case {
        double resume;
        Strings fired;
        double playhead;
    };
    const Case cases[] = { { 5000, { ran("show"), ran("hide") }, 5000 }, { 0, {}, 0 }, { -1, {}, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resume);
        Atom owner = base(at(1000, "show") + at(5000, "hide") + at(6000, "show"), 9000);
        Atom t = timeline(owner);
        Atom events = keep(owner, "qx_executeactions");
        call(t, "SetResumeData", { call(chunk, "Base10toN", { num(c.resume), num(-1) }) });
        traces();
        call(t, "InitDisplay");
        EXPECT_EQ(traces(), c.fired);
        EXPECT_EQ(number(t, "PlayHeadTime"), c.playhead);
        for (Atom event : kept(events)) {
            Atom info = get(event, "EventInfo");
            EXPECT_EQ(number(info, "CurrentTime"), 5000);
            EXPECT_EQ(number(info, "SeekStartTime"), 5000);
        }
    }
}

TEST_F(TimelineTest, PausingThePlayheadFreezesItAndPlayGoesOnFromThere)
{
    Atom owner = base(at(1000, "show") + at(2000, "hide"));
    Atom t = timeline(owner);
    call(t, "InitDisplay");
    call(t, "PlayAnimation");
    advance(500, { t });
    call(t, "PauseSlide");
    EXPECT_TRUE(flag(t, "IsSlidePaused"));
    EXPECT_TRUE(flag(t, "AnimationsPlaying")) << "animations go on";
    traces();
    advance(5000, { t });
    EXPECT_TRUE(traces().empty());
    EXPECT_EQ(number(t, "PlayHeadTime"), 500);
    call(t, "PlayAnimation");
    advance(5600, { t });
    EXPECT_EQ(traces(), (Strings { ran("show") }));
    EXPECT_EQ(number(t, "PlayHeadTime"), 1100);
    // Killed, it starts again from 0.
    call(t, "KillTimeline");
    call(t, "PlayAnimation");
    advance(6600, { t });
    EXPECT_EQ(traces(), (Strings { ran("show") }));
    call(t, "Destroy");
    call(t, "Destroy");
    advance(9000, { t });
    EXPECT_TRUE(traces().empty());
}

TEST_F(TimelineTest, AGroupsAnimationStepsBeforeTheAnimationsOfObjectsInsideIt)
{
    Atom owner = slideBase("<slide id='s1'><timeline duration='5000'/><objects><objgroup id='g'><objects>"
                           "<swf id='i'/></objects></objgroup></objects></slide>");
    call(owner, "CreateSlideObjects");
    Atom group = call(owner, "GetObjectByIndex", { num(0) });
    Atom image = call(owner, "GetObjectByIndex", { num(1) });
    Atom t = timeline(owner);
    Atom inner = makeCourse(N::qxAnimation, { image });
    Atom outer = makeCourse(N::qxAnimation, { group });
    Atom plain = makeCourse(N::qxAnimation, { sprite() });
    for (Atom a : { inner, plain, outer }) {
        set(a, "Duration", num(1000));
        call(t, "AddAnimation", { a });
    }
    // Stepping runs from the end of the list: the group, then the image, then the plain object.
    Atom list = fieldsOf<mvmplus::courseplayer::qxTimelineInstanceSlots>(t, N::qxTimeline)->m_vectAnimations->toAtom();
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(2), outer);
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(1), inner);
    EXPECT_EQ(mvmplus::atomObject(list)->getUintProperty(0), plain);
    call(t, "AddAnimation", { outer });
    EXPECT_EQ(number(list, "length"), 3) << "an animation already there is only stepped again";
}

TEST_F(TimelineTest, TheManagerAnswersForItsActiveSlideOnly)
{
    Atom manager = makeCourse(N::qxTimelineManager);
    EXPECT_EQ(number(manager, "PlayHeadTime"), -1);
    EXPECT_EQ(number(manager, "Duration"), -1);
    EXPECT_EQ(number(manager, "StartTime"), -1);
    EXPECT_FALSE(flag(manager, "TimelinePlaying"));
    EXPECT_EQ(text(get(manager, "ElapsedTimeMode")), "normal");
    call(manager, "PlayTimeline");
    Atom owner = base(at(1000, "show"));
    Atom changed = record(manager, "qx_timeline_changed");
    Atom updated = record(manager, "qx_update_timeline");
    call(manager, "SetActiveTimelineSlide", { owner });
    call(manager, "SetActiveTimelineSlide", { owner });
    EXPECT_EQ(count(changed), 1u);
    call(manager, "NotifyTimelineUpdate", { base("") });
    EXPECT_EQ(count(updated), 0u) << "another slide's change is not the frame's";
    call(manager, "NotifyTimelineUpdate", { owner });
    EXPECT_EQ(count(updated), 1u);
    EXPECT_EQ(number(manager, "Duration"), 0) << "the slide base answers 0 until it is in";
}

TEST_F(TimelineTest, TheClockSamplesItsTimeOnlyOnAFrame)
{
    setStatic("ClockSource", num(700), N::qxGlobalClock);
    Atom fresh = makeCourse(N::qxGlobalClock);
    EXPECT_EQ(number(fresh, "Time"), 0) << "nothing is sampled before the first frame";
    dispatch(fresh, "enterFrame");
    EXPECT_EQ(number(fresh, "Time"), 700);
}

TEST_F(TimelineTest, IdleTimelinesAllocateNothingOnAFrame)
{
    Atom owner = base("");
    Atom timelineData
        = data(N::qdTimeline, "<timeline duration='1000000'><events>" + at(900000, "show") + "</events></timeline>");
    std::vector<Atom> timelines;
    for (int i = 0; i < 200; ++i) {
        Atom t = makeCourse(N::qxTimeline, { timelineData, owner });
        call(t, "InitDisplay");
        call(t, "PlayAnimation");
        timelines.push_back(t);
    }
    setStatic("ClockSource", num(100), N::qxGlobalClock);
    dispatch(clock, "enterFrame");
    for (Atom t : timelines)
        callProtected(t, "TriggerNextEvent");
    tbgc::GC* gc = core->gc();
    uint32_t sweeps = gc->sweepCount();
    size_t before = gc->bytesInUse();
    for (int frame = 0; frame < 5; ++frame) {
        for (Atom t : timelines)
            callProtected(t, "TriggerNextEvent");
    }
    size_t after = gc->bytesInUse();
    ASSERT_EQ(gc->sweepCount(), sweeps) << "no collection ran in between";
    EXPECT_EQ(after, before) << "bytes allocated by 1000 idle timeline frames";
}

} // namespace
} // namespace tapestry::test

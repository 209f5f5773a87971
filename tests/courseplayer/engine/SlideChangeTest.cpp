// A slide coming into its window over the slide before: the milestones inside the show and on the
// frame the entrance ends, the old slide hidden only then, wipes under the old slide, the entrance
// that a replay or a failed wipe falls back to, the spanning video's seek, the pause before the
// slide is in; and the slide's custom events and its report that every open timeline is done.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Shows slides in one frame window, one over another, and checks the order of the events they
// dispatch, what stays on the container and what the animation is set to. A test builds a slide
// with ready, attaches the shared listener with watch, and then starts a change, which runs the
// old slide's exit calls before the new slide's show. The listener has to be attached first,
// because the opening milestones are dispatched inside the show itself. advance takes a point on
// the clock, not a step, so the expected end of a transition is the time of the change plus its
// length. Reading the milestones empties the record, so an expectation covers what happened since
// the last reading.
const char* const kMilestones[] = { "onbeforeslidein", "ontransitionin", "ontransitionincomplete", "onslidestart",
    "ontransitionout", "ontransitionoutcomplete" };

class SlideChangeTest : public WithVisualWindows<SlideTest> {
protected:
    // The container is on the stage before a slide is shown, and the window is built around that
    // same sprite. shown and childIndex rely on this: they look for slides directly in the
    // container.
    SlideChangeTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        container = plainSprite();
        call(stageNode->toAtom(), "addChild", { container });
        window = slideWindow(800, 600, false, container, "_frame");
    }
    // A slide of the frame window, ready to be shown.
    Atom ready(const std::string& id, const std::string& attributes = "", const std::string& inside = "")
    {
        // The attributes land in the slide's opening tag and the inner XML after its timeline,
        // which is 5000 long. The WindowId written below matches the id the fixture's window was
        // made with; tests about other windows overwrite it afterwards.
        Atom s = slide("<slide id='" + id + "' width='800' height='600' " + attributes + "><timeline duration='5000'/>"
            + inside + "</slide>");
        call(s, "InitSlideObjectData");
        set(s, "WindowId", stringAtom("_frame"));
        return s;
    }
    // The milestones dispatched on the slide from now on, written as "id:type".
    void watch(Atom s)
    {
        // One listener serves the six types and every watched slide, so the record keeps a single
        // order across slides. That is what lets a test tell whether the old slide's event came
        // before the new one's.
        for (const char* type : kMilestones)
            call(s, "addEventListener", { stringAtom(type), get(seen, "listener") });
    }
    Strings milestones()
    {
        // The strings are built before the record is replaced by an empty array, so a second call
        // without new events returns an empty list. Tests use that to show that nothing was
        // dispatched in between.
        Strings out;
        for (Atom event : kept(seen))
            out.push_back(text(get(get(event, "target"), "Id")) + ":" + text(get(event, "type")));
        set(seen, "events", array({}));
        return out;
    }
    // The controller's side of a change: the old slide's exit, then the new slide's show.
    void change(Atom from, Atom to, bool noTransition = false)
    {
        // With no slide before, the exit calls are skipped and ShowSlide gets null as its previous
        // slide.
        if (from != mvmplus::nullObjectAtom) {
            call(from, "PerformDeferedActionsOnExit");
            call(from, "OnBeforeSlideOut");
        }
        call(to, "ShowSlide", { from, window, mvmplus::booleanAtom(noTransition) });
    }
    Atom animation(Atom s) { return get(s, "m_animateAction"); }
    // A higher index lies nearer the front. The slide must be in the container when this is
    // called, since an index exists only for its children.
    int childIndex(Atom s) { return static_cast<int>(numberOf(call(container, "getChildIndex", { s }))); }
    bool shown(Atom s) { return get(s, "parent") == container; }

    // The display list is given the addresses of the player and this host, so the host is declared
    // before it: members are built in declaration order and destroyed in reverse, and the host
    // outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom container = mvmplus::nullObjectAtom;
    Atom window = mvmplus::nullObjectAtom;
    Atom seen = eventKeeper();
};

TEST_F(SlideChangeTest, TheNewSlideComesInOverTheOldOneWhichIsHiddenOnlyWhenTheEntranceEnds)
{
    Atom first = ready("s1");
    watch(first);
    change(mvmplus::nullObjectAtom, first);
    advance(1);
    EXPECT_EQ(milestones(),
        (Strings { "s1:onbeforeslidein", "s1:ontransitionin", "s1:ontransitionincomplete", "s1:onslidestart" }));
    Atom second = ready("s2", "transition='fade' transduration='500'");
    watch(second);
    // The clock stands at 100 when the change starts, so the fade of 500 ends at 600. At 599 both
    // slides must still be there, and at 600 the change must be over.
    advance(100);
    change(first, second);
    EXPECT_EQ(milestones(), (Strings { "s1:ontransitionout", "s2:onbeforeslidein", "s2:ontransitionin" }))
        << "inside the show";
    EXPECT_TRUE(shown(first));
    EXPECT_GT(childIndex(second), childIndex(first)) << "the new slide comes in on top";
    // Active passes to the new slide when the change starts, although the old one is displayed for
    // another 500.
    EXPECT_FALSE(flag(first, "Active"));
    EXPECT_TRUE(flag(second, "Active"));
    advance(599);
    EXPECT_EQ(milestones(), Strings {});
    EXPECT_TRUE(shown(first)) << "both slides show while the transition runs";
    advance(600);
    // The old slide reports its end before the new one reports that it is in, and onslidestart
    // comes last.
    EXPECT_EQ(milestones(), (Strings { "s1:ontransitionoutcomplete", "s2:ontransitionincomplete", "s2:onslidestart" }));
    EXPECT_FALSE(shown(first));
    EXPECT_FALSE(flag(first, "DisplayReady")) << "the old slide's display is torn down";
    EXPECT_TRUE(flag(second, "TimelinePlaying"));
    EXPECT_EQ(number(first, "TotalSlideTime"), 0) << "the old slide's time is counted when its exit plays";
}

// A replay, a wipe with no slide before and a wipe into another window all come in by "appear"
// with duration 0, through the same milestones, whatever transition the data names. The animation
// manager steps an animation as it is added, so an entrance of no length is complete inside the
// show.
TEST_F(SlideChangeTest, WithoutATransitionToPlayTheSlideAppearsThroughTheSameMilestones)
{
    struct Case {
        const char* name;
        const char* attributes;
        // When true, a slide is shown first and passed to the show as the one before.
        bool previous;
        bool noTransition;
    };
    const Case cases[] = {
        { "no-transition flag", "transition='fly' transduration='800' transdir='1'", false, true },
        { "wipe, no slide before", "transition='fade' transduration='800' wipetrans='true'", false, false },
        { "wipe, slide before in another window", "transition='fade' transduration='800' wipetrans='true'", true,
            false },
    };
    // The cases share the fixture's clock, so the time runs on from case to case instead of
    // starting again at 10.
    double time = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Atom before = mvmplus::nullObjectAtom;
        if (c.previous) {
            // The earlier slide is shown in the frame window, and then just its WindowId changes
            // to "popup". It is therefore still a child of the container, and the last check can
            // tell whether the new show took it off.
            before = ready("b");
            change(mvmplus::nullObjectAtom, before);
            advance(time += 10);
            set(before, "WindowId", stringAtom("popup"));
        }
        Atom s = ready("s", c.attributes);
        watch(s);
        // ShowSlide is called directly, without the exit calls that change would make on the
        // earlier slide, so whatever happens to that slide comes from the show alone.
        call(s, "ShowSlide", { before, window, mvmplus::booleanAtom(c.noTransition) });
        // The data asks for 800 in all three cases, and the show has to override it.
        EXPECT_EQ(number(animation(s), "Duration"), 0);
        EXPECT_FALSE(flag(animation(s), "FlyEnabled"));
        EXPECT_FALSE(flag(animation(s), "FadeEnabled"));
        // Read before the clock moves, so the four milestones must have been dispatched during the
        // call. The second reading, 10 later, shows that the next frame does not repeat them.
        EXPECT_EQ(milestones(),
            (Strings { "s:onbeforeslidein", "s:ontransitionin", "s:ontransitionincomplete", "s:onslidestart" }));
        EXPECT_TRUE(flag(s, "SlideIn"));
        advance(time += 10);
        EXPECT_EQ(milestones(), Strings {});
        if (c.previous) {
            EXPECT_TRUE(shown(before)) << "a slide of another window stays";
        }
    }
}

TEST_F(SlideChangeTest, AReplayGoesThroughTheMilestonesAgainWithAnAppearance)
{
    Atom s = ready("s", "transition='fade' transduration='800'");
    change(mvmplus::nullObjectAtom, s);
    // 900 is past the end of the 800 fade, so the first entrance is over before the listener is
    // attached and the record holds the replay's events alone.
    advance(900);
    watch(s);
    call(s, "ReplaySlide", { mvmplus::falseAtom });
    EXPECT_EQ(number(animation(s), "Duration"), 0);
    EXPECT_EQ(milestones(),
        (Strings { "s:onbeforeslidein", "s:ontransitionin", "s:ontransitionincomplete", "s:onslidestart" }));
    EXPECT_TRUE(flag(s, "TimelinePlaying"));
}

TEST_F(SlideChangeTest, AWipeShowsTheNewSlideBelowAndHandsItTheOldSlidesExitMilestones)
{
    Atom first = ready("s1");
    change(mvmplus::nullObjectAtom, first);
    // The wipe starts at 10 and lasts 400, so the old slide's exit ends at 410.
    advance(10);
    // Direction 5 is left (1) plus top (4). The exit below therefore ends one slide width to the
    // left, at -800, and one slide height up, at -600.
    Atom second = ready("s2", "transition='fly' transduration='400' transdir='5' wipetrans='true'");
    watch(first);
    watch(second);
    change(first, second);
    EXPECT_EQ(milestones(), (Strings { "s1:ontransitionout", "s2:onbeforeslidein", "s2:ontransitionin" }));
    EXPECT_LT(childIndex(second), childIndex(first)) << "directly below the old slide";
    // In a wipe the animation runs on the old slide, with the duration and direction taken from
    // the new slide's data. The new slide lies still underneath and is uncovered.
    Atom exit = animation(first);
    EXPECT_FALSE(flag(exit, "TransitionIn"));
    EXPECT_EQ(number(exit, "Duration"), 400);
    EXPECT_EQ(number(exit, "EndXPos"), -800) << "the old slide leaves the way the new one would have come";
    EXPECT_EQ(number(exit, "EndYPos"), -600);
    EXPECT_FALSE(flag(animation(second), "Animating")) << "the new slide plays no animation";
    advance(410);
    EXPECT_EQ(milestones(), (Strings { "s1:ontransitionoutcomplete", "s2:ontransitionincomplete", "s2:onslidestart" }));
    EXPECT_FALSE(shown(first));
    EXPECT_TRUE(flag(second, "SlideIn"));
}

// Directions are bits: left wins over right and top over bottom; a missing bit leaves its axis.
TEST_F(SlideChangeTest, AFlyingEntranceStartsOffTheEdgesItsDirectionNames)
{
    struct Case {
        int direction;
        double startX;
        double startY;
    };
    // With left 1, right 2, top 4 and bottom 8, 5 is left and top. 3 is left and right, so left
    // wins and Y is untouched, and 10 is right and bottom, which starts at the full width and
    // height, 800 and 600.
    for (Case c : { Case { 5, -800, -600 }, Case { 3, -800, 0 }, Case { 10, 800, 600 } }) {
        SCOPED_TRACE(c.direction);
        // Both start positions are zeroed before the show, so the 0 expected for Y with direction
        // 3 is the value it had going in.
        Atom s = ready("s", "transition='fly' transduration='300' transdir='" + std::to_string(c.direction) + "'");
        set(animation(s), "StartXPos", num(0));
        set(animation(s), "StartYPos", num(0));
        change(mvmplus::nullObjectAtom, s);
        EXPECT_TRUE(flag(animation(s), "TransitionIn"));
        EXPECT_EQ(number(animation(s), "StartXPos"), c.startX);
        EXPECT_EQ(number(animation(s), "StartYPos"), c.startY);
        EXPECT_EQ(number(animation(s), "Duration"), 300);
    }
}

// The transition ends where the spanning video's playhead meets this slide: far from it, the
// video is sought back by the transition's length; near it, the transition only lasts until then.
TEST_F(SlideChangeTest, ASpanningVideoSeeksBackOrShortensTheTransition)
{
    struct Case {
        double playhead;
        int duration;
        std::vector<double> seeks;
        double lasts;
    };
    // A playhead of -1500 is 1500 before the meeting point, more than the transition's 1000, so
    // the video is sought to -1000. At -900 there is no seek and the transition lasts the 900 that
    // remain. With no transition, 100 past the point is left alone but 300 is sought to 0, so a
    // small overshoot is tolerated. With a transition of 1000 the playhead belongs at -1000, and
    // 100 is far from that.
    const Case cases[] = {
        { -1500, 1000, { -1000 }, 1000 },
        { -900, 1000, {}, 900 },
        { 100, 0, {}, 0 },
        { 300, 0, { 0 }, 0 },
        { 100, 1000, { -1000 }, 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        Atom s = ready("s", "transition='fade' transduration='" + std::to_string(c.duration) + "'");
        Atom span = plainObject();
        // The native function holds a reference to this vector, which ends with the pass of the
        // loop. A video of an earlier pass must not be sought later, and the test never advances
        // the clock.
        std::vector<double> sought;
        set(span, "PlayHeadTime", num(c.playhead));
        set(span, "SeekTo", nativeFunction([&](int32_t argc, Atom* argv) {
            // Slot 0 of argv is the receiver and argc does not count it, so the first argument is
            // argv[1] and exists when argc is at least 1.
            if (argc >= 1)
                sought.push_back(numberOf(argv[1]));
            return mvmplus::undefinedAtom;
        }));
        set(s, "m_oSlideSpan", span);
        change(mvmplus::nullObjectAtom, s);
        EXPECT_EQ(sought, c.seeks);
        EXPECT_EQ(number(animation(s), "Duration"), c.lasts);
    }
}

// PauseOnIn holds back the playhead, not the milestones: after 10 on the clock onslidestart has
// been dispatched, while PlayHeadTime is still 0.
TEST_F(SlideChangeTest, APauseAskedForBeforeTheShowKeepsTheTimelineButTheSlideStillStarts)
{
    Atom s = ready("s");
    set(s, "PauseOnIn", mvmplus::trueAtom);
    watch(s);
    change(mvmplus::nullObjectAtom, s);
    advance(10);
    EXPECT_EQ(milestones().back(), "s:onslidestart");
    EXPECT_FALSE(flag(s, "TimelinePlaying"));
    EXPECT_EQ(number(s, "PlayHeadTime"), 0);
}

TEST_F(SlideChangeTest, ASeekAskedForOnStartIsAppliedOnceWhenTheSlideIsIn)
{
    Atom s = ready("s", "transition='fade' transduration='100'");
    // Asked for before the show, the seek waits for the entrance: the playhead reads 0 inside the
    // show and 1200 at 100, when the fade ends. m_nStartingSeekPos is then back at 0, so no
    // position is left to be applied a second time.
    call(s, "SeekOnStart", { num(1200) });
    change(mvmplus::nullObjectAtom, s);
    EXPECT_EQ(number(s, "PlayHeadTime"), 0);
    advance(100);
    EXPECT_EQ(number(s, "PlayHeadTime"), 1200);
    EXPECT_EQ(number(s, "m_nStartingSeekPos"), 0);
}

// Cut short, the new slide is in at once and the old one goes; leaving before the entrance ended
// is reported, and the slide is taken off its container.
TEST_F(SlideChangeTest, LeavingASlideBeforeItIsInCutsTheEntranceShortAndReportsIt)
{
    Atom first = ready("s1");
    change(mvmplus::nullObjectAtom, first);
    advance(10);
    Atom second = ready("s2", "transition='fade' transduration='500'");
    change(first, second);
    // The clock is still at 10 and the fade would run until 510. The call itself has to finish the
    // entrance, including the removal of the old slide.
    call(second, "CompleteAnimation");
    EXPECT_TRUE(flag(second, "SlideIn"));
    EXPECT_FALSE(shown(first));
    // Empties the trace record, so the expectation below sees only what leaving the third slide
    // writes.
    traces();
    Atom third = ready("s3", "transition='fade' transduration='500'");
    change(second, third);
    call(third, "OnBeforeSlideOut");
    EXPECT_EQ(traces(), Strings { "ERROR: REMOVING SLIDE PREMATURELY" });
    EXPECT_FALSE(shown(third));
    EXPECT_FALSE(flag(third, "Active"));
    // The first call cleared Active, so this one has nothing to leave and writes no second error.
    call(third, "OnBeforeSlideOut");
    EXPECT_EQ(traces(), Strings {}) << "a slide that is not live does nothing";
}

TEST_F(SlideChangeTest, AHiddenSlideOffTheStageIsTornDownWithoutItsExitEvent)
{
    Atom s = ready("s");
    watch(s);
    // The slide was made ready but never shown, so it has no place on the container to leave. It
    // is torn down all the same, without an ontransitionout.
    call(s, "HideSlide");
    EXPECT_EQ(milestones(), Strings {});
    EXPECT_FALSE(flag(s, "DisplayReady"));
    EXPECT_FALSE(flag(s, "Active"));
}

TEST_F(SlideChangeTest, FrameEventsBubbleOnlyFromSlidesOfTheFrameWindow)
{
    // Recorded on the container, not on the slide, so an event is counted here only if it bubbles
    // up.
    Atom frameEvents = record(container, "qx_slide_transition_in");
    Atom s = ready("s");
    change(mvmplus::nullObjectAtom, s);
    EXPECT_EQ(count(frameEvents), 1u);
    set(window, "m_strId", stringAtom("popup"));
    // Just the window's id has changed. The container and the slide's way up to it are the same as
    // before, so a count that stays at 1 must come from the id. The slide's own ontransitionin is
    // still dispatched.
    Atom other = ready("p");
    Atom triggers = record(other, "ontransitionin");
    call(other, "ShowSlide", { mvmplus::nullObjectAtom, window, mvmplus::falseAtom });
    EXPECT_EQ(count(frameEvents), 1u);
    EXPECT_EQ(count(triggers), 1u);
}

TEST_F(SlideChangeTest, ACustomSlideEventRunsTheActionsOfEveryEventWithItsIdInDataOrder)
{
    // Two events named "go" stand around one named "other", so the result shows both that the
    // matches are joined and that the one between them is left out.
    Atom s = ready("s", "",
        "<events><oncustomslideevent id='go'><actions><show/></actions></oncustomslideevent>"
        "<oncustomslideevent id='other'><actions><pause_timeline/></actions></oncustomslideevent>"
        "<oncustomslideevent id='go'><actions><hide/><pause_animations/></actions></oncustomslideevent></events>");
    Atom fired = keep(s, "qx_executeactions");
    call(s, "TriggerCustomSlideEvent", { stringAtom("go"), mvmplus::nullObjectAtom });
    // An id that matches nothing still dispatches qx_executeactions, with an empty list. Each call
    // makes one event however many data entries match, hence two events for the two calls.
    call(s, "TriggerCustomSlideEvent", { stringAtom("none"), mvmplus::nullObjectAtom });
    std::vector<Atom> events = kept(fired);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(text(call(get(events[0], "ActionList"), "toString")),
        "[object qdActShow],[object qdActHide],[object qdActPauseAnimations]");
    EXPECT_EQ(text(call(get(events[1], "ActionList"), "toString")), "") << "no matching event runs nothing";
}

// The course-wide sound of the frame window: slides naming the same id keep it playing, another id
// replaces it, "none" or no id stops it, and a pop-up's slide leaves it alone.
TEST_F(SlideChangeTest, TheCourseWideSoundPlaysOnAcrossSlidesOfTheSameId)
{
    set(handler, "m_dataContent",
        data(N::qdContent,
            "<content qxversion='1.2'><globalaudiolib><audio id='g1' url='one.mp3'/><audio id='g2' url='two.mp3'/>"
            "</globalaudiolib></content>"));
    auto sound = [&] { return get(handler, "GlobalAudio"); };
    Atom previous = mvmplus::nullObjectAtom;
    // The steps build on one another: each starts with the sound the step before left behind, so
    // their order matters.
    struct Step {
        const char* id;
        const char* window;
        const char* expected; // "new", "same" or "none"
    };
    int made = 0;
    for (Step step : { Step { "g1", "_frame", "new" }, Step { "g1", "_frame", "same" }, Step { "g2", "w1", "same" },
             Step { "g2", "_frame", "new" }, Step { "none", "_frame", "none" }, Step { "g1", "_frame", "new" },
             Step { "", "_frame", "none" } }) {
        SCOPED_TRACE(std::string(step.id) + " in " + step.window);
        Atom s = ready("s" + std::to_string(++made), std::string("globalaudioid='") + step.id + "'");
        set(s, "WindowId", stringAtom(step.window));
        Atom before = sound();
        // Every step passes the fixture's window, so the "w1" step differs just in the slide's own
        // WindowId. With the no-transition flag the change is complete when the call returns.
        change(previous, s, true);
        previous = s;
        std::string expected = step.expected;
        // Handled first, because there is no sound object to read an id from.
        if (expected == "none") {
            EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(sound()));
            continue;
        }
        ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(sound()));
        // In the "w1" step the slide names g2 but g1 must go on playing, so the expected id
        // depends on the window. The std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(text(get(sound(), "GlobalAudioId")), step.window == std::string("_frame") ? step.id : "g1");
        // "same" means the identical object: a new sound with the same id would start the music
        // over and has to fail here.
        if (expected == "same")
            EXPECT_EQ(sound(), before);
        else
            EXPECT_NE(sound(), before);
    }
}

TEST_F(SlideChangeTest, AllOpenTimelinesCompleteWaitsForAShownLayerStillRunning)
{
    Atom s = ready("s", "",
        "<slidelayers><slidelayer id='L' width='400' height='300'><timeline duration='8000'/></slidelayer>"
        "</slidelayers>");
    change(mvmplus::nullObjectAtom, s);
    advance(1);
    Atom layer = mvmplus::atomObject(get(s, "m_arrSlideLayers"))->getUintProperty(0);
    // After the empty string come the duration, the transition, its direction and the mode for
    // hiding other layers. "appear" with 0 brings the layer in inside the call.
    call(layer, "ShowSlideLayer", { stringAtom(""), num(0), stringAtom("appear"), num(0), stringAtom("never") });
    advance(2);
    Atom all = record(s, "onallopentimelinescomplete");
    Atom own = record(s, "ontimelinecomplete");
    Atom timelines[] = { get(s, "Timeline"), get(layer, "Timeline") };
    advance(2500, { timelines[0], timelines[1] });
    // The slide's timeline of 5000 began with the show at 0 and is over at 5001. The layer came at
    // 1 with a timeline of 8000, which ends at 8001, so 8002 is past both.
    advance(5001, { timelines[0], timelines[1] });
    EXPECT_EQ(count(own), 1u);
    EXPECT_EQ(count(all), 0u) << "the layer's timeline is still running";
    EXPECT_FALSE(flag(layer, "TimelineComplete"));
    advance(8002, { timelines[0], timelines[1] });
    EXPECT_TRUE(flag(layer, "TimelineComplete"));
    // The slide's own timeline ended long before, so the report is set off by the layer's end, and
    // it comes once.
    EXPECT_EQ(count(all), 1u);
}

TEST_F(SlideChangeTest, PausingAllTimelinesStopsTheSlidesAndItsShownLayersPlayheads)
{
    Atom s = ready("s", "",
        "<slidelayers><slidelayer id='L' width='400' height='300'><timeline duration='3000'/></slidelayer>"
        "</slidelayers>");
    change(mvmplus::nullObjectAtom, s);
    advance(1);
    Atom layer = mvmplus::atomObject(get(s, "m_arrSlideLayers"))->getUintProperty(0);
    call(layer, "ShowSlideLayer", { stringAtom(""), num(0), stringAtom("appear"), num(0), stringAtom("never") });
    advance(2);
    // Both calls are made on the slide alone and must reach the layer's timeline too. The layer
    // has to be shown first, as these calls concern open timelines.
    call(s, "PauseAllTimelines");
    EXPECT_FALSE(flag(s, "TimelinePlaying"));
    EXPECT_FALSE(flag(layer, "TimelinePlaying"));
    call(s, "ResumeAllTimelines");
    EXPECT_TRUE(flag(s, "TimelinePlaying"));
    EXPECT_TRUE(flag(layer, "TimelinePlaying"));
}

} // namespace
} // namespace tapestry::test

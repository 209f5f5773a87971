// The course controller: slide navigation through a window (the before-jump trigger, replay, the
// waiting slide), the windows' placement, volume, reference counts, the player scope's children
// and the host page's channels.

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/engine/Ids/qxVolumeEvent.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxHtmlComm.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "platform/host/external/RecordingContainer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/player/URLRequest.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <algorithm>
#include <memory>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Each name here is set to a recorder on the slides made below, so a jump leaves one trace line
// per operation it calls. A line holds the call's arguments joined by spaces, and a call without
// arguments leaves an empty line. This is why the expected lists below contain "" entries.
const std::vector<std::string> kSlideOperations
    = { "CompleteAnimation", "ReplaySlide", "ShowSlide", "PerformDeferedActionsOnExit", "OnBeforeSlideOut",
          "PauseOnOpenWindow", "InitSlideObjectData", "BuildResumeData", "SeekOnStart" };

// Fixture for one controller with one window, known as _frame. Slides, window and manager answer
// from plain fields and record the operations called on them. A test therefore sets the fields,
// calls the controller, and compares the fields and the order of the trace lines afterwards.
// Calling traces() hands over the lines gathered so far and starts a new list.
class Handler : public test::TriggerTest {
protected:
    // Display objects (the slides here are movie clips) belong to the current security context.
    Handler()
    {
        // The context has to be current before the course and the slides are made, because display
        // objects take the context that is current at their construction.
        makeRemoteContext();
        makeCourse();
        // The window starts open, with no current and no waiting slide, so a test that wants an
        // exit to run must first set CurrentSlide. Its three recorded operations account for the
        // captions, title and history lines in a jump's trace.
        window = fake({ "SetWindowControlVisible", "SetTitle", "AddHistorySlide" },
            { { "Id", str("_frame") }, { "Open", mvmplus::trueAtom }, { "CurrentSlide", mvmplus::nullObjectAtom },
                { "WaitingSlide", mvmplus::nullObjectAtom }, { "IsStageObject", mvmplus::falseAtom } });
        manager = windowManager(window, { "OpenWindow", "CloseWindow" });
        set(handler, "m_oWindowManager", manager);
        // The id matches both the default window of jump() and the WindowId of the slides, so all
        // three lead to this same window object.
        addWindow(manager, "_frame", window);
    }
    // Takes the context out of use after the test, including a test that stopped at a failed
    // ASSERT. The qualified name is needed because plain player in these tests is the script
    // object handed to call() and set(), not the runtime player that owns the security contexts.
    ~Handler() override { test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr); }
    // A slide as the controller reads it: a movie clip with the fields and operations a jump uses,
    // kept under its absolute id for the controller's lookups.
    Atom slide(const std::string& id, bool ready = true)
    {
        // A real clip, which is why slides appear in the traces as [object MovieClip] while the
        // fakes appear as [object Object].
        Atom made = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        for (const std::string& name : kSlideOperations)
            set(made, name.c_str(), recorder());
        // ObjectReady decides the path of a jump: true makes the slide the window's CurrentSlide,
        // false parks it as WaitingSlide until it announces that it is ready. HasCaptions is an
        // operation rather than a plain value, so a test that changes it has to supply a function
        // again.
        const std::pair<const char*, Atom> fields[]
            = { { "AbsoluteId", str(id) }, { "NavIndex", num(3) }, { "ObjectReady", mvmplus::booleanAtom(ready) },
                  { "WindowId", str("_frame") }, { "Window", window }, { "SlideIn", mvmplus::trueAtom },
                  { "HasCaptions", answering(mvmplus::falseAtom) }, { "SpanningVideo", mvmplus::nullObjectAtom },
                  { "Title", str("title " + id) }, { "PauseOnIn", mvmplus::falseAtom },
                  { "WaitingSlideInfo", mvmplus::nullObjectAtom }, { "width", num(800.7) }, { "height", num(600) } };
        for (auto [name, value] : fields)
            set(made, name, value);
        // Lookups by id find the slide added last. A test may therefore make s1 and s2 anew in
        // each turn of a loop and jump to the fresh ones.
        addChild(handler, id, made);
        return made;
    }
    // A method that answers the value.
    Atom answering(Atom value)
    {
        // The value is captured by copy, so the function stays valid after this helper returns.
        // The arguments of the call are ignored.
        return nativeFunction([value](int32_t, Atom*) { return value; });
    }
    // Asks for a jump and answers whether the controller returned exactly true. A null or any
    // other result counts as false, so a cancelled jump and an unknown reference look the same
    // here and have to be told apart by the window's slide and the traces.
    bool jump(const std::string& ref, const std::string& windowId = "_frame")
    {
        return call(handler, "GotoAndPlaySlide", { str(ref), str(windowId) }) == mvmplus::trueAtom;
    }
    // The frame window of the fixture. Resume tests put the same object under several courses, so
    // its CurrentSlide carries over from one course to the next unless the test clears it.
    Atom window = mvmplus::nullObjectAtom;
    // Kept as a member so that tests can replace its ActiveWindows or its GetResumeData, and so
    // that a second course can be given the same manager.
    Atom manager = mvmplus::nullObjectAtom;
};

// The frame's commands and questions the controller hears, registered in their order when it is
// given the frame, all go when the controller is destroyed.
TEST_F(Handler, TheFramesNineEventsAreHeardUntilTheControllerIsDestroyed)
{
    // A real dispatcher instead of a fake, so hasEventListener reports the listeners that are
    // truly registered.
    Atom frame = newHeldDispatcher()->toAtom();
    // A script exception is caught and turned into a failed assertion that carries its message.
    mvmplus::Exception* failed = thrownBy([&] { call(handler, "AddFrameListeners", { frame }); });
    ASSERT_EQ(failed, nullptr) << messageOf(failed);
    const char* types[] = { "wg_frm_goto_slide", "wg_action_link", "wg_custom_event", "wg_frm_volume_changed",
        "wg_frm_slide_rect_changed", "wg_frm_pause", "wg_frm_resume", "wg_actionlink_viewed", "wg_actionlink_title" };
    // Asks the frame itself instead of the controller, so the same question serves before and
    // after the destruction.
    auto heard
        = [&](const char* type) { return mvmplus::atomToBoolean(call(frame, "hasEventListener", { str(type) })); };
    for (const char* type : types)
        EXPECT_TRUE(heard(type)) << type;
    set(handler, "m_oFrame", frame);
    set(handler, "m_oWindowManager", mvmplus::nullObjectAtom);
    // Destroy takes no argument, so the frame had to be stored in m_oFrame first for the
    // controller to find the dispatcher it must leave. The window manager is null by now, which
    // keeps the fixture's fake manager out of the teardown.
    mvmplus::Exception* thrown = thrownBy([&] { call(handler, "Destroy"); });
    ASSERT_EQ(thrown, nullptr) << messageOf(thrown);
    // The same list is walked again, so a type that is registered but not removed fails here under
    // its own name.
    for (const char* type : types)
        EXPECT_FALSE(heard(type)) << type;
}

TEST_F(Handler, AJumpShowsTheTargetInItsWindowAndAddsItToTheHistory)
{
    // The slide that is left. Without a current slide there would be no exit to see in the trace.
    Atom first = slide("s1");
    set(window, "CurrentSlide", first);
    Atom second = slide("s2");
    // Drops what the set-up traced, so that the list compared below begins with the jump.
    traces();
    EXPECT_TRUE(jump("s2"));
    EXPECT_EQ(get(window, "CurrentSlide"), second);
    // The order is the point of this check. The two empty lines are exit operations of s1, called
    // without arguments. Then come the captions control, the title, the history entry with the
    // clip, and last the showing with its three arguments.
    EXPECT_EQ(traces(),
        (Strings { "", "", "closed_captions false", "title s2", "[object MovieClip]",
            "[object MovieClip] [object Object] false" }))
        << "the slide left runs its exit, then the target is titled, added and shown";
    // The viewed list is keyed by the slide's id and holds true, so membership can be read as a
    // plain property.
    EXPECT_EQ(get(get(handler, "m_listViewedSlides"), "s2"), mvmplus::trueAtom) << "the target counts as viewed";

    // Back to the slide that is current: replayed, not shown again, no history entry; "" is the
    // window of the slide that jumps.
    EXPECT_TRUE(jump("s2", ""));
    // Two lines instead of six: a replay sets the captions control again and calls one slide
    // operation with false. There is no exit, no title and no history line.
    EXPECT_EQ(traces(), (Strings { "closed_captions false", "false" }));
    // A reference that finds no slide is answered with false and does not throw.
    EXPECT_FALSE(jump("nothing"));
    EXPECT_EQ(get(window, "CurrentSlide"), second) << "a reference to nothing changes nothing";
}

TEST_F(Handler, TheCaptionsControlShowsExactlyWhenTheTargetHasCaptions)
{
    set(window, "CurrentSlide", slide("s1"));
    // The captioned slide comes first, so the second turn leaves a slide with captions for one
    // without. The control is thus seen being switched on and then off again.
    for (bool captions : { true, false }) {
        Atom target = slide(captions ? "with" : "without");
        set(target, "HasCaptions", answering(mvmplus::booleanAtom(captions)));
        traces();
        EXPECT_TRUE(jump(captions ? "with" : "without"));
        // Read once into a variable, because reading empties the list and the search below needs
        // both ends of the same container.
        Strings seen = traces();
        // Searches for the one line instead of comparing the whole list, since the order of a jump
        // is checked in the test before this one.
        EXPECT_NE(std::find(seen.begin(), seen.end(), captions ? "closed_captions true" : "closed_captions false"),
            seen.end());
    }
}

TEST_F(Handler, LeavingASlideWithASpanningVideoPausesTheSpanAndHidesItsFrameVideo)
{
    // The two turns take the two paths of a jump, straight to the target and by way of the waiting
    // slide. The span has to be paused on both, since a parked target also means that the old
    // slide is being left.
    for (bool ready : { true, false }) {
        SCOPED_TRACE(ready ? "shown" : "parked");
        // Both slides are made anew and the waiting slide is cleared in each turn, so nothing of
        // the first jump decides the second.
        Atom first = slide("s1");
        set(first, "SpanningVideo", fake({ "PauseSpan", "ShowFrameVideo" }, { { "CurVideoId", str("v1") } }));
        set(window, "CurrentSlide", first);
        set(window, "WaitingSlide", mvmplus::nullObjectAtom);
        Atom second = slide("s2", ready);
        traces();
        mvmplus::Exception* failed = thrownBy([&] { EXPECT_TRUE(jump("s2")); });
        ASSERT_EQ(failed, nullptr) << messageOf(failed);
        if (ready) {
            EXPECT_EQ(get(window, "CurrentSlide"), second);
            // The six lines of a plain jump with two more after the title: the empty one is
            // PauseSpan without arguments, and false is the argument of ShowFrameVideo.
            EXPECT_EQ(traces(),
                (Strings { "", "", "closed_captions false", "title s2", "", "false", "[object MovieClip]",
                    "[object MovieClip] [object Object] false" }))
                << "the span is paused and its frame video hidden before the target is added and shown";
        } else {
            EXPECT_EQ(get(window, "WaitingSlide"), second);
            Strings seen = traces();
            // Guards the index below. The size is unsigned, so with fewer than two lines the
            // subtraction would wrap round to a huge index.
            ASSERT_GE(seen.size(), 2u);
            EXPECT_EQ(seen[seen.size() - 2], "") << "the span is paused before the target is parked";
            EXPECT_EQ(seen.back(), "WAITING SLIDE READY: s2");
        }
    }
}

TEST_F(Handler, TheCurrentSlidesTriggerCancelsAJumpNamingItsTarget)
{
    // A slide made from course XML, because the trigger has to run through real conditions and
    // actions. The condition compares the target named by the jump with _player.s2, the id with
    // the controller's scope in front, so it holds for a jump to s2 and leads to cancel_event.
    Atom current = object(handler,
        "<object id='here'><events><onbeforeslidejump><actions><if_action><condition>"
        "<compare operator='eq' typea='actparam' valuea='_ActTargetSlideId' typeb='string' valueb='_player.s2'/>"
        "</condition><then_actions><cancel_event/></then_actions></if_action></actions></onbeforeslidejump>"
        "</events></object>");
    set(window, "CurrentSlide", current);
    // The target has to exist. A jump to an unknown id also answers false, and the test would then
    // pass without the trigger having cancelled anything.
    slide("s2");
    EXPECT_FALSE(jump("s2"));
    EXPECT_EQ(get(window, "CurrentSlide"), current) << "the cancelled jump keeps the slide";
    // The list was not emptied beforehand, so this also shows that setting up the two slides
    // traced nothing.
    EXPECT_EQ(traces(), Strings {}) << "nothing of the slide left or the target runs";
}

TEST_F(Handler, ASlideStillLoadingWaitsAndASecondJumpDropsTheFirst)
{
    set(window, "CurrentSlide", slide("s1"));
    // Both targets are made not ready, so neither jump can finish before its slide announces
    // itself.
    Atom slow = slide("s2", false);
    Atom slower = slide("s3", false);
    traces();
    EXPECT_TRUE(jump("s2"));
    EXPECT_EQ(get(window, "WaitingSlide"), slow);
    // The link runs both ways: the window names the slide it waits for, and the slide names the
    // window that it will fill. Both ends have to be cleared when the wait is over.
    EXPECT_EQ(get(slow, "WaitingSlideInfo"), window);
    EXPECT_EQ(traces().back(), "WAITING SLIDE READY: s2");
    // The second jump is accepted while the first still waits. The window has room for a single
    // waiting slide, so s3 takes the place of s2.
    EXPECT_TRUE(jump("s3"));
    EXPECT_EQ(get(window, "WaitingSlide"), slower);
    traces();

    // The first slide's readiness no longer reaches the controller; the second's ends the jump.
    call(slow, "dispatchEvent", { make(N::qxObjectEvent, { str("qx_object_ready"), slow }) });
    // If the listener on s2 had stayed, its late event could have ended the wait for s3 or shown
    // the wrong slide.
    EXPECT_EQ(get(window, "WaitingSlide"), slower);
    set(slower, "ObjectReady", mvmplus::trueAtom);
    // The slide's ObjectReady is already true when the event goes out, so the field and the event
    // agree when the controller handles it.
    call(slower, "dispatchEvent", { make(N::qxObjectEvent, { str("qx_object_ready"), slower }) });
    // The jump ends as one to a ready slide does: the slide is current and neither end of the
    // waiting link remains.
    EXPECT_EQ(get(window, "CurrentSlide"), slower);
    EXPECT_TRUE(mvmplus::atomIsNull(get(window, "WaitingSlide")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(slower, "WaitingSlideInfo")));
}

TEST_F(Handler, OpenedWindowsAreShadedAndPlacedInThePlayer)
{
    // Records what is added and in which order. That order decides the stacking: the shade first,
    // the window above it.
    Atom top = fake({ "addChild" });
    set(handler, "m_oPlayer", fake({}, { { "width", num(1024) }, { "height", num(768) }, { "TopLayer", top } }));
    struct Case {
        const char* align;
        const char* valign;
        double x;
        double y;
    };
    // The player is 1024 by 768 and the window 400 by 300. Centred gives (1024 - 400) / 2 = 312
    // and (768 - 300) / 2 = 234; right and bottom give 1024 - 400 = 624 and 768 - 300 = 468. The
    // last case uses words the placement does not know, so the window keeps its own 7 and 9.
    for (Case c : { Case { "center", "center", 312, 234 }, Case { "right", "bottom", 624, 468 },
             Case { "left", "top", 0, 0 }, Case { "middle", "", 7, 9 } }) {
        SCOPED_TRACE(c.align);
        // Made for each case, so the shade's drawing calls are recorded in the turn they belong
        // to.
        Atom graphics = fake({ "clear", "beginFill", "drawRect", "endFill" });
        Atom opened = fake({},
            { { "ModalScreen", fake({}, { { "graphics", graphics } }) }, { "ShadeAlpha", num(0.5) },
                { "DisplayObj", str("display") }, { "Align", str(c.align) }, { "VAlign", str(c.valign) },
                { "width", num(400) }, { "height", num(300) }, { "x", num(7) }, { "y", num(9) } });
        traces();
        // The event is a bare object with a Window field, which is all the controller needs from
        // it here.
        call(handler, "OnOpenWindow", { fake({}, { { "Window", opened } }) });
        EXPECT_EQ(number(opened, "x"), c.x);
        EXPECT_EQ(number(opened, "y"), c.y);
        // The six lines are clear, beginFill with colour 0 and the window's ShadeAlpha, drawRect
        // over the player's full size, endFill, and then the two additions to the top layer.
        // Clearing first keeps an earlier shade from showing through a new one.
        EXPECT_EQ(traces(), (Strings { "", "0 0.5", "0 0 1024 768", "", "[object Object]", "display" }))
            << "the shade over the whole player, then shade and window onto the top layer";
    }
}

TEST_F(Handler, VolumeReadsZeroWhileAudioIsOffAndFrameChangesStayHome)
{
    // One recorder listens on the engine's side and one on the controller's, so the number of
    // trace lines tells how far a change travelled.
    call(player, "addEventListener", { str("qx_volume_changed"), recorder() });
    call(handler, "addEventListener", { str("wg_volume_changed"), recorder() });
    set(handler, "Volume", num(40));
    EXPECT_EQ(traces().size(), 2u) << "the engine's change goes to the handler's listeners and to the frame";
    set(handler, "DisableAudio", mvmplus::trueAtom);
    // Switching audio off masks the value that is read and leaves the stored one alone, which is
    // why 40 comes back below without being set again.
    EXPECT_EQ(number(handler, "Volume"), 0);
    set(handler, "DisableAudio", mvmplus::falseAtom);
    EXPECT_EQ(number(handler, "Volume"), 40);
    // The change enters by the handler for the frame's event instead of the Volume property. It is
    // stored in the same way but announced to one listener fewer.
    call(handler, "HandleVolumeChanged", { make(N::qxVolumeEvent, { str("wg_frm_volume_changed"), num(55) }) });
    EXPECT_EQ(number(handler, "Volume"), 55);
    // The list was last emptied before DisableAudio was switched, so the single line also shows
    // that neither switch was announced as a volume change.
    EXPECT_EQ(traces().size(), 1u) << "a change from the frame is not sent back to it";
}

TEST_F(Handler, WindowControlsGoToTheWindowOfTheOriginsSlideElseToTheCurrentWindow)
{
    set(handler, "m_oWindowManager", mvmplus::nullObjectAtom);
    // An origin on a slide: its container has ShowSlide and a Window field. The last case of this
    // test passes a container with neither, which is then treated as no slide at all.
    auto originIn = [&](Atom slideWindow) {
        return fake({}, { { "SlideContainer", fake({ "ShowSlide" }, { { "Window", slideWindow } }) } });
    };
    // Runs both control operations for one origin and returns just their lines, since what was
    // traced earlier is dropped first.
    auto controls = [&](Atom origin) {
        traces();
        call(handler, "EnableWindowControl", { str("next"), mvmplus::falseAtom, origin });
        call(handler, "SetWindowControlLayout", { str("compact"), origin });
        return traces();
    };
    const Strings both = { "next false", "compact" };
    // There is no window manager at this point, so these lines can come only from the window of
    // the origin's slide.
    EXPECT_EQ(controls(originIn(fake({ "EnableWindowControl", "SetControlLayout" }))), both);
    EXPECT_EQ(controls(originIn(mvmplus::nullObjectAtom)), Strings {}) << "no window at all: dropped";

    set(handler, "m_oWindowManager", windowManager(fake({ "EnableWindowControl", "SetControlLayout" })));
    // The origin is the same as in the dropped case above. The manager set in between makes the
    // difference, as it supplies the current window to fall back on.
    EXPECT_EQ(controls(originIn(mvmplus::nullObjectAtom)), both) << "the slide has no window: the current one";
    EXPECT_EQ(controls(fake({}, { { "SlideContainer", fake({}) } })), both) << "not on a slide: the current one";
}

TEST_F(Handler, StoredResultsGlobalSoundsFatalErrorsAndTheLastErrorFeature)
{
    // Only the current slides of active windows that are active and not destroyed store results.
    auto current = [&](bool active, bool destroyed) {
        // A window reduced to its current slide, with the two flags that decide whether the slide
        // is asked to store its results.
        return fake({},
            { { "CurrentSlide",
                fake({ "StoreInteractionResults" },
                    { { "Active", mvmplus::booleanAtom(active) },
                        { "ObjectDestroyed", mvmplus::booleanAtom(destroyed) } }) } });
    };
    set(manager, "ActiveWindows",
        array({ current(true, false), current(false, false), current(true, true),
            fake({}, { { "CurrentSlide", mvmplus::nullObjectAtom } }), current(true, false) }));
    traces();
    call(handler, "StoreAllInteractionResults");
    // Of the five windows the first and the last qualify. The second slide is inactive, the third
    // is destroyed although active, and the fourth window has no slide. The pass goes on after
    // those three, or the last one would be missed.
    EXPECT_EQ(traces().size(), 2u);

    // A global sound is found by its id and handed out as a sound record with that id alone.
    Atom content = hold(read(N::qdContent,
        "<content qxversion='1.2'><globalaudiolib><audio id='g1' url='one.mp3' duration='5'/>"
        "<audio id='g2' url='two.mp3'/></globalaudiolib></content>"));
    set(handler, "m_dataContent", content);
    // The second entry is asked for, so that a lookup which merely took the first sound would
    // fail.
    Atom sound = call(handler, "GetGlobalAudioData", { str("g2") });
    EXPECT_EQ(text(get(sound, "id")), "g2");
    EXPECT_EQ(text(get(sound, "url")), "") << "nothing but the id is copied";
    EXPECT_EQ(traces(), Strings { "ERROR: FIX GLOBAL AUDIO" });
    EXPECT_EQ(call(handler, "GetGlobalAudioData", { str("g3") }), mvmplus::nullObjectAtom);

    // A fatal error needs the root: then the trace, the modal shade, the error window added over
    // it and the preloader stopped.
    Atom course = make(N::qxActionHandler);
    // This controller was made without a root, so there is nothing to show an error on, and the
    // call has to return without throwing.
    call(course, "FatalError", { str("Title"), str("boom") });
    EXPECT_TRUE(traces().empty()) << "nothing before the root, not even the trace";
    set(handler, "m_oPlayer",
        fake({ "ShowModalShade", "addChild", "KillPreloader" }, { { "width", num(1024) }, { "height", num(768) } }));
    call(handler, "FatalError", { str("Title"), str("boom") });
    Strings lines = traces();
    // The fourth line belongs to stopping the preloader. The size is asserted first because the
    // lines are then read by index.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "FATAL ERROR: boom");
    EXPECT_EQ(lines[1], "true") << "the modal shade shown";
    EXPECT_EQ(lines[2], "qxsprite:unknown") << "the error window, an engine sprite, added";

    // Read before the error is shown, so the name found below must come from ShowYouTubeError. The
    // answer is a null string, not an empty one.
    EXPECT_EQ(get(handler, "LastErrorFeature"), mvmplus::nullStringAtom) << "no error shown yet";
    call(get(handler, "m_oErrorHandler"), "ShowYouTubeError");
    EXPECT_EQ(text(get(handler, "LastErrorFeature")), "YouTube video");
}

TEST_F(Handler, FontsComeFromTheFontManagerWhenThereIsOne)
{
    EXPECT_EQ(call(handler, "GetFontById", { str("f7") }), mvmplus::nullObjectAtom) << "no font manager yet";
    set(handler, "m_oFontManager", fake({ "GetFontById" }));
    traces();
    // The fake's answer is not looked at; the trace shows that the id was passed on unchanged.
    call(handler, "GetFontById", { str("f7") });
    EXPECT_EQ(traces(), Strings { "f7" }) << "asked of the manager";
}

TEST_F(Handler, ReferenceCountsAndThePlayerScopesChildren)
{
    EXPECT_EQ(mvmplus::atomToInt32(call(handler, "GetSlideRefCount", { str("s") })), 0);
    // A decrement below zero is held at 0. Otherwise a later increment would bring the count to 0
    // for a slide that is in use.
    call(handler, "DecrementSlideRefCount", { str("s") });
    EXPECT_EQ(mvmplus::atomToInt32(call(handler, "GetSlideRefCount", { str("s") })), 0)
        << "an id never counted stays at 0";
    call(handler, "IncrementSlideRefCount", { str("s") });
    call(handler, "IncrementSlideRefCount", { str("s") });
    call(handler, "DecrementSlideRefCount", { str("s") });
    // Two increments and one decrement leave 2 - 1 = 1.
    EXPECT_EQ(mvmplus::atomToInt32(call(handler, "GetSlideRefCount", { str("s") })), 1);

    Atom first = object(handler, "<object id='twin'/>");
    traces();
    // The duplicate is reported and the first object keeps the id, as the lookup below confirms.
    // References already resolved to it therefore stay right.
    object(handler, "<object id='twin'/>");
    EXPECT_EQ(traces(), (Strings { "ERROR: An object with id 'twin already exists in the scope _player" }));
    EXPECT_EQ(call(handler, "GetObjectByReference", { str("twin") }), first);
    // The controller has no rectangle of its own. It answers null and traces the call as invalid
    // instead of throwing.
    EXPECT_TRUE(mvmplus::atomIsNull(call(handler, "GetRect")));
    EXPECT_EQ(traces(), (Strings { "ERROR: INVALID METHOD CALL - qxActionHandler::GetRect" }));
}

TEST_F(Handler, ViewsCountOncePerGroupAndTheThresholdGoesThroughOneChannel)
{
    // A resumed course: three groups viewed before, one slide of the first seen now.
    Atom registry = get(handler, "m_listGlobalSlideRef");
    // This list holds the views of the whole course, earlier sessions included, while a slide seen
    // now is counted separately. The two give the viewed and viewedcomplete numbers below.
    Atom total = get(handler, "m_listViewTotalSlides");
    for (const char* group : { "g1", "g2", "g3" }) {
        // The keys are global slide indexes, here kg1 to kg3. The registry maps such a key to the
        // slide's view group, which is how a viewed key is turned into a counted group.
        std::string key = std::string("k") + group;
        set(registry, key.c_str(), fake({}, { { "TrackViews", mvmplus::trueAtom }, { "ViewGroupId", str(group) } }));
        set(total, key.c_str(), mvmplus::trueAtom);
    }
    Atom seen = slide("s1");
    Atom twin = slide("s1b");
    // Both slides get the same group, global index and id, so viewing the second must not count as
    // something new.
    for (Atom s : { seen, twin }) {
        set(s, "TrackViews", mvmplus::trueAtom);
        set(s, "ViewGroupId", str("g1"));
        set(s, "GlobalIndex", str("kg1"));
        set(s, "Id", str("s1"));
    }
    set(handler, "m_nTotalSlides", num(5));
    Atom zq = fake({ "UpdateViewData", "UpdateResultsData" });
    set(handler, "ZQComm", zq);
    traces();
    call(handler, "UpdateViewedSlides", { seen });
    call(handler, "UpdateViewedSlides", { twin });
    Strings lines = traces();
    ASSERT_EQ(lines.size(), 2u);
    // The total comes from m_nTotalSlides. Viewed is 1 although two slides were shown, as both are
    // of group g1, and viewedcomplete is 3 for the three groups seen in earlier sessions and now.
    EXPECT_NE(lines[1].find("total=\"5\" viewed=\"1\" viewedcomplete=\"3\""), std::string::npos) << lines[1];
    EXPECT_EQ(number(handler, "ViewCount"), 3);

    // Scored by views with a threshold of 3 groups: xAPI first, else the online LMS, else the page.
    setStatic("GlobalClock", fake({}, { { "Time", num(1234) } }));
    set(handler, "m_oScore",
        fake({},
            { { "ScoreType", str("view") }, { "ViewThreshold", num(3) }, { "PassStatus", str("passed") },
                { "FailStatus", str("failed") } }));
    set(handler, "m_bLMSPresent", mvmplus::trueAtom);
    set(handler, "m_bTinCanEnabled", mvmplus::trueAtom);
    set(handler, "m_oTinCan", fake({ "NotifySlideViewed", "NotifyViewedComplete" }));
    // The slide was viewed before and the count stays at 3, which meets the threshold of 3. The
    // notice goes out again nevertheless, so it depends on the count and not on a change of it.
    call(handler, "UpdateViewedSlides", { seen });
    lines = traces();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "3") << "xAPI hears the count; the online LMS and the page hear nothing of it";
    set(handler, "m_bTinCanEnabled", mvmplus::falseAtom);
    call(handler, "UpdateViewedSlides", { seen });
    lines = traces();
    // With xAPI off the same call leaves the view data and then the results, whose status is
    // passed since 3 views reach the threshold of 3.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("status=\"passed\""), std::string::npos) << lines[1];
    set(handler, "ZQComm", mvmplus::nullObjectAtom);
    // Without the online LMS no view data is sent either, so the one line left is the attempt to
    // reach the page. It ends in a warning because this test has no host.
    call(handler, "UpdateViewedSlides", { seen });
    EXPECT_EQ(traces(), (Strings { "WARNING: HTML Callback is unavailable - Command not sent: QX_UpdateViewStatus" }));
}

// Scored by views at a threshold of 5 groups, one short of it and at it: xAPI hears only the
// threshold reached; without xAPI the online LMS hears the status either way; without either the
// page hears only the threshold reached.
TEST_F(Handler, AtAThresholdOfFiveOnlyOneChannelHearsOfTheViews)
{
    Atom registry = get(handler, "m_listGlobalSlideRef");
    // Five tracked slides, each in a group of its own, so the number of viewed keys equals the
    // number of viewed groups.
    for (int group = 1; group <= 5; ++group) {
        std::string key = "k" + std::to_string(group);
        std::string id = "g" + std::to_string(group);
        set(registry, key.c_str(),
            fake({}, { { "TrackViews", mvmplus::trueAtom }, { "ViewGroupId", str(id.c_str()) } }));
    }
    // The slide shown in each case has index k1, which is already among the viewed keys. Showing
    // it leaves the count at the case's number and does not push a count of 4 up to the threshold.
    Atom seen = slide("s1");
    set(seen, "TrackViews", mvmplus::trueAtom);
    set(seen, "ViewGroupId", str("g1"));
    set(seen, "GlobalIndex", str("k1"));
    set(handler, "m_nTotalSlides", num(5));
    setStatic("GlobalClock", fake({}, { { "Time", num(1234) } }));
    set(handler, "m_oScore",
        fake({},
            { { "ScoreType", str("view") }, { "ViewThreshold", num(5) }, { "PassStatus", str("passed") },
                { "FailStatus", str("failed") } }));
    set(handler, "m_bLMSPresent", mvmplus::trueAtom);
    struct Case {
        const char* channel;
        int viewed;
        bool xapiHears;
        const char* lmsStatus;
        bool pageHears;
    };
    // In the two xapi rows the LMS object is present as well, so their empty status shows that
    // xAPI keeps the LMS from being told. An empty lmsStatus means that no results may be sent at
    // all.
    const Case cases[] = {
        { "xapi", 4, false, "", false },
        { "xapi", 5, true, "", false },
        { "lms", 4, false, "failed", false },
        { "lms", 5, false, "passed", false },
        { "page", 4, false, "", false },
        { "page", 5, false, "", true },
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.channel) + " at " + std::to_string(c.viewed);
        bool xapi = std::string(c.channel) == "xapi";
        bool page = std::string(c.channel) == "page";
        // A fresh list for each case, since keys left from a case with five views would raise a
        // following case with four.
        Atom total = plainObject();
        for (int group = 1; group <= c.viewed; ++group)
            set(total, ("k" + std::to_string(group)).c_str(), mvmplus::trueAtom);
        set(handler, "m_listViewTotalSlides", total);
        set(handler, "m_bTinCanEnabled", mvmplus::booleanAtom(xapi));
        set(handler, "m_oTinCan", fake({ "NotifySlideViewed", "NotifyViewedComplete" }));
        set(handler, "ZQComm", page ? mvmplus::nullObjectAtom : fake({ "UpdateViewData", "UpdateResultsData" }));
        traces();
        call(handler, "UpdateViewedSlides", { seen });
        Strings lines = traces();
        EXPECT_EQ(number(handler, "ViewCount"), c.viewed) << name;
        // Looks for a part of a line, because the results and the warnings carry more text around
        // the piece that matters.
        auto has = [&](const std::string& part) {
            return std::any_of(lines.begin(), lines.end(),
                [&](const std::string& line) { return line.find(part) != std::string::npos; });
        };
        // Compares whole lines with the bare number, so a 4 or 5 inside the view data or the
        // results is not taken for the xAPI notice.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::to_string(c.viewed)), c.xapiHears ? 1 : 0) << name;
        // A non-empty status in the table means that results are expected; the status itself is
        // then checked separately.
        EXPECT_EQ(has("<results>"), *c.lmsStatus != 0) << name;
        if (*c.lmsStatus) {
            EXPECT_TRUE(has(std::string("status=\"") + c.lmsStatus + "\"")) << name;
        }
        EXPECT_EQ(has("QX_UpdateViewStatus"), c.pageHears) << name;
    }
}

TEST_F(Handler, SetUpCountsViewGroupsAndFindsResumeDataInTheDevicesStore)
{
    // The store is opened under the same project id that the course is given below. The value has
    // to be there before the course is made, since the course looks for it while it is set up.
    Atom store = courseStatic(N::qxIOSLocalStorage, "GetLocalStorage", { str("P-7") });
    call(store, "SetValue", { str("resume"), str("") });
    Atom content = hold(read(N::qdContent,
        "<content qxversion='1.2' entrypoint='a'><resume id='r' lumenresume='true'/><scenes><scene id='sc'><slides>"
        "<slide id='a' trackviews='true' viewgroupid='g' resume='true'/><slide id='b' trackviews='true' "
        "viewgroupid='g'/>"
        "<slide id='c' trackviews='true' viewgroupid=''/><slide id='d'/></slides></scene></scenes>"
        "<slidebank><slides><slide id='e' trackviews='true'/></slides></slidebank></content>"));
    Atom course = make(N::qxActionHandler,
        { mvmplus::nullObjectAtom, content, mvmplus::trueAtom, str("http://host/"), str("pkg/"), str("P-7") });
    EXPECT_EQ(get(course, "m_dataContent"), content);
    EXPECT_EQ(get(course, "m_bLMSPresent"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(course, "RemotePath")), "http://host/");
    EXPECT_EQ(text(get(course, "ContentFolder")), "pkg/");
    EXPECT_EQ(text(get(course, "ProjectId")), "P-7");
    // Slides a and b share group g, c has an empty group and counts under its own id, d is not
    // tracked, and e comes from the slide bank: 1 + 1 + 1 = 3.
    EXPECT_EQ(number(course, "m_nTotalSlides"), 3) << "g once, c under its own id, the bank's e";
    // Slide a alone carries resume='true'.
    EXPECT_EQ(number(course, "m_nTotalResumeSlides"), 1);
    // Here the presence of a value decides, not its length. A text handed over by the LMS is
    // treated differently: there an empty one counts as no resume data.
    EXPECT_EQ(get(course, "HasResumeData"), mvmplus::trueAtom) << "an empty stored text is resume data too";
    EXPECT_EQ(get(course, "ResumeLumen"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(course, "m_strResumeId")), "r") << "kept from the resume element";
    // Indexes are given out from 1, with an i in front of the number.
    EXPECT_EQ(text(call(course, "GetNextGlobalSlideIndex", { mvmplus::nullObjectAtom })), "i1");
    EXPECT_EQ(text(get(course, "ObjectType")), "qxobject/actionhandler");
    EXPECT_EQ(text(get(course, "Id")), "_player");
}

// Resume is on when either switch of the course's resume element says so; with both off the course
// does not resume at all.
TEST_F(Handler, TheResumeElementsSwitchesEnableResume)
{
    // With xAPI on, LMS resume goes through the record store and the device's store is not opened;
    // without it (a root that does not say counts as off) the device keeps it.
    struct Case {
        const char* attributes;
        const char* xapi; // "on", "off" or "" for a root that does not say
        bool enabled, lumen, lms;
    };
    // The lmsresume switch alone ends in the device's store when xAPI is off or unstated. With
    // xAPI on it goes to the record store, even if lumenresume is set too. Lumenresume alone uses
    // the device whatever xAPI says. In no row are lumen and lms both on.
    const Case cases[] = {
        { "lumenresume='true'", "off", true, true, false },
        { "lmsresume='true'", "off", true, true, false },
        { "lmsresume='true'", "", true, true, false },
        { "lmsresume='true'", "on", true, false, true },
        { "lumenresume='true' lmsresume='true'", "on", true, false, true },
        { "lumenresume='true'", "on", true, true, false },
        { "lumenresume='false' lmsresume='false'", "off", false, false, false },
        { "", "off", false, false, false },
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.attributes) + " xAPI " + c.xapi;
        Atom content = hold(read(N::qdContent,
            (std::string("<content qxversion='1.2'><resume id='r' ") + c.attributes + "/></content>").c_str()));
        // The property is added below only when the row names a state, so the row with "" gives a
        // root on which TinCanEnabled does not exist.
        Atom player = fake({ "GetTinCanInterface" });
        if (*c.xapi)
            set(player, "TinCanEnabled", mvmplus::booleanAtom(std::string(c.xapi) == "on"));
        Atom course = make(N::qxActionHandler, { player, content, mvmplus::falseAtom, str(""), str(""), str("P-S") });
        EXPECT_EQ(get(course, "ResumeEnabled"), mvmplus::booleanAtom(c.enabled)) << name;
        EXPECT_EQ(get(course, "ResumeLumen"), mvmplus::booleanAtom(c.lumen)) << name;
        EXPECT_EQ(get(course, "ResumeLMS"), mvmplus::booleanAtom(c.lms)) << name;
        // The store object exists exactly when the device keeps the resume data, so this also
        // checks that the LMS way does not open it.
        EXPECT_EQ(mvmplus::atomIsObject(get(course, "m_oLocalStorage")), c.lumen) << name;
    }
}

TEST_F(Handler, TheHostReadsAndWritesOnlyExistingCourseVariables)
{
    Atom content = hold(read(N::qdContent,
        "<content qxversion='1.2'><variables><v name='score' type='number' value='1'/></variables>"
        "<events><onvarchanged varname='score'><actions><exe_actiongroup id='changed'/></actions></onvarchanged>"
        "</events></content>"));
    Atom course = make(N::qxActionHandler, { mvmplus::nullObjectAtom, content });
    traces();
    // The text "1" is compared with a number variable whose value is 1. It counts as equal, so the
    // write succeeds and the change event stays out.
    EXPECT_EQ(call(course, "SetVar", { str("score"), str("1") }), mvmplus::trueAtom);
    EXPECT_EQ(traces(), Strings {}) << "the same value changes nothing";
    EXPECT_EQ(call(course, "SetVar", { str("score"), str("2") }), mvmplus::trueAtom);
    // The action group of the onvarchanged trigger ran once, in the scope of the course.
    EXPECT_EQ(traces(), (Strings { ran("changed", "_player") })) << "a new value is announced";
    EXPECT_EQ(text(call(course, "GetVar", { str("score") })), "2");
    // A write to an unknown name answers false and does not create the variable, as the read that
    // follows shows.
    EXPECT_EQ(call(course, "SetVar", { str("missing"), str("2") }), mvmplus::falseAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(call(course, "GetVar", { str("missing") })));
}

TEST_F(Handler, ACompleteCoursePostsOnceWithXapiAndOnEveryCheckWithout)
{
    // A function answering true: the validation of a resume text whose length chunk is right.
    Atom keeper = make(N::qxActionHandler);
    set(keeper, "m_strResumeData", str("10"));
    int marked = 0, reported = 0, sent = 0;
    // Makes a function that counts its calls. The counter is held by reference, so the integers
    // above must live as long as the functions can be called, which they do until the test ends.
    auto counter = [this](int& count) {
        return nativeFunction([&count](int32_t, Atom*) {
            ++count;
            return mvmplus::undefinedAtom;
        });
    };
    set(handler, "m_oScore",
        fake({},
            { { "IsCourseComplete", get(keeper, "ValidateResumeData") }, { "ScoreType", str("survey") },
                { "FailStatus", str("failed") }, { "PassStatus", str("passed") }, { "ScoreRefCount", num(0) },
                { "MarkAttemptsSent", counter(marked) } }));
    // The xAPI client hears the completion; the online LMS is sent the results.
    set(handler, "m_oTinCan", fake({}, { { "NotifyCourseComplete", counter(reported) } }));
    set(handler, "m_oZQComm",
        fake({ "UpdateResultsData" }, { { "ZQPresent", mvmplus::trueAtom }, { "SendResultsData", counter(sent) } }));
    set(handler, "m_bTinCanEnabled", mvmplus::trueAtom);
    // The second check finds the course complete again. The xAPI report is not repeated, and the
    // online LMS gets nothing while xAPI is on.
    call(handler, "CheckCourseComplete");
    call(handler, "CheckCourseComplete");
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(sent, 0);
    set(handler, "m_bTinCanEnabled", mvmplus::falseAtom);
    setStatic("GlobalClock", fake({}, { { "Time", num(0) } })); // the results name the course's duration
    call(handler, "CheckCourseComplete");
    call(handler, "CheckCourseComplete");
    // Both checks with xAPI off sent the results, so the earlier report to xAPI does not block
    // this way and neither does the first sending.
    EXPECT_EQ(sent, 2);
    // Two over all four checks.
    EXPECT_EQ(marked, 2);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(get(handler, "CourseComplete"), mvmplus::trueAtom);
}

TEST_F(Handler, HostMessagesWithoutAHostAreTracedAndTheNamesKeepTheirSpelling)
{
    // The warning names the message but not its values, so a message that could not be delivered
    // leaves no score in the trace.
    call(handler, "SendHtmlMessage",
        { str("QX_UpdateStatus"), str("passed"), num(80), num(0), num(100), num(75), str("percent") });
    EXPECT_EQ(traces(), (Strings { "WARNING: HTML Callback is unavailable - Command not sent: QX_UpdateStatus" }));
    // Read as static constants of the class. The spellings Tincan and TinCan differ between the
    // two names, and since they are sent to the page as text, making them alike would change what
    // the page receives.
    Atom names = courseClass(N::qxHtmlComm)->toAtom();
    EXPECT_EQ(text(get(names, "MSG_TINCAN_CONFIG_ERROR")), "QX_TincanConfigError");
    EXPECT_EQ(text(get(names, "HTML_SEND_TINCAN_REQUEST")), "SendTinCanRequest");
    EXPECT_EQ(text(get(names, "HTML_EVENT_HANDLER")), "onQXEvent");
}

// With a container (the application's code may reach it): a host message is one call of the page's
// handler with the name and the values joined and escaped; the page reads and writes course
// variables through the two callbacks the course registers.
TEST_F(Handler, HostMessagesGoToThePagesHandlerAndThePageReachesCourseVariables)
{
    SecurityOrigin origin;
    origin.kind = kSandboxApplication;
    origin.url.set("app:/");
    // The context is owned by this local pointer while the player merely refers to it, so it must
    // be taken out of use before the test returns.
    auto context = std::make_unique<SecurityContext>(
        &test::PlayerCoreTest::player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
    test::PlayerCoreTest::player.securityContexts().setCurrent(context.get());
    // The container exists before the course is made, because the course registers its callbacks
    // for the page while it is set up.
    host::RecordingContainer container;
    Atom content = hold(read(N::qdContent,
        "<content qxversion='1.2'><variables><v name='score' type='number' value='1'/></variables></content>"));
    Atom course = make(N::qxActionHandler, { mvmplus::nullObjectAtom, content });
    traces();
    call(course, "SendHtmlMessage",
        { str("QX_UpdateStatus"), str("passed"), num(80), num(0), num(100), num(75), str("per cent") });
    EXPECT_EQ(traces(), Strings {});
    ASSERT_EQ(container.requests.size(), 1u);
    // The values are joined with |~| and then escaped, so the separator arrives as %7C%7E%7C and
    // the space in "per cent" as %20. The message name is a separate argument and stays as it is.
    EXPECT_EQ(container.requests[0],
        "<invoke name=\"onQXEvent\" returntype=\"xml\"><arguments><string>QX_UpdateStatus</string>"
        "<string>passed%7C%7E%7C80%7C%7E%7C0%7C%7E%7C100%7C%7E%7C75%7C%7E%7Cper%20cent</string></arguments></invoke>");
    // The page passes the value as text; the variable's own type turns it into the number that the
    // read below returns.
    EXPECT_EQ(container.callIn(toplevel, "SetVar", { "score", "7" }), std::optional<std::string>("<true/>"));
    EXPECT_EQ(container.callIn(toplevel, "GetVar", { "score" }), std::optional<std::string>("<number>7</number>"))
        << "a number variable";
    EXPECT_EQ(container.callIn(toplevel, "GetVar", { "missing" }), std::optional<std::string>("<null/>"));
    // Must come before the end of the test, where the local context is freed.
    test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr);
}

TEST_F(Handler, CommandsToTheContainerLeaveOnePerFrameInOrder)
{
    // Code of the application may send any command.
    SecurityOrigin origin;
    origin.kind = kSandboxApplication;
    origin.url.set("app:/");
    auto context = std::make_unique<SecurityContext>(
        &test::PlayerCoreTest::player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
    test::PlayerCoreTest::player.securityContexts().setCurrent(context.get());
    // Walks the player's queue of requests and writes each as url|target. The queue is then
    // cleared, so the next call shows just what was sent since. A command without values still has
    // a target, an empty one, which gives the bare | after QX_B.
    auto sent = [&] {
        Strings urls;
        for (URLRequest* request = test::PlayerCoreTest::player.urlRequests().head; request; request = request->next)
            urls.push_back(request->url + (request->hasTarget ? "|" + request->target : ""));
        test::PlayerCoreTest::player.urlRequests().clear();
        return urls;
    };
    call(handler, "SendHtmlMessageFSCommand", { str("QX_A"), num(1), str("x") });
    call(handler, "SendHtmlMessageFSCommand", { str("QX_B") });
    call(handler, "SendHtmlMessageFSCommand", { str("QX_C"), num(3) });
    // Three commands were given and one has left. The other two wait in the controller's own
    // queue, since they are not among the player's requests.
    EXPECT_EQ(sent(), (Strings { "FSCommand:QX_A|1|~|x" })) << "the first goes at once";
    enterFrame();
    EXPECT_EQ(sent(), (Strings { "FSCommand:QX_B|" }));
    enterFrame();
    EXPECT_EQ(sent(), (Strings { "FSCommand:QX_C|3" }));
    // The queue is empty after QX_C, but the flag remains set until a frame finds nothing to send.
    // A command given now would therefore still wait for its turn.
    EXPECT_EQ(get(handler, "m_bFrameSent"), mvmplus::trueAtom);
    enterFrame();
    EXPECT_EQ(sent(), Strings {});
    EXPECT_EQ(get(handler, "m_bFrameSent"), mvmplus::falseAtom) << "an empty queue ends the serving";
    call(handler, "SendHtmlMessageFSCommand", { str("QX_D") });
    EXPECT_EQ(sent(), (Strings { "FSCommand:QX_D|" })) << "an idle queue sends at once again";
    test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr);
}

// ---- resume data ----

class Resume : public Handler {
protected:
    // The resume text refers to these parts by number: window 0 is the frame and w1 is 1, link la
    // is 0 and lb is 1. Changing their order here would change what the texts built in the tests
    // below mean.
    static constexpr const char* kCourse
        = "<content qxversion='1.2' projectid='P-R' entrypoint='s1'><resume id='r' lumenresume='true'/>"
          "<display><windows><window id='w1'/></windows></display>"
          "<actionlinks><actionlink id='la'/><actionlink id='lb'/></actionlinks>"
          "<variables><v name='score' type='number' value='1' resume='true'/></variables></content>";

    // A course over the fixture's window manager, its device store under the project id.
    Atom course()
    {
        Atom content = hold(read(N::qdContent, kCourse));
        // Made without a root, then given the root and the window manager by hand. Stored resume
        // text is looked for during the construction, so a test that needs such a text must save
        // it before calling this.
        Atom made = make(
            N::qxActionHandler, { mvmplus::nullObjectAtom, content, mvmplus::falseAtom, str(""), str(""), str("P-R") });
        set(made, "m_oPlayer", player);
        set(manager, "CloseAllWindows", recorder());
        set(made, "m_oWindowManager", manager);
        addWindow(manager, "_frame", window);
        return made;
    }
    // Makes the object answer the operation with the text: the arrays' join, run on the object as
    // on an array of that one item.
    Atom answering(Atom target, const char* operation, const std::string& value)
    {
        set(target, "length", num(1));
        set(target, "0", str(value));
        set(target, operation, get(array({}), "join"));
        // With a single item join never writes a separator, so the text comes back whole whatever
        // arguments the caller passes. Returning the target lets the call wrap a fake in place.
        return target;
    }
    // Uses the course's own chunk writer, so the tests do not repeat the format of a chunk.
    std::string chunk(const std::string& data) { return text(courseStatic(N::qxChunk, "CreateChunk", { str(data) })); }
    // A slide reference of a scene's slide, and a window record as a window writes it.
    std::string reference(int slide, int scene)
    {
        // The leading 0 is the type of reference. The chunks of the slide's index and of the
        // scene's index follow, so reference(2, 0) is slide 2 of the first scene.
        return "0" + chunk(std::to_string(slide)) + chunk(std::to_string(scene));
    }
    std::string windowRecord(int number, const std::string& slideRef, const std::string& history)
    {
        // The outer chunk keeps records apart when several are written one after another. The
        // slide reference goes in without a chunk of its own, so a bare type such as "9" can stand
        // there with nothing after it.
        return chunk(chunk(std::to_string(number)) + slideRef + chunk(history));
    }
    // A scene whose slides by index are those a lookup controller finds under their index texts.
    Atom scene(Atom owner, const std::vector<std::pair<int, Atom>>& slides, const std::string& resume)
    {
        // Another controller lends its GetSlideById as the scene's GetSlideByIndex. Its children
        // are named by index, so asking for 2 finds the child "2", and an index that was not added
        // finds nothing.
        Atom lookup = make(N::qxActionHandler);
        for (const auto& [index, made] : slides)
            addChild(lookup, std::to_string(index), made);
        Atom made = answering(fake({ "SetResumeData", "ResetScene" },
                                  { { "Id", str("sc") }, { "GetSlideByIndex", get(lookup, "GetSlideById") } }),
            "GetResumeData", resume);
        // Registration gives the scene its number. The tests register one scene per course, so
        // their references use scene 0.
        call(owner, "RegisterScene", { made });
        return made;
    }
    // A slide that the course finds by its id.
    Atom resumeSlide(Atom owner, const std::string& id)
    {
        Atom made = slide(id);
        set(made, "RestoreWindowHistory", recorder());
        // The slide helper puts the slide under the fixture's controller, and these tests work
        // with a course of their own that needs it as well.
        addChild(owner, id, made);
        return made;
    }
    std::string digits(size_t n) { return text(courseStatic(N::qxChunk, "UBase10toN", { num(double(n)), num(-1) })); }
    Atom store() { return courseStatic(N::qxIOSLocalStorage, "GetLocalStorage", { str("P-R") }); }
};

TEST_F(Resume, ATextBuiltAndStoredIsValidatedAndRestoresTheCourse)
{
    // The first course: slides i1 and i2 made, i2 viewed, a link viewed, the score changed and
    // the frame window on slide 2 of the scene after slide 5.
    Atom first = course();
    // No slide is given for i1, which leaves it as an index that exists but is never viewed. The
    // test uses this at the end.
    EXPECT_EQ(text(call(first, "GetNextGlobalSlideIndex", { mvmplus::nullObjectAtom })), "i1");
    Atom shown = resumeSlide(first, "s2");
    // The second index goes to the slide that will be resumed, so its view can be followed as i2
    // through the text.
    EXPECT_EQ(text(call(first, "GetNextGlobalSlideIndex", { shown })), "i2");
    set(get(first, "m_listViewTotalSlides"), "i2", mvmplus::trueAtom);
    set(get(first, "m_listViewedActionLinks"), "lb", num(1));
    EXPECT_EQ(call(first, "SetVar", { str("score"), str("7") }), mvmplus::trueAtom);
    // The first course only needs the scene's text. The scene gets slides in the second course,
    // where the reference has to be resolved.
    Atom sceneA = scene(first, {}, "SC");
    const std::string history = reference(5, 0) + reference(2, 0);
    answering(manager, "GetResumeData", windowRecord(0, reference(2, 0), history));
    set(window, "CurrentSlide", shown);
    traces();
    // Builds the text from the viewed slides, window records, variables, scenes and links, keeps
    // it in m_strResumeData and saves it in the device store.
    call(first, "UpdateResumeData", { sceneA });
    std::string built = text(get(first, "m_strResumeData"));
    EXPECT_EQ(text(call(store(), "GetValue", { str("resume") })), built) << "saved in the device store";
    EXPECT_EQ(call(first, "ValidateResumeData"), mvmplus::trueAtom);

    // A second opening of the course finds it, checks it and resumes.
    set(window, "CurrentSlide", mvmplus::nullObjectAtom);
    // Nothing is handed from the first course to this one, so what it knows must come from the
    // store. The window's slide was cleared above so that its return can be credited to the
    // resume.
    Atom second = course();
    EXPECT_EQ(get(second, "HasResumeData"), mvmplus::trueAtom);
    EXPECT_EQ(call(second, "ValidateResumeData"), mvmplus::trueAtom);
    Atom restored = resumeSlide(second, "s2");
    // The slide has index 2, the one written in the window record. A scene without that index
    // would leave the window empty.
    scene(second, { { 2, restored } }, "");
    // Having a text is not yet applying it: until ResumePlayer runs, the course counts as unseen.
    EXPECT_EQ(call(second, "GetViewed", { str("i2") }), mvmplus::falseAtom);
    setStatic("GlobalClock", fake({}, { { "Time", num(1234) } }));
    traces();
    call(second, "ResumePlayer", { mvmplus::trueAtom });
    Strings lines = traces();
    ASSERT_GE(lines.size(), 3u);
    // The order matters: the scenes are restored and the old windows closed before a slide is
    // played and given its history, so the closing cannot undo what was restored.
    EXPECT_EQ(lines[0], "SC") << "the scene gets its own text back";
    EXPECT_EQ(lines[1], "") << "the windows are closed";
    EXPECT_EQ(lines[2], history) << "then the slide gets its window's history";
    EXPECT_EQ(call(second, "GetViewed", { str("i2") }), mvmplus::trueAtom);
    // The index that was never viewed must not come back as viewed, which an all-or-nothing
    // restore would get wrong.
    EXPECT_EQ(call(second, "GetViewed", { str("i1") }), mvmplus::falseAtom);
    EXPECT_EQ(text(call(second, "GetVar", { str("score") })), "7");
    EXPECT_EQ(number(get(second, "m_listViewedActionLinks"), "lb"), 1);
    EXPECT_EQ(get(window, "CurrentSlide"), restored) << "the window's slide played again";
    EXPECT_EQ(get(second, "DisplayPlayer"), mvmplus::trueAtom) << "the slide reveals the course as it comes in";
    EXPECT_EQ(get(second, "m_bPlayerStarted"), mvmplus::trueAtom);
    EXPECT_EQ(number(second, "m_nCourseStartTime"), 1234) << "the course is started at the resume";
    // Empties the stored text, so that a later course under the same project id does not find it.
    call(store(), "SetValue", { str("resume"), str("") });
}

TEST_F(Resume, ALengthChunkThatDisagreesIsRefusedWithTheCorruptionTrace)
{
    Atom course = make(N::qxActionHandler);
    struct Case {
        const char* stored;
        bool valid;
    };
    // A text begins with its length chunk, a count of digits and then the length itself. In
    // 1a123456789 the 1 announces one digit, a is 10, and nine characters follow, so it is
    // refused; with ten it is valid. 10 promises nothing and has nothing, 19 promises nine and has
    // none, and an empty text has no length chunk at all.
    for (Case c : { Case { "1a123456789", false }, Case { "1a1234567890", true }, Case { "", false },
             Case { "10", true }, Case { "19", false } }) {
        SCOPED_TRACE(c.stored);
        call(course, "SetLMSResumeData", { str(c.stored) });
        traces();
        EXPECT_EQ(call(course, "ValidateResumeData") == mvmplus::trueAtom, c.valid);
        if (std::string(c.stored) == "1a123456789") {
            EXPECT_EQ(traces(),
                (Strings { "ERROR: Resume data is corrupted.  The course may have exceeded the LMS suspend data limit. "
                           "Expected: 10, Received: 9",
                    "DATA: 1a123456789" }));
        }
    }
    Atom fresh = make(N::qxActionHandler);
    call(fresh, "SetLMSResumeData", { str("") });
    EXPECT_EQ(get(fresh, "HasResumeData"), mvmplus::falseAtom) << "an empty text is no resume data";
    // HasResumeData says that a text is there, not that it is sound. The length check is left to
    // ValidateResumeData.
    call(fresh, "SetLMSResumeData", { str("x") });
    EXPECT_EQ(get(fresh, "HasResumeData"), mvmplus::trueAtom);
}

TEST_F(Resume, AWindowRecordNamingNoSlideOpensNothingAndTheNextStillApplies)
{
    // The local variable hides the helper of the same name, hence the call through this.
    Atom course = this->course();
    Atom other = fake({ "SetWindowControlVisible", "SetTitle", "AddHistorySlide" },
        { { "Id", str("w1") }, { "Open", mvmplus::trueAtom }, { "CurrentSlide", mvmplus::nullObjectAtom },
            { "WaitingSlide", mvmplus::nullObjectAtom }, { "IsStageObject", mvmplus::falseAtom } });
    // As the second window of the course it is number 1 in the records below.
    addWindow(manager, "w1", other);
    Atom target = resumeSlide(course, "s3");
    scene(course, { { 4, target } }, "");
    // Records: nothing in the frame; slide 4 in w1; slide 9 (none) and a window number the course lacks;
    // then viewed key 3 and link indexes 1 and 7 (past the list's end).
    std::string windows = windowRecord(0, "9", "") + windowRecord(1, reference(4, 0), "h")
        + windowRecord(1, reference(9, 0), "") + windowRecord(5, reference(4, 0), "");
    // Numbers take two digits, the lower one first: 30 is 3, and 1070 is 1 followed by 7. The two
    // empty chunks stand for the unchanged variables and the single scene. This course has no
    // quizzes or timers, so their pieces are absent.
    std::string rest = chunk("30") + chunk(windows) + chunk("") + chunk("") + chunk("1070");
    // The length counts everything after its own chunk. From here on, text is this string and
    // hides the helper of that name.
    std::string text = chunk(digits(rest.size())) + rest;
    call(course, "SetLMSResumeData", { str(text) });
    traces();
    // Applies the text directly, without the closing of windows and the start of the course that
    // ResumePlayer adds.
    call(course, "RestoreResumeData");
    // The third record also names w1, with a slide that the scene does not have. It must neither
    // empty the window nor replace the slide opened by the record before it.
    EXPECT_EQ(get(other, "CurrentSlide"), target);
    EXPECT_TRUE(mvmplus::atomIsNull(get(window, "CurrentSlide"))) << "the record of type 9 opened nothing";
    EXPECT_EQ(call(course, "GetViewed", { str("i3") }), mvmplus::trueAtom);
    EXPECT_EQ(number(get(course, "m_listViewedActionLinks"), "lb"), 1);
    Strings lines = traces();
    // An index past the end of the list is reported and skipped, while index 1 in the same chunk
    // is still applied.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARNING: The resume data names no action link at 7"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARNING: The resume data names no window at 5"), lines.end());
}

TEST_F(Resume, TheTextHoldsEachPieceInOrderAndSkipsKeysPastTwoDigits)
{
    Atom course = this->course();
    answering(manager, "GetResumeData", "");
    set(window, "CurrentSlide", slide("s1"));
    Atom sceneA = scene(course, {}, "AB");
    call(get(course, "m_arrQuizzes"), "push", { answering(fake({}), "GetResumeData", "Q") });
    set(course, "m_arrTimers", array({ answering(fake({}), "GetResumeData", "T") }));
    // Two digits in base 64 reach from 0 to 63 + 63 * 64 = 4095. Index 65 is 1 + 1 * 64 and is
    // written as 11; 4096 is the first number to need a third digit, and the link number 5000 lies
    // beyond it too.
    Atom viewed = get(course, "m_listViewTotalSlides");
    set(viewed, "i65", mvmplus::trueAtom);
    set(viewed, "i4096", mvmplus::trueAtom);
    set(get(course, "m_listViewedActionLinks"), "la", num(0));
    set(get(course, "m_listViewedActionLinks"), "far", num(5000));
    traces();
    // Without a scene named, the scenes are not asked for their text, so AB is missing from the
    // first result although the scene is registered.
    call(course, "UpdateResumeData", { mvmplus::nullObjectAtom });
    // Before the scene is named its chunk is the empty one.
    std::string pieces = chunk("11") + chunk("") + "0" + "0" + chunk("Q") + chunk("T") + chunk("00");
    EXPECT_EQ(text(get(course, "m_strResumeData")), chunk(digits(pieces.size())) + pieces)
        << "viewed 65 as two digits, the windows, the variables unchanged, the scene, quiz, timer and links";
    // (The device store of a test has no folder to save into and says so after these.)
    Strings lines = traces();
    // Keeps the first two lines. Had there been fewer, the list would be filled up with empty
    // lines and the comparison below would fail.
    lines.resize(2);
    EXPECT_EQ(lines,
        (Strings { "WARNING: The viewed slide 'i4096' cannot be kept in the resume data",
            "WARNING: The viewed action link 'far' cannot be kept in the resume data" }));
    call(course, "UpdateResumeData", { sceneA });
    // The scene's chunk stands directly before the quiz's, so this checks its place in the text as
    // well as its content.
    EXPECT_NE(text(get(course, "m_strResumeData")).find(chunk("AB") + chunk("Q")), std::string::npos);

    // Without a slide the text waits for the window's slide.
    set(window, "CurrentSlide", mvmplus::nullObjectAtom);
    set(window, "StoreResumeOnSlideSet", recorder());
    std::string kept = text(get(course, "m_strResumeData"));
    traces();
    call(course, "UpdateResumeData", { mvmplus::nullObjectAtom });
    // The empty line is the call of StoreResumeOnSlideSet: the window is asked to store later, and
    // until then the former text stays as it was.
    EXPECT_EQ(traces(), (Strings { "" }));
    EXPECT_EQ(text(get(course, "m_strResumeData")), kept);
    call(store(), "SetValue", { str("resume"), str("") });
}

TEST_F(Resume, AResetEmptiesTheTextResetsTheCourseAndPlaysTheSlide)
{
    Atom course = this->course();
    scene(course, {}, "");
    // Moves the variable away from its starting value of 1, so that the reset has something to
    // bring back.
    call(course, "SetVar", { str("score"), str("9") });
    // The store and the course get the same text by separate calls, which lets the checks below
    // tell the two copies apart.
    call(store(), "SetValue", { str("resume"), str("10") });
    call(course, "SetLMSResumeData", { str("10") });
    Atom start = resumeSlide(course, "s1");
    traces();
    call(course, "ResetStory", { str("s1") });
    EXPECT_EQ(traces().at(0), "") << "the scene is reset";
    EXPECT_EQ(text(call(course, "GetVar", { str("score") })), "1");
    EXPECT_EQ(text(get(course, "m_strResumeData")), "");
    EXPECT_EQ(text(call(store(), "GetValue", { str("resume") })), "10") << "the stored copy stays until the next save";
    EXPECT_EQ(get(window, "CurrentSlide"), start) << "the slide is played in the frame";
    // Unlike the reset, this reaches the stored copy as well.
    call(course, "ClearResumeData");
    EXPECT_EQ(text(call(store(), "GetValue", { str("resume") })), "");
}

// The jump and reset actions play their slides in the window they name.
TEST_F(Resume, TheJumpAndResetActionsPlayTheirSlidesInTheFrame)
{
    Atom course = this->course();
    scene(course, {}, "");
    Atom target = resumeSlide(course, "s2");
    Atom start = resumeSlide(course, "s1");
    // Parses one action from XML as a course would hold it, and routes the first entry of the list
    // with the course as its scope.
    auto route = [&](const std::string& actionXml) {
        Atom list = hold(read(N::qdActionList, ("<actions>" + actionXml + "</actions>").c_str()));
        call(get(course, "ActionRouter"), "RouteAction",
            { item(get(list, "actions"), 0), make(N::qxScopeInfo, { course }), mvmplus::nullObjectAtom });
    };
    // The jump goes to s2 first, so the reset below has to replace a different slide in the frame
    // and cannot pass on a slide that was already there.
    route("<gotoplay window='_frame' wndtype='normal'><objref type='string' value='s2'/></gotoplay>");
    EXPECT_EQ(get(window, "CurrentSlide"), target);
    route("<reset_player startslideid='s1'/>");
    EXPECT_EQ(get(window, "CurrentSlide"), start) << "the reset plays its start slide in the frame";
}

} // namespace
} // namespace tapestry

// The bar's timeline controls: the seek bar over the engine's timeline (its texts, its per-frame
// refresh while the timeline plays, seeking by finger, the lock and the read-only option) and the
// timer display with its clock, formats and list of timers, also as the frame shows it.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/frame/Ids/iosEventLayout.h"
#include "generated/courseplayer/frame/Ids/iosPausePlay.h"
#include "generated/courseplayer/frame/Ids/iosSeekbar.h"
#include "generated/courseplayer/frame/Ids/iosTimer.h"
#include "generated/courseplayer/frame/iosFrame.h"
#include "generated/courseplayer/frame/iosTimer.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/MethodClosure.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

namespace compiled = mvmplus::courseplayer::compiled;
using C = FrameXml;

class TimelineControlsTest : public FrameTest {
protected:
    TimelineControlsTest()
    {
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        frame = newFrame();
        set(frame, "width", num(1024));
        set(frame, "height", num(768));
    }
    // Stores one option group in the frame's option manager and sends no change event itself. A
    // control built afterwards reads the new values; one that already listens for changes must be
    // told separately, as the read-only test does.
    void options(const std::string& group, const std::string& content)
    {
        FrameXml xml;
        xml.optionGroup(group, content);
        call(get(frame, "OptionManager"), "SetXMLData",
            { firstChild(hold(this->xml(xml.str().c_str())), "control_options") });
    }
    // Turns a script exception into a test failure that carries the exception's text. The text is
    // fetched only when something was thrown, because a null result has no atom to read.
    mvmplus::Exception* quietly(const std::function<void()>& body)
    {
        mvmplus::Exception* thrown = thrownBy(body);
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
        return thrown;
    }

    mvmplus::MethodFrame running { core.get(), rootedCodeContext(11) };
    Atom frame;
};

// ---- the seek bar ----

class SeekbarTest : public TimelineControlsTest {
protected:
    SeekbarTest()
    {
        // The engine's timeline speaks for its current slide, a stand-in that records seeks and plays.
        slide = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        seeks = array({});
        slideState(10000, 0, false);
        set(slide, "AnimationsPlaying", mvmplus::falseAtom);
        set(slide, "SeekSlide", function([this](int32_t argc, Atom* argv) {
            // Slot 0 of the arguments is the receiver and is not counted in argc, so the position
            // sought is in slot 1.
            if (argc >= 1)
                call(seeks, "push", { argv[1] });
            return mvmplus::undefinedAtom;
        }));
        set(slide, "PlayTimeline", function([this](int32_t, Atom*) {
            ++plays;
            return mvmplus::undefinedAtom;
        }));
        set(slide, "PauseSlideAnimations", function([this](int32_t, Atom*) {
            ++pauses;
            return mvmplus::undefinedAtom;
        }));
        timeline = makeCourse(N::qxTimelineManager, {});
        set(timeline, "m_oCurrentSlide", slide);
    }
    // Changes the values silently. Until a timeline event, an enterFrame or UpdateTime follows,
    // the bar goes on showing the earlier state.
    void slideState(double duration, double playHead, bool playing)
    {
        set(slide, "Duration", num(duration));
        set(slide, "PlayHeadTime", num(playHead));
        set(slide, "TimelinePlaying", mvmplus::booleanAtom(playing));
    }
    // The width has to be set before Redraw, which lays out the track: 374 points give a track 360
    // points long, the number the seek positions below are worked out from.
    Atom seekbar(Atom pausePlay = mvmplus::nullObjectAtom)
    {
        Atom made = makeCourse(N::iosSeekbar, { frame, timeline, pausePlay });
        set(made, "width", num(374));
        call(made, "Redraw");
        return made;
    }
    // The finger at `x` points from the track's left end (the seek bar sits at the stage's origin).
    void finger(Atom bar, double x)
    {
        // The pointer is kept in twentieths of a point, hence the factor 20; the cast drops a
        // smaller fraction. Moving the pointer sends no event, so a press or a Scrubbing call must
        // follow before the bar notices.
        player.pointerSettings().stageX = static_cast<int32_t>((number(bar, "m_nBarXPos") + x) * 20);
    }
    std::vector<double> sought()
    {
        std::vector<double> out;
        for (uint32_t i = 0; i < count(seeks); ++i)
            out.push_back(mvmplus::atomToNumber(mvmplus::atomObject(seeks)->getUintProperty(i)));
        return out;
    }
    std::string elapsedText(Atom bar) { return text(get(get(bar, "m_spSlideTime"), "Text")); }
    std::string remainingText(Atom bar) { return text(get(get(bar, "m_spRemainingTime"), "Text")); }
    // The event carries no position. The bar takes it from the pointer settings, so finger() comes
    // first.
    void press(Atom bar)
    {
        call(get(bar, "m_spClickArea"), "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom("mouseDown") }) });
    }
    bool listens(Atom target, const char* type)
    {
        return boolean(call(target, "hasEventListener", { stringAtom(type) }));
    }

    Atom slide;
    Atom seeks;
    Atom timeline;
    int plays = 0;
    int pauses = 0;
};

// Elapsed time drops the started second and the remaining time makes up the rest: at 4001 of 5000
// ms that is 4 s and 1 s, at 999 of 10000 ms it is 0 s and 10 s. The hour appears once it is
// needed, as 3723 s is 1:02:03. The largest signed 32-bit duration is not shown as a length, which
// would be some 596 hours, but as the fixed pair 0:00 and -0:05.
TEST_F(SeekbarTest, TheTextsShowElapsedAndRemainingTimes)
{
    struct Case {
        double duration;
        double playHead;
        const char* elapsed;
        const char* remaining;
    };
    const Case cases[] = {
        { 5000, 5000, "0:05", "0:00" },
        { 5000, 4001, "0:04", "-0:01" },
        { 5000, 4999, "0:04", "-0:01" },
        { 10000, 999, "0:00", "-0:10" },
        { 3723000, 3723000, "1:02:03", "0:00" },
        { 2147483647, 1000, "0:00", "-0:05" },
    };
    Atom bar = seekbar();
    for (const Case& c : cases) {
        slideState(c.duration, c.playHead, false);
        quietly([&] { call(bar, "UpdateTime", { mvmplus::nullObjectAtom }); });
        EXPECT_EQ(elapsedText(bar), c.elapsed) << c.duration << " " << c.playHead;
        EXPECT_EQ(remainingText(bar), c.remaining) << c.duration << " " << c.playHead;
        // The text's right edge stays 15 points before the track however wide the text is, so x
        // has to be recomputed from the new text's width.
        EXPECT_EQ(number(get(bar, "m_spSlideTime"), "x"),
            number(bar, "m_nBarXPos") - (number(get(bar, "m_spSlideTime"), "TextWidth") + 15))
            << "right-aligned before the track";
    }
    // The blue bar slides under its fixed mask with the share played.
    double maskWidth = number(get(bar, "m_shStatusMask"), "width");
    EXPECT_EQ(maskWidth, number(bar, "m_nBarWidth") + 2);
    slideState(10000, 2500, false);
    call(bar, "UpdateTime", { mvmplus::nullObjectAtom });
    // At 2500 of 10000 ms a quarter is played, so the bar still lies three quarters of the mask's
    // width to the left: 0.75 x 362 = 271.5 points.
    EXPECT_DOUBLE_EQ(number(get(bar, "m_shSeekBg"), "x"), number(bar, "m_nBarXPos") - 0.75 * maskWidth);
    EXPECT_EQ(number(bar, "m_nBarWidth"), 360);
    EXPECT_EQ(number(bar, "height"), 12);
}

// Changing the slide's values is not enough to start or stop the per-frame refresh; the bar looks
// at the playing state again when a timeline event arrives. The test starts the refresh with one
// event type and stops it with the other, so both have to be handled.
TEST_F(SeekbarTest, ItFollowsTheTimelineEveryFrameOnlyWhileItPlaysAndKeepsPausePlayInStep)
{
    Atom pausePlay = makeCourse(N::iosPausePlay, { frame });
    Atom bar = seekbar(pausePlay);
    EXPECT_FALSE(listens(bar, "enterFrame")) << "a paused timeline";
    slideState(10000, 3000, true);
    call(timeline, "dispatchEvent", { event("qx_update_timeline") });
    EXPECT_TRUE(listens(bar, "enterFrame"));
    EXPECT_TRUE(flag(pausePlay, "Playing")) << "the icon follows the timeline";
    set(slide, "PlayHeadTime", num(4000));
    // The play head moved without a timeline event, so the new text can only come from the
    // enterFrame handler.
    call(bar, "dispatchEvent", { event("enterFrame") });
    EXPECT_EQ(elapsedText(bar), "0:04");
    slideState(10000, 4000, false);
    call(timeline, "dispatchEvent", { event("qx_timeline_changed") });
    EXPECT_FALSE(listens(bar, "enterFrame"));
    EXPECT_FALSE(flag(pausePlay, "Playing"));
}

TEST_F(SeekbarTest, AFingerSeeksOncePerNewPositionEvenPastTheEnds)
{
    Atom bar = seekbar();
    slideState(10000, 0, true);
    // The timeline must be playing before the press, because the press notes that state in
    // m_bSeekPlaying and the end of the scrub decides by it whether to play again.
    call(timeline, "dispatchEvent", { event("qx_update_timeline") });
    finger(bar, 90);
    press(bar);
    EXPECT_EQ(sought(), (std::vector<double> { 10000 * 90 / 360.0 })) << "a tap seeks at once";
    EXPECT_TRUE(flag(bar, "m_bSeekPlaying"));

    // A still finger seeks nothing more; the display still follows the playing timeline.
    set(slide, "PlayHeadTime", num(6000));
    // The pointer has not moved since the press, so this call must not add a second seek at 2500.
    call(bar, "Scrubbing", { mvmplus::nullObjectAtom });
    call(bar, "dispatchEvent", { event("enterFrame") });
    EXPECT_EQ(sought().size(), 1u);
    EXPECT_EQ(elapsedText(bar), "0:06");

    // Positions outside the track are passed on unclamped: -36 / 360 x 10000 = -1000 and 396 / 360
    // x 10000 = 11000.
    finger(bar, -36);
    call(bar, "Scrubbing", { mvmplus::nullObjectAtom });
    finger(bar, 396);
    call(bar, "Scrubbing", { mvmplus::nullObjectAtom });
    EXPECT_EQ(sought(), (std::vector<double> { 2500, -1000, 11000 }));

    call(bar, "EndScrub", { mvmplus::nullObjectAtom });
    EXPECT_EQ(plays, 1) << "it was playing when the scrub began";
    // A second end without a new press must not start the timeline again.
    call(bar, "EndScrub", { mvmplus::nullObjectAtom });
    EXPECT_EQ(plays, 1);
}

TEST_F(SeekbarTest, ALockedSlideShowsTheLockAndSeeksNothing)
{
    Atom handler = makeCourse(N::qxActionHandler, {});
    Atom scene = makeCourse(
        N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("scene1") });
    Atom locked
        = makeCourse(N::qxSlide, { handler, hold(read(N::qdSlide, "<slide id='s1' slidelock='true'/>")), scene });
    answer(frame, "wg_frm_current_slide", locked);
    Atom shown = array({});
    set(cls(N::iosError), "Shown", shown);
    Atom bar = seekbar();
    set(slide, "AnimationsPlaying", mvmplus::trueAtom);
    // Animations are marked as playing before the press, so a pause would be counted if the lock
    // were checked too late.
    finger(bar, 100);
    press(bar);
    EXPECT_TRUE(sought().empty());
    EXPECT_EQ(pauses, 0) << "the timeline is not touched";
    ASSERT_EQ(count(shown), 1u);
    EXPECT_EQ(number(mvmplus::atomObject(shown)->getUintProperty(0), "id"), 11);
    set(locked, "m_bSlideLock", mvmplus::falseAtom);
    // The pointer is where it was, so the cleared lock is the one difference between this press
    // and the refused one.
    press(bar);
    EXPECT_EQ(sought().size(), 1u);
    EXPECT_EQ(pauses, 1) << "playing animations pause for the scrub";
}

TEST_F(SeekbarTest, TheReadOnlyOptionTurnsTouchOffAndBackOn)
{
    options("controls", C::option("seekbar", "true", C::option("readonly", "true")));
    Atom bar = seekbar();
    EXPECT_FALSE(listens(get(bar, "m_spClickArea"), "mouseDown"));
    // The bar reads the option when it is built and again on this event, so each later change of
    // the options is followed by it.
    auto changed = [&] {
        call(get(frame, "OptionManager"), "dispatchEvent",
            { makeCourse(
                N::iosEventLayout, { stringAtom("ios_options_changed"), mvmplus::falseAtom, mvmplus::falseAtom }) });
    };
    options("controls", C::option("seekbar", "true", C::option("readonly", "false")));
    changed();
    EXPECT_TRUE(listens(get(bar, "m_spClickArea"), "mouseDown"));
    options("controls", C::option("seekbar", "true", C::option("readonly", "true")));
    changed();
    EXPECT_FALSE(listens(get(bar, "m_spClickArea"), "mouseDown"));
}

// ---- the timer display ----

// Course timers come from the engine already of the timer interface; the tests hand the bodies a
// dynamic stand-in directly, past the script's type check.
class TimerTest : public TimelineControlsTest {
protected:
    Atom timer(double elapsed, double duration)
    {
        Atom made = hold(construct(mvmplus::api::ClassNumber::MovieClip));
        set(made, "ElapsedTime", num(elapsed));
        set(made, "Duration", num(duration));
        return made;
    }
    // A compiled body called directly needs the environment that a script call would supply; it is
    // taken from the object's own method closure. The cast is unchecked, so the name must be that
    // of a method.
    mvmplus::MethodEnv* bodyEnv(Atom object, const char* method)
    {
        return static_cast<mvmplus::MethodClosure*>(mvmplus::atomObject(get(object, method)))->env();
    }
    SpriteObject* sprite(Atom object) { return static_cast<SpriteObject*>(mvmplus::atomObject(object)); }
    void add(Atom display, Atom t)
    {
        quietly([&] {
            compiled::iosTimer_AddTimer(sprite(display), mvmplus::atomObject(t), bodyEnv(display, "AddTimer"));
        });
    }
    void remove(Atom display, Atom t)
    {
        quietly([&] {
            compiled::iosTimer_RemoveTimer(sprite(display), mvmplus::atomObject(t), bodyEnv(display, "RemoveTimer"));
        });
    }
    // Goes through the frame's own AddTimer, which creates and places the display, whereas add()
    // above works on a display the test made itself.
    void frameAdd(Atom t)
    {
        quietly(
            [&] { compiled::iosFrame_AddTimer(sprite(frame), mvmplus::atomObject(t), bodyEnv(frame, "AddTimer")); });
    }
    void frameRemove(Atom t)
    {
        quietly([&] {
            compiled::iosFrame_RemoveTimer(sprite(frame), mvmplus::atomObject(t), bodyEnv(frame, "RemoveTimer"));
        });
    }
    Atom display() { return makeCourse(N::iosTimer, { frame }); }
    // Runs the update by hand and then reads the text. An update may leave the text alone, so the
    // result can be that of an earlier call.
    std::string shown(Atom d)
    {
        call(d, "UpdateTimer", { mvmplus::nullObjectAtom });
        return text(get(get(d, "m_spTime"), "Text"));
    }
};

// 62500 ms count as 62 whole seconds, so 1:02 is elapsed and 120 - 62 = 58 s remain. Format names
// are case-sensitive, and an unknown one such as "Elapsed" gives an empty text, like "none".
TEST_F(TimerTest, TheTimeIsWrittenInTheFormatOfTheOptions)
{
    struct Case {
        const char* format;
        const char* text;
    };
    const Case cases[] = { { "remaining", "0:58" }, { "totalelapsed", "1:02 / 2:00" }, { "elapsed", "1:02" },
        { "none", "" }, { "", "" }, { "Elapsed", "" } };
    for (const Case& c : cases) {
        options("sidebaroptions", C::option("time_enabled", "true", C::option("time_format", c.format)));
        Atom d = display();
        add(d, timer(62500, 120000));
        EXPECT_EQ(shown(d), c.text) << c.format;
    }
    // Within the same second a change of format waits for the next second.
    Atom d = display();
    Atom t = timer(62500, 120000);
    add(d, t);
    // The last case's format, "Elapsed", is still in force here, hence the empty text.
    EXPECT_EQ(shown(d), "");
    options("sidebaroptions", C::option("time_enabled", "true", C::option("time_format", "elapsed")));
    set(t, "ElapsedTime", num(62900));
    // 62900 ms is still second 62, so the text is not rewritten although the format is now a valid
    // one.
    EXPECT_EQ(shown(d), "");
    set(t, "ElapsedTime", num(63000));
    EXPECT_EQ(shown(d), "1:03");
}

// The clock is 16 points across. A quarter of the time fills one quadrant, 8 x 8, and half fills
// one side, 8 x 16. The tolerance leaves room for the drawn curve.
TEST_F(TimerTest, TheYellowSectorCoversTheElapsedShareAndAllOfTheClockAtBothEnds)
{
    struct Case {
        double elapsed;
        double duration;
        double width;
        double height;
    };
    const Case cases[] = {
        { 0, 60000, 16, 16 },
        { 60000, 60000, 16, 16 },
        { 15000, 60000, 8, 8 },
        { 30000, 60000, 8, 16 },
        { 1000, 0, 16, 16 }, // no duration: the full clock
        { 0, 0, 16, 16 },
    };
    for (const Case& c : cases) {
        Atom d = display();
        add(d, timer(c.elapsed, c.duration));
        call(d, "UpdateTimer", { mvmplus::nullObjectAtom });
        Atom sector = get(d, "m_spElapsed");
        Atom bounds = call(sector, "getBounds", { sector });
        EXPECT_NEAR(number(bounds, "width"), c.width, 0.1) << c.elapsed << " of " << c.duration;
        EXPECT_NEAR(number(bounds, "height"), c.height, 0.1) << c.elapsed << " of " << c.duration;
    }
}

// Timers are told apart by identity, so adding the same one twice counts once and removing a fresh
// object with other times does nothing. When the newest goes, the one added before it is shown
// again.
TEST_F(TimerTest, TheLastTimerAddedIsShownAndEachIsRegisteredOnce)
{
    options("sidebaroptions", C::option("time_enabled", "true", C::option("time_format", "elapsed")));
    Atom d = display();
    Atom first = timer(5000, 60000);
    Atom second = timer(7000, 60000);
    add(d, first);
    add(d, first);
    EXPECT_EQ(number(d, "TimerCount"), 1);
    add(d, second);
    EXPECT_EQ(shown(d), "0:07");
    remove(d, timer(1, 2));
    EXPECT_EQ(number(d, "TimerCount"), 2) << "not registered: nothing changes";
    remove(d, second);
    EXPECT_EQ(shown(d), "0:05");
    remove(d, first);
    EXPECT_EQ(number(d, "TimerCount"), 0);
    EXPECT_EQ(shown(d), "0:05") << "an empty list draws nothing new";
}

TEST_F(TimerTest, TheFrameShowsTheDisplayWhileTimersAreAdded)
{
    Atom first = timer(0, 1000);
    Atom second = timer(0, 1000);
    frameAdd(first);
    Atom d = get(frame, "m_spTimer");
    ASSERT_NE(d, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(d, "parent"), frame);
    EXPECT_EQ(number(d, "x"), 1024 - (20 + 10)) << "the right end of the top bar";
    // Centres a height of 20 in 45 and lifts it by 2: 12.5 - 2 = 10.5.
    EXPECT_EQ(number(d, "y"), (45 - 20) * 0.5 - 2);
    set(d, "x", num(500));
    frameAdd(second);
    EXPECT_EQ(number(d, "x"), 500) << "a second timer does not move the display";
    EXPECT_EQ(get(frame, "m_spTimer"), d);
    frameRemove(second);
    EXPECT_EQ(get(d, "parent"), frame);
    frameRemove(first);
    EXPECT_EQ(get(d, "parent"), mvmplus::nullObjectAtom) << "the last timer takes it off";

    // With the sidebar on the right the display stays at x 0.
    Atom other = newFrame();
    // The helpers work on the fixture's frame, so the new one is swapped in. Its sidebar side must
    // be set before the first timer is added, since that is when the display is placed.
    std::swap(frame, other);
    set(frame, "width", num(1024));
    set(frame, "m_strSidebarPos", stringAtom("right"));
    frameAdd(first);
    EXPECT_EQ(number(get(frame, "m_spTimer"), "x"), 0);
}

} // namespace
} // namespace tapestry::test

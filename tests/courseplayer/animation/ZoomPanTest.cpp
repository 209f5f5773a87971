// Zoom and pan: the slide's zoom animator on a shown slide (the eased transform with the centring
// offsets, the end, steps before the trigger, the zoom area asked for past a tenth of the eased
// progress, the mask over the slide's area, waiting for a parent), its event, and the bridge over a
// movie of 30 frames whose zoom region variables and frame functions the test sets.

#include "generated/courseplayer/animation/Ids/qxZoomPan.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanBridge.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanEvent.h"
#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/animation/TimelineClips.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class ZoomPanTest : public WithVisualWindows<SlideTest> {
protected:
    ZoomPanTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        container = plainSprite();
        // The container goes on the stage before the window is made around it, so slides shown in
        // that window are on the display list.
        call(stageNode->toAtom(), "addChild", { container });
        window = slideWindow(720, 540, false, container, "_frame");
    }
    Atom unshown(int width, int height)
    {
        // The counter gives each slide its own id, so that several can be made in one test.
        Atom s = slide("<slide id='s" + std::to_string(++made) + "' width='" + std::to_string(width) + "' height='"
            + std::to_string(height) + "'><timeline duration='9000'/></slide>");
        call(s, "InitSlideObjectData");
        return s;
    }
    // A slide of the frame window (720 x 540), shown.
    Atom shown(int width, int height)
    {
        Atom s = unshown(width, height);
        set(s, "WindowId", stringAtom("_frame"));
        // The slide is first given the window's name, _frame, and then shown in that same window.
        call(s, "ShowSlide", { mvmplus::nullObjectAtom, window, mvmplus::falseAtom });
        return s;
    }
    // The slide's zoom of `area` from `last`, triggered at `start` on the timeline when the clock
    // reads `clock`, with the slide's background replaced by one that writes the zoom areas asked for.
    Atom zoomed(Atom s, const std::string& last, const std::string& area, int duration, int clock)
    {
        Atom background = plainObject();
        set(background, "FadeInZoomBg", function([this](int32_t, Atom*) {
            // Records the clock reading of each request. The value comes from the fixture's
            // member, so it has to be set before the zoom is stepped.
            areas.push_back(now);
            return mvmplus::undefinedAtom;
        }));
        set(s, "m_spBg", background);
        // The clock is set before ZoomPan is called because its reading at that moment becomes the
        // zoom's start; later steps are measured from it.
        advance(clock);
        now = clock;
        Atom action
            = data(N::qdActZoomPan, "<zoompan " + last + " " + area + " duration='" + std::to_string(duration) + "'/>");
        call(s, "ZoomPan", { action, makeCourse(N::qxEventInfo, { mvmplus::trueAtom, num(0), num(0), num(-1) }) });
        // The slide creates the animator itself while handling ZoomPan, so it is read back from
        // the slide's member for the tests to step directly.
        return get(s, "m_oZoomPan");
    }
    // One step at `time`: "x,y,sx,sy" of the slide, "done" when the step ends the zoom.
    std::string step(Atom s, Atom z, double time)
    {
        // The time is an absolute clock reading and may lie before the trigger. It is copied to
        // the member before the step so that a zoom area request made during the step is recorded
        // with the right time.
        advance(time);
        now = time;
        bool done = call(z, "StepAnimation") == mvmplus::trueAtom;
        // The buffer is ample: %g writes at most 13 characters for a double, so four numbers,
        // three commas and the ending need about 60.
        char line[96];
        std::snprintf(line, sizeof line, "%g,%g,%g,%g%s", number(s, "x"), number(s, "y"), number(s, "scaleX"),
            number(s, "scaleY"), done ? " done" : "");
        return line;
    }

    // Declared before the display list, which is built with its address. Members are destroyed in
    // reverse order, so the host also outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom container = mvmplus::nullObjectAtom;
    Atom window = mvmplus::nullObjectAtom;
    int made = 0;
    double now = 0;
    std::vector<double> areas;
};

TEST_F(ZoomPanTest, AZoomFromTheWholeSlideToItsCentreQuarterEndsAtScaleTwoWithTheCentringOffsets)
{
    // A 640 x 480 slide in a 720 x 540 window: centring offsets (40, 30).
    Atom s = shown(640, 480);
    // The target is 320 x 240 of a 640 x 480 slide, so the scale is 640 / 320 = 2. Its corner
    // (160, 120) is doubled and negated to (-320, -240) before the centring offsets are added.
    Atom z = zoomed(s, "lastx='0' lasty='0' lastwidth='640' lastheight='480'",
        "xpos='160' ypos='120' width='320' height='240'", 1000, 5000);
    Atom complete = plainObject();
    set(complete, "count", num(0));
    // The listener captures the script object by value but reaches the same object, so its count
    // can be checked afterwards.
    call(z, "addEventListener", { stringAtom("qx_animate_complete"), function([this, complete](int32_t, Atom*) {
                                     set(complete, "count", num(number(complete, "count") + 1));
                                     return mvmplus::undefinedAtom;
                                 }) });

    EXPECT_EQ(step(s, z, 4000), "40,30,1,1") << "a step before the trigger keeps progress 0";
    EXPECT_EQ(step(s, z, 5000), "40,30,1,1");
    // (0.5)^3 = 0.125 of the way.
    EXPECT_EQ(step(s, z, 5500), "0,0,1.125,1.125");
    EXPECT_EQ(step(s, z, 6000), "-280,-210,2,2 done") << "(-320, -240) plus the centring offsets";
    EXPECT_EQ(number(complete, "count"), 1);
    EXPECT_EQ(step(s, z, 9000), "-280,-210,2,2 done");

    // The zoom area: first asked for once the eased progress passes 0.1 (0.46^3 < 0.1 < 0.47^3),
    // then at every step.
    areas.clear();
    z = zoomed(s, "lastx='0' lasty='0' lastwidth='640' lastheight='480'",
        "xpos='160' ypos='120' width='320' height='240'", 1000, 10000);
    for (double t : { 10000.0, 10300.0, 10460.0, 10470.0, 10800.0 })
        step(s, z, t);
    // Steps at 0, 30 and 46 percent of the time ask for nothing, since 0.46 cubed is about 0.097.
    // At 47 percent it is about 0.104, and from there both remaining steps ask.
    EXPECT_EQ(areas, (std::vector<double> { 10470, 10800 }));
}

TEST_F(ZoomPanTest, ADurationOfZeroEndsOnTheFirstStepAndTheMaskCoversTheSlidesArea)
{
    Atom s = shown(640, 480);
    // The call returns the collected traces and empties them, so only the mask's own trace remains
    // for the check below.
    traces();
    Atom z = zoomed(s, "lastx='0' lasty='0' lastwidth='640' lastheight='480'",
        "xpos='0' ypos='0' width='320' height='240'", 0, 2000);
    // A zero duration puts the slide at its target at once. The area starts at (0, 0), so only the
    // scale changes and the position stays at the centring offsets.
    EXPECT_EQ(step(s, z, 2000), "40,30,2,2 done");
    Atom mask = get(s, "mask");
    ASSERT_NE(mask, mvmplus::nullObjectAtom);
    // The mask is a sibling of the slide, not its child, so the zoom does not scale it: it stays
    // 640 x 480 at (40, 30) while the slide inside it doubles.
    EXPECT_EQ(get(mask, "parent"), get(s, "parent"));
    EXPECT_EQ(number(mask, "x"), 40);
    EXPECT_EQ(number(mask, "y"), 30);
    EXPECT_EQ(number(mask, "width"), 640);
    EXPECT_EQ(number(mask, "height"), 480);
    EXPECT_EQ(traces(), (Strings { "UpdateMask: (x=40, y=30, w=640, h=480)" }));
    step(s, z, 2100);
    call(z, "UpdateMask", { mvmplus::falseAtom });
    EXPECT_EQ(traces(), Strings {}) << "an unchanged rectangle is not drawn again";

    // Destroying the animator undoes the mask on both sides, as the slide's mask and as a child of
    // the parent, and lets go of the target.
    call(z, "Destroy");
    EXPECT_EQ(get(s, "mask"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(mask, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(z, "Target"), mvmplus::nullObjectAtom);
}

TEST_F(ZoomPanTest, ASlideWithoutAParentGetsItsMaskWhenItIsAdded)
{
    Atom s = unshown(720, 540);
    set(s, "DisplayRect", rectangle(720, 540));
    Atom z = makeCourse(N::qxZoomPan, { s });
    set(z, "Duration", num(0));
    traces();
    // The zoom itself finishes without a parent. Only the mask has to wait, since it needs a
    // parent to be added to.
    EXPECT_EQ(call(z, "StepAnimation"), mvmplus::trueAtom);
    EXPECT_EQ(get(s, "mask"), mvmplus::nullObjectAtom);
    call(container, "addChild", { s });
    Atom mask = get(s, "mask");
    ASSERT_NE(mask, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(mask, "parent"), container);
    EXPECT_EQ(traces(), (Strings { "UpdateMask: (x=0, y=0, w=720, h=540)" }));
    // Removing and adding the slide again would draw and trace a second mask if the listener were
    // still attached.
    call(container, "removeChild", { s });
    call(container, "addChild", { s });
    EXPECT_EQ(traces(), Strings {}) << "the retry listener is gone once the mask is drawn";
}

TEST_F(ZoomPanTest, PausingIsRefusedWhileTheTimelineDrivesTheZoom)
{
    Atom z = makeCourse(N::qxZoomPan, { plainObject() });
    set(z, "Duration", num(1000));
    advance(100);
    set(z, "TimelineAnimating", mvmplus::trueAtom);
    call(z, "PauseAnimation");
    EXPECT_FALSE(flag(z, "Paused"));
    set(z, "TimelineAnimating", mvmplus::falseAtom);
    call(z, "PauseAnimation");
    EXPECT_TRUE(flag(z, "Paused"));
    advance(700);
    call(z, "ResumeAnimation");
    EXPECT_FALSE(flag(z, "Paused"));
    // Resuming moves the start so that the time already played is kept: 700 - 100 = 600. The
    // paused 600 ms do not count as progress.
    EXPECT_EQ(number(z, "StartTime"), 600) << "the 100 ms before the pause kept";
}

// The values follow the event type in the order x, y, x scale, y scale. Four different numbers are
// used so that any swap in the constructor or in the copy would show.
TEST_F(ZoomPanTest, TheEventCarriesPositionAndScaleThroughItsCopy)
{
    Atom e = makeCourse(N::qxZoomPanEvent, { stringAtom("qx_evt_zoom_pan"), num(12), num(-7), num(2.5), num(0.5) });
    Atom copy = call(e, "clone");
    for (Atom event : { e, copy }) {
        EXPECT_EQ(number(event, "XPos"), 12);
        EXPECT_EQ(number(event, "YPos"), -7);
        EXPECT_EQ(number(event, "XScale"), 2.5);
        EXPECT_EQ(number(event, "YScale"), 0.5);
        EXPECT_FALSE(flag(event, "bubbles"));
    }
    EXPECT_EQ(text(call(copy, "toString")),
        "[qxZoomPanEvent type=\"qx_evt_zoom_pan\" XPos=12 YPos=-7 XScale=2.5 YScale=0.5 bubbles=false "
        "cancelable=false eventPhase=2]");
}

// ---- the bridge ----

class ZoomPanBridgeTest : public ZoomPanTest {
protected:
    // A movie of 30 frames (640 x 480) with regions 5-10 and 15-20; frame functions set the shown area.
    void SetUp() override
    {
        // The movie stands in for one with two zoom regions. Its variables and frame functions
        // have to be in place before a test builds the bridge, which reads the regions at
        // construction.
        movie = clips.clip(&player, toplevel, 30);
        hold(movie->toAtom());
        Atom m = movie->toAtom();
        set(m, "ZoomPan_Start", stringAtom("5,15"));
        set(m, "ZoomPan_End", stringAtom("10,20"));
        // Starts with the full 640 x 480 view, which the bridge reports as position 0,0 and scale
        // 1,1.
        area(0, 0, 640, 480);
        // Only these frames have a function. Others, such as 8, 16 and 21, are left without one on
        // purpose, so that the bridge's trace for them can be checked.
        for (int frame : { 5, 6, 7, 11, 15 })
            set(m, ("frame" + std::to_string(frame)).c_str(), function([this, frame](int32_t, Atom* argv) {
                EXPECT_EQ(argv[0], movie->toAtom()) << "called on the movie";
                // Frame 11 is the one after the first region's end, 10, and its function puts the
                // full view back. The other functions encode their frame number in x and y, so the
                // values sent show which one ran.
                if (frame == 11)
                    area(0, 0, 640, 480);
                else
                    area(frame * 10, frame, 320, frame == 15 ? 0 : 240);
                return mvmplus::undefinedAtom;
            }));
        owner = plainSprite();
        // Keeps each event the bridge sends through its owner as one line of text; argv[1] is the
        // event.
        call(owner, "addEventListener", { stringAtom("qx_evt_zoom_pan"), function([this](int32_t, Atom* argv) {
                                             char line[64];
                                             std::snprintf(line, sizeof line, "%g,%g,%g,%g", number(argv[1], "XPos"),
                                                 number(argv[1], "YPos"), number(argv[1], "XScale"),
                                                 number(argv[1], "YScale"));
                                             sent.push_back(line);
                                             return mvmplus::undefinedAtom;
                                         }) });
    }
    // Only sets the movie's variables. Nothing is sent until the bridge next reads them.
    void area(double x, double y, double w, double h)
    {
        Atom m = movie->toAtom();
        set(m, "ZoomPan_XPos", num(x));
        set(m, "ZoomPan_YPos", num(y));
        set(m, "ZoomPan_Width", num(w));
        set(m, "ZoomPan_Height", num(h));
    }
    // The last two arguments are the full view's size, which the area's size divides to give the
    // scale: 640 / 320 = 2 and 480 / 240 = 2.
    Atom bridge() { return makeCourse(N::qxZoomPanBridge, { owner, movie->toAtom(), num(640), num(480) }); }
    // Moves the movie and sends nothing by itself. The tests then run the frame script or dispatch
    // enterFrame, so each update is triggered in plain sight.
    void at(int frame) { movie->gotoFrame(num(frame), nullptr, false); }
    Strings drained()
    {
        Strings out;
        // Swapping empties the list, so each check sees only what was sent since the previous one.
        out.swap(sent);
        return out;
    }

    TimelineClips clips;
    MovieClipObject* movie = nullptr;
    Atom owner = mvmplus::nullObjectAtom;
    Strings sent;
};

TEST_F(ZoomPanBridgeTest, RegionStartsAndTheFrameAfterEachEndGetTheFrameScripts)
{
    hold(bridge());
    // Script indexes count from 0 and frames from 1. The region starts 5 and 15 are used as
    // indexes directly, while the ends 10 and 20 are raised by one to 11 and 21.
    for (int index : { 5, 11, 15, 21 })
        EXPECT_NE(movie->frameScriptFor(index), nullptr) << index;
    for (int index : { 4, 6, 10, 20, 22 })
        EXPECT_EQ(movie->frameScriptFor(index), nullptr) << index;

    // Index 5 (frame 6) starts following the region; index 11 (frame 12) ends it with the values of
    // the end frame's function.
    at(6);
    movie->runFrameScript(5);
    EXPECT_EQ(drained(), (Strings { "60,6,2,2" }));
    at(7);
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), (Strings { "70,7,2,2" }));
    at(12);
    movie->runFrameScript(11);
    EXPECT_EQ(drained(), (Strings { "0,0,1,1" }));
    // The end script has also removed the enterFrame listener, so later frames send nothing.
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), Strings {});
}

TEST_F(ZoomPanBridgeTest, TheBridgeFollowsARegionFrameByFrameAndLeavesItAtItsEnd)
{
    Atom b = bridge();
    // Discards whatever was traced before this point, so that the trace checks below see only the
    // missing frame functions.
    traces();
    call(b, "UpdateZoomPan", { num(1) });
    EXPECT_EQ(drained(), (Strings { "0,0,1,1" })) << "before the first start: the full view";

    at(5);
    // Starting sends the values for the current frame at once, 50,5 from frame 5, and attaches the
    // enterFrame listener that the next steps depend on.
    call(b, "StartZoom");
    EXPECT_EQ(drained(), (Strings { "50,5,2,2" }));
    at(6);
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), (Strings { "60,6,2,2" })) << "the frame's function moves the area";
    at(8);
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), (Strings { "60,6,2,2" })) << "a frame without its function sends the values set";
    EXPECT_EQ(traces(), (Strings { "WRONG KEY FRAME: 8" }));

    at(11);
    // Ending runs the function of the frame after the region, which restores the full view, and
    // sends that as the last update.
    call(b, "EndZoom");
    EXPECT_EQ(drained(), (Strings { "0,0,1,1" }));
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), Strings {}) << "no listener after the end";

    // Resynchronising: inside a region the listener comes back; past a region's end its end frame's
    // function is called once; a height of 0 gives the scale 1.
    call(b, "UpdateZoomPan", { num(7) });
    EXPECT_EQ(drained(), (Strings { "70,7,2,2" }));
    call(b, "PauseVideo");
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), Strings {}) << "paused";
    call(b, "UpdateZoomPan", { num(16) });
    EXPECT_EQ(drained(), (Strings { "70,7,2,2" })) << "no function for 16: the values set are sent";
    EXPECT_EQ(traces(), (Strings { "WRONG KEY FRAME: 16" }));
    at(15);
    // The update for frame 16 lies inside the second region, so it has attached the listener again
    // after the pause. Frame 15 sets a height of 0, for which the y scale is 1 instead of a
    // division by zero.
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), (Strings { "150,15,2,1" }));
    // Frame 25 is past the last region, so the function of frame 21, one after the end 20, is
    // looked up. It does not exist, which is traced, and the values last set are sent again.
    call(b, "UpdateZoomPan", { num(25) });
    EXPECT_EQ(drained(), (Strings { "150,15,2,1" }));
    EXPECT_EQ(traces(), (Strings { "WRONG KEY FRAME: 21" }));
    dispatch(owner, "enterFrame");
    EXPECT_EQ(drained(), Strings {}) << "the listener removed past the last region";

    at(6);
    // Playing takes no frame argument and resynchronises with the movie, which was just moved to
    // 6.
    call(b, "PlayVideo");
    EXPECT_EQ(drained(), (Strings { "60,6,2,2" })) << "play resynchronises at the movie's frame";
}

TEST_F(ZoomPanBridgeTest, AMovieWithoutRegionsDisablesTheBridgeAndBadMoviesFailAtConstruction)
{
    Atom m = movie->toAtom();
    set(m, "ZoomPan_Start", mvmplus::undefinedAtom);
    Atom b = bridge();
    call(b, "UpdateZoomPan", { num(7) });
    call(b, "PlayVideo");
    call(b, "NotifyZoomPan");
    EXPECT_EQ(drained(), Strings {});
    for (int index : { 5, 11 })
        EXPECT_EQ(movie->frameScriptFor(index), nullptr);

    // A null movie makes the constructor throw a null access error, unlike a movie without
    // regions, which is accepted.
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        makeCourse(N::qxZoomPanBridge, { owner, mvmplus::nullObjectAtom, num(640), num(480) });
    })),
        mvmplus::kErrorNullObjectAccess);
    set(m, "ZoomPan_Start", stringAtom("5"));
    set(m, "ZoomPan_End", mvmplus::undefinedAtom);
    // Missing starts only disable the bridge, but a start whose ends are undefined makes
    // construction throw. The check asks only that something is thrown.
    EXPECT_NE(thrownBy([&] { bridge(); }), nullptr) << "a start without an end";
}

} // namespace
} // namespace tapestry::test

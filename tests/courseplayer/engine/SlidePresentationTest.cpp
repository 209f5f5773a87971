// A slide's zoom and pan (the animator's start and end transforms, the slide moved to the end,
// areas without a size skipped, a video's zoom regions), its zoom pictures, its presenter video
// shared by a play group, and the drop targets a modal layer takes away.

#include "generated/courseplayer/model/Ids/qdActZoomPan.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// The fixture puts a real stage and display list under the slides and gives them one window named
// "_frame". Slides shown one after another therefore replace each other in the same window, which
// the presenter tests rely on.
class SlidePresentationTest : public WithVisualWindows<SlideTest> {
protected:
    SlidePresentationTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        // The container is made and put on the stage before the window, because the window is
        // built into it.
        container = plainSprite();
        call(stageNode->toAtom(), "addChild", { container });
        window = slideWindow(720, 540, false, container, "_frame");
    }
    // A slide of the frame window, shown.
    Atom shown(const std::string& inside, int width = 720, int height = 540)
    {
        // The counter gives every slide a new id, s1, s2 and so on, so that showing another one is
        // a real change of slide.
        Atom s = slide("<slide id='s" + std::to_string(++made) + "' width='" + std::to_string(width) + "' height='"
            + std::to_string(height) + "'><timeline duration='9000'/>" + inside + "</slide>");
        // The data is made ready first, and the window id is set before ShowSlide, so the slide
        // already belongs to the frame window when it comes in.
        call(s, "InitSlideObjectData");
        set(s, "WindowId", stringAtom("_frame"));
        call(s, "ShowSlide", { mvmplus::nullObjectAtom, window, mvmplus::falseAtom });
        return s;
    }
    Atom zoom(const std::string& attributes) { return data(N::qdActZoomPan, "<zoompan " + attributes + "/>"); }
    // The first number is the timeline position where the trigger lies, the second the position
    // where it is applied. Their difference is how far the action has already run: 2000 and 2500
    // mean 500 ms.
    Atom info(int start, int current)
    {
        return makeCourse(N::qxEventInfo, { mvmplus::trueAtom, num(start), num(current), num(-1) });
    }
    // The background and both object layers, in that order.
    std::vector<Atom> content(Atom s)
    {
        // ZoomPan moves the slide and leaves these parts at scale 1, while VideoZoomPan moves
        // these parts. Both tests check the same three.
        return { get(s, "m_spBg"), get(s, "m_spScrollingLayer"), get(s, "m_spNonScrollingLayer") };
    }

    // The host is declared before the display list, which takes its address when it is built.
    // Members are destroyed in reverse order, so the host also outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom container = mvmplus::nullObjectAtom;
    Atom window = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SlidePresentationTest, AZoomFromTheWholeSlideToAnAreaEndsWithTheAreaFillingTheSlide)
{
    Atom s = shown("<background type='fill'/>");
    // The clock is set to 10000 so that a start time in the past can be seen: 10000 less the 500
    // ms already run gives the 9500 checked below.
    advance(10000);
    // Triggered at 2000 on the timeline and applied at 2500, after a seek: already 500 ms in.
    call(s, "ZoomPan",
        { zoom("lastx='0' lasty='0' lastwidth='720' lastheight='540' xpos='180' ypos='135' width='360' "
               "height='270' duration='1000'"),
            info(2000, 2500) });
    Atom z = get(s, "m_oZoomPan");
    EXPECT_EQ(number(z, "TriggerTime"), 2000);
    EXPECT_EQ(number(z, "StartTime"), 9500);
    EXPECT_EQ(number(z, "Duration"), 1000);
    EXPECT_EQ(number(z, "StartScaleX"), 1);
    EXPECT_EQ(number(z, "StartScaleY"), 1);
    EXPECT_EQ(number(z, "StartXPos"), 0);
    EXPECT_EQ(number(z, "StartYPos"), 0);
    // The end scale is slide size over area size, 720 / 360 and 540 / 270, both 2. The area's
    // corner is then moved to the origin at that scale: -180 * 2 = -360 and -135 * 2 = -270.
    EXPECT_EQ(number(z, "EndScaleX"), 2);
    EXPECT_EQ(number(z, "EndScaleY"), 2);
    EXPECT_EQ(number(z, "EndXPos"), -360);
    EXPECT_EQ(number(z, "EndYPos"), -270);
    EXPECT_TRUE(flag(s, "m_bZoomed"));
    // The zoom centre is the middle of the target area in slide units: 180 + 360 / 2 = 360 and 135
    // + 270 / 2 = 270.
    EXPECT_EQ(number(s, "m_nZoomX"), 360);
    EXPECT_EQ(number(s, "m_nZoomY"), 270);
    EXPECT_EQ(number(s, "m_nZoomScaleX"), 2);

    // The times are absolute, so the clock stays at 10000, 500 ms into a zoom of 1000. Half the
    // time cubed is 0.125, and the scale goes from 1 to 2, which gives 1.125.
    advance(10000);
    EXPECT_EQ(number(s, "scaleX"), 1.125) << "half way in time, cubically eased in";
    // The zoom ends at 9500 + 1000 = 10500. At 10600 the slide must rest exactly on the end values
    // and not run past them.
    advance(10600, { get(s, "m_oTimeline") });
    EXPECT_EQ(number(s, "x"), -360);
    EXPECT_EQ(number(s, "y"), -270);
    EXPECT_EQ(number(s, "scaleX"), 2);
    EXPECT_EQ(number(s, "scaleY"), 2);
    for (Atom part : content(s))
        EXPECT_EQ(number(part, "scaleX"), 1) << "the slide moves as a whole";
}

TEST_F(SlidePresentationTest, AZoomToOrFromAnAreaWithoutASizeIsSkippedWithATrace)
{
    Atom s = shown("");
    // The rows cover a zero width, a negative height and a zero width on the starting side. The
    // sizes are divisors in the scale, so such an area has no usable transform.
    const char* const areas[] = {
        "lastwidth='720' lastheight='540' width='0' height='270'",
        "lastwidth='720' lastheight='540' width='360' height='-5'",
        "lastwidth='0' lastheight='540' width='360' height='270'",
    };
    for (const char* area : areas) {
        SCOPED_TRACE(area);
        // The result is dropped on purpose: this call empties the trace list, so that the
        // comparison below sees the warning of this row alone.
        traces();
        call(s, "ZoomPan", { zoom(std::string(area) + " duration='100'"), mvmplus::nullObjectAtom });
        EXPECT_EQ(traces(),
            (Strings { "WARNING: A zoom of slide '" + text(get(s, "AbsoluteId"))
                + "' to or from an area without a size is skipped" }));
        // A skipped zoom must leave no trace on the slide. A zoomed flag left behind would change
        // how the slide is placed, because its offset would then follow the zoom centre.
        EXPECT_FALSE(flag(s, "m_bZoomed"));
        EXPECT_EQ(number(s, "scaleX"), 1);
    }
}

TEST_F(SlidePresentationTest, ZoomPicturesAreScaledToTheSlideAndAVideosZoomMovesTheWholeContent)
{
    useLoadManager();
    Atom s = shown("<background type='swf'><imagedata url='base.png'/></background>", 960, 540);
    // The static picture is added behind the slide's own background in the same list, so it is
    // entry 1. Its scale is the area over the slide, 240 / 960 and 135 / 540, both 0.25.
    call(s, "AddZoomPan", { zoom("xpos='10' ypos='20' width='240' height='135' staticimage='z.png'") });
    Atom pictures = get(get(s, "m_spBg"), "m_arrBackgrounds");
    ASSERT_EQ(number(pictures, "length"), 2);
    Atom picture = mvmplus::atomObject(pictures)->getUintProperty(1);
    EXPECT_EQ(number(picture, "XScale"), 0.25);
    EXPECT_EQ(number(picture, "YScale"), 0.25);

    // The arguments are a point and two scales. The point is brought to the origin after scaling,
    // -100 * 2 = -200 and -50 * 2 = -100, and all three parts must agree or background and objects
    // would drift apart.
    call(s, "VideoZoomPan", { num(100), num(50), num(2), num(2) });
    for (Atom part : content(s)) {
        EXPECT_EQ(number(part, "x"), -200);
        EXPECT_EQ(number(part, "y"), -100);
        EXPECT_EQ(number(part, "scaleX"), 2);
        EXPECT_EQ(number(part, "scaleY"), 2);
    }
}

// The frame's presenter panel: every request is written down, and a shown panel is one sprite.
TEST_F(SlidePresentationTest, APlayGroupsPresenterVideoRunsOnUntilASlideOfAnotherGroupOrNoneReplacesIt)
{
    Atom panel = plainSprite();
    set(panel, "width", num(0));
    Strings requests;
    Atom frame = plainObject();
    set(frame, "ShowPresenter", function([&](int32_t argc, Atom* argv) {
        std::string line = argc >= 1 && mvmplus::atomToBoolean(argv[1]) ? "show" : "hide";
        if (argc >= 5)
            line += " " + text(argv[5]);
        requests.push_back(line);
        return argc >= 1 && mvmplus::atomToBoolean(argv[1]) ? panel : mvmplus::nullObjectAtom;
    }));
    // The slide change may also call these two on the frame. They are given as functions that do
    // nothing, so they leave no entry in the request list.
    for (const char* quiet : { "SuspendRender", "ResumeRender" })
        set(frame, quiet, function([](int32_t, Atom*) { return mvmplus::undefinedAtom; }));
    // The frame as the handler keeps it: a stand-in for the panel's requests, with no windows.
    set(handler, "m_oFrame", frame);
    // The group id decides who owns the video. With a group it is kept by the handler and can
    // outlast its slide; with "none" it belongs to the slide.
    auto presenter = [&](const char* group) {
        return std::string("<presenterref id='p'><videodata width='320' height='240' playgroupid='") + group
            + "'/></presenterref>";
    };

    Atom first = shown(presenter("g1"));
    Atom running = get(handler, "GlobalPresenterVideo");
    ASSERT_NE(running, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(running, "parent"), panel);
    EXPECT_FALSE(flag(first, "HasPresenterVideo")) << "a play group's video is not the slide's own";

    shown(presenter("g1"));
    // The very same object must still be there. A new video for the same group would start again
    // from the beginning at each slide change.
    EXPECT_EQ(get(handler, "GlobalPresenterVideo"), running) << "the same group keeps it playing";
    EXPECT_FALSE(flag(running, "ObjectDestroyed"));

    shown(presenter("g2"));
    Atom second = get(handler, "GlobalPresenterVideo");
    EXPECT_NE(second, running);
    // A video of another group takes over the panel, so the old one is destroyed and is no longer
    // a child of the panel.
    EXPECT_TRUE(flag(running, "ObjectDestroyed"));
    EXPECT_NE(get(running, "parent"), panel);

    // A slide with a video of its own ends the group's video as well. The handler's reference is
    // cleared, and the new video is found through the slide and its media list.
    Atom own = shown(presenter("none"));
    EXPECT_TRUE(flag(second, "ObjectDestroyed"));
    EXPECT_EQ(get(handler, "GlobalPresenterVideo"), mvmplus::nullObjectAtom);
    ASSERT_TRUE(flag(own, "HasPresenterVideo"));
    Atom video = get(own, "PresenterVideo");
    EXPECT_EQ(get(video, "parent"), panel);
    EXPECT_EQ(call(get(own, "m_arrMedia"), "indexOf", { video }), num(0)) << "it is one of the slide's media";

    shown(presenter("g3"));
    Atom third = get(handler, "GlobalPresenterVideo");
    // The list is cleared after the third group's video is in, so that what follows holds the
    // requests of the next show alone.
    requests.clear();
    shown("");
    // The trailing blank is part of the record: the hide request passes a fifth argument that adds
    // no text.
    EXPECT_EQ(requests, (Strings { "hide " }));
    EXPECT_EQ(get(handler, "GlobalPresenterVideo"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(get(third, "m_oVideo"), "m_bPauseOveride")) << "paused and let go";
    // This differs from a replacement by another video: when the next slide has no presenter, the
    // old video is paused and dropped from the handler but not destroyed.
    EXPECT_FALSE(flag(third, "ObjectDestroyed"));

    // A slide without presenter data outside the frame window leaves the panel alone.
    Atom popUp = slide("<slide id='pop' width='720' height='540'/>");
    set(popUp, "m_bFrame", mvmplus::falseAtom);
    requests.clear();
    // The update is called directly on a slide that was not shown, so an empty list shows that
    // this call itself sends neither show nor hide.
    call(popUp, "UpdatePresenterVideo");
    EXPECT_EQ(requests, Strings {});
}

TEST_F(SlidePresentationTest, TheClickAreasUnderTheDraggedObjectAreTargetsUntilAShownLayerIsModal)
{
    Atom s = shown("<objects><button id='a'/><button id='b'/></objects>"
                   "<slidelayers><slidelayer id='L0' width='400' height='300' modal='true'/></slidelayers>");
    Atom dragged = mvmplus::atomObject(get(s, "m_arrObjects"))->getUintProperty(0);
    Atom target = mvmplus::atomObject(get(s, "m_arrObjects"))->getUintProperty(1);
    // Both on the slide's layer, as the timeline's show would put them.
    for (Atom o : { dragged, target })
        call(get(s, "m_spScrollingLayer"), "addChild", { o });
    set(dragged, "m_nDepth", num(1));
    set(target, "m_nDepth", num(2));
    // The drawn 50 by 50 square gives the click area a real extent. A drop rectangle of 10 by 10
    // at 20, 20 lies inside it, and one at 500, 500 lies well outside.
    Atom area = plainSprite();
    Atom g = get(area, "graphics");
    call(g, "beginFill", { num(0) });
    call(g, "drawRect", { num(0), num(0), num(50), num(50) });
    call(g, "endFill");
    call(target, "addChild", { area });
    set(target, "m_spClickArea", area);
    auto drop = [&](double x, double y) {
        Atom rect = hold(construct(mvmplus::api::ClassNumber::Rectangle, { num(x), num(y), num(10), num(10) }));
        return call(s, "GetCollidingObjectsDrop", { dragged, rect });
    };
    Atom found = drop(20, 20);
    // The length is asserted because the next line reads entry 0. The dragged object itself must
    // not be counted among its own targets.
    ASSERT_EQ(number(found, "length"), 1);
    EXPECT_EQ(mvmplus::atomObject(found)->getUintProperty(0), area) << "the click area, not its object";
    EXPECT_EQ(number(drop(500, 500), "length"), 0) << "nothing under the dragged object";
    set(target, "m_nDepth", num(0));
    // A larger m_nDepth lies further down. The dragged object is at 1, so the target counts at 2
    // and drops out at 0, although the rectangles still overlap.
    EXPECT_EQ(number(drop(20, 20), "length"), 0) << "an object above the dragged one is no target";
    set(target, "m_nDepth", num(2));

    Atom layer = mvmplus::atomObject(get(s, "m_arrSlideLayers"))->getUintProperty(0);
    call(layer, "ShowSlideLayer", { stringAtom(""), num(0), stringAtom("appear"), num(0), stringAtom("never") });
    ASSERT_TRUE(flag(layer, "Modal"));
    // The target is back at depth 2 and the rectangle is the one that found it before, so the
    // empty result comes from the modal layer alone.
    EXPECT_EQ(number(drop(20, 20), "length"), 0) << "a modal layer leaves no drop target";
}

} // namespace
} // namespace tapestry::test

// The slide's scrolling panel: its children by id and by depth, auto-scroll while a dragged item
// is held in its top or bottom band, the scroll event of a thumb drag and the viewed flag.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothTextInput.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdObjScrollArea.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Puts a slide on a stage of its own and builds scrolling panels on it from XML records. Item
// drags are played as drag events dispatched on the slide, which carry their own stage point, and
// the auto-scroll they start is stepped by advancing the test timers. Thumb drags instead set the
// player's pointer and send mouse events, first to the thumb and then to the stage. The results
// are read from the panel's Position, its flags, its container and the scroll events a keeper has
// collected.
class SmoothScrollAreaTest : public SlideTest {
protected:
    SmoothScrollAreaTest()
    {
        s = slide("<slide id='s1' width='720' height='540'/>");
        // A thumb drag continues through mouse events on the stage, so the slide needs a real
        // stage above it.
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { s });
    }
    // A panel at (100, 100), 200 x 100, over content of the given height.
    Atom panel(int content)
    {
        Atom record = data(N::qdObjScrollArea,
            "<scrollarea id='p" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='100' ypos='100' width='200' height='100' "
                  "contentwidth='200' contentheight='"
                + std::to_string(content) + "'/>");
        Atom p = makeCourse(N::qxSmoothScrollArea, { handler, s, record, s });
        call(s, "addChild", { p });
        // Redraw follows addChild, so the callers get a panel that is already laid out.
        call(p, "Redraw");
        return p;
    }
    // Makes the object with the panel or slide as its parent scope but does not put it into a
    // container. The caller decides how it goes in.
    Atom child(Atom parent, const std::string& id, int depth)
    {
        Atom record = data(N::qdObjText,
            "<textfield id='" + id + "' xscale='100' yscale='100' alpha='100' width='20' height='20' depth='"
                + std::to_string(depth) + "'/>");
        return makeCourse(N::qxStageObject, { handler, parent, record, s });
    }
    Atom point(double x, double y) { return construct(mvmplus::api::ClassNumber::Point, { num(x), num(y) }); }
    void dragAt(double stageX, double stageY)
    {
        // The point travels inside the event, so the player's pointer settings are not touched
        // here.
        call(s, "dispatchEvent",
            { makeCourse(N::qxDragEvent, { stringAtom("qx_drag_mousemove"), point(stageX, stageY) }) });
    }
    void dragEnd() { call(s, "dispatchEvent", { makeCourse(N::qxDragEvent, { stringAtom("qx_drag_end") }) }); }
    void pointer(double x, double y)
    {
        // The player keeps the pointer in twips, 20 to a pixel.
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void send(Atom target, const char* type)
    {
        // The false argument makes the event one that does not bubble, so it has to be sent
        // straight to the object that listens: the thumb for the press, the stage for the move and
        // the release.
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    double position(Atom p) { return number(p, "Position"); }

    testing::TestRasterHost rasterHost;
    // Takes the address of rasterHost and so must be declared after it. Members are built in order
    // of declaration and destroyed in reverse.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom s = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SmoothScrollAreaTest, ChildrenGoInByDepthAndAnIdIsRegisteredOnce)
{
    Atom p = panel(100);
    EXPECT_EQ(text(get(p, "ObjectType")), "qxsprite/stageobject/smoothscrollarea");
    Atom track = get(get(p, "m_listColors"), "scroll_track_bg");
    EXPECT_EQ(number(track, "Color"), 0xE9E9E9) << "the panel's track is solid";
    EXPECT_EQ(number(get(track, "Colors"), "length"), 1);
    Atom container = call(p, "GetContainer");
    // These go straight into the container in rising depth and take the indexes 0, 1 and 2.
    for (int depth : { 1, 5, 9 })
        call(container, "addChild", { child(p, "d" + std::to_string(depth), depth) });
    // The index is the number of children whose depth is not greater than the new one. Depth 6
    // passes 1 and 5 and gets 2, and depth 5 also gets 2, behind the child of equal depth.
    struct Case {
        int depth;
        int index;
    } cases[] = { { 6, 2 }, { 10, 3 }, { 0, 0 }, { 5, 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        Atom o = child(p, "n" + std::to_string(c.depth), c.depth);
        // The position is only asked for and the object is not added, so all cases see the same
        // three children.
        EXPECT_EQ(mvmplus::atomToNumber(call(p, "GetObjectPosition", { o, container })), c.index);
    }

    TraceCapture trace;
    // The two differ in depth but share the id, so it is the id alone that makes the second one a
    // duplicate.
    Atom first = child(p, "same", 3);
    Atom second = child(p, "same", 4);
    call(p, "AddChildObject", { first });
    call(p, "AddChildObject", { second });
    EXPECT_EQ(get(get(p, "m_listChildren"), "same"), first) << "the first registration stays";
    std::string line = "ERROR: An object with id 'same' already exists in the scope " + text(get(p, "AbsoluteId"));
    EXPECT_TRUE(trace.has(line)) << line;

    Atom hidden = child(p, "hid", 2);
    set(hidden, "m_strCurrentState", stringAtom("_hidden"));
    call(p, "AddToStage", { hidden });
    EXPECT_EQ(get(hidden, "parent"), mvmplus::nullObjectAtom) << "a hidden object is not put in";
    Atom shown = child(p, "shown", 2);
    call(p, "AddToStage", { shown });
    EXPECT_EQ(get(shown, "parent"), container);
    // Depth 2 goes behind the child of depth 1. Had the hidden object of the same depth been put
    // in, this index would be 2.
    EXPECT_EQ(mvmplus::atomToNumber(call(container, "getChildIndex", { shown })), 1);
}

TEST_F(SmoothScrollAreaTest, ADragHeldInTheBottomBandScrollsEveryTickReversesAtTheTopAndStopsWhenDropped)
{
    startTimerClock();
    Atom p = panel(1000);
    Atom timer = get(p, "m_tPress");
    // The panel covers stage y 100 to 200, so 150 is its middle, while 190 and 105 lie 10 and 5
    // pixels from its edges.
    dragAt(150, 150);
    EXPECT_FALSE(flag(timer, "running")) << "the middle of the panel";
    dragAt(150, 190);
    EXPECT_EQ(position(p), 21) << "the bottom band: one step at once";
    EXPECT_TRUE(flag(timer, "running"));
    // A tick is due every 100 ms. Stopping at 99 shows that the moves do not scroll by themselves,
    // and the next millisecond brings the step from 21 to 42.
    runTimers(99);
    dragAt(150, 192);
    EXPECT_EQ(position(p), 21) << "no step before the tick, nor for a move within the band";
    runTimers(1);
    EXPECT_EQ(position(p), 42);
    runTimers(60);
    dragAt(150, 105);
    EXPECT_EQ(position(p), 42) << "the direction changes, with no step of its own";
    // With the 60 ms before the change of direction this completes one beat of 100. A timer
    // started anew would need another 60 ms and the position would still be 42.
    runTimers(40);
    EXPECT_EQ(position(p), 21) << "on the beat the timer kept: it was not started again";
    runTimers(100);
    EXPECT_EQ(position(p), 0);
    // The timer is still running from the top band, so entering the bottom band changes the
    // direction without a step. The drop comes 50 ms later, before the next tick, and the position
    // stays 0.
    dragAt(150, 190);
    runTimers(50);
    dragEnd();
    EXPECT_FALSE(flag(timer, "running"));
    EXPECT_FALSE(flag(p, "m_bDragScrolling"));
    // Long enough for five ticks, had the timer gone on.
    runTimers(500);
    EXPECT_EQ(position(p), 0) << "dropped: no tick scrolls any more";

    // Here the timer stands still, so entering the band makes the first step at once, unlike the
    // change of band above.
    dragAt(150, 190);
    EXPECT_EQ(position(p), 21) << "a new drag into the band starts again";
    dragAt(150, 150);
    EXPECT_FALSE(flag(timer, "running")) << "leaving the bands stops it";
    runTimers(500);
    EXPECT_EQ(position(p), 21);
}

TEST_F(SmoothScrollAreaTest, AThumbDragThatEndsWhereItBeganStillAnnouncesOnce)
{
    Atom p = panel(1000);
    Atom keeper = keep(p, "wg_evt_scrolling");
    Atom thumb = get(p, "m_spThumb");
    // The thumb's y is relative to the panel, which begins at stage y 100.
    double top = 100 + number(thumb, "y");
    // The panel ends at x 300 and its bar takes the last 20 pixels, so 290 is in the middle of the
    // bar, and 5 pixels below the thumb's top is on the thumb.
    pointer(290, top + 5);
    send(thumb, "mouseDown");
    // The pointer has not moved since the press, so this move asks for the position the panel
    // already has.
    send(stageNode->toAtom(), "mouseMove");
    send(stageNode->toAtom(), "mouseUp");
    std::vector<Atom> events = kept(keeper);
    // Press, move and release together give one event: none would lose the announcement and two
    // would repeat it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(number(events[0], "Position"), 0);
    EXPECT_FALSE(flag(events[0], "bubbles"));
}

TEST_F(SmoothScrollAreaTest, ThePanelIsViewedOnceItsThumbTouchesTheBottomOrWhenItsContentFits)
{
    EXPECT_TRUE(flag(panel(80), "Viewed")) << "no bar: viewed from the start";
    Atom p = panel(300);
    EXPECT_FALSE(flag(p, "Viewed"));
    Atom keeper = keep(p, "wg_evt_scrolling");
    // Content of 300 in a panel of 100 can scroll by 200, so this is the very end.
    call(p, "ScrollTo", { num(200) });
    EXPECT_TRUE(flag(p, "Viewed"));
    call(p, "ScrollTo", { num(0) });
    EXPECT_TRUE(flag(p, "Viewed")) << "never reset";
    EXPECT_EQ(kept(keeper).size(), 2u);
    // The content is clipped to 180 of the panel's 200 pixels, which leaves 20 for the bar.
    EXPECT_EQ(number(get(call(p, "GetContainer"), "scrollRect"), "width"), 180);

    set(p, "ContentHeight", num(80));
    // 80 is less than the panel's height of 100, so the bar has to go. No Redraw is called here.
    EXPECT_FALSE(flag(p, "ScrollVisible")) << "a new content height redraws at once";
}

TEST_F(SmoothScrollAreaTest, TheScrollActionsReachAScrollableObjectAndLeaveOthersAlone)
{
    Atom p = panel(1000);
    Atom other = child(s, "plain", 1);
    // Wraps the action in a list, as course data holds it, and routes the first entry with the
    // slide as its scope. An exception thrown by the router becomes a failure with its message,
    // which is also how the calls for the plain object prove that they pass quietly.
    auto route = [&](const std::string& xml) {
        Atom list = data(N::qdActionList, "<actions>" + xml + "</actions>");
        Atom scope = makeCourse(N::qxScopeInfo, { s });
        if (mvmplus::Exception* e = thrownBy([&] {
                call(router, "RouteAction", { item(get(list, "actions"), 0), scope, mvmplus::nullObjectAtom });
            }))
            ADD_FAILURE() << messageOf(e);
    };
    route("<updatescrollpos><scrollref type='string' value='" + text(get(p, "Id"))
        + "'/><pos type='number' value='50'/></updatescrollpos>");
    EXPECT_EQ(position(p), 50);
    route("<updatescrollheight><scrollref type='string' value='" + text(get(p, "Id"))
        + "'/><height type='number' value='2000.7'/></updatescrollheight>");
    // The fraction is cut off: 2000.7 becomes 2000.
    EXPECT_EQ(number(p, "ContentHeight"), 2000);
    route("<updatescrollpos><scrollref type='string' value='plain'/><pos type='number' value='50'/></updatescrollpos>");
    route("<updatescrollheight><scrollref type='string' value='plain'/><height type='number' "
          "value='9'/></updatescrollheight>");
    EXPECT_EQ(get(other, "parent"), mvmplus::nullObjectAtom) << "an object that is not scrollable is left alone";
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

TEST_F(SmoothScrollAreaTest, TheSlideFactoryMakesTheControlsOfTheirKinds)
{
    // A second slide with its own id, built from data that lists one element of each kind. The
    // objects are made in CreateSlideObjects, so that call must come before m_arrObjects is read.
    Atom base = slideBase("<slide id='s2' width='720' height='540'><objects>"
                          "<scrollarea id='a' width='100' height='50' contentheight='200'/>"
                          "<droplist id='b' width='100' height='20'/><sequencectrl id='c' width='100' height='80'/>"
                          "<textinput id='d' width='100' height='20'/></objects></slide>");
    call(base, "CreateSlideObjects");
    Atom objects = get(base, "m_arrObjects");
    // In the order of the elements in the XML, since the loop compares by index.
    const uint32_t classes[]
        = { N::qxSmoothScrollArea, N::qxSmoothDroplist, N::qxSmoothSequenceControl, N::qxSmoothTextInput };
    // Ends the test on a wrong count, so the loop does not read past the objects that were made.
    ASSERT_EQ(number(objects, "length"), 4);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(courseClass(classes[i])->isInstance(item(objects, i))) << i;
    EXPECT_EQ(number(item(objects, 0), "ContentHeight"), 200) << "the panel's content height from its data";
}

} // namespace
} // namespace tapestry::test

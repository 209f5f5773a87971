// The scroll bar and the scroll area: the thumb's size, the clamped position and its announcement,
// the repeating buttons and track paging, the bar shown or taken away with the content height, the
// clipping of the content and the wheel.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/objects/Ids/qxScrollbar.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Drives a scroll bar and a scroll area with property writes, ScrollTo calls, synthetic mouse
// events and a clock the tests step by hand, then reads back the position, the thumb's geometry
// and the announced scroll events. Tests that hold a button or drag the thumb first put the bar on
// the stage, because the release and the moves are listened for there. A keeper records events
// from the moment it is attached, and announced hands them over and empties it, so successive
// checks don't overlap.
class ScrollingTest : public SlideTest {
protected:
    // The body runs after displayList has been built, so the stage gets a finished list.
    ScrollingTest() { stageNode = StageObject::create(toplevel, &displayList); }
    Atom stage() { return stageNode->toAtom(); }
    Atom onStage(Atom sprite)
    {
        call(stage(), "addChild", { sprite });
        return sprite;
    }
    // A bar or area of the given height and content height, redrawn.
    Atom made(uint32_t number, double height, int content)
    {
        Atom s = makeCourse(number);
        set(s, "height", num(height));
        set(s, "ContentHeight", num(content));
        // The thumb and the visible parts follow from both heights together, so the redraw comes
        // after the two have been set.
        call(s, "Redraw");
        return s;
    }
    // Moves the pointer without telling anyone; a mouse event has to be sent afterwards for the
    // bar to look at it. Pixels become twips, twenty to one.
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    // The second constructor argument makes the event bubble. The delta is set afterwards as a
    // property and matters to the wheel test alone.
    Atom mouse(const char* type, double delta = 0)
    {
        Atom e = construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::trueAtom });
        set(e, "delta", num(delta));
        return e;
    }
    void send(Atom target, const char* type) { call(target, "dispatchEvent", { mouse(type) }); }
    double position(Atom s) { return number(s, "m_nScrollPos"); }
    // The y of every line the sprite's graphics start at x (in pixels).
    std::vector<double> linesFrom(Atom sprite, double x)
    {
        std::vector<double> out;
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(get(sprite, "graphics")))->node();
        // A sprite with nothing drawn may have no list, in which case the loop does not run and
        // the result is empty.
        DrawingCommandList* list = DrawingCommandList::of(node);
        for (const DrawingCommandList::Header* r = list ? list->first() : nullptr; r; r = list->next(r)) {
            // A line begins where the pen was moved to, so the move records give the starting
            // points and the others are passed over.
            if (r->type != DrawingCommandList::kMove)
                continue;
            const auto& point = DrawingCommandList::as<DrawingCommandList::PointRecord>(r);
            // Compared in twips without tolerance: a line starting at pixel 4 is stored as 80. The
            // y is turned back into pixels.
            if (point.x == x * 20)
                out.push_back(point.y / 20.0);
        }
        return out;
    }
    // Resets the keeper's list after reading, so the next call reports just what was announced
    // since.
    std::vector<double> announced(Atom keeper)
    {
        std::vector<double> out;
        for (Atom e : kept(keeper))
            out.push_back(number(e, "Position"));
        set(keeper, "events", array({}));
        return out;
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
};

TEST_F(ScrollingTest, TheBarsThumbIsRaisedToEighteenPixelsAndItsPositionIsClampedAndAnnouncedOnce)
{
    // The track is the height less a 16 pixel button at either end, 168. The thumb's share of it,
    // 200 / 10000 x 168, is 3.36, cut to 3 and then raised to the minimum of 18.
    Atom bar = made(N::qxScrollbar, 200, 10000);
    EXPECT_EQ(number(bar, "m_nThumbHeight"), 18) << "int(200 / 10000 x 168) = 3, raised";
    EXPECT_EQ(number(get(bar, "m_spThumb"), "y"), 16) << "at the top of the track";
    EXPECT_EQ(linesFrom(get(bar, "m_spThumb"), 4), (std::vector<double> { 6, 7, 11, 12 })) << "two grip pairs";
    set(bar, "width", num(40));
    // The width is fixed: writing 40 has no effect on what is read back.
    EXPECT_EQ(number(bar, "width"), 17);

    Atom fresh = makeCourse(N::qxScrollbar);
    Atom freshKeeper = keep(fresh, "qx_evt_scrolling");
    call(fresh, "ScrollTo", { num(0) });
    EXPECT_TRUE(announced(freshKeeper).empty()) << "a new bar has announced 0 already";

    Atom keeper = keep(bar, "qx_evt_scrolling");
    // The largest position is the content less the height, 10000 - 200 = 9800. Both 20000 and
    // 99999 clamp to it, so the second changes nothing and stays silent; -5 and -50 do the same at
    // 0.
    call(bar, "ScrollTo", { num(20000) });
    call(bar, "ScrollTo", { num(99999) });
    call(bar, "ScrollTo", { num(-5) });
    call(bar, "ScrollTo", { num(-50) });
    EXPECT_EQ(announced(keeper), (std::vector<double> { 9800, 0 })) << "MAX, then 0, each once";
    call(bar, "ScrollTo", { num(9800) });
    EXPECT_EQ(number(get(bar, "m_spThumb"), "y"), 200 - 16 - 18) << "the thumb at the bottom end";
}

TEST_F(ScrollingTest, ContentThatFitsHidesTheBarsPartsAndLeavesThePositionAtZero)
{
    // One height below the bar's and one equal to it: content exactly as tall as the bar counts as
    // fitting.
    for (int content : { 150, 200 }) {
        SCOPED_TRACE(content);
        Atom bar = made(N::qxScrollbar, 200, 1000);
        // Scrolled away from the top first, so the 0 read later must come from the redraw and not
        // from a bar that never moved.
        call(bar, "ScrollTo", { num(300) });
        EXPECT_EQ(position(bar), 300);
        set(bar, "ContentHeight", num(content));
        call(bar, "Redraw");
        EXPECT_EQ(position(bar), 0);
        for (const char* part : { "m_spBg", "m_spThumb", "m_spUp", "m_spDown" })
            EXPECT_FALSE(flag(get(bar, part), "visible")) << part;
    }
}

TEST_F(ScrollingTest, AHeldButtonRepeatsEveryHundredMillisecondsUntilTheEndAndAMouseUpOffItStopsIt)
{
    // Timers follow the test's own clock from here on, so runTimers(99) ends one millisecond short
    // of the first tick.
    startTimerClock();
    // The largest position is 160 - 100 = 60. With steps of 21 the third would reach 63 and is cut
    // to 60, which shows the clamp inside the repetition.
    Atom bar = onStage(made(N::qxScrollbar, 100, 160));
    Atom keeper = keep(bar, "qx_evt_scrolling");
    send(get(bar, "m_spDown"), "mouseDown");
    EXPECT_EQ(position(bar), 21) << "one step on the press";
    EXPECT_TRUE(flag(get(bar, "m_tPress"), "running"));
    runTimers(99);
    EXPECT_EQ(position(bar), 21) << "no step before the first tick";
    runTimers(1);
    EXPECT_EQ(position(bar), 42);
    runTimers(100);
    EXPECT_EQ(position(bar), 60) << "21, 42, then MAX";
    runTimers(300);
    EXPECT_EQ(announced(keeper), (std::vector<double> { 21, 42, 60 })) << "nothing more at the end";
    // Sent to the stage and not to the button, as when the pointer has left the button before the
    // release.
    send(stage(), "mouseUp");
    EXPECT_FALSE(flag(get(bar, "m_tPress"), "running"));
    // Both listeners must go with the release; the press on the up button below begins with none
    // left over.
    EXPECT_FALSE(listens(get(bar, "m_tPress"), "timer"));
    EXPECT_FALSE(listens(stage(), "mouseUp"));

    // Released half way: the up button steps back at once and once a tick until the mouse-up.
    send(get(bar, "m_spUp"), "mouseDown");
    EXPECT_EQ(position(bar), 39) << "the up button steps back";
    runTimers(100);
    EXPECT_EQ(position(bar), 18);
    runTimers(50);
    send(stage(), "mouseUp");
    // Time for five ticks. A timer still running would have taken the position from 18 down to 0.
    runTimers(500);
    EXPECT_EQ(position(bar), 18) << "no tick after the mouse-up";
    EXPECT_EQ(announced(keeper), (std::vector<double> { 39, 18 }));
}

TEST_F(ScrollingTest, APressOnTheTrackPagesByTheVisibleHeightAndOnTheThumbStartsADrag)
{
    // A page is the bar's height, 200, and the largest position is 800. The thumb is int(200 /
    // 1000 x 168) = 33 high, so a point 40 below its top lies clear of it on the track.
    Atom bar = onStage(made(N::qxScrollbar, 200, 1000));
    call(bar, "ScrollTo", { num(400) });
    double thumbTop = number(get(bar, "m_spThumb"), "y");
    pointer(5, thumbTop + 40);
    send(get(bar, "m_spBg"), "mouseDown");
    EXPECT_EQ(position(bar), 600) << "below the thumb: one page down";
    // The event is sent straight to the track, so it does not matter that y 2 lies over the up
    // button; what counts is that it is above the thumb.
    pointer(5, 2);
    send(get(bar, "m_spBg"), "mouseDown");
    EXPECT_EQ(position(bar), 400) << "above it: one page up";

    // Dragging the thumb past either end gives exactly 0 or MAX.
    pointer(5, number(get(bar, "m_spThumb"), "y") + 5);
    send(get(bar, "m_spThumb"), "mouseDown");
    EXPECT_TRUE(listens(stage(), "mouseMove"));
    pointer(5, 500);
    send(stage(), "mouseMove");
    EXPECT_EQ(position(bar), 800);
    pointer(5, -300);
    // No move is sent after the pointer jumps to -300, so the release itself has to apply the last
    // pointer position before the drag ends.
    send(stage(), "mouseUp");
    EXPECT_EQ(position(bar), 0);
    EXPECT_FALSE(listens(stage(), "mouseMove"));
}

TEST_F(ScrollingTest, TheAreaIsAtLeastFortyHighAndShowsItsBarWhileTheContentIsTaller)
{
    Atom area = makeCourse(N::qxScrollArea);
    set(area, "width", num(100));
    set(area, "height", num(30));
    call(area, "Redraw");
    EXPECT_EQ(spriteFields(area)->m_nHeight, 40);
    Atom container = call(area, "GetContainer");
    EXPECT_EQ(number(get(container, "scrollRect"), "width"), 100) << "clipped at every redraw";
    EXPECT_EQ(number(area, "BarWidth"), 20);
    Atom track = get(get(area, "m_listColors"), "scroll_track_bg");
    EXPECT_EQ(number(track, "Color"), 0xCFCFCF) << "the track's three-stop default";
    EXPECT_EQ(number(get(track, "Colors"), "length"), 3);
    EXPECT_EQ(number(get(get(area, "m_listColors"), "scroll_button_icon"), "Color"), 0xFFFFFF);

    set(area, "ContentHeight", num(100));
    // Setting a content height above the area's 40 brings the bar in without a Redraw call, unlike
    // the change back to 40 further down.
    EXPECT_TRUE(flag(area, "ScrollVisible")) << "redrawn at once";
    EXPECT_EQ(get(get(area, "m_spThumb"), "parent"), area);
    EXPECT_EQ(number(get(container, "scrollRect"), "width"), 80) << "20 narrower beside the bar";
    EXPECT_EQ(number(get(area, "m_spThumb"), "x"), 82);
    EXPECT_EQ(number(get(area, "m_spDown"), "y"), 22);

    set(area, "ContentHeight", num(40));
    EXPECT_TRUE(flag(area, "ScrollVisible")) << "equal to the height: kept until the next redraw";
    call(area, "Redraw");
    EXPECT_FALSE(flag(area, "ScrollVisible"));
    // The area removes its bar's parts from the display, whereas the plain bar above merely makes
    // its own invisible.
    EXPECT_EQ(get(get(area, "m_spThumb"), "parent"), mvmplus::nullObjectAtom) << "taken off the display list";
    EXPECT_EQ(number(get(container, "scrollRect"), "width"), 100);
    EXPECT_EQ(number(area, "Position"), 0);
}

TEST_F(ScrollingTest, TheWheelScrollsSevenPixelsANotchAgainstItsDeltaOnlyOnAStage)
{
    Atom area = makeCourse(N::qxScrollArea);
    set(area, "width", num(100));
    set(area, "height", num(100));
    set(area, "ContentHeight", num(1000));
    // The middle of the range from 0 to 900, so none of the movements below is cut short by an
    // end.
    call(area, "ScrollTo", { num(500) });
    // Attached after the area's own listener and to the same object. Stopping propagation alone
    // would still let it run, so an empty record means that the event was stopped immediately.
    Atom later = keep(area, "mouseWheel");
    call(area, "dispatchEvent", { mouse("mouseWheel", 3) });
    EXPECT_EQ(number(area, "Position"), 500) << "not on a stage";
    EXPECT_TRUE(kept(later).empty()) << "the event is stopped all the same";

    onStage(area);
    struct Case {
        double delta;
        double moved;
    } cases[] = { { 3, -21 }, { -3, 21 }, { 1, -7 } };
    // The movement is -7 times the delta, so the position goes 500, 479, 500, 493. The content's
    // clip follows at once, without a redraw.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        double before = number(area, "Position");
        call(area, "dispatchEvent", { mouse("mouseWheel", c.delta) });
        EXPECT_EQ(number(area, "Position") - before, c.moved);
        EXPECT_EQ(number(get(call(area, "GetContainer"), "scrollRect"), "y"), number(area, "Position"));
    }
}

} // namespace
} // namespace tapestry::test

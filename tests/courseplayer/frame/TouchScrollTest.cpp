// The touch scroll view: its thumb's size, taps against drags, the spring-back past the top, the
// flick's speed limit and the scrolling from code. Touches are mouse events on its touch area, on a
// virtual clock.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "runtime/foundation/platform/Clock.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <optional>

namespace tapestry::test {
namespace {

using mvmplus::Atom;

// Sends mouse events to the scroll view's touch area, moves a virtual clock by hand and checks
// where the content and the thumb end up. No time passes between two touches unless a test
// advances the clock, so speeds and animation steps are exact. After a release the view moves on
// enterFrame, which the tests dispatch themselves once the clock has been advanced. The position
// is the content's offset below the window's top, negative when it is pulled past the top.
class TouchScrollTest : public FrameTest {
protected:
    // A 200 x 100 window over content of the height.
    Atom scroller(int contentHeight)
    {
        Atom made = makeCourse(N::iosTouchScroll, { mvmplus::nullObjectAtom });
        set(made, "width", num(200));
        set(made, "height", num(100));
        set(made, "ContentHeight", num(contentHeight));
        // The sizes come first, because Redraw works out the bar, the thumb and whether the
        // content scrolls from them.
        call(made, "Redraw");
        return made;
    }
    Atom mouse(const char* type, double y)
    {
        return construct(mvmplus::api::ClassNumber::MouseEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, num(50), num(y) });
    }
    // A script exception in a handler fails the test here, with its text, and does not pass
    // unnoticed.
    void touch(Atom s, const char* type, double y)
    {
        mvmplus::Exception* thrown
            = thrownBy([&] { call(get(s, "m_spTouchArea"), "dispatchEvent", { mouse(type, y) }); });
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
    }
    void frame(Atom s) { dispatch(s, "enterFrame"); }
    double position(Atom s) { return -number(get(s, "m_spContainer"), "y"); }
    double thumbHeight(Atom s) { return number(get(s, "m_shThumb"), "height"); }
    // A hidden thumb is one taken off its parent, so this does not look at its transparency.
    bool thumbShown(Atom s) { return !mvmplus::atomIsNullOrUndefined(get(get(s, "m_shThumb"), "parent")); }

    VirtualClock clock;
};

TEST_F(TouchScrollTest, ThumbTakesTheWindowsShareOfTheContent)
{
    Atom s = scroller(400);
    EXPECT_EQ(number(s, "m_nBarHeight"), 96);
    EXPECT_EQ(number(s, "m_nThumbHeight"), 23) << "96 x 96 / 400, the fraction dropped";
    EXPECT_EQ(thumbHeight(s), 23);
    EXPECT_EQ(number(get(s, "m_shThumb"), "x"), 192);

    Atom empty = scroller(0);
    EXPECT_EQ(thumbHeight(empty), 0) << "no content, no thumb";
    EXPECT_FALSE(listens(get(empty, "m_spTouchArea"), "mouseDown")) << "content that fits does not scroll";
    EXPECT_TRUE(listens(get(s, "m_spTouchArea"), "mouseDown"));
}

TEST_F(TouchScrollTest, AMoveOfFourPointsIsATap)
{
    Atom s = scroller(400);
    touch(s, "mouseDown", 50);
    touch(s, "mouseMove", 54);
    touch(s, "mouseUp", 54);
    EXPECT_EQ(position(s), 0);
    EXPECT_FALSE(thumbShown(s));
    // The drag puts its own mouseMove listener on the view, so a missing one shows that the four
    // points were still taken as a tap.
    EXPECT_FALSE(listens(s, "mouseMove")) << "no drag began";
    touch(s, "mouseDown", 50);
    touch(s, "mouseMove", 45);
    EXPECT_TRUE(thumbShown(s)) << "five points start the drag";
    touch(s, "mouseMove", 30);
    // The drag's start takes the five points once more: 5 + 20.
    EXPECT_EQ(position(s), 25) << "the content follows the finger";
}

TEST_F(TouchScrollTest, PulledPastTheTopItSpringsBackWithinTheBounceTime)
{
    Atom s = scroller(400);
    touch(s, "mouseDown", 20);
    touch(s, "mouseMove", 30);
    clock.advanceMs(200);
    touch(s, "mouseMove", 40);
    // The drag's start adds 10 points and the next move the full 20 from the press, 30 in all,
    // downwards and so negative.
    EXPECT_EQ(position(s), -30);
    // 23 x 66 / 96 = 15.8, cut to 15.
    EXPECT_EQ(thumbHeight(s), static_cast<int>(23 * (96.0 - 30) / 96)) << "squeezed by the overshoot";
    EXPECT_EQ(number(get(s, "m_shThumb"), "y"), 2);
    clock.advanceMs(200);
    touch(s, "mouseUp", 40);
    EXPECT_TRUE(listens(s, "enterFrame"));
    clock.advanceMs(400);
    frame(s);
    // Halfway through the bounce the test asks only for a place between the two ends, so it does
    // not depend on the curve of the movement.
    EXPECT_GT(position(s), -30);
    EXPECT_LT(position(s), 0);
    clock.advanceMs(400);
    frame(s);
    EXPECT_EQ(position(s), 0) << "back at the top after 800 ms";
    EXPECT_EQ(number(s, "m_nCurPos"), 0);
    EXPECT_EQ(thumbHeight(s), 23);
    // The thumb is still there when the content is back; its fade needs further time and another
    // frame.
    clock.advanceMs(800);
    frame(s);
    EXPECT_FALSE(thumbShown(s)) << "faded out";
}

TEST_F(TouchScrollTest, AFlickGlidesAtMostSixPointsAMillisecond)
{
    Atom s = scroller(2000);
    // Starts in mid-content, between 0 and the limit of 2000 - 100 = 1900, so that the glide does
    // not run into an end.
    call(s, "ScrollTo", { num(1000) });
    touch(s, "mouseDown", 90);
    touch(s, "mouseMove", 80);
    clock.advanceMs(5);
    touch(s, "mouseMove", 20);
    touch(s, "mouseUp", 20);
    // 60 points in 5 ms would be 12 a millisecond, cut to 6. The sign is the finger's: it moves
    // up, y falls, and the position grows.
    EXPECT_EQ(number(s, "m_nCurVelocity"), -6) << "60 points in 5 ms, limited";
    double released = position(s);
    clock.advanceMs(10);
    frame(s);
    EXPECT_NEAR(position(s) - released, 60, 1) << "10 ms at nearly the full speed";
    // The glide ends after 2.5 s and the thumb fades.
    for (int i = 0; i < 30; ++i) {
        // 30 steps of 100 ms make 3 s, past the end of the glide, and each step gets its frame
        // because the view advances on enterFrame.
        clock.advanceMs(100);
        frame(s);
    }
    EXPECT_FALSE(listens(s, "enterFrame"));
    EXPECT_FALSE(thumbShown(s));
}

// The furthest position is the content's height less the window's, 400 - 100 = 300, so 900 ends at
// 300 and -10 at 0. Content of 60 is shorter than the window and stays at 0.
TEST_F(TouchScrollTest, ScrollingFromCodeStaysWithinTheContent)
{
    Atom s = scroller(400);
    struct Case {
        int to;
        double shown;
    };
    for (const Case& c : { Case { -10, 0 }, Case { 150, 150 }, Case { 900, 300 } }) {
        SCOPED_TRACE(c.to);
        call(s, "ScrollTo", { num(c.to) });
        EXPECT_EQ(position(s), c.shown);
        EXPECT_EQ(number(s, "m_nCurPos"), c.shown);
    }
    Atom shortContent = scroller(60);
    call(shortContent, "ScrollTo", { num(40) });
    EXPECT_EQ(position(shortContent), 0);

    call(s, "ScrollTo", { num(100) });
    // The window shows 100 to 200 and the band runs from 120 to 170.
    call(s, "AutoScroll", { num(120), num(50) });
    EXPECT_EQ(position(s), 100) << "a band in view changes nothing";
    // The band ends at 250 + 30 = 280, and 280 - 100 = 180.
    call(s, "AutoScroll", { num(250), num(30) });
    EXPECT_EQ(position(s), 180) << "the band's bottom comes to the window's bottom";
    call(s, "AutoScroll", { num(20), num(30) });
    EXPECT_EQ(position(s), 20) << "the band's top comes to the window's top";
    // The band runs from 10 to 260, more than the window can hold: 260 - 100 = 160 leaves its top
    // out of view.
    call(s, "AutoScroll", { num(10), num(250) });
    EXPECT_EQ(position(s), 160) << "a band taller than the window is aligned with its bottom";
}

} // namespace
} // namespace tapestry::test

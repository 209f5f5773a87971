// The frame's layout: the slide area after the bars shown, the slide's scale (a 5-point tolerance,
// the aspect kept), the scale and slide-area notices, the bottom bar's placement, the pinch into and
// out of full-slide mode and the swipes that navigate.

#include "generated/api/ApiLibrary/Ids/TransformGestureEvent.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <cmath>
#include <string>

namespace tapestry::test {
namespace {

using C = FrameXml;

// Drives one frame through its script-visible methods and fields and reads results back the same
// way. Helpers either set the bar margins directly or load options and control layouts, from which
// Redraw works the margins out itself.
class FrameLayoutTest : public FrameTest {
protected:
    FrameLayoutTest()
    {
        // Expected positions in the tests are worked out from this 1024 by 768 stage, so changing
        // either side means recomputing them.
        frame = newFrame();
        set(frame, "width", num(1024));
        set(frame, "height", num(768));
        set(frame, "m_bReady", mvmplus::trueAtom);
    }
    // The bars as UpdateControls leaves them: margins and the link bars' flag.
    void bars(int top, int left, int bottom, bool links)
    {
        set(frame, "m_nMarginTop", num(top));
        set(frame, "m_nMarginLeft", num(left));
        set(frame, "m_nMarginBottom", num(bottom));
        set(frame, "m_bLinksEnabled", mvmplus::booleanAtom(links));
    }
    // Passes whole numbers as int atoms, unlike the margins, which go through num.
    void slideSize(int w, int h)
    {
        call(frame, "SetDefaultSlideSize", { mvmplus::intAtom(core.get(), w), mvmplus::intAtom(core.get(), h) });
    }
    // Flattens a rectangle object to x, y, width, height, in that order, so that whole areas
    // compare with one vector equality.
    std::vector<double> rect(Atom r)
    {
        return { number(r, "x"), number(r, "y"), number(r, "width"), number(r, "height") };
    }
    std::vector<double> area() { return rect(call(frame, "CalcContentAreaRect", { mvmplus::falseAtom })); }
    Atom gesture(const char* type, const char* phase, double scaleY, double offsetX)
    {
        // Only the type, the phase, scaleY and offsetX vary. scaleX stays 1, so a pinch reaches
        // the handler through scaleY alone and a swipe through offsetX alone.
        return hold(construct(mvmplus::api::ClassNumber::TransformGestureEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, stringAtom(phase), num(0), num(0), num(1),
                num(scaleY), num(0), num(offsetX), num(0) }));
    }
    // The shortest pinch: the begin event's factor counts as well as the end's, and the total is
    // their product, so 20 and 1.01 make 20.2.
    void pinch(double begin, double end)
    {
        call(frame, "HandleZoom", { gesture("gestureZoom", "begin", begin, 0) });
        call(frame, "HandleZoom", { gesture("gestureZoom", "end", end, 0) });
    }
    // The two offsets add up, so -50 and -51 make a swipe of -101. Negative totals go forward,
    // positive ones back.
    void swipe(double begin, double end)
    {
        call(frame, "HandlePan", { gesture("gesturePan", "begin", 1, begin) });
        call(frame, "HandlePan", { gesture("gesturePan", "end", 1, end) });
    }
    // The frame's options: the sidebar shown (through its logo) or not, a custom link in the left
    // link bar or not.
    void options(bool sidebar, bool links)
    {
        // Both flags false still load the option group, but with empty content, so options from an
        // earlier call are replaced rather than left standing.
        FrameXml xml;
        std::string content;
        if (sidebar)
            content += C::option("sidebar_enabled", "true") + C::option("logo_enabled", "true");
        if (links)
            content += C::optionList("tabs", C::listItem("customlink", "true", "linkleft"));
        xml.optionGroup("sidebaroptions", content);
        // The local FrameXml named xml hides the fixture's xml helper, hence this->.
        call(get(frame, "OptionManager"), "SetXMLData",
            { firstChild(hold(this->xml(xml.str().c_str())), "control_options") });
    }
    // A control layout holding exactly these controls.
    void layout(const std::string& controls)
    {
        FrameXml xml;
        xml.controlLayout("bar", controls);
        call(get(frame, "ControlManager"), "SetXMLData",
            { firstChild(hold(this->xml(xml.str().c_str())), "control_layouts") });
        // The name must match the one given to controlLayout above, and the data has to be loaded
        // before the layout can be chosen by it.
        call(get(frame, "ControlManager"), "SetControlLayout", { stringAtom("bar") });
    }

    // The frame which every helper acts on; a test that needs a fresh one has to put it here.
    Atom frame;
};

TEST_F(FrameLayoutTest, TheSlideAreaFollowsTheBarsShown)
{
    struct Case {
        int top;
        int left;
        int bottom;
        bool links;
        std::vector<double> area;
    };
    // Each side keeps a 27-point border beyond its bar, and link bars raise the top one to 32.
    // First row: x is 202 + 27 = 229, y is 45 + 32 = 77, width is 1024 - 229 - 27 = 768, height is
    // 768 - 77 - 48 - 27 = 616.
    const Case cases[] = {
        { 45, 202, 48, true, { 229, 77, 768, 616 } },
        { 45, 202, 48, false, { 229, 72, 768, 621 } },
        { 45, 0, 48, true, { 27, 77, 970, 616 } },
        { 0, 0, 0, false, { 27, 27, 970, 714 } },
    };
    for (const Case& c : cases) {
        bars(c.top, c.left, c.bottom, c.links);
        EXPECT_EQ(area(), c.area) << c.top << " " << c.left << " " << c.bottom << " " << c.links;
    }
    // The margins are set again to show that full-slide mode ignores them: the area becomes the
    // whole stage, without borders.
    bars(45, 202, 48, true);
    set(frame, "m_bSlideFullScreen", mvmplus::trueAtom);
    EXPECT_EQ(area(), (std::vector<double> { 0, 0, 1024, 768 }));
}

TEST_F(FrameLayoutTest, TheSlideScalesOnlyBeyondFivePointsAndKeepsItsAspect)
{
    bars(45, 202, 48, true); // the area is 768 x 616
    struct Case {
        int w;
        int h;
        double scale;
    };
    // A slide up to 5 points off in either direction stays at scale 1, as 763 x 621 shows. At 6
    // points over, the tighter side decides: 774 wide gives 768 / 774, and 622 high gives 616 /
    // 622.
    const Case cases[] = {
        { 768, 616, 1 },
        { 763, 621, 1 },
        { 774, 616, 768.0 / 774 },
        { 768, 622, 616.0 / 622 },
        { 1536, 616, 0.5 },
    };
    for (const Case& c : cases) {
        Atom fresh = newFrame();
        // The helpers read the member, so the new frame is swapped into it. Each case then starts
        // from a frame that no earlier case has scaled, and the stage size and bars must be set
        // again.
        std::swap(frame, fresh);
        set(frame, "width", num(1024));
        set(frame, "height", num(768));
        bars(45, 202, 48, true);
        slideSize(c.w, c.h);
        call(frame, "UpdateSlideScale");
        EXPECT_DOUBLE_EQ(number(frame, "SlideScale"), c.scale) << c.w << " x " << c.h;
        Atom container = call(frame, "GetSlideContainer");
        EXPECT_DOUBLE_EQ(number(container, "scaleX"), number(container, "scaleY")) << "the aspect is kept";
    }
    // Full-slide mode fills the stage at the largest scale that fits.
    slideSize(720, 540);
    set(frame, "m_bSlideFullScreen", mvmplus::trueAtom);
    call(frame, "UpdateSlideScale");
    // Both sides agree here, since 1024 / 720 equals 768 / 540, so the slide fills the stage
    // exactly.
    EXPECT_DOUBLE_EQ(number(frame, "SlideScale"), 1024.0 / 720);
}

TEST_F(FrameLayoutTest, ScaleAndSlideAreaChangesAreEachSentOnce)
{
    // The sidebar's tab strip picture loads into the application's domain, from code running with its context.
    player.securityContexts().getApplicationContext()->setAccessOverride(1);
    // A named local keeps this method frame current until the test returns; an unnamed temporary
    // would end with its own statement, before the redraws.
    mvmplus::MethodFrame running(core.get(), rootedCodeContext(11));
    // Both journals are attached before any layout or option is loaded, so notices sent during the
    // setup would be counted too.
    Atom scales = journalOn(frame, "ios_scale_changed");
    Atom areas = journalOn(frame, "wg_frm_slide_rect_changed");
    layout(C::control("logo", "true"));
    options(true, true);
    slideSize(720, 540);
    call(frame, "Redraw");
    call(frame, "Redraw");
    EXPECT_EQ(count(scales), 1u) << "two layouts of one scale";
    EXPECT_EQ(count(areas), 1u) << "the first redraw sends it, an unchanged area does not";
    // In slide units at the scale 768 / 720: the width is the slide's, and the slide is clipped to it.
    Atom shown = call(frame, "GetSlideRect");
    EXPECT_NEAR(number(shown, "width"), 720, 1e-9);
    // The area's 616 points divided by 768 / 720 give 577.5. The slide's own 540 is less, so the
    // area is taller than the slide.
    EXPECT_NEAR(number(shown, "height"), 577.5, 1e-9);
    Atom clip = get(call(frame, "GetSlideContainer"), "scrollRect");
    EXPECT_NEAR(number(clip, "width"), 720, 1e-9);
    EXPECT_NEAR(number(clip, "height"), 577.5, 0.5) << "the scroll rectangle keeps whole pixels";

    options(false, true);
    call(frame, "Redraw");
    // Without the sidebar the area widens from 768 to 970, and the height becomes the limit: the
    // scale goes from 768 / 720 to 616 / 540. Both notices are therefore due once more.
    EXPECT_EQ(count(areas), 2u);
    EXPECT_EQ(count(scales), 2u);
    EXPECT_NE(call(frame, "GetSlideRect"), shown) << "every redraw makes the area anew";
    Atom container = call(frame, "GetSlideContainer");
    // The slide container sits at the area's top left corner: the bare left border, and the top
    // bar plus the link bars' border.
    EXPECT_EQ(number(container, "x"), 27);
    EXPECT_EQ(number(container, "y"), 45 + 32);
}

TEST_F(FrameLayoutTest, TheBottomBarIsLaidOutFromBothEnds)
{
    // The pause/play pictures load into the application's domain, from code running with its context.
    player.securityContexts().getApplicationContext()->setAccessOverride(1);
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    // The size equals the area with the sidebar shown and no link bars, so the slide stays at
    // scale 1 in both passes.
    slideSize(768, 621);
    layout(C::control("next", "true") + C::control("submit", "true") + C::control("previous", "true")
        + C::control("closed_captions", "true") + C::control("pauseplay", "true") + C::control("seekbar", "true")
        + C::control("logo", "true"));
    // The sidebar comes second, so the checks after the loop see the bar as laid out with it
    // shown.
    for (bool sidebar : { false, true }) {
        options(sidebar, false);
        mvmplus::Exception* thrown = thrownBy([&] { call(frame, "Redraw"); });
        // The message operands are evaluated only when the assertion fails, so thrown is not
        // dereferenced while it is null.
        ASSERT_EQ(thrown, nullptr) << messageOf(thrown) << " " << errorIdOf(thrown) << " " << text(thrown->atom());
        // The left group starts 17 points after the sidebar's 202. Without a sidebar the three
        // controls stand at 17, 75 and 157, with 18 points between neighbours.
        double start = sidebar ? 219 : 17;
        EXPECT_EQ(number(get(frame, "m_spCaptions"), "x"), start);
        EXPECT_EQ(number(get(frame, "m_spPausePlay"), "x"), start + 40 + 18);
        EXPECT_EQ(number(get(frame, "m_spSeekbar"), "x"), start + 40 + 18 + 64 + 18);
    }
    Atom submit = get(frame, "m_spSubmit");
    Atom next = get(frame, "m_spNext");
    Atom previous = get(frame, "m_spPrevious");
    // The right group is placed from the right edge inwards, 6 points from the stage's end and 21
    // apart: submit, next, previous. This order does not follow the layout, which lists next
    // first.
    double right = 1018 - number(submit, "width");
    EXPECT_EQ(number(submit, "x"), right);
    right -= 21 + number(next, "width");
    EXPECT_EQ(number(next, "x"), right);
    right -= 21 + number(previous, "width");
    EXPECT_EQ(number(previous, "x"), right);
    // Buttons are centred in the 48-point bar that starts at 720, rounded half up, then moved down
    // by 1. A height of 30 gives 729 + 1 = 730.
    for (Atom button : { submit, next, previous })
        EXPECT_EQ(number(button, "y"), std::floor(720 + (48 - number(button, "height")) * 0.5 + 0.5) + 1);
    EXPECT_EQ(number(get(frame, "m_spExitCourse"), "x"), 30);
}

TEST_F(FrameLayoutTest, APinchBeyondTwentyHidesTheFrameAndBelowThreeQuartersBringsItBack)
{
    bars(45, 202, 48, true);
    slideSize(720, 540);
    // Factors multiply over the gesture: 4 x 5 x 1 is 20, which is not beyond the limit. A sum
    // would give only 10.
    call(frame, "HandleZoom", { gesture("gestureZoom", "begin", 4, 0) });
    call(frame, "HandleZoom", { gesture("gestureZoom", "update", 5, 0) });
    call(frame, "HandleZoom", { gesture("gestureZoom", "end", 1, 0) });
    EXPECT_FALSE(flag(frame, "m_bSlideFullScreen")) << "a total of exactly 20";
    pinch(20, 1.01);
    EXPECT_TRUE(flag(frame, "m_bSlideFullScreen"));
    EXPECT_TRUE(flag(get(frame, "ControlManager"), "HiddenFrameMode"));
    EXPECT_EQ(area(), (std::vector<double> { 0, 0, 1024, 768 }));
    pinch(30, 1);
    EXPECT_TRUE(flag(frame, "m_bSlideFullScreen")) << "already in full-slide mode";
    pinch(0.8, 1);
    EXPECT_TRUE(flag(frame, "m_bSlideFullScreen"));
    // The limit for leaving is 0.75, so 0.8 stays and 0.7 leaves. The earlier pinches must not
    // carry over, or their large factors would keep the total far above it.
    pinch(0.7, 1);
    EXPECT_FALSE(flag(frame, "m_bSlideFullScreen"));
    EXPECT_FALSE(flag(get(frame, "OptionManager"), "HiddenFrameMode"));
}

TEST_F(FrameLayoutTest, ASwipeBeyondAHundredPointsNavigates)
{
    Atom presses = journalOn(frame, "wg_custom_event");
    // Reading a press also removes it, so a later count of 0 proves that nothing new was sent. An
    // empty journal gives an empty string, which fails the comparison instead of popping nothing.
    auto last = [&] { return count(presses) ? text(get(call(presses, "pop"), "Id")) : std::string(); };
    layout(C::control("next", "true") + C::control("previous", "true") + C::control("submit", "true"));
    swipe(-50, -50);
    swipe(50, 50);
    EXPECT_EQ(count(presses), 0u) << "exactly 100 either way";
    swipe(-50, -51);
    EXPECT_EQ(last(), "next_pressed");
    // 60 + 41 is 101 only if the sum starts again with each gesture; carried over from the -101
    // before, it would be 0.
    swipe(60, 41);
    EXPECT_EQ(last(), "prev_pressed");
    layout(C::control("submit", "true"));
    swipe(-101, 0);
    EXPECT_EQ(last(), "submit_pressed") << "no Next: the swipe submits";
    swipe(101, 0);
    EXPECT_EQ(count(presses), 0u) << "no Previous";
    // Full-slide mode hides the controls, but a swipe still finds them.
    layout(C::control("next", "true"));
    call(frame, "DisablePlayerFrame", { mvmplus::trueAtom });
    swipe(-200, 0);
    EXPECT_EQ(last(), "next_pressed");
}

} // namespace
} // namespace tapestry::test

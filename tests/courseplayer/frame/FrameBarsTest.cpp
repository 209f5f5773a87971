// The frame's controls as the control layout and the options make them: the bar buttons and their
// taps, the bottom bar switched off, greyed-out buttons, the link bars' switch, the captions button,
// the title, the timer display and the windows the engine asks for.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using C = FrameXml;

// Drives one frame through the same inputs the engine gives it, control layouts and option groups
// as XML, and reads back which controls it made, where they hang and what they send. The
// constructor gives the frame a size and marks it ready. A test then feeds a layout or options to
// the frame's managers and usually asks for a redraw, which is when buttons, margins and the title
// catch up. Taps go in at a button's touch area and come out as wg_custom_event entries in a
// journal on the frame. Being on the frame's display list is what counts as shown, because buttons
// stay in their fields after they leave it.
class FrameBarsTest : public FrameTest {
protected:
    FrameBarsTest()
    {
        // The pause/play pictures load into the application's domain.
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        // The member initializer of running has finished by now, so the frame is built with that
        // method frame already in place.
        frame = newFrame();
        set(frame, "width", num(1024));
        set(frame, "height", num(768));
        set(frame, "m_bReady", mvmplus::trueAtom);
        call(frame, "SetDefaultSlideSize", { mvmplus::intAtom(core.get(), 970), mvmplus::intAtom(core.get(), 600) });
    }
    void layout(const std::string& controls)
    {
        // The local name hides the fixture's xml method, so the call below needs this-> to reach
        // the parser.
        FrameXml xml;
        xml.controlLayout("bar", controls);
        call(get(frame, "ControlManager"), "SetXMLData",
            { firstChild(hold(this->xml(xml.str().c_str())), "control_layouts") });
        // SetXMLData hands over the layouts and this picks one by the name given above, so both
        // strings must stay the same. Nothing is redrawn here; a test calls redraw afterwards to
        // see the result.
        call(get(frame, "ControlManager"), "SetControlLayout", { stringAtom("bar") });
    }
    void options(const std::string& groups)
    {
        call(get(frame, "OptionManager"), "SetXMLData",
            { firstChild(
                hold(xml(
                    ("<f><control_options><optiongroups>" + groups + "</optiongroups></control_options></f>").c_str())),
                "control_options") });
    }
    // Builds one option group for options(). Both strings go into the XML unescaped, so a name
    // with an apostrophe or content that is not well formed would change the document.
    static std::string group(const std::string& name, const std::string& content)
    {
        return "<optiongroup name='" + name + "'><options>" + content + "</options></optiongroup>";
    }
    // Catches an ActionScript exception so that its text lands in the failure message. The check
    // is an EXPECT, so the test carries on after a failed redraw.
    void redraw()
    {
        mvmplus::Exception* thrown = thrownBy([&] { call(frame, "Redraw"); });
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
    }
    // The null test comes first because a control that was never made has no parent to read; such
    // a control simply counts as not shown.
    bool shown(Atom control) { return control != mvmplus::nullObjectAtom && get(control, "parent") == frame; }
    Atom mouse(const char* type) { return construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type) }); }
    // A finger down on the button's touch area and up over it. The release reaches the button only
    // when the press was taken (the button then waits for it on the stage).
    void tap(Atom button)
    {
        Atom area = get(button, "m_spClickArea");
        call(area, "dispatchEvent", { mouse("mouseDown") });
        // A disabled button stays out of the down state, so the tap ends here and no release is
        // sent.
        if (text(get(button, "m_strState")) != "down")
            return;
        // Slot 0 of argv is the receiver and argc does not count it, so the event is argv[1].
        // Handing it over during dispatch means it carries the touch area as its target.
        Atom handler = function([this, button](int32_t argc, Atom* argv) {
            if (argc >= 1)
                call(button, "HandleMouseUp", { argv[1] });
            return mvmplus::undefinedAtom;
        });
        call(area, "addEventListener", { stringAtom("mouseUp"), handler });
        call(area, "dispatchEvent", { mouse("mouseUp") });
        // Without this, a later tap on the same button would call HandleMouseUp once more for each
        // earlier tap.
        call(area, "removeEventListener", { stringAtom("mouseUp"), handler });
    }
    double areaHeight() { return number(call(frame, "CalcContentAreaRect", { mvmplus::falseAtom }), "height"); }

    // Declared before the frame and initialized ahead of the constructor's body, it covers the
    // whole test and is taken down before the base fixture.
    mvmplus::MethodFrame running { core.get(), rootedCodeContext(11) };
    Atom frame;
};

TEST_F(FrameBarsTest, TheLayoutMakesTheBarButtonsAndTheirTapsBecomeCustomEvents)
{
    layout(C::control("next", "true") + C::control("previous", "true") + C::control("closed_captions", "true"));
    redraw();
    Atom next = get(frame, "m_spNext");
    Atom previous = get(frame, "m_spPrevious");
    Atom captions = get(frame, "m_spCaptions");
    EXPECT_TRUE(shown(next));
    EXPECT_TRUE(shown(previous));
    EXPECT_TRUE(shown(captions));
    EXPECT_EQ(get(frame, "m_spFinish"), mvmplus::nullObjectAtom) << "not in the layout: never made";
    EXPECT_EQ(text(get(next, "IconId")), "icon_next");
    EXPECT_EQ(text(get(captions, "IconId")), "com.brightlane.ios.v2_0.icons.wgCaptionIcon");
    EXPECT_EQ(text(get(get(frame, "m_spExitCourse"), "Text")), "Library");
    EXPECT_EQ(number(frame, "m_nMarginTop"), 45);
    EXPECT_EQ(number(frame, "m_nMarginBottom"), 48);

    Atom presses = journalOn(frame, "wg_custom_event");
    tap(next);
    tap(previous);
    tap(get(frame, "m_spExitCourse"));
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count(presses); ++i)
        ids.push_back(text(get(mvmplus::atomObject(presses)->getUintProperty(i), "Id")));
    EXPECT_EQ(ids, (std::vector<std::string> { "next_pressed", "prev_pressed", "exit_pressed" }));

    // The engine's captions notice selects the button the layout made.
    Atom notice = makeCourse(N::wgPlayerEvent, { stringAtom("qx_set_captions_display") });
    set(notice, "Data", stringAtom("true"));
    call(frame, "OnSetCaptionsDisplay", { notice });
    EXPECT_TRUE(flag(captions, "Selected"));
    // The journal already holds the three taps, so the notice's own event is read as the last
    // entry.
    Atom told = mvmplus::atomObject(presses)->getUintProperty(count(presses) - 1);
    EXPECT_EQ(text(get(told, "Id")), "caption_changed");
    EXPECT_TRUE(boolean(get(told, "ReturnData")));

    // Made once and kept: a second update shows the same buttons.
    redraw();
    // Compares object identity: a button made anew by the second redraw would be a different atom
    // even if it looked the same.
    EXPECT_EQ(get(frame, "m_spNext"), next);
    layout(C::control("previous", "true"));
    redraw();
    EXPECT_FALSE(shown(next)) << "absent: off the display list";
    EXPECT_EQ(get(frame, "m_spNext"), next) << "but kept";
}

TEST_F(FrameBarsTest, WithoutTheBottomBarNoNavigationShowsAndTheSlideAreaGrows)
{
    layout(C::control("next", "true") + C::control("submit", "true") + C::control("closed_captions", "true")
        + C::control("pauseplay", "true"));
    redraw();
    // Measured before the options change, as the reference for the growth. The bar takes 48 off
    // the bottom, and with it disabled that margin drops to 0, so the area must gain exactly 48.
    double withBar = areaHeight();
    options(group("bottombaroptions", C::option("bottombar_enabled", "false")));
    redraw();
    EXPECT_EQ(areaHeight(), withBar + 48);
    EXPECT_EQ(number(frame, "m_nMarginBottom"), 0);
    EXPECT_FALSE(shown(get(frame, "m_spNext")));
    EXPECT_FALSE(shown(get(frame, "m_spSubmit")));
    EXPECT_FALSE(shown(get(frame, "m_spPausePlay")));
    EXPECT_TRUE(shown(get(frame, "m_spCaptions"))) << "the captions button stays";
}

TEST_F(FrameBarsTest, AGreyedOutButtonShowsDisabledAndItsTapSendsNothing)
{
    layout(C::control("next", "true"));
    // The control is disabled before this test's first redraw, so the frame has to remember the
    // state by control name and apply it when it updates the button.
    call(frame, "EnableWindowControl", { stringAtom("next"), mvmplus::falseAtom });
    redraw();
    Atom next = get(frame, "m_spNext");
    ASSERT_TRUE(shown(next)) << "greyed out, still shown";
    EXPECT_FALSE(flag(next, "Enabled"));
    Atom presses = journalOn(frame, "wg_custom_event");
    tap(next);
    EXPECT_EQ(count(presses), 0u);
    call(frame, "EnableWindowControl", { stringAtom("next"), mvmplus::trueAtom });
    redraw();
    EXPECT_TRUE(flag(next, "Enabled"));
    tap(next);
    EXPECT_EQ(count(presses), 1u);
}

TEST_F(FrameBarsTest, LinkBarsShowOnlyWithACustomLinkSwitchedOn)
{
    // Links count as enabled when an item is named customlink, has the value true and sits in
    // group linkleft or linkright. The last three rows each break one of these conditions. The
    // third follows a row that switches links on, so it also shows m_bLinksEnabled going back to
    // false.
    struct Case {
        const char* name;
        const char* value;
        const char* group;
        bool links;
    };
    const Case cases[] = {
        { "customlink", "true", "linkleft", true },
        { "customlink", "true", "linkright", true },
        { "customlink", "false", "linkleft", false },
        { "customlink", "true", "elsewhere", false },
        { "otherlink", "true", "linkleft", false },
    };
    for (const Case& c : cases) {
        options(group("sidebaroptions", C::optionList("tabs", C::listItem(c.name, c.value, c.group))));
        EXPECT_EQ(boolean(call(frame, "CalcLinksEnabled")), c.links) << c.name << " " << c.value << " " << c.group;
        call(frame, "UpdateControls");
        EXPECT_EQ(flag(frame, "m_bLinksEnabled"), c.links) << c.name << " " << c.value << " " << c.group;
    }
}

TEST_F(FrameBarsTest, TheTitleIsMadeOnceWithItsTextAndLeavesInFullSlideMode)
{
    // The title's text is nested inside the title_enabled option, while the timer has an option of
    // its own beside it.
    options(group("sidebaroptions",
        C::option("title_enabled", "true", C::option("title_text", "Course One"))
            + C::option("time_enabled", "false")));
    redraw();
    Atom title = get(frame, "m_spTitle");
    ASSERT_TRUE(shown(title));
    EXPECT_EQ(text(get(title, "Text")), "Course One");
    EXPECT_EQ(number(title, "Size"), 18);
    EXPECT_TRUE(flag(title, "Bold"));
    EXPECT_EQ(number(get(title, "TextFill"), "Color"), 0xCCCBC7);
    EXPECT_FALSE(flag(frame, "m_bTimerEnabled"));
    call(frame, "DisablePlayerFrame", { mvmplus::trueAtom });
    EXPECT_FALSE(shown(title));
    EXPECT_FALSE(shown(get(frame, "m_spExitCourse")));
    EXPECT_EQ(number(frame, "m_nMarginTop"), 0);
}

TEST_F(FrameBarsTest, GetWindowMakesTheThreeWindowsAndLeavesThemOutOfTheFrame)
{
    Atom popup = call(frame, "GetWindow", { stringAtom("StoryPopupControls"), num(400), num(300) });
    ASSERT_NE(popup, mvmplus::nullObjectAtom);
    EXPECT_EQ(text(call(popup, "toString")), "[object iosStoryPopup]");
    EXPECT_TRUE(flag(popup, "m_bShowControls"));
    EXPECT_EQ(number(popup, "m_nSlideWidth"), 400);
    EXPECT_EQ(number(popup, "m_nSlideHeight"), 300);
    EXPECT_EQ(get(popup, "parent"), mvmplus::nullObjectAtom) << "the engine places it";
    EXPECT_TRUE(flag(popup, "visible"));
    Atom plain = call(frame, "GetWindow", { stringAtom("StoryPopup"), num(200), num(100) });
    EXPECT_FALSE(flag(plain, "m_bShowControls"));
    EXPECT_EQ(text(call(call(frame, "GetWindow", { stringAtom("StoryWindow"), num(0), num(0) }), "toString")),
        "[object iosStoryWindow]");
    // Window names are matched with their case: the lower-case spelling of the name accepted just
    // above yields null.
    EXPECT_EQ(call(frame, "GetWindow", { stringAtom("storywindow"), num(0), num(0) }), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test

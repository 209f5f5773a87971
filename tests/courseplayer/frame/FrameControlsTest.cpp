// The frame's dialogs and controls: the error dialog over the application's extension (its texts,
// the pages it opens, the shared wait of server errors), the icon with its button mode, the push
// button's sizes, press cycle and styles, and the frame button's plate, selected look and lock.

#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxTimelineManager.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosButton.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosFrameButton.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Ids/iosLightboxButton.h"
#include "generated/courseplayer/frame/Ids/iosPausePlay.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "platform/host/app/AlertHost.h"
#include "platform/host/fonts/FontconfigFontService.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "platform/ios/text/TextDevice.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/fonts/SfntFontEngine.h"
#include "runtime/movie/SObject.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/player/URLRequest.h"
#include "runtime/services/ExtensionManager.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

// Exercises the frame's dialogs, icons, buttons and request methods as objects made directly from
// their ActionScript classes, without a running course. Tests set properties, call Redraw, and
// then read sizes, child order, filters and recorded drawing commands. Input is synthetic: a press
// is dispatched on a control's touch area, and the release is passed to the control's handler
// while it is being dispatched, so that its target tells the control where the finger was lifted.
// What a control reports is collected in journals that a test attaches before the action. Error
// dialogs instead go through the native extension to a scripted alert host, whose answers arrive
// when the player's message queue is drained.
const char* kCaptionIcon = "com.brightlane.ios.v2_0.icons.wgCaptionIcon";

// Events made and handed to the controls, and what they drew.
class ControlTest : public FrameTest {
protected:
    Atom utils() { return cls(N::iosUtils); }
    Atom fill(double colour) { return makeCourse(N::iosFill, { num(colour) }); }
    Atom mouse(const char* type) { return construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type) }); }
    // The arguments follow the KeyboardEvent constructor: type, bubbles, cancelable, character
    // code, key code. The character code stays 0, so a control can recognise the key by its key
    // code alone, 32 for Space and 13 for Enter.
    Atom key(double code)
    {
        return construct(mvmplus::api::ClassNumber::KeyboardEvent,
            { stringAtom("keyDown"), mvmplus::trueAtom, mvmplus::falseAtom, num(0), num(code) });
    }
    // A release over `target`, handed to the control's release handler while it is dispatched there,
    // as the stage's listener receives it.
    void releaseOver(Atom control, Atom target)
    {
        // The receiver is argv[0] and is not counted in argc, so the event is argv[1].
        Atom handler = function([this, control](int32_t argc, Atom* argv) {
            if (argc >= 1)
                call(control, "HandleMouseUp", { argv[1] });
            return mvmplus::undefinedAtom;
        });
        call(target, "addEventListener", { stringAtom("mouseUp"), handler });
        call(target, "dispatchEvent", { mouse("mouseUp") });
        // Taken off again so that a later release over the same target is handled once and not
        // once per earlier call.
        call(target, "removeEventListener", { stringAtom("mouseUp"), handler });
    }
    // Lists the types of the drawing commands recorded for a shape, in the order they were drawn.
    // Colours and coordinates are left out, so two drawings that differ just in those compare
    // equal. A shape without a command list gives an empty result.
    std::vector<int> drawing(Atom shape)
    {
        std::vector<int> out;
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(get(shape, "graphics")))->node();
        DrawingCommandList* list = DrawingCommandList::of(node);
        for (const DrawingCommandList::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            out.push_back(r->type);
        return out;
    }
    int countOf(const std::vector<int>& types, int type)
    {
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
    // Index 0 is the bottom of the display list, so a higher index means drawn later and on top.
    Atom childAt(Atom parent, int index) { return call(parent, "getChildAt", { num(index) }); }
    Atom childOfArray(Atom list, uint32_t index) { return mvmplus::atomObject(list)->getUintProperty(index); }
};

// Captions measure with the machine's installed faces, as the player's text device does.
class FrameControlsTest : public ControlTest {
protected:
    // Set before any control exists, since captions take their width from this service and the
    // size-to-fit tests depend on it.
    FrameControlsTest() { player.platformServices().deviceText = textDeviceMaker(false); }
};

// ---- the error dialog ----

class ErrorDialogTest : public FrameControlsTest {
protected:
    // Links the extension, gives it a scripted alert host with a silent log, then makes the
    // wrapper and stores it in the static ZORUtilsRef, from which the dialogs get it. The host
    // keeps a bare pointer to the alerts member.
    ErrorDialogTest()
    {
        ExtensionManager::registerLinked("com.brightlane.ne.ZORUtils", zorutils::linkedEntryPoints());
        zorutils::Host host;
        host.alerts = &alerts;
        host.log = [](const std::string&) {};
        zorutils::setHost(host);
        wrapper = makeCourse(N::ZORUtils, {});
        set(cls(N::qxUtils), "ZORUtilsRef", wrapper);
    }
    // Undoes what the constructor and the tests put in static or global places. ServerErrorOpen
    // needs it because a test may end with a server error still unanswered, and the next one would
    // then be treated as a second error and show no alert.
    ~ErrorDialogTest() override
    {
        set(cls(N::qxUtils), "ZORUtilsRef", mvmplus::nullObjectAtom);
        set(cls(N::iosError), "ServerErrorOpen", mvmplus::falseAtom);
        // The host points at the alerts member, which is destroyed right after this body, so the
        // pointer has to be dropped here.
        zorutils::setHost({});
        ExtensionManager::registerLinked("com.brightlane.ne.ZORUtils", nullptr);
        player.urlRequests().clear();
    }
    // Makes a dialog with a fresh sprite as its first argument. An empty title selects the general
    // wording: the message then speaks of the content instead of a quoted name.
    Atom dialog(int id, const char* title = "")
    {
        return makeCourse(N::iosError, { plainSprite(), mvmplus::intAtom(core.get(), id), stringAtom(title) });
    }
    // Presses `button` of the oldest open alert and delivers its answer.
    void press(int button)
    {
        ASSERT_TRUE(alerts.press(0, button));
        // The host's answer is queued as an asynchronous message, so the dialog closes during this
        // call and not during the press above. That is why a test can attach its error_closed
        // journal after making the dialog and still miss nothing.
        player.drainAsyncMessages(1000);
    }
    // Walks the player's linked list of URL requests from its head and copies the addresses. The
    // requests stay in the list, so a test that checks several presses has to clear it between
    // them.
    std::vector<std::string> opened()
    {
        std::vector<std::string> urls;
        for (URLRequest* r = player.urlRequests().head; r; r = r->next)
            urls.push_back(r->url);
        return urls;
    }
    // Reads a static of the dialog class. Comparing with the setting checks which page was chosen
    // without repeating its address in the test.
    std::string setting(const char* name) { return text(get(cls(N::iosError), name)); }

    ScriptedAlertHost alerts;
    Atom wrapper = mvmplus::nullObjectAtom;
};

TEST_F(ErrorDialogTest, EachIdShowsItsTitleMessageAndButtons)
{
    // One row per dialog: id and title go in, the alert's heading, message and button captions
    // come out. With id 1 the title Fire Safety appears in quotes in the message, and an empty
    // title becomes the content. The ids 42 and -1 have no texts, yet still get an OK button, so
    // the alert can be closed.
    struct Case {
        int id;
        const char* title;
        const char* heading;
        const char* message;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        { 1, "Fire Safety", "Update Required", "You need a newer version of Coursewell to view 'Fire Safety'.",
            { "OK", "Update Now" } },
        { 1, "", "Update Required", "You need a newer version of Coursewell to view the content.",
            { "OK", "Update Now" } },
        { 2, "", "Cannot Download Content",
            "Coursewell cannot download the content because one or more files cannot be found.",
            { "Learn More", "OK" } },
        { 3, "Safety", "Cannot Save Content", "Coursewell cannot save 'Safety' because there is not enough free space.",
            { "OK" } },
        { 5, "", "Connect to a Wi-Fi network", "Connect to a Wi-Fi network to play this media.", { "OK" } },
        { 7, "", "Update Available", "A newer version of the Coursewell is available.", { "Ignore", "Update Now" } },
        { 9, "", "Session has expired", "Relaunch your course to view it.", { "Close" } },
        { 11, "", "Slide Locked", "Navigation controls have been disabled for this slide.", { "Close" } },
        { 42, "", "", "", { "OK" } },
        { -1, "", "", "", { "OK" } },
    };
    for (const Case& c : cases) {
        Atom d = dialog(c.id, c.title);
        // A count of 1 in every round also shows that the previous alert left the list when it was
        // answered.
        ASSERT_EQ(alerts.shown.size(), 1u) << c.id;
        EXPECT_EQ(alerts.shown[0].title, c.heading) << c.id;
        EXPECT_EQ(alerts.shown[0].message, c.message) << c.id;
        EXPECT_EQ(alerts.shown[0].buttons, c.buttons) << c.id;
        // The index -1 means no choice yet; 0 could not serve, since it is the first button.
        EXPECT_EQ(number(d, "SelectedButton"), -1) << "before a press";
        EXPECT_TRUE(mvmplus::atomIsNull(get(d, "parent"))) << "the dialog is never on the display list";
        Atom closed = journalOn(d, "error_closed");
        press(0);
        EXPECT_EQ(count(closed), 1u) << c.id;
        EXPECT_EQ(number(d, "SelectedButton"), 0) << c.id;
        EXPECT_TRUE(mvmplus::atomIsNull(get(d, "m_oZORUtils"))) << "the wrapper is let go";
        // A dialog that kept listening on the shared wrapper would also react when a later
        // dialog's alert is closed.
        EXPECT_FALSE(listens(wrapper, "EVT_ALERT_CLOSED")) << c.id;
    }
    EXPECT_TRUE(trace.has("Error Closed: 0"));
    EXPECT_TRUE(trace.has("BUTTON CLICKED: 0 : 3"));
}

TEST_F(ErrorDialogTest, ASecondServerErrorWaitsForTheOneOnScreenAndClosesWithIt)
{
    Atom first = dialog(8);
    // Made while the first alert is unanswered, so it finds ServerErrorOpen set and adds no alert
    // of its own. It still has to learn the answer, which is why both dialogs get a journal before
    // the single press.
    Atom second = dialog(8);
    EXPECT_EQ(alerts.shown.size(), 1u) << "one alert for both";
    EXPECT_TRUE(flag(cls(N::iosError), "ServerErrorOpen"));
    Atom firstClosed = journalOn(first, "error_closed");
    Atom secondClosed = journalOn(second, "error_closed");
    press(1); // "Retry"
    EXPECT_EQ(count(firstClosed), 1u);
    EXPECT_EQ(count(secondClosed), 1u);
    EXPECT_EQ(number(first, "SelectedButton"), 1);
    EXPECT_EQ(number(second, "SelectedButton"), 1);
    // Cleared on closing; were it to stay set, the next server error would wait for an alert that
    // no longer exists.
    EXPECT_FALSE(flag(cls(N::iosError), "ServerErrorOpen"));
    EXPECT_TRUE(opened().empty()) << "the caller retries; no page";

    dialog(8);
    EXPECT_EQ(alerts.shown.size(), 1u) << "with none on screen a new server error shows again";
}

TEST_F(ErrorDialogTest, OnlyTheStoreAndHelpButtonsOpenAPage)
{
    // Button indexes follow each dialog's own order, so the same index means different things: for
    // id 1 the page button is index 1, after OK, while for id 2 Learn More is index 0 and OK is
    // index 1. Rows with a null page must leave the request list empty.
    struct Case {
        int id;
        int button;
        const char* page; // a setting's name, or null for none
    };
    const Case cases[] = {
        { 7, 0, nullptr }, // "Ignore"
        { 7, 1, "StorePageAndroid" },
        { 1, 1, "StorePageAndroid" },
        { 1, 0, nullptr },
        { 2, 0, "HelpPageCannotDownload" }, // "Learn More"
        { 2, 1, nullptr }, // "OK"
        { 6, 0, "HelpPageNoAccess" },
        { 8, 1, nullptr },
    };
    set(cls(N::qxUtils), "IsIOS", mvmplus::falseAtom);
    for (const Case& c : cases) {
        // Requests accumulate in the player, so a page opened by the previous row would otherwise
        // be counted against this one.
        player.urlRequests().clear();
        Atom d = dialog(c.id);
        Atom closed = journalOn(d, "error_closed");
        press(c.button);
        EXPECT_EQ(count(closed), 1u);
        EXPECT_EQ(number(d, "SelectedButton"), c.button);
        if (c.page)
            EXPECT_EQ(opened(), (std::vector<std::string> { setting(c.page) })) << c.id << " " << c.button;
        else
            EXPECT_TRUE(opened().empty()) << c.id << " " << c.button;
    }
    set(cls(N::qxUtils), "IsIOS", mvmplus::trueAtom);
    // The store page depends on IsIOS, now true. The list is emptied first so that it holds just
    // the request from this press.
    player.urlRequests().clear();
    dialog(7);
    press(1);
    EXPECT_EQ(opened(), (std::vector<std::string> { setting("StorePageIOS") }));
}

// Without the application's extension no alert can be shown: the dialog is made and waits.
TEST_F(FrameControlsTest, ADialogWithoutTheExtensionShowsNothingAndDoesNotThrow)
{
    // Uses the plain controls fixture, which neither links the extension nor stores a wrapper. The
    // message is still composed, with the title T in quotes, and the heading goes to the trace,
    // which leaves a sign of the error even though no alert can appear.
    Atom d = makeCourse(N::iosError, { plainSprite(), mvmplus::intAtom(core.get(), 2), stringAtom("T") });
    EXPECT_TRUE(mvmplus::atomIsNull(get(d, "m_oZORUtils")));
    EXPECT_EQ(
        text(get(d, "m_strMessage")), "Coursewell cannot download 'T' because one or more files cannot be found.");
    EXPECT_TRUE(trace.has("ERROR: Cannot Download Content: T"));
    // No alert will ever answer this dialog, so the test ends it itself.
    call(d, "Destroy");
}

// ---- the icon ----

TEST_F(FrameControlsTest, AnIconShowsThePictureItsIdNamesAndMeasuresAtOnce)
{
    Atom icon = makeCourse(N::iosIcon, {});
    EXPECT_FALSE(flag(icon, "mouseEnabled"));
    // Read before any name is set, so the later width of 22 can come from nothing but the picture.
    EXPECT_EQ(number(icon, "width"), 0) << "no picture, no size";
    set(icon, "IconId", stringAtom(kCaptionIcon));
    EXPECT_TRUE(flag(icon, "Dirty"));
    EXPECT_EQ(number(icon, "width"), 22) << "reading the size redraws";
    EXPECT_NEAR(number(icon, "height"), 17.38, 0.05);
    // Taken after the width was read, because that read is what ran the redraw and created the
    // picture.
    Atom picture = get(icon, "m_mcIcon");
    EXPECT_EQ(childAt(icon, 0), picture);
    EXPECT_FALSE(flag(picture, "mouseEnabled"));

    set(icon, "IconId", stringAtom(kCaptionIcon));
    // The width read has already cleared the flag, so a true value here could come only from
    // setting the same name again.
    EXPECT_FALSE(flag(icon, "Dirty")) << "the name shown queues no redraw";
    call(icon, "Redraw");
    EXPECT_EQ(get(icon, "m_mcIcon"), picture) << "the picture instance is kept";

    // A name that is no picture class: nothing shown, a trace, no exception out of the redraw.
    set(icon, "IconId", stringAtom("com.brightlane.no.SuchPicture"));
    // The failed lookup has to be handled inside Redraw. The old picture is removed as well, so
    // the icon ends with no children instead of still showing the previous name's picture.
    EXPECT_EQ(thrownBy([&] { call(icon, "Redraw"); }), nullptr);
    EXPECT_TRUE(mvmplus::atomIsNull(get(icon, "m_mcIcon")));
    EXPECT_EQ(number(icon, "numChildren"), 0);
    EXPECT_TRUE(trace.has("ERROR: no picture class named \"com.brightlane.no.SuchPicture\""));
}

TEST_F(FrameControlsTest, AnIconIsTintedForItsStateWithAHardShadow)
{
    Atom icon = makeCourse(N::iosIcon, {});
    set(icon, "IconId", stringAtom(kCaptionIcon));
    set(icon, "IconFill", fill(0x7C7C7C));
    set(icon, "ShadowFill", fill(0xA3A3A3));
    call(icon, "Redraw");
    // Both lambdas walk the whole property chain on each call, because transform and filters hand
    // out copies: an object fetched earlier would keep the values of the earlier look.
    auto tint = [&] { return number(get(get(get(icon, "m_mcIcon"), "transform"), "colorTransform"), "color"); };
    auto shadowAngle = [&] { return number(childOfArray(get(icon, "filters"), 0), "angle"); };
    EXPECT_EQ(tint(), 0x7C7C7C);
    EXPECT_EQ(shadowAngle(), 270);
    Atom shadow = childOfArray(get(icon, "filters"), 0);
    EXPECT_EQ(number(shadow, "distance"), 1);
    EXPECT_EQ(number(shadow, "blurX"), 0);
    EXPECT_EQ(number(shadow, "color"), 0xA3A3A3);

    // With only the normal fill the pressed look keeps the normal tint; the shadow turns upwards.
    call(icon, "HandleMouseDown", { mouse("mouseDown") });
    EXPECT_EQ(text(get(icon, "m_strState")), "down");
    EXPECT_EQ(tint(), 0x7C7C7C);
    EXPECT_EQ(shadowAngle(), -90);

    set(icon, "HoverFill", fill(0xEEEEEE));
    // Run directly to apply the new fill to the state the icon is already in; the pressed icon now
    // takes the hover colour, where it had kept the normal tint before.
    call(icon, "AdjustState");
    EXPECT_EQ(tint(), 0xEEEEEE);
    // This event was never dispatched, so it has no target, and the icon takes the release as one
    // outside itself: it returns to normal and not to hover.
    call(icon, "HandleMouseUp", { mouse("mouseUp") });
    EXPECT_EQ(text(get(icon, "m_strState")), "normal") << "released elsewhere";
    EXPECT_EQ(tint(), 0x7C7C7C);
    EXPECT_EQ(shadowAngle(), 270);
}

TEST_F(FrameControlsTest, AButtonModeIconHasATouchAreaAndReportsClicks)
{
    Atom icon = makeCourse(N::iosIcon, {});
    set(icon, "IconId", stringAtom(kCaptionIcon));
    set(icon, "HoverFill", fill(0xEEEEEE));
    set(icon, "IconFill", fill(0x7C7C7C));
    set(icon, "ButtonMode", mvmplus::trueAtom);
    call(icon, "Redraw");
    Atom area = get(icon, "m_spClickArea");
    ASSERT_FALSE(mvmplus::atomIsNull(area));
    // Measured in the area's own coordinates. The area reaches 5 beyond the picture on every side:
    // it starts at -5, is 22 + 5 + 5 = 32 wide and 17.38 + 10 = 27.38 high.
    Atom bounds = call(area, "getBounds", { area });
    EXPECT_EQ(number(bounds, "x"), -5);
    EXPECT_EQ(number(bounds, "y"), -5);
    EXPECT_EQ(number(bounds, "width"), 32);
    EXPECT_NEAR(number(bounds, "height"), 27.38, 0.05);
    // Touch and keys arrive by different routes: presses are heard on the area, key presses on the
    // icon itself. Tests therefore dispatch each kind of event on a different object.
    EXPECT_TRUE(listens(area, "mouseDown"));
    EXPECT_TRUE(listens(icon, "keyDown"));
    Atom clicks = journalOn(icon, "ios_btn_clicked");

    // A finger pressed elsewhere and slid onto the icon shows no hover until it is lifted.
    call(utils(), "SetMouseDown", { mouse("mouseDown") });
    call(icon, "HandleMouseOver", { mouse("mouseOver") });
    EXPECT_EQ(text(get(icon, "m_strState")), "normal");
    EXPECT_TRUE(flag(icon, "m_bWaitingMouseUp"));
    // The shared finger state has to be released first; HoverMouseUp then finds no finger down and
    // lets the icon enter hover.
    call(utils(), "SetMouseUp", { mouse("mouseUp") });
    call(icon, "HoverMouseUp", { mouse("mouseUp") });
    EXPECT_EQ(text(get(icon, "m_strState")), "hover");
    call(icon, "HandleMouseOut", { mouse("mouseOut") });
    EXPECT_EQ(text(get(icon, "m_strState")), "normal");
    EXPECT_FALSE(flag(icon, "m_bWaitingMouseUp"));

    call(icon, "HandleMouseDown", { mouse("mouseDown") });
    releaseOver(icon, area);
    EXPECT_EQ(count(clicks), 1u) << "released over the touch area";
    // The finger was lifted over the icon, so it rests in hover, while a release elsewhere returns
    // it to normal.
    EXPECT_EQ(text(get(icon, "m_strState")), "hover");
    call(icon, "dispatchEvent", { key(32) });
    call(icon, "dispatchEvent", { key(13) });
    // Key 65 is the letter A and must be ignored: one tap plus Space and Enter make the 3 clicks
    // expected below.
    call(icon, "dispatchEvent", { key(65) });
    EXPECT_EQ(count(clicks), 3u) << "Space and Enter click";
}

// ---- the push button ----

TEST_F(FrameControlsTest, AButtonSizedToItsCaptionKeepsItsMinimums)
{
    // Two floors apply when the button fits its caption: the short caption Go would need less
    // room, so the button stops at 80 by 33.
    Atom button = makeCourse(N::iosButton, { mvmplus::nullObjectAtom, stringAtom("flat") });
    set(button, "SizeToFit", mvmplus::trueAtom);
    set(button, "Text", stringAtom("Go"));
    call(button, "Redraw");
    EXPECT_EQ(number(button, "width"), 80);
    EXPECT_EQ(number(button, "height"), 33);

    const char* longCaption = "Continue to the next lesson of the course";
    set(button, "Text", stringAtom(longCaption));
    call(button, "Redraw");
    Atom caption = get(button, "m_spText");
    // Past the minimum the width is the caption plus 12, so the caption's x works out as 12 * 0.5
    // = 6, equal room on both sides.
    EXPECT_EQ(number(button, "width"), number(caption, "width") + 12);
    EXPECT_GT(number(button, "width"), 80);
    EXPECT_EQ(number(caption, "x"), std::trunc((number(button, "width") - number(caption, "width")) * 0.5));

    // Children bottom to top: the click area, the shown drawing, then the caption.
    EXPECT_EQ(childAt(button, 0), get(button, "m_spClickArea"));
    EXPECT_EQ(childAt(button, 1), get(button, "m_shNormalState"));
    EXPECT_EQ(childAt(button, 2), caption);
    // The touch area is one pixel larger on each side, so it starts at -1 and is 2 wider than the
    // button.
    Atom area = call(get(button, "m_spClickArea"), "getBounds", { get(button, "m_spClickArea") });
    EXPECT_EQ(number(area, "x"), -1) << "one pixel beyond the button";
    EXPECT_EQ(number(area, "width"), number(button, "width") + 2);
}

TEST_F(FrameControlsTest, AButtonClicksOnlyWhenReleasedOverItAndKeysClickEvenWhenDisabled)
{
    Atom button = makeCourse(N::iosButton, { mvmplus::nullObjectAtom });
    set(button, "width", num(100));
    set(button, "height", num(40));
    set(button, "Text", stringAtom("OK"));
    call(button, "Redraw");
    Atom area = get(button, "m_spClickArea");
    Atom clicks = journalOn(button, "ios_btn_clicked");

    call(area, "dispatchEvent", { mouse("mouseDown") });
    EXPECT_EQ(text(get(button, "m_strState")), "down");
    // The drawing for the current state sits at index 1, between click area and caption, so a
    // press swaps the child at that index.
    EXPECT_EQ(childAt(button, 1), get(button, "m_shDownState"));
    // The fresh sprite is neither the button nor one of its children, so the release counts as
    // outside: the button goes back to normal without a click.
    releaseOver(button, plainSprite());
    EXPECT_EQ(text(get(button, "m_strState")), "normal");
    EXPECT_EQ(count(clicks), 0u) << "released outside";

    call(area, "dispatchEvent", { mouse("mouseDown") });
    releaseOver(button, area);
    EXPECT_EQ(count(clicks), 1u);

    set(button, "Enabled", mvmplus::falseAtom);
    EXPECT_EQ(number(button, "alpha"), 0.5);
    call(area, "dispatchEvent", { mouse("mouseDown") });
    EXPECT_EQ(text(get(button, "m_strState")), "normal") << "a disabled button ignores presses";
    // Keys are dispatched on the button itself and take a path that does not ask whether it is
    // enabled. With the one tap above, Space and Enter bring the count to 3.
    call(button, "dispatchEvent", { key(32) });
    call(button, "dispatchEvent", { key(13) });
    EXPECT_EQ(count(clicks), 3u) << "Space and Enter still click";
    set(button, "Enabled", mvmplus::trueAtom);
    EXPECT_EQ(number(button, "alpha"), 1);
}

TEST_F(FrameControlsTest, AButtonDrawsItsStyleAndPlacesItsIconBesideTheCaption)
{
    // Makes a new button for the given style and returns the command types of its normal and its
    // pressed drawing. The buttons all have the same size, so differences between the lists come
    // from the style.
    auto drawn = [&](const char* style) {
        Atom button = makeCourse(N::iosButton, { mvmplus::nullObjectAtom, stringAtom(style) });
        set(button, "width", num(120));
        set(button, "height", num(40));
        call(button, "Redraw");
        return std::make_pair(drawing(get(button, "m_shNormalState")), drawing(get(button, "m_shDownState")));
    };
    auto glossy = drawn("default");
    // Equality covers the type and order of the commands in both looks, so it says the styles are
    // built alike, not that their colours agree.
    EXPECT_EQ(drawn("anything else"), glossy) << "an unknown style draws as the default";
    EXPECT_EQ(countOf(glossy.first, DrawingCommandList::kGradientFill), 5) << "bevel, halves, border, highlight";
    auto red = drawn("delete");
    EXPECT_EQ(countOf(red.first, DrawingCommandList::kGradientFill), 4) << "no bevel";
    EXPECT_EQ(countOf(red.second, DrawingCommandList::kSolidFill), 1) << "the pressed overlay";
    auto flat = drawn("flat");
    EXPECT_EQ(countOf(flat.first, DrawingCommandList::kGradientFill), 1);
    EXPECT_EQ(countOf(flat.second, DrawingCommandList::kGradientFill), 1);

    // Neither caption nor icon: the drawings and click area only.
    Atom empty = makeCourse(N::iosButton, { mvmplus::nullObjectAtom });
    // Leaves a click area and one state's drawing; no empty caption or icon object is added.
    call(empty, "Redraw");
    EXPECT_EQ(number(empty, "numChildren"), 2);

    // An icon aligned left before a caption wider than the button never starts before x 6.
    Atom both = makeCourse(N::iosButton, { mvmplus::nullObjectAtom });
    set(both, "width", num(60));
    set(both, "height", num(33));
    set(both, "IconId", stringAtom(kCaptionIcon));
    set(both, "Text", stringAtom("A caption much wider than the button"));
    call(both, "Redraw");
    Atom icon = get(both, "m_spIcon");
    EXPECT_EQ(number(icon, "x"), 6);
    // The caption follows the icon: 6 for the margin, 22 for the picture and 6 for the gap give
    // 34. Centring the pair would have given a negative start, which is why the icon is held at 6.
    EXPECT_EQ(number(get(both, "m_spText"), "x"), 6 + 22 + 6);
    // With an icon about 17.38 high this is trunc(15.62 * 0.5) - 1 = 7 - 1 = 6, one point above
    // the middle.
    EXPECT_EQ(number(icon, "y"), std::trunc((33 - number(icon, "height")) * 0.5) - 1);
    EXPECT_EQ(number(get(icon, "IconFill"), "Color"), 0xFFFFFF);
    EXPECT_EQ(number(get(icon, "ShadowFill"), "Color"), 0x000000);
}

// ---- the frame button ----

TEST_F(FrameControlsTest, AFrameButtonAlwaysHasACaptionAndOnlyItsPressedLookDraws)
{
    // The second constructor argument is left out here, and the button then ignores the slide
    // lock; the lock tests pass it explicitly.
    Atom button = makeCourse(N::iosFrameButton, { mvmplus::nullObjectAtom });
    EXPECT_TRUE(flag(button, "m_bIgnoreSlideLock"));
    set(button, "SizeToFit", mvmplus::trueAtom);
    call(button, "Redraw");
    EXPECT_EQ(number(button, "width"), 76);
    EXPECT_EQ(number(button, "height"), 29);
    // The caption is a single space and not empty, so the text object exists and its colour can be
    // checked even though no text was set.
    EXPECT_EQ(text(get(get(button, "m_spText"), "Text")), " ") << "a blank caption";
    EXPECT_EQ(number(get(get(button, "m_spText"), "TextFill"), "Color"), 0xAEAEAE);

    EXPECT_TRUE(drawing(get(button, "m_shNormalState")).empty()) << "the normal look is transparent";
    std::vector<int> plate = drawing(get(button, "m_shDownState"));
    EXPECT_EQ(countOf(plate, DrawingCommandList::kSolidFill), 1);
    // The order matters to the indexes below: the first filter works outside the plate in white,
    // the second inside it at a distance of 2.
    Atom filters = get(get(button, "m_shDownState"), "filters");
    ASSERT_EQ(count(filters), 2u);
    EXPECT_FALSE(flag(childOfArray(filters, 0), "inner"));
    EXPECT_EQ(number(childOfArray(filters, 0), "color"), 0xFFFFFF);
    EXPECT_TRUE(flag(childOfArray(filters, 1), "inner"));
    EXPECT_EQ(number(childOfArray(filters, 1), "distance"), 2);
    Atom area = call(get(button, "m_spClickArea"), "getBounds", { get(button, "m_spClickArea") });
    // The touch area extends 5 on each side of the button: from -5, with 76 + 5 + 5 = 86 in width.
    EXPECT_EQ(number(area, "x"), -5);
    EXPECT_EQ(number(area, "width"), 86);

    set(button, "TextColor", num(0x123456));
    // Setting the colour just queues the change; the caption's fill takes it at the redraw that
    // follows.
    EXPECT_TRUE(flag(button, "Dirty"));
    call(button, "Redraw");
    EXPECT_EQ(number(get(get(button, "m_spText"), "TextFill"), "Color"), 0x123456);
}

TEST_F(FrameControlsTest, AFrameButtonsIconIsPlacedByItsAlignmentAndBrightensWhenSelected)
{
    Atom button = makeCourse(N::iosFrameButton, { mvmplus::nullObjectAtom });
    set(button, "width", num(120));
    set(button, "height", num(40));
    set(button, "IconId", stringAtom(kCaptionIcon));
    set(button, "Text", stringAtom("CC"));
    set(button, "IconAlign", stringAtom("center"));
    call(button, "Redraw");
    Atom icon = get(button, "m_spIcon");
    Atom caption = get(button, "m_spText");
    // Start of the icon and caption as one centred group: icon 22, gap 6, and the text width plus
    // 2. If the text were 20 wide, the group would be 50 and start at trunc(70 * 0.5) = 35.
    double start = std::trunc((120 - (22 + 6 + (number(caption, "TextWidth") + 2))) * 0.5);
    // With centre alignment the icon leaves the group and sits in the middle of the button at 49,
    // while the caption begins at the group's start.
    EXPECT_EQ(number(icon, "x"), (120 - 22) * 0.5) << "centred on the whole button";
    EXPECT_EQ(number(caption, "x"), start);
    EXPECT_EQ(number(get(icon, "IconFill"), "Color"), 0x7C7C7C);
    EXPECT_EQ(number(get(icon, "ShadowFill"), "Color"), 0xA3A3A3) << "not selectable: a light shadow";

    set(button, "IconAlign", stringAtom("right"));
    call(button, "Redraw");
    // The group is mirrored: the icon's right edge lies as far from the button's right side as
    // start lies from the left. With a start of 35 that gives 120 - 35 - 22 = 63.
    EXPECT_EQ(number(icon, "x"), 120 - start - 22);

    set(button, "Selected", mvmplus::trueAtom);
    // No Redraw is called between setting Selected and this check, so the setter itself must pass
    // the brighter fill on to the icon.
    EXPECT_EQ(number(get(icon, "IconFill"), "Color"), 0xEEEEEE) << "at once";
    set(button, "Selected", mvmplus::falseAtom);
    EXPECT_EQ(number(get(icon, "IconFill"), "Color"), 0x7C7C7C);
}

// ---- the lightbox button ----

TEST_F(FrameControlsTest, ALightboxButtonSizedToItsCaptionKeepsItsMinimumsAndCentresAnIconAlone)
{
    Atom button = makeCourse(N::iosLightboxButton, { mvmplus::nullObjectAtom });
    set(button, "SizeToFit", mvmplus::trueAtom);
    set(button, "Text", stringAtom("Go"));
    call(button, "Redraw");
    EXPECT_EQ(number(button, "width"), 80);
    EXPECT_EQ(number(button, "height"), 30);
    EXPECT_EQ(number(get(get(button, "m_spText"), "TextFill"), "Color"), 0xAEAEAE);

    set(button, "Text", stringAtom("Continue to the next lesson of the course"));
    call(button, "Redraw");
    // The room around the caption is 10 here, against 12 for the push button, so the two widths
    // cannot share one expected value.
    EXPECT_EQ(number(button, "width"), number(get(button, "m_spText"), "width") + 10);

    // The caption toggle of the story pop-up: an icon only, 40 x 30.
    Atom toggle = makeCourse(N::iosLightboxButton, { mvmplus::nullObjectAtom });
    set(toggle, "MinWidth", num(40));
    set(toggle, "width", num(40));
    set(toggle, "height", num(30));
    set(toggle, "SizeToFit", mvmplus::trueAtom);
    set(toggle, "Selectable", mvmplus::trueAtom);
    set(toggle, "IconId", stringAtom(kCaptionIcon));
    // MinWidth had to be lowered along with the width: SizeToFit respects the minimum, and the
    // usual 80 would have widened the toggle beyond 40.
    call(toggle, "Redraw");
    Atom icon = get(toggle, "m_spIcon");
    EXPECT_EQ(number(toggle, "width"), 40);
    EXPECT_EQ(number(toggle, "height"), 30);
    EXPECT_EQ(number(icon, "x"), std::trunc((40 - number(icon, "width")) * 0.5));
    // With the caption picture these come to x = trunc(18 * 0.5) = 9 and y = trunc(12.62 * 0.5) +
    // 1 = 6 + 1 = 7.
    EXPECT_EQ(number(icon, "y"), std::trunc((30 - number(icon, "height")) * 0.5) + 1) << "one point below the middle";
    EXPECT_EQ(number(get(icon, "IconFill"), "Color"), 0x7C7C7C);
    set(toggle, "Selected", mvmplus::trueAtom);
    EXPECT_EQ(number(get(icon, "IconFill"), "Color"), 0xEEEEEE) << "at once, without a redraw";
}

TEST_F(FrameControlsTest, ADisabledLightboxButtonIsOneHalfClearPictureIgnoringPressesButNotKeys)
{
    Atom button = makeCourse(N::iosLightboxButton, { mvmplus::nullObjectAtom });
    set(button, "width", num(100));
    set(button, "height", num(30));
    set(button, "Text", stringAtom("Next"));
    call(button, "Redraw");
    Atom area = get(button, "m_spClickArea");
    Atom clicks = journalOn(button, "ios_btn_clicked");
    call(area, "dispatchEvent", { mouse("mouseDown") });
    EXPECT_EQ(childAt(button, 1), get(button, "m_shDownState"));
    releaseOver(button, area);
    EXPECT_EQ(count(clicks), 1u);

    set(button, "Enabled", mvmplus::falseAtom);
    EXPECT_EQ(number(button, "alpha"), 0.5);
    // Layer blending first composes the button's children into one picture and then applies the
    // alpha of 0.5. Without it each child would fade on its own, and the plate would show through
    // the caption.
    EXPECT_EQ(text(get(button, "blendMode")), "layer");
    call(area, "dispatchEvent", { mouse("mouseDown") });
    EXPECT_EQ(text(get(button, "m_strState")), "normal") << "a disabled button ignores presses";
    // The ignored press must leave the drawing alone too, so the normal look is still the child
    // above the click area.
    EXPECT_EQ(childAt(button, 1), get(button, "m_shNormalState"));
    call(button, "dispatchEvent", { key(32) });
    call(button, "dispatchEvent", { key(13) });
    EXPECT_EQ(count(clicks), 3u) << "Space and Enter still click";
    set(button, "Enabled", mvmplus::trueAtom);
    EXPECT_EQ(text(get(button, "blendMode")), "normal");
    EXPECT_EQ(number(button, "alpha"), 1);
}

// With no current slide (and a button without a frame) the lock is never consulted.
TEST_F(FrameControlsTest, AFrameButtonReportsClicksWhenNoSlideIsLocked)
{
    // Nothing answers this frame's question for its current slide. Both buttons below pass false
    // and so mind the lock, one with a frame to ask and one without; each must report its click
    // all the same.
    Atom frame = newFrame();
    Atom locked = makeCourse(N::iosFrameButton, { frame, mvmplus::falseAtom });
    Atom loose = makeCourse(N::iosFrameButton, { mvmplus::nullObjectAtom, mvmplus::falseAtom });
    for (Atom button : { locked, loose }) {
        Atom clicks = journalOn(button, "ios_btn_clicked");
        call(button, "Redraw");
        call(get(button, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown") });
        releaseOver(button, get(button, "m_spClickArea"));
        EXPECT_EQ(count(clicks), 1u);
    }
}

// The frame's current slide, locked: a button that minds the lock shows the navigation-locked
// dialog instead of reporting; one that ignores it reports; an unlocked slide lets both report.
TEST_F(FrameControlsTest, ALockedSlideStopsOnlyTheButtonsThatMindTheLock)
{
    // Builds just enough of the engine to have a slide whose lock is on: an action handler, a
    // scene sprite made with that handler, and a slide read from XML with slidelock set.
    Atom frame = newFrame();
    Atom handler = makeCourse(N::qxActionHandler, {});
    Atom scene = makeCourse(
        N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("scene1") });
    Atom slide
        = makeCourse(N::qxSlide, { handler, hold(read(N::qdSlide, "<slide id='s1' slidelock='true'/>")), scene });
    // When the frame asks for its current slide through this event it receives the locked one.
    // That is the way a button given the frame gets to the lock.
    answer(frame, "wg_frm_current_slide", slide);
    // Replaces the dialog class's static list with an array the test can read. It is never
    // emptied, so the ids found in it cover the entire test.
    Atom shown = array({});
    set(cls(N::iosError), "Shown", shown);
    auto shownDialogs = [&] {
        std::vector<double> ids;
        for (uint32_t i = 0; i < count(shown); ++i)
            ids.push_back(number(childOfArray(shown, i), "id"));
        return ids;
    };
    Atom minds = makeCourse(N::iosFrameButton, { frame, mvmplus::falseAtom });
    Atom ignores = makeCourse(N::iosFrameButton, { frame, mvmplus::trueAtom });
    // A new journal is attached on each call, so the number returned counts the clicks of this
    // press alone, even when the same button is pressed twice.
    auto press = [&](Atom button) {
        Atom clicks = journalOn(button, "ios_btn_clicked");
        call(button, "Redraw");
        call(get(button, "m_spClickArea"), "dispatchEvent", { mouse("mouseDown") });
        releaseOver(button, get(button, "m_spClickArea"));
        return count(clicks);
    };
    EXPECT_EQ(press(minds), 0u);
    // The lock is checked when the button is about to report: the press and release went through
    // as usual, but ended in dialog 11 instead of a click event.
    EXPECT_EQ(shownDialogs(), (std::vector<double> { 11 })) << "the navigation-locked dialog";
    EXPECT_EQ(press(ignores), 1u);
    set(slide, "m_bSlideLock", mvmplus::falseAtom);
    // The same button reports now, so the lock is looked up at each click and not remembered from
    // the time the button was made.
    EXPECT_EQ(press(minds), 1u);
    EXPECT_EQ(shownDialogs(), (std::vector<double> { 11 })) << "nothing more shown";
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// ---- the frame's requests, captions and timeline operations ----

TEST_F(FrameControlsTest, TheFramesPressesAndLinksBecomeCustomEventsAndRequests)
{
    Atom frame = newFrame();
    Atom custom = journalOn(frame, "wg_custom_event");
    // These four methods can be called without an event object or without a pressed button; the
    // identifier each one sends is fixed, except that TriggerCustomEvent passes on the string it
    // is given.
    call(frame, "TriggerExitEvent", { mvmplus::nullObjectAtom });
    call(frame, "TriggerFinishEvent", { mvmplus::nullObjectAtom });
    call(frame, "TriggerSubmitAllEvent", { mvmplus::nullObjectAtom });
    call(frame, "TriggerCustomEvent", { stringAtom("my_event") });

    // A tapped link sends its text's data; a target that is no text sends nothing.
    Atom link = makeCourse(N::iosText, {});
    set(link, "Data", stringAtom("link_7"));
    // OnLinkClicked finds the text through the event's target, which is set by dispatching. An
    // event built and passed in directly would have none.
    Atom onLink = function([this, frame](int32_t argc, Atom* argv) {
        if (argc >= 1)
            call(frame, "OnLinkClicked", { argv[1] });
        return mvmplus::undefinedAtom;
    });
    for (Atom target : { link, plainSprite() }) {
        call(target, "addEventListener", { stringAtom("click"), onLink });
        call(target, "dispatchEvent", { mouse("click") });
    }
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count(custom); ++i)
        ids.push_back(text(get(childOfArray(custom, i), "Id")));
    // Exactly five entries: the plain sprite came second in the loop and would have added a sixth
    // had its click been taken for a link.
    EXPECT_EQ(ids,
        (std::vector<std::string> { "exit_pressed", "finish_pressed", "submitall_pressed", "my_event", "link_7" }));

    Atom go = journalOn(frame, "wg_frm_goto_slide");
    // The first argument travels as Id and the second as WindowId, so swapping them would send the
    // frame to a slide named after the window.
    call(frame, "GotoSlide", { stringAtom("s2"), stringAtom("w1") });
    ASSERT_EQ(count(go), 1u);
    EXPECT_EQ(text(get(childOfArray(go, 0), "Id")), "s2");
    EXPECT_EQ(text(get(childOfArray(go, 0), "WindowId")), "w1");
    Atom links = journalOn(frame, "wg_action_link");
    call(frame, "DoActionLink", { stringAtom("a1") });
    ASSERT_EQ(count(links), 1u);
    EXPECT_EQ(text(get(childOfArray(links, 0), "Id")), "a1");
}

TEST_F(FrameControlsTest, TheEnginesCaptionsNoticeSelectsTheButtonAndIsToldBack)
{
    Atom frame = newFrame();
    Atom button = makeCourse(N::iosFrameButton, { frame, mvmplus::trueAtom });
    set(frame, "m_spCaptions", button);
    Atom custom = journalOn(frame, "wg_custom_event");
    // Makes a new event each time with the state as text in Data, the form in which the engine
    // announces it, and calls the frame's listener directly.
    auto notice = [&](const char* data) {
        Atom event = makeCourse(N::wgPlayerEvent, { stringAtom("qx_set_captions_display") });
        set(event, "Data", stringAtom(data));
        call(frame, "OnSetCaptionsDisplay", { event });
    };
    struct Case {
        const char* data;
        bool on;
    };
    // The text is compared exactly: TRUE counts as off. The final row turns captions on again
    // after two off rows, which also leaves them on for the setter check below.
    for (const Case& c :
        { Case { "true", true }, Case { "false", false }, Case { "TRUE", false }, Case { "true", true } }) {
        notice(c.data);
        EXPECT_EQ(flag(frame, "CaptionsEnabled"), c.on) << c.data;
        EXPECT_EQ(flag(button, "Selected"), c.on) << c.data;
        Atom told = childOfArray(custom, count(custom) - 1);
        EXPECT_EQ(text(get(told, "Id")), "caption_changed");
        EXPECT_EQ(boolean(get(told, "ReturnData")), c.on) << c.data;
    }
    // Counted after the last notice, so any event the setter sent would show as an increase. The
    // reply caption_changed belongs to OnSetCaptionsDisplay; the setter moves just the button's
    // selected look.
    uint32_t sent = count(custom);
    set(frame, "CaptionsEnabled", mvmplus::falseAtom);
    EXPECT_FALSE(flag(button, "Selected"));
    EXPECT_EQ(count(custom), sent) << "the setter tells the engine nothing";
    EXPECT_FALSE(flag(frame, "ShowCaptionButton")) << "no option";
}

TEST_F(FrameControlsTest, PlayPauseFollowsTheTimelineAndNeedsOne)
{
    Atom frame = newFrame();
    // A dynamic stand-in for the control: it records what the frame sets.
    Atom control = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    set(frame, "m_spPausePlay", control);
    EXPECT_EQ(thrownBy([&] { call(frame, "TriggerPlayPause", { mvmplus::nullObjectAtom }); }), nullptr)
        << "without a timeline nothing happens";
    Atom timeline = makeCourse(N::qxTimelineManager, {});
    call(frame, "SetWindowTimeline", { timeline });
    EXPECT_TRUE(trace.has("SET WINDOW TIMELINE: [object qxTimelineManager]"));
    // Read before the press, because the press flips the timeline; the control must then show the
    // opposite of this value.
    bool playing = flag(timeline, "TimelinePlaying");
    call(frame, "TriggerPlayPause", { mvmplus::nullObjectAtom });
    EXPECT_EQ(boolean(get(control, "Playing")), !playing);

    // The icon follows the timeline only while the control is shown.
    set(control, "Playing", stringAtom("unchanged"));
    // The text put in Playing is a value the frame would never write, so finding it intact proves
    // the property was not touched. The control sits in m_spPausePlay but is not yet the frame's
    // child, and that is the difference addChild makes below.
    call(frame, "OnSlideChanged", { event("qx_slide_transition_in") });
    EXPECT_EQ(text(get(control, "Playing")), "unchanged");
    call(frame, "addChild", { control });
    call(frame, "OnSlideChanged", { event("qx_slide_transition_in") });
    EXPECT_EQ(boolean(get(control, "Playing")), flag(timeline, "TimelinePlaying"));
}

// The presenter video is the sidebar's: the frame keeps the flag and hands the request on; the
// information pop-up closes with its shade and lets a timeline that was playing play on; the debug
// read-out restarts its count even though the frame has no text fields for it.
TEST_F(FrameControlsTest, PresenterRequestsGoToTheSidebarAndTheInfoPopupClosesWithItsShade)
{
    Atom frame = newFrame();
    // The frame stores the request in its flag even when there is no sidebar to pass it to, and
    // answers null because it has no area to offer.
    EXPECT_EQ(call(frame, "ShowPresenter", { mvmplus::trueAtom }), mvmplus::nullObjectAtom) << "no sidebar";
    EXPECT_TRUE(flag(frame, "m_bPresenterVideoEnabled"));
    Atom sidebar = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    Atom area = plainSprite();
    std::vector<std::string> asked;
    set(sidebar, "UpdatePresenter", function([&](int32_t argc, Atom* argv) {
        std::string line;
        // The receiver takes slot 0 and argc leaves it out, so the real arguments run from 1 up to
        // and including argc.
        for (int32_t i = 1; i <= argc; ++i)
            line += (i > 1 ? "," : "") + text(call(argv[i], "toString"));
        asked.push_back(line);
        return area;
    }));
    set(frame, "m_spSidebar", sidebar);
    // Five arguments go in and four reach the sidebar: the fourth, true, is dropped and p1 moves
    // up. The sprite returned by the sidebar comes back to the caller unchanged.
    EXPECT_EQ(
        call(frame, "ShowPresenter", { mvmplus::falseAtom, num(320), num(180), mvmplus::trueAtom, stringAtom("p1") }),
        area);
    EXPECT_EQ(asked, (std::vector<std::string> { "false,320,180,p1" })) << "the flag argument is not passed on";
    EXPECT_FALSE(flag(frame, "m_bPresenterVideoEnabled"));

    // The manager's current slide is a stand-in that counts the plays it is asked for.
    Atom timeline = makeCourse(N::qxTimelineManager, {});
    Atom current = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    // The function below captures this counter by reference, so it has to outlive every call the
    // frame may make through the slide, which as a local of the test it does.
    int plays = 0;
    set(current, "PlaySlideAnimations", function([&](int32_t, Atom*) {
        ++plays;
        return mvmplus::undefinedAtom;
    }));
    set(timeline, "m_oCurrentSlide", current);
    call(frame, "SetWindowTimeline", { timeline });
    Atom popup = plainSprite();
    Atom shade = plainSprite();
    set(frame, "m_oInfoPopup", popup);
    set(frame, "m_spOverlay", shade);
    call(frame, "addChild", { shade });
    call(frame, "addChild", { popup });
    set(frame, "m_bInfoPanelSlidePlaying", mvmplus::trueAtom);
    // Closing removes both the pop-up and its shade, then resumes the slide because
    // m_bInfoPanelSlidePlaying was set to say it had been playing.
    call(frame, "HideInfoPopup", { mvmplus::nullObjectAtom });
    EXPECT_EQ(get(popup, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(shade, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(plays, 1) << "it was playing when the pop-up opened";
    set(frame, "m_bInfoPanelSlidePlaying", mvmplus::falseAtom);
    // Just the pop-up is put back, so this second closing also meets a shade that is already off
    // the display list. With the flag false the play count has to stay at 1.
    call(frame, "addChild", { popup });
    call(frame, "HideInfoPopup", { mvmplus::nullObjectAtom });
    EXPECT_EQ(get(popup, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(plays, 1);

    set(frame, "m_nFrameCount", num(4));
    // The null argument takes the place of the timer's event. The count starts at 4, so the 0
    // checked afterwards shows the method ran to its reset without needing the missing text
    // fields.
    mvmplus::Exception* thrown = thrownBy([&] { call(frame, "CalcFrameRate", { mvmplus::nullObjectAtom }); });
    EXPECT_EQ(thrown, nullptr) << (thrown ? messageOf(thrown) : "");
    EXPECT_EQ(number(frame, "m_nFrameCount"), 0);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// ---- pause/play ----

class PausePlayTest : public ControlTest {
protected:
    // The pictures come from the application's folder, which the frame's code may read.
    PausePlayTest()
    {
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        // Kept before it is overwritten, so that the destructor can put the folder back.
        previousFolder = player.platformServices().applicationFolder;
        player.platformServices().applicationFolder = TAPESTRY_COURSE_PLAYER_APP;
    }
    ~PausePlayTest() override { player.platformServices().applicationFolder = previousFolder; }
    std::string previousFolder;
};

TEST_F(PausePlayTest, PausePlayShowsOnePictureAndOnlyReportsTaps)
{
    // Pictures load into the application's domain, from code that runs with its own context.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    Atom control = makeCourse(N::iosPausePlay, { newFrame() });

    // Checked before the pictures have arrived: the control gives its size from the start, so a
    // layout need not wait for loading.
    EXPECT_EQ(number(control, "width"), 64);
    EXPECT_EQ(number(control, "height"), 36);
    Atom play = get(control, "m_shPlayIcon");
    Atom pause = get(control, "m_shPauseIcon");
    Atom area = get(control, "m_spClickArea");
    EXPECT_FALSE(flag(play, "mouseEnabled"));
    EXPECT_FALSE(flag(pause, "mouseChildren"));
    EXPECT_EQ(text(get(play, "m_strFileName")), "lesson_play_button.png");
    EXPECT_EQ(text(get(pause, "m_strFileName")), "lesson_pause_button.png");
    // Loading completes asynchronously, so the test keeps the player going until both pictures say
    // they have arrived; their sizes are read afterwards.
    run([&] { return flag(play, "m_bLoaded") && flag(pause, "m_bLoaded"); });
    for (Atom picture : { play, pause }) {
        EXPECT_EQ(number(picture, "width"), 64) << "the bundle's picture arrived";
        EXPECT_EQ(number(picture, "height"), 36);
    }
    // Collects whichever of the two pictures are children now, in display order, and skips the
    // touch area. Two entries would mean both are drawn over each other, and none an empty
    // control.
    auto shown = [&] {
        std::vector<Atom> pictures;
        for (uint32_t i = 0; i < static_cast<uint32_t>(number(control, "numChildren")); ++i) {
            Atom child = childAt(control, static_cast<int>(i));
            if (child == play || child == pause)
                pictures.push_back(child);
        }
        return pictures;
    };
    EXPECT_EQ(shown(), (std::vector<Atom> { play })) << "paused at first";
    // The play picture is at index 0 and lets touches through, so the area above it is what
    // receives the press.
    EXPECT_EQ(childAt(control, 1), area) << "the touch area above the first picture";

    Atom clicks = journalOn(control, "ios_btn_clicked");
    call(area, "dispatchEvent", { mouse("mouseDown") });
    releaseOver(control, area);
    EXPECT_EQ(count(clicks), 1u);
    EXPECT_FALSE(flag(control, "Playing")) << "the frame sets it, not the tap";
    call(area, "dispatchEvent", { mouse("mouseDown") });
    releaseOver(control, plainSprite());
    EXPECT_EQ(count(clicks), 1u) << "released elsewhere";

    set(control, "Playing", mvmplus::trueAtom);
    EXPECT_EQ(shown(), (std::vector<Atom> { pause }));
    // Changing the picture puts the new one above the touch area, unlike at the start. Touches
    // still reach the area because the pictures do not take mouse events.
    EXPECT_EQ(childAt(control, static_cast<int>(number(control, "numChildren")) - 1), pause) << "on top";
    set(control, "Playing", mvmplus::trueAtom);
    // Setting the same value again must neither add the picture a second time nor bring the other
    // one back.
    EXPECT_EQ(shown(), (std::vector<Atom> { pause }));
    set(control, "Playing", mvmplus::falseAtom);
    EXPECT_EQ(shown(), (std::vector<Atom> { play }));

    call(control, "Redraw");
    Atom bounds = call(area, "getBounds", { area });
    EXPECT_EQ(number(bounds, "width"), 64);
    EXPECT_EQ(number(bounds, "height"), 36);

    // The frame's tap answer: pause or resume the timeline and set the control.
    Atom frame = newFrame();
    // A second control is made for this part and stored in the frame's field, since
    // TriggerPlayPause works on whatever control is held there.
    Atom framed = makeCourse(N::iosPausePlay, { frame });
    set(frame, "m_spPausePlay", framed);
    call(frame, "SetWindowTimeline", { makeCourse(N::qxTimelineManager, {}) });
    // Read ahead of the call that flips it, so the expected value does not depend on whether a new
    // timeline starts out playing.
    bool playing = flag(get(frame, "m_oTimeline"), "TimelinePlaying");
    call(frame, "TriggerPlayPause", { mvmplus::nullObjectAtom });
    EXPECT_EQ(flag(framed, "Playing"), !playing);
}

} // namespace
} // namespace tapestry::test

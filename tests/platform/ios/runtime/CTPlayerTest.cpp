/*
 * Exercises a CTPlayer against a shell made of fakes: lambdas stand for the URL opener, the alert
 * presenter and the window bounds, and a virtual or headless clock stands for the display. The
 * fixture builds one player on the shared globals, and the tests call its entries and then compare
 * return values with what the fakes recorded. Windows, stages, stage views, run loops and sound
 * outputs are mostly locals whose addresses are handed to the player. The player lives until
 * TearDown, so a test takes such pointers back with a null setter before its locals go. The last
 * tests build their own players, because capability members are filled once per player.
 */
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/runtime/CTPlayerTimerGlue.h"
#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/SWFPlayer.h"
#include "platform/ios/view/CTStageText.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/DisplayLinkClock.h"
#include "platform/ios/view/PlatformWebViewIOS.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/LocaleId.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/InputEventData.h"
#include "runtime/player/PlayerCapabilities.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/stage/FrameClock.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/StageClient.h"
#include "tests/runtime/player/GlobalsTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tests/support/TestRasterHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tapestry {
namespace {

// The opener and presenter lambdas capture the fixture and write into its vectors, so the player
// that holds them must not outlive those members. TearDown ensures this by dropping the player
// explicitly instead of leaving it to member destruction.
class CTPlayerTest : public GlobalsTest {
protected:
    void SetUp() override
    {
        // Must come first, since the next line dereferences the globals that the base fixture
        // provides.
        GlobalsTest::SetUp();
        player = std::make_unique<CTPlayer>(*globals);
        player->setUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            // Read at the time of the call, so a test can make the opener fail after set-up by
            // clearing the flag.
            return openerWorks;
        });
        player->setAlertPresenter(
            [this](const std::string& title, const std::string& message, const std::vector<std::string>& buttons) {
                alerts.push_back({ title, message, buttons });
            });
    }
    void TearDown() override
    {
        // The player was constructed on the globals, so it has to go before the base fixture takes
        // them down.
        player.reset();
        GlobalsTest::TearDown();
    }

    // A playing player with a 30-frame movie on a stage.
    test::FakeMovie* play()
    {
        auto movie = std::make_unique<test::FakeMovie>(30);
        // Taken before the unique_ptr is moved into the player. The pointer that is returned owns
        // nothing and is good only while the player keeps this movie.
        test::FakeMovie* frames = movie.get();
        player->attachStage(std::make_unique<test::FakeDisplay>(), std::move(movie));
        player->setReadyToPlay(true);
        player->startPlaying();
        return frames;
    }

    struct Alert {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
    };
    std::unique_ptr<CTPlayer> player;
    std::vector<std::string> opened;
    bool openerWorks = true;
    std::vector<Alert> alerts;
};

// The rows run in order on one display list, so each one starts from the mode the previous row
// left. The six allowscale rows with the right prefix alternate between NoScale and ShowAll and
// ask for one resize each. The seven rows after them must leave ShowAll and the count of 6
// untouched, whether or not the command counts as handled.
TEST_F(CTPlayerTest, FsCommandUrlsSetTheScaleModeAndTheMenuAndAnswerWhetherHandled)
{
    testing::TestRasterHost rasterHost;
    DisplayList list(player.get(), &rasterHost);
    player->setWindowDisplayList(&list);
    int resizes = 0;
    player->setResizeToView([&] { ++resizes; });

    // The answer tells whether the command was handled, which is separate from having an effect:
    // fullscreen and even an unknown command answer 1 and change nothing, while quit, exec and a
    // wrong prefix answer 0.
    struct Case {
        const char* url;
        const char* arguments;
        int32_t answer;
        int32_t scaleMode; // -1: unchanged
    };
    // For allowscale, "false" and "0" turn scaling off, giving NoScale. The values "1", "YES" and
    // "2.5" turn it on, giving ShowAll.
    const Case cases[] = {
        // The prefix in any case after leading white space, the command in any case.
        { "  fscommand:AllowScale", "false", 1, DisplayList::NoScale },
        { "FSCommand:allowscale", "1", 1, DisplayList::ShowAll },
        { "\tFSCOMMAND:ALLOWSCALE", "false", 1, DisplayList::NoScale },
        { "FSCommand:allowscale", "YES", 1, DisplayList::ShowAll },
        { "FSCommand:allowscale", "0", 1, DisplayList::NoScale },
        { "FSCommand:allowscale", "2.5", 1, DisplayList::ShowAll },
        { "FSCommand:quit", "", 0, -1 },
        { "FSCommand:exec", "calc", 0, -1 },
        { "FSCommand:fullscreen", "true", 1, -1 },
        { "FSCommand:trapallkeys", "true", 1, -1 },
        { "FSCommand:anything", "", 1, -1 },
        { "fscmd:allowscale", "false", 0, -1 },
        { "javascript:allowscale", "false", 0, -1 },
    };
    // The alignment bits stay as they were.
    list.setScaleModeFlags(int32_t { DisplayList::AlignLeft } | DisplayList::ExactFit);
    // Starts at a mode that no row asks for, so the first row's NoScale is a visible change.
    int32_t mode = DisplayList::ExactFit;
    int expectedResizes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.arguments);
        EXPECT_EQ(player->handleFSCommandURL(c.url, c.arguments, 0), c.answer);
        // A row with -1 skips this block, so the checks below then require the previous mode and
        // the previous resize count.
        if (c.scaleMode >= 0) {
            mode = c.scaleMode;
            ++expectedResizes;
        }
        EXPECT_EQ(list.scaleModeFlags(), DisplayList::AlignLeft | mode);
        EXPECT_EQ(resizes, expectedResizes);
    }
    EXPECT_FALSE(player->isStageViewFullScreen()) << "fullscreen has no effect";

    EXPECT_TRUE(player->showMenu());
    EXPECT_EQ(player->handleFSCommandURL("FSCommand:showmenu", "false", 0), 1);
    EXPECT_FALSE(player->showMenu());
    EXPECT_EQ(player->handleFSCommandURL("FSCommand:ShowMenu", "true", 0), 1);
    EXPECT_TRUE(player->showMenu());
    // The display list is a local of this test while the player lives on until TearDown, so the
    // pointer is taken back here.
    player->setWindowDisplayList(nullptr);
}

// A shell that answers the window's questions with nothing.
class QuietWindowHost final : public CTWindowHost {
public:
    bool inSystemInitiatedExitSequence() override { return false; }
    // Drops the task, so work the window defers to the next turn does not run in these tests.
    void postToNextTurn(std::function<void()>) override { }
    bool isKeyWindow() override { return true; }
    void makeKeyAndVisible() override { }
    bool platformWindowIsStageView() override { return false; }
    void setWindowFrame(double, double, double, double) override { }
    bool keyWindowBounds(double&, double&) override { return false; }
    bool requiresFullScreen() override { return false; }
    std::string launchStoryboardName() override { return {}; }
    CTStageView* stageView() override { return nullptr; }
    bool loadStoryboard(const std::string&) override { return false; }
    int32_t systemMajorVersion() override { return 12; }
    // Ignores the plan, so a window built on this host gets no real set-up from it.
    void carryOutSetUp(CTWindow&, const WindowSetUpPlan&) override { }
    uint64_t startupTime(int32_t) override { return 0; }
};

// The factory hands out the shell's one window only for the display list registered as the
// window's. The refused calls come before the accepted one, so it can be checked that a refusal
// leaves the window's options alone.
TEST_F(CTPlayerTest, TheWindowFactoryShowsTheWindowDisplayListInTheShellsWindow)
{
    testing::TestRasterHost rasterHost;
    DisplayList list(player.get(), &rasterHost);
    DisplayList other(player.get(), &rasterHost);
    player->setWindowDisplayList(&list);
    auto options = std::make_shared<WindowOptionsRecord>();
    // Differs from the RenderAuto the window starts with, which lets the check after the refused
    // calls tell whether these options leaked in.
    options->renderMode = WindowOptionsRecord::RenderGpu;
    // Before the shell opened its window there is none to give.
    EXPECT_EQ(player->createPlatformWindow(nullptr, options, &list), nullptr);

    QuietWindowHost host;
    CTWindow window(player.get(), nullptr, host);
    player->setShellWindow(&window);
    EXPECT_EQ(player->createPlatformWindow(nullptr, options, &other), nullptr) << "the phone has one window";
    EXPECT_EQ(player->createPlatformWindow(nullptr, options, nullptr), nullptr);
    // Both refused calls carried the RenderGpu record. Finding RenderAuto here shows that neither
    // stored it.
    EXPECT_EQ(window.options()->renderMode, WindowOptionsRecord::RenderAuto);
    EXPECT_EQ(player->createPlatformWindow(nullptr, options, &list), &window);
    // Compares the shared pointers and not their contents, so a copy with equal fields would fail.
    EXPECT_EQ(window.options(), options) << "the window shares the script options' record";
    // The window and both lists are locals, so the player must let go of them before the test
    // returns.
    player->setShellWindow(nullptr);
    player->setWindowDisplayList(nullptr);
}

// Neither a pending abort request nor the quit command may end a playing player: quit answers 0
// for not handled, the player is not closed and its timers are not killed.
TEST_F(CTPlayerTest, TheQuitCheckGetsZeroAndThePlayerKeepsRunning)
{
    play();
    player->requestAbort();
    EXPECT_TRUE(player->checkQuitRequest());
    EXPECT_EQ(player->handleFSCommand("FSCommand:quit", "", 0), 0);
    EXPECT_FALSE(player->isClosed());
    EXPECT_FALSE(player->timerGlue().didKillTimers());
}

// Follows a URL through trimming, joining with the variables, escaping and the scheme check to the
// opener. A refused URL must answer false and also leave the opener uncalled, so both are checked
// in each row.
TEST_F(CTPlayerTest, NavigationRequestsOpenOnlyThroughTheOpener)
{
    struct Case {
        const char* url;
        const char* variables;
        int32_t apiVersion;
        bool answer;
        const char* opened; // null: nothing reaches the opener
    };
    // Variables are joined with a question mark, so page and x=1 give page?x=1. At version 14 the
    // percent sign itself is escaped, turning %41 into %2541, while at 15 the same URL already
    // parses and passes unchanged. Scheme names match in any letter case and keep the case they
    // came in. Leading white space does not hide a script scheme, and a URL without a scheme is
    // refused.
    const Case cases[] = {
        { "http://example.test/page", "x=1", 25, true, "http://example.test/page?x=1" },
        // Already ending with the variables: appended once only.
        { "http://example.test/page?x=1", "x=1", 25, true, "http://example.test/page?x=1" },
        { " \t\r\nhttp://example.test/", "", 25, true, "http://example.test/" },
        // A URL a parser refuses is escaped.
        { "http://example.test/a b", "", 25, true, "http://example.test/a%20b" },
        { "http://example.test/caf\xc3\xa9", "", 25, true, "http://example.test/caf%C3%A9" },
        // Content up to API version 14 is always escaped.
        { "http://example.test/%41", "", 14, true, "http://example.test/%2541" },
        { "http://example.test/%41", "", 15, true, "http://example.test/%41" },
        // Web pages and mail only: a script, a local file or another scheme opens nothing.
        { "MAILTO:learner@example.test", "", 25, true, "MAILTO:learner@example.test" },
        { "HTTPS://example.test/", "", 25, true, "HTTPS://example.test/" },
        { "javascript:alert(1)", "", 25, false, nullptr },
        { " javascript:alert(1)", "", 14, false, nullptr },
        { "file:///etc/passwd", "", 25, false, nullptr },
        { "tel:+15550100", "", 25, false, nullptr },
        { "example.test/page", "", 25, false, nullptr },
        // Bytes that are not UTF-8, and an empty URL, open nothing.
        { "http://example.test/\xff", "", 25, false, nullptr },
        { "   ", "", 25, false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The opener appends to a vector of the fixture, so a URL left from an earlier row would
        // break the rows that expect nothing to be opened.
        opened.clear();
        // The version stays set on the player from row to row, so each row sets its own before the
        // request.
        player->setApiVersion(c.apiVersion);
        NavigationRequest request { c.url, c.variables, "_blank" };
        EXPECT_EQ(player->openNavigationRequest(request), c.answer);
        if (c.opened)
            EXPECT_EQ(opened, std::vector<std::string> { c.opened });
        else
            EXPECT_TRUE(opened.empty());
    }

    // An opener that fails, and no opener at all, answer 0.
    openerWorks = false;
    EXPECT_FALSE(player->openNavigationRequest({ "http://example.test/", "", "" }));
    player->setUrlOpener(nullptr);
    EXPECT_FALSE(player->openNavigationRequest({ "http://example.test/", "", "" }));
}

// An ordinary alert is shown on each request, while the uncompiled code alert is limited across
// players. Three requests for it on two players may add one entry only, which with the first alert
// makes two.
TEST_F(CTPlayerTest, AlertsHaveCancelAndOkAndTheUncompiledCodeAlertComesOnce)
{
    player->showAlert("Title", "Message");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Title");
    EXPECT_EQ(alerts[0].message, "Message");
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string> { "Cancel", "OK" }));

    player->showUncompiledCodeAlert();
    player->showUncompiledCodeAlert();
    CTPlayer other(*globals);
    // Writes into the same vector as the fixture's player, so an alert from this second player
    // would raise the count to 3 and be noticed.
    other.setAlertPresenter(
        [this](const std::string& title, const std::string& message, const std::vector<std::string>& buttons) {
            alerts.push_back({ title, message, buttons });
        });
    other.showUncompiledCodeAlert();
    ASSERT_EQ(alerts.size(), 2u) << "once per process";
    EXPECT_EQ(alerts[1].title, "Uncompiled Marlowe");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The message may go on after the quoted text.
    EXPECT_EQ(alerts[1].message.rfind("Your application is attempting to run uncompiled Marlowe, probably due to the "
                                      "use of an embedded SWF. This is unsupported on iOS. ",
                  0),
        0u);
    EXPECT_EQ(alerts[1].buttons, std::vector<std::string> { "Continue" });
}

// Checks the fixed answers of the device and the few that follow from settable state: the input
// mode, the pad idiom, the API version and whether the application is active.
TEST_F(CTPlayerTest, TouchModesGesturesAndTheDevicesAnswers)
{
    EXPECT_EQ(player->getSupportedTouchModes(), 3u);
    EXPECT_EQ(player->getInputMode(), 2) << "gestures from construction";
    // A refused mode must leave the current one in force, which the next line verifies.
    EXPECT_FALSE(player->setInputMode(4));
    EXPECT_EQ(player->getInputMode(), 2);
    EXPECT_TRUE(player->setInputMode(1));
    EXPECT_EQ(player->getInputMode(), 1);
    EXPECT_TRUE(player->setInputMode(0));
    EXPECT_EQ(player->getInputMode(), 0);

    EXPECT_EQ(player->getMaxTouchPoints(), 5);
    EXPECT_EQ(player->touchScreenType(), 1) << "a finger-operated screen";
    // The idiom changes the answer at once on an existing player, from 5 touch points to 11.
    player->setPadIdiom(true);
    EXPECT_EQ(player->getMaxTouchPoints(), 11);

    EXPECT_TRUE(player->initGestureList());
    ASSERT_TRUE(player->gestureList());
    // Compared as an ordered list, so the names have to come in this order as well as be complete.
    EXPECT_EQ(*player->gestureList(),
        (std::vector<std::string> {
            "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gestureSwipe" }));

    EXPECT_EQ(player->baseUrl(), ".");
    EXPECT_EQ(player->getScreenColorDepthCode(), 4);
    // Answers true although the fixture gives this player no run loop, without which the timer
    // glue refuses to start a play timer. The answer is therefore no proof of a running timer.
    EXPECT_TRUE(player->startPlayTimer(33, 1));
    // 14 and 15 are the two sides of the boundary: modern content is supported from 15 on.
    player->setApiVersion(14);
    EXPECT_FALSE(player->supportsModernContent());
    player->setApiVersion(15);
    EXPECT_TRUE(player->supportsModernContent());
    EXPECT_TRUE(player->shouldTickWhileHidden());
    player->setApplicationActive(false);
    EXPECT_FALSE(player->shouldTickWhileHidden());
    EXPECT_STREQ(platformLanguageCode(), "en");
    EXPECT_EQ(platformExternalCallOut("f"), nullptr);
    EXPECT_STREQ(platformExternalAddCallback("cb"), "cb");
}

// Input passes two gates. The stage accepts events only inside its input() call, and within it the
// player's mode decides between touch samples and gestures, while mouse events depend on the
// separate mapping switch.
TEST_F(CTPlayerTest, TheStagesInputReachesTheViewByThePlayersInputModeAndTheMouseMapping)
{
    TouchEventData sample;
    GestureEventData record;
    // Has no size and ignores drawing, as this test looks only at the answers to input.
    struct NoWindow final : StageClient {
        void viewSizeInPixels(int32_t& width, int32_t& height) override { width = height = 0; }
        void setContentSize(int32_t, int32_t) override { }
        void present(PixelBuffer&, const SRECT*, int32_t) override { }
    } client;
    FrameClock frames;
    Stage stage(*player, StageShell { client, frames });
    // From here the player's view() is that of the stage, until setStage(nullptr) cuts the link
    // again at the end.
    player->setStage(&stage);
    EXPECT_EQ(player->view(), &stage.view());
    struct Case {
        int32_t mode;
        bool samples;
        bool gestures;
    };
    // Outside a delivery of input the entries take nothing.
    ASSERT_TRUE(player->setInputMode(1));
    EXPECT_FALSE(stage.touchEvent(sample));
    EXPECT_FALSE(stage.mouseEvent(Stage::Mouse::Down, 1, 1));
    EXPECT_FALSE(stage.inInput());
    // The body runs inside the call, which is what makes inInput() true for it. A failed ASSERT in
    // the lambda leaves only the lambda, and the test goes on after it.
    ASSERT_TRUE(stage.input([&] {
        EXPECT_TRUE(stage.inInput());
        EXPECT_EQ(PlayerEntry::depth(), 1) << "one entry bracket for the event";
        // Mode 0 takes neither kind, mode 1 samples only and mode 2 gestures only. Mode 2 comes
        // last on purpose of what follows: it is still set when the gesture phases below are
        // tried, and they need it to be accepted.
        for (const Case& c : { Case { 0, false, false }, Case { 1, true, false }, Case { 2, false, true } }) {
            SCOPED_TRACE(c.mode);
            ASSERT_TRUE(player->setInputMode(c.mode));
            // The mode alone settles the answer, so the different stage values must give the same
            // one.
            for (uint8_t stageBits : { 3, 1, 4 }) {
                sample.stage = stageBits;
                EXPECT_EQ(stage.touchEvent(sample), c.samples);
            }
            record.phase = GestureEventData::Begin;
            EXPECT_EQ(stage.gestureEvent(record), c.gestures);
        }

        // Updates and ends continue the gesture their begin found; begins and whole gestures do not.
        for (auto [phase, continues] : { std::pair { 2, false }, { 8, false }, { 1, true }, { 4, true } }) {
            record.phase = static_cast<uint8_t>(phase);
            // Seeded with the opposite of the expected value, so an event that left the field
            // alone would fail. For phase 1, for instance, it goes in as false and must come out
            // as true.
            record.continuesGesture = !continues;
            EXPECT_TRUE(stage.gestureEvent(record));
            EXPECT_EQ(record.continuesGesture, continues) << phase;
        }

        // Mouse events only while touches map to the mouse; double clicks always. Other kinds are none.
        using Mouse = Stage::Mouse;
        EXPECT_TRUE(player->pointerSettings().mapTouchToMouse);
        EXPECT_TRUE(stage.mouseEvent(Mouse::Down, 10.9f, 5.2f));
        EXPECT_TRUE(stage.mouseEvent(Mouse::Move, 11.9f, 5.2f));
        EXPECT_TRUE(stage.mouseEvent(Mouse::Up, 11.9f, 5.2f));
        // The value 3 names none of the three kinds used above and is refused even while the
        // mapping is on.
        EXPECT_FALSE(stage.mouseEvent(static_cast<Mouse>(3), 11.9f, 5.2f));
        // With the mapping off a press is refused, yet the double click below still gets through.
        player->pointerSettings().mapTouchToMouse = false;
        EXPECT_FALSE(stage.mouseEvent(Mouse::Down, 10, 5));
        EXPECT_TRUE(stage.doubleClick(10, 5));
    }));
    EXPECT_FALSE(stage.inInput());
    // Done while the stage still exists, as it is a local and the player outlives it.
    player->setStage(nullptr);
    EXPECT_EQ(player->view(), nullptr);
}

// Without a stage view the sizes are 0. With one, the rectangles report the stage's content size
// of 550 by 400 and not the view's own 320 by 480.
TEST_F(CTPlayerTest, ViewSizesComeFromTheStageView)
{
    // Starts at -1 so that a 0 afterwards proves the call wrote the value.
    int32_t width = -1;
    int32_t height = -1;
    player->getViewSizeInPixels(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    int32_t xmin = -1, xmax = -1, ymin = -1, ymax = -1;
    player->getViewBounds(xmin, xmax, ymin, ymax);
    EXPECT_EQ(xmax, 0);

    CTStageView view(320, 480);
    player->setStageView(&view);
    player->setStageContentSize(550, 400);
    player->getViewRect(xmin, xmax, ymin, ymax);
    EXPECT_EQ(xmin, 0);
    EXPECT_EQ(xmax, 550);
    EXPECT_EQ(ymin, 0);
    EXPECT_EQ(ymax, 400);
    int16_t top = -1, left = -1, bottom = -1, right = -1;
    // The order here is top, left, bottom, right in 16-bit values, unlike getViewRect with its x
    // pair before its y pair. The height of 400 therefore arrives in bottom and the width of 550
    // in right.
    player->getStageContentRect(top, left, bottom, right);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(bottom, 400);
    EXPECT_EQ(right, 550);
    player->setStageView(nullptr);
}

// The phone's player makes web views over its stage view; the base player makes none.
TEST_F(CTPlayerTest, WebViewsAreMadeOverTheStageView)
{
    class NoClient final : public CoreWebViewClient {
    public:
        bool locationChanging(const std::string&) override { return false; }
        void locationChange() override { }
        void error(const std::string&, int32_t) override { }
        void complete() override { }
        void focusIn(int32_t) override { }
        void focusOut(int32_t) override { }
    } client;
    test::TestPlayer basePlayer(*globals);
    // The contrast case: the same client gets no web view from a player that does not override the
    // factory.
    EXPECT_EQ(basePlayer.createPlatformWebView(&client, false), nullptr);

    CTStageView view(320, 480);
    player->setStageView(&view);
    // The cast checks that the phone's own kind of web view was made, and gives access to
    // webView(), which the view's list is compared with.
    auto* web = dynamic_cast<PlatformWebViewIOS*>(player->createPlatformWebView(&client, true));
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->webView().tag, kStageWebViewTag);
    web->attachToStage();
    EXPECT_EQ(view.webViews(), std::vector<HostWebView*> { &web->webView() });
    web->detachFromStage();
    EXPECT_TRUE(view.webViews().empty());
    // The web view is let go through its own destroy() after it was detached, and the pointer is
    // not used again. The stage text in the next test is instead owned by a unique_ptr.
    web->destroy();
    player->setStageView(nullptr);
}

// The phone's player makes native text controls over its stage view too: attached, the control is
// a subview there, and a touch on it begins editing instead of reaching the stage.
TEST_F(CTPlayerTest, StageTextsAreMadeOverTheStageView)
{
    class NoTextClient final : public CoreStageTextClient {
    public:
        // Counts only the calls that report a beginning, so the final count of 1 means editing
        // began exactly once.
        void focusIn(bool began) override { began_ += began ? 1 : 0; }
        void change() override { }
        bool softKeyboardActivating() override { return false; }
        void softKeyboardActivate(const WebViewPort&) override { }
        void softKeyboardDeactivate(const char*) override { }
        bool keyEvent(uint32_t, uint32_t, bool) override { return false; }
        void complete() override { }
        uint32_t compatibilityFlags() override { return 0; }
        int began_ = 0;
    } client;
    test::TestPlayer basePlayer(*globals);
    EXPECT_EQ(basePlayer.createPlatformStageText(&client, false), nullptr);

    CTStageView view(320, 480);
    player->setStageView(&view);
    std::unique_ptr<PlatformStageText> made(player->createPlatformStageText(&client, false));
    // Borrows from the owner above, so it may not be used once that is reset.
    auto* text = dynamic_cast<CTStageText*>(made.get());
    ASSERT_NE(text, nullptr);
    text->attachToStage();
    host::HostTextEditor& control = text->controller().textView();
    EXPECT_EQ(view.textControls(), std::vector<host::HostTextEditor*> { &control });
    // The hit tests depend on this frame: (20, 20) lies within it, while (5, 5) lies before its
    // origin at (10, 10).
    control.frame = { 10, 10, 100, 30 };
    EXPECT_EQ(view.textControlAt(20, 20), &control);
    EXPECT_EQ(view.textControlAt(5, 5), nullptr);
    HostTouch touch;
    touch.phase = HostTouch::Phase::Began;
    touch.x = 20;
    touch.y = 20;
    // The touch lands at (20, 20), inside the frame, so the view gives it to the control, which
    // becomes first responder and tells the client.
    view.touch(touch, 1);
    EXPECT_TRUE(control.isFirstResponder());
    EXPECT_EQ(client.began_, 1);
    // Detaching also ends editing: the control stops being first responder as well as leaving the
    // view's list.
    text->detachFromStage();
    EXPECT_FALSE(control.isFirstResponder());
    EXPECT_TRUE(view.textControls().empty());
    made.reset();
    player->setStageView(nullptr);
}

// A sound output that mixes on the tick and counts its steps.
class PolledOutput final : public SoundOutput {
public:
    // Asked on the tick, so a test can switch mixing off between two ticks.
    bool mixesOnTick() const override { return polled; }
    void mixPolled() override { ++steps; }
    bool polled = true;
    int steps = 0;
};

// One tick does three things that are checked apart: it mixes polled sound, sends the load
// notification once a stage view is there, and updates the interval statistics.
TEST_F(CTPlayerTest, ThePlayTickSendsDidLoadOnceAndKeepsItsStatistics)
{
    // The player's clock starts at 0 with the player.
    VirtualClock clock;
    // Replaces the fixture's player, which was made before the virtual clock, so that stamps count
    // from 0 in virtual time. The new player has neither the opener nor the alert presenter of the
    // fixture.
    player = std::make_unique<CTPlayer>(*globals);
    play();
    PolledOutput output;
    player->setSoundOutput(&output);
    CTPlayerTimerGlue& glue = player->timerGlue();

    // Without a stage view the tick runs but sends nothing.
    player->tickFromDisplayLink();
    // The stamp is 0 because the virtual clock has not moved yet, not because the tick was
    // skipped. The mixed step counted below shows that it ran.
    EXPECT_EQ(glue.lastDoPlayTimerStamp(), 0);
    EXPECT_FALSE(player->didLoadSent());
    EXPECT_EQ(output.steps, 1);

    CTStageView view(320, 480);
    std::vector<std::string> notifications;
    // Set before the first tick that has a view, since the notification comes only once and would
    // otherwise be missed.
    view.setDidLoadListener([&](const char* name) { notifications.push_back(name); });
    player->setStageView(&view);
    for (int i = 0; i < 4; ++i) {
        clock.advanceMs(10);
        player->tickFromDisplayLink();
    }
    EXPECT_TRUE(player->didLoadSent());
    // Four ticks ran with the view attached, and only the first may send the notification.
    EXPECT_EQ(view.didLoads(), 1);
    EXPECT_EQ(notifications, std::vector<std::string> { "CTStageViewDidLoadNotification" });
    EXPECT_EQ(output.steps, 5);
    // Ticks at 0, 10, 20, 30 and 40 ms: a stamp of 0 counts as no earlier tick, so the intervals
    // 10 to 20, 20 to 30 and 30 to 40 are counted.
    EXPECT_EQ(glue.lastDoPlayTimerStamp(), 40);
    // The tick at 10 ms is not counted because the stamp before it was 0. That leaves three
    // intervals of 10 ms, and so a sum of 30.
    EXPECT_EQ(glue.doPlayInvocations(), 3);
    EXPECT_EQ(glue.doPlayIntervalSum(), 30);
    output.polled = false;
    clock.advanceMs(10);
    player->tickFromDisplayLink();
    EXPECT_EQ(output.steps, 5) << "an output that does not mix on the tick is left alone";

    // A player that does not play is not ticked.
    player->stopPlaying();
    // Read afresh instead of expecting 40 and 3, because one more tick ran at 50 ms after those
    // checks.
    int32_t stamp = glue.lastDoPlayTimerStamp();
    int32_t invocations = glue.doPlayInvocations();
    player->tickFromDisplayLink();
    EXPECT_EQ(glue.lastDoPlayTimerStamp(), stamp);
    EXPECT_EQ(glue.doPlayInvocations(), invocations);
    player->setStageView(nullptr);
    player->setSoundOutput(nullptr);
}

// Runs the whole chain, from the headless display through DisplayLinkClock and the stage to the
// player's timer glue. It covers the clock before it starts, at full rate, at the reduced rate and
// after the stage has gone.
TEST_F(CTPlayerTest, TheDisplaysClockTicksTheStageOpenedOnIt)
{
    RunLoop loop;
    HeadlessBackend backend(loop);
    // Turns the loop until a timer of the given length has fired. The timer writes to a local by
    // reference, which holds because the function does not return before that has happened.
    auto runFor = [&](int32_t ms) {
        bool done = false;
        loop.addTimer(ms, 0, [&] { done = true; });
        while (!done)
            loop.runOnce(-1);
    };
    struct NoWindow final : StageClient {
        void viewSizeInPixels(int32_t& width, int32_t& height) override { width = height = 0; }
        void setContentSize(int32_t, int32_t) override { }
        void present(PixelBuffer&, const SRECT*, int32_t) override { }
    } client;

    // The display link ticks the stage's player while it plays.
    player = std::make_unique<CTPlayer>(*globals);
    play();
    DisplayLinkClock clock(&backend);
    CTStageView view(CTStageView::Rect { 0, 0, 320, 480 });
    std::vector<std::string> notifications;
    view.setDidLoadListener([&](const char* name) { notifications.push_back(name); });
    player->setStageView(&view);
    {
        // The inner block ends the stage's life while the clock, the view and the player live on,
        // as the checks after it need.
        Stage stage(*player, StageShell { client, clock });
        view.setStage(&stage);
        // The clock ticks nothing until the shell starts it.
        runFor(100);
        EXPECT_EQ(player->timerGlue().doPlayInvocations(), 0);
        clock.start(false);
        runFor(100);
        EXPECT_EQ(notifications, std::vector<std::string> { "CTStageViewDidLoadNotification" });
        EXPECT_EQ(player->timerGlue().doPlayInvocations(), 4);
        // Reduced, the player is ticked every 0.25 s.
        clock.restart(true);
        // The counter runs on over the whole test, so the reduced rate is measured as a
        // difference.
        int32_t before = player->timerGlue().doPlayInvocations();
        // At one tick each 250 ms the ticks fall at 250, 500, 750 and 1000 ms. The extra 10 ms
        // keeps the fourth inside the period and is far too short for a fifth.
        runFor(1010);
        EXPECT_EQ(player->timerGlue().doPlayInvocations() - before, 4);
        // Called while the stage still exists, because the view was given its address.
        view.unloadMovie();
    }
    // A stage that went hears the clock no more.
    int32_t before = player->timerGlue().doPlayInvocations();
    runFor(500);
    EXPECT_EQ(player->timerGlue().doPlayInvocations(), before);
    EXPECT_GT(clock.ticks(), 0u);
    player->setStageView(nullptr);
    // The stage's player is not the stage's to destroy.
    EXPECT_EQ(globals->livePlayerCount(), 1u);
}

// Killing the timers shuts every way into a tick that is tried here: the display link, direct
// doPlay() and doNetwork() calls, and a timer started afterwards. The mixed step count shows it,
// staying at the 1 reached before.
TEST_F(CTPlayerTest, TicksAfterKillTimersDoNothing)
{
    RunLoop loop;
    // Timers start only with a run loop, so without this the two starts below would answer false.
    player->setRunLoop(&loop);
    play();
    PolledOutput output;
    player->setSoundOutput(&output);
    CTPlayerTimerGlue& glue = player->timerGlue();
    EXPECT_TRUE(glue.startNetworkTimer());
    EXPECT_TRUE(glue.startPlayTimerWithMilliseconds(20));
    EXPECT_TRUE(glue.networkTimerRunning());
    player->tickFromDisplayLink();
    EXPECT_EQ(output.steps, 1);

    glue.killTimers();
    EXPECT_FALSE(glue.networkTimerRunning());
    EXPECT_FALSE(glue.playTimerRunning());
    player->tickFromDisplayLink();
    glue.doPlay();
    glue.doNetwork();
    EXPECT_EQ(output.steps, 1);
    // Killing is final: the timers cannot start again into a tick.
    glue.startPlayTimerWithMilliseconds(1);
    loop.runOnce(5);
    EXPECT_EQ(output.steps, 1);
    glue.stopPlayTimer();
    player->setSoundOutput(nullptr);
    // The loop is a local and goes before the player does, so the player must not keep it.
    player->setRunLoop(nullptr);
}

// Gives the player something to lose in each respect, a playing movie, variables and a running
// network timer, and then checks that close() ended or emptied them all.
TEST_F(CTPlayerTest, ClosingKillsTheTimersFirstAndResetsTheMovies)
{
    RunLoop loop;
    player->setRunLoop(&loop);
    play();
    player->setLumenVars("a=1");
    player->timerGlue().startNetworkTimer();
    player->close();
    EXPECT_TRUE(player->isClosed());
    EXPECT_TRUE(player->timerGlue().didKillTimers());
    EXPECT_FALSE(player->timerGlue().networkTimerRunning());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(player->lumenVars().empty());
    // No result is compared here: a late display link tick on a closed player just has to return.
    player->tickFromDisplayLink();
    player->setRunLoop(nullptr);
}

// The holder shares the existing globals by taking one reference, and gives it back on
// destruction. The inner block makes that destruction happen before the final count.
TEST_F(CTPlayerTest, APlatformPlayerHolderTakesTheProcesssGlobalsInsteadOfMakingSecondOnes)
{
    // The count is compared with this starting value, so the test does not depend on how many
    // references the fixture and its player hold.
    int32_t references = globals->referenceCount();
    {
        SWFPlayer holder(nullptr, false);
        EXPECT_EQ(holder.getGlobals(), globals);
        EXPECT_EQ(CTGlobals::instance(), globals);
        EXPECT_EQ(globals->referenceCount(), references + 1);
    }
    EXPECT_EQ(CTGlobals::instance(), globals);
    EXPECT_EQ(globals->referenceCount(), references);
}

// The fixture sets no run loop, and both starts must report failure. With a loop set, the same two
// calls answer true in the test of killed timers.
TEST_F(CTPlayerTest, TimersNeedARunLoop)
{
    EXPECT_FALSE(player->timerGlue().startNetworkTimer());
    EXPECT_FALSE(player->timerGlue().startPlayTimerWithMilliseconds(10));
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// The capabilities members of a player whose root movie has the version, as the script Capabilities
// class reads them.
struct MemberReader {
    // Refers to the player's members without copying them, so a reader may not be used after its
    // player has gone.
    const CapabilityMembers& members;
    // An absent member and one of another type both read as "(none)", so a comparison fails with a
    // readable value instead of going through a null pointer.
    std::string string(const char* name) const
    {
        const auto* value = members.find(name);
        const auto* text = value ? std::get_if<std::string>(value) : nullptr;
        return text ? *text : "(none)";
    }
    // Reads as -1 when the member is absent or is not a number.
    double number(const char* name) const
    {
        const auto* value = members.find(name);
        const auto* n = value ? std::get_if<double>(value) : nullptr;
        return n ? *n : -1;
    }
    // Absent, of another type and stored as false all read as false, so only a true answer proves
    // that the member exists.
    bool flag(const char* name) const
    {
        const auto* value = members.find(name);
        const auto* b = value ? std::get_if<bool>(value) : nullptr;
        return b && *b;
    }
};

// The root movie's version picks the maker's name, one for 8 and another for 9, and the name also
// appears percent-encoded in the server string. The other members must agree with what the device
// itself answers.
TEST_F(CTPlayerTest, TheCapabilitiesMembersComeFromTheFixedRecordAndTheDeviceOnceForTheRootMoviesVersion)
{
    for (const auto& [version, maker] : { std::pair { 8, "Tollerbane iOS" }, std::pair { 9, "Vexor iOS" } }) {
        auto device = std::make_unique<CTPlayer>(*globals);
        // The movie has to be attached before the first read, as that read fixes the members for
        // its version.
        device->attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, version));
        MemberReader read { device->capabilityMembers() };
        EXPECT_EQ(read.string("manufacturer"), maker) << version;
        EXPECT_EQ(read.string("version"), "IOS 23,0,0,162");
        std::string server = read.string("serverString");
        // The version "IOS 23,0,0,162" appears here encoded, with %20 for the space and %2C for
        // each comma.
        EXPECT_NE(server.find(std::string("&V=IOS%2023%2C0%2C0%2C162&M=") + (version > 8 ? "Vexor" : "Tollerbane")
                      + "%20iOS&R="),
            std::string::npos)
            << server;
        // A match at position 0 only, which pins the order of the leading fields as well as their
        // values.
        EXPECT_EQ(server.rfind("A=t&SA=t&SV=t&EV=t&MP3=t&AE=t&VE=t&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=", 0), 0u) << server;
        EXPECT_NE(server.find("&PT=Desktop&AVD=f&LFD=f&WD=t&TLS=t&ML=5.1&DP="), std::string::npos) << server;

        int32_t width = 0;
        int32_t height = 0;
        device->getScreenResolution(width, height);
        EXPECT_EQ(read.number("screenResolutionX"), width);
        EXPECT_EQ(read.number("screenResolutionY"), height);
        EXPECT_EQ(read.number("screenDPI"), device->getScreenDPI());
        EXPECT_EQ(read.string("os"), device->getOSDescription(false));
        EXPECT_EQ(read.string("playerType"), "Desktop");
        EXPECT_EQ(read.string("cpuArchitecture"), "ARM");
        EXPECT_EQ(read.string("language"), CTPlayer::getLanguageCode());
        EXPECT_TRUE(read.flag("hasMP3"));
        EXPECT_TRUE(read.flag("supports32BitProcesses"));
        EXPECT_FALSE(read.flag("supports64BitProcesses"));
        EXPECT_FALSE(read.flag("hasIME"));
        EXPECT_EQ(device->capabilityMembers().find("_internal"), nullptr);

        // The preferred languages in their order, with their regions.
        const auto* languages = std::get_if<std::vector<std::string>>(device->capabilityMembers().find("languages"));
        ASSERT_NE(languages, nullptr);
        // Joins the entries with semicolons, the form preferredLanguages() uses, so one comparison
        // covers both their number and their order.
        std::string joined;
        for (const std::string& entry : *languages)
            joined += (joined.empty() ? "" : ";") + entry;
        EXPECT_EQ(joined, preferredLanguages());

        // Filled once: a later change of the movie is not reflected.
        device->attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 17 - version));
        EXPECT_EQ(MemberReader { device->capabilityMembers() }.string("manufacturer"), maker);
    }
}

// The screen resolution is the key window's bounds at the screen scale, truncated, as the shell
// reports the window when the capabilities are first read; without a key window both are 0.
TEST_F(CTPlayerTest, TheScreenResolutionIsTheKeyWindowsAtTheScreenScaleAndZeroWithoutOne)
{
    // The second window has a size but is not key. The callback writes that size and returns
    // false, so the expected zeros show that the return value counts and not the numbers written.
    const struct {
        bool key;
        double width;
        double height;
    } windows[] = { { true, 375.7, 667.2 }, { false, 375, 667 } };
    double scale = CTUtilities::scale();
    for (const auto& window : windows) {
        auto device = std::make_unique<CTPlayer>(*globals);
        device->attachStage(std::make_unique<test::FakeDisplay>(), std::make_unique<test::FakeMovie>(24, 9));
        int asked = 0;
        CTPlayer::ShellLinks links;
        links.keyWindowBounds = [&](double& width, double& height) {
            ++asked;
            width = window.width;
            height = window.height;
            return window.key;
        };
        device->connectShell(links);
        // Truncation comes after scaling. At a scale of 2, for example, 375.7 gives 751.4 and so
        // 751, where truncating first would give 750.
        double wide = window.key ? static_cast<double>(static_cast<uint32_t>(window.width * scale)) : 0;
        double high = window.key ? static_cast<double>(static_cast<uint32_t>(window.height * scale)) : 0;
        MemberReader read { device->capabilityMembers() };
        EXPECT_EQ(read.number("screenResolutionX"), wide) << window.key;
        EXPECT_EQ(read.number("screenResolutionY"), high) << window.key;
        // The ampersands on both sides make the match cover the whole field, so 751x1334 is not
        // found inside a longer number.
        std::string resolution
            = "&R=" + std::to_string(static_cast<int>(wide)) + "x" + std::to_string(static_cast<int>(high)) + "&";
        EXPECT_NE(read.string("serverString").find(resolution), std::string::npos) << read.string("serverString");
        // Fixed once filled: a later key window is not reflected.
        int before = asked;
        // A key window of 1 by 1 replaces the first one and the shell is connected again. The
        // width must stay as first read, also where it was 0 for want of a key window.
        links.keyWindowBounds = [](double& width, double& height) {
            width = height = 1;
            return true;
        };
        device->connectShell(links);
        EXPECT_EQ(MemberReader { device->capabilityMembers() }.number("screenResolutionX"), wide);
        // Makes sure the first read did ask the shell, so that the zeros of the second case come
        // from its answer.
        EXPECT_GT(before, 0);
    }
}

} // namespace
} // namespace tapestry

// The debug window: its layout and the 70-pixel floor, the log's paragraphs and labels, the scroll
// bar kept in step with the log, the tools, the mailed log, the course address kept in the shared
// object "debug", moving and resizing with the pointer, the fatal-error window, and the engine's
// debug lines (an asset without its URL) reaching the log.

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/debug/Ids/qxDebugEvent.h"
#include "generated/courseplayer/debug/Ids/qxDebugWindow.h"
#include "generated/courseplayer/frame/Ids/iosFrameButton.h"
#include "generated/courseplayer/model/Ids/qdAsset.h"
#include "generated/courseplayer/objects/Ids/qxScrollbarEvent.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/URLRequest.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Each test builds debug windows through the script-side class, drives them with dispatched events
// or direct method calls, and reads the result back through the window's named fields. A window
// from window() stands alone; onStage() also puts it on the fixture's stage, which matters because
// part of the layout and the drag listeners depend on being there. Size changes are checked after
// an "enterFrame", since the window redraws then. The constructor points the data root at a fresh
// temporary folder, so a stored course address can neither come from nor leak into another test,
// and the destructor undoes this.
class DebugWindowTest : public SlideTest {
protected:
    DebugWindowTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        // mkdtemp replaces the X characters in place and returns a pointer to this same array, so
        // it must be writable; the assignment to dataFolder copies the result before the array
        // goes out of scope.
        char pattern[] = "/tmp/tapestry-debugwnd-XXXXXX";
        dataFolder = mkdtemp(pattern);
        // The old root has to be read before it is replaced, because the destructor puts it back
        // for the tests that run later in the same process.
        previousDataRoot = dataRoot();
        setDataRoot(dataFolder);
    }
    ~DebugWindowTest() override
    {
        // The shared object host is let go while the data root still names the test's folder; the
        // root is restored next and the folder removed last.
        player.setSharedObjectHost(nullptr);
        setDataRoot(previousDataRoot);
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(dataFolder, ignored);
    }

    Atom windowClass() { return courseClass(N::qxDebugWindow)->toAtom(); }
    // Returns the default Atom if construction throws. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value, and messageOf runs only when the check
    // fails, so it is not called with null.
    Atom window(const char* title = "Debug", bool resizable = true)
    {
        Atom made = Atom();
        mvmplus::Exception* thrown = thrownBy([&] {
            made = makeCourse(N::qxDebugWindow, { stringAtom(title), mvmplus::booleanAtom(resizable) });
        });
        EXPECT_EQ(thrown, nullptr) << messageOf(thrown);
        return made;
    }
    Atom stage() { return stageNode->toAtom(); }
    // Hands back the same sprite, so a window can be made and shown in one expression.
    Atom onStage(Atom sprite)
    {
        call(stage(), "addChild", { sprite });
        return sprite;
    }
    Atom log(Atom w) { return get(w, "m_tfContent"); }
    std::string logText(Atom w) { return text(get(log(w), "text")); }
    void trace(Atom w, const char* message) { call(w, "debug_trace", { stringAtom(message) }); }
    // The text format of the log's characters from `begin` to `begin + 1`.
    Atom formatAt(Atom w, int32_t begin) { return call(log(w), "getTextFormat", { num(begin), num(begin + 1) }); }
    // Stores a stage position given in pixels as twentieths of a pixel: pointer(420, 290) stores
    // 8400 and 5800. It sends no event, so a "mouseMove" must follow before the window reacts.
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void mouse(Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::trueAtom }) });
    }
    // The bar's position event, as the bar sends it.
    void scrollTo(Atom bar, double position)
    {
        Atom scrolled = makeCourse(N::qxScrollbarEvent, { stringAtom("qx_evt_scrolling") });
        set(scrolled, "Position", num(position));
        call(bar, "dispatchEvent", { scrolled });
    }
    bool listening(Atom target, const char* type)
    {
        return mvmplus::atomToBoolean(call(target, "hasEventListener", { stringAtom(type) }));
    }
    // Walks the player's request list from its head without removing anything, so requests add up
    // over a test and index 1 is the second one made.
    std::vector<std::string> openedUrls()
    {
        std::vector<std::string> urls;
        for (URLRequest* r = player.urlRequests().head; r; r = r->next)
            urls.push_back(r->url);
        return urls;
    }

    // Declared before displayList, which takes its address: members are built in this order and
    // destroyed in reverse, so the host outlives the list.
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    std::string dataFolder;
    std::string previousDataRoot;
};

// The expected numbers are written as sums to show which parts make them up. The log starts one
// pixel below the 60-pixel title bar, and the address row fills the last 50 of the 300 pixels, so
// it starts at 250.
TEST_F(DebugWindowTest, ANewWindowIs400By300WithItsLogBelowTheTitleBarAndTheScrollBarBesideIt)
{
    Atom w = onStage(window());
    EXPECT_EQ(number(w, "width"), 400);
    EXPECT_EQ(number(w, "height"), 300);
    EXPECT_EQ(number(w, "TITLEBAR_HEIGHT"), 60);
    EXPECT_EQ(number(w, "URL_HEIGHT"), 50);
    EXPECT_EQ(number(log(w), "x"), 5);
    EXPECT_EQ(number(log(w), "y"), 61);
    EXPECT_EQ(number(log(w), "height"), 188) << "300 - (60 + 50 + 2)";
    EXPECT_EQ(number(log(w), "width"), 400 - (17 + 2)) << "laid out again when first shown";
    Atom bar = get(w, "m_spScrollbar");
    EXPECT_EQ(number(bar, "x"), 400 - 18);
    EXPECT_EQ(number(bar, "y"), 61);
    EXPECT_EQ(number(bar, "height"), 188);
    EXPECT_EQ(number(get(w, "m_spUrlContainer"), "y"), 250);
    // The button stands 10 pixels after the address field, which starts at 5 and is 400 - 150 =
    // 250 wide, giving 265.
    EXPECT_EQ(number(get(w, "m_spGo"), "x"), 5 + (400 - (50 + 80 + 20)) + 10);
    EXPECT_EQ(text(get(get(w, "m_tfTitle"), "text")), "Debug");
    EXPECT_EQ(number(get(w, "m_tfTitle"), "x"), 22);
    EXPECT_EQ(text(get(get(w, "m_tfUrl"), "text")), "debug-log@example.com") << "the recipient setting";
    EXPECT_EQ(get(get(w, "m_spResize"), "parent"), w) << "resizable: the grip is shown";

    // The tools are laid out left to right by their measured widths with gaps of 10, so the list
    // must keep their order on screen. If the first were 30 wide, the second would start at 10 +
    // 30 + 10 = 50.
    double x = 10;
    for (const char* tool : { "m_tfRunGC", "m_tfShowExplorer", "m_tfHideRegions", "m_tfShowRegions" }) {
        Atom field = get(w, tool);
        EXPECT_EQ(number(field, "y"), 40) << tool;
        EXPECT_EQ(number(field, "x"), x) << tool;
        x += number(field, "width") + 10;
    }
    // Not put on the stage, so it keeps the width given at construction, 377; the window shown
    // above was laid out again and has 381.
    Atom unsized = window("Bare");
    EXPECT_EQ(number(log(unsized), "width"), 400 - (17 + 6)) << "before its first layout";
    EXPECT_EQ(number(log(unsized), "height"), 188);
}

TEST_F(DebugWindowTest, ResizingBelowSeventyPixelsGivesSeventyAtTheNextRedraw)
{
    Atom w = onStage(window());
    set(w, "width", num(50));
    set(w, "height", num(40));
    // The new size is checked after this redraw, where the floor has been applied and the parts
    // placed from it: the address row at 70 - 50 = 20 and the bar at 70 - 18 = 52.
    dispatch(w, "enterFrame");
    EXPECT_EQ(number(w, "width"), 70);
    EXPECT_EQ(number(w, "height"), 70);
    EXPECT_EQ(number(get(w, "m_spUrlContainer"), "y"), 20);
    EXPECT_EQ(number(get(w, "m_spScrollbar"), "x"), 70 - 18);

    // The grip follows the pointer while the button is held, anywhere on the stage.
    set(w, "x", num(100));
    set(w, "y", num(50));
    mouse(get(w, "m_spResize"), "mouseDown");
    // The new size is the pointer's distance from the window's top left corner. With the window at
    // (100, 50), a pointer at (420, 290) gives 320 by 240.
    pointer(100 + 320, 50 + 240);
    mouse(stage(), "mouseMove");
    dispatch(w, "enterFrame");
    EXPECT_EQ(number(w, "width"), 320);
    EXPECT_EQ(number(w, "height"), 240);
    // A distance of 30 by 20 is under the floor, so dragging is held to 70 just as setting the
    // size is.
    pointer(100 + 30, 50 + 20);
    mouse(stage(), "mouseMove");
    dispatch(w, "enterFrame");
    EXPECT_EQ(number(w, "width"), 70);
    EXPECT_EQ(number(w, "height"), 70);
    mouse(stage(), "mouseUp");
    // Without the release this position would give 500 by 400, so a width still at 70 proves that
    // the move was ignored.
    pointer(100 + 500, 50 + 400);
    mouse(stage(), "mouseMove");
    dispatch(w, "enterFrame");
    EXPECT_EQ(number(w, "width"), 70) << "the grip let go";

    Atom fixed = onStage(window("Fixed", false));
    EXPECT_TRUE(mvmplus::atomIsNull(get(get(fixed, "m_spResize"), "parent"))) << "no grip";
}

TEST_F(DebugWindowTest, ALeadingErrorOrWarningBecomesItsLabelAndAnErrorTurnsTheDebugButtonRed)
{
    Atom w = onStage(window());
    Atom button = makeCourse(N::iosFrameButton, { mvmplus::nullObjectAtom });
    set(button, "TextColor", num(0x00FF00));
    set(w, "DebugButton", button);
    EXPECT_EQ(get(w, "DebugButton"), button);

    // "ERROR:" occurs here at index 9 and not at the start, so the paragraph keeps the plain
    // format and the button keeps its colour.
    trace(w, "CRITICAL ERROR: x");
    EXPECT_EQ(logText(w), "CRITICAL ERROR: x\r") << "unchanged: the error stands later";
    EXPECT_EQ(number(formatAt(w, 0), "color"), 0x2B2B2B);
    EXPECT_EQ(number(formatAt(w, 0), "size"), 13);
    EXPECT_FALSE(flag(formatAt(w, 0), "bold"));
    EXPECT_EQ(number(button, "TextColor"), 0x00FF00);

    // Empties the log so that the character positions checked below count from 0 again.
    call(w, "ClearText", { mvmplus::nullObjectAtom });
    trace(w, "ERROR: x");
    EXPECT_EQ(logText(w), "ERROR: x\r");
    // The label "ERROR:" covers positions 0 to 5, so these are its first letter and its colon.
    // Position 6 is the space and 7 the message's "x", which must be back in the plain format.
    for (int32_t i : { 0, 5 }) {
        EXPECT_EQ(number(formatAt(w, i), "color"), 0xCC0000) << i;
        EXPECT_TRUE(flag(formatAt(w, i), "bold")) << i;
    }
    EXPECT_EQ(number(formatAt(w, 7), "color"), 0x2B2B2B) << "the words after the label";
    EXPECT_FALSE(flag(formatAt(w, 7), "bold"));
    EXPECT_EQ(number(button, "TextColor"), 0xFF0000);

    trace(w, "WARNING:");
    EXPECT_EQ(logText(w), "ERROR: x\rWARNING:\r") << "a paragraph of the label alone";
    // The first paragraph, "ERROR: x" and its break, takes 9 characters, so the warning label
    // starts at position 9.
    EXPECT_EQ(number(formatAt(w, 9), "color"), 0xFF9900);
    EXPECT_TRUE(flag(formatAt(w, 9), "bold"));

    // The markup is compared as well as the text, so an empty paragraph or a stray format change
    // would show even if the plain text stayed equal.
    std::string html = text(get(log(w), "htmlText"));
    trace(w, "");
    EXPECT_EQ(text(get(log(w), "htmlText")), html) << "an empty message appends nothing";
    EXPECT_EQ(logText(w), "ERROR: x\rWARNING:\r");

    Atom bare = window();
    trace(bare, "ERROR: no button");
    EXPECT_EQ(logText(bare), "ERROR: no button\r") << "without a button only the log changes";

    // A null message, unlike an empty one, raises error 1009, and it must do so before the log is
    // touched.
    mvmplus::Exception* thrown = thrownBy([&] { call(w, "debug_trace", { mvmplus::nullStringAtom }); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(errorIdOf(thrown), 1009);
    EXPECT_EQ(logText(w), "ERROR: x\rWARNING:\r") << "nothing changed";

    Atom event = makeCourse(N::qxDebugEvent, { get(courseClass(N::qxDebugEvent)->toAtom(), "EVENT_DEBUG_TRACE") });
    EXPECT_EQ(text(get(event, "type")), "qx_evt_scrolling");
    EXPECT_EQ(text(get(event, "Message")), "");
    EXPECT_FALSE(flag(event, "bubbles"));
    set(event, "Message", stringAtom("from an event"));
    // The handler is called directly with the event, so this checks that Message becomes a
    // paragraph without depending on a listener.
    call(w, "debug_trace_handler", { event });
    EXPECT_EQ(logText(w), "ERROR: x\rWARNING:\rfrom an event\r");
}

TEST_F(DebugWindowTest, TheLogShowsItsLastLinesAndFollowsItsScrollBar)
{
    Atom w = onStage(window());
    Atom bar = get(w, "m_spScrollbar");
    for (int i = 0; i < 40; ++i)
        trace(w, ("line " + std::to_string(i)).c_str());
    double textHeight = number(log(w), "textHeight");
    ASSERT_GT(textHeight, 188) << "the log overflows its field";
    // The bar takes whole pixels, so the measured height is truncated before comparing.
    EXPECT_EQ(number(bar, "ContentHeight"), static_cast<int32_t>(textHeight));
    dispatch(w, "enterFrame");
    EXPECT_EQ(number(log(w), "scrollV"), number(log(w), "maxScrollV")) << "the last lines shown";

    scrollTo(bar, 0);
    EXPECT_EQ(number(log(w), "scrollV"), 1);
    double range = textHeight - number(log(w), "height");
    scrollTo(bar, range / 2);
    EXPECT_EQ(number(log(w), "scrollV"), static_cast<int32_t>(1 + 0.5 * (number(log(w), "maxScrollV") - 1)));

    set(log(w), "scrollV", num(3));
    dispatch(log(w), "scroll");
    EXPECT_GT(number(bar, "m_nScrollPos"), 0) << "the wheel's scrolling moves the bar";
    EXPECT_LT(number(bar, "m_nScrollPos"), range);

    call(w, "ClearText", { mvmplus::nullObjectAtom });
    EXPECT_EQ(logText(w), "");
    EXPECT_EQ(number(bar, "ContentHeight"), static_cast<int32_t>(number(log(w), "textHeight")));
    trace(w, "first again");
    EXPECT_EQ(number(log(w), "scrollV"), 1) << "the next message shows at the top";
}

TEST_F(DebugWindowTest, TheMailButtonOpensTheLogAsANewMessageAndCountsItsLines)
{
    Atom w = window();
    // The button is pressed by the user: remote content opens a message only for them.
    CorePlayer::UserGestureScope gesture(&player);
    player.markUserGesture();
    callMethod(w, "OnEmail", { mvmplus::nullObjectAtom });
    EXPECT_EQ(openedUrls(), (std::vector<std::string> { "mailto:debug-log@example.com?subject=debuglog&body=" }));
    // Splitting an empty text still yields one piece. The count is added after the address is
    // built, which is why the body above is empty.
    EXPECT_EQ(logText(w), "Count: 1\r") << "an empty log is one piece";

    call(w, "ClearText", { mvmplus::nullObjectAtom });
    trace(w, "one");
    trace(w, "two & more");
    trace(w, "three");
    set(get(w, "m_tfUrl"), "text", stringAtom("dev@example.org"));
    // This time the click goes through the button's listener and the recipient comes from the
    // edited field. The body is percent-encoded, so the "&" in the message becomes %26 and cannot
    // start another field of the address.
    mouse(get(w, "m_spGo"), "click");
    ASSERT_EQ(openedUrls().size(), 2u);
    // The log's text ends each paragraph with a break, so three paragraphs are four pieces, the
    // last one empty.
    EXPECT_EQ(
        openedUrls()[1], "mailto:dev@example.org?subject=debuglog&body=one%0D%0Atwo%20%26%20more%0D%0Athree%0D%0A");
    EXPECT_EQ(logText(w), "one\rtwo & more\rthree\rCount: 4\r");
}

TEST_F(DebugWindowTest, TheToolsCollectSwitchTheRegionOutlinesAndAskForTheLibrary)
{
    Atom w = window();
    mouse(get(w, "m_tfShowRegions"), "click");
    EXPECT_TRUE(player.showRedrawRegions);
    mouse(get(w, "m_tfHideRegions"), "click");
    EXPECT_FALSE(player.showRedrawRegions);
    Atom explorer = keep(w, "show_explorer");
    mouse(get(w, "m_tfShowExplorer"), "click");
    ASSERT_EQ(kept(explorer).size(), 1u);
    EXPECT_FALSE(flag(kept(explorer)[0], "bubbles"));
    // The collection has no visible result to compare, so the test only requires that the click
    // raises nothing.
    mvmplus::Exception* thrown = thrownBy([&] { mouse(get(w, "m_tfRunGC"), "click"); });
    EXPECT_EQ(thrown, nullptr) << messageOf(thrown);

    trace(w, "to clear");
    mouse(get(w, "m_shIcon"), "click");
    EXPECT_EQ(logText(w), "") << "the red icon clears the log";

    dispatch(w, "enterFrame");
    // Both figures carry two decimals, and the sign is optional because the growth can fall below
    // zero, as in -0.25.
    const std::regex figure("-?[0-9]+\\.[0-9]{2}");
    std::string growth = text(get(get(w, "m_tfMemory"), "text"));
    std::string total = text(get(get(w, "m_tfMemoryTotal"), "text"));
    EXPECT_TRUE(std::regex_match(growth, figure)) << growth;
    EXPECT_TRUE(std::regex_match(total, figure)) << total;
    Atom memory = get(w, "m_tfMemory");
    // The figures are placed from the right edge by their measured widths. A first figure 60 wide
    // stands at 400 - 70 = 330, and a second one 50 wide at 330 - 60 = 270.
    EXPECT_EQ(number(memory, "x"), 400 - (number(memory, "width") + 10));
    EXPECT_EQ(number(get(w, "m_tfMemoryTotal"), "x"),
        number(memory, "x") - (number(get(w, "m_tfMemoryTotal"), "width") + 10));
}

TEST_F(DebugWindowTest, TheCourseAddressIsKeptInTheSharedObjectDebugForTheNextWindow)
{
    Atom w = window();
    EXPECT_TRUE(mvmplus::atomIsNull(get(windowClass(), "DebugURL"))) << "nothing stored yet";
    Atom clicked = keep(w, "debug_link_clicked");
    set(get(w, "m_tfUrl"), "text", stringAtom("http://127.0.0.1:9/course/"));
    // One call both announces the link and stores the address; the rest of the test relies on the
    // storing.
    callMethod(w, "OnGo", { mvmplus::nullObjectAtom });
    EXPECT_EQ(kept(clicked).size(), 1u);
    EXPECT_EQ(text(get(windowClass(), "DebugURL")), "http://127.0.0.1:9/course/");

    player.setSharedObjectHost(nullptr); // a new run: the stored value is read back from its file
    set(windowClass(), "DebugURL", stringAtom(""));
    // The static was blanked above, so the address can come back only if making a window reads the
    // stored object.
    window();
    EXPECT_EQ(text(get(windowClass(), "DebugURL")), "http://127.0.0.1:9/course/");
}

TEST_F(DebugWindowTest, APressOnTheTitleBarDragsUntilTheNextMouseUpAndDestroyLetsGo)
{
    Atom w = onStage(window());
    // A title bar press is released through a "mouseUp" listener on the stage, so letting go
    // outside the window still ends the drag. The grip adds a "mouseMove" listener there, and both
    // must be gone after the release.
    mouse(get(w, "m_spTitlebar"), "mouseDown");
    EXPECT_TRUE(listening(stage(), "mouseUp")) << "dragging until a mouse-up anywhere";
    mouse(stage(), "mouseUp");
    EXPECT_FALSE(listening(stage(), "mouseUp"));
    mouse(get(w, "m_spResize"), "mouseDown");
    EXPECT_TRUE(listening(stage(), "mouseMove"));
    mouse(stage(), "mouseUp");
    EXPECT_FALSE(listening(stage(), "mouseMove"));
    EXPECT_FALSE(listening(stage(), "mouseUp"));

    for (int i = 0; i < 40; ++i)
        trace(w, "line");
    call(w, "Destroy");
    EXPECT_TRUE(mvmplus::atomIsNull(get(w, "parent")));
    set(log(w), "scrollV", num(1));
    scrollTo(get(w, "m_spScrollbar"), 100);
    EXPECT_EQ(number(log(w), "scrollV"), 1) << "the bar no longer moves the log";
}

// The fatal-error report opens its window whatever the debug settings: centred over the player,
// above the modal shade, without a grip, with the message in its log.
TEST_F(DebugWindowTest, AFatalErrorCentresAWindowWithoutAGripOverTheModalShade)
{
    setStatic("DebugEnabled", mvmplus::falseAtom);
    Atom root = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    Atom g = get(root, "graphics");
    call(g, "beginFill", { num(0) });
    call(g, "drawRect", { num(0), num(0), num(1024), num(768) });
    call(g, "endFill");
    std::vector<std::string> calls;
    set(root, "ShowModalShade", nativeFunction([&](int32_t argc, Atom* argv) {
        // argv[0] is the receiver, so the first argument is argv[1], present when argc is at least
        // 1. The child count recorded with it shows the order: 0 means that the shade was asked
        // for before the window was added.
        calls.push_back(std::string("shade ") + (argc >= 1 && mvmplus::atomToBoolean(argv[1]) ? "on" : "off") + " over "
            + std::to_string(static_cast<int>(number(root, "numChildren"))));
        return mvmplus::undefinedAtom;
    }));
    set(root, "KillPreloader", nativeFunction([&](int32_t, Atom*) {
        calls.push_back("preloader");
        return mvmplus::undefinedAtom;
    }));
    set(handler, "m_oPlayer", root);
    // The player and its two native functions must be in place before this call, which uses them
    // at once.
    call(handler, "FatalError", { stringAtom("Connection Error"), stringAtom("The course could not be reached") });

    EXPECT_EQ(calls, (std::vector<std::string> { "shade on over 0", "preloader" }));
    ASSERT_EQ(number(root, "numChildren"), 1);
    Atom w = call(root, "getChildAt", { num(0) });
    EXPECT_EQ(number(w, "x"), (1024 - 400) / 2);
    EXPECT_EQ(number(w, "y"), (768 - 300) / 2);
    EXPECT_EQ(text(get(get(w, "m_tfTitle"), "text")), "Connection Error");
    EXPECT_FALSE(flag(w, "m_bResize"));
    EXPECT_TRUE(mvmplus::atomIsNull(get(get(w, "m_spResize"), "parent")));
    EXPECT_EQ(logText(w), "The course could not be reached\r");
    EXPECT_TRUE(traces().empty()) << "the debug trace itself is off";
}

// With the window as the engine's debug window, the engine's lines reach its log while debugging
// is on: an asset of the course's list without "lumenUrl" is named.
TEST_F(DebugWindowTest, AnAssetWithoutItsUrlIsNamedInTheLogWhileDebuggingIsOn)
{
    Atom w = window();
    setStatic("DebugWnd", w);
    hold(read(N::qdAsset, "<asset id='7' mobileUrl='m.png'/>"));
    hold(read(N::qdAsset, "<asset id='8' lumenUrl='l.png'/>"));
    // Asset 7 is named although it has a "mobileUrl", because only "lumenUrl" counts here; asset 8
    // has one and adds no line.
    EXPECT_EQ(logText(w), "ERROR: the URL for asset '7' is not defined\r");
    setStatic("DebugEnabled", mvmplus::falseAtom);
    Atom asset = hold(read(N::qdAsset, "<asset id='9'/>"));
    EXPECT_EQ(logText(w), "ERROR: the URL for asset '7' is not defined\r") << "debugging off";
    EXPECT_EQ(text(get(asset, "lumenUrl")), "") << "the asset stays as read";
    // The static outlives this test's use of the window, so it is pointed back at the fixture's
    // own debug window.
    setStatic("DebugWnd", debugWindow);
}

} // namespace
} // namespace tapestry::test

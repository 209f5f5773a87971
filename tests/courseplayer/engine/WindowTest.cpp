// Windows: the stack of the window manager (opening, closing, the events that announce the new
// top), a window's slide history, its resume text and the history read back from it, and what a
// window forwards to its visual window.

#include "generated/courseplayer/engine/Ids/qxWindowEvent.h"
#include "generated/courseplayer/engine/Ids/qxWindowManager.h"
#include "generated/courseplayer/engine/Ids/wgEventWindow.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

class WindowTest : public WithVisualWindows<SlideTest> {
protected:
    WindowTest()
    {
        frameVisual = visualWindow("frame");
        // The frame makes a visual window for every pop-up it is asked for.
        set(frameVisual, "GetWindow", function([this](int32_t argc, Atom* argv) {
            std::string link = argc >= 1 ? text(argv[1]) : "";
            calls.push_back("frame.GetWindow(" + link + ")");
            return visualWindow(link);
        }));
        manager = makeCourse(N::qxWindowManager, { handler, array({ windowData("A"), windowData("B") }) });
        call(manager, "SetFrame", { frameVisual });
        opened = keep(manager, "evt_window_open");
        restored = keep(manager, "evt_window_restore");
    }
    Atom open(const char* id) { return call(manager, "OpenWindow", { stringAtom(id), num(720), num(540) }); }
    void close(const char* id) { call(manager, "CloseWindow", { stringAtom(id) }); }
    Strings stack()
    {
        Strings out;
        Atom windows = get(manager, "ActiveWindows");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(windows, "length")); ++i)
            out.push_back(text(get(mvmplus::atomObject(windows)->getUintProperty(i), "Id")));
        return out;
    }
    // The ids of the windows the kept events name, in order.
    Strings windowsOf(Atom keeper)
    {
        Strings out;
        for (Atom event : kept(keeper)) {
            Atom window = get(event, "Window");
            out.push_back(mvmplus::atomIsObject(window) ? text(get(window, "Id")) : "null");
        }
        call(get(keeper, "events"), "splice", { num(0) });
        return out;
    }
    // A slide as the window reads it: its index, its scene (with the scene's index and id), no draw.
    Atom fakeSlide(int index, Atom ofScene, const char* group = "")
    {
        Atom s = plainObject();
        set(s, "Index", num(index));
        set(s, "Scene", ofScene);
        set(s, "SlideDraw", mvmplus::nullObjectAtom);
        set(s, "ObjectDestroyed", mvmplus::falseAtom);
        set(s, "HistoryGroup", stringAtom(group));
        set(s, "AbsoluteId", stringAtom(("slide" + std::to_string(index)).c_str()));
        return s;
    }
    Atom fakeScene(int index, std::vector<Atom> slides)
    {
        Atom s = plainObject();
        set(s, "Index", num(index));
        set(s, "AbsoluteId", stringAtom(("scene" + std::to_string(index)).c_str()));
        set(s, "GetSlideByIndex", function([slides](int32_t argc, Atom* argv) {
            int i = argc >= 1 ? mvmplus::atomToInt32(argv[1]) : -1;
            return i >= 0 && i < static_cast<int>(slides.size()) ? slides[static_cast<size_t>(i)]
                                                                 : mvmplus::nullObjectAtom;
        }));
        return s;
    }
    Atom frameWindow() { return call(manager, "GetWindowById", { stringAtom("_frame") }); }
    std::vector<Atom> history(Atom window)
    {
        std::vector<Atom> out;
        Atom list = get(window, "m_arrHistory");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(list, "length")); ++i)
            out.push_back(mvmplus::atomObject(list)->getUintProperty(i));
        return out;
    }
    int historyIndex(Atom window) { return mvmplus::atomToInt32(get(window, "m_nHistoryIndex")); }

    Atom frameVisual = mvmplus::nullObjectAtom;
    Atom manager = mvmplus::nullObjectAtom;
    Atom opened = mvmplus::nullObjectAtom;
    Atom restored = mvmplus::nullObjectAtom;
};

TEST_F(WindowTest, OpeningPushesTheWindowMadeOnceFromItsDefinition)
{
    EXPECT_EQ(stack(), (Strings { "_frame" }));
    Atom a = open("A");
    ASSERT_TRUE(mvmplus::atomIsObject(a));
    EXPECT_EQ(stack(), (Strings { "_frame", "A" }));
    EXPECT_EQ(get(manager, "CurrentWindow"), a);
    EXPECT_EQ(windowsOf(opened), (Strings { "A" }));
    EXPECT_EQ(mvmplus::atomToInt32(get(a, "ResumeIndex")), 1);
    EXPECT_EQ(text(call(a, "toString")), "qxWindow::A");
    Atom visual = get(a, "m_oWindowImpl");
    EXPECT_EQ(mvmplus::atomToInt32(get(visual, "width")), 400) << "the definition sizes the visual window";
    EXPECT_EQ(mvmplus::atomToInt32(get(visual, "height")), 300);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "link_A.SetWindowTimeline"), calls.end());
    EXPECT_DOUBLE_EQ(mvmplus::atomToNumber(get(a, "ShadeAlpha")), 0.5);

    close("A");
    calls.clear();
    EXPECT_EQ(open("A"), a) << "a closed window is reopened as it was";
    EXPECT_TRUE(calls.empty()) << "its visual window is not asked for again";
}

TEST_F(WindowTest, ClosingAnnouncesTheWindowNowOnTop)
{
    open("A");
    open("B");
    close("_current");
    EXPECT_EQ(stack(), (Strings { "_frame", "A" }));
    EXPECT_EQ(windowsOf(restored), (Strings { "A" }));

    open("B");
    close("A");
    EXPECT_EQ(stack(), (Strings { "_frame", "B" }));
    EXPECT_EQ(windowsOf(restored), (Strings { "B" })) << "closing a lower window keeps the top";

    open("A");
    call(manager, "CloseAllWindows");
    EXPECT_EQ(stack(), (Strings { "_frame" }));
    EXPECT_EQ(windowsOf(restored), (Strings { "A", "_frame" })) << "lowest first, each close announced";
}

TEST_F(WindowTest, ClosingWhatIsNotAnOpenPopUpDoesNothing)
{
    open("A");
    close("A");
    windowsOf(restored);
    for (const char* id : { "_frame", "A", "nowhere" })
        close(id);
    EXPECT_EQ(stack(), (Strings { "_frame" }));
    close("_current");
    EXPECT_EQ(stack(), (Strings { "_frame" }));
    EXPECT_TRUE(windowsOf(restored).empty());
}

TEST_F(WindowTest, AnUnknownWindowIsTracedAndChangesNothing)
{
    traces();
    EXPECT_EQ(open("C"), mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(), (Strings { "ERROR: The window 'C' does not exist" }));
    EXPECT_EQ(stack(), (Strings { "_frame" }));
    EXPECT_TRUE(windowsOf(opened).empty());
}

TEST_F(WindowTest, TheCloseControlOfAVisualWindowClosesItsWindow)
{
    Atom a = open("A");
    Atom listener = get(get(a, "m_oWindowImpl"), "closeListener");
    ASSERT_TRUE(mvmplus::atomIsObject(listener));
    Atom clicked = keep(a, "evt_window_close_clicked");
    call(listener, "call", { mvmplus::nullObjectAtom, makeCourse(N::wgEventWindow, { stringAtom("wg_wnd_close") }) });
    EXPECT_EQ(kept(clicked).size(), 1u);
    EXPECT_EQ(stack(), (Strings { "_frame" }));
    EXPECT_FALSE(flag(a, "Open"));
}

TEST_F(WindowTest, ClosingHandsTheSlideItsExitAndForgetsTheHistory)
{
    Atom a = open("A");
    Atom shown = slide("<slide id='s1'/>");
    call(a, "AddHistorySlide", { shown });
    set(a, "CurrentSlide", shown);
    Atom display = get(a, "DisplayObj");
    Atom top = plainSprite();
    call(top, "addChild", { get(a, "ModalScreen") });
    call(top, "addChild", { display });
    close("A");
    EXPECT_EQ(get(display, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(get(a, "ModalScreen"), "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(a, "CurrentSlide"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(history(a).empty());
}

TEST_F(WindowTest, HistoryStepsBackAndForwardAndCutsTheForwardPartOnANewSlide)
{
    Atom w = frameWindow();
    Atom sc = fakeScene(1, {});
    Atom s1 = fakeSlide(1, sc), s2 = fakeSlide(2, sc), s3 = fakeSlide(3, sc), s4 = fakeSlide(4, sc);
    for (Atom s : { s1, s2, s3 })
        call(w, "AddHistorySlide", { s });
    EXPECT_EQ(historyIndex(w), 2);
    EXPECT_EQ(call(w, "GetNextHistorySlide"), mvmplus::nullObjectAtom);
    EXPECT_EQ(historyIndex(w), 2);
    EXPECT_EQ(call(w, "GetPrevHistorySlide", { mvmplus::falseAtom }), s2);
    EXPECT_EQ(historyIndex(w), 2) << "a look back leaves the index";
    EXPECT_EQ(call(w, "GetPrevHistorySlide"), s2);
    EXPECT_EQ(historyIndex(w), 1);
    call(w, "AddHistorySlide", { s4 });
    EXPECT_EQ(history(w), (std::vector<Atom> { s1, s2, s4 }));
    EXPECT_EQ(historyIndex(w), 2);

    set(w, "m_nHistoryIndex", num(0));
    EXPECT_EQ(call(w, "GetPrevHistorySlide"), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(w, "GetPrevHistorySlide", { mvmplus::falseAtom }), mvmplus::nullObjectAtom);
    call(w, "IncrementHistoryIndex");
    call(w, "IncrementHistoryIndex");
    call(w, "IncrementHistoryIndex");
    EXPECT_EQ(historyIndex(w), 2) << "never past the last entry";
}

TEST_F(WindowTest, PreviousSceneAndGroupLookPastTheEntriesOfTheSameOne)
{
    Atom w = frameWindow();
    Atom one = fakeScene(1, {}), two = fakeScene(2, {});
    Atom a = fakeSlide(0, one, "g1"), b = fakeSlide(1, two, "g2"), c = fakeSlide(2, two, "g2");
    for (Atom s : { a, b, c })
        call(w, "AddHistorySlide", { s });
    EXPECT_EQ(call(w, "GetPrevHistoryGroup", { stringAtom("g2") }), a);
    EXPECT_EQ(historyIndex(w), 2) << "the group look-up leaves the index";
    EXPECT_EQ(call(w, "GetPrevHistoryGroup", { stringAtom("g0") }), b);
    EXPECT_EQ(call(w, "GetPrevHistoryScene", { stringAtom("scene2") }), a);
    EXPECT_EQ(historyIndex(w), 0) << "the index stays at the entry found";
    EXPECT_EQ(call(w, "GetPrevHistoryScene", { stringAtom("scene2") }), mvmplus::nullObjectAtom)
        << "nothing before the first entry";
    call(w, "AddHistorySlide", { c });
    EXPECT_EQ(history(w), (std::vector<Atom> { a, c })) << "the next slide cuts after the entry found";
}

TEST_F(WindowTest, TheFrameWindowWritesItsSlideAndHistoryAndReadsThemBack)
{
    Atom sc = fakeScene(1, {});
    std::vector<Atom> slides;
    for (int i = 0; i < 4; ++i)
        slides.push_back(fakeSlide(i, sc));
    Atom scene1 = fakeScene(1, slides);
    for (Atom s : slides)
        set(s, "Scene", scene1);
    set(handler, "m_arrScenes", array({ fakeScene(0, {}), scene1 }));

    Atom w = frameWindow();
    call(w, "AddHistorySlide", { slides[0] });
    call(w, "AddHistorySlide", { slides[3] });
    set(w, "CurrentSlide", slides[3]);
    EXPECT_EQ(text(call(w, "GetResumeData")), "1001311a0101101311");
    EXPECT_EQ(text(call(manager, "GetResumeData")), "i1001311a0101101311");

    call(w, "RestoreSlideHistory", { stringAtom("0101101311") });
    EXPECT_EQ(history(w), (std::vector<Atom> { slides[0], slides[3] }));
    EXPECT_EQ(historyIndex(w), 1);
    EXPECT_EQ(text(call(w, "GetSlideAbsoluteIdFromResumeString", { stringAtom("01311") })), "_player.slide3");
}

// A missing or destroyed slide is written as "9"; read back, it and any reference naming nothing
// are left out and the rest of the history still comes back.
TEST_F(WindowTest, ReferencesToNoSlideAreWrittenAsNineAndSkippedWhenRead)
{
    Atom scene1 = fakeScene(1, {});
    Atom gone = fakeSlide(0, scene1);
    Atom kept = fakeSlide(1, scene1);
    set(handler, "m_arrScenes", array({ fakeScene(0, { kept }) }));
    Atom w = frameWindow();
    EXPECT_EQ(text(call(w, "GetCurrentSlideResumeReference")), "9");
    call(w, "AddHistorySlide", { gone });
    set(gone, "ObjectDestroyed", mvmplus::trueAtom);
    EXPECT_EQ(text(call(w, "GetResumeData")), "109" + std::string("19"));

    traces();
    // "9", a slide of a scene that does not exist, then slide 0 of scene 0.
    call(w, "RestoreSlideHistory", { stringAtom("90151001010") });
    EXPECT_EQ(history(w), (std::vector<Atom> { kept }));
    EXPECT_EQ(historyIndex(w), 0);
    EXPECT_EQ(traces().size(), 2u);
}

TEST_F(WindowTest, AWaitingSlideIsTheCurrentOneAndASetSavesResumeOnceWhenAsked)
{
    Atom w = frameWindow();
    Atom sc = fakeScene(0, {});
    Atom shown = fakeSlide(0, sc), waiting = fakeSlide(1, sc);
    set(w, "CurrentSlide", shown);
    set(w, "WaitingSlide", waiting);
    EXPECT_EQ(get(w, "CurrentSlide"), waiting);
    EXPECT_TRUE(flag(w, "WaitingLoad"));
    EXPECT_EQ(text(call(w, "GetCurrentSlideResumeReference")), "01110");
    set(w, "WaitingSlide", mvmplus::nullObjectAtom);
    EXPECT_EQ(get(w, "CurrentSlide"), shown);

    // A window whose course controller counts its resume updates.
    int updates = 0;
    Atom counting = plainObject();
    set(counting, "UpdateResumeData", function([&updates](int32_t, Atom*) {
        ++updates;
        return mvmplus::undefinedAtom;
    }));
    Atom own = makeCourse(N::qxWindow, { counting, visualWindow("own"), windowData("own"), num(1) });
    set(own, "CurrentSlide", shown);
    EXPECT_EQ(updates, 0);
    call(own, "StoreResumeOnSlideSet");
    set(own, "WaitingSlide", waiting);
    set(own, "CurrentSlide", shown);
    EXPECT_EQ(updates, 1) << "one save, at the first change after the request";
    EXPECT_FALSE(flag(own, "m_bStoreResumeOnSet"));
}

TEST_F(WindowTest, AWindowForwardsToItsVisualWindow)
{
    Atom a = open("A");
    calls.clear();
    call(a, "SetTitle", { stringAtom("t") });
    call(a, "SetControlLayout", { stringAtom("l") });
    call(a, "EnableWindowControl", { stringAtom("c"), mvmplus::trueAtom });
    call(a, "SetWindowControlVisible", { stringAtom("c"), mvmplus::falseAtom });
    EXPECT_EQ(calls,
        (Strings {
            "link_A.SetTitle", "link_A.SetControlLayout", "link_A.EnableWindowControl", "link_A.SetControlVisible" }));
    set(a, "x", num(12));
    set(get(a, "m_oWindowImpl"), "y", num(7.9));
    EXPECT_EQ(mvmplus::atomToInt32(get(get(a, "m_oWindowImpl"), "x")), 12);
    EXPECT_EQ(mvmplus::atomToInt32(get(a, "y")), 7) << "read as an int";
    EXPECT_FALSE(mvmplus::atomToBoolean(call(a, "IsFocusEnabled")));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(a, "HasFocusChildren")));

    Atom event = makeCourse(N::qxWindowEvent, { a, stringAtom("evt_window_open") });
    Atom copy = call(event, "clone");
    EXPECT_EQ(get(copy, "Window"), a);
    EXPECT_EQ(text(get(copy, "type")), "evt_window_open");
    EXPECT_EQ(text(call(copy, "toString")).rfind("[qxWindowEvent type=\"evt_window_open\"", 0), 0u);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

// The course controller shows a slide in the frame window; a pop-up opened over it is shaded and
// placed on the root, the slide under it is paused, and closing the pop-up lets that slide play on.
TEST_F(WindowTest, APopUpPausesTheSlideBelowAndClosingItResumesIt)
{
    set(handler, "m_oWindowManager", manager);
    Atom player = plainObject(); // the root as the controller places windows on it
    Atom top = plainSprite();
    set(player, "TopLayer", top);
    set(player, "width", num(1024));
    set(player, "height", num(768));
    set(handler, "m_oPlayer", player);
    call(manager, "addEventListener", { stringAtom("evt_window_open"), get(handler, "OnOpenWindow") });
    call(manager, "addEventListener", { stringAtom("evt_window_restore"), get(handler, "OnWindowClosed") });
    Atom below = slide("<slide id='s1'><timeline duration='100000'/></slide>");
    addChild(handler, text(get(below, "AbsoluteId")), below);
    advance(1000);
    call(handler, "GotoAndPlaySlide", { get(below, "AbsoluteId"), stringAtom("_frame") });
    ASSERT_EQ(get(frameWindow(), "CurrentSlide"), below);
    EXPECT_EQ(get(below, "Window"), frameWindow());
    EXPECT_TRUE(flag(below, "TimelinePlaying"));
    set(below, "OnStage", mvmplus::trueAtom); // the frame is on the stage in the player

    Atom popUp = open("A");
    call(below, "PauseOnOpenWindow"); // what the controller does when it sends a slide into another window
    EXPECT_FALSE(flag(below, "TimelinePlaying"));
    EXPECT_EQ(mvmplus::atomToInt32(get(top, "numChildren")), 2) << "the shade, then the window, over the player";
    EXPECT_EQ(call(top, "getChildAt", { num(0) }), get(popUp, "ModalScreen"));
    EXPECT_EQ(mvmplus::atomToInt32(get(popUp, "x")), 312) << "placed by its definition";

    close("A");
    EXPECT_TRUE(flag(below, "TimelinePlaying")) << "closing the pop-up resumes the slide below";
    EXPECT_EQ(mvmplus::atomToInt32(get(top, "numChildren")), 0) << "the shade and the window are taken off";
}

} // namespace
} // namespace tapestry::test

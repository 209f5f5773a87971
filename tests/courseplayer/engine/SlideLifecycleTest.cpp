// A slide's life: its index key and view group, external slide data loaded through the course's
// data loader, the display prepared and torn down, the pause requested before it is in, the
// once-per-pass completion, the media rules around pauses, and its fit and place in the window's
// slide area.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/media/Ids/qxAudio.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"
#include "tests/courseplayer/kit/TraceCapture.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// The tests drive the slide as a script object: they call its methods by name and read its private
// m_ fields beside its public properties. A rename on either side shows up here as a failing
// lookup, not as a build error.
class SlideLifecycleTest : public WithVisualWindows<SlideTest> {
protected:
    // The rectangle starts at the origin, so the tests that set DisplayRect vary nothing but the
    // size of the area.
    Atom rect(double w, double h)
    {
        return hold(construct(mvmplus::api::ClassNumber::Rectangle, { num(0), num(0), num(w), num(h) }));
    }
    Atom window(double w, double h, bool fit) { return slideWindow(w, h, fit); }
    // A slide made ready and shown in the window.
    Atom shown(const std::string& xml, Atom in)
    {
        // The data is made ready before the slide is shown. A test that has to act between these
        // two steps, such as the one that pauses early, makes both calls itself instead of using
        // this helper.
        Atom s = slide(xml);
        call(s, "InitSlideObjectData");
        call(s, "ShowSlide", { mvmplus::nullObjectAtom, in, mvmplus::falseAtom });
        return s;
    }
    // The index follows the order of the elements in the slide's audiolib, so 0 is the first audio
    // element.
    Atom media(Atom s, uint32_t index) { return mvmplus::atomObject(get(s, "m_arrMedia"))->getUintProperty(index); }
};

// The index key is "i" and a running number in the order the slides are made. The view group falls
// back to the slide's own id when the viewgroupid attribute is absent.
TEST_F(SlideLifecycleTest, SlidesUnderASceneTakeTheRunningIndexAndTheirOwnIdAsViewGroup)
{
    Atom first = slide("<slide id='s1'/>");
    Atom second = slide("<slide id='s2' viewgroupid='group'/>");
    EXPECT_EQ(text(get(first, "GlobalIndex")), "i1");
    EXPECT_EQ(text(get(second, "GlobalIndex")), "i2");
    EXPECT_EQ(text(get(first, "ViewGroupId")), "s1");
    EXPECT_EQ(text(get(second, "ViewGroupId")), "group");
    EXPECT_EQ(text(get(first, "ObjectType")), "qxsprite/slidebase/slide");
    EXPECT_FALSE(flag(first, "Active")) << "inactive until shown";
    EXPECT_EQ(get(first, "SlideOwner"), first);
    EXPECT_EQ(get(first, "TopMostLayer"), first);
}

// The slide's own readings: scrolling, its bank membership, the previous slide of its window's
// history as a player reference, the view table's answer under its index key, and a zoomed slide
// turning about its zoom centre.
TEST_F(SlideLifecycleTest, ASlideAnswersItsHistoryViewAndZoomReadings)
{
    Atom s = slide("<slide id='s1' scrolling='true'/>");
    Atom plain = slide("<slide id='s2'/>");
    EXPECT_TRUE(flag(s, "ScrollEnabled"));
    EXPECT_FALSE(flag(plain, "ScrollEnabled"));
    EXPECT_FALSE(flag(s, "IsSlideBankSlide")) << "made under a scene";
    EXPECT_EQ(text(get(s, "PreloadingId")), text(get(s, "AbsoluteId")));
    // An iosurl makes the slide a stub. DisplayReady then needs two flags, the prepared display
    // and the loaded data, so setting m_bDisplayReady alone is not enough.
    Atom stub = slide("<slide id='s3' iosurl='content/s3.xml'/>");
    set(stub, "m_bDisplayReady", mvmplus::trueAtom);
    EXPECT_FALSE(flag(stub, "DisplayReady")) << "only the stub data is present";
    set(stub, "m_bSlideDataLoaded", mvmplus::trueAtom);
    EXPECT_TRUE(flag(stub, "DisplayReady"));

    // PrevSlideId has two ways to end in "_invalid": the slide has no window, or its window's
    // history holds nothing before it. Both are tried before a history is put in place.
    EXPECT_EQ(text(get(s, "PrevSlideId")), "_invalid") << "no window";
    Atom in = window(720, 540, false);
    set(s, "m_oSlideWindow", in);
    EXPECT_EQ(text(get(s, "PrevSlideId")), "_invalid") << "no previous slide in the window";
    set(in, "m_arrHistory", array({ plain, s }));
    set(in, "m_nHistoryIndex", num(1));
    // With the history [plain, s] and the index at 1, the previous entry is 0, which is plain. The
    // answer is its absolute id behind the "_player." prefix.
    EXPECT_EQ(text(get(s, "PrevSlideId")), "_player." + text(get(plain, "AbsoluteId")));
    EXPECT_EQ(number(in, "m_nHistoryIndex"), 1) << "reading it does not step the history";

    // Viewed does not come from the slide's own m_bViewed. It turns true after the handler's
    // UpdateViewedSlides has recorded this slide, and the other slide stays unviewed.
    EXPECT_FALSE(flag(s, "Viewed"));
    set(s, "m_bViewed", mvmplus::trueAtom);
    EXPECT_FALSE(flag(s, "Viewed")) << "the course's view table decides";
    call(handler, "UpdateViewedSlides", { s });
    EXPECT_TRUE(flag(s, "Viewed"));
    EXPECT_FALSE(flag(plain, "Viewed"));
    set(plain, "GlobalIndex", stringAtom("i9"));
    // The setter of GlobalIndex has a side effect: it also writes the slide into the handler's
    // reference list. Code that changes the key any other way would leave that list without the
    // new entry.
    EXPECT_EQ(get(get(handler, "m_listGlobalSlideRef"), "i9"), plain) << "a new index key registers the slide under it";

    // The unzoomed reading is kept so that it can be compared after the zoom centre is set. The
    // centre must have no effect until m_bZoomed is true.
    double x = number(s, "RotateXPos");
    set(s, "m_nZoomX", num(100));
    set(s, "m_nZoomY", num(50));
    EXPECT_EQ(number(s, "RotateXPos"), x) << "not zoomed";
    set(s, "m_bZoomed", mvmplus::trueAtom);
    EXPECT_EQ(number(s, "RotateXPos"), 100);
    EXPECT_EQ(number(s, "RotateYPos"), 50);

    // A zoomed slide is placed by its own rotation centre, half its size until one is set.
    Atom zoomed = slide("<slide id='s4' width='720' height='540'/>");
    set(zoomed, "m_bZoomed", mvmplus::trueAtom);
    set(zoomed, "m_nZoomX", num(100));
    set(zoomed, "m_nZoomY", num(50));
    set(zoomed, "DisplayRect", rect(720, 540));
    // Slide and area are both 720 by 540, so centring alone would give an offset of 0 and the
    // whole offset comes from the zoom centre: 360 - 100 = 260 across and 270 - 50 = 220 down.
    EXPECT_EQ(number(get(zoomed, "SlideOffset"), "x"), 260);
    EXPECT_EQ(number(get(zoomed, "SlideOffset"), "y"), 220);
}

// The frame sees a slide through its interface: menu flags, the lock and its questions summed up.
TEST_F(SlideLifecycleTest, TheFrameSeesASlideAsItsSlideInterface)
{
    // Two attributes are given and ShowInMenu is left out, which shows that a missing flag reads
    // as false. It can still be set afterwards.
    Atom s = slide("<slide id='s1' slidelock='true' showmenuresulticon='true'/>");
    EXPECT_TRUE(courseClass(mvmplus::courseplayer::ClassNumber::wgISlide)->isInstance(s));
    EXPECT_TRUE(courseClass(mvmplus::courseplayer::ClassNumber::qxIAnimateObject)->isInstance(s));
    EXPECT_TRUE(flag(s, "SlideLock"));
    EXPECT_TRUE(flag(s, "ShowMenuResultIcon"));
    EXPECT_FALSE(flag(s, "ShowInMenu"));
    set(s, "ShowInMenu", mvmplus::trueAtom);
    EXPECT_TRUE(flag(s, "ShowInMenu"));
    EXPECT_FALSE(flag(s, "HasInteractions"));
    // A null question list and an empty one give different answers: null reads as not answered,
    // empty as answered. Code that swaps one for the other changes the result.
    EXPECT_FALSE(flag(s, "Answered")) << "no question list at all";
    set(s, "m_arrInteractions", array({}));
    EXPECT_TRUE(flag(s, "Answered")) << "an empty question list counts as answered";
    EXPECT_EQ(text(get(s, "Status")), "");
    // A question is stood for by a plain object with the four properties the slide reads, so the
    // sums can be tested without building real interactions.
    auto question = [&](double max, double score, const char* status, bool answered) {
        Atom q = plainObject();
        set(q, "MaxScore", num(max));
        set(q, "Score", num(score));
        set(q, "Status", stringAtom(status));
        set(q, "Answered", mvmplus::booleanAtom(answered));
        return q;
    };
    set(s, "m_arrInteractions", array({ question(10, 4, "incorrect", true), question(5, 5, "correct", false) }));
    EXPECT_TRUE(flag(s, "HasInteractions"));
    // The points are added over both questions, 10 + 5 = 15 possible and 4 + 5 = 9 awarded. The
    // status is not combined but taken from the first entry, and one unanswered question is enough
    // to make the slide unanswered.
    EXPECT_EQ(number(s, "MaxPoints"), 15);
    EXPECT_EQ(number(s, "PointsAwarded"), 9);
    EXPECT_EQ(text(get(s, "Status")), "incorrect") << "the first question's";
    EXPECT_FALSE(flag(s, "Answered"));
    set(s, "m_arrInteractions", mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(s, "Answered")) << "no question list at all";
    EXPECT_EQ(number(s, "MaxPoints"), 0);
}

TEST_F(SlideLifecycleTest, TheDisplayIsTornDownOnceAndTheSlideCanBeBuiltAgain)
{
    Atom s = slide("<slide id='s1'><timeline duration='1000'/><objects><swf id='i'/></objects></slide>");
    // Both recorders are attached before the data is made ready, because qx_object_ready is sent
    // during InitSlideObjectData and a later recorder would miss it.
    Atom ready = record(s, "qx_object_ready");
    Atom destroyed = record(s, "qx_object_destroyed");
    Atom events = eventKeeper();
    // The recorder is used for counting. This second listener keeps the event itself, so that its
    // class can be checked below.
    call(s, "addEventListener", { stringAtom("qx_object_destroyed"), get(events, "listener") });
    call(s, "InitSlideObjectData");
    EXPECT_EQ(count(ready), 1u);
    Atom timeline = get(s, "Timeline");
    call(s, "KillSlideDisplay");
    // The second call finds the display already gone and must send nothing, or listeners would
    // handle the same slide's destruction twice.
    call(s, "KillSlideDisplay");
    EXPECT_EQ(count(destroyed), 1u);
    ASSERT_EQ(kept(events).size(), 1u);
    EXPECT_TRUE(courseClass(N::qxObjectEvent)->isInstance(kept(events)[0])) << "the object event, not a plain one";
    EXPECT_FALSE(flag(s, "ObjectReady"));
    EXPECT_EQ(get(s, "Timeline"), timeline) << "data in the course file keeps its timeline";
    // Making the slide ready again sends a second ready event and builds the objects anew. The
    // count of 1 shows that the swf from the first build is not left in the list beside the new
    // one.
    call(s, "InitSlideObjectData");
    EXPECT_EQ(count(ready), 2u);
    EXPECT_EQ(numberOf(call(s, "GetObjectCount")), 1);
}

// An action element the player does not know, in one of the slide's triggers, is traced once by
// name; the slide's data is read and the slide gets ready with the trigger's other actions.
TEST_F(SlideLifecycleTest, AnUnknownActionInATriggerIsTracedAndTheSlideStarts)
{
    // The capture starts before the slide is made, so a warning written while the XML is read is
    // caught as well as one written later.
    test::TraceCapture trace;
    Atom s = slide("<slide id='s1'><timeline duration='1000'/><objects><swf id='i'/></objects>"
                   "<events><ontimelinestart><actions><pause/><show/></actions></ontimelinestart></events>"
                   "</slide>");
    Atom ready = record(s, "qx_object_ready");
    call(s, "InitSlideObjectData");
    EXPECT_EQ(count(ready), 1u);
    EXPECT_EQ(numberOf(call(s, "GetObjectCount")), 1);
    // The whole list is compared, so a repeated warning fails the test, and so does one about the
    // known show action that follows.
    EXPECT_EQ(trace.lines, std::vector<std::string> { "WARNING: unknown element <pause> skipped" });
}

TEST_F(SlideLifecycleTest, AClosingWindowHidesItsSlideAndReportsItDestroyed)
{
    Atom s = slide("<slide id='s1'><timeline duration='1000'/></slide>");
    Atom events = eventKeeper();
    // The listener is added before the slide is made ready and stays until after the closing, so
    // the count below covers the slide's whole life.
    call(s, "addEventListener", { stringAtom("qx_object_destroyed"), get(events, "listener") });
    call(s, "InitSlideObjectData");
    call(s, "SlideWindowClosing");
    // The display torn down by the hide, then the closing itself: object events both.
    ASSERT_EQ(kept(events).size(), 2u);
    for (Atom event : kept(events))
        EXPECT_TRUE(courseClass(N::qxObjectEvent)->isInstance(event));
}

TEST_F(SlideLifecycleTest, ExternalSlideDataIsLoadedOnceAtATimeAndDroppedWithTheDisplay)
{
    // With an iosurl the course file holds a stub, and the timeline stays null until the real data
    // arrives. This is how the test tells the two states apart.
    Atom s = slide("<slide id='s1' iosurl='content/s1.xml'/>");
    EXPECT_TRUE(flag(s, "HasExternalData"));
    EXPECT_EQ(get(s, "Timeline"), mvmplus::nullObjectAtom) << "a stub waits for its data";
    // The course player runs as the application; the course's load manager names a server that the
    // test never serves: the load is ended by hand.
    remoteOrigin.kind = 5;
    remoteOrigin.isApplication = true;
    remoteOrigin.url.set("app:/");
    // The context is kept in a member because setCurrent is given a bare pointer to it. It has to
    // stay alive for as long as the player uses it.
    remoteContext = std::make_unique<SecurityContext>(
        &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &remoteOrigin, &remoteOrigin);
    player.securityContexts().setCurrent(remoteContext.get());
    // The load manager must be in its static slot before InitSlideObjectData runs, since that call
    // starts the load of the slide's data.
    Atom manager = makeCourse(N::qxLoadManager,
        { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
            mvmplus::nullObjectAtom });
    setStatic("LoadManager", manager);
    call(s, "InitSlideObjectData");
    Atom loader = get(s, "m_oSlideLoader");
    // The test stops here if no loader was made, because the following lines read its file name
    // and send it an event.
    ASSERT_NE(loader, mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(loader, "FileName")), "content/s1.xml");
    EXPECT_TRUE(flag(s, "m_bSlideDataLoading"));
    // While m_bSlideDataLoading is set, another request must keep the same loader. A new one would
    // leave two loads running for one slide.
    call(s, "InitSlideObjectData");
    EXPECT_EQ(get(s, "m_oSlideLoader"), loader) << "a second request while the load runs does nothing";
    // A load that ends without data leaves the stub, not loading, so that the next request tries again.
    dispatch(loader, "evt_load_complete");
    // All three fields are put back together. If the loading flag stayed set, the next
    // InitSlideObjectData would be taken for a repeat of a running load and the slide would never
    // get its data.
    EXPECT_FALSE(flag(s, "m_bSlideDataLoading"));
    EXPECT_FALSE(flag(s, "m_bSlideDataLoaded"));
    EXPECT_EQ(get(s, "m_oSlideLoader"), mvmplus::nullObjectAtom);
    // The loaded data is taken as the slide's content: its objects are made and it is ready.
    Atom ready = record(s, "qx_object_ready");
    // The parsed data is handed over directly, in place of a finished load. From here on the slide
    // behaves as if its file had arrived.
    call(s, "UpdateSlideContent",
        { data(N::qdSlide, "<slide id='s1'><timeline duration='500'/><objects><swf id='i'/></objects></slide>") });
    // At least one ready event is required, and the exact number is left open. The object count
    // below is exact.
    EXPECT_GE(count(ready), 1u);
    EXPECT_TRUE(flag(s, "ObjectReady"));
    EXPECT_EQ(numberOf(call(s, "GetObjectCount")), 1);
    EXPECT_NE(get(s, "Timeline"), mvmplus::nullObjectAtom);
    call(s, "KillSlideDisplay");
    // Tearing down an external slide also drops its data and goes back to the stub, so showing it
    // again needs a new load. A slide whose data is in the course file keeps its timeline instead.
    EXPECT_FALSE(flag(s, "m_bSlideDataLoaded"));
    EXPECT_EQ(get(s, "m_dataSlide"), get(s, "m_dataSlideStub"));
    EXPECT_EQ(get(s, "m_spBg"), mvmplus::nullObjectAtom);
}

TEST_F(SlideLifecycleTest, APauseBeforeTheSlideIsInIsKeptUntilItComesInAndCompletionIsReportedOnce)
{
    Atom s = slide("<slide id='s1'><timeline duration='1000'/></slide>");
    call(s, "InitSlideObjectData");
    // The slide is ready but not shown, so there is no running timeline to stop. The request is
    // remembered in PauseOnIn, and a PlayTimeline before the entrance withdraws it.
    call(s, "PauseTimeline");
    EXPECT_TRUE(flag(s, "PauseOnIn"));
    call(s, "PlayTimeline");
    EXPECT_FALSE(flag(s, "PauseOnIn"));
    // The pause is asked for again because the play above cleared it. Without this line the slide
    // would come in with no pause pending.
    call(s, "PauseTimeline");
    call(s, "ShowSlide", { mvmplus::nullObjectAtom, window(1024, 768, false), mvmplus::falseAtom });
    EXPECT_FALSE(flag(s, "TimelinePlaying")) << "it comes in paused";
    Atom complete = record(s, "ontimelinecomplete");
    // Completion is reported once for a pass of the timeline, however often DoTimelineComplete is
    // called. SeekTimeline opens a new pass, even one to position 0, and so the next call reports
    // again.
    call(s, "DoTimelineComplete");
    call(s, "DoTimelineComplete");
    EXPECT_EQ(count(complete), 1u);
    call(s, "SeekTimeline", { num(0) });
    call(s, "DoTimelineComplete");
    EXPECT_EQ(count(complete), 2u) << "a seek starts a new pass";
}

TEST_F(SlideLifecycleTest, ATimelinePauseLeavesMediaStartedByOtherTriggersPlaying)
{
    Atom s = shown("<slide id='s1'><timeline duration='5000'/><audiolib><audio id='click'/><audio id='narration'/>"
                   "</audiolib></slide>",
        window(1024, 768, false));
    Atom click = media(s, 0);
    Atom narration = media(s, 1);
    // Both sounds are started in the same way. What separates them is the TimelineMedia flag set
    // afterwards on the narration, which is what PauseTimelineMedia goes by.
    call(click, "PlayMedia", { mvmplus::trueAtom });
    call(narration, "PlayMedia", { mvmplus::trueAtom });
    set(narration, "TimelineMedia", mvmplus::trueAtom);
    call(s, "PauseTimelineMedia");
    EXPECT_TRUE(flag(click, "Playing"));
    EXPECT_FALSE(flag(narration, "Playing"));
    // PauseMedia stops media whatever started them and marks them with ResumeOnSeek. ResumeMedia
    // plays the marked ones and clears the mark, so that a later resume does not start them a
    // second time.
    call(s, "PauseMedia");
    EXPECT_FALSE(flag(click, "Playing"));
    EXPECT_TRUE(flag(click, "ResumeOnSeek"));
    call(s, "ResumeMedia");
    EXPECT_TRUE(flag(click, "Playing"));
    EXPECT_FALSE(flag(click, "ResumeOnSeek"));
    // The narration was already stopped by PauseTimelineMedia when PauseMedia ran, yet one
    // ResumeMedia brings it back. The pauses do not have to be undone one by one.
    EXPECT_TRUE(flag(narration, "Playing")) << "paused by the slide, it resumes with it";
    // A timeline medium moved by a seek is left to the replayed events.
    call(s, "PauseMedia");
    // The seek between pause and resume changes the outcome for the narration: at the new position
    // it may not be due, so resuming it here could play it at the wrong time.
    call(s, "SeekTimeline", { num(1000) });
    call(s, "ResumeMedia");
    EXPECT_FALSE(flag(narration, "Playing"));
}

TEST_F(SlideLifecycleTest, ASlideIsFittedIntoItsWindowsSlideArea)
{
    // The first five values are the input, slide size, area size and whether to fit. The last
    // three are the scale and the position that should come out.
    struct Case {
        double width, height, areaWidth, areaHeight;
        bool fit;
        double scale, x, y;
    };
    // The fit scale is the smaller of the two ratios and the rest is centred. In the third row 700
    // / 720 wins over 600 / 540, the height becomes 525, and half of the remaining 75 is 37.5, cut
    // to 37. In the last row nothing is fitted, and centring would give -152 across, which the
    // show holds at 0.
    const Case cases[] = {
        { 720, 540, 1024, 768, true, 1024.0 / 720.0, 0, 0 },
        { 720, 540, 720, 600, true, 1, 0, 30 },
        { 720, 540, 700, 600, true, 700.0 / 720.0, 0, 37 },
        { 1024, 768, 720, 540, false, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        std::string xml = "<slide id='s' width='" + std::to_string(int(c.width)) + "' height='"
            + std::to_string(int(c.height)) + "'/>";
        Atom s = shown(xml, window(c.areaWidth, c.areaHeight, c.fit));
        EXPECT_NEAR(number(s, "SlideScale"), c.scale, 1e-9) << xml << " in " << c.areaWidth << "x" << c.areaHeight;
        Atom offset = get(s, "SlideOffset");
        EXPECT_EQ(number(offset, "x"), c.x) << xml;
        EXPECT_EQ(number(offset, "y"), c.y) << xml;
        EXPECT_NEAR(number(s, "x"), c.x, 1e-9);
        EXPECT_NEAR(number(s, "y"), c.y, 1e-9);
    }
    // A new rectangle places the slide without the show's clamping.
    Atom big = shown("<slide id='b' width='1024' height='768'/>", window(720, 540, false));
    set(big, "DisplayRect", rect(720, 540));
    // Here the negative offsets are kept: (720 - 1024) / 2 = -152 and (540 - 768) / 2 = -114, so
    // an oversized slide is centred with its edges outside the area.
    EXPECT_EQ(number(get(big, "SlideOffset"), "x"), -152);
    EXPECT_EQ(number(get(big, "SlideOffset"), "y"), -114);
    EXPECT_NEAR(number(big, "x"), -152, 1e-9);
    // The slide's own scale is kept apart from the fit scale.
    Atom fitted = shown("<slide id='f' width='720' height='540'/>", window(360, 270, true));
    // The fit scale is 360 / 720 = 0.5. Setting scaleX to 2 must read back as 2, while the matrix
    // holds the product 2 * 0.5 = 1. Reading scaleX from the matrix would return the wrong value
    // to the course's scripts.
    EXPECT_EQ(number(fitted, "SlideScale"), 0.5);
    set(fitted, "scaleX", num(2));
    EXPECT_EQ(number(fitted, "scaleX"), 2);
    EXPECT_NEAR(number(get(get(fitted, "transform"), "matrix"), "a"), 1, 1e-4);
}

TEST_F(SlideLifecycleTest, ANewRectangleDuringAFlyingEntranceMovesOnlyWhereTheEntranceEnds)
{
    Atom s = shown("<slide id='s' width='800' height='600' transdir='1'/>", window(800, 600, false));
    // This slide is made but not shown. It is set as the one before so that the new rectangle has
    // a chance to be passed on to it, which must not happen.
    Atom layerSlide = slide("<slide id='under' width='800' height='600'/>");
    set(s, "m_oLastSlide", layerSlide);
    // The very long duration below keeps the entrance running through the whole test, so the
    // checks do not depend on how much time passes.
    Atom animation = get(s, "AnimationObject");
    call(animation, "SetEffects", { stringAtom("fly") });
    set(animation, "Duration", num(100000));
    call(animation, "PlayAnimation");
    ASSERT_TRUE(flag(animation, "Animating"));
    set(s, "x", num(-300));
    Atom area = rect(900, 700);
    set(s, "DisplayRect", area);
    EXPECT_EQ(number(s, "x"), -300) << "the entrance moves the slide";
    // An 800 by 600 slide centred in 900 by 700 ends at 50 and 50. The start moves to -900, one
    // full width of the new area to the left, while the slide's current x is left to the
    // animation.
    EXPECT_EQ(number(animation, "EndXPos"), 50);
    EXPECT_EQ(number(animation, "EndYPos"), 50);
    EXPECT_EQ(number(animation, "StartXPos"), -900) << "it flies in from the new left edge";
    // After the stop the same rectangle is set again, and now it does place the slide. A setter
    // that ignored an unchanged rectangle would leave the slide at -300.
    call(animation, "StopAnimation");
    set(s, "DisplayRect", area);
    EXPECT_EQ(number(s, "x"), 50);
    EXPECT_EQ(number(s, "y"), 50);
    EXPECT_EQ(get(layerSlide, "DisplayRect"), mvmplus::nullObjectAtom)
        << "a slide before that is off the stage is left";
}

} // namespace
} // namespace tapestry::test

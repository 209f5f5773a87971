// Course timers over the global clock, the error slides shown one per frame, and the relay of the
// hosting page's right mouse button.

#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxRightClickManager.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "platform/host/external/RecordingContainer.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

#include <memory>

namespace tapestry {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Drives three course services through the script runtime and checks what they trace, return or
// store. Timers are made by the course root from XML and read a fake global clock, so a test sets
// the time and then broadcasts a frame to let them check for completion. Error slides are queued
// by a call and shown when a frame is left. The right-click tests switch security contexts and let
// a recording container call in as the page would. Reading the traces also empties them, so each
// expectation covers only what came since the last read.
class CourseServices : public test::TriggerTest {
protected:
    CourseServices()
    {
        makeCourse();
        clock = fake({}, { { "Time", num(0) } });
        setStatic("GlobalClock", clock);
    }
    // Moves the clock without a frame. A running timer's elapsed time and clock texts follow at
    // once, but completion waits for the next frame.
    void at(double ms) { set(clock, "Time", num(ms)); }
    // One frame at the clock time: the timers check on entering it, the error slides on leaving it.
    void frame(double ms)
    {
        // The clock has to move before the broadcasts, because the timers compare against it while
        // they handle the entered frame.
        at(ms);
        core->broadcastEnterFrame(nullptr);
        core->broadcastExitFrame(nullptr);
    }
    // The course's timers made by the course root from its data, each with a probe trigger.
    Atom timers(const std::string& durations)
    {
        std::string xml = "<content><timers>";
        // The <= lets a last piece be read even when it is empty. For "10000,2500" the comma at 5
        // gives "10000" and from becomes 6; no further comma is found, so the rest, "2500", is
        // taken and the loop breaks.
        for (size_t from = 0; from <= durations.size();) {
            size_t comma = durations.find(',', from);
            std::string duration
                = durations.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // The count runs on across calls, so two timers of one test never share an id and a
            // completion trace names exactly one of them.
            xml += "<timer id='t" + std::to_string(++timerCount) + "' duration='" + duration
                + "'><events><timercomplete><actions><exe_actiongroup id='done'/></actions></timercomplete>"
                  "</events></timer>";
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        set(handler, "m_dataContent", hold(read(N::qdContent, (xml + "</timers></content>").c_str())));
        // The data has to be in place first, since the timers are built from it. A later call puts
        // a new list in m_arrTimers, so item 0 is then the newest timer.
        call(handler, "CreateTimers");
        return get(handler, "m_arrTimers");
    }
    Atom timer(double duration) { return item(timers(std::to_string(static_cast<int>(duration))), 0); }
    int elapsed(Atom t) { return mvmplus::atomToInt32(get(t, "ElapsedTime")); }
    // What one completion traces, in order: the event dispatched, then the probe group 'done' run
    // for this timer's id.
    Strings completed(Atom t) { return { "Dispatch timercomplete", ran("done", text(get(t, "Id"))) }; }
    // Encodes with the course's own function, so the expected resume texts follow its digits
    // instead of repeating them by hand.
    std::string base64(int value) { return text(courseStatic(N::qxChunk, "Base10toN", { num(value), num(-1) })); }

    Atom clock = mvmplus::nullObjectAtom;
    int timerCount = 0; // timers made so far: each gets an id of its own
};

TEST_F(CourseServices, TheCourseRootMakesOneTimerPerTimerOfTheDataInOrder)
{
    Atom made = timers("10000,2500");
    ASSERT_EQ(length(made), 2u);
    EXPECT_TRUE(isA(item(made, 0), N::qxTimer));
    EXPECT_EQ(text(get(item(made, 1), "Id")), "t2");
    EXPECT_EQ(text(get(item(made, 1), "ObjectType")), "qxobject/timer");
    EXPECT_EQ(mvmplus::atomToInt32(get(item(made, 1), "Duration")), 2500);
    EXPECT_EQ(text(get(item(made, 0), "TimeFormatDuration")), "00:10");

    set(handler, "m_dataContent", hold(read(N::qdContent, "<content/>")));
    set(handler, "m_arrTimers", mvmplus::nullObjectAtom);
    // The list was set to null beforehand, because the two timers made above would otherwise still
    // be in it and hide whether this call made one.
    call(handler, "CreateTimers");
    EXPECT_EQ(get(handler, "m_arrTimers"), mvmplus::nullObjectAtom) << "a course without timers has no list";
}

TEST_F(CourseServices, APausedTimerCompletesAfterWhatWasLeftAndRaisesItsTriggerOnce)
{
    // Starting away from 0 shows that elapsed time is a difference: the frame at 5000 has to give
    // 5000 - 1000 = 4000.
    at(1000);
    Atom t = timer(10000);
    traces();
    call(t, "StartTimer");
    frame(5000);
    call(t, "PauseTimer");
    EXPECT_EQ(elapsed(t), 4000);
    // If the pause counted, 15000 - 1000 = 14000 ms would be past the duration and this frame
    // would complete the timer.
    frame(15000);
    EXPECT_EQ(elapsed(t), 4000) << "a paused timer stands still";
    EXPECT_EQ(text(get(t, "TimeFormatRemaining")), "00:06");

    at(20000);
    // 4000 ms were used before the pause, so 6000 are left and this run has to end at 26000. One
    // millisecond earlier the timer reads 4000 + 5999 = 9999 and must stay silent.
    call(t, "StartTimer");
    frame(25999);
    EXPECT_TRUE(traces().empty());
    EXPECT_EQ(elapsed(t), 9999);
    frame(26000);
    EXPECT_EQ(traces(), completed(t));
    // Completing also stops the timer, so later frames have nothing running to complete a second
    // time.
    EXPECT_EQ(get(t, "m_bPlaying"), mvmplus::falseAtom);
    frame(27000);
    call(t, "StartTimer");
    frame(28000);
    EXPECT_TRUE(traces().empty()) << "a finished timer does not start again until it is reset";

    // The last frame overshooting still reads the duration.
    call(t, "ResetTimer");
    at(30000);
    call(t, "StartTimer");
    // 43500 - 30000 is 13500, past the duration. Elapsed time is held at 10000, which also keeps
    // the remaining time from going below zero.
    frame(43500);
    EXPECT_EQ(traces(), completed(t));
    EXPECT_EQ(elapsed(t), 10000);
    EXPECT_EQ(text(get(t, "TimeFormatRemaining")), "00:00");
}

TEST_F(CourseServices, ClockTextsRoundElapsedDownAndRemainingUp)
{
    struct Case {
        double now;
        const char* elapsed;
        const char* remaining;
    };
    // For a duration of whole seconds the two texts add up to it. At 999 ms elapsed is cut to 0
    // and the 59001 ms left are raised to 60 seconds; at 59001 ms elapsed is 59 and the 999 ms
    // left still show as 1.
    for (const Case& c : { Case { 999, "00:00", "01:00" }, Case { 59001, "00:59", "00:01" },
             Case { 1000, "00:01", "00:59" }, Case { 59999, "00:59", "00:01" } }) {
        // The clock still stands at the time of the case before, so it goes back to 0 before a new
        // timer is started.
        at(0);
        Atom t = timer(60000);
        call(t, "StartTimer");
        // No frame is broadcast here: the texts are worked out from the clock at the moment they
        // are read.
        at(c.now);
        EXPECT_EQ(text(get(t, "TimeFormatElapsed")), c.elapsed) << c.now;
        EXPECT_EQ(text(get(t, "TimeFormatRemaining")), c.remaining) << c.now;
    }
    at(0);
    Atom t = timer(10000);
    call(t, "StartTimer");
    at(9001);
    EXPECT_EQ(text(get(t, "TimeFormatRemaining")), "00:01") << "999 ms left";
}

TEST_F(CourseServices, StartingTwiceKeepsOneListenerAndATimerOfNoLengthNeverStarts)
{
    at(100);
    Atom t = timer(5000);
    call(t, "StartTimer");
    at(700);
    // The timer is already running. A start that moved the start time to 700 would lose 600 ms of
    // elapsed time, and one that added a listener would leave it behind, since a single pause has
    // to bring the count to 0.
    call(t, "StartTimer");
    EXPECT_EQ(mvmplus::atomToInt32(get(t, "m_nStartTime")), 100);
    EXPECT_EQ(mvmplus::atomToInt32(get(t, "m_nListenerCount")), 1);
    call(t, "PauseTimer");
    EXPECT_EQ(mvmplus::atomToInt32(get(t, "m_nListenerCount")), 0);

    Atom none = timer(0);
    traces();
    call(none, "StartTimer");
    frame(1000);
    EXPECT_EQ(get(none, "m_bPlaying"), mvmplus::falseAtom);
    EXPECT_TRUE(traces().empty()) << "0 is not below 0: no trigger";
}

TEST_F(CourseServices, ResumeTextsKeepTheStateAndTheElapsedTime)
{
    at(1000);
    Atom t = timer(10000);
    EXPECT_EQ(text(call(t, "GetResumeData")), "00") << "a reset timer";
    call(t, "StartTimer");
    at(6000);
    // The text is a state digit, 1 while running and 0 otherwise, followed by the encoded elapsed
    // time, here 6000 - 1000 = 5000.
    EXPECT_EQ(text(call(t, "GetResumeData")), "1" + base64(5000));
    // Pausing at the same clock time changes only the digit. It also keeps this timer from
    // completing in the frames below, where its trace would mix with those of the other timers.
    call(t, "PauseTimer");
    EXPECT_EQ(text(call(t, "GetResumeData")), "0" + base64(5000));

    // A running timer restored goes on from the saved time; its first check comes with the next frame.
    Atom back = timer(10000);
    at(50000);
    traces();
    // With 3000 of 10000 ms used and the clock at 50000, 7000 are left, so completion falls
    // exactly at 57000.
    call(back, "SetResumeData", { str("1" + base64(3000)) });
    EXPECT_EQ(get(back, "m_bPlaying"), mvmplus::trueAtom);
    EXPECT_EQ(elapsed(back), 3000);
    frame(56999);
    EXPECT_TRUE(traces().empty());
    frame(57000);
    EXPECT_EQ(traces(), completed(back));

    // One restored past its duration completes on the first frame; a paused one waits.
    Atom over = timer(2000);
    // 2500 is already past 2000, yet restoring only sets the state. The event is not raised inside
    // SetResumeData but by the next check.
    call(over, "SetResumeData", { str("1" + base64(2500)) });
    EXPECT_EQ(traces(), Strings {});
    frame(57001);
    EXPECT_EQ(traces(), completed(over));
    Atom paused = timer(2000);
    // The digit 0 restores the time without starting the timer; if it ran, the frame at 90000
    // would complete it.
    call(paused, "SetResumeData", { str("0" + base64(700)) });
    frame(90000);
    EXPECT_EQ(elapsed(paused), 700);
    call(paused, "SetResumeData", { str("") });
    EXPECT_EQ(elapsed(paused), 0);
    EXPECT_EQ(get(paused, "m_bPlaying"), mvmplus::falseAtom);
    // A null text is not taken as a reset: it throws.
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(paused, "SetResumeData", { mvmplus::nullStringAtom }); })), 1009);
}

// Fixture with a fake course root that traces the slides it is told to play. The data has two
// entries with the id external_interface, and the first one's slide, err1, is the one used. It has
// no youtube entry, and YouTube errors play that same slide.
class ErrorSlides : public test::TriggerTest {
protected:
    ErrorSlides()
    {
        root = fake({ "GotoAndPlaySlide" });
        Atom content = hold(read(N::qdContent,
            "<content><error_msgs><error id='other' window='_w' slideid='never'/>"
            "<error id='external_interface' window='_errors' slideid='err1'/>"
            "<error id='external_interface' window='_errors' slideid='err2'/></error_msgs></content>"));
        errors = make(N::qxErrorMessage, { root, get(content, "error_msgs") });
        traces();
    }
    // Only queues the error. For external_interface the data is the host message type that failed,
    // which decides the feature name.
    void show(const char* type, const char* data = "") { call(errors, "ShowError", { str(type), str(data) }); }
    // The slides played on leaving one frame, and the feature last named.
    Strings frame()
    {
        core->broadcastExitFrame(nullptr);
        return traces();
    }
    std::string feature() { return text(get(errors, "LastHtmlErrorFeature")); }

    Atom root = mvmplus::nullObjectAtom;
    Atom errors = mvmplus::nullObjectAtom;
    // One played slide as the fake root traces it: the slide id, then the window.
    const Strings played = { "err1 _errors" };
};

TEST_F(ErrorSlides, QueuedErrorsShowOnePerFrameOldestFirst)
{
    // All three errors are queued within one frame. The feature name changes when an error is
    // shown, not when it is queued, so it belongs to the slide just played.
    show("external_interface", "QX_OpenUrl");
    show("external_interface", "QX_MailTo");
    show("youtube");
    EXPECT_TRUE(traces().empty()) << "nothing before the frame ends";
    EXPECT_EQ(frame(), played);
    EXPECT_EQ(feature(), "hyperlinks");
    EXPECT_EQ(frame(), played);
    EXPECT_EQ(feature(), "mail to");
    EXPECT_EQ(frame(), played);
    EXPECT_EQ(feature(), "YouTube video");
    EXPECT_EQ(frame(), Strings {});
    EXPECT_EQ(length(get(errors, "m_arrQueuedErrorType")), 0u);
    show("youtube");
    EXPECT_EQ(frame(), played) << "the listener comes back with the next error";
}

TEST_F(ErrorSlides, EachHostMessageTypeIsReportedOnce)
{
    struct Case {
        const char* type;
        const char* data;
        bool shown;
        const char* feature;
    };
    // The rows run in order on one error object, so each builds on those above it. QX_OpenSwf and
    // QX_OpenVideo share a feature name and are both shown, so repeats are judged by message type.
    // YouTube errors may repeat. The row of type "other" shows nothing and does not use up
    // QX_PrintResults, which the last row still shows.
    const Case cases[] = {
        { "external_interface", "QX_OpenUrl", true, "hyperlinks" },
        { "external_interface", "QX_OpenUrl", false, "hyperlinks" },
        { "external_interface", "QX_MailTo", true, "mail to" },
        { "external_interface", "QX_OpenSwf", true, "window popups" },
        { "external_interface", "QX_OpenVideo", true, "window popups" },
        { "external_interface", "QX_OpenSwf", false, "window popups" },
        { "external_interface", "QX_SetVar", false, "window popups" },
        { "external_interface", "QX_SetVar", false, "window popups" },
        { "youtube", "", true, "YouTube video" },
        { "youtube", "", true, "YouTube video" },
        { "other", "QX_PrintResults", false, "YouTube video" },
        { "external_interface", "QX_PrintResults", true, "print results" },
    };
    for (const Case& c : cases) {
        show(c.type, c.data);
        // Leaving one frame per row empties the queue, so a slide seen here comes from this row's
        // error.
        EXPECT_EQ(frame(), c.shown ? played : Strings {}) << c.type << " " << c.data;
        EXPECT_EQ(feature(), c.feature) << c.type << " " << c.data;
    }
    Atom viewed = get(errors, "m_oHtmlErrorViewed");
    EXPECT_EQ(get(viewed, "QX_SetVar"), mvmplus::trueAtom) << "a type outside the table still counts as reported";

    // Without an error slide of the id nothing is shown, but the type counts and the feature is named.
    Atom bare = make(N::qxErrorMessage, { root, mvmplus::nullObjectAtom });
    // Called directly, this method bypasses the queue, so the feature is named without a frame
    // being left.
    call(bare, "ShowHtmlCommError", { str("external_interface"), str("QX_ClosePlayer") });
    EXPECT_TRUE(traces().empty());
    EXPECT_EQ(text(get(bare, "LastHtmlErrorFeature")), "close browser");
    EXPECT_EQ(text(courseStatic(N::qxErrorMessage, "GetHTMLCommFeatureName", { str("QX_ExecuteJavascript") })),
        "custom javascript");
}

TEST_F(ErrorSlides, TheCourseRootReportsThroughItsOwnErrorObject)
{
    Atom course = make(N::qxActionHandler,
        { fake({}),
            hold(read(N::qdContent,
                "<content><error_msgs><error id='external_interface' window='_w' slideid='e'/>"
                "</error_msgs></content>")) });
    Atom made = get(course, "m_oErrorHandler");
    ASSERT_TRUE(isA(made, N::qxErrorMessage));
    EXPECT_EQ(get(course, "LastErrorFeature"), mvmplus::nullStringAtom);
    // The root hands the error to the object it made itself, whose queue grows to 1.
    call(course, "ShowError", { str("youtube") });
    EXPECT_EQ(length(get(made, "m_arrQueuedErrorType")), 1u);
    // Shows the error at once instead of leaving a frame; the feature name is then read back
    // through the root.
    call(made, "ShowYouTubeError");
    EXPECT_EQ(text(get(course, "LastErrorFeature")), "YouTube video");
}

// Fixture for the callbacks a page can call. The current security context decides whose code is
// running, so a test chooses it before it makes a manager.
class RightClick : public test::TriggerTest {
protected:
    // The host page's interface is there only for code of the application sandbox.
    void runAsApplication() { runAs("app:/main.mov", kSandboxApplication); }
    // Code of a site: the application's code may not replace its callbacks.
    void runAs(const char* url, int32_t kind)
    {
        // Each call adds a new origin and context and keeps the earlier ones, because callbacks
        // registered under an earlier context can still be called later in the test.
        origins.push_back(std::make_unique<SecurityOrigin>());
        SecurityOrigin* origin = origins.back().get();
        origin->kind = kind;
        origin->isApplication = kind == kSandboxApplication;
        origin->url.set(url);
        contexts.push_back(std::make_unique<SecurityContext>(
            &test::PlayerCoreTest::player.securityContexts(), nullptr, url, 25, 1, false, origin, origin));
        test::PlayerCoreTest::player.securityContexts().setCurrent(contexts.back().get());
    }
    // The player was given a bare pointer to the current context, so it is cleared before the
    // vectors below free what it points to.
    ~RightClick() override { test::PlayerCoreTest::player.securityContexts().setCurrent(nullptr); }
    // Course operations answering true (a resume text whose length chunk is right passes the
    // check) and false (a course root without a window has no right-click triggers).
    Atom answering(bool value)
    {
        Atom course = make(N::qxActionHandler);
        set(course, "m_strResumeData", str("10"));
        // Fetches the method without calling it. It stays bound to the course made here, so it can
        // sit on a fake root under another name and still use the resume text set above.
        return get(course, value ? "ValidateResumeData" : "TriggerRightMouseUp");
    }

    // Declared before the contexts and so destroyed after them, since each context was given bare
    // pointers to its origin.
    std::vector<std::unique_ptr<SecurityOrigin>> origins;
    std::vector<std::unique_ptr<SecurityContext>> contexts;
};

TEST_F(RightClick, ThePagesCallsReachTheCourseRootAndItsAnswersGoBack)
{
    runAsApplication();
    Atom root = fake({}, { { "TriggerRightMouseDown", answering(true) }, { "TriggerRightMouseUp", answering(false) } });
    // No container exists yet, and the method still answers when called directly: only the
    // callbacks need the host.
    EXPECT_EQ(call(make(N::qxRightClickManager, { root }), "NotifyRightMouseDown"), mvmplus::trueAtom);
    host::RecordingContainer container;
    // A second manager is needed because registration happens while a manager is made, and the
    // first one came before the container.
    make(N::qxRightClickManager, { root });
    EXPECT_TRUE(traces().empty());
    // The two buttons answer differently, so swapped callbacks would show. The answer comes back
    // as the XML text of the value.
    EXPECT_EQ(container.callIn(toplevel, "NotifyRightMouseDown", {}), std::optional<std::string>("<true/>"));
    EXPECT_EQ(container.callIn(toplevel, "NotifyRightMouseUp", {}), std::optional<std::string>("<false/>"));

    Atom orphan = make(N::qxRightClickManager, { mvmplus::nullObjectAtom });
    // A null root is accepted when the manager is made; the error comes only with the
    // notification.
    EXPECT_EQ(errorIdOf(thrownBy([&] { call(orphan, "NotifyRightMouseUp"); })), 1009);
}

TEST_F(RightClick, ARefusedRegistrationIsTracedAndTheCallbackBeforeItStays)
{
    host::RecordingContainer container;
    // The application's code holds "NotifyRightMouseDown", which a site's code may not replace.
    runAsApplication();
    test::PlayerCoreTest::callStatic(mvmplus::api::ClassNumber::ExternalInterface, "_addCallback",
        { str("NotifyRightMouseDown"), answering(true), mvmplus::falseAtom });
    Atom root = fake({}, { { "TriggerRightMouseUp", answering(false) } });
    traces();
    runAs("http://b.example/b.mov", kSandboxRemote);
    // NotifyRightMouseUp is registered first, then NotifyRightMouseDown is refused. The refusal
    // ends as a trace, so making the manager does not throw.
    make(N::qxRightClickManager, { root });
    EXPECT_EQ(traces(), Strings { "WARNING: qxRightClickManager cannot create external interface" });
    runAsApplication();
    EXPECT_EQ(container.callIn(toplevel, "NotifyRightMouseUp", {}), std::optional<std::string>("<false/>"))
        << "registered before the refusal";
    // Only the application's function can answer true, because the fake root has no
    // TriggerRightMouseDown.
    EXPECT_EQ(container.callIn(toplevel, "NotifyRightMouseDown", {}), std::optional<std::string>("<true/>"))
        << "the application's callback stays";
}

TEST_F(RightClick, WithoutTheHostInterfaceNothingIsRegistered)
{
    runAsApplication();
    make(N::qxRightClickManager, { fake({ "TriggerRightMouseDown" }) });
    // The container appears after the manager was made. Both names stay unknown to it, which shows
    // that registration is not tried again later.
    host::RecordingContainer container;
    EXPECT_EQ(container.callIn(toplevel, "NotifyRightMouseDown", {}), std::nullopt);
    EXPECT_EQ(container.callIn(toplevel, "NotifyRightMouseUp", {}), std::nullopt);
    EXPECT_TRUE(traces().empty());
}

} // namespace
} // namespace tapestry

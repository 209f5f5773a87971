// The slide's video object: the player chosen by the data, the cropped video's size and clip,
// readiness, completion with "onmediacomplete", play and pause requests, the automatic start of an
// auto-play video in step with its slide, and what leaving the stage does to a playing video.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxMW2SwfVideoHost.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "generated/courseplayer/media/Ids/qxYouTube.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

#include <optional>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Fixture that drives the video object without real media. video() builds an object on the shared
// slide, report() sends the events a player would send, and frame() and slideIn() move time and
// the slide by hand, so a test decides exactly when each change arrives.
class VideoObject : public test::SoundTest {
protected:
    // The slide has to exist before video() is called, since the objects are built on it. Calling
    // traces() here drops lines gathered during setup, so a later comparison sees only what the
    // test itself caused.
    VideoObject()
    {
        page = slide("<slide id='s1'/>");
        traces();
    }
    // A video object of the slide from the video element's attributes and its video data's.
    Atom video(const std::string& attributes, const std::string& videoData, const std::string& extra = "")
    {
        // Ids count from v1 within a test, because each test gets a fresh fixture. The second
        // video of a test is therefore v2, a name that turns up in the traced path of the load
        // error test.
        const std::string id = "v" + std::to_string(++made);
        // The element's 320 by 240 is the size on the slide. A width or height passed in videoData
        // belongs to the media instead, and the two differ in the cropping test.
        Atom record = data(N::qdObjVideo,
            "<video id='" + id + "' width='320' height='240' xscale='100' yscale='100' " + attributes
                + "><data><videodata " + videoData + "/>" + extra + "</data></video>");
        Atom v = makeCourse(N::qxVideo, { handler, page, record, page });
        // A progressive player is held before its connection, so that its positions are its own.
        Atom flv = player(v);
        // The player is null for data that no player accepts, so that has to be ruled out before
        // asking for its class. Players of other classes are left as they are.
        if (mvmplus::atomIsObject(flv) && is(flv, N::qxFLV))
            set(get(flv, "m_oFlvResource"), "m_oStream", mvmplus::nullObjectAtom);
        return v;
    }
    // Null when the format is unknown, so a caller that goes on to read fields of the result must
    // use data with a known player.
    Atom player(Atom v) { return get(v, "m_oVideo"); }
    bool is(Atom value, uint32_t number) { return courseClass(number)->isInstance(value); }
    void report(Atom v, const char* action)
    {
        // The event is dispatched on the player, not on the video object, so the object's own
        // listening and forwarding are part of what a test covers.
        call(player(v), "dispatchEvent", { makeCourse(N::qxVideoEvent, { str("qx_evt_video"), str(action) }) });
    }
    // Steps one target only. The object and its player are stepped separately: the web video test
    // steps the player, the auto-play test steps the object.
    void frame(Atom target) { dispatch(target, "enterFrame"); }
    // Changes the slide shared by the videos of a test, so a test that builds a second video must
    // set it back first if that video is to find the slide still entering.
    void slideIn(bool in) { set(page, "m_bSlideIn", mvmplus::booleanAtom(in)); }

    Atom page = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(VideoObject, ThePlayerIsTheFirstWhoseTestAcceptsTheDataAndAnUnknownFormatStillTurnsReady)
{
    // An empty player stands for data that no player accepts; the object then has a null player
    // and traces an error.
    struct Case {
        const char* data;
        std::optional<uint32_t> player;
    };
    // The order of the checks shows in the first row: an .mp4 address wins over type='flv'.
    // Matching is case-sensitive, so CLIP.FLV and type='YouTube' find no player. An mwversion that
    // is no number, such as 'x', ends up with the same host as '2'.
    const Case cases[] = {
        { "url='clip.mp4' type='flv'", N::qxStageVideo },
        { "url='media/index.m3u8'", N::qxStageVideo },
        { "url='stream' type='mp4'", N::qxStageVideo },
        { "url='clip.flv'", N::qxFLV },
        { "url='clip' type='flv'", N::qxFLV },
        { "url='CLIP.FLV'", std::nullopt },
        { "url='CLIP.MP4'", std::nullopt },
        { "url='movie.swf' mwversion='2'", N::qxMW2SwfVideoHost },
        { "url='movie.swf' mwversion='x'", N::qxMW2SwfVideoHost },
        { "url='movie.swf' mwversion='3'", N::qxMW3SwfVideo },
        { "url='abc123' type='youtube'", N::qxYouTube },
        { "url='abc123' type='YouTube'", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // Empties the trace for each row, because the unknown-format branch compares the whole
        // list with a single line.
        traces();
        Atom v = video("", c.data);
        if (c.player) {
            // Stops the test on a null or wrong player, since the checks below read fields from
            // it.
            ASSERT_TRUE(is(player(v), *c.player));
            EXPECT_EQ(get(player(v), "parent"), v) << "the player is the object's child";
            EXPECT_FALSE(flag(player(v), "mouseEnabled"));
        } else {
            EXPECT_EQ(player(v), mvmplus::nullObjectAtom);
            EXPECT_EQ(traces(), (std::vector<std::string> { "ERROR: Unknown Video Format" }));
            EXPECT_TRUE(flag(v, "ObjectReady")) << "a video without a player holds nobody up";
            // With a null player, play and seek requests must pass without effect: the object is
            // neither broken by them nor marked as playing.
            call(v, "PlayMedia");
            call(v, "SeekMedia", { num(100) });
            EXPECT_FALSE(flag(v, "Playing"));
        }
    }
    EXPECT_EQ(text(get(video("", "url='clip.flv'"), "ObjectType")), "qxsprite/stageobject/video");
}

TEST_F(VideoObject, ACroppedVideoGrowsByItsCutOffPartAndClipsToTheMask)
{
    // The 640 by 480 media is shown at half scale in a 320 by 240 element. The mask leaves out 320
    // of the 640 columns, 160 at that scale, so the width is 320 + 160 = 480. For the height, 240
    // rows are left out, which gives 240 + 120 = 360.
    Atom v = video("maskwidth='320' maskheight='240'", "url='clip.flv' width='640' height='480'");
    EXPECT_EQ(number(v, "width"), 480);
    EXPECT_EQ(number(v, "height"), 360);
    // The mask covers half of the media in each direction, so the clip is half of the grown size:
    // 480 / 2 = 240 and 360 / 2 = 180.
    Atom clip = get(player(v), "scrollRect");
    EXPECT_EQ(number(clip, "x"), 0);
    EXPECT_EQ(number(clip, "width"), 240);
    EXPECT_EQ(number(clip, "height"), 180);
    // The data name no volume, and the resource then holds full volume, 1, rather than 0.
    EXPECT_EQ(number(get(player(v), "m_oFlvResource"), "m_nVolume"), 1);

    // Without a mask nothing is left out, so the clip is the element's own 320 by 240.
    Atom whole = video("", "url='clip.flv' width='640' height='480'");
    EXPECT_EQ(number(get(player(whole), "scrollRect"), "width"), 320);
    EXPECT_EQ(number(get(player(whole), "scrollRect"), "height"), 240);
}

TEST_F(VideoObject, ReadinessWaitsForTheBufferedReportAndALoadErrorIsTracedAndCounted)
{
    Atom flv = video("", "url='clip.flv' duration='10000'");
    EXPECT_FALSE(flag(flv, "ObjectReady"));
    // The recorder must be attached before the report, as it counts only events dispatched after
    // it.
    Atom seen = record(flv, "qx_evt_video");
    report(flv, "buffered");
    EXPECT_TRUE(flag(flv, "ObjectReady"));
    EXPECT_EQ(count(seen), 1u) << "the player's reports are dispatched again from the object";

    traces();
    // The failure is produced by the "loaderror" report, not by the file name. An object that
    // cannot load still has to become ready, or whatever waits for it would wait forever.
    Atom missing = video("", "url='gone.flv'");
    report(missing, "loaderror");
    EXPECT_TRUE(flag(missing, "ObjectReady"));
    std::vector<std::string> lines = traces();
    // Calling back() on an empty vector is undefined, so an empty trace has to end the test here.
    // Only the last line is compared, which leaves room for lines traced while the video was
    // built.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR: Cannot load the file gone.flv : scene1.s1.v2");

    // Web video: buffered the frame after loading is asked for, and never plays.
    Atom web = video("", "url='abc123' type='youtube' duration='4000'");
    // The player already calls its buffer loaded while the object is not yet ready: the object
    // waits for the event and not for this flag.
    EXPECT_TRUE(flag(player(web), "BufferLoaded"));
    EXPECT_FALSE(flag(web, "ObjectReady"));
    Atom reports = record(player(web), "qx_evt_video");
    // Two frames but one report: the first frame sends "buffered" and the second must not send it
    // again.
    frame(player(web));
    frame(player(web));
    EXPECT_EQ(count(reports), 1u);
    EXPECT_TRUE(flag(web, "ObjectReady"));
    // The duration comes from the data, and the loaded time equals the whole of it at once, since
    // this player has no gradual loading to show.
    EXPECT_EQ(number(player(web), "Duration"), 4000);
    EXPECT_EQ(number(player(web), "TimeLoaded"), 4000);
    call(web, "PlayMedia");
    EXPECT_FALSE(flag(web, "Playing"));
    EXPECT_EQ(number(web, "PlayheadTime"), 0);

    // The older-model movie's "buffered" comes before it counts as loaded.
    Atom movie = makeCourse(N::qxMW2SwfVideoHost, { handler, data(N::qdVideoData, "<videodata url='m.swf'/>") });
    // The flag has to be sampled inside the listener. Once LoadResource has returned it is already
    // true, and the order of the two could no longer be seen.
    std::vector<bool> loadedWhenBuffered;
    call(movie, "addEventListener", { str("qx_evt_video"), nativeFunction([&](int32_t, Atom*) {
                                         loadedWhenBuffered.push_back(flag(movie, "IsLoadComplete"));
                                         return mvmplus::undefinedAtom;
                                     }) });
    call(movie, "LoadResource");
    // One entry means one report, and its false shows that listeners run before the movie counts
    // as loaded.
    EXPECT_EQ(loadedWhenBuffered, (std::vector<bool> { false }));
    EXPECT_TRUE(flag(movie, "IsLoadComplete"));
}

// Completion here follows from the position alone, so the test can use a player that never plays.
TEST_F(VideoObject, ASeekToTheEndFiresTheCompletionTriggerOncePerCompletion)
{
    Atom v = video("", "url='abc123' type='youtube' duration='10000'");
    Atom done = record(v, "onmediacomplete");
    call(v, "SeekMedia", { num(10000) });
    EXPECT_TRUE(flag(v, "Complete"));
    EXPECT_EQ(count(done), 1u);
    call(v, "SeekMedia", { num(10000) });
    EXPECT_EQ(count(done), 1u) << "still the same completion";
    call(v, "SeekMedia", { num(0) });
    EXPECT_FALSE(flag(v, "Complete"));
    // A position past the end, 12000 of 10000, counts as the end.
    call(v, "SeekMedia", { num(12000) });
    EXPECT_EQ(count(done), 2u) << "leaving the end re-arms the trigger";
    EXPECT_FALSE(flag(v, "DisplayCaptions")) << "a complete video shows no captions";
}

TEST_F(VideoObject, PlayMediaRestartsOnlyWhenAskedAndBothWaysClearResumeOnSeek)
{
    Atom v = video("", "url='clip.flv' duration='10000'");
    Atom flv = player(v);
    for (bool restart : { true, false }) {
        SCOPED_TRACE(restart);
        // Both passes use the same object, so each first brings it back to a completed, paused
        // state. The -1 written afterwards is a marker that shows whether PlayMedia stores a new
        // position.
        call(v, "SeekMedia", { num(10000) });
        call(v, "PauseMedia");
        set(flv, "m_nSeakOnReadyPosition", num(-1));
        set(v, "ResumeOnSeek", mvmplus::trueAtom);
        call(v, "PlayMedia", { mvmplus::booleanAtom(restart) });
        EXPECT_FALSE(flag(v, "ResumeOnSeek"));
        // With restart the video leaves its completion and plays from 0. Without it a completed
        // video stays complete and its player does not start.
        EXPECT_EQ(flag(v, "Complete"), !restart);
        EXPECT_EQ(flag(flv, "Playing"), restart);
        EXPECT_EQ(number(flv, "m_nSeakOnReadyPosition"), restart ? 0 : -1) << "rewound to 0 only on restart";
    }
}

TEST_F(VideoObject, AnAutoPlayVideoStartsOnTheFirstFrameWithTheSlideInAndAPauseCancelsIt)
{
    Atom v = video("autoplay='true' playwithanimation='true'", "url='clip.flv' duration='10000'");
    Atom flv = player(v);
    set(v, "m_nShowSeekPosition", num(2500));
    // The slide is not in yet, so this only stores the seek position and leaves the start pending.
    // That is why the object says it is playing while its player does not.
    call(v, "AnimationStartIn", { event("qx_animate_start") });
    EXPECT_TRUE(flag(v, "Playing")) << "a pending start counts as playing";
    EXPECT_FALSE(flag(flv, "Playing"));
    EXPECT_EQ(number(flv, "m_nSeakOnReadyPosition"), 2500) << "at the point where the slide showed it";
    frame(v);
    EXPECT_FALSE(flag(flv, "Playing")) << "the slide is still entering";
    set(v, "OnStage", mvmplus::trueAtom);
    // The start needs a frame after the slide is in; setting the flag alone starts nothing.
    slideIn(true);
    frame(v);
    EXPECT_TRUE(flag(flv, "Playing"));
    EXPECT_FALSE(listens(v, "enterFrame")) << "the per-frame check has ended";

    // The first half left the shared slide in, and the next video must meet it entering again, or
    // its start would not be pending when the pause arrives.
    slideIn(false);
    Atom paused = video("autoplay='true' playwithanimation='true'", "url='clip.flv' duration='10000'");
    set(paused, "OnStage", mvmplus::trueAtom);
    call(paused, "AnimationStartIn", { event("qx_animate_start") });
    call(paused, "PauseMedia");
    EXPECT_FALSE(flag(paused, "Playing"));
    slideIn(true);
    frame(paused);
    EXPECT_FALSE(flag(player(paused), "Playing"));
    // The slide is in and the object on stage by now, so the earlier pause is what keeps this
    // second request from starting the player.
    call(paused, "AnimationStartIn", { event("qx_animate_start") });
    EXPECT_FALSE(flag(player(paused), "Playing")) << "the pause holds until the next PlayMedia";
}

TEST_F(VideoObject, LeavingTheStageWhilePlayingResumesLaterOrCompletesInTheLastHalfSecond)
{
    // The position is in seconds and the video's duration in milliseconds, so 9.6 leaves 400 ms of
    // 10000 and completes the video, while 9.4 leaves 600 ms and marks it to resume. At 9.9 the
    // video is not playing, and neither happens however near the end it is.
    struct Case {
        double at;
        bool playing;
        bool complete;
        bool resume;
    };
    for (Case c :
        { Case { 9.6, true, true, false }, Case { 9.4, true, false, true }, Case { 9.9, false, false, false } }) {
        SCOPED_TRACE(c.at);
        Atom v = video("", "url='clip.flv' duration='10000'");
        Atom done = record(v, "onmediacomplete");
        set(player(v), "m_nCurPosition", num(c.at));
        set(player(v), "m_bPlaying", mvmplus::booleanAtom(c.playing));
        callMethod(v, "HandleRemoveFromStage", { event("removedFromStage") });
        EXPECT_EQ(flag(v, "Complete"), c.complete);
        EXPECT_EQ(count(done), c.complete ? 1u : 0u);
        EXPECT_EQ(flag(v, "ResumeOnSeek"), c.resume);
        // The player is stopped in each case; the difference lies only in what the object
        // remembers.
        EXPECT_FALSE(flag(player(v), "Playing"));
    }
}

TEST_F(VideoObject, AStopReportAndTheSeeksAfterItKeepOrLeaveTheCompletion)
{
    Atom v = video("", "url='clip.flv' duration='10000'");
    Atom flv = player(v);
    Atom done = record(v, "onmediacomplete");
    set(flv, "m_nCurPosition", num(9));
    // A reported stop completes the video even one second before its end, at 9 of 10, and that
    // position becomes the mark for the seeks below.
    report(v, "complete");
    EXPECT_TRUE(flag(v, "Complete"));
    EXPECT_EQ(count(done), 1u);
    set(flv, "m_nCurPosition", num(9.5));
    report(v, "seek");
    EXPECT_TRUE(flag(v, "Complete")) << "past the point of the stop";
    set(flv, "m_nCurPosition", num(8));
    // 8 lies before the stop at 9, so the completion is withdrawn, whereas 9.5 kept it.
    report(v, "seek");
    EXPECT_FALSE(flag(v, "Complete"));
    call(v, "SeekMedia", { num(10000) });
    EXPECT_EQ(count(done), 2u) << "the trigger was re-armed";

    // A reset rewinds and pauses; keeping the resume state marks a playing video.
    set(flv, "m_bPlaying", mvmplus::trueAtom);
    call(v, "ResetObject", { mvmplus::trueAtom });
    EXPECT_TRUE(flag(v, "ResumeOnSeek"));
    EXPECT_FALSE(flag(v, "Complete"));
    EXPECT_FALSE(flag(flv, "Playing"));
    // Without the argument the reset clears the resume mark that the call before it left.
    call(v, "ResetObject");
    EXPECT_FALSE(flag(v, "ResumeOnSeek"));
}

} // namespace
} // namespace tapestry

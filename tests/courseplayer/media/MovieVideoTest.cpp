// Video held in a movie file: the movie taken when it has loaded (stopped on its first frame, or at
// frame 10 through the control variables), a play asked for before then, frames and milliseconds,
// commands of a control-variable movie a frame later, the end, the volume, and the zoom-and-pan
// bridge over a movie with a zoom region.

#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "tests/courseplayer/animation/TimelineClips.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

// Drives the movie video without loading a file: a test makes one from a videodata record, hands
// it a movie, then calls it or dispatches enterFrame by hand. A movie comes in either through
// arrives, which runs the video's own load handling, or through ready, which sets the movie and
// the ready flag directly. Results are read from the actions collected in reported, the timeline
// calls collected in calls, and the properties written on the movie. Videos made in one test share
// reported, so it is cleared before a second video's actions are compared.
class MovieVideo : public test::SoundTest {
protected:
    // The text is pasted in as the attributes of a videodata element, so it has to be valid
    // attribute syntax. The listener is added before the video is returned, so the actions of a
    // test's first call are already collected.
    Atom movieVideo(const std::string& videoData)
    {
        Atom v = makeCourse(N::qxMW3SwfVideo, { handler, data(N::qdVideoData, "<videodata " + videoData + "/>") });
        call(v, "addEventListener", { str("qx_evt_video"), nativeFunction([this](int32_t, Atom* argv) {
                                         reported.push_back(text(get(argv[1], "Action")));
                                         return mvmplus::undefinedAtom;
                                     }) });
        return v;
    }
    // The movie's main timeline arrives: the loader's content is `content`.
    void arrives(Atom v, Atom content)
    {
        // The loader has to be on the video before the init event is handled, because the movie
        // reaches the video through the loader's content.
        Atom loader = plainObject();
        set(loader, "content", content);
        set(loader, "contentLoaderInfo", newHeldDispatcher()->toAtom());
        set(v, "m_ldrSwf", loader);
        // A script exception is turned into a test failure with its message and does not end the
        // test, so the expectations after the arrival still run.
        mvmplus::Exception* thrown = thrownBy([&] { call(v, "HandleLoadProgress", { event("init") }); });
        if (thrown)
            ADD_FAILURE() << messageOf(thrown);
    }
    // A stand-in of an ordinary movie's timeline, whose calls are written to `calls`.
    Atom timeline(int current, int total)
    {
        // The methods write a log entry and move nothing: currentFrame keeps its value until a
        // test sets it, so reaching the end has to be staged by hand.
        Atom t = plainObject();
        set(t, "currentFrame", num(current));
        set(t, "totalFrames", num(total));
        // Each function holds its own copy of name, since it is called long after the loop has
        // moved on.
        for (const char* name : { "play", "stop", "gotoAndPlay", "gotoAndStop" }) {
            set(t, name, nativeFunction([this, name](int32_t argc, Atom* argv) {
                // Just the first argument is logged: gotoAndStop(30) gives "gotoAndStop 30", and a
                // call without arguments gives the bare name.
                calls.push_back(std::string(name) + (argc >= 1 ? " " + text(argv[1]) : ""));
                return mvmplus::undefinedAtom;
            }));
        }
        return t;
    }
    // This goes round HandleLoadProgress, so no buffered action is reported and a play asked for
    // earlier is not started by it.
    void ready(Atom v, Atom movie)
    {
        set(v, "m_mcVideo", movie);
        set(v, "m_bReady", mvmplus::trueAtom);
    }
    Strings reported;
    Strings calls;
};

TEST_F(MovieVideo, AControlVariableMovieIsPutAtFrameTenAndTakesItsCommandsAFrameLater)
{
    // The numbers agree with each other: 5000 ms at 20 frames a second are the 100 frames the
    // movie reports below.
    Atom v = movieVideo("url='talk.swf' mwversion='3' framerate='20' duration='5000' width='64' height='48'");
    Atom movie = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    set(movie, "qvIsMainMovie", mvmplus::trueAtom);
    set(movie, "qvinfoFrameCount", num(100));
    set(movie, "qvinfoCurrentFrame", num(1));
    // The movie's properties are set before this call because the arrival itself already writes a
    // go-to command to it.
    arrives(v, movie);
    EXPECT_EQ(reported, (Strings { "buffered" }));
    EXPECT_TRUE(flag(v, "BufferLoaded"));
    EXPECT_EQ(number(movie, "qvcmndGotoFrame"), 10);
    EXPECT_EQ(number(v, "PlayHeadTime"), 500) << "10 / 20 x 1000";
    EXPECT_EQ(get(movie, "parent"), v);

    call(v, "PlayVideo");
    EXPECT_FALSE(flag(v, "Playing")) << "the go-to is still pending";
    // The frame lets the pending go-to pass; the held play then goes out as a resume command, and
    // Playing turns true with it.
    dispatch(v, "enterFrame");
    EXPECT_TRUE(flag(v, "Playing"));
    EXPECT_EQ(number(movie, "qvcmndResume"), 1);
    EXPECT_EQ(reported.back(), "start");

    // One more frame passes after the resume, so the seek's go-to is written at once and can be
    // read without another dispatch.
    dispatch(v, "enterFrame");
    call(v, "SeekTo", { num(2500) });
    EXPECT_EQ(number(movie, "qvcmndGotoFrame"), 50) << "2500 / 5000 of its 100 frames";
    EXPECT_EQ(number(v, "PlayHeadTime"), 2500);

    // At its last frame while playing, the end test reports every frame.
    set(movie, "qvinfoCurrentFrame", num(100));
    // Recording starts here, at the last frame. Two frames give two events, while the ordinary
    // movie of the next test stops and clears Playing at its end.
    Atom ends = record(v, "complete");
    dispatch(v, "enterFrame");
    dispatch(v, "enterFrame");
    EXPECT_EQ(count(ends), 2u);
}

TEST_F(MovieVideo, AnOrdinaryMovieSeeksByFramesAndStopsAtItsEnd)
{
    Atom v = movieVideo("url='clip.swf' mwversion='3' framerate='30' duration='4000'");
    call(v, "PlayVideo");
    EXPECT_TRUE(calls.empty()) << "not ready: remembered";
    Atom movie = timeline(1, 120);
    ready(v, movie);
    // Frame 30 comes out by either reckoning: 1000 ms at 30 frames a second, or a quarter of 4000
    // ms over 120 frames. The movie is not playing, so the seek stops on the frame.
    call(v, "SeekTo", { num(1000) });
    EXPECT_EQ(calls, (Strings { "gotoAndStop 30" }));
    call(v, "PlayVideo");
    // The same seek while playing uses gotoAndPlay, so the movie runs on from the target frame.
    call(v, "SeekTo", { num(1000) });
    EXPECT_EQ(calls.back(), "gotoAndPlay 30");
    // The play asked for before the movie was ready left no start here; the one start belongs to
    // the second PlayVideo.
    EXPECT_EQ(reported, (Strings { "seek", "start", "seek" }));

    set(movie, "currentFrame", num(120));
    // With currentFrame equal to totalFrames, the end is noticed on the next enterFrame and not
    // when the frame is set.
    dispatch(v, "enterFrame");
    EXPECT_FALSE(flag(v, "Playing"));
    EXPECT_EQ(calls.back(), "stop");
    EXPECT_EQ(reported.back(), "complete");
    EXPECT_EQ(number(v, "PlayHeadTime"), 4000);

    // Own 50 at a course volume of 50.
    set(handler, "Volume", num(50));
    set(v, "Volume", num(50));
    // Both volumes are percentages and multiply: 0.5 x 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(numberOf(get(get(v, "m_oSoundTransform"), "volume")), 0.25);
}

TEST_F(MovieVideo, APlayAskedForBeforeLoadingPlaysOnceTheMovieArrivesAndAPauseCancelsIt)
{
    Atom early = movieVideo("url='clip.swf' mwversion='3'");
    call(early, "PlayVideo");
    arrives(early, hold(construct(mvmplus::api::ClassNumber::MovieClip)));
    EXPECT_TRUE(flag(early, "Playing"));
    // The order matters: the held play is carried out before the arrival reports buffered.
    EXPECT_EQ(reported, (Strings { "start", "buffered" }));

    reported.clear();
    Atom cancelled = movieVideo("url='clip.swf' mwversion='3'");
    call(cancelled, "PlayVideo");
    // The pause withdraws the held request, so the arrival reports buffered without a start before
    // it.
    call(cancelled, "PauseVideo");
    arrives(cancelled, hold(construct(mvmplus::api::ClassNumber::MovieClip)));
    EXPECT_FALSE(flag(cancelled, "Playing"));
    EXPECT_EQ(reported, (Strings { "buffered" }));

    // Content that is not a movie never makes it ready.
    Atom odd = movieVideo("url='clip.swf' mwversion='3'");
    arrives(odd, plainObject());
    EXPECT_FALSE(flag(odd, "BufferLoaded"));
}

TEST_F(MovieVideo, WithZoomAndPanTheMovieGetsABridgeThatFollowsPlayPauseAndSeeks)
{
    // A movie of 30 frames at 20 a second, 640 x 480, with one zoom region from frame 5 to 9.
    test::TimelineClips clips;
    MovieClipObject* clip = clips.clip(&player, toplevel, 30);
    Atom movie = hold(clip->toAtom());
    set(movie, "ZoomPan_Start", str("5"));
    set(movie, "ZoomPan_End", str("9"));
    // Sets the zoom area the movie shows. The frame functions below call it to change the area as
    // their frame is reached, and each holds its own copy.
    auto area = [this, movie](double x, double y, double w, double h) {
        set(movie, "ZoomPan_XPos", num(x));
        set(movie, "ZoomPan_YPos", num(y));
        set(movie, "ZoomPan_Width", num(w));
        set(movie, "ZoomPan_Height", num(h));
    };
    area(0, 0, 640, 480);
    set(movie, "frame7", nativeFunction([area](int32_t, Atom*) {
        // Half the movie's width and height, so the scales come out as 640 / 320 = 2 and 480 / 240
        // = 2.
        area(100, 50, 320, 240);
        return mvmplus::undefinedAtom;
    }));
    set(movie, "frame10", nativeFunction([area](int32_t, Atom*) {
        // The region ends at frame 9, so the full area is put back at frame 10; a seek beyond the
        // region reports these values.
        area(0, 0, 640, 480);
        return mvmplus::undefinedAtom;
    }));

    // This video gets a clip of its own, which leaves the prepared movie untouched for the one
    // that zooms.
    Atom plain = movieVideo("url='zoom.swf' mwversion='3' framerate='20' duration='1500' width='640' height='480'");
    arrives(plain, hold(construct(mvmplus::api::ClassNumber::MovieClip)));
    EXPECT_EQ(get(plain, "m_oZoomPanBridge"), mvmplus::nullObjectAtom) << "zoom and pan not enabled";

    Atom v = movieVideo("url='zoom.swf' mwversion='3' framerate='20' duration='1500' width='640' height='480'");
    // Zoom and pan is enabled before the arrival, since the bridge is made when the movie comes
    // in.
    call(v, "EnableZoomPan");
    Strings shown;
    call(v, "addEventListener", { str("qx_evt_zoom_pan"), nativeFunction([this, &shown](int32_t, Atom* argv) {
                                     char line[64];
                                     // The %g format drops trailing zeros, so whole numbers read
                                     // as "0,0,1,1".
                                     std::snprintf(line, sizeof line, "%g,%g,%g,%g", numberOf(get(argv[1], "XPos")),
                                         numberOf(get(argv[1], "YPos")), numberOf(get(argv[1], "XScale")),
                                         numberOf(get(argv[1], "YScale")));
                                     shown.push_back(line);
                                     return mvmplus::undefinedAtom;
                                 }) });
    arrives(v, movie);
    ASSERT_NE(get(v, "m_oZoomPanBridge"), mvmplus::nullObjectAtom);
    EXPECT_NE(clip->frameScriptFor(5), nullptr);
    EXPECT_NE(clip->frameScriptFor(10), nullptr) << "the frame after the region's end";

    call(v, "PlayVideo");
    EXPECT_EQ(shown, (Strings { "0,0,1,1" })) << "before the region: the full view";
    shown.clear();
    // 350 ms at 20 frames a second is frame 7, whose function sets the smaller area. The seek
    // reports it at once, before a frame passes.
    call(v, "SeekTo", { num(350) });
    EXPECT_EQ(shown, (Strings { "100,50,2,2" })) << "frame 7, inside the region";
    dispatch(v, "enterFrame");
    EXPECT_EQ(shown.size(), 2u) << "followed every frame";
    call(v, "PauseVideo");
    dispatch(v, "enterFrame");
    EXPECT_EQ(shown.size(), 2u) << "paused: not followed";
    shown.clear();
    // 1000 ms is frame 20. A seek reports the view even while paused, but the frame dispatched
    // after it adds nothing.
    call(v, "SeekTo", { num(1000) });
    EXPECT_EQ(shown, (Strings { "0,0,1,1" })) << "past the region: its end frame's values";
    dispatch(v, "enterFrame");
    EXPECT_EQ(shown.size(), 1u);
}

} // namespace
} // namespace tapestry

// Spanning video: the registry's players by id, a slide span cut into video and timer segments,
// its playhead on the course clock or the video, seeking, the hand-over between segments (a re-seek
// only beyond 200 ms), the end of the span, and the frame's video area.

#include "generated/courseplayer/media/Ids/qxHLSVideo.h"
#include "generated/courseplayer/media/Ids/qxSlideSpan.h"
#include "generated/courseplayer/media/Ids/qxSpanningVideos.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

// Runs the real registry and slide span against plain objects that stand for the frame, the slide,
// the video area and the players. Calls on the frame, the area and the players go into one shared
// log, so a test can check their order across objects. A test registers players with fakeVideo,
// builds a span over them, drives it by SeekTo, PlaySpan or enterFrame events, and reads the log
// through taken. Times are in milliseconds, on the span's time line and in the videos alike.
class SpanningVideo : public test::SoundTest {
protected:
    SpanningVideo()
    {
        // Drops the lines traced during set-up, so the first traces() in a test returns only what
        // its own objects wrote.
        traces();
        frame = plainObject();
        slideObject = plainObject();
        area = plainObject();
        set(area, "width", num(320));
        set(area, "height", num(180));
        set(area, "addChild", nativeFunction([this](int32_t argc, Atom* argv) {
            // argv[0] is the receiver and argc does not count it, so the first argument is
            // argv[1].
            log.push_back("area.addChild " + (argc >= 1 ? name(argv[1]) : std::string("?")));
            return mvmplus::undefinedAtom;
        }));
        set(frame, "GetSlideById", nativeFunction([this](int32_t argc, Atom* argv) {
            return argc >= 1 && text(argv[1]) == "slide7" ? slideObject : mvmplus::nullObjectAtom;
        }));
        set(frame, "ShowFrameVideo", nativeFunction([this](int32_t argc, Atom* argv) {
            bool show = argc >= 1 && mvmplus::atomToBoolean(argv[1]);
            log.push_back(
                std::string("ShowFrameVideo ") + (show ? "true " : "false ") + text(argv[2]) + " " + text(argv[3]));
            // The call is logged either way, but the area is handed out only for a show, and not
            // once a test has cleared withArea.
            return show && withArea ? area : mvmplus::nullObjectAtom;
        }));
        // Built from an empty data object, so it has no players until fakeVideo puts them straight
        // into m_listVideos.
        registry = makeCourse(N::qxSpanningVideos, { frame, plainObject() });
    }
    // A stand-in player: its playhead set by the test, its calls logged.
    Atom fakeVideo(const std::string& id)
    {
        Atom video = plainObject();
        set(video, "PlayHeadTime", num(0));
        set(video, "VideoWidth", num(640));
        set(video, "VideoHeight", num(360));
        set(video, "id", str(id));
        for (const char* method : { "PlayVideo", "PauseVideo", "SeekTo" }) {
            // The function runs after this loop and this call are over, so it captures id and m by
            // value.
            std::string m = method;
            set(video, method, nativeFunction([this, id, m](int32_t argc, Atom* argv) {
                log.push_back(id + "." + m + (argc >= 1 ? " " + text(argv[1]) : std::string()));
                return mvmplus::undefinedAtom;
            }));
        }
        set(get(registry, "m_listVideos"), id.c_str(), video);
        return video;
    }
    std::string name(Atom value) { return text(get(value, "id")); }
    // start and duration lie on the span's time line; videotime is the place in the video that
    // belongs to start. With segment(8000, 1000, "v1", 7000), span time 8500 is video time 7000 +
    // 500 = 7500.
    Atom segment(int start, int duration, const char* id, int videotime)
    {
        Atom s = plainObject();
        set(s, "start", num(start));
        set(s, "duration", num(duration));
        set(s, "id", str(id));
        set(s, "videotime", num(videotime));
        return s;
    }
    // Passes the segments on as listed and leaves the gaps for qxSlideSpan to fill. The tests
    // register the players named in the segments before they call this.
    Atom span(int duration, const std::vector<Atom>& segments)
    {
        Atom data = plainObject();
        set(data, "slideref", str("slide7"));
        set(data, "duration", num(duration));
        set(data, "segments", array(segments));
        return makeCourse(N::qxSlideSpan, { frame, registry, data });
    }
    Atom current(Atom s) { return item(get(s, "m_arrSegments"), uint32_t(number(s, "m_nCurSegment"))); }
    // Empties the log as it returns it, so each check covers just the calls since the previous
    // one.
    Strings taken()
    {
        Strings out = log;
        log.clear();
        return out;
    }

    Atom frame = mvmplus::nullObjectAtom;
    Atom slideObject = mvmplus::nullObjectAtom;
    Atom area = mvmplus::nullObjectAtom;
    Atom registry = mvmplus::nullObjectAtom;
    bool withArea = true;
    Strings log;
};

TEST_F(SpanningVideo, GapsBetweenVideoSegmentsBecomeTimerSegmentsAndTheSpanJoinsItsSlide)
{
    fakeVideo("v1");
    // Uncovered are 0 to 2000, 5000 to 8000 and, after the last segment, 9000 to 10000. Only the
    // first two become timers.
    Atom s = span(10000, { segment(2000, 3000, "v1", 0), segment(8000, 1000, "v1", 7000) });
    struct Expected {
        int start, duration;
        bool video;
    };
    const Expected expected[]
        = { { 0, 2000, false }, { 2000, 3000, true }, { 5000, 3000, false }, { 8000, 1000, true } };
    Atom segments = get(s, "m_arrSegments");
    ASSERT_EQ(length(segments), 4u) << "no segment covers 9000 to 10000";
    for (uint32_t i = 0; i < 4; ++i) {
        Atom at = item(segments, i);
        EXPECT_EQ(number(at, "StartTime"), expected[i].start) << i;
        EXPECT_EQ(number(at, "Duration"), expected[i].duration) << i;
        EXPECT_EQ(flag(at, "VideoSegment"), expected[i].video) << i;
    }
    // The trace order is not the array order: Video is written first, although the array begins
    // with a timer.
    EXPECT_EQ(traces(), (Strings { "Video", "Timer", "Video", "Timer" }));
    EXPECT_EQ(get(slideObject, "SpanningVideo"), s);
    EXPECT_EQ(number(s, "Duration"), 10000);
    EXPECT_EQ(text(get(s, "CurVideoId")), "") << "a timer segment names no video";
}

TEST_F(SpanningVideo, SeeksFindTheSegmentClampTheResumeTimeAndSeekTheVideo)
{
    fakeVideo("v1");
    Atom s = span(10000, { segment(2000, 3000, "v1", 0), segment(8000, 1000, "v1", 7000) });
    // The video time is not cut off at the segment's end of 9000: v1 is sent to 7000 + (9500 -
    // 8000) = 8500.
    call(s, "SeekTo", { num(9500) });
    EXPECT_EQ(number(s, "m_nCurSegment"), 3) << "past the last segment's end: the last segment";
    EXPECT_EQ(taken(), (Strings { "v1.SeekTo 8500", "ShowFrameVideo true 640 360", "area.addChild v1" }));
    EXPECT_EQ(number(get(s, "m_oCurVideo"), "width"), 320) << "the video takes the area's size";

    // A negative time is kept as it is, not raised to 0. Going from the video segment to the timer
    // pauses v1 and hides the frame's video.
    call(s, "SeekTo", { num(-300) });
    EXPECT_EQ(number(s, "m_nCurSegment"), 0);
    EXPECT_EQ(number(s, "m_nResumeTime"), -300);
    EXPECT_EQ(taken(), (Strings { "v1.PauseVideo", "ShowFrameVideo false 0 0" }));
    EXPECT_EQ(number(s, "PlayHeadTime"), -300);

    // The upper side is clamped, to the span's duration.
    call(s, "SeekTo", { num(25000) });
    EXPECT_EQ(number(s, "m_nResumeTime"), 10000);
    call(s, "SeekTo", { num(3000) });
    EXPECT_EQ(number(s, "m_nCurSegment"), 1);
    EXPECT_EQ(text(get(s, "CurVideoId")), "v1");
    EXPECT_FALSE(flag(s, "m_bPlaying")) << "seeking neither starts nor stops play";
}

TEST_F(SpanningVideo, PlayRunsTheClockThroughTimersAndHandsOverToVideos)
{
    Atom v1 = fakeVideo("v1");
    fakeVideo("v2");
    // The two video segments touch at 5000, so no timer goes between them: index 0 is the timer, 1
    // is v1 and 2 is v2.
    Atom s = span(10000, { segment(2000, 3000, "v1", 60000), segment(5000, 2000, "v2", 0) });
    // advance takes an absolute clock time. With the start at 100000, the 1500 expected below
    // shows that the span counts from PlaySpan and not from the clock's zero.
    advance(100000);
    call(s, "PlaySpan");
    EXPECT_TRUE(flag(s, "m_bPlaying"));
    EXPECT_EQ(taken(), (Strings { "ShowFrameVideo false 0 0" }));
    advance(101500);
    dispatch(s, "enterFrame");
    EXPECT_EQ(number(s, "PlayHeadTime"), 1500) << "a timer segment runs on the course clock";
    EXPECT_TRUE(taken().empty());

    // Into the video: it is where the span is (within 200 ms), so it plays without a seek.
    set(v1, "PlayHeadTime", num(60000 + 50));
    // The span is at 2050, so v1 belongs at 60000 + 50, exactly where it was put.
    advance(102050);
    dispatch(s, "enterFrame");
    EXPECT_EQ(number(s, "m_nCurSegment"), 1);
    EXPECT_EQ(taken(), (Strings { "v1.PlayVideo", "ShowFrameVideo true 640 360", "area.addChild v1" }));
    EXPECT_EQ(number(s, "PlayHeadTime"), 2050) << "the video's own playhead";

    // The next video segment: v2 stands at 0, the span at 5300, so it is sought first.
    set(v1, "PlayHeadTime", num(60000 + 3300));
    // The clock still says 102050; v1's playhead alone moves the span to 2000 + 3300 = 5300, past
    // the segment's end at 5000. v2 is 300 ms away from its place, more than the 200 allowed.
    dispatch(s, "enterFrame");
    EXPECT_EQ(number(s, "m_nCurSegment"), 2);
    EXPECT_EQ(taken(),
        (Strings {
            "v1.PauseVideo", "v2.SeekTo 300", "v2.PlayVideo", "ShowFrameVideo true 640 360", "area.addChild v2" }));

    // Past the last segment's end: the span stops, its resume time is its duration, the last
    // video is not paused.
    Atom v2 = get(s, "m_oCurVideo");
    set(v2, "PlayHeadTime", num(2500));
    // v2 at 2500 puts the span at 5000 + 2500 = 7500, and the last segment ends at 7000.
    dispatch(s, "enterFrame");
    EXPECT_FALSE(flag(s, "m_bPlaying"));
    EXPECT_EQ(number(s, "m_nResumeTime"), 10000);
    EXPECT_EQ(number(s, "m_nCurSegment"), 2);
    EXPECT_TRUE(taken().empty());
    set(v2, "PlayHeadTime", num(2700));
    dispatch(s, "enterFrame");
    EXPECT_TRUE(taken().empty()) << "no longer listening for frames";
    EXPECT_EQ(number(s, "PlayHeadTime"), 7700) << "the playhead follows the last video";

    // The resume time is taken from the playhead, 5000 + 2700, and replaces the 10000 left by the
    // end of the span.
    call(s, "PauseSpan");
    EXPECT_EQ(number(s, "m_nResumeTime"), 7700);
    EXPECT_EQ(taken(), (Strings { "v2.PauseVideo" }));
}

TEST_F(SpanningVideo, TheRegistryMakesOnePlayerPerVideoIdAndAFrameWithoutAnAreaShowsNothing)
{
    Atom data = plainObject();
    auto reference = [&](const char* id, const char* url) {
        Atom r = plainObject();
        set(r, "id", str(id));
        Atom video = plainObject();
        set(video, "url", str(url));
        set(video, "progindex", str("index.m3u8"));
        set(video, "type", str("hls"));
        set(r, "videodata", video);
        return r;
    };
    set(data, "videos",
        array({ reference("a", "memory://course/a/"), reference("b", "memory://course/b/"),
            reference("a", "memory://course/a2/") }));
    // A second registry, apart from the fixture's, whose players are made from the data and not by
    // fakeVideo. Id a occurs twice in it, so the order of the references decides its url.
    Atom made = makeCourse(N::qxSpanningVideos, { handler, data });
    Atom a = call(made, "GetVideoById", { str("a") });
    ASSERT_TRUE(mvmplus::atomIsObject(a) && !mvmplus::atomIsNullOrUndefined(a));
    EXPECT_EQ(text(get(a, "Url")), "memory://course/a2/") << "a later reference of an id replaces the earlier";
    EXPECT_EQ(call(made, "GetVideoById", { str("c") }), mvmplus::nullObjectAtom);

    withArea = false;
    fakeVideo("v1");
    Atom s = span(4000, { segment(0, 4000, "v1", 0) });
    // The seek and the request to the frame happen as usual; with null in place of an area, the
    // video is not added anywhere.
    call(s, "SeekTo", { num(100) });
    EXPECT_EQ(taken(), (Strings { "v1.SeekTo 100", "ShowFrameVideo true 640 360" }));
}

} // namespace
} // namespace tapestry

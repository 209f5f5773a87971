// The control bar of a slide's video: its track and elapsed part, the play button, seeking by
// pressing and dragging the track, the narrow and small layouts and the time texts. The video is a
// progressive player held before its connection, so that its play state and positions are its own
// and its seeks are kept as its pending seek position.

#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/model/Ids/qdObjVideo.h"
#include "tests/courseplayer/controls/DragDropTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds a video object through the course factory from an XML record and puts it on the slide,
// with its player kept from a real stream. The tests write the playhead and play flag straight
// into the player, then drive the bar through enterFrame events, button clicks or a press and
// drag. Results are read back from the shapes' drawn points, the text fields, the bar's children
// and the player's pending seek position. A new width swaps the bar's parts at once, but its
// drawings change with Redraw, so layOut does both.
class PlayBar : public test::DragDropTest {
protected:
    // A video object with its controls shown, on the slide at (40, 30); its player is held.
    Atom video(int durationMs)
    {
        // The counter gives each video its own id, so a test can put several on the same slide.
        Atom record = data(N::qdObjVideo,
            "<video id='v" + std::to_string(++made)
                + "' width='320' height='240' xscale='100' yscale='100' xpos='40' ypos='30' showcontrols='true'>"
                  "<data><videodata url='clip.flv' duration='"
                + std::to_string(durationMs) + "'/></data></video>");
        Atom v = hold(makeCourse(N::qxVideo, { handler, s, record, s }));
        set(get(player(v), "m_oFlvResource"), "m_oStream", mvmplus::nullObjectAtom);
        // The stream is already null here, before the object joins the slide, so nothing that
        // happens on being added finds a live stream.
        call(s, "addChild", { v });
        setPosition(v, 0);
        return v;
    }
    Atom player(Atom v) { return get(v, "m_oVideo"); }
    Atom bar(Atom v) { return get(v, "m_spVideoControls"); }
    Atom part(Atom v, const char* name) { return get(bar(v), name); }
    // The playhead in seconds and whether the player plays.
    void setPosition(Atom v, double seconds) { set(player(v), "m_nCurPosition", num(seconds)); }
    void setPlaying(Atom v, bool playing) { set(player(v), "m_bPlaying", mvmplus::booleanAtom(playing)); }
    bool playing(Atom v) { return flag(player(v), "Playing"); }
    // In milliseconds, while the playhead of setPosition is in seconds. It reads -1 as long as no
    // seek is pending.
    double seekedTo(Atom v) { return number(player(v), "m_nSeakOnReadyPosition"); }
    void layOut(Atom v, double width)
    {
        set(bar(v), "width", num(width));
        call(bar(v), "Redraw");
    }
    // The rectangles drawn into a shape as (left, right) in drawing order: each is a move and four
    // lines back to its start.
    std::vector<XY> spans(Atom display)
    {
        std::vector<XY> all = points(display), out;
        // Writing the bound as i + 5 avoids an unsigned wrap when there are fewer than five
        // points, and leaves out an incomplete last group. Ten points give two spans.
        for (size_t i = 0; i + 5 <= all.size(); i += 5) {
            // Starting from the rectangle's own first point keeps a rectangle of no width as an
            // equal pair, such as (28, 28) for an elapsed part at 0 s.
            double left = all[i].first, right = all[i].first;
            for (size_t k = i; k < i + 5; ++k) {
                left = std::min(left, all[k].first);
                right = std::max(right, all[k].first);
            }
            out.push_back({ left, right });
        }
        return out;
    }
    // A point of the seek press area in stage pixels.
    XY onTrack(Atom v, double x)
    {
        // The conversion goes through the display tree, so callers give x from the track's left
        // edge without knowing where slide, video and bar lie. An x outside the track, such as
        // -50, is converted just the same.
        Atom at = call(part(v, "m_spSeekClickArea"), "localToGlobal",
            { hold(construct(mvmplus::api::ClassNumber::Point, { num(x), num(5) })) });
        return { number(at, "x"), number(at, "y") };
    }
    void pressTrack(Atom v, double x)
    {
        // The pointer is moved before the event is sent, because the press itself has to seek to
        // the place under the pointer.
        pointer(onTrack(v, x).first, onTrack(v, x).second);
        send(part(v, "m_spSeekClickArea"), "mouseDown");
    }
    void dragTo(Atom v, double x)
    {
        pointer(onTrack(v, x).first, onTrack(v, x).second);
        // Moves go to the stage and not to the press area, so a drag still arrives when the
        // pointer has left the track.
        send(stage(), "mouseMove");
    }
    // Whether the background carries the separator's two 1-pixel lines right of the button.
    bool separated(Atom v)
    {
        std::vector<XY> drawn = points(part(v, "m_shBg"));
        auto has = [&](XY p) { return std::find(drawn.begin(), drawn.end(), p) != drawn.end(); };
        // The points lie on the edges x 26, 27 and 28 of two lines side by side. Asking for all
        // three makes a single line fail. The track begins where the second line ends, at 28.
        return has({ 26, 2 }) && has({ 27, 24 }) && has({ 28, 24 });
    }
    // A part counts as shown when it is among the bar's children, so a dropped part has to be
    // taken out of the bar.
    bool showing(Atom v, const char* name) { return contains(bar(v), part(v, name)); }

    int made = 0;
};

TEST_F(PlayBar, TheElapsedPartOfTheTrackFollowsThePlayheadUpToTheFullTrack)
{
    // elapsedRight is 28 + 170 * seconds * 1000 / duration, held at the full track: 5 s of 10000
    // ms gives 28 + 85 = 113, and 12 s stays at 198. With a duration of 0 there is nothing to
    // divide by: position 0 shows no elapsed part and a later position shows the full track.
    struct Case {
        int duration;
        double seconds;
        double elapsedRight;
    };
    // A 200-wide bar has a 170-wide track from x 28.
    const Case cases[] = {
        { 10000, 5, 28 + 85 },
        { 10000, 0, 28 },
        { 10000, 12, 28 + 170 },
        { 0, 0, 28 },
        { 0, 3, 28 + 170 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " ms at " << c.seconds << " s");
        Atom v = video(c.duration);
        layOut(v, 200);
        setPosition(v, c.seconds);
        // setPosition writes a plain field of the player, so the bar learns of the new playhead
        // through this frame event.
        dispatch(bar(v), "enterFrame");
        std::vector<XY> drawn = spans(part(v, "m_shProgress"));
        // Exactly two also shows that the shape is cleared before it is drawn again, since
        // rectangles left from the layout would raise the count. The elapsed rectangle is there
        // even when it has no width.
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0], XY(28, 198)) << "the track";
        EXPECT_EQ(drawn[1], XY(28, c.elapsedRight)) << "the elapsed part";
    }
}

TEST_F(PlayBar, TheVideoMakesOneBarThatTracksItAndTheButtonPlaysPausesAndRestartsAtTheEnd)
{
    Atom v = video(10000);
    Atom controls = bar(v);
    EXPECT_EQ(get(controls, "parent"), v);
    EXPECT_EQ(get(controls, "m_oVideo"), player(v));
    EXPECT_EQ(number(controls, "width"), 320) << "the picture's width";
    // The y is relative to the video object: the picture's 240 plus 5.
    EXPECT_EQ(number(controls, "y"), 245) << "5 pixels below the picture";
    // Hiding takes the bar out of the video but keeps the object, so showing it again must bring
    // back the same one.
    call(v, "ShowControls", { mvmplus::falseAtom });
    EXPECT_FALSE(contains(v, controls));
    call(v, "ShowControls", { mvmplus::trueAtom });
    EXPECT_EQ(bar(v), controls) << "made once";
    EXPECT_TRUE(contains(v, controls));

    Atom button = part(v, "m_spPlayButton");
    Atom icon = part(v, "m_spIcon");
    setPosition(v, 4);
    send(button, "click");
    EXPECT_TRUE(playing(v));
    EXPECT_EQ(seekedTo(v), -1) << "no rewind before the end";
    EXPECT_EQ(text(get(icon, "IconId")), "smooth_video_icon_pause") << "the start report updates the bar";
    send(button, "click");
    EXPECT_FALSE(playing(v));
    EXPECT_EQ(text(get(icon, "IconId")), "smooth_video_icon_play");

    // 10 s is exactly the duration of 10000 ms, so reaching the end already counts as being at the
    // end.
    setPosition(v, 10);
    send(button, "click");
    EXPECT_TRUE(playing(v));
    EXPECT_EQ(seekedTo(v), 0) << "a click at the end starts again from 0";

    // The bar follows the video every frame.
    setPlaying(v, false);
    // The player is stopped and moved through its fields, with no report to the bar. The icon and
    // the elapsed text can be right only if the frame handler reads both again.
    setPosition(v, 7);
    dispatch(controls, "enterFrame");
    EXPECT_EQ(text(get(part(v, "m_tfElapsed"), "text")), "00:07");
    EXPECT_EQ(text(get(icon, "IconId")), "smooth_video_icon_play");
}

TEST_F(PlayBar, PressingAndDraggingTheTrackSeeksWithinItsEdgesAndKeepsThePlayState)
{
    Atom v = video(10000);
    layOut(v, 200);
    // Both passes use the same video. The first leaves the pending seek at 10000, so the press at
    // 0 in the second pass has to change it and cannot succeed on a leftover value.
    for (bool wasPlaying : { false, true }) {
        SCOPED_TRACE(wasPlaying);
        setPlaying(v, wasPlaying);
        pressTrack(v, 0);
        EXPECT_EQ(seekedTo(v), 0) << "the press alone seeks";
        EXPECT_FALSE(playing(v)) << "paused while seeking";
        dragTo(v, 85);
        // 85 of the track's 170 pixels is half of 10000 ms.
        EXPECT_EQ(seekedTo(v), 5000);
        dragTo(v, 400);
        EXPECT_EQ(seekedTo(v), 10000) << "beyond the right edge";
        dragTo(v, -50);
        EXPECT_EQ(seekedTo(v), 0) << "beyond the left edge";
        // The last move goes to the right edge, so the release has a value of its own to keep:
        // 10000, after the 0 before it.
        dragTo(v, 170);
        release();
        EXPECT_EQ(seekedTo(v), 10000);
        // Seeking paused the player in both passes, so the release must start it again in one and
        // leave it paused in the other.
        EXPECT_EQ(playing(v), wasPlaying);
        // If the drag were still on, this move would seek to 5000.
        dragTo(v, 85);
        EXPECT_EQ(seekedTo(v), 10000) << "the drag ended with the release";
    }

    Atom empty = video(0);
    layOut(empty, 200);
    // The press is well inside the track, so the 0 comes from the missing duration and not from
    // the left edge.
    pressTrack(empty, 100);
    EXPECT_EQ(seekedTo(empty), 0) << "a video of no duration seeks to 0";
    release();
}

TEST_F(PlayBar, NarrowBarsDropTheTimesAndASmallBarShowsOnlyTheButton)
{
    Atom v = video(10000);
    layOut(v, 200);
    // The widths of the texts depend on how they are measured, so the limits below are built from
    // the laid-out fields and not from fixed numbers.
    double durationWidth = number(part(v, "m_tfDuration"), "width");
    double slashWidth = number(part(v, "m_tfSlash"), "width");
    double elapsedWidth = number(part(v, "m_tfElapsed"), "width");
    const double trackStart = 28, margin = 5;
    const double all = trackStart + margin + durationWidth + slashWidth + elapsedWidth;
    const double elapsedOnly = trackStart + margin + elapsedWidth;
    // Keeps the width all - 1 above elapsedOnly, so that the second case really falls between the
    // two limits.
    ASSERT_GT(all, elapsedOnly + 1);

    struct Case {
        double width;
        bool duration, slash, elapsed;
    };
    // Each limit is tried at the exact width, where the texts still fit, and one pixel below.
    // Duration and slash go together, the elapsed time goes later, and the return to 200 shows
    // that dropped texts come back.
    for (Case c : { Case { all, true, true, true }, Case { all - 1, false, false, true },
             Case { elapsedOnly, false, false, true }, Case { elapsedOnly - 1, false, false, false },
             Case { 200, true, true, true } }) {
        SCOPED_TRACE(c.width);
        layOut(v, c.width);
        EXPECT_EQ(showing(v, "m_tfDuration"), c.duration);
        EXPECT_EQ(showing(v, "m_tfSlash"), c.slash);
        EXPECT_EQ(showing(v, "m_tfElapsed"), c.elapsed);
        EXPECT_TRUE(showing(v, "m_shProgress"));
    }
    // The bar is 200 wide again after the last case. The texts are placed from the right: a margin
    // of 5, then duration, slash and elapsed time, with no gap between them.
    EXPECT_EQ(number(part(v, "m_tfDuration"), "x"), 200 - durationWidth - margin);
    EXPECT_EQ(number(part(v, "m_tfElapsed"), "x"), 200 - durationWidth - margin - slashWidth - elapsedWidth);

    set(bar(v), "width", num(27.9));
    // At 28 the bar ends where the track would begin, so no room is left for the track or the
    // times.
    EXPECT_EQ(number(bar(v), "width"), 28);
    for (const char* name : { "m_shProgress", "m_spSeekClickArea", "m_tfDuration", "m_tfSlash", "m_tfElapsed" })
        EXPECT_FALSE(showing(v, name)) << name;
    for (const char* name : { "m_shBg", "m_spPlayButton", "m_spIcon" })
        EXPECT_TRUE(showing(v, name)) << name;
    // The parts have already changed with the width. The background still carries its old drawing
    // until this call.
    call(bar(v), "Redraw");
    EXPECT_FALSE(separated(v)) << "frame, inner and background only";

    set(bar(v), "width", num(200));
    for (const char* name : { "m_shProgress", "m_spSeekClickArea", "m_tfDuration", "m_tfSlash", "m_tfElapsed" })
        EXPECT_TRUE(showing(v, name)) << name << " comes back at once";
    // This has to be checked before the Redraw below, which draws the separator again.
    EXPECT_FALSE(separated(v)) << "the width alone draws nothing";
    call(bar(v), "Redraw");
    EXPECT_TRUE(separated(v));
}

TEST_F(PlayBar, TimesShowMinutesAndSecondsAndHoursFromAnHourOn)
{
    // Seconds are cut off and not rounded, so 59999 ms stays 00:59. Minutes have two digits and
    // hours are not padded: 3725000 ms is 3600 + 120 + 5 seconds, shown as 1:02:05.
    const std::pair<int, const char*> cases[] = {
        { 307000, "05:07" },
        { 59999, "00:59" },
        { 3599000, "59:59" },
        { 3600000, "1:00:00" },
        { 3725000, "1:02:05" },
    };
    for (auto [ms, shown] : cases) {
        SCOPED_TRACE(ms);
        Atom v = video(ms);
        // The duration text is already there after construction, with no layout or frame event.
        EXPECT_EQ(text(get(part(v, "m_tfDuration"), "text")), shown);
    }
}

} // namespace
} // namespace tapestry

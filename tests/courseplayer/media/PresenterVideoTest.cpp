// The presenter video: the video object it makes from the presenter data, the seek past the end
// that pauses the video and reads as playing, and its fixed answers.

#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxPresenterVideo.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Makes a presenter video for an area of 320 x 180 on a slide and checks it through two levels of
// m_oVideo: the presenter's own holds the video object, and that object's holds the qxFLV that
// plays. One test reads the record handed down, the other seeks, resets and destroys the presenter
// and compares its answers with the flv's state.
class PresenterVideo : public test::SoundTest {
protected:
    PresenterVideo()
    {
        page = slide("<slide id='s1'/>");
        traces();
    }
    Atom presenter(const std::string& videoData)
    {
        Atom made = makeCourse(N::qxPresenterVideo,
            { handler, data(N::qdVideoData, "<videodata " + videoData + "/>"), num(320), num(180), page });
        Atom flv = get(get(made, "m_oVideo"), "m_oVideo");
        // A null atom still carries the object tag, so both checks are needed before the flv is
        // used. Its stream is then dropped, and the tests read the flv's own flags and positions.
        if (mvmplus::atomIsObject(flv) && !mvmplus::atomIsNullOrUndefined(flv))
            set(get(flv, "m_oFlvResource"), "m_oStream", mvmplus::nullObjectAtom);
        return made;
    }
    Atom page = mvmplus::nullObjectAtom;
};

TEST_F(PresenterVideo, ItsVideoObjectAutoPlaysAtTheAreasSizeWithoutControlsOrCaptions)
{
    // The record's 64 x 48 differs from the area's 320 x 180, so the sizes read below show which
    // one wins.
    Atom p = presenter("url='talk.flv' duration='10000' width='64' height='48' captions='talk.vtt' playgroupid='g'");
    Atom video = get(p, "m_oVideo");
    EXPECT_EQ(get(video, "parent"), p);
    Atom record = get(video, "m_dataObjVideo");
    EXPECT_EQ(number(record, "width"), 320);
    EXPECT_EQ(number(record, "height"), 180);
    EXPECT_TRUE(flag(record, "autoplay"));
    EXPECT_FALSE(flag(record, "showcontrols"));
    EXPECT_FALSE(flag(record, "loop"));
    EXPECT_TRUE(courseClass(N::qxFLV)->isInstance(get(video, "m_oVideo")));
    EXPECT_EQ(number(get(video, "m_oVideo"), "Duration"), 10000);
    EXPECT_TRUE(flag(get(video, "m_oVideo"), "Playing")) << "started at once";
    EXPECT_FALSE(flag(p, "DisplayCaptions"));
    EXPECT_EQ(text(get(p, "PlayGroupId")), "g");
    EXPECT_EQ(text(get(p, "Id")), "");
    EXPECT_TRUE(flag(p, "ObjectReady"));
}

TEST_F(PresenterVideo, ASeekPastTheEndPausesTheVideoAndReadsAsPlayingUntilTheNextSeek)
{
    Atom p = presenter("url='talk.flv' duration='10000'");
    Atom flv = get(get(p, "m_oVideo"), "m_oVideo");
    // 12000 ms lies past the 10000 ms duration: the flv stops, yet the presenter answers that it
    // plays.
    call(p, "SeekMedia", { num(12000) });
    EXPECT_FALSE(flag(flv, "Playing"));
    EXPECT_TRUE(flag(p, "Playing")) << "the slide sees it as playing";
    // 4000 ms is inside the video, so the presenter's answer agrees again with the flv, which
    // stayed paused.
    call(p, "SeekMedia", { num(4000) });
    EXPECT_FALSE(flag(p, "Playing"));

    // A reset keeping the resume state resets as without it: rewound.
    set(flv, "m_bPlaying", mvmplus::trueAtom);
    call(p, "ResetObject", { mvmplus::trueAtom });
    EXPECT_FALSE(flag(p, "ResumeOnSeek"));
    EXPECT_EQ(number(flv, "m_nSeakOnReadyPosition"), 0);
    call(p, "Destroy");
    EXPECT_TRUE(flag(p, "ObjectDestroyed"));
    EXPECT_TRUE(flag(flv, "m_bDestroyed"));
}

} // namespace
} // namespace tapestry

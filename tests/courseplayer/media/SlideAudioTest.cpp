// A slide's audio: play requests held until the slide is in and the file loaded, pause and seek
// positions, the volume rule, completion, the resume digit, and a file that cannot be loaded.

#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/courseplayer/media/Ids/qxAudio.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Plays a slide's audio under hand-set conditions: audio() lets the file load fail and then puts
// in six seconds of samples, slideIn sets the slide's flag, and frame dispatches the slide's
// enterFrame, on which held play requests are taken up. The outcome is read from the audio's
// channel, which is null until something starts, and from that channel's start sample. Every audio
// of a test belongs to the same page, so the slide's state carries over from one to the next.
class SlideAudio : public test::SoundTest {
protected:
    SlideAudio()
    {
        page = slide("<slide id='s1'/>");
        traces();
    }
    // An audio of the slide whose file has loaded, its sound six seconds of a tone.
    Atom audio()
    {
        // The id is what the media actions name as their target, and the duration matches the six
        // seconds of samples below.
        Atom data = plainObject();
        set(data, "id", str("narration"));
        set(data, "url", str("narration.mp3"));
        set(data, "duration", num(6000));
        Atom made = makeCourse(N::qxAudio, { handler, page, data, page });
        // Loading finishes outside this call, so up to 50 rounds are given to it. Running out of
        // rounds is not reported here; it shows in the tests' own expectations.
        for (int i = 0; i < 50 && !flag(made, "ObjectReady"); ++i)
            settle();
        // The sound is put in after the wait, when the failed load is over, so there is something
        // to play from.
        Atom sound = hold(construct(mvmplus::api::ClassNumber::Sound));
        auto* bytes = byteArray();
        // Two floats make one stereo sample: 6 x 44100 x 2 = 529200 values are written, while the
        // load below counts 264600 samples.
        for (int i = 0; i < 6 * 44100 * 2; ++i)
            bytes->buffer().writeFloatBits(0x3E800000); // 0.25
        // The load reads from the array's current position, which the writes have left at the end.
        bytes->buffer().setPosition(0);
        call(sound, "loadPCMFromByteArray", { bytes->toAtom(), mvmplus::uintAtom(core.get(), 6 * 44100) });
        set(made, "m_oSound", sound);
        return made;
    }
    void slideIn(bool in) { set(page, "m_bSlideIn", mvmplus::booleanAtom(in)); }
    void frame() { dispatch(page, "enterFrame"); }
    Atom channel(Atom a) { return get(a, "m_oSoundChannel"); }
    // The channel is cast without a check, so call this after a play has really started.
    int64_t startSample(Atom a)
    {
        return static_cast<SoundChannelObject*>(mvmplus::atomObject(channel(a)))->channel()->startSample;
    }
    Atom str(const char* value) { return stringAtom(value); }

    Atom page = mvmplus::nullObjectAtom;
};

TEST_F(SlideAudio, AFileThatCannotBeLoadedIsTracedAndTheAudioStillTurnsReady)
{
    Atom a = audio();
    std::vector<std::string> lines = traces();
    ASSERT_FALSE(lines.empty());
    // A match at position 0 checks the beginning of the line; the error text after it is left
    // open.
    EXPECT_EQ(lines.back().rfind("ERROR: Cannot load the file narration.mp3 : ", 0), 0u) << lines.back();
    EXPECT_TRUE(flag(a, "ObjectReady"));
    EXPECT_EQ(text(get(a, "ObjectType")), "qxobject/audio");

    // The file loader's error on its road: traced, loaded, ready again with its captions.
    set(a, "m_bAudioLoaded", mvmplus::falseAtom);
    set(a, "m_bLoadComplete", mvmplus::falseAtom);
    Atom ready = record(a, "qx_object_ready");
    // With both load flags cleared, the audio is back in the state before its file came in, and
    // the error event takes the place of the loaded data.
    call(a, "SoundDataLoaded", { hold(construct(mvmplus::api::ClassNumber::IOErrorEvent, { str("ioError") })) });
    EXPECT_EQ(count(ready), 1u);
    // Reading the traces empties them, so this one line comes from the error event alone.
    EXPECT_EQ(traces().size(), 1u);
}

TEST_F(SlideAudio, APlayRequestWaitsForTheSlideAndTheLoadThenStartsAtThePausePosition)
{
    Atom a = audio();
    call(a, "SeekMedia", { num(5000) });
    EXPECT_EQ(numberOf(get(a, "PlayheadTime")), 5000) << "a seek while stopped moves the next start";
    call(a, "PlayMedia");
    EXPECT_TRUE(flag(a, "Playing")) << "a start is pending";
    // The slide is not in yet, so the frame leaves the request pending and no channel is made.
    frame();
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(channel(a)));
    slideIn(true);
    frame();
    ASSERT_FALSE(mvmplus::atomIsNullOrUndefined(channel(a)));
    // 5000 ms at 44.1 samples a millisecond is sample 220500.
    EXPECT_EQ(startSample(a), int64_t(5000 * 44.1));
    Atom first = channel(a);
    call(a, "PlayMedia");
    EXPECT_EQ(channel(a), first) << "one channel";

    // Own volume 50 at the player's 80, and the player volume changed to 40.
    call(a, "SeekMedia", { num(1000) });
    set(handler, "Volume", num(80));
    set(a, "Volume", num(50));
    // Own volume times player volume: 0.5 x 0.8 = 0.4.
    EXPECT_DOUBLE_EQ(numberOf(get(get(channel(a), "soundTransform"), "volume")), 0.4);
    EXPECT_EQ(startSample(a), int64_t(1000 * 44.1)) << "a seek while playing restarts there";
    set(handler, "Volume", num(40));
    // The audio works its volume out again on this event, now 0.5 x 0.4 = 0.2, on the channel that
    // is already playing.
    call(handler, "dispatchEvent", { event("wg_volume_changed") });
    EXPECT_DOUBLE_EQ(numberOf(get(get(channel(a), "soundTransform"), "volume")), 0.2);

    // Completion: once, and a further play starts from the beginning.
    Atom done = record(a, "onmediacomplete");
    dispatch(channel(a), "soundComplete");
    EXPECT_EQ(count(done), 1u);
    EXPECT_TRUE(flag(a, "Complete"));
    EXPECT_FALSE(flag(a, "Playing"));
    EXPECT_EQ(numberOf(get(a, "PlayheadTime")), 0);
    EXPECT_FALSE(flag(a, "DisplayCaptions"));
    call(a, "PlayMedia");
    // The earlier seek to 1000 ms is forgotten: completion has put the start position back to 0.
    EXPECT_EQ(startSample(a), 0);
    EXPECT_FALSE(flag(a, "Complete"));
}

TEST_F(SlideAudio, APauseBeforeTheLoadCancelsTheRequest)
{
    Atom a = audio();
    set(a, "m_bAudioLoaded", mvmplus::falseAtom);
    set(a, "m_bLoadComplete", mvmplus::falseAtom);
    // With the load flags cleared the play is held, and the pause has to withdraw it before
    // CheckReady finds the load done.
    call(a, "PlayMedia");
    call(a, "PauseMedia");
    EXPECT_FALSE(flag(a, "Playing"));
    set(a, "m_bAudioLoaded", mvmplus::trueAtom);
    call(a, "CheckReady");
    slideIn(true);
    frame();
    // A second frame gives a late start the chance to show itself.
    frame();
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(channel(a))) << "nothing plays";
}

TEST_F(SlideAudio, TheResumeDigitKeepsTheMarksAndRestartsOnlyAPlayingAudio)
{
    Atom a = audio();
    set(page, "m_bResumeEnabled", mvmplus::trueAtom);
    // The slide stays in for the two audios made further down, so whether they start depends on
    // their resume data.
    slideIn(true);
    set(a, "TimelineMedia", mvmplus::trueAtom);
    call(a, "PlayMedia");
    // The audio is playing and has TimelineMedia set. The digits in this test fit a sum of 1 for
    // TimelineMedia, 2 for playing and 4 for ResumeOnSeek: 3 = 1 + 2 here, 6 = 2 + 4 below.
    EXPECT_EQ(text(call(a, "GetResumeData")), "3");
    set(page, "m_bResumeEnabled", mvmplus::falseAtom);
    EXPECT_EQ(text(call(a, "GetResumeData")), "");
    call(a, "PauseMedia");

    Atom resumed = audio();
    call(resumed, "SetResumeData", { str("6") });
    EXPECT_TRUE(flag(resumed, "ResumeOnSeek"));
    EXPECT_FALSE(flag(resumed, "TimelineMedia"));
    frame();
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(channel(resumed))) << "it resumes by itself";

    Atom marked = audio();
    // The digit has TimelineMedia without playing, so the frame below starts nothing.
    call(marked, "SetResumeData", { str("1") });
    EXPECT_TRUE(flag(marked, "TimelineMedia"));
    EXPECT_FALSE(flag(marked, "ResumeOnSeek"));
    frame();
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(channel(marked)));
    call(marked, "SetResumeData", { str("") });
    EXPECT_TRUE(flag(marked, "TimelineMedia")) << "an empty text changes nothing";
}

// The media actions reach the slide's audio through the router, as a cue of the slide's timeline or
// a click runs them: the audio is kept where it would be had it started at the cue.
TEST_F(SlideAudio, TheMediaActionsKeepTheAudioInStepWithItsSlidesTimeline)
{
    Atom a = audio();
    slideIn(false); // play requests wait, so what the actions asked for stays readable
    traces();
    // Parses one action out of a list and routes it with the page as its scope, where the
    // reference finds the audio by its id. A null event info means a click.
    auto route = [&](const std::string& actionXml, Atom eventInfo) {
        Atom list = data(N::qdActionList, "<actions>" + actionXml + "</actions>");
        Atom action = mvmplus::atomObject(get(list, "actions"))->getUintProperty(0);
        call(router, "RouteAction", { action, makeCourse(N::qxScopeInfo, { page }), eventInfo });
    };
    // A cue due at `start` processed at `now`.
    auto cue = [&](int start, int now, bool timeline, bool seeking) {
        return makeCourse(N::qxEventInfo,
            { mvmplus::booleanAtom(timeline), num(start), num(now), num(-1), mvmplus::booleanAtom(seeking) });
    };
    const std::string ref = "<objref type='string' value='narration'/>";

    // The cue was due at 2000 and is processed at 3500, so the audio is put 3500 - 2000 = 1500 ms
    // in.
    route("<media_play>" + ref + "</media_play>", cue(2000, 3500, true, true));
    EXPECT_FALSE(flag(a, "m_bPlayOnIn")) << "a cue reached while its timeline is sought pauses";
    EXPECT_TRUE(flag(a, "ResumeOnSeek"));
    EXPECT_TRUE(flag(a, "TimelineMedia"));
    EXPECT_EQ(number(a, "m_nPausePosition"), 1500) << "sought to where the cue would have put it";
    route("<media_play>" + ref + "</media_play>", cue(2000, 2000, true, false));
    EXPECT_TRUE(flag(a, "m_bPlayOnIn")) << "a cue in normal play just plays";

    // The lag is 2040 - 2000 = 40 ms, added to the position asked for: 1000 + 40 = 1040.
    route("<media_seek position='1000'>" + ref + "</media_seek>", cue(2000, 2040, true, false));
    EXPECT_EQ(number(a, "m_nPausePosition"), 1040) << "a cue run late moves the seek by its lag";
    route("<media_seek position='1000'>" + ref + "</media_seek>", mvmplus::nullObjectAtom);
    EXPECT_EQ(number(a, "m_nPausePosition"), 1000) << "a click does not";
    EXPECT_FALSE(flag(a, "TimelineMedia"));

    // This event is not from the timeline, yet seeking is set, so the position still follows the
    // clock: 2600 - 2000 = 600.
    route("<media_pause>" + ref + "</media_pause>", cue(2000, 2600, false, true));
    EXPECT_FALSE(flag(a, "m_bPlayOnIn"));
    EXPECT_FALSE(flag(a, "ResumeOnSeek"));
    EXPECT_EQ(number(a, "m_nPausePosition"), 600) << "a pause during a seek also seeks";

    // The toggle decides by the pending request, since no channel exists while the slide is out.
    route("<media_toggle>" + ref + "</media_toggle>", mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(a, "m_bPlayOnIn")) << "a paused audio is played";
    route("<set_volume volume='30'>" + ref + "</set_volume>", mvmplus::nullObjectAtom);
    // The traces were emptied before the first action, so an empty list shows that none of the
    // routed actions traced a message.
    EXPECT_TRUE(traces().empty());
}

} // namespace
} // namespace tapestry

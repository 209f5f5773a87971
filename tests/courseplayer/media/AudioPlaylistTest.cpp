// Background audio playlists: order, wrap and end, slides sharing a playlist, pause and resume,
// the volume rule, the preload chain and the files that cannot be loaded or started. The files are
// MP3 files made by ffmpeg, loaded from the course folder as the course loads them.

#include "generated/courseplayer/media/Ids/qxAudioPlaylistsManager.h"
#include "tests/courseplayer/media/SoundTestSupport.h"

#include <algorithm>
#include <set>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

class AudioPlaylists : public test::SoundTest {
protected:
    void SetUp() override
    {
        for (const char* name : { "a.mp3", "b.mp3", "c.mp3", "d.mp3" })
            if (!serve(name, 0.3))
                GTEST_SKIP() << "ffmpeg is not installed";
        handlerObject();
    }
    Atom item(const char* id, bool loop, double volume, const Strings& slides, const Strings& files)
    {
        Atom made = plainObject();
        set(made, "id", stringAtom(id));
        set(made, "loop", mvmplus::booleanAtom(loop));
        set(made, "volume", num(volume));
        std::vector<Atom> slideAtoms, fileAtoms;
        for (const std::string& s : slides)
            slideAtoms.push_back(str(s));
        for (const std::string& f : files)
            fileAtoms.push_back(str(f));
        set(made, "slideids", array(slideAtoms));
        set(made, "filenames", array(fileAtoms));
        return made;
    }
    Atom manager(const std::vector<Atom>& items)
    {
        return makeCourse(N::qxAudioPlaylistsManager, { handler, array(items) });
    }
    std::string current(Atom m)
    {
        return text(get(get(m, "m_oSound"), "url")).substr(std::string("memory://course/").size());
    }
    Atom channel(Atom m) { return get(m, "m_oSoundChannel"); }
    // Mixes until the current channel ends and its completion is delivered; the files heard.
    Strings playThrough(Atom m, int files)
    {
        Strings heard;
        for (int f = 0; f < files && flag(m, "m_bPlaying"); ++f) {
            heard.push_back(current(m));
            Atom playing = channel(m);
            for (int i = 0; i < 400 && channel(m) == playing; ++i) {
                output.mixOne();
                settle();
            }
            settle();
        }
        return heard;
    }
    std::set<std::string> cachedFiles(Atom m)
    {
        std::set<std::string> out;
        Atom cache = get(m, "m_listLoadedSounds");
        for (const char* name : { "a.mp3", "b.mp3", "c.mp3", "d.mp3" })
            if (!mvmplus::atomIsNullOrUndefined(get(cache, ("memory://course/" + std::string(name)).c_str())))
                out.insert(name);
        return out;
    }
    double channelVolume(Atom m) { return numberOf(get(get(channel(m), "soundTransform"), "volume")); }
};

TEST_F(AudioPlaylists, ANonLoopingPlaylistPlaysItsFilesOnceInOrderAcrossItsSlides)
{
    Atom m = manager({ item("p", false, 100, { "s1", "s2" }, { "a.mp3", "b.mp3", "c.mp3" }) });
    call(m, "PlayAudioForSlide", { str("s1") });
    settle();
    ASSERT_TRUE(flag(m, "m_bPlaying"));
    Atom first = channel(m);
    call(m, "PlayAudioForSlide", { str("s2") });
    EXPECT_EQ(channel(m), first) << "the next slide of the playlist keeps the file playing";
    EXPECT_EQ(playThrough(m, 4), (Strings { "a.mp3", "b.mp3", "c.mp3" }));
    EXPECT_FALSE(flag(m, "m_bPlaying"));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(m, "m_oActivePlaylist"))) << "the playlist ended";

    // A replay of the slide starts the ended playlist again from its first file.
    call(m, "PlayAudioForSlide", { str("s2"), mvmplus::falseAtom });
    settle();
    EXPECT_TRUE(flag(m, "m_bPlaying"));
    EXPECT_EQ(current(m), "a.mp3");
}

TEST_F(AudioPlaylists, ALoopingPlaylistWrapsAndASlideWithoutOneStopsIt)
{
    Atom m = manager(
        { item("p", true, 100, { "s1" }, { "a.mp3", "b.mp3" }), item("q", true, 100, { "s3" }, { "d.mp3" }) });
    call(m, "PlayAudioForSlide", { str("s1") });
    settle();
    EXPECT_EQ(playThrough(m, 3), (Strings { "a.mp3", "b.mp3", "a.mp3" }));
    call(m, "PlayAudioForSlide", { str("nolist") });
    EXPECT_FALSE(flag(m, "m_bPlaying"));
    EXPECT_TRUE(mvmplus::atomIsNullOrUndefined(get(m, "m_oActivePlaylist")));
    // The one-file looping playlist: its file was preloaded (from the file road) as a plain
    // sound, which is the one that plays.
    call(m, "PlayAudioForSlide", { str("s3") });
    settle();
    EXPECT_EQ(current(m), "d.mp3");
    EXPECT_TRUE(isA(get(m, "m_oSound"), N::qxSound));
    EXPECT_FALSE(isA(get(m, "m_oSound"), N::qxLoopingSound));
    // Not preloaded, it loads as a looping sound.
    Atom fresh = manager({ item("q", true, 100, { "s3" }, { "d.mp3" }) });
    call(fresh, "PlayAudioForSlide", { str("s3") });
    EXPECT_TRUE(isA(get(fresh, "m_oSound"), N::qxLoopingSound));
    // Switching keeps the first files of all playlists and the new one's, and drops the rest.
    EXPECT_EQ(cachedFiles(m), (std::set<std::string> { "a.mp3", "d.mp3" }));
}

TEST_F(AudioPlaylists, PauseAndResumeContinueTheSameFileWhereItStoodAtTheVolumeRule)
{
    set(handler, "Volume", num(40));
    Atom m = manager(
        { item("p", false, 50, { "s1" }, { "a.mp3", "b.mp3" }), item("q", false, 100, { "s9" }, { "c.mp3" }) });
    call(m, "PlayAudioForSlide", { str("s1") });
    settle();
    ASSERT_TRUE(flag(m, "m_bPlaying"));
    EXPECT_DOUBLE_EQ(channelVolume(m), 0.2);
    set(handler, "Volume", num(80));
    call(m, "OnVolumeChanged");
    EXPECT_DOUBLE_EQ(channelVolume(m), 0.4);
    // The chain preloads the first file of every playlist, then the rest of the active one.
    EXPECT_EQ(cachedFiles(m), (std::set<std::string> { "a.mp3", "b.mp3", "c.mp3" }));

    for (int i = 0; i < 5; ++i)
        output.mixOne();
    int32_t at = mvmplus::doubleToInt32(numberOf(get(channel(m), "position")));
    ASSERT_GT(at, 0);
    call(m, "Pause");
    EXPECT_FALSE(flag(m, "m_bPlaying"));
    EXPECT_EQ(numberOf(get(m, "m_nPausePosition")), at);
    call(m, "Resume");
    ASSERT_TRUE(flag(m, "m_bPlaying"));
    EXPECT_EQ(current(m), "a.mp3");
    auto* resumed = static_cast<SoundChannelObject*>(mvmplus::atomObject(channel(m)));
    EXPECT_EQ(resumed->channel()->startSample, int64_t(at * 44.1));

    // Paused at 12.3 s of a longer file, it continues at 12300 ms.
    ASSERT_TRUE(serve("long.mp3", 13));
    Atom longer = makeCourse(N::qxSound, { handler });
    call(longer, "LoadSound", { str("memory://course/long.mp3") });
    settle();
    ASSERT_GT(numberOf(get(longer, "length")), 12300);
    call(m, "Pause");
    set(m, "m_oSound", longer);
    set(m, "m_nPausePosition", num(12300.7));
    call(m, "Resume");
    call(m, "Pause");
    EXPECT_EQ(numberOf(get(m, "m_nPausePosition")), 12300);
    call(m, "Resume");
    resumed = static_cast<SoundChannelObject*>(mvmplus::atomObject(channel(m)));
    EXPECT_EQ(resumed->channel()->startSample, int64_t(12300 * 44.1));
}

TEST_F(AudioPlaylists, AFileThatCannotBeLoadedOrStartedHoldsThePlaylistWithATrace)
{
    Atom m = manager({ item("p", false, 100, { "s1" }, { "none.mp3", "a.mp3" }) });
    traces();
    call(m, "PlayAudioForSlide", { str("s1") });
    settle();
    EXPECT_FALSE(flag(m, "m_bPlaying"));
    EXPECT_FALSE(mvmplus::atomIsNullOrUndefined(get(m, "m_oActivePlaylist")));
    Strings lines = traces();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "ERROR: qxAudioPlaylistManager cannot load the file memory://course/none.mp3"),
        lines.end());
    // Resuming starts the failed file, which has no data: a trace, not a script error.
    EXPECT_EQ(thrownBy([&] { call(m, "Resume"); }), nullptr);
    EXPECT_FALSE(flag(m, "m_bPlaying"));
    lines = traces();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "ERROR: qxAudioPlaylistManager cannot play the file memory://course/none.mp3"),
        lines.end());
}

} // namespace
} // namespace tapestry

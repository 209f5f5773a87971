// The older model's Sound class in a running player: the global transform, library sounds of the
// root movie, sound files loaded from a loopback HTTP server into the player's sound loaders and
// played, and the ID3 tags of a sound.

#include "runtime/api/natives/ClassicSound.h"
#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "runtime/api/natives/ClassicSoundLoader.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/PlayerStage.h"
#include "tests/platform/host/net/LoopbackHttpServer.h"
#include "tests/runtime/api/bindings/ClassicStageSupport.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/classic/NativeCallHarness.h"
#include "tests/support/CurlPlayer.h"
#include "tests/support/FfmpegOutput.h"
#include "tests/support/TestRasterHost.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace classic_sound_test {
namespace {

constexpr uint32_t kSoundClass = 500;

// The loads the player's URL loading is handed (no stream is opened).
class RecordingHost final : public LegacyRequestHost {
public:
    bool openLoadStream(const LegacyLoad& load) override
    {
        loads.push_back(load);
        return true;
    }
    std::vector<LegacyLoad> loads;
};

// What the handlers a test installs were called with.
std::vector<std::string> s_calls;
void recordingHandler(NativeCallInfo* info)
{
    static const char* const kNames[] = { "onLoad(", "onID3(", "onSoundComplete(" };
    std::string call = kNames[info->methodIndex];
    call += info->argc >= 1 ? test::atomText(*info->player, info->args[0]) : "";
    s_calls.push_back(call + ")");
}

class ClassicSound : public test::PlayerCoreTest {
protected:
    ClassicSound()
    {
        makeRemoteContext();
        s_calls.clear();
        player.setLegacyRequestHost(&host);
        player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
    }
    ~ClassicSound() override
    {
        player.attachStage(nullptr, nullptr);
        player.setLegacyRequestHost(nullptr);
    }
    // A new Sound (with a prototype of its own, as the class's instances have) and its handlers.
    ScriptObject* sound(const std::vector<ScriptAtom>& args = {})
    {
        ScriptObject* proto = ScriptObject::newScriptObject(*classic, 0);
        ScriptObject* self = ScriptObject::newScriptObject(*classic, 0);
        self->setProto(objectAtom(proto), 0);
        harness.construct(kSoundClass, 17, args, self);
        addNativeFunction(*classic, self, "onLoad", &recordingHandler, 0);
        addNativeFunction(*classic, self, "onID3", &recordingHandler, 1);
        addNativeFunction(*classic, self, "onSoundComplete", &recordingHandler, 2);
        return self;
    }
    // A library sound of the root movie exported under the name, over the bytes (kept by the test).
    void librarySound(
        int32_t id, const char* name, uint16_t format, uint32_t samples, const std::vector<uint8_t>& bytes)
    {
        kept.push_back(bytes);
        SCharacter* character = root.defineCharacter(id);
        ASSERT_NE(character, nullptr);
        auto* data = new SoundFormat;
        data->format = format;
        data->sampleCount = samples;
        data->setDirectData(kept.back().data(), int32_t(kept.back().size()));
        character->type = SCharacter::kSound;
        character->payload = data;
        root.setExportName(character, name);
    }
    ScriptAtom num(double value)
    {
        ScriptAtom atom;
        atom.setNumber(*classic, value);
        return atom;
    }
    ScriptAtom str(const char* text) { return tapestry::stringAtom(*classic, text); }
    std::string text(ScriptAtom value) { return test::atomText(*classic, value); }
    std::string call(ScriptObject* self, int32_t method, const std::vector<ScriptAtom>& args = {})
    {
        return text(harness.call(kSoundClass, method, self, args));
    }
    std::string member(ScriptAtom object, const char* name)
    {
        ScriptAtom value;
        if (!objectOf(object) || !GetMemberByName(*classic, objectOf(object), name, &value))
            return "<none>";
        return text(value);
    }

    ScriptPlayer root { &player };
    RecordingHost host;
    ClassicPlayer* classic = player.classicPlayer();
    test::NativeCallHarness harness { *classic };
    std::vector<std::vector<uint8_t>> kept;
};

TEST_F(ClassicSound, ASoundWithoutTargetControlsTheGlobalTransform)
{
    ScriptObject* s = sound();
    ASSERT_EQ(s->kind(), ScriptObject::kSound);
    EXPECT_EQ(call(s, 0), "0");
    EXPECT_EQ(call(s, 2), "100");
    ScriptAtom transform = harness.call(kSoundClass, 1, s);
    EXPECT_EQ(member(transform, "ll") + member(transform, "lr") + member(transform, "rr") + member(transform, "rl"),
        "1000100"
        "0");

    struct Row {
        double pan;
        const char* reads;
        const char* ll;
        const char* rr;
    };
    for (const Row& row :
        { Row { 30, "30", "70", "100" }, Row { -30, "-30", "100", "70" }, Row { 0, "0", "100", "100" } }) {
        call(s, 3, { num(row.pan) });
        EXPECT_EQ(call(s, 0), row.reads) << row.pan;
        transform = harness.call(kSoundClass, 1, s);
        EXPECT_EQ(member(transform, "ll"), row.ll);
        EXPECT_EQ(member(transform, "rr"), row.rr);
    }
    call(s, 5, { num(250) });
    EXPECT_EQ(call(s, 2), "250") << "no clamping";
    EXPECT_EQ(player.globalSoundTransform().volume, 250);

    // A transform object changes only the members it has.
    ScriptObject* partial = ScriptObject::newScriptObject(*classic, 0);
    setMemberNumber(partial, "lr", 20);
    call(s, 4, { objectAtom(partial) });
    transform = harness.call(kSoundClass, 1, s);
    EXPECT_EQ(member(transform, "lr") + "," + member(transform, "ll"), "20,100");

    // Another Sound sees the same global transform; a plain object is no Sound.
    EXPECT_EQ(call(sound(), 2), "250");
    EXPECT_EQ(call(ScriptObject::newScriptObject(*classic, 0), 2), "<undefined>");
}

TEST_F(ClassicSound, AMissingTargetLeavesEveryMethodUndefined)
{
    ScriptObject* s = sound({ str("_level0.nowhere") });
    for (int32_t method : { 0, 1, 2, 9, 11 })
        EXPECT_EQ(call(s, method), "<undefined>") << method;
    call(s, 5, { num(10) });
    EXPECT_EQ(player.globalSoundTransform().volume, 100);
}

// A Sound made for a clip named by a path acts on that clip's movie, found on the stage's display
// list by level, "_root" or slash syntax; a path that names no clip leaves the Sound without target.
TEST_F(ClassicSound, ASoundOnAClipNamedByPathControlsThatClipsMovie)
{
    testing::TestRasterHost rasterHost;
    StageHost stageHost;
    DisplayList list { &player, &rasterHost, &stageHost };
    player.attachStage(std::make_unique<test::OneListDisplay>(&list), std::make_unique<test::ScriptRootMovie>(root));
    ScriptPlayer loaded { &player };
    {
        test::ClassicTree tree { player, *classic };
        SObject* level0 = tree.level(list, 0, root);
        tree.place(level0, SCharacter::kSprite, &loaded, "music");

        struct Row {
            const char* path;
            double volume;
        };
        int32_t* clipVolume = &ScriptPlayer::getSoundStreamInfo(loaded)->transform[0];
        for (const Row& row : { Row { "_level0.music", 40 }, Row { "/music", 50 }, Row { "_root.music", 60 } }) {
            ScriptObject* s = sound({ str(row.path) });
            call(s, 5, { num(row.volume) });
            EXPECT_EQ(call(s, 2), text(num(row.volume))) << row.path;
            EXPECT_EQ(*clipVolume, row.volume) << row.path;
        }
        EXPECT_EQ(player.globalSoundTransform().volume, 100) << "the global transform is left alone";

        // Names compare case-sensitively for content of version 7 and later.
        ScriptObject* other = sound({ str("_level0.MUSIC") });
        EXPECT_EQ(call(other, 2), "<undefined>");
    }
    player.attachStage(nullptr, std::make_unique<test::ScriptRootMovie>(root));
}

std::vector<uint8_t> id3v1Tail(uint8_t byte125, uint8_t byte126)
{
    std::vector<uint8_t> tail(128, 0);
    std::memcpy(tail.data(), "TAG", 3);
    std::memcpy(tail.data() + 3, "Title   ", 8);
    std::memcpy(tail.data() + 33, "Artist", 6);
    std::memset(tail.data() + 97, 'c', 30);
    tail[125] = byte125;
    tail[126] = byte126;
    tail[127] = 12;
    return tail;
}

TEST_F(ClassicSound, AttachedLibrarySoundsReportDurationPositionAndTags)
{
    // 22 kHz mono 16-bit raw samples: 22050 of them last a second.
    librarySound(1, "tone", 0x0A, 22050, std::vector<uint8_t>(64, 0));
    // MP3 data ending in a version 1 tag whose track is in byte 126.
    std::vector<uint8_t> mp3(300, 0x11);
    const std::vector<uint8_t> tail = id3v1Tail(0, 7);
    mp3.insert(mp3.end(), tail.begin(), tail.end());
    librarySound(2, "Voice", 0x2E, 1152, mp3);

    ScriptObject* s = sound();
    EXPECT_EQ(call(s, 9), "<undefined>") << "nothing attached";
    call(s, 7, { str("tone") });
    EXPECT_EQ(call(s, 9), "1000");
    EXPECT_EQ(call(s, 11), "0");
    EXPECT_EQ(call(s, 32), "<undefined>") << "a raw sound has no tags";

    call(s, 7, { str("Voice") });
    ScriptAtom tags = harness.call(kSoundClass, 32, s);
    EXPECT_EQ(member(tags, "track"), "7");
    EXPECT_EQ(member(tags, "songname"), "Title");
    EXPECT_EQ(member(tags, "genre"), "12");
    EXPECT_EQ(member(tags, "comment"), std::string(28, 'c'));

    // Without the zero in byte 125 the comment runs to 30 bytes and there is no track.
    std::vector<uint8_t> other(300, 0x11);
    const std::vector<uint8_t> full = id3v1Tail(1, 7);
    other.insert(other.end(), full.begin(), full.end());
    librarySound(3, "long", 0x2E, 1152, other);
    call(s, 7, { str("long") });
    tags = harness.call(kSoundClass, 32, s);
    EXPECT_EQ(member(tags, "comment"), std::string(28, 'c') + "\x01\x07");
    EXPECT_EQ(member(tags, "track"), "<none>");

    // The prototype took "id3", "duration" and "position" once.
    ScriptAtom duration;
    EXPECT_TRUE(GetMemberByName(*classic, s, "duration", &duration));
}

// Each load makes a loader of the player under a new index (the one before unloaded), with the
// streaming flag only for exactly two arguments.
TEST_F(ClassicSound, LoadsMakeLoadersWithTheStreamingFlagOnlyForTwoArguments)
{
    ScriptObject* s = sound();
    const ScriptAtom yes = ScriptAtom::fromBits(ScriptAtom::kTrue);
    struct Row {
        std::vector<ScriptAtom> args;
        uint32_t flags;
    };
    const Row rows[] = { { { str("http://a.example/a.mp3") }, 4352u },
        { { str("http://a.example/b.mp3"), yes }, 6400u }, { { str("http://a.example/c.mp3"), yes, num(1) }, 4352u } };
    for (const Row& row : rows) {
        call(s, 13, row.args);
        ASSERT_EQ(player.soundLoaderCount(), 1u) << row.flags;
        const auto* data = static_cast<const SoundNativeData*>(s->auxData().nativeData);
        ClassicSoundLoader* loader = ClassicSoundLoader::find(&player, data->streamIndex);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->movie().requestFlags(), row.flags);
        EXPECT_EQ(loader->owner(), s);
    }
    EXPECT_TRUE(s_calls.empty());

    // A URL the policy refuses calls onLoad(false) and loads nothing.
    call(s, 13, { str("javascript:alert(1)") });
    EXPECT_EQ(player.soundLoaderCount(), 0u);
    EXPECT_EQ(s_calls, std::vector<std::string> { "onLoad(false)" });
}

// Sound files served over HTTP on loopback: a second of a 440 Hz tone in MP3, with a version 2 and a
// version 1 tag.
class ClassicSoundOverHttp : public ClassicSound {
protected:
    ClassicSoundOverHttp()
    {
        useCurl(player, &proxies);
        player.setSoundOutput(&output);
        player.setReadyToPlay(true);
        player.startPlaying();
    }
    ~ClassicSoundOverHttp() override
    {
        CurlURLStreamProvider::releasePlayer(&player);
        player.setSoundOutput(nullptr);
    }
    static std::vector<uint8_t> tone()
    {
        return testing::ffmpegOutput(".mp3",
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 1 -c:a libmp3lame -b:a 64k "
            "-metadata title=Tune -metadata artist=Band -id3v2_version 3 -write_id3v1 1");
    }
    // Transfers and the player's messages until the loads ended (5 s at most).
    void transferUntilEnded()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (player.liveLoadStreams() > 0 && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.drainAsyncMessages(100);
        }
    }
    ClassicSoundLoader* loaderOf(ScriptObject* s)
    {
        const auto* data = static_cast<const SoundNativeData*>(s->auxData().nativeData);
        return ClassicSoundLoader::find(&player, data->streamIndex);
    }
    // Channels of the mixer playing for the Sound.
    size_t channelsOf(ScriptObject* s)
    {
        output.mix.removeStoppedChannels();
        size_t count = 0;
        for (const SoundMix::Entry& entry : output.mix.channels())
            count += entry.channel->target == s;
        return count;
    }

    ProxyServer proxies;
    test::SinkSoundOutput output;
};

TEST_F(ClassicSoundOverHttp, ALoadedMp3BecomesASoundThatStartsPlaysAndStops)
{
    const std::vector<uint8_t> mp3 = tone();
    if (mp3.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
        return test::HttpReply::make(200, std::string(mp3.begin(), mp3.end()), "Content-Type: audio/mpeg\r\n");
    });
    ScriptObject* s = sound();
    call(s, 13, { str(server.url("/tone.mp3").c_str()) });
    ClassicSoundLoader* loader = loaderOf(s);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(call(s, 9), "0") << "nothing has arrived";
    transferUntilEnded();
    ASSERT_EQ(player.liveLoadStreams(), 0u);
    EXPECT_EQ(s_calls, (std::vector<std::string> { "onID3(true)", "onLoad(true)" }));
    EXPECT_EQ(call(s, 14), std::to_string(mp3.size()));
    EXPECT_EQ(call(s, 15), std::to_string(mp3.size()));
    // The encoder pads the second a little at both ends.
    const double duration = std::stod(call(s, 9));
    EXPECT_GE(duration, 1000);
    EXPECT_LE(duration, 1100);
    ScriptAtom tags = harness.call(kSoundClass, 32, s);
    EXPECT_EQ(member(tags, "songname"), "Tune");
    EXPECT_EQ(member(tags, "artist"), "Band");
    EXPECT_EQ(member(tags, "TIT2"), "Tune");

    // Nothing plays before start; then the loader's sound plays for the Sound, under its volume.
    EXPECT_EQ(channelsOf(s), 0u);
    call(s, 5, { num(50) });
    EXPECT_EQ(ScriptPlayer::getSoundStreamInfo(loader->movie())->transform[0], 50);
    EXPECT_EQ(player.globalSoundTransform().volume, 100) << "a loaded sound has a transform of its own";
    call(s, 8);
    EXPECT_EQ(channelsOf(s), 1u);
    for (int i = 0; i < 8; ++i)
        output.mixOne();
    const double position = std::stod(call(s, 11));
    EXPECT_GT(position, 0);
    EXPECT_LT(position, duration);
    call(s, 6);
    EXPECT_EQ(channelsOf(s), 0u);

    // A second load unloads the first loader and starts with no tags.
    s_calls.clear();
    call(s, 13, { str(server.url("/tone.mp3").c_str()) });
    EXPECT_EQ(player.soundLoaderCount(), 1u);
    EXPECT_NE(loaderOf(s), loader);
    EXPECT_EQ(call(s, 32), "<undefined>");
    EXPECT_EQ(call(s, 14), "0");
    transferUntilEnded();
    EXPECT_EQ(s_calls, (std::vector<std::string> { "onID3(true)", "onLoad(true)" }));
}

// With checkPolicyFile set the sound's site is asked for its policy file before the sound is; the
// load goes on whether the policy lets the page in or not.
TEST_F(ClassicSoundOverHttp, CheckPolicyFileReadsTheSitesPolicyBeforeTheSound)
{
    const std::vector<uint8_t> mp3 = tone();
    if (mp3.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    for (const bool granting : { true, false }) {
        SCOPED_TRACE(granting);
        s_calls.clear();
        test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
            if (request.target == "/crossdomain.xml")
                return granting ? test::HttpReply::make(200,
                           "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>",
                           "Content-Type: text/x-cross-domain-policy\r\n")
                                : test::HttpReply::make(404, "");
            return test::HttpReply::make(200, std::string(mp3.begin(), mp3.end()), "Content-Type: audio/mpeg\r\n");
        });
        ScriptObject* s = sound();
        call(s, 19, { ScriptAtom::fromBits(ScriptAtom::kTrue) });
        EXPECT_EQ(call(s, 18), "true");
        call(s, 13, { str(server.url("/tone.mp3").c_str()) });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s_calls.empty() && std::chrono::steady_clock::now() < deadline) {
            CurlURLStreamProvider::service(&player, 5);
            player.policyFiles().service();
            player.drainAsyncMessages(100);
        }
        transferUntilEnded();
        EXPECT_EQ(s_calls, (std::vector<std::string> { "onID3(true)", "onLoad(true)" }));
        const std::vector<test::HttpRequestSeen> seen = server.requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].target, "/crossdomain.xml");
        EXPECT_EQ(seen[1].target, "/tone.mp3");
    }
}

TEST_F(ClassicSoundOverHttp, AStreamingLoadPlaysAsItArrivesAndAMissingFileFails)
{
    const std::vector<uint8_t> mp3 = tone();
    if (mp3.empty())
        GTEST_SKIP() << "ffmpeg cannot make the file";
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen& request) {
        if (request.target != "/tone.mp3")
            return test::HttpReply::make(404, "");
        return test::HttpReply::make(200, std::string(mp3.begin(), mp3.end()), "Content-Type: audio/mpeg\r\n");
    });
    ScriptObject* s = sound();
    call(s, 13, { str(server.url("/tone.mp3").c_str()), ScriptAtom::fromBits(ScriptAtom::kTrue) });
    transferUntilEnded();
    // The version 2 tag is heard of when it has arrived, the version 1 trailer at the end.
    EXPECT_EQ(s_calls, (std::vector<std::string> { "onID3(true)", "onID3(true)", "onLoad(true)" }));
    ClassicSoundLoader* loader = loaderOf(s);
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(loader->streams());
    const double duration = std::stod(call(s, 9));
    EXPECT_GE(duration, 1000);
    EXPECT_LE(duration, 1100);
    EXPECT_EQ(member(harness.call(kSoundClass, 32, s), "songname"), "Tune");

    // The stream plays with the player's frames, without a start.
    ASSERT_TRUE(player.isPlaying());
    for (int frame = 0; frame < 4; ++frame) {
        player.doNetwork(false);
        player.advanceFrame();
        // As the process's output does before each buffer.
        output.mix.feedStreams();
        output.mixOne();
    }
    EXPECT_EQ(channelsOf(s), 1u);
    EXPECT_GT(loader->movie().currentFrame(), 0);
    EXPECT_GT(std::stod(call(s, 11)), 0) << "the position follows the stream";
    call(s, 6);
    EXPECT_EQ(channelsOf(s), 0u);
    player.doNetwork(false);
    player.advanceFrame();
    EXPECT_EQ(channelsOf(s), 0u) << "a stopped stream stays stopped";

    s_calls.clear();
    ScriptObject* missing = sound();
    call(missing, 13, { str(server.url("/none.mp3").c_str()), ScriptAtom::fromBits(ScriptAtom::kTrue) });
    transferUntilEnded();
    EXPECT_EQ(s_calls, std::vector<std::string> { "onLoad(false)" });
}

TEST_F(ClassicSound, TheTagCollectionNotifiesOnId3OncePerNewTag)
{
    ScriptObject* s = sound();
    // A sound without "id3" on its prototype collects but does not notify.
    std::vector<uint8_t> file(500, 0x22);
    const std::vector<uint8_t> tail = id3v1Tail(0, 3);
    file.insert(file.end(), tail.begin(), tail.end());
    collectSoundId3(*classic, s, file.data(), int32_t(file.size()), Id3Collection::kStageComplete);
    EXPECT_TRUE(s_calls.empty());

    call(s, 13, { str("http://a.example/a.mp3") });
    collectSoundId3(*classic, s, file.data(), int32_t(file.size()), Id3Collection::kStageComplete);
    collectSoundId3(*classic, s, file.data(), int32_t(file.size()), Id3Collection::kStageComplete);
    EXPECT_EQ(s_calls, std::vector<std::string> { "onID3(true)" });
    EXPECT_EQ(member(harness.call(kSoundClass, 32, s), "track"), "3");

    // A second load starts with empty tags; a streamed version 2 tag notifies once it is all there.
    s_calls.clear();
    call(s, 13, { str("http://a.example/b.mp3"), ScriptAtom::fromBits(ScriptAtom::kTrue) });
    EXPECT_EQ(call(s, 32), "<undefined>");
    // A header of 2,000 bytes (2,010 with the header), its one frame, padding and audio after it.
    const char head[] = "ID3\x03\0\0\0\0\x0f\x50TIT2\0\0\0\x06\0\0\0Tune!";
    std::vector<uint8_t> stream(2010 + 500, 0);
    std::memcpy(stream.data(), head, sizeof head - 1);
    for (size_t offset = 0; offset < stream.size(); offset += 1000)
        collectSoundId3(*classic, s, stream.data() + offset, int32_t(std::min<size_t>(1000, stream.size() - offset)),
            Id3Collection::kStageStreamChunk);
    EXPECT_EQ(s_calls, std::vector<std::string> { "onID3(true)" });
    ScriptAtom tags = harness.call(kSoundClass, 32, s);
    EXPECT_EQ(member(tags, "songname"), "Tune!");
    EXPECT_EQ(member(tags, "TIT2"), "Tune!");
}

TEST_F(ClassicSound, ASoundThatPlayedToItsEndHearsOnSoundCompleteAndItsPosition)
{
    test::SinkSoundOutput output;
    player.setSoundOutput(&output);
    ScriptObject* s = sound();
    // 2,048 frames of 44 kHz 16-bit mono samples, started by the Sound.
    std::vector<uint8_t> samples(4096, 0);
    librarySound(5, "beep", 0x0E, 2048, samples);
    call(s, 7, { str("beep") });
    SoundChannel* channel = newSoundObject(&player, nullptr);
    channel->format = *static_cast<SoundFormat*>(root.findCharacter(5)->payload);
    channel->target = s;
    ASSERT_TRUE(output.mix.addChannel(channel, 10));
    output.mixOne();
    EXPECT_EQ(call(s, 11), "23") << "1,024 samples at 44.1 kHz";
    output.mixOne();
    output.mixOne();
    player.deliverSoundCompletions();
    EXPECT_EQ(s_calls, std::vector<std::string> { "onSoundComplete()" });
    channel->release();
    player.setSoundOutput(nullptr);
}

} // namespace
} // namespace classic_sound_test
} // namespace tapestry

#include "runtime/movie/SoundTags.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundInfo.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundMixing.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/media/StreamBlockDecoder.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/movie/ChunkedMovieLoad.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <string>
#include <vector>

namespace tapestry {
namespace {

using moviefile::MovieFile;

// MP3 at 22 kHz, 16-bit mono.
constexpr uint8_t kMp3At22k = 2 << 4 | 2 << 2 | 1 << 1;

// Its mixer takes the sound transforms of the display objects as the runtime's does.
class SoundHost final : public TimelineHost {
public:
    SoundMix* soundMix() override { return &mix; }
    SoundMix mix { SoundMix::Hooks { nullptr, displaySoundTransforms } };
};

// Records the blocks a stream channel's decoder is handed.
class RecordingDecoder final : public StreamBlockDecoder {
public:
    explicit RecordingDecoder(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    void takeBlock(const SoundFormat& block, bool jumped, bool) override
    {
        m_log.push_back("block " + std::to_string(block.sampleCount) + (jumped ? " jumped" : ""));
    }
    void skipSamples(int32_t count) override { m_log.push_back("skip " + std::to_string(count)); }

private:
    std::vector<std::string>& m_log;
};

// Keeps the blocks a stream channel's decoder is handed, as a decoder that plays them later would.
class KeepingDecoder final : public StreamBlockDecoder {
public:
    void takeBlock(const SoundFormat& block, bool, bool) override { blocks.push_back(block); }
    void skipSamples(int32_t) override { }
    std::vector<SoundFormat> blocks;
};

class SoundTags : public test::MoviePlayerTest {
protected:
    ScriptPlayer& load(MovieFile& file, size_t length = SIZE_MAX)
    {
        m_bytes = file.serialize();
        m_movie = std::make_unique<ScriptPlayer>(&player);
        m_movie->setHost(&host);
        m_movie->attachToLists(&lists);
        m_movie->pushData(m_bytes.data(), static_cast<int32_t>(std::min(length, m_bytes.size())), true);
        return *m_movie;
    }

    void runDefinitions()
    {
        while (m_movie->parseTags() == ScriptThread::kTagHandled) { }
    }

    SoundHost host;
    TimelineLists lists;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<ScriptPlayer> m_movie;
};

TEST_F(SoundTags, DefineSoundKeepsMp3SeekSamplesAndDropsFormatsItCannotPlay)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    // An MPEG-1 layer III frame header (128 kbit/s, 48 kHz) before the data.
    std::vector<uint8_t> data(40, 0x55);
    data[0] = 0xFF;
    data[1] = 0xFB;
    data[2] = 0x94;
    data[3] = 0x00;
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(1, kMp3At22k, 1152, data, 576));
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(2, 10 << 4, 100, data));
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(3, 3 << 4 | 3 << 2 | 2 | 1, 20, data));
    // A second definition of id 1 changes nothing.
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(1, 0, 5, data));
    file.tags().end();
    ScriptPlayer& movie = load(file);
    runDefinitions();
    ASSERT_FALSE(player.abortRequested());
    SoundFormat* mp3 = soundData(movie.findCharacter(1));
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(mp3->codec(), SoundFormat::kMp3);
    EXPECT_EQ(mp3->seekSamples, 576);
    EXPECT_EQ(mp3->sampleCount, 1152u);
    EXPECT_EQ(mp3->sampleDataLength, 40);
    EXPECT_EQ(mp3->sampleRate, 22050);
    EXPECT_EQ(mp3->mp3SamplesPerFrame, 1152);
    EXPECT_EQ(mp3->mp3FrameBytes, 384);
    EXPECT_FALSE(movie.isDefined(2));
    SoundFormat* pcm = soundData(movie.findCharacter(3));
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->seekSamples, 0);
    EXPECT_EQ(pcm->channels, 2);
    EXPECT_EQ(pcm->bytesPerSample, 2);
}

TEST_F(SoundTags, TruncatedDefineSoundAbortsAndDefinesNothing)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineSound, std::vector<uint8_t> { 1, 0, 0x20, 9 });
    file.tags().end();
    ScriptPlayer& movie = load(file);
    runDefinitions();
    EXPECT_TRUE(player.abortRequested());
    EXPECT_FALSE(movie.isDefined(1));
}

// A released sound character stops the channels that play it in the player's sound output: they
// read its samples through the movie.
TEST_F(SoundTags, ReleasingASoundCharacterStopsItsChannelsInThePlayersOutput)
{
    struct StopRecorder final : SoundOutput {
        void stopSound(const void* sound) override { stopped.push_back(sound); }
        std::vector<const void*> stopped;
    } output;
    player.setSoundOutput(&output);
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    std::vector<uint8_t> data(20, 0);
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(1, 0, 5, data));
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(2, 0, 5, data));
    file.tags().end();
    load(file);
    runDefinitions();
    const void* first = m_movie->findCharacter(1);
    const void* second = m_movie->findCharacter(2);
    ASSERT_TRUE(first && second);
    m_movie.reset();
    player.setSoundOutput(nullptr);
    ASSERT_EQ(output.stopped.size(), 2u);
    EXPECT_TRUE((output.stopped == std::vector<const void*> { first, second })
        || (output.stopped == std::vector<const void*> { second, first }));
}

TEST_F(SoundTags, StartSoundPlaysTheCharacterWithItsSoundInfo)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    // Two seconds at 5.5 kHz: a start 1.5 seconds in still plays.
    std::vector<uint8_t> data(11025, 0);
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(4, 3 << 4, 11025, data));
    SoundInfo info {};
    info.flags = SoundInfo::kHasLoops;
    info.loopCount = 3;
    file.tags().tag(kStartSound, moviefile::startSoundBody(4, info));
    file.tags().tag(kStartSound, moviefile::startSoundBody(77, info));
    file.tags().showFrame().end();
    ScriptPlayer& movie = load(file);
    EXPECT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    auto channels = host.mix.channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].channel->info.loopCount, 3);
    EXPECT_EQ(channels[0].channel->sourceTimeline, &movie);
    EXPECT_EQ(channels[0].contentVersion, 10);
    // A caller's start and loops (an older-model Sound object).
    TagReader none;
    movie.startSound(none, &host, 4, 1.5, 2);
    channels = host.mix.channels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[1].channel->startSample, 66150);
    EXPECT_EQ(channels[1].channel->loopCount, 2);
    EXPECT_EQ(channels[1].channel->target, &host);
}

// A sound started by a sprite's timeline plays at the volume of the sprite's transform combined with
// its movie's (the mixer's display hook); once the sprite's node goes, no channel links to it.
TEST_F(SoundTags, ASpritesSoundTakesItsAndItsMoviesTransformsAndForgetsItsNodeWhenItGoes)
{
    // 44.1 kHz 16-bit mono raw samples, all 8000.
    std::vector<uint8_t> data;
    for (int i = 0; i < 8192; ++i) {
        data.push_back(uint8_t(8000 & 0xFF));
        data.push_back(uint8_t(8000 >> 8));
    }
    moviefile::TagList spriteFrames;
    spriteFrames.showFrame().end();
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(4, 3 << 4 | 3 << 2 | 1 << 1, 8192, data));
    file.tags().tag(kDefineSprite, moviefile::defineSpriteBody(5, spriteFrames));
    moviefile::Placement placement;
    placement.characterId = 5;
    file.tags().tag(kPlaceObject2, moviefile::placeObject2Body(placement));
    file.tags().showFrame().end();
    const std::vector<uint8_t> bytes = file.serialize();

    tbgc::test::GCFixture f;
    test::TestPlayer nodePlayer { &registry, f.gc };
    ScriptPlayer movie(&nodePlayer);
    movie.setHost(&host);
    SObject* root = SObject::create(&nodePlayer);
    root->setMovie(&movie);
    movie.setRootObject(root);
    movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    SObject* sprite = root->firstChild();
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->thread(), nullptr);
    EXPECT_EQ(soundTimelineOf(sprite), sprite->thread());
    EXPECT_EQ(soundTimelineOf(root), &movie);

    BufferSinkDevice sink;
    host.mix.setDevice(&sink);
    TagReader none;
    sprite->thread()->startSound(none, nullptr, 4, 0, 0);
    movie.startSound(none, nullptr, 4, 0, 0);
    auto channels = host.mix.channels();
    ASSERT_EQ(channels.size(), 2u);
    SoundChannel* ofSprite = channels[0].channel;
    SoundChannel* ofMovie = channels[1].channel;
    EXPECT_EQ(ofSprite->ownerDisplay, sprite);
    EXPECT_EQ(ofMovie->ownerDisplay, root);
    ofSprite->retain();
    ofMovie->retain();

    struct Case {
        int32_t spriteVolume;
        int32_t movieVolume;
        int32_t spriteSample;
        int32_t movieSample;
    };
    // Both channels mixed into one buffer: the sprite's takes its own and the movie's transform,
    // the movie's only its own.
    for (const Case& c : { Case { 100, 100, 8000, 8000 }, Case { 50, 100, 4000, 8000 }, Case { 50, 50, 2000, 4000 } }) {
        ScriptPlayer::getSoundStreamInfo(*sprite->thread())->transform[0] = c.spriteVolume;
        ScriptPlayer::getSoundStreamInfo(movie)->transform[0] = c.movieVolume;
        host.mix.refreshDisplayTransforms();
        EXPECT_EQ(ofSprite->displayTransform.volume, c.spriteVolume * c.movieVolume / 100);
        EXPECT_EQ(ofMovie->displayTransform.volume, c.movieVolume);
        sink.samples.clear();
        host.mix.fillBuffer(0, false);
        ASSERT_FALSE(sink.samples.empty());
        EXPECT_EQ(sink.samples[0], c.spriteSample + c.movieSample) << c.spriteVolume << " " << c.movieVolume;
    }

    // The sprite's node goes (its timeline and that timeline's sounds with it), then the movie's
    // root: the movie's sound plays on, linked to nothing.
    sprite->destroy();
    EXPECT_EQ(ofSprite->ownerDisplay, nullptr);
    EXPECT_TRUE(ofSprite->stopped);
    root->destroy();
    EXPECT_EQ(movie.rootObject(), nullptr);
    EXPECT_EQ(ofMovie->ownerDisplay, nullptr);
    EXPECT_FALSE(ofMovie->stopped);
    host.mix.refreshDisplayTransforms();
    sink.samples.clear();
    host.mix.fillBuffer(0, false);
    ASSERT_FALSE(sink.samples.empty());
    EXPECT_EQ(sink.samples[0], 8000);
    host.mix.setDevice(nullptr);
    host.mix.stopAll();
    ofSprite->release();
    ofMovie->release();
}

// A sprite inside a sprite: the hook gives the inner sprite's transform, the outer's, then the
// movie's; a node of another kind between them adds nothing, and a timeline without a record
// counts as the identity.
TEST_F(SoundTags, ANestedSpritesSoundTakesEachEnclosingSpritesTransform)
{
    moviefile::TagList inner;
    inner.showFrame().end();
    moviefile::TagList outer;
    moviefile::Placement innerPlacement;
    innerPlacement.characterId = 5;
    outer.tag(kPlaceObject2, moviefile::placeObject2Body(innerPlacement));
    outer.showFrame().end();
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    file.tags().tag(kDefineSprite, moviefile::defineSpriteBody(5, inner));
    file.tags().tag(kDefineSprite, moviefile::defineSpriteBody(6, outer));
    moviefile::Placement placement;
    placement.characterId = 6;
    file.tags().tag(kPlaceObject2, moviefile::placeObject2Body(placement));
    file.tags().showFrame().end();
    const std::vector<uint8_t> bytes = file.serialize();

    tbgc::test::GCFixture f;
    test::TestPlayer nodePlayer { &registry, f.gc };
    ScriptPlayer movie(&nodePlayer);
    movie.setHost(&host);
    SObject* root = SObject::create(&nodePlayer);
    root->setMovie(&movie);
    movie.setRootObject(root);
    movie.pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
    ASSERT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    SObject* outerNode = root->firstChild();
    ASSERT_NE(outerNode, nullptr);
    ASSERT_NE(outerNode->thread(), nullptr);
    ASSERT_EQ(outerNode->thread()->runToFrame(0), ScriptThread::kTagHandled);
    SObject* innerNode = outerNode->firstChild();
    ASSERT_NE(innerNode, nullptr);
    ASSERT_NE(innerNode->thread(), nullptr);

    soundmixing::SoundTransform chain[8];
    // No timeline keeps a record yet.
    EXPECT_EQ(displaySoundTransforms(innerNode, chain, 8), 0);
    ScriptPlayer::getSoundStreamInfo(*innerNode->thread())->transform[0] = 80;
    ScriptPlayer::getSoundStreamInfo(*outerNode->thread())->transform[0] = 50;
    ScriptPlayer::getSoundStreamInfo(movie)->transform[0] = 40;
    ASSERT_EQ(displaySoundTransforms(innerNode, chain, 8), 3);
    EXPECT_EQ(chain[0].volume, 80);
    EXPECT_EQ(chain[1].volume, 50);
    EXPECT_EQ(chain[2].volume, 40);
    // The capacity bounds what is written.
    EXPECT_EQ(displaySoundTransforms(innerNode, chain, 1), 1);
    // The movie's root as the sound's object: its movie once.
    ASSERT_EQ(displaySoundTransforms(root, chain, 8), 1);
    EXPECT_EQ(chain[0].volume, 40);
    root->destroy();
}

// A stream movie: head, ten frames without blocks, then frames with a block each; the second
// block's frame also starts an event sound.
MovieFile streamMovie(int32_t silentFrames, int32_t blockFrames, double rate = 24)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, rate);
    std::vector<uint8_t> frames(16, 0xAA);
    std::vector<uint8_t> data(4, 0);
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(9, 3 << 4, 4, data));
    file.tags().tag(kSoundStreamHead, moviefile::soundStreamHeadBody(kMp3At22k, kMp3At22k, 1152));
    for (int32_t i = 0; i < silentFrames; ++i)
        file.tags().showFrame();
    for (int32_t i = 0; i < blockFrames; ++i) {
        file.tags().tag(kSoundStreamBlock, moviefile::mp3StreamBlockBody(1152, 0, frames));
        if (i == 1)
            file.tags().tag(kStartSound, moviefile::startSoundBody(9, SoundInfo {}));
        file.tags().showFrame();
    }
    file.tags().end();
    return file;
}

TEST_F(SoundTags, StreamStartingAtFrameTenAt22kHzStartsAtSampleTenTimes2304)
{
    MovieFile file = streamMovie(11, 3);
    ScriptPlayer& movie = load(file);
    player.startPlaying();
    ASSERT_TRUE(player.isPlaying());
    // Through the eleventh ShowFrame: the block is met on frame 10.
    EXPECT_EQ(movie.runToFrame(10), ScriptThread::kTagHandled);
    ASSERT_NE(movie.streamSound(), nullptr);
    EXPECT_EQ(movie.streamSound()->samplesPerBlock, 1152);
    EXPECT_EQ(movie.streamSound()->channel, nullptr);
    EXPECT_EQ(movie.runToFrame(11), ScriptThread::kTagHandled);
    SoundChannel* channel = movie.streamSound()->channel;
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->startSample, 10 * 2304);
    // It belongs to the timeline's clip and takes the player's global transform.
    EXPECT_EQ(channel->ownerDisplay, movie.rootObject());
    EXPECT_EQ(channel->globalTransform, &player.globalSoundTransform().volume);
    EXPECT_EQ(movie.streamSound()->frameCounter, 10);
    EXPECT_TRUE(lists.threadLists[0].contains(&movie));
    ASSERT_EQ(host.mix.channels().size(), 1u);

    // The refill scanner feeds the block it starts at, then stops at each frame boundary; the
    // StartSound it passes plays once, and the tag loop leaves it alone.
    std::vector<std::string> log;
    channel->setDecoder(std::make_unique<RecordingDecoder>(log));
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_EQ(movie.streamSound()->frameCounter, 12);
    // Every timeline starts as if its position had jumped: the first MP3 block skips its seek samples.
    EXPECT_EQ(log, (std::vector<std::string> { "block 1152 jumped", "skip 0", "block 1152" }));
    EXPECT_TRUE(channel->mp3Framed);
    EXPECT_EQ(host.mix.channels().size(), 2u);
    EXPECT_EQ(movie.runToFrame(13), ScriptThread::kTagHandled);
    EXPECT_EQ(host.mix.channels().size(), 2u);
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_EQ(movie.streamSound()->ended, 1);
    EXPECT_EQ(channel->refill(), 0);

    // Stopping the timeline stops its stream.
    movie.stop();
    EXPECT_EQ(movie.streamSound()->channel, nullptr);
    EXPECT_EQ(movie.streamSound()->buffering, 1);
    EXPECT_FALSE(lists.threadLists[0].contains(&movie));
    EXPECT_EQ(host.mix.channels().size(), 1u);
}

TEST_F(SoundTags, NoChannelWhileThePlayerHasNotStartedOrTheMixerRefuses)
{
    MovieFile file = streamMovie(0, 2);
    ScriptPlayer& movie = load(file);
    EXPECT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.streamSound()->channel, nullptr);
    player.startPlaying();
    host.mix.setRefusesChannels(true);
    EXPECT_EQ(movie.runToFrame(1), ScriptThread::kTagHandled);
    EXPECT_EQ(movie.streamSound()->channel, nullptr);
    EXPECT_FALSE(lists.threadLists[0].contains(&movie));
    EXPECT_EQ(host.mix.channelsAdded(), 0);
}

TEST_F(SoundTags, AStalledMainStreamWaitsForTheBufferTimeInFrames)
{
    // 12 frames a second: 5 s of buffer are 60 frames beyond the scanner's frame counter.
    MovieFile file = streamMovie(0, 100, 12);
    std::vector<uint8_t> whole = file.serialize();
    // Where each ShowFrame ends.
    TagReader walk;
    walk.attach(whole.data(), 0, static_cast<int32_t>(whole.size()));
    SRECT rect;
    walk.setPosition(8);
    walk.readRect(rect);
    walk.setPosition(walk.position() + 4);
    std::vector<int32_t> frameEnds;
    while (frameEnds.size() < 70) {
        int32_t code = walk.nextTag(static_cast<int32_t>(whole.size()));
        ASSERT_GE(code, 0);
        walk.setPosition(walk.tagEnd());
        if (code == 1)
            frameEnds.push_back(walk.position());
    }
    // The block of the first frame starts the stream before any ShowFrame: frame counter -1, so the
    // stream waits for 59 frames.
    ScriptPlayer& movie = load(file, static_cast<size_t>(frameEnds[57]));
    player.startPlaying();
    EXPECT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    SoundChannel* channel = movie.streamSound()->channel;
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(movie.streamSound()->frameCounter, -1);
    movie.streamSound()->buffering = 1;
    EXPECT_EQ(movie.framesLoaded(), 58);
    EXPECT_EQ(channel->refill(), 0);
    movie.pushData(whole.data() + frameEnds[57], frameEnds[58] - frameEnds[57], false);
    EXPECT_EQ(movie.framesLoaded(), 59);
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_EQ(movie.streamSound()->buffering, 0);
    // Past the loaded data the stream stalls again, waiting with buffering set.
    while (channel->refill() == 1) { }
    EXPECT_EQ(movie.streamSound()->buffering, 1);
    EXPECT_NE(movie.soundStallTime(), -1);
}

TEST_F(SoundTags, AStreamedSoundMovieWaitsByThePlayerClock)
{
    MovieFile file = streamMovie(0, 3);
    ScriptPlayer& movie = load(file);
    // The flag of a sound played through a generated movie, set once the bytes are in.
    movie.setRequestFlags(ScriptPlayer::kRequestStreamingSound);
    player.startPlaying();
    EXPECT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    StreamSoundInfo* stream = movie.streamSound();
    ASSERT_NE(stream->channel, nullptr);
    EXPECT_EQ(stream->streamedMovie, 1);
    EXPECT_EQ(stream->samplesPerBlock, 0);
    stream->buffering = 1;
    movie.setSoundStallTime(player.getTimerMillis());
    clock.advanceMs(4900);
    EXPECT_EQ(stream->channel->refill(), 0);
    clock.advanceMs(200);
    EXPECT_EQ(stream->channel->refill(), 1);
    EXPECT_EQ(stream->buffering, 0);
}

TEST_F(SoundTags, AnMp3BlockWithANegativeSeekCountLeavesTheStreamWaiting)
{
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    std::vector<uint8_t> frames(16, 0xAA);
    file.tags().tag(kSoundStreamHead, moviefile::soundStreamHeadBody(kMp3At22k, kMp3At22k, 1152));
    file.tags().tag(kSoundStreamBlock, moviefile::mp3StreamBlockBody(1152, 100, frames)).showFrame();
    file.tags().tag(kSoundStreamBlock, moviefile::mp3StreamBlockBody(0, -1, frames)).showFrame();
    file.tags().tag(kSoundStreamBlock, moviefile::mp3StreamBlockBody(1152, 50, frames)).showFrame();
    file.tags().end();
    ScriptPlayer& movie = load(file);
    player.startPlaying();
    EXPECT_EQ(movie.runToFrame(0), ScriptThread::kTagHandled);
    SoundChannel* channel = movie.streamSound()->channel;
    ASSERT_NE(channel, nullptr);
    std::vector<std::string> log;
    channel->setDecoder(std::make_unique<RecordingDecoder>(log));
    // The first block after the jump skips its 100 seek samples; the empty block with seek -1 leaves
    // the stream waiting, so the next block skips its 50.
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_EQ(movie.streamSound()->streamFormat.sampleCount, 1052u);
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_TRUE(movie.flags() & ScriptThread::kStreamSoundWaiting);
    EXPECT_EQ(channel->refill(), 1);
    EXPECT_FALSE(movie.flags() & ScriptThread::kStreamSoundWaiting);
    EXPECT_EQ(log, (std::vector<std::string> { "block 1152 jumped", "skip 100", "block 0", "block 1152", "skip 50" }));
    EXPECT_EQ(channel->mp3SeekCount, 50);
}

// An event sound and a stream started from the first chunks of a zlib movie whose copy then moves more
// than once as the rest arrives 16 bytes at a time: the event channel's samples, a block its decoder
// kept from before the moves and the block the scanner feeds after them are read from the copy of the
// moment.
TEST_F(SoundTags, SampleDataIsFoundAfterTheMovieCopyMoved)
{
    using Bytes = std::vector<uint8_t>;
    MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
    Bytes samples { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    file.tags().tag(kDefineSound, moviefile::defineSoundBody(1, 3 << 4, 12, samples));
    file.tags().tag(kStartSound, moviefile::startSoundBody(1, SoundInfo {}));
    file.tags().tag(kSoundStreamHead, moviefile::soundStreamHeadBody(kMp3At22k, kMp3At22k, 1152));
    Bytes first(16, 0xA1);
    Bytes second(16, 0xB2);
    file.tags().tag(kSoundStreamBlock, moviefile::mp3StreamBlockBody(1152, 0, first)).showFrame();
    test::addGrowthPadding(file.tags(), 100);
    file.tags().tag(kSoundStreamBlock, moviefile::mp3StreamBlockBody(1152, 0, second)).showFrame().end();
    Bytes bytes = file.serialize(moviefile::Compression::Zlib);
    ScriptPlayer movie(&player);
    movie.setHost(&host);
    movie.attachToLists(&lists);
    player.startPlaying();
    KeepingDecoder* decoder = nullptr;
    SoundChannel* stream = nullptr;
    const uint8_t* firstCopy = nullptr;
    test::feedInSmallChunks(movie, bytes, [&] {
        if (stream || !movie.streamSound() || !movie.streamSound()->channel)
            return;
        stream = movie.streamSound()->channel;
        auto owned = std::make_unique<KeepingDecoder>();
        decoder = owned.get();
        stream->setDecoder(std::move(owned));
        EXPECT_EQ(stream->refill(), 1);
        firstCopy = movie.movieData();
    });
    ASSERT_FALSE(player.abortRequested());
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(movie.movieData(), firstCopy);

    auto channels = host.mix.channels();
    ASSERT_EQ(channels.size(), 2u);
    const SoundFormat& event = channels[0].channel->format;
    ASSERT_EQ(event.sampleDataLength, 12);
    ASSERT_NE(event.sampleData(), nullptr);
    EXPECT_EQ(Bytes(event.sampleData(), event.sampleData() + event.sampleDataLength), samples);

    ASSERT_EQ(decoder->blocks.size(), 1u);
    // The MP3 block body: sample count, seek samples, then the frames.
    const SoundFormat& kept = decoder->blocks[0];
    ASSERT_EQ(kept.sampleDataLength, 16);
    EXPECT_EQ(Bytes(kept.sampleData(), kept.sampleData() + kept.sampleDataLength), first);
    EXPECT_EQ(stream->refill(), 1);
    ASSERT_EQ(decoder->blocks.size(), 2u);
    const SoundFormat& fed = decoder->blocks[1];
    EXPECT_EQ(Bytes(fed.sampleData(), fed.sampleData() + fed.sampleDataLength), second);
}

} // namespace
} // namespace tapestry

#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMixing.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/media/StreamBlockQueue.h"
#include "tests/support/TestSoundDevice.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tapestry {
namespace {

TEST(SoundMix, KeepsAReferenceWhileAChannelPlaysAndDropsATimelinesChannels)
{
    int timelineA = 0;
    int timelineB = 0;
    SoundMix mix;
    SoundChannel* a1 = newSoundObject(nullptr, nullptr);
    SoundChannel* a2 = newSoundObject(nullptr, nullptr);
    SoundChannel* b = newSoundObject(nullptr, nullptr);
    a1->sourceTimeline = a2->sourceTimeline = &timelineA;
    b->sourceTimeline = &timelineB;
    for (SoundChannel* channel : { a1, a2, b })
        EXPECT_TRUE(mix.addChannel(channel, 10));
    EXPECT_EQ(a1->refCount(), 2);
    a2->retain();
    mix.removeTimelineChannels(&timelineA);
    ASSERT_EQ(mix.channels().size(), 1u);
    EXPECT_EQ(mix.channels()[0].channel, b);
    EXPECT_TRUE(a2->stopped);
    EXPECT_EQ(a2->refCount(), 2);
    mix.stopChannel(b);
    EXPECT_TRUE(mix.channels().empty());
    EXPECT_EQ(b->refCount(), 1);
    // A refusing output keeps nothing.
    mix.setRefusesChannels(true);
    EXPECT_FALSE(mix.addChannel(b, 10));
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(mix.channelsAdded(), 3);
    a1->release();
    a2->release();
    a2->release();
    b->release();
}

TEST(SoundMix, RefusesANinthEventSoundButTakesOtherKindsUpTo32)
{
    SoundMix mix;
    std::vector<SoundChannel*> made;
    auto start = [&](int32_t kind) {
        SoundChannel* channel = newSoundObject(nullptr, nullptr);
        channel->kind = kind;
        made.push_back(channel);
        return mix.addChannel(channel, 10);
    };
    for (int i = 0; i < SoundMix::kMaxEventSounds; ++i)
        EXPECT_TRUE(start(i % 8));
    EXPECT_FALSE(start(0));
    EXPECT_FALSE(start(7));
    for (int i = SoundMix::kMaxEventSounds; i < SoundMix::kMaxChannels; ++i)
        EXPECT_TRUE(start(i % 2 ? 8 : 9)) << i;
    EXPECT_FALSE(start(8));
    EXPECT_EQ(mix.channels().size(), size_t(SoundMix::kMaxChannels));
    // A stopped event sound makes room for another.
    mix.stopChannel(made[0]);
    EXPECT_TRUE(start(0));
    for (SoundChannel* channel : made)
        channel->release();
}

TEST(SoundMix, NoMultipleRefusesASecondStartAndStopSoundStopsEveryChannel)
{
    int soundA = 0;
    int soundB = 0;
    SoundMix mix;
    auto channelOf = [](const void* sound, uint8_t sync) {
        SoundChannel* channel = newSoundObject(nullptr, nullptr);
        channel->sound = sound;
        channel->hasInfo = sync != 0;
        channel->info.syncFlags = sync;
        return channel;
    };
    SoundChannel* first = channelOf(&soundA, 0);
    SoundChannel* again = channelOf(&soundA, SoundInfo::kSyncNoMultiple);
    SoundChannel* other = channelOf(&soundB, SoundInfo::kSyncNoMultiple);
    SoundChannel* stop = channelOf(&soundA, SoundInfo::kSyncStop);
    EXPECT_TRUE(mix.addChannel(first, 10));
    EXPECT_FALSE(mix.addChannel(again, 10));
    EXPECT_TRUE(again->stopped);
    EXPECT_EQ(again->refCount(), 1);
    EXPECT_TRUE(mix.addChannel(other, 10));
    EXPECT_TRUE(mix.isSoundPlaying(&soundA));
    EXPECT_FALSE(mix.addChannel(stop, 10));
    EXPECT_FALSE(mix.isSoundPlaying(&soundA));
    EXPECT_TRUE(first->stopped);
    EXPECT_TRUE(mix.isSoundPlaying(&soundB));
    for (SoundChannel* channel : { first, again, other, stop })
        channel->release();
}

namespace sm = soundmixing;

std::vector<uint8_t> pcm16(std::initializer_list<int16_t> samples)
{
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
}

std::vector<int16_t> samples16(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(int16_t(uint16_t(bytes[i] | (bytes[i + 1] << 8))));
    return out;
}

TEST(SoundMixing, SumsSaturateInsteadOfWrapping)
{
    int32_t sums[1024];
    struct Case {
        std::vector<std::vector<int16_t>> sources;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        { {}, { 0, 0 } },
        { { { 32767, -32768 }, { 32767, -32768 } }, { 32767, -32768 } },
        { { { 20000, -5 }, { 20000, 5 }, { -30000, 7 } }, { 10000, 7 } },
        { { { 30000, 1 }, { 30000, 1 }, { -1, 1 } }, { 32767, 3 } },
    };
    for (const Case& c : cases) {
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<const uint8_t*> sources;
        for (const auto& source : c.sources)
            bytes.push_back(pcm16({ source[0], source[1] }));
        for (const auto& b : bytes)
            sources.push_back(b.data());
        std::vector<uint8_t> out(4);
        sm::mixSaturating(sources.data(), int(sources.size()), 2, sm::kDeviceFormat, sums, out.data());
        EXPECT_EQ(samples16(out), c.expected) << c.sources.size();
    }
    // 8-bit sources add their offsets from 128.
    const uint8_t a[] = { 250, 10 };
    const uint8_t b[] = { 250, 10 };
    const uint8_t* eight[] = { a, b };
    uint8_t out8[2];
    sm::mixSaturating(eight, 2, 2, 0, sums, out8);
    EXPECT_EQ(out8[0], 255);
    EXPECT_EQ(out8[1], 0);
}

TEST(SoundMixing, An11kMono8BitSoundIsDoubledTwiceWidenedAndDuplicated)
{
    const uint8_t in[] = { 138, 158 };
    const uint8_t from = 1 << 2; // 11 kHz, mono, 8-bit
    sm::PreviousFrame previous;
    int32_t work[32];
    uint8_t out[64];
    ASSERT_EQ(sm::convertFormat(in, 2, from, sm::kDeviceFormat, previous, work, out), 8);
    const std::vector<int16_t> got = samples16(std::vector<uint8_t>(out, out + 32));
    const int16_t expected[] = { 2560, 2560, 2560, 2560, 3840, 5120, 6400, 7680 };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[size_t(2 * i)], expected[i]) << i;
        EXPECT_EQ(got[size_t(2 * i + 1)], expected[i]) << i;
    }
    // The next buffer's first frame in between leans on this one's last.
    const uint8_t next[] = { 178 };
    ASSERT_EQ(sm::convertFormat(next, 1, from, sm::kDeviceFormat, previous, work, out), 4);
    EXPECT_EQ(samples16(std::vector<uint8_t>(out, out + 16)),
        (std::vector<int16_t> { 8960, 8960, 10240, 10240, 11520, 11520, 12800, 12800 }));
    // The other way: 44 kHz stereo 16-bit to 22 kHz mono 8-bit averages.
    sm::PreviousFrame fresh;
    const std::vector<uint8_t> stereo = pcm16({ 256, 768, 1280, 1792 });
    ASSERT_EQ(sm::convertFormat(stereo.data(), 2, sm::kDeviceFormat, 2 << 2, fresh, work, out), 1);
    EXPECT_EQ(out[0], 128 + 4);
}

TEST(SoundMixing, EnvelopeHoldsASinglePointAndRampsBetweenPoints)
{
    std::vector<uint8_t> buffer = pcm16({ 1000, -1000, 1000, -1000 });
    const SoundEnvelopePoint one[] = { { 1000, 16384, 8192 } };
    for (int64_t position : { int64_t(0), int64_t(1000), int64_t(500000) }) {
        std::vector<uint8_t> b = buffer;
        sm::applyEnvelope(b.data(), 2, sm::kDeviceFormat, one, 1, position);
        EXPECT_EQ(samples16(b), (std::vector<int16_t> { 500, -250, 500, -250 })) << position;
    }
    const SoundEnvelopePoint ramp[] = { { 0, 0, 0 }, { 2, 32768, 32768 } };
    std::vector<uint8_t> b = buffer;
    sm::applyEnvelope(b.data(), 2, sm::kDeviceFormat, ramp, 2, 0);
    EXPECT_EQ(samples16(b), (std::vector<int16_t> { 0, 0, 500, -500 }));
}

TEST(SoundMixing, TransformMixesChannelsAndSaturates)
{
    sm::SoundTransform swap { 100, 0, 100, 100, 0 };
    sm::SoundTransform half { 50, 100, 0, 0, 100 };
    int16_t samples[] = { 1000, 3000 };
    sm::applyTransform(samples, 1, true, sm::combine(swap, half));
    EXPECT_EQ(samples[0], 1500);
    EXPECT_EQ(samples[1], 500);
    int16_t loud[] = { 30000 };
    sm::applyTransform(loud, 1, false, { 200, 100, 0, 0, 100 });
    EXPECT_EQ(loud[0], 32767);
    int32_t left = 0;
    int32_t right = 0;
    const int16_t frames[] = { -5, 10, 7, 2 };
    sm::peaks(frames, 2, true, left, right);
    EXPECT_EQ(left, 12);
    EXPECT_EQ(right, 8);
}

const uint8_t* bytesOf(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

// A 44.1 kHz mono 16-bit raw sound of `frames` samples of one value.
SoundChannel* rawChannel(const std::vector<uint8_t>& data)
{
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->format.format = (3 << 2) | 2;
    channel->format.sampleCount = uint32_t(data.size() / 2);
    channel->format.setDataOwner(&data, bytesOf);
    channel->format.setSampleData(0, int32_t(data.size()));
    return channel;
}

TEST(SoundMix, PlaysRawSoundsIntoTheSinkWithLoopsUntilTheirEnd)
{
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    EXPECT_EQ(mix.bufferFrames(), 1024);
    std::vector<uint8_t> long1500;
    std::vector<uint8_t> short600;
    for (int i = 0; i < 1500; ++i) {
        const auto s = pcm16({ int16_t(i) });
        long1500.insert(long1500.end(), s.begin(), s.end());
    }
    for (int i = 0; i < 600; ++i) {
        const auto s = pcm16({ 1000 });
        short600.insert(short600.end(), s.begin(), s.end());
    }
    SoundChannel* a = rawChannel(long1500);
    SoundChannel* b = rawChannel(short600);
    b->loopCount = 2;
    EXPECT_FALSE(mix.isOutputOpen());
    ASSERT_TRUE(mix.addChannel(a, 10));
    ASSERT_TRUE(mix.addChannel(b, 10));
    EXPECT_TRUE(mix.isOutputOpen());
    mix.fillBuffer(0, false);
    mix.fillBuffer(1, false);
    ASSERT_EQ(sink.samples.size(), 4096u);
    int wrong = 0;
    for (int f = 0; f < 2048; ++f) {
        const int expected = (f < 1500 ? f : 0) + (f < 1200 ? 1000 : 0);
        wrong += sink.samples[size_t(2 * f)] != expected || sink.samples[size_t(2 * f + 1)] != expected;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(a->stopped);
    EXPECT_TRUE(b->stopped);
    // The ended channels leave at the next change of the list; a silent buffer stays silent.
    mix.fillBuffer(0, true);
    EXPECT_EQ(sink.samples.back(), 0);
    SoundChannel* c = rawChannel(short600);
    EXPECT_TRUE(mix.addChannel(c, 10));
    EXPECT_EQ(mix.channels().size(), 1u);
    EXPECT_EQ(a->refCount(), 1);
    // Nothing of an empty sound plays.
    std::vector<uint8_t> none;
    SoundChannel* empty = rawChannel(none);
    EXPECT_FALSE(mix.addChannel(empty, 10));
    for (SoundChannel* channel : { a, b, c, empty })
        channel->release();
}

TEST(SoundMix, StopsAPlayersOrAMoviesChannelsAndHoldsAPausedPlayersChannels)
{
    int playerA = 0;
    int playerB = 0;
    int movieA1 = 0;
    int movieA2 = 0;
    std::vector<uint8_t> data;
    for (int i = 0; i < 4096; ++i) {
        const auto s = pcm16({ 100 });
        data.insert(data.end(), s.begin(), s.end());
    }
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    struct Made {
        const void* player;
        const void* movie;
    };
    const Made made[] = { { &playerA, &movieA1 }, { &playerA, &movieA2 }, { &playerB, nullptr } };
    std::vector<SoundChannel*> channels;
    for (const Made& m : made) {
        SoundChannel* channel = rawChannel(data);
        channel->player = const_cast<void*>(m.player);
        channel->ownerMovie = m.movie;
        ASSERT_TRUE(mix.addChannel(channel, 10));
        channels.push_back(channel);
    }
    // Player A paused: only B's channel sounds, and A's channels keep their place.
    mix.setPlayerPaused(&playerA, true);
    mix.fillBuffer(0, false);
    EXPECT_EQ(sink.samples[0], 100);
    EXPECT_EQ(channels[0]->position, 0);
    EXPECT_EQ(channels[2]->position, 1024);
    mix.setPlayerPaused(&playerA, false);
    mix.fillBuffer(0, false);
    EXPECT_EQ(sink.samples[2048], 300);

    mix.stopMovie(&movieA1);
    EXPECT_TRUE(channels[0]->stopped);
    EXPECT_EQ(mix.channels().size(), 2u);
    mix.stopPlayer(&playerA);
    ASSERT_EQ(mix.channels().size(), 1u);
    EXPECT_EQ(mix.channels()[0].channel, channels[2]);
    mix.stopAll();
    EXPECT_TRUE(mix.channels().empty());
    for (SoundChannel* channel : channels) {
        EXPECT_EQ(channel->refCount(), 1);
        channel->release();
    }
}

// An older-model Sound's stops: a movie's channels by their sound's name, and a player's channels by
// whether the calling code may reach their owner contexts.
TEST(SoundMix, StopsAMoviesSoundsByNameAndAPlayersReachableSounds)
{
    int player = 0;
    int movie = 0;
    int other = 0;
    const char* names[] = { "Voice", "music", "voice" };
    std::vector<uint8_t> data;
    for (int i = 0; i < 4096; ++i) {
        const auto sample = pcm16({ 50 });
        data.insert(data.end(), sample.begin(), sample.end());
    }
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    std::vector<SoundChannel*> channels;
    for (int i = 0; i < 4; ++i) {
        SoundChannel* channel = rawChannel(data);
        channel->player = &player;
        channel->ownerMovie = i < 3 ? static_cast<const void*>(&movie) : &other;
        channel->sound = names[i % 3];
        // The last two belong to a context the caller cannot reach.
        channel->ownerContext = i >= 2 ? reinterpret_cast<SecurityContext*>(&other) : nullptr;
        ASSERT_TRUE(mix.addChannel(channel, 10));
        channels.push_back(channel);
    }
    auto sameName = [](const void* sound, const void* name) {
        return strcasecmp(static_cast<const char*>(sound), static_cast<const char*>(name)) == 0;
    };
    auto openOnly = [](const SecurityContext* context, const void*) { return context == nullptr; };
    EXPECT_TRUE(mix.hasUnreachableChannels(&player, openOnly, nullptr));
    mix.stopMovieSoundsNamed(&movie, sameName, "VOICE");
    EXPECT_TRUE(channels[0]->stopped);
    EXPECT_FALSE(channels[1]->stopped);
    EXPECT_TRUE(channels[2]->stopped);
    EXPECT_FALSE(channels[3]->stopped) << "another movie's sound of the name plays on";
    mix.stopPlayerSoundsWhere(&player, openOnly, nullptr);
    EXPECT_TRUE(channels[1]->stopped);
    ASSERT_EQ(mix.channels().size(), 1u);
    EXPECT_EQ(mix.channels()[0].channel, channels[3]);
    EXPECT_TRUE(mix.hasUnreachableChannels(&player, openOnly, nullptr));
    mix.stopAll();
    EXPECT_FALSE(mix.hasUnreachableChannels(&player, openOnly, nullptr));
    for (SoundChannel* channel : channels)
        channel->release();
}

// The position observer: what the mixer last rendered of an older-model Sound's event sound, in
// 44.1 kHz samples (an 11 kHz sound counts four per frame).
TEST(SoundMix, ReportsThePositionOfAnOlderModelSoundsChannel)
{
    int sound = 0;
    std::vector<uint8_t> data;
    for (int i = 0; i < 4096; ++i) {
        const auto sample = pcm16({ 10 });
        data.insert(data.end(), sample.begin(), sample.end());
    }
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    SoundChannel* channel = rawChannel(data);
    channel->format.format = (1 << 2) | 2;
    channel->target = &sound;
    ASSERT_TRUE(mix.addChannel(channel, 10));
    EXPECT_EQ(mix.observedPosition(&sound), -1) << "nothing rendered yet";
    mix.fillBuffer(0, false);
    const int64_t first = mix.observedPosition(&sound);
    EXPECT_GT(first, 0);
    EXPECT_EQ(first % 4, 0);
    mix.fillBuffer(1, false);
    EXPECT_EQ(mix.observedPosition(&sound), 2 * first);
    EXPECT_EQ(mix.observedPosition(&data), -1) << "another target";
    // A Sound that went is no longer named; its sound plays on.
    mix.forgetTarget(&sound);
    EXPECT_EQ(mix.observedPosition(&sound), -1);
    EXPECT_FALSE(channel->stopped);
    mix.stopAll();
    EXPECT_EQ(mix.observedPosition(&sound), -1);
    channel->release();
}

// A device that plays each written buffer 100 ms after the one before.
class DueTimeDevice final : public test::TestSoundDevice {
public:
    void writeBuffer(SoundBufferHeader& header) override { header.dueMs = 100.0 * ++m_written; }

private:
    int m_written = 0;
};

TEST(SoundMix, ClosesAnIdleDeviceThatAgreesAfter441000SamplesOfEmptyMixes)
{
    DueTimeDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    ASSERT_TRUE(mix.openOutput());
    // 430 empty buffers of 1,024 samples are 440,320 samples: not yet.
    for (int i = 0; i < 430; ++i)
        mix.fillBuffer(i % 2, false);
    mix.closeWhenIdle();
    EXPECT_TRUE(mix.isOutputOpen());
    mix.fillBuffer(0, false);
    EXPECT_EQ(mix.emptyMixes(), 431);
    mix.closeWhenIdle();
    EXPECT_FALSE(mix.isOutputOpen());
    // A device that must stay open never closes.
    BufferSinkDevice sink;
    mix.setDevice(&sink);
    ASSERT_TRUE(mix.openOutput());
    for (int i = 0; i < 1000; ++i)
        mix.fillBuffer(0, false);
    mix.closeWhenIdle();
    EXPECT_TRUE(mix.isOutputOpen());
    mix.setDevice(nullptr);
}

TEST(SoundMix, ADeviceThatCannotOpenRefusesTheChannelAndStopsTheOthers)
{
    class Failing final : public test::TestSoundDevice {
    public:
        bool openDevice(uint8_t) override { return m_open = !fail; }
        void writeBuffer(SoundBufferHeader&) override { }
        bool fail = false;
    } device;
    std::vector<uint8_t> data(8820, 0);
    SoundMix mix;
    mix.setDevice(&device);
    SoundChannel* playing = rawChannel(data);
    ASSERT_TRUE(mix.addChannel(playing, 10));
    mix.closeOutput();
    device.fail = true;
    SoundChannel* refused = rawChannel(data);
    EXPECT_FALSE(mix.addChannel(refused, 10));
    EXPECT_TRUE(playing->stopped);
    EXPECT_TRUE(mix.channels().empty());
    playing->release();
    refused->release();
    mix.setDevice(nullptr);
}

// A silent raw channel for each of two players, added to the mix in order; the test releases them.
struct TwoPlayersChannels {
    bool add(SoundMix& mix, const std::vector<uint8_t>& data)
    {
        first = rawChannel(data);
        first->player = &a;
        second = rawChannel(data);
        second->player = &b;
        return mix.addChannel(first, 10) && mix.addChannel(second, 10);
    }

    int a = 0;
    int b = 0;
    SoundChannel* first = nullptr;
    SoundChannel* second = nullptr;
};

std::vector<std::pair<void*, int32_t>>* demandLog = nullptr;

TEST(SoundMix, TellsAChannelsPlayerWhenItsSoundStartsAndEnds)
{
    std::vector<std::pair<void*, int32_t>> log;
    demandLog = &log;
    std::vector<uint8_t> data(8820, 0);
    DueTimeDevice device;
    SoundMix::Hooks hooks;
    hooks.demand = [](void* player, int32_t change) { demandLog->push_back({ player, change }); };
    SoundMix mix(hooks);
    mix.setDevice(&device);
    TwoPlayersChannels players;
    ASSERT_TRUE(players.add(mix, data));
    int& playerA = players.a;
    int& playerB = players.b;
    SoundChannel* first = players.first;
    SoundChannel* second = players.second;
    mix.stopChannel(second);
    using Change = std::pair<void*, int32_t>;
    EXPECT_EQ(log, (std::vector<Change> { { &playerA, 1 }, { &playerB, 1 }, { &playerB, -1 } }));
    // Closing tells the first channel's player that sound stopped, opening that it plays; a channel
    // removed while the device is closed changes nothing.
    log.clear();
    mix.closeOutput();
    ASSERT_TRUE(mix.openOutput());
    mix.closeOutput();
    mix.stopChannel(first);
    EXPECT_EQ(log, (std::vector<Change> { { &playerA, -1 }, { &playerA, 1 }, { &playerA, -1 } }));
    first->release();
    second->release();
    mix.setDevice(nullptr);
    demandLog = nullptr;
}

TEST(SoundMix, FadesInAPlayersFirstChannelAndClosesForItsOnlyPlayer)
{
    std::vector<uint8_t> data(8820, 0);
    DueTimeDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    TwoPlayersChannels players;
    ASSERT_TRUE(players.add(mix, data));
    int& playerA = players.a;
    SoundChannel* first = players.first;
    SoundChannel* second = players.second;
    // Another player's channel keeps the device open.
    mix.closeIfOnlyPlayer(&playerA);
    EXPECT_TRUE(mix.isOutputOpen());
    mix.stopChannel(second);
    mix.closeIfOnlyPlayer(&playerA);
    EXPECT_FALSE(mix.isOutputOpen());
    // A loaded movie's channel passes to its root movie, the root's to none.
    int movie = 0, root = 0;
    first->ownerMovie = &movie;
    mix.reparentChannels(&movie, &root);
    EXPECT_EQ(first->ownerMovie, &root);
    mix.reparentChannels(&root, &root);
    EXPECT_EQ(first->ownerMovie, nullptr);
    // Opened again for the player, whose first channel fades in.
    first->fadeIn = false;
    mix.fadeInPlayer(&playerA);
    EXPECT_TRUE(mix.isOutputOpen());
    EXPECT_TRUE(first->fadeIn);
    mix.stopAll();
    first->release();
    second->release();
    mix.setDevice(nullptr);
}

TEST(SoundChannel, PositionCountsPlayedBuffersAndIsZeroWithoutARate)
{
    std::vector<uint8_t> data(8820, 0);
    DueTimeDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    SoundChannel* channel = rawChannel(data);
    channel->format.prepare();
    EXPECT_EQ(channel->positionMs(0), 0);
    ASSERT_TRUE(mix.addChannel(channel, 10));
    // Mixed, not yet played.
    mix.fillBuffer(0, false);
    EXPECT_EQ(channel->positionMs(50), 0);
    // The device gives the buffer back (played at 100 ms) and it is mixed again: 1024 frames at
    // 44 per millisecond, and at most 63 ms since then.
    mix.fillBuffer(0, false);
    EXPECT_EQ(channel->positionMs(100), (1024 + 22) / 44);
    EXPECT_EQ(channel->positionMs(110), (1024 + 440 + 22) / 44);
    EXPECT_EQ(channel->positionMs(1100), (1024 + 2772 + 22) / 44);
    // Buffer 1 was never played: it adds nothing when mixed the first time.
    mix.fillBuffer(1, false);
    EXPECT_EQ(channel->positionMs(100), (1024 + 22) / 44);
    // A stream that ended adds no time since its last buffer.
    channel->stream.ended = true;
    EXPECT_EQ(channel->positionMs(1100), (1024 + 22) / 44);
    // A sound whose samples per millisecond is 0 answers 0 instead of dividing by it.
    channel->format.sampleRate = 0;
    EXPECT_EQ(channel->positionMs(110), 0);
    mix.stopChannel(channel);
    EXPECT_FALSE(channel->attached);
    channel->release();
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A device whose written buffers stay in flight until the test hands them back.
class InFlightDevice final : public test::TestSoundDevice {
public:
    void prepareBuffer(SoundBufferHeader& header) override { prepared.push_back(header.index); }
    void writeBuffer(SoundBufferHeader& header) override { written.push_back(header.index); }

    std::vector<int32_t> prepared;
    std::vector<int32_t> written;
};

TEST(SoundMix, ResigningActiveQueuesEveryFreeBufferAheadInIndexOrder)
{
    InFlightDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    // Stopped output: only the flag.
    mix.resignActive();
    EXPECT_TRUE(SoundMix::applicationInactive());
    EXPECT_TRUE(device.written.empty());
    mix.becomeActive();
    EXPECT_FALSE(SoundMix::applicationInactive());

    ASSERT_TRUE(mix.openOutput());
    // Buffers 0 and 1 are the device's; the resignation makes 2 to 7. Here 0 is in flight, and
    // once made, 2 and 5 are in flight too.
    mix.fillBuffer(0, true);
    mix.resignActive();
    EXPECT_EQ(device.written, (std::vector<int32_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ(mix.bufferCount(), 8);
    mix.becomeActive();

    // Buffers 2 and 5 in flight, the others played: the six others are filled and queued in order.
    InFlightDevice second;
    SoundMix again;
    again.setDevice(&second);
    ASSERT_TRUE(again.openOutput());
    again.resignActive();
    again.becomeActive();
    // Every buffer came back but 2 and 5.
    for (int32_t i : { 0, 1, 3, 4, 6, 7 })
        again.releaseBuffer(i);
    second.written.clear();
    again.resignActive();
    EXPECT_EQ(second.written, (std::vector<int32_t> { 0, 1, 3, 4, 6, 7 }));
    again.becomeActive();
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

TEST(SoundSpectrum, GivesRawAndTransformedValuesByStretchFactor)
{
    SpectrumSnapshot silence;
    std::vector<float> out(512, 7.0f);
    for (bool fft : { false, true }) {
        computeSpectrumValues(silence, fft, 0, out.data());
        EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 512) << fft;
    }
    SpectrumSnapshot ramp;
    for (int i = 0; i < 512; ++i) {
        ramp.left[i] = int16_t(i * 64);
        ramp.right[i] = int16_t(-i * 64);
    }
    const struct {
        int32_t stretch;
        int k, index;
    } cases[] = { { 0, 3, 6 }, { 1, 200, 200 }, { 2, 5, 5 }, { 3, 7, 3 }, { 5, 255, 63 } };
    for (const auto& c : cases) {
        computeSpectrumValues(ramp, false, c.stretch, out.data());
        EXPECT_FLOAT_EQ(out[size_t(c.k)], c.index * 64 / 32768.0f) << c.stretch;
        EXPECT_FLOAT_EQ(out[size_t(256 + c.k)], -c.index * 64 / 32768.0f) << c.stretch;
    }
    // Stretch factor 3 repeats each sample twice.
    computeSpectrumValues(ramp, false, 3, out.data());
    EXPECT_EQ(out[4], out[5]);
    EXPECT_NE(out[5], out[6]);

    // A full-scale constant: bin 0 of the transform is the sum of the 512 samples, about 512.
    SpectrumSnapshot constant;
    for (int i = 0; i < 512; ++i)
        constant.left[i] = constant.right[i] = 32767;
    computeSpectrumValues(constant, true, 0, out.data());
    EXPECT_NEAR(out[0], 0.25 * std::log(512.0 * 32767 / 32768), 1e-4);
    EXPECT_NEAR(out[256], out[0], 1e-6);
    for (float v : out)
        EXPECT_GE(v, 0.0f);
}

TEST(SoundMix, SnapshotsTheMixOnceAScriptChannelWasAddedAndRecordsThePlaybackMode)
{
    BufferSinkDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    std::vector<uint8_t> data(4096 * 4);
    for (size_t i = 0; i < data.size() / 2; ++i) {
        const int16_t v = int16_t(i % 2 ? -1000 : 2000);
        data[2 * i] = uint8_t(v & 0xFF);
        data[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
    }
    SoundChannel* channel = newSoundObject(nullptr, reinterpret_cast<SecurityContext*>(0x10));
    channel->format.format = 0x3F;
    channel->format.setDirectData(data.data(), int32_t(data.size()));
    channel->format.sampleCount = 4096;
    channel->format.prepare();
    channel->scriptChannel = true;
    EXPECT_FALSE(mix.capturesSpectrum());
    ASSERT_TRUE(mix.addChannel(channel, 10));
    EXPECT_TRUE(mix.capturesSpectrum());
    mix.fillBuffer(0, false);
    EXPECT_EQ(mix.spectrum().left[0], 2000);
    EXPECT_EQ(mix.spectrum().right[511], -1000);
    EXPECT_EQ(mix.spectrum().contexts[0], reinterpret_cast<void*>(0x10));
    EXPECT_EQ(mix.spectrum().contexts[1], nullptr);
    mix.stopAll();
    channel->release();
    // A buffer no channel played clears the snapshot.
    mix.fillBuffer(1, false);
    EXPECT_EQ(mix.spectrum().left[0], 0);
    EXPECT_EQ(mix.spectrum().contexts[0], nullptr);

    EXPECT_EQ(mix.playbackMode(), 0);
    mix.setPlaybackMode(1);
    EXPECT_EQ(mix.category(), uint32_t('p' << 24 | 'l' << 16 | 'a' << 8 | 'r'));
    mix.setPlaybackMode(2);
    EXPECT_EQ(mix.category(), uint32_t('a' << 24 | 'm' << 16 | 'b' << 8 | 'i'));
    const int32_t updates = mix.routeUpdates();
    mix.setPlaybackMode(2);
    EXPECT_EQ(mix.routeUpdates(), updates);
    mix.setSpeakerphone(true);
    EXPECT_TRUE(mix.speakerphone());
    EXPECT_EQ(mix.routeUpdates(), updates + 1);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A timeline as the stream channel's refill sees it: each refill hands over the next block of
// 22,050 Hz mono 16-bit samples (block i holds the value 100 * (i + 1)), until it has none.
struct FakeStreamTimeline {
    SoundChannel* channel = nullptr;
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    int32_t refills = 0;
};

const uint8_t* blockBytes(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

int32_t refillFakeStream(void* timeline)
{
    auto* fake = static_cast<FakeStreamTimeline*>(timeline);
    ++fake->refills;
    if (fake->next >= fake->blocks.size())
        return 0;
    const std::vector<uint8_t>& bytes = fake->blocks[fake->next++];
    SoundFormat block;
    block.format = (3 << 4) | (2 << 2) | 2;
    block.sampleCount = uint32_t(bytes.size() / 2);
    block.setDataOwner(&bytes, blockBytes);
    block.setSampleData(0, int32_t(bytes.size()));
    fake->channel->decoder()->takeBlock(block, false, false);
    return 1;
}

TEST(SoundMix, AStreamChannelPlaysTheBlocksItsTimelineHandsOver)
{
    SoundMix mix;
    BufferSinkDevice sink;
    mix.setDevice(&sink);
    FakeStreamTimeline timeline;
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> bytes;
        for (int frame = 0; frame < 735; ++frame) {
            const int16_t value = int16_t(100 * (i + 1));
            bytes.push_back(uint8_t(value));
            bytes.push_back(uint8_t(uint16_t(value) >> 8));
        }
        timeline.blocks.push_back(std::move(bytes));
    }
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    timeline.channel = channel;
    channel->format.format = (3 << 4) | (2 << 2) | 2;
    channel->kind = SoundMix::kFirstOtherKind;
    channel->refillCallback = refillFakeStream;
    channel->refillTimeline = &timeline;
    channel->setDecoder(std::make_unique<StreamBlockQueue>());
    ASSERT_TRUE(mix.addChannel(channel, 10));

    // Nothing handed over yet: the stream gives nothing and keeps its place.
    mix.fillBuffer(0, false);
    EXPECT_EQ(channel->playedSamples, 0);
    // The player thread's step asks for blocks until about two rounds of buffers wait.
    mix.feedStreams();
    EXPECT_EQ(timeline.next, 3u);
    sink.samples.clear();
    for (int i = 0; i < 14; ++i) {
        mix.fillBuffer(i % 2, false);
        mix.feedStreams();
    }
    // 8 blocks of 735 frames at 22,050 Hz are 11,760 frames at 44.1 kHz, in order, in both sides.
    ASSERT_GE(sink.samples.size(), size_t(11760 * 2));
    // The first buffer rises from silence over its 1,024 frames.
    EXPECT_EQ(sink.samples[0], 0);
    EXPECT_EQ(sink.samples[2 * 512], 50);
    EXPECT_EQ(sink.samples[2 * 512 + 1], 50);
    EXPECT_EQ(sink.samples[2 * 1024], 100);
    EXPECT_EQ(sink.samples[2 * 1024 + 1], 100);
    EXPECT_EQ(sink.samples[2 * 1470 + 8], 200);
    EXPECT_EQ(sink.samples[2 * 11700], 800);
    EXPECT_EQ(sink.samples[2 * 11760 + 10], 0);
    EXPECT_EQ(timeline.next, 8u);
    mix.setDevice(nullptr);
    mix.stopAll();
    channel->release();
}

} // namespace
} // namespace tapestry

#include "runtime/media/G711.h"

namespace tapestry {
namespace {

// A timeline whose refill answers as the test says: a block of 735 frames of 22,050 Hz mono
// (block i holds 100 * (i + 1)) when one is ready, 1 without a block otherwise (a frame without
// one), 0 at its end.
struct ScriptedStream {
    SoundChannel* channel = nullptr;
    std::vector<std::vector<uint8_t>> blocks;
    size_t ready = 0;
    size_t next = 0;
    bool ended = false;
};

int32_t refillScriptedStream(void* timeline)
{
    auto* stream = static_cast<ScriptedStream*>(timeline);
    if (stream->next < stream->ready) {
        const std::vector<uint8_t>& bytes = stream->blocks[stream->next++];
        SoundFormat block;
        block.format = (3 << 4) | (2 << 2) | 2;
        block.sampleCount = uint32_t(bytes.size() / 2);
        block.setDataOwner(&bytes, blockBytes);
        block.setSampleData(0, int32_t(bytes.size()));
        stream->channel->decoder()->takeBlock(block, false, false);
        return 1;
    }
    return stream->ended ? 0 : 1;
}

struct StreamFixture {
    BufferSinkDevice sink;
    SoundMix mix;
    ScriptedStream stream;
    int player = 0;
    SoundChannel* channel = nullptr;

    StreamFixture()
    {
        mix.setDevice(&sink);
        for (int i = 0; i < 8; ++i) {
            std::vector<uint8_t> bytes;
            for (int frame = 0; frame < 735; ++frame) {
                const auto value = uint16_t(int16_t(100 * (i + 1)));
                bytes.push_back(uint8_t(value));
                bytes.push_back(uint8_t(value >> 8));
            }
            stream.blocks.push_back(std::move(bytes));
        }
        channel = newSoundObject(&player, nullptr);
        stream.channel = channel;
        // The head's block length: 735 frames.
        channel->format.format = (3 << 4) | (2 << 2) | 2;
        channel->format.sampleCount = 735;
        channel->format.prepare();
        channel->kind = SoundMix::kFirstOtherKind;
        channel->fadeIn = false;
        channel->refillCallback = refillScriptedStream;
        channel->refillTimeline = &stream;
        channel->setDecoder(std::make_unique<StreamBlockQueue>());
    }
    ~StreamFixture()
    {
        mix.setDevice(nullptr);
        mix.stopAll();
        for (SoundChannel* c : mix.takeCompletions(&player))
            c->release();
        channel->release();
    }
    void feed(size_t ready)
    {
        stream.ready = ready;
        mix.feedStreams();
    }
    // The left sample of 44.1 kHz frame i of what the sink got since the last clear.
    int16_t left(size_t frame) const { return sink.samples.at(2 * frame); }
};

TEST(SoundMixStreams, APullThatFindsNothingPlaysASilenceBlockFromTheRetryBudget)
{
    StreamFixture f;
    ASSERT_TRUE(f.mix.addChannel(f.channel, 10));
    // 735 / 22 samples per millisecond + 8.
    EXPECT_EQ(f.channel->stream.retries, 735 / 22 + 8);
    // Before the first block the stream waits for its start and spends nothing.
    f.mix.fillBuffer(0, false);
    EXPECT_EQ(f.channel->stream.retries, 735 / 22 + 8);
    EXPECT_FALSE(f.channel->stream.started);
    f.sink.samples.clear();

    // Two blocks (2,940 frames at 44.1 kHz) are there, then the timeline answers 1 without a block (a
    // frame without one): a silence entry. The third buffer's pull takes it, spends a retry and the
    // next 735 frames (1,470 at 44.1 kHz) are silence, then the third block plays.
    f.feed(2);
    for (int i = 0; i < 4; ++i)
        f.mix.fillBuffer(i % 2, false);
    // Decoding set the budget to 32; the pull that found nothing spent one.
    EXPECT_EQ(f.channel->stream.retries, StreamBlockState::kRetriesAfterSamples - 1);
    EXPECT_TRUE(f.channel->stream.silence);
    f.feed(3);
    for (int i = 0; i < 3; ++i)
        f.mix.fillBuffer(i % 2, false);
    EXPECT_EQ(f.left(100), 100);
    EXPECT_EQ(f.left(2000), 200);
    EXPECT_EQ(f.left(2950), 0);
    EXPECT_EQ(f.left(2940 + 1400), 0);
    EXPECT_EQ(f.left(2940 + 1470 + 4), 300);
    // Only decoded samples count as played: the silence block does not.
    int64_t counted = f.channel->completedSamples;
    for (int64_t samples : f.channel->bufferSamples)
        counted += samples;
    EXPECT_LT(counted, 7 * 1024);

    // With the budget spent (32 silence entries in a row), a silence entry plays no silence: the
    // buffer's fill stops there, and the next block plays from the start of a buffer.
    for (int i = 0; i < 60; ++i) {
        f.mix.fillBuffer(i % 2, false);
        f.mix.feedStreams();
    }
    EXPECT_LE(f.channel->stream.retries, 0);
    EXPECT_EQ(f.channel->stream.samplesLeft, 0);
    f.feed(4);
    bool played = false;
    for (int i = 0; i < 5 && !played; ++i) {
        f.sink.samples.clear();
        f.mix.fillBuffer(i % 2, false);
        played = f.left(4) == 400;
        f.mix.feedStreams();
    }
    EXPECT_TRUE(played);
    EXPECT_EQ(f.channel->stream.retries, StreamBlockState::kRetriesAfterSamples);
}

TEST(SoundMixStreams, AnEndedStreamDrainsAndAStopOfStreamingCompletesIt)
{
    StreamFixture f;
    ASSERT_TRUE(f.mix.addChannel(f.channel, 10));
    f.stream.ended = true;
    f.feed(1);
    // The block plays, then the pull finds the end: the stream ended, and a buffer that comes back
    // without samples of it marks it drained.
    f.mix.fillBuffer(0, false);
    EXPECT_FALSE(f.channel->stream.ended);
    f.mix.fillBuffer(1, false);
    EXPECT_TRUE(f.channel->stream.ended);
    EXPECT_FALSE(f.channel->stream.drained);
    f.mix.fillBuffer(0, false);
    f.mix.fillBuffer(1, false);
    EXPECT_FALSE(f.channel->stream.drained);
    f.mix.fillBuffer(0, false);
    EXPECT_TRUE(f.channel->stream.drained);
    EXPECT_FALSE(f.channel->stopped);
    // A block handed over later starts it again.
    f.feed(2);
    f.mix.fillBuffer(0, false);
    EXPECT_FALSE(f.channel->stream.ended);
    EXPECT_FALSE(f.channel->stream.drained);

    // The owner movie stops streaming: the channel ends at its next buffer and, since an older-model
    // object hears of it, waits in the completion list.
    int target = 0;
    f.channel->target = &target;
    f.channel->ownerStoppedStreaming = true;
    f.mix.fillBuffer(1, false);
    EXPECT_TRUE(f.channel->stopped);
    EXPECT_TRUE(f.channel->completionPending);
    f.mix.removeStoppedChannels();
    std::vector<SoundChannel*> done = f.mix.takeCompletions(&f.player);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], f.channel);
    done[0]->release();
}

// A stream started at frame 3 of its timeline (735 frames of 22.05 kHz a frame) is at frame 3 before
// it plays; each played buffer moves it on, to frame 5 after its two blocks, and it drains once a
// buffer without its samples came back.
TEST(SoundMixStreams, AStreamsPositionCountsItsTimelinesFramesFromItsStartUntilItDrains)
{
    StreamFixture f;
    f.channel->startSample = 3 * (735 << 1);
    EXPECT_FALSE(f.mix.streamPlayback(*f.channel, 735).attached);
    ASSERT_TRUE(f.mix.addChannel(f.channel, 10));
    f.mix.fillBuffer(0, false);
    SoundMix::StreamPlayback playback = f.mix.streamPlayback(*f.channel, 735);
    EXPECT_TRUE(playback.attached);
    EXPECT_EQ(playback.frames, 3);
    // A divisor of 0 (a stream without samples per frame) answers 0.
    EXPECT_EQ(f.mix.streamPlayback(*f.channel, 0).frames, 0);

    f.stream.ended = true;
    f.feed(2);
    // 2,940 samples at 44.1 kHz: buffers of 1,024, 1,024 and 892 (whose pull finds the end); each
    // counts once the device gave it back (the next fill of its index).
    struct Step {
        int32_t buffer;
        int32_t frames;
        bool ended;
        bool drained;
    };
    const Step steps[] = {
        { 1, 3, false, false },
        { 0, 4, true, false },
        { 1, 4, true, false },
        { 0, 5, true, false },
        { 1, 5, true, true },
    };
    f.mix.fillBuffer(0, false);
    for (const Step& step : steps) {
        f.mix.fillBuffer(step.buffer, false);
        playback = f.mix.streamPlayback(*f.channel, 735);
        EXPECT_EQ(playback.frames, step.frames) << &step - steps;
        EXPECT_EQ(playback.ended, step.ended) << &step - steps;
        EXPECT_EQ(playback.drained, step.drained) << &step - steps;
        EXPECT_FALSE(playback.stopped);
    }
    // Its position in milliseconds counts only what played.
    EXPECT_EQ(f.channel->positionMs(0), (2940 / 2 + 11) / 22);
    f.mix.stopChannel(f.channel);
    EXPECT_FALSE(f.mix.streamPlayback(*f.channel, 735).attached);
}

TEST(SoundMixStreams, AMutedPlayersStreamPlaysOnInSilence)
{
    StreamFixture f;
    f.mix.setPlayerMuted(&f.player, true);
    ASSERT_TRUE(f.mix.addChannel(f.channel, 10));
    EXPECT_TRUE(f.channel->playerMuted);
    f.feed(3);
    f.sink.samples.clear();
    for (int i = 0; i < 2; ++i)
        f.mix.fillBuffer(i % 2, false);
    EXPECT_TRUE(std::all_of(f.sink.samples.begin(), f.sink.samples.end(), [](int16_t s) { return s == 0; }));
    f.mix.setPlayerMuted(&f.player, false);
    f.sink.samples.clear();
    f.mix.fillBuffer(0, false);
    // 2,048 frames at 44.1 kHz were used while muted: the second block plays on (its first frame
    // leans on the muted buffer's last).
    EXPECT_EQ(f.left(0), 100);
    EXPECT_EQ(f.left(2), 200);
}

// A G.711 sound decodes at 8,000 frames a second whatever its rate bits say: 1,200 frames of a
// 500 Hz tone last 150 ms, 6,615 frames at 44.1 kHz (as 5.5 kHz it would have lasted 9,600).
TEST(SoundMix, AVoiceCodecSoundIsConvertedFromItsOwnRate)
{
    std::vector<uint8_t> data(1200);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = linearToULaw(int16_t(12000 * std::sin(2 * M_PI * 500 * double(i) / 8000)));
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    SoundChannel* channel = rawChannel(data);
    channel->format.format = 0x80 | 2;
    channel->format.sampleCount = uint32_t(data.size());
    ASSERT_TRUE(mix.addChannel(channel, 10));
    ASSERT_NE(channel->conversion, nullptr);
    for (int i = 0; i < 12 && !channel->stopped; ++i)
        mix.fillBuffer(i % 2, false);
    EXPECT_TRUE(channel->stopped);
    // The tone's extent and its sign changes, counted with a hysteresis of 2,000 (the decoder is
    // asked for the same count each time, so its loss concealment does not start again between).
    size_t first = 0, last = 0;
    int crossings = 0, sign = 0;
    for (size_t frame = 0; frame < sink.samples.size() / 2; ++frame) {
        const int16_t value = sink.samples[2 * frame];
        EXPECT_EQ(value, sink.samples[2 * frame + 1]);
        if (std::abs(value) < 2000)
            continue;
        first = first ? first : frame;
        last = frame;
        const int now = value < 0 ? -1 : 1;
        crossings += sign && now != sign;
        sign = now;
    }
    // Less the 30 frames of history that the decoder's loss concealment holds back when it starts
    // (the first step) and starts again (the last, shorter step): 1,140 frames, 142.5 half periods.
    EXPECT_NEAR(double(last - first), 6615 - 30 * 44100 / 8000, 40);
    EXPECT_NEAR(crossings, 142, 2);
    mix.setDevice(nullptr);
    channel->release();
}

// A channel of a kind above 9 folds its buffer counts into its total when it leaves, and counts each
// loop from 0.
TEST(SoundMix, ChannelsOfKindsAbove9FoldTheirCountsAndRestartThemOnALoop)
{
    std::vector<uint8_t> data(2 * 1500, 0);
    BufferSinkDevice sink;
    SoundMix mix;
    mix.setDevice(&sink);
    SoundChannel* folding = rawChannel(data);
    SoundChannel* plain = rawChannel(data);
    folding->kind = 10;
    plain->kind = 9;
    ASSERT_TRUE(mix.addChannel(folding, 10));
    ASSERT_TRUE(mix.addChannel(plain, 10));
    mix.fillBuffer(0, false);
    mix.stopAll();
    EXPECT_EQ(folding->completedSamples, 1024);
    EXPECT_EQ(folding->bufferSamples[0], 0);
    EXPECT_EQ(plain->completedSamples, 0);
    EXPECT_EQ(plain->bufferSamples[0], 1024);

    SoundChannel* looping = rawChannel(data);
    looping->kind = 10;
    looping->loopCount = 2;
    ASSERT_TRUE(mix.addChannel(looping, 10));
    // The first pass ends within the second buffer: the second pass counts from there.
    mix.fillBuffer(0, false);
    mix.fillBuffer(1, false);
    EXPECT_EQ(looping->completedSamples, 0);
    EXPECT_EQ(looping->bufferSamples[0], 0);
    EXPECT_EQ(looping->bufferSamples[1], 1024);
    mix.setDevice(nullptr);
    mix.stopAll();
    for (SoundChannel* c : { folding, plain, looping })
        c->release();
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A clip at volume 50 inside a parent that sends its left side to both: the display tree as the
// transform hook reads it, the object first.
int32_t clipAndParentTransforms(const void* display, soundmixing::SoundTransform* out, int32_t capacity)
{
    if (!display || capacity < 2)
        return 0;
    out[0] = { 50, 100, 0, 0, 100 };
    out[1] = { 100, 100, 0, 100, 0 };
    return 2;
}

TEST(SoundMix, ASoundOfADisplayObjectTakesItsAncestorsTransformsThenThePlayers)
{
    // Stereo 16-bit frames: left 8000, right 2000.
    std::vector<uint8_t> data;
    for (int frame = 0; frame < 4096; ++frame) {
        for (const int16_t value : { int16_t(8000), int16_t(2000) }) {
            data.push_back(uint8_t(uint16_t(value)));
            data.push_back(uint8_t(uint16_t(value) >> 8));
        }
    }
    BufferSinkDevice sink;
    SoundMix::Hooks hooks;
    hooks.displayTransforms = clipAndParentTransforms;
    SoundMix mix(hooks);
    mix.setDevice(&sink);
    SoundChannel* channel = rawChannel(data);
    channel->format.format = (3 << 2) | 3;
    channel->format.sampleCount = 4096;
    // Its own transform is not used once it belongs to a display object; the player's halves it.
    channel->transform = { 0, 100, 0, 0, 100 };
    channel->hasTransform = true;
    const int32_t global[5] = { 50, 100, 0, 0, 100 };
    channel->globalTransform = global;
    int clip = 0;
    channel->ownerDisplay = &clip;
    ASSERT_TRUE(mix.addChannel(channel, 10));

    // Before the player thread's step the display transform is the identity.
    mix.fillBuffer(0, false);
    EXPECT_EQ(sink.samples[0], 4000);
    EXPECT_EQ(sink.samples[1], 1000);
    mix.refreshDisplayTransforms();
    sink.samples.clear();
    mix.fillBuffer(1, false);
    // Volume 50 x 50 / 100 = 25; the parent puts the left into both sides.
    EXPECT_EQ(channel->displayTransform.volume, 50);
    EXPECT_EQ(sink.samples[0], 8000 * 25 / 100);
    EXPECT_EQ(sink.samples[1], 8000 * 25 / 100);
    // The object's own transform kept by the player (a button's) comes first: volume 40 more.
    const int32_t button[5] = { 40, 100, 0, 0, 100 };
    channel->ownerTransform = button;
    sink.samples.clear();
    mix.fillBuffer(0, false);
    EXPECT_EQ(sink.samples[0], 8000 * 10 / 100);
    EXPECT_EQ(sink.samples[1], 8000 * 10 / 100);
    // The clip goes: its sound keeps no link and is not handed to the hook again; it plays with its
    // own transform, the button's and the player's (40 x 50 / 100 = 20, the left and right kept).
    int other = 0;
    mix.forgetDisplay(&other);
    EXPECT_EQ(channel->ownerDisplay, &clip);
    mix.forgetDisplay(&clip);
    EXPECT_EQ(channel->ownerDisplay, nullptr);
    EXPECT_TRUE(channel->displayTransform.isIdentity());
    mix.refreshDisplayTransforms();
    EXPECT_TRUE(channel->displayTransform.isIdentity());
    channel->hasTransform = false;
    sink.samples.clear();
    mix.fillBuffer(1, false);
    EXPECT_EQ(sink.samples[0], 8000 * 20 / 100);
    EXPECT_EQ(sink.samples[1], 2000 * 20 / 100);
    mix.setDevice(nullptr);
    mix.stopAll();
    channel->release();
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A pulled source of 44.1 kHz 16-bit stereo ones, on a clock the test moves.
class CountingPulledSource final : public SoundSource {
public:
    uint8_t formatBits() const override { return 0x0F; }
    uint32_t fill(uint8_t* destination, uint32_t frames) override
    {
        std::fill_n(reinterpret_cast<int16_t*>(destination), frames * 2, int16_t(1));
        return frames;
    }
    int64_t clockMs() const override { return now; }
    int64_t now = -1;
    int32_t starts = 0;

protected:
    void onStart() override { ++starts; }
};

TEST(SoundMixPulled, AddingAChannelStartsItsSourceWithTheChannelAndItsFormat)
{
    BufferSinkDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->kind = SoundMix::kFirstOtherKind;
    channel->format.format = 0x0F;
    auto source = std::make_unique<CountingPulledSource>();
    CountingPulledSource* pulled = source.get();
    channel->source = std::move(source);
    EXPECT_EQ(pulled->channel(), nullptr);
    EXPECT_EQ(pulled->format(), nullptr);
    // A refused channel's source is not started.
    mix.setRefusesChannels(true);
    EXPECT_FALSE(mix.addChannel(channel, 10));
    EXPECT_EQ(pulled->starts, 0);
    mix.setRefusesChannels(false);
    channel->stopped = false;
    ASSERT_TRUE(mix.addChannel(channel, 10));
    EXPECT_EQ(pulled->starts, 1);
    EXPECT_EQ(pulled->channel(), channel);
    EXPECT_EQ(pulled->format(), &channel->format);
    mix.stopChannel(channel);
    channel->release();
    mix.setDevice(nullptr);
}

TEST(SoundMixPulled, ABudgetPlayedAsksTheResetCallbackAndPullsAreTimed)
{
    BufferSinkDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    struct Answer {
        int32_t value;
        int32_t calls = 0;
    };
    for (int32_t answer : { 1, 0 }) {
        Answer reply { answer };
        SoundChannel* channel = newSoundObject(nullptr, nullptr);
        channel->kind = SoundMix::kFirstOtherKind;
        auto source = std::make_unique<CountingPulledSource>();
        CountingPulledSource* pulled = source.get();
        channel->source = std::move(source);
        channel->sampleBudget = 1500;
        channel->resetOwner = &reply;
        channel->resetCallback = [](SoundChannel& c, void* owner) {
            auto* r = static_cast<Answer*>(owner);
            ++r->calls;
            c.sampleBudget = 1500;
            return r->value;
        };
        ASSERT_TRUE(mix.addChannel(channel, 10));
        // A source without a clock notes no pull times.
        mix.fillBuffer(0, false);
        EXPECT_EQ(channel->clockSamples.load(), 1024);
        EXPECT_EQ(channel->pullTimeMs[0].load(), channel->pullTimeMs[1].load());
        EXPECT_EQ(reply.calls, 0);
        pulled->now = 500;
        mix.fillBuffer(1, false);
        EXPECT_EQ(channel->pullTimeMs[0].load(), 500);
        EXPECT_EQ(channel->pullTimeMs[1].load(), 0);
        EXPECT_EQ(reply.calls, 1) << "1,500 samples played";
        EXPECT_EQ(channel->stopped, answer != 1);
        EXPECT_EQ(channel->finished.load(), answer != 1);
        mix.stopChannel(channel);
        channel->release();
    }
    // Without a reset callback a pulled channel has no budget.
    SoundChannel* channel = newSoundObject(nullptr, nullptr);
    channel->kind = SoundMix::kFirstOtherKind;
    channel->source = std::make_unique<CountingPulledSource>();
    channel->sampleBudget = 10;
    ASSERT_TRUE(mix.addChannel(channel, 10));
    mix.fillBuffer(0, false);
    mix.fillBuffer(1, false);
    EXPECT_FALSE(channel->stopped);
    mix.stopChannel(channel);
    channel->release();
    mix.setDevice(nullptr);
}

} // namespace
} // namespace tapestry

namespace tapestry {
namespace {

// A pulled source of a 200 Hz tone (44.1 kHz 16-bit stereo) that counts the frames it gave.
class TonePulledSource final : public SoundSource {
public:
    uint8_t formatBits() const override { return 0x0F; }
    uint32_t fill(uint8_t* destination, uint32_t frames) override
    {
        auto* out = reinterpret_cast<int16_t*>(destination);
        for (uint32_t i = 0; i < frames; ++i) {
            const auto value = int16_t(std::lround(8000 * std::sin(2 * M_PI * 200 * double(given + i) / 44100)));
            out[2 * i] = out[2 * i + 1] = value;
        }
        given += frames;
        return frames;
    }
    int64_t given = 0;
};

TEST(SoundMixPulled, ACatchUpIntervalPlaysTheSourceFasterWithoutGaps)
{
    constexpr int32_t kBuffers = 400;
    struct Case {
        int32_t interval;
        double speed;
    } cases[] = { { 0, 1.0 }, { 16, 16.0 / 15 }, { 32, 32.0 / 31 }, { 64, 64.0 / 63 } };
    for (const Case& c : cases) {
        BufferSinkDevice device;
        SoundMix mix;
        mix.setDevice(&device);
        SoundChannel* channel = newSoundObject(nullptr, nullptr);
        channel->kind = SoundMix::kFirstOtherKind;
        auto source = std::make_unique<TonePulledSource>();
        TonePulledSource* tone = source.get();
        channel->source = std::move(source);
        EXPECT_FALSE(channel->ensureRateChange(0x0D)) << "8-bit sound has no rate-change state";
        ASSERT_TRUE(channel->ensureRateChange(0x0F));
        channel->catchUpInterval = c.interval;
        ASSERT_TRUE(mix.addChannel(channel, 10));
        for (int32_t i = 0; i < kBuffers; ++i)
            mix.fillBuffer(i & 1, false);
        const double played = double(kBuffers) * BufferSinkDevice::kFrames;
        const double held = channel->rateChange()->heldFrames;
        // The frames still in the filter (a block waiting, the sound carried) are within 4,000.
        EXPECT_NEAR((double(tone->given) - held) / played, c.speed, 0.01) << c.interval;
        // Every buffer is sound: no run of silence longer than the tone's own zero crossings.
        int32_t quiet = 0;
        int32_t longest = 0;
        for (size_t i = 0; i < device.samples.size(); i += 2) {
            quiet = std::abs(device.samples[i]) < 200 ? quiet + 1 : 0;
            longest = std::max(longest, quiet);
        }
        EXPECT_LT(longest, 10) << c.interval;
        // Once the interval goes the sound plays at its own speed again.
        channel->catchUpInterval = 0;
        const int64_t before = tone->given;
        for (int32_t i = 0; i < kBuffers; ++i)
            mix.fillBuffer(i & 1, false);
        EXPECT_NEAR(double(tone->given - before) / played, 1.0, 0.01) << c.interval;
        mix.stopChannel(channel);
        channel->release();
        mix.setDevice(nullptr);
    }
}

} // namespace
} // namespace tapestry

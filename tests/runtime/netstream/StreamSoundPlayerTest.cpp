/*
 * Drives the stream sound player from encoded message to audible sample. Messages built from a
 * format byte and a payload go in through submit, and the tests read back what the test host
 * logged: queued buffers, starts, stops and outputs made. Uncompressed and converted sound is
 * queued as whole buffers, while speech the output takes natively goes through a jitter buffer
 * that is pulled frame by frame. Later tests put a real mixer and a sink behind the player, check
 * the time compressor and the delay estimator alone, and run submitting, mixing and pausing on
 * separate threads. A host has to be declared before its players, because they refer to it until
 * they are destroyed.
 */
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/media/SpeakerManager.h"
#include "runtime/media/TimeCompressor.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"
#include "tests/runtime/netstream/StreamSoundTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tapestry::soundtest {
namespace {

// Reads the queued bytes as 16-bit samples. The index counts samples, not frames, so in a stereo
// buffer frame n starts at index 2n.
int16_t sampleAt(const StreamSoundBuffer* buffer, int32_t i)
{
    return reinterpret_cast<const int16_t*>(buffer->data.data())[i];
}

TEST(StreamSoundPlayer, SpeechBecomesMonoPcmAtARateTheOutputPlays)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t frames;
        int32_t rate;
    };
    // Blocks are converted one at a time and each result is rounded down. A Nellymoser block of
    // 256 samples at 8,000 Hz becomes 256 * 11025 / 8000 = 352.8, so 352, and two blocks give 704
    // rather than 705. A Speex frame of 320 samples at 16,000 Hz becomes exactly 441, and 160
    // mu-law samples become 220.
    const std::vector<Case> cases = {
        // Two 64-byte blocks and one byte left over: 512 decoded, 704 played.
        { "nellymoser 8 kHz", message(0x52, std::vector<uint8_t>(128, 0x5A)), 704, 11025 },
        { "nellymoser 16 kHz", message(0x42, std::vector<uint8_t>(64, 0x33)), 352, 22050 },
        { "speex", message(0xB2, speexPayload(1)), 441, 22050 },
        { "g.711 mu-law", message(0x82, std::vector<uint8_t>(160, 0x7F)), 220, 11025 },
    };
    for (const Case& c : cases) {
        TestHost host;
        // With native speech off the player has to decode and resample before queueing. Left on,
        // speech would take the jitter buffer path and nothing would be there to inspect in the
        // queue.
        host.native = false;
        StreamSoundPlayer player(host, nullptr);
        fixTarget(player, 10000);
        const int32_t ms = submitBytes(player, c.bytes, 0);
        ASSERT_EQ(host.log.queued.size(), 1u) << c.name;
        const StreamSoundBuffer* buffer = host.log.queued[0];
        EXPECT_EQ(buffer->frames(), c.frames) << c.name;
        EXPECT_EQ(buffer->sampleRate, c.rate) << c.name;
        EXPECT_EQ(buffer->channels, 1) << c.name;
        // Submit returns whole milliseconds, rounded down: 704 frames at 11,025 Hz are 63.85 ms
        // and count as 63.
        EXPECT_EQ(ms, c.frames * 1000 / c.rate) << c.name;
        EXPECT_EQ(player.bufferedMs(), ms) << c.name;
        // In the FLV audio tag layout 0x06 and 0x0A are uncompressed 16-bit mono at 11,025 and
        // 22,050 Hz, so the format names what is queued and not the codec that arrived.
        EXPECT_EQ(player.format(), c.rate == 11025 ? 0x06 : 0x0A) << c.name;
        EXPECT_FALSE(player.usesJitterBuffer()) << c.name;
    }
}

TEST(StreamSoundPlayer, ConvertedSpeexKeepsTheDecodedSignal)
{
    TestHost host;
    host.native = false;
    StreamSoundPlayer player(host, nullptr);
    fixTarget(player, 10000);
    submitBytes(player, message(0xB2, speexPayload(2)), 0);
    ASSERT_EQ(host.log.queued.size(), 1u);
    const StreamSoundBuffer* buffer = host.log.queued[0];
    // Two Speex frames of 441 converted samples each. The count alone would also pass for silence,
    // which is why the peak is checked as well.
    ASSERT_EQ(buffer->frames(), 882);
    int32_t peak = 0;
    for (int32_t i = 0; i < buffer->frames(); ++i)
        peak = std::max<int32_t>(peak, std::abs(sampleAt(buffer, i)));
    EXPECT_GT(peak, 2000);
}

// The strength is a divisor: at 16 about one frame in sixteen is cut, at 128 one in 128, and 0
// leaves the message whole. It is chosen by how far the buffered length exceeds the 1,000 ms
// target, so 1,150 ms is still tolerated, 1,250 ms is cut lightly and 2,300 ms strongly.
TEST(StreamSoundPlayer, CompressesTimeByTheBufferedLengthAgainstTheTarget)
{
    struct Case {
        int32_t bufferedMs;
        int32_t frames;
        int32_t strength;
    };
    // 16-bit mono at 5,512 Hz: frames that make whole milliseconds.
    const Case cases[] = { { 2300, 12678, 16 }, { 1250, 6890, 128 }, { 1150, 6339, 0 } };
    for (const Case& c : cases) {
        TestHost host;
        StreamSoundPlayer player(host, nullptr);
        fixTarget(player, 1000);
        submitBytes(player, pcmMessage(0x02, tone(c.frames, 5512)), 0);
        ASSERT_EQ(player.bufferedMs(), c.bufferedMs);
        // The strength comes from what was buffered before the message. The first one meets an
        // empty queue and is left whole, even when it is itself longer than the target.
        EXPECT_EQ(player.lastCompressionStrength(), 0);
        submitBytes(player, pcmMessage(0x02, tone(5512, 5512)), uint32_t(c.bufferedMs));
        EXPECT_EQ(player.lastCompressionStrength(), c.strength) << c.bufferedMs;
        ASSERT_EQ(host.log.queued.size(), 2u);
        const int32_t frames = host.log.queued[1]->frames();
        if (c.strength == 16) {
            // 5512 / 16 is 344, so about 5,168 frames should remain. The margin of 80 is there
            // because the compressor removes whole periods of the tone and cannot hit the share
            // exactly.
            EXPECT_LT(frames, 5512 - 5512 / 16 + 80);
            EXPECT_GT(frames, 5512 - 5512 / 16 - 80);
        } else if (c.strength == 128) {
            EXPECT_LT(frames, 5512);
            EXPECT_GT(frames, 5512 - 5512 / 128 - 80);
        } else {
            EXPECT_EQ(frames, 5512);
        }
    }
}

// An empty message stands for the end of the stream. It starts an output that is still waiting
// with sound in it, since no further message could bring the buffer up to the target.
TEST(StreamSoundPlayer, StartsOnceTheTargetIsBufferedOrTheStreamEnds)
{
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    fixTarget(player, 1000);
    EXPECT_TRUE(player.waiting());
    EXPECT_TRUE(player.ended());
    // The end with nothing buffered starts nothing.
    EXPECT_EQ(submitBytes(player, {}, 0), 0);
    EXPECT_EQ(host.log.starts, 0);
    submitBytes(player, pcmMessage(0x0E, tone(8820, 44100)), 0);
    // 8,820 frames at 44,100 Hz are 200 ms, well under the 1,000 ms target, so the output has been
    // primed but not started.
    EXPECT_EQ(player.bufferedMs(), 200);
    EXPECT_FALSE(player.ended());
    EXPECT_TRUE(player.hasAudio());
    EXPECT_TRUE(player.waiting());
    EXPECT_EQ(host.log.primes, 1);
    EXPECT_EQ(host.log.starts, 0);
    EXPECT_EQ(submitBytes(player, {}, 200), 0);
    EXPECT_EQ(host.log.starts, 1);
    EXPECT_FALSE(player.waiting());
    EXPECT_TRUE(player.ended());
    EXPECT_FALSE(player.hasAudio());

    // Reaching the target starts a waiting output too.
    TestHost second;
    StreamSoundPlayer other(second, nullptr);
    fixTarget(other, 100);
    // 2,205 frames are 50 ms: the first message leaves the buffer at half the target of 100 ms and
    // the second reaches it exactly, which is enough to start.
    submitBytes(other, pcmMessage(0x0E, tone(2205, 44100)), 0);
    EXPECT_EQ(second.log.starts, 0);
    submitBytes(other, pcmMessage(0x0E, tone(2205, 44100)), 50);
    EXPECT_EQ(second.log.starts, 1);
    EXPECT_FALSE(other.waiting());
}

TEST(StreamSoundPlayer, PlayedBuffersMoveThePlayheadAndAnEmptyBufferWaitsAgain)
{
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    fixTarget(player, 100);
    submitBytes(player, pcmMessage(0x0E, tone(4410, 44100)), 5000);
    submitBytes(player, pcmMessage(0x0E, tone(4410, 44100)), 5100);
    ASSERT_EQ(host.log.queued.size(), 2u);
    EXPECT_FALSE(player.waiting());
    // The test plays the output's part here by reporting each buffer as finished, in the order
    // they were queued.
    player.bufferPlayed(*host.log.queued[0]);
    EXPECT_EQ(player.bufferedMs(), 100);
    host.now += 30;
    // The playhead is the end of the last played buffer, 5000 + 100, plus the 30 ms the host clock
    // has moved since then.
    EXPECT_EQ(player.playheadPosition(), 5130);
    player.bufferPlayed(*host.log.queued[1]);
    EXPECT_EQ(player.bufferedMs(), 0);
    EXPECT_TRUE(player.waiting());
    // Once the queue is empty the playhead rests at the end of the last buffer, 5100 + 100. The 30
    // ms of clock time are not added again.
    EXPECT_EQ(player.playheadPosition(), 5200);
}

// The upper bound is the target plus 2,000 ms. Reaching it sets a debt of 2,000 ms that is paid in
// dropped messages, so the delay falls in one step instead of hovering at the bound.
TEST(StreamSoundPlayer, OverflowDropsAudioUntilTheSkipIsSpent)
{
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    fixTarget(player, 1000);
    ASSERT_EQ(player.delayEstimator().upperBound(), 3000);
    // 3 s buffered in 1 s messages (compressed on the way, so a fourth is needed).
    uint32_t t = 0;
    while (player.bufferedMs() < 3000) {
        submitBytes(player, pcmMessage(0x02, tone(5512, 5512)), t);
        t += 1000;
    }
    const size_t queued = host.log.queued.size();
    // At the bound: this message is dropped and 2 s less its own length are to be dropped.
    submitBytes(player, pcmMessage(0x02, tone(2756, 5512)), t);
    // 2,756 frames at 5,512 Hz are 500 ms. The message that trips the bound pays for itself, and
    // the next three bring the remaining 1,500 ms to 0.
    EXPECT_EQ(player.skipMs(), 2000 - 500);
    for (int i = 0; i < 3; ++i)
        submitBytes(player, pcmMessage(0x02, tone(2756, 5512)), t += 500);
    EXPECT_EQ(player.skipMs(), 0);
    // The message that brings the debt to zero is dropped too, so the queue has not grown during
    // the skip.
    EXPECT_EQ(host.log.queued.size(), queued);
    player.stop(true);
    submitBytes(player, pcmMessage(0x02, tone(2756, 5512)), t += 500);
    // The stop emptied the queue, so only the new message is in it. With nothing buffered and no
    // debt left it is accepted at once.
    EXPECT_EQ(host.log.queued.size(), 1u);
}

// A change of speech codec cannot continue in the old jitter buffer, because frame length and
// sample rate differ. The player stops the output, discards what is held and makes a new buffer,
// which the counter shows.
TEST(StreamSoundPlayer, SpeexThenG711FlushesAndMakesTheJitterBufferAgain)
{
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    EXPECT_EQ(player.jitterBuffersMade(), 1);
    EXPECT_EQ(player.jitterStepMs(), 20);
    submitBytes(player, message(0xB2, speexPayload(2)), 0);
    submitBytes(player, message(0xB2, speexPayload(2, 2)), 40);
    EXPECT_EQ(player.format(), 0xB2);
    EXPECT_TRUE(player.usesJitterBuffer());
    EXPECT_EQ(host.log.starts, 1);
    EXPECT_FALSE(player.waiting());
    EXPECT_EQ(player.jitterBuffersMade(), 1);
    StreamSoundBuffer frame;
    // The caller supplies the room and the player fills it. A Speex frame needs 320 samples, or
    // 640 bytes, so 4,096 is ample.
    frame.data.assign(4096, 0);
    EXPECT_EQ(player.fillFromJitterBuffer(frame), 320);
    EXPECT_EQ(frame.sampleRate, 16000);
    EXPECT_EQ(player.bufferedMs(), 20);
    const int stopsBefore = host.log.stops;
    submitBytes(player, message(0x72, std::vector<uint8_t>(160, 0xD5)), 80);
    EXPECT_EQ(player.format(), 0x72);
    EXPECT_EQ(player.bufferedMs(), 0);
    EXPECT_EQ(host.log.stops, stopsBefore + 1);
    EXPECT_EQ(player.jitterBuffersMade(), 2);
    // The step is still 20 here although the G.711 frames pulled next are 80 samples at 8,000 Hz,
    // which is 10 ms. The shorter step shows up with the buffer made at the next codec change.
    EXPECT_EQ(player.jitterStepMs(), 20);
    EXPECT_EQ(player.fillFromJitterBuffer(frame), 80);
    EXPECT_EQ(frame.sampleRate, 8000);
    // And back to Speex: a 10 ms step.
    submitBytes(player, message(0xB2, speexPayload(2)), 100);
    EXPECT_EQ(player.jitterBuffersMade(), 3);
    EXPECT_EQ(player.jitterStepMs(), 10);
}

TEST(StreamSoundPlayer, TheJitterPathConcealsFiveMissingFramesThenGivesNothing)
{
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    submitBytes(player, message(0xB2, speexPayload(2)), 0);
    StreamSoundBuffer frame;
    frame.data.assign(4096, 0);
    std::vector<int32_t> got;
    for (int i = 0; i < 9; ++i)
        got.push_back(player.fillFromJitterBuffer(frame));
    // The packet's two frames, five concealed, then nothing.
    EXPECT_EQ(got, (std::vector<int32_t> { 320, 320, 320, 320, 320, 320, 320, 0, 0 }));
    StreamSoundBuffer small;
    small.data.assign(100, 0);
    // 100 bytes cannot hold a frame of 640. That is reported as -1, distinct from the 0 that means
    // there is nothing to play.
    EXPECT_EQ(player.fillFromJitterBuffer(small), -1);
}

// The refusal costs the message that met it, which returns 0. Conversion then stays on even after
// the output is ready again: the second message arrives as 704 resampled frames, not as native
// speech.
TEST(StreamSoundPlayer, AnOutputThatRefusesSpeechTurnsConversionOnForGood)
{
    TestHost host;
    host.log.ready = false;
    StreamSoundPlayer player(host, nullptr);
    EXPECT_TRUE(player.nativeSpeech());
    EXPECT_EQ(submitBytes(player, message(0x52, std::vector<uint8_t>(128, 1)), 0), 0);
    EXPECT_FALSE(player.nativeSpeech());
    EXPECT_TRUE(player.ended());
    host.log.ready = true;
    fixTarget(player, 10000);
    submitBytes(player, message(0x52, std::vector<uint8_t>(128, 1)), 20);
    ASSERT_EQ(host.log.queued.size(), 1u);
    EXPECT_EQ(host.log.queued[0]->frames(), 704);
}

TEST(StreamSoundPlayer, DisabledOutputAndDroppedMessagesAccountTheirLength)
{
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    host.registry.pauseAll();
    // Output off: one message's length.
    EXPECT_EQ(submitBytes(player, pcmMessage(0x0E, tone(4410, 44100)), 0), 100);
    host.registry.resumeAll();
    // A 5-byte Speex message of a new format is dropped: samples of the current format (Nellymoser
    // 8 kHz with rate index 0) << shift.
    EXPECT_EQ(submitBytes(player, message(0xB2, { 1, 2, 3, 4 }), 0), 256 << 3);
    // Neither the message sent while the output was off nor the dropped one changed the current
    // format.
    EXPECT_EQ(player.format(), StreamSoundPlayer::kInitialFormat);
}

TEST(StreamSoundPlayer, TransformsOfTheStreamTheMessageAndThePlayerApply)
{
    // Adds a player-wide transform to the usual test host and forwards everything else to it, so
    // the queued buffers are found in the inner host's log.
    struct GlobalHost final : StreamSoundHost {
        StreamSoundRegistry& soundRegistry() override { return inner.registry; }
        std::unique_ptr<StreamSoundOutput> createSoundOutput(StreamSoundPlayer& p) override
        {
            return inner.createSoundOutput(p);
        }
        uint32_t timerMillis() override { return 0; }
        const soundmixing::SoundTransform* globalSoundTransform() override { return &global; }
        TestHost inner;
        soundmixing::SoundTransform global;
    } host;
    host.global.volume = 50;
    StreamSoundPlayer player(host, nullptr);
    fixTarget(player, 10000);
    soundmixing::SoundTransform quiet;
    quiet.volume = 50;
    std::vector<uint8_t> bytes = pcmMessage(0x0E, std::vector<int16_t>(441, 8000));
    StreamSoundMessage m { bytes.data(), uint32_t(bytes.size()), 0, 1 };
    player.submit(m, &quiet);
    // A message of stream 0xFFFFFF carries its own transform in its last 20 bytes, as a microphone
    // appends it: volume, left to left, right to left, left to right, right to right as int32s.
    std::vector<uint8_t> own = pcmMessage(0x0E, std::vector<int16_t>(441, 8000));
    for (int32_t v : { 10, 100, 0, 0, 100 })
        for (int s = 0; s <= 24; s += 8)
            own.push_back(uint8_t(v >> s));
    StreamSoundMessage carried { own.data(), uint32_t(own.size()), 10, StreamSoundPlayer::kTransformStreamId };
    player.submit(carried);
    // Percentages past +-10,000 are held there (a fuzzed message overflowed the mixer's products).
    std::vector<uint8_t> loud = pcmMessage(0x0E, std::vector<int16_t>(441, -100));
    for (int32_t v : { 0x7FFFFFFF, 100, int32_t(0x80000000), 0, 100 })
        for (int s = 0; s <= 24; s += 8)
            loud.push_back(uint8_t(v >> s));
    StreamSoundMessage huge { loud.data(), uint32_t(loud.size()), 20, StreamSoundPlayer::kTransformStreamId };
    player.submit(huge);
    const auto& queued = host.inner.log.queued;
    ASSERT_EQ(queued.size(), 3u);
    // 8,000 at 50 percent from the message's transform and 50 percent from the player's leaves
    // 2,000.
    EXPECT_EQ(sampleAt(queued[0], 0), 2000);
    // The trailing 20 bytes would be ten more samples if they were taken for sound. 441 frames
    // show that they were cut off first.
    EXPECT_EQ(queued[1]->frames(), 441);
    // 10 percent from the carried transform and 50 percent from the player's: 8000 * 0.1 * 0.5 =
    // 400.
    EXPECT_EQ(sampleAt(queued[1], 0), 400);
    // 100 times louder, then halved by the player's transform.
    EXPECT_EQ(sampleAt(queued[2], 0), -5000);
}

// Pausing takes the output away and discards what it held, and a second pause finds nothing to do.
// Resuming makes one output for each registered player: two at construction and two now make four,
// not six.
TEST(StreamSoundPlayer, PauseAllTwiceThenResumeAllGivesEveryPlayerOneNewOutput)
{
    TestHost host;
    StreamSoundPlayer a(host, nullptr);
    StreamSoundPlayer b(host, nullptr);
    EXPECT_EQ(host.registry.count(), 2);
    EXPECT_EQ(host.outputsMade, 2);
    fixTarget(a, 10000);
    submitBytes(a, pcmMessage(0x0E, tone(4410, 44100)), 0);
    EXPECT_FALSE(host.registry.allEnded());
    host.registry.pauseAll();
    host.registry.pauseAll();
    EXPECT_EQ(a.output(), nullptr);
    EXPECT_EQ(a.bufferedMs(), 0);
    EXPECT_TRUE(host.registry.allEnded());
    host.registry.resumeAll();
    EXPECT_EQ(host.outputsMade, 4);
    EXPECT_NE(a.output(), nullptr);
    EXPECT_NE(b.output(), nullptr);
    {
        StreamSoundPlayer c(host, nullptr);
        EXPECT_EQ(host.registry.count(), 3);
    }
    // A player leaves the registry in its destructor, so a later pause or resume cannot reach one
    // that is gone.
    EXPECT_EQ(host.registry.count(), 2);
}

// A stream player's sound host joins the process's speaker manager with its first output, once:
// the manager's stop takes the outputs of every sound player away and its restart makes new ones
// (the microphone's processing changed). The host leaves the manager when it goes.
TEST(StreamPlayerSoundHost, StopsAndRestartsItsOutputsThroughTheSpeakerManager)
{
    nstest::TestStreamPlayer streams;
    SoundMix mix;
    BufferSinkDevice sink;
    mix.setDevice(&sink);
    SpeakerManager speakers;
    streams.mix = &mix;
    streams.speakers = &speakers;
    {
        StreamPlayerSoundHost host(streams);
        EXPECT_EQ(speakers.count(), 0);
        StreamSoundPlayer a(host, nullptr);
        StreamSoundPlayer b(host, nullptr);
        // Two players share one host, and it is the host that joins the manager, so the count
        // stays at one.
        EXPECT_EQ(speakers.count(), 1);
        ASSERT_NE(a.output(), nullptr);
        speakers.stopOutputs();
        EXPECT_EQ(a.output(), nullptr);
        EXPECT_EQ(b.output(), nullptr);
        EXPECT_TRUE(speakers.allSilent());
        speakers.restartOutputs();
        EXPECT_NE(a.output(), nullptr);
        EXPECT_NE(b.output(), nullptr);
        EXPECT_EQ(speakers.count(), 1);
    }
    EXPECT_EQ(speakers.count(), 0);
    mix.stopAll();
    // Locals are destroyed in reverse order, so the sink goes before the mixer. The mixer has to
    // let go of it here.
    mix.setDevice(nullptr);
}

TEST(StreamSoundPlayer, MessagesDecodeByCodec)
{
    // Raw 8-bit samples are widened; stereo keeps both sides.
    TestHost host;
    StreamSoundPlayer player(host, nullptr);
    fixTarget(player, 10000);
    submitBytes(player, message(0x0C, std::vector<uint8_t>(441, 192)), 0);
    ASSERT_EQ(host.log.queued.size(), 1u);
    EXPECT_EQ(host.log.queued[0]->frames(), 441);
    // Unsigned 8-bit samples are centred on 128: 192 is 64 above the middle, and shifting by 8
    // gives 16,384.
    EXPECT_EQ(sampleAt(host.log.queued[0], 0), 64 << 8);
    submitBytes(player, pcmMessage(0x0F, tone(441, 44100, 2)), 10);
    // Still one buffer, because each change of format flushes what was queued in the old one. The
    // same holds for the Nellymoser message below.
    ASSERT_EQ(host.log.queued.size(), 1u);
    EXPECT_EQ(host.log.queued[0]->channels, 2);
    EXPECT_EQ(host.log.queued[0]->frames(), 441);
    // Nellymoser at a rate of its own plays at that rate.
    submitBytes(player, message(0x6A, std::vector<uint8_t>(128, 7)), 20);
    ASSERT_EQ(host.log.queued.size(), 1u);
    EXPECT_EQ(host.log.queued[0]->frames(), 512);
    EXPECT_EQ(host.log.queued[0]->sampleRate, 22050);
    // Unknown codecs give nothing.
    EXPECT_EQ(submitBytes(player, message(0x92, std::vector<uint8_t>(100, 7)), 40), 1024 << 3);
}

// ---- Through the mixer ----

struct MixerFixture {
    MixerFixture() { mix.setDevice(&sink); }
    ~MixerFixture() { mix.setDevice(nullptr); }
    // Gives the loudest absolute sample from a position on, or 0 when there is none. Starting
    // later leaves out the quiet lead-in.
    int32_t peakOf(size_t from) const
    {
        int32_t peak = 0;
        for (size_t i = from; i < sink.samples.size(); ++i)
            peak = std::max<int32_t>(peak, std::abs(sink.samples[i]));
        return peak;
    }
    BufferSinkDevice sink;
    SoundMix mix;
};

TEST(StreamSoundPlayer, PlaysQueuedBuffersThroughTheMixer)
{
    MixerFixture f;
    TestHost host;
    host.mix = &f.mix;
    auto player = std::make_unique<StreamSoundPlayer>(host, nullptr);
    fixTarget(*player, 100);
    for (uint32_t t = 0; t < 200; t += 50)
        submitBytes(*player, pcmMessage(0x0A, tone(1102, 22050)), t);
    // Each message of 1,102 frames at 22,050 Hz is 49.98 ms and counts as 49, so four make 196 and
    // not 200.
    EXPECT_EQ(player->bufferedMs(), 196);
    ASSERT_EQ(f.mix.channels().size(), 1u);
    for (int i = 0; i < 4; ++i)
        f.mix.fillBuffer(i % 2, false);
    EXPECT_GT(f.peakOf(0), 3000);
    EXPECT_LT(player->bufferedMs(), 100);
    EXPECT_GT(player->playheadPosition(), 0);
    player.reset();
    // Destroying the player has to take its channel out of the mixer, which lives on and would
    // otherwise keep pulling from it.
    EXPECT_TRUE(f.mix.channels().empty());
}

TEST(StreamSoundPlayer, PullsSpeexFromTheJitterBufferThroughTheMixer)
{
    MixerFixture f;
    TestHost host;
    host.mix = &f.mix;
    StreamSoundPlayer player(host, nullptr);
    // Ten packets of two 20 ms frames arrive 40 ms apart. The second payload argument advances by
    // two with each packet, in step with the frames already sent.
    for (int i = 0; i < 10; ++i)
        submitBytes(player, message(0xB2, speexPayload(2, 2 * i)), uint32_t(40 * i));
    ASSERT_EQ(f.mix.channels().size(), 1u);
    for (int i = 0; i < 12; ++i)
        f.mix.fillBuffer(i % 2, false);
    // 16 kHz speech played at 22,050 Hz: the tone comes through.
    EXPECT_GT(f.peakOf(f.sink.samples.size() / 2), 2000);
    player.stop(true);
    EXPECT_TRUE(f.mix.channels().empty());
}

TEST(TimeCompressor, CutsWholePeriodsAndCarriesWhatItOwes)
{
    TimeCompressor compressor(1, 22050);
    std::vector<int16_t> samples = tone(2205, 22050);
    const int32_t left = compressor.process(samples.data(), 2205, 16);
    EXPECT_LT(left, 2205);
    // The share asked for is 2205 / 16 = 137 frames, but only whole periods are cut, so the result
    // may be off by up to 138.
    EXPECT_NEAR(2205 - left, 2205 / 16, 276 / 2);
    // The tone stays a tone: no step larger than the slope of the tone allows.
    int32_t worst = 0;
    for (int32_t i = 1; i < left; ++i)
        worst = std::max(worst, std::abs(samples[size_t(i)] - samples[size_t(i - 1)]));
    EXPECT_LT(worst, 1200);
    // A buffer too short for a period owes its share to the next.
    std::vector<int16_t> shortOne = tone(60, 22050);
    EXPECT_EQ(compressor.process(shortOne.data(), 60, 128), 60);
    // A strength of 0 cuts nothing and also cancels the debt left by the call before, so an old
    // share is not taken from sound that should play untouched.
    EXPECT_EQ(compressor.process(shortOne.data(), 60, 0), 60);
    EXPECT_EQ(compressor.owed(), 0);
}

// The estimator compares arrival times with message times. The constant offset of 5,000 adds no
// delay, only the variation around it does. One message in ten is 300 ms late, which is often
// enough that the target has to cover it.
TEST(PlayoutDelayEstimator, TargetCoversTheLateMessagesOfTheWindow)
{
    PlayoutDelayEstimator estimator;
    EXPECT_EQ(estimator.targetDelay(), 100);
    // Messages of 20 ms, one in ten 300 ms late, the rest on time.
    for (uint32_t i = 0; i < 200; ++i)
        estimator.addSample(i * 20, 20, 5000 + i * 20 + (i % 10 == 0 ? 300 : 0));
    EXPECT_GE(estimator.targetDelay(), 300);
    EXPECT_LE(estimator.targetDelay(), 340);
    EXPECT_EQ(estimator.upperBound(), estimator.targetDelay() + 2000);
    // Steady arrival: the target comes down once the late messages leave the window.
    for (uint32_t i = 200; i < 1000; ++i)
        estimator.addSample(i * 20, 20, 5000 + i * 20);
    // Steady arrival brings the target back to the same 100 ms that an estimator without samples
    // gives.
    EXPECT_EQ(estimator.targetDelay(), 100);
    estimator.addSample(0, 20, 100000);
    estimator.reset();
    EXPECT_EQ(estimator.sampleCount(), 0);
    estimator.clear();
    EXPECT_EQ(estimator.targetDelay(), 100);
}

// ---- Threads: the mixer pulls while messages arrive and outputs come and go ----

TEST(StreamSoundPlayerThreads, SubmitPullAndPauseRunTogether)
{
    MixerFixture f;
    TestHost host;
    host.mix = &f.mix;
    StreamSoundPlayer pcm(host, nullptr);
    StreamSoundPlayer speech(host, nullptr);
    // Every codec through the jitter buffer.
    StreamSoundPlayer jittered(host, nullptr);
    jittered.setJitterMode(true);
    fixTarget(pcm, 40);
    std::atomic<bool> done { false };
    // Stands in for the device thread. It pulls from all three players and reads a playhead while
    // the others submit and pause, and it runs until the flag is set.
    std::thread mixer([&] {
        for (int i = 0; !done; ++i) {
            f.mix.fillBuffer(i % 2, false);
            pcm.playheadPosition();
            std::this_thread::yield();
        }
    });
    std::thread pauser([&] {
        for (int i = 0; i < 50 && !done; ++i) {
            host.registry.pauseAll();
            host.registry.resumeAll();
            std::this_thread::yield();
        }
    });
    const std::vector<uint8_t> tonePcm = pcmMessage(0x0A, tone(441, 22050));
    const std::vector<uint8_t> speex = message(0xB2, speexPayload(2));
    for (uint32_t i = 0; i < 400; ++i) {
        submitBytes(pcm, tonePcm, i * 20);
        submitBytes(speech, speex, i * 40);
        submitBytes(jittered, tonePcm, i * 20);
        // Every hundredth round sends G.711 into the Speex player, and the next Speex message
        // changes it back. The jitter buffer is thus replaced while the mixer may be pulling from
        // it.
        if (i % 100 == 99)
            submitBytes(speech, message(0x72, std::vector<uint8_t>(160, 0xD5)), i * 40 + 20);
    }
    // The flag must be set before the joins, since the mixer loop has no other end. Both threads
    // must be joined before the players they use are destroyed.
    done = true;
    mixer.join();
    pauser.join();
    pcm.stop(true);
    speech.stop(true);
    jittered.stop(true);
    // Checked only after both threads have ended and the player has been stopped, so nothing can
    // refill or drain the buffer in between.
    EXPECT_EQ(pcm.bufferedMs(), 0);
}

} // namespace
} // namespace tapestry::soundtest

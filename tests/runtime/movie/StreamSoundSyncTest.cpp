// A main timeline paced by its stream sound on the player's frame tick: the movie waits for what its
// stream has played, catches up with it several frames at once, and goes back to its frame clock
// once the stream drained.

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/movie/TimelineLists.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "tests/runtime/movie/MovieTestPlayer.h"
#include "tools/movie/MediaTags.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"

#include <memory>
#include <vector>

namespace tapestry {
namespace {

// Raw 16-bit little-endian mono samples at 22.05 kHz, 735 a frame at 30 frames a second.
constexpr uint8_t kRawMonoAt22k = 3 << 4 | 2 << 2 | 1 << 1;
constexpr int32_t kSamplesPerFrame = 735;
// The stream starts at the third frame and has six blocks; four silent frames follow.
constexpr int32_t kFirstBlockFrame = 2;
constexpr int32_t kLastBlockFrame = kFirstBlockFrame + 5;
constexpr int32_t kLastFrame = kLastBlockFrame + 4;
// Where the stream starts: the frame the timeline is at while it reads the third frame's tags (the
// second).
constexpr int32_t kStartFrame = kFirstBlockFrame - 1;

class SyncHost final : public TimelineHost {
public:
    SoundMix* soundMix() override { return &mix; }
    SoundMix mix;
};

// The process's sound output over the host's mixer: the tick feeds the streams; the test plays the
// buffers, as a device would.
class SyncOutput final : public SoundOutput {
public:
    explicit SyncOutput(SoundMix& mix)
        : m_mix(mix)
    {
    }
    SoundMix* soundMix() override { return &m_mix; }
    bool isRunning() const override { return true; }
    void startPendingChannels() override { m_mix.feedStreams(); }

private:
    SoundMix& m_mix;
};

class StreamSoundSync : public test::MoviePlayerTest {
protected:
    StreamSoundSync()
    {
        moviefile::MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 30);
        file.tags().tag(
            kSoundStreamHead, moviefile::soundStreamHeadBody(kRawMonoAt22k, kRawMonoAt22k, kSamplesPerFrame));
        const std::vector<uint8_t> block(2 * kSamplesPerFrame, 0x10);
        for (int32_t frame = 0; frame <= kLastFrame; ++frame) {
            if (frame >= kFirstBlockFrame && frame <= kLastBlockFrame)
                file.tags().tag(kSoundStreamBlock, block);
            file.tags().showFrame();
        }
        file.tags().end();
        m_bytes = file.serialize();
        host.mix.setDevice(&sink);
        player.setSoundOutput(&output);
        movie.setHost(&host);
        movie.attachToLists(&lists);
        movie.pushData(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), true);
        player.attachStage(std::make_unique<test::FakeDisplay>(&repaints), std::make_unique<ScriptPlayerMovie>(movie));
        player.startPlaying();
    }
    ~StreamSoundSync() override
    {
        player.attachStage(nullptr, nullptr);
        player.setSoundOutput(nullptr);
        movie.stop();
        host.mix.setDevice(nullptr);
    }

    void tick(double ms)
    {
        clock.advanceMs(ms);
        CorePlayer::DoPlay(&player, true);
    }
    // The device asks for the next of its two buffers (1,024 frames at 44.1 kHz, about 0.7 frames
    // of the movie): the one it gave back, mixed two calls before, counts as played.
    void playBuffer() { host.mix.fillBuffer(m_buffers++ % 2, false); }
    StreamSoundStatus status()
    {
        StreamSoundStatus sound;
        EXPECT_TRUE(player.rootMovie()->streamSound(sound));
        return sound;
    }

    SyncHost host;
    BufferSinkDevice sink;
    SyncOutput output { host.mix };
    TimelineLists lists;
    ScriptPlayer movie { &player };
    std::vector<uint8_t> m_bytes;
    int64_t m_buffers = 0;
};

TEST_F(StreamSoundSync, TheTimelineFollowsItsStreamAndItsFrameClockOnceTheStreamDrained)
{
    const double period = 1000.0 / 30;
    // The third frame meets the first block: the stream starts there, one frame behind it.
    for (int32_t frame = 0; frame <= kFirstBlockFrame; ++frame)
        tick(period + 1);
    ASSERT_EQ(movie.currentFrame(), kFirstBlockFrame);
    ASSERT_NE(movie.streamSound()->channel, nullptr);
    StreamSoundStatus sound = status();
    EXPECT_TRUE(sound.attached && sound.playing && sound.hasFormat);
    EXPECT_EQ(sound.samplesPerFrame44k, 2 * kSamplesPerFrame);
    EXPECT_EQ(sound.positionFrames, kStartFrame);

    // Nothing played yet: the movie stays where its stream is, past its next frame's time.
    for (int i = 0; i < 3; ++i)
        tick(period);
    EXPECT_EQ(movie.currentFrame(), kFirstBlockFrame);
    EXPECT_EQ(status().positionFrames, kStartFrame);

    // Four buffers played within a millisecond (two more are in flight): three frames of the stream,
    // which the movie runs through in one tick, long before its frame clock would.
    for (int i = 0; i < 6; ++i)
        playBuffer();
    EXPECT_EQ(status().positionFrames, kStartFrame + (4 * 1024 / 2 + kSamplesPerFrame / 2) / kSamplesPerFrame);
    EXPECT_EQ(status().positionFrames, kStartFrame + 3);
    tick(1);
    EXPECT_EQ(movie.currentFrame(), kStartFrame + 3);

    // Played on with the clock (a buffer about every 23 ms), the movie keeps to its stream, and it
    // stays at the stream's end (six frames on from its start) until the stream drained: the silent
    // frames play as silence, which counts as nothing played.
    for (int ticks = 0; ticks < 100 && !status().ended; ++ticks) {
        playBuffer();
        tick(1024 / 44.1);
        EXPECT_LE(movie.currentFrame(), status().positionFrames);
    }
    ASSERT_TRUE(status().ended);
    EXPECT_EQ(movie.currentFrame(), kStartFrame + 6);
    EXPECT_EQ(status().positionFrames, kStartFrame + 6);
    tick(period + 1);
    EXPECT_EQ(movie.currentFrame(), kStartFrame + 6);
    playBuffer();
    playBuffer();
    sound = status();
    EXPECT_FALSE(sound.playing);
    EXPECT_TRUE(sound.attached);

    // Drained, the stream paces nothing: a frame every period.
    for (int32_t frame = kStartFrame + 7; frame <= kLastFrame; ++frame) {
        tick(period + 1);
        EXPECT_EQ(movie.currentFrame(), frame);
    }
}

} // namespace
} // namespace tapestry

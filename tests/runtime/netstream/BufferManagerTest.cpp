#include "runtime/netstream/BufferManager.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tapestry::nstest {
namespace {

// A playing stream whose buffer holds `bufferTime` ms.
struct BufferFixture : StreamFixture {
    explicit BufferFixture(uint32_t bufferMs = 1000)
    {
        stream.mode = 2;
        stream.bufferTime = bufferMs;
        buffer().setBufferTime(bufferMs);
        buffer().reset(false, false);
    }
    BufferManager& buffer() { return stream.bufferManager; }
    void post(uint8_t type, uint32_t ts, std::vector<uint8_t> payload)
    {
        stream.postMessage(makeMessage(type, ts, std::move(payload)), true);
    }
    // One notification pass, 100 ms after the last.
    std::vector<std::string> pass()
    {
        player.now += 100;
        size_t before = peer.statuses.size();
        buffer().dispatchNotifications(stream);
        return std::vector<std::string>(peer.statuses.begin() + long(before), peer.statuses.end());
    }
};

TEST(BufferManagerQueues, AcceptAndDropRules)
{
    int64_t live = MediaMessage::liveBytes();
    {
        // bufferTime 0: everything posted is released.
        BufferFixture f(0);
        f.post(9, 0, { 0x12, 1 });
        f.post(8, 0, { 0x2F, 1 });
        f.post(18, 0, { 2, 0, 0 });
        for (int32_t q = 0; q < 4; ++q)
            EXPECT_EQ(f.buffer().queueLength(q), 0);
    }
    EXPECT_EQ(MediaMessage::liveBytes(), live);
    {
        // A hard reset with discardUntilBegin drops everything until the flag clears.
        BufferFixture f(60000);
        f.buffer().reset(true, false);
        f.post(9, 0, { 0x12, 1 });
        f.post(18, 0, { 2, 0, 0 });
        EXPECT_EQ(f.buffer().queueLength(1) + f.buffer().queueLength(2), 0);
        f.stream.discardUntilBegin = false;
        f.post(9, 0, { 0x12, 1 });
        EXPECT_EQ(f.buffer().queueLength(1), 1);
    }
    {
        // Sound formats: 9 and 14 are dropped; 10 (AAC), 11 (Speex) and an empty message kept.
        BufferFixture f;
        for (uint8_t format : { 2, 9, 10, 11, 14 })
            f.post(8, 10, { uint8_t(format << 4 | 0x0F), 1 });
        f.post(8, 20, {});
        EXPECT_EQ(f.buffer().queueLength(0), 4);
    }
    {
        // Waiting for a key frame: inter frames dropped, command frames kept, the key frame ends it.
        BufferFixture f;
        f.post(9, 0, { 0x22, 0 });
        f.post(9, 1, { 0x52, 0 });
        f.post(9, 40, { 0x12, 0 });
        f.post(9, 80, { 0x22, 0 });
        EXPECT_EQ(f.buffer().queueLength(1), 3);
        EXPECT_EQ(f.buffer().head(1)->timestamp(), 1u);
        // A leading command frame at timestamp 1 does not count in the span.
        EXPECT_EQ(f.buffer().queueSpan(1), 40);
    }
    {
        // Order and duplicates only in in-buffer seeking.
        for (bool inBufferSeek : { false, true }) {
            BufferFixture f;
            f.stream.inBufferSeek = inBufferSeek;
            f.post(18, 100, { 2, 0, 1, 'a' });
            f.post(18, 100, { 2, 0, 1, 'a' });
            f.post(18, 50, { 2, 0, 1, 'b' });
            EXPECT_EQ(f.buffer().queueLength(2), inBufferSeek ? 1 : 3);
        }
    }
}

TEST(BufferManagerQueues, SpansAndTruncation)
{
    BufferFixture f(60000);
    EXPECT_EQ(f.buffer().queueSpan(0), 0);
    f.post(8, 500, { 0x2F, 1 });
    EXPECT_EQ(f.buffer().queueSpan(0), 1);
    f.post(9, 0, { 0x17, 1, 0, 0, 0 });
    f.post(9, 400, { 0x27, 1, 0, 0, 0 });
    f.post(8, 900, { 0x2F, 2 });
    EXPECT_EQ(f.buffer().queueSpan(0), 400);
    EXPECT_EQ(f.buffer().bufferedSpan(0), 900u);
    EXPECT_EQ(f.buffer().latestTailTime(), 900u);

    // Cut at 600 with an end of sequence after the AVC tail.
    f.buffer().truncate(600, true);
    EXPECT_EQ(f.buffer().queueLength(0), 1);
    ASSERT_EQ(f.buffer().queueLength(1), 3);
    MediaMessage* end = f.buffer().tail(1);
    EXPECT_EQ(end->timestamp(), 600u);
    EXPECT_EQ(end->flags & MediaMessage::kAddedEndOfSequence, MediaMessage::kAddedEndOfSequence);
    EXPECT_EQ(std::vector<uint8_t>(end->data(), end->data() + end->length()),
        (std::vector<uint8_t> { 0x17, 0x02, 0, 0, 0, 0 }));
    EXPECT_EQ(f.buffer().lastVideoTimestamp, -1);
    // Cut before everything: all queues empty, no end of sequence (no video tail is left).
    f.buffer().truncate(0, true);
    for (int32_t q = 0; q < 4; ++q)
        EXPECT_EQ(f.buffer().queueLength(q), 0);
    // Audio older than what the pipeline had is trimmed until a newer one arrives.
    f.stream.lastAudioTimeMs = 700;
    f.post(8, 650, { 0x2F, 1 });
    f.post(8, 660, { 0xAF, 0, 0x12 });
    f.post(8, 700, { 0x2F, 1 });
    f.post(8, 680, { 0x2F, 1 });
    EXPECT_EQ(f.buffer().queueLength(0), 3);
}

TEST(BufferManagerNotifications, FullEmptyOrder)
{
    {
        // Running dry before the first Full sends nothing.
        BufferFixture f(1000);
        f.buffer().onEmpty();
        EXPECT_TRUE(f.pass().empty());
    }
    {
        // Full, then exactly one Empty when the buffer runs dry.
        BufferFixture f(1000);
        f.post(18, 0, { 2 });
        f.post(18, 1000, { 2 });
        EXPECT_FALSE(f.buffer().buffering);
        EXPECT_EQ(f.player.soundStarts, 1);
        EXPECT_EQ(f.pass(), (std::vector<std::string> { "NetStream.Buffer.Full" }));
        f.buffer().popHead(2)->release();
        f.buffer().popHead(2)->release();
        f.buffer().onEmpty();
        f.buffer().onEmpty();
        EXPECT_EQ(f.pass(), (std::vector<std::string> { "NetStream.Buffer.Empty" }));
        EXPECT_TRUE(f.pass().empty());
        // Running dry raised the bufferTime to 5000 ms, the next time to 10000 ms.
        EXPECT_EQ(f.stream.bufferTime, 5000u);
        // Emptied and refilled within one pass: Empty before Full.
        f.post(18, 0, { 2 });
        f.post(18, 6000, { 2 });
        EXPECT_EQ(f.pass(), (std::vector<std::string> { "NetStream.Buffer.Full" }));
        f.buffer().onEmpty();
        EXPECT_EQ(f.stream.bufferTime, 10000u);
        f.player.now += 10;
        f.post(18, 12000, { 2 });
        EXPECT_EQ(f.pass(), (std::vector<std::string> { "NetStream.Buffer.Empty", "NetStream.Buffer.Full" }));
    }
    {
        // Passes closer than 100 ms send nothing.
        BufferFixture f(1000);
        f.post(18, 0, { 2 });
        f.post(18, 1000, { 2 });
        f.player.now += 150;
        f.stream.bufferManager.dispatchNotifications(f.stream);
        f.player.now += 50;
        f.buffer().markPauseNotify();
        size_t before = f.peer.statuses.size();
        f.stream.bufferManager.dispatchNotifications(f.stream);
        EXPECT_EQ(f.peer.statuses.size(), before);
    }
}

TEST(BufferManagerNotifications, InBufferSeekAndServerStop)
{
    {
        BufferFixture f;
        f.buffer().markSeekNotify(5000);
        EXPECT_EQ(f.pass(),
            (std::vector<std::string> {
                "NetStream.Seek.Notify [Seeking 5000;client-inBufferSeek]", "NetStream.Play.Start" }));
        EXPECT_TRUE(f.stream.playStarted);
    }
    {
        // The server had already stopped a recorded stream: the stream is marked as ended again.
        BufferFixture f;
        f.buffer().recorded = true;
        f.buffer().serverStopped = true;
        f.buffer().markSeekNotify(5000);
        EXPECT_EQ(f.pass(),
            (std::vector<std::string> { "NetStream.Seek.Notify [Seeking 5000;client-inBufferSeek]",
                "NetStream.Play.Start", "NetStream.Play.Stop", "NetStream.Buffer.Flush" }));
        EXPECT_TRUE(f.stream.inputEndedNet);
    }
}

TEST(BufferManagerNotifications, AnEmptyAudioMessageFillsALiveBuffer)
{
    for (bool recorded : { false, true }) {
        BufferFixture f(10000);
        f.buffer().recorded = recorded;
        f.post(18, 0, { 2 });
        f.post(18, 40, { 2 });
        f.post(8, 40, {});
        EXPECT_EQ(f.buffer().buffering, recorded);
    }
}

TEST(BufferManagerClock, CatchUpIntervalAndSilentClock)
{
    struct Case {
        uint32_t span;
        int32_t interval;
    } cases[] = { { 5200, 16 }, { 3500, 32 }, { 2500, 64 }, { 1900, 0 } };
    for (const Case& c : cases) {
        BufferFixture f(1000);
        f.stream.bufferTimeMax = 2000;
        f.stream.timeResync = false;
        f.post(18, 0, { 2 });
        f.post(18, c.span, { 2 });
        EXPECT_EQ(f.buffer().catchUpInterval(), c.interval) << c.span;
        // A recorded stream never catches up.
        f.buffer().recorded = true;
        EXPECT_EQ(f.buffer().catchUpInterval(), 0);
        f.buffer().recorded = false;
        // A stream without audio gains one ms every interval of player time.
        if (c.interval) {
            f.buffer().clockBase = int32_t(f.player.now);
            f.buffer().catchUpTickTime = f.player.now;
            f.player.now += uint32_t(c.interval);
            EXPECT_EQ(f.buffer().clockMs(), c.interval + 1);
            f.player.now += 1;
            EXPECT_EQ(f.buffer().clockMs(), c.interval + 2);
        }
    }
}

TEST(BufferManagerClock, WithoutASoundOutputTheStreamPlaysWithoutAudio)
{
    // The test player has no mixer: the channel cannot be added.
    BufferFixture f(1000);
    f.stream.audioCodecByte = 0x20;
    f.post(8, 0, { 0x2F, 1 });
    f.buffer().attachSoundChannel();
    EXPECT_EQ(f.buffer().soundChannel(), nullptr);
    EXPECT_TRUE(f.stream.audioUnavailable);
    EXPECT_EQ(f.stream.audioCodecByte, NetStreamCore::kNoCodec);
    EXPECT_EQ(f.buffer().queueLength(0), 0);
    f.post(8, 10, { 0x2F, 1 });
    f.post(9, 10, { 0x12, 1 });
    EXPECT_EQ(f.buffer().queueLength(0), 0);
    EXPECT_EQ(f.buffer().queueLength(1), 1);
    // The clock runs on player time.
    f.buffer().clockBase = int32_t(f.player.now);
    f.player.now += 250;
    EXPECT_EQ(f.buffer().clockMs(), 250);
}

TEST(BufferManagerThreads, ConcurrentEnqueueAndPop)
{
    BufferFixture f(1000000);
    constexpr int32_t kCount = 20000;
    std::atomic<bool> done { false };
    std::thread producer([&] {
        for (int32_t i = 0; i < kCount; ++i)
            f.stream.postMessage(makeMessage(18, uint32_t(i), { 2, 0, 0 }), true);
        done = true;
    });
    int32_t popped = 0;
    while (!done || f.buffer().head(2)) {
        if (MediaMessage* m = f.buffer().popHead(2)) {
            EXPECT_EQ(m->timestamp(), uint32_t(popped));
            m->release();
            ++popped;
        }
        f.buffer().bufferedSpan(1);
    }
    producer.join();
    while (MediaMessage* m = f.buffer().popHead(2)) {
        m->release();
        ++popped;
    }
    EXPECT_EQ(popped, kCount);
}

} // namespace
} // namespace tapestry::nstest

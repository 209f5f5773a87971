// The live delay tracker of zero-buffer playback and the publish queue of a buffered publisher.

#include "NetStreamTestSupport.h"
#include "runtime/netstream/LiveDelayTracker.h"
#include "runtime/netstream/PublishQueue.h"
#include "runtime/rtmp/ChunkStream.h"
#include "runtime/rtmp/RtmpChunkWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tapestry {
namespace {

using nstest::makeMessage;
using nstest::StreamFixture;

// Video payloads: the frame type in the high nibble, Sorenson (2) in the low one.
MediaMessage* video(uint32_t time, uint8_t frameType, size_t size = 16)
{
    std::vector<uint8_t> payload(size, 0);
    // Writes the first byte, so size must be at least 1. Frame type 1 gives 0x12 (key frame), 2
    // gives 0x22 (inter frame) and 3 gives 0x32 (disposable).
    payload[0] = uint8_t(frameType << 4 | 2);
    return makeMessage(9, time, payload);
}

MediaMessage* audio(uint32_t time) { return makeMessage(8, time, std::vector<uint8_t>(8, 0x2E)); }

TEST(LiveDelayTracker, DueDisposableFramesCollapseToTheLastOne)
{
    LiveDelayTracker tracker;
    // The byte count is shared by all messages in the process, so the checks compare against a
    // starting value rather than zero.
    int64_t before = MediaMessage::liveBytes();
    tracker.push(video(100, 3, 100));
    tracker.push(video(110, 3, 200));
    tracker.push(video(120, 3, 300));
    // All three frames are due at 500. The walk releases the 100 and 200 byte frames and hands out
    // the last, so 300 bytes stay alive.
    MediaMessage* taken = tracker.popDue(1, 500);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->timestamp(), 120u);
    EXPECT_EQ(taken->length(), 300u);
    EXPECT_EQ(MediaMessage::liveBytes() - before, 300);
    EXPECT_TRUE(tracker.empty(1));
    // The tail has to be reset with the head, or the next push would link onto a message the list
    // no longer holds.
    EXPECT_EQ(tracker.tails[1], nullptr);
    // A popped message belongs to the caller, who must release it.
    taken->release();

    // A key frame stops the walk; a disposable frame that is not yet due stays.
    tracker.push(video(200, 1));
    tracker.push(video(210, 3));
    tracker.push(video(900, 3));
    taken = tracker.popDue(1, 500);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->timestamp(), 200u);
    taken->release();
    taken = tracker.popDue(1, 500);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->timestamp(), 210u);
    taken->release();
    // The frame at 900 is still queued; it only comes out once the due time passes it, as the
    // largest 32-bit value does below.
    EXPECT_EQ(tracker.popDue(1, 500), nullptr);
    taken = tracker.popDue(1, 0xFFFFFFFFu);
    ASSERT_NE(taken, nullptr);
    taken->release();
    EXPECT_EQ(tracker.popDue(7, 0xFFFFFFFFu), nullptr);
}

TEST(LiveDelayTracker, ListsSpansAndTimeGoingBack)
{
    LiveDelayTracker tracker;
    EXPECT_EQ(tracker.span(), 0u);
    tracker.push(audio(100));
    tracker.push(video(400, 1));
    // The span reaches across lists: the oldest message is audio at 100, the newest video at 400.
    EXPECT_EQ(tracker.span(), 300u);
    // One message alone has no distance between head and tail, yet a list that is not empty
    // reports 1 rather than 0.
    EXPECT_EQ(tracker.queueSpan(0), 1);
    // Data messages of both encodings share list 2.
    tracker.push(makeMessage(18, 150, { 2, 0, 1, 'x' }));
    tracker.push(makeMessage(15, 250, { 0, 2, 0, 1, 'x' }));
    // The payloads are 4 and 5 bytes long, and the times 150 and 250 lie 100 ms apart.
    EXPECT_EQ(tracker.queuedBytes(2), 9);
    EXPECT_EQ(tracker.queueSpan(2), 100);

    // A message 2 s older than its list's tail empties the list and becomes its only message.
    tracker.push(audio(2100));
    tracker.push(audio(2200));
    tracker.push(audio(200));
    EXPECT_EQ(tracker.heads[0], tracker.tails[0]);
    EXPECT_EQ(tracker.heads[0]->timestamp(), 200u);
    // Four audio messages of 8 bytes were pushed, and only the last one still counts.
    EXPECT_EQ(tracker.queuedBytes(0), 8);

    tracker.clear();
    EXPECT_EQ(tracker.span(), 0u);
    EXPECT_EQ(tracker.sinceLastArrival(), 0);
}

TEST(LiveDelayTracker, OwnerDiscardingAndArrivalClock)
{
    StreamFixture f(false);
    LiveDelayTracker tracker;
    // Through its owner the tracker reaches the connection's clock and the stream's discard flags.
    tracker.owner = &f.stream;
    f.connection.setClockMs(1000);
    f.stream.discardUntilBegin = true;
    f.stream.playStarted = false;
    int64_t before = MediaMessage::liveBytes();
    tracker.push(audio(10));
    // push takes over the message even when it discards it: the bytes are freed, and the arrival
    // time is not stamped.
    EXPECT_EQ(MediaMessage::liveBytes(), before);
    EXPECT_EQ(tracker.lastArrival, 0);

    // Once play has started messages are kept, although discardUntilBegin is still set.
    f.stream.playStarted = true;
    tracker.push(audio(10));
    EXPECT_EQ(tracker.lastArrival, 1000);
    f.connection.setClockMs(1250);
    EXPECT_EQ(tracker.sinceLastArrival(), 250);
}

// A publish queue with a 1000 ms buffer. That puts the drop steps at 1000 ms (disposable frames),
// 1500 ms (all video) and 2000 ms (audio as well).
struct PublishFixture {
    PublishFixture()
        : queue(&fixture.connection)
    {
        queue.setBufferTime(1000);
        queue.setStreamId(1);
    }
    // Must stay declared before the queue, whose constructor takes the address of this fixture's
    // connection.
    StreamFixture fixture { false };
    PublishQueue queue;
};

TEST(PublishQueue, BufferTimeSteps)
{
    // Setting the buffer time and discarding while off need no connection.
    PublishQueue queue(nullptr);
    // Zero turns the queue off, 1 to 499 are raised to 500, and larger values are stored as given.
    const std::pair<uint32_t, uint32_t> cases[]
        = { { 0, 0 }, { 1, 500 }, { 100, 500 }, { 500, 500 }, { 501, 501 }, { 4000, 4000 } };
    for (auto [given, stored] : cases) {
        queue.setBufferTime(given);
        EXPECT_EQ(queue.bufferTime, stored) << given;
    }
    // Off: pushes release their messages.
    queue.setBufferTime(0);
    queue.setStreamId(1);
    int64_t before = MediaMessage::liveBytes();
    queue.push(video(0, 1));
    EXPECT_EQ(MediaMessage::liveBytes(), before);
    EXPECT_FALSE(queue.isEnabled());
}

TEST(PublishQueue, LateQueueDropsVideoUntilAKeyFrame)
{
    PublishFixture p;
    PublishQueue& queue = p.queue;
    queue.push(video(0, 1));
    EXPECT_FALSE(queue.waitForKeyFrame);
    queue.push(audio(0));
    queue.push(video(800, 2));
    queue.push(audio(1600));
    // The audio at 0 and 1600 sets this span, which the next push finds already above 1500.
    EXPECT_EQ(queue.span(), 1600u);
    p.fixture.connection.setClockMs(77);
    // Above one and a half bufferTimes: all video goes, inter frames wait for a key frame.
    queue.push(video(1640, 2));
    EXPECT_EQ(queue.heads[1], nullptr);
    EXPECT_TRUE(queue.waitForKeyFrame);
    EXPECT_EQ(queue.timeFull, 77u);
    // The video is gone but both audio messages of 8 bytes remain.
    EXPECT_EQ(queue.queuedBytes(0), 16);
    queue.push(video(1680, 3));
    EXPECT_EQ(queue.heads[1], nullptr);
    // The audio alone still spans 1600 ms, but a key frame is appended even so and ends the wait.
    queue.push(video(1720, 1));
    ASSERT_NE(queue.heads[1], nullptr);
    EXPECT_EQ(queue.heads[1]->timestamp(), 1720u);
    EXPECT_FALSE(queue.waitForKeyFrame);

    // Above twice bufferTime the audio goes too.
    queue.push(audio(2100));
    EXPECT_EQ(queue.heads[1], nullptr);
    // The span is measured before the new message joins. The push at 2100 saw 1720 ms and dropped
    // only video; this one sees 2100 ms, drops the audio too, and is left alone in its list.
    queue.push(audio(2200));
    ASSERT_EQ(queue.heads[0], queue.tails[0]);
    EXPECT_EQ(queue.heads[0]->timestamp(), 2200u);
}

// The connection's writer pulls the queue through its two sources: each message goes out on its
// own chunk stream with the queue's stream id and its timestamp, after the drop steps had their say.
TEST(PublishQueue, TheWritersSourcesPullTheQueuedMedia)
{
    PublishFixture p;
    p.queue.setStreamId(5);
    RtmpChunkWriter writer(
        &p.fixture.connection, 0, [](void*, const uint8_t*, int32_t count) { return count; }, nullptr);
    // Only the audio and video lists have a source; for the data list none is made.
    ASSERT_EQ(p.queue.makeSource(2), nullptr);
    ChunkStream* audioSource = writer.addSource(p.queue.makeSource(0), 10, 0);
    ChunkStream* videoSource = writer.addSource(p.queue.makeSource(1), 10, 0);
    ASSERT_NE(audioSource, nullptr);
    ASSERT_NE(videoSource, nullptr);
    EXPECT_NE(audioSource->csid, videoSource->csid);
    p.queue.push(video(40, 1));
    p.queue.push(video(80, 3));
    p.queue.push(audio(60));
    std::vector<std::string> sent;
    uint32_t streamId = 0;
    int32_t timestamp = 0;
    // The writer passes the message on to its caller, so each round releases it.
    while (MediaMessage* message = writer.pickNext(&streamId, &timestamp)) {
        sent.push_back(
            std::to_string(message->type()) + "@" + std::to_string(timestamp) + "/" + std::to_string(streamId));
        message->release();
    }
    // Which source goes first is the writer's choice, so the test sorts and compares only what was
    // sent.
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string> { "8@60/5", "9@40/5", "9@80/5" }));
    EXPECT_EQ(p.queue.span(), 0u);
    EXPECT_EQ(p.queue.timeEmpty, p.fixture.connection.clockMs()) << "emptied by the senders";
    writer.markForRemoval(audioSource);
    writer.markForRemoval(videoSource);
    writer.pickNext(&streamId, &timestamp);
}

// A stream registers its publish queue's two lists with its connection beside its channels; a
// writer thread pulls them through those registrations while the stream's sender pushes (a camera's
// thread), and every frame that passes the drop steps goes out once, in order. Unregistering the
// stream's channels takes the sources with them.
TEST(PublishQueueThreads, AWriterThreadPullsWhatTheStreamSends)
{
    StreamFixture f(false);
    NetStreamCore& stream = f.stream;
    ASSERT_EQ(f.connection.registeredSources.size(), 2u);
    EXPECT_EQ(f.connection.registeredSources[0].user, &stream.publishQueue);
    EXPECT_EQ(f.connection.registeredSources[0].priority, 100);
    EXPECT_EQ(f.connection.registeredSources[1].priority, 1);
    stream.streamId = 4;
    // The queue keeps its own stream id, which is the one the writer reports for each message.
    stream.publishQueue.setStreamId(4);
    // The 400 frames span 3990 ms, far below this buffer time, so no drop step can remove a frame
    // however slowly the writer pulls.
    stream.publishQueue.setBufferTime(60000);
    RtmpChunkWriter writer(
        &f.connection, 0, [](void*, const uint8_t*, int32_t count) { return count; }, nullptr);
    for (const auto& source : f.connection.registeredSources)
        writer.addSource(std::make_unique<ChunkStream>(source.producer, source.user), uint32_t(source.priority), 0);
    constexpr int32_t kFrames = 400;
    std::atomic<bool> done { false };
    std::vector<uint32_t> pulled;
    std::thread sender([&] {
        for (int32_t i = 0; i < kFrames; ++i)
            stream.sendOutgoing(video(uint32_t(i) * 10, i == 0 ? 1 : 2), 1, true);
        done = true;
    });
    uint32_t streamId = 0;
    int32_t timestamp = 0;
    for (;;) {
        // The flag must be read before the pick. Read after an empty pick, it could have been set
        // together with a last push in between, and the loop would end with that frame still
        // queued.
        const bool finished = done.load();
        if (MediaMessage* message = writer.pickNext(&streamId, &timestamp)) {
            EXPECT_EQ(streamId, 4u);
            pulled.push_back(uint32_t(timestamp));
            message->release();
        } else if (finished) {
            break;
        }
    }
    sender.join();
    // Asserted so that the indexing below stays within the vector.
    ASSERT_EQ(pulled.size(), size_t(kFrames));
    for (int32_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(pulled[size_t(i)], uint32_t(i) * 10);
    stream.unregisterChannels();
    EXPECT_TRUE(f.connection.registeredSources.empty());
}

TEST(PublishQueue, FullAndEmptyNoticesOncePerSecond)
{
    PublishFixture p;
    PublishQueue& queue = p.queue;
    StreamConnection& connection = p.fixture.connection;
    queue.push(video(0, 1));
    // The queue now spans 1200 ms: late for a 1000 ms buffer, but short of the 1500 ms at which
    // all video goes.
    queue.push(audio(1200));
    connection.setClockMs(300);
    // Late (1200 ms queued): a disposable frame is released, a key frame appended.
    queue.push(video(1210, 3));
    EXPECT_EQ(queue.tails[1]->timestamp(), 0u);
    queue.push(video(1220, 1));
    EXPECT_EQ(queue.tails[1]->timestamp(), 1220u);
    EXPECT_EQ(queue.timeFull, 300u);
    EXPECT_GT(connection.writerWakes, 0);

    // At 300 ms less than a second has gone by, so the notice is held back, not lost: it goes out
    // at 1000.
    queue.notify(p.fixture.stream);
    EXPECT_TRUE(p.fixture.peer.statuses.empty());
    connection.setClockMs(1000);
    queue.notify(p.fixture.stream);
    ASSERT_EQ(p.fixture.peer.statuses.size(), 1u);
    EXPECT_EQ(p.fixture.peer.statuses[0], "NetStream.Buffer.Full");

    // The senders empty the queue, stamping the stream id.
    connection.setClockMs(1500);
    int32_t pulled = 0;
    while (MediaMessage* message = queue.pullVideo()) {
        EXPECT_EQ(message->streamId(), 1u);
        message->release();
        ++pulled;
    }
    while (MediaMessage* message = queue.pullAudio()) {
        message->release();
        ++pulled;
    }
    // Video at 0 and 1220 and audio at 1200; the disposable frame at 1210 never entered the queue.
    EXPECT_EQ(pulled, 3);
    EXPECT_EQ(queue.timeEmpty, 1500u);
    // The last notice went out at 1000, so 900 ms have passed here and the second is complete at
    // 2000.
    connection.setClockMs(1900);
    queue.notify(p.fixture.stream);
    EXPECT_EQ(p.fixture.peer.statuses.size(), 1u);
    connection.setClockMs(2000);
    queue.notify(p.fixture.stream);
    ASSERT_EQ(p.fixture.peer.statuses.size(), 2u);
    EXPECT_EQ(p.fixture.peer.statuses[1], "NetStream.Buffer.Empty");
}

TEST(PublishQueue, APublishersDecodeStepTellsTheQueuesNotices)
{
    StreamFixture f(false);
    f.stream.mode = 1;
    PublishQueue& queue = f.stream.publishQueue;
    queue.setBufferTime(1000);
    queue.setStreamId(1);
    queue.push(video(0, 1));
    queue.push(audio(1100));
    // This push finds 1100 ms queued, above the 1000 ms buffer, which makes the queue full.
    queue.push(video(1110, 1));
    f.connection.setClockMs(1000);
    // Nothing calls notify directly here; the decode step of a stream in mode 1 does it.
    f.stream.decodeStep();
    ASSERT_FALSE(f.peer.statuses.empty());
    EXPECT_EQ(f.peer.statuses.back(), "NetStream.Buffer.Full");
}

TEST(PublishQueue, StreamIdFindsThePeerStream)
{
    StreamFixture f(false);
    f.stream.streamId = 4;
    f.connection.addStream(&f.stream);
    PublishQueue queue(&f.connection);
    // The peer is looked up in the connection on each call, so the stream must have its id and be
    // added first. An id without a stream clears the pointer again.
    queue.setStreamId(4);
    EXPECT_EQ(queue.peerStream, &f.stream);
    queue.setStreamId(5);
    EXPECT_EQ(queue.peerStream, nullptr);
    f.connection.removeStream(&f.stream);
}

} // namespace
} // namespace tapestry

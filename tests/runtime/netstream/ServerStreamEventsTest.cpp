// The stream events of a server's User Control messages as the stream engine takes them: found by
// stream id among the connection's streams that are not closing, then acted on by event.

#include "runtime/netstream/ServerStreamEvents.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tapestry {
namespace {

using namespace nstest;

// A server stream with id 1 in its connection's list.
struct ServerStreamFixture : StreamFixture {
    ServerStreamFixture()
        : StreamFixture(false)
    {
        stream.streamId = 1;
        // Events are looked up through the connection's list, so without this entry none would
        // reach the stream.
        connection.addStream(&stream);
    }
    // Runs before the base fixture's members are destroyed, so the list never keeps a pointer to a
    // dead stream.
    ~ServerStreamFixture() { connection.removeStream(&stream); }
    // The result says whether a stream took the event, not whether it changed anything: an offset
    // event without its value still returns true.
    bool event(int16_t number, std::optional<uint32_t> value = std::nullopt, int32_t capabilities = 0, uint32_t id = 1)
    {
        return dispatchServerStreamEvent(connection, number, id, value, capabilities);
    }
};

TEST(ServerStreamEvents, OnlyAStreamWithTheIdThatIsNotClosingHearsAnEvent)
{
    ServerStreamFixture f;
    EXPECT_FALSE(f.event(1, std::nullopt, 0, 2));
    EXPECT_FALSE(f.stream.bufferManager.endOfStream);
    f.stream.closing = true;
    EXPECT_FALSE(f.event(1));
    EXPECT_FALSE(f.stream.bufferManager.endOfStream);
    // The same event now succeeds with nothing else changed, so the closing flag alone caused the
    // refusal.
    f.stream.closing = false;
    EXPECT_TRUE(f.event(1));
    EXPECT_TRUE(f.stream.bufferManager.endOfStream);
}

TEST(ServerStreamEvents, BeginEndAndDryFollowTheServersStream)
{
    // Events 1 and 2 must both end the input; a new fixture for each keeps the first run's state
    // out of the second.
    for (int16_t end : { 1, 2 }) {
        ServerStreamFixture f;
        // Set beforehand so that the false expected below can only come from event 0.
        f.stream.bufferManager.endOfStream = true;
        ASSERT_TRUE(f.event(0));
        EXPECT_TRUE(f.stream.playStarted);
        EXPECT_FALSE(f.stream.bufferManager.endOfStream) << "a begun stream has input again";
        EXPECT_TRUE(f.stream.timeResync) << "a restart waits for a new start point";
        ASSERT_TRUE(f.event(end));
        EXPECT_TRUE(f.stream.bufferManager.endOfStream) << "event " << end;
    }
}

TEST(ServerStreamEvents, ARecordedStreamTakesTheRecordedBufferTimeUnlessItHasOne)
{
    {
        ServerStreamFixture f;
        ASSERT_TRUE(f.event(4));
        EXPECT_TRUE(f.stream.bufferManager.recorded);
        EXPECT_TRUE(f.stream.playStarted);
        EXPECT_EQ(f.stream.bufferTime, f.stream.minLocalBufferTime);
        // The server hears of it: SetBufferLength for stream 1 with the new time.
        ASSERT_FALSE(f.connection.controlMessages.empty());
        const uint32_t ms = f.stream.minLocalBufferTime;
        // Two bytes of event type, four of stream id, then four of time, all high byte first: 500
        // ms would end in 0, 0, 0x01, 0xF4.
        EXPECT_EQ(f.connection.controlMessages.back(),
            (std::vector<uint8_t> {
                0, 3, 0, 0, 0, 1, uint8_t(ms >> 24), uint8_t(ms >> 16), uint8_t(ms >> 8), uint8_t(ms) }));
    }
    {
        ServerStreamFixture f;
        // A time set before the event wins over the recorded default, yet the stream is still
        // marked as recorded.
        f.stream.setBufferTime(500);
        ASSERT_TRUE(f.event(4));
        EXPECT_TRUE(f.stream.bufferManager.recorded);
        EXPECT_EQ(f.stream.bufferTime, 500u);
    }
}

TEST(ServerStreamEvents, OffsetsNeedAValueAndTheSeekingOneTheServersCapability)
{
    ServerStreamFixture f;
    f.stream.discardUntilBegin = true;
    ASSERT_TRUE(f.event(43));
    EXPECT_TRUE(f.stream.discardUntilBegin) << "no value, no offset";
    ASSERT_TRUE(f.event(43, 1000));
    EXPECT_FALSE(f.stream.discardUntilBegin);

    // Event 43 cleared the flag, so it is set again to show what event 44 does on its own.
    f.stream.discardUntilBegin = true;
    ASSERT_TRUE(f.event(44, 2000));
    EXPECT_TRUE(f.stream.discardUntilBegin) << "without capability 0x20";
    // Still zero, so neither the earlier event 43 with 1000 nor this refused 44 has set a switch
    // point.
    EXPECT_EQ(f.stream.bufferManager.switchPointMs, 0u);
    ASSERT_TRUE(f.event(44, 2000, 0x20));
    EXPECT_FALSE(f.stream.discardUntilBegin);
    EXPECT_EQ(f.stream.bufferManager.switchPointMs, 2000u);

    f.stream.switchOffsetMs = 700;
    ASSERT_TRUE(f.event(45));
    EXPECT_EQ(f.stream.switchOffsetMs, 700);
    ASSERT_TRUE(f.event(45, 3000));
    // The 3000 is not stored here; the pending 700 is replaced by -1.
    EXPECT_EQ(f.stream.switchOffsetMs, -1);
}

TEST(ServerStreamEvents, AMessageForAStreamIsCountedThereAndReleased)
{
    ServerStreamFixture f;
    MediaMessage* other = makeMessage(9, 40, { 0x12, 1 }, 2);
    EXPECT_FALSE(receiveServerMessage(f.connection, 2, other)) << "no stream 2: the message stays the caller's";
    // A false result leaves ownership with the caller, who must release the message; after a true
    // result, as below, the caller must not.
    other->release();
    EXPECT_TRUE(receiveServerMessage(f.connection, 1, makeMessage(9, 40, { 0x12, 1, 2, 3 })));
    // Counted under message type 9 by payload size: four bytes.
    EXPECT_EQ(f.stream.statistics.byteCount(9), 4u);
    EXPECT_EQ(f.stream.bufferManager.queueLength(1), 0) << "the playback takes no received message yet";
}

} // namespace
} // namespace tapestry

/*
 * Checks the reference-counted RTMP message and the channel that queues such messages in both
 * directions for a connection. Outgoing messages enter by enqueueOutgoing or sendStreamMessage and
 * leave by produce, while takeIncoming picks from those that arrived. The channels of a connection
 * share its state: a pending connect holds back their queues, and messages parked on it move to a
 * channel once that gets its stream id. Queueing a message hands over the caller's reference, and
 * whoever takes one out must release it.
 */
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

TEST(MediaMessage, HeaderLayoutGrowthAndCopies)
{
    // The count covers all messages alive, so the test compares against its starting value. Only
    // payload room is counted: create(3) adds 3, without the header.
    int64_t live = MediaMessage::liveBytes();
    MediaMessage* message = MediaMessage::create(3);
    EXPECT_EQ(MediaMessage::liveBytes(), live + 3);
    message->setType(9);
    message->setTimestamp(0x12345678);
    message->setStreamId(0xABCDEF);
    // Type, 24-bit length, timestamp and 24-bit stream id, high byte first, except that the
    // timestamp's top byte comes after its lower three: 0x12345678 is stored as 34 56 78 12.
    const uint8_t expected[11] = { 9, 0, 0, 3, 0x34, 0x56, 0x78, 0x12, 0xAB, 0xCD, 0xEF };
    EXPECT_EQ(std::memcmp(message->header(), expected, 11), 0);
    EXPECT_EQ(message->timestamp(), 0x12345678u);
    // The payload is followed by zero bytes, so it reads as a NUL-terminated text.
    std::memcpy(message->data(), "\x17\x01\x02", 3);
    EXPECT_EQ(message->data()[3], 0);
    // For video the codec is the low half of the first payload byte: 0x17 gives 7.
    EXPECT_EQ(message->kind(), 1);
    EXPECT_EQ(message->codecId(), 7);
    const uint8_t more[5] = { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(message->append(more, 5));
    EXPECT_EQ(message->length(), 8u);
    EXPECT_EQ(message->data()[7], 5);
    // The zero must follow the whole capacity, not just the 8 bytes in use.
    EXPECT_EQ(message->data()[message->capacity()], 0);
    EXPECT_EQ(MediaMessage::liveBytes(), live + message->capacity());
    // The header has three bytes for the length, so 0x1000000 is the first value that doesn't fit.
    EXPECT_FALSE(message->setLength(0x1000000));
    MediaMessage* copy = message->copy();
    EXPECT_EQ(std::memcmp(copy->header(), message->header(), 11), 0);
    EXPECT_EQ(std::memcmp(copy->data(), message->data(), 8), 0);
    // The copy now has two references, so the first release must leave it alive and the second
    // frees it. The final count shows a leak of either message.
    copy->addRef();
    copy->release();
    copy->release();
    message->release();
    EXPECT_EQ(MediaMessage::liveBytes(), live);

    // Audio (8 and 40) has its codec in the high half of the first byte, so 0xAF gives 10. Video
    // has it in the low half, so 0x24 gives 4. Other types have no codec and give -1.
    struct KindCase {
        uint8_t type;
        uint8_t first;
        int32_t kind;
        int32_t codec;
    } cases[] = { { 8, 0xAF, 0, 10 }, { 40, 0x2F, 0, 2 }, { 41, 0x24, 1, 4 }, { 23, 0, 3, -1 }, { 18, 2, 2, -1 } };
    for (const KindCase& c : cases) {
        MediaMessage* m = MediaMessage::create(1);
        m->setType(c.type);
        m->data()[0] = c.first;
        EXPECT_EQ(m->kind(), c.kind) << int(c.type);
        EXPECT_EQ(m->codecId(), c.codec) << int(c.type);
        m->release();
    }
}

TEST(MessageChannel, BoundsAndStreamIds)
{
    StreamConnection connection(false, "rtmp://example.test/app");
    MessageChannel channel(&connection, nullptr, 1000, 500);
    for (uint32_t i = 0; i < 1001; ++i) {
        MediaMessage* m = MediaMessage::create(0);
        m->setType(18);
        m->setTimestamp(i);
        channel.enqueueOutgoing(m);
    }
    // Passing the bound of 1000 drops the oldest 500 at once: of the timestamps 0 to 1000, those
    // from 500 on remain, which makes 501.
    ASSERT_EQ(channel.outgoing.size(), 501u);
    EXPECT_EQ(channel.outgoing.front()->timestamp(), 500u);
    // Audio and video without a stream id are released, not queued.
    for (uint8_t type : { 8, 9, 40, 41 }) {
        MediaMessage* m = MediaMessage::create(0);
        m->setType(type);
        channel.enqueueOutgoing(m);
    }
    EXPECT_EQ(channel.outgoing.size(), 501u);
    channel.setStreamId(7);
    // Setting the id also stamps the messages already queued, which were made without one.
    EXPECT_EQ(channel.outgoing.back()->streamId(), 7u);
    EXPECT_GT(connection.writerWakes, 0);
    channel.reset();
    EXPECT_TRUE(channel.outgoing.empty());
}

// Makes an empty message that the caller owns. The tests use its timestamp to tell one message
// from another.
MediaMessage* typed(uint8_t type, uint32_t streamId = 0, uint32_t time = 0)
{
    MediaMessage* m = MediaMessage::create(0);
    m->setType(type);
    m->setStreamId(streamId);
    m->setTimestamp(time);
    return m;
}

// A stream's channel counts what it is handed above type 5 (length and type) before queueing; the
// protocol-control types, audio and video without a stream id and a connection's own channel
// count nothing.
TEST(MessageChannel, AStreamsChannelCountsItsMessagesAboveType5)
{
    struct Journal final : ChannelMessageCounter {
        void countMessage(uint32_t length, uint8_t type) override
        {
            counted.push_back(std::to_string(type) + "/" + std::to_string(length));
        }
        std::vector<std::string> counted;
    } journal;
    StreamConnection connection(false, "rtmp://example.test/app");
    // Only the address matters: a non-null owner makes the channel a stream's, a null one the
    // connection's own.
    int32_t stream = 0;
    MessageChannel streamChannel(&connection, &stream, -1, 1);
    MessageChannel commandChannel(&connection, nullptr, -1, 1);
    streamChannel.setCounter(&journal);
    commandChannel.setCounter(&journal);
    const uint8_t bytes[3] = { 1, 2, 3 };
    for (uint8_t type : { 4, 5, 6, 8, 18, 20 }) {
        MediaMessage* m = MediaMessage::create(0);
        m->setType(type);
        // Type 18 gets a different length, so the journal shows that the payload's length is what
        // is counted.
        m->append(bytes, type == 18 ? 3 : 1);
        streamChannel.enqueueOutgoing(m);
    }
    MediaMessage* command = MediaMessage::create(0);
    command->setType(20);
    commandChannel.enqueueOutgoing(command);
    EXPECT_EQ(journal.counted, (std::vector<std::string> { "6/1", "18/3", "20/1" }));
    EXPECT_EQ(streamChannel.outgoing.size(), 5u) << "counted or not, all but the audio without an id are queued";
    streamChannel.reset();
    commandChannel.reset();
}

TEST(MessageChannel, TakeIncomingMatchesTheAmf3TwinAndAnyType)
{
    StreamConnection connection(false, "rtmp://example.test/app");
    MessageChannel channel(&connection, nullptr, -1, 1);
    channel.appendIncoming(typed(9, 1, 1));
    channel.appendIncoming(typed(15, 1, 2));
    channel.appendIncoming(typed(17, 1, 3));
    channel.appendIncoming(typed(16, 1, 4));
    // The rows run in order on one channel, and a hit removes its message. Asking for 18 finds the
    // 15 once and then nothing, 20 finds the 17, and 19 the 16. The final -1 takes whatever is
    // left, here the 9.
    struct Case {
        int32_t asked;
        int32_t gotTime; // -1: nothing
    } cases[] = { { 18, 2 }, { 18, -1 }, { 20, 3 }, { 19, 4 }, { 8, -1 }, { -1, 1 }, { -1, -1 } };
    for (const Case& c : cases) {
        MediaMessage* m = channel.takeIncoming(c.asked);
        if (c.gotTime < 0) {
            EXPECT_EQ(m, nullptr) << c.asked;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.asked;
        EXPECT_EQ(m->timestamp(), uint32_t(c.gotTime)) << c.asked;
        m->release();
    }
    // The incoming queue is bound as the outgoing one is.
    MessageChannel bounded(&connection, nullptr, 2, 1);
    for (uint32_t i = 0; i < 3; ++i)
        bounded.appendIncoming(typed(18, 1, i));
    ASSERT_EQ(bounded.incoming.size(), 2u);
    // The third message passes the bound of 2 and one is dropped, the oldest, so timestamps 1 and
    // 2 remain.
    EXPECT_EQ(bounded.incoming.front()->timestamp(), 1u);
}

TEST(MessageChannel, ProducerSendsThePendingConnectOnceThenWaitsForTheResponse)
{
    StreamConnection connection(false, "rtmp://example.test/app");
    MessageChannel command(&connection, nullptr, -1, 1);
    int stream = 0;
    MessageChannel data(&connection, &stream, -1, 1);
    command.enqueueOutgoing(typed(20, 0, 5));
    connection.setPendingConnect(typed(20, 0, 99));

    // The connect goes out through whichever channel is asked first, here the stream's, and ahead
    // of the command queued earlier.
    MediaMessage* first = data.produce();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->timestamp(), 99u);
    first->release();
    EXPECT_EQ(command.produce(), nullptr);
    EXPECT_EQ(data.produce(), nullptr);

    // Stands for the response's arrival: the command held back until now goes out with its own
    // timestamp, 5.
    connection.clearPendingConnect();
    MediaMessage* queued = command.produce();
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->timestamp(), 5u);
    queued->release();
}

TEST(MessageChannel, StreamMessagesWaitForTheStreamIdAndParkedOnesArrive)
{
    StreamConnection connection(false, "rtmp://example.test/app");
    int stream = 0;
    MessageChannel channel(&connection, &stream, -1, 1);
    const uint8_t payload[] = { 2, 0, 4, 'p', 'l', 'a', 'y' };
    ASSERT_TRUE(sendStreamMessage(channel, 20, payload, sizeof payload, 40));
    EXPECT_EQ(channel.produce(), nullptr);

    connection.park(typed(9, 3, 1));
    connection.park(typed(9, 4, 2));
    connection.park(typed(18, 3, 3));
    // Takes over the messages parked for stream 3 in their order of arrival and leaves the one for
    // stream 4 parked. The queued message can now be sent, and it carries the new id.
    channel.assignStreamId(3);
    ASSERT_EQ(channel.incoming.size(), 2u);
    EXPECT_EQ(channel.incoming.front()->timestamp(), 1u);
    EXPECT_EQ(channel.incoming.back()->timestamp(), 3u);
    EXPECT_EQ(connection.parked.size(), 1u);

    MediaMessage* sent = channel.produce();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->streamId(), 3u);
    EXPECT_EQ(sent->timestamp(), 40u);
    EXPECT_EQ(std::memcmp(sent->data(), payload, sizeof payload), 0);
    EXPECT_EQ(sent->data()[sizeof payload], 0);
    sent->release();

    // A closing stream's messages are released, not sent.
    ASSERT_TRUE(sendStreamMessage(channel, 18, payload, 1, 41));
    channel.setClosing(true);
    EXPECT_EQ(channel.produce(), nullptr);
    EXPECT_TRUE(channel.outgoing.empty());
    // A length past 24 bits makes nothing.
    EXPECT_EQ(makeStreamMessage(channel, 18, payload, 0x1000000, 0), nullptr);
}

} // namespace
} // namespace tapestry

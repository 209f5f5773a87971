#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

TEST(MediaMessage, HeaderLayoutGrowthAndCopies)
{
    int64_t live = MediaMessage::liveBytes();
    MediaMessage* message = MediaMessage::create(3);
    EXPECT_EQ(MediaMessage::liveBytes(), live + 3);
    message->setType(9);
    message->setTimestamp(0x12345678);
    message->setStreamId(0xABCDEF);
    const uint8_t expected[11] = { 9, 0, 0, 3, 0x34, 0x56, 0x78, 0x12, 0xAB, 0xCD, 0xEF };
    EXPECT_EQ(std::memcmp(message->header(), expected, 11), 0);
    EXPECT_EQ(message->timestamp(), 0x12345678u);
    // The payload is followed by zero bytes, so it reads as a NUL-terminated text.
    std::memcpy(message->data(), "\x17\x01\x02", 3);
    EXPECT_EQ(message->data()[3], 0);
    EXPECT_EQ(message->kind(), 1);
    EXPECT_EQ(message->codecId(), 7);
    const uint8_t more[5] = { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(message->append(more, 5));
    EXPECT_EQ(message->length(), 8u);
    EXPECT_EQ(message->data()[7], 5);
    EXPECT_EQ(message->data()[message->capacity()], 0);
    EXPECT_EQ(MediaMessage::liveBytes(), live + message->capacity());
    EXPECT_FALSE(message->setLength(0x1000000));
    MediaMessage* copy = message->copy();
    EXPECT_EQ(std::memcmp(copy->header(), message->header(), 11), 0);
    EXPECT_EQ(std::memcmp(copy->data(), message->data(), 8), 0);
    copy->addRef();
    copy->release();
    copy->release();
    message->release();
    EXPECT_EQ(MediaMessage::liveBytes(), live);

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
    EXPECT_EQ(channel.outgoing.back()->streamId(), 7u);
    EXPECT_GT(connection.writerWakes, 0);
    channel.reset();
    EXPECT_TRUE(channel.outgoing.empty());
}

} // namespace
} // namespace tapestry

#include "runtime/netstream/AppendBytesInput.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry::nstest {
namespace {

// One posted message as the buffer manager would receive it.
struct Posted {
    uint8_t type;
    uint32_t timestamp;
    uint32_t streamId;
    uint8_t flags;
    std::vector<uint8_t> payload;
    bool operator==(const Posted& other) const
    {
        return type == other.type && timestamp == other.timestamp && streamId == other.streamId && flags == other.flags
            && payload == other.payload;
    }
};

class CapturingStream final : public NetStreamApiCore {
public:
    CapturingStream(StreamPlayer* player, StreamConnection* connection)
        : NetStreamApiCore(player, nullptr, connection, nullptr)
    {
    }
    void postMessage(MediaMessage* message, bool wake) override
    {
        EXPECT_TRUE(wake);
        posted.push_back({ message->type(), message->timestamp(), message->streamId(), message->flags,
            std::vector<uint8_t>(message->data(), message->data() + message->length()) });
        message->release();
    }
    std::vector<Posted> posted;
};

struct AppendFixture {
    AppendFixture()
        : connection(true, "null")
        , stream(&player, &connection)
    {
        stream.setPeer(&peer);
        stream.appendBytesMode = true;
    }
    TestStreamPlayer player;
    StreamConnection connection;
    CapturingStream stream;
    RecordingPeer peer;
};

// An FLV body built by hand: the header with its flags byte, then tags (type, timestamp, payload).
struct Tag {
    uint8_t type;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> buildFlv(uint8_t flags, const std::vector<Tag>& tags, uint32_t dataOffset = 9)
{
    std::vector<uint8_t> out = { 'F', 'L', 'V', 1, flags, uint8_t(dataOffset >> 24), uint8_t(dataOffset >> 16),
        uint8_t(dataOffset >> 8), uint8_t(dataOffset) };
    out.resize(dataOffset, 0);
    out.insert(out.end(), { 0, 0, 0, 0 });
    for (const Tag& tag : tags) {
        uint32_t size = uint32_t(tag.payload.size());
        out.insert(out.end(),
            { tag.type, uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(tag.timestamp >> 16),
                uint8_t(tag.timestamp >> 8), uint8_t(tag.timestamp), uint8_t(tag.timestamp >> 24), 0, 0, 0 });
        out.insert(out.end(), tag.payload.begin(), tag.payload.end());
        uint32_t previous = size + 11;
        out.insert(
            out.end(), { uint8_t(previous >> 24), uint8_t(previous >> 16), uint8_t(previous >> 8), uint8_t(previous) });
    }
    return out;
}

std::vector<uint32_t> timestampsOf(const std::vector<Posted>& posted)
{
    std::vector<uint32_t> out;
    for (const Posted& p : posted)
        out.push_back(p.timestamp);
    return out;
}

TEST(AppendBytesFlv, FfmpegFilesGiveTheSameMessagesWholeAndOneByteAtATime)
{
    for (const char* kind : { "h263", "avc", "audio" }) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> file = makeFlv(kind);
        if (file.empty())
            GTEST_SKIP() << "ffmpeg with the FLV, H.264, MP3 and AAC encoders is needed";
        AppendFixture whole;
        EXPECT_EQ(whole.stream.appendBytes(file.data(), uint32_t(file.size())), 0);
        AppendFixture bytewise;
        for (uint8_t byte : file)
            ASSERT_EQ(bytewise.stream.appendBytes(&byte, 1), 0);
        ASSERT_FALSE(whole.stream.posted.empty());
        EXPECT_TRUE(whole.stream.posted == bytewise.stream.posted);
        EXPECT_EQ(whole.peer.seekPoints, bytewise.peer.seekPoints);
        EXPECT_FALSE(whole.peer.seekPoints.empty());
        // Every audio and video packet that ffprobe counts is one posted message; the rest are data
        // tags and the AVC and AAC configuration and end-of-sequence packets.
        int32_t media = 0;
        for (const Posted& p : whole.stream.posted) {
            bool avcControl = p.type == 9 && (p.payload[0] & 0x0F) == 7 && p.payload[1] != 1;
            bool aacConfig = p.type == 8 && (p.payload[0] >> 4) == 10 && p.payload[1] == 0;
            media += (p.type == 8 || p.type == 9) && !avcControl && !aacConfig;
        }
        const std::string path = fixtureDirectory() + "/" + kind + "-2000.flv";
        EXPECT_EQ(media, probePacketCount(path));
        // Seek points of a file with video are its key frames, and their byte positions are tag
        // headers: the tag type at that offset.
        for (const auto& [seconds, position] : whole.peer.seekPoints) {
            ASSERT_LT(size_t(position), file.size());
            EXPECT_TRUE(file[size_t(position)] == 9 || std::string(kind) == "audio") << position;
        }
    }
}

TEST(AppendBytesFlv, SeekPointsBeforeTheFirstVideoTagWhenTheHeaderSaysNoVideo)
{
    const std::vector<Tag> tags = { { 18, 0, { 2, 0, 1, 'x' } }, { 8, 0, { 0x2F, 1 } }, { 9, 40, { 0x22, 0 } },
        { 8, 50, { 0x2F, 2 } }, { 9, 80, { 0x12, 0 } }, { 9, 120, { 0x22, 0 } } };
    struct Case {
        uint8_t flags;
        std::vector<double> expected;
    } cases[] = {
        // Bit 0 clear: the data and audio tags count until the first (inter) video tag; after it only
        // key frames.
        { 0x04, { 0.0, 0.0, 0.08 } },
        // Bit 0 set: only key frames.
        { 0x05, { 0.08 } },
    };
    for (const Case& c : cases) {
        AppendFixture f;
        std::vector<uint8_t> bytes = buildFlv(c.flags, tags);
        f.stream.appendBytes(bytes.data(), uint32_t(bytes.size()));
        std::vector<double> seconds;
        for (const auto& point : f.peer.seekPoints)
            seconds.push_back(point.first);
        EXPECT_EQ(seconds, c.expected) << int(c.flags);
        EXPECT_EQ(f.stream.posted.size(), tags.size());
    }
    // A key frame that is the first video tag of such a file is a seek point once.
    AppendFixture f;
    std::vector<uint8_t> bytes = buildFlv(0x04, { { 8, 0, { 0x2F, 1 } }, { 9, 40, { 0x12, 0 } } });
    f.stream.appendBytes(bytes.data(), uint32_t(bytes.size()));
    ASSERT_EQ(f.peer.seekPoints.size(), 2u);
    EXPECT_DOUBLE_EQ(f.peer.seekPoints[1].first, 0.04);
    EXPECT_DOUBLE_EQ(f.peer.seekPoints[1].second, 9 + 4 + 11 + 2 + 4);
}

TEST(AppendBytesFlv, ResetSeekRebasesTimestampsOntoTheLastPostedOne)
{
    AppendFixture f;
    std::vector<uint8_t> first = buildFlv(0x05, { { 9, 500, { 0x12, 0 } }, { 9, 1000, { 0x22, 0 } } });
    f.stream.appendBytes(first.data(), uint32_t(first.size()));
    ASSERT_TRUE(f.stream.appendBytesAction("resetSeek"));
    // The reset posts a flush mark at the last timestamp.
    ASSERT_EQ(f.stream.posted.size(), 3u);
    EXPECT_EQ(f.stream.posted[2].type, 8);
    EXPECT_TRUE(f.stream.posted[2].payload.empty());
    EXPECT_EQ(f.stream.posted[2].timestamp, 1000u);
    EXPECT_EQ(f.stream.posted[2].flags & MediaMessage::kFlushMark, MediaMessage::kFlushMark);
    // Tags without a header from 3000 on: 3000 maps to 1000, and 500 would be negative and posts 0.
    std::vector<uint8_t> second
        = buildFlv(0x05, { { 9, 3000, { 0x12, 0 } }, { 9, 3400, { 0x22, 0 } }, { 9, 500, { 0x22, 0 } } });
    second.erase(second.begin(), second.begin() + 13);
    f.stream.appendBytes(second.data(), uint32_t(second.size()));
    EXPECT_EQ(timestampsOf(f.stream.posted), (std::vector<uint32_t> { 500, 1000, 1000, 1000, 1400, 0 }));
    // "resetBegin" expects a header again.
    f.stream.appendBytesAction("resetBegin");
    std::vector<uint8_t> third = buildFlv(0x05, { { 9, 10, { 0x12, 0 } } });
    f.stream.appendBytes(third.data(), uint32_t(third.size()));
    EXPECT_EQ(f.stream.posted.back().timestamp, 0u);
    EXPECT_FALSE(f.stream.appendParser.invalid);
}

TEST(AppendBytesFlv, LeadingBytesThatAreNotAHeader)
{
    const uint8_t notFlv[9] = { 'F', 'L', 'X', 1, 5, 0, 0, 0, 9 };
    {
        // Eight bytes wait for more.
        AppendFixture f;
        EXPECT_EQ(f.stream.appendBytes(notFlv, 8), 0);
        EXPECT_FALSE(f.stream.appendParser.invalid);
        // The ninth decides: invalid, and later appends are refused.
        EXPECT_EQ(f.stream.appendBytes(notFlv + 8, 1), 0);
        EXPECT_TRUE(f.stream.appendParser.invalid);
        std::vector<uint8_t> good = buildFlv(5, { { 9, 0, { 0x12, 0 } } });
        EXPECT_EQ(f.stream.appendBytes(good.data(), uint32_t(good.size())), 1);
        // A reset clears invalid but keeps the held bytes, which are probed again.
        f.stream.appendBytesAction("resetBegin");
        EXPECT_FALSE(f.stream.appendParser.invalid);
        f.stream.appendBytes(good.data(), uint32_t(good.size()));
        EXPECT_TRUE(f.stream.appendParser.invalid);
        f.stream.appendBytesAction("endSequence");
        // endSequence does nothing on invalid data: only the reset's flush mark was posted.
        EXPECT_EQ(f.stream.posted.size(), 1u);
    }
    {
        // A header whose data offset is below its own 9 bytes is not an FLV header.
        AppendFixture f;
        const uint8_t shortOffset[13] = { 'F', 'L', 'V', 1, 5, 0, 0, 0, 4, 0, 0, 0, 0 };
        f.stream.appendBytes(shortOffset, sizeof(shortOffset));
        EXPECT_TRUE(f.stream.appendParser.invalid);
    }
    {
        // A longer header is skipped with the first previous-tag size.
        AppendFixture f;
        std::vector<uint8_t> bytes = buildFlv(5, { { 9, 7, { 0x12, 0 } } }, 20);
        f.stream.appendBytes(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(f.stream.posted.size(), 1u);
        EXPECT_EQ(f.stream.posted[0].timestamp, 7u);
    }
}

TEST(AppendBytesFlv, EndSequencePostsAnAvcEndOfSequenceOnlyAfterAvc)
{
    for (uint8_t codec : { 7, 4 }) {
        AppendFixture f;
        f.stream.streamId = 3;
        std::vector<uint8_t> bytes = buildFlv(5, { { 9, 330, { uint8_t(0x10 | codec), 1, 0, 0, 0 } } });
        f.stream.appendBytes(bytes.data(), uint32_t(bytes.size()));
        f.stream.appendBytesAction("endSequence");
        if (codec == 7) {
            ASSERT_EQ(f.stream.posted.size(), 3u);
            EXPECT_EQ(f.stream.posted[1].type, 9);
            EXPECT_EQ(f.stream.posted[1].payload, (std::vector<uint8_t> { 0x17, 0x02, 0, 0, 0, 0 }));
            EXPECT_EQ(f.stream.posted[1].timestamp, 330u);
        } else {
            ASSERT_EQ(f.stream.posted.size(), 2u);
        }
        const Posted& last = f.stream.posted.back();
        EXPECT_EQ(last.type, 8);
        EXPECT_TRUE(last.payload.empty());
        EXPECT_EQ(last.timestamp, 330u);
        EXPECT_EQ(last.streamId, 3u);
        EXPECT_TRUE(f.stream.bufferManager.endOfStream);
    }
}

TEST(AppendBytesFlv, APayloadGrowsAsItsBytesArrive)
{
    AppendFixture f;
    std::vector<uint8_t> header = buildFlv(5, {});
    f.stream.appendBytes(header.data(), uint32_t(header.size()));
    // A tag that announces the largest size, of which only a few bytes come.
    const uint8_t tag[14] = { 9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 0 };
    int64_t before = MediaMessage::liveBytes();
    f.stream.appendBytes(tag, sizeof(tag));
    EXPECT_LT(MediaMessage::liveBytes() - before, 4096);
    EXPECT_TRUE(f.stream.posted.empty());
}

TEST(AppendBytesFlv, ABusyInputRefusesNestedAppends)
{
    // A seek-point handler that appends again from inside the pump.
    struct NestingPeer final : NetStreamApiPeer {
        void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { }
        void onSeekPoint(double, double) override
        {
            const uint8_t more[4] = { 1, 2, 3, 4 };
            nested = stream->appendBytes(more, 4);
        }
        void onMetaData(double, int32_t, int32_t) override { }
        NetStreamCore* stream = nullptr;
        int32_t nested = -1;
    } nesting;
    AppendFixture f;
    nesting.stream = &f.stream;
    f.stream.setPeer(&nesting);
    std::vector<uint8_t> bytes = buildFlv(5, { { 9, 0, { 0x12, 0 } } });
    f.stream.appendBytes(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(nesting.nested, 1);
    EXPECT_EQ(f.stream.posted.size(), 1u);
}

} // namespace
} // namespace tapestry::nstest

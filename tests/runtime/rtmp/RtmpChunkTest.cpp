/*
 * Checks the RTMP handshake and the chunk writer and reader against exact bytes and through round
 * trips. A ChunkWire joins a writer, a reader and a settable clock: the reader consumes what is
 * fed in and its events are recorded, while the writer's output collects in out. A QueueSource
 * supplies messages for the writer to cut into chunks, and PeerView replays that output behind a
 * server handshake into a second ChunkWire, to show what the other end would read. The test owns
 * the messages it gets back and releases them. Many cases run several steps on one wire and rely
 * on the state left by the step before, so their order matters.
 */
#include "tests/runtime/rtmp/ChunkWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::ChunkWire;
using test::QueueSource;

using Bytes = std::vector<uint8_t>;

// What a peer reads of bytes the writer produced after its handshake: the messages, and the
// events of the protocol-control messages among them.
struct PeerView {
    explicit PeerView(const Bytes& chunks)
    {
        // A reader takes no chunks until the server's blocks are in, so the handshake goes first
        // even though the bytes under test come from a client-side writer.
        wire.feed(ChunkWire::serverHandshake());
        wire.feed(chunks);
        messages = wire.readAll();
        // The handshake leaves three events at the front (the version and the two blocks).
        // Dropping them lets tests compare events with the chunks alone; the erase needs all three
        // to be present, which the complete handshake fed above provides.
        wire.events.erase(wire.events.begin(), wire.events.begin() + 3);
    }
    // The view owns the messages, so pointers taken from them are good only while the view is in
    // scope.
    ~PeerView() { test::releaseAll(messages); }
    ChunkWire wire;
    std::vector<MediaMessage*> messages;
};

// Builds a header with a one-byte basic header, so csid has to fit in 6 bits. The three timestamp
// bytes are written for each format given, which is why tests write format 3 headers by hand as a
// single byte such as 0xC3 (3 << 6 | 3). Format 0 comes to 12 bytes, format 1 to 8 and format 2 to
// 4.
Bytes chunkHeader(uint8_t format, uint8_t csid, uint32_t timestamp, uint32_t length, uint8_t type, uint32_t streamId)
{
    Bytes bytes { uint8_t(format << 6 | csid), uint8_t(timestamp >> 16), uint8_t(timestamp >> 8), uint8_t(timestamp) };
    if (format <= 1) {
        bytes.insert(bytes.end(), { uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length), type });
    }
    if (format == 0) {
        // The stream id goes out low byte first, unlike the timestamp and length, which go high
        // byte first.
        bytes.insert(bytes.end(),
            { uint8_t(streamId), uint8_t(streamId >> 8), uint8_t(streamId >> 16), uint8_t(streamId >> 24) });
    }
    return bytes;
}

// A protocol-control message on chunk stream 2: the type and its big-endian value (and more bytes).
Bytes controlMessage(uint8_t type, uint32_t value, const Bytes& more = {})
{
    // With no extra bytes the message takes 12 + 4 = 16 bytes, a size that later byte counts rely
    // on. Peer bandwidth adds a limit type byte, for 17.
    Bytes payload { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    payload.insert(payload.end(), more.begin(), more.end());
    Bytes bytes = chunkHeader(0, 2, 0, uint32_t(payload.size()), type, 0);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

TEST(RtmpHandshake, C1IsStampedAndC2EchoesS1WithItsTime)
{
    ChunkWire wire(0x12345678);
    int32_t produced = 0;
    EXPECT_EQ(wire.writer->produce(&produced), nullptr);
    // One version byte (C0) and the 1536 bytes of C1.
    ASSERT_EQ(produced, 1537);
    EXPECT_TRUE(wire.writer->c0c1Sent());
    // Version 3, the clock's value high byte first, four zero bytes, then the first filler byte.
    const Bytes head { 3, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0xD9 };
    EXPECT_EQ(Bytes(wire.out.begin(), wire.out.begin() + 10), head);
    // The filler starts from the low byte of the clock: 117 * 0x78 + 1 = 14041, whose low byte is
    // 0xD9, the last byte of head. Index i counts within C1, so the C0 byte shifts it by one in
    // out.
    uint8_t x = 0x78;
    for (int32_t i = 8; i < 1536; i += 2) {
        x = uint8_t(117 * x + 1);
        ASSERT_EQ(wire.out[1 + i], x) << i;
        ASSERT_EQ(wire.out[2 + i], 0) << "a filler byte, " << i + 1;
    }

    // An output buffer emptied 100 bytes at a time gets the same bytes over several calls.
    ChunkWire narrow(0x12345678);
    int32_t calls = 0;
    // Fifteen calls of 100 bytes and one of 37 make up the 1537 bytes. The bound of 100 calls
    // keeps a writer that makes no progress from looping forever.
    while (narrow.writer->handshakeState() == 1 && calls < 100) {
        narrow.room = 100;
        narrow.writer->produce(&produced);
        ++calls;
    }
    EXPECT_EQ(calls, 16);
    EXPECT_EQ(narrow.out, wire.out);

    // Nothing more goes out until S1 is in; S1 takes 37 ms to arrive.
    wire.out.clear();
    EXPECT_EQ(wire.writer->produce(&produced), nullptr);
    EXPECT_EQ(produced, 0);
    const Bytes server = ChunkWire::serverHandshake();
    // These 1000 bytes hold S0 and only part of S1. The reader takes S0 and waits for S1 as a
    // whole, so two blocks of 1536 bytes remain, 3072 in all.
    wire.in.assign(server.begin(), server.begin() + 1000);
    bool more = false;
    EXPECT_EQ(wire.reader->readMessage(&more), nullptr);
    EXPECT_EQ(wire.reader->handshakeRemaining(), 3072);
    // The clock moves before the rest of S1 arrives, so the block 1 event carries the 37 ms since
    // the start.
    wire.clock.setClockMs(0x12345678 + 37);
    wire.in.insert(wire.in.end(), server.begin() + 1000, server.end());
    EXPECT_EQ(wire.reader->readMessage(&more), nullptr);
    EXPECT_EQ(wire.reader->handshakeRemaining(), 0);
    const std::vector<std::pair<ChunkEvent, uint32_t>> events { { ChunkEvent::PeerVersion, 3 },
        { ChunkEvent::HandshakeBlock1, 37 }, { ChunkEvent::HandshakeBlock2, 0 } };
    EXPECT_EQ(wire.events, events);

    wire.writer->produce(&produced);
    ASSERT_EQ(produced, 1536);
    EXPECT_EQ(wire.writer->handshakeState(), 3);
    // C2 is S1 (the bytes after S0) with bytes 4 to 7 replaced by the arrival time of 37, high
    // byte first. The rest of S1 has to come back unchanged.
    Bytes c2(server.begin() + 1, server.begin() + 1537);
    c2[4] = c2[5] = c2[6] = 0;
    c2[7] = 37;
    EXPECT_EQ(wire.out, c2);
    // C0 and C1 take 1537 bytes and C2 another 1536; the count runs on over the handshake.
    EXPECT_EQ(wire.writer->sent(), 3073u);
}

// One read has to pass from the handshake straight into the chunks that came with it. Starting
// more at true shows that the reader sets it to false once the input is used up.
TEST(RtmpHandshake, ServerBlocksAndFirstChunksInOneSegment)
{
    ChunkWire wire;
    wire.feed(ChunkWire::serverHandshake());
    Bytes chunk = chunkHeader(0, 3, 5, 4, 20, 0);
    append(chunk, { 'a', 'b', 'c', 'd' });
    wire.feed(chunk);
    bool more = true;
    MediaMessage* message = wire.reader->readMessage(&more);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), 20);
    EXPECT_EQ(message->timestamp(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message->data()), 4), "abcd");
    message->release();
    EXPECT_FALSE(more);
    EXPECT_EQ(wire.reader->received(), 3073u + chunk.size());
}

// Two parties judge the version. The reader alone refuses 6, while for 0, 1 and 2 it reads on and
// the writer's event handler returns false to have the connection closed. Acknowledgements are off
// for 1 and 2 only.
TEST(RtmpHandshake, PeerVersions)
{
    struct Case {
        uint8_t version;
        bool handled; // false: the connection closes
        bool failed;
        bool acks;
    } cases[] = {
        { 0, false, false, true },
        { 1, false, false, false },
        { 2, false, false, false },
        { 3, true, false, true },
        { 6, true, true, true },
    };
    for (const Case& c : cases) {
        ChunkWire wire;
        bool handled = true;
        wire.feed(ChunkWire::serverHandshake(c.version));
        Bytes result = chunkHeader(0, 3, 0, 7, 20, 0);
        append(result, { 2, 0, 7, '_', 'r', 'e', 's' });
        wire.feed(result);
        std::vector<MediaMessage*> messages = wire.readAll();
        // The event is handed to the writer directly here because readAll does not give back the
        // handler's return value.
        handled = wire.writer->onReaderEvent(ChunkEvent::PeerVersion, nullptr, c.version);
        EXPECT_EQ(handled, c.handled) << int(c.version);
        EXPECT_EQ(wire.reader->failed(), c.failed) << int(c.version);
        EXPECT_EQ(wire.reader->acksEnabled(), c.acks) << int(c.version);
        EXPECT_EQ(messages.size(), c.failed ? 0u : 1u) << int(c.version);
        if (c.failed) {
            EXPECT_EQ(wire.inOffset, 1u) << "nothing after S0 is read";
            EXPECT_EQ(wire.events.size(), 1u);
        }
        test::releaseAll(messages);
    }
}

// Compares the writer's bytes with a hand-built stream, first with ample room and then with very
// little, and then checks the basic header's three sizes.
TEST(RtmpChunkWriter, ChunksAndBasicHeaders)
{
    ChunkWire wire;
    QueueSource data;
    wire.startWith(data, 10);
    data.add(18, 300, 0, 1);
    std::vector<MediaMessage*> sent = wire.produceAll();
    ASSERT_EQ(sent.size(), 1u);
    test::releaseAll(sent);
    Bytes expected = chunkHeader(0, 3, 0, 300, 18, 1);
    for (uint32_t i = 0; i < 300; ++i) {
        // A new chunk starts after 128 and after 256 payload bytes, each with a format 3 header on
        // chunk stream 3.
        if (i == 128 || i == 256)
            expected.push_back(0xC3);
        expected.push_back(uint8_t(i));
    }
    EXPECT_EQ(wire.out, expected) << "128, 128 and 44 bytes, the last two after one-byte headers";

    // An output buffer that fills every 7 bytes: the chunks resume where they stopped.
    ChunkWire narrow;
    QueueSource same;
    narrow.startWith(same, 10);
    same.add(18, 300, 0, 1);
    MediaMessage* complete = nullptr;
    // produce returns null until the call that finishes the message, so the loop runs on that
    // result and the call limit only guards against a stall.
    for (int32_t calls = 0; !complete && calls < 1000; ++calls) {
        narrow.room = 7;
        int32_t produced = 0;
        complete = narrow.writer->produce(&produced);
    }
    ASSERT_NE(complete, nullptr);
    complete->release();
    EXPECT_EQ(narrow.out, expected);

    // Chunk stream ids in one, two and three bytes, read back by a peer.
    struct IdCase {
        int32_t csid;
        // The first byte holds ids up to 63. From 64 on it is 0 and one byte holds id - 64, so 319
        // gives 0xFF; from 320 on it is 1 and two bytes follow, low byte first, so 320 - 64 = 256
        // gives 0x00, 0x01.
        Bytes basicHeader;
    } ids[] = { { 63, { 0x3F } }, { 64, { 0x00, 0x00 } }, { 319, { 0x00, 0xFF } }, { 320, { 0x01, 0x00, 0x01 } } };
    ChunkWire many;
    many.completeHandshake();
    // The vector gets its full size before any source is handed to the writer, so the sources do
    // not move afterwards. Ids are given from 3 upwards, hence the csid - 3 indexes below; 400
    // sources reach id 402.
    std::vector<QueueSource> sources(400);
    std::vector<ChunkStream*> added;
    for (QueueSource& source : sources)
        added.push_back(many.writer->addSource(source.source(), 1, 0));
    for (const IdCase& c : ids) {
        ASSERT_EQ(added[size_t(c.csid - 3)]->csid, c.csid);
        // The last argument sets the first payload byte, which lets the peer's copy be matched to
        // its chunk stream. Each source sends once, so its message starts with a full header that
        // a fresh peer can read.
        sources[size_t(c.csid - 3)].add(9, 2, 0, 1, uint8_t(c.csid));
        many.out.clear();
        std::vector<MediaMessage*> done = many.produceAll();
        test::releaseAll(done);
        ASSERT_GE(many.out.size(), c.basicHeader.size());
        EXPECT_EQ(Bytes(many.out.begin(), many.out.begin() + ptrdiff_t(c.basicHeader.size())), c.basicHeader) << c.csid;
        PeerView peer(many.out);
        ASSERT_EQ(peer.messages.size(), 1u) << c.csid;
        EXPECT_EQ(peer.messages[0]->data()[0], uint8_t(c.csid));
    }

    // The highest id a peer can use.
    ChunkWire reader;
    reader.feed(ChunkWire::serverHandshake());
    Bytes highest = chunkHeader(0, 1, 0, 1, 9, 1);
    // Id 1 in the first byte announces two id bytes, which go right behind it: 64 + 255 + 255 *
    // 256 = 65599.
    highest.insert(highest.begin() + 1, { 0xFF, 0xFF });
    highest.push_back(42);
    reader.feed(highest);
    std::vector<MediaMessage*> read = reader.readAll();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->data()[0], 42);
    test::releaseAll(read);
}

// The writer picks the shortest header that still tells the peer all it needs. Each case checks
// both the format chosen and that a peer rebuilds the same timestamps.
TEST(RtmpChunkWriter, HeaderCompressionAndTimestamps)
{
    ChunkWire wire;
    QueueSource audio;
    wire.startWith(audio, 100);
    for (uint32_t time : { 1000, 1023, 1046 })
        audio.add(8, 100, time, 1);
    std::vector<MediaMessage*> sent = wire.produceAll();
    test::releaseAll(sent);
    // The three headers shrink from 12 bytes (format 0) to 4 (format 2, delta 23) to 1 (format 3,
    // the same delta again). The second message therefore starts at 112 and the third at 112 + 104
    // = 216.
    ASSERT_EQ(wire.out.size(), 12u + 100 + 4 + 100 + 1 + 100);
    EXPECT_EQ(wire.out[0], 0x03);
    EXPECT_EQ(Bytes(wire.out.begin() + 112, wire.out.begin() + 116), (Bytes { 0x83, 0, 0, 23 }));
    EXPECT_EQ(wire.out[216], 0xC3);
    {
        PeerView peer(wire.out);
        ASSERT_EQ(peer.messages.size(), 3u);
        EXPECT_EQ(peer.messages[0]->timestamp(), 1000u);
        EXPECT_EQ(peer.messages[1]->timestamp(), 1023u);
        EXPECT_EQ(peer.messages[2]->timestamp(), 1046u) << "a new message after format 3 adds the delta again";
    }

    struct Case {
        const char* what;
        std::vector<uint32_t> times;
        std::vector<uint32_t> lengths;
        Bytes firstBytes; // the first header byte of each message
    } cases[] = {
        { "a first timestamp of 0 keeps format 0", { 0, 10 }, { 5, 5 }, { 0x03, 0x03 } },
        { "another length is format 1", { 50, 60 }, { 5, 6 }, { 0x03, 0x43 } },
        { "a timestamp going back is format 0", { 50, 40 }, { 5, 5 }, { 0x03, 0x03 } },
        { "another stream id is format 0", { 50, 60 }, { 5, 5 }, { 0x03, 0x03 } },
        { "a first delta equal to the format 0 timestamp is format 2", { 32, 64, 96 }, { 5, 5, 5 },
            { 0x03, 0x83, 0xC3 } },
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        ChunkWire fresh;
        QueueSource source;
        fresh.startWith(source, 1);
        for (size_t i = 0; i < c.times.size(); ++i)
            source.add(9, c.lengths[i], c.times[i], k == 3 ? uint32_t(1 + i) : 1);
        std::vector<MediaMessage*> done = fresh.produceAll();
        test::releaseAll(done);
        size_t at = 0;
        for (size_t i = 0; i < c.times.size(); ++i) {
            ASSERT_LT(at, fresh.out.size()) << c.what;
            EXPECT_EQ(fresh.out[at], c.firstBytes[i]) << c.what << " " << i;
            uint8_t format = fresh.out[at] >> 6;
            // Steps over one header and its payload to the next message. This works because the
            // payloads of 5 or 6 bytes fit in a single chunk.
            at += 1 + (format == 0 ? 11 : format == 1 ? 7 : format == 2 ? 3 : 0) + c.lengths[i];
        }
        PeerView peer(fresh.out);
        ASSERT_EQ(peer.messages.size(), c.times.size()) << c.what;
        for (size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ(peer.messages[i]->timestamp(), c.times[i]) << c.what;
    }

    // A timestamp from 0xFFFFFF on goes as the extended timestamp, in every chunk of the message.
    ChunkWire extended;
    QueueSource video;
    extended.startWith(video, 1);
    video.add(9, 300, 0x01000000, 1);
    std::vector<MediaMessage*> done = extended.produceAll();
    test::releaseAll(done);
    const Bytes stamp { 0x01, 0, 0, 0 };
    // The 24-bit field is filled with ones and the real value follows the 12-byte header, so the
    // payload starts at 16. The next chunks start at 16 + 128 = 144 and 144 + 5 + 128 = 277, each
    // with one header byte and the four timestamp bytes again.
    EXPECT_EQ(Bytes(extended.out.begin() + 1, extended.out.begin() + 4), (Bytes { 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(Bytes(extended.out.begin() + 12, extended.out.begin() + 16), stamp);
    for (size_t at : { size_t(16 + 128), size_t(16 + 128 + 5 + 128) }) {
        EXPECT_EQ(extended.out[at], 0xC3);
        EXPECT_EQ(Bytes(extended.out.begin() + ptrdiff_t(at) + 1, extended.out.begin() + ptrdiff_t(at) + 5), stamp);
    }
    PeerView peer(extended.out);
    ASSERT_EQ(peer.messages.size(), 1u);
    EXPECT_EQ(peer.messages[0]->timestamp(), 0x01000000u);
    EXPECT_EQ(peer.messages[0]->data()[299], uint8_t(299));
}

TEST(RtmpChunkReader, MessageLengthBoundAndAbort)
{
    // The largest accepted length and one byte more: 0xA00000 is 10,485,760 bytes.
    for (uint32_t length : { 0xA00000u, 0xA00001u }) {
        ChunkWire wire;
        wire.feed(ChunkWire::serverHandshake());
        // A chunk size of 16 MiB puts the whole message in one chunk, so the payload can be
        // appended without headers in between.
        wire.feed(controlMessage(1, 0x1000000));
        wire.feed(chunkHeader(0, 3, 0, length, 9, 1));
        wire.in.resize(wire.in.size() + length, 7);
        std::vector<MediaMessage*> messages = wire.readAll();
        bool accepted = length == 0xA00000;
        EXPECT_EQ(wire.reader->failed(), !accepted) << length;
        ASSERT_EQ(messages.size(), accepted ? 1u : 0u) << length;
        if (accepted) {
            EXPECT_EQ(messages[0]->length(), length);
            EXPECT_EQ(messages[0]->data()[length - 1], 7);
        }
        test::releaseAll(messages);
    }

    // Two half-read messages; the abort of chunk stream 3 leaves the one of chunk stream 4.
    ChunkWire wire;
    wire.feed(ChunkWire::serverHandshake());
    for (uint8_t csid : { 3, 4 }) {
        wire.feed(chunkHeader(0, csid, 0, 200, 9, 1));
        // At the starting chunk size, 128 of the 200 bytes make one full chunk, which leaves both
        // messages 72 bytes short. The filler byte is the chunk stream id, so a mix-up would show
        // in the data.
        wire.in.resize(wire.in.size() + 128, csid);
    }
    wire.feed(controlMessage(2, 3));
    wire.feed({ 0xC4 });
    wire.in.resize(wire.in.size() + 72, 4);
    // A new message on the aborted stream has to start from nothing. Were the old 128 bytes kept,
    // the first byte would be 3 and not 33.
    wire.feed(chunkHeader(0, 3, 0, 10, 9, 1));
    wire.in.resize(wire.in.size() + 10, 33);
    std::vector<MediaMessage*> messages = wire.readAll();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->length(), 200u);
    EXPECT_EQ(messages[0]->data()[199], 4);
    EXPECT_EQ(messages[1]->length(), 10u);
    EXPECT_EQ(messages[1]->data()[0], 33);
    test::releaseAll(messages);
    EXPECT_FALSE(wire.reader->failed());

    // Input cut at every byte gives the same messages; bad control types and negative chunk sizes fail.
    Bytes stream = ChunkWire::serverHandshake();
    append(stream, controlMessage(1, 50));
    // With the chunk size set to 50, the 120 bytes arrive as 50, 50 and 20, filled with 1, 2 and
    // 3; the last byte being 3 shows that the pieces are in order.
    Bytes big = chunkHeader(0, 5, 99, 120, 18, 1);
    big.resize(big.size() + 50, 1);
    big.push_back(0xC5);
    big.resize(big.size() + 50, 2);
    big.push_back(0xC5);
    big.resize(big.size() + 20, 3);
    append(stream, big);
    ChunkWire trickle;
    std::vector<MediaMessage*> pieces;
    // The reader is called after each single byte, so it has to stop and resume within handshake
    // blocks, headers, the control message and payloads alike.
    for (size_t i = 0; i < stream.size(); ++i) {
        trickle.in.push_back(stream[i]);
        bool more = false;
        if (MediaMessage* message = trickle.reader->readMessage(&more))
            pieces.push_back(message);
    }
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->timestamp(), 99u);
    EXPECT_EQ(pieces[0]->data()[119], 3);
    test::releaseAll(pieces);

    // Type 20 is not a control type but comes on the control chunk stream, and 0x80000000 is
    // negative as a signed 32-bit size. The well-formed message fed after either one must not be
    // delivered.
    for (const Bytes& bad : { controlMessage(20, 0), controlMessage(1, 0x80000000) }) {
        ChunkWire failing;
        failing.feed(ChunkWire::serverHandshake());
        failing.feed(bad);
        failing.feed(chunkHeader(0, 3, 0, 4, 9, 1));
        failing.in.resize(failing.in.size() + 4);
        std::vector<MediaMessage*> none = failing.readAll();
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(failing.reader->failed());
        test::releaseAll(none);
    }
}

// The rows run on one connection and each builds on the window and limit type left by the row
// above, so a row cannot be moved or dropped alone.
TEST(RtmpChunkWriter, PeerBandwidthAndWindow)
{
    struct Case {
        int32_t window;
        uint8_t limitType;
        int32_t expected;
        bool sent;
    } cases[] = {
        { 500, 0, 1000, true },
        { 5000, 1, 1000, false }, // a soft limit above the window
        { 5000, 0, 5000, true },
        { 3000, 1, 3000, true },
        { 4000, 2, 3000, false }, // dynamic after a soft limit
        { 4000, 0, 4000, true },
        { 7000, 2, 7000, true }, // dynamic after a hard limit
        { 0, 0, 7000, false },
    };
    ChunkWire wire;
    wire.completeHandshake();
    for (const Case& c : cases) {
        wire.out.clear();
        // Taken before the message, so the check at the end measures growth: the send limit rises
        // by the new window when a window message goes out, by 1000 in the first row, and stays
        // put otherwise.
        uint32_t limit = wire.writer->sendLimit();
        wire.feed(controlMessage(6, uint32_t(c.window), { c.limitType }));
        std::vector<MediaMessage*> none = wire.readAll();
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(wire.writer->window(), c.expected) << c.window;
        std::vector<MediaMessage*> sent = wire.produceAll();
        test::releaseAll(sent);
        PeerView peer(wire.out);
        std::vector<uint32_t> windows;
        for (const auto& [event, value] : peer.wire.events) {
            if (event == ChunkEvent::WindowAcknowledgementSize)
                windows.push_back(value);
        }
        EXPECT_EQ(windows, c.sent ? std::vector<uint32_t> { uint32_t(c.expected) } : std::vector<uint32_t> {})
            << c.window;
        EXPECT_EQ(wire.writer->sendLimit(), limit + (c.sent ? uint32_t(c.expected) : 0)) << c.window;
    }
}

// With the starting window of 250,000 bytes, exactly 125,000 received bytes do not yet call for an
// acknowledgement and 125,001 do. The input is sized to stop on each side of that edge.
TEST(RtmpChunkReader, AcknowledgesPastHalfTheWindow)
{
    ChunkWire wire;
    wire.completeHandshake();
    // 3,073 handshake bytes, a Set Chunk Size of 16 bytes, then one message up to 125,000 bytes.
    wire.feed(controlMessage(1, 200000));
    // Leaves 121,899 bytes, so that handshake, Set Chunk Size, the 12-byte header and the payload
    // add up to 125,000. The chunk size of 200,000 avoids further headers that would upset the
    // sum.
    uint32_t payload = 125000 - 3073 - 16 - 12;
    wire.feed(chunkHeader(0, 3, 0, payload, 9, 1));
    wire.in.resize(wire.in.size() + payload);
    std::vector<MediaMessage*> messages = wire.readAll();
    ASSERT_EQ(messages.size(), 1u);
    test::releaseAll(messages);
    ASSERT_EQ(wire.reader->received(), 125000u);
    wire.reader->maybeAcknowledge(1);
    EXPECT_TRUE(wire.events.empty());
    EXPECT_FALSE(wire.writer->ackPending());

    // One byte more, of a one-byte message.
    Bytes small = chunkHeader(0, 3, 0, 1, 9, 1);
    small.push_back(5);
    wire.feed(small);
    bool more = false;
    // Cuts the input to the first byte of the small message. The reader counts that header byte as
    // received although no message is complete yet.
    wire.in.resize(wire.inOffset + 1);
    EXPECT_EQ(wire.reader->readMessage(&more), nullptr);
    ASSERT_EQ(wire.reader->received(), 125001u);
    wire.reader->maybeAcknowledge(1);
    const std::vector<std::pair<ChunkEvent, uint32_t>> ack { { ChunkEvent::AcknowledgementToSend, 125001 } };
    EXPECT_EQ(wire.events, ack);
    EXPECT_TRUE(wire.writer->ackPending());
    std::vector<MediaMessage*> sent = wire.produceAll();
    test::releaseAll(sent);
    EXPECT_FALSE(wire.writer->ackPending()) << "the acknowledgement left";
    PeerView peer(wire.out);
    EXPECT_EQ(peer.wire.events,
        (std::vector<std::pair<ChunkEvent, uint32_t>> { { ChunkEvent::AcknowledgementReceived, 125001 } }));

    // A new window is taken and checked at once.
    wire.events.clear();
    // Supplies the 12 bytes cut off above; the read position goes back to 0 because the input is
    // replaced.
    wire.in.assign(small.begin() + 1, small.end());
    wire.inOffset = 0;
    messages = wire.readAll();
    ASSERT_EQ(messages.size(), 1u);
    test::releaseAll(messages);
    wire.feed(controlMessage(5, 20));
    EXPECT_EQ(wire.readAll().size(), 0u);
    EXPECT_EQ(wire.reader->ackWindow(), 20u);
    ASSERT_EQ(wire.events.size(), 2u);
    EXPECT_EQ(wire.events[0].first, ChunkEvent::WindowAcknowledgementSize);
    // Since the last acknowledgement 12 bytes of the small message and 16 of the new window
    // message have come in. That is 28, past half of the window of 20, so reading the window
    // message is enough to raise the acknowledgement.
    EXPECT_EQ(wire.events[1], std::make_pair(ChunkEvent::AcknowledgementToSend, 125001u + 12 + 16));
}

TEST(RtmpChunkWriter, WeightedPicksRemovalAndAudioChunkSize)
{
    ChunkWire wire;
    QueueSource heavy;
    QueueSource light;
    // Added before the light source, so it holds chunk stream 3 and the light one 4; the ids
    // checked later depend on this. Its weight is 3 against 1.
    ChunkStream* heavySource = wire.writer->addSource(heavy.source(), 3, 0);
    wire.startWith(light, 1);
    for (uint32_t i = 0; i < 12; ++i) {
        heavy.add(9, 10, 0, 1);
        light.add(9, 10, 0, 2);
    }
    std::vector<uint32_t> order;
    for (int32_t i = 0; i < 10; ++i) {
        int32_t produced = 0;
        MediaMessage* message = wire.writer->produce(&produced);
        ASSERT_NE(message, nullptr);
        order.push_back(message->streamId());
        message->release();
    }
    // After the first round each message of the light source (stream id 2) is followed by three of
    // the heavy one. The 10-byte messages fit in one chunk, so each produce call shows one pick.
    EXPECT_EQ(order, (std::vector<uint32_t> { 1, 2, 1, 1, 1, 2, 1, 1, 1, 2 }));
    std::vector<MediaMessage*> rest = wire.produceAll();
    test::releaseAll(rest);

    // A source removed with a message half sent: the message is aborted, and its id is given again.
    wire.out.clear();
    heavy.add(9, 200, 0, 1);
    int32_t produced = 0;
    EXPECT_EQ(wire.writer->produce(&produced), nullptr);
    EXPECT_EQ(produced, 1 + 11 + 128);
    // The writer does not drop the source at once: the peer holds 128 of 200 bytes and first has
    // to be told to discard them, so the abort goes out right after those 140 bytes.
    wire.writer->markForRemoval(heavySource);
    QueueSource next;
    ChunkStream* again = wire.writer->addSource(next.source(), 3, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->csid, 5) << "3 is still in use until the removal";
    next.add(9, 5, 0, 7, 90);
    std::vector<MediaMessage*> sent = wire.produceAll();
    test::releaseAll(sent);
    const Bytes abort = controlMessage(2, 3);
    ASSERT_GE(wire.out.size(), 140 + abort.size());
    EXPECT_EQ(Bytes(wire.out.begin() + 140, wire.out.begin() + 140 + ptrdiff_t(abort.size())), abort);
    {
        PeerView peer(wire.out);
        ASSERT_EQ(peer.messages.size(), 1u);
        EXPECT_EQ(peer.messages[0]->streamId(), 7u);
    }
    QueueSource reused;
    EXPECT_EQ(wire.writer->addSource(reused.source(), 1, 0)->csid, 3);

    // An audio message longer than a chunk raises the chunk size after its first chunk.
    ChunkWire sound;
    QueueSource audio;
    sound.startWith(audio, 100);
    audio.add(8, 300, 0, 1);
    std::vector<MediaMessage*> done = sound.produceAll();
    // The Set Chunk Size finishes first because it is slipped in after the audio's first chunk.
    ASSERT_EQ(done.size(), 2u) << "the Set Chunk Size and the audio";
    EXPECT_EQ(done[0]->type(), 1);
    test::releaseAll(done);
    EXPECT_EQ(sound.writer->chunkSize(), 300);
    PeerView peer(sound.out);
    ASSERT_EQ(peer.messages.size(), 1u);
    EXPECT_EQ(peer.messages[0]->data()[299], uint8_t(299));
    EXPECT_EQ(peer.wire.reader->chunkSize(), 300);
    // The first chunk takes 12 + 128 bytes, the Set Chunk Size 16, and the remaining 172 audio
    // bytes follow in one chunk behind a one-byte header.
    EXPECT_EQ(sound.out.size(), 12u + 128 + 16 + 1 + 172);
}

TEST(RtmpChunkWriter, FlowControlHoldsOutputUntilAcknowledged)
{
    ChunkWire wire;
    QueueSource video;
    wire.startWith(video, 1);
    // These payloads come to 3,276,800 bytes, more than the 2,750,000 that may go out
    // unacknowledged, so the writer has to stop with messages still queued.
    for (int32_t i = 0; i < 800; ++i)
        video.add(9, 4096, uint32_t(i), 1);
    std::vector<MediaMessage*> sent = wire.produceAll();
    size_t first = sent.size();
    test::releaseAll(sent);
    uint32_t limit = 250000 + 10 * 250000;
    EXPECT_GT(wire.writer->sent(), limit);
    // The last chunk may carry the count past the limit, but by less than 200 bytes.
    EXPECT_LT(wire.writer->sent(), limit + 200);
    EXPECT_LT(first, 800u);

    // An acknowledgement to send goes out all the same.
    MediaMessage* ack = MediaMessage::create(4);
    EXPECT_TRUE(wire.writer->onReaderEvent(ChunkEvent::AcknowledgementToSend, ack, 0));
    // Gives up only the test's own reference; the message is still queued and goes out in the next
    // produceAll. With queueControl, in the last test, the reference passes to the writer and
    // nothing is released here.
    ack->release();
    std::vector<MediaMessage*> acks = wire.produceAll();
    EXPECT_FALSE(wire.writer->ackPending());
    test::releaseAll(acks);

    // The peer's acknowledgement of everything opens the window again.
    wire.writer->onAcknowledgement(wire.writer->sent());
    sent = wire.produceAll();
    EXPECT_GT(sent.size(), 0u);
    test::releaseAll(sent);
}

TEST(RtmpChunkWriter, WholeMessagesIdleSourcesAndReset)
{
    // Compared again after the inner block has destroyed the wire and the sources, so a message
    // left unreleased on any path would show up as extra bytes.
    int64_t live = MediaMessage::liveBytes();
    {
        // Timestamps count from the connection's start; a source with nothing to give is marked idle.
        ChunkWire wire(1000);
        QueueSource video;
        QueueSource empty;
        wire.writer->addSource(video.source(), 1, 0);
        ChunkStream* idle = wire.writer->addSource(empty.source(), 1, 0);
        video.add(9, 50, 1500, 4);
        uint32_t streamId = 0;
        int32_t timestamp = 0;
        // pickNext hands over a whole message without chunking it. The clock started at 1000, so
        // the message stamped 1500 comes out with 500.
        MediaMessage* message = wire.writer->pickNext(&streamId, &timestamp);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->length(), 50u);
        EXPECT_EQ(streamId, 4u);
        EXPECT_EQ(timestamp, 500);
        message->release();
        EXPECT_EQ(wire.writer->pickNext(&streamId, &timestamp), nullptr);
        // The flag is read under the source's own lock.
        idle->lock.lock();
        EXPECT_TRUE(idle->idle);
        idle->lock.unlock();

        // Reset drops the queued control messages; the writer frees its sources and what they hold.
        for (uint32_t i = 0; i < 3; ++i)
            wire.writer->queueControl(MediaMessage::create(4));
        wire.writer->reset();
        // The video source is still attached after the reset. Its 300 bytes need more than one
        // chunk, so the message is half sent when the block ends and its release is covered as
        // well.
        video.add(9, 300, 1600, 4);
        wire.completeHandshake();
        int32_t produced = 0;
        EXPECT_EQ(wire.writer->produce(&produced), nullptr);
        EXPECT_EQ(produced, 12 + 128) << "the video's first chunk, no control message";
    }
    EXPECT_EQ(MediaMessage::liveBytes(), live);
}

} // namespace
} // namespace tapestry

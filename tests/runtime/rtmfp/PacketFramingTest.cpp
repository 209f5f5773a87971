/*
 * Checks packet framing by round trips: a packet is opened, filled with chunks, encrypted and
 * given a scrambled session ID, then received and read back chunk by chunk. Other tests feed cut
 * or wrongly keyed datagrams to pin how they are refused, and recompute cookies at several times
 * to show how they age. PacketState objects are reused from packet to packet, so opening or
 * receiving one has to reset what came before.
 */
#include "runtime/rtmfp/PacketFraming.h"
#include "FlowHeap.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/NetAddress.h"

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

using PacketFramingTest = test::FlowHeapTest;
using Bytes = std::vector<uint8_t>;

// Byte 1 is the family, bytes 2 and 3 the port with the high byte first, then the host. Port 1935
// is 0x078F, so they become 0x07 and 0x8F.
void ipv4(NetAddress& address, uint8_t last, uint16_t port)
{
    uint8_t raw[NetAddress::kStorage] = {};
    raw[1] = NetAddress::kIPv4;
    raw[2] = static_cast<uint8_t>(port >> 8);
    raw[3] = static_cast<uint8_t>(port);
    raw[4] = 192;
    raw[5] = 0;
    raw[6] = 2;
    raw[7] = last;
    EXPECT_TRUE(address.assign(raw));
}

// A datagram for session ID id holding the given plain packet under the default key.
Bytes sealed(CryptoAdapter& adapter, Bytes plain, uint32_t id)
{
    size_t n = plain.size();
    // Fifteen spare bytes are enough to round any length up to a multiple of 16.
    plain.resize(n + 15);
    Bytes datagram(4 + n + 32);
    uint32_t length = 0;
    EXPECT_TRUE(adapter.encrypt(nullptr, plain.data(), static_cast<uint32_t>(n), datagram.data() + 4, &length));
    datagram.resize(4 + length);
    // Must follow encryption, because the ID is XORed with the first ciphertext bytes; done
    // earlier, it would be mixed with zeros and read back wrong.
    writeScrambledSessionId(id, datagram.data(), static_cast<uint32_t>(datagram.size()));
    return datagram;
}

// An adapter whose packets are not encrypted, to reach plain packets shorter than a cipher block.
class ClearAdapter : public CryptoAdapter {
public:
    ClearAdapter()
        : CryptoAdapter(true, nullptr, nullptr)
    {
    }
    // Adds and strips no padding, so a one-byte packet stays one byte and the header checks see it
    // as cut.
    bool decrypt(SessionCrypto*, const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override
    {
        std::memcpy(out, in, length);
        *outLength = length;
        return true;
    }
};

TEST_F(PacketFramingTest, ScrambledSessionIds)
{
    uint8_t datagram[12] = { 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x04 };
    writeScrambledSessionId(0xA1B2C3D4, datagram, 12);
    // The ID is stored low byte first and XORed with the two four-byte words behind it: byte 0 is
    // 0xD4 ^ 0x11 ^ 0x01 = 0xC4. Reading applies the same XOR again, which restores the ID.
    EXPECT_EQ(datagram[0], 0xD4 ^ 0x11 ^ 0x01);
    EXPECT_EQ(datagram[3], 0xA1 ^ 0x44 ^ 0x04);
    EXPECT_EQ(readScrambledSessionId(datagram, 12), 0xA1B2C3D4u);
    // Five bytes: the missing ones count as zero.
    uint8_t shortDatagram[5] = { 0, 0, 0, 0, 0x5A };
    writeScrambledSessionId(7, shortDatagram, 5);
    EXPECT_EQ(shortDatagram[0], 7 ^ 0x5A);
    EXPECT_EQ(shortDatagram[1], 0);
    EXPECT_EQ(readScrambledSessionId(shortDatagram, 5), 7u);

    CryptoAdapter adapter(false, nullptr, nullptr);
    PacketState packet;
    // One byte behind the ID gets as far as decryption and fails there; four bytes hold nothing
    // but the ID.
    EXPECT_EQ(packet.receive(shortDatagram, 5, &adapter, nullptr), PacketState::kUndecryptable);
    EXPECT_EQ(packet.receive(shortDatagram, 4, &adapter, nullptr), PacketState::kDropped);
}

TEST_F(PacketFramingTest, WritesAndReadsChunks)
{
    CryptoAdapter adapter(false, nullptr, nullptr);
    PacketState out;
    EXPECT_FALSE(out.appendBytes("x", 1));
    EXPECT_FALSE(out.beginChunk(1));
    EXPECT_FALSE(out.finishPacket(&adapter, nullptr, 0, 0));
    ASSERT_TRUE(out.beginPacket(1200, false));
    EXPECT_EQ(out.headerFlags(), 0x08);
    out.setHeaderFlags(0x08 | 0x04 | 0x01);
    out.setTimestampEcho(0xBEEF);
    EXPECT_FALSE(out.beginChunk(256));
    ASSERT_TRUE(out.beginChunk(0x10));
    ASSERT_TRUE(out.appendToChunk("abc", 3));
    // 300 is 2 * 128 + 44, so it takes two bytes: 0x82, whose high bit says that more follows,
    // then 0x2C. With "abc" that makes 5.
    ASSERT_TRUE(out.appendVluToChunk(300));
    EXPECT_EQ(out.chunkLength(), 5u);
    ASSERT_TRUE(out.beginChunk(0x51));
    ASSERT_TRUE(out.appendToChunk("zz", 2));
    // Takes back the chunk's head as well as its body: the reader below goes from 0x10 straight to
    // 0x01.
    ASSERT_TRUE(out.discardChunk());
    ASSERT_TRUE(out.beginChunk(0x01));
    ASSERT_TRUE(out.finishPacket(&adapter, nullptr, 0x01020304, 40004));
    EXPECT_FALSE(out.isOpen());

    EXPECT_EQ(readScrambledSessionId(out.datagram(), out.datagramLength()), 0x01020304u);
    PacketState in;
    ASSERT_EQ(in.receive(out.datagram(), out.datagramLength(), &adapter, nullptr), PacketState::kReady);
    EXPECT_EQ(in.headerFlags(), 0x0d);
    // The time given to finishPacket travels in units of 4: 40004 / 4 = 10001.
    EXPECT_EQ(in.receivedTimestamp(), 10001);
    EXPECT_EQ(in.timestampEcho(), 0xBEEF);
    uint8_t type = 0;
    uint32_t length = 0;
    const uint8_t* body = in.nextChunk(&type, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(type, 0x10);
    EXPECT_EQ(Bytes(body, body + length), Bytes({ 'a', 'b', 'c', 0x82, 0x2C }));
    body = in.nextChunk(&type, &length);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(type, 0x01);
    EXPECT_EQ(length, 0u);
    // What follows is the cipher's 0xFF padding, which ends the chunks normally.
    EXPECT_EQ(in.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(type, 0);
    EXPECT_FALSE(in.readPastEnd());
    EXPECT_EQ(in.nextChunk(&type, &length), nullptr);

    // A startup packet: mode 3 with a timestamp and a limit of 5000.
    ASSERT_TRUE(out.beginPacket(100, true));
    EXPECT_EQ(out.headerFlags(), 0x0b);
    // The 3-byte chunk head counts toward the limit: 3 + 4997 is exactly 5000. The 100 passed to
    // beginPacket does not bound a startup packet.
    Bytes big(4997, 1);
    ASSERT_TRUE(out.beginChunk(0x30));
    ASSERT_TRUE(out.appendToChunk(big.data(), 4997));
    EXPECT_FALSE(out.appendToChunk(big.data(), 1));
    EXPECT_EQ(out.chunkBytes(), 5000u);
}

TEST_F(PacketFramingTest, ChunksPastTheLimitAndCutHeaders)
{
    CryptoAdapter adapter(false, nullptr, nullptr);
    PacketState out;
    ASSERT_TRUE(out.beginPacket(10, false));
    ASSERT_TRUE(out.beginChunk(0x10));
    EXPECT_FALSE(out.appendToChunk("12345678", 8)); // 3 + 8 passes 10
    // The failed append wrote nothing and left the chunk open, so 7 more bytes still fit exactly.
    EXPECT_EQ(out.chunkLength(), 0u);
    EXPECT_EQ(out.chunkBytes(), 3u);
    ASSERT_TRUE(out.appendToChunk("1234567", 7));
    EXPECT_FALSE(out.beginChunk(0x11)); // no room for a chunk head
    EXPECT_EQ(out.chunkBytes(), 10u);

    PacketState in;
    ClearAdapter clear;
    // The flags byte sets the shortest header: 1 byte for 0x00, 3 for 0x08 and 5 for 0x0c.
    const std::pair<Bytes, PacketState::Received> cases[] = {
        { { 0x08 }, PacketState::kDropped }, // a timestamp announced, the flags byte alone
        { { 0x08, 0x01 }, PacketState::kDropped },
        { { 0x0c, 0x01, 0x02 }, PacketState::kDropped }, // an echo announced and missing
        { { 0x0c, 0x01, 0x02, 0x03, 0x04 }, PacketState::kReady },
        { { 0x00 }, PacketState::kReady },
    };
    for (const auto& [plain, expected] : cases) {
        Bytes datagram = { 0, 0, 0, 0 };
        datagram.insert(datagram.end(), plain.begin(), plain.end());
        EXPECT_EQ(in.receive(datagram.data(), static_cast<uint32_t>(datagram.size()), &clear, nullptr), expected);
    }
    // Under the default key the padding follows the flags byte.
    Bytes padded = sealed(adapter, { 0x08 }, 0);
    ASSERT_EQ(in.receive(padded.data(), static_cast<uint32_t>(padded.size()), &adapter, nullptr), PacketState::kReady);
    // Two padding bytes, 0xFF 0xFF, are read as the timestamp, so this packet passes where the
    // same flags byte alone was dropped.
    EXPECT_EQ(in.receivedTimestamp(), 0xFFFF);
    // A chunk whose body passes the end: none, and the reader stays past the end.
    Bytes datagram = sealed(adapter, { 0x00, 0x10, 0x00, 0x01, 0x41, 0x20, 0x00, 0x40 }, 0);
    ASSERT_EQ(
        in.receive(datagram.data(), static_cast<uint32_t>(datagram.size()), &adapter, nullptr), PacketState::kReady);
    uint8_t type = 0;
    uint32_t length = 0;
    // The first chunk holds 0x41 and reads normally. The second announces 0x40 = 64 bytes, more
    // than the padded packet has left.
    ASSERT_NE(in.nextChunk(&type, &length), nullptr);
    EXPECT_EQ(in.nextChunk(&type, &length), nullptr);
    // A session key that is not the one used: undecryptable.
    CryptoAdapter other(false, nullptr, nullptr);
    SessionCrypto* wrong = other.newSessionCrypto();
    const uint8_t key[16] = { 1 };
    ASSERT_TRUE(wrong->setKey(key, 0));
    EXPECT_EQ(in.receive(datagram.data(), static_cast<uint32_t>(datagram.size()), &adapter, wrong),
        PacketState::kUndecryptable);
    releaseObject(wrong);
    Bytes huge(8200, 0);
    EXPECT_EQ(
        in.receive(huge.data(), static_cast<uint32_t>(huge.size()), &adapter, nullptr), PacketState::kUndecryptable);
}

TEST_F(PacketFramingTest, CookiesAgeBySlots)
{
    CryptoAdapter adapter(false, nullptr, nullptr);
    CookieSecrets secrets;
    ASSERT_TRUE(adapter.randomBytes(secrets.secret, sizeof(secrets.secret)));
    ASSERT_TRUE(adapter.randomBytes(secrets.suffix, sizeof(secrets.suffix)));
    NetAddress peer, otherPort, otherHost;
    ipv4(peer, 1, 1935);
    ipv4(otherPort, 1, 1936);
    ipv4(otherHost, 2, 1935);
    uint8_t now[kCookieSize], previous[kCookieSize], older[kCookieSize], issued[kCookieSize];
    // Issued at 1000 s (slot 13); presented at 1080 s (slot 14).
    ASSERT_TRUE(makeCookie(&adapter, secrets, 1000, peer, 0, issued));
    ASSERT_TRUE(makeCookie(&adapter, secrets, 1080, peer, 0, now));
    ASSERT_TRUE(makeCookie(&adapter, secrets, 1080, peer, 1, previous));
    ASSERT_TRUE(makeCookie(&adapter, secrets, 1080, peer, 2, older));
    EXPECT_NE(std::memcmp(issued, now, kCookieSize), 0);
    // The fifth argument counts slots back: one back from slot 14 is slot 13, the slot of issue,
    // so the cookie can be recomputed instead of stored.
    EXPECT_EQ(std::memcmp(issued, previous, kCookieSize), 0);
    uint8_t later[kCookieSize];
    ASSERT_TRUE(makeCookie(&adapter, secrets, 1160, peer, 1, later)); // two slots on: stale
    EXPECT_NE(std::memcmp(issued, later, kCookieSize), 0);
    ASSERT_TRUE(makeCookie(&adapter, secrets, 1160, peer, 2, later));
    EXPECT_EQ(std::memcmp(issued, later, kCookieSize), 0);
    // Takes neither time nor address, so it tells whether a cookie came from these secrets, not
    // whether it is fresh or belongs to a peer.
    EXPECT_TRUE(isOwnCookie(&adapter, secrets, issued, kCookieSize));
    EXPECT_FALSE(isOwnCookie(&adapter, secrets, issued, kCookieSize - 1));
    uint8_t foreign[kCookieSize];
    std::memcpy(foreign, issued, kCookieSize);
    foreign[kCookieSize - 1] ^= 1;
    EXPECT_FALSE(isOwnCookie(&adapter, secrets, foreign, kCookieSize));
    // Time and slot match those of the issued cookie, so the difference comes from the address:
    // once the port, once the host.
    for (const NetAddress* address : { &otherPort, &otherHost }) {
        uint8_t cookie[kCookieSize];
        ASSERT_TRUE(makeCookie(&adapter, secrets, 1000, *address, 0, cookie));
        EXPECT_NE(std::memcmp(cookie, issued, kCookieSize), 0);
    }
}

} // namespace
} // namespace tapestry

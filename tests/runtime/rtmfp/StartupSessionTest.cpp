#include "runtime/rtmfp/StartupSession.h"
#include "TestPlatform.h"
#include "runtime/foundation/memory/RuntimeMalloc.h"
#include "runtime/rtmfp/PacketFraming.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/Session.h"

#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

// Records what the instance reports beside the flows.
class RecordingListener : public FlowListener {
public:
    void onForeignHello(
        const uint8_t*, uint32_t, const uint8_t* tag, uint32_t tagLength, const NetAddress*, int32_t socket) override
    {
        foreignTags.emplace_back(tag, tag + tagLength);
        foreignSocket = socket;
    }
    void onUnknownTag(const uint8_t* tag, uint32_t tagLength, const NetAddress*) override
    {
        unknownTags.emplace_back(tag, tag + tagLength);
    }
    std::vector<Bytes> foreignTags;
    std::vector<Bytes> unknownTags;
    int32_t foreignSocket = -1;
};

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes chunk(uint8_t type, const Bytes& body)
{
    Bytes out { type, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size()) };
    append(out, body);
    return out;
}

// The protocol's VLU: 7-bit groups, most significant first, bit 7 set on all but the last.
Bytes vlu(uint32_t value)
{
    Bytes out { static_cast<uint8_t>(value & 0x7f) };
    for (value >>= 7; value; value >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7f)));
    return out;
}

// The length as a VLU, then the bytes.
Bytes field(const Bytes& bytes)
{
    Bytes out = vlu(static_cast<uint32_t>(bytes.size()));
    append(out, bytes);
    return out;
}

// A startup-mode datagram (flags 0x0b, a timestamp) for session ID 0 under the default key, built
// from the protocol's layout rather than the instance's writer.
Bytes startupDatagram(CryptoAdapter* adapter, const Bytes& chunks)
{
    Bytes plain { 0x0b, 0x12, 0x34 };
    append(plain, chunks);
    plain.resize(plain.size() + 32);
    Bytes datagram(4 + plain.size() + 32);
    uint32_t encrypted = 0;
    EXPECT_TRUE(adapter->encrypt(
        nullptr, plain.data(), static_cast<uint32_t>(plain.size() - 32), datagram.data() + 4, &encrypted));
    datagram.resize(4 + encrypted);
    writeScrambledSessionId(0, datagram.data(), static_cast<uint32_t>(datagram.size()));
    return datagram;
}

// The chunks of a datagram the instance sent, read back under the default key.
std::vector<std::pair<uint8_t, Bytes>> chunksOf(CryptoAdapter* adapter, const Bytes& datagram, uint8_t* flags)
{
    PacketState reader;
    std::vector<std::pair<uint8_t, Bytes>> out;
    EXPECT_EQ(
        reader.receive(datagram.data(), static_cast<uint32_t>(datagram.size()), adapter, nullptr), PacketState::kReady);
    *flags = reader.headerFlags();
    uint8_t type = 0;
    uint32_t length = 0;
    while (const uint8_t* body = reader.nextChunk(&type, &length))
        out.emplace_back(type, Bytes(body, body + length));
    return out;
}

void loopback(NetAddress& address, uint16_t port)
{
    uint8_t raw[NetAddress::kStorage]
        = { 16, NetAddress::kIPv4, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 127, 0, 0, 1 };
    ASSERT_TRUE(address.assign(raw));
}

class StartupSessionTest : public test::InstanceTestBase<test::StaticKeyAdapter> {
protected:
    void SetUp() override
    {
        test::InstanceTestBase<test::StaticKeyAdapter>::SetUp();
        releaseObject(instance);
        instance = new RtmfpInstance(&platform, &recorder, crypto, &codec);
        socket = instance->addSocket(1);
        loopback(peer, 40001);
    }

    // Hands a datagram to the instance as the host's socket would.
    void arrive(const Bytes& datagram)
    {
        instance->receivePacket(
            datagram.data(), static_cast<uint32_t>(datagram.size()), peer.storage(), peer.sockaddrLength(), socket);
    }
    void flush()
    {
        while (instance->flushInterface(socket)) { }
    }
    Bytes ownDiscriminator()
    {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(crypto->certificateDiscriminator(&crypto->certificate(), &bytes, &length));
        Bytes out(bytes, bytes + length);
        tbgc::runtimeFree(bytes);
        return out;
    }

    RecordingListener recorder;
    int32_t socket = 0;
    NetAddress peer;
};

TEST_F(StartupSessionTest, AnIHelloForUsIsAnsweredWithAnRHello)
{
    Bytes tag(16, 0x5a);
    Bytes body = field(ownDiscriminator());
    append(body, tag);
    arrive(startupDatagram(crypto, chunk(0x30, body)));
    EXPECT_EQ(instance->startup()->pending(), 1);
    flush();
    ASSERT_EQ(platform.sent.size(), 1u);
    EXPECT_EQ(platform.sent[0].port, 40001);
    EXPECT_EQ(
        readScrambledSessionId(platform.sent[0].bytes.data(), static_cast<uint32_t>(platform.sent[0].bytes.size())),
        0u);
    uint8_t flags = 0;
    auto chunks = chunksOf(crypto, platform.sent[0].bytes, &flags);
    EXPECT_EQ(flags, 0x0b);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, 0x70);
    // Tag echo, the cookie of this moment for the peer, our certificate.
    uint8_t cookie[kCookieSize];
    ASSERT_TRUE(instance->makeCookie(peer, 0, cookie));
    uint8_t* certificate = nullptr;
    uint32_t certificateLength = 0;
    ASSERT_TRUE(crypto->ownCertificate(&certificate, &certificateLength));
    Bytes expected = field(tag);
    append(expected, field(Bytes(cookie, cookie + kCookieSize)));
    append(expected, Bytes(certificate, certificate + certificateLength));
    tbgc::runtimeFree(certificate);
    EXPECT_EQ(chunks[0].second, expected);

    // An IHello for another endpoint goes to the listener, and nothing is sent.
    Bytes other = field(Bytes(34, 0x77));
    append(other, Bytes { 1, 2, 3 });
    arrive(startupDatagram(crypto, chunk(0x30, other)));
    ASSERT_EQ(recorder.foreignTags.size(), 1u);
    EXPECT_EQ(recorder.foreignTags[0], Bytes({ 1, 2, 3 }));
    EXPECT_EQ(recorder.foreignSocket, socket);
    EXPECT_EQ(instance->startup()->pending(), 0);
}

TEST_F(StartupSessionTest, RedirectsAndRHellosFindTheirTag)
{
    // A tag filling the chunk is passed on with no addresses; an unknown tag reaches the listener.
    Bytes tag(16, 0x33);
    arrive(startupDatagram(crypto, chunk(0x71, field(tag))));
    ASSERT_EQ(recorder.unknownTags.size(), 1u);
    EXPECT_EQ(recorder.unknownTags[0], tag);
    // Whole addresses pass; an IPv6 flag with fewer than 18 bytes after it fails the chunk.
    Bytes withAddress = field(tag);
    append(withAddress, Bytes { 0x01, 127, 0, 0, 1, 0x07, 0x8f });
    arrive(startupDatagram(crypto, chunk(0x71, withAddress)));
    EXPECT_EQ(recorder.unknownTags.size(), 2u);
    Bytes truncated = field(tag);
    append(truncated, Bytes(17, 0x80));
    arrive(startupDatagram(crypto, chunk(0x71, truncated)));
    EXPECT_EQ(recorder.unknownTags.size(), 2u);
    // An RHello whose tag is registered is not reported unknown.
    Session* opening = instance->newSession();
    uint8_t registered[16];
    ASSERT_TRUE(instance->newUniqueTag(opening, registered));
    Bytes rhello = field(Bytes(registered, registered + 16));
    append(rhello, field(Bytes(64, 1)));
    arrive(startupDatagram(crypto, chunk(0x70, rhello)));
    EXPECT_EQ(recorder.unknownTags.size(), 2u);
    // A malformed chunk ends the packet: the Redirect after it is not read.
    Bytes packet = chunk(0x70, Bytes { 40 });
    append(packet, chunk(0x71, field(tag)));
    arrive(startupDatagram(crypto, packet));
    EXPECT_EQ(recorder.unknownTags.size(), 2u);
    // Packets not in startup mode are not read.
    Bytes plain { 0x09, 0, 0 };
    append(plain, chunk(0x71, field(tag)));
    plain.resize(plain.size() + 32);
    Bytes datagram(4 + plain.size() + 32);
    uint32_t encrypted = 0;
    ASSERT_TRUE(crypto->encrypt(
        nullptr, plain.data(), static_cast<uint32_t>(plain.size() - 32), datagram.data() + 4, &encrypted));
    datagram.resize(4 + encrypted);
    arrive(datagram);
    EXPECT_EQ(recorder.unknownTags.size(), 2u);
    instance->unregisterTag(opening, registered);
    releaseObject(opening);
}

TEST_F(StartupSessionTest, IIKeyingCookiesAndCertificates)
{
    auto* initiator = new test::StaticKeyAdapter();
    uint8_t cookie[kCookieSize];
    ASSERT_TRUE(instance->makeCookie(peer, 0, cookie));
    auto iikeying = [&](const uint8_t* cookieBytes, CryptoAdapter* from) {
        uint8_t* certificate = nullptr;
        uint32_t certificateLength = 0;
        EXPECT_TRUE(from->ownCertificate(&certificate, &certificateLength));
        SessionCrypto* keying = nullptr;
        uint8_t* component = nullptr;
        uint32_t componentLength = 0;
        EXPECT_TRUE(initiator->createInitiatorKeying(&crypto->certificate(), &keying, &component, &componentLength));
        Bytes body { 0x01, 0x02, 0x03, 0x04 };
        append(body, field(Bytes(cookieBytes, cookieBytes + kCookieSize)));
        append(body, field(Bytes(certificate, certificate + certificateLength)));
        append(body, field(Bytes(component, component + componentLength)));
        body.push_back(0x58); // the profile's signature
        tbgc::runtimeFree(certificate);
        tbgc::runtimeFree(component);
        initiator->releaseSessionCrypto(keying);
        return chunk(0x38, body);
    };

    // A current cookie and another endpoint's certificate: keyed in the next turn, then accepted.
    arrive(startupDatagram(crypto, iikeying(cookie, initiator)));
    EXPECT_EQ(instance->keptJobs(), 1);
    ASSERT_EQ(platform.jobs.size(), 1u);
    EXPECT_EQ(platform.jobs[0].type, RtmfpInstance::kResponderKeyingJob);
    platform.runTurn(instance);
    ASSERT_EQ(platform.jobs.size(), 1u);
    EXPECT_EQ(platform.jobs[0].type, RtmfpInstance::kResponderAcceptJob);
    auto* job = static_cast<IIKeyingJob*>(platform.jobs[0].job);
    EXPECT_GT(job->responderComponent.length(), 0u);
    EXPECT_NE(job->crypto, nullptr);
    // The accept makes an open responder session, whose RIKeying goes out once signed.
    while (platform.runTurn(instance) > 0) { }
    EXPECT_EQ(instance->keptJobs(), 0);
    Session* responder = instance->sessionAtAddress(peer);
    ASSERT_NE(responder, nullptr);
    EXPECT_EQ(responder->state(), Session::kOpen);
    EXPECT_EQ(
        responder->farSessionId(), readScrambledSessionId(reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04"), 4));
    flush();
    ASSERT_EQ(platform.sent.size(), 1u);
    uint8_t riFlags = 0;
    auto riKeying = chunksOf(crypto, platform.sent[0].bytes, &riFlags);
    ASSERT_EQ(riKeying.size(), 1u);
    EXPECT_EQ(riKeying[0].first, 0x78);
    EXPECT_EQ(riFlags & 0x03, 0x03);
    platform.sent.clear();

    // Our own certificate is refused.
    arrive(startupDatagram(crypto, iikeying(cookie, crypto)));
    EXPECT_TRUE(platform.jobs.empty());

    // Two slots later the cookie is stale: a cookie change goes to the initiator's session ID.
    for (int i = 0; i < 150; ++i) {
        platform.clock += 1000;
        instance->runTimers();
    }
    arrive(startupDatagram(crypto, iikeying(cookie, initiator)));
    EXPECT_TRUE(platform.jobs.empty());
    flush();
    ASSERT_EQ(platform.sent.size(), 1u);
    const Bytes& sent = platform.sent[0].bytes;
    uint32_t expectedId = 0;
    std::memcpy(&expectedId, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(readScrambledSessionId(sent.data(), static_cast<uint32_t>(sent.size())), expectedId);
    uint8_t flags = 0;
    auto chunks = chunksOf(crypto, sent, &flags);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, 0x79);
    uint8_t fresh[kCookieSize];
    ASSERT_TRUE(instance->makeCookie(peer, 0, fresh));
    Bytes expected = field(Bytes(cookie, cookie + kCookieSize));
    append(expected, Bytes(fresh, fresh + kCookieSize));
    EXPECT_EQ(chunks[0].second, expected);

    // Three bytes are no IIKeying; a cookie of no one's making is refused silently.
    EXPECT_FALSE(instance->startup()->readIIKeying(reinterpret_cast<const uint8_t*>("abc"), 3, peer, socket));
    uint8_t foreign[kCookieSize] = {};
    arrive(startupDatagram(crypto, iikeying(foreign, initiator)));
    EXPECT_TRUE(platform.jobs.empty());
    flush();
    EXPECT_EQ(platform.sent.size(), 1u);
    releaseObject(initiator);
}

TEST_F(StartupSessionTest, QueuedPacketsGoOutOnTheirOwnSocket)
{
    int32_t second = instance->addSocket(2);
    StartupSession* startup = instance->startup();
    ASSERT_TRUE(startup->queuePacket(0x01, nullptr, 0, nullptr, 0, socket, peer, StartupPacket::kStartupMode, 0));
    ASSERT_TRUE(startup->queuePacket(0x02, nullptr, 0, nullptr, 0, second, peer, StartupPacket::kStartupMode, 0));
    EXPECT_EQ(startup->onSendOpportunity(second, 2, 3), SendingSession::kSentMore);
    ASSERT_EQ(platform.sent.size(), 1u);
    EXPECT_EQ(platform.sent[0].interface, 2);
    uint8_t flags = 0;
    EXPECT_EQ(chunksOf(crypto, platform.sent[0].bytes, &flags)[0].first, 0x02);
    EXPECT_EQ(startup->pending(), 1);
    EXPECT_EQ(startup->onSendOpportunity(second, 2, 3), SendingSession::kNothingMore);
    EXPECT_EQ(startup->onSendOpportunity(socket, 1, 3), SendingSession::kStop); // sent, nothing left

    // A payload past the startup limit cannot be built and is dropped; a negative socket queues one
    // copy per socket.
    Bytes big(5001, 0);
    ASSERT_TRUE(startup->queuePacket(0x10, big.data(), 5001, nullptr, 0, socket, peer, StartupPacket::kStartupMode, 0));
    EXPECT_EQ(startup->onSendOpportunity(socket, 1, 3), SendingSession::kStop);
    EXPECT_EQ(platform.sent.size(), 2u);
    ASSERT_TRUE(startup->queuePacket(0x11, nullptr, 0, nullptr, 0, -1, peer, StartupPacket::kStartupMode, 0));
    EXPECT_EQ(startup->pending(), 2);
    flush();
    while (instance->flushInterface(second)) { }
    EXPECT_EQ(platform.sent.size(), 4u);

    // Closing waits for the startup queue to drain.
    ASSERT_TRUE(startup->queuePacket(0x12, nullptr, 0, nullptr, 0, socket, peer, StartupPacket::kStartupMode, 0));
    instance->close(0);
    platform.runTurn(instance);
    EXPECT_EQ(platform.closedReports, 0);
    flush();
    platform.runTurn(instance);
    EXPECT_EQ(platform.closedReports, 1);
}

} // namespace
} // namespace tapestry

/*
 * Checks a TURN client from both ends without a network. The client's outgoing datagrams land in
 * RecordingDelegate::sent, where tests parse them as STUN messages; the server's answers are built
 * by hand and go in through fromServer. Time is the platform's clock, moved by advance, which then
 * runs the instance's timers, so resends, refreshes and timeouts are tested to the millisecond.
 * Most tests start the client, run the timers once to get the first Allocate out, and copy its
 * transaction ID into the answer. The client is handed the instance and the delegate, so the
 * fixture closes and releases it before either goes.
 */
#include "runtime/rtmfp/TurnClient.h"
#include "TestPlatform.h"
#include "TurnWire.h"
#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RtmfpInstance.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <vector>

namespace tapestry {
namespace {

using test::Bytes;
using test::StunMessage;

// Random bytes of one chosen value sequence for the transaction counter, else the real source.
class CounterSeedAdapter : public CryptoAdapter {
public:
    CounterSeedAdapter()
        : CryptoAdapter(false, nullptr, nullptr)
    {
    }
    bool randomBytes(void* buffer, uint32_t length) override
    {
        // The seed serves one request, and only one of exactly its length; after that, and for
        // other lengths, the real source answers. Tests that leave the seed empty therefore get
        // random transaction IDs.
        if (seed.size() == length) {
            std::memcpy(buffer, seed.data(), length);
            seed.clear();
            return true;
        }
        return CryptoAdapter::randomBytes(buffer, length);
    }
    Bytes seed;
};

struct Sent {
    Bytes bytes;
    Bytes to;
};

struct Received {
    Bytes bytes;
    Bytes from;
    int32_t context;
};

class RecordingDelegate : public TurnDelegate {
public:
    void allocated(TurnClient* client, void* user) override
    {
        (void)client;
        // makeClient passes the delegate's own address as the user pointer, so this shows that the
        // client hands it back unchanged.
        EXPECT_EQ(user, this);
        ++allocations;
    }
    void failed(TurnClient* client, void* user) override
    {
        (void)client;
        (void)user;
        ++failures;
    }
    void received(TurnClient* client, void* user, const uint8_t* data, uint32_t length, const uint8_t* from,
        uint32_t fromLength, int32_t context) override
    {
        (void)client;
        (void)user;
        got.push_back({ Bytes(data, data + length), Bytes(from, from + fromLength), context });
    }
    void send(TurnClient* client, void* user, const uint8_t* data, uint32_t length, const uint8_t* to,
        uint32_t toLength) override
    {
        (void)client;
        (void)user;
        sent.push_back({ Bytes(data, data + length), Bytes(to, to + toLength) });
    }
    int allocations = 0;
    int failures = 0;
    std::vector<Sent> sent;
    std::vector<Received> got;
};

const Bytes kServer = test::ipv4Sockaddr(198, 51, 100, 7, 3478);
const Bytes kPeer = test::ipv4Sockaddr(203, 0, 113, 9, 40000);
const Bytes kRelayed = test::ipv4Sockaddr(198, 51, 100, 7, 50123);

class TurnClientTest : public test::InstanceTestBase<CounterSeedAdapter> {
protected:
    void SetUp() override
    {
        InstanceTestBase::SetUp();
        platform.clock = 1000;
    }
    void TearDown() override
    {
        // Tests that release the client themselves must set the pointer to null, or it would be
        // released twice. The client goes before the base class releases the instance.
        if (client) {
            client->close();
            releaseObject(client);
        }
        InstanceTestBase::TearDown();
    }
    TurnClient* makeClient(const Bytes& seed = {})
    {
        // Set before the client is constructed, but after the instance, so that the instance's
        // construction cannot use it up. The pointer below is overwritten without a release: a
        // test that wants a second client lets go of the first one beforehand.
        crypto->seed = seed;
        client = new TurnClient(instance, &delegate, &delegate);
        return client;
    }
    void advance(int32_t ms)
    {
        // The clock makes one jump and the timers run once at its end; the times between are not
        // visited. To check a limit, tests stop one millisecond short and then advance by 1.
        platform.clock += ms;
        instance->runTimers();
    }
    void fromServer(const Bytes& bytes, int32_t context = 0)
    {
        client->receive(bytes.data(), static_cast<uint32_t>(bytes.size()), kServer.data(),
            static_cast<uint32_t>(kServer.size()), context);
    }
    // Starts, answers the first Allocate with a success of the lifetime, and clears the record.
    void allocate(uint32_t lifetime = 600)
    {
        if (!client)
            makeClient();
        ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
        instance->runTimers();
        // Counts from an empty record, so a test that has sent anything before must clear it
        // first. A client that already exists is used as it is, with its software text and
        // credentials.
        ASSERT_EQ(delegate.sent.size(), 1u);
        StunMessage request = StunMessage::parse(delegate.sent[0].bytes);
        StunMessage success(0x0103, request.transaction);
        success.addXorAddress(0x0016, kRelayed);
        success.addWord(0x000D, lifetime);
        fromServer(success.bytes());
        ASSERT_TRUE(client->isAllocated());
        delegate.sent.clear();
    }

    RecordingDelegate delegate;
    TurnClient* client = nullptr;
};

TEST_F(TurnClientTest, DatagramsThatAreNotStunReachTheDelegateUnchanged)
{
    makeClient();
    StunMessage message(0x0017, Bytes(12, 1));
    Bytes stun = message.bytes();
    // Each variant breaks one condition for STUN. The top two bits of the first byte must be zero,
    // and 0x40 sets one; byte 4 belongs to the magic cookie; the odd length agrees with the bytes
    // present but is no multiple of 4; 19 bytes are one short of the header. The six-byte packet
    // has a high first byte and is too short as well.
    Bytes highFirst = stun;
    highFirst[0] = 0x40;
    Bytes otherCookie = stun;
    otherCookie[4] ^= 1;
    Bytes oddLength = stun;
    oddLength.push_back(0);
    oddLength[3] = static_cast<uint8_t>(oddLength[3] + 1);
    Bytes rtmfpPacket = { 0x8d, 0x12, 0x34, 0x56, 0x78, 0x9a };
    Bytes shortStun(stun.begin(), stun.begin() + 19);
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
    for (const Bytes& datagram : { highFirst, otherCookie, oddLength, rtmfpPacket, shortStun }) {
        delegate.got.clear();
        client->receive(datagram.data(), static_cast<uint32_t>(datagram.size()), kPeer.data(),
            static_cast<uint32_t>(kPeer.size()), 7);
        ASSERT_EQ(delegate.got.size(), 1u);
        EXPECT_EQ(delegate.got[0].bytes, datagram);
        EXPECT_EQ(delegate.got[0].from, kPeer);
        EXPECT_EQ(delegate.got[0].context, 7);
    }
}

TEST_F(TurnClientTest, AllocateGoesToTheServerAtOnceAndEveryFiveSecondsWithConsecutiveIds)
{
    // The counter's low word is about to carry into the high words.
    makeClient({ 0x00, 0x00, 0x00, 0x01, 0xff, 0xff, 0xff, 0xff });
    ASSERT_TRUE(client->setSoftware("Tapestry test"));
    EXPECT_TRUE(delegate.sent.empty());
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
    instance->runTimers();
    ASSERT_EQ(delegate.sent.size(), 1u);
    advance(4999);
    EXPECT_EQ(delegate.sent.size(), 1u);
    advance(1);
    ASSERT_EQ(delegate.sent.size(), 2u);
    for (const Sent& sent : delegate.sent) {
        EXPECT_EQ(sent.to, kServer);
        StunMessage request = StunMessage::parse(sent.bytes);
        EXPECT_EQ(request.type, 0x0003);
        EXPECT_EQ(request.attribute(0x0019), (Bytes { 17, 0, 0, 0 }));
        EXPECT_FALSE(request.has(0x0017));
        EXPECT_EQ(request.text(0x8022), "Tapestry test");
    }
    // The ID is the counter's high word twice, then its low word. The seed 1:ffffffff is used as
    // it stands for the first request; adding one carries into the high word and gives 2:00000000,
    // so both copies of the high word change.
    EXPECT_EQ(StunMessage::parse(delegate.sent[0].bytes).transaction,
        (Bytes { 0, 0, 0, 1, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff }));
    EXPECT_EQ(StunMessage::parse(delegate.sent[1].bytes).transaction, (Bytes { 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0 }));

    // An IPv6 relay asks for its family; other families are refused.
    EXPECT_FALSE(client->start(kServer.data(), 3));
    delegate.sent.clear();
    // A start while the earlier Allocate is still unanswered is accepted and begins again with the
    // new family. For IPv4 the family attribute is left out, as checked above.
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv6));
    instance->runTimers();
    ASSERT_EQ(delegate.sent.size(), 1u);
    EXPECT_EQ(StunMessage::parse(delegate.sent[0].bytes).attribute(0x0017), (Bytes { 2, 0, 0, 0 }));

    // Too long a product text is refused and the attribute goes.
    EXPECT_FALSE(client->setSoftware(std::string(1025, 'x').c_str()));
    // The refused text does not leave the earlier one in place: the next resend carries no
    // software attribute at all.
    advance(5000);
    EXPECT_FALSE(StunMessage::parse(delegate.sent.back().bytes).has(0x8022));
}

TEST_F(TurnClientTest, TheGrantedLifetimeSetsTheRefreshDelay)
{
    struct Case {
        bool withLifetime;
        uint32_t lifetime;
        int32_t delay;
    };
    // The expected delays fit seven eighths of the lifetime plus one second: 600 s gives 525 + 1 =
    // 526 s. Lifetimes above an hour count as 3600 s, 3150 + 1 = 3151 s, so 7200 gives the same as
    // 3600. With no lifetime in the answer the Refresh follows after one second.
    for (Case c : { Case { true, 600, 526000 }, Case { true, 7200, 3151000 }, Case { false, 0, 1000 } }) {
        SCOPED_TRACE(c.lifetime);
        // Assigned in place, so its address, which the client receives as delegate and user
        // pointer, stays the same from case to case.
        delegate = RecordingDelegate();
        makeClient();
        ASSERT_TRUE(client->setSoftware("Tapestry test"));
        ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
        instance->runTimers();
        StunMessage success(0x0103, StunMessage::parse(delegate.sent[0].bytes).transaction);
        success.addXorAddress(0x0016, kRelayed);
        if (c.withLifetime)
            success.addWord(0x000D, c.lifetime);
        fromServer(success.bytes());
        EXPECT_EQ(delegate.allocations, 1);
        uint8_t relayed[28];
        uint32_t length = sizeof(relayed);
        ASSERT_TRUE(client->relayedAddress(relayed, &length));
        EXPECT_EQ(Bytes(relayed, relayed + length), kRelayed);
        delegate.sent.clear();
        advance(c.delay - 1);
        EXPECT_TRUE(delegate.sent.empty());
        advance(1);
        ASSERT_EQ(delegate.sent.size(), 1u);
        StunMessage refresh = StunMessage::parse(delegate.sent[0].bytes);
        EXPECT_EQ(refresh.type, 0x0004);
        // The software text set above goes with the Allocate but not with the Refresh.
        EXPECT_TRUE(refresh.attributes.empty());
        // Unanswered, the Refresh goes again every 5 s.
        advance(5000);
        EXPECT_EQ(delegate.sent.size(), 2u);
        client->close();
        releaseObject(client);
        client = nullptr;
    }
    EXPECT_EQ(TurnClient::refreshDelay(3600), 3151000);
    EXPECT_EQ(TurnClient::refreshDelay(3601), 3151000);
}

TEST_F(TurnClientTest, ASuccessWithoutARelayedAddressAllocatesWithoutOne)
{
    makeClient();
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
    instance->runTimers();
    fromServer(StunMessage(0x0103, Bytes(12, 2)).bytes());
    // The client counts as allocated even so; a caller learns from relayedAddress returning false
    // that there is no address to pass on.
    EXPECT_TRUE(client->isAllocated());
    EXPECT_EQ(delegate.allocations, 1);
    uint8_t relayed[28];
    uint32_t length = sizeof(relayed);
    EXPECT_FALSE(client->relayedAddress(relayed, &length));
}

TEST_F(TurnClientTest, ErrorsChangeNothingUntilTheTimeout)
{
    makeClient();
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
    instance->runTimers();
    StunMessage error(0x0113, StunMessage::parse(delegate.sent[0].bytes).transaction);
    error.addErrorCode(486);
    fromServer(error.bytes());
    // Without credentials a challenge is an error like any other.
    StunMessage challenge(0x0113, StunMessage::parse(delegate.sent[0].bytes).transaction);
    // Realm and nonce are present, so the missing credentials are what keeps the client from
    // answering.
    challenge.addErrorCode(401);
    challenge.addText(0x0014, "example.org");
    challenge.addText(0x0015, "abcdef");
    fromServer(challenge.bytes());
    EXPECT_FALSE(client->isAllocated());
    EXPECT_EQ(delegate.sent.size(), 1u);
    advance(4999);
    EXPECT_EQ(delegate.sent.size(), 1u);
    advance(1);
    EXPECT_EQ(delegate.sent.size(), 2u);
    EXPECT_FALSE(client->sendTo(reinterpret_cast<const uint8_t*>("hello"), 5, kPeer.data()));
    // 5000 ms have passed since the start. This brings the total to 38999, and the next
    // millisecond to 39000, when the client gives up and reports the failure once.
    advance(38999 - 5000);
    EXPECT_EQ(delegate.failures, 0);
    advance(1);
    EXPECT_EQ(delegate.failures, 1);
    // Taken as a baseline, because the number of resends during the long jump is not what is
    // tested here. After the failure the count must stand still.
    size_t sent = delegate.sent.size();
    advance(60000);
    EXPECT_EQ(delegate.sent.size(), sent);
    // Idle again: it can start over.
    EXPECT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
}

TEST_F(TurnClientTest, SendIndicationsPadTheDataAndPermissionsComeFirst)
{
    allocate();
    EXPECT_FALSE(client->sendTo(nullptr, 5, kPeer.data()));
    // 0xFFFD = 65533 bytes would be padded to 65536, more than the 16-bit length field of a STUN
    // message can express, even before the other attributes.
    Bytes big(0xFFFD, 1);
    EXPECT_FALSE(client->sendTo(big.data(), static_cast<uint32_t>(big.size()), kPeer.data()));
    ASSERT_TRUE(client->sendTo(reinterpret_cast<const uint8_t*>("hello"), 5, kPeer.data()));
    // One sendTo yields two messages. The data follows the permission request directly, without
    // waiting for the server to answer it.
    ASSERT_EQ(delegate.sent.size(), 2u);
    StunMessage permission = StunMessage::parse(delegate.sent[0].bytes);
    EXPECT_EQ(permission.type, 0x0008);
    EXPECT_EQ(permission.xorAddress(0x0012), kPeer);
    StunMessage indication = StunMessage::parse(delegate.sent[1].bytes);
    EXPECT_EQ(delegate.sent[1].to, kServer);
    EXPECT_EQ(indication.type, 0x0016);
    EXPECT_EQ(indication.xorAddress(0x0012), kPeer);
    EXPECT_EQ(indication.attribute(0x0013), (Bytes { 'h', 'e', 'l', 'l', 'o' }));
    const Bytes& raw = delegate.sent[1].bytes;
    EXPECT_EQ(raw.size() % 4, 0u);
    EXPECT_EQ(((raw[2] << 8) | raw[3]) % 4, 0);
    // The data attribute comes last: 4 bytes of type and length, 5 of data and 3 zeros of padding,
    // 12 in all. Its own length stays 5, while the message length in the header counts the padding
    // and so is a multiple of 4.
    EXPECT_EQ(Bytes(raw.end() - 3, raw.end()), (Bytes { 0, 0, 0 }));
    EXPECT_EQ(Bytes(raw.end() - 12, raw.end() - 8), (Bytes { 0x00, 0x13, 0x00, 0x05 }));

    // The same IP at another port needs no new permission; an empty datagram is allowed.
    Bytes otherPort = test::ipv4Sockaddr(203, 0, 113, 9, 40001);
    ASSERT_TRUE(client->sendTo(nullptr, 0, otherPort.data()));
    ASSERT_EQ(delegate.sent.size(), 3u);
    EXPECT_EQ(StunMessage::parse(delegate.sent[2].bytes).type, 0x0016);

    // Used permissions are installed again before the server's five minutes run out; unused ones lapse.
    delegate.sent.clear();
    // Four minutes, short of the five a permission lasts. The permission was used since it was
    // installed, so it is renewed once. Nothing is sent to the peer in the next four minutes, so
    // the second round must not renew it. The total of 480 s is also below the 526 s at which the
    // allocation's Refresh is due.
    advance(240000);
    ASSERT_EQ(delegate.sent.size(), 1u);
    EXPECT_EQ(StunMessage::parse(delegate.sent[0].bytes).type, 0x0008);
    delegate.sent.clear();
    advance(240000);
    for (const Sent& sent : delegate.sent)
        EXPECT_NE(StunMessage::parse(sent.bytes).type, 0x0008);
}

TEST_F(TurnClientTest, StopReleasesOnlyAnAllocation)
{
    makeClient();
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
    instance->runTimers();
    delegate.sent.clear();
    // No allocation was granted yet, so there is nothing to release at the server. Stopping also
    // ends the resends, which would otherwise show within the 10 s below.
    client->stop();
    EXPECT_TRUE(delegate.sent.empty());
    advance(10000);
    EXPECT_TRUE(delegate.sent.empty());

    releaseObject(client);
    client = nullptr;
    allocate();
    client->stop();
    ASSERT_EQ(delegate.sent.size(), 1u);
    // The release is a Refresh with a lifetime of zero, by which the server drops the allocation
    // at once.
    StunMessage release = StunMessage::parse(delegate.sent[0].bytes);
    EXPECT_EQ(release.type, 0x0004);
    EXPECT_EQ(release.attribute(0x000D), (Bytes { 0, 0, 0, 0 }));
    EXPECT_FALSE(client->isAllocated());
    uint8_t relayed[28];
    uint32_t length = sizeof(relayed);
    EXPECT_FALSE(client->relayedAddress(relayed, &length));
    // Goes past the 526 s at which the Refresh for a 600 s lifetime would have been sent, so a
    // timer left running would show.
    advance(600000);
    EXPECT_EQ(delegate.sent.size(), 1u);
    // A late success allocates nothing.
    StunMessage late(0x0103, Bytes(12, 3));
    // A complete success, relayed address included, so it is the stopped state that makes the
    // client ignore it.
    late.addXorAddress(0x0016, kRelayed);
    fromServer(late.bytes());
    EXPECT_FALSE(client->isAllocated());

    // Closing is final: a closed client cannot be started again. TearDown closes this client a
    // second time, so close has to bear repetition.
    client->close();
    EXPECT_FALSE(client->start(kServer.data(), NetAddress::kIPv4));
}

TEST_F(TurnClientTest, DataIndicationsFromTheServerReachTheDelegateAsThePeers)
{
    allocate();
    StunMessage data(0x0017, Bytes(12, 5));
    data.addXorAddress(0x0012, kPeer);
    data.addData(0x0013, Bytes { 0x8d, 1, 2, 3, 4 });
    fromServer(data.bytes(), 9);
    ASSERT_EQ(delegate.got.size(), 1u);
    EXPECT_EQ(delegate.got[0].bytes, (Bytes { 0x8d, 1, 2, 3, 4 }));
    // The sender reported is the peer named inside the indication, not the server that delivered
    // it. The context is passed through from receive.
    EXPECT_EQ(delegate.got[0].from, kPeer);
    EXPECT_EQ(delegate.got[0].context, 9);

    // The same indication from anyone but the server is dropped: it would forge a peer's datagram.
    client->receive(data.bytes().data(), static_cast<uint32_t>(data.bytes().size()), kPeer.data(),
        static_cast<uint32_t>(kPeer.size()), 0);
    EXPECT_EQ(delegate.got.size(), 1u);

    // An IPv6 peer's address is masked with the cookie and the transaction ID.
    Bytes peer6 = test::ipv6Sockaddr({ 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42 }, 5555);
    StunMessage data6(0x0017, Bytes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    // The transaction bytes all differ, so a mask applied at the wrong offset would give another
    // address.
    data6.addXorAddress(0x0012, peer6);
    data6.addData(0x0013, Bytes { 7 });
    fromServer(data6.bytes());
    ASSERT_EQ(delegate.got.size(), 2u);
    EXPECT_EQ(delegate.got[1].from, peer6);

    // Malformed messages are dropped whole.
    struct Bad {
        const char* what;
        Bytes bytes;
    };
    std::vector<Bad> bad;
    {
        StunMessage m(0x0017, Bytes(12, 6));
        m.addXorAddress(0x0012, kPeer);
        m.addData(0x0013, Bytes { 1, 2, 3, 4 });
        // The message ends with the data attribute: two bytes of type, two of length, four of
        // value. Offsets 6 and 5 from the end are thus the length, which becomes 0x00ff = 255 with
        // 4 bytes left.
        Bytes b = m.bytes();
        b[b.size() - 6] = 0x00; // DATA length 4 -> 0x0100, past the end
        b[b.size() - 5] = 0xff;
        bad.push_back({ "value past the end", b });
    }
    {
        StunMessage m(0x0017, Bytes(12, 6));
        // The value is 8 bytes long, as for an IPv4 address, so the family byte 3 alone makes it
        // invalid.
        m.addRaw(0x0012, Bytes { 0, 3, 0, 1, 1, 2, 3, 4 });
        m.addData(0x0013, Bytes { 1 });
        bad.push_back({ "family 3", m.bytes() });
    }
    {
        StunMessage m(0x0104, Bytes(12, 6));
        // Two bytes, where a lifetime is a 32-bit word.
        m.addRaw(0x000D, Bytes { 0, 0 });
        bad.push_back({ "short lifetime", m.bytes() });
    }
    {
        StunMessage m(0x0017, Bytes(12, 6));
        m.addXorAddress(0x0012, kPeer);
        m.addData(0x0013, Bytes { 1, 2, 3, 4 });
        Bytes b = m.bytes();
        b.resize(b.size() - 4); // the header claims more than arrived
        bad.push_back({ "truncated", b });
    }
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // These begin like STUN messages, so they are dropped and not handed on as foreign
        // datagrams are. The count stays at the two valid indications from above.
        fromServer(b.bytes);
        EXPECT_EQ(delegate.got.size(), 2u);
    }
}

// The long-term credential mechanism: the server's challenge is answered at once with the key
// MD5("user:realm:password") and HMAC-SHA1 over the message.
TEST_F(TurnClientTest, AChallengeIsAnsweredWithTheLongTermCredentials)
{
    makeClient();
    ASSERT_TRUE(client->setCredentials("alice", "wonderland"));
    ASSERT_TRUE(client->start(kServer.data(), NetAddress::kIPv4));
    instance->runTimers();
    ASSERT_EQ(delegate.sent.size(), 1u);
    // The first request goes out without a user name, since realm and nonce are known only from
    // the server's challenge.
    EXPECT_FALSE(StunMessage::parse(delegate.sent[0].bytes).has(0x0006));
    StunMessage challenge(0x0113, StunMessage::parse(delegate.sent[0].bytes).transaction);
    challenge.addErrorCode(401);
    challenge.addText(0x0014, "example.org");
    challenge.addText(0x0015, "nonce-1");
    fromServer(challenge.bytes());
    ASSERT_EQ(delegate.sent.size(), 2u);
    StunMessage answer = StunMessage::parse(delegate.sent[1].bytes);
    EXPECT_EQ(answer.type, 0x0003);
    EXPECT_EQ(answer.text(0x0006), "alice");
    EXPECT_EQ(answer.text(0x0014), "example.org");
    EXPECT_EQ(answer.text(0x0015), "nonce-1");
    // The integrity attribute must be the last one, because its digest covers what stands before
    // it.
    EXPECT_EQ(answer.attributes.back().first, 0x0008);

    uint8_t key[16];
    std::string secret = "alice:example.org:wonderland";
    EVP_Digest(secret.data(), secret.size(), key, nullptr, EVP_md5(), nullptr);
    const Bytes& raw = delegate.sent[1].bytes;
    uint8_t digest[20];
    unsigned int digestLength = 0;
    // The digest covers the message up to the integrity attribute, which takes 24 bytes: 4 of
    // header and 20 of HMAC-SHA1. The bytes are hashed as sent, so the length field in the header
    // already includes those 24.
    HMAC(EVP_sha1(), key, sizeof(key), raw.data(), raw.size() - 24, digest, &digestLength);
    EXPECT_EQ(answer.attribute(0x0008), Bytes(digest, digest + 20));

    // The same challenge again waits for the timer; a stale nonce is answered at once.
    fromServer(challenge.bytes());
    // Realm and nonce are unchanged, so an answer now would repeat the one just given; without the
    // wait, a server that keeps refusing the credentials would be answered endlessly.
    EXPECT_EQ(delegate.sent.size(), 2u);
    StunMessage stale(0x0113, answer.transaction);
    stale.addErrorCode(438);
    stale.addText(0x0014, "example.org");
    stale.addText(0x0015, "nonce-2");
    // A new nonce changes the digest's input, so another try makes sense and does not wait for the
    // 5 s timer.
    fromServer(stale.bytes());
    ASSERT_EQ(delegate.sent.size(), 3u);
    EXPECT_EQ(StunMessage::parse(delegate.sent[2].bytes).text(0x0015), "nonce-2");
}

} // namespace
} // namespace tapestry

/*
 * Runs a Group against a recording overlay and manager and checks what it sends, when it sends it
 * and what it passes on. The manager supplies a clock moved by hand, chosen random numbers and
 * sockets that only record, so that a test can predict delays exactly. Datagrams enter through
 * Fixture::receive, mostly sealed by Oracle, which does its own encryption and MAC through OpenSSL
 * and so checks the group's cryptography independently. Effects are read from the overlay's
 * records, the handle's events or the time of the next announcement. The server channel tests at
 * the end use real sessions between two endpoints instead.
 */
#include "runtime/rtmfp/Group.h"
#include "SessionFixture.h"
#include "runtime/rtmfp/CryptoAdapter.h"
#include "runtime/rtmfp/FlowMetadata.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "runtime/rtmfp/Timer.h"
#include "runtime/rtmfp/Vlu.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using GroupTest = test::FlowHeapTest;
using Bytes = std::vector<uint8_t>;
using test::join;
using test::option;

const char kSpecifier[] = "G:010103010c010e0474657374001701610a0706e0000001b8e1";
constexpr uint32_t kCanonical = 36; // up to the marker

Bytes sha256(const void* data, size_t n)
{
    Bytes out(32);
    SHA256(static_cast<const uint8_t*>(data), n, out.data());
    return out;
}

// Seeds that differ give IDs that differ: 31 is odd, so seed * 31 modulo 256 never repeats within
// the 256 seeds. Seed 1 starts at 31, seed 9 at 279 - 256 = 23.
Bytes peerIdOf(uint8_t seed)
{
    Bytes id(32);
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<uint8_t>(seed * 31 + i);
    return id;
}

// Fills a parameter instead of returning the address because ASSERT_TRUE can only be used in a
// function returning void.
void ipv4(NetAddress& out, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    // A 16-byte IPv4 socket address that begins with its own length, then family 2, the port with
    // its high byte first and the address. Port 1935 becomes 7 and 143.
    uint8_t storage[16] = { 16, 2, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), a, b, c, d };
    ASSERT_TRUE(out.assign(storage));
}

// Time stands still until a test or runUntil moves it, so a delay can be compared for equality.
class ClockList : public TimerList {
public:
    int32_t now() const override { return clock; }
    int32_t clock = 0;
};

struct Sent {
    // The clock when the datagram left. runUntil sets the clock to the due time of a timer before
    // firing it, so this is also when the announcement was due.
    int32_t time;
    std::string address;
    Bytes datagram;
};

struct Member {
    Bytes peerId;
    // 0 for a member to connect to, 2 for one kept as a hint.
    int32_t mode;
};

// The overlay: ring positions are the digests of peer IDs.
class FakeOverlay : public GroupOverlayPort {
public:
    bool ownRingAddress(Uint256* out) const override
    {
        out->fromBytes(sha256(ownPeerId.data(), ownPeerId.size()).data());
        return true;
    }
    void localCoverage(Uint256* from, Uint256* to) const override
    {
        from->assign(coverageFrom);
        to->assign(coverageTo);
    }
    bool addMember(const uint8_t* peerId, uint32_t length, const NetAddress&, int32_t mode) override
    {
        members.push_back({ Bytes(peerId, peerId + length), mode });
        return true;
    }
    bool announceStream(const uint8_t* descriptor, uint32_t length, bool withoutTimeout) override
    {
        descriptors.emplace_back(descriptor, descriptor + length);
        timeless.push_back(withoutTimeout);
        return true;
    }
    bool injectStreamFragments(uint64_t streamId, const std::vector<GroupFragment>& fragments) override
    {
        // Fragments are recorded before the stream is judged, so those of an unknown stream show
        // up in injected as well; only the return value tells the group that the overlay lacks the
        // stream.
        for (const GroupFragment& fragment : fragments)
            injected.push_back({ streamId, Bytes(fragment.data, fragment.data + fragment.length) });
        return streamId == knownStream;
    }
    void close() override { ++closes; }

    Bytes ownPeerId = peerIdOf(1);
    Uint256 coverageFrom;
    Uint256 coverageTo;
    std::vector<Member> members;
    std::vector<Bytes> descriptors;
    std::vector<bool> timeless;
    std::vector<std::pair<uint64_t, Bytes>> injected;
    // The one stream id for which injecting reports success, and so the one that can gain
    // statistics.
    uint64_t knownStream = 7;
    int closes = 0;
};

class FakeManager : public GroupManagerPort {
public:
    // The overlay pointer is still null here. It has to be set before the group asks for
    // ownPeerId, which reads through it.
    FakeManager()
    {
        clock = new ClockList();
        ipv4(server, 192, 0, 2, 1, 1935);
    }
    ~FakeManager() override { releaseObject(clock); }
    TimerList* timers() override { return clock; }
    const uint8_t* ownPeerId() const override { return overlay->ownPeerId.data(); }
    bool peerRingAddress(const uint8_t* peerId, uint32_t length, Uint256* out) override
    {
        out->fromBytes(sha256(peerId, length).data());
        return true;
    }
    uint32_t random32() override
    {
        // The draws are reused in a circle, so a list of one makes the same number come up each
        // time; an empty list gives 0.
        uint32_t value = randoms.empty() ? 0 : randoms[next % randoms.size()];
        ++next;
        return value;
    }
    bool serverAddress(NetAddress* out) override { return hasServer && out->copyFrom(&server); }
    bool openMulticastSocket(IpMulticastAddress* address) override
    {
        opened.push_back(text(*address->groupAddress()));
        // Handles count from 1 in order of opening, which lets a test name the sockets it expects
        // to be closed.
        address->setListHandle(static_cast<int32_t>(opened.size()));
        return true;
    }
    void closeMulticastSocket(IpMulticastAddress* address) override { closed.push_back(address->listHandle()); }
    void sendMulticast(const uint8_t* data, uint32_t length, const NetAddress& groupAddress) override
    {
        sent.push_back({ clock->clock, text(groupAddress), Bytes(data, data + length) });
    }
    void forgetGroup(Group*) override { ++forgotten; }

    static std::string text(const NetAddress& address)
    {
        char buffer[64];
        address.toString(buffer, false);
        return buffer;
    }
    // Fires every timer due up to the time, moving the clock to each.
    void runUntil(int32_t time)
    {
        int32_t due = 0;
        // A timer due exactly at the given time still fires, and one started by a firing timer is
        // picked up by the same loop if it is due in time.
        while (clock->nextDueTime(&due) && !timeBefore(time, due)) {
            clock->clock = due;
            clock->runDue();
        }
        // The last timer may lie before the requested time, so the clock is moved the rest of the
        // way.
        clock->clock = time;
    }

    FakeOverlay* overlay = nullptr;
    ClockList* clock;
    std::vector<uint32_t> randoms;
    size_t next = 0;
    bool hasServer = true;
    NetAddress server;
    std::vector<std::string> opened;
    std::vector<int32_t> closed;
    std::vector<Sent> sent;
    int forgotten = 0;
};

class RecordingHandle : public GroupHandleBase {
public:
    void onNeighborConnected(const char* address, const char* peerId) override
    {
        events.push_back(std::string("+") + address + "/" + peerId);
    }
    void onNeighborDisconnected(const char* address, const char* peerId) override
    {
        events.push_back(std::string("-") + address + "/" + peerId);
    }
    void onLocalCoverageChanged() override { events.push_back("coverage"); }
    void onGroupClosed() override { events.push_back("closed"); }
    std::vector<std::string> events;
};

// The update datagram as an independent peer builds and reads it: AES-128-CBC under the first 16
// bytes of the specifier's digest with a zero IV, then the first 8 bytes of HMAC-SHA-256 under the
// canonical text over the ciphertext.
struct Oracle {
    // The digest has 32 bytes, of which AES-128 reads the first 16.
    Bytes key = sha256(kSpecifier, kCanonical);

    Bytes mac(const uint8_t* data, size_t n) const
    {
        // HMAC-SHA-256 writes 32 bytes, so the buffer needs them all although only 8 are sent.
        uint8_t out[32];
        unsigned length = 0;
        HMAC(EVP_sha256(), kSpecifier, kCanonical, data, n, out, &length);
        return Bytes(out, out + 8);
    }
    Bytes seal(Bytes plain) const
    {
        // Rounds up to whole blocks with zero bytes: 34 bytes become 48, 16 stay 16 and none stay
        // none.
        plain.resize((plain.size() + 15) / 16 * 16, 0);
        Bytes out(plain.size() + 16);
        int length = 0;
        uint8_t iv[16] = {};
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv);
        // With padding on, OpenSSL would append a block of its own. Without it, whole blocks come
        // out completely in the update call and no final call is needed.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_EncryptUpdate(context, out.data(), &length, plain.data(), static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_free(context);
        out.resize(static_cast<size_t>(length));
        // The MAC is taken over the ciphertext, so a reader can check it before decrypting.
        Bytes tag = mac(out.data(), out.size());
        out.insert(out.end(), tag.begin(), tag.end());
        return out;
    }
    // The plaintext, or empty when the MAC does not match.
    Bytes open(const Bytes& datagram) const
    {
        // Needs a datagram of at least 8 bytes, since the subtraction is unsigned.
        size_t n = datagram.size() - 8;
        if (mac(datagram.data(), n) != Bytes(datagram.begin() + static_cast<long>(n), datagram.end()))
            return {};
        Bytes out(n + 16);
        int length = 0;
        uint8_t iv[16] = {};
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(context, EVP_aes_128_cbc(), nullptr, key.data(), iv);
        // Zero fill is not the padding OpenSSL expects. With its padding on, the last block would
        // be held back for a final call.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_DecryptUpdate(context, out.data(), &length, datagram.data(), static_cast<int>(n));
        EVP_CIPHER_CTX_free(context);
        out.resize(static_cast<size_t>(length));
        return out;
    }
};

// An announcement is the sender's peer ID in option 0x1a. The empty option 0x2a asks those who
// hear it to announce themselves soon.
Bytes announcement(const Bytes& peerId, bool answer)
{
    return answer ? join({ option(0x1a, peerId), option(0x2a, {}) }) : option(0x1a, peerId);
}

struct Fixture {
    explicit Fixture(bool memberUpdates = true, bool multicast = false)
    {
        manager.overlay = &overlay;
        // Starts away from zero, so that a delay mistaken for an absolute time shows up.
        manager.clock->clock = 5000;
        Group::Flags flags;
        flags.ipMulticastMemberUpdates = memberUpdates;
        flags.multicast = multicast;
        // The specifier's length leaves out the terminating zero that sizeof counts.
        group = new Group("00ff", kSpecifier, sizeof kSpecifier - 1, &overlay, &manager, 1, flags);
        // The group gets the same key and text as the oracle; otherwise neither could read the
        // other's datagrams.
        group->setKeys(oracle.key.data(), kSpecifier, kCanonical);
        handle = new RecordingHandle();
        group->addHandle(handle);
    }
    // Closing a group twice is allowed, so this also serves tests that closed it themselves. The
    // body runs before the manager and overlay are destroyed, which the group still calls while
    // closing.
    ~Fixture()
    {
        group->close();
        releaseObject(group);
        releaseObject(handle);
    }
    void addTwoAddresses()
    {
        const uint8_t first[] = { 224, 0, 0, 254, 30000 >> 8, 30000 & 0xff };
        const uint8_t second[] = { 239, 1, 2, 3, 1024 >> 8, 0 };
        IpMulticastAddress* a = IpMulticastAddress::parse(first, sizeof first);
        IpMulticastAddress* b = IpMulticastAddress::parse(second, sizeof second);
        // The first address is passed twice on purpose; it must still lead to a single socket.
        group->addMulticastAddresses({ a, b, a });
        // These are only the references from parsing. The group keeps its own, as it still sends
        // to the addresses and closes their sockets later.
        releaseObject(a);
        releaseObject(b);
    }
    void receive(const Bytes& datagram)
    {
        group->onMulticastDatagram(datagram.data(), uint32_t(datagram.size()), nullptr);
    }
    // Runs past the start-up burst; the next announcement is then 25 to 30 s away.
    void pastBurst()
    {
        addTwoAddresses();
        // Long enough for any draw: the first announcement leaves after at most 79 ms and the
        // second 1000 ms later. Two announcements to two addresses make four datagrams.
        manager.runUntil(manager.clock->clock + 1100);
        ASSERT_EQ(manager.sent.size(), 4u);
    }
    int32_t dueIn() const
    {
        int32_t due = 0;
        EXPECT_TRUE(group->nextAnnouncement(&due));
        return due - manager.clock->clock;
    }

    Oracle oracle;
    FakeOverlay overlay;
    FakeManager manager;
    Group* group;
    RecordingHandle* handle;
};

TEST_F(GroupTest, AnnouncementsLeaveInABurstOfTwoAskingForAnswersThenEvery25To30Seconds)
{
    // The draws decide the delays: 20 + r mod 60 first, 25000 + r mod 5000 after the burst.
    for (uint32_t draw : { 0u, 59u, 60u + 13u, 0xFFFFFFFFu }) {
        // The largest draw shows that the remainder is taken unsigned: it gives 20 + 15 = 35 and
        // 25000 + 2295 = 27295, where a signed -1 would fall below the lower bound.
        Fixture f;
        f.manager.randoms = { draw };
        f.addTwoAddresses();
        EXPECT_EQ(f.manager.opened.size(), 2u);
        f.manager.runUntil(5000 + 120000);
        const auto& sent = f.manager.sent;
        ASSERT_GE(sent.size(), 10u);
        // Each announcement goes to both addresses at once.
        for (size_t i = 0; i < sent.size(); i += 2) {
            EXPECT_EQ(sent[i].time, sent[i + 1].time);
            EXPECT_NE(sent[i].address, sent[i + 1].address);
            EXPECT_EQ(sent[i].datagram, sent[i + 1].datagram);
        }
        int32_t first = sent[0].time - 5000;
        EXPECT_EQ(first, static_cast<int32_t>(20 + draw % 60)) << draw;
        EXPECT_GE(first, 20);
        EXPECT_LE(first, 79);
        EXPECT_EQ(sent[2].time - sent[0].time, 1000);
        // Index 4 is the third announcement, the first to follow a long gap; the one second inside
        // the burst was checked above.
        for (size_t i = 4; i < sent.size(); i += 2) {
            int32_t gap = sent[i].time - sent[i - 2].time;
            EXPECT_EQ(gap, static_cast<int32_t>(25000 + draw % 5000)) << draw;
        }
        for (size_t i = 0; i < sent.size(); i += 2) {
            Bytes plain = f.oracle.open(sent[i].datagram);
            ASSERT_EQ(plain.size(), 48u);
            // The first four datagrams are the two announcements of the burst, and only these ask
            // for answers. With 34 or 36 bytes of options, both kinds fill three blocks.
            Bytes expected = announcement(f.overlay.ownPeerId, i < 4);
            expected.resize(48, 0);
            EXPECT_EQ(plain, expected) << "announcement " << i / 2;
        }
    }
}

TEST_F(GroupTest, WithoutMemberUpdatesOrNewAddressesNothingIsAnnounced)
{
    // Without member updates the sockets are still opened, but nothing is sent through them.
    Fixture quiet(false);
    quiet.addTwoAddresses();
    quiet.manager.runUntil(5000 + 60000);
    EXPECT_TRUE(quiet.manager.sent.empty());
    EXPECT_EQ(quiet.manager.opened.size(), 2u);

    Fixture again;
    again.pastBurst();
    int32_t due = again.dueIn();
    again.addTwoAddresses(); // known already: no socket, no new burst
    EXPECT_EQ(again.manager.opened.size(), 2u);
    EXPECT_EQ(again.dueIn(), due);
}

TEST_F(GroupTest, AnAnswerRequestBringsOursForwardUntilASixthAnnouncementPostponesIt)
{
    Fixture f;
    f.manager.randoms = { 1000 };
    f.pastBurst();
    f.receive(f.oracle.seal(announcement(peerIdOf(2), true)));
    // 1000 % 375 is 250, so ours is now due in 375 ms instead of some 25 seconds.
    EXPECT_EQ(f.dueIn(), 125 + 1000 % 375);
    EXPECT_EQ(f.group->replyBudget(), 5);
    // Moves the clock without firing timers, which loses nothing because ours is still 325 ms
    // away. The unchanged due time below shows that the next five announcements do not restart the
    // delay.
    f.manager.clock->clock += 50;
    for (uint8_t other = 3; other < 8; ++other) {
        f.receive(f.oracle.seal(announcement(peerIdOf(other), false)));
        EXPECT_EQ(f.dueIn(), 125 + 1000 % 375 - 50) << "announcement " << int(other);
    }
    f.receive(f.oracle.seal(announcement(peerIdOf(8), false)));
    // The budget of five is used up, so enough others have answered and ours moves to 15000 + 1000
    // = 16000 ms from now.
    EXPECT_EQ(f.dueIn(), 15000 + 1000 % 15000);
    // Every announcer became a member reachable through the server, to connect to.
    ASSERT_EQ(f.overlay.members.size(), 7u);
    for (const Member& member : f.overlay.members)
        EXPECT_EQ(member.mode, 0);
    EXPECT_EQ(f.group->membersFromLan(), 7u);
}

TEST_F(GroupTest, OursGoingOutEndsTheReplyBudgetAndAnswerRequestsDuringTheBurstWait)
{
    Fixture f;
    f.manager.randoms = { 0 };
    f.addTwoAddresses();
    f.receive(f.oracle.seal(announcement(peerIdOf(2), true)));
    EXPECT_EQ(f.dueIn(), 20); // the burst keeps its time
    f.manager.runUntil(f.manager.clock->clock + 1100);
    f.receive(f.oracle.seal(announcement(peerIdOf(2), true)));
    // The same peer asks again, now after the burst, and this time ours is brought forward: 125 +
    // 0 % 375.
    ASSERT_EQ(f.dueIn(), 125);
    f.manager.runUntil(f.manager.clock->clock + 125);
    EXPECT_EQ(f.manager.sent.size(), 6u);
    EXPECT_EQ(f.group->replyBudget(), 0);
    f.receive(f.oracle.seal(announcement(peerIdOf(3), false)));
    // With no budget left, the first announcement heard postpones ours at once, without five
    // others before it.
    EXPECT_EQ(f.dueIn(), 15000);
}

TEST_F(GroupTest, LanMembersConnectUpToTenThenBecomeHintsAndNeedTheServer)
{
    Fixture f;
    f.pastBurst();
    // Twelve peers announce themselves: seeds 2 to 11 take the ten places for connecting, 12 and
    // 13 become hints.
    for (uint8_t other = 2; other < 14; ++other)
        f.receive(f.oracle.seal(announcement(peerIdOf(other), false)));
    // Option 0x1b names another peer rather than the sender, and that peer too is kept as a hint.
    f.receive(f.oracle.seal(option(0x1b, peerIdOf(40))));
    ASSERT_EQ(f.overlay.members.size(), 13u);
    for (size_t i = 0; i < f.overlay.members.size(); ++i)
        EXPECT_EQ(f.overlay.members[i].mode, i < 10 ? 0 : 2) << i;
    EXPECT_EQ(f.overlay.members.back().peerId, peerIdOf(40));

    Fixture serverless;
    serverless.manager.hasServer = false;
    serverless.pastBurst();
    serverless.receive(serverless.oracle.seal(announcement(peerIdOf(2), false)));
    EXPECT_TRUE(serverless.overlay.members.empty());

    // Peer IDs are 32 bytes: a shorter or longer one names no member.
    Fixture malformed;
    malformed.pastBurst();
    Bytes shortId(31, 9);
    Bytes longId(33, 9);
    malformed.receive(malformed.oracle.seal(join({ option(0x1a, shortId), option(0x1b, longId) })));
    // A type byte and 31 bytes, one short of a peer ID. The joined bytes are a temporary that
    // lives until the call has returned.
    malformed.group->onServerLinkMessage(join({ { 0x0b }, shortId }).data(), 32);
    EXPECT_TRUE(malformed.overlay.members.empty());
    EXPECT_EQ(malformed.group->membersFromLan(), 0u);
}

TEST_F(GroupTest, DatagramsOfTheWrongSizeAreDroppedUnreadAndTheRestCheckedAgainstTheirMac)
{
    Oracle oracle;
    Bytes request = option(0x2a, {});
    // A datagram whose own bytes carry a valid MAC for its length, sealing the request when the
    // length allows it.
    auto macked = [&](size_t length) {
        Bytes plain = request;
        plain.resize(length >= 8 ? (length - 8 + 15) / 16 * 16 : 0, 0);
        Bytes sealed = oracle.seal(plain);
        Bytes cipher(sealed.begin(), sealed.end() - 8);
        cipher.resize(length >= 8 ? length - 8 : length, 0);
        Bytes out = cipher;
        if (length >= 8) {
            Bytes tag = oracle.mac(cipher.data(), cipher.size());
            out.insert(out.end(), tag.begin(), tag.end());
        }
        return out;
    };
    struct Case {
        size_t length;
        bool corrupt;
        bool moves;
    };
    // 8200 bytes hold 512 whole blocks and a correct MAC and are still refused; 8184 bytes hold
    // 511 and are read.
    const Case cases[] = {
        { 7, false, false }, // too short
        { 30, false, false }, // length - 8 not a multiple of 16
        { 8200, false, false }, // too long
        { 24, false, true }, // one block: read
        { 24, true, false }, // one block with a wrong MAC
        { 8, false, false }, // no block: valid and empty
        { 8184, false, true }, // the largest whole-block length
    };
    for (const Case& c : cases) {
        Fixture f;
        f.pastBurst();
        int32_t due = f.dueIn();
        Bytes datagram = macked(c.length);
        ASSERT_EQ(datagram.size(), c.length);
        if (c.corrupt)
            datagram[3] ^= 1;
        f.receive(datagram);
        // The clock stands still in between, so a changed delay can only come from the answer
        // request having been read. It then lies between 125 and 499 ms.
        EXPECT_EQ(f.dueIn() != due, c.moves) << c.length << (c.corrupt ? " corrupt" : "");
        if (c.moves) {
            EXPECT_LT(f.dueIn(), 500) << c.length;
        }
    }
}

TEST_F(GroupTest, OurOwnAnnouncementComingBackIsIgnored)
{
    Fixture f;
    f.addTwoAddresses();
    f.manager.runUntil(f.manager.clock->clock + 100);
    ASSERT_EQ(f.manager.sent.size(), 2u);
    Bytes ours = f.manager.sent[0].datagram; // it asks for answers
    // Leaves the burst first, because during it an answer request would not move the due time and
    // the check would prove nothing.
    f.manager.runUntil(f.manager.clock->clock + 1100);
    int32_t due = f.dueIn();
    f.receive(ours);
    EXPECT_EQ(f.dueIn(), due);
    EXPECT_TRUE(f.overlay.members.empty());
    EXPECT_EQ(f.group->replyBudget(), 0);
}

TEST_F(GroupTest, StreamOptionsAnnounceDescriptorsAndFeedFragmentsWithStatistics)
{
    Fixture f(true, true);
    Bytes fragmentA = { 0x10, 1, 2, 3 };
    Bytes fragmentB = { 0x11, 4 };
    Bytes stream7 = join({ option(0x01, { 7 }), option(0x0d, fragmentA), option(0x0d, fragmentB) });
    Bytes sealed = f.oracle.seal(stream7);
    f.receive(sealed);
    ASSERT_EQ(f.overlay.injected.size(), 2u);
    EXPECT_EQ(f.overlay.injected[0].second, fragmentA);
    EXPECT_EQ(f.overlay.injected[1].second, fragmentB);
    const Group::StreamStats* stats = f.group->ipMulticastStats(7);
    ASSERT_NE(stats, nullptr);
    // One datagram counts once, however many fragments it carries, and its bytes are those of the
    // whole sealed datagram: 13 bytes of options fill one block, which with the MAC makes 24.
    EXPECT_EQ(stats->fragments, 1u);
    EXPECT_EQ(stats->bytes, sealed.size());
    // Fragments without a stream id, or of a stream the overlay lacks, are not counted.
    f.receive(f.oracle.seal(join({ option(0x01, { 9 }), option(0x0d, fragmentA) })));
    f.receive(f.oracle.seal(option(0x0d, fragmentA)));
    EXPECT_EQ(f.group->ipMulticastStats(9), nullptr);
    EXPECT_EQ(f.group->ipMulticastStats(7)->fragments, 1u);

    Bytes descriptor = { 'd', 's' };
    for (int i = 0; i < 16; ++i)
        f.group->onStreamAnnounced();
    f.receive(f.oracle.seal(option(0x21, descriptor)));
    EXPECT_TRUE(f.overlay.descriptors.empty()); // sixteen streams are known
    // Ending a stream drops its statistics and lowers the count to fifteen, so the same descriptor
    // is accepted next.
    f.group->onStreamEnded(7);
    EXPECT_EQ(f.group->ipMulticastStats(7), nullptr);
    f.receive(f.oracle.seal(option(0x21, descriptor)));
    ASSERT_EQ(f.overlay.descriptors.size(), 1u);
    EXPECT_EQ(f.overlay.descriptors[0], descriptor);

    Fixture plain(true, false); // without multicast descriptors are not announced
    plain.receive(plain.oracle.seal(option(0x21, descriptor)));
    EXPECT_TRUE(plain.overlay.descriptors.empty());
}

TEST_F(GroupTest, NamedStreamsAreAnnouncedInTheNextTurnWithoutTimeout)
{
    Fixture f;
    Bytes one = { 1, 2 };
    Bytes two = { 3 };
    f.group->openNamedStreams({ one, two });
    EXPECT_TRUE(f.overlay.descriptors.empty());
    // Running to the present time fires what is due now, which shows that the work was put off by
    // a timer with no delay.
    f.manager.runUntil(f.manager.clock->clock);
    EXPECT_EQ(f.overlay.descriptors, (std::vector<Bytes> { one, two }));
    EXPECT_EQ(f.overlay.timeless, (std::vector<bool> { true, true }));

    Fixture closing;
    closing.group->openNamedStreams({ one });
    // Closing before that turn comes must cancel it, or a closed group would still call its
    // overlay.
    closing.group->close();
    closing.manager.runUntil(closing.manager.clock->clock + 10);
    EXPECT_TRUE(closing.overlay.descriptors.empty());
}

TEST_F(GroupTest, TheServersLinkNamesMembersToConnectToOrKeepAsHints)
{
    Fixture f;
    Bytes peer = peerIdOf(3);
    f.group->onServerLinkMessage(join({ { 0x0b }, peer }).data(), 33);
    f.group->onServerLinkMessage(join({ { 0x1b }, peer }).data(), 33);
    // Type 0x1a names a member in a multicast datagram but not on the server's link, so this
    // message adds none.
    f.group->onServerLinkMessage(join({ { 0x1a }, peer }).data(), 33);
    f.group->onServerLinkMessage(nullptr, 0);
    ASSERT_EQ(f.overlay.members.size(), 2u);
    EXPECT_EQ(f.overlay.members[0].mode, 0);
    EXPECT_EQ(f.overlay.members[1].mode, 2);
    EXPECT_EQ(f.overlay.members[1].peerId, peer);
}

TEST_F(GroupTest, NeighboursAndCoverageReachTheHandlesAsText)
{
    Fixture f;
    Uint256 ring;
    uint8_t bytes[32] = {};
    bytes[0] = 0xab;
    bytes[31] = 0x01;
    ring.fromBytes(bytes);
    std::string ringText = "ab" + std::string(60, '0') + "01";
    f.group->onNeighborConnected(ring, "beef");
    ASSERT_EQ(f.group->neighbors().size(), 1u);
    EXPECT_EQ(f.group->neighbors()[0].groupAddress, ringText);
    EXPECT_EQ(f.group->neighbors()[0].peerId, "beef");
    // The ring address matches but the peer ID does not; both are needed to find a neighbour, and
    // no event is sent.
    f.group->onNeighborDisconnected(ring, "cafe"); // not a neighbour
    f.group->onNeighborDisconnected(ring, "beef");
    EXPECT_TRUE(f.group->neighbors().empty());

    EXPECT_EQ(f.group->localCoverageText(true), std::string(64, '0'));
    // Changing the overlay's range tells nobody by itself; the handles hear of it only through the
    // call below.
    f.overlay.coverageTo.fromBytes(bytes);
    f.group->onLocalCoverageChanged();
    EXPECT_EQ(f.group->localCoverageText(false), ringText);
    EXPECT_EQ(f.handle->events,
        (std::vector<std::string> { "+" + ringText + "/beef", "-" + ringText + "/beef", "coverage" }));
}

TEST_F(GroupTest, TheLastHandleLeavingClosesTheGroupItsOverlayAndSockets)
{
    Fixture f;
    f.addTwoAddresses();
    auto* second = new RecordingHandle();
    EXPECT_TRUE(f.group->addHandle(second));
    // Adding a handle twice is refused, so removing it once is enough to be rid of it.
    EXPECT_FALSE(f.group->addHandle(second));
    f.group->removeHandle(second);
    EXPECT_FALSE(f.group->isClosed());
    f.group->removeHandle(f.handle);
    EXPECT_TRUE(f.group->isClosed());
    EXPECT_EQ(f.overlay.closes, 1);
    EXPECT_EQ(f.manager.forgotten, 1);
    // The order in which the sockets are closed is left open, so the handles are sorted before
    // comparing.
    std::sort(f.manager.closed.begin(), f.manager.closed.end());
    EXPECT_EQ(f.manager.closed, (std::vector<int32_t> { 1, 2 }));
    int32_t due = 0;
    EXPECT_FALSE(f.group->nextAnnouncement(&due));
    // Closed: no announcement leaves and nothing arriving is read.
    f.manager.runUntil(f.manager.clock->clock + 60000);
    EXPECT_TRUE(f.manager.sent.empty());
    f.receive(f.oracle.seal(announcement(peerIdOf(2), true)));
    EXPECT_TRUE(f.overlay.members.empty());
    // A closed group takes no new handles and cannot be opened again this way.
    EXPECT_FALSE(f.group->addHandle(second));
    f.group->close();
    EXPECT_EQ(f.overlay.closes, 1);
    releaseObject(second);
}

TEST_F(GroupTest, APeersRingAddressIsTheDigestOfItsDiscriminator)
{
    auto* crypto = new CryptoAdapter(true, nullptr, nullptr);
    uint32_t length = 0;
    const uint8_t* own = crypto->identity().peerId(&length);
    ASSERT_EQ(length, 32u);
    Uint256 fromPeerId;
    Uint256 ownRing;
    ASSERT_TRUE(peerIdRingAddress(crypto, own, length, &fromPeerId));
    ASSERT_TRUE(crypto->ownRingAddress(&ownRing));
    // Both routes have to agree, or other peers would place us on the ring somewhere else than we
    // do ourselves.
    EXPECT_TRUE(Uint256::equals(fromPeerId, ownRing));
    Bytes other = peerIdOf(9);
    ASSERT_TRUE(peerIdRingAddress(crypto, other.data(), 32, &fromPeerId));
    EXPECT_FALSE(Uint256::equals(fromPeerId, ownRing));
    releaseObject(crypto);
}

// A group on b whose server is a: its channel opens in the session of a's flow to b.
class GroupServerChannelTest : public test::SessionFixture {
protected:
    class InstanceManager : public FakeManager {
    public:
        RtmfpInstance* instance() override { return endpoint; }
        RtmfpInstance* endpoint = nullptr;
    };

    // The order matters: the group is closed while its manager and session still exist, and the
    // manager goes before the base class tears down the heap that holds its clock.
    void TearDown() override
    {
        if (group) {
            group->close();
            releaseObject(group);
        }
        for (test::RecordedFlow& recorded : b->listener.flows)
            recorded.flow->onSessionClosed();
        releaseObject(serverFlow);
        manager.reset();
        SessionFixture::TearDown();
    }
    // a's flow to b, and the flow b took from it.
    ReceiveFlow* serverReturnFlow()
    {
        session = openSession();
        serverFlow = test::makeSendFlow(a->instance, &a->listener, 2);
        EXPECT_TRUE(serverFlow->bindSession(session));
        EXPECT_TRUE(test::writeMessage(serverFlow, Bytes(4, 1)));
        // b learns of the flow from its first data, so a message has to be written and delivered
        // before there is a flow to return.
        pump();
        return b->listener.flows.empty() ? nullptr : b->listener.flow(0)->flow;
    }
    // No keys and no handles are set, as these tests neither exchange multicast datagrams nor
    // listen for events.
    void makeGroup()
    {
        manager = std::make_unique<InstanceManager>();
        manager->overlay = &overlay;
        manager->endpoint = b->instance;
        group = new Group("00ff", kSpecifier, sizeof kSpecifier - 1, &overlay, manager.get(), 1, Group::Flags());
    }

    FakeOverlay overlay;
    std::unique_ptr<InstanceManager> manager; // its clock lives on the test's heap
    Group* group = nullptr;
    SendFlow* serverFlow = nullptr;
};

TEST_F(GroupServerChannelTest, TheChannelAnnouncesTheGroupIdOnAGroupFlowReturningToTheServer)
{
    ReceiveFlow* fromServer = serverReturnFlow();
    ASSERT_NE(fromServer, nullptr);
    makeGroup();
    Bytes groupId = peerIdOf(5);
    EXPECT_FALSE(group->openServerChannel(groupId.data(), nullptr, &b->listener));
    ASSERT_TRUE(group->openServerChannel(groupId.data(), fromServer, &b->listener));
    SendFlow* channel = group->serverChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->session(), fromServer->session());
    EXPECT_EQ(channel->userValue(), uint32_t(FlowMetadata::kGroupControl));
    EXPECT_EQ(channel->priority(), 3);
    EXPECT_FALSE(group->openServerChannel(groupId.data(), fromServer, &b->listener)); // one is open
    EXPECT_EQ(group->serverChannel(), channel);

    // The first message, as a reads it: 0x01, then the group id in option 0x15.
    Bytes expected = join({ { 0x01, 33, 0x15 }, groupId });
    b->settle();
    bool found = false;
    for (auto& datagram : b->platform.sent) {
        for (auto& chunk : chunksOf(*a, session, datagram)) {
            // The message is compared with the end of the chunk, because headers come before it.
            // The size check keeps the subtraction below inside the body.
            const Bytes& body = chunk.second;
            if (chunk.first == 0x10 && body.size() >= expected.size()
                && std::equal(expected.begin(), expected.end(), body.end() - static_cast<long>(expected.size())))
                found = true;
        }
    }
    EXPECT_TRUE(found);
    group->close();
    EXPECT_EQ(group->serverChannel(), nullptr);
}

TEST_F(GroupServerChannelTest, NoChannelOpensWithoutAnOpenSession)
{
    makeGroup();
    // The flow and its session are fine in this first attempt; only the instance is missing.
    manager->endpoint = nullptr;
    Bytes groupId = peerIdOf(5);
    ReceiveFlow* fromServer = serverReturnFlow();
    ASSERT_NE(fromServer, nullptr);
    EXPECT_FALSE(group->openServerChannel(groupId.data(), fromServer, &b->listener));
    // The instance is given back, so that the second refusal can only come from the closed
    // session.
    manager->endpoint = b->instance;
    b->instance->close(0);
    pump();
    EXPECT_FALSE(group->openServerChannel(groupId.data(), fromServer, &b->listener));
    EXPECT_EQ(group->serverChannel(), nullptr);
}

} // namespace
} // namespace tapestry

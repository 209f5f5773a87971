#include "runtime/rtmfp/GroupManager.h"
#include "SessionFixture.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/OverlayManager.h"
#include "runtime/rtmfp/PeerIdentity.h"
#include "runtime/rtmfp/ReceiveFlow.h"
#include "runtime/rtmfp/SendFlow.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes) { return test::hexText(bytes); }

std::string opt(uint8_t type, const Bytes& value = {}) { return test::hexOption(type, value); }
std::string opt(uint8_t type, const std::string& value) { return opt(type, Bytes(value.begin(), value.end())); }

Bytes sha256(const Bytes& bytes)
{
    Bytes out(32);
    sha256Digest(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data());
    return out;
}

// A posting password hash: the salt, then the digest of the salt and the password.
Bytes passwordHash(const std::string& salt, const std::string& password)
{
    Bytes value(salt.begin(), salt.end());
    Bytes salted = value;
    salted.insert(salted.end(), password.begin(), password.end());
    Bytes digest = sha256(salted);
    value.insert(value.end(), digest.begin(), digest.end());
    return value;
}

Bytes peerIdOfSide(const test::Side& side) { return side.peerId(); }

struct Sockets : MulticastSocketFactory {
    struct Opened {
        std::string group;
        bool hasSource;
        int32_t tag;
        int32_t id;
    };
    int32_t openSocket(const NetAddress& groupAddress, const NetAddress* source, int32_t tag, void*) override
    {
        if (refuse)
            return -1;
        opened.push_back({ text(groupAddress), source != nullptr, tag, nextId });
        return nextId++;
    }
    void closeSocket(int32_t id, void*) override { closed.push_back(id); }
    void send(const uint8_t* data, uint32_t length, const NetAddress& address, void*) override
    {
        sent.push_back({ text(address), Bytes(data, data + length) });
    }
    static std::string text(const NetAddress& address)
    {
        char buffer[64];
        address.toString(buffer, false);
        return buffer;
    }
    std::vector<Opened> opened;
    std::vector<int32_t> closed;
    std::vector<std::pair<std::string, Bytes>> sent;
    int32_t nextId = 0;
    bool refuse = false;
};

struct Events : GroupHandleListener {
    void onNeighborConnected(GroupHandle*, void*, const char* address, const char* peerId) override
    {
        log.push_back(std::string("+") + peerId);
        lastAddress = address;
    }
    void onNeighborDisconnected(GroupHandle*, void*, const char*, const char* peerId) override
    {
        log.push_back(std::string("-") + peerId);
    }
    void onPosting(GroupHandle*, void* context, const uint8_t* data, uint32_t length) override
    {
        log.push_back(
            "post:" + std::string(data, data + length) + (context ? "@" + *static_cast<std::string*>(context) : ""));
    }
    bool onRoutedMessage(
        GroupHandle*, void*, const char* address, bool fromLocal, const uint8_t* data, uint32_t length) override
    {
        log.push_back("routed:" + std::string(address).substr(0, 4) + (fromLocal ? "L:" : ":")
            + std::string(data, data + length));
        return fromLocal;
    }
    void onStreamPublished(GroupHandle*, void*, const char* name) override
    {
        log.push_back(std::string("pub:") + name);
    }
    void onStreamUnpublished(GroupHandle*, void*, const char* name) override
    {
        log.push_back(std::string("unpub:") + name);
    }
    void onStreamReset(GroupHandle*, void*) override { log.push_back("reset"); }
    void onStreamMessage(GroupHandle*, void*, const uint8_t* data, uint32_t length, uint64_t first, uint32_t) override
    {
        log.push_back("msg:" + std::string(data, data + length) + "@" + std::to_string(first));
    }
    void onStreamNotice(GroupHandle*, void*, uint32_t low, uint32_t high) override
    {
        log.push_back("notice:" + std::to_string(low) + "/" + std::to_string(high));
    }
    std::vector<std::string> log;
    std::string lastAddress;
};

// A played stream as the overlay's stream engine would hand it to the group.
class FakeStream : public GroupStream {
public:
    explicit FakeStream(std::string name)
        : m_name(std::move(name))
    {
    }
    const std::string& streamName() const override { return m_name; }
    uint64_t streamId() const override { return 7; }
    bool start() override { return active = true; }
    bool isActive() const override { return active; }
    uint32_t multicastValue(int32_t which) const override { return values[which]; }
    void setMulticastValue(int32_t which, uint32_t value) override { values[which] = value; }
    void fillMulticastInfo(MulticastInfo* info) const override { info->counters[0] = 42; }
    void addNeighbor(NeighborLink*) override { }
    void removeNeighbor(NeighborLink*) override { }
    void startIfUnclaimed() override { }
    bool isClosed() const override { return closes > 0; }
    void close() override { ++closes; }
    bool active = false;
    int closes = 0;
    uint32_t values[6] = { 2, 1000, 500, 50, 1500, 1 };

private:
    std::string m_name;
};

const std::string kName = opt(0x0e, "course-7");
const std::string kOpen = "G:" + opt(0x00) + opt(0x03) + kName + "00";

class GroupManagerTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        managerA = new GroupManager(a->instance, &socketsA, nullptr);
        managerB = new GroupManager(b->instance, &socketsB, nullptr);
    }
    void TearDown() override
    {
        for (GroupHandle* handle : handles)
            releaseObject(handle);
        handles.clear();
        releaseObject(managerA);
        releaseObject(managerB);
        releaseObject(managerC);
        managerC = nullptr;
        releaseObject(serverFlow);
        releaseObject(serverFlowC);
        serverFlow = serverFlowC = nullptr;
        SessionFixture::TearDown();
    }
    GroupHandle* join(GroupManager* manager, const std::string& specifier, Events* events, void* context = nullptr)
    {
        GroupHandle* handle = manager->join(specifier.c_str(), context, events);
        if (handle)
            handles.push_back(handle);
        return handle;
    }
    // b's server is a: a flow a opened to b, whose far end is a's address.
    void serveBFromA()
    {
        session = openSession();
        serverFlow = test::makeSendFlow(a->instance, &a->listener, 2);
        ASSERT_TRUE(serverFlow->bindSession(session));
        ASSERT_TRUE(test::writeMessage(serverFlow, Bytes(4, 1)));
        pump();
        ASSERT_FALSE(b->listener.flows.empty());
        managerB->setServerFlow(b->listener.flow(0)->flow);
    }
    // c joins too, a its server as well.
    void serveCFromA()
    {
        c = std::make_unique<test::Side>(4003);
        setClock(a->platform.clock);
        managerC = new GroupManager(c->instance, &socketsC, nullptr);
        Bytes discriminator = c->discriminator();
        Session* opening = a->instance->newSession();
        ASSERT_TRUE(opening->open(discriminator.data(), static_cast<uint32_t>(discriminator.size())));
        opening->addUser();
        ASSERT_TRUE(opening->addCandidateAddress(c->address, 0));
        pump();
        ASSERT_EQ(opening->state(), Session::kOpen);
        if (Session* far = c->instance->sessionAtAddress(a->address))
            far->addUser();
        serverFlowC = test::makeSendFlow(a->instance, &a->listener, 2);
        ASSERT_TRUE(serverFlowC->bindSession(opening));
        releaseObject(opening);
        ASSERT_TRUE(test::writeMessage(serverFlowC, Bytes(4, 1)));
        pump();
        ASSERT_FALSE(c->listener.flows.empty());
        managerC->setServerFlow(c->listener.flow(0)->flow);
    }
    OverlayManager* overlaysOf(test::Side& side) { return side.instance->existingOverlayManager(); }
    // a, b and c in one group with the options given (a its bootstrap peer, and the server of both
    // others), linked: their handles.
    void joinThree(const std::string& options, Events* events, GroupHandle** out)
    {
        serveBFromA();
        serveCFromA();
        const std::string specifier = "G:" + options + kName + "00" + opt(0x0b, peerIdOfSide(*a));
        GroupManager* managers[3] = { managerA, managerB, managerC };
        for (int i = 0; i < 3; ++i) {
            out[i] = join(managers[i], specifier, &events[i]);
            ASSERT_NE(out[i], nullptr);
        }
        pump();
        ASSERT_EQ(out[0]->neighborCount(), 2);
    }

    Sockets socketsA, socketsB, socketsC;
    GroupManager* managerA = nullptr;
    GroupManager* managerB = nullptr;
    GroupManager* managerC = nullptr;
    SendFlow* serverFlowC = nullptr;
    std::vector<GroupHandle*> handles;
    SendFlow* serverFlow = nullptr;
};

TEST_F(GroupManagerTest, JoiningTwiceGivesTwoHandlesOnOneGroupAndOneOverlay)
{
    Events events;
    GroupHandle* first = join(managerA, kOpen, &events);
    GroupHandle* second = join(managerA, kOpen, &events);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->group(), second->group());
    EXPECT_EQ(first->group()->handleCount(), 2u);
    EXPECT_EQ(managerA->groupCount(), 1u);
    EXPECT_EQ(overlaysOf(*a)->overlayCount(), 1);
    // The id is the digest of the canonical text (up to the marker), in lower-case hexadecimal.
    std::string canonical = kOpen.substr(0, kOpen.size() - 2);
    EXPECT_EQ(first->group()->idText(), hex(sha256(Bytes(canonical.begin(), canonical.end()))));
    // A new group starts in exact receive mode; the handle is connected at the next turn.
    EXPECT_EQ(first->receiveMode(), GroupOverlay::kExact);
    EXPECT_FALSE(first->connectedReported());
    a->settle();
    EXPECT_TRUE(first->connectedReported());
    EXPECT_TRUE(second->connectedReported());

    // Closing one handle keeps the group; the last closes it and its overlay.
    Group* group = first->group();
    first->close();
    EXPECT_FALSE(group->isClosed());
    EXPECT_EQ(overlaysOf(*a)->overlayCount(), 1);
    second->close();
    EXPECT_TRUE(group->isClosed());
    EXPECT_EQ(managerA->groupCount(), 0u);
    EXPECT_EQ(overlaysOf(*a)->overlayCount(), 0);
    // A closed handle answers nothing.
    EXPECT_EQ(second->neighborCount(), 0);
    EXPECT_EQ(second->sendToNeighbor(reinterpret_cast<const uint8_t*>("x"), 1, 2), -2);
    // The id is free again.
    EXPECT_NE(join(managerA, kOpen, &events), nullptr);
}

TEST_F(GroupManagerTest, PasswordsAfterTheMarkerNameTheSameGroupButGrantOnlyWhenTheyMatch)
{
    const std::string base = "G:" + opt(0x03) + opt(0x07, passwordHash("salt", "letmein")) + kName + "00";
    Events events;
    GroupHandle* right = join(managerA, base + opt(0x17, "letmein"), &events);
    GroupHandle* wrong = join(managerA, base + opt(0x17, "guess"), &events);
    GroupHandle* none = join(managerA, base, &events);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(wrong, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(right->group(), wrong->group());
    EXPECT_EQ(right->group(), none->group());
    EXPECT_TRUE(right->flags() & GroupHandle::kMayPost);
    EXPECT_FALSE(wrong->flags() & GroupHandle::kMayPost);
    EXPECT_FALSE(none->flags() & GroupHandle::kMayPost);
    EXPECT_FALSE(wrong->post(reinterpret_cast<const uint8_t*>("hi"), 2));
    // Publishing needs multicast, which this group does not allow, whatever the password.
    EXPECT_FALSE(right->flags() & GroupHandle::kMayPublish);
    // Without a hash, enabling the feature is enough; without the feature no password helps.
    GroupHandle* open = join(managerA, kOpen, &events);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->flags() & GroupHandle::kMayPost);
    EXPECT_TRUE(open->flags() & GroupHandle::kMayRoute);
    EXPECT_FALSE(open->flags() & GroupHandle::kMayReplicate);
    GroupHandle* noPosting = join(managerA, "G:" + kName + "00" + opt(0x17, "letmein"), &events);
    ASSERT_NE(noPosting, nullptr);
    EXPECT_FALSE(noPosting->flags() & GroupHandle::kMayPost);
}

TEST_F(GroupManagerTest, TextsThatAreNotSpecifiersJoinNothing)
{
    Events events;
    const std::string cases[] = {
        "g:" + kName + "00", // a lower-case g
        "G:" + opt(0x7f, Bytes { 3 }) + kName + "00", // version 3
        "G:" + kName + "00" + opt(0x0a, Bytes { 0xe0, 0, 0, 1, 0x03, 0xff }), // port 1023
        "G:" + kName + "0", // an odd digit
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(join(managerA, text, &events), nullptr);
    }
    EXPECT_EQ(managerA->join(kOpen.c_str(), nullptr, nullptr), nullptr); // no listener
    EXPECT_EQ(managerA->join(nullptr, nullptr, &events), nullptr);
    EXPECT_EQ(managerA->groupCount(), 0u);
    EXPECT_EQ(overlaysOf(*a), nullptr);
    // Version 2 hashes the canonical digest once more.
    const std::string v2 = "G:" + opt(0x7f, Bytes { 2 }) + kName + "00";
    GroupHandle* handle = join(managerA, v2, &events);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->group()->idText(), hex(sha256(sha256(Bytes(v2.begin(), v2.end() - 2)))));
    EXPECT_EQ(handle->group()->version(), 2);
}

TEST_F(GroupManagerTest, MulticastAddressesGetSocketsAndTheirDatagramsReachTheirGroup)
{
    const Bytes first { 239, 1, 1, 1, 0x75, 0x30 };
    const Bytes second { 239, 1, 1, 2, 0x75, 0x30, 192, 0, 2, 9 }; // with a source
    const std::string specifier
        = "G:" + opt(0x01) + opt(0x1b) + kName + "00" + opt(0x0a, first) + opt(0x0a, second) + opt(0x0a, first);
    Events events;
    GroupHandle* onA = join(managerA, specifier, &events);
    GroupHandle* onB = join(managerB, specifier, &events);
    ASSERT_NE(onA, nullptr);
    ASSERT_NE(onB, nullptr);
    // One socket per distinct address, tagged with the address's handle in the manager's list.
    ASSERT_EQ(socketsA.opened.size(), 2u);
    EXPECT_EQ(socketsA.opened[0].group, "239.1.1.1:30000");
    EXPECT_FALSE(socketsA.opened[0].hasSource);
    EXPECT_TRUE(socketsA.opened[1].hasSource);
    EXPECT_EQ(managerA->openAddressCount(), 2u);
    // A second join adds no socket for addresses the group has.
    join(managerA, specifier, &events);
    EXPECT_EQ(socketsA.opened.size(), 2u);

    // The announcements leave through the factory, to the address without a source only.
    advance(100);
    a->settle();
    b->settle();
    ASSERT_EQ(socketsA.sent.size(), 1u);
    EXPECT_EQ(socketsA.sent[0].first, "239.1.1.1:30000");
    ASSERT_EQ(socketsB.sent.size(), 1u);

    // What a's socket reads reaches a's group: b's announcement is a member from the LAN, a's own
    // coming back is not, and a tag no address has is dropped.
    const Bytes& fromB = socketsB.sent[0].second;
    const Bytes& own = socketsA.sent[0].second;
    int32_t tag = socketsA.opened[0].tag;
    managerA->onMulticastDatagram(fromB.data(), static_cast<uint32_t>(fromB.size()), nullptr, tag + 7);
    managerA->onMulticastDatagram(fromB.data(), static_cast<uint32_t>(fromB.size()), nullptr, -1);
    EXPECT_EQ(onA->group()->membersFromLan(), 0u);
    managerA->onMulticastDatagram(own.data(), static_cast<uint32_t>(own.size()), nullptr, tag);
    EXPECT_EQ(onA->group()->membersFromLan(), 0u);
    managerA->onMulticastDatagram(fromB.data(), static_cast<uint32_t>(fromB.size()), nullptr, tag);
    EXPECT_EQ(onA->group()->membersFromLan(), 1u);

    // Closing the group closes both sockets and empties the list.
    managerA->closeAll();
    EXPECT_EQ(socketsA.closed, (std::vector<int32_t> { 0, 1 }));
    EXPECT_EQ(managerA->openAddressCount(), 0u);
    EXPECT_EQ(managerA->groupCount(), 0u);
    EXPECT_EQ(onA->neighborCount(), 0);
    // A socket the host could not open leaves the address listed without one.
    socketsA.refuse = true;
    join(managerA, specifier, &events);
    EXPECT_EQ(managerA->openAddressCount(), 2u);
    managerA->closeAll();
    EXPECT_EQ(socketsA.closed.size(), 2u);
}

TEST_F(GroupManagerTest, BootstrapPeersThroughTheServerBecomeNeighboursThatEveryHandleHears)
{
    serveBFromA();
    Bytes idA = peerIdOfSide(*a);
    Bytes idB = peerIdOfSide(*b);
    Events eventsA, eventsB, lateB;
    const std::string specifier = "G:" + opt(0x00) + opt(0x0c) + kName + "00" + opt(0x0b, idA);
    GroupHandle* onA = join(managerA, specifier, &eventsA);
    ASSERT_NE(onA, nullptr);
    // b joins with a as its bootstrap peer, reached at the server's address; its server channel
    // opens in the server's session.
    GroupHandle* onB = join(managerB, specifier, &eventsB);
    ASSERT_NE(onB, nullptr);
    EXPECT_NE(onB->group()->serverChannel(), nullptr);
    EXPECT_EQ(onA->group()->serverChannel(), nullptr); // a has no server
    pump();
    EXPECT_EQ(onA->neighborCount(), 1);
    EXPECT_EQ(onB->neighborCount(), 1);
    EXPECT_DOUBLE_EQ(onB->estimatedMemberCount(), 2);
    EXPECT_EQ(eventsA.log, (std::vector<std::string> { "+" + hex(idB) }));
    EXPECT_EQ(eventsB.log, (std::vector<std::string> { "+" + hex(idA) }));
    // The neighbour's group address is its ring address, which the handle converts too.
    uint8_t ring[32];
    ASSERT_TRUE(onB->convertPeerIDToGroupAddress(hex(idA).c_str(), ring));
    EXPECT_EQ(eventsB.lastAddress, hex(Bytes(ring, ring + 32)));
    EXPECT_FALSE(onB->convertPeerIDToGroupAddress("abc", ring));

    // A handle joining later hears the neighbour known before it at its connected report.
    GroupHandle* late = join(managerB, specifier, &lateB);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(lateB.log.empty());
    pump();
    EXPECT_EQ(lateB.log, (std::vector<std::string> { "+" + hex(idA) }));

    // a leaving is heard by every handle of b.
    onA->close();
    pump();
    EXPECT_EQ(onB->neighborCount(), 0);
    EXPECT_EQ(eventsB.log.back(), "-" + hex(idA));
    EXPECT_EQ(lateB.log.back(), "-" + hex(idA));
}

TEST_F(GroupManagerTest, APostReachesEveryOtherMemberOnceAndRoutedMessagesTheirTarget)
{
    Events events[3];
    GroupHandle* on[3] = {};
    joinThree(opt(0x00) + opt(0x03), events, on);
    if (HasFatalFailure())
        return;
    Bytes idA = peerIdOfSide(*a);
    Events &eventsA = events[0], &eventsB = events[1], &eventsC = events[2];
    GroupHandle *onA = on[0], *onB = on[1], *onC = on[2];
    auto posts = [](const Events& events) {
        std::vector<std::string> out;
        for (const std::string& line : events.log)
            if (line.rfind("post:", 0) == 0 || line.rfind("routed:", 0) == 0)
                out.push_back(line);
        return out;
    };
    const std::string hello = "hello from b";
    EXPECT_TRUE(onB->post(reinterpret_cast<const uint8_t*>(hello.data()), static_cast<uint32_t>(hello.size())));
    for (int i = 0; i < 20; ++i) {
        advance(100);
        pump();
    }
    EXPECT_EQ(posts(eventsA), (std::vector<std::string> { "post:" + hello }));
    EXPECT_EQ(posts(eventsC), (std::vector<std::string> { "post:" + hello }));
    EXPECT_TRUE(posts(eventsB).empty());
    // The same message again is the same posting: nobody hears it twice.
    EXPECT_TRUE(onB->post(reinterpret_cast<const uint8_t*>(hello.data()), static_cast<uint32_t>(hello.size())));
    pump();
    EXPECT_EQ(posts(eventsA).size(), 1u);

    // A message routed to a's own ring address reaches a, from b's handle.
    uint8_t ring[32];
    ASSERT_TRUE(onB->convertPeerIDToGroupAddress(hex(idA).c_str(), ring));
    const uint8_t note[] = { 'n' };
    int32_t sent = onB->sendToNearest(note, 1, hex(Bytes(ring, ring + 32)).c_str(), nullptr, nullptr);
    EXPECT_EQ(sent, 0);
    pump();
    // The handle hears whom it came from.
    uint8_t fromB[32];
    ASSERT_TRUE(onA->convertPeerIDToGroupAddress(hex(peerIdOfSide(*b)).c_str(), fromB));
    ASSERT_EQ(posts(eventsA).size(), 2u);
    EXPECT_EQ(posts(eventsA)[1], "routed:" + hex(Bytes(fromB, fromB + 2)) + ":n");
    // And to every neighbour of c (a alone, or a and b).
    EXPECT_EQ(onC->sendToNeighbor(note, 1, GroupHandle::kAllNeighbors), 0);
    pump();
    EXPECT_EQ(posts(eventsA).size(), 3u);
}

TEST_F(GroupManagerTest, AStreamOneHandlePublishesPlaysAtTheHandlesOfTheOtherMembersInOrder)
{
    Events events[3];
    GroupHandle* on[3] = {};
    joinThree(opt(0x00) + opt(0x01), events, on);
    if (HasFatalFailure())
        return;
    Events &eventsA = events[0], &eventsB = events[1], &eventsC = events[2];
    GroupHandle *onA = on[0], *onB = on[1], *onC = on[2];
    EXPECT_TRUE(onB->play("cam"));
    EXPECT_TRUE(onC->play("cam"));
    ASSERT_TRUE(onA->publish("cam"));
    auto run = [this](int32_t ms) {
        for (int32_t t = 0; t < ms; t += 50) {
            advance(50);
            pump();
        }
    };
    std::vector<std::string> expected = { "pub:cam", "reset" };
    for (int i = 0; i < 12; ++i) {
        const std::string frame = "frame-" + std::to_string(i) + std::string(static_cast<size_t>(i) * 300, 'f');
        ASSERT_TRUE(onA->write(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size())));
        expected.push_back("msg:" + frame);
        // The first message reaches everyone before the others follow.
        run(i == 0 ? 6000 : 100);
    }
    run(10000);
    auto stream = [](const Events& events) {
        std::vector<std::string> out;
        for (const std::string& line : events.log) {
            if (line.rfind("msg:", 0) == 0)
                out.push_back(line.substr(0, line.rfind('@')));
            else if (line == "pub:cam" || line == "reset")
                out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(stream(eventsB), expected);
    EXPECT_EQ(stream(eventsC), expected);
    // The publisher's own handle hears none of it.
    EXPECT_TRUE(stream(eventsA).empty());
    MulticastInfo info;
    ASSERT_TRUE(onB->multicastInfo(&info));
    EXPECT_GT(info.counters[4] + info.counters[6], 0u);
}

TEST_F(GroupManagerTest, AddingAPeerNeedsTheServerAndAPeerId)
{
    Events events;
    GroupHandle* onA = join(managerA, kOpen, &events);
    ASSERT_NE(onA, nullptr);
    Bytes idB = peerIdOfSide(*b);
    EXPECT_FALSE(onA->addGroupPeer(hex(idB).c_str(), false)); // no server flow
    serveBFromA();
    GroupHandle* onB = join(managerB, kOpen, &events);
    ASSERT_NE(onB, nullptr);
    EXPECT_FALSE(onB->addGroupPeer("0123", true));
    EXPECT_FALSE(onB->addGroupPeer(nullptr, true));
    EXPECT_TRUE(onB->addGroupPeer(hex(peerIdOfSide(*a)).c_str(), true));
    pump();
    EXPECT_EQ(onB->neighborCount(), 1);
    EXPECT_EQ(onA->neighborCount(), 1);
}

// --- Handles and their events, on a group of their own ---

TEST(GroupHandleTest, HexNumbersFillFromTheMostSignificantEnd)
{
    struct Case {
        const char* text;
        bool valid;
        uint8_t top;
        uint8_t second;
        uint8_t last;
    };
    const std::string longText = "ab" + std::string(60, '0') + "cd" + "ef"; // 66 digits
    const Case cases[] = {
        { "ab", true, 0xab, 0, 0 },
        { "AB1", true, 0xab, 0x10, 0 },
        { "", true, 0, 0, 0 },
        { longText.c_str(), true, 0xab, 0, 0xcd },
        { "abx", false, 0, 0, 0 },
        { "-1", false, 0, 0, 0 },
        { nullptr, false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        Uint256 value;
        ASSERT_EQ(parseHexUint256(c.text, &value), c.valid);
        if (!c.valid)
            continue;
        uint8_t bytes[32];
        value.toBytes(bytes);
        EXPECT_EQ(bytes[0], c.top);
        EXPECT_EQ(bytes[1], c.second);
        EXPECT_EQ(bytes[31], c.last);
    }
    // A digit past the 64th is not read, even when it is not a digit.
    Uint256 value;
    EXPECT_TRUE(parseHexUint256((std::string(64, 'f') + "zz").c_str(), &value));
}

class HandleOnGroupTest : public GroupManagerTest { };

TEST_F(HandleOnGroupTest, SendsAreRefusedWithoutRightsOrWithHalfARange)
{
    Events events;
    const uint8_t message[] = { 'm' };
    GroupHandle* routing = join(managerA, kOpen, &events);
    GroupHandle* plain = join(managerA, "G:" + kName + "00", &events);
    ASSERT_NE(routing, nullptr);
    ASSERT_NE(plain, nullptr);
    const std::string address(64, '1');
    // From without to (or to without from) is refused; so is an unreadable address.
    EXPECT_EQ(routing->sendToNearest(message, 1, address.c_str(), address.c_str(), nullptr), -2);
    EXPECT_EQ(routing->sendToNearest(message, 1, address.c_str(), nullptr, address.c_str()), -2);
    EXPECT_EQ(routing->sendToNearest(message, 1, "xyz", nullptr, nullptr), -2);
    EXPECT_EQ(plain->sendToNearest(message, 1, address.c_str(), nullptr, nullptr), -2);
    EXPECT_EQ(plain->sendToNeighbor(message, 1, GroupHandle::kAllNeighbors), -2);
    EXPECT_FALSE(plain->post(message, 1));
    EXPECT_FALSE(plain->changeWantObjects(0, 10, true));
    EXPECT_FALSE(plain->play("stream")); // the group has no multicast

    // The multicast values: defaults, and a setter without a stream only stores.
    EXPECT_EQ(routing->multicastValue(GroupHandle::kPushNeighborLimit), 4u);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kWindowDuration), 8000u);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kRelayMarginDuration), 2000u);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kAvailabilityUpdatePeriod), 100u);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kFetchPeriod), 2500u);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kAvailabilitySendToAll), 0u);
    routing->setMulticastValue(GroupHandle::kWindowDuration, 3000);
    routing->setMulticastValue(GroupHandle::kAvailabilitySendToAll, 7);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kWindowDuration), 3000u);
    EXPECT_EQ(routing->multicastValue(GroupHandle::kAvailabilitySendToAll), 1u);
    EXPECT_EQ(routing->multicastValue(99), 0u);
}

TEST_F(HandleOnGroupTest, PostingsAndRoutedMessagesReachEveryActiveHandleOnlyWhenTheGroupAllowsThem)
{
    std::string first = "first";
    std::string second = "second";
    Events events;
    GroupHandle* one = join(managerA, kOpen, &events, &first);
    GroupHandle* two = join(managerA, kOpen, &events, &second);
    GroupHandle* closed = join(managerA, kOpen, &events, &second);
    ASSERT_NE(two, nullptr);
    closed->close();
    Group* group = one->group();
    const uint8_t text[] = { 'h', 'i' };
    EXPECT_TRUE(group->onPosting(text, 2));
    Uint256 target;
    target.setHalf();
    group->onRoutedMessage(target, true, text, 2);
    EXPECT_EQ(events.log,
        (std::vector<std::string> { "post:hi@first", "post:hi@second", "routed:8000L:hi", "routed:8000L:hi" }));

    // A group without posting or routing reports neither.
    events.log.clear();
    GroupHandle* plain = join(managerA, "G:" + kName + "00", &events);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->group()->onPosting(text, 2));
    plain->group()->onRoutedMessage(target, false, text, 2);
    EXPECT_TRUE(events.log.empty());
    // Nor does a closed group.
    one->close();
    two->close();
    EXPECT_FALSE(group->onPosting(text, 2));
    EXPECT_TRUE(events.log.empty());
}

TEST_F(HandleOnGroupTest, AHandlePlayingANameAttachesAtTheFirstMessageWithAResetFirst)
{
    Events events;
    GroupHandle* handle = join(managerA, "G:" + opt(0x01) + kName + "00", &events);
    ASSERT_NE(handle, nullptr);
    a->settle(); // connected
    Group* group = handle->group();
    // Before any stream: a setter only stores, and playing waits.
    handle->setMulticastValue(GroupHandle::kWindowDuration, 3000);
    EXPECT_EQ(handle->multicastValue(GroupHandle::kWindowDuration), 3000u);
    MulticastInfo info;
    EXPECT_FALSE(handle->multicastInfo(&info));
    EXPECT_TRUE(handle->play("cam"));
    EXPECT_TRUE(handle->isWaiting());

    auto* other = new FakeStream("other");
    auto* cam = new FakeStream("cam");
    auto* unnamed = new FakeStream("");
    group->onStreamAnnounced(unnamed);
    EXPECT_EQ(unnamed->closes, 1);
    group->onStreamAnnounced(other);
    group->onStreamAnnounced(cam);
    group->onStreamAnnounced(cam); // once
    EXPECT_EQ(group->knownStreams(), 2);
    const uint8_t bytes[] = { 'f', 'r' };
    group->onStreamMessage(other, bytes, 2, 1, 1); // not the name played
    EXPECT_TRUE(handle->isWaiting());
    group->onStreamMessage(cam, bytes, 2, 5, 1);
    EXPECT_FALSE(handle->isWaiting());
    group->onStreamMessage(cam, bytes, 1, 6, 1);
    group->onStreamFragment(cam, (uint64_t(1) << 32) | 9);
    EXPECT_EQ(events.log,
        (std::vector<std::string> { "pub:other", "pub:cam", "reset", "msg:fr@5", "msg:f@6", "notice:9/1" }));
    // Attaching took the stream's six values; a setter now reaches the stream as well.
    EXPECT_EQ(handle->multicastValue(GroupHandle::kWindowDuration), 1000u);
    handle->setMulticastValue(GroupHandle::kFetchPeriod, 1234);
    EXPECT_EQ(cam->values[GroupHandle::kFetchPeriod], 1234u);
    ASSERT_TRUE(handle->multicastInfo(&info));
    EXPECT_EQ(info.counters[0], 42u);

    // A handle joining now hears both names at its connected report.
    Events late;
    GroupHandle* lateHandle = join(managerA, "G:" + opt(0x01) + kName + "00", &late);
    ASSERT_NE(lateHandle, nullptr);
    EXPECT_EQ(lateHandle->group(), group);
    a->settle();
    EXPECT_TRUE(lateHandle->connectedReported());
    EXPECT_EQ(late.log, (std::vector<std::string> { "pub:cam", "pub:other" }));

    // The stream ends: unpublished, and the handle waits again; the next stream of the name
    // starts with a reset once more.
    events.log.clear();
    group->onStreamEnded(cam);
    EXPECT_TRUE(handle->isWaiting());
    auto* again = new FakeStream("cam");
    group->onStreamAnnounced(again);
    group->onStreamMessage(again, bytes, 2, 100, 1);
    EXPECT_EQ(events.log, (std::vector<std::string> { "unpub:cam", "pub:cam", "reset", "msg:fr@100" }));

    // Silence past the window and 5 s: back to waiting.
    advance(1000 + 5000 + 1);
    a->settle();
    EXPECT_TRUE(handle->isWaiting());

    // Closing the group ends its streams without telling anyone.
    events.log.clear();
    handle->close();
    late.log.clear();
    managerA->closeAll();
    EXPECT_TRUE(events.log.empty());
    EXPECT_TRUE(late.log.empty());
    EXPECT_GE(again->closes, 1);
    EXPECT_GE(other->closes, 1);
    for (FakeStream* stream : { other, cam, unnamed, again })
        releaseObject(stream);
}

TEST_F(HandleOnGroupTest, PublishingNeedsTheRightAndAPublisher)
{
    Events events;
    const std::string base = "G:" + opt(0x01) + opt(0x05, passwordHash("s", "pw")) + kName + "00";
    GroupHandle* allowed = join(managerA, base + opt(0x15, "pw"), &events);
    GroupHandle* refused = join(managerA, base, &events);
    ASSERT_NE(allowed, nullptr);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(allowed->flags() & GroupHandle::kMayPublish);
    EXPECT_FALSE(refused->flags() & GroupHandle::kMayPublish);
    EXPECT_FALSE(refused->publish("cam"));
    EXPECT_FALSE(refused->write(reinterpret_cast<const uint8_t*>("x"), 1));
    // The overlay makes the publisher, which the handle writes to.
    ASSERT_TRUE(allowed->publish("cam"));
    ASSERT_NE(allowed->publisher(), nullptr);
    EXPECT_EQ(allowed->publisher()->streamName(), "cam");
    EXPECT_TRUE(allowed->write(reinterpret_cast<const uint8_t*>("x"), 1));
}

} // namespace
} // namespace tapestry

/*
 * Tests the group bridge from outside its loop: a test thread calls it while a host runs the
 * groups on a thread of its own. The fixture starts that host with a recording event sink, and the
 * tests compare the queued records and returned values with exact texts. Joining, leaving and
 * queries go straight to the bridge; code that touches a group or the manager itself is passed to
 * onLoop. Handles of the fixture's host are kept in fixture members so that teardown can leave
 * their groups before the host is destroyed. The specifier record test needs no host, and the LAN
 * test runs a second one and depends on the machine's multicast support.
 */
#include "FlowHeap.h"
#include "HostThread.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/GroupManager.h"
#include "runtime/rtmfp/RtmfpGroupBridge.h"
#include "runtime/rtmfp/RtmfpHost.h"
#include "tests/runtime/rtmfp/OptionBytes.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tapestry {
namespace {

using Bytes = std::vector<uint8_t>;
using test::HostThread;

std::string opt(uint8_t type, const Bytes& value = {}) { return test::hexOption(type, value); }

// A connection side that only records statuses.
class QuietSide : public RtmfpConnectionSide {
public:
    void reportStatus(const std::string&, const std::string&) override { }
    void receiveMessage(uint8_t, uint32_t, uint32_t, const uint8_t*, uint32_t, RtmfpStream*) override { }
    bool pumpMessages(RtmfpHost&) override { return false; }
    void connectionLost() override { }
    void resendPeerInfo() override { }
};

// The connection's event queue: records in order; a forgotten group's records stay but are not
// delivered.
class RecordQueue : public GroupEventSink {
public:
    void queueGroupEvent(std::unique_ptr<GroupEventRecord> record) override
    {
        std::lock_guard<std::mutex> held(lock);
        records.push_back(std::move(record));
    }
    // Clearing the pointer instead of erasing keeps the positions of the other records, and a
    // later group at the same address cannot match the old ones.
    void forgetGroupEvents(void* group) override
    {
        std::lock_guard<std::mutex> held(lock);
        for (auto& record : records)
            if (record->group == group)
                record->group = nullptr;
    }
    // "code/level" of each record that would be delivered for the group.
    std::vector<std::string> delivered(void* group)
    {
        std::lock_guard<std::mutex> held(lock);
        std::vector<std::string> out;
        // A forgotten record has a null group, so without the first test a query for null would
        // match it.
        for (auto& record : records)
            if (record->group && record->group == group)
                out.push_back(record->code + "/" + record->level);
        return out;
    }
    // Public because a test reads the records directly while holding it. It is not recursive:
    // delivered() and the sink's methods must not be called by a thread that has it.
    std::mutex lock;
    std::deque<std::unique_ptr<GroupEventRecord>> records;
};

const std::string kName = opt(0x0e, Bytes { 'b', 'r', 'i', 'd', 'g', 'e' });

class GroupBridgeTest : public test::FlowHeapTest {
protected:
    void SetUp() override
    {
        FlowHeapTest::SetUp();
        host = std::make_unique<HostThread>(&side);
        // The sink is set before start(), so that it is in place for the first event.
        host->host.groups().setEventSink(&events);
        host->start("", 0, "rtmfp:");
        ASSERT_EQ(host->connected.load(), 1);
    }
    void TearDown() override
    {
        if (host) {
            // Either handle may be null here: never joined, refused, or already left by the test.
            host->host.groups().leaveGroup(&groupA, handleA);
            host->host.groups().leaveGroup(&groupB, handleB);
            host.reset();
        }
        FlowHeapTest::TearDown();
    }
    RtmfpGroupBridge& bridge() { return host->host.groups(); }

    // The host holds pointers to side and events, so both are declared before it and outlive it.
    QuietSide side;
    RecordQueue events;
    std::unique_ptr<HostThread> host;
    // Only the addresses of these two ints matter: they identify a group to the bridge and in its
    // records. The values are not read.
    int groupA = 0;
    int groupB = 0;
    GroupHandle* handleA = nullptr;
    GroupHandle* handleB = nullptr;
};

TEST_F(GroupBridgeTest, JoiningQueuesItsStatusForTheGroup)
{
    handleA = bridge().joinGroup("G:" + opt(0x00) + kName + "00", &groupA);
    ASSERT_NE(handleA, nullptr);
    // Read without waiting, so the status must be in the queue by the time joinGroup returns.
    EXPECT_EQ(events.delivered(&groupA), (std::vector<std::string> { "NetGroup.Connect.Success/status" }));
    // Not a specifier: no handle, and the failure at level error.
    handleB = bridge().joinGroup("g:" + kName + "00", &groupB);
    EXPECT_EQ(handleB, nullptr);
    EXPECT_EQ(events.delivered(&groupB), (std::vector<std::string> { "NetGroup.Connect.Failed/error" }));
    // One handle per group: a second join of the same group is refused.
    EXPECT_EQ(bridge().joinGroup("G:" + opt(0x00) + kName + "00", &groupA), nullptr);
    // The group was made on the loop's thread, with its manager.
    uint32_t groups = 0;
    // The lambda writes a local that is read right after, so onLoop has to finish it before
    // returning.
    host->onLoop([&] { groups = bridge().manager() ? bridge().manager()->groupCount() : 0; });
    // Three joins were tried; the two refused ones must not leave a group behind.
    EXPECT_EQ(groups, 1u);
}

TEST_F(GroupBridgeTest, ModesAndStrategiesTakeOnlyTheirExactTexts)
{
    handleA = bridge().joinGroup("G:" + opt(0x00) + opt(0x02) + kName + "00", &groupA);
    ASSERT_NE(handleA, nullptr);
    EXPECT_EQ(bridge().receiveMode(handleA), std::optional<std::string>("exact"));
    // The capital makes this an unknown text, which is ignored without a report: the mode stays
    // exact.
    bridge().setReceiveMode(handleA, "Nearest");
    EXPECT_EQ(bridge().receiveMode(handleA), std::optional<std::string>("exact"));
    bridge().setReceiveMode(handleA, "nearest");
    EXPECT_EQ(bridge().receiveMode(handleA), std::optional<std::string>("nearest"));

    const std::string rarest = "rarest";
    bridge().setReplicationStrategy(handleA, &rarest);
    bridge().setReplicationStrategy(handleA, nullptr);
    EXPECT_EQ(bridge().replicationStrategy(handleA), "lowestFirst");

    const uint8_t message[] = { 1, 2, 3 };
    const std::string lower = "allneighbors";
    // With a handle a bad or null neighbour text gives the text "error"; without a handle, further
    // down, the same call gives no value at all.
    EXPECT_EQ(bridge().sendToNeighbor(handleA, message, 3, &lower), std::optional<std::string>("error"));
    EXPECT_EQ(bridge().sendToNeighbor(handleA, message, 3, nullptr), std::optional<std::string>("error"));
    // The address itself is well formed, 64 hex digits for 32 bytes. The send fails because the
    // range has a start but no end.
    const std::string address(64, 'a');
    EXPECT_EQ(
        bridge().sendToNearest(handleA, message, 3, &address, &address, nullptr), std::optional<std::string>("error"));

    // Without a handle: the neutral values.
    EXPECT_EQ(bridge().receiveMode(nullptr), std::nullopt);
    EXPECT_EQ(bridge().sendToNeighbor(nullptr, message, 3, &lower), std::nullopt);
    // The neutral value depends on the method: this one answers "error", where the receive mode
    // has no value, counts are 0 and texts are empty.
    EXPECT_EQ(bridge().replicationStrategy(nullptr), "error");
    EXPECT_EQ(bridge().neighborCount(nullptr), 0);
    EXPECT_EQ(bridge().localCoverageFrom(nullptr), "");
    EXPECT_FALSE(bridge().post(nullptr, message, 3));
    EXPECT_EQ(bridge().convertPeerIDToGroupAddress(nullptr, std::string(64, '1')), "");

    // The figures of a group alone.
    EXPECT_EQ(bridge().neighborCount(handleA), 0);
    // The estimate includes the member itself, so it is 1 while the neighbour count is 0.
    EXPECT_EQ(bridge().estimatedMemberCount(handleA), 1);
    EXPECT_EQ(bridge().localCoverageFrom(handleA).size(), 64u);
    EXPECT_EQ(bridge().convertPeerIDToGroupAddress(handleA, std::string(64, '1')).size(), 64u);
    // Two digits are one byte, not a 32-byte peer ID, and convert to an empty text.
    EXPECT_EQ(bridge().convertPeerIDToGroupAddress(handleA, "11"), "");
}

TEST_F(GroupBridgeTest, ReportsBecomeRecordsWithTheirOwnBytesAndALeftGroupsAreNotDelivered)
{
    // These two options allow routing and posting; a group without them would queue neither
    // report.
    handleA = bridge().joinGroup("G:" + opt(0x00) + opt(0x03) + kName + "00", &groupA);
    ASSERT_NE(handleA, nullptr);
    // The group reports a posting and a routed message from the library's buffer, then reuses it.
    Bytes buffer { 'p', 'o', 's', 't' };
    host->onLoop([&] {
        Uint256 target;
        handleA->group()->onPosting(buffer.data(), 4);
        handleA->group()->onRoutedMessage(target, false, buffer.data(), 4);
        // Same size, so the storage stays and now holds zeros: a record that had kept the pointer
        // would no longer read "post".
        buffer.assign(4, 0);
    });
    {
        // The block ends before leaveGroup is called, because forgetGroupEvents takes the same
        // lock and would wait forever.
        std::lock_guard<std::mutex> held(events.lock);
        // Record 0 is the join status, 1 the posting and 2 the routed message.
        ASSERT_EQ(events.records.size(), 3u);
        const GroupEventRecord& posting = *events.records[1];
        EXPECT_EQ(posting.code, "NetGroup.Posting.Notify");
        EXPECT_EQ(posting.type, uint32_t(GroupEventRecord::kPosting));
        EXPECT_EQ(posting.data, (Bytes { 'p', 'o', 's', 't' }));
        const GroupEventRecord& routed = *events.records[2];
        EXPECT_EQ(routed.code, "NetGroup.SendTo.Notify");
        // The address is the default target passed above, zero, written as 64 digits.
        EXPECT_EQ(routed.from, std::string(64, '0'));
        EXPECT_FALSE(routed.fromLocal);
        EXPECT_EQ(routed.data, (Bytes { 'p', 'o', 's', 't' }));
    }
    // Leaving: what was queued for the group is not delivered, and nothing more comes.
    GroupHandle* kept = nullptr;
    // leaveGroup clears handleA, so this extra reference keeps the handle alive for the late
    // posting below.
    host->onLoop([&] { kept = retainObject(handleA); });
    bridge().leaveGroup(&groupA, handleA);
    EXPECT_EQ(handleA, nullptr);
    EXPECT_TRUE(events.delivered(&groupA).empty());
    host->onLoop([&] { kept->group()->onPosting(buffer.data(), 4); });
    EXPECT_TRUE(events.delivered(&groupA).empty());
    // Released on the loop's thread, since this may be the last reference and destroy the handle.
    host->onLoop([&] { releaseObject(kept); });
}

using GroupSpecifierRecordTest = test::FlowHeapTest;

TEST_F(GroupSpecifierRecordTest, TheTextNamesTheGroupElseTheIdentitysPeerId)
{
    GroupSpecifierRecord record;
    EXPECT_FALSE(record.isGroupSpecifierString());
    EXPECT_EQ(record.keyText(), "");
    Bytes peer(32, 0xab);
    ASSERT_TRUE(record.identity.setPeerId(peer.data(), 32));
    std::string peerText;
    for (int i = 0; i < 32; ++i)
        peerText += "ab";
    EXPECT_EQ(record.keyText(), peerText);
    // A specifier is a g of either case followed by a colon; only the capital form leaves
    // notGroupSpec false. So "g:0100" sets both, while "G;00" fails on its second character.
    const struct {
        const char* text;
        bool specifier;
        bool notGroupSpec;
    } cases[] = { { "G:0100", true, false }, { "g:0100", true, true }, { "G", false, true }, { "x:", false, true },
        { "G;00", false, true } };
    for (const auto& c : cases) {
        // The identity from above is still set, so the key check also shows that a text takes
        // precedence over it.
        record.setText(c.text);
        EXPECT_EQ(record.isGroupSpecifierString(), c.specifier) << c.text;
        EXPECT_EQ(record.notGroupSpec, c.notGroupSpec) << c.text;
        EXPECT_EQ(record.keyText(), c.text);
    }
}

TEST_F(GroupBridgeTest, AMulticastSocketNeedsASourceOfTheGroupsFamily)
{
    NetAddress group;
    NetAddress source;
    // A socket address in bytes: length, family, port 0x7531 (30001), then 239.255.0.7.
    const uint8_t v4[16] = { 16, NetAddress::kIPv4, 0x75, 0x31, 239, 255, 0, 7 };
    uint8_t v6[28] = { 28, NetAddress::kIPv6 };
    // The IPv6 address takes bytes 8 to 23, so setting the last one gives ::1.
    v6[23] = 1;
    ASSERT_TRUE(group.assign(v4));
    ASSERT_TRUE(source.assign(v6));
    // Starts at 0 so that the -1 expected below can only come from openSocket.
    int32_t id = 0;
    host->onLoop([&] { id = bridge().openSocket(group, &source, 1, nullptr); });
    EXPECT_EQ(id, -1);
    EXPECT_EQ(bridge().multicastSocketCount(), 0u);
}

// Two hosts on one machine join a group with LAN member updates on an administratively scoped
// address: each one's announcement reaches the other's multicast socket through the system.
TEST_F(GroupBridgeTest, LanAnnouncementsOfTwoHostsReachEachOther)
{
    QuietSide otherSide;
    RecordQueue otherEvents;
    auto other = std::make_unique<HostThread>(&otherSide);
    other->host.groups().setEventSink(&otherEvents);
    other->start("", 0, "rtmfp:");
    ASSERT_EQ(other->connected.load(), 1);
    const Bytes address { 239, 255, 77, 31, 0x9c, 0x41 }; // port 40001
    // The address option follows the "00" marker, so it is not part of the text the group id is
    // digested from.
    const std::string specifier = "G:" + opt(0x1b) + kName + "00" + opt(0x0a, address);
    handleA = bridge().joinGroup(specifier, &groupA);
    int otherGroup = 0;
    GroupHandle* otherHandle = other->host.groups().joinGroup(specifier, &otherGroup);
    ASSERT_NE(handleA, nullptr);
    ASSERT_NE(otherHandle, nullptr);
    if (bridge().multicastSocketCount() != 1 || other->host.groups().multicastSocketCount() != 1) {
        // GTEST_SKIP returns from the test, and teardown knows only the fixture's own handles, so
        // the other host's group is left first.
        other->host.groups().leaveGroup(&otherGroup, otherHandle);
        GTEST_SKIP() << "no IP multicast socket could be opened here";
    }
    // The burst's two announcements leave within about a second.
    uint32_t heard = 0;
    uint32_t otherHeard = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends as soon as both have heard; the five seconds are only the limit for a machine that
    // delivers nothing.
    while ((heard == 0 || otherHeard == 0) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        host->onLoop([&] { heard = handleA->group()->membersFromLan(); });
        other->onLoop([&] { otherHeard = otherHandle->group()->membersFromLan(); });
    }
    other->host.groups().leaveGroup(&otherGroup, otherHandle);
    // Skips only when neither heard anything. If one did, multicast works here, and silence on the
    // other side is a failure.
    if (heard == 0 && otherHeard == 0)
        GTEST_SKIP() << "multicast datagrams do not come back on this machine";
    // Each heard the other (its own came back too and was not counted).
    EXPECT_GE(heard, 1u);
    EXPECT_GE(otherHeard, 1u);
    other.reset();
    // Sockets are counted per host: the other host's end leaves this one open until its own group
    // is left.
    EXPECT_EQ(bridge().multicastSocketCount(), 1u);
    bridge().leaveGroup(&groupA, handleA);
    EXPECT_EQ(bridge().multicastSocketCount(), 0u);
}

} // namespace
} // namespace tapestry

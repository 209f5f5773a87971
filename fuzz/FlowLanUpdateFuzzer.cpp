// libFuzzer target: LAN member update datagrams arriving at a joined group. The first byte picks the
// form: odd, the rest is taken as the plaintext option list and sealed under the group's own keys, so
// the option reader sees it; even, the rest arrives as it is and must pass the size and MAC checks.
// Between inputs the group's announcement timer runs, so answers and postponements are exercised.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/Group.h"
#include "runtime/rtmfp/Timer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace tapestry;

// Time stands still until the harness sets the clock field, so timer runs do not depend on real
// time.
class Clock : public TimerList {
public:
    int32_t now() const override { return clock; }
    int32_t clock = 1000;
};

// Stands in for the overlay: it gives fixed answers and aborts when the group passes a null
// pointer with a nonzero length.
class Overlay : public GroupOverlayPort {
public:
    bool ownRingAddress(Uint256* out) const override
    {
        // One followed by 31 zero bytes, the same as Manager::peerId. peerRingAddress copies an id
        // unchanged, so the group's own id maps to this ring address; change both together.
        uint8_t bytes[32] = { 1 };
        out->fromBytes(bytes);
        return true;
    }
    void localCoverage(Uint256* from, Uint256* to) const override
    {
        from->assign(Uint256());
        to->assign(Uint256());
    }
    bool addMember(const uint8_t* peerId, uint32_t length, const NetAddress&, int32_t mode) override
    {
        // A null id is accepted only with length zero, and the mode has to be 0, 1 or 2.
        if ((length && !peerId) || mode < 0 || mode > 2)
            std::abort();
        return true;
    }
    bool announceStream(const uint8_t* descriptor, uint32_t length, bool) override { return descriptor || !length; }
    bool injectStreamFragments(uint64_t streamId, const std::vector<GroupFragment>& fragments) override
    {
        for (const GroupFragment& fragment : fragments) {
            if (fragment.length && !fragment.data)
                std::abort();
        }
        // Only stream 1 is accepted, so the group meets both a taken and a refused injection.
        return streamId == 1;
    }
    void close() override { }
};

// Owns the clock and releases it on destruction, so it has to outlive the group that uses its
// timers.
class Manager : public GroupManagerPort {
public:
    Manager() { clock = new Clock(); }
    ~Manager() override { releaseObject(clock); }
    TimerList* timers() override { return clock; }
    const uint8_t* ownPeerId() const override { return peerId; }
    bool peerRingAddress(const uint8_t* bytes, uint32_t length, Uint256* out) override
    {
        // Ids shorter than 32 bytes are padded with zeros and longer ones are cut: a 3-byte id
        // fills ring[0] to ring[2] and leaves 29 zeros.
        uint8_t ring[32] = {};
        std::memcpy(ring, bytes, length < 32 ? length : 32);
        out->fromBytes(ring);
        return true;
    }
    // A fixed sequence that wraps modulo 2^32. State starts at 1 in each new Manager, so the first
    // value is 1103527590 for every input and a run can be repeated.
    uint32_t random32() override { return state = state * 1103515245u + 12345u; }
    bool serverAddress(NetAddress* out) override
    {
        uint8_t storage[16] = { 16, 2, 7, 143, 192, 0, 2, 1 };
        return out->assign(storage);
    }
    bool openMulticastSocket(IpMulticastAddress* address) override
    {
        // No real socket is opened; handles simply count up from 1.
        address->setListHandle(++sockets);
        return true;
    }
    void closeMulticastSocket(IpMulticastAddress*) override { }
    void sendMulticast(const uint8_t* data, uint32_t length, const NetAddress&) override
    {
        // Nothing is sent, but a datagram the group builds outside its own size limits aborts.
        if (!data || length < Group::kMinDatagram || length > Group::kMaxDatagram)
            std::abort();
    }
    void forgetGroup(Group*) override { }

    Clock* clock;
    uint8_t peerId[32] = { 1 };
    uint32_t state = 1;
    int32_t sockets = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size < 1 || size > 9000)
        return 0;
    static const char specifier[] = "G:0101030100";
    static const uint8_t digest[32] = { 7, 7, 7 };
    Overlay overlay;
    Manager manager;
    Group::Flags flags;
    flags.multicast = true;
    flags.ipMulticastMemberUpdates = true;
    // sizeof counts the closing NUL, so one is subtracted: the 12 characters of the specifier
    // occupy 13 bytes.
    auto* group = new Group("00", specifier, sizeof specifier - 1, &overlay, &manager, 1, flags);
    group->setKeys(digest, specifier, 10);
    const uint8_t record[6] = { 224, 0, 0, 254, 117, 48 };
    IpMulticastAddress* address = IpMulticastAddress::parse(record, sizeof record);
    group->addMulticastAddresses({ address });
    releaseObject(address);
    // A private copy, so that reading one byte past the input is caught.
    uint32_t length = static_cast<uint32_t>(size - 1);
    auto* bytes = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (length)
        std::memcpy(bytes, data + 1, length);
    if (data[0] & 1) {
        DataBuffer options;
        DataBuffer sealed;
        // If the options cannot be appended or sealed, nothing is delivered and the input still
        // goes on to the timers.
        if (options.append(bytes, length) && group->sealDatagram(options, &sealed))
            group->onMulticastDatagram(sealed.data(), sealed.length(), nullptr);
    } else {
        group->onMulticastDatagram(bytes, length, nullptr);
    }
    // Each step jumps straight to the next due time, so no waiting is needed. The limit of four
    // ends the loop even if a timer keeps setting itself again.
    for (int step = 0; step < 4; ++step) {
        int32_t due = 0;
        if (!manager.clock->nextDueTime(&due))
            break;
        manager.clock->clock = due;
        manager.clock->runDue();
    }
    std::free(bytes);
    // The group holds pointers to the overlay and the manager, both locals, so it is closed and
    // released before they are destroyed on return.
    group->close();
    releaseObject(group);
    return 0;
}

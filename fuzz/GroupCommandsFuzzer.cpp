// libFuzzer target: the arguments of a script's group commands as they reach a group handle. The
// input is a program: each step a command byte, then texts (a length byte and its bytes, 255 for
// none) and small numbers. Checks: a range with one end is refused, an address the overlay is handed
// reads back as the digits given, a peer is added only for 64 hexadecimal digits, and the six
// multicast values stay what was set.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/GroupHandle.h"
#include "runtime/rtmfp/Timer.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using namespace tapestry;

// Nothing here moves the time off 1000, so no timer comes due because time has passed and a given
// input plays out the same way on every run.
class Clock : public TimerList {
public:
    int32_t now() const override { return clock; }
    int32_t clock = 1000;
};

class Overlay : public GroupOverlayPort {
public:
    bool ownRingAddress(Uint256* out) const override
    {
        out->setZero();
        return true;
    }
    void localCoverage(Uint256* from, Uint256* to) const override
    {
        from->setZero();
        to->setMax();
    }
    // Aborts unless the handle has already turned the 64 digits into 32 bytes. The count lets the
    // add-peer step see whether a peer really got this far, apart from what the handle returned.
    bool addMember(const uint8_t* peerId, uint32_t length, const NetAddress&, int32_t mode) override
    {
        if (!peerId || length != 32 || (mode != 0 && mode != 1))
            std::abort();
        ++members;
        return true;
    }
    bool announceStream(const uint8_t*, uint32_t, bool) override { return false; }
    bool injectStreamFragments(uint64_t, const std::vector<GroupFragment>&) override { return false; }
    void close() override { }
    // Keeps the address and counts the call, so the caller can compare both with the text it
    // passed in. A null message is tolerated only with length 0.
    int32_t routeToNearest(
        const uint8_t* data, uint32_t length, const Uint256& address, const Uint256&, const Uint256&) override
    {
        if (length && !data)
            std::abort();
        routed.assign(address);
        ++routes;
        return 0;
    }
    int32_t routeToNeighbor(const uint8_t*, uint32_t, int32_t selector) override
    {
        return selector >= 0 && selector <= 2 ? 1 : -1;
    }
    Uint256 routed;
    int routes = 0;
    int members = 0;
};

class Manager : public GroupManagerPort {
public:
    Manager() { clock = new Clock(); }
    ~Manager() override { releaseObject(clock); }
    TimerList* timers() override { return clock; }
    const uint8_t* ownPeerId() const override { return peerId; }
    // The ring address is the peer's 32 bytes taken as they are, with no hashing.
    bool peerRingAddress(const uint8_t* bytes, uint32_t length, Uint256* out) override
    {
        if (length != 32)
            std::abort();
        out->fromBytes(bytes);
        return true;
    }
    uint32_t random32() override { return 4; }
    bool serverAddress(NetAddress* out) override
    {
        uint8_t storage[16] = { 16, 2, 7, 143, 192, 0, 2, 1 };
        return out->assign(storage);
    }
    bool openMulticastSocket(IpMulticastAddress*) override { return false; }
    void closeMulticastSocket(IpMulticastAddress*) override { }
    void sendMulticast(const uint8_t*, uint32_t, const NetAddress&) override { }
    void forgetGroup(Group*) override { }

    Clock* clock;
    uint8_t peerId[32] = { 1 };
};

struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool more() const { return at < end; }
    // Past the end this yields 0 and does not move, so a step cut short still runs, on zeros, and
    // the main loop then stops.
    uint8_t byte() { return at < end ? *at++ : 0; }
    // A length of 255 gives no text, while 0 gives an empty one; the two reach the handle as null
    // and "". The length is clipped to what is left: 200 with 3 bytes remaining gives those 3.
    std::optional<std::string> text()
    {
        uint8_t length = byte();
        if (length == 255)
            return std::nullopt;
        size_t n = std::min<size_t>(length, static_cast<size_t>(end - at));
        std::string out(reinterpret_cast<const char*>(at), n);
        at += n;
        return out;
    }
};

bool hexDigits(const std::string& text, size_t count)
{
    if (text.size() < count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// The value of up to 64 leading digits, by hand.
void expectedValue(const std::string& text, uint8_t out[32])
{
    std::memset(out, 0, 32);
    for (size_t i = 0; i < 64 && i < text.size(); ++i) {
        char c = text[i];
        // Digits fill each byte from the high half, so "a3" gives 0xA3 and a lone "a" gives 0xA0
        // followed by zero bytes. Setting bit 0x20 folds upper case into lower. Other characters
        // give a meaningless digit here, which is why the caller also runs hexDigits.
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        out[i / 2] |= static_cast<uint8_t>(i % 2 ? digit : digit << 4);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    if (size > 4096)
        return 0;
    // The group is handed pointers to both of these, so they are declared first and outlive the
    // releases at the end.
    Overlay overlay;
    Manager manager;
    Group::Flags flags;
    flags.routing = true;
    flags.multicast = true;
    auto* group = new Group("00", "G:0100010100", 12, &overlay, &manager, 1, flags);
    GroupHandle::Rights rights;
    rights.route = true;
    rights.publish = true;
    auto* handle = new GroupHandle(group, nullptr, nullptr, rights);
    group->addHandle(handle);
    uint32_t values[GroupHandle::kMulticastValueCount];
    // The expected values start from what the handle reports, so the later comparison needs no
    // knowledge of the defaults.
    for (int32_t i = 0; i < GroupHandle::kMulticastValueCount; ++i)
        values[i] = handle->multicastValue(i);
    Reader in { data, data + size };
    const uint8_t message[] = { 2, 0, 1, 'x' };
    while (in.more()) {
        switch (in.byte() % 6) {
        case 0: {
            std::optional<std::string> address = in.text();
            std::optional<std::string> from = in.text();
            std::optional<std::string> to = in.text();
            int routes = overlay.routes;
            int32_t result = handle->sendToNearest(message, sizeof message, address ? address->c_str() : nullptr,
                from ? from->c_str() : nullptr, to ? to->c_str() : nullptr);
            // Judged by the overlay's counter and not by the result, so that the two can be
            // checked against each other: a call that never reached the overlay must have returned
            // -2.
            bool routed = overlay.routes != routes;
            if (from.has_value() != to.has_value() && (result != -2 || routed))
                std::abort();
            if (routed) {
                // Only digits were read, up to the 64th or the text's end (the text ends at a NUL).
                std::string digits(address->c_str());
                uint8_t expected[32];
                uint8_t got[32];
                expectedValue(digits, expected);
                overlay.routed.toBytes(got);
                // The count is capped at the text's own size because hexDigits refuses shorter
                // texts, and a short address is allowed here. Of 70 characters only the first 64
                // are examined.
                if (std::memcmp(expected, got, 32) != 0 || !hexDigits(digits, std::min<size_t>(digits.size(), 64)))
                    std::abort();
            } else if (result != -2) {
                std::abort();
            }
            break;
        }
        case 1:
            // The cast lets the input reach negative selectors, 255 becoming -1.
            if (handle->sendToNeighbor(message, sizeof message, static_cast<int8_t>(in.byte())) < -2)
                std::abort();
            break;
        case 2: {
            std::optional<std::string> peer = in.text();
            bool sticky = in.byte() & 1;
            int members = overlay.members;
            bool added = handle->addGroupPeer(peer ? peer->c_str() : nullptr, sticky);
            std::string digits = peer ? std::string(peer->c_str()) : std::string();
            // Unlike a routing address, a peer needs exactly 64 digits. The text is rebuilt from
            // its C string so that it ends at the first NUL, as it does for the handle; no text
            // counts as empty and so as malformed.
            bool wellFormed = digits.size() == 64 && hexDigits(digits, 64);
            if (added != wellFormed || (overlay.members != members) != wellFormed)
                std::abort();
            break;
        }
        case 3: {
            std::optional<std::string> peer = in.text();
            uint8_t ring[32];
            bool converted = handle->convertPeerIDToGroupAddress(peer ? peer->c_str() : nullptr, ring);
            std::string digits = peer ? std::string(peer->c_str()) : std::string();
            if (converted != (digits.size() == 64 && hexDigits(digits, 64)))
                std::abort();
            break;
        }
        case 4: {
            int32_t which = static_cast<int8_t>(in.byte());
            uint32_t value = static_cast<uint32_t>(in.byte()) << 24 | static_cast<uint32_t>(in.byte()) << 8;
            handle->setMulticastValue(which, value);
            // An index outside the range changes no expected value, so the setter must ignore it.
            // The send-to-all value reads back as 0 or 1: setting 0x200 gives 1.
            if (which >= 0 && which < GroupHandle::kMulticastValueCount)
                values[which] = which == GroupHandle::kAvailabilitySendToAll ? (value ? 1 : 0) : value;
            // Every value is compared, not just the one set, to catch a write that lands on a
            // neighbour.
            for (int32_t i = 0; i < GroupHandle::kMulticastValueCount; ++i)
                if (handle->multicastValue(i) != values[i])
                    std::abort();
            break;
        }
        default: {
            std::optional<std::string> name = in.text();
            // Play must succeed even without a name, and the handle waits exactly when a name was
            // given, an empty one included.
            if (!handle->play(name ? name->c_str() : nullptr) || handle->isWaiting() != name.has_value())
                std::abort();
            break;
        }
        }
    }
    // This is the only handle added to the group, so closing it must close the group too. That is
    // checked while the references taken at creation are still held.
    handle->close();
    if (!group->isClosed())
        std::abort();
    releaseObject(handle);
    releaseObject(group);
    return 0;
}

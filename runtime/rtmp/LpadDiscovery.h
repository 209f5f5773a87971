#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/foundation/platform/UdpSocket.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus {

class ConnectionHost;

// One DHCP message: the 240-byte fixed part (op, addresses, the magic cookie) and its options, kept
// sorted by code (an option goes after those of its code; pad options, code 0, go last).
class DhcpPacket {
public:
    static constexpr size_t kFixedSize = 240;
    struct Option {
        uint8_t code = 0;
        std::vector<uint8_t> data;
    };

    // A request (op 1) with the transaction id in the device's byte order and the magic cookie.
    explicit DhcpPacket(uint32_t transactionId = 0);

    void addOption(uint8_t code, const void* data, size_t length);
    // The first option of the code, or null.
    const Option* option(uint8_t code) const;
    std::vector<uint8_t> serialise() const;
    // The fixed part, the cookie and every option well formed: pad (0) and end (255) have no length,
    // any other option a length of 1 to 255 within the datagram.
    bool parse(const uint8_t* bytes, size_t length);

    uint8_t op() const { return m_fixed[0]; }
    uint32_t transactionId() const;

private:
    uint8_t m_fixed[kFixedSize] {};
    std::vector<Option> m_options;
};

// One accepted answer: the proxy's host and port, the answer's timestamp, wait and affinity, and its
// other key/value pairs in the order received.
struct LpadReply {
    std::string host;
    int32_t port = -1;
    int32_t timestamp = 0;
    int32_t wait = 0;
    int32_t affinity = 0;
    std::vector<std::pair<std::string, std::string>> extras;
};

// The vendor class both directions carry.
inline constexpr char kLpadVendorClass[] = "Vexor Lumen Proxy Auto-Discovery";

// The DHCPINFORM of a discovery: the request text (tag "lpadreq", the clock, zone and URI, cut to 255
// bytes), the message type, the parameter request for the vendor option and the vendor class.
DhcpPacket makeLpadRequest(uint32_t transactionId, int32_t clockMs, int32_t zone, const std::string& uri);
// A DHCPACK that carries a known vendor class and an "lpadresp" text with a usable "proxyinfo".
std::optional<LpadReply> parseLpadAnswer(const uint8_t* bytes, size_t length);

// Where the request goes: the IPv4 broadcast address and the IPv6 all-nodes group. An empty text
// sends nothing from that family (tests answer on loopback).
struct LpadTargets {
    std::string ipv4 = "255.255.255.255";
    std::string ipv6 = "ff02::1";
};

// One connect attempt's proxy discovery: a request from an IPv4 and an IPv6 datagram socket, one
// "LPAD" reader thread per socket that sent, the answers collected until the wait ends, and the best
// of them. A zone of -1 turns discovery off: nothing is sent.
class LpadDiscovery {
public:
    explicit LpadDiscovery(ConnectionHost* host, LpadTargets targets = LpadTargets());
    // Closes the sockets, wakes the wait and waits for the readers to end.
    ~LpadDiscovery();
    LpadDiscovery(const LpadDiscovery&) = delete;
    LpadDiscovery& operator=(const LpadDiscovery&) = delete;

    void discover(int32_t port, const std::string& uri, int32_t zone, int32_t waitMs);
    // The answer of lowest affinity (a tie decided by a pseudo-random bit); none without answers.
    std::optional<LpadReply> bestReply();
    // Answers accepted so far.
    size_t replyCount();

private:
    // A socket with its reader thread; running is under the lock, and a running reader closes its
    // own socket when it ends.
    struct Reader {
        LpadDiscovery* owner;
        tapestry::UdpSocket socket;
        tapestry::TSafeThread thread;
        bool running = false;
        Reader(LpadDiscovery* discovery, int32_t kind)
            : owner(discovery)
            , thread(kind)
        {
        }
    };
    static int readerEntry(void* reader);
    void readAnswers(Reader& reader);
    void closeSockets();

    ConnectionHost* m_host;
    LpadTargets m_targets;
    tapestry::TMutex m_lock;
    tapestry::PlatformEvent m_event;
    bool m_closing = false;
    Reader m_readers[2];
    std::deque<LpadReply> m_replies;
};

} // namespace mvmplus

#include "runtime/rtmp/LpadDiscovery.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/foundation/platform/SocketAddress.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace mvmplus {

namespace {

constexpr uint8_t kCookie[4] = { 99, 130, 83, 99 };
constexpr uint8_t kOptionPad = 0;
constexpr uint8_t kOptionVendorSpecific = 43;
constexpr uint8_t kOptionMessageType = 53;
constexpr uint8_t kOptionParameterList = 55;
constexpr uint8_t kOptionVendorClass = 60;
constexpr uint8_t kOptionEnd = 255;
constexpr uint8_t kDhcpInform = 8;
constexpr uint8_t kDhcpAck = 5;
constexpr int32_t kMaxDatagram = 1024;
constexpr int32_t kReaderPollMs = 10;
// Answers from this system's own proxies and from the older proxies of the same protocol.
constexpr const char* kKnownVendorClasses[] = { kLpadVendorClass, "Tollerbane Lumen Proxy Auto-Discovery" };

// Decimal with an optional minus sign, up to the first other character.
int32_t readDecimal(const std::string& text)
{
    size_t at = 0;
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++at;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t(INT32_MAX) + 1);
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The proxy's host up to the first '/' or ':' (a bracketed IPv6 address whole, brackets included;
// an unclosed bracket gives no host) and its port: the digits after that ':', 0 when none follows,
// -1 without a ':'.
void readProxyInfo(const std::string& value, LpadReply& reply)
{
    size_t end = 0;
    if (!value.empty() && value[0] == '[') {
        size_t close = value.find(']');
        if (close == std::string::npos)
            return;
        end = close + 1;
    } else {
        end = std::min(value.find('/'), value.find(':'));
        if (end == std::string::npos)
            end = value.size();
    }
    reply.host = value.substr(0, end);
    reply.port = -1;
    if (end < value.size() && value[end] == ':') {
        int32_t port = 0;
        for (size_t at = end + 1; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at)
            port = std::min(port * 10 + (value[at] - '0'), 99999999);
        reply.port = port;
    }
}

bool knownVendorClass(const DhcpPacket::Option& option)
{
    for (const char* known : kKnownVendorClasses) {
        if (option.data.size() <= std::strlen(known) && std::memcmp(option.data.data(), known, option.data.size()) == 0)
            return true;
    }
    return false;
}

} // namespace

DhcpPacket::DhcpPacket(uint32_t transactionId)
{
    m_fixed[0] = 1;
    std::memcpy(m_fixed + 4, &transactionId, sizeof(transactionId));
    std::memcpy(m_fixed + 236, kCookie, sizeof(kCookie));
}

uint32_t DhcpPacket::transactionId() const
{
    uint32_t id = 0;
    std::memcpy(&id, m_fixed + 4, sizeof(id));
    return id;
}

void DhcpPacket::addOption(uint8_t code, const void* data, size_t length)
{
    Option option;
    option.code = code;
    if (length)
        option.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    auto goesBefore = [code](const Option& listed) {
        return code != kOptionPad && (listed.code == kOptionPad || listed.code > code);
    };
    m_options.insert(std::find_if(m_options.begin(), m_options.end(), goesBefore), std::move(option));
}

const DhcpPacket::Option* DhcpPacket::option(uint8_t code) const
{
    for (const Option& option : m_options) {
        if (option.code == code)
            return &option;
    }
    return nullptr;
}

std::vector<uint8_t> DhcpPacket::serialise() const
{
    std::vector<uint8_t> out(m_fixed, m_fixed + kFixedSize);
    for (const Option& option : m_options) {
        out.push_back(option.code);
        if (option.code == kOptionPad || option.code == kOptionEnd)
            continue;
        out.push_back(uint8_t(option.data.size()));
        out.insert(out.end(), option.data.begin(), option.data.end());
    }
    return out;
}

bool DhcpPacket::parse(const uint8_t* bytes, size_t length)
{
    m_options.clear();
    if (length < kFixedSize || std::memcmp(bytes + 236, kCookie, sizeof(kCookie)) != 0)
        return false;
    std::memcpy(m_fixed, bytes, kFixedSize);
    for (size_t at = kFixedSize; at < length;) {
        uint8_t code = bytes[at++];
        if (code == kOptionPad || code == kOptionEnd) {
            addOption(code, nullptr, 0);
            continue;
        }
        if (at >= length)
            return false;
        size_t size = bytes[at++];
        if (size == 0 || size > length - at)
            return false;
        addOption(code, bytes + at, size);
        at += size;
    }
    return true;
}

DhcpPacket makeLpadRequest(uint32_t transactionId, int32_t clockMs, int32_t zone, const std::string& uri)
{
    DhcpPacket packet(transactionId);
    std::string text
        = "tag=lpadreq;timestamp=" + std::to_string(clockMs) + ";zone=" + std::to_string(zone) + ";uri=" + uri;
    text.resize(std::min<size_t>(text.size(), 255));
    if (!text.empty())
        packet.addOption(kOptionVendorSpecific, text.data(), text.size());
    const uint8_t inform = kDhcpInform;
    packet.addOption(kOptionMessageType, &inform, 1);
    const uint8_t wanted = kOptionVendorSpecific;
    packet.addOption(kOptionParameterList, &wanted, 1);
    packet.addOption(kOptionVendorClass, kLpadVendorClass, std::strlen(kLpadVendorClass));
    packet.addOption(kOptionEnd, nullptr, 0);
    return packet;
}

std::optional<LpadReply> parseLpadAnswer(const uint8_t* bytes, size_t length)
{
    DhcpPacket packet;
    if (!bytes || !packet.parse(bytes, length) || packet.op() != 2)
        return std::nullopt;
    const DhcpPacket::Option* vendorClass = packet.option(kOptionVendorClass);
    if (!vendorClass || !knownVendorClass(*vendorClass))
        return std::nullopt;
    const DhcpPacket::Option* type = packet.option(kOptionMessageType);
    if (!type || type->data.size() != 1 || type->data[0] != kDhcpAck)
        return std::nullopt;
    const DhcpPacket::Option* vendor = packet.option(kOptionVendorSpecific);
    if (!vendor)
        return std::nullopt;
    std::string text(vendor->data.begin(), vendor->data.end());
    size_t first = text.find(';');
    if (first == std::string::npos || text.substr(0, first) != "tag=lpadresp")
        return std::nullopt;
    LpadReply reply;
    bool hasHost = false;
    for (size_t at = first + 1; at <= text.size();) {
        size_t end = std::min(text.find(';', at), text.size());
        std::string piece = text.substr(at, end - at);
        at = end + 1;
        size_t equals = piece.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = piece.substr(0, equals);
        std::string value = piece.substr(equals + 1);
        if (key == "proxyinfo") {
            reply.host.clear();
            readProxyInfo(value, reply);
            hasHost = !reply.host.empty();
        } else if (key == "timestamp") {
            reply.timestamp = readDecimal(value);
        } else if (key == "wait") {
            reply.wait = readDecimal(value);
        } else if (key == "affinity") {
            reply.affinity = readDecimal(value);
        } else {
            reply.extras.emplace_back(std::move(key), std::move(value));
        }
    }
    if (!hasHost || reply.port == 0)
        return std::nullopt;
    return reply;
}

LpadDiscovery::LpadDiscovery(ConnectionHost* host, LpadTargets targets)
    : m_host(host)
    , m_targets(std::move(targets))
    , m_readers { Reader(this, tapestry::kThreadRoleProxyDiscovery1),
        Reader(this, tapestry::kThreadRoleProxyDiscovery2) }
{
}

LpadDiscovery::~LpadDiscovery()
{
    closeSockets();
    m_event.signal();
    for (Reader& reader : m_readers) {
        // Each reader sees the close within one poll; stop waits for its end.
        reader.thread.stop(tapestry::TSafeThread::kDestroyStopTimeoutMs);
        while (reader.thread.isRunning())
            tapestry::sleepMs(kReaderPollMs);
        tapestry::CriticalSectionGuard held(&m_lock);
        reader.socket.close();
        reader.running = false;
    }
}

void LpadDiscovery::discover(int32_t port, const std::string& uri, int32_t zone, int32_t waitMs)
{
    // Zone -1 is discovery turned off.
    if (zone == -1)
        return;
    int32_t clock = m_host ? int32_t(m_host->clockMs()) : 0;
    uint32_t transaction = uint32_t(tapestry::integerNoise(tapestry::getTimerMs()));
    std::vector<uint8_t> packet = makeLpadRequest(transaction, clock, zone, uri).serialise();
    const int32_t size = int32_t(packet.size());
    const std::string* targets[2] = { &m_targets.ipv4, &m_targets.ipv6 };
    const int32_t families[2] = { AF_INET, AF_INET6 };
    bool anyOpen = false;
    for (int i = 0; i < 2; ++i) {
        Reader& reader = m_readers[i];
        if (targets[i]->empty() || reader.socket.isOpen())
            continue;
        int32_t sent = reader.socket.broadcast(packet.data(), size, port, families[i], targets[i]->c_str());
        anyOpen |= reader.socket.isOpen();
        if (sent != size)
            continue;
        tapestry::CriticalSectionGuard held(&m_lock);
        reader.running = reader.thread.start(&LpadDiscovery::readerEntry, &reader, 0, "LPAD", nullptr);
    }
    if (waitMs > 0 && anyOpen)
        m_event.wait(waitMs);
    closeSockets();
}

void LpadDiscovery::closeSockets()
{
    tapestry::CriticalSectionGuard held(&m_lock);
    m_closing = true;
    for (Reader& reader : m_readers) {
        if (!reader.running)
            reader.socket.close();
    }
}

int LpadDiscovery::readerEntry(void* slot)
{
    auto* reader = static_cast<Reader*>(slot);
    reader->owner->readAnswers(*reader);
    return 0;
}

void LpadDiscovery::readAnswers(Reader& reader)
{
    uint8_t buffer[kMaxDatagram];
    while (true) {
        reader.thread.suspendIfRequested();
        // The socket is this thread's while it runs: the connect thread only marks the discovery
        // closing, and the reader sees that within one poll.
        {
            tapestry::CriticalSectionGuard held(&m_lock);
            if (m_closing || reader.thread.isStopRequested())
                break;
        }
        pollfd entry { reader.socket.descriptor(), POLLIN, 0 };
        if (::poll(&entry, 1, kReaderPollMs) <= 0)
            continue;
        tapestry::SocketAddress sender;
        int32_t got = reader.socket.receiveFrom(buffer, kMaxDatagram, &sender);
        if (got < 1)
            break;
        tapestry::CriticalSectionGuard held(&m_lock);
        if (m_closing)
            break;
        const uint8_t ack = 0;
        reader.socket.sendTo(&ack, 1, sender);
        if (std::optional<LpadReply> reply = parseLpadAnswer(buffer, size_t(got)))
            m_replies.push_back(std::move(*reply));
    }
    tapestry::CriticalSectionGuard held(&m_lock);
    reader.socket.close();
    reader.running = false;
}

std::optional<LpadReply> LpadDiscovery::bestReply()
{
    closeSockets();
    tapestry::CriticalSectionGuard held(&m_lock);
    const LpadReply* best = nullptr;
    for (const LpadReply& reply : m_replies) {
        if (!best || reply.affinity < best->affinity)
            best = &reply;
        else if (reply.affinity == best->affinity && (tapestry::integerNoise(tapestry::getTimerMs()) & 1))
            best = &reply;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

size_t LpadDiscovery::replyCount()
{
    tapestry::CriticalSectionGuard held(&m_lock);
    return m_replies.size();
}

} // namespace mvmplus

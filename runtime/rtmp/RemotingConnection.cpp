#include "runtime/rtmp/RemotingConnection.h"

#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/NetConnectionCore.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace mvmplus {

namespace {

constexpr uint8_t kAmf0StrictArray = 0x0A;

void putPacketU16(std::vector<uint8_t>& out, size_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void putPacketU32(std::vector<uint8_t>& out, size_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A bounded reader of the response packet.
struct PacketReader {
    const uint8_t* bytes;
    size_t length;
    size_t at = 0;
    bool failed = false;

    size_t remaining() const { return length - at; }
    uint32_t read(int width)
    {
        if (failed || remaining() < size_t(width)) {
            failed = true;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | bytes[at++];
        return value;
    }
    std::string text()
    {
        size_t size = read(2);
        if (failed || remaining() < size) {
            failed = true;
            return std::string();
        }
        std::string out(reinterpret_cast<const char*>(bytes + at), size);
        at += size;
        return out;
    }
    // One AMF0 value, read with a fresh decoder over what remains.
    bool value(EncodedValue& out)
    {
        std::vector<EncodedValue> values;
        if (failed || !splitAmf0Values(bytes + at, remaining(), values, 1) || values.empty()) {
            failed = true;
            return false;
        }
        out = std::move(values[0]);
        at += out.size();
        return true;
    }
};

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The elements 0 ... length-1 of an array or object value; none for anything else.
std::vector<EncodedValue> spreadElements(const EncodedValue& value)
{
    std::vector<EncodedValue> elements;
    if (value.size() >= 5 && value[0] == kAmf0StrictArray) {
        size_t count = (size_t(value[1]) << 24) | (size_t(value[2]) << 16) | (size_t(value[3]) << 8) | value[4];
        splitAmf0Values(value.data() + 5, value.size() - 5, elements, std::min<size_t>(count, value.size()));
        return elements;
    }
    if (!amf0IsObject(value))
        return elements;
    std::optional<EncodedValue> length = amf0Member(value, "length");
    double count = length ? amf0Number(*length).value_or(0) : 0;
    if (!std::isfinite(count) || count < 1)
        return elements;
    for (size_t i = 0; i < size_t(std::min<double>(count, double(value.size()))); ++i) {
        std::optional<EncodedValue> element = amf0Member(value, std::to_string(i));
        elements.push_back(element ? *element : EncodedValue { 6 });
    }
    return elements;
}

} // namespace

std::optional<int32_t> remotingResponderId(const std::string& digits)
{
    if (digits.empty())
        return std::nullopt;
    int64_t id = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        id = std::min<int64_t>(id * 10 + (c - '0'), INT32_MAX);
    }
    if (id == 0)
        return std::nullopt;
    return int32_t(id);
}

RemotingConnection::RemotingConnection(NetConnectionCore* core, const std::string& gatewayUrl)
    : GCRoot(core->gc())
    , m_peer(core->peer())
    , m_core(core)
    , m_packetVersion(uint16_t(core->remotingEncoding()))
    , m_gatewayUrl(gatewayUrl)
{
}

RemotingConnection::~RemotingConnection()
{
    if (RemotingRequestLink* request = m_request) {
        m_request = nullptr;
        request->batchGone();
    }
}

void RemotingConnection::addCall(
    const std::string& target, const std::optional<std::string>& responseUri, const uint8_t* arguments, uint32_t length)
{
    if (target.empty() || m_closed || target.size() > 0xFFFF || m_bodyCount == 0xFFFF)
        return;
    std::string response = responseUri.value_or(std::string());
    if (response.size() > 0xFFFF)
        return;
    putPacketU16(m_bodies, target.size());
    m_bodies.insert(m_bodies.end(), target.begin(), target.end());
    putPacketU16(m_bodies, response.size());
    m_bodies.insert(m_bodies.end(), response.begin(), response.end());
    putPacketU32(m_bodies, length);
    if (length)
        m_bodies.insert(m_bodies.end(), arguments, arguments + length);
    ++m_bodyCount;
}

void RemotingConnection::addHeader(const std::string& name, bool mustUnderstand, const uint8_t* value, uint32_t length)
{
    if (name.empty() || m_closed || name.size() > 0xFFFF)
        return;
    auto same = std::find_if(m_headers.begin(), m_headers.end(),
        [&name](const Header& header) { return equalsIgnoringCase(header.name, name); });
    if (length == 0) {
        if (same != m_headers.end())
            m_headers.erase(same);
        return;
    }
    Header header;
    header.name = name;
    header.payload.push_back(mustUnderstand ? 1 : 0);
    putPacketU32(header.payload, length);
    header.payload.insert(header.payload.end(), value, value + length);
    if (same != m_headers.end())
        *same = std::move(header);
    else if (m_headers.size() < 0xFFFF)
        m_headers.push_back(std::move(header));
}

std::vector<uint8_t> RemotingConnection::packet() const
{
    size_t size = 6 + m_bodies.size();
    for (const Header& header : m_headers)
        size += header.size();
    std::vector<uint8_t> out;
    out.reserve(size);
    putPacketU16(out, m_packetVersion);
    putPacketU16(out, m_headers.size());
    for (const Header& header : m_headers) {
        putPacketU16(out, header.name.size());
        out.insert(out.end(), header.name.begin(), header.name.end());
        out.insert(out.end(), header.payload.begin(), header.payload.end());
    }
    putPacketU16(out, m_bodyCount);
    out.insert(out.end(), m_bodies.begin(), m_bodies.end());
    return out;
}

bool RemotingConnection::send()
{
    if (m_bodyCount == 0)
        return false;
    std::vector<uint8_t> bytes = packet();
    m_bodies.clear();
    m_bodyCount = 0;
    ++m_outstanding;
    ConnectionHost* host = m_core->host();
    if (!host || !host->postRemotingRequest(*this, bytes))
        return false;
    m_core->startRemotingBatch(m_gatewayUrl, this);
    return true;
}

void RemotingConnection::close()
{
    send();
    reportStatus("status", "", "", "");
    m_closed = true;
}

void RemotingConnection::responseData(const uint8_t* bytes, size_t length)
{
    if (bytes && length)
        m_response.insert(m_response.end(), bytes, bytes + length);
}

bool RemotingConnection::responseComplete()
{
    std::vector<uint8_t> response;
    response.swap(m_response);
    return processResponse(response.data(), response.size());
}

void RemotingConnection::requestFailed(const std::string& reason)
{
    if (m_outstanding > 0)
        --m_outstanding;
    // What the status's handlers run may not replace the core that owns this batch.
    NetConnectionCore::DeliveryScope delivering(*m_core);
    reportStatus("error", "NetConnection.Call.Failed", reason, m_gatewayUrl);
}

void RemotingConnection::requestReleased()
{
    m_request = nullptr;
    m_core->removeRemotingBatch(this);
}

void RemotingConnection::recordHandledId(int32_t id)
{
    auto free = std::find(m_handledIds.begin(), m_handledIds.end(), -1);
    if (free != m_handledIds.end())
        *free = id;
}

bool RemotingConnection::processResponse(const uint8_t* bytes, size_t length)
{
    if (!bytes || length <= 6)
        return true;
    if (m_outstanding > 0)
        --m_outstanding;
    PacketReader reader { bytes, length };
    // What the deliveries run may not replace the core that owns this batch.
    NetConnectionCore::DeliveryScope delivering(*m_core);
    if (reader.read(2) > m_packetVersion) {
        reportStatus("error", "NetConnection.Call.BadVersion", "", "");
        return true;
    }
    size_t headers = reader.read(2);
    for (size_t i = 0; i < headers; ++i) {
        std::string name = reader.text();
        bool mustUnderstand = reader.read(1) != 0;
        reader.read(4);
        EncodedValue value;
        if (!reader.value(value))
            return true;
        if (!deliver(name, value, false, mustUnderstand) && mustUnderstand) {
            reportStatus("error", "Client.Header.MustUnderstand", name, "");
            return true;
        }
    }
    if (reader.remaining() >= 2) {
        size_t bodies = reader.read(2);
        m_handledIds.assign(bodies, -1);
        for (size_t i = 0; i < bodies && reader.remaining() > 0; ++i) {
            std::string target = reader.text();
            reader.text();
            reader.read(4);
            EncodedValue value;
            if (!reader.value(value)) {
                reportStatus("error", "Client.Data.UnderFlow", "", "");
                break;
            }
            deliver(target, value, true, false);
        }
        std::vector<int32_t> handled;
        handled.swap(m_handledIds);
        for (int32_t id : handled) {
            if (id != -1)
                m_core->removeResponder(id);
        }
    }
    if (m_closed && m_outstanding == 0) {
        m_core->removeRemotingBatch(this);
        return false;
    }
    return true;
}

void RemotingConnection::reportStatus(
    const std::string& level, const std::string& code, const std::string& description, const std::string& details)
{
    ConnectionStatus status;
    status.level = level;
    status.code = code;
    status.description = description;
    status.details = details;
    status.info = amf0StatusObject(
        { { "level", level }, { "code", code }, { "description", description }, { "details", details } });
    if (m_peer && !m_peer->onStatus(status) && status.isError())
        m_peer->systemOnStatus(status);
}

bool RemotingConnection::deliver(
    const std::string& target, const std::vector<uint8_t>& value, bool spread, bool mustUnderstand)
{
    (void)mustUnderstand;
    size_t slash = target.rfind('/');
    bool hasPath = slash != std::string::npos && slash > 0;
    std::string method = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string path = hasPath ? target.substr(0, slash) : std::string();
    enum class Kind { Result, Error, Status, Plain } kind = Kind::Plain;
    if (method == "onResult")
        kind = Kind::Result;
    else if (method == "onError")
        kind = Kind::Error;
    else if (method == "onStatus") {
        std::optional<EncodedValue> level = amf0IsObject(value) ? amf0Member(value, "level") : std::nullopt;
        kind = level && amf0String(*level) == std::string("error") ? Kind::Error : Kind::Status;
    }
    bool ran = false;
    const bool named = hasPath && m_core->pathNamesObject(path);
    if (hasPath && !named) {
        // A path that names no object: its last part is a responder id.
        size_t idStart = path.rfind('/');
        std::optional<int32_t> id
            = idStart == std::string::npos ? std::nullopt : remotingResponderId(path.substr(idStart + 1));
        if (!id)
            return false;
        recordHandledId(*id);
        void* responder = m_core->responderOf(*id);
        if (!responder || kind == Kind::Plain)
            return false;
        ran = m_core->deliverResult(responder, kind == Kind::Result, value);
    } else {
        // The method of the connection's object, or of the object the path names.
        std::vector<EncodedValue> arguments;
        if (kind != Kind::Plain || !spread)
            arguments.push_back(value);
        else
            arguments = spreadElements(value);
        EncodedValue answer;
        ran = m_core->callMethodByPath(named ? target : method, arguments, answer);
    }
    if (!ran && kind == Kind::Error) {
        ConnectionStatus status;
        if (amf0IsObject(value)) {
            if (auto code = amf0Member(value, "code"))
                status.code = amf0String(*code).value_or(std::string());
        }
        status.level = "error";
        status.info = value;
        m_core->dispatchStatus(status);
    }
    return ran;
}

} // namespace mvmplus

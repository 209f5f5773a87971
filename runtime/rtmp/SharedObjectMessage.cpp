/*
 * Builds and parses the body of shared object messages: an optional zero marker byte for AMF3, a
 * length-prefixed name, three 32-bit words, then events made of a type byte, a 32-bit length and
 * data. Numbers are big-endian. Writer appends to m_body and fills in each event's length
 * afterwards; Reader parses the header in its constructor, and nextEvent then walks the events.
 * Any parse error sets a flag and moves the position to the end, so later calls find nothing more.
 */
#include "runtime/rtmp/SharedObjectMessage.h"

#include "runtime/rtmp/MediaMessage.h"

#include <algorithm>
#include <cstring>

namespace tapestry::SharedObjectMessage {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v >> 16);
    // put16 keeps only the low 16 bits, so the value needs no mask.
    put16(out, v);
}

} // namespace

Writer::Writer(const Header& header, bool amf3)
    : m_amf3(amf3)
{
    if (amf3)
        m_body.push_back(0);
    writeName(header.name);
    put32(m_body, header.version);
    // The field is four bytes wide, but only the low 16 bits are sent: 0x12345 goes out as 0x2345.
    put32(m_body, header.flags & 0xFFFF);
    put32(m_body, header.headerWord);
}

void Writer::beginEvent(uint8_t type)
{
    m_body.push_back(type);
    // Only one start is remembered, so events cannot be nested.
    m_eventStart = m_body.size();
    put32(m_body, 0);
}

void Writer::endEvent()
{
    // The length leaves out the type byte and the length field itself. With the start at 21 and 3
    // data bytes the body is 28 long: 28 - 21 - 4 = 3.
    uint32_t n = uint32_t(m_body.size() - m_eventStart - 4);
    for (int i = 0; i < 4; ++i)
        m_body[m_eventStart + size_t(i)] = uint8_t(n >> (24 - 8 * i));
    ++m_events;
}

void Writer::emptyEvent(uint8_t type)
{
    beginEvent(type);
    endEvent();
}

void Writer::writeName(const std::string& name)
{
    // A longer name is cut to 65535 bytes, so that the 16-bit length matches what follows.
    size_t n = std::min<size_t>(name.size(), 0xFFFF);
    put16(m_body, uint32_t(n));
    m_body.insert(m_body.end(), name.begin(), name.begin() + long(n));
}

void Writer::writeBytes(const std::vector<uint8_t>& bytes) { m_body.insert(m_body.end(), bytes.begin(), bytes.end()); }

MediaMessage* Writer::toMessage(uint32_t timestamp) const
{
    // Call it after endEvent: an event still open would go out with a length of 0.
    MediaMessage* message = MediaMessage::create(uint32_t(m_body.size()));
    if (!m_body.empty())
        std::memcpy(message->data(), m_body.data(), m_body.size());
    message->setType(m_amf3 ? kAmf3Type : kAmf0Type);
    message->setTimestamp(timestamp);
    return message;
}

Reader::Reader(const uint8_t* bytes, size_t length, uint8_t messageType)
    : m_bytes(bytes)
    , m_length(length)
{
    if (hasAmf3Marker(messageType)) {
        if (m_length < 1 || m_bytes[0] != 0) {
            m_error = true;
            m_at = m_length;
            return;
        }
        m_at = 1;
    }
    EventData head(m_bytes + m_at, uint32_t(std::min<size_t>(m_length - m_at, 0xFFFFFFFFu)));
    m_header.name = head.readName();
    // word reads without checks, so all 12 bytes are tested for here. A name of 3 bytes needs 2 +
    // 3 + 12 = 17.
    if (head.error() || m_length - m_at < 2 + m_header.name.size() + 12) {
        m_error = true;
        m_at = m_length;
        return;
    }
    m_at += 2 + m_header.name.size();
    auto word = [this] {
        const uint8_t* p = m_bytes + m_at;
        m_at += 4;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    };
    m_header.version = word();
    m_header.flags = word();
    m_header.headerWord = word();
}

bool Reader::nextEvent(uint8_t& type, const uint8_t*& data, uint32_t& length)
{
    if (m_at >= m_length)
        return false;
    // Leftover bytes too few for a type and length are an error, unlike the plain end above, so
    // check error once this returns false.
    if (m_length - m_at < 5) {
        m_error = true;
        m_at = m_length;
        return false;
    }
    const uint8_t* p = m_bytes + m_at;
    type = p[0];
    length = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4];
    m_at += 5;
    if (m_length - m_at < length) {
        m_error = true;
        m_at = m_length;
        return false;
    }
    // Points into the message's own bytes, which must outlive its use.
    data = m_bytes + m_at;
    m_at += length;
    return true;
}

std::string EventData::readName()
{
    // The min keeps the unsigned subtraction from wrapping.
    if (m_length - std::min(m_at, m_length) < 2) {
        m_error = true;
        m_at = m_length;
        return {};
    }
    uint32_t n = (uint32_t(m_data[m_at]) << 8) | m_data[m_at + 1];
    m_at += 2;
    if (m_length - m_at < n) {
        m_error = true;
        m_at = m_length;
        return {};
    }
    std::string name(reinterpret_cast<const char*>(m_data + m_at), n);
    m_at += n;
    return name;
}

mvmplus::EncodedValue EventData::rest()
{
    mvmplus::EncodedValue value;
    if (m_at < m_length)
        value.assign(m_data + m_at, m_data + m_length);
    // Everything is consumed, so a second call returns an empty value.
    m_at = m_length;
    return value;
}

bool readRoutingHeader(const MediaMessage& message, bool connectionHasScript, uint32_t connectionEncoding, Header& out)
{
    if (!isSharedObjectType(message.type()))
        return false;
    // AMF3 messages need a connection with script and an encoding of at least 3; the other shared
    // object type skips this test.
    if (hasAmf3Marker(message.type()) && (!connectionHasScript || connectionEncoding < 3))
        return false;
    Reader reader(message.data(), message.length(), message.type());
    if (reader.error())
        return false;
    out = reader.header();
    return true;
}

} // namespace tapestry::SharedObjectMessage

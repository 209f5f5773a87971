#pragma once

#include "runtime/rtmp/CommandValues.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tapestry {

class MediaMessage;

// The body of a shared-object message, big-endian: in AMF3 messages (types 15 and 16) a marker byte
// that must be 0, the object's name (u16 length), version, flags (16 bits widened to 32) and the
// third header word, then events up to the end. Each event is a type byte, a u32 length and its data.
namespace SharedObjectMessage {

// Message types: 19 carries AMF0 values, 16 (data) and 15 (the older command type) start with the
// AMF3 marker.
constexpr uint8_t kAmf0Type = 19;
constexpr uint8_t kAmf3Type = 16;
constexpr uint8_t kAmf3CommandType = 15;
// The byte before an AMF3 value in a change event.
constexpr uint8_t kAmf3ValueMarker = 0x11;

enum EventType : uint8_t {
    kUse = 1,
    kRelease = 2,
    kRequestChange = 3,
    kChange = 4,
    kSuccess = 5,
    kSendMessage = 6,
    kStatus = 7,
    kClear = 8,
    kRemove = 9,
    kRequestRemove = 10,
    kUseSuccess = 11,
};

inline bool isSharedObjectType(uint8_t type)
{
    return type == kAmf0Type || type == kAmf3Type || type == kAmf3CommandType;
}
inline bool hasAmf3Marker(uint8_t type) { return type == kAmf3Type || type == kAmf3CommandType; }

struct Header {
    std::string name;
    uint32_t version = 0;
    uint32_t flags = 0;
    uint32_t headerWord = 0;
};

// Builds one message body: the header at construction, then events whose lengths are filled in
// when each ends.
class Writer {
public:
    Writer(const Header& header, bool amf3);

    void beginEvent(uint8_t type);
    void endEvent();
    // An event without data (use, release).
    void emptyEvent(uint8_t type);
    // A u16-length UTF-8 text (longer texts are cut at 65,535 bytes).
    void writeName(const std::string& name);
    void writeBytes(const std::vector<uint8_t>& bytes);

    bool hasEvents() const { return m_events > 0; }
    const std::vector<uint8_t>& body() const { return m_body; }
    // A new message (the caller's reference) of type 16 when built for AMF3, else 19.
    MediaMessage* toMessage(uint32_t timestamp) const;

private:
    std::vector<uint8_t> m_body;
    bool m_amf3;
    size_t m_eventStart = 0;
    int32_t m_events = 0;
};

// Reads one message body. A body too short for its header, or an event running past the end, sets
// the error flag; reads past the end give zeros and empty texts.
class Reader {
public:
    // The marker byte is read (and must be 0) for the AMF3 types.
    Reader(const uint8_t* bytes, size_t length, uint8_t messageType);

    bool error() const { return m_error; }
    const Header& header() const { return m_header; }

    // The next whole event; false at the end (or at an event cut short, which sets the error).
    bool nextEvent(uint8_t& type, const uint8_t*& data, uint32_t& length);

private:
    const uint8_t* m_bytes;
    size_t m_length;
    size_t m_at = 0;
    bool m_error = false;
    Header m_header;
};

// Reads the data of one event.
class EventData {
public:
    EventData(const uint8_t* data, uint32_t length)
        : m_data(data)
        , m_length(length)
    {
    }
    bool atEnd() const { return m_at >= m_length; }
    bool error() const { return m_error; }
    std::string readName();
    // The rest of the event as one encoded value (AMF0, or the AMF3 marker and what follows).
    mvmplus::EncodedValue rest();

private:
    const uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_at = 0;
    bool m_error = false;
};

// The header of a received message, for finding its object: false (the message dropped) for a type
// that is not a shared-object type, for types 15 and 16 unless the connection has a script object
// with object encoding 3 or more and the marker is 0, and for a body too short for its header.
bool readRoutingHeader(const MediaMessage& message, bool connectionHasScript, uint32_t connectionEncoding, Header& out);

} // namespace SharedObjectMessage
} // namespace tapestry

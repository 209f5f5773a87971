#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tapestry {

// The wire format of XML sockets: each message is a run of bytes ended by one zero byte, with no
// length and no escaping. The collector cuts what arrives into messages whatever the chunking; the
// decoder turns a complete message into UTF-8 by its byte-order mark and the player's code-page
// setting.
class XmlMessageCollector {
public:
    // Appends the bytes; each zero byte ends the message collected so far, which deliver (called as
    // deliver(std::string_view)) receives in arrival order with the collector already emptied, so a
    // delivery may feed or clear the collector again. The bytes after the last zero stay.
    template <typename Deliver> void receive(const uint8_t* bytes, size_t count, Deliver&& deliver)
    {
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i]) {
                m_message.push_back(static_cast<char>(bytes[i]));
                continue;
            }
            std::string message;
            message.swap(m_message);
            deliver(std::string_view(message));
        }
    }
    // The bytes of the message not yet ended.
    const std::string& pending() const { return m_message; }
    void clear() { m_message.clear(); }

private:
    std::string m_message;
};

// A complete message (without its zero byte) as UTF-8: one that starts with FE FF is UTF-16
// big-endian and one with FF FE little-endian (the two bytes dropped; an odd last byte is ignored);
// otherwise, with useCodePage, it is text in the system code page; else it is taken as UTF-8.
std::string decodeXmlSocketMessage(std::string_view message, bool useCodePage);

} // namespace tapestry

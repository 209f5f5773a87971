/*
 * Builds and reads STUN messages and socket addresses byte by byte, so that tests can compare
 * against an encoding independent of the client's. A StunMessage holds a type, a transaction ID
 * and an ordered attribute list; the add methods append to the list, bytes() serializes it and
 * parse() rebuilds it. XOR addresses are masked with the cookie and transaction ID, so the ID has
 * to be set before an address is added or read.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tapestry::test {

using Bytes = std::vector<uint8_t>;

// A socket address in the flow library's layout.
inline Bytes ipv4Sockaddr(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    // Byte 0 is the length, byte 1 the family, then the big-endian port and the address; port 3478
    // becomes 0x0D 0x96. This is not Linux's sockaddr, which has no length byte, so it must be
    // converted before a socket call.
    Bytes out(16, 0);
    out[0] = 16;
    out[1] = 2;
    out[2] = static_cast<uint8_t>(port >> 8);
    out[3] = static_cast<uint8_t>(port);
    out[4] = a;
    out[5] = b;
    out[6] = c;
    out[7] = d;
    return out;
}

inline Bytes ipv6Sockaddr(const Bytes& address, uint16_t port)
{
    // The address sits at bytes 8 to 23, and the bytes on either side of it stay zero. A shorter
    // input leaves zeros at the end, and a longer one is cut to 16 bytes. The family is 30 here,
    // whereas Linux uses 10.
    Bytes out(28, 0);
    out[0] = 28;
    out[1] = 30;
    out[2] = static_cast<uint8_t>(port >> 8);
    out[3] = static_cast<uint8_t>(port);
    for (size_t i = 0; i < 16 && i < address.size(); ++i)
        out[8 + i] = address[i];
    return out;
}

// A STUN message written and read by hand, as a server would (RFC 5389): the header, then
// type-length-value attributes padded to four bytes.
struct StunMessage {
    static constexpr uint32_t kCookie = 0x2112A442;

    StunMessage() = default;
    StunMessage(uint16_t messageType, Bytes id)
        : type(messageType)
        , transaction(std::move(id))
    {
    }

    // Values are stored without padding, in the order added, and a repeated attribute is kept
    // twice. Padding is added only by bytes().
    void addRaw(uint16_t attribute, Bytes value) { attributes.emplace_back(attribute, std::move(value)); }
    void addData(uint16_t attribute, Bytes value) { addRaw(attribute, std::move(value)); }
    void addText(uint16_t attribute, const std::string& text) { addRaw(attribute, Bytes(text.begin(), text.end())); }
    void addWord(uint16_t attribute, uint32_t value)
    {
        addRaw(attribute,
            Bytes { static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value) });
    }
    void addErrorCode(uint32_t code)
    {
        // STUN splits the code into hundreds and remainder, so 401 is written as 4, 1 and 438 as
        // 4, 38.
        addRaw(0x0009, Bytes { 0, 0, static_cast<uint8_t>(code / 100), static_cast<uint8_t>(code % 100) });
    }
    // The socket address (library layout) XOR the cookie, and for IPv6 also the transaction ID.
    void addXorAddress(uint16_t attribute, const Bytes& sockaddr)
    {
        bool v6 = sockaddr[1] == 30;
        Bytes mask = maskBytes();
        Bytes value { 0, static_cast<uint8_t>(v6 ? 2 : 1), static_cast<uint8_t>(sockaddr[2] ^ 0x21),
            static_cast<uint8_t>(sockaddr[3] ^ 0x12) };
        size_t offset = v6 ? 8 : 4;
        for (size_t i = 0; i < (v6 ? 16u : 4u); ++i)
            value.push_back(sockaddr[offset + i] ^ mask[i]);
        addRaw(attribute, value);
    }

    Bytes maskBytes() const
    {
        // The cookie's 4 bytes plus a 12-byte transaction ID give the 16 bytes an IPv6 address
        // needs. IPv4 uses just the first 4, so it does not depend on the ID.
        Bytes mask { 0x21, 0x12, 0xA4, 0x42 };
        mask.insert(mask.end(), transaction.begin(), transaction.end());
        return mask;
    }

    Bytes bytes() const
    {
        // The length is left as zero here and filled in at the end, once the padded size is known.
        Bytes out { static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 0, 0x21, 0x12, 0xA4, 0x42 };
        out.insert(out.end(), transaction.begin(), transaction.end());
        for (const auto& [attribute, value] : attributes) {
            out.push_back(static_cast<uint8_t>(attribute >> 8));
            out.push_back(static_cast<uint8_t>(attribute));
            out.push_back(static_cast<uint8_t>(value.size() >> 8));
            out.push_back(static_cast<uint8_t>(value.size()));
            out.insert(out.end(), value.begin(), value.end());
            // Padding counts toward the message length but not the attribute's own. A 5-byte value
            // states length 5 yet takes 12 bytes with its header. Aligning on the total size works
            // because the message header is 20 bytes.
            while (out.size() % 4)
                out.push_back(0);
        }
        size_t length = out.size() - 20;
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        return out;
    }

    // Reads a well-formed message; an empty type for anything else.
    static StunMessage parse(const Bytes& bytes)
    {
        StunMessage m;
        // Input shorter than the header, or stating more than was received, gives a default
        // message with type 0. Bytes beyond the stated length are ignored.
        if (bytes.size() < 20)
            return m;
        size_t length = 20 + ((bytes[2] << 8) | bytes[3]);
        if (length > bytes.size())
            return m;
        m.type = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
        m.transaction.assign(bytes.begin() + 8, bytes.begin() + 20);
        size_t at = 20;
        while (at + 4 <= length) {
            uint16_t attribute = static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
            size_t n = (bytes[at + 2] << 8) | bytes[at + 3];
            // An attribute that runs past the end stops the reading, but the type and the
            // attributes read so far are kept.
            if (at + 4 + n > length)
                break;
            m.attributes.emplace_back(attribute, Bytes(bytes.begin() + at + 4, bytes.begin() + at + 4 + n));
            // Steps over the 4-byte header and the value rounded up to a multiple of 4: a 5-byte
            // value advances by 12, a 4-byte one by 8.
            at += 4 + ((n + 3) & ~size_t(3));
        }
        return m;
    }

    bool has(uint16_t attribute) const
    {
        for (const auto& entry : attributes)
            if (entry.first == attribute)
                return true;
        return false;
    }
    // The first match wins when an attribute is repeated. An absent attribute and one with an
    // empty value both give empty bytes, so use has() to tell them apart.
    Bytes attribute(uint16_t attribute) const
    {
        for (const auto& entry : attributes)
            if (entry.first == attribute)
                return entry.second;
        return {};
    }
    std::string text(uint16_t which) const
    {
        Bytes value = attribute(which);
        return std::string(value.begin(), value.end());
    }
    // An XOR address back into the library's layout; empty when absent.
    Bytes xorAddress(uint16_t which) const
    {
        Bytes value = attribute(which);
        // Eight bytes is the size of an IPv4 value: 4 of family and port, 4 of address. Anything
        // shorter is treated as absent.
        if (value.size() < 8)
            return {};
        bool v6 = value[1] == 2;
        Bytes mask = maskBytes();
        Bytes out(v6 ? 28 : 16, 0);
        out[0] = static_cast<uint8_t>(out.size());
        out[1] = v6 ? 30 : 2;
        out[2] = value[2] ^ 0x21;
        out[3] = value[3] ^ 0x12;
        size_t offset = v6 ? 8 : 4;
        // The second bound keeps a truncated IPv6 value from being read past its end; the missing
        // address bytes stay zero.
        for (size_t i = 0; i < (v6 ? 16u : 4u) && 4 + i < value.size(); ++i)
            out[offset + i] = value[4 + i] ^ mask[i];
        return out;
    }

    uint16_t type = 0;
    // Twelve bytes even by default, so that bytes() writes a full 20-byte header when no ID was
    // given.
    Bytes transaction = Bytes(12, 0);
    std::vector<std::pair<uint16_t, Bytes>> attributes;
};

} // namespace tapestry::test

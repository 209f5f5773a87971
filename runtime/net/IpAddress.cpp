/*
 * Converts IP addresses between text, socket structures and a record of 16 network-order bytes.
 * parse tries the IPv6 reader and then the IPv4 one, resetting the record between attempts, and
 * fromSocketAddress fills the same fields from a sockaddr. Both set kind last, and the formatters
 * and range tests look at kind before they trust the bytes. formatCompressed builds on format and
 * rewrites just the addresses that format spelled out in full.
 */
#include "runtime/net/IpAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace tapestry {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int32_t hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly four decimal runs below 256 separated by single dots over [begin, end).
bool parseIPv4(const char* begin, const char* end, uint8_t out[4])
{
    const char* p = begin;
    for (int32_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
        if (p == end || !isDigit(*p))
            return false;
        int32_t value = 0;
        while (p != end && isDigit(*p)) {
            value = value * 10 + (*p - '0');
            // Tested after each digit, which also keeps a long run of digits from overflowing
            // value.
            if (value > 255)
                return false;
            ++p;
        }
        out[part] = static_cast<uint8_t>(value);
    }
    return p == end;
}

// The body of an IPv6 address over [begin, end): groups of 1 to 4 hex digits, "::" at most once (one
// or more zero groups), a trailing dotted IPv4 address at most once and never first.
bool parseIPv6(const char* begin, const char* end, uint8_t out[16])
{
    // Bytes before "::" go to head, those after it to tail, and the gap is filled with zeros at
    // the end. "2001:db8::1" gives head 20 01 0d b8, tail 00 01 and ten zero bytes between them.
    uint8_t head[16];
    uint8_t tail[16];
    int32_t headLength = 0;
    int32_t tailLength = 0;
    bool compressed = false;
    bool anyItem = false;
    const char* p = begin;
    auto append = [&](uint8_t byte) -> bool {
        // head and tail share one limit of 16 bytes, so neither array can be overrun.
        if (headLength + tailLength >= 16)
            return false;
        if (compressed)
            tail[tailLength++] = byte;
        else
            head[headLength++] = byte;
        return true;
    };
    // A leading "::" is taken here because the loop expects each segment to start with a digit; a
    // single leading ':' therefore fails there.
    if (end - p >= 2 && p[0] == ':' && p[1] == ':') {
        compressed = true;
        anyItem = true;
        p += 2;
    }
    while (p != end) {
        const char* segmentEnd = p;
        while (segmentEnd != end && *segmentEnd != ':')
            ++segmentEnd;
        if (std::memchr(p, '.', static_cast<size_t>(segmentEnd - p))) {
            uint8_t v4[4];
            if (!anyItem || segmentEnd != end || !parseIPv4(p, segmentEnd, v4))
                return false;
            for (uint8_t byte : v4) {
                if (!append(byte))
                    return false;
            }
            p = end;
            break;
        }
        int32_t value = 0;
        int32_t digits = 0;
        while (p != end && hexValue(*p) >= 0) {
            if (++digits > 4)
                return false;
            value = value * 16 + hexValue(*p);
            ++p;
        }
        // Catches an empty group, as in ":::" or ":1".
        if (!digits)
            return false;
        if (!append(static_cast<uint8_t>(value >> 8)) || !append(static_cast<uint8_t>(value)))
            return false;
        anyItem = true;
        if (p == end)
            break;
        // Another character after the digits fails the text, so a zone suffix as in "fe80::1%eth0"
        // is not accepted.
        if (*p != ':')
            return false;
        // After "::" the text may end, as in "fe80::"; after a single ':' it may not, which is
        // tested below.
        if (end - p >= 2 && p[1] == ':') {
            if (compressed)
                return false;
            compressed = true;
            p += 2;
            continue;
        }
        ++p;
        if (p == end)
            return false;
    }
    int32_t total = headLength + tailLength;
    // "::" counts as two bytes: it must stand for at least one zero group.
    if (compressed ? total + 2 > 16 : total != 16)
        return false;
    std::memset(out, 0, 16);
    std::memcpy(out, head, static_cast<size_t>(headLength));
    // tail is aligned to the end of the address, whatever the length of the gap.
    std::memcpy(out + 16 - tailLength, tail, static_cast<size_t>(tailLength));
    return true;
}

bool allZero(const uint8_t* bytes, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

std::string dotted(const uint8_t* bytes)
{
    std::string text;
    for (int32_t i = 0; i < 4; ++i) {
        if (i)
            text += '.';
        text += std::to_string(bytes[i]);
    }
    return text;
}

} // namespace

bool IpAddress::parse(const char* text, bool bracketsRequired)
{
    reset();
    if (!text || !*text)
        return false;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    bool bracketed = *begin == '[' && end[-1] == ']' && end - begin >= 2;
    if (bracketsRequired == bracketed) {
        const char* bodyBegin = bracketed ? begin + 1 : begin;
        const char* bodyEnd = bracketed ? end - 1 : end;
        if (parseIPv6(bodyBegin, bodyEnd, bytes)) {
            kind = kIPv6;
            return true;
        }
    }
    reset();
    if (parseIPv4(begin, end, bytes)) {
        kind = kIPv4;
        return true;
    }
    reset();
    return false;
}

// The family decides how much is read, so address must point to a complete sockaddr_in or
// sockaddr_in6. Port and scope are not kept.
bool IpAddress::fromSocketAddress(const sockaddr* address)
{
    reset();
    if (!address)
        return false;
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(bytes, &v6->sin6_addr, 16);
        kind = kIPv6;
        return true;
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        std::memcpy(bytes, &v4->sin_addr, 4);
        kind = kIPv4;
        return true;
    }
    return false;
}

std::string IpAddress::format() const
{
    if (kind == kIPv4)
        return dotted(bytes);
    if (kind != kIPv6)
        return std::string();
    if (isUnspecified())
        return "[::]";
    if (isLoopback())
        return "[::1]";
    if (allZero(bytes, 10) && bytes[10] == 0xff && bytes[11] == 0xff)
        return "[::ffff:" + dotted(bytes + 12) + "]";
    if (allZero(bytes, 12))
        return "[::" + dotted(bytes + 12) + "]";
    static const char kHex[] = "0123456789abcdef";
    std::string text = "[";
    for (int32_t group = 0; group < 8; ++group) {
        if (group)
            text += ':';
        uint32_t value = (uint32_t(bytes[group * 2]) << 8) | bytes[group * 2 + 1];
        bool started = false;
        for (int32_t shift = 12; shift >= 0; shift -= 4) {
            uint32_t digit = (value >> shift) & 15;
            // Leading zeros are left out, but the last digit is written in any case: 0x0db8 gives
            // "db8" and 0 gives "0".
            if (digit || started || shift == 0) {
                text += kHex[digit];
                started = true;
            }
        }
    }
    return text + "]";
}

std::string IpAddress::formatCompressed() const
{
    std::string text = format();
    // The full form writes at least one digit per group, so a "::" in the text means that format
    // already chose a short form.
    if (kind != kIPv6 || text.find("::") != std::string::npos)
        return text;
    uint32_t groups[8];
    for (int32_t group = 0; group < 8; ++group)
        groups[group] = (uint32_t(bytes[group * 2]) << 8) | bytes[group * 2 + 1];
    // Starting at length 1 leaves single zero groups alone, and the strict comparison below keeps
    // the first of equal runs.
    int32_t bestStart = -1, bestLength = 1;
    for (int32_t start = 0; start < 8;) {
        int32_t end = start;
        while (end < 8 && groups[end] == 0)
            ++end;
        if (end - start > bestLength) {
            bestStart = start;
            bestLength = end - start;
        }
        // Jumps past a run just measured, or one group on if there was none, so the loop moves
        // forward each time.
        start = end == start ? start + 1 : end;
    }
    if (bestStart < 0)
        return text;
    static const char kHex[] = "0123456789abcdef";
    auto hex = [](uint32_t value) {
        std::string digits;
        for (int32_t shift = 12; shift >= 0; shift -= 4) {
            uint32_t digit = (value >> shift) & 15;
            if (digit || !digits.empty() || shift == 0)
                digits += kHex[digit];
        }
        return digits;
    };
    std::string compressed = "[";
    for (int32_t group = 0; group < 8; ++group) {
        // For 2001:db8:0:0:0:0:0:1 the run starts at 2 with length 5. group moves to 6 here and
        // the loop's step makes it 7.
        if (group == bestStart) {
            compressed += "::";
            group += bestLength - 1;
            continue;
        }
        // "::" already separates the group after the run, so that one gets no ':' of its own.
        if (group && group != bestStart + bestLength)
            compressed += ':';
        compressed += hex(groups[group]);
    }
    return compressed + "]";
}

bool IpAddress::isLoopback() const
{
    if (kind == kIPv4)
        return bytes[0] == 127 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
    return kind == kIPv6 && allZero(bytes, 15) && bytes[15] == 1;
}

// A record of kind none is not unspecified, though its bytes are all zero.
bool IpAddress::isUnspecified() const
{
    if (kind == kIPv4)
        return allZero(bytes, 4);
    return kind == kIPv6 && allZero(bytes, 16);
}

bool IpAddress::isLinkLocal() const
{
    if (kind == kIPv4)
        return bytes[0] == 169 && bytes[1] == 254;
    // The mask keeps the top two bits of the second byte, which makes ten fixed bits: fe80 to
    // febf.
    return kind == kIPv6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IpAddress::isPrivate() const
{
    if (isLinkLocal())
        return true;
    // Masking with 0xf0 takes 172.16 to 172.31.
    if (kind == kIPv4)
        return bytes[0] == 10 || (bytes[0] == 172 && (bytes[1] & 0xf0) == 16) || (bytes[0] == 192 && bytes[1] == 168);
    return kind == kIPv6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0xc0;
}

} // namespace tapestry

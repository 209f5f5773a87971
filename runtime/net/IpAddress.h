#pragma once

#include <cstdint>
#include <string>

struct sockaddr;

namespace tapestry {

// A numeric IP address: 16 bytes in network order (IPv4 uses the first 4) and its kind. A new record
// is all zero with kind none.
struct IpAddress {
    enum Kind : int32_t { kIPv4 = 1, kIPv6 = 2, kNone = 3 };

    uint8_t bytes[16] = {};
    int32_t kind = kNone;

    // IPv6 first, then IPv4; on failure the record is reset. With bracketsRequired an IPv6 address
    // must stand between '[' and ']'; without it brackets make the text fail. IPv4 is exactly four
    // decimal runs below 256 (leading zeros allowed, read as decimal), nothing before or after.
    bool parse(const char* text, bool bracketsRequired);
    bool parse(const std::string& text, bool bracketsRequired) { return parse(text.c_str(), bracketsRequired); }
    // AF_INET6 copies 16 bytes, AF_INET 4; other families fail.
    bool fromSocketAddress(const sockaddr* address);
    void reset() { *this = IpAddress(); }

    // IPv4 dotted; IPv6 in brackets: "[::]", "[::1]", "[::ffff:a.b.c.d]" (mapped), "[::a.b.c.d]"
    // (compatible), otherwise eight lower-case groups without leading zeros, never shortened. Empty
    // for kind none.
    std::string format() const;
    // As format, but the longest run of two or more zero groups (the first of equal runs) is written
    // "::": "[2001:db8::1]".
    std::string formatCompressed() const;

    // IPv4 127.0.0.1 exactly (not the whole 127/8) or IPv6 ::1.
    bool isLoopback() const;
    bool isUnspecified() const;
    // 169.254/16 or fe80::/10.
    bool isLinkLocal() const;
    // Link-local, 10/8, 172.16/12, 192.168/16 or fec0::/10.
    bool isPrivate() const;
};

} // namespace tapestry

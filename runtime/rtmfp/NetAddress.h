#pragma once

#include "runtime/rtmfp/IndexedList.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// An IPv4 or IPv6 socket address in the flow library's BSD layout (byte 0 length 16 or 28, byte 1
// family, bytes 2-3 the port in network order; IPv4: bytes 4-7 the address; IPv6: bytes 4-7 flow
// information, 8-23 the address, 24-27 scope) with the protocol's address origin (0 unknown,
// 1 local, 2 observed by the far end, 3 relay).
class NetAddress : public RefCountedObject {
public:
    static constexpr uint8_t kIPv4 = 2;
    static constexpr uint8_t kIPv6 = 30;
    static constexpr uint32_t kStorage = 28;
    // The size toString needs.
    static constexpr uint32_t kTextSize = 48;

    NetAddress() = default;

    // Copies 16 or 28 bytes by the family byte; fails for null or another family.
    bool assign(const uint8_t* sockaddr);
    // Copies the socket address, not the origin.
    bool copyFrom(const NetAddress* other);
    // Fails without a family or when *inOutLength is too small; sets it to 16 or 28.
    bool copyOut(uint8_t* destination, uint32_t* inOutLength) const;
    const uint8_t* storage() const { return m_storage; }

    uint8_t family() const { return m_storage[1]; }
    uint32_t sockaddrLength() const;
    uint32_t addressLength() const;
    const uint8_t* addressBytes() const;
    uint16_t port() const;
    bool setPort(uint16_t port);
    // Keeps the port; with convert also the address (IPv4-mapped IPv6 either way). Unchanged on failure.
    bool setFamily(uint8_t family, bool convert);
    bool canConvertTo(uint8_t family) const;
    int32_t origin() const { return m_origin; }
    void setOrigin(int32_t origin) { m_origin = origin & 3; }

    // Same family, port and address bytes; flow information and scope are ignored.
    bool equals(const NetAddress* other) const;
    uint32_t hash() const;

    // The wire encoding: flags (bit 7 IPv6, bits 1-0 origin), address, port; 7 or 19 bytes. Without a
    // family, 7 zero bytes.
    uint32_t encode(uint8_t* out) const;
    // Bytes consumed, 0 on failure. A null end allows 19 bytes.
    uint32_t decode(const uint8_t* bytes, const uint8_t* end);
    // NUL-terminated text into kTextSize bytes; its length, 0 without a family.
    uint32_t toString(char* out, bool addressOnly) const;

private:
    bool isMapped() const;

    uint8_t m_storage[kStorage] = {};
    int32_t m_origin = 0;
};

// Dotted decimal without leading zeros; the length written (at most 15, NUL-terminated).
uint32_t formatIPv4(const uint8_t* address, char* out);
// A new list holding a NetAddress for every non-null IPv4 or IPv6 entry; null for a null array with
// a count.
IndexedList* makeNetAddressList(const uint8_t* const* sockaddrs, uint32_t count);
// Address hash order and equality, for sorted sets of addresses.
bool netAddressHashLess(const void* a, const void* b);
bool netAddressEquals(const void* a, const void* b);
// The 16-bit one's-complement checksum of big-endian words; a last odd byte counts as a low byte.
uint16_t internetChecksum(const uint8_t* bytes, uint32_t length);

} // namespace tapestry

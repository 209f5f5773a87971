#pragma once

#include <cstdint>
#include <string>

struct addrinfo;

namespace tapestry {

// A socket address as the system stores it (at most 128 bytes), with a valid flag.
class SocketAddress {
public:
    static constexpr int32_t kCapacity = 128;

    SocketAddress() = default;
    virtual ~SocketAddress() = default;
    SocketAddress(const SocketAddress&) = default;
    SocketAddress& operator=(const SocketAddress&) = default;

    // The text form is formatSocketAddress's; this platform answers a placeholder here.
    virtual std::string toString() const { return "<address>"; }
    virtual bool isValid() const { return m_valid; }

    // Copies a raw address; longer than 128 bytes leaves the address invalid.
    void setBytes(const void* bytes, int32_t length);
    // The wildcard address of AF_INET or AF_INET6; other families leave it invalid.
    void setAny(int32_t family);
    // For a valid IPv4 or IPv6 address.
    void setPort(int32_t port);
    void clear();
    // Copies a valid source and sets the port.
    static bool initFromRecord(SocketAddress& destination, const SocketAddress& source, int32_t port);
    // Two invalid addresses are equal; otherwise family, address and port must match.
    static bool equals(const SocketAddress& a, const SocketAddress& b);
    static bool equalsIgnoringPort(const SocketAddress& a, const SocketAddress& b);

    int32_t family() const;
    int32_t port() const;
    const void* bytes() const { return m_storage; }
    int32_t length() const { return m_length; }

private:
    bool m_valid = false;
    alignas(8) uint8_t m_storage[kCapacity] {};
    int32_t m_length = 0;
};

// getaddrinfo of host and port (as decimal text) for a stream (TCP) or datagram (UDP) socket. A host
// in "[...]" is passed without the brackets; an opening bracket without the closing one gives EAI_FAIL.
// Returns the getaddrinfo code; free the list with freeAddressInfo.
int resolveHost(const char* host, int32_t port, int flags, addrinfo** list, bool stream);
void freeAddressInfo(addrinfo* list);

// Owns one getaddrinfo list.
struct AddressInfoHolder {
    AddressInfoHolder() = default;
    ~AddressInfoHolder() { freeAddressInfo(list); }
    AddressInfoHolder(const AddressInfoHolder&) = delete;
    AddressInfoHolder& operator=(const AddressInfoHolder&) = delete;
    addrinfo* list = nullptr;
};
// Replaces the holder's list by the passive lookup's; its first entry or null.
addrinfo* resolveAddress(AddressInfoHolder& holder, const char* host, int32_t port, int extraFlags, int family,
    int socketType, int protocol);

// The numeric text, port and family of an IPv4 or IPv6 address (others: empty text, port 0).
bool formatSocketAddress(const SocketAddress& address, std::string* text, int32_t* port, int32_t* family);
bool localAddressOf(int fd, std::string* text, int32_t* port, int32_t* family);
bool remoteAddressOf(int fd, std::string* text, int32_t* port, int32_t* family);

// A new socket (AF_INET6 first for family 0, then the family) with SIGPIPE kept from ending the
// process; -1 on failure.
int createSocket(int family, int type, int protocol);
void setNoSigPipe(int fd);

} // namespace tapestry

/*
 * Holds IPv4 and IPv6 socket addresses in the system's raw form, with the lookups, text conversion
 * and socket creation around them. The family is read out of the stored bytes, and the port
 * accessors, comparison and formatting branch on it, so an invalid address acts as AF_UNSPEC in
 * all of them. Lookups yield getaddrinfo lists that the caller or an AddressInfoHolder must free.
 * The local and remote address queries share one helper, which copies the system's answer into an
 * address and formats it.
 */
#include "runtime/foundation/platform/SocketAddress.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tapestry {

void SocketAddress::clear()
{
    m_valid = false;
    std::memset(m_storage, 0, sizeof(m_storage));
    m_length = 0;
}

void SocketAddress::setBytes(const void* bytes, int32_t length)
{
    clear();
    // The address is already cleared, so a refused length leaves it invalid instead of keeping the
    // former value. For the same reason bytes must not point into this object's own storage.
    if (length < 0 || length > kCapacity)
        return;
    std::memcpy(m_storage, bytes, static_cast<size_t>(length));
    m_length = length;
    m_valid = true;
}

void SocketAddress::setAny(int32_t family)
{
    clear();
    if (family == AF_INET6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(m_storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_any;
        m_length = sizeof(sockaddr_in6);
        m_valid = true;
    } else if (family == AF_INET) {
        auto* address = reinterpret_cast<sockaddr_in*>(m_storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_ANY);
        m_length = sizeof(sockaddr_in);
        m_valid = true;
    }
}

int32_t SocketAddress::family() const
{
    return m_valid ? reinterpret_cast<const sockaddr*>(m_storage)->sa_family : AF_UNSPEC;
}

void SocketAddress::setPort(int32_t port)
{
    // The port is stored in network byte order, and the cast keeps its low 16 bits: 65616 is
    // stored as 80. An address of another family is left unchanged.
    if (family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(m_storage)->sin6_port = htons(static_cast<uint16_t>(port));
    else if (family() == AF_INET)
        reinterpret_cast<sockaddr_in*>(m_storage)->sin_port = htons(static_cast<uint16_t>(port));
}

int32_t SocketAddress::port() const
{
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(m_storage)->sin6_port);
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(m_storage)->sin_port);
    return 0;
}

bool SocketAddress::initFromRecord(SocketAddress& destination, const SocketAddress& source, int32_t port)
{
    // A refusal comes before the destination is touched, so it keeps its former value.
    if (!source.isValid() || source.m_length > kCapacity)
        return false;
    destination.setBytes(source.m_storage, source.m_length);
    destination.setPort(port);
    return true;
}

bool SocketAddress::equals(const SocketAddress& a, const SocketAddress& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (a.family() != b.family())
        return false;
    if (a.family() == AF_INET) {
        auto* x = reinterpret_cast<const sockaddr_in*>(a.m_storage);
        auto* y = reinterpret_cast<const sockaddr_in*>(b.m_storage);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a.family() == AF_INET6) {
        auto* x = reinterpret_cast<const sockaddr_in6*>(a.m_storage);
        auto* y = reinterpret_cast<const sockaddr_in6*>(b.m_storage);
        // The scope id counts because the same link-local address on two interfaces names two
        // different endpoints. The flow information is not compared.
        return x->sin6_port == y->sin6_port && !std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr))
            && x->sin6_scope_id == y->sin6_scope_id;
    }
    // Two valid addresses of some other shared family are unequal even when their bytes match.
    return false;
}

bool SocketAddress::equalsIgnoringPort(const SocketAddress& a, const SocketAddress& b)
{
    // Copies are compared, so the ports can be zeroed without changing the caller's addresses.
    SocketAddress x = a;
    SocketAddress y = b;
    x.setPort(0);
    y.setPort(0);
    return equals(x, y);
}

int resolveHost(const char* host, int32_t port, int flags, addrinfo** list, bool stream)
{
    if (!list)
        return EAI_FAIL;
    *list = nullptr;
    std::string name = host ? host : "";
    if (!name.empty() && name.front() == '[') {
        // A lone "[" fails here as well, since it is also the last character.
        if (name.back() != ']')
            return EAI_FAIL;
        // For "[::1]", 5 characters long, this keeps 3 from index 1: "::1".
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints {};
    hints.ai_flags = flags;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = stream ? IPPROTO_TCP : IPPROTO_UDP;
    std::string service = std::to_string(port);
    return getaddrinfo(name.c_str(), service.c_str(), &hints, list);
}

void freeAddressInfo(addrinfo* list)
{
    if (list)
        freeaddrinfo(list);
}

addrinfo* resolveAddress(
    AddressInfoHolder& holder, const char* host, int32_t port, int extraFlags, int family, int socketType, int protocol)
{
    // Entries of the holder's former list dangle from here on, even if the new lookup fails.
    freeAddressInfo(holder.list);
    holder.list = nullptr;
    addrinfo hints {};
    // AI_PASSIVE matters only for a null host: the lookup then gives the wildcard address, suited
    // to bind.
    hints.ai_flags = extraFlags | AI_PASSIVE;
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    hints.ai_protocol = protocol;
    std::string service = std::to_string(port);
    if (getaddrinfo(host, service.c_str(), &hints, &holder.list) != 0) {
        // Leaves nothing for the holder's destructor to free after a failed lookup.
        holder.list = nullptr;
        return nullptr;
    }
    return holder.list;
}

bool formatSocketAddress(const SocketAddress& address, std::string* text, int32_t* port, int32_t* family)
{
    text->clear();
    *port = 0;
    *family = 0;
    // The longest IPv6 text takes 46 bytes with its terminator, so inet_ntop has room enough.
    char buffer[64] = {};
    if (address.family() == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address.bytes())->sin_addr, buffer, sizeof(buffer));
    } else if (address.family() == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address.bytes())->sin6_addr, buffer, sizeof(buffer));
    } else {
        // This still counts as success, so a caller must look at the family or the text to learn
        // that there is no address.
        return true;
    }
    *text = buffer;
    *port = address.port();
    *family = address.family();
    return true;
}

namespace {

bool addressOf(int fd, bool local, std::string* text, int32_t* port, int32_t* family)
{
    if (fd == -1)
        return false;
    sockaddr_storage storage {};
    // Offers room for the larger of the two handled families; the call replaces it by the
    // address's real length, which setBytes then copies.
    socklen_t length = sizeof(sockaddr_in6);
    auto* raw = reinterpret_cast<sockaddr*>(&storage);
    if ((local ? getsockname(fd, raw, &length) : getpeername(fd, raw, &length)) != 0)
        return false;
    SocketAddress address;
    address.setBytes(&storage, static_cast<int32_t>(length));
    return formatSocketAddress(address, text, port, family);
}

} // namespace

bool localAddressOf(int fd, std::string* text, int32_t* port, int32_t* family)
{
    return addressOf(fd, true, text, port, family);
}

bool remoteAddressOf(int fd, std::string* text, int32_t* port, int32_t* family)
{
    return addressOf(fd, false, text, port, family);
}

// The ignored signal applies to the whole process, not just to fd; a write to a closed peer then
// fails with EPIPE instead.
void setNoSigPipe(int fd)
{
    if (fd == -1)
        return;
    // This system has no per-socket switch: a write to a closed peer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

int createSocket(int family, int type, int protocol)
{
    int fd = -1;
    if (family == AF_UNSPEC)
        fd = socket(AF_INET6, type | SOCK_CLOEXEC, protocol);
    // A named family gets here with fd still -1, so this one call serves both that case and the
    // fall back from IPv6 to IPv4.
    if (fd == -1)
        fd = socket(family == AF_UNSPEC ? AF_INET : family, type | SOCK_CLOEXEC, protocol);
    setNoSigPipe(fd);
    return fd;
}

} // namespace tapestry

#include "runtime/rtmfp/NetAddress.h"

#include "runtime/rtmfp/DataBuffer.h"

#include <cstdio>
#include <cstring>

namespace tapestry {

namespace {

const uint8_t kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };

uint32_t lengthFor(uint8_t family) { return family == NetAddress::kIPv4 ? 16 : family == NetAddress::kIPv6 ? 28 : 0; }

} // namespace

bool NetAddress::assign(const uint8_t* sockaddr)
{
    if (!sockaddr)
        return false;
    uint32_t length = lengthFor(sockaddr[1]);
    if (!length)
        return false;
    std::memset(m_storage, 0, sizeof m_storage);
    std::memcpy(m_storage, sockaddr, length);
    m_storage[0] = static_cast<uint8_t>(length);
    return true;
}

bool NetAddress::copyFrom(const NetAddress* other)
{
    if (!other || !lengthFor(other->family()))
        return false;
    std::memcpy(m_storage, other->m_storage, sizeof m_storage);
    return true;
}

bool NetAddress::copyOut(uint8_t* destination, uint32_t* inOutLength) const
{
    uint32_t length = sockaddrLength();
    if (!length || !destination || (inOutLength && *inOutLength < length))
        return false;
    std::memcpy(destination, m_storage, length);
    if (inOutLength)
        *inOutLength = length;
    return true;
}

uint32_t NetAddress::sockaddrLength() const { return lengthFor(family()); }

uint32_t NetAddress::addressLength() const { return family() == kIPv4 ? 4 : family() == kIPv6 ? 16 : 0; }

const uint8_t* NetAddress::addressBytes() const
{
    return family() == kIPv4 ? m_storage + 4 : family() == kIPv6 ? m_storage + 8 : nullptr;
}

uint16_t NetAddress::port() const
{
    if (!sockaddrLength())
        return 0;
    return static_cast<uint16_t>(m_storage[2] << 8 | m_storage[3]);
}

bool NetAddress::setPort(uint16_t port)
{
    if (!sockaddrLength())
        return false;
    m_storage[2] = static_cast<uint8_t>(port >> 8);
    m_storage[3] = static_cast<uint8_t>(port);
    return true;
}

bool NetAddress::isMapped() const { return family() == kIPv6 && std::memcmp(m_storage + 8, kMappedPrefix, 12) == 0; }

bool NetAddress::canConvertTo(uint8_t target) const
{
    if (target == family())
        return true;
    if (family() == kIPv4 && target == kIPv6)
        return true;
    return target == kIPv4 && isMapped();
}

bool NetAddress::setFamily(uint8_t target, bool convert)
{
    if (target == family())
        return true;
    if (!lengthFor(target))
        return false;
    if (convert && !canConvertTo(target))
        return false;
    uint8_t address[16] = {};
    bool keep = convert && lengthFor(family());
    if (keep) {
        if (family() == kIPv4) {
            std::memcpy(address, kMappedPrefix, 12);
            std::memcpy(address + 12, m_storage + 4, 4);
        } else {
            std::memcpy(address, m_storage + 20, 4);
        }
    }
    uint8_t portBytes[2] = { m_storage[2], m_storage[3] };
    std::memset(m_storage, 0, sizeof m_storage);
    m_storage[0] = static_cast<uint8_t>(lengthFor(target));
    m_storage[1] = target;
    m_storage[2] = portBytes[0];
    m_storage[3] = portBytes[1];
    if (keep)
        std::memcpy(target == kIPv4 ? m_storage + 4 : m_storage + 8, address, target == kIPv4 ? 4 : 16);
    return true;
}

bool NetAddress::equals(const NetAddress* other) const
{
    if (!other || other->family() != family() || other->port() != port())
        return false;
    uint32_t n = addressLength();
    return n == 0 || std::memcmp(addressBytes(), other->addressBytes(), n) == 0;
}

uint32_t NetAddress::hash() const
{
    uint8_t image[kStorage] = {};
    uint32_t length = sockaddrLength();
    image[1] = family();
    image[2] = m_storage[2];
    image[3] = m_storage[3];
    if (uint32_t n = addressLength())
        std::memcpy(image + (family() == kIPv4 ? 4 : 8), addressBytes(), n);
    return hashBytes(image, length ? length : 16);
}

uint32_t NetAddress::encode(uint8_t* out) const
{
    uint32_t n = addressLength();
    if (!n) {
        std::memset(out, 0, 7);
        return 7;
    }
    out[0] = static_cast<uint8_t>((family() == kIPv6 ? 0x80 : 0) | (m_origin & 3));
    std::memcpy(out + 1, addressBytes(), n);
    out[1 + n] = m_storage[2];
    out[2 + n] = m_storage[3];
    return n + 3;
}

uint32_t NetAddress::decode(const uint8_t* bytes, const uint8_t* end)
{
    if (!bytes)
        return 0;
    if (!end)
        end = bytes + 19;
    if (end <= bytes)
        return 0;
    uint8_t flags = bytes[0];
    bool v6 = flags & 0x80;
    uint32_t n = v6 ? 16 : 4;
    if (static_cast<size_t>(end - bytes) < n + 3)
        return 0;
    uint8_t target = v6 ? kIPv6 : kIPv4;
    std::memset(m_storage, 0, sizeof m_storage);
    m_storage[0] = static_cast<uint8_t>(lengthFor(target));
    m_storage[1] = target;
    std::memcpy(v6 ? m_storage + 8 : m_storage + 4, bytes + 1, n);
    m_storage[2] = bytes[1 + n];
    m_storage[3] = bytes[2 + n];
    m_origin = flags & 3;
    return n + 3;
}

uint32_t formatIPv4(const uint8_t* address, char* out)
{
    int n = std::snprintf(out, 16, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

uint32_t NetAddress::toString(char* out, bool addressOnly) const
{
    if (!out)
        return 0;
    out[0] = 0;
    const uint8_t* a = addressBytes();
    if (!a)
        return 0;
    char text[kTextSize];
    uint32_t at = 0;
    auto put = [&](const char* s) {
        size_t n = std::strlen(s);
        std::memcpy(text + at, s, n);
        at += static_cast<uint32_t>(n);
    };
    char part[16];
    if (family() == kIPv4) {
        formatIPv4(a, part);
        put(part);
    } else {
        uint16_t groups[8];
        for (int i = 0; i < 8; ++i)
            groups[i] = static_cast<uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
        int runStart = -1, runLength = 0;
        for (int i = 0; i < 8;) {
            if (groups[i]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < 8 && !groups[j])
                ++j;
            if (j - i > runLength) {
                runStart = i;
                runLength = j - i;
            }
            i = j;
        }
        if (runLength < 2)
            runStart = -1;
        if (!addressOnly)
            put("[");
        if (runStart == 0 && (runLength == 6 || (runLength == 5 && groups[5] == 0xFFFF))) {
            put(runLength == 6 ? "::" : "::ffff:");
            formatIPv4(a + 12, part);
            put(part);
        } else {
            for (int i = 0; i < 8; ++i) {
                if (i == runStart) {
                    put("::");
                    i += runLength - 1;
                    continue;
                }
                if (i > 0 && i != runStart + runLength)
                    put(":");
                std::snprintf(part, sizeof part, "%x", groups[i]);
                put(part);
            }
        }
        if (!addressOnly)
            put("]");
    }
    if (!addressOnly) {
        std::snprintf(part, sizeof part, ":%u", port());
        put(part);
    }
    text[at] = 0;
    std::memcpy(out, text, at + 1);
    return at;
}

IndexedList* makeNetAddressList(const uint8_t* const* sockaddrs, uint32_t count)
{
    if (!sockaddrs && count)
        return nullptr;
    auto* list = new IndexedList(retainCallback, releaseCallback);
    for (uint32_t i = 0; i < count; ++i) {
        if (!sockaddrs[i])
            continue;
        auto* address = new NetAddress;
        if (address->assign(sockaddrs[i]))
            list->append(address);
        releaseObject(address);
    }
    return list;
}

bool netAddressHashLess(const void* a, const void* b)
{
    return static_cast<const NetAddress*>(a)->hash() < static_cast<const NetAddress*>(b)->hash();
}

bool netAddressEquals(const void* a, const void* b)
{
    return static_cast<const NetAddress*>(a)->equals(static_cast<const NetAddress*>(b));
}

uint16_t internetChecksum(const uint8_t* bytes, uint32_t length)
{
    // Wider than the 16-bit words need, so that no length can overflow it before the folds.
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += static_cast<uint64_t>(bytes[i] << 8 | bytes[i + 1]);
    if (i < length)
        sum += bytes[i];
    while (sum >> 16)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<uint16_t>(~sum);
}

} // namespace tapestry

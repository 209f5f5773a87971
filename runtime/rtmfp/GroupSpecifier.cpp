/*
 * Reads the text of a group specifier into a ParsedGroupSpecifier record, then derives group ids
 * and password checks from such records. parse turns the hexadecimal text into bytes and walks the
 * options, the first marker separating those that name the group from those that merely accompany
 * it. groupIdOf hashes the text up to the canonicalLength that parse found, so it needs the same
 * text. Multicast address options become counted IpMulticastAddress objects, which the record
 * holds until clear.
 */
#include "runtime/rtmfp/GroupSpecifier.h"

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/FlowCrypto.h"
#include "runtime/rtmfp/Vlu.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tapestry {

namespace {

constexpr uint32_t kMinPort = 1024;

// Types as readOption reports them. parse passes over a type not listed here, so an unknown option
// does not fail the text.
enum OptionType : uint64_t {
    kRouting = 0x00,
    kMulticast = 0x01,
    kObjectReplication = 0x02,
    kPosting = 0x03,
    kPublishHash = 0x05,
    kPostingHash = 0x07,
    kMulticastAddress = 0x0a,
    kBootstrapPeer = 0x0b,
    kServerChannel = 0x0c,
    kPeerToPeerDisabled = 0x0d,
    kPublishPassword = 0x15,
    kPostingPassword = 0x17,
    kMemberUpdates = 0x1b,
    kStreamDescriptor = 0x21,
    kVersion = 0x7f,
};

// A socket address in the library's layout from raw address bytes and a port.
NetAddress* makeAddress(uint8_t family, const uint8_t* address, uint16_t port)
{
    // Bytes not written below stay zero. Port 5000 (0x1388) is stored as 0x13, 0x88; IPv4 bytes
    // start at offset 4, IPv6 bytes at offset 8.
    uint8_t storage[NetAddress::kStorage] = {};
    storage[1] = family;
    storage[2] = static_cast<uint8_t>(port >> 8);
    storage[3] = static_cast<uint8_t>(port);
    std::memcpy(family == NetAddress::kIPv4 ? storage + 4 : storage + 8, address, family == NetAddress::kIPv4 ? 4 : 16);
    auto* result = new NetAddress();
    result->assign(storage);
    return result;
}

// Family, then address bytes, then port; a missing address first.
int compareAddresses(const NetAddress* a, const NetAddress* b)
{
    if (!a || !b)
        return a ? 1 : b ? -1 : 0;
    if (a->family() != b->family())
        return a->family() < b->family() ? -1 : 1;
    if (int c = std::memcmp(a->addressBytes(), b->addressBytes(), a->addressLength()))
        return c < 0 ? -1 : 1;
    return a->port() == b->port() ? 0 : a->port() < b->port() ? -1 : 1;
}

ParsedGroupSpecifier::Bytes bytesOf(const uint8_t* value, uint32_t length)
{
    return ParsedGroupSpecifier::Bytes(value, value + length);
}

} // namespace

IpMulticastAddress::~IpMulticastAddress()
{
    releaseObject(m_groupAddress);
    releaseObject(m_sourceAddress);
}

IpMulticastAddress* IpMulticastAddress::parse(const uint8_t* value, uint32_t length)
{
    if (!value)
        return nullptr;
    uint8_t family;
    uint32_t addressLength;
    // The length alone picks the layout and so keeps the reads below inside the value. With 10
    // bytes, 0 to 3 are the group, 4 and 5 the port, 6 to 9 the source; with 34, the port is at 16
    // and the source at 18.
    switch (length) {
    case 6:
    case 10:
        family = NetAddress::kIPv4;
        addressLength = 4;
        break;
    case 18:
    case 34:
        family = NetAddress::kIPv6;
        addressLength = 16;
        break;
    default:
        return nullptr;
    }
    auto port = static_cast<uint16_t>(value[addressLength] << 8 | value[addressLength + 1]);
    if (port < kMinPort)
        return nullptr;
    auto* result = new IpMulticastAddress();
    result->m_groupAddress = makeAddress(family, value, port);
    if (length > addressLength + 2)
        result->m_sourceAddress = makeAddress(family, value + addressLength + 2, 0);
    return result;
}

bool IpMulticastAddress::less(const IpMulticastAddress* a, const IpMulticastAddress* b)
{
    int c = compareAddresses(a->m_groupAddress, b->m_groupAddress);
    return c ? c < 0 : compareAddresses(a->m_sourceAddress, b->m_sourceAddress) < 0;
}

bool IpMulticastAddress::equals(const IpMulticastAddress* a, const IpMulticastAddress* b)
{
    return !compareAddresses(a->m_groupAddress, b->m_groupAddress)
        && !compareAddresses(a->m_sourceAddress, b->m_sourceAddress);
}

ParsedGroupSpecifier::~ParsedGroupSpecifier() { clear(); }

// The vector holds plain pointers, so the references must be released before it is emptied.
// Version goes back to 1, which also stands for a text without a version option.
void ParsedGroupSpecifier::clear()
{
    for (IpMulticastAddress* address : multicastAddresses)
        releaseObject(address);
    multicastAddresses.clear();
    canonicalLength = 0;
    version = 1;
    routingEnabled = multicastEnabled = objectReplicationEnabled = postingEnabled = false;
    serverChannelEnabled = peerToPeerDisabled = ipMulticastMemberUpdatesEnabled = false;
    publishSalt.reset();
    publishDigest.reset();
    postingSalt.reset();
    postingDigest.reset();
    publishPassword.reset();
    postingPassword.reset();
    bootstrapPeers.clear();
    streamDescriptors.clear();
}

bool ParsedGroupSpecifier::parse(std::string_view text)
{
    clear();
    if (text.size() < 2 || text[0] != 'G' || text[1] != ':' || text.size() > UINT32_MAX)
        return false;
    // appendFromHex takes a null-terminated string, which a string_view need not be. An embedded
    // zero character would end the copy early and hide what follows, hence the check.
    std::string digits(text.substr(2));
    if (digits.find('\0') != std::string::npos)
        return false;
    DataBuffer bytes;
    if (!digits.empty() && !bytes.appendFromHex(digits.c_str()))
        return false;

    const uint8_t* start = bytes.data();
    const uint8_t* end = start + bytes.length();
    const uint8_t* p = start;
    bool beforeMarker = true;
    canonicalLength = static_cast<uint32_t>(text.size());
    auto fail = [this] {
        clear();
        return false;
    };
    while (p < end) {
        // readOption advances p, so the start of the option is kept for the marker case.
        const uint8_t* at = p;
        uint64_t type = 0;
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        OptionRead read = readOption(p, end, &type, &value, &length);
        if (read == OptionRead::kMalformed)
            return fail();
        if (read == OptionRead::kMarker) {
            // Each byte is two characters of text and the prefix adds two: a first marker at byte
            // 5 gives 2 + 2 * 5 = 12. Later markers change nothing.
            if (beforeMarker)
                canonicalLength = 2 + 2 * static_cast<uint32_t>(at - start);
            beforeMarker = false;
            continue;
        }
        // What counts wherever it stands.
        switch (type) {
        case kMulticastAddress:
            if (IpMulticastAddress* address = IpMulticastAddress::parse(value, length))
                multicastAddresses.push_back(address);
            else
                return fail();
            continue;
        case kBootstrapPeer:
            if (length == 32)
                bootstrapPeers.insert(bytesOf(value, length));
            continue;
        // A repeated password option replaces the earlier one, while repeated multicast addresses
        // are all kept.
        case kPublishPassword:
            publishPassword = bytesOf(value, length);
            continue;
        case kPostingPassword:
            postingPassword = bytesOf(value, length);
            continue;
        default:
            break;
        }
        // groupIdOf covers only the text before the marker, so options that define the group are
        // skipped after it; otherwise two texts with one id could describe different groups.
        if (!beforeMarker)
            continue;
        switch (type) {
        case kRouting:
            routingEnabled = true;
            break;
        case kMulticast:
            multicastEnabled = true;
            break;
        case kObjectReplication:
            objectReplicationEnabled = true;
            break;
        case kPosting:
            postingEnabled = true;
            break;
        case kServerChannel:
            serverChannelEnabled = true;
            break;
        case kPeerToPeerDisabled:
            peerToPeerDisabled = true;
            break;
        case kMemberUpdates:
            ipMulticastMemberUpdatesEnabled = true;
            break;
        case kPublishHash:
        case kPostingHash: {
            if (length < kDigestSize)
                return fail();
            auto& salt = type == kPublishHash ? publishSalt : postingSalt;
            auto& digest = type == kPublishHash ? publishDigest : postingDigest;
            // A 40-byte value gives 8 bytes of salt and 32 of digest; one of exactly 32 gives a
            // salt that is present but empty.
            salt = bytesOf(value, length - kDigestSize);
            digest = bytesOf(value + length - kDigestSize, kDigestSize);
            break;
        }
        case kStreamDescriptor:
            streamDescriptors.insert(bytesOf(value, length));
            break;
        case kVersion: {
            uint64_t v = 0;
            // Versions 0, 1 and 2 pass, and the last one before the marker wins.
            if (!decodeVlu(value, &v, value + length) || v > kMaxVersion)
                return fail();
            version = v;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool checkGroupPassword(bool enabled, const std::optional<ParsedGroupSpecifier::Bytes>& salt,
    const std::optional<ParsedGroupSpecifier::Bytes>& digest,
    const std::optional<ParsedGroupSpecifier::Bytes>& password)
{
    if (!enabled)
        return false;
    if (!digest)
        return true;
    // parse sets salt and digest together, but a caller may pass other values. The size test also
    // keeps the final comparison within the digest.
    if (!salt || !password || digest->size() != ParsedGroupSpecifier::kDigestSize)
        return false;
    Sha256Context context;
    uint8_t computed[ParsedGroupSpecifier::kDigestSize];
    // Two updates hash the same as both parts joined in one buffer. A password that is present but
    // empty leaves the salt alone to be hashed.
    if (!context.update(salt->data(), static_cast<uint32_t>(salt->size()))
        || !context.update(password->data(), static_cast<uint32_t>(password->size())) || !context.finish(computed))
        return false;
    return std::equal(computed, computed + sizeof computed, digest->begin());
}

int32_t groupSpecifierKind(std::string_view text)
{
    ParsedGroupSpecifier parsed;
    if (!parsed.parse(text))
        return 0;
    return parsed.peerToPeerDisabled ? 2 : 1;
}

bool groupIdOf(std::string_view text, const ParsedGroupSpecifier& parsed, uint8_t out[32])
{
    // The hash runs over characters, not decoded bytes, so the same digits in the other letter
    // case parse alike but give a different id. The minimum keeps the read inside text if the
    // record came from a longer one.
    uint32_t length = std::min<uint32_t>(parsed.canonicalLength, static_cast<uint32_t>(text.size()));
    if (!sha256Digest(text.data(), length, out))
        return false;
    if (parsed.version != 2)
        return true;
    // The first hash is copied so that the second does not read and write one buffer.
    uint8_t h[32];
    std::memcpy(h, out, sizeof h);
    return sha256Digest(h, sizeof h, out);
}

} // namespace tapestry

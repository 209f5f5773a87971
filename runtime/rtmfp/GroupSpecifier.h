#pragma once

#include "runtime/rtmfp/NetAddress.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace tapestry {

class Group;

// An IP multicast group a specifier names (option 0x0a): the group address with its port, an
// optional source address (port 0), the group it serves, its handle in the manager's list and the
// socket the host opened for it (-1 while none).
class IpMulticastAddress : public RefCountedObject {
public:
    ~IpMulticastAddress() override;

    // Reads an option 0x0a value: 6 bytes IPv4 address and port (network order), 10 the same and an
    // IPv4 source, 18 IPv6 address and port, 34 the same and an IPv6 source. Null for any other
    // length or a port below 1024.
    static IpMulticastAddress* parse(const uint8_t* value, uint32_t length);

    NetAddress* groupAddress() const { return m_groupAddress; }
    NetAddress* sourceAddress() const { return m_sourceAddress; }
    Group* group() const { return m_group; }
    void setGroup(Group* group) { m_group = group; }
    int32_t listHandle() const { return m_listHandle; }
    void setListHandle(int32_t handle) { m_listHandle = handle; }
    int32_t socketId() const { return m_socketId; }
    void setSocketId(int32_t id) { m_socketId = id; }

    // The order of sorted sets: by group address, then by source address (none first).
    static bool less(const IpMulticastAddress* a, const IpMulticastAddress* b);
    static bool equals(const IpMulticastAddress* a, const IpMulticastAddress* b);

private:
    IpMulticastAddress() = default;

    NetAddress* m_groupAddress = nullptr;
    NetAddress* m_sourceAddress = nullptr;
    Group* m_group = nullptr;
    int32_t m_listHandle = -1;
    int32_t m_socketId = -1;
};

// What a group specifier text says: "G:" and the hexadecimal form of an option list whose first
// marker (an empty option) ends the part that names the group; the addresses, bootstrap peers and
// passwords may follow it.
class ParsedGroupSpecifier {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint32_t kDigestSize = 32;
    static constexpr uint64_t kMaxVersion = 2;

    ParsedGroupSpecifier() = default;
    ParsedGroupSpecifier(const ParsedGroupSpecifier&) = delete;
    ParsedGroupSpecifier& operator=(const ParsedGroupSpecifier&) = delete;
    ~ParsedGroupSpecifier();

    // Clears the record and reads the text into it. Fails, leaving the record clear, when the text
    // does not begin with "G:", the rest is not pairs of hexadecimal digits (either case), an option
    // is malformed, a version above 2 or a password hash shorter than its digest comes before the
    // marker, or a multicast address record cannot be read.
    bool parse(std::string_view text);
    void clear();

    // Characters of the text that name the group: "G:" and the options before the marker, or the
    // whole text without a marker.
    uint32_t canonicalLength = 0;
    uint64_t version = 1;
    bool routingEnabled = false;
    bool multicastEnabled = false;
    bool objectReplicationEnabled = false;
    bool postingEnabled = false;
    bool serverChannelEnabled = false;
    bool peerToPeerDisabled = false;
    bool ipMulticastMemberUpdatesEnabled = false;
    // Options 0x05 and 0x07: the salt (all but the last 32 bytes) and the digest.
    std::optional<Bytes> publishSalt, publishDigest;
    std::optional<Bytes> postingSalt, postingDigest;
    // Options 0x15 and 0x17: the passwords themselves.
    std::optional<Bytes> publishPassword, postingPassword;
    // Retained; in the text's order.
    std::vector<IpMulticastAddress*> multicastAddresses;
    // Option 0x0b values of 32 bytes (a peer ID); other lengths name no peer and are left out.
    std::set<Bytes> bootstrapPeers;
    // Option 0x21 values before the marker.
    std::set<Bytes> streamDescriptors;
};

// False when the feature is off; true when no digest is given; else true only when the salt and the
// password are there and SHA-256 of the salt followed by the password is the digest.
bool checkGroupPassword(bool enabled, const std::optional<ParsedGroupSpecifier::Bytes>& salt,
    const std::optional<ParsedGroupSpecifier::Bytes>& digest,
    const std::optional<ParsedGroupSpecifier::Bytes>& password);

// 0 when the text is not a group specifier, 2 when it disables peer-to-peer (option 0x0d), else 1.
int32_t groupSpecifierKind(std::string_view text);

// The group id: H = SHA-256 of the canonical characters of the text; H for version 1, SHA-256(H)
// for version 2. False when the digest could not be computed.
bool groupIdOf(std::string_view text, const ParsedGroupSpecifier& parsed, uint8_t out[32]);

} // namespace tapestry

// libFuzzer target: arbitrary text read as a group specifier, as scripts and peers hand them over.
// A parsed specifier's canonical part lies inside the text and, read alone, says the same about the
// group; every multicast address has a port of 1024 or more; the kind agrees with the parse.
#include "FlowFuzzHeap.h"
#include "runtime/rtmfp/GroupSpecifier.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFlowHeap();
    using namespace tapestry;
    if (size > 8192)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ParsedGroupSpecifier parsed;
    bool valid = parsed.parse(text);
    int32_t kind = groupSpecifierKind(text);
    if (!valid) {
        if (kind != 0 || parsed.canonicalLength != 0 || !parsed.multicastAddresses.empty())
            std::abort();
        return 0;
    }
    if (kind != (parsed.peerToPeerDisabled ? 2 : 1) || parsed.canonicalLength < 2 || parsed.canonicalLength > size
        || parsed.canonicalLength % 2 || parsed.version > ParsedGroupSpecifier::kMaxVersion)
        std::abort();
    for (IpMulticastAddress* address : parsed.multicastAddresses)
        if (!address || !address->groupAddress() || address->groupAddress()->port() < 1024)
            std::abort();
    for (const auto& digest : { parsed.publishDigest, parsed.postingDigest })
        if (digest && digest->size() != ParsedGroupSpecifier::kDigestSize)
            std::abort();
    (void)checkGroupPassword(true, parsed.publishSalt, parsed.publishDigest, parsed.publishPassword);
    (void)checkGroupPassword(true, parsed.postingSalt, parsed.postingDigest, parsed.postingPassword);
    uint8_t id[32];
    if (!groupIdOf(text, parsed, id))
        std::abort();

    // The canonical part alone names the same group with the same capabilities.
    ParsedGroupSpecifier alone;
    if (!alone.parse(text.substr(0, parsed.canonicalLength)))
        std::abort();
    uint8_t again[32];
    if (!groupIdOf(text.substr(0, parsed.canonicalLength), alone, again) || std::memcmp(id, again, 32) != 0
        || alone.version != parsed.version || alone.routingEnabled != parsed.routingEnabled
        || alone.multicastEnabled != parsed.multicastEnabled || alone.postingEnabled != parsed.postingEnabled
        || alone.objectReplicationEnabled != parsed.objectReplicationEnabled
        || alone.peerToPeerDisabled != parsed.peerToPeerDisabled || alone.streamDescriptors != parsed.streamDescriptors)
        std::abort();
    return 0;
}

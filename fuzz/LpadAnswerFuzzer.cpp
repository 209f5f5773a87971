// libFuzzer target: a datagram answering a proxy discovery request, read as a DHCP message and as an
// answer of a proxy. An accepted answer has a host and a port other than 0; a message that parses
// serialises to the same number of bytes or fewer (pad and end options keep no length). Never a
// crash, a read outside the datagram or a hang.
#include "runtime/rtmp/LpadDiscovery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<mvmplus::LpadReply> reply = mvmplus::parseLpadAnswer(data, size);
    if (reply && (reply->host.empty() || reply->port == 0))
        std::abort();
    mvmplus::DhcpPacket packet;
    if (packet.parse(data, size) && packet.serialise().size() != size)
        std::abort();
    return 0;
}

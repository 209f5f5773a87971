#pragma once

#include <cstdint>

namespace tapestry {

// What the flow library asks of its host, on the host's loop thread: the loop's clock, a report
// that the earliest timer moved earlier, and a mark that a socket's interface (1 IPv4, 2 IPv6,
// 3 TURN) has packets waiting in the library's send scheduler.
class RtmfpPlatform {
public:
    virtual ~RtmfpPlatform() = default;

    // The loop time in ms.
    virtual int32_t now() = 0;
    virtual void timersChanged() = 0;
    virtual void sendPending(int32_t interface) = 0;
};

} // namespace tapestry

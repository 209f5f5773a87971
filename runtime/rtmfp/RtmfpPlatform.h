#pragma once

#include <cstdint>

namespace tapestry {

class NetAddress;
class RefCountedObject;

// What the flow library asks of its host, on the host's loop thread: the loop's clock, a report
// that the earliest timer moved earlier, a mark that a socket's interface (1 IPv4, 2 IPv6, 3 TURN)
// has packets waiting in the library's send scheduler, sending a datagram, a deferred job to hand back to the
// instance's runJob on a later loop turn, and the report that the instance has closed.
class RtmfpPlatform {
public:
    virtual ~RtmfpPlatform() = default;

    // The loop time in ms.
    virtual int32_t now() = 0;
    virtual void timersChanged() = 0;
    virtual void sendPending(int32_t interface) = 0;
    // The host keeps the job alive until it has passed it to runJob.
    virtual void schedule(int32_t type, RefCountedObject* job, int32_t argument) = 0;
    virtual void instanceClosed() = 0;
    // One datagram to the destination on a socket of the interface.
    virtual void sendDatagram(const uint8_t* data, uint32_t length, const NetAddress& destination, int32_t interface)
        = 0;
};

} // namespace tapestry

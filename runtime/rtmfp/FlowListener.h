#pragma once

#include <cstdint>

namespace tapestry {

class NetAddress;

// What the instance reports to its listener beside the flow events: an IHello meant for another
// endpoint, and an RHello or Redirect whose tag belongs to no opening session. Every operation does
// nothing by default.
class FlowListener {
public:
    virtual ~FlowListener() = default;

    virtual void onForeignHello(const uint8_t* discriminator, uint32_t length, const uint8_t* tag, uint32_t tagLength,
        const NetAddress* address, int32_t socket)
    {
        (void)discriminator;
        (void)length;
        (void)tag;
        (void)tagLength;
        (void)address;
        (void)socket;
    }
    virtual void onUnknownTag(const uint8_t* tag, uint32_t tagLength, const NetAddress* address)
    {
        (void)tag;
        (void)tagLength;
        (void)address;
    }
};

} // namespace tapestry

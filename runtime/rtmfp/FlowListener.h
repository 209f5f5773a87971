#pragma once

#include <cstdint>

namespace tapestry {

class FlowMetadata;
class NetAddress;
class ReceiveFlow;
class SendFlow;
class Session;

// What the instance reports to its listener: a flow the far end opened, an IHello meant for another
// endpoint, and an RHello or Redirect whose tag belongs to no opening session. Every operation does
// nothing by default.
class FlowListener {
public:
    virtual ~FlowListener() = default;

    // The receiving half of a flow the far end opens in the session with the decoded metadata
    // (associated: this side's flow it answers); the caller takes the reference. Null refuses it.
    virtual ReceiveFlow* makeReceiveFlow(
        Session* session, uint64_t flowId, SendFlow* associated, const FlowMetadata* metadata)
    {
        (void)session;
        (void)flowId;
        (void)associated;
        (void)metadata;
        return nullptr;
    }
    // A flow that makeReceiveFlow made joined its session.
    virtual void onIncomingFlow(ReceiveFlow* flow) { (void)flow; }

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

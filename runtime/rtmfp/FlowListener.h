#pragma once

#include <cstdint>

namespace tapestry {

class NetAddress;
class ReceiveFlow;
class SendFlow;

// What the instance reports to its listener: a flow the far end opened, its messages and its end,
// a sending flow that has room or closed, a change of a flow's far address, an IHello meant for
// another endpoint, and an RHello or Redirect whose tag belongs to no opening session. Every
// operation does nothing by default (onWritable asks not to be called again).
class FlowListener {
public:
    virtual ~FlowListener() = default;

    // A flow the far end opened: accept it here (ReceiveFlow::accept) or it is refused.
    virtual void onIncomingFlow(ReceiveFlow* flow) { (void)flow; }
    // A whole message starting at the sequence number, of count fragments. The bytes are valid only
    // during the call.
    virtual void onMessage(
        ReceiveFlow* flow, void* userData, const uint8_t* data, uint32_t length, uint64_t sequence, uint32_t count)
    {
        (void)flow;
        (void)userData;
        (void)data;
        (void)length;
        (void)sequence;
        (void)count;
    }
    // reason 0: the sender finished and everything arrived; 1: the session closed.
    virtual void onReceiveFlowClosed(ReceiveFlow* flow, void* userData, uint32_t reason)
    {
        (void)flow;
        (void)userData;
        (void)reason;
    }
    // The flow can take more; true to be called again while it can.
    virtual bool onWritable(SendFlow* flow, void* userData)
    {
        (void)flow;
        (void)userData;
        return false;
    }
    // reason: the far end's exception code, or 0 when no session could carry the flow.
    virtual void onSendFlowClosed(SendFlow* flow, void* userData, uint32_t reason)
    {
        (void)flow;
        (void)userData;
        (void)reason;
    }
    virtual void onSendFlowAddressChanged(SendFlow* flow, void* userData)
    {
        (void)flow;
        (void)userData;
    }
    virtual void onReceiveFlowAddressChanged(ReceiveFlow* flow, void* userData)
    {
        (void)flow;
        (void)userData;
    }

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

#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class GroupOverlay;
class NeighborLink;
class ReceiveFlow;

// What a stream tells of its traffic: bytes per second summed over its neighbours (send data, send
// control, receive data, receive control) and its eight counters (bytes and fragments pushed to
// peers, requested by peers, pushed from peers, requested from peers).
struct MulticastStreamFigures {
    double rates[4] = { 0, 0, 0, 0 };
    uint64_t counters[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
};

// A multicast stream of a group as its overlay registers it. The stream engine implements it; the
// overlay hands it its neighbours as they come and go and closes it with the group.
class OverlayStream : public RefCountedObject {
public:
    static constexpr uint32_t kIdLength = 32;

    virtual void addNeighbor(NeighborLink* link) = 0;
    virtual void removeNeighbor(NeighborLink* link) = 0;
    // Called once the group layer heard of an announced stream: a stream nobody claimed starts.
    virtual void startIfUnclaimed() = 0;
    virtual bool isClosed() const = 0;
    virtual void close() = 0;
    // A neighbour's control flow for this stream, waiting at its link until now, with its first
    // message (the stream's metadata). False leaves the flow to be closed. A stream that takes it
    // gives it its own user value and data, and closes it when it closes.
    virtual bool bindControlFlow(NeighborLink* link, ReceiveFlow* flow, const uint8_t* message, uint32_t length)
    {
        (void)link;
        (void)flow;
        (void)message;
        (void)length;
        return false;
    }

    // What the group layer asks of a stream; each refuses or does nothing by default.
    // A subscribing stream starts delivering to the handle, in order; only once.
    virtual bool start(void* userHandle)
    {
        (void)userHandle;
        return false;
    }
    virtual const DataBuffer* name() const { return nullptr; }
    // A message of the stream this node publishes.
    virtual bool write(const uint8_t* data, uint32_t length)
    {
        (void)data;
        (void)length;
        return false;
    }
    // The publisher's idle heartbeat (0: none), sent with the marker.
    virtual void setHeartbeat(uint32_t ms) { (void)ms; }
    // How long the stream lives without a new fragment (0: for ever); true when the stream ended.
    virtual bool setStreamTimeout(uint32_t ms)
    {
        (void)ms;
        return false;
    }
    virtual bool fillMulticastInfo(MulticastStreamFigures* out) const
    {
        (void)out;
        return false;
    }
};

// Makes a group's streams: publishing ones from an encoded descriptor, subscribing ones from the
// descriptor a neighbour announced (the factory parses it and gives the stream's ID).
class OverlayStreamFactory {
public:
    virtual ~OverlayStreamFactory() = default;
    virtual OverlayStream* makePublisher(
        GroupOverlay* overlay, const uint8_t* id, const uint8_t* descriptor, uint32_t length)
        = 0;
    // Null when the descriptor does not parse; idOut then holds nothing.
    virtual OverlayStream* makeSubscriber(
        GroupOverlay* overlay, const uint8_t* descriptor, uint32_t length, DataBuffer* idOut)
        = 0;
};

} // namespace tapestry

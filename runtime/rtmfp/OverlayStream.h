#pragma once

#include "runtime/rtmfp/DataBuffer.h"
#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

class GroupOverlay;
class NeighborLink;
class ReceiveFlow;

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

#pragma once

#include "SessionFixture.h"
#include "runtime/rtmfp/GroupOverlay.h"
#include "runtime/rtmfp/NeighborLink.h"
#include "runtime/rtmfp/PeerIdentity.h"

#include <cstdint>
#include <vector>

namespace tapestry::test {

// A made-up 32-byte peer ID for member n.
inline Bytes peerIdOf(int n)
{
    Bytes id(32, 0);
    id[0] = static_cast<uint8_t>(n);
    id[1] = static_cast<uint8_t>(n >> 8);
    id[31] = 0x5a;
    return id;
}

// The peer ID of an endpoint of the simulated network.
inline Bytes peerIdOfSide(const Side& side)
{
    EndpointIdentity identity;
    identity.fromCertificate(&side.crypto->certificate());
    uint32_t length = 0;
    const uint8_t* id = identity.peerId(&length);
    return Bytes(id, id + length);
}

// An established neighbour link to member n made by hand (no flows), as its link would report
// itself to the overlay; the caller takes it.
inline NeighborLink* connectByHand(GroupOverlay* overlay, int n, uint16_t flags)
{
    Bytes id = peerIdOf(n);
    auto* link = new NeighborLink(overlay, id.data(), 32);
    link->setFlags(static_cast<uint16_t>(NeighborLink::kEstablished | flags), 0);
    overlay->onNeighborConnected(link);
    return link;
}

} // namespace tapestry::test

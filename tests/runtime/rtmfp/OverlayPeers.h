#pragma once

#include "SessionFixture.h"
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

} // namespace tapestry::test

#pragma once

namespace tapestry {

class ASyncPlayer;
class DatagramReceiver;

// The player's factory of the objects whose behaviour is the platform's: natives ask it for them
// instead of talking to the platform. This base makes none; a platform's player installs its own.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // The platform datagram socket behind a script DatagramSocket, a new target of the player's
    // registry (null: this platform has none).
    virtual DatagramReceiver* createDatagramSocket(ASyncPlayer* /*player*/) { return nullptr; }
};

} // namespace tapestry

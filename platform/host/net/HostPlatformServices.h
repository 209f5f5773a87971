#pragma once

#include "runtime/foundation/platform/PlatformServices.h"

namespace tapestry {

class ASyncManager;

// The platform services of this system's player: datagram sockets over BSD sockets.
class HostPlatformServices final : public PlatformServices {
public:
    // The targets join the registry (the process's when null).
    explicit HostPlatformServices(ASyncManager* registry = nullptr)
        : m_registry(registry)
    {
    }

    DatagramReceiver* createDatagramSocket(ASyncPlayer* player) override;

private:
    ASyncManager* m_registry;
};

} // namespace tapestry

#pragma once

#include "runtime/telemetry/PlayerTelemetry.h"
#include "runtime/telemetry/SocketTransport.h"
#include "runtime/telemetry/Telemetry.h"

#include <memory>

namespace tapestry {

class CorePlayer;

// A player's telemetry while its settings name a peer: the transport, the stream and the front,
// made in that order and destroyed in the reverse one.
class PlayerTelemetrySession final : public PlayerTelemetryHost {
public:
    PlayerTelemetrySession(CorePlayer& player, const TelemetryConfig& config);
    ~PlayerTelemetrySession();

    // Once a frame, after the player's tick: the front's measurements and the stream's tick.
    void serviceFrame();

    Telemetry& telemetry() { return *m_telemetry; }
    PlayerTelemetry& front() { return *m_front; }

    bool debuggerMode() override;
    double globalsDate() override;
    const PlayerTelemetry* rootFront() override;
    bool rootMovie(int32_t& contentVersion, std::string& capabilities) override;
    void memoryFigures(TelemetryMemoryFigures& figures) override;
    void requestFullCollection() override;
    void setCollectorTelemetry(Telemetry* telemetry) override;

private:
    CorePlayer& m_player;
    std::unique_ptr<SocketTransport> m_transport;
    std::unique_ptr<Telemetry> m_telemetry;
    std::unique_ptr<PlayerTelemetry> m_front;
};

} // namespace tapestry

#pragma once

#include "runtime/render/raster/RasterHost.h"

namespace tapestry {

class CorePlayer;

// The raster host of a player's stage: the root movie's content version and rules, the player's
// abort request and telemetry. The player outlives the host.
class PlayerRasterHost final : public RasterHost {
public:
    explicit PlayerRasterHost(CorePlayer& player)
        : m_player(player)
    {
    }

    int32_t contentVersion() const override;
    bool usesVersion8Rules() const override;
    void requestAbort() override;
    TelemetrySink* telemetry() const override;

private:
    CorePlayer& m_player;
};

} // namespace tapestry

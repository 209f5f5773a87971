#pragma once

#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/movie/PlayerRasterHost.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/GradRampHashTable.h"
#include "runtime/render/raster/RasterAllocators.h"

#include <memory>

namespace tapestry {

// The rasterizer's resources of one player, which it holds as its render resources: the store of the
// edge records that its display nodes' render objects are built from, and its gradient ramps shared
// by every gradient fill with the same stops.
class PlayerRasterResources final : public PlayerRenderResources {
public:
    // The host of the player's script bitmap surfaces, with the raster host it draws through.
    // Surfaces keep it (through the objects that hold them) past the player: when the resources
    // end, the host lets go of the player and serves no more.
    struct BitmapSurfaces {
        explicit BitmapSurfaces(CorePlayer& player)
            : raster(player)
            , host(&player, raster)
        {
        }
        PlayerRasterHost raster;
        PlayerBitmapDataHost host;
    };

    ~PlayerRasterResources() override;

    REdgeAllocator edges;
    GradRampHashTable gradientRamps;

    // Made on first use; null when memory runs out.
    std::shared_ptr<BitmapSurfaces> bitmapSurfaces(CorePlayer& player);

    // The player's resources, made on first use; null without a player or when memory runs out.
    static PlayerRasterResources* of(CorePlayer* player);

private:
    std::shared_ptr<BitmapSurfaces> m_bitmapSurfaces;
};

// The store of the edge records of the player's display nodes (null without a player or when memory
// runs out).
inline REdgeAllocator* playerEdgeAllocator(CorePlayer* player)
{
    PlayerRasterResources* resources = PlayerRasterResources::of(player);
    return resources ? &resources->edges : nullptr;
}

} // namespace tapestry

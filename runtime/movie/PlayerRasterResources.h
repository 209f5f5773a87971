#pragma once

#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/GradRampHashTable.h"
#include "runtime/render/raster/RasterAllocators.h"

namespace tapestry {

// The rasterizer's resources of one player, which it holds as its render resources: the store of the
// edge records that its display nodes' render objects are built from, and its gradient ramps shared
// by every gradient fill with the same stops.
class PlayerRasterResources final : public PlayerRenderResources {
public:
    REdgeAllocator edges;
    GradRampHashTable gradientRamps;

    // The player's resources, made on first use; null without a player or when memory runs out.
    static PlayerRasterResources* of(CorePlayer* player);
};

// The store of the edge records of the player's display nodes (null without a player or when memory
// runs out).
inline REdgeAllocator* playerEdgeAllocator(CorePlayer* player)
{
    PlayerRasterResources* resources = PlayerRasterResources::of(player);
    return resources ? &resources->edges : nullptr;
}

} // namespace tapestry

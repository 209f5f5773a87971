#include "runtime/movie/PlayerRasterResources.h"

#include <new>

namespace tapestry {

PlayerRasterResources* PlayerRasterResources::of(CorePlayer* player)
{
    if (!player)
        return nullptr;
    // The player holds no other render resources than these.
    if (PlayerRenderResources* held = player->renderResources())
        return static_cast<PlayerRasterResources*>(held);
    std::unique_ptr<PlayerRasterResources> made(new (std::nothrow) PlayerRasterResources());
    PlayerRasterResources* resources = made.get();
    if (resources)
        player->setRenderResources(std::move(made));
    return resources;
}

} // namespace tapestry

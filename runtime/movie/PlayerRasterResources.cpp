/*
 * Creates a player's raster resources on demand and ties the shared bitmap surface host to their
 * lifetime.
 */
#include "runtime/movie/PlayerRasterResources.h"

#include <new>

namespace tapestry {

PlayerRasterResources::~PlayerRasterResources()
{
    // Other holders of the shared pointer can keep the host alive after this, so it must drop its
    // player pointer now.
    if (m_bitmapSurfaces)
        m_bitmapSurfaces->host.detachPlayer();
}

std::shared_ptr<PlayerRasterResources::BitmapSurfaces> PlayerRasterResources::bitmapSurfaces(CorePlayer& player)
{
    if (!m_bitmapSurfaces) {
        // A failed allocation leaves the member null, so the next call tries again.
        std::unique_ptr<BitmapSurfaces> made(new (std::nothrow) BitmapSurfaces(player));
        m_bitmapSurfaces = std::move(made);
    }
    return m_bitmapSurfaces;
}

PlayerRasterResources* PlayerRasterResources::of(CorePlayer* player)
{
    if (!player)
        return nullptr;
    // The player holds no other render resources than these.
    if (PlayerRenderResources* held = player->renderResources())
        return static_cast<PlayerRasterResources*>(held);
    std::unique_ptr<PlayerRasterResources> made(new (std::nothrow) PlayerRasterResources());
    // The raw pointer is taken before the move empties the owner; the player owns the object from
    // then on.
    PlayerRasterResources* resources = made.get();
    if (resources)
        player->setRenderResources(std::move(made));
    return resources;
}

} // namespace tapestry

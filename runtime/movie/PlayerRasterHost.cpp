/*
 * Forwards the rasterizer's questions and its abort request straight to the player, keeping no
 * copies, so each answer is the player's current one.
 */
#include "runtime/movie/PlayerRasterHost.h"

#include "runtime/player/CorePlayer.h"

namespace tapestry {

int32_t PlayerRasterHost::contentVersion() const { return m_player.getContentVersion(); }

bool PlayerRasterHost::usesVersion8Rules() const { return m_player.usesVersion8Rules(); }

void PlayerRasterHost::requestAbort() { m_player.requestAbort(); }

TelemetrySink* PlayerRasterHost::telemetry() const { return m_player.telemetry(); }

} // namespace tapestry

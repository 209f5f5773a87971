/*
 * Supplies the defaults of a player whose platform installed no factory; they are defined here
 * because the header only forward-declares the player and stage adapter types.
 */
#include "runtime/player/PlayerPlatformFactory.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlatformStageAdapter.h"
#include "runtime/player/PlayerPlatformHooks.h"

namespace tapestry {

// A service without a player answers false before any platform is asked.
bool MouseCursorService::supportsCursor() { return m_player && m_player->platform().supportsCursorChange(); }

Window* PlayerPlatformFactory::createWindow(CorePlayer*, View*, uint32_t) { return nullptr; }

std::unique_ptr<PlatformStageAdapter> PlayerPlatformFactory::createStageAdapter(const CorePlayer* player)
{
    // A null player gets the worker adapter too, like one that is not primary.
    if (player && player->isPrimary())
        return std::make_unique<WindowedStageAdapter>();
    return std::make_unique<WorkerStageAdapter>();
}

std::unique_ptr<CaptureDeviceService> PlayerPlatformFactory::createCaptureDevices(CorePlayer* player)
{
    return std::make_unique<CaptureDeviceService>(player);
}

std::unique_ptr<MouseCursorService> PlayerPlatformFactory::createMouseCursor(CorePlayer* player)
{
    return std::make_unique<MouseCursorService>(player);
}

} // namespace tapestry

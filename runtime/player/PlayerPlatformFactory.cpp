#include "runtime/player/PlayerPlatformFactory.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlatformStageAdapter.h"

namespace tapestry {

std::unique_ptr<PlatformStageAdapter> PlayerPlatformFactory::createStageAdapter(const CorePlayer* player)
{
    if (player && player->isPrimary())
        return std::make_unique<WindowedStageAdapter>();
    return std::make_unique<WorkerStageAdapter>();
}

std::unique_ptr<CaptureDeviceService> PlayerPlatformFactory::createCaptureDevices(CorePlayer* player)
{
    return std::make_unique<CaptureDeviceService>(player);
}

} // namespace tapestry

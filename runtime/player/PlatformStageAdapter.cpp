#include "runtime/player/PlatformStageAdapter.h"

#include "runtime/player/CorePlayer.h"

namespace tapestry {

std::unique_ptr<PlatformStageAdapter> PlatformStageAdapter::create(const CorePlayer* player)
{
    if (player && player->isPrimary())
        return std::make_unique<WindowedStageAdapter>();
    return std::make_unique<WorkerStageAdapter>();
}

} // namespace tapestry

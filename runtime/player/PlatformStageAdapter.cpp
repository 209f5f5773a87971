#include "runtime/player/PlatformStageAdapter.h"

#include "runtime/player/CorePlayer.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

std::unique_ptr<PlatformStageAdapter> PlatformStageAdapter::create(const CorePlayer* player)
{
    if (player && player->isPrimary())
        return std::make_unique<WindowedStageAdapter>();
    return std::make_unique<WorkerStageAdapter>();
}

void PlatformStageAdapter::fullScreenSize(
    int32_t viewWidth, int32_t viewHeight, double scale, uint32_t& width, uint32_t& height) const
{
    auto points = [scale](int32_t pixels) {
        double value = scale > 0 ? std::nearbyint(pixels / scale) : 0;
        return value > 0 ? static_cast<uint32_t>(std::min(value, 4294967295.0)) : 0u;
    };
    uint32_t w = points(viewWidth);
    uint32_t h = points(viewHeight);
    switch (aspectRatioMode()) {
    case 0:
        width = w;
        height = h;
        break;
    case 1:
        width = std::min(w, h);
        height = std::max(w, h);
        break;
    case 2:
        width = std::max(w, h);
        height = std::min(w, h);
        break;
    default:
        width = height = 0;
        break;
    }
}

int32_t WindowedStageAdapter::aspectRatioMode() const
{
    if (m_aspectRatio == "portrait")
        return 1;
    if (m_aspectRatio == "landscape")
        return 2;
    return 0;
}

} // namespace tapestry

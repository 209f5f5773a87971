#include "platform/ios/runtime/CTPlatformFactory.h"

#include "runtime/api/natives/MicrophoneCaptureDevices.h"
#include "runtime/player/PlatformStageAdapter.h"

namespace tapestry {

CTPlatformFactory::CTPlatformFactory(std::shared_ptr<MicrophoneManager> microphones)
    : m_microphones(std::move(microphones))
{
}

std::unique_ptr<CaptureDeviceService> CTPlatformFactory::createCaptureDevices(CorePlayer* player)
{
    if (!m_microphones)
        return PlayerPlatformFactory::createCaptureDevices(player);
    return std::make_unique<MicrophoneCaptureDevices>(player, m_microphones);
}

std::unique_ptr<PlatformStageAdapter> WorkerPlatformFactory::createStageAdapter(const CorePlayer*)
{
    return std::make_unique<WorkerStageAdapter>();
}

} // namespace tapestry

#include "platform/ios/runtime/CTPlatformFactory.h"

#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/player/MediaPickers.h"
#include "runtime/player/PlatformStageAdapter.h"

namespace tapestry {

CTPlatformFactory::CTPlatformFactory(std::shared_ptr<MicrophoneManager> microphones,
    std::shared_ptr<CameraDeviceSource> cameras, std::shared_ptr<MediaPickerService> pickers)
    : m_microphones(std::move(microphones))
    , m_cameras(std::move(cameras))
    , m_pickers(std::move(pickers))
{
}

std::unique_ptr<CaptureDeviceService> CTPlatformFactory::createCaptureDevices(CorePlayer* player)
{
    if (!m_microphones && !m_cameras)
        return PlayerPlatformFactory::createCaptureDevices(player);
    return std::make_unique<PlayerCaptureDevices>(player, m_microphones, m_cameras);
}

std::unique_ptr<PlatformStageAdapter> WorkerPlatformFactory::createStageAdapter(const CorePlayer*)
{
    return std::make_unique<WorkerStageAdapter>();
}

} // namespace tapestry

#include "runtime/api/natives/PlayerCaptureDevices.h"

#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/Microphone.h"
#include "runtime/netstream/CameraInstance.h"
#include "runtime/netstream/SorensonEncoder.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/SettingsManager.h"

namespace tapestry {

namespace {

constexpr const char* kDefaultCameraSetting = "defaultcamera";

} // namespace

PlayerCaptureDevices::PlayerCaptureDevices(
    CorePlayer* player, std::shared_ptr<MicrophoneManager> microphones, std::shared_ptr<CameraDeviceSource> cameras)
    : CaptureDeviceService(player)
    , m_microphoneManager(std::move(microphones))
    , m_cameraDevices(std::move(cameras))
{
    if (m_microphoneManager)
        m_microphones = std::make_unique<MicrophoneInstanceManager>(*m_microphoneManager);
    if (!m_cameraDevices)
        return;
    m_cameras = std::make_unique<CameraInstanceManager>(
        *m_cameraDevices, [] { return new SorensonEncoder([] { return uint32_t(getTimerMs()); }); });
    if (player) {
        m_cameras->readDefaultCamera = [player] {
            std::string name;
            player->settingsManager().getString(kDefaultCameraSetting, name);
            return name;
        };
        m_cameras->storeDefaultCamera
            = [player](const std::string& name) { player->settingsManager().setString(kDefaultCameraSetting, name); };
    }
}

// The objects go before the devices they were made over.
PlayerCaptureDevices::~PlayerCaptureDevices()
{
    m_cameras.reset();
    m_microphones.reset();
}

void PlayerCaptureDevices::tick()
{
    if (m_microphones)
        m_microphones->onTick();
    if (m_cameras)
        m_cameras->onTick();
}

} // namespace tapestry

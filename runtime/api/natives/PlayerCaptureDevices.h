#pragma once

#include "runtime/player/PlayerPlatformFactory.h"

#include <memory>

namespace tapestry {

class CameraDeviceSource;
class CorePlayer;
class MicrophoneManager;

// The capture devices of a player whose platform has microphones or cameras: the player's own
// microphone and camera objects over the process's microphone manager and camera devices (which
// every player's service shares and keeps). Each tick of the player delivers the microphones'
// activity, unavailability and sample events and pumps the cameras (their frames are encoded with
// the Sorenson encoder; the default camera is the player's "defaultcamera" setting).
class PlayerCaptureDevices final : public CaptureDeviceService {
public:
    PlayerCaptureDevices(CorePlayer* player, std::shared_ptr<MicrophoneManager> microphones,
        std::shared_ptr<CameraDeviceSource> cameras = nullptr);
    ~PlayerCaptureDevices() override;

    MicrophoneInstanceManager* microphones() override { return m_microphones.get(); }
    CameraInstanceManager* cameras() override { return m_cameras.get(); }
    void tick() override;

private:
    std::shared_ptr<MicrophoneManager> m_microphoneManager;
    std::shared_ptr<CameraDeviceSource> m_cameraDevices;
    std::unique_ptr<MicrophoneInstanceManager> m_microphones;
    std::unique_ptr<CameraInstanceManager> m_cameras;
};

} // namespace tapestry

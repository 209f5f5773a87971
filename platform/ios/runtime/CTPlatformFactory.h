#pragma once

#include "runtime/player/PlayerPlatformFactory.h"

#include <memory>

namespace tapestry {

class CameraDeviceSource;
class MicrophoneManager;

// The platform factory of the application's own player: the core's stage services, the player's
// microphones and cameras over the process's microphone manager and camera devices, and the host's
// media pickers (none given: none of them).
class CTPlatformFactory final : public PlayerPlatformFactory {
public:
    explicit CTPlatformFactory(std::shared_ptr<MicrophoneManager> microphones,
        std::shared_ptr<CameraDeviceSource> cameras = nullptr, std::shared_ptr<MediaPickerService> pickers = nullptr);

    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override;
    MediaPickerService* mediaPickers() override { return m_pickers.get(); }

private:
    std::shared_ptr<MicrophoneManager> m_microphones;
    std::shared_ptr<CameraDeviceSource> m_cameras;
    std::shared_ptr<MediaPickerService> m_pickers;
};

// The platform factory of a background worker's player: the inert stage services of a stage that
// no window shows, and no camera or microphone.
class WorkerPlatformFactory final : public PlayerPlatformFactory {
public:
    std::unique_ptr<PlatformStageAdapter> createStageAdapter(const CorePlayer* player) override;
};

} // namespace tapestry

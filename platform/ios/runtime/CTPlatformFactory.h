#pragma once

#include "runtime/player/PlayerPlatformFactory.h"

#include <memory>

namespace tapestry {

class MicrophoneManager;

// The platform factory of the application's own player: the core's stage services, and the
// player's microphones over the process's microphone manager (none given: no microphones).
class CTPlatformFactory final : public PlayerPlatformFactory {
public:
    explicit CTPlatformFactory(std::shared_ptr<MicrophoneManager> microphones);

    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override;

private:
    std::shared_ptr<MicrophoneManager> m_microphones;
};

// The platform factory of a background worker's player: the inert stage services of a stage that
// no window shows, and no camera or microphone.
class WorkerPlatformFactory final : public PlayerPlatformFactory {
public:
    std::unique_ptr<PlatformStageAdapter> createStageAdapter(const CorePlayer* player) override;
};

} // namespace tapestry

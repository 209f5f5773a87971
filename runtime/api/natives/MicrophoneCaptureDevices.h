#pragma once

#include "runtime/player/PlayerPlatformFactory.h"

#include <memory>

namespace tapestry {

class MicrophoneManager;

// The capture devices of a player whose platform has microphones: the player's own microphone
// instances over the process's microphone manager (which every player's service shares and keeps),
// whose activity, unavailability and sample events each tick of the player delivers. No cameras.
class MicrophoneCaptureDevices final : public CaptureDeviceService {
public:
    MicrophoneCaptureDevices(CorePlayer* player, std::shared_ptr<MicrophoneManager> manager);
    ~MicrophoneCaptureDevices() override;

    MicrophoneInstanceManager* microphones() override { return m_microphones.get(); }
    void tick() override;

private:
    std::shared_ptr<MicrophoneManager> m_manager;
    std::unique_ptr<MicrophoneInstanceManager> m_microphones;
};

} // namespace tapestry

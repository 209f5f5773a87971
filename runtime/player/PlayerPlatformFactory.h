#pragma once

#include <memory>

namespace tapestry {

class CameraInstanceManager;
class CorePlayer;
class MediaPickerService;
class MicrophoneInstanceManager;
class PlatformStageAdapter;

// The camera and microphone devices one player's content reaches. This one has none: a player
// without capture devices (a background worker's, or one whose platform has no microphone).
class CaptureDeviceService {
public:
    explicit CaptureDeviceService(CorePlayer* player)
        : m_player(player)
    {
    }
    virtual ~CaptureDeviceService() = default;
    CaptureDeviceService(const CaptureDeviceService&) = delete;
    CaptureDeviceService& operator=(const CaptureDeviceService&) = delete;

    CorePlayer* player() const { return m_player; }
    // The player's microphones over the process's devices (none: no microphones).
    virtual MicrophoneInstanceManager* microphones() { return nullptr; }
    // The player's cameras over the process's camera devices (none: no cameras).
    virtual CameraInstanceManager* cameras() { return nullptr; }
    // Once per tick of the player: the devices' events of the last tick reach the player's thread.
    virtual void tick() { }

private:
    CorePlayer* m_player;
};

// What a platform makes for one of its players: the platform side of the script stage, the
// player's camera and microphone devices and the host's media pickers. The platform installs its factory in the player
// it makes (CorePlayer::installPlatformFactory); a player without one has this default, whose stage services are the
// windowed ones for a primary player and the inert ones for any other, and which has no capture devices.
class PlayerPlatformFactory {
public:
    PlayerPlatformFactory() = default;
    virtual ~PlayerPlatformFactory() = default;
    PlayerPlatformFactory(const PlayerPlatformFactory&) = delete;
    PlayerPlatformFactory& operator=(const PlayerPlatformFactory&) = delete;

    virtual std::unique_ptr<PlatformStageAdapter> createStageAdapter(const CorePlayer* player);
    virtual std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player);
    // The host's photo picker and camera interface (none: browses are cancelled and the camera
    // interface is unavailable). The factory keeps it.
    virtual MediaPickerService* mediaPickers() { return nullptr; }
};

} // namespace tapestry

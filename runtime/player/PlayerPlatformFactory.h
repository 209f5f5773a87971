#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

class CameraInstanceManager;
class CorePlayer;
class MicrophoneInstanceManager;
class PlatformStageAdapter;
class View;
class Window;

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

// The mouse cursor as the script Mouse class reaches it: whether the cursor can change (the
// player's platform answers), whether native cursors exist (never), and the named cursors scripts
// register and unregister (none is kept).
class MouseCursorService {
public:
    explicit MouseCursorService(CorePlayer* player)
        : m_player(player)
    {
    }
    virtual ~MouseCursorService() = default;
    MouseCursorService(const MouseCursorService&) = delete;
    MouseCursorService& operator=(const MouseCursorService&) = delete;

    CorePlayer* player() const { return m_player; }
    virtual bool supportsCursor();
    virtual bool supportsNativeCursor() { return false; }
    virtual void registerCursor(const std::string& /*name*/) { }
    virtual void unregisterCursor(const std::string& /*name*/) { }

private:
    CorePlayer* m_player;
};

// What a platform makes for one of its players: the player's window, the platform side of the
// script stage, the player's camera and microphone devices and its mouse cursor. The platform
// installs its factory in the player it makes (CorePlayer::installPlatformFactory); a player without
// one has this default, which makes no window, whose stage services are the windowed ones for a
// primary player and the inert ones for any other, which has no capture devices, and whose cursor
// is the player's platform answers.
class PlayerPlatformFactory {
public:
    PlayerPlatformFactory() = default;
    virtual ~PlayerPlatformFactory() = default;
    PlayerPlatformFactory(const PlayerPlatformFactory&) = delete;
    PlayerPlatformFactory& operator=(const PlayerPlatformFactory&) = delete;

    // A new window of the player over the view (null: none), which the caller owns; the flags are
    // the platform's own.
    virtual Window* createWindow(CorePlayer* player, View* view, uint32_t flags);
    virtual std::unique_ptr<PlatformStageAdapter> createStageAdapter(const CorePlayer* player);
    virtual std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player);
    virtual std::unique_ptr<MouseCursorService> createMouseCursor(CorePlayer* player);
};

} // namespace tapestry

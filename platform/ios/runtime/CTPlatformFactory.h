#pragma once

#include "runtime/player/PlayerPlatformFactory.h"

#include <functional>
#include <memory>

namespace tapestry {

class CameraDeviceSource;
class CTWindowHost;
class MicrophoneManager;

// The platform factory of the application's own player: its window in the application's platform
// window (a CTWindow over the shell's window host; none before the shell has one), the core's stage
// services and mouse cursor, and the player's microphones and cameras over the process's microphone
// manager and camera devices (none given: none of them).
class CTPlatformFactory final : public PlayerPlatformFactory {
public:
    explicit CTPlatformFactory(
        std::shared_ptr<MicrophoneManager> microphones, std::shared_ptr<CameraDeviceSource> cameras = nullptr);

    // Where the player's window finds the shell's window host (null: not opened yet).
    void setWindowHost(std::function<CTWindowHost*()> host) { m_windowHost = std::move(host); }

    Window* createWindow(CorePlayer* player, View* view, uint32_t flags) override;
    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override;

private:
    std::shared_ptr<MicrophoneManager> m_microphones;
    std::shared_ptr<CameraDeviceSource> m_cameras;
    std::function<CTWindowHost*()> m_windowHost;
};

// The mouse cursor of a player without a screen: it cannot change and has no native cursors, and
// registering or unregistering a cursor does nothing.
class WorkerMouseCursor final : public MouseCursorService {
public:
    using MouseCursorService::MouseCursorService;
    bool supportsCursor() override { return false; }
    bool supportsNativeCursor() override { return false; }
    void registerCursor(const std::string&) override { }
    void unregisterCursor(const std::string&) override { }
};

// The platform factory of a background worker's player: a headless window (a WorkerWindow with its
// view client installed), the inert stage services of a stage that no window shows, no camera or
// microphone, and a cursor that cannot change.
class WorkerPlatformFactory final : public PlayerPlatformFactory {
public:
    Window* createWindow(CorePlayer* player, View* view, uint32_t flags) override;
    std::unique_ptr<PlatformStageAdapter> createStageAdapter(const CorePlayer* player) override;
    std::unique_ptr<MouseCursorService> createMouseCursor(CorePlayer* player) override;
};

} // namespace tapestry

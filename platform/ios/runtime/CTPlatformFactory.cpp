/*
 * Builds the windows and per-player services that a player asks its factory for, in two variants:
 * one drawing on the shell's window host and shared capture devices, the other headless for
 * background workers.
 */
#include "platform/ios/runtime/CTPlatformFactory.h"

#include "platform/ios/runtime/CTWindow.h"
#include "platform/ios/runtime/WorkerWindow.h"
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/player/PlatformStageAdapter.h"

namespace tapestry {

CTPlatformFactory::CTPlatformFactory(
    std::shared_ptr<MicrophoneManager> microphones, std::shared_ptr<CameraDeviceSource> cameras)
    : m_microphones(std::move(microphones))
    , m_cameras(std::move(cameras))
{
}

Window* CTPlatformFactory::createWindow(CorePlayer* player, View* view, uint32_t)
{
    // The host is asked for on each call, and an unset function counts as no host, since calling
    // an empty std::function would throw.
    CTWindowHost* host = m_windowHost ? m_windowHost() : nullptr;
    return host ? new CTWindow(player, view, *host) : nullptr;
}

std::unique_ptr<CaptureDeviceService> CTPlatformFactory::createCaptureDevices(CorePlayer* player)
{
    // One source is enough for the player's own service; the other may then be null.
    if (!m_microphones && !m_cameras)
        return PlayerPlatformFactory::createCaptureDevices(player);
    return std::make_unique<PlayerCaptureDevices>(player, m_microphones, m_cameras);
}

Window* WorkerPlatformFactory::createWindow(CorePlayer* player, View* view, uint32_t)
{
    auto* window = new WorkerWindow(player, view);
    window->setUp();
    return window;
}

std::unique_ptr<PlatformStageAdapter> WorkerPlatformFactory::createStageAdapter(const CorePlayer*)
{
    return std::make_unique<WorkerStageAdapter>();
}

std::unique_ptr<MouseCursorService> WorkerPlatformFactory::createMouseCursor(CorePlayer* player)
{
    return std::make_unique<WorkerMouseCursor>(player);
}

} // namespace tapestry

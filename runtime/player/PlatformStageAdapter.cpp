/*
 * Chooses the stage adapter for a player and holds the rules behind its answers about full screen,
 * size and aspect ratio. A windowed adapter changes its recorded display state only after a
 * request passes the checks, and a refusal leaves that state as it was; the worker adapter refuses
 * every request.
 */
#include "runtime/player/PlatformStageAdapter.h"

#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerPlatformFactory.h"
#include "runtime/player/PlayerStage.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

std::unique_ptr<PlatformStageAdapter> PlatformStageAdapter::create(const CorePlayer* player)
{
    if (player)
        return player->platformFactory().createStageAdapter(player);
    return std::make_unique<WorkerStageAdapter>();
}

void PlatformStageAdapter::fullScreenSize(
    int32_t viewWidth, int32_t viewHeight, double scale, uint32_t& width, uint32_t& height) const
{
    auto points = [scale](int32_t pixels) {
        // A scale of zero or less gives 0, and large values are capped at the uint32_t maximum
        // before the cast. For example, 1125 pixels at scale 2 is 562.5, which rounds to 562.
        double value = scale > 0 ? std::nearbyint(pixels / scale) : 0;
        return value > 0 ? static_cast<uint32_t>(std::min(value, 4294967295.0)) : 0u;
    };
    uint32_t w = points(viewWidth);
    uint32_t h = points(viewHeight);
    switch (aspectRatioMode()) {
    case 0:
        width = w;
        height = h;
        break;
    // Portrait: a 1024 by 768 view is reported as 768 by 1024, however the device is held.
    case 1:
        width = std::min(w, h);
        height = std::max(w, h);
        break;
    case 2:
        width = std::max(w, h);
        height = std::min(w, h);
        break;
    default:
        width = height = 0;
        break;
    }
}

namespace {

constexpr int32_t kFullScreenNotAllowed = 2152;
constexpr int32_t kWindowClosed = 3200;

} // namespace

int32_t WindowedStageAdapter::stageVideoPlaneCount(const CorePlayer& player) const
{
    PlayerDisplay* display = player.stageDisplay();
    return display ? display->stageVideoPlaneCount() : 0;
}

int32_t WindowedStageAdapter::displayState() const
{
    if (!m_fullScreen)
        return kNormal;
    return m_interactive ? kFullScreenInteractive : kFullScreen;
}

int32_t WindowedStageAdapter::setDisplayState(int32_t state, const DisplayStateRequest& request)
{
    bool fullScreen = state != kNormal;
    // During a change, a request for the same full-screen-ness still goes on to the permission
    // checks; only one that would reverse it is refused here.
    if (request.settingsDialogShown || (m_changing && fullScreen != m_fullScreen))
        return kFullScreenNotAllowed;
    bool refused = false;
    if (state == kFullScreen)
        refused = !m_permitsFullScreen || request.fullScreenDisabled;
    else if (state == kFullScreenInteractive)
        refused = !m_permitsInteractive || request.fullScreenInteractiveDisabled;
    if (refused || (fullScreen && !request.scriptAccessAllowed))
        return kFullScreenNotAllowed;
    // The window marks itself as changing while it changes, and the interactive permission is
    // spent by a change.
    m_changing = true;
    // A change to normal spends it too, so a later "fullScreenInteractive" request gets 2152 until
    // setFullScreenPermissions grants it again.
    m_permitsInteractive = false;
    m_fullScreen = fullScreen;
    m_interactive = state == kFullScreenInteractive;
    m_changing = false;
    return 0;
}

int32_t WorkerStageAdapter::setDisplayState(int32_t, const DisplayStateRequest&) { return kWindowClosed; }

int32_t WindowedStageAdapter::aspectRatioMode() const
{
    if (m_aspectRatio == "portrait")
        return 1;
    if (m_aspectRatio == "landscape")
        return 2;
    // Other strings, including the initial "any", leave the width and height unswapped.
    return 0;
}

} // namespace tapestry

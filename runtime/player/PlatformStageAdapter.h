#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CorePlayer;

// What a display-state request knows of the player and of the code that asks.
struct DisplayStateRequest {
    // The player shows its modal settings dialog.
    bool settingsDialogShown = false;
    // The administrator's settings that disable full screen and interactive full screen, as they
    // apply to the caller (code of a trusted or application origin is exempt).
    bool fullScreenDisabled = false;
    bool fullScreenInteractiveDisabled = false;
    // The player's script-access test passes for the caller.
    bool scriptAccessAllowed = false;
};

// What the script stage asks of the platform about the window it is shown in: display state, the
// orientation of the device and of the stage, and whether the platform has stage videos and 3-D
// stages. Two variants: the windowed one of the application's main player, and the inert one of a
// background worker's player. Main thread only.
class PlatformStageAdapter {
public:
    // Display states by code: "normal", "fullScreen", "fullScreenInteractive".
    enum DisplayState : int32_t { kNormal = 0, kFullScreen = 1, kFullScreenInteractive = 2 };

    virtual ~PlatformStageAdapter() = default;

    // The variant the player's platform factory makes for it (the worker variant without a player).
    static std::unique_ptr<PlatformStageAdapter> create(const CorePlayer* player);

    virtual bool supportsOrientationChange() const = 0;
    virtual int32_t displayState() const { return kNormal; }
    // Changes the display state: 0 when done, else the id of the error the caller raises (2152, a
    // SecurityError: full screen is not allowed; 3200, an IllegalOperationError: the window is
    // closed).
    virtual int32_t setDisplayState(int32_t state, const DisplayStateRequest& request) = 0;
    virtual bool wmodeGPU() const { return false; }
    // The number of stage video planes the window host offers (the worker's stage has none).
    virtual int32_t stageVideoPlaneCount(const CorePlayer& /*player*/) const { return 0; }
    // Whether full screen is allowed to code for which the administrator's disabling setting is as
    // given.
    virtual bool allowsFullScreen(bool /*fullScreenDisabled*/) const { return false; }
    // The full-screen size of a view of viewWidth x viewHeight device pixels on a screen of the scale:
    // each side divided by the scale and rounded (halves to even); under a portrait aspect ratio the
    // width is the shorter of the two and the height the longer, under a landscape one the other way
    // round.
    void fullScreenSize(int32_t viewWidth, int32_t viewHeight, double scale, uint32_t& width, uint32_t& height) const;
    // Whether a full-screen source rectangle set by code of the content version takes effect.
    virtual bool appliesSourceRect(int32_t /*contentVersion*/) const { return true; }
    // The stage orientation the window shows, the device's own, and the orientations the window can
    // take ("default", "rotatedRight", "rotatedLeft", "upsideDown").
    virtual std::string orientation() const { return "default"; }
    virtual std::string deviceOrientation() const { return "default"; }
    virtual void setOrientation(const std::string& /*orientation*/) { }
    virtual void setAspectRatio(const std::string& /*aspectRatio*/) { }
    virtual bool autoOrients() const { return false; }
    virtual void setAutoOrients(bool /*on*/) { }
    virtual std::vector<std::string> supportedOrientations() const { return {}; }

protected:
    // The aspect ratio the window keeps: 0 any, 1 portrait, 2 landscape.
    virtual int32_t aspectRatioMode() const { return 0; }
};

// The adapter of the main player's window. The window itself belongs to the shell; until it reports
// its own state, the adapter keeps what the stage asked for: the orientation a script set, the aspect
// ratio and the automatic-orientation switch (on at first), and the display state it was last told
// to take (normal at first).
class WindowedStageAdapter final : public PlatformStageAdapter {
public:
    bool supportsOrientationChange() const override { return true; }
    int32_t displayState() const override;
    // The rules of a display-state request: while the settings dialog shows, or while a change of
    // the other full-screen-ness is under way, 2152. "normal" is never refused; "fullScreen" needs
    // the player's full-screen permission and "fullScreenInteractive" its interactive one, each
    // refused while the administrator's setting for it applies to the caller. A full-screen state
    // needs the script-access test as well.
    int32_t setDisplayState(int32_t state, const DisplayStateRequest& request) override;
    bool allowsFullScreen(bool fullScreenDisabled) const override { return m_permitsFullScreen && !fullScreenDisabled; }
    // The planes of the player's stage display.
    int32_t stageVideoPlaneCount(const CorePlayer& player) const override;
    // The player's two full-screen permissions (both granted to the application's own player).
    void setFullScreenPermissions(bool fullScreen, bool interactive)
    {
        m_permitsFullScreen = fullScreen;
        m_permitsInteractive = interactive;
    }
    // The window is in the middle of a display-state change (the shell's report).
    void setChangingDisplayState(bool changing) { m_changing = changing; }
    // The main player takes a source rectangle only from content up to version 16.
    bool appliesSourceRect(int32_t contentVersion) const override { return contentVersion <= 16; }
    std::string orientation() const override { return m_orientation; }
    std::string deviceOrientation() const override { return m_deviceOrientation; }
    void setOrientation(const std::string& orientation) override { m_orientation = orientation; }
    void setAspectRatio(const std::string& aspectRatio) override { m_aspectRatio = aspectRatio; }
    const std::string& aspectRatio() const { return m_aspectRatio; }
    bool autoOrients() const override { return m_autoOrients; }
    void setAutoOrients(bool on) override { m_autoOrients = on; }
    std::vector<std::string> supportedOrientations() const override
    {
        return { "default", "rotatedRight", "rotatedLeft", "upsideDown" };
    }
    // The device turned (the shell's report).
    void setDeviceOrientation(const std::string& orientation) { m_deviceOrientation = orientation; }

protected:
    int32_t aspectRatioMode() const override;

private:
    bool m_fullScreen = false;
    bool m_interactive = false;
    bool m_changing = false;
    bool m_permitsFullScreen = true;
    bool m_permitsInteractive = true;
    std::string m_orientation = "default";
    std::string m_deviceOrientation = "default";
    std::string m_aspectRatio = "any";
    bool m_autoOrients = true;
};

// The adapter of a background worker's player: no orientation change, no full screen. Its stage has
// no native window, so a display-state request is refused as one on a closed window.
class WorkerStageAdapter final : public PlatformStageAdapter {
public:
    bool supportsOrientationChange() const override { return false; }
    int32_t setDisplayState(int32_t state, const DisplayStateRequest& request) override;
};

} // namespace tapestry

#pragma once

#include "platform/ios/DoubleRect.h"
#include "platform/ios/view/CTStageView.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace tapestry {

class CTViewRotationContext;
class View;

// The window and device the root controller turns: the host's main window in the program, a fake in
// tests. Interface orientations: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
class CTRotationWindow {
public:
    using Rect = CTStageView::Rect;
    virtual ~CTRotationWindow() = default;

    // The descriptor's pad device and default orientation; the content API version; the system's
    // major version.
    virtual bool isPadDevice() = 0;
    virtual bool hasDefaultOrientation() = 0;
    virtual int32_t contentApiVersion() = 0;
    virtual int32_t systemMajorVersion() = 0;
    // The status bar: its orientation animation duration in seconds, hidden state, orientation, frame.
    virtual double statusBarOrientationAnimationDuration() = 0;
    virtual bool isStatusBarHidden() = 0;
    virtual void setStatusBarHidden(bool hidden) = 0;
    virtual int32_t statusBarOrientation() = 0;
    virtual void setStatusBarOrientation(int32_t orientation) = 0;
    virtual Rect statusBarFrame() = 0;
    // The controller's view (the key window's root view): bounds and transform.
    virtual Rect viewBounds() = 0;
    virtual void setViewBounds(const Rect& bounds) = 0;
    virtual DoubleMatrix viewTransform() = 0;
    virtual void setViewTransform(const DoubleMatrix& transform) = 0;
    // Animates the view's transform to the one given over the seconds, then calls done (finished).
    virtual void animateViewTransform(const DoubleMatrix& transform, double seconds, std::function<void(bool)> done)
        = 0;
    // Runs the task on the next turn of the run loop.
    virtual void post(std::function<void()> task) = 0;
    // The player's window host (null while there is no player).
    virtual View* playerView() = 0;
    // The root view lays the stage out again (the first layout when first), and the whole stage is
    // repainted.
    virtual void updateLayout(bool first) = 0;
    virtual void invalidateStage() = 0;
    // The stage view takes the full-screen frame again.
    virtual void updateFullScreenRect() = 0;
    // "CTViewWillRotateNotification", "CTViewDidRotateNotification".
    virtual void postNotification(const char* name) = 0;
};

// The stage's root view controller: the application's orientation policy (which interface
// orientations the window may turn to before and after the stage has loaded), the rotations script
// asks for (animated by the controller itself through a CTViewRotationContext), the device's
// rotations, the "orientationChanging" and "orientationChange" events of the stage, full screen,
// and the hand-over to the stage once it has loaded. The stage view (not owned) takes each
// orientation the controller settles on. Main thread only.
class CTStandaloneViewController {
public:
    using Rect = CTStageView::Rect;
    static constexpr const char* kWillRotateNotification = "CTViewWillRotateNotification";
    static constexpr const char* kDidRotateNotification = "CTViewDidRotateNotification";

    // ---- The policy as functions of the state ----
    struct MaskInputs {
        bool willReorientStatusBar = false;
        bool stageLoaded = false;
        bool padDevice = false;
        int32_t aspectRatio = 0;
        bool autoOrients = false;
        int32_t orientation = 0;
    };
    // The UIInterfaceOrientationMask the window may turn to.
    static int32_t supportedInterfaceOrientations(const MaskInputs& inputs);
    // Whether the orientation agrees with the aspect ratio (1 portrait, 2 landscape).
    static bool shouldAutorotateAsPerAspectRatio(
        int32_t apiVersion, int32_t systemMajorVersion, int32_t aspectRatio, int32_t orientation);
    // The launch image's quarter turns from the current orientation to the target.
    static int32_t launchImageRotationCode(bool padDevice, int32_t current, int32_t target);
    // The interface orientation a device orientation turns the window to: the same number for 1 to 4;
    // 0 (unknown), 5 (face up), 6 (face down) and any other value turn nothing (0).
    static int32_t interfaceOrientationForDevice(int32_t deviceOrientation);

    // The stage view may be null (no stage yet).
    CTStandaloneViewController(CTRotationWindow& window, CTStageView* stageView);
    ~CTStandaloneViewController();
    CTStandaloneViewController(const CTStandaloneViewController&) = delete;
    CTStandaloneViewController& operator=(const CTStandaloneViewController&) = delete;

    // ---- The window's questions ----
    int32_t supportedInterfaceOrientations() const;
    // True before the stage has loaded, else auto-orientation.
    bool shouldAutorotate() const { return !m_stageLoaded || m_autoOrients; }
    // Whether the window may turn to the orientation; with auto-orientation and content API version
    // 23 or lower, a prevented "orientationChanging" refuses it. On yes the stage view hears it.
    bool shouldAutorotateToInterfaceOrientation(int32_t orientation);

    // ---- A rotation the window runs ----
    void willRotateToInterfaceOrientation(int32_t orientation, double duration);
    void willAnimateRotationToInterfaceOrientation(int32_t orientation, double duration);
    void didRotateFromInterfaceOrientation(int32_t oldOrientation);
    // The device turned (the window's size changes with it): a rotation to its interface orientation
    // over the duration; a device orientation that names no interface orientation does nothing.
    void viewWillTransitionToDeviceOrientation(int32_t deviceOrientation, double duration);

    // ---- Script's requests (through the view client) ----
    // After the stage has loaded and outside a rotation, a rotation to another orientation animated by
    // the controller; in every case the orientation becomes the pending one.
    void setOrientation(int32_t orientation);
    // A change during a rotation is applied once, when the rotation ends.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return m_window.isStatusBarHidden(); }
    void setAspectRatio(int32_t aspectRatio) { m_aspectRatio = aspectRatio; }
    void setAutoOrients(bool autoOrients) { m_autoOrients = autoOrients; }

    // ---- The stage's hand-over ----
    // The stage view's "CTStageViewDidLoadNotification": lays out and shows the stage on the next turn.
    void stageViewDidLoad();
    // Hands the launch image over to the stage (the pending orientation is applied).
    void unhideView();
    // The animation's end and the next turn's step of a script rotation.
    void rotationDidStop(bool finished);
    void finalizeAnimation();

    // ---- State ----
    int32_t orientation() const { return m_orientation; }
    void setInitialOrientation(int32_t orientation) { m_orientation = orientation; }
    int32_t pendingOrientation() const { return m_pendingOrientation; }
    int32_t aspectRatio() const { return m_aspectRatio; }
    bool autoOrients() const { return m_autoOrients; }
    bool isReorienting() const { return m_reorienting; }
    bool isUserInitiatedRotation() const { return m_userInitiatedRotation; }
    bool isStageLoaded() const { return m_stageLoaded; }
    bool isStageLoadCodeReady() const { return m_stageLoadCodeReady; }
    bool fullScreenChangePending() const { return m_fullScreenChangePending; }
    bool willHideStatusBar() const { return m_willHideStatusBar; }
    void setAppDidBecomeActive(bool active) { m_appDidBecomeActive = active; }
    const CTViewRotationContext* context() const { return m_context.get(); }
    // Whether UIView animations are off (while a script rotation's window rotation runs).
    bool animationsDisabled() const { return m_animationsDisabled; }

private:
    void didReorientFromOrientation(int32_t oldOrientation);
    void hideTheStatusBar(bool hidden) { m_window.setStatusBarHidden(hidden); }

    CTRotationWindow& m_window;
    CTStageView* m_stageView;
    std::unique_ptr<CTViewRotationContext> m_context;
    Rect m_oldBounds;
    DoubleMatrix m_oldTransform { 1, 0, 0, 1, 0, 0 };
    int32_t m_orientation = 1;
    int32_t m_pendingOrientation = 0;
    int32_t m_aspectRatio = 0;
    bool m_stageLoaded = false;
    bool m_stageLoadCodeReady = false;
    bool m_reorienting = false;
    bool m_userInitiatedRotation = false;
    bool m_fullScreenChangePending = false;
    bool m_autoOrients = false;
    bool m_appDidBecomeActive = false;
    bool m_willReorientStatusBar = false;
    bool m_fullScreenBeforeLandscape = false;
    bool m_restorePortraitFullScreenMode = false;
    bool m_willHideStatusBar = false;
    bool m_animationsDisabled = false;
};

} // namespace tapestry

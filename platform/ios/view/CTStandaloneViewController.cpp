/*
 * Decides which interface orientations the standalone stage allows and carries a turn from request
 * to finish. A turn starts either from the device, through the willRotate, willAnimate and
 * didRotate steps, or in setOrientation, which animates the view itself and finishes in
 * rotationDidStop. Both ways end in didReorientFromOrientation, which lifts m_reorienting, informs
 * the stage view and the player, and runs a stage load or full-screen change that was put off
 * meanwhile. m_pendingOrientation holds the target, and m_orientation takes the new value when the
 * turn ends.
 */
#include "platform/ios/view/CTStandaloneViewController.h"

#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTViewRotationContext.h"
#include "platform/ios/view/IosViewClient.h"
#include "runtime/stage/View.h"

namespace tapestry {

namespace {

// UIInterfaceOrientationMask values.
constexpr int32_t kMaskPortrait = 2;
// Bit n stands for orientation n: 6 is 2 + 4 for orientations 1 and 2, and 24 is 8 + 16 for 3 and
// 4.
constexpr int32_t kMaskPortraits = 6;
constexpr int32_t kMaskLandscapeRight = 8;
constexpr int32_t kMaskLandscapes = 24;
constexpr int32_t kMaskAll = 30;

bool isPortrait(int32_t orientation) { return orientation == 1 || orientation == 2; }
bool isInterfaceOrientation(int32_t orientation) { return orientation >= 1 && orientation <= 4; }
const char* nameOf(int32_t orientation) { return IosViewClient::stageOrientationName(orientation); }

} // namespace

// Aspect ratio 1 means portrait, 2 landscape and 3 either; another value gives 0. For example,
// aspect 2 without autoOrients starts as 8, but a stage in orientation 4 changes that to 1 << 4 =
// 16, so it may stay the way it is.
int32_t CTStandaloneViewController::supportedInterfaceOrientations(const MaskInputs& in)
{
    // UIKit lets an application turn the status bar itself only while the controller reports no
    // supported orientation.
    if (in.willReorientStatusBar)
        return 0;
    // Before the stage is loaded, a pad may show a fixed aspect either way up, whatever
    // autoOrients says.
    if (!in.stageLoaded && in.padDevice && in.aspectRatio != 3) {
        if (in.aspectRatio == 1)
            return kMaskPortraits;
        return in.aspectRatio == 2 ? kMaskLandscapes : 0;
    }
    int32_t mask = 0;
    switch (in.aspectRatio) {
    case 3:
        mask = in.autoOrients ? kMaskAll : kMaskPortrait;
        break;
    case 2:
        mask = in.autoOrients ? kMaskLandscapes : kMaskLandscapeRight;
        break;
    case 1:
        mask = in.autoOrients ? kMaskPortraits : kMaskPortrait;
        break;
    default:
        return 0;
    }
    // A single orientation is the one the stage is in.
    if ((mask == kMaskPortrait || mask == kMaskLandscapeRight) && isInterfaceOrientation(in.orientation))
        mask = 1 << in.orientation;
    return mask;
}

bool CTStandaloneViewController::shouldAutorotateAsPerAspectRatio(
    int32_t apiVersion, int32_t systemMajorVersion, int32_t aspectRatio, int32_t orientation)
{
    if (apiVersion <= 20 && systemMajorVersion < 8)
        return true;
    // Only the opposite aspect is refused. With aspect 2, for instance, an orientation of 0
    // passes, as it is not portrait.
    if (aspectRatio == 1)
        return !isLandscapeOrientation(orientation);
    if (aspectRatio == 2)
        return !isPortrait(orientation);
    return true;
}

// On a phone the code follows from the target alone, except that a current orientation of 3 gives
// 1. On a pad both orientations count, and 0 is returned when they are equal or outside 1 to 4.
int32_t CTStandaloneViewController::launchImageRotationCode(bool padDevice, int32_t current, int32_t target)
{
    if (!padDevice) {
        if (current == 3)
            return 1;
        switch (target) {
        case 4:
            return 3;
        case 3:
            return 2;
        case 2:
            return 1;
        default:
            return 0;
        }
    }
    if (target == current || !isInterfaceOrientation(current) || !isInterfaceOrientation(target))
        return 0;
    // Quarter turns from the current orientation (rows) to the target (columns).
    static constexpr int32_t kTurns[4][4] = { { 0, 1, 2, 3 }, { 1, 0, 3, 2 }, { 3, 2, 0, 1 }, { 2, 3, 1, 0 } };
    // The range check above keeps both indices within 0 to 3. From 1 to 3 reads kTurns[0][2] = 2,
    // from 3 back to 1 reads kTurns[2][0] = 3, and opposite orientations give 1.
    return kTurns[current - 1][target - 1];
}

// UIKit gives a device orientation and its matching interface orientation the same number, so the
// value passes unchanged; 0 tells the caller there is no target.
int32_t CTStandaloneViewController::interfaceOrientationForDevice(int32_t deviceOrientation)
{
    return isInterfaceOrientation(deviceOrientation) ? deviceOrientation : 0;
}

CTStandaloneViewController::CTStandaloneViewController(CTRotationWindow& window, CTStageView* stageView)
    : m_window(window)
    , m_stageView(stageView)
{
}

CTStandaloneViewController::~CTStandaloneViewController() = default;

int32_t CTStandaloneViewController::supportedInterfaceOrientations() const
{
    MaskInputs in;
    in.willReorientStatusBar = m_willReorientStatusBar;
    in.stageLoaded = m_stageLoaded;
    in.padDevice = m_window.isPadDevice();
    in.aspectRatio = m_aspectRatio;
    in.autoOrients = m_autoOrients;
    in.orientation = m_orientation;
    return supportedInterfaceOrientations(in);
}

// More than a query: it may send the player an orientation-changing event, and on success it
// already passes the target to the stage view. Call it only when a turn is really being
// considered.
bool CTStandaloneViewController::shouldAutorotateToInterfaceOrientation(int32_t target)
{
    bool allowed = false;
    if (m_stageLoaded) {
        if (!m_autoOrients) {
            allowed = target == m_orientation;
        } else if (!m_reorienting
            && shouldAutorotateAsPerAspectRatio(
                m_window.contentApiVersion(), m_window.systemMajorVersion(), m_aspectRatio, target)) {
            allowed = true;
            View* view = m_window.playerView();
            // Content up to API version 23 can refuse the turn here, by the event's result. For
            // versions above 24 the event is sent from willRotateToInterfaceOrientation, which
            // ignores the result.
            if (m_window.contentApiVersion() <= 23 && target != m_orientation && view
                && view->dispatchOrientationChanging(nameOf(m_orientation), nameOf(target)))
                allowed = false;
        }
    } else if (m_window.hasDefaultOrientation()) {
        // Before loading, the aspect decides. A phone with aspect 2 and no autoOrients accepts 3
        // but refuses 1, 2 and 4.
        if (m_window.isPadDevice() || m_autoOrients || target == 1)
            allowed = isPortrait(target) ? m_aspectRatio != 2 : isLandscapeOrientation(target) && m_aspectRatio == 2;
        else
            allowed = target == 3 && m_aspectRatio == 2;
    } else {
        allowed = m_autoOrients;
    }
    if (allowed && m_stageView)
        m_stageView->updateOrientation(target);
    return allowed;
}

void CTStandaloneViewController::willRotateToInterfaceOrientation(int32_t target, double)
{
    if (m_window.systemMajorVersion() >= 8) {
        // After setOrientation has begun a turn, the view gets back the transform and bounds saved
        // there.
        if (m_userInitiatedRotation) {
            if (target == m_orientation)
                m_animationsDisabled = true;
            m_window.setViewTransform(m_oldTransform);
            m_window.setViewBounds(m_oldBounds);
        }
        m_fullScreenBeforeLandscape = isFullScreen();
        m_restorePortraitFullScreenMode = true;
    }
    if (m_window.contentApiVersion() > 24) {
        if (View* view = m_window.playerView())
            view->dispatchOrientationChanging(nameOf(m_orientation), nameOf(target));
    }
    m_pendingOrientation = target;
    m_reorienting = true;
}

void CTStandaloneViewController::willAnimateRotationToInterfaceOrientation(int32_t, double)
{
    // Puts back the full-screen state noted in willRotateToInterfaceOrientation, once per
    // rotation.
    if (m_window.systemMajorVersion() >= 8 && m_restorePortraitFullScreenMode) {
        hideTheStatusBar(m_fullScreenBeforeLandscape);
        m_window.updateFullScreenRect();
        m_restorePortraitFullScreenMode = false;
    }
}

void CTStandaloneViewController::didRotateFromInterfaceOrientation(int32_t oldOrientation)
{
    // Set before didReorientFromOrientation, which reads it for the stage view and the player's
    // event.
    m_orientation = m_pendingOrientation;
    // The device orientation is already the process's last one (the host stores it as it turns).
    m_appDidBecomeActive = false;
    didReorientFromOrientation(oldOrientation);
    if (m_window.systemMajorVersion() >= 8) {
        m_userInitiatedRotation = false;
        m_animationsDisabled = false;
        // Shows the status bar again if setOrientation had arranged for it to be hidden during the
        // turn.
        if (m_willHideStatusBar) {
            hideTheStatusBar(false);
            m_willHideStatusBar = false;
        }
    }
}

void CTStandaloneViewController::viewWillTransitionToDeviceOrientation(int32_t deviceOrientation, double duration)
{
    // Face up, face down and unknown name no interface orientation: the window does not turn.
    int32_t target = interfaceOrientationForDevice(deviceOrientation);
    if (!target)
        return;
    willRotateToInterfaceOrientation(target, 0);
    if (target == m_orientation) {
        // Nothing turns: the rotation ends at once.
        didRotateFromInterfaceOrientation(m_orientation);
        return;
    }
    // Copied now, because didRotateFromInterfaceOrientation overwrites m_orientation before it
    // uses the old value.
    int32_t previous = m_orientation;
    willAnimateRotationToInterfaceOrientation(target, duration);
    m_window.post([this, previous] { didRotateFromInterfaceOrientation(previous); });
}

void CTStandaloneViewController::didReorientFromOrientation(int32_t oldOrientation)
{
    // Lifted first: stageViewDidLoad and setFullScreen, both reachable below, put their work off
    // while it is set.
    m_reorienting = false;
    View* view = m_window.playerView();
    if (m_stageLoaded) {
        if (m_stageView)
            m_stageView->setOrientation(m_orientation);
        if (view) {
            // The layout is brought up to date before the event, so content that handles it meets
            // the new layout.
            m_window.updateLayout(false);
            m_window.invalidateStage();
            if (m_stageView)
                m_stageView->updateOrientation(m_orientation);
            view->dispatchOrientationChange(nameOf(oldOrientation), nameOf(m_orientation));
            m_window.postNotification(kDidRotateNotification);
        }
    } else if (m_stageLoadCodeReady) {
        m_window.post([this] { stageViewDidLoad(); });
    }
    // A full-screen change asked for during the rotation, once, now that it has ended.
    if (m_fullScreenChangePending) {
        // A toggle is enough, since setFullScreen raises the flag only when the state asked for
        // differs from the current one.
        m_fullScreenChangePending = false;
        setFullScreen(!isFullScreen());
    }
}

// Before the stage is loaded, during another turn, or for a target of 0 or the current
// orientation, this only records the target; unhideView picks up one recorded before loading.
void CTStandaloneViewController::setOrientation(int32_t target)
{
    if (m_stageLoaded && !m_reorienting && target != 0 && target != m_orientation) {
        m_window.postNotification(kWillRotateNotification);
        m_reorienting = true;
        Rect beforeBar = m_window.statusBarFrame();
        Rect frame = m_window.viewBounds();
        bool modern = m_window.systemMajorVersion() >= 8;
        if (modern) {
            m_oldTransform = m_window.viewTransform();
            m_oldBounds = m_window.viewBounds();
            m_userInitiatedRotation = true;
            if (!isFullScreen())
                m_willHideStatusBar = true;
            // If the status bar already faces the target, there is no need to hide it for the
            // turn.
            if (target == m_window.statusBarOrientation() && m_willHideStatusBar) {
                m_willHideStatusBar = false;
                hideTheStatusBar(false);
            }
        } else {
            // Raised only around the next call, so that supportedInterfaceOrientations answers 0
            // while the bar turns.
            m_willReorientStatusBar = true;
            m_window.setStatusBarOrientation(target);
            m_willReorientStatusBar = false;
        }
        Rect afterBar = m_window.statusBarFrame();
        // Puts back the bounds read before the status bar was dealt with, so the context starts
        // from the size before the turn.
        m_window.setViewBounds(frame);
        // From system 7 the status bar's frames count only by their origin.
        if (m_window.systemMajorVersion() >= 7) {
            beforeBar.width = beforeBar.height = 0;
            afterBar.width = afterBar.height = 0;
        }
        // Kept in a member because finalizeAnimation and rotationDidStop both read it after this
        // method has returned.
        m_context = std::make_unique<CTViewRotationContext>(m_window.viewBounds(), m_window.viewTransform(),
            m_orientation, target, beforeBar, afterBar, m_window.statusBarOrientationAnimationDuration());
        m_window.animateViewTransform(
            m_context->newTransform(), m_context->rotationTime(), [this](bool finished) { rotationDidStop(finished); });
        m_window.post([this] { finalizeAnimation(); });
    }
    m_pendingOrientation = target;
}

void CTStandaloneViewController::finalizeAnimation()
{
    if (!m_context)
        return;
    m_window.setViewBounds(m_context->newBounds());
    if (m_window.systemMajorVersion() >= 8 && m_willHideStatusBar)
        hideTheStatusBar(true);
}

// The finished flag is ignored, so an interrupted animation completes the turn too. If the
// rotation callbacks have already brought m_orientation to the target, nothing is done twice.
void CTStandaloneViewController::rotationDidStop(bool)
{
    if (!m_context || m_orientation == m_context->afterOrientation())
        return;
    m_orientation = m_context->afterOrientation();
    didReorientFromOrientation(m_context->beforeOrientation());
}

void CTStandaloneViewController::setFullScreen(bool fullScreen)
{
    if (fullScreen == isFullScreen())
        return;
    if (m_reorienting) {
        m_fullScreenChangePending = true;
        return;
    }
    hideTheStatusBar(fullScreen);
    m_window.updateFullScreenRect();
    if (View* view = m_window.playerView())
        view->onFullScreen(isFullScreen(), false);
    // An explicit change overrides a state still waiting to be restored, which would otherwise
    // undo it at the next animation.
    m_restorePortraitFullScreenMode = false;
}

void CTStandaloneViewController::stageViewDidLoad()
{
    // Noted before the check, so that a load arriving in the middle of a turn is taken up again by
    // didReorientFromOrientation.
    m_stageLoadCodeReady = true;
    if (m_reorienting)
        return;
    m_window.updateLayout(true);
    m_window.post([this] { unhideView(); });
}

void CTStandaloneViewController::unhideView()
{
    if (m_stageLoaded)
        return;
    // Has to be set before the calls below, since setOrientation starts no turn while the stage is
    // not loaded.
    m_stageLoaded = true;
    if (m_window.systemMajorVersion() >= 8)
        m_orientation = m_window.statusBarOrientation();
    if (m_pendingOrientation && m_pendingOrientation != m_orientation)
        setOrientation(m_pendingOrientation);
    // A pad that turns freely also follows the way it is held. If the pending turn above has just
    // started, m_reorienting makes the check refuse this second one.
    int32_t device = interfaceOrientationForDevice(CTUtilities::deviceOrientation());
    if (m_autoOrients && m_window.isPadDevice() && device && device != m_orientation
        && shouldAutorotateToInterfaceOrientation(device))
        setOrientation(device);
    m_animationsDisabled = false;
}

} // namespace tapestry

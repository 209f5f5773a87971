#pragma once

#include "platform/ios/view/CTStandaloneViewController.h"

#include <functional>

namespace tapestry {

class CTAppDescriptor;
class ORBRuntime;
class RunLoop;

// The root controller's window over the host's main window: the descriptor's device and settings, the
// player's content API version and view, a status bar of 20 points kept by the window itself (hidden
// in full screen), the root view's bounds and transform, animations as run-loop timers that end after
// their duration, and the stage view's layout.
class HostRotationWindow final : public CTRotationWindow {
public:
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kStatusBarAnimationSeconds = 0.4;

    // relayout lays the stage view out again in the window.
    HostRotationWindow(RunLoop& loop, ORBRuntime& runtime, CTAppDescriptor& descriptor, CTStageView* stageView,
        std::function<void()> relayout);
    ~HostRotationWindow() override;

    bool isPadDevice() override;
    bool hasDefaultOrientation() override;
    int32_t contentApiVersion() override;
    int32_t systemMajorVersion() override;
    double statusBarOrientationAnimationDuration() override { return kStatusBarAnimationSeconds; }
    bool isStatusBarHidden() override { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) override;
    int32_t statusBarOrientation() override { return m_statusBarOrientation; }
    void setStatusBarOrientation(int32_t orientation) override { m_statusBarOrientation = orientation; }
    Rect statusBarFrame() override;
    Rect viewBounds() override { return m_bounds; }
    void setViewBounds(const Rect& bounds) override { m_bounds = bounds; }
    DoubleMatrix viewTransform() override { return m_transform; }
    void setViewTransform(const DoubleMatrix& transform) override { m_transform = transform; }
    void animateViewTransform(const DoubleMatrix& transform, double seconds, std::function<void(bool)> done) override;
    void post(std::function<void()> task) override;
    View* playerView() override;
    void updateLayout(bool first) override;
    void invalidateStage() override;
    void updateFullScreenRect() override;
    void postNotification(const char* name) override;

    // The window's size in points changed.
    void setWindowSize(double width, double height);
    int32_t notificationsPosted() const { return m_notifications; }

private:
    RunLoop& m_loop;
    ORBRuntime& m_runtime;
    CTAppDescriptor& m_descriptor;
    CTStageView* m_stageView;
    std::function<void()> m_relayout;
    Rect m_bounds;
    DoubleMatrix m_transform { 1, 0, 0, 1, 0, 0 };
    std::vector<uint64_t> m_timers;
    int32_t m_statusBarOrientation = 1;
    int32_t m_notifications = 0;
    bool m_statusBarHidden = false;
};

} // namespace tapestry

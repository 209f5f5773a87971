#pragma once

#include "platform/host/window/HostTextEditor.h"

#include <functional>

namespace tapestry {

// The stage view's transform (x' = a x + c y + tx, y' = b x + d y + ty), as the phone's affine
// transforms.
struct ViewTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const ViewTransform&) const = default;
    // This transform translated in its own coordinates.
    ViewTransform translated(double x, double y) const
    {
        return { a, b, c, d, tx + a * x + c * y, ty + b * x + d * y };
    }
};

// Runs the view's animations: the transform is set at once and the animation ends later (a
// window's timer), or at once when no animator is given; tests end it when they like.
class ViewAnimator {
public:
    virtual ~ViewAnimator() = default;
    virtual void animate(double seconds, std::function<void()> stopped) = 0;
};

// The controller of the stage view: it pans the view (an animated transform) so that a rectangle is
// shown inside a visible part of it, centred vertically, for the text editor over a field above the
// keyboard and for the other callers that keep a rectangle visible. Requests during an animation
// replace the pending transform; the last one is applied when the animation ends.
class CTStageViewController {
public:
    explicit CTStageViewController(ViewAnimator* animator = nullptr);

    void setViewBounds(const host::EditorRect& bounds) { m_bounds = bounds; }
    const host::EditorRect& viewBounds() const { return m_bounds; }
    // The view's transform, and the video view's when one moves with the stage.
    const ViewTransform& transform() const { return m_transform; }
    void setHasVideoView(bool hasVideoView) { m_hasVideoView = hasVideoView; }
    const ViewTransform& videoViewTransform() const { return m_videoTransform; }

    // rect and visibleRect in the view's coordinates.
    void scrollRectIntoView(const host::EditorRect& rect, const host::EditorRect& visibleRect);
    const ViewTransform& pendingTransform() const { return m_pendingTransform; }
    void setPendingTransform(const ViewTransform& transform) { m_pendingTransform = transform; }
    bool isTextFieldTransforming() const { return m_transforming; }
    bool stageWebViewScrolled() const { return m_webViewScrolled; }
    void setStageWebViewScrolled(bool scrolled) { m_webViewScrolled = scrolled; }
    // Animations started (tests).
    int32_t animationCount() const { return m_animations; }

private:
    void animateTransform(const ViewTransform& transform);
    void transformationDidStop();

    ViewAnimator* m_animator;
    host::EditorRect m_bounds { 0, 0, 320, 480 };
    ViewTransform m_transform;
    ViewTransform m_videoTransform;
    ViewTransform m_pendingTransform;
    bool m_hasVideoView = false;
    bool m_transforming = false;
    bool m_webViewScrolled = false;
    int32_t m_animations = 0;
};

} // namespace tapestry

/*
 * Pans the stage view vertically, one animation at a time: each end compares the transform reached
 * with the pending one and starts again until they match.
 */
#include "platform/ios/view/CTStageViewController.h"

namespace tapestry {

namespace {

constexpr double kPanSeconds = 0.25;

} // namespace

CTStageViewController::CTStageViewController(ViewAnimator* animator)
    : m_animator(animator)
{
}

void CTStageViewController::scrollRectIntoView(const host::EditorRect& r, const host::EditorRect& visible)
{
    if (m_webViewScrolled)
        return;
    double t = 0;
    bool inside = r.y >= visible.y && r.y + r.height <= visible.y + visible.height;
    // With a 480 high view whose top 264 points are visible, a 40 high rectangle at y 300 gives t
    // = 300 - 112 = 188; at y 400 the result of 288 is held to 216.
    if (!inside) {
        // The shift that centres the rectangle vertically in the visible part, kept within the view.
        t = (r.y - visible.y) - (visible.height - r.height) / 2;
        if (t < 0)
            t = 0;
        else if (t > m_bounds.height - visible.height)
            t = m_bounds.height - visible.height;
    }
    ViewTransform transform = m_transform.translated(0, -m_transform.ty - t);
    // Stored first, because without an animator the animation ends inside animateTransform, which
    // then reads the pending transform.
    setPendingTransform(transform);
    if (!m_transforming)
        animateTransform(transform);
}

void CTStageViewController::animateTransform(const ViewTransform& transform)
{
    if (transform == m_transform)
        return;
    m_transforming = true;
    ++m_animations;
    m_transform = transform;
    if (m_hasVideoView)
        m_videoTransform = transform;
    if (m_animator)
        m_animator->animate(kPanSeconds, [this] { transformationDidStop(); });
    else
        transformationDidStop();
}

void CTStageViewController::transformationDidStop()
{
    m_transforming = false;
    animateTransform(m_pendingTransform);
}

} // namespace tapestry

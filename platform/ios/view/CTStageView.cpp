/*
 * Works out where the stage appears: the layer keeps the content size, and a scale per axis
 * stretches it over the view's bounds. Changes of frame, content size or window, and the end of
 * loading, all lead to _sizeLayerToFit. A turn swaps the stored content size but leaves the layer
 * alone until the next such layout. The full-screen rectangle is worked out apart from this and
 * handed to a callback.
 */
#include "platform/ios/view/CTStageView.h"

#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTGestureState.h"
#include "platform/ios/view/CTTouchInfo.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tapestry {

// Frame and bounds stay empty here, so the view has no area until setFrame or fitInWindow gives it
// one.
CTStageView::CTStageView(double widthPoints, double heightPoints)
    : m_contentWidth(widthPoints)
    , m_contentHeight(heightPoints)
    , m_gestureState(std::make_unique<CTGestureState>())
{
}

CTStageView::CTStageView(const Rect& frame, CTStageViewController* controller)
    : m_controller(controller)
    , m_frame(frame)
    , m_bounds { 0, 0, frame.width, frame.height }
    , m_gestureState(std::make_unique<CTGestureState>())
{
    m_autoScalesContent = true;
    m_contentScaleFactor = CTUtilities::scale();
    m_layer.opaque = true;
    m_layer.delegateIsView = true;
}

CTStageView::~CTStageView()
{
    m_didLoadListener = nullptr;
    // The timer calls back into this view, so it must not outlive it.
    cancelTwoFingerTouchTimer();
}

// ---- The stage and its player ----

CorePlayer* CTStageView::player() const { return m_stage ? &m_stage->player() : nullptr; }

void CTStageView::pause()
{
    if (CorePlayer* player = this->player())
        player->pause();
}

void CTStageView::resume()
{
    if (CorePlayer* player = this->player())
        player->resume();
}

// ---- Geometry ----

void CTStageView::setFrame(const Rect& frame)
{
    m_frame = frame;
    m_bounds.width = frame.width;
    m_bounds.height = frame.height;
    _sizeLayerToFit();
}

void CTStageView::setContentSize(double widthPoints, double heightPoints)
{
    m_contentWidth = widthPoints;
    m_contentHeight = heightPoints;
    _sizeLayerToFit();
}

CTStageView::Point CTStageView::_scaleFactor() const
{
    // Without content on an axis (before the stage has a size) the layer is not scaled on it: a
    // division by zero would give the input mapping infinite or undefined factors.
    Point factor;
    factor.x = m_contentWidth > 0 ? m_bounds.width / m_contentWidth : 1.0;
    factor.y = m_contentHeight > 0 ? m_bounds.height / m_contentHeight : 1.0;
    return factor;
}

void CTStageView::_sizeLayerToFit()
{
    m_layer.bounds = { 0, 0, m_contentWidth, m_contentHeight };
    // The layer is placed by its centre: 320 x 480 content in bounds of 640 x 960 gets position
    // (320, 480) and scale (2, 2). The bounds' origin counts here, so it is reset only afterwards.
    m_layer.position = { m_bounds.x + m_bounds.width / 2, m_bounds.y + m_bounds.height / 2 };
    if (m_autoScalesContent)
        m_layer.transformScale = _scaleTransform();
    m_bounds = { 0, 0, m_bounds.width, m_bounds.height };
}

void CTStageView::fitInWindow(double windowWidth, double windowHeight)
{
    m_windowWidth = windowWidth;
    m_windowHeight = windowHeight;
    setKeyWindowBounds(windowWidth, windowHeight);
    if (m_contentWidth <= 0 || m_contentHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        setFrame({ 0, 0, windowWidth, windowHeight });
        return;
    }
    // The smaller ratio lets the whole stage fit: content of 100 x 200 in a 300 x 400 window gives
    // min(3, 2) = 2, so a 200 x 400 frame at x 50, y 0.
    double scale = std::min(windowWidth / m_contentWidth, windowHeight / m_contentHeight);
    double width = m_contentWidth * scale;
    double height = m_contentHeight * scale;
    setFrame({ (windowWidth - width) / 2, (windowHeight - height) / 2, width, height });
}

bool CTStageView::_usingGPUFullScreenScaling(const View* view)
{
    return view && view->displayList() && view->displayList()->letterboxScale() != 1.0f;
}

CTStageView::Rect CTStageView::fullScreenFrame(
    const View* view, double windowWidth, double windowHeight, int32_t statusBarOrientation) const
{
    Rect frame { 0, 0, windowWidth, windowHeight };
    if (!view || !view->player() || !isFullScreen() || _usingGPUFullScreenScaling(view) || !view->displayList())
        return frame;
    const SRECT& source = view->displayList()->fullScreenSourceRect();
    if (source.isEmpty())
        return frame;
    // Widening before the subtraction keeps the difference of far-apart edges from overflowing.
    double sw = static_cast<double>(static_cast<int64_t>(source.xmax) - source.xmin);
    double sh = static_cast<double>(static_cast<int64_t>(source.ymax) - source.ymin);
    // A source without area has no aspect ratio to keep.
    if (sw <= 0 || sh <= 0)
        return frame;
    double w = windowWidth;
    double h = windowHeight;
    bool transposed = isLandscapeOrientation(statusBarOrientation) && !CTUtilities::systemVersionAtLeast("8");
    // The sides are exchanged for the fit and back after it: a 320 x 480 window with a 400 x 300
    // source is fitted as 480 x 320, giving 427 x 320 at x 26.5, and returned as 320 x 427 at y
    // 26.5.
    if (transposed) {
        std::swap(w, h);
        std::swap(frame.x, frame.y);
        std::swap(frame.width, frame.height);
    }
    // The axis with the smaller ratio fills the window; the other is rounded to whole points and
    // centred, so its offset can end in a half.
    if (w / sw < h / sh) {
        frame.height = std::rint(sh * w / sw);
        frame.y += (h - frame.height) * 0.5;
    } else {
        frame.width = std::rint(sw * h / sh);
        frame.x += (w - frame.width) * 0.5;
    }
    if (transposed) {
        std::swap(frame.x, frame.y);
        std::swap(frame.width, frame.height);
    }
    return frame;
}

void CTStageView::updateFullScreenRect(
    const View* view, double windowWidth, double windowHeight, int32_t statusBarOrientation)
{
    Rect frame = fullScreenFrame(view, windowWidth, windowHeight, statusBarOrientation);
    if (m_rootViewLayout)
        m_rootViewLayout(frame);
}

// ---- Orientation ----

void CTStageView::setOrientation(int32_t orientation)
{
    if (orientation < 1 || orientation > 4)
        return;
    // Only a change between portrait and landscape swaps the size; going from 3 to 4 keeps it,
    // though it still counts as a turn.
    if (isLandscapeOrientation(orientation) != isLandscapeOrientation(m_orientation))
        std::swap(m_contentWidth, m_contentHeight);
    m_orientation = orientation;
    m_pendingOrientation = orientation;
    ++m_turnCount;
}

void CTStageView::endEditing(bool) { ++m_editingEnds; }

void CTStageView::didLoad()
{
    // Setting the frame again lays the layer out for the stage's size.
    setFrame(m_frame);
    // Counted before the listener runs, so a listener that reads didLoads finds this load
    // included.
    ++m_didLoads;
    if (m_didLoadListener)
        m_didLoadListener(kDidLoadNotification);
}

} // namespace tapestry

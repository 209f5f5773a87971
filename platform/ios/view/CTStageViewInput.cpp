// The stage view's touch input: touch tracking, the mouse, touch samples and the point mapping.
#include "platform/host/runloop/RunLoop.h"
#include "platform/ios/CTUtilities.h"
#include "platform/ios/view/CTGestureState.h"
#include "platform/ios/view/CTStageView.h"
#include "platform/ios/view/CTTouchInfo.h"
#include "platform/ios/view/PlatformWebViewIOS.h"
#include "platform/ios/view/TextControlPainter.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/InputEventData.h"
#include "runtime/stage/Stage.h"
#include "runtime/stage/View.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

// Touches, keys and the tap timer's callbacks pass through here, so they reach the view's state by
// way of the stage's input call. Without a stage the body runs directly, and touch tracking still
// advances.
void CTStageView::deliver(const std::function<void()>& body)
{
    if (!m_stage) {
        body();
        return;
    }
    m_stage->input(body);
}

// ---- The window's touches ----

void CTStageView::touch(const HostTouch& windowTouch, int32_t touchesDown)
{
    deliver([&] { takeTouch(windowTouch, touchesDown); });
}

void CTStageView::takeTouch(const HostTouch& windowTouch, int32_t touchesDown)
{
    // The view is fitted to the window as it is now; the touch is taken in the view's points.
    if (m_windowWidth > 0 || m_windowHeight > 0)
        fitInWindow(m_windowWidth, m_windowHeight);
    // Subtracted only after the fitting above, which may move the frame. A window point (100, 50)
    // with the frame at (0, 20) becomes (100, 30).
    Touch touch = windowTouch;
    touch.x -= m_frame.x;
    touch.y -= m_frame.y;
    switch (touch.phase) {
    case Touch::Phase::Began:
        // A native text control over the stage takes the touch itself.
        if (host::HostTextEditor* control = textControlAt(touch.x, touch.y)) {
            // The hit test used the visible part, but the tap is given relative to the control's
            // full frame, so a clipped control still gets the right offset. Returning here leaves
            // the touch untracked, and touchesMoved skips its later moves.
            const host::EditorRect frame = control->globalFrame();
            control->tapAt(touch.x - frame.x, touch.y - frame.y);
            return;
        }
        // Web view controllers learn the tap point before the player hears of the touch.
        hitTestWebViews(touch.x, touch.y, m_keyboardAreaTest);
        touchesBegan({ touch }, touchesDown);
        break;
    case Touch::Phase::Moved:
    case Touch::Phase::Stationary:
        touchesMoved({ touch });
        break;
    case Touch::Phase::Ended:
        touchesEnded({ touch });
        break;
    case Touch::Phase::Cancelled:
        touchesCancelled({ touch });
        break;
    }
}

// ---- Web views over the stage ----

void CTStageView::addWebView(HostWebView* webView)
{
    // Removing first keeps the list free of duplicates and moves a view that is already listed to
    // the end: adding A again to A, B, C leaves B at depth 0, C at 1 and A at 2.
    removeWebView(webView);
    webView->depth = static_cast<int32_t>(m_webViews.size());
    m_webViews.push_back(webView);
}

// Keeps each listed view's depth equal to its index. A removed view gets -1; a view that was not
// listed keeps the depth it had.
void CTStageView::removeWebView(HostWebView* webView)
{
    auto found = std::find(m_webViews.begin(), m_webViews.end(), webView);
    if (found == m_webViews.end())
        return;
    m_webViews.erase(found);
    webView->depth = -1;
    for (size_t i = 0; i < m_webViews.size(); ++i)
        m_webViews[i]->depth = static_cast<int32_t>(i);
}

void CTStageView::addTextControl(host::HostTextEditor* control)
{
    // As with web views, adding a control again moves it to the end, where textControlAt looks
    // first.
    removeTextControl(control);
    m_textControls.push_back(control);
}

void CTStageView::removeTextControl(host::HostTextEditor* control) { std::erase(m_textControls, control); }

// Searches from the last added control back, so the later one wins where two overlap. Right and
// bottom edges are exclusive: a frame at x = 10 with width 20 takes 10 up to, but not including,
// 30.
host::HostTextEditor* CTStageView::textControlAt(double x, double y) const
{
    for (auto it = m_textControls.rbegin(); it != m_textControls.rend(); ++it) {
        // What shows of the control: its frame within its clipping view.
        const host::EditorRect frame = (*it)->visibleGlobalFrame();
        if (!(*it)->hidden && x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height)
            return *it;
    }
    return nullptr;
}

bool CTStageView::showsTextControls() const
{
    return std::any_of(m_textControls.begin(), m_textControls.end(),
        [](const host::HostTextEditor* control) { return !control->hidden; });
}

void CTStageView::paintTextControls(uint32_t* pixels, int32_t width, int32_t height, int32_t rowWords) const
{
    tapestry::paintTextControls(pixels, width, height, rowWords, m_textControls.data(),
        static_cast<int32_t>(m_textControls.size()), CTUtilities::scale());
}

// Packs the state of the visible controls into one byte string and compares it with the string of
// the previous call, so a change is reported once. A property that is not put in here does not
// trigger a report, so a newly painted property has to be added.
bool CTStageView::textControlsChanged()
{
    std::string look;
    auto put = [&look](const void* data, size_t size) { look.append(static_cast<const char*>(data), size); };
    for (const host::HostTextEditor* control : m_textControls) {
        if (control->hidden)
            continue;
        const host::EditorRect frame = control->globalFrame();
        const host::EditorRange selection = control->selection();
        const bool editing = control->isFirstResponder();
        const bool clear = control->clearButtonVisible();
        // The address makes a change of order or a replaced control show even when the looks are
        // identical.
        put(&control, sizeof control);
        put(&frame, sizeof frame);
        put(&selection, sizeof selection);
        put(&editing, sizeof editing);
        put(&clear, sizeof clear);
        // A control without a clipping frame writes -1 four times, which keeps this entry the same
        // size in both cases.
        const host::EditorRect clip = control->clippingFrame.value_or(host::EditorRect { -1, -1, -1, -1 });
        put(&clip, sizeof clip);
        const uint32_t colours[] = { control->color, control->backgroundColor, control->borderColor,
            static_cast<uint32_t>(control->alignment), control->secure ? 1u : 0u };
        put(colours, sizeof colours);
        const double sizes[]
            = { control->fontSize, control->borderWidth, control->contentOffsetX, control->contentOffsetY };
        put(sizes, sizeof sizes);
        look += control->fontName;
        // The zero marks where the name, whose length varies, stops and the bytes of the text
        // begin.
        look.push_back('\0');
        put(control->text().data(), control->text().size() * sizeof(char16_t));
    }
    // Hidden controls add nothing, so hiding the last visible one empties the string and still
    // counts as a change.
    if (look == m_textControlsLook)
        return false;
    m_textControlsLook = std::move(look);
    return true;
}

// Takes a point in the view's coordinates and tells each stage web view's controller whether it
// was hit. The loop does not stop at the first hit, so overlapping web views each get their
// report.
void CTStageView::hitTestWebViews(double x, double y, const std::function<bool(double, double)>& keyboardAreaTest)
{
    // The window point: the view's point moved by the view's frame.
    double windowX = x + m_frame.x;
    double windowY = y + m_frame.y;
    // A copy: a delegate's report may add or remove web views.
    std::vector<HostWebView*> webViews = m_webViews;
    for (HostWebView* webView : webViews) {
        if (webView->tag != kStageWebViewTag)
            continue;
        // Null when the delegate is of another type. Such a web view gets no report, but the
        // keyboard check below still applies to it.
        auto* controller = dynamic_cast<CTStageWebViewController*>(webView->delegate());
        const WebViewFrame& frame = webView->frame;
        bool inside = x >= frame.x && x < frame.x + frame.width && y >= frame.y && y < frame.y + frame.height;
        if (controller) {
            controller->pointInsideWebView(inside);
            if (inside)
                controller->setTapPoint(static_cast<float>(windowX), static_cast<float>(windowY));
            else
                controller->setTapPoint(0, 0);
        }
        // The soft keyboard is hidden only when the point is in this web view, the area test is
        // set and answers false for the window point, and the page itself is not using the
        // keyboard.
        bool pageKeyboard = controller && controller->isSoftKeyboardActiveForWebView();
        if (inside && keyboardAreaTest && !keyboardAreaTest(windowX, windowY) && !pageKeyboard && m_stage)
            m_stage->view().hideSoftKeyboard();
    }
}

// ---- The player's coordinates ----

CTStageView::Point CTStageView::convertPointToPlayerPoint(Point point) const
{
    // Each early return hands the point back as it came, without rounding. Only full screen with a
    // usable source rectangle reaches the division at the end.
    if (!m_stage || !isFullScreen())
        return point;
    View* view = &m_stage->view();
    if (!view || !view->player() || _usingGPUFullScreenScaling(view) || !view->displayList())
        return point;
    const SRECT& source = view->displayList()->fullScreenSourceRect();
    if (source.isEmpty())
        return point;
    // Widened before subtracting: from -2000000000 to 2000000000 is 4000000000, more than a 32-bit
    // integer holds.
    auto sourceWidth = static_cast<float>(static_cast<int64_t>(source.xmax) - source.xmin);
    auto sourceHeight = static_cast<float>(static_cast<int64_t>(source.ymax) - source.ymin);
    // A source without area has nothing to map onto.
    if (sourceWidth <= 0 || sourceHeight <= 0)
        return point;
    double scale = CTUtilities::scale();
    double width = m_keyWindowWidth * scale;
    double height = m_keyWindowHeight * scale;
    // The key window's sizes are taken as portrait measures, so they trade places when the device
    // is in landscape.
    if (isLandscapeOrientation(CTUtilities::deviceOrientation()))
        std::swap(width, height);
    float sx = static_cast<float>(width) / sourceWidth;
    float sy = static_cast<float>(height) / sourceHeight;
    // The smaller ratio lets the whole source fit. A 2000 by 1000 window over a 500 by 500 source
    // has ratios 4 and 2, so s is 2 and the point (300, 100) becomes (150, 50).
    float s = sx < sy ? sx : sy;
    // Nor does a window without area: the points would be divided by zero.
    if (!(s > 0))
        return point;
    return { static_cast<double>(std::lrint(point.x / s)), static_cast<double>(std::lrint(point.y / s)) };
}

// Goes from view points to pixels, through the full-screen mapping, and then divides by the view's
// own factor. With a scale of 2, no full screen and a factor of 2, (10, 20) becomes (20, 40) and
// then (10, 20) again. Each axis is guarded by itself.
CTStageView::Point CTStageView::_scaledPoint(Point point) const
{
    double scale = CTUtilities::scale();
    Point mapped = convertPointToPlayerPoint({ point.x * scale, point.y * scale });
    Point factor = _scaleFactor();
    // A view without bounds has no factor to divide by: the point stays as it is.
    if (factor.x > 0)
        mapped.x /= factor.x;
    if (factor.y > 0)
        mapped.y /= factor.y;
    return mapped;
}

// The position comes from the tracked info, not from the touch passed in. The info therefore has
// to be updated before mouseMove or mouseUp is called, or the mouse would report the previous
// position. An untracked touch maps from a default point.
CTStageView::Point CTStageView::_moviePointForTouch(const Touch& touch) const
{
    std::shared_ptr<CTTouchInfo> info = _infoForTouch(touch);
    return _scaledPoint(info ? info->currentPointInView(this) : Point {});
}

// Matches by the touch's id, since each event brings a new Touch value. Null means the touch is
// not tracked, and callers have to test for it.
std::shared_ptr<CTTouchInfo> CTStageView::_infoForTouch(const Touch& touch) const
{
    for (const std::shared_ptr<CTTouchInfo>& info : m_touchInfo) {
        if (info->touch().id == touch.id)
            return info;
    }
    return nullptr;
}

// ---- The player's entries ----

void CTStageView::mouseDown(const Touch& touch)
{
    Point point = _moviePointForTouch(touch);
    if (m_stage)
        m_stage->mouseEvent(Stage::Mouse::Down, static_cast<float>(point.x), static_cast<float>(point.y));
}

void CTStageView::mouseMove(const Touch& touch)
{
    Point point = _moviePointForTouch(touch);
    if (m_stage)
        m_stage->mouseEvent(Stage::Mouse::Move, static_cast<float>(point.x), static_cast<float>(point.y));
}

void CTStageView::mouseUp(const Touch& touch)
{
    Point point = _moviePointForTouch(touch);
    if (m_stage)
        m_stage->mouseEvent(Stage::Mouse::Up, static_cast<float>(point.x), static_cast<float>(point.y));
}

void CTStageView::doubleClick(const Touch& touch)
{
    Point point = _moviePointForTouch(touch);
    if (m_stage)
        m_stage->doubleClick(static_cast<float>(point.x), static_cast<float>(point.y));
}

void CTStageView::sendTouchEvent(CTTouchInfo& info)
{
    const TouchEventData* sample = info.currentTouchEventData();
    if (m_stage)
        m_stage->touchEvent(*sample);
}

void CTStageView::sendGestureEvent(GestureEventData& record)
{
    if (m_stage)
        m_stage->gestureEvent(record);
}

void CTStageView::_endInfoForTouch(const Touch& touch)
{
    std::shared_ptr<CTTouchInfo> info = _infoForTouch(touch);
    if (!info)
        return;
    // The closing sample goes out while the info is still listed; the local shared pointer keeps
    // the info alive past the erase.
    sendTouchEvent(*info);
    m_touchInfo.erase(std::find(m_touchInfo.begin(), m_touchInfo.end(), info));
}

// ---- Touch tracking ----

void CTStageView::touchesBegan(const Touches& touches, int32_t touchesOfViewInEvent)
{
    // No other finger of this view is down: a new sequence.
    if (touchesOfViewInEvent == static_cast<int32_t>(touches.size())) {
        // Drops what an unfinished earlier sequence left behind. One new touch with one finger
        // down resets; one new touch with two down keeps the earlier finger.
        m_activeTouchCount = 0;
        m_touchInfo.clear();
    }
    // Order matters because the first touch tracked becomes the mouse: of two touches stamped 5
    // and 3, the one stamped 3 gets it. The stable sort keeps the given order for equal stamps.
    Touches sorted = touches;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const Touch& a, const Touch& b) { return a.timestampMs < b.timestampMs; });
    for (const Touch& touch : sorted) {
        auto info = std::make_shared<CTTouchInfo>(touch, this);
        // Has to come before the push, since the empty list is what picks the mouse. If the mouse
        // finger lifts while another stays down, a new finger does not take over the mouse.
        info->setMouse(m_touchInfo.empty());
        m_touchInfo.push_back(info);
        // The hover path is declined: the mouse goes down at once.
        if (info->isMouse()) {
            m_mouseTouchInfo = info;
            mouseDown(touch);
        }
        sendTouchEvent(*info);
    }
    // A lone finger may still become a swipe or the start of a two-finger tap, and the timer
    // limits the wait for the second. Once more fingers are down the swipe is ruled out, and only
    // exactly two keep the tap possible; a third clears it.
    if (m_touchInfo.size() == 1) {
        m_couldBeTwoFingerTapBegin = true;
        m_couldBeSwipe = true;
        scheduleTwoFingerTouchTimer(&CTStageView::_twoFingerTouchTimerDidFireFromTouchesBegan);
    } else {
        cancelTwoFingerTouchTimer();
        m_couldBeTwoFingerTapBegin = false;
        m_couldBeSwipe = false;
        m_couldBeTwoFingerTapEnd = m_touchInfo.size() == 2;
    }
    m_activeTouchCount += static_cast<int32_t>(touches.size());
}

void CTStageView::touchesMoved(const Touches& touches)
{
    // Collected over the whole batch, so that two fingers moving together lead to one transform
    // update made from both new positions.
    bool movedGestureInput = false;
    for (const Touch& touch : touches) {
        std::shared_ptr<CTTouchInfo> info = _infoForTouch(touch);
        if (!info)
            continue;
        // Comes first, because the mouse position and the touch sample are both read from the
        // info.
        info->updateTouch(touch);
        if (info->isMouse()) {
            mouseMove(touch);
            if (m_couldBeSwipe)
                _checkForSwipeGesture();
        }
        sendTouchEvent(*info);
        movedGestureInput = movedGestureInput || info->isTransformGestureInput();
    }
    if (m_touchInfo.size() != 2)
        return;
    if (movedGestureInput) {
        _updateMultiTouchTransformGesture();
    } else if (m_currentTransformGesture == 0
        && (m_touchInfo[0]->motionDistance() > kTransformStartPoints
            || m_touchInfo[1]->motionDistance() > kTransformStartPoints)) {
        // The first update follows begin(), and the flags are set after it. From the next move on,
        // either finger takes the branch above, and the start distance is no longer tested.
        m_gestureState->begin();
        _updateMultiTouchTransformGesture();
        for (const std::shared_ptr<CTTouchInfo>& info : m_touchInfo)
            info->setTransformGestureInput(true);
    }
}

void CTStageView::touchesEnded(const Touches& touches)
{
    // A call that finds the counter at 0 or above counts as nested: from -1 the outer call raises
    // it to 0, and a touchesEnded made from within one of its events then reads 0 and sets the
    // flag.
    int32_t depthBefore = m_touchesEndedRecursionDepth++;
    if (depthBefore >= 0)
        m_didRecurseTouchesEnded = true;
    if (m_activeTouchCount > 0) {
        // Lowered for the whole batch before events go out, so a nested call already sees the
        // count without these fingers.
        m_activeTouchCount -= static_cast<int32_t>(touches.size());
        if (m_couldBeTwoFingerTapBegin) {
            cancelTwoFingerTouchTimer();
            m_couldBeTwoFingerTapBegin = false;
        } else if (m_touchInfo.size() == 2) {
            // The first of two fingers is lifting. The tap point is taken now, while both infos
            // exist, and the timer limits the wait for the second. If a transform was running,
            // _endMultiTouchTransformGesture clears the flag again below, so a pinch does not
            // finish as a tap.
            Point a = m_touchInfo[0]->initialPoint();
            Point b = m_touchInfo[1]->initialPoint();
            m_twoFingerTap = { (a.x + b.x) / 2, (a.y + b.y) / 2 };
            m_couldBeTwoFingerTapEnd = true;
            scheduleTwoFingerTouchTimer(&CTStageView::_twoFingerTouchTimerDidFireFromTouchesEnded);
        }
        for (const Touch& touch : touches) {
            std::shared_ptr<CTTouchInfo> info = _infoForTouch(touch);
            if (info)
                info->updateTouch(touch);
            if (info && info->isMouse()) {
                mouseUp(touch);
                // The double click follows the mouse up and needs a tap count of exactly 2; a
                // third tap sends no further one.
                if (touch.tapCount == 2)
                    doubleClick(touch);
                m_mouseTouchInfo.reset();
            }
            // A nested call stops once no finger is down any more.
            if (m_didRecurseTouchesEnded && m_activeTouchCount < 1)
                break;
            if (info && info->isTransformGestureInput())
                _endMultiTouchTransformGesture();
            else if (m_currentTransformGesture == kSwipeGesture)
                m_currentTransformGesture = 0;
            _endInfoForTouch(touch);
        }
        // The tap is reported once the last tracked finger is gone, provided the timer has not
        // cleared the flag in the meantime.
        if (m_couldBeTwoFingerTapEnd && m_touchInfo.empty()) {
            cancelTwoFingerTouchTimer();
            m_couldBeTwoFingerTapEnd = false;
            GestureEventData record;
            record.type = "gestureTwoFingerTap";
            record.phase = GestureEventData::All;
            setGestureLocation(record, m_twoFingerTap);
            sendGestureEvent(record);
        }
        // Brings a count that fell below zero back to zero and drops infos whose touches did not
        // end one by one.
        if (m_activeTouchCount < 1) {
            m_activeTouchCount = 0;
            m_touchInfo.clear();
        }
    }
    // Yields the value held during this call: a nested call reads 1 and leaves the flag for the
    // outer one, which reads 0 and clears it.
    int32_t depth = m_touchesEndedRecursionDepth--;
    if (depth < 1)
        m_didRecurseTouchesEnded = false;
}

// ---- The two-finger tap window ----

void CTStageView::scheduleTwoFingerTouchTimer(void (CTStageView::*fired)())
{
    // At most one timer is pending. Without a run loop none is started, and the tap flags then
    // change only through touches.
    cancelTwoFingerTouchTimer();
    RunLoop* loop = m_inputRunLoop;
    if (!loop)
        return;
    // Rounded rather than cut off, so a product just under a whole millisecond does not lose one.
    auto ms = static_cast<int32_t>(std::lround(kTwoFingerTapSeconds * 1000));
    m_twoFingerTouchTimer = loop->addTimer(ms, 0, [this, fired] { (this->*fired)(); });
}

void CTStageView::cancelTwoFingerTouchTimer()
{
    if (!m_twoFingerTouchTimer)
        return;
    if (RunLoop* loop = m_inputRunLoop)
        loop->cancelTimer(m_twoFingerTouchTimer);
    // Zero stands for no pending timer, and is set even when there is no loop left to cancel on.
    m_twoFingerTouchTimer = 0;
}

void CTStageView::_twoFingerTouchTimerDidFire()
{
    // The timer has fired, so its id is forgotten rather than cancelled. Clearing both flags makes
    // the second finger, down or up, too late for a tap.
    m_twoFingerTouchTimer = 0;
    m_couldBeTwoFingerTapBegin = false;
    m_couldBeTwoFingerTapEnd = false;
}

void CTStageView::_twoFingerTouchTimerDidFireFromTouchesBegan()
{
    // The run loop calls this outside a touch, so it takes the same way in as touches do.
    deliver([this] { _twoFingerTouchTimerDidFire(); });
}

void CTStageView::_twoFingerTouchTimerDidFireFromTouchesEnded()
{
    deliver([this] { _twoFingerTouchTimerDidFire(); });
}

} // namespace tapestry

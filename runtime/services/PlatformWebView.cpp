// The view-port rule and the script-independent state of a web view object.

#include "runtime/services/PlatformWebView.h"

#include <cmath>

namespace tapestry {

namespace {

// The codes webViewPortFromRectangle reports; WebViewCore also answers the first for a view that
// is not live.
constexpr int32_t kWebViewInvalidParameter = 2004;
constexpr int32_t kWebViewOutOfBounds = 2006;
// The left edge that marks an empty rectangle.
constexpr int32_t kEmptyRectMarker = 0x7ffffff;

} // namespace

int32_t webViewPortFromRectangle(double x, double y, double width, double height, WebViewPort& out)
{
    // This test comes first: a NaN would pass each comparison below, and an infinite value would
    // report 2006 instead of 2004.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return kWebViewInvalidParameter;
    // The corner may lie anywhere from -8192 to 8191 inclusive, tested before rounding, so 8191.4
    // is already refused.
    if (height >= 8192 || width >= 8192 || y > 8191 || x < -8192 || x > 8191 || y < -8192)
        return kWebViewOutOfBounds;
    // Every value but a negative size now lies within 2^14 in magnitude; a negative size is refused
    // before anything is converted.
    double left = std::nearbyint(x);
    double top = std::nearbyint(y);
    double w = std::nearbyint(width);
    double h = std::nearbyint(height);
    // A size of -0.4 rounds to zero and is accepted; -0.6 rounds to -1 and is refused.
    if (w < 0 || h < 0 || left == kEmptyRectMarker)
        return kWebViewInvalidParameter;
    // The far edges add two rounded values: x 10.5 and width 2.5 give 10 and 12, not the 13 of
    // their exact sum.
    out.xmin = static_cast<int32_t>(left);
    out.xmax = static_cast<int32_t>(left) + static_cast<int32_t>(w);
    out.ymin = static_cast<int32_t>(top);
    out.ymax = static_cast<int32_t>(top) + static_cast<int32_t>(h);
    return 0;
}

WebViewCore::~WebViewCore() { finishDispose(); }

void WebViewCore::finishDispose()
{
    if (!m_view)
        return;
    // The member is cleared first, so a call that comes back here during the detach finds no view.
    // By default destroy deletes the view, so it must come last.
    PlatformWebView* view = m_view;
    m_view = nullptr;
    view->detachFromStage();
    view->destroy();
}

int32_t WebViewCore::setViewPort(const std::optional<WebViewPortRequest>& rect)
{
    if (!live())
        return kWebViewInvalidParameter;
    // Without a rectangle the port stays all zero, which viewPort reads back as none.
    WebViewPort port;
    if (rect) {
        if (int32_t error = webViewPortFromRectangle(rect->x, rect->y, rect->width, rect->height, port))
            return error;
    }
    if (port == m_view->viewPort())
        return 0;
    m_view->setViewPort(port);
    m_view->viewPortChanged();
    return 0;
}

std::optional<WebViewPort> WebViewCore::viewPort() const
{
    if (!m_view || m_view->viewPort().isZero())
        return std::nullopt;
    return m_view->viewPort();
}

int32_t WebViewCore::assignFocus(const std::string& direction, bool onStage)
{
    if (!live())
        return kWebViewInvalidParameter;
    const WebViewPort& port = m_view->viewPort();
    // The skip comes before the direction is read, so off the stage even an unknown direction
    // gives 0.
    if (!onStage || port.width() == 0 || port.height() == 0)
        return 0;
    int32_t code = 0;
    if (direction == "bottom")
        code = kWebFocusBottom;
    else if (direction == "top")
        code = kWebFocusTop;
    else if (direction == "none")
        code = kWebFocusNone;
    else
        return kWebViewInvalidParameter;
    m_view->assignFocus(code);
    return 0;
}

} // namespace tapestry

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tapestry {

// A web view's rectangle over the stage in whole stage pixels (not twips); all zero when it has none.
struct WebViewPort {
    int32_t xmin = 0;
    int32_t xmax = 0;
    int32_t ymin = 0;
    int32_t ymax = 0;

    bool isZero() const { return xmin == 0 && xmax == 0 && ymin == 0 && ymax == 0; }
    int32_t width() const { return xmax - xmin; }
    int32_t height() const { return ymax - ymin; }
    bool operator==(const WebViewPort&) const = default;
};

// A rectangle as script gives it, in stage pixels.
struct WebViewPortRequest {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Focus directions of a web view by code.
enum WebViewFocusDirection : int32_t { kWebFocusNone = 1, kWebFocusTop = 2, kWebFocusBottom = 3 };

// Error ids a web view reports to script.
inline constexpr int32_t kWebViewUnsupportedScheme = 3229;
inline constexpr int32_t kWebViewLoadFailed = 3228;

// The callbacks a platform web view makes; each becomes one script event of the web view object.
class CoreWebViewClient {
public:
    virtual ~CoreWebViewClient() = default;
    // A navigation started inside the page is about to go to the absolute URL; true when script
    // prevented it.
    virtual bool locationChanging(const std::string& location) = 0;
    // The page's location changed (the event reads the view's location at that moment).
    virtual void locationChange() = 0;
    // A load failed or was refused: the text and the error id (0 stands for a failed load).
    virtual void error(const std::string& text, int32_t errorId) = 0;
    // Every load in flight finished.
    virtual void complete() = 0;
    virtual void focusIn(int32_t direction) = 0;
    virtual void focusOut(int32_t direction) = 0;
};

// What a web view object asks of the platform's web view. Locations and titles are absent (null to
// script) when the view has none to give.
class PlatformWebView {
public:
    explicit PlatformWebView(CoreWebViewClient* client)
        : m_client(client)
    {
    }
    virtual ~PlatformWebView() = default;
    PlatformWebView(const PlatformWebView&) = delete;
    PlatformWebView& operator=(const PlatformWebView&) = delete;

    // Ends the view; by default it is deleted at once.
    virtual void destroy() { delete this; }
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual std::optional<std::string> location() = 0;
    virtual std::optional<std::string> title() = 0;
    virtual bool isHistoryBackEnabled() = 0;
    virtual void historyBack() = 0;
    virtual bool isHistoryForwardEnabled() = 0;
    virtual void historyForward() = 0;
    virtual void loadURL(const std::string& url) = 0;
    virtual void loadString(const std::string& text, const std::string& mimeType) = 0;
    virtual void assignFocus(int32_t direction) = 0;
    // Re-place the native view after the view port or the stage changed.
    virtual void viewPortChanged() = 0;
    virtual void attachToStage() = 0;
    virtual void detachFromStage() = 0;
    virtual void nativeFocusOut() = 0;
    // Draws the view port's pixels into a bitmap of its size; false when the view cannot draw.
    virtual bool drawViewPortToBitmapData(int32_t /*width*/, int32_t /*height*/) { return false; }
    virtual void setMediaPlaybackRequiresUserAction(bool) { }
    virtual bool mediaPlaybackRequiresUserAction() { return true; }

    CoreWebViewClient* client() const { return m_client; }
    void clearClient() { m_client = nullptr; }
    const WebViewPort& viewPort() const { return m_viewPort; }
    void setViewPort(const WebViewPort& port) { m_viewPort = port; }

private:
    CoreWebViewClient* m_client;
    WebViewPort m_viewPort;
};

// The view port a script rectangle asks for: 0 with the rounded rectangle in out, else the error id
// (2004 for a NaN or infinite value, a negative rounded size or a left edge on the empty marker; 2006
// for a size of 8192 or more or a corner outside -8192 to 8191). Values round half to even.
int32_t webViewPortFromRectangle(double x, double y, double width, double height, WebViewPort& out);

// The parts of a web view object that do not depend on the script VM: its platform view (owned), the
// dispose mark and the view port. Every operation that needs a live view asks `live` first: a view
// that could not be made or was disposed answers 2004.
class WebViewCore {
public:
    WebViewCore() = default;
    ~WebViewCore();
    WebViewCore(const WebViewCore&) = delete;
    WebViewCore& operator=(const WebViewCore&) = delete;

    void setPlatformView(PlatformWebView* view) { m_view = view; }
    PlatformWebView* platformView() const { return m_view; }
    bool live() const { return m_view && !m_disposed; }
    bool disposed() const { return m_disposed; }
    // Marks the view disposed; the platform view goes with `finishDispose` (on the next timer).
    void markDisposed() { m_disposed = true; }
    void finishDispose();

    // The view-port setter: a rectangle (or none: all edges 0). 0 on success (the view is re-placed
    // only when the rectangle changed), else the error id (2004 first when the view is not live),
    // with nothing changed.
    int32_t setViewPort(const std::optional<WebViewPortRequest>& rect);
    // The view port as script reads it: none when all edges are 0 (or without a platform view).
    std::optional<WebViewPort> viewPort() const;
    // The focus request of `assignFocus` (the direction checked for null by the caller): 0 when it
    // went to the view or was skipped because the view is on no stage or has an empty view port;
    // 2004 for a view that is not live or a direction other than "none", "top" and "bottom".
    int32_t assignFocus(const std::string& direction, bool onStage);

private:
    PlatformWebView* m_view = nullptr;
    bool m_disposed = false;
};

} // namespace tapestry
